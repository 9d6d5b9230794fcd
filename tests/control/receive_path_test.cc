// The listening queue's callbacks. Received bytes are untrusted: frames that
// are too short, of an unknown type or with a bad payload offset are logged
// and freed, never handed on. Without worker cores a handed-on frame comes
// back as undeliverable, which is how these tests see that it was handed on.
#include "control/receive_path.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/logging.h"
#include "base/memory.h"
#include "control/control_ha.h"
#include "control/control_mailbox.h"
#include "control/control_thread.h"
#include "control/destinations.h"
#include "control/monotonic_clock.h"
#include "control/send_queues.h"
#include "runtime/message_header.h"
#include "runtime/scheduler.h"
#include "support/log_capture.h"

namespace control_receive_path_test {

using vxltest::LogCapture;

namespace {

// A host connection as the transport accepts it: its serial and its peer's address.
fipc_tcp_crq_t HostConnection(ub8 serial, const char *source) {
  fipc_tcp_crq_t conn = {};
  conn.q.serial_fipc_crq = serial;
  conn.peer_addr__fipc_tcp_crq.sin_family = AF_INET;
  inet_pton(AF_INET, source, &conn.peer_addr__fipc_tcp_crq.sin_addr);
  return conn;
}

std::vector<ub1> Frame(ub4 que, ub4 typ, ub8 offset, ub4 payload) {
  std::vector<ub1> f(16 + payload, 0);
  memcpy(f.data(), &que, 4);
  memcpy(f.data() + 4, &typ, 4);
  memcpy(f.data() + 8, &offset, 8);
  for (ub4 i = 0; i < payload; i++) f[16 + i] = static_cast<ub1>(i + 1);
  return f;
}

void ClearOutboundQueue() {
  vxloutl_t *l = &vxlcrtmb_sendq.lhead_vxlcrtmb_send_q_head;
  while (auto *q = static_cast<vxlcrtmb_send_q_t *>(vxloutl_head(l))) {
    vxloutl_remove(l, q);
    vxlmrtm_free(q->buf_vxlcrtmb_send_q);
    vxlmrtm_free(q);
  }
  vxlcrtmb_sendq.count_vxlcrtmb_send_q_head = 0;
}

// A message already waits in the outbound mailbox queue, so a hand-off to the
// dispatcher core is queued behind it instead of delivered: the test reads
// the mailbox payload there, whatever state the worker cores are in.
class ReceivePath : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlcrtmb_setup();
    ub4 plug = 0;
    ASSERT_EQ(vxlcrtmb_sendq_add(MBOX_DB00, VXLGRTT_MBOX_NW, sizeof(plug), &plug), RT_OK);
  }
  // What a test left waiting for room would go ahead of the next test's hand-offs.
  void TearDown() override {
    vxlcrtmb_sendq.count_vxlcrtmb_send_q_head = 1;
    EXPECT_TRUE(vxlcrtnw_pass_waiting_ends());
    ClearOutboundQueue();
  }

  // Delivers bytes as the transport would, in a network buffer of exactly
  // that size. Returns the log; *handed_on tells whether the frame went to
  // the dispatcher core (and then it is freed here, standing in for it).
  std::string Deliver(const std::vector<ub1> &bytes, bool *handed_on, boolean *ret = nullptr,
                      const char *source = "127.0.0.1", fipc_tcp_crq_t *conn = nullptr) {
    void *buf = vxlmrtm_malloc_nw(bytes.empty() ? 1 : bytes.size());
    if (!bytes.empty()) memcpy(buf, bytes.data(), bytes.size());
    fipc_vec_t vec = {buf, static_cast<ub4>(bytes.size())};
    vxlmlog_set_target(VXLGLOG_RUNTIME_COMP, VXLGLOG_NOTEV4, nullptr);
    LogCapture cap(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
    // The connection the frame came in on, with its peer's address.
    fipc_tcp_crq_t crq = HostConnection(0, source);
    boolean r = vxlcrtnw_recv_cb(nullptr, nullptr, conn != nullptr ? &conn->q : &crq.q, &vec,
                                 FIPC_RET_SUCC);
    if (ret != nullptr) *ret = r;
    std::string text = cap.Text();
    vxlglog_reset_target(VXLGLOG_RUNTIME_COMP, VXLGLOG_NOTEV4);
    *handed_on = false;
    if (vxlcrtmb_sendq.count_vxlcrtmb_send_q_head == 2) {
      vxloutl_t *l = &vxlcrtmb_sendq.lhead_vxlcrtmb_send_q_head;
      auto *e = static_cast<vxlcrtmb_send_q_t *>(vxloutl_tail(l));
      EXPECT_EQ(e->cat_vxlcrtmb_send_q, VXLGRTT_MBOX_NW);
      EXPECT_EQ(e->rcpt_vxlcrtmb_send_q, vxlgrtmb_get_dbcore(vxlcrt_get_nw_dispatcher_core_id()));
      EXPECT_EQ(e->size_vxlcrtmb_send_q, sizeof(vxlcrtnw_rcv_frame_t));
      memcpy(&last_, e->buf_vxlcrtmb_send_q, sizeof(last_));
      EXPECT_EQ(last_.buf_vxlcrtnw_rcv_frame, buf);
      *handed_on = true;
      const auto *b = static_cast<const ub1 *>(buf);
      delivered_.assign(b, b + last_.len_vxlcrtnw_rcv_frame);
      vxlmrtm_free_nw(buf);
      vxloutl_remove(l, e);
      vxlmrtm_free(e->buf_vxlcrtmb_send_q);
      vxlmrtm_free(e);
      vxlcrtmb_sendq.count_vxlcrtmb_send_q_head--;
    }
    return text;
  }

  // The first byte of the query id of each soft abort handed to the dispatcher core since the
  // plug, oldest first; they are freed here. The connection ends handed on meanwhile (no frame,
  // the connection's serial) go to ended_.
  std::vector<ub1> TakeWithdrawn() {
    std::vector<ub1> withdrawn;
    vxloutl_t *l = &vxlcrtmb_sendq.lhead_vxlcrtmb_send_q_head;
    while (vxlcrtmb_sendq.count_vxlcrtmb_send_q_head > 1) {
      auto *e = static_cast<vxlcrtmb_send_q_t *>(vxloutl_tail(l));
      vxlcrtnw_rcv_frame_t f;
      memcpy(&f, e->buf_vxlcrtmb_send_q, sizeof(f));
      vxloutl_remove(l, e);
      vxlmrtm_free(e->buf_vxlcrtmb_send_q);
      vxlmrtm_free(e);
      vxlcrtmb_sendq.count_vxlcrtmb_send_q_head--;
      if (f.buf_vxlcrtnw_rcv_frame == nullptr) {
        ended_.insert(ended_.begin(), f.conn_vxlcrtnw_rcv_frame);
        continue;
      }
      EXPECT_EQ(f.len_vxlcrtnw_rcv_frame, 32u);
      const auto *b = static_cast<const ub1 *>(f.buf_vxlcrtnw_rcv_frame);
      ub4 typ;
      memcpy(&typ, b + 4, sizeof(typ));
      EXPECT_EQ(typ, static_cast<ub4>(VXLOMSG_MSG_TYPES_QUERY_SOFT_ABORT));
      EXPECT_TRUE(vxlcrtnw_frame_is_valid(b, f.len_vxlcrtnw_rcv_frame));
      withdrawn.insert(withdrawn.begin(), b[16]);
      withdrawn_from_.insert(withdrawn_from_.begin(), f.conn_vxlcrtnw_rcv_frame);
      vxlmrtm_free_nw(f.buf_vxlcrtnw_rcv_frame);
    }
    return withdrawn;
  }

  vxlcrtnw_rcv_frame_t last_ = {};
  // The bytes of the last frame handed on, as the dispatcher core got them.
  std::vector<ub1> delivered_;
  std::vector<ub8> ended_;
  // The host connection each soft abort of TakeWithdrawn names, in the same order.
  std::vector<ub8> withdrawn_from_;
};

// Files a node of the peer list in the destination map.
void ListPeer(ub2 domain, ub2 node, const char *address) {
  auto *dest = static_cast<vxlgrtnw_destaddr_t *>(vxlmrtm_calloc(1, sizeof(vxlgrtnw_destaddr_t)));
  auto *rec = static_cast<vxlcrtnw_conn_info_t *>(vxlmrtm_calloc(1, sizeof(vxlcrtnw_conn_info_t)));
  vxlgrtnw_set_dpu_phy_destaddr(dest, domain, node);
  inet_pton(AF_INET, address, &rec->rname_vxlcrtnw_conn_info.ipaddr_fipc_qname);
  rec->rname_vxlcrtnw_conn_info.port_fipc_qname = htons(4000);
  ASSERT_EQ(vxlgrtnw_add_destaddr_to_nw(vxlcrtnw_gl_nwnm_tbl, dest, rec), RT_OK);
}

TEST_F(ReceivePath, BadFramesAreLoggedAndDropped) {
  std::vector<ub1> short15 = Frame(64, 7, 16, 0);
  short15.pop_back();
  struct Case {
    const char *name;
    std::vector<ub1> bytes;
    const char *log;
  } cases[] = {
      {"empty", {}, "shorter than the 16-byte header"},
      {"15 bytes", short15, "shorter than the 16-byte header"},
      {"type 0", Frame(64, 0, 16, 8), "message type 0 is not taken from the network"},
      {"type 16", Frame(64, 16, 16, 8), "message type 16 is not taken from the network"},
      {"huge type", Frame(64, 0xFFFFFFFFu, 16, 8),
       "message type 4294967295 is not taken from the network"},
      {"offset 0", Frame(64, 7, 0, 8), "bad payload offset 0"},
      {"offset 8", Frame(64, 7, 8, 8), "bad payload offset 8"},
      {"offset 17", Frame(64, 7, 17, 8), "bad payload offset 17"},
      {"offset past frame", Frame(64, 7, 1ull << 40, 8), "bad payload offset 1099511627776"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    boolean ret = TRUE;
    bool handed_on = true;
    std::string log = Deliver(c.bytes, &handed_on, &ret);
    EXPECT_FALSE(ret);  // freed here, not by the transport (a leak would show under ASan)
    EXPECT_FALSE(handed_on);
    EXPECT_NE(log.find("dropped"), std::string::npos) << log;
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    EXPECT_FALSE(vxlcrtnw_frame_is_valid(c.bytes.data(), static_cast<ub4>(c.bytes.size())));
  }
}

// Only the types that other nodes, the cluster manager and the host database
// send reach the dispatcher; the node's internal types (a bare timer tick once
// reached the timer's handler and aborted the node) are dropped, whatever the
// queue code and with or without a payload.
TEST_F(ReceivePath, OnlyNetworkMessageTypesAreHandedOn) {
  const std::vector<ub4> from_network = {1, 2, 3, 4, 5, 7, 10, 14};
  for (ub4 typ = 0; typ < 20; typ++) {
    bool wanted = std::find(from_network.begin(), from_network.end(), typ) != from_network.end();
    EXPECT_EQ(vxlcrtnw_type_from_network(typ), wanted ? TRUE : FALSE) << typ;
    for (ub4 que : {VXLOMSG_QUEUE_TYPES_CTRL, VXLOMSG_QUEUE_TYPES_DATA}) {
      for (ub4 payload : {0u, 48u}) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << typ << " queue " << que << " payload " << payload);
        bool handed_on = !wanted;
        std::string log = Deliver(Frame(que, typ, 16, payload), &handed_on);
        EXPECT_EQ(handed_on, wanted) << log;
        if (!wanted) {
          EXPECT_NE(
              log.find("message type " + std::to_string(typ) + " is not taken from the network"),
              std::string::npos)
              << log;
        }
      }
    }
  }
}

