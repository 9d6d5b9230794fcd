#include "support/runtime_fixture.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/logging.h"
#include "base/memory.h"
#include "runtime/jobs.h"
#include "runtime/scheduler.h"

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

}  // namespace

Runtime::Runtime(ub4 num_cores, const std::vector<vxlgrtb_module_t> &modules) : cores_(num_cores) {
  table_.assign(vxlmrtb_runtime_modules_def,
                vxlmrtb_runtime_modules_def + vxlmrtb_n_runtime_modules);
  table_.insert(table_.end(), modules.begin(), modules.end());
  Boot(table_.data(), static_cast<ub4>(table_.size()));
}

Runtime::Runtime(ub4 num_cores, vxlgrtb_module_t *table, ub4 n, Extras extras)
    : cores_(num_cores), extras_(std::move(extras)) {
  if (table == nullptr) {
    table = vxlmrtb_runtime_modules_def;
    n = vxlmrtb_n_runtime_modules;
  }
  Boot(table, n);
}

void Runtime::Boot(vxlgrtb_module_t *table, ub4 n) {
  // Modules look up their log components, which exist once the log does.
  own_log_ = vxlglog_get_component_byid(VXLGLOG_HA_COMP) == nullptr;
  if (own_log_) vxlglog_init(nullptr, nullptr);
  cfg_ = {1, 0, 0, VXLON_LEVEL_DOMAIN, VXLON_ROLE_ACTIVE};
  params_ = {FALSE, nullptr};
  saved_modules_ = vxlmrtb_main_modules;
  saved_n_ = vxlmrtb_n_main_modules;
  vxlmrtb_set_main_modules(table, n, nullptr, nullptr);
  vxlmrt_set_num_cores(cores_);
  vxlmrt_options_t opts = {};
  opts.num_cores = cores_;
  opts.node_id = 1;
  EXPECT_EQ(vxlmrt_bootstrap(&opts, &cfg_), RT_OK);
  EXPECT_EQ(vxlmrt_start(&vxlmrtd_core_def, &params_, FALSE, nullptr, 0), RT_OK);
  if (extras_.after_start) extras_.after_start();
  EXPECT_TRUE(WaitFor([] { return vxlmrt_is_boot_completed() && vxlmrtj_is_system_started_up(); }));
}

Runtime::~Runtime() {
  vxlmrtj_send_shutdown_msg();
  vxlmrt_wait_to_stop();
  vxlcrtc_global_abort();
  if (extras_.after_stop) extras_.after_stop();
  vxlmrt_terminate();
  // The logger reads the node's configuration for every line; this one dies with the fixture.
  vxlmrt_set_global_cfg(nullptr);
  vxlmrtb_set_main_modules(saved_modules_, saved_n_, nullptr, nullptr);
  if (own_log_) vxlglog_fini(nullptr);
}

void Runtime::RunOnCore(ub4 core, const std::function<void()> &fn) {
  CoreCall call;
  call.fn = &fn;
  vxlmrtsa_id_t actor;
  ASSERT_EQ(vxlmrtsa_add_on_core(&actor, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                                 VXLMRTSA_UNIT_TEST_ACTOR_TYPE, run_call_act, nullptr, core),
            OK_VXLOCOT_RET);
  vxlmrtsa_msg_t msg;
  vxlmrtsa_msg_init(&msg, VXLMRTSA_MSGT_SPC_TST_BGN, &call, nullptr, nullptr);
  ASSERT_EQ(vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, actor, &msg), OK_VXLOCOT_RET);
  // The call runs on this frame's call and msg: returning before it ends would leave the core
  // writing to freed memory. So a slow call (a million rows under ASan on a loaded machine took
  // over 30 s) is waited for; one that never ends stops the program.
  if (!WaitFor([&] { return call.done.load(); }, 600000)) {
    fprintf(stderr, "RunOnCore: the call on core %u did not end in 10 minutes\n", core);
    abort();
  }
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
