#include "control/send_queues.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/logging.h"
#include "base/memory.h"
#include "base/node_config.h"
#include "control/monotonic_clock.h"
#include "runtime/message_header.h"

vxlcrtnw_send_que_head_t vxlcrtnw_sendq[VXLCRTNW_QOS_NUM_Q];
ub4 vxlcrtnw_qosq = 0;
vxlcrtnw_t vxlcrtnw_gl_ctx = {};
vxlcrtnwp_mem_t vxlcrtnwp_shmem = {nullptr, 0, 0, 0};

namespace {

bool is_counted(fipc_scb_t cb) {
  return cb == vxlcrtnw_send_handler_cb || cb == vxlcrtnw_bcast_handler_cb;
}

// A counted send to sq is over (completed or dropped): its bytes leave the queue's account.
void discharge(fipc_sq_t *sq, const fipc_vec_t *vec) {
  if (sq == nullptr || vec == nullptr) return;
  const ub8 len = vec->len_fipc_vec;
  sq->owner_bytes_fipc_sq = sq->owner_bytes_fipc_sq > len ? sq->owner_bytes_fipc_sq - len : 0;
}

// A counted send posted to sq has completed.
void complete(fipc_sq_t *sq, const fipc_vec_t *vec) {
  if (sq == nullptr) return;
  if (sq->owner_in_flight_fipc_sq > 0) sq->owner_in_flight_fipc_sq--;
  sq->owner_progress_us_fipc_sq = vxlcrt_monotonic_us();
  discharge(sq, vec);
}

void release_send(fipc_vec_t *vec) {
  if (vec == nullptr) return;
  vxlmrtm_free_nw(vec->data_fipc_vec);
  vxlmrtm_free(vec);
}

// One send of the broadcast is over; the last one releases what they shared.
void release_bcast_share(fipc_vec_t *vec, vxlcrtnw_bcookie_t *bc) {
  if (bc->count_vxlcrtnw_bcookie > 0) bc->count_vxlcrtnw_bcookie--;
  if (bc->count_vxlcrtnw_bcookie != 0) return;
  release_send(vec);
  vxlmrtm_free(bc);
}

// An entry that will never be posted: release what our own callbacks would
// have released, without counting a completion; other callers learn it
// through their callback, as of a failed send.
void drop_entry(const vxlcrtnw_send_que_t *e) {
  if (is_counted(e->cb_fn_vxlcrtnw_send_que))
    discharge(e->rque_vxlcrtnw_send_que, e->vec_vxlcrtnw_send_que);
  if (e->cb_fn_vxlcrtnw_send_que == vxlcrtnw_send_handler_cb) {
    release_send(e->vec_vxlcrtnw_send_que);
  } else if (e->cb_fn_vxlcrtnw_send_que == vxlcrtnw_bcast_handler_cb) {
    if (e->cookie_vxlcrtnw_send_que != nullptr)
      release_bcast_share(e->vec_vxlcrtnw_send_que,
                          static_cast<vxlcrtnw_bcookie_t *>(e->cookie_vxlcrtnw_send_que));
  } else if (e->cb_fn_vxlcrtnw_send_que != nullptr) {
    e->cb_fn_vxlcrtnw_send_que(
        vxlcrtnw_gl_ctx.ctx_vxlcrtnw == nullptr ? nullptr : &vxlcrtnw_gl_ctx.ctx_vxlcrtnw->ctx,
        e->rque_vxlcrtnw_send_que, e->vec_vxlcrtnw_send_que, e->cookie_vxlcrtnw_send_que,
        FIPC_RET_SQ_DISCONNECTED);
  }
}

bool window_full(const fipc_sq_t *sq) {
  return sq != nullptr && sq->owner_in_flight_fipc_sq >= VXLCRTNW_MAX_IN_FLIGHT;
}

void remove_entry(ub4 q, vxlcrtnw_send_que_t *e) {
  // A purge from a callback may take the pass's resume point: the next visit starts again.
  if (vxlcrtnw_sendq[q].skip_vxlcrtnw_send_que_head == e)
    vxlcrtnw_sendq[q].skip_vxlcrtnw_send_que_head = nullptr;
  vxloutl_remove(&vxlcrtnw_sendq[q].lhead_vxlcrtnw_send_que_head, e);
  vxlcrtnw_sendq[q].count_vxlcrtnw_send_que_head--;
  vxlmrtm_free(e);
}

// Visits one list: posts, drops or marks failed its oldest entry whose send
// queue has room in its window (entries for full queues keep their places, so
// each queue's messages keep their order).
// Returns TRUE when the entry was posted; *touched is set on any outcome,
// *moved when the entry left the list (posted or dropped).
boolean visit(ub4 q, boolean *touched, boolean *moved) {
  vxlcrtnw_send_que_head_t *h = &vxlcrtnw_sendq[q];
  if (h->failed_vxlcrtnw_send_que_head != 0) return FALSE;
  vxloutl_t *l = &h->lhead_vxlcrtnw_send_que_head;
  // Resume after the entries this pass already passed over: a stalled host's backlog is
  // walked once a pass, not once a visit.
  vxlcrtnw_send_que_t *skip = h->skip_vxlcrtnw_send_que_head;
  auto *e =
      static_cast<vxlcrtnw_send_que_t *>(skip != nullptr ? vxloutl_next(l, skip) : vxloutl_head(l));
  while (e != nullptr && window_full(e->rque_vxlcrtnw_send_que)) {
    h->skip_vxlcrtnw_send_que_head = e;
    e = static_cast<vxlcrtnw_send_que_t *>(vxloutl_next(l, e));
  }
  if (e == nullptr) return FALSE;
  *touched = TRUE;
  fipc_ret_t st = fipc_post_send(vxlcrtnw_gl_ctx.ctx_vxlcrtnw, e->rque_vxlcrtnw_send_que,
                                 e->vec_vxlcrtnw_send_que, e->cb_fn_vxlcrtnw_send_que,
                                 e->cookie_vxlcrtnw_send_que);
  if (st == FIPC_RET_SUCC) {
    if (is_counted(e->cb_fn_vxlcrtnw_send_que) && e->rque_vxlcrtnw_send_que != nullptr)
      e->rque_vxlcrtnw_send_que->owner_in_flight_fipc_sq++;
    remove_entry(q, e);
    *moved = TRUE;
    return TRUE;
  }
  if (st == FIPC_RET_SQ_DISCONNECTED) {
    drop_entry(e);
    remove_entry(q, e);
    *moved = TRUE;
    return FALSE;
  }
  h->failed_vxlcrtnw_send_que_head = 1;
  return FALSE;
}

}  // namespace

