// Applying versioned change messages to transaction tables, by row id and by primary key.
//
// One message gives one new data chunk O and one new update-unit chunk: for
// every change record the unit's current version is merged with the
// record's rows into a new version at the end of O (the old one expires at
// the record's snapshot number), or the record's rows become the unit's
// first version. Everything runs on the table's owner core.
#include "colstore/versions/transaction_changes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/store/chunk_store_writer.h"
#include "colstore/store/data_layer_state.h"
#include "colstore/versions/transaction_check.h"
#include "colstore/versions/transaction_copy.h"

namespace {

void cp_error(vxlmdlqt_meta_t *meta, const char *why) {
  meta->status_vxlmdlqt_meta |= VXLMDLQT_META_STATUS_CP_ERROR;
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP, "%s", why);
}

inline ub8 load_ub8(const ub1 *p) {
  ub8 x;
  memcpy(&x, p, 8);
  return x;
}

// What one message has changed so far, so that a message is applied whole or not at all.
// Nothing of it is seen before it commits: its chunk pairs join the relations, and the versions
// it replaces expire, only once every record is applied. Until then the tries and key trees it
// changed are logged, and a refusal sets them back.
struct ChangeTxn {
  struct TrieUndo {
    ub2 lpid;
    ub8 id;
    ub8 old;  // 0: the unit had no version
  };
  struct TreeUndo {
    ub2 lpid;
    bool put;                 // a key put (else a key overwritten in place)
    bool had;                 // put: the key was there, with payload old
    void *old;                //
    std::vector<ub1> key;     // the key as it is now
    std::vector<ub1> before;  // overwrite: the key as it was
  };
  vxlmdlqt_meta_t *meta;
  const vxlodl_nvhdr *nvhdr;
  vxlocot_pid_t pid;
  ub8 scn0, uuid0;
  std::vector<TrieUndo> tries;
  std::vector<TreeUndo> trees;
  std::vector<std::pair<ub8, ub8>> expiries;                 // (version reference, snapshot)
  std::vector<std::pair<vxlodl_cnk *, vxlodl_cnk *>> pairs;  // (data chunk or NULL, uu chunk)

  ChangeTxn(vxlmdlqt_meta_t *m, const vxlodl_nvhdr *h, vxlocot_pid_t p)
      : meta(m),
        nvhdr(h),
        pid(p),
        scn0(m->cur_db_scn_vxlmdlqt_meta),
        uuid0(m->next_uuid_vxlmdlqt_meta) {}

  // Points unit id of logical partition lpid at a new version; false when the trie cannot grow.
  bool trie_put(ub2 lpid, ub8 id, ub8 ref) {
    vxlmdlu_trie_t *trie = &meta->cur_blks_vxlmdlqt_meta[lpid];
    const ub8 old = vxlmdlu_trie_get(trie, id);
    vxlmdlu_trie_put(trie, id, ref);
    if (vxlmdlu_trie_get(trie, id) != ref) return false;
    tries.push_back({lpid, id, old});
    return true;
  }
  bool tree_put(ub2 lpid, const ub1 *key, ub8 id) {
    vxlmutbt_t *tree = &meta->pkey_blks_vxlmdlqt_meta[lpid];
    const ub4 ks = meta->pkey_size_vxlmdlqt_meta;
    vxlmutbt_pair orig = {nullptr, nullptr};
    vxlmutbt_pair np = {const_cast<ub1 *>(key), reinterpret_cast<void *>(id)};
    if (vxlmutbt_put(tree, np, &orig) != OK_VXLOCOT_RET) return false;
    trees.push_back({lpid,
                     true,
                     orig.key_vxlmutbt_pair != nullptr,
                     orig.pay_vxlmutbt_pair,
                     std::vector<ub1>(key, key + ks),
                     {}});
    return true;
  }
  // Overwrites the key at it (which sorts at the same place).
  void tree_update_key(ub2 lpid, vxlmutbt_iter *it, const ub1 *stored, const ub1 *key) {
    const ub4 ks = meta->pkey_size_vxlmdlqt_meta;
    trees.push_back({lpid, false, false, nullptr, std::vector<ub1>(key, key + ks),
                     std::vector<ub1>(stored, stored + ks)});
    vxlmutbt_iter_update_key(&meta->pkey_blks_vxlmdlqt_meta[lpid], it, const_cast<ub1 *>(key));
  }
  // The expiry of version ref, stored once the message commits.
  void expire(ub8 ref, ub8 scn) { expiries.emplace_back(ref, scn); }
  // A closed output pair, published at commit; one without versions is dropped at once.
  bool add_pair(vxlodl_cnk *data, vxlodl_cnk *uu) {
    if (uu->nrow_vxlodl_cnk > 0) {
      pairs.emplace_back(data, uu);
      return true;
    }
    if (data != nullptr) vxlodl_cnk_destroy(data, vxlmdl_dl_ma());
    vxlodl_cnk_destroy(uu, vxlmdl_dl_ma());
    return false;
  }

  // Publishes the new versions, expires the ones they replace, then ends the message as the
  // table's next change: a reader's view from before sees none of it, one from after all of it.
  // False (logged, the status set, nothing of the message left visible) when a relation cannot
  // take a chunk.
  bool commit() {
    vxlmdl_rel *table = meta->base_vxlmdlqt_meta.rel_vxlmdlq_meta;
    const ub8 seq = vxlmdlqt_next_seq(meta);
    for (auto &p : pairs) vxlmdlqt_stamp_born(p.second, seq);
    size_t done = 0;
    bool ok = true;
    for (; ok && done < pairs.size(); done++) {
      vxlodl_cnk *d = pairs[done].first, *u = pairs[done].second;
      // A reader reaches a data chunk through its unit chunk, as soon as that joins its
      // relation: the data chunk joins the table first, whole (its column details filled in).
      if (d != nullptr && vxlmdl_cswriter_append_cnk(table, pid, d) != OK_VXLOCOT_RET) break;
      if (vxlmdl_cswriter_append_cnk(meta->rel_vxlmdlqt_meta, pid, u) != OK_VXLOCOT_RET) {
        // The table owns the data chunk now; no version reaches it.
        pairs[done].first = nullptr;
        break;
      }
      u->cid_vxlodl_cnk = 1;  // registered: owned by the update-unit relation
      if (d != nullptr) vxlmdlqt_shape_add(meta, d);
    }
    if (ok && done == pairs.size()) {
      if (vxlmdlqt_commit_pause_hook != nullptr) vxlmdlqt_commit_pause_hook();
      for (auto &e : expiries) vxlmdlqt_expire_version(e.first, e.second, seq);
      vxlmdlqt_publish_seq(meta);
      pairs.clear();
      return true;
    }
    // The pairs already published stay, their versions hidden from every snapshot.
    for (size_t i = 0; i < done; i++) hide_versions(pairs[i].second);
    pairs.erase(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(done));
    undo();
    meta->status_vxlmdlqt_meta |= VXLMDLQT_META_STATUS_CP_ERROR;
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Changed rows of rel %u could not be kept; change processing stops",
                nvhdr->hdr_vxlodl_nvhdr.oid_vxlodl_nhdr);
    return false;
  }

  // Refuses the message: the table as it was before it, status bit set, the reason logged.
  void refuse(vxlmdlqt_meta_status_t bit, const char *why) {
    undo();
    const vxlmdlqt_meta_status_t before = meta->status_vxlmdlqt_meta;
    vxlmdlqt_refuse_change(meta, nvhdr, why);
    meta->status_vxlmdlqt_meta = before | bit;
  }

 private:
  static void hide_versions(vxlodl_cnk *u) {
    for (ub4 r = 0; r < u->nrow_vxlodl_cnk; r++) {
      const ub8 db = *static_cast<ub8 *>(vxlmdlqt_uu_value(u, VXLMDLQT_UUREL_DB_SCN_IDX, r));
      __atomic_store_n(static_cast<ub8 *>(vxlmdlqt_uu_value(u, VXLMDLQT_UUREL_EX_SCN_IDX, r)), db,
                       __ATOMIC_RELEASE);
    }
  }
  // Sets the tries and trees back and drops the chunk pairs nobody has seen.
  void undo() {
    for (size_t i = trees.size(); i-- > 0;) {
      TreeUndo &t = trees[i];
      vxlmutbt_t *tree = &meta->pkey_blks_vxlmdlqt_meta[t.lpid];
      if (t.put && t.had) {
        vxlmutbt_pair np = {t.key.data(), t.old};
        vxlmutbt_put(tree, np, nullptr);  // replaces the payload only: no page is taken
      } else if (t.put) {
        vxlmutbt_rem(tree, t.key.data());
      } else {
        vxlmutbt_iter it;
        vxlmutbt_pair at = vxlmutbt_lower_bound(tree, t.key.data(), &it);
        if (at.key_vxlmutbt_pair != nullptr) vxlmutbt_iter_update_key(tree, &it, t.before.data());
      }
    }
    trees.clear();
    for (size_t i = tries.size(); i-- > 0;)
      vxlmdlu_trie_put(&meta->cur_blks_vxlmdlqt_meta[tries[i].lpid], tries[i].id, tries[i].old);
    tries.clear();
    for (auto &p : pairs) {
      if (p.first != nullptr) vxlodl_cnk_destroy(p.first, vxlmdl_dl_ma());
      vxlodl_cnk_destroy(p.second, vxlmdl_dl_ma());
    }
    pairs.clear();
    expiries.clear();
    meta->cur_db_scn_vxlmdlqt_meta = scn0;
    meta->next_uuid_vxlmdlqt_meta = uuid0;
  }
};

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

