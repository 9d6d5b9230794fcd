#include "colstore/reads/chunk_window.h"

#include <cstring>

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/versions/transaction_meta.h"
#include "runtime/panic.h"

namespace {

constexpr size_t kColBytes = 2 * sizeof(ub1 *) + sizeof(ub4);

size_t window_stride(ub4 ncols) {
  // Rounded up so that every window of a block stays pointer-aligned.
  size_t sz = sizeof(vxlmdlq_cnkv_t) + kColBytes * ncols;
  return (sz + 7) & ~static_cast<size_t>(7);
}

void window_setup_arrays(vxlmdlq_cnkv_t *w, ub4 ncols) {
  w->ncols_vxlmdlq_cnkv = static_cast<vxlocot_colid_t>(ncols);
  w->coladdr_vxlmdlq_cnkv = reinterpret_cast<ub1 **>(w + 1);
  w->nullbitvec_vxlmdlq_cnkv = w->coladdr_vxlmdlq_cnkv + ncols;
  w->nullbitvec_startidx_vxlmdlq_cnkv = reinterpret_cast<ub4 *>(w->nullbitvec_vxlmdlq_cnkv + ncols);
}

inline ub4 col_bytes(const vxlmdlq_cnk_iter_col_t *c) {
  return (c->cwidth_vxlmdlq_cnk_iter_col + 7) / 8;
}
inline ub4 col_cap(const vxlmdlq_cnk_iter_col_t *c) {
  return static_cast<ub4>(8ull * c->vb_size_vxlmdlq_cnk_iter_col /
                          (c->cwidth_vxlmdlq_cnk_iter_col + 1ull));
}
inline ub4 bitmap_bytes(const vxlmdlq_cnk_iter_col_t *c) {
  return (col_cap(c) + 7) / 8;
}

inline vxlodl_cnk *data_chunk(const vxlmdlq_cnk_iter_t *it) {
  return it->cnk_vxlmdlq_cnk_iter;
}

// The chunk vector that holds query column l.
ub4 vec_index(const vxlmdlq_cnk_iter_t *it, ub4 l) {
  const vxlmdlq_schema_t *s = it->schema_vxlmdlq_cnk_iter;
  if (s == nullptr || it->is_overflow_cnk_vxlmdlq_cnk_iter) return l;
  return s->map_vxlmdlq_schema[l];
}

// The top header unchecked, for the walk's per-row steps: check_column has seen it there.
inline const vxlotp_eh *first_header(const vxlodl_vec *vec) {
  return vec->estack_vxlodl_vec->encs_vxlotp_ehs[0];
}

// The value buffer's data, or NULL when the vector has no such buffer.
ub1 *buffer_data(const vxlodl_vec *vec, ub4 bufx) {
  if (bufx >= vec->nbuf_vxlodl_vec) return nullptr;
  const vxlodl_vb *vb = vxlodl_vec_get_buf(vec, bufx);
  return vb == nullptr ? nullptr : static_cast<ub1 *>(vb->data_vxlodl_vb);
}

// Length of row `row` of a variable-length column, 0 for a NULL: an all-ones
// length is the NULL marker whatever the header's NULL flag says, as the
// accessors and kernels read it. The length arrays were checked on
// positioning.
ub8 var_len(const vxlotp_eh_var *veh, ub4 row, ub2 **entry, const char *who) {
  ub4 lw = veh->lawidth_vxlotp_eh_var;
  if (lw != 1 && lw != 2 && lw != 4 && lw != 8) {
    vxlgrter_panic_handler(VXLGRTER_CODE_SHOULDNOTREACH, nullptr, __FILE__, __LINE__, who);
  }
  ub8 pos = static_cast<ub8>(row) * lw;
  ub1 *p = static_cast<ub1 *>(veh->vbs_vxlotp_eh_var[pos / veh->vbsize_vxlotp_eh_var]) +
           pos % veh->vbsize_vxlotp_eh_var;
  if (entry != nullptr) *entry = reinterpret_cast<ub2 *>(p);
  ub8 len = vxlodl_var_get_len(veh, row);
  if (vxlodl_var_len_is_null(len)) return 0;
  return len;
}

struct WalkCtx {
  vxlmdlq_cnk_iter_t *it;
  vxlodl_cnk *d;
  boolean varlen;
};

inline const vxlodl_vec *col_vec(const WalkCtx &w, ub4 l) {
  return w.it->colmet_vxlmdlq_cnk_iter[l].vec_vxlmdlq_cnk_iter_col;
}
inline const vxlotp_eh_var *col_veh(const WalkCtx &w, ub4 l) {
  return reinterpret_cast<const vxlotp_eh_var *>(first_header(col_vec(w, l)));
}

// Boundary test: false when the next value (row `row`) does not fit in the
// cursor's current buffer.
bool fits(const WalkCtx &w, ub4 l, ub4 row) {
  const vxlmdlq_cnk_iter_col_t *c = &w.it->colmet_vxlmdlq_cnk_iter[l];
  if (c->length_vec_vxlmdlq_cnk_iter_col != nullptr) {
    if (row >= w.d->nrow_vxlodl_cnk) return true;
    ub8 len = var_len(col_veh(w, l), row, nullptr, "vxlmdlq_cnk_iter_col_on_vb_boundary");
    return c->offset_vxlmdlq_cnk_iter_col + len <= c->vb_size_vxlmdlq_cnk_iter_col;
  }
  if (c->var_vxlmdlq_cnk_iter_col) return true;
  sb8 b = col_bytes(c);
  sb8 n = c->offset_vxlmdlq_cnk_iter_col + b;
  sb8 vb = c->vb_size_vxlmdlq_cnk_iter_col;
  if (n > vb) return false;
  if (c->nullable_vxlmdlq_cnk_iter_col && n > vb - ((n / b) + 7) / 8) return false;
  return true;
}

inline void next_buffer(vxlmdlq_cnk_iter_col_t *c) {
  c->vb_vxlmdlq_cnk_iter_col++;
  c->offset_vxlmdlq_cnk_iter_col = 0;
}

// Rows of each length array of column l (vb_size / entry width, checked on positioning); 0 for
// a column without lengths. A window ends with an array: the window's readers take each
// column's lengths from one array, and a tile cut short at an array's end inside a window would
// put a filter's bits for the rows after it where the gatherer of the window does not look for
// them.
ub4 length_array_rows(const WalkCtx &w, ub4 l) {
  const vxlmdlq_cnk_iter_col_t *c = &w.it->colmet_vxlmdlq_cnk_iter[l];
  if (c->length_vec_vxlmdlq_cnk_iter_col == nullptr && !c->var_vxlmdlq_cnk_iter_col) return 0;
  const vxlotp_eh_var *veh = col_veh(w, l);
  return veh == nullptr ? 0 : veh->vbsize_vxlotp_eh_var / veh->lawidth_vxlotp_eh_var;
}

// Rows column l can take from row `row` on without leaving its buffer or its length array, at
// most lim (lim >= 1); moves the cursor to its next buffer first when the next value does not
// fit, unless `placed` says the cursor is in the buffer of row `row` already. -1 for data the
// walk cannot read.
sb8 rows_allowed(const WalkCtx &w, ub4 l, ub4 row, ub4 lim, bool placed = false) {
  vxlmdlq_cnk_iter_col_t *c = &w.it->colmet_vxlmdlq_cnk_iter[l];
  if (!placed && !fits(w, l, row)) next_buffer(c);
  if (const ub4 per = length_array_rows(w, l); per != 0 && lim > per - row % per)
    lim = per - row % per;
  if (c->length_vec_vxlmdlq_cnk_iter_col != nullptr) {
    // Variable-length values are cut at their buffer's end too, so that a
    // buffer with unused bytes at its end is never read across.
    const vxlotp_eh_var *veh = col_veh(w, l);
    const vxlodl_vec *vec = col_vec(w, l);
    ub8 off = c->offset_vxlmdlq_cnk_iter_col;
    ub4 cnt = 0;
    while (cnt < lim && row + cnt < w.d->nrow_vxlodl_cnk) {
      ub8 len = var_len(veh, row + cnt, nullptr, "vxlmdlq_cnk_iter_col_on_vb_boundary");
      if (len > c->vb_size_vxlmdlq_cnk_iter_col) return -1;
      if (off + len > c->vb_size_vxlmdlq_cnk_iter_col) break;
      if (len > 0 && buffer_data(vec, c->vb_vxlmdlq_cnk_iter_col) == nullptr) return -1;
      off += len;
      cnt++;
    }
    return cnt;
  }
  if (c->var_vxlmdlq_cnk_iter_col) return lim;
  sb8 b = col_bytes(c);
  sb8 vb = c->vb_size_vxlmdlq_cnk_iter_col;
  sb8 off = c->offset_vxlmdlq_cnk_iter_col;
  sb8 r;
  if (!c->nullable_vxlmdlq_cnk_iter_col) {
    r = (vb - off) / b;
  } else {
    r = (vb - off - bitmap_bytes(c)) / b;
    // The buffer holds cap rows; the estimate above can exceed that by one.
    sb8 left = static_cast<sb8>(col_cap(c)) - off / b;
    if (left < r) r = left;
  }
  if (r < 0) r = 0;
  return r < lim ? r : lim;
}

// Moves every cursor on by s rows starting at row `row`. Every cursor is in the buffer that
// holds row `row`: rows_allowed has just moved it there, and allowed it s rows or more.
void adjust_cols(const WalkCtx &w, ub4 s, ub4 row) {
  for (ub4 l = 0; l < w.it->cnkv_vxlmdlq_cnk_iter->ncols_vxlmdlq_cnkv; l++) {
    vxlmdlq_cnk_iter_col_t *c = &w.it->colmet_vxlmdlq_cnk_iter[l];
    if (w.varlen && c->length_vec_vxlmdlq_cnk_iter_col != nullptr) {
      const vxlotp_eh_var *veh = col_veh(w, l);
      ub8 add = 0;
      for (ub4 i = 0; i < s; i++)
        add += var_len(veh, row + i, nullptr, "vxlmdlq_cnk_iter_adjust_cols_loc");
      c->offset_vxlmdlq_cnk_iter_col += static_cast<ub4>(add);
      ub4 next = row + s;
      if (next < w.d->nrow_vxlodl_cnk) {
        var_len(veh, next, &c->length_vec_vxlmdlq_cnk_iter_col, "vxlmdlq_cnk_iter_adjust_cols_loc");
      }
    } else {
      c->offset_vxlmdlq_cnk_iter_col += s * col_bytes(c);
    }
  }
}

int bad_chunk(const char *what, const vxlodl_cnk *cnk) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Chunk %u cannot be read: %s", cnk->cid_vxlodl_cnk,
              what);
  return VXLMDLQBADINPUT;
}

