// The table, lookup and entry points of vxlmpr_complex_dsb_expr_divide and the bodies its cells
// call; its 8000 entries are built twenty units apart, half a dividend type each
// (decimal_expr_divide_table_<p>_<q>.cc).
#include "kernels/decimal/decimal_expr_divide_body.h"

using vxlmpr_decdiv::DecimalDivideFamily;

// The bodies every row unit's cells call.
constinit const vxlmpr_decdiv::Runs vxlmpr_decdiv::kRuns =
    vxlmpr_decdiv::BuildRuns(std::make_index_sequence<vxlmpr_decdiv::kRunsPerWidth>{});

const std::array<const vxlmpr_complex_dsb_expr_divide_fp *, 20> DecimalDivideFamily::kRows = {
    kDecDivRow0_0.data(), kDecDivRow0_1.data(), kDecDivRow1_0.data(), kDecDivRow1_1.data(),
    kDecDivRow2_0.data(), kDecDivRow2_1.data(), kDecDivRow3_0.data(), kDecDivRow3_1.data(),
    kDecDivRow4_0.data(), kDecDivRow4_1.data(), kDecDivRow5_0.data(), kDecDivRow5_1.data(),
    kDecDivRow6_0.data(), kDecDivRow6_1.data(), kDecDivRow7_0.data(), kDecDivRow7_1.data(),
    kDecDivRow8_0.data(), kDecDivRow8_1.data(), kDecDivRow9_0.data(), kDecDivRow9_1.data()};

VXLMPR_FAMILY_ENTRY_POINTS(complex_dsb_expr_divide, DecimalDivideFamily, 8000)

vxlmpr_complex_dsb_expr_divide_fp vxlmpr_complex_dsb_expr_divide_fp_get(
    const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1, vxlmpr_dtype dtype2, vxlmpr_dtype dtype3,
    vxloqc_opt_type op, vxlmpr_opn_type col1, vxlmpr_opn_type col2) {
  return vxlmpr_fw::Get<DecimalDivideFamily>(pr_ctx, dtype1, dtype2, dtype3, op, col1, col2);
}