namespace {

// The update of u_tmp's n_u rows (sorted by row id in column rid) that names row id e, or -1.
sb8 find_row_id(const vxlmdlqt_tmp_t *t, ub4 rid, ub4 n, ub8 e) {
  ub4 lo = 0, hi = n;
  while (lo < hi) {
    ub4 mid = lo + (hi - lo) / 2;
    if (load_ub8(vxlmdlqt_tmp_row(t, rid, mid)) < e)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < n && load_ub8(vxlmdlqt_tmp_row(t, rid, lo)) == e ? static_cast<sb8>(lo) : -1;
}

}  // namespace

int vxlmdlqt_meta_merge_cnk(vxlodl_cnk *o_cnk, const vxlodl_cnk *i_cnk, ub4 i_start, ub4 n_i,
                            const vxlmdlqt_tmp_t *u_tmp, ub4 n_u, const vxlmdlqt_tmp_t *d_tmp,
                            ub4 n_d, vxlodlma_t *ma) {
  if ((n_u == 0 && n_d == 0) || (n_i > 0 && i_cnk == nullptr)) return VXLMDLQERRBADPARAM;
  const ub4 nv = o_cnk->nvec_vxlodl_cnk;
  const ub4 rid = nv - 1;
  auto is_delete = [&](ub4 q) {
    return vxlodl_row_change_of(*vxlmdlqt_tmp_row(u_tmp, nv, q)) == delete_vxlodl_row_change;
  };
  // Each change applies to the stored row it names: a delete removes it, any other change
  // replaces it; a change naming no stored row is an insert, except a delete, which changes
  // nothing. Stored rows are matched by search, so their order does not matter.
  std::vector<ub1> used(n_u, 0);
  std::vector<sb8> act(n_i);  // -1 keep, -2 drop, >= 0 replaced by that update
  for (ub4 i = 0; i < n_i; i++) {
    bool isn = false;
    ub8 e = load_ub8(vxlmdlqt_cnk_row(i_cnk, rid, i_start + i, &isn));
    act[i] = -1;
    if (n_d > 0 && find_row_id(d_tmp, 0, n_d, e) >= 0) act[i] = -2;
    sb8 q = n_u > 0 ? find_row_id(u_tmp, rid, n_u, e) : -1;
    if (q >= 0) {
      used[static_cast<size_t>(q)] = 1;
      act[i] = is_delete(static_cast<ub4>(q)) ? -2 : q;
    }
  }
  // The merge order, once: >= 0 an input row, < 0 update -(p + 1). Inserts go before the first
  // stored row of a greater row id, so that rows stored in row-id order stay so.
  std::vector<sb8> plan;
  plan.reserve(static_cast<size_t>(n_i) + n_u);
  ub4 p = 0;
  auto insert_before = [&](bool all, ub8 e) {
    for (; p < n_u && (all || load_ub8(vxlmdlqt_tmp_row(u_tmp, rid, p)) < e); p++)
      if (!used[p] && !is_delete(p)) plan.push_back(-static_cast<sb8>(p) - 1);
  };
  for (ub4 i = 0; i < n_i; i++) {
    bool isn = false;
    insert_before(false, load_ub8(vxlmdlqt_cnk_row(i_cnk, rid, i_start + i, &isn)));
    if (act[i] == -1) plan.push_back(i_start + i);
    if (act[i] >= 0) plan.push_back(-act[i] - 1);
  }
  insert_before(true, 0);
  ub4 base = o_cnk->nrow_vxlodl_cnk;
  for (ub4 v = 0; v < nv; v++) {
    for (size_t k = 0; k < plan.size();) {
      const ub4 at = base + static_cast<ub4>(k);
      if (plan[k] < 0) {
        const ub4 q = static_cast<ub4>(-plan[k] - 1);
        if (!vxlmdlqt_cnk_put(o_cnk, v, at, vxlmdlqt_tmp_row(u_tmp, v, q),
                              vxlmdlqt_tmp_is_null(u_tmp, v, q), ma))
          return VXLMDLQERRMEM;
        k++;
        continue;
      }
      // Stored rows kept in a row move as one run.
      size_t e = k + 1;
      while (e < plan.size() && plan[e] == plan[e - 1] + 1) e++;
      if (!vxlmdlqt_cnk_copy_rows(o_cnk, v, at, i_cnk, static_cast<ub4>(plan[k]),
                                  static_cast<ub4>(e - k), ma))
        return VXLMDLQERRMEM;
      k = e;
    }
  }
  vxlmdlqt_cnk_set_rows(o_cnk, base + static_cast<ub4>(plan.size()));
  return VXLMDLQOK;
}

namespace {

const char kDecimalPastEightBytes[] =
    "a stored decimal value its column's finest exponent cannot hold in 8 bytes";

// The widths of an output's image columns (the check's widest): bytes a value, and of padded
// slots the bytes of their lengths (0 for other kinds).
struct Widths {
  std::vector<ub4> bytes;
  std::vector<ub4> lws;
  // Of the output of deletes, which takes a stored chunk's columns: the finest stored exponent
  // of each decimal column (has_exp set), which rows of coarser chunks are multiplied to.
  std::vector<sb4> exps;
  std::vector<ub1> has_exp;
};

// A new output chunk with the columns of model (all, or all but its last: the change type), the
// NULL flags of nulls and each column at bytes[v] bytes a value (the check's widest): rows of
// stored chunks and messages of every width are written into it. False when memory runs out.
bool new_output(vxlodl_cnk **o, const vxlodl_cnk *model, boolean all, const std::vector<ub1> &nulls,
                const Widths &w, vxlodlma_t *oma) {
  if (vxlmdlqt_meta_create_cnk(o, model, all, oma) != VXLMDLQOK) return false;
  vxlmdlqt_cnk_keep_nulls(*o, nulls);
  for (ub4 v = 0; v < w.has_exp.size() && v < (*o)->nvec_vxlodl_cnk; v++) {
    vxlotp_eh *t = vxlotp_ehs_top((*o)->vecs_vxlodl_cnk[v]->estack_vxlodl_vec);
    if (w.has_exp[v] && t != nullptr && t->type_vxlotp_eh == VXLOTP_ETYPE_DSB)
      reinterpret_cast<vxlotp_eh_dsb *>(t)->exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(w.exps[v]);
  }
  if (vxlmdlqt_cnk_widen_columns(*o, w.bytes.data(), static_cast<ub4>(w.bytes.size()),
                                 w.lws.data()))
    return true;
  vxlodl_cnk_destroy(*o, vxlmdl_dl_ma());
  *o = nullptr;
  return false;
}

// Makes the arrays of t hold the output's widths: the rows copied into them from a chunk whose
// columns are narrower are widened.
bool read_wide(vxlmdlqt_tmp_t *t, const Widths &w) {
  for (ub4 v = 0; v < w.bytes.size(); v++)
    if (v >= t->nvec || vxlmdlqt_tmp_widen(t, v, w.bytes[v], w.lws[v]) != OK_VXLOCOT_RET)
      return false;
  return true;
}

// The most rows any one unit of the message changes.
ub4 max_record_rows(const vxlodl_nvhdr *nvhdr) {
  ub4 maxr = 0;
  for (ub4 k = 0; k < nvhdr->nuu_vxlodl_nvhdr; k++)
    maxr = std::max(maxr, vxlmdlqt_change_record(nvhdr, k)->nrow_vxlodl_uu);
  return maxr;
}

// The start of record k: its rows, from *c on in the change chunk (*c moves past them), read into
// tmp. False for changes older than the last ones received.
bool start_change_record(vxlmdlqt_meta_t *meta, vxlodl_cnk *u_cnk, const vxlodl_nvhdr *nvhdr, ub4 k,
                         ub4 *c, vxlmdlqt_tmp_t *tmp, const vxlodl_uu **rec, ub4 *first) {
  *rec = vxlmdlqt_change_record(nvhdr, k);
  const ub4 nr = (*rec)->nrow_vxlodl_uu;
  const ub8 scn = (*rec)->scn_vxlodl_uu;
  *first = *c;
  *c += nr;
  if (scn < meta->cur_db_scn_vxlmdlqt_meta) return false;
  meta->cur_db_scn_vxlmdlqt_meta = scn;
  vxlmdlqt_meta__copy_cnk_to_tmp(u_cnk, *first, nr, nullptr, 0, tmp, 0);
  return true;
}

// The current version of a unit as its table's unit record holds it: the record's chunk and
// row, and where in that row the unit's fields are.
struct UnitVersion {
  vxlodl_cnk *uu;
  ub4 row;
  ub2 *lpid;
  ub8 *db_scn;
  ub8 *ex_scn;
  ub4 *start;
  ub4 *nrows;
};

UnitVersion unit_version(ub8 ref) {
  UnitVersion v;
  vxlmdlqt_meta__fetch_uu(ref, &v.uu, &v.row, &v.lpid, &v.db_scn, &v.ex_scn, &v.start, &v.nrows);
  return v;
}

// Why record rec cannot change the unit whose current version is prev (NULL when it can): a
// change older than that version would rewrite what an earlier snapshot reads, and a version of
// another logical partition is another unit.
const char *unfit_version(const vxlodl_uu *rec, ub8 prev) {
  const UnitVersion p = unit_version(prev);
  if (rec->scn_vxlodl_uu < *p.db_scn) return "changes older than the version of the unit they name";
  if (*p.lpid != rec->pid_vxlodl_uu) return "a unit of another logical partition";
  return nullptr;
}

// Whether unit id has a version in a logical partition other than lpid.
bool in_other_partition(const vxlmdlqt_meta_t *meta, ub2 lpid, ub8 id) {
  for (ub2 l = 0; l < meta->nblks_vxlmdlqt_meta; l++)
    if (l != lpid && vxlmdlu_trie_get(&meta->cur_blks_vxlmdlqt_meta[l], id) != 0) return true;
  return false;
}

// The new version of a unit that has one: its rows (found by the version prev) merged with the
// changes in tmp into the output chunk *o, made on first use (new_output, columns at bytes).
// *l and *rows are where they stand in *o; *prev_ex is the old version's expiry. NULL, or why
// the message cannot be applied.
const char *merge_on_version(ub8 prev, bool deletes, vxlmdlqt_tmp_t *tmp, ub4 nr,
                             const std::vector<ub1> &nulls, const Widths &bytes, vxlodl_cnk *uu,
                             vxlodl_cnk **o, vxlodlma_t *oma, ub4 *l, ub4 *rows, ub8 **prev_ex) {
  const UnitVersion p = unit_version(prev);
  *prev_ex = p.ex_scn;
  vxlodl_cnk *in = p.uu->cm_vxlodl_cnk;
  if (*o == nullptr) {
    if (in == nullptr || !new_output(o, in, TRUE, nulls, bytes, oma))
      return "no memory for its rows";
    (*o)->cm_vxlodl_cnk = uu;
    uu->cm_vxlodl_cnk = *o;
  }
  // The message was checked against the table's columns; this holds unless the table changed
  // in between, which nothing does. A stored chunk's columns may be narrower but its row ids'
  // (the last column).
  const ub4 nv = (*o)->nvec_vxlodl_cnk;
  std::vector<ub1> narrower(nv, 1);
  if (nv > 0) narrower[nv - 1] = 0;
  if (in != nullptr &&
      (in->nvec_vxlodl_cnk != nv || !vxlmdlqt_cnk_rows_fit(in, *o, nv, narrower.data())))
    return "changes of another shape than the table's";
  if (in != nullptr && !vxlmdlqt_cnk_decimals_fit(in, *p.start, *p.nrows, *o, nv))
    return kDecimalPastEightBytes;
  *l = (*o)->nrow_vxlodl_cnk;
  int rc = VXLMDLQOK;
  if (in != nullptr && nr == 0) {
    // Nothing changes: the new version holds the old rows.
    rc = vxlmdlqt_meta__copy_cnk_to_cnk(in, *p.start, *p.nrows, *o, oma) == OK_VXLOCOT_RET
             ? VXLMDLQOK
             : VXLMDLQERRMEM;
  } else if (in != nullptr) {
    rc = deletes ? vxlmdlqt_meta_merge_cnk(*o, in, *p.start, *p.nrows, nullptr, 0, tmp, nr, oma)
                 : vxlmdlqt_meta_merge_cnk(*o, in, *p.start, *p.nrows, tmp, nr, nullptr, 0, oma);
  } else if (!deletes && nr > 0) {
    rc = vxlmdlqt_meta_merge_cnk(*o, nullptr, 0, 0, tmp, nr, nullptr, 0, oma);
  }
  if (rc == VXLMDLQERRMEM) return "no memory for its rows";
  *rows = (*o)->nrow_vxlodl_cnk - *l;
  return nullptr;
}

// The temporary rows of a message by row id (maxr rows), its row images at the widths of the
// output o (NULL for deletes), and the kernels that move every column along the row-id sort
// (rid the row ids) at those widths. False, with the path's error set, when the chunk has no row
// ids or a column cannot be held or moved.
bool prepare_rowid_sort(vxlmdlqt_meta_t *meta, const vxlodl_cnk *u_cnk, const vxlodl_cnk *o,
                        const Widths &bytes, ub4 rid, ub4 maxr,
                        std::vector<vxlmdlqt_col_kernels_t> *ks, vxlmdlqt_tmp_t *tmp) {
  const ub4 n = u_cnk->nvec_vxlodl_cnk;
  const vxlmdlqt_kernel_hooks_t *h = vxlmdlqt_get_kernel_hooks();
  if (n == 0 || (n != 1 && n < 3) ||
      u_cnk->vecs_vxlodl_cnk[rid]->estack_vxlodl_vec->width_vxlotp_ehs != 64) {
    cp_error(meta, "Change chunk without row ids");
    return false;
  }
  ks->assign(n, vxlmdlqt_col_kernels_t{});
  const ub4 nout = o == nullptr ? 0 : o->nvec_vxlodl_cnk;
  for (ub4 v = 0; v < n; v++) {
    const vxlodl_cnk *layout = v < nout ? o : u_cnk;
    if (h != nullptr && h->lookup != nullptr)
      h->lookup(h->registry, layout->vecs_vxlodl_cnk[v]->estack_vxlodl_vec, FALSE, &(*ks)[v]);
  }
  if (vxlmdlqt_tmp_create(tmp, u_cnk, n, maxr) != OK_VXLOCOT_RET) {
    cp_error(meta, "Change chunk of a shape the change path cannot read");
    return false;
  }
  if (o != nullptr && !read_wide(tmp, bytes)) {
    vxlmdlqt_tmp_destroy(tmp);
    cp_error(meta, "No memory for a change message");
    return false;
  }
  for (ub4 v = 0; v < n; v++) {
    if (v == rid) continue;
    if ((*ks)[v].permute == nullptr || (tmp->nulls[v] && (*ks)[v].permute_null == nullptr) ||
        h->sort_ub8_asc == nullptr) {
      vxlmdlqt_tmp_destroy(tmp);
      cp_error(meta, "Change chunk with a column the row-id sort cannot move");
      return false;
    }
  }
  return true;
}

}  // namespace

int vxlmdlqt_meta_create_uu_for_rwu_ruid(vxlmdlqt_meta_t *meta, vxlodl_cnk *u_cnk,
                                         const vxlodl_nvhdr *nvhdr, vxlocot_pid_t pid,
                                         vxlodl_cnk **new_cnk) {
  *new_cnk = nullptr;
  if (meta->status_vxlmdlqt_meta != VXLMDLQT_META_STATUS_OK) return 0;
  std::vector<ub1> nulls;
  Widths bytes;
  if (!vxlmdlqt_check_change_message(meta, u_cnk, nvhdr, false, &nulls, &bytes.bytes, &bytes.lws))
    return 0;
  ub4 n = u_cnk->nvec_vxlodl_cnk;
  bool deletes = n == 1;
  if (deletes) {
    bytes.exps.assign(bytes.bytes.size(), 0);
    bytes.has_exp.assign(bytes.bytes.size(), 0);
    for (ub4 v = 0; v + 1 < bytes.bytes.size(); v++)
      bytes.has_exp[v] = vxlmdlqt_stored_finest_exponent(meta, v, &bytes.exps[v]) ? 1 : 0;
  }
  ub4 nuu = nvhdr->nuu_vxlodl_nvhdr;
  ub4 maxr = max_record_rows(nvhdr);
  ub4 rid = deletes ? 0 : n - 2;
  vxlodlma_t oma, uma;
  vxlodl_cnk *o = nullptr;
  vxlodl_cnk *uu = nullptr;
  // The output of updates takes the message's columns at the widest of every width they come in;
  // that of deletes the stored rows' (made with the first version merged).
  if ((!deletes && !new_output(&o, u_cnk, FALSE, nulls, bytes, &oma)) ||
      vxlmdlqt_meta_uucnk_create(&uu, o, &uma) != VXLMDLQOK) {
    if (o != nullptr) vxlodl_cnk_destroy(o, vxlmdl_dl_ma());
    cp_error(meta, "No memory for a change message");
    return 0;
  }
  std::vector<vxlmdlqt_col_kernels_t> ks;
  vxlmdlqt_tmp_t tmp;
  if (!prepare_rowid_sort(meta, u_cnk, o, bytes, rid, maxr, &ks, &tmp)) {
    if (o != nullptr) vxlodl_cnk_destroy(o, vxlmdl_dl_ma());
    vxlodl_cnk_destroy(uu, vxlmdl_dl_ma());
    return 0;
  }
  std::vector<ub4> perm(maxr == 0 ? 1 : maxr);
  ChangeTxn txn(meta, nvhdr, pid);
  const char *why = nullptr;
  ub4 c = 0;
  for (ub4 k = 0; k < nuu && why == nullptr; k++) {
    const vxlodl_uu *rec;
    ub4 first;
    if (!start_change_record(meta, u_cnk, nvhdr, k, &c, &tmp, &rec, &first)) {
      why = vxlmdlqt_changes_in_the_past;
      break;
    }
    const ub4 nr = rec->nrow_vxlodl_uu;
    const ub8 scn = rec->scn_vxlodl_uu;
    // The row images are held at the output's widths.
    const vxlodl_cnk *shown = deletes ? u_cnk : o;
    vxlmdlqt_meta_print_tmp_data_vec(tmp.data, nr, shown);
    vxlmdlqt_tmp_sort_by_rowid(&tmp, rid, nr, perm.data());
    for (ub4 v = 0; v < n; v++) {
      if (v == rid) continue;
      if (tmp.nulls[v])
        ks[v].permute_null(tmp.data[v], tmp.nullbv[v], perm.data(), static_cast<sb4>(nr));
      else
        ks[v].permute(tmp.data[v], perm.data(), static_cast<sb4>(nr));
    }
    vxlmdlqt_meta_print_tmp_data_vec(tmp.data, nr, shown);
    ub2 lpid = rec->pid_vxlodl_uu < meta->nblks_vxlmdlqt_meta ? rec->pid_vxlodl_uu : 0;
    ub8 prev = vxlmdlu_trie_get(&meta->cur_blks_vxlmdlqt_meta[lpid], rec->uuid_vxlodl_uu);
    ub4 l = 0, rows = 0;
    ub8 *prev_ex = nullptr;
    if (prev != 0) {
      why = unfit_version(rec, prev);
      if (why == nullptr)
        why = merge_on_version(prev, deletes, &tmp, nr, nulls, bytes, uu, &o, &oma, &l, &rows,
                               &prev_ex);
      if (why != nullptr) break;
    } else {
      // A unit is of one logical partition: naming it in another would store its rows twice.
      if (in_other_partition(meta, lpid, rec->uuid_vxlodl_uu)) {
        why = "a unit of another logical partition";
        break;
      }
      if (deletes) {
        vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP,
                    "Deletes for update unit %llu, which has no version, are ignored",
                    static_cast<unsigned long long>(rec->uuid_vxlodl_uu));
        continue;
      }
      // The unit's first version: its inserts and replacements (deletes name no stored row).
      l = o->nrow_vxlodl_cnk;
      if (nr > 0 &&
          vxlmdlqt_meta_merge_cnk(o, nullptr, 0, 0, &tmp, nr, nullptr, 0, &oma) != VXLMDLQOK) {
        why = "no memory for its rows";
        break;
      }
      rows = o->nrow_vxlodl_cnk - l;
    }
    sb4 row = vxlmdlqt_meta_uucnk_append(uu, &uma, rec->uuid_vxlodl_uu, rec->pid_vxlodl_uu, scn,
                                         VXLMDLQ_EXP_SCN, l, rows);
    if (row < 0 ||
        !txn.trie_put(lpid, rec->uuid_vxlodl_uu, vxlmdlqt_ref(uu, static_cast<ub4>(row)))) {
      why = "no memory for its versions";
      break;
    }
    if (prev_ex != nullptr) txn.expire(prev, scn);
  }
  vxlmdlqt_tmp_destroy(&tmp);
  const bool kept = txn.add_pair(o, uu);
  if (why != nullptr) {
    txn.refuse(VXLMDLQT_META_STATUS_CP_ERROR, why);
    return 0;
  }
  if (txn.commit() && kept) *new_cnk = o;
  return 0;
}

