// The registry of running queries and the command actor's abort of every
// running query when nodes go down, in a running runtime with the query
// execution module booted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "qexec/query/query_exec_module.h"
#include "support/runtime_fixture.h"
#include "util/epoch_manager.h"

namespace qexec_query_registry_test {

namespace {

using vxltest::Runtime;

// Aborts received, per receiving actor (three actors, one per query).
std::atomic<int> aborts[3];
std::atomic<int> soft_aborts{0};
std::atomic<int> soft_aborts_of[3];
std::atomic<int> woken_of[3];  // TWIN_ENDED received
std::atomic<int> epoch_freed_of[3];

template <int kIndex>
vxlocot_ret_t query_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  if (msg->type_vxlmrtsa_msg == VXLMQXQ_MSG_TYPE_ABORT) aborts[kIndex].fetch_add(1);
  if (msg->type_vxlmrtsa_msg == VXLMQXQ_MSG_TYPE_SOFT_ABORT) {
    soft_aborts.fetch_add(1);
    soft_aborts_of[kIndex].fetch_add(1);
  }
  if (msg->type_vxlmrtsa_msg == VXLMQXQ_MSG_TYPE_TWIN_ENDED) woken_of[kIndex].fetch_add(1);
  if (msg->type_vxlmrtsa_msg == VXLMQXQ_MSG_TYPE_EPOCH_FREED) epoch_freed_of[kIndex].fetch_add(1);
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}

class QueryRegistryTest : public ::testing::Test {
 protected:
  QueryRegistryTest() : rt_(2, {vxlmqx_module}) {
    for (auto &a : aborts) a = 0;
    for (auto &a : soft_aborts_of) a = 0;
    for (auto &a : woken_of) a = 0;
    for (auto &a : epoch_freed_of) a = 0;
    soft_aborts = 0;
    const vxlmrtsa_act_fp acts[3] = {query_act<0>, query_act<1>, query_act<2>};
    rt_.RunOnCore(1, [&] {
      for (int i = 0; i < 3; ++i)
        ASSERT_EQ(vxlmrtsa_add(&actors_[i], VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                               VXLMRTSA_UNIT_TEST_ACTOR_TYPE, acts[i], nullptr),
                  OK_VXLOCOT_RET);
    });
    for (int i = 0; i < 3; ++i) {
      queries_[i].rqid_vxlmqxq_t = {7, static_cast<ub2>(i), 0, 1};  // one qid, three fragments
      queries_[i].query_actor_vxlmqxq_t = actors_[i];
    }
  }
  ~QueryRegistryTest() override {
    rt_.RunOnCore(0, [&] {
      for (auto &q : queries_) vxlmqxc_remove_query(&q);
    });
  }
  void NodesDown() {
    rt_.RunOnCore(0, [&] {
      vxlmrtsa_msg_t m;
      vxlmrtsa_msg_init(&m, VXLMQXQ_MSG_TYPE_NODES_DOWN, nullptr, nullptr, nullptr);
      vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, vxlmqx_get_query_actor(), &m);
    });
  }
  Runtime rt_;
  vxlmrtsa_id_t actors_[3] = {};
  vxlmqxq_t queries_[3] = {};
};

