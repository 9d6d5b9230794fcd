// The family vxlmpr_isnull (fixed-width columns), and the two NULL-bit routines it shares with
// the filter kernels.
#include "kernels/truth/null_test_body.h"

void vxlmpr_bvflt_copy_nullbitvector(const vxlmqx_col_t *inbuf, vxlmqx_col_t *outbv_col,
                                     ub4 nrows) {
  using namespace vxlmpr_loop;
  const ub8 s = inbuf->nullbitvec_startidx_vxlmqx_col;
  const ub1 *v = inbuf->nullbitvec_vxlmqx_col;
  ub1 *out = outbv_col->data_vxlmqx_col;
  // Both layouts number the bits of a byte from the least significant one: 64 rows are one
  // word either way. A start on a byte boundary makes the last output byte a whole input byte.
  const bool whole_bytes = (s & 7) == 0;
  ForEachWord(nrows, [&](ub4 base, unsigned n) {
    if (n == 64) {
      StoreLittle(out + base / 8, LoadNullWord(v, s + base));
    } else if (whole_bytes) {
      const unsigned m = (n + 7) & ~7u;
      StoreForwardRows(out, base >> 6, LoadNullBits(v, s + base, m), m);
    } else {
      // The last byte's bits past the last row keep their value.
      ub8 w = LoadNullBits(v, s + base, n);
      const unsigned last = (n - 1) >> 3;
      const ub1 keep = static_cast<ub1>(out[base / 8 + last] & ~((1u << (n - 8 * last)) - 1));
      w |= static_cast<ub8>(keep) << (8 * last);
      StoreForwardRows(out, base >> 6, w, n);
    }
  });
}

void vxlmpr_bvflt_turn_off_set_bits(const vxlmqx_col_t *inbuf, vxlmqx_col_t *outbv, ub4 nrows) {
  using namespace vxlmpr_loop;
  if (!inbuf->has_nulls_vxlmqx_col) return;
  const ub8 s = inbuf->nullbitvec_startidx_vxlmqx_col;
  const ub1 *v = inbuf->nullbitvec_vxlmqx_col;
  ub1 *out = outbv->data_vxlmqx_col;
  ForEachWord(nrows, [&](ub4 base, unsigned n) {
    const ub8 nulls = LoadNullRows(v, s + base, n);  // 0 past the last row
    if (n == 64) {
      StoreLittle(out + base / 8, LoadLittle(out + base / 8) & ~nulls);
    } else {
      for (unsigned j = 0; j < (n + 7) / 8; ++j)
        out[base / 8 + j] = static_cast<ub1>(out[base / 8 + j] & ~(nulls >> (8 * j)));
    }
  });
}

namespace {
using namespace vxlmpr_nt;
VXLMPR_NT_FIXED_FAMILY(IsnullFamily, isnull, false)
}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(isnull, IsnullFamily, 29)

vxlmpr_isnull_fp vxlmpr_isnull_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype) {
  return vxlmpr_fw::Get<IsnullFamily>(pr_ctx, dtype);
}
