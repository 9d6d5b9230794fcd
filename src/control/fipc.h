// fipc: the node's message transport over TCP/IPv4.
//
// Ownership and threads: one thread owns a context and everything reachable from it (queues,
// accepted connections, buffer entries); nothing is locked and every function must be called
// from that thread. The transport owns its records (internal allocator) and the message buffers
// it receives until the receive callback takes them (message-buffer allocator); posted vectors
// stay the poster's and are handed back exactly once through their send-completion callback.
//
// Received bytes are untrusted: sockets are non-blocking, partial greetings and frames are
// buffered across polling calls, oversized frames close only their own connection, and a
// connection that never completes a valid greeting is freed without failing the polling call.
// Writes never block: what a socket does not take now is written by later polling calls.
//
// Accepted connections never crowd out the rest of the poll list: send queues with work get
// their entries first, a connection that has not greeted within FIPC_GREETING_TIMEOUT_USEC is
// closed, the oldest ungreeted connection makes room once FIPC_CRQ_EVICT_AT are open, and when
// more connections are open than fit, successive polling calls take them in turn.
//
// A peer never writes on a connection we opened to it: when it ends it (polled while messages
// wait, checked every FIPC_SQ_CHECK_USEC when idle, and whenever fipc_create_sq finds it), the
// send queue breaks as on a failed write, so its descriptor is given back and the name gets a
// fresh connection; a queue found broken is never handed out again.
//
// A send queue that breaks is reported once to its owner through the failure callback, which
// decides whether the break fails the polling call; so is a greeted accepted connection whose
// peer ends it, through its listening queue's end callback. Queues the transport opened itself to
// answer flush requests (reply addresses named by clients) are dropped without failing it.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/types.h>

#include <cstddef>

#include "base/base_types.h"
#include "control/network_name.h"

typedef enum fipc_ret {
  FIPC_RET_SUCC = 0,
  FIPC_RET_FAIL_ALLOC = 1,
  FIPC_RET_INVALID = 2,
  FIPC_RET_EOS = 3,
  FIPC_RET_SQ_DISCONNECTED = 4,
  FIPC_RET_TERMINATE = 5,
  FIPC_RET_NOSPACE = 6,
  FIPC_RET_NO_PORT = 7,
  FIPC_RET_REFUSE = 8,
  // A receive callback's status for a frame the node does not take whole (larger than the
  // maximum size, or no memory for it): the vector holds its head only, the connection's
  // cut_len_fipc_crq its whole length; the rest was skipped, the stream stays in step.
  FIPC_RET_CUT = 9,
  FIPC_RET_FAIL_NET = 1000,  // a failed system call is 1000 + errno
  FIP_RET_MAX = 1200,
} fipc_ret;
typedef int fipc_ret_t;

typedef enum fipc_qstate {
  INITIALIZED_FIPC_QSTATE = 1,
  ESTABLISHED_FIPC_QSTATE = 2,
  DISCONNECT_DETECTED_FIPC_QSTATE = 3,
  DISCONNECTED_FIPC_QSTATE = 4,
  CLOSED_FIPC_QSTATE = 5,
} fipc_qstate;
typedef fipc_qstate fipc_qstate_t;

typedef enum fipc_queue_id {
  FIPC_QUEUE_ID_NOT_SET = 0,
  FIPC_QUEUE_ID_FLUSH_CONNECTION = 1,
  FIPC_QUEUE_ID_SETUP_CONNECTION = 2,
  FIPC_QUEUE_ID_RUNTIME_CONNECTION = 3,
  FIPC_QUEUE_ID_CUSTOM_CONNECTION = 100,
} fipc_queue_id;
typedef ub4 fipc_queue_id_t;

typedef enum fipc_log_level {
  FIPC_LOG_INVALID = 0,
  FIPC_LOG_TRACE = 1,
  FIPC_LOG_DEBUG = 2,
  FIPC_LOG_INFO = 3,
  FIPC_LOG_WARN = 4,
  FIPC_LOG_ERR = 5,
  FIPC_LOG_MAX = 6,
} fipc_log_level;
typedef fipc_log_level fipc_log_level_t;
extern const char *const fipc_log_level_names[FIPC_LOG_MAX];

