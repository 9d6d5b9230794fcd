#include "qexec/access/access_context.h"

#include "base/logging.h"
#include "runtime/scheduler.h"

void vxlmqxrm2_set_error(vxlmqxra2_ctx_t *ctx, int error) {
  if (ctx != nullptr && ctx->error_vxlmqxrm2 == RT_OK) ctx->error_vxlmqxrm2 = error;
}
int vxlmqxrm2_get_error(const vxlmqxra2_ctx_t *ctx) {
  return ctx->error_vxlmqxrm2;
}
boolean vxlmqxrm2_check_in(vxlmqxra2_ctx_t *ctx) {
  if (ctx->stopped_vxlmqxrm2) return TRUE;
  // The check-in first: the abort that withdraws the query may be handled inside it.
  const boolean stopping = vxlmrtsc_check_in();
  if (stopping || (ctx->withdrawn_vxlmqxrm2 != nullptr &&
                   ctx->withdrawn_vxlmqxrm2->load(std::memory_order_relaxed)))
    ctx->stopped_vxlmqxrm2 = TRUE;
  return ctx->stopped_vxlmqxrm2;
}

vxlmrtms_t *vxlmqxrm2_get_scratch_alloc(const vxlmqxra2_ctx_t *ctx) {
  return ctx->scratch_alloc_vxlmqxrm2;
}

boolean vxlmqxrm2_reads_on_into(const vxlmqxra2_ctx_t *m, const vxlmdl_rel *rel) {
  if (rel == nullptr || m->n_read_progress_vxlmqxrm2 == 0) return FALSE;
  const vxlmqxrm2_read_progress_t *drv =
      m->read_progress_vxlmqxrm2[m->n_read_progress_vxlmqxrm2 - 1];
  if (!drv->has_linked_ovflw_rel || drv->cur_ptk_vxlmqxrm2_read_progress == nullptr) return FALSE;
  const auto *pair =
      reinterpret_cast<const vxlmdlq_plat_ptk *>(drv->cur_ptk_vxlmqxrm2_read_progress);
  vxlmdl_rel *linked = nullptr;
  if (pair->plat_vxlmdlq_plat_ptk.tkm_vxlmdlq_ptk == nullptr ||
      vxlmdlq_tkm_get_rel(pair->plat_vxlmdlq_plat_ptk.tkm_vxlmdlq_ptk, &linked) != VXLMDLQOK)
    return FALSE;
  return linked == rel ? TRUE : FALSE;
}

// The chunk vector behind iterator column l.
ub4 vxlmqxrm2_vec_of(const vxlmdlq_cnk_iter_t *it, ub4 l) {
  const vxlmdlq_schema_t *s = it->schema_vxlmdlq_cnk_iter;
  if (s == nullptr || it->is_overflow_cnk_vxlmdlq_cnk_iter) return l;
  return s->map_vxlmdlq_schema[l];
}

namespace {

const vxlotp_eh_var *var_header(const vxlodl_cnk *cnk, ub4 v) {
  if (cnk == nullptr || v >= cnk->nvec_vxlodl_cnk) return nullptr;
  const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
  return vec != nullptr ? vxlotp_ehs_var(vec->estack_vxlodl_vec) : nullptr;
}

}  // namespace

// ---- Length arrays of a VAR column ----

// Rows whose lengths buffer k of the header holds.
ub4 vxlmqxrm2_la_buffer_rows(const vxlotp_eh_var *veh, ub4 k) {
  const ub4 lw = veh->lawidth_vxlotp_eh_var;
  const ub4 per = veh->vbsize_vxlotp_eh_var / lw;
  if (veh->nbuf_vxlotp_eh_var <= 1) return veh->nprows_vxlotp_eh_var;
  if (k + 1u == veh->nbuf_vxlotp_eh_var)
    return veh->nprows_vxlotp_eh_var - (veh->nbuf_vxlotp_eh_var - 1u) * per;
  return per;
}

ub1 *vxlmqxrm2_la_at(const vxlotp_eh_var *veh, ub4 row, ub4 *avail, ub4 *buf, ub4 *off) {
  const ub4 lw = veh->lawidth_vxlotp_eh_var;
  const ub4 per = veh->vbsize_vxlotp_eh_var / lw;
  *buf = per == 0 ? 0 : row / per;
  *off = per == 0 ? 0 : row % per;
  if (per == 0 || *buf >= veh->nbuf_vxlotp_eh_var || *buf >= VXLOTP_VAR_LEN_VB_MAX) {
    *avail = 0;
    return nullptr;
  }
  const ub4 rows = vxlmqxrm2_la_buffer_rows(veh, *buf);
  *avail = rows > *off ? rows - *off : 0;
  return static_cast<ub1 *>(veh->vbs_vxlotp_eh_var[*buf]) + static_cast<size_t>(*off) * lw;
}

