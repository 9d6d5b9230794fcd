#include "colstore/reads/query_metadata.h"

#include <cstdint>

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/store/chunk_store_writer.h"
#include "colstore/store/data_layer_state.h"
#include "colstore/versions/transaction_table.h"

namespace {

void free_tkm(vxlmdlq_tkm_t *tkm) {
  vxlmrtm_free(tkm->private_vxlmdlq_tkm);
  vxlmrtm_free(tkm);
}

inline bool same_key(const vxlmdlq_tkm_t *a, const vxlmdlq_tkm_t *b) {
  return a->query_scn_vxlmdlq_tkm == b->query_scn_vxlmdlq_tkm &&
         a->query_seq_vxlmdlq_tkm == b->query_seq_vxlmdlq_tkm &&
         a->query_cut_scn_vxlmdlq_tkm == b->query_cut_scn_vxlmdlq_tkm &&
         a->query_cut_seq_vxlmdlq_tkm == b->query_cut_seq_vxlmdlq_tkm &&
         a->query_txid_vxlmdlq_tkm == b->query_txid_vxlmdlq_tkm &&
         vxlmdlq_schema_equal(a->schema_vxlmdlq_tkm, b->schema_vxlmdlq_tkm);
}

// A manager whose view is still to be taken carries VXLMDLQ_SEQ_TAKE as its order.
constexpr ub8 VXLMDLQ_SEQ_TAKE = VXLMDLQ_SEQ_ALL - 1;

void *create_tkm_sync(void *args) {
  auto *a = static_cast<vxlmdlq_args_meta_tkm *>(args);
  // The view is taken here, with the manager registered, so that a collection (which reads the
  // registered views under this core) never drops what it reads.
  if (a->tkm->query_seq_vxlmdlq_tkm == VXLMDLQ_SEQ_TAKE) {
    const vxlmdlq_view_t v = vxlmdlqt_take_view(a->meta, a->tkm->query_scn_vxlmdlq_tkm);
    // Below the collected point versions the view would see may be gone: read as whole, the
    // table would answer part of its rows.
    if (vxlmdlq_view_low_scn(v) < vxlmdlqt_collected_scn(a->meta))
      return vxlmdl_as_result(VXLMDLQERRCOLLECTED);
    a->tkm->query_scn_vxlmdlq_tkm = v.scn_vxlmdlq_view;
    a->tkm->query_seq_vxlmdlq_tkm = v.seq_vxlmdlq_view;
    a->tkm->query_cut_scn_vxlmdlq_tkm = v.cut_scn_vxlmdlq_view;
    a->tkm->query_cut_seq_vxlmdlq_tkm = v.cut_seq_vxlmdlq_view;
  }
  vxlmdlq_tkm_t **link = &a->meta->private_vxlmdlq_meta->tkms_vxlmdlq_meta_prvt;
  while (*link != nullptr) {
    if (same_key(*link, a->tkm)) {
      (*link)->refcount_vxlmdlq_tkm++;
      a->tkm = *link;
      return nullptr;
    }
    link = &(*link)->private_vxlmdlq_tkm->next_vxlmdlq_tkm_prvt;
  }
  a->tkm->private_vxlmdlq_tkm->next_vxlmdlq_tkm_prvt = nullptr;
  a->tkm->private_vxlmdlq_tkm->max_part_rows_vxlmdlq_tkm_prvt = -1;
  *link = a->tkm;
  vxlmdlqt_reader_add_locked(a->meta, &a->tkm->private_vxlmdlq_tkm->reader_vxlmdlq_tkm_prvt,
                             vxlmdlq_tkm_view(a->tkm));
  return nullptr;
}

// 1 when the manager was freed.
void *destroy_tkm_sync(void *args) {
  auto *a = static_cast<vxlmdlq_args_meta_tkm *>(args);
  vxlmdlq_tkm_t **link = &a->meta->private_vxlmdlq_meta->tkms_vxlmdlq_meta_prvt;
  while (*link != nullptr) {
    vxlmdlq_tkm_t *cur = *link;
    if (same_key(cur, a->tkm) || cur == a->tkm) {
      if (cur->refcount_vxlmdlq_tkm-- > 1) return vxlmdl_as_result(0);
      *link = cur->private_vxlmdlq_tkm->next_vxlmdlq_tkm_prvt;
      vxlmdlqt_reader_remove_locked(a->meta, &cur->private_vxlmdlq_tkm->reader_vxlmdlq_tkm_prvt);
      free_tkm(cur);
      return vxlmdl_as_result(1);
    }
    link = &cur->private_vxlmdlq_tkm->next_vxlmdlq_tkm_prvt;
  }
  return vxlmdl_as_result(0);
}

void destroy_all(vxlmdlq_meta_t *meta) {
  vxlmdlq_tkm_t *cur = meta->private_vxlmdlq_meta->tkms_vxlmdlq_meta_prvt;
  while (cur != nullptr) {
    vxlmdlq_tkm_t *next = cur->private_vxlmdlq_tkm->next_vxlmdlq_tkm_prvt;
    vxlmdlqt_reader_remove_locked(meta, &cur->private_vxlmdlq_tkm->reader_vxlmdlq_tkm_prvt);
    free_tkm(cur);
    cur = next;
  }
  meta->private_vxlmdlq_meta->tkms_vxlmdlq_meta_prvt = nullptr;
}

void *destroy_all_sync(void *args) {
  destroy_all(static_cast<vxlmdlq_args_meta_tkm *>(args)->meta);
  return nullptr;
}

void *read_max_rows_sync(void *args) {
  auto *a = static_cast<vxlmdlq_args_tkm_maxrows *>(args);
  a->maxrows = a->tkm->private_vxlmdlq_tkm->max_part_rows_vxlmdlq_tkm_prvt;
  return nullptr;
}

void *rel_is_empty_sync(void *args) {
  auto *a = static_cast<vxlmdlq_args_tkm_tk *>(args);
  return vxlmdl_as_result(vxlmdl_rel_is_empty_sync(a->tkm->meta_vxlmdlq_tkm->rel_vxlmdlq_meta) ? 1
                                                                                               : 0);
}

struct all_cnks_args {
  vxlmdl_part *part;
  vxlmdlq_cnk_iter_t *iter;
};

// Queues the partition's chunks; walks the stores on the owner core.
void *all_cnks_sync(void *args) {
  auto *a = static_cast<all_cnks_args *>(args);
  vxlmdl_part_iter pit;
  vxlmdl_part_iter_setup(a->part, &pit);
  vxlodl_cnk *cnk = nullptr;
  while (vxlmdl_part_iter_next(&pit, &cnk) == OK_VXLOCOT_RET && cnk != nullptr) {
    if (vxlmdlu_deque_push_back(&a->iter->rcnks_vxlmdlq_cnk_iter, cnk) != 0)
      return vxlmdl_as_result(VXLMDLQERRMEM);
  }
  return vxlmdl_as_result(VXLMDLQOK);
}

}  // namespace

