#include "control/control_thread.h"

#include <arpa/inet.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/frame_heap.h"
#include "base/logging.h"
#include "base/memory.h"
#include "base/node_config.h"
#include "control/control_ha.h"
#include "control/control_mailbox.h"
#include "control/fipc.h"
#include "control/logger_services.h"
#include "control/monotonic_clock.h"
#include "control/network_send.h"
#include "control/receive_path.h"
#include "control/send_queues.h"
#include "runtime/jobs.h"
#include "runtime/mailbox.h"
#include "runtime/platform.h"
#include "runtime/scheduler.h"

boolean vxlcrt_is_start = FALSE;

namespace {

pthread_t control_thread;
bool control_started = false;
bool stopped_on_failure = false;
bool shutdown_sent = false;         // the stop signal's SHUTDOWN went out
bool shutdown_send_failed = false;  // and was not taken once (logged once)
// Send requests of HA messages served in this round of the control loop: the heartbeat goes to
// the cluster manager every 4 s (to a parent node every second), so counted as work it would
// end every quiet spell, and the relation heap's free blocks, due back after ten quiet seconds,
// stayed faulted in for the node's whole life.
ub4 ha_sends_served = 0;

// Set from the signal handler, which may run on any thread; the control loop turns it into a
// SHUTDOWN. A lock-free atomic is safe in a handler and orders the flag across threads.
std::atomic<int> stop_requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Whether the node is on its way out: aborted, a shut-down taken, a failure stop, or a stop
// signal not yet served. Connections that end then are part of the stop, no failure of their
// own: a stop signal's peers (stopped alike) may close theirs before this node's turn serves it.
bool stopping() {
  return vxlcrtc_is_aborted() || vxlcrt_shutdown_taken() || stopped_on_failure ||
         stop_requested.load(std::memory_order_acquire) != 0;
}

void on_stop_signal(int) {
  vxlcrt_request_stop();
}

void vxlcrt_alarm_shutdown(int) {
  __atomic_store_n(&vxlcrtnw_gl_abort, TRUE, __ATOMIC_RELEASE);
}

// ---- Transport hooks ----

void vxlcrtc__fipc_log_fn(fipc_ctx_t *ctx, fipc_log_level_t level, const char *file, unsigned line,
                          const char *func, const char *fmt, ...) {
  char text[VXLGLOG_LOG_MAX];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  vxlglog_fipc_log_internal(ctx, static_cast<int>(level), file, line, func, "%s", text);
}

void *vxlcrtc__fipc_malloc_fn(void *, sb4 size, boolean, const char *) {
  return size < 0 ? nullptr : vxlmrtm_calloc(1, static_cast<vxlocot_size_t>(size));
}
void vxlcrtc__fipc_mfree_fn(void *, void *mem, const char *) {
  vxlmrtm_free(mem);
}
void *vxlcrtc__fipc_malloc_net_fn(void *, sb4 size, boolean clear, const char *) {
  if (size < 0) return nullptr;
  // Large frames go to the frame heaps (the receive heap, faulted in, blocks reused; past it the
  // keep heap); the C allocator serves the rest and whatever those heaps cannot.
  if (!clear) {
    if (void *frame = vxlmrtm_frame_heap_alloc_received(static_cast<vxlocot_size_t>(size)))
      return frame;
  }
  return clear ? vxlmrtm_calloc_nw(1, static_cast<vxlocot_size_t>(size))
               : vxlmrtm_malloc_nw(static_cast<vxlocot_size_t>(size));
}
void vxlcrtc__fipc_mfree_net_fn(void *, void *mem, const char *) {
  vxlmrtm_free_nw(mem);
}

boolean vxlcrtc__fipc_acquire_port_fn(void *port_ctx, in_port_t *port) {
  auto *p = static_cast<vxlcrtnw_port_ctx_t *>(port_ctx);
  if (!p->available_vxlcrtnw_port_ctx) return TRUE;
  *port = p->port_vxlcrtnw_port_ctx;
  p->available_vxlcrtnw_port_ctx = FALSE;
  return FALSE;
}

void vxlcrtc__fipc_release_port_fn(void *port_ctx, in_port_t, boolean error) {
  if (!error) static_cast<vxlcrtnw_port_ctx_t *>(port_ctx)->available_vxlcrtnw_port_ctx = TRUE;
}

// A start-up step failed: the node cannot serve, so it stops (exit status 1,
// never 0) through the abort flag rather than exiting under running workers.
void *fail_start() {
  stopped_on_failure = true;
  vxlcrtc_global_abort();
  return nullptr;
}

// A stop signal or a failure stop (vxlcrt_fail_stop) becomes the node's own SHUTDOWN message,
// once, as soon as the dispatcher can take it: the cores end what runs and free it before they
// stop, whichever way the stop came.
void serve_stop_request() {
  const bool asked = stop_requested.load(std::memory_order_acquire) != 0 || stopped_on_failure;
  if (!asked || shutdown_sent || !vxlcrt_is_start || vxlmrtj_is_system_shutting_down()) return;
  shutdown_sent = true;
  if (stopped_on_failure) {
    if (vxlmrtj_send_failure_stop_msg() != RT_OK) vxlcrtc_global_abort();
    return;
  }
  if (!shutdown_send_failed)
    vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_RUNTIME_COMP,
                "Stop signal received: shutting the node down");
  // Noted as the cores take it, not when their reply comes back: from now on they refuse the
  // frames peers still send, and a connection closed on such a frame is part of this stop, not a
  // transport failure that would turn it into a failure stop (exit status 1).
  if (vxlmrtj_send_shutdown_msg() == RT_OK) {
    vxlcrt_note_shutdown();
    return;
  }
  // Not taken by the cores: the request stays and is sent again at the next round.
  shutdown_sent = false;
  if (!shutdown_send_failed)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "The shut-down could not be handed to the cores: it is sent again");
  shutdown_send_failed = true;
}

// Serves the control mailbox until pred holds or the node aborts.
template <typename Pred>
bool consume_until(Pred pred) {
  while (!pred()) {
    if (vxlcrtc_is_aborted()) return false;
    serve_stop_request();
    if (vxlgrtmb_consume_msg(&vxlcrtmb_ctx, VXLCRTMB_MAX_MSG_PER_CALL) == 0) usleep(1000);
  }
  return true;
}

// FALSE (logged) when the transport is closed: the send request cannot be served.
bool transport_open(ub4 len) {
  if (vxlcrtnw_gl_ctx.ctx_vxlcrtnw != nullptr) return true;
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
              "Send of %u bytes dropped: the transport is closed", static_cast<unsigned>(len));
  return false;
}

// The vector that carries len bytes at pay; null (logged) when out of memory.
fipc_vec_t *new_send_vec(void *pay, ub4 len) {
  auto *vec = static_cast<fipc_vec_t *>(vxlmrtm_malloc(sizeof(fipc_vec_t)));
  if (vec == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "snd_buf allocation failed");
    return nullptr;
  }
  vec->data_fipc_vec = pay;
  vec->len_fipc_vec = len;
  return vec;
}

// The vector that carries a worker's send buffer; null when the request
// cannot be served (the transport is gone, or out of memory), and then the
// buffer, which became this thread's with the request, is freed.
fipc_vec_t *take_send_request(void *pay, ub4 len) {
  fipc_vec_t *vec = transport_open(len) ? new_send_vec(pay, len) : nullptr;
  if (vec == nullptr) vxlmrtm_free_nw(pay);
  return vec;
}

void drop_send(void *pay, fipc_vec_t *vec) {
  vxlmrtm_free_nw(pay);
  vxlmrtm_free(vec);
}

