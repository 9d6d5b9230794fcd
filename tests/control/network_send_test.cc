// Destination records, the destination map, the logical-id table and the
// worker-side send interface.
#include "control/network_send.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/logging.h"
#include "base/memory.h"
#include "control/control_thread.h"
#include "control/destinations.h"
#include "runtime/network_services.h"
#include "runtime/scheduler.h"
#include "support/control_fixture.h"
#include "support/log_capture.h"

namespace control_network_send_test {

namespace {

using vxltest::Control;
using vxltest::LogCapture;

// ---- Destination records ----

// Leaves every byte of d non-zero, the way a record reused for another
// destination type or taken from uninitialised memory looks.
void Dirty(vxlgrtnw_destaddr_t *d, int prior) {
  memset(d, 0xA5, sizeof(*d));
  if (prior == 1) vxlgrtnw_set_rdbms_destaddr(d, 0x1122334455667788ull, 0xAAAA, 0xBBBB);
  if (prior == 2) vxlgrtnw_set_dpu_log_destaddr(d, 0x7777);
}

TEST(Destaddr, EqualDestinationsAreEqualBytesWhateverTheRecordHeldBefore) {
  for (int prior_a = 0; prior_a < 3; ++prior_a) {
    for (int prior_b = 0; prior_b < 3; ++prior_b) {
      SCOPED_TRACE(testing::Message() << "prior uses " << prior_a << ", " << prior_b);
      vxlgrtnw_destaddr_t a, b;
      Dirty(&a, prior_a);
      Dirty(&b, prior_b);
      vxlgrtnw_set_dpu_phy_destaddr(&a, 3, 4);
      vxlgrtnw_set_dpu_phy_destaddr(&b, 3, 4);
      EXPECT_EQ(memcmp(&a, &b, sizeof(a)), 0);

      Dirty(&a, prior_a);
      Dirty(&b, prior_b);
      vxlgrtnw_set_dpu_log_destaddr(&a, 12);
      vxlgrtnw_set_dpu_log_destaddr(&b, 12);
      EXPECT_EQ(memcmp(&a, &b, sizeof(a)), 0);

      Dirty(&a, prior_a);
      Dirty(&b, prior_b);
      vxlgrtnw_set_rdbms_destaddr(&a, 0, 0, 0);
      vxlgrtnw_set_rdbms_destaddr(&b, 0, 0, 0);
      EXPECT_EQ(memcmp(&a, &b, sizeof(a)), 0);
    }
  }
}

TEST(Destaddr, SettersFillTypeAndValue) {
  vxlgrtnw_destaddr_t d;
  vxlgrtnw_set_rdbms_destaddr(&d, 0x1122334455667788ull, 5, 6);
  EXPECT_EQ(d.type_vxlgrtnw_destaddr, VXLGRTNW_DESTADDR_TYPE_RDBMS);
  EXPECT_EQ(d.vxlgrtnw_destaddr_val.rdbms_vxlgrtnw_destaddr.fg_vxlgrtnw_destaddr,
            0x1122334455667788ull);
  EXPECT_EQ(d.vxlgrtnw_destaddr_val.rdbms_vxlgrtnw_destaddr.inst_vxlgrtnw_destaddr, 5);
  EXPECT_EQ(d.vxlgrtnw_destaddr_val.rdbms_vxlgrtnw_destaddr.frag_vxlgrtnw_destaddr, 6);
  vxlgrtnw_set_dpu_phy_destaddr(&d, 7, 8);
  EXPECT_EQ(d.type_vxlgrtnw_destaddr, VXLGRTNW_DESTADDR_TYPE_DPU_PHY);
  EXPECT_EQ(d.vxlgrtnw_destaddr_val.phy_vxlgrtnw_destaddr.domain_vxlgrtnw_destaddr, 7);
  EXPECT_EQ(d.vxlgrtnw_destaddr_val.phy_vxlgrtnw_destaddr.node_vxlgrtnw_destaddr, 8);
  vxlgrtnw_set_dpu_log_destaddr(&d, 1440);
  EXPECT_EQ(d.type_vxlgrtnw_destaddr, VXLGRTNW_DESTADDR_TYPE_DPU_LOG);
  EXPECT_EQ(d.vxlgrtnw_destaddr_val.dpu_logical_vxlgrtnw_destaddr, 1440);

  vxlgrtnw_destaddr_t copy;
  memset(&copy, 0x5A, sizeof(copy));
  vxlgrtnw_cpy_destaddr(&copy, &d);
  EXPECT_EQ(memcmp(&copy, &d, sizeof(d)), 0);
}

// ---- Destination map ----

vxlgrtnw_destaddr_t *HeapPhy(ub2 domain, ub2 node) {
  auto *d = static_cast<vxlgrtnw_destaddr_t *>(vxlmrtm_malloc(sizeof(vxlgrtnw_destaddr_t)));
  vxlgrtnw_set_dpu_phy_destaddr(d, domain, node);
  return d;
}

vxlgrtnw_destaddr_t *HeapLog(ub2 clid) {
  auto *d = static_cast<vxlgrtnw_destaddr_t *>(vxlmrtm_malloc(sizeof(vxlgrtnw_destaddr_t)));
  vxlgrtnw_set_dpu_log_destaddr(d, clid);
  return d;
}

vxlcrtnw_conn_info_t *HeapConn(ub4 ip, ub2 port) {
  auto *c = static_cast<vxlcrtnw_conn_info_t *>(vxlmrtm_calloc(1, sizeof(vxlcrtnw_conn_info_t)));
  c->rname_vxlcrtnw_conn_info.ipaddr_fipc_qname = ip;
  c->rname_vxlcrtnw_conn_info.port_fipc_qname = port;
  c->enabled_vxlcrtnw_conn_info = 1;
  return c;
}

class DestinationMap : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(vxlgrtnw_create_ctx(&ctx_), RT_OK); }
  // Destroying with entries left checks (under ASan) that the map frees them.
  void TearDown() override { vxlgrtnw_destroy_ctx(ctx_); }
  ub4 Entries() const { return ctx_->destaddr_to_nw_vxlgrtnw_ctx.nbkt_used_vxloutm; }
  vxlgrtnw_ctx_t *ctx_ = nullptr;
};

