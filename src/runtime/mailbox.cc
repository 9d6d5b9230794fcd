#include "runtime/mailbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/assertions.h"
#include "base/logging.h"
#include "base/memory.h"
#include "runtime/platform.h"
#include "runtime/serialized.h"

vxlmrtshm_t vxlmrtshm_mem[VXLMRTSHM_MAX_BUF];

namespace {

vxlgrtmb_handlers_storage_t worker_handlers;
vxlgrtmb_ctx_t worker_ctx;
ub1 *shm_block = nullptr;

// Cleared when the workers stop: their handlers then post to actors and
// modules that are being torn down. Read inside the recipient core's
// serialized call, so a close that passed every core's lock is seen by every
// later delivery.
bool deliveries_open = false;

void *noop_sync(void *) {
  return nullptr;
}

void *call_handler_sync(void *p) {
  auto *msg = static_cast<vxlgrtmb_message_t *>(p);
  if (!__atomic_load_n(&deliveries_open, __ATOMIC_ACQUIRE)) return p;
  vxlgrtmb_handler_t handler = worker_handlers.mbox_handlers[msg->header.category];
  if (handler == nullptr) {
    printf("No handler registered?!?\n");
    VXL_UNREACHABLE();
  }
  handler(msg);
  return nullptr;
}

}  // namespace

// ---- Common calls ----

void vxlgrtmb_init(vxlgrtmb_ctx_t *ctx) {
  ctx->if_vxlgrtmb_ctx.init(ctx);
}

rt_error_t vxlgrtmb_send(vxlgrtmb_ctx_t *ctx, vxlgrtmb_id_t recipient, ub1 category, ub2 size,
                         void *buf) {
  return ctx->if_vxlgrtmb_ctx.send(ctx, recipient, category, size, buf);
}

rt_error_t vxlgrtmb_register_handler(vxlgrtmb_ctx_t *ctx, ub4 category,
                                     vxlgrtmb_handler_t handler) {
  return ctx->if_vxlgrtmb_ctx.register_handler(ctx, category, handler);
}

ub4 vxlgrtmb_consume_msg(vxlgrtmb_ctx_t *ctx, ub4 threshold) {
  return ctx->if_vxlgrtmb_ctx.consume(ctx, threshold);
}

vxlgrtmb_id_t vxlgrtmb_get_a9() {
  return MBOX_A9;
}
vxlgrtmb_id_t vxlgrtmb_get_m0() {
  return MBOX_M0;
}
vxlgrtmb_id_t vxlgrtmb_get_dbcore(ub4 core) {
  return core + MBOX_DB00;
}
boolean vxlgrtmb_is_valid_category(ub4 c) {
  return c >= 1 && c <= 255 ? TRUE : FALSE;
}
boolean vxlgrtmb_is_valid_mailbox_id(vxlgrtmb_id_t id) {
  return id < 34 ? TRUE : FALSE;
}
boolean vxlgrtmb_is_valid_size(ub4 size) {
  return size < 509 ? TRUE : FALSE;
}

ub4 vxlgrtmb_control_buffer_size(ub1 category) {
  switch (category) {
    case VXLGRTT_MBOX_REGISTER_NW:
      return 12;
    case VXLGRTT_MBOX_HAEVENT:
      return 24;  // buffer address and the bytes copied into it
    case VXLGRTT_MBOX_OPEN_CONN:
    case VXLGRTT_MBOX_RELEASE_CONN:
    case VXLGRTT_MBOX_UCST:
    case VXLGRTT_MBOX_BCST:
      return 40;
    case VXLGRTT_MBOX_HW_INFO:
      return 48;
    // Logger-mode requests: the largest file-I/O request, and a trace notice.
    case VXLGRTT_MBOX_FILE_IO:
      return 8 + VXLGRTIO_MAX_REQUEST;
    case VXLGRTT_MBOX_TOLM:
      return 8 + 16;
    default:
      return 8;
  }
}

// ---- Worker side ----

void vxlmrtmb_setup() {
  worker_ctx.if_vxlgrtmb_ctx = {vxlmrtmbp_init, vxlmrtmbp_send, vxlmrtmbp_register_handler,
                                vxlmrtmbp_consume_msg};
  worker_ctx.handlers_vxlgrtmb_ctx = &worker_handlers;
  platform.mbox_ctx = &worker_ctx;
  vxlgrtmb_init(&worker_ctx);
}