// Queues the request's buffer on sq; null when it is queued, else why it is not (logged), and
// then the buffer stays the caller's.
const char *queue_unicast(const vxlgrtnw_ucst_t &u, fipc_sq_t *sq, ub4 qosq) {
  if (u.len_vxlgrtnw_ucst > VXLCRT_MAX_UNICAST_LEN) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Packet size too big to send. Failing Send");
    return "too large to send";
  }
  fipc_vec_t *vec = new_send_vec(u.pay_vxlgrtnw_ucst, u.len_vxlgrtnw_ucst);
  if (vec != nullptr && vxlcrtnw_sendq_add(vec, sq, nullptr, vxlcrtnw_send_handler_cb, qosq))
    return nullptr;
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Error in adding the packet to sendq");
  vxlmrtm_free(vec);
  return vec == nullptr ? "out of memory" : "the send list is full or out of memory";
}

// The destination of a send request, as the map keys it; FALSE (logged) when
// the request names none.
bool request_destination(const vxlgrtnw_ucst_t &u, vxlgrtnw_destaddr_t *d,
                         const char *unknown_lid) {
  const ub8 id = u.id_vxlgrtnw_ucst;
  const ub2 inst = u.inst_id_vxlgrtnw_ucst;
  switch (u.type_vxlgrtnw_ucst) {
    case VXLGRTNW_DESTADDR_TYPE_RDBMS:
      vxlgrtnw_set_rdbms_destaddr(d, id, inst, u.frag_id_vxlgrtnw_ucst, u.listener_vxlgrtnw_ucst);
      return true;
    case VXLGRTNW_DESTADDR_TYPE_DPU_LOG:
      if (id > 0xFFFF || !vxlgrtnw_set_destaddr_from_clid(d, static_cast<ub2>(id))) {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, unknown_lid, static_cast<int>(id));
        return false;
      }
      return true;
    case VXLGRTNW_DESTADDR_TYPE_DPU_PHY:
      vxlgrtnw_set_dpu_phy_destaddr(d, static_cast<ub2>(id & 0xFFFF), inst);
      return true;
    default:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Unknown destination address type: %d",
                  static_cast<int>(u.type_vxlgrtnw_ucst));
      return false;
  }
}

// Names the cluster's endpoint (the cluster manager, a peer, the parent node) that sq leads to
// in reason; leaves it empty for any other queue, which leads to an endpoint a host named.
void cluster_endpoint(const fipc_sq_t *sq, const char *name, char *reason, size_t size) {
  const vxlcrtnw_t *n = &vxlcrtnw_gl_ctx;
  vxlgrtnw_destaddr_t d;
  reason[0] = '\0';
  if (sq == n->visk_sq_vxlcrtnw) {
    snprintf(reason, size, "the cluster manager at %s", name);
  } else if (vxlgrtnw_find_by_queue(vxlcrtnw_gl_nwnm_tbl, sq, VXLGRTNW_DESTADDR_TYPE_DPU_PHY, &d)) {
    snprintf(reason, size, "domain %d node %d at %s",
             d.vxlgrtnw_destaddr_val.phy_vxlgrtnw_destaddr.domain_vxlgrtnw_destaddr,
             d.vxlgrtnw_destaddr_val.phy_vxlgrtnw_destaddr.node_vxlgrtnw_destaddr, name);
  } else if (sq == n->rc_sq_vxlcrtnw) {
    snprintf(reason, size, "the parent node at %s", name);
  }
}

// The queue goes with every destination and pending send that names it, so nothing is queued
// on it again. The number of destinations dropped.
ub4 drop_queue(fipc_ctx_t *ctx, fipc_sq_t *sq) {
  vxlcrtnw_t *n = &vxlcrtnw_gl_ctx;
  ub4 dropped = vxlgrtnw_del_by_queue(vxlcrtnw_gl_nwnm_tbl, sq);
  if (sq == n->visk_sq_vxlcrtnw) vxlcrtnw_set_visk_sq(n, nullptr);
  if (sq == n->rc_sq_vxlcrtnw) n->rc_sq_vxlcrtnw = nullptr;
  vxlcrtnw_sendq_purge(sq);
  fipc_delete_sq(reinterpret_cast<fipc_tcp_ctx *>(ctx), sq);
  return dropped;
}

// The one end of a host's answer connection, whichever way it is lost: the node resets it, a
// send or receive on it fails, or its host closes or resets it. What was queued on it goes, so
// part of an answer may be lost: the queries that were given this connection for their answers
// are withdrawn, as when their host's connection ends, and nothing they send later goes out. No
// such query ends as a success, nor does a later connection of the host carry the rest.
void lose_host_answer_connection(fipc_ctx_t *ctx, fipc_sq_t *sq, const char *name,
                                 const char *how) {
  const unsigned long long queued = sq->owner_bytes_fipc_sq;
  const ub4 withdrawn =
      vxlcrtc_is_aborted() ? 0 : vxlcrtnw_withdraw_answered_at(&sq->qname_peer_fipc_sq, sq);
  const ub4 dropped = drop_queue(ctx, sq);
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
              "Connection to %s %s: %u destination(s) dropped with %llu bytes of answers, %u of "
              "its queries withdrawn",
              name, how, dropped, queued, withdrawn);
}

// The node closes a host's answer connection with a reset, which the host sees at once; how
// (printf-style) says why. The cluster's own connections are never given up here.
__attribute__((format(printf, 2, 3))) void reset_host_answer_connection(fipc_sq_t *sq,
                                                                        const char *fmt, ...) {
  char name[32];
  char reason[160];
  fipc_qname_print_buffer(&sq->qname_peer_fipc_sq, name);
  cluster_endpoint(sq, name, reason, sizeof(reason));
  if (reason[0] != '\0') return;
  char how[200];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(how, sizeof(how), fmt, ap);
  va_end(ap);
  if (sq->sockfd_fipc_sq >= 0) {
    struct linger reset = {1, 0};
    (void)setsockopt(sq->sockfd_fipc_sq, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
  }
  lose_host_answer_connection(&vxlcrtnw_gl_ctx.ctx_vxlcrtnw->ctx, sq, name, how);
}

// A host's endpoint that has stalled with more than the bound queued for it reads nothing.
void give_up_on_host_endpoint(fipc_sq_t *sq) {
  if (!vxlcrtnw_sendq_stalled(sq)) return;
  reset_host_answer_connection(
      sq,
      "reset: %llu bytes queued for it, above the bound of %llu, and none of it taken for "
      "%llu ms (the host does not read its answers)",
      static_cast<unsigned long long>(sq->owner_bytes_fipc_sq),
      static_cast<unsigned long long>(VXLCRTNW_MAX_QUEUED_BYTES),
      static_cast<unsigned long long>(vxlcrtnw_sendq_stall_wait_us(sq) / 1000u));
}

// The hosts whose query's end a worker could not hand over (vxlmrtnw_lose_host_answers) hear of
// it as a reset of their answer connection, never as silence. One whose connection is gone
// already has seen its end.
void reset_lost_hosts() {
  vxlgrtnw_destaddr_t d;
  while (vxlmrtnw_take_lost_host(&d)) {
    vxlcrtnw_conn_info_t *conn = vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &d);
    if (conn == nullptr || conn->rque_vxlcrtnw_conn_info == nullptr) {
      vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
                  "The end of a query for host %llu could not be sent, and its answer "
                  "connection is gone already",
                  static_cast<unsigned long long>(
                      d.vxlgrtnw_destaddr_val.rdbms_vxlgrtnw_destaddr.fg_vxlgrtnw_destaddr));
      continue;
    }
    reset_host_answer_connection(conn->rque_vxlcrtnw_conn_info,
                                 "reset: the end of a query for it could not be sent (no "
                                 "memory for it, or its hand-over refused)");
  }
}