TEST_F(DestinationMap, FindsByValueAndTellsTypesApart) {
  EXPECT_EQ(ctx_->destaddr_to_nw_vxlgrtnw_ctx.nbkt_vxloutm, 32u);
  vxlcrtnw_conn_info_t *phy = HeapConn(1, 10);
  vxlcrtnw_conn_info_t *log = HeapConn(2, 20);
  // Physical (1, 0) and logical 1 have the same value bytes; only the type differs.
  ASSERT_EQ(vxlgrtnw_add_destaddr_to_nw(ctx_, HeapPhy(1, 0), phy), RT_OK);
  ASSERT_EQ(vxlgrtnw_add_destaddr_to_nw(ctx_, HeapLog(1), log), RT_OK);
  EXPECT_EQ(Entries(), 2u);

  vxlgrtnw_destaddr_t probe;
  memset(&probe, 0xEE, sizeof(probe));
  vxlgrtnw_set_rdbms_destaddr(&probe, 99, 1, 1);
  EXPECT_EQ(vxlgrtnw_get_nwname(ctx_, &probe), nullptr);
  vxlgrtnw_set_dpu_phy_destaddr(&probe, 1, 0);
  EXPECT_EQ(vxlgrtnw_get_nwname(ctx_, &probe), phy);
  vxlgrtnw_set_dpu_log_destaddr(&probe, 1);
  EXPECT_EQ(vxlgrtnw_get_nwname(ctx_, &probe), log);
}