TEST_F(QueryRegistryTest, QueriesAreFoundByTheirWholeIdInRegistrationOrder) {
  rt_.RunOnCore(1, [&] {
    EXPECT_EQ(vxlmqxc_get_num_queries(), 0u);
    for (int i : {2, 0, 1}) vxlmqxc_register_query(&queries_[i]);
    EXPECT_EQ(vxlmqxc_get_num_queries(), 3u);
    // Equal qid, different fragments: distinct; the padding does not count.
    for (ub2 fr = 0; fr < 3; ++fr) {
      vxloqxq_rqid_t id{7, fr, 0xABCD, 1};
      EXPECT_EQ(vxlmqxc_lookup_by_rqid(&id, 0), &queries_[fr]);
    }
    vxloqxq_rqid_t other{7, 0, 0, 2};
    EXPECT_EQ(vxlmqxc_lookup_by_rqid(&other, 0), nullptr);
    // Copies stop at the list's capacity, in registration order.
    vxloqxq_rqid_t ids[3];
    vxlmqxq_active_rqid two{2, ids, nullptr};
    ASSERT_EQ(vxlmqxc_cpy_active_rqid(&two), 2u);
    EXPECT_EQ(ids[0].fr_vxloqxq_rqid_t, 2);
    EXPECT_EQ(ids[1].fr_vxloqxq_rqid_t, 0);
    vxlmqxc_remove_query_by_rqid(&queries_[0].rqid_vxlmqxq_t, 0);
    vxlmqxc_remove_query(&queries_[2]);
    vxlmqxc_remove_query(nullptr);
    EXPECT_EQ(vxlmqxc_get_num_queries(), 1u);
    EXPECT_EQ(vxlmqxc_lookup_by_rqid(&queries_[1].rqid_vxlmqxq_t, 0), &queries_[1]);
  });
}

