#include "qexec/access/write_accessor.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "base/assertions.h"
#include "base/logging.h"
#include "base/memory.h"
#include "colstore/chunks/chunk_builders.h"
#include "colstore/store/chunk_store_writer.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernels/string/length_array.h"
#include "qexec/access/accessor_platform.h"
#include "qexec/access/network_chunk_room.h"
#include "qexec/access/tile_selection.h"
#include "runtime/bootstrap.h"
#include "runtime/network_services.h"
#include "types/string_bridge.h"

namespace {

inline vxlmqxra2_write_t *as_write(vxlmqxra2_t *ra) {
  return reinterpret_cast<vxlmqxra2_write_t *>(ra);
}

void write_error(vxlmqxra2_t *ra, int error, const char *what) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Write accessor %p: %s", static_cast<void *>(ra),
              what);
  vxlmqxrm2_set_error(ra->ctx_vxlmqxra2, error);
}

vxlocot_pid_t final_pid(vxlmqxra2_write_t *w, vxlocot_pid_t pid) {
  if (!w->preserve_pid_vxlmqxra2_write) return pid;
  return pid + static_cast<vxlocot_pid_t>(w->n_part_vxlmqxra2_write) *
                   w->base_vxlmqxra2_write.ctx_vxlmqxra2->base_pid_vxlmqxrm2;
}

const CHARSET_INFO *charset_of(const vxlotp_ehs *e) {
  const vxlotp_eh *h = vxlotp_ehs_top(e);
  if (h == nullptr) return nullptr;
  if (h->type_vxlotp_eh == VXLOTP_ETYPE_VAR)
    return vxlostr_get_charset_by_id(
        reinterpret_cast<const vxlotp_eh_var *>(h)->charset_id_vxlotp_eh_var);
  if (h->type_vxlotp_eh == VXLOTP_ETYPE_PVAR)
    return vxlostr_get_charset_by_id(
        reinterpret_cast<const vxlotp_eh_pvar *>(h)->charset_id_vxlotp_eh_pvar);
  return nullptr;
}

// Rows of a fixed-width column one value buffer holds.
ub4 rows_per_buf(ub4 vb, ub4 width_bits, bool nulls) {
  const ub8 wb = (width_bits + 7) / 8;
  if (wb == 0) return 0;
  return static_cast<ub4>(nulls ? (8ull * vb) / (8 * wb + 1) : vb / wb);
}

}  // namespace

// ---- Set-up ----

int vxlmqxra2_write_create(vxlmqxra2_t **ra, vxlmqxra2_ctx_t *ctx, ub4 n_rows, ub2 n_cols,
                           ub4 n_buffers, ub8 total_tile_size, vxlmrtms_t *allocator,
                           vxlmdl_rel *rel, ub8 rdbms_pid, vxlocot_vbsize_t vb_size) {
  *ra = nullptr;
  if (vb_size == 0 || vb_size > VXLMQXRA2_MAX_VB_SIZE) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Write accessor refused: value buffers of %llu bytes (1 to %u)",
                static_cast<unsigned long long>(vb_size), VXLMQXRA2_MAX_VB_SIZE);
    return RT_ERR_BADPARAM;
  }
  static_assert(offsetof(vxlmqxra2_write_t, base_vxlmqxra2_write) == 0,
                "the record begins with the base");
  int rc = RT_OK;
  auto *w = reinterpret_cast<vxlmqxra2_write_t *>(vxlmqxra2_create_record(
      allocator, sizeof(vxlmqxra2_write_t), "rav2:write", VXLMQXRA2_TYPES_WRITE, ctx, n_rows,
      n_cols, n_buffers, total_tile_size, &rc));
  if (w == nullptr) return rc;
  w->rel_vxlmqxra2_write = rel;
  if (rel != nullptr) w->relid_vxlmqxra2_write = vxlmdl_rel_get_oid(rel);
  w->rdbms_pid_vxlmqxra2_write = rdbms_pid;
  w->sdop_vxlmqxra2_write = 1;
  w->n_part_vxlmqxra2_write = 1;
  w->materialize_gran_vxlmqxra2_write = VXLMQXRA2_MATERIALIZE_GRANULARITY_CHUNK;
  w->vb_size_vxlmqxra2_write = vb_size;
  *ra = &w->base_vxlmqxra2_write;
  return RT_OK;
}

int vxlmqxra2_write_setup_partitions(vxlmqxra2_t *ra, ub4 npart) {
  if (ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_WRITE || npart == 0) return RT_ERR_BADPARAM;
  as_write(ra)->n_part_vxlmqxra2_write = npart;
  return RT_OK;
}
int vxlmqxra2_write_setup_preserve_pid(vxlmqxra2_t *ra, boolean flag) {
  if (ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_WRITE) return RT_ERR_BADPARAM;
  as_write(ra)->preserve_pid_vxlmqxra2_write = flag;
  return RT_OK;
}
int vxlmqxra2_write_setup_materialize_granularity(vxlmqxra2_t *ra,
                                                  vxlmqxra2_materialize_granularity_t gran) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE) return RT_OK;
  if (ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_WRITE ||
      (gran != VXLMQXRA2_MATERIALIZE_GRANULARITY_CHUNK &&
       gran != VXLMQXRA2_MATERIALIZE_GRANULARITY_PARTITION))
    return RT_ERR_BADPARAM;
  as_write(ra)->materialize_gran_vxlmqxra2_write = gran;
  return RT_OK;
}

namespace {

int write_start(vxlmqxra2_t *ra) {
  vxlmqxra2_write_t *w = as_write(ra);
  if (w->rel_vxlmqxra2_write == nullptr && !w->nw_ra_vxlmqxra2_write) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Write accessor refused: no output relation");
    return RT_ERR_BADPARAM;
  }
  int rc = vxlmqxra2_start(ra);
  if (rc != RT_OK) return rc;
  if (!ra->sharing_vxlmqxra2.is_remote_get) {
    rc = vxlmqxra2_allocate_tiles_max(ra);
    if (rc != RT_OK) return rc;
    for (ub4 b = 0; b < ra->n_buffers_vxlmqxra2; b++) {
      auto *md = reinterpret_cast<vxlmqxra2_metadata_enc_t *>(vxlmqxra2_alloc(
          ra->allocator_vxlmqxra2, sizeof(vxlmqxra2_metadata_enc_t) * ra->n_cols_vxlmqxra2,
          "rav2:write:enc"));
      memset(md, 0, sizeof(vxlmqxra2_metadata_enc_t) * ra->n_cols_vxlmqxra2);
      ra->tiles_vxlmqxra2[b]->write_info_vxlmqxra2_tile.enc_metadata_vxlmqxra2_write_info = md;
    }
  }
  if (vxlmqxra2_has_ext(ra, VXLMQXRA2_EXT_TYPES_BVGATHER))
    w->selrows_vxlmqxra2_write = reinterpret_cast<ub4 *>(
        vxlmqxra2_alloc(ra->allocator_vxlmqxra2, sizeof(ub4) * (ra->n_rows_vxlmqxra2 + 1ull),
                        "write-rav2:selrows"));
  const ub4 np = w->n_part_vxlmqxra2_write;
  w->cnks_vxlmqxra2_write = reinterpret_cast<vxlmqxra2_write_cnk_state_t *>(vxlmqxra2_alloc(
      ra->allocator_vxlmqxra2, sizeof(vxlmqxra2_write_cnk_state_t) * np, "rav2:write:cnks"));
  memset(w->cnks_vxlmqxra2_write, 0, sizeof(vxlmqxra2_write_cnk_state_t) * np);
  for (ub4 p = 0; p < np; p++) {
    vxlmqxra2_write_cnk_state_t *st = &w->cnks_vxlmqxra2_write[p];
    st->pid_vxlmqxra2_write_cnk_state = p;
    st->nrows_per_tile_vxlmqxra2_write_cnk_state = ra->n_rows_vxlmqxra2;
    st->n_wr_col_vxlmqxra2_write_cnk_state = ra->n_coltype_cols_vxlmqxra2;
    st->wr_col_vxlmqxra2_write_cnk_state = reinterpret_cast<vxlmqxra2_write_col_t *>(
        vxlmqxra2_alloc(ra->allocator_vxlmqxra2,
                        sizeof(vxlmqxra2_write_col_t) * (ra->n_coltype_cols_vxlmqxra2 + 1ull),
                        "rav2:write:wr_col"));
    st->nulls_seen_vxlmqxra2_write_cnk_state = reinterpret_cast<boolean *>(vxlmqxra2_alloc(
        ra->allocator_vxlmqxra2, sizeof(boolean) * (ra->n_coltype_cols_vxlmqxra2 + 1ull),
        "rav2:write:nulls"));
    memset(st->nulls_seen_vxlmqxra2_write_cnk_state, 0,
           sizeof(boolean) * (ra->n_coltype_cols_vxlmqxra2 + 1ull));
    for (ub4 c = 0; c < ra->n_coltype_cols_vxlmqxra2; c++) {
      vxlmqxra2_write_col_t *wc = &st->wr_col_vxlmqxra2_write_cnk_state[c];
      memset(wc, 0, sizeof(*wc));
      wc->colid = static_cast<ub2>(c);
      wc->col_width_vxlmqxra2_write_column =
          static_cast<ub4>(ra->cols_vxlmqxra2[c].max_width_bits_vxlmqxra2_column);
      wc->enc_metadata = {VXLOTP_LAW_FOUR, VXLOTP_LAW_FOUR};
    }
  }
  return RT_OK;
}

