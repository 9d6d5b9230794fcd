// The control thread's mailbox handlers for worker send requests: unicast,
// broadcast, open-connection and the dispatcher's registration.
//
// The handlers run against a real transport context on loopback. Peers are
// plain listening sockets that never accept: a send queue to one connects in
// the kernel's backlog, which is all the handlers need. Nothing is polled
// unless a test says so, so queued sends stay in the pending-send lists and
// posted ones in their send queue's buffer list, where the tests read them
// and complete them by hand as the transport would.
#include "control/control_thread.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "base/logging.h"
#include "base/memory.h"
#include "base/node_config.h"
#include "control/control_ha.h"
#include "control/control_state.h"
#include "control/destinations.h"
#include "control/fipc.h"
#include "control/network_send.h"
#include "control/receive_path.h"
#include "control/send_queues.h"
#include "runtime/mailbox.h"

namespace control_control_thread_test {

namespace {

using ctltest::Entries;
using ctltest::Logs;
using ctltest::Occurrences;
using ctltest::Phy;

// A control-mailbox message: 8-byte header, the record at offset 8.
struct MboxMsg {
  alignas(8) ub1 bytes[VXLGRTMB_CONTROL_PAYLOAD_OFFSET + VXLMRTNW_MAX_CONTROL_RECORD] = {};
  vxlgrtmb_message_t *msg() { return reinterpret_cast<vxlgrtmb_message_t *>(bytes); }
};

template <typename T>
MboxMsg Message(ub1 category, const T &record) {
  static_assert(sizeof(T) <= VXLMRTNW_MAX_CONTROL_RECORD);
  MboxMsg m;
  m.msg()->header.category = category;
  memcpy(m.bytes + VXLGRTMB_CONTROL_PAYLOAD_OFFSET, &record, sizeof(record));
  return m;
}

// A send buffer of len bytes (at least 1) whose first byte is tag.
void *NewBuffer(ub4 len, ub1 tag) {
  auto *b = static_cast<ub1 *>(vxlmrtm_calloc_nw(1, len == 0 ? 1 : len));
  b[0] = tag;
  return b;
}

vxlgrtnw_ucst_t Unicast(ub4 type, ub8 id, ub2 inst, ub2 frag, ub4 len = 64, ub1 tag = 1) {
  vxlgrtnw_ucst_t u = {};
  u.pay_vxlgrtnw_ucst = NewBuffer(len, tag);
  u.len_vxlgrtnw_ucst = len;
  u.type_vxlgrtnw_ucst = type;
  u.id_vxlgrtnw_ucst = id;
  u.inst_id_vxlgrtnw_ucst = inst;
  u.frag_id_vxlgrtnw_ucst = frag;
  return u;
}

vxlgrtnw_destaddr_t Rdbms(ub8 fg, ub2 inst, ub2 frag) {
  vxlgrtnw_destaddr_t d;
  vxlgrtnw_set_rdbms_destaddr(&d, fg, inst, frag);
  return d;
}

// The control thread's state as its start-up leaves it: transport context,
// destination map, logical-id table and empty pending-send lists.
class ControlThread : public ctltest::ControlState {
 protected:
  void TearDown() override {
    // Pending sends release their buffers; posted ones complete with
    // TERMINATE when the transport ends.
    vxlcrtnw_sendq_purge(nullptr);
    fipc_fini(ctx_);
    ReleaseState();
    vxlcrtnw_gl_node = 0;
    vxlcrtnw_gl_domain = 0;
  }

  fipc_sq_t *OpenQueue() {
    fipc_qname_t name = Listener();
    fipc_sq_t *sq = nullptr;
    EXPECT_EQ(fipc_create_sq(ctx_, &sq, &name, FIPC_QUEUE_ID_RUNTIME_CONNECTION), FIPC_RET_SUCC);
    return sq;
  }

  // Runs the unicast handler on u and returns the log.
  static std::string SendUnicast(const vxlgrtnw_ucst_t &u, ub1 category = VXLGRTT_MBOX_UCST) {
    MboxMsg m = Message(category, u);
    Logs logs;
    vxlcrtmb_generic_handler(m.msg());
    return logs.Text();
  }

  static std::string SendBroadcast(void *pay, ub4 len, ub2 numnodes) {
    vxlgrtnw_bcst_t b = {};
    b.pay_vxlgrtnw_bcst = pay;
    b.len_vxlgrtnw_bcst = len;
    b.numnodes_vxlgrtnw_bcst = numnodes;
    MboxMsg m = Message(VXLGRTT_MBOX_BCST, b);
    Logs logs;
    vxlcrtmb_bcast_handler(m.msg());
    return logs.Text();
  }

  // Completes the oldest message posted on sq, as the transport does once it
  // has written it.
  void CompleteOldest(fipc_sq_t *sq, fipc_ret_t status) {
    auto *s = reinterpret_cast<fipc_tcp_sq_t *>(sq);
    fipc_tcp_buffer_entry_t *e = s->buffers__fipc_tcp_sq.head;
    ASSERT_NE(e, nullptr);
    s->buffers__fipc_tcp_sq.head = e->next;
    if (e->next != nullptr)
      e->next->prev = nullptr;
    else
      s->buffers__fipc_tcp_sq.tail = nullptr;
    e->cb(&ctx_->ctx, sq, e->vec, e->cookie, status);
    ctx_->ctx.fipc_ctx_int_alloc.mfree_fipc_alloc_ctx(nullptr, e, "test");
  }

  static int PostedCount(fipc_sq_t *sq) {
    int n = 0;
    for (auto *e = reinterpret_cast<fipc_tcp_sq_t *>(sq)->buffers__fipc_tcp_sq.head; e != nullptr;
         e = e->next)
      n++;
    return n;
  }

