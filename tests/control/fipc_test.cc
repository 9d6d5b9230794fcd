// The TCP message transport over loopback. Peers that are not a transport context are raw
// sockets whose bytes are written here from the wire format, so layout mistakes show.
#include "control/fipc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "control/monotonic_clock.h"
#include "support/byte_builder.h"

namespace control_fipc_test {

namespace {

std::vector<std::string> g_log;
std::mutex g_log_mu;  // one test runs a second context on its own thread

void capture_log(fipc_ctx_t *, fipc_log_level_t level, const char *, unsigned, const char *,
                 const char *fmt, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  std::lock_guard<std::mutex> lock(g_log_mu);
  g_log.push_back(std::string(fipc_log_level_names[level]) + " " + text);
}

bool logged(const std::string &needle) {
  std::lock_guard<std::mutex> lock(g_log_mu);
  for (const auto &l : g_log)
    if (l.find(needle) != std::string::npos) return true;
  return false;
}

using vxltest::Bytes;  // little-endian, as on the wire

// A message: the 16-byte header (queue, type, payload offset) and a payload of `payload` bytes.
std::vector<ub1> message(ub4 payload, ub1 fill, ub8 offset = 16) {
  Bytes m;
  m.u4(64).u4(7).u8(offset);
  for (ub4 i = 0; i < payload; i++) m.u1((ub1)(fill + i));
  return m.v;
}

std::vector<ub1> frame(const std::vector<ub1> &msg) {
  return Bytes().u4((ub4)msg.size()).add(Bytes{msg}).v;
}

std::vector<ub1> greeting(ub4 qid) {
  return Bytes().u4(0x80000080u).u4(qid).v;
}

struct Received {
  fipc_crq_t *crq;
  std::vector<ub1> bytes;
  ub4 len;
};

struct RecvLog {
  std::vector<Received> msgs;
  int terminates = 0;
  bool refuse_all = false;
  bool close_on_receive = false;  // the callback takes no frame: it ends the connection
  std::vector<fipc_queue_id_t> asked;
  std::vector<ub4> cut_lens;  // per message: the whole length of a cut one, else 0
};

boolean on_receive(fipc_ctx_t *, fipc_rq_t *rq, fipc_crq_t *crq, fipc_vec_t *vec,
                   fipc_ret_t status) {
  auto *r = static_cast<RecvLog *>(rq->cb_cookie_fipc_rq);
  if (status == FIPC_RET_TERMINATE) {
    EXPECT_EQ(crq, nullptr);
    EXPECT_EQ(vec, nullptr);
    r->terminates++;
    return TRUE;
  }
  const ub1 *p = static_cast<const ub1 *>(vec->data_fipc_vec);
  r->msgs.push_back({crq, std::vector<ub1>(p, p + vec->len_fipc_vec), vec->len_fipc_vec});
  r->cut_lens.push_back(status == FIPC_RET_CUT ? crq->cut_len_fipc_crq : 0);
  if (r->close_on_receive) crq->state__fipc_crq = DISCONNECTED_FIPC_QSTATE;
  return TRUE;
}

boolean on_accept(fipc_ctx_t *, fipc_rq_t *rq, fipc_queue_id_t qid) {
  auto *r = static_cast<RecvLog *>(rq->accept_cb_cookie_fipc_rq);
  r->asked.push_back(qid);
  return r->refuse_all ? FALSE : TRUE;
}

struct SendLog {
  std::vector<std::pair<int, fipc_ret_t>> done;  // (cookie, status)
};

SendLog g_sends;

void on_sent(fipc_ctx_t *, fipc_sq_t *, fipc_vec_t *, fipc_cookie_t cookie, fipc_ret_t status) {
  g_sends.done.push_back({(int)(intptr_t)cookie, status});
}

// One transport context on loopback with a receive queue.
struct Node {
  fipc_tcp_ctx *ctx = nullptr;
  fipc_rq_t *rq = nullptr;
  RecvLog recv;

  fipc_ret_t rq_status = FIPC_RET_SUCC;

  explicit Node(const std::function<void(fipc_ctx_args_t &)> &tweak = nullptr) {
    fipc_ctx_args_t args;
    memset(&args, 0, sizeof(args));
    args.logfp_fipc_ctx_args = capture_log;
    args.max_netbuf_size_fipc_ctx_args = FIPC_MAX_NETWORK_BUFFER_SIZE;
    args.ifname_fipc_ctx_args = "lo";
    if (tweak) tweak(args);
    fipc_ctx_t *c = nullptr;
    EXPECT_EQ(fipc_init(&c, &args), FIPC_RET_SUCC);
    ctx = reinterpret_cast<fipc_tcp_ctx *>(c);
    rq_status = fipc_create_rq(ctx, &rq);
    if (rq == nullptr) return;
    fipc_set_rq_callback(rq, on_receive, &recv);
    fipc_set_rq_accept_callback(rq, on_accept, &recv);
  }
  ~Node() {
    if (ctx != nullptr) fipc_fini(ctx);
  }
  const fipc_stats_t &stats() const { return ctx->ctx.fipc_ctx_stats; }
};

// Polls until pred holds or about ten seconds pass (a sanitizer build on two busy cores is slow);
// every status seen is collected.
bool pump(std::vector<Node *> nodes, const std::function<bool()> &pred,
          std::vector<fipc_ret_t> *statuses = nullptr, int max_ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    for (Node *n : nodes) {
      fipc_ret_t st = fipc_poll_all(n->ctx, 1000, nullptr, FIPC_POLL_TYPE_ALL);
      if (statuses != nullptr && st != FIPC_RET_SUCC) statuses->push_back(st);
    }
  }
  return pred();
}

// A raw TCP client, blocking with a short receive timeout.
struct Raw {
  int fd = -1;
  explicit Raw(const fipc_qname_t &to) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = to.ipaddr_fipc_qname;
    a.sin_port = to.port_fipc_qname;
    EXPECT_EQ(connect(fd, (sockaddr *)&a, sizeof(a)), 0);
    timeval tv{0, 200 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  }
  explicit Raw(int accepted) : fd(accepted) {
    timeval tv{0, 200 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  }
  ~Raw() {
    if (fd >= 0) close(fd);
  }
  void send_bytes(const std::vector<ub1> &b) {
    size_t off = 0;
    while (off < b.size()) {
      ssize_t n = send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      off += (size_t)n;
    }
  }
  // True when the transport closed its end (end of stream or reset).
  bool closed_by_peer() {
    ub1 c;
    ssize_t n = recv(fd, &c, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }
  // Reads what is there now, up to want bytes.
  void read_some(std::vector<ub1> &out, size_t want) {
    ub1 buf[65536];
    size_t take = std::min(sizeof(buf), want - std::min(want, out.size()));
    if (take == 0) return;
    ssize_t n = recv(fd, buf, take, MSG_DONTWAIT);
    if (n > 0) out.insert(out.end(), buf, buf + n);
  }
};

// A raw listening socket standing in for a peer's receive queue; on a given port (network
// order, 0 for any), which a listener closed a moment ago may have used.
struct RawListener {
  int fd = -1;
  fipc_qname_t name{};
  explicit RawListener(in_port_t port = 0) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = port;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, (sockaddr *)&a, sizeof(a)), 0);
    EXPECT_EQ(listen(fd, 4), 0);
    socklen_t len = sizeof(a);
    getsockname(fd, (sockaddr *)&a, &len);
    name.ipaddr_fipc_qname = a.sin_addr.s_addr;
    name.port_fipc_qname = a.sin_port;
  }
  ~RawListener() { close(fd); }
  int accept_now() {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) return -1;
    return accept(fd, nullptr, nullptr);
  }
};

fipc_tcp_crq_t *trq_head(Node &n) {
  return reinterpret_cast<fipc_tcp_rq_t *>(n.rq)->head_child__fipc_tcp_rq;
}

class FipcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    g_sends.done.clear();
    // Lines about bad input are limited per kind and sender (every test's peer is 127.0.0.1):
    // a case that looks for one must not find it dropped after an earlier case's.
    vxlglog_limit_reset();
  }
};

TEST_F(FipcTest, ReceiveQueueAdvertisesLoopbackAndBoundPort) {
  Node n;
  EXPECT_EQ(n.rq->qname_fipc_rq.ipaddr_fipc_qname, htonl(INADDR_LOOPBACK));
  EXPECT_NE(n.rq->port_fipc_rq, 0);
  EXPECT_EQ(ntohs(n.rq->qname_fipc_rq.port_fipc_qname), n.rq->port_fipc_rq);
  EXPECT_EQ(n.rq->qname_fipc_rq.pad_fipc_qname, 0);
}

