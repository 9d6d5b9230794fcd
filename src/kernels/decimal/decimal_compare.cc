// The family vxlmpr_complex_dsb_compare: the three-way order of two DSB16 or DSB32 values. The
// column store's primary-key index looks it up for key columns wider than 64 bits.
#include "kernel_framework/kernel_family.h"
#include "kernels/decimal/decimal_scalar.h"

namespace {

struct ComplexDsbCompareFamily {
  using Record = vxlmpr_complex_dsb_compare_ctx_t;
  using Fn = vxlmpr_complex_dsb_compare_fp;
  static constexpr const char *kName = "vxlmpr_complex_dsb_compare";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_complex_dsb_compare_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_complex_dsb_compare_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype_vxlmpr_complex_dsb_compare_ctx,
                                 std::array{VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32}}};
  template <vxlmpr_dtype kType>
  static constexpr Fn Kernel() {
    return &vxlmpr_dsb::Compare<vxlmpr_fw::CType<kType>>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(complex_dsb_compare, ComplexDsbCompareFamily, 2)

vxlmpr_complex_dsb_compare_fp vxlmpr_complex_dsb_compare_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                vxlmpr_dtype dtype) {
  return vxlmpr_fw::Get<ComplexDsbCompareFamily>(pr_ctx, dtype);
}