vxlmqxra2_write_cnk_state_t *state_of(vxlmqxra2_t *ra, vxlocot_pid_t pid) {
  vxlmqxra2_write_t *w = as_write(ra);
  if (w->cnks_vxlmqxra2_write == nullptr || pid >= w->n_part_vxlmqxra2_write) {
    write_error(ra, RT_ERR_OUTOFRANGE, "partition outside the writer's partitions");
    return nullptr;
  }
  return &w->cnks_vxlmqxra2_write[pid];
}

// ---- Chunks ----

// A fresh value buffer for column c of the chunk; its NULL area is cleared so that every bit
// not written stays 0 (not NULL).
bool add_vbuf(vxlmqxra2_write_cnk_state_t *st, ub4 c) {
  vxlmqxra2_write_col_t *wc = &st->wr_col_vxlmqxra2_write_cnk_state[c];
  ub1 *buf;
  if (st->cnktype_vxlmqxra2_write_cnk_state == VXLMQXRA2_CHUNK_TYPE_NETWORK) {
    buf = static_cast<ub1 *>(
        vxlmdl_ncnk_get_new_buf(static_cast<vxlodl_ncnk *>(st->ptr_vxlmqxra2_write_cnk_state),
                                static_cast<vxlocot_vid_t>(c)));
  } else {
    auto *cnk = static_cast<vxlodl_cnk *>(st->ptr_vxlmqxra2_write_cnk_state);
    vxlodlma_t *sa = nullptr;
    vxlmdl_get_cnk_metalloc(cnk, &sa);
    vxlodl_vb *vb = vxlodl_vec_get_new_buf(wc->vec, sa);
    buf = vb == nullptr ? nullptr : static_cast<ub1 *>(vb->data_vxlodl_vb);
  }
  if (buf == nullptr) return false;
  st->nvbufs_vxlmqxra2_write_cnk_state++;
  wc->dram_buf = buf;
  wc->vbuf_limit = wc->dram_buf + st->vb_vxlmqxra2_write_cnk_state;
  wc->rows_in_buf = 0;
  if (wc->has_nulls && wc->veh == nullptr) {
    const ub4 r =
        rows_per_buf(st->vb_vxlmqxra2_write_cnk_state, wc->col_width_vxlmqxra2_write_column, true);
    const ub4 nb = (r + 7) / 8;
    memset(wc->vbuf_limit - nb, 0, nb);
  }
  return true;
}

bool add_la_buf(vxlmqxra2_write_cnk_state_t *st, ub4 c) {
  vxlmqxra2_write_col_t *wc = &st->wr_col_vxlmqxra2_write_cnk_state[c];
  ub1 *la;
  if (st->cnktype_vxlmqxra2_write_cnk_state == VXLMQXRA2_CHUNK_TYPE_NETWORK) {
    la = static_cast<ub1 *>(vxlmdl_ncnk_get_new_la_buf(
        static_cast<vxlodl_ncnk *>(st->ptr_vxlmqxra2_write_cnk_state), wc->veh));
  } else {
    auto *cnk = static_cast<vxlodl_cnk *>(st->ptr_vxlmqxra2_write_cnk_state);
    vxlodlma_t *sa = nullptr;
    vxlmdl_get_cnk_metalloc(cnk, &sa);
    ub4 bufx = 0;
    la = static_cast<ub1 *>(vxlmdl_cnk_get_new_la_buf(cnk, wc->veh, sa, &bufx));
  }
  if (la == nullptr) return false;
  st->nvbufs_vxlmqxra2_write_cnk_state++;
  wc->la_buf = la;
  // Both chunk kinds size length buffers by the header's vbsize, the chunk's value-buffer size.
  wc->la_buf_limit = la + st->vb_vxlmqxra2_write_cnk_state;
  return true;
}

// Frees a chunk under construction, of either kind.
void cnk_free(vxlmqxra2_write_cnk_state_t *st) {
  if (st->ptr_vxlmqxra2_write_cnk_state == nullptr) return;
  if (st->cnktype_vxlmqxra2_write_cnk_state == VXLMQXRA2_CHUNK_TYPE_NETWORK)
    vxlmqxra2_nw_free_cnk(static_cast<vxlodl_ncnk *>(st->ptr_vxlmqxra2_write_cnk_state));
  else
    vxlmdl_cs_cnk_free(static_cast<vxlodl_cnk *>(st->ptr_vxlmqxra2_write_cnk_state));
  st->ptr_vxlmqxra2_write_cnk_state = nullptr;
}

// Opens the partition's chunk state on a fresh chunk of either kind: counters from zero, then per
// column the chunk's top header (from `top_of`, null when the column could not be given one),
// the NULL flag (the encodings' or a NULL already written) written back into that header, the
// width, and the column's first value buffer and, for a VAR column, its first length buffer.
// False when a column is left without them: the chunk is freed then, and the caller says why.
template <typename TopOf>
bool open_cnk_state(vxlmqxra2_t *ra, vxlmqxra2_write_cnk_state_t *st, void *chunk,
                    vxlmqxra2_chunk_type_t type, ub4 max_vbufs, ub4 vb, TopOf top_of) {
  st->ptr_vxlmqxra2_write_cnk_state = chunk;
  st->vb_vxlmqxra2_write_cnk_state = vb;
  st->cnktype_vxlmqxra2_write_cnk_state = type;
  st->max_vbufs_vxlmqxra2_write_cnk_state = max_vbufs;
  st->nrows_vxlmqxra2_write_cnk_state = 0;
  st->sz_vxlmqxra2_write_cnk_state = 0;
  st->nvbufs_vxlmqxra2_write_cnk_state = 0;
  bool ok = true;
  for (ub4 c = 0; c < st->n_wr_col_vxlmqxra2_write_cnk_state && ok; c++) {
    vxlmqxra2_write_col_t *wc = &st->wr_col_vxlmqxra2_write_cnk_state[c];
    vxlotp_ehs *e = st->ehs_vxlmqxra2_write_cnk_state[c];
    vxlotp_eh *top = top_of(wc, c, e);
    if (top == nullptr) {
      ok = false;
      break;
    }
    wc->veh = vxlotp_ehs_is_var(e) ? reinterpret_cast<vxlotp_eh_var *>(top) : nullptr;
    wc->has_nulls = top->has_nulls_vxlotp_eh || st->nulls_seen_vxlmqxra2_write_cnk_state[c];
    top->has_nulls_vxlotp_eh = wc->has_nulls;
    wc->col_width_vxlmqxra2_write_column =
        vxlotp_ehs_is_var(e)
            ? static_cast<ub4>(ra->cols_vxlmqxra2[c].max_width_bits_vxlmqxra2_column)
            : e->width_vxlotp_ehs;
    ok = add_vbuf(st, c);
    if (ok && wc->veh != nullptr) ok = add_la_buf(st, c);
  }
  // A DRAM chunk's metadata lives in its arena; value buffers taken so far go with it.
  if (!ok) cnk_free(st);
  return ok;
}

