// The check of a change message against its transaction table, before any of it is applied.
//
// A message is applied whole or not at all: everything that can make a unit's merge fail or
// read the change chunk at another layout than the stored rows' is checked here first. The
// stored rows are the table's data chunks; a message may merge with the versions of any of them
// and each chunk carries its own header, so the check compares against all of them: through the
// table's shape, which counts the chunks per column count and per distinct stack of each column
// as chunks are stored and removed, so that a message costs the same against ten chunks as
// against fifty thousand.
#include "colstore/versions/transaction_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/versions/transaction_copy.h"
#include "types/decimal.h"
#include "types/dictionary_layouts.h"

namespace {

// The character set of a header, or 0 for kinds without one.
ub4 charset_of_eh(const vxlotp_eh *h) {
  if (h->type_vxlotp_eh == VXLOTP_ETYPE_PVAR)
    return reinterpret_cast<const vxlotp_eh_pvar *>(h)->charset_id_vxlotp_eh_pvar;
  return 0;
}

// Whether every header of a stack is there and of a kind this build can compare and copy.
bool well_formed(const vxlotp_ehs *e) {
  if (e == nullptr || e->nenc_vxlotp_ehs == 0) return false;
  for (ub2 i = 0; i < e->nenc_vxlotp_ehs; i++) {
    const vxlotp_eh *h = e->encs_vxlotp_ehs[i];
    if (h == nullptr || h->type_vxlotp_eh >= VXLOTP_ETYPE_MAX ||
        h->type_vxlotp_eh == VXLOTP_ETYPE_ARLE || h->type_vxlotp_eh == VXLOTP_ETYPE_CONST)
      return false;
  }
  return true;
}

// Whether two well-formed stacks hold values alike: the same headers by their kind's rule (kind,
// width, decimal exponent, sign, dictionary), the same character sets and row width. NULL flags
// are a chunk's own and not compared.
bool same_stack_layout(const vxlotp_ehs *a, const vxlotp_ehs *b) {
  if (a->nenc_vxlotp_ehs != b->nenc_vxlotp_ehs || a->width_vxlotp_ehs != b->width_vxlotp_ehs)
    return false;
  for (ub2 i = 0; i < a->nenc_vxlotp_ehs; i++) {
    const vxlotp_eh *l = a->encs_vxlotp_ehs[i], *r = b->encs_vxlotp_ehs[i];
    if (l->type_vxlotp_eh != r->type_vxlotp_eh) return false;
    boolean eq = FALSE;
    if (vxlotp_eh_eq(l->type_vxlotp_eh, &eq, l, r) != OK_VXLOCOT_RET || !eq) return false;
    if (charset_of_eh(l) != charset_of_eh(r)) return false;
  }
  return true;
}

// Whether change stack c holds values as table stack t does (same_layout). Kinds the change path
// cannot copy row by row (lengths apart from the values, or no fixed width) never fit.
bool same_values(const vxlotp_ehs *c, const vxlotp_ehs *t) {
  if (!well_formed(c) || !well_formed(t) || c->width_vxlotp_ehs == 0 ||
      c->width_vxlotp_ehs % 8 != 0)
    return false;
  for (ub2 i = 0; i < c->nenc_vxlotp_ehs; i++)
    if (c->encs_vxlotp_ehs[i]->type_vxlotp_eh == VXLOTP_ETYPE_VAR) return false;
  return same_stack_layout(c, t);
}

// Whether change stack c holds values as stored stack t does, at its own width: as same_values,
// but an integer of the same sign or a decimal of the same exponent of any width (a host encodes
// each chunk and message in the narrowest width its values fit; the change path widens them),
// records of one dictionary in any layout (codes and subcodes widen apart), and padded strings
// of the same character set in slots of any width, behind lengths of any width.
bool same_values_any_width(const vxlotp_ehs *c, const vxlotp_ehs *t) {
  if (!well_formed(c) || !well_formed(t) || c->width_vxlotp_ehs == 0 ||
      c->width_vxlotp_ehs % 8 != 0 || c->nenc_vxlotp_ehs != 1 || t->nenc_vxlotp_ehs != 1)
    return same_values(c, t);
  const vxlotp_eh *a = c->encs_vxlotp_ehs[0], *b = t->encs_vxlotp_ehs[0];
  if (a->type_vxlotp_eh != b->type_vxlotp_eh) return false;
  // The header's own width must be the stack's: the values are read at the latter.
  if (a->type_vxlotp_eh == VXLOTP_ETYPE_INTEGER) {
    const auto *x = reinterpret_cast<const vxlotp_eh_inum *>(a);
    return 8u * x->width_vxlotp_eh_inum == c->width_vxlotp_ehs &&
           x->sign_vxlotp_eh_inum ==
               reinterpret_cast<const vxlotp_eh_inum *>(b)->sign_vxlotp_eh_inum;
  }
  if (a->type_vxlotp_eh == VXLOTP_ETYPE_DSB) {
    const auto *x = reinterpret_cast<const vxlotp_eh_dsb *>(a);
    return 8u * x->width_vxlotp_eh_dsb == c->width_vxlotp_ehs &&
           x->exp_vxlotp_eh_dsb == reinterpret_cast<const vxlotp_eh_dsb *>(b)->exp_vxlotp_eh_dsb;
  }
  if (a->type_vxlotp_eh == VXLOTP_ETYPE_DICT) {
    const auto *x = reinterpret_cast<const vxlotp_eh_dict *>(a);
    const auto *y = reinterpret_cast<const vxlotp_eh_dict *>(b);
    const ub4 xl = x->dictwt_vxlotp_eh_dict, yl = y->dictwt_vxlotp_eh_dict;
    const bool valid = xl > VXLOTPDT_DICTWT_INVAL && xl < VXLOTPDT_DICTWT_MAX &&
                       yl > VXLOTPDT_DICTWT_INVAL && yl < VXLOTPDT_DICTWT_MAX;
    if (!valid) return same_values(c, t);
    return 8 * vxlotpdt_dictwt_bytes[x->dictwt_vxlotp_eh_dict] == c->width_vxlotp_ehs &&
           x->did_vxlotp_eh_dict == y->did_vxlotp_eh_dict &&
           x->is_global_vxlotp_eh_dict == y->is_global_vxlotp_eh_dict;
  }
  if (a->type_vxlotp_eh == VXLOTP_ETYPE_PVAR) {
    const auto *x = reinterpret_cast<const vxlotp_eh_pvar *>(a);
    const auto *y = reinterpret_cast<const vxlotp_eh_pvar *>(b);
    return 8ull * (x->max_width_vxlotp_eh_pvar + ub8{x->length_width_vxlotp_eh_pvar}) ==
               c->width_vxlotp_ehs &&
           vxlmdlqt_stack_length_width(c) != 0 && vxlmdlqt_stack_length_width(t) != 0 &&
           x->charset_id_vxlotp_eh_pvar == y->charset_id_vxlotp_eh_pvar;
  }
  return same_values(c, t);
}

// Grows the widest form of column v ((*bytes)[v] bytes a value, for padded slots (*lws)[v] of
// them the length) to hold the values of stack e: padded slots take the most value bytes of
// either, behind lengths of their common width, or of several the fewest bytes that hold them.
// Dictionary records take the longest code and the longest subcode of either ((*lws)[v] the
// subcode's bytes).
void grow_form(std::vector<ub4> *bytes, std::vector<ub4> *lws, ub4 v, const vxlotp_ehs *e) {
  const ub4 b = e->width_vxlotp_ehs / 8, lw = vxlmdlqt_stack_length_width(e);
  if (vxlmdlqt_stack_widen_kind(e) == vxlmdlqt_widen_kind::kDictCode) {
    const ub4 sub = vxlmdlqt_stack_part_width(e);
    const ub4 code = std::max((*bytes)[v] - std::min((*bytes)[v], (*lws)[v]), b - sub);
    (*lws)[v] = std::max((*lws)[v], sub);
    (*bytes)[v] = code + (*lws)[v];
    return;
  }
  if (lw == 0 || (*lws)[v] == 0 || (*bytes)[v] < (*lws)[v]) {
    (*bytes)[v] = std::max((*bytes)[v], b);
    if (lw != 0 && (*lws)[v] == 0) (*lws)[v] = lw;
    return;
  }
  const ub4 mw = std::max((*bytes)[v] - (*lws)[v], b - lw);
  if ((*lws)[v] != lw) (*lws)[v] = vxlmdlqt_slot_length_width_for(mw);
  (*bytes)[v] = mw + (*lws)[v];
}

// Whether two stacks of stored chunks count as one in the shape: the same layout and NULL flags.
// NULL stands for a vector the change path never fits (missing, or not well formed).
bool same_stack(const vxlotp_ehs *a, const vxlotp_ehs *b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (!same_stack_layout(a, b)) return false;
  for (ub2 i = 0; i < a->nenc_vxlotp_ehs; i++)
    if ((a->encs_vxlotp_ehs[i]->has_nulls_vxlotp_eh != FALSE) !=
        (b->encs_vxlotp_ehs[i]->has_nulls_vxlotp_eh != FALSE))
      return false;
  return true;
}

// The stack of column v of a stored chunk as the shape keeps it.
const vxlotp_ehs *stored_stack(const vxlodl_cnk *c, ub4 v) {
  const vxlodl_vec *vec = c->vecs_vxlodl_cnk[v];
  if (vec == nullptr || !well_formed(vec->estack_vxlodl_vec)) return nullptr;
  return vec->estack_vxlodl_vec;
}

}  // namespace

