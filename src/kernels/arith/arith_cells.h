// The cells shared by the three arithmetic families of two numeric operands, column with
// constant (vxlmpr_bexpr_col_const), column with column (vxlmpr_bexpr_col_col) and constant with
// column (vxlmpr_bexpr_const_col): their axis lists, the kind of each of the 7000 cells and the
// kernel each cell holds. The families differ only in which operand is a one-row constant (the
// loop's Shape); a row computes the same value and condition from the same two values in all
// three, so they share the one body, the steps and the classification here.
//
// Axis lists: first operand, second operand and output type UB1, UB2, UB4, UB8, SB1, SB2, SB4,
// SB8, FLOAT, DOUBLE; clause ADD, SUB, MUL, DIV, MOD, GREATEST, LEAST (SUB before MUL). Every
// cell is one of nine kinds, decided by the first rule that holds (CellKind); all but the ERROR
// kind run the one body, the loop EveryRow of kernel_framework/kernel_loops.h with the kind's
// step from kernel_framework/arithmetic_ops.h.
#pragma once

#include <array>
#include <tuple>
#include <type_traits>

#include "kernel_framework/arithmetic_ops.h"
#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"

namespace vxlmpr_arith_cells {

using namespace vxlmpr_arith;
using vxlmpr_loop::Shape;

// (first operand, second operand, third operand slot (not read), result, rows): the kernel type
// of the three families.
using ArithFn = ub1 (*)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *inbv,
                        vxlmqx_col_t *outbuf, ub4 nrows);

enum class Kind : ub1 {
  kError,          // an integer result from a FLOAT or DOUBLE operand
  kGreatestLeast,  // GREATEST, LEAST
  kFloatMod,       // MOD into FLOAT or DOUBLE
  kIntegerMod,     // MOD of integers into an integer
  kFloatDiv,       // DIV into FLOAT or DOUBLE
  kIntegerDiv,     // DIV of integers into an integer
  kFloatArith,     // ADD, SUB, MUL into FLOAT or DOUBLE
  kUnchecked,      // ADD, SUB, MUL of integers whose every result fits the integer result
  kChecked,        // the other integer ADD, SUB, MUL
};
inline constexpr size_t kKindCount = 9;

constexpr Kind CellKind(vxlmpr_dtype d1, vxlmpr_dtype d2, vxlmpr_dtype d3, vxloqc_opt_type clause) {
  if (IsIntegerType(d3) && (IsFloatType(d1) || IsFloatType(d2))) return Kind::kError;
  if (clause == VXLOQC_OPT_TYPE_GREATEST || clause == VXLOQC_OPT_TYPE_LEAST)
    return Kind::kGreatestLeast;
  if (clause == VXLOQC_OPT_TYPE_MOD) return IsFloatType(d3) ? Kind::kFloatMod : Kind::kIntegerMod;
  if (clause == VXLOQC_OPT_TYPE_DIV) return IsFloatType(d3) ? Kind::kFloatDiv : Kind::kIntegerDiv;
  if (IsFloatType(d3)) return Kind::kFloatArith;
  return ResultAlwaysFits(clause, d1, d2, d3) ? Kind::kUnchecked : Kind::kChecked;
}

inline constexpr std::array kNumericTypes =
    vxlmpr_fw::Concat(vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kUnsigned>(),
                      vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kSigned>(),
                      vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kFloat>());
inline constexpr std::array kClauses{
    VXLOQC_OPT_TYPE_ADD, VXLOQC_OPT_TYPE_SUB,      VXLOQC_OPT_TYPE_MUL,  VXLOQC_OPT_TYPE_DIV,
    VXLOQC_OPT_TYPE_MOD, VXLOQC_OPT_TYPE_GREATEST, VXLOQC_OPT_TYPE_LEAST};

// The one body: the kind's step over every row; an operand that kShape makes a constant is read
// once.
// An integer DIV or MOD of a column by a constant other than zero divides by its reciprocal
// (IntegerDivide::ByConstant); a zero divisor, and a -1 by which a quotient can leave its divide
// type (the tile's one test of the divisor), take the row loop, which raises them per row.
template <class Step, vxlmpr_dtype kX, vxlmpr_dtype kY, vxlmpr_dtype kT, Shape kShape>
ub1 ArithBody(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *, vxlmqx_col_t *outbuf,
              ub4 nrows) {
  if constexpr (kShape == Shape::kColConst && requires { &Step::template ByConstant<true>; }) {
    const CType<kY> y = vxlmpr_mem::Load<CType<kY>>(inbuf2->data_vxlmqx_col);
    if (y != 0 && Step::ByConstant(inbuf1->data_vxlmqx_col, y, outbuf->data_vxlmqx_col, nrows))
      return VXLMPR_DTYPE_RET_OK;
  }
  return vxlmpr_loop::EveryRow<Step, CType<kX>, CType<kY>, CType<kT>, kShape>(
      inbuf1->data_vxlmqx_col, inbuf2->data_vxlmqx_col, outbuf, nrows);
}

// The unsigned integer type of a width.
constexpr vxlmpr_dtype UnsignedOfWidth(ub4 bytes) {
  return bytes == 1   ? VXLMPR_DTYPE_UB1
         : bytes == 2 ? VXLMPR_DTYPE_UB2
         : bytes == 4 ? VXLMPR_DTYPE_UB4
                      : VXLMPR_DTYPE_UB8;
}

// The kernel choice of the family whose operands have kShape; a family description derives
// from it and adds its record, name and axes.
template <Shape kShape>
struct ArithCells {
  using Fn = ArithFn;

