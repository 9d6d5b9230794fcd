// The cell counts of the three arithmetic families, checked once at compile time: per kind, per
// clause and per first type (kernels/arith/arith_cells.h), and per kind of the constant-with-column
// contract. Evaluating them takes seconds of compile time, so this unit alone does it rather
// than every unit that builds a row of a table.
#include <array>

#include "kernels/arith/arith_cells.h"

namespace vxlmpr_arith_cells {
namespace {

// Cells of each kind, over the whole table (clause < 0) or one clause or one first type.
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

constexpr auto kTally = KindTally();
static_assert(kTally ==
                  std::array<size_t, kKindCount>{2016, 1424, 200, 512, 200, 512, 600, 193, 1343},
              "cells per kind");
// The same cells as the families count them: 2016 refusing, 193 plain, 1343 checked
// ADD/SUB/MUL, 1024 integer DIV/MOD, 1024 integer GREATEST/LEAST, 1400 with a floating output.
consteval std::array<size_t, 6> FamilyTally() {
  std::array<size_t, 6> n{};
  for (vxlmpr_dtype d1 : kNumericTypes)
    for (vxlmpr_dtype d2 : kNumericTypes)
      for (vxlmpr_dtype d3 : kNumericTypes)
        for (vxloqc_opt_type op : kClauses) {
          const Kind k = CellKind(d1, d2, d3, op);
          ++n[k == Kind::kError                                  ? 0
              : k == Kind::kUnchecked                            ? 1
              : k == Kind::kChecked                              ? 2
              : k == Kind::kIntegerDiv || k == Kind::kIntegerMod ? 3
              : IsIntegerType(d3)                                ? 4
                                                                 : 5];
        }
  return n;
}
static_assert(FamilyTally() == std::array<size_t, 6>{2016, 193, 1343, 1024, 1024, 1400},
              "cells per family kind");
static_assert(KindTally(0)[static_cast<size_t>(Kind::kUnchecked)] == 70 &&
                  KindTally(1)[static_cast<size_t>(Kind::kUnchecked)] == 56 &&
                  KindTally(2)[static_cast<size_t>(Kind::kUnchecked)] == 67,
              "unchecked ADD, SUB, MUL cells");
static_assert(KindTally(0)[static_cast<size_t>(Kind::kChecked)] == 442 &&
                  KindTally(1)[static_cast<size_t>(Kind::kChecked)] == 456 &&
                  KindTally(2)[static_cast<size_t>(Kind::kChecked)] == 445,
              "checked ADD, SUB, MUL cells");

// Per first type: the ERROR, GREATEST/LEAST, integer DIV, integer MOD, floating DIV, floating
// MOD, floating ADD/SUB/MUL cells, and unchecked plus checked.
consteval bool PerFirstTypeCounts() {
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
  // Unchecked ADD, SUB, MUL per first type: UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8.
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
static_assert(PerFirstTypeCounts(), "cells per first type");

// This family's contract groups its cells in four kinds: ERROR stubs, floating (a FLOAT or
// DOUBLE output), unchecked integer (plain ADD, SUB, MUL and integer GREATEST, LEAST) and
// checked integer (the other ADD, SUB, MUL and integer DIV, MOD). Cells of each, per clause.
consteval std::array<size_t, 4> ConstColContractTally(vxloqc_opt_type clause) {
  std::array<size_t, 4> n{};
  for (vxlmpr_dtype d1 : kNumericTypes)
    for (vxlmpr_dtype d2 : kNumericTypes)
      for (vxlmpr_dtype d3 : kNumericTypes) {
        const Kind k = CellKind(d1, d2, d3, clause);
        ++n[k == Kind::kError                                    ? 0
            : IsFloatType(d3)                                    ? 1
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

}  // namespace
}  // namespace vxlmpr_arith_cells