TEST_F(DestinationMap, AddingAPresentDestinationReplacesItsRecord) {
  ASSERT_EQ(vxlgrtnw_add_destaddr_to_nw(ctx_, HeapPhy(2, 3), HeapConn(1, 10)), RT_OK);
  vxlcrtnw_conn_info_t *newer = HeapConn(9, 90);
  ASSERT_EQ(vxlgrtnw_add_destaddr_to_nw(ctx_, HeapPhy(2, 3), newer), RT_OK);
  EXPECT_EQ(Entries(), 1u);
  vxlgrtnw_destaddr_t probe;
  vxlgrtnw_set_dpu_phy_destaddr(&probe, 2, 3);
  EXPECT_EQ(vxlgrtnw_get_nwname(ctx_, &probe), newer);
  EXPECT_EQ(newer->rname_vxlcrtnw_conn_info.ipaddr_fipc_qname, 9u);

  // Filing the stored key and record again must keep both alive.
  vxloutm_pair stored = vxloutm_get(&ctx_->destaddr_to_nw_vxlgrtnw_ctx, &probe);
  ASSERT_EQ(vxlgrtnw_add_destaddr_to_nw(
                ctx_, static_cast<vxlgrtnw_destaddr_t *>(stored.key_vxlmutm_pair), newer),
            RT_OK);
  EXPECT_EQ(Entries(), 1u);
  EXPECT_EQ(vxlgrtnw_get_nwname(ctx_, &probe)->rname_vxlcrtnw_conn_info.port_fipc_qname, 90);
}

TEST_F(DestinationMap, DeleteHandsTheRecordToTheCaller) {
  vxlcrtnw_conn_info_t *conn = HeapConn(1, 10);
  ASSERT_EQ(vxlgrtnw_add_destaddr_to_nw(ctx_, HeapPhy(4, 5), conn), RT_OK);
  ASSERT_EQ(vxlgrtnw_add_destaddr_to_nw(ctx_, HeapLog(4), HeapConn(2, 20)), RT_OK);
  vxlgrtnw_destaddr_t probe;
  vxlgrtnw_set_dpu_phy_destaddr(&probe, 4, 5);
  EXPECT_EQ(vxlgrtnw_del_nwname(ctx_, &probe), conn);
  vxlmrtm_free(conn);
  EXPECT_EQ(vxlgrtnw_get_nwname(ctx_, &probe), nullptr);
  EXPECT_EQ(vxlgrtnw_del_nwname(ctx_, &probe), nullptr);
  EXPECT_EQ(Entries(), 1u);
}

TEST(DestinationMapArgs, NullArgumentsChangeNothing) {
  vxlgrtnw_ctx_t *ctx;
  ASSERT_EQ(vxlgrtnw_create_ctx(&ctx), RT_OK);
  vxlgrtnw_destaddr_t d;
  vxlgrtnw_set_dpu_log_destaddr(&d, 1);
  EXPECT_EQ(vxlgrtnw_add_destaddr_to_nw(ctx, &d, nullptr), RT_ERR_NULLPARAM);
  EXPECT_EQ(vxlgrtnw_get_nwname(ctx, &d), nullptr);
  vxlgrtnw_destroy_ctx(ctx);
  vxlgrtnw_destroy_ctx(nullptr);
}

// ---- Logical-id table ----

class ClidTable : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(vxlgrtnw_clid_map_init(), RT_OK); }
  void TearDown() override { vxlgrtnw_clid_map_free(); }
};

void ExpectPhy(const vxlgrtnw_destaddr_t &d, ub2 domain, ub2 node) {
  vxlgrtnw_destaddr_t want;
  vxlgrtnw_set_dpu_phy_destaddr(&want, domain, node);
  EXPECT_EQ(memcmp(&d, &want, sizeof(d)), 0) << "domain " << domain << " node " << node;
}

TEST_F(ClidTable, KnownOnlyWhenBothFieldsAreSet) {
  vxlgrtnw_destaddr_t d;
  for (ub2 clid : {0, 1, 720, 1440}) {
    memset(&d, 0, sizeof(d));
    EXPECT_FALSE(vxlgrtnw_set_destaddr_from_clid(&d, clid)) << clid;
    ExpectPhy(d, 0xFFFF, 0xFFFF);
  }

  ASSERT_EQ(vxlgrtnw_set_clid_map(1440, 2, 3), RT_OK);
  EXPECT_TRUE(vxlgrtnw_set_destaddr_from_clid(&d, 1440));
  ExpectPhy(d, 2, 3);
  ub2 domain, node;
  EXPECT_TRUE(vxlgrtnw_get_clid_map(1440, &domain, &node));
  EXPECT_EQ(domain, 2);
  EXPECT_EQ(node, 3);

  vxlgrtnw_destaddr_t phy;
  vxlgrtnw_set_dpu_phy_destaddr(&phy, 7, 0xFFFF);
  ASSERT_EQ(vxlgrtnw_set_clid_from_destaddr(&phy, 5), RT_OK);
  EXPECT_FALSE(vxlgrtnw_set_destaddr_from_clid(&d, 5));
  ExpectPhy(d, 7, 0xFFFF);

  // A fence-off resets the entry.
  ASSERT_EQ(vxlgrtnw_set_clid_map(1440, 0xFFFF, 0xFFFF), RT_OK);
  EXPECT_FALSE(vxlgrtnw_set_destaddr_from_clid(&d, 1440));
  ExpectPhy(d, 0xFFFF, 0xFFFF);
}