// ---- Relations with their metadata ----

vxlocot_ret_t vxlmdlq_rel_create(vxlmdl_rel **relp, vxlocot_oid_t oid, ub8 npart_expected,
                                 const vxlodl_rsch *rsch, vxlodl_pool pool) {
  vxlocot_ret_t rc = vxlmdl_cswriter_rel_create(relp, oid, npart_expected, rsch, pool);
  if (rc != OK_VXLOCOT_RET) return rc;
  vxlmdl_rel *rel = *relp;
  if (vxlmdlq_meta_create(&rel->qmeta_vxlmdl_rel, rel, oid) != VXLMDLQOK) {
    vxlmdl_rel_destroy(rel);
    *relp = nullptr;
    return FNOMEM_VXLOCOT_RET;
  }
  return OK_VXLOCOT_RET;
}

void vxlmdlq_rel_destroy(vxlmdl_rel *rel) {
  if (rel == nullptr) return;
  vxlmdlq_meta_destroy(rel->qmeta_vxlmdl_rel);
  rel->qmeta_vxlmdl_rel = nullptr;
  vxlmdl_rel_destroy(rel);
}

// ---- Metadata ----

int vxlmdlq_meta_create(vxlmdlq_meta_t **meta, vxlmdl_rel *rel, vxlocot_oid_t tabid) {
  if (meta == nullptr) return VXLMDLQERREMPTYOBJ;
  *meta = nullptr;
  if (rel == nullptr) return VXLMDLQERREMPTYOBJ;
  vxlmdlq_meta_t *m = nullptr;
  vxlmdlqt_meta_t *tm = nullptr;
  if (rel->pool_vxlmdl_rel == TRANS_VXLODL_POOL) {
    // The transaction record begins with the common one.
    if (vxlmdlqt_meta_alloc(&tm, rel) != VXLMDLQOK) return VXLMDLQERRMEM;
    m = &tm->base_vxlmdlqt_meta;
  } else {
    m = static_cast<vxlmdlq_meta_t *>(vxlmrtm_calloc(1, sizeof(vxlmdlq_meta_t)));
    if (m == nullptr) return VXLMDLQERRMEM;
  }
  m->private_vxlmdlq_meta =
      static_cast<vxlmdlq_meta_prvt_t *>(vxlmrtm_calloc(1, sizeof(vxlmdlq_meta_prvt_t)));
  if (m->private_vxlmdlq_meta == nullptr) {
    if (tm != nullptr) vxlmdlqt_meta_destroy(tm);
    vxlmrtm_free(m);
    return VXLMDLQERRMEM;
  }
  m->tabid_vxlmdlq_meta = tabid;
  m->rel_vxlmdlq_meta = rel;
  m->rellock_vxlmdlq_meta = rel->lockid_vxlmdl_rel;
  // The manager list starts empty; nobody can reach the record before the
  // relation is published, so no serialized call is needed here.
  *meta = m;
  return VXLMDLQOK;
}