// Moves column l's cursor on by k rows from row `row`, across buffers as
// needed: a fixed-width column holds cap rows a buffer (with NULLs the
// bitmap at the buffer's end takes its share), so the skip lands on the same
// row, and NULL bit, that reading the rows one by one would reach.
void skip_col(const WalkCtx &w, ub4 l, ub4 k, ub4 row) {
  vxlmdlq_cnk_iter_col_t *c = &w.it->colmet_vxlmdlq_cnk_iter[l];
  if (!fits(w, l, row)) next_buffer(c);
  if (c->var_vxlmdlq_cnk_iter_col) {
    if (w.varlen && c->length_vec_vxlmdlq_cnk_iter_col != nullptr) {
      const vxlotp_eh_var *veh = col_veh(w, l);
      ub8 add = 0;
      for (ub4 i = 0; i < k; i++)
        add += var_len(veh, row + i, nullptr, "vxlmdlq_cnk_iter_adjust_cols_loc_to_skip");
      c->offset_vxlmdlq_cnk_iter_col += static_cast<ub4>(add);
      if (row + k < w.d->nrow_vxlodl_cnk) {
        var_len(veh, row + k, &c->length_vec_vxlmdlq_cnk_iter_col,
                "vxlmdlq_cnk_iter_adjust_cols_loc_to_skip");
      }
    }
    return;
  }
  ub4 b = col_bytes(c);
  ub4 cap = c->nullable_vxlmdlq_cnk_iter_col ? col_cap(c) : c->vb_size_vxlmdlq_cnk_iter_col / b;
  ub4 idx = c->offset_vxlmdlq_cnk_iter_col / b;
  ub4 left = cap > idx ? cap - idx : 0;
  if (k < left) {
    c->offset_vxlmdlq_cnk_iter_col += b * k;
    return;
  }
  ub4 rest = k - left;
  c->vb_vxlmdlq_cnk_iter_col += 1 + rest / cap;
  c->offset_vxlmdlq_cnk_iter_col = b * (rest % cap);
}

