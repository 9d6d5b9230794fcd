// The tables, lookups and entry points of GREATEST/LEAST and CONCAT_WS, built from their four
// row units each (string_greatest_least_<p>.cc, string_concat_ws_<p>.cc).
#include "kernels/string/string_functions_body.h"

using vxlmpr_strfn::ConcatWsFamily;
using vxlmpr_strfn::GreatestLeastFamily;

const std::array<const vxlmpr_strfn::Fn *, 4> GreatestLeastFamily::kRows = {
    kGreatestLeastRow0.data(), kGreatestLeastRow1.data(), kGreatestLeastRow2.data(),
    kGreatestLeastRow3.data()};
const std::array<const vxlmpr_strfn::Fn *, 4> ConcatWsFamily::kRows = {
    kConcatWsRow0.data(), kConcatWsRow1.data(), kConcatWsRow2.data(), kConcatWsRow3.data()};

VXLMPR_FAMILY_ENTRY_POINTS(vlen_greatest_least, GreatestLeastFamily, 2048)
VXLMPR_FAMILY_ENTRY_POINTS(concat_ws_vlen, ConcatWsFamily, 2048)

vxlmpr_vlen_greatest_least_fp vxlmpr_vlen_greatest_least_fp_get(
    const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1, vxlmpr_dtype latype2, vxlmpr_dtype latype3,
    vxloqc_opt_type clause, ub4 is_left_const, ub4 is_right_const, ub4 has_nulls1, ub4 has_nulls2) {
  return vxlmpr_fw::Get<GreatestLeastFamily>(pr_ctx, latype1, latype2, latype3, clause,
                                             is_left_const, is_right_const, has_nulls1, has_nulls2);
}

vxlmpr_concat_ws_vlen_fp vxlmpr_concat_ws_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype inp1,
                                                      vxlmpr_dtype separator, vxlmpr_dtype inp2,
                                                      vxlmpr_dtype latypeout, ub4 is_left_const,
                                                      ub4 is_middle_const, ub4 is_right_const) {
  return vxlmpr_fw::Get<ConcatWsFamily>(pr_ctx, inp1, separator, inp2, latypeout, is_left_const,
                                        is_middle_const, is_right_const);
}
