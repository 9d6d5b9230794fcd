// The scalar wide-decimal operations: their registry tables, and each operation against values
// written as decimal text (the reference model converts text to limbs and back on its own).
// Random cases against Python's decimal are in decimal_scalar_check.py.
#include "kernels/decimal/decimal_scalar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernels/alloc_counter.h"
#include "kernels/registry/kernel_registry_module.h"

namespace kernels_decimal_scalar_test {

namespace {

// ---- Reference model: decimal text <-> normalised limbs ----

std::string Pow10(int k) {
  return "1" + std::string(k, '0');
}
std::string Nines(int k) {
  return std::string(k, '9');
}
std::string Neg(const std::string &s) {
  return "-" + s;
}

struct Wide {
  int n = 4;
  sb4 w[8] = {};
};

Wide Dec(int n, const std::string &text) {
  Wide v;
  v.n = n;
  const bool neg = !text.empty() && text[0] == '-';
  const std::string digits = neg ? text.substr(1) : text;
  int limb = 0;
  for (int end = static_cast<int>(digits.size()); end > 0; end -= 9, ++limb) {
    const int begin = end > 9 ? end - 9 : 0;
    EXPECT_LT(limb, n) << text << " does not fit " << n << " limbs";
    if (limb >= n) break;
    const sb4 l = std::stoi(digits.substr(begin, end - begin));
    v.w[limb] = neg ? -l : l;
  }
  return v;
}

// The value's text, or a note when the limbs are not in normalised form.
std::string Text(int n, const sb4 *w) {
  int top = n - 1;
  while (top > 0 && w[top] == 0) --top;
  const bool neg = w[top] < 0;
  std::string s;
  for (int i = top; i >= 0; --i) {
    if (w[i] < -999999999 || w[i] > 999999999 || (neg ? w[i] > 0 : w[i] < 0))
      return "<limb " + std::to_string(i) + " = " + std::to_string(w[i]) + " not normalised>";
    const std::string part = std::to_string(neg ? -w[i] : w[i]);
    s += i == top ? part : std::string(9 - part.size(), '0') + part;
  }
  return neg ? "-" + s : s;
}

// Operands at odd addresses: nothing may assume alignment.
struct Slots {
  alignas(16) ub1 raw[3][48];
  ub1 *at(int i) { return raw[i] + 1 + 2 * i; }
  void put(int i, const Wide &v) { memcpy(at(i), v.w, 4 * v.n); }
  std::string text(int i, int n) {
    sb4 w[8];
    memcpy(w, at(i), 4 * n);
    return Text(n, w);
  }
};

// ---- Registry tables ----

class DecimalScalarRegistry : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(vxlmpr_init(&reg_), OK_VXLOCOT_RET); }
  void TearDown() override { vxlmpr_destroy(&reg_); }
  vxlmpr_ctx_t reg_{};
};

