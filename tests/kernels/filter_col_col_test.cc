// The column-against-column filter families through their lookups: both tables (every listed
// value a kernel at its index, every comparing cell a function of its own, refusing cells that
// touch nothing, unlisted values without a kernel), all 700 numeric cells, all 91 dictionary
// cells and all 252 decimal cells against models of their own (exact 128-bit integers and a
// rounding to FLOAT and DOUBLE written out here), the worked cases of the comparison domains,
// the NULL rules at start indexes 0 to 15, the output extent and no allocation.
#include "kernels/filter/filter_col_col.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "alloc_counter.h"
#include "bit_buffers.h"
#include "filter_columns.h"

namespace kernels_filter_col_col_test {

namespace {

using vxltest::BackwardBits;
using vxltest::Column;
using vxltest::F;
using vxltest::GuardedBytes;
using vxltest::I;
using vxltest::Put;
using vxltest::SplitMix64;
using vxltest::Val;

using i128 = __int128;
using u128 = unsigned __int128;

constexpr vxlmpr_dtype kNumeric[] = {
    VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8,   VXLMPR_DTYPE_SB1,
    VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DOUBLE};
constexpr vxlmpr_dtype kDict[] = {
    VXLMPR_DTYPE_DICT_1_0, VXLMPR_DTYPE_DICT_1_1, VXLMPR_DTYPE_DICT_2_0, VXLMPR_DTYPE_DICT_2_1,
    VXLMPR_DTYPE_DICT_2_2, VXLMPR_DTYPE_DICT_4_0, VXLMPR_DTYPE_DICT_4_1, VXLMPR_DTYPE_DICT_4_2,
    VXLMPR_DTYPE_DICT_4_4, VXLMPR_DTYPE_DICT_8_0, VXLMPR_DTYPE_DICT_8_1, VXLMPR_DTYPE_DICT_8_2,
    VXLMPR_DTYPE_DICT_8_4};
// Code and record bytes of each layout, in kDict's order.
constexpr size_t kDictCode[] = {1, 1, 2, 2, 2, 4, 4, 4, 4, 8, 8, 8, 8};
constexpr size_t kDictRecord[] = {1, 2, 2, 3, 4, 4, 5, 6, 8, 8, 9, 10, 12};
constexpr vxlmpr_dtype kDecimalPair[] = {
    VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8,   VXLMPR_DTYPE_SB1,
    VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32};
constexpr auto &kClauses = vxltest::kFilterClauses;

// ---- The model ----

// How two values stand: -1, 0, 1, or 2 (unordered: a NaN), and what a clause says of it.
using vxltest::Holds;
using vxltest::OrderOf;

bool IsSigned(vxlmpr_dtype t) {
  return t >= VXLMPR_DTYPE_SB1 && t <= VXLMPR_DTYPE_SB8;
}
bool IsReal(vxlmpr_dtype t) {
  return t == VXLMPR_DTYPE_FLOAT || t == VXLMPR_DTYPE_DOUBLE;
}
size_t Bytes(vxlmpr_dtype t) {
  switch (t) {
    case VXLMPR_DTYPE_UB1:
    case VXLMPR_DTYPE_SB1:
      return 1;
    case VXLMPR_DTYPE_UB2:
    case VXLMPR_DTYPE_SB2:
      return 2;
    case VXLMPR_DTYPE_UB4:
    case VXLMPR_DTYPE_SB4:
    case VXLMPR_DTYPE_FLOAT:
      return 4;
    case VXLMPR_DTYPE_DSB16:
      return 16;
    case VXLMPR_DTYPE_DSB32:
      return 32;
    default:
      return 8;
  }
}
i128 Min(vxlmpr_dtype t) {
  return IsSigned(t) ? -(i128{1} << (8 * Bytes(t) - 1)) : 0;
}
i128 Max(vxlmpr_dtype t) {
  return IsSigned(t) ? (i128{1} << (8 * Bytes(t) - 1)) - 1 : (i128{1} << (8 * Bytes(t))) - 1;
}

// The comparison domain of each numeric pair as the table of the family's contract writes it
// (rows: first type, columns: second type, both in kNumeric's order).
const char *const kDomain[10][10] = {{"s4", "s4", "u4", "u8", "s4", "s4", "s4", "s8", "F", "D"},
                                     {"s4", "s4", "u4", "u8", "s4", "s4", "s4", "s8", "F", "D"},
                                     {"u4", "u4", "u4", "u8", "u4", "u4", "u4", "s8", "F", "D"},
                                     {"u8", "u8", "u8", "u8", "u8", "u8", "u8", "u8", "F", "D"},
                                     {"s4", "s4", "u4", "u8", "s4", "s4", "s4", "s8", "F", "D"},
                                     {"s4", "s4", "u4", "u8", "s4", "s4", "s4", "s8", "F", "D"},
                                     {"s4", "s4", "u4", "u8", "s4", "s4", "s4", "s8", "F", "D"},
                                     {"s8", "s8", "s8", "u8", "s8", "s8", "s8", "s8", "F", "D"},
                                     {"F", "F", "F", "F", "F", "F", "F", "F", "F", "D"},
                                     {"D", "D", "D", "D", "D", "D", "D", "D", "D", "D"}};

size_t Pos(vxlmpr_dtype t) {
  for (size_t i = 0; i < 10; ++i)
    if (kNumeric[i] == t) return i;
  return 10;
}

// x rounded to the nearest binary floating-point value of p significand bits, ties to even,
// by hand.
double RoundTo(i128 x, int p) {
  if (x == 0) return 0.0;
  const bool neg = x < 0;
  u128 m = neg ? static_cast<u128>(-x) : static_cast<u128>(x);
  int bits = 0;
  for (u128 t = m; t != 0; t >>= 1) ++bits;
  int shift = 0;
  if (bits > p) {
    shift = bits - p;
    const u128 rem = m & ((u128{1} << shift) - 1), half = u128{1} << (shift - 1);
    m >>= shift;
    if (rem > half || (rem == half && (m & 1) != 0)) ++m;
  }
  const double r = std::ldexp(static_cast<double>(static_cast<ub8>(m)), shift);
  return neg ? -r : r;
}

// How a (of t1) stands to b (of t2) in the pair's domain.
int ModelOrder(vxlmpr_dtype t1, const Val &a, vxlmpr_dtype t2, const Val &b) {
  const std::string d = kDomain[Pos(t1)][Pos(t2)];
  if (d == "F" || d == "D") {
    const int p = d == "F" ? 24 : 53;
    const double x = a.real ? a.f : RoundTo(a.i, p);
    const double y = b.real ? b.f : RoundTo(b.i, p);
    return OrderOf(x, y);
  }
  const int w = d[1] == '4' ? 32 : 64;
  auto image = [&](i128 v) {
    i128 r = static_cast<i128>(static_cast<u128>(v) & ((u128{1} << w) - 1));
    if (d[0] == 's' && r >= (i128{1} << (w - 1))) r -= i128{1} << w;
    return r;
  };
  return OrderOf(image(a.i), image(b.i));
}

// Edge values of each type (FLOAT values exactly representable in binary32).
std::vector<Val> EdgeValues(vxlmpr_dtype t, SplitMix64 &rng) {
  std::vector<Val> v;
  if (IsReal(t)) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // clang-format off
    for (double x : {
        nan, -nan, inf, -inf, 0.0, -0.0, 1.0, -1.0, 0.5, 255.0, -128.0, 65535.0, 16777216.0,
        16777218.0, 16777220.0, 4294967040.0, 4294967296.0, 9223372036854775808.0,
        -9223372036854775808.0, 18446744073709551616.0, 1152921504606846976.0,
        1152921642045800448.0, -1152921642045800448.0, static_cast<double>(0.1f),
        static_cast<double>(std::numeric_limits<float>::max()),
        static_cast<double>(std::numeric_limits<float>::denorm_min())})
      v.push_back(F(x));
    // clang-format on
    if (t == VXLMPR_DTYPE_DOUBLE)
      for (double x :
           {0.1, 16777217.0, 4294967295.0, 9007199254740992.0, 9007199254740994.0,
            -9007199254740994.0, 18446744073709549568.0, std::numeric_limits<double>::denorm_min(),
            std::numeric_limits<double>::max()})
        v.push_back(F(x));
    for (int k = 0; k < 4; ++k)
      v.push_back(F(static_cast<double>(
          static_cast<float>(static_cast<sb8>(rng.Next()) >> (rng.Below(60))))));
    return v;
  }
  const i128 lo = Min(t), hi = Max(t);
  auto add = [&](i128 x) {
    if (x >= lo && x <= hi) v.push_back(I(x));
  };
  // clang-format off
  for (i128 x : {
      lo, lo + 1, i128{-1}, i128{0}, i128{1}, hi - 1, hi, i128{127}, i128{128}, i128{-128},
      i128{255}, i128{65535}, (i128{1} << 24) - 1, i128{1} << 24, (i128{1} << 24) + 1,
      (i128{1} << 24) + 3, -(i128{1} << 24) - 1, i128{4294967168}, i128{4294967167},
      i128{4294967295}, i128{2147483648}, -i128{2147483648}, (i128{1} << 53) - 1,
      (i128{1} << 53) + 1, -(i128{1} << 53) - 1, i128{1} << 63, (i128{1} << 63) - 1,
      -(i128{1} << 63), (i128{1} << 64) - 1, (i128{1} << 60) + (i128{1} << 36) + 1,
      -(i128{1} << 60) - (i128{1} << 36) - 1})
    add(x);
  // clang-format on
  for (int k = 0; k < 4; ++k) {
    const i128 span = hi - lo + 1;
    add(lo + static_cast<i128>(static_cast<u128>(rng.Next()) % static_cast<u128>(span)));
  }
  return v;
}

// ---- Columns and calls ----

using Kernel = vxlmpr_bvflt_col_col_fp;  // the two families' kernels have one type
static_assert(std::is_same_v<Kernel, vxlmpr_complex_dsb_bvflt_col_col_fp>);

// Calls fn over nrows rows and returns the ceil(nrows / 8) bytes written, checking its status,
// the guard bytes behind them, the bits past the last row and that nothing was allocated.
std::vector<ub1> Call(Kernel fn, vxlmqx_col_t *a, vxlmqx_col_t *b, ub4 nrows) {
  const size_t len = (static_cast<size_t>(nrows) + 7) / 8;
  GuardedBytes out(len, 3);
  vxlmqx_col_t outcol{};
  outcol.data_vxlmqx_col = out.data();
  ub1 rc = 0xff;
  EXPECT_EQ(vxltest::AllocationsDuring([&] { rc = fn(a, b, nullptr, &outcol, nrows); }), 0u);
  EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
  out.ExpectUntouchedPast(len);
  std::vector<ub1> area = out.Area();
  if (nrows % 8 != 0) {
    EXPECT_EQ(area.back() >> (nrows % 8), 0) << "bits past the last row";
  }
  return area;
}

class ColColTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_bvflt_col_col_fp_init(&reg_);
    vxlmpr_complex_dsb_bvflt_col_col_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_bvflt_col_col_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_complex_dsb_bvflt_col_col_ctx, nullptr);
  }
  void TearDown() override {
    vxlmpr_bvflt_col_col_fp_destroy(&reg_);
    vxlmpr_complex_dsb_bvflt_col_col_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_bvflt_col_col_ctx, nullptr);
    EXPECT_EQ(reg_.vxlmpr_complex_dsb_bvflt_col_col_ctx, nullptr);
  }
  Kernel Fixed(vxlmpr_dtype t1, vxlmpr_dtype t2, vxloqc_opt_type c) {
    return vxlmpr_bvflt_col_col_fp_get(&reg_, t1, t2, c);
  }
  Kernel Wide(vxlmpr_dtype t1, vxlmpr_dtype t2, vxloqc_opt_type c) {
    return vxlmpr_complex_dsb_bvflt_col_col_fp_get(&reg_, t1, t2, c);
  }
  vxlmpr_ctx_t reg_{};
};

