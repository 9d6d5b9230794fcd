// The family vxlmpr_swpart_partcol: copies the rows of a row list of a fixed-width, dictionary
// or padded-string column, with their NULL bits in the nullable instances. One instance per
// value width; the four padded-string types share one kernel (the slot comes from the column).
#include "kernel_framework/partition_kernels_body.h"

namespace {

struct SwpartPartcolFamily {
  using Record = vxlmpr_swpart_partcol_ctx_t;
  using Fn = vxlmpr_swpart_partcol_fp;
  using Args = vxlmpr_swpart_partcol_args_t;
  static constexpr const char *kName = "vxlmpr_swpart_partcol";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_swpart_partcol_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_swpart_partcol_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::coltype_vxlmpr_swpart_partcol_ctx, vxlmpr_fw::kTileDtypes},
      vxlmpr_fw::Axis{&Record::nullable_vxlmpr_swpart_partcol_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, ub4 kNullable>
  static constexpr Fn Kernel() {
    return &vxlmpr_swpart::PartcolBody<vxlmpr_swpart::ValueBytes<kType>(), kNullable != 0, Args>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(swpart_partcol, SwpartPartcolFamily, 58)

vxlmpr_swpart_partcol_fp vxlmpr_swpart_partcol_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                      vxlmpr_dtype coltype, ub4 nullable) {
  return vxlmpr_fw::Get<SwpartPartcolFamily>(pr_ctx, coltype, nullable);
}
