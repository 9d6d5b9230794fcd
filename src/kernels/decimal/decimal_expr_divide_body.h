// The description of vxlmpr_complex_dsb_expr_divide (kernels/decimal/decimal_expr_divide.h), shared
// by the table unit and the twenty units that each build half the entries of one dividend type.
//
// One body for every cell with a decimal type: both operands brought to the working width (the
// operand policies of kernels/decimal/decimal_operands.h), the loop EveryRowInBlocks of
// kernel_framework/kernel_loops.h with the step DivideStep, which tests the divisor for zero and
// divides at the working width, and the working values stored into the result type a block at
// a time (StoreBlock). The loop is one per (operation, working width, shape), shared by every
// operand and result type: only the converters differ. A divisor converted exactly is zero
// exactly when it was zero in its own type.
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
#include "kernels/decimal/decimal_expr_divide.h"
#include "kernels/decimal/decimal_operands.h"
#include "kernels/decimal/decimal_scalar.h"

namespace vxlmpr_decdiv {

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
// width: a long division inlined into every loop would only cost build time.
template <vxloqc_opt_type kOp, class W>
[[gnu::noinline]] void Routine(W *a, W *b, W *out) {
  if constexpr (kOp == VXLOQC_OPT_TYPE_DIV)
    vxlmpr_dsb::Divide<W>(a, b, out);
  else
    vxlmpr_dsb::Modulo<W>(a, b, out);
}

// A divisor at the working width is zero.
template <class W>
inline bool IsZero(const W &y) {
  constexpr W kZero{};
  return memcmp(&y, &kZero, sizeof y) == 0;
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
    raised.wrong |=
        big || exact < std::numeric_limits<R>::min() || exact > std::numeric_limits<R>::max();
    return static_cast<R>(low);
  }
}

// Rows first .. first + n - 1 of a result column of R from working values; bit j of the
// return is set when R does not hold src[j]. Out of line: one per (W, R), not one per cell.
template <class W, class R>
[[gnu::noinline]] ub8 StoreBlock(const W *src, ub1 *data, ub4 first, unsigned n) {
  ub1 *p = data + static_cast<size_t>(first) * sizeof(R);
  ub8 wrong = 0;
  for (unsigned j = 0; j < n; ++j) {
    Raised raised;
    vxlmpr_mem::Store<R>(p + static_cast<size_t>(j) * sizeof(R), Store<R>(src[j], raised));
    wrong |= static_cast<ub8>(raised.wrong) << j;
  }
  return wrong;
}

// The block store of R from W: none when R is W (the loop writes the result itself).
template <class W, class R>
constexpr vxlmpr_loop::BlockStore<W> BlockStoreOf() {
  if constexpr (std::is_same_v<R, W>)
    return nullptr;
  else
    return &StoreBlock<W, R>;
}
template <class W, class R>
inline constexpr vxlmpr_loop::BlockStore<W> kBlockStore = BlockStoreOf<W, R>();

// One row at the working width: a zero divisor gives zero and raises (the loop marks the row
// NULL and reports ZERO_DIV when it counts; zero stores as a cleared element of any result
// type); else the quotient or remainder.
template <vxloqc_opt_type kOp, class W>
struct DivideStep {
  static constexpr ub1 kCondition = VXLMPR_DTYPE_RET_ZERO_DIV;
  static constexpr bool kMarksNull = true;
  static W Apply(W x, W y, Raised &raised) {
    if (IsZero(y)) [[unlikely]] {
      raised.on = true;
      return W{};
    }
    W v;
    Routine<kOp, W>(&x, &y, &v);
    return v;
  }
};

// The one body, shared by the cells of an operation, working width and shape: the cell gives
// the ways its operands reach W and the store of W into its result type.
template <vxloqc_opt_type kOp, class W, vxlmpr_loop::Shape kShape>
ub1 DecimalDivideRun(vxlmqx_col_t *inbuf1, Way<W> way1, vxlmqx_col_t *inbuf2, Way<W> way2,
                     vxlmqx_col_t *outbuf, vxlmpr_loop::BlockStore<W> store, ub4 nrows) {
  W const1, const2;
  bool lost = false;  // never: a DSB32 operand makes W a DSB32
  const ub1 *a = OperandData(inbuf1, way1, &const1, lost);
  const ub1 *b = OperandData(inbuf2, way2, &const2, lost);
  return vxlmpr_loop::EveryRowInBlocks<DivideStep<kOp, W>, W, kShape>(
      a, way1.column, b, way2.column, outbuf, store, nrows);
}

template <class W>
using RunFn = ub1 (*)(vxlmqx_col_t *, Way<W>, vxlmqx_col_t *, Way<W>, vxlmqx_col_t *,
                      vxlmpr_loop::BlockStore<W>, ub4);

// The bodies of both working widths, entry RunIndex(kOps, op, col1, col2). Built once, in the
// table unit (decimal_expr_divide_table.cc), and called by the cells of every row unit: each
// row unit then compiles only its cells, one call each.
inline constexpr size_t kRunsPerWidth = kOps.size() * kKinds.size() * kKinds.size();
using Runs = RunTable<RunFn, kRunsPerWidth>;
extern const Runs kRuns;
template <size_t... I>
constexpr Runs BuildRuns(std::index_sequence<I...>) {
  return {{&DecimalDivideRun<RunOp(kOps, I), vexal_dsb16, RunShape(I)>...},
          {&DecimalDivideRun<RunOp(kOps, I), vexal_dsb32, RunShape(I)>...}};
}

// A cell: one call.
template <vxlmpr_dtype kD1, vxlmpr_dtype kD2, vxlmpr_dtype kD3, vxloqc_opt_type kOp,
          vxlmpr_opn_type kC1, vxlmpr_opn_type kC2>
ub1 DecimalDivide(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *, vxlmqx_col_t *outbuf,
                  ub4 nrows) {
  using W = Working<kD1, kD2, kD3>;
  constexpr size_t kRun = RunIndex(kOps, kOp, kC1, kC2);
  return kRuns.Of<W>()[kRun](inbuf1, kWay<kD1, kC1, W>, inbuf2, kWay<kD2, kC2, W>, outbuf,
                             kBlockStore<W, CType<kD3>>, nrows);
}

struct DecimalDivideFamily {
  VXLMPR_FAMILY_NAMES(complex_dsb_expr_divide)
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_complex_dsb_expr_divide_ctx, kOperandTypes},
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

// Part q of the entries of dividend type position p, defined in
// decimal_expr_divide_table_<p>_<q>.cc.
#define VXLMPR_DECDIV_ROW_PART(p, q)                        \
  extern const vxlmpr_decdiv::RowPart kDecDivRow##p##_##q = \
      vxlmpr_fw::BuildRow<vxlmpr_decdiv::DecimalDivideFamily, p, q>();
extern const vxlmpr_decdiv::RowPart kDecDivRow0_0, kDecDivRow0_1, kDecDivRow1_0, kDecDivRow1_1,
    kDecDivRow2_0, kDecDivRow2_1, kDecDivRow3_0, kDecDivRow3_1, kDecDivRow4_0, kDecDivRow4_1,
    kDecDivRow5_0, kDecDivRow5_1, kDecDivRow6_0, kDecDivRow6_1, kDecDivRow7_0, kDecDivRow7_1,
    kDecDivRow8_0, kDecDivRow8_1, kDecDivRow9_0, kDecDivRow9_1;
