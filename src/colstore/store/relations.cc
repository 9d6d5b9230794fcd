#include "colstore/store/relations.h"

#include <cstdint>
#include <cstring>

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/store/data_layer_state.h"
#include "runtime/bootstrap.h"
#include "runtime/panic.h"

namespace {

// ---- GC properties, serialized on the owner ----

typedef struct gc_args {
  vxlmdl_rel *rel;
  ub4 refcount;
  vxlodl_rel_gc_prop_t prop;
} gc_args;

void *set_gc_sync(void *args) {
  auto *a = static_cast<gc_args *>(args);
  vxlmdl_rel_prvt_t *p = a->rel->prvt_vxlmdl_rel;
  p->gc_prop_vxlmdl_rel_prvt = a->prop;
  p->refcount_vxlmdl_rel_prvt = static_cast<ub2>(a->refcount);
  return vxlmdl_as_result(OK_VXLOCOT_RET);
}

void *get_gc_sync(void *args) {
  auto *a = static_cast<gc_args *>(args);
  a->prop = a->rel->prvt_vxlmdl_rel->gc_prop_vxlmdl_rel_prvt;
  a->refcount = a->rel->prvt_vxlmdl_rel->refcount_vxlmdl_rel_prvt;
  return nullptr;
}

typedef struct nparts_args {
  vxlmdl_rel *rel;
  vxlocot_pid_t n;
} nparts_args;

void *get_nparts_sync(void *args) {
  auto *a = static_cast<nparts_args *>(args);
  a->n = a->rel->num_parts_vxlmdl_rel;
  return nullptr;
}

// The argument records come from the calling core's area when it has one,
// else from the caller's stack: the call is synchronous and keeps nothing.
gc_args read_gc(vxlmdl_rel *rel) {
  gc_args local = {rel, 0, {0, 0, 0}};
  auto *a = static_cast<gc_args *>(vxlmdl_ctx_get_prealloc_args(sizeof(gc_args)));
  if (a == nullptr) a = &local;
  *a = local;
  vxlmrtc_serialized(rel->lockid_vxlmdl_rel, get_gc_sync, a);
  return *a;
}

// ---- Relation table ----

typedef struct rt_put_args {
  vxlmutmc_t *map;
  vxlmdl_rel *const *rels;
  ub4 n;
  vxlmutm_bkt **bkts;  // in: a spare bucket per relation; out: NULL once linked
  vxlmutm_bkt **undo;  // out: buckets unlinked again when a later relation was not entered
} rt_put_args;

bool rt_has_sync(vxlmutmc_t *map, vxlocot_oid_t *oid) {
  vxlmutmc_get_args get = {oid, {nullptr, nullptr}, map};
  vxlmutmc_get_sync(&get);
  return get.pair.pay_vxlmutm_pair != nullptr;
}

void *rt_put_sync(void *args) {
  auto *a = static_cast<rt_put_args *>(args);
  for (ub4 i = 0; i < a->n; ++i) {
    if (rt_has_sync(a->map, &a->rels[i]->oid_vxlmdl_rel))
      return vxlmdl_as_result(EEXISTS_VXLOCOT_RET);
    for (ub4 j = 0; j < i; ++j)
      if (a->rels[j]->oid_vxlmdl_rel == a->rels[i]->oid_vxlmdl_rel)
        return vxlmdl_as_result(EEXISTS_VXLOCOT_RET);
  }
  for (ub4 i = 0; i < a->n; ++i) {
    vxlmutmc_put_args put = {{a->rels[i], a->rels[i]}, {nullptr, nullptr}, a->bkts[i], a->map};
    vxlocot_ret_t rc = vxlmdl_as_status(vxlmutmc_put_sync(&put));
    a->bkts[i] = put.bkt;
    if (rc == OK_VXLOCOT_RET) continue;
    // None is seen by a reader before the step ends: the ones entered leave again.
    for (ub4 j = 0; j < i; ++j) {
      vxlmutmc_rm_args rm = {&a->rels[j]->oid_vxlmdl_rel, {nullptr, nullptr}, a->map, nullptr};
      vxlmutmc_rem_sync(&rm);
      a->undo[j] = rm.free_bkt;
    }
    return vxlmdl_as_result(rc);
  }
  return vxlmdl_as_result(OK_VXLOCOT_RET);
}

void destroy_store(vxlmdl_cs *cs, void (*destroy_cnk)(vxlodl_cnk *)) {
  if (cs == nullptr) return;
  vxlmdlu_list_it_t it;
  vxlmdlu_list_setup_iter(cs->cnks_vxlmdl_cs, &it);
  void *obj = nullptr;
  while (vxlmdlu_list_iter_next(&it, &obj) == RT_OK && obj != nullptr) {
    destroy_cnk(static_cast<vxlodl_cnk *>(obj));
  }
  vxlmdlu_list_destroy(cs->cnks_vxlmdl_cs);
  vxlmrtm_free(cs);
}

void destroy_whole_cnk(vxlodl_cnk *cnk) {
  vxlodl_cnk_destroy(cnk, vxlmdl_dl_ma());
}

void destroy_cnk_meta(vxlodl_cnk *cnk) {
  if (cnk->refcount_vxlodl_cnk != 0) vxlodl_cnk_vbuf_destroy(cnk, vxlmdl_dl_ma());
  // A copy: for sparse chunks the allocator record itself is among what is freed.
  vxlodlma_t meta = *cnk->ainf_vxlodl_cnk->metalloc_vxlodl_cnk_ainf;
  vxlodl_cnk_metadata_destroy(cnk, &meta);
}

vxlocot_ret_t print_store(FILE *out, vxlmdl_cs *cs) {
  vxlmdl_cs_iter it;
  vxlmdl_cs_iter_setup(cs, &it);
  vxlodl_cnk *cnk = nullptr;
  while (vxlmdl_cs_iter_next(&it, &cnk) == OK_VXLOCOT_RET && cnk != nullptr) {
    vxlocot_ret_t rc = vxlodl_cnk_print(out, cnk);
    if (rc != OK_VXLOCOT_RET) return rc;
  }
  return OK_VXLOCOT_RET;
}

}  // namespace

