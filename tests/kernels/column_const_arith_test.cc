// vxlmpr_bexpr_col_const through its lookup: every cell against a model written here (exact
// integers in 128 bits, the plain C++ floating operation and libm's fmod) on 0, 1, 63, 64, 65
// and 8192 rows, with the output's NULL bits written first by the vxlmpr_bexpr_nulls kernel or
// absent; the type rules on their own; worked cases; no allocation.
#include "kernels/arith/column_const_arith.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "../support/float_bits.h"
#include "alloc_counter.h"
#include "arith_model.h"
#include "arith_test_values.h"
#include "bit_buffers.h"
#include "kernels/arith/arith_cells.h"
#include "kernels/truth/expression_bits.h"

namespace kernels_column_const_arith_test {

namespace {

using vxltest::BackwardBits;
using vxltest::SplitMix64;

using namespace vxltest::arith;

// Edge values of a type (as bit patterns), then random ones.
std::vector<ub8> EdgeValues(vxlmpr_dtype t) {
  if (t == FLT || t == DBL) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<ub8> v;
    for (double d : {0.0, -0.0, 1.0, -1.0, 2.0, -7.25, 0.5, 16777217.0, 9007199254740993.0,
                     std::ldexp(1.0, 64), 3.4028235677973366e38, 1e39, 1e300, -1e300, inf, -inf,
                     std::numeric_limits<double>::quiet_NaN(), 1e-300}) {
      Num n = Conv(Fp(d), t);
      v.push_back(Bits(n, t));
    }
    return v;
  }
  const unsigned bits = 8 * static_cast<unsigned>(Width(t));
  const ub8 mask = bits == 64 ? ~ub8{0} : (ub8{1} << bits) - 1;
  const ub8 min = IsSigned(t) ? ub8{1} << (bits - 1) : 0;
  return {0,
          1,
          mask,
          2,
          7,
          mask - 6,
          min,
          (min - 1) & mask,
          min + 1,
          ((ub8{1} << 24) + 1) & mask,
          ((ub8{1} << 53) + 1) & mask,
          (ub8{1} << 63) & mask,
          255,
          300 & mask};
}

class ColumnConstArithTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_bexpr_col_const_fp_init(&reg_);
    vxlmpr_bexpr_nulls_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_bexpr_col_const_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_bexpr_nulls_ctx, nullptr);
  }
  void TearDown() override {
    vxlmpr_bexpr_col_const_fp_destroy(&reg_);
    vxlmpr_bexpr_nulls_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_bexpr_col_const_ctx, nullptr);
  }
  vxlmpr_bexpr_col_const_fp Get(vxlmpr_dtype d1, vxlmpr_dtype d2, vxlmpr_dtype d3,
                                vxloqc_opt_type op) {
    return vxlmpr_bexpr_col_const_fp_get(&reg_, d1, d2, d3, op);
  }
  vxlmpr_ctx_t reg_{};
};

// How the output's NULL bits stand when the value kernel runs.
enum NullMode {
  kNoVector,      // has_nulls 0 and no NULL vector at all
  kColumnNulls,   // written by the NULL-bit kernel from the column's NULL bits
  kNullConstant,  // written by the NULL-bit kernel for a NULL constant: every row
};

// One call of a cell on nrows rows of random edge and random column values: values, NULL
// bits, status and the bytes around the output against the model.
void RunCell(const vxlmpr_ctx_t &reg, vxlmpr_bexpr_col_const_fp fn, vxlmpr_dtype d1,
             vxlmpr_dtype d2, vxlmpr_dtype d3, vxloqc_opt_type op, ub8 y_bits, ub4 nrows,
             NullMode mode, SplitMix64 &rng) {
  const size_t w1 = Width(d1), w2 = Width(d2), w3 = Width(d3);
  const std::vector<ub8> edges = EdgeValues(d1);
  std::vector<ub1> col(1 + nrows * w1), cst(1 + 32, 0);
  for (ub4 i = 0; i < nrows; ++i) {
    const ub8 v = rng.Below(3) == 0 ? rng.Next() : edges[rng.Below(edges.size())];
    memcpy(col.data() + 1 + i * w1, &v, w1);
  }
  memcpy(cst.data() + 1, &y_bits, w2);
  vxltest::GuardedBytes out(nrows * w3, 1);
  BackwardBits col_nulls(nrows + 64, 0, 4, rng);
  BackwardBits out_nulls(nrows + 64, 0, 2, rng);

  vxlmqx_col_t c1{}, c2{}, o{};
  c1.data_vxlmqx_col = col.data() + 1;
  c1.has_nulls_vxlmqx_col = TRUE;
  c1.nullbitvec_startidx_vxlmqx_col = static_cast<ub4>(rng.Below(16));
  c1.nullbitvec_vxlmqx_col = col_nulls.anchor();
  c2.data_vxlmqx_col = cst.data() + 1;
  o.data_vxlmqx_col = out.data();
  if (mode != kNoVector) {
    o.has_nulls_vxlmqx_col = TRUE;
    o.nullbitvec_startidx_vxlmqx_col = static_cast<ub4>(rng.Below(16));
    o.nullbitvec_vxlmqx_col = out_nulls.anchor();
    const vxlmpr_bexpr_nulls_fp nulls =
        vxlmpr_bexpr_nulls_fp_get(&reg, VXLMPR_DTYPE_NONE, VXLMPR_DTYPE_NONE, VXLMPR_OPN_TYPE_COL,
                                  VXLMPR_OPN_TYPE_CONST, 1, mode == kNullConstant ? 1 : 0);
    ASSERT_EQ(nulls(&c1, &c2, nullptr, &o, nrows), VXLMPR_DTYPE_RET_OK);
  }
  const BackwardBits nulls_before = out_nulls;
  const std::vector<ub1> out_before = out.buf;

  ub1 st = 0xff;
  EXPECT_EQ(vxltest::AllocationsDuring([&] { st = fn(&c1, &c2, nullptr, &o, nrows); }), 0u);

  const bool error = IsInt(d3) && (!IsInt(d1) || !IsInt(d2));
  if (error) {
    ASSERT_EQ(st, VXLMPR_DTYPE_RET_ERROR);
    ASSERT_EQ(out.buf, out_before);
    ASSERT_EQ(out_nulls.buf, nulls_before.buf);
    return;
  }
  BackwardBits want_nulls = nulls_before;
  ub1 want_st = VXLMPR_DTYPE_RET_OK;
  const Num y = Read(cst.data() + 1, d2);
  for (ub4 i = 0; i < nrows; ++i) {
    const Num x = Read(col.data() + 1 + i * w1, d1);
    const ModelRow r = Model(d1, d2, d3, op, x, y);
    ub8 got = 0;
    memcpy(&got, out.data() + i * w3, w3);
    ASSERT_TRUE(SameStored(got, Bits(r.v, d3), d3))
        << "row " << i << " stored " << std::hex << got << " want " << Bits(r.v, d3);
    const ub8 bit = ub8{o.nullbitvec_startidx_vxlmqx_col} + i;
    const bool null = mode != kNoVector && nulls_before.Bit(bit);
    if (r.cond != kNone && !null) {
      // Out of range outranks a zero divisor met in another row.
      if (r.cond == kOverflow)
        want_st = VXLMPR_DTYPE_RET_OUT_OF_RANGE;
      else if (want_st != VXLMPR_DTYPE_RET_OUT_OF_RANGE)
        want_st = VXLMPR_DTYPE_RET_ZERO_DIV;
      if (r.cond == kZero && mode != kNoVector) want_nulls.Set(bit, true);
    }
  }
  ASSERT_EQ(st, want_st);
  ASSERT_EQ(out_nulls.buf, want_nulls.buf);
  out.ExpectUntouchedPast(nrows * w3);
}

TEST_F(ColumnConstArithTest, EveryCellMatchesTheModel) {
  SplitMix64 rng(0xC0C0);
  ub4 cell = 0;
  for (vxlmpr_dtype d1 : kTypes)
    for (vxlmpr_dtype d2 : kTypes)
      for (vxlmpr_dtype d3 : kTypes)
        for (vxloqc_opt_type op : kClauses) {
          const vxlmpr_bexpr_col_const_fp fn = Get(d1, d2, d3, op);
          ASSERT_NE(fn, nullptr);
          ASSERT_EQ(fn, reg_.vxlmpr_bexpr_col_const_ctx->fp_vxlmpr_bexpr_col_const_ctx[cell]);
          SCOPED_TRACE(testing::Message() << "cell " << cell);
          const std::vector<ub8> ys = EdgeValues(d2);
          // A zero, a one, an all-ones and two more constants on the short tiles; a whole tile
          // of random constant.
          const ub8 picks[] = {ys[0], ys[1], ys[2], ys[rng.Below(ys.size())], rng.Next()};
          for (ub4 nrows : {0u, 1u, 63u, 64u, 65u})
            for (ub8 y : picks)
              for (NullMode mode : {kNoVector, kColumnNulls, kNullConstant}) {
                RunCell(reg_, fn, d1, d2, d3, op, y, nrows, mode, rng);
                if (HasFatalFailure()) return;
              }
          RunCell(reg_, fn, d1, d2, d3, op, picks[rng.Below(5)], 8192,
                  rng.Below(2) ? kNoVector : kColumnNulls, rng);
          if (HasFatalFailure()) return;
          ++cell;
        }
  EXPECT_EQ(cell, 7000u);
}

TEST_F(ColumnConstArithTest, ValuesInNoListGiveNoKernel) {
  EXPECT_NE(Get(DBL, DBL, DBL, LST), nullptr);
  EXPECT_EQ(Get(UB1, UB1, UB1, VXLOQC_OPT_TYPE_RO), nullptr);
  EXPECT_EQ(Get(UB1, UB1, UB1, static_cast<vxloqc_opt_type>(24)), nullptr);  // MIN
  EXPECT_EQ(Get(UB1, UB1, UB1, static_cast<vxloqc_opt_type>(36)), nullptr);  // STRCMP
  EXPECT_EQ(Get(VXLMPR_DTYPE_DSB16, UB1, UB1, ADD), nullptr);
  EXPECT_EQ(Get(UB1, VXLMPR_DTYPE_DSB32, UB1, ADD), nullptr);
  EXPECT_EQ(Get(UB1, UB1, VXLMPR_DTYPE_END, ADD), nullptr);
  EXPECT_EQ(vxlmpr_bexpr_col_const_fp_get(nullptr, UB1, UB1, UB1, ADD), nullptr);
}

// ---- The type rules on their own ----

TEST(ArithmeticTypeRules, CompareTypeIsTheTable) {
  for (vxlmpr_dtype out : kTypes)
    for (vxlmpr_dtype c : kTypes) {
      if (IsInt(out) && !IsInt(c)) continue;
      EXPECT_EQ(vxlmpr_arith::CompareType(out, c), kCompareTable[Pos(out)][Pos(c)])
          << out << " " << c;
    }
}

TEST(ArithmeticTypeRules, DivideTypeAndFloatComputeType) {
  for (vxlmpr_dtype a : kTypes)
    for (vxlmpr_dtype b : kTypes) {
      if (IsInt(a) && IsInt(b)) {
        EXPECT_EQ(vxlmpr_arith::DivideType(a, b), DivType(a, b));
      }
      if (!IsInt(a)) {
        EXPECT_EQ(vxlmpr_arith::FloatComputeType(a, b), a == DBL || b == DBL ? DBL : FLT);
      }
    }
}

