// A query's job actor: pre-setup (query object, registration, host
// connection, network relations), setup (relation ids, trackers, task
// troupes; query_setup.cc), the run of the tasks in order, the end-of-relation exchange,
// END_QUERY_CMD or ABORT_DONE_CMD, the cleanup pass and the destruction of
// the query. One actor on one core; all its state is its own.
//
// Every failure refuses the query, never the node: the query's status gets
// ERROR, the host gets ABORT_DONE_CMD (reason OTHER_QEF_ERR) and the query
// is cleaned up and destroyed like an aborted one.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/actor/data_layer_context.h"
#include "colstore/actor/promote_actor.h"
#include "control/control_thread.h"
#include "control/destinations.h"
#include "control/network_send.h"
#include "control/node_state.h"
#include "control/receive_path.h"
#include "qexec/query/query_data.h"
#include "qexec/query/query_exec_module.h"
#include "qexec/query/query_setup.h"
#include "qexec/query/query_stats.h"
#include "runtime/message_header.h"
#include "runtime/network_services.h"
#include "runtime/panic.h"

namespace {

enum class Stage { kPreSetup, kStart, kRun, kPqas, kCleanup };

// Setup state and job state in one record, made on the first message.
typedef struct vxlmqxqj_actor_state {
  Stage stage;
  vxlmqxq_t *query_vxlmqxqj_actor_state;
  vxlmutm_t *nw_rel_vxlmqxqj_actor_state;  // relation id (heap key) -> receiving relation
  ub4 n_nw_rel_vxlmqxqj_actor_state;
  ub4 n_proc_nw_rel_vxlmqxqj_actor_state;
  vxlmqxq_task *cur_task_vxlmqxqj_actor_state;
  sb4 cur_task_idx_vxlmqxqj_actor_state;
  ub4 done_setup_vxlmqxqj_actor_state;  // SETUP_DONE, later CLEANUP_DONE, still expected
  ub4 done_exec_vxlmqxqj_actor_state;
  // Promotions asked for and not answered yet: the query stays until they are, since a refused
  // one gives its relation back to the query to free.
  ub4 pqas_awaited;
  vxlmqxs_trt_stats **qt_rts_vxlmqxqj_actor_state;  // one per worker core
  bool exec_started;
  bool setup_done;  // setup succeeded: each task's network inputs are known
  // Network relations announced to the query-data actor in pre-setup; their
  // entries go when the query does, whether or not setup got to its tasks.
  ub4 *announced;
  ub4 n_announced;
  bool entries_let_go;  // its DELETE_ENTRYs sent
  bool withdraws;       // it ends by a withdrawal that goes to the plan's other nodes too
  // Its plan exchanges data with the other nodes, each in the cluster, this one among them,
  // and no other run of its id and host goes on here: they wait for what it sends.
  bool peers_wait;
  // The query's command, kept while an earlier run of its id that its host aborted still ends,
  // or while an ended query still holds the read epoch this one is to take.
  vxlmrtsa_msg_t *parked;
  // The command's plan, read (relocated in place) before it waited for an epoch: read once.
  vxloqc_rqep_desc_t *parked_plan;
  bool waits_for_epoch;
  char reason[VXLMQC_REASON_SIZE];
} vxlmqxqj_actor_state;

void release(vxlmrtsa_msg_t *msg) {
  vxlmrtsa_msg_free_pay(msg);
  vxlmrtsa_msg_destroy(msg);
}

ub8 now() {
  return vxlmrtt_get_ns();
}

void free_state(vxlmqxqj_actor_state *s) {
  if (s->nw_rel_vxlmqxqj_actor_state != nullptr) {
    vxlmutm_free_with_key(s->nw_rel_vxlmqxqj_actor_state);
    vxlmrtm_free(s->nw_rel_vxlmqxqj_actor_state);
  }
  vxlmrtm_free(s->qt_rts_vxlmqxqj_actor_state);
  free(s->announced);
  if (s->parked != nullptr) release(s->parked);
  vxlmrtm_free(s);
}

// Every end of a job actor whose query never registered: its announcement goes, and the
// command actor hears of it (a stop waits for the queries announced as for those registered).
void end_unregistered(vxlmrtsa_id_t self) {
  vxlmqxc_forget_announced(self);
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, VXLMQXQ_MSG_TYPE_UNREGISTERED_DONE, nullptr, nullptr, nullptr);
  vxlmrtsa_msg_send(self, vxlmrtsa_get_parent(self), &m);
  _vxlmrtsa_terminate(self, OK_VXLOCOT_RET);
}

ub4 mapped_reason(vxlmqxq_t *q) {
  const ub4 st = q->status_vxlmqxq_t.load();
  if (st & VXLOQXQ_STATUS_OUT_OF_RANGE) return VXLOQXQ_REASON_EXPR_OUT_OF_RANGE;
  if (st & VXLOQXQ_STATUS_DIVISION_BY_ZERO) return VXLOQXQ_REASON_DIVIDE_BY_0;
  if (st & VXLOQXQ_STATUS_ERROR) return VXLOQXQ_REASON_OTHER_QEF_ERR;
  return VXLOQXQ_REASON_FENCE_ACK;
}

bool runs(const vxlmqxq_task *t) {
  return t->task_vxlmqxq_task != 0;
}

vxlocot_ret_t vxlmqxqj_cleanup_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **state);
vxlocot_ret_t vxlmqxqj_run_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **state);

// ---- End of the query ----

void destroy_and_end(vxlmrtsa_id_t self, vxlmqxqj_actor_state *s) {
  vxlmqxq_t *q = s->query_vxlmqxqj_actor_state;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "Done with query cleanup");
  // Counted before it leaves the registry, so a stop that finds no query waits for this one's
  // QUERY_DONE, sent once what it held has been handed on.
  vxlmqx_note_query_ending();
  if (q != nullptr) {
    vxlmqxc_remove_query(q, self);
    q->qprof_vxlmqxq_t.cleanup_end_vxlmqxs_qprof = now();
    vxlmqxs_qprof_dump_stats(q);
    if (q->generate_trace_vxlmqxq_t) vxlmqxs_qprof_dump_stats_json(q);
    vxlmqxq_destroy(self, q);
  }
  free_state(s);
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, VXLMQXQ_MSG_TYPE_QUERY_DONE, nullptr, nullptr, nullptr);
  vxlmrtsa_msg_send(self, vxlmrtsa_get_parent(self), &m);
  _vxlmrtsa_terminate(self, OK_VXLOCOT_RET);
}

void vxlmqxqj_send_to_task(vxlmrtsa_id_t self, vxlmqxq_task *t, ub4 type, void *payload) {
  const bool gang = t->gang_sched_vxlmqxq_task && type == VXLMQXQ_MSG_TYPE_EXEC_TOKEN;
  vxlglog_log(
      VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
      "Send token to query task troupe: task: %p, type=%x, payload: %p, gang scheduling: %s",
      static_cast<void *>(t), type, payload, gang ? "true" : "false");
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, type, payload, nullptr, nullptr);
  vxlmrtst_send(self, t->task_vxlmqxq_task, &m,
                gang ? VXLMRTST_DIST_GANG_SCHED_DEF : VXLMRTST_DIST_BCAST_DEF);
}

