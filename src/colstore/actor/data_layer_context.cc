#include "colstore/actor/data_layer_context.h"

#include <cstdint>

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/reads/query_metadata.h"
#include "runtime/bootstrap.h"
#include "runtime/jobs.h"

namespace {

void free_map(vxlmutm_t *map) {
  if (map == nullptr) return;
  vxlmutm_free(map);
  vxlmrtm_free(map);
}

// Transactions still open at shut-down: their relation lists and keys.
void free_open_transactions(vxlmutm_t *map) {
  if (map == nullptr) return;
  vxlmutm_iter *it = nullptr;
  if (vxlmutm_iter_create(map, &it) != OK_VXLOCOT_RET) return;
  for (vxlmutm_pair p = vxlmutm_rem_next(it); p.key_vxlmutm_pair != nullptr;
       p = vxlmutm_rem_next(it)) {
    auto *list = static_cast<vxloutl_t *>(p.pay_vxlmutm_pair);
    if (list != nullptr) {
      while (!vxloutl_is_empty(list)) {
        void *node = vxloutl_head(list);
        vxloutl_remove(list, node);
        vxlmrtm_free(node);
      }
      vxloutl_destroy(list);
      vxlmrtm_free(list);
    }
    vxlmrtm_free(p.key_vxlmutm_pair);
  }
  vxlmutm_iter_destroy(it);
}

vxlocot_ret_t map_create(vxlmutm_t **map, ub2 key_sz) {
  *map = vxlmutm_alloc();
  if (*map == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlocot_ret_t rc = vxlmutm_init(*map, key_sz, VXLMDLL_NCTX_DEF);
  if (rc != OK_VXLOCOT_RET) {
    vxlmrtm_free(*map);
    *map = nullptr;
  }
  return rc;
}

vxlocot_ret_t build(vxlmdl_ctx *ctx, vxlmrtsa_act_fp dla_act, vxlmrtsa_act_fp prmt_act) {
  vxlocot_ret_t rc = vxlmdl_rt_create(&ctx->rt_vxlmdl_ctx);
  if (rc != OK_VXLOCOT_RET) return rc;
  rc = map_create(&ctx->ld_ctxs_vxlmdl_ctx, VXLODL_JID_KEY_SIZE);
  if (rc != OK_VXLOCOT_RET) return rc;
  rc = map_create(&ctx->txn_scope_ctxs_vxlmdl_ctx, sizeof(ub8));
  if (rc != OK_VXLOCOT_RET) return rc;
  rc = map_create(&ctx->ren_ctxs_vxlmdl_ctx, VXLODL_JID_KEY_SIZE);
  if (rc != OK_VXLOCOT_RET) return rc;

  ub4 n = vxlmdl_ctx_nslots(vxlmrt_get_num_cores());
  ctx->prepart_vxlmdl_ctx =
      static_cast<vxlmdl_prepart *>(vxlmrtm_calloc(n, sizeof(vxlmdl_prepart)));
  if (ctx->prepart_vxlmdl_ctx == nullptr) return FNOMEM_VXLOCOT_RET;
  ctx->prealloc_args_vxlmdl_ctx =
      static_cast<vxlmdl_prealloc_args *>(vxlmrtm_calloc(n, sizeof(vxlmdl_prealloc_args)));
  if (ctx->prealloc_args_vxlmdl_ctx == nullptr) return FNOMEM_VXLOCOT_RET;
  ctx->nslots_vxlmdl_ctx = n;

  rc = vxlmrtsa_add(&ctx->dla_vxlmdl_ctx, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                    VXLMRTSA_DATA_CMD_HANDLER_ACTOR_TYPE, dla_act, nullptr);
  if (rc != OK_VXLOCOT_RET) return rc;
  if (vxlmrtj_add_msg_actor(ctx->dla_vxlmdl_ctx, VXLOMSG_MSG_TYPES_LOAD) != RT_OK) {
    return FUNKNOWN_VXLOCOT_RET;
  }
  rc = vxlmrtsa_add(&ctx->prmt_vxlmdl_ctx, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                    VXLMRTSA_DATA_PROMOTE_ACTOR_TYPE, prmt_act, nullptr);
  if (rc != OK_VXLOCOT_RET) return rc;

  ctx->insert_vxlmdl_ctx = nullptr;

  rc = vxlmdl_uurel_reh_create(&ctx->uurel_reh_vxlmdl_ctx);
  if (rc != OK_VXLOCOT_RET) return rc;
  rc = vxlmutem_init(&ctx->epoch_mgr_vxlmdl_ctx);
  if (rc != OK_VXLOCOT_RET) return rc;
  ctx->em_init_vxlmdl_ctx = TRUE;
  ctx->free_queues_vxlmdl_ctx =
      static_cast<vxlmutem_fq_t *>(vxlmrtm_calloc(n, sizeof(vxlmutem_fq_t)));
  if (ctx->free_queues_vxlmdl_ctx == nullptr) return FNOMEM_VXLOCOT_RET;
  for (ub4 i = 0; i < n; i++)
    vxlmutem_fq_init(&ctx->free_queues_vxlmdl_ctx[i], &ctx->epoch_mgr_vxlmdl_ctx);
  ctx->unreported_frees_vxlmdl_ctx =
      static_cast<vxlodl_gc_stats *>(vxlmrtm_calloc(n, sizeof(vxlodl_gc_stats)));
  if (ctx->unreported_frees_vxlmdl_ctx == nullptr) return FNOMEM_VXLOCOT_RET;
  return OK_VXLOCOT_RET;
}

}  // namespace

vxlocot_ret_t vxlmdl_ctx_create(vxlmdl_ctx **ctxp, vxlmrtsa_act_fp dla_act,
                                vxlmrtsa_act_fp prmt_act) {
  *ctxp = nullptr;
  auto *ctx = static_cast<vxlmdl_ctx *>(vxlmrtm_calloc(1, sizeof(vxlmdl_ctx)));
  if (ctx == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Failed to allocate data layer context");
    return FNOMEM_VXLOCOT_RET;
  }
  ctx->dla_vxlmdl_ctx = VXLMRTSA_NULL_ACTOR;
  ctx->prmt_vxlmdl_ctx = VXLMRTSA_NULL_ACTOR;
  vxlocot_ret_t rc = build(ctx, dla_act, prmt_act);
  if (rc != OK_VXLOCOT_RET) {
    vxlmdl_ctx_abandon(ctx);
    return rc;
  }
  *ctxp = ctx;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdl_ctx_destroy(vxlmdl_ctx *ctx) {
  if (ctx == nullptr) return OK_VXLOCOT_RET;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Starting to free data layer context !");
  free_open_transactions(ctx->txn_scope_ctxs_vxlmdl_ctx);
  free_map(ctx->ld_ctxs_vxlmdl_ctx);
  free_map(ctx->ren_ctxs_vxlmdl_ctx);
  free_map(ctx->txn_scope_ctxs_vxlmdl_ctx);
  if (ctx->rt_vxlmdl_ctx != nullptr) vxlmdl_rt_destroy(ctx->rt_vxlmdl_ctx, vxlmdlq_rel_destroy);
  if (ctx->prepart_vxlmdl_ctx != nullptr) {
    for (ub4 i = 0; i < ctx->nslots_vxlmdl_ctx; i++) {
      vxlmdl_prepart *p = &ctx->prepart_vxlmdl_ctx[i];
      if (p->part_vxlmdl_prepart != nullptr) vxlmdl_part_destroy(p->part_vxlmdl_prepart);
      vxlmrtm_free(p->bkt_vxlmdl_prepart);
    }
    vxlmrtm_free(ctx->prepart_vxlmdl_ctx);
  }
  if (ctx->prealloc_args_vxlmdl_ctx != nullptr) {
    for (ub4 i = 0; i < ctx->nslots_vxlmdl_ctx; i++) {
      vxlmrtm_free(ctx->prealloc_args_vxlmdl_ctx[i].mem_vxlmdl_prealloc_args);
    }
    vxlmrtm_free(ctx->prealloc_args_vxlmdl_ctx);
  }
  vxlmdl_uurel_reh_destroy(ctx->uurel_reh_vxlmdl_ctx);
  if (ctx->free_queues_vxlmdl_ctx != nullptr) {
    for (ub4 i = 0; i < ctx->nslots_vxlmdl_ctx; i++)
      vxlmutem_fq_destroy(&ctx->free_queues_vxlmdl_ctx[i]);
    vxlmrtm_free(ctx->free_queues_vxlmdl_ctx);
  }
  vxlmrtm_free(ctx->unreported_frees_vxlmdl_ctx);
  if (ctx->em_init_vxlmdl_ctx) vxlmutem_destroy(&ctx->epoch_mgr_vxlmdl_ctx);
  vxlmrtm_free(ctx);
  return OK_VXLOCOT_RET;
}

void vxlmdl_ctx_abandon(vxlmdl_ctx *ctx) {
  if (ctx == nullptr) return;
  if (ctx->dla_vxlmdl_ctx != VXLMRTSA_NULL_ACTOR) vxlmrtsa_kill(ctx->dla_vxlmdl_ctx);
  if (ctx->prmt_vxlmdl_ctx != VXLMRTSA_NULL_ACTOR) vxlmrtsa_kill(ctx->prmt_vxlmdl_ctx);
  vxlmdl_ctx_destroy(ctx);
}

vxlocot_ret_t vxlmdlq_gen_ehs_number(vxlotp_ehs **ehsp, vxlotp_dsbw dsb_width) {
  vxlodlma_t *ma = &VXLMRTM_DLCOMMON_CTX;
  vxlotp_ehs *ehs = nullptr;
  if (vxlotp_ehs_create(&ehs, 1, ma) != OK_VXLOCOT_RET) {
    *ehsp = nullptr;
    return FNOMEM_VXLOCOT_RET;
  }
  auto *dsb = reinterpret_cast<vxlotp_eh_dsb *>(vxlotp_eh_alloc(VXLOTP_ETYPE_DSB, ma));
  if (dsb == nullptr) {
    vxlotp_ehs_destroy(ehs, ma);
    *ehsp = nullptr;
    return FNOMEM_VXLOCOT_RET;
  }
  dsb->hdr_vxlotp_eh_dsb.type_vxlotp_eh = VXLOTP_ETYPE_DSB;
  dsb->hdr_vxlotp_eh_dsb.has_nulls_vxlotp_eh = FALSE;
  dsb->width_vxlotp_eh_dsb = dsb_width;
  dsb->exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(0);
  ehs->encs_vxlotp_ehs[0] = &dsb->hdr_vxlotp_eh_dsb;
  ehs->width_vxlotp_ehs = 8u * static_cast<ub4>(dsb_width);
  *ehsp = ehs;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdl_uurel_reh_create(vxlotp_reh_t **reh) {
  static const vxlotp_dsbw widths[VXLMDL_UUREL_NCOLS] = {
      VXLOTP_DSBW_8, VXLOTP_DSBW_8, VXLOTP_DSBW_8, VXLOTP_DSBW_4,
      VXLOTP_DSBW_4, VXLOTP_DSBW_2, VXLOTP_DSBW_8, VXLOTP_DSBW_8};
  *reh = vxlotp_reh_create(VXLMDL_UUREL_NCOLS, 0, &VXLMRTM_DLCOMMON_CTX);
  if (*reh == nullptr) return FNOMEM_VXLOCOT_RET;
  for (ub4 c = 0; c < VXLMDL_UUREL_NCOLS; c++) {
    if (vxlmdlq_gen_ehs_number(&(*reh)->com_enc_vxlotp_reh[c], widths[c]) != OK_VXLOCOT_RET) {
      vxlmdl_uurel_reh_destroy(*reh);
      *reh = nullptr;
      return FNOMEM_VXLOCOT_RET;
    }
  }
  return OK_VXLOCOT_RET;
}

void vxlmdl_uurel_reh_destroy(vxlotp_reh_t *reh) {
  vxlotp_reh_destroy(reh, &VXLMRTM_DLCOMMON_CTX);
}
