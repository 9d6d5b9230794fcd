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

}  // namespace

}  // namespace kernels_decimal_to_float_test