typedef enum fipc_tcp_flush_state {
  NOT_SET = 0,
  FAILURE = 1,
  FLUSH_REQUEST_POSTED = 2,
  FLUSH_REQUEST_SENT = 3,
  FLUSH_RESPONSE_RECEIVED = 4,
} fipc_tcp_flush_state;

typedef enum fipc_poll_type {
  FIPC_POLL_TYPE_RCQ = 2,
  FIPC_POLL_TYPE_SCQ = 4,
  FIPC_POLL_TYPE_ALL = 6,
} fipc_poll_type;

#define FIPC_DEFAULT_POLL_USEC 1000u
#define FIPC_MAX_NETWORK_BUFFER_SIZE (1024u * 1024u)
#define FIPC_MAX_POLLFDS 256
// How long a connection to a peer may take to be established before it is given up.
#define FIPC_CONNECT_TIMEOUT_USEC (5u * 1000u * 1000u)
// How long fipc_flush_all waits for its requests to be written and answered.
#define FIPC_FLUSH_TIMEOUT_USEC (5u * 1000u * 1000u)
// How often send queues with nothing to write are checked for a peer that has gone.
#define FIPC_SQ_CHECK_USEC (50u * 1000u)
// How long an accepted connection may take to complete its greeting before it is closed.
#define FIPC_GREETING_TIMEOUT_USEC (5u * 1000u * 1000u)
// Open accepted connections from which on each new one closes the oldest ungreeted one: the
// rest of the poll list stays for listening sockets and send queues.
#define FIPC_CRQ_EVICT_AT (FIPC_MAX_POLLFDS - 32)
// The bytes kept of a frame the node does not take whole: enough for the headers that say whom
// to refuse.
#define FIPC_CUT_HEAD_SIZE 4096u
// Connections accepted per readable listening socket and polling call: the listen backlog.
#define FIPC_MAX_ACCEPTS_PER_POLL 16u

// Leading words of a unit on the stream; bit 31 marks control words.
#define FIPC_TCP_CONTROL_MSG_MASK 0x80000000u
#define FIPC_TCP_FLUSH_SEND_NOOP 0x80000001u
#define FIPC_TCP_FLUSH_ALL_REQUEST 0x80000002u
#define FIPC_TCP_FLUSH_ALL_RESPONSE 0x80000003u
#define FIPC_TCP_SET_QUEUE_ID (FIPC_TCP_CONTROL_MSG_MASK + 128u)

// Network name of a queue; also a wire format (8 bytes).
// fipc_qname_t, the 8-byte network name, comes from control/network_name.h.

typedef struct fipc_vec {
  void *data_fipc_vec;
  ub4 len_fipc_vec;  // byte count, or a control word for control messages
} fipc_vec_t;

typedef void *fipc_cookie_t;

// Flush message (16 bytes on the wire); answered by copying it back unchanged.
typedef struct fipc_flush_msg {
  fipc_qname_t rqname__fipc_flush_msg;  // where the answer goes
  ub8 sq__fipc_flush_msg;               // the asking side's token for its send queue
} fipc_flush_msg_t;
static_assert(sizeof(fipc_flush_msg_t) == 16);

typedef struct fipc_flush_msg_q {
  fipc_flush_msg_t msg;
  struct fipc_flush_msg_q *next;
} fipc_flush_msg_q_t;

typedef struct fipc_alloc_ctx {
  void *mctx_fipc_alloc_ctx;
  void *(*malloc_fipc_alloc_ctx)(void *ctx, sb4 size, boolean clear, const char *comment);
  void (*mfree_fipc_alloc_ctx)(void *ctx, void *mem, const char *comment);
} fipc_alloc_ctx_t;

typedef struct fipc_stats {
  ub4 polledFDs;
  ub4 dataFDs;
  ub4 acceptedConnections;
  ub4 postFlushRequests;
  ub4 sentFlushRequests;
  ub4 receivedFlushRequests;
  ub4 postFlushResponses;
  ub4 sentFlushResponses;
  ub4 receivedFlushResponses;
  ub4 sentMessages;
  ub4 receivedMessages;
  ub4 sendQueueDisconnects;
  ub4 receiveQueueDisconnects;
  ub4 refusedConnections;
} fipc_stats_t;