TEST_F(DecimalScalarRegistry, EveryEntryIsTheNamedInstance) {
  const vxlmpr_dtype kIns[] = {
      VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8,   VXLMPR_DTYPE_UB1,
      VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32};
  const vxlmpr_complex_dsb_assign_fp kAssign[10][2] = {
      {vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_SB1_VXLMPR_DTYPE_DSB16,
       vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_SB1_VXLMPR_DTYPE_DSB32},
      {vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_SB2_VXLMPR_DTYPE_DSB16,
       vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_SB2_VXLMPR_DTYPE_DSB32},
      {vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_SB4_VXLMPR_DTYPE_DSB16,
       vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_SB4_VXLMPR_DTYPE_DSB32},
      {vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_SB8_VXLMPR_DTYPE_DSB16,
       vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_SB8_VXLMPR_DTYPE_DSB32},
      {vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_UB1_VXLMPR_DTYPE_DSB16,
       vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_UB1_VXLMPR_DTYPE_DSB32},
      {vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_UB2_VXLMPR_DTYPE_DSB16,
       vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_UB2_VXLMPR_DTYPE_DSB32},
      {vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_UB4_VXLMPR_DTYPE_DSB16,
       vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_UB4_VXLMPR_DTYPE_DSB32},
      {vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_UB8_VXLMPR_DTYPE_DSB16,
       vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_UB8_VXLMPR_DTYPE_DSB32},
      {vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB16_VXLMPR_DTYPE_DSB16,
       vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB16_VXLMPR_DTYPE_DSB32},
      {vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB32_VXLMPR_DTYPE_DSB16,
       vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB32_VXLMPR_DTYPE_DSB32}};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(vxlmpr_complex_dsb_assign_fp_get(&reg_, kIns[i], VXLMPR_DTYPE_DSB16), kAssign[i][0]);
    EXPECT_EQ(vxlmpr_complex_dsb_assign_fp_get(&reg_, kIns[i], VXLMPR_DTYPE_DSB32), kAssign[i][1]);
  }
  // Entry order of the record's array as well: D16 FALSE, D16 TRUE, D32 FALSE, D32 TRUE.
  const vxlmpr_complex_dsb_exp_change_fp kExp[4] = {
      vxlmpr_complex_dsb_exp_change_VXLMPR_DTYPE_DSB16_FALSE,
      vxlmpr_complex_dsb_exp_change_VXLMPR_DTYPE_DSB16_TRUE,
      vxlmpr_complex_dsb_exp_change_VXLMPR_DTYPE_DSB32_FALSE,
      vxlmpr_complex_dsb_exp_change_VXLMPR_DTYPE_DSB32_TRUE};
  const vxlmpr_dtype kWide[] = {VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32};
  for (int t = 0; t < 2; ++t) {
    for (ub4 chk = 0; chk < 2; ++chk) {
      EXPECT_EQ(vxlmpr_complex_dsb_exp_change_fp_get(&reg_, kWide[t], chk), kExp[2 * t + chk]);
      EXPECT_EQ(
          reg_.vxlmpr_complex_dsb_exp_change_ctx->fp_vxlmpr_complex_dsb_exp_change_ctx[2 * t + chk],
          kExp[2 * t + chk]);
    }
  }
  struct {
    vxlmpr_complex_dsb_add_fp add[2], sub[2], mul[2], div[2], mod[2], grt[2], lst[2];
    vxlmpr_complex_dsb_compare_fp cmp[2];
  } named = {{vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_ADD,
              vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_ADD},
             {vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_SUB,
              vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_SUB},
             {vxlmpr_complex_dsb_multiply_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_MUL,
              vxlmpr_complex_dsb_multiply_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_MUL},
             {vxlmpr_complex_dsb_divide_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_DIV,
              vxlmpr_complex_dsb_divide_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_DIV},
             {vxlmpr_complex_dsb_modulo_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_MOD,
              vxlmpr_complex_dsb_modulo_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_MOD},
             {vxlmpr_complex_dsb_min_max_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_GREATEST,
              vxlmpr_complex_dsb_min_max_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_GREATEST},
             {vxlmpr_complex_dsb_min_max_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_LEAST,
              vxlmpr_complex_dsb_min_max_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_LEAST},
             {vxlmpr_complex_dsb_compare_VXLMPR_DTYPE_DSB16,
              vxlmpr_complex_dsb_compare_VXLMPR_DTYPE_DSB32}};
  for (int t = 0; t < 2; ++t) {
    const vxlmpr_dtype d = kWide[t];
    EXPECT_EQ(vxlmpr_complex_dsb_add_fp_get(&reg_, d, VXLOQC_OPT_TYPE_ADD), named.add[t]);
    EXPECT_EQ(vxlmpr_complex_dsb_add_fp_get(&reg_, d, VXLOQC_OPT_TYPE_SUB), named.sub[t]);
    EXPECT_EQ(vxlmpr_complex_dsb_multiply_fp_get(&reg_, d, VXLOQC_OPT_TYPE_MUL), named.mul[t]);
    EXPECT_EQ(vxlmpr_complex_dsb_divide_fp_get(&reg_, d, VXLOQC_OPT_TYPE_DIV), named.div[t]);
    EXPECT_EQ(vxlmpr_complex_dsb_modulo_fp_get(&reg_, d, VXLOQC_OPT_TYPE_MOD), named.mod[t]);
    EXPECT_EQ(vxlmpr_complex_dsb_min_max_fp_get(&reg_, d, VXLOQC_OPT_TYPE_GREATEST), named.grt[t]);
    EXPECT_EQ(vxlmpr_complex_dsb_min_max_fp_get(&reg_, d, VXLOQC_OPT_TYPE_LEAST), named.lst[t]);
    EXPECT_EQ(vxlmpr_complex_dsb_compare_fp_get(&reg_, d), named.cmp[t]);
  }
  // The index's untyped road to the compare kernel.
  const ub4 key = VXLMPR_DTYPE_DSB32;
  EXPECT_EQ(reinterpret_cast<vxlmpr_complex_dsb_compare_fp>(
                vxlmpr_family_find(&reg_, VXLMPR_FID_complex_dsb_compare, &key, 1)),
            named.cmp[1]);
  // Values outside the lists find nothing.
  EXPECT_EQ(vxlmpr_complex_dsb_assign_fp_get(&reg_, VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DSB16),
            nullptr);
  EXPECT_EQ(vxlmpr_complex_dsb_assign_fp_get(&reg_, VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB8), nullptr);
  EXPECT_EQ(vxlmpr_complex_dsb_exp_change_fp_get(&reg_, VXLMPR_DTYPE_DSB16, 2), nullptr);
  EXPECT_EQ(vxlmpr_complex_dsb_add_fp_get(&reg_, VXLMPR_DTYPE_DSB16, VXLOQC_OPT_TYPE_MUL), nullptr);
  EXPECT_EQ(vxlmpr_complex_dsb_compare_fp_get(&reg_, VXLMPR_DTYPE_SB8), nullptr);
}

