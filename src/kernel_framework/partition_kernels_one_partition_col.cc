// The family vxlmpr_swpart_npart1partcol: copies a contiguous run of rows of a fixed-width
// column, with their NULL bits in the nullable instances. One instance per value width.
#include "kernel_framework/partition_kernels_body.h"

namespace {

struct SwpartNpart1PartcolFamily {
  using Record = vxlmpr_swpart_npart1partcol_ctx_t;
  using Fn = vxlmpr_swpart_npart1partcol_fp;
  using Args = vxlmpr_swpart_npart1partcol_args_t;
  static constexpr const char *kName = "vxlmpr_swpart_npart1partcol";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_swpart_npart1partcol_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_swpart_npart1partcol_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::coltype_vxlmpr_swpart_npart1partcol_ctx,
                      std::array{VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4,
                                 VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2,
                                 VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_FLOAT,
                                 VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32}},
      vxlmpr_fw::Axis{&Record::nullable_vxlmpr_swpart_npart1partcol_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, ub4 kNullable>
  static constexpr Fn Kernel() {
    return &vxlmpr_swpart::Npart1PartcolBody<sizeof(vxlmpr_fw::CType<kType>), kNullable != 0, Args>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(swpart_npart1partcol, SwpartNpart1PartcolFamily, 24)

vxlmpr_swpart_npart1partcol_fp vxlmpr_swpart_npart1partcol_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                  vxlmpr_dtype coltype,
                                                                  ub4 nullable) {
  return vxlmpr_fw::Get<SwpartNpart1PartcolFamily>(pr_ctx, coltype, nullable);
}
