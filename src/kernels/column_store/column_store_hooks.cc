#include "kernels/column_store/column_store_hooks.h"

#include "colstore/versions/transaction_meta.h"
#include "kernel_framework/kernel_types.h"
#include "kernels/column_store/value_compare.h"
#include "kernels/sort/sort_kernels.h"

namespace {

// Looks up every kernel of one column type, each bound to the bytes of one value of the stack
// (a padded string's slot width). A type a family has no cell for leaves its member NULL, which
// the column store refuses before any call.
void lookup_column_kernels(const void *registry, const vxlotp_ehs *ehs, boolean input_is_aligned,
                           vxlmdlqt_col_kernels_t *out) {
  const auto *pr = static_cast<const vxlmpr_ctx_t *>(registry);
  *out = {};
  if (pr == nullptr || ehs == nullptr) return;
  const vxlmpr_dtype dt = vxlmpr_dtype_get_from_enc(ehs);
  const ub4 width = (ehs->width_vxlotp_ehs + 7) / 8;
  // Keys laid side by side sit at multiples of their width: a dictionary record with a subcode
  // (3, 5, 6, 9, 10 or 12 bytes) puts its code at addresses its type is not aligned to.
  const bool aligned = input_is_aligned && (width & (width - 1)) == 0;
  out->cmp = {vxlmpr_cmp_fp_get(pr, dt, aligned ? 1 : 0), width};
  out->permute = {vxlmpr_sort_permute_fp_get(pr, dt), width};
  out->permute_null = {vxlmpr_sort_permute_null_fp_get(pr, dt), width};
  out->nextcol_asc = {vxlmpr_sort_nextcol_fp_get(pr, dt, VXLOQC_OPT_TYPE_ASC), width};
  out->umask = {vxlmpr_sort_umask_fp_get(pr, dt), width};
}

vxlmdlqt_kernel_hooks_t g_hooks;

}  // namespace

void vxlmpr_colstore_hooks_install(const vxlmpr_ctx_t *pr_ctx) {
  g_hooks.registry = pr_ctx;
  g_hooks.sort_ub8_asc = vxlmpr_sort_heaps_VXLMPR_DTYPE_UB8_VXLOQC_OPT_TYPE_ASC;
  g_hooks.sort_ub4_asc = vxlmpr_sort_heaps_VXLMPR_DTYPE_UB4_VXLOQC_OPT_TYPE_ASC;
  g_hooks.lookup = lookup_column_kernels;
  vxlmdlqt_set_kernel_hooks(&g_hooks);
}

void vxlmpr_colstore_hooks_remove() {
  vxlmdlqt_set_kernel_hooks(nullptr);
}