// A network chunk inside a send buffer, its packet reserving room for the headers in front.
bool nw_cnk_alloc(vxlmqxra2_t *ra, vxlmqxra2_write_cnk_state_t *st) {
  vxlmqxra2_write_t *w = as_write(ra);
  const ub4 ncol = st->n_wr_col_vxlmqxra2_write_cnk_state;
  const ub4 packet_bytes = w->nbuf_size_vxlmqxra2_write - VXLMQXRA2_NW_HEADER_SIZE;
  const ub4 vb = vxlmqx_nw_vb_size(st->ehs_vxlmqxra2_write_cnk_state, ncol,
                                   w->vb_size_vxlmqxra2_write, packet_bytes);
  // Length buffers are of the vector's size on the wire; the chunk's headers come from these.
  for (ub4 c = 0; c < ncol; c++)
    if (vxlotp_ehs_is_var(st->ehs_vxlmqxra2_write_cnk_state[c]))
      vxlotp_ehs_var(st->ehs_vxlmqxra2_write_cnk_state[c])->vbsize_vxlotp_eh_var = vb;
  vxlodl_ncnk *ncnk = nullptr;
  if (vxlmdl_ncnk_create(&ncnk, st->ehs_vxlmqxra2_write_cnk_state, static_cast<vxlocot_vid_t>(ncol),
                         VXLMQXRA2_NW_HEADER_SIZE, ROWWISE_VXLODL_NCNK, vb,
                         packet_bytes) != OK_VXLOCOT_RET ||
      ncnk == nullptr) {
    write_error(ra, RT_ERR_MEM,
                "no network chunk: no send buffer, or the packet is too small for the columns");
    return false;
  }
  // The network chunk made its columns' headers from the encodings.
  auto top_of = [ncnk](vxlmqxra2_write_col_t *wc, ub4 c, vxlotp_ehs *) {
    wc->vec = nullptr;
    return vxlodl_nvec_get_enc(vxlodl_ncnk_get_nvec(ncnk, static_cast<vxlocot_vid_t>(c)), 0);
  };
  // Too many columns for the plan's buffer size: no chunk of them can ever be sent.
  if (!vxlmqx_nw_cnk_has_room(ncnk, st->ehs_vxlmqxra2_write_cnk_state, ncol, vb, packet_bytes, ra,
                              w->relid_vxlmqxra2_write, ra->ctx_vxlmqxra2->log_source_vxlmqxrm2)) {
    vxlmqxrm2_set_error(ra->ctx_vxlmqxra2, RT_ERR_MEM);
    vxlmqxra2_nw_free_cnk(ncnk);
    return false;
  }
  if (!open_cnk_state(ra, st, ncnk, VXLMQXRA2_CHUNK_TYPE_NETWORK, vxlodl_ncnk_get_max_bufs(ncnk),
                      vb, top_of)) {
    write_error(ra, RT_ERR_MEM, "the packet has no buffer for every column");
    return false;
  }
  return true;
}

// A column whose chunk can give it no further value buffer: a network chunk hands each column
// only its share of the packet.
bool col_share_spent(const vxlmqxra2_write_cnk_state_t *st, ub4 c) {
  if (st->cnktype_vxlmqxra2_write_cnk_state != VXLMQXRA2_CHUNK_TYPE_NETWORK) return false;
  auto *ncnk = static_cast<vxlodl_ncnk *>(st->ptr_vxlmqxra2_write_cnk_state);
  const vxlodl_nvec *nv = vxlodl_ncnk_get_nvec(ncnk, static_cast<vxlocot_vid_t>(c));
  return nv->nbuf_vxlodl_nvec >= nv->alloc_nbuf_vxlodl_nvec;
}

bool cnk_alloc(vxlmqxra2_t *ra, vxlmqxra2_write_cnk_state_t *st) {
  vxlmqxra2_write_t *w = as_write(ra);
  const ub4 ncol = st->n_wr_col_vxlmqxra2_write_cnk_state;
  if (st->ehs_vxlmqxra2_write_cnk_state == nullptr) {
    write_error(ra, RT_ERR_BADPARAM, "rows committed before the output encodings were set");
    return false;
  }
  if (vxlmqxra2_use_nw_packet(ra, final_pid(w, st->pid_vxlmqxra2_write_cnk_state)))
    return nw_cnk_alloc(ra, st);
  if (w->rel_vxlmqxra2_write == nullptr) {
    write_error(ra, RT_ERR_BADPARAM,
                "a partition kept on this node, but no relation to keep it in");
    return false;
  }
  vxlodl_cnk *cnk = nullptr;
  vxlodlma_t ma;
  if (vxlmdl_cnk_create(&cnk, 0, static_cast<vxlocot_vid_t>(ncol), &ma) != OK_VXLOCOT_RET ||
      cnk == nullptr) {
    write_error(ra, RT_ERR_MEM, "no memory for a chunk");
    return false;
  }
  vxlmdl_cnk_use_relation_heap(cnk);
  vxlodlma_t *sa = nullptr;
  vxlmdl_get_cnk_metalloc(cnk, &sa);
  // Each column gets a vector of its own, under a copy of the encodings in the chunk's arena.
  auto top_of = [&](vxlmqxra2_write_col_t *wc, ub4 c, vxlotp_ehs *e) -> vxlotp_eh * {
    wc->vec =
        vxlodl_vec_alloc(e->nenc_vxlotp_ehs, VXLODL_VEC_PP_CNK, w->vb_size_vxlmqxra2_write, sa);
    if (wc->vec == nullptr) return nullptr;
    vxlodl_vec_init(wc->vec, e->nenc_vxlotp_ehs);
    vxlotp_ehs *copy = nullptr;
    if (vxlotp_ehs_cpy(&copy, e, sa) != OK_VXLOCOT_RET || copy == nullptr) return nullptr;
    vxlodl_vec_set_ehs(wc->vec, copy);
    vxlodl_cnk_set_vec(cnk, wc->vec, static_cast<vxlocot_vid_t>(c));
    return vxlotp_ehs_top(copy);
  };
  const ub4 max_vbufs =
      ncol < VXLMQXRA2_WRITE_INTREL_MAX_CNK_SZ ? VXLMQXRA2_WRITE_INTREL_MAX_CNK_SZ : ncol + 1;
  if (!open_cnk_state(ra, st, cnk, VXLMQXRA2_CHUNK_TYPE_DRAM, max_vbufs, w->vb_size_vxlmqxra2_write,
                      top_of)) {
    write_error(ra, RT_ERR_MEM, "no memory for a chunk's buffers");
    return false;
  }
  return true;
}