struct fipc_ctx;
struct fipc_rq;
struct fipc_crq;
struct fipc_sq;

typedef void (*fipc_log_fp_t)(struct fipc_ctx *ctx, fipc_log_level_t level, const char *file,
                              unsigned line, const char *func, const char *fmt, ...);
// Answers TRUE when the transport is to free the message buffer. A callback that cannot take the
// frame sets crq's state to DISCONNECTED: the connection then ends as a lost one does, its end
// callback told FIPC_RET_CUT for a cut frame, FIPC_RET_NOSPACE for a whole one.
typedef boolean (*fipc_rcb_t)(struct fipc_ctx *ctx, struct fipc_rq *rq, struct fipc_crq *crq,
                              fipc_vec_t *vec, fipc_ret_t status);
typedef boolean (*fipc_rq_accept_cb_t)(struct fipc_ctx *ctx, struct fipc_rq *rq,
                                       fipc_queue_id_t queue_id);
// Called when the peer of a greeted connection closes it, its read fails or the receive callback
// ended it, before the transport frees crq at the end of the call. Answers TRUE when the end is
// to be the call's status, FALSE when the owner has dealt with it.
typedef boolean (*fipc_rq_end_cb_t)(struct fipc_ctx *ctx, struct fipc_rq *rq, struct fipc_crq *crq,
                                    fipc_ret_t status);
typedef void (*fipc_scb_t)(struct fipc_ctx *ctx, struct fipc_sq *sq, fipc_vec_t *vec,
                           fipc_cookie_t cookie, fipc_ret_t status);
// Called at the end of the polling call in which sq broke, after its posted messages completed
// with TERMINATE; sq is then DISCONNECTED and no longer the transport's (the callback may
// delete it). Answers TRUE when the break is to be the call's status, FALSE when the owner has
// dealt with it.
typedef boolean (*fipc_sq_fail_cb_t)(struct fipc_ctx *ctx, struct fipc_sq *sq, fipc_ret_t status,
                                     void *cookie);
// FALSE with a port (host order, 0 for any) stored; TRUE when no port is available.
typedef boolean (*fipc_port_acquire_fp_t)(void *port_ctx, in_port_t *port);
typedef void (*fipc_port_release_fp_t)(void *port_ctx, in_port_t port, boolean error);

typedef struct fipc_ctx_args {
  fipc_log_fp_t logfp_fipc_ctx_args;
  fipc_alloc_ctx_t int_allocctx_fipc_ctx_args;
  fipc_alloc_ctx_t netbuf_alloc_fipc_ctx_args;
  size_t max_netbuf_size_fipc_ctx_args;
  void *port_ctx_fipc_ctx_args;
  fipc_port_acquire_fp_t port_acquire_fipc_ctx_args;
  fipc_port_release_fp_t port_release_fipc_ctx_args;
  const char *ifname_fipc_ctx_args;
  in_addr_t rq_external_ip_ctx_args;  // 0: advertise the interface address
} fipc_ctx_args_t;

typedef struct fipc_ctx {
  fipc_log_fp_t fipc_ctx_log;
  fipc_alloc_ctx_t fipc_ctx_int_alloc;
  fipc_alloc_ctx_t fipc_ctx_netbuf_alloc;
  size_t fipc_ctx_max_netbuf_size;
  void *fipc_ctx_port_ctx;
  fipc_port_acquire_fp_t fipc_ctx_port_acquire;
  fipc_port_release_fp_t fipc_ctx_port_release;
  fipc_stats_t fipc_ctx_stats;
  const char *fipc_ctx_ifname;
  in_addr_t fipc_ctx_lsn_addr;  // network byte order
  in_addr_t fipc_ctx_rq_external_ip;
} fipc_ctx_t;

