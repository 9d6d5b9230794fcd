// vxlmpr_unary_math through its lookup: the table's named entries and sharing (by behaviour),
// the two failure conventions on multi-row tiles, worked values, the defined store into every
// integer type, nrows 0 and no allocation. Every value of every entry is checked against
// Python's math by unary_math_check.py; here are the tile-level rules.
#include "kernels/math/unary_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "../support/splitmix.h"
#include "alloc_counter.h"
#include "kernels/registry/kernel_registry_module.h"

namespace kernels_unary_math_test {

namespace {

constexpr vxlmpr_dtype UB1 = VXLMPR_DTYPE_UB1, UB2 = VXLMPR_DTYPE_UB2, UB4 = VXLMPR_DTYPE_UB4,
                       UB8 = VXLMPR_DTYPE_UB8, SB1 = VXLMPR_DTYPE_SB1, SB2 = VXLMPR_DTYPE_SB2,
                       SB4 = VXLMPR_DTYPE_SB4, SB8 = VXLMPR_DTYPE_SB8, FLT = VXLMPR_DTYPE_FLOAT,
                       DBL = VXLMPR_DTYPE_DOUBLE;
constexpr vxlmpr_dtype kTypes[] = {UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8, FLT, DBL};
constexpr vxloqc_opt_type ABS = VXLOQC_OPT_TYPE_ABS, CEIL = VXLOQC_OPT_TYPE_CEIL,
                          CEILING = VXLOQC_OPT_TYPE_CEILING, FLOOR = VXLOQC_OPT_TYPE_FLOOR,
                          LOG = VXLOQC_OPT_TYPE_LOG, SQRT = VXLOQC_OPT_TYPE_SQRT,
                          TAN = VXLOQC_OPT_TYPE_TAN, SIN = VXLOQC_OPT_TYPE_SIN,
                          COT = VXLOQC_OPT_TYPE_COT, DEGREES = VXLOQC_OPT_TYPE_DEGREES,
                          RADIANS = VXLOQC_OPT_TYPE_RADIANS, EXP = VXLOQC_OPT_TYPE_EXP;
// clang-format off
constexpr vxloqc_opt_type kClauses[] = {
    ABS, VXLOQC_OPT_TYPE_ACOS, VXLOQC_OPT_TYPE_ASIN, VXLOQC_OPT_TYPE_ATAN, CEIL, CEILING,
    VXLOQC_OPT_TYPE_COS, FLOOR, LOG, SQRT, VXLOQC_OPT_TYPE_LOG10, TAN, SIN, COT, DEGREES, RADIANS,
    EXP};
// clang-format on
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

size_t Width(vxlmpr_dtype t) {
  return t == FLT ? 4 : t == DBL ? 8 : size_t{1} << (t & 3);
}

class UnaryMath : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vxlmpr_init_families(&reg_, vxlmpr_families, VXLMPR_FAMILY_COUNT), OK_VXLOCOT_RET);
  }
  void TearDown() override { vxlmpr_destroy_families(&reg_, vxlmpr_families, VXLMPR_FAMILY_COUNT); }
  vxlmpr_unary_math_fp Get(vxlmpr_dtype d1, vxlmpr_dtype d2, vxloqc_opt_type cl, ub4 h = 0) {
    return vxlmpr_unary_math_fp_get(&reg_, d1, d2, cl, h);
  }
  vxlmpr_ctx_t reg_{};
};