void vxlcrtnw_sendq_init() {
  for (ub4 q = 0; q < VXLCRTNW_QOS_NUM_Q; q++) {
    vxloutl_create(&vxlcrtnw_sendq[q].lhead_vxlcrtnw_send_que_head, sizeof(vxlcrtnw_send_que_t),
                   offsetof(vxlcrtnw_send_que_t, list_vxlcrtnw_send_que));
    vxlcrtnw_sendq[q].count_vxlcrtnw_send_que_head = 0;
    vxlcrtnw_sendq[q].failed_vxlcrtnw_send_que_head = 0;
    vxlcrtnw_sendq[q].skip_vxlcrtnw_send_que_head = nullptr;
  }
  vxlcrtnw_qosq = static_cast<ub4>(rand() % 2);
}

boolean vxlcrtnw_sendq_add(fipc_vec_t *pyld, fipc_sq_t *rque, fipc_cookie_t cookie, fipc_scb_t cb,
                           ub4 qosq) {
  if (qosq > VXLCRTNW_QOS_HIGH) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "CRTNW_ERR!!! qosq cannot be more than VXLCRTNW_QOS_NUM_Q");
    exit(10);
  }
  vxlcrtnw_send_que_head_t *h = &vxlcrtnw_sendq[qosq];
  if (h->count_vxlcrtnw_send_que_head >= VXLCRTNW_SENDQ_THRESH) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Adding to send queue failed");
    return FALSE;
  }
  auto *e = static_cast<vxlcrtnw_send_que_t *>(vxlmrtm_malloc(sizeof(vxlcrtnw_send_que_t)));
  if (e == nullptr) return FALSE;
  e->rque_vxlcrtnw_send_que = rque;
  e->vec_vxlcrtnw_send_que = pyld;
  e->cb_fn_vxlcrtnw_send_que = cb;
  e->cookie_vxlcrtnw_send_que = cookie;
  if (is_counted(cb) && rque != nullptr && pyld != nullptr) {
    if (rque->owner_bytes_fipc_sq == 0) rque->owner_progress_us_fipc_sq = vxlcrt_monotonic_us();
    rque->owner_bytes_fipc_sq += pyld->len_fipc_vec;
  }
  vxloutl_insert_tail(&h->lhead_vxlcrtnw_send_que_head, e);
  h->count_vxlcrtnw_send_que_head++;
  return TRUE;
}

