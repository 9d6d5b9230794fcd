// The family vxlmpr_swpart_npart1partcol_vlen: copies a contiguous run of rows of a variable-length
// column, appending after the output's last row; latype 0 reads 1-byte lengths, 1 reads 2-byte
// lengths.
#include "kernel_framework/partition_kernels_body.h"

namespace {

struct SwpartNpart1PartcolVlenFamily {
  using Record = vxlmpr_swpart_npart1partcol_vlen_ctx_t;
  using Fn = vxlmpr_swpart_npart1partcol_vlen_fp;
  using Args = vxlmpr_swpart_npart1partcol_vlen_args_t;
  static constexpr const char *kName = "vxlmpr_swpart_npart1partcol_vlen";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_swpart_npart1partcol_vlen_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_swpart_npart1partcol_vlen_ctx;
  static constexpr auto kAxes = std::tuple{vxlmpr_fw::Axis{
      &Record::latype_vxlmpr_swpart_npart1partcol_vlen_ctx, std::array<ub4, 2>{0, 1}}};
  template <ub4 kLa>
  static constexpr Fn Kernel() {
    if constexpr (kLa == 0)
      return &vxlmpr_swpart::Npart1PartcolVlenBody<ub1, Args>;
    else
      return &vxlmpr_swpart::Npart1PartcolVlenBody<ub2, Args>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(swpart_npart1partcol_vlen, SwpartNpart1PartcolVlenFamily, 2)

vxlmpr_swpart_npart1partcol_vlen_fp vxlmpr_swpart_npart1partcol_vlen_fp_get(
    const vxlmpr_ctx_t *pr_ctx, ub4 latype) {
  return vxlmpr_fw::Get<SwpartNpart1PartcolVlenFamily>(pr_ctx, latype);
}
