// The family vxlmpr_complex_dsb_assign: an integer or a wide decimal into a DSB16 or DSB32.
#include "kernel_framework/kernel_family.h"
#include "kernels/decimal/decimal_scalar.h"

namespace {

struct ComplexDsbAssignFamily {
  using Record = vxlmpr_complex_dsb_assign_ctx_t;
  using Fn = vxlmpr_complex_dsb_assign_fp;
  static constexpr const char *kName = "vxlmpr_complex_dsb_assign";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_complex_dsb_assign_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_complex_dsb_assign_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_complex_dsb_assign_ctx,
                                 std::array{VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4,
                                            VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2,
                                            VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_DSB16,
                                            VXLMPR_DTYPE_DSB32}},
                 vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_complex_dsb_assign_ctx,
                                 std::array{VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32}}};
  template <vxlmpr_dtype kIn, vxlmpr_dtype kOut>
  static constexpr Fn Kernel() {
    return &vxlmpr_dsb::Assign<vxlmpr_fw::CType<kIn>, vxlmpr_fw::CType<kOut>>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(complex_dsb_assign, ComplexDsbAssignFamily, 20)

vxlmpr_complex_dsb_assign_fp vxlmpr_complex_dsb_assign_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                              vxlmpr_dtype dtype1,
                                                              vxlmpr_dtype dtype2) {
  return vxlmpr_fw::Get<ComplexDsbAssignFamily>(pr_ctx, dtype1, dtype2);
}