// The table is allocated with exactly 1441 entries, so ASan reports any read
// or write past it.
TEST_F(ClidTable, IdsAbove1440AreRefusedAndNeverTouchTheTable) {
  for (ub2 clid : {1441, 2000, 0xFFFF}) {
    SCOPED_TRACE(clid);
    {
      LogCapture cap(VXLGLOG_NET_COMP, VXLGLOG_ERROR);
      EXPECT_EQ(vxlgrtnw_set_clid_map(clid, 1, 1), RT_ERR_OUTOFRANGE);
      EXPECT_NE(cap.Text().find("Logical id " + std::to_string(clid) + " out of range"),
                std::string::npos);
    }
    vxlgrtnw_destaddr_t phy;
    vxlgrtnw_set_dpu_phy_destaddr(&phy, 1, 1);
    {
      LogCapture cap(VXLGLOG_NET_COMP, VXLGLOG_ERROR);
      EXPECT_EQ(vxlgrtnw_set_clid_from_destaddr(&phy, clid), RT_ERR_OUTOFRANGE);
    }
    vxlgrtnw_destaddr_t d;
    EXPECT_FALSE(vxlgrtnw_set_destaddr_from_clid(&d, clid));
    ExpectPhy(d, 0xFFFF, 0xFFFF);
    ub2 domain = 0, node = 0;
    EXPECT_FALSE(vxlgrtnw_get_clid_map(clid, &domain, &node));
    EXPECT_EQ(domain, 0xFFFF);
    EXPECT_EQ(node, 0xFFFF);
  }
}

TEST_F(ClidTable, OnlyPhysicalDestinationsAreFiled) {
  vxlgrtnw_destaddr_t d;
  vxlgrtnw_set_dpu_log_destaddr(&d, 3);
  LogCapture cap(VXLGLOG_NET_COMP, VXLGLOG_ERROR);
  EXPECT_EQ(vxlgrtnw_set_clid_from_destaddr(&d, 3), RT_ERR_BADPARAM);
  ub2 domain, node;
  EXPECT_FALSE(vxlgrtnw_get_clid_map(3, &domain, &node));
}

TEST(ClidTableMissing, WithoutATableEveryIdIsUnknown) {
  EXPECT_EQ(vxlgrtnw_set_clid_map(1, 1, 1), RT_ERR_INITVAL);
  vxlgrtnw_destaddr_t d;
  EXPECT_FALSE(vxlgrtnw_set_destaddr_from_clid(&d, 1));
  ExpectPhy(d, 0xFFFF, 0xFFFF);
}

// ---- Send buffers and records ----

TEST(SendBuffer, IsZeroedAndThePayloadFollowsTheHeader) {
  for (ub4 size : {0u, 1u, 100u, 65536u}) {
    void *nw_msg = nullptr;
    void *payload = nullptr;
    vxlmrtnw_get_snd_buf(size, &nw_msg, &payload);
    ASSERT_NE(payload, nullptr) << size;
    EXPECT_EQ(static_cast<ub1 *>(payload), static_cast<ub1 *>(nw_msg) + 16);
    EXPECT_EQ(vxlmrtnw_strip_snd_buf_nwhdr(nw_msg), payload);
    const auto *bytes = static_cast<const ub1 *>(nw_msg);
    ub4 nonzero = 0;
    for (ub4 i = 0; i < size + 16; ++i) nonzero += bytes[i] != 0;
    EXPECT_EQ(nonzero, 0u) << size;
    vxlmrtm_free_nw(nw_msg);
  }
}

