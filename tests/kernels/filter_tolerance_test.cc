// The tolerance-comparison family vxlmpr_bvflt_fixed_double through its lookup: its table (every
// cell a kernel of its own), worked examples of the comparison rule on both operand kinds, the
// NULL rules of constants and of second columns at NULL start indexes 0 to 15, the two-column
// NULL pass at start indexes 0 to 63 against a per-bit model, guard bytes after the output and
// no allocation. tests/kernels/filter_tolerance_check.py checks every cell against a model of
// its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "alloc_counter.h"
#include "bit_buffers.h"
#include "filter_columns.h"
#include "kernels/filter/filter.h"

namespace kernels_filter_tolerance_test {

namespace {

using vxltest::BackwardBits;
using vxltest::Column;
using vxltest::F;
using vxltest::GuardedBytes;
using vxltest::I;
using vxltest::SplitMix64;
using vxltest::Val;

constexpr auto &kClauses = vxltest::kFilterClauses;

constexpr vxlmpr_dtype kTypes[] = {
    VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8,   VXLMPR_DTYPE_SB1,
    VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DOUBLE};
constexpr vxlmpr_opn_type kKinds[] = {VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_CONST};

class ToleranceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_bvflt_fixed_double_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_bvflt_fixed_double_ctx, nullptr);
  }
  void TearDown() override {
    vxlmpr_bvflt_fixed_double_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_bvflt_fixed_double_ctx, nullptr);
  }
  vxlmpr_bvflt_fixed_double_fp Get(vxlmpr_dtype t1, vxlmpr_dtype t2, vxloqc_opt_type clause,
                                   vxlmpr_opn_type kind) {
    return vxlmpr_bvflt_fixed_double_fp_get(&reg_, t1, t2, clause, kind);
  }
  vxlmpr_ctx_t reg_{};
};

// Calls fn and returns the ceil(nrows / 8) bytes written, checking the guard bytes behind them
// and that nothing was allocated.
std::vector<ub1> Call(vxlmpr_bvflt_fixed_double_fp fn, vxlmqx_col_t *a, vxlmqx_col_t *b,
                      double precision, ub4 nrows) {
  const size_t len = (nrows + 7) / 8;
  GuardedBytes out(len, 3);
  vxlmqx_col_t outcol{};
  outcol.data_vxlmqx_col = out.data();
  ub1 pbuf[9];
  memcpy(pbuf + 1, &precision, 8);
  vxlmqx_col_t pcol{};
  pcol.data_vxlmqx_col = pbuf + 1;
  ub1 rc = 0xff;
  EXPECT_EQ(vxltest::AllocationsDuring([&] { rc = fn(a, b, &pcol, &outcol, nrows); }), 0u);
  EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
  out.ExpectUntouchedPast(len);
  return out.Area();
}

std::vector<bool> Bits(const std::vector<ub1> &bytes, ub4 nrows) {
  std::vector<bool> v(nrows);
  for (ub4 i = 0; i < nrows; ++i) v[i] = vxltest::ForwardBit(bytes.data(), i);
  return v;
}

TEST_F(ToleranceTest, EveryCellIsAKernelOfItsOwnAtItsIndex) {
  std::set<vxlmpr_bvflt_fixed_double_fp> seen;
  size_t index = 0;
  for (auto t1 : kTypes)
    for (auto t2 : kTypes)
      for (auto clause : kClauses)
        for (auto kind : kKinds) {
          const auto fn = Get(t1, t2, clause, kind);
          ASSERT_NE(fn, nullptr) << index;
          EXPECT_EQ(fn,
                    reg_.vxlmpr_bvflt_fixed_double_ctx->fp_vxlmpr_bvflt_fixed_double_ctx[index]);
          seen.insert(fn);
          ++index;
        }
  EXPECT_EQ(index, 1400u);
  EXPECT_EQ(seen.size(), 1400u) << "two cells share a function";
  const auto *table = reg_.vxlmpr_bvflt_fixed_double_ctx->fp_vxlmpr_bvflt_fixed_double_ctx;
  EXPECT_EQ(Get(VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_EQ, VXLMPR_OPN_TYPE_COL),
            table[0]);
  EXPECT_EQ(Get(VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_NSEQ, VXLMPR_OPN_TYPE_CONST),
            table[41]);
  EXPECT_EQ(Get(VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_NSEQ, VXLMPR_OPN_TYPE_CONST),
            table[601]);
  EXPECT_EQ(Get(VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_NSEQ, VXLMPR_OPN_TYPE_CONST),
            table[881]);
  EXPECT_EQ(Get(VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_SB1, VXLOQC_OPT_TYPE_NE, VXLMPR_OPN_TYPE_COL),
            table[1186]);
  EXPECT_EQ(
      Get(VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DOUBLE, VXLOQC_OPT_TYPE_NSEQ, VXLMPR_OPN_TYPE_CONST),
      table[1399]);
  // Values in no list give no kernel.
  EXPECT_EQ(Get(VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_EQ, VXLMPR_OPN_TYPE_COL),
            nullptr);
  EXPECT_EQ(Get(VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_DICT_4_0, VXLOQC_OPT_TYPE_EQ, VXLMPR_OPN_TYPE_COL),
            nullptr);
  EXPECT_EQ(Get(VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_TRUE, VXLMPR_OPN_TYPE_COL),
            nullptr);
  EXPECT_EQ(Get(VXLMPR_DTYPE_END, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_EQ, VXLMPR_OPN_TYPE_COL),
            nullptr);
  EXPECT_EQ(
      Get(VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_EQ, static_cast<vxlmpr_opn_type>(2)),
      nullptr);
}

