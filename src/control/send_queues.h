// The control thread's two lists of pending sends, the completion callbacks of unicasts and
// broadcasts, and a small send-buffer pool.
//
// Threads: control thread only (the transport calls the callbacks from
// fipc_poll_all on that thread). Ownership: an entry owns nothing but itself;
// the vector and the message buffer it names are released by its completion
// callback, or when the entry is dropped (see vxlcrtnw_sendq_proc).
// Invariants: a send queue's owner_in_flight_fipc_sq is the number of its
// counted sends posted to the transport and not yet completed, and its
// owner_bytes_fipc_sq the bytes of its counted sends still listed or in flight.
#pragma once

#include "base/base_types.h"
#include "control/destinations.h"
#include "control/fipc.h"
#include "util/list.h"

#define VXLCRTNW_QOS_LOW 0u
#define VXLCRTNW_QOS_HIGH 1u
#define VXLCRTNW_QOS_NUM_Q 2u
#define VXLCRTNW_SENDQ_THRESH 1048576u
// Sends the control loop starts a turn.
#define VXLCRTNW_MAX_SEND_COUNT 8u
// The window is each send queue's own: a destination whose connection takes
// nothing (a host that never reads) holds back only its own sends.
#define VXLCRTNW_MAX_IN_FLIGHT 128u
// A host's endpoint with more than this queued for it, whose socket has taken no byte for
// its stall wait (vxlcrtnw_sendq_stall_wait_us), reads nothing: the node gives up on it, which
// it would otherwise grow without bound. One that reads, however slowly, is served.
#define VXLCRTNW_MAX_QUEUED_BYTES (16ull << 20)
// A host's reads reach the node only when its receive window reopens, after it has read about
// as much as the window took at once (tens of KB on loopback, hundreds behind a large buffer):
// a host that took B bytes at once is given as long as B takes at this rate, and at least the
// configured wait, at most this many times it.
#define VXLCRTNW_STALL_SLOWEST_BYTES_PER_S 10000u
#define VXLCRTNW_STALL_WAIT_FACTOR_MAX 6u
// How often the control loop looks for stalled host endpoints: the reset comes at most this
// much (and as much again for noting the last bytes taken) after the stall wait.
#define VXLCRTNW_STALL_CHECK_USEC (100ull * 1000u)

typedef struct vxlcrtnw_send_que {
  vxloutl_node_t list_vxlcrtnw_send_que;
  fipc_sq_t *rque_vxlcrtnw_send_que;
  fipc_vec_t *vec_vxlcrtnw_send_que;
  fipc_scb_t cb_fn_vxlcrtnw_send_que;
  fipc_cookie_t cookie_vxlcrtnw_send_que;
} vxlcrtnw_send_que_t;

typedef struct vxlcrtnw_send_que_head {
  vxloutl_t lhead_vxlcrtnw_send_que_head;  // oldest first
  ub8 count_vxlcrtnw_send_que_head;
  ub4 failed_vxlcrtnw_send_que_head;  // a post failed during the current pass
  // The last entry the current pass passed over because its send queue's window was full;
  // every entry up to it is such an entry (null: none known). Within a pass windows only fill
  // (completions come from the transport's poll), so a visit resumes after it.
  struct vxlcrtnw_send_que *skip_vxlcrtnw_send_que_head;
} vxlcrtnw_send_que_head_t;

// Shared by every entry of one broadcast; the last completion frees the
// buffer, the vector and the cookie.
typedef struct vxlcrtnw_bcookie {
  void *allocptr_vxlcrtnw_bcookie;  // always null
  ub4 count_vxlcrtnw_bcookie;       // sends not yet completed or dropped
} vxlcrtnw_bcookie_t;

// The one data port the transport may hand out.
typedef struct vxlcrtnw_port_ctx {
  boolean available_vxlcrtnw_port_ctx;
  in_port_t port_vxlcrtnw_port_ctx;  // host byte order
} vxlcrtnw_port_ctx_t;

typedef struct vxlcrtnw_lq {
  fipc_rq_t *rq_vxlcrtnw_lq;  // the listening receive queue
} vxlcrtnw_lq_t;

// The control thread's network context: the transport and the queues it
// owns. One per process, vxlcrtnw_gl_ctx.
typedef struct vxlcrtnw {
  fipc_tcp_ctx *ctx_vxlcrtnw;
  vxlcrtnw_port_ctx_t ctxport_vxlcrtnw;
  vxlcrtnw_lq_t *lq_vxlcrtnw;
  fipc_qname_t haq;             // listening address with the management port
  fipc_sq_t *visk_sq_vxlcrtnw;  // changed only through vxlcrtnw_set_visk_sq
  fipc_sq_t *rc_sq_vxlcrtnw;
} vxlcrtnw_t;