bool vxlmdlqt_stacks_alike(const vxlotp_ehs *a, const vxlotp_ehs *b) {
  return well_formed(a) && well_formed(b) && same_stack_layout(a, b);
}

struct vxlmdlqt_shape {
  // One distinct stack of a column, with the number of stored chunks whose column has it.
  struct Stack {
    vxlotp_ehs *stack;  // a copy; NULL: see same_stack
    ub8 chunks;
  };
  // One column count, with the number of stored chunks of it.
  struct Width {
    ub4 ncols;
    ub8 chunks;
  };
  ub8 chunks = 0;
  bool lost = false;  // an addition ran out of memory: the counts no longer cover every chunk
  std::vector<Width> widths;
  std::vector<std::vector<Stack>> cols;  // per column index
};

namespace {

// Whether a change-type column is one byte a row, of a kind whose kernels move one byte.
bool change_type_column(const vxlodl_vec *vec) {
  const vxlotp_ehs *e = vec->estack_vxlodl_vec;
  const vxlotp_eh *t = vxlotp_ehs_top(e);
  if (t == nullptr || e->nenc_vxlotp_ehs != 1 || e->width_vxlotp_ehs != 8) return false;
  if (t->type_vxlotp_eh == VXLOTP_ETYPE_INTEGER)
    return reinterpret_cast<const vxlotp_eh_inum *>(t)->width_vxlotp_eh_inum == VXLOTP_INUMW_1;
  if (t->type_vxlotp_eh == VXLOTP_ETYPE_DSB)
    return reinterpret_cast<const vxlotp_eh_dsb *>(t)->width_vxlotp_eh_dsb == 1;
  return false;
}

// Whether every row of the vector lies in its buffers: each buffer holds one row at least, and
// the buffers hold the chunk's rows. The new versions' buffers take the change's size, so it is
// also bounded by the largest a load packet uses (a vector without rows has no buffers that
// the packet's length bounds).
bool rows_fit_buffers(const vxlodl_vec *vec, ub4 rows) {
  if (vec->vb_size_vxlodl_vec > VXLODLFN_VBSIZE_MAX_VALUE) return false;
  const ub8 bits = vec->estack_vxlodl_vec->width_vxlotp_ehs +
                   (vxlotp_ehs_has_nulls(vec->estack_vxlodl_vec) ? 1 : 0);
  const ub8 per = bits == 0 ? 0 : 8ull * vec->vb_size_vxlodl_vec / bits;
  if (per == 0) return false;
  if (vec->nprows_vxlodl_vec != rows) return false;
  return static_cast<ub8>(vec->nbuf_vxlodl_vec) * per >= rows;
}

bool is_key_column(const vxlmdlqt_meta_t *meta, ub4 v) {
  const vxlodl_rsch *rs = &meta->base_vxlmdlqt_meta.rel_vxlmdlq_meta->rsch_vxlmdl_rel;
  for (ub4 i = 0; i < rs->pkey_ncols_vxlodl_rsch && i < VXLODL_RSCH_MAX_PKEY_COLS; i++)
    if (rs->pkey_col_ids_vxlodl_rsch[i] == v) return true;
  return false;
}

// Whether a row of column v of message u is NULL (its rows lie in its buffers: checked before).
bool holds_null(const vxlodl_cnk *u, ub4 v) {
  if (!vxlotp_ehs_has_nulls(u->vecs_vxlodl_cnk[v]->estack_vxlodl_vec)) return false;
  for (ub4 r = 0; r < u->nrow_vxlodl_cnk; r++) {
    bool isn = false;
    vxlmdlqt_cnk_row(u, v, r, &isn);
    if (isn) return true;
  }
  return false;
}

// Why NULL bits in image column v of message u (nimg image columns) cannot be kept, some of the
// stored chunks having NULL bits there (NULL when they can). A host flags NULLs chunk by chunk, on
// a column that holds none as well: a value column takes them, the schema not saying which
// columns are nullable. The key columns (by key) and the row ids name rows: a NULL there is
// refused, and where their NULL vector is clear the new versions keep the stored rows' flag
// (*keep: 1 where some of them have it).
const char *null_bits_unfit(const vxlmdlqt_meta_t *meta, const vxlodl_cnk *u, ub4 v, ub4 nimg,
                            bool by_key, bool some, ub1 *keep) {
  if (!(by_key && is_key_column(meta, v)) && v + 1 != nimg) return nullptr;
  if (holds_null(u, v)) return "a NULL in a key or row-id column";
  *keep = some ? 1 : 0;
  return nullptr;
}

// The finest exponent of column v's stored chunks when every one of them holds it as a lone
// decimal header (a host sizes each chunk, so they may be at several); false otherwise (no
// stored chunk, other kinds: the check decides). A change's values are brought to it, and so are
// the stored rows of a coarser chunk its new versions take.
bool stored_exponent(const vxlmdlqt_shape *s, ub4 v, vxlotp_dsbe *exp) {
  if (v >= s->cols.size() || s->cols[v].empty()) return false;
  bool first = true;
  for (const vxlmdlqt_shape::Stack &t : s->cols[v]) {
    if (t.stack == nullptr || t.stack->nenc_vxlotp_ehs != 1) return false;
    const vxlotp_eh *h = t.stack->encs_vxlotp_ehs[0];
    if (h->type_vxlotp_eh != VXLOTP_ETYPE_DSB) return false;
    const vxlotp_dsbe e = reinterpret_cast<const vxlotp_eh_dsb *>(h)->exp_vxlotp_eh_dsb;
    if (first || e < *exp) *exp = e;
    first = false;
  }
  return true;
}

}  // namespace

