// Boot entry points of the data layer.
//
// Both modules are started and stopped only by worker 0 during the boot walks.
// "Data Layer" builds the data-layer context (colstore/actor/data_layer_context.h),
// starts its jobs (colstore/actor/data_layer_jobs.h) and stores it in its module
// slot; its shut-down frees what the jobs hold, then destroys it. "Data Layer
// Preload" starts the preload actor (colstore/actor/preload.h) when a list file was
// given.
#pragma once

#include "runtime/bootstrap.h"

// "Data Layer" (module id DL): RT_ERR_UNKNOWN when the context cannot be built.
rt_error_t vxlmdl_module_startup(void **ctx, vxlgrtb_params_t *params);
rt_error_t vxlmdl_module_shutdown(void *ctx);
extern vxlgrtb_module_t vxlmdl_module;

// "Data Layer Preload" (module id DLPL), the last boot module.
rt_error_t vxlmdlpl_module_startup(void **ctx, vxlgrtb_params_t *params);
rt_error_t vxlmdlpl_module_shutdown(void *ctx);
extern vxlgrtb_module_t vxlmdlpl_module;