int vxlmdlq_meta_destroy(vxlmdlq_meta_t *meta) {
  if (meta == nullptr) return VXLMDLQOK;
  if (meta->private_vxlmdlq_meta != nullptr) destroy_all(meta);
  vxlmrtm_free(meta->private_vxlmdlq_meta);
  if (meta->rel_vxlmdlq_meta != nullptr &&
      meta->rel_vxlmdlq_meta->pool_vxlmdl_rel == TRANS_VXLODL_POOL)
    vxlmdlqt_meta_destroy(reinterpret_cast<vxlmdlqt_meta_t *>(meta));
  vxlmrtm_free(meta);
  return VXLMDLQOK;
}

int vxlmdlq_meta_get_rel(const vxlmdlq_meta_t *meta, vxlmdl_rel **rel) {
  if (meta == nullptr || rel == nullptr) return VXLMDLQERREMPTYOBJ;
  *rel = meta->rel_vxlmdlq_meta;
  return VXLMDLQOK;
}

int vxlmdlq_meta_get_tabid(const vxlmdlq_meta_t *meta, vxlocot_oid_t *tabid) {
  if (meta == nullptr || tabid == nullptr) return VXLMDLQERREMPTYOBJ;
  *tabid = meta->tabid_vxlmdlq_meta;
  return VXLMDLQOK;
}

vxlmrtc_mutex_id_t vxlmdlq_meta_get_rellock(const vxlmdlq_meta_t *meta) {
  return meta->rellock_vxlmdlq_meta;
}

