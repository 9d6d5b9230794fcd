#include "colstore/data_layer_module.h"

#include "colstore/data_layer_context.h"
#include "runtime/logging.h"

vxlgrtb_module_t vxlmdl_module = {vxlmdl_module_startup, vxlmdl_module_shutdown, VXLGRTB_MODULE_DL,
                                  "Data Layer"};

vxlgrtb_module_t vxlmdlpl_module = {vxlmdlpl_module_startup, vxlmdlpl_module_shutdown,
                                    VXLGRTB_MODULE_DLPL, "Data Layer Preload"};

rt_error_t vxlmdl_module_startup(void **ctx, vxlgrtb_params_t *params) {
  (void)params;
  if (ctx == nullptr) return RT_ERR_UNKNOWN;
  vxlmdl_ctx *dl = nullptr;
  *ctx = nullptr;
  if (vxlmdl_ctx_create(&dl) != OK_VXLOCOT_RET) return RT_ERR_UNKNOWN;
  *ctx = dl;
  return RT_OK;
}

rt_error_t vxlmdl_module_shutdown(void *ctx) {
  return vxlmdl_ctx_destroy(static_cast<vxlmdl_ctx *>(ctx)) == OK_VXLOCOT_RET ? RT_OK
                                                                              : RT_ERR_UNKNOWN;
}

rt_error_t vxlmdlpl_module_startup(void **ctx, vxlgrtb_params_t *params) {
  if (ctx != nullptr) *ctx = nullptr;
  if (params != nullptr && params->preload_vxlgrtb_params) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
                "Preload file has been defined - startup preload actor");
    // The preload actor belongs to the column store and is started there.
  } else {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Nothing to preload");
  }
  return RT_OK;
}

rt_error_t vxlmdlpl_module_shutdown(void *ctx) {
  (void)ctx;
  return RT_OK;
}
