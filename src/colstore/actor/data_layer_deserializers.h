// Deserializer jobs: a troupe of one deserializer per worker core (one actor for the
// change-propagation job) that turns a relation's checked data packets into chunks and hands its
// dictionary map packets to the maps; the distribution that sends each packet to its
// deserializer.
#pragma once

#include "colstore/actor/data_layer_job_support.h"
#include "colstore/chunks/load_protocol.h"
#include "runtime/actors.h"
#include "runtime/troupes.h"

struct vxlmdl_rel;

// Creates the relation (schema arg for DES_LD jobs), the context and a
// troupe of one deserializer per worker core. FNOMEM_VXLOCOT_RET or the
// failing step's status, with nothing kept (*dctx NULL).
vxlocot_ret_t vxlmdlj_des_start(vxlmdlj_ctx_des_t **dctx, void *job_id, vxlocot_oid_t oid,
                                vxlodl_pool pool, vxlmdlj_type j_type, vxlodl_load_type ld_type,
                                vxlmrtsa_id_t self, const vxlodl_rsch *arg);
// The change-propagation job: no relation, maps or lists, one actor (HIGH).
vxlocot_ret_t vxlmdlj_insert_des_start(vxlmdlj_ctx_des_t **dctx, vxlmdlj_type j_type,
                                       vxlmrtsa_id_t self);
vxlocot_ret_t vxlmdlj_ctx_des_create(vxlmdlj_ctx_des_t **dctx, struct vxlmdl_rel *rel, void *job_id,
                                     vxlmdlj_type j_type);
// Frees the transaction-end record, the destination, the per-core list
// array, the troupe record and the distribution, then the context. The
// relation and the maps are left to whoever finishes the job.
void vxlmdlj_ctx_des_destroy(vxlmdlj_ctx_des_t *dctx);
// Hands a copy of msg (type, payload, free function, length) to the job's
// distribution. On failure the payload is the caller's again.
vxlocot_ret_t vxlmdlj_des_rcv(vxlmdlj_ctx_des_t *dctx, vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self);
// Load end to every deserializer of the job, in the messages made with it (called once per
// job). Returns how many it could not reach (gone, or the job had no message for it): those
// never report, so the job is marked failed (what they held is lost) and the caller counts their
// reports itself.
ub4 vxlmdlj_des_end(vxlmdlj_ctx_des_t *dctx, vxlmrtsa_id_t self);
// Whether the job was marked failed: a packet of it was refused, so the relation lacks rows it
// was sent. Any thread.
bool vxlmdlj_des_failed(const vxlmdlj_ctx_des_t *dctx);
vxlocot_ret_t vxlmdlj_dist_nw_create(vxlmrtst_dist_t **dist);
void vxlmdlj_dist_nw_destroy(vxlmrtst_dist_t *dist);
// The actor index a checked packet goes to: REL round robin over *state,
// VER by the CRC of its chunk id, MAP by the CRC of its dictionary id.
vxlocot_ret_t vxlmdlj_dist_nw_send(vxlmrtsa_id_t sender, vxlmrtst_id_t troupe, vxlmrtsa_msg_t *msg,
                                   void *state);
vxlocot_ret_t vxlmdlj_des_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