// Rows version uu of update-unit chunk u holds at or after row `row`.
ub4 uu_rows_from(const vxlodl_cnk *u, ub4 uu, ub4 row) {
  ub4 rem = 0;
  ub4 *nr = nullptr, *st = nullptr;
  return vxlmdlqt_uu_get_nrow(u, uu, row, &rem, &nr, &st);
}

inline vxlmdlq_view_t iter_view(const vxlmdlq_cnk_iter_t *iter) {
  return vxlmdlq_view_t{iter->scn_vxlmdlq_cnk_iter, iter->seq_vxlmdlq_cnk_iter,
                        iter->cut_scn_vxlmdlq_cnk_iter, iter->cut_seq_vxlmdlq_cnk_iter};
}

bool uu_visible(const vxlodl_cnk *u, ub4 uu, vxlmdlq_view_t view) {
  ub4 rem = 0;
  ub8 *db = nullptr, *ex = nullptr;
  return vxlmdlqt_is_uu_valid(u, uu, view, &rem, &db, &ex) != FALSE;
}

int get_ehs_of(vxlmdlq_cnk_iter_t *iter, vxlodl_cnk *d, vxlotp_ehs ***ehs, ub4 *ncol) {
  if (d == nullptr) {
    *ehs = nullptr;
    *ncol = 0;
    return VXLMDLQERROBJNOTFOUND;
  }
  const vxlmdlq_schema_t *s = iter->schema_vxlmdlq_cnk_iter;
  if (s != nullptr && !iter->is_overflow_cnk_vxlmdlq_cnk_iter &&
      iter->ehs_vxlmdlq_cnk_iter != nullptr) {
    for (ub4 l = 0; l < s->cols_vxlmdlq_schema; l++) {
      iter->ehs_vxlmdlq_cnk_iter[l] = d->ehs_vxlodl_cnk[s->map_vxlmdlq_schema[l]];
    }
    *ehs = iter->ehs_vxlmdlq_cnk_iter;
    *ncol = s->cols_vxlmdlq_schema;
    return VXLMDLQOK;
  }
  *ehs = d->ehs_vxlodl_cnk;
  *ncol = d->nvec_vxlodl_cnk;
  return VXLMDLQOK;
}

// Makes room for n column cursors (and the window) in an iterator created
// without a schema; one created with one has a fixed number.
int ensure_columns(vxlmdlq_cnk_iter_t *it, ub4 n, const vxlodl_cnk *cnk) {
  if (it->colmet_vxlmdlq_cnk_iter == nullptr || it->ncols_vxlmdlq_cnk_iter < n) {
    if (it->is_prealloced_vxlmdlq_cnk_itr)
      return bad_chunk("more columns than the reader has", cnk);
    size_t sz = n * (sizeof(vxlmdlq_cnk_iter_col_t) + sizeof(vxlotp_ehs *));
    auto *blk = static_cast<ub1 *>(vxlmrtm_calloc(1, sz == 0 ? 1 : sz));
    if (blk == nullptr) return VXLMDLQERRMEM;
    vxlmdlq_cnkv_t *w = nullptr;
    if (vxlmdlq_cnkv_create(&w, n) != VXLMDLQOK) {
      vxlmrtm_free(blk);
      return VXLMDLQERRMEM;
    }
    vxlmrtm_free(it->colmet_vxlmdlq_cnk_iter);
    vxlmdlq_cnkv_destroy(it->cnkv_vxlmdlq_cnk_iter);
    it->colmet_vxlmdlq_cnk_iter = reinterpret_cast<vxlmdlq_cnk_iter_col_t *>(blk);
    it->ehs_vxlmdlq_cnk_iter =
        reinterpret_cast<vxlotp_ehs **>(blk + n * sizeof(vxlmdlq_cnk_iter_col_t));
    it->ncols_vxlmdlq_cnk_iter = n;
    it->cnkv_vxlmdlq_cnk_iter = w;
  }
  if (it->cnkv_vxlmdlq_cnk_iter == nullptr &&
      vxlmdlq_cnkv_create(&it->cnkv_vxlmdlq_cnk_iter, it->ncols_vxlmdlq_cnk_iter) != VXLMDLQOK) {
    return VXLMDLQERRMEM;
  }
  return VXLMDLQOK;
}

// The set-up below reads each column's headers in a chain of dependent loads (vector, stack, top
// header, buffer index, buffer record), and a chunk just taken has them all cold. A chunk's
// metadata comes from one arena, a vector's records just after it: the lines from each vector
// record on are asked for at once, so that the chain finds them on their way instead of missing
// one after the other. Only a hint: any other layout costs a few wasted prefetches.
constexpr ub4 kHeaderLinesPerColumn = 4;
constexpr ub4 kHeaderColumnsAsked = 8;
// A chunk's header and its vector pointers.
constexpr ub4 kAfterHeaderLines = 2;

// Inlined early: a call of a function that only prefetches counts as free of effects, and the
// optimiser drops it.
[[gnu::always_inline]] inline void ask_for_headers(const vxlmdlq_cnk_iter_t *it,
                                                   const vxlodl_cnk *cnk, ub4 n) {
  const ub4 cols = n < kHeaderColumnsAsked ? n : kHeaderColumnsAsked;
  for (ub4 l = 0; l < cols; l++) {
    const ub4 v = vec_index(it, l);
    if (v >= cnk->nvec_vxlodl_cnk) continue;
    // The stack pointer that the window step hands on (vxlmdlqs_cnk_iter_get_ehs).
    if (cnk->ehs_vxlodl_cnk != nullptr) __builtin_prefetch(&cnk->ehs_vxlodl_cnk[v]);
    const char *vec = reinterpret_cast<const char *>(cnk->vecs_vxlodl_cnk[v]);
    if (vec == nullptr) continue;
    for (ub4 k = 0; k < kHeaderLinesPerColumn; k++) __builtin_prefetch(vec + 64 * k);
  }
}

