// The check of a change message against its transaction table, before any of it is applied.
//
// A message is applied whole or not at all: everything that can make a unit's merge fail or
// read the change chunk at another layout than the stored rows' is checked here first. The
// stored rows are the table's data chunks; every one of them is compared, since a message may
// merge with the versions of any of them and each chunk carries its own header.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/logging.h"
#include "colstore/transaction_copy.h"
#include "colstore/transaction_meta.h"

namespace {

// The character set of a header, or 0 for kinds without one.
ub4 charset_of(const vxlotp_eh *h) {
  if (h->type_vxlotp_eh == VXLOTP_ETYPE_PVAR)
    return reinterpret_cast<const vxlotp_eh_pvar *>(h)->charset_id_vxlotp_eh_pvar;
  return 0;
}

// Whether change stack c holds values as table stack t does: the same headers by their kind's
// rule (kind, width, decimal exponent, sign, dictionary), the same character set and row width.
// NULL flags are the chunk's own and not compared. Kinds the change path cannot copy row by
// row (lengths apart from the values, or no fixed width) never fit.
bool same_values(const vxlotp_ehs *c, const vxlotp_ehs *t) {
  if (c == nullptr || t == nullptr || c->nenc_vxlotp_ehs == 0 ||
      c->nenc_vxlotp_ehs != t->nenc_vxlotp_ehs || c->width_vxlotp_ehs != t->width_vxlotp_ehs ||
      c->width_vxlotp_ehs == 0 || c->width_vxlotp_ehs % 8 != 0)
    return false;
  for (ub2 i = 0; i < c->nenc_vxlotp_ehs; i++) {
    const vxlotp_eh *l = c->encs_vxlotp_ehs[i], *r = t->encs_vxlotp_ehs[i];
    if (l == nullptr || r == nullptr || l->type_vxlotp_eh != r->type_vxlotp_eh) return false;
    switch (l->type_vxlotp_eh) {
      case VXLOTP_ETYPE_VAR:
      case VXLOTP_ETYPE_ARLE:
      case VXLOTP_ETYPE_CONST:
        return false;
      default:
        break;
    }
    if (l->type_vxlotp_eh >= VXLOTP_ETYPE_MAX) return false;
    boolean eq = FALSE;
    if (vxlotp_eh_eq(l->type_vxlotp_eh, &eq, l, r) != OK_VXLOCOT_RET || !eq) return false;
    if (charset_of(l) != charset_of(r)) return false;
  }
  return true;
}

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

// Calls f on every data chunk of the table.
template <typename F>
void each_table_chunk(vxlmdlqt_meta_t *meta, F f) {
  vxlmdl_rel *rel = meta->base_vxlmdlqt_meta.rel_vxlmdlq_meta;
  if (rel == nullptr || rel->parts_vxlmdl_rel == nullptr) return;
  vxlmdl_rel_iter it;
  rel->vxlmdl_cswriter_rel_iter_setup_int(rel, &it);
  vxlmdl_part *part = nullptr;
  while (it.vxlmdl_cswriter_rel_iter_next_int(&it, &part) == OK_VXLOCOT_RET && part != nullptr) {
    vxlmdl_part_iter pit;
    vxlmdl_part_iter_setup(part, &pit);
    vxlodl_cnk *c = nullptr;
    while (vxlmdl_part_iter_next(&pit, &c) == OK_VXLOCOT_RET && c != nullptr) f(c);
  }
}

bool is_key_column(const vxlmdlqt_meta_t *meta, ub4 v) {
  const vxlodl_rsch *rs = &meta->base_vxlmdlqt_meta.rel_vxlmdlq_meta->rsch_vxlmdl_rel;
  for (ub4 i = 0; i < rs->pkey_ncols_vxlodl_rsch && i < VXLODL_RSCH_MAX_PKEY_COLS; i++)
    if (rs->pkey_col_ids_vxlodl_rsch[i] == v) return true;
  return false;
}

// The shape part of the check: the columns against every stored chunk. *nulls gets, per table
// column, whether the new versions keep NULL bits.
const char *check_columns(vxlmdlqt_meta_t *meta, const vxlodl_cnk *u, bool by_key,
                          std::vector<ub1> *nulls) {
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
  for (ub4 v = 0; v < nimg; v++)
    (*nulls)[v] = vxlotp_ehs_has_nulls(u->vecs_vxlodl_cnk[v]->estack_vxlodl_vec) ? 1 : 0;
  const char *why = nullptr;
  const vxlodl_cnk *proto = deletes ? nullptr : u;
  ub4 table_cols = 0;
  std::vector<ub1> stored_nulls(nimg, 0);  // some stored chunk has NULL bits in the column
  bool stored = false;
  each_table_chunk(meta, [&](const vxlodl_cnk *c) {
    if (why != nullptr) return;
    const ub4 tn = c->nvec_vxlodl_cnk;
    if (tn == 0) {
      why = "a stored chunk without columns";
      return;
    }
    if (proto == nullptr) {
      // Deletes: the first stored chunk stands for the output's columns.
      proto = c;
      table_cols = tn;
      nulls->assign(tn, 0);
    } else if (table_cols == 0) {
      table_cols = nimg;
    }
    if (tn != table_cols) {
      why = "another column count than the stored rows'";
      return;
    }
    stored = true;
    for (ub4 v = 0; v < tn && why == nullptr; v++) {
      const vxlodl_vec *tv = c->vecs_vxlodl_cnk[v];
      const vxlodl_vec *pv = proto->vecs_vxlodl_cnk[v];
      if (tv == nullptr || !same_values(pv->estack_vxlodl_vec, tv->estack_vxlodl_vec)) {
        why = "a column of another kind, width, exponent or character set than the stored rows'";
        break;
      }
      const bool tnull = vxlotp_ehs_has_nulls(tv->estack_vxlodl_vec);
      // Key columns and row ids name rows: they hold NULLs only where the table does.
      const bool names_rows = by_key ? is_key_column(meta, v) : v + 1 == tn;
      if (!deletes && names_rows && vxlotp_ehs_has_nulls(pv->estack_vxlodl_vec) && !tnull) {
        why = "a nullable key or row-id column where the stored rows have none";
        break;
      }
      if (tnull) {
        (*nulls)[v] = 1;
        if (v < stored_nulls.size()) stored_nulls[v] = 1;
      }
    }
    if (why == nullptr && deletes &&
        !same_values(u->vecs_vxlodl_cnk[0]->estack_vxlodl_vec,
                     c->vecs_vxlodl_cnk[tn - 1]->estack_vxlodl_vec))
      why = "row ids of another kind or width than the stored rows'";
  });
  if (why != nullptr) return why;
  // NULL bits are a chunk's own, but a column none of whose stored chunks has them is one the
  // host declared without NULLs (its scans say so): changes keep it so.
  for (ub4 v = 0; stored && v < nimg; v++)
    if (vxlotp_ehs_has_nulls(u->vecs_vxlodl_cnk[v]->estack_vxlodl_vec) && !stored_nulls[v])
      return "a column with NULL bits where no stored chunk has them";
  if (!by_key) {
    const vxlodl_vec *rid = u->vecs_vxlodl_cnk[deletes ? 0 : n - 2];
    if (rid->estack_vxlodl_vec->width_vxlotp_ehs != 64 ||
        vxlotp_ehs_has_nulls(rid->estack_vxlodl_vec))
      return "row ids that are not 8 bytes without NULLs";
  }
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
      if (isn || t > append_vxlodl_change_type) return "an unknown change type";
    }
  }
  ub8 scn = meta->cur_db_scn_vxlmdlqt_meta;
  ub4 first = 0;
  std::vector<ub8> ids;
  const ub4 rid = deletes ? 0 : n - 2;
  for (ub4 k = 0; k < nvhdr->nuu_vxlodl_nvhdr; k++) {
    const vxlodl_uu *rec = vxlmdlqt_change_record(nvhdr, k);
    if (rec->scn_vxlodl_uu < scn) return "changes that are in the past";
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
                                   const vxlodl_nvhdr *nvhdr, bool by_key,
                                   std::vector<ub1> *nulls) {
  const char *why = check_columns(meta, u_cnk, by_key, nulls);
  if (why == nullptr) why = check_rows(meta, u_cnk, nvhdr, by_key);
  if (why == nullptr) return true;
  vxlmdlqt_refuse_change(meta, nvhdr, why);
  return false;
}

void vxlmdlqt_refuse_change(vxlmdlqt_meta_t *meta, const vxlodl_nvhdr *nvhdr, const char *why) {
  // The table stays as it was; the status stops later changes and answers the host's next
  // collection with change processing stopped. Once stopped, a table's messages are no longer
  // read, so this line comes once per table at most.
  meta->status_vxlmdlqt_meta |= VXLMDLQT_META_STATUS_CP_ERROR;
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
              "Change message of rel %u refused: %s; change processing stops",
              nvhdr->hdr_vxlodl_nvhdr.oid_vxlodl_nhdr, why);
}

void vxlmdlqt_cnk_keep_nulls(vxlodl_cnk *o_cnk, const std::vector<ub1> &nulls) {
  for (ub4 v = 0; v < o_cnk->nvec_vxlodl_cnk && v < nulls.size(); v++) {
    vxlotp_eh *t = vxlotp_ehs_top(o_cnk->vecs_vxlodl_cnk[v]->estack_vxlodl_vec);
    if (nulls[v] && t != nullptr) t->has_nulls_vxlotp_eh = TRUE;
  }
}
