// The control thread's side of the cluster protocol: event dispatch, the
// join handlers, fence-off, disconnect, child announcements, the command
// source check and the completion callbacks.
//
// The handlers run against a real transport context on loopback whose peers
// are listening sockets that never accept (a connection completes in the
// kernel's backlog). Events are handed over in heap buffers of exactly the
// received length, so a read past it shows under ASan. Internal events for
// the heartbeat actor are kept in the control thread's outbound mailbox
// queue: a message already waiting there makes every later one queue behind
// it, where the tests read it back.
#include "control/control_ha.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/logging.h"
#include "base/memory.h"
#include "control/control_mailbox.h"
#include "control/control_state.h"
#include "control/control_thread.h"
#include "control/destinations.h"
#include "control/fipc.h"
#include "control/network_send.h"
#include "control/receive_path.h"
#include "control/send_queues.h"
#include "runtime/mailbox.h"
#include "runtime/message_header.h"
#include "support/byte_builder.h"

namespace control_control_ha_test {

namespace {

using ctltest::Entries;
using ctltest::Logs;
using ctltest::Occurrences;
using ctltest::Phy;

// The HA code reads its events in host order, so their fields are appended
// as the host lays them out.
using vxltest::Bytes;

template <typename T>
T Get(const void *base, size_t off) {
  T v;
  memcpy(&v, static_cast<const ub1 *>(base) + off, sizeof(v));
  return v;
}

// An HA event (40 bytes) of type and gen id; the payload is appended by the caller.
std::vector<ub1> Event(ub4 type, ub8 gen_id = 0) {
  std::vector<ub1> e(VXLOHA_EVENT_SIZE, 0);
  memcpy(e.data(), &type, sizeof(type));
  memcpy(e.data() + 24, &gen_id, sizeof(gen_id));
  return e;
}

void PutName(Bytes &b, const fipc_qname_t &q) {
  b.raw(q.ipaddr_fipc_qname).raw(q.port_fipc_qname).raw(ub2{0});
}

struct PeerEntry {
  ub2 domain, node, lid;
  fipc_qname_t name;
};

std::vector<ub1> PeerList(ub8 gen_id, ub2 count, const std::vector<PeerEntry> &entries) {
  Bytes e{Event(VXLON_HA_CONN_TO_PEERS, gen_id)};
  e.raw(count).raw(ub2{0});
  for (const PeerEntry &p : entries) {
    e.raw(p.domain).raw(p.node).raw(p.lid).raw(ub2{0});
    PutName(e, p.name);
  }
  return e.v;
}

struct Block {
  ub2 domain;
  ub1 flag;
  std::vector<std::pair<ub2, ub2>> nodes;  // (node id, logical id)
};

std::vector<ub1> FenceOff(ub2 action, const std::vector<Block> &blocks, ub8 gen_id = 0) {
  Bytes e{Event(VXLON_HA_PEER_NW_ACT, gen_id)};
  e.raw(static_cast<ub2>(blocks.size())).raw(action);
  for (const Block &b : blocks) {
    e.raw(b.domain).raw(b.flag).raw(static_cast<ub1>(b.nodes.size()));
    for (auto [node, lid] : b.nodes) e.raw(node).raw(lid);
  }
  return e.v;
}

// A child's one-name advertisement as a CONN_TO_CHILD event (the names start
// 48 bytes into the event).
std::vector<ub1> ChildAdvert(ub2 count, ub2 domain, ub2 node, const fipc_qname_t &rdbmsq) {
  Bytes e{Event(VXLON_HA_CONN_TO_CHILD)};
  e.raw(count);
  e.v.resize(VXLOHA_ADV_HEAD_SIZE - VXLOMSG_HDR_SIZE, 0);
  vxloha_nwprop_t p;
  memset(&p, 0, sizeof(p));
  p.domain_id = domain;
  p.node_id = node;
  p.rdbmsq = rdbmsq;
  p.dbcores = 7;
  p.dmem_size = 0x8000;
  p.dram_bw = 1111;
  p.dbcore_freq = 2222;
  p.dram_heap = 3333;
  p.nw_heap = 4444;
  return e.raw(p).v;
}

vxlcrtnw_conn_info_t *Record(ub2 domain, ub2 node) {
  vxlgrtnw_destaddr_t d = Phy(domain, node);
  return vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &d);
}

const ub1 *Data(const vxlcrtnw_send_que_t *e) {
  return static_cast<const ub1 *>(e->vec_vxlcrtnw_send_que->data_fipc_vec);
}

struct Internal {
  ub1 category;
  std::vector<ub1> bytes;
};

// This node is (domain 1, node 3), joined at level DOMAIN as the entry point
// configures it, with no VISK connection unless a test makes one.
class ControlHa : public ctltest::ControlState {
 protected:
  static constexpr ub2 kDomain = 1;
  static constexpr ub2 kNode = 3;

  void SetUp() override {
    ControlState::SetUp();
    if (HasFatalFailure()) return;
    vxlcrtnw_gl_domain = kDomain;
    vxlcrtnw_gl_node = kNode;
    // A runtime stopped earlier in this program leaves the flag raised.
    vxlcrtnw_gl_abort = FALSE;
    ASSERT_TRUE(vxlcrtha_mgmtproxy_init(VXLON_LEVEL_DOMAIN));
    vxlcrtmb_setup();
    ub4 plug = 0;
    ASSERT_EQ(vxlcrtmb_sendq_add(MBOX_DB00, VXLGRTT_MBOX_NW, sizeof(plug), &plug), RT_OK);
  }

  void TearDown() override {
    if (vxlcrtha_get_ctx() != nullptr) vxlcrtha_mgmtproxy_shutdown();  // ends the transport
    ReleaseState();
    vxlcrtnw_gl_domain = 0;
    vxlcrtnw_gl_node = 0;
    vxlcrtnw_bootstrap_done = FALSE;
    vxlcrtnw_gl_abort = FALSE;
    vxloutl_t *l = &vxlcrtmb_sendq.lhead_vxlcrtmb_send_q_head;
    while (auto *q = static_cast<vxlcrtmb_send_q_t *>(vxloutl_head(l))) {
      vxloutl_remove(l, q);
      vxlmrtm_free(q->buf_vxlcrtmb_send_q);
      vxlmrtm_free(q);
    }
    vxlcrtmb_sendq.count_vxlcrtmb_send_q_head = 0;
  }

  fipc_sq_t *OpenQueue(fipc_qname_t name) {
    fipc_sq_t *sq = nullptr;
    EXPECT_EQ(fipc_create_sq(ctx_, &sq, &name, FIPC_QUEUE_ID_SETUP_CONNECTION), FIPC_RET_SUCC);
    return sq;
  }

  // A joined peer: logical id, connection and record. sq reuses a queue.
  fipc_sq_t *Peer(ub2 domain, ub2 node, ub2 lid, fipc_sq_t *sq = nullptr) {
    if (sq == nullptr) sq = OpenQueue(Listener());
    File(Phy(domain, node), sq);
    EXPECT_EQ(vxlgrtnw_set_clid_map(lid, domain, node), RT_OK);
    return sq;
  }

