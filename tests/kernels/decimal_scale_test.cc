// Scale up and scale down by a power of ten: every entry of both tables walked against an exact
// model (integers at 128 bits, wide decimals as digit strings), then the worked cases, the
// UBn entries that are the SBn kernels, in-place arrays and scales outside 0..18.
#include "kernels/decimal/decimal_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernels/alloc_counter.h"
#include "types/decimal.h"

namespace kernels_decimal_scale_test {

namespace {

using i128 = __int128;

struct TypeInfo {
  vxlmpr_dtype t;
  const char *name;
  size_t size;
};

// Table order of both families.
const TypeInfo kTypes[] = {
    {VXLMPR_DTYPE_UB1, "UB1", 1},      {VXLMPR_DTYPE_UB2, "UB2", 2},
    {VXLMPR_DTYPE_UB4, "UB4", 4},      {VXLMPR_DTYPE_UB8, "UB8", 8},
    {VXLMPR_DTYPE_SB1, "SB1", 1},      {VXLMPR_DTYPE_SB2, "SB2", 2},
    {VXLMPR_DTYPE_SB4, "SB4", 4},      {VXLMPR_DTYPE_SB8, "SB8", 8},
    {VXLMPR_DTYPE_DSB16, "DSB16", 16}, {VXLMPR_DTYPE_DSB32, "DSB32", 32},
    {VXLMPR_DTYPE_FLOAT, "FLOAT", 4},  {VXLMPR_DTYPE_DOUBLE, "DOUBLE", 8},
};

bool IsInt(const TypeInfo &t) {
  return t.t <= VXLMPR_DTYPE_SB8;
}
bool IsWide(const TypeInfo &t) {
  return t.t == VXLMPR_DTYPE_DSB16 || t.t == VXLMPR_DTYPE_DSB32;
}

i128 Pow10(int k) {
  i128 p = 1;
  while (k-- > 0) p *= 10;
  return p;
}

// Integer bytes as a signed value of their width, and back (low bytes kept).
sb8 ReadSigned(const ub1 *p, size_t size) {
  ub8 u = 0;
  memcpy(&u, p, size);
  const int shift = 64 - 8 * static_cast<int>(size);
  return static_cast<sb8>(u << shift) >> shift;
}
void WriteLow(ub1 *p, size_t size, i128 v) {
  const ub8 u = static_cast<ub8>(static_cast<unsigned __int128>(v));
  memcpy(p, &u, size);
}

// ---- Wide values as signed digit strings ----

std::string LimbsToString(const ub1 *p, int n) {
  std::string mag;
  bool neg = false;
  for (int w = n - 1; w >= 0; --w) {
    sb4 l;
    memcpy(&l, p + 4 * w, 4);
    neg |= l < 0;
    char b[16];
    snprintf(b, sizeof b, "%09d", l < 0 ? -l : l);
    mag += b;
  }
  const size_t nz = mag.find_first_not_of('0');
  if (nz == std::string::npos) return "0";
  return (neg ? "-" : "") + mag.substr(nz);
}

void StringToLimbs(const std::string &s, ub1 *p, int n) {
  const bool neg = s[0] == '-';
  std::string mag = neg ? s.substr(1) : s;
  std::string m(9 * static_cast<size_t>(n), '0');
  const size_t keep = std::min(m.size(), mag.size());
  m.replace(m.size() - keep, keep, mag.substr(mag.size() - keep));
  for (int w = 0; w < n; ++w) {
    sb4 l = std::stoi(m.substr(m.size() - 9 * static_cast<size_t>(w + 1), 9));
    l = neg ? -l : l;
    memcpy(p + 4 * w, &l, 4);
  }
}

// The value x 10^k (digits appended, or dropped by truncation), low 9n digits kept.
std::string ShiftDigits(const std::string &s, int k, int n) {
  if (s == "0") return s;
  const bool neg = s[0] == '-';
  std::string mag = neg ? s.substr(1) : s;
  if (k >= 0) {
    mag += std::string(static_cast<size_t>(k), '0');
  } else {
    const size_t drop = static_cast<size_t>(-k);
    mag = drop >= mag.size() ? "" : mag.substr(0, mag.size() - drop);
  }
  const size_t cap = 9 * static_cast<size_t>(n);
  if (mag.size() > cap) mag = mag.substr(mag.size() - cap);
  const size_t nz = mag.find_first_not_of('0');
  if (nz == std::string::npos) return "0";
  return (neg ? "-" : "") + mag.substr(nz);
}

void RandomValue(std::mt19937_64 &rng, const TypeInfo &t, ub1 *p) {
  if (IsWide(t)) {
    const int n = static_cast<int>(t.size / 4);
    std::string s = rng() % 2 ? "-" : "";
    const int digits = 1 + static_cast<int>(rng() % (9 * n));
    s += static_cast<char>('1' + rng() % 9);
    for (int i = 1; i < digits; ++i) s += static_cast<char>('0' + rng() % 10);
    StringToLimbs(s, p, n);
  } else if (t.t == VXLMPR_DTYPE_FLOAT) {
    const float f = static_cast<float>((static_cast<double>(rng() % 2000001) - 1e6) / 7.0);
    memcpy(p, &f, 4);
  } else if (t.t == VXLMPR_DTYPE_DOUBLE) {
    const double d = std::ldexp(static_cast<double>(rng() >> 11) - 0x1p52, -30);
    memcpy(p, &d, 8);
  } else {
    const ub8 u = rng() >> (rng() % 64);
    memcpy(p, &u, t.size);
  }
}

// The model of one value: in, out of type t, direction, scale (any sb1).
void Expected(const TypeInfo &t, bool up, int scale, const ub1 *in, ub1 *out) {
  if (IsWide(t)) {
    const int n = static_cast<int>(t.size / 4);
    StringToLimbs(ShiftDigits(LimbsToString(in, n), up ? scale : -scale, n), out, n);
    return;
  }
  if (scale < 0) {
    up = !up;
    scale = -scale;
  }
  if (IsInt(t)) {
    const i128 v = ReadSigned(in, t.size);
    if (up) {
      // Low 64 bits of v x 10^scale: multiply modulo 2^64 step by step.
      unsigned __int128 r = static_cast<unsigned __int128>(v);
      for (int i = 0; i < scale; ++i) r = static_cast<ub8>(r * 10);
      WriteLow(out, t.size, static_cast<i128>(r));
    } else {
      WriteLow(out, t.size, scale > 38 ? 0 : v / Pow10(scale));
    }
    return;
  }
  // Floating types, 0..18 only.
  if (t.t == VXLMPR_DTYPE_FLOAT) {
    float f;
    memcpy(&f, in, 4);
    const float factor = static_cast<float>(static_cast<sb8>(Pow10(scale)));
    f = up ? f * factor : f / factor;
    memcpy(out, &f, 4);
  } else {
    double d;
    memcpy(&d, in, 8);
    const double factor = static_cast<double>(static_cast<sb8>(Pow10(scale)));
    d = up ? d * factor : d / factor;
    memcpy(out, &d, 8);
  }
}

class ScaleByPowerOfTen : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_scale_up_dsb_fp_init(&reg_);
    vxlmpr_scale_down_dsb_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_scale_up_dsb_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_scale_down_dsb_ctx, nullptr);
  }
  void TearDown() override {
    vxlmpr_scale_up_dsb_fp_destroy(&reg_);
    vxlmpr_scale_down_dsb_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_scale_up_dsb_ctx, nullptr);
    EXPECT_EQ(reg_.vxlmpr_scale_down_dsb_ctx, nullptr);
  }
  // The kernel of one direction (both families share the kernel type).
  vxlmpr_scale_up_dsb_fp Get(bool up, vxlmpr_dtype t) {
    return up ? vxlmpr_scale_up_dsb_fp_get(&reg_, t) : vxlmpr_scale_down_dsb_fp_get(&reg_, t);
  }
  // Runs over the values back to back, from and into unaligned copies.
  std::vector<ub1> Run(bool up, vxlmpr_dtype t, int scale, const std::vector<ub1> &in) {
    std::vector<ub1> ib(in.size() + 1), ob(in.size() + 1, 0xEE);
    if (!in.empty()) memcpy(ib.data() + 1, in.data(), in.size());
    size_t size = 0;
    for (const TypeInfo &ti : kTypes) {
      if (ti.t == t) size = ti.size;
    }
    EXPECT_EQ(Get(up, t)(ib.data() + 1, ob.data() + 1, static_cast<vxlotp_dsbe>(scale),
                         static_cast<ub4>(in.size() / size)),
              VXLMPR_DTYPE_RET_OK);
    return std::vector<ub1>(ob.begin() + 1, ob.end());
  }
  vxlmpr_ctx_t reg_{};
};

