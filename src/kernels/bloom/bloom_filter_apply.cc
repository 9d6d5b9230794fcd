// The family vxlmpr_bf_apply (one entry).
#include "kernels/bloom/bloom_filter_body.h"

ub1 vxlmpr_bf_apply_ub4(vxlmpr_bf_apply_args_t *a) {
  const vxlmpr_bf::BitIndex bit_of(a->mask_vxlmpr_bf_apply_args_t, a->shift_vxlmpr_bf_apply_args_t);
  const auto *filter = static_cast<const ub1 *>(a->bloomfilter_vxlmpr_bf_apply_args_t);
  auto *out = static_cast<ub1 *>(a->outbv_vxlmpr_bf_apply_args_t);
  const ub4 nrows = a->nrows_vxlmpr_bf_apply_args_t;
  for (ub4 i = 0; i < nrows; ++i) {
    const ub4 b = bit_of(vxlmpr_bf::HashOf(a->inhashedkey_vxlmpr_bf_apply_args_t, i));
    const unsigned missing = ((filter[b >> 3] >> (b & 7)) & 1u) ^ 1u;
    // One AND: the row's bit with its filter bit, the other bits of the byte with 1.
    out[i >> 3] = static_cast<ub1>(out[i >> 3] & ~(missing << (i & 7)));
  }
  return VXLMPR_DTYPE_RET_OK;
}

namespace {

struct BfApplyFamily {
  using Record = vxlmpr_bf_apply_ctx_t;
  using Fn = vxlmpr_bf_apply_fp;
  static constexpr const char *kName = "vxlmpr_bf_apply";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_bf_apply_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_bf_apply_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::htype_vxlmpr_bf_apply_ctx, vxlmpr_bf::kHtypes}};
  template <ub4 kHtype>
  static constexpr Fn Kernel() {
    return &vxlmpr_bf_apply_ub4;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(bf_apply, BfApplyFamily, 1)

vxlmpr_bf_apply_fp vxlmpr_bf_apply_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 htype) {
  return vxlmpr_fw::Get<BfApplyFamily>(pr_ctx, htype);
}
