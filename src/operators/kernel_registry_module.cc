#include "operators/kernel_registry_module.h"

vxlgrtb_module_t vxlmpr_module = {vxlmpr_module_startup, vxlmpr_module_shutdown, VXLGRTB_MODULE_PR,
                                  "Primitive Framework"};

rt_error_t vxlmpr_module_startup(void **ctx, vxlgrtb_params_t *params) {
  (void)params;
  if (ctx != nullptr) *ctx = nullptr;
  return RT_OK;
}

rt_error_t vxlmpr_module_shutdown(void *ctx) {
  (void)ctx;
  return RT_OK;
}
