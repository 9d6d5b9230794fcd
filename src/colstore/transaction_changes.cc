// Applying versioned change messages to transaction tables, by row id.
//
// One message gives one new data chunk O and one new update-unit chunk: for
// every change record the unit's current version is merged with the
// record's rows into a new version at the end of O (the old one expires at
// the record's snapshot number), or the record's rows become the unit's
// first version. Everything runs on the table's owner core.
#include <cstring>
#include <vector>

#include "colstore/chunk_store_writer.h"
#include "colstore/data_layer_context.h"
#include "colstore/transaction_copy.h"
#include "colstore/transaction_meta.h"
#include "base/logging.h"
#include "base/memory.h"

namespace {

vxlodlma_t *dl_ma() { return &VXLMRTM_DLCOMMON_CTX; }

void cp_error(vxlmdlqt_meta_t *meta, const char *why) {
  meta->status_vxlmdlqt_meta |= VXLMDLQT_META_STATUS_CP_ERROR;
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP, "%s", why);
}

// Logs every value of the temporary arrays; formatted only when INFO is on
// for DATA.
void print_tmp(const vxlmdlqt_tmp_t *t, ub4 nrows) {
  if (!vxlglog_get_target_by_severity_component(VXLGLOG_DATA_COMP, VXLGLOG_NOTE)) return;
  for (ub4 v = 0; v < t->nvec; v++) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Vector %d:", static_cast<int>(v));
    for (ub4 r = 0; r < nrows; r++) {
      long long x = 0;
      memcpy(&x, vxlmdlqt_tmp_row(t, v, r), t->width[v] < 8 ? t->width[v] : 8);
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "%lld", x);
    }
  }
}

inline ub8 load8(const ub1 *p) {
  ub8 x;
  memcpy(&x, p, 8);
  return x;
}

// Sorts the temporary rows 0 .. n - 1 by the ub8 column key_vec and moves
// every other column (values and NULL bits) along. False when a kernel is
// missing.
bool vxlmdlqt_tmp_sort_by_rowid(vxlmdlqt_tmp_t *t, ub4 key_vec, ub4 n, ub4 *perm) {
  const vxlmdlqt_kernel_hooks_t *h = vxlmdlqt_get_kernel_hooks();
  if (h == nullptr || h->sort_ub8_asc == nullptr || h->lookup == nullptr) return false;
  for (ub4 i = 0; i < n; i++) perm[i] = i;
  h->sort_ub8_asc(t->data[key_vec], perm, static_cast<sb4>(n));
  return true;
}

}  // namespace

int vxlmdlqt_meta_merge_cnk(vxlodl_cnk *o_cnk, const vxlodl_cnk *i_cnk, ub4 i_start, ub4 n_i,
                            const vxlmdlqt_tmp_t *u_tmp, ub4 n_u, const vxlmdlqt_tmp_t *d_tmp,
                            ub4 n_d, vxlodlma_t *ma) {
  if (n_u == 0 && n_d == 0) return VXLMDLQERRBADPARAM;
  ub4 nv = i_cnk->nvec_vxlodl_cnk;
  ub4 rid = nv - 1;
  // The merge order, once: >= 0 an input row, < 0 update -(p + 1).
  std::vector<sb8> plan;
  plan.reserve(static_cast<size_t>(n_i) + n_u);
  ub4 p = 0, d = 0;
  for (ub4 i = 0; i < n_i; i++) {
    bool isn = false;
    ub8 e = load8(vxlmdlqt_cnk_row(i_cnk, rid, i_start + i, &isn));
    if (d < n_d && load8(vxlmdlqt_tmp_row(d_tmp, 0, d)) == e) {
      d++;
      continue;
    }
    bool consumed = false;
    while (p < n_u) {
      ub8 f = load8(vxlmdlqt_tmp_row(u_tmp, rid, p));
      if (f < e) {
        plan.push_back(-static_cast<sb8>(p) - 1);
        p++;
        continue;
      }
      if (f == e) {
        if (*vxlmdlqt_tmp_row(u_tmp, nv, p) == append_vxlodl_change_type)
          plan.push_back(-static_cast<sb8>(p) - 1);
        p++;
        consumed = true;
      }
      break;
    }
    if (!consumed) plan.push_back(i_start + i);
  }
  for (; p < n_u; p++) plan.push_back(-static_cast<sb8>(p) - 1);
  ub4 base = o_cnk->nrow_vxlodl_cnk;
  for (ub4 v = 0; v < nv; v++) {
    for (size_t k = 0; k < plan.size(); k++) {
      bool isn = false;
      const ub1 *src;
      if (plan[k] >= 0) {
        src = vxlmdlqt_cnk_row(i_cnk, v, static_cast<ub4>(plan[k]), &isn);
      } else {
        ub4 q = static_cast<ub4>(-plan[k] - 1);
        src = vxlmdlqt_tmp_row(u_tmp, v, q);
        isn = vxlmdlqt_tmp_is_null(u_tmp, v, q);
      }
      if (!vxlmdlqt_cnk_put(o_cnk, v, base + static_cast<ub4>(k), src, isn, ma)) return VXLMDLQERRMEM;
    }
  }
  vxlmdlqt_cnk_set_rows(o_cnk, base + static_cast<ub4>(plan.size()));
  return VXLMDLQOK;
}