// Checks that column l of the chunk can be walked.
int check_column(const vxlmdlq_cnk_iter_t *it, const vxlodl_cnk *cnk, ub4 l) {
  ub4 v = vec_index(it, l);
  if (v >= cnk->nvec_vxlodl_cnk) return bad_chunk("query column outside the chunk", cnk);
  const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
  if (vec == nullptr || vxlotp_ehs_top(vec->estack_vxlodl_vec) == nullptr) {
    return bad_chunk("column without vector or encoding", cnk);
  }
  if (vec->vb_size_vxlodl_vec == 0) return bad_chunk("value buffer size 0", cnk);
  if (const vxlotp_eh_var *veh = vxlotp_ehs_var(vec->estack_vxlodl_vec)) {
    ub4 lw = veh->lawidth_vxlotp_eh_var;
    if (lw != 1 && lw != 2 && lw != 4 && lw != 8) return bad_chunk("length width", cnk);
    ub4 lvb = veh->vbsize_vxlotp_eh_var;
    if (lvb < lw || lvb % lw != 0 || veh->nbuf_vxlotp_eh_var > VXLOTP_VAR_LEN_VB_MAX) {
      return bad_chunk("length buffer size", cnk);
    }
    ub8 need = cnk->nrow_vxlodl_cnk == 0
                   ? 0
                   : (static_cast<ub8>(cnk->nrow_vxlodl_cnk) * lw + lvb - 1) / lvb;
    if (need > veh->nbuf_vxlotp_eh_var) return bad_chunk("lengths missing", cnk);
    for (ub8 i = 0; i < need; i++) {
      if (veh->vbs_vxlotp_eh_var[i] == nullptr) return bad_chunk("lengths missing", cnk);
    }
    return VXLMDLQOK;
  }
  ub4 w = vec->estack_vxlodl_vec->width_vxlotp_ehs;
  if (w == 0 || (w + 7) / 8 > vec->vb_size_vxlodl_vec) return bad_chunk("value width", cnk);
  if (vxlotp_ehs_has_nulls(vec->estack_vxlodl_vec) &&
      8ull * vec->vb_size_vxlodl_vec / (w + 1ull) == 0) {
    return bad_chunk("value width", cnk);
  }
  if (cnk->nrow_vxlodl_cnk > 0 && buffer_data(vec, 0) == nullptr)
    return bad_chunk("no value buffer", cnk);
  return VXLMDLQOK;
}

}  // namespace

// ---- Schemas ----

int vxlmdlq_schema_create(vxlmdlq_schema_t **schema, ub4 ncols) {
  if (schema == nullptr) return VXLMDLQERREMPTYOBJ;
  auto *s = static_cast<vxlmdlq_schema_t *>(vxlmrtm_malloc(4 + 4ull * ncols));
  *schema = s;
  if (s == nullptr) return VXLMDLQERRMEM;
  s->cols_vxlmdlq_schema = ncols;
  memset(s->map_vxlmdlq_schema, 0xFF, 4ull * ncols);
  return VXLMDLQOK;
}

int vxlmdlq_schema_setup_col(vxlmdlq_schema_t *schema, ub4 col_pos, ub4 col_id) {
  if (schema == nullptr) return VXLMDLQERREMPTYOBJ;
  if (col_pos >= schema->cols_vxlmdlq_schema || col_id == 0) return VXLMDLQERRBADPARAM;
  schema->map_vxlmdlq_schema[col_pos] = col_id - 1;
  return VXLMDLQOK;
}

ub4 vxlmdlq_schema_size(const vxlmdlq_schema_t *schema) {
  return 4 + 4 * schema->cols_vxlmdlq_schema;
}

boolean vxlmdlq_schema_equal(const vxlmdlq_schema_t *a, const vxlmdlq_schema_t *b) {
  return (a != nullptr && b != nullptr && a == b) ? TRUE : FALSE;
}

int vxlmdlq_schema_destroy(vxlmdlq_schema_t *schema) {
  vxlmrtm_free(schema);
  return VXLMDLQOK;
}

// ---- Windows ----

int vxlmdlq_cnkv_create_multi(vxlmdlq_cnkv_t **cnkv, ub4 ncols, ub4 cnt) {
  if (cnkv == nullptr) return VXLMDLQERREMPTYOBJ;
  *cnkv = nullptr;
  if (cnt == 0 || ncols > 0xFFFFu) return VXLMDLQERRBADPARAM;
  size_t stride = window_stride(ncols);
  auto *blk = static_cast<ub1 *>(vxlmrtm_calloc(cnt, stride));
  if (blk == nullptr) return VXLMDLQERRMEM;
  for (ub4 i = 0; i < cnt; i++) {
    auto *w = reinterpret_cast<vxlmdlq_cnkv_t *>(blk + i * stride);
    window_setup_arrays(w, ncols);
    w->next_vxlmdlq_cnkv =
        i + 1 < cnt ? reinterpret_cast<vxlmdlq_cnkv_t *>(blk + (i + 1) * stride) : nullptr;
  }
  *cnkv = reinterpret_cast<vxlmdlq_cnkv_t *>(blk);
  return VXLMDLQOK;
}

int vxlmdlq_cnkv_create(vxlmdlq_cnkv_t **cnkv, ub4 ncols) {
  return vxlmdlq_cnkv_create_multi(cnkv, ncols, 1);
}

int vxlmdlq_cnkv_destroy(vxlmdlq_cnkv_t *cnkv) {
  vxlmdlq_cnkv_t *cur = cnkv;
  while (cur != nullptr) {
    vxlmdlq_cnkv_t *first = cur;
    vxlotp_ehs **enc = cur->enc_vxlmdlq_cnkv;
    do {
      cur = cur->next_vxlmdlq_cnkv;
    } while (cur != nullptr && cur->enc_vxlmdlq_cnkv == enc);
    vxlmrtm_free(first);
  }
  return VXLMDLQOK;
}

void vxlmdlq_cnkv_print(const vxlmdlq_cnkv_t *cnkv) {
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "cnkv: %p", static_cast<const void *>(cnkv));
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
              "  ncols: %d, nrows: %d, start_rid: %d, part_id: %llu, next: %p",
              cnkv->ncols_vxlmdlq_cnkv, cnkv->nrows_vxlmdlq_cnkv, cnkv->start_rid_vxlmdlq_cnkv,
              static_cast<unsigned long long>(cnkv->part_id_vxlmdlq_cnkv),
              static_cast<const void *>(cnkv->next_vxlmdlq_cnkv));
}

// ---- Iterators ----

