// The family vxlmpr_swpart_npart1: the key kernel for a single partition, over 4- or 8-byte hashes.
#include "kernel_framework/partition_kernels_body.h"

namespace {

struct SwpartNpart1Family {
  using Record = vxlmpr_swpart_npart1_ctx_t;
  using Fn = vxlmpr_swpart_npart1_fp;
  using Args = vxlmpr_swpart_npart1_args_t;
  static constexpr const char *kName = "vxlmpr_swpart_npart1";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_swpart_npart1_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_swpart_npart1_ctx;
  static constexpr auto kAxes = std::tuple{vxlmpr_fw::Axis{
      &Record::htype_vxlmpr_swpart_npart1_ctx, std::array{VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8}}};
  template <vxlmpr_dtype kType>
  static constexpr Fn Kernel() {
    return &vxlmpr_swpart::Npart1Body<Args>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(swpart_npart1, SwpartNpart1Family, 2)

vxlmpr_swpart_npart1_fp vxlmpr_swpart_npart1_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                    vxlmpr_dtype htype) {
  return vxlmpr_fw::Get<SwpartNpart1Family>(pr_ctx, htype);
}
