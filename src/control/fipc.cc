// The transport over TCP/IPv4, in sections: the hooks' defaults and small helpers, set-up and
// tear-down, send queues, receive queues and their accepted connections, polling, names and
// statistics.
#include "control/fipc.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/logging.h"
#include "control/monotonic_clock.h"
#include "runtime/message_header.h"

const char *const fipc_log_level_names[FIPC_LOG_MAX] = {"Invalid", "TRACE", "DEBUG",
                                                        "INFO",    "WARN",  "ERR"};

#define FIPC_LOG(c, lvl, ...) \
  (c)->fipc_ctx_log((c), (lvl), __FILE__, __LINE__, __func__, __VA_ARGS__)
// A line about what a peer sent: repeated lines of one site and one peer
// address are written once per interval, with a count of those held back.
#define FIPC_LOG_FROM(c, lvl, peer, ...) \
  fipc__log_from((c), (lvl), (peer), __FILE__, __LINE__, __func__, __VA_ARGS__)

namespace {

// Serials of accepted connections: an owner that keeps something per connection by serial never
// finds it under a later connection, in this context or another.
std::atomic<ub8> crq_serial{0};

// ---- defaults for the hooks -----------------------------------------------------------------

void fipc__def_log_fn(fipc_ctx_t *, fipc_log_level_t, const char *file, unsigned line,
                      const char *func, const char *fmt, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  const char *slash = strrchr(file, '/');
  fprintf(stderr, "%s:%d @ %s | %s\n", slash ? slash + 1 : file, (int)line, func, text);
}

__attribute__((format(printf, 7, 8))) void fipc__log_from(fipc_ctx_t *c, fipc_log_level_t lvl,
                                                          const struct sockaddr_in *peer,
                                                          const char *file, unsigned line,
                                                          const char *func, const char *fmt, ...) {
  char text[VXLGLOG_LOG_MAX];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  ub8 dropped = 0;
  if (!vxlglog_limit_admit(static_cast<vxlglog_severity>(lvl), VXLGLOG_NET_COMP,
                           VXLGLOG_LIMIT_SITE(file, line), peer->sin_addr.s_addr, text, &dropped))
    return;
  if (dropped == 0)
    c->fipc_ctx_log(c, lvl, file, line, func, "%s", text);
  else
    c->fipc_ctx_log(c, lvl, file, line, func, "%s" VXLGLOG_LIMIT_MORE_TEXT, text,
                    static_cast<unsigned long long>(dropped));
}

void *fipc__def_malloc_fn(void *, sb4 size, boolean, const char *) {
  return size < 0 ? nullptr : malloc((size_t)size);
}
void fipc__def_mfree_fn(void *, void *mem, const char *) {
  free(mem);
}
boolean fipc__def_port_acquire_fn(void *, in_port_t *port) {
  *port = 0;
  return FALSE;
}
void fipc__def_port_release_fn(void *, in_port_t, boolean) {}

// ---- small helpers -----------------------------------------------------------------------------

// Records are always zeroed here, whatever the hook does with its clear flag.
void *int_alloc(fipc_ctx_t *c, size_t size, const char *comment) {
  if (size > 0x7fffffff) return nullptr;
  void *p = c->fipc_ctx_int_alloc.malloc_fipc_alloc_ctx(c->fipc_ctx_int_alloc.mctx_fipc_alloc_ctx,
                                                        (sb4)size, TRUE, comment);
  if (p != nullptr) memset(p, 0, size);
  return p;
}
void int_free(fipc_ctx_t *c, void *p, const char *comment) {
  c->fipc_ctx_int_alloc.mfree_fipc_alloc_ctx(c->fipc_ctx_int_alloc.mctx_fipc_alloc_ctx, p, comment);
}
void netbuf_free(fipc_ctx_t *c, void *p) {
  c->fipc_ctx_netbuf_alloc.mfree_fipc_alloc_ctx(c->fipc_ctx_netbuf_alloc.mctx_fipc_alloc_ctx, p,
                                                "NetBuf");
}

const char *addr_text(const struct sockaddr_in *a, char *buf) {
  inet_ntop(AF_INET, &a->sin_addr, buf, INET_ADDRSTRLEN);
  return buf;
}

void set_reuseaddr(fipc_ctx_t *c, int fd) {
  int one = 1;
  int rc = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  if (rc != 0) {
    int e = errno;
    FIPC_LOG(c, FIPC_LOG_WARN, "Cannot set option SO_REUSEADDR: %d / %d / %s", rc, e, strerror(e));
  }
}

int open_stream_socket(fipc_ctx_t *c) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    int e = errno;
    FIPC_LOG(c, FIPC_LOG_ERR, "socket(AF_INET, SOCK_STREAM) failed: %s", strerror(e));
    errno = e;
    return -1;
  }
  set_reuseaddr(c, fd);
  return fd;
}

void put_word(ub1 *p, ub4 w) {
  memcpy(p, &w, 4);
}
ub4 get_word(const ub1 *p) {
  ub4 w;
  memcpy(&w, p, 4);
  return w;
}

fipc_tcp_sq_t *tsq(fipc_sq_t *sq) {
  return reinterpret_cast<fipc_tcp_sq_t *>(sq);
}
fipc_tcp_rq_t *trq(fipc_rq_t *rq) {
  return reinterpret_cast<fipc_tcp_rq_t *>(rq);
}

// Takes n out of a doubly linked list whose links are the members Prev and Next.
template <class T, T *T::*Prev, T *T::*Next>
void dlist_unlink(T *&head, T *n) {
  if (n->*Prev != nullptr)
    (n->*Prev)->*Next = n->*Next;
  else if (head == n)
    head = n->*Next;
  if (n->*Next != nullptr) (n->*Next)->*Prev = n->*Prev;
  n->*Prev = nullptr;
  n->*Next = nullptr;
}

}  // namespace

// ---- set-up and tear-down ----------------------------------------------------------------------

fipc_ret_t fipc_init(fipc_ctx_t **ctx, fipc_ctx_args_t *args) {
  if (args->logfp_fipc_ctx_args == nullptr) args->logfp_fipc_ctx_args = fipc__def_log_fn;
  fipc_alloc_ctx_t *allocs[] = {&args->int_allocctx_fipc_ctx_args,
                                &args->netbuf_alloc_fipc_ctx_args};
  for (fipc_alloc_ctx_t *a : allocs) {
    if (a->malloc_fipc_alloc_ctx == nullptr) a->malloc_fipc_alloc_ctx = fipc__def_malloc_fn;
    if (a->mfree_fipc_alloc_ctx == nullptr) a->mfree_fipc_alloc_ctx = fipc__def_mfree_fn;
  }
  if (args->port_acquire_fipc_ctx_args == nullptr)
    args->port_acquire_fipc_ctx_args = fipc__def_port_acquire_fn;
  if (args->port_release_fipc_ctx_args == nullptr)
    args->port_release_fipc_ctx_args = fipc__def_port_release_fn;
  return fipc_tcp_init(ctx, args);
}

fipc_ret_t fipc_tcp_init(fipc_ctx_t **ctx, fipc_ctx_args_t *args) {
  *ctx = nullptr;
  signal(SIGPIPE, SIG_IGN);
  fipc_ctx_t boot;  // logs and allocates before the context exists
  memset(&boot, 0, sizeof(boot));
  boot.fipc_ctx_log = args->logfp_fipc_ctx_args;
  boot.fipc_ctx_int_alloc = args->int_allocctx_fipc_ctx_args;
  auto *t = (fipc_tcp_ctx *)int_alloc(&boot, sizeof(fipc_tcp_ctx), "fipctcp:init");
  if (t == nullptr) return FIPC_RET_FAIL_ALLOC;
  fipc_ctx_t *c = &t->ctx;
  c->fipc_ctx_log = args->logfp_fipc_ctx_args;
  c->fipc_ctx_int_alloc = args->int_allocctx_fipc_ctx_args;
  c->fipc_ctx_netbuf_alloc = args->netbuf_alloc_fipc_ctx_args;
  c->fipc_ctx_max_netbuf_size = args->max_netbuf_size_fipc_ctx_args;
  c->fipc_ctx_port_ctx = args->port_ctx_fipc_ctx_args;
  c->fipc_ctx_port_acquire = args->port_acquire_fipc_ctx_args;
  c->fipc_ctx_port_release = args->port_release_fipc_ctx_args;
  if (args->ifname_fipc_ctx_args != nullptr)
    snprintf(t->netif__fipc_tcp_ctx, sizeof(t->netif__fipc_tcp_ctx), "%s",
             args->ifname_fipc_ctx_args);
  c->fipc_ctx_ifname = t->netif__fipc_tcp_ctx;

  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    FIPC_LOG(c, FIPC_LOG_ERR, "Could not open DGRAM socket (%s)", strerror(errno));
    int_free(c, t, "fipctcp:init");
    return FIPC_RET_FAIL_NET;
  }
  set_reuseaddr(c, fd);
  struct ifreq ifr;
  memset(&ifr, 0, sizeof(ifr));
  memcpy(ifr.ifr_name, t->netif__fipc_tcp_ctx, sizeof(t->netif__fipc_tcp_ctx) - 1);
  ifr.ifr_addr.sa_family = AF_INET;
  int rc = ioctl(fd, SIOCGIFADDR, &ifr);
  close(fd);
  if (rc != 0) {
    FIPC_LOG(c, FIPC_LOG_ERR, "Could not get address of interface %s", t->netif__fipc_tcp_ctx);
    int_free(c, t, "fipctcp:init");
    return FIPC_RET_FAIL_NET;
  }
  struct sockaddr_in sin;
  memcpy(&sin, &ifr.ifr_addr, sizeof(sin));
  c->fipc_ctx_lsn_addr = sin.sin_addr.s_addr;
  c->fipc_ctx_rq_external_ip = args->rq_external_ip_ctx_args;
  t->flushQ__fipc_tcp_ctx = nullptr;
  *ctx = c;
  return FIPC_RET_SUCC;
}

void fipc_fini(fipc_tcp_ctx *ctx) {
  if (ctx == nullptr) return;
  while (ctx->rq_head__fipc_tcp_ctx != nullptr)
    fipc_delete_rq(ctx, &ctx->rq_head__fipc_tcp_ctx->rq);
  while (ctx->sq_head__fipc_tcp_ctx != nullptr) fipc_delete_sq(ctx, &ctx->sq_head__fipc_tcp_ctx->q);
  while (ctx->flushQ__fipc_tcp_ctx != nullptr) {
    fipc_flush_msg_q_t *f = ctx->flushQ__fipc_tcp_ctx;
    ctx->flushQ__fipc_tcp_ctx = f->next;
    int_free(&ctx->ctx, f, "FlashQ");
  }
  int_free(&ctx->ctx, ctx, "fipctcp:fini");
}

// ---- send queues -------------------------------------------------------------------------------

