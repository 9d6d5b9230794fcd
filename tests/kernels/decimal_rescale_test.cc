// Rescale of scaled-integer and floating-point columns: every one of the 100 kernels walked
// against an exact model on integer-valued rows, then the cases where the classes differ
// (truncation order, float bounds, NaN and infinity, wrapping narrowings) one by one.
#include "kernels/decimal/decimal_rescale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "kernels/alloc_counter.h"

namespace kernels_decimal_rescale_test {

namespace {

using i128 = __int128;

struct TypeInfo {
  vxlmpr_dtype t;
  const char *name;
  size_t size;
  bool is_float;
  i128 min, max;  // integer types
};

const TypeInfo kTypes[] = {
    {VXLMPR_DTYPE_UB1, "UB1", 1, false, 0, 255},
    {VXLMPR_DTYPE_UB2, "UB2", 2, false, 0, 65535},
    {VXLMPR_DTYPE_UB4, "UB4", 4, false, 0, 4294967295LL},
    {VXLMPR_DTYPE_UB8, "UB8", 8, false, 0, static_cast<i128>(~0ull)},
    {VXLMPR_DTYPE_SB1, "SB1", 1, false, -128, 127},
    {VXLMPR_DTYPE_SB2, "SB2", 2, false, -32768, 32767},
    {VXLMPR_DTYPE_SB4, "SB4", 4, false, INT32_MIN, INT32_MAX},
    {VXLMPR_DTYPE_SB8, "SB8", 8, false, INT64_MIN, INT64_MAX},
    {VXLMPR_DTYPE_FLOAT, "FLOAT", 4, true, 0, 0},
    {VXLMPR_DTYPE_DOUBLE, "DOUBLE", 8, true, 0, 0},
};

bool IsUnsigned(const TypeInfo &ti) {
  return !ti.is_float && ti.min == 0;
}

// Writes an integer-valued number in the type's layout (little-endian two's complement or IEEE).
void Put(const TypeInfo &ti, ub1 *p, i128 v) {
  if (ti.t == VXLMPR_DTYPE_FLOAT) {
    const float f = static_cast<float>(static_cast<double>(v));
    memcpy(p, &f, 4);
  } else if (ti.t == VXLMPR_DTYPE_DOUBLE) {
    const double d = static_cast<double>(v);
    memcpy(p, &d, 8);
  } else {
    const ub8 u = static_cast<ub8>(v);
    for (size_t i = 0; i < ti.size; ++i) p[i] = static_cast<ub1>(u >> (8 * i));
  }
}

// Reads a value as a double (floating types) or an exact integer.
double GetFloat(const TypeInfo &ti, const ub1 *p) {
  if (ti.t == VXLMPR_DTYPE_FLOAT) {
    float f;
    memcpy(&f, p, 4);
    return f;
  }
  double d;
  memcpy(&d, p, 8);
  return d;
}
i128 GetInt(const TypeInfo &ti, const ub1 *p) {
  ub8 u = 0;
  for (size_t i = 0; i < ti.size; ++i) u |= static_cast<ub8>(p[i]) << (8 * i);
  if (IsUnsigned(ti)) return u;
  const int shift = 64 - 8 * static_cast<int>(ti.size);
  return static_cast<sb8>(u << shift) >> shift;
}

i128 Pow10(int k) {
  i128 p = 1;
  while (k-- > 0) p *= 10;
  return p;
}

// A tile column with its values at an odd offset (no alignment) and a backward NULL vector.
struct Col {
  std::vector<ub1> buf;
  vxlmqx_col_t c{};
  static constexpr size_t kNullBytes = 1100;
  Col(size_t value_bytes, ub4 startidx) : buf(value_bytes + 1 + kNullBytes, 0xEE) {
    memset(buf.data() + buf.size() - kNullBytes, 0, kNullBytes);
    c.data_vxlmqx_col = buf.data() + 1;
    c.nullbitvec_vxlmqx_col = buf.data() + buf.size();
    c.nullbitvec_startidx_vxlmqx_col = startidx;
  }
  void SetNull(ub4 row) {
    c.has_nulls_vxlmqx_col = TRUE;
    vxlmqxra2_bv_bitset(c.nullbitvec_vxlmqx_col, row + c.nullbitvec_startidx_vxlmqx_col);
  }
  bool IsNull(ub4 row) const {
    return vxlmqxra2_bv_bittest(c.nullbitvec_vxlmqx_col, row + c.nullbitvec_startidx_vxlmqx_col);
  }
};

class Rescale : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_scale_dsb_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_scale_dsb_ctx, nullptr);
  }
  void TearDown() override {
    vxlmpr_scale_dsb_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_scale_dsb_ctx, nullptr);
  }
  vxlmpr_scale_dsb_fp Get(vxlmpr_dtype in, vxlmpr_dtype out) {
    return vxlmpr_scale_dsb_fp_get(&reg_, in, out);
  }
  vxlmpr_ctx_t reg_{};
};

