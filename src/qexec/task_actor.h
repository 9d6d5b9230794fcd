// The task actor of a query task, one per worker core of a task's troupe.
// This one runs no operator: it answers the job actor's setup with
// SETUP_DONE, each execution token with EXEC_DONE and an empty statistics
// record, and the cleanup with CLEANUP_DONE, after which it ends.
//
// Its state is its own; the statistics record it returns stays valid until
// its cleanup.
#pragma once

#include "colstore/trackers.h"
#include "qexec/query.h"
#include "runtime/hash_map.h"

// The setup message: payload the query object.
#define VXLMQXQT_MSG_TYPE_SETUP 0u

typedef struct vxlmqxqt_params {
  vxloqc_task_t *c_task_vxlmqxqt_params_t;
  vxlmutm_t *tk_map_vxlmqxqt_params_t;  // shared by the troupe
} vxlmqxqt_params_t;

vxlocot_ret_t vxlmqxqt_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
