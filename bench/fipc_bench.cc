// Framed message throughput of the TCP transport over loopback, next to a plain blocking
// socket loop moving the same length-prefixed frames, so the transport's overhead shows as the
// ratio of the two. Both sides run the same way: the benchmark thread sends a batch, a receiver
// thread counts whole frames, and an iteration ends when the batch has arrived. Every wait has
// a deadline so a broken connection fails the run instead of hanging it.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "control/fipc.h"
#include "runtime/message_header.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long one batch may take before the run is declared broken.
constexpr auto kBatchDeadline = std::chrono::seconds(10);
// A batch moves at most this many bytes, and at most kMaxBatch messages.
constexpr size_t kBatchBytes = 8u << 20;
constexpr size_t kMaxBatch = 64;

size_t batch_for(size_t size) {
  size_t n = kBatchBytes / size;
  if (n < 1) n = 1;
  return n < kMaxBatch ? n : kMaxBatch;
}

// A message the transport accepts: its 16-byte header, then a payload filling `size` bytes.
std::vector<ub1> make_message(size_t size) {
  std::vector<ub1> m(size);
  vxlomsg_msghdr_t hdr{};
  hdr.que_vxlomsg_msghdr = VXLOMSG_QUEUE_TYPES_DATA;
  hdr.typ_vxlomsg_msghdr = VXLOMSG_MSG_TYPES_QUERY_DATA;
  hdr.data_vxlomsg_msghdr = VXLOMSG_HDR_SIZE;
  memcpy(m.data(), &hdr, sizeof(hdr));
  for (size_t i = sizeof(hdr); i < size; i++) m[i] = (ub1)i;
  return m;
}

// Only warnings and errors matter here; the rest would be measured as well.
void quiet_log(fipc_ctx_t *, fipc_log_level_t level, const char *, unsigned, const char *,
               const char *fmt, ...) {
  if (level < FIPC_LOG_WARN) return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  fputc('\n', stderr);
}

// What the receiver thread reports back; written there, read by the benchmark thread.
struct RecvCounter {
  std::atomic<ub8> frames{0};
  std::atomic<ub8> bad{0};  // wrong lengths or failed calls
  std::atomic<bool> stop{false};
  size_t expect_len = 0;
};

// ---- transport ----

boolean on_receive(fipc_ctx_t *, fipc_rq_t *rq, fipc_crq_t *, fipc_vec_t *vec, fipc_ret_t status) {
  auto *r = static_cast<RecvCounter *>(rq->cb_cookie_fipc_rq);
  if (status == FIPC_RET_TERMINATE) return TRUE;
  if (status != FIPC_RET_SUCC || vec == nullptr || vec->len_fipc_vec != r->expect_len)
    r->bad.fetch_add(1, std::memory_order_relaxed);
  r->frames.fetch_add(1, std::memory_order_release);
  return TRUE;
}

struct SendCounter {
  ub8 done = 0;
  ub8 failed = 0;
};

void on_sent(fipc_ctx_t *, fipc_sq_t *, fipc_vec_t *, fipc_cookie_t cookie, fipc_ret_t status) {
  auto *s = static_cast<SendCounter *>(cookie);
  s->done++;
  if (status != FIPC_RET_SUCC) s->failed++;
}

fipc_tcp_ctx *make_ctx() {
  fipc_ctx_args_t args;
  memset(&args, 0, sizeof(args));
  args.logfp_fipc_ctx_args = quiet_log;
  args.max_netbuf_size_fipc_ctx_args = FIPC_MAX_NETWORK_BUFFER_SIZE;
  args.ifname_fipc_ctx_args = "lo";
  fipc_ctx_t *c = nullptr;
  if (fipc_init(&c, &args) != FIPC_RET_SUCC) return nullptr;
  return reinterpret_cast<fipc_tcp_ctx *>(c);
}