TEST_F(Rescale, TableHoldsOneDistinctKernelPerPairInListOrder) {
  const vxlmpr_scale_dsb_ctx_t *rec = reg_.vxlmpr_scale_dsb_ctx;
  std::set<vxlmpr_scale_dsb_fp> seen;
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(rec->dtype1_vxlmpr_scale_dsb_ctx[i], kTypes[i].t);
    EXPECT_EQ(rec->dtype2_vxlmpr_scale_dsb_ctx[i], kTypes[i].t);
    for (size_t o = 0; o < 10; ++o) {
      vxlmpr_scale_dsb_fp fp = Get(kTypes[i].t, kTypes[o].t);
      ASSERT_NE(fp, nullptr);
      EXPECT_EQ(fp, rec->fp_vxlmpr_scale_dsb_ctx[i * 10 + o]);
      seen.insert(fp);
    }
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(Get(VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB4), rec->fp_vxlmpr_scale_dsb_ctx[36]);
  EXPECT_EQ(Get(VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_SB1), rec->fp_vxlmpr_scale_dsb_ctx[84]);
  // Wide decimals belong to the sister family; anything unlisted gives no kernel.
  EXPECT_EQ(Get(VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_SB8), nullptr);
  EXPECT_EQ(Get(VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DSB32), nullptr);
  EXPECT_EQ(Get(VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_NONE), nullptr);
  vxlmpr_ctx_t empty{};
  EXPECT_EQ(vxlmpr_scale_dsb_fp_get(&empty, VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB1), nullptr);
}

