// The family vxlmpr_swpart_extendedradix: the key kernel for any partition count, over 4- or 8-byte
// hashes.
#include "kernel_framework/partition_kernels_body.h"

namespace {

struct SwpartExtendedradixFamily {
  using Record = vxlmpr_swpart_extendedradix_ctx_t;
  using Fn = vxlmpr_swpart_extendedradix_fp;
  using Args = vxlmpr_swpart_extendedradix_args_t;
  static constexpr const char *kName = "vxlmpr_swpart_extendedradix";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_swpart_extendedradix_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_swpart_extendedradix_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::htype_vxlmpr_swpart_extendedradix_ctx,
                                 std::array{VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8}}};
  template <vxlmpr_dtype kType>
  static constexpr Fn Kernel() {
    return &vxlmpr_swpart::KeyBody<vxlmpr_swpart::ExtendedRadix, vxlmpr_fw::CType<kType>, Args>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(swpart_extendedradix, SwpartExtendedradixFamily, 2)

vxlmpr_swpart_extendedradix_fp vxlmpr_swpart_extendedradix_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                  vxlmpr_dtype htype) {
  return vxlmpr_fw::Get<SwpartExtendedradixFamily>(pr_ctx, htype);
}