// A stalled host holds its backlog until the node looks at it; one that is sent nothing more
// would hold it for ever. So the control loop looks at every send queue a few times a second:
// the walk costs one test per connection, whatever is queued.
void give_up_on_stalled_hosts(vxlcrtnw_t *n) {
  static ub8 last_check_us = 0;
  const ub8 now_us = vxlcrt_monotonic_us();
  if (now_us - last_check_us < VXLCRTNW_STALL_CHECK_USEC) return;
  last_check_us = now_us;
  fipc_tcp_sq_t *sq = n->ctx_vxlcrtnw->sq_head__fipc_tcp_ctx;
  while (sq != nullptr) {
    fipc_tcp_sq_t *next = sq->next__fipc_tcp_sq;  // a queue given up on is freed
    give_up_on_host_endpoint(&sq->q);
    sq = next;
  }
}

// A host endpoint whose connection could not be opened when its query came (out of
// descriptors, say) is tried again at each answer. One that still cannot be reached will never
// hear of its queries: they are withdrawn, as when an answer connection is lost.
void open_host_endpoint_again(vxlcrtnw_conn_info_t *conn) {
  fipc_sq_t *sq = nullptr;
  fipc_qname_t *name = &conn->rname_vxlcrtnw_conn_info;
  if (fipc_create_sq(vxlcrtnw_gl_ctx.ctx_vxlcrtnw, &sq, name, FIPC_QUEUE_ID_RUNTIME_CONNECTION) ==
      FIPC_RET_SUCC) {
    vxlcrtnw_bind_answers(name, sq);
    conn->rque_vxlcrtnw_conn_info = sq;
    conn->enabled_vxlcrtnw_conn_info = 1;
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP,
                "Connection of a destination opened again to %s", fipc_qname_print(name));
    return;
  }
  const ub4 withdrawn = vxlcrtc_is_aborted() ? 0 : vxlcrtnw_withdraw_answered_at(name, nullptr);
  vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, name->ipaddr_fipc_qname,
                      "Host endpoint %s cannot be connected to: %u of its queries withdrawn",
                      fipc_qname_print(name), withdrawn);
}

// A query's host destination names its answer listener; the load path's (listener 0) follows
// the host's newest endpoint and stays.
bool is_query_destination(const vxlgrtnw_destaddr_t &d) {
  return d.type_vxlgrtnw_destaddr == VXLGRTNW_DESTADDR_TYPE_RDBMS &&
         d.vxlgrtnw_destaddr_val.rdbms_vxlgrtnw_destaddr.listener_vxlgrtnw_destaddr != 0;
}

// A query destination no query has held for this long goes: answers its queries' cores handed
// on before the end may still wait in the mailboxes, as for the host queries' notes. Each
// foreground of a host has one, so a host listener that outlives many would otherwise keep one
// for each of them.
constexpr ub8 kIdleDestinationUsec = 10000000;

void forget_idle_host_destinations(ub8 now_us) {
  static ub8 last_us = 0;
  if (now_us - last_us < 1000000) return;
  last_us = now_us;
  std::vector<vxlgrtnw_destaddr_t> idle;
  vxloutm_iter it;
  if (vxloutm_iter_init(&it, &vxlcrtnw_gl_nwnm_tbl->destaddr_to_nw_vxlgrtnw_ctx) != OK_VXLOCOT_RET)
    return;
  ub4 all = 0;
  for (;;) {
    vxloutm_pair p = vxloutm_get_next(&it);
    if (p.key_vxlmutm_pair == nullptr && p.pay_vxlmutm_pair == nullptr) break;
    all++;
    auto *key = static_cast<const vxlgrtnw_destaddr_t *>(p.key_vxlmutm_pair);
    auto *rec = static_cast<const vxlcrtnw_conn_info_t *>(p.pay_vxlmutm_pair);
    if (key == nullptr || rec == nullptr || !is_query_destination(*key) ||
        rec->users_vxlcrtnw_conn_info != 0 || rec->idle_us_vxlcrtnw_conn_info == 0 ||
        now_us - rec->idle_us_vxlcrtnw_conn_info < kIdleDestinationUsec)
      continue;
    // A query of the host that still runs holds it, though a release meant for an earlier
    // filing of the destination (dropped with its connection) may have counted it out.
    const auto &r = key->vxlgrtnw_destaddr_val.rdbms_vxlgrtnw_destaddr;
    if (vxlcrtnw_host_query_noted(&rec->rname_vxlcrtnw_conn_info, r.fg_vxlgrtnw_destaddr,
                                  r.frag_vxlgrtnw_destaddr))
      continue;
    idle.push_back(*key);
  }
  if (idle.empty()) return;
  for (const vxlgrtnw_destaddr_t &d : idle)
    vxlmrtm_free(vxlgrtnw_del_nwname(vxlcrtnw_gl_nwnm_tbl, &d));
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP,
              "%zu host destination(s) no query holds forgotten; %zu destination(s) kept",
              idle.size(), static_cast<size_t>(all) - idle.size());
}

void dest_ids(const vxlgrtnw_destaddr_t *d, int *a, int *b) {
  if (d->type_vxlgrtnw_destaddr == VXLGRTNW_DESTADDR_TYPE_RDBMS) {
    *a = static_cast<int>(d->vxlgrtnw_destaddr_val.rdbms_vxlgrtnw_destaddr.fg_vxlgrtnw_destaddr);
    *b = d->vxlgrtnw_destaddr_val.rdbms_vxlgrtnw_destaddr.inst_vxlgrtnw_destaddr;
  } else {
    *a = d->vxlgrtnw_destaddr_val.phy_vxlgrtnw_destaddr.domain_vxlgrtnw_destaddr;
    *b = d->vxlgrtnw_destaddr_val.phy_vxlgrtnw_destaddr.node_vxlgrtnw_destaddr;
  }
}

}  // namespace

void vxlcrt_request_stop() {
  stop_requested.store(1, std::memory_order_release);
}

