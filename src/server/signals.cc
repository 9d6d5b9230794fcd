#include "server/signals.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE};
constexpr int kMaxFrames = 64;

bool install(void (*handler)(int)) {
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_NODEFER;
  for (int signo : kFatalSignals) {
    if (sigaction(signo, &sa, nullptr) != 0) return false;
  }
  return true;
}

void write_all(const char *text, size_t len) {
  while (len > 0) {
    ssize_t n = write(STDERR_FILENO, text, len);
    if (n <= 0) return;
    text += n;
    len -= static_cast<size_t>(n);
  }
}

}  // namespace

void vxlserver_signal_emptyhandler(int) {
  _exit(1);
}

void vxlserver_signal_handler(int signo) {
  // printf is not async-signal-safe: format the number by hand.
  char line[40] = "Received Signal: ";
  size_t len = strlen(line);
  char digits[12];
  int nd = 0;
  unsigned v = static_cast<unsigned>(signo);
  do {
    digits[nd++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && nd < 11);
  while (nd > 0) line[len++] = digits[--nd];
  line[len++] = '\n';
  write_all(line, len);

  // A second fault while reporting ends the process at once.
  if (install(vxlserver_signal_emptyhandler)) {
    void *frames[kMaxFrames];
    int n = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
  }
  _exit(1);
}

void vxlserver_trap_signals() {
  // backtrace() loads its unwinder on first use, which allocates: do that
  // now rather than inside the handler.
  void *warm[1];
  backtrace(warm, 1);
  if (!install(vxlserver_signal_handler)) {
    int err = errno;
    fprintf(stderr, "Cannot register signal_handler : %d %s\n", err, strerror(err));
    _exit(1);
  }
}
