#include "runtime/network_services.h"

#include <cstring>

#include "base/frame_heap.h"
#include "base/memory.h"
#include "runtime/actors.h"
#include "runtime/mailbox.h"

rt_error_t vxlmrtnw_module_startup(void **ctx, vxlgrtb_params_t *) {
  auto *c = static_cast<vxlmrtnw_ctx_t *>(vxlmrtm_calloc(1, sizeof(vxlmrtnw_ctx_t)));
  if (c == nullptr) return RT_ERR_UNKNOWN;
  *ctx = c;
  return rt_platform_nw_init();
}

rt_error_t vxlmrtnw_module_shutdown(void *ctx) {
  // Readers of the logical id find no context rather than freed memory.
  vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_RTNW, nullptr);
  vxlmrtm_free(ctx);
  return rt_platform_nw_cleanup();
}

vxlgrtb_module_t vxlmrtnw_module = {vxlmrtnw_module_startup, vxlmrtnw_module_shutdown,
                                    VXLGRTB_MODULE_RTNW, "Runtime Network Services"};

vxlocot_ret_t vxlmrtnw_free_nwpckg(void *, void *ctx) {
  if (ctx != nullptr) vxlmrtm_free_nw(ctx);
  return OK_VXLOCOT_RET;
}

void vxlmrtnw_keep_frame(vxlmrtsa_msg_t *msg) {
  if (msg == nullptr || msg->pay_free_vxlmrtsa_msg != vxlmrtnw_free_nwpckg) return;
  auto *frame = static_cast<ub1 *>(msg->pay_free_ctx_vxlmrtsa_msg);
  if (!vxlmrtm_frame_heap_in(VXLMRTM_FRAME_HEAP_RECEIVE, frame)) return;
  auto *pay = static_cast<ub1 *>(msg->pay_vxlmrtsa_msg);
  // The payload lies behind the frame's header; a frame never spans more than a block.
  if (pay < frame || static_cast<vxlocot_size_t>(pay - frame) > kFrameHeapBlockBytes ||
      msg->len_vxlmrtsa_msg > kFrameHeapBlockBytes - static_cast<vxlocot_size_t>(pay - frame))
    return;
  const vxlocot_size_t head = static_cast<vxlocot_size_t>(pay - frame);
  const vxlocot_size_t total = head + msg->len_vxlmrtsa_msg;
  auto *copy = static_cast<ub1 *>(vxlmrtm_frame_heap_alloc(VXLMRTM_FRAME_HEAP_KEEP, total));
  if (copy == nullptr) copy = static_cast<ub1 *>(vxlmrtm_malloc_nw(total));
  if (copy == nullptr) return;
  memcpy(copy, frame, total);
  vxlmrtm_free_nw(frame);
  msg->pay_vxlmrtsa_msg = copy + head;
  msg->pay_free_ctx_vxlmrtsa_msg = copy;
}

rt_error_t vxlmrtnw_set_clid(vxlmrtnw_clid_t clid) {
  auto *c = static_cast<vxlmrtnw_ctx_t *>(vxlgrtnc_get_module_ctx(VXLGRTB_MODULE_RTNW));
  if (c == nullptr) return RT_ERR_UNKNOWN;
  // Written once by the heartbeat actor, read by query code on every core:
  // a whole 16-bit value either way, so relaxed atomics cost nothing.
  if (__atomic_load_n(&c->clid_vxlmrtnw_ctx, __ATOMIC_RELAXED) != 0) return RT_ERR_INCONSISTENT;
  __atomic_store_n(&c->clid_vxlmrtnw_ctx, clid, __ATOMIC_RELAXED);
  return RT_OK;
}

vxlmrtnw_clid_t vxlmrtnw_get_clid() {
  auto *c = static_cast<vxlmrtnw_ctx_t *>(vxlgrtnc_get_module_ctx(VXLGRTB_MODULE_RTNW));
  return c == nullptr ? 0 : __atomic_load_n(&c->clid_vxlmrtnw_ctx, __ATOMIC_RELAXED);
}