// The frame's address and its length travel together to the dispatcher core;
// an empty payload is a valid frame.
TEST_F(ReceivePath, ValidFramesAreHandedOnWithTheirLength) {
  for (ub4 payload : {0u, 1u, 37u}) {
    SCOPED_TRACE(payload);
    std::vector<ub1> f = Frame(VXLOMSG_QUEUE_TYPES_DATA, VXLOMSG_MSG_TYPES_QUERY_DATA, 16, payload);
    EXPECT_TRUE(vxlcrtnw_frame_is_valid(f.data(), static_cast<ub4>(f.size())));
    boolean ret = TRUE;
    bool handed_on = false;
    std::string log = Deliver(f, &handed_on, &ret);
    EXPECT_FALSE(ret);
    ASSERT_TRUE(handed_on) << log;
    EXPECT_EQ(last_.len_vxlcrtnw_rcv_frame, 16u + payload);
    EXPECT_EQ(log.find("dropped"), std::string::npos) << log;
  }
}

TEST_F(ReceivePath, HelloIsLoggedAndNeverReachesTheDispatcher) {
  std::vector<ub1> f = Frame(VXLOMSG_QUEUE_TYPES_COMMAND, VXLOMSG_MSG_TYPES_HA, 16, 4);
  ub2 domain = 7, node = 300;
  memcpy(f.data() + 16, &domain, 2);
  memcpy(f.data() + 18, &node, 2);
  bool handed_on = true;
  std::string log = Deliver(f, &handed_on);
  EXPECT_NE(log.find("hello message received from domain id 7 node id 300"), std::string::npos)
      << log;
  EXPECT_FALSE(handed_on);

  // Too short to hold the two ids: dropped, not read past its end.
  log = Deliver(Frame(VXLOMSG_QUEUE_TYPES_COMMAND, VXLOMSG_MSG_TYPES_HA, 16, 3), &handed_on);
  EXPECT_NE(log.find("Received hello of 19 bytes dropped"), std::string::npos) << log;
  EXPECT_FALSE(handed_on);

  // HA on another queue is not a hello.
  log = Deliver(Frame(VXLOMSG_QUEUE_TYPES_CTRL, VXLOMSG_MSG_TYPES_HA, 16, 4), &handed_on);
  EXPECT_TRUE(handed_on);
}

// Messages that stop or steer the node count only from the cluster manager:
// before it is known, from loopback; afterwards, from its addresses alone.
TEST_F(ReceivePath, CommandsAreObeyedOnlyFromTheClusterManager) {
  const std::vector<ub1> ha = Frame(VXLOMSG_QUEUE_TYPES_CTRL, VXLOMSG_MSG_TYPES_HA, 16, 40);
  const std::vector<ub1> shutdown =
      Frame(VXLOMSG_QUEUE_TYPES_COMMAND, VXLOMSG_MSG_TYPES_SHUTDOWN, 16, 0);
  const std::vector<ub1> data =
      Frame(VXLOMSG_QUEUE_TYPES_DATA, VXLOMSG_MSG_TYPES_QUERY_DATA, 16, 4);
  struct Case {
    const char *source;
    const std::vector<ub1> *frame;
    bool handed_on;
  };
  auto check = [&](const std::vector<Case> &cases) {
    for (const Case &c : cases) {
      SCOPED_TRACE(::testing::Message() << c.source << " type " << (*c.frame)[4]);
      bool handed_on = !c.handed_on;
      std::string log = Deliver(*c.frame, &handed_on, nullptr, c.source);
      EXPECT_EQ(handed_on, c.handed_on) << log;
      if (!c.handed_on) {
        EXPECT_NE(log.find("refused: not the cluster manager"), std::string::npos) << log;
      }
    }
  };
  // No cluster manager yet.
  check({{"127.0.0.1", &ha, true},
         {"127.0.0.2", &shutdown, true},
         {"10.1.2.3", &ha, false},
         {"10.1.2.3", &shutdown, false},
         {"10.1.2.3", &data, true}});

  // Joined to a cluster manager named 10.0.0.5 whose datagram came from 10.0.0.6.
  vxlcrtnw_sendq_init();
  ASSERT_TRUE(vxlcrtha_mgmtproxy_init(VXLON_LEVEL_DOMAIN));
  vxlcrtha_ctx_t *ctx = vxlcrtha_get_ctx();
  ctx->domain_state_vxlcrtha_ctx = VXLCRTHA_RCVD_VISK_NN;
  inet_pton(AF_INET, "10.0.0.5", &ctx->visk_name_addr_vxlcrtha_ctx);
  inet_pton(AF_INET, "10.0.0.6", &ctx->visk_src_addr_vxlcrtha_ctx);
  check({{"10.0.0.5", &ha, true},
         {"10.0.0.6", &shutdown, true},
         {"127.0.0.1", &ha, false},
         {"127.0.0.1", &shutdown, false},
         {"10.1.2.3", &ha, false},
         {"127.0.0.1", &data, true}});
  vxlcrtha_mgmtproxy_shutdown();
}