int vxlmdlq_cnk_iter_create_s(vxlmdlq_cnk_iter_t **iter, vxlmdlq_schema_t *schema) {
  if (iter == nullptr) return VXLMDLQERREMPTYOBJ;
  ub4 cols = schema != nullptr ? schema->cols_vxlmdlq_schema : 0;
  size_t sz = sizeof(vxlmdlq_cnk_iter_t);
  if (schema != nullptr) sz += cols * (sizeof(vxlmdlq_cnk_iter_col_t) + sizeof(vxlotp_ehs *));
  auto *blk = static_cast<ub1 *>(vxlmrtm_calloc(1, sz));
  *iter = nullptr;
  if (blk == nullptr) return VXLMDLQERRMEM;
  auto *it = reinterpret_cast<vxlmdlq_cnk_iter_t *>(blk);
  if (vxlmdlu_deque_setup(&it->rcnks_vxlmdlq_cnk_iter) != 0) {
    vxlmrtm_free(blk);
    return VXLMDLQERRMEM;
  }
  vxlmdlu_deque_setup_iter(&it->rcnks_vxlmdlq_cnk_iter, &it->rcnks_it_vxlmdlq_cnk_iter);
  it->schema_vxlmdlq_cnk_iter = schema;
  it->cut_scn_vxlmdlq_cnk_iter = ~0ull;  // no rollback until a view says so
  if (schema != nullptr) {
    it->is_prealloced_vxlmdlq_cnk_itr = 1;
    it->ncols_vxlmdlq_cnk_iter = cols;
    it->colmet_vxlmdlq_cnk_iter = reinterpret_cast<vxlmdlq_cnk_iter_col_t *>(it + 1);
    it->ehs_vxlmdlq_cnk_iter = reinterpret_cast<vxlotp_ehs **>(it->colmet_vxlmdlq_cnk_iter + cols);
  }
  *iter = it;
  return VXLMDLQOK;
}

void vxlmdlq_cnk_iter_clear_queue(vxlmdlq_cnk_iter_t *iter) {
  while (!vxlmdlu_deque_empty(&iter->rcnks_vxlmdlq_cnk_iter))
    vxlmdlu_deque_pop_front(&iter->rcnks_vxlmdlq_cnk_iter);
  vxlmdlu_deque_setup_iter(&iter->rcnks_vxlmdlq_cnk_iter, &iter->rcnks_it_vxlmdlq_cnk_iter);
}

int vxlmdlq_cnk_iter_destroy(vxlmdlq_cnk_iter_t *iter) {
  if (iter == nullptr) return VXLMDLQOK;
  vxlmdlu_deque_clear(&iter->rcnks_vxlmdlq_cnk_iter);
  if (!iter->is_prealloced_vxlmdlq_cnk_itr) vxlmrtm_free(iter->colmet_vxlmdlq_cnk_iter);
  vxlmdlq_cnkv_destroy(iter->cnkv_vxlmdlq_cnk_iter);
  vxlmrtm_free(iter);
  return VXLMDLQOK;
}

ub4 vxlmdlq_cnk_iter_getnumcols(const vxlmdlq_cnk_iter_t *iter) {
  return iter->ncols_vxlmdlq_cnk_iter;
}
void vxlmdlq_cnk_iter_set_is_overflow_cnk(vxlmdlq_cnk_iter_t *iter, boolean flag) {
  iter->is_overflow_cnk_vxlmdlq_cnk_iter = flag;
}

int vxlmdlq_cnk_iter_get_ehs(vxlmdlq_cnk_iter_t *iter, vxlotp_ehs ***ehs, ub4 *ncol) {
  if (iter->vxlmdlq_cnk_iter_get_next_cnkv_int == nullptr ||
      iter->vxlmdlq_cnk_iter_get_ehs_int == nullptr) {
    *ehs = nullptr;
    return VXLMDLQERROBJNOTFOUND;
  }
  return iter->vxlmdlq_cnk_iter_get_ehs_int(iter, ehs, ncol);
}

void vxlmdlq_cnk_iter_ask_ahead(const vxlmdlq_cnk_iter_t *iter, const vxlodl_cnk *next,
                                const vxlodl_cnk *after) {
  // The chunk after next: its header's lines, read without walking them, so that the ask for its
  // column records one chunk later finds them (those asked for with the batch are gone by then).
  if (after != nullptr)
    for (ub4 k = 0; k < kAfterHeaderLines; k++)
      __builtin_prefetch(reinterpret_cast<const char *>(after) + 64 * k);
  if (iter == nullptr || next == nullptr) return;
  const vxlmdlq_schema_t *s = iter->schema_vxlmdlq_cnk_iter;
  const ub4 n = (s != nullptr && !iter->is_overflow_cnk_vxlmdlq_cnk_iter) ? s->cols_vxlmdlq_schema
                                                                          : next->nvec_vxlodl_cnk;
  ask_for_headers(iter, next, n);
  // A function of loads and prefetches alone counts as pure: its callers would drop it.
  asm volatile("" ::: "memory");
}

int vxlmdlq_cnk_iter_get_next_cnkv(vxlmdlq_cnk_iter_t *iter, vxlmdlq_cnkv_t *cnkv, ub4 max_rows) {
  if (iter == nullptr || cnkv == nullptr) return VXLMDLQERREMPTYOBJ;
  if (iter->vxlmdlq_cnk_iter_get_next_cnkv_int == nullptr) return VXLMDLQEOC;
  int rc = iter->vxlmdlq_cnk_iter_get_next_cnkv_int(iter, cnkv, max_rows);
  if (rc != VXLMDLQEOC) return rc;
  while (vxlmdlu_deque_iter_has_next(&iter->rcnks_it_vxlmdlq_cnk_iter)) {
    auto *cnk =
        static_cast<vxlodl_cnk *>(vxlmdlu_deque_iter_next(&iter->rcnks_it_vxlmdlq_cnk_iter));
    if (iter->vxlmdlq_cnk_iter_create_iter_int == nullptr) return VXLMDLQEOC;
    rc = iter->vxlmdlq_cnk_iter_create_iter_int(cnk, iter, iter->pid_vxlmdlq_cnk_iter,
                                                iter_view(iter));
    if (rc == VXLMDLQEOC) continue;
    if (rc != VXLMDLQOK) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Create iterator failed");
      return rc;
    }
    // The queue's next chunk: its header lines came with the batch, its column records are
    // asked for now, a whole chunk of reads before its set-up walks them.
    vxlmdlu_deque_iter_t peek = iter->rcnks_it_vxlmdlq_cnk_iter;
    const auto *next = static_cast<const vxlodl_cnk *>(vxlmdlu_deque_iter_next(&peek));
    const auto *after = static_cast<const vxlodl_cnk *>(vxlmdlu_deque_iter_next(&peek));
    vxlmdlq_cnk_iter_ask_ahead(iter, next, after);
    rc = iter->vxlmdlq_cnk_iter_get_next_cnkv_int(iter, cnkv, max_rows);
    // A chunk without rows must not end the queue for the caller.
    if (rc != VXLMDLQEOC) return rc;
  }
  return VXLMDLQEOC;
}

