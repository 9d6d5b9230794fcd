#include "kernel_framework/kernel_registry.h"

#include <cstring>

#include "base/logging.h"
#include "base/memory.h"

namespace {

// Members are read through their offset: the rows name members of different types.
void *member_of(const vxlmpr_ctx_t *pr_ctx, const vxlmpr_family_entry_t &f) {
  void *p;
  memcpy(&p, reinterpret_cast<const char *>(pr_ctx) + f.member_vxlmpr_family_entry, sizeof p);
  return p;
}

}  // namespace

vxlocot_ret_t vxlmpr_init_families(vxlmpr_ctx_t *pr_ctx, const vxlmpr_family_entry_t *families,
                                   ub4 n) {
  for (ub4 i = 0; i < n; ++i) {
    const vxlmpr_family_entry_t &f = families[i];
    if (f.init_vxlmpr_family_entry == nullptr) continue;  // not written yet
    f.init_vxlmpr_family_entry(pr_ctx);
    if (member_of(pr_ctx, f) == nullptr) {
      // The initialiser has logged what it could not allocate and freed its own part.
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Could not build the kernel table of %s",
                  f.name_vxlmpr_family_entry);
      vxlmpr_destroy_families(pr_ctx, families, i);
      return FNOMEM_VXLOCOT_RET;
    }
  }
  return OK_VXLOCOT_RET;
}

void vxlmpr_destroy_families(vxlmpr_ctx_t *pr_ctx, const vxlmpr_family_entry_t *families, ub4 n) {
  for (ub4 i = 0; i < n; ++i) {
    if (families[i].destroy_vxlmpr_family_entry != nullptr)
      families[i].destroy_vxlmpr_family_entry(pr_ctx);
  }
}

rt_error_t vxlmpr_module_startup_families(void **ctx, const vxlmpr_family_entry_t *families,
                                          ub4 n) {
  if (ctx == nullptr) return RT_ERR_NULLPARAM;
  *ctx = nullptr;
  auto *pr_ctx = static_cast<vxlmpr_ctx_t *>(vxlmrtm_calloc(1, sizeof(vxlmpr_ctx_t)));
  if (pr_ctx == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Could not allocate the kernel registry");
    return RT_ERR_MEM_ALLOCATION;
  }
  if (vxlmpr_init_families(pr_ctx, families, n) != OK_VXLOCOT_RET) {
    vxlmrtm_free(pr_ctx);
    return RT_ERR_MEM_ALLOCATION;
  }
  *ctx = pr_ctx;
  return RT_OK;
}

void vxlmpr_get_ctx(vxlmpr_ctx_t **ctx) {
  *ctx = static_cast<vxlmpr_ctx_t *>(vxlgrtnc_get_module_ctx(VXLGRTB_MODULE_PR));
}
