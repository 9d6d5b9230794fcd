// The tables, lookups and entry points of LENGTH, CHAR_LENGTH, LOWER/UPPER, TRIM and the cast
// of strings to DOUBLE/FLOAT.
#include "kernels/string/string_unary_body.h"

using vxlmpr_str1::CharLengthFamily;
using vxlmpr_str1::LengthFamily;
using vxlmpr_str1::LowerUpperFamily;
using vxlmpr_str1::ToDoubleFamily;
using vxlmpr_str1::TrimFamily;

VXLMPR_FAMILY_ENTRY_POINTS(length_vlen, LengthFamily, 256)
VXLMPR_FAMILY_ENTRY_POINTS(char_length_vlen, CharLengthFamily, 256)
VXLMPR_FAMILY_ENTRY_POINTS(lower_upper, LowerUpperFamily, 64)
VXLMPR_FAMILY_ENTRY_POINTS(trim, TrimFamily, 24)
VXLMPR_FAMILY_ENTRY_POINTS(vlen_cast_to_double, ToDoubleFamily, 16)

vxlmpr_length_vlen_fp vxlmpr_length_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                                vxlmpr_dtype dtype2, ub4 is_left_const,
                                                ub4 has_nulls1) {
  return vxlmpr_fw::Get<LengthFamily>(pr_ctx, latype1, dtype2, is_left_const, has_nulls1);
}

vxlmpr_char_length_vlen_fp vxlmpr_char_length_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                          vxlmpr_dtype latype1, vxlmpr_dtype dtype2,
                                                          ub4 is_left_const, ub4 has_nulls1) {
  return vxlmpr_fw::Get<CharLengthFamily>(pr_ctx, latype1, dtype2, is_left_const, has_nulls1);
}

vxlmpr_lower_upper_fp vxlmpr_lower_upper_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                                vxlmpr_dtype latype2, vxloqc_opt_type clause,
                                                ub4 has_nulls) {
  return vxlmpr_fw::Get<LowerUpperFamily>(pr_ctx, latype1, latype2, clause, has_nulls);
}

vxlmpr_trim_fp vxlmpr_trim_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                  vxlmpr_dtype latype2, vxloqc_opt_type clause, ub4 has_nulls) {
  return vxlmpr_fw::Get<TrimFamily>(pr_ctx, latype1, latype2, clause, has_nulls);
}

vxlmpr_vlen_cast_to_double_fp vxlmpr_vlen_cast_to_double_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                vxlmpr_dtype dtype1,
                                                                vxlmpr_dtype dtype2,
                                                                ub4 has_nulls) {
  return vxlmpr_fw::Get<ToDoubleFamily>(pr_ctx, dtype1, dtype2, has_nulls);
}
