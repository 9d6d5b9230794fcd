// Boot entry points of the query execution framework; the framework itself is
// built later.
//
// Started and stopped only by worker 0 during the boot walks. The start-up
// stores a null context for now and the shut-down accepts it.
#pragma once

#include "runtime/bootstrap.h"

// "Query Execution Framework" (module id QX).
rt_error_t vxlmqxb_module_startup(void **ctx, vxlgrtb_params_t *params);
rt_error_t vxlmqxb_module_shutdown(void *ctx);
extern vxlgrtb_module_t vxlmqx_module;

// The id of the query command actor; 0 while there is none.
ub8 vxlmqx_get_query_actor();