// ---- Changes by primary key ----

namespace {

void extract_tmp_key(const vxlmdlqt_meta_t *meta, const vxlmdlqt_tmp_t *t, ub4 row, ub1 *out) {
  for (ub4 i = 0; i < meta->pkey_ncols_vxlmdlqt_meta; i++) {
    const vxlmdlqt_pkey_col_t *pc = &meta->pkey_cols_vxlmdlqt_meta[i];
    // The arrays hold key columns at the table's width (read_keys_wide); never read past one.
    vxlmdlqt_widen_value(out, pc->bytes, vxlmdlqt_tmp_row(t, pc->vid, row), t->width[pc->vid],
                         vxlmdlqt_widen_kind_of(pc->type, pc->sign), pc->length_width,
                         t->lw[pc->vid]);
    out += pc->bytes;
  }
}

// The width in bytes each image column of a key message's output takes: the widest of the
// message's and the stored chunks' (bytes, from the check), the key columns the table's key width.
void output_widths(const vxlmdlqt_meta_t *meta, Widths *w) {
  for (ub4 i = 0; i < meta->pkey_ncols_vxlmdlqt_meta; i++) {
    const vxlmdlqt_pkey_col_t *pc = &meta->pkey_cols_vxlmdlqt_meta[i];
    if (pc->vid >= w->bytes.size()) continue;
    w->bytes[pc->vid] = pc->bytes;
    w->lws[pc->vid] = pc->length_width;
  }
}

// The change type of temporary row r (one byte a row, the last array).
inline vxlodl_row_change change_type(const vxlmdlqt_tmp_t *t, ub4 r) {
  return vxlodl_row_change_of(*vxlmdlqt_tmp_row(t, t->nvec - 1, r));
}

}  // namespace