typedef struct fipc_rq {
  fipc_ctx_t *fipc_ctx_fipc_rq;
  fipc_qname_t qname_fipc_rq;
  in_port_t port_fipc_rq;  // host byte order
  fipc_rcb_t callback_fipc_rq;
  void *cb_cookie_fipc_rq;
  fipc_rq_accept_cb_t accept_cb_fipc_rq;
  void *accept_cb_cookie_fipc_rq;
  fipc_rq_end_cb_t end_cb_fipc_rq;  // none: every end of a greeted connection fails the call
  fipc_alloc_ctx_t *netbuf_alloc_ctx_fipc_rq;
} fipc_rq_t;

typedef struct fipc_crq {
  fipc_qstate_t state__fipc_crq;
  fipc_queue_id_t queue_id_fipc_crq;
  ub4 counter_fipc_crq;
  ub8 serial_fipc_crq;   // unique among the process's accepted connections, never reused
  ub8 mark_fipc_crq;     // the owner's, 0 when accepted; the transport never reads it
  ub4 cut_len_fipc_crq;  // the whole length of the frame last delivered with FIPC_RET_CUT
} fipc_crq_t;

typedef struct fipc_sq {
  fipc_qname_t qname_local_fipc_sq;
  fipc_qname_t qname_peer_fipc_sq;
  struct sockaddr_in addr_local_fipc_sq;
  struct sockaddr_in addr_peer_fipc_sq;
  fipc_qstate_t state_fipc_sq;
  fipc_queue_id_t queue_id_fipc_sq;
  int sockfd_fipc_sq;  // -1 when closed
  // The owner's accounting of what it queued for this queue, 0 when created; the transport
  // never reads them.
  ub4 owner_in_flight_fipc_sq;    // sends posted and not yet completed
  ub8 owner_bytes_fipc_sq;        // bytes queued or posted and not yet completed
  ub8 owner_progress_us_fipc_sq;  // monotonic time of the last completion or of a new backlog
  // Kept by the transport (fipc_sq_taken_us): the monotonic time bytes of this queue last moved
  // (0: never), written into the socket or taken by the peer from what the socket holds, and
  // what the socket held at the last look plus what was written since.
  ub8 taken_us_fipc_sq;
  ub8 held_fipc_sq;
  // The most bytes the peer took between two looks: about what its receive window opens by.
  ub8 burst_fipc_sq;
} fipc_sq_t;

struct fipc_tcp_rq;
struct fipc_tcp_sq;

typedef struct fipc_tcp_crq {
  fipc_crq_t q;
  struct fipc_tcp_crq *next__fipc_tcp_crq;
  struct fipc_tcp_crq *prev__fipc_tcp_crq;
  struct fipc_tcp_rq *rq__fipc_tcp_crq;
  struct sockaddr_in peer_addr__fipc_tcp_crq;
  int sockfd__fipc_tcp_crq;
  // Progress of the unit being read; kept across polling calls so a unit may arrive in pieces.
  boolean greeted__fipc_tcp_crq;   // a valid greeting has been read
  ub1 unit__fipc_tcp_crq[4 + 16];  // leading word and its argument
  ub4 unit_got__fipc_tcp_crq;      // bytes of unit__ read so far
  ub1 *frame__fipc_tcp_crq;        // message buffer of the data frame being read
  ub4 frame_len__fipc_tcp_crq;
  ub4 frame_got__fipc_tcp_crq;
  boolean in_frame__fipc_tcp_crq;  // the leading word announced a frame still being read
  ub4 cut_len__fipc_tcp_crq;       // nonzero: frame__ holds only the head of a frame this long
  ub4 skip_left__fipc_tcp_crq;     // bytes of a cut frame still to be read past
  ub8 accepted_us__fipc_tcp_crq;   // when it was accepted (monotonic)
} fipc_tcp_crq_t;

typedef struct fipc_tcp_rq {
  fipc_rq_t rq;
  struct fipc_tcp_rq *next__fipc_tcp_rq;
  struct fipc_tcp_rq *prev__fipc_tcp_rq;
  fipc_tcp_crq_t *head_child__fipc_tcp_rq;
  int server_sockfd__fipc_tcp_rq;
  struct sockaddr_in local_addr__fipc_tcp_rq;
} fipc_tcp_rq_t;

