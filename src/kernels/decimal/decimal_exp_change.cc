// The family vxlmpr_complex_dsb_exp_change: a DSB16 or DSB32 moved to another exponent,
// unchecked (FALSE) or reporting any change of value (TRUE).
#include "kernel_framework/kernel_family.h"
#include "kernels/decimal/decimal_scalar.h"

namespace {

struct ComplexDsbExpChangeFamily {
  using Record = vxlmpr_complex_dsb_exp_change_ctx_t;
  using Fn = vxlmpr_complex_dsb_exp_change_fp;
  static constexpr const char *kName = "vxlmpr_complex_dsb_exp_change";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_complex_dsb_exp_change_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_complex_dsb_exp_change_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype_vxlmpr_complex_dsb_exp_change_ctx,
                                 std::array{VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32}},
                 vxlmpr_fw::Axis{&Record::check_out_of_range_vxlmpr_complex_dsb_exp_change_ctx,
                                 vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, ub4 kCheck>
  static constexpr Fn Kernel() {
    return &vxlmpr_dsb::ExpChange<vxlmpr_fw::CType<kType>, kCheck != 0>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(complex_dsb_exp_change, ComplexDsbExpChangeFamily, 4)

vxlmpr_complex_dsb_exp_change_fp vxlmpr_complex_dsb_exp_change_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                      vxlmpr_dtype dtype,
                                                                      ub4 check_out_of_range) {
  return vxlmpr_fw::Get<ComplexDsbExpChangeFamily>(pr_ctx, dtype, check_out_of_range);
}