TEST(UnicastRecord, EncodesEachDestinationType) {
  struct Case {
    const char *name;
    vxlgrtnw_destaddr_t dest;
    ub8 id;
    ub2 inst, frag;
  };
  std::vector<Case> cases(3);
  cases[0] = {"physical", {}, 7, 9, 0};
  vxlgrtnw_set_dpu_phy_destaddr(&cases[0].dest, 7, 9);
  cases[1] = {"host database", {}, 0x1122334455667788ull, 3, 4};
  vxlgrtnw_set_rdbms_destaddr(&cases[1].dest, 0x1122334455667788ull, 3, 4);
  cases[2] = {"logical", {}, 12, 0, 0};
  vxlgrtnw_set_dpu_log_destaddr(&cases[2].dest, 12);

  ub1 buffer[16 + 40] = {};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vxlgrtnw_ucst_t rec;
    memset(&rec, 0xCC, sizeof(rec));
    ASSERT_EQ(vxlmrtnw_fill_ucst(&c.dest, buffer, 40, &rec), RT_OK);
    EXPECT_EQ(rec.pay_vxlgrtnw_ucst, buffer);
    EXPECT_EQ(rec.len_vxlgrtnw_ucst, 56u);
    EXPECT_EQ(rec.type_vxlgrtnw_ucst, c.dest.type_vxlgrtnw_destaddr);
    EXPECT_EQ(rec.id_vxlgrtnw_ucst, c.id);
    EXPECT_EQ(rec.inst_id_vxlgrtnw_ucst, c.inst);
    EXPECT_EQ(rec.frag_id_vxlgrtnw_ucst, c.frag);
  }

  vxlgrtnw_ucst_t rec;
  EXPECT_EQ(vxlmrtnw_fill_ucst(&cases[0].dest, buffer, UINT32_MAX - 15, &rec), RT_ERR_BADPARAM);
}

// Without a running node there is no control actor: every post fails and the
// buffers stay with whoever allocated them (ASan checks none leaks).
TEST(SendWithoutControlThread, FailedPostsLeaveTheBufferToTheCaller) {
  void *nw_msg;
  void *payload;
  vxlmrtnw_get_snd_buf(8, &nw_msg, &payload);
  vxlgrtnw_destaddr_t d;
  vxlgrtnw_set_dpu_phy_destaddr(&d, 1, 2);
  EXPECT_EQ(vxlmrtnw_send(&d, nw_msg, 8, VXLOMSG_MSG_TYPES_HA, VXLOMSG_QUEUE_TYPES_CTRL),
            RT_ERR_MBOX);
  // The header is written before the post, whatever becomes of it.
  vxlomsg_msghdr_t hdr;
  memcpy(&hdr, nw_msg, sizeof(hdr));
  EXPECT_EQ(hdr.que_vxlomsg_msghdr, static_cast<ub4>(VXLOMSG_QUEUE_TYPES_CTRL));
  EXPECT_EQ(hdr.typ_vxlomsg_msghdr, static_cast<ub4>(VXLOMSG_MSG_TYPES_HA));
  EXPECT_EQ(hdr.data_vxlomsg_msghdr, 16u);
  EXPECT_EQ(
      vxlmrtnw_send_bcast(nw_msg, 8, VXLOMSG_MSG_TYPES_QUERY_BCAST, VXLOMSG_QUEUE_TYPES_DATA, 4),
      RT_ERR_MBOX);
  memcpy(&hdr, nw_msg, sizeof(hdr));
  EXPECT_EQ(hdr.que_vxlomsg_msghdr, static_cast<ub4>(VXLOMSG_QUEUE_TYPES_DATA));
  EXPECT_EQ(hdr.typ_vxlomsg_msghdr, static_cast<ub4>(VXLOMSG_MSG_TYPES_QUERY_BCAST));
  fipc_qname_t name = {0x0100007F, 0x3930, 0};
  EXPECT_EQ(vxlmrtnw_open_conn(&name, &d, nullptr), RT_ERR_MBOX);
  vxlmrtm_free_nw(nw_msg);

  // The copies made for each node are freed when their send fails, and the
  // original is freed at the end.
  void *msg = vxlmrtm_malloc_nw(24);
  memset(msg, 0x42, 24);
  EXPECT_EQ(
      vxlmrtnw_dpu_bcast_send(msg, 24, VXLOMSG_MSG_TYPES_QUERY_DATA, VXLOMSG_QUEUE_TYPES_DATA, 3),
      RT_ERR_MBOX);
}

