// The description of vxlmpr_unary_math (kernels/math/unary_math.h), shared by the table unit and
// the ten units that each build the 340 entries of one input type.
//
// Three bodies over (step, input type, output type, clause): Map (every row: apply, store),
// MarkNull (the NULL-bit convention) and Stop (the stop convention, with COT's zero test and
// its NULL-skipping variant as flags); the step of each function is in
// kernel_framework/math_ops.h. The clause is a parameter of every body so that two cells with
// one computation (ABS and CEIL of UB1 into UB1, say) stay two kernels where the table keeps
// them apart; the cells that share are the four rules of Canonical.
#pragma once

#include <array>
#include <tuple>
#include <type_traits>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/math_ops.h"
#include "kernels/math/unary_math.h"

namespace vxlmpr_unary {

using namespace vxlmpr_math;
using vxlmpr_fw::CType;

// Every row: apply, store. OK unless a non-NULL row's result did not fit the output.
template <class Step, class T, class R, vxloqc_opt_type kClause>
ub1 MapBody(vxlmqx_col_t *in, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *out, ub4 nrows) {
  bool kept = true;
  vxlmpr_loop::ForEachRow(nrows,
                          [&](ub4 i) { kept &= StoreRow<R>(out, i, Step::Apply(In<T>(in, i))); });
  return kept ? VXLMPR_DTYPE_RET_OK : VXLMPR_DTYPE_RET_OUT_OF_RANGE;
}

// Every row: apply, store; a row outside the function's domain gets its output NULL bit, or,
// where the output has no NULL bits, makes the call return OUT_OF_RANGE, as does a non-NULL
// row whose result did not fit the output.
template <class Step, class T, class R, vxloqc_opt_type kClause>
ub1 MarkNullBody(vxlmqx_col_t *in, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *out, ub4 nrows) {
  const bool bits = out->has_nulls_vxlmqx_col;
  ub1 status = VXLMPR_DTYPE_RET_OK;
  vxlmpr_loop::ForEachRow(nrows, [&](ub4 i) {
    const T x = In<T>(in, i);
    const auto v = Step::Apply(x);
    Out<R>(out, i, StoreAs<R>(v));
    if (Step::Outside(x)) [[unlikely]] {
      if (bits)
        vxlmqxra2_bv_bitset(out->nullbitvec_vxlmqx_col,
                            static_cast<ub4>(out->nullbitvec_startidx_vxlmqx_col + i));
      else
        status = VXLMPR_DTYPE_RET_OUT_OF_RANGE;
    } else if (!StoreHolds<R>(v) && !IS_NULL(out, i)) [[unlikely]] {
      status = VXLMPR_DTYPE_RET_OUT_OF_RANGE;
    }
  });
  return status;
}

// Rows in order until one fails: a zero input (kZeroFails, tested before computing, the row
// left unwritten), a stored FLOAT or DOUBLE that is not finite or a result an integer output
// does not hold (the row keeps what was stored). A failing
// row whose output is NULL does not count. kSkipNulls: a row whose input bit is set is not
// read, computed or written.
template <class Step, class T, class R, vxloqc_opt_type kClause, bool kZeroFails, bool kSkipNulls>
ub1 StopBody(vxlmqx_col_t *in, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *out, ub4 nrows) {
  const bool in_bits = kSkipNulls && in->has_nulls_vxlmqx_col;
  const bool stopped = vxlmpr_loop::RowsUntil(nrows, [&](ub4 i) {
    if (in_bits && vxlmqxra2_bv_bittest(in->nullbitvec_vxlmqx_col,
                                        static_cast<ub4>(in->nullbitvec_startidx_vxlmqx_col + i)))
      return false;
    const T x = In<T>(in, i);
    if constexpr (kZeroFails) {
      if (x == T(0)) [[unlikely]]
        return !IS_NULL(out, i);
    }
    const auto v = Step::Apply(x);
    const R r = StoreAs<R>(v);
    Out<R>(out, i, r);
    if constexpr (std::is_floating_point_v<R>) {
      if (!StoredFinite(r)) [[unlikely]]
        return !IS_NULL(out, i);
    } else {
      if (!StoreHolds<R>(v)) [[unlikely]]
        return !IS_NULL(out, i);
    }
    return false;
  });
  return stopped ? VXLMPR_DTYPE_RET_OUT_OF_RANGE : VXLMPR_DTYPE_RET_OK;
}

// ---- The table ----

inline constexpr std::array kTypes =
    vxlmpr_fw::Concat(vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kUnsigned>(),
                      vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kSigned>(),
                      vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kFloat>());
inline constexpr std::array kClauses{
    VXLOQC_OPT_TYPE_ABS,  VXLOQC_OPT_TYPE_ACOS,    VXLOQC_OPT_TYPE_ASIN,    VXLOQC_OPT_TYPE_ATAN,
    VXLOQC_OPT_TYPE_CEIL, VXLOQC_OPT_TYPE_CEILING, VXLOQC_OPT_TYPE_COS,     VXLOQC_OPT_TYPE_FLOOR,
    VXLOQC_OPT_TYPE_LOG,  VXLOQC_OPT_TYPE_SQRT,    VXLOQC_OPT_TYPE_LOG10,   VXLOQC_OPT_TYPE_TAN,
    VXLOQC_OPT_TYPE_SIN,  VXLOQC_OPT_TYPE_COT,     VXLOQC_OPT_TYPE_DEGREES, VXLOQC_OPT_TYPE_RADIANS,
    VXLOQC_OPT_TYPE_EXP};

constexpr bool IsInteger(vxlmpr_dtype t) {
  return t <= VXLMPR_DTYPE_SB8;
}
constexpr bool IsUnsigned(vxlmpr_dtype t) {
  return t <= VXLMPR_DTYPE_UB8;
}
constexpr bool IsFloat(vxlmpr_dtype t) {
  return t == VXLMPR_DTYPE_FLOAT || t == VXLMPR_DTYPE_DOUBLE;
}

struct Cell {
  vxlmpr_dtype in;
  vxlmpr_dtype out;
  vxloqc_opt_type clause;
  ub4 has_nulls;
  constexpr bool operator==(const Cell &) const = default;
};

// The cell whose kernel an entry runs, by the four sharing rules in order: has_nulls TRUE runs
// FALSE's kernel (but COT's, which skip NULL rows); CEILING runs CEIL's; FLOOR of an integer
// runs CEIL's (an integer is its own floor and ceiling); CEIL of UB1, UB2 or UB4 into another
// integer type but SB8 runs ABS's (an unsigned value is its own absolute value).
constexpr Cell Canonical(Cell c) {
  if (c.clause != VXLOQC_OPT_TYPE_COT) c.has_nulls = 0;
  if (c.clause == VXLOQC_OPT_TYPE_CEILING) c.clause = VXLOQC_OPT_TYPE_CEIL;
  if (c.clause == VXLOQC_OPT_TYPE_FLOOR && IsInteger(c.in)) c.clause = VXLOQC_OPT_TYPE_CEIL;
  if (c.clause == VXLOQC_OPT_TYPE_CEIL && c.in <= VXLMPR_DTYPE_UB4 && c.out != c.in &&
      IsInteger(c.out) && c.out != VXLMPR_DTYPE_SB8)
    c.clause = VXLOQC_OPT_TYPE_ABS;
  return c;
}

consteval size_t OwnKernels(int clause = -1) {
  size_t n = 0;
  for (vxlmpr_dtype in : kTypes)
    for (vxlmpr_dtype out : kTypes)
      for (vxloqc_opt_type cl : kClauses)
        for (ub4 h = 0; h < 2; ++h) {
          const Cell c{in, out, cl, h};
          if ((clause < 0 || static_cast<int>(cl) == clause) && Canonical(c) == c) ++n;
        }
  return n;
}
static_assert(OwnKernels() == 1602, "distinct kernels");
static_assert(OwnKernels(VXLOQC_OPT_TYPE_CEIL) == 82 && OwnKernels(VXLOQC_OPT_TYPE_FLOOR) == 20 &&
                  OwnKernels(VXLOQC_OPT_TYPE_CEILING) == 0 &&
                  OwnKernels(VXLOQC_OPT_TYPE_COT) == 200,
              "kernels of CEIL, FLOOR, CEILING and COT");

// The kernel of a cell that is its own canonical cell.
template <vxlmpr_dtype kIn, vxlmpr_dtype kOut, vxloqc_opt_type kCl, ub4 kH>
constexpr vxlmpr_unary_math_fp Own() {
  using T = CType<kIn>;
  using R = CType<kOut>;
  constexpr bool kFloatOut = IsFloat(kOut);
  if constexpr (kCl == VXLOQC_OPT_TYPE_ABS) {
    using S = std::conditional_t<IsUnsigned(kIn), Identity,
                                 std::conditional_t<IsInteger(kIn), IntegerAbs, FloatAbs>>;
    return &MapBody<S, T, R, kCl>;
  } else if constexpr (kCl == VXLOQC_OPT_TYPE_CEIL || kCl == VXLOQC_OPT_TYPE_FLOOR) {
    using Round = std::conditional_t<kCl == VXLOQC_OPT_TYPE_CEIL, Ceil, Floor>;
    // An integer is its own ceiling and floor, UB8 and SB8 too: through a double their values
    // past 2^53 would come back as other integers (2^63 - 1 as 2^63, past SB8's range).
    using S = std::conditional_t<IsInteger(kIn), Identity, Round>;
    return &MapBody<S, T, R, kCl>;
  } else if constexpr (kCl == VXLOQC_OPT_TYPE_ACOS) {
    return &MarkNullBody<OfWidenedIn<AcosFn>, T, R, kCl>;
  } else if constexpr (kCl == VXLOQC_OPT_TYPE_ASIN) {
    return &MarkNullBody<OfWidenedIn<AsinFn>, T, R, kCl>;
  } else if constexpr (kCl == VXLOQC_OPT_TYPE_LOG) {
    return &MarkNullBody<OfWidenedIn<LogFn>, T, R, kCl>;
  } else if constexpr (kCl == VXLOQC_OPT_TYPE_LOG10) {
    return &MarkNullBody<OfWidenedIn<Log10Fn>, T, R, kCl>;
  } else if constexpr (kCl == VXLOQC_OPT_TYPE_SQRT) {
    if constexpr (IsUnsigned(kIn))
      return &MapBody<OfWidened<SqrtFn>, T, R, kCl>;
    else if constexpr (kIn == VXLMPR_DTYPE_FLOAT && kOut == VXLMPR_DTYPE_FLOAT)
      return &MarkNullBody<SqrtSingle, T, R, kCl>;
    else
      return &MarkNullBody<OfWidenedIn<SqrtFn>, T, R, kCl>;
  } else if constexpr (kCl == VXLOQC_OPT_TYPE_COT) {
    return &StopBody<OfWidened<CotFn>, T, R, kCl, true, kH != 0>;
  } else if constexpr (kCl == VXLOQC_OPT_TYPE_EXP || kCl == VXLOQC_OPT_TYPE_DEGREES) {
    using S = OfWidened<std::conditional_t<kCl == VXLOQC_OPT_TYPE_EXP, ExpFn, DegreesFn>>;
    if constexpr (kFloatOut)
      return &StopBody<S, T, R, kCl, false, false>;
    else
      return &MapBody<S, T, R, kCl>;
  } else {
    using Fn = std::conditional_t<
        kCl == VXLOQC_OPT_TYPE_SIN, SinFn,
        std::conditional_t<kCl == VXLOQC_OPT_TYPE_COS, CosFn,
                           std::conditional_t<kCl == VXLOQC_OPT_TYPE_TAN, TanFn,
                                              std::conditional_t<kCl == VXLOQC_OPT_TYPE_ATAN,
                                                                 AtanFn, RadiansFn>>>>;
    static_assert(kCl == VXLOQC_OPT_TYPE_SIN || kCl == VXLOQC_OPT_TYPE_COS ||
                  kCl == VXLOQC_OPT_TYPE_TAN || kCl == VXLOQC_OPT_TYPE_ATAN ||
                  kCl == VXLOQC_OPT_TYPE_RADIANS);
    return &MapBody<OfWidened<Fn>, T, R, kCl>;
  }
}

struct UnaryMathFamily {
  VXLMPR_FAMILY_NAMES(unary_math)
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_unary_math_ctx, kTypes},
                 vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_unary_math_ctx, kTypes},
                 vxlmpr_fw::Axis{&Record::clause_vxlmpr_unary_math_ctx, kClauses},
                 vxlmpr_fw::Axis{&Record::has_nulls_vxlmpr_unary_math_ctx, vxlmpr_fw::kFlagAxis}};
  // One row of 340 entries per input type, each built in a unit of its own.
  static const std::array<const Fn *, 10> kRows;

  template <vxlmpr_dtype kIn, vxlmpr_dtype kOut, vxloqc_opt_type kCl, ub4 kH>
  static constexpr Fn Kernel() {
    constexpr Cell c = Canonical(Cell{kIn, kOut, kCl, kH});
    if constexpr (c == Cell{kIn, kOut, kCl, kH})
      return Own<kIn, kOut, kCl, kH>();
    else
      return Kernel<c.in, c.out, c.clause, c.has_nulls>();
  }
};

using Row = std::array<vxlmpr_unary_math_fp, vxlmpr_fw::RowSize<UnaryMathFamily>()>;

}  // namespace vxlmpr_unary

// The entries of input type position p, defined in unary_math_table_<p>.cc.
#define VXLMPR_UNARY_MATH_ROW(p)                    \
  extern const vxlmpr_unary::Row kUnaryMathRow##p = \
      vxlmpr_fw::BuildRow<vxlmpr_unary::UnaryMathFamily, p>();
extern const vxlmpr_unary::Row kUnaryMathRow0, kUnaryMathRow1, kUnaryMathRow2, kUnaryMathRow3,
    kUnaryMathRow4, kUnaryMathRow5, kUnaryMathRow6, kUnaryMathRow7, kUnaryMathRow8, kUnaryMathRow9;
