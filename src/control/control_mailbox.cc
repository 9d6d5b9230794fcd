#include "control/control_mailbox.h"

#include <cstddef>
#include <cstring>

#include "base/logging.h"
#include "base/memory.h"

vxlgrtmb_handlers_storage_t vxlcrtmbp_handlers;
vxlgrtmb_ctx_t vxlcrtmb_ctx;
vxlcrtmb_send_q_head_t vxlcrtmb_sendq;

void vxlcrtmb_setup() {
  vxloutl_create(&vxlcrtmb_sendq.lhead_vxlcrtmb_send_q_head, sizeof(vxlcrtmb_send_q_t),
                 offsetof(vxlcrtmb_send_q_t, list_vxlcrtmb_send_q));
  vxlcrtmb_sendq.count_vxlcrtmb_send_q_head = 0;
  vxlcrtmb_sendq.max_vxlcrtmb_send_q_head = 0;
  vxlcrtmbp_setup();
}

void vxlcrtmbp_setup() {
  vxlcrtmb_ctx.if_vxlgrtmb_ctx.init = vxlcrtmbp_init;
  vxlcrtmb_ctx.if_vxlgrtmb_ctx.send = vxlcrtmb_send;
  vxlcrtmb_ctx.if_vxlgrtmb_ctx.register_handler = vxlcrtmbp_register_handler;
  vxlcrtmb_ctx.if_vxlgrtmb_ctx.consume = vxlcrtmbp_consume_msg;
  vxlcrtmb_ctx.handlers_vxlgrtmb_ctx = &vxlcrtmbp_handlers;
  vxlcrtmbp_init(&vxlcrtmb_ctx);
}

void vxlcrtmbp_init(vxlgrtmb_ctx_t *ctx) {
  if (ctx != nullptr && ctx->handlers_vxlgrtmb_ctx != nullptr)
    memset(ctx->handlers_vxlgrtmb_ctx, 0, sizeof(vxlgrtmb_handlers_storage_t));
}

rt_error_t vxlcrtmbp_register_handler(vxlgrtmb_ctx_t *ctx, ub4 category,
                                      vxlgrtmb_handler_t handler) {
  if (ctx == nullptr || ctx->handlers_vxlgrtmb_ctx == nullptr || handler == nullptr ||
      !vxlgrtmb_is_valid_category(category))
    return RT_ERR_MBOX;
  ctx->handlers_vxlgrtmb_ctx->mbox_handlers[category] = handler;
  return RT_OK;
}

ub4 vxlcrtmbp_consume_msg(vxlgrtmb_ctx_t *ctx, ub4 max) {
  ub4 taken = 0;
  while (taken < max) {
    vxlgrtmb_message_t *m = nullptr;
    vxlgrt_control_pull_event(&m);
    if (m == nullptr) break;
    taken++;
    vxlgrtmb_handler_t h = ctx->handlers_vxlgrtmb_ctx->mbox_handlers[m->header.category];
    if (h != nullptr) h(m);
    vxlmrtm_free(m);
  }
  return taken;
}

rt_error_t vxlcrtmb_send(vxlgrtmb_ctx_t *ctx, vxlgrtmb_id_t recipient, ub1 category, ub2 size,
                         void *buf) {
  // Something already waits: going ahead of it would reorder the messages.
  if (!vxloutl_is_empty(&vxlcrtmb_sendq.lhead_vxlcrtmb_send_q_head))
    return vxlcrtmb_sendq_add(recipient, category, size, buf);
  rt_error_t st = vxlcrtmbp_send(ctx, recipient, category, size, buf);
  if (st == RT_ERR_MBOX_NO_SPACE) return vxlcrtmb_sendq_add(recipient, category, size, buf);
  return st;
}

rt_error_t vxlcrtmbp_send(vxlgrtmb_ctx_t *ctx, vxlgrtmb_id_t recipient, ub1 category, ub2 size,
                          void *buf) {
  return vxlgrt_send(ctx, recipient, category, size, buf);
}

rt_error_t vxlcrtmb_sendq_add(vxlgrtmb_id_t recipient, ub1 category, ub2 size, void *buf) {
  if (!vxlcrtmb_sendq_has_room()) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Adding to send queue failed. Threshold reached");
    return RT_ERR_MBOX;
  }
  auto *e = static_cast<vxlcrtmb_send_q_t *>(vxlmrtm_malloc(sizeof(vxlcrtmb_send_q_t)));
  void *copy = vxlmrtm_malloc(size == 0 ? 1 : size);
  if (e == nullptr || copy == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Mailbox message of category %u dropped: out of memory", category);
    if (e != nullptr) vxlmrtm_free(e);
    if (copy != nullptr) vxlmrtm_free(copy);
    return RT_ERR_MBOX;
  }
  if (size > 0) memcpy(copy, buf, size);
  e->rcpt_vxlcrtmb_send_q = recipient;
  e->cat_vxlcrtmb_send_q = category;
  e->size_vxlcrtmb_send_q = size;
  e->buf_vxlcrtmb_send_q = copy;
  vxloutl_insert_tail(&vxlcrtmb_sendq.lhead_vxlcrtmb_send_q_head, e);
  vxlcrtmb_sendq.count_vxlcrtmb_send_q_head++;
  if (vxlcrtmb_sendq.count_vxlcrtmb_send_q_head > vxlcrtmb_sendq.max_vxlcrtmb_send_q_head)
    vxlcrtmb_sendq.max_vxlcrtmb_send_q_head = vxlcrtmb_sendq.count_vxlcrtmb_send_q_head;
  return RT_OK;
}

boolean vxlcrtmb_sendq_has_room() {
  return vxlcrtmb_sendq.count_vxlcrtmb_send_q_head < VXLCRTMB_SENDQ_THRESH ? TRUE : FALSE;
}

void vxlcrtmb_sendq_proc() {
  vxloutl_t *l = &vxlcrtmb_sendq.lhead_vxlcrtmb_send_q_head;
  for (;;) {
    auto *e = static_cast<vxlcrtmb_send_q_t *>(vxloutl_head(l));
    if (e == nullptr) return;
    if (vxlcrtmbp_send(&vxlcrtmb_ctx, e->rcpt_vxlcrtmb_send_q, e->cat_vxlcrtmb_send_q,
                       e->size_vxlcrtmb_send_q, e->buf_vxlcrtmb_send_q) != RT_OK)
      return;
    vxloutl_remove(l, e);
    vxlcrtmb_sendq.count_vxlcrtmb_send_q_head--;
    vxlmrtm_free(e->buf_vxlcrtmb_send_q);
    vxlmrtm_free(e);
  }
}

ub4 vxlcrtmb_get_word() {
  return 0;
}
