// The family vxlmpr_bf_build (one entry) and the parameter check of the bloom operators.
#include "kernels/bloom/bloom_filter_body.h"

ub1 vxlmpr_bf_build_ub4(vxlmpr_bf_build_args_t *a) {
  const vxlmpr_bf::BitIndex bit_of(a->mask_vxlmpr_bf_build_args_t, a->shift_vxlmpr_bf_build_args_t);
  auto *filter = static_cast<ub1 *>(a->bloomfilter_vxlmpr_bf_build_args_t);
  const ub4 nrows = a->nrows_vxlmpr_bf_build_args_t;
  for (ub4 i = 0; i < nrows; ++i) {
    const ub4 b = bit_of(vxlmpr_bf::HashOf(a->inhashedkey_vxlmpr_bf_build_args_t, i));
    filter[b >> 3] = static_cast<ub1>(filter[b >> 3] | (1u << (b & 7)));
  }
  return VXLMPR_DTYPE_RET_OK;
}

namespace {

struct BfBuildFamily {
  using Record = vxlmpr_bf_build_ctx_t;
  using Fn = vxlmpr_bf_build_fp;
  static constexpr const char *kName = "vxlmpr_bf_build";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_bf_build_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_bf_build_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::htype_vxlmpr_bf_build_ctx, vxlmpr_bf::kHtypes}};
  template <ub4 kHtype>
  static constexpr Fn Kernel() {
    return &vxlmpr_bf_build_ub4;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(bf_build, BfBuildFamily, 1)

vxlmpr_bf_build_fp vxlmpr_bf_build_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 htype) {
  return vxlmpr_fw::Get<BfBuildFamily>(pr_ctx, htype);
}

ub1 vxlmpr_bf_hash_params(const vxlmpr_hash_args_t *fn, ub4 fbits, ub4 *mask, ub1 *shift) {
  if (fn == nullptr || fbits == 0 || fbits % 8 != 0) return VXLMPR_DTYPE_RET_ERROR;
  ub4 m;
  ub1 s;
  if (fn->type_vxlmpr_hash_args == VXLMPR_HASH_TYPE_RADIX) {
    const auto *radix = reinterpret_cast<const vxlmpr_radixhash_args_t *>(fn);
    const ub1 numbits = radix->numbits_vxlmpr_radixhash_args;
    s = radix->lowbitpos_vxlmpr_radixhash_args;
    if (numbits > 32 || s >= 32) return VXLMPR_DTYPE_RET_ERROR;
    // 2^numbits - 1 in 32 bits, with no shift by the full width for 32.
    m = numbits == 32 ? 0xFFFFFFFFu : (1u << numbits) - 1u;
  } else if (fn->type_vxlmpr_hash_args == VXLMPR_HASH_TYPE_MOD) {
    m = fbits - 1;
    s = 0;
  } else {
    return VXLMPR_DTYPE_RET_ERROR;
  }
  if ((m >> s) >= fbits) return VXLMPR_DTYPE_RET_ERROR;
  *mask = m;
  *shift = s;
  return VXLMPR_DTYPE_RET_OK;
}