// A local command of kind for each network input of t; tail (tail_len bytes) after each header.
void for_nw_inputs(vxlmrtsa_id_t self, vxlmqxq_t *q, vxlmqxq_task *t, ub4 kind, const char *line,
                   const void *tail = nullptr, size_t tail_len = 0) {
  for (ub4 i = 0; i < 2 && i < t->num_irel_vxlmqxq_task; ++i) {
    if (!t->is_in_nw_vxlmqxq_task[i] || t->in_rel_id_vxlmqxq_task[i] == nullptr) continue;
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "%s", line);
    const ub4 oid = vxlmdl_rel_get_oid(t->in_rel_id_vxlmqxq_task[i]);
    if (tail == nullptr)
      vxlmqxq_qdm_populate_and_send(self, q, oid, kind, 0);
    else if (!vxlmqxq_send_local_command(self, q, oid, kind, tail, tail_len))
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Query-data command %u for relation %u of query %llu not sent", kind, oid,
                  static_cast<unsigned long long>(q->rqid_vxlmqxq_t.qid_vxloqxq_rqid_t));
  }
}

// The query lets go of its network relations' entries. Sent before the query counts as ended: a
// run of its id from the same host is let in only then, so that run's set-up reaches the
// query-data actor after these and never takes this run's entries.
void let_go_of_entries(vxlmrtsa_id_t self, vxlmqxqj_actor_state *s) {
  vxlmqxq_t *q = s->query_vxlmqxqj_actor_state;
  if (s->entries_let_go || q == nullptr) return;
  s->entries_let_go = true;
  // Who frees the relation, and whether the other nodes hear of the query's withdrawal.
  ub1 tail[VXLMQXQ_QDM_DELETE_TAIL] = {
      VXLMQXQ_QDM_QUERY_FREES_REL,
      static_cast<ub1>(s->withdraws ? VXLMQXQ_QDM_WITHDRAWN_ELSEWHERE : 0)};
  // Cut short in its set-up, the query holds only the network relations its set-up got to, and
  // frees those at its end; the entries free the rest (an acknowledgement still on its way too).
  if (!s->setup_done)
    for (ub4 i = 0; i < s->n_announced; ++i) {
      tail[0] = vxlmqxq_frees_nw_rel(vxlmqxq_get_out_rel_id(q, s->announced[i]))
                    ? VXLMQXQ_QDM_QUERY_FREES_REL
                    : VXLMQXQ_QDM_ENTRY_FREES_REL;
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                  "Sending VXLOQXQ_QDMSG_DELETE_ENTRY_CMD for relation %u, freed by the %s",
                  s->announced[i], tail[0] == VXLMQXQ_QDM_QUERY_FREES_REL ? "query" : "entry");
      if (!vxlmqxq_send_local_command(self, q, s->announced[i], VXLOQXQ_QDMSG_DELETE_ENTRY_CMD,
                                      tail, sizeof(tail)))
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                    "DELETE_ENTRY for relation %u of query %llu not sent", s->announced[i],
                    static_cast<unsigned long long>(q->rqid_vxlmqxq_t.qid_vxloqxq_rqid_t));
    }
  tail[0] = VXLMQXQ_QDM_QUERY_FREES_REL;
  if (s->setup_done && q->tasks_vxlmqxq_t != nullptr)
    for (ub4 i = 0; i < q->n_tasks_vlxmqxq_t; ++i)
      if (runs(&q->tasks_vxlmqxq_t[i]))
        for_nw_inputs(self, q, &q->tasks_vxlmqxq_t[i], VXLOQXQ_QDMSG_DELETE_ENTRY_CMD,
                      "Sending VXLOQXQ_QDMSG_DELETE_ENTRY_CMD", tail, sizeof(tail));
  // Last: what other nodes sent for relations the query never took goes too.
  if (!vxlmqxq_send_local_command(self, q, 0, VXLOQXQ_QDMSG_QUERY_ENDED_CMD, nullptr, 0))
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "QUERY_ENDED for query %llu not sent",
                static_cast<unsigned long long>(q->rqid_vxlmqxq_t.qid_vxloqxq_rqid_t));
}

// The cleanup pass: the task actors destroy their task objects; the query
// goes when the last one has answered.
void start_cleanup(vxlmrtsa_id_t self, vxlmqxqj_actor_state *s) {
  vxlmqxq_t *q = s->query_vxlmqxqj_actor_state;
  let_go_of_entries(self, s);
  vxlmqxc_mark_ended(q);
  s->stage = Stage::kCleanup;
  s->done_setup_vxlmqxqj_actor_state = 0;
  for (ub4 i = 0; q != nullptr && q->tasks_vxlmqxq_t != nullptr && i < q->n_tasks_vlxmqxq_t; ++i) {
    vxlmqxq_task *t = &q->tasks_vxlmqxq_t[i];
    if (!runs(t)) continue;
    s->done_setup_vxlmqxqj_actor_state += vxlmrtst_get_dop(t->task_vxlmqxq_task);
    vxlmqxqj_send_to_task(self, t, VXLMQXQ_MSG_TYPE_CLEANUP, nullptr);
  }
  if (s->done_setup_vxlmqxqj_actor_state == 0 && s->pqas_awaited == 0) {
    destroy_and_end(self, s);
    return;
  }
  _vxlmrtsa_become(self, vxlmqxqj_cleanup_act, s);
}

// A promotion's answer, in whichever stage it comes: a failed one is reported in the query's
// status, and the relation it gives back is freed with the query.
void promotion_answered(vxlmqxqj_actor_state *s, vxlmrtsa_msg_t *msg) {
  vxlmqxq_t *q = s->query_vxlmqxqj_actor_state;
  if (s->pqas_awaited > 0) --s->pqas_awaited;
  void *pay = vxlmrtsa_msg_get_pay(msg);
  vxlmrtsa_msg_destroy(msg);
  if (q == nullptr) return;
  if (pay == VXLMDL_PRMTDONE_PROMOTED) {
    // The table is there: a soft abort from now on must not take its END_QUERY from the host.
    vxlmqxq_note_made_table(q);
    return;
  }
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "A promotion of query %llu failed",
              static_cast<unsigned long long>(q->rqid_vxlmqxq_t.qid_vxloqxq_rqid_t));
  q->status_vxlmqxq_t.fetch_or(VXLOQXQ_STATUS_ERROR);
  vxlmqxq_take_back_promoted(q, vxlmdl_prmtdone_returned(pay));
}

void vxlmqxqj_finish_query(vxlmrtsa_id_t self, vxlmqxqj_actor_state *s) {
  vxlmqxq_t *q = s->query_vxlmqxqj_actor_state;
  let_go_of_entries(self, s);
  // Ended before its host hears of it: the host's next query of this id is no twin of it.
  vxlmqxc_mark_ended(q);
  vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_QEXEC_COMP, "Sending VXLOQXQ_QDMSG_END_QUERY_CMD to RDBMS");
  vxlmqxq_qdm_populate_and_send(self, q, 0, VXLOQXQ_QDMSG_END_QUERY_CMD, VXLOQC_DEST_RDBMS);
  q->qprof_vxlmqxq_t.exec_end_vxlmqxs_qprof = now();
  q->qprof_vxlmqxq_t.cleanup_start_vxlmqxs_qprof = now();
  start_cleanup(self, s);
}