void vxlmdlqt_meta__get_uuids(vxlmdlqt_meta_t *meta, const ub1 *pkeys, ub4 nrows,
                              vxlocot_lpid_t lpid, std::vector<ub8> *uuids,
                              std::vector<ub4> *counts, std::vector<ub4> *firsts) {
  vxlmutbt_t *tree = &meta->pkey_blks_vxlmdlqt_meta[lpid];
  ub4 ks = meta->pkey_size_vxlmdlqt_meta;
  ub4 i = 0;
  while (i < nrows) {
    vxlmutbt_iter it;
    vxlmutbt_pair lb =
        vxlmutbt_lower_bound(tree, const_cast<ub1 *>(pkeys + static_cast<size_t>(i) * ks), &it);
    ub8 u = lb.key_vxlmutbt_pair == nullptr ? 0 : reinterpret_cast<ub8>(lb.pay_vxlmutbt_pair);
    vxlmutbt_pair nx = vxlmutbt_iter_next(tree, &it);
    ub4 j = nrows;
    if (nx.key_vxlmutbt_pair != nullptr) {
      j = i + 1;
      while (j < nrows &&
             vxlmdlqt_pkey_cmp(meta, pkeys + static_cast<size_t>(j) * ks, nx.key_vxlmutbt_pair) < 0)
        j++;
    }
    // Keys below every unit's first key belong to unit 0, as do those from its own first key
    // on: one group, so that a split of the unit's first part cannot move rows of the second
    // away from it before they are applied.
    if (!uuids->empty() && uuids->back() == u) {
      counts->back() += j - i;
    } else {
      uuids->push_back(u);
      firsts->push_back(i);
      counts->push_back(j - i);
    }
    i = j;
  }
}

