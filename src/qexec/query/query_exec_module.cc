#include "qexec/query/query_exec_module.h"

#include <cstring>

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/actor/data_layer_context.h"
#include "control/ha_module.h"
#include "control/receive_path.h"
#include "qexec/query/query_data.h"
#include "runtime/jobs.h"
#include "runtime/message_header.h"
#include "runtime/troupes.h"

// The control thread finds a host's queries by the listener their command names.
static_assert(offsetof(vxloqxq_query_t, nwname_vxloqxq_query_t) == VXLCRTNW_QUERY_NWNAME_OFFSET);
static_assert(offsetof(vxloqxq_query_t, sz_qdag_vxloqxq_query_t) ==
              VXLCRTNW_QUERY_PLAN_SIZE_OFFSET);

vxlgrtb_module_t vxlmqx_module = {vxlmqxb_module_startup, vxlmqxb_module_shutdown,
                                  VXLGRTB_MODULE_QX, "Query Execution Framework"};

std::atomic<ub4> vxlmqxq_query_count{0};

namespace {

void release_ctx(vxlmqx_ctx_t *c) {
  if (c == nullptr) return;
  if (c->qry_data_map_vxlmqx_ctx != nullptr) {
    vxlmutm_free(c->qry_data_map_vxlmqx_ctx);
    vxlmrtm_free(c->qry_data_map_vxlmqx_ctx);
  }
  vxlmqxc_destroy(c->qctx_vxlmqx_ctx);
  vxlmrtm_free(c);
}

bool add_actor(vxlmrtsa_id_t *id, vxlmrtsa_actor_types type, vxlmrtsa_act_fp act,
               const char *what) {
  if (vxlmrtsa_add(id, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH, type, act, nullptr) !=
      OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Could not create the %s", what);
    return false;
  }
  return true;
}

bool listen_for(vxlmrtsa_id_t id, vxlomsg_msg_types_t type, const char *what) {
  if (vxlmrtj_add_msg_actor(id, type) != RT_OK) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Could not register the %s", what);
    return false;
  }
  return true;
}

}  // namespace

rt_error_t vxlmqxb_module_startup(void **ctx, vxlgrtb_params_t *params) {
  (void)params;
  if (ctx != nullptr) *ctx = nullptr;
  auto *c = static_cast<vxlmqx_ctx_t *>(vxlmrtm_calloc(1, sizeof(vxlmqx_ctx_t)));
  if (c == nullptr) return RT_ERR_MEM_ALLOCATION;
  if (vxlmqxc_create(&c->qctx_vxlmqx_ctx) != RT_OK) {
    release_ctx(c);
    return RT_ERR_MEM_ALLOCATION;
  }
  c->qry_data_map_vxlmqx_ctx = vxlmutm_alloc();
  if (c->qry_data_map_vxlmqx_ctx == nullptr ||
      vxlmutm_init(c->qry_data_map_vxlmqx_ctx, sizeof(vxlmqxq_qdm_key), 128) != OK_VXLOCOT_RET) {
    vxlmrtm_free(c->qry_data_map_vxlmqx_ctx);
    c->qry_data_map_vxlmqx_ctx = nullptr;
    release_ctx(c);
    return RT_ERR_MEM_ALLOCATION;
  }
  // The context is published before the actors exist: they read it.
  vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_QX, c);
  bool ok =
      add_actor(&c->qry_actor_vxlmqx_ctx, VXLMRTSA_QUERY_CMD_HANDLER_ACTOR_TYPE, vxlmqxq_qry_act,
                "query command actor") &&
      listen_for(c->qry_actor_vxlmqx_ctx, VXLOMSG_MSG_TYPES_QUERY, "query command actor") &&
      listen_for(c->qry_actor_vxlmqx_ctx, VXLOMSG_MSG_TYPES_QUERY_SOFT_ABORT,
                 "query command actor") &&
      add_actor(&c->res_actor_vxlmqx_ctx, VXLMRTSA_QUERY_RESULTS_ACTOR_TYPE, vxlmqxq_res_act,
                "results actor") &&
      listen_for(c->res_actor_vxlmqx_ctx, VXLOMSG_MSG_TYPES_RESULTS, "results actor") &&
      add_actor(&c->qry_data_actor_vxlmqx_ctx, VXLMRTSA_QUERY_DATA_ACTOR_TYPE, vxlmqxq_qry_data_act,
                "query-data actor") &&
      listen_for(c->qry_data_actor_vxlmqx_ctx, VXLOMSG_MSG_TYPES_QUERY_DATA, "query-data actor") &&
      listen_for(c->qry_data_actor_vxlmqx_ctx, VXLOMSG_MSG_TYPES_QUERY_BCAST, "query-data actor");
  if (!ok) {
    // Actors already made go with the scheduler module's sweep.
    vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_QX, nullptr);
    release_ctx(c);
    return RT_ERR_UNKNOWN;
  }
  // The HA module, started later, asks for the actor during its own start.
  vxlgrtnc_set_module_actor(VXLGRTB_MODULE_QX, vxlmqx_get_query_actor);
  if (ctx != nullptr) *ctx = c;
  return RT_OK;
}