// A connection's end stops the node only when the connection is the cluster's: it carried a
// command taken from the cluster manager, or its hello names a node of the peer list and it comes
// from that node's address. Every other end is a host's, whatever the connection carried (nothing
// at all, a peer's data without a hello, a refused command, a hello naming a node not listed or
// this node itself): it withdraws the queries the connection sent by soft aborts handed to the
// dispatcher core, one for each. Its frames are judged by the same test when they arrive.
TEST_F(ReceivePath, OnlyTheClustersConnectionsStopTheNodeWhenTheyEnd) {
  auto frame = [](ub4 typ, ub1 qid) {
    std::vector<ub1> f = Frame(VXLOMSG_QUEUE_TYPES_DATA, typ, 16, 112);
    std::fill(f.begin() + 16, f.begin() + 32, qid);  // the query id the payload starts with
    return f;
  };
  auto hello = [](ub2 domain, ub2 node) {
    std::vector<ub1> f = Frame(VXLOMSG_QUEUE_TYPES_COMMAND, VXLOMSG_MSG_TYPES_HA, 16, 4);
    memcpy(f.data() + 16, &domain, 2);
    memcpy(f.data() + 18, &node, 2);
    return f;
  };
  const std::vector<ub1> command = Frame(VXLOMSG_QUEUE_TYPES_CTRL, VXLOMSG_MSG_TYPES_HA, 16, 40);
  const std::vector<ub1> shutdown =
      Frame(VXLOMSG_QUEUE_TYPES_COMMAND, VXLOMSG_MSG_TYPES_SHUTDOWN, 16, 0);
  struct Case {
    const char *what;
    const char *source;  // the connection's peer address
    std::vector<std::vector<ub1>> frames;
    boolean stops;
    std::vector<ub1> withdrawn;  // the first byte of each soft abort's query id
  };
  // The peer list holds domain 0 node 7 at 10.0.0.7; no cluster manager is known yet, so
  // commands are taken from loopback.
  const Case cases[] = {
      {"nothing carried", "10.1.2.3", {}, FALSE, {}},
      {"queries, a load and a soft abort",
       "10.1.2.3",
       {frame(VXLOMSG_MSG_TYPES_QUERY, 5), frame(VXLOMSG_MSG_TYPES_LOAD, 0),
        frame(VXLOMSG_MSG_TYPES_QUERY_SOFT_ABORT, 5), frame(VXLOMSG_MSG_TYPES_QUERY, 6)},
       FALSE,
       {5, 6}},
      {"a load alone", "10.1.2.3", {frame(VXLOMSG_MSG_TYPES_LOAD, 0)}, FALSE, {}},
      {"a listed peer's hello, then a load",
       "10.0.0.7",
       {hello(0, 7), frame(VXLOMSG_MSG_TYPES_LOAD, 0)},
       TRUE,
       {}},
      {"a query, then a peer's data without a hello",
       "10.1.2.3",
       {frame(VXLOMSG_MSG_TYPES_QUERY, 7), frame(VXLOMSG_MSG_TYPES_QUERY_DATA, 0)},
       FALSE,
       {7}},
      {"a refused command, then a query",
       "10.1.2.3",
       {shutdown, frame(VXLOMSG_MSG_TYPES_QUERY, 8)},
       FALSE,
       {8}},
      {"a listed peer's hello, then its data",
       "10.0.0.7",
       {hello(0, 7), frame(VXLOMSG_MSG_TYPES_QUERY_DATA, 0)},
       TRUE,
       {}},
      {"a hello naming a node the list does not hold", "10.0.0.7", {hello(0, 8)}, FALSE, {}},
      {"a hello naming a node the list does not hold, then a query",
       "10.0.0.7",
       {hello(0, 8), frame(VXLOMSG_MSG_TYPES_QUERY, 10)},
       FALSE,
       {10}},
      {"a hello naming this node, from its own address, then a query",
       "127.0.0.1",
       {hello(0, 3), frame(VXLOMSG_MSG_TYPES_QUERY, 11)},
       FALSE,
       {11}},
      {"a listed peer's hello from another address", "10.1.2.3", {hello(0, 7)}, FALSE, {}},
      {"a query, then a listed peer's hello",
       "10.0.0.7",
       {frame(VXLOMSG_MSG_TYPES_QUERY, 9), hello(0, 7)},
       TRUE,
       {}},
      {"a command taken from the cluster manager", "127.0.0.1", {command}, TRUE, {}},
      {"a stop taken from the cluster manager", "127.0.0.1", {shutdown}, TRUE, {}},
  };
  // Earlier tests may leave the node's abort raised; a stopping node withdraws nothing.
  const boolean aborted = vxlcrtc_is_aborted();
  __atomic_store_n(&vxlcrtnw_gl_abort, FALSE, __ATOMIC_RELEASE);
  vxlgrtnw_ctx_t *const saved_map = vxlcrtnw_gl_nwnm_tbl;
  ASSERT_EQ(vxlgrtnw_create_ctx(&vxlcrtnw_gl_nwnm_tbl), RT_OK);
  ListPeer(0, 7, "10.0.0.7");
  // This node is domain 0 node 3 and lists itself, as every node does.
  const ub2 saved_domain = vxlcrtnw_gl_domain, saved_node = vxlcrtnw_gl_node;
  vxlcrtnw_gl_domain = 0;
  vxlcrtnw_gl_node = 3;
  ListPeer(0, 3, "127.0.0.1");
  ub8 serial = 1000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fipc_tcp_crq_t conn = HostConnection(++serial, c.source);
    bool carried_load = false;
    for (const std::vector<ub1> &f : c.frames) {
      bool handed_on = false;
      Deliver(f, &handed_on, nullptr, c.source, &conn);
      // Every frame goes on with the serial of its connection.
      if (handed_on) {
        EXPECT_EQ(last_.conn_vxlcrtnw_rcv_frame, serial);
      }
      ub4 typ;
      memcpy(&typ, f.data() + 4, sizeof(typ));
      if (typ == VXLOMSG_MSG_TYPES_LOAD) carried_load = true;
    }
    boolean stops;
    std::string log;
    {
      vxlglog_limit_reset();
      LogCapture cap(VXLGLOG_RUNTIME_COMP, VXLGLOG_WARNING);
      stops = vxlcrtnw_end_cb(nullptr, nullptr, &conn.q, FIPC_RET_EOS);
      log = cap.Text();
    }
    EXPECT_EQ(stops, c.stops) << log;
    std::vector<ub1> withdrawn = TakeWithdrawn();
    std::sort(withdrawn.begin(), withdrawn.end());
    EXPECT_EQ(withdrawn, c.withdrawn) << log;
    // The data layer learns of the end of a host's connection that carried load packets, behind
    // them, so that it can abort the loads left unfinished on it.
    EXPECT_EQ(ended_, carried_load && !c.stops ? std::vector<ub8>{serial} : std::vector<ub8>{});
    ended_.clear();
    const std::string line = std::string("Host connection from ") + c.source + ":";
    EXPECT_EQ(vxltest::Occurrences(log, line.c_str()), c.stops ? 0u : 1u) << log;
  }
  vxlcrtnw_gl_domain = saved_domain;
  vxlcrtnw_gl_node = saved_node;
  vxlgrtnw_destroy_ctx(vxlcrtnw_gl_nwnm_tbl);
  vxlcrtnw_gl_nwnm_tbl = saved_map;
  __atomic_store_n(&vxlcrtnw_gl_abort, aborted, __ATOMIC_RELEASE);
}

namespace {

fipc_qname_t Listener(const char *address, ub2 port) {
  fipc_qname_t n = {};
  inet_pton(AF_INET, address, &n.ipaddr_fipc_qname);
  n.port_fipc_qname = htons(port);
  return n;
}

// A host's QUERY frame whose query id is 16 bytes of qid, naming answers for its answers.
std::vector<ub1> QueryNaming(ub1 qid, const fipc_qname_t &answers) {
  std::vector<ub1> f = Frame(VXLOMSG_QUEUE_TYPES_DATA, VXLOMSG_MSG_TYPES_QUERY, 16, 112);
  std::fill(f.begin() + 16, f.begin() + 32, qid);
  memcpy(f.data() + 16 + VXLCRTNW_QUERY_NWNAME_OFFSET, &answers, sizeof(answers));
  return f;
}

std::vector<ub1> AnswerOf(ub4 typ, ub1 qid) {
  std::vector<ub1> f = Frame(VXLOMSG_QUEUE_TYPES_DATA, typ, 16, 48);
  std::fill(f.begin() + 16, f.begin() + 32, qid);
  return f;
}

}  // namespace

// The tests of the host-query notes: each runs with the node not stopping and must leave the
// notes as it found them (earlier tests' connections still open keep theirs), once what ended
// has been forgotten.
class HostQueries : public ReceivePath {
 protected:
  void SetUp() override {
    ReceivePath::SetUp();
    kept_ = vxlcrtnw_host_queries_kept();
    aborted_ = vxlcrtc_is_aborted();
    __atomic_store_n(&vxlcrtnw_gl_abort, FALSE, __ATOMIC_RELEASE);
  }
  void TearDown() override {
    vxlcrtnw_forget_ended_queries(vxlcrt_monotonic_us() + 11000000);
    EXPECT_EQ(vxlcrtnw_host_queries_kept(), kept_);
    __atomic_store_n(&vxlcrtnw_gl_abort, aborted_, __ATOMIC_RELEASE);
    ReceivePath::TearDown();
  }

  // Frame f from the host of conn: whether it was handed on. A QUERY frame is handed on marked
  // with its run, as its query sees it: f gets those bytes, and the answers of qid at its
  // listener built below are of that run, the latest.
  bool From(fipc_tcp_crq_t &conn, std::vector<ub1> &f) {
    bool handed_on = false;
    delivered_.clear();
    Deliver(f, &handed_on, nullptr, "127.0.0.1", &conn);
    if (!handed_on) return false;
    ub4 typ;
    memcpy(&typ, f.data() + 4, sizeof(typ));
    if (typ == VXLOMSG_MSG_TYPES_QUERY) {
      f = delivered_;
      fipc_qname_t answers = {};
      if (f.size() >= 16 + VXLCRTNW_QUERY_NWNAME_OFFSET + sizeof(answers))
        memcpy(&answers, f.data() + 16 + VXLCRTNW_QUERY_NWNAME_OFFSET, sizeof(answers));
      latest_[{Key(answers), f[16]}] = f;
    }
    return true;
  }
  bool From(fipc_tcp_crq_t &conn, const std::vector<ub1> &f) {
    std::vector<ub1> copy = f;
    return From(conn, copy);
  }

  // The latest run of qid (the byte its id is filled with) naming answers, as its query sees its
  // frame; a fresh, unmarked one when none came.
  std::vector<ub1> Latest(ub1 qid, const fipc_qname_t &answers) const {
    auto it = latest_.find({Key(answers), qid});
    return it != latest_.end() ? it->second : QueryNaming(qid, answers);
  }

