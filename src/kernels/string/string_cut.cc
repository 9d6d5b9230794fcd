// The tables, lookups and entry points of SUBSTR (built from its four units,
// string_substr_<p>_<q>.cc) and RIGHT (its 64 entries built here).
#include "kernels/string/string_cut_body.h"

using vxlmpr_cut::RightFamily;
using vxlmpr_cut::SubstrFamily;

const std::array<const vxlmpr_cut::Fn *, 4> SubstrFamily::kRows = {
    kSubstrPart0_0.data(), kSubstrPart0_1.data(), kSubstrPart1_0.data(), kSubstrPart1_1.data()};

VXLMPR_FAMILY_ENTRY_POINTS(substr, SubstrFamily, 2048)
VXLMPR_FAMILY_ENTRY_POINTS(right, RightFamily, 64)

vxlmpr_substr_fp vxlmpr_substr_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype,
                                      vxlmpr_dtype dtype1, vxlmpr_dtype dtype2, ub4 is_const1,
                                      ub4 is_const2, ub4 is_const3, ub4 has_strlen) {
  return vxlmpr_fw::Get<SubstrFamily>(pr_ctx, latype, dtype1, dtype2, is_const1, is_const2,
                                      is_const3, has_strlen);
}

vxlmpr_right_fp vxlmpr_right_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype,
                                    vxlmpr_dtype dtype, ub4 is_const1, ub4 is_const2) {
  return vxlmpr_fw::Get<RightFamily>(pr_ctx, latype, dtype, is_const1, is_const2);
}