void vxlcrt_install_stop_signals() {
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

// ---- Mailbox handlers ----

void vxlcrtmb_register_nw(vxlgrtmb_message_t *m) {
  ub4 core;
  memcpy(&core, reinterpret_cast<ub1 *>(m) + VXLGRTMB_CONTROL_PAYLOAD_OFFSET, sizeof(ub4));
  vxlcrt_set_nw_dispatcher_core_id(core);
  vxlcrt_is_start = TRUE;
}

void vxlcrtmb_shutdown(vxlgrtmb_message_t *) {
  vxlcrt_note_shutdown();
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = vxlcrt_alarm_shutdown;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  alarm(VXLCRT_TIMEOUT_MAIN);
}

namespace {

// A peer's relations of a query are whole only if every message this node sent them arrived: a
// message dropped while the connection to that peer was disabled, or one that could not be
// queued, leaves a hole that a later message of the same relation (its end above all) would
// hide. So after such a drop the query's later traffic to that peer is dropped as well: the
// peer never counts this node's end of the relation and ends the query with an error once its
// wait for rows runs out, instead of answering with a part. A note lasts twice that wait after
// its last drop: by then the peer has given up on the query, and a later query of the same id
// from the same host travels freely. Without a wait (-w 0) the peer never gives up, so a note
// lasts until its slot is taken by a later one. The control thread's alone.
constexpr ub4 kHoledQueries = 256;
constexpr ub4 kPeerQueryIdBytes = 24;  // the query-data header's query id and host foreground id
struct HoledQuery {
  int domain;
  int node;
  ub1 id[kPeerQueryIdBytes];
  ub8 last_drop_us;
};
HoledQuery holed_queries[kHoledQueries];
ub4 n_holed_queries = 0;

// The query id and host of a peer's query-data message (rows or a relation's end); FALSE for
// any other message. The query id's padding is left out: it marks the run on this node (see
// the receive path), which the peer keys its relations without.
bool peer_query_id(const void *pay, ub4 len, ub1 id[kPeerQueryIdBytes]) {
  constexpr size_t kPadOffset = 10, kPadBytes = 2;
  if (pay == nullptr || len < VXLOMSG_HDR_SIZE + kPeerQueryIdBytes) return false;
  vxlomsg_msghdr_t h;
  memcpy(&h, pay, sizeof(h));
  if (h.typ_vxlomsg_msghdr != VXLOMSG_MSG_TYPES_QUERY_DATA &&
      h.typ_vxlomsg_msghdr != VXLOMSG_MSG_TYPES_QUERY_BCAST)
    return false;
  memcpy(id, static_cast<const ub1 *>(pay) + VXLOMSG_HDR_SIZE, kPeerQueryIdBytes);
  memset(id + kPadOffset, 0, kPadBytes);
  return true;
}

HoledQuery *find_holed_query(int domain, int node, const ub1 *id, ub8 now_us) {
  const ub4 wait_s = vxlgrt_get_nw_input_wait_s();
  const ub8 lasts_us = 2ull * wait_s * 1000000u;
  const ub4 n = n_holed_queries < kHoledQueries ? n_holed_queries : kHoledQueries;
  for (ub4 i = 0; i < n; ++i) {
    HoledQuery &h = holed_queries[i];
    if (h.domain == domain && h.node == node &&
        (wait_s == 0 || now_us - h.last_drop_us <= lasts_us) &&
        memcmp(h.id, id, kPeerQueryIdBytes) == 0)
      return &h;
  }
  return nullptr;
}

// Whether the message of pay, to the peer (domain, node), is to be dropped: on a disabled
// connection (enabled FALSE), or on an enabled one after its query's traffic to that peer was
// dropped. Notes the drop of a peer's query-data message.
bool drop_peer_message(int domain, int node, bool enabled, const void *pay, ub4 len) {
  ub1 id[kPeerQueryIdBytes];
  if (!peer_query_id(pay, len, id)) return !enabled;
  const ub8 now_us = vxlcrt_monotonic_us();
  HoledQuery *h = find_holed_query(domain, node, id, now_us);
  if (enabled && h == nullptr) return false;
  if (h == nullptr) {
    h = &holed_queries[n_holed_queries++ % kHoledQueries];
    h->domain = domain;
    h->node = node;
    memcpy(h->id, id, kPeerQueryIdBytes);
  }
  h->last_drop_us = now_us;
  if (enabled) {
    ub8 qid;
    memcpy(&qid, id, sizeof(qid));
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, qid,
                        "Rows of query %llu for domain %d node %d dropped: earlier ones were "
                        "dropped, so the node's relations of it cannot be whole",
                        static_cast<unsigned long long>(qid), domain, node);
  }
  return true;
}

}  // namespace

void vxlcrtmb_generic_handler(vxlgrtmb_message_t *m) {
  vxlgrtnw_ucst_t u;
  memcpy(&u, reinterpret_cast<ub1 *>(m) + VXLGRTMB_CONTROL_PAYLOAD_OFFSET, sizeof(u));
  if (u.pay_vxlgrtnw_ucst != nullptr && u.len_vxlgrtnw_ucst >= VXLOMSG_HDR_SIZE &&
      static_cast<const vxlomsg_msghdr_t *>(u.pay_vxlgrtnw_ucst)->typ_vxlomsg_msghdr ==
          VXLOMSG_MSG_TYPES_HA)
    ++ha_sends_served;
  if (!transport_open(u.len_vxlgrtnw_ucst)) {
    vxlmrtm_free_nw(u.pay_vxlgrtnw_ucst);
    return;
  }
  vxlgrtnw_destaddr_t d;
  if (!request_destination(u, &d, "Unknown logical address: %d")) {
    vxlmrtm_free_nw(u.pay_vxlgrtnw_ucst);
    return;
  }
  vxlcrtnw_conn_info_t *conn = vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &d);
  int a;
  int b;
  dest_ids(&d, &a, &b);
  if (d.type_vxlgrtnw_destaddr == VXLGRTNW_DESTADDR_TYPE_RDBMS && conn != nullptr &&
      conn->rque_vxlcrtnw_conn_info == nullptr)
    open_host_endpoint_again(conn);
  if (d.type_vxlgrtnw_destaddr == VXLGRTNW_DESTADDR_TYPE_RDBMS && conn != nullptr &&
      vxlcrtnw_answer_is_barred(&conn->rname_vxlcrtnw_conn_info, u.pay_vxlgrtnw_ucst,
                                u.len_vxlgrtnw_ucst)) {
    vxlglog_log_limited(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
                        (static_cast<ub8>(static_cast<ub4>(a)) << 32) | static_cast<ub4>(b),
                        "Answer for destaddr domain %d, node %d dropped: its query was withdrawn "
                        "by its host or at the loss of its answer connection",
                        a, b);
  } else if (conn == nullptr || conn->rque_vxlcrtnw_conn_info == nullptr) {
    // Once a host's endpoint is dropped, each answer its queries still send comes here.
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                        (static_cast<ub8>(static_cast<ub4>(a)) << 32) | static_cast<ub4>(b),
                        "No connection established for destaddr domain %d, node %d", a, b);
  } else if (d.type_vxlgrtnw_destaddr != VXLGRTNW_DESTADDR_TYPE_RDBMS
                 ? drop_peer_message(a, b, conn->enabled_vxlcrtnw_conn_info, u.pay_vxlgrtnw_ucst,
                                     u.len_vxlgrtnw_ucst)
                 : !conn->enabled_vxlcrtnw_conn_info) {
    if (!conn->enabled_vxlcrtnw_conn_info)
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                  "The connection is not enabled for communication domain %d node %d", a, b);
  } else {
    // Every RDBMS destination but the cluster manager's (all ids 0) is a host's answer
    // connection.
    const bool to_visk = d.type_vxlgrtnw_destaddr == VXLGRTNW_DESTADDR_TYPE_RDBMS &&
                         u.id_vxlgrtnw_ucst == 0 && u.inst_id_vxlgrtnw_ucst == 0 &&
                         u.frag_id_vxlgrtnw_ucst == 0;
    const bool to_host = d.type_vxlgrtnw_destaddr == VXLGRTNW_DESTADDR_TYPE_RDBMS && !to_visk;
    fipc_sq_t *sq = conn->rque_vxlcrtnw_conn_info;
    const char *why = queue_unicast(u, sq, to_visk ? VXLCRTNW_QOS_LOW : VXLCRTNW_QOS_HIGH);
    if (why == nullptr) {
      if (!to_visk) give_up_on_host_endpoint(sq);
      return;
    }
    if (d.type_vxlgrtnw_destaddr != VXLGRTNW_DESTADDR_TYPE_RDBMS) {
      // Not queued is dropped, as on a disabled connection: its query's later traffic to the
      // peer goes the same way.
      (void)drop_peer_message(a, b, false, u.pay_vxlgrtnw_ucst, u.len_vxlgrtnw_ucst);
    } else if (to_host) {
      // A hole in what the query sends, which its later packets, its end among them, would
      // hide: the connection goes as a host's that does not read, so its queries are withdrawn
      // and nothing more of them goes out.
      reset_host_answer_connection(sq, "reset: an answer of %u bytes for it was dropped (%s)",
                                   static_cast<unsigned>(u.len_vxlgrtnw_ucst), why);
    }
  }
  vxlmrtm_free_nw(u.pay_vxlgrtnw_ucst);
}

