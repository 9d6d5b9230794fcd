// The description of vxlmpr_bexpr_const_col (kernels/const_column_arith.h), shared by the table
// unit and the ten units that each build the 700 entries of one constant type. The cells, their
// kinds and the one body are those of kernels/arith_cells.h with the first operand a one-row
// constant.
#pragma once

#include <array>

#include "kernels/arith_cells.h"
#include "kernels/const_column_arith.h"

VXLMPR_ARITH_FAMILY(ConstColArith, bexpr_const_col, vxlmpr_loop::Shape::kConstCol)

namespace vxlmpr_arith_cells {

// This family's contract groups its cells in four kinds: ERROR stubs, floating (a FLOAT or
// DOUBLE output), unchecked integer (plain ADD, SUB, MUL and integer GREATEST, LEAST) and
// checked integer (the other ADD, SUB, MUL and integer DIV, MOD). Cells of each, per clause.
consteval std::array<size_t, 4> ConstColContractTally(vxloqc_opt_type clause) {
  std::array<size_t, 4> n{};
  for (vxlmpr_dtype d1 : kNumericTypes)
    for (vxlmpr_dtype d2 : kNumericTypes)
      for (vxlmpr_dtype d3 : kNumericTypes) {
        const Kind k = CellKind(d1, d2, d3, clause);
        ++n[k == Kind::kError                                      ? 0
            : IsFloatType(d3)                                      ? 1
            : k == Kind::kUnchecked || k == Kind::kGreatestLeast ? 2
                                                                   : 3];
      }
  return n;
}
using Tally4 = std::array<size_t, 4>;
static_assert(ConstColContractTally(VXLOQC_OPT_TYPE_ADD) == Tally4{288, 200, 70, 442} &&
                  ConstColContractTally(VXLOQC_OPT_TYPE_SUB) == Tally4{288, 200, 56, 456} &&
                  ConstColContractTally(VXLOQC_OPT_TYPE_MUL) == Tally4{288, 200, 67, 445} &&
                  ConstColContractTally(VXLOQC_OPT_TYPE_DIV) == Tally4{288, 200, 0, 512} &&
                  ConstColContractTally(VXLOQC_OPT_TYPE_MOD) == Tally4{288, 200, 0, 512} &&
                  ConstColContractTally(VXLOQC_OPT_TYPE_GREATEST) == Tally4{288, 200, 512, 0} &&
                  ConstColContractTally(VXLOQC_OPT_TYPE_LEAST) == Tally4{288, 200, 512, 0},
              "cells per kind and clause: 2016 ERROR, 1400 floating, 1217 unchecked, 2367 checked");

}  // namespace vxlmpr_arith_cells
