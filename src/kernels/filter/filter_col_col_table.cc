// The tables, lookups and entry points of the two column-against-column filter families. The
// 3,703 entries of vxlmpr_bvflt_col_col are built three units apart (filter_col_col_table_<u>.cc);
// the 700 of vxlmpr_complex_dsb_bvflt_col_col here.
#include "kernels/filter/filter_col_col_body.h"

using vxlmpr_colcol::ColColFamily;
using vxlmpr_colcol::DecimalColColFamily;

const std::array<const vxlmpr_bvflt_col_col_fp *, 23> ColColFamily::kRows = {
    kColColRow0.data(),  kColColRow1.data(),  kColColRow2.data(),  kColColRow3.data(),
    kColColRow4.data(),  kColColRow5.data(),  kColColRow6.data(),  kColColRow7.data(),
    kColColRow8.data(),  kColColRow9.data(),  kColColRow10.data(), kColColRow11.data(),
    kColColRow12.data(), kColColRow13.data(), kColColRow14.data(), kColColRow15.data(),
    kColColRow16.data(), kColColRow17.data(), kColColRow18.data(), kColColRow19.data(),
    kColColRow20.data(), kColColRow21.data(), kColColRow22.data()};

VXLMPR_FAMILY_ENTRY_POINTS(bvflt_col_col, ColColFamily, 3703)

vxlmpr_bvflt_col_col_fp vxlmpr_bvflt_col_col_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1,
                                                    vxlmpr_dtype dtype2, vxloqc_opt_type clause) {
  return vxlmpr_fw::Get<ColColFamily>(pr_ctx, dtype1, dtype2, clause);
}

VXLMPR_FAMILY_ENTRY_POINTS(complex_dsb_bvflt_col_col, DecimalColColFamily, 700)

vxlmpr_complex_dsb_bvflt_col_col_fp vxlmpr_complex_dsb_bvflt_col_col_fp_get(
    const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1, vxlmpr_dtype dtype2, vxloqc_opt_type clause) {
  return vxlmpr_fw::Get<DecimalColColFamily>(pr_ctx, dtype1, dtype2, clause);
}
