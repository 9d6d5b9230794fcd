// The family vxlmpr_scale_down_dsb: every value divided by 10^scale, truncated toward zero.
#include "kernels/decimal/decimal_scale_body.h"

namespace {

struct ScaleDownDsbFamily {
  using Record = vxlmpr_scale_down_dsb_ctx_t;
  using Fn = vxlmpr_scale_down_dsb_fp;
  static constexpr const char *kName = "vxlmpr_scale_down_dsb";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_scale_down_dsb_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_scale_down_dsb_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype_vxlmpr_scale_down_dsb_ctx, vxlmpr_scale::kScaleTypes}};
  template <vxlmpr_dtype kType>
  static constexpr Fn Kernel() {
    return &vxlmpr_scale::Scale<vxlmpr_scale::Carrier<kType>, false>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(scale_down_dsb, ScaleDownDsbFamily, 12)

vxlmpr_scale_down_dsb_fp vxlmpr_scale_down_dsb_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                      vxlmpr_dtype dtype) {
  return vxlmpr_fw::Get<ScaleDownDsbFamily>(pr_ctx, dtype);
}