vxlcrtnw_send_que_t *vxlcrtnw_sendq_peek(ub4 qosq) {
  if (qosq >= VXLCRTNW_QOS_NUM_Q) return nullptr;
  return static_cast<vxlcrtnw_send_que_t *>(
      vxloutl_head(&vxlcrtnw_sendq[qosq].lhead_vxlcrtnw_send_que_head));
}

void vxlcrtnw_sendq_rem(ub4 qosq) {
  vxlcrtnw_send_que_t *e = vxlcrtnw_sendq_peek(qosq);
  if (e == nullptr) return;
  remove_entry(qosq, e);
}

namespace {

boolean sendq_pass(ub4 threshold, boolean *moved) {
  for (ub4 q = 0; q < VXLCRTNW_QOS_NUM_Q; q++) {
    vxlcrtnw_sendq[q].failed_vxlcrtnw_send_que_head = 0;
    vxlcrtnw_sendq[q].skip_vxlcrtnw_send_que_head = nullptr;
  }
  ub4 count = 0;
  boolean any = FALSE;
  while (count < threshold) {
    ub4 progress = 0;
    for (ub4 visit_no = 0; visit_no < VXLCRTNW_QOS_NUM_Q; visit_no++) {
      if (visit_no > 0 && count >= threshold) break;
      if (visit(vxlcrtnw_qosq, &any, moved)) {
        count++;
        progress++;
      }
      vxlcrtnw_qosq ^= 1u;
    }
    if (progress == 0) break;
  }
  return any;
}

}  // namespace

boolean vxlcrtnw_sendq_proc(ub4 threshold) {
  boolean moved = FALSE;
  return sendq_pass(threshold, &moved);
}

void vxlcrtnw_sendq_drain() {
  // A pass whose posts all failed (the transport out of memory) moved
  // nothing: stop there rather than spin; the loop retries next turn.
  for (;;) {
    boolean moved = FALSE;
    if (!sendq_pass(1024, &moved)) break;
    fipc_poll_all(vxlcrtnw_gl_ctx.ctx_vxlcrtnw, FIPC_DEFAULT_POLL_USEC, nullptr,
                  FIPC_POLL_TYPE_ALL);
    if (!moved) break;
  }
}