int vxlmdlqt_meta_create_uu_for_rwu_ruid(vxlmdlqt_meta_t *meta, vxlodl_cnk *u_cnk,
                                         const vxlodl_nvhdr *nvhdr, vxlocot_pid_t pid,
                                         vxlodl_cnk **new_cnk) {
  *new_cnk = nullptr;
  if (meta->status_vxlmdlqt_meta != VXLMDLQT_META_STATUS_OK) return 0;
  ub4 n = u_cnk->nvec_vxlodl_cnk;
  bool deletes = n == 1;
  ub4 nuu = nvhdr->nuu_vxlodl_nvhdr;
  ub4 maxr = 0;
  for (ub4 k = 0; k < nuu; k++) {
    ub4 r = vxlmdlqt_change_record(nvhdr, k)->nrow_vxlodl_uu;
    if (r > maxr) maxr = r;
  }
  const vxlmdlqt_kernel_hooks_t *h = vxlmdlqt_get_kernel_hooks();
  ub4 rid = deletes ? 0 : n - 2;
  if (n == 0 || (!deletes && n < 3) || u_cnk->vecs_vxlodl_cnk[rid]->estack_vxlodl_vec->width_vxlotp_ehs != 64) {
    cp_error(meta, "Change chunk without row ids");
    return 0;
  }
  // The kernels that move every column along the row-id sort.
  std::vector<vxlmdlqt_col_kernels_t> ks(n);
  for (ub4 v = 0; v < n; v++) {
    if (h != nullptr && h->lookup != nullptr)
      h->lookup(h->registry, u_cnk->vecs_vxlodl_cnk[v]->estack_vxlodl_vec, FALSE, &ks[v]);
  }
  vxlmdlqt_tmp_t tmp;
  if (vxlmdlqt_tmp_create(&tmp, u_cnk, n, maxr) != OK_VXLOCOT_RET) {
    cp_error(meta, "Change chunk of a shape the change path cannot read");
    return 0;
  }
  for (ub4 v = 0; v < n; v++) {
    if (v == rid) continue;
    if (ks[v].permute == nullptr || (tmp.nulls[v] && ks[v].permute_null == nullptr) ||
        h->sort_ub8_asc == nullptr) {
      vxlmdlqt_tmp_destroy(&tmp);
      cp_error(meta, "Change chunk with a column the row-id sort cannot move");
      return 0;
    }
  }
  std::vector<ub4> perm(maxr == 0 ? 1 : maxr);
  vxlodlma_t oma, uma;
  vxlodl_cnk *o = nullptr;
  vxlodl_cnk *uu = nullptr;
  if ((!deletes && vxlmdlqt_meta_create_cnk(&o, u_cnk, FALSE, &oma) != VXLMDLQOK) ||
      vxlmdlqt_meta_uucnk_create(&uu, o, &uma) != VXLMDLQOK ||
      vxlmdl_cswriter_append_cnk(meta->rel_vxlmdlqt_meta, pid, uu) != OK_VXLOCOT_RET) {
    if (uu != nullptr) vxlodl_cnk_destroy(uu, dl_ma());
    if (o != nullptr) vxlodl_cnk_destroy(o, dl_ma());
    vxlmdlqt_tmp_destroy(&tmp);
    cp_error(meta, "No memory for a change message");
    return 0;
  }
  uu->cid_vxlodl_cnk = 1;  // registered: owned by the update-unit relation
  ub4 c = 0;
  for (ub4 k = 0; k < nuu && meta->status_vxlmdlqt_meta == VXLMDLQT_META_STATUS_OK; k++) {
    const vxlodl_uu *rec = vxlmdlqt_change_record(nvhdr, k);
    ub4 nr = rec->nrow_vxlodl_uu;
    ub8 scn = rec->scn_vxlodl_uu;
    ub4 first = c;
    c += nr;
    if (scn < meta->cur_db_scn_vxlmdlqt_meta) {
      cp_error(meta, "Received changes that are in the past");
      break;
    }
    meta->cur_db_scn_vxlmdlqt_meta = scn;
    vxlmdlqt_meta__copy_cnk_to_tmp(u_cnk, first, nr, nullptr, 0, &tmp, 0);
    print_tmp(&tmp, nr);
    vxlmdlqt_tmp_sort_by_rowid(&tmp, rid, nr, perm.data());
    for (ub4 v = 0; v < n; v++) {
      if (v == rid) continue;
      if (tmp.nulls[v]) ks[v].permute_null(tmp.data[v], tmp.nullbv[v], perm.data(), static_cast<sb4>(nr));
      else ks[v].permute(tmp.data[v], perm.data(), static_cast<sb4>(nr));
    }
    print_tmp(&tmp, nr);
    print_tmp(&tmp, nr);
    ub2 lpid = rec->pid_vxlodl_uu < meta->nblks_vxlmdlqt_meta ? rec->pid_vxlodl_uu : 0;
    vxlmdlu_trie_t *trie = &meta->cur_blks_vxlmdlqt_meta[lpid];
    ub8 prev = vxlmdlu_trie_get(trie, rec->uuid_vxlodl_uu);
    ub4 l = 0, rows = 0;
    ub8 *prev_ex = nullptr;
    if (prev != 0) {
      vxlodl_cnk *pu;
      ub4 pr;
      ub2 *plp;
      ub8 *pdb;
      ub4 *pst, *pn;
      vxlmdlqt_meta__fetch_uu(prev, &pu, &pr, &plp, &pdb, &prev_ex, &pst, &pn);
      vxlodl_cnk *in = pu->cm_vxlodl_cnk;
      if (o == nullptr) {
        if (in == nullptr || vxlmdlqt_meta_create_cnk(&o, in, TRUE, &oma) != VXLMDLQOK) {
          cp_error(meta, "No memory for a change message");
          break;
        }
        o->cm_vxlodl_cnk = uu;
        uu->cm_vxlodl_cnk = o;
      }
      if (in != nullptr && in->nvec_vxlodl_cnk != o->nvec_vxlodl_cnk) {
        cp_error(meta, "Changes of another shape than the table's");
        break;
      }
      l = o->nrow_vxlodl_cnk;
      int rc = VXLMDLQOK;
      if (in != nullptr && nr == 0) {
        // Nothing changes: the new version holds the old rows.
        rc = vxlmdlqt_meta__copy_cnk_to_cnk(in, *pst, *pn, o, &oma) == OK_VXLOCOT_RET ? VXLMDLQOK : VXLMDLQERRMEM;
      } else if (in != nullptr) {
        rc = deletes ? vxlmdlqt_meta_merge_cnk(o, in, *pst, *pn, nullptr, 0, &tmp, nr, &oma)
                     : vxlmdlqt_meta_merge_cnk(o, in, *pst, *pn, &tmp, nr, nullptr, 0, &oma);
      } else if (!deletes && nr > 0) {
        rc = vxlmdlqt_meta__copy_tmp_to_cnk(o, nr, &tmp, 0, &oma) == OK_VXLOCOT_RET ? VXLMDLQOK : VXLMDLQERRMEM;
      }
      if (rc == VXLMDLQERRMEM) {
        cp_error(meta, "No memory for a change message");
        break;
      }
      rows = o->nrow_vxlodl_cnk - l;
    } else {
      if (deletes) {
        vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP,
                    "Deletes for update unit %llu, which has no version, are ignored",
                    static_cast<unsigned long long>(rec->uuid_vxlodl_uu));
        continue;
      }
      l = o->nrow_vxlodl_cnk;
      if (vxlmdlqt_meta__copy_tmp_to_cnk(o, nr, &tmp, 0, &oma) != OK_VXLOCOT_RET) {
        cp_error(meta, "No memory for a change message");
        break;
      }
      rows = nr;
    }
    sb4 row = vxlmdlqt_meta_uucnk_append(uu, &uma, rec->uuid_vxlodl_uu, rec->pid_vxlodl_uu, scn,
                                         VXLMDLQ_EXP_SCN, l, rows);
    if (row < 0) {
      cp_error(meta, "No memory for a change message");
      break;
    }
    vxlmdlu_trie_put(trie, rec->uuid_vxlodl_uu, vxlmdlqt_ref(uu, static_cast<ub4>(row)));
    // The old version expires once the new one is in place.
    if (prev_ex != nullptr) __atomic_store_n(prev_ex, scn, __ATOMIC_RELEASE);
  }
  vxlmdlqt_tmp_destroy(&tmp);
  if (o != nullptr) {
    if (vxlmdl_cswriter_append_cnk(meta->base_vxlmdlqt_meta.rel_vxlmdlq_meta, pid, o) != OK_VXLOCOT_RET) {
      // The versions in it must not point at a chunk nobody owns.
      for (ub4 r = 0; r < uu->nrow_vxlodl_cnk; r++)
        *static_cast<ub4 *>(vxlmdlqt_uu_value(uu, VXLMDLQT_UUREL_NROWS_IDX, r)) = 0;
      uu->cm_vxlodl_cnk = nullptr;
      vxlodl_cnk_destroy(o, dl_ma());
      cp_error(meta, "No memory for a change message");
      return 0;
    }
    *new_cnk = o;
  }
  return 0;
}
