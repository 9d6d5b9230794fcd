// The task actor of a query task, one per worker core of a task's troupe (its messages and
// parameters are the query's: qexec/query/query.h). Its state is its own; the statistics record
// it returns stays valid until its cleanup.
#include "base/logging.h"
#include "base/memory.h"
#include "qexec/query/query.h"
#include "qexec/task/task_object.h"
#include "runtime/platform.h"

namespace {

typedef struct task_state {
  vxlmqxqt_params_t *params;
  vxlmqxqt_t *task;  // null when it could not be built
} task_state;

void reply(vxlmrtsa_id_t self, ub4 type, void *payload) {
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, type, payload, nullptr, nullptr);
  vxlmrtsa_msg_send(self, vxlmrtsa_get_parent(self), &m);
}

// Builds the task object; a plan this node cannot run sets ERROR in the query's status, which
// makes the job actor refuse the query once every actor has answered.
void build(task_state *st, vxlmqxq_t *q) {
  vxloqc_task_t *t = st->params != nullptr ? st->params->c_task_vxlmqxqt_params_t : nullptr;
  if (t == nullptr || q == nullptr) return;
  vxlmrtm_dmem_info info{};
  vxlmrtm_get_dmem_info(&info);
  char why[VXLMQXQT_REASON_SIZE] = "";
  int rc = RT_ERR_BADPARAM;
  if (info.start == nullptr)
    snprintf(why, sizeof(why), "no scratch memory on this core");
  else
    rc = vxlmqxqt_create(&st->task, t, q, info.start, info.size, why, sizeof(why));
  if (rc != RT_OK) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Query %llu: task %u refused: %s",
                static_cast<unsigned long long>(q->rqid_vxlmqxq_t.qid_vxloqxq_rqid_t),
                t->taskid_vxloqc_task_t, why);
    q->status_vxlmqxq_t.fetch_or(VXLOQXQ_STATUS_ERROR);
    st->task = nullptr;
  }
}

vxlocot_ret_t running_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args) {
  if (msg == nullptr) return OK_VXLOCOT_RET;
  auto *st = static_cast<task_state *>(*args);
  const vxlmrtsa_msgt_t type = vxlmrtsa_msg_get_type(msg);
  // The query object (setup's payload) belongs to the job actor.
  auto *q = static_cast<vxlmqxq_t *>(vxlmrtsa_msg_get_pay(msg));
  vxlmrtsa_msg_destroy(msg);
  switch (type) {
    case VXLMQXQT_MSG_TYPE_SETUP:
      build(st, q);
      reply(self, VXLMQXQ_MSG_TYPE_SETUP_DONE, nullptr);
      break;
    case VXLMQXQ_MSG_TYPE_EXEC_TOKEN: {
      vxlmqxs_trt_stats *stats = nullptr;
      if (st->task != nullptr) {
        vxlmqxi_int_qt(st->task);
        stats = vxlmqxqt_update_stats(st->task);
      }
      reply(self, VXLMQXQ_MSG_TYPE_EXEC_DONE, stats);
      break;
    }
    case VXLMQXQ_MSG_TYPE_CLEANUP:
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "Do Query task cleanup");
      vxlmqxqt_destroy(st->task);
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
    // Without a state the actor still answers, so that its query ends; the query is refused.
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "No memory for a task actor's state");
    const vxlmrtsa_msgt_t type = vxlmrtsa_msg_get_type(msg);
    auto *q = static_cast<vxlmqxq_t *>(vxlmrtsa_msg_get_pay(msg));
    vxlmrtsa_msg_destroy(msg);
    if (type == VXLMQXQT_MSG_TYPE_SETUP) {
      if (q != nullptr) q->status_vxlmqxq_t.fetch_or(VXLOQXQ_STATUS_ERROR);
      reply(self, VXLMQXQ_MSG_TYPE_SETUP_DONE, nullptr);
    }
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