namespace {

// Drops every listed entry drop(entry) answers true for; the number dropped.
template <typename Fn>
ub4 drop_listed(Fn drop) {
  ub4 n = 0;
  for (ub4 q = 0; q < VXLCRTNW_QOS_NUM_Q; q++) {
    vxlcrtnw_send_que_head_t *h = &vxlcrtnw_sendq[q];
    auto *e = static_cast<vxlcrtnw_send_que_t *>(vxloutl_head(&h->lhead_vxlcrtnw_send_que_head));
    while (e != nullptr) {
      auto *next =
          static_cast<vxlcrtnw_send_que_t *>(vxloutl_next(&h->lhead_vxlcrtnw_send_que_head, e));
      if (drop(e)) {
        drop_entry(e);
        remove_entry(q, e);
        ++n;
      }
      e = next;
    }
  }
  return n;
}

// A unicast RESULTS frame of the query id at rqid.
boolean is_answer_of(const fipc_vec_t *v, fipc_scb_t cb, const void *rqid) {
  if (cb != vxlcrtnw_send_handler_cb || v == nullptr ||
      v->len_fipc_vec < VXLOMSG_HDR_SIZE + VXLCRTNW_RQID_BYTES)
    return FALSE;
  const auto *f = static_cast<const ub1 *>(v->data_fipc_vec);
  const auto *id = static_cast<const ub1 *>(rqid);
  ub4 typ = 0;
  memcpy(&typ, f + offsetof(vxlomsg_msghdr_t, typ_vxlomsg_msghdr), sizeof(typ));
  return typ == VXLOMSG_MSG_TYPES_RESULTS ? vxlcrtnw_rqid_bytes_equal(f + VXLOMSG_HDR_SIZE, id)
                                          : FALSE;
}

}  // namespace

boolean vxlcrtnw_rqid_bytes_equal(const ub1 *a, const ub1 *b) {
  return memcmp(a, b, 10) == 0 && memcmp(a + 12, b + 12, 4) == 0 ? TRUE : FALSE;
}

void vxlcrtnw_sendq_purge(fipc_sq_t *sq) {
  drop_listed([sq](const vxlcrtnw_send_que_t *e) {
    return sq == nullptr || e->rque_vxlcrtnw_send_que == sq;
  });
}

ub4 vxlcrtnw_sendq_purge_answers(const fipc_sq_t *sq, const ub1 *rqid) {
  if (sq == nullptr || rqid == nullptr) return 0;
  // Posted to the transport and not begun yet: the window holds most of a long answer.
  const auto taken =
      static_cast<ub4>(fipc_take_back_sends(vxlcrtnw_gl_ctx.ctx_vxlcrtnw, sq, is_answer_of, rqid));
  return taken + drop_listed([sq, rqid](const vxlcrtnw_send_que_t *e) {
           return e->rque_vxlcrtnw_send_que == sq &&
                  is_answer_of(e->vec_vxlcrtnw_send_que, e->cb_fn_vxlcrtnw_send_que, rqid);
         });
}

ub8 vxlcrtnw_sendq_stall_wait_us(const fipc_sq_t *sq) {
  const ub8 base_us = static_cast<ub8>(vxlgrt_get_host_stall_wait_s()) * 1000000u;
  // What a socket takes at once is bounded by its buffers, far below an overflow here.
  const ub8 burst_us = sq->burst_fipc_sq * 1000000u / VXLCRTNW_STALL_SLOWEST_BYTES_PER_S;
  if (burst_us <= base_us) return base_us;
  const ub8 most_us = base_us * VXLCRTNW_STALL_WAIT_FACTOR_MAX;
  return burst_us < most_us ? burst_us : most_us;
}

boolean vxlcrtnw_sendq_stalled(fipc_sq_t *sq) {
  // Looked at on every check, over the bound or not, so that what the socket took is noted
  // when it happens.
  const ub8 taken = fipc_sq_taken_us(sq);
  if (sq->owner_bytes_fipc_sq <= VXLCRTNW_MAX_QUEUED_BYTES) return FALSE;
  // Progress is any byte taken, not only a whole send: a frame may take a slow reader far
  // longer than the stall bound.
  const ub8 progress =
      taken > sq->owner_progress_us_fipc_sq ? taken : sq->owner_progress_us_fipc_sq;
  return vxlcrt_monotonic_us() - progress > vxlcrtnw_sendq_stall_wait_us(sq) ? TRUE : FALSE;
}

