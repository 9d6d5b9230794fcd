// Data-layer jobs: the start of the context's long-lived jobs and the release, at shut-down, of
// what the running jobs hold.
#include "colstore/actor/data_layer_jobs.h"

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/actor/data_layer_context.h"
#include "colstore/reads/query_metadata.h"
#include "colstore/store/relations.h"

namespace {

// Actors and troupe members made before a later step failed; the runtime
// would otherwise keep them with behaviours whose context is gone.
void kill_troupe(vxlmrtst_id_t troupe) {
  if (troupe == VXLMRTST_NULL_TROUPE) return;
  for (ub4 i = 0; i < vxlmrtst_get_dop(troupe); i++) {
    vxlmrtsa_id_t a = VXLMRTSA_NULL_ACTOR;
    if (vxlmrtst_get_actor(&a, troupe, i) == OK_VXLOCOT_RET && a != VXLMRTSA_NULL_ACTOR) {
      vxlmrtsa_kill(a);
    }
  }
}

// Loads and appends still running at shut-down. Their deserializers went
// with the runtime's actors (and the packets queued for them with their
// mailboxes); what the jobs had built is freed here: the relation with its
// chunks, which release the packets they were read from, the dictionary
// maps with theirs, the job and its key.
void free_running_jobs(vxlmutm_t *map) {
  if (map == nullptr) return;
  vxlmutm_iter *it = nullptr;
  if (vxlmutm_iter_create(map, &it) != OK_VXLOCOT_RET) return;
  for (vxlmutm_pair p = vxlmutm_rem_next(it); p.key_vxlmutm_pair != nullptr;
       p = vxlmutm_rem_next(it)) {
    auto *job = static_cast<vxlmdlj_ctx_des_t *>(p.pay_vxlmutm_pair);
    if (job != nullptr) {
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Load of table (oid: %u) given up at shut-down",
                  static_cast<vxlodl_jid *>(p.key_vxlmutm_pair)->oid_job_vxlocot);
      if (job->rel_vxlmdlj_ctx_des != nullptr) vxlmdlq_rel_destroy(job->rel_vxlmdlj_ctx_des);
      vxlmdlj_maps_destroy(job->maps_vxlmdlj_ctx_des);
      job->head_vxlmdlj_ctx_des.job_id_vxlmdlj_ctx_t = nullptr;
      vxlmdlj_ctx_des_destroy(job);
    }
    vxlmrtm_free(p.key_vxlmutm_pair);
  }
  vxlmutm_iter_destroy(it);
}

// Re-encode jobs still running at shut-down: the relation each was
// remapping, its maps, the job and its key.
void free_running_remaps(vxlmutm_t *map) {
  if (map == nullptr) return;
  vxlmutm_iter *it = nullptr;
  if (vxlmutm_iter_create(map, &it) != OK_VXLOCOT_RET) return;
  for (vxlmutm_pair p = vxlmutm_rem_next(it); p.key_vxlmutm_pair != nullptr;
       p = vxlmutm_rem_next(it)) {
    auto *ren = static_cast<vxlmdlj_ctx_ren_t *>(p.pay_vxlmutm_pair);
    if (ren != nullptr) {
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Remap of table (oid: %u) given up at shut-down",
                  static_cast<vxlodl_jid *>(p.key_vxlmutm_pair)->oid_job_vxlocot);
      vxlmdlq_rel_destroy(ren->rel_vxlmdlj_ctx_ren);
      ren->head_vxlmdlj_ctx_ren.job_id_vxlmdlj_ctx_t = nullptr;
      vxlmdlj_ctx_ren_destroy(ren);
    }
    vxlmrtm_free(p.key_vxlmutm_pair);
  }
  vxlmutm_iter_destroy(it);
}

}  // namespace

vxlocot_ret_t vxlmdlj_ctx_jobs_start(vxlmdl_ctx *ctx) {
  vxlocot_ret_t rc = vxlmdlj_dlc_start(&ctx->dlc_vxlmdl_ctx, ctx->dla_vxlmdl_ctx);
  if (rc != OK_VXLOCOT_RET) return rc;
  rc = vxlmdlj_crv_start(&ctx->crv_vxlmdl_ctx, ctx->dla_vxlmdl_ctx);
  if (rc != OK_VXLOCOT_RET) {
    kill_troupe(ctx->dlc_vxlmdl_ctx->troupe_vxlmdl_jctx);
    vxlmdlj_ctx_dlc_destroy(ctx->dlc_vxlmdl_ctx);
    ctx->dlc_vxlmdl_ctx = nullptr;
  }
  return rc;
}

void vxlmdlj_ctx_jobs_destroy(vxlmdl_ctx *ctx) {
  if (ctx == nullptr) return;
  free_running_jobs(ctx->ld_ctxs_vxlmdl_ctx);
  free_running_remaps(ctx->ren_ctxs_vxlmdl_ctx);
  vxlmdlj_ctx_des_t *ins = ctx->insert_vxlmdl_ctx;
  if (ins != nullptr && ins->head_vxlmdlj_ctx_des.troupe_vxlmdl_jctx != VXLMRTST_NULL_TROUPE) {
    vxlmdlj_ctx_des_destroy(ins);
  }
  ctx->insert_vxlmdl_ctx = nullptr;
  vxlmdlj_ctx_dlc_destroy(ctx->dlc_vxlmdl_ctx);
  ctx->dlc_vxlmdl_ctx = nullptr;
  vxlmdlj_crv_destroy(ctx->crv_vxlmdl_ctx);
  ctx->crv_vxlmdl_ctx = nullptr;
}