void vxlcrtmb_bcast_handler(vxlgrtmb_message_t *m) {
  vxlgrtnw_bcst_t b;
  memcpy(&b, reinterpret_cast<ub1 *>(m) + VXLGRTMB_CONTROL_PAYLOAD_OFFSET, sizeof(b));
  fipc_vec_t *vec = take_send_request(b.pay_vxlgrtnw_bcst, b.len_vxlgrtnw_bcst);
  if (vec == nullptr) return;
  auto *cookie = static_cast<vxlcrtnw_bcookie_t *>(vxlmrtm_calloc(1, sizeof(vxlcrtnw_bcookie_t)));
  if (cookie == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "BCAST Handler: vxlmrtm_malloc failed for bcookie");
    drop_send(b.pay_vxlgrtnw_bcst, vec);
    return;
  }
  ub4 numnodes = b.numnodes_vxlgrtnw_bcst;
  cookie->count_vxlcrtnw_bcookie = numnodes;
  ub4 queued = 0;
  // Each node starts at a different peer; one failing destination does not
  // keep the broadcast from the others.
  for (ub4 idx = 0; idx < numnodes; idx++) {
    ub2 lid = static_cast<ub2>((vxlcrtnw_gl_node + idx) % numnodes + 1);
    vxlgrtnw_destaddr_t d;
    if (!vxlgrtnw_set_destaddr_from_clid(&d, lid)) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "BCAST:Unknown logical address: %d", lid);
      continue;
    }
    int x;
    int y;
    dest_ids(&d, &x, &y);
    vxlcrtnw_conn_info_t *conn = vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &d);
    if (conn == nullptr || conn->rque_vxlcrtnw_conn_info == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                  "BCAST: No connection for destaddr domain %d, node %d", x, y);
      continue;
    }
    if (drop_peer_message(x, y, conn->enabled_vxlcrtnw_conn_info, b.pay_vxlgrtnw_bcst,
                          b.len_vxlgrtnw_bcst)) {
      if (!conn->enabled_vxlcrtnw_conn_info)
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                    "Connection not enabled for domain %d node %d", x, y);
      continue;
    }
    if (!vxlcrtnw_sendq_add(vec, conn->rque_vxlcrtnw_conn_info, cookie, vxlcrtnw_bcast_handler_cb,
                            VXLCRTNW_QOS_HIGH)) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Error in adding the packet to queue");
      (void)drop_peer_message(x, y, false, b.pay_vxlgrtnw_bcst, b.len_vxlgrtnw_bcst);
      continue;
    }
    queued++;
  }
  // Completions run only when the transport is polled, after this: the
  // count can still be set to the sends that were really queued.
  cookie->count_vxlcrtnw_bcookie = queued;
  if (queued == 0) {
    vxlmrtm_free(cookie);
    drop_send(b.pay_vxlgrtnw_bcst, vec);
  }
}

void vxlcrtmb_releaseconn_handler(vxlgrtmb_message_t *m) {
  if (m->header.category != VXLGRTT_MBOX_RELEASE_CONN) return;
  vxlmrtnw_open_conn_params_t p;
  memcpy(&p, reinterpret_cast<ub1 *>(m) + VXLGRTMB_CONTROL_PAYLOAD_OFFSET, sizeof(p));
  if (!is_query_destination(p.destaddr_vxlmrtnw_conn_params)) return;
  vxlcrtnw_conn_info_t *conn =
      vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &p.destaddr_vxlmrtnw_conn_params);
  // None left: the destination went with its connection, and a later query filed it again.
  if (conn == nullptr || conn->users_vxlcrtnw_conn_info == 0) return;
  if (--conn->users_vxlcrtnw_conn_info == 0)
    conn->idle_us_vxlcrtnw_conn_info = vxlcrt_monotonic_us();
}

void vxlcrtmb_openconn_handler(vxlgrtmb_message_t *m) {
  if (m->header.category != VXLGRTT_MBOX_OPEN_CONN) return;
  vxlmrtnw_open_conn_params_t p;
  memcpy(&p, reinterpret_cast<ub1 *>(m) + VXLGRTMB_CONTROL_PAYLOAD_OFFSET, sizeof(p));
  if (vxlcrtnw_gl_ctx.ctx_vxlcrtnw == nullptr) return;
  fipc_qname_t *name = &p.nwname_vxlmrtnw_conn_params;
  // A name with no address or no port came from a malformed request: connecting to it would
  // fail the transport, not just this destination.
  if (name->ipaddr_fipc_qname == 0 || name->port_fipc_qname == 0) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Open connection request dropped: %s names no endpoint", fipc_qname_print(name));
    return;
  }
  vxlcrtnw_conn_info_t *known =
      vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &p.destaddr_vxlmrtnw_conn_params);
  if (known != nullptr) {
    // Node records belong to the cluster topology, which files and fences them. A host endpoint
    // is named by the host's own commands, so its newest name holds: a host that restarted its
    // listener elsewhere is answered there (a load's; a query's destination names its listener,
    // so it moves only to a new connection to that one). The transport hands back the live queue to
    // that name, or a fresh one when the old connection has gone (a host that closed, and another
    // that listens on its port since); a queue left behind closes when its peer does.
    if (p.destaddr_vxlmrtnw_conn_params.type_vxlgrtnw_destaddr != VXLGRTNW_DESTADDR_TYPE_RDBMS)
      return;
    if (is_query_destination(p.destaddr_vxlmrtnw_conn_params)) {
      known->users_vxlcrtnw_conn_info++;
      known->idle_us_vxlcrtnw_conn_info = 0;
    }
    const bool same_name =
        known->rname_vxlcrtnw_conn_info.ipaddr_fipc_qname == name->ipaddr_fipc_qname &&
        known->rname_vxlcrtnw_conn_info.port_fipc_qname == name->port_fipc_qname;
    fipc_sq_t *sq = nullptr;
    if (fipc_create_sq(vxlcrtnw_gl_ctx.ctx_vxlcrtnw, &sq, name, FIPC_QUEUE_ID_RUNTIME_CONNECTION) !=
        FIPC_RET_SUCC) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Error while trying to open remote q");
      return;
    }
    vxlcrtnw_bind_answers(name, sq);
    if (same_name && sq == known->rque_vxlcrtnw_conn_info) return;
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP,
                same_name ? "Connection of a destination opened again to %s"
                          : "Connection of a destination moved to %s",
                fipc_qname_print(name));
    known->rname_vxlcrtnw_conn_info = *name;
    known->rname_vxlcrtnw_conn_info.pad_fipc_qname = 0;
    known->rque_vxlcrtnw_conn_info = sq;
    known->enabled_vxlcrtnw_conn_info = 1;
    return;
  }
  auto *conn = static_cast<vxlcrtnw_conn_info_t *>(vxlmrtm_calloc(1, sizeof(vxlcrtnw_conn_info_t)));
  auto *dest = static_cast<vxlgrtnw_destaddr_t *>(vxlmrtm_calloc(1, sizeof(vxlgrtnw_destaddr_t)));
  if (conn == nullptr || dest == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Open connection request dropped: out of memory");
    vxlmrtm_free(conn);
    vxlmrtm_free(dest);
    return;
  }
  vxlgrtnw_cpy_destaddr(dest, &p.destaddr_vxlmrtnw_conn_params);
  conn->rname_vxlcrtnw_conn_info = p.nwname_vxlmrtnw_conn_params;
  conn->rname_vxlcrtnw_conn_info.pad_fipc_qname = 0;
  conn->enabled_vxlcrtnw_conn_info = 1;
  conn->users_vxlcrtnw_conn_info = is_query_destination(*dest) ? 1 : 0;
  fipc_sq_t *sq = nullptr;
  if (fipc_create_sq(vxlcrtnw_gl_ctx.ctx_vxlcrtnw, &sq, &conn->rname_vxlcrtnw_conn_info,
                     FIPC_QUEUE_ID_RUNTIME_CONNECTION) != FIPC_RET_SUCC) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Error while trying to open remote q");
    sq = nullptr;
  }
  conn->rque_vxlcrtnw_conn_info = sq;
  if (sq != nullptr) vxlcrtnw_bind_answers(name, sq);
  if (vxlgrtnw_add_destaddr_to_nw(vxlcrtnw_gl_nwnm_tbl, dest, conn) != RT_OK) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Open connection request dropped: out of memory");
    vxlmrtm_free(conn);
    vxlmrtm_free(dest);
  }
}

