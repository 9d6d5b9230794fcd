#include "control/trace_sink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/logging.h"

namespace {

constexpr ub4 kConnectAttempts = 60;
constexpr ub4 kStillTryingAfter = 11;
constexpr int kIoTimeoutSec = 10;

bool decided = false;
vxlcrttolm_trace_server_t destination = VXLCRTTOLM_TRACE_SERVER_NONE;
bool socket_tried = false;
int sock = -1;
bool files_opened = false;
FILE *files[VXLCRTTOLM_FILES];

// One connect attempt, waiting at most VXLCRTTOLM_CONNECT_TIMEOUT_MS.
// Returns the connected socket, -1 on failure, -2 when no socket can be made.
int connect_once(const sockaddr_in &addr) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -2;
  int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr));
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, VXLCRTTOLM_CONNECT_TIMEOUT_MS) == 1) {
      int err = 0;
      socklen_t len = sizeof(err);
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      rc = err == 0 ? 0 : -1;
      if (err != 0) errno = err;
    } else {
      errno = ETIMEDOUT;
    }
  }
  if (rc != 0) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, flags);
  // A server that stops answering must not hold the control thread forever.
  timeval tv = {kIoTimeoutSec, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  return fd;
}

bool send_all(int fd, const void *data, size_t len) {
  const ub1 *p = static_cast<const ub1 *>(data);
  while (len > 0) {
    ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly len bytes; a failed read ends the process.
void recv_all_or_die(int fd, void *data, size_t len) {
  ub1 *p = static_cast<ub1 *>(data);
  while (len > 0) {
    ssize_t n = recv(fd, p, len, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ECONNRESET;
      perror("Recv Failed");
      exit(-1);
    }
    p += n;
    len -= static_cast<size_t>(n);
  }
}

void expect_echo(int fd, const char *text, size_t len, const char *mismatch) {
  if (!send_all(fd, text, len)) {
    perror("Send Failed");
    exit(-1);
  }
  char got[16];
  recv_all_or_die(fd, got, len);
  if (memcmp(got, text, len) != 0) {
    printf("%s", mismatch);
    fflush(stdout);
    exit(-1);
  }
}

void handshake(int fd) {
  expect_echo(fd, VXLCRTTOLM_HELLO, 12, "Wrong server connected...\n");
  expect_echo(fd, VXLCRTTOLM_VERSION, 14, "Wrong server connected: version mismatch\n");
  char ack[6];
  recv_all_or_die(fd, ack, sizeof(ack));
  if (memcmp(ack, VXLCRTTOLM_ACK, sizeof(ack)) != 0) {
    printf("Wrong server connected: Ack mismatch\n");
    fflush(stdout);
    exit(-1);
  }
}

bool server_address(sockaddr_in *addr) {
  const char *ip = getenv("TOLM_TRACE_SERVER_IP");
  if (ip == nullptr) ip = VXLCRTTOLM_DEFAULT_SERVER_IP;
  ub4 port = VXLCRTTOLM_DEFAULT_SERVER_PORT;
  const char *port_text = getenv("TOLM_TRACE_SERVER_PORT");
  if (port_text != nullptr && port_text[0] != '\0') {
    char *end = nullptr;
    errno = 0;
    unsigned long v = strtoul(port_text, &end, 10);
    if (errno != 0 || *end != '\0' || port_text[0] == '-' || v > 65535) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Trace server port \"%s\" is no port number",
                  port_text);
      return false;
    }
    if (v != 0) port = static_cast<ub4>(v);
  }
  memset(addr, 0, sizeof(*addr));
  addr->sin_family = AF_INET;
  addr->sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, ip, &addr->sin_addr) != 1) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Trace server address \"%s\" is no IPv4 address", ip);
    return false;
  }
  return true;
}

void open_socket() {
  socket_tried = true;
  if (getenv("TOLM_TRACE_SERVER_DISABLED") != nullptr) return;
  sockaddr_in addr;
  if (!server_address(&addr)) return;
  for (ub4 attempt = 1; attempt <= kConnectAttempts; attempt++) {
    int fd = connect_once(addr);
    if (fd == -2) {
      printf("cannot open socket for instrumentation\n");
      fflush(stdout);
      return;
    }
    if (fd >= 0) {
      handshake(fd);
      sock = fd;
      return;
    }
    if (attempt == kStillTryingAfter) {
      printf("Still trying to connect\n");
      fflush(stdout);
    }
    if (attempt == kConnectAttempts) {
      perror("Cannot connect to server!");
      return;
    }
    sleep(1);
  }
}