// Work from elsewhere than the network ends a poll's wait: a readable wake descriptor is
// polled with the sockets and read empty, so that the next wait is not cut short again.
TEST_F(FipcTest, WakeDescriptorEndsThePollAndIsReadEmpty) {
  Node n;
  ASSERT_NE(n.rq, nullptr);
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  fipc_set_wake_fd(n.ctx, fd);
  const ub8 one = 1;
  ASSERT_EQ(write(fd, &one, sizeof(one)), static_cast<ssize_t>(sizeof(one)));
  // Nothing else is ready: without the descriptor the call would wait out its 10 s.
  EXPECT_EQ(fipc_poll_all(n.ctx, 10u * 1000 * 1000, nullptr, FIPC_POLL_TYPE_ALL), FIPC_RET_SUCC);
  ub8 count = 0;
  errno = 0;
  EXPECT_EQ(read(fd, &count, sizeof(count)), -1);
  EXPECT_EQ(errno, EAGAIN);
  fipc_set_wake_fd(n.ctx, -1);
  close(fd);
}

TEST_F(FipcTest, SendQueueWritesGreetingThenLengthPrefixedFrames) {
  Node a;
  RawListener peer;
  fipc_sq_t *sq = nullptr;
  ASSERT_EQ(fipc_create_sq(a.ctx, &sq, &peer.name, FIPC_QUEUE_ID_RUNTIME_CONNECTION),
            FIPC_RET_SUCC);
  // A posted frame is written at once, not held back until the peer acks the one before
  // (with the peer's delayed acks, a query's last frames waited 40 ms).
  int nodelay = 0;
  socklen_t len = sizeof(nodelay);
  ASSERT_EQ(getsockopt(sq->sockfd_fipc_sq, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
  EXPECT_NE(nodelay, 0);
  std::vector<ub1> msg = message(4, 0xA0);
  fipc_vec_t vec{msg.data(), (ub4)msg.size()};
  ASSERT_EQ(fipc_post_send(a.ctx, sq, &vec, on_sent, (void *)1), FIPC_RET_SUCC);
  // Asking again for the same name with another id re-greets on the same connection.
  fipc_sq_t *again = nullptr;
  ASSERT_EQ(fipc_create_sq(a.ctx, &again, &peer.name, FIPC_QUEUE_ID_SETUP_CONNECTION),
            FIPC_RET_SUCC);
  EXPECT_EQ(again, sq);
  fipc_vec_t vec2{msg.data(), (ub4)msg.size()};
  ASSERT_EQ(fipc_post_send(a.ctx, sq, &vec2, on_sent, (void *)2), FIPC_RET_SUCC);

  int afd = -1;
  ASSERT_TRUE(pump({&a}, [&] { return (afd = afd >= 0 ? afd : peer.accept_now()) >= 0; }));
  Raw r(afd);
  // The second greeting is written at once, ahead of messages not yet written.
  std::vector<ub1> want = greeting(3);
  std::vector<ub1> g2 = greeting(2);
  want.insert(want.end(), g2.begin(), g2.end());
  std::vector<ub1> f = frame(msg);
  want.insert(want.end(), f.begin(), f.end());
  want.insert(want.end(), f.begin(), f.end());
  std::vector<ub1> got;
  ASSERT_TRUE(pump({&a}, [&] {
    r.read_some(got, want.size());
    return got.size() == want.size() && g_sends.done.size() == 2;
  }));
  EXPECT_EQ(got, want);
  ASSERT_EQ(g_sends.done.size(), 2u);
  EXPECT_EQ(g_sends.done[0], std::make_pair(1, (fipc_ret_t)FIPC_RET_SUCC));
  EXPECT_EQ(g_sends.done[1], std::make_pair(2, (fipc_ret_t)FIPC_RET_SUCC));
  EXPECT_EQ(a.stats().sentMessages, 2u);
}

TEST_F(FipcTest, TwoPostsNeedTwoPollsAndArriveInOrder) {
  Node a, b;
  fipc_sq_t *sq = nullptr;
  ASSERT_EQ(fipc_create_sq(a.ctx, &sq, &b.rq->qname_fipc_rq, FIPC_QUEUE_ID_RUNTIME_CONNECTION),
            FIPC_RET_SUCC);
  std::vector<ub1> m1 = message(10, 1), m2 = message(20, 2);
  fipc_vec_t v1{m1.data(), (ub4)m1.size()}, v2{m2.data(), (ub4)m2.size()};
  ASSERT_EQ(fipc_post_send(a.ctx, sq, &v1, on_sent, (void *)1), FIPC_RET_SUCC);
  ASSERT_EQ(fipc_post_send(a.ctx, sq, &v2, on_sent, (void *)2), FIPC_RET_SUCC);
  // Each polling call writes at most one message per send queue.
  ASSERT_TRUE(pump({&a}, [&] { return !g_sends.done.empty(); }));
  EXPECT_EQ(g_sends.done.size(), 1u);
  EXPECT_EQ(g_sends.done[0].first, 1);
  ASSERT_TRUE(pump({&a}, [&] { return g_sends.done.size() == 2; }));
  EXPECT_EQ(g_sends.done[1].first, 2);

  std::vector<fipc_ret_t> st;
  ASSERT_TRUE(pump(
      {&b}, [&] { return b.recv.msgs.size() == 2; }, &st));
  EXPECT_TRUE(st.empty());
  EXPECT_EQ(b.recv.msgs[0].bytes, m1);
  EXPECT_EQ(b.recv.msgs[1].bytes, m2);
  EXPECT_EQ(b.recv.msgs[1].len, m2.size());
  EXPECT_EQ(b.recv.asked, std::vector<fipc_queue_id_t>{FIPC_QUEUE_ID_RUNTIME_CONNECTION});
  EXPECT_EQ(b.stats().acceptedConnections, 1u);
  EXPECT_EQ(b.stats().receivedMessages, 2u);
}

TEST_F(FipcTest, MaximumSizeMessageCrossesBetweenContexts) {
  Node a, b;
  fipc_sq_t *sq = nullptr;
  ASSERT_EQ(fipc_create_sq(a.ctx, &sq, &b.rq->qname_fipc_rq, FIPC_QUEUE_ID_RUNTIME_CONNECTION),
            FIPC_RET_SUCC);
  std::vector<ub1> big = message(FIPC_MAX_NETWORK_BUFFER_SIZE - 16, 7);
  ASSERT_EQ(big.size(), FIPC_MAX_NETWORK_BUFFER_SIZE);
  fipc_vec_t v{big.data(), (ub4)big.size()};
  ASSERT_EQ(fipc_post_send(a.ctx, sq, &v, on_sent, (void *)9), FIPC_RET_SUCC);
  std::vector<fipc_ret_t> st;
  ASSERT_TRUE(pump(
      {&a, &b}, [&] { return b.recv.msgs.size() == 1; }, &st, 4000));
  EXPECT_TRUE(st.empty());
  EXPECT_EQ(b.recv.msgs[0].len, FIPC_MAX_NETWORK_BUFFER_SIZE);
  EXPECT_TRUE(b.recv.msgs[0].bytes == big);
  ASSERT_EQ(g_sends.done.size(), 1u);
  EXPECT_EQ(g_sends.done[0].second, FIPC_RET_SUCC);
}

// Frames that cannot hold a valid message header are dropped; the connection goes on.
TEST_F(FipcTest, MalformedFramesAreDroppedAndConnectionContinues) {
  struct Case {
    const char *what;
    std::vector<ub1> msg;
  };
  std::vector<ub1> shorter = message(0, 0);
  shorter.resize(8);
  const Case cases[] = {
      {"empty frame", {}},
      {"shorter than header", shorter},
      {"payload offset 24", message(30, 3, 24)},
      {"payload offset 8", message(30, 3, 8)},
      {"payload offset beyond frame", message(0, 0, 1u << 20)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_log.clear();
    vxlglog_limit_reset();  // one line per kind and sender an interval: each case is a fresh sender
    Node b;
    Raw r(b.rq->qname_fipc_rq);
    std::vector<ub1> bytes = greeting(FIPC_QUEUE_ID_RUNTIME_CONNECTION);
    std::vector<ub1> bad = frame(c.msg);
    std::vector<ub1> good = message(5, 9);
    std::vector<ub1> goodf = frame(good);
    bytes.insert(bytes.end(), bad.begin(), bad.end());
    bytes.insert(bytes.end(), goodf.begin(), goodf.end());
    r.send_bytes(bytes);
    std::vector<fipc_ret_t> st;
    ASSERT_TRUE(pump(
        {&b}, [&] { return !b.recv.msgs.empty(); }, &st));
    EXPECT_TRUE(st.empty());
    ASSERT_EQ(b.recv.msgs.size(), 1u);
    EXPECT_EQ(b.recv.msgs[0].bytes, good);
    EXPECT_TRUE(logged("WARN Dropped a message of"));
    EXPECT_EQ(b.stats().receivedMessages, 1u);
  }
}

// A peer repeating a malformed frame gets one line for it, not one each: the
// repeats are held back and counted, and the frame behind them still arrives.
TEST_F(FipcTest, RepeatedMalformedFramesOfOnePeerAreLoggedOnce) {
  vxlglog_limit_reset();
  Node b;
  Raw r(b.rq->qname_fipc_rq);
  std::vector<ub1> shorter = message(0, 0);
  shorter.resize(8);
  std::vector<ub1> bad = frame(shorter);
  std::vector<ub1> good = message(5, 9);
  std::vector<ub1> goodf = frame(good);
  std::vector<ub1> bytes = greeting(FIPC_QUEUE_ID_RUNTIME_CONNECTION);
  for (int i = 0; i < 50; i++) bytes.insert(bytes.end(), bad.begin(), bad.end());
  bytes.insert(bytes.end(), goodf.begin(), goodf.end());
  r.send_bytes(bytes);
  std::vector<fipc_ret_t> st;
  ASSERT_TRUE(pump(
      {&b}, [&] { return !b.recv.msgs.empty(); }, &st));
  EXPECT_TRUE(st.empty());
  ASSERT_EQ(b.recv.msgs.size(), 1u);
  EXPECT_EQ(b.recv.msgs[0].bytes, good);
  std::lock_guard<std::mutex> lock(g_log_mu);
  int dropped_lines = 0;
  for (const auto &l : g_log)
    dropped_lines += l.find("WARN Dropped a message of 8 bytes") != std::string::npos;
  EXPECT_EQ(dropped_lines, 1);
}

TEST_F(FipcTest, OversizedFrameIsCutToItsHeadAndTheStreamStaysInStep) {
  // Its sender must hear of the refusal: only the head is handed on, marked as cut, and the frame
  // behind it on the same connection arrives whole.
  Node b;
  Raw r(b.rq->qname_fipc_rq);
  const ub4 big = FIPC_MAX_NETWORK_BUFFER_SIZE + 1;
  std::vector<ub1> cut = message(big - VXLOMSG_HDR_SIZE, 3);
  std::vector<ub1> m = message(3, 1);
  std::vector<ub1> bytes = greeting(FIPC_QUEUE_ID_RUNTIME_CONNECTION);
  for (const auto &one : {frame(cut), frame(m)}) bytes.insert(bytes.end(), one.begin(), one.end());
  r.send_bytes(bytes);
  std::vector<fipc_ret_t> st;
  ASSERT_TRUE(pump(
      {&b}, [&] { return b.recv.msgs.size() == 2; }, &st));
  EXPECT_TRUE(st.empty());
  EXPECT_EQ(b.recv.cut_lens, (std::vector<ub4>{big, 0}));
  EXPECT_EQ(b.recv.msgs[0].bytes, std::vector<ub1>(cut.begin(), cut.begin() + FIPC_CUT_HEAD_SIZE));
  EXPECT_EQ(b.recv.msgs[1].bytes, m);
  EXPECT_TRUE(logged(
      "WARN Incoming message has size higher than the max configured size. 1048577 vs 1048576"));
  EXPECT_EQ(b.stats().refusedConnections, 0u);
}

// Nothing that happens before a valid greeting makes the polling call fail.
TEST_F(FipcTest, BadGreetingAndPortProbeAreFreedWithoutFailure) {
  Node b;
  { Raw probe(b.rq->qname_fipc_rq); }
  Raw garbage(b.rq->qname_fipc_rq);
  garbage.send_bytes(Bytes().u4(0x12345678u).u4(3).v);
  std::vector<fipc_ret_t> st;
  ASSERT_TRUE(pump(
      {&b},
      [&] { return b.stats().refusedConnections == 1 && b.stats().receiveQueueDisconnects == 1; },
      &st));
  EXPECT_TRUE(st.empty());
  EXPECT_TRUE(logged("WARN Invalid hello message received by CRQ (305419896)"));
  EXPECT_TRUE(logged("ended before its greeting"));
  EXPECT_TRUE(garbage.closed_by_peer());
  EXPECT_EQ(fipc_iterate_crqs(
                b.rq, [](fipc_crq_t *, void *) {}, nullptr),
            0u);
  EXPECT_EQ(b.stats().acceptedConnections, 0u);
}

TEST_F(FipcTest, SilentAndHalfSendingClientsDoNotStallOthers) {
  Node b;
  Raw silent(b.rq->qname_fipc_rq);
  Raw half_greet(b.rq->qname_fipc_rq);
  Raw half_frame(b.rq->qname_fipc_rq);
  Raw good(b.rq->qname_fipc_rq);

  std::vector<ub1> g = greeting(FIPC_QUEUE_ID_RUNTIME_CONNECTION);
  half_greet.send_bytes(std::vector<ub1>(g.begin(), g.begin() + 6));
  std::vector<ub1> slow = message(100, 4);
  std::vector<ub1> slowf = frame(slow);
  std::vector<ub1> first = g;
  first.insert(first.end(), slowf.begin(), slowf.begin() + 2);  // half a length word
  half_frame.send_bytes(first);

  std::vector<ub1> m = message(7, 8);
  std::vector<ub1> ok = g;
  std::vector<ub1> f = frame(m);
  ok.insert(ok.end(), f.begin(), f.end());
  good.send_bytes(ok);
  std::vector<fipc_ret_t> st;
  ASSERT_TRUE(pump(
      {&b}, [&] { return b.recv.msgs.size() == 1; }, &st));
  EXPECT_EQ(b.recv.msgs[0].bytes, m);

  // The frame goes on arriving in pieces; the part already read is kept.
  half_frame.send_bytes(std::vector<ub1>(slowf.begin() + 2, slowf.begin() + 50));
  pump(
      {&b}, [] { return false; }, &st, 50);
  EXPECT_EQ(b.recv.msgs.size(), 1u);
  half_frame.send_bytes(std::vector<ub1>(slowf.begin() + 50, slowf.end()));
  half_greet.send_bytes(std::vector<ub1>(g.begin() + 6, g.end()));
  ASSERT_TRUE(pump(
      {&b}, [&] { return b.recv.msgs.size() == 2 && b.stats().acceptedConnections == 3; }, &st));
  EXPECT_EQ(b.recv.msgs[1].bytes, slow);
  EXPECT_TRUE(st.empty());
}

struct EndLog {
  std::vector<std::pair<ub8, fipc_ret_t>> ends;  // (the connection's serial, status)
  boolean fails = TRUE;
};

EndLog g_ends;

boolean on_end(fipc_ctx_t *, fipc_rq_t *, fipc_crq_t *crq, fipc_ret_t status) {
  g_ends.ends.push_back({crq->serial_fipc_crq, status});
  return g_ends.fails;
}

// A greeted connection that sends a control word nobody sends is refused and ends as a lost one:
// its owner hears of it once, so that what it carried is withdrawn, and judges it; the refusal is
// the call's status when the owner deals with the end, the word's end (too long) otherwise.
TEST_F(FipcTest, ControlWordWithUnknownCodeRefusesAndEndsItsConnection) {
  enum Judge { kNoCallback, kFails, kDealtWith };
  for (Judge judge : {kNoCallback, kFails, kDealtWith}) {
    SCOPED_TRACE(judge);
    g_ends = {};
    g_ends.fails = judge == kFails ? TRUE : FALSE;
    Node b;
    if (judge != kNoCallback) fipc_set_rq_end_callback(b.rq, on_end);
    Raw r(b.rq->qname_fipc_rq);
    std::vector<ub1> bytes = greeting(FIPC_QUEUE_ID_RUNTIME_CONNECTION);
    const std::vector<ub1> before = frame(message(8, 1));
    bytes.insert(bytes.end(), before.begin(), before.end());
    r.send_bytes(Bytes{bytes}.u4(0x80000010u).add(Bytes{frame(message(3, 9))}).v);
    std::vector<fipc_ret_t> st;
    ASSERT_TRUE(pump(
        {&b}, [&] { return b.stats().refusedConnections == 1; }, &st));
    EXPECT_EQ(st,
              std::vector<fipc_ret_t>{judge == kDealtWith ? FIPC_RET_REFUSE : FIPC_RET_NOSPACE});
    if (judge != kNoCallback) {
      ASSERT_EQ(g_ends.ends.size(), 1u);
      EXPECT_NE(g_ends.ends[0].first, 0u);
      EXPECT_EQ(g_ends.ends[0].second, FIPC_RET_NOSPACE);
    }
    EXPECT_EQ(b.recv.msgs.size(), 1u);  // the frame before it, not the one behind it
    EXPECT_TRUE(
        logged("WARN Incoming message has size higher than the max configured size. "
               "2147483664 vs 1048576"));
    EXPECT_TRUE(r.closed_by_peer());
  }
}

// Without an end callback a peer closing a greeted connection is the call's status; with one,
// the callback decides, once per connection.
TEST_F(FipcTest, PeerClosingAfterGreetingIsJudgedByTheOwner) {
  enum Judge { kNoCallback, kFails, kDealtWith };
  for (Judge judge : {kNoCallback, kFails, kDealtWith}) {
    SCOPED_TRACE(judge);
    g_ends = {};
    g_ends.fails = judge == kFails ? TRUE : FALSE;
    Node b;
    if (judge != kNoCallback) fipc_set_rq_end_callback(b.rq, on_end);
    std::vector<fipc_ret_t> st;
    for (ub4 n = 1; n <= 2; n++) {
      {
        Raw r(b.rq->qname_fipc_rq);
        r.send_bytes(greeting(FIPC_QUEUE_ID_RUNTIME_CONNECTION));
        ASSERT_TRUE(pump({&b}, [&] { return b.stats().acceptedConnections == n; }));
      }
      ASSERT_TRUE(pump(
          {&b}, [&] { return b.stats().receiveQueueDisconnects == n; }, &st));
    }
    const std::vector<fipc_ret_t> want =
        judge == kDealtWith ? std::vector<fipc_ret_t>{} : std::vector<fipc_ret_t>(2, FIPC_RET_EOS);
    EXPECT_EQ(st, want);
    if (judge != kNoCallback) {
      ASSERT_EQ(g_ends.ends.size(), 2u);
      EXPECT_EQ(g_ends.ends[0].second, FIPC_RET_EOS);
      EXPECT_EQ(g_ends.ends[1].second, FIPC_RET_EOS);
      EXPECT_NE(g_ends.ends[0].first, 0u);
      EXPECT_NE(g_ends.ends[0].first, g_ends.ends[1].first);
    }
    EXPECT_TRUE(logged("WARN Read channel disconnect: 127.0.0.1:"));
    EXPECT_EQ(fipc_iterate_crqs(
                  b.rq, [](fipc_crq_t *, void *) {}, nullptr),
              0u);
  }
}

// A frame its receiver could not take ends the connection as a peer's close does: the owner's end
// callback hears of it once, with the reason, and judges it; the frames behind it are not read.
TEST_F(FipcTest, ConnectionItsReceiverEndsIsEndedAsALostOne) {
  struct Case {
    const char *what;
    ub4 payload;
    fipc_ret_t status;
    boolean fails;
  };
  const Case cases[] = {
      {"a whole frame, the end fails the call", 8, FIPC_RET_NOSPACE, TRUE},
      {"a whole frame, the owner deals with it", 8, FIPC_RET_NOSPACE, FALSE},
      {"a cut frame, the end fails the call", FIPC_MAX_NETWORK_BUFFER_SIZE, FIPC_RET_CUT, TRUE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_ends = {};
    g_ends.fails = c.fails;
    Node b;
    b.recv.close_on_receive = true;
    fipc_set_rq_end_callback(b.rq, on_end);
    Raw r(b.rq->qname_fipc_rq);
    std::vector<ub1> bytes = greeting(FIPC_QUEUE_ID_RUNTIME_CONNECTION);
    for (const auto &one : {frame(message(c.payload, 1)), frame(message(3, 9))})
      bytes.insert(bytes.end(), one.begin(), one.end());
    r.send_bytes(bytes);
    std::vector<fipc_ret_t> st;
    ASSERT_TRUE(pump(
        {&b}, [&] { return !g_ends.ends.empty() && trq_head(b) == nullptr; }, &st));
    EXPECT_EQ(st, c.fails ? std::vector<fipc_ret_t>{c.status} : std::vector<fipc_ret_t>{});
    ASSERT_EQ(g_ends.ends.size(), 1u);
    EXPECT_EQ(g_ends.ends[0].second, c.status);
    EXPECT_EQ(b.recv.msgs.size(), 1u);
    EXPECT_TRUE(r.closed_by_peer());
  }
}

// A greeted connection that greets again with an id its owner refuses ends as a lost one does:
// the owner hears of it once, so that what it carried is withdrawn; a connection refused at its
// first greeting carried nothing and is closed without an end.
TEST_F(FipcTest, RefusedGreetingAgainEndsTheConnectionThroughItsOwner) {
  for (boolean fails : {TRUE, FALSE}) {
    SCOPED_TRACE(fails);
    g_ends = {};
    g_ends.fails = fails;
    Node b;
    fipc_set_rq_end_callback(b.rq, on_end);
    Raw again(b.rq->qname_fipc_rq);
    again.send_bytes(greeting(FIPC_QUEUE_ID_SETUP_CONNECTION));
    ASSERT_TRUE(pump({&b}, [&] { return b.stats().acceptedConnections == 1; }));
    b.recv.refuse_all = true;
    Raw first(b.rq->qname_fipc_rq);
    first.send_bytes(greeting(FIPC_QUEUE_ID_RUNTIME_CONNECTION));
    ASSERT_TRUE(pump({&b}, [&] { return b.stats().refusedConnections == 1; }));
    std::vector<ub1> bytes = greeting(FIPC_QUEUE_ID_RUNTIME_CONNECTION);
    const std::vector<ub1> behind = frame(message(3, 9));
    bytes.insert(bytes.end(), behind.begin(), behind.end());
    again.send_bytes(bytes);
    std::vector<fipc_ret_t> st;
    ASSERT_TRUE(pump(
        {&b}, [&] { return b.stats().refusedConnections == 2 && trq_head(b) == nullptr; }, &st));
    EXPECT_EQ(st, std::vector<fipc_ret_t>{FIPC_RET_REFUSE});
    ASSERT_EQ(g_ends.ends.size(), 1u);
    EXPECT_EQ(g_ends.ends[0].second, FIPC_RET_REFUSE);
    EXPECT_TRUE(b.recv.msgs.empty());
    EXPECT_TRUE(again.closed_by_peer());
    EXPECT_TRUE(first.closed_by_peer());
  }
}

TEST_F(FipcTest, AcceptCallbackRefusesButFlushConnectionsPass) {
  Node b;
  b.recv.refuse_all = true;
  Raw refused(b.rq->qname_fipc_rq), flush(b.rq->qname_fipc_rq);
  refused.send_bytes(greeting(FIPC_QUEUE_ID_CUSTOM_CONNECTION));
  flush.send_bytes(greeting(FIPC_QUEUE_ID_FLUSH_CONNECTION));
  std::vector<fipc_ret_t> st;
  ASSERT_TRUE(pump(
      {&b}, [&] { return b.stats().refusedConnections == 1 && b.stats().acceptedConnections == 1; },
      &st));
  EXPECT_EQ(st, std::vector<fipc_ret_t>{FIPC_RET_REFUSE});
  EXPECT_TRUE(logged("WARN Rejecting connection, based on accept callback"));
  EXPECT_EQ(b.recv.asked, std::vector<fipc_queue_id_t>{FIPC_QUEUE_ID_CUSTOM_CONNECTION});
  EXPECT_TRUE(refused.closed_by_peer());
}

TEST_F(FipcTest, NoopAndFlushRequestAreHandledOnTheWire) {
  Node b;
  RawListener asker;
  Raw r(b.rq->qname_fipc_rq);
  Bytes flushmsg = Bytes().raw(asker.name).u8(0x0102030405060708ull);
  r.send_bytes(Bytes{greeting(FIPC_QUEUE_ID_RUNTIME_CONNECTION)}
                   .u4(0x80000001u)
                   .u4(0xDEADBEEFu)  // the no-op's argument is ignored
                   .u4(0x80000002u)
                   .add(flushmsg)
                   .v);

  int afd = -1;
  ASSERT_TRUE(pump({&b}, [&] { return (afd = afd >= 0 ? afd : asker.accept_now()) >= 0; }));
  Raw back(afd);
  std::vector<ub1> want =
      Bytes{greeting(FIPC_QUEUE_ID_FLUSH_CONNECTION)}.u4(0x80000003u).add(flushmsg).v;
  std::vector<ub1> got;
  ASSERT_TRUE(pump({&b}, [&] {
    back.read_some(got, want.size());
    return got.size() == want.size();
  }));
  EXPECT_EQ(got, want);
  EXPECT_EQ(b.stats().receivedFlushRequests, 1u);
  EXPECT_EQ(b.stats().postFlushResponses, 1u);
  EXPECT_TRUE(pump({&b}, [&] { return b.stats().sentFlushResponses == 1; }));
  EXPECT_TRUE(b.recv.msgs.empty());
}

TEST_F(FipcTest, DeletingQueuesRunsTerminationCallbacks) {
  Node a, b;
  fipc_sq_t *sq = nullptr;
  ASSERT_EQ(fipc_create_sq(a.ctx, &sq, &b.rq->qname_fipc_rq, FIPC_QUEUE_ID_RUNTIME_CONNECTION),
            FIPC_RET_SUCC);
  std::vector<ub1> m = message(1, 1);
  fipc_vec_t v[3] = {{m.data(), (ub4)m.size()}, {m.data(), (ub4)m.size()}, {m.data(), 17}};
  for (int i = 0; i < 3; i++)
    ASSERT_EQ(fipc_post_send(a.ctx, sq, &v[i], on_sent, (void *)(intptr_t)(i + 1)), FIPC_RET_SUCC);
  fipc_delete_sq(a.ctx, sq);
  ASSERT_EQ(g_sends.done.size(), 3u);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(g_sends.done[i], std::make_pair(i + 1, (fipc_ret_t)FIPC_RET_TERMINATE));

  Raw r(b.rq->qname_fipc_rq);
  r.send_bytes(greeting(FIPC_QUEUE_ID_RUNTIME_CONNECTION));
  ASSERT_TRUE(pump({&b}, [&] { return b.stats().acceptedConnections >= 1; }));
  fipc_delete_rq(b.ctx, b.rq);
  b.rq = nullptr;
  EXPECT_EQ(b.recv.terminates, 1);
  EXPECT_TRUE(r.closed_by_peer());
}

TEST_F(FipcTest, ConnectionFailureCompletesPostsAndLaterPostsAreRefused) {
  Node a;
  fipc_qname_t dead;
  {
    RawListener gone;
    dead = gone.name;
  }
  fipc_sq_t *sq = nullptr;
  fipc_ret_t rc = fipc_create_sq(a.ctx, &sq, &dead, FIPC_QUEUE_ID_RUNTIME_CONNECTION);
  if (rc != FIPC_RET_SUCC) {
    // Loopback may refuse at once.
    EXPECT_EQ(rc, FIPC_RET_FAIL_NET + ECONNREFUSED);
    EXPECT_EQ(sq, nullptr);
    return;
  }
  std::vector<ub1> m = message(1, 1);
  fipc_vec_t v{m.data(), (ub4)m.size()};
  ASSERT_EQ(fipc_post_send(a.ctx, sq, &v, on_sent, (void *)5), FIPC_RET_SUCC);
  std::vector<fipc_ret_t> st;
  ASSERT_TRUE(pump(
      {&a}, [&] { return !g_sends.done.empty(); }, &st));
  EXPECT_EQ(st, std::vector<fipc_ret_t>{FIPC_RET_EOS});
  EXPECT_TRUE(logged("ERR connect() failed: Connection refused"));
  EXPECT_EQ(g_sends.done[0].second, FIPC_RET_TERMINATE);
  EXPECT_EQ(sq->state_fipc_sq, DISCONNECTED_FIPC_QSTATE);
  g_sends.done.clear();
  EXPECT_EQ(fipc_post_send(a.ctx, sq, &v, on_sent, (void *)6), FIPC_RET_SQ_DISCONNECTED);
  fipc_delete_sq(a.ctx, sq);
  EXPECT_TRUE(g_sends.done.empty());
}

// A peer that reads nothing never makes a polling call wait for it.
TEST_F(FipcTest, SlowReaderDoesNotBlockPolling) {
  Node a, b;
  RawListener slow;
  fipc_sq_t *to_slow = nullptr, *to_b = nullptr;
  ASSERT_EQ(fipc_create_sq(a.ctx, &to_slow, &slow.name, FIPC_QUEUE_ID_RUNTIME_CONNECTION),
            FIPC_RET_SUCC);
  ASSERT_EQ(fipc_create_sq(a.ctx, &to_b, &b.rq->qname_fipc_rq, FIPC_QUEUE_ID_RUNTIME_CONNECTION),
            FIPC_RET_SUCC);
  std::vector<ub1> big = message(FIPC_MAX_NETWORK_BUFFER_SIZE - 16, 3);
  std::vector<fipc_vec_t> bigs(8, fipc_vec_t{big.data(), (ub4)big.size()});
  for (auto &v : bigs) ASSERT_EQ(fipc_post_send(a.ctx, to_slow, &v, on_sent, (void *)1), 0);
  std::vector<ub1> m = message(2, 2);
  fipc_vec_t small{m.data(), (ub4)m.size()};
  ASSERT_EQ(fipc_post_send(a.ctx, to_b, &small, on_sent, (void *)2), FIPC_RET_SUCC);
  ASSERT_TRUE(pump({&a, &b}, [&] { return b.recv.msgs.size() == 1; }));
  // The slow side has not been drained: the big messages are still pending.
  int finished_big = 0;
  for (auto &d : g_sends.done) finished_big += d.first == 1;
  EXPECT_LT(finished_big, 8);
  fipc_delete_sq(a.ctx, to_slow);
}

// A reader too slow to let the socket take more between two looks still moves bytes: the peer
// takes them from what the socket holds, and a look at the socket notes it without a write.
TEST_F(FipcTest, BytesThePeerTakesFromTheSocketCountAsTaken) {
  Node a;
  RawListener slow;
  int small = 4096;
  ASSERT_EQ(setsockopt(slow.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small)), 0);
  fipc_sq_t *sq = nullptr;
  ASSERT_EQ(fipc_create_sq(a.ctx, &sq, &slow.name, FIPC_QUEUE_ID_RUNTIME_CONNECTION),
            FIPC_RET_SUCC);
  EXPECT_EQ(fipc_sq_taken_us(sq), 0u);
  std::vector<ub1> big = message(FIPC_MAX_NETWORK_BUFFER_SIZE - 16, 3);
  std::vector<fipc_vec_t> bigs(8, fipc_vec_t{big.data(), (ub4)big.size()});
  for (auto &v : bigs) ASSERT_EQ(fipc_post_send(a.ctx, sq, &v, on_sent, (void *)1), 0);
  int fd = -1;
  ASSERT_TRUE(pump({&a}, [&] { return (fd = slow.accept_now()) >= 0; }));
  // Until the socket takes no more and the peer's buffer is full: two looks 20 ms apart agree.
  pump(
      {&a}, [] { return false; }, nullptr, 200);
  ub8 written = fipc_sq_taken_us(sq);
  for (int i = 0; i < 100; ++i) {
    usleep(20000);
    const ub8 again = fipc_sq_taken_us(sq);
    if (again == written) break;
    written = again;
  }
  EXPECT_GT(written, 0u);
  ASSERT_EQ(fipc_sq_taken_us(sq), written);
  ASSERT_EQ(fcntl(fd, F_SETFL, O_NONBLOCK), 0);
  ub1 sink[4096];
  ssize_t got = 0, n;
  while ((n = read(fd, sink, sizeof(sink))) > 0) got += n;
  EXPECT_GT(got, 0);
  usleep(20000);
  EXPECT_GT(fipc_sq_taken_us(sq), written);
  close(fd);
  fipc_delete_sq(a.ctx, sq);
}

// Port functions that hand out one fixed port and take it back only when no bind failed.
struct FixedPort {
  in_port_t port;
  bool available = true;
  int released_with_error = 0;
};

boolean fixed_acquire(void *p, in_port_t *port) {
  auto *f = static_cast<FixedPort *>(p);
  if (!f->available) return TRUE;
  f->available = false;
  *port = f->port;
  return FALSE;
}

void fixed_release(void *p, in_port_t, boolean error) {
  auto *f = static_cast<FixedPort *>(p);
  if (error)
    f->released_with_error++;
  else
    f->available = true;
}

TEST_F(FipcTest, TakenFixedPortGivesNoPort) {
  Node first;
  FixedPort fp{first.rq->port_fipc_rq};
  Node second([&](fipc_ctx_args_t &a) {
    a.port_ctx_fipc_ctx_args = &fp;
    a.port_acquire_fipc_ctx_args = fixed_acquire;
    a.port_release_fipc_ctx_args = fixed_release;
  });
  EXPECT_EQ(second.rq_status, FIPC_RET_NO_PORT);
  EXPECT_EQ(second.rq, nullptr);
  EXPECT_EQ(fp.released_with_error, 1);
  EXPECT_TRUE(logged("ERR bind(A) failed: "));
}

TEST_F(FipcTest, ExternalAddressIsAdvertisedWithBoundPort) {
  Node n([](fipc_ctx_args_t &a) { a.rq_external_ip_ctx_args = inet_addr("10.1.2.3"); });
  EXPECT_STREQ(fipc_qname_print(&n.rq->qname_fipc_rq),
               ("10.1.2.3:" + std::to_string(n.rq->port_fipc_rq)).c_str());
}

TEST_F(FipcTest, FlushResponseMarksOnlyTheNamedSendQueue) {
  Node a;
  RawListener peer;
  fipc_sq_t *sq = nullptr;
  ASSERT_EQ(fipc_create_sq(a.ctx, &sq, &peer.name, FIPC_QUEUE_ID_RUNTIME_CONNECTION), 0);
  Raw r(a.rq->qname_fipc_rq);
  r.send_bytes(Bytes{greeting(FIPC_QUEUE_ID_FLUSH_CONNECTION)}
                   .u4(0x80000003u)
                   .raw(peer.name)
                   .u8(0x1234)  // names no send queue
                   .v);
  ASSERT_TRUE(pump({&a}, [&] { return a.stats().acceptedConnections == 1; }));
  pump(
      {&a}, [] { return false; }, nullptr, 20);
  auto *tsq = reinterpret_cast<fipc_tcp_sq_t *>(sq);
  EXPECT_EQ(tsq->flush_state__fipc_tcp_sq, NOT_SET);
  EXPECT_EQ(a.stats().receivedFlushResponses, 0u);

  r.send_bytes(Bytes().u4(0x80000003u).raw(peer.name).u8((ub8)(uintptr_t)sq).v);
  ASSERT_TRUE(pump({&a}, [&] { return a.stats().receivedFlushResponses == 1; }));
  EXPECT_EQ(tsq->flush_state__fipc_tcp_sq, FLUSH_RESPONSE_RECEIVED);
}

// Both ends of the flush protocol: the peer answers over a FLUSH connection back to us,
// accepted even though our accept callback refuses everything else.
TEST_F(FipcTest, FlushAllIsAnsweredByPeerContext) {
  Node a, b;
  a.recv.refuse_all = true;
  fipc_sq_t *sq = nullptr;
  ASSERT_EQ(fipc_create_sq(a.ctx, &sq, &b.rq->qname_fipc_rq, FIPC_QUEUE_ID_RUNTIME_CONNECTION),
            FIPC_RET_SUCC);
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    while (!stop.load()) fipc_poll_all(b.ctx, 1000, nullptr, FIPC_POLL_TYPE_ALL);
  });
  fipc_ret_t rc = fipc_flush_all(a.ctx, a.rq);
  stop.store(true);
  peer.join();
  EXPECT_EQ(rc, FIPC_RET_SUCC);
  EXPECT_EQ(reinterpret_cast<fipc_tcp_sq_t *>(sq)->flush_state__fipc_tcp_sq,
            FLUSH_RESPONSE_RECEIVED);
  EXPECT_EQ(a.stats().postFlushRequests, 1u);
  EXPECT_EQ(a.stats().sentFlushRequests, 1u);
  EXPECT_EQ(a.stats().receivedFlushResponses, 1u);
  EXPECT_EQ(b.stats().receivedFlushRequests, 1u);
  EXPECT_EQ(b.stats().sentFlushResponses, 1u);
  EXPECT_EQ(a.stats().refusedConnections, 0u);
}

// The no-ops written while waiting find a peer that has gone away.
TEST_F(FipcTest, FlushAllReportsPeerThatClosedItsEnd) {
  Node a;
  RawListener gone;
  fipc_sq_t *sq = nullptr;
  ASSERT_EQ(fipc_create_sq(a.ctx, &sq, &gone.name, FIPC_QUEUE_ID_RUNTIME_CONNECTION), 0);
  int afd = -1;
  ASSERT_TRUE(pump({&a}, [&] { return (afd = afd >= 0 ? afd : gone.accept_now()) >= 0; }));
  close(afd);
  EXPECT_EQ(fipc_flush_all(a.ctx, a.rq), FIPC_RET_EOS);
  EXPECT_EQ(sq->state_fipc_sq, DISCONNECTED_FIPC_QSTATE);
  EXPECT_EQ(a.stats().sendQueueDisconnects, 1u);
  fipc_delete_sq(a.ctx, sq);
}

// ---- Reply addresses that fail, and broken send queues ----

// A loopback port that refuses connections: bound, never listening, and held for the test, so
// that neither another process's listener nor the connect's own choice of local port can take it
// (a connect from port P to port P of the same address connects to itself).
struct DeadPort {
  int fd = -1;
  fipc_qname_t name{};
  DeadPort() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, (sockaddr *)&a, sizeof(a)), 0);
    socklen_t len = sizeof(a);
    getsockname(fd, (sockaddr *)&a, &len);
    name.ipaddr_fipc_qname = a.sin_addr.s_addr;
    name.port_fipc_qname = a.sin_port;
  }
  ~DeadPort() { close(fd); }
};

