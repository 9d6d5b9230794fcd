// The description of vxlmpr_complex_dsb_expr (kernels/decimal/decimal_expr.h), shared by the table
// unit and the ten units that each build the 400 entries of one first-operand type.
//
// One body for every cell: the operands brought to the result width (the operand policies of
// kernels/decimal/decimal_operands.h), then the loop EveryRowInBlocks of
// kernel_framework/kernel_loops.h with the step DecimalStep, which calls the decimal core's routine
// of that width. The loop is one per (operation, result type, shape), shared by every operand type:
// only the converters differ. A DSB32 narrowed into a DSB16 whose dropped high limbs are not zero
// raises the row's condition like an overflow (a constant does so for every row that counts).
#pragma once

#include <array>
#include <tuple>
#include <type_traits>

#include "kernel_framework/arithmetic_ops.h"
#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_type_traits.h"
#include "kernels/decimal/decimal_expr.h"
#include "kernels/decimal/decimal_operands.h"
#include "kernels/decimal/decimal_scalar.h"

namespace vxlmpr_decexpr {

using vxlmpr_arith::Raised;
using vxlmpr_decimal_operands::kKinds;
using vxlmpr_decimal_operands::kOperandTypes;
using vxlmpr_decimal_operands::kWay;
using vxlmpr_decimal_operands::OperandData;
using vxlmpr_decimal_operands::RunIndex;
using vxlmpr_decimal_operands::RunOp;
using vxlmpr_decimal_operands::RunShape;
using vxlmpr_decimal_operands::RunTable;
using vxlmpr_decimal_operands::Way;
using vxlmpr_fw::CType;
using vxlmpr_fw::DtypeKind;

inline constexpr std::array kResultTypes = vxlmpr_fw::TypesOfKind<DtypeKind::kDecimal>();
inline constexpr std::array kOps{VXLOQC_OPT_TYPE_ADD, VXLOQC_OPT_TYPE_SUB, VXLOQC_OPT_TYPE_MUL,
                                 VXLOQC_OPT_TYPE_GREATEST, VXLOQC_OPT_TYPE_LEAST};

// The core's routine of the operation at the width of R.
template <vxloqc_opt_type kOp, class R>
inline constexpr vxlmpr_complex_dsb_add_fp kRoutine =
    kOp == VXLOQC_OPT_TYPE_ADD        ? &vxlmpr_dsb::Add<R, false>
    : kOp == VXLOQC_OPT_TYPE_SUB      ? &vxlmpr_dsb::Add<R, true>
    : kOp == VXLOQC_OPT_TYPE_MUL      ? &vxlmpr_dsb::Multiply<R>
    : kOp == VXLOQC_OPT_TYPE_GREATEST ? &vxlmpr_dsb::MinMax<R, true>
                                      : &vxlmpr_dsb::MinMax<R, false>;

// One row, both operands at the result width: the routine on local copies (so a result that
// is an operand's memory is harmless, MUL included). Raised on overflow.
template <vxloqc_opt_type kOp, class R>
struct DecimalStep {
  static constexpr ub1 kCondition = VXLMPR_DTYPE_RET_OUT_OF_RANGE;
  static constexpr bool kMarksNull = false;
  static R Apply(R x, R y, Raised &raised) {
    R o;
    raised.on |= kRoutine<kOp, R>(&x, &y, &o) != VXLMPR_DTYPE_RET_OK;
    return o;
  }
};

// The one body, shared by the cells of an operation, result type and shape: the cell gives the
// ways its operands reach R.
template <vxloqc_opt_type kOp, class R, vxlmpr_loop::Shape kShape>
ub1 DecimalExprRun(vxlmqx_col_t *inbuf1, Way<R> way1, vxlmqx_col_t *inbuf2, Way<R> way2,
                   vxlmqx_col_t *outbuf, ub4 nrows) {
  R const1, const2;
  bool lost = false;  // a constant lost high limbs in its narrowing
  const ub1 *a = OperandData(inbuf1, way1, &const1, lost);
  const ub1 *b = OperandData(inbuf2, way2, &const2, lost);
  ub1 status = vxlmpr_loop::EveryRowInBlocks<DecimalStep<kOp, R>, R, kShape>(
      a, way1.column, b, way2.column, outbuf, nullptr, nrows);
  if (lost && status == VXLMPR_DTYPE_RET_OK) {
    // Every row took the lossy constant: the call fails when any row counts.
    const ub1 *nulls = outbuf->has_nulls_vxlmqx_col ? outbuf->nullbitvec_vxlmqx_col : nullptr;
    if (vxlmpr_loop::AnyNonNullFails(nulls, outbuf->nullbitvec_startidx_vxlmqx_col, nrows,
                                     [](ub4) { return true; }))
      status = VXLMPR_DTYPE_RET_OUT_OF_RANGE;
  }
  return status;
}

template <class R>
using RunFn = ub1 (*)(vxlmqx_col_t *, Way<R>, vxlmqx_col_t *, Way<R>, vxlmqx_col_t *, ub4);

// The bodies of both result types, entry RunIndex(kOps, op, col1, col2). Built once, in the
// table unit (decimal_expr_table.cc), and called by the cells of every row unit: each row unit
// then compiles only its cells, one call each.
inline constexpr size_t kRunsPerType = kOps.size() * kKinds.size() * kKinds.size();
using Runs = RunTable<RunFn, kRunsPerType>;
extern const Runs kRuns;
template <size_t... I>
constexpr Runs BuildRuns(std::index_sequence<I...>) {
  return {{&DecimalExprRun<RunOp(kOps, I), vexal_dsb16, RunShape(I)>...},
          {&DecimalExprRun<RunOp(kOps, I), vexal_dsb32, RunShape(I)>...}};
}

// A cell: one call.
template <vxlmpr_dtype kD1, vxlmpr_dtype kD2, vxlmpr_dtype kR, vxloqc_opt_type kOp,
          vxlmpr_opn_type kC1, vxlmpr_opn_type kC2>
ub1 DecimalExpr(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *, vxlmqx_col_t *outbuf,
                ub4 nrows) {
  using R = CType<kR>;
  constexpr size_t kRun = RunIndex(kOps, kOp, kC1, kC2);
  return kRuns.Of<R>()[kRun](inbuf1, kWay<kD1, kC1, R>, inbuf2, kWay<kD2, kC2, R>, outbuf, nrows);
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
#define VXLMPR_DECEXPR_ROW(p)                       \
  extern const vxlmpr_decexpr::Row kDecExprRow##p = \
      vxlmpr_fw::BuildRow<vxlmpr_decexpr::DecimalExprFamily, p>();
extern const vxlmpr_decexpr::Row kDecExprRow0, kDecExprRow1, kDecExprRow2, kDecExprRow3,
    kDecExprRow4, kDecExprRow5, kDecExprRow6, kDecExprRow7, kDecExprRow8, kDecExprRow9;