  int SendQueueCount() const {
    int n = 0;
    for (fipc_tcp_sq_t *s = ctx_->sq_head__fipc_tcp_ctx; s != nullptr; s = s->next__fipc_tcp_sq)
      n++;
    return n;
  }
};

// ---- Unicast ----

// Each kind of destination is found in the map and queued, with the VISK's
// traffic on list 0 and everything else on list 1.
TEST_F(ControlThread, UnicastIsQueuedForEachKindOfDestination) {
  fipc_sq_t *visk = OpenQueue();
  fipc_sq_t *host = OpenQueue();
  fipc_sq_t *peer = OpenQueue();
  File(Rdbms(0, 0, 0), visk);
  File(Rdbms(5, 2, 1), host);
  File(Phy(2, 9), peer);
  ASSERT_EQ(vxlgrtnw_set_clid_map(7, 2, 9), RT_OK);
  struct Case {
    const char *name;
    vxlgrtnw_ucst_t req;
    ub4 list;
    fipc_sq_t *sq;
  } cases[] = {
      {"VISK", Unicast(VXLGRTNW_DESTADDR_TYPE_RDBMS, 0, 0, 0, 64, 10), VXLCRTNW_QOS_LOW, visk},
      {"host endpoint", Unicast(VXLGRTNW_DESTADDR_TYPE_RDBMS, 5, 2, 1, 64, 11), VXLCRTNW_QOS_HIGH,
       host},
      {"logical id", Unicast(VXLGRTNW_DESTADDR_TYPE_DPU_LOG, 7, 0, 0, 64, 12), VXLCRTNW_QOS_HIGH,
       peer},
      // Physical: the domain is the low 16 bits of id, the node is inst.
      {"physical", Unicast(VXLGRTNW_DESTADDR_TYPE_DPU_PHY, 0x50002, 9, 0, 64, 13),
       VXLCRTNW_QOS_HIGH, peer},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string log = SendUnicast(c.req);
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    std::vector<vxlcrtnw_send_que_t *> got = Entries(c.list);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(Entries(c.list ^ 1u).empty());
    vxlcrtnw_send_que_t *e = got[0];
    EXPECT_EQ(e->rque_vxlcrtnw_send_que, c.sq);
    EXPECT_EQ(e->cb_fn_vxlcrtnw_send_que, vxlcrtnw_send_handler_cb);
    EXPECT_EQ(e->cookie_vxlcrtnw_send_que, nullptr);
    EXPECT_EQ(e->vec_vxlcrtnw_send_que->data_fipc_vec, c.req.pay_vxlgrtnw_ucst);
    EXPECT_EQ(e->vec_vxlcrtnw_send_que->len_fipc_vec, c.req.len_vxlgrtnw_ucst);
    vxlcrtnw_sendq_purge(nullptr);
  }
}

// The HA category is served by the same handler.
TEST_F(ControlThread, HaCategoryRequestIsQueuedLikeAUnicast) {
  fipc_sq_t *visk = OpenQueue();
  File(Rdbms(0, 0, 0), visk);
  SendUnicast(Unicast(VXLGRTNW_DESTADDR_TYPE_RDBMS, 0, 0, 0), VXLGRTT_MBOX_HA);
  ASSERT_EQ(Entries(VXLCRTNW_QOS_LOW).size(), 1u);
  EXPECT_EQ(Entries(VXLCRTNW_QOS_LOW)[0]->rque_vxlcrtnw_send_que, visk);
}

// Every way a request can fail is logged and drops it, freeing its buffer
// (the leak checker reports a buffer that is not).
TEST_F(ControlThread, UnicastFailuresAreLoggedAndDropped) {
  File(Phy(2, 9), OpenQueue());
  File(Phy(3, 4), OpenQueue(), 0);
  File(Phy(3, 5), nullptr);  // its send queue could not be opened
  File(Rdbms(0, 0, 0), OpenQueue(), 0);
  ASSERT_EQ(vxlgrtnw_set_clid_map(7, 2, 9), RT_OK);
  ASSERT_EQ(vxlgrtnw_set_clid_map(8, 4, 4), RT_OK);
  struct Case {
    vxlgrtnw_ucst_t req;
    const char *log;
  } cases[] = {
      {Unicast(3, 7, 0, 0), "Unknown destination address type: 3"},
      {Unicast(0xFFFFFFFFu, 7, 0, 0), "Unknown destination address type: -1"},
      {Unicast(VXLGRTNW_DESTADDR_TYPE_DPU_LOG, 9, 0, 0), "Unknown logical address: 9"},
      {Unicast(VXLGRTNW_DESTADDR_TYPE_DPU_LOG, 1441, 0, 0), "Unknown logical address: 1441"},
      // Not logical id 7 cut to 16 bits.
      {Unicast(VXLGRTNW_DESTADDR_TYPE_DPU_LOG, 0x10007, 0, 0), "Unknown logical address: 65543"},
      {Unicast(VXLGRTNW_DESTADDR_TYPE_DPU_LOG, 8, 0, 0),
       "No connection established for destaddr domain 4, node 4"},
      {Unicast(VXLGRTNW_DESTADDR_TYPE_DPU_PHY, 2, 10, 0),
       "No connection established for destaddr domain 2, node 10"},
      {Unicast(VXLGRTNW_DESTADDR_TYPE_RDBMS, 6, 3, 0),
       "No connection established for destaddr domain 6, node 3"},
      {Unicast(VXLGRTNW_DESTADDR_TYPE_DPU_PHY, 3, 5, 0),
       "No connection established for destaddr domain 3, node 5"},
      {Unicast(VXLGRTNW_DESTADDR_TYPE_DPU_PHY, 3, 4, 0),
       "The connection is not enabled for communication domain 3 node 4"},
      {Unicast(VXLGRTNW_DESTADDR_TYPE_RDBMS, 0, 0, 0),
       "The connection is not enabled for communication domain 0 node 0"},
      {Unicast(VXLGRTNW_DESTADDR_TYPE_DPU_LOG, 7, 0, 0, VXLCRT_MAX_UNICAST_LEN + 1),
       "Packet size too big to send. Failing Send"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.log);
    std::string log = SendUnicast(c.req);
    EXPECT_EQ(Occurrences(log, c.log), 1) << log;
    EXPECT_TRUE(Entries(VXLCRTNW_QOS_LOW).empty());
    EXPECT_TRUE(Entries(VXLCRTNW_QOS_HIGH).empty());
  }
}

// A peer's query-data message (rows or a relation's end, or a broadcast's) of query qid from
// host fg, in a buffer of its own.
constexpr ub4 kQueryDataLen = VXLOMSG_HDR_SIZE + 48;
void *QueryDataBuffer(ub8 qid, ub8 fg, ub4 typ = VXLOMSG_MSG_TYPES_QUERY_DATA) {
  auto *b = static_cast<ub1 *>(NewBuffer(kQueryDataLen, 0));
  const vxlomsg_msghdr_t h = {64, typ, VXLOMSG_HDR_SIZE};
  memcpy(b, &h, sizeof(h));
  memcpy(b + VXLOMSG_HDR_SIZE, &qid, sizeof(qid));
  memcpy(b + VXLOMSG_HDR_SIZE + 16, &fg, sizeof(fg));
  return b;
}

// The message of QueryDataBuffer to domain 3 node 4, or to the node given.
// run: the padding of the query id, where the node marks the run of a host's query.
vxlgrtnw_ucst_t PeerQueryData(ub8 qid, ub8 fg, ub2 domain = 3, ub2 node = 4, ub2 run = 0) {
  vxlgrtnw_ucst_t u = Unicast(VXLGRTNW_DESTADDR_TYPE_DPU_PHY, domain, node, 0, 1);
  vxlmrtm_free_nw(u.pay_vxlgrtnw_ucst);
  u.pay_vxlgrtnw_ucst = QueryDataBuffer(qid, fg);
  memcpy(static_cast<ub1 *>(u.pay_vxlgrtnw_ucst) + 16 + 10, &run, sizeof(run));
  u.len_vxlgrtnw_ucst = kQueryDataLen;
  return u;
}

// Refuses the next allocation of refused_bytes, once.
std::atomic<vxlocot_size_t> refused_bytes{0};
boolean RefuseOnce(vxlocot_size_t bytes) {
  vxlocot_size_t want = bytes;
  return refused_bytes.compare_exchange_strong(want, 0) && bytes != 0 ? TRUE : FALSE;
}

// Once a query's message to a peer was dropped (on the disabled connection, or because it could
// not be queued), its later messages to that peer are dropped too, lest the peer count the
// relation's end after a hole; other queries' messages, and the same id of another host, go.
TEST_F(ControlThread, PeerQueryTrafficAfterADropIsDropped) {
  enum Drop { kDisabled, kListFull, kNoRecord };
  // Each way, and each run of the test in one process, has a host of its own, so that it starts
  // without a note (notes outlive a test).
  static ub8 runs = 0;
  const ub8 host = 0x515000 + (++runs << 4);
  struct Way {
    const char *name;
    Drop drop;
    ub8 fg;
  } ways[] = {{"disabled connection", kDisabled, host},
              {"the list full", kListFull, host + 2},
              {"no memory for the send record", kNoRecord, host + 4}};
  fipc_sq_t *peer = OpenQueue();
  vxlcrtnw_conn_info_t *conn = File(Phy(3, 4), peer);
  for (const Way &w : ways) {
    SCOPED_TRACE(w.name);
    std::string log;
    switch (w.drop) {
      case kDisabled:
        conn->enabled_vxlcrtnw_conn_info = 0;
        log = SendUnicast(PeerQueryData(41, w.fg));
        conn->enabled_vxlcrtnw_conn_info = 1;
        EXPECT_EQ(
            Occurrences(log, "The connection is not enabled for communication domain 3 node 4"), 1)
            << log;
        break;
      case kListFull:
        vxlcrtnw_sendq[VXLCRTNW_QOS_HIGH].count_vxlcrtnw_send_que_head = VXLCRTNW_SENDQ_THRESH;
        log = SendUnicast(PeerQueryData(41, w.fg));
        vxlcrtnw_sendq[VXLCRTNW_QOS_HIGH].count_vxlcrtnw_send_que_head = 0;
        EXPECT_EQ(Occurrences(log, "Adding to send queue failed"), 1) << log;
        break;
      case kNoRecord:
        refused_bytes = sizeof(vxlcrtnw_send_que_t);
        vxlmrtm_set_refuse_hook(RefuseOnce);
        log = SendUnicast(PeerQueryData(41, w.fg));
        vxlmrtm_set_refuse_hook(nullptr);
        EXPECT_EQ(refused_bytes.load(), 0u);  // the refusal was the send's
        break;
    }
    ASSERT_TRUE(Entries(VXLCRTNW_QOS_HIGH).empty()) << log;
    // Another run of the same query here sends the same id to the peer, which cannot tell the
    // two apart: its traffic goes the same way.
    struct Case {
      ub8 qid;
      ub8 fg;
      ub2 run;
      bool queued;
    } cases[] = {{41, w.fg, 0, false},
                 {41, w.fg, 0, false},
                 {41, w.fg, 7, false},
                 {42, w.fg, 0, true},
                 {41, w.fg + 1, 0, true}};
    for (const Case &c : cases) {
      SCOPED_TRACE(c.qid);
      log = SendUnicast(PeerQueryData(c.qid, c.fg, 3, 4, c.run));
      EXPECT_EQ(Entries(VXLCRTNW_QOS_HIGH).size(), c.queued ? 1u : 0u) << log;
      if (!c.queued) {
        EXPECT_NE(
            log.find("Rows of query 41 for domain 3 node 4 dropped: earlier ones were dropped"),
            std::string::npos)
            << log;
      }
      vxlcrtnw_sendq_purge(nullptr);
    }
  }
}

// Without a wait for rows (-w 0) the peer never gives up on a relation, so the note of a drop
// holds however long the query goes on: rows and the end it sends once its connection is enabled
// again would otherwise complete the relation on the peer with the dropped rows missing.
TEST_F(ControlThread, WithoutAWaitForRowsTheNoteOfADropHolds) {
  const ub4 wait_s = vxlgrt_get_nw_input_wait_s();
  vxlgrt_set_nw_input_wait_s(0);
  static ub8 runs = 0;
  const ub8 host = 0x616000 + (++runs << 4);
  fipc_sq_t *peer = OpenQueue();
  vxlcrtnw_conn_info_t *conn = File(Phy(3, 4), peer);
  conn->enabled_vxlcrtnw_conn_info = 0;
  std::string log = SendUnicast(PeerQueryData(43, host));
  conn->enabled_vxlcrtnw_conn_info = 1;
  EXPECT_TRUE(Entries(VXLCRTNW_QOS_HIGH).empty()) << log;
  // Time passes between the sends: a note that lasted no time would let the later ones go.
  usleep(2000);
  for (int i = 0; i < 2; ++i) {
    log = SendUnicast(PeerQueryData(43, host));
    EXPECT_TRUE(Entries(VXLCRTNW_QOS_HIGH).empty()) << log;
    EXPECT_NE(log.find("Rows of query 43 for domain 3 node 4 dropped: earlier ones were dropped"),
              std::string::npos)
        << log;
    vxlcrtnw_sendq_purge(nullptr);
  }
  // Another query to the peer goes.
  log = SendUnicast(PeerQueryData(44, host));
  EXPECT_EQ(Entries(VXLCRTNW_QOS_HIGH).size(), 1u) << log;
  vxlcrtnw_sendq_purge(nullptr);
  vxlgrt_set_nw_input_wait_s(wait_s);
}

TEST_F(ControlThread, UnicastSizeLimitCountsTheHeader) {
  fipc_sq_t *peer = OpenQueue();
  File(Phy(2, 9), peer);
  struct Case {
    ub4 len;
    bool queued;
  } cases[] = {{16, true}, {VXLCRT_MAX_UNICAST_LEN, true}, {VXLCRT_MAX_UNICAST_LEN + 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.len);
    std::string log = SendUnicast(Unicast(VXLGRTNW_DESTADDR_TYPE_DPU_PHY, 2, 9, 0, c.len));
    EXPECT_EQ(Entries(VXLCRTNW_QOS_HIGH).size(), c.queued ? 1u : 0u);
    EXPECT_EQ(log.find("Packet size too big to send. Failing Send") == std::string::npos, c.queued)
        << log;
    vxlcrtnw_sendq_purge(nullptr);
  }
}

// An answer bound for a host that cannot be queued leaves a hole in what its query sends: the
// node resets that host's answer connection rather than send the query's later packets, its end
// among them, after the hole. What was queued for the host goes with it; the other hosts, the
// peers and the cluster manager keep their traffic. A send to the cluster manager that cannot be
// queued costs only itself.
TEST_F(ControlThread, AnAnswerThatCannotBeQueuedResetsItsHostsConnection) {
  enum Failure { kListFull, kNoRecord, kNoVector, kTooLarge };
  struct Case {
    const char *name;
    Failure failure;
    bool to_visk;
  } cases[] = {
      {"host, the list full", kListFull, false},
      {"host, no memory for the send record", kNoRecord, false},
      {"host, no memory for the vector", kNoVector, false},
      {"host, an answer too large", kTooLarge, false},
      {"cluster manager, the list full", kListFull, true},
      {"cluster manager, no memory for the send record", kNoRecord, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fipc_sq_t *visk = OpenQueue();
    fipc_sq_t *host = OpenQueue();
    fipc_sq_t *other = OpenQueue();
    fipc_sq_t *peer = OpenQueue();
    File(Rdbms(0, 0, 0), visk);
    File(Rdbms(5, 2, 1), host);
    File(Rdbms(5, 2, 2), host);  // another fragment of the same host, on the same connection
    File(Rdbms(6, 1, 1), other);
    File(Phy(2, 9), peer);
    // A send of the query (or of the cluster manager's traffic), each in a buffer of its own.
    auto target = [&c](ub4 len = 64) {
      return c.to_visk ? Unicast(VXLGRTNW_DESTADDR_TYPE_RDBMS, 0, 0, 0, len)
                       : Unicast(VXLGRTNW_DESTADDR_TYPE_RDBMS, 5, 2, 1, len);
    };
    const ub4 list = c.to_visk ? VXLCRTNW_QOS_LOW : VXLCRTNW_QOS_HIGH;
    // The answers before the hole, and the others' traffic.
    for (const vxlgrtnw_ucst_t &u : {Unicast(VXLGRTNW_DESTADDR_TYPE_RDBMS, 5, 2, 1),
                                     Unicast(VXLGRTNW_DESTADDR_TYPE_RDBMS, 5, 2, 2),
                                     Unicast(VXLGRTNW_DESTADDR_TYPE_RDBMS, 0, 0, 0),
                                     Unicast(VXLGRTNW_DESTADDR_TYPE_RDBMS, 6, 1, 1),
                                     Unicast(VXLGRTNW_DESTADDR_TYPE_DPU_PHY, 2, 9, 0)})
      SendUnicast(u);
    ASSERT_EQ(Entries(VXLCRTNW_QOS_HIGH).size(), 4u);
    ASSERT_EQ(Entries(VXLCRTNW_QOS_LOW).size(), 1u);

    std::string log;
    switch (c.failure) {
      case kListFull:
        vxlcrtnw_sendq[list].count_vxlcrtnw_send_que_head = VXLCRTNW_SENDQ_THRESH;
        log = SendUnicast(target());
        vxlcrtnw_sendq[list].count_vxlcrtnw_send_que_head = Entries(list).size();
        EXPECT_EQ(Occurrences(log, "Adding to send queue failed"), 1) << log;
        break;
      case kNoRecord:
      case kNoVector:
        refused_bytes = c.failure == kNoRecord ? sizeof(vxlcrtnw_send_que_t) : sizeof(fipc_vec_t);
        vxlmrtm_set_refuse_hook(RefuseOnce);
        log = SendUnicast(target());
        vxlmrtm_set_refuse_hook(nullptr);
        EXPECT_EQ(refused_bytes.load(), 0u);  // the refusal was the send's
        EXPECT_EQ(Occurrences(log, "snd_buf allocation failed"), c.failure == kNoVector ? 1 : 0)
            << log;
        break;
      case kTooLarge:
        log = SendUnicast(target(VXLCRT_MAX_UNICAST_LEN + 1));
        break;
    }
    // The query's end, after the hole.
    std::string end_log = SendUnicast(target());
    const vxlgrtnw_destaddr_t host_dest = Rdbms(5, 2, 2);
    if (c.to_visk) {
      EXPECT_EQ(log.find("reset"), std::string::npos) << log;
      EXPECT_EQ(Entries(VXLCRTNW_QOS_HIGH).size(), 4u);
      EXPECT_EQ(Entries(VXLCRTNW_QOS_LOW).size(), 2u);  // the one before and the one after
      EXPECT_NE(vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &host_dest), nullptr);
    } else {
      EXPECT_EQ(Occurrences(log, "reset: an answer of "), 1) << log;
      EXPECT_EQ(Occurrences(log, "2 destination(s) dropped"), 1) << log;
      EXPECT_NE(end_log.find("No connection established for destaddr domain 5, node 2"),
                std::string::npos)
          << end_log;
      EXPECT_EQ(vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &host_dest), nullptr);
      // Nothing is left for the host, before the hole or after it; the others keep theirs.
      std::vector<fipc_sq_t *> to;
      for (vxlcrtnw_send_que_t *e : Entries(VXLCRTNW_QOS_HIGH))
        to.push_back(e->rque_vxlcrtnw_send_que);
      EXPECT_EQ(to, (std::vector<fipc_sq_t *>{other, peer}));
      ASSERT_EQ(Entries(VXLCRTNW_QOS_LOW).size(), 1u);
      EXPECT_EQ(Entries(VXLCRTNW_QOS_LOW)[0]->rque_vxlcrtnw_send_que, visk);
    }
    EXPECT_FALSE(vxlcrt_stopped_on_failure());
    vxlcrtnw_sendq_purge(nullptr);
    vxlgrtnw_destroy_ctx(vxlcrtnw_gl_nwnm_tbl);
    ASSERT_EQ(vxlgrtnw_create_ctx(&vxlcrtnw_gl_nwnm_tbl), RT_OK);
  }
}

// A request that comes after the transport has ended still frees its buffer.
TEST_F(ControlThread, RequestsAfterTheTransportEndedFreeTheirBuffers) {
  File(Phy(2, 9), OpenQueue());
  vxlcrtnw_gl_ctx.ctx_vxlcrtnw = nullptr;
  SendUnicast(Unicast(VXLGRTNW_DESTADDR_TYPE_DPU_PHY, 2, 9, 0));
  SendBroadcast(NewBuffer(32, 1), 32, 2);
  vxlcrtnw_gl_ctx.ctx_vxlcrtnw = ctx_;
  EXPECT_TRUE(Entries(VXLCRTNW_QOS_LOW).empty());
  EXPECT_TRUE(Entries(VXLCRTNW_QOS_HIGH).empty());
}

// A queued unicast is released by its completion, which counts it.
TEST_F(ControlThread, QueuedUnicastIsPostedAndReleasedOnCompletion) {
  fipc_sq_t *peer = OpenQueue();
  File(Phy(2, 9), peer);
  SendUnicast(Unicast(VXLGRTNW_DESTADDR_TYPE_DPU_PHY, 2, 9, 0));
  EXPECT_TRUE(vxlcrtnw_sendq_proc(8));
  EXPECT_EQ(PostedCount(peer), 1);
  EXPECT_EQ(peer->owner_in_flight_fipc_sq, 1u);
  CompleteOldest(peer, FIPC_RET_SUCC);
  EXPECT_EQ(peer->owner_in_flight_fipc_sq, 0u);
}

// ---- Broadcast ----

class Broadcast : public ControlThread {
 protected:
  // Logical ids 1..n, each on its own node and send queue.
  void Peers(ub2 n) {
    for (ub2 lid = 1; lid <= n; lid++) {
      sq_[lid] = OpenQueue();
      File(Phy(1, static_cast<ub2>(20 + lid)), sq_[lid]);
      ASSERT_EQ(vxlgrtnw_set_clid_map(lid, 1, static_cast<ub2>(20 + lid)), RT_OK);
    }
  }
  fipc_sq_t *sq_[8] = {};
};

// Each node starts at a different peer: on node 3 the order is 4, 1, 2, 3.
TEST_F(Broadcast, StartsAfterThisNodeAndReachesEveryId) {
  Peers(4);
  struct Case {
    ub2 node;
    std::vector<int> order;
  } cases[] = {{3, {4, 1, 2, 3}}, {0, {1, 2, 3, 4}}, {1, {2, 3, 4, 1}}, {6, {3, 4, 1, 2}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.node);
    vxlcrtnw_gl_node = c.node;
    void *pay = NewBuffer(48, 7);
    std::string log = SendBroadcast(pay, 48, 4);
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_TRUE(Entries(VXLCRTNW_QOS_LOW).empty());
    std::vector<vxlcrtnw_send_que_t *> got = Entries(VXLCRTNW_QOS_HIGH);
    ASSERT_EQ(got.size(), 4u);
    auto *cookie = static_cast<vxlcrtnw_bcookie_t *>(got[0]->cookie_vxlcrtnw_send_que);
    ASSERT_NE(cookie, nullptr);
    EXPECT_EQ(cookie->count_vxlcrtnw_bcookie, 4u);
    EXPECT_EQ(cookie->allocptr_vxlcrtnw_bcookie, nullptr);
    for (size_t i = 0; i < got.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i]->rque_vxlcrtnw_send_que, sq_[c.order[i]]);
      EXPECT_EQ(got[i]->cb_fn_vxlcrtnw_send_que, vxlcrtnw_bcast_handler_cb);
      EXPECT_EQ(got[i]->cookie_vxlcrtnw_send_que, cookie);
      // One vector shared by every send.
      EXPECT_EQ(got[i]->vec_vxlcrtnw_send_que, got[0]->vec_vxlcrtnw_send_que);
      EXPECT_EQ(got[i]->vec_vxlcrtnw_send_que->data_fipc_vec, pay);
      EXPECT_EQ(got[i]->vec_vxlcrtnw_send_que->len_fipc_vec, 48u);
    }
    vxlcrtnw_sendq_purge(nullptr);
  }
}

