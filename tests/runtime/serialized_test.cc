#include "runtime/serialized.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/platform.h"
#include "runtime/scheduler.h"
#include "support/death.h"

namespace runtime_serialized_test {

namespace {

class Serialized : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(rt_platform_bootstrap(4), RT_OK); }
  void TearDown() override { rt_platform_terminate(); }
};

struct Seen {
  ub4 core;
  boolean in_rpc;
};

void *record_identity(void *p) {
  auto *seen = static_cast<Seen *>(p);
  seen->core = rt_platform_get_core_id();
  seen->in_rpc = rt_platform_get_in_rpc();
  return reinterpret_cast<void *>(uintptr_t{42});
}

TEST_F(Serialized, RunsAsTheTargetCoreAndRestoresIdentity) {
  std::thread worker([] {
    rt_platform_set_core_id(1);
    Seen seen{};
    EXPECT_EQ(vxlmrtc_serialized(3, record_identity, &seen),
              reinterpret_cast<void *>(uintptr_t{42}));
    EXPECT_EQ(seen.core, 3u);
    EXPECT_TRUE(seen.in_rpc);
    EXPECT_EQ(rt_platform_get_core_id(), 1u);
    EXPECT_FALSE(rt_platform_get_in_rpc());
    // A call on the thread's own core takes its own mutex and works too.
    EXPECT_EQ(vxlmrtc_serialized(1, record_identity, &seen),
              reinterpret_cast<void *>(uintptr_t{42}));
    EXPECT_EQ(seen.core, 1u);
  });
  worker.join();
}

// Serialized calls nested as the list says: the first into cores[0], made
// from inside it the one into cores[1], and so on. Each level records the
// core it ran as.
struct Nest {
  std::vector<ub4> cores;
  std::vector<ub4> ran_as;
};

void *nest_next(void *p) {
  auto *n = static_cast<Nest *>(p);
  n->ran_as.push_back(rt_platform_get_core_id());
  const size_t depth = n->ran_as.size();
  if (depth < n->cores.size()) vxlmrtc_serialized(n->cores[depth], nest_next, n);
  return nullptr;
}

void RunNest(Nest *n) {
  vxlmrtc_serialized(n->cores[0], nest_next, n);
}

void RunNest(const std::vector<ub4> &cores) {
  Nest n{cores, {}};
  RunNest(&n);
}

TEST_F(Serialized, NestedCallsIntoHigherCoresRunAndUnwind) {
  std::thread worker([] {
    rt_platform_set_core_id(0);
    Nest up{{1, 2, 3}, {}};
    RunNest(&up);
    EXPECT_EQ(up.ran_as, (std::vector<ub4>{1, 2, 3}));
    EXPECT_EQ(rt_platform_get_core_id(), 0u);
    EXPECT_FALSE(rt_platform_get_in_rpc());
    // Every core is released on the way out: the same cores can be entered again.
    Nest again{{2, 3}, {}};
    RunNest(&again);
    EXPECT_EQ(again.ran_as, (std::vector<ub4>{2, 3}));
  });
  worker.join();
}

void *increment(void *p) {
  ++*static_cast<ub8 *>(p);
  return nullptr;
}

TEST_F(Serialized, CallsOnOneCoreExcludeEachOther) {
  ub8 counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) vxlmrtc_serialized(2, increment, &counter);
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(counter, 20000u);
}

// Work of about us microseconds, spent on the processor (never asleep).
void busy_for_us(int us) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// The holder's call: it marks itself inside, then holds the core's mutex for 2 us.
std::atomic<bool> holder_inside{false};
void *hold_2_us(void *) {
  holder_inside.store(true);
  busy_for_us(2);
  holder_inside.store(false);
  return nullptr;
}

long voluntary_switches() {
  struct rusage u {};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

void pin_to(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
}

// A brief call (a tracker handing out a chunk to a core of a scan) that finds the core's mutex
// held waits on the processor for the holder's moment rather than sleeping: a sleep and its
// wake-up cost tens of microseconds, each time. Each call here is made while the holder, on a
// processor of its own, is inside its call.
TEST_F(Serialized, ACallerWaitsForABriefHolderWithoutSleeping) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0)
    for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c)
      if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  if (cpus.size() < 2) GTEST_SKIP() << "needs two processors";
  constexpr int kCalls = 500;
  std::atomic<bool> done{false};
  std::thread holder([&] {
    pin_to(cpus[1]);
    while (!done.load()) {
      vxlmrtc_serialized_brief(2, hold_2_us, nullptr);
      busy_for_us(2);
    }
  });
  long slept = 0;
  ub8 counter = 0;
  std::thread caller([&] {
    pin_to(cpus[0]);
    const long before = voluntary_switches();
    for (int i = 0; i < kCalls; ++i) {
      while (!holder_inside.load()) {
      }
      vxlmrtc_serialized_brief(2, increment, &counter);
    }
    slept = voluntary_switches() - before;
  });
  caller.join();
  done.store(true);
  holder.join();
  EXPECT_EQ(counter, static_cast<ub8>(kCalls));
  // Blocking at once slept in nearly every call.
  EXPECT_LT(slept, kCalls / 10) << slept << " sleeps in " << kCalls << " calls";
}

