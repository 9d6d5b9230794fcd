// The family vxlmpr_bvsel: selection gather of fixed-width columns. The instances differ only
// in the value width, so every kernel type shares the body of its width.
#include "kernels/movement/selection_gather.h"

#include "kernel_framework/kernel_family.h"

namespace {

struct BvselFamily {
  using Record = vxlmpr_bvsel_ctx_t;
  using Fn = vxlmpr_bvsel_fp;
  static constexpr const char *kName = "vxlmpr_bvsel";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_bvsel_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_bvsel_ctx;
  static constexpr auto kAxes = std::tuple{vxlmpr_fw::Axis{
      &Record::dtype_vxlmpr_bvsel_ctx,
      std::array{VXLMPR_DTYPE_SB1,      VXLMPR_DTYPE_SB2,      VXLMPR_DTYPE_SB4,
                 VXLMPR_DTYPE_SB8,      VXLMPR_DTYPE_UB1,      VXLMPR_DTYPE_UB2,
                 VXLMPR_DTYPE_UB4,      VXLMPR_DTYPE_UB8,      VXLMPR_DTYPE_DSB16,
                 VXLMPR_DTYPE_DSB32,    VXLMPR_DTYPE_DICT_1_0, VXLMPR_DTYPE_DICT_1_1,
                 VXLMPR_DTYPE_DICT_2_0, VXLMPR_DTYPE_DICT_2_1, VXLMPR_DTYPE_DICT_2_2,
                 VXLMPR_DTYPE_DICT_4_0, VXLMPR_DTYPE_DICT_4_1, VXLMPR_DTYPE_DICT_4_2,
                 VXLMPR_DTYPE_DICT_4_4, VXLMPR_DTYPE_DICT_8_0, VXLMPR_DTYPE_DICT_8_1,
                 VXLMPR_DTYPE_DICT_8_2, VXLMPR_DTYPE_DICT_8_4}}};
  template <vxlmpr_dtype kType>
  static constexpr Fn Kernel() {
    return &vxlmpr_gather::FixedBody<sizeof(vxlmpr_fw::CType<kType>)>;
  }
};

// The value sizes the gather relies on: packed dictionary records, opaque decimals.
static_assert(sizeof(vxlmpr_fw::CType<VXLMPR_DTYPE_DICT_2_1>) == 3);
static_assert(sizeof(vxlmpr_fw::CType<VXLMPR_DTYPE_DICT_8_4>) == 12);
static_assert(sizeof(vxlmpr_fw::CType<VXLMPR_DTYPE_DSB32>) == 32);

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(bvsel, BvselFamily, 23)

vxlmpr_bvsel_fp vxlmpr_bvsel_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype) {
  return vxlmpr_fw::Get<BvselFamily>(pr_ctx, dtype);
}