// A connect to a loopback port no one listens on any more, from the ephemeral port the kernel
// picks for the node's socket, reaches the node's own socket when the two ports happen to be
// equal (within a few thousand connects here): a "connection" that would take the node's
// answers and hold its descriptor for ever. It fails as a refused connect. The test connects
// until that has come about many times over on those odds, or a few seconds have passed.
TEST_F(FipcTest, ConnectionToItselfIsRefused) {
  Node a;
  fipc_qname_t freed;
  {
    RawListener gone;
    freed = gone.name;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  int tries = 0;
  for (; tries < 150000 && std::chrono::steady_clock::now() < end; tries++) {
    fipc_sq_t *sq = nullptr;
    fipc_ret_t rc = fipc_create_sq(a.ctx, &sq, &freed, FIPC_QUEUE_ID_RUNTIME_CONNECTION);
    if (rc != FIPC_RET_SUCC) {
      ASSERT_EQ(rc, FIPC_RET_FAIL_NET + ECONNREFUSED);
      ASSERT_EQ(sq, nullptr);
      continue;
    }
    pump({&a}, [&] { return sq->state_fipc_sq != INITIALIZED_FIPC_QSTATE; });
    ASSERT_NE(sq->state_fipc_sq, ESTABLISHED_FIPC_QSTATE)
        << "connected to port " << ntohs(freed.port_fipc_qname) << ", where no one listens, after "
        << tries << " refused connects";
    fipc_delete_sq(a.ctx, sq);
  }
  RecordProperty("connects", tries);
}

// A flush request naming a closed port costs only its answer: the queue the transport opened
// for it is freed and no polling call fails.
TEST_F(FipcTest, FlushAnswerToAClosedPortIsDroppedWithoutFailingThePoll) {
  Node b;
  Raw r(b.rq->qname_fipc_rq);
  DeadPort dead;
  r.send_bytes(
      Bytes{greeting(FIPC_QUEUE_ID_SETUP_CONNECTION)}.u4(0x80000002u).raw(dead.name).u8(7).v);
  std::vector<fipc_ret_t> st;
  ASSERT_TRUE(pump(
      {&b},
      [&] {
        return b.stats().receivedFlushRequests == 1 && b.ctx->sq_head__fipc_tcp_ctx == nullptr;
      },
      &st));
  pump(
      {&b}, [] { return false; }, &st, 50);
  EXPECT_TRUE(st.empty());
  EXPECT_TRUE(logged("WARN Flush answers to 127.0.0.1:") ||
              logged("WARN Flush request answering to 127.0.0.1:"));
  // The connection that asked is still read.
  std::vector<ub1> m = message(3, 1);
  r.send_bytes(frame(m));
  ASSERT_TRUE(pump(
      {&b}, [&] { return b.recv.msgs.size() == 1; }, &st));
  EXPECT_TRUE(st.empty());
}

struct FailLog {
  std::vector<std::pair<fipc_sq_t *, fipc_ret_t>> calls;
  boolean counts = TRUE;
  bool delete_it = false;
};

boolean on_sq_failed(fipc_ctx_t *c, fipc_sq_t *sq, fipc_ret_t status, void *cookie) {
  auto *f = static_cast<FailLog *>(cookie);
  EXPECT_EQ(sq->state_fipc_sq, DISCONNECTED_FIPC_QSTATE);
  f->calls.push_back({sq, status});
  if (f->delete_it) fipc_delete_sq(reinterpret_cast<fipc_tcp_ctx *>(c), sq);
  return f->counts;
}

// The owner of a broken queue hears of it once, after its posted messages completed, and
// decides whether the break fails the polling call.
TEST_F(FipcTest, BrokenSendQueueIsJudgedByItsOwner) {
  for (boolean counts : {TRUE, FALSE}) {
    SCOPED_TRACE(counts ? "counts" : "dealt with");
    g_sends.done.clear();
    Node a;
    FailLog f;
    f.counts = counts;
    f.delete_it = !counts;
    fipc_set_sq_failure_callback(a.ctx, on_sq_failed, &f);
    DeadPort dead;
    fipc_sq_t *sq = nullptr;
    fipc_ret_t rc = fipc_create_sq(a.ctx, &sq, &dead.name, FIPC_QUEUE_ID_RUNTIME_CONNECTION);
    if (rc != FIPC_RET_SUCC) GTEST_SKIP() << "loopback refused the connect at once";
    std::vector<ub1> m = message(1, 1);
    fipc_vec_t vec{m.data(), (ub4)m.size()};
    ASSERT_EQ(fipc_post_send(a.ctx, sq, &vec, on_sent, (void *)3), FIPC_RET_SUCC);
    std::vector<fipc_ret_t> st;
    ASSERT_TRUE(pump(
        {&a}, [&] { return !f.calls.empty(); }, &st));
    pump(
        {&a}, [] { return false; }, &st, 20);
    ASSERT_EQ(f.calls.size(), 1u);
    EXPECT_EQ(f.calls[0].first, sq);
    EXPECT_EQ(f.calls[0].second, FIPC_RET_EOS);
    ASSERT_EQ(g_sends.done.size(), 1u);
    EXPECT_EQ(g_sends.done[0].second, FIPC_RET_TERMINATE);
    EXPECT_EQ(st, counts ? std::vector<fipc_ret_t>{FIPC_RET_EOS} : std::vector<fipc_ret_t>{});
    EXPECT_EQ(a.ctx->sq_head__fipc_tcp_ctx, nullptr);
    if (counts) fipc_delete_sq(a.ctx, sq);
  }
}

// ---- Peers that go away ----

// Polls a until peer has accepted sq's connection and sq is established; the accepted socket.
int AcceptEstablished(Node &a, RawListener &peer, fipc_sq_t *sq) {
  int afd = -1;
  pump({&a}, [&] {
    if (afd < 0) afd = peer.accept_now();
    return afd >= 0 && sq->state_fipc_sq == ESTABLISHED_FIPC_QSTATE;
  });
  return afd;
}

// A send queue of a whose peer accepted its connection and closed its end; null (with a test
// failure) when the connection was not made.
fipc_sq_t *QueueWhosePeerClosed(Node &a, RawListener &peer) {
  fipc_sq_t *sq = nullptr;
  EXPECT_EQ(fipc_create_sq(a.ctx, &sq, &peer.name, FIPC_QUEUE_ID_RUNTIME_CONNECTION),
            FIPC_RET_SUCC);
  if (sq == nullptr) return nullptr;
  int afd = AcceptEstablished(a, peer, sq);
  EXPECT_GE(afd, 0);
  if (afd < 0) return nullptr;
  close(afd);
  return sq;
}

// A peer never writes on a send queue's connection; when it closes it, the queue gives its
// descriptor back, whether anything waits on it or not: it breaks without a write (a message
// waiting completes with TERMINATE rather than being written into a connection nobody reads),
// and its owner hears of it once.
TEST_F(FipcTest, PeerClosingItsEndBreaksTheSendQueue) {
  for (bool waiting : {false, true}) {
    SCOPED_TRACE(waiting ? "a message waits" : "idle");
    g_sends.done.clear();
    g_log.clear();
    Node a;
    FailLog f;
    f.counts = FALSE;
    f.delete_it = true;
    fipc_set_sq_failure_callback(a.ctx, on_sq_failed, &f);
    RawListener peer;
    fipc_sq_t *sq = QueueWhosePeerClosed(a, peer);
    ASSERT_NE(sq, nullptr);
    std::vector<ub1> m = message(4, 1);
    fipc_vec_t vec{m.data(), (ub4)m.size()};
    if (waiting) {
      ASSERT_EQ(fipc_post_send(a.ctx, sq, &vec, on_sent, (void *)8), FIPC_RET_SUCC);
    }
    std::vector<fipc_ret_t> st;
    ASSERT_TRUE(pump(
        {&a}, [&] { return !f.calls.empty(); }, &st));
    pump(
        {&a}, [] { return false; }, &st, 100);
    EXPECT_TRUE(st.empty());
    ASSERT_EQ(f.calls.size(), 1u);
    EXPECT_EQ(f.calls[0].second, FIPC_RET_EOS);
    EXPECT_EQ(a.ctx->sq_head__fipc_tcp_ctx, nullptr);
    EXPECT_EQ(a.stats().sendQueueDisconnects, 1u);
    EXPECT_EQ(a.stats().sentMessages, 0u);
    EXPECT_TRUE(logged("WARN Send channel disconnected 127.0.0.1:"));
    if (waiting) {
      ASSERT_EQ(g_sends.done.size(), 1u);
      EXPECT_EQ(g_sends.done[0].second, FIPC_RET_TERMINATE);
    } else {
      EXPECT_TRUE(g_sends.done.empty());
    }
  }
}

// A peer that closed and another that listens on its port since never share one stream: asked
// for that name again, fipc_create_sq leaves the old queue (judged once, at the next polling
// call) and opens a fresh connection, which the new listener is greeted on and gets the
// message from.
TEST_F(FipcTest, NameWhosePeerClosedGetsAFreshConnection) {
  Node a;
  FailLog f;
  f.counts = FALSE;
  f.delete_it = true;
  fipc_set_sq_failure_callback(a.ctx, on_sq_failed, &f);
  auto first = std::make_unique<RawListener>();
  const fipc_qname_t name = first->name;
  fipc_sq_t *old_sq = nullptr;
  ASSERT_EQ(fipc_create_sq(a.ctx, &old_sq, &first->name, FIPC_QUEUE_ID_RUNTIME_CONNECTION),
            FIPC_RET_SUCC);
  int afd = AcceptEstablished(a, *first, old_sq);
  ASSERT_GE(afd, 0);
  close(afd);
  first.reset();
  RawListener later(name.port_fipc_qname);
  usleep(20 * 1000);  // the end of stream has crossed loopback
  fipc_qname_t again = name;
  fipc_sq_t *sq = nullptr;
  ASSERT_EQ(fipc_create_sq(a.ctx, &sq, &again, FIPC_QUEUE_ID_RUNTIME_CONNECTION), FIPC_RET_SUCC);
  ASSERT_NE(sq, old_sq);
  fipc_sq_t *same = nullptr;
  ASSERT_EQ(fipc_create_sq(a.ctx, &same, &again, FIPC_QUEUE_ID_RUNTIME_CONNECTION), FIPC_RET_SUCC);
  EXPECT_EQ(same, sq);
  std::vector<ub1> m = message(5, 3);
  fipc_vec_t vec{m.data(), (ub4)m.size()};
  ASSERT_EQ(fipc_post_send(a.ctx, sq, &vec, on_sent, (void *)9), FIPC_RET_SUCC);
  std::vector<fipc_ret_t> st;
  std::unique_ptr<Raw> conn;
  std::vector<ub1> got;
  const std::vector<ub1> want =
      Bytes{greeting(FIPC_QUEUE_ID_RUNTIME_CONNECTION)}.add(Bytes{frame(m)}).v;
  ASSERT_TRUE(pump(
      {&a},
      [&] {
        int fd = conn == nullptr ? later.accept_now() : -1;
        if (fd >= 0) conn = std::make_unique<Raw>(fd);
        if (conn != nullptr) conn->read_some(got, want.size());
        return got.size() >= want.size() && !f.calls.empty();
      },
      &st));
  EXPECT_EQ(got, want);
  EXPECT_TRUE(st.empty());
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_EQ(f.calls[0].first, old_sq);
  ASSERT_EQ(g_sends.done.size(), 1u);
  EXPECT_EQ(g_sends.done[0].second, FIPC_RET_SUCC);
}

// A node out of descriptors that opens a connection first gives back those of its send queues
// whose peers have gone (idle queues are looked at only every few ms, and hosts that come and go
// quickly leave many such), then connects: the new peer is reached, not left without answers.
// n send queues of a whose peers have closed their ends; fewer when one could not be made.
std::vector<fipc_sq_t *> QueuesWhosePeersClosed(Node &a, int n) {
  std::vector<fipc_sq_t *> gone;
  for (int i = 0; i < n; i++) {
    RawListener peer;
    fipc_sq_t *sq = QueueWhosePeerClosed(a, peer);
    if (sq == nullptr) break;
    gone.push_back(sq);
  }
  return gone;
}

// Takes every descriptor the process may have while it lives: the limit just above the highest
// open one, the free ones below it filled.
struct DescriptorsTaken {
  rlimit was{};
  std::vector<int> fillers;
  bool full = false;
  DescriptorsTaken() {
    EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
    int highest = 0;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd"))
      highest = std::max(highest, std::stoi(e.path().filename().string()));
    rlimit tight = was;
    tight.rlim_cur = static_cast<rlim_t>(highest) + 1;
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    for (int fd; (fd = dup(0)) >= 0;) fillers.push_back(fd);
    full = socket(AF_INET, SOCK_STREAM, 0) < 0 && errno == EMFILE;
  }
  ~DescriptorsTaken() {
    for (int fd : fillers) close(fd);
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &was), 0);
  }
};