// A tile: n input values of type d1, an output of type d2 prefilled with 0xA5, and a NULL
// vector for each (bits from `start`), random unless given.
struct Tile {
  vxlmpr_dtype d1, d2;
  ub4 n;
  std::vector<ub1> in, out, in_bits, out_bits;
  vxlmqx_col_t a{}, o{};
  Tile(vxlmpr_dtype t1, vxlmpr_dtype t2, ub4 rows, ub4 start, bool in_nulls, bool out_nulls)
      : d1(t1),
        d2(t2),
        n(rows),
        in(rows * Width(t1) + 1),
        out(rows * Width(t2) + 1, 0xA5),
        in_bits(rows / 8 + 8),
        out_bits(rows / 8 + 8) {
    a.data_vxlmqx_col = in.data() + 1;  // odd addresses: no kernel may assume alignment
    o.data_vxlmqx_col = out.data() + 1;
    a.has_nulls_vxlmqx_col = in_nulls ? TRUE : FALSE;
    o.has_nulls_vxlmqx_col = out_nulls ? TRUE : FALSE;
    a.nullbitvec_vxlmqx_col = in_bits.data() + in_bits.size();
    o.nullbitvec_vxlmqx_col = out_bits.data() + out_bits.size();
    a.nullbitvec_startidx_vxlmqx_col = start;
    o.nullbitvec_startidx_vxlmqx_col = start;
  }
  template <class T>
  void Set(ub4 i, T v) {
    memcpy(a.data_vxlmqx_col + i * sizeof(T), &v, sizeof(T));
  }
  template <class T>
  T Got(ub4 i) const {
    T v;
    memcpy(&v, o.data_vxlmqx_col + i * sizeof(T), sizeof(T));
    return v;
  }
  bool Untouched(ub4 i) const {
    for (size_t k = 0; k < Width(d2); ++k)
      if (o.data_vxlmqx_col[i * Width(d2) + k] != 0xA5) return false;
    return true;
  }
  static void SetBit(vxlmqx_col_t &c, ub4 i) {
    vxlmqxra2_bv_bitset(c.nullbitvec_vxlmqx_col, c.nullbitvec_startidx_vxlmqx_col + i);
  }
  ub1 Run(vxlmpr_unary_math_fp fp) { return fp(&a, nullptr, nullptr, &o, n); }
};

TEST_F(UnaryMath, NamedEntriesDistinctKernelsAndValuesOffTheLists) {
  const vxlmpr_unary_math_ctx *rec = reg_.vxlmpr_unary_math_ctx;
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(Get(UB1, UB1, ABS), rec->fp_vxlmpr_unary_math_ctx[0]);
  EXPECT_EQ(Get(UB2, SB8, TAN), rec->fp_vxlmpr_unary_math_ctx[600]);
  EXPECT_EQ(Get(SB4, FLT, SIN), rec->fp_vxlmpr_unary_math_ctx[2336]);
  EXPECT_EQ(Get(DBL, DBL, COT, 1), rec->fp_vxlmpr_unary_math_ctx[3393]);
  EXPECT_EQ(Get(DBL, DBL, EXP, 1), rec->fp_vxlmpr_unary_math_ctx[3399]);
  EXPECT_NE(Get(DBL, DBL, COT, 1), Get(DBL, DBL, COT, 0));
  EXPECT_EQ(Get(SB8, SB8, ABS, 1), Get(SB8, SB8, ABS, 0));
  EXPECT_EQ(Get(UB2, SB4, CEIL), Get(UB2, SB4, ABS));
  EXPECT_EQ(Get(UB2, SB4, FLOOR), Get(UB2, SB4, ABS));
  EXPECT_NE(Get(UB1, SB8, CEIL), Get(UB1, SB8, ABS));
  EXPECT_NE(Get(UB1, UB1, CEIL), Get(UB1, UB1, ABS));
  std::set<vxlmpr_unary_math_fp> distinct(rec->fp_vxlmpr_unary_math_ctx,
                                          rec->fp_vxlmpr_unary_math_ctx + 3400);
  EXPECT_EQ(distinct.size(), 1602u);
  EXPECT_EQ(distinct.count(nullptr), 0u);
  EXPECT_EQ(Get(VXLMPR_DTYPE_DSB16, DBL, SIN), nullptr);
  EXPECT_EQ(Get(DBL, DBL, VXLOQC_OPT_TYPE_PI), nullptr);
  EXPECT_EQ(Get(DBL, DBL, VXLOQC_OPT_TYPE_SIGN), nullptr);
  EXPECT_EQ(Get(DBL, DBL, SIN, 2), nullptr);
  vxlmpr_unary_math_fp_destroy(&reg_);
  EXPECT_EQ(reg_.vxlmpr_unary_math_ctx, nullptr);
  EXPECT_EQ(Get(DBL, DBL, SIN), nullptr);
}

