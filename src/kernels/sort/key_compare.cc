// The family vxlmpr_compare_key: which of two rows of a key column comes first. Every
// (type, clause, nullable) cell is an instance of its own: the operator's sort calls it once
// per compared pair and key column, so the body holds no dispatch.
#include "kernels/sort/sort_body.h"
#include "kernels/sort/topk_kernels.h"

namespace {
using namespace vxlmpr_sort;

constexpr ub1 kTie = 0, kLeftFirst = 1, kRightFirst = 2;

// The result of a three-way order c of left against right: under GT (ascending) the lower
// row comes first, under LT (descending) the higher one.
template <bool kGt>
inline ub1 FromOrder(int c) {
  if (c == 0) return kTie;
  return (kGt ? c < 0 : c > 0) ? kLeftFirst : kRightFirst;
}

// Whether row i is NULL: its NULL bit, in nullable instances when the column has NULLs.
template <bool kNullable>
inline bool RowIsNull(const vxlmqx_col_t *col, ub4 i) {
  if constexpr (!kNullable) return false;
  return col->has_nulls_vxlmqx_col &&
         vxlmqxra2_bv_bittest(col->nullbitvec_vxlmqx_col,
                              static_cast<ub4>(col->nullbitvec_startidx_vxlmqx_col + i));
}

template <vxlmpr_dtype T, bool kGt, bool kNullable>
ub1 CompareRows(vxlmpr_compare_key_args_t *a) {
  const auto *col = static_cast<const vxlmqx_col_t *>(a->in_buf_vxlmpr_compare_key_args_t);
  const ub4 l = a->left_vxlmpr_compare_key_args_t, r = a->right_vxlmpr_compare_key_args_t;
  const ub1 *d = col->data_vxlmqx_col;
  const bool ln = RowIsNull<kNullable>(col, l), rn = RowIsNull<kNullable>(col, r);
  if constexpr (vxlmpr_fw::DtypeTraits<T>::kind == vxlmpr_fw::DtypeKind::kPadded) {
    const CHARSET_INFO *cs = PaddedCollation(col);
    if (cs == nullptr) return kTie;
    const size_t width = SlotBytes(col);
    return FromOrder<kGt>(CompareNullsLow(ln, rn, [&] {
      return PaddedOrder<vxlmpr_fw::LengthType<T>>::Compare(
          cs, width, d + static_cast<ub4>(l * static_cast<ub4>(width)),
          d + static_cast<ub4>(r * static_cast<ub4>(width)));
    }));
  } else {
    constexpr size_t W = kWidth<T>;
    return FromOrder<kGt>(CompareNullsLow(ln, rn, [&] {
      return KeyOrder<T>::Compare(d + static_cast<size_t>(l) * W, d + static_cast<size_t>(r) * W);
    }));
  }
}

struct CompareKeyFamily {
  using Record = vxlmpr_compare_key_ctx_t;
  using Fn = vxlmpr_compare_key_fp;
  static constexpr const char *kName = "vxlmpr_compare_key";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_compare_key_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_compare_key_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::coltype_vxlmpr_compare_key_ctx, vxlmpr_fw::kTileDtypes},
                 vxlmpr_fw::Axis{&Record::clause_vxlmpr_compare_key_ctx,
                                 std::array{VXLOQC_OPT_TYPE_GT, VXLOQC_OPT_TYPE_LT}},
                 vxlmpr_fw::Axis{&Record::nullable_vxlmpr_compare_key_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, vxloqc_opt_type kClause, ub4 kNullable>
  static constexpr Fn Kernel() {
    return &CompareRows<kType, kClause == VXLOQC_OPT_TYPE_GT, kNullable != 0>;
  }
};
}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(compare_key, CompareKeyFamily, 116)

vxlmpr_compare_key_fp vxlmpr_compare_key_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype coltype,
                                                vxloqc_opt_type clause, ub4 nullable) {
  return vxlmpr_fw::Get<CompareKeyFamily>(pr_ctx, coltype, clause, nullable);
}
