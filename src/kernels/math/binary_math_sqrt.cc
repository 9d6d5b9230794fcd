// The table, lookup and entry points of vxlmpr_binary_math, the integer square roots
// (kernels/math/binary_math.h).
#include <array>
#include <cmath>
#include <tuple>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/math_ops.h"
#include "kernels/math/binary_math.h"

namespace {

using namespace vxlmpr_math;
using vxlmpr_fw::CType;

inline constexpr std::array<ub4, 8> kCodes{0, 1, 2, 3, 4, 5, 6, 7};

template <ub4 k1, ub4 k3>
ub1 SqrtBody(vxlmqx_col_t *in, vxlmqx_col_t *, vxlmqx_col_t *out, ub4 nrows) {
  using T = CType<static_cast<vxlmpr_dtype>(k1)>;
  MapRows<T, CType<static_cast<vxlmpr_dtype>(k3)>>(in, out, nrows,
                                                   [](T x) { return std::sqrt(Widen(x)); });
  return VXLMPR_DTYPE_RET_OK;
}
// The entries of another second type: the same kernel at an address of their own.
template <ub4 k1, ub4 k2, ub4 k3>
ub1 SqrtForward(vxlmqx_col_t *in, vxlmqx_col_t *inbv, vxlmqx_col_t *out, ub4 nrows) {
  return SqrtBody<k1, k3>(in, inbv, out, nrows);
}

struct SqrtFamily {
  VXLMPR_FAMILY_NAMES(binary_math)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_binary_math_ctx, kCodes},
      vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_binary_math_ctx, kCodes},
      vxlmpr_fw::Axis{&Record::dtype3_vxlmpr_binary_math_ctx, kCodes},
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_binary_math_ctx, std::array{VXLOQC_OPT_TYPE_SQRT}}};
  template <ub4 k1, ub4 k2, ub4 k3, vxloqc_opt_type>
  static constexpr Fn Kernel() {
    if constexpr (k2 == 0)
      return &SqrtBody<k1, k3>;
    else
      return &SqrtForward<k1, k2, k3>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(binary_math, SqrtFamily, 512)

vxlmpr_binary_math_fp vxlmpr_binary_math_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 dtype1, ub4 dtype2,
                                                ub4 dtype3, vxloqc_opt_type clause) {
  return vxlmpr_fw::Get<SqrtFamily>(pr_ctx, dtype1, dtype2, dtype3, clause);
}