// Each shared entry stores what its canonical entry stores, with the same status and NULL
// bits, on a tile of edge and random values with random NULL bits; so does every entry at
// nrows 0 (nothing read or written: the columns have no buffers) without allocating.
TEST_F(UnaryMath, SharedEntriesBehaveAsTheirCanonicalEntryAndNoEntryAllocates) {
  vxltest::SplitMix64 rng(77);
  constexpr ub4 kRows = 70;
  for (vxlmpr_dtype d1 : kTypes)
    for (vxlmpr_dtype d2 : kTypes)
      for (vxloqc_opt_type cl : kClauses)
        for (ub4 h = 0; h < 2; ++h) {
          vxloqc_opt_type canon = cl == CEILING ? CEIL : cl;
          if (canon == FLOOR && d1 <= SB8) canon = CEIL;
          if (canon == CEIL && d1 <= UB4 && d2 != d1 && d2 < SB8) canon = ABS;
          const ub4 canon_h = cl == COT ? h : 0;
          Tile t1(d1, d2, kRows, 13, true, true), t2(d1, d2, kRows, 13, true, true);
          for (size_t k = 0; k < t1.in.size(); ++k)
            t1.in[k] = static_cast<ub1>(rng.Next() >> (k % 3 == 0 ? 60 : 0));
          for (size_t k = 0; k < t1.in_bits.size(); ++k)
            t1.in_bits[k] = t1.out_bits[k] = static_cast<ub1>(rng.Next() & rng.Next());
          t2.in = t1.in, t2.in_bits = t1.in_bits, t2.out_bits = t1.out_bits;
          SCOPED_TRACE(testing::Message() << d1 << " " << d2 << " " << cl << " " << h);
          vxlmpr_unary_math_fp fp = Get(d1, d2, cl, h);
          ASSERT_NE(fp, nullptr);
          ub1 st = 0;
          EXPECT_EQ(vxltest::AllocationsDuring([&] { st = t1.Run(fp); }), 0u);
          EXPECT_EQ(st, t2.Run(Get(d1, d2, canon, canon_h)));
          EXPECT_EQ(t1.out, t2.out);
          EXPECT_EQ(t1.out_bits, t2.out_bits);
          vxlmqx_col_t none{};
          EXPECT_EQ(fp(&none, nullptr, nullptr, &none, 0), VXLMPR_DTYPE_RET_OK);
        }
}