rt_error_t vxlmqxb_module_shutdown(void *ctx) {
  // The actors went with their cores' schedulers; the entries left in the query-data map go
  // with their relations, which nothing else frees.
  if (ctx != nullptr && vxlgrtnc_get_module_ctx(VXLGRTB_MODULE_QX) == ctx)
    vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_QX, nullptr);
  auto *c = static_cast<vxlmqx_ctx_t *>(ctx);
  if (c != nullptr) vxlmqxq_qdm_release_entries(c->qry_data_map_vxlmqx_ctx);
  release_ctx(c);
  return RT_OK;
}

vxlmqx_ctx_t *vxlmqx_get_ctx() {
  return static_cast<vxlmqx_ctx_t *>(vxlgrtnc_get_module_ctx(VXLGRTB_MODULE_QX));
}

vxlmqxc_t *vxlmqx_get_query_ctx() {
  vxlmqx_ctx_t *c = vxlmqx_get_ctx();
  return c == nullptr ? nullptr : c->qctx_vxlmqx_ctx;
}

vxlmutm_t *vxlmqxq_qdm_get_ctx() {
  vxlmqx_ctx_t *c = vxlmqx_get_ctx();
  return c == nullptr ? nullptr : c->qry_data_map_vxlmqx_ctx;
}

vxlmrtsa_id_t vxlmqxq_qdm_get_actor() {
  vxlmqx_ctx_t *c = vxlmqx_get_ctx();
  return c == nullptr ? 0 : c->qry_data_actor_vxlmqx_ctx;
}

bool vxlmqx_is_stopping() {
  vxlmqx_ctx_t *c = vxlmqx_get_ctx();
  return c != nullptr && c->stopping_vxlmqx_ctx.load();
}

void vxlmqx_note_query_ending() {
  vxlmqx_ctx_t *c = vxlmqx_get_ctx();
  if (c != nullptr) c->ending_vxlmqx_ctx.fetch_add(1);
}

ub8 vxlmqx_get_query_actor() {
  vxlmqx_ctx_t *c = vxlmqx_get_ctx();
  return c == nullptr ? 0 : c->qry_actor_vxlmqx_ctx;
}

