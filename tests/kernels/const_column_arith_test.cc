// vxlmpr_bexpr_const_col through its lookup: every cell against the column-with-column cell of
// the same types, the constant repeated down a column, on every pair of each type's edge values
// (the column-with-column family is held row for row to the column-with-constant one, and that
// one to the model); the table, its kinds and refusing cells; worked rows of GREATEST, LEAST
// and DIV with the constant on the left; nrows 0; no allocation.
#include "kernels/arith/const_column_arith.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "../support/float_bits.h"
#include "../support/splitmix.h"
#include "alloc_counter.h"
#include "arith_test_values.h"
#include "kernels/arith/arith_cells.h"

namespace kernels_const_column_arith_test {

namespace {

using namespace vxltest::arith;

using ConstColumnArithTest = ArithFamilies;

// Every cell, NULL flag off and on, every constant x of the first type's edges over a column of
// all the second type's edges: const_col(x, column) equals col_col(x repeated, column) byte for
// byte, status and NULL bits alike.
TEST_F(ConstColumnArithTest, EveryCellMatchesTheColumnColumnCellWithTheConstantRepeated) {
  vxltest::SplitMix64 rng(0xC0257C01ULL);
  std::vector<std::vector<ub8>> edges;
  for (vxlmpr_dtype t : kTypes) edges.push_back(Edges(t));
  for (size_t cell = 0; cell < 7000; ++cell) {
    const vxlmpr_dtype d1 = kTypes[cell / 700], d2 = kTypes[cell / 70 % 10],
                       d3 = kTypes[cell / 7 % 10];
    const vxloqc_opt_type op = kClauses[cell % 7];
    const auto const_col = ConstCol(d1, d2, d3, op);
    const auto col_col = ColCol(d1, d2, d3, op);
    ASSERT_NE(const_col, nullptr);
    const std::vector<ub8> &xs = edges[cell / 700], &ys = edges[cell / 70 % 10];
    const size_t n = ys.size(), w1 = Width(d1), w2 = Width(d2), w3 = Width(d3);
    for (const bool flag : {false, true}) {
      SCOPED_TRACE(testing::Message() << "cell " << cell << " flag " << flag);
      std::vector<ub1> bits((n + 64) / 8 + 2);
      for (ub1 &b : bits) b = static_cast<ub1>(rng.Next() & rng.Next());  // a quarter NULL
      TileCall k(1, n, n, w1, w2, w3, flag, 0, bits), c(n, n, n, w1, w2, w3, flag, 0, bits);
      for (size_t i = 0; i < n; ++i) {
        Put(k.b.data() + 1 + i * w2, ys[i], w2);
        Put(c.b.data() + 1 + i * w2, ys[i], w2);
      }
      for (const ub8 x : xs) {
        const ub4 start = static_cast<ub4>(rng.Below(64));
        k.Reset(start, bits);
        c.Reset(start, bits);
        Put(k.a.data() + 1, x, w1);
        for (size_t i = 0; i < n; ++i) Put(c.a.data() + 1 + i * w1, x, w1);
        const ub4 rows = static_cast<ub4>(n);
        ASSERT_EQ(const_col(&k.c1, &k.c2, nullptr, &k.o, rows),
                  col_col(&c.c1, &c.c2, nullptr, &c.o, rows))
            << "x " << std::hex << x;
        ASSERT_TRUE(k.out == c.out) << "x " << std::hex << x;
        ASSERT_TRUE(k.nulls == c.nulls) << "x " << std::hex << x;
      }
    }
  }
}

// The lists and the entry formula, the cells per kind as the contract groups them, the
// refusing entries, values off the lists.
TEST_F(ConstColumnArithTest, Table) {
  const vxlmpr_bexpr_const_col_ctx_t *rec = reg_.vxlmpr_bexpr_const_col_ctx;
  for (size_t p = 0; p < 10; ++p) {
    EXPECT_EQ(rec->dtype1_vxlmpr_bexpr_const_col_ctx[p], kTypes[p]);
    EXPECT_EQ(rec->dtype2_vxlmpr_bexpr_const_col_ctx[p], kTypes[p]);
    EXPECT_EQ(rec->dtype3_vxlmpr_bexpr_const_col_ctx[p], kTypes[p]);
  }
  for (size_t p = 0; p < 7; ++p) EXPECT_EQ(rec->clause_vxlmpr_bexpr_const_col_ctx[p], kClauses[p]);
  for (size_t index : {0, 1, 2, 7, 56, 560, 5600, 6999}) {
    const vxlmpr_dtype d1 = kTypes[index / 700], d2 = kTypes[index / 70 % 10],
                       d3 = kTypes[index / 7 % 10];
    EXPECT_EQ(ConstCol(d1, d2, d3, kClauses[index % 7]), rec->fp_vxlmpr_bexpr_const_col_ctx[index])
        << index;
  }
  EXPECT_EQ(ConstCol(UB1, UB1, UB1, SUB), rec->fp_vxlmpr_bexpr_const_col_ctx[1]);
  EXPECT_EQ(ConstCol(DBL, DBL, DBL, LST), rec->fp_vxlmpr_bexpr_const_col_ctx[6999]);
  // Per operation: ERROR stubs, floating, unchecked integer (plain ADD, SUB, MUL and integer
  // GREATEST, LEAST), checked integer (the other ADD, SUB, MUL and integer DIV, MOD). The
  // refusing cells are told by their answer to a call of 0 rows.
  using vxlmpr_arith_cells::Kind;
  const size_t want[7][4] = {{288, 200, 70, 442}, {288, 200, 56, 456}, {288, 200, 67, 445},
                             {288, 200, 0, 512},  {288, 200, 0, 512},  {288, 200, 512, 0},
                             {288, 200, 512, 0}};
  for (size_t p4 = 0; p4 < 7; ++p4) {
    size_t got[4] = {};
    for (vxlmpr_dtype d1 : kTypes)
      for (vxlmpr_dtype d2 : kTypes)
        for (vxlmpr_dtype d3 : kTypes) {
          const Kind k = vxlmpr_arith_cells::CellKind(d1, d2, d3, kClauses[p4]);
          vxlmqx_col_t c1{}, c2{}, o{};
          ub8 x = 1;
          c1.data_vxlmqx_col = reinterpret_cast<ub1 *>(&x);
          const ub1 st = ConstCol(d1, d2, d3, kClauses[p4])(&c1, &c2, nullptr, &o, 0);
          EXPECT_EQ(st, k == Kind::kError ? ERR : OK);
          got[st == ERR                                            ? 0
              : d3 >= FLT                                          ? 1
              : k == Kind::kUnchecked || k == Kind::kGreatestLeast ? 2
                                                                   : 3]++;
        }
    for (size_t g = 0; g < 4; ++g) EXPECT_EQ(got[g], want[p4][g]) << p4 << " " << g;
  }
  // A refusing entry returns ERROR for any row count and leaves output and NULL bits alone.
  for (const auto &[d1, d2, d3] : {std::array{UB1, FLT, UB4}, std::array{FLT, FLT, UB1},
                                   std::array{UB1, DBL, SB8}, std::array{DBL, UB1, SB8}}) {
    ub8 x = 1, y[4] = {5, 6, 7, 8}, out[4] = {9, 9, 9, 9};
    ub1 bits[2] = {0x0f, 0xf0};
    vxlmqx_col_t c1{}, c2{}, o{};
    c1.data_vxlmqx_col = reinterpret_cast<ub1 *>(&x);
    c2.data_vxlmqx_col = reinterpret_cast<ub1 *>(y);
    o.data_vxlmqx_col = reinterpret_cast<ub1 *>(out);
    o.has_nulls_vxlmqx_col = TRUE;
    o.nullbitvec_startidx_vxlmqx_col = 3;
    o.nullbitvec_vxlmqx_col = bits + 2;
    for (vxloqc_opt_type op : kClauses)
      for (ub4 n : {0u, 4u}) EXPECT_EQ(ConstCol(d1, d2, d3, op)(&c1, &c2, nullptr, &o, n), ERR);
    EXPECT_EQ(out[0], 9u);
    EXPECT_EQ(out[3], 9u);
    EXPECT_EQ(bits[0], 0x0f);
    EXPECT_EQ(bits[1], 0xf0);
  }
  EXPECT_EQ(ConstCol(VXLMPR_DTYPE_DSB16, UB1, UB1, ADD), nullptr);
  EXPECT_EQ(ConstCol(UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB2, UB1, ADD), nullptr);
  EXPECT_EQ(ConstCol(UB1, UB1, VXLMPR_DTYPE_DSB32, ADD), nullptr);
  EXPECT_EQ(ConstCol(UB1, UB1, UB1, VXLOQC_OPT_TYPE_MIN), nullptr);
  EXPECT_EQ(ConstCol(UB1, UB1, UB1, VXLOQC_OPT_TYPE_STRCMP), nullptr);
  EXPECT_EQ(vxlmpr_bexpr_const_col_fp_get(nullptr, UB1, UB1, UB1, ADD), nullptr);
}

// ---- Worked rows: a constant over a short column ----

struct Case {
  vxlmpr_dtype d1, d2, d3;
  vxloqc_opt_type op;
  ub8 x;
  std::vector<ub8> ys, want;
  ub1 status;  // with no row NULL beforehand
};

// Each case runs with the flag set, no row NULL at start index 3 (the status given; zero
// divisors' bits set), and again with every row NULL (the same values, OK, bits unchanged).
void RunWorked(const vxlmpr_ctx_t &reg, const std::vector<Case> &cases) {
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case &c = cases[k];
    SCOPED_TRACE(testing::Message() << "row " << k << ": cell " << c.d1 << " " << c.d2 << " "
                                    << c.d3 << " op " << c.op << " x " << std::hex << c.x);
    const vxlmpr_bexpr_const_col_fp fn =
        vxlmpr_bexpr_const_col_fp_get(&reg, c.d1, c.d2, c.d3, c.op);
    ASSERT_NE(fn, nullptr);
    const size_t n = c.ys.size();
    for (const bool all_null : {false, true}) {
      ub8 x = c.x, y[8], out[9];
      memset(out, 0x5a, sizeof out);
      for (size_t i = 0; i < n; ++i)
        Put(reinterpret_cast<ub1 *>(y) + i * Width(c.d2), c.ys[i], Width(c.d2));
      ub1 bits[3] = {};
      vxlmqx_col_t c1{}, c2{}, o{};
      c1.data_vxlmqx_col = reinterpret_cast<ub1 *>(&x);
      c2.data_vxlmqx_col = reinterpret_cast<ub1 *>(y);
      o.data_vxlmqx_col = reinterpret_cast<ub1 *>(out);
      o.has_nulls_vxlmqx_col = TRUE;
      o.nullbitvec_startidx_vxlmqx_col = 3;
      o.nullbitvec_vxlmqx_col = bits + 3;
      for (ub4 i = 0; all_null && i < n; ++i) vxlmqxra2_bv_bitset(bits + 3, 3 + i);
      EXPECT_EQ(fn(&c1, &c2, nullptr, &o, static_cast<ub4>(n)), all_null ? OK : c.status)
          << "all NULL " << all_null;
      for (ub4 i = 0; i < n; ++i) {
        ub8 got = 0;
        memcpy(&got, reinterpret_cast<ub1 *>(out) + i * Width(c.d3), Width(c.d3));
        EXPECT_TRUE(SameStored(got, c.want[i], c.d3)) << "row " << i << " got " << std::hex << got;
        const bool zero_divisor = (c.op == DIV || c.op == MOD) && IsZero(c.ys[i], c.d2);
        EXPECT_EQ(vxlmqxra2_bv_bittest(bits + 3, 3 + i) != 0, all_null || zero_divisor)
            << "row " << i;
      }
      EXPECT_EQ(reinterpret_cast<ub1 *>(out)[n * Width(c.d3)], 0x5a);
    }
  }
}

TEST_F(ConstColumnArithTest, GreatestLeastWithIntegerResults) {
  struct Row {
    vxlmpr_dtype d1, d2, d3;
    ub8 x;
    std::vector<ub8> ys, greatest, least;
  };
  const std::vector<Row> rows = {
      {UB8, UB1, UB1, 300, {100, 7, 44}, {100, 44, 44}, {44, 7, 44}},
      {UB8, UB2, UB1, 300, {200, 300, 20}, {200, 44, 44}, {44, 44, 20}},
      {UB1, UB2, UB1, 100, {300, 50}, {44, 100}, {100, 50}},
      {UB4, UB8, UB1, 511, {256, 510}, {0, 254}, {255, 255}},
      {SB4, SB4, UB4, 5, {kM1, 3, 7}, {4294967295u, 5, 7}, {5, 3, 5}},
      {SB4, SB8, UB4, 5, {kM1, 3, 7}, {5, 5, 7}, {4294967295u, 3, 5}},
      {SB4, SB4, SB4, 5, {kM1, 3, 7}, {5, 5, 7}, {S(-1), 3, 5}},
      {UB4, SB1, UB4, 0, {kM1}, {4294967295u}, {0}},
      {SB1, UB4, SB4, kM1, {0, 4294967294u}, {S(-1), S(-1)}, {0, S(-2)}},
      {SB1, UB4, SB8, kM1, {0, 4294967294u}, {0, 4294967294u}, {S(-1), S(-1)}},
      {SB4, UB4, SB4, kM1, {4294967295u, 0, 7}, {S(-1), S(-1), S(-1)}, {S(-1), 0, 7}},
      {SB8, UB8, SB4, kM1, {P2(63), 5}, {S(-1), S(-1)}, {0, 5}},
      {SB8, UB8, SB8, kM1, {kM1, 0}, {S(-1), S(-1)}, {S(-1), 0}},
      {SB1, UB1, SB1, kM1, {200, 0}, {S(-56), 0}, {S(-1), S(-1)}},
      {SB1, UB1, UB1, kM1, {200, 0}, {255, 255}, {200, 0}},
      {UB1, UB1, SB1, 200, {100, 0}, {100, 0}, {S(-56), S(-56)}},
      {SB2, SB2, UB8, S(-2), {kM1, 5}, {kM1, kM1 - 1}, {kM1 - 1, 5}},
      {SB4, SB4, UB8, S(-5), {S(-6), S(-4), 0}, {kM1 - 4, kM1 - 3, kM1 - 4}, {kM1 - 5, kM1 - 4, 0}},
      {UB8, SB8, UB8, kM1, {kM1, S(-2), 0}, {kM1, kM1, kM1}, {kM1, kM1 - 1, 0}},
      {UB8, SB8, SB8, kM1, {kM1, S(-2), 0}, {S(-1), S(-1), 0}, {S(-1), S(-2), S(-1)}},
      {UB2, SB2, UB1, 256, {kM1, 0, 1}, {0, 0, 1}, {255, 0, 0}},
      {SB8, SB1, UB2, 65541, {kM1, 4, 6}, {5, 5, 6}, {65535, 4, 5}},
      {SB1,
       SB1,
       SB1,
       S(-128),
       {127, S(-128), kM1},
       {127, S(-128), S(-1)},
       {S(-128), S(-128), S(-128)}},
      {UB8, UB8, UB8, P2(63), {P2(63) - 1, P2(63) + 1}, {P2(63), P2(63) + 1}, {P2(63) - 1, P2(63)}},
      {SB8, SB8, SB8, P2(63), {P2(63) - 1, P2(63)}, {P2(63) - 1, P2(63)}, {P2(63), P2(63)}},
  };
  std::vector<Case> cases;
  for (const Row &r : rows) {
    cases.push_back({r.d1, r.d2, r.d3, GRT, r.x, r.ys, r.greatest, OK});
    cases.push_back({r.d1, r.d2, r.d3, LST, r.x, r.ys, r.least, OK});
  }
  RunWorked(reg_, cases);
}

TEST_F(ConstColumnArithTest, GreatestLeastWithFloatingValues) {
  const ub8 fnan = F32(NAN), dnan = F64(NAN);
  const ub8 finf = F32(INFINITY);
  RunWorked(
      reg_,
      {
          {UB4,
           UB4,
           FLT,
           GRT,
           P2(24) + 1,
           {P2(24), P2(24) + 1, P2(24) + 2},
           {F32(16777216.0f), F32(16777216.0f), F32(16777218.0f)},
           OK},
          {UB4,
           UB4,
           FLT,
           LST,
           P2(24) + 1,
           {P2(24), P2(24) + 1, P2(24) + 2},
           {F32(16777216.0f), F32(16777216.0f), F32(16777216.0f)},
           OK},
          {UB4,
           UB4,
           DBL,
           GRT,
           P2(24) + 1,
           {P2(24), P2(24) + 2},
           {F64(16777217.0), F64(16777218.0)},
           OK},
          {SB8,
           SB8,
           DBL,
           GRT,
           P2(53) + 1,
           {P2(53), P2(53) + 2},
           {F64(9007199254740992.0), F64(9007199254740994.0)},
           OK},
          {UB8, UB8, FLT, GRT, P2(63) + 1, {P2(63)}, {F32(9223372036854775808.0f)}, OK},
          {UB8, SB8, DBL, GRT, kM1, {kM1}, {F64(std::ldexp(1.0, 64))}, OK},
          {UB8, SB8, DBL, LST, kM1, {kM1}, {F64(-1.0)}, OK},
          {SB8, UB8, DBL, GRT, kM1, {kM1}, {F64(std::ldexp(1.0, 64))}, OK},
          {SB1, UB1, DBL, GRT, kM1, {200}, {F64(200.0)}, OK},
          {SB1, UB1, DBL, LST, kM1, {200}, {F64(-1.0)}, OK},
          {FLT,
           FLT,
           FLT,
           GRT,
           F32(1.0f),
           {fnan, F32(2.0f), F32(0.5f)},
           {fnan, F32(2.0f), F32(1.0f)},
           OK},
          {FLT, FLT, FLT, LST, F32(1.0f), {fnan}, {fnan}, OK},
          {FLT, FLT, FLT, GRT, fnan, {F32(1.0f), F32(-INFINITY)}, {F32(1.0f), F32(-INFINITY)}, OK},
          {FLT, FLT, FLT, LST, fnan, {F32(1.0f), F32(-INFINITY)}, {F32(1.0f), F32(-INFINITY)}, OK},
          {FLT, UB8, DBL, GRT, fnan, {kM1}, {F64(std::ldexp(1.0, 64))}, OK},
          {DBL, DBL, DBL, GRT, F64(0.0), {F64(-0.0)}, {F64(-0.0)}, OK},
          {DBL, DBL, DBL, GRT, F64(-0.0), {F64(0.0)}, {F64(0.0)}, OK},
          {DBL, DBL, DBL, LST, F64(0.0), {F64(-0.0)}, {F64(-0.0)}, OK},
          {DBL, DBL, DBL, LST, F64(-0.0), {F64(0.0)}, {F64(0.0)}, OK},
          {DBL, DBL, FLT, GRT, F64(0.0), {F64(-1e-50), F64(-0.0)}, {F32(0.0f), F32(-0.0f)}, OK},
          {DBL, DBL, FLT, LST, F64(-0.0), {F64(1e-50), F64(0.0)}, {F32(-0.0f), F32(0.0f)}, OK},
          {UB1, DBL, FLT, GRT, 0, {F64(-1e-50), F64(1e300), dnan}, {F32(0.0f), finf, fnan}, OK},
          {UB1, DBL, FLT, LST, 0, {F64(-1e-50), F64(-1e300)}, {F32(-0.0f), F32(-INFINITY)}, OK},
          {UB1, FLT, FLT, GRT, 0, {F32(-0.0f)}, {F32(-0.0f)}, OK},
          {FLT, SB4, FLT, GRT, F32(-0.0f), {0}, {F32(0.0f)}, OK},
          {DBL, UB1, FLT, GRT, F64(1e300), {5}, {finf}, OK},
          {DBL, UB1, FLT, LST, F64(1e300), {5}, {F32(5.0f)}, OK},
          {DBL,
           DBL,
           FLT,
           GRT,
           F64(1e300),
           {F64(1e300), dnan, F64(INFINITY)},
           {finf, fnan, finf},
           OK},
          {DBL, DBL, FLT, LST, F64(1e300), {F64(1e300), F64(1.0)}, {finf, F32(1.0f)}, OK},
          {DBL, UB1, FLT, LST, F64(1e-50), {0}, {F32(0.0f)}, OK},
          {DBL, SB1, FLT, LST, F64(-1e-50), {0}, {F32(0.0f)}, OK},
          {FLT, DBL, DBL, GRT, F32(0.1f), {F64(0.1)}, {F64(static_cast<double>(0.1f))}, OK},
          {FLT, DBL, DBL, LST, F32(0.1f), {F64(0.1)}, {F64(0.1)}, OK},
          {SB4, FLT, FLT, GRT, P2(31) - 1, {F32(2147483648.0f)}, {F32(2147483648.0f)}, OK},
      });
}

TEST_F(ConstColumnArithTest, AddSubMulMod) {
  const ub8 fnan = F32(NAN), dnan = F64(NAN), finf = F32(INFINITY), dinf = F64(INFINITY);
  std::vector<Case> cases = {
      // ADD and SUB; RunWorked's all-NULL run also covers a non-finite ADD in a NULL row, which
      // reports nothing (as SUB and MUL).
      {UB1, UB1, UB1, ADD, 200, {100, 55, 0}, {44, 255, 200}, OOR},
      {UB1, UB1, UB1, SUB, 0, {1}, {255}, OOR},
      {UB1, UB1, UB2, SUB, 0, {1}, {65535}, OOR},
      {UB1, UB1, SB2, SUB, 0, {1, 255}, {S(-1), S(-255)}, OK},
      {UB1, UB1, UB2, ADD, 255, {255}, {510}, OK},
      {SB1, UB1, UB1, ADD, kM1, {0, 1}, {255, 0}, OOR},
      {SB1, UB1, UB1, ADD, kM1, {1}, {0}, OK},
      {SB2, UB2, UB4, ADD, kM1, {0, 1, 65535}, {4294967295u, 0, 65534}, OOR},
      {UB8, SB8, SB8, ADD, P2(63), {kM1}, {P2(63) - 1}, OK},
      {UB8, SB8, SB8, ADD, P2(63), {0}, {P2(63)}, OOR},
      {UB8, SB8, UB8, SUB, 0, {P2(63)}, {P2(63)}, OK},
      {SB8, SB8, SB8, SUB, P2(63), {1}, {P2(63) - 1}, OOR},
      {SB8, UB8, SB8, SUB, kM1, {kM1}, {0}, OOR},
      {UB8, UB8, UB8, ADD, kM1, {1}, {0}, OOR},
      {SB1, SB1, SB1, SUB, S(-128), {1}, {127}, OOR},
      {SB1, SB1, SB1, SUB, 0, {S(-128)}, {S(-128)}, OOR},
      {SB2, SB2, SB2, SUB, S(-32768), {32767, S(-32768), 1}, {1, 0, 32767}, OOR},
      {UB2, SB2, UB2, SUB, 5, {S(-32768)}, {32773}, OK},
      {UB2, UB1, UB2, SUB, 5, {6}, {65535}, OOR},
      {UB4, UB4, UB8, ADD, 4294967295u, {4294967295u}, {P2(33) - 2}, OK},
      {FLT, FLT, FLT, ADD, F32(3e38f), {F32(3e38f)}, {finf}, OOR},
      {FLT, FLT, DBL, ADD, F32(3e38f), {F32(3e38f)}, {F64(2.0 * static_cast<double>(3e38f))}, OK},
      {DBL, DBL, FLT, ADD, F64(1e300), {F64(0.0), F64(-1e300)}, {finf, finf}, OOR},
      {DBL, DBL, DBL, ADD, F64(1e300), {F64(-1e300)}, {F64(0.0)}, OK},
      {FLT, DBL, FLT, SUB, F32(3e38f), {F64(-3e38)}, {finf}, OOR},
      {UB8, UB8, FLT, ADD, kM1, {kM1}, {F32(36893488147419103232.0f)}, OK},
      {UB4, UB4, FLT, ADD, 16777217, {1}, {F32(16777216.0f)}, OK},
      {UB4, UB4, DBL, ADD, 16777217, {1}, {F64(16777218.0)}, OK},
      {SB8, SB8, DBL, ADD, P2(53) + 1, {1}, {F64(9007199254740992.0)}, OK},
      {UB1, DBL, DBL, SUB, 1, {dnan}, {dnan}, OOR},
      {UB1, DBL, DBL, ADD, 1, {dnan}, {dnan}, OOR},
      {UB4, DBL, FLT, ADD, 0, {F64(3.5e38)}, {finf}, OOR},
      {FLT, FLT, FLT, SUB, finf, {finf}, {fnan}, OOR},
      {FLT, FLT, FLT, ADD, F32(-0.0f), {F32(-0.0f)}, {F32(-0.0f)}, OK},
      {FLT, FLT, FLT, SUB, F32(1.0f), {F32(1.0f)}, {F32(0.0f)}, OK},
      {DBL, FLT, FLT, SUB, F64(0.1), {F32(0.0f)}, {F32(0.1f)}, OK},
      // MUL.
      {UB8, UB8, UB8, MUL, kM1, {2, 1, 0}, {kM1 - 1, kM1, 0}, OOR},
      {UB8, SB1, UB8, MUL, kM1, {kM1}, {1}, OOR},
      {UB1, SB1, UB2, MUL, 3, {S(-5), 5}, {65521, 15}, OOR},
      {UB1, SB1, UB2, MUL, 0, {S(-5)}, {0}, OK},
      {UB1, SB1, UB8, MUL, 2, {kM1}, {kM1 - 1}, OOR},
      {UB1, UB1, UB2, MUL, 255, {255}, {65025}, OK},
      {UB1, UB1, SB2, MUL, 255, {255}, {S(-511)}, OOR},
      {UB1, UB1, SB2, MUL, 255, {128}, {32640}, OK},
      {UB1, UB1, UB1, MUL, 16, {16, 15}, {0, 240}, OOR},
      {SB8, SB8, SB8, MUL, P2(63), {kM1}, {P2(63)}, OOR},
      {SB8, SB8, SB8, MUL, P2(63), {1}, {P2(63)}, OK},
      {SB1, SB1, SB2, MUL, S(-128), {S(-128), 127}, {16384, S(-16256)}, OK},
      {SB1, SB1, SB1, MUL, S(-128), {kM1}, {S(-128)}, OOR},
      {UB4, UB4, SB8, MUL, 4294967295u, {4294967295u}, {S(-8589934591)}, OOR},
      {UB4, UB4, UB8, MUL, 4294967295u, {4294967295u}, {18446744065119617025u}, OK},
      {UB1, FLT, FLT, MUL, 2, {F32(3e38f)}, {finf}, OOR},
      {UB1, FLT, DBL, MUL, 2, {F32(3e38f)}, {F64(2.0 * static_cast<double>(3e38f))}, OK},
      {DBL, DBL, FLT, MUL, F64(1e300), {F64(0.0), F64(1e-300)}, {fnan, finf}, OOR},
      {DBL, DBL, FLT, MUL, F64(1e-300), {F64(1e300)}, {F32(0.0f)}, OK},
      {FLT, DBL, FLT, MUL, F32(1e20f), {F64(1e20)}, {finf}, OOR},
      {UB8, UB8, FLT, MUL, kM1, {kM1}, {finf}, OOR},
      {UB8, UB8, DBL, MUL, kM1, {kM1}, {F64(std::ldexp(1.0, 128))}, OK},
      {UB4, UB4, FLT, MUL, 16777217, {1}, {F32(16777216.0f)}, OK},
      {UB4, UB4, DBL, MUL, 16777217, {1}, {F64(16777217.0)}, OK},
      {UB1, DBL, DBL, MUL, 0, {dinf, F64(-2.0)}, {dnan, F64(-0.0)}, OOR},
      {FLT, UB8, FLT, MUL, fnan, {0, 5}, {fnan, fnan}, OOR},
      // MOD.
      {UB1, UB1, UB1, MOD, 7, {0, 2, 0}, {0, 1, 0}, ZD},
      {UB1, SB4, UB4, MOD, 10, {S(-3)}, {10}, OK},
      {UB1, SB8, UB4, MOD, 10, {S(-3)}, {1}, OK},
      {UB1, SB4, UB8, MOD, 10, {S(-3)}, {10}, OK},
      {UB1, SB8, UB8, MOD, 10, {S(-3)}, {10}, OK},
      {UB1, UB4, SB8, MOD, 200, {4294967295u}, {200}, OK},
      {SB1, UB1, UB4, MOD, S(-7), {7}, {4}, OK},
      {SB1, UB1, UB8, MOD, S(-7), {7}, {2}, OK},
      {SB1, SB1, SB1, MOD, S(-10), {3, S(-3)}, {S(-1), S(-1)}, OK},
      {SB2, UB2, SB2, MOD, kM1, {7}, {S(-1)}, OK},
      {SB2, UB2, UB2, MOD, kM1, {7}, {65535}, OK},
      {SB4, SB8, UB4, MOD, S(-7), {2}, {1}, OK},
      {SB4, SB8, UB8, MOD, S(-7), {2}, {1}, OK},
      {SB4, SB8, SB8, MOD, S(-7), {2}, {S(-1)}, OK},
      {UB2, UB2, UB1, MOD, 1000, {700, 300, 200}, {44, 100, 0}, OK},
      {UB1, UB4, SB1, MOD, 200, {4294967295u, 4294967168u, 4294967167u}, {0, 72, S(-56)}, OK},
      {UB1, UB4, SB1, MOD, 200, {256}, {S(-56)}, OK},
      {UB1, UB4, UB4, MOD, 200, {4294967295u}, {200}, OK},
      {UB8, SB1, UB8, MOD, 5, {S(-3)}, {5}, OK},
      {UB8, SB1, SB1, MOD, 5, {S(-3)}, {5}, OK},
      {SB4, SB4, SB4, MOD, S(-2147483648), {kM1}, {0}, OK},
      {SB4, UB4, SB4, MOD, S(-2147483648), {4294967295u}, {0}, OK},
      {SB8, SB8, UB4, MOD, P2(63), {kM1}, {0}, OK},
      {SB4, SB4, SB8, MOD, S(-2147483648), {kM1}, {0}, OK},
      {DBL,
       DBL,
       DBL,
       MOD,
       F64(5.5),
       {F64(2.0), F64(-2.0), dinf, dnan},
       {F64(1.5), F64(1.5), F64(5.5), dnan},
       OK},
      {DBL, DBL, DBL, MOD, F64(-5.5), {F64(2.0)}, {F64(-1.5)}, OK},
      {DBL, DBL, DBL, MOD, F64(-0.0), {F64(2.0)}, {F64(-0.0)}, OK},
      {DBL, DBL, DBL, MOD, dinf, {F64(2.0)}, {dnan}, OK},
      {DBL, DBL, DBL, MOD, F64(5.5), {F64(-0.0)}, {F64(0.0)}, ZD},
      {DBL, DBL, FLT, MOD, F64(1e300), {F64(7e299)}, {finf}, OK},
      {UB8, UB8, FLT, MOD, kM1, {10}, {F32(6.0f)}, OK},
      {UB8, UB8, DBL, MOD, kM1, {10}, {F64(6.0)}, OK},
      {SB8, SB8, DBL, MOD, P2(53) + 1, {2}, {F64(0.0)}, OK},
      {SB4, SB4, FLT, MOD, S(-2147483648), {kM1}, {F32(-0.0f)}, OK},
      {SB8, SB8, DBL, MOD, P2(63), {kM1}, {F64(-0.0)}, OK},
      {FLT, UB1, FLT, MOD, F32(7.5f), {2, 0}, {F32(1.5f), F32(0.0f)}, ZD},
  };
  // UB1 10 MOD SB1 -3: the output type decides the divisor.
  for (vxlmpr_dtype d3 : {UB1, UB2, SB1, SB2, SB4, SB8})
    cases.push_back({UB1, SB1, d3, MOD, 10, {S(-3)}, {1}, OK});
  for (vxlmpr_dtype d3 : {UB4, UB8}) cases.push_back({UB1, SB1, d3, MOD, 10, {S(-3)}, {10}, OK});
  for (vxlmpr_dtype d3 : {UB1, UB2, SB1, SB2, SB4, SB8})
    cases.push_back({SB1, UB1, d3, MOD, S(-7), {7}, {0}, OK});
  RunWorked(reg_, cases);
}

TEST_F(ConstColumnArithTest, Div) {
  std::vector<Case> cases = {
      {UB1, UB1, UB1, DIV, 200, {3, 0, 7}, {66, 0, 28}, ZD},
      {UB1, UB1, UB1, DIV, 6, {0, 3}, {0, 2}, ZD},
      {SB4, SB4, SB4, DIV, S(-10), {2}, {S(-5)}, OK},
      {SB4, SB4, SB8, DIV, S(-10), {2}, {S(-5)}, OK},
      {SB4, SB4, UB4, DIV, S(-10), {2}, {P2(31) - 5}, OK},
      {SB4, SB4, UB8, DIV, S(-10), {2}, {P2(63) - 5}, OK},
      {SB4, SB4, SB4, DIV, S(-7), {2}, {S(-3)}, OK},
      {SB4, SB4, UB4, DIV, S(-7), {2}, {P2(31) - 4}, OK},
      {UB4, SB4, SB4, DIV, 10, {S(-2)}, {0}, OK},
      {UB4, SB4, UB4, DIV, 10, {S(-2)}, {0}, OK},
      {UB4, SB4, UB8, DIV, 10, {S(-2)}, {0}, OK},
      {UB4, SB4, SB8, DIV, 10, {S(-2)}, {S(-5)}, OK},
      {SB8, SB8, SB8, DIV, S(-10), {kM1}, {10}, OK},
      {SB8, SB8, UB8, DIV, S(-10), {kM1}, {0}, OK},
      {SB8, SB8, UB8, DIV, S(-10), {2}, {P2(63) - 5}, OK},
      {SB8, UB8, SB8, DIV, S(-10), {kM1}, {10}, OK},
      {UB8, SB8, UB8, DIV, 10, {S(-2)}, {0}, OK},
      {UB2, UB4, SB1, DIV, 1000, {4294967295u, 4294967040u}, {24, 0}, OK},
      {UB1, UB2, UB1, DIV, 255, {256, 257, 255}, {0, 0, 1}, OK},
      {UB2, UB1, UB1, DIV, 1000, {2}, {244}, OK},
      {SB2, SB1, SB1, DIV, S(-32768), {kM1}, {0}, OK},
      {SB2, SB1, SB2, DIV, S(-32768), {kM1}, {S(-32768)}, OK},
      {SB2, SB1, SB4, DIV, S(-32768), {kM1}, {P2(15)}, OK},
      // The signed minimum by -1: the negated dividend by its low bits, no status where the
      // divide type holds the quotient; out of range where it does not (-2^31 by -1 in 32 bits,
      // -2^63 in 64), outranking a zero divisor of another row.
      {SB4, SB4, SB8, DIV, S(-2147483648), {kM1}, {P2(31)}, OK},
      {SB4, SB4, DBL, DIV, S(-2147483648), {kM1}, {F64(2147483648.0)}, OK},
      {SB4, SB1, UB4, DIV, S(-2147483648), {kM1}, {0}, OK},
      {SB8, SB1, UB4, DIV, P2(63), {kM1}, {P2(31)}, OK},
      {SB8, SB1, UB8, DIV, P2(63), {kM1}, {0}, OK},
      {SB4, SB4, SB4, DIV, S(-2147483648), {kM1, 2}, {S(-2147483648), S(-1073741824)}, OOR},
      {SB8, SB8, SB8, DIV, P2(63), {kM1, 2}, {P2(63), S(-4611686018427387904)}, OOR},
      {SB4, SB4, SB4, DIV, S(-2147483648), {0, kM1, 0}, {0, S(-2147483648), 0}, OOR},
      {SB8, UB8, SB8, DIV, P2(63), {kM1, 0}, {P2(63), 0}, OOR},
      {SB8, SB8, SB8, MOD, P2(63), {kM1, 3}, {0, S(-2)}, OK},
      {UB1, UB1, FLT, DIV, 7, {2}, {F32(3.5f)}, OK},
      {DBL,
       DBL,
       DBL,
       DIV,
       F64(1.0),
       {F64(-0.0), F64(NAN), F64(2.0)},
       {F64(0.0), F64(NAN), F64(0.5)},
       ZD},
      {DBL, DBL, DBL, DIV, F64(INFINITY), {F64(INFINITY), F64(2.0)}, {F64(NAN), F64(INFINITY)}, OK},
      {DBL, DBL, DBL, DIV, F64(1e300), {F64(1e-300)}, {F64(INFINITY)}, OK},
      {DBL, DBL, FLT, DIV, F64(1e300), {F64(2.0)}, {F32(INFINITY)}, OK},
      {DBL, UB1, FLT, DIV, F64(1e-50), {1}, {F32(0.0f)}, OK},
      {FLT,
       DBL,
       FLT,
       DIV,
       F32(1.0f),
       {F64(1e-46), F64(3.0)},
       {F32(INFINITY), F32(1.0f / 3.0f)},
       OK},
      {UB4, UB4, FLT, DIV, P2(24) + 1, {1}, {F32(16777216.0f)}, OK},
      {UB4, UB4, DBL, DIV, P2(24) + 1, {1}, {F64(16777217.0)}, OK},
      {SB8, SB8, DBL, DIV, P2(53) + 1, {1}, {F64(9007199254740992.0)}, OK},
      {UB8, UB8, DBL, DIV, kM1, {kM1}, {F64(1.0)}, OK},
      {UB8, UB8, UB8, DIV, kM1, {kM1}, {1}, OK},
      {SB1,
       DBL,
       DBL,
       DIV,
       kM1,
       {F64(0.0), F64(-0.0), F64(INFINITY)},
       {F64(0.0), F64(0.0), F64(-0.0)},
       ZD},
      {SB1, FLT, DBL, DIV, 0, {F32(-2.0f)}, {F64(-0.0)}, OK},
      {FLT, UB1, FLT, DIV, F32(NAN), {0, 3}, {F32(0.0f), F32(NAN)}, ZD},
  };
  // UB1 200 DIV SB1 -1 into all eight integer outputs.
  const std::pair<vxlmpr_dtype, ub8> outs[] = {{UB1, 56},      {SB1, 56},      {UB2, 65336},
                                               {SB2, S(-200)}, {SB4, S(-200)}, {SB8, S(-200)},
                                               {UB4, 0},       {UB8, 0}};
  for (const auto &[d3, want] : outs) cases.push_back({UB1, SB1, d3, DIV, 200, {kM1}, {want}, OK});
  RunWorked(reg_, cases);
}

// A zero divisor with the flag clear: 0 stored, ZERO_DIV, no NULL bit read or written (the
// vector pointer is null); nrows 0 reads only the constant (the column pointer is null).
TEST_F(ConstColumnArithTest, ZeroDivisorWithoutNullsAndNoRows) {
  ub1 x = 5, y[3] = {0, 0, 0}, out[4] = {9, 9, 9, 9};
  vxlmqx_col_t c1{}, c2{}, o{};
  c1.data_vxlmqx_col = &x;
  c2.data_vxlmqx_col = y;
  o.data_vxlmqx_col = out;
  for (vxloqc_opt_type op : {DIV, MOD}) {
    EXPECT_EQ(ConstCol(UB1, UB1, UB1, op)(&c1, &c2, nullptr, &o, 3), ZD);
    EXPECT_EQ(out[0] | out[1] | out[2], 0);
    EXPECT_EQ(out[3], 9);
  }
  c2.data_vxlmqx_col = nullptr;
  o.data_vxlmqx_col = nullptr;
  for (vxloqc_opt_type op : kClauses)
    for (vxlmpr_dtype d3 : {UB1, SB8, FLT, DBL})
      EXPECT_EQ(ConstCol(UB1, UB1, d3, op)(&c1, &c2, nullptr, &o, 0), OK);
}

TEST_F(ConstColumnArithTest, KernelsAllocateNothing) {
  sb8 x = 10;
  std::vector<sb8> y(8192, 0), out(8192);
  std::vector<ub1> bits(8192 / 8 + 2);
  vxlmqx_col_t c1{}, c2{}, o{};
  c1.data_vxlmqx_col = reinterpret_cast<ub1 *>(&x);
  c2.data_vxlmqx_col = reinterpret_cast<ub1 *>(y.data());
  o.data_vxlmqx_col = reinterpret_cast<ub1 *>(out.data());
  o.has_nulls_vxlmqx_col = TRUE;
  o.nullbitvec_vxlmqx_col = bits.data() + bits.size();
  const size_t n = vxltest::AllocationsDuring([&] {
    for (vxloqc_opt_type op : kClauses)
      for (vxlmpr_dtype d3 : {SB8, DBL}) ConstCol(SB8, SB8, d3, op)(&c1, &c2, nullptr, &o, 8192);
  });
  EXPECT_EQ(n, 0u);
}

}  // namespace

}  // namespace kernels_const_column_arith_test