// A destination that cannot be reached is logged and skipped; the others are
// sent to, and the buffer lives until the last of their completions.
TEST_F(Broadcast, FailingDestinationIsSkippedAndTheBufferFreedOnceAfterTheRest) {
  struct Case {
    const char *name;
    void (*spoil)(Broadcast *t);  // makes logical id 2 fail
    const char *log;
  } cases[] = {
      {"unknown id",
       [](Broadcast *) { vxlgrtnw_set_clid_map(2, VXLGRTNW_CLID_UNKNOWN, VXLGRTNW_CLID_UNKNOWN); },
       "BCAST:Unknown logical address: 2"},
      {"no connection",
       [](Broadcast *) {
         vxlgrtnw_destaddr_t d = Phy(1, 22);
         vxlmrtm_free(vxlgrtnw_del_nwname(vxlcrtnw_gl_nwnm_tbl, &d));
       },
       "BCAST: No connection for destaddr domain 1, node 22"},
      {"no send queue",
       [](Broadcast *) {
         vxlgrtnw_destaddr_t d = Phy(1, 22);
         vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &d)->rque_vxlcrtnw_conn_info = nullptr;
       },
       "BCAST: No connection for destaddr domain 1, node 22"},
      {"disabled",
       [](Broadcast *) {
         vxlgrtnw_destaddr_t d = Phy(1, 22);
         vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &d)->enabled_vxlcrtnw_conn_info = 0;
       },
       "Connection not enabled for domain 1 node 22"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Peers(4);
    vxlcrtnw_gl_node = 3;
    c.spoil(this);
    auto *pay = static_cast<ub1 *>(NewBuffer(48, 0x5A));
    std::string log = SendBroadcast(pay, 48, 4);
    EXPECT_EQ(Occurrences(log, c.log), 1) << log;
    std::vector<vxlcrtnw_send_que_t *> got = Entries(VXLCRTNW_QOS_HIGH);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0]->rque_vxlcrtnw_send_que, sq_[4]);
    EXPECT_EQ(got[1]->rque_vxlcrtnw_send_que, sq_[1]);
    EXPECT_EQ(got[2]->rque_vxlcrtnw_send_que, sq_[3]);
    auto *cookie = static_cast<vxlcrtnw_bcookie_t *>(got[0]->cookie_vxlcrtnw_send_que);
    EXPECT_EQ(cookie->count_vxlcrtnw_bcookie, 3u);

    vxlcrtnw_qosq = VXLCRTNW_QOS_HIGH;
    EXPECT_TRUE(vxlcrtnw_sendq_proc(8));
    for (int lid : {1, 3, 4}) EXPECT_EQ(sq_[lid]->owner_in_flight_fipc_sq, 1u);
    CompleteOldest(sq_[1], FIPC_RET_SUCC);
    CompleteOldest(sq_[4], FIPC_RET_FAIL_NET + 104);
    EXPECT_EQ(cookie->count_vxlcrtnw_bcookie, 1u);
    EXPECT_EQ(pay[0], 0x5A);                // still alive (a use after free shows under ASan)
    CompleteOldest(sq_[3], FIPC_RET_SUCC);  // the last: frees buffer, vector, cookie
    for (int lid : {1, 3, 4}) EXPECT_EQ(sq_[lid]->owner_in_flight_fipc_sq, 0u);

    TearDown();
    SetUp();
  }
}