TEST(ArithmeticTypeRules, ResultAlwaysFitsAtTheBoundaries) {
  struct Case {
    vxloqc_opt_type op;
    vxlmpr_dtype a, b, out;
    bool fits;
  } cases[] = {
      {ADD, UB1, UB1, UB2, true},  {ADD, UB1, UB1, SB2, true},  {SUB, UB1, UB1, SB2, true},
      {SUB, UB1, UB1, UB8, false}, {MUL, UB1, UB1, UB2, true},  {MUL, UB1, UB1, SB2, false},
      {MUL, UB2, UB2, UB4, true},  {MUL, UB2, UB2, SB4, false}, {MUL, UB2, SB2, SB4, true},
      {MUL, UB4, UB4, UB8, true},  {MUL, UB4, UB4, SB8, false}, {MUL, UB4, SB4, SB8, true},
      {MUL, SB1, SB1, SB2, true},  {MUL, SB4, SB4, SB8, true},  {ADD, UB8, UB1, UB8, false},
      {MUL, UB8, UB8, UB8, false}, {MUL, SB8, SB8, SB8, false}, {ADD, UB1, UB1, UB1, false},
      {ADD, SB4, UB4, SB8, true},  {SUB, SB4, UB4, SB8, true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vxlmpr_arith::ResultAlwaysFits(c.op, c.a, c.b, c.out), c.fits)
        << c.op << " " << c.a << " " << c.b << " " << c.out;
}

// Where the worked cells land: the unchecked ones have a kernel of their own, an ERROR cell
// the one ERROR kernel.
TEST_F(ColumnConstArithTest, WorkedCellsHaveTheirKinds) {
  using vxlmpr_arith_cells::CellKind;
  using vxlmpr_arith_cells::Kind;
  static_assert(CellKind(UB1, UB1, UB1, ADD) == Kind::kChecked);
  static_assert(CellKind(UB1, UB1, UB2, ADD) == Kind::kUnchecked);
  static_assert(CellKind(UB1, UB1, SB2, MUL) == Kind::kChecked);
  static_assert(CellKind(UB1, UB1, FLT, ADD) == Kind::kFloatArith);
  static_assert(CellKind(UB1, UB1, DBL, MOD) == Kind::kFloatMod);
  static_assert(CellKind(FLT, UB1, UB4, GRT) == Kind::kError);
  static_assert(CellKind(UB1, DBL, SB8, DIV) == Kind::kError);
  const vxlmpr_bexpr_col_const_fp *fp =
      reg_.vxlmpr_bexpr_col_const_ctx->fp_vxlmpr_bexpr_col_const_ctx;
  EXPECT_EQ(fp[0], Get(UB1, UB1, UB1, ADD));
  EXPECT_EQ(fp[7], Get(UB1, UB1, UB2, ADD));
  EXPECT_EQ(fp[560], Get(UB1, FLT, UB1, ADD));
  EXPECT_EQ(fp[6999], Get(DBL, DBL, DBL, LST));
  EXPECT_NE(fp[0], fp[7]);
  for (vxloqc_opt_type op : kClauses) {
    EXPECT_EQ(Get(FLT, UB1, UB4, op), fp[560]);
    EXPECT_EQ(Get(UB1, DBL, SB8, op), fp[560]);
  }
}

// ---- Worked cases ----

struct Case {
  vxlmpr_dtype d1, d2, d3;
  vxloqc_opt_type op;
  ub8 x, y, want;  // bit patterns
  ub1 status;
};

TEST_F(ColumnConstArithTest, WorkedCases) {
  const float fmax = std::numeric_limits<float>::max();
  const double mid = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  const Case cases[] = {
      // GREATEST and LEAST: the column cut to the output type first, signedness by the
      // comparison type.
      {UB8, UB1, UB1, GRT, 300, 5, 44, 0},
      {UB1, UB8, UB1, GRT, 7, 256, 0, 0},
      {SB1, UB8, SB1, GRT, kM1, 5, 0xff, 0},
      {SB1, UB8, SB1, LST, kM1, 5, 5, 0},
      {SB1, UB8, SB1, GRT, 5, 300, 44, 0},
      {UB8, SB8, UB8, GRT, ub8{1} << 63, kM1, kM1, 0},
      {UB8, SB8, SB8, LST, ub8{1} << 63, kM1, ub8{1} << 63, 0},
      {UB8, SB1, UB1, LST, 3, 0xfb, 251, 0},
      {SB4, SB8, UB4, GRT, 0xffffffff, static_cast<ub8>(-7), 0xffffffff, 0},
      {SB8, UB8, DBL, LST, kM1, 5, F64(-1.0), 0},
      {SB8, SB8, SB4, GRT, ub8{1} << 63, (ub8{1} << 63) + 1, 0, 0},
      {UB8, UB4, FLT, GRT, 16777217, 16777217, F32(16777216.0f), 0},
      {DBL, UB1, FLT, GRT, F64(NAN), 7, F32(7.0f), 0},
      {FLT, FLT, FLT, LST, F32(-0.0f), F32(0.0f), F32(0.0f), 0},
      {FLT, DBL, FLT, GRT, F32(1.0f), F64(1e300), F32(INFINITY), 0},
      {FLT, UB8, FLT, GRT, F32(-INFINITY), 3, F32(3.0f), 0},
      // Unchecked and checked integers.
      {UB1, UB1, UB2, MUL, 255, 255, 65025, 0},
      {SB1, UB1, SB2, MUL, 0x80, 255, static_cast<ub8>(-32640) & 0xffff, 0},
      {SB4, UB4, SB8, MUL, 0x80000000, 0xffffffff, static_cast<ub8>(-(1LL << 62) * 2 + (1LL << 31)),
       0},
      {UB1, UB1, UB1, ADD, 200, 100, 44, 1},
      {UB1, UB1, UB2, SUB, 3, 5, 65534, 1},
      {SB1, SB1, SB1, SUB, 0x80, 1, 127, 1},
      {SB8, SB8, SB8, MUL, ub8{1} << 63, kM1, ub8{1} << 63, 1},
      {UB8, SB8, SB8, SUB, 0, ub8{1} << 63, ub8{1} << 63, 1},
      {UB8, SB1, UB8, ADD, 5, 0xf9, kM1 - 1, 1},
      {UB8, SB1, UB8, ADD, kM1, 0xff, kM1 - 1, 0},
      {SB1, SB1, UB2, MUL, 1, 0x80, 65408, 1},
      {SB1, SB1, UB2, MUL, 0xfb, 0, 0, 0},
      // Integer DIV and MOD.
      {UB2, SB8, UB1, DIV, 100, kM1, 156, 0},
      {UB2, SB8, UB1, MOD, 100, kM1, 0, 0},
      {UB2, SB8, UB1, DIV, 100, 20, 5, 0},
      {UB2, UB1, UB1, DIV, 65535, 1, 255, 0},
      {UB2, SB1, UB2, DIV, 7, 0xfe, 65533, 0},
      {UB2, SB1, UB2, MOD, 7, 0xfe, 1, 0},
      {UB2, SB1, UB8, DIV, 7, 0xfe, 0, 0},
      {UB2, SB1, UB8, MOD, 7, 0xfe, 7, 0},
      {SB4, SB4, UB4, DIV, 0xfffffffb, 0xffffffff, 0, 0},
      {SB4, SB4, UB4, MOD, 0xfffffffb, 0xffffffff, 0xfffffffb, 0},
      {SB4, UB8, SB4, DIV, 0xfffffff6, 3, 0xfffffffd, 0},
      {SB4, UB8, SB4, MOD, 0xfffffff6, 3, 0xffffffff, 0},
      {SB4, UB8, UB8, DIV, 0xfffffff6, 3, (kM1 - 9) / 3, 0},
      {SB4, UB8, SB4, DIV, 0xfffffff6, ub8{1} << 32, 0xffffffff, 0},
      {SB4, UB8, SB4, MOD, 0xfffffff6, ub8{1} << 32, 0xfffffff6, 0},
      {SB4, UB4, SB4, DIV, 10, 0xffffffff, 0xfffffff6, 0},
      {SB2, SB2, SB2, DIV, 0xfff9, 2, 0xfffd, 0},
      {SB2, SB2, SB2, MOD, 0xfff9, 2, 0xffff, 0},
      {SB2, SB2, SB2, MOD, 7, 0xfffe, 1, 0},
      // The most negative dividend divided by -1: a quotient its divide type holds is stored
      // reduced to the output; -2^31 (-2^63) by -1 in 32 (64) bits stores the dividend reduced
      // and is out of range.
      {SB1, SB1, SB1, DIV, 0x80, 0xff, 0x80, 0},
      {SB4, SB4, SB4, DIV, 0x80000000, 0xffffffff, 0x80000000, 1},
      {SB4, SB4, SB8, DIV, 0x80000000, 0xffffffff, 0x80000000, 0},
      {SB4, SB4, SB4, MOD, 0x80000000, 0xffffffff, 0, 0},
      {SB8, SB8, SB8, DIV, ub8{1} << 63, kM1, ub8{1} << 63, 1},
      {SB8, SB8, SB8, MOD, ub8{1} << 63, kM1, 0, 0},
      {SB8, UB8, SB4, DIV, ub8{1} << 63, kM1, 0, 1},
      {SB4, UB4, SB4, DIV, 0x80000000, 0xffffffff, 0x80000000, 1},
      {SB4, SB1, UB2, DIV, 0x80000000, 0xff, 0, 1},
      // Floating results.
      {UB2, UB1, FLT, DIV, 7, 2, F32(3.5f), 0},
      {DBL, UB1, FLT, DIV, F64(1e300), 3, F32(INFINITY), 0},
      {UB2, DBL, FLT, DIV, 1, F64(0.1), F32(10.0f), 0},
      {UB2, DBL, FLT, DIV, 1, F64(1e-300), F32(INFINITY), 0},
      {UB8, UB1, FLT, MOD, kM1, 3, F32(1.0f), 0},
      {SB4, SB4, DBL, MOD, 0xfffffff9, 2, F64(-1.0), 0},
      {DBL, DBL, DBL, MOD, F64(5.5), F64(-2.0), F64(1.5), 0},
      {UB4, DBL, FLT, ADD, 16777217, F64(0.5), F32(16777216.0f), 0},
      {UB4, DBL, DBL, ADD, 16777217, F64(0.5), F64(16777217.5), 0},
      {UB4, UB1, FLT, ADD, 16777217, 1, F32(16777216.0f), 0},
      {UB4, UB1, DBL, ADD, 16777217, 1, F64(16777218.0), 0},
      {SB4, DBL, FLT, SUB, static_cast<ub8>(-7) & 0xffffffff, F64(0.25), F32(-7.25f), 0},
      {UB8, UB8, FLT, MUL, kM1, kM1, F32(INFINITY), 1},
      {UB8, UB8, FLT, MUL, kM1 - (ub8{1} << 39), kM1, F32(fmax), 0},
      {UB8, UB8, DBL, MUL, kM1, kM1, F64(std::ldexp(1.0, 128)), 0},
      {DBL, DBL, FLT, SUB, F64(1e39), F64(1e39), F32(INFINITY), 1},
      {DBL, DBL, DBL, SUB, F64(1e39), F64(1e39), F64(0.0), 0},
      {DBL, UB1, FLT, ADD, F64(mid), 0, F32(INFINITY), 1},
      {DBL, UB1, FLT, ADD, F64(std::nextafter(mid, 0.0)), 0, F32(fmax), 0},
      {DBL, DBL, DBL, ADD, F64(INFINITY), F64(-INFINITY), F64(NAN), 1},
      {FLT, UB1, FLT, ADD, F32(NAN), 1, F32(NAN), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "cell " << c.d1 << " " << c.d2 << " " << c.d3 << " op "
                                    << c.op << " x " << std::hex << c.x << " y " << c.y);
    ub8 x = c.x, y = c.y, out = 0x5a5a5a5a5a5a5a5aULL;
    vxlmqx_col_t c1{}, c2{}, o{};
    c1.data_vxlmqx_col = reinterpret_cast<ub1 *>(&x);
    c2.data_vxlmqx_col = reinterpret_cast<ub1 *>(&y);
    o.data_vxlmqx_col = reinterpret_cast<ub1 *>(&out);
    EXPECT_EQ(Get(c.d1, c.d2, c.d3, c.op)(&c1, &c2, nullptr, &o, 1), c.status);
    ub8 got = 0;
    memcpy(&got, &out, Width(c.d3));
    const ub8 mask = Width(c.d3) == 8 ? kM1 : (ub8{1} << (8 * Width(c.d3))) - 1;
    EXPECT_TRUE(SameStored(got, c.want & mask, c.d3)) << std::hex << got;
  }
}

// ---- Worked rows by column type ----
//
// Each row runs twice on one row at NULL start index 5: the row's bit clear (the status
// given, and a ZERO_DIV row's bit set) and the bit set (the same value stored, no status).

constexpr ub8 kTwo63 = ub8{1} << 63;

void RunWorked(const vxlmpr_ctx_t &reg, const Case *cases, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const Case &c = cases[k];
    SCOPED_TRACE(testing::Message()
                 << "row " << k << ": cell " << c.d1 << " " << c.d2 << " " << c.d3 << " op " << c.op
                 << " x " << std::hex << c.x << " y " << c.y);
    const vxlmpr_bexpr_col_const_fp fn =
        vxlmpr_bexpr_col_const_fp_get(&reg, c.d1, c.d2, c.d3, c.op);
    for (const bool null_row : {false, true}) {
      ub8 x = c.x, y = c.y, out[2] = {0x5a5a5a5a5a5a5a5aULL, 0x5a5a5a5a5a5a5a5aULL};
      ub1 bits[2] = {0x00, static_cast<ub1>(null_row ? 0x20 : 0x00)};  // bit 5 is the row's
      vxlmqx_col_t c1{}, c2{}, o{};
      c1.data_vxlmqx_col = reinterpret_cast<ub1 *>(&x);
      c2.data_vxlmqx_col = reinterpret_cast<ub1 *>(&y);
      o.data_vxlmqx_col = reinterpret_cast<ub1 *>(out);
      o.has_nulls_vxlmqx_col = TRUE;
      o.nullbitvec_startidx_vxlmqx_col = 5;
      o.nullbitvec_vxlmqx_col = bits + 2;
      EXPECT_EQ(fn(&c1, &c2, nullptr, &o, 1), null_row ? OK : c.status) << "NULL " << null_row;
      ub8 got = 0;
      memcpy(&got, out, Width(c.d3));
      const ub8 mask = Width(c.d3) == 8 ? kM1 : (ub8{1} << (8 * Width(c.d3))) - 1;
      EXPECT_TRUE(SameStored(got, c.want & mask, c.d3)) << std::hex << got;
      EXPECT_EQ(bits[1], null_row || c.status == ZD ? 0x20 : 0x00);
      EXPECT_EQ(bits[0], 0x00);
      EXPECT_EQ(out[1], 0x5a5a5a5a5a5a5a5aULL);
      if (Width(c.d3) < 8) {
        EXPECT_EQ(out[0] >> (8 * Width(c.d3)), 0x5a5a5a5a5a5a5a5aULL >> (8 * Width(c.d3)));
      }
    }
  }
}

// A zero divisor with the output's flag clear: the call reports ZERO_DIV, DIV and MOD alike,
// and no NULL bit is read or written (a bit already set does not silence MOD).
void ZeroDivisorFlagClear(const vxlmpr_ctx_t &reg, vxlmpr_dtype d1) {
  for (vxloqc_opt_type op : {DIV, MOD}) {
    SCOPED_TRACE(testing::Message() << "column " << d1 << " op " << op);
    ub8 x = 7, y = 0, out = kM1;
    ub1 bits[1] = {0x01};
    vxlmqx_col_t c1{}, c2{}, o{};
    c1.data_vxlmqx_col = reinterpret_cast<ub1 *>(&x);
    c2.data_vxlmqx_col = reinterpret_cast<ub1 *>(&y);
    o.data_vxlmqx_col = reinterpret_cast<ub1 *>(&out);
    o.nullbitvec_vxlmqx_col = bits + 1;
    EXPECT_EQ(vxlmpr_bexpr_col_const_fp_get(&reg, d1, UB1, UB1, op)(&c1, &c2, nullptr, &o, 1), ZD);
    EXPECT_EQ(out & 0xff, 0u);
    EXPECT_EQ(bits[0], 0x01);
  }
}

TEST_F(ColumnConstArithTest, Ub8ColumnUnsignedConstant) {
  const Case cases[] = {
      {UB8, UB1, UB8, ADD, kM1, 1, 0, OOR},
      {UB8, UB1, UB8, ADD, kM1, 0, kM1, OK},
      {UB8, UB1, UB1, ADD, 200, 100, 44, OOR},
      {UB8, UB1, SB2, ADD, 200, 100, 300, OK},
      {UB8, UB1, SB1, SUB, 5, 7, S(-2), OK},
      {UB8, UB1, UB8, SUB, 5, 7, kM1 - 1, OOR},
      {UB8, UB1, UB1, SUB, 3, 5, 254, OOR},
      {UB8, UB8, SB8, SUB, 0, kM1, 1, OOR},
      {UB8, UB1, UB1, SUB, 300, 1, 43, OOR},
      {UB8, UB1, UB8, MUL, kTwo63, 2, 0, OOR},
      {UB8, UB1, SB8, MUL, kTwo63, 2, 0, OOR},
      {UB8, UB8, UB8, MUL, ub8{1} << 32, ub8{1} << 32, 0, OOR},
      {UB8, UB8, SB1, MUL, kM1, 0, 0, OK},
      {UB8, UB1, UB1, DIV, 1000, 2, 244, OK},
      {UB8, UB1, SB8, DIV, kM1, 1, kM1, OK},
      {UB8, UB4, SB8, DIV, 1000000000000, 3000000000, 333, OK},
      {UB8, UB4, SB8, MOD, 1000000000000, 3000000000, 1000000000, OK},
      {UB8, UB4, SB4, DIV, 1000000000000, 3000000000, 0, OK},
      {UB8, UB4, SB4, DIV, kM1, 3000000000, 1, OK},
      {UB8, UB4, UB1, DIV, 2 * 4294967295ULL, 4294967295, 2, OK},
      {UB8, UB4, SB1, DIV, 2 * 4294967295ULL, 4294967295, 0, OK},
      {UB8, UB4, SB2, MOD, 2 * 4294967295ULL, 4294967295, S(-2), OK},
      {UB8, UB4, SB2, DIV, kM1, 4294934528, 1, OK},
      {UB8, UB8, UB8, MOD, kM1, kM1, 0, OK},
      {UB8, UB1, UB1, DIV, 7, 0, 0, ZD},
      {UB8, UB8, UB1, MOD, 7, 0, 0, ZD},
      {UB8, UB1, FLT, ADD, 16777217, 0, F32(16777216.0f), OK},
      {UB8, UB1, DBL, ADD, (ub8{1} << 53) + 1, 0, F64(std::ldexp(1.0, 53)), OK},
      {UB8, UB4, FLT, ADD, 0, 16777217, F32(16777216.0f), OK},
      {UB8, UB8, FLT, MUL, kM1, kM1, F32(INFINITY), OOR},
      {UB8, UB8, FLT, MUL, kM1 - (ub8{1} << 39), kM1, F32(std::numeric_limits<float>::max()), OK},
      {UB8, UB8, DBL, MUL, kM1, kM1, F64(std::ldexp(1.0, 128)), OK},
  };
  RunWorked(reg_, cases, std::size(cases));
}

