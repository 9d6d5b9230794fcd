// The tables, lookups and entry points of vxlmpr_convert_vlen and vxlmpr_convert_pvar.
#include "kernels/string/string_unary_body.h"

using vxlmpr_str1::ConvertPaddedFamily;
using vxlmpr_str1::ConvertVarlenFamily;

VXLMPR_FAMILY_ENTRY_POINTS(convert_vlen, ConvertVarlenFamily, 32)
VXLMPR_FAMILY_ENTRY_POINTS(convert_pvar, ConvertPaddedFamily, 32)

vxlmpr_convert_vlen_fp vxlmpr_convert_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                                  vxlmpr_dtype latype2, vxloqc_opt_type clause,
                                                  ub4 has_nulls) {
  return vxlmpr_fw::Get<ConvertVarlenFamily>(pr_ctx, latype1, latype2, clause, has_nulls);
}

vxlmpr_convert_pvar_fp vxlmpr_convert_pvar_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                                  vxlmpr_dtype latype2, vxloqc_opt_type clause,
                                                  ub4 has_nulls) {
  return vxlmpr_fw::Get<ConvertPaddedFamily>(pr_ctx, latype1, latype2, clause, has_nulls);
}
