// The query-data actor's entries in a running node (runtime, data layer, HA and the query
// execution module): the test plays the query's job actor (local commands) and the peers
// (END_REL frames as they come off the network).
#include "qexec/query/query_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/memory.h"
#include "colstore/actor/data_layer_module.h"
#include "colstore/reads/query_metadata.h"
#include "colstore/store/relations.h"
#include "control/control_ha.h"
#include "control/control_thread.h"
#include "control/destinations.h"
#include "control/ha_module.h"
#include "control/network_send.h"
#include "qexec/query/query_exec_module.h"
#include "qexec/query_node.h"
#include "runtime/hash_map.h"
#include "runtime/mailbox.h"
#include "runtime/message_header.h"
#include "runtime/troupes.h"
#include "support/control_fixture.h"
#include "support/data_layer_test_support.h"
#include "support/log_capture.h"

namespace qexec_query_data_test {

namespace {

// What the query-data actor answered the test's job actor.
std::atomic<int> acks{0};
std::atomic<int> resumes{0};
std::atomic<int> losts{0};
// The receiving relations the acknowledgements handed over: the query owns them, so the test
// destroys them once their entries are gone.
std::mutex received_lock;
std::vector<vxlmdl_rel *> received;

vxlocot_ret_t job_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  if (msg->type_vxlmrtsa_msg == VXLMQXQ_MSG_TYPE_NOT_QDM && msg->pay_vxlmrtsa_msg != nullptr &&
      static_cast<const vxloqxq_qdnhdr *>(msg->pay_vxlmrtsa_msg)->type_vxloqxq_qdnhdr ==
          VXLOQXQ_QDMSG_SETUP_NW_REL_ACK) {
    vxlmdl_rel *rel = nullptr;
    memcpy(&rel, static_cast<const ub1 *>(msg->pay_vxlmrtsa_msg) + VXLOQXQ_QDNHDR_SIZE,
           sizeof(rel));
    if (rel != nullptr) {
      std::lock_guard<std::mutex> hold(received_lock);
      received.push_back(rel);
    }
    acks.fetch_add(1);
  }
  if (msg->type_vxlmrtsa_msg == VXLMQXQ_MSG_TYPE_EXEC_RESUME) resumes.fetch_add(1);
  if (msg->type_vxlmrtsa_msg == VXLMQXQ_MSG_TYPE_NW_INPUT_LOST) losts.fetch_add(1);
  vxlmrtsa_msg_free_pay(msg);
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}

class QueryDataTest : public ::testing::Test {
 protected:
  static constexpr ub4 kCores = 2;
  static void SetUpTestSuite() {
    static std::vector<vxlgrtb_module_t> table;
    table = vxltest::QueryNodeModules();
    node_ = new vxltest::Control(kCores, table.data(), static_cast<ub4>(table.size()));
  }
  static void TearDownTestSuite() {
    delete node_;
    node_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(vxltest::Runtime::WaitFor([] { return vxlcrtha_hwinfo_is_received() != FALSE; }));
    acks = 0;
    resumes = 0;
    losts = 0;
    node_->RunOnCore(1, [&] {
      ASSERT_EQ(vxlmrtsa_add(&job_, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                             VXLMRTSA_UNIT_TEST_ACTOR_TYPE, job_act, nullptr),
                OK_VXLOCOT_RET);
    });
    query_.rqid_vxlmqxq_t = {41, 0, 0, 1};
    query_.sdop_vxlmqxq_t = 1;
    query_.query_actor_vxlmqxq_t = job_;
    node_->RunOnCore(0, [&] { vxlmqxc_register_query(&query_); });
  }
  void TearDown() override {
    node_->RunOnCore(0, [&] { vxlmqxc_remove_query(&query_); });
  }

