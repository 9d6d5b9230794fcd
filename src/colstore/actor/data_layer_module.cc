#include "colstore/actor/data_layer_module.h"

#include "base/logging.h"
#include "colstore/actor/data_layer_actor.h"
#include "colstore/actor/data_layer_context.h"
#include "colstore/actor/data_layer_jobs.h"
#include "colstore/actor/preload.h"

vxlgrtb_module_t vxlmdl_module = {vxlmdl_module_startup, vxlmdl_module_shutdown, VXLGRTB_MODULE_DL,
                                  "Data Layer"};

vxlgrtb_module_t vxlmdlpl_module = {vxlmdlpl_module_startup, vxlmdlpl_module_shutdown,
                                    VXLGRTB_MODULE_DLPL, "Data Layer Preload"};

namespace {

// 0 until the boot walk has published the module's context.
ub8 data_layer_actor() {
  const vxlmdl_ctx *dl = vxlmdl_ctx_get();
  return dl == nullptr ? 0 : dl->dla_vxlmdl_ctx;
}

}  // namespace

rt_error_t vxlmdl_module_startup(void **ctx, vxlgrtb_params_t *params) {
  (void)params;
  if (ctx == nullptr) return RT_ERR_UNKNOWN;
  vxlmdl_ctx *dl = nullptr;
  *ctx = nullptr;
  if (vxlmdl_ctx_create(&dl, vxlmdla_act, vxlmdla_prmt_act) != OK_VXLOCOT_RET)
    return RT_ERR_UNKNOWN;
  if (vxlmdlj_ctx_jobs_start(dl) != OK_VXLOCOT_RET) {
    vxlmdl_ctx_abandon(dl);
    return RT_ERR_UNKNOWN;
  }
  *ctx = dl;
  // The heartbeat thread's clock reaches the data-layer actor through it.
  vxlgrtnc_set_module_actor(VXLGRTB_MODULE_DL, data_layer_actor);
  return RT_OK;
}

rt_error_t vxlmdl_module_shutdown(void *ctx) {
  auto *dl = static_cast<vxlmdl_ctx *>(ctx);
  vxlgrtnc_set_module_actor(VXLGRTB_MODULE_DL, nullptr);
  vxlmdla_free_held();
  vxlmdlj_ctx_jobs_destroy(dl);
  return vxlmdl_ctx_destroy(dl) == OK_VXLOCOT_RET ? RT_OK : RT_ERR_UNKNOWN;
}

rt_error_t vxlmdlpl_module_startup(void **ctx, vxlgrtb_params_t *params) {
  return vxlmdlpl_start(ctx, params);
}

rt_error_t vxlmdlpl_module_shutdown(void *ctx) {
  return vxlmdlpl_stop(ctx);
}