// ---- Relations ----

bool vxlmdl_rel_takes_nvec(vxlmdl_rel *rel, ub4 nvec) {
  ub4 *slot = &rel->prvt_vxlmdl_rel->nvec1_vxlmdl_rel_prvt;
  ub4 seen = 0;
  if (__atomic_compare_exchange_n(slot, &seen, nvec + 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    return true;
  return seen == nvec + 1;
}

sb8 vxlmdl_rel_get_nvec(const vxlmdl_rel *rel) {
  return static_cast<sb8>(
             __atomic_load_n(&rel->prvt_vxlmdl_rel->nvec1_vxlmdl_rel_prvt, __ATOMIC_ACQUIRE)) -
         1;
}

vxlocot_ret_t vxlmdl_rel_create(vxlmdl_rel **relp, vxlocot_oid_t oid, ub8 npart_expected,
                                const vxlodl_rsch *rsch, vxlodl_pool pool) {
  *relp = nullptr;
  if (static_cast<ub4>(pool) > OVERFLOW_VXLODL_POOL) VXLGRTER_PANIC(VXLGRTER_CODE_SHOULDNOTREACH);
  auto *rel = static_cast<vxlmdl_rel *>(vxlmrtm_calloc(1, sizeof(vxlmdl_rel)));
  if (rel == nullptr) return FNOMEM_VXLOCOT_RET;
  rel->prvt_vxlmdl_rel =
      static_cast<vxlmdl_rel_prvt_t *>(vxlmrtm_calloc(1, sizeof(vxlmdl_rel_prvt_t)));
  if (rel->prvt_vxlmdl_rel == nullptr) {
    vxlmrtm_free(rel);
    return FNOMEM_VXLOCOT_RET;
  }
  rel->oid_vxlmdl_rel = oid;
  if (rsch != nullptr) memcpy(&rel->rsch_vxlmdl_rel, rsch, sizeof(vxlodl_rsch));
  rel->state_vxlmdl_rel = RDY_VXLMDL_RELST;
  ub4 core = vxlmrt_get_core_id();
  rel->lockid_vxlmdl_rel = core < vxlmrt_get_num_cores() ? core : 0;
  rel->pool_vxlmdl_rel = pool;
  // From 1: 0 names no relation.
  static ub8 last_serial = 0;
  rel->serial_vxlmdl_rel = __atomic_add_fetch(&last_serial, 1, __ATOMIC_RELAXED);

  vxlocot_ret_t rc =
      vxlmdl_rel_set_gc_properties(rel, VXLMDL_REL_REFCOUNT_DEF, VXLODL_REL_GC_CONFIG_DISABLE,
                                   VXLODL_REL_GC_GRAN_NONE, VXLODL_REL_GC_SCHED_NONE);
  if (rc == OK_VXLOCOT_RET) {
    if (pool == OVERFLOW_VXLODL_POOL) {
      rel->vxlmdl_cswriter_rel_iter_setup_int = vxlmdl_cswriter_rel_list_iter_setup_sync;
      rel->vxlmdl_cs_destroy_int = vxlmdl_cs_destroy_inter;
      vxlmdl_pl *pl = nullptr;
      rc = vxlmdl_cswriter_pl_create(&pl, rel->lockid_vxlmdl_rel);
      rel->parts_vxlmdl_rel = pl;
    } else {
      bool inter = pool == INTERMEDIATE_VXLODL_POOL;
      rel->vxlmdl_cswriter_rel_iter_setup_int = vxlmdl_cswriter_rel_hash_iter_setup_sync;
      rel->vxlmdl_cs_destroy_int = inter ? vxlmdl_cs_destroy_inter_meta : vxlmdl_cs_destroy_base;
      vxlmdl_pt *pt = nullptr;
      rc = vxlmdl_cswriter_pt_create(&pt, npart_expected, rel->lockid_vxlmdl_rel);
      rel->parts_vxlmdl_rel = pt;
    }
  }
  if (rc != OK_VXLOCOT_RET) {
    vxlmdl_rel_destroy(rel);
    return rc;
  }
  *relp = rel;
  return OK_VXLOCOT_RET;
}

void vxlmdl_rel_destroy(vxlmdl_rel *rel) {
  if (rel == nullptr) return;
  if (rel->parts_vxlmdl_rel != nullptr) {
    if (rel->pool_vxlmdl_rel == OVERFLOW_VXLODL_POOL) {
      vxlmdl_cswriter_pl_destroy(vxlmdl_rel_get_pl(rel), rel->lockid_vxlmdl_rel);
    } else {
      vxlmdl_cswriter_pt_destroy(rel, vxlmdl_rel_get_pt(rel));
    }
  }
  if (rel->tar_enc_vxlmdl_rel != nullptr)
    vxlotp_reh_destroy(rel->tar_enc_vxlmdl_rel, vxlmdl_dl_ma());
  vxlmrtm_free(rel->prvt_vxlmdl_rel);
  vxlmrtm_free(rel);
}

void vxlmdl_rel_destroy_part(vxlmdl_rel *rel, vxlmdl_part *part) {
  rel->vxlmdl_cs_destroy_int(part->delta_vxlmdl_part);
  rel->vxlmdl_cs_destroy_int(part->main_vxlmdl_part);
  vxlmrtm_free(part->prvt_vxlmdl_part);
  vxlmrtm_free(part);
}

vxlocot_ret_t vxlmdl_rel_set_gc_properties(vxlmdl_rel *rel, ub4 refcount, ub4 gc_config,
                                           ub4 gc_gran, ub4 gc_sched) {
  gc_args local = {rel, refcount, {gc_config, gc_gran, gc_sched}};
  auto *a = static_cast<gc_args *>(vxlmdl_ctx_get_prealloc_args(sizeof(gc_args)));
  if (a == nullptr) a = &local;
  *a = local;
  return vxlmdl_as_status(vxlmrtc_serialized(rel->lockid_vxlmdl_rel, set_gc_sync, a));
}

vxlodl_rel_gc_prop_t vxlmdl_rel_get_gc_prop(vxlmdl_rel *rel) {
  return read_gc(rel).prop;
}

ub2 vxlmdl_rel_get_refcount(vxlmdl_rel *rel) {
  return static_cast<ub2>(read_gc(rel).refcount);
}

boolean vxlmdl_rel_is_gc_enabled(vxlmdl_rel *rel) {
  return read_gc(rel).prop.config == VXLODL_REL_GC_CONFIG_ENABLE ? TRUE : FALSE;
}

boolean vxlmdl_rel_is_prompt_cnk_gc_enabled(vxlmdl_rel *rel) {
  if (read_gc(rel).prop.config != VXLODL_REL_GC_CONFIG_ENABLE) return FALSE;
  if (read_gc(rel).prop.sched != VXLODL_REL_GC_SCHED_PROMPT) return FALSE;
  return read_gc(rel).prop.gran == VXLODL_REL_GC_GRAN_CNK ? TRUE : FALSE;
}

vxlocot_pid_t vxlmdl_rel_get_num_parts(vxlmdl_rel *rel) {
  nparts_args local = {rel, 0};
  auto *a = static_cast<nparts_args *>(vxlmdl_ctx_get_prealloc_args(sizeof(nparts_args)));
  if (a == nullptr) a = &local;
  *a = local;
  vxlmrtc_serialized(rel->lockid_vxlmdl_rel, get_nparts_sync, a);
  return a->n;
}

boolean vxlmdl_rel_is_empty_sync(const vxlmdl_rel *rel) {
  return rel->num_parts_vxlmdl_rel == 0 ? TRUE : FALSE;
}

vxlmdl_part *vxlmdl_rel_get_part(vxlmdl_rel *rel, vxlocot_pid_t pid) {
  if (rel->pool_vxlmdl_rel == OVERFLOW_VXLODL_POOL) return nullptr;
  vxlmutmc_get_args get = {&pid, {nullptr, nullptr}, &vxlmdl_rel_get_pt(rel)->parts_vxlmdl_pt};
  vxlmutmc_get_sync(&get);
  return static_cast<vxlmdl_part *>(get.pair.pay_vxlmutm_pair);
}

vxlocot_ret_t vxlmdl_rel_iter_setup(vxlmdl_rel *rel, vxlmdl_rel_iter *iter) {
  return rel->vxlmdl_cswriter_rel_iter_setup_int(rel, iter);
}

vxlocot_ret_t vxlmdl_rel_iter_next(vxlmdl_rel_iter *iter, vxlmdl_part **part) {
  return iter->vxlmdl_cswriter_rel_iter_next_int(iter, part);
}

vxlocot_ret_t vxlmdl_rel_print(FILE *out, vxlmdl_rel *rel) {
  fprintf(out, "Printing Relation\n");
  fprintf(out, "OID: %u\n\n", rel->oid_vxlmdl_rel);
  vxlmdl_rel_iter it;
  vxlocot_ret_t rc = vxlmdl_rel_iter_setup(rel, &it);
  vxlmdl_part *part = nullptr;
  while (rc == OK_VXLOCOT_RET && vxlmdl_rel_iter_next(&it, &part) == OK_VXLOCOT_RET &&
         part != nullptr) {
    fprintf(out, "Printing Partition: %lld\n\n", static_cast<long long>(part->pid_vxlmdl_part));
    rc = print_store(out, part->main_vxlmdl_part);
    if (rc == OK_VXLOCOT_RET) rc = print_store(out, part->delta_vxlmdl_part);
  }
  return rc;
}

vxlocot_ret_t vxlmdl_part_print(FILE *out, vxlmdl_part *part) {
  fprintf(out, "Printing Partition: %lld\n", static_cast<long long>(part->pid_vxlmdl_part));
  vxlocot_ret_t rc = print_store(out, part->main_vxlmdl_part);
  return rc == OK_VXLOCOT_RET ? print_store(out, part->delta_vxlmdl_part) : rc;
}

// ---- Partitions ----

vxlocot_ret_t vxlmdl_part_create(vxlmdl_part **partp, vxlocot_pid_t pid) {
  *partp = nullptr;
  auto *part = static_cast<vxlmdl_part *>(vxlmrtm_calloc(1, sizeof(vxlmdl_part)));
  if (part == nullptr) return FNOMEM_VXLOCOT_RET;
  part->prvt_vxlmdl_part =
      static_cast<vxlmdl_part_prvt_t *>(vxlmrtm_calloc(1, sizeof(vxlmdl_part_prvt_t)));
  if (part->prvt_vxlmdl_part == nullptr) {
    vxlmrtm_free(part);
    return FNOMEM_VXLOCOT_RET;
  }
  part->pid_vxlmdl_part = pid;
  vxlocot_ret_t rc = vxlmdl_cs_create(&part->delta_vxlmdl_part);
  if (rc == OK_VXLOCOT_RET) rc = vxlmdl_cs_create(&part->main_vxlmdl_part);
  if (rc != OK_VXLOCOT_RET) {
    vxlmdl_part_destroy(part);
    return rc;
  }
  *partp = part;
  return OK_VXLOCOT_RET;
}

void vxlmdl_part_destroy(vxlmdl_part *part) {
  if (part == nullptr) return;
  vxlmdl_cs_destroy_base(part->delta_vxlmdl_part);
  vxlmdl_cs_destroy_base(part->main_vxlmdl_part);
  vxlmrtm_free(part->prvt_vxlmdl_part);
  vxlmrtm_free(part);
}

vxlocot_ret_t vxlmdl_part_put_cnk(vxlmdl_part *part, vxlodl_cnk *cnk) {
  if (vxlmdl_cs_put(part->delta_vxlmdl_part, cnk) != OK_VXLOCOT_RET) return FUNKNOWN_VXLOCOT_RET;
  part->prvt_vxlmdl_part->nrows_vxlmdl_part_prvt += cnk->nrow_vxlodl_cnk;
  return OK_VXLOCOT_RET;
}

void vxlmdl_part_vb_destroy(vxlmdl_part *part) {
  vxlmdl_cs_destroy_vb(part->delta_vxlmdl_part);
  vxlmdl_cs_destroy_vb(part->main_vxlmdl_part);
}

vxlocot_ret_t vxlmdl_part_iter_create(vxlmdl_part *part, vxlmdl_part_iter **iter) {
  *iter = static_cast<vxlmdl_part_iter *>(vxlmrtm_malloc(sizeof(vxlmdl_part_iter)));
  if (*iter == nullptr) return FNOMEM_VXLOCOT_RET;
  return vxlmdl_part_iter_setup(part, *iter);
}

vxlocot_ret_t vxlmdl_part_iter_setup(vxlmdl_part *part, vxlmdl_part_iter *iter) {
  iter->part_vxlmdl_part_iter = part;
  iter->ds_vxlmdl_part_iter = FALSE;
  vxlmdl_cs_iter_setup(part->main_vxlmdl_part, &iter->ms_iter_vxlmdl_part_iter);
  vxlmdl_cs_iter_setup(part->delta_vxlmdl_part, &iter->ds_iter_vxlmdl_part_iter);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdl_part_iter_next(vxlmdl_part_iter *iter, vxlodl_cnk **next) {
  *next = nullptr;
  if (!iter->ds_vxlmdl_part_iter) {
    vxlmdl_cs_iter_next(&iter->ms_iter_vxlmdl_part_iter, next);
    if (*next != nullptr) return OK_VXLOCOT_RET;
    iter->ds_vxlmdl_part_iter = TRUE;
  }
  return vxlmdl_cs_iter_next(&iter->ds_iter_vxlmdl_part_iter, next);
}

void vxlmdl_part_iter_ahead(const vxlmdl_part_iter *iter, const void **chunk, const void **after) {
  // At the main store's end the next step moves to the delta store: nothing is named then.
  vxlmdlu_list_iter_ahead(iter->ds_vxlmdl_part_iter
                              ? &iter->ds_iter_vxlmdl_part_iter.it_vxlmdl_cs_iter
                              : &iter->ms_iter_vxlmdl_part_iter.it_vxlmdl_cs_iter,
                          chunk, after);
}

vxlocot_ret_t vxlmdl_part_iter_erase(vxlmdl_part_iter *iter, vxlmdlu_free_fp free_fp, void *arg) {
  return vxlmdl_cs_iter_erase(
      iter->ds_vxlmdl_part_iter ? &iter->ds_iter_vxlmdl_part_iter : &iter->ms_iter_vxlmdl_part_iter,
      free_fp, arg);
}

vxlocot_ret_t vxlmdl_part_iter_set(vxlmdl_part_iter *iter, vxlodl_cnk *cnk) {
  return vxlmdl_cs_iter_set(
      iter->ds_vxlmdl_part_iter ? &iter->ds_iter_vxlmdl_part_iter : &iter->ms_iter_vxlmdl_part_iter,
      cnk);
}

void vxlmdl_part_iter_destroy(vxlmdl_part_iter *iter) {
  vxlmrtm_free(iter);
}

// ---- Chunk stores ----

vxlocot_ret_t vxlmdl_cs_create(vxlmdl_cs **csp) {
  *csp = nullptr;
  auto *cs = static_cast<vxlmdl_cs *>(vxlmrtm_calloc(1, sizeof(vxlmdl_cs)));
  if (cs == nullptr || vxlmdlu_list_create(&cs->cnks_vxlmdl_cs) != RT_OK) {
    vxlmrtm_free(cs);
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Failed to create chunk store");
    return FUNKNOWN_VXLOCOT_RET;
  }
  *csp = cs;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdl_cs_put(vxlmdl_cs *cs, vxlodl_cnk *cnk) {
  return vxlmdlu_list_append(cs->cnks_vxlmdl_cs, cnk, nullptr) == RT_OK ? OK_VXLOCOT_RET
                                                                        : FUNKNOWN_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdl_cs_iter_setup(vxlmdl_cs *cs, vxlmdl_cs_iter *iter) {
  vxlmdlu_list_setup_iter(cs->cnks_vxlmdl_cs, &iter->it_vxlmdl_cs_iter);
  iter->valid_vxlmdl_cs_iter = 1;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdl_cs_iter_next(vxlmdl_cs_iter *iter, vxlodl_cnk **next) {
  void *obj = nullptr;
  vxlmdlu_list_iter_next(&iter->it_vxlmdl_cs_iter, &obj);
  *next = static_cast<vxlodl_cnk *>(obj);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdl_cs_iter_erase(vxlmdl_cs_iter *iter, vxlmdlu_free_fp free_fp, void *arg) {
  return vxlmdlu_list_iter_erase_thread_safe(&iter->it_vxlmdl_cs_iter, free_fp, arg) == RT_OK
             ? OK_VXLOCOT_RET
             : ENEXIST_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdl_cs_iter_set(vxlmdl_cs_iter *iter, vxlodl_cnk *cnk) {
  return vxlmdlu_list_iter_set(&iter->it_vxlmdl_cs_iter, cnk) == RT_OK ? OK_VXLOCOT_RET
                                                                       : ENEXIST_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdla_merge_chunk_store(vxlmdl_cs *des, vxlmdl_cs *src) {
  vxlmdlu_list_merge(des->cnks_vxlmdl_cs, src->cnks_vxlmdl_cs);
  return OK_VXLOCOT_RET;
}

void vxlmdl_cs_destroy_inter(vxlmdl_cs *cs) {
  destroy_store(cs, destroy_whole_cnk);
}
void vxlmdl_cs_destroy_base(vxlmdl_cs *cs) {
  destroy_store(cs, destroy_whole_cnk);
}
void vxlmdl_cs_destroy_inter_meta(vxlmdl_cs *cs) {
  destroy_store(cs, destroy_cnk_meta);
}

void vxlmdl_cs_destroy_vb(vxlmdl_cs *cs) {
  vxlmdlu_list_it_t it;
  vxlmdlu_list_setup_iter(cs->cnks_vxlmdl_cs, &it);
  void *obj = nullptr;
  while (vxlmdlu_list_iter_next(&it, &obj) == RT_OK && obj != nullptr) {
    auto *cnk = static_cast<vxlodl_cnk *>(obj);
    // A chunk without references has given its buffers back already.
    if (cnk->refcount_vxlodl_cnk == 0) continue;
    cnk->refcount_vxlodl_cnk--;
    if (cnk->refcount_vxlodl_cnk == 0) vxlodl_cnk_vbuf_destroy(cnk, vxlmdl_dl_ma());
  }
}

void vxlmdl_cs_cnk_free(vxlodl_cnk *cnk) {
  vxlodl_cnk_destroy(cnk, vxlmdl_dl_ma());
}

// ---- Partition sets ----

vxlocot_ret_t vxlmdl_cswriter_pt_create(vxlmdl_pt **pset, ub8 npart, ub4 core_id) {
  *pset = nullptr;
  auto *pt = static_cast<vxlmdl_pt *>(vxlmrtm_calloc(1, sizeof(vxlmdl_pt)));
  if (pt == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlocot_ret_t rc = vxlmutmc_init(&pt->parts_vxlmdl_pt, sizeof(vxlocot_pid_t), npart, core_id);
  if (rc != OK_VXLOCOT_RET) {
    vxlmrtm_free(pt);
    return rc;
  }
  *pset = pt;
  return OK_VXLOCOT_RET;
}

void vxlmdl_cswriter_pt_destroy(vxlmdl_rel *rel, vxlmdl_pt *pt) {
  vxlmutmc_t *map = &pt->parts_vxlmdl_pt;
  // The relation is no one else's any more: its chains are walked directly.
  for (ub4 b = 0; map->bkts_vxlmutmc != nullptr && b < map->nbkt_vxlmutmc; b++) {
    for (vxlmutm_bkt *n = map->bkts_vxlmutmc[b]; n != nullptr; n = n->next_vxlmutm_bkt) {
      vxlmdl_rel_destroy_part(rel, static_cast<vxlmdl_part *>(n->kv_vxlmutm_bkt.pay_vxlmutm_pair));
    }
  }
  vxlmutmc_free(map);
  vxlmrtm_free(pt);
}

vxlocot_ret_t vxlmdl_cswriter_pl_create(vxlmdl_pl **pset, ub4 lock) {
  (void)lock;  // an empty list is the same on every core
  *pset = static_cast<vxlmdl_pl *>(vxlmrtm_calloc(1, sizeof(vxlmdl_pl)));
  if (*pset == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlmdlu_list_setup(&(*pset)->list_vxlmdl_pl);
  return OK_VXLOCOT_RET;
}

void vxlmdl_cswriter_pl_destroy(vxlmdl_pl *pl, ub4 lock) {
  (void)lock;
  vxlmdlu_list_entry_t *e = pl->list_vxlmdl_pl.head_vxlmdlu_list;
  while (e != nullptr) {
    vxlmdlu_list_entry_t *next = e->next_vxlmdlu_list_entry;
    vxlmdl_part_destroy(static_cast<vxlmdl_part *>(e->object_vxlmdlu_list_entry));
    vxlmrtm_free(e);
    e = next;
  }
  vxlmrtm_free(pl);
}

// ---- Relation iterators ----

vxlocot_ret_t vxlmdl_cswriter_rel_hash_iter_setup_sync(vxlmdl_rel *rel, vxlmdl_rel_iter *iter) {
  iter->vxlmdl_cswriter_rel_iter_next_int = vxlmdl_cswriter_rel_hash_iter_next;
  iter->lockid_vxlmdl_rel_iter = rel->lockid_vxlmdl_rel;
  vxlmutmc_iter *it = &iter->iter_vxlmdl_rel_iter.map_vxlmdl_rel_iter;
  vxlmutmc_iter_init_args a = {it, &vxlmdl_rel_get_pt(rel)->parts_vxlmdl_pt};
  vxlmutmc_iter_init_sync(&a);
  it->lock_vxlmutmc_iter = rel->lockid_vxlmdl_rel;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdl_cswriter_rel_hash_iter_next(vxlmdl_rel_iter *iter, vxlmdl_part **part) {
  vxlmutmc_iter_next_args a = {&iter->iter_vxlmdl_rel_iter.map_vxlmdl_rel_iter, {nullptr, nullptr}};
  vxlmutmc_get_next_sync(&a);
  *part = static_cast<vxlmdl_part *>(a.pair.pay_vxlmutm_pair);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdl_cswriter_rel_list_iter_setup_sync(vxlmdl_rel *rel, vxlmdl_rel_iter *iter) {
  iter->vxlmdl_cswriter_rel_iter_next_int = vxlmdl_cswriter_rel_list_iter_next;
  iter->lockid_vxlmdl_rel_iter = rel->lockid_vxlmdl_rel;
  vxlmdlu_list_setup_iter(&vxlmdl_rel_get_pl(rel)->list_vxlmdl_pl,
                          &iter->iter_vxlmdl_rel_iter.list_vxlmdl_rel_iter);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdl_cswriter_rel_list_iter_next(vxlmdl_rel_iter *iter, vxlmdl_part **part) {
  void *obj = nullptr;
  vxlmdlu_list_iter_next(&iter->iter_vxlmdl_rel_iter.list_vxlmdl_rel_iter, &obj);
  *part = static_cast<vxlmdl_part *>(obj);
  return OK_VXLOCOT_RET;
}

// ---- Relation table ----

vxlocot_ret_t vxlmdl_rt_create(vxlmdl_rt **rtp) {
  *rtp = nullptr;
  auto *rt = static_cast<vxlmdl_rt *>(vxlmrtm_calloc(1, sizeof(vxlmdl_rt)));
  if (rt == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlocot_ret_t rc = vxlmutmc_init(&rt->rels_vxlmdl_rt, sizeof(vxlocot_oid_t), VXLMDL_NREL_DEF, 0);
  if (rc != OK_VXLOCOT_RET) {
    vxlmrtm_free(rt);
    return rc;
  }
  *rtp = rt;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdl_rt_put_rel(vxlmdl_rt *rt, vxlmdl_rel *rel) {
  return vxlmdl_rt_put_rels(rt, &rel, 1);
}

vxlocot_ret_t vxlmdl_rt_put_rels(vxlmdl_rt *rt, vxlmdl_rel *const *rels, ub4 n) {
  if (n == 0) return OK_VXLOCOT_RET;
  // The buckets are allocated outside the serialized step, which must not.
  auto **bkts = static_cast<vxlmutm_bkt **>(
      vxlmrtm_calloc(2 * static_cast<size_t>(n), sizeof(vxlmutm_bkt *)));
  if (bkts == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlocot_ret_t rc = OK_VXLOCOT_RET;
  for (ub4 i = 0; i < n && rc == OK_VXLOCOT_RET; ++i) {
    bkts[i] = static_cast<vxlmutm_bkt *>(vxlmrtm_malloc(sizeof(vxlmutm_bkt)));
    if (bkts[i] == nullptr) rc = FNOMEM_VXLOCOT_RET;
  }
  if (rc == OK_VXLOCOT_RET) {
    rt_put_args a = {&rt->rels_vxlmdl_rt, rels, n, bkts, bkts + n};
    rc = vxlmdl_as_status(vxlmrtc_serialized(rt->rels_vxlmdl_rt.lock_vxlmutmc, rt_put_sync, &a));
  }
  for (ub4 i = 0; i < 2 * n; ++i) vxlmrtm_free(bkts[i]);  // NULL once a bucket holds a relation
  vxlmrtm_free(bkts);
  return rc;
}

vxlmdl_rel *vxlmdl_rt_get_rel(vxlmdl_rt *rt, vxlocot_oid_t oid) {
  return static_cast<vxlmdl_rel *>(vxlmutmc_get(&rt->rels_vxlmdl_rt, &oid).pay_vxlmutm_pair);
}

vxlmdl_rel *vxlmdl_rt_rm_rel(vxlmdl_rt *rt, vxlocot_oid_t oid) {
  return static_cast<vxlmdl_rel *>(vxlmutmc_rem(&rt->rels_vxlmdl_rt, &oid).pay_vxlmutm_pair);
}

void vxlmdl_rt_destroy(vxlmdl_rt *rt, void (*destroy_rel)(vxlmdl_rel *rel)) {
  if (rt == nullptr) return;
  vxlmutmc_iter it;
  vxlmutmc_iter_init_args init = {&it, &rt->rels_vxlmdl_rt};
  vxlmrtc_serialized(rt->rels_vxlmdl_rt.lock_vxlmutmc, vxlmutmc_iter_init_sync, &init);
  it.lock_vxlmutmc_iter = rt->rels_vxlmdl_rt.lock_vxlmutmc;
  for (;;) {
    vxlmutm_pair p = vxlmutmc_rem_next(&it);
    if (p.pay_vxlmutm_pair == nullptr) break;
    destroy_rel(static_cast<vxlmdl_rel *>(p.pay_vxlmutm_pair));
  }
  vxlmutmc_free(&rt->rels_vxlmdl_rt);
  vxlmrtm_free(rt);
}

// ---- Global encoding table ----

vxlocot_ret_t vxlmdl_mdt_create(vxlmdl_mdt **mdt, ub4 init_sz) {
  *mdt = static_cast<vxlmdl_mdt *>(vxlmrtm_calloc(1, sizeof(vxlmdl_mdt)));
  if (*mdt == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlocot_ret_t rc = vxlmutm_init(&(*mdt)->table_vxlmdl_mdt, sizeof(ub8), init_sz);
  if (rc != OK_VXLOCOT_RET) {
    vxlmrtm_free(*mdt);
    *mdt = nullptr;
  }
  return rc;
}

void vxlmdl_mdt_destroy(vxlmdl_mdt *mdt) {
  if (mdt == nullptr) return;
  vxlmutm_free(&mdt->table_vxlmdl_mdt);
  vxlmrtm_free(mdt);
}
