// The re-encode job: one actor that rewrites the global-dictionary codes of every chunk of a
// loaded relation through the load's dictionary maps.
#pragma once

#include "colstore/actor/data_layer_job_support.h"
#include "colstore/store/chunk_store_writer.h"
#include "control/destinations.h"
#include "runtime/actors.h"
#include "runtime/hash_map.h"

struct vxlmdl_rel;

// Re-encode job. The relation is nobody else's while it runs (not yet in
// the relation table, its deserializers done), but its partition set and
// chunk lists are still read only through serialized calls on the owner
// core. Every partition is remapped, whatever its id: the host's packets
// place chunks in any partition.
typedef struct vxlmdlj_ctx_ren {
  vxlmdlj_ctx_t head_vxlmdlj_ctx_ren;
  struct vxlmdl_rel *rel_vxlmdlj_ctx_ren;
  vxlmutmc_t *maps_vxlmdlj_ctx_ren;             // owned
  vxlmdl_cswriter_iter_t *itr_vxlmdlj_ctx_ren;  // the partition being remapped, else NULL
  vxlmdl_rel_iter *parts_itr_vxlmdlj_ctx_ren;   // owned: the relation's partitions
  vxlgrtnw_destaddr_t *destaddr_vxlmdlj_ctx_ren;
  boolean failed_vxlmdlj_ctx_ren;  // set before the report when a remap failed
  // The data-layer actor's alone: the host connection the load came on (0: the preload's), and
  // whether its host unloaded the table meanwhile (then the remapped table is dropped).
  ub8 conn_vxlmdlj_ctx_ren;
  boolean unloaded_vxlmdlj_ctx_ren;
} vxlmdlj_ctx_ren_t;

// The context with its iterator over the relation's partitions (set up on
// the owner core); FNOMEM_VXLOCOT_RET or the setup's status with nothing kept
// (*rctx NULL, the maps the caller's).
vxlocot_ret_t vxlmdlj_ctx_ren_create(vxlmdlj_ctx_ren_t **rctx, void *job_id, struct vxlmdl_rel *rel,
                                     vxlmutmc_t *maps);
// One actor (LOW) that remaps the chunks of every partition of the relation
// and reports done, with failed set when a chunk or partition could not be
// remapped; the maps become the job's. On failure nothing is kept but the
// maps, which stay the caller's.
vxlocot_ret_t vxlmdlj_ren_start(vxlmdlj_ctx_ren_t **rctx, void *job_id, struct vxlmdl_rel *rel,
                                vxlmutmc_t *maps, vxlmrtsa_id_t self);
void vxlmdlj_ctx_ren_destroy(vxlmdlj_ctx_ren_t *ctx);
vxlocot_ret_t vxlmdlj_ren_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