TEST_F(FipcTest, OutOfDescriptorsAConnectFirstTakesBackThoseOfGonePeers) {
  Node a;
  const std::vector<fipc_sq_t *> gone = QueuesWhosePeersClosed(a, 3);
  ASSERT_EQ(gone.size(), 3u);
  RawListener live;
  fipc_sq_t *sq = nullptr;
  fipc_ret_t rc;
  {
    DescriptorsTaken taken;
    ASSERT_TRUE(taken.full);
    rc = fipc_create_sq(a.ctx, &sq, &live.name, FIPC_QUEUE_ID_RUNTIME_CONNECTION);
  }
  ASSERT_EQ(rc, FIPC_RET_SUCC);
  EXPECT_TRUE(logged("WARN Out of descriptors connecting to 127.0.0.1:"));
  for (fipc_sq_t *g : gone) EXPECT_EQ(g->state_fipc_sq, DISCONNECT_DETECTED_FIPC_QSTATE);
  int afd = AcceptEstablished(a, live, sq);
  EXPECT_GE(afd, 0);
  EXPECT_EQ(sq->state_fipc_sq, ESTABLISHED_FIPC_QSTATE);
  if (afd >= 0) close(afd);
  for (fipc_sq_t *g : gone) fipc_delete_sq(a.ctx, g);
  fipc_delete_sq(a.ctx, sq);
}