// One vector holding all of a VAR column's values and lengths, so that a reader finds them in
// one buffer each.
bool coalesce(vxlodl_cnk *cnk, ub4 c, vxlodlma_t *sa) {
  vxlodl_vec *old = cnk->vecs_vxlodl_cnk[c];
  vxlotp_eh_var *oveh = vxlotp_ehs_var(old->estack_vxlodl_vec);
  const ub4 lw = oveh->lawidth_vxlotp_eh_var;
  const ub4 per = oveh->vbsize_vxlotp_eh_var / lw;
  const ub4 n = oveh->nprows_vxlotp_eh_var;
  ub8 total = 0;
  for (ub4 i = 0; i < n; i++) {
    const ub1 *la = static_cast<const ub1 *>(oveh->vbs_vxlotp_eh_var[i / per]) +
                    static_cast<size_t>(i % per) * lw;
    ub8 len = vxlmqxra2_la_get(la, lw, 0);
    if (len != ~0ull) total += len;
  }
  // Used bytes of each old buffer: replay the writer's buffer switches.
  std::vector<ub8> used(old->nbuf_vxlodl_vec, 0);
  {
    ub4 b = 0;
    ub8 cur = 0;
    for (ub4 i = 0; i < n; i++) {
      const ub1 *la = static_cast<const ub1 *>(oveh->vbs_vxlotp_eh_var[i / per]) +
                      static_cast<size_t>(i % per) * lw;
      ub8 len = vxlmqxra2_la_get(la, lw, 0);
      if (len == ~0ull) len = 0;
      if (cur + len > old->vb_size_vxlodl_vec || (cur == old->vb_size_vxlodl_vec && len > 0)) {
        if (b < used.size()) used[b] = cur;
        b++;
        cur = len;
      } else {
        cur += len;
      }
    }
    if (b < used.size()) used[b] = cur;
  }
  const ub4 vb = total > 0 ? static_cast<ub4>(total) : 1;
  vxlodl_vec *nv = vxlodl_vec_alloc(1, 1, vb, sa);
  if (nv == nullptr) return false;
  vxlodl_vec_init(nv, 1);
  vxlotp_ehs *copy = nullptr;
  if (vxlotp_ehs_cpy(&copy, old->estack_vxlodl_vec, sa) != OK_VXLOCOT_RET || copy == nullptr)
    return false;
  vxlodl_vec_set_ehs(nv, copy);
  vxlodl_vb *nb = vxlodl_vec_get_new_buf(nv, sa);
  if (nb == nullptr) return false;
  ub8 at = 0;
  for (ub4 b = 0; b < old->nbuf_vxlodl_vec; b++) {
    memcpy(static_cast<ub1 *>(nb->data_vxlodl_vb) + at, vxlodl_vec_get_buf(old, b)->data_vxlodl_vb,
           used[b]);
    at += used[b];
  }
  vxlotp_eh_var *nveh = vxlotp_ehs_var(copy);
  nveh->nprows_vxlotp_eh_var = n;
  nveh->nbuf_vxlotp_eh_var = 0;
  for (ub4 k = 0; k < VXLOTP_VAR_LEN_VB_MAX; k++) nveh->vbs_vxlotp_eh_var[k] = nullptr;
  nveh->vbsize_vxlotp_eh_var = n * lw > 0 ? n * lw : lw;
  auto *la = static_cast<ub1 *>(vxlmdl_cnk_get_new_la_buf(cnk, nveh, sa, nullptr));
  if (la == nullptr) return false;
  for (ub4 i = 0; i < n; i++)
    memcpy(la + static_cast<size_t>(i) * lw,
           static_cast<const ub1 *>(oveh->vbs_vxlotp_eh_var[i / per]) +
               static_cast<size_t>(i % per) * lw,
           lw);
  nv->nprows_vxlodl_vec = old->nprows_vxlodl_vec;
  nv->nlrows_vxlodl_vec = old->nlrows_vxlodl_vec;
  cnk->vecs_vxlodl_cnk[c] = nv;
  vxlodl_vec_destroy_dense(old, sa);
  return true;
}

}  // namespace

bool vxlmqxra2_write_coalesce_var(vxlodl_cnk *cnk, ub4 c, vxlodlma_t *sa) {
  return coalesce(cnk, c, sa);
}

void vxlmqxra2_write_cnk_publish(vxlmqxra2_t *ra, vxlocot_pid_t pid, const char *why) {
  vxlmqxra2_write_t *w = as_write(ra);
  vxlmqxra2_write_cnk_state_t *st = &w->cnks_vxlmqxra2_write[pid];
  void *ptr = st->ptr_vxlmqxra2_write_cnk_state;
  if (ptr == nullptr) return;
  const vxlocot_pid_t fpid = final_pid(w, pid);
  const ub4 nrows = st->nrows_vxlmqxra2_write_cnk_state;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
              "[RA_WRITE] publish chunk (%s): final pid: %llu, nrows: %u", why,
              static_cast<unsigned long long>(fpid), nrows);
  st->ptr_vxlmqxra2_write_cnk_state = nullptr;
  st->rows_togo_vxlmqxra2_write_cnk_state = 0;
  if (st->cnktype_vxlmqxra2_write_cnk_state == VXLMQXRA2_CHUNK_TYPE_NETWORK) {
    for (ub4 c = 0; c < st->n_wr_col_vxlmqxra2_write_cnk_state; c++) {
      vxlmqxra2_write_col_t *wc = &st->wr_col_vxlmqxra2_write_cnk_state[c];
      if (wc->veh != nullptr) wc->veh->nprows_vxlotp_eh_var = nrows;
      wc->veh = nullptr;
    }
    w->send_cnk_fp_vxlmqxra2_write(ra, static_cast<vxlodl_ncnk *>(ptr), nrows,
                                   w->relid_vxlmqxra2_write, fpid);
    return;
  }
  auto *cnk = static_cast<vxlodl_cnk *>(ptr);
  vxlodlma_t *sa = nullptr;
  vxlmdl_get_cnk_metalloc(cnk, &sa);
  if (nrows == 0) {
    vxlmdl_cs_cnk_free(cnk);
    return;
  }
  vxlodl_cnk_set_nrow(cnk, nrows);
  bool ok = true;
  for (ub4 c = 0; c < st->n_wr_col_vxlmqxra2_write_cnk_state && ok; c++) {
    vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[c];
    vec->nprows_vxlodl_vec = vec->nlrows_vxlodl_vec = nrows;
    if (vxlotp_ehs_is_var(vec->estack_vxlodl_vec)) {
      vxlotp_eh_var *veh = vxlotp_ehs_var(vec->estack_vxlodl_vec);
      veh->nprows_vxlotp_eh_var = nrows;
      if (vec->nbuf_vxlodl_vec > 1 || veh->nbuf_vxlotp_eh_var > 1) ok = coalesce(cnk, c, sa);
    }
  }
  if (ok) ok = vxlmdlc_precalc_cnk_info(cnk) == OK_VXLOCOT_RET;
  if (ok && w->materialize_gran_vxlmqxra2_write == VXLMQXRA2_MATERIALIZE_GRANULARITY_PARTITION) {
    if (st->part_vxlmqxra2_write_cnk_state == nullptr &&
        vxlmdl_part_create(&st->part_vxlmqxra2_write_cnk_state, fpid) != OK_VXLOCOT_RET)
      ok = false;
    if (ok) ok = vxlmdl_part_put_cnk(st->part_vxlmqxra2_write_cnk_state, cnk) == OK_VXLOCOT_RET;
  } else if (ok) {
    ok = vxlmdl_cswriter_append_cnk(w->rel_vxlmqxra2_write, fpid, cnk) == OK_VXLOCOT_RET;
  }
  if (!ok) {
    vxlmdl_cs_cnk_free(cnk);
    write_error(ra, RT_ERR_MEM, "a chunk could not be published");
  }
}