// ---- The tables ----

bool IsDict(vxlmpr_dtype t) {
  return t >= VXLMPR_DTYPE_DICT_1_0 && t <= VXLMPR_DTYPE_DICT_8_4;
}

// A refusing entry reads nothing (its columns have no data), writes nothing and says ERROR.
void ExpectRefuses(Kernel fn) {
  vxlmqx_col_t a{}, b{}, outcol{};
  std::vector<ub1> out(16, 0xAA);
  outcol.data_vxlmqx_col = out.data();
  EXPECT_EQ(fn(&a, &b, nullptr, &outcol, 100), VXLMPR_DTYPE_RET_ERROR);
  EXPECT_EQ(out, std::vector<ub1>(16, 0xAA));
}

// Every (type, type, clause) of the lists gives the kernel at its index of the table; the
// comparing cells are functions of their own, the others refuse.
template <class Get, class Compares>
void WalkTable(const std::vector<vxlmpr_dtype> &types, const Kernel *table, Get get,
               Compares compares, size_t entries, size_t comparing_cells) {
  std::set<Kernel> comparing;
  size_t index = 0, refusing = 0;
  for (auto t1 : types)
    for (auto t2 : types)
      for (auto clause : kClauses) {
        const Kernel fn = get(t1, t2, clause);
        ASSERT_NE(fn, nullptr) << index;
        EXPECT_EQ(fn, table[index]) << index;
        if (compares(t1, t2)) {
          comparing.insert(fn);
        } else {
          ExpectRefuses(fn);
          ++refusing;
        }
        ++index;
      }
  EXPECT_EQ(index, entries);
  EXPECT_EQ(refusing, entries - comparing_cells);
  EXPECT_EQ(comparing.size(), comparing_cells) << "two comparing cells share a function";
}