// ---- Start-up, loop and stop ----

rt_error_t vxlcrt_init(vxlcrt_options_t *options) {
  if (options->is_test_vxlcrt_options) return RT_OK;
  vxlgrtmb_ctx_t *mb = &vxlcrtmb_ctx;
  if (options->is_logger_vxlcrt_options) return vxlcrt_register_logger_services(mb);
  vxlgrtmb_register_handler(mb, VXLGRTT_MBOX_UCST, vxlcrtmb_generic_handler);
  vxlgrtmb_register_handler(mb, VXLGRTT_MBOX_HA, vxlcrtmb_generic_handler);
  vxlgrtmb_register_handler(mb, VXLGRTT_MBOX_BCST, vxlcrtmb_bcast_handler);
  vxlgrtmb_register_handler(mb, VXLGRTT_MBOX_OPEN_CONN, vxlcrtmb_openconn_handler);
  vxlgrtmb_register_handler(mb, VXLGRTT_MBOX_RELEASE_CONN, vxlcrtmb_releaseconn_handler);
  vxlgrtmb_register_handler(mb, VXLGRTT_MBOX_SHUTDOWNA9, vxlcrtmb_shutdown);
  vxlgrtmb_register_handler(mb, VXLGRTT_MBOX_REGISTER_NW, vxlcrtmb_register_nw);
  vxlgrtmb_register_handler(mb, VXLGRTT_MBOX_HAEVENT, vxlcrtha_event_handler);
  vxlgrtmb_register_handler(mb, VXLGRTT_MBOX_HW_INFO, vxlcrtha_hw_info_handler);
  return RT_OK;
}

namespace {

void log_config(const vxlcrt_options_t *o, vxlon_level_t level) {
  vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_RUNTIME_COMP,
              "My config is domain id %d node id %d running on port %d as %s. NCNK = %d, META = "
              "%d, VB = %d",
              o->domain_id_vxlcrt_options, o->node_id_vxlcrt_options, o->port_vxlcrt_options,
              level == VXLON_LEVEL_LEAF ? "EP" : "RC", 524288, 16384, 16384);
  if (o->verbose_vxlcrt_options) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "Running A9/Control Thread");
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "port = %hu vxlcrtc_main",
                o->port_vxlcrt_options);
  }
}

// Frames are read into the receive heap, faulted in now; the ones loaded chunks keep are
// copied to the keep heap, as large as the configured network heap. The relations queries write
// here take their value buffers from a heap whose free blocks all stay faulted in until the node
// is quiet: its addresses span the machine's memory (the configured heap size is what the node
// reports, not a bound on what queries write), and they cost nothing until a query uses them.
void reserve_frame_heaps() {
  const ub4 receive_blocks = static_cast<ub4>(kReceiveHeapBytes / kFrameHeapBlockBytes);
  if (!vxlmrtm_frame_heap_setup(VXLMRTM_FRAME_HEAP_RECEIVE, kReceiveHeapBytes, receive_blocks,
                                TRUE) ||
      !vxlmrtm_frame_heap_setup(VXLMRTM_FRAME_HEAP_KEEP,
                                static_cast<vxlocot_size_t>(vxlgrt_get_nw_heap_size()),
                                kKeepHeapWarmBlocks, FALSE))
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
                "Frame heaps could not be reserved: frames are kept in the C heap");
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  const ub8 machine = pages > 0 && page > 0 ? static_cast<ub8>(pages) * static_cast<ub8>(page) : 0;
  const ub8 configured = vxlgrt_get_heap_size();
  if (!vxlmrtm_frame_heap_setup(
          VXLMRTM_FRAME_HEAP_RELATION,
          static_cast<vxlocot_size_t>(machine > configured ? machine : configured), ~0u, FALSE))
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
                "The relation heap could not be reserved: query relations are kept in the C heap");
}

// The receive queue on the node's port, with its callbacks, and the out-of-band bootstrap
// socket (*oob).
bool listen_on_port(const vxlcrt_options_t *o, vxlcrtnw_t *n, int *oob) {
  n->lq_vxlcrtnw = static_cast<vxlcrtnw_lq_t *>(vxlmrtm_calloc(1, sizeof(vxlcrtnw_lq_t)));
  fipc_ret_t st;
  if (n->lq_vxlcrtnw == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "lq not allocated");
    return false;
  }
  if ((st = fipc_create_rq(n->ctx_vxlcrtnw, &n->lq_vxlcrtnw->rq_vxlcrtnw_lq)) != FIPC_RET_SUCC) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Can not bind to port. Perhaps it's already taken?");
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Exiting - RELAUNCH instance");
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Error code: %d", st);
    return false;
  }
  fipc_rq_t *rq = n->lq_vxlcrtnw->rq_vxlcrtnw_lq;
  n->haq = rq->qname_fipc_rq;
  n->haq.port_fipc_qname = htons(o->port_vxlcrt_options);
  n->haq.pad_fipc_qname = 0;
  fipc_set_rq_accept_callback(rq, vxlcrtnw_accept_cb, nullptr);
  fipc_set_rq_callback(rq, vxlcrtnw_recv_cb, nullptr);
  fipc_set_rq_end_callback(rq, vxlcrtnw_end_cb);
  *oob = vxlcrtha_bootstrap_oob_init(o->port_vxlcrt_options);
  if (*oob < 0) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Can not bind to port. Perhaps it's already taken?");
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Exiting - RELAUNCH instance");
    return false;
  }
  return true;
}

// The transport: its context over the frame heaps, then the node's listening queue.
bool start_transport(const vxlcrt_options_t *o, vxlcrtnw_t *n, int *oob) {
  char ifname[sizeof(o->ifname_vxlcrt_options) + 1] = {};
  memcpy(ifname, o->ifname_vxlcrt_options, sizeof(o->ifname_vxlcrt_options));
  fipc_ctx_args_t fa = {};
  fa.logfp_fipc_ctx_args = vxlcrtc__fipc_log_fn;
  fa.int_allocctx_fipc_ctx_args = {nullptr, vxlcrtc__fipc_malloc_fn, vxlcrtc__fipc_mfree_fn};
  fa.netbuf_alloc_fipc_ctx_args = {nullptr, vxlcrtc__fipc_malloc_net_fn,
                                   vxlcrtc__fipc_mfree_net_fn};
  reserve_frame_heaps();
  fa.max_netbuf_size_fipc_ctx_args = FIPC_MAX_NETWORK_BUFFER_SIZE;
  fa.port_ctx_fipc_ctx_args = &n->ctxport_vxlcrtnw;
  fa.port_acquire_fipc_ctx_args = vxlcrtc__fipc_acquire_port_fn;
  fa.port_release_fipc_ctx_args = vxlcrtc__fipc_release_port_fn;
  fa.ifname_fipc_ctx_args = ifname;
  fa.rq_external_ip_ctx_args = 0;
  fipc_ctx_t *fctx = nullptr;
  if (fipc_init(&fctx, &fa) != FIPC_RET_SUCC) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Failed in fipc_ctx_init ");
    return false;
  }
  n->ctx_vxlcrtnw = reinterpret_cast<fipc_tcp_ctx *>(fctx);
  fipc_set_sq_failure_callback(n->ctx_vxlcrtnw, vxlcrtnw_sq_failed_cb, nullptr);
  // Requests from the cores end the control loop's poll: results and query ends go out at once.
  fipc_set_wake_fd(n->ctx_vxlcrtnw, vxlgrt_control_wake_fd());
  return listen_on_port(o, n, oob);
}

