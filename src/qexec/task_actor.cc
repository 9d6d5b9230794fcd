#include "qexec/task_actor.h"

#include "base/logging.h"
#include "base/memory.h"

namespace {

typedef struct task_state {
  vxlmqxqt_params_t *params;
  vxlmqxs_trt_stats stats;  // returned with EXEC_DONE; valid until cleanup
} task_state;

void reply(vxlmrtsa_id_t self, ub4 type, void *payload) {
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, type, payload, nullptr, nullptr);
  vxlmrtsa_msg_send(self, vxlmrtsa_get_parent(self), &m);
}

vxlocot_ret_t running_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args) {
  if (msg == nullptr) return OK_VXLOCOT_RET;
  auto *st = static_cast<task_state *>(*args);
  const vxlmrtsa_msgt_t type = vxlmrtsa_msg_get_type(msg);
  // The query object (setup's payload) belongs to the job actor.
  vxlmrtsa_msg_destroy(msg);
  switch (type) {
    case VXLMQXQT_MSG_TYPE_SETUP:
      reply(self, VXLMQXQ_MSG_TYPE_SETUP_DONE, nullptr);
      break;
    case VXLMQXQ_MSG_TYPE_EXEC_TOKEN:
      st->stats.nops_vxlmqxs_trt_stats =
          st->params != nullptr ? st->params->c_task_vxlmqxqt_params_t->opt_count_vxloqc_task_t : 0;
      reply(self, VXLMQXQ_MSG_TYPE_EXEC_DONE, &st->stats);
      break;
    case VXLMQXQ_MSG_TYPE_CLEANUP:
      vxlmrtm_free(st);
      reply(self, VXLMQXQ_MSG_TYPE_CLEANUP_DONE, nullptr);
      _vxlmrtsa_terminate(self, OK_VXLOCOT_RET);
      break;
    default:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Task actor: message type 0x%x dropped", type);
      break;
  }
  return OK_VXLOCOT_RET;
}

}  // namespace

vxlocot_ret_t vxlmqxqt_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args) {
  if (msg == nullptr) return OK_VXLOCOT_RET;
  auto *st = static_cast<task_state *>(vxlmrtm_calloc(1, sizeof(task_state)));
  if (st == nullptr) {
    // Without a state the actor still answers, so that its query ends.
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "No memory for a task actor's state");
    const vxlmrtsa_msgt_t type = vxlmrtsa_msg_get_type(msg);
    vxlmrtsa_msg_destroy(msg);
    if (type == VXLMQXQT_MSG_TYPE_SETUP) reply(self, VXLMQXQ_MSG_TYPE_SETUP_DONE, nullptr);
    if (type == VXLMQXQ_MSG_TYPE_EXEC_TOKEN) reply(self, VXLMQXQ_MSG_TYPE_EXEC_DONE, nullptr);
    if (type == VXLMQXQ_MSG_TYPE_CLEANUP) {
      reply(self, VXLMQXQ_MSG_TYPE_CLEANUP_DONE, nullptr);
      _vxlmrtsa_terminate(self, OK_VXLOCOT_RET);
    }
    return OK_VXLOCOT_RET;
  }
  st->params = args != nullptr ? static_cast<vxlmqxqt_params_t *>(*args) : nullptr;
  _vxlmrtsa_become(self, running_act, st);
  void *state = st;
  return running_act(self, msg, &state);
}