namespace {

void sq_unlink(fipc_tcp_ctx *ctx, fipc_tcp_sq_t *s) {
  dlist_unlink<fipc_tcp_sq_t, &fipc_tcp_sq_t::prev__fipc_tcp_sq, &fipc_tcp_sq_t::next__fipc_tcp_sq>(
      ctx->sq_head__fipc_tcp_ctx, s);
}

void sq_close_socket(fipc_tcp_sq_t *s) {
  if (s->q.sockfd_fipc_sq >= 0) close(s->q.sockfd_fipc_sq);
  s->q.sockfd_fipc_sq = -1;
}

// Completes every posted message with TERMINATE, oldest first, and empties the list.
void sq_terminate_posted(fipc_tcp_ctx *ctx, fipc_tcp_sq_t *s) {
  fipc_tcp_buffer_entry_t *e = s->buffers__fipc_tcp_sq.head;
  s->buffers__fipc_tcp_sq.head = s->buffers__fipc_tcp_sq.tail = nullptr;
  s->sent__fipc_tcp_sq = 0;
  while (e != nullptr) {
    fipc_tcp_buffer_entry_t *next = e->next;
    if (e->cb != nullptr) e->cb(&ctx->ctx, &s->q, e->vec, e->cookie, FIPC_RET_TERMINATE);
    int_free(&ctx->ctx, e, "Buf Free Entry");
    e = next;
  }
}

// Takes posted entry e off its queue's list (it stays the caller's to free).
void sq_unlink_entry(fipc_tcp_sq_t *s, fipc_tcp_buffer_entry_t *e) {
  if (e->prev != nullptr)
    e->prev->next = e->next;
  else
    s->buffers__fipc_tcp_sq.head = e->next;
  if (e->next != nullptr)
    e->next->prev = e->prev;
  else
    s->buffers__fipc_tcp_sq.tail = e->prev;
}

// Takes this call's unwritten flush requests off the queue: their vectors die with the call.
void sq_unlink_pending_requests(fipc_tcp_ctx *ctx, fipc_tcp_sq_t *s, void *cookie) {
  fipc_tcp_buffer_entry_t *e = s->buffers__fipc_tcp_sq.head;
  while (e != nullptr) {
    fipc_tcp_buffer_entry_t *next = e->next;
    if (e->cookie == cookie) {
      sq_unlink_entry(s, e);
      int_free(&ctx->ctx, e, "Buf Free Entry");
    }
    e = next;
  }
}

// A write (or, with connecting, a connect the caller has logged) on the queue failed: the queue
// is dead from now on. A failed connect is reported as end of stream.
fipc_ret_t sq_write_failed(fipc_tcp_ctx *ctx, fipc_tcp_sq_t *s, int err,
                           boolean connecting = FALSE) {
  fipc_ctx_t *c = &ctx->ctx;
  char a[INET_ADDRSTRLEN];
  fipc_ret_t st;
  sq_close_socket(s);
  if (connecting) {
    st = FIPC_RET_EOS;
  } else if (err == EPIPE || err == ECONNRESET) {
    FIPC_LOG(c, FIPC_LOG_WARN, "Send channel disconnected %s:%d",
             addr_text(&s->q.addr_peer_fipc_sq, a), ntohs(s->q.addr_peer_fipc_sq.sin_port));
    st = FIPC_RET_EOS;
  } else {
    FIPC_LOG(c, FIPC_LOG_ERR, "write() failed: %s", strerror(err));
    st = FIPC_RET_FAIL_NET + err;
  }
  c->fipc_ctx_stats.sendQueueDisconnects++;
  s->flush_state__fipc_tcp_sq = FAILURE;
  s->q.state_fipc_sq = DISCONNECT_DETECTED_FIPC_QSTATE;
  s->failed_now__fipc_tcp_sq = TRUE;
  s->fail_status__fipc_tcp_sq = st;
  return st;
}

// A peer only reads on a connection we opened to it: bytes it sends are dropped, and its end
// of stream or a reset means it has gone. The queue then breaks as on a failed write, so its
// owner hears of it and the name is connected afresh next time, instead of an answer being
// written into a connection nobody reads. TRUE when the queue broke here.
boolean sq_check_peer(fipc_tcp_ctx *ctx, fipc_tcp_sq_t *s) {
  if (s->q.state_fipc_sq != ESTABLISHED_FIPC_QSTATE || s->q.sockfd_fipc_sq < 0) return FALSE;
  ub1 sink[256];
  for (int reads = 0; reads < 16; reads++) {
    ssize_t n = recv(s->q.sockfd_fipc_sq, sink, sizeof(sink), MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return FALSE;
    (void)sq_write_failed(ctx, s, n == 0 ? EPIPE : errno);
    return TRUE;
  }
  return FALSE;
}

// Out of descriptors: the send queues whose peers have gone give theirs back now, not at the
// next look at idle queues (hosts that come and go quickly leave many such). The count given
// back.
ub4 sq_give_back_gone_peers(fipc_tcp_ctx *ctx) {
  ub4 freed = 0;
  for (fipc_tcp_sq_t *o = ctx->sq_head__fipc_tcp_ctx; o != nullptr; o = o->next__fipc_tcp_sq)
    if (sq_check_peer(ctx, o)) freed++;
  return freed;
}

fipc_ret_t sq_queue_greeting(fipc_tcp_ctx *ctx, fipc_tcp_sq_t *s) {
  if (s->ctl_len__fipc_tcp_sq + 8 > FIPC_TCP_CTL_BYTES) {
    FIPC_LOG(&ctx->ctx, FIPC_LOG_WARN, "Too many control words waiting on %s",
             fipc_qname_print(&s->q.qname_peer_fipc_sq));
    return FIPC_RET_NOSPACE;
  }
  put_word(s->ctl__fipc_tcp_sq + s->ctl_len__fipc_tcp_sq, FIPC_TCP_SET_QUEUE_ID);
  put_word(s->ctl__fipc_tcp_sq + s->ctl_len__fipc_tcp_sq + 4, s->q.queue_id_fipc_sq);
  s->ctl_len__fipc_tcp_sq += 8;
  return FIPC_RET_SUCC;
}

// The connect finished: record the local end.
fipc_ret_t sq_connected(fipc_tcp_ctx *ctx, fipc_tcp_sq_t *s) {
  socklen_t len = sizeof(s->q.addr_local_fipc_sq);
  if (getsockname(s->q.sockfd_fipc_sq, (struct sockaddr *)&s->q.addr_local_fipc_sq, &len) != 0) {
    int e = errno;
    FIPC_LOG(&ctx->ctx, FIPC_LOG_ERR, "getsockname() failed: %s", strerror(e));
    return FIPC_RET_FAIL_NET + e;
  }
  // A connect to a port no one listens on any more, from an ephemeral port the kernel happened
  // to pick equal to it, "succeeds" as a connection to itself: the node would write its answers
  // into its own socket and hold the descriptor for ever. It is a refusal.
  if (s->q.addr_local_fipc_sq.sin_port == s->q.addr_peer_fipc_sq.sin_port &&
      s->q.addr_local_fipc_sq.sin_addr.s_addr == s->q.addr_peer_fipc_sq.sin_addr.s_addr) {
    FIPC_LOG(&ctx->ctx, FIPC_LOG_ERR, "connect() to %s reached the node's own socket: refused",
             fipc_qname_print(&s->q.qname_peer_fipc_sq));
    return FIPC_RET_FAIL_NET + ECONNREFUSED;
  }
  s->q.qname_local_fipc_sq.ipaddr_fipc_qname = s->q.addr_local_fipc_sq.sin_addr.s_addr;
  s->q.qname_local_fipc_sq.port_fipc_qname = s->q.addr_local_fipc_sq.sin_port;
  s->q.state_fipc_sq = ESTABLISHED_FIPC_QSTATE;
  return FIPC_RET_SUCC;
}

// Starts a non-blocking connect; poll completes it. The greeting waits in the control bytes.
fipc_ret_t sq_connect(fipc_tcp_ctx *ctx, fipc_tcp_sq_t *s) {
  fipc_ctx_t *c = &ctx->ctx;
  sq_close_socket(s);
  int fd = open_stream_socket(c);
  if (fd < 0) return FIPC_RET_FAIL_NET + errno;
  s->q.sockfd_fipc_sq = fd;
  struct {
    int level, name, value;
    const char *text;
  } opts[] = {{SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"},
              {IPPROTO_TCP, TCP_KEEPCNT, 50, "TCP_KEEPCNT"},
              {IPPROTO_TCP, TCP_KEEPIDLE, 300, "TCP_KEEPIDLE"},
              {IPPROTO_TCP, TCP_KEEPINTVL, 300, "TCP_KEEPINTVL"},
              // A frame goes out whole when posted: held back for the peer's delayed ack of
              // the one before (Nagle), a query's last frames waited 40 ms.
              {IPPROTO_TCP, TCP_NODELAY, 1, "TCP_NODELAY"}};
  for (const auto &o : opts) {
    int rc = setsockopt(fd, o.level, o.name, &o.value, sizeof(o.value));
    if (rc != 0) {
      int e = errno;
      FIPC_LOG(c, FIPC_LOG_ERR, "Cannot set option %s: %d / %d / %s", o.text, rc, e, strerror(e));
      sq_close_socket(s);
      return FIPC_RET_FAIL_NET + e;
    }
  }
  struct sockaddr_in local;
  memset(&local, 0, sizeof(local));
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = c->fipc_ctx_lsn_addr;
  if (bind(fd, (struct sockaddr *)&local, sizeof(local)) != 0)
    FIPC_LOG(c, FIPC_LOG_ERR, "bind() failed: %s", strerror(errno));
  s->q.state_fipc_sq = INITIALIZED_FIPC_QSTATE;
  s->connect_start_us__fipc_tcp_sq = vxlcrt_monotonic_us();
  s->ctl_len__fipc_tcp_sq = s->ctl_off__fipc_tcp_sq = 0;
  s->q.held_fipc_sq = 0;  // a new socket holds nothing
  s->q.burst_fipc_sq = 0;
  sq_queue_greeting(ctx, s);
  if (connect(fd, (struct sockaddr *)&s->q.addr_peer_fipc_sq, sizeof(s->q.addr_peer_fipc_sq)) ==
      0) {
    const fipc_ret_t st = sq_connected(ctx, s);
    if (st != FIPC_RET_SUCC) sq_close_socket(s);
    return st;
  }
  int e = errno;
  if (e == EINPROGRESS) return FIPC_RET_SUCC;
  FIPC_LOG(c, FIPC_LOG_ERR, "connect() failed: %s", strerror(e));
  sq_close_socket(s);
  return FIPC_RET_FAIL_NET + e;
}

void sq_note_written(fipc_tcp_sq_t *s, ssize_t n) {
  if (n <= 0) return;
  s->q.taken_us_fipc_sq = vxlcrt_monotonic_us();
  s->q.held_fipc_sq += (ub8)n;
}

// Writes what the socket takes now. Returns SUCC (done or would block, *done tells) or a failure.
fipc_ret_t sq_write_some(fipc_tcp_ctx *ctx, fipc_tcp_sq_t *s, boolean *msg_done) {
  *msg_done = FALSE;
  int fd = s->q.sockfd_fipc_sq;
  // Control bytes go out only between messages, never inside a half-written one.
  if (s->sent__fipc_tcp_sq == 0) {
    while (s->ctl_off__fipc_tcp_sq < s->ctl_len__fipc_tcp_sq) {
      ssize_t n = send(fd, s->ctl__fipc_tcp_sq + s->ctl_off__fipc_tcp_sq,
                       s->ctl_len__fipc_tcp_sq - s->ctl_off__fipc_tcp_sq, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return FIPC_RET_SUCC;
        return sq_write_failed(ctx, s, errno);
      }
      s->ctl_off__fipc_tcp_sq += (ub4)n;
      sq_note_written(s, n);
    }
    s->ctl_len__fipc_tcp_sq = s->ctl_off__fipc_tcp_sq = 0;
  }
  // All queued messages in one sendmsg (last frame with its end) measured 1% faster: noise.
  fipc_tcp_buffer_entry_t *e = s->buffers__fipc_tcp_sq.head;
  if (e == nullptr) return FIPC_RET_SUCC;
  ub4 word = e->vec->len_fipc_vec;
  ub8 body = 0;
  if (word == FIPC_TCP_FLUSH_ALL_REQUEST || word == FIPC_TCP_FLUSH_ALL_RESPONSE)
    body = sizeof(fipc_flush_msg_t);
  else if ((word & FIPC_TCP_CONTROL_MSG_MASK) == 0)
    body = word;
  ub1 wbuf[4];
  put_word(wbuf, word);
  const ub8 total = 4 + body;
  while (s->sent__fipc_tcp_sq < total) {
    struct iovec iov[2];
    int cnt = 0;
    ub8 off = s->sent__fipc_tcp_sq;
    if (off < 4) {
      iov[cnt].iov_base = wbuf + off;
      iov[cnt].iov_len = 4 - off;
      cnt++;
      off = 4;
    }
    if (body > 0) {
      iov[cnt].iov_base = (ub1 *)e->vec->data_fipc_vec + (off - 4);
      iov[cnt].iov_len = total - off;
      cnt++;
    }
    struct msghdr mh;
    memset(&mh, 0, sizeof(mh));
    mh.msg_iov = iov;
    mh.msg_iovlen = cnt;
    ssize_t n = sendmsg(fd, &mh, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return FIPC_RET_SUCC;
      return sq_write_failed(ctx, s, errno);
    }
    s->sent__fipc_tcp_sq += (ub8)n;
    sq_note_written(s, n);
  }
  *msg_done = TRUE;
  return FIPC_RET_SUCC;
}

void fipc__flush_response_cb(fipc_ctx_t *c, fipc_sq_t *, fipc_vec_t *, fipc_cookie_t cookie,
                             fipc_ret_t status) {
  int_free(c, cookie, "FlushVec");
  if (status != FIPC_RET_SUCC)
    FIPC_LOG(c, FIPC_LOG_WARN, "Flush response sent failed with status %u", (unsigned)status);
}

// Written (or failed) flush requests of one fipc_flush_all call.
struct flush_wait {
  ub4 outstanding;
};

void fipc__flush_all_scb(fipc_ctx_t *, fipc_sq_t *sq, fipc_vec_t *, fipc_cookie_t cookie,
                         fipc_ret_t status) {
  static_cast<flush_wait *>(cookie)->outstanding--;
  if (status == FIPC_RET_SUCC) tsq(sq)->flush_state__fipc_tcp_sq = FLUSH_REQUEST_SENT;
}

// A send queue that broke (already DISCONNECTED and unlinked) goes to whoever holds it: the
// transport frees its own flush-answer queues; the owner's callback judges the others and may
// free them. TRUE when the break is to fail the polling call.
boolean sq_judge_broken(fipc_tcp_ctx *ctx, fipc_tcp_sq_t *s) {
  fipc_ctx_t *c = &ctx->ctx;
  const fipc_ret_t st = s->fail_status__fipc_tcp_sq;
  if (s->flush_only__fipc_tcp_sq) {
    FIPC_LOG(c, FIPC_LOG_WARN, "Flush answers to %s dropped: its connection failed (status %d)",
             fipc_qname_print(&s->q.qname_peer_fipc_sq), st);
    int_free(c, s, "fipctcp:deletesq");
    return FALSE;
  }
  if (ctx->sq_fail_cb__fipc_tcp_ctx == nullptr) return TRUE;
  return ctx->sq_fail_cb__fipc_tcp_ctx(c, &s->q, st, ctx->sq_fail_cookie__fipc_tcp_ctx);
}

}  // namespace

// fipc_create_sq; *created tells whether a new queue was opened or a live one reused.
static fipc_ret_t sq_open(fipc_tcp_ctx *ctx, fipc_tcp_sq_t **out, const fipc_qname_t *peer,
                          fipc_queue_id_t queue_id, boolean *created) {
  fipc_ctx_t *c = &ctx->ctx;
  *out = nullptr;
  *created = FALSE;
  for (fipc_tcp_sq_t *s = ctx->sq_head__fipc_tcp_ctx; s != nullptr; s = s->next__fipc_tcp_sq) {
    if (s->q.qname_peer_fipc_sq.port_fipc_qname == peer->port_fipc_qname &&
        s->q.qname_peer_fipc_sq.ipaddr_fipc_qname == peer->ipaddr_fipc_qname) {
      // A queue found disconnected is never reused: it stays linked only until the end of the
      // polling call that judges it, and the name gets a fresh connection now. A peer that
      // closed and a new one listening on its port since must not share the old stream.
      if (s->q.state_fipc_sq >= DISCONNECT_DETECTED_FIPC_QSTATE || sq_check_peer(ctx, s)) continue;
      if (s->q.queue_id_fipc_sq != queue_id) {
        s->q.queue_id_fipc_sq = queue_id;
        (void)sq_queue_greeting(ctx, s);
      }
      *out = s;
      return FIPC_RET_SUCC;
    }
  }
  auto *s = (fipc_tcp_sq_t *)int_alloc(c, sizeof(fipc_tcp_sq_t), "fipctcp:createsq");
  if (s == nullptr) return FIPC_RET_FAIL_ALLOC;
  s->q.qname_peer_fipc_sq = *peer;
  s->q.qname_peer_fipc_sq.pad_fipc_qname = 0;
  s->q.addr_peer_fipc_sq.sin_family = AF_INET;
  s->q.addr_peer_fipc_sq.sin_addr.s_addr = peer->ipaddr_fipc_qname;
  s->q.addr_peer_fipc_sq.sin_port = peer->port_fipc_qname;
  s->q.state_fipc_sq = INITIALIZED_FIPC_QSTATE;
  s->q.sockfd_fipc_sq = -1;
  s->q.queue_id_fipc_sq = queue_id;
  fipc_ret_t st = sq_connect(ctx, s);
  if (st == FIPC_RET_FAIL_NET + EMFILE || st == FIPC_RET_FAIL_NET + ENFILE) {
    const ub4 freed = sq_give_back_gone_peers(ctx);
    FIPC_LOG(c, FIPC_LOG_WARN, "Out of descriptors connecting to %s: %u of gone peers given back",
             fipc_qname_print(peer), freed);
    if (freed > 0) st = sq_connect(ctx, s);
  }
  if (st != FIPC_RET_SUCC) {
    sq_close_socket(s);
    int_free(c, s, "fipctcp:createsq");
    return st;
  }
  s->next__fipc_tcp_sq = ctx->sq_head__fipc_tcp_ctx;
  if (s->next__fipc_tcp_sq != nullptr) s->next__fipc_tcp_sq->prev__fipc_tcp_sq = s;
  ctx->sq_head__fipc_tcp_ctx = s;
  *out = s;
  *created = TRUE;
  return FIPC_RET_SUCC;
}

fipc_ret_t fipc_create_sq(fipc_tcp_ctx *ctx, fipc_sq_t **sq, fipc_qname_t *peer,
                          fipc_queue_id_t queue_id) {
  fipc_tcp_sq_t *s = nullptr;
  boolean created = FALSE;
  fipc_ret_t st = sq_open(ctx, &s, peer, queue_id, &created);
  *sq = s == nullptr ? nullptr : &s->q;
  // The caller holds the queue from now on, even one first opened for a flush answer.
  if (s != nullptr) s->flush_only__fipc_tcp_sq = FALSE;
  return st;
}

void fipc_set_sq_failure_callback(fipc_tcp_ctx *ctx, fipc_sq_fail_cb_t cb, void *cookie) {
  ctx->sq_fail_cb__fipc_tcp_ctx = cb;
  ctx->sq_fail_cookie__fipc_tcp_ctx = cookie;
}

void fipc_set_wake_fd(fipc_tcp_ctx *ctx, int fd) {
  ctx->has_wake__fipc_tcp_ctx = fd >= 0 ? TRUE : FALSE;
  ctx->wake_fd__fipc_tcp_ctx = fd;
}

void fipc_delete_sq(fipc_tcp_ctx *ctx, fipc_sq_t *sq) {
  fipc_tcp_sq_t *s = tsq(sq);
  sq_terminate_posted(ctx, s);
  if (sq->state_fipc_sq != DISCONNECTED_FIPC_QSTATE) {
    sq_unlink(ctx, s);
    sq_close_socket(s);
  }
  sq->state_fipc_sq = CLOSED_FIPC_QSTATE;
  int_free(&ctx->ctx, s, "fipctcp:deletesq");
}

ub8 fipc_sq_taken_us(fipc_sq_t *sq) {
  int held = 0;
  // Unsent and unacknowledged bytes: fewer than the last look and the writes since left them
  // means the peer took some.
  if (sq->sockfd_fipc_sq >= 0 && ioctl(sq->sockfd_fipc_sq, SIOCOUTQ, &held) == 0 && held >= 0) {
    if (static_cast<ub8>(held) < sq->held_fipc_sq) {
      sq->taken_us_fipc_sq = vxlcrt_monotonic_us();
      const ub8 took = sq->held_fipc_sq - static_cast<ub8>(held);
      if (took > sq->burst_fipc_sq) sq->burst_fipc_sq = took;
    }
    sq->held_fipc_sq = static_cast<ub8>(held);
  }
  return sq->taken_us_fipc_sq;
}

fipc_ret_t fipc_post_send(fipc_tcp_ctx *ctx, fipc_sq_t *sq, fipc_vec_t *vec, fipc_scb_t cb,
                          fipc_cookie_t cookie) {
  if (sq->state_fipc_sq >= DISCONNECT_DETECTED_FIPC_QSTATE) return FIPC_RET_SQ_DISCONNECTED;
  auto *e = (fipc_tcp_buffer_entry_t *)int_alloc(&ctx->ctx, sizeof(fipc_tcp_buffer_entry_t),
                                                 "fipctcp:post:entries");
  if (e == nullptr) return FIPC_RET_FAIL_ALLOC;
  e->vec = vec;
  e->cb = cb;
  e->cookie = cookie;
  fipc_tcp_buffers_t *b = &tsq(sq)->buffers__fipc_tcp_sq;
  e->prev = b->tail;
  if (b->tail != nullptr)
    b->tail->next = e;
  else
    b->head = e;
  b->tail = e;
  return FIPC_RET_SUCC;
}

size_t fipc_take_back_sends(fipc_tcp_ctx *ctx, const fipc_sq_t *sq, fipc_send_filter_fp drop,
                            const void *arg) {
  if (ctx == nullptr || sq == nullptr) return 0;
  fipc_tcp_sq_t *s = ctx->sq_head__fipc_tcp_ctx;
  while (s != nullptr && &s->q != sq) s = s->next__fipc_tcp_sq;
  if (s == nullptr) return 0;
  size_t n = 0;
  fipc_tcp_buffer_entry_t *e = s->buffers__fipc_tcp_sq.head;
  // The oldest may be part written: it goes out whole.
  if (e != nullptr && s->sent__fipc_tcp_sq > 0) e = e->next;
  while (e != nullptr) {
    fipc_tcp_buffer_entry_t *next = e->next;
    if (drop(e->vec, e->cb, arg)) {
      sq_unlink_entry(s, e);
      if (e->cb != nullptr) e->cb(&ctx->ctx, &s->q, e->vec, e->cookie, FIPC_RET_TERMINATE);
      int_free(&ctx->ctx, e, "Buf Free Entry");
      ++n;
    }
    e = next;
  }
  return n;
}

fipc_ret_t fipc_send_noop(fipc_tcp_ctx *ctx, fipc_sq_t *sq) {
  fipc_tcp_sq_t *s = tsq(sq);
  if (sq->state_fipc_sq >= DISCONNECT_DETECTED_FIPC_QSTATE) return FIPC_RET_SQ_DISCONNECTED;
  if (s->ctl_len__fipc_tcp_sq + 8 > FIPC_TCP_CTL_BYTES) {
    FIPC_LOG(&ctx->ctx, FIPC_LOG_WARN, "Too many control words waiting on %s",
             fipc_qname_print(&sq->qname_peer_fipc_sq));
    return FIPC_RET_NOSPACE;
  }
  // The word goes out twice: the second copy is the no-op's ignored argument.
  put_word(s->ctl__fipc_tcp_sq + s->ctl_len__fipc_tcp_sq, FIPC_TCP_FLUSH_SEND_NOOP);
  put_word(s->ctl__fipc_tcp_sq + s->ctl_len__fipc_tcp_sq + 4, FIPC_TCP_FLUSH_SEND_NOOP);
  s->ctl_len__fipc_tcp_sq += 8;
  return FIPC_RET_SUCC;
}

fipc_ret_t fipc_flush_all(fipc_tcp_ctx *ctx, fipc_rq_t *rq) {
  fipc_ctx_t *c = &ctx->ctx;
  size_t n = 0;
  for (fipc_tcp_sq_t *s = ctx->sq_head__fipc_tcp_ctx; s != nullptr; s = s->next__fipc_tcp_sq) {
    s->flush_state__fipc_tcp_sq = FAILURE;
    n++;
  }
  if (n == 0) return FIPC_RET_SUCC;
  auto **sqs = (fipc_tcp_sq_t **)int_alloc(c, n * sizeof(fipc_tcp_sq_t *), "FlushSQS");
  auto *msgs = (fipc_flush_msg_t *)int_alloc(c, n * sizeof(fipc_flush_msg_t), "FlushMSGS");
  auto *vecs = (fipc_vec_t *)int_alloc(c, n * sizeof(fipc_vec_t), "FlushVECS");
  if (sqs == nullptr || msgs == nullptr || vecs == nullptr) {
    if (sqs != nullptr) int_free(c, sqs, "FlushSQS");
    if (msgs != nullptr) int_free(c, msgs, "FlushMSGS");
    if (vecs != nullptr) int_free(c, vecs, "FlushVECS");
    return FIPC_RET_FAIL_ALLOC;
  }
  size_t i = 0;
  for (fipc_tcp_sq_t *s = ctx->sq_head__fipc_tcp_ctx; s != nullptr; s = s->next__fipc_tcp_sq)
    sqs[i++] = s;
  ctx->in_flush_all__fipc_tcp_ctx = TRUE;

  flush_wait wait = {0};
  for (i = 0; i < n; i++) {
    msgs[i].rqname__fipc_flush_msg = rq->qname_fipc_rq;
    msgs[i].sq__fipc_flush_msg = (ub8)(uintptr_t)sqs[i];
    vecs[i].data_fipc_vec = &msgs[i];
    vecs[i].len_fipc_vec = FIPC_TCP_FLUSH_ALL_REQUEST;
    fipc_ret_t st = fipc_post_send(ctx, &sqs[i]->q, &vecs[i], fipc__flush_all_scb, &wait);
    if (st == FIPC_RET_SUCC) {
      sqs[i]->flush_state__fipc_tcp_sq = FLUSH_REQUEST_POSTED;
      wait.outstanding++;
    } else {
      FIPC_LOG(c, FIPC_LOG_WARN, "Failed to post send %u", (unsigned)st);
    }
  }
  c->fipc_ctx_stats.postFlushRequests += wait.outstanding;

  const ub8 deadline = vxlcrt_monotonic_us() + FIPC_FLUSH_TIMEOUT_USEC;
  while (wait.outstanding > 0 && vxlcrt_monotonic_us() < deadline) {
    fipc_ret_t st = fipc_poll_all(ctx, 100000, nullptr, FIPC_POLL_TYPE_SCQ);
    if (st != FIPC_RET_SUCC) FIPC_LOG(c, FIPC_LOG_WARN, "Failure %d in fipc_poll_all", st);
  }
  // Requests still unwritten at the deadline stay posted; they must not complete into `wait`.
  for (i = 0; i < n; i++) {
    fipc_tcp_buffer_entry_t *e = sqs[i]->buffers__fipc_tcp_sq.head;
    for (; e != nullptr; e = e->next)
      if (e->cookie == &wait) sqs[i]->flush_state__fipc_tcp_sq = FAILURE;
  }
  for (;;) {
    boolean waiting = FALSE;
    for (i = 0; i < n; i++) {
      if (sqs[i]->flush_state__fipc_tcp_sq != FLUSH_REQUEST_SENT) continue;
      waiting = TRUE;
      (void)fipc_send_noop(ctx, &sqs[i]->q);
    }
    if (!waiting || vxlcrt_monotonic_us() >= deadline) break;
    // Both sides: the no-ops go out on the send side, the answers come in on the receive side.
    fipc_ret_t st = fipc_poll_all(ctx, 100000, nullptr, FIPC_POLL_TYPE_ALL);
    if (st != FIPC_RET_SUCC) FIPC_LOG(c, FIPC_LOG_WARN, "Failed to pollall %d", st);
  }

  size_t answered = 0;
  fipc_tcp_sq_t *failed = nullptr;
  for (i = 0; i < n; i++) {
    if (sqs[i]->q.state_fipc_sq == ESTABLISHED_FIPC_QSTATE &&
        sqs[i]->flush_state__fipc_tcp_sq == FLUSH_RESPONSE_RECEIVED)
      answered++;
    else if (failed == nullptr && sqs[i]->flush_state__fipc_tcp_sq == FAILURE)
      failed = sqs[i];
  }
  for (i = 0; i < n; i++) {
    fipc_tcp_sq_t *s = sqs[i];
    // A request cut off half written leaves the stream unusable: that queue goes too.
    boolean stuck = s->buffers__fipc_tcp_sq.head != nullptr &&
                    s->buffers__fipc_tcp_sq.head->cookie == &wait && s->sent__fipc_tcp_sq > 0;
    if ((s == failed || stuck) && s->q.state_fipc_sq < DISCONNECTED_FIPC_QSTATE) {
      sq_terminate_posted(ctx, s);
      sq_unlink(ctx, s);
      sq_close_socket(s);
      s->q.state_fipc_sq = DISCONNECTED_FIPC_QSTATE;
      if (s->fail_status__fipc_tcp_sq == FIPC_RET_SUCC) s->fail_status__fipc_tcp_sq = FIPC_RET_EOS;
    } else {
      sq_unlink_pending_requests(ctx, s, &wait);
    }
  }
  // Queues that broke or were given up on go to whoever holds them, now that this call is done
  // with them.
  ctx->in_flush_all__fipc_tcp_ctx = FALSE;
  for (i = 0; i < n; i++)
    if (sqs[i]->q.state_fipc_sq == DISCONNECTED_FIPC_QSTATE) (void)sq_judge_broken(ctx, sqs[i]);
  int_free(c, sqs, "FlushSQS");
  int_free(c, msgs, "FlushMSGS");
  int_free(c, vecs, "FlushVECS");
  return answered == n ? FIPC_RET_SUCC : FIPC_RET_EOS;
}

// ---- receive queues and their accepted connections ---------------------------------------------

namespace {

void crq_free(fipc_tcp_ctx *ctx, fipc_tcp_rq_t *r, fipc_tcp_crq_t *k) {
  if (k->prev__fipc_tcp_crq != nullptr)
    k->prev__fipc_tcp_crq->next__fipc_tcp_crq = k->next__fipc_tcp_crq;
  else
    r->head_child__fipc_tcp_rq = k->next__fipc_tcp_crq;
  if (k->next__fipc_tcp_crq != nullptr)
    k->next__fipc_tcp_crq->prev__fipc_tcp_crq = k->prev__fipc_tcp_crq;
  if (k->sockfd__fipc_tcp_crq >= 0) close(k->sockfd__fipc_tcp_crq);
  if (k->frame__fipc_tcp_crq != nullptr) netbuf_free(&ctx->ctx, k->frame__fipc_tcp_crq);
  k->q.state__fipc_crq = CLOSED_FIPC_QSTATE;
  int_free(&ctx->ctx, k, "fipc:free_crq");
  ctx->crq_count__fipc_tcp_ctx--;
}

// TRUE when a whole greeting waits on k, read or not yet: the next polling call greets it.
boolean crq_greeting_waits(const fipc_tcp_crq_t *k) {
  const ub4 got = k->unit_got__fipc_tcp_crq;
  ub1 unit[8];
  memcpy(unit, k->unit__fipc_tcp_crq, got < 8 ? got : 8);
  if (got < 8) {
    ssize_t n = recv(k->sockfd__fipc_tcp_crq, unit + got, 8 - got, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 || got + (ub4)n < 8) return FALSE;
  }
  return get_word(unit) == FIPC_TCP_SET_QUEUE_ID ? TRUE : FALSE;
}

// Marks the oldest open connection of r other than spared that has not greeted, and has no
// greeting waiting either, for closing (step 6 frees it); FALSE when there is none.
boolean crq_evict_oldest_ungreeted(fipc_tcp_ctx *ctx, fipc_tcp_rq_t *r,
                                   const fipc_tcp_crq_t *spared = nullptr) {
  fipc_tcp_crq_t *last = r->head_child__fipc_tcp_rq;
  while (last != nullptr && last->next__fipc_tcp_crq != nullptr) last = last->next__fipc_tcp_crq;
  fipc_tcp_crq_t *oldest = nullptr;
  for (fipc_tcp_crq_t *k = last; k != nullptr && oldest == nullptr; k = k->prev__fipc_tcp_crq)
    if (k != spared && k->q.state__fipc_crq == ESTABLISHED_FIPC_QSTATE &&
        !k->greeted__fipc_tcp_crq && !crq_greeting_waits(k))
      oldest = k;
  if (oldest == nullptr) return FALSE;
  char a[INET_ADDRSTRLEN];
  FIPC_LOG(&ctx->ctx, FIPC_LOG_WARN,
           "Connection from %s:%d closed without its greeting to make room for a new one",
           addr_text(&oldest->peer_addr__fipc_tcp_crq, a),
           ntohs(oldest->peer_addr__fipc_tcp_crq.sin_port));
  ctx->ctx.fipc_ctx_stats.refusedConnections++;
  oldest->q.state__fipc_crq = DISCONNECTED_FIPC_QSTATE;
  return TRUE;
}

// Accepts one waiting connection; FALSE when none was taken.
boolean crq_accept(fipc_tcp_ctx *ctx, fipc_tcp_rq_t *r, fipc_ret_t *status) {
  fipc_ctx_t *c = &ctx->ctx;
  struct sockaddr_in peer;
  socklen_t plen = sizeof(peer);
  int fd = accept4(r->server_sockfd__fipc_tcp_rq, (struct sockaddr *)&peer, &plen,
                   SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR || e == ECONNABORTED) return FALSE;
    FIPC_LOG(c, FIPC_LOG_ERR, "accept() failed: %s", strerror(e));
    // Running out of descriptors or buffers is what clients holding connections open cause:
    // the node goes on. Connections to peers gone already give theirs back first; only when
    // there are none does the oldest ungreeted connection, which may be a live client whose
    // greeting is still on its way, give its descriptor. The connection waiting is accepted at
    // the next polling call either way.
    if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM) {
      const ub4 freed = e == EMFILE || e == ENFILE ? sq_give_back_gone_peers(ctx) : 0;
      if (freed > 0)
        FIPC_LOG(c, FIPC_LOG_WARN,
                 "Out of descriptors accepting a connection: %u of gone peers "
                 "given back",
                 freed);
      else
        crq_evict_oldest_ungreeted(ctx, r);
      return FALSE;
    }
    *status = FIPC_RET_FAIL_NET + e;
    return FALSE;
  }
  auto *k = (fipc_tcp_crq_t *)int_alloc(c, sizeof(fipc_tcp_crq_t), "fipc:create_crq");
  if (k == nullptr) {
    FIPC_LOG(c, FIPC_LOG_ERR, "Memory allocation failed for an accepted connection");
    close(fd);
    *status = FIPC_RET_FAIL_ALLOC;
    return FALSE;
  }
  k->q.state__fipc_crq = ESTABLISHED_FIPC_QSTATE;
  k->rq__fipc_tcp_crq = r;
  k->peer_addr__fipc_tcp_crq = peer;
  k->sockfd__fipc_tcp_crq = fd;
  k->accepted_us__fipc_tcp_crq = vxlcrt_monotonic_us();
  k->q.serial_fipc_crq = crq_serial.fetch_add(1, std::memory_order_relaxed) + 1;
  k->next__fipc_tcp_crq = r->head_child__fipc_tcp_rq;
  if (k->next__fipc_tcp_crq != nullptr) k->next__fipc_tcp_crq->prev__fipc_tcp_crq = k;
  r->head_child__fipc_tcp_rq = k;
  ctx->crq_count__fipc_tcp_ctx++;
  // Idle inbound connections must not use up the poll list (nor the descriptors) that send
  // queues and the cluster's own connections need; the new one gets its chance to greet.
  if (ctx->crq_count__fipc_tcp_ctx > FIPC_CRQ_EVICT_AT) crq_evict_oldest_ungreeted(ctx, r, k);
  return TRUE;
}

// The end of greeted connection k, closed (DISCONNECTED) and freed at the end of the call: its
// owner is told, and the end becomes the call's status unless the owner has dealt with it.
void crq_end(fipc_tcp_ctx *ctx, fipc_tcp_crq_t *k, fipc_ret_t st, fipc_ret_t *status) {
  fipc_rq_t *rq = &k->rq__fipc_tcp_crq->rq;
  if (rq->end_cb_fipc_rq == nullptr || rq->end_cb_fipc_rq(&ctx->ctx, rq, &k->q, st)) *status = st;
}

// A (re)declaration of what the connection is for.
void crq_set_queue_id(fipc_tcp_ctx *ctx, fipc_tcp_crq_t *k, fipc_queue_id_t qid,
                      fipc_ret_t *status) {
  fipc_ctx_t *c = &ctx->ctx;
  fipc_rq_t *rq = &k->rq__fipc_tcp_crq->rq;
  k->q.queue_id_fipc_crq = qid;
  if (qid != FIPC_QUEUE_ID_FLUSH_CONNECTION && rq->accept_cb_fipc_rq != nullptr &&
      !rq->accept_cb_fipc_rq(c, rq, qid)) {
    FIPC_LOG_FROM(c, FIPC_LOG_WARN, &k->peer_addr__fipc_tcp_crq,
                  "Rejecting connection, based on accept callback");
    c->fipc_ctx_stats.refusedConnections++;
    k->q.state__fipc_crq = DISCONNECTED_FIPC_QSTATE;
    *status = FIPC_RET_REFUSE;
    // A connection greeted before may carry work its owner must withdraw.
    if (k->greeted__fipc_tcp_crq) crq_end(ctx, k, FIPC_RET_REFUSE, status);
    return;
  }
  if (!k->greeted__fipc_tcp_crq) c->fipc_ctx_stats.acceptedConnections++;
  k->greeted__fipc_tcp_crq = TRUE;
}

// A complete data frame, or the head of a cut one: check the message header, then hand it over.
void crq_deliver(fipc_tcp_ctx *ctx, fipc_tcp_crq_t *k, fipc_ret_t *status) {
  fipc_ctx_t *c = &ctx->ctx;
  ub1 *buf = k->frame__fipc_tcp_crq;
  ub4 len = k->frame_len__fipc_tcp_crq;
  const ub4 cut = k->cut_len__fipc_tcp_crq;
  k->frame__fipc_tcp_crq = nullptr;
  k->in_frame__fipc_tcp_crq = FALSE;
  k->cut_len__fipc_tcp_crq = 0;
  if (cut != 0) k->skip_left__fipc_tcp_crq = cut - len;
  char a[INET_ADDRSTRLEN];
  if (len < VXLOMSG_HDR_SIZE) {
    FIPC_LOG_FROM(c, FIPC_LOG_WARN, &k->peer_addr__fipc_tcp_crq,
                  "Dropped a message of %u bytes from %s:%d: shorter than its header", len,
                  addr_text(&k->peer_addr__fipc_tcp_crq, a),
                  ntohs(k->peer_addr__fipc_tcp_crq.sin_port));
    if (buf != nullptr) netbuf_free(c, buf);
    return;
  }
  vxlomsg_msghdr_t hdr;
  memcpy(&hdr, buf, sizeof(hdr));
  if (hdr.data_vxlomsg_msghdr != VXLOMSG_HDR_SIZE || hdr.data_vxlomsg_msghdr > len) {
    FIPC_LOG_FROM(c, FIPC_LOG_WARN, &k->peer_addr__fipc_tcp_crq,
                  "Dropped a message of %u bytes from %s:%d: payload offset %llu is invalid", len,
                  addr_text(&k->peer_addr__fipc_tcp_crq, a),
                  ntohs(k->peer_addr__fipc_tcp_crq.sin_port),
                  (unsigned long long)hdr.data_vxlomsg_msghdr);
    netbuf_free(c, buf);
    return;
  }
  c->fipc_ctx_stats.receivedMessages++;
  fipc_rq_t *rq = &k->rq__fipc_tcp_crq->rq;
  if (rq->callback_fipc_rq == nullptr) {
    FIPC_LOG_FROM(c, FIPC_LOG_WARN, &k->peer_addr__fipc_tcp_crq,
                  "Received message of %u bytes, but there is no callback defined", len);
    netbuf_free(c, buf);
    return;
  }
  fipc_vec_t vec = {buf, len};
  k->q.cut_len_fipc_crq = cut;
  vxlglog_limit_set_source(k->peer_addr__fipc_tcp_crq.sin_addr.s_addr);  // the frame's sender
  if (rq->callback_fipc_rq(c, rq, &k->q, &vec, cut != 0 ? FIPC_RET_CUT : FIPC_RET_SUCC))
    netbuf_free(c, buf);
  vxlglog_limit_set_source(0);
  // The owner could not take the frame: the connection ends as a lost one does.
  if (k->q.state__fipc_crq == DISCONNECTED_FIPC_QSTATE)
    crq_end(ctx, k, cut != 0 ? FIPC_RET_CUT : FIPC_RET_NOSPACE, status);
}

// Reads into dst what is there, up to want bytes. 1: complete; 0: would block; -1: failed.
int crq_read(fipc_tcp_ctx *ctx, fipc_tcp_crq_t *k, ub1 *dst, ub4 want, ub4 *got,
             fipc_ret_t *status) {
  fipc_ctx_t *c = &ctx->ctx;
  while (*got < want) {
    ssize_t n = recv(k->sockfd__fipc_tcp_crq, dst + *got, want - *got, 0);
    if (n > 0) {
      *got += (ub4)n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    int e = n == 0 ? 0 : errno;
    char a[INET_ADDRSTRLEN];
    addr_text(&k->peer_addr__fipc_tcp_crq, a);
    int port = ntohs(k->peer_addr__fipc_tcp_crq.sin_port);
    c->fipc_ctx_stats.receiveQueueDisconnects++;
    k->q.state__fipc_crq = DISCONNECTED_FIPC_QSTATE;
    if (!k->greeted__fipc_tcp_crq) {
      // Port probes and the like: nothing was ever agreed with this peer.
      FIPC_LOG_FROM(c, FIPC_LOG_WARN, &k->peer_addr__fipc_tcp_crq,
                    "Connection from %s:%d ended before its greeting", a, port);
      return -1;
    }
    fipc_ret_t st;
    if (n == 0) {
      FIPC_LOG_FROM(c, FIPC_LOG_WARN, &k->peer_addr__fipc_tcp_crq, "Read channel disconnect: %s:%d",
                    a, port);
      st = FIPC_RET_EOS;
    } else {
      FIPC_LOG_FROM(c, FIPC_LOG_ERR, &k->peer_addr__fipc_tcp_crq, "read() failed: %s", strerror(e));
      st = FIPC_RET_FAIL_NET + e;
    }
    FIPC_LOG_FROM(c, FIPC_LOG_ERR, &k->peer_addr__fipc_tcp_crq, "Error during recv_buf: %d", st);
    crq_end(ctx, k, st, status);
    return -1;
  }
  return 1;
}

// Reads at most one unit from a readable connection; a unit cut short stays buffered.
void crq_read_unit(fipc_tcp_ctx *ctx, fipc_tcp_crq_t *k, fipc_ret_t *status) {
  fipc_ctx_t *c = &ctx->ctx;
  while (k->skip_left__fipc_tcp_crq > 0) {
    ub1 scratch[16384];
    const ub4 want = k->skip_left__fipc_tcp_crq < sizeof(scratch) ? k->skip_left__fipc_tcp_crq
                                                                  : (ub4)sizeof(scratch);
    ub4 got = 0;
    const int rc = crq_read(ctx, k, scratch, want, &got, status);
    k->skip_left__fipc_tcp_crq -= got;
    if (rc != 1) return;
  }
  if (k->in_frame__fipc_tcp_crq) {
    int rc = crq_read(ctx, k, k->frame__fipc_tcp_crq, k->frame_len__fipc_tcp_crq,
                      &k->frame_got__fipc_tcp_crq, status);
    if (rc == 1) crq_deliver(ctx, k, status);
    return;
  }
  int rc = crq_read(ctx, k, k->unit__fipc_tcp_crq, 4, &k->unit_got__fipc_tcp_crq, status);
  if (rc != 1) return;
  const ub4 w = get_word(k->unit__fipc_tcp_crq);
  char a[INET_ADDRSTRLEN];
  if (!k->greeted__fipc_tcp_crq && w != FIPC_TCP_SET_QUEUE_ID) {
    FIPC_LOG_FROM(c, FIPC_LOG_WARN, &k->peer_addr__fipc_tcp_crq,
                  "Invalid hello message received by CRQ (%u) from %s:%d", w,
                  addr_text(&k->peer_addr__fipc_tcp_crq, a),
                  ntohs(k->peer_addr__fipc_tcp_crq.sin_port));
    c->fipc_ctx_stats.refusedConnections++;
    k->q.state__fipc_crq = DISCONNECTED_FIPC_QSTATE;
    return;
  }
  ub4 arg = 0;
  if (w == FIPC_TCP_FLUSH_SEND_NOOP || w == FIPC_TCP_SET_QUEUE_ID)
    arg = 4;
  else if (w == FIPC_TCP_FLUSH_ALL_REQUEST || w == FIPC_TCP_FLUSH_ALL_RESPONSE)
    arg = sizeof(fipc_flush_msg_t);
  if (arg > 0) {
    rc = crq_read(ctx, k, k->unit__fipc_tcp_crq, 4 + arg, &k->unit_got__fipc_tcp_crq, status);
    if (rc != 1) return;
    k->unit_got__fipc_tcp_crq = 0;
    const ub1 *p = k->unit__fipc_tcp_crq + 4;
    if (w == FIPC_TCP_SET_QUEUE_ID) {
      crq_set_queue_id(ctx, k, get_word(p), status);
    } else if (w == FIPC_TCP_FLUSH_ALL_REQUEST) {
      auto *f = (fipc_flush_msg_q_t *)int_alloc(c, sizeof(fipc_flush_msg_q_t), "FlushQ");
      if (f == nullptr) {
        FIPC_LOG(c, FIPC_LOG_ERR, "Memory allocation failed for a flush request");
        *status = FIPC_RET_FAIL_ALLOC;
        return;
      }
      memcpy(&f->msg, p, sizeof(f->msg));
      f->next = ctx->flushQ__fipc_tcp_ctx;
      ctx->flushQ__fipc_tcp_ctx = f;
      c->fipc_ctx_stats.receivedFlushRequests++;
    } else if (w == FIPC_TCP_FLUSH_ALL_RESPONSE) {
      fipc_flush_msg_t m;
      memcpy(&m, p, sizeof(m));
      for (fipc_tcp_sq_t *s = ctx->sq_head__fipc_tcp_ctx; s != nullptr; s = s->next__fipc_tcp_sq) {
        if ((ub8)(uintptr_t)s == m.sq__fipc_flush_msg &&
            s->q.state_fipc_sq != DISCONNECT_DETECTED_FIPC_QSTATE) {
          c->fipc_ctx_stats.receivedFlushResponses++;
          s->flush_state__fipc_tcp_sq = FLUSH_RESPONSE_RECEIVED;
          break;
        }
      }
    }
    return;
  }
  k->unit_got__fipc_tcp_crq = 0;
  if ((w & FIPC_TCP_CONTROL_MSG_MASK) != 0) {
    // A control code nobody sends: the stream is out of step, and no length says how to skip.
    // The connection ends as a lost one does, so that its owner withdraws what it carried; the
    // refusal is the call's status unless the owner cannot go on without the connection.
    FIPC_LOG_FROM(c, FIPC_LOG_WARN, &k->peer_addr__fipc_tcp_crq,
                  "Incoming message has size higher than the max configured size. %u vs %zu", w,
                  c->fipc_ctx_max_netbuf_size);
    c->fipc_ctx_stats.refusedConnections++;
    k->q.state__fipc_crq = DISCONNECTED_FIPC_QSTATE;
    *status = FIPC_RET_REFUSE;
    crq_end(ctx, k, FIPC_RET_NOSPACE, status);
    return;
  }
  k->frame_len__fipc_tcp_crq = w;
  k->frame_got__fipc_tcp_crq = 0;
  k->frame__fipc_tcp_crq = nullptr;
  k->cut_len__fipc_tcp_crq = 0;
  const boolean too_big = (size_t)w > c->fipc_ctx_max_netbuf_size ? TRUE : FALSE;
  if (w > 0 && !too_big)
    k->frame__fipc_tcp_crq = (ub1 *)c->fipc_ctx_netbuf_alloc.malloc_fipc_alloc_ctx(
        c->fipc_ctx_netbuf_alloc.mctx_fipc_alloc_ctx, (sb4)w, FALSE, "NetBuf");
  if (w > 0 && k->frame__fipc_tcp_crq == nullptr) {
    // The frame's length word lets the stream be resynchronised past it: only its head is kept,
    // so that its sender hears of the refusal (a query is refused, a load fails).
    if (too_big)
      FIPC_LOG_FROM(c, FIPC_LOG_WARN, &k->peer_addr__fipc_tcp_crq,
                    "Incoming message has size higher than the max configured size. %u vs %zu: "
                    "only its head is kept",
                    w, c->fipc_ctx_max_netbuf_size);
    else
      FIPC_LOG(c, FIPC_LOG_ERR,
               "Memory allocation failed while allocating a network buffer of %u bytes: only "
               "the message's head is kept",
               w);
    const ub4 head = w < FIPC_CUT_HEAD_SIZE ? w : FIPC_CUT_HEAD_SIZE;
    k->frame__fipc_tcp_crq = (ub1 *)c->fipc_ctx_netbuf_alloc.malloc_fipc_alloc_ctx(
        c->fipc_ctx_netbuf_alloc.mctx_fipc_alloc_ctx, (sb4)head, FALSE, "NetBuf");
    if (k->frame__fipc_tcp_crq == nullptr) {
      FIPC_LOG(c, FIPC_LOG_ERR, "Error during recv_buf: %d", FIPC_RET_FAIL_ALLOC);
      k->q.state__fipc_crq = DISCONNECTED_FIPC_QSTATE;
      *status = FIPC_RET_FAIL_ALLOC;
      crq_end(ctx, k, FIPC_RET_FAIL_ALLOC, status);
      return;
    }
    k->frame_len__fipc_tcp_crq = head;
    k->cut_len__fipc_tcp_crq = head < w ? w : 0;  // a second try may have got it all
  }
  k->in_frame__fipc_tcp_crq = TRUE;
  rc = crq_read(ctx, k, k->frame__fipc_tcp_crq, k->frame_len__fipc_tcp_crq,
                &k->frame_got__fipc_tcp_crq, status);
  if (rc == 1) crq_deliver(ctx, k, status);
}

}  // namespace

fipc_ret_t fipc_create_rq(fipc_tcp_ctx *ctx, fipc_rq_t **rq) {
  fipc_ctx_t *c = &ctx->ctx;
  *rq = nullptr;
  auto *r = (fipc_tcp_rq_t *)int_alloc(c, sizeof(fipc_tcp_rq_t), "fipc:create_rq");
  if (r == nullptr) return FIPC_RET_FAIL_ALLOC;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    int e = errno;
    FIPC_LOG(c, FIPC_LOG_ERR, "socket(AF_INET, SOCK_STREAM) failed: %s", strerror(e));
    int_free(c, r, "fipc:create_rq");
    return FIPC_RET_FAIL_NET + e;
  }
  set_reuseaddr(c, fd);
  in_port_t port = 0;
  for (;;) {
    if (c->fipc_ctx_port_acquire(c->fipc_ctx_port_ctx, &port)) {
      close(fd);
      int_free(c, r, "fipc:create_rq");
      return FIPC_RET_NO_PORT;
    }
    struct sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = c->fipc_ctx_lsn_addr;
    a.sin_port = htons(port);
    if (bind(fd, (struct sockaddr *)&a, sizeof(a)) == 0) break;
    int e = errno;
    FIPC_LOG(c, FIPC_LOG_ERR, "bind(A) failed: %s", strerror(e));
    if (port != 0) c->fipc_ctx_port_release(c->fipc_ctx_port_ctx, port, TRUE);
    if (e == EADDRINUSE) continue;
    close(fd);
    int_free(c, r, "fipc:create_rq");
    return FIPC_RET_FAIL_NET + e;
  }
  socklen_t len = sizeof(r->local_addr__fipc_tcp_rq);
  int e = 0;
  if (listen(fd, 16) != 0) {
    e = errno;
    FIPC_LOG(c, FIPC_LOG_ERR, "socket listen() failed: %s", strerror(e));
  } else if (getsockname(fd, (struct sockaddr *)&r->local_addr__fipc_tcp_rq, &len) != 0) {
    e = errno;
    FIPC_LOG(c, FIPC_LOG_ERR, "getsockname() failed: %s", strerror(e));
  }
  if (e != 0) {
    c->fipc_ctx_port_release(c->fipc_ctx_port_ctx, port, FALSE);
    close(fd);
    int_free(c, r, "fipc:create_rq");
    return FIPC_RET_FAIL_NET + e;
  }
  r->server_sockfd__fipc_tcp_rq = fd;
  r->rq.fipc_ctx_fipc_rq = c;
  r->rq.qname_fipc_rq.ipaddr_fipc_qname =
      c->fipc_ctx_rq_external_ip != 0 ? c->fipc_ctx_rq_external_ip : c->fipc_ctx_lsn_addr;
  r->rq.qname_fipc_rq.port_fipc_qname = r->local_addr__fipc_tcp_rq.sin_port;
  r->rq.port_fipc_rq = ntohs(r->local_addr__fipc_tcp_rq.sin_port);
  r->rq.netbuf_alloc_ctx_fipc_rq = &c->fipc_ctx_netbuf_alloc;
  r->next__fipc_tcp_rq = ctx->rq_head__fipc_tcp_ctx;
  if (r->next__fipc_tcp_rq != nullptr) r->next__fipc_tcp_rq->prev__fipc_tcp_rq = r;
  ctx->rq_head__fipc_tcp_ctx = r;
  *rq = &r->rq;
  return FIPC_RET_SUCC;
}