// A broadcast that could not be queued for one peer leaves a hole there: its query's later
// traffic to that peer is dropped, while the peers that were sent the broadcast get the rest.
TEST_F(Broadcast, APeerTheBroadcastCouldNotBeQueuedForGetsNothingMoreOfItsQuery) {
  static ub8 runs = 0;
  const ub8 host = 0x545000 + ++runs;  // notes outlive a test: each run has a host of its own
  Peers(4);
  vxlcrtnw_gl_node = 3;  // the broadcast goes to logical ids 4, 1, 2, 3, in that order
  refused_bytes = sizeof(vxlcrtnw_send_que_t);
  vxlmrtm_set_refuse_hook(RefuseOnce);
  std::string log =
      SendBroadcast(QueryDataBuffer(51, host, VXLOMSG_MSG_TYPES_QUERY_BCAST), kQueryDataLen, 4);
  vxlmrtm_set_refuse_hook(nullptr);
  EXPECT_EQ(Occurrences(log, "Error in adding the packet to queue"), 1) << log;
  ASSERT_EQ(Entries(VXLCRTNW_QOS_HIGH).size(), 3u);
  vxlcrtnw_sendq_purge(nullptr);
  struct Case {
    ub8 qid;
    ub2 node;  // logical id 4 is node 24
    bool queued;
  } cases[] = {{51, 24, false}, {51, 21, true}, {51, 23, true}, {52, 24, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.qid << " to node " << c.node);
    log = SendUnicast(PeerQueryData(c.qid, host, 1, c.node));
    EXPECT_EQ(Entries(VXLCRTNW_QOS_HIGH).size(), c.queued ? 1u : 0u) << log;
    vxlcrtnw_sendq_purge(nullptr);
  }
}