bool vxlmdlqt_stored_finest_exponent(const vxlmdlqt_meta_t *meta, ub4 v, sb4 *exp) {
  const vxlmdlqt_shape *s = meta->shape_vxlmdlqt_meta;
  vxlotp_dsbe e = static_cast<vxlotp_dsbe>(0);
  if (s == nullptr || s->lost || !stored_exponent(s, v, &e)) return false;
  *exp = static_cast<sb4>(e);
  return true;
}

namespace {

// Row images (updates) against stored chunks of shape s. A column's values but the row ids' may
// come in any width of their kind (same_values_any_width); (*bytes)[v] grows to the widest of
// them. Row ids are compared as 8-byte words, and so keep the stored rows' width (but where a
// key column stands there by key: that widens as keys do).
const char *check_images(const vxlmdlqt_meta_t *meta, const vxlmdlqt_shape *s, const vxlodl_cnk *u,
                         bool by_key, std::vector<ub1> *nulls, std::vector<ub4> *bytes,
                         std::vector<ub4> *lws) {
  const ub4 nimg = u->nvec_vxlodl_cnk - 1;
  for (const vxlmdlqt_shape::Width &w : s->widths)
    if (w.ncols == 0) return "a stored chunk without columns";
  for (const vxlmdlqt_shape::Width &w : s->widths)
    if (w.ncols != nimg) return "another column count than the stored rows'";
  for (ub4 v = 0; v < nimg && v < s->cols.size(); v++) {
    const vxlotp_ehs *ce = u->vecs_vxlodl_cnk[v]->estack_vxlodl_vec;
    bool some = false;  // some of the stored chunks have NULL bits here
    const bool key = by_key && is_key_column(meta, v);
    const bool any_width = v + 1 != nimg || key;
    // Decimals of a coarser stored chunk are multiplied into the new versions, at the bytes that
    // hold them, where the change comes at the finest stored exponent (brought there on receipt).
    // Keys too: they are compared at the table's finest exponent, by value. Not of row ids.
    vxlotp_dsbe finest = static_cast<vxlotp_dsbe>(0);
    const bool at_finest =
        any_width && stored_exponent(s, v, &finest) && ce->nenc_vxlotp_ehs == 1 &&
        ce->encs_vxlotp_ehs[0]->type_vxlotp_eh == VXLOTP_ETYPE_DSB &&
        reinterpret_cast<const vxlotp_eh_dsb *>(ce->encs_vxlotp_ehs[0])->exp_vxlotp_eh_dsb ==
            finest;
    for (const vxlmdlqt_shape::Stack &t : s->cols[v]) {
      const sb4 shift = at_finest ? vxlmdlqt_decimal_shift(t.stack, ce) : 0;
      if (shift > 0) {
        (*bytes)[v] = std::max((*bytes)[v],
                               vxlmdlqt_decimal_shift_bytes(t.stack->width_vxlotp_ehs / 8, shift));
      } else if (!(any_width ? same_values_any_width(ce, t.stack) : same_values(ce, t.stack))) {
        // Key columns widen as the others do: the key trees widen with them.
        return "a column of another kind, width, exponent or character set than the stored rows'";
      } else {
        grow_form(bytes, lws, v, t.stack);
      }
      if (vxlotp_ehs_has_nulls(t.stack)) some = true;
    }
    if (some) (*nulls)[v] = 1;
    if (!vxlotp_ehs_has_nulls(ce)) continue;
    if (const char *why = null_bits_unfit(meta, u, v, nimg, by_key, some, &(*nulls)[v])) return why;
  }
  return nullptr;
}

// Row ids of deletes against stored chunks of shape s: the new versions take the stored chunks'
// columns, so these must agree among themselves but for the widths of integers and decimals
// (*bytes the widest of each column); their row ids keep one width.
const char *check_deletes(const vxlmdlqt_shape *s, const vxlodl_cnk *u, std::vector<ub1> *nulls,
                          std::vector<ub4> *bytes, std::vector<ub4> *lws) {
  for (const vxlmdlqt_shape::Width &w : s->widths)
    if (w.ncols == 0) return "a stored chunk without columns";
  if (s->widths.size() != 1) return "another column count than the stored rows'";
  const ub4 tn = s->widths[0].ncols;
  if (s->cols.size() < tn) return "another column count than the stored rows'";
  nulls->assign(tn, 0);
  bytes->assign(tn, 0);
  lws->assign(tn, 0);
  for (ub4 v = 0; v < tn; v++) {
    const std::vector<vxlmdlqt_shape::Stack> &ts = s->cols[v];
    // Decimals at several exponents move into versions at the finest (one such chunk is f),
    // a coarser chunk's multiplied at the bytes that hold them; row ids keep one form.
    const vxlotp_ehs *f = ts.empty() ? nullptr : ts[0].stack;
    for (const vxlmdlqt_shape::Stack &t : ts)
      if (v + 1 != tn && vxlmdlqt_decimal_shift(f, t.stack) > 0) f = t.stack;
    for (const vxlmdlqt_shape::Stack &t : ts) {
      const sb4 shift = v + 1 == tn ? 0 : vxlmdlqt_decimal_shift(t.stack, f);
      if (shift > 0) {
        (*bytes)[v] = std::max((*bytes)[v],
                               vxlmdlqt_decimal_shift_bytes(t.stack->width_vxlotp_ehs / 8, shift));
        if (vxlotp_ehs_has_nulls(t.stack)) (*nulls)[v] = 1;
        continue;
      }
      const bool alike = v + 1 == tn ? same_values(t.stack, f) : same_values_any_width(t.stack, f);
      if (!alike)
        return "a column of another kind, width, exponent or character set than the stored rows'";
      grow_form(bytes, lws, v, t.stack);
      if (vxlotp_ehs_has_nulls(t.stack)) (*nulls)[v] = 1;
    }
  }
  for (const vxlmdlqt_shape::Stack &t : s->cols[tn - 1])
    if (!same_values(u->vecs_vxlodl_cnk[0]->estack_vxlodl_vec, t.stack))
      return "row ids of another kind or width than the stored rows'";
  return nullptr;
}

// The shape part of the check: the columns against every stored chunk. *nulls gets, per table
// column, whether the new versions keep NULL bits.
const char *check_columns(const vxlmdlqt_meta_t *meta, const vxlodl_cnk *u, bool by_key,
                          std::vector<ub1> *nulls, std::vector<ub4> *bytes, std::vector<ub4> *lws) {
  const ub4 n = u->nvec_vxlodl_cnk;
  const bool deletes = !by_key && n == 1;
  const vxlodl_rsch *rs = &meta->base_vxlmdlqt_meta.rel_vxlmdlq_meta->rsch_vxlmdl_rel;
  if (n == 0 || (!deletes && n < 2)) return "too few columns";
  for (ub4 v = 0; v < n; v++) {
    const vxlodl_vec *vec = u->vecs_vxlodl_cnk[v];
    if (vec == nullptr || vxlotp_ehs_top(vec->estack_vxlodl_vec) == nullptr)
      return "a column without encoding";
    if (!rows_fit_buffers(vec, u->nrow_vxlodl_cnk)) return "rows past a column's buffers";
  }
  if (!deletes && !change_type_column(u->vecs_vxlodl_cnk[n - 1]))
    return "a change-type column that is not one byte a row";
  if (by_key) {
    if (rs->pkey_ncols_vxlodl_rsch == 0 || rs->pkey_ncols_vxlodl_rsch > VXLODL_RSCH_MAX_PKEY_COLS)
      return "changes by key for a table without one";
    for (ub4 i = 0; i < rs->pkey_ncols_vxlodl_rsch; i++)
      if (rs->pkey_col_ids_vxlodl_rsch[i] >= n - 1) return "a key column past the row images";
  }
  // The images' columns (by row id, the row id is the last of them), or the row id alone.
  const ub4 nimg = deletes ? 0 : n - 1;
  nulls->assign(nimg, 0);
  bytes->assign(nimg, 0);
  lws->assign(nimg, 0);
  for (ub4 v = 0; v < nimg; v++) {
    const vxlotp_ehs *e = u->vecs_vxlodl_cnk[v]->estack_vxlodl_vec;
    (*nulls)[v] = vxlotp_ehs_has_nulls(e) ? 1 : 0;
    (*bytes)[v] = e->width_vxlotp_ehs / 8;
    (*lws)[v] = vxlmdlqt_stack_part_width(e);
  }
  const vxlmdlqt_shape *s = meta->shape_vxlmdlqt_meta;
  if (s != nullptr && s->lost) return "the stored chunks' shape is not known (no memory)";
  if (s != nullptr && s->chunks > 0) {
    const char *why = deletes ? check_deletes(s, u, nulls, bytes, lws)
                              : check_images(meta, s, u, by_key, nulls, bytes, lws);
    if (why != nullptr) return why;
  } else {
    for (ub4 v = 0; v < nimg; v++) {
      const char *why =
          (*nulls)[v] ? null_bits_unfit(meta, u, v, nimg, by_key, false, &(*nulls)[v]) : nullptr;
      if (why != nullptr) return why;
    }
  }
  // Row ids are read as 8-byte words both ways; by key the stored chunks may be none yet, and
  // the new versions then take the message's row-id column as it is.
  const vxlotp_ehs *rid = u->vecs_vxlodl_cnk[deletes ? 0 : n - 2]->estack_vxlodl_vec;
  if (rid->width_vxlotp_ehs != 64) return "row ids that are not 8 bytes";
  // A row-id column may flag NULLs it does not hold; a NULL names no row.
  if (!by_key && holds_null(u, deletes ? 0 : n - 2)) return "a NULL row id";
  return nullptr;
}

// The rows part: change types, snapshot order, and no row named twice in one record by row id.
const char *check_rows(const vxlmdlqt_meta_t *meta, const vxlodl_cnk *u, const vxlodl_nvhdr *nvhdr,
                       bool by_key) {
  const ub4 n = u->nvec_vxlodl_cnk;
  const bool deletes = !by_key && n == 1;
  if (!deletes) {
    for (ub4 r = 0; r < u->nrow_vxlodl_cnk; r++) {
      bool isn = false;
      ub1 t = *vxlmdlqt_cnk_row(u, n - 1, r, &isn);
      if (isn || vxlodl_row_change_of(t) == invalid_vxlodl_row_change)
        return "an unknown change type";
    }
  }
  ub8 scn = meta->cur_db_scn_vxlmdlqt_meta;
  ub4 first = 0;
  std::vector<ub8> ids;
  const ub4 rid = deletes ? 0 : n - 2;
  for (ub4 k = 0; k < nvhdr->nuu_vxlodl_nvhdr; k++) {
    const vxlodl_uu *rec = vxlmdlqt_change_record(nvhdr, k);
    if (rec->scn_vxlodl_uu < scn) return vxlmdlqt_changes_in_the_past;
    scn = rec->scn_vxlodl_uu;
    const ub4 nr = rec->nrow_vxlodl_uu;
    if (!by_key) {
      ids.clear();
      for (ub4 r = first; r < first + nr; r++) {
        bool isn = false;
        ub8 x;
        memcpy(&x, vxlmdlqt_cnk_row(u, rid, r, &isn), 8);
        ids.push_back(x);
      }
      std::sort(ids.begin(), ids.end());
      if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
        return "a row id named twice in one record";
    }
    first += nr;
  }
  return nullptr;
}

}  // namespace

