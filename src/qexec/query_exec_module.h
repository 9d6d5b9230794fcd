// Boot entry points of the query execution framework, and its query command
// actor. The framework's query engine is built later: until then the query
// command actor receives the framework's messages and drops them, logged.
//
// Started and stopped only by worker 0 during the boot walks; the context
// (module slot QX) is read by any thread while the module is up.
#pragma once

#include "runtime/actors.h"
#include "runtime/bootstrap.h"

// VXLMQXQ_MSG_TYPE_NODES_DOWN (runtime/actors.h) reaches the query command
// actor from the HA module when nodes are fenced off.

typedef struct vxlmqx_ctx {
  vxlmrtsa_id_t query_actor_vxlmqx_ctx;
} vxlmqx_ctx_t;

// "Query Execution Framework" (module id QX). The start-up fails with
// RT_ERR_MEM_ALLOCATION or RT_ERR_UNKNOWN when the context or the actor
// cannot be made.
rt_error_t vxlmqxb_module_startup(void **ctx, vxlgrtb_params_t *params);
rt_error_t vxlmqxb_module_shutdown(void *ctx);
extern vxlgrtb_module_t vxlmqx_module;

// The id of the query command actor; 0 while there is none.
ub8 vxlmqx_get_query_actor();

// The query command actor (network messages QUERY and QUERY_SOFT_ABORT).
vxlocot_ret_t vxlmqxq_qry_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
