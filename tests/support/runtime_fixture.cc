#include "support/runtime_fixture.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>

#include "control/control_thread.h"
#include "runtime/jobs.h"
#include "runtime/logging.h"
#include "runtime/memory.h"

namespace vxltest {

namespace {

struct CoreCall {
  const std::function<void()> *fn;
  std::atomic<bool> done{false};
};

// Runs the caller's function in a behaviour on the chosen core.
vxlocot_ret_t run_call_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **) {
  auto *call = static_cast<CoreCall *>(msg->pay_vxlmrtsa_msg);
  (*call->fn)();
  call->done.store(true);
  vxlmrtsa_msg_destroy(msg);
  vxlmrtsa_terminate(self, OK_VXLOCOT_RET);
}

vxlcrt_options_t control_options;

}  // namespace

Runtime::Runtime(ub4 num_cores) : cores_(num_cores) {
  // Modules look up their log components, which exist once the log does.
  own_log_ = vxlglog_get_component_byid(VXLGLOG_HA_COMP) == nullptr;
  if (own_log_) vxlglog_init(nullptr, nullptr);
  cfg_ = {1, 0, 0, VXLON_LEVEL_DOMAIN, VXLON_ROLE_ACTIVE};
  params_ = {FALSE, nullptr};
  vxlmrt_set_num_cores(num_cores);
  vxlmrt_options_t opts = {};
  opts.num_cores = num_cores;
  opts.node_id = 1;
  EXPECT_EQ(vxlmrt_bootstrap(&opts, &cfg_), RT_OK);
  EXPECT_EQ(vxlmrt_start(&vxlmrtd_core_def, &params_, FALSE, nullptr, 0), RT_OK);
  // The control thread serves on loopback, on ports nobody else holds.
  control_options = {};
  memcpy(control_options.ifname_vxlcrt_options, "lo", 3);
  control_options.level_vxlcrt_options = VXLON_LEVEL_DOMAIN;
  EXPECT_EQ(vxlcrt_bootstrap(&control_options), RT_OK);
  EXPECT_EQ(vxlcrt_start_control(&vxlcrtc_core_def, &control_options, FALSE, nullptr, 0), RT_OK);
  EXPECT_TRUE(WaitFor([] { return vxlmrt_is_boot_completed() && vxlmrtj_is_system_started_up(); }));
}

Runtime::~Runtime() {
  vxlmrtj_send_shutdown_msg();
  vxlmrt_wait_to_stop();
  vxlcrtc_global_abort();
  vxlcrt_terminate();
  vxlmrt_terminate();
  if (own_log_) vxlglog_fini(nullptr);
}

void Runtime::RunOnCore(ub4 core, const std::function<void()> &fn) {
  CoreCall call;
  call.fn = &fn;
  vxlmrtsa_id_t actor;
  ASSERT_EQ(vxlmrtsa_add_on_core(&actor, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH, VXLMRTSA_UNIT_TEST_ACTOR_TYPE,
                                 run_call_act, nullptr, core),
            OK_VXLOCOT_RET);
  vxlmrtsa_msg_t msg;
  vxlmrtsa_msg_init(&msg, VXLMRTSA_MSGT_SPC_TST_BGN, &call, nullptr, nullptr);
  ASSERT_EQ(vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, actor, &msg), OK_VXLOCOT_RET);
  ASSERT_TRUE(WaitFor([&] { return call.done.load(); }, 30000));
}

bool Runtime::WaitFor(const std::function<bool()> &pred, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vxltest
