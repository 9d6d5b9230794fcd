// The family vxlmpr_compress_vlen: padded slots into strings with a length array.
#include "kernel_framework/kernel_family.h"
#include "kernels/string/string_layout_body.h"

namespace {

using namespace vxlmpr_strlayout;

struct CompressVlenFamily {
  using Record = vxlmpr_compress_vlen_ctx_t;
  using Fn = vxlmpr_compress_vlen_fp;
  static constexpr const char *kName = "vxlmpr_compress_vlen";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_compress_vlen_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_compress_vlen_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::latypein_vxlmpr_compress_vlen_ctx, kPvcharTypes},
                 vxlmpr_fw::Axis{&Record::latypeout_vxlmpr_compress_vlen_ctx, kVlenTypes},
                 vxlmpr_fw::Axis{&Record::nulls_vxlmpr_compress_vlen_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kIn, vxlmpr_dtype kOut, ub4 kNulls>
  static constexpr Fn Kernel() {
    return &PackBody<Width<kIn>, Width<kOut>, kNulls != 0>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(compress_vlen, CompressVlenFamily, 32)

vxlmpr_compress_vlen_fp vxlmpr_compress_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                    vxlmpr_dtype latypein, vxlmpr_dtype latypeout,
                                                    ub4 nulls) {
  return vxlmpr_fw::Get<CompressVlenFamily>(pr_ctx, latypein, latypeout, nulls);
}
