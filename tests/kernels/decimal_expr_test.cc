// vxlmpr_complex_dsb_expr: the table's layout and lookup, worked cases that the reference sweep
// (decimal_expr_check.py) meets only by chance, every entry called once with no allocation.
#include "kernels/decimal/decimal_expr.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "decimal_family_fixture.h"

namespace kernels_decimal_expr_test {

namespace {

constexpr vxlmpr_dtype UB1 = VXLMPR_DTYPE_UB1, UB4 = VXLMPR_DTYPE_UB4, UB8 = VXLMPR_DTYPE_UB8,
                       SB1 = VXLMPR_DTYPE_SB1, SB2 = VXLMPR_DTYPE_SB2, SB4 = VXLMPR_DTYPE_SB4,
                       SB8 = VXLMPR_DTYPE_SB8, D16 = VXLMPR_DTYPE_DSB16, D32 = VXLMPR_DTYPE_DSB32,
                       DBL = VXLMPR_DTYPE_DOUBLE;
constexpr vxloqc_opt_type ADD = VXLOQC_OPT_TYPE_ADD, SUB = VXLOQC_OPT_TYPE_SUB,
                          MUL = VXLOQC_OPT_TYPE_MUL, GRT = VXLOQC_OPT_TYPE_GREATEST,
                          LST = VXLOQC_OPT_TYPE_LEAST;
constexpr vxlmpr_opn_type COL = VXLMPR_OPN_TYPE_COL, CST = VXLMPR_OPN_TYPE_CONST;

using D16v = std::array<sb4, 4>;
using D32v = std::array<sb4, 8>;

class DecimalExpr : public vxltest::RegistryTest {
 protected:
  vxlmpr_complex_dsb_expr_fp Get(vxlmpr_dtype d1, vxlmpr_dtype d2, vxlmpr_dtype d3,
                                 vxloqc_opt_type op, vxlmpr_opn_type c1, vxlmpr_opn_type c2) {
    return vxlmpr_complex_dsb_expr_fp_get(&reg_, d1, d2, d3, op, c1, c2);
  }
};

using tilecols::Column;

// ---- The table ----

TEST_F(DecimalExpr, LookupGivesTheEntryOfTheStoredOrder) {
  const vxlmpr_complex_dsb_expr_ctx_t *rec = reg_.vxlmpr_complex_dsb_expr_ctx;
  ASSERT_NE(rec, nullptr);
  struct {
    vxlmpr_dtype d1, d2, d3;
    vxloqc_opt_type op;
    vxlmpr_opn_type c1, c2;
    size_t index;
  } cases[] = {
      {SB1, SB1, D16, ADD, COL, COL, 0},    {SB1, SB1, D16, ADD, COL, CST, 1},
      {SB1, SB1, D16, ADD, CST, COL, 2},    {SB1, SB1, D16, ADD, CST, CST, 3},
      {SB1, SB1, D16, SUB, COL, COL, 4},    {SB1, SB1, D16, MUL, COL, COL, 8},
      {SB1, SB1, D16, GRT, COL, COL, 12},   {SB1, SB1, D16, LST, COL, COL, 16},
      {SB1, SB1, D32, ADD, COL, COL, 20},   {SB1, SB2, D16, ADD, COL, COL, 40},
      {SB1, D16, D16, ADD, COL, COL, 320},  {SB2, SB1, D16, ADD, COL, COL, 400},
      {SB8, UB8, D32, MUL, CST, COL, 1510}, {UB1, SB1, D16, ADD, COL, COL, 1600},
      {UB4, D16, D32, GRT, COL, CST, 2753}, {D16, SB4, D16, ADD, COL, CST, 3281},
      {UB8, D16, D32, MUL, CST, COL, 3150}, {D16, D16, D16, ADD, COL, COL, 3520},
      {D32, D32, D32, LST, CST, CST, 3999},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(Get(c.d1, c.d2, c.d3, c.op, c.c1, c.c2),
              rec->fp_vxlmpr_complex_dsb_expr_ctx[c.index]);
  }
  // The lists as stored, and every entry a kernel of its own.
  const vxlmpr_dtype types[] = {SB1, SB2, SB4, SB8, UB1, VXLMPR_DTYPE_UB2, UB4, UB8, D16, D32};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(rec->dtype1_vxlmpr_complex_dsb_expr_ctx[i], types[i]);
    EXPECT_EQ(rec->dtype2_vxlmpr_complex_dsb_expr_ctx[i], types[i]);
  }
  EXPECT_EQ(rec->dtype3_vxlmpr_complex_dsb_expr_ctx[0], D16);
  EXPECT_EQ(rec->dtype3_vxlmpr_complex_dsb_expr_ctx[1], D32);
  const vxloqc_opt_type ops[] = {ADD, SUB, MUL, GRT, LST};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rec->op_vxlmpr_complex_dsb_expr_ctx[i], ops[i]);
  EXPECT_EQ(rec->col1_vxlmpr_complex_dsb_expr_ctx[0], COL);
  EXPECT_EQ(rec->col2_vxlmpr_complex_dsb_expr_ctx[1], CST);
  std::set<vxlmpr_complex_dsb_expr_fp> seen(rec->fp_vxlmpr_complex_dsb_expr_ctx,
                                            rec->fp_vxlmpr_complex_dsb_expr_ctx + 4000);
  EXPECT_EQ(seen.size(), 4000u);
  EXPECT_EQ(seen.count(nullptr), 0u);
}