void stream_trace(ub4 core, const void *buf, ub4 size) {
  if (!socket_tried) open_socket();
  if (sock < 0) return;
  ub4 head[2] = {core, size};
  if (!send_all(sock, head, sizeof(head)) || !send_all(sock, buf, size)) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Trace of core %u not sent to the trace server (%s)", core, strerror(errno));
    close(sock);
    sock = -1;
  }
}

void write_trace(ub4 core, const void *buf, ub4 size) {
  if (!files_opened) {
    files_opened = true;
    for (ub4 i = 0; i < VXLCRTTOLM_FILES; i++) {
      char name[32];
      snprintf(name, sizeof(name), "dbilogs%02u.bin", i);
      files[i] = fopen(name, "w");
      if (files[i] == nullptr)
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Cannot open trace file %s: %s", name,
                    strerror(errno));
    }
  }
  FILE *f = files[core];
  if (f == nullptr) return;
  if (fwrite(buf, 1, size, f) != size || fflush(f) != 0)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Trace of core %u not written: %s", core,
                strerror(errno));
}

}  // namespace

vxlcrttolm_trace_server_t vxlcrttolm_destination() {
  if (!decided) {
    decided = true;
    if (getenv("TOLM_TRACE_DISABLED") != nullptr)
      destination = VXLCRTTOLM_TRACE_SERVER_NONE;
    else if (getenv("TOLM_TRACE_SERVER_IP") != nullptr)
      destination = VXLCRTTOLM_TRACE_SERVER_SOCKET;
    else
      destination = VXLCRTTOLM_TRACE_SERVER_FILE;
  }
  return destination;
}

void vxlcrttolm_trace_handler(vxlgrtmb_message_t *msg) {
  if (msg == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Trace handler called without a message");
    return;
  }
  if (msg->header.category != VXLGRTT_MBOX_TOLM) {
    fprintf(stderr, "Wrong message type in tolm trace handler\n");
    return;
  }
  ub4 source = msg->header.source;
  ub4 len = static_cast<ub4>(msg->header.length) * 4u;
  vxlgrtmb_tolm_msg_t notice;
  if (len < sizeof(notice)) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Trace notice from mailbox %u has %u bytes, needs %zu", source, len,
                sizeof(notice));
    return;
  }
  memcpy(&notice, reinterpret_cast<const ub1 *>(msg) + VXLGRTMB_CONTROL_PAYLOAD_OFFSET,
         sizeof(notice));
  if (notice.buf == 0 || notice.buf % alignof(ub8) != 0) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Trace notice from mailbox %u names bad buffer 0x%llx", source,
                static_cast<unsigned long long>(notice.buf));
    return;
  }
  auto *state = reinterpret_cast<volatile ub8 *>(static_cast<uintptr_t>(notice.buf));
  if (source < MBOX_DB00 || source > MBOX_DB31) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Trace notice from mailbox %u, which is no worker core", source);
  } else if (notice.size_in_bytes > VXLCRTTOLM_MAX_TRACE_BYTES) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Trace of core %u has %u bytes (at most %u), dropped", source - MBOX_DB00,
                notice.size_in_bytes, VXLCRTTOLM_MAX_TRACE_BYTES);
  } else {
    ub4 core = source - MBOX_DB00;
    const void *buf = reinterpret_cast<const void *>(static_cast<uintptr_t>(notice.buf));
    switch (vxlcrttolm_destination()) {
      case VXLCRTTOLM_TRACE_SERVER_SOCKET:
        stream_trace(core, buf, notice.size_in_bytes);
        break;
      case VXLCRTTOLM_TRACE_SERVER_FILE:
        write_trace(core, buf, notice.size_in_bytes);
        break;
      case VXLCRTTOLM_TRACE_SERVER_NONE:
        break;
    }
  }
  *state = VXLGRT_TOLM_TRACE_BUF_AVAILABLE;
}

void vxlcrttolm_reset() {
  if (sock >= 0) close(sock);
  sock = -1;
  socket_tried = false;
  for (FILE *&f : files) {
    if (f != nullptr) fclose(f);
    f = nullptr;
  }
  files_opened = false;
  decided = false;
}