// ---- Through a running node ----

TEST(NodeLogicalId, IsSetOnce) {
  Control rt(2);
  EXPECT_EQ(vxlmrtnw_get_clid(), 0);
  EXPECT_EQ(vxlmrtnw_set_clid(1), RT_OK);
  EXPECT_EQ(vxlmrtnw_set_clid(9), RT_ERR_INCONSISTENT);
  EXPECT_EQ(vxlmrtnw_set_clid(1), RT_ERR_INCONSISTENT);
  EXPECT_EQ(vxlmrtnw_get_clid(), 1);

  // This node is the only one in 1..1: nothing is sent, the message is freed.
  rt_error_t rc = RT_ERR_UNKNOWN;
  rt.RunOnCore(1, [&] {
    void *msg = vxlmrtm_malloc_nw(8);
    rc = vxlmrtnw_dpu_bcast_send(msg, 8, VXLOMSG_MSG_TYPES_QUERY_DATA, VXLOMSG_QUEUE_TYPES_DATA, 1);
  });
  EXPECT_EQ(rc, RT_OK);
}

// The control stand-in drops every send request with a warning naming its
// category and frees the send buffer it was handed (ASan checks that each is
// freed once); the header is checked on the encoding step directly.
// A control thread that starts only after the node was told to stop: the
// slowest start-up there can be. It still serves what the workers posted.
class ControlStartedAfterTheStop : public vxltest::Runtime {
 public:
  ControlStartedAfterTheStop() : Runtime(2, nullptr, 0, Extras{nullptr, Start}) {}

 private:
  static void Start() {
    static vxlcrt_options_t options;
    options = {};
    memcpy(options.ifname_vxlcrt_options, "lo", 3);
    options.level_vxlcrt_options = VXLON_LEVEL_DOMAIN;
    ASSERT_EQ(vxlcrt_bootstrap(&options), RT_OK);
    vxlcrtc_global_abort();
    ASSERT_EQ(vxlcrt_start_control(&vxlcrtc_core_def, &options, FALSE, nullptr, 0), RT_OK);
    vxlcrt_terminate();
  }
};

