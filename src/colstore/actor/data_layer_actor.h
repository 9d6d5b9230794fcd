// The data-layer actor (the node's end of the load protocol) and the promote
// actor. Both live as long as the data-layer context.
//
// The data-layer actor runs on one core and owns the context's load-job and
// transaction maps and its change-propagation job pointer. Load packets come
// from the network: each one is checked (load_protocol.h) before any of it
// is used; a refused packet is logged and released. Every load begin is
// answered exactly once: with its acknowledgement, or with one load-abort
// response when the load begin itself is refused or when any packet of the
// running load it began is refused (the load then publishes nothing). Data
// that names no running load, or comes after its load's end, and load ends
// of no running load are logged, not answered: the load is what came before
// its end.
// The promote actor's behaviour is in promote_actor.cc.
#pragma once

#include "colstore/actor/data_layer_jobs.h"
#include "colstore/chunks/load_protocol.h"
#include "colstore/store/relations.h"
#include "control/destinations.h"
#include "runtime/actors.h"

vxlocot_ret_t vxlmdla_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
vxlocot_ret_t vxlmdla_prmt_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
// Drops one message: a network message's payload is freed with it.
void vxlmdla_drop_msg(vxlmrtsa_msg_t *msg);
// Frees the change messages the actor holds behind their tables' earlier loads and appends
// (at the data layer's shut-down).
void vxlmdla_free_held();

// A checked command packet of pckt_len bytes (msg's payload).
vxlocot_ret_t vxlmdla_cmd(vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self);
// A checked REL, DCT or MAP packet / VER packet, handed to its job.
vxlocot_ret_t vxlmdla_data(vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self);
vxlocot_ret_t vxlmdla_vdata(vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self);

// Completion reports of jobs.
void vxlmdla_msg_workdone(vxlmdlj_ctx_t *jctx, vxlmrtsa_id_t self);
void vxlmdla_msg_des_done(vxlmdlj_ctx_des_t *jctx, vxlmrtsa_id_t self);
void vxlmdla_msg_ren_done(vxlmdlj_ctx_ren_t *jctx, vxlmrtsa_id_t self);
// The update merge of an append job whose deserializers are done and whose
// transaction has ended: merged on the table's owner core behind every change
// message received before, and answered once every change message received
// before is applied (vxlmdlj_fence_t).
void vxlmdla_msg_update_done(vxlmdlj_ctx_des_t *dctx, vxlmrtsa_id_t self);
vxlocot_ret_t vxlmdla_merge_rel(vxlmdl_rel *rel, vxlmdl_rel *rel_temp, ub8 scn, vxlmrtsa_id_t self);
vxlocot_ret_t vxlmdla_add_relid_to_txn(ub4 rel_id, vxlocot_txid_t txn_id, vxlmutm_t *map);
// Registers the update units of every partition of a transaction table
// (then tells the change-receive actors); the registration's status.
vxlocot_ret_t vxlmdla_update_tracker(vxlmdl_rel *rel, vxlmrtsa_id_t self);

// A zeroed host destination (fg_id, inst_id, fragment 0) in *destaddr_cp,
// the caller's to free (NULL when it cannot be allocated), and the status
// of asking for a connection to nw_name.
vxlocot_ret_t vxlmdla_populate_nwname(fipc_qname_t *nw_name, ub8 fg_id, ub2 inst_id,
                                      vxlgrtnw_destaddr_t **destaddr_cp);
// A 40-byte response (oid, partition 0, nrspt) to destaddr on the CTRL queue.
vxlocot_ret_t vxlmdla_send_ack(vxlgrtnw_destaddr_t *destaddr, vxlocot_oid_t rel_id,
                               vxlodl_nrspt nrspt);
vxlocot_ret_t vxlmdla_send_gc_ack(vxlodl_nrspt nrspt, vxlmdl_gc_done_msg *gc_stats_msg);