// A query withdrawn on this node (by its host, or at the loss of the connection its answers
// went to) is withdrawn on the plan's other nodes too, as its host would withdraw it there:
// they would otherwise wait for ever for the rows this node no longer sends them. A node that
// has ended the query already ignores it. answered: this node answered its host (a refusal), and
// so do the other nodes, whose host waits for their answers too.
void withdraw_on_other_nodes(const vxlmqxq_t *q, bool answered) {
  for (ub4 lid = 1; lid <= q->sdop_vxlmqxq_t; ++lid) {
    ub2 domain;
    ub2 node;
    if (!vxlgrtnw_get_clid_map(static_cast<ub2>(lid), &domain, &node) ||
        (domain == vxlcrtnw_gl_domain && node == vxlcrtnw_gl_node))
      continue;
    void *nw = nullptr;
    void *pay = nullptr;
    // The query's id and its host's foreground id: the other node's query of this id from
    // another host runs on.
    const ub8 fg = vxlmqxq_host_fg(q);
    const ub1 flag = answered ? VXLMQXQ_WITHDRAWAL_ANSWERED : 0;
    const size_t len = sizeof(vxloqxq_rqid_t) + sizeof(fg) + (answered ? sizeof(flag) : 0);
    vxlmrtnw_get_snd_buf(len, &nw, &pay);
    vxlgrtnw_destaddr_t d;
    vxlgrtnw_set_dpu_log_destaddr(&d, static_cast<ub2>(lid));
    if (pay != nullptr) {
      memcpy(pay, &q->rqid_vxlmqxq_t, sizeof(vxloqxq_rqid_t));
      memcpy(static_cast<ub1 *>(pay) + sizeof(vxloqxq_rqid_t), &fg, sizeof(fg));
      if (answered) memcpy(static_cast<ub1 *>(pay) + sizeof(vxloqxq_rqid_t) + sizeof(fg), &flag, 1);
      if (vxlmrtnw_send(&d, nw, len, VXLOMSG_MSG_TYPES_QUERY_SOFT_ABORT,
                        VXLOMSG_QUEUE_TYPES_DATA) == RT_OK)
        continue;
      vxlmrtm_free_nw(nw);
    }
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Query %llu: its withdrawal could not be sent to logical node %u",
                static_cast<unsigned long long>(q->rqid_vxlmqxq_t.qid_vxloqxq_rqid_t), lid);
  }
}

bool exchanges_with_peers(vxlmqxq_t *q);

// The query ends by another node's withdrawal that may be of an earlier run of its id: the other
// nodes, which may run this one and wait for its rows, hear of its end as of a refusal.
bool tells_peers(vxlmqxq_t *q) {
  return q != nullptr && q->tells_peers_vxlmqxq_t.load() && exchanges_with_peers(q);
}

// An abort (hard: answered with ABORT_DONE; soft: not answered) or a refusal. Its promotions,
// when on their way, are withdrawn with it; once one has taken effect the abort comes too late:
// the query ends as done when they answer, so that its host is told of the tables it made. The
// other nodes hear of a soft abort, and of a refusal (tell_others), as a withdrawal: a host's
// hard abort comes to each node from the host.
void abort_query(vxlmrtsa_id_t self, vxlmqxqj_actor_state *s, bool answer,
                 bool tell_others = false) {
  vxlmqxq_t *q = s->query_vxlmqxqj_actor_state;
  if (q != nullptr && !vxlmdl_prmt_gate_shut(&q->promote_gate_vxlmqxq_t)) {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP,
                "Query %llu: its promotion took effect before the abort came: it ends as done",
                static_cast<unsigned long long>(q->rqid_vxlmqxq_t.qid_vxloqxq_rqid_t));
    return;
  }
  const bool withdraws = q != nullptr && (!answer || tell_others) && !vxlmqx_is_stopping();
  if (!s->entries_let_go) s->withdraws = withdraws;
  let_go_of_entries(self, s);
  if (q != nullptr) {
    vxlmqxc_mark_ended(q);
    q->withdrawn_vxlmqxq_t.store(true, std::memory_order_relaxed);
    if (withdraws) withdraw_on_other_nodes(q, answer);
    // A query the node's stop cuts short has no result.
    if (vxlmqx_is_stopping()) q->status_vxlmqxq_t.fetch_or(VXLOQXQ_STATUS_ERROR);
    if (answer) vxlmqxqj_send_abort_to_fg(q, VXLOQXQ_QDMSG_ABORT_DONE_CMD, mapped_reason(q));
    q->qprof_vxlmqxq_t.exec_end_vxlmqxs_qprof = now();
    q->qprof_vxlmqxq_t.cleanup_start_vxlmqxs_qprof = now();
  }
  start_cleanup(self, s);
}

void refuse(vxlmrtsa_id_t self, vxlmqxqj_actor_state *s, const char *why) {
  vxlmqxq_t *q = s->query_vxlmqxqj_actor_state;
  vxlglog_log(
      VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Query %llu refused: %s",
      q != nullptr ? static_cast<unsigned long long>(q->rqid_vxlmqxq_t.qid_vxloqxq_rqid_t) : 0ull,
      why);
  if (q != nullptr) q->status_vxlmqxq_t.fetch_or(VXLOQXQ_STATUS_ERROR);
  // Its tasks send the other nodes nothing, not even their ends: they would wait for ever.
  abort_query(self, s, true, s->peers_wait);
}

// ---- Plan lookups ----

// The task whose operators read relation relid; null when none does.
vxloqc_task_t *vxlmqxqs_get_task_from_inrel(vxlmqxq_t *q, ub4 relid) {
  vxloqc_rqep_desc_t *p = q->qdag_vxlmqxq_t;
  const ub4 n = q->n_tasks_vlxmqxq_t;
  for (ub4 i = 0; i < n; ++i) {
    vxloqc_task_t *t = p->execordr_tasklist_vxloqc_rqep_desc_t[n - 1 - i];
    for (ub4 k = 0; k < t->opt_count_vxloqc_task_t; ++k) {
      vxloqc_phyopt_t *op = t->execordr_optlist_vxloqc_task_t[k];
      if (vxlmqc_phyopt_record_size(op->type_vxloqc_phyopt_t) == 0) continue;
      for (ub4 c = 0; c < op->old_nip_vxloqc_phyopt_t; ++c)
        if (op->old_ip_vxloqc_phyopt_t[c]->relid_vxloqc_relcol_t == relid) return t;
    }
  }
  return nullptr;
}

// ---- Run ----