// A host connects, and its greeting is still on its way when the next host's connection finds
// the node out of descriptors: the send queues of gone peers give theirs back, and the first
// host keeps its connection (it used to be closed to make room, and that host's query failed).
TEST_F(FipcTest, OutOfDescriptorsAnAcceptFirstTakesBackThoseOfGonePeers) {
  Node a;
  Raw early(a.rq->qname_fipc_rq);
  ASSERT_TRUE(pump({&a}, [&] { return a.ctx->crq_count__fipc_tcp_ctx == 1; }));
  const std::vector<fipc_sq_t *> gone = QueuesWhosePeersClosed(a, 3);
  ASSERT_EQ(gone.size(), 3u);
  const int late_fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(late_fd, 0);
  Raw late(late_fd);
  {
    DescriptorsTaken taken;
    ASSERT_TRUE(taken.full);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = a.rq->qname_fipc_rq.ipaddr_fipc_qname;
    to.sin_port = a.rq->qname_fipc_rq.port_fipc_qname;
    ASSERT_EQ(connect(late_fd, (sockaddr *)&to, sizeof(to)), 0);
    // The look at idle send queues is held off, so only the accept can give descriptors back.
    ASSERT_TRUE(pump({&a}, [&] {
      a.ctx->sq_checked_us__fipc_tcp_ctx = vxlcrt_monotonic_us();
      return a.ctx->crq_count__fipc_tcp_ctx == 2;
    }));
  }
  EXPECT_TRUE(logged("WARN Out of descriptors accepting a connection: 3 of gone peers given back"));
  for (fipc_sq_t *g : gone) EXPECT_GE(g->state_fipc_sq, DISCONNECT_DETECTED_FIPC_QSTATE);
  EXPECT_EQ(a.stats().refusedConnections, 0u);
  early.send_bytes(greeting(FIPC_QUEUE_ID_RUNTIME_CONNECTION));
  late.send_bytes(greeting(FIPC_QUEUE_ID_RUNTIME_CONNECTION));
  EXPECT_TRUE(pump({&a}, [&] { return a.stats().acceptedConnections == 2; }));
  for (fipc_sq_t *g : gone) fipc_delete_sq(a.ctx, g);
}