void fipc_set_rq_callback(fipc_rq_t *rq, fipc_rcb_t rcb, void *cookie) {
  rq->callback_fipc_rq = rcb;
  rq->cb_cookie_fipc_rq = cookie;
}

void fipc_set_rq_end_callback(fipc_rq_t *rq, fipc_rq_end_cb_t end_cb) {
  rq->end_cb_fipc_rq = end_cb;
}

void fipc_set_rq_accept_callback(fipc_rq_t *rq, fipc_rq_accept_cb_t accept_cb, void *cookie) {
  rq->accept_cb_fipc_rq = accept_cb;
  rq->accept_cb_cookie_fipc_rq = cookie;
}

void fipc_delete_rq(fipc_tcp_ctx *ctx, fipc_rq_t *rq) {
  fipc_ctx_t *c = &ctx->ctx;
  fipc_tcp_rq_t *r = trq(rq);
  c->fipc_ctx_port_release(c->fipc_ctx_port_ctx, rq->port_fipc_rq, FALSE);
  dlist_unlink<fipc_tcp_rq_t, &fipc_tcp_rq_t::prev__fipc_tcp_rq, &fipc_tcp_rq_t::next__fipc_tcp_rq>(
      ctx->rq_head__fipc_tcp_ctx, r);
  if (rq->callback_fipc_rq != nullptr &&
      !rq->callback_fipc_rq(c, rq, nullptr, nullptr, FIPC_RET_TERMINATE)) {
    FIPC_LOG(c, FIPC_LOG_ERR, "Condition Failed \"%s\"| %s", "free_buf",
             "a receive callback must release the terminate call");
    abort();
  }
  while (r->head_child__fipc_tcp_rq != nullptr) crq_free(ctx, r, r->head_child__fipc_tcp_rq);
  close(r->server_sockfd__fipc_tcp_rq);
  int_free(c, r, "fipc:delete_rq");
}

