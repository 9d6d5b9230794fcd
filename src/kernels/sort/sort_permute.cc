// The families vxlmpr_sort_permute and vxlmpr_sort_permute_null: a column, and with it its NULL
// bits, put into a permutation's order in place. Elements move by their width alone, so the
// types of one width share one instance per family.
#include "kernels/sort/sort_body.h"

namespace {
using namespace vxlmpr_sort;

constexpr ub4 kUnplaced = 0x80000000u;

// Walks the permutation's cycles holding one value (and one NULL bit) aside per cycle; each
// value is read and written once. bit 31 of perm marks a position not yet placed.
template <size_t W, bool kNulls>
void PermuteCycles(ub1 *v, ub1 *nullbv, ub4 *perm, sb4 length) {
  if (length <= 0) return;
  const ub4 n = static_cast<ub4>(length);
  for (ub4 i = 0; i < n; ++i) perm[i] |= kUnplaced;
  for (ub4 i = 0; i < n; ++i) {
    if ((perm[i] & kUnplaced) == 0) continue;
    const Element<W> saved = LoadElement<W>(v, i);
    bool saved_bit = false;
    if constexpr (kNulls) saved_bit = vxlmqxra2_bv_bittest(nullbv, i);
    ub4 idx = i;
    ub4 npos = perm[i] & ~kUnplaced;
    while (npos != i) {
      perm[idx] = npos;
      StoreElement<W>(v, idx, LoadElement<W>(v, npos));
      if constexpr (kNulls) vxlmqxra2_bv_bitsetval(nullbv, idx, vxlmqxra2_bv_bittest(nullbv, npos));
      idx = npos;
      npos = perm[npos] & ~kUnplaced;
    }
    perm[idx] = i;
    StoreElement<W>(v, idx, saved);
    if constexpr (kNulls) vxlmqxra2_bv_bitsetval(nullbv, idx, saved_bit);
  }
}

template <size_t W>
ub1 Permute(void *v_col, ub4 *perm, sb4 length) {
  PermuteCycles<W, false>(static_cast<ub1 *>(v_col), nullptr, perm, length);
  return VXLMPR_DTYPE_RET_OK;
}
template <size_t W>
ub1 PermuteNull(void *v_col, void *v_col_nullbv, ub4 *perm, sb4 length) {
  PermuteCycles<W, true>(static_cast<ub1 *>(v_col), static_cast<ub1 *>(v_col_nullbv), perm, length);
  return VXLMPR_DTYPE_RET_OK;
}

template <vxlmpr_dtype T>
constexpr vxlmpr_sort_permute_fp PickPermute() {
  return &Permute<kWidth<T>>;
}
template <vxlmpr_dtype T>
constexpr vxlmpr_sort_permute_null_fp PickPermuteNull() {
  return &PermuteNull<kWidth<T>>;
}

VXLMPR_SORT_FAMILY(SortPermuteFamily, sort_permute, PickPermute)
VXLMPR_SORT_FAMILY(SortPermuteNullFamily, sort_permute_null, PickPermuteNull)
}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(sort_permute, SortPermuteFamily, 25)
VXLMPR_FAMILY_ENTRY_POINTS(sort_permute_null, SortPermuteNullFamily, 25)

vxlmpr_sort_permute_fp vxlmpr_sort_permute_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype) {
  return vxlmpr_fw::Get<SortPermuteFamily>(pr_ctx, dtype);
}
vxlmpr_sort_permute_null_fp vxlmpr_sort_permute_null_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                            vxlmpr_dtype dtype) {
  return vxlmpr_fw::Get<SortPermuteNullFamily>(pr_ctx, dtype);
}
