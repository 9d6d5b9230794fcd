// The trace sink with its three destinations. Every test runs in a fresh
// directory (the trace files land in the working directory) and with the
// trace variables cleared; the trace server is a loopback thread.
#include "control/trace_sink.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"
#include "support/process.h"

namespace control_trace_sink_test {

namespace {

const char *const kVars[] = {"TOLM_TRACE_DISABLED", "TOLM_TRACE_SERVER_IP",
                             "TOLM_TRACE_SERVER_PORT", "TOLM_TRACE_SERVER_DISABLED"};

constexpr ub1 kCore5 = MBOX_DB00 + 5;

// Sends a notice for the buffer at addr as a worker would.
void notify(ub1 source, ub8 addr, ub4 size, ub1 category = VXLGRTT_MBOX_TOLM,
            ub4 payload_len = 16) {
  alignas(8) ub1 storage[VXLGRTMB_CONTROL_PAYLOAD_OFFSET + sizeof(vxlgrtmb_tolm_msg_t)] = {};
  auto *msg = reinterpret_cast<vxlgrtmb_message_t *>(storage);
  msg->header.source = source;
  msg->header.category = category;
  msg->header.length = static_cast<ub1>(payload_len / 4);
  vxlgrtmb_tolm_msg_t n = {0, size, addr};
  memcpy(storage + VXLGRTMB_CONTROL_PAYLOAD_OFFSET, &n, sizeof(n));
  vxlcrttolm_trace_handler(msg);
}

// A trace buffer: the state word, then records.
struct TraceBuffer {
  alignas(8) ub8 words[9];
  TraceBuffer(ub8 seed) {
    words[0] = VXLGRT_TOLM_TRACE_BUF_READY;
    for (int i = 1; i < 9; i++) words[i] = seed * 100 + i;
  }
  ub8 addr() const { return reinterpret_cast<uintptr_t>(words); }
  std::string bytes(ub4 n) const { return std::string(reinterpret_cast<const char *>(words), n); }
};

class TraceSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *v : kVars) unsetenv(v);
    vxlcrttolm_reset();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    vxlcrttolm_reset();
    for (const char *v : kVars) unsetenv(v);
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
  }
  bool Exists(const char *name) { return access(dir_.File(name).c_str(), F_OK) == 0; }

  vxltest::TempDir dir_;
  std::string old_cwd_;
};

TEST_F(TraceSinkTest, DestinationComesFromTheEnvironmentOnce) {
  struct {
    std::vector<const char *> set;
    vxlcrttolm_trace_server_t want;
  } const cases[] = {
      {{}, VXLCRTTOLM_TRACE_SERVER_FILE},
      {{"TOLM_TRACE_SERVER_IP"}, VXLCRTTOLM_TRACE_SERVER_SOCKET},
      {{"TOLM_TRACE_SERVER_PORT"}, VXLCRTTOLM_TRACE_SERVER_FILE},
      {{"TOLM_TRACE_DISABLED"}, VXLCRTTOLM_TRACE_SERVER_NONE},
      {{"TOLM_TRACE_DISABLED", "TOLM_TRACE_SERVER_IP"}, VXLCRTTOLM_TRACE_SERVER_NONE},
  };
  for (const auto &c : cases) {
    for (const char *v : kVars) unsetenv(v);
    for (const char *v : c.set) setenv(v, "127.0.0.1", 1);
    vxlcrttolm_reset();
    EXPECT_EQ(vxlcrttolm_destination(), c.want) << c.set.size();
    setenv("TOLM_TRACE_DISABLED", "1", 1);  // later changes do not count
    EXPECT_EQ(vxlcrttolm_destination(), c.want);
  }
}