// ---- Idle inbound connections ----

// Opens n raw connections to b, polling as the accept queue fills; greeted ones send the
// greeting of qid.
void OpenConnections(Node &b, std::vector<std::unique_ptr<Raw>> &out, size_t n,
                     fipc_queue_id_t qid = FIPC_QUEUE_ID_NOT_SET) {
  while (n > 0) {
    size_t batch = std::min<size_t>(n, 8);
    const ub4 had = b.ctx->crq_count__fipc_tcp_ctx + b.stats().refusedConnections;
    for (size_t i = 0; i < batch; i++) {
      out.push_back(std::make_unique<Raw>(b.rq->qname_fipc_rq));
      if (qid != FIPC_QUEUE_ID_NOT_SET) out.back()->send_bytes(greeting(qid));
    }
    ASSERT_TRUE(pump({&b}, [&] {
      return b.ctx->crq_count__fipc_tcp_ctx + b.stats().refusedConnections >= had + batch;
    }));
    n -= batch;
  }
}

TEST_F(FipcTest, ConnectionThatDoesNotGreetInTimeIsClosed) {
  Node b;
  Raw silent(b.rq->qname_fipc_rq), greeted(b.rq->qname_fipc_rq);
  greeted.send_bytes(greeting(FIPC_QUEUE_ID_RUNTIME_CONNECTION));
  ASSERT_TRUE(pump({&b}, [&] { return b.stats().acceptedConnections == 1; }));
  ASSERT_EQ(b.ctx->crq_count__fipc_tcp_ctx, 2u);
  // Both were accepted long ago, as far as the transport can tell.
  for (fipc_tcp_crq_t *k = trq_head(b); k != nullptr; k = k->next__fipc_tcp_crq)
    k->accepted_us__fipc_tcp_crq -= FIPC_GREETING_TIMEOUT_USEC + 1000000u;
  std::vector<fipc_ret_t> st;
  ASSERT_TRUE(pump(
      {&b}, [&] { return b.ctx->crq_count__fipc_tcp_ctx == 1; }, &st));
  EXPECT_TRUE(st.empty());
  EXPECT_TRUE(logged("WARN Connection from 127.0.0.1:"));
  EXPECT_TRUE(logged("closed: no greeting within 5 s"));
  EXPECT_TRUE(silent.closed_by_peer());
  // The one that greeted stays and is read.
  std::vector<ub1> m = message(2, 5);
  greeted.send_bytes(frame(m));
  ASSERT_TRUE(pump(
      {&b}, [&] { return b.recv.msgs.size() == 1; }, &st));
  EXPECT_TRUE(st.empty());
}

