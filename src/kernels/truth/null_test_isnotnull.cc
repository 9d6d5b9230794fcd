// The family vxlmpr_isnotnull (fixed-width columns).
#include "kernels/truth/null_test_body.h"

namespace {
using namespace vxlmpr_nt;
VXLMPR_NT_FIXED_FAMILY(IsnotnullFamily, isnotnull, true)
}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(isnotnull, IsnotnullFamily, 29)

vxlmpr_isnotnull_fp vxlmpr_isnotnull_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype) {
  return vxlmpr_fw::Get<IsnotnullFamily>(pr_ctx, dtype);
}