ub4 fipc_iterate_crqs(fipc_rq_t *rq, void (*fp)(fipc_crq_t *crq, void *cookie), void *cookie) {
  ub4 n = 0;
  for (fipc_tcp_crq_t *k = trq(rq)->head_child__fipc_tcp_rq; k != nullptr;
       k = k->next__fipc_tcp_crq) {
    fp(&k->q, cookie);
    n++;
  }
  return n;
}

// ---- polling -----------------------------------------------------------------------------------

namespace {

boolean sq_has_work(const fipc_tcp_sq_t *s) {
  return s->buffers__fipc_tcp_sq.head != nullptr ||
         s->ctl_len__fipc_tcp_sq > s->ctl_off__fipc_tcp_sq ||
         s->q.state_fipc_sq == INITIALIZED_FIPC_QSTATE;
}

// The entries the send queues with work will take: counted first, so that accepted
// connections, which any client can open, never take them.
int sq_poll_entries(fipc_tcp_ctx *ctx, ub4 type) {
  int sq_entries = 0;
  if (type & FIPC_POLL_TYPE_SCQ) {
    for (fipc_tcp_sq_t *s = ctx->sq_head__fipc_tcp_ctx; s != nullptr; s = s->next__fipc_tcp_sq)
      if (sq_has_work(s) && s->q.state_fipc_sq < DISCONNECT_DETECTED_FIPC_QSTATE) sq_entries++;
  }
  return sq_entries;
}

// Send queues with nothing to write are not polled: every FIPC_SQ_CHECK_USEC each is asked
// whether its peer has gone, so that a peer that closes gives its descriptor back even when
// nothing more is sent to it.
void sq_check_idle(fipc_tcp_ctx *ctx, ub8 now) {
  if (now - ctx->sq_checked_us__fipc_tcp_ctx < FIPC_SQ_CHECK_USEC) return;
  ctx->sq_checked_us__fipc_tcp_ctx = now;
  for (fipc_tcp_sq_t *s = ctx->sq_head__fipc_tcp_ctx; s != nullptr; s = s->next__fipc_tcp_sq)
    if (!sq_has_work(s)) (void)sq_check_peer(ctx, s);
}

// Connections of r that have not greeted in time are closed; the others are counted.
ub4 crq_close_silent(fipc_tcp_ctx *ctx, fipc_tcp_rq_t *r, ub8 now) {
  fipc_ctx_t *c = &ctx->ctx;
  ub4 open = 0;
  for (fipc_tcp_crq_t *k = r->head_child__fipc_tcp_rq; k != nullptr; k = k->next__fipc_tcp_crq) {
    if (k->q.state__fipc_crq != ESTABLISHED_FIPC_QSTATE) continue;
    if (!k->greeted__fipc_tcp_crq &&
        now - k->accepted_us__fipc_tcp_crq > FIPC_GREETING_TIMEOUT_USEC) {
      char a[INET_ADDRSTRLEN];
      FIPC_LOG(c, FIPC_LOG_WARN, "Connection from %s:%d closed: no greeting within %u s",
               addr_text(&k->peer_addr__fipc_tcp_crq, a),
               ntohs(k->peer_addr__fipc_tcp_crq.sin_port), FIPC_GREETING_TIMEOUT_USEC / 1000000u);
      c->fipc_ctx_stats.refusedConnections++;
      k->q.state__fipc_crq = DISCONNECTED_FIPC_QSTATE;
      continue;
    }
    open++;
  }
  return open;
}

// Step 1a: each receive queue's listening socket and its open connections, up to limit
// entries. Newest first; when they do not all fit, successive calls start further along, so
// every connection is read within a few calls.
int poll_list_receive(fipc_tcp_ctx *ctx, int limit, ub8 now) {
  struct pollfd *pf = ctx->pollfds__fipc_tcp_ctx;
  fipc_tcp_pollref_t *refs = ctx->pollrefs__fipc_tcp_ctx;
  int n = 0;
  for (fipc_tcp_rq_t *r = ctx->rq_head__fipc_tcp_ctx; r != nullptr && n < limit;
       r = r->next__fipc_tcp_rq) {
    pf[n] = {r->server_sockfd__fipc_tcp_rq, POLLIN, 0};
    refs[n++] = {1, r};
    const ub4 open = crq_close_silent(ctx, r, now);
    const ub4 room = (ub4)(limit - n);
    const ub4 skip = open > room ? ctx->crq_rotor__fipc_tcp_ctx % open : 0;
    for (int pass = 0; pass < 2; pass++) {
      ub4 idx = 0;
      for (fipc_tcp_crq_t *k = r->head_child__fipc_tcp_rq; k != nullptr && n < limit;
           k = k->next__fipc_tcp_crq) {
        if (k->q.state__fipc_crq != ESTABLISHED_FIPC_QSTATE) continue;
        boolean mine = pass == 0 ? idx >= skip : idx < skip;
        idx++;
        if (!mine) continue;
        pf[n] = {k->sockfd__fipc_tcp_crq, POLLIN, 0};
        refs[n++] = {2, k};
      }
    }
    if (open > room) ctx->crq_rotor__fipc_tcp_ctx += room;
  }
  return n;
}

// Step 1b: the send queues with work, from entry n on; a connect that takes too long fails
// its queue. Returns the new entry count.
int poll_list_send(fipc_tcp_ctx *ctx, int n, ub8 now, fipc_ret_t *status) {
  fipc_ctx_t *c = &ctx->ctx;
  struct pollfd *pf = ctx->pollfds__fipc_tcp_ctx;
  fipc_tcp_pollref_t *refs = ctx->pollrefs__fipc_tcp_ctx;
  for (fipc_tcp_sq_t *s = ctx->sq_head__fipc_tcp_ctx; s != nullptr && n < FIPC_MAX_POLLFDS;
       s = s->next__fipc_tcp_sq) {
    if (!sq_has_work(s)) continue;
    if (s->q.state_fipc_sq >= DISCONNECT_DETECTED_FIPC_QSTATE) {
      // One that fipc_create_sq found broken waits for this call's clean-up, step 6.
      if (!s->failed_now__fipc_tcp_sq) *status = FIPC_RET_SQ_DISCONNECTED;
      continue;
    }
    if (s->q.state_fipc_sq == INITIALIZED_FIPC_QSTATE &&
        now - s->connect_start_us__fipc_tcp_sq > FIPC_CONNECT_TIMEOUT_USEC) {
      FIPC_LOG(c, FIPC_LOG_ERR, "connect() to %s timed out",
               fipc_qname_print(&s->q.qname_peer_fipc_sq));
      (void)sq_write_failed(ctx, s, ETIMEDOUT, TRUE);
      continue;
    }
    // Readable too: a peer that has gone is seen before a message is written to it.
    pf[n] = {s->q.sockfd_fipc_sq, (short)(POLLOUT | POLLIN), 0};
    refs[n++] = {3, s};
  }
  return n;
}

// Step 2: the number of ready entries; a failed poll (other than an interruption) is the
// call's status.
int poll_wait(fipc_tcp_ctx *ctx, int n, ub4 timeout_us, fipc_ret_t *status) {
  fipc_ctx_t *c = &ctx->ctx;
  c->fipc_ctx_stats.polledFDs += (ub4)n;
  if (n == 0) return 0;
  int ready = poll(ctx->pollfds__fipc_tcp_ctx, (nfds_t)n, (int)(timeout_us / 1000));
  if (ready < 0) {
    int e = errno;
    if (e != EINTR) {
      FIPC_LOG(c, FIPC_LOG_ERR, "poll() failed: %s", strerror(e));
      *status = FIPC_RET_FAIL_NET + e;
    }
    ready = 0;
  }
  c->fipc_ctx_stats.dataFDs += (ub4)ready;
  return ready;
}

// A connect in progress that became writable: TRUE when the queue is connected now; FALSE
// while it still connects or when it failed (a broken send queue is judged at the end of the
// call, step 6).
boolean sq_finish_connect(fipc_tcp_ctx *ctx, fipc_tcp_sq_t *s) {
  fipc_ctx_t *c = &ctx->ctx;
  int err = 0;
  socklen_t len = sizeof(err);
  if (getsockopt(s->q.sockfd_fipc_sq, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err == EINPROGRESS) return FALSE;
  fipc_ret_t st = FIPC_RET_SUCC;
  if (err != 0) {
    FIPC_LOG(c, FIPC_LOG_ERR, "connect() failed: %s", strerror(err));
    st = sq_write_failed(ctx, s, err, TRUE);
  } else if ((st = sq_connected(ctx, s)) != FIPC_RET_SUCC) {
    (void)sq_write_failed(ctx, s, EIO, TRUE);
  }
  return st == FIPC_RET_SUCC ? TRUE : FALSE;
}

// The head buffer e of s is done with (sent, or given up): off the queue, its sender told
// with st, freed.
void sq_retire_head(fipc_tcp_ctx *ctx, fipc_tcp_sq_t *s, fipc_tcp_buffer_entry_t *e,
                    fipc_ret_t st) {
  fipc_ctx_t *c = &ctx->ctx;
  s->buffers__fipc_tcp_sq.head = e->next;
  if (e->next != nullptr)
    e->next->prev = nullptr;
  else
    s->buffers__fipc_tcp_sq.tail = nullptr;
  s->sent__fipc_tcp_sq = 0;
  if (e->cb != nullptr) e->cb(c, &s->q, e->vec, e->cookie, st);
  int_free(c, e, "fipctcp:pollall");
}

// A ready send queue: finish its connect, see whether its peer has gone (readable), then send
// what it can of its head buffer. A queue whose peer has gone keeps its posted messages: they
// complete with TERMINATE at the end of the call.
void sq_serve(fipc_tcp_ctx *ctx, fipc_tcp_sq_t *s, short revents) {
  fipc_ctx_t *c = &ctx->ctx;
  if (s->q.state_fipc_sq == INITIALIZED_FIPC_QSTATE && !sq_finish_connect(ctx, s)) return;
  if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0 && sq_check_peer(ctx, s)) return;
  boolean done = FALSE;
  fipc_tcp_buffer_entry_t *e = s->buffers__fipc_tcp_sq.head;
  fipc_ret_t st = sq_write_some(ctx, s, &done);
  if (st != FIPC_RET_SUCC) {
    char a[INET_ADDRSTRLEN];
    if (e != nullptr) sq_retire_head(ctx, s, e, st);
    FIPC_LOG(c, FIPC_LOG_ERR, "Error during send_buf: %d", st);
    FIPC_LOG(c, FIPC_LOG_WARN, "Error %u while sending buffer to %s:%d", (unsigned)st,
             addr_text(&s->q.addr_peer_fipc_sq, a), ntohs(s->q.addr_peer_fipc_sq.sin_port));
    return;
  }
  if (!done) return;
  ub4 w = e->vec->len_fipc_vec;
  if (w == FIPC_TCP_FLUSH_ALL_REQUEST)
    c->fipc_ctx_stats.sentFlushRequests++;
  else if (w == FIPC_TCP_FLUSH_ALL_RESPONSE)
    c->fipc_ctx_stats.sentFlushResponses++;
  else
    c->fipc_ctx_stats.sentMessages++;
  sq_retire_head(ctx, s, e, FIPC_RET_SUCC);
}

// Steps 3 and 4: receive and send, in the order of the poll list.
void serve_ready(fipc_tcp_ctx *ctx, int n, int ready, fipc_ret_t *status) {
  struct pollfd *pf = ctx->pollfds__fipc_tcp_ctx;
  fipc_tcp_pollref_t *refs = ctx->pollrefs__fipc_tcp_ctx;
  for (int i = 0; i < n && ready > 0; i++) {
    if (pf[i].revents == 0) continue;
    if (refs[i].kind == 1) {
      // The whole backlog at once: while clients flood the port with connections, a
      // waiting one must not have its handshake dropped for want of room.
      for (ub4 a = 0; a < FIPC_MAX_ACCEPTS_PER_POLL; a++)
        if (!crq_accept(ctx, (fipc_tcp_rq_t *)refs[i].rec, status)) break;
    } else if (refs[i].kind == 2) {
      auto *k = (fipc_tcp_crq_t *)refs[i].rec;
      if (k->q.state__fipc_crq == ESTABLISHED_FIPC_QSTATE) crq_read_unit(ctx, k, status);
    } else if (refs[i].kind == 4) {
      ub8 count;
      (void)!read(ctx->wake_fd__fipc_tcp_ctx, &count, sizeof(count));
    } else {
      sq_serve(ctx, (fipc_tcp_sq_t *)refs[i].rec, pf[i].revents);
    }
  }
}

// Step 5: answer one flush request that arrived, on a queue to the address it names.
void answer_flush(fipc_tcp_ctx *ctx, fipc_flush_msg_q_t *f, fipc_ret_t *status) {
  fipc_ctx_t *c = &ctx->ctx;
  fipc_tcp_sq_t *fs = nullptr;
  boolean created = FALSE;
  fipc_ret_t st =
      sq_open(ctx, &fs, &f->msg.rqname__fipc_flush_msg, FIPC_QUEUE_ID_FLUSH_CONNECTION, &created);
  if (st != FIPC_RET_SUCC) {
    // The answer's address came from the client: a bad one costs only this answer.
    FIPC_LOG(c, FIPC_LOG_WARN, "Could not create a SQ to send an ACK for flush response");
    FIPC_LOG(c, FIPC_LOG_WARN, "Flush request answering to %s dropped (status %d)",
             fipc_qname_print(&f->msg.rqname__fipc_flush_msg), st);
    return;
  }
  if (created) fs->flush_only__fipc_tcp_sq = TRUE;
  struct block {
    fipc_vec_t vec;
    fipc_flush_msg_t msg;
  };
  auto *b = (block *)int_alloc(c, sizeof(block), "FlushVec");
  if (b == nullptr) {
    *status = FIPC_RET_FAIL_ALLOC;
    return;
  }
  b->msg = f->msg;
  b->vec.data_fipc_vec = &b->msg;
  b->vec.len_fipc_vec = FIPC_TCP_FLUSH_ALL_RESPONSE;
  st = fipc_post_send(ctx, &fs->q, &b->vec, fipc__flush_response_cb, b);
  if (st != FIPC_RET_SUCC) {
    // A queue that broke earlier in this call is judged in step 6, not here.
    FIPC_LOG(c, FIPC_LOG_WARN, "Flush request answering to %s dropped (status %d)",
             fipc_qname_print(&f->msg.rqname__fipc_flush_msg), st);
    int_free(c, b, "FlushVec");
  } else {
    c->fipc_ctx_stats.postFlushResponses++;
  }
}

// Step 6: free the connections that closed, and take the send queues that broke in this call
// off the list; each is judged once (fipc_flush_all judges its own at its end, as it still
// holds them).
void clean_up_broken(fipc_tcp_ctx *ctx, fipc_ret_t *status) {
  for (fipc_tcp_rq_t *r = ctx->rq_head__fipc_tcp_ctx; r != nullptr; r = r->next__fipc_tcp_rq) {
    fipc_tcp_crq_t *k = r->head_child__fipc_tcp_rq;
    while (k != nullptr) {
      fipc_tcp_crq_t *next = k->next__fipc_tcp_crq;
      if (k->q.state__fipc_crq == DISCONNECTED_FIPC_QSTATE) crq_free(ctx, r, k);
      k = next;
    }
  }
  fipc_tcp_sq_t *broken = nullptr;  // this call's broken queues, linked through their next
  fipc_tcp_sq_t *s = ctx->sq_head__fipc_tcp_ctx;
  while (s != nullptr) {
    fipc_tcp_sq_t *next = s->next__fipc_tcp_sq;
    if (s->failed_now__fipc_tcp_sq) {
      s->failed_now__fipc_tcp_sq = FALSE;
      sq_terminate_posted(ctx, s);
      sq_unlink(ctx, s);
      sq_close_socket(s);
      s->q.state_fipc_sq = DISCONNECTED_FIPC_QSTATE;
      s->next__fipc_tcp_sq = broken;
      broken = s;
    }
    s = next;
  }
  while (broken != nullptr) {
    s = broken;
    broken = s->next__fipc_tcp_sq;
    s->next__fipc_tcp_sq = nullptr;
    if (ctx->in_flush_all__fipc_tcp_ctx) continue;
    const fipc_ret_t st = s->fail_status__fipc_tcp_sq;
    if (sq_judge_broken(ctx, s)) *status = st;
  }
}

}  // namespace