namespace {

void drop(vxlmrtsa_msg_t *msg) {
  vxlmrtsa_msg_free_pay(msg);
  vxlmrtsa_msg_destroy(msg);
}

// A QUERY frame refused before any job took it: its host connection's note of it ends, then the
// frame goes.
void drop_refused(vxlmrtsa_msg_t *msg) {
  vxlcrtnw_host_query_over(msg->conn_vxlmrtsa_msg, msg->pay_vxlmrtsa_msg, msg->len_vxlmrtsa_msg,
                           VXLCRTNW_QUERY_REFUSED);
  drop(msg);
}

// A QUERY frame: the command is checked as far as the job needs it (the
// dependency list), then handed to a new job actor that runs once the
// listed jobs are done.
void new_query(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg) {
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "[vxlmqxq_qry_act] New query command: ptr=%p",
              msg->pay_vxlmrtsa_msg);
  const size_t len = msg->len_vxlmrtsa_msg;
  if (len < sizeof(vxloqxq_query_t) ||
      reinterpret_cast<uintptr_t>(msg->pay_vxlmrtsa_msg) % 8 != 0) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, 0,
                        "QUERY frame of %zu bytes dropped: too short for the command", len);
    drop_refused(msg);
    return;
  }
  auto *cmd = static_cast<vxloqxq_query_t *>(msg->pay_vxlmrtsa_msg);
  const sb8 off = cmd->off_deplst_vxloqxq_query_t;
  const ub8 dep_bytes = static_cast<ub8>(cmd->cnt_deplst_vxloqxq_query_t) * sizeof(vxlocot_jobid);
  if (off < 0 || static_cast<ub8>(off) > len || dep_bytes > len - static_cast<ub8>(off)) {
    vxlglog_log_limited(
        VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, 0,
        "Query %llu refused: dependency list outside the frame",
        static_cast<unsigned long long>(cmd->rqid_vxloqxq_query_t.qid_vxloqxq_rqid_t));
    vxlmqxqj_send_abort_for_command(cmd, VXLOQXQ_REASON_OTHER_QEF_ERR);
    drop_refused(msg);
    return;
  }
  static const vxlocot_jobid kNoJob = {};
  if (cmd->cnt_deplst_vxloqxq_query_t > 0 &&
      memcmp(&cmd->jobid_vxloqxq_query_t, &kNoJob, sizeof(kNoJob)) == 0) {
    // The job table takes no job without an id: the query would wait forever.
    vxlglog_log_limited(
        VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, 0, "Query %llu refused: dependencies without a job id",
        static_cast<unsigned long long>(cmd->rqid_vxloqxq_query_t.qid_vxloqxq_rqid_t));
    vxlmqxqj_send_abort_for_command(cmd, VXLOQXQ_REASON_OTHER_QEF_ERR);
    drop_refused(msg);
    return;
  }
  vxlocot_jobid deps[255];
  const ub4 ndeps = cmd->cnt_deplst_vxloqxq_query_t;
  memcpy(deps, reinterpret_cast<ub1 *>(cmd) + off, dep_bytes);
  vxlocot_jobid own = cmd->jobid_vxloqxq_query_t;
  vxlmrtsa_id_t job = 0;
  // Job ids are the host's own: another host's job of the same id neither replaces this one nor
  // is waited for by it.
  if (vxlmrtsa_add_job(&job, self, VXLMRTSA_PRIO_LOW, VXLMRTSA_QUERY_JOB_ACTOR_TYPE,
                       vxlmqxqs_pre_setup_act, nullptr, &own, deps, ndeps,
                       cmd->pid_vxloqxq_query_t) != OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Query %llu refused: no job actor",
                static_cast<unsigned long long>(cmd->rqid_vxloqxq_query_t.qid_vxloqxq_rqid_t));
    vxlmqxqj_send_abort_for_command(cmd, VXLOQXQ_REASON_OTHER_QEF_ERR);
    drop_refused(msg);
    return;
  }
  // Before the job can take the command: an abort of the query before it registers (while it
  // waits for its dependencies, say) is kept for it.
  if (!vxlmqxc_announce(cmd, msg->conn_vxlmrtsa_msg, job))
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Query %llu: no memory to note it, an abort before it starts is lost",
                static_cast<unsigned long long>(cmd->rqid_vxloqxq_query_t.qid_vxloqxq_rqid_t));
  if (vxlmrtsa_msg_send(self, job, msg) != OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Query command could not reach its job actor");
    vxlmqxc_forget_announced(job);
    drop_refused(msg);
    return;
  }
  vxlmqxq_query_count.fetch_add(1);
  vxlmrtsa_msg_destroy(msg);
}

// Another node withdrew a query this node does not run (its host never sent it here, or it has
// ended here): what the nodes sent here for it must not wait for a later query of the same id
// from that host, which would take it for its own. conn: the connection the withdrawal came on,
// behind what that node sent here before it. refused: that node refused the query.
void withdrawn_elsewhere(vxlmrtsa_id_t self, const vxloqxq_rqid_t &id, ub8 fg, ub8 conn,
                         bool refused) {
  auto *cmd = static_cast<ub1 *>(vxlmrtm_malloc(VXLOQXQ_QDNHDR_SIZE));
  if (cmd == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Query %llu: no memory to drop what its peers sent for it",
                static_cast<unsigned long long>(id.qid_vxloqxq_rqid_t));
    return;
  }
  vxloqxq_qdnhdr_init(reinterpret_cast<vxloqxq_qdnhdr *>(cmd), &id, fg, refused ? 1 : 0, 1,
                      VXLOQXQ_QDMSG_WITHDRAWN_CMD);
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, VXLMQXQ_MSG_TYPE_NOT_QDM, cmd, vxlmrtsa_msg_free_payload, nullptr);
  m.len_vxlmrtsa_msg = VXLOQXQ_QDNHDR_SIZE;
  m.conn_vxlmrtsa_msg = conn;
  if (vxlmrtsa_msg_send(self, vxlmqxq_qdm_get_actor(), &m) != OK_VXLOCOT_RET) vxlmrtm_free(cmd);
}