TEST_F(ColColTest, FixedWidthTableHoldsAKernelOfItsOwnForEveryComparingCell) {
  std::vector<vxlmpr_dtype> types(std::begin(kNumeric), std::end(kNumeric));
  types.insert(types.end(), std::begin(kDict), std::end(kDict));
  const auto *table = reg_.vxlmpr_bvflt_col_col_ctx->fp_vxlmpr_bvflt_col_col_ctx;
  WalkTable(
      types, table, [&](auto t1, auto t2, auto c) { return Fixed(t1, t2, c); },
      [](auto t1, auto t2) { return IsDict(t1) == IsDict(t2) && (!IsDict(t1) || t1 == t2); }, 3703,
      791);
  // Indexes of the layout: FLOAT and DOUBLE at positions 8 and 9, the clauses EQ LT LE GT GE
  // NE NSEQ.
  const struct {
    vxlmpr_dtype t1, t2;
    vxloqc_opt_type c;
    size_t index;
  } named[] = {{VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_GT, 3},
               {VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_SB4, VXLOQC_OPT_TYPE_LT, 365},
               {VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_UB8, VXLOQC_OPT_TYPE_GT, 1151},
               {VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DOUBLE, VXLOQC_OPT_TYPE_GE, 1355},
               {VXLMPR_DTYPE_DICT_2_1, VXLMPR_DTYPE_DICT_2_1, VXLOQC_OPT_TYPE_LE, 2186},
               {VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_DICT_1_0, VXLOQC_OPT_TYPE_EQ, 70},
               {VXLMPR_DTYPE_DICT_1_0, VXLMPR_DTYPE_DICT_1_1, VXLOQC_OPT_TYPE_EQ, 1687},
               {VXLMPR_DTYPE_DICT_1_0, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_NE, 1615},
               {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DICT_8_4, VXLOQC_OPT_TYPE_NSEQ, 1609},
               {VXLMPR_DTYPE_DICT_8_4, VXLMPR_DTYPE_DICT_8_4, VXLOQC_OPT_TYPE_NSEQ, 3702}};
  for (const auto &n : named) EXPECT_EQ(Fixed(n.t1, n.t2, n.c), table[n.index]) << n.index;
  // Values in no list: no kernel, whichever axis holds them.
  for (auto t : {VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                 VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, VXLMPR_DTYPE_NONE, VXLMPR_DTYPE_END}) {
    EXPECT_EQ(Fixed(t, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_EQ), nullptr) << t;
    EXPECT_EQ(Fixed(VXLMPR_DTYPE_UB1, t, VXLOQC_OPT_TYPE_EQ), nullptr) << t;
  }
  for (auto c : {VXLOQC_OPT_TYPE_TRUE, VXLOQC_OPT_TYPE_AND, static_cast<vxloqc_opt_type>(~0u)})
    EXPECT_EQ(Fixed(VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB1, c), nullptr);
}

