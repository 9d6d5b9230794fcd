// The table, lookup and entry points of vxlmpr_complex_dsb_expr and the bodies its cells call;
// its 4000 entries are built ten units apart, one first-operand type each
// (decimal_expr_table_<p>.cc).
#include "kernels/decimal/decimal_expr_body.h"

using vxlmpr_decexpr::DecimalExprFamily;

// The bodies every row unit's cells call.
constinit const vxlmpr_decexpr::Runs vxlmpr_decexpr::kRuns =
    vxlmpr_decexpr::BuildRuns(std::make_index_sequence<vxlmpr_decexpr::kRunsPerType>{});

const std::array<const vxlmpr_complex_dsb_expr_fp *, 10> DecimalExprFamily::kRows = {
    kDecExprRow0.data(), kDecExprRow1.data(), kDecExprRow2.data(), kDecExprRow3.data(),
    kDecExprRow4.data(), kDecExprRow5.data(), kDecExprRow6.data(), kDecExprRow7.data(),
    kDecExprRow8.data(), kDecExprRow9.data()};

VXLMPR_FAMILY_ENTRY_POINTS(complex_dsb_expr, DecimalExprFamily, 4000)

vxlmpr_complex_dsb_expr_fp vxlmpr_complex_dsb_expr_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                          vxlmpr_dtype dtype1, vxlmpr_dtype dtype2,
                                                          vxlmpr_dtype dtype3, vxloqc_opt_type op,
                                                          vxlmpr_opn_type col1,
                                                          vxlmpr_opn_type col2) {
  return vxlmpr_fw::Get<DecimalExprFamily>(pr_ctx, dtype1, dtype2, dtype3, op, col1, col2);
}