TEST_F(DecimalExpr, ValuesOutsideTheListsHaveNoKernel) {
  EXPECT_EQ(Get(DBL, SB4, D16, ADD, COL, COL), nullptr);
  EXPECT_EQ(Get(SB4, VXLMPR_DTYPE_FLOAT, D16, ADD, COL, COL), nullptr);
  EXPECT_EQ(Get(SB4, SB4, DBL, ADD, COL, COL), nullptr);
  EXPECT_EQ(Get(SB4, SB4, SB8, ADD, COL, COL), nullptr);
  EXPECT_EQ(Get(D16, D16, D16, VXLOQC_OPT_TYPE_DIV, COL, COL), nullptr);
  EXPECT_EQ(Get(D16, D16, D16, VXLOQC_OPT_TYPE_MOD, COL, COL), nullptr);
  EXPECT_EQ(Get(D16, D16, D16, VXLOQC_OPT_TYPE_MIN, COL, COL), nullptr);
  EXPECT_EQ(Get(D16, D16, D16, VXLOQC_OPT_TYPE_STRCMP, COL, COL), nullptr);
  EXPECT_EQ(Get(D16, D16, D16, ADD, static_cast<vxlmpr_opn_type>(2), COL), nullptr);
}

TEST_F(DecimalExpr, DestroyLeavesTheMemberNull) {
  vxlmpr_ctx_t reg{};
  vxlmpr_complex_dsb_expr_fp_init(&reg);
  ASSERT_NE(reg.vxlmpr_complex_dsb_expr_ctx, nullptr);
  vxlmpr_complex_dsb_expr_fp_destroy(&reg);
  EXPECT_EQ(reg.vxlmpr_complex_dsb_expr_ctx, nullptr);
  EXPECT_EQ(vxlmpr_complex_dsb_expr_fp_get(&reg, D16, D16, D16, ADD, COL, COL), nullptr);
}

// ---- Worked cases ----

struct Worked {
  const char *what;
  vxlmpr_dtype d1, d2, d3;
  vxloqc_opt_type op;
  sb8 x;  // integer operands (for a wide type: its limbs come from wx / wy)
  sb8 y;
  D32v wx, wy;
  D32v want;  // the result's limbs (a DSB16 uses the first four)
  ub1 status;
};

void Fill(vxlmpr_dtype t, sb8 v, const D32v &w, ub1 *p) {
  if (t == D16 || t == D32) {
    memcpy(p, w.data(), t == D16 ? 16 : 32);
  } else {
    memcpy(p, &v, size_t{1} << (t & 3));  // little-endian low bytes
  }
}