TEST_F(ColColTest, DecimalTableHoldsAKernelOfItsOwnForEveryPairWithADecimal) {
  const auto *table =
      reg_.vxlmpr_complex_dsb_bvflt_col_col_ctx->fp_vxlmpr_complex_dsb_bvflt_col_col_ctx;
  const std::vector<vxlmpr_dtype> types(std::begin(kDecimalPair), std::end(kDecimalPair));
  WalkTable(
      types, table, [&](auto t1, auto t2, auto c) { return Wide(t1, t2, c); },
      [](auto t1, auto t2) { return Bytes(t1) > 8 || Bytes(t2) > 8; }, 700, 252);
  EXPECT_EQ(Wide(VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_DSB16, VXLOQC_OPT_TYPE_EQ), table[56]);
  EXPECT_EQ(Wide(VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_EQ), table[560]);
  EXPECT_EQ(Wide(VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DSB16, VXLOQC_OPT_TYPE_LT), table[547]);
  EXPECT_EQ(Wide(VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_GE), table[578]);
  EXPECT_EQ(Wide(VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_SB2, VXLOQC_OPT_TYPE_NE), table[180]);
  EXPECT_EQ(Wide(VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_DSB32, VXLOQC_OPT_TYPE_NSEQ), table[699]);
  for (auto t : {VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DICT_4_0,
                 VXLMPR_DTYPE_PVCHAR_LTYPE_UB8, VXLMPR_DTYPE_END}) {
    EXPECT_EQ(Wide(t, VXLMPR_DTYPE_DSB16, VXLOQC_OPT_TYPE_EQ), nullptr) << t;
    EXPECT_EQ(Wide(VXLMPR_DTYPE_DSB32, t, VXLOQC_OPT_TYPE_EQ), nullptr) << t;
  }
  EXPECT_EQ(Wide(VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB16, VXLOQC_OPT_TYPE_TRUE), nullptr);
}

// ---- Numeric cells ----