  // A local command of the query (by default query_), sent as its job actor sends it.
  void Local(ub4 oid, ub4 kind, vxlmqxq_t *q = nullptr) {
    vxlmqxq_t *of = q != nullptr ? q : &query_;
    node_->RunOnCore(0,
                     [&] { ASSERT_TRUE(vxlmqxq_qdm_populate_and_send(job_, of, oid, kind, 0)); });
  }
  // A peer's END_REL of relation oid (one sender) as the network hands it over, for the query
  // of the host with foreground id fg.
  void PeerEndRel(ub4 oid, ub8 fg = 0) {
    node_->RunOnCore(0, [&] {
      auto *h = static_cast<vxloqxq_qdnhdr *>(vxlmrtm_malloc(VXLOQXQ_QDNHDR_SIZE));
      ASSERT_NE(h, nullptr);
      vxloqxq_qdnhdr_init(h, &query_.rqid_vxlmqxq_t, fg, oid, 1, VXLOQXQ_QDMSG_END_REL_CMD);
      vxlmrtsa_msg_t m;
      vxlmrtsa_msg_init(&m, VXLMRT_MSG_TYPES_NW, h, vxlmrtsa_msg_free_payload, nullptr);
      m.len_vxlmrtsa_msg = VXLOQXQ_QDNHDR_SIZE;
      ASSERT_EQ(vxlmrtsa_msg_send(job_, vxlmqxq_qdm_get_actor(), &m), OK_VXLOCOT_RET);
    });
  }
  // Relation oid set up, all arrived and its receiver's job over, as the query sees it: the
  // acknowledgement and the EXEC_RESUME have come.
  void Complete(ub4 oid) {
    const int a = acks.load(), r = resumes.load();
    Local(oid, VXLOQXQ_QDMSG_SETUP_NW_REL);
    ASSERT_TRUE(vxltest::Runtime::WaitFor([&] { return acks.load() == a + 1; }));
    PeerEndRel(oid);
    Local(oid, VXLOQXQ_QDMSG_QUERY_WAITING_ON_DATA);
    ASSERT_TRUE(vxltest::Runtime::WaitFor([&] { return resumes.load() == r + 1; }));
  }

  // The receiving relation of oid, as its acknowledgement handed it over, taken out of the
  // test's list: what the query hands back in FREE_REL is freed by the query-data actor.
  vxlmdl_rel *TakeReceived(ub4 oid) {
    std::lock_guard<std::mutex> hold(received_lock);
    for (auto it = received.begin(); it != received.end(); ++it) {
      if (vxlmdl_rel_get_oid(*it) != oid) continue;
      vxlmdl_rel *rel = *it;
      received.erase(it);
      return rel;
    }
    return nullptr;
  }
  // The query's destroy handing a relation it received back.
  void FreeRel(ub4 oid, vxlmdl_rel *rel) {
    node_->RunOnCore(0, [&] { ASSERT_TRUE(vxlmqxq_qdm_send_free_rel(job_, &query_, oid, rel)); });
  }
  bool EntriesGone() {
    return vxltest::Runtime::WaitFor([&] {
      ub4 entries = 1;
      node_->RunOnCore(0, [&] { entries = vxlmqxq_qdm_get_ctx()->nbkt_used_vxlmutm; });
      return entries == 0;
    });
  }

  // Ends deserializer i of the receiver of relation oid (of query_), as a gone actor: the
  // receiver's end cannot reach it.
  void EndDeserializer(ub4 oid, ub4 i) {
    vxlmrtsa_id_t a = VXLMRTSA_NULL_ACTOR;
    node_->RunOnCore(VXLMRTSA_ID_GET_CORE(vxlmqxq_qdm_get_actor()), [&] {
      vxlmqxq_qdm_key key = {};
      key.rqid_vxlmqxq_qdm_key = query_.rqid_vxlmqxq_t;
      key.oid_vxlmqxq_qdm_key = oid;
      auto *pl =
          static_cast<vxlmqxq_qdm_pl *>(vxlmutm_get(vxlmqxq_qdm_get_ctx(), &key).pay_vxlmutm_pair);
      ASSERT_NE(pl, nullptr);
      ASSERT_NE(pl->ld_ctx_vxlmqxq_qdm_pl, nullptr);
      ASSERT_EQ(vxlmrtst_get_actor(
                    &a, pl->ld_ctx_vxlmqxq_qdm_pl->head_vxlmdlj_ctx_des.troupe_vxlmdl_jctx, i),
                OK_VXLOCOT_RET);
    });
    ASSERT_NE(a, VXLMRTSA_NULL_ACTOR);
    node_->RunOnCore(VXLMRTSA_ID_GET_CORE(a), [&] { vxlmrtsa_kill(a); });
    ASSERT_TRUE(vxltest::Runtime::WaitFor([a] { return vxlmrtsa_id_to_act(a) == nullptr; }));
  }