TEST(SendToControlThread, RequestsPostedBeforeTheStopAreServedByALateControlThread) {
  const bool errors_on =
      vxlglog_get_target_by_severity_component(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
  vxlmlog_set_target(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR, nullptr);
  std::string text;
  {
    LogCapture cap(VXLGLOG_NET_COMP, VXLGLOG_WARNING);
    {
      ControlStartedAfterTheStop rt;
      rt.RunOnCore(1, [] {
        void *nw_msg;
        void *payload;
        vxlgrtnw_destaddr_t d;
        vxlgrtnw_set_dpu_phy_destaddr(&d, 1, 2);
        vxlmrtnw_get_snd_buf(4, &nw_msg, &payload);
        EXPECT_EQ(vxlmrtnw_send(&d, nw_msg, 4, VXLOMSG_MSG_TYPES_HA, VXLOMSG_QUEUE_TYPES_CTRL),
                  RT_OK);
        vxlgrtnw_set_rdbms_destaddr(&d, 0, 0, 0);
        vxlmrtnw_get_snd_buf(4, &nw_msg, &payload);
        EXPECT_EQ(vxlmrtnw_send(&d, nw_msg, 4, VXLOMSG_MSG_TYPES_RESULTS, VXLOMSG_QUEUE_TYPES_DATA),
                  RT_OK);
      });
    }
    text = cap.Text();
  }
  if (!errors_on) vxlglog_reset_target(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
  // Tried while the transport stood: the node has joined no cluster, so neither has a connection.
  EXPECT_EQ(vxltest::Occurrences(text, "No connection established for destaddr domain 1, node 2"),
            1u)
      << text;
  EXPECT_EQ(vxltest::Occurrences(text, "No connection established for destaddr domain 0, node 0"),
            1u)
      << text;
}

TEST(SendToControlThread, EachCallPostsOneRequestAndUnknownTypesNone) {
  std::optional<Control> rt;
  rt.emplace(2);
  const bool errors_on =
      vxlglog_get_target_by_severity_component(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
  vxlmlog_set_target(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR, nullptr);
  LogCapture cap(VXLGLOG_NET_COMP, VXLGLOG_WARNING);

  std::vector<void *> posted;
  void *refused = nullptr;
  std::vector<rt_error_t> results;
  rt->RunOnCore(1, [&] {
    void *nw_msg;
    void *payload;
    vxlgrtnw_destaddr_t d;
    vxlmrtnw_get_snd_buf(4, &refused, &payload);
    vxlgrtnw_set_dpu_phy_destaddr(&d, 1, 1);
    d.type_vxlgrtnw_destaddr = 7;
    results.push_back(
        vxlmrtnw_send(&d, refused, 4, VXLOMSG_MSG_TYPES_HA, VXLOMSG_QUEUE_TYPES_CTRL));

    vxlgrtnw_set_dpu_phy_destaddr(&d, 1, 2);
    vxlmrtnw_get_snd_buf(4, &nw_msg, &payload);
    posted.push_back(nw_msg);
    results.push_back(vxlmrtnw_send(&d, nw_msg, 4, VXLOMSG_MSG_TYPES_HA, VXLOMSG_QUEUE_TYPES_CTRL));
    vxlgrtnw_set_rdbms_destaddr(&d, 0, 0, 0);
    vxlmrtnw_get_snd_buf(4, &nw_msg, &payload);
    posted.push_back(nw_msg);
    results.push_back(
        vxlmrtnw_send(&d, nw_msg, 4, VXLOMSG_MSG_TYPES_RESULTS, VXLOMSG_QUEUE_TYPES_DATA));
    vxlgrtnw_set_dpu_log_destaddr(&d, 3);
    vxlmrtnw_get_snd_buf(4, &nw_msg, &payload);
    posted.push_back(nw_msg);
    results.push_back(
        vxlmrtnw_send(&d, nw_msg, 4, VXLOMSG_MSG_TYPES_QUERY_DATA, VXLOMSG_QUEUE_TYPES_DATA));

    vxlmrtnw_get_snd_buf(4, &nw_msg, &payload);
    posted.push_back(nw_msg);
    results.push_back(
        vxlmrtnw_send_bcast(nw_msg, 4, VXLOMSG_MSG_TYPES_QUERY_BCAST, VXLOMSG_QUEUE_TYPES_DATA, 4));
    fipc_qname_t name = {0x0100007F, 0x3930, 0};
    results.push_back(vxlmrtnw_open_conn(&name, &d, nullptr));
  });
  // Stopping the node drains the control mailbox.
  rt.reset();
  const std::string text = cap.Text();
  if (!errors_on) vxlglog_reset_target(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);

  EXPECT_EQ(results, (std::vector<rt_error_t>{RT_ERR_UNKNOWN, RT_OK, RT_OK, RT_OK, RT_OK, RT_OK}));
  EXPECT_EQ(vxltest::Occurrences(text, "Unknown destination address type: 7"), 1u) << text;
  // The control thread got every request: the node has joined no cluster, so
  // none has a connection (their buffers are freed, which ASan checks).
  EXPECT_EQ(vxltest::Occurrences(text, "No connection established for destaddr domain 1, node 2"),
            1u)
      << text;
  EXPECT_EQ(vxltest::Occurrences(text, "No connection established for destaddr domain 0, node 0"),
            1u)
      << text;
  EXPECT_EQ(vxltest::Occurrences(text, "] Unknown logical address: 3"), 1u) << text;
  EXPECT_EQ(vxltest::Occurrences(text, "BCAST:Unknown logical address: "), 4u) << text;

  // The refused buffer stayed the caller's and was not touched.
  vxlomsg_msghdr_t hdr;
  memcpy(&hdr, refused, sizeof(hdr));
  EXPECT_EQ(hdr.data_vxlomsg_msghdr, 0u);
  EXPECT_EQ(posted.size(), 4u);
  vxlmrtm_free_nw(refused);
}

}  // namespace

}  // namespace control_network_send_test
