// The task actor of a query task, one per worker core of a task's troupe.
// On the setup message it builds its task object (operators, scratch pads,
// accessors) and answers SETUP_DONE; a plan it cannot run sets ERROR in the
// query's status instead, and the job actor refuses the query. On the
// execution token it runs the task's operators to the end of their input and
// answers EXEC_DONE with its runtime statistics; on cleanup it destroys the
// task object, answers CLEANUP_DONE and ends.
//
// Its state is its own; the statistics record it returns stays valid until
// its cleanup.
#pragma once

#include "colstore/reads/trackers.h"
#include "qexec/query/query.h"
#include "runtime/hash_map.h"

// The setup message: payload the query object.
#define VXLMQXQT_MSG_TYPE_SETUP 0u

typedef struct vxlmqxqt_params {
  vxloqc_task_t *c_task_vxlmqxqt_params_t;
  vxlmutm_t *tk_map_vxlmqxqt_params_t;  // shared by the troupe
} vxlmqxqt_params_t;

vxlocot_ret_t vxlmqxqt_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