  static vxltest::Runtime *node_;
  vxlmrtsa_id_t job_ = 0;
  vxlmqxq_t query_ = {};
};

vxltest::Runtime *QueryDataTest::node_ = nullptr;

// Refuses the next allocation of refused_bytes made on refusing_thread, once.
std::atomic<vxlocot_size_t> refused_bytes{0};
std::atomic<std::thread::id> refusing_thread;
boolean RefuseOnce(vxlocot_size_t bytes) {
  if (std::this_thread::get_id() != refusing_thread.load()) return FALSE;
  vxlocot_size_t want = bytes;
  return refused_bytes.compare_exchange_strong(want, 0) && bytes != 0 ? TRUE : FALSE;
}

// A query's end that cannot be sent to its host, for want of a send buffer or because its
// hand-over to the control thread is refused, resets the host's answer connection: the host
// sees its query lost, never silence.
TEST_F(QueryDataTest, AnEndThatCannotBeSentResetsItsHostsConnection) {
  struct Case {
    const char *name;
    vxlocot_size_t refused;
  } cases[] = {{"no send buffer", VXLMQXQ_QDM_SNDBUF_SIZE + VXLOMSG_HDR_SIZE},
               {"hand-over refused", vxlgrtmb_control_buffer_size(VXLGRTT_MBOX_UCST)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    dltest::HostEnd host;
    vxlgrtnw_set_rdbms_destaddr(&query_.destaddr_vxlmqxq_t, host.fg(), 1, 0);
    query_.has_host_vxlmqxq_t = true;
    auto end = [&] {
      bool sent = false;
      node_->RunOnCore(0, [&] {
        sent = vxlmqxq_qdm_populate_and_send(job_, &query_, 0, VXLOQXQ_QDMSG_END_QUERY_CMD,
                                             VXLOQC_DEST_RDBMS);
      });
      return sent;
    };
    node_->RunOnCore(0, [&] {
      fipc_qname_t name = host.name();
      EXPECT_EQ(vxlmrtnw_open_conn(&name, &query_.destaddr_vxlmqxq_t, nullptr), RT_OK);
    });
    // The connection carries an end that can be sent.
    ASSERT_TRUE(end());
    ASSERT_TRUE(vxltest::Runtime::WaitFor([&] { return host.Frames().size() == 1; }));
    vxltest::LogCapture log(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    refused_bytes = c.refused;
    node_->RunOnCore(0, [&] { refusing_thread = std::this_thread::get_id(); });
    vxlmrtm_set_refuse_hook(RefuseOnce);
    const bool sent = end();
    vxlmrtm_set_refuse_hook(nullptr);
    EXPECT_EQ(refused_bytes.load(), 0u);  // the refusal was the end's
    EXPECT_FALSE(sent);
    EXPECT_TRUE(vxltest::Runtime::WaitFor([&] { return host.Resets() == 1; })) << log.Text();
    EXPECT_EQ(host.Frames().size(), 1u);
  }
  query_.has_host_vxlmqxq_t = false;
}

// Each sender ends its part of a relation last: once every one has, what comes for it is the
// next run's, also while the query that read it still cleans up (it is registered until its
// cleanup's end). That traffic waits for the next run, past the query's own end, and the next
// run takes it whole: it is neither dropped nor kept from that run.
TEST_F(QueryDataTest, TrafficAfterEverySenderEndedTheRelationWaitsForTheNextRun) {
  vxltest::LogCapture log(VXLGLOG_QEXEC_COMP, VXLGLOG_NOTE);
  Complete(900);
  Local(900, VXLOQXQ_QDMSG_DELETE_ENTRY_CMD);
  // The next run's sender ends its part before the next run has come, then the query ends.
  PeerEndRel(900);
  node_->RunOnCore(0, [&] {
    ASSERT_TRUE(
        vxlmqxq_send_local_command(job_, &query_, 0, VXLOQXQ_QDMSG_QUERY_ENDED_CMD, nullptr, 0));
  });
  const int a = acks.load(), r = resumes.load();
  Local(900, VXLOQXQ_QDMSG_SETUP_NW_REL);
  ASSERT_TRUE(vxltest::Runtime::WaitFor([&] { return acks.load() == a + 1; }));
  Local(900, VXLOQXQ_QDMSG_QUERY_WAITING_ON_DATA);
  const bool resumed = vxltest::Runtime::WaitFor([&] { return resumes.load() == r + 1; });
  Local(900, VXLOQXQ_QDMSG_DELETE_ENTRY_CMD);
  ASSERT_TRUE(EntriesGone());
  node_->RunOnCore(0, [&] {
    std::lock_guard<std::mutex> hold(received_lock);
    for (vxlmdl_rel *rel : received) vxlmdlq_rel_destroy(rel);
    received.clear();
  });
  const std::string &text = log.Text();
  EXPECT_TRUE(resumed) << text;
  EXPECT_EQ(vxltest::Occurrences(text, "finished query 41 dropped"), 0u) << text;
  EXPECT_EQ(vxltest::Occurrences(text, "Relation 900 of query 41 dropped"), 0u) << text;
  EXPECT_EQ(vxltest::Occurrences(text, "Query-data entry for relation 900 of query 41 created"), 2u)
      << text;
  EXPECT_EQ(vxltest::Occurrences(text, "Query-data entry for relation 900 of query 41 removed"), 2u)
      << text;
}

// A query aborted while its input still arrives lets go of the receiving relation while packets
// may be on their way to the receiver's deserializers, which append to it: the relation is freed
// only once the receiver has ended, and at once when it already has.
TEST_F(QueryDataTest, ARelationTheQueryLetsGoOfIsFreedOnceItsReceiverHasEnded) {
  vxltest::LogCapture log(VXLGLOG_QEXEC_COMP, VXLGLOG_NOTE);
  const int a = acks.load();
  Local(902, VXLOQXQ_QDMSG_SETUP_NW_REL);
  ASSERT_TRUE(vxltest::Runtime::WaitFor([&] { return acks.load() == a + 1; }));
  vxlmdl_rel *running = TakeReceived(902);
  ASSERT_NE(running, nullptr);
  // Its one sender has not ended it: the receiver runs when the query lets go.
  FreeRel(902, running);
  // Everything sent before has been handled once 903 is complete.
  Complete(903);
  PeerEndRel(902);
  Local(902, VXLOQXQ_QDMSG_DELETE_ENTRY_CMD);
  Local(903, VXLOQXQ_QDMSG_DELETE_ENTRY_CMD);
  ASSERT_TRUE(EntriesGone());
  // 903's receiver ended and its entry is gone: its relation goes at once.
  vxlmdl_rel *ended = TakeReceived(903);
  ASSERT_NE(ended, nullptr);
  FreeRel(903, ended);
  Complete(904);
  Local(904, VXLOQXQ_QDMSG_DELETE_ENTRY_CMD);
  ASSERT_TRUE(EntriesGone());
  node_->RunOnCore(0, [&] {
    std::lock_guard<std::mutex> hold(received_lock);
    for (vxlmdl_rel *rel : received) vxlmdlq_rel_destroy(rel);
    received.clear();
  });
  const std::string &text = log.Text();
  const size_t deferred = text.find("Relation 902 of query 41 is freed when its receiver ends");
  const size_t last_end = text.find("oid=902 end_cnt = 1");
  const size_t freed = text.find("with oid=902\n");
  ASSERT_NE(deferred, std::string::npos) << text;
  ASSERT_NE(last_end, std::string::npos) << text;
  ASSERT_NE(freed, std::string::npos) << text;
  EXPECT_LT(deferred, last_end) << text;
  EXPECT_LT(last_end, freed) << text;
  EXPECT_EQ(vxltest::Occurrences(text, "with oid=902\n"), 1u) << text;
  EXPECT_EQ(vxltest::Occurrences(text, "Relation 903 of query 41 is freed when"), 0u) << text;
  EXPECT_EQ(vxltest::Occurrences(text, "with oid=903\n"), 1u) << text;
  // The actor took both relations: their messages left nothing for the shut-down to free.
  EXPECT_EQ(vxlmqxq_free_left_rels(), 0u);
}

// A query withdrawn (from the other nodes too) while its input still arrives, and the next run
// of its id from the same host sets up before the receiver's end has reported: the run gets a
// relation of its own, which the old receiver's end leaves alone, and each relation is freed once.
TEST_F(QueryDataTest, ARunSetUpWhileTheLastRunsReceiverEndsGetsARelationOfItsOwn) {
  vxltest::LogCapture log(VXLGLOG_QEXEC_COMP, VXLGLOG_NOTE);
  const int a = acks.load();
  Local(908, VXLOQXQ_QDMSG_SETUP_NW_REL);
  ASSERT_TRUE(vxltest::Runtime::WaitFor([&] { return acks.load() == a + 1; }));
  vxlmdl_rel *old = TakeReceived(908);
  ASSERT_NE(old, nullptr);
  // Both queued before the actor runs (its core is busy here): the work-done of the receiver
  // that the delete ends comes after the new set-up.
  const ub4 core = VXLMRTSA_ID_GET_CORE(vxlmqxq_qdm_get_actor());
  node_->RunOnCore(core, [&] {
    const ub1 withdrawn[VXLMQXQ_QDM_DELETE_TAIL] = {VXLMQXQ_QDM_QUERY_FREES_REL,
                                                    VXLMQXQ_QDM_WITHDRAWN_ELSEWHERE};
    ASSERT_TRUE(vxlmqxq_send_local_command(job_, &query_, 908, VXLOQXQ_QDMSG_DELETE_ENTRY_CMD,
                                           withdrawn, sizeof(withdrawn)));
    ASSERT_TRUE(vxlmqxq_qdm_populate_and_send(job_, &query_, 908, VXLOQXQ_QDMSG_SETUP_NW_REL, 0));
  });
  ASSERT_TRUE(vxltest::Runtime::WaitFor([&] { return acks.load() == a + 2; }));
  vxlmdl_rel *fresh = TakeReceived(908);
  ASSERT_NE(fresh, nullptr);
  ASSERT_NE(fresh, old);
  FreeRel(908, old);
  const int r = resumes.load();
  PeerEndRel(908);
  Local(908, VXLOQXQ_QDMSG_QUERY_WAITING_ON_DATA);
  ASSERT_TRUE(vxltest::Runtime::WaitFor([&] { return resumes.load() == r + 1; }));
  Local(908, VXLOQXQ_QDMSG_DELETE_ENTRY_CMD);
  FreeRel(908, fresh);
  ASSERT_TRUE(EntriesGone());
  const std::string &text = log.Text();
  EXPECT_EQ(vxltest::Occurrences(text, "Query-data entry for relation 908 of query 41 created"), 2u)
      << text;
  EXPECT_EQ(vxltest::Occurrences(text, "Query-data entry for relation 908 of query 41 removed"), 2u)
      << text;
  EXPECT_TRUE(vxltest::Runtime::WaitFor([&] {
    return vxltest::Occurrences(log.Text(), "with oid=908\n") == 2u;
  })) << log.Text();
  EXPECT_EQ(vxltest::Occurrences(text, "END_REL for relation 908 after its end dropped"), 0u)
      << text;
}

// A query that ends by itself (an error, its wait for a stalled node run out) before a sender
// ended its input: that sender may still send the run's rows, which nothing tells from a later
// run's, so the next run of the id is refused the relation. That run held no entry: the one
// after it takes the relation again.
TEST_F(QueryDataTest, TheRunAfterOneThatEndedBeforeItsSendersIsRefusedTheRelation) {
  const int a = acks.load();
  Local(914, VXLOQXQ_QDMSG_SETUP_NW_REL);
  ASSERT_TRUE(vxltest::Runtime::WaitFor([&] { return acks.load() == a + 1; }));
  vxlmdl_rel *old = TakeReceived(914);
  ASSERT_NE(old, nullptr);
  Local(914, VXLOQXQ_QDMSG_DELETE_ENTRY_CMD);
  FreeRel(914, old);
  Local(914, VXLOQXQ_QDMSG_SETUP_NW_REL);
  ASSERT_TRUE(vxltest::Runtime::WaitFor([&] { return acks.load() == a + 2; }));
  EXPECT_EQ(TakeReceived(914), nullptr);
  Local(914, VXLOQXQ_QDMSG_DELETE_ENTRY_CMD);
  Complete(914);
  Local(914, VXLOQXQ_QDMSG_DELETE_ENTRY_CMD);
  vxlmdl_rel *third = TakeReceived(914);
  ASSERT_NE(third, nullptr);
  FreeRel(914, third);
  ASSERT_TRUE(EntriesGone());
}

// A node stopping destroys its actors with their mailboxes: a FREE_REL still queued is dropped
// unread. Its relation is left for the shut-down, once every core has left (a deserializer may
// still append to it meanwhile), and freed then, once.
TEST_F(QueryDataTest, AFreeRelDroppedUnreadLeavesItsRelationForTheShutDown) {
  vxlmdl_rel *rels[2] = {};
  node_->RunOnCore(1, [&] {
    for (ub4 i = 0; i < 2; ++i)
      ASSERT_EQ(vxlmdlq_rel_create(&rels[i], 905 + i, 2, nullptr, INTERMEDIATE_VXLODL_POOL),
                OK_VXLOCOT_RET);
  });
  for (vxlmdl_rel *rel : rels) {
    vxlmrtsa_msg_t m;
    ASSERT_TRUE(vxlmqxq_local_command_msg(&m, &query_, vxlmdl_rel_get_oid(rel),
                                          VXLOQXQ_QDMSG_FREE_REL_CMD, &rel, sizeof(rel)));
    node_->RunOnCore(1, [&] { vxlmrtsa_msg_free_pay(&m); });
  }
  // Any other command's message is its buffer alone.
  vxlmrtsa_msg_t other;
  ASSERT_TRUE(
      vxlmqxq_local_command_msg(&other, &query_, 907, VXLOQXQ_QDMSG_DELETE_ENTRY_CMD, nullptr, 0));
  vxlmrtsa_msg_free_pay(&other);
  EXPECT_EQ(vxlmqxq_free_left_rels(), 2u);
  EXPECT_EQ(vxlmqxq_free_left_rels(), 0u);
}

// Two hosts' queries of one id: the first one's end leaves the other's relation of the same id
// to arrive and complete, and each relation is received apart.
TEST_F(QueryDataTest, AnotherHostsQueryOfTheSameIdIsNotFinishedWithTheFirstOne) {
  vxltest::LogCapture log(VXLGLOG_QEXEC_COMP, VXLGLOG_NOTE);
  constexpr ub8 kHostA = 0xA1A1, kHostB = 0xB2B2;
  vxlgrtnw_set_rdbms_destaddr(&query_.destaddr_vxlmqxq_t, kHostA, 0, 0);
  vxlmqxq_t other = {};
  other.rqid_vxlmqxq_t = query_.rqid_vxlmqxq_t;
  other.sdop_vxlmqxq_t = 1;
  other.query_actor_vxlmqxq_t = job_;
  vxlgrtnw_set_rdbms_destaddr(&other.destaddr_vxlmqxq_t, kHostB, 0, 0);
  node_->RunOnCore(0, [&] { vxlmqxc_register_query(&other); });
  // A's relation received and let go of: A is done with it.
  const int a = acks.load();
  Local(906, VXLOQXQ_QDMSG_SETUP_NW_REL);
  ASSERT_TRUE(vxltest::Runtime::WaitFor([&] { return acks.load() == a + 1; }));
  PeerEndRel(906, kHostA);
  Local(906, VXLOQXQ_QDMSG_DELETE_ENTRY_CMD);
  // B's end of the relation arrives before B's set-up asks for it; B then waits on it and is
  // resumed at once.
  PeerEndRel(906, kHostB);
  const int r = resumes.load();
  Local(906, VXLOQXQ_QDMSG_SETUP_NW_REL, &other);
  ASSERT_TRUE(vxltest::Runtime::WaitFor([&] { return acks.load() == a + 2; }));
  Local(906, VXLOQXQ_QDMSG_QUERY_WAITING_ON_DATA, &other);
  const bool resumed = vxltest::Runtime::WaitFor([&] { return resumes.load() == r + 1; });
  Local(906, VXLOQXQ_QDMSG_DELETE_ENTRY_CMD, &other);
  ASSERT_TRUE(EntriesGone());
  node_->RunOnCore(0, [&] {
    vxlmqxc_remove_query(&other);
    std::lock_guard<std::mutex> hold(received_lock);
    for (vxlmdl_rel *rel : received) vxlmdlq_rel_destroy(rel);
    received.clear();
  });
  const std::string &text = log.Text();
  EXPECT_TRUE(resumed) << text;
  EXPECT_EQ(vxltest::Occurrences(text, "finished query 41 dropped"), 0u) << text;
  EXPECT_EQ(vxltest::Occurrences(text, "Query-data entry for relation 906 of query 41 created"), 2u)
      << text;
}

// A receiver whose end cannot reach one of its deserializers still finishes, without what that
// one held: the waiting query hears that its input is lost (it is neither resumed as if whole nor
// left waiting), and when the query lets go first the entry goes all the same.
TEST_F(QueryDataTest, AReceiverWhoseEndCannotReachADeserializerEndsWithItsInputLost) {
  vxltest::LogCapture log(VXLGLOG_DATA_COMP, VXLGLOG_ERROR);
  const int a = acks.load(), r = resumes.load();
  Local(912, VXLOQXQ_QDMSG_SETUP_NW_REL);
  ASSERT_TRUE(vxltest::Runtime::WaitFor([&] { return acks.load() == a + 1; }));
  EndDeserializer(912, 0);
  PeerEndRel(912);
  Local(912, VXLOQXQ_QDMSG_QUERY_WAITING_ON_DATA);
  EXPECT_TRUE(vxltest::Runtime::WaitFor([&] { return losts.load() == 1; }));
  EXPECT_EQ(resumes.load(), r);
  Local(912, VXLOQXQ_QDMSG_DELETE_ENTRY_CMD);
  FreeRel(912, TakeReceived(912));
  EXPECT_TRUE(EntriesGone());

  // The query ends (an abort) before any sender ended the relation.
  Local(913, VXLOQXQ_QDMSG_SETUP_NW_REL);
  ASSERT_TRUE(vxltest::Runtime::WaitFor([&] { return acks.load() == a + 2; }));
  EndDeserializer(913, kCores - 1);
  Local(913, VXLOQXQ_QDMSG_DELETE_ENTRY_CMD);
  FreeRel(913, TakeReceived(913));
  EXPECT_TRUE(EntriesGone());
  EXPECT_EQ(losts.load(), 1);
  EXPECT_EQ(vxltest::Occurrences(log.Text(), "Load end not delivered to job actor"), 2u)
      << log.Text();
}

// A query object counts as alive for the control thread's heap trim from its creation to its
// destruction, whatever traffic it sends.
TEST_F(QueryDataTest, AQueryObjectIsAliveForTheHeapTrimUntilItIsDestroyed) {
  node_->RunOnCore(0, [&] {
    const ub4 before = vxlcrt_queries_alive();
    vxloqxq_rqid_t rqid = {77, 0, 0, 1};
    vxlmqxq_t *q = nullptr;
    ASSERT_EQ(vxlmqxq_create(&q, &rqid, 0, 0, nullptr, nullptr), RT_OK);
    EXPECT_EQ(vxlcrt_queries_alive(), before + 1);
    vxlmqxq_destroy(0, q);
    EXPECT_EQ(vxlcrt_queries_alive(), before);
  });
}

}  // namespace

}  // namespace qexec_query_data_test