// Posts `n` messages and polls the sender until all were written and the receiver has them.
bool fipc_batch(fipc_tcp_ctx *a, fipc_sq_t *sq, std::vector<fipc_vec_t> &vecs, size_t n,
                SendCounter *sent, RecvCounter *recv, ub8 target) {
  const ub8 want_done = sent->done + n;
  for (size_t i = 0; i < n; i++)
    if (fipc_post_send(a, sq, &vecs[i], on_sent, sent) != FIPC_RET_SUCC) return false;
  const auto end = Clock::now() + kBatchDeadline;
  while (sent->done < want_done || recv->frames.load(std::memory_order_acquire) < target) {
    if (Clock::now() >= end || sent->failed != 0) return false;
    if (sent->done < want_done) {
      fipc_ret_t st = fipc_poll_all(a, FIPC_DEFAULT_POLL_USEC, nullptr, FIPC_POLL_TYPE_ALL);
      if (st != FIPC_RET_SUCC) return false;
    } else {
      std::this_thread::yield();
    }
  }
  return recv->bad.load() == 0;
}

void BM_FipcLoopback(benchmark::State &state) {
  const size_t size = (size_t)state.range(0);
  const size_t batch = batch_for(size);
  std::vector<ub1> msg = make_message(size);
  std::vector<fipc_vec_t> vecs(batch, fipc_vec_t{msg.data(), (ub4)size});

  fipc_tcp_ctx *a = make_ctx();
  fipc_tcp_ctx *b = make_ctx();
  fipc_rq_t *rq = nullptr;
  fipc_sq_t *sq = nullptr;
  RecvCounter recv;
  recv.expect_len = size;
  SendCounter sent;
  if (a == nullptr || b == nullptr || fipc_create_rq(b, &rq) != FIPC_RET_SUCC ||
      fipc_create_sq(a, &sq, &rq->qname_fipc_rq, FIPC_QUEUE_ID_RUNTIME_CONNECTION) !=
          FIPC_RET_SUCC) {
    state.SkipWithError("could not set up two transport contexts on loopback");
    if (a != nullptr) fipc_fini(a);
    if (b != nullptr) fipc_fini(b);
    return;
  }
  fipc_set_rq_callback(rq, on_receive, &recv);

  // From here on only the receiver thread touches b, until it is joined.
  std::thread receiver([b, &recv] {
    while (!recv.stop.load(std::memory_order_relaxed)) {
      if (fipc_poll_all(b, FIPC_DEFAULT_POLL_USEC, nullptr, FIPC_POLL_TYPE_ALL) != FIPC_RET_SUCC)
        recv.bad.fetch_add(1, std::memory_order_relaxed);
    }
  });

  // One message first so connecting and the greeting are not measured.
  ub8 target = 1;
  bool ok = fipc_batch(a, sq, vecs, 1, &sent, &recv, target);
  if (!ok) state.SkipWithError("warm-up message did not arrive");
  for (auto _ : state) {
    if (!ok) break;
    target += batch;
    if (!fipc_batch(a, sq, vecs, batch, &sent, &recv, target)) {
      state.SkipWithError("batch failed or missed its deadline");
      ok = false;
      break;
    }
  }
  recv.stop.store(true);
  receiver.join();
  fipc_fini(a);
  fipc_fini(b);
  if (ok) {
    state.SetItemsProcessed((int64_t)(state.iterations() * batch));
    state.SetBytesProcessed((int64_t)(state.iterations() * batch * size));
  }
}

// ---- plain blocking sockets ----

