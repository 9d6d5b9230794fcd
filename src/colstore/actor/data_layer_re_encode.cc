// The re-encode job: one actor that rewrites the global-dictionary codes of every chunk of a
// loaded relation through the load's dictionary maps.
#include "colstore/actor/data_layer_re_encode.h"

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/actor/data_layer_dictionary_maps.h"
#include "colstore/store/relations.h"
#include "runtime/bootstrap.h"

using namespace vxlmdlj_impl;

vxlocot_ret_t vxlmdlj_ctx_ren_create(vxlmdlj_ctx_ren_t **rctx, void *job_id, vxlmdl_rel *rel,
                                     vxlmutmc_t *maps) {
  *rctx = ctx_alloc<vxlmdlj_ctx_ren_t>(REN_VXLMDLJ_TYPE, VXLMRTSA_NULL_ACTOR);
  if (*rctx == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlmdlj_ctx_ren_t *r = *rctx;
  r->head_vxlmdlj_ctx_ren.job_id_vxlmdlj_ctx_t = job_id;
  r->rel_vxlmdlj_ctx_ren = rel;
  r->maps_vxlmdlj_ctx_ren = maps;
  // The walk over the partition set is set up and stepped on the owner core.
  vxlocot_ret_t rc = vxlmdlc_rel_iter_create(rel, &r->parts_itr_vxlmdlj_ctx_ren);
  if (rc != OK_VXLOCOT_RET) {
    vxlmdl_cswriter_rel_iter_destroy(r->parts_itr_vxlmdlj_ctx_ren);  // NULL or half set up
    vxlmrtm_free(r);
    *rctx = nullptr;
  }
  return rc;
}

vxlocot_ret_t vxlmdlj_ren_start(vxlmdlj_ctx_ren_t **rctx, void *job_id, vxlmdl_rel *rel,
                                vxlmutmc_t *maps, vxlmrtsa_id_t self) {
  vxlocot_ret_t rc = vxlmdlj_ctx_ren_create(rctx, job_id, rel, maps);
  if (rc != OK_VXLOCOT_RET) return rc;
  vxlmdlj_ctx_ren_t *r = *rctx;
  vxlmdlj_ctx_t *head = &r->head_vxlmdlj_ctx_ren;
  head->parent_vxlmdl_jctx = self;
  void *arg = r;
  rc = vxlmrtst_add(&head->troupe_vxlmdl_jctx, self, 1, VXLMRTSA_PRIO_LOW,
                    VXLMRTSA_DATA_RE_ENCODE_ACTOR_TYPE, vxlmdlj_ren_act, &arg);
  if (rc == OK_VXLOCOT_RET) {
    vxlmrtsa_msg_t m;
    vxlmrtsa_msg_init(&m, START_VXLMDL_MSGT, nullptr, nullptr, nullptr);
    rc = vxlmrtst_send(self, head->troupe_vxlmdl_jctx, &m, VXLMRTST_DIST_BCAST_DEF);
  }
  if (rc != OK_VXLOCOT_RET) {
    r->maps_vxlmdlj_ctx_ren = nullptr;  // the caller's again
    if (head->troupe_vxlmdl_jctx != VXLMRTST_NULL_TROUPE) {
      vxlmrtsa_id_t a = VXLMRTSA_NULL_ACTOR;
      if (vxlmrtst_get_actor(&a, head->troupe_vxlmdl_jctx, 0) == OK_VXLOCOT_RET) vxlmrtsa_kill(a);
    }
    vxlmdlj_ctx_ren_destroy(r);
    *rctx = nullptr;
  }
  return rc;
}

void vxlmdlj_ctx_ren_destroy(vxlmdlj_ctx_ren_t *ctx) {
  if (ctx == nullptr) return;
  if (ctx->itr_vxlmdlj_ctx_ren != nullptr) vxlmdl_cswriter_iter_destroy(ctx->itr_vxlmdlj_ctx_ren);
  vxlmdl_cswriter_rel_iter_destroy(ctx->parts_itr_vxlmdlj_ctx_ren);
  vxlmdlj_maps_destroy(ctx->maps_vxlmdlj_ctx_ren);
  vxlmrtm_free(ctx->destaddr_vxlmdlj_ctx_ren);
  free_job(&ctx->head_vxlmdlj_ctx_ren);
}

namespace {

// Remaps every chunk of partition pid; FALSE (logged) when one cannot be
// reached or remapped. The chunk iterator lives in the context meanwhile so
// that destroying the context also releases it.
boolean ren_part(vxlmdlj_ctx_ren_t *r, vxlocot_pid_t pid, int core) {
  if (vxlmdl_cswriter_iter_create(r->rel_vxlmdlj_ctx_ren, pid, &r->itr_vxlmdlj_ctx_ren) !=
      OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Failed to get next chunk from relation");
    return FALSE;
  }
  boolean ok = TRUE;
  for (;;) {
    vxlodl_cnk *cnk = nullptr;
    if (vxlmdl_cswriter_get_next_cnk(r->itr_vxlmdlj_ctx_ren, &cnk) != OK_VXLOCOT_RET) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Failed to get next chunk from relation");
      ok = FALSE;
      break;
    }
    if (cnk == nullptr) break;
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Core %d is remapping chunk with CID : %d", core,
                static_cast<int>(cnk->cid_vxlodl_cnk));
    if (vxlmdlj_dmap_apply(r->maps_vxlmdlj_ctx_ren, cnk) != OK_VXLOCOT_RET) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Failed to apply dictionary remap");
      ok = FALSE;
      break;
    }
  }
  vxlmdl_cswriter_iter_destroy(r->itr_vxlmdlj_ctx_ren);
  r->itr_vxlmdlj_ctx_ren = nullptr;
  return ok;
}

}  // namespace

vxlocot_ret_t vxlmdlj_ren_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args) {
  auto *r = static_cast<vxlmdlj_ctx_ren_t *>(*args);
  int core = static_cast<int>(vxlmrt_get_core_id());
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Re-Encode actor starting on core: %d", core);
  for (;;) {
    vxlmdl_part *part = nullptr;
    if (vxlmdlc_rel_iter_next(r->parts_itr_vxlmdlj_ctx_ren, &part) != OK_VXLOCOT_RET) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Failed to get next partition from relation");
      r->failed_vxlmdlj_ctx_ren = TRUE;
      break;
    }
    if (part == nullptr) break;
    // A partition's id never changes once it is in the relation.
    if (!ren_part(r, vxlmdl_part_get_pid(part), core)) {
      r->failed_vxlmdlj_ctx_ren = TRUE;
      break;
    }
  }
  // A failed remap is reported too: the parent answers the host with an
  // abort instead of leaving it waiting.
  vxlmdlj_send_msg_done(self, &r->head_vxlmdlj_ctx_ren);
  vxlmrtsa_msg_destroy(msg);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Re-Encode actor done on core: %d", core);
  vxlmrtsa_terminate(self, OK_VXLOCOT_RET);
}
