// Shared by the data-layer job files: the allocation of a job context with its done counter,
// the troupe of one actor per worker core, the release of a job, and the chunk read in place
// from a data packet (data_layer_deserializers.cc). Used by those files only.
#pragma once

#include "base/memory.h"
#include "colstore/data_layer_jobs.h"
#include "runtime/bootstrap.h"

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

// A troupe of one actor per worker core, each given ctx.
inline vxlocot_ret_t add_troupe(vxlmdlj_ctx_t *ctx, vxlmrtsa_priority prio,
                                vxlmrtsa_actor_types type, vxlmrtsa_act_fp act) {
  ub4 n = vxlmrt_get_num_cores();
  auto **args = static_cast<void **>(vxlmrtm_malloc(sizeof(void *) * (n == 0 ? 1 : n)));
  if (args == nullptr) return FNOMEM_VXLOCOT_RET;
  for (ub4 i = 0; i < n; i++) args[i] = ctx;
  vxlocot_ret_t rc =
      vxlmrtst_add(&ctx->troupe_vxlmdl_jctx, ctx->parent_vxlmdl_jctx, n, prio, type, act, args);
  vxlmrtm_free(args);
  return rc;
}

inline void free_job(vxlmdlj_ctx_t *head) {
  if (head == nullptr) return;
  if (head->troupe_vxlmdl_jctx != VXLMRTST_NULL_TROUPE) vxlmrtst_free(head->troupe_vxlmdl_jctx);
  vxlmrtm_free(head);
}

// The chunk of a checked data packet, read in place; NULL (the packet still the caller's, the
// reason in *ret) when it is refused or memory runs out.
vxlodl_cnk *packet_to_cnk(vxlmrtsa_msg_t *msg, vxlocot_ret_t *ret);

}  // namespace vxlmdlj_impl