TEST_F(UnaryMath, NullBitConventionSetsOnlyTheFailingRowsBitOrReportsWithoutBits) {
  // LOG of UB1 0, 1, 255 with start index 13: row 0's bit is bit 13 (byte -2, bit 5).
  Tile t(UB1, UB1, 3, 13, false, true);
  t.Set<ub1>(0, 0), t.Set<ub1>(1, 1), t.Set<ub1>(2, 255);
  std::fill(t.out_bits.begin(), t.out_bits.end(), 0x00);
  t.out_bits[t.out_bits.size() - 2] = 0x40;  // the caller's NULL bit of row 1 stays
  EXPECT_EQ(t.Run(Get(UB1, UB1, LOG)), VXLMPR_DTYPE_RET_OK);
  std::vector<ub1> want(t.out_bits.size(), 0);
  want[want.size() - 2] = 0x60;
  EXPECT_EQ(t.out_bits, want);
  EXPECT_EQ(t.Got<ub1>(1), 0);
  EXPECT_EQ(t.Got<ub1>(2), 5);
  // SQRT with a failing row 2 from start 13: bit 15, bit 7 of byte -2, nothing else.
  Tile s(DBL, DBL, 3, 13, false, true);
  s.Set<double>(0, 4.0), s.Set<double>(1, -0.0), s.Set<double>(2, -1e-300);
  std::fill(s.out_bits.begin(), s.out_bits.end(), 0x5A);
  EXPECT_EQ(s.Run(Get(DBL, DBL, SQRT, 1)), VXLMPR_DTYPE_RET_OK);
  std::vector<ub1> want2(s.out_bits.size(), 0x5A);
  want2[want2.size() - 2] = 0xDA;
  EXPECT_EQ(s.out_bits, want2);
  EXPECT_TRUE(std::signbit(s.Got<double>(1)));
  EXPECT_TRUE(std::isnan(s.Got<double>(2)));
  // A result without NULL bits: the failing row keeps the function's value, no bit is
  // written, the rows after it are computed and the call reports OUT_OF_RANGE.
  Tile u(DBL, DBL, 3, 0, false, false);
  u.Set<double>(0, -1.0), u.Set<double>(1, std::exp(1.0)), u.Set<double>(2, 0.0);
  std::fill(u.out_bits.begin(), u.out_bits.end(), 0x00);
  EXPECT_EQ(u.Run(Get(DBL, DBL, LOG)), VXLMPR_DTYPE_RET_OUT_OF_RANGE);
  EXPECT_TRUE(std::isnan(u.Got<double>(0)));
  EXPECT_EQ(u.Got<double>(1), 1.0);
  EXPECT_EQ(u.Got<double>(2), -kInf);
  EXPECT_EQ(u.out_bits, std::vector<ub1>(u.out_bits.size(), 0));
  // Unsigned SQRT has no failing rows and never touches a NULL vector, even an absent one.
  Tile q(UB8, UB8, 1, 0, false, false);
  q.o.nullbitvec_vxlmqx_col = nullptr;
  q.Set<ub8>(0, ~ub8{0});
  EXPECT_EQ(q.Run(Get(UB8, UB8, SQRT)), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(q.Got<ub8>(0), 4294967296u);
}

TEST_F(UnaryMath, StopConventionLeavesTheRowsAfterAndSkipsRowsAlreadyNull) {
  // EXP of rows 0 .. 9, row 5 = 710: rows 0 .. 4 computed, row 5 +infinity, 6 .. 9 untouched.
  Tile t(DBL, DBL, 10, 0, false, false);
  for (ub4 i = 0; i < 10; ++i) t.Set<double>(i, i == 5 ? 710.0 : 1.0 * i);
  EXPECT_EQ(t.Run(Get(DBL, DBL, EXP)), VXLMPR_DTYPE_RET_OUT_OF_RANGE);
  for (ub4 i = 0; i < 5; ++i) EXPECT_EQ(t.Got<double>(i), std::exp(1.0 * i));
  EXPECT_EQ(t.Got<double>(5), kInf);
  for (ub4 i = 6; i < 10; ++i) EXPECT_TRUE(t.Untouched(i)) << i;
  // A NULL row (its output bit set by the NULL preparation) holding NaN or 1000 stops nothing
  // under EXP, COT (also a zero) and DEGREES: the rows after it are computed, status OK.
  for (vxloqc_opt_type cl : {EXP, COT, DEGREES}) {
    for (double bad : {kNaN, 1000.0, 0.0, 1e306}) {
      Tile n(DBL, FLT, 4, 13, true, true);
      n.Set<double>(0, 0.5), n.Set<double>(1, bad), n.Set<double>(2, 0.25), n.Set<double>(3, bad);
      Tile::SetBit(n.a, 1), Tile::SetBit(n.a, 3), Tile::SetBit(n.o, 1), Tile::SetBit(n.o, 3);
      SCOPED_TRACE(testing::Message() << cl << " " << bad);
      EXPECT_EQ(n.Run(Get(DBL, FLT, cl, 1)), VXLMPR_DTYPE_RET_OK);
      EXPECT_FALSE(n.Untouched(2));
      // The same rows not NULL stop the kernel at row 1 where they fail.
      n.o.has_nulls_vxlmqx_col = FALSE;
      const bool fails = std::isnan(bad) || (cl == COT && bad == 0.0) ||
                         (cl == EXP && bad >= 1000.0) || (cl == DEGREES && bad >= 1e306);
      EXPECT_EQ(n.Run(Get(DBL, FLT, cl, 0)),
                fails ? VXLMPR_DTYPE_RET_OUT_OF_RANGE : VXLMPR_DTYPE_RET_OK);
    }
  }
  // COT's has_nulls TRUE kernel does not read a NULL input row (a zero there is no failure)
  // and leaves its output as it was; the FALSE kernel fails on it.
  Tile c(SB4, DBL, 4, 13, true, false);
  c.Set<sb4>(0, 1), c.Set<sb4>(1, 0), c.Set<sb4>(2, 2), c.Set<sb4>(3, 0);
  Tile::SetBit(c.a, 1), Tile::SetBit(c.a, 3);
  EXPECT_EQ(c.Run(Get(SB4, DBL, COT, 1)), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(c.Got<double>(0), 0.6420926159343306);
  EXPECT_TRUE(c.Untouched(1));
  EXPECT_TRUE(c.Untouched(3));
  EXPECT_EQ(c.Run(Get(SB4, DBL, COT, 0)), VXLMPR_DTYPE_RET_OUT_OF_RANGE);
  // A zero input leaves its row unwritten and ends the call.
  Tile z(SB4, SB4, 3, 0, false, false);
  z.Set<sb4>(0, 1), z.Set<sb4>(1, 0), z.Set<sb4>(2, 5);
  EXPECT_EQ(z.Run(Get(SB4, SB4, COT)), VXLMPR_DTYPE_RET_OUT_OF_RANGE);
  EXPECT_EQ(z.Got<sb4>(0), 0);
  EXPECT_TRUE(z.Untouched(1));
  EXPECT_TRUE(z.Untouched(2));
}

// Worked values: one per kind of computation, and the stores into each integer type.
TEST_F(UnaryMath, WorkedValuesAndTheDefinedStoreIntoEveryIntegerType) {
  auto run = [&](vxlmpr_dtype d1, vxlmpr_dtype d2, vxloqc_opt_type cl, auto in, auto want) {
    Tile t(d1, d2, 1, 0, false, true);
    t.Set(0, in);
    SCOPED_TRACE(testing::Message() << d1 << " " << d2 << " " << cl << " " << in);
    t.Run(Get(d1, d2, cl));
    EXPECT_EQ(t.Got<decltype(want)>(0), want);
  };
  run(SB1, SB1, ABS, sb1{-128}, sb1{-128});
  run(SB1, SB2, ABS, sb1{-128}, sb2{128});
  run(SB4, SB8, ABS, sb4{INT32_MIN}, sb8{2147483648LL});
  run(SB8, UB8, ABS, sb8{INT64_MIN}, ub8{1} << 63);
  run(SB8, DBL, ABS, sb8{INT64_MIN}, 9223372036854775808.0);
  run(UB8, SB1, ABS, ub8{511}, sb1{-1});
  run(UB8, FLT, ABS, (ub8{1} << 60) + (ub8{1} << 36) + 1, 0x1.000002p60f);
  // CEIL and FLOOR of UB8 and SB8 are exact too, never through a double.
  run(UB8, FLT, CEIL, (ub8{1} << 60) + (ub8{1} << 36) + 1, 0x1.000002p60f);
  run(SB2, UB1, CEIL, sb2{-300}, ub1{212});
  run(SB4, FLT, CEIL, sb4{16777217}, 16777216.0f);
  run(SB8, SB8, CEIL, sb8{(1LL << 53) + 1}, sb8{(1LL << 53) + 1});
  run(SB8, SB8, FLOOR, sb8{INT64_MAX}, sb8{INT64_MAX});
  run(UB8, UB8, CEIL, ~ub8{0}, ~ub8{0});
  run(SB8, DBL, FLOOR, sb8{INT64_MIN}, -9223372036854775808.0);
  run(DBL, FLT, CEIL, 16777216.5, 16777216.0f);
  run(FLT, FLT, FLOOR, -1.5f, -2.0f);
  run(DBL, SB1, FLOOR, -2.5, sb1{-3});
  run(DBL, DBL, RADIANS, 3.0, 0.052359877559829883);
  run(DBL, DBL, DEGREES, 11.0, 630.25357464390561);
  run(UB8, DBL, DEGREES, ~ub8{0}, 1.0569205811815205e21);
  run(FLT, FLT, SIN, 100.0f, static_cast<float>(std::sin(100.0)));
  run(FLT, FLT, SQRT, 2.0f, 1.4142135381698608f);
  run(FLT, DBL, SQRT, 2.0f, 1.4142135623730951);
  run(UB1, UB8, EXP, ub1{44}, ub8{12851600114359308288u});
  run(DBL, DBL, TAN, 1.5707963267948966, 1.633123935319537e16);
  // The double store of NaN, the infinities and out-of-range values: 0 and the nearest bound.
  auto bounds = [&](vxlmpr_dtype d2, auto lo, auto hi) {
    using R = decltype(lo);
    run(DBL, d2, CEIL, kNaN, R{0});
    run(DBL, d2, CEIL, kInf, hi);
    run(DBL, d2, CEIL, -kInf, lo);
    run(DBL, d2, CEIL, 1e20, hi);
    run(DBL, d2, CEIL, -1e20, lo);
    run(DBL, d2, CEIL, -0.5, R{0});
    run(DBL, d2, CEIL, 2.000000001, R{3});
  };
  bounds(UB1, ub1{0}, ub1{255});
  bounds(UB2, ub2{0}, ub2{65535});
  bounds(UB4, ub4{0}, ub4{4294967295u});
  bounds(UB8, ub8{0}, ~ub8{0});
  bounds(SB1, sb1{-128}, sb1{127});
  bounds(SB2, sb2{-32768}, sb2{32767});
  bounds(SB4, sb4{INT32_MIN}, sb4{INT32_MAX});
  bounds(SB8, sb8{INT64_MIN}, sb8{INT64_MAX});
  run(DBL, UB8, CEIL, 9223372036854775808.0, ub8{1} << 63);
  run(DBL, UB8, CEIL, 18446744073709549568.0, ub8{18446744073709549568u});
  run(DBL, SB8, CEIL, -9223372036854775808.0, sb8{INT64_MIN});
  run(DBL, SB1, CEIL, -128.9, sb1{-128});
}

// A result the integer output cannot hold is stored as its bound (NaN as 0) and reports
// OUT_OF_RANGE, on every path a double result is stored by; a NULL row never reports, and an
// exact integer result stored by integer conversion (CEIL of a narrow integer) reports nothing.
TEST_F(UnaryMath, AResultAnIntegerOutputCannotHoldReportsOutOfRangeUnlessItsRowIsNull) {
  struct Case {
    vxlmpr_dtype d2;
    vxloqc_opt_type cl;
    double in;
    bool holds;
  };
  const Case cases[] = {
      {SB2, CEIL, 32767.0, true},  {SB2, CEIL, 32766.5, true},    {SB2, CEIL, 32767.5, false},
      {SB2, CEIL, -32768.9, true}, {SB2, FLOOR, -32768.5, false}, {UB1, CEIL, -0.5, true},
      {UB1, FLOOR, -0.5, false},   {UB1, FLOOR, 255.9, true},     {SB8, CEIL, 0x1p63, false},
      {SB8, FLOOR, -0x1p63, true}, {UB8, CEIL, 0x1p64, false},    {SB4, ABS, kNaN, false},
      {SB4, CEIL, kInf, false},    {SB2, SIN, 1e300, true},       {SB1, LOG, 1e300, false},
      {SB1, EXP, 10.0, false},     {SB2, COT, 1e-10, false},      {SB2, DEGREES, 1e300, false},
      {SB2, RADIANS, 180.0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.d2 << " " << c.cl << " " << c.in);
    const ub1 want = c.holds ? VXLMPR_DTYPE_RET_OK : VXLMPR_DTYPE_RET_OUT_OF_RANGE;
    Tile plain(DBL, c.d2, 1, 0, false, false);
    plain.Set(0, c.in);
    EXPECT_EQ(plain.Run(Get(DBL, c.d2, c.cl)), want);
    // The same value in a NULL row before a row that holds.
    Tile nulls(DBL, c.d2, 2, 3, true, true);
    nulls.Set(0, c.in);
    nulls.Set(1, 1.0);
    Tile::SetBit(nulls.a, 0);
    Tile::SetBit(nulls.o, 0);
    EXPECT_EQ(nulls.Run(Get(DBL, c.d2, c.cl)), VXLMPR_DTYPE_RET_OK);
  }
  Tile narrow(SB2, UB1, 1, 0, false, false);
  narrow.Set(0, sb2{-300});
  EXPECT_EQ(narrow.Run(Get(SB2, UB1, CEIL)), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(narrow.Got<ub1>(0), ub1{212});
}

}  // namespace

}  // namespace kernels_unary_math_test