// Every kernel, exponent differences -3..3 and the reach 19 and 36, on integer-valued rows
// small enough that float arithmetic is exact: the result is v x 10^-d, truncated toward zero
// (float to float keeps the fraction), and a non-NULL row outside the output's range sets the
// status. The second call marks exactly those rows NULL: status OK and the NULL bits copied.
TEST_F(Rescale, EveryKernelMatchesTheExactModel) {
  const i128 kCandidates[] = {0,   1,   5,   7,    13,   15,   99,    100,   127,
                              128, 200, 255, 256,  999,  1000, 9999,  32767, 65535,
                              -1,  -5,  -15, -100, -128, -129, -9999, -32768};
  const int kDiffs[] = {-3, -2, -1, 0, 1, 2, 3, 19, -19, 36};
  size_t allocations = 0;
  for (const TypeInfo &ti : kTypes) {
    std::vector<i128> values;
    for (i128 v : kCandidates) {
      if (ti.is_float || (v >= ti.min && v <= ti.max)) values.push_back(v);
    }
    const ub4 n = static_cast<ub4>(values.size());
    for (const TypeInfo &to : kTypes) {
      vxlmpr_scale_dsb_fp fp = Get(ti.t, to.t);
      for (int d : kDiffs) {
        SCOPED_TRACE(std::string(ti.name) + " -> " + to.name + " d=" + std::to_string(d));
        Col in(n * ti.size, 5), out(n * to.size, 11);
        for (ub4 r = 0; r < n; ++r) Put(ti, in.c.data_vxlmqx_col + r * ti.size, values[r]);
        std::vector<bool> bad(n);
        bool any_bad = false;
        for (ub4 r = 0; r < n; ++r) {
          const i128 v = values[r];
          if (to.is_float) continue;  // these magnitudes always fit FLOAT and DOUBLE
          i128 exact;
          if (d >= 0) {
            exact = d > 36 ? 0 : v / Pow10(d);
          } else {
            exact = v * Pow10(-d);
          }
          bad[r] = exact < to.min || exact > to.max;
          any_bad = any_bad || bad[r];
        }
        const sb1 inexp = static_cast<sb1>(d >= 0 ? -10 : 10);
        const sb1 outexp = static_cast<sb1>(inexp + d);
        ub1 st = 0;
        allocations += vxltest::AllocationsDuring([&] {
          st = fp(&out.c, &in.c, static_cast<vxlotp_dsbe>(outexp), static_cast<vxlotp_dsbe>(inexp),
                  n);
        });
        EXPECT_EQ(st, any_bad ? VXLMPR_DTYPE_RET_OUT_OF_RANGE : VXLMPR_DTYPE_RET_OK);
        for (ub4 r = 0; r < n; ++r) {
          if (bad[r]) continue;
          const ub1 *p = out.c.data_vxlmqx_col + r * to.size;
          const i128 v = values[r];
          SCOPED_TRACE("row value " + std::to_string(static_cast<long long>(v)));
          if (to.is_float) {
            double want;
            if (ti.is_float && d > 0) {
              want = static_cast<double>(v) / std::pow(10.0, d);
            } else if (d >= 0) {
              want = static_cast<double>(v / Pow10(d));
            } else {
              want = static_cast<double>(v) * std::pow(10.0, -d);
            }
            // FLOAT to DOUBLE divides in FLOAT first.
            const bool single = to.t == VXLMPR_DTYPE_FLOAT || ti.t == VXLMPR_DTYPE_FLOAT;
            const double tol = (single ? 1e-6 : 1e-14) * std::fabs(want);
            EXPECT_NEAR(GetFloat(to, p), want, tol);
          } else {
            const i128 want = d >= 0 ? v / Pow10(d) : v * Pow10(-d);
            EXPECT_TRUE(GetInt(to, p) == want) << "got " << static_cast<long long>(GetInt(to, p));
          }
        }
        // The input has no NULLs: the output's NULL bits stay as they were.
        for (ub4 r = 0; r < n; ++r) EXPECT_FALSE(out.IsNull(r));
        if (!any_bad) continue;
        Col out2(n * to.size, 2);
        for (ub4 r = 0; r < n; ++r) {
          if (bad[r]) in.SetNull(r);
        }
        EXPECT_EQ(fp(&out2.c, &in.c, static_cast<vxlotp_dsbe>(outexp),
                     static_cast<vxlotp_dsbe>(inexp), n),
                  VXLMPR_DTYPE_RET_OK);
        for (ub4 r = 0; r < n; ++r) EXPECT_EQ(out2.IsNull(r), bad[r]) << r;
      }
    }
  }
  EXPECT_EQ(allocations, 0u);
}

// One-row cases, (input type, output type, d = outexp - inexp, value in, status, value out).
struct Case {
  vxlmpr_dtype in, out;
  int d;
  double fin;  // the input (integers as exact doubles where that suffices)
  i128 iin;    // the input when it is an integer type
  ub1 status;
  double fwant;  // float outputs
  i128 iwant;    // integer outputs (ignored when the status is OUT_OF_RANGE)
};

class RescaleCases : public Rescale {
 protected:
  void Run(const Case &k) {
    const TypeInfo &ti = Info(k.in), &to = Info(k.out);
    SCOPED_TRACE(std::string(ti.name) + " -> " + to.name + " d=" + std::to_string(k.d) +
                 " in=" + std::to_string(ti.is_float ? k.fin : static_cast<double>(k.iin)));
    Col in(ti.size, 0), out(to.size, 0);
    if (k.in == VXLMPR_DTYPE_FLOAT) {
      const float f = static_cast<float>(k.fin);
      memcpy(in.c.data_vxlmqx_col, &f, 4);
    } else if (k.in == VXLMPR_DTYPE_DOUBLE) {
      memcpy(in.c.data_vxlmqx_col, &k.fin, 8);
    } else {
      Put(ti, in.c.data_vxlmqx_col, k.iin);
    }
    const ub1 st = Get(k.in, k.out)(&out.c, &in.c, static_cast<vxlotp_dsbe>(k.d),
                                    static_cast<vxlotp_dsbe>(0), 1);
    EXPECT_EQ(st, k.status);
    if (to.is_float) {
      const double got = GetFloat(to, out.c.data_vxlmqx_col);
      if (std::isnan(k.fwant)) {
        EXPECT_TRUE(std::isnan(got)) << got;
      } else if (k.status == VXLMPR_DTYPE_RET_OK || std::isinf(k.fwant)) {
        EXPECT_EQ(got, k.fwant);
      }
    } else if (k.status == VXLMPR_DTYPE_RET_OK) {
      EXPECT_TRUE(GetInt(to, out.c.data_vxlmqx_col) == k.iwant)
          << static_cast<long long>(GetInt(to, out.c.data_vxlmqx_col));
    }
  }
  static const TypeInfo &Info(vxlmpr_dtype t) {
    for (const TypeInfo &ti : kTypes) {
      if (ti.t == t) return ti;
    }
    abort();
  }
};

