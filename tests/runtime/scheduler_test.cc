// The scheduling loop in a running runtime.
#include "runtime/scheduler.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/jobs.h"
#include "runtime/query_count.h"
#include "support/runtime_fixture.h"

namespace runtime_scheduler_test {

namespace {

using vxltest::Runtime;

struct QuantumCase {
  ub4 cores;
  ub8 high, high_pass;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const QuantumCase &c, std::ostream *os) {
  *os << c.cores << " cores";
}

class Quanta : public testing::TestWithParam<QuantumCase> {};

TEST_P(Quanta, GrowWithTheNumberOfCores) {
  Runtime rt(GetParam().cores);
  vxlmrtsc_ctx_t *sc = vxlmrtsc_get_ctx();
  EXPECT_EQ(sc->time_per_actor_vxlmrtsc_ctx[VXLMRTSA_PRIO_HIGH], GetParam().high);
  EXPECT_EQ(sc->time_all_actors_vxlmrtsc_ctx[VXLMRTSA_PRIO_HIGH], GetParam().high_pass);
  EXPECT_EQ(sc->time_per_actor_vxlmrtsc_ctx[VXLMRTSA_PRIO_LOW], 12000u);
  EXPECT_EQ(sc->time_all_actors_vxlmrtsc_ctx[VXLMRTSA_PRIO_LOW], 24000u);
}

INSTANTIATE_TEST_SUITE_P(Scheduler, Quanta,
                         testing::Values(QuantumCase{1, 6000, 24000}, QuantumCase{2, 6000, 24000},
                                         QuantumCase{3, 12000, 48000},
                                         QuantumCase{4, 12000, 48000}));

// Records, per actor, the tags of the messages it handled.
std::mutex seen_mutex;
std::vector<int> seen;

vxlocot_ret_t recording_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  {
    std::lock_guard<std::mutex> lock(seen_mutex);
    seen.push_back(static_cast<int>(reinterpret_cast<uintptr_t>(msg->pay_vxlmrtsa_msg)));
  }
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}

std::vector<int> Seen() {
  std::lock_guard<std::mutex> lock(seen_mutex);
  return seen;
}

void Send(vxlmrtsa_id_t dest, int tag, ub4 flags = 0) {
  vxlmrtsa_msg_t msg;
  vxlmrtsa_msg_init(&msg, VXLMRTSA_MSGT_SPC_TST_BGN,
                    reinterpret_cast<void *>(static_cast<uintptr_t>(tag)), nullptr, nullptr);
  msg.flags_vxlmrtsa_msg = flags;
  ASSERT_EQ(vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, dest, &msg), OK_VXLOCOT_RET);
}

