#include "qexec/query_exec_module.h"

#include "runtime/message_header.h"
#include "runtime/jobs.h"
#include "base/logging.h"
#include "base/memory.h"

vxlgrtb_module_t vxlmqx_module = {vxlmqxb_module_startup, vxlmqxb_module_shutdown,
                                  VXLGRTB_MODULE_QX, "Query Execution Framework"};

rt_error_t vxlmqxb_module_startup(void **ctx, vxlgrtb_params_t *params) {
  (void)params;
  if (ctx != nullptr) *ctx = nullptr;
  auto *c = static_cast<vxlmqx_ctx_t *>(vxlmrtm_calloc(1, sizeof(vxlmqx_ctx_t)));
  if (c == nullptr) return RT_ERR_MEM_ALLOCATION;
  if (vxlmrtsa_add(&c->query_actor_vxlmqx_ctx, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                   VXLMRTSA_QUERY_CMD_HANDLER_ACTOR_TYPE, vxlmqxq_qry_act, c) != OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Could not create the query command actor");
    vxlmrtm_free(c);
    return RT_ERR_UNKNOWN;
  }
  if (vxlmrtj_add_msg_actor(c->query_actor_vxlmqx_ctx, VXLOMSG_MSG_TYPES_QUERY) != RT_OK ||
      vxlmrtj_add_msg_actor(c->query_actor_vxlmqx_ctx, VXLOMSG_MSG_TYPES_QUERY_SOFT_ABORT) !=
          RT_OK) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Could not register the query command actor");
    vxlmrtsa_kill(c->query_actor_vxlmqx_ctx);
    vxlmrtm_free(c);
    return RT_ERR_UNKNOWN;
  }
  // The HA module, started later, asks for the actor during its own start.
  vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_QX, c);
  vxlgrtnc_set_module_actor(VXLGRTB_MODULE_QX, vxlmqx_get_query_actor);
  if (ctx != nullptr) *ctx = c;
  return RT_OK;
}

rt_error_t vxlmqxb_module_shutdown(void *ctx) {
  // The actor went with its core's scheduler (or, never listed, with the
  // scheduler module's sweep of the actor tables).
  if (ctx != nullptr && vxlgrtnc_get_module_ctx(VXLGRTB_MODULE_QX) == ctx)
    vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_QX, nullptr);
  vxlmrtm_free(ctx);
  return RT_OK;
}

ub8 vxlmqx_get_query_actor() {
  auto *c = static_cast<vxlmqx_ctx_t *>(vxlgrtnc_get_module_ctx(VXLGRTB_MODULE_QX));
  return c == nullptr ? 0 : c->query_actor_vxlmqx_ctx;
}

vxlocot_ret_t vxlmqxq_qry_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  if (msg == nullptr) return OK_VXLOCOT_RET;
  if (msg->type_vxlmrtsa_msg == VXLMQXQ_MSG_TYPE_NODES_DOWN) {
    // No query runs yet, so there is none to abort.
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                " [vxlmqxq_qry_act] VXLMQXQ_MSG_TYPE_NODES_DOWN:: ptr=%p", msg->pay_vxlmrtsa_msg);
  } else {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP,
                "Query message of type %x dropped: no query engine", msg->type_vxlmrtsa_msg);
  }
  vxlmrtsa_msg_free_pay(msg);
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}
