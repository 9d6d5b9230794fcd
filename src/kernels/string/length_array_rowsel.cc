// The family vxlmpr_rowsel_vlen: how many rows of a variable-length column fit a byte budget.
#include "kernels/string/length_array.h"
#include "kernels/string/length_array_body.h"

namespace {

// The test is len > budget - total rather than total + len > budget: the total never exceeds
// the budget, so the difference cannot wrap, and an 8-byte entry of 4 GiB or more is left out
// instead of wrapping the total round into a small, "fitting" number.
template <class L, bool kNulls>
ub1 RowselBody(ub1 *len_arr, ub4 offset, ub4 maxrows, ub4 maxbytes, ub4 *selrows, ub4 *selbytes) {
  const ub1 *la = len_arr + static_cast<size_t>(offset) * sizeof(L);
  ub4 bytes = 0;
  for (ub4 i = 0; i < maxrows; ++i) {
    ub8 len = vxlmpr_la::Entry<L, kNulls>(la, i);
    if (len > maxbytes - bytes) {
      *selrows = i;
      *selbytes = bytes;
      return VXLMPR_DTYPE_RET_OK;
    }
    bytes += static_cast<ub4>(len);
  }
  *selrows = maxrows;
  *selbytes = bytes;
  return VXLMPR_DTYPE_RET_OK;
}

struct RowselVlenFamily {
  using Record = vxlmpr_rowsel_vlen_ctx_t;
  using Fn = vxlmpr_rowsel_vlen_fp;
  static constexpr const char *kName = "vxlmpr_rowsel_vlen";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_rowsel_vlen_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_rowsel_vlen_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::latype_vxlmpr_rowsel_vlen_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::nulls_vxlmpr_rowsel_vlen_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kLa, ub4 kNulls>
  static constexpr Fn Kernel() {
    return &RowselBody<vxlmpr_la::Len<kLa>, kNulls != 0>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(rowsel_vlen, RowselVlenFamily, 8)

vxlmpr_rowsel_vlen_fp vxlmpr_rowsel_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype,
                                                ub4 nulls) {
  return vxlmpr_fw::Get<RowselVlenFamily>(pr_ctx, latype, nulls);
}