TEST_F(ColumnConstArithTest, Ub8ColumnSignedOrFloatingConstant) {
  const Case cases[] = {
      {UB8, SB1, UB1, ADD, 5, S(-10), 251, OOR},
      {UB8, SB1, SB1, ADD, 5, S(-10), S(-5), OK},
      {UB8, SB1, UB1, ADD, 300, S(-100), 200, OK},
      {UB8, SB1, SB1, SUB, 0, 1, S(-1), OK},
      {UB8, SB1, UB1, SUB, 0, 1, 255, OOR},
      {UB8, SB1, UB8, SUB, 0, 1, kM1, OOR},
      {UB8, SB1, SB1, SUB, 0, S(-128), S(-128), OOR},
      {UB8, SB1, SB2, SUB, 0, S(-128), 128, OK},
      {UB8, SB1, UB8, ADD, kM1, S(-1), kM1 - 1, OK},
      {UB8, SB1, SB8, ADD, kM1, S(-1), S(-2), OOR},
      {UB8, SB1, UB8, ADD, kM1, 1, 0, OOR},
      {UB8, SB1, SB1, MUL, 3, S(-2), S(-6), OK},
      {UB8, SB1, UB1, MUL, 3, S(-2), 250, OOR},
      {UB8, SB1, UB1, MUL, 0, S(-5), 0, OK},
      {UB8, SB1, SB8, MUL, kTwo63, S(-1), kTwo63, OK},
      {UB8, SB8, SB8, MUL, kTwo63, S(-1), kTwo63, OK},
      {UB8, SB1, SB8, MUL, kTwo63 - 1, 2, S(-2), OOR},
      {UB8, SB1, UB1, DIV, 10, S(-1), 0, OK},
      {UB8, SB1, UB4, DIV, 10, S(-1), 0, OK},
      {UB8, SB1, SB8, DIV, 10, S(-1), 0, OK},
      {UB8, SB1, SB1, MOD, 10, S(-3), 10, OK},
      {UB8, SB1, UB8, MOD, 10, S(-3), 10, OK},
      {UB8, SB1, UB8, DIV, kM1, S(-1), 1, OK},
      {UB8, SB1, SB8, DIV, kM1, S(-1), 1, OK},
      {UB8, SB1, UB8, MOD, kM1, S(-1), 0, OK},
      {UB8, SB1, UB8, DIV, kM1 - 1, S(-1), 0, OK},
      {UB8, SB1, UB8, MOD, kM1 - 1, S(-1), kM1 - 1, OK},
      {UB8, SB1, UB4, DIV, ub8{1} << 40, S(-1), 256, OK},
      {UB8, SB2, UB4, DIV, ub8{1} << 40, S(-1), 256, OK},
      {UB8, SB4, UB4, DIV, ub8{1} << 40, S(-1), 256, OK},
      {UB8, SB8, UB4, DIV, ub8{1} << 40, S(-1), 0, OK},
      {UB8, SB4, UB8, DIV, ub8{1} << 40, S(-1), 0, OK},
      {UB8, SB4, UB4, MOD, ub8{1} << 40, S(-1), 256, OK},
      {UB8, SB8, UB4, MOD, ub8{1} << 40, S(-1), 0, OK},
      {UB8, SB1, UB1, DIV, 1000, 2, 244, OK},
      {UB8, SB1, SB8, DIV, kM1, 1, kM1, OK},
      {UB8, SB2, UB8, MOD, 7, 300, 7, OK},
      {UB8, SB1, UB1, DIV, 7, 0, 0, ZD},
      {UB8, SB1, UB1, MOD, 7, 0, 0, ZD},
      {UB8, SB1, FLT, ADD, 16777217, 0, F32(16777216.0f), OK},
      {UB8, SB1, DBL, ADD, 16777217, 0, F64(16777217.0), OK},
      {UB8, SB1, FLT, ADD, kM1, 0, F32(std::ldexp(1.0f, 64)), OK},
      {UB8, SB1, DBL, ADD, kM1, 0, F64(std::ldexp(1.0, 64)), OK},
      {UB8, SB4, FLT, ADD, 1, 16777217, F32(16777216.0f), OK},
      {UB8, SB4, DBL, ADD, 1, 16777217, F64(16777218.0), OK},
      {UB8, DBL, FLT, ADD, 1, F64(16777217.0), F32(16777218.0f), OK},
      {UB8, SB8, DBL, SUB, 0, kTwo63, F64(std::ldexp(1.0, 63)), OK},
      {UB8, SB1, DBL, DIV, 10, S(-1), F64(-10.0), OK},
      {UB8, SB1, FLT, DIV, 1, 3, F32(1.0f / 3.0f), OK},
      {UB8, SB8, FLT, DIV, kM1, S(-1), F32(-std::ldexp(1.0f, 64)), OK},
      {UB8, SB8, FLT, MUL, kM1, kTwo63 - 1, F32(std::ldexp(1.0f, 127)), OK},
      {UB8, FLT, FLT, MUL, kM1, F32(3.4e38f), F32(INFINITY), OOR},
      {UB8, FLT, FLT, ADD, 5, F32(INFINITY), F32(INFINITY), OOR},
      {UB8, FLT, DBL, MUL, 0, F32(INFINITY), F64(NAN), OOR},
      {UB8, DBL, DBL, MUL, 0, F64(INFINITY), F64(NAN), OOR},
      {UB8, DBL, FLT, ADD, 1, F64(1e300), F32(INFINITY), OOR},
      {UB8, FLT, FLT, DIV, 5, F32(0.0f), F32(0.0f), ZD},
      {UB8, FLT, FLT, DIV, 5, F32(-0.0f), F32(0.0f), ZD},
      {UB8, DBL, DBL, DIV, 5, F64(NAN), F64(NAN), OK},
      {UB8, FLT, FLT, DIV, kM1, F32(1e-30f), F32(INFINITY), OK},
      {UB8, DBL, FLT, DIV, kM1, F64(1e-300), F32(INFINITY), OK},
  };
  RunWorked(reg_, cases, std::size(cases));
}

// Changed from the first statement of the rules: MOD by 0 with the output's flag clear and the
// row's bit already 1 reports ZERO_DIV (it was OK).
TEST_F(ColumnConstArithTest, Sb1Column) {
  const float fmax = std::numeric_limits<float>::max();
  const Case cases[] = {
      {SB1, UB1, SB1, ADD, 127, 1, S(-128), OOR},
      {SB1, UB1, UB1, ADD, 127, 1, 128, OK},
      {SB1, SB1, SB1, ADD, 127, 127, S(-2), OOR},
      {SB1, UB1, UB1, ADD, 127, 255, 126, OOR},
      {SB1, UB1, UB1, ADD, S(-128), 255, 127, OK},
      {SB1, UB1, UB1, ADD, S(-1), 0, 255, OOR},
      {SB1, UB1, UB1, ADD, S(-1), 1, 0, OK},
      {SB1, UB4, UB4, ADD, S(-5), 3, 4294967294, OOR},
      {SB1, UB8, UB8, ADD, S(-1), kM1, kM1 - 1, OK},
      {SB1, UB8, UB8, ADD, 1, kM1, 0, OOR},
      {SB1, SB8, SB8, ADD, S(-1), kTwo63, kTwo63 - 1, OOR},
      {SB1, SB1, SB1, SUB, S(-128), 1, 127, OOR},
      {SB1, SB1, SB1, SUB, S(-128), S(-1), S(-127), OK},
      {SB1, UB1, UB1, SUB, 0, 1, 255, OOR},
      {SB1, SB1, UB2, SUB, S(-128), 127, 65281, OOR},
      {SB1, SB1, UB8, SUB, 0, S(-1), 1, OK},
      {SB1, SB8, UB8, SUB, 0, kTwo63, kTwo63, OK},
      {SB1, UB8, SB8, SUB, 5, kTwo63, S(-(INT64_MAX - 4)), OK},
      {SB1, UB8, SB8, SUB, S(-5), kTwo63, kTwo63 - 5, OOR},
      {SB1, SB1, SB1, MUL, S(-128), S(-1), S(-128), OOR},
      {SB1, SB1, UB1, MUL, S(-128), S(-1), 128, OK},
      {SB1, SB1, SB1, MUL, 100, 100, 16, OOR},
      {SB1, SB1, UB2, MUL, 100, 100, 10000, OK},
      {SB1, UB1, UB2, MUL, S(-128), 255, 32896, OOR},
      {SB1, SB1, UB8, MUL, S(-128), 1, S(-128), OOR},
      {SB1, SB1, UB2, MUL, 1, S(-2), 65534, OOR},
      {SB1, SB1, UB8, MUL, S(-1), S(-1), 1, OK},
      {SB1, UB8, SB8, MUL, S(-1), kTwo63, kTwo63, OK},
      {SB1, UB8, SB8, MUL, S(-2), kTwo63, 0, OOR},
      {SB1, SB8, SB8, MUL, S(-128), ub8{1} << 56, kTwo63, OK},
      {SB1, SB8, SB8, MUL, S(-128), S(-(int64_t{1} << 56)), kTwo63, OOR},
      // The most negative value divided by -1: the quotient's low bits, no status.
      {SB1, SB1, SB1, DIV, S(-128), S(-1), S(-128), OK},
      {SB1, SB2, SB2, DIV, S(-128), S(-1), 128, OK},
      {SB1, SB8, SB8, DIV, S(-128), S(-1), 128, OK},
      {SB1, SB1, UB1, DIV, S(-128), S(-1), 128, OK},
      {SB1, SB1, UB4, DIV, S(-128), S(-1), 0, OK},
      {SB1, SB1, UB8, DIV, S(-128), S(-1), 0, OK},
      {SB1, SB8, UB4, DIV, S(-128), S(-1), 128, OK},
      {SB1, SB1, SB1, MOD, S(-128), S(-1), 0, OK},
      {SB1, UB1, SB1, DIV, S(-7), 2, S(-3), OK},
      {SB1, UB1, UB1, DIV, S(-7), 2, 253, OK},
      {SB1, UB1, UB4, DIV, S(-7), 2, (ub8{1} << 31) - 4, OK},
      {SB1, SB1, UB4, DIV, S(-7), 2, (ub8{1} << 31) - 4, OK},
      {SB1, UB1, UB8, DIV, S(-7), 2, kTwo63 - 4, OK},
      {SB1, UB1, SB1, MOD, S(-7), 2, S(-1), OK},
      {SB1, UB1, UB1, MOD, S(-7), 2, 255, OK},
      {SB1, UB1, UB2, MOD, S(-7), 2, 65535, OK},
      {SB1, UB1, UB4, MOD, S(-7), 2, 1, OK},
      {SB1, UB1, UB8, MOD, S(-7), 2, 1, OK},
      {SB1, UB4, SB1, MOD, S(-7), 2, S(-1), OK},
      {SB1, UB8, SB8, MOD, S(-7), 2, S(-1), OK},
      {SB1, UB1, UB1, DIV, S(-1), 2, 0, OK},
      {SB1, UB1, UB2, DIV, S(-1), 2, 0, OK},
      {SB1, UB1, UB4, DIV, S(-1), 2, 2147483647, OK},
      {SB1, UB1, UB8, DIV, S(-1), 2, 9223372036854775807ULL, OK},
      {SB1, UB2, SB1, DIV, 5, 300, 0, OK},
      {SB1, UB2, SB1, DIV, 100, 300, 0, OK},
      {SB1, UB2, SB1, DIV, S(-7), 300, 0, OK},
      {SB1, SB4, SB1, DIV, S(-7), 300, 0, OK},
      {SB1, UB4, SB1, DIV, S(-7), 300, 13, OK},
      {SB1, UB4, SB1, MOD, S(-7), 300, S(-67), OK},
      {SB1, UB8, SB1, DIV, S(-7), 300, 116, OK},
      {SB1, UB4, SB1, DIV, 5, 4294967295, S(-5), OK},
      {SB1, UB4, SB4, DIV, 5, 4294967295, S(-5), OK},
      {SB1, UB4, SB1, DIV, S(-7), 4294967295, 7, OK},
      {SB1, UB4, SB1, DIV, S(-7), 3000000000, 1, OK},
      {SB1, UB4, SB4, DIV, S(-7), 3000000000, 0, OK},
      {SB1, UB4, SB8, DIV, S(-7), 3000000000, 0, OK},
      {SB1, UB4, SB4, MOD, S(-7), 3000000000, S(-7), OK},
      {SB1, UB8, SB8, DIV, 5, kM1, S(-5), OK},
      {SB1, UB8, SB8, MOD, 5, kM1, 0, OK},
      {SB1, SB1, UB1, DIV, 100, S(-1), 156, OK},
      {SB1, SB1, UB4, DIV, 5, S(-1), 0, OK},
      {SB1, SB1, UB4, DIV, S(-1), S(-1), 1, OK},
      {SB1, SB8, UB4, DIV, 5, S(-1), (ub8{1} << 32) - 5, OK},
      {SB1, SB4, UB2, DIV, S(-128), S(-2), 64, OK},
      {SB1, UB2, SB8, DIV, 7, 0, 0, ZD},
      {SB1, SB8, UB4, MOD, 7, 0, 0, ZD},
      {SB1, UB1, FLT, DIV, 7, 2, F32(3.5f), OK},
      {SB1, SB1, DBL, DIV, S(-7), 2, F64(-3.5), OK},
      {SB1, UB1, FLT, DIV, 1, 3, F32(1.0f / 3.0f), OK},
      {SB1, UB1, FLT, DIV, S(-7), 0, F32(0.0f), ZD},
      {SB1, UB4, FLT, ADD, 1, 16777217, F32(16777216.0f), OK},
      {SB1, UB4, DBL, ADD, 1, 16777217, F64(16777218.0), OK},
      {SB1, UB8, FLT, ADD, 1, kM1, F32(std::ldexp(1.0f, 64)), OK},
      {SB1, UB8, DBL, ADD, 1, kM1, F64(std::ldexp(1.0, 64)), OK},
      {SB1, UB8, FLT, DIV, 1, kM1, F32(std::ldexp(1.0f, -64)), OK},
      {SB1, SB8, FLT, ADD, S(-128), kTwo63, F32(-std::ldexp(1.0f, 63)), OK},
      {SB1, SB8, DBL, ADD, S(-128), kTwo63, F64(-std::ldexp(1.0, 63)), OK},
      {SB1, FLT, FLT, MUL, S(-128), F32(3.4e38f), F32(-INFINITY), OOR},
      {SB1, FLT, FLT, SUB, S(-128), F32(fmax), F32(-fmax), OK},
      {SB1, DBL, DBL, MUL, 127, F64(fmax), F64(4.3215858023093165e40), OK},
      {SB1, DBL, FLT, MUL, 127, F64(fmax), F32(INFINITY), OOR},
      {SB1, DBL, FLT, MUL, 2, F64(1e300), F32(INFINITY), OOR},
      {SB1, FLT, FLT, ADD, 127, F32(INFINITY), F32(INFINITY), OOR},
      {SB1, DBL, DBL, MUL, 0, F64(INFINITY), F64(NAN), OOR},
      {SB1, DBL, DBL, SUB, 0, F64(NAN), F64(NAN), OOR},
      {SB1, DBL, FLT, DIV, 7, F64(0.3), F32(static_cast<float>(7 / 0.3)), OK},
      {SB1, FLT, FLT, DIV, 7, F32(0.3f), F32(7.0f / 0.3f), OK},
      {SB1, FLT, FLT, DIV, 7, F32(std::ldexp(1.0f, -149)), F32(INFINITY), OK},
      {SB1, DBL, FLT, DIV, S(-128), F64(1e-300), F32(-INFINITY), OK},
      {SB1, FLT, FLT, DIV, 7, F32(-0.0f), F32(0.0f), ZD},
      {SB1, DBL, DBL, DIV, 5, F64(0.0), F64(0.0), ZD},
      {SB1, DBL, FLT, DIV, 7, F64(NAN), F32(NAN), OK},
  };
  RunWorked(reg_, cases, std::size(cases));
  ZeroDivisorFlagClear(reg_, SB1);
}