// The operations allocate nothing, lookups included.
TEST_F(DecimalScalarRegistry, NothingAllocates) {
  Slots s;
  s.put(0, Dec(8, Nines(40)));
  s.put(1, Dec(8, Neg(Nines(13))));
  const size_t allocs = vxltest::AllocationsDuring([&] {
    const vxlmpr_dtype d = VXLMPR_DTYPE_DSB32;
    vxlmpr_complex_dsb_assign_fp_get(&reg_, VXLMPR_DTYPE_SB8, d)(s.at(0), s.at(2));
    vxlmpr_complex_dsb_exp_change_fp_get(&reg_, d, 1)(s.at(0), s.at(0), VXLOTP_DSBE_MIN,
                                                      static_cast<vxlotp_dsbe>(0));
    vxlmpr_complex_dsb_add_fp_get(&reg_, d, VXLOQC_OPT_TYPE_SUB)(s.at(0), s.at(1), s.at(2));
    vxlmpr_complex_dsb_multiply_fp_get(&reg_, d, VXLOQC_OPT_TYPE_MUL)(s.at(0), s.at(1), s.at(2));
    vxlmpr_complex_dsb_divide_fp_get(&reg_, d, VXLOQC_OPT_TYPE_DIV)(s.at(0), s.at(1), s.at(2));
    vxlmpr_complex_dsb_modulo_fp_get(&reg_, d, VXLOQC_OPT_TYPE_MOD)(s.at(0), s.at(1), s.at(1));
    vxlmpr_complex_dsb_compare_fp_get(&reg_, d)(s.at(0), s.at(1));
    vxlmpr_complex_dsb_min_max_fp_get(&reg_, d, VXLOQC_OPT_TYPE_LEAST)(s.at(0), s.at(1), s.at(0));
  });
  EXPECT_EQ(allocs, 0u);
}

// ---- Assign ----