// Nothing could be queued: the buffer is freed at once (a leak shows under
// the leak checker, a later double free under ASan).
TEST_F(Broadcast, NothingQueuedFreesAtOnce) {
  struct Case {
    const char *name;
    ub2 peers;
    ub2 numnodes;
    int unknown_lines;
  } cases[] = {{"no ids known", 0, 3, 3}, {"zero nodes", 2, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Peers(c.peers);
    vxlcrtnw_gl_node = 1;
    std::string log = SendBroadcast(NewBuffer(32, 1), 32, c.numnodes);
    EXPECT_EQ(Occurrences(log, "BCAST:Unknown logical address:"), c.unknown_lines) << log;
    EXPECT_TRUE(Entries(VXLCRTNW_QOS_HIGH).empty());
    EXPECT_TRUE(Entries(VXLCRTNW_QOS_LOW).empty());
    TearDown();
    SetUp();
  }
}

// Broadcasts whose sends are all posted and completed by the transport
// itself, over loopback, free everything exactly once.
TEST_F(Broadcast, CompletesThroughTheTransport) {
  Peers(3);
  vxlcrtnw_gl_node = 2;
  for (int i = 0; i < 3; i++) SendBroadcast(NewBuffer(40, static_cast<ub1>(i)), 40, 3);
  ASSERT_EQ(Entries(VXLCRTNW_QOS_HIGH).size(), 9u);
  // Each peer's queue gets three sends; all are done once none is listed or in flight.
  auto in_flight = [this] {
    ub4 n = 0;
    for (fipc_sq_t *sq : sq_)
      if (sq != nullptr) n += sq->owner_in_flight_fipc_sq;
    return n;
  };
  for (int turn = 0; turn < 2000 && !(Entries(VXLCRTNW_QOS_HIGH).empty() && in_flight() == 0);
       turn++) {
    vxlcrtnw_sendq_proc(VXLCRTNW_MAX_SEND_COUNT);
    fipc_poll_all(ctx_, 1000, nullptr, FIPC_POLL_TYPE_ALL);
  }
  EXPECT_EQ(in_flight(), 0u);
  EXPECT_TRUE(Entries(VXLCRTNW_QOS_HIGH).empty());
}

// ---- Open connection ----

vxlmrtnw_open_conn_params_t OpenParams(const fipc_qname_t &name, const vxlgrtnw_destaddr_t &d) {
  vxlmrtnw_open_conn_params_t p;
  memset(&p, 0, sizeof(p));
  p.nwname_vxlmrtnw_conn_params = name;
  p.nwname_vxlmrtnw_conn_params.pad_fipc_qname = 0xBEEF;  // not part of the name
  vxlgrtnw_cpy_destaddr(&p.destaddr_vxlmrtnw_conn_params, &d);
  return p;
}

TEST_F(ControlThread, OpenConnectionFilesAnEnabledRecordWithARuntimeQueue) {
  fipc_qname_t name = Listener();
  MboxMsg m = Message(VXLGRTT_MBOX_OPEN_CONN, OpenParams(name, Phy(4, 11)));
  vxlcrtmb_openconn_handler(m.msg());
  vxlgrtnw_destaddr_t d = Phy(4, 11);
  vxlcrtnw_conn_info_t *conn = vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &d);
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(conn->enabled_vxlcrtnw_conn_info, 1);
  EXPECT_EQ(conn->rname_vxlcrtnw_conn_info.ipaddr_fipc_qname, name.ipaddr_fipc_qname);
  EXPECT_EQ(conn->rname_vxlcrtnw_conn_info.port_fipc_qname, name.port_fipc_qname);
  EXPECT_EQ(conn->rname_vxlcrtnw_conn_info.pad_fipc_qname, 0);
  ASSERT_NE(conn->rque_vxlcrtnw_conn_info, nullptr);
  EXPECT_EQ(conn->rque_vxlcrtnw_conn_info->queue_id_fipc_sq,
            static_cast<ub4>(FIPC_QUEUE_ID_RUNTIME_CONNECTION));
  EXPECT_EQ(conn->rque_vxlcrtnw_conn_info->qname_peer_fipc_sq.port_fipc_qname,
            name.port_fipc_qname);

  // The new connection carries unicasts at once.
  SendUnicast(Unicast(VXLGRTNW_DESTADDR_TYPE_DPU_PHY, 4, 11, 0));
  ASSERT_EQ(Entries(VXLCRTNW_QOS_HIGH).size(), 1u);
  EXPECT_EQ(Entries(VXLCRTNW_QOS_HIGH)[0]->rque_vxlcrtnw_send_que, conn->rque_vxlcrtnw_conn_info);
}