// Changed as for SB1 columns: MOD by 0 with the flag clear and the bit already 1 is ZERO_DIV.
TEST_F(ColumnConstArithTest, Sb2Column) {
  const Case cases[] = {
      {SB2, UB1, SB2, ADD, 32767, 1, S(-32768), OOR},
      {SB2, UB1, UB2, ADD, 32767, 1, 32768, OK},
      {SB2, UB1, UB1, ADD, S(-1), 0, 255, OOR},
      {SB2, UB1, UB1, ADD, S(-1), 1, 0, OK},
      {SB2, UB8, UB8, ADD, S(-1), kM1, kM1 - 1, OK},
      {SB2, UB8, UB8, ADD, 1, kM1, 0, OOR},
      {SB2, UB4, UB4, ADD, S(-5), 3, 4294967294, OOR},
      {SB2, SB8, SB8, ADD, S(-1), kTwo63, kTwo63 - 1, OOR},
      {SB2, SB1, SB2, SUB, S(-32768), 1, 32767, OOR},
      {SB2, SB1, SB2, SUB, S(-32768), S(-1), S(-32767), OK},
      {SB2, SB1, UB8, SUB, 0, S(-1), 1, OK},
      {SB2, UB1, UB8, SUB, S(-1), 0, kM1, OOR},
      {SB2, UB8, SB8, SUB, 5, kTwo63, S(-(INT64_MAX - 4)), OK},
      {SB2, UB8, SB8, SUB, S(-5), kTwo63, kTwo63 - 5, OOR},
      {SB2, SB8, UB8, SUB, 0, kTwo63, kTwo63, OK},
      {SB2, SB4, SB4, SUB, 32767, S(-2147483648LL), S(-(2147483648LL - 32767)), OOR},
      {SB2, SB1, SB2, MUL, S(-32768), S(-1), S(-32768), OOR},
      {SB2, SB1, UB2, MUL, S(-32768), S(-1), 32768, OK},
      {SB2, SB1, UB8, MUL, S(-32768), 1, S(-32768), OOR},
      {SB2, SB2, UB4, MUL, S(-2), 1, (ub8{1} << 32) - 2, OOR},
      {SB2, UB1, UB2, MUL, 200, 200, 40000, OK},
      {SB2, UB1, SB2, MUL, 200, 200, S(-25536), OOR},
      {SB2, UB8, SB8, MUL, S(-1), kTwo63, kTwo63, OK},
      {SB2, UB8, SB8, MUL, S(-2), kTwo63, 0, OOR},
      {SB2, SB8, SB8, MUL, S(-32768), 281474976710656ULL, kTwo63, OK},
      {SB2, SB1, SB2, DIV, S(-32768), S(-1), S(-32768), OK},
      {SB2, SB2, SB2, DIV, S(-32768), S(-1), S(-32768), OK},
      {SB2, SB4, SB2, DIV, S(-32768), S(-1), S(-32768), OK},
      {SB2, SB8, SB2, DIV, S(-32768), S(-1), S(-32768), OK},
      {SB2, SB2, SB4, DIV, S(-32768), S(-1), 32768, OK},
      {SB2, SB1, UB2, DIV, S(-32768), S(-1), 32768, OK},
      {SB2, SB1, UB1, DIV, S(-32768), S(-1), 0, OK},
      {SB2, SB2, UB4, DIV, S(-32768), S(-1), 0, OK},
      {SB2, SB2, UB8, DIV, S(-32768), S(-1), 0, OK},
      {SB2, SB8, UB8, DIV, S(-32768), S(-1), 0, OK},
      {SB2, UB1, SB2, DIV, S(-7), 2, S(-3), OK},
      {SB2, UB1, UB4, DIV, S(-7), 2, (ub8{1} << 31) - 4, OK},
      {SB2, UB1, SB2, MOD, S(-7), 2, S(-1), OK},
      {SB2, UB1, UB1, MOD, S(-7), 2, 255, OK},
      {SB2, UB1, UB2, MOD, S(-7), 2, 65535, OK},
      {SB2, UB1, UB4, MOD, S(-7), 2, 1, OK},
      {SB2, UB4, UB4, MOD, S(-7), 2, 1, OK},
      {SB2, UB8, UB8, MOD, S(-7), 2, 1, OK},
      {SB2, SB1, UB8, MOD, S(-7), 2, 1, OK},
      {SB2, UB8, SB8, MOD, S(-7), 2, S(-1), OK},
      {SB2, UB1, UB2, DIV, S(-1), 2, 0, OK},
      {SB2, UB1, UB4, DIV, S(-1), 2, 2147483647, OK},
      {SB2, SB1, UB4, DIV, S(-1), 2, 2147483647, OK},
      {SB2, UB1, UB8, DIV, S(-1), 2, 9223372036854775807ULL, OK},
      {SB2, UB4, SB2, DIV, 5, 70000, 0, OK},
      {SB2, UB4, SB2, DIV, S(-5), 70000, S(-4180), OK},
      {SB2, SB4, SB2, DIV, S(-5), 70000, 0, OK},
      {SB2, SB8, SB2, DIV, S(-5), 70000, 0, OK},
      {SB2, UB8, SB2, DIV, S(-5), 70000, S(-8749), OK},
      {SB2, UB4, SB2, MOD, S(-5), 70000, S(-18245), OK},
      {SB2, SB4, SB2, MOD, S(-5), 70000, S(-5), OK},
      {SB2, UB4, SB1, DIV, S(-7), 4294967295, 7, OK},
      {SB2, UB4, SB1, DIV, S(-7), 3000000000, 1, OK},
      {SB2, UB4, SB4, DIV, S(-5), 3000000000, 0, OK},
      {SB2, UB4, SB4, MOD, S(-5), 3000000000, S(-5), OK},
      {SB2, UB8, SB8, DIV, 5, kM1, S(-5), OK},
      {SB2, UB8, SB8, MOD, 5, kM1, 0, OK},
      {SB2, SB1, UB1, DIV, 300, S(-1), 212, OK},
      {SB2, UB1, UB1, DIV, S(-300), 1, 212, OK},
      {SB2, SB1, UB4, DIV, 5, S(-1), 0, OK},
      {SB2, SB1, UB4, DIV, S(-1), S(-1), 1, OK},
      {SB2, UB4, SB1, DIV, 7, 0, 0, ZD},
      {SB2, SB2, UB8, MOD, 7, 0, 0, ZD},
      {SB2, UB1, FLT, DIV, 7, 2, F32(3.5f), OK},
      {SB2, SB1, DBL, DIV, S(-7), 2, F64(-3.5), OK},
      {SB2, UB1, FLT, DIV, S(-7), 0, F32(0.0f), ZD},
      {SB2, UB4, FLT, ADD, 1, 16777217, F32(16777216.0f), OK},
      {SB2, UB4, DBL, ADD, 1, 16777217, F64(16777218.0), OK},
      {SB2, UB8, FLT, ADD, 1, kM1, F32(std::ldexp(1.0f, 64)), OK},
      {SB2, UB8, DBL, ADD, 1, kM1, F64(std::ldexp(1.0, 64)), OK},
      {SB2, UB8, FLT, DIV, 1, kM1, F32(std::ldexp(1.0f, -64)), OK},
      {SB2, SB8, DBL, ADD, S(-32768), kTwo63, F64(-(std::ldexp(1.0, 63) + 32768.0)), OK},
      {SB2, FLT, FLT, MUL, S(-32768), F32(3.4e38f), F32(-INFINITY), OOR},
      {SB2, DBL, FLT, MUL, 2, F64(1e300), F32(INFINITY), OOR},
      {SB2, FLT, FLT, ADD, 5, F32(INFINITY), F32(INFINITY), OOR},
      {SB2, DBL, DBL, MUL, 0, F64(INFINITY), F64(NAN), OOR},
      {SB2, DBL, DBL, SUB, 0, F64(NAN), F64(NAN), OOR},
      {SB2, DBL, FLT, DIV, 7, F64(0.3), F32(static_cast<float>(7 / 0.3)), OK},
      {SB2, FLT, FLT, DIV, 7, F32(0.3f), F32(7.0f / 0.3f), OK},
      {SB2, FLT, FLT, DIV, 7, F32(std::ldexp(1.0f, -149)), F32(INFINITY), OK},
      {SB2, FLT, FLT, DIV, 7, F32(-0.0f), F32(0.0f), ZD},
      {SB2, DBL, FLT, DIV, 7, F64(NAN), F32(NAN), OK},
  };
  RunWorked(reg_, cases, std::size(cases));
  ZeroDivisorFlagClear(reg_, SB2);
}

