// Costs of the runtime's cross-core primitives in a booted node: a message
// round trip between actors on two cores, and a serialized call.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "control/control_thread.h"
#include "runtime/actors.h"
#include "runtime/bootstrap.h"
#include "runtime/jobs.h"
#include "runtime/serialized.h"

namespace {

vxlon_cfg_t node_cfg = {1, 0, 0, VXLON_LEVEL_DOMAIN, VXLON_ROLE_ACTIVE};
vxlgrtb_params_t boot_params = {FALSE, nullptr};
vxlcrt_options_t control_options = {};

void Boot(ub4 cores) {
  vxlmrt_options_t opts = {};
  opts.num_cores = cores;
  vxlmrt_set_num_cores(cores);
  vxlmrt_bootstrap(&opts, &node_cfg);
  vxlmrt_start(&vxlmrtd_core_def, &boot_params, FALSE, nullptr, 0);
  vxlcrt_bootstrap(&control_options);
  vxlcrt_start_control(&vxlcrtc_core_def, &control_options, FALSE, nullptr, 0);
  while (!vxlmrtj_is_system_started_up()) std::this_thread::yield();
}

void Stop() {
  vxlmrtj_send_shutdown_msg();
  vxlmrt_wait_to_stop();
  vxlcrtc_global_abort();
  vxlcrt_terminate();
  vxlmrt_terminate();
}

// Two actors bounce one message; the benchmark thread waits for each return.
std::atomic<ub8> returns{0};
vxlmrtsa_id_t ping_id, pong_id;

vxlocot_ret_t pong_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **) {
  vxlmrtsa_msg_send_nocopy(self, ping_id, msg);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t ping_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  returns.fetch_add(1, std::memory_order_release);
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}

void BM_ActorRoundTripTwoCores(benchmark::State &state) {
  Boot(2);
  vxlmrtsa_add_on_core(&ping_id, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                       VXLMRTSA_UNIT_TEST_ACTOR_TYPE, ping_act, nullptr, 0);
  vxlmrtsa_add_on_core(&pong_id, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                       VXLMRTSA_UNIT_TEST_ACTOR_TYPE, pong_act, nullptr, 1);
  returns = 0;
  ub8 expected = 0;
  for (auto _ : state) {
    vxlmrtsa_msg_t *msg;
    vxlmrtsa_msg_create(&msg, VXLMRTSA_MSGT_SPC_TST_BGN, nullptr, nullptr, nullptr);
    vxlmrtsa_msg_send_nocopy(ping_id, pong_id, msg);
    ++expected;
    while (returns.load(std::memory_order_acquire) != expected) {
    }
  }
  Stop();
}
BENCHMARK(BM_ActorRoundTripTwoCores)->UseRealTime();

void *nothing(void *p) {
  return p;
}

void BM_SerializedCall(benchmark::State &state) {
  Boot(2);
  int arg = 0;
  for (auto _ : state) benchmark::DoNotOptimize(vxlmrtc_serialized(1, nothing, &arg));
  Stop();
}
BENCHMARK(BM_SerializedCall);

}  // namespace
