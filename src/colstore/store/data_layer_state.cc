#include "colstore/store/data_layer_state.h"

#include "base/memory.h"
#include "runtime/bootstrap.h"

ub4 vxlmdl_ctx_nslots(ub4 ncores) {
  return ncores < 32 ? ncores + 1 : ncores;
}

vxlmdl_ctx *vxlmdl_ctx_get() {
  return static_cast<vxlmdl_ctx *>(vxlgrtnc_get_module_ctx(VXLGRTB_MODULE_DL));
}

vxlmrtsa_id_t vxlmdl_ctx_get_dla() {
  return vxlmdl_ctx_get()->dla_vxlmdl_ctx;
}
vxlmrtsa_id_t vxlmdl_ctx_get_prmt_act() {
  return vxlmdl_ctx_get()->prmt_vxlmdl_ctx;
}

vxlotp_reh_t *vxlmdl_ctx_get_uurel_reh() {
  return vxlmdl_ctx_get()->uurel_reh_vxlmdl_ctx;
}
vxlmdl_rt *vxlmdl_ctx_get_rt() {
  return vxlmdl_ctx_get()->rt_vxlmdl_ctx;
}
vxlmutem_t *vxlmdl_ctx_get_epoch_mgr() {
  return &vxlmdl_ctx_get()->epoch_mgr_vxlmdl_ctx;
}

vxlmutem_fq_t *vxlmdl_ctx_get_free_queue() {
  vxlmdl_ctx *ctx = vxlmdl_ctx_get();
  ub4 core = vxlmrt_get_core_id();
  if (ctx == nullptr || ctx->free_queues_vxlmdl_ctx == nullptr || core >= ctx->nslots_vxlmdl_ctx)
    return nullptr;
  return &ctx->free_queues_vxlmdl_ctx[core];
}

vxlodl_gc_stats *vxlmdl_ctx_get_unreported_frees() {
  vxlmdl_ctx *ctx = vxlmdl_ctx_get();
  ub4 core = vxlmrt_get_core_id();
  if (ctx == nullptr || ctx->unreported_frees_vxlmdl_ctx == nullptr ||
      core >= ctx->nslots_vxlmdl_ctx)
    return nullptr;
  return &ctx->unreported_frees_vxlmdl_ctx[core];
}

vxlmdl_prepart *vxlmdl_ctx_get_prepart(ub4 core) {
  vxlmdl_ctx *ctx = vxlmdl_ctx_get();
  if (ctx == nullptr || core >= ctx->nslots_vxlmdl_ctx) return nullptr;
  return &ctx->prepart_vxlmdl_ctx[core];
}

void *vxlmdl_ctx_get_prealloc_args(ub8 size) {
  vxlmdl_ctx *ctx = vxlmdl_ctx_get();
  ub4 core = vxlmrt_get_core_id();
  if (ctx == nullptr || core >= ctx->nslots_vxlmdl_ctx) return nullptr;
  vxlmdl_prealloc_args *a = &ctx->prealloc_args_vxlmdl_ctx[core];
  if (a->mem_vxlmdl_prealloc_args != nullptr && a->size_vxlmdl_prealloc_args >= size) {
    return a->mem_vxlmdl_prealloc_args;
  }
  ub8 want = size > VXLMDL_PREALLOC_ARGS_MIN ? size : VXLMDL_PREALLOC_ARGS_MIN;
  void *mem = vxlmrtm_malloc(want);
  if (mem == nullptr) return nullptr;
  vxlmrtm_free(a->mem_vxlmdl_prealloc_args);
  a->mem_vxlmdl_prealloc_args = mem;
  a->size_vxlmdl_prealloc_args = want;
  return mem;
}
