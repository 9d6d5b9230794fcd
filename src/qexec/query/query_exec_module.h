// Boot entry points of the query execution framework and its long-lived
// actors: the query command actor (QUERY and QUERY_SOFT_ABORT from the host,
// NODES_DOWN from the cluster layer, QUERY_DONE from the job actors,
// STOP_QUERIES from the shutdown actor), the
// results actor and the query-data actor; and the registry of running
// queries.
//
// Started and stopped only by worker 0 during the boot walks; the context
// (module slot QX) is read by any thread while the module is up.
#pragma once

#include "qexec/query/query.h"
#include "runtime/actors.h"
#include "runtime/bootstrap.h"

// VXLMQXQ_MSG_TYPE_NODES_DOWN (runtime/actors.h) reaches the query command
// actor from the HA module when nodes are fenced off.

typedef struct vxlmqx_ctx {
  vxlmqxc_t *qctx_vxlmqx_ctx;
  vxlmrtsa_id_t qry_actor_vxlmqx_ctx;
  vxlmrtsa_id_t res_actor_vxlmqx_ctx;
  vxlmrtsa_id_t qry_data_actor_vxlmqx_ctx;
  vxlmutm_t *qry_data_map_vxlmqx_ctx;  // the query-data actor's alone
  // Set by the query command actor when the node stops: no query starts from then on. The actor
  // answers stop_waiter once no query is left (0: answered, or no stop yet).
  std::atomic<bool> stopping_vxlmqx_ctx;
  vxlmrtsa_id_t stop_waiter_vxlmqx_ctx;
  // Queries taken out of the registry whose QUERY_DONE has not reached the command actor yet:
  // such a query is still freeing what it held, and the stop waits for it as for a registered one.
  std::atomic<ub4> ending_vxlmqx_ctx;
} vxlmqx_ctx_t;

// "Query Execution Framework" (module id QX). The start-up fails with
// RT_ERR_MEM_ALLOCATION or RT_ERR_UNKNOWN when the context, the registry,
// the map or an actor cannot be made.
rt_error_t vxlmqxb_module_startup(void **ctx, vxlgrtb_params_t *params);
rt_error_t vxlmqxb_module_shutdown(void *ctx);
extern vxlgrtb_module_t vxlmqx_module;

vxlmqx_ctx_t *vxlmqx_get_ctx();
// The id of the query command actor; 0 while there is none.
ub8 vxlmqx_get_query_actor();

// Whether the node is stopping: a query that registers from then on ends at once, and one that
// is aborted ends with ERROR.
bool vxlmqx_is_stopping();

// Called by a query's job actor right before it leaves the registry; its QUERY_DONE to the
// command actor counts it out again.
void vxlmqx_note_query_ending();

// Queries accepted since start.
extern std::atomic<ub4> vxlmqxq_query_count;

// The query command actor (network messages QUERY and QUERY_SOFT_ABORT).
vxlocot_ret_t vxlmqxq_qry_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
// The results actor: releases what it receives.
vxlocot_ret_t vxlmqxq_res_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);

// The job actor's first behaviour: pre-setup and setup; once set up it becomes the job's run.
vxlocot_ret_t vxlmqxqs_pre_setup_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **state);
