// Data-layer jobs: the common head of every job context and the two
// long-lived jobs that the data-layer context starts, cleanup and change
// receive (a troupe of one actor per worker core each, the data-layer actor
// as parent).
//
// Load jobs (a troupe of deserializers, one per worker core, that turn a
// relation's data packets into chunks and collect dictionary maps) and the
// re-encode job (one actor that rewrites global-dictionary codes through
// those maps).
//
// The jobs and the dictionary maps have a file each: data_layer_cleanup.cc,
// data_layer_change_receive.cc, data_layer_deserializers.cc,
// data_layer_dictionary_maps.cc and data_layer_re_encode.cc; data_layer_jobs.cc
// holds the completion reports all of them send.
//
// A job context is written by its creator before the troupe starts and
// afterwards only by the job's parent (done counter); deserializers only set
// the failed flag. Packets reach deserializers already checked by the
// data-layer actor; the chunk and map readers check the rest.
//
// Cleanup: a relation handed to a cleanup actor (DLC_REL) belongs to no table
// and no reader any more. That actor frees the relation's own records at once
// and deals its partitions round robin over the cleanup troupe (DLC_PART),
// each partition taken out of the relation before it is sent, so exactly one
// actor touches it afterwards. DLC_END closes a round: every actor reports to
// the parent. Change-receive actors still accept and drop every message
// (their work needs the change metadata of transaction tables).
#pragma once

#include "base/base_types.h"
#include "colstore/chunk_store_writer.h"
#include "colstore/load_protocol.h"
#include "control/destinations.h"
#include "runtime/actors.h"
#include "runtime/hash_map.h"
#include "runtime/troupes.h"
#include "util/list.h"

// Actor message types of the data layer.
typedef enum vxlmdl_msgt : ub4 {
  WORKDONE_VXLMDL_MSGT = 0x02000000,
  START_VXLMDL_MSGT = 0x02000001,
  LDEND_VXLMDL_MSGT = 0x02000002,
  LDDONE_VXLMDL_MSGT = 0x02000003,
  PLTRIGGER_VXLMDL_MSGT = 0x02000004,
  MCNK_VXLMDL_MSGT = 0x02000005,
  DLC_REL_VXLMDL_MSGT = 0x02000006,
  DLC_PART_VXLMDL_MSGT = 0x02000007,
  DLC_END_VXLMDL_MSGT = 0x02000008,
  CRV_CMC_VXLMDL_MSGT = 0x02000009,
  CRV_BIU_VXLMDL_MSGT = 0x0200000A,
  CRV_RDONE_VXLMDL_MSGT = 0x0200000B,
  UNLD_BASE_REL_VXLMDL_MSGT = 0x0200000C,
  PROMOTE_INT_TO_BASE_REL_VXLMDL_MSGT = 0x0200000D,
  PRMTDONE_VXLMDL_MSGT = 0x0200000E,
  GC_START_VXLMDL_MSGT = 0x0200000F,
  GC_DONE_VXLMDL_MSGT = 0x02000010,
} vxlmdl_msgt;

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

// Transaction-end record of an append job (attached by ENDTRANS).
typedef struct vxlmdlj_dl {
  vxlodl_trans_status is_aborted_vxlmdlj_dl;
  ub8 scn_vxlmdlj_dl;
  boolean is_trans_end_vxlmdlj_dl;
} vxlmdlj_dl;

// A dictionary whose first map packet arrived on a core.
typedef struct vxlmdlj_did_node {
  vxloutl_node_t list_vxlmdlj_did_node;
  ub8 did_vxlmdlj_did_node;
} vxlmdlj_did_node;

// Deserializer job (the change-propagation job of the context is one).
// failed is set by a deserializer that refused one of the job's packets; the
// parent then answers the load with an abort instead of publishing it.
typedef struct vxlmdlj_ctx_des {
  vxlmdlj_ctx_t head_vxlmdlj_ctx_des;
  struct vxlmdl_rel *rel_vxlmdlj_ctx_des;
  vxlmutmc_t *maps_vxlmdlj_ctx_des;  // did -> vxlmdlj_dmap_t; DES_LD only, else NULL
  vxlmrtst_dist_t *dist_vxlmdlj_ctx_des;
  vxlodl_load_type ldtype_vxlmdlj_ctx_des;
  vxlmdlj_dl *dl_vxlmdlj_ctx_des;
  ub4 ncores_vxlmdlj_ctx_des;
  vxloutl_t **did_l_vxlmdlj_ctx_des;  // ncores lists of vxlmdlj_did_node; DES_LD only
  vxlgrtnw_destaddr_t *destaddr_vxlmdlj_ctx_des;
  ub4 failed_vxlmdlj_ctx_des;  // written and read with __atomic builtins
  // Set by the data-layer actor alone when it sends the load end: the
  // job's actors are going, so later packets of the job are refused.
  boolean ended_vxlmdlj_ctx_des;
  // The host connection the load or append began on (0: none, as the preload replay's): only
  // its packets belong to the job, and its end aborts the job unless the job is complete.
  ub8 conn_vxlmdlj_ctx_des;
} vxlmdlj_ctx_des_t;

// A dictionary map: vector 0 of map holds, at row r, the new code of old
// row id r. Its buffers point into the map packets listed in ainf_map.
typedef struct vxlmdlj_dmap {
  ub8 did_vxlmdlj_dmap;  // first field: the map is its own 8-byte key
  ub8 new_did_vxlmdlj_dmap;
  vxlodl_cnk *map_vxlmdlj_dmap;
  vxlodl_cnk_ainf_t **ainf_map_vxlmdlj_dmap;
  ub4 nbuf_map_vxlmdlj_dmap;
} vxlmdlj_dmap_t;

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
} vxlmdlj_ctx_ren_t;

