// The change-receive job: a troupe of one actor per worker core that applies the change packets
// and runs the GC commands of the transaction tables whose owner core it is on.
#pragma once

#include "colstore/actor/data_layer_job_support.h"
#include "colstore/chunks/load_protocol.h"
#include "control/destinations.h"
#include "runtime/actors.h"

// The answer to a GC command (GC_DONE_VXLMDL_MSGT to the job's parent), which sends it to the
// host that asked.
typedef struct vxlmdl_gc_done_msg {
  ub4 rel_id_vxlmdl_gc_done_msg;
  vxlodl_gc_stats *gc_stats_vxlmdl_gc_done_msg;  // owned
  ub8 fg_id_vxlmdl_gc_done_msg;
  ub2 inst_id_vxlmdl_gc_done_msg;
  fipc_qname_t nw_name_vxlmdl_gc_done_msg;
} vxlmdl_gc_done_msg;

// Start: a context with done counter 0 and parent self, and a troupe of one
// actor per worker core. FNOMEM_VXLOCOT_RET (nothing kept) when the context
// cannot be allocated, the troupe's status when it cannot be added.
vxlocot_ret_t vxlmdlj_crv_start(vxlmdlj_ctx_crv_t **crv_ctx, vxlmrtsa_id_t self);
// Free the troupe record and the context; NULL is accepted.
void vxlmdlj_crv_destroy(vxlmdlj_ctx_crv_t *crv_ctx);
void vxlmdlj_ctx_crv_destroy(vxlmdlj_ctx_crv_t *ctx);
// Change receive, on the owner core of the relations it serves: a versioned
// change packet is applied by primary key or by row id; a GC command is run
// and answered (through the data-layer actor) also when its relation is not
// a loaded transaction table; other messages are logged and dropped.
vxlocot_ret_t vxlmdlj_crv_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