vxlgrtmb_ctx_t *vxlmrtmb_get_ctx() {
  return &worker_ctx;
}

void vxlmrtmbp_init(vxlgrtmb_ctx_t *) {
  memset(&worker_handlers, 0, sizeof(worker_handlers));
}

rt_error_t vxlmrtmbp_register_handler(vxlgrtmb_ctx_t *, ub4 category, vxlgrtmb_handler_t handler) {
  if (!vxlgrtmb_is_valid_category(category)) return RT_ERR_MBOX;
  if (worker_handlers.mbox_handlers[category] != nullptr)
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
                "Overriding previous mailbox handler for category %u", category);
  worker_handlers.mbox_handlers[category] = handler;
  return RT_OK;
}

rt_error_t vxlmrtmbp_send(vxlgrtmb_ctx_t *, vxlgrtmb_id_t recipient, ub1 category, ub2 size,
                          void *buf) {
  // Workers reach the control thread through vxlmrtcm_send_to_control.
  if (recipient == MBOX_A9) VXL_UNREACHABLE();
  if (recipient < MBOX_DB00 || recipient - MBOX_DB00 >= rt_platform_get_num_cores()) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Mailbox message for unknown mailbox %u dropped", recipient);
    return RT_ERR_MBOX;
  }
  if (size > VXLGRTMB_MAX_WORKER_PAYLOAD) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Mailbox message of %u bytes is too large (at most %u)", size,
                VXLGRTMB_MAX_WORKER_PAYLOAD);
    return RT_ERR_MBOX_NO_SPACE;
  }
  alignas(8) ub1 storage[VXLGRTMB_WORKER_PAYLOAD_OFFSET + VXLGRTMB_MAX_WORKER_PAYLOAD];
  auto *msg = reinterpret_cast<vxlgrtmb_message_t *>(storage);
  msg->header.source = static_cast<ub1>(vxlgrtmb_get_dbcore(rt_platform_get_core_id()));
  msg->header.length = static_cast<ub1>((size + 3) / 4);
  msg->header.category = category;
  msg->header.unused = 0;
  if (size > 0) memcpy(storage + VXLGRTMB_WORKER_PAYLOAD_OFFSET, buf, size);
  if (vxlmrtc_serialized(recipient - MBOX_DB00, call_handler_sync, msg) != nullptr) {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
                "Mailbox message of category %u for mailbox %u dropped: the workers are stopping",
                category, recipient);
    return RT_ERR_MBOX;
  }
  return RT_OK;
}

void vxlmrtmb_open_deliveries() {
  __atomic_store_n(&deliveries_open, true, __ATOMIC_RELEASE);
}

void vxlmrtmb_close_deliveries() {
  __atomic_store_n(&deliveries_open, false, __ATOMIC_RELEASE);
  // Wait out deliveries already running on any core.
  for (ub4 core = 0; core < rt_platform_get_num_cores(); ++core)
    vxlmrtc_serialized(core, noop_sync, nullptr);
}

ub4 vxlmrtmbp_consume_msg(vxlgrtmb_ctx_t *, ub4) {
  return 0;
}

rt_error_t vxlgrt_send(vxlgrtmb_ctx_t *ctx, vxlgrtmb_id_t recipient, ub1 category, ub2 size,
                       void *buf) {
  return vxlmrtmbp_send(ctx, recipient, category, size, buf);
}

// ---- Path to the control thread ----

rt_error_t rt_platform_nw_init() {
  vxlmrtsa_t *actor;
  if (vxlmrtsa_create(&actor, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH, VXLMRTSA_CONTROL_ACTOR_TYPE,
                      posix_platform_dummy_act, nullptr, 0) != OK_VXLOCOT_RET)
    return RT_ERR_UNKNOWN;
  __atomic_store_n(&platform.control_actor, actor, __ATOMIC_RELEASE);
  return RT_OK;
}