TEST_F(ColumnConstArithTest, Sb4ColumnUnsignedConstant) {
  const ub8 m31 = S(-(int64_t{1} << 31)), t31 = ub8{1} << 31, t32 = ub8{1} << 32;
  const Case cases[] = {
      {SB4, UB1, UB1, ADD, S(-1), 0, 255, OOR},
      {SB4, UB1, UB1, ADD, 255, 0, 255, OK},
      {SB4, UB1, UB1, SUB, 0, 1, 255, OOR},
      {SB4, UB1, UB1, SUB, 300, 1, 43, OOR},
      {SB4, UB1, UB1, SUB, 5, 1, 4, OK},
      {SB4, UB1, UB4, ADD, S(-200), 200, 0, OK},
      {SB4, UB1, UB4, ADD, S(-201), 200, 4294967295, OOR},
      {SB4, UB1, UB4, ADD, t31 - 1, 200, 2147483847, OK},
      {SB4, UB1, SB1, ADD, S(-128), 255, 127, OK},
      {SB4, UB1, SB1, ADD, S(-383), 255, S(-128), OK},
      {SB4, UB1, SB4, ADD, 2147483392, 255, t31 - 1, OK},
      {SB4, UB1, SB4, ADD, t31 - 1, 255, S(-2147483394), OOR},
      {SB4, UB4, SB4, ADD, m31, t32 - 1, t31 - 1, OK},
      {SB4, UB4, SB4, ADD, S(-1), t32 - 1, S(-2), OOR},
      {SB4, UB4, SB4, SUB, 0, t32 - 1, 1, OOR},
      {SB4, UB1, UB8, ADD, S(-5), 5, 0, OK},
      {SB4, UB1, UB8, ADD, S(-6), 5, kM1, OOR},
      {SB4, UB8, UB8, ADD, S(-1), kM1, kM1 - 1, OK},
      {SB4, UB8, UB8, ADD, 1, kM1, 0, OOR},
      {SB4, UB8, UB1, ADD, 1, kM1, 0, OOR},
      {SB4, UB8, UB1, ADD, 0, kM1, 255, OOR},
      {SB4, UB8, SB8, ADD, S(-1), kTwo63, kTwo63 - 1, OK},
      {SB4, UB8, SB8, ADD, 0, kTwo63, kTwo63, OOR},
      {SB4, UB8, SB8, SUB, 0, kTwo63, kTwo63, OK},
      {SB4, UB8, SB8, MUL, S(-1), kTwo63, kTwo63, OK},
      {SB4, UB8, SB8, MUL, 1, kTwo63, kTwo63, OOR},
      {SB4, UB8, SB8, MUL, 2, kTwo63, 0, OOR},
      {SB4, UB4, SB4, MUL, S(-1), t31, m31, OK},
      {SB4, UB4, SB4, MUL, 1, t31, m31, OOR},
      {SB4, UB4, UB4, MUL, 65535, 65536, 4294901760, OK},
      {SB4, UB4, UB4, MUL, 65536, 65536, 0, OOR},
      {SB4, UB4, UB4, MUL, S(-1), 65536, 4294901760, OOR},
      {SB4, UB4, UB4, MUL, S(-1), 0, 0, OK},
      {SB4, UB2, UB4, MUL, 65537, 65535, 4294967295, OK},
      {SB4, UB2, UB4, MUL, 65538, 65535, 65534, OOR},
      {SB4, UB2, UB1, DIV, S(-7), 256, 0, OK},
      {SB4, UB4, UB1, DIV, S(-7), 256, 255, OK},
      {SB4, UB2, UB1, MOD, S(-7), 256, 249, OK},
      {SB4, UB4, UB1, MOD, S(-7), 256, 249, OK},
      {SB4, UB4, UB1, DIV, S(-7), 255, 0, OK},
      {SB4, UB4, SB1, DIV, 1000, 128, 7, OK},
      {SB4, UB4, SB1, MOD, 1000, 128, 104, OK},
      {SB4, UB4, SB1, DIV, S(-1000), 128, S(-8), OK},
      {SB4, UB4, SB1, MOD, S(-1000), 128, 24, OK},
      {SB4, UB4, SB1, DIV, S(-1000), t32 - 128, 7, OK},
      {SB4, UB4, SB4, DIV, 10, t32 - 1, S(-10), OK},
      {SB4, UB4, SB4, MOD, 10, t32 - 1, 0, OK},
      {SB4, UB4, SB1, DIV, 1000, t32 - 1, 24, OK},
      {SB4, UB4, UB1, DIV, 10, t32 - 1, 0, OK},
      {SB4, UB4, SB4, DIV, m31, t31, 1, OK},
      {SB4, UB4, SB4, DIV, t31 - 1, t31, 0, OK},
      {SB4, UB4, UB4, DIV, S(-10), 3, 1431655762, OK},
      {SB4, UB4, UB4, MOD, S(-10), 3, 0, OK},
      {SB4, UB4, UB4, DIV, 10, 3, 3, OK},
      {SB4, UB4, UB4, MOD, 10, 3, 1, OK},
      {SB4, UB1, UB8, DIV, S(-7), 2, kTwo63 - 4, OK},
      {SB4, UB1, UB8, MOD, S(-7), 2, 1, OK},
      {SB4, UB1, UB4, DIV, S(-7), 2, 2147483644, OK},
      {SB4, UB1, UB4, MOD, S(-7), 2, 1, OK},
      {SB4, UB1, SB8, DIV, S(-7), 2, S(-3), OK},
      {SB4, UB1, SB8, MOD, S(-7), 2, S(-1), OK},
      {SB4, UB8, SB8, DIV, m31, kM1, t31, OK},
      {SB4, UB8, SB8, MOD, m31, kM1, 0, OK},
      {SB4, UB8, SB8, DIV, 5, kM1, S(-5), OK},
      {SB4, UB8, UB4, DIV, S(-1), t32, t32 - 1, OK},
      {SB4, UB8, UB4, MOD, S(-1), t32, t32 - 1, OK},
      {SB4, UB8, UB4, DIV, S(-1), t32 - 1, 1, OK},
      {SB4, UB8, SB4, DIV, S(-1), t31, S(-1), OK},
      {SB4, UB8, SB4, DIV, S(-1), kM1 - t31 + 1, 0, OK},
      // The most negative SB4 divided by -1 in a signed 32-bit division: the quotient's low
      // bits, out of range; the remainder 0, no status.
      {SB4, UB4, SB4, DIV, m31, t32 - 1, m31, OOR},
      {SB4, UB4, SB2, DIV, m31, t32 - 1, 0, OOR},
      {SB4, UB4, SB1, DIV, m31, t32 - 1, 0, OOR},
      {SB4, UB4, SB4, MOD, m31, t32 - 1, 0, OK},
      {SB4, UB8, SB4, DIV, m31, kM1, m31, OOR},
      {SB4, UB8, SB4, MOD, m31, kM1, 0, OK},
      {SB4, UB8, SB8, DIV, 7, 0, 0, ZD},
      {SB4, UB1, UB1, MOD, 7, 0, 0, ZD},
      {SB4, UB1, FLT, ADD, 16777217, 0, F32(16777216.0f), OK},
      {SB4, UB4, FLT, ADD, 0, t32 - 1, F32(4294967296.0f), OK},
      {SB4, UB8, FLT, ADD, 0, kM1, F32(std::ldexp(1.0f, 64)), OK},
      {SB4, UB8, DBL, ADD, 0, kM1, F64(std::ldexp(1.0, 64)), OK},
      {SB4, UB8, DBL, SUB, 0, (ub8{1} << 53) + 1, F64(-std::ldexp(1.0, 53)), OK},
      {SB4, UB1, FLT, DIV, 1, 3, F32(1.0f / 3.0f), OK},
      {SB4, UB1, DBL, DIV, 1, 3, F64(1.0 / 3.0), OK},
      {SB4, UB8, FLT, DIV, m31, kM1, F32(-std::ldexp(1.0f, -33)), OK},
      {SB4, UB8, FLT, MUL, m31, kM1, F32(-std::ldexp(1.0f, 95)), OK},
  };
  RunWorked(reg_, cases, std::size(cases));
}

// Changed: with the output's flag clear a zero divisor reports ZERO_DIV for MOD too (it
// reported nothing).
TEST_F(ColumnConstArithTest, Sb4ColumnSignedOrFloatingConstant) {
  const ub8 m31 = S(-(int64_t{1} << 31)), t31 = ub8{1} << 31, t32 = ub8{1} << 32;
  const float fmax = std::numeric_limits<float>::max();
  const double mid = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  const Case cases[] = {
      {SB4, SB1, UB1, ADD, 0, S(-1), 255, OOR},
      {SB4, SB1, UB1, ADD, 256, S(-1), 255, OK},
      {SB4, SB1, SB4, ADD, t31 - 1, 1, m31, OOR},
      {SB4, SB4, SB4, SUB, 0, m31, m31, OOR},
      {SB4, SB4, SB4, SUB, S(-1), m31, t31 - 1, OK},
      {SB4, SB4, UB4, SUB, 0, m31, t31, OK},
      {SB4, SB4, UB4, SUB, t31 - 1, m31, t32 - 1, OK},
      {SB4, SB2, SB4, MUL, 65536, S(-32768), m31, OK},
      {SB4, SB2, SB4, MUL, S(-65536), S(-32768), m31, OOR},
      {SB4, SB8, SB8, ADD, 1, kTwo63 - 1, kTwo63, OOR},
      {SB4, SB8, SB8, ADD, S(-1), kTwo63 - 1, kTwo63 - 2, OK},
      {SB4, SB8, SB8, SUB, S(-1), kTwo63, kTwo63 - 1, OK},
      {SB4, SB8, SB8, SUB, 0, kTwo63, kTwo63, OOR},
      {SB4, SB8, SB8, MUL, 2, ub8{1} << 62, kTwo63, OOR},
      {SB4, SB8, SB8, MUL, S(-2), ub8{1} << 62, kTwo63, OK},
      {SB4, SB8, SB4, ADD, S(-1), t31, t31 - 1, OK},
      {SB4, SB8, SB4, ADD, 0, t31, m31, OOR},
      {SB4, SB8, UB4, MUL, 1, t31, t31, OK},
      {SB4, SB8, UB4, MUL, S(-1), t31, t31, OOR},
      {SB4, SB8, UB4, MUL, 2, t31, 0, OOR},
      {SB4, SB8, UB4, SUB, 5, t32, 5, OOR},
      {SB4, SB8, UB1, ADD, S(-255), t32 + 255, 0, OOR},
      {SB4, SB8, UB1, ADD, S(-256), t32 + 255, 255, OOR},
      {SB4, SB8, UB8, ADD, 0, kTwo63, kTwo63, OOR},
      {SB4, SB8, UB8, SUB, 0, kTwo63, kTwo63, OK},
      {SB4, SB8, UB8, SUB, m31, kTwo63, kTwo63 - t31, OK},
      {SB4, SB8, UB8, ADD, t31 - 1, kTwo63 - 1, kTwo63 + t31 - 2, OK},
      {SB4, SB1, UB8, MUL, S(-1), S(-1), 1, OK},
      {SB4, SB4, UB8, MUL, m31, m31, ub8{1} << 62, OK},
      {SB4, SB1, UB8, MUL, S(-2), 1, kM1 - 1, OOR},
      {SB4, SB1, UB8, MUL, 2, S(-1), kM1 - 1, OOR},
      {SB4, SB1, UB8, MUL, 0, S(-5), 0, OK},
      {SB4, SB8, UB8, MUL, 0, kTwo63, 0, OK},
      {SB4, SB8, UB8, MUL, S(-1), kTwo63, kTwo63, OK},
      {SB4, SB8, UB8, MUL, 1, kTwo63, kTwo63, OOR},
      {SB4, SB8, UB8, MUL, 2, kTwo63, 0, OOR},
      {SB4, SB8, UB8, MUL, t31 - 1, ub8{1} << 40, S(-(int64_t{1} << 40)), OOR},
      {SB4, SB1, UB1, DIV, S(-6), 3, 254, OK},
      {SB4, SB1, UB4, DIV, S(-6), 3, 1431655763, OK},
      {SB4, SB1, UB8, DIV, S(-6), 3, 6148914691236517203ULL, OK},
      {SB4, SB1, SB8, DIV, S(-6), 3, S(-2), OK},
      {SB4, SB1, UB1, MOD, S(-7), 3, 255, OK},
      {SB4, SB1, UB4, MOD, S(-7), 3, 0, OK},
      {SB4, SB1, UB8, MOD, S(-7), 3, 0, OK},
      {SB4, SB1, SB8, MOD, S(-7), 3, S(-1), OK},
      {SB4, SB1, UB1, DIV, 300, 3, 100, OK},
      {SB4, SB1, UB1, DIV, S(-300), 3, 156, OK},
      {SB4, SB1, UB1, DIV, S(-6), S(-1), 6, OK},
      {SB4, SB1, UB1, DIV, 10, S(-1), 246, OK},
      {SB4, SB1, UB2, DIV, 1, S(-1), 65535, OK},
      {SB4, SB1, UB4, DIV, 7, S(-1), 0, OK},
      {SB4, SB1, UB4, DIV, S(-1), S(-1), 1, OK},
      {SB4, SB1, UB4, MOD, S(-2), S(-1), 4294967294, OK},
      {SB4, SB1, UB8, DIV, 7, S(-1), 0, OK},
      {SB4, SB1, UB8, MOD, 7, S(-1), 7, OK},
      {SB4, SB1, UB8, DIV, S(-1), S(-1), 1, OK},
      {SB4, SB2, SB1, DIV, 1000, 256, 3, OK},
      {SB4, SB2, SB1, MOD, 1000, 256, S(-24), OK},
      {SB4, SB2, SB1, DIV, S(-1000), 256, S(-3), OK},
      {SB4, SB2, SB1, MOD, S(-1000), 256, 24, OK},
      {SB4, SB8, SB1, DIV, 1000, 256, 3, OK},
      {SB4, SB8, SB1, MOD, 1000, 256, S(-24), OK},
      {SB4, SB8, SB1, DIV, S(-1000), 256, S(-3), OK},
      {SB4, SB8, SB1, MOD, S(-1000), 256, 24, OK},
      {SB4, SB2, UB1, DIV, 1000, 256, 3, OK},
      {SB4, SB2, UB1, MOD, 1000, 256, 232, OK},
      {SB4, SB4, SB4, DIV, m31, m31, 1, OK},
      {SB4, SB4, SB4, MOD, m31, m31, 0, OK},
      {SB4, SB4, SB4, DIV, 7, m31, 0, OK},
      {SB4, SB4, SB4, MOD, 7, m31, 7, OK},
      {SB4, SB4, SB1, DIV, 1000, 3, 77, OK},
      {SB4, SB8, UB4, DIV, S(-6), 3, 1431655763, OK},
      {SB4, SB8, UB4, DIV, S(-6), S(-3), 2, OK},
      {SB4, SB8, UB4, DIV, 7, S(-3), 4294967294, OK},
      {SB4, SB8, UB4, MOD, S(-7), S(-3), 4294967295, OK},
      {SB4, SB8, UB4, DIV, S(-6), t32, 0, OK},
      {SB4, SB8, UB4, DIV, t31 - 1, t32, 0, OK},
      {SB4, SB8, UB4, MOD, S(-6), t32, 4294967290, OK},
      {SB4, SB8, UB4, MOD, 7, t32, 7, OK},
      {SB4, SB8, UB1, DIV, m31, S(-1), 0, OK},
      {SB4, SB8, UB1, MOD, m31, S(-1), 0, OK},
      {SB4, SB8, UB1, DIV, 7, S(-1), 249, OK},
      {SB4, SB8, SB1, DIV, m31 + 1, 300, S(-6), OK},
      {SB4, SB8, SB4, DIV, m31, t31, S(-1), OK},
      {SB4, SB8, SB4, DIV, m31, S(-(int64_t{1} << 31) - 1), 0, OK},
      {SB4, SB8, UB8, DIV, S(-6), 3, 6148914691236517203ULL, OK},
      {SB4, SB8, UB8, DIV, S(-6), S(-1), 0, OK},
      {SB4, SB8, UB8, DIV, S(-1), S(-1), 1, OK},
      {SB4, SB8, UB8, MOD, S(-7), S(-1), kM1 - 6, OK},
      {SB4, SB8, UB8, DIV, S(-6), kTwo63, 1, OK},
      // -2^31 by -1 in wider divisions.
      {SB4, SB1, SB8, DIV, m31, S(-1), t31, OK},
      {SB4, SB1, SB8, MOD, m31, S(-1), 0, OK},
      {SB4, SB1, UB4, DIV, m31, S(-1), 0, OK},
      {SB4, SB1, UB4, MOD, m31, S(-1), t31, OK},
      {SB4, SB1, UB8, DIV, m31, S(-1), 0, OK},
      {SB4, SB1, UB8, MOD, m31, S(-1), kM1 - t31 + 1, OK},
      {SB4, SB8, UB2, DIV, m31, S(-1), 0, OK},
      {SB4, SB8, UB2, MOD, m31, S(-1), 0, OK},
      {SB4, SB8, UB4, DIV, m31, S(-1), t31, OK},
      {SB4, SB8, UB4, MOD, m31, S(-1), 0, OK},
      {SB4, SB1, FLT, DIV, m31, S(-1), F32(2147483648.0f), OK},
      {SB4, SB1, DBL, DIV, m31, S(-1), F64(2147483648.0), OK},
      // -2^31 by -1 in a signed 32-bit division: the quotient's low bits, out of range, no trap.
      {SB4, SB4, SB4, DIV, m31, S(-1), m31, OOR},
      {SB4, SB1, SB4, DIV, m31, S(-1), m31, OOR},
      {SB4, SB2, SB2, DIV, m31, S(-1), 0, OOR},
      {SB4, SB4, SB1, MOD, m31, S(-1), 0, OK},
      {SB4, SB1, UB1, DIV, 7, 0, 0, ZD},
      {SB4, SB8, SB8, DIV, 5, t32, 0, OK},
      {SB4, SB1, FLT, ADD, 16777217, 0, F32(16777216.0f), OK},
      {SB4, SB4, FLT, ADD, 0, 16777217, F32(16777216.0f), OK},
      {SB4, SB8, DBL, ADD, 0, (ub8{1} << 53) + 1, F64(std::ldexp(1.0, 53)), OK},
      {SB4, SB4, DBL, MUL, t31 - 1, t31 - 1, F64(4611686014132420608.0), OK},
      {SB4, SB8, FLT, MUL, m31, kTwo63, F32(std::ldexp(1.0f, 94)), OK},
      {SB4, SB1, FLT, DIV, 1, 3, F32(1.0f / 3.0f), OK},
      {SB4, SB1, DBL, DIV, 1, 3, F64(1.0 / 3.0), OK},
      {SB4, FLT, FLT, ADD, 16777217, F32(1.0f), F32(16777216.0f), OK},
      {SB4, DBL, FLT, ADD, 16777217, F64(0.5), F32(16777216.0f), OK},
      {SB4, FLT, FLT, ADD, t31 - 1, F32(fmax), F32(fmax), OK},
      {SB4, FLT, FLT, MUL, 2, F32(fmax), F32(INFINITY), OOR},
      {SB4, FLT, FLT, MUL, 1, F32(fmax), F32(fmax), OK},
      {SB4, FLT, DBL, MUL, 2, F32(fmax), F64(2.0 * fmax), OK},
      {SB4, DBL, FLT, ADD, 0, F64(mid), F32(INFINITY), OOR},
      {SB4, DBL, FLT, ADD, t31 - 1, F64(std::nextafter(mid, 0.0)), F32(fmax), OK},
      {SB4, DBL, FLT, SUB, 0, F64(-1e39), F32(INFINITY), OOR},
      {SB4, DBL, FLT, DIV, 3, F64(3.0000001), F32(0.99999994f), OK},
      {SB4, DBL, FLT, DIV, 1, F64(1e-300), F32(INFINITY), OK},
      {SB4, DBL, FLT, DIV, S(-1), F64(1e-300), F32(-INFINITY), OK},
      {SB4, DBL, FLT, DIV, 0, F64(1e-300), F32(0.0f), OK},
      {SB4, DBL, FLT, DIV, 5, F64(INFINITY), F32(0.0f), OK},
      {SB4, DBL, FLT, DIV, S(-5), F64(INFINITY), F32(-0.0f), OK},
      {SB4, FLT, DBL, DIV, 5, F32(-0.0f), F64(0.0), ZD},
      {SB4, FLT, FLT, DIV, 5, F32(NAN), F32(NAN), OK},
      {SB4, DBL, DBL, DIV, 5, F64(NAN), F64(NAN), OK},
      {SB4, FLT, FLT, ADD, 5, F32(NAN), F32(NAN), OOR},
      {SB4, DBL, FLT, SUB, 5, F64(NAN), F32(NAN), OOR},
      {SB4, DBL, DBL, MUL, 5, F64(NAN), F64(NAN), OOR},
      {SB4, DBL, DBL, MUL, 0, F64(INFINITY), F64(NAN), OOR},
      {SB4, DBL, DBL, MUL, t31 - 1, F64(1e300), F64(INFINITY), OOR},
      {SB4, DBL, DBL, MUL, 0, F64(1e300), F64(0.0), OK},
  };
  RunWorked(reg_, cases, std::size(cases));
  ZeroDivisorFlagClear(reg_, SB4);
}