  // Connected to the VISK, as CONN_TO_PARENT leaves the node.
  fipc_sq_t *Visk() {
    fipc_sq_t *sq = OpenQueue(Listener());
    vxlcrtnw_gl_ctx.visk_sq_vxlcrtnw = sq;
    vxlgrtnw_destaddr_t d;
    vxlgrtnw_set_rdbms_destaddr(&d, 0, 0, 0);
    File(d, sq);
    return sq;
  }

  // Hands the event over in a buffer of exactly its size; the log, and the
  // handler's result in *result.
  std::string Run(const std::vector<ub1> &ev, int *result = nullptr,
                  vxlon_level_t level = VXLON_LEVEL_DOMAIN) {
    return RunBytes(ev, static_cast<ub4>(ev.size()), result, level);
  }

  // As Run, with only the first len bytes of ev arriving.
  std::string RunBytes(const std::vector<ub1> &ev, ub4 len, int *result = nullptr,
                       vxlon_level_t level = VXLON_LEVEL_DOMAIN) {
    auto *buf = static_cast<ub1 *>(vxlmrtm_malloc(len == 0 ? 1 : len));
    memcpy(buf, ev.data(), len);
    Logs logs;
    int r = vxlcrtha_hdlr(reinterpret_cast<vxloha_HA_event_t *>(buf), len, &vxlcrtnw_gl_ctx,
                          vxlcrtnw_gl_nwnm_tbl, level);
    std::string text = logs.Text();
    vxlmrtm_free(buf);
    if (result != nullptr) *result = r;
    return text;
  }

  // Internal events sent to the heartbeat actor since set-up.
  static std::vector<Internal> Internals() {
    std::vector<Internal> v;
    vxloutl_t *l = &vxlcrtmb_sendq.lhead_vxlcrtmb_send_q_head;
    void *e = vxloutl_head(l);  // the plug
    for (e = vxloutl_next(l, e); e != nullptr; e = vxloutl_next(l, e)) {
      auto *q = static_cast<vxlcrtmb_send_q_t *>(e);
      EXPECT_EQ(q->rcpt_vxlcrtmb_send_q, vxlgrtmb_get_dbcore(vxlcrt_get_nw_dispatcher_core_id()));
      const auto *b = static_cast<const ub1 *>(q->buf_vxlcrtmb_send_q);
      v.push_back({q->cat_vxlcrtmb_send_q, std::vector<ub1>(b, b + q->size_vxlcrtmb_send_q)});
    }
    return v;
  }

  // The one fence-off notice sent, as (count, ids); checks its layout.
  static std::vector<ub2> Notice(ub4 *count = nullptr) {
    std::vector<Internal> in = Internals();
    EXPECT_EQ(in.size(), 1u);
    if (in.size() != 1) return {};
    const Internal &n = in[0];
    EXPECT_EQ(n.category, VXLGRTT_MBOX_HA);
    EXPECT_EQ(Get<ub4>(n.bytes.data(), 0), static_cast<ub4>(VXLON_HA_PEER_NW_ACT));
    ub4 c = Get<ub4>(n.bytes.data(), VXLOHA_EVENT_PAYLOAD);
    EXPECT_EQ(n.bytes.size(), (44u + 2u * c + 3u) & ~3u);
    std::vector<ub2> ids;
    for (ub4 i = 0; i < c && 44u + 2u * i + 2u <= n.bytes.size(); i++)
      ids.push_back(Get<ub2>(n.bytes.data(), 44 + 2 * i));
    if (count != nullptr) *count = c;
    return ids;
  }

  // The acknowledgements queued for the VISK, as (type, gen id).
  static std::vector<std::pair<ub4, ub8>> Acks() {
    std::vector<std::pair<ub4, ub8>> v;
    for (vxlcrtnw_send_que_t *e : Entries(VXLCRTNW_QOS_LOW)) {
      if (e->cb_fn_vxlcrtnw_send_que != vxlcrtha_ack_cb) continue;
      EXPECT_EQ(e->rque_vxlcrtnw_send_que, vxlcrtnw_gl_ctx.visk_sq_vxlcrtnw);
      EXPECT_EQ(e->vec_vxlcrtnw_send_que->len_fipc_vec, VXLOHA_ACK_MSG_SIZE);
      const ub1 *m = Data(e);
      EXPECT_EQ(Get<ub4>(m, 0), static_cast<ub4>(VXLOMSG_QUEUE_TYPES_CTRL));
      EXPECT_EQ(Get<ub4>(m, 4), static_cast<ub4>(VXLOMSG_MSG_TYPES_HA));
      EXPECT_EQ(Get<ub8>(m, 8), 16u);
      v.push_back({Get<ub4>(m, 16), Get<ub8>(m, 16 + 24)});
    }
    return v;
  }

  // Runs the unicast handler for logical id lid and returns the log.
  static std::string UnicastTo(ub2 lid) {
    vxlgrtnw_ucst_t u = {};
    u.pay_vxlgrtnw_ucst = vxlmrtm_calloc_nw(1, 32);
    u.len_vxlgrtnw_ucst = 32;
    u.type_vxlgrtnw_ucst = VXLGRTNW_DESTADDR_TYPE_DPU_LOG;
    u.id_vxlgrtnw_ucst = lid;
    alignas(8) ub1 m[VXLGRTMB_CONTROL_PAYLOAD_OFFSET + VXLMRTNW_MAX_CONTROL_RECORD] = {};
    reinterpret_cast<vxlgrtmb_message_t *>(m)->header.category = VXLGRTT_MBOX_UCST;
    memcpy(m + VXLGRTMB_CONTROL_PAYLOAD_OFFSET, &u, sizeof(u));
    Logs logs;
    vxlcrtmb_generic_handler(reinterpret_cast<vxlgrtmb_message_t *>(m));
    return logs.Text();
  }

  bool QueueAlive(const fipc_sq_t *sq) const {
    for (fipc_tcp_sq_t *s = ctx_->sq_head__fipc_tcp_ctx; s != nullptr; s = s->next__fipc_tcp_sq)
      if (&s->q == sq) return true;
    return false;
  }

  static ub1 State() { return vxlcrtha_get_ctx()->domain_state_vxlcrtha_ctx; }
};

// ---- Dispatch ----

TEST_F(ControlHa, DispatchRefusesTypesWithoutHandler) {
  struct Case {
    ub4 type;
    const char *log;
    int result;
  } cases[] = {
      {VXLON_HA_MAX, "Cannot handle HA event 16", 0},
      {20, "Cannot handle HA event 20", 0},
      {0x80000000u, "Cannot handle HA event -2147483648", 0},
      {VXLON_HA_HEARTBEAT, "Cannot handle HA event 1", 0},  // heartbeats never come here
      {VXLON_HA_SHUTDOWN, "Cannot handle HA event 6", 0},
      {VXLON_HA_TIMER, "Cannot handle HA event 0", 0},
      {VXLON_HA_CONN_TO_PARENT_RC, "Message can't be handled", -1},  // not at level DOMAIN
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.log);
    int r = 99;
    std::string log = Run(Event(c.type, 5), &r);
    EXPECT_EQ(Occurrences(log, c.log), 1) << log;
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(State(), 0);
  }
  EXPECT_TRUE(Entries(VXLCRTNW_QOS_LOW).empty());
  EXPECT_TRUE(Internals().empty());
}

