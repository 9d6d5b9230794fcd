// The data-layer context's record and what every part of the column store reads of it: the
// relation table, the per-core spare partitions and argument areas of the serialized calls, the
// change-record encoding and the epoch manager. It lies below the data-layer actor and its jobs,
// which build the context (colstore/actor/data_layer_context.h), so that the relations, the
// versions and the query side reach it without reaching up to them.
#pragma once

#include <cstdint>

#include "colstore/chunks/load_protocol.h"
#include "runtime/actors.h"
#include "runtime/hash_map.h"
#include "types/encoding.h"
#include "util/epoch_manager.h"

#define VXLMDL_PREALLOC_ARGS_MIN 128u  // smallest argument area

// Relations sit above the state: it keeps only pointers to them.
struct vxlmdl_part;
struct vxlmdl_rt;

// The jobs' records, built and read by the data-layer actor and its jobs.
typedef struct vxlmdlj_ctx vxlmdlj_ctx_t;
typedef struct vxlmdlj_ctx_des vxlmdlj_ctx_des_t;
typedef struct vxlmdlj_ctx_crv vxlmdlj_ctx_crv_t;

typedef struct vxlmdl_prepart {
  vxlmdl_part *part_vxlmdl_prepart;  // a spare empty partition, or NULL
  vxlmutm_bkt *bkt_vxlmdl_prepart;   // its spare bucket
} vxlmdl_prepart;

typedef struct vxlmdl_prealloc_args {
  void *mem_vxlmdl_prealloc_args;
  ub8 size_vxlmdl_prealloc_args;
} vxlmdl_prealloc_args;

typedef struct vxlmdl_ctx {
  vxlmdl_rt *rt_vxlmdl_ctx;
  vxlmutm_t *ld_ctxs_vxlmdl_ctx;         // vxlodl_jid -> deserializer job
  vxlmutm_t *txn_scope_ctxs_vxlmdl_ctx;  // 8-byte transaction id -> list of vxlodl_oidl_node
  vxlmdl_prepart *prepart_vxlmdl_ctx;    // per core
  vxlmrtsa_id_t dla_vxlmdl_ctx;
  vxlmdlj_ctx_t *dlc_vxlmdl_ctx;
  vxlmdlj_ctx_des_t *insert_vxlmdl_ctx;  // NULL until the first INSERT_BGN
  vxlmdlj_ctx_crv_t *crv_vxlmdl_ctx;
  vxlmrtsa_id_t prmt_vxlmdl_ctx;
  vxlmdl_prealloc_args *prealloc_args_vxlmdl_ctx;  // per core
  vxlotp_reh_t *uurel_reh_vxlmdl_ctx;
  vxlmutem_t epoch_mgr_vxlmdl_ctx;
  vxlmutem_fq_t *free_queues_vxlmdl_ctx;  // per core, over epoch_mgr_vxlmdl_ctx
  // Per core: the dealloc counts of the deferred frees its free queue ran outside a collection
  // pass, which the core's next pass reports with its own.
  vxlodl_gc_stats *unreported_frees_vxlmdl_ctx;
  // Re-encode jobs under way (vxlodl_jid -> vxlmdlj_ctx_ren_t; the key is the
  // job's), so that shut-down can free the loads they finish.
  vxlmutm_t *ren_ctxs_vxlmdl_ctx;
  ub4 nslots_vxlmdl_ctx;       // entries of the per-core arrays
  boolean em_init_vxlmdl_ctx;  // the epoch manager was set up
} vxlmdl_ctx;

// Entries of the per-core arrays for n worker cores: n + 1 below 32, else n.
ub4 vxlmdl_ctx_nslots(ub4 ncores);

// The context of module slot 1 (NULL before start-up).
vxlmdl_ctx *vxlmdl_ctx_get();
// The data-layer actor and the promote actor.
vxlmrtsa_id_t vxlmdl_ctx_get_dla();
vxlmrtsa_id_t vxlmdl_ctx_get_prmt_act();
vxlotp_reh_t *vxlmdl_ctx_get_uurel_reh();
vxlmdl_rt *vxlmdl_ctx_get_rt();
vxlmutem_t *vxlmdl_ctx_get_epoch_mgr();
// The calling core's free queue over the epoch manager: objects a core unlinks are handed over
// and freed on that core. NULL for a core without one (none runs actors).
vxlmutem_fq_t *vxlmdl_ctx_get_free_queue();
// The statistics the calling core's free queue counts its frees in when no collection pass runs
// them (they are reported by the core's next pass); NULL for a core without a free queue.
vxlodl_gc_stats *vxlmdl_ctx_get_unreported_frees();
// That core's spare-partition record; NULL for a core without one.
vxlmdl_prepart *vxlmdl_ctx_get_prepart(ub4 core);
// The calling core's argument area, at least size bytes: a smaller one is
// replaced by one of max(size, 128) bytes; the content is not kept. NULL
// when the new area cannot be allocated (the old one is then kept) or there
// is no context.
void *vxlmdl_ctx_get_prealloc_args(ub8 size);

// The calling core's argument area holding a copy of local, for a serialized call; the caller's
// stack (fallback) serves when the core has none: the call is synchronous and keeps nothing.
template <typename T>
T *vxlmdl_args_area(const T &local, T *fallback) {
  auto *a = static_cast<T *>(vxlmdl_ctx_get_prealloc_args(sizeof(T)));
  if (a == nullptr) a = fallback;
  *a = local;
  return a;
}

// A serialized call returns its integer result as its void * result.
inline void *vxlmdl_as_result(intptr_t v) {
  return reinterpret_cast<void *>(v);
}
inline intptr_t vxlmdl_as_int(void *r) {
  return reinterpret_cast<intptr_t>(r);
}
inline vxlocot_ret_t vxlmdl_as_status(void *r) {
  return static_cast<vxlocot_ret_t>(vxlmdl_as_int(r));
}
