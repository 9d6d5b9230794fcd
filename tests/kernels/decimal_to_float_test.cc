// Columns to FLOAT and DOUBLE: every one of the 24 kernels walked against an exact model
// (integers rounded to nearest-even by hand; wide decimals summed limb by limb from the least
// significant up, and within a relative (N + 2) 2^-53 of the correctly rounded value for
// DOUBLE, N 2^-24 more for FLOAT, N limbs), then the worked cases: limb sums, float overflow,
// the extremes of UB8 and SB8, bit-exact copies.
#include "kernels/decimal/decimal_to_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <type_traits>
#include <vector>

#include "kernels/alloc_counter.h"

namespace kernels_decimal_to_float_test {

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

struct TypeInfo {
  vxlmpr_dtype t;
  const char *name;
  size_t size;
  bool is_signed, is_float, wide;
};

const TypeInfo kInputs[] = {
    {VXLMPR_DTYPE_UB1, "UB1", 1, false, false, false},
    {VXLMPR_DTYPE_UB2, "UB2", 2, false, false, false},
    {VXLMPR_DTYPE_UB4, "UB4", 4, false, false, false},
    {VXLMPR_DTYPE_UB8, "UB8", 8, false, false, false},
    {VXLMPR_DTYPE_SB1, "SB1", 1, true, false, false},
    {VXLMPR_DTYPE_SB2, "SB2", 2, true, false, false},
    {VXLMPR_DTYPE_SB4, "SB4", 4, true, false, false},
    {VXLMPR_DTYPE_SB8, "SB8", 8, true, false, false},
    {VXLMPR_DTYPE_FLOAT, "FLOAT", 4, true, true, false},
    {VXLMPR_DTYPE_DOUBLE, "DOUBLE", 8, true, true, false},
    {VXLMPR_DTYPE_DSB16, "DSB16", 16, true, false, true},
    {VXLMPR_DTYPE_DSB32, "DSB32", 32, true, false, true},
};

// |v| rounded to nearest, ties to even, to a binary format of `bits` significant bits.
// Magnitudes beyond the 128-bit range never occur here.
long double RoundInt(i128 v, int bits) {
  const bool neg = v < 0;
  u128 m = neg ? static_cast<u128>(0) - static_cast<u128>(v) : static_cast<u128>(v);
  int len = 0;
  for (u128 t = m; t != 0; t >>= 1) ++len;
  int shift = len > bits ? len - bits : 0;
  if (shift > 0) {
    const u128 rem = m & ((static_cast<u128>(1) << shift) - 1);
    const u128 half = static_cast<u128>(1) << (shift - 1);
    m >>= shift;
    if (rem > half || (rem == half && (m & 1))) ++m;
  }
  const long double r =
      std::ldexp(static_cast<long double>(static_cast<ub8>(m >> 64)), 64 + shift) +
      std::ldexp(static_cast<long double>(static_cast<ub8>(m)), shift);
  return neg ? -r : r;
}

i128 ReadInt(const TypeInfo &t, const ub1 *p) {
  ub8 u = 0;
  memcpy(&u, p, t.size);
  if (!t.is_signed) return u;
  const int shift = 64 - 8 * static_cast<int>(t.size);
  return static_cast<sb8>(u << shift) >> shift;
}

// The limbs' exact value when it fits 128 bits (DSB16 always does).
bool LimbValue(const sb4 *w, int n, i128 *v) {
  i128 r = 0;
  for (int j = n - 1; j >= 0; --j) {
    if (j >= 4 && w[j] != 0) return false;
    r = r * 1000000000 + w[j];
  }
  *v = r;
  return true;
}

template <class Out>
Out LimbSum(const sb4 *w, int n) {
  static const double kWeight[8] = {1e0, 1e9, 1e18, 1e27, 1e36, 1e45, 1e54, 1e63};
  Out sum = 0;
  for (int j = 0; j < n; ++j) {
    sum = static_cast<Out>(static_cast<double>(w[j]) * kWeight[j] + static_cast<double>(sum));
  }
  return sum;
}

void RandomValue(std::mt19937_64 &rng, const TypeInfo &t, ub1 *p) {
  if (t.wide) {
    const int n = static_cast<int>(t.size / 4);
    const int top = static_cast<int>(rng() % n);
    const bool neg = rng() % 2;
    for (int j = 0; j < n; ++j) {
      sb4 l = j > top ? 0 : static_cast<sb4>(rng() % 1000000000);
      if (rng() % 8 == 0 && j <= top) l = 999999999;
      l = neg ? -l : l;
      memcpy(p + 4 * j, &l, 4);
    }
  } else if (t.t == VXLMPR_DTYPE_FLOAT) {
    const float f = static_cast<float>(
        std::ldexp(static_cast<double>(rng() >> 11) - 0x1p52, static_cast<int>(rng() % 250) - 180));
    memcpy(p, &f, 4);
  } else if (t.t == VXLMPR_DTYPE_DOUBLE) {
    const double d = std::ldexp(static_cast<double>(rng() >> 11) - 0x1p52,
                                static_cast<int>(rng() % 2100) - 1074);
    memcpy(p, &d, 8);
  } else {
    const ub8 u = rng() >> (rng() % 64);
    memcpy(p, &u, t.size);
  }
}

class ToFloat : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_decimal_to_float_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_decimal_to_float_ctx, nullptr);
  }
  void TearDown() override {
    vxlmpr_decimal_to_float_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_decimal_to_float_ctx, nullptr);
  }
  vxlmpr_decimal_to_float_fp Get(vxlmpr_dtype in, vxlmpr_dtype out) {
    return vxlmpr_decimal_to_float_fp_get(&reg_, in, out);
  }
  // Runs one kernel over `in` (values back to back) into an unaligned buffer.
  std::vector<ub1> Run(vxlmpr_dtype in_t, vxlmpr_dtype out_t, std::vector<ub1> in, ub4 n) {
    const size_t osize = out_t == VXLMPR_DTYPE_FLOAT ? 4 : 8;
    std::vector<ub1> inbuf(in.size() + 1), outbuf(n * osize + 1, 0xEE);
    memcpy(inbuf.data() + 1, in.data(), in.size());
    vxlmqx_col_t ic{}, oc{};
    ic.data_vxlmqx_col = inbuf.data() + 1;
    oc.data_vxlmqx_col = outbuf.data() + 1;
    EXPECT_EQ(Get(in_t, out_t)(&ic, nullptr, nullptr, &oc, n), VXLMPR_DTYPE_RET_OK);
    return std::vector<ub1>(outbuf.begin() + 1, outbuf.end());
  }
  vxlmpr_ctx_t reg_{};
};