// An event shorter than 40 bytes never reaches its handler: a peer list that
// short is neither acknowledged nor ends the join.
TEST_F(ControlHa, DispatchDropsEventsShorterThanTheEventHeader) {
  Visk();
  std::vector<ub1> ev = PeerList(9, 0, {});
  for (ub4 len : {0u, 1u, 39u}) {
    SCOPED_TRACE(len);
    int r = 99;
    std::string log = RunBytes(ev, len, &r);
    EXPECT_EQ(r, 0);
    EXPECT_NE(log.find("HA event of " + std::to_string(len) + " bytes dropped"), std::string::npos)
        << log;
  }
  EXPECT_TRUE(Acks().empty());
  EXPECT_FALSE(vxlcrtnw_bootstrap_done);
  EXPECT_EQ(State() & VXLCRTHA_RCVD_CTP, 0);
  EXPECT_EQ(vxlcrtha_hdlr(nullptr, 40, &vxlcrtnw_gl_ctx, vxlcrtnw_gl_nwnm_tbl, VXLON_LEVEL_DOMAIN),
            0);
}

// ---- Connection to the VISK ----

TEST_F(ControlHa, ConnToParentConnectsAndAdvertisesAtLevelDomainOnly) {
  struct Case {
    vxlon_level_t level;
    bool advertises;
  } cases[] = {{VXLON_LEVEL_DOMAIN, true}, {VXLON_LEVEL_ROOT, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.level));
    fipc_qname_t visk = Listener();
    Bytes ev{Event(VXLON_HA_CONN_TO_PARENT, 42)};
    PutName(ev, visk);
    int r = 0;
    Run(ev.v, &r, c.level);
    EXPECT_EQ(r, 1);
    fipc_sq_t *sq = vxlcrtnw_gl_ctx.visk_sq_vxlcrtnw;
    ASSERT_NE(sq, nullptr);
    EXPECT_EQ(sq->qname_peer_fipc_sq.port_fipc_qname, visk.port_fipc_qname);
    EXPECT_EQ(sq->queue_id_fipc_sq, static_cast<ub4>(FIPC_QUEUE_ID_SETUP_CONNECTION));
    vxlgrtnw_destaddr_t d;
    vxlgrtnw_set_rdbms_destaddr(&d, 0, 0, 0);
    vxlcrtnw_conn_info_t *rec = vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &d);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->rque_vxlcrtnw_conn_info, sq);
    EXPECT_EQ(rec->enabled_vxlcrtnw_conn_info, 1);
    EXPECT_EQ(vxlcrtha_get_ctx()->gen_id_vxlcrtha_ctx, 42u);
    EXPECT_EQ(State(),
              c.advertises ? VXLCRTHA_RCVD_VISK_NN | VXLCRTHA_SENT_AGG_NN : VXLCRTHA_RCVD_VISK_NN);

    std::vector<vxlcrtnw_send_que_t *> sent = Entries(VXLCRTNW_QOS_LOW);
    std::vector<Internal> in = Internals();
    if (c.advertises) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0]->rque_vxlcrtnw_send_que, sq);
      EXPECT_EQ(sent[0]->cb_fn_vxlcrtnw_send_que, vxlcrtha_nwname_adv_cb);
      ASSERT_EQ(sent[0]->vec_vxlcrtnw_send_que->len_fipc_vec, 128u);
      const ub1 *m = Data(sent[0]);
      EXPECT_EQ(Get<ub4>(m, 16), static_cast<ub4>(VXLON_HA_CONN_TO_CHILD));
      EXPECT_EQ(Get<ub8>(m, 16 + 24), 42u);
      EXPECT_EQ(Get<ub2>(m, 56), 1);
      EXPECT_EQ(Get<ub2>(m, 64), kDomain);
      EXPECT_EQ(Get<ub2>(m, 66), kNode);
      ASSERT_EQ(in.size(), 1u);  // the heartbeat starts
      EXPECT_EQ(Get<ub4>(in[0].bytes.data(), 0), static_cast<ub4>(VXLON_HA_CONN_ACTIVE));
    } else {
      EXPECT_TRUE(sent.empty());
      EXPECT_TRUE(in.empty());
    }

    // A second one is ignored.
    Bytes again{Event(VXLON_HA_CONN_TO_PARENT, 43)};
    PutName(again, Listener());
    Run(again.v, &r, c.level);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(vxlcrtnw_gl_ctx.visk_sq_vxlcrtnw, sq);
    EXPECT_EQ(vxlcrtha_get_ctx()->gen_id_vxlcrtha_ctx, 42u);
    TearDown();
    SetUp();
  }
}

TEST_F(ControlHa, ConnToParentWithoutANetworkNameIsDropped) {
  Bytes ev{Event(VXLON_HA_CONN_TO_PARENT, 42)};
  PutName(ev, Listener());
  int r = 99;
  std::string log = RunBytes(ev.v, 47, &r);
  EXPECT_EQ(r, 0);
  EXPECT_NE(log.find("CONN_TO_PARENT of 47 bytes dropped"), std::string::npos) << log;
  EXPECT_EQ(vxlcrtnw_gl_ctx.visk_sq_vxlcrtnw, nullptr);
  EXPECT_EQ(State(), 0);
}

// ---- Connection to the peers ----