namespace {

int refuse_encoding(const vxlmqxra2_t *ra, ub4 c, const vxlotp_ehs *e) {
  vxlglog_log(
      VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
      "Writer of relation columns refused: column %u of %llu bits%s cannot hold values of %u "
      "bits%s",
      c, static_cast<unsigned long long>(ra->cols_vxlmqxra2[c].max_width_bits_vxlmqxra2_column),
      ra->cols_vxlmqxra2[c].is_nullable_vxlmqxra2_column ? " with NULLs" : "", e->width_vxlotp_ehs,
      vxlotp_ehs_has_nulls(e) ? " with NULLs" : "");
  return RT_ERR_BADPARAM;
}

int write_set_encoding(vxlmqxra2_t *ra, vxlotp_ehs **vec_ehs, vxlocot_pid_t pid) {
  vxlmqxra2_write_t *w = as_write(ra);
  vxlmqxra2_write_cnk_state_t *st = state_of(ra, pid);
  if (st == nullptr) return RT_ERR_OUTOFRANGE;
  const ub4 ncol = st->n_wr_col_vxlmqxra2_write_cnk_state;
  // What the writer cannot produce is refused before anything changes.
  for (ub4 c = 0; c < ncol; c++) {
    const vxlotp_ehs *e = vec_ehs[c];
    if (vxlotp_ehs_top(e) == nullptr) return RT_ERR_BADPARAM;
    const vxlmqxra2_column_t *col = &ra->cols_vxlmqxra2[c];
    if (!vxlmqxra2_col_holds(ra, c, e)) return refuse_encoding(ra, c, e);
    if (!vxlotp_ehs_is_var(e)) {
      if (e->width_vxlotp_ehs == 0 || e->width_vxlotp_ehs % 8 != 0 ||
          rows_per_buf(w->vb_size_vxlmqxra2_write, e->width_vxlotp_ehs, true) == 0) {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                    "Write accessor refused: column %u of width %u", c, e->width_vxlotp_ehs);
        return RT_ERR_BADPARAM;
      }
      continue;
    }
    if (vxlmqxra2_la_width(e) == 0 ||
        col->length_vxlmqxra2_column == VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE ||
        (col->length_vxlmqxra2_column & VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY) == 0) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Write accessor refused: variable-length column %u without a length array of 1, "
                  "2, 4 or 8 bytes",
                  c);
      return RT_ERR_BADPARAM;
    }
  }
  if (st->ehs_vxlmqxra2_write_cnk_state != nullptr) {
    // The held encodings serve when they lay values out alike and allow NULLs wherever the new
    // ones do: a chunk of NULL bits takes rows without NULLs, not the reverse.
    bool same = true;
    for (ub4 c = 0; c < ncol && same; c++) {
      const vxlotp_ehs *held = st->ehs_vxlmqxra2_write_cnk_state[c];
      boolean eq = FALSE;
      vxlotp_ehs_eq(&eq, held, vec_ehs[c]);
      same = eq != FALSE && (!vxlotp_ehs_has_nulls(vec_ehs[c]) || vxlotp_ehs_has_nulls(held));
    }
    if (same) return RT_OK;
  }
  if (st->ptr_vxlmqxra2_write_cnk_state != nullptr)
    vxlmqxra2_write_cnk_publish(ra, pid, "encoding changed");
  if (st->ehs_vxlmqxra2_write_cnk_state == nullptr) {
    st->ehs_vxlmqxra2_write_cnk_state =
        static_cast<vxlotp_ehs **>(vxlmrtm_calloc(ncol + 1, sizeof(vxlotp_ehs *)));
    if (st->ehs_vxlmqxra2_write_cnk_state == nullptr) {
      write_error(ra, RT_ERR_MEM, "no memory for the output encodings");
      return RT_ERR_MEM;
    }
  }
  vxlmqxra2_tile_t *held = st->ready_vxlmqxra2_write_cnk_state
                               ? ra->tiles_vxlmqxra2[st->buf_vxlmqxra2_write_cnk_state]
                               : nullptr;
  vxlmpr_ctx_t *pr = nullptr;
  vxlmpr_get_ctx(&pr);
  ub4 per_tile = ra->n_rows_vxlmqxra2;
  bool has_vl = false;
  for (ub4 c = 0; c < ncol; c++) {
    vxlotp_ehs_destroy(st->ehs_vxlmqxra2_write_cnk_state[c], &VXLMRTM_DLCOMMON_CTX);
    st->ehs_vxlmqxra2_write_cnk_state[c] = nullptr;
    vxlotp_ehs *copy = nullptr;
    if (vxlotp_ehs_cpy(&copy, vec_ehs[c], &VXLMRTM_DLCOMMON_CTX) != OK_VXLOCOT_RET ||
        copy == nullptr) {
      write_error(ra, RT_ERR_MEM, "no memory for the output encodings");
      return RT_ERR_MEM;
    }
    st->ehs_vxlmqxra2_write_cnk_state[c] = copy;
    vxlmqxra2_column_t *col = &ra->cols_vxlmqxra2[c];
    vxlmqxra2_write_col_t *wc = &st->wr_col_vxlmqxra2_write_cnk_state[c];
    if (vxlotp_ehs_is_var(copy)) {
      vxlotp_eh_var *veh = vxlotp_ehs_var(copy);
      vxlotp_eh_var_reset(veh);
      veh->vbsize_vxlotp_eh_var = w->vb_size_vxlmqxra2_write;
      wc->enc_metadata.len_width_vxlmqxra2_metadata_enc = veh->lawidth_vxlotp_eh_var;
      wc->enc_metadata.pla_width_vxlmqxra2_metadata_enc =
          (col->length_vxlmqxra2_column & VXLOCOTY_METADATA_TYPE_PREFIX_LENGTH_ARRAY)
              ? VXLOTP_LAW_FOUR
              : VXLOTP_LAW_INV;
      has_vl = true;
      // Gathering a variable-length output takes its kernels from the output encoding.
      const vxlmpr_dtype latype = vxlmpr_dtype_get_from_enc(copy);
      if (pr != nullptr) {
        col->bvsel_vlen_fp_vxlmqx_col = vxlmpr_bvsel_vlen_fp_get(pr, latype, 1);
        col->bvsel_vlen_pad_to_unpad_fp_vxlmqx_col =
            vxlmpr_bvsel_vlen_pad_to_unpad_fp_get(pr, latype, 1);
      }
    } else {
      const ub8 bits = copy->width_vxlotp_ehs + (vxlotp_ehs_has_nulls(copy) ? 1 : 0);
      const ub8 limit = col->buf_size_vxlmqxra2_column * 8 / bits;
      if (limit < per_tile) per_tile = static_cast<ub4>(limit);
      wc->enc_metadata = {VXLOTP_LAW_INV, VXLOTP_LAW_INV};
    }
    if (held != nullptr) {
      held->cols_vxlmqxra2_tile[c].encstack_vxlmqx_col = copy;
      held->cols_vxlmqxra2_tile[c].charset_vxlmqx_col = charset_of(copy);
      held->write_info_vxlmqxra2_tile.enc_metadata_vxlmqxra2_write_info[c] = wc->enc_metadata;
    }
  }
  st->nrows_per_tile_vxlmqxra2_write_cnk_state = per_tile;
  if (held != nullptr) held->write_info_vxlmqxra2_tile.n_rows_vxlmqxra2_write_info = per_tile;
  st->has_vl_vxlmqxra2_write_cnk_state = has_vl;
  return RT_OK;
}

vxlmqxra2_write_info_t *write_get_tiles(vxlmqxra2_t *ra, vxlmqx_col_t **tile_ptr,
                                        vxlocot_pid_t pid) {
  *tile_ptr = nullptr;
  vxlmqxra2_write_cnk_state_t *st = state_of(ra, pid);
  if (st == nullptr) return nullptr;
  if (st->ready_vxlmqxra2_write_cnk_state) {
    vxlmqxra2_tile_t *t = ra->tiles_vxlmqxra2[st->buf_vxlmqxra2_write_cnk_state];
    *tile_ptr = t->cols_vxlmqxra2_tile;
    return &t->write_info_vxlmqxra2_tile;
  }
  vxlmqxra2_tile_t *t = vxlmqxrp2_get_columns(ra);
  if (t == nullptr) {
    write_error(ra, RT_ERR_LISTEMPTY, "no free tile");
    return nullptr;
  }
  st->buf_vxlmqxra2_write_cnk_state = t->bid_vxlmqxra2_tile;
  t->write_info_vxlmqxra2_tile.n_rows_vxlmqxra2_write_info =
      st->nrows_per_tile_vxlmqxra2_write_cnk_state;
  for (ub4 c = 0; c < st->n_wr_col_vxlmqxra2_write_cnk_state; c++) {
    vxlmqx_col_t *d = &t->cols_vxlmqxra2_tile[c];
    t->write_info_vxlmqxra2_tile.enc_metadata_vxlmqxra2_write_info[c] =
        st->wr_col_vxlmqxra2_write_cnk_state[c].enc_metadata;
    d->used_data_vxlmqx_col = 0;
    d->pad_vxlmqx_col = 0;
    d->nullbitvec_startidx_vxlmqx_col = 0;
    if (d->has_nulls_vxlmqx_col && d->la_vxlmqx_col == nullptr)
      d->nullbitvec_vxlmqx_col = d->data_vxlmqx_col + d->len_data_vxlmqx_col;
    if (st->ehs_vxlmqxra2_write_cnk_state != nullptr) {
      d->encstack_vxlmqx_col = st->ehs_vxlmqxra2_write_cnk_state[c];
      d->charset_vxlmqx_col = charset_of(d->encstack_vxlmqx_col);
    }
  }
  st->ready_vxlmqxra2_write_cnk_state = TRUE;
  *tile_ptr = t->cols_vxlmqxra2_tile;
  return &t->write_info_vxlmqxra2_tile;
}

}  // namespace

void vxlmqxra2_pack_padded_var(vxlotp_ehs *const *ehs, vxlmqx_col_t *cols, ub4 ncols, ub4 n_rows) {
  if (ehs == nullptr) return;
  for (ub4 c = 0; c < ncols; c++) {
    vxlmqx_col_t *d = &cols[c];
    if (d->pad_vxlmqx_col == 0) continue;
    const vxlotp_ehs *e = ehs[c];
    if (e == nullptr || !vxlotp_ehs_is_var(e)) continue;
    switch (vxlmqxra2_la_width(e)) {
      case 1:
        vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB1_TRUE(d, n_rows);
        break;
      case 2:
        vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB2_TRUE(d, n_rows);
        break;
      case 4:
        vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB4_TRUE(d, n_rows);
        break;
      default:
        vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB8_TRUE(d, n_rows);
        break;
    }
    d->pad_vxlmqx_col = 0;
  }
}