  // Whether an answer of type typ (len bytes of it) of the latest run of qid to listener to is
  // barred.
  bool Barred(const fipc_qname_t &to, ub1 qid, ub4 typ = VXLOMSG_MSG_TYPES_RESULTS, ub4 len = 64) {
    std::vector<ub1> a = AnswerOf(typ, qid);
    memcpy(a.data() + 16, Latest(qid, to).data() + 16, 16);
    return vxlcrtnw_answer_is_barred(&to, a.data(), len) == TRUE;
  }

  // The latest run of qid that came on connection conn naming answers is over: ended, or
  // refused.
  void Over(ub1 qid, const fipc_qname_t &answers, const fipc_tcp_crq_t &conn,
            vxlcrtnw_query_over_t how = VXLCRTNW_QUERY_ENDED) {
    const std::vector<ub1> f = Latest(qid, answers);
    vxlcrtnw_host_query_over(conn.q.serial_fipc_crq, f.data() + 16, f.size() - 16, how);
  }

  static ub8 Key(const fipc_qname_t &n) {
    return static_cast<ub8>(n.ipaddr_fipc_qname) << 16 | n.port_fipc_qname;
  }

  std::map<std::pair<ub8, ub1>, std::vector<ub1>> latest_;
  ub4 kept_ = 0;
  boolean aborted_ = FALSE;
};

// When a host's answer connection is lost, what was queued on it is lost: every query that
// named that listener is withdrawn (a soft abort each, as at a connection's end) and its later
// answers to that listener are barred, so that no later connection of the host carries the
// rest. Queries answered elsewhere run on, even of the same ids; a query withdrawn so is not
// withdrawn again when its connection ends; a host that sends the same query id again has a new
// query, which may answer.
TEST_F(HostQueries, LossOfAnAnswerConnectionWithdrawsAndBarsItsQueries) {
  const fipc_qname_t reset = Listener("127.0.0.91", 4091), other = Listener("127.0.0.92", 4092);
  fipc_tcp_crq_t conn = HostConnection(5000, "127.0.0.1");
  for (const auto &[qid, answers] :
       {std::pair{ub1{0x41}, reset}, std::pair{ub1{0x42}, other}, std::pair{ub1{0x43}, reset}}) {
    EXPECT_TRUE(From(conn, QueryNaming(qid, answers)));
  }
  // Another host answered at its own listener uses the same ids.
  fipc_tcp_crq_t twin = conn;
  twin.q.serial_fipc_crq = 5002;
  for (ub1 qid : {ub1{0x41}, ub1{0x43}}) From(twin, QueryNaming(qid, other));
  // The answer connections the node opened for them (only their addresses matter here).
  const fipc_sq_t lost = {}, fresh = {}, elsewhere = {};
  vxlcrtnw_bind_answers(&reset, &lost);
  vxlcrtnw_bind_answers(&other, &elsewhere);
  // A query that comes now is given a fresh connection to the same listener: the loss of the
  // first does not touch it.
  From(conn, QueryNaming(0x44, reset));
  EXPECT_FALSE(Barred(reset, 0x41));

  // Newest first, here and at a connection's end: a query that waits for one sent before it
  // must have its own withdrawal ahead of that one's, whose end would let it start.
  EXPECT_EQ(vxlcrtnw_withdraw_answered_at(&reset, &lost), 2u);
  EXPECT_EQ(TakeWithdrawn(), (std::vector<ub1>{0x43, 0x41}));
  EXPECT_EQ(vxlcrtnw_withdraw_answered_at(&reset, &lost), 0u);  // nothing left to withdraw
  vxlcrtnw_bind_answers(&reset, &fresh);
  struct Case {
    fipc_qname_t to;
    ub4 typ;
    ub1 qid;
    bool barred;
  };
  const Case cases[] = {
      {reset, VXLOMSG_MSG_TYPES_RESULTS, 0x41, true},
      {reset, VXLOMSG_MSG_TYPES_RESULTS, 0x43, true},
      {reset, VXLOMSG_MSG_TYPES_RESULTS, 0x42, false},     // never answered there
      {reset, VXLOMSG_MSG_TYPES_RESULTS, 0x44, false},     // answered on the fresh connection
      {other, VXLOMSG_MSG_TYPES_RESULTS, 0x41, false},     // the other host's query of that id
      {other, VXLOMSG_MSG_TYPES_RESULTS, 0x42, false},     // answered elsewhere
      {reset, VXLOMSG_MSG_TYPES_QUERY_DATA, 0x41, false},  // not an answer to a host
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.qid);
    EXPECT_EQ(Barred(c.to, c.qid, c.typ), c.barred);
  }
  EXPECT_FALSE(Barred(reset, 0x41, VXLOMSG_MSG_TYPES_RESULTS, 31));

  // The connection ends: only the queries that still ran are withdrawn now.
  EXPECT_FALSE(vxlcrtnw_end_cb(nullptr, nullptr, &conn.q, FIPC_RET_EOS));
  EXPECT_EQ(TakeWithdrawn(), (std::vector<ub1>{0x44, 0x42}));

  // The host sends query id 0x41 again, on a new connection: a new query, which may answer.
  const std::vector<ub1> withdrawn = Latest(0x41, reset);
  fipc_tcp_crq_t later = conn;
  later.q.serial_fipc_crq = 5001;
  From(later, QueryNaming(0x41, reset));
  EXPECT_FALSE(Barred(reset, 0x41));
  EXPECT_TRUE(Barred(reset, 0x43));
  vxlcrtnw_bind_answers(&reset, &fresh);
  EXPECT_EQ(vxlcrtnw_withdraw_answered_at(&reset, &fresh), 1u);
  EXPECT_EQ(TakeWithdrawn(), (std::vector<ub1>{0x41}));

  // The other host's queries of the same ids were never touched; they end as their host leaves.
  EXPECT_FALSE(vxlcrtnw_end_cb(nullptr, nullptr, &twin.q, FIPC_RET_EOS));
  std::vector<ub1> twins = TakeWithdrawn();
  std::sort(twins.begin(), twins.end());
  EXPECT_EQ(twins, (std::vector<ub1>{0x41, 0x43}));
  EXPECT_FALSE(vxlcrtnw_end_cb(nullptr, nullptr, &later.q, FIPC_RET_EOS));
  EXPECT_EQ(TakeWithdrawn(), std::vector<ub1>{});

  // The bars last until their queries have ended, and a while after: answers they handed on
  // before their end may still be on their way.
  // The earlier run of 0x41 stays barred for what it still sends, until it too has ended.
  std::vector<ub1> rows = AnswerOf(VXLOMSG_MSG_TYPES_RESULTS, 0x41);
  memcpy(rows.data() + 16, withdrawn.data() + 16, 16);
  EXPECT_TRUE(vxlcrtnw_answer_is_barred(&reset, rows.data(), 64));
  Over(0x41, reset, later);
  Over(0x43, reset, conn);
  vxlcrtnw_host_query_over(conn.q.serial_fipc_crq, withdrawn.data() + 16, withdrawn.size() - 16,
                           VXLCRTNW_QUERY_ENDED);
  vxlcrtnw_forget_ended_queries(0);
  EXPECT_TRUE(vxlcrtnw_answer_is_barred(&reset, rows.data(), 64));
  EXPECT_TRUE(Barred(reset, 0x41));
  vxlcrtnw_forget_ended_queries(vxlcrt_monotonic_us() + 11000000);
  EXPECT_FALSE(Barred(reset, 0x41));
  EXPECT_FALSE(Barred(reset, 0x43));
}

// A connection opened to a listener is the answer connection of that listener's queries that
// have none yet, ended ones too, but not of a barred one, and never takes a query from the
// connection it was given before.
TEST_F(HostQueries, AConnectionBindsOnlyTheQueriesWithoutOne) {
  const fipc_qname_t to = Listener("127.0.0.95", 4095);
  fipc_tcp_crq_t conn = HostConnection(5100, "127.0.0.1");
  const fipc_sq_t first = {}, fresh = {}, later = {};
  From(conn, QueryNaming(0x51, to));
  vxlcrtnw_bind_answers(&to, &first);
  // Barred while it had no connection: its host's connection to the listener was lost.
  From(conn, QueryNaming(0x53, to));
  EXPECT_EQ(vxlcrtnw_withdraw_answered_at(&to, nullptr), 1u);
  EXPECT_EQ(TakeWithdrawn(), std::vector<ub1>{0x53});
  From(conn, QueryNaming(0x52, to));
  Over(0x52, to, conn);
  From(conn, QueryNaming(0x54, to));
  vxlcrtnw_bind_answers(&to, &fresh);
  vxlcrtnw_bind_answers(&to, &later);  // nothing left without a connection

  EXPECT_EQ(vxlcrtnw_withdraw_answered_at(&to, &later), 0u);
  EXPECT_FALSE(Barred(to, 0x52));
  EXPECT_EQ(vxlcrtnw_withdraw_answered_at(&to, &fresh), 1u);  // 0x52 had ended
  EXPECT_EQ(TakeWithdrawn(), std::vector<ub1>{0x54});
  EXPECT_TRUE(Barred(to, 0x52));
  EXPECT_FALSE(Barred(to, 0x51));
  EXPECT_EQ(vxlcrtnw_withdraw_answered_at(&to, &first), 1u);
  EXPECT_EQ(TakeWithdrawn(), std::vector<ub1>{0x51});
  for (ub1 qid : {ub1{0x51}, ub1{0x53}, ub1{0x54}}) Over(qid, to, conn);
  EXPECT_FALSE(vxlcrtnw_end_cb(nullptr, nullptr, &conn.q, FIPC_RET_EOS));
  EXPECT_EQ(TakeWithdrawn(), std::vector<ub1>{});
}