constexpr ub1 OK = VXLMPR_DTYPE_RET_OK;
constexpr ub1 OOR = VXLMPR_DTYPE_RET_OUT_OF_RANGE;
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST_F(RescaleCases, IntegerBoundsAreExact) {
  const Case cases[] = {
      {VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_SB1, -1, 0, 12, OK, 0, 120},
      {VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_SB1, -1, 0, 13, OOR, 0, 0},
      {VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB2, -2, 0, -327, OK, 0, -32700},
      {VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB2, -2, 0, -328, OOR, 0, 0},
      {VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB1, -1, 0, 5, OK, 0, 50},
      {VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB1, -1, 0, 13, OOR, 0, 0},
      {VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB8, -1, 0, 922337203685477580LL, OK, 0,
       static_cast<i128>(9223372036854775800LL)},
      {VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB8, -1, 0, 922337203685477581LL, OOR, 0, 0},
      {VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, -1, 0, -922337203685477580LL, OK, 0,
       static_cast<i128>(-9223372036854775800LL)},
      {VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, -1, 0, -922337203685477581LL, OOR, 0, 0},
      {VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_UB8, -1, 0, 1844674407370955161LL, OK, 0,
       static_cast<i128>(18446744073709551610ull)},
      {VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_UB8, -1, 0, 1844674407370955162LL, OOR, 0, 0},
      {VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_UB2, -2, 0, -1, OOR, 0, 0},
      {VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_SB8, -19, 0, 0, OK, 0, 0},
      {VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_SB8, -19, 0, 1, OOR, 0, 0},
      // Truncation toward zero, whole 10^18 steps first.
      {VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB4, 1, 0, -15, OK, 0, -1},
      {VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB4, 1, 0, 15, OK, 0, 1},
      {VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB4, 1, 0, -5, OK, 0, 0},
      {VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, 18, 0, INT64_MAX, OK, 0, 9},
      {VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, 19, 0, INT64_MAX, OK, 0, 0},
      {VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, 36, 0, INT64_MIN, OK, 0, 0},
      {VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_UB1, 18, 0, static_cast<i128>(~0ull), OK, 0, 18},
      {VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB1, 1, 0, 1000, OK, 0, 100},
      // The NULL mark of a narrow decimal is an ordinary value here.
      {VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB1, 1, 0, -128, OK, 0, -12},
  };
  for (const Case &k : cases) Run(k);
}

// A narrowing that wraps reports the row: the value stored is the low bytes, and the caller
// learns that it means nothing.
TEST_F(RescaleCases, NarrowingThatWrapsIsReported) {
  const Case cases[] = {
      {VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB1, 0, 0, 300, OOR, 0, 0},
      {VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_UB1, 0, 0, -1, OOR, 0, 0},
      {VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB1, 0, 0, 384, OOR, 0, 0},
      {VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB1, 1, 0, 5000, OOR, 0, 0},
      {VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB8, 0, 0, static_cast<i128>(1ull << 63), OOR, 0, 0},
      {VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB1, 0, 0, 127, OK, 0, 127},
      {VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB1, 0, 0, -128, OK, 0, -128},
      {VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB2, 1, 0, 655359, OK, 0, 65535},
      {VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB2, 1, 0, 655360, OOR, 0, 0},
  };
  for (const Case &k : cases) Run(k);
}