TEST_F(FipcTest, OldestUngreetedConnectionMakesRoomWhenNearlyFull) {
  Node b;
  std::vector<std::unique_ptr<Raw>> conns;
  OpenConnections(b, conns, 1, FIPC_QUEUE_ID_RUNTIME_CONNECTION);  // greeted, oldest of all
  OpenConnections(b, conns, FIPC_CRQ_EVICT_AT - 1);
  ASSERT_EQ(b.ctx->crq_count__fipc_tcp_ctx, (ub4)FIPC_CRQ_EVICT_AT);
  EXPECT_EQ(b.stats().refusedConnections, 0u);
  // Three more: each closes the oldest silent one, never the one that greeted.
  OpenConnections(b, conns, 3);
  std::vector<fipc_ret_t> st;
  pump(
      {&b}, [] { return false; }, &st, 20);
  EXPECT_TRUE(st.empty());
  EXPECT_EQ(b.stats().refusedConnections, 3u);
  EXPECT_EQ(b.ctx->crq_count__fipc_tcp_ctx, (ub4)FIPC_CRQ_EVICT_AT);
  EXPECT_TRUE(logged("closed without its greeting to make room for a new one"));
  for (size_t i = 1; i <= 3; i++) EXPECT_TRUE(conns[i]->closed_by_peer()) << i;
  std::vector<ub1> m = message(4, 6);
  conns[0]->send_bytes(frame(m));
  ASSERT_TRUE(pump(
      {&b}, [&] { return b.recv.msgs.size() == 1; }, &st));
  EXPECT_EQ(b.recv.msgs[0].bytes, m);
}

