// ABS, CEIL, CEILING and FLOOR of wide decimals through the family's lookup: a table of values
// at the widths' extremes, both signs, fractions that are and are not zero, exponents beyond
// the width and above zero, results into narrower types that do and do not hold them, and the
// NULL-row exemption of the out-of-range report. The expected values are Python's
// (decimal.Decimal.to_integral_value with ROUND_CEILING and ROUND_FLOOR; abs).
#include "kernels/decimal/decimal_unary_math.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "kernels/registry/kernel_registry_module.h"

namespace kernels_decimal_unary_math_test {

namespace {

constexpr vxlmpr_dtype UB1 = VXLMPR_DTYPE_UB1, UB8 = VXLMPR_DTYPE_UB8, SB4 = VXLMPR_DTYPE_SB4,
                       SB8 = VXLMPR_DTYPE_SB8, D16 = VXLMPR_DTYPE_DSB16, D32 = VXLMPR_DTYPE_DSB32;
constexpr vxloqc_opt_type ABS = VXLOQC_OPT_TYPE_ABS, CEIL = VXLOQC_OPT_TYPE_CEIL,
                          CEILING = VXLOQC_OPT_TYPE_CEILING, FLOOR = VXLOQC_OPT_TYPE_FLOOR;

int Limbs(vxlmpr_dtype t) {
  return t == D16 ? 4 : 8;
}
size_t Width(vxlmpr_dtype t) {
  switch (t) {
    case UB1:
      return 1;
    case SB4:
      return 4;
    case UB8:
    case SB8:
      return 8;
    default:
      return 4 * Limbs(t);
  }
}

// The normalised limbs of a decimal integer text, least significant first.
std::vector<sb4> ToLimbs(const std::string &text, int n) {
  const bool neg = text[0] == '-';
  std::string digits = text.substr(neg ? 1 : 0);
  std::vector<sb4> w(n, 0);
  for (int k = 0; k < n && !digits.empty(); ++k) {
    const size_t cut = digits.size() > 9 ? digits.size() - 9 : 0;
    w[k] = std::stoi(digits.substr(cut)) * (neg ? -1 : 1);
    digits.erase(cut);
  }
  EXPECT_TRUE(digits.empty()) << text << " does not fit " << n << " limbs";
  return w;
}

// A result slot as a decimal integer text.
std::string FromSlot(const ub1 *p, vxlmpr_dtype t) {
  if (t == UB1) return std::to_string(*p);
  if (t == SB4) {
    sb4 v;
    memcpy(&v, p, 4);
    return std::to_string(v);
  }
  if (t == UB8) {
    ub8 v;
    memcpy(&v, p, 8);
    return std::to_string(v);
  }
  if (t == SB8) {
    sb8 v;
    memcpy(&v, p, 8);
    return std::to_string(v);
  }
  const int n = Limbs(t);
  std::vector<sb4> w(n);
  memcpy(w.data(), p, 4 * n);
  bool neg = false;
  for (sb4 x : w) neg = neg || x < 0;
  std::string s;
  for (int k = n - 1; k >= 0; --k) {
    const std::string part = std::to_string(neg ? -w[k] : w[k]);
    s += s.empty() ? (part == "0" ? "" : part) : std::string(9 - part.size(), '0') + part;
  }
  if (s.empty()) return "0";
  return neg ? "-" + s : s;
}

struct Row {
  vxlmpr_dtype in, out;
  vxloqc_opt_type clause;
  int exp;            // the operand's exponent (CEIL and FLOOR)
  const char *value;  // the operand's significand
  const char *want;   // the result, or nullptr: the result type does not hold it
};

const char kMax16[] = "999999999999999999999999999999999999";
const char kMin16[] = "-999999999999999999999999999999999999";
const char kMax32[] = "999999999999999999999999999999999999999999999999999999999999999999999999";
const char kMin32[] = "-999999999999999999999999999999999999999999999999999999999999999999999999";

const Row kRows[] = {
    // ABS: limb-wise, at the operand's exponent.
    {D16, D16, ABS, 0, kMin16, kMax16},
    {D16, D16, ABS, 0, "0", "0"},
    {D16, D16, ABS, 0, "-1000000000", "1000000000"},
    {D16, D16, ABS, 0, "123456789012", "123456789012"},
    {D32, D32, ABS, 0, kMin32, kMax32},
    {D32, D16, ABS, 0, kMin16, kMax16},
    {D32, D16, ABS, 0, "-1000000000000000000000000000000000000", nullptr},
    {D16, D32, ABS, 0, kMin16, kMax16},
    {D16, SB8, ABS, 0, "-9223372036854775807", "9223372036854775807"},
    {D16, SB8, ABS, 0, "-9223372036854775808", nullptr},
    {D16, UB8, ABS, 0, "-9223372036854775808", "9223372036854775808"},
    // CEIL and FLOOR: a fraction that is not zero moves away from zero in one direction only.
    {D16, D16, CEIL, -2, "-50", "0"},
    {D16, D16, FLOOR, -2, "-50", "-1"},
    {D16, D16, CEIL, -2, "50", "1"},
    {D16, D16, FLOOR, -2, "50", "0"},
    {D16, D16, CEIL, -9, "-1000000001", "-1"},
    {D16, D16, FLOOR, -9, "-1000000001", "-2"},
    {D16, D16, CEIL, -2, "-300", "-3"},
    {D16, D16, FLOOR, -2, "-300", "-3"},
    {D16, D16, CEILING, -2, "-1", "0"},
    {D16, D16, FLOOR, -2, "-1", "-1"},
    {D16, D16, CEIL, -2, kMax16, "10000000000000000000000000000000000"},
    {D16, D16, FLOOR, -2, kMax16, "9999999999999999999999999999999999"},
    {D16, D16, CEIL, -2, kMin16, "-9999999999999999999999999999999999"},
    {D16, D16, FLOOR, -2, kMin16, "-10000000000000000000000000000000000"},
    // Every digit below the unit, and beyond the width.
    {D16, D16, CEIL, -38, kMax16, "1"},
    {D16, D16, FLOOR, -38, kMax16, "0"},
    {D16, D16, CEIL, -38, kMin16, "0"},
    {D16, D16, FLOOR, -38, kMin16, "-1"},
    {D32, D32, CEIL, -80, "1", "1"},
    {D32, D32, FLOOR, -80, "-1", "-1"},
    {D32, D32, FLOOR, -80, "1", "0"},
    {D32, D32, CEIL, -4, kMax32,
     "100000000000000000000000000000000000000000000000000000000000000000000"},
    {D32, D32, FLOOR, -4, kMin32,
     "-100000000000000000000000000000000000000000000000000000000000000000000"},
    // Exponent 0 and above: no digit drops; scaling up may overflow the operand's width.
    {D16, D16, CEIL, 0, "7", "7"},
    {D16, D16, FLOOR, 2, "-12", "-1200"},
    {D16, D16, CEIL, 2, "100000000000000000000000000000000000", nullptr},
    // Into narrower types: the exact value's range decides.
    {D16, SB8, CEIL, -2, "922337203685477580700", "9223372036854775807"},
    {D16, SB8, CEIL, -2, "922337203685477580701", nullptr},
    {D16, SB8, FLOOR, -2, "922337203685477580701", "9223372036854775807"},
    {D16, SB8, CEIL, -2, "-922337203685477580801", "-9223372036854775808"},
    {D16, SB8, FLOOR, -2, "-922337203685477580801", nullptr},
    {D16, UB1, CEIL, -2, "-1", "0"},
    {D16, UB1, FLOOR, -2, "-1", nullptr},
    {D32, SB4, FLOOR, -4, "-21474836480001", nullptr},
    {D32, SB4, CEIL, -4, "-21474836480001", "-2147483648"},
    {D32, D16, CEIL, -2, "10000000000000000000000000000000000000000", nullptr},
    {D32, D16, CEIL, -2, "-99999999999999999999999999999999999999", kMin16},
    {D32, D16, FLOOR, -2, "-99999999999999999999999999999999999999", nullptr},
};

class DecimalUnaryMath : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vxlmpr_init_families(&reg_, vxlmpr_families, VXLMPR_FAMILY_COUNT), OK_VXLOCOT_RET);
  }
  void TearDown() override { vxlmpr_destroy_families(&reg_, vxlmpr_families, VXLMPR_FAMILY_COUNT); }

  // One call over the rows' values, all of one (in, out, clause, exp); out_nulls marks NULL
  // output rows. The result slots as texts.
  std::vector<std::string> Call(vxlmpr_dtype in, vxlmpr_dtype out, vxloqc_opt_type clause, int exp,
                                const std::vector<std::string> &values, ub1 *status,
                                ub1 *out_nulls = nullptr) {
    vxlmpr_complex_dsb_unary_math_fp fp =
        vxlmpr_complex_dsb_unary_math_fp_get(&reg_, in, out, clause);
    EXPECT_NE(fp, nullptr);
    std::vector<sb4> data;
    for (const std::string &v : values) {
      const std::vector<sb4> w = ToLimbs(v, Limbs(in));
      data.insert(data.end(), w.begin(), w.end());
    }
    std::vector<ub1> res(Width(out) * (values.size() + 1), 0xA5);
    ub1 ev[32] = {0};
    const sb4 e = exp;
    memcpy(ev, &e, 4);
    vxlmqx_col_t a{}, x{}, o{};
    a.data_vxlmqx_col = reinterpret_cast<ub1 *>(data.data());
    x.data_vxlmqx_col = ev;
    o.data_vxlmqx_col = res.data();
    if (out_nulls != nullptr) {
      o.has_nulls_vxlmqx_col = TRUE;
      o.nullbitvec_vxlmqx_col = out_nulls;
    }
    if (fp == nullptr) return {};
    const size_t allocations = vxltest::AllocationsDuring(
        [&] { *status = fp(&a, &x, nullptr, &o, static_cast<ub4>(values.size())); });
    EXPECT_EQ(allocations, 0u);
    std::vector<std::string> got;
    for (size_t i = 0; i < values.size(); ++i) got.push_back(FromSlot(&res[i * Width(out)], out));
    // Nothing past the last row is written.
    for (size_t b = values.size() * Width(out); b < res.size(); ++b) EXPECT_EQ(res[b], 0xA5);
    return got;
  }
  vxlmpr_ctx_t reg_{};
};