namespace {

// The stored row of version rows start .. start + n - 1 that change row f names: the first of
// the same row id whose key is equal, else the first of the same row id; -1 when none has it.
sb8 find_stored_row(const vxlmdlqt_meta_t *meta, const vxlodl_cnk *cnk, ub4 start, ub4 n,
                    const vxlmdlqt_tmp_t *tmp, const ub1 *pkeys, ub4 f) {
  ub4 rid = cnk->nvec_vxlodl_cnk - 1;
  ub4 ks = meta->pkey_size_vxlmdlqt_meta;
  ub1 key[VXLMDLQT_MAX_KEY_BYTES];
  ub8 want = load_ub8(vxlmdlqt_tmp_row(tmp, rid, f));
  sb8 first = -1;
  for (ub4 r = start; r < start + n; r++) {
    bool isn = false;
    if (load_ub8(vxlmdlqt_cnk_row(cnk, rid, r, &isn)) != want) continue;
    if (first < 0) first = r;
    vxlmdlqt_meta__cnk_extract_pkey(meta, cnk, r, key);
    if (vxlmdlqt_pkey_cmp(meta, key, pkeys + static_cast<size_t>(f) * ks) == 0) return r;
  }
  return first;
}

}  // namespace

int vxlmdlqt_meta__find_records(const vxlmdlqt_meta_t *meta, const vxlodl_cnk *cnk, ub4 start,
                                ub4 n, const vxlmdlqt_tmp_t *tmp, const ub1 *pkeys,
                                const ub4 *finds, ub4 nfinds, ub4 *out) {
  for (ub4 j = 0; j < nfinds; j++) {
    sb8 r = find_stored_row(meta, cnk, start, n, tmp, pkeys, finds[j]);
    if (r < 0) {
      vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP, "Updated/deleted record not found!");
      return 1;
    }
    out[j] = static_cast<ub4>(r);
  }
  return 0;
}