ub8 vxlmqxra2_write_varlen_fits(const ub1 *len_array, ub4 la_width, ub8 avail, ub4 n_rows,
                                ub4 *rows_that_fit, ub8 *used_size) {
  ub8 sum = 0;
  ub4 fit = 0;
  ub8 used = 0;
  bool inside = true;
  for (ub4 k = 0; k < n_rows; k++) {
    ub8 len = vxlmqxra2_la_get(len_array, la_width, k);
    if (len == ~0ull) len = 0;
    sum += len;
    if (inside && (sum < avail || (sum == avail && len != 0))) {
      fit = k + 1;
      used = sum;
    } else {
      inside = false;
    }
  }
  *rows_that_fit = fit;
  *used_size = used;
  return sum;
}

namespace {

// Rows of the tile from `row` on that column c's current buffers can take, at most `want`.
ub4 capacity(vxlmqxra2_write_cnk_state_t *st, ub4 c, const vxlmqx_col_t *d, ub4 row, ub4 want,
             const ub8 *voff) {
  vxlmqxra2_write_col_t *wc = &st->wr_col_vxlmqxra2_write_cnk_state[c];
  if (wc->veh == nullptr) {
    const ub4 r = rows_per_buf(st->vb_vxlmqxra2_write_cnk_state,
                               wc->col_width_vxlmqxra2_write_column, wc->has_nulls);
    const ub4 left = r > wc->rows_in_buf ? r - wc->rows_in_buf : 0;
    return left < want ? left : want;
  }
  const ub4 lw = wc->veh->lawidth_vxlotp_eh_var;
  const ub4 slots = static_cast<ub4>((wc->la_buf_limit - wc->la_buf) / lw);
  const ub4 lim = slots < want ? slots : want;
  ub8 room = static_cast<ub8>(wc->vbuf_limit - wc->dram_buf);
  (void)voff;
  ub4 k = 0;
  for (; k < lim; k++) {
    ub8 len = vxlmqxra2_la_get(d->la_vxlmqx_col, lw, row + k);
    if (len == ~0ull) len = 0;
    if (len > room) break;
    room -= len;
  }
  return k;
}

// Copies s rows from tile row `row` of column c into its current buffers.
void copy_rows(vxlmqxra2_t *ra, vxlmqxra2_write_cnk_state_t *st, ub4 c, const vxlmqx_col_t *d,
               ub4 row, ub4 s, ub8 *voff) {
  vxlmqxra2_write_col_t *wc = &st->wr_col_vxlmqxra2_write_cnk_state[c];
  if (wc->veh != nullptr) {
    const ub4 lw = wc->veh->lawidth_vxlotp_eh_var;
    const ub1 *la = d->la_vxlmqx_col + static_cast<size_t>(row) * lw;
    const ub8 bytes = vxlmqxra2_la_bytes(la, lw, s);
    vxlmqxrp2_write_data(ra, la, wc->la_buf, static_cast<ub8>(s) * lw);
    wc->la_buf += static_cast<size_t>(s) * lw;
    wc->veh->nprows_vxlotp_eh_var += s;
    vxlmqxrp2_write_data(ra, d->data_vxlmqx_col + voff[c], wc->dram_buf, bytes);
    wc->dram_buf += bytes;
    voff[c] += bytes;
    return;
  }
  const ub4 wb = (wc->col_width_vxlmqxra2_write_column + 7) / 8;
  // A relation kept here is read by a later task: its values need not pass through the cache.
  if (st->cnktype_vxlmqxra2_write_cnk_state == VXLMQXRA2_CHUNK_TYPE_DRAM)
    vxlmqxrp2_write_data_stream(ra, d->data_vxlmqx_col + static_cast<size_t>(row) * wb,
                                wc->dram_buf, static_cast<ub8>(s) * wb);
  else
    vxlmqxrp2_write_data(ra, d->data_vxlmqx_col + static_cast<size_t>(row) * wb, wc->dram_buf,
                         static_cast<ub8>(s) * wb);
  if (wc->has_nulls) {
    if (d->has_nulls_vxlmqx_col && d->nullbitvec_vxlmqx_col != nullptr)
      vxlmqxra2_bv_copy_bitvector_backwards(wc->vbuf_limit, d->nullbitvec_vxlmqx_col,
                                            wc->rows_in_buf,
                                            d->nullbitvec_startidx_vxlmqx_col + row, s);
    else
      vxlmqxra2_bv_clear_bitvector(wc->vbuf_limit, wc->rows_in_buf, s);
  }
  wc->dram_buf += static_cast<size_t>(s) * wb;
  wc->rows_in_buf += s;
}

// Gathers the selected rows of the tile in place; returns their count.
ub4 bvcompact(vxlmqxra2_t *ra, vxlmqxra2_write_cnk_state_t *st, vxlmqxra2_tile_t *t, ub4 n_rows) {
  vxlmqxra2_write_t *w = as_write(ra);
  vxlmqxra2_ext_bvgather_t *g = &ra->bvgather_vxlmqxra2;
  const ub8 *bvs;
  if (g->bv_ra != nullptr && g->bv_ra != ra)
    bvs = static_cast<const ub8 *>(g->dmem_address);
  else
    bvs = reinterpret_cast<const ub8 *>(
        t->cols_vxlmqxra2_tile[ra->n_cols_vxlmqxra2 - 1].data_vxlmqx_col);
  const ub4 nsel =
      vxlmqxra2_utils_compute_selection_vector(bvs, 0, n_rows, w->selrows_vxlmqxra2_write);
  for (ub4 c = 0; c < st->n_wr_col_vxlmqxra2_write_cnk_state; c++) {
    vxlmqx_col_t *d = &t->cols_vxlmqxra2_tile[c];
    const vxlotp_ehs *e = st->ehs_vxlmqxra2_write_cnk_state[c];
    const bool var = vxlotp_ehs_is_var(e);
    if (vxlmqxra2_utils_apply_selection_vector(
            &ra->cols_vxlmqxra2[c], d, d, w->selrows_vxlmqxra2_write, nsel,
            var ? 0 : e->width_vxlotp_ehs) != VXLMPR_DTYPE_RET_OK)
      return ~0u;
    if (!var && d->has_nulls_vxlmqx_col && d->nullbitvec_vxlmqx_col != nullptr)
      vxlmqxra2_bv_apply_selection_on_nullbv(d, w->selrows_vxlmqxra2_write,
                                             d->nullbitvec_vxlmqx_col,
                                             d->nullbitvec_startidx_vxlmqx_col, nsel);
  }
  return nsel;
}

// NULLs in a column whose chunk says it has none: a chunk of fixed-width values without room
// for NULL bits is closed first, and the partition's next chunks record NULLs; a string chunk
// (its NULLs all-ones lengths) has its header say so from here on.
void note_first_nulls(vxlmqxra2_t *ra, vxlmqxra2_write_cnk_state_t *st, const vxlmqxra2_tile_t *t,
                      vxlocot_pid_t pid) {
  for (ub4 c = 0; c < st->n_wr_col_vxlmqxra2_write_cnk_state; c++) {
    const vxlmqx_col_t *d = &t->cols_vxlmqxra2_tile[c];
    if (!d->has_nulls_vxlmqx_col || st->nulls_seen_vxlmqxra2_write_cnk_state[c]) continue;
    st->nulls_seen_vxlmqxra2_write_cnk_state[c] = TRUE;
    vxlmqxra2_write_col_t *wc = &st->wr_col_vxlmqxra2_write_cnk_state[c];
    if (vxlotp_ehs_is_var(st->ehs_vxlmqxra2_write_cnk_state[c])) {
      st->ehs_vxlmqxra2_write_cnk_state[c]->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh = TRUE;
      if (st->ptr_vxlmqxra2_write_cnk_state != nullptr && wc->veh != nullptr) {
        wc->veh->hdr_vxlotp_eh_var.has_nulls_vxlotp_eh = TRUE;
        wc->has_nulls = TRUE;
      }
      continue;
    }
    if (st->ptr_vxlmqxra2_write_cnk_state != nullptr && !wc->has_nulls)
      vxlmqxra2_write_cnk_publish(ra, pid, "NULLs arrived");
  }
}

// Where row `row` does not fit: the new buffers the full columns need (*need), whether one of
// them has no room for another buffer in this chunk (*la_full), whether a value is longer than
// any value buffer (*too_long).
void buffers_needed(vxlmqxra2_write_cnk_state_t *st, const vxlmqxra2_tile_t *t, ub4 row, ub8 *vo,
                    ub4 *need, bool *la_full, bool *too_long) {
  for (ub4 c = 0; c < st->n_wr_col_vxlmqxra2_write_cnk_state; c++) {
    vxlmqxra2_write_col_t *wc = &st->wr_col_vxlmqxra2_write_cnk_state[c];
    const vxlmqx_col_t *d = &t->cols_vxlmqxra2_tile[c];
    if (wc->veh == nullptr) {
      if (capacity(st, c, d, row, 1, vo) == 0) {
        (*need)++;
        if (col_share_spent(st, c)) *la_full = true;
      }
      continue;
    }
    const ub4 lw = wc->veh->lawidth_vxlotp_eh_var;
    if (wc->la_buf + lw > wc->la_buf_limit) {
      (*need)++;
      if (wc->veh->nbuf_vxlotp_eh_var >= VXLOTP_VAR_LEN_VB_MAX) *la_full = true;
    }
    ub8 len = vxlmqxra2_la_get(d->la_vxlmqx_col, lw, row);
    if (len == ~0ull) len = 0;
    if (len > static_cast<ub8>(wc->vbuf_limit - wc->dram_buf)) {
      (*need)++;
      if (len > st->vb_vxlmqxra2_write_cnk_state) *too_long = true;
      if (col_share_spent(st, c)) *la_full = true;
    }
  }
}

// New value and length buffers for the columns where row `row` does not fit; false when
// memory runs out.
bool grow_buffers(vxlmqxra2_write_cnk_state_t *st, const vxlmqxra2_tile_t *t, ub4 row, ub8 *vo) {
  bool ok = true;
  for (ub4 c = 0; c < st->n_wr_col_vxlmqxra2_write_cnk_state && ok; c++) {
    vxlmqxra2_write_col_t *wc = &st->wr_col_vxlmqxra2_write_cnk_state[c];
    const vxlmqx_col_t *d = &t->cols_vxlmqxra2_tile[c];
    if (wc->veh == nullptr) {
      if (capacity(st, c, d, row, 1, vo) == 0) ok = add_vbuf(st, c);
      continue;
    }
    const ub4 lw = wc->veh->lawidth_vxlotp_eh_var;
    if (wc->la_buf + lw > wc->la_buf_limit) ok = add_la_buf(st, c);
    ub8 len = vxlmqxra2_la_get(d->la_vxlmqx_col, lw, row);
    if (len == ~0ull) len = 0;
    if (ok && len > static_cast<ub8>(wc->vbuf_limit - wc->dram_buf)) ok = add_vbuf(st, c);
  }
  return ok;
}

// The tile's first w_rows rows into the partition's chunks, chunk after chunk: as many rows as
// every column has room for, then new buffers within the chunk's budget, or the next chunk.
// Returns the rows written (fewer on an error, recorded).
ub4 append_rows(vxlmqxra2_t *ra, vxlmqxra2_write_cnk_state_t *st, const vxlmqxra2_tile_t *t,
                ub4 w_rows, ub8 *vo, vxlocot_pid_t pid) {
  const ub4 ncol = st->n_wr_col_vxlmqxra2_write_cnk_state;
  ub4 row = 0;
  bool publish_after = false;
  while (row < w_rows) {
    if (st->ptr_vxlmqxra2_write_cnk_state == nullptr && !cnk_alloc(ra, st)) break;
    ub4 s = w_rows - row;
    for (ub4 c = 0; c < ncol && s > 0; c++)
      s = capacity(st, c, &t->cols_vxlmqxra2_tile[c], row, s, vo);
    if (s > 0) {
      for (ub4 c = 0; c < ncol; c++) copy_rows(ra, st, c, &t->cols_vxlmqxra2_tile[c], row, s, vo);
      row += s;
      st->nrows_vxlmqxra2_write_cnk_state += s;
      continue;
    }
    // Some column's buffer is full: new buffers for the full ones, within the chunk's budget.
    ub4 need = 0;
    bool la_full = false, too_long = false;
    buffers_needed(st, t, row, vo, &need, &la_full, &too_long);
    if (too_long) {
      write_error(ra, RT_ERR_OUTOFRANGE, "a variable-length value is longer than a value buffer");
      break;
    }
    if (la_full ||
        st->nvbufs_vxlmqxra2_write_cnk_state + need > st->max_vbufs_vxlmqxra2_write_cnk_state) {
      // A fresh chunk takes at least one row; one that cannot would be published empty forever.
      if (st->nrows_vxlmqxra2_write_cnk_state == 0) {
        write_error(ra, RT_ERR_OUTOFRANGE, "a row fits in no chunk of this packet size");
        break;
      }
      vxlmqxra2_write_cnk_publish(ra, pid, "max vbufs");
      publish_after = false;
      continue;
    }
    if (!grow_buffers(st, t, row, vo)) {
      write_error(ra, RT_ERR_MEM, "no memory for a value buffer");
      break;
    }
    if (st->nvbufs_vxlmqxra2_write_cnk_state >= st->max_vbufs_vxlmqxra2_write_cnk_state)
      publish_after = true;
  }
  if (publish_after && st->ptr_vxlmqxra2_write_cnk_state != nullptr)
    vxlmqxra2_write_cnk_publish(ra, pid, "max vbufs");
  return row;
}

void write_commit(vxlmqxra2_t *ra, ub4 n_rows, vxlocot_pid_t pid) {
  if (n_rows == 0) return;
  vxlmqxra2_write_cnk_state_t *st = state_of(ra, pid);
  if (st == nullptr) return;
  if (!st->ready_vxlmqxra2_write_cnk_state) {
    write_error(ra, RT_ERR_BADPARAM, "rows committed without a tile");
    return;
  }
  vxlmqxra2_tile_t *t = ra->tiles_vxlmqxra2[st->buf_vxlmqxra2_write_cnk_state];
  const ub4 ncol = st->n_wr_col_vxlmqxra2_write_cnk_state;
  auto release = [&] {
    st->ready_vxlmqxra2_write_cnk_state = FALSE;
    vxlmqxrp2_write_enqueue_tile(ra, t);
  };
  if (n_rows > ra->n_rows_vxlmqxra2 || st->ehs_vxlmqxra2_write_cnk_state == nullptr) {
    write_error(ra, RT_ERR_BADPARAM,
                "more rows committed than a tile holds, or no output encodings");
    release();
    return;
  }
  vxlmqxra2_pack_padded_var(st->ehs_vxlmqxra2_write_cnk_state, t->cols_vxlmqxra2_tile, ncol,
                            n_rows);
  ub4 w_rows = n_rows;
  if (vxlmqxra2_has_ext(ra, VXLMQXRA2_EXT_TYPES_BVGATHER)) {
    w_rows = bvcompact(ra, st, t, n_rows);
    if (w_rows == ~0u) {
      write_error(ra, RT_ERR_NOTIMPLEMENTED, "no gather for an output column");
      release();
      return;
    }
  }
  note_first_nulls(ra, st, t, pid);
  ub8 voff[VXLMQXRA2_WRITE_INTREL_MAX_CNK_SZ + 1] = {};
  ub8 *vo = ncol <= VXLMQXRA2_WRITE_INTREL_MAX_CNK_SZ
                ? voff
                : static_cast<ub8 *>(vxlmrtm_calloc(ncol, sizeof(ub8)));
  if (vo == nullptr) {
    write_error(ra, RT_ERR_MEM, "no memory to commit");
    release();
    return;
  }
  const ub4 row = append_rows(ra, st, t, w_rows, vo, pid);
  if (vo != voff) vxlmrtm_free(vo);
  release();
  ra->stats_vxlmqxra2->prows += row;
}

void write_publish_data(vxlmqxra2_t *ra, boolean is_eod) {
  vxlmqxra2_write_t *w = as_write(ra);
  if (w->cnks_vxlmqxra2_write == nullptr) return;
  const bool part_gran =
      w->materialize_gran_vxlmqxra2_write == VXLMQXRA2_MATERIALIZE_GRANULARITY_PARTITION;
  if (!is_eod && !w->preserve_pid_vxlmqxra2_write && !part_gran) return;
  for (ub4 p = 0; p < w->n_part_vxlmqxra2_write; p++) {
    vxlmqxra2_write_cnk_state_t *st = &w->cnks_vxlmqxra2_write[p];
    vxlmqxra2_write_cnk_publish(ra, p, "end of data/partition");
    if (!part_gran || st->part_vxlmqxra2_write_cnk_state == nullptr) continue;
    vxlmqxra2_ctx_t *m = ra->ctx_vxlmqxra2;
    vxlmdl_rel *rel = w->rel_vxlmqxra2_write;
    const bool overflow = rel != nullptr && rel->pool_vxlmdl_rel == OVERFLOW_VXLODL_POOL;
    // No tracker of the task reads on into this relation (a replicated input's trackers are
    // this core's own): this core reads its spilled rows again itself, once all of them are
    // written: at the end of a unit (a partition, the whole relation), or of the data when
    // reading by chunk windows, whose partitions crossed meanwhile add to the same partition.
    const bool keep = !vxlmqxrm2_reads_on_into(m, rel);
    if (keep && m->read_cor_vxlmqxrm2 == VXLMQXRM2_COR_CNKV && !is_eod) continue;
    vxlmdl_part *part = st->part_vxlmqxra2_write_cnk_state;
    st->part_vxlmqxra2_write_cnk_state = nullptr;
    vxlocot_ret_t rc;
    if (keep) {
      // One unit reads what the unit before spilled: a second hand-over before it would lose
      // the first.
      rc = m->spill_part_vxlmqxrm2 != nullptr
               ? FUNKNOWN_VXLOCOT_RET
               : vxlmdl_cswriter_publish_overflow_partition(nullptr, part);
      if (rc == OK_VXLOCOT_RET) m->spill_part_vxlmqxrm2 = part;
    } else if (overflow) {
      // Behind the partitions already there: the input's trackers hand it out once, to
      // whichever core of the task draws next (this one draws again after every partition).
      rc = vxlmdl_cswriter_publish_overflow_partition(rel, part);
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                  "Spilled partition %llu into overflow relation %u on core %u (%d)",
                  static_cast<unsigned long long>(vxlmdl_part_get_pid(part)), rel->oid_vxlmdl_rel,
                  vxlmrt_get_core_id(), static_cast<int>(rc));
    } else {
      rc = vxlmdl_cswriter_insert_partition(rel, part);
    }
    if (rc == OK_VXLOCOT_RET && (overflow || m->spill_part_vxlmqxrm2 == part))
      m->spilled_parts_vxlmqxrm2++;
    if (rc != OK_VXLOCOT_RET) {
      vxlmdl_part_destroy(part);
      write_error(ra, RT_ERR_MEM, "a partition could not be handed over");
    }
  }
}