int vxlmdlq_meta_create_tkm_ops(vxlmdlq_meta_t *meta, vxlmdlq_tkm_t **tkm, vxlmdlq_view_t view,
                                bool take, vxlocot_txid_t txid, vxlmdlq_schema_t *schema,
                                const vxlmdlq_tkm_fp_t *fp) {
  const vxlocot_scn_t scn = view.scn_vxlmdlq_view;
  if (meta == nullptr || tkm == nullptr) return VXLMDLQERREMPTYOBJ;
  *tkm = nullptr;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Create tkm for scn = %lld and txid = %lld.\n",
              static_cast<long long>(scn), static_cast<long long>(txid));
  auto *t = static_cast<vxlmdlq_tkm_t *>(vxlmrtm_calloc(1, sizeof(vxlmdlq_tkm_t)));
  if (t == nullptr) return VXLMDLQERRMEM;
  t->private_vxlmdlq_tkm =
      static_cast<vxlmdlq_tkm_prvt_t *>(vxlmrtm_calloc(1, sizeof(vxlmdlq_tkm_prvt_t)));
  if (t->private_vxlmdlq_tkm == nullptr) {
    vxlmrtm_free(t);
    return VXLMDLQERRMEM;
  }
  t->query_scn_vxlmdlq_tkm = scn;
  t->query_seq_vxlmdlq_tkm = take ? VXLMDLQ_SEQ_TAKE : view.seq_vxlmdlq_view;
  t->query_cut_scn_vxlmdlq_tkm = view.cut_scn_vxlmdlq_view;
  t->query_cut_seq_vxlmdlq_tkm = view.cut_seq_vxlmdlq_view;
  t->query_txid_vxlmdlq_tkm = txid;
  t->meta_vxlmdlq_tkm = meta;
  t->schema_vxlmdlq_tkm = schema;
  t->rellock_vxlmdlq_tkm = meta->rellock_vxlmdlq_meta;
  t->refcount_vxlmdlq_tkm = 1;
  t->private_vxlmdlq_tkm->max_part_rows_vxlmdlq_tkm_prvt = -1;
  t->fp_vxlmdlq_tkm = *fp;
  vxlmdlq_args_meta_tkm local = {meta, t}, fallback;
  vxlmdlq_args_meta_tkm *a = vxlmdl_args_area(local, &fallback);
  if (vxlmdl_as_int(vxlmrtc_serialized(meta->rellock_vxlmdlq_meta, create_tkm_sync, a)) ==
      VXLMDLQERRCOLLECTED) {
    free_tkm(t);
    return VXLMDLQERRCOLLECTED;
  }
  vxlmdlq_tkm_t *res = a->tkm;
  if (res != t) free_tkm(t);
  *tkm = res;
  return VXLMDLQOK;
}

int vxlmdlq_meta_destroy_tkm(vxlmdlq_meta_t *meta, vxlmdlq_tkm_t *tkm) {
  if (meta == nullptr) return VXLMDLQERREMPTYOBJ;
  if (tkm == nullptr) return VXLMDLQERROBJNOTFOUND;
  // The key is copied: the manager may be freed by the call.
  void *r = vxlmdlq_synchronized_meta_tkm(meta, tkm, destroy_tkm_sync);
  return vxlmdl_as_int(r) == 1 ? VXLMDLQOK : VXLMDLQERROBJNOTFOUND;
}

int vxlmdlq_meta_destroy_all_tkm(vxlmdlq_meta_t *meta) {
  if (meta == nullptr) return VXLMDLQERREMPTYOBJ;
  vxlmdlq_synchronized_meta_tkm(meta, nullptr, destroy_all_sync);
  return VXLMDLQOK;
}

// ---- Tracker managers ----

int vxlmdlq_tkm_get_meta(const vxlmdlq_tkm_t *tkm, vxlmdlq_meta_t **meta) {
  if (tkm == nullptr || meta == nullptr) return VXLMDLQERREMPTYOBJ;
  *meta = tkm->meta_vxlmdlq_tkm;
  return VXLMDLQOK;
}

int vxlmdlq_tkm_get_rel(const vxlmdlq_tkm_t *tkm, vxlmdl_rel **rel) {
  if (tkm == nullptr || rel == nullptr || tkm->meta_vxlmdlq_tkm == nullptr)
    return VXLMDLQERREMPTYOBJ;
  *rel = tkm->meta_vxlmdlq_tkm->rel_vxlmdlq_meta;
  return VXLMDLQOK;
}

vxlmdlq_schema_t *vxlmdlq_tkm_get_schema(const vxlmdlq_tkm_t *tkm) {
  return tkm->schema_vxlmdlq_tkm;
}
void vxlmdlq_tkm_set_schema(vxlmdlq_tkm_t *tkm, vxlmdlq_schema_t *schema) {
  tkm->schema_vxlmdlq_tkm = schema;
}