TEST_F(DecimalExpr, WorkedCasesAsColumnsAndAsConstants) {
  const sb8 kMin = INT64_MIN;
  const D32v z{};
  // clang-format off
  const Worked cases[] = {
      {"SB8 min + SB8 min into DSB16 is -2^64",
       SB8, SB8, D16, ADD, kMin, kMin, z, z, {-709551616, -446744073, -18, 0}, 0},
      {"(2^64 - 1)^2 into DSB16 overflows", UB8, UB8, D16, MUL, -1, -1, z, z, {}, 1},
      {"(2^64 - 1)^2 into DSB32 is exact",
       UB8, UB8, D32, MUL, -1, -1, z, z, {349108225, 481119284, 938463426, 282366920, 340, 0, 0, 0},
       0},
      {"10^18 x 10^18 into DSB16 overflows",
       SB8, SB8, D16, MUL, 1000000000000000000, 1000000000000000000, z, z, {}, 1},
      {"SB8 min squared into DSB32 is 2^126",
       SB8, SB8, D32, MUL, kMin, kMin, z, z,
       {942052864, 843651857, 234615865, 70591730, 85, 0, 0, 0}, 0},
      {"the largest DSB16 plus 1 keeps the low digits",
       D16, SB1, D16, ADD, 0, 1, {999999999, 999999999, 999999999, 999999999}, z, {0, 0, 0, 0}, 1},
      {"10^18 - 1 in one representation",
       D16, SB1, D16, ADD, 0, -1, {0, 0, 1, 0}, z, {999999999, 999999999, 0, 0}, 0},
      {"a DSB32 10^36 + 5 narrowed into a DSB16 sum reports its lost limbs",
       D32, SB1, D16, ADD, 0, 0, {5, 0, 0, 0, 1}, z, {5, 0, 0, 0}, 1},
      {"GREATEST of DSB32 10^40 + 5 and DSB16 7 into DSB16 reports the narrowing",
       D32, D16, D16, GRT, 0, 0, {5, 0, 0, 0, 10000}, {7}, {7, 0, 0, 0}, 1},
      {"a DSB16 widened into DSB32 keeps its value",
       D16, D32, D32, ADD, 0, 0, {1, 2, 3, 4}, {0, 0, 0, 0, 1}, {1, 2, 3, 4, 1, 0, 0, 0}, 0},
      {"LEAST of equal values", SB4, D16, D16, LST, 7, 0, z, {7}, {7, 0, 0, 0}, 0},
  };
  // clang-format on
  for (const Worked &c : cases) {
    SCOPED_TRACE(c.what);
    for (vxlmpr_opn_type c1 : {COL, CST})
      for (vxlmpr_opn_type c2 : {COL, CST}) {
        SCOPED_TRACE(testing::Message() << "kinds " << c1 << " " << c2);
        // Two rows of the same values (a constant holds one), the result guarded.
        alignas(8) ub1 a[64] = {}, b[64] = {};
        const size_t w1 = c1 == COL ? (c.d1 == D16   ? 16
                                       : c.d1 == D32 ? 32
                                                     : size_t{1} << (c.d1 & 3))
                                    : 0;
        const size_t w2 = c2 == COL ? (c.d2 == D16   ? 16
                                       : c.d2 == D32 ? 32
                                                     : size_t{1} << (c.d2 & 3))
                                    : 0;
        Fill(c.d1, c.x, c.wx, a), Fill(c.d1, c.x, c.wx, a + w1);
        Fill(c.d2, c.y, c.wy, b), Fill(c.d2, c.y, c.wy, b + w2);
        const size_t wr = c.d3 == D16 ? 16 : 32;
        std::vector<ub1> out(2 * wr + 16, 0xa5);
        vxlmqx_col_t x = Column(a), y = Column(b), o = Column(out.data());
        ASSERT_EQ(Get(c.d1, c.d2, c.d3, c.op, c1, c2)(&x, &y, nullptr, &o, 2), c.status);
        for (int r = 0; r < 2; ++r) {
          if (c.status != 0 && c.op == MUL) continue;  // an overflowed product is not compared
          EXPECT_EQ(memcmp(out.data() + r * wr, c.want.data(), wr), 0) << "row " << r;
        }
        for (size_t k = 2 * wr; k < out.size(); ++k) ASSERT_EQ(out[k], 0xa5);
      }
  }
}

