// The family vxlmpr_swpart_npart1partcol_vlen: copies a contiguous run of rows of a variable-length
// column, appending after the output's last row; latype 0 to 3 read 1-, 2-, 4- and 8-byte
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
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::latype_vxlmpr_swpart_npart1partcol_vlen_ctx, vxlmpr_fw::kWidthAxis}};
  template <ub4 kLa>
  static constexpr Fn Kernel() {
    return &vxlmpr_swpart::Npart1PartcolVlenBody<vxlmpr_fw::EntryType<kLa>, Args>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(swpart_npart1partcol_vlen, SwpartNpart1PartcolVlenFamily, 4)

vxlmpr_swpart_npart1partcol_vlen_fp vxlmpr_swpart_npart1partcol_vlen_fp_get(
    const vxlmpr_ctx_t *pr_ctx, ub4 latype) {
  return vxlmpr_fw::Get<SwpartNpart1PartcolVlenFamily>(pr_ctx, latype);
}