// Every numeric cell over every pair of edge values of its two types (both orders come from
// the cross product of types), against the model.
TEST_F(ColColTest, EveryNumericCellAgreesWithTheModel) {
  SplitMix64 rng(0xC01C01);
  for (auto t1 : kNumeric) {
    const std::vector<Val> v1 = EdgeValues(t1, rng);
    for (auto t2 : kNumeric) {
      const std::vector<Val> v2 = EdgeValues(t2, rng);
      std::vector<Val> as, bs;
      std::vector<int> rel;
      for (const Val &a : v1)
        for (const Val &b : v2) {
          as.push_back(a);
          bs.push_back(b);
          rel.push_back(ModelOrder(t1, a, t2, b));
        }
      Column ca(t1, as), cb(t2, bs);
      const ub4 n = static_cast<ub4>(as.size());
      for (auto clause : kClauses) {
        const auto out = Call(Fixed(t1, t2, clause), &ca.col, &cb.col, n);
        for (ub4 i = 0; i < n; ++i)
          ASSERT_EQ(vxltest::ForwardBit(out.data(), i), Holds(clause, rel[i]))
              << t1 << " " << t2 << " clause " << clause << " row " << i << " rel " << rel[i]
              << " a " << static_cast<double>(as[i].real ? as[i].f : static_cast<double>(as[i].i))
              << " b " << static_cast<double>(bs[i].real ? bs[i].f : static_cast<double>(bs[i].i));
      }
    }
  }
}

// The worked cases of the comparison domains: the first value of its type against the second,
// and their order (-1, 0, 1, 2 unordered), under all seven clauses.
TEST_F(ColColTest, WorkedCasesOfTheComparisonDomains) {
  constexpr auto UB1 = VXLMPR_DTYPE_UB1, UB2 = VXLMPR_DTYPE_UB2, UB4 = VXLMPR_DTYPE_UB4,
                 UB8 = VXLMPR_DTYPE_UB8, SB1 = VXLMPR_DTYPE_SB1, SB2 = VXLMPR_DTYPE_SB2,
                 SB4 = VXLMPR_DTYPE_SB4, SB8 = VXLMPR_DTYPE_SB8, FLT = VXLMPR_DTYPE_FLOAT,
                 DBL = VXLMPR_DTYPE_DOUBLE;
  const i128 k2p63 = i128{1} << 63, kU8max = (i128{1} << 64) - 1;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    vxlmpr_dtype t1;
    Val a;
    vxlmpr_dtype t2;
    Val b;
    int rel;
  } cases[] = {
      {UB1, I(200), UB1, I(100), 1},
      {UB4, I(4294967295), SB4, I(-1), 0},
      {UB4, I(4294967295), SB1, I(-1), 0},
      {UB4, I(4294967295), SB2, I(-1), 0},
      {UB4, I(0), SB4, I(-1), -1},
      {UB4, I(0), SB1, I(-1), -1},
      {UB4, I(2147483648), SB4, I(-2147483648), 0},
      {UB4, I(4294967168), SB1, I(-128), 0},
      {UB4, I(65535), SB2, I(-1), -1},
      {UB4, I(4294967295), SB8, I(-1), 1},
      {UB4, I(0), SB8, I(-1), 1},
      {UB8, I(kU8max), SB1, I(-1), 0},
      {UB8, I(kU8max), SB4, I(-1), 0},
      {UB8, I(kU8max), SB8, I(-1), 0},
      {UB8, I(4294967295), SB1, I(-1), -1},
      {UB8, I(4294967295), SB4, I(-1), -1},
      {UB8, I(1), SB8, I(-1), -1},
      {UB8, I(k2p63), SB8, I(-k2p63), 0},
      {UB8, I(0), SB1, I(-128), -1},
      {SB8, I(-1), UB8, I(1), 1},
      {SB4, I(-1), UB8, I(4294967295), 1},
      {SB2, I(-1), UB4, I(1), 1},
      {SB1, I(-1), UB4, I(4294967295), 0},
      {SB1, I(-1), UB4, I(0), 1},
      {SB1, I(-128), UB8, I(0), 1},
      {SB1, I(-1), UB2, I(65535), -1},
      {UB2, I(65535), SB2, I(-1), 1},
      {UB1, I(255), SB1, I(-1), 1},
      {UB4, I(16777217), FLT, F(16777216.0), 0},
      {UB4, I(4294967295), FLT, F(4294967296.0), 0},
      {FLT, F(16777218.0), UB4, I(16777219), -1},
      {SB8, I(16777219), FLT, F(16777220.0), 0},
      {FLT, F(4294967296.0), UB4, I(4294967168), 0},
      {FLT, F(4294967296.0), UB4, I(4294967167), 1},
      {UB8, I(kU8max), FLT, F(18446744073709551616.0), 0},
      {UB8, I(kU8max), DBL, F(18446744073709551616.0), 0},
      {UB8, I(9007199254740993), DBL, F(9007199254740992.0), 0},
      {SB8, I(k2p63 - 1), FLT, F(9223372036854775808.0), 0},
      // One rounding to FLOAT: by way of DOUBLE the +1 is lost and the tie goes to even.
      {UB8, I((i128{1} << 60) + (i128{1} << 36) + 1), FLT, F(1152921642045800448.0), 0},
      {SB8, I(-(i128{1} << 60) - (i128{1} << 36) - 1), FLT, F(-1152921642045800448.0), 0},
      {FLT, F(static_cast<double>(0.1f)), DBL, F(0.1), 1},
      {FLT, F(16777216.0), DBL, F(16777217.0), -1},
      {SB1, I(0), DBL, F(-0.0), 0},
      {DBL, F(-0.0), DBL, F(0.0), 0},
      {DBL, F(inf), DBL, F(inf), 0},
      {SB1, I(-1), DBL, F(nan), 2},
      {UB2, I(7), FLT, F(nan), 2},
      {DBL, F(nan), DBL, F(nan), 2},
      {DBL, F(-nan), FLT, F(-inf), 2},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(ModelOrder(c.t1, c.a, c.t2, c.b), c.rel) << "the model, case " << &c - cases;
    Column a(c.t1, {c.a}), b(c.t2, {c.b});
    for (auto clause : kClauses) {
      const auto out = Call(Fixed(c.t1, c.t2, clause), &a.col, &b.col, 1);
      EXPECT_EQ(out[0], Holds(clause, c.rel) ? 1 : 0)
          << "case " << &c - cases << " clause " << clause;
    }
  }
}