TEST_F(DecimalUnaryMath, PythonTable) {
  for (const Row &r : kRows) {
    SCOPED_TRACE(std::string(r.value) + " exp " + std::to_string(r.exp) + " clause " +
                 std::to_string(r.clause) + " into " + std::to_string(r.out));
    ub1 st = 0xFF;
    const std::vector<std::string> got = Call(r.in, r.out, r.clause, r.exp, {r.value}, &st);
    ASSERT_EQ(got.size(), 1u);
    if (r.want == nullptr) {
      EXPECT_EQ(st, VXLMPR_DTYPE_RET_OUT_OF_RANGE);
    } else {
      EXPECT_EQ(st, VXLMPR_DTYPE_RET_OK);
      EXPECT_EQ(got[0], r.want);
    }
  }
}

// Rows of one call are independent: a fraction in one row does not move the next, and a
// row the result type does not hold is no failure when its output is NULL.
TEST_F(DecimalUnaryMath, RowsOfOneCallAndNullRows) {
  ub1 st = 0xFF;
  EXPECT_EQ(
      Call(D16, D16, FLOOR, -2, {"-50", "300", "0", "-301", kMin16}, &st),
      (std::vector<std::string>{"-1", "3", "0", "-4", "-10000000000000000000000000000000000"}));
  EXPECT_EQ(st, VXLMPR_DTYPE_RET_OK);

  ub1 bits[2] = {0, 0};
  ub1 *nulls = bits + 1;          // the anchor of a backward vector
  vxlmqxra2_bv_bitset(nulls, 1);  // row 1 NULL, as the operator's NULL kernel leaves it
  const std::vector<std::string> values{"100", "-1000000000000000000000", "250"};
  EXPECT_EQ(Call(D16, SB8, CEIL, -2, values, &st, nulls)[2], "3");
  EXPECT_EQ(st, VXLMPR_DTYPE_RET_OK);
  vxlmqxra2_bv_clear_bitvector(nulls, 0, 3);
  Call(D16, SB8, CEIL, -2, values, &st, nulls);
  EXPECT_EQ(st, VXLMPR_DTYPE_RET_OUT_OF_RANGE);

  Call(D32, D32, ABS, 0, {}, &st);
  EXPECT_EQ(st, VXLMPR_DTYPE_RET_OK);
}

// CEILING is CEIL; a narrow or floating operand has no entry (the unary math family serves it).
TEST_F(DecimalUnaryMath, Lookup) {
  EXPECT_EQ(vxlmpr_complex_dsb_unary_math_fp_get(&reg_, D16, SB8, CEILING),
            vxlmpr_complex_dsb_unary_math_fp_get(&reg_, D16, SB8, CEIL));
  EXPECT_EQ(vxlmpr_complex_dsb_unary_math_fp_get(&reg_, SB8, SB8, ABS), nullptr);
  EXPECT_EQ(vxlmpr_complex_dsb_unary_math_fp_get(&reg_, D16, VXLMPR_DTYPE_DOUBLE, ABS), nullptr);
  EXPECT_EQ(vxlmpr_complex_dsb_unary_math_fp_get(&reg_, D16, D16, VXLOQC_OPT_TYPE_SQRT), nullptr);
}

}  // namespace

}  // namespace kernels_decimal_unary_math_test