TEST_F(TraceSinkTest, FileDestinationAppendsPerCoreAndFreesTheBuffer) {
  TraceBuffer a(1), b(2), c(3);
  // What is written is the buffer as it was, state word included.
  std::string want5 = a.bytes(40) + c.bytes(72), want0 = b.bytes(16);
  notify(kCore5, a.addr(), 40);
  notify(MBOX_DB00, b.addr(), 16);
  notify(kCore5, c.addr(), 72);
  for (ub4 i = 0; i < VXLCRTTOLM_FILES; i++) {
    char name[32];
    snprintf(name, sizeof(name), "dbilogs%02u.bin", i);
    EXPECT_TRUE(Exists(name)) << name;
  }
  EXPECT_EQ(vxltest::ReadFile(dir_.File("dbilogs05.bin")), want5);
  EXPECT_EQ(vxltest::ReadFile(dir_.File("dbilogs00.bin")), want0);
  EXPECT_EQ(vxltest::ReadFile(dir_.File("dbilogs31.bin")), "");
  for (const TraceBuffer *t : {&a, &b, &c}) EXPECT_EQ(t->words[0], VXLGRT_TOLM_TRACE_BUF_AVAILABLE);
}

TEST_F(TraceSinkTest, DisabledTracingOnlyFreesTheBuffer) {
  for (const char *var : {"TOLM_TRACE_DISABLED", "TOLM_TRACE_SERVER_DISABLED"}) {
    vxlcrttolm_reset();
    for (const char *v : kVars) unsetenv(v);
    setenv(var, "1", 1);
    setenv("TOLM_TRACE_SERVER_IP", "127.0.0.1", 1);
    setenv("TOLM_TRACE_SERVER_PORT", "1", 1);  // nobody listens there
    TraceBuffer t(1);
    notify(kCore5, t.addr(), 24);
    EXPECT_EQ(t.words[0], VXLGRT_TOLM_TRACE_BUF_AVAILABLE) << var;
    EXPECT_FALSE(Exists("dbilogs05.bin")) << var;
  }
}

