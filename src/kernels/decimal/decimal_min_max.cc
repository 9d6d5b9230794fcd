// The family vxlmpr_complex_dsb_min_max: GREATEST and LEAST of two DSB16 or DSB32 values.
#include "kernel_framework/kernel_family.h"
#include "kernels/decimal/decimal_scalar.h"

namespace {

struct ComplexDsbMinMaxFamily {
  using Record = vxlmpr_complex_dsb_min_max_ctx_t;
  using Fn = vxlmpr_complex_dsb_min_max_fp;
  static constexpr const char *kName = "vxlmpr_complex_dsb_min_max";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_complex_dsb_min_max_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_complex_dsb_min_max_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype_vxlmpr_complex_dsb_min_max_ctx,
                                 std::array{VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32}},
                 vxlmpr_fw::Axis{&Record::op_vxlmpr_complex_dsb_min_max_ctx,
                                 std::array{VXLOQC_OPT_TYPE_GREATEST, VXLOQC_OPT_TYPE_LEAST}}};
  template <vxlmpr_dtype kType, vxloqc_opt_type kOp>
  static constexpr Fn Kernel() {
    return &vxlmpr_dsb::MinMax<vxlmpr_fw::CType<kType>, kOp == VXLOQC_OPT_TYPE_GREATEST>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(complex_dsb_min_max, ComplexDsbMinMaxFamily, 4)

vxlmpr_complex_dsb_min_max_fp vxlmpr_complex_dsb_min_max_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                vxlmpr_dtype dtype,
                                                                vxloqc_opt_type op) {
  return vxlmpr_fw::Get<ComplexDsbMinMaxFamily>(pr_ctx, dtype, op);
}