void write_stop(vxlmqxra2_t *ra, boolean is_eod) {
  vxlmqxra2_write_t *w = as_write(ra);
  write_publish_data(ra, is_eod);
  vxlmqxrp2_write_cleanup(ra);
  if (w->cnks_vxlmqxra2_write == nullptr) return;
  for (ub4 p = 0; p < w->n_part_vxlmqxra2_write; p++) {
    vxlmqxra2_write_cnk_state_t *st = &w->cnks_vxlmqxra2_write[p];
    // Whatever was not handed over (not at the end of the data) goes with the writer.
    cnk_free(st);
    if (st->part_vxlmqxra2_write_cnk_state != nullptr) {
      vxlmdl_part_destroy(st->part_vxlmqxra2_write_cnk_state);
      st->part_vxlmqxra2_write_cnk_state = nullptr;
    }
    if (st->ehs_vxlmqxra2_write_cnk_state == nullptr) continue;
    for (ub4 c = 0; c < st->n_wr_col_vxlmqxra2_write_cnk_state; c++)
      vxlotp_ehs_destroy(st->ehs_vxlmqxra2_write_cnk_state[c], &VXLMRTM_DLCOMMON_CTX);
    vxlmrtm_free(st->ehs_vxlmqxra2_write_cnk_state);
    st->ehs_vxlmqxra2_write_cnk_state = nullptr;
  }
}

}  // namespace