TEST(DecimalAssign, IntegersSpreadOverLimbsWithTheirSign) {
  struct Case {
    const char *name;
    vxlmpr_complex_dsb_assign_fp f16, f32;
    ub8 bits;  // the input's bytes, little-endian
    size_t size;
    const char *want;
  };
#define ASSIGN(T, v, want)                                              \
  Case{#T " " #v,                                                       \
       vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_##T##_VXLMPR_DTYPE_DSB16, \
       vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_##T##_VXLMPR_DTYPE_DSB32, \
       static_cast<ub8>(v),                                             \
       0,                                                               \
       want}
  Case cases[] = {
      ASSIGN(SB1, -128, "-128"),
      ASSIGN(SB1, 127, "127"),
      ASSIGN(SB2, -32768, "-32768"),
      ASSIGN(UB1, 255, "255"),
      ASSIGN(UB2, 65535, "65535"),
      ASSIGN(SB4, INT32_MIN, "-2147483648"),
      ASSIGN(SB4, 999999999, "999999999"),
      ASSIGN(SB4, -1000000000, "-1000000000"),
      ASSIGN(UB4, UINT32_MAX, "4294967295"),
      ASSIGN(SB8, INT64_MIN, "-9223372036854775808"),
      ASSIGN(SB8, INT64_MAX, "9223372036854775807"),
      ASSIGN(SB8, -1000000000000000000, "-1000000000000000000"),
      ASSIGN(SB8, 0, "0"),
      ASSIGN(UB8, UINT64_MAX, "18446744073709551615"),
      ASSIGN(UB8, 1000000000, "1000000000"),
  };
#undef ASSIGN
  const size_t sizes[] = {1, 1, 2, 1, 2, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8};
  for (size_t i = 0; i < std::size(cases); ++i) {
    Case &c = cases[i];
    c.size = sizes[i];
    SCOPED_TRACE(c.name);
    for (int n : {4, 8}) {
      Slots s;
      memset(s.raw, 0x5a, sizeof s.raw);  // every output limb must be written
      memcpy(s.at(0), &c.bits, c.size);
      EXPECT_EQ((n == 4 ? c.f16 : c.f32)(s.at(0), s.at(2)), VXLMPR_DTYPE_RET_OK);
      EXPECT_EQ(s.text(2, n), c.want);
    }
  }
  // The limbs themselves for the extremes.
  Slots s;
  const sb8 min = INT64_MIN;
  memcpy(s.at(0), &min, 8);
  vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_SB8_VXLMPR_DTYPE_DSB16(s.at(0), s.at(2));
  sb4 w[4];
  memcpy(w, s.at(2), 16);
  EXPECT_EQ(w[0], -854775808);
  EXPECT_EQ(w[1], -223372036);
  EXPECT_EQ(w[2], -9);
  EXPECT_EQ(w[3], 0);
}

TEST(DecimalAssign, WideFormsCopyAndTheNarrowingReportsLostLimbs) {
  struct Case {
    int ni, no;
    std::string in, want;
    ub1 status;
  };
  const Case cases[] = {
      {4, 4, Neg(Nines(36)), Neg(Nines(36)), 0},
      {4, 8, Nines(36), Nines(36), 0},
      {4, 8, Neg(Pow10(27)), Neg(Pow10(27)), 0},
      {8, 8, Neg(Nines(72)), Neg(Nines(72)), 0},
      {8, 4, Nines(36), Nines(36), 0},
      {8, 4, Neg("123"), Neg("123"), 0},
      {8, 4, Pow10(36), "0", 1},  // limb 4 is 1: the low 36 digits are kept
      {8, 4, Neg(Pow10(36) + "7"), "-7", 1},
      {8, 4, "5" + Pow10(71).substr(1), "0", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in + " " + std::to_string(c.ni) + "->" + std::to_string(c.no));
    Slots s;
    memset(s.raw, 0x5a, sizeof s.raw);
    s.put(0, Dec(c.ni, c.in));
    vxlmpr_complex_dsb_assign_fp f =
        c.ni == 4 ? (c.no == 4 ? vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB16_VXLMPR_DTYPE_DSB16
                               : vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB16_VXLMPR_DTYPE_DSB32)
                  : (c.no == 4 ? vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB32_VXLMPR_DTYPE_DSB16
                               : vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB32_VXLMPR_DTYPE_DSB32);
    EXPECT_EQ(f(s.at(0), s.at(2)), c.status);
    EXPECT_EQ(s.text(2, c.no), c.want);
  }
}

// ---- Exponent change ----