int vxlmdlq_tkm_create_rel_tk(vxlmdlq_tkm_t *tkm, struct vxlmdlq_tk **tk) {
  return tkm->fp_vxlmdlq_tkm.vxlmdlq_tkm_create_rel_tk_fp(tkm, tk, nullptr);
}
int vxlmdlq_tkm_create_rel_tk2(vxlmdlq_tkm_t *tkm, struct vxlmdlq_tk **tk) {
  return tkm->fp_vxlmdlq_tkm.vxlmdlq_tkm_create_rel_tk_fp(tkm, tk, tkm->schema_vxlmdlq_tkm);
}
int vxlmdlq_tkm_create_part_tk(vxlmdlq_tkm_t *tkm, vxlocot_pid_t part_id, struct vxlmdlq_tk **tk) {
  return tkm->fp_vxlmdlq_tkm.vxlmdlq_tkm_create_part_tk_fp(tkm, part_id, tk, nullptr);
}
int vxlmdlq_tkm_create_part_tk2(vxlmdlq_tkm_t *tkm, vxlocot_pid_t part_id, struct vxlmdlq_tk **tk) {
  return tkm->fp_vxlmdlq_tkm.vxlmdlq_tkm_create_part_tk_fp(tkm, part_id, tk,
                                                           tkm->schema_vxlmdlq_tkm);
}

int vxlmdlq_tkm_get_max_part_rows(vxlmdlq_tkm_t *tkm, sb4 *maxrows) {
  vxlmdlq_args_tkm_maxrows local = {tkm, -1, 0}, fallback;
  vxlmdlq_args_tkm_maxrows *a = vxlmdl_args_area(local, &fallback);
  vxlmrtc_serialized(tkm->rellock_vxlmdlq_tkm, read_max_rows_sync, a);
  if (a->maxrows == -1) {
    a->tkm = tkm;
    vxlmrtc_serialized(tkm->rellock_vxlmdlq_tkm,
                       tkm->fp_vxlmdlq_tkm.vxlmdlq_tkm_max_part_rows_sync_fp, a);
  }
  *maxrows = a->maxrows;
  return VXLMDLQOK;
}

int vxlmdlq_tkm_get_rel_rows(vxlmdlq_tkm_t *tkm, ub8 *rows) {
  if (tkm == nullptr || rows == nullptr) return VXLMDLQERREMPTYOBJ;
  vxlmdlq_args_tkm_maxrows local = {tkm, -1, 0}, fallback;
  vxlmdlq_args_tkm_maxrows *a = vxlmdl_args_area(local, &fallback);
  vxlmrtc_serialized(tkm->rellock_vxlmdlq_tkm,
                     tkm->fp_vxlmdlq_tkm.vxlmdlq_tkm_max_part_rows_sync_fp, a);
  *rows = a->allrows;
  return VXLMDLQOK;
}

void *vxlmdlq_tkm_set_max_part_rows_sync(void *args) {
  auto *a = static_cast<vxlmdlq_args_tkm_maxrows *>(args);
  a->tkm->private_vxlmdlq_tkm->max_part_rows_vxlmdlq_tkm_prvt = a->maxrows;
  return nullptr;
}

void *vxlmdlqs_tkm_get_maxpart_rows_sync(void *args) {
  auto *a = static_cast<vxlmdlq_args_tkm_maxrows *>(args);
  vxlmdl_rel *rel = a->tkm->meta_vxlmdlq_tkm->rel_vxlmdlq_meta;
  vxlmdl_rel_iter it;
  rel->vxlmdl_cswriter_rel_iter_setup_int(rel, &it);
  ub4 best = 0;
  ub8 all = 0;
  vxlmdl_part *part = nullptr;
  while (it.vxlmdl_cswriter_rel_iter_next_int(&it, &part) == OK_VXLOCOT_RET && part != nullptr) {
    ub4 n = part->prvt_vxlmdl_part->nrows_vxlmdl_part_prvt;
    if (n > best) best = n;
    all += n;
  }
  a->maxrows = best > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<sb4>(best);
  a->allrows = all;
  return nullptr;
}

