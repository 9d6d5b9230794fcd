// The family vxlmpr_grpby_agg_sum: SUM per group, on the one SUM body of
// kernels/group_by/grpby_aggregate_body.h.
#include "kernels/group_by/grpby_aggregate_body.h"

using vxlmpr_grpagg::GrpbySumFamily;

VXLMPR_FAMILY_ENTRY_POINTS(grpby_agg_sum, GrpbySumFamily, 288)

vxlmpr_grpby_agg_sum_fp vxlmpr_grpby_agg_sum_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1,
                                                    vxlmpr_dtype dtype2, ub4 nullable) {
  return vxlmpr_fw::Get<GrpbySumFamily>(pr_ctx, dtype1, dtype2, nullable);
}