// Row 0 overflows, row 1 does not: the status follows row 0's NULL bit, and the rows are
// written whatever it says.
TEST_F(DecimalExpr, AnOverflowCountsOnlyOnARowThatIsNotNull) {
  D16v a[2] = {{999999999, 999999999, 999999999, 999999999}, {1}};
  D16v one = {1}, out[2];
  vxlmqx_col_t x = Column(a), y = Column(&one), o = Column(out);
  ub1 nulls[2] = {};
  o.nullbitvec_vxlmqx_col = nulls + 2;
  o.nullbitvec_startidx_vxlmqx_col = 5;
  vxlmpr_complex_dsb_expr_fp add = Get(D16, D16, D16, ADD, COL, CST);
  struct {
    bool has_nulls, row0_null;
    ub1 status;
  } cases[] = {{false, false, 1}, {true, false, 1}, {true, true, 0}, {false, true, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.has_nulls << c.row0_null);
    nulls[0] = nulls[1] = 0;
    if (c.row0_null) vxlmqxra2_bv_bitset(o.nullbitvec_vxlmqx_col, 5);
    o.has_nulls_vxlmqx_col = c.has_nulls;
    memset(out, 0x5a, sizeof out);
    EXPECT_EQ(add(&x, &y, nullptr, &o, 2), c.status);
    EXPECT_EQ(out[0], (D16v{0, 0, 0, 0}));
    EXPECT_EQ(out[1], (D16v{2, 0, 0, 0}));
  }
  // The lossy constant follows the same rule: every row NULL, nothing counts.
  D32v wide = {5, 0, 0, 0, 1};
  vxlmqx_col_t big = Column(&wide);
  nulls[0] = nulls[1] = 0xff;
  o.has_nulls_vxlmqx_col = 1;
  EXPECT_EQ(Get(D16, D32, D16, ADD, COL, CST)(&x, &big, nullptr, &o, 2), 0);
  o.has_nulls_vxlmqx_col = 0;
  EXPECT_EQ(Get(D16, D32, D16, ADD, COL, CST)(&x, &big, nullptr, &o, 2), 1);
}

TEST_F(DecimalExpr, NoRowsWritesNothingYetReadsTheConstant) {
  D32v wide = {5, 0, 0, 0, 1};  // lossy into a DSB16, but no row counts
  sb2 col = 3;
  ub1 out[32];
  memset(out, 0xa5, sizeof out);
  vxlmqx_col_t x = Column(&wide), y = Column(&col), o = Column(out);
  EXPECT_EQ(Get(D32, SB2, D16, SUB, CST, COL)(&x, &y, nullptr, &o, 0), 0);
  for (ub1 v : out) ASSERT_EQ(v, 0xa5);
}

TEST_F(DecimalExpr, SubKeepsOperandOrderAndConstantsRepeat) {
  sb4 five = 5, sevens[3] = {7, 7, 7};
  D16v out[3];
  vxlmqx_col_t c5 = Column(&five), c7 = Column(sevens), o = Column(out);
  EXPECT_EQ(Get(SB4, SB4, D16, SUB, CST, COL)(&c5, &c7, nullptr, &o, 3), 0);
  for (const D16v &v : out) EXPECT_EQ(v, (D16v{-2, 0, 0, 0}));
  EXPECT_EQ(Get(SB4, SB4, D16, SUB, COL, CST)(&c7, &c5, nullptr, &o, 3), 0);
  for (const D16v &v : out) EXPECT_EQ(v, (D16v{2, 0, 0, 0}));
  // CONST x CONST over three rows: every row the same; an overflow counts.
  D16v big = {0, 0, 0, 1000};  // 10^30
  vxlmqx_col_t cb = Column(&big);
  EXPECT_EQ(Get(D16, D16, D16, MUL, CST, CST)(&cb, &cb, nullptr, &o, 3), 1);
  EXPECT_EQ(Get(SB4, D16, D16, MUL, CST, CST)(&c5, &cb, nullptr, &o, 3), 0);
  for (const D16v &v : out) EXPECT_EQ(v, (D16v{0, 0, 0, 5000}));
}