bool vxlmdlqt_meta__tmp_sort_pkey(const vxlmdlqt_meta_t *meta, vxlmdlqt_tmp_t *t, ub4 nrows,
                                  const vxlodl_cnk *layout) {
  std::vector<ub4> perm(nrows);
  std::vector<ub1> mask(nrows, 0);
  std::vector<ub1> done(t->nvec, 0);
  for (ub4 i = 0; i < nrows; i++) perm[i] = i;
  // The key sort moves values only: NULL bits of key columns follow from the
  // final permutation.
  std::vector<std::vector<ub1>> key_bits(meta->pkey_ncols_vxlmdlqt_meta);
  for (ub4 i = 0; i < meta->pkey_ncols_vxlmdlqt_meta; i++) {
    ub2 vid = meta->pkey_cols_vxlmdlqt_meta[i].vid;
    if (vid < t->nvec && t->nullbv[vid] != nullptr) {
      for (ub4 r = 0; r < nrows; r++)
        key_bits[i].push_back(vxlmdlqt_tmp_is_null(t, vid, r) ? 1 : 0);
    }
  }
  for (ub4 i = 0; i < meta->pkey_ncols_vxlmdlqt_meta; i++) {
    const vxlmdlqt_pkey_col_t *pc = &meta->pkey_cols_vxlmdlqt_meta[i];
    if (i > 0) pc->k.permute(t->data[pc->vid], perm.data(), static_cast<sb4>(nrows));
    pc->k.nextcol_asc(t->data[pc->vid], perm.data(), mask.data(), static_cast<sb4>(nrows));
    pc->k.umask(t->data[pc->vid], mask.data(), static_cast<sb4>(nrows));
    done[pc->vid] = 1;
  }
  for (ub4 i = 0; i < meta->pkey_ncols_vxlmdlqt_meta; i++) {
    if (key_bits[i].empty()) continue;
    ub2 vid = meta->pkey_cols_vxlmdlqt_meta[i].vid;
    for (ub4 r = 0; r < nrows; r++) vxlmdlqt_tmp_set_null(t, vid, r, key_bits[i][perm[r]] != 0);
  }
  for (ub4 v = 0; v < t->nvec && v < meta->ncolk_vxlmdlqt_meta; v++) {
    if (done[v]) continue;
    // Set up with the key: every column has these kernels, at the width of the chunk the key
    // was set up from; a column widened since moves with the kernels of its width.
    const vxlmdlqt_col_kernels_t *k = &meta->colk_vxlmdlqt_meta[v];
    vxlmdlqt_col_kernels_t wide{};
    if (k->permute.width != t->width[v]) {
      const vxlmdlqt_kernel_hooks_t *h = vxlmdlqt_get_kernel_hooks();
      if (h == nullptr || h->lookup == nullptr || v >= layout->nvec_vxlodl_cnk) return false;
      h->lookup(h->registry, layout->vecs_vxlodl_cnk[v]->estack_vxlodl_vec, FALSE, &wide);
      if (wide.permute == nullptr || (t->nullbv[v] != nullptr && wide.permute_null == nullptr))
        return false;
      k = &wide;
    }
    if (t->nullbv[v] != nullptr)
      k->permute_null(t->data[v], t->nullbv[v], perm.data(), static_cast<sb4>(nrows));
    else
      k->permute(t->data[v], perm.data(), static_cast<sb4>(nrows));
  }
  return true;
}

namespace {

// The open output of a key message: a data chunk and its update-unit chunk.
struct PkOut {
  vxlodl_cnk *o = nullptr;
  vxlodl_cnk *u = nullptr;
  vxlodlma_t oma, uma;
};

// Opens the output with the columns of model, the chunk it takes its vectors from, each image
// column at bytes (output_widths): stored rows of every width are written into it.
bool open_out(PkOut *p, const vxlodl_cnk *model, const std::vector<ub1> &nulls,
              const Widths &bytes) {
  if (!new_output(&p->o, model, FALSE, nulls, bytes, &p->oma)) return false;
  if (vxlmdlqt_meta_uucnk_create(&p->u, p->o, &p->uma) != VXLMDLQOK) {
    vxlodl_cnk_destroy(p->o, vxlmdl_dl_ma());
    p->o = nullptr;
    return false;
  }
  return true;
}

// Hands the open output to the message's transaction, which publishes it at commit.
void close_out(ChangeTxn *txn, PkOut *p) {
  if (p->o != nullptr) txn->add_pair(p->o, p->u);
  p->o = nullptr;
  p->u = nullptr;
}

// Why a message cannot be applied: the status bit it sets and the reason logged.
struct Refusal {
  vxlmdlqt_meta_status_t bit;
  const char *why;  // NULL: nothing refused
};
constexpr Refusal kApplied = {VXLMDLQT_META_STATUS_OK, nullptr};
constexpr Refusal kNoMemory = {VXLMDLQT_META_STATUS_CP_ERROR, "no memory for its rows"};

// One record's changes, as the groups of its rows by unit read them.
struct PkRecord {
  vxlmdlqt_tmp_t *tmp;  // the record's rows
  ub1 *keys;            // their keys, ks bytes a row
  ub4 ks;
  ub4 n;  // the change chunk's vectors
  const vxlodl_uu *rec;
  ub2 lpid;
  ub8 scn;
  vxlmutbt_t *tree;
  vxlmdlu_trie_t *trie;
  PkOut *out;
  ChangeTxn *txn;
  std::vector<ub4> *finds, *skips;
  ub4 *found;
  ub1 *key;
  const ub1 *widens;  // per column of the output: 1 where a stored chunk's may be narrower
};

// Appends a version to the open output and points the unit's trie entry at it.
bool add_version(const PkRecord &g, ub8 id, ub4 first, ub4 n) {
  sb4 row = vxlmdlqt_meta_uucnk_append(g.out->u, &g.out->uma, id, g.lpid, g.scn, VXLMDLQ_EXP_SCN,
                                       first, n);
  return row >= 0 && g.txn->trie_put(g.lpid, id, vxlmdlqt_ref(g.out->u, static_cast<ub4>(row)));
}

// The refusal for change row f, which names a stored row that its unit does not hold: a row of
// the same key kept in another logical partition is that partition's, else the key is not
// stored at all. The host is told either way (its table and the node's differ).
Refusal row_not_found(const vxlmdlqt_meta_t *meta, const PkRecord &g, ub4 f) {
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP, "Updated/deleted record not found!");
  for (ub2 l = 0; l < meta->nblks_vxlmdlqt_meta; l++) {
    if (l == g.lpid) continue;
    vxlmutbt_iter it;
    vxlmutbt_pair lb = vxlmutbt_lower_bound(&meta->pkey_blks_vxlmdlqt_meta[l],
                                            g.keys + static_cast<size_t>(f) * g.ks, &it);
    ub8 id = lb.key_vxlmutbt_pair == nullptr ? 0 : reinterpret_cast<ub8>(lb.pay_vxlmutbt_pair);
    ub8 ref = vxlmdlu_trie_get(&meta->cur_blks_vxlmdlqt_meta[l], id);
    if (ref == 0) continue;
    const UnitVersion p = unit_version(ref);
    if (p.uu->cm_vxlodl_cnk != nullptr &&
        find_stored_row(meta, p.uu->cm_vxlodl_cnk, *p.start, *p.nrows, g.tmp, g.keys, f) >= 0)
      return {VXLMDLQT_META_STATUS_CP_ERROR, "a row of another logical partition"};
  }
  return {VXLMDLQT_META_STATUS_CP_PKEY_NOT_FOUND, "a deleted or replaced key that is not stored"};
}

// The first version of unit u from rows f to f + kk of the record: its inserts. A change that
// names a stored row has none to name here.
Refusal add_first_version(const vxlmdlqt_meta_t *meta, const PkRecord &g, ub8 u, ub4 f, ub4 kk) {
  if (!g.finds->empty()) return row_not_found(meta, g, (*g.finds)[0]);
  const ub4 o_row = g.out->o->nrow_vxlodl_cnk;
  if (kk == 0) return kApplied;
  if (vxlmdlqt_meta__copy_tmp_to_cnk(g.out->o, kk, g.tmp->data, g.tmp->nullbv, f, &g.out->oma) !=
          OK_VXLOCOT_RET ||
      !add_version(g, u, o_row, kk) ||
      !g.txn->tree_put(g.lpid, g.keys + static_cast<size_t>(f) * g.ks, u))
    return kNoMemory;
  return kApplied;
}

// The stored rows (of version rows start .. start + n - 1 of in) that the group's finds name,
// ascending, into g.found; a find naming none refuses the message.
Refusal find_named_rows(const vxlmdlqt_meta_t *meta, const PkRecord &g, const vxlodl_cnk *in,
                        ub4 start, ub4 n) {
  for (size_t j = 0; j < g.finds->size(); j++) {
    sb8 r = in == nullptr ? -1 : find_stored_row(meta, in, start, n, g.tmp, g.keys, (*g.finds)[j]);
    if (r < 0) return row_not_found(meta, g, (*g.finds)[j]);
    g.found[j] = static_cast<ub4>(r);
  }
  const size_t nf = g.finds->size();
  std::sort(g.found, g.found + nf);
  if (std::adjacent_find(g.found, g.found + nf) != g.found + nf)
    return {VXLMDLQT_META_STATUS_CP_ERROR, "two changes naming one stored row"};
  return kApplied;
}