void vxlmqxqj_switch_to_next_task(vxlmqxqj_actor_state *s) {
  vxlmqxq_t *q = s->query_vxlmqxqj_actor_state;
  for (sb4 i = s->cur_task_idx_vxlmqxqj_actor_state + 1; i < static_cast<sb4>(q->n_tasks_vlxmqxq_t);
       ++i)
    if (runs(&q->tasks_vxlmqxq_t[i])) {
      s->cur_task_idx_vxlmqxqj_actor_state = i;
      s->cur_task_vxlmqxqj_actor_state = &q->tasks_vxlmqxq_t[i];
      return;
    }
  s->cur_task_idx_vxlmqxqj_actor_state = static_cast<sb4>(q->n_tasks_vlxmqxq_t);
  s->cur_task_vxlmqxqj_actor_state = nullptr;
}

void vxlmqxqj_execute_task(vxlmrtsa_id_t self, vxlmqxqj_actor_state *s) {
  vxlmqxq_t *q = s->query_vxlmqxqj_actor_state;
  vxlmqxq_task *t = s->cur_task_vxlmqxqj_actor_state;
  if (!s->exec_started) {
    s->exec_started = true;
    q->qprof_vxlmqxq_t.exec_start_vxlmqxs_qprof = now();
  }
  s->done_exec_vxlmqxqj_actor_state = 0;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "Task %u (plan task %u) starts",
              t->taskid_vxlmqxq_task, t->plan_vxlmqxq_task->taskid_vxloqc_task_t);
  vxlmqxs_tprof &tp = q->qprof_vxlmqxq_t.tprof_vxlmqxs_qprof[t->taskid_vxlmqxq_task];
  tp.nw_wait_end_vxlmqxs_tprof = now();
  tp.texec_start_vxlmqxs_tprof = now();
  vxlmqxqj_send_to_task(self, t, VXLMQXQ_MSG_TYPE_EXEC_TOKEN, nullptr);
}

void wait_or_execute(vxlmrtsa_id_t self, vxlmqxqj_actor_state *s) {
  vxlmqxq_t *q = s->query_vxlmqxqj_actor_state;
  vxlmqxq_task *t = s->cur_task_vxlmqxqj_actor_state;
  if (t->num_nw_irel_vxlmqxq_task == 0) {
    vxlmqxqj_execute_task(self, s);
    return;
  }
  for_nw_inputs(self, q, t, VXLOQXQ_QDMSG_QUERY_WAITING_ON_DATA,
                "Sending VXLOQXQ_QDMSG_QUERY_WAITING_ON_DATA");
  q->qprof_vxlmqxq_t.tprof_vxlmqxs_qprof[t->taskid_vxlmqxq_task].nw_wait_start_vxlmqxs_tprof =
      now();
}

// A query whose rows are not all what it computed (a kernel failed, a task stopped short, a
// value overflowed and was stored wrapped) makes no table: its host takes it for failed, and the
// relation, never handed on, is freed with the query. A zero divisor leaves NULLs, a result.
bool outputs_sound(const vxlmqxq_t *q) {
  return (q->status_vxlmqxq_t.load() & (VXLOQXQ_STATUS_ERROR | VXLOQXQ_STATUS_OUT_OF_RANGE)) == 0;
}

void after_tasks(vxlmrtsa_id_t self, vxlmqxqj_actor_state *s) {
  vxlmqxq_t *q = s->query_vxlmqxqj_actor_state;
  if (q->n_pqas_vxlmqxq_t == 0) {
    vxlmqxqj_finish_query(self, s);
    return;
  }
  if (!outputs_sound(q)) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Query %llu ended with status %u: its %u post-query actions are not run",
                static_cast<unsigned long long>(q->rqid_vxlmqxq_t.qid_vxloqxq_rqid_t),
                q->status_vxlmqxq_t.load(), q->n_pqas_vxlmqxq_t);
    vxlmqxqj_finish_query(self, s);
    return;
  }
  s->stage = Stage::kPqas;
  s->pqas_awaited = vxlmqxq_run_pqas(q, self);
  if (s->pqas_awaited == 0) vxlmqxqj_finish_query(self, s);
}

// END_REL for the task's network output, so many that every consuming
// query-data actor counts as many as the query has nodes.
bool vxlmqxqj_send_end_rel_cmd_to_remote_nodes(vxlmqxqj_actor_state *s, vxlmqxq_task *t) {
  vxlmqxq_t *q = s->query_vxlmqxqj_actor_state;
  vxlmqxq_rel_id *out = t->out_rel_id_vxlmqxq_task;
  if (out == nullptr) return true;
  const ub4 oid = out->rel_id_vxlmqxq_rel_id;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "Sending VXLOQXQ_QDMSG_END_CMD oid = %u", oid);
  vxloqc_task_t *consumer = vxlmqxqs_get_task_from_inrel(q, oid);
  if (consumer == nullptr) {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP,
                "Relation %u has no consuming task: no END_REL sent", oid);
    return true;
  }
  const ub4 cf = consumer->info_vxloqc_task_t.sdop_vxloqc_taskinfo_t.flag_vxloqc_sdop_t;
  const bool one_producer = t->sdop_vxlmqxq_task == VXLOQC_SDOP_ONE_DPU;
  const ub4 times = one_producer ? q->sdop_vxlmqxq_t : 1;
  ub4 dest;
  if (cf == VXLOQC_SDOP_ALL_DPU) {
    dest = VXLOQC_DEST_VEXAL_BCAST;
  } else if (cf == VXLOQC_SDOP_ONE_DPU) {
    dest = t->out_dest_node_vxlmqxq_task == VXLOQC_DEST_VEXAL_BCAST ? VXLOQC_DEST_VEXAL_BCAST
                                                                    : VXLOQC_DEST_VEXAL_UCAST;
  } else {
    snprintf(s->reason, sizeof(s->reason), "relation %u is consumed by a task that no node runs",
             oid);
    return false;
  }
  // A consumer that misses one waits for ever: the query fails instead.
  for (ub4 i = 0; i < times; ++i)
    if (!vxlmqxq_qdm_send_end_rel(q, oid, dest, s->reason, sizeof(s->reason))) return false;
  return true;
}

void task_done(vxlmrtsa_id_t self, vxlmqxqj_actor_state *s) {
  vxlmqxq_t *q = s->query_vxlmqxqj_actor_state;
  vxlmqxq_task *t = s->cur_task_vxlmqxqj_actor_state;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "Task %u (plan task %u) done after %u EXEC_DONE",
              t->taskid_vxlmqxq_task, t->plan_vxlmqxq_task->taskid_vxloqc_task_t,
              s->done_exec_vxlmqxqj_actor_state);
  if (t->is_out_nw_vxlmqxq_task && t->out_dest_node_vxlmqxq_task != VXLOQC_DEST_RDBMS &&
      !vxlmqxqj_send_end_rel_cmd_to_remote_nodes(s, t)) {
    refuse(self, s, s->reason);
    return;
  }
  vxlmqxs_tprof &tp = q->qprof_vxlmqxq_t.tprof_vxlmqxs_qprof[t->taskid_vxlmqxq_task];
  tp.texec_end_vxlmqxs_tprof = now();
  tp.ran_vxlmqxs_tprof = true;
  vxlmqxqj_accumulate_tprof_texec_stats(q, &tp, s->qt_rts_vxlmqxqj_actor_state,
                                        s->done_exec_vxlmqxqj_actor_state < vxlmrt_get_num_cores()
                                            ? s->done_exec_vxlmqxqj_actor_state
                                            : vxlmrt_get_num_cores());
  vxlmqxqj_switch_to_next_task(s);
  if (s->cur_task_vxlmqxqj_actor_state != nullptr)
    wait_or_execute(self, s);
  else
    after_tasks(self, s);
}