bool vxlmdlqt_check_change_message(vxlmdlqt_meta_t *meta, const vxlodl_cnk *u_cnk,
                                   const vxlodl_nvhdr *nvhdr, bool by_key, std::vector<ub1> *nulls,
                                   std::vector<ub4> *bytes, std::vector<ub4> *lws) {
  std::vector<ub4> widest, lengths;
  const char *why = check_columns(meta, u_cnk, by_key, nulls, bytes != nullptr ? bytes : &widest,
                                  lws != nullptr ? lws : &lengths);
  if (why == nullptr) why = check_rows(meta, u_cnk, nvhdr, by_key);
  if (why == nullptr) return true;
  vxlmdlqt_refuse_change(meta, nvhdr, why);
  return false;
}

namespace {

// One column of a change to rescale: its index, the exponents, and the bytes its values take.
struct Rescale {
  ub4 v;
  sb4 from, to;
  ub4 bytes;
};

// Why rows of column v of u cannot all be brought to exponent `to`, or NULL; *bytes grows to
// the widest of them: the fewest of 1, 2, 4 and 8 bytes that hold a scaled integer, limbs in
// their own width or in 32 bytes.
const char *plan_rescale(const vxlodl_cnk *u, Rescale *r) {
  const ub4 b = u->vecs_vxlodl_cnk[r->v]->estack_vxlodl_vec->width_vxlotp_ehs / 8;
  static constexpr ub4 kNarrow[] = {1, 2, 4, 8}, kLimbs[] = {16, 32}, kWidest[] = {32};
  const ub4 *widths = b <= 8 ? kNarrow : b == 16 ? kLimbs : kWidest;
  const ub4 nw = b <= 8 ? 4 : b == 16 ? 2 : 1;
  for (ub4 i = 0; i < u->nrow_vxlodl_cnk; i++) {
    bool isn = false;
    const ub1 *p = vxlmdlqt_cnk_row(u, r->v, i, &isn);
    if (isn) continue;
    ub1 y[32];
    ub4 k = 0;
    while (k < nw && !vxlmdlqt_decimal_moved(y, widths[k], p, b, r->from - r->to)) k++;
    if (k == nw)
      return b <= 8
                 ? "a decimal value the stored column's exponent cannot hold exactly in 8 bytes"
                 : "a decimal value the stored column's exponent cannot hold exactly in 32 bytes";
    r->bytes = std::max(r->bytes, widths[k]);
  }
  return nullptr;
}

}  // namespace

