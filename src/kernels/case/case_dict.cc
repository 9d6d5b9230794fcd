// The family vxlmpr_case_dict: CASE into a dictionary layout. Per row the chosen operand's
// whole code record (code and subcode, the all-ones NULL code included) is copied; THEN and
// ELSE hold records of the result's layout (the operator refuses any other node). No NULL bit
// is read or written. The selection loop is the fixed-width one of case_body.h.
#include "kernels/case/case_body.h"

namespace {

template <class T>
T Same(T v) {
  return v;
}

struct DictCaseFamily {
  VXLMPR_FAMILY_NAMES(case_dict)
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype_vxlmpr_case_dict_ctx, vxlmpr_fw::kDictionaryTypes},
                 vxlmpr_fw::Axis{&Record::clause_vxlmpr_case_dict_ctx, vxlmpr_case::kClauses},
                 vxlmpr_fw::Axis{&Record::col1_vxlmpr_case_dict_ctx, vxlmpr_case::kKinds},
                 vxlmpr_fw::Axis{&Record::col2_vxlmpr_case_dict_ctx, vxlmpr_case::kKinds}};
  template <vxlmpr_dtype kType, vxloqc_opt_type, vxlmpr_opn_type kKind2, vxlmpr_opn_type kKind3>
  static constexpr Fn Kernel() {
    using R = vxlmpr_fw::CType<kType>;
    using Path = vxlmpr_case::DirectPath<R, R, &Same<R>>;
    return &vxlmpr_case::CaseFixed<R, Path, kKind2, Path, kKind3>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(case_dict, DictCaseFamily, 52)

vxlmpr_case_dict_fp vxlmpr_case_dict_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                            vxloqc_opt_type clause, vxlmpr_opn_type col1,
                                            vxlmpr_opn_type col2) {
  return vxlmpr_fw::Get<DictCaseFamily>(pr_ctx, dtype, clause, col1, col2);
}