// Worked examples: column values against one second value under one precision, the expected
// bits per clause (EQ LT LE GT GE NE as strings of rows). Each runs through the CONST kernel
// and through the COL kernel with the second value repeated, and NSEQ must equal EQ.
struct Example {
  const char *what;
  vxlmpr_dtype t1, t2;
  std::vector<Val> a;
  Val b;
  double p;
  const char *eq, *lt, *le, *gt, *ge, *ne;
};

TEST_F(ToleranceTest, WorkedExamples) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  const __int128 k2p63 = static_cast<__int128>(1) << 63;
  const __int128 k2p64 = static_cast<__int128>(1) << 64;
  // clang-format off
  const Example cases[] = {
      {"UB1 within 1.5", VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB1, {I(2), I(3), I(4), I(5)}, I(3), 1.5,
       "1110", "0000", "1110", "0001", "1111", "0001"},
      {"strict test", VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB1, {I(2), I(3), I(4), I(5)}, I(3), 1.0,
       "0100", "1000", "1100", "0011", "0111", "1011"},
      // The distance is never wrapped: 5 is 1 from 6, 4,294,967,295 far from it.
      {"UB4 unwrapped", VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB4, {I(5), I(7), I(0), I(4294967295)}, I(6),
       2.0, "1100", "0010", "1110", "0001", "1101", "0011"},
      {"UB8 0 vs 2^63", VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_UB8, {I(0)}, I(k2p63), 0.0,
       "0", "1", "1", "0", "0", "1"},
      {"SB4 extremes", VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB4, {I(2147483647)}, I(-2147483648LL), 1.5,
       "0", "0", "0", "1", "1", "1"},
      {"SB1 -1 is UB4 max", VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_UB4, {I(-1), I(0)}, I(4294967295LL), 0.0,
       "10", "01", "11", "00", "10", "01"},
      {"SB1 -1 is 2 from 1", VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_UB4, {I(-1), I(-1)}, I(1), 2.5,
       "11", "00", "11", "00", "11", "00"},
      {"SB1 -1 vs 1 exact", VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_UB4, {I(-1)}, I(1), 2.0,
       "0", "0", "0", "1", "1", "1"},
      {"SB8 -1 is UB8 max", VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_UB8, {I(-1)}, I(k2p64 - 1), 0.0,
       "1", "0", "1", "0", "1", "0"},
      {"UB8 max vs SB8 min", VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB8, {I(k2p64 - 1)}, I(-k2p63), kInf,
       "1", "0", "1", "0", "1", "0"},
      {"UB8 max vs SB8 min, 2^31", VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB8, {I(k2p64 - 1)}, I(-k2p63),
       2147483648.0, "0", "0", "0", "1", "1", "1"},
      {"float rounding", VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_FLOAT, {I(16777217), I(16777219)},
       F(16777216.0), 0.0, "10", "00", "10", "01", "11", "01"},
      {"NaN constant", VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_DOUBLE, {I(0), I(-5)}, F(kNaN), kInf,
       "00", "00", "00", "11", "11", "11"},
      {"NaN row", VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_SB4, {F(kNaN), F(1)}, I(1), kInf,
       "01", "00", "01", "10", "11", "10"},
      {"NaN precision", VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB4, {I(1), I(2), I(3)}, I(2), kNaN,
       "010", "100", "110", "001", "011", "101"},
      {"negative precision", VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DOUBLE, {F(1), F(2), F(3)}, F(2),
       -1.0, "010", "100", "110", "001", "011", "101"},
      {"infinite precision", VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DOUBLE,
       {F(-1e307), F(kInf), F(-kInf)}, F(1e308), kInf, "100", "001", "101", "010", "110", "011"},
      {"float overflow", VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_FLOAT, {F(3e38), F(-3e38)}, F(-3e38), kInf,
       "01", "00", "01", "10", "11", "10"},
      {"same infinity", VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DOUBLE, {F(kInf)}, F(kInf), 0.0,
       "1", "0", "1", "0", "1", "0"},
      {"-0 is +0", VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_FLOAT, {F(-0.0)}, F(0.0), 0.0,
       "1", "0", "1", "0", "1", "0"},
      // Distances that a wrapped difference would bring near stay far.
      {"UB4 below UB4 max", VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB4, {I(0), I(1), I(2)}, I(4294967295LL),
       2.0, "000", "111", "111", "000", "000", "111"},
      {"UB1 against SB4 min", VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_SB4, {I(1), I(0)}, I(-2147483648LL),
       2147483648.0, "00", "00", "00", "11", "11", "11"},
      {"UB1 against UB4 max", VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB4, {I(0), I(255)}, I(4294967295LL),
       2.0, "00", "11", "11", "00", "00", "11"},
      {"UB2 against UB8 max", VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB8, {I(0), I(65535)}, I(k2p64 - 1),
       2.0, "00", "11", "11", "00", "00", "11"},
      {"SB1 against UB4 max - 1", VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_UB4, {I(-1), I(5), I(7)},
       I(4294967294LL), 2.0, "000", "011", "011", "100", "100", "111"},
      {"SB1 near a UB4 from below", VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_UB4, {I(5), I(7)}, I(6), 2.0,
       "11", "00", "11", "00", "11", "00"},
      {"SB8 0 against UB8 max", VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_UB8, {I(0)}, I(k2p64 - 1), 1.5,
       "0", "1", "1", "0", "0", "1"},
      {"SB8 0 against UB8 2^63", VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_UB8, {I(0)}, I(k2p63), 0.0,
       "0", "1", "1", "0", "0", "1"},
      {"SB8 extremes", VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, {I(k2p63 - 1)}, I(-k2p63), 1.5,
       "0", "0", "0", "1", "1", "1"},
      {"SB8 min against 0", VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, {I(-k2p63)}, I(0), 0.0,
       "0", "1", "1", "0", "0", "1"},
      {"SB1 against SB8 max", VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB8, {I(-1), I(0)}, I(k2p63 - 1), 0.0,
       "00", "11", "11", "00", "00", "11"},
      {"SB4 against SB4 min", VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB4, {I(0), I(1)}, I(-2147483648LL),
       2147483647.5, "00", "00", "00", "11", "11", "11"},
      // Single-precision differences, integer images in FLOAT and DOUBLE.
      {"FLOAT difference rounds", VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_UB1, {F(16777218.0)}, I(1),
       16777216.5, "1", "0", "1", "0", "1", "0"},
      {"FLOAT difference rounds, strict", VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_UB1, {F(16777218.0)},
       I(1), 16777216.0, "0", "0", "0", "1", "1", "1"},
      {"UB8 max is 2^64 in DOUBLE", VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_DOUBLE, {I(k2p64 - 1)},
       F(18446744073709551616.0), 0.0, "1", "0", "1", "0", "1", "0"},
      {"DOUBLE 0.1 against FLOAT 0.1", VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_FLOAT, {F(0.1), F(0.1)},
       F(0.1), 1e-9, "00", "11", "11", "00", "00", "11"},
      {"DOUBLE 0.1 against FLOAT 0.1, 1e-8", VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_FLOAT, {F(0.1)},
       F(0.1), 1e-8, "1", "0", "1", "0", "1", "0"},
  };
  // clang-format on
  const std::pair<vxloqc_opt_type, const char * Example::*> clauses[] = {
      {VXLOQC_OPT_TYPE_EQ, &Example::eq},  {VXLOQC_OPT_TYPE_LT, &Example::lt},
      {VXLOQC_OPT_TYPE_LE, &Example::le},  {VXLOQC_OPT_TYPE_GT, &Example::gt},
      {VXLOQC_OPT_TYPE_GE, &Example::ge},  {VXLOQC_OPT_TYPE_NE, &Example::ne},
      {VXLOQC_OPT_TYPE_NSEQ, &Example::eq}};
  for (const Example &e : cases) {
    const ub4 n = static_cast<ub4>(e.a.size());
    Column a(e.t1, e.a);
    Column c(e.t2, {e.b});
    Column bcol(e.t2, std::vector<Val>(n, e.b));
    for (const auto &[clause, field] : clauses) {
      const std::string want = e.*field;
      for (auto kind : kKinds) {
        const auto out = Call(Get(e.t1, e.t2, clause, kind), &a.col,
                              kind == VXLMPR_OPN_TYPE_COL ? &bcol.col : &c.col, e.p, n);
        std::string got;
        for (bool bit : Bits(out, n)) got += bit ? '1' : '0';
        EXPECT_EQ(got, want) << e.what << " clause " << clause << " kind " << kind;
        // The bits past the last row are 0.
        EXPECT_EQ(out.back() >> (((n - 1) & 7) + 1), 0) << e.what;
      }
    }
  }
}

