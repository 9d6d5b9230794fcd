#include "colstore/actor/data_layer_job_support.h"

#include "base/logging.h"
#include "colstore/chunks/network_chunk.h"
#include "colstore/store/data_layer_state.h"
#include "runtime/bootstrap.h"
#include "runtime/data_layer_arena.h"

void vxlmdlj_msg_workdone(boolean *job_done, vxlmdlj_ctx_t *jctx) {
  ub4 n = ++*jctx->act_done_vxlmdl_jctx;
  ub4 dop = vxlmrtst_get_dop(jctx->troupe_vxlmdl_jctx);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "size of actors: %d, size of done actors: %d. ",
              static_cast<int>(dop), static_cast<int>(n));
  *job_done = n == dop ? TRUE : FALSE;
}

vxlocot_ret_t vxlmdlj_send_msg_done(vxlmrtsa_id_t self, vxlmdlj_ctx_t *ctx) {
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, WORKDONE_VXLMDL_MSGT, ctx, nullptr, nullptr);
  return vxlmrtsa_msg_send(self, ctx->parent_vxlmdl_jctx, &m);
}

vxlocot_ret_t vxlmdlj_msg_done_free(void *msg, void *) {
  vxlmrtm_free(msg);
  return OK_VXLOCOT_RET;
}

vxlmrtst_id_t vxlmdl_ctx_get_dlc_troupe() {
  return vxlmdl_ctx_get()->dlc_vxlmdl_ctx->troupe_vxlmdl_jctx;
}
vxlmrtst_id_t vxlmdl_ctx_get_crv_troupe() {
  return vxlmdl_ctx_get()->crv_vxlmdl_ctx->head_vxlmdlj_ctx_crv.troupe_vxlmdl_jctx;
}

namespace {

// The payload free function of a received message and its context, kept in
// the chunk's metadata arena: destroying the chunk releases the packet first
// and the arena after it.
struct pkt_release {
  vxlmrtsa_msg_pay_free_fp free_fp;
  void *ctx;
};

void release_packet(void *base, void *ctx, vxlodl_cnk_ainf_t *) {
  auto *r = static_cast<pkt_release *>(ctx);
  if (r != nullptr && r->free_fp != nullptr) r->free_fp(base, r->ctx);
}

}  // namespace

namespace vxlmdlj_impl {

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

vxlodl_cnk *packet_to_cnk(vxlmrtsa_msg_t *msg, vxlocot_ret_t *ret) {
  vxlmrtms_dlub_t *arena = nullptr;
  *ret = vxlmrtms_dlub_create(&arena, VXLMDLJ_META_UNIT_SIZE);
  if (*ret != OK_VXLOCOT_RET) return nullptr;
  vxlodlma_t ma;
  vxlmrtms_dlub_init(arena, &ma);
  auto *rel = static_cast<pkt_release *>(
      vxlmrtms_dlub_alloc_aligned(arena, sizeof(pkt_release), alignof(pkt_release)));
  vxlodl_cnk_ainf_t *ainf = nullptr;
  if (rel == nullptr) {
    *ret = FNOMEM_VXLOCOT_RET;
  } else {
    rel->free_fp = msg->pay_free_vxlmrtsa_msg;
    rel->ctx = msg->pay_free_ctx_vxlmrtsa_msg;
    *ret = vxlodl_cnk_ainf_nw_create(&ainf, release_packet, msg->pay_vxlmrtsa_msg, rel, &ma);
  }
  vxlodl_cnk *cnk = nullptr;
  if (*ret == OK_VXLOCOT_RET) {
    cnk = vxlodl_nhdr_get_cnk(msg->pay_vxlmrtsa_msg, msg->len_vxlmrtsa_msg, ainf, VXLMDLJ_VEC_PP,
                              &ma, ret);
  }
  if (cnk == nullptr) vxlmrtms_dlub_release(arena);
  return cnk;
}

}  // namespace vxlmdlj_impl