// While the dispatcher core's queue is full, the soft aborts and the end of the loads that a host
// connection's end makes, and those of an answer connection's loss, wait instead of being lost;
// they go oldest first as room comes, and ahead of any later frame, which is not taken while
// they wait.
TEST_F(HostQueries, WithdrawalsAndLoadEndsWaitForRoomAndGoFirst) {
  const fipc_qname_t to = Listener("127.0.0.96", 4096);
  const fipc_qname_t lost = Listener("127.0.0.97", 4097);
  const fipc_sq_t answers = {};
  fipc_tcp_crq_t conn = HostConnection(5200, "127.0.0.1");
  fipc_tcp_crq_t other = HostConnection(5201, "127.0.0.1");
  fipc_tcp_crq_t later = HostConnection(5202, "127.0.0.1");
  fipc_tcp_crq_t next = HostConnection(5203, "127.0.0.1");
  ASSERT_TRUE(From(conn, QueryNaming(0x61, to)));
  ASSERT_TRUE(From(conn, Frame(VXLOMSG_QUEUE_TYPES_DATA, VXLOMSG_MSG_TYPES_LOAD, 16, 32)));
  ASSERT_TRUE(From(conn, QueryNaming(0x62, to)));
  ASSERT_TRUE(From(other, QueryNaming(0x63, lost)));
  vxlcrtnw_bind_answers(&lost, &answers);

  vxlcrtmb_sendq.count_vxlcrtmb_send_q_head = VXLCRTMB_SENDQ_THRESH;
  std::string log;
  {
    vxlmlog_set_target(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR, nullptr);
    LogCapture cap(VXLGLOG_RUNTIME_COMP, VXLGLOG_WARNING);
    EXPECT_FALSE(vxlcrtnw_end_cb(nullptr, nullptr, &conn.q, FIPC_RET_EOS));
    EXPECT_EQ(vxlcrtnw_withdraw_answered_at(&lost, &answers), 1u);
    log = cap.Text();
    vxlglog_reset_target(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
  }
  EXPECT_EQ(vxlcrtnw_ends_waiting(), 4u);
  EXPECT_EQ(vxltest::Occurrences(log, "2 of its queries withdrawn"), 1u) << log;
  EXPECT_NE(log.find("Withdrawal of query"), std::string::npos) << log;
  EXPECT_EQ(log.find("not withdrawn"), std::string::npos) << log;

  // Room for one: the oldest goes, and a frame that would overtake the others is not taken.
  vxlcrtmb_sendq.count_vxlcrtmb_send_q_head = VXLCRTMB_SENDQ_THRESH - 1;
  bool handed_on = true;
  Deliver(QueryNaming(0x64, to), &handed_on, nullptr, "127.0.0.1", &later);
  EXPECT_FALSE(handed_on);
  EXPECT_EQ(later.q.state__fipc_crq, DISCONNECTED_FIPC_QSTATE);
  EXPECT_EQ(vxlcrtnw_ends_waiting(), 3u);

  vxlcrtmb_sendq.count_vxlcrtmb_send_q_head = 2;  // the plug and the one passed on
  EXPECT_TRUE(vxlcrtnw_pass_waiting_ends());
  EXPECT_EQ(vxlcrtnw_ends_waiting(), 0u);
  withdrawn_from_.clear();
  EXPECT_EQ(TakeWithdrawn(), (std::vector<ub1>{0x62, 0x61, 0x63}));
  EXPECT_EQ(withdrawn_from_, (std::vector<ub8>{5200, 5200, 5201}));
  EXPECT_EQ(ended_, std::vector<ub8>{5200});
  ended_.clear();
  // Nothing waits: hand-offs go at once again.
  EXPECT_TRUE(From(next, QueryNaming(0x65, to)));
  EXPECT_FALSE(vxlcrtnw_end_cb(nullptr, nullptr, &next.q, FIPC_RET_EOS));
  EXPECT_EQ(TakeWithdrawn(), std::vector<ub1>{0x65});
  Over(0x63, lost, other);
  EXPECT_FALSE(vxlcrtnw_end_cb(nullptr, nullptr, &other.q, FIPC_RET_EOS));
  EXPECT_EQ(TakeWithdrawn(), std::vector<ub1>{});
}

namespace {

// The frame with the execution count of its query id (payload bytes 12..15) set to excnt.
std::vector<ub1> Rerun(std::vector<ub1> f, ub4 excnt) {
  memcpy(f.data() + 16 + 12, &excnt, sizeof(excnt));
  return f;
}

// A host's soft abort: the 16-byte query id of f, a frame of that query.
std::vector<ub1> SoftAbortOf(const std::vector<ub1> &f) {
  std::vector<ub1> a = Frame(VXLOMSG_QUEUE_TYPES_DATA, VXLOMSG_MSG_TYPES_QUERY_SOFT_ABORT, 16, 16);
  memcpy(a.data() + 16, f.data() + 16, 16);
  return a;
}

// A query's END_QUERY to its host: a RESULTS frame whose query-data header (48 bytes after the
// query id's) names the command (word at 32) and the query's status (word at 24).
std::vector<ub1> EndQueryOf(const std::vector<ub1> &f) {
  std::vector<ub1> e = Frame(VXLOMSG_QUEUE_TYPES_DATA, VXLOMSG_MSG_TYPES_RESULTS, 16, 48);
  std::fill(e.begin() + 16, e.end(), ub1{0});
  memcpy(e.data() + 16, f.data() + 16, 16);
  const ub4 end_query = 2, ok = 0, header = 48;
  memcpy(e.data() + 16 + 24, &ok, sizeof(ok));
  memcpy(e.data() + 16 + 32, &end_query, sizeof(end_query));
  memcpy(e.data() + 16 + 40, &header, sizeof(header));
  return e;
}

// A RESULTS frame of the query of f queued for sq as the node queues an answer: a network
// buffer and its vector, released by the send queue when it is sent or dropped.
void QueueAnswer(const std::vector<ub1> &f, fipc_sq_t *sq) {
  std::vector<ub1> r = Frame(VXLOMSG_QUEUE_TYPES_DATA, VXLOMSG_MSG_TYPES_RESULTS, 16, 96);
  memcpy(r.data() + 16, f.data() + 16, 16);
  auto *buf = static_cast<ub1 *>(vxlmrtm_malloc_nw(r.size()));
  memcpy(buf, r.data(), r.size());
  auto *v = static_cast<fipc_vec_t *>(vxlmrtm_malloc(sizeof(fipc_vec_t)));
  v->data_fipc_vec = buf;
  v->len_fipc_vec = static_cast<ub4>(r.size());
  ASSERT_TRUE(vxlcrtnw_sendq_add(v, sq, nullptr, vxlcrtnw_send_handler_cb, VXLCRTNW_QOS_LOW));
}

ub8 Queued() {
  ub8 n = 0;
  for (ub4 q = 0; q < VXLCRTNW_QOS_NUM_Q; q++) n += vxlcrtnw_sendq[q].count_vxlcrtnw_send_que_head;
  return n;
}

// Whether answer f to listener to is barred; what would go out lands in *out.
bool BarredFrame(const fipc_qname_t &to, const std::vector<ub1> &f,
                 std::vector<ub1> *out = nullptr) {
  std::vector<ub1> copy = f;
  const bool barred =
      vxlcrtnw_answer_is_barred(&to, copy.data(), static_cast<ub4>(copy.size())) == TRUE;
  if (out != nullptr) *out = copy;
  return barred;
}

// A RESULTS frame of rows of the query of f, a frame of that query.
std::vector<ub1> RowsOf(const std::vector<ub1> &f) {
  std::vector<ub1> r = Frame(VXLOMSG_QUEUE_TYPES_DATA, VXLOMSG_MSG_TYPES_RESULTS, 16, 96);
  memcpy(r.data() + 16, f.data() + 16, 16);
  return r;
}

}  // namespace

// A host's soft abort throws away the answers the node still has queued for that run. A run
// already in its cleanup takes no abort and would go on to send its END_QUERY, telling the host
// it ended well with rows missing: so once the purge dropped any answer, the run's later answers
// (its END_QUERY too) are barred, as those of a run whose answer connection was lost. A purge
// that dropped nothing bars nothing, and neither touches a rerun of the id under the next
// execution count, nor another host's query of the same id, nor what is queued for them.
TEST_F(HostQueries, ASoftAbortThatDroppedQueuedAnswersBarsTheRestOfTheRun) {
  const fipc_qname_t answers = Listener("127.0.0.96", 4096), twins = Listener("127.0.0.97", 4097);
  vxlcrtnw_sendq_init();
  fipc_tcp_crq_t host = HostConnection(8000, "127.0.0.1");
  fipc_tcp_crq_t twin = HostConnection(8001, "127.0.0.1");
  std::vector<ub1> cut = QueryNaming(0x81, answers);    // its rows queued when aborted
  std::vector<ub1> clean = QueryNaming(0x82, answers);  // nothing queued when aborted
  std::vector<ub1> rerun = Rerun(cut, 0x01020304);
  std::vector<ub1> twin_cut = QueryNaming(0x81, twins);
  for (std::vector<ub1> *q : {&cut, &clean}) {
    EXPECT_TRUE(From(host, *q));
  }
  From(twin, twin_cut);
  fipc_sq_t sq = {}, twin_sq = {};
  vxlcrtnw_bind_answers(&answers, &sq);
  vxlcrtnw_bind_answers(&twins, &twin_sq);
  for (int i = 0; i < 3; i++) QueueAnswer(cut, &sq);
  QueueAnswer(twin_cut, &twin_sq);
  const ub8 queued = Queued();
  EXPECT_FALSE(BarredFrame(answers, EndQueryOf(cut)));

  EXPECT_TRUE(From(host, SoftAbortOf(cut)));
  EXPECT_EQ(Queued(), queued - 3);  // the other host's answer of the same id stays
  EXPECT_TRUE(From(host, SoftAbortOf(clean)));
  // The host runs the first query again, under the next execution count, answered on the same
  // connection; its answers are queued and a stray abort of the first run drops none of them.
  From(host, rerun);
  vxlcrtnw_bind_answers(&answers, &sq);
  QueueAnswer(rerun, &sq);
  From(host, SoftAbortOf(cut));
  EXPECT_EQ(Queued(), queued - 2);

  struct Case {
    const char *what;
    fipc_qname_t to;
    std::vector<ub1> frame;
    bool barred;
  };
  const Case cases[] = {
      {"the cut run's END_QUERY", answers, EndQueryOf(cut), true},
      {"the cut run's rows", answers, RowsOf(cut), true},
      {"the clean run's END_QUERY", answers, EndQueryOf(clean), false},
      {"the clean run's rows", answers, RowsOf(clean), false},
      {"the rerun's END_QUERY", answers, EndQueryOf(rerun), false},
      {"the other host's query of the same id", twins, EndQueryOf(twin_cut), false},
      {"the cut run's id at another listener", Listener("127.0.0.98", 4098), EndQueryOf(cut),
       false},
      {"not an answer to a host", answers, AnswerOf(VXLOMSG_MSG_TYPES_QUERY_DATA, 0x81), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BarredFrame(c.to, c.frame), c.barred);
  }
  vxlcrtnw_sendq_purge(&sq);

  // The other host aborts its query of that id in turn: only its own queue is purged, and only
  // its run is barred.
  From(twin, SoftAbortOf(twin_cut));
  EXPECT_EQ(Queued(), queued - 4);
  EXPECT_TRUE(BarredFrame(twins, EndQueryOf(twin_cut)));
  EXPECT_FALSE(BarredFrame(answers, EndQueryOf(rerun)));
  EXPECT_FALSE(BarredFrame(answers, EndQueryOf(clean)));

  // The bars last until their queries have ended, and a while after.
  for (const std::vector<ub1> *q : {&cut, &clean, &rerun}) {
    const std::vector<ub1> &f = *q;
    vxlcrtnw_host_query_over(host.q.serial_fipc_crq, f.data() + 16, f.size() - 16,
                             VXLCRTNW_QUERY_ENDED);
  }
  Over(0x81, twins, twin);
  vxlcrtnw_forget_ended_queries(0);
  EXPECT_TRUE(BarredFrame(answers, EndQueryOf(cut)));
  EXPECT_TRUE(BarredFrame(twins, EndQueryOf(twin_cut)));
  EXPECT_FALSE(vxlcrtnw_end_cb(nullptr, nullptr, &host.q, FIPC_RET_EOS));
  EXPECT_FALSE(vxlcrtnw_end_cb(nullptr, nullptr, &twin.q, FIPC_RET_EOS));
  EXPECT_EQ(TakeWithdrawn(), std::vector<ub1>{});  // all had ended
  vxlcrtnw_forget_ended_queries(vxlcrt_monotonic_us() + 11000000);
  EXPECT_FALSE(BarredFrame(answers, EndQueryOf(cut)));
  EXPECT_FALSE(BarredFrame(twins, EndQueryOf(twin_cut)));
}

// A run that made a table keeps its whole answer through its host's soft abort: its END_QUERY is
// the host's only word that the table is there. A run of the same connection that made none is
// purged and barred as before.
TEST_F(HostQueries, ASoftAbortLeavesTheAnswerOfARunThatMadeATable) {
  const fipc_qname_t answers = Listener("127.0.0.99", 4099);
  vxlcrtnw_sendq_init();
  fipc_tcp_crq_t host = HostConnection(8100, "127.0.0.1");
  std::vector<ub1> writer = QueryNaming(0x91, answers);  // it promoted a table
  std::vector<ub1> reader = QueryNaming(0x92, answers);  // it made none
  for (std::vector<ub1> *q : {&writer, &reader}) {
    EXPECT_TRUE(From(host, *q));
  }
  fipc_sq_t sq = {};
  vxlcrtnw_bind_answers(&answers, &sq);
  vxlcrtnw_host_query_keeps_answer(host.q.serial_fipc_crq, writer.data() + 16, writer.size() - 16);
  for (int i = 0; i < 2; i++) {
    QueueAnswer(writer, &sq);
    QueueAnswer(reader, &sq);
  }
  const ub8 queued = Queued();
  From(host, SoftAbortOf(writer));
  EXPECT_EQ(Queued(), queued);
  EXPECT_FALSE(BarredFrame(answers, EndQueryOf(writer)));
  From(host, SoftAbortOf(reader));
  EXPECT_EQ(Queued(), queued - 2);
  EXPECT_TRUE(BarredFrame(answers, EndQueryOf(reader)));
  EXPECT_FALSE(BarredFrame(answers, EndQueryOf(writer)));
  vxlcrtnw_sendq_purge(&sq);
  for (const std::vector<ub1> *q : {&writer, &reader})
    vxlcrtnw_host_query_over(host.q.serial_fipc_crq, q->data() + 16, q->size() - 16,
                             VXLCRTNW_QUERY_ENDED);
  EXPECT_FALSE(vxlcrtnw_end_cb(nullptr, nullptr, &host.q, FIPC_RET_EOS));
  EXPECT_EQ(TakeWithdrawn(), std::vector<ub1>{});
}

// A host runs one query id again (the same id bytes) while the earlier run, ended, is still kept
// for its bar. Its soft abort is of the latest run: a rerun that made a table keeps its whole
// answer, and a rerun that made none is barred for as long as it runs, not for as long as the
// earlier run is kept. Whichever run made a table, the purge never takes its END_QUERY.
TEST_F(HostQueries, ASoftAbortOfARerunIsOfTheLatestRun) {
  const fipc_qname_t answers = Listener("127.0.0.95", 4095);
  vxlcrtnw_sendq_init();
  struct Case {
    const char *what;
    ub1 qid;
    bool earlier_made_table;
    bool rerun_made_table;
    bool purged;  // the soft abort drops the queued answers and bars the rerun
  };
  const Case cases[] = {
      {"neither made a table", 0xa1, false, false, true},
      {"the rerun made a table", 0xa2, false, true, false},
      {"the earlier run made a table", 0xa3, true, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fipc_tcp_crq_t host = HostConnection(8200 + c.qid, "127.0.0.1");
    const ub8 conn = host.q.serial_fipc_crq;
    std::vector<ub1> earlier = QueryNaming(c.qid, answers);
    fipc_sq_t sq = {};
    // The earlier run: answered, its END_QUERY still queued, ended on this node.
    From(host, earlier);
    vxlcrtnw_bind_answers(&answers, &sq);
    if (c.earlier_made_table)
      vxlcrtnw_host_query_keeps_answer(conn, earlier.data() + 16, earlier.size() - 16);
    QueueAnswer(earlier, &sq);
    vxlcrtnw_host_query_over(conn, earlier.data() + 16, earlier.size() - 16, VXLCRTNW_QUERY_ENDED);
    // The rerun, its answers queued behind.
    std::vector<ub1> run = earlier;
    From(host, run);
    vxlcrtnw_bind_answers(&answers, &sq);
    if (c.rerun_made_table)
      vxlcrtnw_host_query_keeps_answer(conn, run.data() + 16, run.size() - 16);
    QueueAnswer(run, &sq);
    QueueAnswer(run, &sq);
    const ub8 queued = Queued();
    From(host, SoftAbortOf(run));
    EXPECT_EQ(Queued(), c.purged ? queued - 3 : queued);
    EXPECT_EQ(BarredFrame(answers, EndQueryOf(run)), c.purged);
    EXPECT_FALSE(BarredFrame(answers, EndQueryOf(earlier)));
    // The earlier run is forgotten; the rerun still runs, and stays barred when it was.
    vxlcrtnw_forget_ended_queries(vxlcrt_monotonic_us() + 11000000);
    EXPECT_EQ(BarredFrame(answers, EndQueryOf(run)), c.purged);
    vxlcrtnw_sendq_purge(&sq);
    vxlcrtnw_host_query_over(conn, run.data() + 16, run.size() - 16, VXLCRTNW_QUERY_ENDED);
    EXPECT_FALSE(vxlcrtnw_end_cb(nullptr, nullptr, &host.q, FIPC_RET_EOS));
    vxlcrtnw_forget_ended_queries(vxlcrt_monotonic_us() + 11000000);
    EXPECT_FALSE(BarredFrame(answers, EndQueryOf(run)));
  }
  EXPECT_EQ(TakeWithdrawn(), std::vector<ub1>{});
}

// The host soft-aborts a run whose answers were queued (the purge drops them and bars the run)
// and sends the same query id again at once, on the same connection, answered on the same one.
// The earlier run may still send: rows and its END_QUERY handed on before its end, or, when the
// abort came too late, anything until it ends. The two runs' frames carry the same id bytes and
// come in no fixed order (an ended run's END_QUERY may come after the new run's answers): each
// is told by the run its id is marked with, so the earlier run's stay barred and the new run's
// go out, with the host's own bytes in their query id.
TEST_F(HostQueries, ARunSentAgainAnswersFreelyWhateverTheBarredRunStillSends) {
  const fipc_qname_t answers = Listener("127.0.0.89", 4089);
  vxlcrtnw_sendq_init();
  enum class Order {
    kNewFirst,       // all of the new run's answers come before any of the earlier run's
    kNewEndBetween,  // an earlier row, the new run's rows and END_QUERY, the earlier END_QUERY
    kEarlierFirst,   // the earlier run's answers, then the new run's
  };
  struct Case {
    const char *what;
    ub1 qid;
    bool ended_before_abort;  // the earlier run had ended, its END_QUERY on its way
    Order order;
  };
  const Case cases[] = {
      {"ended, the new run's answers first", 0xb1, true, Order::kNewFirst},
      {"ended, the new run's END_QUERY between", 0xb2, true, Order::kNewEndBetween},
      {"ended, in order", 0xb3, true, Order::kEarlierFirst},
      {"running, the new run's answers first", 0xb4, false, Order::kNewFirst},
      {"running, in order", 0xb5, false, Order::kEarlierFirst},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fipc_tcp_crq_t host = HostConnection(8300 + c.qid, "127.0.0.1");
    const ub8 conn = host.q.serial_fipc_crq;
    std::vector<ub1> earlier = QueryNaming(c.qid, answers);
    const auto over = [conn](const std::vector<ub1> &run) {
      vxlcrtnw_host_query_over(conn, run.data() + 16, run.size() - 16, VXLCRTNW_QUERY_ENDED);
    };
    fipc_sq_t sq = {};
    ASSERT_TRUE(From(host, earlier));
    vxlcrtnw_bind_answers(&answers, &sq);
    for (int i = 0; i < 2; i++) QueueAnswer(earlier, &sq);
    if (c.ended_before_abort) over(earlier);
    const ub8 queued = Queued();
    From(host, SoftAbortOf(earlier));
    EXPECT_EQ(Queued(), queued - 2);
    std::vector<ub1> rerun = QueryNaming(c.qid, answers);
    ASSERT_TRUE(From(host, rerun));
    vxlcrtnw_bind_answers(&answers, &sq);
    // The same id bytes but for the padding, where the node marks the run.
    EXPECT_EQ(memcmp(earlier.data() + 16, rerun.data() + 16, 10), 0);
    EXPECT_NE(memcmp(earlier.data() + 26, rerun.data() + 26, 2), 0);

    struct Answer {
      std::vector<ub1> frame;
      bool barred;
    };
    const Answer old_rows{RowsOf(earlier), true}, old_end{EndQueryOf(earlier), true};
    const Answer new_rows{RowsOf(rerun), false}, new_end{EndQueryOf(rerun), false};
    std::vector<const Answer *> sequence;
    switch (c.order) {
      case Order::kNewFirst:
        sequence = {&new_rows, &new_end, &old_rows, &old_end};
        break;
      case Order::kNewEndBetween:
        sequence = {&old_rows, &new_rows, &new_end, &old_end};
        break;
      case Order::kEarlierFirst:
        sequence = {&old_rows, &old_end, &new_rows, &new_end};
        break;
    }
    for (const Answer *a : sequence) {
      SCOPED_TRACE(a->barred ? "the earlier run's" : "the new run's");
      if (a == &new_end) over(rerun);
      std::vector<ub1> out;
      EXPECT_EQ(BarredFrame(answers, a->frame, &out), a->barred);
      // What goes out carries the id as the host sent it (it filled every byte with the qid).
      if (!a->barred) {
        EXPECT_EQ(out[26], c.qid);
        EXPECT_EQ(out[27], c.qid);
      }
    }
    if (!c.ended_before_abort) over(earlier);
    vxlcrtnw_sendq_purge(&sq);
    EXPECT_FALSE(vxlcrtnw_end_cb(nullptr, nullptr, &host.q, FIPC_RET_EOS));
    EXPECT_EQ(TakeWithdrawn(), std::vector<ub1>{});
    vxlcrtnw_forget_ended_queries(vxlcrt_monotonic_us() + 11000000);
    EXPECT_EQ(vxlcrtnw_host_queries_kept(), kept_);
  }
}

// A run ends with its END_QUERY on its way when its answer connection is lost: it is barred, and
// its destination goes with the connection, so the control thread drops that END_QUERY for want
// of a connection record without it ever passing the notes. The host sends the same id again on
// a new connection, answered on a fresh one: the new run answers at once, while what the
// earlier run still sends stays barred.
TEST_F(HostQueries, ARunSentAgainAfterTheLossOfItsAnswerConnectionAnswersAtOnce) {
  const fipc_qname_t answers = Listener("127.0.0.88", 4088);
  fipc_tcp_crq_t host = HostConnection(8400, "127.0.0.1");
  fipc_tcp_crq_t again = HostConnection(8401, "127.0.0.1");
  std::vector<ub1> earlier = QueryNaming(0xc1, answers);
  ASSERT_TRUE(From(host, earlier));
  const fipc_sq_t lost = {}, fresh = {};
  vxlcrtnw_bind_answers(&answers, &lost);
  vxlcrtnw_host_query_over(host.q.serial_fipc_crq, earlier.data() + 16, earlier.size() - 16,
                           VXLCRTNW_QUERY_ENDED);
  EXPECT_EQ(vxlcrtnw_withdraw_answered_at(&answers, &lost), 0u);  // it had ended
  EXPECT_FALSE(vxlcrtnw_end_cb(nullptr, nullptr, &host.q, FIPC_RET_EOS));
  std::vector<ub1> rerun = QueryNaming(0xc1, answers);
  ASSERT_TRUE(From(again, rerun));
  vxlcrtnw_bind_answers(&answers, &fresh);
  EXPECT_FALSE(BarredFrame(answers, RowsOf(rerun)));
  EXPECT_TRUE(BarredFrame(answers, RowsOf(earlier)));
  vxlcrtnw_host_query_over(again.q.serial_fipc_crq, rerun.data() + 16, rerun.size() - 16,
                           VXLCRTNW_QUERY_ENDED);
  EXPECT_FALSE(BarredFrame(answers, EndQueryOf(rerun)));
  EXPECT_TRUE(BarredFrame(answers, EndQueryOf(earlier)));
  EXPECT_FALSE(vxlcrtnw_end_cb(nullptr, nullptr, &again.q, FIPC_RET_EOS));
  EXPECT_EQ(TakeWithdrawn(), std::vector<ub1>{});
}

// A host runs one query id many times over (each run ended, kept for its bar), its answers on
// one connection for the first half and on a fresh one, after the first was lost, for the
// second: each run is marked apart, and only the first half's answers are barred.
TEST_F(HostQueries, ManyRunsOfOneIdAreEachBarredOnTheirOwn) {
  const fipc_qname_t answers = Listener("127.0.0.85", 4085);
  fipc_tcp_crq_t host = HostConnection(8700, "127.0.0.1");
  const fipc_sq_t lost = {}, fresh = {};
  std::vector<std::vector<ub1>> runs(80, QueryNaming(0xe1, answers));
  std::set<std::pair<ub1, ub1>> marks;
  for (size_t i = 0; i < runs.size(); i++) {
    ASSERT_TRUE(From(host, runs[i]));
    marks.insert({runs[i][26], runs[i][27]});
    vxlcrtnw_bind_answers(&answers, i < runs.size() / 2 ? &lost : &fresh);
    vxlcrtnw_host_query_over(host.q.serial_fipc_crq, runs[i].data() + 16, runs[i].size() - 16,
                             VXLCRTNW_QUERY_ENDED);
  }
  EXPECT_EQ(marks.size(), runs.size());
  EXPECT_EQ(vxlcrtnw_withdraw_answered_at(&answers, &lost), 0u);  // all had ended
  for (size_t i = 0; i < runs.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(BarredFrame(answers, RowsOf(runs[i])), i < runs.size() / 2);
    EXPECT_EQ(BarredFrame(answers, EndQueryOf(runs[i])), i < runs.size() / 2);
  }
  EXPECT_FALSE(vxlcrtnw_end_cb(nullptr, nullptr, &host.q, FIPC_RET_EOS));
  EXPECT_EQ(TakeWithdrawn(), std::vector<ub1>{});
}

// A query is kept for its withdrawal as long as it runs, however many other queries come and
// go meanwhile, and forgotten once it ends: a query that ended is not withdrawn.
TEST_F(HostQueries, AQueryIsWithdrawnHoweverManyQueriesCameAfterIt) {
  const fipc_qname_t a = Listener("127.0.0.93", 4093), b = Listener("127.0.0.94", 4094);
  fipc_tcp_crq_t host_a = HostConnection(6000, "127.0.0.1");
  fipc_tcp_crq_t host_b = host_a;
  host_b.q.serial_fipc_crq = 6001;
  From(host_a, QueryNaming(0x51, a));
  From(host_a, QueryNaming(0x52, a));
  for (int i = 0; i < 1000; i++) {
    const ub1 qid = static_cast<ub1>(0x60 + i % 64);
    From(host_b, QueryNaming(qid, b));
    Over(qid, b, host_b);
  }
  vxlcrtnw_forget_ended_queries(vxlcrt_monotonic_us() + 11000000);
  EXPECT_EQ(vxlcrtnw_host_queries_kept(), kept_ + 2);
  Over(0x52, a, host_a);
  const fipc_sq_t lost = {};
  vxlcrtnw_bind_answers(&a, &lost);
  EXPECT_EQ(vxlcrtnw_withdraw_answered_at(&a, &lost), 1u);
  EXPECT_EQ(TakeWithdrawn(), (std::vector<ub1>{0x51}));
  EXPECT_FALSE(vxlcrtnw_end_cb(nullptr, nullptr, &host_b.q, FIPC_RET_EOS));
  EXPECT_EQ(TakeWithdrawn(), std::vector<ub1>{});
  Over(0x51, a, host_a);
}

// A query refused before it ran is forgotten at once, whatever its frame held; the end of a
// query touches only the note of the connection it came on, though another host's query of the
// same id names the same listener.
TEST_F(HostQueries, ARefusedQueryIsForgottenAtOnceAndAnEndIsTheConnectionsOwn) {
  const fipc_qname_t a = Listener("127.0.0.95", 4095);
  fipc_tcp_crq_t one = HostConnection(7000, "127.0.0.1");
  fipc_tcp_crq_t two = one;
  two.q.serial_fipc_crq = 7001;
  for (int i = 0; i < 1000; i++) {
    From(one, QueryNaming(static_cast<ub1>(i), a));
    Over(static_cast<ub1>(i), a, one, VXLCRTNW_QUERY_REFUSED);
  }
  // The ABORT_DONE of a refused run comes after its note has gone: it goes out, the node's mark
  // of the run not with it.
  std::vector<ub1> refused = AnswerOf(VXLOMSG_MSG_TYPES_RESULTS, 0x10);
  memcpy(refused.data() + 16, Latest(0x10, a).data() + 16, 16);
  EXPECT_NE(refused[26] | refused[27], 0);
  EXPECT_FALSE(vxlcrtnw_answer_is_barred(&a, refused.data(), 64));
  EXPECT_EQ(refused[26] | refused[27], 0);
  // A frame too short to name a listener: its refusal reads the note's id as its noting did.
  std::vector<ub1> cut = QueryNaming(0x71, a);
  cut.resize(16 + 40);  // marked with its run as it is handed on
  From(one, cut);
  EXPECT_EQ(vxlcrtnw_host_queries_kept(), kept_ + 1);
  vxlcrtnw_host_query_over(one.q.serial_fipc_crq, cut.data() + 16, cut.size() - 16,
                           VXLCRTNW_QUERY_REFUSED);
  EXPECT_EQ(vxlcrtnw_host_queries_kept(), kept_);
  // A frame the dispatcher drops takes its note with it; another type's frame touches none.
  std::vector<ub1> dropped = QueryNaming(0x73, a);
  From(one, dropped);
  EXPECT_EQ(vxlcrtnw_host_queries_kept(), kept_ + 1);
  std::vector<ub1> other = dropped;
  other[4] = VXLOMSG_MSG_TYPES_LOAD;  // the type, a 4-byte word after the queue
  vxlcrtnw_dropped_by_dispatcher(one.q.serial_fipc_crq, other.data(), other.size());
  EXPECT_EQ(vxlcrtnw_host_queries_kept(), kept_ + 1);
  vxlcrtnw_dropped_by_dispatcher(one.q.serial_fipc_crq, dropped.data(), dropped.size());
  EXPECT_EQ(vxlcrtnw_host_queries_kept(), kept_);

  From(one, QueryNaming(0x72, a));
  From(two, QueryNaming(0x72, a));
  Over(0x72, a, two);
  EXPECT_FALSE(vxlcrtnw_end_cb(nullptr, nullptr, &two.q, FIPC_RET_EOS));
  EXPECT_EQ(TakeWithdrawn(), std::vector<ub1>{});
  EXPECT_FALSE(vxlcrtnw_end_cb(nullptr, nullptr, &one.q, FIPC_RET_EOS));
  withdrawn_from_.clear();
  EXPECT_EQ(TakeWithdrawn(), std::vector<ub1>{0x72});
  // The soft abort names the connection the query came on: only its query of that id ends.
  EXPECT_EQ(withdrawn_from_, std::vector<ub8>{7000});
}

// A frame the dispatcher core cannot take (the outbound queue at its threshold here) is not lost
// on its own, leaving a gap its sender's later frames would hide: its connection is closed, so
// that its end is dealt with as a broken connection's. A host query's note goes with its frame.
TEST_F(ReceivePath, AFrameTheDispatcherCannotTakeEndsItsConnection) {
  const ub4 types[] = {VXLOMSG_MSG_TYPES_QUERY, VXLOMSG_MSG_TYPES_LOAD,
                       VXLOMSG_MSG_TYPES_QUERY_SOFT_ABORT, VXLOMSG_MSG_TYPES_QUERY_DATA,
                       VXLOMSG_MSG_TYPES_QUERY_BCAST};
  ub8 serial = 3000;
  for (ub4 typ : types) {
    SCOPED_TRACE(typ);
    std::vector<ub1> f = Frame(VXLOMSG_QUEUE_TYPES_DATA, typ, 16, 112);
    std::fill(f.begin() + 16, f.begin() + 32, static_cast<ub1>(0x40 + typ));  // the query id
    const ub4 kept = vxlcrtnw_host_queries_kept();
    for (bool full : {true, false}) {
      SCOPED_TRACE(full ? "queue full" : "queue with room");
      fipc_tcp_crq_t conn = HostConnection(++serial, "10.1.2.3");
      conn.q.state__fipc_crq = ESTABLISHED_FIPC_QSTATE;
      if (full) vxlcrtmb_sendq.count_vxlcrtmb_send_q_head = VXLCRTMB_SENDQ_THRESH;
      bool handed_on = false;
      boolean ret = TRUE;
      vxlglog_limit_reset();
      const std::string log = Deliver(f, &handed_on, &ret, "10.1.2.3", &conn);
      if (full) vxlcrtmb_sendq.count_vxlcrtmb_send_q_head = 1;
      EXPECT_FALSE(ret);  // freed here or handed on, never the transport's
      EXPECT_EQ(handed_on, !full);
      EXPECT_EQ(conn.q.state__fipc_crq, full ? DISCONNECTED_FIPC_QSTATE : ESTABLISHED_FIPC_QSTATE);
      EXPECT_EQ(vxltest::Occurrences(log, "dispatcher core unreachable"), full ? 1u : 0u) << log;
      if (full) {
        EXPECT_NE(log.find("its connection is closed"), std::string::npos) << log;
        EXPECT_EQ(vxlcrtnw_host_queries_kept(), kept);
      }
      // The query handed on stays noted until it is over.
      if (!full && typ == VXLOMSG_MSG_TYPES_QUERY) {
        EXPECT_EQ(vxlcrtnw_host_queries_kept(), kept + 1);
        vxlcrtnw_host_query_over(serial, delivered_.data() + 16, delivered_.size() - 16,
                                 VXLCRTNW_QUERY_REFUSED);
        EXPECT_EQ(vxlcrtnw_host_queries_kept(), kept);
      }
    }
  }
}

TEST_F(ReceivePath, FailedReceiveLeavesTheBufferToTheTransport) {
  ub1 bytes[4] = {0, 0, 0, 0};
  fipc_vec_t vec = {bytes, sizeof(bytes)};
  EXPECT_TRUE(vxlcrtnw_recv_cb(nullptr, nullptr, nullptr, &vec, FIPC_RET_EOS));
  EXPECT_TRUE(vxlcrtnw_recv_cb(nullptr, nullptr, nullptr, &vec, FIPC_RET_FAIL_NET + 104));
}

TEST(ReceivePathAccept, RuntimeConnectionsOnlyAfterJoining) {
  struct Case {
    boolean joined;
    fipc_queue_id_t id;
    boolean accepted;
  } cases[] = {
      {FALSE, FIPC_QUEUE_ID_NOT_SET, TRUE},
      {FALSE, FIPC_QUEUE_ID_FLUSH_CONNECTION, TRUE},
      {FALSE, FIPC_QUEUE_ID_SETUP_CONNECTION, TRUE},
      {FALSE, FIPC_QUEUE_ID_RUNTIME_CONNECTION, FALSE},
      {FALSE, FIPC_QUEUE_ID_CUSTOM_CONNECTION, FALSE},
      {TRUE, FIPC_QUEUE_ID_SETUP_CONNECTION, TRUE},
      {TRUE, FIPC_QUEUE_ID_RUNTIME_CONNECTION, TRUE},
      {TRUE, FIPC_QUEUE_ID_CUSTOM_CONNECTION, TRUE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "joined " << int(c.joined) << " queue " << c.id);
    vxlcrtnw_bootstrap_done = c.joined;
    EXPECT_EQ(vxlcrtnw_accept_cb(nullptr, nullptr, c.id), c.accepted);
  }
  vxlcrtnw_bootstrap_done = FALSE;
}

}  // namespace

}  // namespace control_receive_path_test