// ---- Dictionary cells ----

TEST_F(ColColTest, DictionaryCellsCompareCodesAloneUnsigned) {
  SplitMix64 rng(0xD1C7);
  const ub4 n = 300;
  for (size_t k = 0; k < std::size(kDict); ++k) {
    const size_t w = kDictCode[k], s = kDictRecord[k];
    const u128 ones = (u128{1} << (8 * w)) - 1;
    const u128 pick[] = {0, 1, 0x7F, 0x80, ones, ones - 1, u128{1} << (8 * w - 1), 7};
    Column a(n * s), b(n * s);
    std::vector<u128> ca(n), cb(n);
    for (ub4 i = 0; i < n; ++i) {
      ca[i] = rng.Below(3) == 0 ? static_cast<u128>(rng.Next()) & ones : pick[rng.Below(8)];
      // Often the same code, with a subcode of its own.
      cb[i] = rng.Below(3) == 0   ? ca[i]
              : rng.Below(2) == 0 ? pick[rng.Below(8)]
                                  : static_cast<u128>(rng.Next()) & ones;
      for (size_t j = 0; j < s; ++j) {
        a.col.data_vxlmqx_col[i * s + j] =
            j < w ? static_cast<ub1>(ca[i] >> (8 * j)) : static_cast<ub1>(rng.Next());
        b.col.data_vxlmqx_col[i * s + j] =
            j < w ? static_cast<ub1>(cb[i] >> (8 * j)) : static_cast<ub1>(rng.Next());
      }
    }
    for (auto clause : kClauses) {
      const auto out = Call(Fixed(kDict[k], kDict[k], clause), &a.col, &b.col, n);
      for (ub4 i = 0; i < n; ++i)
        ASSERT_EQ(vxltest::ForwardBit(out.data(), i), Holds(clause, OrderOf(ca[i], cb[i])))
            << "layout " << kDict[k] << " clause " << clause << " row " << i;
    }
  }
  // DICT_2_1 codes 7 with subcodes 1 and 2: equal.
  Column a(3), b(3);
  const ub1 ra[] = {7, 0, 1}, rb[] = {7, 0, 2};
  memcpy(a.col.data_vxlmqx_col, ra, 3);
  memcpy(b.col.data_vxlmqx_col, rb, 3);
  for (auto clause : kClauses)
    EXPECT_EQ(
        Call(Fixed(VXLMPR_DTYPE_DICT_2_1, VXLMPR_DTYPE_DICT_2_1, clause), &a.col, &b.col, 1)[0],
        Holds(clause, 0) ? 1 : 0);
}

// ---- Decimal cells ----

// An exact value of up to 72 digits as hi * 10^36 + lo, both of the value's sign, |lo| < 10^36:
// two values order as their (hi, lo) pairs.
struct Big {
  i128 hi = 0, lo = 0;
};
constexpr i128 kE9 = 1000000000;
constexpr i128 kE18 = kE9 * kE9;
constexpr i128 kE36 = kE18 * kE18;

// The words of a decimal record, least significant first, each of the value's sign.
std::vector<sb4> Words(const Big &v, int n) {
  std::vector<sb4> w(n, 0);
  i128 lo = v.lo, hi = v.hi;
  for (int k = 0; k < 4; ++k, lo /= kE9) w[k] = static_cast<sb4>(lo % kE9);
  for (int k = 4; k < n; ++k, hi /= kE9) w[k] = static_cast<sb4>(hi % kE9);
  return w;
}