bool vxlmdlqt_take_change_exponents(vxlmdlqt_meta_t *meta, vxlodl_cnk *u_cnk,
                                    const vxlodl_nvhdr *nvhdr, bool by_key, vxlodl_cnk **taken) {
  *taken = nullptr;
  const vxlmdlqt_shape *s = meta->shape_vxlmdlqt_meta;
  const ub4 n = u_cnk->nvec_vxlodl_cnk;
  if (meta->status_vxlmdlqt_meta != VXLMDLQT_META_STATUS_OK || s == nullptr || s->lost ||
      s->chunks == 0 || n < 3)
    return true;  // deletes alone, or nothing stored to rescale to
  const ub4 nimg = n - 1;
  std::vector<Rescale> cols;
  for (ub4 v = 0; v < nimg; v++) {
    if (v + 1 == nimg && !(by_key && is_key_column(meta, v))) continue;  // row ids
    const vxlodl_vec *vec = u_cnk->vecs_vxlodl_cnk[v];
    const vxlotp_ehs *ce = vec == nullptr ? nullptr : vec->estack_vxlodl_vec;
    if (!well_formed(ce) || ce->nenc_vxlotp_ehs != 1 ||
        ce->encs_vxlotp_ehs[0]->type_vxlotp_eh != VXLOTP_ETYPE_DSB)
      continue;
    const auto *h = reinterpret_cast<const vxlotp_eh_dsb *>(ce->encs_vxlotp_ehs[0]);
    const ub4 b = ce->width_vxlotp_ehs / 8;
    vxlotp_dsbe to = static_cast<vxlotp_dsbe>(0);
    // Odd forms and columns past their buffers are left to the check, which refuses them.
    if (!stored_exponent(s, v, &to) || to == h->exp_vxlotp_eh_dsb || b == 0 || b > 32 ||
        (b & (b - 1)) != 0 || 8u * h->width_vxlotp_eh_dsb != ce->width_vxlotp_ehs ||
        !rows_fit_buffers(vec, u_cnk->nrow_vxlodl_cnk))
      continue;
    Rescale r{v, h->exp_vxlotp_eh_dsb, to, b};
    if (const char *why = plan_rescale(u_cnk, &r)) {
      vxlmdlqt_refuse_change(meta, nvhdr, why);
      return false;
    }
    cols.push_back(r);
  }
  if (cols.empty()) return true;
  // Values that need more bytes at the stored exponent are written to a copy of the message
  // whose columns are that wide; the others are rewritten where they lie.
  vxlodl_cnk *out = u_cnk;
  std::vector<ub4> bytes(n);
  bool wider = false;
  for (ub4 v = 0; v < n; v++)
    bytes[v] = u_cnk->vecs_vxlodl_cnk[v]->estack_vxlodl_vec->width_vxlotp_ehs / 8;
  for (const Rescale &r : cols) {
    wider = wider || r.bytes > bytes[r.v];
    bytes[r.v] = std::max(bytes[r.v], r.bytes);
  }
  if (wider) {
    vxlodlma_t ma;
    bool ok = vxlmdlqt_meta_create_cnk(&out, u_cnk, TRUE, &ma) == VXLMDLQOK &&
              vxlmdlqt_cnk_widen_columns(out, bytes.data(), n);
    for (ub4 v = 0; ok && v < n; v++)
      ok = vxlmdlqt_cnk_copy_rows(out, v, 0, u_cnk, 0, u_cnk->nrow_vxlodl_cnk, &ma);
    if (!ok) {
      if (out != nullptr && out != u_cnk) vxlodl_cnk_destroy(out, vxlmdl_dl_ma());
      vxlmdlqt_refuse_change(meta, nvhdr, "no memory to rescale its decimals");
      return false;
    }
    vxlmdlqt_cnk_set_rows(out, u_cnk->nrow_vxlodl_cnk);
    *taken = out;
  }
  for (const Rescale &r : cols) {
    vxlotp_ehs *e = out->vecs_vxlodl_cnk[r.v]->estack_vxlodl_vec;
    const ub4 b = e->width_vxlotp_ehs / 8;
    for (ub4 i = 0; i < out->nrow_vxlodl_cnk; i++) {
      bool isn = false;
      // The chunk is the caller's to change: the message's own or the copy.
      auto *p = const_cast<ub1 *>(vxlmdlqt_cnk_row(out, r.v, i, &isn));
      if (isn) continue;
      ub1 y[32];
      if (vxlmdlqt_decimal_moved(y, b, p, b, r.from - r.to)) memcpy(p, y, b);  // planned to fit
    }
    reinterpret_cast<vxlotp_eh_dsb *>(e->encs_vxlotp_ehs[0])->exp_vxlotp_eh_dsb =
        static_cast<vxlotp_dsbe>(r.to);
  }
  return true;
}