// More greeted connections than the poll list holds: a send queue with work still gets its
// entry, and every connection, the oldest included, is read within a few calls.
TEST_F(FipcTest, CrowdedPollListKeepsSendsAndReadsEveryConnection) {
  Node b;
  std::vector<std::unique_ptr<Raw>> conns;
  OpenConnections(b, conns, FIPC_MAX_POLLFDS + 20, FIPC_QUEUE_ID_RUNTIME_CONNECTION);
  ASSERT_TRUE(pump({&b}, [&] { return b.stats().acceptedConnections == FIPC_MAX_POLLFDS + 20; }));
  RawListener peer;
  fipc_sq_t *sq = nullptr;
  ASSERT_EQ(fipc_create_sq(b.ctx, &sq, &peer.name, FIPC_QUEUE_ID_RUNTIME_CONNECTION), 0);
  std::vector<ub1> out = message(8, 3);
  fipc_vec_t vec{out.data(), (ub4)out.size()};
  ASSERT_EQ(fipc_post_send(b.ctx, sq, &vec, on_sent, (void *)4), FIPC_RET_SUCC);
  std::vector<ub1> m = message(6, 2);
  conns.front()->send_bytes(frame(m));  // the oldest: last in the newest-first list
  std::vector<fipc_ret_t> st;
  ASSERT_TRUE(pump(
      {&b}, [&] { return b.recv.msgs.size() == 1 && g_sends.done.size() == 1; }, &st));
  EXPECT_TRUE(st.empty());
  EXPECT_EQ(g_sends.done[0].second, FIPC_RET_SUCC);
  EXPECT_EQ(b.recv.msgs[0].bytes, m);
  fipc_delete_sq(b.ctx, sq);
}

}  // namespace

}  // namespace control_fipc_test
