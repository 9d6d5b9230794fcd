// Hand-off latency between two worker cores through the scheduler's sleep and wake-up (the
// path every message to an idle core takes), next to plain references in the same run: a
// mutex and condition variable signalled while the mutex is held (the woken thread then blocks
// on the mutex once more), and two threads spinning on an atomic (the floor). One iteration is a
// round trip: core 0 wakes core 1 and sleeps, core 1 wakes core 0 and sleeps. The argument is the
// work in microseconds each side does before it answers: short gaps are a query's task hand-offs,
// long ones an idle node.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "runtime/platform.h"
#include "runtime/scheduler.h"

namespace {

void busy_for(std::chrono::microseconds us) {
  if (us.count() == 0) return;
  const auto until = std::chrono::steady_clock::now() + us;
  while (std::chrono::steady_clock::now() < until) {
  }
}

void BM_SchedulerHandOff(benchmark::State &state) {
  const std::chrono::microseconds work(state.range(0));
  rt_platform_bootstrap(2);
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    for (;;) {
      vxlmrt_sleep_condwait(1);
      if (stop.load(std::memory_order_acquire)) return;
      busy_for(work);
      vxlmrt_wakeup_core_sync(0);
    }
  });
  for (auto _ : state) {
    vxlmrt_wakeup_core_sync(1);
    vxlmrt_sleep_condwait(0);
    busy_for(work);
  }
  stop.store(true, std::memory_order_release);
  vxlmrt_wakeup_core_sync(1);
  peer.join();
  rt_platform_terminate();
}
BENCHMARK(BM_SchedulerHandOff)->Arg(0)->Arg(20)->Arg(200)->UseRealTime();

// Reference: a flag under a mutex and a condition variable per side, signalled under the mutex.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool up = false;
  void open() {
    std::lock_guard<std::mutex> g(m);
    up = true;
    cv.notify_one();
  }
  void wait() {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return up; });
    up = false;
  }
};

void BM_CondvarHandOff(benchmark::State &state) {
  const std::chrono::microseconds work(state.range(0));
  Gate to_peer, to_main;
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    for (;;) {
      to_peer.wait();
      if (stop.load(std::memory_order_acquire)) return;
      busy_for(work);
      to_main.open();
    }
  });
  for (auto _ : state) {
    to_peer.open();
    to_main.wait();
    busy_for(work);
  }
  stop.store(true, std::memory_order_release);
  to_peer.open();
  peer.join();
}
BENCHMARK(BM_CondvarHandOff)->Arg(0)->Arg(20)->Arg(200)->UseRealTime();

// Floor: both sides spin on one atomic turn counter.
void BM_SpinHandOff(benchmark::State &state) {
  const std::chrono::microseconds work(state.range(0));
  std::atomic<ub8> turn{0};
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    ub8 seen = 0;
    for (;;) {
      while (turn.load(std::memory_order_acquire) == seen)
        if (stop.load(std::memory_order_acquire)) return;
      busy_for(work);
      seen = turn.fetch_add(1, std::memory_order_acq_rel) + 1;
    }
  });
  ub8 mine = 0;
  for (auto _ : state) {
    turn.fetch_add(1, std::memory_order_acq_rel);
    mine += 2;
    while (turn.load(std::memory_order_acquire) != mine) {
    }
    busy_for(work);
  }
  stop.store(true, std::memory_order_release);
  peer.join();
}
BENCHMARK(BM_SpinHandOff)->Arg(0)->Arg(20)->Arg(200)->UseRealTime();

}  // namespace
