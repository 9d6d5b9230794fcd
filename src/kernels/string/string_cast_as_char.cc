// The table, lookup and entry points of vxlmpr_cast_as_varchar (its 320 entries built here).
#include "kernels/string/string_unary_body.h"

using vxlmpr_str1::CastAsCharFamily;

VXLMPR_FAMILY_ENTRY_POINTS(cast_as_varchar, CastAsCharFamily, 320)

vxlmpr_cast_as_varchar_fp vxlmpr_cast_as_varchar_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                        vxlmpr_dtype latype1, vxlmpr_dtype latype2,
                                                        vxlmpr_dtype latype3, ub4 is_left_const,
                                                        ub4 has_nulls) {
  return vxlmpr_fw::Get<CastAsCharFamily>(pr_ctx, latype1, latype2, latype3, is_left_const,
                                          has_nulls);
}
