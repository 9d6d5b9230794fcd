// The family vxlmpr_isnotnull_vlen (variable-length columns).
#include "kernels/truth/null_test_body.h"

namespace {
using namespace vxlmpr_nt;
VXLMPR_NT_VLEN_FAMILY(IsnotnullVlenFamily, isnotnull_vlen, true)
}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(isnotnull_vlen, IsnotnullVlenFamily, 8)

vxlmpr_isnotnull_vlen_fp vxlmpr_isnotnull_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                      vxlmpr_dtype latype, ub4 nulls) {
  return vxlmpr_fw::Get<IsnotnullVlenFamily>(pr_ctx, latype, nulls);
}