TEST_F(TraceSinkTest, BadNoticesAreLoggedAndDropped) {
  TraceBuffer t(1);
  alignas(8) ub1 raw[32] = {};
  struct {
    const char *name;
    ub1 source;
    ub8 addr;
    ub4 size;
    ub4 payload_len;
    const char *log;
    bool freed;  // the buffer passed the pointer checks
  } const cases[] = {
      {"short payload", kCore5, t.addr(), 8, 12, "needs 16", false},
      {"null buffer", kCore5, 0, 8, 16, "bad buffer", false},
      {"misaligned buffer", kCore5, reinterpret_cast<uintptr_t>(raw + 4), 8, 16, "bad buffer",
       false},
      {"oversized trace", kCore5, t.addr(), VXLCRTTOLM_MAX_TRACE_BYTES + 1, 16, "at most", true},
      {"control thread source", MBOX_A9, t.addr(), 8, 16, "no worker core", true},
      {"source past the cores", MBOX_DB31 + 1, t.addr(), 8, 16, "no worker core", true},
  };
  for (const auto &c : cases) {
    t.words[0] = VXLGRT_TOLM_TRACE_BUF_READY;
    vxltest::LogCapture log(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
    notify(c.source, c.addr, c.size, VXLGRTT_MBOX_TOLM, c.payload_len);
    std::string text = log.Text();
    EXPECT_NE(text.find(c.log), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(t.words[0], c.freed ? VXLGRT_TOLM_TRACE_BUF_AVAILABLE : VXLGRT_TOLM_TRACE_BUF_READY)
        << c.name;
  }
  EXPECT_FALSE(Exists("dbilogs05.bin"));  // nothing got as far as the files

  vxltest::LogCapture log(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
  t.words[0] = VXLGRT_TOLM_TRACE_BUF_READY;
  notify(kCore5, t.addr(), 8, VXLGRTT_MBOX_FILE_IO);
  std::string text = log.Text();
  EXPECT_NE(text.find("Wrong message type in tolm trace handler\n"), std::string::npos) << text;
  EXPECT_EQ(t.words[0], VXLGRT_TOLM_TRACE_BUF_READY);
}

// A trace server on loopback that answers the handshake with the given
// strings and then collects what it is sent.
class TraceServer {
 public:
  TraceServer(std::string hello, std::string version, std::string ack, size_t collect)
      : hello_(std::move(hello)),
        version_(std::move(version)),
        ack_(std::move(ack)),
        collect_(collect) {
    lfd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lfd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    listen(lfd_, 1);
    socklen_t len = sizeof(addr);
    getsockname(lfd_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TraceServer() {
    if (thread_.joinable()) thread_.join();
    close(lfd_);
  }
  int port() const { return port_; }
  // Waits for the server to finish and returns what it collected.
  std::string Collected() {
    thread_.join();
    return got_;
  }

 private:
  bool ReadN(int fd, size_t n, std::string *out) {
    while (n > 0) {
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) return false;
      char buf[4096];
      ssize_t r = recv(fd, buf, std::min(n, sizeof(buf)), 0);
      if (r <= 0) return false;
      out->append(buf, static_cast<size_t>(r));
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  void Serve() {
    pollfd p = {lfd_, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return;
    int fd = accept(lfd_, nullptr, nullptr);
    std::string scratch;
    if (ReadN(fd, 12, &scratch) && send(fd, hello_.data(), hello_.size(), 0) >= 0 &&
        ReadN(fd, 14, &scratch) && send(fd, version_.data(), version_.size(), 0) >= 0 &&
        send(fd, ack_.data(), ack_.size(), 0) >= 0)
      ReadN(fd, collect_, &got_);
    close(fd);
  }

  std::string hello_, version_, ack_;
  size_t collect_;
  int lfd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string got_;
};

std::string words(ub4 a, ub4 b) {
  ub4 w[2] = {a, b};
  return std::string(reinterpret_cast<const char *>(w), sizeof(w));
}

void use_server(int port) {
  setenv("TOLM_TRACE_SERVER_IP", "127.0.0.1", 1);
  setenv("TOLM_TRACE_SERVER_PORT", std::to_string(port).c_str(), 1);
}

TEST_F(TraceSinkTest, SocketDestinationStreamsCoreSizeAndTrace) {
  TraceBuffer a(1), b(2);
  TraceServer server(VXLCRTTOLM_HELLO, VXLCRTTOLM_VERSION, VXLCRTTOLM_ACK, 8 + 24 + 8 + 40);
  use_server(server.port());
  std::string want = words(5, 24) + a.bytes(24) + words(31, 40) + b.bytes(40);
  notify(kCore5, a.addr(), 24);
  notify(MBOX_DB31, b.addr(), 40);
  EXPECT_EQ(server.Collected(), want);
  EXPECT_EQ(a.words[0], VXLGRT_TOLM_TRACE_BUF_AVAILABLE);
  EXPECT_EQ(b.words[0], VXLGRT_TOLM_TRACE_BUF_AVAILABLE);
  EXPECT_FALSE(Exists("dbilogs05.bin"));
}

TEST_F(TraceSinkTest, BadPortIsLoggedAndNothingSent) {
  setenv("TOLM_TRACE_SERVER_IP", "127.0.0.1", 1);
  for (const char *port : {"http", "70000", "-1"}) {
    vxlcrttolm_reset();
    setenv("TOLM_TRACE_SERVER_PORT", port, 1);
    TraceBuffer t(1);
    vxltest::LogCapture log(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
    notify(kCore5, t.addr(), 24);
    std::string text = log.Text();
    EXPECT_NE(text.find("is no port number"), std::string::npos) << port << ": " << text;
    EXPECT_EQ(t.words[0], VXLGRT_TOLM_TRACE_BUF_AVAILABLE);
  }
}

TEST_F(TraceSinkTest, WrongServerEndsTheProcess) {
  // The child must not inherit a half-run server thread.
  std::string old_style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct {
    const char *hello, *version, *ack;
    const char *says;
  } const cases[] = {
      {"SOMEONEELSE!", VXLCRTTOLM_VERSION, VXLCRTTOLM_ACK, "Wrong server connected\\.\\.\\."},
      {VXLCRTTOLM_HELLO, "VXLTOLM-V9.9.9", VXLCRTTOLM_ACK,
       "Wrong server connected: version mismatch"},
      {VXLCRTTOLM_HELLO, VXLCRTTOLM_VERSION, "NOPE!!", "Wrong server connected: Ack mismatch"},
      {VXLCRTTOLM_HELLO, "", "", "Recv Failed"},  // the server hangs up mid-handshake
  };
  for (const auto &c : cases) {
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          TraceServer server(c.hello, c.version, c.ack, 0);
          use_server(server.port());
          TraceBuffer t(1);
          notify(kCore5, t.addr(), 24);
        },
        ::testing::ExitedWithCode(255), c.says);
  }
  GTEST_FLAG_SET(death_test_style, old_style);
}

}  // namespace

}  // namespace control_trace_sink_test