// ---- Dispatch by kind ----

int vxlmqxra2_write_start(vxlmqxra2_t *ra) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE) return vxlmqxra2_dmem_write_start(ra);
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_WRITE) return write_start(ra);
  VXL_UNREACHABLE();
}

void vxlmqxra2_write_config(vxlmqxra2_t *ra) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE) return vxlmqxra2_dmem_write_config_impl(ra);
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_WRITE) return;
  VXL_UNREACHABLE();
}

vxlmqxra2_write_info_t *vxlmqxra2_write_get_tiles(vxlmqxra2_t *ra, vxlmqx_col_t **tile_ptr,
                                                  vxlocot_pid_t pid) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE)
    return vxlmqxra2_dmem_write_get_tiles_impl(ra, tile_ptr);
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_WRITE) return write_get_tiles(ra, tile_ptr, pid);
  VXL_UNREACHABLE();
}

int vxlmqxra2_write_set_encoding(vxlmqxra2_t *ra, vxlotp_ehs **vec_ehs, vxlocot_pid_t pid) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE) {
    for (ub4 s = 0; vec_ehs != nullptr && s < ra->n_cols_vxlmqxra2; s++)
      if (ra->cols_vxlmqxra2[s].type_vxlmqxra2_column == VXLMQXRA2_COLUMN_TYPE_COL &&
          vec_ehs[s] != nullptr && !vxlmqxra2_col_holds(ra, s, vec_ehs[s]))
        return refuse_encoding(ra, s, vec_ehs[s]);
    vxlmqxra2_dmem_write_set_encoding_impl(ra, vec_ehs);
    return RT_OK;
  }
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_WRITE) return write_set_encoding(ra, vec_ehs, pid);
  VXL_UNREACHABLE();
}

void vxlmqxra2_write_commit(vxlmqxra2_t *ra, ub4 n_rows, vxlocot_pid_t pid) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE)
    return vxlmqxra2_dmem_write_commit_impl(ra, n_rows);
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_WRITE) return write_commit(ra, n_rows, pid);
  VXL_UNREACHABLE();
}

void vxlmqxra2_write_publish_data(vxlmqxra2_t *ra, boolean is_eod) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE) return;
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_WRITE) return write_publish_data(ra, is_eod);
  VXL_UNREACHABLE();
}

void vxlmqxra2_write_stop(vxlmqxra2_t *ra, boolean is_eod) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE) return;
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_WRITE) return write_stop(ra, is_eod);
  VXL_UNREACHABLE();
}

void vxlmqxra2_write_destroy(vxlmqxra2_t *ra) {
  if (ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_WRITE &&
      ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_DMEM_WRITE)
    VXL_UNREACHABLE();
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_WRITE) write_stop(ra, FALSE);
  vxlmqxra2_cleanup(ra);
}

// ---- Network chunks ----

boolean vxlmqxra2_use_nw_packet(const vxlmqxra2_t *ra, vxlocot_pid_t final_pid) {
  const vxlmqxra2_write_t *w = reinterpret_cast<const vxlmqxra2_write_t *>(ra);
  if (!w->nw_ra_vxlmqxra2_write) return FALSE;
  if (w->op_dest_type_vxlmqxra2_write != VXLOQC_DEST_VEXAL_UCAST) return TRUE;
  const ub8 node = final_pid % w->sdop_vxlmqxra2_write + 1;
  return node == vxlmrtnw_get_clid() ? FALSE : TRUE;
}

void vxlmqxra2_nw_free_cnk(vxlodl_ncnk *ncnk) {
  void *pkt = nullptr, *payload = nullptr;
  ub4 len = 0;
  vxlmdl_get_nw_pckt(ncnk, 0, &pkt, &payload, &len);
  vxlmrtm_free_nw(pkt);
}
