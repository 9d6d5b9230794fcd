// The families vxlmpr_sort_cmask and vxlmpr_sort_umask: the run masks of sorted key columns.
// An instance is its element width and its type group's equality step; types that agree on
// both (an integer and the dictionary layout with that code and no subcode, say) share it.
// vxlmpr_sort_umask also refines by padded-string slots, of the width it is given.
#include "kernels/sort/sort_body.h"

namespace {
using namespace vxlmpr_sort;

// A mask from one sorted column: the byte flips at every change of value.
template <size_t W, class Eq>
ub1 BuildMask(void *v_col, ub1 *mask, sb4 length) {
  if (length <= 0) return VXLMPR_DTYPE_RET_OK;
  const ub1 *v = static_cast<const ub1 *>(v_col);
  ub1 bit = 0;
  mask[0] = 0;
  for (sb4 i = 1; i < length; ++i) {
    const size_t at = static_cast<size_t>(i) * W;
    if (!Eq::Equal(v + at - W, v + at)) bit ^= 1;
    mask[i] = bit;
  }
  return VXLMPR_DTYPE_RET_OK;
}

// The mask refined in place: each row's entry byte is compared with the previous row's entry
// byte (held aside before it is overwritten), and the values only when those agree.
template <class Values>
ub1 RefineMask(void *v_col, ub1 *mask, sb4 length, ub4 width) {
  if (length <= 1) return VXLMPR_DTYPE_RET_OK;
  const Values vals(width);
  const ub1 *v = static_cast<const ub1 *>(v_col);
  ub1 last = mask[0];
  ub1 bit = 0;
  for (sb4 i = 1; i < length; ++i) {
    const ub1 cur = mask[i];
    const ub4 r = static_cast<ub4>(i);
    if (cur != last || !vals.Equal(vals.At(v, r - 1), vals.At(v, r))) bit ^= 1;
    mask[i] = bit;
    last = cur;
  }
  return VXLMPR_DTYPE_RET_OK;
}

template <vxlmpr_dtype T>
constexpr vxlmpr_sort_cmask_fp PickBuild() {
  return &BuildMask<kWidth<T>, KeyEqual<T>>;
}
template <vxlmpr_dtype T>
constexpr vxlmpr_sort_umask_fp PickRefine() {
  return &RefineMask<RunValuesOf<T>>;
}

VXLMPR_SORT_FAMILY(SortCmaskFamily, sort_cmask, kSortTypes, PickBuild)
VXLMPR_SORT_FAMILY(SortUmaskFamily, sort_umask, kReorderTypes, PickRefine)
}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(sort_cmask, SortCmaskFamily, 25)
VXLMPR_FAMILY_ENTRY_POINTS(sort_umask, SortUmaskFamily, 29)

vxlmpr_sort_cmask_fp vxlmpr_sort_cmask_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype) {
  return vxlmpr_fw::Get<SortCmaskFamily>(pr_ctx, dtype);
}
vxlmpr_sort_umask_fp vxlmpr_sort_umask_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype) {
  return vxlmpr_fw::Get<SortUmaskFamily>(pr_ctx, dtype);
}