// The NULL model: the bits of the same call without NULLs, cleared on a NULL row of either
// operand; for NSEQ set on a row NULL on both sides (a NULL constant: every row's other side).
TEST_F(ToleranceTest, NullRulesOfBothOperandKinds) {
  SplitMix64 rng(0x701C);
  for (ub4 nrows : {1u, 7u, 8u, 13u, 64u, 65u, 200u}) {
    std::vector<Val> av, bv;
    for (ub4 i = 0; i < nrows; ++i) {
      av.push_back(I(static_cast<__int128>(rng.Below(7)) - 3));
      bv.push_back(I(static_cast<__int128>(rng.Below(7)) - 3));
    }
    for (auto clause : kClauses) {
      const bool nseq = clause == VXLOQC_OPT_TYPE_NSEQ;
      for (ub4 s1 = 0; s1 < 16; ++s1) {
        const ub4 s2 = (s1 * 7 + 3) % 16;
        Column a(VXLMPR_DTYPE_SB4, av), b(VXLMPR_DTYPE_SB2, bv), c(VXLMPR_DTYPE_SB2, {I(1)});
        const auto col_fn = Get(VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB2, clause, VXLMPR_OPN_TYPE_COL);
        const auto const_fn =
            Get(VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB2, clause, VXLMPR_OPN_TYPE_CONST);
        const auto plain_col = Bits(Call(col_fn, &a.col, &b.col, 1.5, nrows), nrows);
        const auto plain_const = Bits(Call(const_fn, &a.col, &c.col, 1.5, nrows), nrows);
        BackwardBits n1(nrows + s1 + 64, 0, 3, rng), n2(nrows + s2 + 64, 1, 3, rng);
        BackwardBits cn(8, 0, 0, rng);
        // Second column NULLs only, then both.
        for (int which = 0; which < 2; ++which) {
          Column a2(VXLMPR_DTYPE_SB4, av), b2(VXLMPR_DTYPE_SB2, bv);
          if (which == 1) a2.SetNulls(&n1, s1);
          b2.SetNulls(&n2, s2);
          const auto got = Bits(Call(col_fn, &a2.col, &b2.col, 1.5, nrows), nrows);
          for (ub4 i = 0; i < nrows; ++i) {
            const bool x = which == 1 && n1.Bit(s1 + i), y = n2.Bit(s2 + i);
            const bool want = nseq && x && y ? true : (plain_col[i] && !x && !y);
            ASSERT_EQ(got[i], want) << "col row " << i << " s1 " << s1 << " which " << which;
          }
        }
        // A non-NULL constant against a column with NULL rows, then a NULL constant.
        Column a3(VXLMPR_DTYPE_SB4, av);
        a3.SetNulls(&n1, s1);
        Column c3(VXLMPR_DTYPE_SB2, {I(1)});
        c3.SetNulls(&cn, 5);  // the constant's start index plays no part
        auto got = Bits(Call(const_fn, &a3.col, &c3.col, 1.5, nrows), nrows);
        for (ub4 i = 0; i < nrows; ++i)
          ASSERT_EQ(got[i], plain_const[i] && !n1.Bit(s1 + i)) << "const row " << i;
        cn.Set(0, true);
        got = Bits(Call(const_fn, &a3.col, &c3.col, 1.5, nrows), nrows);
        for (ub4 i = 0; i < nrows; ++i)
          ASSERT_EQ(got[i], nseq && n1.Bit(s1 + i)) << "NULL const row " << i;
        Column a4(VXLMPR_DTYPE_SB4, av);  // no NULL rows: nothing matches a NULL constant
        got = Bits(Call(const_fn, &a4.col, &c3.col, 1.5, nrows), nrows);
        for (ub4 i = 0; i < nrows; ++i) ASSERT_FALSE(got[i]) << "NULL const, no NULL rows";
      }
    }
  }
}

