// The family vxlmpr_isnull (fixed-width columns), and the NULL-bit copy it shares with the
// filter kernels.
#include "kernels/null_test_body.h"

void vxlmpr_bvflt_copy_nullbitvector(const vxlmqx_col_t *inbuf, vxlmqx_col_t *outbv_col,
                                     ub4 nrows) {
  const ub4 s = inbuf->nullbitvec_startidx_vxlmqx_col;
  const ub1 *v = inbuf->nullbitvec_vxlmqx_col;
  ub1 *out = outbv_col->data_vxlmqx_col;
  // Both layouts number the bits of a byte from the least significant one, so whole input bytes
  // are output bytes; only their order runs backwards.
  const ub1 *first = v - (s >> 3) - 1;  // holds the bit of row 0
  const ub4 full = nrows >> 3;
  const ub4 rest = nrows & 7;
  const ub4 sh = s & 7;
  if (sh == 0) {
    for (ub4 k = 0; k < full + (rest != 0 ? 1 : 0); ++k) out[k] = *(first - k);
    return;
  }
  // Output byte k takes the high bits of input byte k and the low bits of the byte below it.
  for (ub4 k = 0; k < full; ++k)
    out[k] = static_cast<ub1>((*(first - k) >> sh) | (*(first - k - 1) << (8 - sh)));
  if (rest != 0) {
    ub4 bits = static_cast<ub4>(*(first - full)) >> sh;
    if (sh + rest > 8) bits |= static_cast<ub4>(*(first - full - 1)) << (8 - sh);
    const ub1 mask = static_cast<ub1>((1u << rest) - 1);
    out[full] = static_cast<ub1>((out[full] & ~mask) | (bits & mask));
  }
}

namespace {
using namespace vxlmpr_nt;
VXLMPR_NT_FIXED_FAMILY(IsnullFamily, isnull, false)
}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(isnull, IsnullFamily, 25)

vxlmpr_isnull_fp vxlmpr_isnull_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype) {
  return vxlmpr_fw::Get<IsnullFamily>(pr_ctx, dtype);
}
