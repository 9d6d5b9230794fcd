// The tables, lookups and entry points of INSTR (built from its two row units,
// string_instr_<u>.cc) and FIND_IN_SET (its entries built here).
#include "kernels/string/string_search_body.h"

using vxlmpr_search::FindInSetFamily;
using vxlmpr_search::InstrFamily;

const std::array<const vxlmpr_search::Fn *, 4> InstrFamily::kRows = {
    kInstrRow0.data(), kInstrRow1.data(), kInstrRow2.data(), kInstrRow3.data()};

VXLMPR_FAMILY_ENTRY_POINTS(instr_vlen, InstrFamily, 2048)
VXLMPR_FAMILY_ENTRY_POINTS(find_in_set, FindInSetFamily, 256)

vxlmpr_instr_vlen_fp vxlmpr_instr_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                              vxlmpr_dtype latype2, vxlmpr_dtype dtype3,
                                              ub4 is_left_const, ub4 is_right_const, ub4 has_nulls1,
                                              ub4 has_nulls2) {
  return vxlmpr_fw::Get<InstrFamily>(pr_ctx, latype1, latype2, dtype3, is_left_const,
                                     is_right_const, has_nulls1, has_nulls2);
}

vxlmpr_find_in_set_fp vxlmpr_find_in_set_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                                vxlmpr_dtype latype2, vxloqc_opt_type clause,
                                                ub4 is_left_const, ub4 is_right_const,
                                                ub4 has_nulls1, ub4 has_nulls2) {
  return vxlmpr_fw::Get<FindInSetFamily>(pr_ctx, latype1, latype2, clause, is_left_const,
                                         is_right_const, has_nulls1, has_nulls2);
}