TEST_F(RescaleCases, FloatingInputsAndOutputs) {
  const Case cases[] = {
      // Float into integer, digits added: truncated first, then multiplied.
      {VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_SB4, -1, 2.5, 0, OK, 0, 20},
      {VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_SB4, -1, -2.5, 0, OK, 0, -20},
      {VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_SB4, -1, 1e30, 0, OOR, 0, 0},
      // The bound is compared with the untruncated input: 25.5 > 255 / 10.
      {VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_UB1, -1, 25.5, 0, OOR, 0, 0},
      {VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_UB1, -1, 25.0, 0, OK, 0, 250},
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_SB8, -1, 9.2e17, 0, OK, 0,
       static_cast<i128>(9200000000000000000LL)},
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_SB8, -1, 9.3e17, 0, OOR, 0, 0},
      // Float into integer, digits dropped: / p1 in float, truncated, then / p2 as integers.
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_SB4, 1, 159.9, 0, OK, 0, 15},
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_SB4, 1, -159.9, 0, OK, 0, -15},
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_SB1, 20, 1180591620717411303424.0, 0, OK, 0, 11},
      // Out of the output's range with equal or coarser exponents, NaN into an integer: reported,
      // and no undefined conversion on the way.
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_SB4, 0, 3e9, 0, OOR, 0, 0},
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_UB8, 0, -1.0, 0, OOR, 0, 0},
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_UB8, 0, -0.5, 0, OK, 0, 0},
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_UB8, 0, 1.8e19, 0, OK, 0,
       static_cast<i128>(18000000000000000000ull)},
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_SB2, 2, kNan, 0, OOR, 0, 0},
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_SB2, 0, kInf, 0, OOR, 0, 0},
      // Integer into float: dropped digits are lost before the conversion.
      {VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_FLOAT, 1, 0, 15, OK, 1.0, 0},
      {VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DOUBLE, 1, 0, -15, OK, -1.0, 0},
      {VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_DOUBLE, -2, 0, 7, OK, 700.0, 0},
      {VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_DOUBLE, 0, 0, static_cast<i128>(~0ull), OK,
       18446744073709551616.0, 0},
      // Float to float: NaN stays NaN without a status; infinity and overflow are reported
      // where digits are added; converted alone or with digits dropped, an infinity stays
      // itself without a status, and only a finite value that overflows is reported.
      {VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DOUBLE, 0, kInf, 0, OK, kInf, 0},
      {VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DOUBLE, 0, -kInf, 0, OK, -kInf, 0},
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_FLOAT, 0, -kInf, 0, OK, -kInf, 0},
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DOUBLE, 0, kInf, 0, OK, kInf, 0},
      {VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_FLOAT, 1, -kInf, 0, OK, -kInf, 0},
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_FLOAT, 1, kInf, 0, OK, kInf, 0},
      {VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_FLOAT, -1, kNan, 0, OK, kNan, 0},
      {VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_FLOAT, -1, kInf, 0, OOR, kInf, 0},
      {VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_FLOAT, -1, 3.4e37, 0, OK, static_cast<float>(3.4e37f * 10),
       0},
      {VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_FLOAT, -1, 3.5e37, 0, OOR, 0, 0},
      {VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DOUBLE, -1, 0.5, 0, OK, 5.0, 0},
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_FLOAT, -1, 3.5e37, 0, OOR, 0, 0},
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_FLOAT, 0, 1e39, 0, OOR, kInf, 0},
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_FLOAT, 0, -1e39, 0, OOR, -kInf, 0},
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_FLOAT, 0, 3.4028235e38, 0, OK,
       std::numeric_limits<float>::max(), 0},
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_FLOAT, 1, 1e39, 0, OK, 1e38f, 0},
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DOUBLE, 2, 12345.0, 0, OK, 123.45, 0},
  };
  for (const Case &k : cases) Run(k);
}

TEST_F(Rescale, NullRowsNeverSetTheStatusAndTheirBitsTravel) {
  vxlmpr_scale_dsb_fp fp = Get(VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB1);
  const sb4 vals[] = {1, 1000, 2, 1000, 3};
  Col in(sizeof(vals), 13), out(5, 6);
  memcpy(in.c.data_vxlmqx_col, vals, sizeof(vals));
  in.SetNull(1);
  in.SetNull(3);
  EXPECT_EQ(fp(&out.c, &in.c, static_cast<vxlotp_dsbe>(-1), static_cast<vxlotp_dsbe>(0), 5),
            VXLMPR_DTYPE_RET_OK);
  const sb1 want[] = {10, 0, 20, 0, 30};
  for (ub4 r = 0; r < 5; ++r) {
    EXPECT_EQ(out.IsNull(r), r == 1 || r == 3) << r;
    if (r != 1 && r != 3) {
      EXPECT_EQ(static_cast<sb1>(out.c.data_vxlmqx_col[r]), want[r]);
    }
  }
  // The same value in a row that is not NULL.
  Col in2(sizeof(vals), 0);
  memcpy(in2.c.data_vxlmqx_col, vals, sizeof(vals));
  in2.SetNull(1);
  EXPECT_EQ(fp(&out.c, &in2.c, static_cast<vxlotp_dsbe>(-1), static_cast<vxlotp_dsbe>(0), 5),
            VXLMPR_DTYPE_RET_OUT_OF_RANGE);
}