typedef struct fipc_tcp_buffer_entry {
  struct fipc_tcp_buffer_entry *next;
  struct fipc_tcp_buffer_entry *prev;
  fipc_vec_t *vec;
  fipc_scb_t cb;
  fipc_cookie_t cookie;
} fipc_tcp_buffer_entry_t;

typedef struct fipc_tcp_buffers {
  fipc_tcp_buffer_entry_t *head;  // oldest
  fipc_tcp_buffer_entry_t *tail;
} fipc_tcp_buffers_t;

#define FIPC_TCP_CTL_BYTES 64

typedef struct fipc_tcp_sq {
  fipc_sq_t q;
  struct fipc_tcp_sq *next__fipc_tcp_sq;
  struct fipc_tcp_sq *prev__fipc_tcp_sq;
  fipc_tcp_flush_state flush_state__fipc_tcp_sq;
  fipc_tcp_buffers_t buffers__fipc_tcp_sq;
  // Control bytes (greetings, no-ops) waiting to be written ahead of the next message.
  ub1 ctl__fipc_tcp_sq[FIPC_TCP_CTL_BYTES];
  ub4 ctl_len__fipc_tcp_sq;
  ub4 ctl_off__fipc_tcp_sq;
  ub8 sent__fipc_tcp_sq;                // bytes of the oldest message already written
  ub8 connect_start_us__fipc_tcp_sq;    // when the pending connect began (monotonic)
  boolean failed_now__fipc_tcp_sq;      // broke during the current polling call
  fipc_ret_t fail_status__fipc_tcp_sq;  // why it broke
  // Opened by the transport to answer a flush request and never handed to a caller: the
  // transport frees it when it breaks.
  boolean flush_only__fipc_tcp_sq;
} fipc_tcp_sq_t;

// What each poll entry stands for; kept beside the poll array.
typedef struct fipc_tcp_pollref {
  ub1 kind;  // 1 listening socket, 2 accepted connection, 3 send queue, 4 the wake descriptor
  void *rec;
} fipc_tcp_pollref_t;

typedef struct fipc_tcp_ctx {
  fipc_ctx_t ctx;
  char netif__fipc_tcp_ctx[16];
  fipc_tcp_rq_t *rq_head__fipc_tcp_ctx;
  fipc_tcp_sq_t *sq_head__fipc_tcp_ctx;
  struct pollfd pollfds__fipc_tcp_ctx[FIPC_MAX_POLLFDS];
  fipc_tcp_pollref_t pollrefs__fipc_tcp_ctx[FIPC_MAX_POLLFDS];
  fipc_flush_msg_q_t *flushQ__fipc_tcp_ctx;
  fipc_sq_fail_cb_t sq_fail_cb__fipc_tcp_ctx;
  void *sq_fail_cookie__fipc_tcp_ctx;
  ub4 crq_count__fipc_tcp_ctx;         // accepted connections not yet freed
  ub4 crq_rotor__fipc_tcp_ctx;         // where the next over-full poll list starts among them
  ub8 crq_serial__fipc_tcp_ctx;        // the last serial given to an accepted connection
  boolean in_flush_all__fipc_tcp_ctx;  // broken queues wait for fipc_flush_all to judge them
  ub8 sq_checked_us__fipc_tcp_ctx;     // when idle send queues were last checked (monotonic)
  // A descriptor that ends a poll early when readable (drained by the poll), valid when set.
  boolean has_wake__fipc_tcp_ctx;
  int wake_fd__fipc_tcp_ctx;
} fipc_tcp_ctx_t;
typedef fipc_tcp_ctx_t fipc_tcp_ctx;

fipc_ret_t fipc_init(fipc_ctx_t **ctx, fipc_ctx_args_t *args);
fipc_ret_t fipc_tcp_init(fipc_ctx_t **ctx, fipc_ctx_args_t *args);
void fipc_fini(fipc_tcp_ctx *ctx);

