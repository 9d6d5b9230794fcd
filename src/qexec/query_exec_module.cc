#include "qexec/query_exec_module.h"

vxlgrtb_module_t vxlmqx_module = {vxlmqxb_module_startup, vxlmqxb_module_shutdown,
                                  VXLGRTB_MODULE_QX, "Query Execution Framework"};

rt_error_t vxlmqxb_module_startup(void **ctx, vxlgrtb_params_t *params) {
  (void)params;
  if (ctx != nullptr) *ctx = nullptr;
  return RT_OK;
}

rt_error_t vxlmqxb_module_shutdown(void *ctx) {
  (void)ctx;
  return RT_OK;
}

ub8 vxlmqx_get_query_actor() {
  return 0;
}