// The preload actor polls the cluster manager's queue from its own core (acquire load), so
// the control thread publishes every change with a release store.
inline void vxlcrtnw_set_visk_sq(vxlcrtnw_t *n, fipc_sq_t *sq) {
  __atomic_store_n(&n->visk_sq_vxlcrtnw, sq, __ATOMIC_RELEASE);
}

extern vxlcrtnw_send_que_head_t vxlcrtnw_sendq[VXLCRTNW_QOS_NUM_Q];
extern ub4 vxlcrtnw_qosq;  // the list served next
// The lists post to vxlcrtnw_gl_ctx.ctx_vxlcrtnw.
extern vxlcrtnw_t vxlcrtnw_gl_ctx;

void vxlcrtnw_sendq_init();
// FALSE when the entry cannot be allocated or the list is full ("Adding to
// send queue failed"); a qosq above 1 ends the process with status 10.
boolean vxlcrtnw_sendq_add(fipc_vec_t *pyld, fipc_sq_t *rque, fipc_cookie_t cookie, fipc_scb_t cb,
                           ub4 qosq);
vxlcrtnw_send_que_t *vxlcrtnw_sendq_peek(ub4 qosq);
// Removes and frees the oldest entry, not its vector.
void vxlcrtnw_sendq_rem(ub4 qosq);
// Starts up to threshold sends, alternating between the lists. An entry whose
// send queue has VXLCRTNW_MAX_IN_FLIGHT sends in flight waits, and so does every
// later entry for that queue; entries for other queues pass it. An entry whose
// send queue is disconnected is dropped; a unicast's or broadcast's buffers
// are released then as on completion, without counting it as completed, and
// any other entry's callback is called with FIPC_RET_SQ_DISCONNECTED so its
// owner frees it.
// TRUE when any entry was posted, dropped or failed to post.
boolean vxlcrtnw_sendq_proc(ub4 threshold);
void vxlcrtnw_sendq_drain();
// Drops every pending entry for sq (every entry when sq is null), releasing
// what it carries as a failed send would.
void vxlcrtnw_sendq_purge(fipc_sq_t *sq);
// The bytes of a query id at the start of a RESULTS payload: qid (8), fragment (2), padding (2)
// and execution count (4).
#define VXLCRTNW_RQID_BYTES 16u
// Whether the query ids at a and b (VXLCRTNW_RQID_BYTES each) are equal: qid, fragment and
// execution count, the padding ignored.
boolean vxlcrtnw_rqid_bytes_equal(const ub1 *a, const ub1 *b);
// Drops the unicast RESULTS frames for sq whose query id is the VXLCRTNW_RQID_BYTES at rqid
// (padding ignored), still listed here or posted to the transport and not begun, releasing them
// as a failed send would. The number dropped.
ub4 vxlcrtnw_sendq_purge_answers(const fipc_sq_t *sq, const ub1 *rqid);
// How long sq may take nothing before it counts as stalled: the configured host stall wait, or
// the time the most its peer took at once (burst_fipc_sq) needs at
// VXLCRTNW_STALL_SLOWEST_BYTES_PER_S, whichever is longer, up to VXLCRTNW_STALL_WAIT_FACTOR_MAX
// times the configured wait.
ub8 vxlcrtnw_sendq_stall_wait_us(const fipc_sq_t *sq);
// TRUE when more than VXLCRTNW_MAX_QUEUED_BYTES are queued for sq and no byte of it
// has moved (fipc_sq_taken_us), nor any send of it completed, for its stall wait.
boolean vxlcrtnw_sendq_stalled(fipc_sq_t *sq);

vxlcrtnw_t *vxlcrtnw_get_dst_ctx_stub();
vxlgrtnw_ctx_t *vxlcrtnw_get_gl_nmtbl();

void vxlcrtnw_send_handler_cb(fipc_ctx_t *ctx, fipc_sq_t *sq, fipc_vec_t *vec, fipc_cookie_t cookie,
                              fipc_ret_t status);
void vxlcrtnw_bcast_handler_cb(fipc_ctx_t *ctx, fipc_sq_t *sq, fipc_vec_t *vec,
                               fipc_cookie_t cookie, fipc_ret_t status);

// ---- Send-buffer pool (unused by the node) ----

#define VXLCRTNWP_BUF_MAX 2u
#define VXLCRTNWP_BUF_SIZE 4096u

typedef struct vxlcrtnwp_mem {
  ub1 *saddr_vxlcrtnwp_mem;
  ub4 size_vxlcrtnwp_mem;
  ub4 num_bufs_vxlcrtnwp_mem;
  ub4 used_bufs_vxlcrtnwp_mem;  // bit i: buffer i handed out
} vxlcrtnwp_mem_t;

extern vxlcrtnwp_mem_t vxlcrtnwp_shmem;

void vxlcrtnwp_init();
void *vxlcrtnwp_get_buf();
void vxlcrtnwp_put_buf(void *addr);
void vxlcrtnwp_shutdown();