// Every task this node runs builds its task object.
void start_tasks(vxlmrtsa_id_t self, vxlmqxqj_actor_state *s) {
  vxlmqxq_t *q = s->query_vxlmqxqj_actor_state;
  s->stage = Stage::kStart;
  s->qt_rts_vxlmqxqj_actor_state =
      static_cast<vxlmqxs_trt_stats **>(vxlmrtm_calloc(vxlmrt_get_num_cores() + 1, sizeof(void *)));
  if (s->qt_rts_vxlmqxqj_actor_state == nullptr) {
    refuse(self, s, "no memory for the job state");
    return;
  }
  for (ub4 i = 0; i < q->n_tasks_vlxmqxq_t; ++i) {
    vxlmqxq_task *t = &q->tasks_vxlmqxq_t[i];
    if (!runs(t)) continue;
    vxlmqxqj_send_to_task(self, t, VXLMQXQT_MSG_TYPE_SETUP, q);
    s->done_setup_vxlmqxqj_actor_state += vxlmrtst_get_dop(t->task_vxlmqxq_task);
  }
  _vxlmrtsa_become(self, vxlmqxqj_run_act, s);
  if (s->done_setup_vxlmqxqj_actor_state != 0) return;
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP,
              "Node not participating in query. Can send EOQ right away!");
  q->qprof_vxlmqxq_t.setup_end_vxlmqxs_qprof = now();
  s->stage = Stage::kRun;
  after_tasks(self, s);
}

void all_set_up(vxlmrtsa_id_t self, vxlmqxqj_actor_state *s) {
  vxlmqxq_t *q = s->query_vxlmqxqj_actor_state;
  s->stage = Stage::kRun;
  q->qprof_vxlmqxq_t.setup_end_vxlmqxs_qprof = now();
  // A task actor that could not build its task object has said why and set ERROR; so has
  // another node's withdrawal that came while the tasks were set up, whose abort waits behind
  // their replies.
  if (q->status_vxlmqxq_t.load() & VXLOQXQ_STATUS_ERROR) {
    refuse(self, s,
           q->peer_withdrew_vxlmqxq_t.load()
               ? "another node withdrew it while its tasks were set up"
               : "a task of the plan cannot run on this node");
    return;
  }
  for (ub4 i = 0; i < q->n_tasks_vlxmqxq_t; ++i) {
    vxlmqxq_task *t = &q->tasks_vxlmqxq_t[i];
    if (runs(t))
      for_nw_inputs(self, q, t, VXLOQXQ_QDMSG_QSETUP_COMPLETE_CMD,
                    "Sending VXLOQXQ_QDMSG_QSETUP_COMPLETE_CMD ");
  }
  s->cur_task_idx_vxlmqxqj_actor_state = -1;
  vxlmqxqj_switch_to_next_task(s);
  if (s->cur_task_vxlmqxqj_actor_state == nullptr)
    after_tasks(self, s);
  else
    wait_or_execute(self, s);
}

vxlocot_ret_t vxlmqxqj_run_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **state) {
  auto *s = static_cast<vxlmqxqj_actor_state *>(*state);
  vxlmqxq_t *q = s->query_vxlmqxqj_actor_state;
  const vxlmrtsa_msgt_t type = vxlmrtsa_msg_get_type(msg);
  switch (type) {
    case VXLMQXQ_MSG_TYPE_SETUP_DONE:
      vxlmrtsa_msg_destroy(msg);
      if (s->stage == Stage::kStart && s->done_setup_vxlmqxqj_actor_state > 0 &&
          --s->done_setup_vxlmqxqj_actor_state == 0)
        all_set_up(self, s);
      return OK_VXLOCOT_RET;
    case VXLMQXQ_MSG_TYPE_EXEC_RESUME: {
      vxlmrtsa_msg_destroy(msg);
      vxlmqxq_task *t = s->cur_task_vxlmqxqj_actor_state;
      if (s->stage != Stage::kRun || t == nullptr) return OK_VXLOCOT_RET;
      if (++t->n_nw_irel_ready_vxlmqxq_task == t->num_nw_irel_vxlmqxq_task)
        vxlmqxqj_execute_task(self, s);
      return OK_VXLOCOT_RET;
    }
    case VXLMQXQ_MSG_TYPE_NW_INPUT_LATE:
    case VXLMQXQ_MSG_TYPE_NW_INPUT_LOST: {
      const auto oid = static_cast<ub4>(reinterpret_cast<uintptr_t>(vxlmrtsa_msg_get_pay(msg)));
      vxlmrtsa_msg_destroy(msg);
      vxlmqxq_task *t = s->cur_task_vxlmqxqj_actor_state;
      // Only a task still waiting: one whose inputs completed meanwhile runs on.
      if (s->stage != Stage::kRun || t == nullptr ||
          t->n_nw_irel_ready_vxlmqxq_task >= t->num_nw_irel_vxlmqxq_task)
        return OK_VXLOCOT_RET;
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Query %llu ended with ERROR: task %u waits for relation %u, %s",
                  static_cast<unsigned long long>(q->rqid_vxlmqxq_t.qid_vxloqxq_rqid_t),
                  t->taskid_vxlmqxq_task, oid,
                  type == VXLMQXQ_MSG_TYPE_NW_INPUT_LATE
                      ? "which other nodes stopped sending"
                      : "which arrived without a packet it was sent");
      q->status_vxlmqxq_t.fetch_or(VXLOQXQ_STATUS_ERROR);
      vxlmqxqj_finish_query(self, s);
      return OK_VXLOCOT_RET;
    }
    case VXLMQXQ_MSG_TYPE_EXEC_DONE: {
      // The statistics stay the task actor's until its cleanup.
      auto *stats = static_cast<vxlmqxs_trt_stats *>(vxlmrtsa_msg_get_pay(msg));
      vxlmrtsa_msg_destroy(msg);
      vxlmqxq_task *t = s->cur_task_vxlmqxqj_actor_state;
      if (s->stage != Stage::kRun || t == nullptr) return OK_VXLOCOT_RET;
      const ub4 dop = vxlmrtst_get_dop(t->task_vxlmqxq_task);
      if (s->done_exec_vxlmqxqj_actor_state < vxlmrt_get_num_cores())
        s->qt_rts_vxlmqxqj_actor_state[s->done_exec_vxlmqxqj_actor_state] = stats;
      if (++s->done_exec_vxlmqxqj_actor_state == dop) task_done(self, s);
      return OK_VXLOCOT_RET;
    }
    case PRMTDONE_VXLMDL_MSGT:
      // Only the promotion's reply completes an action.
      promotion_answered(s, msg);
      if (s->stage == Stage::kPqas && s->pqas_awaited == 0) vxlmqxqj_finish_query(self, s);
      return OK_VXLOCOT_RET;
    case VXLMQXQ_MSG_TYPE_ABORT:
      vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_QEXEC_COMP, "Abort query");
      release(msg);
      abort_query(self, s, true, tells_peers(s->query_vxlmqxqj_actor_state));
      return OK_VXLOCOT_RET;
    case VXLMQXQ_MSG_TYPE_SOFT_ABORT:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "[qj_run_act:] got SOFT abort message, need to clean up ");
      release(msg);
      abort_query(self, s, false);
      return OK_VXLOCOT_RET;
    default:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Query job: message type 0x%x dropped", type);
      release(msg);
      return OK_VXLOCOT_RET;
  }
}