TEST_F(ColumnConstArithTest, Sb8ColumnUnsignedConstant) {
  const ub8 t31 = ub8{1} << 31, t32 = ub8{1} << 32, t60 = ub8{1} << 60;
  const Case cases[] = {
      {SB8, UB1, SB8, ADD, kTwo63 - 1, 1, kTwo63, OOR},
      {SB8, UB1, SB8, SUB, kTwo63, 1, kTwo63 - 1, OOR},
      {SB8, UB1, SB8, ADD, kTwo63, 255, kTwo63 + 255, OK},
      {SB8, UB1, UB1, ADD, S(-200), 200, 0, OK},
      {SB8, UB1, UB1, ADD, S(-201), 200, 255, OOR},
      {SB8, UB1, UB1, ADD, 56, 200, 0, OOR},
      {SB8, UB8, SB8, ADD, kTwo63, kM1, kTwo63 - 1, OK},
      {SB8, UB8, SB8, ADD, kTwo63 + 1, kM1, kTwo63, OOR},
      {SB8, UB8, SB8, ADD, S(-1), kTwo63, kTwo63 - 1, OK},
      {SB8, UB8, SB8, ADD, 0, kTwo63, kTwo63, OOR},
      {SB8, UB8, UB8, ADD, S(-1), kM1, kM1 - 1, OK},
      {SB8, UB8, UB8, ADD, kTwo63, kM1, kTwo63 - 1, OK},
      {SB8, UB8, UB8, ADD, 1, kM1, 0, OOR},
      {SB8, UB8, UB1, ADD, 1, kM1, 0, OOR},
      {SB8, UB8, UB1, ADD, kTwo63, kM1, 255, OOR},
      {SB8, UB8, SB8, SUB, 0, kTwo63, kTwo63, OK},
      {SB8, UB8, SB8, SUB, S(-1), kTwo63, kTwo63 - 1, OOR},
      {SB8, UB8, SB8, SUB, kTwo63 - 1, kM1, kTwo63, OK},
      {SB8, UB8, SB8, SUB, kTwo63 - 2, kM1, kTwo63 - 1, OOR},
      {SB8, UB1, UB8, SUB, 5, 5, 0, OK},
      {SB8, UB1, UB8, SUB, 4, 5, kM1, OOR},
      {SB8, UB1, UB8, SUB, S(-1), 5, kM1 - 5, OOR},
      {SB8, UB8, SB8, MUL, S(-1), kTwo63, kTwo63, OK},
      {SB8, UB8, SB8, MUL, 1, kTwo63, kTwo63, OOR},
      {SB8, UB8, SB8, MUL, 0, kTwo63, 0, OK},
      {SB8, UB8, UB1, MUL, S(-1), kTwo63, 0, OOR},
      {SB8, UB8, SB8, MUL, S(-1), kM1, 1, OOR},
      {SB8, UB8, UB8, MUL, 1, kM1, kM1, OK},
      {SB8, UB8, UB8, MUL, 2, kM1, kM1 - 1, OOR},
      {SB8, UB8, UB8, MUL, S(-1), kM1, 1, OOR},
      {SB8, UB8, UB8, MUL, 0, kM1, 0, OK},
      {SB8, UB1, UB8, MUL, S(-5), 0, 0, OK},
      {SB8, UB1, UB8, MUL, S(-5), 1, kM1 - 4, OOR},
      {SB8, UB4, UB4, MUL, 1, t32 - 1, 4294967295, OK},
      {SB8, UB4, UB4, MUL, S(-1), t32 - 1, 1, OOR},
      {SB8, UB1, UB8, DIV, S(-7), 2, kTwo63 - 4, OK},
      {SB8, UB1, UB8, MOD, S(-7), 2, 1, OK},
      {SB8, UB1, UB4, DIV, S(-7), 2, 4294967293, OK},
      {SB8, UB1, UB4, MOD, S(-7), 2, 4294967295, OK},
      {SB8, UB1, SB8, DIV, S(-7), 2, S(-3), OK},
      {SB8, UB1, SB8, MOD, S(-7), 2, S(-1), OK},
      {SB8, UB2, UB1, DIV, 1000, 3, 77, OK},
      {SB8, UB4, SB4, DIV, 10, t32 - 1, S(-10), OK},
      {SB8, UB4, SB4, MOD, 10, t32 - 1, 0, OK},
      {SB8, UB4, SB8, DIV, 10, t32 - 1, 0, OK},
      {SB8, UB4, SB8, MOD, 10, t32 - 1, 10, OK},
      {SB8, UB4, SB1, DIV, 1000, t32 - 128, S(-7), OK},
      {SB8, UB4, SB1, MOD, 1000, t32 - 128, 104, OK},
      {SB8, UB4, SB1, DIV, S(-1000), 128, S(-7), OK},
      {SB8, UB4, SB1, MOD, S(-1000), 128, S(-104), OK},
      {SB8, UB8, UB1, DIV, S(-7), 256, 255, OK},
      {SB8, UB8, UB1, MOD, S(-7), 256, 249, OK},
      {SB8, UB8, UB1, DIV, S(-7), 255, 0, OK},
      {SB8, UB8, UB1, MOD, S(-7), 255, 249, OK},
      {SB8, UB8, SB8, DIV, 5, kM1, S(-5), OK},
      {SB8, UB8, SB8, MOD, 5, kM1, 0, OK},
      {SB8, UB8, SB8, DIV, kTwo63, kTwo63, 1, OK},
      {SB8, UB8, SB8, MOD, kTwo63, kTwo63, 0, OK},
      {SB8, UB8, SB8, DIV, kTwo63 - 1, kTwo63, 0, OK},
      {SB8, UB8, SB8, MOD, kTwo63 - 1, kTwo63, kTwo63 - 1, OK},
      // -2^63 by a constant that the output turns into -1: the quotient's low bits, out of
      // range, no trap.
      {SB8, UB8, SB8, DIV, kTwo63, kM1, kTwo63, OOR},
      {SB8, UB8, SB8, MOD, kTwo63, kM1, 0, OK},
      {SB8, UB8, UB8, DIV, S(-1), kTwo63, 1, OK},
      {SB8, UB8, UB8, MOD, S(-1), kTwo63, kTwo63 - 1, OK},
      {SB8, UB8, UB8, DIV, S(-1), kM1, 1, OK},
      {SB8, UB8, UB8, MOD, S(-1), kM1, 0, OK},
      {SB8, UB8, UB8, DIV, kTwo63, kM1, 0, OK},
      {SB8, UB8, UB8, MOD, kTwo63, kM1, kTwo63, OK},
      {SB8, UB8, UB4, DIV, S(-1), t32, 4294967295, OK},
      {SB8, UB8, UB4, MOD, S(-1), t32, 4294967295, OK},
      {SB8, UB8, UB4, DIV, S(-1), t32 - 1, 0, OK},
      {SB8, UB8, UB4, MOD, S(-1), t32 - 1, 4294967295, OK},
      {SB8, UB8, SB4, DIV, S(-1), t31, S(-1), OK},
      {SB8, UB8, SB4, MOD, S(-1), t31, t31 - 1, OK},
      {SB8, UB8, SB4, DIV, S(-1), kM1 - t31 + 1, 0, OK},
      {SB8, UB8, SB8, DIV, 5, t32, 0, OK},
      {SB8, UB8, SB8, DIV, S(-5), t32, 0, OK},
      {SB8, UB1, UB1, DIV, 7, 0, 0, ZD},
      {SB8, UB8, SB8, DIV, 7, 0, 0, ZD},
      {SB8, UB1, FLT, ADD, kTwo63 - 1, 0, F32(std::ldexp(1.0f, 63)), OK},
      {SB8, UB1, DBL, ADD, kTwo63 - 1, 0, F64(std::ldexp(1.0, 63)), OK},
      {SB8, UB1, FLT, ADD, 16777217, 0, F32(16777216.0f), OK},
      {SB8, UB1, DBL, ADD, (ub8{1} << 53) + 1, 0, F64(std::ldexp(1.0, 53)), OK},
      {SB8, UB1, FLT, ADD, t60 + (ub8{1} << 36) + 1, 0,
       F32(std::ldexp(1.0f, 60) + std::ldexp(1.0f, 37)), OK},
      {SB8, UB1, DBL, ADD, t60 + (ub8{1} << 36) + 1, 0,
       F64(std::ldexp(1.0, 60) + std::ldexp(1.0, 36)), OK},
      {SB8, UB4, FLT, ADD, 0, t32 - 1, F32(4294967296.0f), OK},
      {SB8, UB8, FLT, SUB, 0, (ub8{1} << 53) + 1, F32(-std::ldexp(1.0f, 53)), OK},
      {SB8, UB8, DBL, SUB, 0, (ub8{1} << 53) + 1, F64(-std::ldexp(1.0, 53)), OK},
      {SB8, UB8, DBL, ADD, kTwo63, kM1, F64(std::ldexp(1.0, 63)), OK},
      {SB8, UB8, FLT, ADD, kTwo63 - 1, kM1, F32(3.0f * std::ldexp(1.0f, 63)), OK},
      {SB8, UB8, FLT, MUL, kTwo63, kM1, F32(-std::ldexp(1.0f, 127)), OK},
      {SB8, UB8, DBL, MUL, kTwo63, kM1, F64(-std::ldexp(1.0, 127)), OK},
      {SB8, UB1, FLT, DIV, 1, 3, F32(1.0f / 3.0f), OK},
      {SB8, UB1, DBL, DIV, 1, 3, F64(1.0 / 3.0), OK},
      {SB8, UB8, FLT, DIV, kTwo63, kM1, F32(-0.5f), OK},
      {SB8, UB8, DBL, DIV, kTwo63, kM1, F64(-0.5), OK},
  };
  RunWorked(reg_, cases, std::size(cases));
  ZeroDivisorFlagClear(reg_, SB8);
}

