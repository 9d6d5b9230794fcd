#include "support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vxltest {

namespace {

// A node's management port, when its test names none. A port the kernel finds free (a bind to
// port 0) is free only until another process binds it, and tests running side by side do that
// all the time: a node whose port was taken meanwhile stops with status 1. These ports lie below
// the kernel's ephemeral range, which it never hands out by itself, and each is reserved across
// the machine by a write lock on its byte of one lock file, taken in the node's own process
// before exec: the lock survives exec and goes when the node exits.
constexpr unsigned kNodePorts = 8192;
constexpr char kNodePortLocks[] = "/tmp/vxltest-node-ports.lock";

// The first port of the kernel's ephemeral range (its usual first one when unreadable).
unsigned EphemeralLow() {
  unsigned low = 32768;
  int fd = open("/proc/sys/net/ipv4/ip_local_port_range", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return low;
  char text[64] = {};
  ssize_t n = read(fd, text, sizeof(text) - 1);
  close(fd);
  if (n > 0) {
    unsigned v = 0;
    for (const char *c = text; *c >= '0' && *c <= '9'; c++)
      v = v * 10 + static_cast<unsigned>(*c - '0');
    if (v > 0 && v <= 65535) low = v;
  }
  return low;
}

bool UdpPortFree(unsigned port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool free = bind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof(a)) == 0;
  close(fd);
  return free;
}

// Called in the child between fork and exec; the fixed default port when none can be reserved.
unsigned ReserveUdpPort() {
  const unsigned low = EphemeralLow();
  if (low < 1024 + kNodePorts) return 4123;
  // Without O_CLOEXEC: the node keeps the descriptor, and with it the lock.
  int fd = open(kNodePortLocks, O_RDWR | O_CREAT, 0666);
  if (fd < 0) return 4123;
  const unsigned first = low - kNodePorts;
  const unsigned start = static_cast<unsigned>(getpid()) % kNodePorts;
  for (unsigned i = 0; i < kNodePorts; i++) {
    const unsigned port = first + (start + i) % kNodePorts;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = port;
    lock.l_len = 1;
    if (fcntl(fd, F_SETLK, &lock) != 0) continue;  // another node under test has it
    if (UdpPortFree(port)) return port;
    lock.l_type = F_UNLCK;  // something outside the tests holds it
    fcntl(fd, F_SETLK, &lock);
  }
  close(fd);
  return 4123;
}

bool Names(const std::vector<std::string> &args, const char *short_opt, const char *long_opt) {
  for (const std::string &a : args)
    if (a == short_opt || a.rfind(long_opt, 0) == 0) return true;
  return false;
}

// The management port a test names itself ("-p P" or "--port=P"), 0 when none or not a number.
unsigned NamedPort(const std::vector<std::string> &args) {
  const char *text = nullptr;
  for (size_t i = 0; i < args.size(); i++) {
    if (args[i] == "-p" && i + 1 < args.size()) text = args[i + 1].c_str();
    if (args[i].rfind("--port=", 0) == 0) text = args[i].c_str() + 7;
  }
  if (text == nullptr || *text == '\0') return 0;
  unsigned v = 0;
  for (const char *c = text; *c != '\0'; c++) {
    if (*c < '0' || *c > '9' || v > 65535) return 0;
    v = v * 10 + static_cast<unsigned>(*c - '0');
  }
  return v <= 65535 ? v : 0;
}

// Called in the child between fork and exec for a node whose test names a fixed port: waits
// for the same lock the reserved ports take, so nodes of two test runs that name one port run
// one after the other instead of the second failing to bind it.
void WaitForNamedPort(unsigned port) {
  int fd = open(kNodePortLocks, O_RDWR | O_CREAT, 0666);
  if (fd < 0) return;
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = port;
  lock.l_len = 1;
  while (fcntl(fd, F_SETLKW, &lock) != 0 && errno == EINTR) {
  }
}

[[noreturn]] void ExecChild(const std::string &program, const std::vector<std::string> &args) {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  // Nodes under test share the machine: one whose test does not choose its
  // management port takes one reserved for it instead of the fixed default, and
  // one whose test names no interface serves on loopback, which every machine has.
  static char p_flag[] = "-p";
  static char port_text[16];
  static char e_flag[] = "-e";
  static char loopback[] = "lo";
  bool is_node = program.size() >= 9 && program.compare(program.size() - 9, 9, "vxlserver") == 0;
  if (is_node && !Names(args, "-p", "--port")) {
    snprintf(port_text, sizeof(port_text), "%u", ReserveUdpPort());
    argv.push_back(p_flag);
    argv.push_back(port_text);
  } else if (is_node && NamedPort(args) != 0) {
    WaitForNamedPort(NamedPort(args));
  }
  if (is_node && !Names(args, "-e", "--ifname")) {
    argv.push_back(e_flag);
    argv.push_back(loopback);
  }
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

}  // namespace

ProcessResult RunProcess(const std::string &program, const std::vector<std::string> &args,
                         int timeout_ms) {
  ProcessResult r;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    ExecChild(program, args);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[65536];
  while (open_fds > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof(buf));
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  for (pollfd &p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

BackgroundProcess::BackgroundProcess(const std::string &program,
                                     const std::vector<std::string> &args,
                                     const std::string &out_dir)
    : out_path_(out_dir + "/stdout.txt"), err_path_(out_dir + "/stderr.txt") {
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(devnull, 0);
    dup2(out, 1);
    dup2(err, 2);
    ExecChild(program, args);
  }
  pid_ = pid;
}

BackgroundProcess::~BackgroundProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void BackgroundProcess::Signal(int signo) {
  if (pid_ > 0 && !reaped_) kill(pid_, signo);
}

ProcessResult BackgroundProcess::Wait(int timeout_ms) {
  ProcessResult r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  while (!reaped_) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      r.timed_out = true;
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      reaped_ = true;
      break;
    }
    usleep(2000);
  }
  if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = Stdout();
  r.err = Stderr();
  return r;
}

std::string BackgroundProcess::Stdout() const {
  return ReadFile(out_path_);
}
std::string BackgroundProcess::Stderr() const {
  return ReadFile(err_path_);
}

namespace {

int ThreadCount(int pid) {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

}  // namespace

ProcessResult RunAndStop(const std::string &program, const std::vector<std::string> &args,
                         int min_threads, int timeout_ms) {
  TempDir dir;
  BackgroundProcess proc(program, args, dir.path());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(proc.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid != 0)
      return proc.Wait(timeout_ms);  // it ended by itself
    if (ThreadCount(proc.pid()) >= min_threads) break;
    usleep(2000);
  }
  proc.Signal(SIGTERM);
  return proc.Wait(timeout_ms);
}

TempDir::TempDir() {
  const char *base = getenv("TMPDIR");
  std::string templ = std::string(base != nullptr ? base : "/tmp") + "/vxltest.XXXXXX";
  char *made = mkdtemp(templ.data());
  path_ = made != nullptr ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace vxltest