TEST(Scheduler, RunNextMessageWaitsForItsRequest) {
  Runtime rt(2);
  seen.clear();
  vxlmrtsa_id_t id;
  ASSERT_EQ(vxlmrtsa_add_on_core(&id, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                                 VXLMRTSA_UNIT_TEST_ACTOR_TYPE, recording_act, nullptr, 1),
            OK_VXLOCOT_RET);
  Send(id, 1);
  Send(id, 2, VXLMRTSA_MSG_FLAG_RUN_NEXT);
  Send(id, 3);
  ASSERT_TRUE(Runtime::WaitFor([] { return Seen().size() >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The marked message is held back; the actor is passed over until asked.
  EXPECT_EQ(Seen(), std::vector<int>{1});
  ASSERT_EQ(vxlmrtsc_schedule_run_next(VXLMRTSA_NULL_ACTOR, id, 1, nullptr), OK_VXLOCOT_RET);
  ASSERT_TRUE(Runtime::WaitFor([] { return Seen().size() == 3; }));
  EXPECT_EQ(Seen(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(vxlmrtsc_schedule_run_next(VXLMRTSA_NULL_ACTOR, 0x999, 1, nullptr),
            ENEXIST_VXLOCOT_RET);
}

TEST(Scheduler, RunNextRequestWithMessageRunsUpToIt) {
  Runtime rt(2);
  seen.clear();
  vxlmrtsa_id_t id;
  ASSERT_EQ(vxlmrtsa_add_on_core(&id, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                                 VXLMRTSA_UNIT_TEST_ACTOR_TYPE, recording_act, nullptr, 0),
            OK_VXLOCOT_RET);
  vxlmrtsa_msg_t msg;
  vxlmrtsa_msg_init(&msg, VXLMRTSA_MSGT_SPC_TST_BGN, reinterpret_cast<void *>(uintptr_t{7}),
                    nullptr, nullptr);
  msg.flags_vxlmrtsa_msg = VXLMRTSA_MSG_FLAG_NO_FLUSH;
  ASSERT_EQ(vxlmrtsc_schedule_run_next(VXLMRTSA_NULL_ACTOR, id, 0, &msg), OK_VXLOCOT_RET);
  EXPECT_EQ(msg.flags_vxlmrtsa_msg, VXLMRTSA_MSG_FLAG_NO_FLUSH);  // the caller's flags are back
  ASSERT_TRUE(Runtime::WaitFor([] { return Seen().size() == 1; }));
  EXPECT_EQ(Seen(), std::vector<int>{7});
}

std::atomic<int> job_runs{0};

vxlocot_ret_t job_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **) {
  job_runs.fetch_add(1);
  vxlmrtsa_msg_destroy(msg);
  vxlmrtsa_terminate(self, OK_VXLOCOT_RET);
}

vxlocot_jobid Job(ub8 rid) {
  return vxlocot_jobid{1, VXLOCOT_JOBTYP_QUERY, rid, 0, 0, 0};
}

TEST(Scheduler, JobActorsRunOnlyWhenTheirDependenciesAreDone) {
  Runtime rt(2);
  job_runs = 0;
  vxlocot_jobid first = Job(1), second = Job(2), never = Job(99);
  vxlmrtsa_id_t a, b;
  rt.RunOnCore(0, [&] {
    ASSERT_EQ(vxlmrtsa_add_job(&a, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                               VXLMRTSA_UNIT_TEST_ACTOR_TYPE, job_act, nullptr, &first, nullptr, 0),
              OK_VXLOCOT_RET);
  });
  static vxlocot_jobid deps[2];
  deps[0] = first;
  deps[1] = never;  // never announced: not waited for
  rt.RunOnCore(0, [&] {
    ASSERT_EQ(vxlmrtsa_add_job(&b, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                               VXLMRTSA_UNIT_TEST_ACTOR_TYPE, job_act, nullptr, &second, deps, 2),
              OK_VXLOCOT_RET);
  });
  // b waits for first; nothing runs until a message reaches a.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Send(b, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(job_runs.load(), 0);
  // A second start request does not list b twice (it would run twice).
  vxlmrtsa_make_runnable(b);
  ASSERT_TRUE(Runtime::WaitFor([] { return job_runs.load() == 1; }));
  Send(a, 0);  // a completes its job, which no longer matters to b
  ASSERT_TRUE(Runtime::WaitFor([] { return job_runs.load() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(job_runs.load(), 2);
}

TEST(Scheduler, DependentJobStartsWhenTheOtherCompletes) {
  Runtime rt(2);
  job_runs = 0;
  vxlocot_jobid first = Job(11), second = Job(12);
  vxlmrtsa_id_t a, b;
  static vxlocot_jobid dep;
  dep = first;
  rt.RunOnCore(1, [&] {
    vxlmrtsa_add_job(&a, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW, VXLMRTSA_UNIT_TEST_ACTOR_TYPE,
                     job_act, nullptr, &first, nullptr, 0);
  });
  ASSERT_TRUE(Runtime::WaitFor([&] {
    vxlmrtsa_t *actor = vxlmrtsa_id_to_act(a);
    return actor != nullptr && actor->running_vxlmrtsa;
  }));
  rt.RunOnCore(1, [&] {
    vxlmrtsa_add_job(&b, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW, VXLMRTSA_UNIT_TEST_ACTOR_TYPE,
                     job_act, nullptr, &second, &dep, 1);
  });
  Send(b, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(job_runs.load(), 0);
  Send(a, 0);  // a terminates: its job completes and b starts
  ASSERT_TRUE(Runtime::WaitFor([] { return job_runs.load() == 2; }));
}

// Job ids are their owner's: another owner's job of the same id neither replaces a waiting job
// (which would then never start) nor is waited for by it.
TEST(Scheduler, OwnersJobsOfOneIdRunApart) {
  Runtime rt(2);
  job_runs = 0;
  vxlocot_jobid first = Job(31), shared = Job(32);
  vxlmrtsa_id_t a, waiting, other;
  static vxlocot_jobid dep;
  dep = first;
  constexpr ub8 kOwnerA = 0xA1A1, kOwnerB = 0xB2B2;
  rt.RunOnCore(1, [&] {
    vxlmrtsa_add_job(&a, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW, VXLMRTSA_UNIT_TEST_ACTOR_TYPE,
                     job_act, nullptr, &first, nullptr, 0, kOwnerA);
    vxlmrtsa_add_job(&waiting, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                     VXLMRTSA_UNIT_TEST_ACTOR_TYPE, job_act, nullptr, &shared, &dep, 1, kOwnerA);
  });
  Send(waiting, 0);
  // B's job of the shared id, waiting on B's job `first`, which B never announced: it runs.
  rt.RunOnCore(1, [&] {
    vxlmrtsa_add_job(&other, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW, VXLMRTSA_UNIT_TEST_ACTOR_TYPE,
                     job_act, nullptr, &shared, &dep, 1, kOwnerB);
  });
  Send(other, 0);
  ASSERT_TRUE(Runtime::WaitFor([] { return job_runs.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(job_runs.load(), 1) << "A's job ran before its dependency completed";
  Send(a, 0);  // A's first job completes: A's waiting job starts
  ASSERT_TRUE(Runtime::WaitFor([] { return job_runs.load() == 3; }));
}

TEST(Scheduler, DependencyListIsTheCallersOnlyDuringTheCall) {
  Runtime rt(2);
  job_runs = 0;
  vxlocot_jobid first = Job(21), second = Job(22);
  vxlmrtsa_id_t a, b;
  rt.RunOnCore(1, [&] {
    vxlmrtsa_add_job(&a, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW, VXLMRTSA_UNIT_TEST_ACTOR_TYPE,
                     job_act, nullptr, &first, nullptr, 0);
  });
  std::vector<vxlocot_jobid> deps{first};
  // Run as the job scheduler's core, which reads the request only after this
  // call: by then the caller's list names another job.
  rt.RunOnCore(VXLMRTSA_ID_GET_CORE(vxlmrtsc_get_ctx()->jobs_scheduler_vxlmrtsc_ctx), [&] {
    vxlmrtsa_add_job(&b, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW, VXLMRTSA_UNIT_TEST_ACTOR_TYPE,
                     job_act, nullptr, &second, deps.data(), 1);
    deps[0] = Job(23);
  });
  Send(b, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(job_runs.load(), 0) << "b did not wait for the job its list named";
  Send(a, 0);
  ASSERT_TRUE(Runtime::WaitFor([] { return job_runs.load() == 2; }));
}

TEST(Scheduler, KilledActorIsDestroyedWithoutHandlingMore) {
  Runtime rt(2);
  seen.clear();
  vxlmrtsa_id_t id;
  ASSERT_EQ(vxlmrtsa_add_on_core(&id, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                                 VXLMRTSA_UNIT_TEST_ACTOR_TYPE, recording_act, nullptr, 1),
            OK_VXLOCOT_RET);
  // Kill it from its own core before its messages are served.
  rt.RunOnCore(1, [&] {
    Send(id, 1);
    Send(id, 2);
    vxlmrtsa_kill(id);
  });
  ASSERT_TRUE(Runtime::WaitFor([&] { return vxlmrtsa_id_to_act(id) == nullptr; }));
  EXPECT_TRUE(Seen().empty());
}

std::atomic<int> ping_count{0};

vxlocot_ret_t slow_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ping_count.fetch_add(1);
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}

TEST(Scheduler, PostsToABusyCoreAreNotLost) {
  Runtime rt(2);
  ping_count = 0;
  vxlmrtsa_id_t id;
  ASSERT_EQ(vxlmrtsa_add_on_core(&id, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                                 VXLMRTSA_UNIT_TEST_ACTOR_TYPE, slow_act, nullptr, 1),
            OK_VXLOCOT_RET);
  std::vector<std::thread> senders;
  for (int t = 0; t < 3; ++t) {
    senders.emplace_back([id] {
      for (int i = 0; i < 40; ++i) Send(id, i);
    });
  }
  for (auto &s : senders) s.join();
  ASSERT_TRUE(Runtime::WaitFor([] { return ping_count.load() == 120; }, 20000));
}

// A handler that runs long and checks in between its blocks: the core's other actors get their
// messages handled meanwhile, however few counter reads the check-ins make.
std::atomic<bool> long_running{false};
std::atomic<bool> other_served{false};
std::atomic<bool> served_inside{false};
std::atomic<bool> long_done{false};

vxlocot_ret_t long_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  vxlmrtsa_msg_destroy(msg);
  long_running = true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!other_served.load() && std::chrono::steady_clock::now() < end) {
    if (vxlmrtsc_check_in()) break;
  }
  served_inside = other_served.load();
  long_done = true;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t flag_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  vxlmrtsa_msg_destroy(msg);
  other_served = true;
  return OK_VXLOCOT_RET;
}

TEST(Scheduler, CheckInsOfALongHandlerServeTheCoresOtherActors) {
  Runtime rt(2);
  long_running = other_served = served_inside = long_done = false;
  vxlmrtsa_id_t busy, other;
  ASSERT_EQ(vxlmrtsa_add_on_core(&busy, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                                 VXLMRTSA_UNIT_TEST_ACTOR_TYPE, long_act, nullptr, 1),
            OK_VXLOCOT_RET);
  ASSERT_EQ(vxlmrtsa_add_on_core(&other, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                                 VXLMRTSA_UNIT_TEST_ACTOR_TYPE, flag_act, nullptr, 1),
            OK_VXLOCOT_RET);
  Send(busy, 1);
  ASSERT_TRUE(Runtime::WaitFor([] { return long_running.load(); }));
  Send(other, 2);
  ASSERT_TRUE(Runtime::WaitFor([] { return long_done.load(); }, 20000));
  EXPECT_TRUE(served_inside.load());
}

// An idle core watches for work a moment before it sleeps, longer while a query is alive; either
// way it then sleeps: over a stretch with nothing to do its thread uses a small part of the
// processor time, and a message sent afterwards still reaches it.
std::atomic<clockid_t> worker_clock{};
std::atomic<int> clock_pings{0};

vxlocot_ret_t clock_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  vxlmrtsa_msg_destroy(msg);
  clockid_t id;
  if (pthread_getcpuclockid(pthread_self(), &id) == 0) worker_clock = id;
  clock_pings.fetch_add(1);
  return OK_VXLOCOT_RET;
}

double cpu_ms(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

class IdleCore : public testing::TestWithParam<bool> {};

TEST_P(IdleCore, SleepsAfterABoundedSpin) {
  const bool query_alive = GetParam();
  Runtime rt(2);
  if (query_alive) vxlcrt_count_query(true);
  clock_pings = 0;
  vxlmrtsa_id_t id;
  ASSERT_EQ(vxlmrtsa_add_on_core(&id, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                                 VXLMRTSA_UNIT_TEST_ACTOR_TYPE, clock_act, nullptr, 1),
            OK_VXLOCOT_RET);
  Send(id, 1);
  ASSERT_TRUE(Runtime::WaitFor([] { return clock_pings.load() == 1; }));
  // Past any spin; then a stretch two hundred times the longest one.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const clockid_t clock = worker_clock.load();
  const double before = cpu_ms(clock);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double used = cpu_ms(clock) - before;
  Send(id, 2);
  const bool woke = Runtime::WaitFor([] { return clock_pings.load() == 2; });
  if (query_alive) vxlcrt_count_query(false);
  EXPECT_LT(used, 20.0) << "the idle core kept its processor";
  EXPECT_TRUE(woke);
}

INSTANTIATE_TEST_SUITE_P(Scheduler, IdleCore, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) {
                           return i.param ? std::string("QueryAlive") : std::string("NoQuery");
                         });

TEST(Scheduler, RepeatedBootAndShutdownInOneProcess) {
  for (ub4 cores : {1u, 3u, 1u}) {
    Runtime rt(cores);
    EXPECT_EQ(vxlmrtsc_get_ctx()->n_main_sched_vxlmrtsc_ctx, cores);
  }
}

}  // namespace

}  // namespace runtime_scheduler_test