TEST_F(ToFloat, TableHoldsOneKernelPerPairInListOrder) {
  const vxlmpr_decimal_to_float_ctx_t *rec = reg_.vxlmpr_decimal_to_float_ctx;
  std::set<vxlmpr_decimal_to_float_fp> seen;
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(rec->dtype1_vxlmpr_decimal_to_float_ctx[i], kInputs[i].t);
    for (size_t o = 0; o < 2; ++o) {
      const vxlmpr_dtype out = o == 0 ? VXLMPR_DTYPE_FLOAT : VXLMPR_DTYPE_DOUBLE;
      EXPECT_EQ(rec->dtype2_vxlmpr_decimal_to_float_ctx[o], out);
      EXPECT_EQ(Get(kInputs[i].t, out), rec->fp_vxlmpr_decimal_to_float_ctx[i * 2 + o]);
      seen.insert(Get(kInputs[i].t, out));
    }
  }
  EXPECT_EQ(seen.size(), 24u);
  EXPECT_EQ(Get(VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_SB8), nullptr);
  EXPECT_EQ(Get(VXLMPR_DTYPE_NONE, VXLMPR_DTYPE_DOUBLE), nullptr);
}

TEST_F(ToFloat, EveryKernelMatchesTheModel) {
  std::mt19937_64 rng(0xF10A7);
  const ub4 n = 500;
  for (const TypeInfo &ti : kInputs) {
    for (const bool to_double : {false, true}) {
      SCOPED_TRACE(std::string(ti.name) + (to_double ? " -> DOUBLE" : " -> FLOAT"));
      std::vector<ub1> in(n * ti.size);
      for (ub4 r = 0; r < n; ++r) RandomValue(rng, ti, in.data() + r * ti.size);
      const std::vector<ub1> out =
          Run(ti.t, to_double ? VXLMPR_DTYPE_DOUBLE : VXLMPR_DTYPE_FLOAT, in, n);
      for (ub4 r = 0; r < n; ++r) {
        const ub1 *p = in.data() + r * ti.size;
        long double want;
        if (ti.wide) {
          const int nl = static_cast<int>(ti.size / 4);
          sb4 w[8];
          memcpy(w, p, ti.size);
          want = to_double ? LimbSum<double>(w, nl) : LimbSum<float>(w, nl);
          // Within the bound of the correctly rounded value.
          i128 exact;
          if (LimbValue(w, nl, &exact) && exact != 0) {
            const long double cr = RoundInt(exact, to_double ? 53 : 24);
            const long double bound =
                to_double ? (nl + 2) * 0x1p-53L : nl * 0x1p-24L + (nl + 2) * 0x1p-53L;
            EXPECT_LE(std::fabs(want - cr) / std::fabs(cr), bound) << "row " << r;
          }
        } else if (ti.t == VXLMPR_DTYPE_FLOAT) {
          float f;
          memcpy(&f, p, 4);
          want = f;
        } else if (ti.t == VXLMPR_DTYPE_DOUBLE) {
          double d;
          memcpy(&d, p, 8);
          want = to_double ? d : static_cast<float>(d);
        } else {
          want = RoundInt(ReadInt(ti, p), to_double ? 53 : 24);
        }
        if (to_double) {
          double got;
          memcpy(&got, out.data() + r * 8, 8);
          ASSERT_EQ(got, static_cast<double>(want)) << "row " << r;
        } else {
          float got;
          memcpy(&got, out.data() + r * 4, 4);
          ASSERT_EQ(got, static_cast<float>(want)) << "row " << r;
        }
      }
    }
  }
}

std::vector<ub1> Limbs(std::initializer_list<sb4> w) {
  std::vector<ub1> b(w.size() * 4);
  memcpy(b.data(), std::data(w), b.size());
  return b;
}

double AsDouble(const std::vector<ub1> &b, size_t i = 0) {
  double d;
  memcpy(&d, b.data() + 8 * i, 8);
  return d;
}
float AsFloat(const std::vector<ub1> &b, size_t i = 0) {
  float f;
  memcpy(&f, b.data() + 4 * i, 4);
  return f;
}

