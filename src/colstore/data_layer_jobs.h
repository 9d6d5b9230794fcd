// Data-layer jobs: the common head of every job context and the two
// long-lived jobs that the data-layer context starts, cleanup and change
// receive (a troupe of one actor per worker core each, the data-layer actor
// as parent).
//
// A job context is written by its creator before the troupe starts and
// afterwards only by the job's parent (done counter). The work these troupes
// do on relations comes with the load path; until then their actors accept
// and drop every message.
#pragma once

#include "runtime/actors.h"
#include "runtime/troupes.h"
#include "util/base_types.h"

struct vxlmdl_rel;

typedef enum vxlmdlj_type : ub4 {
  DES_LD_VXLMDLJ_TYPE = 0,
  DES_UPDATE_VXLMDLJ_TYPE = 1,
  REN_VXLMDLJ_TYPE = 2,
  DLC_VXLMDLJ_TYPE = 3,
  CRV_VXLMDLJ_TYPE = 4,
  PRMT_VXLMDLJ_TYPE = 5,
} vxlmdlj_type;

typedef struct vxlmdlj_ctx {
  vxlmdlj_type type_vxlmdl_jctx;
  void *job_id_vxlmdlj_ctx_t;  // owned by the job's creator; may be NULL
  vxlmrtsa_id_t parent_vxlmdl_jctx;
  vxlmrtst_id_t troupe_vxlmdl_jctx;
  ub4 *act_done_vxlmdl_jctx;  // in the same block, just behind the context
} vxlmdlj_ctx_t;

typedef struct vxlmdlj_ctx_crv {
  vxlmdlj_ctx_t head_vxlmdlj_ctx_crv;
} vxlmdlj_ctx_crv_t;

// Deserializer job (the change-propagation job of the context is one).
typedef struct vxlmdlj_ctx_des {
  vxlmdlj_ctx_t head_vxlmdlj_ctx_des;
  struct vxlmdl_rel *rel_vxlmdlj_ctx_des;
} vxlmdlj_ctx_des_t;

// Start: a context with done counter 0 and parent self, and a troupe of one
// actor per worker core. FNOMEM_VXLOCOT_RET (nothing kept) when the context
// cannot be allocated, the troupe's status when it cannot be added.
vxlocot_ret_t vxlmdlj_dlc_start(vxlmdlj_ctx_t **ctx, vxlmrtsa_id_t self);
vxlocot_ret_t vxlmdlj_crv_start(vxlmdlj_ctx_crv_t **crv_ctx, vxlmrtsa_id_t self);
// Free the troupe record and the context; NULL is accepted.
void vxlmdlj_ctx_dlc_destroy(vxlmdlj_ctx_t *ctx);
void vxlmdlj_crv_destroy(vxlmdlj_ctx_crv_t *crv_ctx);
void vxlmdlj_ctx_crv_destroy(vxlmdlj_ctx_crv_t *ctx);
void vxlmdlj_ctx_des_destroy(vxlmdlj_ctx_des_t *dctx);

vxlocot_ret_t vxlmdlj_dlc_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
vxlocot_ret_t vxlmdlj_crv_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