void *vxlmdlqt_tkm_get_maxpart_rows_sync(void *args) {
  auto *a = static_cast<vxlmdlq_args_tkm_maxrows *>(args);
  a->maxrows = vxlmdlqt_meta_max_part_rows(
      reinterpret_cast<const vxlmdlqt_meta_t *>(a->tkm->meta_vxlmdlq_tkm), vxlmdlq_tkm_view(a->tkm),
      &a->allrows);
  return nullptr;
}

int vxlmdlq_tkm_get_part(vxlmdlq_tkm_t *tkm, vxlocot_pid_t pid, vxlmdl_part **part) {
  if (tkm == nullptr || part == nullptr) return VXLMDLQERREMPTYOBJ;
  vxlmdl_rel *rel = tkm->meta_vxlmdlq_tkm->rel_vxlmdlq_meta;
  if (rel->pool_vxlmdl_rel == TRANS_VXLODL_POOL) {
    // Readers of a transaction table walk its update-unit relation.
    auto *tm = reinterpret_cast<vxlmdlqt_meta_t *>(tkm->meta_vxlmdlq_tkm);
    *part = vxlmdl_rel_get_part(tm->rel_vxlmdlqt_meta, pid);
    return *part == nullptr ? VXLMDLQERROBJNOTFOUND : VXLMDLQOK;
  }
  if (vxlmdlc_get_flushed_partition(rel, pid, part) != OK_VXLOCOT_RET || *part == nullptr) {
    *part = nullptr;
    return VXLMDLQERROBJNOTFOUND;
  }
  return VXLMDLQOK;
}

namespace {
vxlmdlq_cnk_iter_get_ehs_fp_t ehs_fp_of(const vxlmdlq_tkm_fp_t *fp) {
  vxlmdlq_cnk_iter_get_ehs_fp_t fn = fp->vxlmdlq_cnk_iter_get_ehs_fp;
  return fn != nullptr ? fn : vxlmdlqt_cnk_iter_get_ehs;
}
}  // namespace

vxlmdlq_cnk_iter_get_ehs_fp_t vxlmdlq_tkm_get_ehs_fp(const vxlmdlq_tkm_t *tkm) {
  return ehs_fp_of(&tkm->fp_vxlmdlq_tkm);
}

int vxlmdlq_tkm_get_all_cnks(vxlmdlq_tkm_t *tkm, vxlmdl_part *part, vxlmdlq_cnk_iter_t *iter) {
  if (tkm == nullptr) return VXLMDLQERREMPTYOBJ;
  return vxlmdlq_tkm_get_all_cnks_as(tkm, &tkm->fp_vxlmdlq_tkm, part, iter);
}

