// The family vxlmpr_scale_up_dsb: every value times 10^scale.
#include "kernels/decimal/decimal_scale_body.h"

namespace {

struct ScaleUpDsbFamily {
  using Record = vxlmpr_scale_up_dsb_ctx_t;
  using Fn = vxlmpr_scale_up_dsb_fp;
  static constexpr const char *kName = "vxlmpr_scale_up_dsb";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_scale_up_dsb_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_scale_up_dsb_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype_vxlmpr_scale_up_dsb_ctx, vxlmpr_scale::kScaleTypes}};
  template <vxlmpr_dtype kType>
  static constexpr Fn Kernel() {
    return &vxlmpr_scale::Scale<vxlmpr_scale::Carrier<kType>, true>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(scale_up_dsb, ScaleUpDsbFamily, 12)

vxlmpr_scale_up_dsb_fp vxlmpr_scale_up_dsb_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype) {
  return vxlmpr_fw::Get<ScaleUpDsbFamily>(pr_ctx, dtype);
}