TEST_F(ScaleByPowerOfTen, TablesInListOrderWithUnsignedEntriesSharingSignedKernels) {
  for (const bool up : {true, false}) {
    const vxlmpr_dtype *list = up ? reg_.vxlmpr_scale_up_dsb_ctx->dtype_vxlmpr_scale_up_dsb_ctx
                                  : reg_.vxlmpr_scale_down_dsb_ctx->dtype_vxlmpr_scale_down_dsb_ctx;
    for (size_t i = 0; i < 12; ++i) {
      EXPECT_EQ(list[i], kTypes[i].t);
      const auto fp = Get(up, kTypes[i].t);
      ASSERT_NE(fp, nullptr);
      EXPECT_EQ(fp, up ? reg_.vxlmpr_scale_up_dsb_ctx->fp_vxlmpr_scale_up_dsb_ctx[i]
                       : reg_.vxlmpr_scale_down_dsb_ctx->fp_vxlmpr_scale_down_dsb_ctx[i]);
    }
    for (size_t w = 0; w < 4; ++w) EXPECT_EQ(Get(up, kTypes[w].t), Get(up, kTypes[w + 4].t));
    EXPECT_EQ(Get(up, VXLMPR_DTYPE_NONE), nullptr);
    EXPECT_EQ(Get(up, VXLMPR_DTYPE_DICT_1_0), nullptr);
  }
  EXPECT_NE(Get(true, VXLMPR_DTYPE_SB4), Get(false, VXLMPR_DTYPE_SB4));
}