TEST_F(ColumnConstArithTest, Sb8ColumnSignedOrFloatingConstant) {
  const float fmax = std::numeric_limits<float>::max();
  const ub8 t62 = ub8{1} << 62;
  const Case cases[] = {
      {SB8, SB1, UB1, ADD, 300, 1, 45, OOR},
      {SB8, SB1, UB1, ADD, 254, 1, 255, OK},
      {SB8, SB1, UB1, ADD, S(-1), 1, 0, OK},
      {SB8, SB1, UB1, ADD, 256, S(-1), 255, OK},
      {SB8, SB1, UB1, ADD, 0, S(-1), 255, OOR},
      {SB8, SB1, SB8, ADD, kTwo63 - 1, 1, kTwo63, OOR},
      {SB8, SB1, SB1, SUB, S(-128), 1, 127, OOR},
      {SB8, SB8, UB8, SUB, kTwo63 - 1, kTwo63, kM1, OK},
      {SB8, SB8, UB8, SUB, S(-1), kTwo63, kTwo63 - 1, OK},
      {SB8, SB8, UB8, SUB, 0, 1, kM1, OOR},
      {SB8, SB1, UB8, ADD, S(-5), 5, 0, OK},
      {SB8, SB1, UB8, ADD, S(-5), 4, kM1, OOR},
      {SB8, SB1, UB8, MUL, S(-(int64_t{1} << 62)), S(-2), kTwo63, OK},
      {SB8, SB1, UB8, MUL, kTwo63, S(-1), kTwo63, OK},
      {SB8, SB1, UB8, MUL, kTwo63, S(-2), 0, OOR},
      {SB8, SB1, UB8, MUL, 1, S(-2), kM1 - 1, OOR},
      {SB8, SB1, UB8, MUL, 2, S(-1), kM1 - 1, OOR},
      {SB8, SB1, UB8, MUL, 0, S(-7), 0, OK},
      {SB8, SB1, SB8, MUL, t62, 2, kTwo63, OOR},
      {SB8, SB1, SB8, MUL, S(-(int64_t{1} << 62)), 2, kTwo63, OK},
      // -2^63 by -1: the quotient's low bits, out of range; the remainder 0; no trap.
      {SB8, SB8, SB8, DIV, kTwo63, S(-1), kTwo63, OOR},
      {SB8, SB1, SB8, DIV, kTwo63, S(-1), kTwo63, OOR},
      {SB8, SB8, SB8, MOD, kTwo63, S(-1), 0, OK},
      {SB8, SB1, SB4, DIV, kTwo63, S(-1), 0, OOR},
      {SB8, SB4, SB8, MUL, 65535, 65536, 4294901760, OK},
      {SB8, SB4, UB4, MUL, 65535, 65536, 4294901760, OK},
      {SB8, SB4, UB4, MUL, 65536, 65536, 0, OOR},
      {SB8, SB4, UB2, MUL, 255, 257, 65535, OK},
      {SB8, SB1, UB1, DIV, S(-300), 1, 212, OK},
      {SB8, SB1, UB1, DIV, 10, S(-1), 246, OK},
      {SB8, SB1, UB2, DIV, 1, S(-1), 65535, OK},
      {SB8, SB1, UB4, DIV, 10, S(-1), 0, OK},
      {SB8, SB1, UB4, DIV, S(-8589934590LL), S(-1), 4294967294, OK},
      {SB8, SB1, UB4, MOD, S(-10), S(-1), 4294967286, OK},
      {SB8, SB8, UB4, DIV, 10, S(-1), 4294967286, OK},
      {SB8, SB8, UB4, MOD, S(-10), S(-1), 0, OK},
      {SB8, SB1, UB8, DIV, S(-7), 2, kTwo63 - 4, OK},
      {SB8, SB1, UB8, MOD, S(-7), 2, 1, OK},
      {SB8, SB1, SB8, DIV, S(-7), 2, S(-3), OK},
      {SB8, SB1, SB8, MOD, S(-7), 2, S(-1), OK},
      {SB8, SB1, UB8, MOD, S(-10), 3, 0, OK},
      {SB8, SB1, SB8, MOD, S(-10), 3, S(-1), OK},
      {SB8, SB1, UB8, DIV, 7, S(-1), 0, OK},
      {SB8, SB1, UB8, MOD, 7, S(-1), 7, OK},
      {SB8, SB1, UB8, DIV, S(-1), S(-1), 1, OK},
      {SB8, SB2, SB1, DIV, 1000, 256, 3, OK},
      {SB8, SB2, SB1, MOD, 1000, 256, S(-24), OK},
      {SB8, SB2, UB1, DIV, 1000, 256, 3, OK},
      {SB8, SB2, UB1, MOD, 1000, 256, 232, OK},
      {SB8, SB1, SB1, DIV, 1000, 3, 77, OK},
      {SB8, SB2, UB2, DIV, 7, 0, 0, ZD},
      {SB8, SB8, SB8, MOD, 7, 0, 0, ZD},
      {SB8, SB1, FLT, ADD, 16777217, 0, F32(16777216.0f), OK},
      {SB8, SB4, FLT, ADD, 0, 16777217, F32(16777216.0f), OK},
      {SB8, SB8, FLT, ADD, 0, 16777217, F32(16777216.0f), OK},
      {SB8, SB1, DBL, ADD, (ub8{1} << 53) + 1, 0, F64(std::ldexp(1.0, 53)), OK},
      {SB8, SB8, DBL, DIV, (ub8{1} << 53) + 1, (ub8{1} << 53) + 1, F64(1.0), OK},
      {SB8, SB8, FLT, MUL, kTwo63, kTwo63, F32(std::ldexp(1.0f, 126)), OK},
      {SB8, SB1, FLT, DIV, 1, 3, F32(1.0f / 3.0f), OK},
      {SB8, SB1, DBL, DIV, 1, 3, F64(1.0 / 3.0), OK},
      {SB8, SB1, FLT, DIV, kTwo63, S(-1), F32(std::ldexp(1.0f, 63)), OK},
      {SB8, FLT, FLT, ADD, kTwo63 - 1, F32(fmax), F32(fmax), OK},
      {SB8, FLT, FLT, MUL, 2, F32(fmax), F32(INFINITY), OOR},
      {SB8, FLT, DBL, MUL, 2, F32(fmax), F64(2.0 * fmax), OK},
      {SB8, DBL, FLT, ADD, 16777217, F64(0.5), F32(16777216.0f), OK},
      {SB8, DBL, FLT, DIV, 3, F64(3.0000001), F32(0.99999994f), OK},
      {SB8, DBL, FLT, DIV, kTwo63 - 1, F64(1e39),
       F32(static_cast<float>(std::ldexp(1.0, 63) / 1e39)), OK},
      {SB8, DBL, FLT, SUB, 0, F64(-1e39), F32(INFINITY), OOR},
      {SB8, DBL, FLT, DIV, 5, F64(INFINITY), F32(0.0f), OK},
      {SB8, DBL, FLT, DIV, S(-5), F64(INFINITY), F32(-0.0f), OK},
      {SB8, FLT, FLT, DIV, 5, F32(NAN), F32(NAN), OK},
      {SB8, DBL, FLT, DIV, 5, F64(NAN), F32(NAN), OK},
      {SB8, FLT, DBL, ADD, 5, F32(NAN), F64(NAN), OOR},
      {SB8, DBL, DBL, MUL, 5, F64(NAN), F64(NAN), OOR},
      {SB8, DBL, DBL, DIV, 5, F64(-0.0), F64(0.0), ZD},
  };
  RunWorked(reg_, cases, std::size(cases));
}

TEST_F(ColumnConstArithTest, FloatingColumn) {
  const float fmax = std::numeric_limits<float>::max();
  const Case cases[] = {
      {FLT, SB1, FLT, MUL, F32(3.0e38f), 2, F32(INFINITY), OOR},
      {FLT, SB1, DBL, MUL, F32(3.0e38f), 2, F64(2.0 * static_cast<double>(3.0e38f)), OK},
      {FLT, DBL, FLT, ADD, F32(fmax), F64(1e31), F32(fmax), OK},
      {FLT, DBL, FLT, ADD, F32(fmax), F64(2e31), F32(INFINITY), OOR},
      {DBL, SB1, FLT, ADD, F64(1e300), 0, F32(INFINITY), OOR},
      {DBL, UB1, FLT, DIV, F64(1e300), 1, F32(INFINITY), OK},
      {DBL, DBL, FLT, ADD, F64(16777217.0), F64(0.5), F32(16777216.0f), OK},
      {FLT, UB1, FLT, ADD, F32(NAN), 1, F32(NAN), OOR},
      {DBL, SB4, DBL, SUB, F64(NAN), 1, F64(NAN), OOR},
      {FLT, UB1, DBL, MUL, F32(NAN), 1, F64(NAN), OOR},
      {FLT, UB1, FLT, DIV, F32(NAN), 1, F32(NAN), OK},
      {FLT, DBL, FLT, DIV, F32(2.0f), F64(NAN), F32(NAN), OK},
      {DBL, FLT, DBL, ADD, F64(2.0), F32(NAN), F64(NAN), OOR},
      {FLT, SB4, FLT, DIV, F32(2.0f), 0, F32(0.0f), ZD},
      {DBL, DBL, DBL, DIV, F64(2.0), F64(0.0), F64(0.0), ZD},
      {FLT, FLT, FLT, DIV, F32(-2.0f), F32(-0.0f), F32(0.0f), ZD},
      {FLT, FLT, FLT, DIV, F32(2.0f), F32(INFINITY), F32(0.0f), OK},
      {FLT, DBL, FLT, DIV, F32(-2.0f), F64(INFINITY), F32(-0.0f), OK},
      {FLT, FLT, FLT, DIV, F32(INFINITY), F32(INFINITY), F32(NAN), OK},
      {DBL, FLT, FLT, DIV, F64(1e300), F32(INFINITY), F32(NAN), OK},
      {FLT, DBL, FLT, DIV, F32(3.0f), F64(3.0000001), F32(0.99999994f), OK},
      {FLT, DBL, FLT, DIV, F32(3.0e38f), F64(1e39),
       F32(static_cast<float>(static_cast<double>(3.0e38f) / 1e39)), OK},
      {FLT, UB8, FLT, ADD, F32(1.0f), kM1, F32(std::ldexp(1.0f, 64)), OK},
      {FLT, UB8, FLT, ADD, F32(0.0f), kTwo63 + 1, F32(std::ldexp(1.0f, 63)), OK},
      {DBL, UB8, DBL, ADD, F64(0.0), kTwo63 + 1, F64(std::ldexp(1.0, 63)), OK},
      {FLT, SB4, FLT, ADD, F32(0.0f), 16777217, F32(16777216.0f), OK},
      {FLT, SB4, DBL, ADD, F32(0.0f), 16777217, F64(16777217.0), OK},
  };
  RunWorked(reg_, cases, std::size(cases));
}

// Changed: a zero divisor with the output's flag clear reports ZERO_DIV even where the row's bit
// is already set (it was OK, the row counting as NULL).
TEST_F(ColumnConstArithTest, FloatingRemainder) {
  const ub8 m31 = S(-(int64_t{1} << 31));
  const Case cases[] = {
      {SB1, UB1, DBL, MOD, S(-7), 3, F64(-1.0), OK},
      {SB1, SB1, DBL, MOD, 7, S(-3), F64(1.0), OK},
      {SB1, UB1, DBL, MOD, S(-6), 3, F64(-0.0), OK},
      {UB8, UB1, DBL, MOD, kM1, 10, F64(6.0), OK},
      {SB8, UB1, DBL, MOD, (ub8{1} << 53) + 1, 2, F64(0.0), OK},
      {UB4, UB1, FLT, MOD, (ub8{1} << 24) + 1, 2, F32(1.0f), OK},
      {DBL, DBL, FLT, MOD, F64(1e308), F64(7e307), F32(INFINITY), OK},
      {FLT, UB1, FLT, MOD, F32(INFINITY), 3, F32(NAN), OK},
      {DBL, SB1, DBL, MOD, F64(-INFINITY), 3, F64(NAN), OK},
      {FLT, FLT, FLT, MOD, F32(5.0f), F32(INFINITY), F32(5.0f), OK},
      {DBL, DBL, DBL, MOD, F64(-5.5), F64(-INFINITY), F64(-5.5), OK},
      {SB4, DBL, DBL, MOD, 7, F64(NAN), F64(NAN), OK},
      {FLT, FLT, FLT, MOD, F32(NAN), F32(0.0f), F32(0.0f), ZD},
      {FLT, FLT, DBL, MOD, F32(1.0f), F32(-0.0f), F64(0.0), ZD},
      {FLT, FLT, FLT, MOD, F32(1.0f), F32(std::ldexp(1.0f, -149)), F32(0.0f), OK},
      {SB4, SB1, DBL, MOD, m31, S(-1), F64(-0.0), OK},
      {SB8, SB8, FLT, MOD, kTwo63, S(-1), F32(-0.0f), OK},
  };
  RunWorked(reg_, cases, std::size(cases));
  // Zero constant over five rows, rows 1 and 3 NULL beforehand; then every row NULL.
  const vxlmpr_bexpr_col_const_fp fn = Get(SB4, UB1, DBL, MOD);
  sb4 x[5] = {1, 2, 3, 4, 5};
  ub1 zero = 0, bits[1] = {0b01010};
  double out[5];
  memset(out, 0x77, sizeof out);
  vxlmqx_col_t c1{}, c2{}, o{};
  c1.data_vxlmqx_col = reinterpret_cast<ub1 *>(x);
  c2.data_vxlmqx_col = &zero;
  o.data_vxlmqx_col = reinterpret_cast<ub1 *>(out);
  o.has_nulls_vxlmqx_col = TRUE;
  o.nullbitvec_vxlmqx_col = bits + 1;
  EXPECT_EQ(fn(&c1, &c2, nullptr, &o, 5), ZD);
  EXPECT_EQ(bits[0], 0b11111);
  memset(out, 0x77, sizeof out);
  EXPECT_EQ(fn(&c1, &c2, nullptr, &o, 5), OK);
  EXPECT_EQ(bits[0], 0b11111);
  for (double d : out) EXPECT_EQ(F64(d), F64(0.0));
  EXPECT_EQ(fn(&c1, &c2, nullptr, &o, 0), OK);
  // The flag clear and the row's bit set: ZERO_DIV, the bit untouched.
  o.has_nulls_vxlmqx_col = FALSE;
  bits[0] = 0x01;
  EXPECT_EQ(fn(&c1, &c2, nullptr, &o, 1), ZD);
  EXPECT_EQ(bits[0], 0x01);
}

// A refusing cell answers ERROR for every row count, 0 included, and leaves the output's values
// and NULL bits as they were, whatever the operands; the same types into FLOAT or DOUBLE compute.
TEST_F(ColumnConstArithTest, RefusingCells) {
  for (vxloqc_opt_type op : kClauses)
    for (const auto &[d1, d2, d3] : {std::array{FLT, UB1, UB1}, std::array{DBL, SB8, SB4},
                                     std::array{SB4, FLT, UB8}, std::array{UB8, DBL, SB8}}) {
      SCOPED_TRACE(testing::Message() << d1 << " " << d2 << " " << d3 << " op " << op);
      ub8 x[2] = {F64(NAN), 0}, y = 0, out[2] = {0x1111, 0x2222};
      ub1 bits[1] = {0x02};
      vxlmqx_col_t c1{}, c2{}, o{};
      c1.data_vxlmqx_col = reinterpret_cast<ub1 *>(x);
      c2.data_vxlmqx_col = reinterpret_cast<ub1 *>(&y);
      c2.has_nulls_vxlmqx_col = TRUE;
      o.data_vxlmqx_col = reinterpret_cast<ub1 *>(out);
      o.has_nulls_vxlmqx_col = TRUE;
      o.nullbitvec_vxlmqx_col = bits + 1;
      for (ub4 n : {0u, 1u, 2u}) {
        EXPECT_EQ(Get(d1, d2, d3, op)(&c1, &c2, nullptr, &o, n), VXLMPR_DTYPE_RET_ERROR);
        EXPECT_EQ(out[0], 0x1111u);
        EXPECT_EQ(out[1], 0x2222u);
        EXPECT_EQ(bits[0], 0x02);
      }
      EXPECT_NE(Get(d1, d2, DBL, op)(&c1, &c2, nullptr, &o, 0), VXLMPR_DTYPE_RET_ERROR);
    }
}