TEST_F(ToleranceTest, ZeroRowsWriteNothing) {
  Column a(VXLMPR_DTYPE_UB1, {I(1)});
  Column c(VXLMPR_DTYPE_UB1, {I(1)});
  SplitMix64 rng(1);
  BackwardBits cn(8, 0, 1, rng);
  c.SetNulls(&cn, 0);
  a.SetNulls(&cn, 0);
  for (auto kind : kKinds) {
    Call(Get(VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_NSEQ, kind), &a.col, &c.col, 1.0,
         0);
  }
}

// Row counts past 524,280 (more output bytes than 16 bits count): every byte is written, and a
// NULL constant clears every byte.
TEST_F(ToleranceTest, RowCountsPastSixteenBitByteCounts) {
  const ub4 n = 524300;
  std::vector<Val> vals(n, I(7));
  Column a(VXLMPR_DTYPE_UB1, vals);
  Column c(VXLMPR_DTYPE_UB1, {I(8)});
  Column b(VXLMPR_DTYPE_UB1, std::vector<Val>(n, I(8)));
  for (auto kind : kKinds) {
    const auto bits = Bits(Call(Get(VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_EQ, kind),
                                &a.col, kind == VXLMPR_OPN_TYPE_COL ? &b.col : &c.col, 1.5, n),
                           n);
    for (ub4 i = 0; i < n; ++i) ASSERT_TRUE(bits[i]) << i;
  }
  SplitMix64 rng(2);
  BackwardBits cn(8, 0, 1, rng);
  c.SetNulls(&cn, 0);
  const auto out =
      Call(Get(VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_NE, VXLMPR_OPN_TYPE_CONST),
           &a.col, &c.col, 1.5, n);
  for (size_t k = 0; k < out.size(); ++k) ASSERT_EQ(out[k], 0) << k;
}

