// The table, lookup and entry points of vxlmpr_bexpr_col_col; its 7000 entries are built ten
// units apart, one first type each (column_column_arith_table_<p>.cc).
#include "kernels/column_column_arith_body.h"

using vxlmpr_colcolarith::ColColFamily;

const std::array<const vxlmpr_bexpr_col_col_fp *, 10> ColColFamily::kRows = {
    kColColArithRow0.data(), kColColArithRow1.data(), kColColArithRow2.data(), kColColArithRow3.data(),
    kColColArithRow4.data(), kColColArithRow5.data(), kColColArithRow6.data(), kColColArithRow7.data(),
    kColColArithRow8.data(), kColColArithRow9.data()};

VXLMPR_FAMILY_ENTRY_POINTS(bexpr_col_col, ColColFamily, 7000)

vxlmpr_bexpr_col_col_fp vxlmpr_bexpr_col_col_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                    vxlmpr_dtype dtype1, vxlmpr_dtype dtype2,
                                                    vxlmpr_dtype dtype3, vxloqc_opt_type clause) {
  return vxlmpr_fw::Get<ColColFamily>(pr_ctx, dtype1, dtype2, dtype3, clause);
}
