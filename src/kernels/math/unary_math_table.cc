// The table, lookup and entry points of vxlmpr_unary_math; its 3,400 entries are built ten
// units apart, one input type each (unary_math_table_<p>.cc).
#include "kernels/math/unary_math_body.h"

using vxlmpr_unary::UnaryMathFamily;

const std::array<const vxlmpr_unary_math_fp *, 10> UnaryMathFamily::kRows = {
    kUnaryMathRow0.data(), kUnaryMathRow1.data(), kUnaryMathRow2.data(), kUnaryMathRow3.data(),
    kUnaryMathRow4.data(), kUnaryMathRow5.data(), kUnaryMathRow6.data(), kUnaryMathRow7.data(),
    kUnaryMathRow8.data(), kUnaryMathRow9.data()};

VXLMPR_FAMILY_ENTRY_POINTS(unary_math, UnaryMathFamily, 3400)

vxlmpr_unary_math_fp vxlmpr_unary_math_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1,
                                              vxlmpr_dtype dtype2, vxloqc_opt_type clause,
                                              ub4 has_nulls) {
  return vxlmpr_fw::Get<UnaryMathFamily>(pr_ctx, dtype1, dtype2, clause, has_nulls);
}