// The length-array window is placed from the window's first row in its chunk, so a window that
// does not start on a multiple of the tile rows (windows end at value-buffer boundaries) still
// finds its lengths.
boolean vxlmqxrm2_read_next_varlen(vxlmqxrm2_read_progress_t *p, boolean new_chunk) {
  vxlmdlq_cnk_iter_t *it = p->iter_vxlmqxrm2_read_progress;
  const vxlodl_cnk *cnk = it->cnk_vxlmdlq_cnk_iter;
  const vxlmdlq_cnkv_t *w = p->cur_cnkv_vxlmqxrm2_read_progress;
  vxlmqxrm2_read_varlen_info_t *vi = p->varleninfo_vxlmqxrm2_read_progress;
  if (new_chunk) {
    vi->la_off_vxlmqxrm2_read_varlen_info = 0;
    vi->la_vbs_off_vxlmqxrm2_read_varlen_info = 0;
    p->prev_cnk_vxlmqxrm2_read_progress = it->cnk_vxlmdlq_cnk_iter;
  }
  const ub4 first = w->start_rid_vxlmdlq_cnkv + w->invalid_nrows_vxlmdlq_cnkv;
  boolean any = FALSE;
  for (ub4 l = 0; l < p->ncols_vxlmqxrm2_read_progress; l++) {
    const vxlotp_eh_var *veh = var_header(cnk, vxlmqxrm2_vec_of(it, l));
    if (veh == nullptr) continue;
    any = TRUE;
    ub4 avail, buf, off;
    ub1 *la = vxlmqxrm2_la_at(veh, first, &avail, &buf, &off);
    if (la == nullptr) return FALSE;
    vi->la_vbs_off_vxlmqxrm2_read_varlen_info = buf;
    vi->la_off_vxlmqxrm2_read_varlen_info = off;
    vi->la_vb_rows_vxlmqxrm2_read_varlen_info = vxlmqxrm2_la_buffer_rows(veh, buf);
    vi->la_vxlmqxrm2_read_varlen_info[l] = la;
    const ub4 la_rows = vi->la_rows_vxlmqxrm2_read_varlen_info;
    vi->nrows_vxlmqxrm2_read_varlen_info[l] = avail < la_rows ? avail : la_rows;
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "read_next_cnkv col %d la_ptr %p n_rows %d ",
                static_cast<int>(l), static_cast<void *>(la),
                static_cast<int>(vi->nrows_vxlmqxrm2_read_varlen_info[l]));
  }
  p->check_varlen_vxlmqxrm2_read_progress = any;
  if (any) vi->la_off_vxlmqxrm2_read_varlen_info += w->nrows_vxlmdlq_cnkv;
  return TRUE;
}

namespace {

// A VAR column's lengths that run out before its window: the window counts as absent.
constexpr int kLengthsRunOut = -1;
static_assert(kLengthsRunOut != VXLMDLQOK && kLengthsRunOut != VXLMDLQEOC);

// The progress's next window: VXLMDLQOK, VXLMDLQEOC when the iterator's chunks hold no further
// window, kLengthsRunOut, or another code when the window cannot be read.
int window_step(vxlmqxrm2_read_progress_t *p) {
  vxlmdlq_cnk_iter_t *it = p->iter_vxlmqxrm2_read_progress;
  const int rc = vxlmdlq_cnk_iter_get_next_cnkv(it, p->cur_cnkv_vxlmqxrm2_read_progress,
                                                p->cnkv_size_vxlmqxrm2_read_progress);
  if (rc != VXLMDLQOK) return rc;
  const boolean new_chunk =
      it->cnk_vxlmdlq_cnk_iter != p->prev_cnk_vxlmqxrm2_read_progress ? TRUE : FALSE;
  // The chunk's encodings are looked for once a chunk: the windows after its first share them.
  if (new_chunk) {
    vxlotp_ehs **ehs = nullptr;
    ub4 n = 0;
    if (vxlmdlq_cnk_iter_get_ehs(it, &ehs, &n) != VXLMDLQOK || ehs == nullptr)
      return VXLMDLQERROBJNOTFOUND;
  }
  if ((new_chunk || p->check_varlen_vxlmqxrm2_read_progress) &&
      !vxlmqxrm2_read_next_varlen(p, new_chunk))
    return kLengthsRunOut;
  return VXLMDLQOK;
}

// A chunk or window that cannot be read is the task's fault, never the end of its input: rows
// left unread must not pass for a whole answer.
bool window_failed(vxlmqxra2_ctx_t *ctx, const vxlmqxrm2_read_progress_t *p, int rc,
                   const char *what) {
  vxlglog_log(
      VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
      "Read of relation %u stopped: %s of partition %llu cannot be read (%d)",
      p->oid_vxlmqxrm2_read_progress, what,
      static_cast<unsigned long long>(p->iter_vxlmqxrm2_read_progress->pid_vxlmdlq_cnk_iter), rc);
  vxlmqxrm2_set_error(ctx, RT_ERR_LOOK_AT_LOG);
  return false;
}

// The end of a window walk: a window, the iterator's end, or the lengths of a VAR column run out
// (the window counts as absent); any other answer fails the task.
bool window_end(vxlmqxra2_ctx_t *ctx, const vxlmqxrm2_read_progress_t *p, int rc) {
  if (rc == VXLMDLQOK) return true;
  if (rc == VXLMDLQEOC || rc == kLengthsRunOut) return false;
  return window_failed(ctx, p, rc, "a chunk window");
}

}  // namespace