// Cleanup message: one partition taken out of its relation, with the
// relation's GC properties (which decide how much of its chunks is freed).
typedef struct vxlmdl_dlc_msg {
  struct vxlmdl_part *payload_vxlmdl_dlc_msg;
  vxlodl_rel_gc_prop_t gc_prop_vxlmdl_dlc_msg;
} vxlmdl_dlc_msg_t;

#define VXLMDL_NMAP_DEF 10
#define VXLMDLJ_META_UNIT_SIZE 4096u
#define VXLMDLJ_VEC_PP 8  // vector page width of received chunks

// ---- Deserializer jobs ----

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
// Load end to every deserializer of the job.
vxlocot_ret_t vxlmdlj_des_end(vxlmdlj_ctx_des_t *dctx, vxlmrtsa_id_t self);
vxlocot_ret_t vxlmdlj_dist_nw_create(vxlmrtst_dist_t **dist);
void vxlmdlj_dist_nw_destroy(vxlmrtst_dist_t *dist);
// The actor index a checked packet goes to: REL round robin over *state,
// VER by the CRC of its chunk id, MAP by the CRC of its dictionary id.
vxlocot_ret_t vxlmdlj_dist_nw_send(vxlmrtsa_id_t sender, vxlmrtst_id_t troupe, vxlmrtsa_msg_t *msg,
                                   void *state);
vxlocot_ret_t vxlmdlj_des_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);

// ---- Completion reports ----

// Counts one report; *job_done tells whether every actor has reported.
void vxlmdlj_msg_workdone(boolean *job_done, vxlmdlj_ctx_t *jctx);
vxlocot_ret_t vxlmdlj_send_msg_done(vxlmrtsa_id_t self, vxlmdlj_ctx_t *ctx);
vxlocot_ret_t vxlmdlj_msg_done_free(void *msg, void *ctx);

// ---- Dictionary maps ----

// The maps container of a load job (did -> map), lock core 0.
vxlocot_ret_t vxlmdlj_maps_create(vxlmutmc_t **maps);
// Destroys every map in the container and the container; NULL accepted.
void vxlmdlj_maps_destroy(vxlmutmc_t *maps);
// A MAP packet for a dictionary this job has not seen / has seen. The
// packet is the map's (released with it) only when OK_VXLOCOT_RET is
// returned; otherwise it stays the caller's and the map is unchanged.
vxlocot_ret_t vxlmdlj_add_dmap(vxlmdlj_ctx_des_t *ctx, vxlodl_nmhdr *nhdr, vxlmrtsa_msg_t *msg);
vxlocot_ret_t vxlmdlj_dmap_add(vxlmdlj_dmap_t *dmap, vxlodl_nmhdr *nmhdr, vxlmrtsa_msg_t *msg);
vxlocot_ret_t vxlmdlj_dmap_create(vxlmdlj_dmap_t **dmap, vxlodl_nmhdr *first, vxlmrtsa_msg_t *orig);
vxlocot_ret_t vxlmdlj_dmap_append_ainf(vxlmdlj_dmap_t *dmap, vxlodl_cnk_ainf_t *ainf);
// Releases every packet of the map and the map; the number released.
ub4 vxlmdlj_dmap_destroy(vxlmdlj_dmap_t *dmap);
// Remaps every global-dictionary vector of cnk with a map; ERANGE_VXLOCOT_RET
// when a code has no entry in its map or the map is incomplete (the chunk
// may then be partly remapped).
vxlocot_ret_t vxlmdlj_dmap_apply(vxlmutmc_t *maps, vxlodl_cnk *cnk);
vxlocot_ret_t vxlmdlj_dmap_apply_vec(vxlmdlj_dmap_t *dmap, vxlodl_vec *vec, vxlotp_eh_dict *dictw);

// ---- Re-encode job ----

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

// Start: a context with done counter 0 and parent self, and a troupe of one
// actor per worker core. FNOMEM_VXLOCOT_RET (nothing kept) when the context
// cannot be allocated, the troupe's status when it cannot be added.
vxlocot_ret_t vxlmdlj_dlc_start(vxlmdlj_ctx_t **ctx, vxlmrtsa_id_t self);
vxlocot_ret_t vxlmdlj_crv_start(vxlmdlj_ctx_crv_t **crv_ctx, vxlmrtsa_id_t self);
// Free the troupe record and the context; NULL is accepted.
void vxlmdlj_ctx_dlc_destroy(vxlmdlj_ctx_t *ctx);
void vxlmdlj_crv_destroy(vxlmdlj_ctx_crv_t *crv_ctx);
void vxlmdlj_ctx_crv_destroy(vxlmdlj_ctx_crv_t *ctx);

// The cleanup message for part, from the node heap (the receiver frees it).
// FNOMEM_VXLOCOT_RET (and *msg_pay NULL) when it cannot be allocated.
vxlocot_ret_t vxlmdl_dlc_msg_init(vxlmdl_dlc_msg_t **msg_pay, struct vxlmdl_part *payload,
                                  vxlodl_rel_gc_prop_t rel_gc_prop);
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
// Change receive, on the owner core of the relations it serves: a versioned
// change packet is applied by primary key or by row id; a GC command is run
// and answered (through the data-layer actor) also when its relation is not
// a loaded transaction table; other messages are logged and dropped.
vxlocot_ret_t vxlmdlj_crv_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