// The NULL pass alone, at every pair of start indexes 0 .. 63 (word loads at any bit offset),
// against a per-bit model; bits past the last row end 0 and no byte past the extent changes.
TEST(ColColNullPass, WordPathAgreesWithPerBitModel) {
  SplitMix64 rng(0x4E55);
  for (ub4 nrows : {1u, 13u, 64u, 130u}) {
    for (ub4 s1 = 0; s1 < 64; ++s1) {
      const ub4 s2 = (s1 * 11 + 5) % 64;
      for (int flags = 0; flags < 4; ++flags) {
        for (int nse : {0, 1}) {
          BackwardBits n1(nrows + 128, 0, 2, rng), n2(nrows + 128, 0, 2, rng);
          vxlmqx_col_t a{}, b{};
          if (flags & 1) {
            a.has_nulls_vxlmqx_col = 1;
            a.nullbitvec_vxlmqx_col = n1.anchor();
            a.nullbitvec_startidx_vxlmqx_col = s1;
          }
          if (flags & 2) {
            b.has_nulls_vxlmqx_col = 1;
            b.nullbitvec_vxlmqx_col = n2.anchor();
            b.nullbitvec_startidx_vxlmqx_col = s2;
          }
          const size_t len = (nrows + 7) / 8;
          GuardedBytes out(len, 1);
          for (size_t k = 0; k < len; ++k) out.data()[k] = static_cast<ub1>(rng.Below(256));
          const std::vector<ub1> before = out.Area();
          vxlmqx_col_t outcol{};
          outcol.data_vxlmqx_col = out.data();
          vxlmpr_bvflt_col_col_handle_nulls(&a, &b, &outcol, nrows, nse != 0);
          out.ExpectUntouchedPast(len);
          if (flags == 0) {
            ASSERT_EQ(out.Area(), before);
            continue;
          }
          for (ub4 i = 0; i < nrows; ++i) {
            const bool x = (flags & 1) && n1.Bit(s1 + i), y = (flags & 2) && n2.Bit(s2 + i);
            const bool want =
                (nse && x && y) || (vxltest::ForwardBit(before.data(), i) && !x && !y);
            ASSERT_EQ(vxltest::ForwardBit(out.data(), i), want) << nrows << " " << s1 << " " << i;
          }
          for (ub4 i = nrows; i < 8 * len; ++i) ASSERT_FALSE(vxltest::ForwardBit(out.data(), i));
        }
      }
    }
  }
}

}  // namespace

}  // namespace kernels_filter_tolerance_test
