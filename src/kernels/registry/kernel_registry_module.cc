#include "kernels/registry/kernel_registry_module.h"

#include <cstddef>

#include "base/memory.h"
#include "kernels/column_store/column_store_hooks.h"

vxlgrtb_module_t vxlmpr_module = {vxlmpr_module_startup, vxlmpr_module_shutdown, VXLGRTB_MODULE_PR,
                                  "Primitive Framework"};

// Written families name their entry points (and their untyped lookup, which the family's
// entry-point macro defines); pending ones have none.
#define VXLMPR_DECLARE_FIND_PENDING(name)
#define VXLMPR_DECLARE_FIND_BUILT(name) \
  vxlmpr_any_fp vxlmpr_##name##_fp_find(const vxlmpr_ctx_t *pr_ctx, const ub4 *values, ub4 n);
#define VXLMPR_DECLARE_FIND(name, state) VXLMPR_DECLARE_FIND_##state(name)
VXLMPR_FAMILY_LIST(VXLMPR_DECLARE_FIND)
#undef VXLMPR_DECLARE_FIND

#define VXLMPR_ROW_PENDING(name) nullptr, nullptr, nullptr
#define VXLMPR_ROW_BUILT(name) \
  &vxlmpr_##name##_fp_init, &vxlmpr_##name##_fp_destroy, &vxlmpr_##name##_fp_find
#define VXLMPR_ROW(name, state) \
  {"vxlmpr_" #name, VXLMPR_ROW_##state(name), offsetof(vxlmpr_ctx_t, vxlmpr_##name##_ctx)},
const vxlmpr_family_entry_t vxlmpr_families[VXLMPR_FAMILY_COUNT] = {VXLMPR_FAMILY_LIST(VXLMPR_ROW)};
#undef VXLMPR_ROW

vxlocot_ret_t vxlmpr_init(vxlmpr_ctx_t *pr_ctx) {
  return vxlmpr_init_families(pr_ctx, vxlmpr_families, VXLMPR_FAMILY_COUNT);
}

void vxlmpr_destroy(vxlmpr_ctx_t *pr_ctx) {
  vxlmpr_destroy_families(pr_ctx, vxlmpr_families, VXLMPR_FAMILY_COUNT);
}

rt_error_t vxlmpr_module_startup(void **ctx, vxlgrtb_params_t *) {
  rt_error_t rc = vxlmpr_module_startup_families(ctx, vxlmpr_families, VXLMPR_FAMILY_COUNT);
  if (rc == RT_OK && *ctx != nullptr)
    vxlmpr_colstore_hooks_install(static_cast<const vxlmpr_ctx_t *>(*ctx));
  return rc;
}

rt_error_t vxlmpr_module_shutdown(void *ctx) {
  if (ctx == nullptr) return RT_OK;
  auto *pr_ctx = static_cast<vxlmpr_ctx_t *>(ctx);
  vxlmpr_colstore_hooks_remove();
  vxlmpr_destroy(pr_ctx);
  vxlmrtm_free(pr_ctx);
  return RT_OK;
}

vxlmpr_any_fp vxlmpr_family_find(const vxlmpr_ctx_t *pr_ctx, vxlmpr_family_id id, const ub4 *values,
                                 ub4 n) {
  if (pr_ctx == nullptr || id >= VXLMPR_FID_COUNT) return nullptr;
  vxlmpr_family_find_fp find = vxlmpr_families[id].find_vxlmpr_family_entry;
  return find == nullptr ? nullptr : find(pr_ctx, values, n);
}