TEST(DecimalExpChange, ScalesTruncatesAndReportsChanges) {
  struct Case {
    int n;
    std::string in;
    int inexp, outexp;
    std::string want;
    ub1 checked;  // status of the TRUE instance
  };
  const Case cases[] = {
      {4, "15", -1, 0, "1", 1},
      {4, "-15", -1, 0, "-1", 1},
      {4, "150", -1, 0, "15", 0},
      {8, "-150", -1, 0, "-15", 0},
      {4, "7", 3, 3, "7", 0},
      {4, Pow10(35), 0, -2, "0", 1},  // 10^37 keeps its low 36 digits
      {4, Pow10(33), 0, -2, Pow10(35), 0},
      {4, Neg(Nines(34)), 0, -2, Neg(Nines(34) + "00"), 0},
      {4, Nines(35), 0, -2, Nines(34) + "00", 1},
      {8, Nines(35), 0, -2, Nines(35) + "00", 0},
      {8, Neg(Nines(63)), -9, -18, Neg(Nines(63) + "000000000"), 0},  // a whole-limb shift
      {8, Nines(64), -9, -18, Nines(63) + "000000000", 1},
      {4, "123456789123456789", 5, -11, "1234567891234567890000000000000000", 0},
      {4, "123456789123456789", -11, 5, "12", 1},
      {4, "-123456789000000000", -11, 5, "-12", 1},
      {4, "-1234567890000000000000000", -11, 5, "-123456789", 0},
      {8, Neg(Pow10(60)), -30, 0, Neg(Pow10(30)), 0},
      {8, Pow10(60) + "1", -30, 0, Pow10(31), 1},
      // Differences beyond the width: nothing is left; TRUE reports a non-zero input only.
      {4, "1", 0, -36, "0", 1},
      {4, "0", 0, -36, "0", 0},
      {4, Nines(35), -40, 0, "0", 1},
      {4, "0", -40, 0, "0", 0},
      {8, "-1", 63, -64, "0", 1},
      {8, Neg(Nines(72)), -64, 63, "0", 1},
      {8, Nines(71), -71, 0, "0", 1},
      {8, Nines(72), -71, 0, "9", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in + " e" + std::to_string(c.inexp) + " -> e" + std::to_string(c.outexp));
    const auto in = static_cast<vxlotp_dsbe>(c.inexp), out = static_cast<vxlotp_dsbe>(c.outexp);
    for (int chk = 0; chk < 2; ++chk) {
      vxlmpr_complex_dsb_exp_change_fp f =
          c.n == 4 ? (chk ? vxlmpr_complex_dsb_exp_change_VXLMPR_DTYPE_DSB16_TRUE
                          : vxlmpr_complex_dsb_exp_change_VXLMPR_DTYPE_DSB16_FALSE)
                   : (chk ? vxlmpr_complex_dsb_exp_change_VXLMPR_DTYPE_DSB32_TRUE
                          : vxlmpr_complex_dsb_exp_change_VXLMPR_DTYPE_DSB32_FALSE);
      Slots s;
      memset(s.raw, 0x5a, sizeof s.raw);
      s.put(0, Dec(c.n, c.in));
      EXPECT_EQ(f(s.at(0), s.at(2), in, out), chk ? c.checked : 0) << "TRUE " << chk;
      EXPECT_EQ(s.text(2, c.n), c.want);
      // In place: the same result.
      EXPECT_EQ(f(s.at(0), s.at(0), in, out), chk ? c.checked : 0) << "in place";
      EXPECT_EQ(s.text(0, c.n), c.want) << "in place";
    }
  }
}

// ---- Add, subtract, multiply ----

enum class Op { kAdd, kSub, kMul };

vxlmpr_complex_dsb_add_fp BinaryFn(Op op, int n) {
  switch (op) {
    case Op::kAdd:
      return n == 4 ? vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_ADD
                    : vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_ADD;
    case Op::kSub:
      return n == 4 ? vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_SUB
                    : vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_SUB;
    default:
      return n == 4 ? vxlmpr_complex_dsb_multiply_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_MUL
                    : vxlmpr_complex_dsb_multiply_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_MUL;
  }
}

struct ArithCase {
  int n;
  Op op;
  std::string a, b, want;  // want is not compared when the status is 1 for a product
  ub1 status;
};

