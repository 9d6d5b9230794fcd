// The family vxlmpr_isnull_vlen (variable-length columns).
#include "kernels/truth/null_test_body.h"

namespace {
using namespace vxlmpr_nt;
VXLMPR_NT_VLEN_FAMILY(IsnullVlenFamily, isnull_vlen, false)
}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(isnull_vlen, IsnullVlenFamily, 8)

vxlmpr_isnull_vlen_fp vxlmpr_isnull_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype,
                                                ub4 nulls) {
  return vxlmpr_fw::Get<IsnullVlenFamily>(pr_ctx, latype, nulls);
}
