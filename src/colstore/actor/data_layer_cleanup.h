// The cleanup job: a troupe of one actor per worker core that frees relations nobody reads any
// more, the relation's own records on its owner core and its partitions dealt round robin.
//
// A relation handed to a cleanup actor (DLC_REL) belongs to no table and no
// reader any more. That actor frees the relation's own records at once and
// deals its partitions round robin over the cleanup troupe (DLC_PART), each
// partition taken out of the relation before it is sent, so exactly one actor
// touches it afterwards. DLC_END closes a round: every actor reports to the
// parent.
#pragma once

#include "colstore/actor/data_layer_job_support.h"
#include "colstore/chunks/load_protocol.h"
#include "colstore/store/relations.h"
#include "runtime/actors.h"

// Cleanup message: one partition taken out of its relation, with the
// relation's GC properties (which decide how much of its chunks is freed).
typedef struct vxlmdl_dlc_msg {
  struct vxlmdl_part *payload_vxlmdl_dlc_msg;
  vxlodl_rel_gc_prop_t gc_prop_vxlmdl_dlc_msg;
} vxlmdl_dlc_msg_t;

// Start: a context with done counter 0 and parent self, and a troupe of one
// actor per worker core. FNOMEM_VXLOCOT_RET (nothing kept) when the context
// cannot be allocated, the troupe's status when it cannot be added.
vxlocot_ret_t vxlmdlj_dlc_start(vxlmdlj_ctx_t **ctx, vxlmrtsa_id_t self);
// Frees the troupe record and the context; NULL is accepted.
void vxlmdlj_ctx_dlc_destroy(vxlmdlj_ctx_t *ctx);

// The cleanup message for part, from the node heap (the receiver frees it).
// FNOMEM_VXLOCOT_RET (and *msg_pay NULL) when it cannot be allocated.
vxlocot_ret_t vxlmdl_dlc_msg_init(vxlmdl_dlc_msg_t **msg_pay, struct vxlmdl_part *payload,
                                  vxlodl_rel_gc_prop_t rel_gc_prop);
// A cleanup message of type DLC_REL_VXLMDL_MSGT (pay: the relation) or DLC_PART_VXLMDL_MSGT
// (pay: a vxlmdl_dlc_msg_t). The message owns what it carries: one dropped unread (its actor
// destroyed at the node's stop with it queued) frees it through its payload's free function.
void vxlmdlj_dlc_msg(vxlmrtsa_msg_t *m, vxlmrtsa_msgt_t type, void *pay);
// Hands rel (already out of every table, read by nobody) to the cleanup actor
// of its owner core with DLC_REL_VXLMDL_MSGT from sender. When that message
// cannot be sent the relation is destroyed here instead; either way the
// caller no longer owns it.
void vxlmdlj_dlc_rel(vxlmrtsa_id_t sender, struct vxlmdl_rel *rel);
// An epoch-manager free function: vxlmdlj_dlc_rel from the data-layer actor.
void vxlmdlj_dlc_rel_deferred(void *rel, void *arg);
// The two stages of a cleanup: the relation's own records (its partitions
// dealt to the troupe) and one partition.
void vxlmdlj_dlc_free_rel(vxlmrtsa_id_t self, vxlmdlj_ctx_t *ctx, struct vxlmdl_rel *rel);
void vxlmdlj_dlc_free_part(vxlmdl_dlc_msg_t *dmsg);
vxlocot_ret_t vxlmdlj_dlc_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
