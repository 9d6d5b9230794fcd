// Mailboxes between worker cores and the control thread, and the hand-off
// buffer pool.
//
// Worker-side delivery is synchronous: the sender (usually the control
// thread) runs the handler registered for the category in a serialized call
// as the recipient core. Messages for the control thread are posted to the
// control actor, a plain queue on core 0 that only the control thread drains.
#pragma once

#include "base/base_types.h"
#include "base/errors.h"
#include "runtime/actors.h"

typedef ub4 vxlgrtmb_id_t;
#define MBOX_A9 0u
#define MBOX_M0 1u
#define MBOX_DB00 2u
#define MBOX_DB31 33u

typedef enum vxlgrtmb_category {
  VXLGRTT_MBOX_MIN = 0,
  VXLGRTT_MBOX_RUNIT = 1,
  VXLGRTT_MBOX_LOGFLUSH = 2,
  VXLGRTT_MBOX_LOGACK = 3,
  VXLGRTT_MBOX_PRINT = 4,
  VXLGRTT_MBOX_BARRIER = 5,
  VXLGRTT_MBOX_REGISTER_NW = 6,
  VXLGRTT_MBOX_REGISTER_NWPOOL = 7,
  VXLGRTT_MBOX_NW = 8,
  VXLGRTT_MBOX_HA = 9,
  VXLGRTT_MBOX_HAEVENT = 10,
  VXLGRTT_MBOX_NW_NO_FREE = 11,
  VXLGRTT_MBOX_STARTA9 = 12,
  VXLGRTT_MBOX_SHUTDOWNA9 = 13,
  VXLGRTT_MBOX_OPEN_CONN = 14,
  VXLGRTT_MBOX_UCST = 15,
  VXLGRTT_MBOX_BCST = 16,
  VXLGRTT_MBOX_CLID = 17,
  VXLGRTT_MBOX_BOOTSTRAP_DONE = 18,
  VXLGRTT_MBOX_QEXEC_DONE = 19,
  VXLGRTT_MBOX_PROFILER = 20,
  VXLGRTT_MBOX_PARENT_NODE_ID = 21,
  VXLGRTT_MBOX_MANAGE_NODE = 22,
  VXLGRTT_MBOX_FILE_IO = 23,  // a request of at most VXLGRTIO_MAX_REQUEST bytes
  VXLGRTT_MBOX_SHM_FREE = 24,
  VXLGRTT_MBOX_TOLM = 25,
  VXLGRTT_MBOX_TEST_SEND = 26,
  VXLGRTT_MBOX_TEST_RECEIVE = 27,
  VXLGRTT_MBOX_TEST_PING_PONG = 28,
  VXLGRTT_MBOX_HW_INFO = 29,
  VXLGRTT_MBOX_RELEASE_CONN = 30,
  VXLGRTT_MBOX_MAX = 256,
} vxlgrtmb_category;

typedef struct mailbox_header {
  ub1 source;
  ub1 length;
  ub1 category;
  ub1 unused;
} mailbox_header_t;
static_assert(sizeof(mailbox_header_t) == 4);

// A mailbox message: the header, then payload words. Worker-side messages
// carry the payload at offset 4; messages for the control thread at offset 8.
typedef struct vxlgrtmb_message {
  mailbox_header_t header;
  ub4 payload[1];
} vxlgrtmb_message_t;

#define VXLGRTMB_WORKER_PAYLOAD_OFFSET 4u
#define VXLGRTMB_CONTROL_PAYLOAD_OFFSET 8u
#define VXLGRTMB_MAX_WORKER_PAYLOAD 4092u

typedef void (*vxlgrtmb_handler_t)(vxlgrtmb_message_t *msg);

typedef struct vxlgrtmb_handlers_storage {
  vxlgrtmb_handler_t mbox_handlers[VXLGRTT_MBOX_MAX];
} vxlgrtmb_handlers_storage_t;

struct vxlgrtmb_ctx;
typedef struct vxlgrtmb_interface {
  void (*init)(struct vxlgrtmb_ctx *ctx);
  rt_error_t (*send)(struct vxlgrtmb_ctx *ctx, vxlgrtmb_id_t recipient, ub1 category, ub2 size,
                     void *payload);
  rt_error_t (*register_handler)(struct vxlgrtmb_ctx *ctx, ub4 category,
                                 vxlgrtmb_handler_t handler);
  ub4 (*consume)(struct vxlgrtmb_ctx *ctx, ub4 threshold);
} vxlgrtmb_interface_t;

typedef struct vxlgrtmb_ctx {
  vxlgrtmb_interface_t if_vxlgrtmb_ctx;
  vxlgrtmb_handlers_storage_t *handlers_vxlgrtmb_ctx;
} vxlgrtmb_ctx_t;

typedef struct vxlgrtt_msg {
  void *payload_vxlgrtt_msg;
  ub1 msg_vxlgrtt_msg;  // category
  vxlgrtmb_id_t dest_vxlgrtt_msg;
  ub4 len_vxlgrtt_msg;  // the low 16 bits are the payload size
} vxlgrtt_msg_t;

