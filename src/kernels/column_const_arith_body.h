// The description of vxlmpr_bexpr_col_const (kernels/column_const_arith.h), shared by the
// table unit and the ten units that each build the 700 entries of one column type.
//
// Every cell is one of nine kinds, decided by the first rule that holds (CellKind); all but the
// ERROR kind run the one body, the loop EveryRow of kernel_framework/kernel_loops.h with the kind's
// step from kernel_framework/arithmetic_ops.h.
#pragma once

#include <array>
#include <tuple>

#include "kernels/column_const_arith.h"
#include "kernel_framework/arithmetic_ops.h"
#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"

namespace vxlmpr_colconst {

using namespace vxlmpr_arith;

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

// Cells of each kind, over the whole table (clause < 0) or one clause or one column type.
consteval std::array<size_t, kKindCount> KindTally(int clause_pos = -1, int d1_pos = -1) {
  std::array<size_t, kKindCount> n{};
  for (size_t p1 = 0; p1 < kNumericTypes.size(); ++p1)
    for (vxlmpr_dtype d2 : kNumericTypes)
      for (vxlmpr_dtype d3 : kNumericTypes)
        for (size_t p4 = 0; p4 < kClauses.size(); ++p4) {
          if (clause_pos >= 0 && p4 != static_cast<size_t>(clause_pos)) continue;
          if (d1_pos >= 0 && p1 != static_cast<size_t>(d1_pos)) continue;
          ++n[static_cast<size_t>(CellKind(kNumericTypes[p1], d2, d3, kClauses[p4]))];
        }
  return n;
}

inline constexpr auto kTally = KindTally();
static_assert(kTally ==
                  std::array<size_t, kKindCount>{2016, 1424, 200, 512, 200, 512, 600, 193, 1343},
              "cells per kind");
static_assert(KindTally(0)[static_cast<size_t>(Kind::kUnchecked)] == 70 &&
                  KindTally(1)[static_cast<size_t>(Kind::kUnchecked)] == 56 &&
                  KindTally(2)[static_cast<size_t>(Kind::kUnchecked)] == 67,
              "unchecked ADD, SUB, MUL cells");
static_assert(KindTally(0)[static_cast<size_t>(Kind::kChecked)] == 442 &&
                  KindTally(1)[static_cast<size_t>(Kind::kChecked)] == 456 &&
                  KindTally(2)[static_cast<size_t>(Kind::kChecked)] == 445,
              "checked ADD, SUB, MUL cells");

// Per column type: the ERROR, GREATEST/LEAST, integer DIV, integer MOD, floating DIV, floating
// MOD, floating ADD/SUB/MUL cells, and unchecked plus checked.
consteval bool PerColumnTypeCounts() {
  for (int p1 = 0; p1 < 10; ++p1) {
    const auto n = KindTally(-1, p1);
    const auto at = [&](Kind k) { return n[static_cast<size_t>(k)]; };
    const bool integer = p1 < 8;
    if (at(Kind::kError) != (integer ? 112u : 560u)) return false;
    if (at(Kind::kGreatestLeast) != (integer ? 168u : 40u)) return false;
    if (at(Kind::kIntegerDiv) != (integer ? 64u : 0u)) return false;
    if (at(Kind::kIntegerMod) != (integer ? 64u : 0u)) return false;
    if (at(Kind::kFloatDiv) != 20 || at(Kind::kFloatMod) != 20 || at(Kind::kFloatArith) != 60)
      return false;
    if (at(Kind::kUnchecked) + at(Kind::kChecked) != (integer ? 192u : 0u)) return false;
  }
  // Unchecked ADD, SUB, MUL per column type: UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8.
  constexpr size_t kWant[8][3] = {{18, 12, 17}, {15, 10, 14}, {9, 6, 8}, {0, 0, 0},
                                  {12, 12, 12}, {10, 10, 10}, {6, 6, 6}, {0, 0, 0}};
  for (int p1 = 0; p1 < 8; ++p1)
    for (int op = 0; op < 3; ++op) {
      size_t n = 0;
      for (vxlmpr_dtype d2 : kNumericTypes)
        for (vxlmpr_dtype d3 : kNumericTypes)
          n += CellKind(kNumericTypes[p1], d2, d3, kClauses[op]) == Kind::kUnchecked ? 1 : 0;
      if (n != kWant[p1][op]) return false;
    }
  return true;
}
static_assert(PerColumnTypeCounts(), "cells per column type");

// The one body: the kind's step over every row, the constant read once.
template <class Step, vxlmpr_dtype kX, vxlmpr_dtype kY, vxlmpr_dtype kT>
ub1 ColumnConstBody(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *,
                    vxlmqx_col_t *outbuf, ub4 nrows) {
  return vxlmpr_loop::EveryRow<Step, CType<kX>, CType<kY>, CType<kT>,
                               vxlmpr_loop::Shape::kColConst>(
      inbuf1->data_vxlmqx_col, inbuf2->data_vxlmqx_col, outbuf, nrows);
}

// The unsigned integer type of a width.
constexpr vxlmpr_dtype UnsignedOfWidth(ub4 bytes) {
  return bytes == 1   ? VXLMPR_DTYPE_UB1
         : bytes == 2 ? VXLMPR_DTYPE_UB2
         : bytes == 4 ? VXLMPR_DTYPE_UB4
                      : VXLMPR_DTYPE_UB8;
}

struct ColConstFamily {
  using Record = vxlmpr_bexpr_col_const_ctx_t;
  using Fn = vxlmpr_bexpr_col_const_fp;
  static constexpr const char *kName = "vxlmpr_bexpr_col_const";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_bexpr_col_const_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_bexpr_col_const_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_bexpr_col_const_ctx, kNumericTypes},
                 vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_bexpr_col_const_ctx, kNumericTypes},
                 vxlmpr_fw::Axis{&Record::dtype3_vxlmpr_bexpr_col_const_ctx, kNumericTypes},
                 vxlmpr_fw::Axis{&Record::clause_vxlmpr_bexpr_col_const_ctx, kClauses}};
  // One row of 700 entries per column type, each built in a unit of its own.
  static const std::array<const Fn *, 10> kRows;

  template <vxlmpr_dtype kX, vxlmpr_dtype kY, vxlmpr_dtype kT, vxloqc_opt_type kClause>
  static constexpr Fn Kernel() {
    constexpr Kind kKind = CellKind(kX, kY, kT, kClause);
    using T = CType<kT>;
    if constexpr (kKind == Kind::kError) {
      return vxlmpr_fw::kErrorStub<Fn>;
    } else if constexpr (kKind == Kind::kGreatestLeast) {
      // The column value is first cut to the output type: a signed column at least as wide
      // reads as its unsigned twin, whose low bits are the same, and shares that kernel.
      if constexpr (IsSignedType(kX) && IsIntegerType(kT) && IntegerWidth(kX) >= IntegerWidth(kT))
        return Kernel<UnsignedOfWidth(IntegerWidth(kX)), kY, kT, kClause>();
      else
        return &ColumnConstBody<
            GreatestLeast<kClause == VXLOQC_OPT_TYPE_GREATEST, T, CType<CompareType(kT, kY)>>, kX,
            kY, kT>;
    } else if constexpr (kKind == Kind::kFloatMod) {
      return &ColumnConstBody<FloatModulo<T>, kX, kY, kT>;
    } else if constexpr (kKind == Kind::kIntegerMod || kKind == Kind::kIntegerDiv) {
      return &ColumnConstBody<IntegerDivide<kKind == Kind::kIntegerMod, kX, kY, kT>, kX, kY, kT>;
    } else if constexpr (kKind == Kind::kFloatDiv) {
      return &ColumnConstBody<FloatDivide<T>, kX, kY, kT>;
    } else if constexpr (kKind == Kind::kFloatArith) {
      return &ColumnConstBody<FloatArith<kClause, T, CType<FloatComputeType(kT, kY)>>, kX, kY, kT>;
    } else if constexpr (kKind == Kind::kUnchecked) {
      return &ColumnConstBody<UncheckedArith<kClause, T>, kX, kY, kT>;
    } else {
      return &ColumnConstBody<CheckedArith<kClause, T>, kX, kY, kT>;
    }
  }
};

using Row = std::array<vxlmpr_bexpr_col_const_fp, vxlmpr_fw::RowSize<ColConstFamily>()>;

}  // namespace vxlmpr_colconst

// The entries of column type position p, defined in column_const_arith_table_<p>.cc.
#define VXLMPR_COLCONST_ROW(p)                        \
  extern const vxlmpr_colconst::Row kColConstRow##p = \
      vxlmpr_fw::BuildRow<vxlmpr_colconst::ColConstFamily, p>();
extern const vxlmpr_colconst::Row kColConstRow0, kColConstRow1, kColConstRow2, kColConstRow3,
    kColConstRow4, kColConstRow5, kColConstRow6, kColConstRow7, kColConstRow8, kColConstRow9;
