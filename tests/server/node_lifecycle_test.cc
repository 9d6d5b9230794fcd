// A real vxlserver process: boot, shutdown by request, fatal signals and
// start-up failures, observed through its log and exit status.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/base_types.h"
#include "base/sanitizers.h"
#include "server/boot_modules.h"
#include "support/json_check.h"
#include "support/log_capture.h"
#include "support/process.h"

namespace server_node_lifecycle_test {

namespace {

using vxltest::BackgroundProcess;
using vxltest::ReadFile;
using vxltest::SplitLines;

// The boot table's names, in start-up order (their texts are checked by the
// runtime's own tests).
const char *ModuleName(int row) {
  return vxlmrtb_main_modules_def[row].module_name_vxlgrtb_module_t;
}

bool WaitForText(const std::string &path, const std::string &text, int timeout_ms = 20000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ReadFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Boots a node, asks it to stop and returns what it logged.
struct NodeRun {
  vxltest::ProcessResult result;
  std::string log;
};

NodeRun BootAndStop(const vxltest::TempDir &dir, ub4 cores, std::vector<std::string> extra = {}) {
  std::string log = dir.File("n.log");
  unlink(log.c_str());
  std::vector<std::string> args = {"-n", "7", "-c", std::to_string(cores),
                                   "-l", log, "-q", "*|*|x"};
  args.insert(args.end(), extra.begin(), extra.end());
  BackgroundProcess node(VXL_SERVER_BINARY, args, dir.path());
  NodeRun run;
  // The stop request is honoured once the dispatcher is registered.
  if (!WaitForText(log, "After boot barrier")) {
    run.result = node.Wait(1000);
    run.log = ReadFile(log);
    ADD_FAILURE() << "node did not boot:\n" << run.result.err << run.log;
    return run;
  }
  node.Signal(SIGTERM);
  run.result = node.Wait(30000);
  run.log = ReadFile(log);
  return run;
}

TEST(NodeLifecycle, BootsTenModulesAndStopsInReverse) {
  vxltest::TempDir dir;
  NodeRun run = BootAndStop(dir, 4);
  ASSERT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
  const std::string &log = run.log;
  size_t pos = 0;
  for (int row = 0; row < 10; ++row) {
    const char *name = ModuleName(row);
    char line[128];
    snprintf(line, sizeof(line), "Startup module: %-50s", name);
    size_t at = log.find(line, pos);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << name;
    pos = at;
  }
  EXPECT_EQ(vxltest::Occurrences(log, ": OK]"), 10u);
  size_t received = log.find("[ERROR] [QO-011071] [RuntimeSystem] Shutdown received");
  ASSERT_NE(received, std::string::npos);
  for (int core = 0; core < 4; ++core) {
    std::string line = "[Warning] [QO-011071] [RuntimeSystem] Scheduler at core " +
                       std::to_string(core) + " shutdown";
    EXPECT_EQ(vxltest::Occurrences(log, line), 1u) << line;
  }
  pos = received;
  for (int i = 9; i >= 0; --i) {
    char line[128];
    snprintf(line, sizeof(line), "Shutdown module: %-49s : [ OK ]", ModuleName(i));
    size_t at = log.find(line, pos);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << ModuleName(i);
    pos = at;
  }
  EXPECT_EQ(vxltest::Occurrences(log, "After boot barrier"), 4u);
}

TEST(NodeLifecycle, TpxLinesCarryTheNodeIdOnceBootstrapped) {
  vxltest::TempDir dir;
  NodeRun run = BootAndStop(dir, 2, {"-f", "TPX"});
  ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
  bool bootstrapped = false;
  size_t with_id = 0, without = 0;
  for (const std::string &line : SplitLines(run.log)) {
    vxltest::JsonObject obj;
    std::string err;
    ASSERT_TRUE(vxltest::ParseJson(line, &obj, &err)) << err << ": " << line;
    // The id is set by the runtime's bootstrap, before any thread starts:
    // from the first line that carries it, every line does.
    if (obj.members["nodeId"] == "7") bootstrapped = true;
    if (obj.members["msg"] == "Starting modules") {
      EXPECT_TRUE(bootstrapped) << line;
    }
    if (bootstrapped) {
      EXPECT_EQ(obj.members["nodeId"], "7") << line;
      ++with_id;
    } else {
      EXPECT_EQ(obj.members["nodeId"], "-1") << line;
      ++without;
    }
  }
  EXPECT_GT(with_id, 20u);
  EXPECT_GT(without, 5u);  // the logger's own start-up lines
}

// Nodes whose test names no management port run side by side with other tests' nodes and
// sockets. A port picked by the kernel as free for the moment could be taken before the node
// bound it (the node then stopped with status 1): each gets one outside the kernel's ephemeral
// range, which nothing but another node under test would take, and no two get the same.
TEST(NodeLifecycle, NodesUnderTestGetManagementPortsNoOtherSocketTakes) {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned ephemeral_low = 0;
  if (!(range >> ephemeral_low)) GTEST_SKIP() << "no ephemeral port range to compare with";
  vxltest::TempDir dir_a, dir_b;
  std::vector<std::unique_ptr<BackgroundProcess>> nodes;
  std::vector<unsigned> ports;
  for (const vxltest::TempDir *dir : {&dir_a, &dir_b}) {
    const std::string log = dir->File("n.log");
    nodes.push_back(std::make_unique<BackgroundProcess>(
        VXL_SERVER_BINARY, std::vector<std::string>{"-n", "7", "-c", "1", "-l", log, "-q", "*|*|x"},
        dir->path()));
    ASSERT_TRUE(WaitForText(log, "running on port")) << ReadFile(log);
    std::smatch m;
    const std::string text = ReadFile(log);
    ASSERT_TRUE(std::regex_search(text, m, std::regex("running on port ([0-9]+)"))) << text;
    ports.push_back(static_cast<unsigned>(std::stoul(m[1])));
  }
  EXPECT_NE(ports[0], ports[1]);
  for (unsigned port : ports) {
    EXPECT_GE(port, 1024u);
    EXPECT_LT(port, ephemeral_low);
  }
  for (auto &node : nodes) {
    node->Signal(SIGTERM);
    vxltest::ProcessResult r = node->Wait(30000);
    EXPECT_EQ(r.exit_status, 0) << r.err;
  }
}

// The log's ERROR lines: why a stop that was asked for failed, when one does.
std::string ErrorLines(const std::string &log) {
  std::string out;
  for (const std::string &line : SplitLines(log))
    if (line.find("[ERROR]") != std::string::npos) out += line + "\n";
  return out;
}

class RepeatedShutdown : public testing::TestWithParam<ub4> {};

// A sanitized node starts several times slower; fewer runs there keep the suite's time in bounds,
// and the release build keeps the long series.
#if defined(VXL_ASAN) || defined(VXL_TSAN)
constexpr int kShutdownRuns = 20;
#else
constexpr int kShutdownRuns = 50;
#endif

TEST_P(RepeatedShutdown, NeverHangs) {
  vxltest::TempDir dir;
  for (int i = 0; i < kShutdownRuns; ++i) {
    NodeRun run = BootAndStop(dir, GetParam());
    ASSERT_FALSE(run.result.timed_out) << "run " << i;
    ASSERT_EQ(run.result.exit_status, 0) << "run " << i << "\n"
                                         << run.result.err << ErrorLines(run.log);
    ASSERT_EQ(vxltest::Occurrences(run.log, "Scheduler at core"), GetParam()) << "run " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(NodeLifecycle, RepeatedShutdown, testing::Values(1u, 2u, 16u));

struct SignalCase {
  int signo;
  const char *line;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SignalCase &c, std::ostream *os) {
  *os << "signal " << c.signo;
}

class FatalSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(FatalSignal, ReportsSignalAndBacktraceThenExitsOne) {
  vxltest::TempDir dir;
  std::string log = dir.File("n.log");
  BackgroundProcess node(VXL_SERVER_BINARY, {"-n", "1", "-c", "2", "-l", log, "-q", "*|*|x"},
                         dir.path());
  ASSERT_TRUE(WaitForText(log, "After boot barrier"));
  node.Signal(GetParam().signo);
  vxltest::ProcessResult r = node.Wait(20000);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.signal, 0);
  size_t at = r.err.find(GetParam().line);
  ASSERT_NE(at, std::string::npos) << r.err;
  // Backtrace frames follow: one line per frame, naming the binary or a library.
  std::vector<std::string> after = SplitLines(r.err.substr(at));
  EXPECT_GE(after.size(), 3u) << r.err;
  EXPECT_NE(r.err.find("("), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(NodeLifecycle, FatalSignal,
                         testing::Values(SignalCase{SIGSEGV, "Received Signal: 11\n"},
                                         SignalCase{SIGABRT, "Received Signal: 6\n"}));

TEST(NodeLifecycle, MemoryExceptionNoticeReachesTheHaActorAndTheNodeGoesOn) {
  vxltest::TempDir dir;
  std::string log = dir.File("n.log");
  BackgroundProcess node(VXL_SERVER_BINARY, {"-n", "1", "-c", "2", "-l", log, "-q", "*|*|x"},
                         dir.path());
  ASSERT_TRUE(WaitForText(log, "After boot barrier"));
  node.Signal(SIGUSR1);
  ASSERT_TRUE(WaitForText(log, "HA: Received MEMORY CORRUPTION notification"));
  node.Signal(SIGTERM);
  vxltest::ProcessResult r = node.Wait(30000);
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

// Holds a port the way another program would: a bound socket of the type.
struct HeldPort {
  int fd = -1;
  unsigned port = 0;
  explicit HeldPort(int type) {
    fd = socket(AF_INET, type, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof(a);
    if (fd >= 0 && bind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof(a)) == 0 &&
        (type != SOCK_STREAM || listen(fd, 1) == 0) &&
        getsockname(fd, reinterpret_cast<struct sockaddr *>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~HeldPort() {
    if (fd >= 0) close(fd);
  }
};

// A node that cannot have its ports cannot serve: it says so and exits 1.
TEST(NodeLifecycle, PortsTakenByAnotherProgramEndTheNodeWithStatusOne) {
  HeldPort data(SOCK_STREAM);
  HeldPort mgmt(SOCK_DGRAM);
  ASSERT_NE(data.port, 0u);
  ASSERT_NE(mgmt.port, 0u);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  } cases[] = {
      {{"-P", std::to_string(data.port)},
       {"Can not bind to port. Perhaps it's already taken?", "Exiting - RELAUNCH instance",
        "Error code: "}},
      {{"-p", std::to_string(mgmt.port)},
       {"Error binding the socket", "Can not bind to port. Perhaps it's already taken?",
        "Exiting - RELAUNCH instance"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {"-n", "1", "-c", "1", "-e", "lo"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    vxltest::ProcessResult r = vxltest::RunProcess(VXL_SERVER_BINARY, args);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1);
    size_t at = 0;
    for (const std::string &line : c.lines) {
      size_t found = r.err.find(line, at);
      ASSERT_NE(found, std::string::npos) << line << "\n" << r.err;
      at = found;
    }
  }
}

TEST(NodeLifecycle, UnusableTraceDirectoryFailsTheBootstrap) {
  vxltest::ProcessResult r =
      vxltest::RunProcess(VXL_SERVER_BINARY, {"-n", "1", "-c", "1", "-j", "/nonexistent"});
  EXPECT_EQ(r.exit_status, 1);
  size_t invalid =
      r.err.find("Invalid directory path /nonexistent for json files: No such file or directory");
  size_t failed = r.err.find("Failed vxlmrt_bootstrap: 34.");
  ASSERT_NE(invalid, std::string::npos) << r.err;
  ASSERT_NE(failed, std::string::npos) << r.err;
  EXPECT_LT(invalid, failed);
}

TEST(NodeLifecycle, BindingWithAShortCoreListIsRefusedBeforeAnyThread) {
  vxltest::ProcessResult r =
      vxltest::RunProcess(VXL_SERVER_BINARY, {"-n", "1", "-c", "2", "-g", "-u", "0,1,2,3"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("Core id list has 4 entries; binding 2 cores needs 5 (cores + 3)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Startup module"), std::string::npos);
}

TEST(NodeLifecycle, BoundNodeBootsAndStops) {
  vxltest::TempDir dir;
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  std::string list = "0,0,0,0,0";
  if (cpus > 1) list = "0,1,0,1,1";
  NodeRun run = BootAndStop(dir, 2, {"-g", "-u", list});
  EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
  std::string expected = std::string("CPU ") + (cpus > 1 ? "1" : "0") + " in use for the thread 1";
  EXPECT_NE(run.log.find(expected), std::string::npos);
}

}  // namespace

}  // namespace server_node_lifecycle_test