vxlocot_ret_t vxlmqxqj_cleanup_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **state) {
  auto *s = static_cast<vxlmqxqj_actor_state *>(*state);
  const vxlmrtsa_msgt_t type = vxlmrtsa_msg_get_type(msg);
  if (type == VXLMQXQ_MSG_TYPE_CLEANUP_DONE || type == PRMTDONE_VXLMDL_MSGT) {
    if (type == PRMTDONE_VXLMDL_MSGT) {
      promotion_answered(s, msg);
    } else {
      vxlmrtsa_msg_destroy(msg);
      if (s->done_setup_vxlmqxqj_actor_state == 0) return OK_VXLOCOT_RET;
      --s->done_setup_vxlmqxqj_actor_state;
    }
    if (s->done_setup_vxlmqxqj_actor_state == 0 && s->pqas_awaited == 0) destroy_and_end(self, s);
    return OK_VXLOCOT_RET;
  }
  // Aborts, and replies of task actors or the query-data actor that were
  // busy when the query ended: released and ignored. EXEC_DONE carries the
  // task actor's own statistics, which it frees itself.
  if (type == VXLMQXQ_MSG_TYPE_EXEC_DONE)
    vxlmrtsa_msg_destroy(msg);
  else
    release(msg);
  return OK_VXLOCOT_RET;
}

// ---- Pre-setup and setup ----

// A relation written for other nodes (one per partition, or all of them) rather than the host.
bool is_peer_network_rel(const vxloqc_intrel_t *ir) {
  const ub4 dest = ir->rainfo_vxloqc_intrel_t.dest_vxloqc_rainfo_t;
  return ir->strg_vxloqc_intrel_t == VXLOQC_STRG_TYPE_NETWORK &&
         (dest == VXLOQC_DEST_VEXAL_UCAST || dest == VXLOQC_DEST_VEXAL_BCAST);
}

// Calls fn(task, relation) for each relation of the plan written for other nodes, the tasks in
// reverse execution order; stops at the first call that returns false, and returns false then.
template <typename Fn>
bool each_peer_network_rel(vxlmqxq_t *q, Fn fn) {
  vxloqc_rqep_desc_t *p = q->qdag_vxlmqxq_t;
  const ub4 n = q->n_tasks_vlxmqxq_t;
  for (ub4 i = 0; i < n; ++i) {
    vxloqc_task_t *t = p->execordr_tasklist_vxloqc_rqep_desc_t[n - 1 - i];
    for (ub4 k = 0; k < t->opt_count_vxloqc_task_t; ++k) {
      vxloqc_phyopt_t *op = t->execordr_optlist_vxloqc_task_t[k];
      if (vxlmqc_phyopt_record_size(op->type_vxloqc_phyopt_t) == 0) continue;
      for (ub4 o = 0; o < op->nop_vxloqc_phyopt_t; ++o) {
        vxloqc_intrel_t *ir = &op->op_vxloqc_phyopt_t[o];
        if (is_peer_network_rel(ir) && !fn(t, ir)) return false;
      }
    }
  }
  return true;
}

// Whether the task that reads relation ir runs on this node.
bool read_here(vxlmqxq_t *q, const vxloqc_intrel_t *ir) {
  vxloqc_task_t *consumer = vxlmqxqs_get_task_from_inrel(q, ir->relid_vxloqc_intrel_t);
  return consumer != nullptr && vxlmqxqj_is_node_participating(consumer);
}

// This node writes or reads a relation that travels between the query's nodes.
bool exchanges_with_peers(vxlmqxq_t *q) {
  return !each_peer_network_rel(q, [q](vxloqc_task_t *t, vxloqc_intrel_t *ir) {
    return !vxlmqxqj_is_node_participating(t) && !read_here(q, ir);
  });
}

// Relations between nodes go to nodes 1..ndpu of the plan, and each receiver ends after ndpu
// ends of it: a node outside them would send rows past their end and wait for ends nobody
// sends it, a node the cluster does not know would never send its end. Such a plan is refused
// before any row moves.
bool query_nodes_fit(vxlmqxq_t *q, char *why, size_t n) {
  if (!exchanges_with_peers(q)) return true;
  const ub4 ndpu = q->qdag_vxlmqxq_t->syscfg_vxlrqc_rqep_desc_t.ndpu_vxloqc_syscfg_t;
  const ub4 self = vxlmrtnw_get_clid();
  if (self == 0 || self > ndpu) {
    snprintf(why, n,
             "its plan exchanges data between %u nodes, and this node (logical node %u) is not "
             "one of them",
             ndpu, self);
    return false;
  }
  for (ub4 c = 1; c <= ndpu; ++c) {
    ub2 domain = 0, node = 0;
    if (c > 0xFFFFu || !vxlgrtnw_get_clid_map(static_cast<ub2>(c), &domain, &node)) {
      snprintf(why, n,
               "its plan exchanges data between %u nodes, and logical node %u is not in the "
               "cluster",
               ndpu, c);
      return false;
    }
    // A later peer list may give this node another logical id, which it keeps until it
    // restarts: the peers then send its partitions to another node, and it would group theirs.
    if (c == self && (domain != vxlcrtnw_gl_domain || node != vxlcrtnw_gl_node)) {
      snprintf(why, n,
               "its plan exchanges data between %u nodes, and this node's logical node %u is "
               "domain %u node %u in the peer list",
               ndpu, c, domain, node);
      return false;
    }
  }
  return true;
}

bool vxlmqxqs_create_network_rels(vxlmrtsa_id_t self, vxlmqxqj_actor_state *s) {
  vxlmqxq_t *q = s->query_vxlmqxqj_actor_state;
  return each_peer_network_rel(q, [self, s, q](vxloqc_task_t *t, vxloqc_intrel_t *ir) {
    const ub4 f = t->info_vxloqc_task_t.sdop_vxloqc_taskinfo_t.flag_vxloqc_sdop_t;
    if ((f != VXLOQC_SDOP_ALL_DPU && f != VXLOQC_SDOP_ONE_DPU) || !read_here(q, ir)) return true;
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "Sending VXLOQXQ_QDMSG_SETUP_NW_REL %d\n",
                static_cast<int>(ir->relid_vxloqc_intrel_t));
    auto *grown = static_cast<ub4 *>(realloc(s->announced, sizeof(ub4) * (s->n_announced + 1)));
    if (grown == nullptr) return false;
    s->announced = grown;
    s->announced[s->n_announced++] = ir->relid_vxloqc_intrel_t;
    if (!vxlmqxq_qdm_populate_and_send(self, q, ir->relid_vxloqc_intrel_t,
                                       VXLOQXQ_QDMSG_SETUP_NW_REL, 0))
      return false;
    ++s->n_nw_rel_vxlmqxqj_actor_state;
    return true;
  });
}