// The start-up waits, which already serve mailbox requests: the worker cores' start, then
// their hardware information.
bool wait_for_cores() {
  vxlcrt_is_start = FALSE;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "Waiting on dbCores");
  if (!consume_until([] { return vxlcrt_is_start != FALSE; })) return false;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "Done waiting on dbCores.");
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "Request hardware information from dbcores");
  vxlcrtha_request_hwinfo();
  if (!consume_until([] { return vxlcrtha_hwinfo_is_received() != FALSE; })) return false;
  vxlglog_log(VXLGLOG_SYSTEM, VXLGLOG_RUNTIME_COMP, "Hardware information received from dbcores");
  return true;
}

// What the cores free stays with the C allocator's arenas, which give memory back to the system
// only from the top of each: under queries of every shape, loads and drops, the node's resident
// size crept up by megabytes a minute while the memory it held stayed flat. So the control thread
// hands the free pages of every arena and the relation heap's free blocks back, but only once
// the node is quiet: a page handed back costs a fault when it is taken again, and a join that
// writes a 400 MiB intermediate relation at every run took 420 ms instead of 195 after each trim
// made while queries kept coming. Quiet is VXLCRT_HEAP_TRIM_QUIET_US with no query alive and no
// request from the cores (a long query may send none), VXLCRT_RELATION_HEAP_TRIM_QUIET_US for
// the relation heap; one trim a quiet spell.
void trim_heap_when_quiet(bool busy) {
  static vxlcrt_trim_clock_t clock = {0, true};  // nothing freed yet worth handing back
  static vxlcrt_trim_clock_t relation_clock = {0, true};
  const ub8 now_us = vxlcrt_monotonic_us();
  if (vxlcrt_heap_trim_due_after(&relation_clock, now_us, busy, VXLCRT_RELATION_HEAP_TRIM_QUIET_US))
    (void)vxlmrtm_frame_heap_release_warm(VXLMRTM_FRAME_HEAP_RELATION);
  if (!vxlcrt_heap_trim_due(&clock, now_us, busy)) return;
#if defined(__GLIBC__)
  (void)malloc_trim(0);
#endif
}

// How long a control-loop turn may wait in its poll. The cores' requests wake the poll at once
// (the wake descriptor), and so do the sockets it watches. Work that only a later turn takes up
// (sends still listed, mailbox sends to retry, bootstrap datagrams on their unwatched socket)
// keeps the short wait; otherwise the turn sleeps longer. At a millisecond a turn the loop woke
// some 2,000 times a second through a query, 40 to 50 us of a core each: with as many workers
// as cores, two workers spent 10 to 13 ms of a 50 ms group-by queued behind it, 6 to 7 ms with
// the longer wait. The longer wait delays only the loop's timed checks (stalled hosts, ended
// queries, idle connections, a stop), whose periods are far longer.
ub4 poll_wait_us(vxlon_level_t level) {
  constexpr ub4 kIdlePollUsec = 10000;
  for (ub4 q = 0; q < VXLCRTNW_QOS_NUM_Q; q++)
    if (vxlcrtnw_sendq[q].count_vxlcrtnw_send_que_head > 0) return FIPC_DEFAULT_POLL_USEC;
  if (vxlcrtmb_sendq.count_vxlcrtmb_send_q_head > 0) return FIPC_DEFAULT_POLL_USEC;
  if (vxlcrtnw_ends_waiting() > 0) return FIPC_DEFAULT_POLL_USEC;
  if (vxlcrtha_bootstrap_oob_pending(vxlcrtha_get_ctx(), level)) return FIPC_DEFAULT_POLL_USEC;
  return kIdlePollUsec;
}

// The control loop: bootstrap messages, mailbox requests, sends, one transport round, until
// the node stops.
void serve(vxlcrtnw_t *n, int oob, vxlon_level_t level) {
  while (!vxlcrtc_is_aborted()) {
    vxlcrtha_bootstrap_oob_wait(oob, vxlcrtha_get_ctx(), vxlcrtnw_gl_nwnm_tbl, level);
    ha_sends_served = 0;
    const ub4 requests = vxlgrtmb_consume_msg(&vxlcrtmb_ctx, VXLCRTNW_MB_GET_COUNT);
    reset_lost_hosts();
    // The window of sends in flight is each send queue's own (vxlcrtnw_sendq_proc).
    vxlcrtnw_sendq_proc(VXLCRTNW_MAX_SEND_COUNT);
    fipc_ret_t st =
        fipc_poll_all(n->ctx_vxlcrtnw, poll_wait_us(level), nullptr, FIPC_POLL_TYPE_ALL);
    if (st != FIPC_RET_SUCC && st != FIPC_RET_REFUSE) {
      // Peers that take the same shut-down close their connections while this node stops.
      if (stopping())
        vxlglog_log_limited(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP, static_cast<ub8>(st),
                            "Transport status %d while the node stops: the stop goes on", st);
      else
        vxlcrt_fail_stop("Transport failure (status %d): the node stops", st);
    }
    vxlcrtmb_sendq_proc();
    vxlcrtnw_pass_waiting_ends();
    serve_stop_request();
    vxlglog_limit_sweep();  // counts of repeated bad-input lines whose interval has run out
    give_up_on_stalled_hosts(n);
    vxlcrtnw_forget_ended_queries(vxlcrt_monotonic_us());
    forget_idle_host_destinations(vxlcrt_monotonic_us());
    // The node's own heartbeats are no work: they do not end a quiet spell.
    trim_heap_when_quiet(requests > ha_sends_served);
  }
}

// The loop ends on the abort flag, which a stop's time bound or a failed start-up raises while
// the cores still run: the tables they read (the logical-id table) go only once every core has
// left. Their requests meanwhile find the transport gone, and the handlers free what they carry.
void wait_for_cores_to_leave() {
  for (;;) {
    const bool left = rt_platform_workers_running() == 0;
    const ub4 served = vxlgrtmb_consume_msg(&vxlcrtmb_ctx, VXLCRTMB_MAX_MSG_PER_CALL);
    if (left && served == 0) return;
    if (served == 0) usleep(1000);
  }
}

void shut_down(vxlcrtnw_t *n, int oob) {
  // Requests posted before the stop are served while the transport still stands, as they
  // would have been had the loop run once more: a send is tried (or refused with its reason)
  // instead of being dropped unreported because the stop was seen first. That holds too when
  // the stop came before the start-up waits were over.
  if (n->ctx_vxlcrtnw != nullptr) {
    while (vxlgrtmb_consume_msg(&vxlcrtmb_ctx, VXLCRTMB_MAX_MSG_PER_CALL) > 0) {
    }
  }
  // A shut-down alarm still pending must not reach a later runtime.
  alarm(0);
  if (vxlcrtha_get_ctx() != nullptr) {
    vxlcrtha_mgmtproxy_shutdown();
  } else {
    vxlcrtnw_sendq_purge(nullptr);
    fipc_fini(n->ctx_vxlcrtnw);
    n->ctx_vxlcrtnw = nullptr;
  }
  // Requests still queued carry send buffers: with the transport gone the
  // handlers free them.
  while (vxlgrtmb_consume_msg(&vxlcrtmb_ctx, VXLCRTMB_MAX_MSG_PER_CALL) > 0) {
  }
  wait_for_cores_to_leave();
  vxlgrtnw_clid_map_free();
  vxlcrtha_bootstrap_oob_close(oob);
  vxlcrtnwp_shutdown();
  vxlgrt_cleanup_control_thread();
  vxlmrtm_free(n->lq_vxlcrtnw);
  n->lq_vxlcrtnw = nullptr;
  vxlgrtnw_destroy_ctx(vxlcrtnw_gl_nwnm_tbl);
  vxlcrtnw_gl_nwnm_tbl = nullptr;
}

}  // namespace

