// The family vxlmpr_popcount: set bits of 64-bit words.
#include "kernel_framework/kernel_family.h"
#include "kernel_framework/unaligned.h"
#include "kernels/movement/bit_vector.h"

namespace {

ub1 PopcountBody(void *inbv, ub4 *res, ub4 nbvs) {
  const ub1 *p = static_cast<const ub1 *>(inbv);
  ub4 total = 0;
  for (ub4 i = 0; i < nbvs; ++i)
    total += static_cast<ub4>(
        __builtin_popcountll(vxlmpr_mem::Load<ub8>(p + static_cast<size_t>(i) * 8)));
  *res = total;
  return VXLMPR_DTYPE_RET_OK;
}

struct PopcountFamily {
  using Record = vxlmpr_popcount_ctx_t;
  using Fn = vxlmpr_popcount_fp;
  static constexpr const char *kName = "vxlmpr_popcount";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_popcount_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_popcount_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype_vxlmpr_popcount_ctx, std::array<ub4, 1>{0}}};
  template <ub4>
  static constexpr Fn Kernel() {
    return &PopcountBody;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(popcount, PopcountFamily, 1)

vxlmpr_popcount_fp vxlmpr_popcount_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 dtype) {
  return vxlmpr_fw::Get<PopcountFamily>(pr_ctx, dtype);
}
