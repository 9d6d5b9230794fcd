// The family vxlmpr_decompress_vlen: strings with a length array into padded slots.
#include "kernel_framework/kernel_family.h"
#include "kernels/string/string_layout_body.h"

namespace {

using namespace vxlmpr_strlayout;

struct DecompressVlenFamily {
  using Record = vxlmpr_decompress_vlen_ctx_t;
  using Fn = vxlmpr_decompress_vlen_fp;
  static constexpr const char *kName = "vxlmpr_decompress_vlen";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_decompress_vlen_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_decompress_vlen_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::latypein_vxlmpr_decompress_vlen_ctx, kVlenTypes},
                 vxlmpr_fw::Axis{&Record::latypeout_vxlmpr_decompress_vlen_ctx, kPvcharTypes},
                 vxlmpr_fw::Axis{&Record::nulls_vxlmpr_decompress_vlen_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kIn, vxlmpr_dtype kOut, ub4 kNulls>
  static constexpr Fn Kernel() {
    return &UnpackBody<Width<kIn>, Width<kOut>, kNulls != 0>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(decompress_vlen, DecompressVlenFamily, 32)

vxlmpr_decompress_vlen_fp vxlmpr_decompress_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                        vxlmpr_dtype latypein,
                                                        vxlmpr_dtype latypeout, ub4 nulls) {
  return vxlmpr_fw::Get<DecompressVlenFamily>(pr_ctx, latypein, latypeout, nulls);
}