TEST_F(ControlThread, OpenConnectionLeavesAnExistingDestinationAlone) {
  fipc_sq_t *sq = OpenQueue();
  vxlcrtnw_conn_info_t *old = File(Phy(4, 11), sq, 0);
  fipc_qname_t old_name = old->rname_vxlcrtnw_conn_info;
  int queues = SendQueueCount();
  MboxMsg m = Message(VXLGRTT_MBOX_OPEN_CONN, OpenParams(Listener(), Phy(4, 11)));
  vxlcrtmb_openconn_handler(m.msg());
  vxlgrtnw_destaddr_t d = Phy(4, 11);
  EXPECT_EQ(vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &d), old);
  EXPECT_EQ(old->rque_vxlcrtnw_conn_info, sq);
  EXPECT_EQ(old->enabled_vxlcrtnw_conn_info, 0);
  EXPECT_EQ(old->rname_vxlcrtnw_conn_info.port_fipc_qname, old_name.port_fipc_qname);
  EXPECT_EQ(SendQueueCount(), queues);
}

// A host endpoint follows its newest name; the same name again changes nothing.
TEST_F(ControlThread, OpenConnectionMovesAHostDestinationToItsNewName) {
  vxlgrtnw_destaddr_t host;
  vxlgrtnw_set_rdbms_destaddr(&host, 0x4853, 1, 0);
  fipc_qname_t first = Listener();
  MboxMsg m1 = Message(VXLGRTT_MBOX_OPEN_CONN, OpenParams(first, host));
  vxlcrtmb_openconn_handler(m1.msg());
  vxlcrtnw_conn_info_t *conn = vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &host);
  ASSERT_NE(conn, nullptr);
  fipc_sq_t *first_sq = conn->rque_vxlcrtnw_conn_info;
  ASSERT_NE(first_sq, nullptr);

  MboxMsg again = Message(VXLGRTT_MBOX_OPEN_CONN, OpenParams(first, host));
  vxlcrtmb_openconn_handler(again.msg());
  EXPECT_EQ(conn->rque_vxlcrtnw_conn_info, first_sq);

  fipc_qname_t second = Listener();
  ASSERT_NE(second.port_fipc_qname, first.port_fipc_qname);
  MboxMsg m2 = Message(VXLGRTT_MBOX_OPEN_CONN, OpenParams(second, host));
  vxlcrtmb_openconn_handler(m2.msg());
  EXPECT_EQ(vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &host), conn);
  EXPECT_EQ(conn->rname_vxlcrtnw_conn_info.port_fipc_qname, second.port_fipc_qname);
  EXPECT_EQ(conn->rname_vxlcrtnw_conn_info.pad_fipc_qname, 0);
  ASSERT_NE(conn->rque_vxlcrtnw_conn_info, nullptr);
  EXPECT_NE(conn->rque_vxlcrtnw_conn_info, first_sq);
  EXPECT_EQ(conn->rque_vxlcrtnw_conn_info->qname_peer_fipc_sq.port_fipc_qname,
            second.port_fipc_qname);
  EXPECT_EQ(conn->enabled_vxlcrtnw_conn_info, 1);
}

// A name without an address or a port is refused before the transport sees it.
TEST_F(ControlThread, OpenConnectionDropsANameWithoutAnEndpoint) {
  fipc_qname_t no_port = Listener();
  no_port.port_fipc_qname = 0;
  fipc_qname_t no_address = Listener();
  no_address.ipaddr_fipc_qname = 0;
  ub2 node = 20;
  for (const fipc_qname_t &name : {fipc_qname_t{}, no_port, no_address}) {
    vxlgrtnw_destaddr_t host;
    vxlgrtnw_set_rdbms_destaddr(&host, 0x4853, node++, 0);
    MboxMsg m = Message(VXLGRTT_MBOX_OPEN_CONN, OpenParams(name, host));
    std::string log;
    {
      Logs logs;
      vxlcrtmb_openconn_handler(m.msg());
      log = logs.Text();
    }
    EXPECT_NE(log.find("names no endpoint"), std::string::npos) << log;
    EXPECT_EQ(vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &host), nullptr);
  }
  EXPECT_EQ(SendQueueCount(), 0);
}

TEST_F(ControlThread, OpenConnectionIgnoresOtherCategories) {
  for (ub1 category : {VXLGRTT_MBOX_UCST, VXLGRTT_MBOX_HA, VXLGRTT_MBOX_BCST}) {
    SCOPED_TRACE(static_cast<int>(category));
    MboxMsg m = Message(category, OpenParams(Listener(), Phy(4, 11)));
    vxlcrtmb_openconn_handler(m.msg());
    vxlgrtnw_destaddr_t d = Phy(4, 11);
    EXPECT_EQ(vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &d), nullptr);
    EXPECT_EQ(SendQueueCount(), 0);
  }
}

// A queue that cannot be opened leaves a record without a queue; unicasts to
// it are then dropped as unconnected.
TEST_F(ControlThread, OpenConnectionFailureFilesARecordWithoutQueue) {
  fipc_qname_t unreachable = {};
  inet_pton(AF_INET, "224.0.0.1", &unreachable.ipaddr_fipc_qname);  // no TCP to multicast
  unreachable.port_fipc_qname = htons(9);
  MboxMsg m = Message(VXLGRTT_MBOX_OPEN_CONN, OpenParams(unreachable, Phy(4, 12)));
  std::string log;
  {
    Logs logs;
    vxlcrtmb_openconn_handler(m.msg());
    log = logs.Text();
  }
  EXPECT_NE(log.find("Error while trying to open remote q"), std::string::npos) << log;
  vxlgrtnw_destaddr_t d = Phy(4, 12);
  vxlcrtnw_conn_info_t *conn = vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &d);
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(conn->rque_vxlcrtnw_conn_info, nullptr);
  log = SendUnicast(Unicast(VXLGRTNW_DESTADDR_TYPE_DPU_PHY, 4, 12, 0));
  EXPECT_NE(log.find("No connection established for destaddr domain 4, node 12"), std::string::npos)
      << log;
}