namespace {

// Requests still queued when the workers stop. The control thread outlives
// the workers and serves them (a send is tried or refused with its reason);
// what it never took is freed when the runtime is torn down. Touched under
// core 0's mutex, or after the control thread is joined.
vxlmrtsa_msg_t *leftover_head = nullptr;
vxlmrtsa_msg_t *leftover_tail = nullptr;

// The control actor is published, taken away and drained as core 0, under
// its mutex, so the control thread never fetches from a destroyed actor.
void *take_control_actor_sync(void *) {
  auto *actor = __atomic_exchange_n(&platform.control_actor, nullptr, __ATOMIC_ACQ_REL);
  if (actor == nullptr) return nullptr;
  for (;;) {
    vxlmrtsa_msg_t *m = vxlmrtsm_fetch(actor);
    if (m == nullptr) break;
    if (leftover_tail == nullptr) {
      leftover_head = m;
    } else {
      leftover_tail->next_vxlmrtsa_msg = m;
    }
    leftover_tail = m;
  }
  return actor;
}

vxlmrtsa_msg_t *take_leftover() {
  vxlmrtsa_msg_t *m = leftover_head;
  if (m == nullptr) return nullptr;
  leftover_head = m->next_vxlmrtsa_msg;
  if (leftover_head == nullptr) leftover_tail = nullptr;
  m->next_vxlmrtsa_msg = nullptr;
  return m;
}

void *pull_sync(void *) {
  vxlmrtsa_t *control = __atomic_load_n(&platform.control_actor, __ATOMIC_ACQUIRE);
  return control == nullptr ? take_leftover() : vxlmrtsm_fetch(control);
}

}  // namespace

rt_error_t rt_platform_nw_cleanup() {
  // New requests are refused from here on; those queued stay for the control thread.
  auto *actor = static_cast<vxlmrtsa_t *>(vxlmrtc_serialized(0, take_control_actor_sync, nullptr));
  if (actor == nullptr) return RT_ERR_UNKNOWN;
  vxlmrtsa_destroy(actor);
  return RT_OK;
}

void rt_platform_nw_release() {
  // The control thread is gone: requests nobody took carry buffers without a release function.
  for (vxlmrtsa_msg_t *m = take_leftover(); m != nullptr; m = take_leftover()) {
    vxlmrtm_free(m->pay_vxlmrtsa_msg);
    vxlmrtsa_msg_destroy(m);
  }
}

vxlocot_ret_t posix_platform_dummy_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  vxlmrtsa_msg_free_pay(msg);
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}

namespace {
// Written after each request to the control thread, so that its network poll returns at once
// instead of at its timeout (a millisecond a hop for a query's results and its end). Skipping
// the write while an earlier one was still unread measured no faster: the wait is the control
// thread's wake-up, not the write.
int control_wake_fd = -1;
}  // namespace

int vxlgrt_control_wake_fd() {
  return __atomic_load_n(&control_wake_fd, __ATOMIC_ACQUIRE);
}

void vxlgrt_wake_control() {
  const int wake = vxlgrt_control_wake_fd();
  if (wake >= 0) {
    const ub8 one = 1;
    (void)!write(wake, &one, sizeof(one));  // a full counter already wakes the poll
  }
}

rt_error_t vxlmrtpa_send_to_control(ub1 category, ub2 size, void *msg) {
  ub4 bytes = vxlgrtmb_control_buffer_size(category);
  if (VXLGRTMB_CONTROL_PAYLOAD_OFFSET + static_cast<ub4>(size) > bytes) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Control message of category %u with %u bytes does not fit its %u-byte buffer",
                category, size, bytes);
    return RT_ERR_MBOX_NO_SPACE;
  }
  vxlmrtsa_t *control = __atomic_load_n(&platform.control_actor, __ATOMIC_ACQUIRE);
  if (control == nullptr) return RT_ERR_MBOX;
  auto *buf = static_cast<ub1 *>(vxlmrtm_calloc(1, bytes));
  if (buf == nullptr) return RT_ERR_MEM_ALLOCATION;
  auto *hdr = reinterpret_cast<mailbox_header_t *>(buf);
  hdr->source = MBOX_A9;
  hdr->length = static_cast<ub1>(size & 0xFF);
  hdr->category = category;
  if (size > 0 && msg != nullptr && msg != buf)
    memcpy(buf + VXLGRTMB_CONTROL_PAYLOAD_OFFSET, msg, size);
  vxlmrtsa_msg_t wrapper;
  vxlmrtsa_msg_init(&wrapper, VXLMRT_MSG_TYPES_NW, buf, nullptr, nullptr);
  if (vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, control->id_vxlmrtsa, &wrapper) != OK_VXLOCOT_RET) {
    vxlmrtm_free(buf);
    return RT_ERR_MBOX;
  }
  vxlgrt_wake_control();
  return RT_OK;
}