TEST_F(QueryRegistryTest, NodesDownAbortsEveryRegisteredQueryOnce) {
  // None registered: nothing sent.
  NodesDown();
  rt_.RunOnCore(1, [&] {
    for (auto &q : queries_) vxlmqxc_register_query(&q);
  });
  NodesDown();
  ASSERT_TRUE(Runtime::WaitFor([] { return aborts[0] + aborts[1] + aborts[2] == 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (auto &a : aborts) EXPECT_EQ(a.load(), 1);
}

TEST_F(QueryRegistryTest, SoftAbortReachesOnlyARegisteredQuery) {
  rt_.RunOnCore(1, [&] {
    vxlmqxc_register_query(&queries_[1]);
    vxlmqxc_trigger_query_abort(&queries_[0].rqid_vxlmqxq_t, 0, VXLMRTSA_NULL_ACTOR,
                                VXLMQXQ_MSG_TYPE_SOFT_ABORT);
    vxlmqxc_trigger_query_abort(&queries_[1].rqid_vxlmqxq_t, 0, VXLMRTSA_NULL_ACTOR,
                                VXLMQXQ_MSG_TYPE_SOFT_ABORT);
  });
  ASSERT_TRUE(Runtime::WaitFor([] { return soft_aborts.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(soft_aborts.load(), 1);
}

// A host aborts a run, sends the id again (the next run waits for the first's end), then aborts
// again: an abort that comes after the first run ended and woke the next one, and before that
// one registered, is the next run's (it would otherwise run on, unaborted, to an answer). It goes
// once; a registered next run is found as any other.
TEST_F(QueryRegistryTest, AbortBeforeTheNextRunOfAnAbortedIdRegistersReachesThatRun) {
  const vxloqxq_rqid_t id{109, 0, 0, 1};
  for (int i : {0, 2}) {
    queries_[i].rqid_vxlmqxq_t = id;
    queries_[i].conn_vxlmqxq_t = 50;
  }
  rt_.RunOnCore(1, [&] {
    vxlmqxc_register_query(&queries_[0]);
    ASSERT_TRUE(
        vxlmqxc_trigger_query_abort(&id, 50, VXLMRTSA_NULL_ACTOR, VXLMQXQ_MSG_TYPE_SOFT_ABORT));
    vxloqxq_query_t next{};
    next.rqid_vxloqxq_query_t = id;
    ASSERT_TRUE(vxlmqxc_follow_aborted_twin(&next, 50, actors_[2]));
    vxlmqxc_mark_ended(&queries_[0]);
    vxlmqxc_remove_query(&queries_[0]);
    EXPECT_FALSE(
        vxlmqxc_trigger_query_abort(&id, 51, VXLMRTSA_NULL_ACTOR, VXLMQXQ_MSG_TYPE_SOFT_ABORT));
    EXPECT_TRUE(
        vxlmqxc_trigger_query_abort(&id, 50, VXLMRTSA_NULL_ACTOR, VXLMQXQ_MSG_TYPE_SOFT_ABORT));
    EXPECT_FALSE(
        vxlmqxc_trigger_query_abort(&id, 50, VXLMRTSA_NULL_ACTOR, VXLMQXQ_MSG_TYPE_SOFT_ABORT));
    EXPECT_TRUE(vxlmqxc_register_query_alone(&queries_[2]));
    EXPECT_TRUE(
        vxlmqxc_trigger_query_abort(&id, 50, VXLMRTSA_NULL_ACTOR, VXLMQXQ_MSG_TYPE_SOFT_ABORT));
  });
  ASSERT_TRUE(Runtime::WaitFor([] { return soft_aborts.load() == 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(soft_aborts_of[0].load(), 1);
  EXPECT_EQ(soft_aborts_of[2].load(), 2);
}

// The next run of an aborted id starts only once the aborted run has left the registry at the
// end of its cleanup, when none of its task actors sends anything more (woken at its end, the
// next run's rows went out beside the aborted run's last ones). Meanwhile a further abort of
// its host is the next run's, and then nothing wakes it.
TEST_F(QueryRegistryTest, TheNextRunOfAnAbortedIdWaitsForItsCleanup) {
  const vxloqxq_rqid_t id{110, 0, 0, 1};
  for (int i : {0, 1}) {
    queries_[i].rqid_vxlmqxq_t = id;
    queries_[i].conn_vxlmqxq_t = 60 + i;
  }
  vxloqxq_query_t next{};
  next.rqid_vxloqxq_query_t = id;
  rt_.RunOnCore(1, [&] {
    vxlmqxc_register_query(&queries_[0]);
    ASSERT_TRUE(
        vxlmqxc_trigger_query_abort(&id, 60, VXLMRTSA_NULL_ACTOR, VXLMQXQ_MSG_TYPE_SOFT_ABORT));
    ASSERT_TRUE(vxlmqxc_follow_aborted_twin(&next, 60, actors_[2]));
    vxlmqxc_mark_ended(&queries_[0]);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(woken_of[2].load(), 0);
  rt_.RunOnCore(1, [&] { vxlmqxc_remove_query(&queries_[0]); });
  ASSERT_TRUE(Runtime::WaitFor([] { return woken_of[2].load() == 1; }));

  rt_.RunOnCore(1, [&] {
    vxlmqxc_register_query(&queries_[1]);
    ASSERT_TRUE(
        vxlmqxc_trigger_query_abort(&id, 61, VXLMRTSA_NULL_ACTOR, VXLMQXQ_MSG_TYPE_SOFT_ABORT));
    ASSERT_TRUE(vxlmqxc_follow_aborted_twin(&next, 61, actors_[2]));
    vxlmqxc_mark_ended(&queries_[1]);
    EXPECT_TRUE(
        vxlmqxc_trigger_query_abort(&id, 61, VXLMRTSA_NULL_ACTOR, VXLMQXQ_MSG_TYPE_SOFT_ABORT));
    vxlmqxc_remove_query(&queries_[1]);
  });
  ASSERT_TRUE(Runtime::WaitFor([] { return soft_aborts_of[2].load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(soft_aborts_of[1].load(), 1);
  EXPECT_EQ(woken_of[2].load(), 1);
}

// Two hosts' queries of one id are told apart by the host connection each came on: a lookup or
// an abort names the connection and reaches that query alone; the copy of the running queries
// gives each its connection; only peers' data, which names no host, takes any.
TEST_F(QueryRegistryTest, QueriesOfOneIdFromTwoHostsAreFoundByTheirConnection) {
  for (int i = 0; i < 2; ++i) {
    queries_[i].rqid_vxlmqxq_t = {108, 0, 0, 1};
    queries_[i].conn_vxlmqxq_t = 40 + i;
  }
  rt_.RunOnCore(1, [&] {
    vxlmqxc_register_query(&queries_[0]);
    vxlmqxc_register_query(&queries_[1]);
    const vxloqxq_rqid_t id{108, 0, 0, 1};
    EXPECT_EQ(vxlmqxc_lookup_by_rqid(&id, 40), &queries_[0]);
    EXPECT_EQ(vxlmqxc_lookup_by_rqid(&id, 41), &queries_[1]);
    EXPECT_EQ(vxlmqxc_lookup_by_rqid(&id, 42), nullptr);
    EXPECT_EQ(vxlmqxc_lookup_by_rqid(&id, VXLMQXC_ANY_HOST), &queries_[0]);
    EXPECT_EQ(vxlmqxc_lookup_by_actor(actors_[1]), &queries_[1]);
    vxloqxq_rqid_t ids[2];
    ub8 conns[2] = {};
    vxlmqxq_active_rqid both{2, ids, conns};
    ASSERT_EQ(vxlmqxc_cpy_active_rqid(&both), 2u);
    EXPECT_EQ(conns[0], 40u);
    EXPECT_EQ(conns[1], 41u);
    vxlmqxc_trigger_query_abort(&id, 41, VXLMRTSA_NULL_ACTOR, VXLMQXQ_MSG_TYPE_ABORT);
  });
  ASSERT_TRUE(Runtime::WaitFor([] { return aborts[1].load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(aborts[0].load(), 0);
}

// A query its host has sent waits to register (for the jobs it depends on, or for its core): an
// abort meanwhile, its host's on its connection or another node's by its host's foreground id,
// is kept for it and taken as it registers, a hard one outweighing a soft one; the query is not
// registered (FALSE), so that another node's withdrawal drops what the nodes sent for it. Nothing
// is sent to its actor, which has not taken the command yet, unless it waits parked for an
// epoch; a forgotten announcement takes nothing.
TEST_F(QueryRegistryTest, AnAbortBeforeItsQueryRegistersIsTakenAtTheRegistration) {
  auto command = [](ub8 qid, ub8 pid) {
    vxloqxq_query_t cmd{};
    cmd.rqid_vxloqxq_query_t = {qid, 0, 0, 1};
    cmd.pid_vxloqxq_query_t = pid;
    return cmd;
  };
  const vxloqxq_query_t a = command(120, 0x5150), b = command(121, 0x77), c = command(122, 0x77),
                        d = command(123, 0x5150), e = command(124, 0x5150);
  const ub8 kConn = 60, other_fg = 0x78, fg = 0x77;
  const auto soft = VXLMQXQ_MSG_TYPE_SOFT_ABORT, hard = VXLMQXQ_MSG_TYPE_ABORT;
  rt_.RunOnCore(1, [&] {
    ASSERT_TRUE(vxlmqxc_announce(&a, kConn, actors_[0]));
    ASSERT_TRUE(vxlmqxc_announce(&b, kConn, actors_[1]));
    ASSERT_TRUE(vxlmqxc_announce(&c, kConn + 1, actors_[2]));
    const vxlmrtsa_id_t none = VXLMRTSA_NULL_ACTOR;
    // Not registered: FALSE for every one of them.
    EXPECT_FALSE(vxlmqxc_trigger_query_abort(&a.rqid_vxloqxq_query_t, kConn, none, hard));
    EXPECT_FALSE(vxlmqxc_trigger_query_abort(&a.rqid_vxloqxq_query_t, kConn, none, soft));
    // Another connection's, another host's: not b's.
    EXPECT_FALSE(vxlmqxc_trigger_query_abort(&b.rqid_vxloqxq_query_t, kConn + 1, none, soft));
    EXPECT_FALSE(
        vxlmqxc_trigger_query_abort(&b.rqid_vxloqxq_query_t, kConn, none, soft, &other_fg));
    // Another node's, by c's host's foreground id, whatever connection it came on.
    EXPECT_FALSE(vxlmqxc_trigger_query_abort(&c.rqid_vxloqxq_query_t, kConn, none, soft, &fg));
    const vxloqxq_rqid_t ids[3] = {a.rqid_vxloqxq_query_t, b.rqid_vxloqxq_query_t,
                                   c.rqid_vxloqxq_query_t};
    const vxlmrtsa_msgt_t taken[3] = {hard, 0, soft};
    for (int i = 0; i < 3; ++i) {
      queries_[i].rqid_vxlmqxq_t = ids[i];
      vxlmrtsa_msgt_t aborted = 1;
      EXPECT_TRUE(vxlmqxc_register_query_alone(&queries_[i], &aborted));
      EXPECT_EQ(aborted, taken[i]) << "query " << i;
    }
    // Registered, a query's aborts reach it as ever: the announcement went with the
    // registration. A forgotten announcement takes nothing; one parked takes the abort at once.
    vxlmqxc_remove_query(&queries_[1]);
    ASSERT_TRUE(vxlmqxc_announce(&e, kConn, actors_[1]));
    vxlmqxc_forget_announced(actors_[1]);
    vxlmqxc_trigger_query_abort(&e.rqid_vxloqxq_query_t, kConn, none, soft);
    ASSERT_TRUE(vxlmqxc_announce(&d, kConn, actors_[1]));
    vxlmqxc_announced_parked(actors_[1], true);
    vxlmqxc_trigger_query_abort(&d.rqid_vxloqxq_query_t, kConn, none, soft);
  });
  ASSERT_TRUE(Runtime::WaitFor([] { return soft_aborts_of[1].load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(aborts[0] + aborts[1] + aborts[2], 0);
  EXPECT_EQ(soft_aborts.load(), 1);
  rt_.RunOnCore(1, [&] { vxlmqxc_forget_announced(actors_[1]); });
}

// A new query that found every read epoch taken asks to wait. It waits for an ended query that
// still holds one (one waiter for each), and is refused when running queries hold them all. An
// ended query may give its epoch back between the new query's look and its ask, with no one
// waiting yet: the slot is free then, and the new query is told to look again at once rather
// than refused (a host that sends its next query on reading an end would see it refused).
TEST_F(QueryRegistryTest, ANewQueryFindingEveryEpochTakenWaitsForAnEndedOneOrLooksAgain) {
  vxlmutem_t em;
  ASSERT_EQ(vxlmutem_init(&em), OK_VXLOCOT_RET);
  vxlmutem_eid held[VXLMUTEM_MAX_EPOCHS];
  for (auto &eid : held) eid = vxlmutem_enter_epoch(&em);
  const vxlmrtsa_id_t none = VXLMRTSA_NULL_ACTOR;
  rt_.RunOnCore(1, [&] {
    // Every epoch held by running queries.
    EXPECT_FALSE(vxlmqxc_wait_for_epoch(actors_[1], &em));
    // One ended: one waiter for it, not two.
    queries_[0].epoch_id_vxlmqxq_t = held[0];
    vxlmqxc_mark_ended(&queries_[0]);
    EXPECT_TRUE(vxlmqxc_wait_for_epoch(actors_[1], &em));
    EXPECT_FALSE(vxlmqxc_wait_for_epoch(actors_[2], &em));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(epoch_freed_of[1].load(), 0);
  rt_.RunOnCore(1, [&] {
    vxlmutem_exit_epoch(&em, held[0]);
    vxlmqxc_epoch_given_back(&queries_[0], none);
  });
  ASSERT_TRUE(Runtime::WaitFor([] { return epoch_freed_of[1].load() == 1; }));
  rt_.RunOnCore(1, [&] {
    // The woken one took the slot; the next ended query gives its epoch back before a new
    // query that found none free asks.
    held[0] = vxlmutem_enter_epoch(&em);
    ASSERT_NE(held[0], 0u);
    queries_[1].epoch_id_vxlmqxq_t = held[1];
    vxlmqxc_mark_ended(&queries_[1]);
    EXPECT_EQ(vxlmutem_enter_epoch(&em), 0u);
    vxlmutem_exit_epoch(&em, held[1]);
    vxlmqxc_epoch_given_back(&queries_[1], none);
    EXPECT_TRUE(vxlmqxc_wait_for_epoch(actors_[2], &em));
  });
  ASSERT_TRUE(Runtime::WaitFor([] { return epoch_freed_of[2].load() == 1; }));
  EXPECT_EQ(epoch_freed_of[1].load(), 1);
  for (ub4 i = 0; i < VXLMUTEM_MAX_EPOCHS; ++i)
    if (i != 1) vxlmutem_exit_epoch(&em, held[i]);
  vxlmutem_destroy(&em);
}

}  // namespace

}  // namespace qexec_query_registry_test