// A host endpoint whose connection could not be opened when its query came (the node out of
// descriptors, say) is tried again at the query's next answer: one reachable now gets it over
// a new connection; one still unreachable will never hear of its queries, which stop.
TEST_F(ControlThread, AnAnswerForAHostEndpointWithoutConnectionOpensItAgain) {
  vxlcrtnw_conn_info_t *reachable = File(Rdbms(0x6049, 0, 0), nullptr);
  reachable->rname_vxlcrtnw_conn_info = Listener();
  std::string log = SendUnicast(Unicast(VXLGRTNW_DESTADDR_TYPE_RDBMS, 0x6049, 0, 0));
  EXPECT_NE(log.find("Connection of a destination opened again to 127.0.0.1:"), std::string::npos)
      << log;
  ASSERT_NE(reachable->rque_vxlcrtnw_conn_info, nullptr);
  ASSERT_EQ(Entries(VXLCRTNW_QOS_HIGH).size(), 1u);
  EXPECT_EQ(Entries(VXLCRTNW_QOS_HIGH)[0]->rque_vxlcrtnw_send_que,
            reachable->rque_vxlcrtnw_conn_info);

  vxlcrtnw_conn_info_t *unreachable = File(Rdbms(0x604A, 0, 0), nullptr);
  inet_pton(AF_INET, "224.0.0.1", &unreachable->rname_vxlcrtnw_conn_info.ipaddr_fipc_qname);
  unreachable->rname_vxlcrtnw_conn_info.port_fipc_qname = htons(9);
  log = SendUnicast(Unicast(VXLGRTNW_DESTADDR_TYPE_RDBMS, 0x604A, 0, 0));
  EXPECT_NE(log.find("Host endpoint 224.0.0.1:9 cannot be connected to: 0 of its queries "
                     "withdrawn"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("No connection established for destaddr domain 24650, node 0"),
            std::string::npos)
      << log;
  EXPECT_EQ(unreachable->rque_vxlcrtnw_conn_info, nullptr);
  EXPECT_EQ(Entries(VXLCRTNW_QOS_HIGH).size(), 1u);
}

// ---- Send queues that break ----

// A send queue that breaks is judged by what it leads to. Queues are opened to
// a closed loopback port and the transport is polled until the break is seen.
class QueueFailure : public ControlThread {
 protected:
  void SetUp() override {
    ControlThread::SetUp();
    if (HasFatalFailure()) return;
    // A control side that has neither stopped nor taken a shut-down, whatever ran before.
    vxlcrt_options_t o = {};
    o.is_test_vxlcrt_options = TRUE;
    vxlcrt_bootstrap(&o);
    vxlcrtnw_gl_abort = FALSE;
    fipc_set_sq_failure_callback(ctx_, vxlcrtnw_sq_failed_cb, nullptr);
  }
  void TearDown() override {
    if (vxlcrtha_get_ctx() != nullptr) {
      vxlcrtha_mgmtproxy_shutdown();  // ends the transport too
      ctx_ = nullptr;
    }
    ControlThread::TearDown();
    vxlcrtnw_bootstrap_done = FALSE;
    // Back to a control side that has not stopped.
    vxlcrt_options_t o = {};
    o.is_test_vxlcrt_options = TRUE;
    vxlcrt_bootstrap(&o);
  }

  // A queue to a port nothing listens on; null (the test is skipped) when
  // loopback refuses the connect at once.
  fipc_sq_t *DeadQueue() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    close(fd);
    fipc_qname_t name = {};
    name.ipaddr_fipc_qname = a.sin_addr.s_addr;
    name.port_fipc_qname = a.sin_port;
    fipc_sq_t *sq = nullptr;
    if (fipc_create_sq(ctx_, &sq, &name, FIPC_QUEUE_ID_RUNTIME_CONNECTION) != FIPC_RET_SUCC)
      return nullptr;
    return sq;
  }

  // Polls until the queue has broken; the statuses of the polling calls, and the log.
  std::vector<fipc_ret_t> PollUntilBroken(std::string *log) {
    std::vector<fipc_ret_t> st;
    Logs logs;
    for (int i = 0; i < 2000 && ctx_->sq_head__fipc_tcp_ctx != nullptr; i++) {
      fipc_ret_t rc = fipc_poll_all(ctx_, 1000, nullptr, FIPC_POLL_TYPE_ALL);
      if (rc != FIPC_RET_SUCC) st.push_back(rc);
    }
    *log = logs.Text();
    return st;
  }
};

// A host endpoint that cannot be reached loses its destinations and pending
// sends; the node goes on.
TEST_F(QueueFailure, HostEndpointIsDroppedAndTheNodeGoesOn) {
  fipc_sq_t *sq = DeadQueue();
  if (sq == nullptr) GTEST_SKIP() << "loopback refused the connect at once";
  File(Rdbms(0x4853, 1, 0), sq);
  File(Rdbms(0x4853, 1, 1), sq);
  std::string log = SendUnicast(Unicast(VXLGRTNW_DESTADDR_TYPE_RDBMS, 0x4853, 1, 0));
  ASSERT_EQ(Entries(VXLCRTNW_QOS_HIGH).size(), 1u) << log;
  std::vector<fipc_ret_t> st = PollUntilBroken(&log);
  EXPECT_TRUE(st.empty()) << log;
  EXPECT_NE(log.find("failed (status 3): 2 destination(s) dropped"), std::string::npos) << log;
  vxlgrtnw_destaddr_t host = Rdbms(0x4853, 1, 0);
  EXPECT_EQ(vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &host), nullptr);
  EXPECT_TRUE(Entries(VXLCRTNW_QOS_HIGH).empty());  // its buffer was freed
  EXPECT_FALSE(vxlcrt_stopped_on_failure());
  EXPECT_FALSE(vxlcrtc_is_aborted());
  log = SendUnicast(Unicast(VXLGRTNW_DESTADDR_TYPE_RDBMS, 0x4853, 1, 1));
  EXPECT_NE(log.find("No connection established"), std::string::npos) << log;
}