// Every entry of both families against the model, scales 0..18 for every type and the whole
// exponent range for the wide types.
TEST_F(ScaleByPowerOfTen, EveryEntryMatchesTheModel) {
  std::mt19937_64 rng(0x5CA1E0);
  const ub4 n = 37;
  for (const bool up : {true, false}) {
    for (const TypeInfo &t : kTypes) {
      for (int round = 0; round < 60; ++round) {
        const int scale =
            IsWide(t) ? static_cast<int>(rng() % 128) - 64 : static_cast<int>(rng() % 19);
        std::vector<ub1> in(n * t.size), want(n * t.size);
        for (ub4 r = 0; r < n; ++r) RandomValue(rng, t, in.data() + r * t.size);
        for (ub4 r = 0; r < n; ++r) {
          Expected(t, up, scale, in.data() + r * t.size, want.data() + r * t.size);
        }
        EXPECT_EQ(Run(up, t.t, scale, in), want)
            << (up ? "up " : "down ") << t.name << " scale " << scale;
      }
    }
  }
}

template <class T>
std::vector<ub1> Bytes(std::initializer_list<T> v) {
  std::vector<ub1> b(v.size() * sizeof(T));
  memcpy(b.data(), std::data(v), b.size());
  return b;
}

std::vector<ub1> Wide(int n, std::initializer_list<const char *> v) {
  std::vector<ub1> b(v.size() * 4 * n);
  size_t i = 0;
  for (const char *s : v) StringToLimbs(s, b.data() + 4 * n * i++, n);
  return b;
}

TEST_F(ScaleByPowerOfTen, WorkedCases) {
  EXPECT_EQ(Run(true, VXLMPR_DTYPE_SB2, 2, Bytes<sb2>({123, 400})), Bytes<sb2>({12300, -25536}));
  EXPECT_EQ(Run(false, VXLMPR_DTYPE_SB4, 1, Bytes<sb4>({-15, 15})), Bytes<sb4>({-1, 1}));
  EXPECT_EQ(Run(false, VXLMPR_DTYPE_UB1, 1, Bytes<ub1>({200})), Bytes<ub1>({251}));
  EXPECT_EQ(Run(false, VXLMPR_DTYPE_SB1, 1, Bytes<sb1>({-128})), Bytes<sb1>({-12}));
  EXPECT_EQ(Run(true, VXLMPR_DTYPE_SB1, 1, Bytes<sb1>({-128})), Bytes<sb1>({0}));
  EXPECT_EQ(Run(true, VXLMPR_DTYPE_UB8, 1, Bytes<ub8>({~0ull})), Bytes<ub8>({~0ull - 9}));
  EXPECT_EQ(Run(false, VXLMPR_DTYPE_SB8, 18, Bytes<sb8>({INT64_MIN})), Bytes<sb8>({-9}));
  EXPECT_EQ(Run(true, VXLMPR_DTYPE_FLOAT, 3, Bytes<float>({1.5f})), Bytes<float>({1500.0f}));
  EXPECT_EQ(Run(false, VXLMPR_DTYPE_DOUBLE, 2, Bytes<double>({1.0})), Bytes<double>({0.01}));
  EXPECT_EQ(Run(true, VXLMPR_DTYPE_DOUBLE, 18, Bytes<double>({1e300})), Bytes<double>({HUGE_VAL}));
  // scale 0 copies every value.
  EXPECT_EQ(Run(true, VXLMPR_DTYPE_SB8, 0, Bytes<sb8>({INT64_MIN, 7})), Bytes<sb8>({INT64_MIN, 7}));
  EXPECT_EQ(Run(false, VXLMPR_DTYPE_FLOAT, 0, Bytes<float>({-0.0f, 3.25f})),
            Bytes<float>({-0.0f, 3.25f}));
  // 10^35 gains two digits beyond 36: only the low digits, all zero, are left.
  const std::string e35 = "1" + std::string(35, '0');
  EXPECT_EQ(Run(true, VXLMPR_DTYPE_DSB16, 2, Wide(4, {e35.c_str()})), Wide(4, {"0"}));
  EXPECT_EQ(Run(false, VXLMPR_DTYPE_DSB16, 1, Wide(4, {"-15"})), Wide(4, {"-1"}));
  EXPECT_EQ(Run(true, VXLMPR_DTYPE_DSB32, 40, Wide(8, {"-123"})),
            Wide(8, {("-123" + std::string(40, '0')).c_str()}));
  EXPECT_EQ(Run(false, VXLMPR_DTYPE_DSB16, -3, Wide(4, {"42"})), Wide(4, {"42000"}));
  EXPECT_EQ(Run(true, VXLMPR_DTYPE_DSB16, 5, {}), std::vector<ub1>{});
}

