// The family vxlmpr_cmp: three-way compare of two single values.
#include "kernels/column_store/value_compare.h"

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_ops.h"
#include "kernel_framework/unaligned.h"
#include "kernels/sort/sort_steps.h"

namespace {

// V is the type compared: the value's own, or for a dictionary record the unsigned type of its
// code, which stands at the record's start.
template <class V, bool kAligned>
ub1 CmpBody(void *left, void *right, ub4 /*width: V's*/) {
  V l, r;
  if constexpr (kAligned) {
    l = *static_cast<const V *>(left);
    r = *static_cast<const V *>(right);
  } else {
    l = vxlmpr_mem::Load<V>(static_cast<const ub1 *>(left));
    r = vxlmpr_mem::Load<V>(static_cast<const ub1 *>(right));
  }
  return vxlmpr_ops::ThreeWayCompare::Apply(l, r);
}

// The decimals and the padded strings by their key order (sort_steps.h).
template <class Dec>
ub1 DecimalCmp(void *left, void *right, ub4 /*width: Dec's*/) {
  return vxlmpr_agg::kDsbCompare<Dec>(left, right);
}
template <class L>
ub1 SlotCmp(void *left, void *right, ub4 width) {
  const int c = vxlmpr_sort::BinarySlotOrder<L>::Compare(width, static_cast<const ub1 *>(left),
                                                         static_cast<const ub1 *>(right));
  return vxlmpr_ops::ThreeWayCompare::Apply(c, 0);
}

struct CmpFamily {
  using Record = vxlmpr_cmp_ctx_t;
  using Fn = vxlmpr_cmp_fp;
  static constexpr const char *kName = "vxlmpr_cmp";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_cmp_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_cmp_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::coltype_vxlmpr_cmp_ctx, vxlmpr_fw::kTileDtypes},
                 vxlmpr_fw::Axis{&Record::input_is_aligned_vxlmpr_cmp_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, ub4 kAligned>
  static constexpr Fn Kernel() {
    constexpr auto kind = vxlmpr_fw::DtypeTraits<kType>::kind;
    if constexpr (kind == vxlmpr_fw::DtypeKind::kDecimal)
      return &DecimalCmp<vxlmpr_fw::CType<kType>>;
    else if constexpr (kind == vxlmpr_fw::DtypeKind::kPadded)
      return &SlotCmp<vxlmpr_fw::LengthType<kType>>;
    else
      return &CmpBody<vxlmpr_fw::CType<vxlmpr_fw::kOrderType<kType>>, kAligned != 0>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(cmp, CmpFamily, 58)

vxlmpr_cmp_fp vxlmpr_cmp_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype coltype,
                                ub4 input_is_aligned) {
  return vxlmpr_fw::Get<CmpFamily>(pr_ctx, coltype, input_is_aligned);
}
