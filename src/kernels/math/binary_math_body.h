// The bodies of vxlmpr_binary_math_round and vxlmpr_binary_math_truncate
// (kernels/math/binary_math.h), shared by their two table units: one body per behaviour (integer
// digit drop or carry, floating places, decimal digit drop or carry), the steps from
// kernel_framework/math_ops.h.
#pragma once

#include <array>
#include <cmath>
#include <cstring>
#include <tuple>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/math_ops.h"
#include "kernels/decimal/decimal_scalar.h"
#include "kernels/math/binary_math.h"

namespace vxlmpr_round {

using namespace vxlmpr_math;
using vxlmpr_fw::CType;

inline constexpr std::array kTypes =
    vxlmpr_fw::Concat(vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kUnsigned>(),
                      vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kSigned>(),
                      vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kFloat>(),
                      vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kDecimal>());
static_assert(kTypes.size() == 12 && kTypes[8] == VXLMPR_DTYPE_FLOAT &&
              kTypes[10] == VXLMPR_DTYPE_DSB16);

constexpr bool IsDecimal(vxlmpr_dtype t) {
  return t == VXLMPR_DTYPE_DSB16 || t == VXLMPR_DTYPE_DSB32;
}
constexpr bool IsFloat(vxlmpr_dtype t) {
  return t == VXLMPR_DTYPE_FLOAT || t == VXLMPR_DTYPE_DOUBLE;
}

// Both families' kernels have one shape; the second operand is the second column.
using RoundFn = vxlmpr_binary_math_round_fp;
static_assert(std::is_same_v<RoundFn, vxlmpr_binary_math_truncate_fp>);

// An integer operand the operator has rescaled: ROUND drops its last digit, TRUNCATE carries it.
template <bool kRound, class T, class R>
ub1 IntegerBody(vxlmqx_col_t *in, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *out, ub4 nrows) {
  MapRows<T, R>(in, out, nrows, [](T x) {
    if constexpr (kRound)
      return DropDigitRounded(x);
    else
      return x;
  });
  return VXLMPR_DTYPE_RET_OK;
}

// FLOAT or DOUBLE to d places, d the signed 32-bit integer at the start of the second operand.
// A non-NULL row whose result an integer output does not hold reports OUT_OF_RANGE.
template <bool kRound, class T, class R>
ub1 FloatBody(vxlmqx_col_t *in, vxlmqx_col_t *in2, vxlmqx_col_t *, vxlmqx_col_t *out, ub4 nrows) {
  const double p = std::pow(10.0, vxlmpr_mem::Load<sb4>(in2->data_vxlmqx_col));
  bool kept = true;
  vxlmpr_loop::ForEachRow(
      nrows, [&](ub4 i) { kept &= StoreRow<R>(out, i, ToPlaces<kRound>(Widen(In<T>(in, i)), p)); });
  return kept ? VXLMPR_DTYPE_RET_OK : VXLMPR_DTYPE_RET_OUT_OF_RANGE;
}

// The decimal operations of one width (4 or 8 words).
template <int kWords>
struct Dsb;
template <>
struct Dsb<4> {
  static constexpr auto kAdd = vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_ADD;
  static constexpr auto kSub = vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_SUB;
  static constexpr auto kDropDigit = vxlmpr_complex_dsb_exp_change_VXLMPR_DTYPE_DSB16_TRUE;
  static constexpr auto kFromSb4 = vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_SB4_VXLMPR_DTYPE_DSB16;
  static constexpr auto kTo4 = vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB16_VXLMPR_DTYPE_DSB16;
  static constexpr auto kTo8 = vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB16_VXLMPR_DTYPE_DSB32;
};
template <>
struct Dsb<8> {
  static constexpr auto kAdd = vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_ADD;
  static constexpr auto kSub = vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_SUB;
  static constexpr auto kDropDigit = vxlmpr_complex_dsb_exp_change_VXLMPR_DTYPE_DSB32_TRUE;
  static constexpr auto kFromSb4 = vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_SB4_VXLMPR_DTYPE_DSB32;
  static constexpr auto kTo4 = vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB32_VXLMPR_DTYPE_DSB16;
  static constexpr auto kTo8 = vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB32_VXLMPR_DTYPE_DSB32;
};

// DSB16 or DSB32 into DSB16 or DSB32: ROUND adds five away from zero (a value is negative when
// one of its words is) and drops the last digit; TRUNCATE carries the value over. A row whose
// addition overflows or whose narrowing loses upper words reports OUT_OF_RANGE unless the
// output row is NULL; it keeps what the operations leave.
template <bool kRound, int kIn, int kOut>
ub1 DecimalBody(vxlmqx_col_t *in, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *out, ub4 nrows) {
  using D = Dsb<kIn>;
  ub1 five[kIn * 4];
  if constexpr (kRound) {
    sb4 v = 5;
    D::kFromSb4(&v, five);
  }
  bool report = false;
  vxlmpr_loop::ForEachRow(nrows, [&](ub4 i) {
    ub1 *x = in->data_vxlmqx_col + static_cast<size_t>(i) * kIn * 4;
    ub1 t[kIn * 4];
    ub1 st = VXLMPR_DTYPE_RET_OK;
    if constexpr (kRound) {
      bool neg = false;
      for (int w = 0; w < kIn; ++w) neg = neg || vxlmpr_mem::Load<sb4>(x + 4 * w) < 0;
      st = neg ? D::kSub(x, five, t) : D::kAdd(x, five, t);
      D::kDropDigit(t, t, static_cast<vxlotp_dsbe>(0),
                    static_cast<vxlotp_dsbe>(1));  // a dropped digit is no fault
    } else {
      memcpy(t, x, sizeof t);
    }
    ub1 *o = out->data_vxlmqx_col + static_cast<size_t>(i) * kOut * 4;
    st |= (kOut == 4 ? D::kTo4 : D::kTo8)(t, o);
    if (st != VXLMPR_DTYPE_RET_OK && !IS_NULL(out, i)) [[unlikely]]
      report = true;
  });
  return report ? VXLMPR_DTYPE_RET_OUT_OF_RANGE : VXLMPR_DTYPE_RET_OK;
}

template <bool kRound, vxlmpr_dtype kIn, vxlmpr_dtype kOut>
constexpr RoundFn Body() {
  if constexpr (IsDecimal(kIn) != IsDecimal(kOut))
    return vxlmpr_fw::kErrorStub<RoundFn>;  // one decimal side: no meaning, nothing written
  else if constexpr (IsDecimal(kIn))
    return &DecimalBody<kRound, sizeof(CType<kIn>) / 4, sizeof(CType<kOut>) / 4>;
  else if constexpr (IsFloat(kIn))
    return &FloatBody<kRound, CType<kIn>, CType<kOut>>;
  else
    return &IntegerBody<kRound, CType<kIn>, CType<kOut>>;
}

// Two constant operands: the one-row first operand computed once, its result in every row.
template <RoundFn kKernel, size_t kOutWidth>
ub1 FirstRowRepeated(vxlmqx_col_t *in, vxlmqx_col_t *in2, vxlmqx_col_t *d2, vxlmqx_col_t *out,
                     ub4 nrows) {
  const ub1 st = kKernel(in, in2, d2, out, nrows == 0 ? 0 : 1);
  for (ub4 i = 1; i < nrows; ++i)
    memcpy(out->data_vxlmqx_col + static_cast<size_t>(i) * kOutWidth, out->data_vxlmqx_col,
           kOutWidth);
  return st;
}

}  // namespace vxlmpr_round
