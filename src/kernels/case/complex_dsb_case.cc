// The family vxlmpr_complex_dsb_case: CASE into DSB16 or DSB32. Each operand goes straight to
// the result's width through the decimal core's assignment (no common type: a negative value
// keeps its sign beside an unsigned one); a decimal of the result's width is copied whole. A
// DSB32 narrowed into a DSB16 keeps its low four limbs silently. The selection loop is the
// fixed-width one of case_body.h.
#include "kernels/case/case_body.h"
#include "kernels/decimal/decimal_operands.h"

namespace {

// x of type S as a decimal R by the decimal operand policy; the narrowing report is not the
// CASE's business.
template <class S, class R>
R ToDecimal(S x) {
  bool lost = false;
  return vxlmpr_decimal_operands::Enter<R>(x, lost);
}

// Unsigned before signed here, unlike the decimal expression families.
inline constexpr std::array kOperandTypes =
    vxlmpr_fw::Concat(vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kUnsigned>(),
                      vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kSigned>(),
                      vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kDecimal>());
static_assert(kOperandTypes.size() == 10 && kOperandTypes[8] == VXLMPR_DTYPE_DSB16);

struct DecimalCaseFamily {
  VXLMPR_FAMILY_NAMES(complex_dsb_case)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_complex_dsb_case_ctx, kOperandTypes},
      vxlmpr_fw::Axis{&Record::dtype3_vxlmpr_complex_dsb_case_ctx, kOperandTypes},
      vxlmpr_fw::Axis{&Record::dtype4_vxlmpr_complex_dsb_case_ctx,
                      vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kDecimal>()},
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_complex_dsb_case_ctx, vxlmpr_case::kClauses},
      vxlmpr_fw::Axis{&Record::col1_vxlmpr_complex_dsb_case_ctx, vxlmpr_case::kKinds},
      vxlmpr_fw::Axis{&Record::col2_vxlmpr_complex_dsb_case_ctx, vxlmpr_case::kKinds}};
  template <vxlmpr_dtype kThen, vxlmpr_dtype kElse, vxlmpr_dtype kOut, vxloqc_opt_type,
            vxlmpr_opn_type kKind2, vxlmpr_opn_type kKind3>
  static constexpr Fn Kernel() {
    using vxlmpr_fw::CType;
    using R = CType<kOut>;
    using vxlmpr_case::DirectPath;
    return &vxlmpr_case::CaseFixed<R, DirectPath<CType<kThen>, R, &ToDecimal<CType<kThen>, R>>,
                                   kKind2, DirectPath<CType<kElse>, R, &ToDecimal<CType<kElse>, R>>,
                                   kKind3>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(complex_dsb_case, DecimalCaseFamily, 800)

vxlmpr_complex_dsb_case_fp vxlmpr_complex_dsb_case_fp_get(
    const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype2, vxlmpr_dtype dtype3, vxlmpr_dtype dtype4,
    vxloqc_opt_type clause, vxlmpr_opn_type col1, vxlmpr_opn_type col2) {
  return vxlmpr_fw::Get<DecimalCaseFamily>(pr_ctx, dtype2, dtype3, dtype4, clause, col1, col2);
}
