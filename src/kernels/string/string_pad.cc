// The table, lookup and entry points of vxlmpr_pad_vlen, built from its two row units
// (string_pad_<p>.cc).
#include "kernels/string/string_pad_body.h"

using vxlmpr_pad::PadFamily;

const std::array<const vxlmpr_pad::Fn *, 2> PadFamily::kRows = {kPadRow0.data(), kPadRow1.data()};

VXLMPR_FAMILY_ENTRY_POINTS(pad_vlen, PadFamily, 4096)

vxlmpr_pad_vlen_fp vxlmpr_pad_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                          vxlmpr_dtype dtype, vxlmpr_dtype latype3,
                                          vxlmpr_dtype latype4, vxloqc_opt_type clause,
                                          ub4 is_const1, ub4 is_const3, ub4 has_nulls1,
                                          ub4 has_nulls2, ub4 has_nulls3) {
  return vxlmpr_fw::Get<PadFamily>(pr_ctx, latype1, dtype, latype3, latype4, clause, is_const1,
                                   is_const3, has_nulls1, has_nulls2, has_nulls3);
}