void run_setup(vxlmrtsa_id_t self, vxlmqxqj_actor_state *s) {
  if (!vxlmqxqs_setup(self, s->query_vxlmqxqj_actor_state, s->nw_rel_vxlmqxqj_actor_state,
                      s->reason)) {
    refuse(self, s, s->reason);
    return;
  }
  s->setup_done = true;
  start_tasks(self, s);
}

vxlocot_ret_t pre_setup(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, vxlmqxqj_actor_state *s) {
  auto *cmd = static_cast<vxloqxq_query_t *>(msg->pay_vxlmrtsa_msg);
  const size_t len = msg->len_vxlmrtsa_msg;
  vxlmqc_read_status st = VXLMQC_READ_OK;
  vxloqc_rqep_desc_t *plan =
      s->parked_plan != nullptr ? s->parked_plan : vxlmqxqs_deserialize_qdag(cmd, len, &st);
  s->parked_plan = nullptr;
  vxlmqxq_t *q = nullptr;
  const char *why = nullptr;
  rt_error_t rc = RT_OK;
  if (plan == nullptr) {
    why = "its plan image";
  } else if ((rc = vxlmqxq_create(&q, &cmd->rqid_vxloqxq_query_t, cmd->txid_vxloqxq_query_t,
                                  cmd->jobid_vxloqxq_query_t.scn, plan, cmd)) != RT_OK) {
    why =
        rc == RT_ERR_OUTOFRANGE ? "no epoch free to protect its reads" : "no memory for the query";
  }
  if (rc == RT_ERR_OUTOFRANGE && vxlmqxc_wait_for_epoch(self, vxlmdl_ctx_get_epoch_mgr())) {
    // The epochs are held by queries that have ended, whose hosts may have heard of it already
    // and sent more: this one runs once such a query's cleanup gives its epoch back (or at
    // once, when one has been given back since it looked).
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                "Query %llu waits for the epoch of a query that has ended",
                static_cast<unsigned long long>(cmd->rqid_vxloqxq_query_t.qid_vxloqxq_rqid_t));
    s->parked = msg;
    s->parked_plan = plan;
    s->waits_for_epoch = true;
    vxlmqxc_announced_parked(self, true);
    return OK_VXLOCOT_RET;
  }
  if (why != nullptr) {
    // No query object: the command's own endpoint hears of it.
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Query %llu refused: %s",
                static_cast<unsigned long long>(cmd->rqid_vxloqxq_query_t.qid_vxloqxq_rqid_t), why);
    vxlmqxqj_send_abort_for_command(cmd, VXLOQXQ_REASON_OTHER_QEF_ERR);
    vxlcrtnw_host_query_over(msg->conn_vxlmrtsa_msg, cmd, len, VXLCRTNW_QUERY_REFUSED);
    release(msg);
    free_state(s);
    end_unregistered(self);
    return OK_VXLOCOT_RET;
  }
  vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_QEXEC_COMP,
              "Executing query: qid=%llu, fragment=%d, exec count=%d",
              static_cast<unsigned long long>(cmd->rqid_vxloqxq_query_t.qid_vxloqxq_rqid_t),
              cmd->rqid_vxloqxq_query_t.fr_vxloqxq_rqid_t,
              static_cast<int>(cmd->rqid_vxloqxq_query_t.excnt_vxloqxq_rqid_t));
  s->query_vxlmqxqj_actor_state = q;
  q->query_actor_vxlmqxq_t = self;
  q->conn_vxlmqxq_t = msg->conn_vxlmrtsa_msg;
  q->nwpay_vxlmqxq_t = msg->pay_vxlmrtsa_msg;
  q->nwpay_free_fp_vxlmqxq_t = msg->pay_free_vxlmrtsa_msg;
  q->nwpay_free_ctx_vxlmqxq_t = msg->pay_free_ctx_vxlmrtsa_msg;
  vxlmrtsa_msg_destroy(msg);
  vxlmrtsa_msgt_t aborted = 0;
  const bool alone = vxlmqxc_register_query_alone(q, &aborted);
  fipc_qname_t name = cmd->nwname_vxloqxq_query_t;
  q->has_host_vxlmqxq_t = name.ipaddr_fipc_qname != 0 && name.port_fipc_qname != 0;
  if (q->has_host_vxlmqxq_t) {
    vxlgrtnw_destaddr_t d;
    vxlgrtnw_cpy_destaddr(&d, &q->destaddr_vxlmqxq_t);
    if (vxlmrtnw_open_conn(&name, &d, nullptr) != RT_OK) {
      // Nobody to answer: the query ends without a word to the host.
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Query %llu ended: no connection to its host endpoint",
                  static_cast<unsigned long long>(q->rqid_vxlmqxq_t.qid_vxloqxq_rqid_t));
      q->has_host_vxlmqxq_t = false;
      // A twin of a running query withdraws nothing on the other nodes: keyed by the same id
      // and host, the withdrawal would end the running one there.
      abort_query(self, s, !alone);
      return OK_VXLOCOT_RET;
    }
  }
  // Registered before this: the stop's sweep of the registry either finds the query or came
  // before it.
  if (vxlmqx_is_stopping()) {
    refuse(self, s, "the node is stopping");
    return OK_VXLOCOT_RET;
  }
  if (!alone) {
    // Before any relation of it is announced: the running query's entries are keyed by the
    // same id and host, and stay its own.
    snprintf(s->reason, sizeof(s->reason),
             "a query of the same id from a host of the same foreground id (%#llx) runs on this "
             "node: between the nodes their rows could not be told apart",
             static_cast<unsigned long long>(vxlmqxq_host_fg(q)));
    refuse(self, s, s->reason);
    return OK_VXLOCOT_RET;
  }
  if (aborted != 0) {
    // Its host (or another node) aborted it while it waited to start: it ends as an abort of it
    // running would, before it reads or sends anything.
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP, "Query %llu aborted before it ran",
                static_cast<unsigned long long>(q->rqid_vxlmqxq_t.qid_vxloqxq_rqid_t));
    abort_query(self, s, aborted == VXLMQXQ_MSG_TYPE_ABORT, tells_peers(q));
    return OK_VXLOCOT_RET;
  }
  if (!query_nodes_fit(q, s->reason, sizeof(s->reason))) {
    refuse(self, s, s->reason);
    return OK_VXLOCOT_RET;
  }
  s->peers_wait = exchanges_with_peers(q);
  if (!vxlmqxqs_create_network_rels(self, s)) {
    refuse(self, s, "its network relations could not be announced");
    return OK_VXLOCOT_RET;
  }
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "#network relations=%u",
              s->n_nw_rel_vxlmqxqj_actor_state);
  if (s->n_nw_rel_vxlmqxqj_actor_state == 0) run_setup(self, s);
  return OK_VXLOCOT_RET;
}

}  // namespace