  template <vxlmpr_dtype kX, vxlmpr_dtype kY, vxlmpr_dtype kT, vxloqc_opt_type kClause>
  static constexpr Fn Kernel() {
    constexpr Kind kKind = CellKind(kX, kY, kT, kClause);
    using T = CType<kT>;
    if constexpr (kKind == Kind::kError) {
      return vxlmpr_fw::kErrorStub<Fn>;
    } else if constexpr (kKind == Kind::kGreatestLeast) {
      // The first operand is first cut to the output type: a signed first operand at least as
      // wide reads as its unsigned twin, whose low bits are the same, and shares that kernel.
      if constexpr (IsSignedType(kX) && IsIntegerType(kT) && IntegerWidth(kX) >= IntegerWidth(kT))
        return Kernel<UnsignedOfWidth(IntegerWidth(kX)), kY, kT, kClause>();
      else
        return Body<
            GreatestLeast<kClause == VXLOQC_OPT_TYPE_GREATEST, T, CType<CompareType(kT, kY)>>, kX,
            kY, kT>();
    } else if constexpr (kKind == Kind::kFloatMod) {
      return Body<FloatModulo<T>, kX, kY, kT>();
    } else if constexpr (kKind == Kind::kIntegerMod || kKind == Kind::kIntegerDiv) {
      return Body<IntegerDivide<kKind == Kind::kIntegerMod, kX, kY, kT>, kX, kY, kT>();
    } else if constexpr (kKind == Kind::kFloatDiv) {
      return Body<FloatDivide<T>, kX, kY, kT>();
    } else if constexpr (kKind == Kind::kFloatArith) {
      return Body<FloatArith<kClause, T, CType<FloatComputeType(kT, kY)>>, kX, kY, kT>();
    } else if constexpr (kKind == Kind::kUnchecked) {
      return Body<UncheckedArith<kClause, T>, kX, kY, kT>();
    } else {
      return Body<CheckedArith<kClause, T>, kX, kY, kT>();
    }
  }

 private:
  template <class Step, vxlmpr_dtype kX, vxlmpr_dtype kY, vxlmpr_dtype kT>
  static constexpr Fn Body() {
    return &ArithBody<Step, kX, kY, kT, kShape>;
  }
};

// The four axes of a family record R, whose lists are the members d1, d2, d3 and clause.
template <class R>
constexpr auto ArithAxes(vxlmpr_dtype *R::*d1, vxlmpr_dtype *R::*d2, vxlmpr_dtype *R::*d3,
                         vxloqc_opt_type *R::*clause) {
  return std::tuple{vxlmpr_fw::Axis{d1, kNumericTypes}, vxlmpr_fw::Axis{d2, kNumericTypes},
                    vxlmpr_fw::Axis{d3, kNumericTypes}, vxlmpr_fw::Axis{clause, kClauses}};
}

// Entries per first type.
inline constexpr size_t kRowSize = 700;
using Row = std::array<ArithFn, kRowSize>;

}  // namespace vxlmpr_arith_cells

// The description Desc of the arithmetic family vxlmpr_<name> (its record and kernel type
// declared before), whose operands kShape shapes: the cells above over the four axes, its 7000
// entries in ten rows of 700, one per first type, each built in a unit of its own
// (VXLMPR_ARITH_ROW) and gathered by VXLMPR_ARITH_TABLE.
#define VXLMPR_ARITH_FAMILY(Desc, name, kShape)                                                    \
  struct Desc : vxlmpr_arith_cells::ArithCells<kShape> {                                           \
    VXLMPR_FAMILY_NAMES(name)                                                                      \
    static_assert(std::is_same_v<Fn, vxlmpr_arith_cells::ArithFn>);                                \
    static constexpr auto kAxes = vxlmpr_arith_cells::ArithAxes(                                   \
        &Record::dtype1_vxlmpr_##name##_ctx, &Record::dtype2_vxlmpr_##name##_ctx,                  \
        &Record::dtype3_vxlmpr_##name##_ctx, &Record::clause_vxlmpr_##name##_ctx);                 \
    static const std::array<const Fn *, 10> kRows;                                                 \
  };                                                                                               \
  static_assert(vxlmpr_fw::RowSize<Desc>() == vxlmpr_arith_cells::kRowSize);                       \
  extern const vxlmpr_arith_cells::Row Desc##Row0, Desc##Row1, Desc##Row2, Desc##Row3, Desc##Row4, \
      Desc##Row5, Desc##Row6, Desc##Row7, Desc##Row8, Desc##Row9;

// The entries of Desc's first type position p (one unit each).
#define VXLMPR_ARITH_ROW(Desc, p) \
  extern const vxlmpr_arith_cells::Row Desc##Row##p = vxlmpr_fw::BuildRow<Desc, p>();

// Desc's ten rows, its entry points and its typed lookup vxlmpr_<name>_fp_get.
#define VXLMPR_ARITH_TABLE(Desc, name)                                                       \
  const std::array<const vxlmpr_##name##_fp *, 10> Desc::kRows = {                           \
      Desc##Row0.data(), Desc##Row1.data(), Desc##Row2.data(), Desc##Row3.data(),            \
      Desc##Row4.data(), Desc##Row5.data(), Desc##Row6.data(), Desc##Row7.data(),            \
      Desc##Row8.data(), Desc##Row9.data()};                                                 \
  VXLMPR_FAMILY_ENTRY_POINTS(name, Desc, 7000)                                               \
  vxlmpr_##name##_fp vxlmpr_##name##_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1, \
                                            vxlmpr_dtype dtype2, vxlmpr_dtype dtype3,        \
                                            vxloqc_opt_type clause) {                        \
    return vxlmpr_fw::Get<Desc>(pr_ctx, dtype1, dtype2, dtype3, clause);                     \
  }