const char vxlmdlqt_changes_in_the_past[] = "Received changes that are in the past";

void vxlmdlqt_refuse_change(vxlmdlqt_meta_t *meta, const vxlodl_nvhdr *nvhdr, const char *why) {
  // The table stays as it was; the status stops later changes and answers the host's next
  // collection with change processing stopped. Once stopped, a table's messages are no longer
  // read, so this line comes once per table at most.
  meta->status_vxlmdlqt_meta |= VXLMDLQT_META_STATUS_CP_ERROR;
  // A WARNING, like every other line that stops change processing.
  if (why == vxlmdlqt_changes_in_the_past) {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP, "%s", why);
    return;
  }
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP,
              "Change message of rel %u refused: %s; change processing stops",
              nvhdr->hdr_vxlodl_nvhdr.oid_vxlodl_nhdr, why);
}

void vxlmdlqt_cnk_keep_nulls(vxlodl_cnk *o_cnk, const std::vector<ub1> &nulls) {
  for (ub4 v = 0; v < o_cnk->nvec_vxlodl_cnk && v < nulls.size(); v++) {
    vxlotp_eh *t = vxlotp_ehs_top(o_cnk->vecs_vxlodl_cnk[v]->estack_vxlodl_vec);
    if (t != nullptr) t->has_nulls_vxlotp_eh = nulls[v] ? TRUE : FALSE;
  }
}