TEST_F(ControlHa, ConnToPeersConnectsToEveryPeerAndAcknowledges) {
  Visk();
  vxlcrtha_get_ctx()->domain_state_vxlcrtha_ctx = VXLCRTHA_RCVD_VISK_NN | VXLCRTHA_SENT_AGG_NN;
  std::vector<PeerEntry> peers = {
      {kDomain, 2, 11, Listener()}, {kDomain, kNode, 12, Listener()}, {2, 7, 13, Listener()}};
  int r = 0;
  Run(PeerList(55, 3, peers), &r);
  EXPECT_EQ(r, 1);
  std::vector<const fipc_sq_t *> queues;
  for (const PeerEntry &p : peers) {
    SCOPED_TRACE(p.lid);
    vxlcrtnw_conn_info_t *rec = Record(p.domain, p.node);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->enabled_vxlcrtnw_conn_info, 1);
    EXPECT_EQ(rec->rname_vxlcrtnw_conn_info.port_fipc_qname, p.name.port_fipc_qname);
    ASSERT_NE(rec->rque_vxlcrtnw_conn_info, nullptr);
    EXPECT_EQ(rec->rque_vxlcrtnw_conn_info->qname_peer_fipc_sq.port_fipc_qname,
              p.name.port_fipc_qname);
    queues.push_back(rec->rque_vxlcrtnw_conn_info);
    ub2 dom, node;
    EXPECT_TRUE(vxlgrtnw_get_clid_map(p.lid, &dom, &node));
    EXPECT_EQ(dom, p.domain);
    EXPECT_EQ(node, p.node);
  }
  // Three hellos, one per peer and in list order, then the acknowledgement.
  std::vector<vxlcrtnw_send_que_t *> sent = Entries(VXLCRTNW_QOS_LOW);
  ASSERT_EQ(sent.size(), 4u);
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i]->rque_vxlcrtnw_send_que, queues[i]);
    EXPECT_EQ(sent[i]->cb_fn_vxlcrtnw_send_que, vxlcrtha_hello_cb);
    ASSERT_EQ(sent[i]->vec_vxlcrtnw_send_que->len_fipc_vec, VXLOHA_HELLO_MSG_SIZE);
    const ub1 *m = Data(sent[i]);
    EXPECT_EQ(Get<ub4>(m, 0), static_cast<ub4>(VXLOMSG_QUEUE_TYPES_COMMAND));
    EXPECT_EQ(Get<ub4>(m, 4), static_cast<ub4>(VXLOMSG_MSG_TYPES_HA));
    EXPECT_EQ(Get<ub2>(m, 16), kDomain);
    EXPECT_EQ(Get<ub2>(m, 18), kNode);
  }
  EXPECT_EQ(Acks(), (std::vector<std::pair<ub4, ub8>>{{VXLON_HA_ACK, 55}}));
  // This node's own logical id goes to the heartbeat actor.
  std::vector<Internal> in = Internals();
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].category, VXLGRTT_MBOX_HA);
  EXPECT_EQ(Get<ub4>(in[0].bytes.data(), 0), static_cast<ub4>(VXLON_HA_CLID));
  EXPECT_EQ(Get<ub2>(in[0].bytes.data(), 4), 12);
  EXPECT_EQ(State(), VXLCRTHA_RCVD_VISK_NN | VXLCRTHA_SENT_AGG_NN | VXLCRTHA_RCVD_CTP);
  EXPECT_TRUE(vxlcrtnw_bootstrap_done);

  // A second list is served again: the same queues, the records re-filed.
  std::string log = Run(PeerList(56, 3, peers), &r);
  EXPECT_EQ(Occurrences(log, "Deleting and re-adding the connection"), 3) << log;
  EXPECT_NE(log.find("connection already exist for 2, 7"), std::string::npos) << log;
  for (size_t i = 0; i < peers.size(); i++)
    EXPECT_EQ(Record(peers[i].domain, peers[i].node)->rque_vxlcrtnw_conn_info, queues[i]);
  EXPECT_EQ(Acks().back(), (std::pair<ub4, ub8>{VXLON_HA_ACK, 56}));
}

// Entries are taken only as far as the message reaches, whatever its count says.
// Taken before the cluster manager's bootstrap, a list would end the watch of the bootstrap
// socket, and the node would never join the manager.
TEST_F(ControlHa, ConnToPeersBeforeTheBootstrapIsRefused) {
  int r = -1;
  std::string log = Run(PeerList(0x55, 1, {{2, 1, 21, Listener()}}), &r);
  EXPECT_EQ(r, 0);
  EXPECT_NE(log.find("Peer list (gen id 85) refused: the cluster manager's bootstrap has not "
                     "come yet"),
            std::string::npos)
      << log;
  EXPECT_EQ(Record(2, 1), nullptr);
  EXPECT_TRUE(Entries(VXLCRTNW_QOS_LOW).empty());
  EXPECT_TRUE(Internals().empty());
  EXPECT_EQ(State(), 0);
  EXPECT_FALSE(vxlcrtnw_bootstrap_done);
  EXPECT_TRUE(vxlcrtha_bootstrap_oob_pending(vxlcrtha_get_ctx(), VXLON_LEVEL_DOMAIN));
}

TEST_F(ControlHa, ConnToPeersUsesOnlyTheEntriesPresent) {
  vxlcrtha_get_ctx()->domain_state_vxlcrtha_ctx = VXLCRTHA_RCVD_VISK_NN;
  std::vector<PeerEntry> peers = {{2, 1, 21, Listener()}, {2, 2, 22, Listener()}};
  std::vector<ub1> ev = PeerList(8, 5, peers);
  ev.resize(ev.size() + 8, 0xEE);  // half of a third entry
  std::string log = Run(ev);
  EXPECT_NE(log.find("Peer list announces 5 entries but holds 2; the rest are ignored"),
            std::string::npos)
      << log;
  EXPECT_NE(Record(2, 1), nullptr);
  EXPECT_NE(Record(2, 2), nullptr);
  ub2 dom, node;
  EXPECT_FALSE(vxlgrtnw_get_clid_map(23, &dom, &node));
  EXPECT_EQ(Entries(VXLCRTNW_QOS_LOW).size(), 2u);  // two hellos, no VISK to acknowledge to
  EXPECT_NE(State() & VXLCRTHA_RCVD_CTP, 0);
  EXPECT_TRUE(vxlcrtnw_bootstrap_done);

  // A count field cut off: an empty list.
  std::vector<ub1> stub = PeerList(9, 1, {{2, 4, 24, Listener()}});
  log = RunBytes(stub, 41);
  EXPECT_EQ(Record(2, 4), nullptr);
}

