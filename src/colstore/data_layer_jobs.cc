#include "colstore/data_layer_jobs.h"

#include <new>

#include "colstore/data_layer_actor.h"
#include "runtime/bootstrap.h"
#include "runtime/memory.h"

namespace {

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

// A troupe of one actor per worker core, each given ctx.
vxlocot_ret_t add_troupe(vxlmdlj_ctx_t *ctx, vxlmrtsa_priority prio, vxlmrtsa_actor_types type,
                         vxlmrtsa_act_fp act) {
  ub4 n = vxlmrt_get_num_cores();
  auto **args = static_cast<void **>(vxlmrtm_malloc(sizeof(void *) * (n == 0 ? 1 : n)));
  if (args == nullptr) return FNOMEM_VXLOCOT_RET;
  for (ub4 i = 0; i < n; i++) args[i] = ctx;
  vxlocot_ret_t rc =
      vxlmrtst_add(&ctx->troupe_vxlmdl_jctx, ctx->parent_vxlmdl_jctx, n, prio, type, act, args);
  vxlmrtm_free(args);
  return rc;
}

void free_job(vxlmdlj_ctx_t *head) {
  if (head == nullptr) return;
  if (head->troupe_vxlmdl_jctx != VXLMRTST_NULL_TROUPE) vxlmrtst_free(head->troupe_vxlmdl_jctx);
  vxlmrtm_free(head);
}

}  // namespace

vxlocot_ret_t vxlmdlj_dlc_start(vxlmdlj_ctx_t **ctx, vxlmrtsa_id_t self) {
  *ctx = ctx_alloc<vxlmdlj_ctx_t>(DLC_VXLMDLJ_TYPE, self);
  if (*ctx == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlocot_ret_t rc =
      add_troupe(*ctx, VXLMRTSA_PRIO_LOW, VXLMRTSA_DATA_CLEANUP_ACTOR_TYPE, vxlmdlj_dlc_act);
  if (rc != OK_VXLOCOT_RET) {
    vxlmrtm_free(*ctx);
    *ctx = nullptr;
  }
  return rc;
}

vxlocot_ret_t vxlmdlj_crv_start(vxlmdlj_ctx_crv_t **crv_ctx, vxlmrtsa_id_t self) {
  *crv_ctx = ctx_alloc<vxlmdlj_ctx_crv_t>(CRV_VXLMDLJ_TYPE, self);
  if (*crv_ctx == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlocot_ret_t rc = add_troupe(&(*crv_ctx)->head_vxlmdlj_ctx_crv, VXLMRTSA_PRIO_HIGH,
                                VXLMRTSA_DATA_CHANGE_RCV_ACTOR_TYPE, vxlmdlj_crv_act);
  if (rc != OK_VXLOCOT_RET) {
    vxlmrtm_free(*crv_ctx);
    *crv_ctx = nullptr;
  }
  return rc;
}

void vxlmdlj_ctx_dlc_destroy(vxlmdlj_ctx_t *ctx) { free_job(ctx); }

void vxlmdlj_crv_destroy(vxlmdlj_ctx_crv_t *crv_ctx) { vxlmdlj_ctx_crv_destroy(crv_ctx); }

void vxlmdlj_ctx_crv_destroy(vxlmdlj_ctx_crv_t *ctx) {
  free_job(ctx == nullptr ? nullptr : &ctx->head_vxlmdlj_ctx_crv);
}

void vxlmdlj_ctx_des_destroy(vxlmdlj_ctx_des_t *dctx) {
  free_job(dctx == nullptr ? nullptr : &dctx->head_vxlmdlj_ctx_des);
}

vxlocot_ret_t vxlmdlj_dlc_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  vxlmdla_drop_msg(msg);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdlj_crv_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  vxlmdla_drop_msg(msg);
  return OK_VXLOCOT_RET;
}