// One round of the transport: build the poll list (1), wait (2), receive and send (3, 4),
// answer flush requests (5), clean up what broke (6), report the statistics' growth (7).
fipc_ret_t fipc_poll_all(fipc_tcp_ctx *ctx, ub4 timeout_us, fipc_stats_t *poll_stats, ub4 type) {
  fipc_ctx_t *c = &ctx->ctx;
  const fipc_stats_t before = c->fipc_ctx_stats;
  fipc_ret_t status = FIPC_RET_SUCC;
  const ub8 now = vxlcrt_monotonic_us();
  if (type & FIPC_POLL_TYPE_SCQ) sq_check_idle(ctx, now);
  const int sq_entries = sq_poll_entries(ctx, type);
  // The wake descriptor keeps the last entry.
  const int wake = ctx->has_wake__fipc_tcp_ctx ? 1 : 0;
  const int rcq_limit = FIPC_MAX_POLLFDS - wake -
                        (sq_entries < FIPC_MAX_POLLFDS - 1 ? sq_entries : FIPC_MAX_POLLFDS - 1);
  int n = 0;
  if (type & FIPC_POLL_TYPE_RCQ) n = poll_list_receive(ctx, rcq_limit, now);
  if (type & FIPC_POLL_TYPE_SCQ) n = poll_list_send(ctx, n, now, &status);
  if (wake && n > 0 && n < FIPC_MAX_POLLFDS) {
    ctx->pollfds__fipc_tcp_ctx[n] = {ctx->wake_fd__fipc_tcp_ctx, POLLIN, 0};
    ctx->pollrefs__fipc_tcp_ctx[n++] = {4, nullptr};
  }
  const int ready = poll_wait(ctx, n, timeout_us, &status);
  serve_ready(ctx, n, ready, &status);
  while (ctx->flushQ__fipc_tcp_ctx != nullptr) {
    fipc_flush_msg_q_t *f = ctx->flushQ__fipc_tcp_ctx;
    ctx->flushQ__fipc_tcp_ctx = f->next;
    answer_flush(ctx, f, &status);
    int_free(c, f, "FlashQ");
  }
  clean_up_broken(ctx, &status);
  if (poll_stats != nullptr) fipc_stats_subtract(poll_stats, &c->fipc_ctx_stats, &before);
  return status;
}