TEST_F(ToFloat, WorkedCases) {
  const auto d16 = Limbs({1, 2, 0, 0});
  EXPECT_EQ(AsDouble(Run(VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DOUBLE, d16, 1)), 2000000001.0);
  EXPECT_EQ(AsFloat(Run(VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_FLOAT, d16, 1)), 2000000000.0f);
  EXPECT_EQ(AsDouble(Run(VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DOUBLE, Limbs({-5, -1, 0, 0}), 1)),
            -1000000005.0);

  const auto top = Limbs({0, 0, 0, 0, 0, 0, 0, 999999999});
  const double big = AsDouble(Run(VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_DOUBLE, top, 1));
  EXPECT_NEAR(big / 999999999e63, 1.0, 1e-15);
  EXPECT_EQ(AsFloat(Run(VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_FLOAT, top, 1)),
            std::numeric_limits<float>::infinity());
  const auto neg_top = Limbs({-1, 0, 0, 0, 0, 0, 0, -999999999});
  EXPECT_EQ(AsFloat(Run(VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_FLOAT, neg_top, 1)),
            -std::numeric_limits<float>::infinity());

  std::vector<ub1> ub8max(8, 0xFF);
  EXPECT_EQ(AsDouble(Run(VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_DOUBLE, ub8max, 1)), 0x1p64);
  EXPECT_EQ(AsFloat(Run(VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_FLOAT, ub8max, 1)), 0x1p64f);
  // 2^63 + 2^39 + 1 lies just above a FLOAT halfway point: it must round up.
  const ub8 above_half = (1ull << 63) + (1ull << 39) + 1;
  std::vector<ub1> ah(8);
  memcpy(ah.data(), &above_half, 8);
  EXPECT_EQ(AsFloat(Run(VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_FLOAT, ah, 1)), 0x1p63f + 0x1p40f);
  std::vector<ub1> sb8min(8, 0);
  sb8min[7] = 0x80;
  EXPECT_EQ(AsDouble(Run(VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DOUBLE, sb8min, 1)), -0x1p63);

  // DOUBLE beyond the FLOAT range becomes infinity; FLT_MAX stays.
  const double dv[] = {1e39, -1e300, 3.4028234663852886e38};
  std::vector<ub1> din(sizeof dv);
  memcpy(din.data(), dv, sizeof dv);
  const auto fo = Run(VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_FLOAT, din, 3);
  EXPECT_EQ(AsFloat(fo, 0), std::numeric_limits<float>::infinity());
  EXPECT_EQ(AsFloat(fo, 1), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(AsFloat(fo, 2), std::numeric_limits<float>::max());
}

// Same-type conversions copy every bit, NaN payloads and negative zero included.
TEST_F(ToFloat, SameTypeCopiesBits) {
  const ub4 f_bits[] = {0x7FC00001u, 0xFFA12345u, 0x80000000u, 0x7F800000u, 0x00000001u};
  std::vector<ub1> fin(sizeof f_bits);
  memcpy(fin.data(), f_bits, sizeof f_bits);
  EXPECT_EQ(Run(VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_FLOAT, fin, 5), fin);
  const ub8 d_bits[] = {0x7FF8000000000123ull, 0xFFF4000000000001ull, 0x8000000000000000ull};
  std::vector<ub1> din(sizeof d_bits);
  memcpy(din.data(), d_bits, sizeof d_bits);
  EXPECT_EQ(Run(VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DOUBLE, din, 3), din);
}

TEST_F(ToFloat, NoRowsWritesNothingAndNothingIsAllocated) {
  std::vector<ub1> in(32 * 64, 0);
  EXPECT_EQ(Run(VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_DOUBLE, in, 0).size(), 0u);
  std::vector<ub1> out(8 * 64);
  vxlmqx_col_t ic{}, oc{};
  ic.data_vxlmqx_col = in.data();
  oc.data_vxlmqx_col = out.data();
  const size_t allocs = vxltest::AllocationsDuring([&] {
    for (const TypeInfo &ti : kInputs) {
      Get(ti.t, VXLMPR_DTYPE_FLOAT)(&ic, nullptr, nullptr, &oc, 64);
      Get(ti.t, VXLMPR_DTYPE_DOUBLE)(&ic, nullptr, nullptr, &oc, 64);
    }
  });
  EXPECT_EQ(allocs, 0u);
}

// A wide decimal's value as the DOUBLE nearest to it (ties to even), against values computed
// apart with exact rationals: both sides of the fast path (2^53, 10^22), the extremes of DSB16
// and DSB32 at the exponent limits, values a few units from a midpoint of two DOUBLEs (where a
// limb-by-limb sum or a second rounding by 10^scale lands on the other side), random values,
// and limbs of mixed signs or past 10^9.
struct ValueCase {
  sb4 limbs[8];
  ub4 n;
  sb4 exp;
  double want;
};
const ValueCase kValueCases[] = {
    {{254740991, 9007199, 0, 0, 0, 0, 0, 0}, 4, -22, 0x1.e392010175ee5p-21},
    {{254740991, 9007199, 0, 0, 0, 0, 0, 0}, 4, -23, 0x1.82db34012b251p-24},
    {{254740991, 9007199, 0, 0, 0, 0, 0, 0}, 4, -2, 0x1.47ae147ae147ap+46},
    {{254740991, 9007199, 0, 0, 0, 0, 0, 0}, 4, 0, 0x1.fffffffffffffp+52},
    {{254740991, 9007199, 0, 0, 0, 0, 0, 0}, 4, 22, 0x1.0f0cf064dd591p+126},
    {{254740991, 9007199, 0, 0, 0, 0, 0, 0}, 4, 23, 0x1.52d02c7e14af6p+129},
    {{254740992, 9007199, 0, 0, 0, 0, 0, 0}, 4, -22, 0x1.e392010175ee6p-21},
    {{254740992, 9007199, 0, 0, 0, 0, 0, 0}, 4, -23, 0x1.82db34012b251p-24},
    {{254740992, 9007199, 0, 0, 0, 0, 0, 0}, 4, -2, 0x1.47ae147ae147bp+46},
    {{254740992, 9007199, 0, 0, 0, 0, 0, 0}, 4, 0, 0x1.0000000000000p+53},
    {{254740992, 9007199, 0, 0, 0, 0, 0, 0}, 4, 22, 0x1.0f0cf064dd592p+126},
    {{254740992, 9007199, 0, 0, 0, 0, 0, 0}, 4, 23, 0x1.52d02c7e14af6p+129},
    {{254740993, 9007199, 0, 0, 0, 0, 0, 0}, 4, -22, 0x1.e392010175ee7p-21},
    {{254740993, 9007199, 0, 0, 0, 0, 0, 0}, 4, -23, 0x1.82db34012b252p-24},
    {{254740993, 9007199, 0, 0, 0, 0, 0, 0}, 4, -2, 0x1.47ae147ae147cp+46},
    {{254740993, 9007199, 0, 0, 0, 0, 0, 0}, 4, 0, 0x1.0000000000000p+53},
    {{254740993, 9007199, 0, 0, 0, 0, 0, 0}, 4, 22, 0x1.0f0cf064dd593p+126},
    {{254740993, 9007199, 0, 0, 0, 0, 0, 0}, 4, 23, 0x1.52d02c7e14af7p+129},
    {{-254740993, -9007199, 0, 0, 0, 0, 0, 0}, 4, -22, -0x1.e392010175ee7p-21},
    {{-254740993, -9007199, 0, 0, 0, 0, 0, 0}, 4, -23, -0x1.82db34012b252p-24},
    {{-254740993, -9007199, 0, 0, 0, 0, 0, 0}, 4, -2, -0x1.47ae147ae147cp+46},
    {{-254740993, -9007199, 0, 0, 0, 0, 0, 0}, 4, 0, -0x1.0000000000000p+53},
    {{-254740993, -9007199, 0, 0, 0, 0, 0, 0}, 4, 22, -0x1.0f0cf064dd593p+126},
    {{-254740993, -9007199, 0, 0, 0, 0, 0, 0}, 4, 23, -0x1.52d02c7e14af7p+129},
    {{999999999, 999999999, 0, 0, 0, 0, 0, 0}, 4, -22, 0x1.a36e2eb1c432dp-14},
    {{999999999, 999999999, 0, 0, 0, 0, 0, 0}, 4, -23, 0x1.4f8b588e368f1p-17},
    {{999999999, 999999999, 0, 0, 0, 0, 0, 0}, 4, -2, 0x1.1c37937e08000p+53},
    {{999999999, 999999999, 0, 0, 0, 0, 0, 0}, 4, 0, 0x1.bc16d674ec800p+59},
    {{999999999, 999999999, 0, 0, 0, 0, 0, 0}, 4, 22, 0x1.d6329f1c35ca5p+132},
    {{999999999, 999999999, 0, 0, 0, 0, 0, 0}, 4, 23, 0x1.25dfa371a19e7p+136},
    {{1, 0, 0, 0, 0, 0, 0, 0}, 4, -22, 0x1.e392010175ee6p-74},
    {{1, 0, 0, 0, 0, 0, 0, 0}, 4, -23, 0x1.82db34012b251p-77},
    {{1, 0, 0, 0, 0, 0, 0, 0}, 4, -2, 0x1.47ae147ae147bp-7},
    {{1, 0, 0, 0, 0, 0, 0, 0}, 4, 0, 0x1.0000000000000p+0},
    {{1, 0, 0, 0, 0, 0, 0, 0}, 4, 22, 0x1.0f0cf064dd592p+73},
    {{1, 0, 0, 0, 0, 0, 0, 0}, 4, 23, 0x1.52d02c7e14af6p+76},
    {{-1, 0, 0, 0, 0, 0, 0, 0}, 4, -22, -0x1.e392010175ee6p-74},
    {{-1, 0, 0, 0, 0, 0, 0, 0}, 4, -23, -0x1.82db34012b251p-77},
    {{-1, 0, 0, 0, 0, 0, 0, 0}, 4, -2, -0x1.47ae147ae147bp-7},
    {{-1, 0, 0, 0, 0, 0, 0, 0}, 4, 0, -0x1.0000000000000p+0},
    {{-1, 0, 0, 0, 0, 0, 0, 0}, 4, 22, -0x1.0f0cf064dd592p+73},
    {{-1, 0, 0, 0, 0, 0, 0, 0}, 4, 23, -0x1.52d02c7e14af6p+76},
    {{5, 0, 0, 0, 0, 0, 0, 0}, 4, -22, 0x1.2e3b40a0e9b4fp-71},
    {{5, 0, 0, 0, 0, 0, 0, 0}, 4, -23, 0x1.e392010175ee6p-75},
    {{5, 0, 0, 0, 0, 0, 0, 0}, 4, -2, 0x1.999999999999ap-5},
    {{5, 0, 0, 0, 0, 0, 0, 0}, 4, 0, 0x1.4000000000000p+2},
    {{5, 0, 0, 0, 0, 0, 0, 0}, 4, 22, 0x1.52d02c7e14af6p+75},
    {{5, 0, 0, 0, 0, 0, 0, 0}, 4, 23, 0x1.a784379d99db4p+78},
    {{0, 0, 0, 0, 0, 0, 0, 0}, 4, -22, 0x0p+0},
    {{0, 0, 0, 0, 0, 0, 0, 0}, 4, -23, 0x0p+0},
    {{0, 0, 0, 0, 0, 0, 0, 0}, 4, -2, 0x0p+0},
    {{0, 0, 0, 0, 0, 0, 0, 0}, 4, 0, 0x0p+0},
    {{0, 0, 0, 0, 0, 0, 0, 0}, 4, 22, 0x0p+0},
    {{0, 0, 0, 0, 0, 0, 0, 0}, 4, 23, 0x0p+0},
    {{999999999, 999999999, 999999999, 999999999, 0, 0, 0, 0}, 4, -2, 0x1.ed09bead87c03p+112},
    {{-999999999, -999999999, -999999999, -999999999, 0, 0, 0, 0}, 4, 0, -0x1.812f9cf7920e3p+119},
    {{999999999, 999999999, 999999999, 999999999, 999999999, 999999999, 999999999, 999999999},
     8,
     -63,
     0x1.dcd6500000000p+29},
    {{-999999999, -999999999, -999999999, -999999999, -999999999, -999999999, -999999999,
      -999999999},
     8,
     63,
     -0x1.6035ce8b6203dp+448},
    {{999999999, 999999999, 999999999, 999999999, 999999999, 999999999, 999999999, 999999999},
     8,
     -4,
     0x1.dac74463a989fp+225},
    {{-736079143, -861113307, -516900342, -610036246, -642317362, -139482349, 0, 0},
     8,
     -70,
     -0x1.014cad62e54bcp-56},
    {{-999999999, -999999999, -999999999, -999999999, -499999999, -481445312, -247747068,
      -10579989},
     8,
     -58,
     -0x1.ecab4cd7cd69ep+39},
    {{681974225, 75966065, 817215137, 141, 0, 0, 0, 0}, 4, -34, 0x1.dbdc0f699361bp-17},
    {{-892929805, -496455863, -238019611, -11, 0, 0, 0, 0}, 4, -34, -0x1.2dab152d78c66p-20},
    {{-584885815, -740782742, -63587283, -671264296, -55929204, -19762551, 0, 0},
     8,
     -70,
     -0x1.23a4ce961c7c0p-59},
    {{427223781, 993079831, 445294325, 57858642, 437820142, 255083357, 1144, 0},
     8,
     -70,
     0x1.01a9d08acce09p-43},
    {{999999999, 166399999, 636624664, 15816001, 0, 0, 0, 0}, 4, -14, 0x1.125d281d5b832p+67},
    {{-999999999, -999999999, -657461536, -17121107, 0, 0, 0, 0}, 4, -18, -0x1.e69c7420ac790p+53},
    {{0, 500000000, 321289062, 181680679, 857720319, 833479930, 56694029, 14275923},
     8,
     -70,
     0x1.6d76b078df0eep+0},
    {{-963395835, -350034025, -611374061, -473876250, -552058653, -848575494, -12484265, 0},
     8,
     -70,
     -0x1.572a36026bad6p-30},
    {{625000000, 814697265, 185456253, 13002491, 0, 0, 0, 0}, 4, -23, 0x1.e4616b3ee9002p+36},
    {{126526119, 759493223, 931279510, 935585636, 582293336, 174847492, 1980, 0},
     8,
     -70,
     0x1.bde54ee80431ep-43},
    {{-375000000, -896240234, -346605049, -11519845, 0, 0, 0, 0}, 4, -23, -0x1.ad25ce6da0ceep+36},
    {{506476525, 605416128, 402773839, 15730259, 0, 0, 0, 0}, 4, -34, 0x1.92b1d3f940426p+0},
    {{469474699, 415233844, 123627094, 285240639, 821594206, 796891975, 1, 0},
     8,
     -70,
     0x1.9e55c7ced0229p-53},
    {{0, 0, 0, 0, 0, 337006080, 275972197, 10606694}, 8, -46, 0x1.c136028038644p+79},
    {{999999999, 999999999, 281249999, 274719238, 84241986, 74374444, 922380920, 18870402},
     8,
     -68,
     0x1.79687684b760ap+7},
    {{-999999999, -999999999, -999999999, -999999999, -249999999, -348144531, -434830769,
      -16109195},
     8,
     -59,
     -0x1.2c0ea13562762p+37},
    {{0, 0, 0, 351562500, 904922485, 872306495, 795947943, 17383633},
     8,
     -65,
     0x1.53862b424197cp+17},
    {{0, -750000000, -9493308, -14491874, 0, 0, 0, 0}, 4, -19, -0x1.4981cf0fc794cp+50},
    {{0, 0, 0, 906250000, 542541503, 740379929, 645138971, 12784210},
     8,
     -64,
     0x1.381d51083fb96p+20},
    {{-216337952, -469466133, -108298, 0, 0, 0, 0, 0}, 4, -34, -0x1.7d0a96df696ffp-37},
    {{330019670, 615682864, 18310935, 0, 0, 0, 0, 0}, 4, -34, 0x1.f753c120511ecp-30},
    {{41978360, 545577920, 11253281, 14189465, 0, 0, 0, 0}, 4, -31, 0x1.62bc937974ba6p+10},
    {{-1, -398720000, -496826586, -19502239, 0, 0, 0, 0}, 4, -13, -0x1.a6e32d360738ap+70},
    {{0, 0, 0, -382812500, -970169067, -71133404, -68912687, -13923789},
     8,
     -65,
     -0x1.0ff2f20219ef6p+17},
    {{361115017, 102786574, 260779762, 439035176, 618687495, 62247821, 1, 0},
     8,
     -70,
     0x1.e9e01675a8b75p-54},
    {{-223234350, -134005365, 0, 0, 0, 0, 0, 0}, 4, -34, -0x1.ee647d3271f39p-57},
    {{-823811055, -317287434, -680225964, -11014643, 0, 0, 0, 0}, 4, -31, -0x1.135db834a7971p+10},
    {{878314629, 898778847, 161406, 0, 0, 0, 0, 0}, 4, -34, 0x1.1bf334759b76bp-36},
    {{927375309, 531039558, 553476705, 748593663, 282662945, 163439528, 1364, 0},
     8,
     -70,
     0x1.332eab1330085p-43},
    {{-168120833, -178931572, -119107354, -879244814, -162697350, -838346564, -14, 0},
     8,
     -70,
     -0x1.abafac30b8f73p-50},
    {{-999999999, -999999999, -999999999, -999999999, -999999999, -859732479, -435099911,
      -14786219},
     8,
     -46,
     -0x1.391c41947b86ep+80},
    {{-1, -18201600, -590090106, -13617524, 0, 0, 0, 0}, 4, -10, -0x1.205cbfac42f3bp+80},
    {{593750001, 888122558, 7554411, 846620213, 695819788, 802100914, 196785907, 1696},
     8,
     -70,
     0x1.63b7df1d20484p-13},
    {{1, 62500000, 84020314, 17719379, 0, 0, 0, 0}, 4, -20, 0x1.425049eb3b165p+47},
    {{358424610, 677359524, 181151124, 0, 0, 0, 0, 0}, 4, -34, 0x1.37371b709b292p-26},
    {{-766518236, -634803913, -242435056, -15176387, 0, 0, 0, 0}, 4, -32, -0x1.2f871a4951cddp+7},
    {{957026751, 249885527, 147224006, 0, 0, 0, 0, 0}, 4, -34, 0x1.f9db9afbfe488p-27},
    {{-999999999, -999999999, -624999999, -316650390, -631376743, -168299191, -313213331,
      -19550006},
     8,
     -67,
     -0x1.e8c00a57f41eap+10},
    {{-739749001, -978141596, -10213, 0, 0, 0, 0, 0}, 4, -2, -0x1.625e59826fb20p+66},
    {{-154467289, -466074603, -727544027, -854, 0, 0, 0, 0}, 4, 43, -0x1.359b043f06e9dp+242},
    {{34534147, 772980038, 891472, 0, 0, 0, 0, 0}, 4, -2, 0x1.e344b326006c3p+72},
    {{-672211909, -734563608, -176684826, -1160, 0, 0, 0, 0}, 4, 39, -0x1.58444a5bc18c6p+229},
    {{-458379284, -999573399, -443259974, -66502851, -182453584, -927418561, -39, 0},
     8,
     -60,
     -0x1.4eef7a7cd00e9p-15},
    {{884990691, 74731, 0, 0, 0, 0, 0, 0}, 4, -44, 0x1.e509a462e91e7p-101},
    {{602217928, 836170137, 998924735, 3, 0, 0, 0, 0}, 4, -8, 0x1.157b2c4cd7304p+65},
    {{-374170694, -557994026, -92, 0, 0, 0, 0, 0}, 4, -36, -0x1.aad9313292f86p-54},
    {{735723303, 376762893, 657424238, 378706950, 144509489, 65494668, 48, 0},
     8,
     -56,
     0x1.ec30cf72a1357p-2},
    {{48636971, 0, 0, 0, 0, 0, 0, 0}, 8, -47, 0x1.52f3417c1af1cp-131},
    {{676104877, 178272230, 740637706, 617815720, 0, 0, 0, 0}, 4, 36, 0x1.66103c1f6cb66p+238},
    {{814529197, 867154622, 585340203, 64, 0, 0, 0, 0}, 4, 8, 0x1.36f793f992835p+122},
    {{4, 0, 0, 0, 0, 0, 0, 0}, 4, -2, 0x1.47ae147ae147bp-5},
    {{-195307352, -842060302, -339388, 0, 0, 0, 0, 0}, 4, -28, -0x1.1cb332e8bd2f5p-15},
    {{2, 0, 0, 0, 0, 0, 0, 0}, 4, -60, 0x1.9b604aaaca626p-199},
    {{-540339630, -698953367, -4, 0, 0, 0, 0, 0}, 4, -6, -0x1.1183dc8ffd15cp+42},
    {{-553009382, -708180190, -218607253, -308290218, -743656, 0, 0, 0},
     8,
     -9,
     -0x1.25521904f6a1ep+109},
    {{-104443324, -5894, 0, 0, 0, 0, 0, 0}, 4, -45, -0x1.e9a9bcf941880p-108},
    {{-483257206, -694585068, -6673, 0, 0, 0, 0, 0}, 8, 50, -0x1.82c86f9e6a69fp+238},
    {{5248736, 0, 0, 0, 0, 0, 0, 0}, 8, -12, 0x1.603c990d7107fp-18},
    {{-154191018, -841511217, -116139009, -93, 0, 0, 0, 0}, 8, 7, -0x1.66ab9a25aeabfp+119},
    {{440407, 0, 0, 0, 0, 0, 0, 0}, 8, 59, 0x1.ac3a612c18357p+214},
    {{-752712240, -140661652, -480514623, -7214, 0, 0, 0, 0}, 4, -30, -0x1.cdba0c7afbe18p+2},
    {{123409542, 371935372, 491658036, 709565904, 435104766, 43449181, 0, 0},
     8,
     5,
     0x1.62661fc3b1910p+191},
    {{-656153589, -352106967, 0, 0, 0, 0, 0, 0}, 8, 51, -0x1.a1ee93fd54763p+227},
    {{109070215, 718904890, 294865749, 6866, 0, 0, 0, 0}, 4, 39, 0x1.fd5ebc725f3bap+231},
    {{-951018513, -57001, 0, 0, 0, 0, 0, 0}, 8, -62, -0x1.aa8a0b712cb88p-161},
    {{-795266182, -903852605, -470783728, -441056038, -919756804, -471846205, -626222064, -5433},
     8,
     4,
     -0x1.f7dc6a2c86062p+234},
    {{-132437968, -79466312, -57, 0, 0, 0, 0, 0}, 4, -57, -0x1.36c52a26127dap-124},
    {{373639919, 67129442, 0, 0, 0, 0, 0, 0}, 4, 4, 0x1.2320a70dbe650p+69},
    {{-1, 1, 0, 0, 0, 0, 0, 0}, 4, 0, 0x1.dcd64ff800000p+29},
    {{2000000003, 0, 0, 0, 0, 0, 0, 0}, 4, -1, 0x1.7d7840099999ap+27},
    {{5, -3, 2, 0, 0, 0, 0, 0}, 4, -3, 0x1.c6bf5257ce500p+50},
    {{-7, 0, 0, 0, 0, 0, 0, 1}, 8, 0, 0x1.3726987666191p+209},
};

TEST(DsbValueDouble, IsTheCorrectlyRoundedValue) {
  for (const ValueCase &c : kValueCases) {
    const double got = vxlmpr_dsb_value_double(c.limbs, c.n, c.exp);
    EXPECT_EQ(memcmp(&got, &c.want, sizeof got), 0)
        << "limbs " << c.limbs[0] << " " << c.limbs[1] << " ... exp " << c.exp << ": got "
        << std::hexfloat << got << ", want " << c.want;
  }
  // Zero, at any exponent and of any sign of zero limbs, is +0.
  const sb4 zero[8] = {};
  const double z = vxlmpr_dsb_value_double(zero, 8, -5);
  EXPECT_FALSE(std::signbit(z));
  EXPECT_EQ(z, 0.0);
}

// Stored numbers and exponents whose value the stored number converted and then scaled in
// floating point misses by a unit in the last place (the first seven), beside exact ones, tiny
// ones and ties; the nearest DOUBLE and FLOAT of each, from Python's fractions.
struct ScaledCase {
  sb8 stored;
  sb4 exp;
  double want_double;
  float want_float;
};
const ScaledCase kScaledCases[] = {
    {799462051LL, -2, 0x1.e7f3f20a3d70ap+22, 0x1.e7f3f20000000p+22f},
    {-153068008659001202LL, -2, -0x1.5c094eb4dc8f0p+50, -0x1.5c094e0000000p+50f},
    {997009163070046264LL, -2, 0x1.1b5df6d0353d7p+53, 0x1.1b5df60000000p+53f},
    {328247634LL, -2, 0x1.90b162b851eb8p+21, 0x1.90b1620000000p+21f},
    {-1765078956LL, -2, -0x1.0d54658f5c28fp+24, -0x1.0d54660000000p+24f},
    {-999999999999445925LL, -2, -0x1.1c37937e0752ep+53, -0x1.1c37940000000p+53f},
    {999999999999837395LL, -2, 0x1.1c37937e07cd3p+53, 0x1.1c37940000000p+53f},
    {16777217LL, 0, 0x1.0000010000000p+24, 0x1.0000000000000p+24f},
    {16777215LL, -1, 0x1.9999980000000p+20, 0x1.9999980000000p+20f},
    {33554433LL, -3, 0x1.0624ddb22d0e5p+15, 0x1.0624de0000000p+15f},
    {7LL, -2, 0x1.1eb851eb851ecp-4, 0x1.1eb8520000000p-4f},
    {-25LL, -2, -0x1.0000000000000p-2, -0x1.0000000000000p-2f},
    {999999999999999999LL, -18, 0x1.0000000000000p+0, 0x1.0000000000000p+0f},
    {-9223372036854775807LL, -5, -0x1.4f8b588e368f1p+46, -0x1.4f8b580000000p+46f},
    {123456789LL, 10, 0x1.12210f4768db4p+60, 0x1.1221100000000p+60f},
    {5LL, -45, 0x1.c8b8218854567p-148, 0x1.0000000000000p-147f},
    {1LL, -46, 0x1.244ce242c5561p-153, 0x0.0p+0f},
};

template <class T>
void Put(std::vector<ub1> *buf, const T &v) {
  const size_t at = buf->size();
  buf->resize(at + sizeof v);
  memcpy(buf->data() + at, &v, sizeof v);
}

// One column of every case the type holds (narrow: the stored number as T; wide: its limbs),
// through the column kernel into DOUBLE and FLOAT, row 1 NULL; each row bit for bit the nearest.
template <class T>
void CheckColumns(vxlmpr_dtype t) {
  std::vector<ub1> in;
  std::vector<const ScaledCase *> rows;
  for (const ScaledCase &c : kScaledCases) {
    if constexpr (std::is_integral_v<T>) {
      if (c.stored < std::numeric_limits<T>::min() || c.stored > std::numeric_limits<T>::max())
        continue;
      Put(&in, static_cast<T>(c.stored));
    } else {
      T w{};
      w.dsb4[0] = static_cast<sb4>(c.stored % 1000000000);
      w.dsb4[1] = static_cast<sb4>(c.stored / 1000000000 % 1000000000);
      w.dsb4[2] = static_cast<sb4>(c.stored / 1000000000 / 1000000000);
      Put(&in, w);
    }
    rows.push_back(&c);
  }
  ASSERT_GE(rows.size(), 2u);
  // The kernels take one exponent a column: a row's case goes in a column of its own.
  for (const vxlmpr_dtype out : {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_FLOAT}) {
    const vxlmpr_decimal_value_fp fp = vxlmpr_decimal_value_fp_get(t, out);
    ASSERT_NE(fp, nullptr);
    for (size_t r = 0; r < rows.size(); r++) {
      ub1 in_nulls[1] = {0}, out_nulls[1] = {0};
      vxlmqx_col_t ic{}, oc{};
      std::vector<ub1> row(in.begin() + r * sizeof(T), in.begin() + (r + 1) * sizeof(T));
      // Two rows: the case and, NULL, a copy of it.
      row.insert(row.end(), row.begin(), row.end());
      vxlmqxra2_bv_bitset(in_nulls + 1, 1);
      ic.data_vxlmqx_col = row.data();
      ic.has_nulls_vxlmqx_col = TRUE;
      ic.nullbitvec_vxlmqx_col = in_nulls + 1;
      std::vector<ub1> got(16, 0xAA);
      oc.data_vxlmqx_col = got.data();
      oc.nullbitvec_vxlmqx_col = out_nulls + 1;
      // outexp -exp, inexp 0: each value is its stored number x 10^exp.
      ASSERT_EQ(
          fp(&oc, &ic, static_cast<vxlotp_dsbe>(-rows[r]->exp), static_cast<vxlotp_dsbe>(0), 2),
          VXLMPR_DTYPE_RET_OK);
      const ScaledCase &c = *rows[r];
      if (out == VXLMPR_DTYPE_DOUBLE) {
        double v;
        memcpy(&v, got.data(), sizeof v);
        EXPECT_EQ(memcmp(&v, &c.want_double, sizeof v), 0)
            << t << ": " << c.stored << "e" << c.exp << " gave " << std::hexfloat << v;
      } else {
        float v;
        memcpy(&v, got.data(), sizeof v);
        EXPECT_EQ(memcmp(&v, &c.want_float, sizeof v), 0)
            << t << ": " << c.stored << "e" << c.exp << " gave " << std::hexfloat << v;
      }
      EXPECT_EQ(vxlmqxra2_bv_bittest(out_nulls + 1, 0), 0);
      EXPECT_EQ(vxlmqxra2_bv_bittest(out_nulls + 1, 1), 1);
    }
  }
}

TEST(DecimalValue, ColumnKernelsRoundTheValueOnceIntoDoubleAndFloat) {
  CheckColumns<sb1>(VXLMPR_DTYPE_SB1);
  CheckColumns<sb2>(VXLMPR_DTYPE_SB2);
  CheckColumns<sb4>(VXLMPR_DTYPE_SB4);
  CheckColumns<sb8>(VXLMPR_DTYPE_SB8);
  CheckColumns<vexal_dsb16>(VXLMPR_DTYPE_DSB16);
  CheckColumns<vexal_dsb32>(VXLMPR_DTYPE_DSB32);
  for (const ScaledCase &c : kScaledCases) {
    const sb4 limbs[3] = {static_cast<sb4>(c.stored % 1000000000),
                          static_cast<sb4>(c.stored / 1000000000 % 1000000000),
                          static_cast<sb4>(c.stored / 1000000000 / 1000000000)};
    const float f = vxlmpr_dsb_value_float(limbs, 3, c.exp);
    EXPECT_EQ(memcmp(&f, &c.want_float, sizeof f), 0) << c.stored << "e" << c.exp;
  }
  // Past the FLOAT range: an infinity of the value's sign.
  const sb4 big[8] = {0, 0, 0, 0, -1, 0, 0, 0};
  EXPECT_EQ(vxlmpr_dsb_value_float(big, 8, 3), -std::numeric_limits<float>::infinity());
  // Integers, FLOAT and DOUBLE are no decimal values.
  EXPECT_EQ(vxlmpr_decimal_value_fp_get(VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_DOUBLE), nullptr);
  EXPECT_EQ(vxlmpr_decimal_value_fp_get(VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_FLOAT), nullptr);
  EXPECT_EQ(vxlmpr_decimal_value_fp_get(VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8), nullptr);
}

}  // namespace

}  // namespace kernels_decimal_to_float_test