std::vector<Big> DecimalValues(vxlmpr_dtype t, SplitMix64 &rng) {
  std::vector<Big> v;
  if (Bytes(t) <= 8) {
    for (const Val &x : EdgeValues(t, rng)) v.push_back({0, x.i});
    return v;
  }
  const i128 u8max = (i128{1} << 64) - 1, s8min = -(i128{1} << 63);
  for (i128 x : {i128{0}, i128{1}, i128{-1}, i128{5}, kE9, -kE9, kE9 - 1, kE18, u8max, -u8max,
                 s8min, u8max + 1, kE36 - 1, -(kE36 - 1), kE18 * kE9, i128{1234}, i128{20}})
    v.push_back({0, x});
  for (int k = 0; k < 4; ++k)
    v.push_back({0, static_cast<i128>(static_cast<u128>(rng.Next()) * rng.Next() %
                                      static_cast<u128>(kE36)) *
                        (rng.Below(2) ? 1 : -1)});
  if (t == VXLMPR_DTYPE_DSB32) {
    for (Big x : {Big{1, 0}, Big{-1, 0}, Big{1, 5}, Big{-1, -5}, Big{kE18 * kE9, 5},
                  Big{kE36 - 1, kE36 - 1}, Big{-(kE36 - 1), -(kE36 - 1)}, Big{kE9, 0}})
      v.push_back(x);
  }
  return v;
}

void PutDecimal(vxlmpr_dtype t, const Big &v, ub1 *p) {
  if (Bytes(t) <= 8) {
    Put(t, I(v.lo), p);
    return;
  }
  const std::vector<sb4> w = Words(v, static_cast<int>(Bytes(t) / 4));
  memcpy(p, w.data(), Bytes(t));
}

TEST_F(ColColTest, EveryDecimalCellAgreesWithTheExactValues) {
  SplitMix64 rng(0xDEC1);
  for (auto t1 : kDecimalPair)
    for (auto t2 : kDecimalPair) {
      if (Bytes(t1) <= 8 && Bytes(t2) <= 8) continue;
      const std::vector<Big> v1 = DecimalValues(t1, rng), v2 = DecimalValues(t2, rng);
      const ub4 n = static_cast<ub4>(v1.size() * v2.size());
      Column a(n * Bytes(t1)), b(n * Bytes(t2));
      std::vector<int> rel;
      for (size_t i = 0; i < v1.size(); ++i)
        for (size_t j = 0; j < v2.size(); ++j) {
          const size_t r = rel.size();
          PutDecimal(t1, v1[i], a.col.data_vxlmqx_col + r * Bytes(t1));
          PutDecimal(t2, v2[j], b.col.data_vxlmqx_col + r * Bytes(t2));
          const Big &x = v1[i], &y = v2[j];
          rel.push_back(x.hi != y.hi ? OrderOf(x.hi, y.hi) : OrderOf(x.lo, y.lo));
        }
      for (auto clause : kClauses) {
        const auto out = Call(Wide(t1, t2, clause), &a.col, &b.col, n);
        for (ub4 i = 0; i < n; ++i)
          ASSERT_EQ(vxltest::ForwardBit(out.data(), i), Holds(clause, rel[i]))
              << t1 << " " << t2 << " clause " << clause << " row " << i;
      }
    }
}

// ---- NULLs and the output extent ----

