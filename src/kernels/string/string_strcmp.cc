// The table, lookup and entry points of vxlmpr_vlen_strcmp (its 256 entries built here).
#include "kernels/string/string_functions_body.h"

using vxlmpr_strfn::StrcmpFamily;

VXLMPR_FAMILY_ENTRY_POINTS(vlen_strcmp, StrcmpFamily, 256)

vxlmpr_vlen_strcmp_fp vxlmpr_vlen_strcmp_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                                vxlmpr_dtype latype2, vxlmpr_dtype latype3,
                                                vxloqc_opt_type clause, ub4 is_left_const,
                                                ub4 is_right_const, ub4 has_nulls1,
                                                ub4 has_nulls2) {
  return vxlmpr_fw::Get<StrcmpFamily>(pr_ctx, latype1, latype2, latype3, clause, is_left_const,
                                      is_right_const, has_nulls1, has_nulls2);
}