// ---- names and statistics ----------------------------------------------------------------------

boolean fipc_has_pending_sends(fipc_tcp_ctx *ctx) {
  if (ctx == nullptr) return FALSE;
  for (fipc_tcp_sq_t *s = ctx->sq_head__fipc_tcp_ctx; s != nullptr; s = s->next__fipc_tcp_sq) {
    if (s->q.state_fipc_sq >= DISCONNECT_DETECTED_FIPC_QSTATE) continue;
    if (s->buffers__fipc_tcp_sq.head != nullptr ||
        s->ctl_len__fipc_tcp_sq > s->ctl_off__fipc_tcp_sq)
      return TRUE;
  }
  return FALSE;
}

const char *fipc_qname_print_buffer(const fipc_qname_t *qname, char *buf) {
  char a[INET_ADDRSTRLEN];
  struct in_addr in;
  in.s_addr = qname->ipaddr_fipc_qname;
  inet_ntop(AF_INET, &in, a, sizeof(a));
  snprintf(buf, 32, "%s:%d", a, ntohs(qname->port_fipc_qname));
  return buf;
}

const char *fipc_qname_print(const fipc_qname_t *qname) {
  static char buf[32];
  return fipc_qname_print_buffer(qname, buf);
}

namespace {
constexpr size_t kCounters = sizeof(fipc_stats_t) / sizeof(ub4);
}

void fipc_stats_add(fipc_stats_t *a, const fipc_stats_t *b) {
  ub4 x[kCounters], y[kCounters];
  memcpy(x, a, sizeof(x));
  memcpy(y, b, sizeof(y));
  for (size_t i = 0; i < kCounters; i++) x[i] += y[i];
  memcpy(a, x, sizeof(x));
}

void fipc_stats_subtract(fipc_stats_t *res, const fipc_stats_t *a, const fipc_stats_t *b) {
  ub4 x[kCounters], y[kCounters];
  memcpy(x, a, sizeof(x));
  memcpy(y, b, sizeof(y));
  for (size_t i = 0; i < kCounters; i++) x[i] -= y[i];
  memcpy(res, x, sizeof(x));
}

void fipc_reset_stats(fipc_tcp_ctx *ctx) {
  memset(&ctx->ctx.fipc_ctx_stats, 0, sizeof(fipc_stats_t));
}

void fipc_print_stats(fipc_tcp_ctx *, const fipc_stats_t *) {}

void fipc_print_stats_ctx(fipc_tcp_ctx *ctx) {
  fipc_print_stats(ctx, &ctx->ctx.fipc_ctx_stats);
}