// The largest file-I/O request a worker sends the control thread's file proxy.
#define VXLGRTIO_MAX_REQUEST 280u

// ---- Common calls ----

void vxlgrtmb_init(vxlgrtmb_ctx_t *ctx);
rt_error_t vxlgrtmb_send(vxlgrtmb_ctx_t *ctx, vxlgrtmb_id_t recipient, ub1 category, ub2 size,
                         void *buf);
rt_error_t vxlgrtmb_register_handler(vxlgrtmb_ctx_t *ctx, ub4 category, vxlgrtmb_handler_t handler);
ub4 vxlgrtmb_consume_msg(vxlgrtmb_ctx_t *ctx, ub4 threshold);
vxlgrtmb_id_t vxlgrtmb_get_a9();
vxlgrtmb_id_t vxlgrtmb_get_m0();
vxlgrtmb_id_t vxlgrtmb_get_dbcore(ub4 core);
boolean vxlgrtmb_is_valid_category(ub4 c);
boolean vxlgrtmb_is_valid_mailbox_id(vxlgrtmb_id_t id);
boolean vxlgrtmb_is_valid_size(ub4 size);
// Bytes of the control thread's buffer for a category, its 8-byte header included.
ub4 vxlgrtmb_control_buffer_size(ub1 category);

// ---- Worker side ----

void vxlmrtmb_setup();
vxlgrtmb_ctx_t *vxlmrtmb_get_ctx();
void vxlmrtmbp_init(vxlgrtmb_ctx_t *ctx);
rt_error_t vxlmrtmbp_register_handler(vxlgrtmb_ctx_t *ctx, ub4 category,
                                      vxlgrtmb_handler_t handler);
// RT_ERR_MBOX_NO_SPACE for a payload above 4092 bytes, RT_ERR_MBOX for a
// recipient that is no worker core or while deliveries are closed.
rt_error_t vxlmrtmbp_send(vxlgrtmb_ctx_t *ctx, vxlgrtmb_id_t recipient, ub1 category, ub2 size,
                          void *buf);
ub4 vxlmrtmbp_consume_msg(vxlgrtmb_ctx_t *ctx, ub4 threshold);
// Deliveries to worker cores are refused (RT_ERR_MBOX, logged) outside the
// window between the modules' start and their shut-down; closing waits for
// deliveries that are running.
void vxlmrtmb_open_deliveries();
void vxlmrtmb_close_deliveries();
rt_error_t vxlgrt_send(vxlgrtmb_ctx_t *ctx, vxlgrtmb_id_t recipient, ub1 category, ub2 size,
                       void *buf);

// ---- Path to the control thread ----

rt_error_t rt_platform_nw_init();
// Refuses new control requests; those already queued stay for the control
// thread, which may still pull them while the workers stop.
rt_error_t rt_platform_nw_cleanup();
// Frees the queued control requests nobody took; called once the control thread is joined.
void rt_platform_nw_release();
vxlocot_ret_t posix_platform_dummy_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
// RT_ERR_MBOX_NO_SPACE when 8 + size exceeds the category's buffer.
rt_error_t vxlmrtpa_send_to_control(ub1 category, ub2 size, void *msg);
rt_error_t vxlmrtcm_send_to_control(vxlgrtt_msg_t *msg);
rt_error_t vxlgrt_control_pull_event(vxlgrtmb_message_t **msg);
// Also opens the eventfd that requests to the control thread write (vxlgrt_control_wake_fd).
void vxlgrt_init_control_thread();
void vxlgrt_cleanup_control_thread();
// The descriptor each request to the control thread makes readable; -1 before the control
// thread's start or when it could not be opened (its loop then waits out its poll timeout).
int vxlgrt_control_wake_fd();
// Makes the control thread's network poll return at once: a request waits for it. Any thread.
void vxlgrt_wake_control();

// ---- Hand-off buffer pool ----

typedef enum vxlmrtshm_bkts {
  VXLMRTSHM_LG_BUF = 0,
  VXLMRTSHM_SM_BUF = 1,
  VXLMRTSHM_MAX_BUF = 2
} vxlmrtshm_bkts_t;
#define VXLMRTSHM_LG_BUF_MAX 1u
#define VXLMRTSHM_LG_BUF_SIZE 524288u
#define VXLMRTSHM_SM_BUF_MAX 64u
#define VXLMRTSHM_SM_BUF_SIZE 8192u

typedef struct vxlmrtshm {
  ub1 *saddr_vxlmrtshm;
  ub4 size_vxlmrtshm;
  ub4 num_bufs_vxlmrtshm;
  ub8 used_bufs_vxlmrtshm;
  ub4 buf_size_vxlmrtshm;
} vxlmrtshm_t;

extern vxlmrtshm_t vxlmrtshm_mem[VXLMRTSHM_MAX_BUF];

void vxlmrtshm_init();
void *vxlmrtshm_get_buf(vxlmrtshm_bkts_t bkt);
void vxlmrtshm_put_buf(void *buf);
void vxlmrtshm_shutdown();
