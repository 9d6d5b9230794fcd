// The description of vxlmpr_complex_dsb_expr (kernels/decimal_expr.h), shared by the table
// unit and the ten units that each build the 400 entries of one first-operand type.
//
// One body for every cell: the loop EveryRow of kernel_framework/kernel_loops.h with the step
// DecimalStep, which brings both operands to the result width and calls the decimal core's
// routine of that width. An operand is one of three policies, fixed by its kind and type:
//   - CONST: converted once into a value of the result type before the loop;
//   - COL of the result type: read as it is, row by row;
//   - COL of another type: converted row by row inside the step.
// A DSB32 narrowed into a DSB16 whose dropped high limbs are not zero raises the row's
// condition like an overflow (a constant does so for every row that counts).
#pragma once

#include <array>
#include <tuple>
#include <type_traits>

#include "kernel_framework/arithmetic_ops.h"
#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_type_traits.h"
#include "kernels/decimal_expr.h"
#include "kernels/decimal_scalar.h"

namespace vxlmpr_decexpr {

using vxlmpr_arith::Raised;
using vxlmpr_fw::CType;
using vxlmpr_fw::DtypeKind;

// Signed types first, then unsigned, then the two wide decimals.
inline constexpr std::array kOperandTypes = vxlmpr_fw::Concat(
    vxlmpr_fw::TypesOfKind<DtypeKind::kSigned>(), vxlmpr_fw::TypesOfKind<DtypeKind::kUnsigned>(),
    vxlmpr_fw::TypesOfKind<DtypeKind::kDecimal>());
static_assert(kOperandTypes.size() == 10 && kOperandTypes[0] == VXLMPR_DTYPE_SB1 &&
              kOperandTypes[4] == VXLMPR_DTYPE_UB1 && kOperandTypes[8] == VXLMPR_DTYPE_DSB16);
inline constexpr std::array kResultTypes = vxlmpr_fw::TypesOfKind<DtypeKind::kDecimal>();
inline constexpr std::array kOps{VXLOQC_OPT_TYPE_ADD, VXLOQC_OPT_TYPE_SUB, VXLOQC_OPT_TYPE_MUL,
                                 VXLOQC_OPT_TYPE_GREATEST, VXLOQC_OPT_TYPE_LEAST};
inline constexpr std::array kKinds{VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_CONST};

// x of type X as a value of the result type R: as it is when X is R, else through the core's
// assignment, whose non-zero status (a DSB32 into a DSB16 that dropped non-zero limbs) raises.
template <class R, class X>
inline R Enter(X x, Raised &raised) {
  if constexpr (std::is_same_v<X, R>) {
    return x;
  } else {
    R w;
    raised.on |= vxlmpr_dsb::Assign<X, R>(&x, &w) != VXLMPR_DTYPE_RET_OK;
    return w;
  }
}

// The core's routine of the operation at the width of R.
template <vxloqc_opt_type kOp, class R>
inline constexpr vxlmpr_complex_dsb_add_fp kRoutine =
    kOp == VXLOQC_OPT_TYPE_ADD        ? &vxlmpr_dsb::Add<R, false>
    : kOp == VXLOQC_OPT_TYPE_SUB      ? &vxlmpr_dsb::Add<R, true>
    : kOp == VXLOQC_OPT_TYPE_MUL      ? &vxlmpr_dsb::Multiply<R>
    : kOp == VXLOQC_OPT_TYPE_GREATEST ? &vxlmpr_dsb::MinMax<R, true>
                                      : &vxlmpr_dsb::MinMax<R, false>;

// One row: both operands at the result width, then the routine on local copies (so a result
// that is an operand's memory is harmless, MUL included). Raised on overflow or a lossy
// narrowing.
template <vxloqc_opt_type kOp, class R>
struct DecimalStep {
  static constexpr ub1 kCondition = VXLMPR_DTYPE_RET_OUT_OF_RANGE;
  static constexpr bool kMarksNull = false;
  template <class X, class Y>
  static R Apply(X x, Y y, Raised &raised) {
    R a = Enter<R>(x, raised), b = Enter<R>(y, raised), o;
    raised.on |= kRoutine<kOp, R>(&a, &b, &o) != VXLMPR_DTYPE_RET_OK;
    return o;
  }
};

constexpr vxlmpr_loop::Shape ShapeOf(vxlmpr_opn_type c1, vxlmpr_opn_type c2) {
  using vxlmpr_loop::Shape;
  if (c1 == VXLMPR_OPN_TYPE_CONST)
    return c2 == VXLMPR_OPN_TYPE_CONST ? Shape::kConstConst : Shape::kConstCol;
  return c2 == VXLMPR_OPN_TYPE_CONST ? Shape::kColConst : Shape::kColCol;
}

// The type the loop reads an operand as: a constant is already in the result type.
template <vxlmpr_dtype kD, vxlmpr_opn_type kC, class R>
using LoopType = std::conditional_t<kC == VXLMPR_OPN_TYPE_CONST, R, CType<kD>>;

// A constant operand's data, converted into *slot; other operands' data as they are.
template <vxlmpr_dtype kD, vxlmpr_opn_type kC, class R>
inline const ub1 *OperandData(const vxlmqx_col_t *col, R *slot, Raised &lost) {
  if constexpr (kC == VXLMPR_OPN_TYPE_CONST) {
    *slot = Enter<R>(vxlmpr_mem::Load<CType<kD>>(col->data_vxlmqx_col), lost);
    return reinterpret_cast<const ub1 *>(slot);
  } else {
    return col->data_vxlmqx_col;
  }
}

// The one body.
template <vxlmpr_dtype kD1, vxlmpr_dtype kD2, vxlmpr_dtype kR, vxloqc_opt_type kOp,
          vxlmpr_opn_type kC1, vxlmpr_opn_type kC2>
ub1 DecimalExpr(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *, vxlmqx_col_t *outbuf,
                ub4 nrows) {
  using R = CType<kR>;
  R const1, const2;
  Raised lost;  // a constant lost high limbs in its narrowing
  const ub1 *a = OperandData<kD1, kC1>(inbuf1, &const1, lost);
  const ub1 *b = OperandData<kD2, kC2>(inbuf2, &const2, lost);
  ub1 status = vxlmpr_loop::EveryRow<DecimalStep<kOp, R>, LoopType<kD1, kC1, R>,
                                     LoopType<kD2, kC2, R>, R, ShapeOf(kC1, kC2)>(a, b, outbuf,
                                                                                  nrows);
  if (lost.on && status == VXLMPR_DTYPE_RET_OK) {
    // Every row took the lossy constant: the call fails when any row counts.
    const ub1 *nulls = outbuf->has_nulls_vxlmqx_col ? outbuf->nullbitvec_vxlmqx_col : nullptr;
    if (vxlmpr_loop::AnyNonNullFails(nulls, outbuf->nullbitvec_startidx_vxlmqx_col, nrows,
                                     [](ub4) { return true; }))
      status = VXLMPR_DTYPE_RET_OUT_OF_RANGE;
  }
  return status;
}

struct DecimalExprFamily {
  VXLMPR_FAMILY_NAMES(complex_dsb_expr)
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_complex_dsb_expr_ctx, kOperandTypes},
                 vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_complex_dsb_expr_ctx, kOperandTypes},
                 vxlmpr_fw::Axis{&Record::dtype3_vxlmpr_complex_dsb_expr_ctx, kResultTypes},
                 vxlmpr_fw::Axis{&Record::op_vxlmpr_complex_dsb_expr_ctx, kOps},
                 vxlmpr_fw::Axis{&Record::col1_vxlmpr_complex_dsb_expr_ctx, kKinds},
                 vxlmpr_fw::Axis{&Record::col2_vxlmpr_complex_dsb_expr_ctx, kKinds}};
  // One row of 400 entries per first-operand type, each built in a unit of its own.
  static const std::array<const Fn *, 10> kRows;

  template <vxlmpr_dtype kD1, vxlmpr_dtype kD2, vxlmpr_dtype kR, vxloqc_opt_type kOp,
            vxlmpr_opn_type kC1, vxlmpr_opn_type kC2>
  static constexpr Fn Kernel() {
    return &DecimalExpr<kD1, kD2, kR, kOp, kC1, kC2>;
  }
};

using Row = std::array<vxlmpr_complex_dsb_expr_fp, vxlmpr_fw::RowSize<DecimalExprFamily>()>;

}  // namespace vxlmpr_decexpr

// The entries of first-operand type position p, defined in decimal_expr_table_<p>.cc.
#define VXLMPR_DECEXPR_ROW(p)                        \
  extern const vxlmpr_decexpr::Row kDecExprRow##p = \
      vxlmpr_fw::BuildRow<vxlmpr_decexpr::DecimalExprFamily, p>();
extern const vxlmpr_decexpr::Row kDecExprRow0, kDecExprRow1, kDecExprRow2, kDecExprRow3,
    kDecExprRow4, kDecExprRow5, kDecExprRow6, kDecExprRow7, kDecExprRow8, kDecExprRow9;
