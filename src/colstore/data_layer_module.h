// Boot entry points of the data layer; the layer itself is built later.
//
// Both modules are started and stopped only by worker 0 during the boot walks.
// Their start-ups store a null context for now and their shut-downs accept it.
#pragma once

#include "runtime/bootstrap.h"

// "Data Layer" (module id DL).
rt_error_t vxlmdl_module_startup(void **ctx, vxlgrtb_params_t *params);
rt_error_t vxlmdl_module_shutdown(void *ctx);
extern vxlgrtb_module_t vxlmdl_module;

// "Data Layer Preload" (module id DLPL), the last boot module.
rt_error_t vxlmdlpl_module_startup(void **ctx, vxlgrtb_params_t *params);
rt_error_t vxlmdlpl_module_shutdown(void *ctx);
extern vxlgrtb_module_t vxlmdlpl_module;
