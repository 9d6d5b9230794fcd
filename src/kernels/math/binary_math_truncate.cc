// The table, lookup and entry points of vxlmpr_binary_math_truncate (kernels/math/binary_math.h).
#include "kernels/math/binary_math_body.h"

namespace {

using namespace vxlmpr_round;

struct TruncateFamily {
  VXLMPR_FAMILY_NAMES(binary_math_truncate)
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_binary_math_truncate_ctx, kTypes},
                 vxlmpr_fw::Axis{&Record::dtype_out_vxlmpr_binary_math_truncate_ctx, kTypes}};
  template <vxlmpr_dtype kIn, vxlmpr_dtype kOut>
  static constexpr Fn Kernel() {
    return Body<false, kIn, kOut>();
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(binary_math_truncate, TruncateFamily, 144)

vxlmpr_binary_math_truncate_fp vxlmpr_binary_math_truncate_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                  vxlmpr_dtype dtype1,
                                                                  vxlmpr_dtype dtype_out) {
  return vxlmpr_fw::Get<TruncateFamily>(pr_ctx, dtype1, dtype_out);
}