// A wake-up asked for inside a serialized call is signalled when the call lets go of the core's
// mutex, from the innermost call on the core too; a sleeping core gets every one of them.
void *wake_own_core(void *) {
  vxlmrt_wakeup_core(rt_platform_get_core_id());
  return nullptr;
}
void *wake_core_1_nested(void *) {
  return vxlmrtc_serialized(1, wake_own_core, nullptr);
}
void *wake_core_1_from_inside_core_2(void *) {
  // Running as core 1 (its mutex held further out) inside a call on core 2.
  vxlmrtc_serialized(
      2,
      [](void *) -> void * {
        vxlmrt_wakeup_core(1);
        return nullptr;
      },
      nullptr);
  return nullptr;
}

// Whether the sleeper's count of ended waits reaches n within 20 s, and goes no further.
bool WakeUpsCome(const std::atomic<int> &woken, int n) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (woken.load() < n && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  return woken.load() == n;
}

TEST_F(Serialized, EveryWakeUpReachesTheSleepingCore) {
  std::atomic<int> woken{0};
  constexpr int kRounds = 200;
  std::thread sleeper([&] {
    for (int i = 0; i < 4 * kRounds; ++i) {
      vxlmrt_sleep_condwait(1);
      woken.fetch_add(1);
    }
  });
  const auto wait_for = [&](int n) { return WakeUpsCome(woken, n); };
  for (int i = 0; i < kRounds; ++i) {
    vxlmrtc_serialized(1, wake_own_core, nullptr);
    ASSERT_TRUE(wait_for(4 * i + 1));
    vxlmrtc_serialized(0, wake_core_1_nested, nullptr);
    ASSERT_TRUE(wait_for(4 * i + 2));
    vxlmrtc_serialized(1, wake_core_1_from_inside_core_2, nullptr);
    ASSERT_TRUE(wait_for(4 * i + 3));
    vxlmrt_wakeup_core_sync(1);
    ASSERT_TRUE(wait_for(4 * i + 4));
  }
  sleeper.join();
}

// A wake-up that comes at once, just after the core began to wait or once it sleeps ends the
// wait exactly once, and a wait nobody ends goes on.
TEST_F(Serialized, AWaitEndsAtItsWakeUpWhenItComesAndNotBefore) {
  using std::chrono::microseconds;
  const microseconds delays[] = {microseconds(0), microseconds(30), microseconds(2000)};
  std::atomic<int> woken{0};
  constexpr int kRounds = 20;
  std::thread sleeper([&] {
    for (int i = 0; i < kRounds * 3; ++i) {
      vxlmrt_sleep_condwait(1);
      woken.fetch_add(1);
    }
  });
  const auto wait_for = [&](int n) { return WakeUpsCome(woken, n); };
  int expected = 0;
  for (int i = 0; i < kRounds; ++i) {
    for (const microseconds delay : delays) {
      std::this_thread::sleep_for(delay);
      ASSERT_EQ(woken.load(), expected) << "the wait ended without a wake-up";
      vxlmrt_wakeup_core_sync(1);
      ASSERT_TRUE(wait_for(++expected)) << "a wake-up after " << delay.count() << " us was lost";
    }
  }
  sleeper.join();
}

class SerializedDeathTest : public Serialized {};

// A serialized call into a core whose mutex the thread already holds, directly
// or further out, would wait for itself; it ends the process instead.
TEST_F(SerializedDeathTest, CallIntoACoreTheThreadIsInsideEndsTheProcess) {
  const std::vector<ub4> chains[] = {{2, 2}, {1, 3, 1}, {0, 1, 2, 3, 2}};
  for (const auto &chain : chains) {
    const ub4 again = chain.back();
    EXPECT_DEATH_LOGGED(
        RunNest(chain),
        "Serialized call into core " + std::to_string(again) +
            " from inside a serialized call as core " + std::to_string(again) +
            ": the core mutex is not recursive and the call would wait for itself(.|\n)*"
            "Assert failed in .*serialized\\.cc at line [0-9]+");
  }
}