// Every running query gets an abort message of the given type.
void abort_all(vxlmrtsa_id_t self, vxlmrtsa_msgt_t type) {
  vxlmqxq_active_rqid ids;
  ids.num_vxlmqxq_active_rqid = vxlmqxc_get_num_queries();
  ids.arr_vxlmqxq_active_rqid = static_cast<vxloqxq_rqid_t *>(
      vxlmrtm_calloc(ids.num_vxlmqxq_active_rqid + 1, sizeof(vxloqxq_rqid_t)));
  ids.conn_vxlmqxq_active_rqid =
      static_cast<ub8 *>(vxlmrtm_calloc(ids.num_vxlmqxq_active_rqid + 1, sizeof(ub8)));
  if (ids.arr_vxlmqxq_active_rqid == nullptr || ids.conn_vxlmqxq_active_rqid == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "No memory to abort the running queries");
    vxlmrtm_free(ids.arr_vxlmqxq_active_rqid);
    vxlmrtm_free(ids.conn_vxlmqxq_active_rqid);
    return;
  }
  const ub4 n = vxlmqxc_cpy_active_rqid(&ids);
  for (ub4 i = 0; i < n; ++i)
    vxlmqxc_trigger_query_abort(&ids.arr_vxlmqxq_active_rqid[i], ids.conn_vxlmqxq_active_rqid[i],
                                self, type);
  vxlmrtm_free(ids.arr_vxlmqxq_active_rqid);
  vxlmrtm_free(ids.conn_vxlmqxq_active_rqid);
}

void nodes_down(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              " [vxlmqxq_qry_act] VXLMQXQ_MSG_TYPE_NODES_DOWN:: ptr=%p", msg->pay_vxlmrtsa_msg);
  abort_all(self, VXLMQXQ_MSG_TYPE_ABORT);
  // Before any later query's set-up reaches the query-data actor.
  if (const vxlmrtsa_id_t qdm = vxlmqxq_qdm_get_actor(); qdm != 0) {
    vxlmrtsa_msg_t m;
    vxlmrtsa_msg_init(&m, VXLMQXQ_MSG_TYPE_NODES_DOWN, nullptr, nullptr, nullptr);
    vxlmrtsa_msg_send(self, qdm, &m);
  }
}

// The stop's waiter hears once no query is left, and whether one ended since the stop began
// (a non-null payload): what such a query handed on to be freed still is.
void answer_stop_when_idle(vxlmrtsa_id_t self, bool ended) {
  vxlmqx_ctx_t *c = vxlmqx_get_ctx();
  if (c == nullptr || c->stop_waiter_vxlmqx_ctx == 0) return;
  // The registry first: a query leaves it only after it is counted as ending, and its
  // QUERY_DONE comes to this actor, so one of the two counts still holds it. A query not
  // registered yet (waiting for the jobs it depends on, which the stop ends) still runs and
  // answers its host: it counts from its announcement, and its job actor tells this actor
  // when it ends before it registers (UNREGISTERED_DONE).
  if (vxlmqxc_get_num_queries_and_announced() != 0 || c->ending_vxlmqx_ctx.load() != 0) return;
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, VXLMRT_MSG_TYPES_STOP_QUERIES,
                    reinterpret_cast<void *>(static_cast<uintptr_t>(ended ? 1 : 0)), nullptr,
                    nullptr);
  vxlmrtsa_msg_send(self, c->stop_waiter_vxlmqx_ctx, &m);
  c->stop_waiter_vxlmqx_ctx = 0;
}

// The flag first: a query registering meanwhile is either in the copy of the registry or sees
// the flag and ends by itself.
void stop_queries(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg) {
  vxlmqx_ctx_t *c = vxlmqx_get_ctx();
  if (c == nullptr) return;
  c->stopping_vxlmqx_ctx.store(true);
  c->stop_waiter_vxlmqx_ctx = vxlmrtsa_msg_get_sender(msg);
  const ub4 n = vxlmqxc_get_num_queries();
  if (n > 0)
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP, "The node stops: %u running queries end", n);
  abort_all(self, VXLMQXQ_MSG_TYPE_ABORT);
  answer_stop_when_idle(self, false);
}

}  // namespace

