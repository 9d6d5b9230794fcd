#include "colstore/store/chunk_store_writer.h"

#include <cstdint>

#include "base/assertions.h"
#include "base/memory.h"
#include "colstore/store/data_layer_state.h"
#include "runtime/bootstrap.h"

namespace {

void set_part_slot(const vxlmdl_rel *rel, vxlmdl_part *part) {
  switch (rel->pool_vxlmdl_rel) {
    case SNAPSHOT_VXLODL_POOL:
    case TRANS_VXLODL_POOL:
    case TRANS_META_VXLODL_POOL:
      part->vxlmdlc_part_append_cnk_int = vxlmdlc_part_append_cnk_base;
      break;
    case INTERMEDIATE_VXLODL_POOL:
    case OVERFLOW_VXLODL_POOL:
      part->vxlmdlc_part_append_cnk_int = vxlmdlc_part_append_cnk_inter;
      break;
    default:
      VXL_UNREACHABLE();
  }
}

// Runs on the owner core: the partition with that id, or NULL.
vxlmdl_part *find_part_sync(vxlmdl_rel *rel, vxlocot_pid_t pid) {
  if (rel->pool_vxlmdl_rel == OVERFLOW_VXLODL_POOL) {
    for (vxlmdlu_list_entry_t *e = vxlmdl_rel_get_pl(rel)->list_vxlmdl_pl.head_vxlmdlu_list;
         e != nullptr; e = e->next_vxlmdlu_list_entry) {
      auto *p = static_cast<vxlmdl_part *>(e->object_vxlmdlu_list_entry);
      if (p->pid_vxlmdl_part == pid) return p;
    }
    return nullptr;
  }
  vxlmutmc_get_args get = {&pid, {nullptr, nullptr}, &vxlmdl_rel_get_pt(rel)->parts_vxlmdl_pt};
  vxlmutmc_get_sync(&get);
  return static_cast<vxlmdl_part *>(get.pair.pay_vxlmutm_pair);
}

void set_store_refcounts(vxlmdl_cs *cs, ub2 refcount) {
  for (vxlmdlu_list_entry_t *e = cs->cnks_vxlmdl_cs->head_vxlmdlu_list; e != nullptr;
       e = e->next_vxlmdlu_list_entry) {
    static_cast<vxlodl_cnk *>(e->object_vxlmdlu_list_entry)->refcount_vxlodl_cnk = refcount;
  }
}

void set_part_refcounts(vxlmdl_part *part, ub2 refcount) {
  part->refcount_vxlmdl_part = refcount;
  set_store_refcounts(part->main_vxlmdl_part, refcount);
  set_store_refcounts(part->delta_vxlmdl_part, refcount);
}

vxlocot_ret_t publish_store(vxlmdl_cs *cs) {
  for (vxlmdlu_list_entry_t *e = cs->cnks_vxlmdl_cs->head_vxlmdlu_list; e != nullptr;
       e = e->next_vxlmdlu_list_entry) {
    vxlocot_ret_t rc =
        vxlmdlc_precalc_cnk_info(static_cast<vxlodl_cnk *>(e->object_vxlmdlu_list_entry));
    if (rc != OK_VXLOCOT_RET) return rc;
  }
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t publish_part(vxlmdl_part *part) {
  vxlocot_ret_t rc = publish_store(part->main_vxlmdl_part);
  return rc == OK_VXLOCOT_RET ? publish_store(part->delta_vxlmdl_part) : rc;
}

void *pl_insert_sync(void *args) {
  auto *a = static_cast<vxlmdlu_list_entry_args *>(args);
  auto *part = static_cast<vxlmdl_part *>(a->entry->object_vxlmdlu_list_entry);
  vxlmdlu_list_append(a->list, part, a->entry);
  ub2 refcount = a->rel->prvt_vxlmdl_rel->refcount_vxlmdl_rel_prvt;
  set_store_refcounts(part->main_vxlmdl_part, refcount);
  set_store_refcounts(part->delta_vxlmdl_part, refcount);
  a->rel->num_parts_vxlmdl_rel++;
  return nullptr;
}

void *get_flushed_sync(void *args) {
  auto *a = static_cast<vxlmdlc_args_partition *>(args);
  a->part = find_part_sync(a->rel, a->pid);
  return nullptr;
}

void *rel_iter_setup_sync(void *args) {
  auto *a = static_cast<vxlmdlc_rel_iter_create_args *>(args);
  return vxlmdl_as_result(a->rel->vxlmdl_cswriter_rel_iter_setup_int(a->rel, a->iter));
}

typedef struct rel_iter_next_args {
  vxlmdl_rel_iter *iter;
  vxlmdl_part *part;
} rel_iter_next_args;

void *rel_iter_next_sync(void *args) {
  auto *a = static_cast<rel_iter_next_args *>(args);
  return vxlmdl_as_result(a->iter->vxlmdl_cswriter_rel_iter_next_int(a->iter, &a->part));
}

void *cs_iter_setup_sync(void *args) {
  auto *a = static_cast<vxlmdlc_args_iter_create *>(args);
  vxlmdlu_list_setup_iter(a->list, a->iter);
  return nullptr;
}

typedef struct cnk_next_args {
  vxlmdlu_list_it_t *iter;
  void *cnk;
} cnk_next_args;

void *cnk_next_sync(void *args) {
  auto *a = static_cast<cnk_next_args *>(args);
  vxlmdlu_list_iter_next(a->iter, &a->cnk);
  return nullptr;
}

typedef struct part_append_args {
  vxlmdl_part *part;
  vxlodl_cnk *cnk;
  vxlmdlu_list_entry_t *entry;
} part_append_args;

void *part_append_sync(void *args) {
  auto *a = static_cast<part_append_args *>(args);
  a->part->prvt_vxlmdl_part->nrows_vxlmdl_part_prvt += a->cnk->nrow_vxlodl_cnk;
  vxlmdlu_list_append(a->part->delta_vxlmdl_part->cnks_vxlmdl_cs, a->cnk, a->entry);
  return nullptr;
}

vxlocot_ret_t part_append(vxlmdl_part *part, vxlodl_cnk *cnk) {
  auto *entry = static_cast<vxlmdlu_list_entry_t *>(vxlmrtm_malloc(sizeof(vxlmdlu_list_entry_t)));
  if (entry == nullptr) return FNOMEM_VXLOCOT_RET;
  part_append_args local = {part, cnk, entry}, fallback;
  vxlmrtc_serialized(part->ownerid_vxlmdl_part, part_append_sync,
                     vxlmdl_args_area(local, &fallback));
  return OK_VXLOCOT_RET;
}

// The writer's slots by pool; the relation's own (iterator setup, store
// destroyer) are set by vxlmdl_rel_create.
void set_rel_slots(vxlmdl_rel *rel) {
  if (rel->pool_vxlmdl_rel == OVERFLOW_VXLODL_POOL) {
    rel->vxlmdl_cswriter_insert_partition_int = vxlmdl_cswriter_pl_insert_partition;
  } else {
    rel->vxlmdl_cswriter_insert_partition_int = vxlmdl_cswriter_pt_insert_partition;
  }
  bool inter = rel->pool_vxlmdl_rel == INTERMEDIATE_VXLODL_POOL ||
               rel->pool_vxlmdl_rel == OVERFLOW_VXLODL_POOL;
  rel->vxlmdl_cswriter_append_cnk_int =
      inter ? vxlmdlc_rel_append_cnk_inter : vxlmdlc_rel_append_cnk_base;
  rel->vxlmdl_cswriter_get_next_cnk_int =
      inter ? vxlmdl_cswriter_get_next_cnk_inter : vxlmdl_cswriter_get_next_cnk_base;
}

}  // namespace

// ---- Relations the writer fills ----

vxlocot_ret_t vxlmdl_cswriter_rel_create(vxlmdl_rel **relp, vxlocot_oid_t oid, ub8 npart_expected,
                                         const vxlodl_rsch *rsch, vxlodl_pool pool) {
  vxlocot_ret_t rc = vxlmdl_rel_create(relp, oid, npart_expected, rsch, pool);
  if (rc == OK_VXLOCOT_RET) set_rel_slots(*relp);
  return rc;
}

// ---- Publishing ----

vxlocot_ret_t vxlmdlc_precalc_cnk_info(vxlodl_cnk *cnk) {
  ub4 n = cnk->nvec_vxlodl_cnk;
  vxlotp_ehs **ehs = cnk->ehs_vxlodl_cnk;
  void **col_start = cnk->col_start_vxlodl_cnk;
  if (n > 0 && (ehs == nullptr || col_start == nullptr)) {
    vxlodl_cnk_ainf_t *ainf = cnk->ainf_vxlodl_cnk;
    if (ainf != nullptr && ainf->type_vxlodl_cnk_ainf != SPARSE_VXLODL_CNK_ALLOCT) {
      vxlodlma_t *ma = ainf->metalloc_vxlodl_cnk_ainf;
      void *a = nullptr, *b = nullptr;
      if (vxlodlma_alloc(&a, sizeof(void *) * n, ma, FALSE) != OK_VXLOCOT_RET)
        return FNOMEM_VXLOCOT_RET;
      if (vxlodlma_alloc(&b, sizeof(void *) * n, ma, FALSE) != OK_VXLOCOT_RET) {
        vxlodlma_free(a, ma);
        return FNOMEM_VXLOCOT_RET;
      }
      ehs = static_cast<vxlotp_ehs **>(a);
      col_start = static_cast<void **>(b);
    } else {
      // One block: the stack array first, so that freeing it frees both.
      auto **block = static_cast<void **>(vxlmrtm_malloc(2 * sizeof(void *) * n));
      if (block == nullptr) return FNOMEM_VXLOCOT_RET;
      ehs = reinterpret_cast<vxlotp_ehs **>(block);
      col_start = block + n;
    }
  }
  ub4 max_width = 0;
  for (ub4 v = 0; v < n; v++) {
    const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
    if (vec == nullptr) continue;
    const vxlotp_ehs *stack = vec->estack_vxlodl_vec;
    ehs[v] = vec->estack_vxlodl_vec;
    if (stack != nullptr) {
      ub4 w = stack->width_vxlotp_ehs;
      if (vxlotp_ehs_has_nulls(stack)) w += 1;
      if (w > max_width) max_width = w;
    }
    if (vec->nbuf_vxlodl_vec > 0) col_start[v] = vxlodl_vec_get_buf(vec, 0)->data_vxlodl_vb;
  }
  cnk->max_width_vxlodl_cnk = max_width;
  cnk->col_start_vxlodl_cnk = col_start;
  cnk->ehs_vxlodl_cnk = ehs;
  return OK_VXLOCOT_RET;
}

// ---- Appending chunks ----

vxlocot_ret_t vxlmdl_cswriter_append_cnk(vxlmdl_rel *rel, vxlocot_pid_t pid, vxlodl_cnk *cnk) {
  if (rel->vxlmdl_cswriter_append_cnk_int == nullptr) return FUNKNOWN_VXLOCOT_RET;
  return rel->vxlmdl_cswriter_append_cnk_int(rel, pid, cnk);
}

vxlocot_ret_t vxlmdlc_rel_append_cnk_base(vxlmdl_rel *rel, vxlocot_pid_t pid, vxlodl_cnk *cnk) {
  return vxlmdlc_rel_append_cnk_common(rel, pid, cnk);
}

vxlocot_ret_t vxlmdlc_rel_append_cnk_inter(vxlmdl_rel *rel, vxlocot_pid_t pid, vxlodl_cnk *cnk) {
  return vxlmdlc_rel_append_cnk_common(rel, pid, cnk);
}

vxlocot_ret_t vxlmdlc_rel_append_cnk_common(vxlmdl_rel *rel, vxlocot_pid_t pid, vxlodl_cnk *cnk) {
  vxlmdl_prepart *spare = vxlmdl_ctx_get_prepart(vxlmrt_get_core_id());
  if (spare == nullptr) return FUNKNOWN_VXLOCOT_RET;
  vxlmdlu_list_entry_t *entry = nullptr;
  vxlocot_ret_t rc = vxlmdl_cswriter_reserve_append(cnk, &entry);
  if (rc != OK_VXLOCOT_RET) return rc;
  if (spare->part_vxlmdl_prepart == nullptr) {
    rc = vxlmdl_part_create(&spare->part_vxlmdl_prepart, 0);
    if (rc != OK_VXLOCOT_RET) {
      vxlmrtm_free(entry);
      return rc;
    }
  }
  if (spare->bkt_vxlmdl_prepart == nullptr) {
    spare->bkt_vxlmdl_prepart = static_cast<vxlmutm_bkt *>(vxlmrtm_malloc(sizeof(vxlmutm_bkt)));
    if (spare->bkt_vxlmdl_prepart == nullptr) {
      vxlmrtm_free(entry);
      return FNOMEM_VXLOCOT_RET;
    }
  }
  vxlmdlc_args_append local = {
      rel, cnk, entry, pid, spare->part_vxlmdl_prepart, spare->bkt_vxlmdl_prepart};
  vxlmdlc_args_append fallback;
  void *res = vxlmrtc_serialized(rel->lockid_vxlmdl_rel, vxlmdlc_rel_append_cnk_sync,
                                 vxlmdl_args_area(local, &fallback));
  if (res == nullptr) {
    vxlmrtm_free(entry);
    return ENEXIST_VXLOCOT_RET;
  }
  if (res == spare->part_vxlmdl_prepart) {
    // Now the relation's: the next append on this core makes a fresh spare.
    spare->part_vxlmdl_prepart = nullptr;
    spare->bkt_vxlmdl_prepart = nullptr;
  }
  return OK_VXLOCOT_RET;
}

void *vxlmdlc_rel_append_cnk_sync(void *args) {
  auto *a = static_cast<vxlmdlc_args_append *>(args);
  vxlmdl_rel *rel = a->rel;
  vxlmdl_part *part = find_part_sync(rel, a->pid);
  if (part == nullptr) {
    if (rel->pool_vxlmdl_rel == OVERFLOW_VXLODL_POOL || a->spare_part == nullptr) return nullptr;
    part = a->spare_part;
    part->pid_vxlmdl_part = a->pid;
    part->ownerid_vxlmdl_part = rel->lockid_vxlmdl_rel;
    part->refcount_vxlmdl_part = rel->prvt_vxlmdl_rel->refcount_vxlmdl_rel_prvt;
    set_part_slot(rel, part);
    vxlmutmc_put_args put = {{&part->pid_vxlmdl_part, part},
                             {nullptr, nullptr},
                             a->spare_bkt,
                             &vxlmdl_rel_get_pt(rel)->parts_vxlmdl_pt};
    vxlmutmc_put_sync(&put);
    rel->num_parts_vxlmdl_rel++;
  }
  part->prvt_vxlmdl_part->nrows_vxlmdl_part_prvt += a->cnk->nrow_vxlodl_cnk;
  a->cnk->refcount_vxlodl_cnk = rel->prvt_vxlmdl_rel->refcount_vxlmdl_rel_prvt;
  vxlmdlu_list_append(part->delta_vxlmdl_part->cnks_vxlmdl_cs, a->cnk, a->entry);
  return part;
}

// ---- Inserting partitions ----

vxlocot_ret_t vxlmdl_cswriter_insert_partition(vxlmdl_rel *rel, vxlmdl_part *part) {
  if (rel->vxlmdl_cswriter_insert_partition_int == nullptr) return FUNKNOWN_VXLOCOT_RET;
  vxlocot_ret_t rc = publish_part(part);
  if (rc != OK_VXLOCOT_RET) return rc;
  return rel->vxlmdl_cswriter_insert_partition_int(rel, part);
}

vxlocot_ret_t vxlmdl_cswriter_publish_overflow_partition(vxlmdl_rel *rel, vxlmdl_part *part) {
  // Only an overflow relation keeps its partitions in a list that its readers walk on into.
  if (rel != nullptr && rel->pool_vxlmdl_rel != OVERFLOW_VXLODL_POOL) return FUNKNOWN_VXLOCOT_RET;
  vxlocot_ret_t rc = publish_part(part);
  if (rc != OK_VXLOCOT_RET || rel == nullptr) return rc;
  return vxlmdl_cswriter_pl_insert_partition(rel, part);
}

vxlocot_ret_t vxlmdl_cswriter_pt_insert_partition(vxlmdl_rel *rel, vxlmdl_part *part) {
  auto *bkt = static_cast<vxlmutm_bkt *>(vxlmrtm_malloc(sizeof(vxlmutm_bkt)));
  if (bkt == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlmdl_cswriter_part_resv r = {part, bkt, nullptr};
  if (vxlmdl_cswriter_insert_reserved(rel, &r) != part) {
    vxlmrtm_free(bkt);
    return EEXISTS_VXLOCOT_RET;
  }
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdl_cswriter_pl_insert_partition(vxlmdl_rel *rel, vxlmdl_part *part) {
  auto *entry = static_cast<vxlmdlu_list_entry_t *>(vxlmrtm_malloc(sizeof(vxlmdlu_list_entry_t)));
  if (entry == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlmdl_cswriter_part_resv r = {part, nullptr, entry};
  vxlmdl_cswriter_insert_reserved(rel, &r);
  return OK_VXLOCOT_RET;
}

// ---- Reserved changes ----

vxlocot_ret_t vxlmdl_cswriter_reserve_partition(vxlmdl_rel *rel, vxlocot_pid_t pid,
                                                vxlmdl_cswriter_part_resv *r) {
  *r = {nullptr, nullptr, nullptr};
  vxlmdl_part *present = nullptr;
  // An overflow relation's partitions enter whole, each as a new one.
  if (rel->pool_vxlmdl_rel != OVERFLOW_VXLODL_POOL &&
      vxlmdl_cswriter_get_partition(rel, pid, &present) == OK_VXLOCOT_RET && present != nullptr)
    return OK_VXLOCOT_RET;
  vxlocot_ret_t rc = vxlmdl_part_create(&r->part, pid);
  if (rc != OK_VXLOCOT_RET) return rc;
  if (rel->pool_vxlmdl_rel == OVERFLOW_VXLODL_POOL)
    r->entry = static_cast<vxlmdlu_list_entry_t *>(vxlmrtm_malloc(sizeof(vxlmdlu_list_entry_t)));
  else
    r->bkt = static_cast<vxlmutm_bkt *>(vxlmrtm_malloc(sizeof(vxlmutm_bkt)));
  if (r->entry == nullptr && r->bkt == nullptr) {
    vxlmdl_cswriter_release_partition(r);
    return FNOMEM_VXLOCOT_RET;
  }
  return OK_VXLOCOT_RET;
}

vxlmdl_part *vxlmdl_cswriter_insert_reserved(vxlmdl_rel *rel, vxlmdl_cswriter_part_resv *r) {
  vxlmdl_part *part = r->part;
  part->ownerid_vxlmdl_part = rel->lockid_vxlmdl_rel;
  set_part_slot(rel, part);
  if (rel->pool_vxlmdl_rel == OVERFLOW_VXLODL_POOL) {
    r->entry->object_vxlmdlu_list_entry = part;
    vxlmdlu_list_entry_args local = {&vxlmdl_rel_get_pl(rel)->list_vxlmdl_pl, r->entry, rel},
                            fallback;
    vxlmrtc_serialized(rel->lockid_vxlmdl_rel, pl_insert_sync, vxlmdl_args_area(local, &fallback));
  } else {
    vxlmdl_part *winner = vxlmdlc_pt_insert_partition(rel, part, part->pid_vxlmdl_part, r->bkt);
    if (winner != part) return winner;  // r still holds what was not filed
  }
  *r = {nullptr, nullptr, nullptr};
  return part;
}

void vxlmdl_cswriter_release_partition(vxlmdl_cswriter_part_resv *r) {
  vxlmdl_part_destroy(r->part);
  vxlmrtm_free(r->bkt);
  vxlmrtm_free(r->entry);
  *r = {nullptr, nullptr, nullptr};
}

vxlocot_ret_t vxlmdl_cswriter_reserve_append(vxlodl_cnk *cnk, vxlmdlu_list_entry_t **entry) {
  *entry = nullptr;
  vxlocot_ret_t rc = vxlmdlc_precalc_cnk_info(cnk);
  if (rc != OK_VXLOCOT_RET) return rc;
  *entry = static_cast<vxlmdlu_list_entry_t *>(vxlmrtm_malloc(sizeof(vxlmdlu_list_entry_t)));
  return *entry == nullptr ? FNOMEM_VXLOCOT_RET : OK_VXLOCOT_RET;
}

void vxlmdl_cswriter_append_reserved(vxlmdl_rel *rel, vxlocot_pid_t pid, vxlodl_cnk *cnk,
                                     vxlmdlu_list_entry_t *entry) {
  vxlmdlc_args_append local = {rel, cnk, entry, pid, nullptr, nullptr}, fallback;
  void *res = vxlmrtc_serialized(rel->lockid_vxlmdl_rel, vxlmdlc_rel_append_cnk_sync,
                                 vxlmdl_args_area(local, &fallback));
  VXL_ASSERT(res != nullptr);
}

vxlmdl_part *vxlmdlc_pt_insert_partition(vxlmdl_rel *rel, vxlmdl_part *part, vxlocot_pid_t pid,
                                         vxlmutm_bkt *bkt) {
  vxlmdl_cswriter_rel_part_args local = {rel, part, bkt, pid}, fallback;
  return static_cast<vxlmdl_part *>(vxlmrtc_serialized(rel->lockid_vxlmdl_rel,
                                                       vxlmdl_cswriter_pt_insert_partition_sync,
                                                       vxlmdl_args_area(local, &fallback)));
}

void *vxlmdl_cswriter_pt_insert_partition_sync(void *args) {
  auto *a = static_cast<vxlmdl_cswriter_rel_part_args *>(args);
  vxlmdl_rel *rel = a->rel;
  set_part_refcounts(a->part, rel->prvt_vxlmdl_rel->refcount_vxlmdl_rel_prvt);
  vxlmdl_part *present = find_part_sync(rel, a->pid);
  if (present != nullptr) return present;
  vxlmutmc_put_args put = {{&a->part->pid_vxlmdl_part, a->part},
                           {nullptr, nullptr},
                           a->bkt,
                           &vxlmdl_rel_get_pt(rel)->parts_vxlmdl_pt};
  vxlmutmc_put_sync(&put);
  rel->num_parts_vxlmdl_rel++;
  return a->part;
}

// ---- Looking partitions up ----

vxlocot_ret_t vxlmdl_cswriter_get_or_create_partition(vxlmdl_rel *rel, vxlocot_pid_t pid,
                                                      vxlmdl_part **part) {
  *part = nullptr;
  if (rel->pool_vxlmdl_rel == OVERFLOW_VXLODL_POOL) return ENEXIST_VXLOCOT_RET;
  vxlmdl_part *fresh = nullptr;
  vxlocot_ret_t rc = vxlmdl_part_create(&fresh, pid);
  if (rc != OK_VXLOCOT_RET) return rc;
  auto *bkt = static_cast<vxlmutm_bkt *>(vxlmrtm_malloc(sizeof(vxlmutm_bkt)));
  if (bkt == nullptr) {
    vxlmdl_part_destroy(fresh);
    return FNOMEM_VXLOCOT_RET;
  }
  vxlmdl_part *winner = vxlmdlc_pt_insert_partition(rel, fresh, pid, bkt);
  if (winner != fresh) {
    vxlmdl_rel_destroy_part(rel, fresh);
    vxlmrtm_free(bkt);
  }
  *part = winner;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdl_cswriter_get_partition(vxlmdl_rel *rel, vxlocot_pid_t pid,
                                            vxlmdl_part **part) {
  return vxlmdlc_get_flushed_partition(rel, pid, part);
}

vxlocot_ret_t vxlmdl_cswriter_get_partition_sync(vxlmdl_rel *rel, vxlocot_pid_t pid,
                                                 vxlmdl_part **part) {
  *part = find_part_sync(rel, pid);
  return *part == nullptr ? ENEXIST_VXLOCOT_RET : OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdlc_get_flushed_partition(vxlmdl_rel *rel, vxlocot_pid_t pid,
                                            vxlmdl_part **part) {
  vxlmdlc_args_partition local = {rel, pid, nullptr}, fallback;
  vxlmdlc_args_partition *a = vxlmdl_args_area(local, &fallback);
  vxlmrtc_serialized(rel->lockid_vxlmdl_rel, get_flushed_sync, a);
  *part = a->part;
  return *part == nullptr ? ENEXIST_VXLOCOT_RET : OK_VXLOCOT_RET;
}

// ---- Relation iterators ----

vxlocot_ret_t vxlmdl_cswriter_rel_iter_create(vxlmdl_rel *rel, vxlmdl_rel_iter **iter) {
  *iter = static_cast<vxlmdl_rel_iter *>(vxlmrtm_calloc(1, sizeof(vxlmdl_rel_iter)));
  if (*iter == nullptr) return FNOMEM_VXLOCOT_RET;
  return rel->vxlmdl_cswriter_rel_iter_setup_int(rel, *iter);
}

vxlocot_ret_t vxlmdlc_rel_iter_create(vxlmdl_rel *rel, vxlmdl_rel_iter **iter) {
  *iter = static_cast<vxlmdl_rel_iter *>(vxlmrtm_calloc(1, sizeof(vxlmdl_rel_iter)));
  if (*iter == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlmdlc_rel_iter_create_args local = {rel, *iter}, fallback;
  return vxlmdl_as_status(vxlmrtc_serialized(rel->lockid_vxlmdl_rel, rel_iter_setup_sync,
                                             vxlmdl_args_area(local, &fallback)));
}

vxlocot_ret_t vxlmdlc_rel_iter_next(vxlmdl_rel_iter *iter, vxlmdl_part **part) {
  rel_iter_next_args local = {iter, nullptr}, fallback;
  rel_iter_next_args *a = vxlmdl_args_area(local, &fallback);
  vxlocot_ret_t rc =
      vxlmdl_as_status(vxlmrtc_serialized(iter->lockid_vxlmdl_rel_iter, rel_iter_next_sync, a));
  *part = a->part;
  return rc;
}

void vxlmdl_cswriter_rel_iter_destroy(vxlmdl_rel_iter *iter) {
  vxlmrtm_free(iter);
}

// ---- Chunk iterators ----

vxlocot_ret_t vxlmdl_cswriter_iter_create(vxlmdl_rel *rel, vxlocot_pid_t pid,
                                          vxlmdl_cswriter_iter_t **it) {
  *it = nullptr;
  if (rel->vxlmdl_cswriter_get_next_cnk_int == nullptr) return FUNKNOWN_VXLOCOT_RET;
  vxlmdl_part *part = nullptr;
  vxlocot_ret_t rc = vxlmdl_cswriter_get_partition(rel, pid, &part);
  if (rc != OK_VXLOCOT_RET) return rc;
  auto *w =
      static_cast<vxlmdl_cswriter_iter_t *>(vxlmrtm_calloc(1, sizeof(vxlmdl_cswriter_iter_t)));
  if (w == nullptr) return FNOMEM_VXLOCOT_RET;
  w->iter_vxlmdl_cswriter_iter =
      static_cast<vxlmdlu_list_it_t *>(vxlmrtm_calloc(1, sizeof(vxlmdlu_list_it_t)));
  if (w->iter_vxlmdl_cswriter_iter == nullptr) {
    vxlmrtm_free(w);
    return FNOMEM_VXLOCOT_RET;
  }
  w->lock_vxlmdl_cswriter_iter = rel->lockid_vxlmdl_rel;
  w->vxlmdl_cswriter_get_next_cnk_int = rel->vxlmdl_cswriter_get_next_cnk_int;
  vxlmdlc_args_iter_create local = {part->delta_vxlmdl_part->cnks_vxlmdl_cs,
                                    w->iter_vxlmdl_cswriter_iter};
  vxlmdlc_args_iter_create fallback;
  vxlmrtc_serialized(rel->lockid_vxlmdl_rel, cs_iter_setup_sync,
                     vxlmdl_args_area(local, &fallback));
  *it = w;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdl_cswriter_get_next_cnk(vxlmdl_cswriter_iter_t *it, vxlodl_cnk **cnk) {
  return it->vxlmdl_cswriter_get_next_cnk_int(it, cnk);
}

vxlocot_ret_t vxlmdl_cswriter_get_next_cnk_base(vxlmdl_cswriter_iter_t *it, vxlodl_cnk **cnk) {
  cnk_next_args local = {it->iter_vxlmdl_cswriter_iter, nullptr}, fallback;
  cnk_next_args *a = vxlmdl_args_area(local, &fallback);
  vxlmrtc_serialized(it->lock_vxlmdl_cswriter_iter, cnk_next_sync, a);
  *cnk = static_cast<vxlodl_cnk *>(a->cnk);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdl_cswriter_get_next_cnk_inter(vxlmdl_cswriter_iter_t *it, vxlodl_cnk **cnk) {
  return vxlmdl_cswriter_get_next_cnk_base(it, cnk);
}

void vxlmdl_cswriter_iter_destroy(vxlmdl_cswriter_iter_t *it) {
  if (it == nullptr) return;
  vxlmrtm_free(it->iter_vxlmdl_cswriter_iter);
  vxlmrtm_free(it);
}

// ---- Partition-level append ----

vxlocot_ret_t vxlmdlc_part_append_cnk(vxlmdl_part *part, vxlodl_cnk *cnk) {
  if (part->vxlmdlc_part_append_cnk_int == nullptr) return FUNKNOWN_VXLOCOT_RET;
  return part->vxlmdlc_part_append_cnk_int(part, cnk);
}

vxlocot_ret_t vxlmdlc_part_append_cnk_base(vxlmdl_part *part, vxlodl_cnk *cnk) {
  return part_append(part, cnk);
}

vxlocot_ret_t vxlmdlc_part_append_cnk_inter(vxlmdl_part *part, vxlodl_cnk *cnk) {
  return part_append(part, cnk);
}

void vxlmdlc_part_become_owner(vxlmdl_part *part) {
  part->ownerid_vxlmdl_part = vxlmrt_get_core_id();
}
