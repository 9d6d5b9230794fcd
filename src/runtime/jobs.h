// The job scheduler, the network-message dispatcher and the shutdown actor.
//
// The job map and the handler table are touched only by their actors'
// behaviours, one message at a time. started_up and shutting_down are
// written once and read from other threads atomically.
#pragma once

#include "base/errors.h"
#include "runtime/actors.h"
#include "runtime/hash_map.h"
#include "runtime/mailbox.h"
#include "runtime/message_header.h"
#include "runtime/platform.h"

#define VXLMRTSJ_JOB_MAP_SIZE 64
#define VXLMRTJ_MAX_HANDLERS 16
#define VXLMRTJ_QUERY_STOP_NS 2000000000ull
#define VXLMRTJ_QUERY_SETTLE_NS 100000000ull

typedef struct vxlmrtsj_ctx {
  vxlmutm_t *job_map_vxlmrtsj_ctx;
} vxlmrtsj_ctx_t;

typedef struct vxlmrtsj_jobs_msg {
  vxlmrtsa_id_t job_root_actor_vxlmrtsj_jobs_msg;
  vxlocot_jobid job_id_vxlmrtsj_jobs_msg;
  ub8 owner_vxlmrtsj_jobs_msg;                    // whose ids the job's and its dependencies' are
  vxlocot_jobid *dependencies_vxlmrtsj_jobs_msg;  // the request's own copy, right behind it
  ub4 n_dependencies_vxlmrtsj_jobs_msg;
} vxlmrtsj_jobs_msg_t;

typedef struct vxlmrtsj_job_entry {
  vxlmrtsa_id_t root_actor;
  vxlocot_jobid job_id;
  ub8 owner;
  ub8 dependency_cnt;
  vxloutl_t deplist;  // entries waiting for this job
  // Replaced in the map by a later job of its id while it still waited: it is freed once its
  // last dependency ends and starts it.
  bool replaced;
} vxlmrtsj_job_entry_t;

typedef struct vxlmrtsj_job_entry_node {
  vxloutl_node_t node;
  vxlmrtsj_job_entry_t *entry;
} vxlmrtsj_job_entry_node_t;

typedef struct vxlmrtj_handler {
  vxlmrtsa_id_t actor_vxlmrtj_handler;
} vxlmrtj_handler_t;

typedef struct vxlmrtj_ctx_local {
  vxlmrtj_handler_t handlers_vxlmrtj_ctx[VXLMRTJ_MAX_HANDLERS];
} vxlmrtj_ctx_local_t;

typedef struct vxlmrtj_register {
  vxlmrtsa_id_t actor_vxlmrtj_register;
  vxlomsg_msg_types_t msg_type_vxlmrtj_register;
} vxlmrtj_register_t;

typedef struct vxlmrtj_ctx {
  vxlmrtsa_id_t msg_actor_vxlmrtj_ctx;
  vxlmrtsa_id_t shutdown_actor_vxlmrtj_ctx;
  alignas(64) volatile ub4 started_up_vxlmrtj_ctx;
  alignas(64) volatile ub4 shutting_down_vxlmrtj_ctx;
  // 1 when the stop is the node's own after a failure, which its control thread has logged.
  volatile ub4 failure_stop_vxlmrtj_ctx;
  alignas(64) vxlmrtj_ctx_local_t *local_vxlmrtj_ctx;
  // The shutdown actor's alone: the stop waits for running queries until this time (ns); 0
  // while no stop has begun.
  ub8 stop_deadline_vxlmrtj_ctx;
} vxlmrtj_ctx_t;

// ---- Job scheduler ----

vxlocot_ret_t vxlmrtsj_init(vxlmrtsa_id_t *actor, vxlmrtsj_ctx_t **ctx);
void vxlmrtsj_destroy(vxlmrtsj_ctx_t *ctx);
// Job ids are an owner's (a host's: two hosts may use one id): a job waits only for jobs of its
// own owner, and its id is that owner's alone.
vxlocot_ret_t vxlmrtsj_add_job(vxlmrtsa_id_t sender, vxlmrtsa_id_t actor, vxlocot_jobid *job_id,
                               vxlocot_jobid *dependencies, ub4 n_dependencies, ub8 owner = 0);
vxlocot_ret_t vxlmrtsj_remove_job(vxlmrtsa_id_t sender, vxlocot_jobid *job_id, ub8 owner = 0);
vxlocot_ret_t vxlmrtsj_job_actor(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);

// ---- Runtime Jobs module ----

rt_error_t vxlmrtj_module_startup(void **ctx, vxlgrtb_params_t *params);
rt_error_t vxlmrtj_module_shutdown(void *ctx);
rt_error_t vxlmrtj_add_msg_actor(vxlmrtsa_id_t actor, vxlomsg_msg_types_t msg_type);
boolean vxlmrtj_is_system_started_up();
// Injects a message in network format as if it came from the network; the
// dispatcher does not release omsg. RT_ERR_MEM_ALLOCATION when no memory was left to take it
// in (it was dropped, as an unroutable frame is).
rt_error_t vxlmrtj_send_omsg(vxlomsg_msghdr_t *omsg);
// The message actor core's handler of a received frame's mailbox message (its address, length
// and connection serial).
void vxlmrtj_nw_message_handler(vxlgrtmb_message_t *payload);
rt_error_t vxlmrtj_send_shutdown_msg();
// The same stop, for a failure that the caller has logged already: the stop logs no second
// ERROR line of its own.
rt_error_t vxlmrtj_send_failure_stop_msg();
boolean vxlmrtj_is_system_shutting_down();
void vxlmrtj_set_system_shutting_down();
vxlmrtsa_id_t vxlmrtj_get_message_actor();
ub4 vxlmrtj_get_message_actor_core_id();

// Told of each network frame the dispatcher drops (no actor takes its type, its payload offset
// cannot be real, its actor cannot be reached), before the frame is freed: the connection it came
// on, the frame from its header, and its length. What a layer above keeps for a frame it passed
// on ends here on those paths. Any core; one per node, set before the first frame arrives.
typedef void (*vxlmrtj_dropped_fn)(ub8 conn, const void *frame, ub4 len);
void vxlmrtj_set_dropped_hook(vxlmrtj_dropped_fn fn);

vxlocot_ret_t vxlmrtj_msg_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
// A stop (the SHUTDOWN message) first has the query command actor end every running query as an
// abort does and waits, at most VXLMRTJ_QUERY_STOP_NS, for it to say none is left, and then,
// when one did end, VXLMRTJ_QUERY_SETTLE_NS more (within that bound); then every scheduler
// stops.
vxlocot_ret_t vxlmrtj_shutdown_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
vxlocot_ret_t vxlmrtj_msg_act_free_single_msg_ctx(void *pay, void *ctx);