vxlocot_ret_t vxlmqxqs_pre_setup_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **state) {
  if (msg == nullptr) return OK_VXLOCOT_RET;
  auto *s = static_cast<vxlmqxqj_actor_state *>(*state);
  const vxlmrtsa_msgt_t type = vxlmrtsa_msg_get_type(msg);
  if (s == nullptr) {
    s = static_cast<vxlmqxqj_actor_state *>(vxlmrtm_calloc(1, sizeof(vxlmqxqj_actor_state)));
    vxlmutm_t *map = s != nullptr ? vxlmutm_alloc() : nullptr;
    if (map == nullptr || vxlmutm_init(map, 4, 16) != OK_VXLOCOT_RET) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "No memory for a query's setup state");
      if (type == VXLMRT_MSG_TYPES_NW && msg->len_vxlmrtsa_msg >= sizeof(vxloqxq_query_t)) {
        vxlmqxqj_send_abort_for_command(static_cast<vxloqxq_query_t *>(msg->pay_vxlmrtsa_msg),
                                        VXLOQXQ_REASON_OTHER_QEF_ERR);
        vxlcrtnw_host_query_over(msg->conn_vxlmrtsa_msg, msg->pay_vxlmrtsa_msg,
                                 msg->len_vxlmrtsa_msg, VXLCRTNW_QUERY_REFUSED);
      }
      vxlmrtm_free(map);
      vxlmrtm_free(s);
      release(msg);
      end_unregistered(self);
      return OK_VXLOCOT_RET;
    }
    s->nw_rel_vxlmqxqj_actor_state = map;
    s->stage = Stage::kPreSetup;
    _vxlmrtsa_become(self, vxlmqxqs_pre_setup_act, s);
  }
  switch (type) {
    case VXLMRT_MSG_TYPES_NW:
      if (s->query_vxlmqxqj_actor_state != nullptr || s->parked != nullptr) {
        release(msg);
        return OK_VXLOCOT_RET;
      }
      // Its host aborted the earlier run before it sent this one: this one comes once that
      // run has let go of what it held, rather than being refused as its twin.
      if (vxlmqxc_follow_aborted_twin(static_cast<vxloqxq_query_t *>(msg->pay_vxlmrtsa_msg),
                                      msg->conn_vxlmrtsa_msg, self)) {
        vxlglog_log(
            VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
            "Query %llu waits for the end of its earlier run, aborted",
            static_cast<unsigned long long>(static_cast<vxloqxq_query_t *>(msg->pay_vxlmrtsa_msg)
                                                ->rqid_vxloqxq_query_t.qid_vxloqxq_rqid_t));
        s->parked = msg;
        return OK_VXLOCOT_RET;
      }
      return pre_setup(self, msg, s);
    case VXLMQXQ_MSG_TYPE_TWIN_ENDED:
    case VXLMQXQ_MSG_TYPE_EPOCH_FREED: {
      vxlmrtsa_msg_destroy(msg);
      if (type == VXLMQXQ_MSG_TYPE_EPOCH_FREED) {
        s->waits_for_epoch = false;
        vxlmqxc_announced_parked(self, false);
      }
      vxlmrtsa_msg_t *cmd = s->parked;
      s->parked = nullptr;
      if (cmd == nullptr || s->query_vxlmqxqj_actor_state != nullptr) {
        if (cmd != nullptr) release(cmd);
        return OK_VXLOCOT_RET;
      }
      return pre_setup(self, cmd, s);
    }
    case VXLMQXQ_MSG_TYPE_NOT_QDM: {
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "Received network relation ACK");
      auto *pay = static_cast<ub1 *>(vxlmrtsa_msg_get_pay(msg));
      auto *h = reinterpret_cast<vxloqxq_qdnhdr *>(pay);
      vxlmdl_rel *rel = nullptr;
      memcpy(&rel, pay + VXLOQXQ_QDNHDR_SIZE, sizeof(rel));
      auto *key = static_cast<ub4 *>(vxlmrtm_malloc(sizeof(ub4)));
      bool ok = key != nullptr && rel != nullptr;
      if (ok) {
        *key = h->oid_vxloqxq_qdnhdr;
        vxlmutm_pair orig{};
        ok = vxlmutm_put(&orig, s->nw_rel_vxlmqxqj_actor_state, {key, rel}) == OK_VXLOCOT_RET;
        if (orig.key_vxlmutm_pair != nullptr) vxlmrtm_free(orig.key_vxlmutm_pair);
      }
      if (!ok) vxlmrtm_free(key);
      ++s->n_proc_nw_rel_vxlmqxqj_actor_state;
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "ACKS processed: %u",
                  s->n_proc_nw_rel_vxlmqxqj_actor_state);
      release(msg);
      if (!ok) {
        refuse(self, s, "a network relation could not be received");
        return OK_VXLOCOT_RET;
      }
      if (s->n_proc_nw_rel_vxlmqxqj_actor_state == s->n_nw_rel_vxlmqxqj_actor_state)
        run_setup(self, s);
      return OK_VXLOCOT_RET;
    }
    case VXLMQXQ_MSG_TYPE_ABORT:
    case VXLMQXQ_MSG_TYPE_SOFT_ABORT:
      release(msg);
      if (s->query_vxlmqxqj_actor_state == nullptr && s->parked != nullptr) {
        // Aborted while it waited for its earlier run (or an epoch): it never started.
        if (s->waits_for_epoch) vxlmqxc_stop_waiting_for_epoch(self);
        vxlmrtsa_msg_t *cmd = s->parked;
        auto *q = static_cast<vxloqxq_query_t *>(cmd->pay_vxlmrtsa_msg);
        vxlglog_log(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP,
                    "Query %llu aborted while it waited for its earlier run",
                    static_cast<unsigned long long>(q->rqid_vxloqxq_query_t.qid_vxloqxq_rqid_t));
        if (type == VXLMQXQ_MSG_TYPE_ABORT)
          vxlmqxqj_send_abort_for_command(
              q, vxlmqx_is_stopping() ? VXLOQXQ_REASON_OTHER_QEF_ERR : VXLOQXQ_REASON_FENCE_ACK);
        vxlcrtnw_host_query_over(cmd->conn_vxlmrtsa_msg, cmd->pay_vxlmrtsa_msg,
                                 cmd->len_vxlmrtsa_msg, VXLCRTNW_QUERY_REFUSED);
        free_state(s);
        end_unregistered(self);
        return OK_VXLOCOT_RET;
      }
      abort_query(self, s, type == VXLMQXQ_MSG_TYPE_ABORT,
                  type == VXLMQXQ_MSG_TYPE_ABORT && tells_peers(s->query_vxlmqxqj_actor_state));
      return OK_VXLOCOT_RET;
    default:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Query pre-setup: message type 0x%x dropped",
                  type);
      release(msg);
      return OK_VXLOCOT_RET;
  }
}