// TRUE when two of rows 0 .. n - 1 of t hold one key. A unit's new version is its surviving
// rows and the record's inserts: an insert of a key the unit still stores would keep the key
// twice, and every later change of it would name either row.
bool holds_a_key_twice(const vxlmdlqt_meta_t *meta, const vxlmdlqt_tmp_t *t, ub4 n) {
  const ub4 ks = meta->pkey_size_vxlmdlqt_meta;
  std::vector<ub1> keys(static_cast<size_t>(n) * ks);
  std::vector<ub4> order(n);
  for (ub4 r = 0; r < n; r++) {
    extract_tmp_key(meta, t, r, keys.data() + static_cast<size_t>(r) * ks);
    order[r] = r;
  }
  auto at = [&](ub4 r) { return keys.data() + static_cast<size_t>(r) * ks; };
  std::sort(order.begin(), order.end(),
            [&](ub4 a, ub4 b) { return vxlmdlqt_pkey_cmp(meta, at(a), at(b)) < 0; });
  for (ub4 r = 1; r < n; r++)
    if (vxlmdlqt_pkey_cmp(meta, at(order[r - 1]), at(order[r])) == 0) return true;
  return false;
}

// The changes of unit u, rows f to f + kk of the record: its new version written to the output.
Refusal apply_unit_changes(vxlmdlqt_meta_t *meta, const PkRecord &g, ub8 u, ub4 f, ub4 kk) {
  g.finds->clear();
  g.skips->clear();
  for (ub4 r = f; r < f + kk; r++) {
    const vxlodl_row_change t = change_type(g.tmp, r);
    if (t == delete_vxlodl_row_change || t == replace_vxlodl_row_change) g.finds->push_back(r);
    if (t == delete_vxlodl_row_change) g.skips->push_back(r);
  }
  ub8 prev = vxlmdlu_trie_get(g.trie, u);
  ub4 o_row = g.out->o->nrow_vxlodl_cnk;
  if (prev == 0) return add_first_version(meta, g, u, f, kk);
  if (const char *why = unfit_version(g.rec, prev)) return {VXLMDLQT_META_STATUS_CP_ERROR, why};
  const UnitVersion p = unit_version(prev);
  vxlodl_cnk *in = p.uu->cm_vxlodl_cnk;
  if ((in == nullptr && *p.nrows > 0) ||
      (in != nullptr &&
       (in->nvec_vxlodl_cnk != g.n - 1 || !vxlmdlqt_cnk_rows_fit(in, g.out->o, g.n - 1, g.widens))))
    return {VXLMDLQT_META_STATUS_CP_ERROR, "changes that do not fit the unit they name"};
  if (in != nullptr && !vxlmdlqt_cnk_decimals_fit(in, *p.start, *p.nrows, g.out->o, g.n - 1))
    return {VXLMDLQT_META_STATUS_CP_ERROR, kDecimalPastEightBytes};
  Refusal r = find_named_rows(meta, g, in, *p.start, *p.nrows);
  if (r.why != nullptr) return r;
  const ub4 nf = static_cast<ub4>(g.finds->size());
  // Every find names its own stored row, and each skip is a find: N is at least 0.
  const ub4 N = *p.nrows + kk - nf - static_cast<ub4>(g.skips->size());
  if (N == 0) {
    if (!add_version(g, u, o_row, 0)) return kNoMemory;
  } else {
    vxlmdlqt_tmp_t o2;
    if (vxlmdlqt_tmp_create(&o2, g.out->o, g.n - 1, N) != OK_VXLOCOT_RET) return kNoMemory;
    ub4 m = in == nullptr ? 0
                          : vxlmdlqt_meta__copy_cnk_to_tmp(in, *p.start, *p.nrows, g.found, nf, &o2,
                                                           0, g.out->o);
    // The row images without their change types: the output's vectors.
    m +=
        vxlmdlqt_meta__copy_tmp_to_tmp(g.tmp->data, g.tmp->nullbv, g.out->o, f, kk, g.skips->data(),
                                       static_cast<ub4>(g.skips->size()), o2.data, o2.nullbv, m);
    bool ok = m == N;
    if (ok && holds_a_key_twice(meta, &o2, N)) {
      vxlmdlqt_tmp_destroy(&o2);
      return {VXLMDLQT_META_STATUS_CP_ERROR, "an inserted key that the table stores already"};
    }
    if (ok && N > VXLODL_CONFIG_UU_MAX_SIZE) {
      if (!vxlmdlqt_meta__tmp_sort_pkey(meta, &o2, N, g.out->o)) {
        vxlmdlqt_tmp_destroy(&o2);
        return {VXLMDLQT_META_STATUS_CP_ERROR, "a column width the key sort cannot move"};
      }
      ok = vxlmdlqt_meta__copy_tmp_to_cnk(g.out->o, N, o2.data, o2.nullbv, 0, &g.out->oma) ==
           OK_VXLOCOT_RET;
      ub4 P = N / VXLODL_CONFIG_UU_INIT_FILL + 1;
      ub4 M = N / P + 1;
      for (ub4 p0 = 0; ok && p0 < N; p0 += M) {
        ub4 len = std::min(M, N - p0);
        ub8 id = u;
        if (p0 > 0) id = meta->next_uuid_vxlmdlqt_meta++;
        ok = add_version(g, id, o_row + p0, len);
        if (!ok) break;
        extract_tmp_key(meta, &o2, p0, g.key);
        if (p0 == 0 && u == 0) {
          vxlmutbt_iter it;
          vxlmutbt_pair sm = vxlmutbt_iter_init(g.tree, &it);
          if (sm.key_vxlmutbt_pair != nullptr)
            g.txn->tree_update_key(g.lpid, &it, static_cast<const ub1 *>(sm.key_vxlmutbt_pair),
                                   g.key);
        } else if (p0 > 0) {
          ok = g.txn->tree_put(g.lpid, g.key, id);
        }
      }
    } else if (ok) {
      ok = vxlmdlqt_meta__copy_tmp_to_cnk(g.out->o, N, o2.data, o2.nullbv, 0, &g.out->oma) ==
               OK_VXLOCOT_RET &&
           add_version(g, u, o_row, N);
    }
    vxlmdlqt_tmp_destroy(&o2);
    if (!ok) return kNoMemory;
  }
  // The old version expires once the message is in place.
  g.txn->expire(prev, g.scn);
  return kApplied;
}

