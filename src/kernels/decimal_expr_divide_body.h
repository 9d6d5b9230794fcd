// The description of vxlmpr_complex_dsb_expr_divide (kernels/decimal_expr_divide.h), shared by
// the table unit and the twenty units that each build half the entries of one dividend type.
//
// One body for every cell with a decimal type: the loop EveryRow of
// kernel_framework/kernel_loops.h with the step DivideStep, which tests the divisor for zero in
// its own type, brings both operands to the working width (the operand policies of
// kernels/decimal_operands.h), divides there and stores the working value into the result type.
#pragma once

#include <array>
#include <cstring>
#include <limits>
#include <tuple>
#include <type_traits>

#include "kernel_framework/arithmetic_ops.h"
#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_type_traits.h"
#include "kernels/decimal_expr_divide.h"
#include "kernels/decimal_operands.h"
#include "kernels/decimal_scalar.h"

namespace vxlmpr_decdiv {

using vxlmpr_arith::Raised;
using vxlmpr_decimal_operands::Enter;
using vxlmpr_decimal_operands::kKinds;
using vxlmpr_decimal_operands::kOperandTypes;
using vxlmpr_decimal_operands::LoopType;
using vxlmpr_decimal_operands::OperandData;
using vxlmpr_decimal_operands::ShapeOf;
using vxlmpr_fw::CType;

inline constexpr std::array kOps{VXLOQC_OPT_TYPE_DIV, VXLOQC_OPT_TYPE_MOD};

constexpr bool IsWide(vxlmpr_dtype t) {
  return t == VXLMPR_DTYPE_DSB16 || t == VXLMPR_DTYPE_DSB32;
}

// DSB32 when any of the three types is DSB32, else DSB16.
template <vxlmpr_dtype kD1, vxlmpr_dtype kD2, vxlmpr_dtype kD3>
using Working = std::conditional_t<kD1 == VXLMPR_DTYPE_DSB32 || kD2 == VXLMPR_DTYPE_DSB32 ||
                                       kD3 == VXLMPR_DTYPE_DSB32,
                                   vexal_dsb32, vexal_dsb16>;

// The core's division or remainder at width W, one out-of-line function per operation and
// width: a long division inlined into 3,904 loops would only cost build time.
template <vxloqc_opt_type kOp, class W>
[[gnu::noinline]] void Routine(W *a, W *b, W *out) {
  if constexpr (kOp == VXLOQC_OPT_TYPE_DIV)
    vxlmpr_dsb::Divide<W>(a, b, out);
  else
    vxlmpr_dsb::Modulo<W>(a, b, out);
}

// A divisor as the column stores it (or a constant already at the working width) is zero.
template <class Y>
inline bool IsZero(const Y &y) {
  if constexpr (std::is_integral_v<Y>) {
    return y == 0;
  } else {
    constexpr Y kZero{};
    return memcmp(&y, &kZero, sizeof y) == 0;
  }
}

// The working value v stored into R; wrong when R does not hold v.
template <class R, class W>
inline R Store(const W &v, Raised &raised) {
  if constexpr (std::is_same_v<R, W>) {
    return v;
  } else if constexpr (!std::is_integral_v<R>) {
    // A DSB16 result of a DSB32 working value: its low four limbs.
    R r;
    raised.wrong |= vxlmpr_dsb::Assign<W, R>(const_cast<W *>(&v), &r) != VXLMPR_DTYPE_RET_OK;
    return r;
  } else {
    constexpr int N = vxlmpr_dsb::kLimbs<W>;
    sb4 w[N];
    vxlmpr_dsb::Load(&v, w);
    // The low 64 bits of the exact value, two's complement: the limbs' sum modulo 2^64.
    ub8 low = 0, weight = 1;
    bool big = false;  // 10^27 or more in magnitude: no integer type holds it
    for (int k = 0; k < N; ++k) {
      low += static_cast<ub8>(static_cast<sb8>(w[k])) * weight;
      weight *= static_cast<ub8>(vxlmpr_dsb::kBase);
      if (k >= 3) big |= w[k] != 0;
    }
    const __int128 exact = static_cast<__int128>(w[2]) * 1000000000000000000LL +
                           static_cast<sb8>(w[1]) * vxlmpr_dsb::kBase + w[0];
    raised.wrong |= big || exact < std::numeric_limits<R>::min() ||
                    exact > std::numeric_limits<R>::max();
    return static_cast<R>(low);
  }
}

// One row: a zero divisor clears the element and raises (the loop marks the row NULL and
// reports ZERO_DIV when it counts); else the quotient or remainder at W, stored into R.
template <vxloqc_opt_type kOp, class W, class R>
struct DivideStep {
  static constexpr ub1 kCondition = VXLMPR_DTYPE_RET_ZERO_DIV;
  static constexpr bool kMarksNull = true;
  template <class X, class Y>
  static R Apply(X x, Y y, Raised &raised) {
    if (IsZero(y)) [[unlikely]] {
      raised.on = true;
      return R{};
    }
    bool lost = false;  // never: a DSB32 operand makes W a DSB32
    W a = Enter<W>(x, lost), b = Enter<W>(y, lost), v;
    Routine<kOp, W>(&a, &b, &v);
    return Store<R>(v, raised);
  }
};

// The one body.
template <vxlmpr_dtype kD1, vxlmpr_dtype kD2, vxlmpr_dtype kD3, vxloqc_opt_type kOp,
          vxlmpr_opn_type kC1, vxlmpr_opn_type kC2>
ub1 DecimalDivide(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *,
                  vxlmqx_col_t *outbuf, ub4 nrows) {
  using W = Working<kD1, kD2, kD3>;
  W const1, const2;
  bool lost = false;
  const ub1 *a = OperandData<kD1, kC1>(inbuf1, &const1, lost);
  const ub1 *b = OperandData<kD2, kC2>(inbuf2, &const2, lost);
  return vxlmpr_loop::EveryRow<DivideStep<kOp, W, CType<kD3>>, LoopType<kD1, kC1, W>,
                               LoopType<kD2, kC2, W>, CType<kD3>, ShapeOf(kC1, kC2)>(
      a, b, outbuf, nrows);
}

struct DecimalDivideFamily {
  VXLMPR_FAMILY_NAMES(complex_dsb_expr_divide)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_complex_dsb_expr_divide_ctx, kOperandTypes},
      vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_complex_dsb_expr_divide_ctx, kOperandTypes},
      vxlmpr_fw::Axis{&Record::dtype3_vxlmpr_complex_dsb_expr_divide_ctx, kOperandTypes},
      vxlmpr_fw::Axis{&Record::op_vxlmpr_complex_dsb_expr_divide_ctx, kOps},
      vxlmpr_fw::Axis{&Record::col1_vxlmpr_complex_dsb_expr_divide_ctx, kKinds},
      vxlmpr_fw::Axis{&Record::col2_vxlmpr_complex_dsb_expr_divide_ctx, kKinds}};
  // Each dividend type's 800 entries in two units of 400.
  static constexpr size_t kRowParts = 2;
  static const std::array<const Fn *, 20> kRows;

  template <vxlmpr_dtype kD1, vxlmpr_dtype kD2, vxlmpr_dtype kD3, vxloqc_opt_type kOp,
            vxlmpr_opn_type kC1, vxlmpr_opn_type kC2>
  static constexpr Fn Kernel() {
    if constexpr (!IsWide(kD1) && !IsWide(kD2) && !IsWide(kD3))
      return vxlmpr_fw::kErrorStub<Fn>;  // integer division is not this family's
    else
      return &DecimalDivide<kD1, kD2, kD3, kOp, kC1, kC2>;
  }
};

using RowPart =
    std::array<vxlmpr_complex_dsb_expr_divide_fp, vxlmpr_fw::RowPartSize<DecimalDivideFamily>()>;

}  // namespace vxlmpr_decdiv

// Part q of the entries of dividend type position p, defined in decimal_expr_divide_table_<p>_<q>.cc.
#define VXLMPR_DECDIV_ROW_PART(p, q)                             \
  extern const vxlmpr_decdiv::RowPart kDecDivRow##p##_##q = \
      vxlmpr_fw::BuildRow<vxlmpr_decdiv::DecimalDivideFamily, p, q>();
extern const vxlmpr_decdiv::RowPart kDecDivRow0_0, kDecDivRow0_1, kDecDivRow1_0, kDecDivRow1_1,
    kDecDivRow2_0, kDecDivRow2_1, kDecDivRow3_0, kDecDivRow3_1, kDecDivRow4_0, kDecDivRow4_1,
    kDecDivRow5_0, kDecDivRow5_1, kDecDivRow6_0, kDecDivRow6_1, kDecDivRow7_0, kDecDivRow7_1,
    kDecDivRow8_0, kDecDivRow8_1, kDecDivRow9_0, kDecDivRow9_1;