// The cluster relies on its peers and, once joined, on the cluster manager:
// losing one stops the node for a failure, with one line saying why.
TEST_F(QueueFailure, PeerOrJoinedClusterManagerStopsTheNode) {
  struct Case {
    const char *what;
    bool visk;
    const char *reason;
  } cases[] = {
      {"peer", false, "Lost the connection to domain 0 node 7 at 127.0.0.1:"},
      {"cluster manager", true, "Lost the connection to the cluster manager at 127.0.0.1:"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vxlcrt_options_t o = {};
    o.is_test_vxlcrt_options = TRUE;
    vxlcrt_bootstrap(&o);
    fipc_sq_t *sq = DeadQueue();
    if (sq == nullptr) GTEST_SKIP() << "loopback refused the connect at once";
    if (c.visk) {
      File(Rdbms(0, 0, 0), sq);
      vxlcrtnw_gl_ctx.visk_sq_vxlcrtnw = sq;
      vxlcrtnw_bootstrap_done = TRUE;
    } else {
      File(Phy(0, 7), sq);
    }
    std::string log;
    std::vector<fipc_ret_t> st = PollUntilBroken(&log);
    EXPECT_EQ(st, std::vector<fipc_ret_t>{FIPC_RET_EOS}) << log;
    EXPECT_EQ(Occurrences(log, c.reason), 1) << log;
    EXPECT_EQ(Occurrences(log, "): the node stops"), 1) << log;
    EXPECT_TRUE(vxlcrt_stopped_on_failure());
    EXPECT_TRUE(vxlcrtc_is_aborted());
    // The queue is gone with its destinations: nothing is queued on it again.
    EXPECT_EQ(vxlcrtnw_gl_ctx.visk_sq_vxlcrtnw, nullptr);
    EXPECT_FALSE(
        vxlgrtnw_find_by_queue(vxlcrtnw_gl_nwnm_tbl, sq, VXLGRTNW_DESTADDR_TYPE_DPU_PHY, nullptr));
    // A second failure reason is not logged.
    Logs more;
    vxlcrt_fail_stop("Transport failure (status %d): the node stops", 3);
    EXPECT_EQ(more.Text().find("Transport failure"), std::string::npos);
    vxlcrtnw_gl_abort = FALSE;
    vxlcrtnw_bootstrap_done = FALSE;
  }
}

// Once the cores are up, a failure stops the node as a shut-down does: the control loop goes on
// (no abort) and sends the stop to the cores, which end and free their queries before they leave.
TEST_F(QueueFailure, FailureOnceTheCoresAreUpLeavesTheStopToTheCores) {
  vxlcrt_options_t o = {};
  o.is_test_vxlcrt_options = TRUE;
  vxlcrt_bootstrap(&o);
  vxlcrt_is_start = TRUE;
  Logs logs;
  vxlcrt_fail_stop("Lost the connection to %s (status %d): the node stops", "domain 0 node 7", 3);
  EXPECT_EQ(Occurrences(logs.Text(), "Lost the connection to domain 0 node 7 (status 3)"), 1);
  EXPECT_TRUE(vxlcrt_stopped_on_failure());
  EXPECT_FALSE(vxlcrtc_is_aborted());
  vxlcrt_is_start = FALSE;
  vxlcrt_bootstrap(&o);  // stopped_on_failure back to false for the next case
}

// Before the join, a cluster manager named by a bootstrap datagram that cannot
// be reached is forgotten: the node waits for the next datagram.
TEST_F(QueueFailure, ClusterManagerBeforeTheJoinIsForgotten) {
  ASSERT_TRUE(vxlcrtha_mgmtproxy_init(VXLON_LEVEL_DOMAIN));
  fipc_sq_t *sq = DeadQueue();
  if (sq == nullptr) GTEST_SKIP() << "loopback refused the connect at once";
  File(Rdbms(0, 0, 0), sq);
  vxlcrtnw_gl_ctx.visk_sq_vxlcrtnw = sq;
  vxlcrtha_ctx_t *ha = vxlcrtha_get_ctx();
  ha->domain_state_vxlcrtha_ctx = VXLCRTHA_RCVD_VISK_NN | VXLCRTHA_SENT_AGG_NN;
  ha->gen_id_vxlcrtha_ctx = 0x51;
  ha->visk_name_addr_vxlcrtha_ctx = htonl(INADDR_LOOPBACK);
  ha->visk_src_addr_vxlcrtha_ctx = htonl(INADDR_LOOPBACK);
  std::string log;
  std::vector<fipc_ret_t> st = PollUntilBroken(&log);
  EXPECT_TRUE(st.empty()) << log;
  EXPECT_NE(log.find("before the join: waiting for the next bootstrap datagram"), std::string::npos)
      << log;
  EXPECT_EQ(ha->domain_state_vxlcrtha_ctx, 0);
  EXPECT_EQ(ha->gen_id_vxlcrtha_ctx, 0u);
  EXPECT_EQ(ha->visk_name_addr_vxlcrtha_ctx, 0u);
  EXPECT_EQ(vxlcrtnw_gl_ctx.visk_sq_vxlcrtnw, nullptr);
  vxlgrtnw_destaddr_t visk = Rdbms(0, 0, 0);
  EXPECT_EQ(vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &visk), nullptr);
  EXPECT_FALSE(vxlcrt_stopped_on_failure());
  EXPECT_FALSE(vxlcrtc_is_aborted());
}

// ---- Dispatcher registration ----

TEST(ControlThreadRegister, StoresTheDispatcherCoreAndMarksTheStart) {
  ub4 before = vxlcrt_get_nw_dispatcher_core_id();
  boolean started = vxlcrt_is_start;
  ub4 core = before + 5;
  MboxMsg m = Message(VXLGRTT_MBOX_REGISTER_NW, core);
  vxlcrt_is_start = FALSE;
  vxlcrtmb_register_nw(m.msg());
  EXPECT_TRUE(vxlcrt_is_start);
  EXPECT_EQ(vxlcrt_get_nw_dispatcher_core_id(), before + 5);
  EXPECT_EQ(vxlcrt_get_nw_pool_core_id(), before + 5);
  // Back to what other tests in this program expect.
  MboxMsg reset = Message(VXLGRTT_MBOX_REGISTER_NW, before);
  vxlcrtmb_register_nw(reset.msg());
  vxlcrt_is_start = started;
  EXPECT_EQ(vxlcrt_get_nw_dispatcher_core_id(), before);
}

// The heap is trimmed once a quiet spell has lasted a second, the relation heap once it has lasted
// ten: a request served starts the spell over, and so does a round that finds a query alive even
// with no request served (a long query may send nothing for minutes). One spell gives one trim.
// Queries are counted in and out as query execution counts them; the clock is stepped by hand.
TEST(HeapTrim, AQuietSpellEndsInOneTrimAndARequestOrAQueryAliveStartsItOver) {
  const ub8 s = 1000000u;  // a second, in microseconds
  const struct {
    ub8 now_us;
    bool request_served;
    ub4 queries;
    bool due;
    bool relation_due;
    const char *what;
  } rounds[] = {
      {0, false, 0, false, false, "nothing to hand back before the first busy round"},
      {5 * s, false, 0, false, false, "still nothing"},
      {6 * s, true, 0, false, false, "a request served"},
      {7 * s - 1, false, 0, false, false, "a microsecond short of a quiet second"},
      {7 * s, false, 0, true, false, "a quiet second: trimmed"},
      {9 * s, false, 0, false, false, "one trim a spell"},
      {10 * s, false, 1, false, false, "a query alive, no request served"},
      {20 * s, false, 1, false, false, "the query still alive ten seconds on"},
      {20 * s + s / 2, false, 0, false, false, "the query gone half a second ago"},
      {21 * s, false, 0, true, false, "a quiet second after it: trimmed"},
      {25 * s, false, 2, false, false, "two queries alive"},
      {30 * s, false, 1, false, false, "one of them ended, the other still alive"},
      {31 * s, false, 0, true, false, "both gone a second ago: trimmed"},
      {40 * s - 1, false, 0, false, false, "a microsecond short of ten quiet seconds"},
      {40 * s, false, 0, false, true, "ten quiet seconds: the relation heap's blocks too"},
  };
  ASSERT_EQ(vxlcrt_queries_alive(), 0u);
  vxlcrt_trim_clock_t clock = {0, true};
  vxlcrt_trim_clock_t relation_clock = {0, true};
  for (const auto &r : rounds) {
    while (vxlcrt_queries_alive() < r.queries) vxlcrt_count_query(true);
    while (vxlcrt_queries_alive() > r.queries) vxlcrt_count_query(false);
    EXPECT_EQ(vxlcrt_heap_trim_due(&clock, r.now_us, r.request_served), r.due) << r.what;
    EXPECT_EQ(vxlcrt_heap_trim_due_after(&relation_clock, r.now_us, r.request_served,
                                         VXLCRT_RELATION_HEAP_TRIM_QUIET_US),
              r.relation_due)
        << r.what;
  }
  EXPECT_EQ(vxlcrt_queries_alive(), 0u);
}

}  // namespace

}  // namespace control_control_thread_test
