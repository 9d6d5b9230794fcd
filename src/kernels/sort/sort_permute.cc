// The families vxlmpr_sort_permute and vxlmpr_sort_permute_null: a column, and with it its NULL
// bits, put into a permutation's order in place. Fixed-width values move by their width alone,
// so the types of one width share one instance per family; the four padded-string types share
// the instance that moves slots of the width it is given.
#include "kernels/sort/sort_body.h"

namespace {
using namespace vxlmpr_sort;

constexpr ub4 kUnplaced = 0x80000000u;

// Walks the permutation's cycles, exchanging each position with the one it takes its value
// from, so that no value is held aside (a slot may be of any width) and each is written once
// it is placed. bit 31 of perm marks a position not yet placed.
template <class Values, bool kNulls>
void PermuteCycles(const Values &vals, ub1 *v, ub1 *nullbv, ub4 *perm, sb4 length) {
  if (length <= 0) return;
  const ub4 n = static_cast<ub4>(length);
  for (ub4 i = 0; i < n; ++i) perm[i] |= kUnplaced;
  for (ub4 i = 0; i < n; ++i) {
    if ((perm[i] & kUnplaced) == 0) continue;
    ub4 idx = i;
    ub4 npos = perm[i] & ~kUnplaced;
    while (npos != i) {
      perm[idx] = npos;
      vals.Swap(vals.At(v, idx), vals.At(v, npos));
      if constexpr (kNulls) {
        const bool a = vxlmqxra2_bv_bittest(nullbv, idx), b = vxlmqxra2_bv_bittest(nullbv, npos);
        vxlmqxra2_bv_bitsetval(nullbv, idx, b);
        vxlmqxra2_bv_bitsetval(nullbv, npos, a);
      }
      idx = npos;
      npos = perm[npos] & ~kUnplaced;
    }
    perm[idx] = i;
  }
}

template <class Values>
ub1 Permute(void *v_col, ub4 *perm, sb4 length, ub4 width) {
  PermuteCycles<Values, false>(Values(width), static_cast<ub1 *>(v_col), nullptr, perm, length);
  return VXLMPR_DTYPE_RET_OK;
}
template <class Values>
ub1 PermuteNull(void *v_col, void *v_col_nullbv, ub4 *perm, sb4 length, ub4 width) {
  PermuteCycles<Values, true>(Values(width), static_cast<ub1 *>(v_col),
                              static_cast<ub1 *>(v_col_nullbv), perm, length);
  return VXLMPR_DTYPE_RET_OK;
}

// The type whose instance moves T's values: the first of T's width among the fixed-width types
// (their values move as bits), the first padded-string type for all four (a slot moves whole,
// whatever its length field).
template <vxlmpr_dtype T>
constexpr vxlmpr_dtype MoveTwin() {
  if constexpr (vxlmpr_fw::DtypeTraits<T>::kind == vxlmpr_fw::DtypeKind::kPadded) {
    return vxlmpr_fw::kPaddedLengthTypes[0];
  } else {
    for (const vxlmpr_dtype d : kSortTypes)
      if (vxlmpr_fw::kDtypeInfo[d].width_bits == 8 * kWidth<T>) return d;
    return T;
  }
}

template <vxlmpr_dtype T>
constexpr vxlmpr_sort_permute_fp PickPermute() {
  return &Permute<ValuesOf<MoveTwin<T>()>>;
}
template <vxlmpr_dtype T>
constexpr vxlmpr_sort_permute_null_fp PickPermuteNull() {
  return &PermuteNull<ValuesOf<MoveTwin<T>()>>;
}

VXLMPR_SORT_FAMILY(SortPermuteFamily, sort_permute, kReorderTypes, PickPermute)
VXLMPR_SORT_FAMILY(SortPermuteNullFamily, sort_permute_null, kReorderTypes, PickPermuteNull)
}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(sort_permute, SortPermuteFamily, 29)
VXLMPR_FAMILY_ENTRY_POINTS(sort_permute_null, SortPermuteNullFamily, 29)

vxlmpr_sort_permute_fp vxlmpr_sort_permute_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype) {
  return vxlmpr_fw::Get<SortPermuteFamily>(pr_ctx, dtype);
}
vxlmpr_sort_permute_null_fp vxlmpr_sort_permute_null_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                            vxlmpr_dtype dtype) {
  return vxlmpr_fw::Get<SortPermuteNullFamily>(pr_ctx, dtype);
}