fipc_ret_t fipc_create_rq(fipc_tcp_ctx *ctx, fipc_rq_t **rq);
void fipc_set_rq_callback(fipc_rq_t *rq, fipc_rcb_t rcb, void *cookie);
void fipc_set_rq_accept_callback(fipc_rq_t *rq, fipc_rq_accept_cb_t accept_cb, void *cookie);
void fipc_set_rq_end_callback(fipc_rq_t *rq, fipc_rq_end_cb_t end_cb);
void fipc_delete_rq(fipc_tcp_ctx *ctx, fipc_rq_t *rq);
ub4 fipc_iterate_crqs(fipc_rq_t *rq, void (*fp)(fipc_crq_t *crq, void *cookie), void *cookie);

// The returned queue may still be connecting (INITIALIZED); messages can be posted at once.
fipc_ret_t fipc_create_sq(fipc_tcp_ctx *ctx, fipc_sq_t **sq, fipc_qname_t *peer,
                          fipc_queue_id_t queue_id);
void fipc_delete_sq(fipc_tcp_ctx *ctx, fipc_sq_t *sq);
// The monotonic time bytes of sq last moved (0: never): written into its socket, or taken by
// the peer from what the socket holds, which this looks at. A slow reader takes a frame a few
// KB at a time and the socket takes more only once much of what it holds is gone, so a look
// at what it holds is the only sign of such a reader between writes.
ub8 fipc_sq_taken_us(fipc_sq_t *sq);
// Without a callback every broken send queue fails the polling call that saw it break.
void fipc_set_sq_failure_callback(fipc_tcp_ctx *ctx, fipc_sq_fail_cb_t cb, void *cookie);
// A polling call also returns once fd (an eventfd) becomes readable, and reads it empty: work
// the caller gets from elsewhere than the network then ends the poll's wait. Negative: none.
void fipc_set_wake_fd(fipc_tcp_ctx *ctx, int fd);
fipc_ret_t fipc_post_send(fipc_tcp_ctx *ctx, fipc_sq_t *sq, fipc_vec_t *vec, fipc_scb_t cb,
                          fipc_cookie_t cookie);
// Queues the no-op unit; the next polling call writes it (a broken connection shows there).
fipc_ret_t fipc_send_noop(fipc_tcp_ctx *ctx, fipc_sq_t *sq);
// Whether a posted message (its vector and completion callback) is to be taken back; arg is
// the caller's.
typedef boolean (*fipc_send_filter_fp)(const fipc_vec_t *vec, fipc_scb_t cb, const void *arg);
// Takes back the messages posted to sq, a queue of this transport (any other pointer is left
// alone), that it has not begun to write and drop answers TRUE for: each completes with
// TERMINATE, and the rest keep their order. The number taken back.
size_t fipc_take_back_sends(fipc_tcp_ctx *ctx, const fipc_sq_t *sq, fipc_send_filter_fp drop,
                            const void *arg);
// Asks every peer with a send queue to answer over a connection back to rq; polls this context
// (bounded by FIPC_FLUSH_TIMEOUT_USEC) until each request was answered or failed.
fipc_ret_t fipc_flush_all(fipc_tcp_ctx *ctx, fipc_rq_t *rq);

fipc_ret_t fipc_poll_all(fipc_tcp_ctx *ctx, ub4 timeout_us, fipc_stats_t *poll_stats, ub4 type);
// TRUE while a live send queue still holds bytes (messages or control words)
// that polling has not written.
boolean fipc_has_pending_sends(fipc_tcp_ctx *ctx);

const char *fipc_qname_print(const fipc_qname_t *qname);
const char *fipc_qname_print_buffer(const fipc_qname_t *qname, char *buf);  // buf: 32 bytes

void fipc_stats_add(fipc_stats_t *a, const fipc_stats_t *b);
void fipc_stats_subtract(fipc_stats_t *res, const fipc_stats_t *a, const fipc_stats_t *b);
void fipc_reset_stats(fipc_tcp_ctx *ctx);
void fipc_print_stats(fipc_tcp_ctx *ctx, const fipc_stats_t *stats);
void fipc_print_stats_ctx(fipc_tcp_ctx *ctx);