namespace {

// The addresses of the window's first row, at row curr, in the iterator's window iw: each column
// moves to its next buffer, past the last window's rows, or to its place in the current buffer.
// *placed: the columns, from the first, whose cursors this has put in the buffer of row curr (a
// chunk's first window keeps the places its set-up gave).
inline int window_first_addresses(const WalkCtx &w, vxlmdlq_cnkv_t *iw, ub4 ncols, ub4 curr,
                                  ub4 skipped, boolean varlen, ub4 *placed) {
  *placed = 0;
  for (ub4 l = 0; l < ncols; l++) {
    vxlmdlq_cnk_iter_col_t *c = &w.it->colmet_vxlmdlq_cnk_iter[l];
    if (!varlen && c->vb_vxlmdlq_cnk_iter_col == 0 && c->offset_vxlmdlq_cnk_iter_col == 0) break;
    *placed = l + 1;
    bool from_buffer = true;
    if (!fits(w, l, curr)) {
      next_buffer(c);
    } else if (!varlen && skipped == 0) {
      ub4 n = iw->nrows_vxlmdlq_cnkv;
      iw->coladdr_vxlmdlq_cnkv[l] += (static_cast<ub8>(c->cwidth_vxlmdlq_cnk_iter_col) * n + 7) / 8;
      iw->nullbitvec_startidx_vxlmdlq_cnkv[l] += n;
      from_buffer = false;
    }
    if (!from_buffer) continue;
    const vxlodl_vec *vec = col_vec(w, l);
    ub1 *data = buffer_data(vec, c->vb_vxlmdlq_cnk_iter_col);
    const bool var = c->var_vxlmdlq_cnk_iter_col != 0;
    if (data == nullptr) {
      if (!var) return bad_chunk("rows beyond the value buffers", w.d);
      iw->coladdr_vxlmdlq_cnkv[l] = nullptr;
      iw->nullbitvec_vxlmdlq_cnkv[l] = nullptr;
      iw->nullbitvec_startidx_vxlmdlq_cnkv[l] = 0;
      continue;
    }
    iw->coladdr_vxlmdlq_cnkv[l] = data + c->offset_vxlmdlq_cnk_iter_col;
    iw->nullbitvec_vxlmdlq_cnkv[l] = data + c->vb_size_vxlmdlq_cnk_iter_col;
    iw->nullbitvec_startidx_vxlmdlq_cnkv[l] = (var && varlen)
                                                  ? c->offset_vxlmdlq_cnk_iter_col
                                                  : c->offset_vxlmdlq_cnk_iter_col / col_bytes(c);
  }
  return VXLMDLQOK;
}

}  // namespace

int vxlmdlq_cnk_iter_get_next_cnkv_int(vxlmdlq_cnk_iter_t *iter, vxlmdlq_cnkv_t *cnkv, ub4 max_rows,
                                       boolean txn, boolean varlen) {
  vxlodl_cnk *u = txn ? iter->cnk_vxlmdlq_cnk_iter : nullptr;
  vxlodl_cnk *d = txn ? (u == nullptr ? nullptr : u->cm_vxlodl_cnk) : data_chunk(iter);
  vxlmdlq_cnkv_t *iw = iter->cnkv_vxlmdlq_cnk_iter;
  if (d == nullptr || iw == nullptr) return VXLMDLQEOC;
  ub4 curr = iter->curr_row_vxlmdlq_cnk_iter;
  if (curr >= d->nrow_vxlodl_cnk) return VXLMDLQEOC;
  ub4 ncols = iw->ncols_vxlmdlq_cnkv;
  cnkv->ncols_vxlmdlq_cnkv = iw->ncols_vxlmdlq_cnkv;
  cnkv->start_rid_vxlmdlq_cnkv = curr;
  cnkv->enc_vxlmdlq_cnkv =
      iter->is_overflow_cnk_vxlmdlq_cnk_iter ? d->ehs_vxlodl_cnk : iw->enc_vxlmdlq_cnkv;
  cnkv->invalid_nrows_vxlmdlq_cnkv = 0;

  WalkCtx w = {iter, d, varlen};
  ub4 skipped = 0;
  ub4 nu = 0;
  if (txn) {
    // Units that are not visible, and visible ones with no row left, are
    // passed over; the rows of the invisible ones are skipped in every cursor.
    nu = __atomic_load_n(&u->nrow_vxlodl_cnk, __ATOMIC_ACQUIRE);
    ub4 uu = iter->curr_uu_vxlmdlq_cnk_iter;
    ub8 k = 0;
    while (uu < nu) {
      ub4 n = uu_rows_from(u, uu, curr);
      bool vis = uu_visible(u, uu, iter_view(iter));
      if (vis && n > 0) break;
      if (!vis) k += n;
      uu++;
    }
    iter->curr_uu_vxlmdlq_cnk_iter = uu;
    if (k > d->nrow_vxlodl_cnk - curr) k = d->nrow_vxlodl_cnk - curr;
    skipped = static_cast<ub4>(k);
    if (skipped > 0) {
      for (ub4 l = 0; l < ncols; l++) skip_col(w, l, skipped, curr);
      curr += skipped;
      iter->curr_row_vxlmdlq_cnk_iter = curr;
    }
    cnkv->invalid_nrows_vxlmdlq_cnkv = skipped;
    if (uu >= nu || curr >= d->nrow_vxlodl_cnk) return VXLMDLQEOC;
  }
  ub4 rows = d->nrow_vxlodl_cnk - curr;
  // Addresses of the window's first row.
  ub4 placed = 0;
  if (const int rc = window_first_addresses(w, iw, ncols, curr, skipped, varlen, &placed);
      rc != VXLMDLQOK)
    return rc;

  ub4 want = max_rows < rows ? max_rows : rows;
  if (txn) {
    // A window holds adjacent visible units only.
    ub8 sum = 0;
    for (ub4 uu = iter->curr_uu_vxlmdlq_cnk_iter; uu < nu && sum < want; uu++) {
      if (!uu_visible(u, uu, iter_view(iter))) break;
      sum += uu_rows_from(u, uu, curr);
    }
    if (sum < want) want = static_cast<ub4>(sum);
  }
  // A window has a few columns: a copy a column costs less than three calls of memcpy.
  if (cnkv->coladdr_vxlmdlq_cnkv != nullptr)
    for (ub4 l = 0; l < ncols; l++) {
      cnkv->coladdr_vxlmdlq_cnkv[l] = iw->coladdr_vxlmdlq_cnkv[l];
      cnkv->nullbitvec_vxlmdlq_cnkv[l] = iw->nullbitvec_vxlmdlq_cnkv[l];
      cnkv->nullbitvec_startidx_vxlmdlq_cnkv[l] = iw->nullbitvec_startidx_vxlmdlq_cnkv[l];
    }

  ub4 taken = want;
  if (ncols > 0 && want > 0) {
    ub4 step = want;
    for (ub4 l = 0; l < ncols; l++) {
      sb8 a = rows_allowed(w, l, curr, want, l < placed);
      if (a < 0) return bad_chunk("value longer than its buffer or missing", d);
      if (a < step) step = static_cast<ub4>(a);
    }
    if (step == 0) return bad_chunk("no row fits a value buffer", d);
    adjust_cols(w, step, curr);
    taken = step;
    while (taken < want) {
      bool boundary = false;
      for (ub4 l = 0; l < ncols && !boundary; l++)
        boundary = !fits(w, l, curr + taken) ||
                   (length_array_rows(w, l) != 0 && (curr + taken) % length_array_rows(w, l) == 0);
      if (boundary) break;
      step = want - taken;
      for (ub4 l = 0; l < ncols; l++) {
        sb8 a = rows_allowed(w, l, curr + taken, want - taken);
        if (a < 0) return bad_chunk("value longer than its buffer or missing", d);
        if (a < step) step = static_cast<ub4>(a);
      }
      if (step == 0) break;  // never loop without progress
      adjust_cols(w, step, curr + taken);
      taken += step;
    }
  }
  cnkv->nrows_vxlmdlq_cnkv = taken;
  iw->nrows_vxlmdlq_cnkv = taken;
  cnkv->part_id_vxlmdlq_cnkv = iter->pid_vxlmdlq_cnk_iter;
  if (txn) {
    ub8 sum = 0;
    ub4 uu = iter->curr_uu_vxlmdlq_cnk_iter;
    while (uu < nu) {
      sum += uu_rows_from(u, uu, curr);
      if (sum > taken) break;
      uu++;
    }
    iter->curr_uu_vxlmdlq_cnk_iter = uu;
  }
  iter->curr_row_vxlmdlq_cnk_iter = curr + taken;
  return VXLMDLQOK;
}