namespace {

// The shape's entry for a column stack or count, or NULL.
vxlmdlqt_shape::Stack *find_stack(std::vector<vxlmdlqt_shape::Stack> *ts, const vxlotp_ehs *e) {
  for (vxlmdlqt_shape::Stack &t : *ts)
    if (same_stack(t.stack, e)) return &t;
  return nullptr;
}

vxlmdlqt_shape::Width *find_width(vxlmdlqt_shape *s, ub4 ncols) {
  for (vxlmdlqt_shape::Width &w : s->widths)
    if (w.ncols == ncols) return &w;
  return nullptr;
}

// Counts the first n columns of c out.
void count_out_columns(vxlmdlqt_shape *s, const vxlodl_cnk *c, ub4 n) {
  for (ub4 v = 0; v < n && v < s->cols.size(); v++) {
    std::vector<vxlmdlqt_shape::Stack> &ts = s->cols[v];
    vxlmdlqt_shape::Stack *t = find_stack(&ts, stored_stack(c, v));
    if (t == nullptr || --t->chunks > 0) continue;
    vxlotp_ehs_destroy(t->stack, vxlmdl_dl_ma());
    ts.erase(ts.begin() + (t - ts.data()));
  }
}

// Counts c in; false, with the counts as they were, when a copy of a stack cannot be had.
bool count_in(vxlmdlqt_shape *s, const vxlodl_cnk *c) {
  const ub4 n = c->nvec_vxlodl_cnk;
  if (s->cols.size() < n) s->cols.resize(n);
  for (ub4 v = 0; v < n; v++) {
    const vxlotp_ehs *e = stored_stack(c, v);
    vxlmdlqt_shape::Stack *t = find_stack(&s->cols[v], e);
    if (t != nullptr) {
      t->chunks++;
      continue;
    }
    vxlotp_ehs *copy = nullptr;
    if (e != nullptr && vxlotp_ehs_cpy(&copy, e, vxlmdl_dl_ma()) != OK_VXLOCOT_RET) {
      count_out_columns(s, c, v);
      return false;
    }
    s->cols[v].push_back({copy, 1});
  }
  vxlmdlqt_shape::Width *w = find_width(s, n);
  if (w != nullptr)
    w->chunks++;
  else
    s->widths.push_back({n, 1});
  s->chunks++;
  return true;
}

}  // namespace