// The rest of the message's check, once the key order is known: within one record a key is
// removed once at most (a delete or a replacement) and inserted once at most (an insert or a
// replacement), so that an update sent as a delete and an insert of one key holds, and nothing
// that leaves a key stored twice or removes one stored row twice does.
const char *keys_named_once(vxlmdlqt_meta_t *meta, vxlodl_cnk *u_cnk, const vxlodl_nvhdr *nvhdr,
                            vxlmdlqt_tmp_t *tmp, ub1 *keys) {
  const ub4 ks = meta->pkey_size_vxlmdlqt_meta;
  std::vector<ub4> order;
  ub4 c = 0;
  for (ub4 k = 0; k < nvhdr->nuu_vxlodl_nvhdr; k++) {
    const ub4 nr = vxlmdlqt_change_record(nvhdr, k)->nrow_vxlodl_uu;
    vxlmdlqt_meta__copy_cnk_to_tmp(u_cnk, c, nr, nullptr, 0, tmp, 0);
    c += nr;
    order.resize(nr);
    for (ub4 r = 0; r < nr; r++) {
      extract_tmp_key(meta, tmp, r, keys + static_cast<size_t>(r) * ks);
      order[r] = r;
    }
    auto at = [&](ub4 r) { return keys + static_cast<size_t>(r) * ks; };
    std::sort(order.begin(), order.end(),
              [&](ub4 a, ub4 b) { return vxlmdlqt_pkey_cmp(meta, at(a), at(b)) < 0; });
    for (ub4 r = 0; r < nr;) {
      ub4 e = r + 1;
      while (e < nr && vxlmdlqt_pkey_cmp(meta, at(order[r]), at(order[e])) == 0) e++;
      ub4 removes = 0, inserts = 0;
      for (ub4 q = r; q < e; q++) {
        const vxlodl_row_change t = change_type(tmp, order[q]);
        removes += t != insert_vxlodl_row_change ? 1 : 0;
        inserts += t != delete_vxlodl_row_change ? 1 : 0;
      }
      if (removes > 1 || inserts > 1) return "a key removed or inserted twice in one record";
      r = e;
    }
  }
  return nullptr;
}

}  // namespace

int vxlmdlqt_meta_create_uu_for_rwu_pkey(vxlmdlqt_meta_t *meta, vxlodl_cnk *u_cnk,
                                         const vxlodl_nvhdr *nvhdr, vxlocot_pid_t pid,
                                         vxlodl_cnk **new_cnk) {
  *new_cnk = nullptr;
  if (meta->status_vxlmdlqt_meta != VXLMDLQT_META_STATUS_OK) return 0;
  std::vector<ub1> nulls;
  Widths bytes;
  if (!vxlmdlqt_check_change_message(meta, u_cnk, nvhdr, true, &nulls, &bytes.bytes, &bytes.lws))
    return 0;
  ub4 n = u_cnk->nvec_vxlodl_cnk;
  if (meta->pkey_blks_vxlmdlqt_meta == nullptr &&
      vxlmdlqt_meta__init_pkey_blk_index(meta, u_cnk) != OK_VXLOCOT_RET) {
    vxlmdlqt_refuse_change(meta, nvhdr, "a primary key that cannot be ordered");
    return 0;
  }
  for (ub4 i = 0; i < meta->pkey_ncols_vxlmdlqt_meta; i++) {
    // Key columns lie among the row images, before the change type.
    if (meta->pkey_cols_vxlmdlqt_meta[i].vid >= n - 1 || meta->ncolk_vxlmdlqt_meta < n - 1) {
      vxlmdlqt_refuse_change(meta, nvhdr, "no room for the table's key columns");
      return 0;
    }
  }
  // The change rows' keys are read, sorted and filed as the table's keys are: at the table's
  // width, which a wider key column widens first.
  if (vxlmdlqt_meta__widen_keys(meta, u_cnk) != OK_VXLOCOT_RET ||
      !vxlmdlqt_meta__keys_readable(meta, u_cnk, nullptr)) {
    vxlmdlqt_refuse_change(meta, nvhdr, "a key column the table's keys cannot take");
    return 0;
  }
  ub4 nuu = nvhdr->nuu_vxlodl_nvhdr;
  ub4 maxr = max_record_rows(nvhdr);
  vxlmdlqt_tmp_t tmp;
  if (vxlmdlqt_tmp_create(&tmp, u_cnk, n, maxr) != OK_VXLOCOT_RET) {
    vxlmdlqt_refuse_change(meta, nvhdr, "a shape the change path cannot read");
    return 0;
  }
  output_widths(meta, &bytes);
  if (!read_wide(&tmp, bytes)) {
    vxlmdlqt_tmp_destroy(&tmp);
    cp_error(meta, "No memory for a change message");
    return 0;
  }
  // The check compared every stored chunk's columns with the message's: each narrower one of
  // them is an integer, decimal, code or padded slot that widens, the row ids aside (never
  // narrower but as keys).
  std::vector<ub1> widens(n, 1);
  widens[n - 2] = 0;
  for (ub4 i = 0; i < meta->pkey_ncols_vxlmdlqt_meta; i++)
    widens[meta->pkey_cols_vxlmdlqt_meta[i].vid] = 1;
  ub4 ks = meta->pkey_size_vxlmdlqt_meta;
  std::vector<ub1> keys(static_cast<size_t>(maxr) * ks + 1);
  if (const char *why = keys_named_once(meta, u_cnk, nvhdr, &tmp, keys.data())) {
    vxlmdlqt_tmp_destroy(&tmp);
    vxlmdlqt_refuse_change(meta, nvhdr, why);
    return 0;
  }
  std::vector<ub4> finds, skips, found(maxr + 1);
  std::vector<ub8> uuids;
  std::vector<ub4> counts, firsts;
  ub1 key[VXLMDLQT_MAX_KEY_BYTES];
  PkOut out;
  if (!open_out(&out, u_cnk, nulls, bytes)) {
    vxlmdlqt_tmp_destroy(&tmp);
    cp_error(meta, "No memory for a change message");
    return 0;
  }
  ChangeTxn txn(meta, nvhdr, pid);
  Refusal refused = kApplied;
  ub4 c = 0;
  for (ub4 k = 0; k < nuu && refused.why == nullptr; k++) {
    const vxlodl_uu *rec;
    ub4 at;
    if (!start_change_record(meta, u_cnk, nvhdr, k, &c, &tmp, &rec, &at)) {
      refused = {VXLMDLQT_META_STATUS_CP_ERROR, vxlmdlqt_changes_in_the_past};
      break;
    }
    const ub4 nr = rec->nrow_vxlodl_uu;
    const ub8 scn = rec->scn_vxlodl_uu;
    for (ub4 r = 0; r < nr; r++)
      extract_tmp_key(meta, &tmp, r, keys.data() + static_cast<size_t>(r) * ks);
    ub2 lpid = rec->pid_vxlodl_uu < meta->nblks_vxlmdlqt_meta ? rec->pid_vxlodl_uu : 0;
    vxlmutbt_t *tree = &meta->pkey_blks_vxlmdlqt_meta[lpid];
    vxlmdlu_trie_t *trie = &meta->cur_blks_vxlmdlqt_meta[lpid];
    uuids.clear();
    counts.clear();
    firsts.clear();
    vxlmdlqt_meta__get_uuids(meta, keys.data(), nr, lpid, &uuids, &counts, &firsts);
    PkRecord g{&tmp, keys.data(), ks,   n,      rec,    lpid,         scn, tree,
               trie, &out,        &txn, &finds, &skips, found.data(), key, widens.data()};
    for (size_t gi = 0; gi < uuids.size() && refused.why == nullptr; gi++)
      refused = apply_unit_changes(meta, g, uuids[gi], firsts[gi], counts[gi]);
    if (refused.why == nullptr && out.o->nrow_vxlodl_cnk > VXLODL_CONFIG_CNK_FULL_ROWS) {
      close_out(&txn, &out);
      if (!open_out(&out, u_cnk, nulls, bytes)) refused = kNoMemory;
    }
  }
  vxlmdlqt_tmp_destroy(&tmp);
  close_out(&txn, &out);
  if (refused.why != nullptr) {
    txn.refuse(refused.bit, refused.why);
    return 0;
  }
  vxlodl_cnk *last = txn.pairs.empty() ? nullptr : txn.pairs.back().first;
  if (txn.commit()) *new_cnk = last;
  return 0;
}