TEST(DecimalAddSubtract, CarriesBorrowsAndOverflow) {
  const ArithCase cases[] = {
      {4, Op::kAdd, "999999999", "1", "1000000000", 0},
      {4, Op::kSub, "1", "1000000000", "-999999999", 0},
      {4, Op::kSub, "1000000000", "1", "999999999", 0},
      {4, Op::kAdd, Nines(36), "1", "0", 1},
      {4, Op::kAdd, Neg(Nines(36)), "-1", "0", 1},
      {4, Op::kSub, Neg(Nines(36)), "1", "0", 1},
      {4, Op::kAdd, Nines(36), Nines(36), Nines(35) + "8", 1},  // the low 36 digits
      {4, Op::kAdd, Neg(Nines(36)), Neg(Nines(36)), Neg(Nines(35) + "8"), 1},
      {8, Op::kAdd, Nines(36), "1", Pow10(36), 0},
      {8, Op::kAdd, Nines(72), "1", "0", 1},
      {8, Op::kSub, "0", Nines(72), Neg(Nines(72)), 0},
      {4, Op::kAdd, "123456789123456789", "-123456789123456789", "0", 0},
      {8, Op::kSub, Neg(Nines(50)), Neg(Nines(50)), "0", 0},
      // Mixed signs: borrows run across zero limbs in both directions.
      {4, Op::kAdd, Pow10(27), "-1", Nines(27), 0},
      {4, Op::kAdd, "1", Neg(Pow10(27)), Neg(Nines(27)), 0},
      {8, Op::kSub, Pow10(63), Pow10(63) + "0", Neg("9" + std::string(63, '0')), 0},
      {8, Op::kSub, "5" + Pow10(54).substr(1), "1", "4" + Nines(54), 0},
      {4, Op::kAdd, "-999999999999999999", "999999999999999999000000000",
       "999999998999999999000000001", 0},
  };
  for (const ArithCase &c : cases) {
    SCOPED_TRACE(c.a + (c.op == Op::kAdd ? " + " : " - ") + c.b + " (" + std::to_string(c.n) + ")");
    const vxlmpr_complex_dsb_add_fp f = BinaryFn(c.op, c.n);
    for (int where = 0; where < 3; ++where) {  // separate output, output on inbuf1, on inbuf2
      Slots s;
      s.put(0, Dec(c.n, c.a));
      s.put(1, Dec(c.n, c.b));
      EXPECT_EQ(f(s.at(0), s.at(1), s.at(where == 0 ? 2 : where - 1)), c.status) << where;
      EXPECT_EQ(s.text(where == 0 ? 2 : where - 1, c.n), c.want) << where;
    }
  }
}

TEST(DecimalMultiply, ExactProductsAndOverflowAtTheWidth) {
  const ArithCase cases[] = {
      {4, Op::kMul, Pow10(18), Pow10(18), "", 1},  // only product limb 4 is non-zero
      {4, Op::kMul, Nines(18), Nines(18), Nines(17) + "8" + std::string(17, '0') + "1", 0},
      {4, Op::kMul, "-3", "1000000000", "-3000000000", 0},
      {4, Op::kMul, "-3", "0", "0", 0},
      {4, Op::kMul, Neg(Nines(36)), "-1", Nines(36), 0},
      {4, Op::kMul, Nines(18), Pow10(18), Nines(18) + std::string(18, '0'), 0},
      {4, Op::kMul, Pow10(18), Pow10(17), Pow10(35), 0},
      {4, Op::kMul, Nines(35), "10", Nines(35) + "0", 0},
      {4, Op::kMul, Nines(35), "11", "", 1},  // the carry into limb 4
      {4, Op::kMul, "2", "5" + std::string(35, '0'), "", 1},
      {4, Op::kMul, Nines(36), Nines(36), "", 1},
      {8, Op::kMul, Pow10(18), Pow10(18), Pow10(36), 0},
      {8, Op::kMul, Neg(Nines(36)), Nines(36), Neg(Nines(35) + "8" + std::string(35, '0') + "1"),
       0},
      {8, Op::kMul, Pow10(36), Pow10(36), "", 1},
      {8, Op::kMul, Neg(Pow10(35)), Pow10(36), Neg(Pow10(71)), 0},
      {8, Op::kMul, Nines(72), "-1", Neg(Nines(72)), 0},
      {8, Op::kMul, "123456789012345678901234567890", "-987654321098765432109876543210",
       "-121932631137021795226185032733622923332237463801111263526900", 0},
  };
  for (const ArithCase &c : cases) {
    SCOPED_TRACE(c.a + " * " + c.b + " (" + std::to_string(c.n) + ")");
    for (int swap = 0; swap < 2; ++swap) {
      Slots s;
      s.put(0, Dec(c.n, swap ? c.b : c.a));
      s.put(1, Dec(c.n, swap ? c.a : c.b));
      EXPECT_EQ(BinaryFn(Op::kMul, c.n)(s.at(0), s.at(1), s.at(2)), c.status);
      if (c.status == 0) {
        EXPECT_EQ(s.text(2, c.n), c.want);
      }
    }
  }
}

