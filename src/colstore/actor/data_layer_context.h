// The data-layer context: the relation table, the maps of running loads and
// open transactions, the per-core spare partitions and argument areas that
// the column store's serialized calls use, the long-lived actors and jobs of
// the load path, the encoding of change-record relations and the epoch
// manager that defers frees of column-store objects.
//
// The context is built by the "Data Layer" boot module on worker 0 and found
// by every data-layer function through module-context slot 1. It is written
// during start-up and shut-down, and otherwise only by the data-layer actor
// (maps, insert job). The spare-partition and argument records are per core:
// each core touches only its own entry, so they need no lock; an argument
// area serves one serialized call at a time.
#pragma once

#include <cstdint>

#include "colstore/store/data_layer_state.h"
#include "colstore/store/relations.h"
#include "runtime/actors.h"
#include "runtime/hash_map.h"
#include "types/encoding.h"
#include "util/epoch_manager.h"
#include "util/list.h"

#define VXLMDLL_NCTX_DEF 5    // buckets of the load-job and transaction maps
#define VXLMDL_UUREL_NCOLS 8  // vectors of an update-unit chunk

// Key of the load-job map: 12 bytes are compared (the tail padding is not).
typedef struct vxlodl_jid {
  ub8 txid_job_vxlocot;  // 0 for a plain load
  ub4 oid_job_vxlocot;
} vxlodl_jid;
#define VXLODL_JID_KEY_SIZE 12

// One relation a transaction appends to (payload list of the transaction map).
typedef struct vxlodl_oidl_node {
  vxloutl_node_t list_vxlodl_oidl_node;
  ub4 oid_vxlodl_oidl_node;
} vxlodl_oidl_node;

// Builds the context and its two actors; its jobs are started above it
// (colstore/actor/data_layer_jobs.h). On failure everything built so far is
// released, *ctxp is NULL and the failing step's status returned:
// FNOMEM_VXLOCOT_RET for an allocation (logged "Failed to allocate data layer
// context" for the context itself), 1 when the data-layer actor cannot be
// registered for load messages. dla_act and prmt_act are the bodies of the
// data-layer and promote actors, which sit above the context.
vxlocot_ret_t vxlmdl_ctx_create(vxlmdl_ctx **ctxp, vxlmrtsa_act_fp dla_act,
                                vxlmrtsa_act_fp prmt_act);
// Destroys the context, the relations still in its table among them, once
// what its jobs hold is freed. 0.
vxlocot_ret_t vxlmdl_ctx_destroy(vxlmdl_ctx *ctx);
// A start-up that fails after the context was built: kills its two actors,
// which the runtime would otherwise keep with a body whose context is gone,
// and destroys it.
void vxlmdl_ctx_abandon(vxlmdl_ctx *ctx);

// A one-header DSB stack (no NULLs, exponent 0) of dsb_width bytes, width
// 8 x dsb_width bits, from the data-layer allocator. FNOMEM_VXLOCOT_RET
// (nothing kept) when it cannot be allocated.
vxlocot_ret_t vxlmdlq_gen_ehs_number(vxlotp_ehs **ehsp, vxlotp_dsbw dsb_width);
// The change-record relation encoding: six DSB columns of 8, 8, 8, 4, 4 and
// 2 bytes (change-record id, database change number, expiry change number,
// offset, row count, logical partition id).
vxlocot_ret_t vxlmdl_uurel_reh_create(vxlotp_reh_t **reh);
void vxlmdl_uurel_reh_destroy(vxlotp_reh_t *reh);