TEST_F(Serialized, LocksRunUnderTheirMutex) {
  vxlmrtc_lock_t *lock = nullptr;
  ASSERT_EQ(vxlmrtc_lock_create_for_core(&lock, 3), RT_OK);
  EXPECT_EQ(lock->core_id_vxlmrtc_lock, 3u);
  ub8 counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) vxlmrtc_synchronized(lock, increment, &counter);
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(counter, 8000u);
  EXPECT_EQ(vxlmrtc_lock_destroy(lock), RT_OK);
}

struct SetCase {
  ub4 n;
  ub8 w0, w1, w2;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SetCase &c, std::ostream *os) {
  *os << c.n << " cores";
}

class CoreSets : public testing::TestWithParam<SetCase> {};

TEST_P(CoreSets, AllWorkerCores) {
  rt_platform_set_num_cores(GetParam().n);
  vxlmrt_core_set_t s = vxlmrt_core_set_all();
  EXPECT_EQ(s.cores[0], GetParam().w0);
  EXPECT_EQ(s.cores[1], GetParam().w1);
  EXPECT_EQ(s.cores[2], GetParam().w2);
  for (int i = 3; i < 16; ++i) EXPECT_EQ(s.cores[i], GetParam().n == 1024 ? ~0ull : 0ull);
}

INSTANTIATE_TEST_SUITE_P(Serialized, CoreSets,
                         testing::Values(SetCase{1, 1, 0, 0}, SetCase{4, 15, 0, 0},
                                         SetCase{64, ~0ull, 0, 0}, SetCase{65, ~0ull, 1, 0},
                                         SetCase{128, ~0ull, ~0ull, 0},
                                         SetCase{130, ~0ull, ~0ull, 3},
                                         SetCase{1024, ~0ull, ~0ull, ~0ull}));

TEST_F(Serialized, BarrierOverEmptySetNeverBlocks) {
  vxlmrt_core_set_t none = {};
  vxlmrtc_barrier_t *b = nullptr;
  ASSERT_EQ(vxlmrtc_barrier_create(&b, 0, none), RT_OK);
  vxlmrtc_barrier_wait(b);
  vxlmrtc_barrier_wait(b);
  vxlmrtc_barrier_destroy(b);
}

TEST_F(Serialized, BarrierCountIsCappedAtWorkerCores) {
  vxlmrt_core_set_t all = {};
  for (ub8 &w : all.cores) w = ~0ull;  // 1024 cores named, 4 exist
  vxlmrtc_barrier_t *b = nullptr;
  ASSERT_EQ(vxlmrtc_barrier_create(&b, 0, all), RT_OK);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([b] { vxlmrtc_barrier_wait(b); });
  for (auto &t : threads) t.join();  // four arrivals release it
  vxlmrtc_barrier_destroy(b);
}

TEST(Atomics, SingleAndMultiElement) {
  ub4 word[3] = {7, 10, 20};
  ub4 add[3] = {5, 1, 2};
  vxlmrtc_atomic_addrtn(0, word, 1, add);
  EXPECT_EQ(word[0], 12u);
  EXPECT_EQ(add[0], 12u);

  ub4 cmp[2] = {99, 20};
  ub4 swap[2] = {1, 2};
  vxlmrtc_atomic_compare_swap(0, word + 1, 2, cmp, swap);
  EXPECT_EQ(word[1], 10u);  // mismatch: unchanged
  EXPECT_EQ(swap[0], 10u);  // and its old value reported
  EXPECT_EQ(word[2], 2u);   // match: swapped
  EXPECT_EQ(swap[1], 20u);

  ub4 out[3] = {};
  vxlmrtc_atomic_read(0, word, 3, out);
  EXPECT_EQ(out[0], 12u);
  ub4 in[2] = {4, 5};
  vxlmrtc_atomic_write(0, word, 2, in);
  vxlmrtc_atomic_add(0, word, 2, in);
  EXPECT_EQ(word[0], 8u);
  EXPECT_EQ(word[1], 10u);
  vxlmrtc_atomic_add(0, word, 0, in);  // nothing
  EXPECT_EQ(word[0], 8u);
}

TEST(Atomics, ConcurrentAddsAreNotLost) {
  ub4 words[2] = {0, 0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      ub4 one[2] = {1, 1};
      for (int i = 0; i < 10000; ++i) vxlmrtc_atomic_add(0, words, 2, one);
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(words[0], 40000u);
  EXPECT_EQ(words[1], 40000u);
}

}  // namespace

}  // namespace runtime_serialized_test