rt_error_t vxlmrtcm_send_to_control(vxlgrtt_msg_t *msg) {
  return vxlmrtpa_send_to_control(msg->msg_vxlgrtt_msg,
                                  static_cast<ub2>(msg->len_vxlgrtt_msg & 0xFFFF),
                                  msg->payload_vxlgrtt_msg);
}

rt_error_t vxlgrt_control_pull_event(vxlgrtmb_message_t **msg) {
  *msg = nullptr;
  if (platform.threads == nullptr) return RT_OK;
  auto *m = static_cast<vxlmrtsa_msg_t *>(vxlmrtc_serialized(0, pull_sync, nullptr));
  if (m == nullptr) return RT_OK;
  *msg = static_cast<vxlgrtmb_message_t *>(m->pay_vxlmrtsa_msg);
  vxlmrtsa_msg_destroy(m);
  return RT_OK;
}

void vxlgrt_init_control_thread() {
  rt_platform_init_thread(1);
  if (vxlgrt_control_wake_fd() < 0)
    __atomic_store_n(&control_wake_fd, eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), __ATOMIC_RELEASE);
}
void vxlgrt_cleanup_control_thread() {
  rt_platform_cleanup_thread();
}

// ---- Hand-off buffer pool ----

void vxlmrtshm_init() {
  shm_block = static_cast<ub1 *>(vxlmrtm_malloc(VXLMRTSHM_LG_BUF_SIZE * 2));
  vxlmrtshm_mem[VXLMRTSHM_LG_BUF] = {shm_block, VXLMRTSHM_LG_BUF_SIZE * VXLMRTSHM_LG_BUF_MAX,
                                     VXLMRTSHM_LG_BUF_MAX, 0, VXLMRTSHM_LG_BUF_SIZE};
  vxlmrtshm_mem[VXLMRTSHM_SM_BUF] = {
      shm_block == nullptr ? nullptr : shm_block + VXLMRTSHM_LG_BUF_SIZE,
      VXLMRTSHM_SM_BUF_SIZE * VXLMRTSHM_SM_BUF_MAX, VXLMRTSHM_SM_BUF_MAX, 0, VXLMRTSHM_SM_BUF_SIZE};
}

void *vxlmrtshm_get_buf(vxlmrtshm_bkts_t bkt) {
  if (bkt >= VXLMRTSHM_MAX_BUF) return nullptr;
  vxlmrtshm_t *pool = &vxlmrtshm_mem[bkt];
  if (pool->saddr_vxlmrtshm == nullptr) return nullptr;
  for (ub4 i = 0; i < pool->num_bufs_vxlmrtshm; ++i) {
    if ((pool->used_bufs_vxlmrtshm & (1ull << i)) == 0) {
      pool->used_bufs_vxlmrtshm |= 1ull << i;
      return pool->saddr_vxlmrtshm + static_cast<ub8>(i) * pool->buf_size_vxlmrtshm;
    }
  }
  return nullptr;
}

void vxlmrtshm_put_buf(void *buf) {
  auto *p = static_cast<ub1 *>(buf);
  for (vxlmrtshm_t &pool : vxlmrtshm_mem) {
    if (pool.saddr_vxlmrtshm == nullptr || p < pool.saddr_vxlmrtshm ||
        p >= pool.saddr_vxlmrtshm + pool.size_vxlmrtshm)
      continue;
    ub8 i = static_cast<ub8>(p - pool.saddr_vxlmrtshm) / pool.buf_size_vxlmrtshm;
    pool.used_bufs_vxlmrtshm &= ~(1ull << i);
    return;
  }
}

void vxlmrtshm_shutdown() {
  vxlmrtm_free(shm_block);
  shm_block = nullptr;
  memset(vxlmrtshm_mem, 0, sizeof(vxlmrtshm_mem));
}