bool vxlmqxrm2_next_window(vxlmqxra2_ctx_t *ctx, vxlmqxrm2_read_progress_t *p) {
  return window_end(ctx, p, window_step(p));
}

namespace {

// Reading by chunk windows or whole, the driving input (the last) reads on into the partition
// this core kept of its spilled rows once its tracker has ended: the chunks as their writer wrote
// them, whatever pool the input is in. The partition read before is freed here, once the
// iterator has let go of its chunks (a unit of chunk windows ends after every window).
bool take_kept_spill(vxlmqxra2_ctx_t *ctx, vxlmqxrm2_read_progress_t *p) {
  vxlmdl_part *part = ctx->spill_part_vxlmqxrm2;
  if (part == nullptr || p != ctx->read_progress_vxlmqxrm2[ctx->n_read_progress_vxlmqxrm2 - 1])
    return false;
  ctx->spill_part_vxlmqxrm2 = nullptr;
  vxlmdlq_cnk_iter_t *it = p->iter_vxlmqxrm2_read_progress;
  vxlmdlq_cnk_iter_clear_queue(it);
  it->vxlmdlq_cnk_iter_get_next_cnkv_int = nullptr;
  p->prev_cnk_vxlmqxrm2_read_progress = nullptr;
  if (ctx->cleanup_spill_part_vxlmqxrm2 != nullptr)
    vxlmdl_part_destroy(ctx->cleanup_spill_part_vxlmqxrm2);
  ctx->cleanup_spill_part_vxlmqxrm2 = part;
  vxlmdlq_cnk_iter_set_is_overflow_cnk(it, TRUE);
  const int rc = vxlmdlq_tkm_get_written_cnks(p->tkm_vxlmqxrm2_read_progress, part, it);
  if (rc != VXLMDLQOK) return window_failed(ctx, p, rc, "a spilled partition");
  return true;
}

}  // namespace

bool vxlmqxrm2_next_window_fetching(vxlmqxra2_ctx_t *ctx, vxlmqxrm2_read_progress_t *p,
                                    bool *fetched) {
  vxlmdlq_cnk_iter_t *it = p->iter_vxlmqxrm2_read_progress;
  const vxlodl_cnk *was = it->cnk_vxlmdlq_cnk_iter;
  int rc = window_step(p);
  // A window of the iterator's next queued chunk (a kept spilled partition queues all of its
  // chunks at once) is a chunk bound too: that chunk's encodings may differ from the last's.
  if (rc == VXLMDLQOK) {
    *fetched = it->cnk_vxlmdlq_cnk_iter != was;
    return true;
  }
  *fetched = true;
  vxlmdlq_tk_t *tk = p->cur_tk_vxlmqxrm2_read_progress;
  // A batch whose chunks yield no window (a chunk of no rows) is not the end: the tracker ends
  // the relation or partition itself, by answering other than VXLMDLQOK.
  while (rc == VXLMDLQEOC && tk != nullptr) {
    const vxlodl_cnk *before = it->cnk_vxlmdlq_cnk_iter;
    // Four chunks a call: the cores of a task share the tracker, and a call a chunk kept them
    // queueing on its core's mutex and on the lines of its walk, which move from core to core
    // with every call. Batches of 8 measured no faster than 4, and a batch longer than a core's
    // share leaves the others idle at the end of a small table. Prefetching the rows of the next
    // chunk measured no faster: a loaded chunk's column is one buffer of 128 KiB, read on at the
    // memory's pace.
    const int fetch = vxlmdlq_tk_get_next_cnks2(tk, it, 4);
    if (fetch == VXLMDLQEOR || fetch == VXLMDLQEOP) {
      if (!take_kept_spill(ctx, p)) return false;
      rc = window_step(p);
      continue;
    }
    if (fetch != VXLMDLQOK) return window_failed(ctx, p, fetch, "the next chunks");
    // A batch of no chunks leaves the iterator where it was.
    if (it->cnk_vxlmdlq_cnk_iter == before) return false;
    rc = window_step(p);
  }
  return window_end(ctx, p, rc);
}