vxlocot_ret_t vxlmqxq_qry_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **) {
  if (msg == nullptr) return OK_VXLOCOT_RET;
  switch (vxlmrtsa_msg_get_type(msg)) {
    case VXLMRT_MSG_TYPES_NW: {
      auto *pay = static_cast<ub1 *>(msg->pay_vxlmrtsa_msg);
      // The network header stands right in front of the payload.
      ub4 nwtype = 0;
      memcpy(&nwtype, pay - 12, sizeof(nwtype));
      if (nwtype == VXLOMSG_MSG_TYPES_QUERY_SOFT_ABORT) {
        vxlglog_log_limited(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP, msg->conn_vxlmrtsa_msg,
                            "\n[vxlmqxq_cmd] Qry Actor gets Soft Abort from FG:ptr=%p",
                            static_cast<void *>(pay));
        if (msg->len_vxlmrtsa_msg < sizeof(vxloqxq_rqid_t)) {
          vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, 0,
                              "Soft abort of %u bytes dropped: no query id", msg->len_vxlmrtsa_msg);
        } else {
          vxloqxq_rqid_t id;
          memcpy(&id, pay, sizeof(id));
          // A host's own soft abort, or the node's withdrawal of a host's query, comes with
          // the host connection that sent the query: only that connection's query of the id
          // ends. Another node's withdrawal names the host's foreground id behind the query id
          // (a host's soft abort never does: the receive path passes its query id alone).
          ub8 fg = 0;
          const bool from_node = msg->len_vxlmrtsa_msg >= sizeof(id) + sizeof(fg);
          if (from_node) memcpy(&fg, pay + sizeof(id), sizeof(fg));
          const bool answered = from_node && msg->len_vxlmrtsa_msg > sizeof(id) + sizeof(fg) &&
                                (pay[sizeof(id) + sizeof(fg)] & VXLMQXQ_WITHDRAWAL_ANSWERED);
          // A refusal's withdrawal that no run here took is of the run still to come.
          bool noted = false;
          if (!vxlmqxc_trigger_query_abort(
                  &id, msg->conn_vxlmrtsa_msg, self,
                  answered ? VXLMQXQ_MSG_TYPE_ABORT : VXLMQXQ_MSG_TYPE_SOFT_ABORT,
                  from_node ? &fg : nullptr, &noted) &&
              from_node)
            withdrawn_elsewhere(self, id, fg, msg->conn_vxlmrtsa_msg, answered && !noted);
        }
        drop(msg);
        return OK_VXLOCOT_RET;
      }
      new_query(self, msg);
      return OK_VXLOCOT_RET;
    }
    case VXLMQXQ_MSG_TYPE_NODES_DOWN:
      nodes_down(self, msg);
      break;
    case VXLMRT_MSG_TYPES_STOP_QUERIES:
      stop_queries(self, msg);
      break;
    case VXLMQXQ_MSG_TYPE_CLOCK: {
      // The query-data actor times the waits for other nodes' rows, and for the queries of
      // rows other nodes sent first; idle, nothing waits.
      const vxlmrtsa_id_t qdm = vxlmqxq_qdm_get_actor();
      if (qdm != 0 && (vxlmqxc_get_num_queries() > 0 || vxlmqxq_qdm_waiting_entries() > 0)) {
        vxlmrtsa_msg_t m;
        vxlmrtsa_msg_init(&m, VXLMQXQ_MSG_TYPE_CLOCK, nullptr, nullptr, nullptr);
        vxlmrtsa_msg_send(self, qdm, &m);
      }
      break;
    }
    case VXLMQXQ_MSG_TYPE_UNREGISTERED_DONE:
      answer_stop_when_idle(self, true);
      break;
    case VXLMQXQ_MSG_TYPE_QUERY_DONE: {
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                  "[vxlmqxq_qry_act] VXLMQXQ_MSG_TYPE_QUERY_DONE:: ptr=%p", msg->pay_vxlmrtsa_msg);
      if (vxlmqx_ctx_t *c = vxlmqx_get_ctx(); c != nullptr && c->ending_vxlmqx_ctx.load() > 0)
        c->ending_vxlmqx_ctx.fetch_sub(1);
      const vxlmrtst_id_t dlc = vxlmdl_ctx_get_dlc_troupe();
      if (dlc != 0) {
        vxlmrtsa_msg_t m;
        vxlmrtsa_msg_init(&m, DLC_END_VXLMDL_MSGT, nullptr, nullptr, nullptr);
        vxlmrtst_dist_bcast_send(self, dlc, &m);
      }
      answer_stop_when_idle(self, true);
      break;
    }
    default:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Query command actor: message type 0x%x dropped", vxlmrtsa_msg_get_type(msg));
      break;
  }
  drop(msg);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmqxq_res_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  if (msg != nullptr) drop(msg);
  return OK_VXLOCOT_RET;
}