// The result written over an operand column of the result type gives what separate memory
// gives, for all five operations and either side.
TEST_F(DecimalExpr, InPlaceEqualsSeparateMemory) {
  const D32v left[3] = {{1, 2, 3}, {-999999999, -5}, {0, 0, 0, 0, 0, 0, 0, 999999999}};
  const D32v right[3] = {{999999999, 999999999}, {7}, {0, 0, 0, 0, 0, 0, 0, 1}};
  for (vxloqc_opt_type op : {ADD, SUB, MUL, GRT, LST}) {
    SCOPED_TRACE(op);
    for (int side = 0; side < 2; ++side) {
      D32v a[3], b[3], want[3];
      memcpy(a, left, sizeof a), memcpy(b, right, sizeof b);
      vxlmqx_col_t x = Column(a), y = Column(b), o = Column(want);
      vxlmpr_complex_dsb_expr_fp fp = Get(D32, D32, D32, op, COL, COL);
      const ub1 st = fp(&x, &y, nullptr, &o, 3);
      o = Column(side == 0 ? static_cast<void *>(a) : static_cast<void *>(b));
      EXPECT_EQ(fp(&x, &y, nullptr, &o, 3), st);
      EXPECT_EQ(memcmp(side == 0 ? a : b, want, sizeof want), 0) << "side " << side;
    }
  }
}

// A call whose rows span several 64-row blocks equals its rows called one at a time: lossy
// narrowings, overflows and NULL rows in different blocks, row counts around a block, results
// over an operand.
TEST_F(DecimalExpr, ManyRowsEqualOneRowAtATime) {
  const vxltest::RowsCell cells[] = {
      {SB4, D16, D16, ADD, COL, COL, 0, false},  // the integer converted
      {D32, SB1, D16, ADD, COL, COL, 0, true},   // tame: only row 100 loses its high limbs
      {D32, D16, D16, GRT, COL, CST, 1, false},  // narrowed rows, over the wider operand
      {UB8, D16, D16, MUL, COL, COL, 2, false},  // over the operand of the result type
      {SB8, SB8, D32, SUB, CST, COL, 0, false}, {D16, D32, D32, LST, COL, COL, 0, false},
      {D16, D16, D16, MUL, COL, COL, 1, false},  // no converter
  };
  vxltest::ExpectManyRowsEqualOneRowAtATime(
      cells, 11,
      [&](const vxltest::RowsCell &k) { return Get(k.d1, k.d2, k.d3, k.op, k.c1, k.c2); },
      [](const vxltest::RowsCell &cell, vxltest::RowsCase &c) {
        if (cell.tame && cell.c1 == COL && c.nrows > 100) {
          const sb4 high = 3;  // 3 x 10^36: lost in the narrowing
          memcpy(c.a.data() + 100 * c.wa + 16, &high, 4);
        }
      });
}

// Every entry on a tile of 65 rows (a word and one), each operand a column of its type or a
// constant: the table holds no stub and no kernel allocates.
TEST_F(DecimalExpr, EveryEntryRunsWithoutAllocating) {
  const vxlmpr_complex_dsb_expr_ctx_t *rec = reg_.vxlmpr_complex_dsb_expr_ctx;
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(vxltest::AllocationsOfEveryEntry(rec->fp_vxlmpr_complex_dsb_expr_ctx, 4000), 0u);
}

}  // namespace

}  // namespace kernels_decimal_expr_test
