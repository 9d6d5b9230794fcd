// Costs of the runtime's cross-core primitives in a booted node: a message
// round trip between actors on two cores, and a serialized call.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "runtime/actors.h"
#include "runtime/bootstrap.h"
#include "runtime/jobs.h"
#include "runtime/serialized.h"
#include "support/runtime_fixture.h"

namespace {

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

// The runtime boots once a process, as the tests boot it, and stops at its exit: a benchmark
// function runs more than once (its iteration count is estimated first).
vxltest::Runtime *runtime = nullptr;

void Stop() {
  delete runtime;
  runtime = nullptr;
}

void Booted() {
  if (runtime != nullptr) return;
  runtime = new vxltest::Runtime(2);
  vxlmrtsa_add_on_core(&ping_id, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                       VXLMRTSA_UNIT_TEST_ACTOR_TYPE, ping_act, nullptr, 0);
  vxlmrtsa_add_on_core(&pong_id, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                       VXLMRTSA_UNIT_TEST_ACTOR_TYPE, pong_act, nullptr, 1);
  std::atexit(Stop);
}

void BM_ActorRoundTripTwoCores(benchmark::State &state) {
  Booted();
  ub8 expected = returns.load(std::memory_order_acquire);
  for (auto _ : state) {
    vxlmrtsa_msg_t *msg;
    vxlmrtsa_msg_create(&msg, VXLMRTSA_MSGT_SPC_TST_BGN, nullptr, nullptr, nullptr);
    vxlmrtsa_msg_send_nocopy(ping_id, pong_id, msg);
    ++expected;
    while (returns.load(std::memory_order_acquire) != expected) {
    }
  }
}
BENCHMARK(BM_ActorRoundTripTwoCores)->UseRealTime();

void *nothing(void *p) {
  return p;
}

void BM_SerializedCall(benchmark::State &state) {
  Booted();
  int arg = 0;
  for (auto _ : state) benchmark::DoNotOptimize(vxlmrtc_serialized(1, nothing, &arg));
}
BENCHMARK(BM_SerializedCall);

}  // namespace