// ---- Pool operations ----

int vxlmdlqs_cnk_iter_get_next_cnkv(vxlmdlq_cnk_iter_t *iter, vxlmdlq_cnkv_t *cnkv, ub4 max_rows) {
  return vxlmdlq_cnk_iter_get_next_cnkv_int(iter, cnkv, max_rows, FALSE, FALSE);
}

int vxlmdlqs_cnk_iter_var_get_next_cnkv(vxlmdlq_cnk_iter_t *iter, vxlmdlq_cnkv_t *cnkv,
                                        ub4 max_rows) {
  return vxlmdlq_cnk_iter_get_next_cnkv_int(iter, cnkv, max_rows, FALSE, TRUE);
}

int vxlmdlqs_tk_create_iter(vxlodl_cnk *cnk, vxlmdlq_cnk_iter_t *iter, ub8 pid,
                            vxlmdlq_view_t view) {
  if (cnk == nullptr || iter == nullptr) return VXLMDLQERREMPTYOBJ;
  const vxlmdlq_schema_t *s = iter->schema_vxlmdlq_cnk_iter;
  ub4 n = (s != nullptr && !iter->is_overflow_cnk_vxlmdlq_cnk_iter) ? s->cols_vxlmdlq_schema
                                                                    : cnk->nvec_vxlodl_cnk;
  if (n > 0xFFFFu) return bad_chunk("too many columns", cnk);
  ask_for_headers(iter, cnk, n);
  int rc = ensure_columns(iter, n, cnk);
  if (rc != VXLMDLQOK) return rc;
  bool has_var = false;
  for (ub4 l = 0; l < n; l++) {
    rc = check_column(iter, cnk, l);
    if (rc != VXLMDLQOK) {
      // Leave nothing half-positioned behind.
      iter->cnk_vxlmdlq_cnk_iter = nullptr;
      return rc;
    }
    if (vxlmdlq_cnk_is_varlen_col(cnk, vec_index(iter, l))) has_var = true;
  }
  vxlmdlq_cnkv_t *w = iter->cnkv_vxlmdlq_cnk_iter;
  iter->cnk_vxlmdlq_cnk_iter = cnk;
  iter->curr_row_vxlmdlq_cnk_iter = 0;
  iter->curr_uu_vxlmdlq_cnk_iter = 0;
  iter->scn_vxlmdlq_cnk_iter = view.scn_vxlmdlq_view;
  iter->seq_vxlmdlq_cnk_iter = view.seq_vxlmdlq_view;
  iter->cut_scn_vxlmdlq_cnk_iter = view.cut_scn_vxlmdlq_view;
  iter->cut_seq_vxlmdlq_cnk_iter = view.cut_seq_vxlmdlq_view;
  w->ncols_vxlmdlq_cnkv = static_cast<vxlocot_colid_t>(n);
  w->part_id_vxlmdlq_cnkv = pid;
  w->start_rid_vxlmdlq_cnkv = 0;
  w->nrows_vxlmdlq_cnkv = 0;
  w->invalid_nrows_vxlmdlq_cnkv = 0;
  if (!(iter->is_overflow_cnk_vxlmdlq_cnk_iter && w->enc_vxlmdlq_cnkv != nullptr)) {
    w->enc_vxlmdlq_cnkv = cnk->ehs_vxlodl_cnk;
  }
  for (ub4 l = 0; l < n; l++) {
    const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[vec_index(iter, l)];
    ub1 *addr = buffer_data(vec, 0);
    w->coladdr_vxlmdlq_cnkv[l] = addr;
    w->nullbitvec_vxlmdlq_cnkv[l] = addr != nullptr ? addr + vec->vb_size_vxlodl_vec : nullptr;
    w->nullbitvec_startidx_vxlmdlq_cnkv[l] = 0;
  }
  if (has_var && iter->vxlmdlq_cnk_iter_get_next_cnkv_var_int != nullptr) {
    iter->vxlmdlq_cnk_iter_get_next_cnkv_int = iter->vxlmdlq_cnk_iter_get_next_cnkv_var_int;
  }
  for (ub4 l = 0; l < n; l++) {
    vxlmdlq_cnk_iter_col_t *c = &iter->colmet_vxlmdlq_cnk_iter[l];
    const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[vec_index(iter, l)];
    c->vb_vxlmdlq_cnk_iter_col = 0;
    c->offset_vxlmdlq_cnk_iter_col = 0;
    c->length_vec_vxlmdlq_cnk_iter_col = nullptr;
    const vxlotp_eh_var *veh = has_var ? vxlotp_ehs_var(vec->estack_vxlodl_vec) : nullptr;
    if (veh != nullptr) {
      // Any non-NULL cursor marks the column as walked by its lengths.
      c->length_vec_vxlmdlq_cnk_iter_col =
          static_cast<ub2 *>(veh->nbuf_vxlotp_eh_var > 0 && veh->vbs_vxlotp_eh_var[0] != nullptr
                                 ? veh->vbs_vxlotp_eh_var[0]
                                 : const_cast<vxlotp_eh_var *>(veh));
    }
    c->vb_size_vxlmdlq_cnk_iter_col = vec->vb_size_vxlodl_vec;
    c->cwidth_vxlmdlq_cnk_iter_col = vec->estack_vxlodl_vec->width_vxlotp_ehs;
    c->nullable_vxlmdlq_cnk_iter_col = vxlotp_ehs_has_nulls(vec->estack_vxlodl_vec) ? 1 : 0;
    c->var_vxlmdlq_cnk_iter_col = vxlmdlq_cnk_is_varlen_col(cnk, vec_index(iter, l)) ? 1 : 0;
    c->vec_vxlmdlq_cnk_iter_col = vec;
  }
  return VXLMDLQOK;
}