int vxlmdlq_tkm_get_all_cnks_as(vxlmdlq_tkm_t *tkm, const vxlmdlq_tkm_fp_t *fp, vxlmdl_part *part,
                                vxlmdlq_cnk_iter_t *iter) {
  if (tkm == nullptr || fp == nullptr || part == nullptr || iter == nullptr)
    return VXLMDLQERREMPTYOBJ;
  if (iter->vxlmdlq_cnk_iter_get_next_cnkv_int != nullptr) vxlmdlq_cnk_iter_clear_queue(iter);
  all_cnks_args local = {part, iter}, fallback;
  int rc = static_cast<int>(vxlmdl_as_int(vxlmrtc_serialized(
      tkm->rellock_vxlmdlq_tkm, all_cnks_sync, vxlmdl_args_area(local, &fallback))));
  vxlmdlu_deque_setup_iter(&iter->rcnks_vxlmdlq_cnk_iter, &iter->rcnks_it_vxlmdlq_cnk_iter);
  if (rc != VXLMDLQOK) return rc;
  vxlocot_pid_t pid = vxlmdl_part_get_pid(part);
  const vxlmdlq_view_t view = vxlmdlq_tkm_view(tkm);
  rc = VXLMDLQEOC;
  // Positioning may replace the next-window operation by its variable-length
  // variant: the manager's operations go in first so that the replacement
  // stays (installing afterwards would undo it).
  vxlmdlq_cnk_iter_get_next_cnkv_fp_t saved = iter->vxlmdlq_cnk_iter_get_next_cnkv_int;
  vxlmdlq_cnk_iter_get_next_cnkv_fp_t saved_var = iter->vxlmdlq_cnk_iter_get_next_cnkv_var_int;
  iter->vxlmdlq_cnk_iter_get_next_cnkv_int = fp->vxlmdlq_cnk_iter_get_next_cnkv_fp;
  iter->vxlmdlq_cnk_iter_get_next_cnkv_var_int = fp->vxlmdlq_cnk_iter_get_next_var_cnkv_fp;
  while (vxlmdlu_deque_iter_has_next(&iter->rcnks_it_vxlmdlq_cnk_iter)) {
    auto *cnk =
        static_cast<vxlodl_cnk *>(vxlmdlu_deque_iter_next(&iter->rcnks_it_vxlmdlq_cnk_iter));
    rc = fp->create_iter_vxlmdlq_tkm_fp(cnk, iter, pid, view);
    if (rc != VXLMDLQEOC) break;
  }
  if (rc == VXLMDLQEOC) {
    // No chunk with visible rows: the iterator's operations stay as they were, and it holds no
    // chunk. A chunk the positioning passed over stays placed on its first rows, and operations
    // of another pool (those of a partition of spilled rows read before) would read them
    // without asking which are visible.
    iter->vxlmdlq_cnk_iter_get_next_cnkv_int = saved;
    iter->vxlmdlq_cnk_iter_get_next_cnkv_var_int = saved_var;
    iter->cnk_vxlmdlq_cnk_iter = nullptr;
    iter->curr_row_vxlmdlq_cnk_iter = 0;
    iter->curr_uu_vxlmdlq_cnk_iter = 0;
    return VXLMDLQOK;
  }
  iter->vxlmdlq_cnk_iter_get_ehs_int = ehs_fp_of(fp);
  iter->vxlmdlq_cnk_iter_create_iter_int = fp->create_iter_vxlmdlq_tkm_fp;
  iter->pid_vxlmdlq_cnk_iter = pid;
  return rc;
}

boolean vxlmdlq_tkm_rel_is_empty(vxlmdlq_tkm_t *tkm) {
  return vxlmdl_as_int(vxlmdlq_synchronized_tkm_tk(tkm, nullptr, rel_is_empty_sync)) != 0 ? TRUE
                                                                                          : FALSE;
}

// ---- Serialized helpers ----

void *vxlmdlq_synchronized_tkm_tk(vxlmdlq_tkm_t *tkm, struct vxlmdlq_tk *tk, vxlmrtc_rp_fp fn) {
  vxlmdlq_args_tkm_tk local = {tkm, tk}, fallback;
  return vxlmrtc_serialized(tkm->rellock_vxlmdlq_tkm, fn, vxlmdl_args_area(local, &fallback));
}

void *vxlmdlq_synchronized_tkm_tk_partid(vxlmdlq_tkm_t *tkm, struct vxlmdlq_tk *tk,
                                         vxlocot_pid_t part_id, vxlmrtc_rp_fp fn) {
  vxlmdlq_args_tkm_tk_partid local = {tkm, tk, part_id}, fallback;
  return vxlmrtc_serialized(tkm->rellock_vxlmdlq_tkm, fn, vxlmdl_args_area(local, &fallback));
}

void *vxlmdlq_synchronized_meta_tkm(vxlmdlq_meta_t *meta, vxlmdlq_tkm_t *tkm, vxlmrtc_rp_fp fn) {
  vxlmdlq_args_meta_tkm local = {meta, tkm}, fallback;
  return vxlmrtc_serialized(meta->rellock_vxlmdlq_meta, fn, vxlmdl_args_area(local, &fallback));
}

void *vxlmdlq_synchronized_tkm_ptk(vxlmdlq_tkm_t *tkm, struct vxlmdlq_ptk *ptk, vxlmrtc_rp_fp fn) {
  vxlmdlq_args_tkm_ptk local = {tkm, ptk}, fallback;
  return vxlmrtc_serialized(tkm->rellock_vxlmdlq_tkm, fn, vxlmdl_args_area(local, &fallback));
}