TEST_F(ControlHa, ConnToPeersRefusesLogicalIdsAbove1440) {
  vxlcrtha_get_ctx()->domain_state_vxlcrtha_ctx = VXLCRTHA_RCVD_VISK_NN;
  std::vector<PeerEntry> peers = {{2, 1, 1440, Listener()},
                                  {2, 2, 1441, Listener()},
                                  {2, 3, 0xFFFF, Listener()},
                                  {2, 4, 4, Listener()}};
  std::string log = Run(PeerList(8, 4, peers));
  EXPECT_NE(log.find("Peer list entry for domain 2 node 2 refused: logical id 1441 is above 1440"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Peer list entry for domain 2 node 3 refused: logical id 65535 is above 1440"),
            std::string::npos)
      << log;
  EXPECT_NE(Record(2, 1), nullptr);
  EXPECT_EQ(Record(2, 2), nullptr);
  EXPECT_EQ(Record(2, 3), nullptr);
  EXPECT_NE(Record(2, 4), nullptr);
  EXPECT_EQ(Entries(VXLCRTNW_QOS_LOW).size(), 2u);
  ub2 dom, node;
  EXPECT_TRUE(vxlgrtnw_get_clid_map(1440, &dom, &node));
  EXPECT_TRUE(vxlgrtnw_get_clid_map(4, &dom, &node));
}

// ---- Fence-off ----

class FenceOffTest : public ControlHa {
 protected:
  void SetUp() override {
    ControlHa::SetUp();
    sq5_ = Peer(kDomain, 5, 5);
    sq6_ = Peer(kDomain, 6, 6);
    sq9_ = Peer(2, 9, 9);
  }
  fipc_sq_t *sq5_ = nullptr;
  fipc_sq_t *sq6_ = nullptr;
  fipc_sq_t *sq9_ = nullptr;
};

TEST_F(FenceOffTest, DisableStopsUnicastsAndEnableResumesThem) {
  std::string log =
      Run(FenceOff(VXLOHA_PEER_NW_ACT_DISABLE, {{kDomain, VXLOHA_POS_LIST, {{5, 5}}}}));
  EXPECT_NE(log.find("Disabling connection domain 1 node 5"), std::string::npos) << log;
  ASSERT_NE(Record(kDomain, 5), nullptr);
  EXPECT_EQ(Record(kDomain, 5)->enabled_vxlcrtnw_conn_info, 0);
  EXPECT_EQ(Record(kDomain, 5)->rque_vxlcrtnw_conn_info, sq5_);
  EXPECT_EQ(Record(kDomain, 6)->enabled_vxlcrtnw_conn_info, 1);
  EXPECT_EQ(Notice(), std::vector<ub2>{5});

  log = UnicastTo(5);
  EXPECT_NE(log.find("The connection is not enabled for communication domain 1 node 5"),
            std::string::npos)
      << log;
  EXPECT_TRUE(Entries(VXLCRTNW_QOS_HIGH).empty());

  log = Run(FenceOff(VXLOHA_PEER_NW_ACT_ENABLE, {{kDomain, VXLOHA_POS_LIST, {{5, 5}}}}));
  EXPECT_NE(log.find("Enabling connection domain 1 node 5"), std::string::npos) << log;
  EXPECT_EQ(Record(kDomain, 5)->enabled_vxlcrtnw_conn_info, 1);
  UnicastTo(5);
  ASSERT_EQ(Entries(VXLCRTNW_QOS_HIGH).size(), 1u);
  EXPECT_EQ(Entries(VXLCRTNW_QOS_HIGH)[0]->rque_vxlcrtnw_send_que, sq5_);
}

// Delete (2, or any action above 1) forgets the node: its logical id, its
// record and its send queue; a record of another node that shared the queue
// loses it instead of keeping a dangling pointer.
TEST_F(FenceOffTest, DeleteForgetsTheNodeAndItsSendQueue) {
  for (ub2 action : {static_cast<ub2>(VXLOHA_PEER_NW_ACT_DELETE), static_cast<ub2>(0xFFFF)}) {
    SCOPED_TRACE(action);
    Peer(kDomain, 7, 7, sq5_);  // node 7 shares node 5's queue
    Visk();
    UnicastTo(5);  // pending on the queue that goes away
    ASSERT_EQ(Entries(VXLCRTNW_QOS_HIGH).size(), 1u);

    int r = 0;
    std::string log = Run(FenceOff(action, {{kDomain, VXLOHA_POS_LIST, {{5, 5}}}}, 77), &r);
    EXPECT_EQ(r, 1);
    EXPECT_NE(log.find("Deleting connection domain 1 node 5"), std::string::npos) << log;
    ub2 dom, node;
    EXPECT_FALSE(vxlgrtnw_get_clid_map(5, &dom, &node));
    EXPECT_EQ(dom, VXLGRTNW_CLID_UNKNOWN);
    EXPECT_EQ(Record(kDomain, 5), nullptr);
    EXPECT_FALSE(QueueAlive(sq5_));
    ASSERT_NE(Record(kDomain, 7), nullptr);
    EXPECT_EQ(Record(kDomain, 7)->rque_vxlcrtnw_conn_info, nullptr);
    EXPECT_EQ(Record(kDomain, 7)->enabled_vxlcrtnw_conn_info, 0);
    // Untouched: the others.
    EXPECT_TRUE(vxlgrtnw_get_clid_map(6, &dom, &node));
    EXPECT_EQ(Record(kDomain, 6)->rque_vxlcrtnw_conn_info, sq6_);
    EXPECT_TRUE(QueueAlive(sq6_));
    // The pending send went out or was ended with its queue: either way its buffer is freed
    // (a leak shows under the leak checker) and nothing names the queue any more.
    EXPECT_TRUE(Entries(VXLCRTNW_QOS_HIGH).empty());
    EXPECT_EQ(Acks(), (std::vector<std::pair<ub4, ub8>>{{VXLON_HA_ACK, 77}}));
    EXPECT_EQ(Notice(), std::vector<ub2>{5});

    log = UnicastTo(7);
    EXPECT_NE(log.find("No connection established for destaddr domain 1, node 7"),
              std::string::npos)
        << log;
    log = UnicastTo(5);
    EXPECT_NE(log.find("Unknown logical address: 5"), std::string::npos) << log;
    TearDown();
    SetUp();
  }
}

// A fence-off deleting a child node of this domain frees its slot.
TEST_F(FenceOffTest, DeleteClearsAChildSlotOfThisDomain) {
  Run(ChildAdvert(1, kDomain, 5, Listener()));
  vxlcrtha_ctx_t *c = vxlcrtha_get_ctx();
  ASSERT_EQ(c->nr_children_up, 1u);
  ASSERT_NE(c->children_up & (1u << 5), 0u);
  Run(FenceOff(VXLOHA_PEER_NW_ACT_DELETE, {{kDomain, VXLOHA_POS_LIST, {{5, 5}}}}));
  EXPECT_EQ(c->nr_children_up, 0u);
  EXPECT_EQ(c->children_up, 0u);
  EXPECT_EQ(c->children_vxlcrtha_ctx[5].node, 0x00FF);
  EXPECT_EQ(c->children_vxlcrtha_ctx[5].domain, 0x00FF);
}

TEST_F(FenceOffTest, OnlyPositiveListsAreActedOn) {
  for (ub1 flag : {static_cast<ub1>(VXLOHA_NEG_LIST), static_cast<ub1>(VXLOHA_POS_BITVEC),
                   static_cast<ub1>(VXLOHA_NEG_BITVEC)}) {
    SCOPED_TRACE(static_cast<int>(flag));
    // The skipped block's entries are still stepped over: the next block is
    // read from the right place.
    std::string log =
        Run(FenceOff(VXLOHA_PEER_NW_ACT_DISABLE,
                     {{kDomain, flag, {{5, 5}, {6, 6}, {9, 9}}}, {2, VXLOHA_POS_LIST, {{9, 9}}}}));
    EXPECT_EQ(Occurrences(log, "Cannot handle anything other than VXLOHA_POS_LIST"), 3) << log;
    EXPECT_EQ(Record(kDomain, 5)->enabled_vxlcrtnw_conn_info, 1);
    EXPECT_EQ(Record(kDomain, 6)->enabled_vxlcrtnw_conn_info, 1);
    EXPECT_EQ(Record(2, 9)->enabled_vxlcrtnw_conn_info, 0);
    EXPECT_EQ(Notice(), std::vector<ub2>{9});
    TearDown();
    SetUp();
  }
  // A negative list alone records nothing.
  std::string log = Run(
      FenceOff(VXLOHA_PEER_NW_ACT_DELETE, {{kDomain, VXLOHA_NEG_LIST, {{5, 5}, {6, 6}, {7, 7}}}}));
  EXPECT_EQ(Occurrences(log, "Cannot handle anything other than VXLOHA_POS_LIST"), 3) << log;
  EXPECT_NE(Record(kDomain, 5), nullptr);
  ub4 count = 99;
  EXPECT_TRUE(Notice(&count).empty());
  EXPECT_EQ(count, 0u);
}

// Entries without a connection are logged and still recorded for the notice.
TEST_F(FenceOffTest, EntriesWithoutConnectionAreRecorded) {
  std::string log =
      Run(FenceOff(VXLOHA_PEER_NW_ACT_DISABLE, {{3, VXLOHA_POS_LIST, {{1, 31}, {2, 32}}},
                                                {kDomain, VXLOHA_POS_LIST, {{6, 6}}}}));
  EXPECT_NE(log.find("connection info not present for domain 3, node 1"), std::string::npos);
  EXPECT_NE(log.find("connection info not present for domain 3, node 2"), std::string::npos);
  EXPECT_EQ(Record(kDomain, 6)->enabled_vxlcrtnw_conn_info, 0);
  EXPECT_EQ(Notice(), (std::vector<ub2>{31, 32, 6}));
}

// Lists and counts that claim more than arrived are read only as far as the
// bytes reach (the event sits in a buffer of exactly that size).
TEST_F(FenceOffTest, ReadsOnlyWhatArrived) {
  std::vector<ub1> three =
      FenceOff(VXLOHA_PEER_NW_ACT_DISABLE, {{kDomain, VXLOHA_POS_LIST, {{5, 5}, {6, 6}, {9, 9}}}});
  std::vector<ub1> two_blocks =
      FenceOff(VXLOHA_PEER_NW_ACT_DISABLE,
               {{kDomain, VXLOHA_POS_LIST, {{5, 5}}}, {2, VXLOHA_POS_LIST, {{9, 9}}}});
  struct Case {
    const char *name;
    const std::vector<ub1> *ev;
    ub4 len;
    std::vector<ub2> ids;
    bool truncated;
  } cases[] = {
      {"third entry missing", &three, static_cast<ub4>(three.size()) - 4, {5, 6}, true},
      {"third entry cut", &three, static_cast<ub4>(three.size()) - 1, {5, 6}, true},
      {"second block header cut", &two_blocks, 44 + 4 + 4 + 2, {5}, true},
      {"only the block header", &three, 48, {}, true},
      {"action cut", &three, 42, {}, false},
      {"event only", &three, 40, {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Visk();
    int r = 0;
    std::string log = RunBytes(*c.ev, c.len, &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Notice(), c.ids);
    EXPECT_EQ(log.find("Fence-off message ends inside its list") != std::string::npos, c.truncated)
        << log;
    EXPECT_EQ(Record(kDomain, 5)->enabled_vxlcrtnw_conn_info, c.ids.size() >= 1 ? 0 : 1);
    EXPECT_EQ(Record(kDomain, 6)->enabled_vxlcrtnw_conn_info, c.ids.size() >= 2 ? 0 : 1);
    EXPECT_EQ(Record(2, 9)->enabled_vxlcrtnw_conn_info, 1);
    EXPECT_EQ(Acks().size(), 1u);  // acknowledged all the same
    TearDown();
    SetUp();
  }
}

// A logical id above 1440 is neither recorded nor reset, but the node's
// connection is still acted on.
TEST_F(FenceOffTest, LogicalIdAbove1440IsRefusedButTheActionHappens) {
  std::string log =
      Run(FenceOff(VXLOHA_PEER_NW_ACT_DISABLE, {{kDomain, VXLOHA_POS_LIST, {{5, 1441}, {6, 6}}}}));
  EXPECT_NE(log.find("logical id 1441 refused (above 1440)"), std::string::npos) << log;
  EXPECT_EQ(Record(kDomain, 5)->enabled_vxlcrtnw_conn_info, 0);
  EXPECT_EQ(Notice(), std::vector<ub2>{6});
  TearDown();
  SetUp();

  log = Run(FenceOff(VXLOHA_PEER_NW_ACT_DELETE, {{kDomain, VXLOHA_POS_LIST, {{5, 0xFFFF}}}}));
  EXPECT_NE(log.find("logical id 65535 refused (above 1440)"), std::string::npos) << log;
  EXPECT_EQ(Record(kDomain, 5), nullptr);
  EXPECT_FALSE(QueueAlive(sq5_));
  ub2 dom, node;
  EXPECT_TRUE(vxlgrtnw_get_clid_map(5, &dom, &node));  // the table is not touched
  ub4 count = 99;
  EXPECT_TRUE(Notice(&count).empty());
  EXPECT_EQ(count, 0u);
}

// The notice must fit what the worker side copies: at most 256 ids.
TEST_F(FenceOffTest, NoticeCarriesAtMost256Ids) {
  Block a{4, VXLOHA_POS_LIST, {}};
  Block b{5, VXLOHA_POS_LIST, {}};
  for (ub2 i = 0; i < 150; i++) {
    a.nodes.push_back({i, static_cast<ub2>(i + 1)});
    b.nodes.push_back({i, static_cast<ub2>(i + 151)});
  }
  std::string log = Run(FenceOff(VXLOHA_PEER_NW_ACT_DISABLE, {a, b}));
  EXPECT_NE(log.find("Fence-off notice carries 256 of 300 logical ids"), std::string::npos);
  ub4 count = 0;
  std::vector<ub2> ids = Notice(&count);
  EXPECT_EQ(count, 256u);
  ASSERT_EQ(ids.size(), 256u);
  for (ub2 i = 0; i < 256; i++) EXPECT_EQ(ids[i], i + 1);
  EXPECT_EQ(Internals()[0].bytes.size(), VXLOHA_INTERNAL_EVENT_MAX);
}

TEST_F(FenceOffTest, AcknowledgedOnlyWhenTheViskQueueExists) {
  for (bool visk : {false, true}) {
    SCOPED_TRACE(visk);
    if (visk) Visk();
    std::string log = Run(FenceOff(VXLOHA_PEER_NW_ACT_DISABLE, {}, 31));
    EXPECT_NE(log.find("Notifying HA about fenceoff request!"), std::string::npos) << log;
    EXPECT_EQ(Acks().size(), visk ? 1u : 0u);
    if (visk) {
      EXPECT_EQ(Acks()[0], (std::pair<ub4, ub8>{VXLON_HA_ACK, 31}));
    }
    ub4 count = 99;
    EXPECT_TRUE(Notice(&count).empty());  // a notice with count 0 all the same
    EXPECT_EQ(count, 0u);
    TearDown();
    SetUp();
  }
}

// ---- Disconnect ----

TEST_F(ControlHa, DisconnectExitsOnlyBeforeThePeersAndFromTheVisk) {
  struct Case {
    const char *name;
    ub1 state;
    bool visk_queue;
    int addr_delta;  // added to the VISK queue's address (host order)
    int port_delta;
    ub4 len;
    bool exits;
  } cases[] = {
      {"joining", VXLCRTHA_RCVD_VISK_NN, true, 0, 0, 48, true},
      {"advertised", VXLCRTHA_RCVD_VISK_NN | VXLCRTHA_SENT_AGG_NN, true, 0, 0, 64, true},
      {"joined", VXLCRTHA_RCVD_VISK_NN | VXLCRTHA_SENT_AGG_NN | VXLCRTHA_RCVD_CTP, true, 0, 0, 48,
       false},
      {"peers only", VXLCRTHA_RCVD_CTP, true, 0, 0, 48, false},
      {"not joined", 0, true, 0, 0, 48, false},
      {"other port", VXLCRTHA_RCVD_VISK_NN, true, 0, 1, 48, false},
      {"other address", VXLCRTHA_RCVD_VISK_NN, true, 1, 0, 48, false},
      {"no name", VXLCRTHA_RCVD_VISK_NN, true, 0, 0, 47, false},
      {"no VISK queue", VXLCRTHA_RCVD_VISK_NN, false, 0, 0, 48, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fipc_sq_t *sq = Visk();
    fipc_qname_t name = sq->qname_peer_fipc_sq;
    if (!c.visk_queue) vxlcrtnw_gl_ctx.visk_sq_vxlcrtnw = nullptr;
    vxlcrtha_get_ctx()->domain_state_vxlcrtha_ctx = c.state;
    name.ipaddr_fipc_qname = htonl(ntohl(name.ipaddr_fipc_qname) + c.addr_delta);
    name.port_fipc_qname = htons(static_cast<ub2>(ntohs(name.port_fipc_qname) + c.port_delta));
    Bytes ev{Event(VXLON_HA_DISCONN_FROM_PARENT)};
    PutName(ev, name);
    ev.v.resize(64, 0);
    int r = 99;
    std::string log = RunBytes(ev.v, c.len, &r);
    EXPECT_EQ(r, c.exits ? 1 : 0);
    EXPECT_EQ(static_cast<boolean>(vxlcrtnw_gl_abort), c.exits ? TRUE : FALSE);
    EXPECT_EQ(log.find("Received VISK disconnect. Exiting cluster.") != std::string::npos, c.exits)
        << log;
    char discard[64];
    snprintf(discard, sizeof(discard), "Discarding VISK disconnect. Domain state:%x", c.state);
    EXPECT_EQ(log.find(discard) != std::string::npos, !c.exits) << log;
    vxlcrtnw_gl_abort = FALSE;
    TearDown();
    SetUp();
  }
}

TEST_F(ControlHa, DisconnectNamesBothAddressesOnMismatch) {
  fipc_sq_t *sq = Visk();
  vxlcrtha_get_ctx()->domain_state_vxlcrtha_ctx = VXLCRTHA_RCVD_VISK_NN;
  ub2 port = ntohs(sq->qname_peer_fipc_sq.port_fipc_qname);
  fipc_qname_t other = {};
  inet_pton(AF_INET, "10.1.2.3", &other.ipaddr_fipc_qname);
  other.port_fipc_qname = htons(4242);
  Bytes ev{Event(VXLON_HA_DISCONN_FROM_PARENT)};
  PutName(ev, other);
  std::string log = Run(ev.v);
  std::string want =
      "Received VISK disconnect. But network name mismatches - expected [127.0.0.1:" +
      std::to_string(port) + "], received [10.1.2.3:4242]";
  EXPECT_NE(log.find(want), std::string::npos) << log;
  EXPECT_NE(log.find("Discarding VISK disconnect. Domain state:1"), std::string::npos) << log;
  EXPECT_FALSE(static_cast<boolean>(vxlcrtnw_gl_abort));
}

// ---- Child nodes ----

TEST_F(ControlHa, ChildAnnouncementFillsItsSlot) {
  fipc_qname_t child_q = Listener();
  int r = 0;
  std::string log = Run(ChildAdvert(1, kDomain, 17, child_q), &r);
  EXPECT_EQ(r, 1);
  vxlcrtha_ctx_t *c = vxlcrtha_get_ctx();
  EXPECT_EQ(c->nr_children_up, 1u);
  EXPECT_EQ(c->children_up, 1u << 2);  // 17 mod 15
  const vxlcrtha_child_entry_t &e = c->children_vxlcrtha_ctx[2];
  EXPECT_EQ(e.domain, kDomain);
  EXPECT_EQ(e.node, 17);
  EXPECT_EQ(e.dbms_name.port_fipc_qname, child_q.port_fipc_qname);
  EXPECT_EQ(e.nr_cores, 7);
  EXPECT_EQ(e.dmem_sz, 0x8000u);
  EXPECT_EQ(e.dram_bw, 1111u);
  EXPECT_EQ(e.dbcore_clock_speed, 2222u);
  EXPECT_EQ(e.dram_heap_size, 3333u);
  EXPECT_EQ(e.nw_heap_size, 4444u);
  EXPECT_NE(log.find("New EP added to index 2"), std::string::npos) << log;

  // Back before the names were sent: replaced, still one child.
  log = Run(ChildAdvert(1, kDomain, 17, child_q), &r);
  EXPECT_NE(log.find("Node(17) went down and came back up before we are connected to VISK"),
            std::string::npos)
      << log;
  EXPECT_EQ(c->nr_children_up, 1u);

  // After the names were sent the same slot is refused.
  c->domain_state_vxlcrtha_ctx |= VXLCRTHA_SENT_AGG_NN;
  log = Run(ChildAdvert(1, kDomain, 2, child_q), &r);
  EXPECT_EQ(r, 0);
  EXPECT_NE(log.find("Looks like this(2) EP was already added or never got deleted"),
            std::string::npos)
      << log;
  EXPECT_EQ(c->children_vxlcrtha_ctx[2].node, 17);
}

TEST_F(ControlHa, MalformedChildAnnouncementsAreIgnored) {
  fipc_qname_t q = Listener();
  std::vector<ub1> two = ChildAdvert(2, kDomain, 4, q);
  std::vector<ub1> one = ChildAdvert(1, kDomain, 4, q);
  struct Case {
    const std::vector<ub1> *ev;
    ub4 len;
  } cases[] = {
      {&two, static_cast<ub4>(two.size())}, {&one, static_cast<ub4>(one.size()) - 1}, {&one, 41}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.len);
    int r = 99;
    std::string log = RunBytes(*c.ev, c.len, &r);
    EXPECT_EQ(r, 0);
    EXPECT_NE(log.find("Child advertisement with"), std::string::npos) << log;
  }
  EXPECT_EQ(vxlcrtha_get_ctx()->nr_children_up, 0u);
  EXPECT_EQ(vxlcrtha_get_ctx()->children_up, 0u);
}

// A child that joins after the names went to the VISK is advertised alone.
TEST_F(ControlHa, LateChildIsAdvertisedToTheVisk) {
  fipc_sq_t *visk = Visk();
  vxlcrtha_get_ctx()->domain_state_vxlcrtha_ctx = VXLCRTHA_RCVD_VISK_NN | VXLCRTHA_SENT_AGG_NN;
  vxlcrtha_get_ctx()->gen_id_vxlcrtha_ctx = 61;
  fipc_qname_t child_q = Listener();
  std::string log = Run(ChildAdvert(1, kDomain, 8, child_q));
  EXPECT_NE(log.find("Looks like a new node joined. Update EPs network name to VISK"),
            std::string::npos)
      << log;
  std::vector<vxlcrtnw_send_que_t *> sent = Entries(VXLCRTNW_QOS_LOW);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->rque_vxlcrtnw_send_que, visk);
  EXPECT_EQ(sent[0]->cb_fn_vxlcrtnw_send_que, vxlcrtha_nwname_adv_cb);
  ASSERT_EQ(sent[0]->vec_vxlcrtnw_send_que->len_fipc_vec, 128u);
  const ub1 *m = Data(sent[0]);
  EXPECT_EQ(Get<ub8>(m, 16 + 24), 61u);
  EXPECT_EQ(Get<ub2>(m, 56), 1);
  vxloha_nwprop_t p = Get<vxloha_nwprop_t>(m, 64);
  EXPECT_EQ(p.domain_id, kDomain);
  EXPECT_EQ(p.node_id, 8);
  EXPECT_EQ(p.rdbmsq.port_fipc_qname, child_q.port_fipc_qname);
  EXPECT_EQ(p.dbcores, 7);
}

// ---- Command source ----

TEST_F(ControlHa, CommandsComeFromLoopbackUntilTheViskIsKnown) {
  auto addr = [](const char *text) {
    in_addr_t a;
    inet_pton(AF_INET, text, &a);
    return a;
  };
  struct Case {
    const char *source;
    bool before, after;
  } cases[] = {{"127.0.0.1", true, false}, {"127.200.3.4", true, false},
               {"10.0.0.5", false, true},  {"10.0.0.6", false, true},
               {"10.0.0.7", false, false}, {"128.0.0.1", false, false}};
  vxlcrtha_ctx_t *c = vxlcrtha_get_ctx();
  c->visk_name_addr_vxlcrtha_ctx = addr("10.0.0.5");
  c->visk_src_addr_vxlcrtha_ctx = addr("10.0.0.6");
  for (const Case &k : cases) {
    SCOPED_TRACE(k.source);
    c->domain_state_vxlcrtha_ctx = 0;
    EXPECT_EQ(vxlcrtha_command_source_ok(addr(k.source)), k.before ? TRUE : FALSE);
    c->domain_state_vxlcrtha_ctx = VXLCRTHA_RCVD_VISK_NN;
    EXPECT_EQ(vxlcrtha_command_source_ok(addr(k.source)), k.after ? TRUE : FALSE);
  }
  // Without a context (before start-up, after shut-down): loopback only.
  TearDown();
  EXPECT_TRUE(vxlcrtha_command_source_ok(addr("127.0.0.1")));
  EXPECT_FALSE(vxlcrtha_command_source_ok(addr("10.0.0.5")));
  SetUp();
}

// ---- Completion callbacks ----

TEST(ControlHaCallbacks, EachLogsItsOutcomeAndFreesTheMessage) {
  struct Case {
    fipc_scb_t cb;
    fipc_ret_t status;
    const char *log;  // null: nothing logged
  } cases[] = {
      {vxlcrtha_ack_cb, FIPC_RET_SUCC, "Ack sent to VISK to move ahead in state machine"},
      {vxlcrtha_ack_cb, FIPC_RET_TERMINATE, nullptr},
      {vxlcrtha_ack_cb, FIPC_RET_FAIL_NET + 32, "Received send error 1032 for vxlcrtha_ack_cb"},
      {vxlcrtha_nwname_adv_cb, FIPC_RET_SUCC, "Network Name published to VISK"},
      {vxlcrtha_nwname_adv_cb, FIPC_RET_TERMINATE,
       "NWName publish aborted - Terminate in progress"},
      {vxlcrtha_nwname_adv_cb, FIPC_RET_SQ_DISCONNECTED, "Received send error 4 for nwname adv"},
      {vxlcrtha_hello_cb, FIPC_RET_SUCC, "hello sent"},
      {vxlcrtha_hello_cb, FIPC_RET_TERMINATE, nullptr},
      {vxlcrtha_hello_cb, FIPC_RET_FAIL_NET + 104, "hello failed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.log == nullptr ? "silent" : c.log);
    auto *vec = static_cast<fipc_vec_t *>(vxlmrtm_malloc(sizeof(fipc_vec_t)));
    vec->data_fipc_vec = vxlmrtm_calloc_nw(1, 56);
    vec->len_fipc_vec = 56;
    Logs logs;
    c.cb(nullptr, nullptr, vec, nullptr, c.status);  // frees both (the leak checker would tell)
    const std::string &log = logs.Text();
    if (c.log == nullptr) {
      EXPECT_TRUE(log.empty()) << log;
    } else {
      EXPECT_EQ(Occurrences(log, c.log), 1) << log;
    }
  }
}

// Which frames stop the node, header first; an HA message must hold its whole event.
TEST(ControlHaShutdown, FramesThatStopTheNode) {
  auto frame = [](ub4 typ, const std::vector<ub1> &payload) {
    vxlomsg_msghdr_t h = {VXLOMSG_QUEUE_TYPES_CTRL, typ, VXLOMSG_HDR_SIZE};
    std::vector<ub1> f(sizeof(h));
    memcpy(f.data(), &h, sizeof(h));
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
  };
  std::vector<ub1> short_event = Event(VXLON_HA_SHUTDOWN);
  short_event.pop_back();
  struct Case {
    const char *what;
    std::vector<ub1> frame;
    boolean stops;
  } cases[] = {
      {"node-stop message", frame(VXLOMSG_MSG_TYPES_SHUTDOWN, {}), TRUE},
      {"HA shut-down", frame(VXLOMSG_MSG_TYPES_HA, Event(VXLON_HA_SHUTDOWN)), TRUE},
      {"HA shut-down cut short", frame(VXLOMSG_MSG_TYPES_HA, short_event), FALSE},
      {"HA heartbeat", frame(VXLOMSG_MSG_TYPES_HA, Event(VXLON_HA_HEARTBEAT)), FALSE},
      {"query carrying a shut-down event", frame(VXLOMSG_MSG_TYPES_QUERY, Event(VXLON_HA_SHUTDOWN)),
       FALSE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(vxlcrtha_is_shutdown(c.frame.data(), static_cast<ub4>(c.frame.size())), c.stops);
  }
  const std::vector<ub1> stop = frame(VXLOMSG_MSG_TYPES_SHUTDOWN, {});
  EXPECT_FALSE(vxlcrtha_is_shutdown(stop.data(), VXLOMSG_HDR_SIZE - 1));
}

}  // namespace

}  // namespace control_control_ha_test