void *vxlcrtc_main(void *args) {
  if (args == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Error: Missing arguments for Control Thread ");
    return fail_start();
  }
  auto *o = static_cast<vxlcrt_options_t *>(args);
  srand(static_cast<unsigned>(time(nullptr)));
  auto level = static_cast<vxlon_level_t>(o->level_vxlcrt_options);
  log_config(o, level);
  // Separate worker binaries are never configured (the name is always
  // empty); starting them is a no-op on this platform.
  if (o->dbcore_binary_vxlcrt_options[0] != '\0')
    vxlcrtp_startup_dbcores(o->is_multicore_vxlcrt_options ? rt_platform_get_num_cores() : 1);
  vxlgrt_init_control_thread();
  vxlcrtnw_t *n = &vxlcrtnw_gl_ctx;
  *n = {};
  vxlcrtnw_gl_domain = o->domain_id_vxlcrt_options;
  vxlcrtnw_gl_node = o->node_id_vxlcrt_options;
  n->ctxport_vxlcrtnw = {TRUE, o->net_port_vxlcrt_options};
  vxlcrtnw_bootstrap_done = FALSE;
  int oob = -1;
  bool ok = vxlgrtnw_create_ctx(&vxlcrtnw_gl_nwnm_tbl) == RT_OK &&
            vxlgrtnw_clid_map_init() == RT_OK && vxlcrtha_mgmtproxy_init(level);
  if (!ok)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Control thread state could not be allocated");
  else
    vxlmrtj_set_dropped_hook(vxlcrtnw_dropped_by_dispatcher);
  ok = ok && start_transport(o, n, &oob);
  // The start-up waits below already serve mailbox requests, sends among them: the send queues
  // must exist before the first one.
  vxlcrtnw_sendq_init();
  ok = ok && wait_for_cores();
  if (!ok && !vxlcrtc_is_aborted()) fail_start();
  if (ok) serve(n, oob, level);
  // The loop ends on the abort flag, which the shut-down alarm sets from its signal handler;
  // a handler cannot wake the cores. A core asleep in its loop never sees the flag, and every
  // other core waits for it at the global barrier: the abort is made again here, waking them.
  vxlcrtc_global_abort();
  shut_down(n, oob);
  vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_RUNTIME_COMP, "Main A9 thread shuts downn");
  return nullptr;
}

vxlgrtb_core_t vxlcrtc_core_def = {vxlcrtc_main};

rt_error_t vxlcrt_bootstrap(vxlcrt_options_t *options) {
  __atomic_store_n(&vxlcrtnw_gl_abort, FALSE, __ATOMIC_RELEASE);
  vxlcrt_is_start = FALSE;
  stopped_on_failure = false;
  vxlcrt_clear_shutdown();
  shutdown_sent = false;
  shutdown_send_failed = false;
  vxlcrt_install_stop_signals();
  vxlcrtmb_setup();
  return vxlcrt_init(options);
}

rt_error_t vxlcrt_start_control(vxlgrtb_core_t *core_def, const void *args, boolean bind,
                                ub4 *core_list, ub4 core_list_length) {
  ub4 cpu =
      bind && core_list_length > 0 ? core_list[core_list_length - 1] : VXLMRT_MAX_PINNABLE_CPU;
  int rc = rt_platform_create_thread(&control_thread, core_def->main_vxlgrtb_core,
                                     const_cast<void *>(args), bind, cpu);
  control_started = rc == 0;
  return rc == 0 ? RT_OK : RT_ERR_THREAD_CREATE;
}

rt_error_t vxlcrt_terminate() {
  if (!control_started) return RT_OK;
  control_started = false;
  rt_error_t rc = pthread_join(control_thread, nullptr) == 0 ? RT_OK : RT_ERR_THREAD_JOIN;
  vxlcrt_shutdown();
  return rc;
}

void vxlcrt_shutdown() {}
boolean vxlcrt_stopped_on_failure() {
  return stopped_on_failure ? TRUE : FALSE;
}

void vxlcrt_fail_stop(const char *fmt, ...) {
  if (stopped_on_failure) return;
  char text[VXLGLOG_LOG_MAX];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "%s", text);
  stopped_on_failure = true;
  // Before the cores are up no stop message reaches them: the abort flag ends their start.
  if (!vxlcrt_is_start) vxlcrtc_global_abort();
}

boolean vxlcrtnw_sq_failed_cb(fipc_ctx_t *ctx, fipc_sq_t *sq, fipc_ret_t status, void *) {
  vxlcrtnw_t *n = &vxlcrtnw_gl_ctx;
  char name[32];
  fipc_qname_print_buffer(&sq->qname_peer_fipc_sq, name);
  const bool node_stopping = stopping();
  if (sq == n->visk_sq_vxlcrtnw && !vxlcrtnw_bootstrap_done && !node_stopping) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Connection to the cluster manager at %s failed (status %d) before the join: "
                "waiting for the next bootstrap datagram",
                name, status);
    vxlcrtha_visk_lost_before_join();
    return FALSE;
  }
  // The cluster relies on the cluster manager and the peers: once joined, losing one of them
  // stops the node. Any other queue leads to an endpoint a host named for its answers.
  char reason[160];
  cluster_endpoint(sq, name, reason, sizeof(reason));
  if (reason[0] == '\0') {
    // A host's endpoint: hosts come and go, and the node goes on.
    char how[48];
    snprintf(how, sizeof(how), "failed (status %d)", status);
    lose_host_answer_connection(ctx, sq, name, how);
    return FALSE;
  }
  // The broken queue goes now (the acknowledgement of a stop included).
  drop_queue(ctx, sq);
  if (node_stopping) {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
                "Connection to %s broke (status %d) while the node stops", reason, status);
    return FALSE;
  }
  vxlcrt_fail_stop("Lost the connection to %s (status %d): the node stops", reason, status);
  return TRUE;
}

void *vxlcrt_physical_to_virtual_address(void *a) {
  return a;
}
void *vxlcrt_virtual_to_physical_address(void *a) {
  return a;
}
void *vxlcrtp_malloc(vxlocot_size_t size) {
  return vxlmrtm_malloc(size);
}
void vxlcrtp_free(void *p) {
  vxlmrtm_free(p);
}
void vxlcrtp_startup_dbcores(ub4) {}

bool vxlcrt_heap_trim_due(vxlcrt_trim_clock_t *c, ub8 now_us, bool busy) {
  return vxlcrt_heap_trim_due_after(c, now_us, busy, VXLCRT_HEAP_TRIM_QUIET_US);
}

bool vxlcrt_heap_trim_due_after(vxlcrt_trim_clock_t *c, ub8 now_us, bool busy, ub8 quiet_us) {
  if (busy || vxlcrt_queries_alive() > 0) {
    c->last_busy_us_vxlcrt_trim_clock = now_us;
    c->trimmed_vxlcrt_trim_clock = false;
    return false;
  }
  if (c->trimmed_vxlcrt_trim_clock || now_us - c->last_busy_us_vxlcrt_trim_clock < quiet_us)
    return false;
  c->trimmed_vxlcrt_trim_clock = true;
  return true;
}