// Outside 0..18 the integer and floating kernels stay defined: a negative scale works the other
// way, larger scales go in steps (wrapping products, quotients reaching 0).
TEST_F(ScaleByPowerOfTen, ScalesOutsideTheTableStayDefined) {
  std::mt19937_64 rng(19);
  for (const bool up : {true, false}) {
    for (const TypeInfo &t : kTypes) {
      if (!IsInt(t)) continue;
      for (int scale : {-128, -19, -1, 19, 20, 37, 63, 64, 127}) {
        std::vector<ub1> in(16 * t.size), want(16 * t.size);
        for (ub4 r = 0; r < 16; ++r) RandomValue(rng, t, in.data() + r * t.size);
        for (ub4 r = 0; r < 16; ++r) {
          Expected(t, up, scale, in.data() + r * t.size, want.data() + r * t.size);
        }
        EXPECT_EQ(Run(up, t.t, scale, in), want) << t.name << " scale " << scale;
      }
    }
  }
  EXPECT_EQ(Run(true, VXLMPR_DTYPE_DOUBLE, -2, Bytes<double>({1.0})), Bytes<double>({0.01}));
  EXPECT_EQ(Run(false, VXLMPR_DTYPE_FLOAT, -3, Bytes<float>({1.5f})), Bytes<float>({1500.0f}));
  EXPECT_EQ(Run(true, VXLMPR_DTYPE_DOUBLE, 20, Bytes<double>({1.5})),
            Bytes<double>({1.5e18 * 100}));
  EXPECT_EQ(Run(false, VXLMPR_DTYPE_DOUBLE, 127, Bytes<double>({1.0})),
            Bytes<double>({1.0 / 1e18 / 1e18 / 1e18 / 1e18 / 1e18 / 1e18 / 1e18 / 1e1}));
}

TEST_F(ScaleByPowerOfTen, InPlaceMatchesSeparateArraysAndAllocatesNothing) {
  std::mt19937_64 rng(3);
  const ub4 n = 8192;
  for (const bool up : {true, false}) {
    for (const TypeInfo &t : kTypes) {
      const int scale = IsWide(t) ? 11 : 3;
      std::vector<ub1> in(n * t.size);
      for (ub4 r = 0; r < n; ++r) RandomValue(rng, t, in.data() + r * t.size);
      const std::vector<ub1> separate = Run(up, t.t, scale, in);
      std::vector<ub1> shared = in;
      const size_t allocs = vxltest::AllocationsDuring([&] {
        Get(up, t.t)(shared.data(), shared.data(), static_cast<vxlotp_dsbe>(scale), n);
        Get(up, t.t)(shared.data(), shared.data(), static_cast<vxlotp_dsbe>(0), 0);
      });
      EXPECT_EQ(allocs, 0u);
      EXPECT_EQ(shared, separate) << t.name;
    }
  }
}

}  // namespace

}  // namespace kernels_decimal_scale_test