// ---- Divide and modulo ----

TEST(DecimalDivideModulo, TruncatedQuotientAndRemainderWithTheDividendsSign) {
  struct Case {
    int n;
    std::string a, b, q, r;
  };
  const std::string big16 = "123456789012345678901234567890123456";
  const Case cases[] = {
      {4, "7", "2", "3", "1"},
      {4, "-7", "2", "-3", "-1"},
      {4, "7", "-2", "-3", "1"},
      {4, "-7", "-2", "3", "-1"},
      {8, "-7", "2", "-3", "-1"},
      {4, "0", "5", "0", "0"},
      {8, "0", Neg(Nines(72)), "0", "0"},
      {4, Nines(36), "1", Nines(36), "0"},
      {8, Neg(Nines(72)), "1", Neg(Nines(72)), "0"},
      {8, Nines(72), "-1", Neg(Nines(72)), "0"},
      {4, Nines(36), Nines(18), "1" + std::string(17, '0') + "1", "0"},
      {4, Nines(35) + "8", Nines(18), Pow10(18), Nines(17) + "8"},
      {4, "999999999", "7", "142857142", "5"},  // one limb each: one word division
      {4, "5", Nines(30), "0", "5"},
      {4, Neg(Nines(30)), Nines(36), "0", Neg(Nines(30))},
      {8, Neg(Nines(71)), Nines(72), "0", Neg(Nines(71))},
      {4, big16, "-1000000007", "-123456788148148161864197434", "840741418"},
      {8, Nines(72), Nines(36), "1" + std::string(35, '0') + "1", "0"},
      {8, Neg(Nines(72)), "3", Neg(std::string(72, '3')), "0"},
      {8, Nines(72), Pow10(36) + "1", Nines(35), "99" + std::string(35, '0')},
      // The quotient chunk's product with the divisor exceeds the width: it must count as
      // too large, not as its kept low digits.
      {4, Nines(36), Pow10(10) + "1", "9999999999900000000000999", "99999999000"},
      {4, Nines(36), "10000000011", "99999999890000000120999999", "8669000010"},
      // A zero divisor: quotient 0, remainder the dividend (callers test for it).
      {4, "-42", "0", "0", "-42"},
      {8, Nines(72), "0", "0", Nines(72)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b + " (" + std::to_string(c.n) + ")");
    const vxlmpr_complex_dsb_divide_fp div =
        c.n == 4 ? vxlmpr_complex_dsb_divide_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_DIV
                 : vxlmpr_complex_dsb_divide_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_DIV;
    const vxlmpr_complex_dsb_modulo_fp mod =
        c.n == 4 ? vxlmpr_complex_dsb_modulo_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_MOD
                 : vxlmpr_complex_dsb_modulo_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_MOD;
    Slots s;
    memset(s.raw, 0x5a, sizeof s.raw);
    s.put(0, Dec(c.n, c.a));
    s.put(1, Dec(c.n, c.b));
    EXPECT_EQ(div(s.at(0), s.at(1), s.at(2)), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(s.text(2, c.n), c.q);
    EXPECT_EQ(mod(s.at(0), s.at(1), s.at(2)), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(s.text(2, c.n), c.r);
    // The remainder in place of either operand.
    for (int where = 0; where < 2; ++where) {
      s.put(0, Dec(c.n, c.a));
      s.put(1, Dec(c.n, c.b));
      EXPECT_EQ(mod(s.at(0), s.at(1), s.at(where)), VXLMPR_DTYPE_RET_OK);
      EXPECT_EQ(s.text(where, c.n), c.r) << "in place " << where;
    }
  }
}

// ---- Compare, GREATEST, LEAST ----

TEST(DecimalCompareMinMax, NumericOrderAndTheSentinelBelowEverything) {
  struct Case {
    int n;
    std::string a, b;
    int want;
  };
  const Case cases[] = {
      {4, "0", "0", 0},
      {4, "-1", "0", -1},
      {4, Pow10(27), "5", 1},
      {4, "-999999999999999999", "1", -1},
      {4, "-2", "-3", 1},
      {4, Neg(Nines(36)), Nines(36), -1},
      {4, "3", "3", 0},
      {8, Pow10(63), Nines(63), 1},
      {8, Neg(Pow10(63)), Neg(Nines(63)), -1},
      {8, Neg(Nines(72)), "-1", -1},
      {8, "1" + std::string(62, '0') + "1", Pow10(63) + "0", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.a + " <=> " + c.b + " (" + std::to_string(c.n) + ")");
    const bool d16 = c.n == 4;
    Slots s;
    s.put(0, Dec(c.n, c.a));
    s.put(1, Dec(c.n, c.b));
    const auto cmp = d16 ? vxlmpr_complex_dsb_compare_VXLMPR_DTYPE_DSB16
                         : vxlmpr_complex_dsb_compare_VXLMPR_DTYPE_DSB32;
    EXPECT_EQ(static_cast<sb1>(cmp(s.at(0), s.at(1))), c.want);
    EXPECT_EQ(static_cast<sb1>(cmp(s.at(1), s.at(0))), -c.want);
    if (d16) {
      EXPECT_EQ(VXLMPR_DTYPE_COMPARE_VXLMPR_DTYPE_DSB16(s.at(0), s.at(1), <), c.want < 0);
    } else {
      EXPECT_EQ(VXLMPR_DTYPE_COMPARE_VXLMPR_DTYPE_DSB32(s.at(0), s.at(1), >=), c.want >= 0);
    }

    const auto greatest =
        d16 ? vxlmpr_complex_dsb_min_max_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_GREATEST
            : vxlmpr_complex_dsb_min_max_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_GREATEST;
    const auto least = d16 ? vxlmpr_complex_dsb_min_max_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_LEAST
                           : vxlmpr_complex_dsb_min_max_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_LEAST;
    const std::string &hi = c.want > 0 ? c.a : c.b, &lo = c.want < 0 ? c.a : c.b;
    for (int where = 0; where < 3; ++where) {  // separate output, on inbuf1, on inbuf2
      const int o = where == 0 ? 2 : where - 1;
      s.put(0, Dec(c.n, c.a));
      s.put(1, Dec(c.n, c.b));
      EXPECT_EQ(greatest(s.at(0), s.at(1), s.at(o)), VXLMPR_DTYPE_RET_OK);
      EXPECT_EQ(s.text(o, c.n), hi) << "GREATEST " << where;
      s.put(0, Dec(c.n, c.a));
      s.put(1, Dec(c.n, c.b));
      EXPECT_EQ(least(s.at(0), s.at(1), s.at(o)), VXLMPR_DTYPE_RET_OK);
      EXPECT_EQ(s.text(o, c.n), lo) << "LEAST " << where;
    }
  }

  // The sentinel sorts below every value, the most negative ones included.
  for (const std::string &v : {std::string("0"), Neg(Nines(36)), Neg(Pow10(35)), Nines(36)}) {
    Slots s;
    s.put(0, Dec(4, v));
    memcpy(s.at(1), &VXLMPR_DTYPE_DSB16_MIN, 16);
    EXPECT_EQ(static_cast<sb1>(vxlmpr_complex_dsb_compare_VXLMPR_DTYPE_DSB16(s.at(0), s.at(1))), 1)
        << v;
    s.put(0, Dec(8, v == "0" ? v : v + "000000000"));
    memcpy(s.at(1), &VXLMPR_DTYPE_DSB32_MIN, 32);
    EXPECT_EQ(static_cast<sb1>(vxlmpr_complex_dsb_compare_VXLMPR_DTYPE_DSB32(s.at(1), s.at(0))), -1)
        << v;
  }
}

}  // namespace

}  // namespace kernels_decimal_scalar_test
