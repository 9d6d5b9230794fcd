#include "runtime/network_services.h"

#include "runtime/mailbox.h"
#include "base/memory.h"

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

vxlgrtb_module_t vxlmrtnw_module = {vxlmrtnw_module_startup, vxlmrtnw_module_shutdown, VXLGRTB_MODULE_RTNW,
                                    "Runtime Network Services"};

vxlocot_ret_t vxlmrtnw_free_nwpckg(void *, void *ctx) {
  if (ctx != nullptr) vxlmrtm_free_nw(ctx);
  return OK_VXLOCOT_RET;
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
