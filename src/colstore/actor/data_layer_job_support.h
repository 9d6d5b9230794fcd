// What every data-layer job uses. A job here is a job context and the troupe of job actors it
// runs (the deserializers of a load or of change propagation, the re-encode actor, the cleanup
// and the change-receive actors); the runtime's job scheduler (runtime/jobs.h) is not one and is
// not used here. This file holds the actor message types, the job records (the common head of
// every job context, the deserializer job and its dictionary maps), the completion reports a
// job's actors send the job's parent, the troupes of the two long-lived jobs, and the chunk read
// in place from a data packet. Each job has a file of its own above this one, and the start and
// release of the context's jobs (colstore/actor/data_layer_jobs.h) lie above those.
//
// A job context is written by its creator before the troupe starts and
// afterwards only by the job's parent (done counter); deserializers only set
// the failed flag. Packets reach deserializers already checked by the
// data-layer actor; the chunk and map readers check the rest.
#pragma once

#include "base/base_types.h"
#include "base/memory.h"
#include "colstore/chunks/chunk.h"
#include "colstore/chunks/load_protocol.h"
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
  FENCE_VXLMDL_MSGT = 0x02000011,       // payload: a vxlmdlj_fence_t, not freed
  FENCE_STEP_VXLMDL_MSGT = 0x02000012,  // the same, and the fence's step runs on this actor
  FENCE_DONE_VXLMDL_MSGT = 0x02000013,  // one change-receive actor passed the fence
  LDFAIL_VXLMDL_MSGT = 0x02000014,      // a replayed load lost a packet: tag, its oid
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

struct vxlmdlqt_commit;

// Transaction-end record of an append job (attached by ENDTRANS).
typedef struct vxlmdlj_dl {
  vxlodl_trans_status is_aborted_vxlmdlj_dl;
  ub8 scn_vxlmdlj_dl;
  boolean is_trans_end_vxlmdlj_dl;
  // The commit of the transaction's appends to several tables that this one is part of, left when
  // the job is destroyed; NULL for a transaction of one table.
  struct vxlmdlqt_commit *commit_vxlmdlj_dl;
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
  // When its host last sent it something (vxlmrtt_get_ns): a job idle past the load idle wait
  // is given up as a cut one.
  ub8 heard_ns_vxlmdlj_ctx_des;
  // An append merged once its last deserializer reported: observers learn of its end when it
  // is answered.
  boolean notify_done_vxlmdlj_ctx_des;
  // Not 0: the append's transaction end came while a load of its table was running or while
  // change messages of its table sent before it were held, and its merge waits for them: the
  // number of its place among the table's held messages. Data-layer actor only.
  ub8 turn_vxlmdlj_ctx_des;
  // The number of the host packet that began the job, among all the actor received: an unload
  // ends only the work its host sent before it.
  ub8 begun_vxlmdlj_ctx_des;
  // One load-end message per job actor, made with the job (NULL once sent): the end reaches every
  // actor whatever memory is left by then, and each actor's report goes back in it.
  vxlmrtsa_msg_t **ends_vxlmdlj_ctx_des;
  ub4 nends_vxlmdlj_ctx_des;
  // An append's: the pool and logical partitions of its table, taken at its begin from the table,
  // from the load of it still running, or from the load sent behind an unload of it still to run
  // (table_known FALSE when none was there), for its packets read before that table is there.
  boolean table_known_vxlmdlj_ctx_des;
  vxlodl_pool table_pool_vxlmdlj_ctx_des;
  vxlocot_lpid_t table_nlparts_vxlmdlj_ctx_des;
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

#define VXLMDL_NMAP_DEF 10
#define VXLMDLJ_META_UNIT_SIZE 4096u
#define VXLMDLJ_VEC_PP 8  // vector page width of received chunks

// A fence behind every change message the data-layer actor passed on before it. The
// data-layer actor hands it to the change-propagation deserializer, which passes it, behind the
// messages it passed on before, to every change-receive actor (actor step_actor with its step);
// each actor, having applied those messages, runs the step when it is given one and reports to
// its parent, which calls done once all have reported. Messages between two actors keep their
// order, so an answer or a table's change that waits for its fence follows every change message
// received before it.
typedef struct vxlmdlj_fence {
  void (*step_vxlmdlj_fence)(struct vxlmdlj_fence *f);  // on actor step_actor; may be NULL
  ub4 step_actor_vxlmdlj_fence;
  ub4 left_vxlmdlj_fence;  // reports to come; parent only
  void (*done_vxlmdlj_fence)(struct vxlmdlj_fence *f, vxlmrtsa_id_t self);  // parent; frees f
} vxlmdlj_fence_t;

// ---- Completion reports ----

// Counts one report; *job_done tells whether every job actor of the troupe has reported.
void vxlmdlj_msg_workdone(boolean *job_done, vxlmdlj_ctx_t *jctx);
vxlocot_ret_t vxlmdlj_send_msg_done(vxlmrtsa_id_t self, vxlmdlj_ctx_t *ctx);
vxlocot_ret_t vxlmdlj_msg_done_free(void *msg, void *ctx);

// The troupes of the context's cleanup and change-receive jobs.
vxlmrtst_id_t vxlmdl_ctx_get_dlc_troupe();
vxlmrtst_id_t vxlmdl_ctx_get_crv_troupe();

// For the job files: the allocation of a job context with its done counter, the job's troupe of
// one job actor per worker core, the release of a job, and the chunk of a data packet.
namespace vxlmdlj_impl {

// The context and its done counter in one block.
template <typename Ctx>
Ctx *ctx_alloc(vxlmdlj_type type, vxlmrtsa_id_t parent) {
  auto *block = static_cast<ub1 *>(vxlmrtm_calloc(1, sizeof(Ctx) + sizeof(ub4)));
  if (block == nullptr) return nullptr;
  auto *ctx = reinterpret_cast<Ctx *>(block);
  auto *head = reinterpret_cast<vxlmdlj_ctx_t *>(ctx);
  head->type_vxlmdl_jctx = type;
  head->job_id_vxlmdlj_ctx_t = nullptr;
  head->parent_vxlmdl_jctx = parent;
  head->troupe_vxlmdl_jctx = VXLMRTST_NULL_TROUPE;
  head->act_done_vxlmdl_jctx = reinterpret_cast<ub4 *>(block + sizeof(Ctx));
  *head->act_done_vxlmdl_jctx = 0;
  return ctx;
}

// The job's troupe: one job actor per worker core, each given ctx.
vxlocot_ret_t add_troupe(vxlmdlj_ctx_t *ctx, vxlmrtsa_priority prio, vxlmrtsa_actor_types type,
                         vxlmrtsa_act_fp act);

// The troupe record and the context; NULL is accepted.
void free_job(vxlmdlj_ctx_t *head);

// A chunk read in place from the network chunk of a checked data packet,
// with an arena of 4 KiB units for its metadata and a network allocation
// record that releases the packet. NULL (the packet still the caller's, the
// reason in *ret) when the chunk is refused or memory runs out.
vxlodl_cnk *packet_to_cnk(vxlmrtsa_msg_t *msg, vxlocot_ret_t *ret);

}  // namespace vxlmdlj_impl
