// The family vxlmpr_complex_dsb_add: the sum or difference of two DSB16 or DSB32 values.
#include "kernel_framework/kernel_family.h"
#include "kernels/decimal/decimal_scalar.h"

namespace {

struct ComplexDsbAddFamily {
  using Record = vxlmpr_complex_dsb_add_ctx_t;
  using Fn = vxlmpr_complex_dsb_add_fp;
  static constexpr const char *kName = "vxlmpr_complex_dsb_add";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_complex_dsb_add_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_complex_dsb_add_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype_vxlmpr_complex_dsb_add_ctx,
                                 std::array{VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32}},
                 vxlmpr_fw::Axis{&Record::op_vxlmpr_complex_dsb_add_ctx,
                                 std::array{VXLOQC_OPT_TYPE_ADD, VXLOQC_OPT_TYPE_SUB}}};
  template <vxlmpr_dtype kType, vxloqc_opt_type kOp>
  static constexpr Fn Kernel() {
    return &vxlmpr_dsb::Add<vxlmpr_fw::CType<kType>, kOp == VXLOQC_OPT_TYPE_SUB>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(complex_dsb_add, ComplexDsbAddFamily, 4)

vxlmpr_complex_dsb_add_fp vxlmpr_complex_dsb_add_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                        vxlmpr_dtype dtype, vxloqc_opt_type op) {
  return vxlmpr_fw::Get<ComplexDsbAddFamily>(pr_ctx, dtype, op);
}
