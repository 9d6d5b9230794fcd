// The control thread's side of the mailbox: its handler table, the consume
// and send operations of its mailbox interface, and an outbound queue that
// keeps messages a worker could not take yet, in order.
//
// Threads: control thread only. Ownership: a consumed message is freed after
// its handler returns; handlers must not keep it. A queued outbound message
// owns a copy of its payload, freed once it has been delivered.
#pragma once

#include "base/base_types.h"
#include "base/errors.h"
#include "runtime/mailbox.h"
#include "util/list.h"

#define VXLCRTMB_SENDQ_THRESH 1048576u

typedef struct vxlcrtmb_send_q {
  vxloutl_node_t list_vxlcrtmb_send_q;
  vxlgrtmb_id_t rcpt_vxlcrtmb_send_q;
  ub1 cat_vxlcrtmb_send_q;
  ub2 size_vxlcrtmb_send_q;
  void *buf_vxlcrtmb_send_q;  // the queue's own copy of the payload
} vxlcrtmb_send_q_t;

typedef struct vxlcrtmb_send_q_head {
  vxloutl_t lhead_vxlcrtmb_send_q_head;  // oldest first
  ub8 count_vxlcrtmb_send_q_head;
  ub8 max_vxlcrtmb_send_q_head;  // the largest count seen
} vxlcrtmb_send_q_head_t;

extern vxlgrtmb_handlers_storage_t vxlcrtmbp_handlers;
extern vxlgrtmb_ctx_t vxlcrtmb_ctx;
extern vxlcrtmb_send_q_head_t vxlcrtmb_sendq;

// Creates the outbound queue (empty) and fills vxlcrtmb_ctx.
void vxlcrtmb_setup();
void vxlcrtmbp_setup();
// Clears the handler table.
void vxlcrtmbp_init(vxlgrtmb_ctx_t *ctx);
// RT_ERR_MBOX for a null handler or an invalid category; a later
// registration for a category replaces the earlier one.
rt_error_t vxlcrtmbp_register_handler(vxlgrtmb_ctx_t *ctx, ub4 category,
                                      vxlgrtmb_handler_t handler);
// Takes up to max messages from the control mailbox, runs each category's
// handler and frees the message; returns how many were taken.
ub4 vxlcrtmbp_consume_msg(vxlgrtmb_ctx_t *ctx, ub4 max);
// Sends to a worker mailbox, or queues a copy behind messages already queued
// (or when the worker has no space) so that order is kept.
rt_error_t vxlcrtmb_send(vxlgrtmb_ctx_t *ctx, vxlgrtmb_id_t recipient, ub1 category, ub2 size,
                         void *buf);
// Delivers at once; the status of the delivery.
rt_error_t vxlcrtmbp_send(vxlgrtmb_ctx_t *ctx, vxlgrtmb_id_t recipient, ub1 category, ub2 size,
                          void *buf);
// Queues a copy of size bytes; RT_ERR_MBOX when the queue is full or out of
// memory.
rt_error_t vxlcrtmb_sendq_add(vxlgrtmb_id_t recipient, ub1 category, ub2 size, void *buf);
// TRUE while the outbound queue can take another message.
boolean vxlcrtmb_sendq_has_room();
// Delivers queued messages oldest first up to the first that fails.
void vxlcrtmb_sendq_proc();
ub4 vxlcrtmb_get_word();