// Per column type: refusing, floating remainder, GREATEST/LEAST, unchecked ADD/SUB/MUL and the
// cells that detect a condition, as the classification gives them.
consteval std::array<std::array<int, 5>, 10> KindsByColumn() {
  using vxlmpr_arith_cells::Kind;
  std::array<std::array<int, 5>, 10> t{};
  for (size_t p1 = 0; p1 < 10; ++p1)
    for (vxlmpr_dtype d2 : kTypes)
      for (vxlmpr_dtype d3 : kTypes)
        for (vxloqc_opt_type op : kClauses) {
          const Kind k = vxlmpr_arith_cells::CellKind(kTypes[p1], d2, d3, op);
          ++t[p1][k == Kind::kError           ? 0
                  : k == Kind::kFloatMod      ? 1
                  : k == Kind::kGreatestLeast ? 2
                  : k == Kind::kUnchecked     ? 3
                                              : 4];
        }
  return t;
}
static_assert(KindsByColumn() == std::array<std::array<int, 5>, 10>{{{112, 20, 168, 47, 353},
                                                                     {112, 20, 168, 39, 361},
                                                                     {112, 20, 168, 23, 377},
                                                                     {112, 20, 168, 0, 400},
                                                                     {112, 20, 168, 36, 364},
                                                                     {112, 20, 168, 30, 370},
                                                                     {112, 20, 168, 18, 382},
                                                                     {112, 20, 168, 0, 400},
                                                                     {560, 20, 40, 0, 80},
                                                                     {560, 20, 40, 0, 80}}});

// Named entries of the table behave as their cells: 0 (UB1 UB1 UB1 ADD), 7 (UB1 UB1 UB2 ADD),
// 560 (UB1 FLOAT UB1 ADD, refusing), 2,100 (UB8 UB1 UB1 ADD), 4,200 to 4,202 (SB4 UB1 UB1 ADD,
// SUB, MUL) and 6,999 (DOUBLE DOUBLE DOUBLE LEAST).
TEST_F(ColumnConstArithTest, NamedEntriesBehaveAsTheirCells) {
  const vxlmpr_bexpr_col_const_fp *fp =
      reg_.vxlmpr_bexpr_col_const_ctx->fp_vxlmpr_bexpr_col_const_ctx;
  struct Entry {
    size_t idx;
    ub8 x, y, want;
    ub1 status;
  };
  const Entry entries[] = {
      {0, 200, 100, 44, OOR},
      {7, 200, 100, 300, OK},
      {560, 1, F32(1.0f), 0x5a, VXLMPR_DTYPE_RET_ERROR},
      {2100, 300, 1, 45, OOR},
      {4200, S(-1), 1, 0, OK},
      {4201, 300, 1, 43, OOR},
      {4202, S(-2), 200, 112, OOR},
      {6999, F64(2.0), F64(-0.5), F64(-0.5), OK},
  };
  for (const Entry &e : entries) {
    SCOPED_TRACE(e.idx);
    ub8 x = e.x, y = e.y, out = 0x5a;
    vxlmqx_col_t c1{}, c2{}, o{};
    c1.data_vxlmqx_col = reinterpret_cast<ub1 *>(&x);
    c2.data_vxlmqx_col = reinterpret_cast<ub1 *>(&y);
    o.data_vxlmqx_col = reinterpret_cast<ub1 *>(&out);
    EXPECT_EQ(fp[e.idx](&c1, &c2, nullptr, &o, 1), e.status);
    const size_t w = e.idx == 6999 ? 8 : e.idx == 7 ? 2 : 1;
    EXPECT_EQ(out & (w == 8 ? kM1 : (ub8{1} << (8 * w)) - 1), e.want);
  }
}

// The contract's own worked rows. Changed: a zero divisor under MOD with the output's flag clear
// and the row's bit 1 reports ZERO_DIV (it reported nothing).
TEST_F(ColumnConstArithTest, ContractRows) {
  const Case cases[] = {
      {SB4, SB4, SB4, ADD, 2147483647, 1, S(-2147483648LL), OOR},
      {SB4, SB4, SB8, ADD, 2147483647, 1, 2147483648, OK},
      {UB1, UB1, UB1, ADD, 200, 100, 44, OOR},
      {SB4, UB1, UB1, DIV, 7, 0, 0, ZD},
      {SB1, SB1, SB1, DIV, S(-128), S(-1), S(-128), OK},
      {SB4, UB4, UB4, DIV, S(-10), 3, 1431655762, OK},
      {SB4, UB4, SB4, DIV, 10, 4294967295, S(-10), OK},
      {SB4, UB1, UB1, DIV, 300, 1, 44, OK},
      {SB4, SB8, SB4, DIV, 5, ub8{1} << 32, 0, OK},
      {SB4, SB4, SB4, DIV, S(-7), 2, S(-3), OK},
      {SB4, SB4, SB4, MOD, S(-7), 2, S(-1), OK},
      {FLT, FLT, FLT, ADD, F32(3.0e38f), F32(3.0e38f), F32(INFINITY), OOR},
      {FLT, FLT, DBL, ADD, F32(3.0e38f), F32(3.0e38f), F64(2.0 * static_cast<double>(3.0e38f)), OK},
      {DBL, SB4, FLT, ADD, F64(1e300), 1, F32(INFINITY), OOR},
      {DBL, DBL, FLT, SUB, F64(1e300), F64(1e300), F32(INFINITY), OOR},
      {DBL, UB1, FLT, MUL, F64(1e300), 0, F32(NAN), OOR},
      {SB4, UB1, FLT, ADD, 16777217, 0, F32(16777216.0f), OK},
      {FLT, FLT, FLT, DIV, F32(1.0f), F32(-0.0f), F32(0.0f), ZD},
      {FLT, DBL, FLT, DIV, F32(1.0f), F64(NAN), F32(NAN), OK},
      {FLT, FLT, FLT, DIV, F32(3.0e38f), F32(0.5f), F32(INFINITY), OK},
      {DBL, UB1, DBL, MOD, F64(7.5), 2, F64(1.5), OK},
      {DBL, UB1, DBL, MOD, F64(-7.5), 2, F64(-1.5), OK},
      {DBL, DBL, DBL, MOD, F64(7.5), F64(-0.0), F64(0.0), ZD},
      {FLT, UB1, FLT, MOD, F32(INFINITY), 2, F32(NAN), OK},
  };
  RunWorked(reg_, cases, std::size(cases));
  ZeroDivisorFlagClear(reg_, SB4);
  // An overflow in row 0 and a fitting row 1: both stored, OUT_OF_RANGE; with the flag clear a
  // row whose bit is 1 still reports; nrows 0 touches nothing.
  ub1 x[2] = {200, 1}, y = 100, out[3] = {0, 0, 0x5a}, bits[1] = {0x01};
  vxlmqx_col_t c1{}, c2{}, o{};
  c1.data_vxlmqx_col = x;
  c2.data_vxlmqx_col = &y;
  o.data_vxlmqx_col = out;
  o.nullbitvec_vxlmqx_col = bits + 1;
  const vxlmpr_bexpr_col_const_fp add = Get(UB1, UB1, UB1, ADD);
  EXPECT_EQ(add(&c1, &c2, nullptr, &o, 2), OOR);
  EXPECT_EQ(out[0], 44);
  EXPECT_EQ(out[1], 101);
  EXPECT_EQ(out[2], 0x5a);
  EXPECT_EQ(bits[0], 0x01);
  o.has_nulls_vxlmqx_col = TRUE;
  EXPECT_EQ(add(&c1, &c2, nullptr, &o, 1), OK);
  out[0] = 0x77;
  EXPECT_EQ(add(&c1, &c2, nullptr, &o, 0), OK);
  EXPECT_EQ(out[0], 0x77);
}

// NULL bit numbers are start index + row in 32 bits: rows past 2^32 - 1 wrap to bit 0, which
// lies just below the vector's anchor, 512 MiB above the bits just under 2^32.
TEST_F(ColumnConstArithTest, NullIndexesWrapAt2To32) {
  const size_t span = (size_t{1} << 29) + 16;
  ub1 *buf = static_cast<ub1 *>(calloc(span, 1));
  ASSERT_NE(buf, nullptr);
  ub1 *anchor = buf + span - 8;
  sb8 x[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8];
  sb8 zero = 0;
  vxlmqx_col_t c1{}, c2{}, o{};
  c1.data_vxlmqx_col = reinterpret_cast<ub1 *>(x);
  c2.data_vxlmqx_col = reinterpret_cast<ub1 *>(&zero);
  o.data_vxlmqx_col = reinterpret_cast<ub1 *>(out);
  o.has_nulls_vxlmqx_col = TRUE;
  o.nullbitvec_startidx_vxlmqx_col = 0xfffffffcu;  // rows 0-3 at the top, rows 4-7 at 0-3
  o.nullbitvec_vxlmqx_col = anchor;
  vxlmqxra2_bv_bitset(anchor, 0xfffffffdu);  // row 1 NULL
  vxlmqxra2_bv_bitset(anchor, 2u);           // row 6 NULL
  EXPECT_EQ(Get(SB8, SB8, SB8, DIV)(&c1, &c2, nullptr, &o, 8), ZD);
  for (ub4 i = 0; i < 8; ++i) {
    EXPECT_TRUE(vxlmqxra2_bv_bittest(anchor, 0xfffffffcu + i)) << i;
    EXPECT_EQ(out[i], 0) << i;
  }
  EXPECT_FALSE(vxlmqxra2_bv_bittest(anchor, 4u));
  EXPECT_FALSE(vxlmqxra2_bv_bittest(anchor, 0xfffffffbu));
  EXPECT_EQ(Get(SB8, SB8, SB8, MOD)(&c1, &c2, nullptr, &o, 8), OK);  // every row NULL now
  free(buf);
}

// An overflow counts only in a row that is not NULL, at any start index; rows after it are
// written.
TEST_F(ColumnConstArithTest, OverflowInANullRowIsNotReported) {
  const vxlmpr_bexpr_col_const_fp fn = Get(UB1, UB1, UB1, ADD);
  ub1 x[3] = {200, 1, 2}, y = 100, out[3] = {};
  ub1 bits[4] = {};
  vxlmqx_col_t c1{}, c2{}, o{};
  c1.data_vxlmqx_col = x;
  c2.data_vxlmqx_col = &y;
  o.data_vxlmqx_col = out;
  o.nullbitvec_startidx_vxlmqx_col = 13;
  o.nullbitvec_vxlmqx_col = bits + 4;
  bits[2] = 1u << 5;  // bit 13: row 0
  o.has_nulls_vxlmqx_col = TRUE;
  EXPECT_EQ(fn(&c1, &c2, nullptr, &o, 3), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(out[0], 44);
  EXPECT_EQ(out[1], 101);
  EXPECT_EQ(out[2], 102);
  o.has_nulls_vxlmqx_col = FALSE;
  EXPECT_EQ(fn(&c1, &c2, nullptr, &o, 3), VXLMPR_DTYPE_RET_OUT_OF_RANGE);
  o.has_nulls_vxlmqx_col = TRUE;
  bits[2] = 1u << 6;  // bit 14: row 1
  EXPECT_EQ(fn(&c1, &c2, nullptr, &o, 3), VXLMPR_DTYPE_RET_OUT_OF_RANGE);
  EXPECT_EQ(bits[2], 1u << 6);  // the checked kernels never write NULL bits
}

// A zero divisor with no NULL vector: 0 stored, ZERO_DIV, no NULL bit read or written (the
// vector pointer is null, so a touch would fault); with a vector, only rows not yet NULL
// become NULL, and all-NULL rows report nothing.
TEST_F(ColumnConstArithTest, ZeroDivisor) {
  for (vxloqc_opt_type op : {DIV, MOD})
    for (vxlmpr_dtype d3 : {SB4, DBL, FLT}) {
      SCOPED_TRACE(testing::Message() << op << " " << d3);
      const vxlmpr_bexpr_col_const_fp fn = Get(SB4, d3 == SB4 ? SB4 : DBL, d3, op);
      sb4 x[4] = {5, -7, 0, 9};
      double zero = -0.0;
      sb4 izero = 0;
      ub8 out[4];
      memset(out, 0x77, sizeof out);
      vxlmqx_col_t c1{}, c2{}, o{};
      c1.data_vxlmqx_col = reinterpret_cast<ub1 *>(x);
      c2.data_vxlmqx_col =
          d3 == SB4 ? reinterpret_cast<ub1 *>(&izero) : reinterpret_cast<ub1 *>(&zero);
      o.data_vxlmqx_col = reinterpret_cast<ub1 *>(out);
      EXPECT_EQ(fn(&c1, &c2, nullptr, &o, 4), VXLMPR_DTYPE_RET_ZERO_DIV);
      for (int i = 0; i < 4; ++i) {
        ub8 got = 0;
        memcpy(&got, reinterpret_cast<ub1 *>(out) + i * Width(d3), Width(d3));
        EXPECT_EQ(got, 0u) << i;  // +0.0 for floating outputs
      }
      ub1 bits[2] = {0xff, 0b1010'0000};  // rows 1 and 3 NULL at start 4
      o.has_nulls_vxlmqx_col = TRUE;
      o.nullbitvec_startidx_vxlmqx_col = 4;
      o.nullbitvec_vxlmqx_col = bits + 2;
      EXPECT_EQ(fn(&c1, &c2, nullptr, &o, 4), VXLMPR_DTYPE_RET_ZERO_DIV);
      EXPECT_EQ(bits[1], 0xf0);
      EXPECT_EQ(bits[0], 0xff);
      EXPECT_EQ(fn(&c1, &c2, nullptr, &o, 4), VXLMPR_DTYPE_RET_OK);  // every row NULL now
      EXPECT_EQ(fn(&c1, &c2, nullptr, &o, 0), VXLMPR_DTYPE_RET_OK);
    }
  // A NaN divisor is not zero.
  double nan = NAN;
  float x = 3, out = 0;
  vxlmqx_col_t c1{}, c2{}, o{};
  c1.data_vxlmqx_col = reinterpret_cast<ub1 *>(&x);
  c2.data_vxlmqx_col = reinterpret_cast<ub1 *>(&nan);
  o.data_vxlmqx_col = reinterpret_cast<ub1 *>(&out);
  EXPECT_EQ(Get(FLT, DBL, FLT, DIV)(&c1, &c2, nullptr, &o, 1), VXLMPR_DTYPE_RET_OK);
  EXPECT_TRUE(std::isnan(out));
}

// ERROR kernels return 3 for any row count, touching nothing (null columns included).
TEST_F(ColumnConstArithTest, ErrorKernels) {
  for (vxloqc_opt_type op : kClauses) {
    EXPECT_EQ(Get(UB1, FLT, UB1, op)(nullptr, nullptr, nullptr, nullptr, 0),
              VXLMPR_DTYPE_RET_ERROR);
    EXPECT_EQ(Get(DBL, UB1, SB8, op)(nullptr, nullptr, nullptr, nullptr, 5),
              VXLMPR_DTYPE_RET_ERROR);
  }
}

}  // namespace

}  // namespace kernels_column_const_arith_test