vxlcrtnw_t *vxlcrtnw_get_dst_ctx_stub() {
  return &vxlcrtnw_gl_ctx;
}
vxlgrtnw_ctx_t *vxlcrtnw_get_gl_nmtbl() {
  return vxlcrtnw_gl_nwnm_tbl;
}

void vxlcrtnw_send_handler_cb(fipc_ctx_t *, fipc_sq_t *sq, fipc_vec_t *vec, fipc_cookie_t,
                              fipc_ret_t status) {
  complete(sq, vec);
  release_send(vec);
  if (status != FIPC_RET_SUCC && status != FIPC_RET_TERMINATE)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "NW: Got send err: %d", status);
}

void vxlcrtnw_bcast_handler_cb(fipc_ctx_t *, fipc_sq_t *sq, fipc_vec_t *vec, fipc_cookie_t cookie,
                               fipc_ret_t status) {
  if (status != FIPC_RET_SUCC && status != FIPC_RET_TERMINATE)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "NW: Got send err: %d", status);
  complete(sq, vec);
  if (cookie == nullptr) {
    vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_RUNTIME_COMP, "bcast should have a non-null cookie");
    return;
  }
  release_bcast_share(vec, static_cast<vxlcrtnw_bcookie_t *>(cookie));
}

// ---- Send-buffer pool ----

void vxlcrtnwp_init() {
  vxlcrtnwp_shmem.saddr_vxlcrtnwp_mem =
      static_cast<ub1 *>(vxlmrtm_malloc(VXLCRTNWP_BUF_MAX * VXLCRTNWP_BUF_SIZE));
  vxlcrtnwp_shmem.size_vxlcrtnwp_mem =
      vxlcrtnwp_shmem.saddr_vxlcrtnwp_mem == nullptr ? 0 : VXLCRTNWP_BUF_MAX * VXLCRTNWP_BUF_SIZE;
  vxlcrtnwp_shmem.num_bufs_vxlcrtnwp_mem =
      vxlcrtnwp_shmem.saddr_vxlcrtnwp_mem == nullptr ? 0 : VXLCRTNWP_BUF_MAX;
  vxlcrtnwp_shmem.used_bufs_vxlcrtnwp_mem = 0;
}

void *vxlcrtnwp_get_buf() {
  for (ub4 i = 0; i < vxlcrtnwp_shmem.num_bufs_vxlcrtnwp_mem; i++) {
    if ((vxlcrtnwp_shmem.used_bufs_vxlcrtnwp_mem & (1u << i)) != 0) continue;
    vxlcrtnwp_shmem.used_bufs_vxlcrtnwp_mem |= 1u << i;
    return vxlcrtnwp_shmem.saddr_vxlcrtnwp_mem + static_cast<size_t>(i) * VXLCRTNWP_BUF_SIZE;
  }
  return nullptr;
}

void vxlcrtnwp_put_buf(void *addr) {
  ub1 *base = vxlcrtnwp_shmem.saddr_vxlcrtnwp_mem;
  if (base == nullptr || addr == nullptr) return;
  auto a = reinterpret_cast<uintptr_t>(addr);
  auto b = reinterpret_cast<uintptr_t>(base);
  if (a < b || a - b >= vxlcrtnwp_shmem.size_vxlcrtnwp_mem) return;
  vxlcrtnwp_shmem.used_bufs_vxlcrtnwp_mem &= ~(1u << ((a - b) / VXLCRTNWP_BUF_SIZE));
}

void vxlcrtnwp_shutdown() {
  if (vxlcrtnwp_shmem.saddr_vxlcrtnwp_mem != nullptr)
    vxlmrtm_free(vxlcrtnwp_shmem.saddr_vxlcrtnwp_mem);
  vxlcrtnwp_shmem = {nullptr, 0, 0, 0};
}