// Blocking with a short timeout, so stop requests and deadlines are noticed.
void set_timeouts(int fd) {
  timeval tv{0, 100 * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

// Reads exactly `len` bytes. False on error, end of stream or a stop request.
bool read_exact(int fd, ub1 *dst, size_t len, const std::atomic<bool> &stop) {
  size_t got = 0;
  while (got < len) {
    ssize_t n = recv(fd, dst + got, len - got, 0);
    if (n > 0) {
      got += (size_t)n;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (stop.load(std::memory_order_relaxed)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Writes the 4-byte length and the message as one gather write, as the transport does.
bool write_frame(int fd, const ub1 *msg, ub4 len, Clock::time_point end) {
  ub1 prefix[4];
  for (int i = 0; i < 4; i++) prefix[i] = (ub1)(len >> (8 * i));
  size_t total = sizeof(prefix) + len, off = 0;
  while (off < total) {
    iovec iov[2];
    int cnt = 0;
    if (off < sizeof(prefix)) iov[cnt++] = {prefix + off, sizeof(prefix) - off};
    size_t moff = off < sizeof(prefix) ? 0 : off - sizeof(prefix);
    iov[cnt++] = {const_cast<ub1 *>(msg) + moff, len - moff};
    msghdr mh{};
    mh.msg_iov = iov;
    mh.msg_iovlen = (size_t)cnt;
    ssize_t n = sendmsg(fd, &mh, MSG_NOSIGNAL);
    if (n > 0) {
      off += (size_t)n;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (Clock::now() >= end) return false;
    } else {
      return false;
    }
  }
  return true;
}

// A connected loopback pair; fds[0] writes, fds[1] reads.
bool connect_pair(int fds[2]) {
  fds[0] = fds[1] = -1;
  int lsn = socket(AF_INET, SOCK_STREAM, 0);
  if (lsn < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t alen = sizeof(addr);
  bool ok = bind(lsn, (sockaddr *)&addr, sizeof(addr)) == 0 && listen(lsn, 1) == 0 &&
            getsockname(lsn, (sockaddr *)&addr, &alen) == 0;
  if (ok) fds[0] = socket(AF_INET, SOCK_STREAM, 0);
  // Loopback connects complete within the backlog, before accept is called.
  ok = ok && fds[0] >= 0 && connect(fds[0], (sockaddr *)&addr, sizeof(addr)) == 0;
  if (ok) fds[1] = accept(lsn, nullptr, nullptr);
  close(lsn);
  if (!ok || fds[1] < 0) {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
    return false;
  }
  set_timeouts(fds[0]);
  set_timeouts(fds[1]);
  return true;
}

void BM_RawSocketLoopback(benchmark::State &state) {
  const size_t size = (size_t)state.range(0);
  const size_t batch = batch_for(size);
  std::vector<ub1> msg = make_message(size);
  int fds[2];
  if (!connect_pair(fds)) {
    state.SkipWithError("could not connect a loopback socket pair");
    return;
  }
  RecvCounter recv;
  recv.expect_len = size;
  // The reader reuses one buffer: the plain loop is the floor, not a copy of the transport.
  std::thread receiver([fd = fds[1], &recv] {
    std::vector<ub1> buf(FIPC_MAX_NETWORK_BUFFER_SIZE);
    ub1 prefix[4];
    while (read_exact(fd, prefix, sizeof(prefix), recv.stop)) {
      ub4 len = (ub4)prefix[0] | (ub4)prefix[1] << 8 | (ub4)prefix[2] << 16 | (ub4)prefix[3] << 24;
      if (len > buf.size() || !read_exact(fd, buf.data(), len, recv.stop)) {
        recv.bad.fetch_add(1, std::memory_order_relaxed);
        return;
      }
      if (len != recv.expect_len) recv.bad.fetch_add(1, std::memory_order_relaxed);
      recv.frames.fetch_add(1, std::memory_order_release);
    }
  });

  ub8 target = 0;
  bool ok = true;
  for (auto _ : state) {
    const auto end = Clock::now() + kBatchDeadline;
    for (size_t i = 0; i < batch && ok; i++) ok = write_frame(fds[0], msg.data(), (ub4)size, end);
    target += batch;
    while (ok && recv.frames.load(std::memory_order_acquire) < target) {
      if (Clock::now() >= end || recv.bad.load() != 0) ok = false;
      std::this_thread::yield();
    }
    if (!ok || recv.bad.load() != 0) {
      state.SkipWithError("batch failed or missed its deadline");
      ok = false;
      break;
    }
  }
  recv.stop.store(true);
  shutdown(fds[0], SHUT_RDWR);
  receiver.join();
  close(fds[0]);
  close(fds[1]);
  if (ok) {
    state.SetItemsProcessed((int64_t)(state.iterations() * batch));
    state.SetBytesProcessed((int64_t)(state.iterations() * batch * size));
  }
}

// Sizes are whole messages, header included; the 4-byte length prefix is not counted.
BENCHMARK(BM_FipcLoopback)->Arg(64)->Arg(4 << 10)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_RawSocketLoopback)->Arg(64)->Arg(4 << 10)->Arg(1 << 20)->UseRealTime();

}  // namespace