TEST_F(Rescale, InPlaceKeepsNullBitsAndRewritesEveryRow) {
  vxlmpr_scale_dsb_fp fp = Get(VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8);
  Col col(3 * 8, 4);
  const sb8 vals[] = {12345, -9876, 77};
  memcpy(col.c.data_vxlmqx_col, vals, sizeof(vals));
  col.SetNull(1);
  EXPECT_EQ(fp(&col.c, &col.c, static_cast<vxlotp_dsbe>(2), static_cast<vxlotp_dsbe>(0), 3),
            VXLMPR_DTYPE_RET_OK);
  sb8 got[3];
  memcpy(got, col.c.data_vxlmqx_col, sizeof(got));
  EXPECT_EQ(got[0], 123);
  EXPECT_EQ(got[1], -98);
  EXPECT_EQ(got[2], 0);
  EXPECT_FALSE(col.IsNull(0));
  EXPECT_TRUE(col.IsNull(1));
  EXPECT_FALSE(col.IsNull(2));
}

TEST_F(Rescale, ZeroRowsAndExponentsBeyondReach) {
  Col in(16, 0), out(16, 0);
  in.SetNull(0);
  vxlmpr_scale_dsb_fp fp = Get(VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_DOUBLE);
  const std::vector<ub1> before = out.buf;
  EXPECT_EQ(fp(&out.c, &in.c, static_cast<vxlotp_dsbe>(-3), static_cast<vxlotp_dsbe>(0), 0),
            VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(out.buf, before);
  EXPECT_EQ(fp(&out.c, &in.c, static_cast<vxlotp_dsbe>(63), static_cast<vxlotp_dsbe>(-64), 0),
            VXLMPR_DTYPE_RET_OK);
  // 127 places apart: every row is written 0 and the call reports it.
  const sb4 vals[] = {5, 0};
  memcpy(in.c.data_vxlmqx_col, vals, sizeof(vals));
  EXPECT_EQ(fp(&out.c, &in.c, static_cast<vxlotp_dsbe>(63), static_cast<vxlotp_dsbe>(-64), 2),
            VXLMPR_DTYPE_RET_OUT_OF_RANGE);
  double got[2];
  memcpy(got, out.c.data_vxlmqx_col, sizeof(got));
  EXPECT_EQ(got[0], 0.0);
  EXPECT_EQ(got[1], 0.0);
  EXPECT_TRUE(out.IsNull(0));
}

TEST_F(Rescale, NullBitsCopyAtAnyStartIndexAndLeaveNeighboursAlone) {
  vxlmpr_scale_dsb_fp fp = Get(VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB2);
  const ub4 n = 8192;
  Col in(n * 2, 3), out(n * 2, 61);
  for (ub4 r = 0; r < n; r += 7) in.SetNull(r);
  // Bits just outside the output's rows must survive.
  vxlmqxra2_bv_bitset(out.c.nullbitvec_vxlmqx_col, 60);
  vxlmqxra2_bv_bitset(out.c.nullbitvec_vxlmqx_col, 61 + n);
  EXPECT_EQ(fp(&out.c, &in.c, static_cast<vxlotp_dsbe>(0), static_cast<vxlotp_dsbe>(0), n),
            VXLMPR_DTYPE_RET_OK);
  for (ub4 r = 0; r < n; ++r) ASSERT_EQ(out.IsNull(r), r % 7 == 0) << r;
  EXPECT_TRUE(vxlmqxra2_bv_bittest(out.c.nullbitvec_vxlmqx_col, 60));
  EXPECT_TRUE(vxlmqxra2_bv_bittest(out.c.nullbitvec_vxlmqx_col, 61 + n));
}

}  // namespace

}  // namespace kernels_decimal_rescale_test
