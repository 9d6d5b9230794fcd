// The table, lookup and entry points of vxlmpr_binary_math_round (kernels/math/binary_math.h).
#include "kernels/math/binary_math_body.h"

namespace {

using namespace vxlmpr_round;

struct RoundFamily {
  VXLMPR_FAMILY_NAMES(binary_math_round)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_binary_math_round_ctx, kTypes},
      vxlmpr_fw::Axis{&Record::dtype_out_vxlmpr_binary_math_round_ctx, kTypes},
      vxlmpr_fw::Axis{&Record::is_const_func_vxlmpr_binary_math_round_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kIn, vxlmpr_dtype kOut, ub4 kConst>
  static constexpr Fn Kernel() {
    constexpr Fn kFalse = Body<true, kIn, kOut>();
    if constexpr (kConst == 0 || IsDecimal(kIn) != IsDecimal(kOut))
      return kFalse;
    else
      return &FirstRowRepeated<kFalse, sizeof(CType<kOut>)>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(binary_math_round, RoundFamily, 288)

vxlmpr_binary_math_round_fp vxlmpr_binary_math_round_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                            vxlmpr_dtype dtype1,
                                                            vxlmpr_dtype dtype_out,
                                                            ub4 is_const_func) {
  return vxlmpr_fw::Get<RoundFamily>(pr_ctx, dtype1, dtype_out, is_const_func);
}
