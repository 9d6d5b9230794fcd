// Boot entry points of the kernel registry; the registry itself is built
// later.
//
// Started and stopped only by worker 0 during the boot walks. The start-up
// stores a null context for now and the shut-down accepts it.
#pragma once

#include "runtime/bootstrap.h"

// "Primitive Framework" (module id PR).
rt_error_t vxlmpr_module_startup(void **ctx, vxlgrtb_params_t *params);
rt_error_t vxlmpr_module_shutdown(void *ctx);
extern vxlgrtb_module_t vxlmpr_module;