bool vxlmdlqt_shape_try_add(vxlmdlqt_meta_t *meta, const vxlodl_cnk *c) {
  vxlmdlqt_shape *s = meta->shape_vxlmdlqt_meta;
  if (s == nullptr) s = meta->shape_vxlmdlqt_meta = new (std::nothrow) vxlmdlqt_shape();
  return s != nullptr && !s->lost && count_in(s, c);
}

bool vxlmdlqt_shape_add(vxlmdlqt_meta_t *meta, const vxlodl_cnk *c) {
  if (vxlmdlqt_shape_try_add(meta, c)) return true;
  vxlmdlqt_shape *s = meta->shape_vxlmdlqt_meta;
  if (s != nullptr && s->lost) return false;
  if (s != nullptr) s->lost = true;
  meta->status_vxlmdlqt_meta |= VXLMDLQT_META_STATUS_CP_ERROR;
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
              "No memory for the column shapes of rel %u; change processing stops",
              meta->base_vxlmdlqt_meta.rel_vxlmdlq_meta->oid_vxlmdl_rel);
  return false;
}

void vxlmdlqt_shape_remove(vxlmdlqt_meta_t *meta, const vxlodl_cnk *c) {
  vxlmdlqt_shape *s = meta->shape_vxlmdlqt_meta;
  if (s == nullptr || s->lost || s->chunks == 0) return;
  const ub4 n = c->nvec_vxlodl_cnk;
  count_out_columns(s, c, n);
  vxlmdlqt_shape::Width *w = find_width(s, n);
  if (w != nullptr && --w->chunks == 0) s->widths.erase(s->widths.begin() + (w - s->widths.data()));
  s->chunks--;
}

ub8 vxlmdlqt_shape_chunks(const vxlmdlqt_meta_t *meta) {
  const vxlmdlqt_shape *s = meta->shape_vxlmdlqt_meta;
  return s == nullptr ? 0 : s->chunks;
}

void vxlmdlqt_shape_destroy(vxlmdlqt_meta_t *meta) {
  vxlmdlqt_shape *s = meta->shape_vxlmdlqt_meta;
  if (s == nullptr) return;
  for (std::vector<vxlmdlqt_shape::Stack> &ts : s->cols)
    for (vxlmdlqt_shape::Stack &t : ts) vxlotp_ehs_destroy(t.stack, vxlmdl_dl_ma());
  delete s;
  meta->shape_vxlmdlqt_meta = nullptr;
}