int vxlmdlqi_tk_create_iter(vxlodl_cnk *cnk, vxlmdlq_cnk_iter_t *iter, ub8 pid,
                            vxlmdlq_view_t view) {
  return vxlmdlqs_tk_create_iter(cnk, iter, pid, view);
}

int vxlmdlqs_cnk_iter_get_ehs(vxlmdlq_cnk_iter_t *iter, vxlotp_ehs ***ehs, ub4 *ncol) {
  return get_ehs_of(iter, data_chunk(iter), ehs, ncol);
}

int vxlmdlqt_cnk_iter_get_next_cnkv(vxlmdlq_cnk_iter_t *iter, vxlmdlq_cnkv_t *cnkv, ub4 max_rows) {
  return vxlmdlq_cnk_iter_get_next_cnkv_int(iter, cnkv, max_rows, TRUE, FALSE);
}

int vxlmdlqt_cnk_iter_var_get_next_cnkv(vxlmdlq_cnk_iter_t *iter, vxlmdlq_cnkv_t *cnkv,
                                        ub4 max_rows) {
  return vxlmdlq_cnk_iter_get_next_cnkv_int(iter, cnkv, max_rows, TRUE, TRUE);
}

int vxlmdlqt_tk_create_iter(vxlodl_cnk *uu_cnk, vxlmdlq_cnk_iter_t *iter, ub8 pid,
                            vxlmdlq_view_t view) {
  if (uu_cnk == nullptr || iter == nullptr) return VXLMDLQERREMPTYOBJ;
  vxlodl_cnk *d = uu_cnk->cm_vxlodl_cnk;
  if (d == nullptr || uu_cnk->nvec_vxlodl_cnk != VXLMDLQT_UUREL_NVEC) return VXLMDLQEOC;
  int rc = vxlmdlqs_tk_create_iter(d, iter, pid, view);
  if (rc != VXLMDLQOK) return rc;
  iter->cnk_vxlmdlq_cnk_iter = uu_cnk;
  ub4 nu = __atomic_load_n(&uu_cnk->nrow_vxlodl_cnk, __ATOMIC_ACQUIRE);
  ub4 rem = 0, rem_n = 0;
  ub8 *db = nullptr, *ex = nullptr;
  ub4 *nr = nullptr, *st = nullptr;
  // A visible version of no rows (a unit whose rows were all deleted) gives no window: a chunk
  // with nothing else visible is passed over like one with nothing visible, so that no reader
  // takes its missing window for the end of the partition.
  for (ub4 uu = 0; uu < nu; uu++) {
    const bool vis = vxlmdlqt_is_uu_valid(uu_cnk, uu, view, &rem, &db, &ex) != FALSE;
    const ub4 rows = vxlmdlqt_uu_get_nrow(uu_cnk, uu, 0, &rem_n, &nr, &st);
    if (vis && rows > 0 && *st < d->nrow_vxlodl_cnk) return VXLMDLQOK;
  }
  // The chunk stays the iterator's (its caller tells a fetch by the chunk changing) but counts as
  // walked to its end: a later step must not skip its rows again, perhaps under another mapping.
  iter->curr_row_vxlmdlq_cnk_iter = d->nrow_vxlodl_cnk;
  iter->curr_uu_vxlmdlq_cnk_iter = nu;
  return VXLMDLQEOC;
}

int vxlmdlqt_cnk_iter_get_ehs(vxlmdlq_cnk_iter_t *iter, vxlotp_ehs ***ehs, ub4 *ncol) {
  vxlodl_cnk *u = iter->cnk_vxlmdlq_cnk_iter;
  return get_ehs_of(iter, u == nullptr ? nullptr : u->cm_vxlodl_cnk, ehs, ncol);
}

// ---- Helpers ----

boolean vxlmdlq_cnk_is_varlen_col(const vxlodl_cnk *cnk, ub4 pcol) {
  if (pcol >= cnk->nvec_vxlodl_cnk) return FALSE;
  const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[pcol];
  return vec != nullptr && vxlotp_ehs_is_var(vec->estack_vxlodl_vec) ? TRUE : FALSE;
}

boolean vxlmdlq_vec_bufs_are_contiguous(const vxlodl_vec *vec, ub4 vb1, ub4 vb2) {
  ub1 *a = buffer_data(vec, vb1);
  ub1 *b = buffer_data(vec, vb2);
  if (a == nullptr || b == nullptr) return FALSE;
  return b == a + vec->vb_size_vxlodl_vec ? TRUE : FALSE;
}
