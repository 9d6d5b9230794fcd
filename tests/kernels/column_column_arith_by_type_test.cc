// vxlmpr_bexpr_col_col by first operand type, through its lookup: the worked rows of each first
// type (UB8, SB1, SB2, SB4, SB8, FLOAT and DOUBLE, floating MOD), the divisor each pair of
// second operand and output type takes (recomputed here in 128-bit integers from a table of
// division kinds), the cells of each kind per first type, the zero-divisor NULL rules, and the
// refusing cells.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "arith_model.h"
#include "arith_test_values.h"
#include "kernels/arith/arith_cells.h"

namespace kernels_column_column_arith_by_type_test {

namespace {

using namespace vxltest::arith;

using ColColByTypeTest = ArithFamilies;

constexpr float kFInf = std::numeric_limits<float>::infinity();
constexpr double kDInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr ub8 kE10 = 10000000000u;

// ---- Worked rows, one table per first type ----

constexpr ColColCase kUb8Rows[] = {
    {UB8, UB1, UB1, ADD, 200, 55, 255, OK},
    {UB8, UB1, UB1, ADD, 255, 1, 0, OOR},
    {UB8, UB8, UB8, ADD, kM1, 1, 0, OOR},
    {UB8, SB1, UB8, ADD, 5, S(-3), 2, OK},
    {UB8, SB1, UB8, ADD, 0, S(-1), kM1, OOR},
    {UB8, SB8, UB8, ADD, kM1, P2(63), P2(63) - 1, OK},
    {UB8, SB1, SB8, SUB, P2(63) - 1, S(-1), P2(63), OOR},
    {UB8, SB1, SB8, SUB, kM1, 127, S(-128), OOR},
    {UB8, SB1, UB8, SUB, kM1, 127, kM1 - 127, OK},
    {UB8, UB1, SB1, SUB, 0, 128, S(-128), OK},
    {UB8, UB1, SB1, SUB, 0, 129, 127, OOR},
    {UB8, UB8, UB8, MUL, P2(32), P2(32), 0, OOR},
    {UB8, SB1, UB1, MUL, kM1, 0, 0, OK},
    {UB8, SB4, UB4, MUL, 3, S(-1), P2(32) - 3, OOR},
    {UB8, SB8, SB8, MUL, P2(63), S(-1), P2(63), OK},
    {UB8, SB8, SB8, MUL, P2(63), 1, P2(63), OOR},
    {UB8, UB8, SB1, MUL, kM1, kM1, 1, OOR},
    // Into FLOAT and DOUBLE.
    {UB8, UB8, FLT, ADD, kM1, 0, F32(0x1p64f), OK},
    {UB8, UB4, FLT, ADD, P2(24) + 1, 1, F32(0x1p24f), OK},
    {UB8, UB4, DBL, ADD, P2(24) + 1, 1, F64(16777218.0), OK},
    {UB8, DBL, FLT, ADD, P2(24) + 1, F64(1.0), F32(0x1p24f), OK},
    {UB8, DBL, DBL, ADD, P2(24) + 1, F64(1.0), F64(16777218.0), OK},
    {UB8, UB8, FLT, MUL, kM1, kM1, F32(kFInf), OOR},
    {UB8, UB8, FLT, MUL, kM1 - P2(39), kM1, F32(FLT_MAX), OK},
    {UB8, UB8, DBL, MUL, kM1, kM1, F64(0x1p128), OK},
    {UB8, DBL, FLT, ADD, 0, F64(3.5e38), F32(kFInf), OOR},
    {UB8, DBL, DBL, SUB, 1, F64(kNaN), F64(kNaN), OOR},
    {UB8, FLT, FLT, SUB, 0, F32(-kFInf), F32(kFInf), OOR},
    {UB8, FLT, FLT, ADD, 1, F32(kFInf), F32(kFInf), OOR},
    {UB8, FLT, FLT, ADD, 1, F32(NAN), F32(NAN), OOR},
    // DIV and MOD into integers: an unsigned 64-bit division by the divisor T3 chooses.
    {UB8, UB1, UB1, DIV, 1000, 3, 77, OK},
    {UB8, UB1, UB1, MOD, 1000, 3, 1, OK},
    {UB8, UB2, UB1, DIV, 299, 300, 0, OK},
    {UB8, UB2, UB1, MOD, 299, 300, 43, OK},
    {UB8, UB2, UB1, DIV, 1000, 256, 3, OK},
    {UB8, UB2, UB1, MOD, 1000, 256, 232, OK},
    {UB8, SB1, UB8, DIV, 10, S(-2), 0, OK},
    {UB8, SB1, UB8, MOD, 10, S(-2), 10, OK},
    {UB8, SB8, SB8, DIV, 10, S(-2), 0, OK},
    {UB8, SB8, SB8, MOD, 10, S(-2), 10, OK},
    {UB8, SB8, SB8, DIV, kM1, S(-1), 1, OK},
    {UB8, SB8, SB8, MOD, kM1, S(-1), 0, OK},
    {UB8, SB1, UB4, DIV, kE10, S(-1), 2, OK},
    {UB8, SB1, UB4, MOD, kE10, S(-1), kE10 - P2(33) + 2, OK},
    {UB8, SB1, UB8, DIV, kE10, S(-1), 0, OK},
    {UB8, SB1, UB8, MOD, kE10, S(-1), kE10, OK},
    {UB8, SB1, UB1, DIV, kE10, S(-1), 0, OK},
    {UB8, SB1, SB8, DIV, kE10, S(-1), 0, OK},
    {UB8, SB4, UB4, DIV, kE10, S(-2147483648), 4, OK},
    {UB8, SB4, UB4, MOD, kE10, S(-2147483648), kE10 - P2(33), OK},
    {UB8, UB4, SB8, DIV, kE10, P2(32) - 1, 2, OK},
    {UB8, UB4, SB8, MOD, kE10, P2(32) - 1, kE10 - P2(33) + 2, OK},
    {UB8, UB4, SB4, DIV, kE10, P2(32) - 1, 0, OK},
    {UB8, UB4, SB4, MOD, kE10, P2(32) - 1, kE10 - P2(33), OK},
    {UB8, UB4, SB4, DIV, kE10, P2(31) - 1, 4, OK},
    {UB8, UB4, SB4, MOD, kE10, P2(31) - 1, kE10 - P2(33) + 4, OK},
    {UB8, UB4, SB1, DIV, kE10, P2(32) - 129, 2, OK},
    {UB8, UB4, SB1, MOD, kE10, P2(32) - 129, 2, OK},
    {UB8, UB4, SB1, DIV, kE10, P2(32) - 128, 0, OK},
    {UB8, UB4, SB1, MOD, kE10, P2(32) - 128, 0, OK},
    {UB8, SB4, SB4, DIV, kM1, 0, 0, ZD},
    {UB8, UB8, SB4, DIV, kM1, P2(32), kM1, OK},
    {UB8, UB8, SB4, MOD, kM1, P2(32), kM1, OK},
    // DIV into FLOAT and DOUBLE.
    {UB8, UB8, FLT, DIV, kM1, kM1, F32(1.0f), OK},
    {UB8, UB8, DBL, DIV, kM1, 3, F64(0x1p64 / 3), OK},
    {UB8, SB8, FLT, DIV, kM1, S(-1), F32(-0x1p64f), OK},
    {UB8, SB8, DBL, DIV, 0, S(-1), F64(-0.0), OK},
    {UB8, UB4, FLT, DIV, 1, P2(24) + 1, F32(0x1p-24f), OK},
    {UB8, DBL, FLT, DIV, 1, F64(3.0000001), F32(0.333333313465118408203125f), OK},
    {UB8, DBL, FLT, DIV, 1, F64(3.0), F32(0.3333333432674407958984375f), OK},
    {UB8, DBL, FLT, DIV, 100, F64(0x1p130), F32(0x19p-128f), OK},
    {UB8, DBL, FLT, DIV, 7, F64(1e-300), F32(kFInf), OK},
    {UB8, DBL, DBL, DIV, 1, F64(kNaN), F64(kNaN), OK},
    {UB8, DBL, FLT, DIV, 1, F64(kNaN), F32(NAN), OK},
    {UB8, DBL, FLT, DIV, 1, F64(-0.0), F32(0.0f), ZD},
    {UB8, FLT, FLT, DIV, 5, F32(-0.0f), F32(0.0f), ZD},
};

TEST_F(ColColByTypeTest, WorkedRowsOfAnUb8FirstOperand) {
  RunColColRows(reg_, kUb8Rows);
}

constexpr ColColCase kSb1Rows[] = {
    {SB1, UB1, UB1, ADD, S(-1), 0, 255, OOR},
    {SB1, UB1, UB1, ADD, 100, 200, 44, OOR},
    {SB1, UB1, UB1, ADD, S(-128), 255, 127, OK},
    {SB1, UB8, UB8, ADD, S(-1), 1, 0, OK},
    {SB1, UB8, UB8, ADD, 127, kM1 - 127, kM1, OK},
    {SB1, UB8, UB8, ADD, 127, kM1 - 126, 0, OOR},
    {SB1, UB8, UB8, SUB, 0, 1, kM1, OOR},
    {SB1, UB8, SB8, SUB, 0, P2(63), P2(63), OK},
    {SB1, UB8, SB8, SUB, S(-1), P2(63), P2(63) - 1, OOR},
    {SB1, UB8, SB8, ADD, S(-1), P2(63), P2(63) - 1, OK},
    {SB1, UB8, UB8, MUL, S(-1), 0, 0, OK},
    {SB1, UB8, UB8, MUL, S(-1), 1, kM1, OOR},
    {SB1, UB4, UB4, MUL, 2, P2(31), 0, OOR},
    {SB1, SB8, SB8, MUL, S(-128), P2(56), P2(63), OK},
    {SB1, SB8, SB8, MUL, S(-1), P2(63), P2(63), OOR},
    {SB1, SB1, SB1, MUL, S(-128), S(-1), S(-128), OOR},
    {SB1, SB1, UB2, MUL, 1, S(-2), 65534, OOR},
    {SB1, SB1, UB4, MUL, S(-2), 1, P2(32) - 2, OOR},
    {SB1, SB4, UB2, ADD, S(-128), 65663, 65535, OK},
    {SB1, SB4, UB2, ADD, S(-128), 65664, 0, OOR},
    {SB1, SB8, UB1, ADD, S(-1), 2, 1, OK},
    // Into FLOAT and DOUBLE.
    {SB1, SB4, FLT, ADD, 1, P2(24) + 1, F32(0x1p24f), OK},
    {SB1, SB4, DBL, ADD, 1, P2(24) + 1, F64(16777218.0), OK},
    {SB1, UB8, FLT, ADD, 0, kM1, F32(0x1p64f), OK},
    {SB1, DBL, FLT, ADD, 127, F64(3.5e38), F32(kFInf), OOR},
    {SB1, DBL, FLT, ADD, 0, F64(0x1p128 - 0x1p103), F32(kFInf), OOR},
    {SB1, DBL, FLT, ADD, 0, F64(0x1p128 - 0x1p103 - 0x1p75), F32(FLT_MAX), OK},
    {SB1, DBL, FLT, ADD, 1, F64(0x1p-24 + 0x1p-50), F32(1 + 0x1p-23f), OK},
    {SB1, FLT, FLT, ADD, 1, F32(0x1p-24f), F32(1.0f), OK},
    {SB1, FLT, FLT, MUL, S(-128), F32(FLT_MAX), F32(-kFInf), OOR},
    {SB1, FLT, FLT, MUL, 2, F32(-0.0f), F32(-0.0f), OK},
    {SB1, FLT, FLT, SUB, 0, F32(kFInf), F32(-kFInf), OOR},
    {SB1, DBL, FLT, ADD, 1, F64(kNaN), F32(NAN), OOR},
    // DIV and MOD into integers.
    {SB1, UB1, UB1, DIV, S(-7), 2, 253, OK},
    {SB1, UB1, UB1, MOD, S(-7), 2, 255, OK},
    {SB1, UB1, SB4, DIV, S(-7), 2, S(-3), OK},
    {SB1, UB1, SB4, MOD, S(-7), 2, S(-1), OK},
    {SB1, UB1, UB4, DIV, S(-7), 2, P2(31) - 4, OK},
    {SB1, UB1, UB4, MOD, S(-7), 2, 1, OK},
    {SB1, UB1, UB8, DIV, S(-7), 2, P2(63) - 4, OK},
    {SB1, UB1, UB8, MOD, S(-7), 2, 1, OK},
    {SB1, SB1, UB4, DIV, S(-7), S(-1), 0, OK},
    {SB1, SB1, UB4, MOD, S(-7), S(-1), P2(32) - 7, OK},
    {SB1, SB1, UB4, DIV, S(-1), S(-1), 1, OK},
    {SB1, SB1, UB4, MOD, S(-1), S(-1), 0, OK},
    {SB1, SB8, UB4, DIV, S(-7), 2, P2(31) - 4, OK},
    {SB1, SB8, UB4, MOD, S(-7), 2, 1, OK},
    {SB1, SB8, UB4, DIV, S(-7), S(-2), 3, OK},
    {SB1, SB8, UB4, MOD, S(-7), S(-2), P2(32) - 1, OK},
    {SB1, UB4, UB1, DIV, S(-7), 255, 0, OK},
    {SB1, UB4, UB1, MOD, S(-7), 255, 249, OK},
    {SB1, UB4, UB1, DIV, S(-7), 256, 255, OK},
    {SB1, UB4, UB1, MOD, S(-7), 256, 249, OK},
    {SB1, UB4, UB2, DIV, S(-7), 65536, 65535, OK},
    {SB1, UB4, UB2, MOD, S(-7), 65536, 65529, OK},
    {SB1, UB4, SB4, DIV, S(-7), P2(32) - 1, 7, OK},
    {SB1, UB4, SB4, MOD, S(-7), P2(32) - 1, 0, OK},
    {SB1, UB8, SB1, DIV, S(-7), 256, S(-1), OK},
    {SB1, UB8, SB1, MOD, S(-7), 256, S(-7), OK},
    {SB1, UB8, SB1, DIV, S(-7), kM1, 7, OK},
    {SB1, UB8, SB1, MOD, S(-7), kM1, 0, OK},
    {SB1, SB1, SB1, DIV, S(-128), S(-1), S(-128), OK},
    {SB1, SB1, SB1, MOD, S(-128), S(-1), 0, OK},
    // DIV into FLOAT and DOUBLE.
    {SB1, DBL, FLT, DIV, 1, F64(3.0000001), F32(0.333333313465118408203125f), OK},
    {SB1, DBL, FLT, DIV, 1, F64(3.0), F32(0.3333333432674407958984375f), OK},
    {SB1, DBL, FLT, DIV, 100, F64(0x1p130), F32(0x19p-128f), OK},
    {SB1, DBL, FLT, DIV, S(-7), F64(1e-300), F32(-kFInf), OK},
    {SB1, DBL, DBL, DIV, S(-1), F64(0x1p-1074), F64(-kDInf), OK},
    {SB1, DBL, FLT, DIV, 5, F64(kNaN), F32(NAN), OK},
    {SB1, UB4, FLT, DIV, 1, P2(24) + 1, F32(0x1p-24f), OK},
    {SB1, FLT, FLT, DIV, 5, F32(-0.0f), F32(0.0f), ZD},
    {SB1, DBL, FLT, DIV, 5, F64(-0.0), F32(0.0f), ZD},
};

TEST_F(ColColByTypeTest, WorkedRowsOfAnSb1FirstOperand) {
  RunColColRows(reg_, kSb1Rows);
}

constexpr ColColCase kSb2Rows[] = {
    {SB2, UB1, UB1, ADD, S(-128), 255, 127, OK},
    {SB2, UB1, UB1, ADD, 100, 200, 44, OOR},
    {SB2, UB1, UB1, ADD, S(-1), 0, 255, OOR},
    {SB2, UB8, UB8, ADD, S(-1), 1, 0, OK},
    {SB2, UB8, UB8, SUB, 0, 1, kM1, OOR},
    {SB2, UB8, SB8, ADD, S(-1), P2(63), P2(63) - 1, OK},
    {SB2, UB8, SB8, SUB, S(-1), P2(63), P2(63) - 1, OOR},
    {SB2, UB4, SB4, ADD, S(-1), P2(31), P2(31) - 1, OK},
    {SB2, UB4, SB4, ADD, 0, P2(31), P2(31), OOR},
    {SB2, SB8, UB8, ADD, S(-32768), P2(63), P2(63) - 32768, OOR},
    {SB2, UB8, UB8, MUL, S(-1), 0, 0, OK},
    {SB2, UB8, UB8, MUL, S(-1), 1, kM1, OOR},
    {SB2, UB4, UB4, MUL, 2, P2(31), 0, OOR},
    {SB2, SB2, UB4, MUL, 1, S(-2), P2(32) - 2, OOR},
    {SB2, SB2, UB4, MUL, S(-2), 1, P2(32) - 2, OOR},
    {SB2, SB2, UB4, MUL, 3, S(-2), P2(32) - 6, OOR},
    {SB2, SB2, UB4, MUL, S(-32768), S(-32768), P2(30), OK},
    {SB2, SB8, SB8, MUL, S(-32768), P2(48), P2(63), OK},
    {SB2, SB8, SB8, MUL, S(-32768), S(-(1LL << 48)), P2(63), OOR},
    {SB2, SB2, SB2, ADD, 32767, 1, S(-32768), OOR},
    {SB2, SB2, UB2, ADD, 32767, 1, 32768, OK},
    {SB2, SB2, UB1, ADD, S(-1), 2, 1, OK},
    {SB2, SB8, UB8, MUL, 1, S(-2), kM1 - 1, OOR},
    {SB2, SB8, SB8, MUL, 2, P2(62), P2(63), OOR},
    // Into FLOAT and DOUBLE.
    {SB2, UB8, FLT, MUL, S(-32768), kM1, F32(-0x1p79f), OK},
    {SB2, DBL, FLT, ADD, 1, F64(1e39), F32(kFInf), OOR},
    {SB2, DBL, DBL, SUB, S(-32768), F64(kNaN), F64(kNaN), OOR},
    {SB2, SB4, FLT, ADD, 1, P2(24) + 1, F32(0x1p24f), OK},
    {SB2, SB4, DBL, ADD, 1, P2(24) + 1, F64(16777218.0), OK},
    // DIV and MOD into integers.
    {SB2, SB1, SB4, DIV, S(-10), 3, S(-3), OK},
    {SB2, SB1, UB4, DIV, S(-10), 3, (P2(32) - 10) / 3, OK},
    {SB2, SB1, UB4, DIV, S(-7), 2, P2(31) - 4, OK},
    {SB2, UB1, UB8, DIV, S(-10), 3, (kM1 - 9) / 3, OK},
    {SB2, UB4, UB1, DIV, S(-10), 3, 253, OK},
    {SB2, UB4, UB1, DIV, S(-10), 300, 13, OK},
    {SB2, UB4, SB1, DIV, S(-10), P2(32) - 1, 10, OK},
    {SB2, UB4, SB1, DIV, S(-10), P2(32) - 129, 1, OK},
    {SB2, UB4, SB4, DIV, 100, P2(32) - 2, S(-50), OK},
    {SB2, UB8, UB4, DIV, S(-10), P2(32) + 3, P2(32) - 4, OK},
    {SB2, UB8, SB8, DIV, S(-32768), kM1, 32768, OK},
    {SB2, SB8, UB4, DIV, S(-10), 3, (P2(32) - 10) / 3, OK},
    {SB2, SB8, UB4, DIV, S(-10), S(-3), 3, OK},
    {SB2, SB8, UB8, DIV, 5, S(-1), 0, OK},
    {SB2, SB2, SB2, DIV, S(-32768), S(-1), S(-32768), OK},
    {SB2, SB2, SB1, DIV, S(-32768), S(-1), 0, OK},
    {SB2, SB1, SB4, MOD, S(-7), 2, S(-1), OK},
    {SB2, SB1, UB4, MOD, S(-7), 2, 1, OK},
    {SB2, UB4, UB1, MOD, S(-10), 3, 255, OK},
    {SB2, UB4, UB1, MOD, S(-10), 300, 186, OK},
    {SB2, SB2, SB2, MOD, S(-32768), S(-1), 0, OK},
    // DIV into FLOAT.
    {SB2, DBL, FLT, DIV, 1, F64(3.0), F32(0.3333333432674407958984375f), OK},
    {SB2, DBL, FLT, DIV, 1, F64(3.0000001), F32(0.333333313465118408203125f), OK},
    {SB2, DBL, FLT, DIV, 1, F64(1e-300), F32(kFInf), OK},
    {SB2, FLT, FLT, DIV, 1, F32(0x1p-149f), F32(kFInf), OK},
    {SB2, DBL, FLT, DIV, 1, F64(kNaN), F32(NAN), OK},
    {SB2, DBL, FLT, DIV, 1, F64(-0.0), F32(0.0f), ZD},
};

TEST_F(ColColByTypeTest, WorkedRowsOfAnSb2FirstOperand) {
  RunColColRows(reg_, kSb2Rows);
}

constexpr ub8 kMin4 = S(-2147483648);  // SB4's minimum
constexpr ColColCase kSb4Rows[] = {
    {SB4, UB1, UB1, ADD, S(-7), 2, 251, OOR},
    {SB4, SB4, SB4, ADD, P2(31) - 1, 1, kMin4, OOR},
    {SB4, SB4, UB4, ADD, P2(31) - 1, 1, P2(31), OK},
    {SB4, SB4, UB1, ADD, S(-1), 2, 1, OK},
    {SB4, UB8, UB8, SUB, 0, 1, kM1, OOR},
    {SB4, SB4, UB8, MUL, 1, S(-2), kM1 - 1, OOR},
    {SB4, SB4, UB8, MUL, kMin4, 1, S(-2147483648), OOR},
    {SB4, SB4, UB8, MUL, kMin4, kMin4, P2(62), OK},
    {SB4, UB4, UB4, MUL, 65536, 65536, 0, OOR},
    {SB4, SB8, SB8, MUL, 2, P2(62), P2(63), OOR},
    {SB4, SB8, SB8, MUL, kMin4, P2(32), P2(63), OK},
    // Into FLOAT and DOUBLE: X rounded first.
    {SB4, UB8, FLT, MUL, kMin4, kM1, F32(-0x1p95f), OK},
    {SB4, DBL, FLT, ADD, 1, F64(1e39), F32(kFInf), OOR},
    {SB4, DBL, DBL, SUB, kMin4, F64(kNaN), F64(kNaN), OOR},
    {SB4, SB4, FLT, ADD, 16777217, 1, F32(0x1p24f), OK},
    {SB4, SB4, DBL, ADD, 16777217, 1, F64(16777218.0), OK},
    {SB4, DBL, FLT, ADD, 1, F64(16777217.0), F32(16777218.0f), OK},
    // DIV and MOD into integers.
    {SB4, UB4, SB4, DIV, S(-7), 2, S(-3), OK},
    {SB4, UB4, UB4, DIV, S(-7), 2, P2(31) - 4, OK},
    {SB4, UB4, SB8, DIV, S(-7), 2, S(-3), OK},
    {SB4, UB4, UB8, DIV, S(-7), 2, P2(63) - 4, OK},
    {SB4, UB4, UB1, DIV, S(-7), 2, 253, OK},
    {SB4, UB4, UB1, DIV, S(-7), 256, 255, OK},
    {SB4, UB4, SB1, DIV, 100, P2(32) - 1, S(-100), OK},
    {SB4, UB4, SB1, DIV, 100, 200, 0, OK},
    {SB4, UB4, SB4, DIV, 100, P2(32) - 1, S(-100), OK},
    {SB4, UB4, UB4, DIV, 100, P2(32) - 1, 0, OK},
    {SB4, SB1, UB4, DIV, S(-8), 2, P2(31) - 4, OK},
    {SB4, SB1, SB4, DIV, S(-8), 2, S(-4), OK},
    {SB4, SB1, UB4, DIV, 7, S(-1), 0, OK},
    {SB4, SB8, UB4, DIV, S(-7), 2, P2(31) - 4, OK},
    {SB4, SB8, UB4, DIV, S(-7), P2(32) + 2, 0, OK},
    {SB4, UB8, UB4, DIV, S(-7), P2(32), 4294967295u, OK},
    {SB4, UB8, SB8, DIV, 100, kM1, S(-100), OK},
    {SB4, SB8, UB1, DIV, kMin4, S(-1), 0, OK},
    {SB4, SB4, SB8, DIV, kMin4, S(-1), P2(31), OK},
    {SB4, SB4, UB4, DIV, kMin4, S(-1), 0, OK},
    {SB4, SB4, SB8, MOD, kMin4, S(-1), 0, OK},
    {SB4, UB4, SB4, MOD, S(-7), 2, S(-1), OK},
    {SB4, UB4, UB4, MOD, S(-7), 2, 1, OK},
    {SB4, UB4, SB8, MOD, S(-7), 2, S(-1), OK},
    {SB4, UB4, UB8, MOD, S(-7), 2, 1, OK},
    {SB4, UB4, UB1, MOD, S(-7), 2, 255, OK},
    {SB4, UB4, UB1, MOD, S(-7), 256, 249, OK},
    {SB4, SB4, SB4, MOD, 7, S(-2), 1, OK},
    {SB4, SB4, SB4, MOD, S(-7), 2, S(-1), OK},
    // -2^31 by -1 in 32-bit signed arithmetic: the negated dividend by its
    // low bits, out of range; the remainder 0, no status.
    {SB4, SB4, SB4, DIV, kMin4, S(-1), kMin4, OOR},
    {SB4, SB1, UB2, DIV, kMin4, S(-1), 0, OOR},
    {SB4, UB4, SB4, DIV, kMin4, P2(32) - 1, kMin4, OOR},
    {SB4, UB8, SB2, DIV, kMin4, kM1, 0, OOR},
    {SB4, SB8, SB4, DIV, kMin4, S(-1), kMin4, OOR},
    {SB4, SB4, SB4, MOD, kMin4, S(-1), 0, OK},
    {SB4, UB4, SB1, MOD, kMin4, P2(32) - 1, 0, OK},
    // DIV into FLOAT and DOUBLE.
    {SB4, SB4, FLT, DIV, 16777217, 1, F32(0x1p24f), OK},
    {SB4, SB4, DBL, DIV, 16777217, 1, F64(16777217.0), OK},
    {SB4, UB8, FLT, DIV, 1, kM1, F32(0x1p-64f), OK},
    {SB4, DBL, FLT, DIV, 1, F64(3.0), F32(0.3333333432674407958984375f), OK},
    {SB4, DBL, FLT, DIV, 1, F64(1e-50), F32(kFInf), OK},
    {SB4, FLT, FLT, DIV, 5, F32(-0.0f), F32(0.0f), ZD},
    {SB4, FLT, FLT, DIV, 5, F32(NAN), F32(NAN), OK},
    {SB4, FLT, FLT, DIV, 5, F32(kFInf), F32(0.0f), OK},
};

TEST_F(ColColByTypeTest, WorkedRowsOfAnSb4FirstOperand) {
  RunColColRows(reg_, kSb4Rows);
}

constexpr ColColCase kSb8Rows[] = {
    {SB8, UB1, UB1, ADD, 100, 200, 44, OOR},
    {SB8, UB1, UB1, ADD, S(-1), 1, 0, OK},
    {SB8, SB8, SB8, ADD, P2(63) - 1, 1, P2(63), OOR},
    {SB8, UB8, SB8, ADD, S(-1), P2(63), P2(63) - 1, OK},
    {SB8, SB8, UB8, ADD, 1, S(-2), kM1, OOR},
    {SB8, UB8, UB1, SUB, 5, kM1, 6, OOR},
    {SB8, SB1, UB8, SUB, 1, 2, kM1, OOR},
    {SB8, UB8, UB8, MUL, S(-1), kM1, 1, OOR},
    {SB8, UB8, SB8, MUL, S(-1), P2(63), P2(63), OK},
    {SB8, UB8, SB8, MUL, 2, P2(62), P2(63), OOR},
    {SB8, SB1, UB8, MUL, 1, S(-2), kM1 - 1, OOR},
    {SB8, SB1, UB8, MUL, S(-2), 1, kM1 - 1, OOR},
    {SB8, SB8, UB8, MUL, P2(32), S(-2147483648), P2(63), OOR},
    {SB8, SB8, UB8, MUL, P2(63), S(-1), P2(63), OK},
    {SB8, SB8, SB8, MUL, P2(63), S(-1), P2(63), OOR},
    {SB8, UB8, UB8, ADD, S(-1), kM1, kM1 - 1, OK},
    // Into FLOAT and DOUBLE: X rounded first.
    {SB8, SB8, FLT, ADD, P2(24) + 1, 1, F32(0x1p24f), OK},
    {SB8, DBL, FLT, ADD, P2(24) + 1, F64(1.0), F32(0x1p24f), OK},
    {SB8, SB8, DBL, ADD, P2(53) + 1, 1, F64(0x1p53), OK},
    {SB8, SB8, FLT, ADD, P2(63) - 1, P2(63) - 1, F32(0x1p64f), OK},
    {SB8, UB8, FLT, MUL, P2(63), kM1, F32(-0x1p127f), OK},
    {SB8, UB8, DBL, SUB, 0, kM1, F64(-0x1p64), OK},
    {SB8, DBL, FLT, ADD, 1, F64(1e39), F32(kFInf), OOR},
    {SB8, FLT, FLT, MUL, P2(62), F32(0x1p100f), F32(kFInf), OOR},
    {SB8, FLT, DBL, MUL, P2(62), F32(0x1p100f), F64(0x1p162), OK},
    {SB8, FLT, FLT, SUB, 0, F32(NAN), F32(NAN), OOR},
    // DIV and MOD into integers.
    {SB8, SB1, SB8, DIV, S(-7), 2, S(-3), OK},
    {SB8, UB1, UB8, DIV, S(-7), 2, P2(63) - 4, OK},
    {SB8, UB1, SB8, DIV, S(-7), 2, S(-3), OK},
    {SB8, SB8, UB1, DIV, 300, S(-1), 212, OK},
    {SB8, SB8, UB4, DIV, 10, S(-1), P2(32) - 10, OK},
    {SB8, SB4, UB4, DIV, 10, S(-1), 0, OK},
    {SB8, UB4, SB4, DIV, 10, P2(32) - 1, S(-10), OK},
    {SB8, UB4, SB1, DIV, 1000, P2(32) - 128, S(-7), OK},
    {SB8, UB4, SB1, DIV, 1000, 255, 3, OK},
    {SB8, UB8, UB1, DIV, S(-10), 5, 254, OK},
    {SB8, UB8, UB1, DIV, S(-10), 300, 116, OK},
    {SB8, UB8, UB4, DIV, S(-10), P2(32), P2(32) - 1, OK},
    {SB8, UB8, SB1, DIV, 10, kM1 - 1, S(-5), OK},
    {SB8, UB8, SB1, DIV, 10, kM1 - 199, 0, OK},
    {SB8, UB8, SB8, DIV, 10, kM1 - 1, S(-5), OK},
    {SB8, SB8, SB8, DIV, P2(63), 2, S(-(1LL << 62)), OK},
    {SB8, SB1, SB1, MOD, S(-7), 2, S(-1), OK},
    {SB8, SB1, SB1, MOD, 7, S(-2), 1, OK},
    {SB8, SB1, UB8, MOD, S(-7), 2, 1, OK},
    {SB8, UB8, UB8, MOD, S(-10), 3, 0, OK},
    {SB8, UB4, SB4, MOD, 10, P2(32) - 1, 0, OK},
    {SB8, SB4, UB4, MOD, S(-10), S(-1), P2(32) - 10, OK},
    {SB8, SB8, SB8, MOD, P2(63), 3, S(-2), OK},
    // -2^63 by -1 in 64-bit signed arithmetic: the negated dividend by its
    // low bits, out of range; the remainder 0, no status.
    {SB8, SB8, SB8, DIV, P2(63), S(-1), P2(63), OOR},
    {SB8, SB1, SB4, DIV, P2(63), S(-1), 0, OOR},
    {SB8, UB4, SB4, DIV, P2(63), P2(32) - 1, 0, OOR},
    {SB8, UB8, SB8, DIV, P2(63), kM1, P2(63), OOR},
    {SB8, SB8, SB8, MOD, P2(63), S(-1), 0, OK},
    {SB8, UB8, SB1, MOD, P2(63), kM1, 0, OK},
    // DIV into FLOAT and DOUBLE.
    {SB8, SB8, FLT, DIV, P2(24) + 1, 1, F32(0x1p24f), OK},
    {SB8, DBL, FLT, DIV, 1, F64(1e-300), F32(kFInf), OK},
    {SB8, DBL, FLT, DIV, 3, F64(0.1), F32(30.0f), OK},
    {SB8, FLT, FLT, DIV, 5, F32(-0.0f), F32(0.0f), ZD},
    {SB8, DBL, DBL, DIV, 5, F64(kNaN), F64(kNaN), OK},
    {SB8, DBL, FLT, DIV, 5, F64(-0.0), F32(0.0f), ZD},
};

TEST_F(ColColByTypeTest, WorkedRowsOfAnSb8FirstOperand) {
  RunColColRows(reg_, kSb8Rows);
}

constexpr ub8 kFMax = F32(FLT_MAX);
constexpr ColColCase kFloatFirstRows[] = {
    {DBL, DBL, FLT, ADD, F64(1e39), F64(-1e39), F32(kFInf), OOR},
    {DBL, DBL, FLT, SUB, F64(1e39), F64(1e39), F32(kFInf), OOR},
    {DBL, UB1, FLT, MUL, F64(1e39), 0, F32(NAN), OOR},
    {FLT, SB4, FLT, ADD, F32(1.0f), P2(24) + 1, F32(0x1p24f), OK},
    {FLT, SB4, DBL, ADD, F32(1.0f), P2(24) + 1, F64(16777218.0), OK},
    {FLT, FLT, FLT, ADD, kFMax, kFMax, F32(kFInf), OOR},
    {FLT, FLT, DBL, ADD, kFMax, kFMax, F64(0x1p129 - 0x1p105), OK},
    {FLT, DBL, FLT, ADD, kFMax, F64(0x1p102), kFMax, OK},
    {FLT, DBL, FLT, ADD, kFMax, F64(0x1p103), F32(kFInf), OOR},
    {FLT, UB8, FLT, ADD, F32(0.0f), kM1, F32(0x1p64f), OK},
    {FLT, UB8, FLT, ADD, F32(0.0f), P2(63) + P2(39), F32(0x1p63f), OK},
    {FLT, UB8, DBL, ADD, F32(0.0f), P2(53) + 1, F64(0x1p53), OK},
    {FLT, SB8, DBL, ADD, F32(0.0f), P2(63), F64(-0x1p63), OK},
    {DBL, DBL, FLT, ADD, F64(1e-46), F64(2e-45), F32(0x1p-149f), OK},
    {FLT, FLT, FLT, SUB, F32(kFInf), F32(kFInf), F32(NAN), OOR},
    {FLT, FLT, FLT, SUB, F32(kFInf), F32(1.0f), F32(kFInf), OOR},
    {FLT, FLT, FLT, SUB, F32(-0.0f), F32(0.0f), F32(-0.0f), OK},
    {FLT, FLT, FLT, ADD, F32(NAN), F32(1.0f), F32(NAN), OOR},
    // DIV.
    {FLT, DBL, FLT, DIV, F32(0x1p100f), F64(0x1p130), F32(0x1p-30f), OK},
    {FLT, DBL, FLT, DIV, F32(1.0f), F64(3.0000001), F32(0.333333313465118408203125f), OK},
    {FLT, DBL, FLT, DIV, F32(1.0f), F64(3.0), F32(0.3333333432674407958984375f), OK},
    {DBL, DBL, FLT, DIV, F64(1e-45), F64(1e-45), F32(1.40129852294921875f), OK},
    {DBL, FLT, FLT, DIV, F64(1e39), F32(2.0f), F32(kFInf), OK},
    {FLT, DBL, DBL, DIV, F32(-1.0f), F64(0x1p-1074), F64(-kDInf), OK},
    {FLT, DBL, DBL, DIV, F32(1.0f), F64(kNaN), F64(kNaN), OK},
    {FLT, FLT, FLT, DIV, F32(-1.0f), F32(-0.0f), F32(0.0f), ZD},
    {DBL, SB8, FLT, DIV, F64(kNaN), 0, F32(0.0f), ZD},
    {DBL, UB1, DBL, DIV, F64(1.0), 0, F64(0.0), ZD},
};

TEST_F(ColColByTypeTest, WorkedRowsOfAFloatingFirstOperand) {
  RunColColRows(reg_, kFloatFirstRows);
}

constexpr ColColCase kFloatModRows[] = {
    {UB8, UB1, DBL, MOD, kM1, 10, F64(6.0), OK},
    {SB8, SB8, DBL, MOD, P2(53) + 1, 2, F64(0.0), OK},
    {UB8, UB8, DBL, MOD, kM1 - 1, kM1, F64(0.0), OK},
    {SB4, SB4, FLT, MOD, 16777217, 33554432, F32(16777216.0f), OK},
    {FLT, DBL, DBL, MOD, F32(0.1f), F64(0.1), F64(1.4901161138336505e-9), OK},
    {DBL, DBL, DBL, MOD, F64(1.0), F64(0.1), F64(0.09999999999999995), OK},
    {SB1, UB1, DBL, MOD, S(-7), 3, F64(-1.0), OK},
    {SB1, SB1, DBL, MOD, 7, S(-3), F64(1.0), OK},
    {SB1, SB1, DBL, MOD, S(-4), 2, F64(-0.0), OK},
    {SB8, SB8, DBL, MOD, P2(63), S(-1), F64(-0.0), OK},
    {DBL, DBL, FLT, MOD, F64(1e300), F64(1e301), F32(kFInf), OK},
    {FLT, FLT, DBL, MOD, F32(5.0f), F32(-0.0f), F64(0.0), ZD},
    {UB2, SB2, FLT, MOD, 5, 0, F32(0.0f), ZD},
    {FLT, DBL, DBL, MOD, F32(5.0f), F64(kNaN), F64(kNaN), OK},
    {FLT, UB1, DBL, MOD, F32(kFInf), 2, F64(kNaN), OK},
    {UB4, DBL, DBL, MOD, 5, F64(kDInf), F64(5.0), OK},
};

TEST_F(ColColByTypeTest, WorkedRowsOfFloatingMod) {
  RunColColRows(reg_, kFloatModRows);
}

// ---- A reported condition and the output's NULL state ----

// Three rows of ADD, one or two of them reporting: the flag clear (no row NULL, whatever the bits
// say) reports, the flag set with the reporting rows NULL does not; every row stored alike.
TEST_F(ColColByTypeTest, AddReportsOnlyForRowsThatAreNotNull) {
  struct Call {
    vxlmpr_dtype d1, d2, d3;
    ub8 x[3], y[3], want[3];
    ub1 null_rows;  // bit r: row r NULL in the flag-set run
  };
  const ub8 fmax = F32(FLT_MAX);
  const Call calls[] = {
      {UB8, UB1, UB1, {200, 255, 1000}, {55, 1, 0}, {255, 0, 232}, 0x6},
      {SB1, UB1, UB1, {S(-1), 1, 100}, {0, 1, 200}, {255, 2, 44}, 0x5},
      {SB2, UB1, UB1, {S(-1), 1, 2}, {0, 1, 2}, {255, 2, 4}, 0x1},
      {SB4, UB1, UB1, {S(-7), 1, 2}, {2, 1, 2}, {251, 2, 4}, 0x1},
      {SB8, UB1, UB1, {100, 1, 2}, {200, 1, 2}, {44, 2, 4}, 0x1},
      {FLT,
       FLT,
       FLT,
       {fmax, F32(1.0f), F32(NAN)},
       {fmax, F32(1.0f), F32(1.0f)},
       {F32(kFInf), F32(2.0f), F32(NAN)},
       0x5},
  };
  for (const Call &c : calls) {
    SCOPED_TRACE(c.d1);
    const auto fn = ColCol(c.d1, c.d2, c.d3, ADD);
    for (const int run : {0, 1, 2}) {  // flag clear; flag set, rows NULL; flag clear, bits set
      ub1 x[24], y[24], out[24];
      for (int r = 0; r < 3; ++r) {
        Put(x + r * Width(c.d1), c.x[r], Width(c.d1));
        Put(y + r * Width(c.d2), c.y[r], Width(c.d2));
      }
      ub1 bits[1] = {run == 0 ? ub1{0} : c.null_rows};
      vxlmqx_col_t c1{}, c2{}, o{};
      c1.data_vxlmqx_col = x;
      c2.data_vxlmqx_col = y;
      o.data_vxlmqx_col = out;
      o.has_nulls_vxlmqx_col = run == 1;
      o.nullbitvec_vxlmqx_col = bits + 1;
      EXPECT_EQ(fn(&c1, &c2, nullptr, &o, 3), run == 1 ? OK : OOR) << run;
      EXPECT_EQ(bits[0], run == 0 ? 0 : c.null_rows);
      for (int r = 0; r < 3; ++r) {
        ub8 got = 0;
        memcpy(&got, out + r * Width(c.d3), Width(c.d3));
        EXPECT_TRUE(SameStored(got, c.want[r], c.d3)) << run << " row " << r;
      }
    }
  }
}

// ---- The zero divisor and the output's NULL state ----

// A zero divisor stores 0 in every state. With NULL bits (flag set) a NULL row keeps its bit and
// reports nothing, another row gets its bit and reports. With the flag clear no bit is read or
// written, whatever the vector holds, and every zero divisor reports; DIV and MOD alike, integer
// and floating outputs alike. Changed: MOD used to test the bit alone (flag clear, bit 1: no
// status), and with the flag clear both set the row's bit.
TEST_F(ColColByTypeTest, ZeroDivisorAndTheOutputsNullState) {
  struct State {
    bool flag, bit;
    ub1 status;
  };
  const State states[] = {
      {true, false, ZD}, {true, true, OK}, {false, true, ZD}, {false, false, ZD}};
  for (const vxlmpr_dtype d1 : {UB8, SB1, SB2, SB4, SB8, FLT, DBL})
    for (const vxlmpr_dtype d3 : {UB1, SB4, UB8, SB8, FLT, DBL})
      for (const vxloqc_opt_type op : {DIV, MOD}) {
        if (!IsFloat(d3) && IsFloat(d1)) continue;
        const vxlmpr_dtype d2 = IsFloat(d3) ? FLT : SB2;
        const auto fn = ColCol(d1, d2, d3, op);
        for (const State &s : states) {
          SCOPED_TRACE(testing::Message() << d1 << " " << d3 << " op " << op << " flag " << s.flag
                                          << " bit " << s.bit);
          // Row 2 of 3 divides by zero (-0.0 for FLOAT); rows 0 and 1 by 3. Start index 13: row
          // 2 is bit 15, bit 7 of the byte two places below the vector's pointer.
          ub1 x[24] = {}, y[12] = {}, out[32];
          memset(out, 0x5a, sizeof out);
          const ub8 seven = d1 == FLT ? F32(7.0f) : d1 == DBL ? F64(7.0) : 7;
          for (int r = 0; r < 3; ++r) Put(x + r * Width(d1), seven, Width(d1));
          for (int r = 0; r < 2; ++r) Put(y + r * Width(d2), d2 == FLT ? F32(3.0f) : 3, Width(d2));
          Put(y + 2 * Width(d2), d2 == FLT ? F32(-0.0f) : 0, Width(d2));
          ub1 bits[3] = {0x00, static_cast<ub1>(s.bit ? 0x80 : 0x00), 0x00};
          const ub1 before = bits[1];
          vxlmqx_col_t c1{}, c2{}, o{};
          c1.data_vxlmqx_col = x;
          c2.data_vxlmqx_col = y;
          o.data_vxlmqx_col = out;
          o.has_nulls_vxlmqx_col = s.flag;
          o.nullbitvec_startidx_vxlmqx_col = 13;
          o.nullbitvec_vxlmqx_col = bits + 3;
          EXPECT_EQ(fn(&c1, &c2, nullptr, &o, 3), s.status);
          EXPECT_EQ(o.has_nulls_vxlmqx_col, s.flag);
          ub8 got = 0;
          memcpy(&got, out + 2 * Width(d3), Width(d3));
          EXPECT_EQ(got, 0u);  // +0.0: every bit clear
          EXPECT_EQ(out[3 * Width(d3)], 0x5a);
          EXPECT_EQ(bits[1], s.flag ? 0x80 : before);
          EXPECT_EQ(bits[0], 0x00);
          EXPECT_EQ(bits[2], 0x00);
          // No vector at all while the flag is clear: the same report, nothing written.
          if (!s.flag) {
            o.nullbitvec_vxlmqx_col = nullptr;
            EXPECT_EQ(fn(&c1, &c2, nullptr, &o, 3), ZD);
          }
        }
      }
}

// ---- Division kinds ----
//
// How each (T2, T3) pair of integers divides, as a first type's table gives it: by arithmetic
// (the exact truncated quotient, or unsigned of 32 or 64 bits with both operands taken modulo
// 2^32 or 2^64) and by divisor (Y, Y - 2^32, Y - 2^64, Y + 2^32, or Y modulo 2^32). A cell
// may choose by Y's value: the `lo` kind for Y <= lo_max, the `hi` kind for Y >= hi_min, else
// the `mid` kind. The expected quotient and remainder come from that kind in 128-bit integers.

enum class Arith : ub1 { kExact, kU32, kU64 };
enum class Divisor : ub1 { kY, kYMinus32, kYMinus64, kYPlus32, kYMod32 };
struct DivKind {
  Arith arith;
  Divisor divisor;
};
constexpr DivKind E{Arith::kExact, Divisor::kY}, U32{Arith::kU32, Divisor::kY},
    U64{Arith::kU64, Divisor::kY}, M32{Arith::kExact, Divisor::kYMinus32},
    M64{Arith::kExact, Divisor::kYMinus64}, P32{Arith::kExact, Divisor::kYPlus32},
    U64Mod32{Arith::kU64, Divisor::kYMod32}, U64M32{Arith::kU64, Divisor::kYMinus32};

using i128 = __int128;
constexpr i128 kBig = static_cast<i128>(1) << 100;
constexpr i128 B(int e) {
  return static_cast<i128>(1) << e;
}

struct DivCell {
  DivKind lo;
  i128 lo_max;
  DivKind mid;
  i128 hi_min;
  DivKind hi;
  DivKind For(i128 y) const { return y <= lo_max ? lo : y >= hi_min ? hi : mid; }
};
constexpr DivCell All(DivKind k) {
  return {k, -kBig, k, kBig, k};
}
constexpr DivCell Upto(DivKind lo, i128 lo_max, DivKind rest) {
  return {lo, lo_max, rest, kBig, rest};
}
constexpr DivCell Three(DivKind lo, i128 lo_max, DivKind mid, i128 hi_min, DivKind hi) {
  return {lo, lo_max, mid, hi_min, hi};
}
constexpr DivCell From(DivKind below, i128 hi_min, DivKind hi) {
  return {below, -kBig, below, hi_min, hi};
}

// A table: the cells of each integer second type (UB1 .. SB8) by output type (UB1 .. SB8).
using DivTable = std::array<std::array<DivCell, 8>, 8>;

// UB8 first: every division unsigned 64-bit, the dividend as it is.
constexpr DivTable Ub8Table() {
  DivTable t{};
  for (auto &row : t) row.fill(All(U64));
  for (int r : {4, 5, 6}) t[r][2] = All(U64Mod32);  // SB1, SB2, SB4 into UB4
  t[2][4] = From(U64, B(32) - 128, U64M32);         // UB4 into SB1
  t[2][5] = From(U64, B(32) - 32768, U64M32);       // UB4 into SB2
  t[2][6] = From(U64, B(31), U64M32);               // UB4 into SB4
  return t;
}

// SB1, SB2 and SB4 first: one table.
constexpr DivTable SmallSignedTable() {
  DivTable t{};
  const std::array<DivCell, 8> narrow = {All(E), All(E), All(U32), All(U64),
                                         All(E), All(E), All(E),   All(E)};
  for (int r : {0, 1, 4, 5, 6}) t[r] = narrow;  // UB1, UB2, SB1, SB2, SB4
  t[2] = {Upto(E, 255, U32),
          Upto(E, 65535, U32),
          All(U32),
          All(U64),
          Three(E, 127, U32, B(32) - 128, M32),
          Three(E, 32767, U32, B(32) - 32768, M32),
          Upto(E, B(31) - 1, M32),
          All(E)};
  t[3] = {Upto(E, 255, U64),
          Upto(E, 65535, U64),
          Upto(U32, B(32) - 1, U64),
          All(U64),
          Three(E, 127, U64, B(64) - 128, M64),
          Three(E, 32767, U64, B(64) - 32768, M64),
          Three(E, B(31) - 1, U64, B(64) - B(31), M64),
          Upto(E, B(63) - 1, M64)};
  t[7] = {All(E), All(E), Three(E, -1, U32, B(32), E), All(U64), All(E), All(E), All(E), All(E)};
  return t;
}

// SB8 first.
constexpr DivTable Sb8Table() {
  DivTable t{};
  const std::array<DivCell, 8> plain = {All(E), All(E), All(E), All(U64),
                                        All(E), All(E), All(E), All(E)};
  for (int r : {0, 1, 7}) t[r] = plain;  // UB1, UB2, SB8
  for (int r : {4, 5, 6}) {              // SB1, SB2, SB4
    t[r] = plain;
    t[r][2] = Upto(P32, -1, E);
  }
  t[2] = plain;
  t[2][4] = From(E, B(32) - 128, M32);
  t[2][5] = From(E, B(32) - 32768, M32);
  t[2][6] = From(E, B(31), M32);
  t[3] = {Upto(E, 255, U64),
          Upto(E, 65535, U64),
          Upto(E, B(32) - 1, U64),
          All(U64),
          Three(E, 127, U64, B(64) - 128, M64),
          Three(E, 32767, U64, B(64) - 32768, M64),
          Three(E, B(31) - 1, U64, B(64) - B(31), M64),
          Upto(E, B(63) - 1, M64)};
  return t;
}

i128 Value(ub8 bits, vxlmpr_dtype t) {
  const size_t w = 8 * Width(t);
  bits &= Mask(t);
  if (t >= SB1 && (bits >> (w - 1)) != 0) return static_cast<i128>(bits) - B(static_cast<int>(w));
  return static_cast<i128>(bits);
}

// (quotient, remainder) of x by y under kind k.
std::pair<i128, i128> DivideByKind(i128 x, i128 y, DivKind k) {
  i128 d = y;
  switch (k.divisor) {
    case Divisor::kY:
      break;
    case Divisor::kYMinus32:
      d = y - B(32);
      break;
    case Divisor::kYMinus64:
      d = y - B(64);
      break;
    case Divisor::kYPlus32:
      d = y + B(32);
      break;
    case Divisor::kYMod32:
      d = y & (B(32) - 1);
      break;
  }
  if (k.arith == Arith::kExact) {
    const i128 q = x / d;  // truncates toward zero, as the rule does
    return {q, x - q * d};
  }
  const i128 m = k.arith == Arith::kU32 ? B(32) - 1 : B(64) - 1;
  const i128 a = x & m, b = d & m;
  return {a / b, a % b};
}

std::vector<ub8> DividendsOf(vxlmpr_dtype t) {
  std::vector<ub8> v;
  for (ub8 x : {ub8{0}, ub8{1}, ub8{7}, ub8{100}, ub8{1000}, S(-1), S(-7), S(-10), S(-128),
                S(-32768), S(-2147483648), P2(63), P2(63) - 1, kE10, kM1 - 9})
    v.push_back(x & Mask(t));
  return v;
}

// Every nonzero divisor of type t among the values that mark the tables' conditions and both
// sides of each.
std::vector<ub8> DivisorsOf(vxlmpr_dtype t) {
  const i128 lo = t >= SB1 ? -B(static_cast<int>(8 * Width(t) - 1)) : 0;
  const i128 hi =
      t >= SB1 ? B(static_cast<int>(8 * Width(t) - 1)) - 1 : B(static_cast<int>(8 * Width(t))) - 1;
  std::vector<ub8> v;
  for (i128 y : {i128{1},       i128{2},       i128{3},
                 i128{-1},      i128{-2},      i128{-3},
                 i128{127},     i128{128},     i128{-128},
                 i128{-129},    i128{255},     i128{256},
                 i128{300},     i128{32767},   i128{32768},
                 i128{-32768},  i128{65535},   i128{65536},
                 B(31) - 1,     B(31),         -B(31),
                 B(32) - 32769, B(32) - 32768, B(32) - 129,
                 B(32) - 128,   B(32) - 2,     B(32) - 1,
                 B(32),         B(32) + 3,     B(63) - 1,
                 -B(63),        B(63),         B(64) - B(31) - 1,
                 B(64) - B(31), B(64) - 32769, B(64) - 32768,
                 B(64) - 129,   B(64) - 128,   B(64) - 2,
                 B(64) - 1})
    if (y >= lo && y <= hi) v.push_back(static_cast<ub8>(y));
  return v;
}

// Every integer DIV and MOD cell of first type d1 over every (dividend, divisor) pair, one call
// each, against the table.
void CheckDivisionTable(const vxlmpr_ctx_t &reg, vxlmpr_dtype d1, const DivTable &table) {
  const std::vector<ub8> xs = DividendsOf(d1);
  for (size_t p2 = 0; p2 < 8; ++p2)
    for (size_t p3 = 0; p3 < 8; ++p3)
      for (const vxloqc_opt_type op : {DIV, MOD}) {
        const vxlmpr_dtype d2 = kTypes[p2], d3 = kTypes[p3];
        SCOPED_TRACE(testing::Message() << "cell " << d1 << " " << d2 << " " << d3 << " op " << op);
        const std::vector<ub8> ys = DivisorsOf(d2);
        const size_t rows = xs.size() * ys.size();
        std::vector<ub1> a(rows * Width(d1)), b(rows * Width(d2)), out(rows * Width(d3));
        for (size_t j = 0; j < ys.size(); ++j)
          for (size_t i = 0; i < xs.size(); ++i) {
            Put(a.data() + (j * xs.size() + i) * Width(d1), xs[i], Width(d1));
            Put(b.data() + (j * xs.size() + i) * Width(d2), ys[j], Width(d2));
          }
        vxlmqx_col_t c1{}, c2{}, o{};
        c1.data_vxlmqx_col = a.data();
        c2.data_vxlmqx_col = b.data();
        o.data_vxlmqx_col = out.data();
        const ub1 st = vxlmpr_bexpr_col_col_fp_get(&reg, d1, d2, d3, op)(&c1, &c2, nullptr, &o,
                                                                         static_cast<ub4>(rows));
        // Out of range exactly when some quotient leaves its signed divide type (the dividend's
        // smallest value by -1 in its own width), which the row model says.
        bool beyond_any = false;
        for (size_t j = 0; j < ys.size(); ++j)
          for (size_t i = 0; i < xs.size(); ++i) {
            const i128 x = Value(xs[i], d1), y = Value(ys[j], d2);
            bool beyond = false;
            ModelDivide(d1, d2, d3, op == MOD, x, y, &beyond);
            beyond_any |= beyond;
            const auto [q, r] = DivideByKind(x, y, table[p2][p3].For(y));
            const ub8 want = static_cast<ub8>(op == DIV ? q : r) & Mask(d3);
            ub8 got = 0;
            memcpy(&got, out.data() + (j * xs.size() + i) * Width(d3), Width(d3));
            ASSERT_EQ(got, want) << std::hex << "x " << xs[i] << " y " << ys[j];
          }
        ASSERT_EQ(st, beyond_any ? OOR : OK);
      }
}

TEST_F(ColColByTypeTest, DivisionKindsOfAnUb8FirstOperand) {
  CheckDivisionTable(reg_, UB8, Ub8Table());
}
TEST_F(ColColByTypeTest, DivisionKindsOfSb1Sb2AndSb4FirstOperands) {
  for (const vxlmpr_dtype d1 : {SB1, SB2, SB4}) CheckDivisionTable(reg_, d1, SmallSignedTable());
}
TEST_F(ColColByTypeTest, DivisionKindsOfAnSb8FirstOperand) {
  CheckDivisionTable(reg_, SB8, Sb8Table());
}

// ---- Cells per first type ----

// The classification's cells of each first type that detect a condition (checked ADD, SUB,
// MUL; DIV; integer MOD; ADD, SUB, MUL into FLOAT or DOUBLE) against each first type's list:
// every (T2, T3) pair of ADD, SUB, MUL and DIV but the refusing ones and, for ADD, SUB and MUL,
// the pairs whose signed output holds every result; MOD of two integers into an integer.
TEST(ColColCellsByFirstType, DetectingRefusingAndFloatingModCells) {
  using vxlmpr_arith_cells::CellKind;
  using vxlmpr_arith_cells::Kind;
  // (T2, T3) pairs of ADD, SUB and MUL whose result always fits, per first type.
  struct Plain {
    vxlmpr_dtype d1;
    std::vector<std::pair<vxlmpr_dtype, vxlmpr_dtype>> pairs;
    size_t detecting;
  };
  const Plain lists[] = {
      {UB8, {}, 400},
      {SB1,
       {{UB1, SB2},
        {UB1, SB4},
        {UB1, SB8},
        {UB2, SB4},
        {UB2, SB8},
        {UB4, SB8},
        {SB1, SB2},
        {SB1, SB4},
        {SB1, SB8},
        {SB2, SB4},
        {SB2, SB8},
        {SB4, SB8}},
       364},
      {SB2,
       {{UB1, SB4},
        {UB1, SB8},
        {UB2, SB4},
        {UB2, SB8},
        {UB4, SB8},
        {SB1, SB4},
        {SB1, SB8},
        {SB2, SB4},
        {SB2, SB8},
        {SB4, SB8}},
       370},
      {SB4, {{UB1, SB8}, {UB2, SB8}, {UB4, SB8}, {SB1, SB8}, {SB2, SB8}, {SB4, SB8}}, 382},
      {SB8, {}, 400},
      {FLT, {}, 80},
      {DBL, {}, 80},
  };
  for (const Plain &l : lists) {
    SCOPED_TRACE(l.d1);
    size_t detecting = 0;
    for (vxlmpr_dtype d2 : kTypes)
      for (vxlmpr_dtype d3 : kTypes)
        for (vxloqc_opt_type op : kClauses) {
          const bool refused = !IsFloat(d3) && (IsFloat(l.d1) || IsFloat(d2));
          bool listed = false;
          if (!refused && (op == ADD || op == SUB || op == MUL)) {
            listed = true;
            for (const auto &[t2, t3] : l.pairs) listed = listed && !(t2 == d2 && t3 == d3);
          } else if (!refused && op == DIV) {
            listed = true;
          } else if (!refused && op == MOD) {
            listed = !IsFloat(d3);
          }
          const Kind k = CellKind(l.d1, d2, d3, op);
          const bool detects = k == Kind::kChecked || k == Kind::kIntegerDiv ||
                               k == Kind::kIntegerMod || k == Kind::kFloatDiv ||
                               k == Kind::kFloatArith;
          EXPECT_EQ(detects, listed) << d2 << " " << d3 << " op " << op;
          detecting += detects ? 1 : 0;
        }
    EXPECT_EQ(detecting, l.detecting);
  }
  // Floating MOD: every first and second type into FLOAT or DOUBLE. Refusing: an integer
  // output with a floating operand, 2,016 in all.
  size_t fmod = 0, refusing = 0;
  for (vxlmpr_dtype d1 : kTypes)
    for (vxlmpr_dtype d2 : kTypes)
      for (vxlmpr_dtype d3 : kTypes)
        for (vxloqc_opt_type op : kClauses) {
          const Kind k = CellKind(d1, d2, d3, op);
          EXPECT_EQ(k == Kind::kFloatMod, op == MOD && IsFloat(d3));
          EXPECT_EQ(k == Kind::kError, !IsFloat(d3) && (IsFloat(d1) || IsFloat(d2)));
          fmod += k == Kind::kFloatMod ? 1 : 0;
          refusing += k == Kind::kError ? 1 : 0;
        }
  EXPECT_EQ(fmod, 200u);
  EXPECT_EQ(refusing, 2016u);
}

// Every refusing cell, for 0, 1 and 5 rows of zero divisors, flag set or clear: ERROR, and the
// output's values, its NULL bits and its flag as they were.
TEST_F(ColColByTypeTest, RefusingCellsTouchNothing) {
  size_t refusing = 0;
  for (vxlmpr_dtype d1 : kTypes)
    for (vxlmpr_dtype d2 : kTypes)
      for (vxlmpr_dtype d3 : kTypes) {
        if (IsFloat(d3) || !(IsFloat(d1) || IsFloat(d2))) continue;
        for (vxloqc_opt_type op : kClauses) {
          ++refusing;
          const auto fn = ColCol(d1, d2, d3, op);
          for (const bool flag : {false, true})
            for (const ub4 n : {0u, 1u, 5u}) {
              ub8 x[5] = {1, 2, 3, 4, 5}, y[5] = {}, out[5] = {9, 9, 9, 9, 9};
              ub1 bits[2] = {0x0f, 0xf0};
              vxlmqx_col_t c1{}, c2{}, o{};
              c1.data_vxlmqx_col = reinterpret_cast<ub1 *>(x);
              c2.data_vxlmqx_col = reinterpret_cast<ub1 *>(y);
              o.data_vxlmqx_col = reinterpret_cast<ub1 *>(out);
              o.has_nulls_vxlmqx_col = flag;
              o.nullbitvec_startidx_vxlmqx_col = 3;
              o.nullbitvec_vxlmqx_col = bits + 2;
              ASSERT_EQ(fn(&c1, &c2, nullptr, &o, n), ERR) << d1 << d2 << d3 << op << n;
              for (ub8 v : out) ASSERT_EQ(v, 9u);
              ASSERT_EQ(bits[0], 0x0f);
              ASSERT_EQ(bits[1], 0xf0);
              ASSERT_EQ(o.has_nulls_vxlmqx_col, flag);
            }
        }
      }
  EXPECT_EQ(refusing, 2016u);
}

}  // namespace

}  // namespace kernels_column_column_arith_by_type_test
