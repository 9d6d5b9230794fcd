// The table, lookup and entry points of vxlmpr_bexpr_col_const; its 7000 entries are built ten
// units apart, one column type each (column_const_arith_table_<p>.cc).
#include "kernels/column_const_arith_body.h"

using vxlmpr_colconst::ColConstFamily;

const std::array<const vxlmpr_bexpr_col_const_fp *, 10> ColConstFamily::kRows = {
    kColConstRow0.data(), kColConstRow1.data(), kColConstRow2.data(), kColConstRow3.data(),
    kColConstRow4.data(), kColConstRow5.data(), kColConstRow6.data(), kColConstRow7.data(),
    kColConstRow8.data(), kColConstRow9.data()};

VXLMPR_FAMILY_ENTRY_POINTS(bexpr_col_const, ColConstFamily, 7000)

vxlmpr_bexpr_col_const_fp vxlmpr_bexpr_col_const_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                        vxlmpr_dtype dtype1, vxlmpr_dtype dtype2,
                                                        vxlmpr_dtype dtype3,
                                                        vxloqc_opt_type clause) {
  return vxlmpr_fw::Get<ColConstFamily>(pr_ctx, dtype1, dtype2, dtype3, clause);
}