// Every combination of NULL flags (0, 1 and 255 counting as set), start indexes 0 to 15 on each
// side and NSEQ against the other clauses, through kernels of both families: the bits of the
// same call without NULLs, cleared on a row NULL on either side, set under NSEQ on a row NULL
// on both. A column whose flag is clear has an all-ones vector that must not count.
TEST_F(ColColTest, NullRulesAtEveryStartIndex) {
  SplitMix64 rng(0x2B0C);
  for (ub4 nrows : {0u, 8u, 13u, 16u, 8192u}) {
    std::vector<Val> av, bv;
    for (ub4 i = 0; i < nrows; ++i) {
      av.push_back(I(static_cast<i128>(rng.Below(5)) - 2));
      bv.push_back(I(static_cast<i128>(rng.Below(5)) - 2));
    }
    for (auto clause : kClauses) {
      const bool nseq = clause == VXLOQC_OPT_TYPE_NSEQ;
      for (bool wide : {false, true}) {
        const vxlmpr_dtype t1 = VXLMPR_DTYPE_SB4, t2 = wide ? VXLMPR_DTYPE_SB8 : VXLMPR_DTYPE_SB2;
        const Kernel fn = wide ? nullptr : Fixed(t1, t2, clause);
        Column a(t1, av);
        Column b(t2, bv);
        Column bw(nrows * 16);  // the decimal family's second side: DSB16 of the same values
        for (ub4 i = 0; i < nrows; ++i)
          PutDecimal(VXLMPR_DTYPE_DSB16, {0, bv[i].i}, bw.col.data_vxlmqx_col + 16 * i);
        const Kernel k = wide ? Wide(t1, VXLMPR_DTYPE_DSB16, clause) : fn;
        vxlmqx_col_t *second = wide ? &bw.col : &b.col;
        const std::vector<ub1> plain = Call(k, &a.col, second, nrows);
        BackwardBits n1(nrows + 32, 1, 3, rng), n2(nrows + 32, 2, 3, rng),
            ones(nrows + 32, 0, 1, rng);
        const ub4 pairs = nrows > 64 ? 16 : 256;
        for (ub4 p = 0; p < pairs; ++p) {
          const ub4 s1 = pairs == 256 ? p / 16 : p, s2 = pairs == 256 ? p % 16 : (p * 7 + 3) % 16;
          for (int flags = 0; flags < 4; ++flags) {
            a.col = {};
            a.col.data_vxlmqx_col = a.data.data() + 1;
            second->has_nulls_vxlmqx_col = 0;
            second->nullbitvec_vxlmqx_col = nullptr;
            // A clear flag beside an all-ones vector: no row is NULL on that side.
            a.col.nullbitvec_vxlmqx_col = ones.anchor();
            second->nullbitvec_vxlmqx_col = ones.anchor();
            const ub1 flag = static_cast<ub1>(p % 3 == 0 ? 255 : p % 3);
            if (flags & 1) {
              a.col.has_nulls_vxlmqx_col = flag;
              a.col.nullbitvec_vxlmqx_col = n1.anchor();
              a.col.nullbitvec_startidx_vxlmqx_col = s1;
            }
            if (flags & 2) {
              second->has_nulls_vxlmqx_col = flag;
              second->nullbitvec_vxlmqx_col = n2.anchor();
              second->nullbitvec_startidx_vxlmqx_col = s2;
            }
            const auto got = Call(k, &a.col, second, nrows);
            ub4 wrong = 0;
            for (ub4 i = 0; i < nrows; ++i) {
              const bool x = (flags & 1) && n1.Bit(s1 + i), y = (flags & 2) && n2.Bit(s2 + i);
              const bool want =
                  (nseq && x && y) || (vxltest::ForwardBit(plain.data(), i) && !x && !y);
              wrong += vxltest::ForwardBit(got.data(), i) != want;
            }
            ASSERT_EQ(wrong, 0u) << "nrows " << nrows << " clause " << clause << " s1 " << s1
                                 << " s2 " << s2 << " flags " << flags << " wide " << wide;
          }
        }
        second->nullbitvec_startidx_vxlmqx_col = 0;
      }
    }
  }
}

// A NULL row's stored values play no part: NaN against NaN NULL on both sides is selected by
// NSEQ only; one side NULL gives 0 everywhere.
TEST_F(ColColTest, NullRowsOfFloatingColumns) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Column a(VXLMPR_DTYPE_DOUBLE, {F(nan), F(nan), F(2.0), F(2.0)});
  Column b(VXLMPR_DTYPE_DOUBLE, {F(nan), F(1.0), F(2.0), F(2.0)});
  SplitMix64 rng(3);
  BackwardBits na(8, 0, 0, rng), nb(8, 0, 0, rng);
  na.Set(0, true);
  nb.Set(0, true);
  na.Set(1, true);
  a.SetNulls(&na, 0);
  b.SetNulls(&nb, 0);
  // Rows: both NULL; first NULL; neither (2.0 = 2.0), neither.
  const char *want[] = {"0011", "0000", "0011", "0000", "0011", "0000", "1011"};  // EQ..NSEQ
  for (size_t c = 0; c < std::size(kClauses); ++c) {
    const auto out =
        Call(Fixed(VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DOUBLE, kClauses[c]), &a.col, &b.col, 4);
    std::string got;
    for (ub4 i = 0; i < 4; ++i) got += vxltest::ForwardBit(out.data(), i) ? '1' : '0';
    EXPECT_EQ(got, want[c]) << kClauses[c];
  }
}

// 524,289 rows: 65,537 output bytes, counted past 16 bits; the byte after them is not touched.
TEST_F(ColColTest, RowCountsPastSixteenBitByteCounts) {
  const ub4 n = 524289;
  Column a(VXLMPR_DTYPE_UB1, std::vector<Val>(n, I(7)));
  Column b(VXLMPR_DTYPE_UB1, std::vector<Val>(n, I(7)));
  Column wa(n * 16);
  for (ub4 i = 0; i < n; ++i)
    PutDecimal(VXLMPR_DTYPE_DSB16, {0, 7}, wa.col.data_vxlmqx_col + 16 * i);
  const std::pair<Kernel, vxlmqx_col_t *> calls[] = {
      {Fixed(VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_EQ), &a.col},
      {Wide(VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_EQ), &wa.col}};
  for (const auto &[k, first] : calls) {
    const auto out = Call(k, first, &b.col, n);
    ASSERT_EQ(out.size(), 65537u);
    for (size_t i = 0; i + 1 < out.size(); ++i) ASSERT_EQ(out[i], 0xFF) << i;
    EXPECT_EQ(out.back(), 1);
  }
}

}  // namespace

}  // namespace kernels_filter_col_col_test
