// CAST AS DECIMAL(p,s): every one of the 60 kernels walked against a digit-string model
// (rounding half away from zero, clamping to +-(10^p - 1)), then the worked cases one by one:
// rounding, clamping, the clamp words of wide outputs, impossible types.
#include "kernels/decimal/decimal_cast.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kernels/alloc_counter.h"
#include "types/decimal.h"

namespace kernels_decimal_cast_test {

namespace {

using i128 = __int128;

struct TypeInfo {
  vxlmpr_dtype t;
  const char *name;
  size_t size;
  bool is_signed;
  bool wide;
};

const TypeInfo kInputs[] = {
    {VXLMPR_DTYPE_SB1, "SB1", 1, true, false},     {VXLMPR_DTYPE_SB2, "SB2", 2, true, false},
    {VXLMPR_DTYPE_SB4, "SB4", 4, true, false},     {VXLMPR_DTYPE_SB8, "SB8", 8, true, false},
    {VXLMPR_DTYPE_UB1, "UB1", 1, false, false},    {VXLMPR_DTYPE_UB2, "UB2", 2, false, false},
    {VXLMPR_DTYPE_UB4, "UB4", 4, false, false},    {VXLMPR_DTYPE_UB8, "UB8", 8, false, false},
    {VXLMPR_DTYPE_DSB16, "DSB16", 16, true, true}, {VXLMPR_DTYPE_DSB32, "DSB32", 32, true, true},
};
const TypeInfo kOutputs[] = {
    {VXLMPR_DTYPE_SB1, "SB1", 1, true, false},     {VXLMPR_DTYPE_SB2, "SB2", 2, true, false},
    {VXLMPR_DTYPE_SB4, "SB4", 4, true, false},     {VXLMPR_DTYPE_SB8, "SB8", 8, true, false},
    {VXLMPR_DTYPE_DSB16, "DSB16", 16, true, true}, {VXLMPR_DTYPE_DSB32, "DSB32", 32, true, true},
};

// ---- Signed decimal strings: "-123", "0" ----

struct Num {
  bool neg = false;
  std::string mag;  // digits, no leading zeros, "" for zero
};

Num Parse(const std::string &s) {
  Num n;
  size_t i = 0;
  if (s[0] == '-') {
    n.neg = true;
    i = 1;
  }
  while (i < s.size() && s[i] == '0') ++i;
  n.mag = s.substr(i);
  if (n.mag.empty()) n.neg = false;
  return n;
}

std::string Str(const Num &n) {
  return n.mag.empty() ? "0" : (n.neg ? "-" : "") + n.mag;
}

// Magnitude compared with 10^bits... : digit count decides, then lexical order.
bool FitsDigits(const Num &n, long p) {
  return static_cast<long>(n.mag.size()) <= p;
}

// CAST(n x 10^-in_exp AS DECIMAL(p, s)) as a scaled integer.
Num Model(const Num &n, long in_exp, long p, long s) {
  Num r = n;
  const long k = s - in_exp;
  if (r.mag.empty()) return r;
  if (k >= 0) {
    r.mag += std::string(static_cast<size_t>(k), '0');
  } else {
    const size_t drop = static_cast<size_t>(-k);
    const bool up = drop <= r.mag.size() && r.mag[r.mag.size() - drop] >= '5';
    r.mag = drop >= r.mag.size() ? "" : r.mag.substr(0, r.mag.size() - drop);
    if (up) {
      std::string m = r.mag.empty() ? "0" : r.mag;
      int i = static_cast<int>(m.size()) - 1;
      while (i >= 0 && m[i] == '9') m[i--] = '0';
      if (i < 0) {
        m.insert(m.begin(), '1');
      } else {
        ++m[i];
      }
      r.mag = m;
    }
    if (r.mag.empty()) r.neg = false;
  }
  if (!FitsDigits(r, p)) {
    r.mag = std::string(static_cast<size_t>(p), '9');
    r.neg = n.neg;
    if (r.mag.empty()) r.neg = false;
  }
  return r;
}

// ---- Values in and out of the column layouts ----

void PutValue(const TypeInfo &ti, ub1 *p, const Num &n) {
  if (!ti.wide) {
    ub8 u = 0;
    for (char c : n.mag) u = u * 10 + static_cast<ub8>(c - '0');
    if (n.neg) u = 0 - u;
    for (size_t i = 0; i < ti.size; ++i) p[i] = static_cast<ub1>(u >> (8 * i));
    return;
  }
  const size_t nlimbs = ti.size / 4;
  std::string m = n.mag;
  for (size_t w = 0; w < nlimbs; ++w) {
    sb4 limb = 0;
    if (!m.empty()) {
      const size_t take = m.size() < 9 ? m.size() : 9;
      limb = static_cast<sb4>(std::stol(m.substr(m.size() - take)));
      m.erase(m.size() - take);
    }
    if (n.neg) limb = -limb;
    memcpy(p + 4 * w, &limb, 4);
  }
}

Num GetValue(const TypeInfo &to, const ub1 *p) {
  Num n;
  if (!to.wide) {
    ub8 u = 0;
    for (size_t i = 0; i < to.size; ++i) u |= static_cast<ub8>(p[i]) << (8 * i);
    const int shift = 64 - 8 * static_cast<int>(to.size);
    const sb8 v = static_cast<sb8>(u << shift) >> shift;
    n.neg = v < 0;
    n.mag = std::to_string(v < 0 ? 0 - static_cast<ub8>(v) : static_cast<ub8>(v));
    return Parse(Str(n));
  }
  // Normalised: every limb within +-999999999 and carrying the value's sign.
  const size_t nlimbs = to.size / 4;
  std::string m;
  bool neg = false, pos = false;
  for (size_t w = nlimbs; w-- > 0;) {
    sb4 limb;
    memcpy(&limb, p + 4 * w, 4);
    EXPECT_LE(limb, 999999999);
    EXPECT_GE(limb, -999999999);
    neg = neg || limb < 0;
    pos = pos || limb > 0;
    char buf[16];
    snprintf(buf, sizeof(buf), "%09d", limb < 0 ? -limb : limb);
    m += buf;
  }
  EXPECT_FALSE(neg && pos) << "limbs of mixed signs";
  return Parse((neg ? "-" : "") + m);
}

// The column's encoding stack: a DSB header with exponent -in_exp, or an integer header.
struct Encoding {
  alignas(8) ub1 buf[sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)] = {};
  vxlotp_eh_dsb dsb{};
  vxlotp_ehs *ehs = reinterpret_cast<vxlotp_ehs *>(buf);
  Encoding(bool is_dsb, long in_exp) {
    dsb.hdr_vxlotp_eh_dsb.type_vxlotp_eh = is_dsb ? VXLOTP_ETYPE_DSB : VXLOTP_ETYPE_INTEGER;
    dsb.exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(-in_exp);
    ehs->nenc_vxlotp_ehs = 1;
    ehs->encs_vxlotp_ehs[0] = &dsb.hdr_vxlotp_eh_dsb;
  }
};

struct Constant {
  sb8 v;
  vxlmqx_col_t c{};
  explicit Constant(sb8 x) : v(x) { c.data_vxlmqx_col = reinterpret_cast<ub1 *>(&v); }
};

// Display length of DECIMAL(p, s): digits, sign, and the point when s > 0.
sb8 DisplayLength(long p, long s) {
  return p + 1 + (s != 0 ? 1 : 0);
}

class Cast : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_cast_as_decimal_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_cast_as_decimal_ctx, nullptr);
  }
  void TearDown() override {
    vxlmpr_cast_as_decimal_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_cast_as_decimal_ctx, nullptr);
  }
  vxlmpr_cast_as_decimal_fp Get(vxlmpr_dtype in, vxlmpr_dtype out) {
    return vxlmpr_cast_as_decimal_fp_get(&reg_, in, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, out);
  }
  static const TypeInfo &Info(vxlmpr_dtype t) {
    for (const TypeInfo &ti : kInputs) {
      if (ti.t == t) return ti;
    }
    abort();
  }

  // Casts the values (one row each) and returns the results as strings; "status N" on failure.
  std::vector<std::string> Run(vxlmpr_dtype in, vxlmpr_dtype out, bool is_dsb, long in_exp, long p,
                               long s, const std::vector<std::string> &values,
                               size_t *allocations = nullptr) {
    const TypeInfo &ti = Info(in), &to = Info(out);
    const size_t n = values.size();
    std::vector<ub1> inbuf(1 + n * ti.size), outbuf(1 + n * to.size, 0xEE);
    for (size_t r = 0; r < n; ++r) PutValue(ti, inbuf.data() + 1 + r * ti.size, Parse(values[r]));
    Encoding enc(is_dsb, in_exp);
    vxlmqx_col_t incol{}, outcol{};
    incol.data_vxlmqx_col = inbuf.data() + 1;  // no alignment promised
    incol.encstack_vxlmqx_col = enc.ehs;
    outcol.data_vxlmqx_col = outbuf.data() + 1;
    Constant len(DisplayLength(p, s)), scale(s);
    ub1 st = 0;
    const size_t a = vxltest::AllocationsDuring(
        [&] { st = Get(in, out)(&incol, &len.c, &scale.c, &outcol, static_cast<ub4>(n)); });
    if (allocations != nullptr) *allocations += a;
    if (st != VXLMPR_DTYPE_RET_OK) return {"status " + std::to_string(st)};
    std::vector<std::string> res;
    for (size_t r = 0; r < n; ++r)
      res.push_back(Str(GetValue(to, outbuf.data() + 1 + r * to.size)));
    return res;
  }

  vxlmpr_ctx_t reg_{};
};

TEST_F(Cast, TableHoldsOneDistinctKernelPerPairInListOrder) {
  const vxlmpr_cast_as_decimal_ctx_t *rec = reg_.vxlmpr_cast_as_decimal_ctx;
  std::set<vxlmpr_cast_as_decimal_fp> seen;
  EXPECT_EQ(rec->dtype2_vxlmpr_cast_as_decimal_ctx[0], VXLMPR_DTYPE_SB8);
  EXPECT_EQ(rec->dtype3_vxlmpr_cast_as_decimal_ctx[0], VXLMPR_DTYPE_SB8);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(rec->dtype1_vxlmpr_cast_as_decimal_ctx[i], kInputs[i].t);
    for (size_t o = 0; o < 6; ++o) {
      if (i == 0) {
        EXPECT_EQ(rec->dtype4_vxlmpr_cast_as_decimal_ctx[o], kOutputs[o].t);
      }
      vxlmpr_cast_as_decimal_fp fp = Get(kInputs[i].t, kOutputs[o].t);
      ASSERT_NE(fp, nullptr);
      EXPECT_EQ(fp, rec->fp_vxlmpr_cast_as_decimal_ctx[i * 6 + o]);
      seen.insert(fp);
    }
  }
  EXPECT_EQ(seen.size(), 60u);
  EXPECT_EQ(Get(VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_DSB32), rec->fp_vxlmpr_cast_as_decimal_ctx[5]);
  EXPECT_EQ(Get(VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB1), rec->fp_vxlmpr_cast_as_decimal_ctx[6]);
  EXPECT_EQ(vxlmpr_cast_as_decimal_fp_get(&reg_, VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB4,
                                          VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB1),
            nullptr);
  EXPECT_EQ(Get(VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_SB1), nullptr);
  EXPECT_EQ(Get(VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_UB1), nullptr);
}

// Every kernel over values on digit, rounding and type boundaries, at several input exponents
// and result types, against the model. Values outside an input type are skipped.
TEST_F(Cast, EveryKernelMatchesTheModel) {
  const char *kValues[] = {
      "0",
      "1",
      "-1",
      "5",
      "-5",
      "9",
      "12",
      "-12",
      "45",
      "-45",
      "99",
      "-99",
      "127",
      "-128",
      "255",
      "9995",
      "-9995",
      "12345",
      "-12345",
      "32767",
      "65535",
      "2147483647",
      "-2147483648",
      "4294967295",
      "999999999999999999",
      "-999999999999999999",
      "9223372036854775807",
      "-9223372036854775808",
      "18446744073709551615",
      "123456789012345678901234567",
      "-500000000000000000000000000000",
      "999999999999999999999999999999999999",
      "-999999999999999999999999999999999999",
      "123456789012345678901234567890123456789012345678901234567890123456789012",
      "-100000000000000000000000000000000000000000000000000000000000000000000005"};
  struct Exp {
    bool is_dsb;
    long in_exp;
  };
  const Exp kExps[] = {{false, 0}, {true, 0}, {true, 1}, {true, 3}, {true, 20}, {true, -2}};
  struct Ps {
    long p, s;
  };
  const std::vector<Ps> kTypes[] = {
      {{2, 0}, {2, 2}, {1, 0}, {0, 0}},        // SB1
      {{4, 1}, {3, 3}},                        // SB2
      {{9, 2}, {5, 0}},                        // SB4
      {{18, 4}, {12, 6}, {18, 0}},             // SB8
      {{36, 10}, {20, 3}, {9, 0}, {10, 0}},    // DSB16
      {{72, 30}, {38, 5}, {10, 10}, {72, 0}},  // DSB32
  };
  size_t allocations = 0;
  for (const TypeInfo &ti : kInputs) {
    std::vector<std::string> values;
    for (const char *v : kValues) {
      const Num n = Parse(v);
      const size_t digits = ti.wide ? 9 * ti.size / 4 : 0;
      bool fits;
      if (ti.wide) {
        fits = n.mag.size() <= digits;
      } else {
        // Within the integer type: compare as 128-bit numbers (at most 20 digits).
        if (n.mag.size() > 20) continue;
        i128 x = 0;
        for (char c : n.mag) x = x * 10 + (c - '0');
        if (n.neg) x = -x;
        const int bits = 8 * static_cast<int>(ti.size);
        const i128 lo = ti.is_signed ? -(static_cast<i128>(1) << (bits - 1)) : 0;
        const i128 hi = ti.is_signed ? (static_cast<i128>(1) << (bits - 1)) - 1
                                     : (static_cast<i128>(1) << bits) - 1;
        fits = x >= lo && x <= hi;
      }
      if (fits) values.push_back(v);
    }
    for (size_t o = 0; o < 6; ++o) {
      const TypeInfo &to = kOutputs[o];
      for (const Exp &e : kExps) {
        for (const Ps &ps : kTypes[o]) {
          SCOPED_TRACE(std::string(ti.name) + " -> " + to.name + " in_exp " +
                       std::to_string(e.in_exp) + (e.is_dsb ? " (DSB)" : " (integer)") +
                       " DECIMAL(" + std::to_string(ps.p) + "," + std::to_string(ps.s) + ")");
          const std::vector<std::string> got =
              Run(ti.t, to.t, e.is_dsb, e.in_exp, ps.p, ps.s, values, &allocations);
          ASSERT_EQ(got.size(), values.size()) << got[0];
          const long in_exp = e.is_dsb ? e.in_exp : 0;
          for (size_t r = 0; r < values.size(); ++r) {
            EXPECT_EQ(got[r], Str(Model(Parse(values[r]), in_exp, ps.p, ps.s)))
                << "value " << values[r];
          }
        }
      }
    }
  }
  EXPECT_EQ(allocations, 0u);
}

struct Worked {
  vxlmpr_dtype in, out;
  long in_exp;  // with a DSB encoding
  long p, s;
  const char *value, *want;
};

TEST_F(Cast, WorkedCases) {
  const Worked cases[] = {
      // 12.345 as DECIMAL(5,2): one digit dropped, half away from zero.
      {VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB4, 3, 5, 2, "12345", "1235"},
      {VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB4, 3, 5, 2, "-12345", "-1235"},
      {VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB4, 3, 5, 2, "12344", "1234"},
      // 1234.5 as DECIMAL(4,2): too many integer digits.
      {VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB2, 1, 4, 2, "12345", "9999"},
      {VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB2, 1, 4, 2, "-12345", "-9999"},
      {VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB1, 0, 2, 0, "123", "99"},
      {VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB1, 0, 2, 0, "-123", "-99"},
      {VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB1, 0, 2, 0, "12", "12"},
      {VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB4, 0, 4, 3, "7", "7000"},
      {VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_SB1, 0, 2, 0, "255", "99"},
      {VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_SB1, 0, 2, 0, "0", "0"},
      {VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB8, 0, 18, 0, "18446744073709551615", "999999999999999999"},
      // The whole unsigned range reaches a wide output unchanged.
      {VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_DSB16, 0, 20, 0, "18446744073709551615",
       "18446744073709551615"},
      {VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_DSB16, 0, 19, 0, "18446744073709551615",
       "9999999999999999999"},
      {VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB8, 2, 18, 0, "18446744073709551555", "184467440737095516"},
      // Twenty fraction digits down to two: the first dropped digit decides.
      {VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_SB8, 20, 10, 2, "123456789012345678901", "123"},
      {VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_SB8, 20, 10, 2, "125000000000000000000", "125"},
      {VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_SB8, 20, 10, 2, "-124500000000000000000", "-125"},
      {VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_SB8, 20, 10, 2, "-124499999999999999999", "-124"},
      {VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32, 20, 30, 2, "999999999999999999999999999999995",
       "1000000000000000"},
      // A rounding carry that runs through every limb of a DSB16.
      {VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_DSB16, 1, 36, 0, "9999999999999999999999999999999999995",
       "999999999999999999999999999999999999"},
      {VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_DSB32, 1, 37, 0, "9999999999999999999999999999999999995",
       "1000000000000000000000000000000000000"},
      // A value that rounds up to one digit more than p is clamped (9.996 as DECIMAL(3,2)).
      {VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB2, 3, 3, 2, "9996", "999"},
      {VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB2, 3, 3, 2, "-9996", "-999"},
      {VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB16, 3, 3, 2, "9996", "999"},
      {VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_DSB16, 3, 3, 2, "9994", "999"},
      // A positive exponent counts its places as integer digits (12 x 10^2 as DECIMAL(3,0)).
      {VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2, -2, 3, 0, "12", "999"},
      {VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2, -2, 4, 0, "12", "1200"},
      {VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_SB4, -2, 3, 0, "-12", "-999"},
      // The most negative sb8 rounds like any other value.
      {VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, 3, 18, 0, "-9223372036854775808", "-9223372036854776"},
      {VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DSB16, 3, 18, 0, "-9223372036854775808", "-9223372036854776"},
  };
  for (const Worked &k : cases) {
    SCOPED_TRACE(std::string(Info(k.in).name) + " -> " + Info(k.out).name + " " + k.value +
                 " in_exp " + std::to_string(k.in_exp) + " DECIMAL(" + std::to_string(k.p) + "," +
                 std::to_string(k.s) + ")");
    const auto got = Run(k.in, k.out, true, k.in_exp, k.p, k.s, {k.value});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], k.want);
  }
}

TEST_F(Cast, ClampWordsOfWideOutputs) {
  struct W {
    long p;
    sb4 words[4];
  };
  const W cases[] = {{9, {999999999, 0, 0, 0}},
                     {18, {999999999, 999999999, 0, 0}},
                     {10, {999999999, 9, 0, 0}},
                     {36, {999999999, 999999999, 999999999, 999999999}}};
  for (const W &w : cases) {
    for (int sign : {1, -1}) {
      vxlotp_dsb32 in{};
      in.dsb4[4] = sign;  // 10^36 or -10^36
      Encoding enc(true, 0);
      vxlotp_dsb16 out[1];
      memset(out, 0x5A, sizeof(out));
      vxlmqx_col_t incol{}, outcol{};
      incol.data_vxlmqx_col = reinterpret_cast<ub1 *>(&in);
      incol.encstack_vxlmqx_col = enc.ehs;
      outcol.data_vxlmqx_col = reinterpret_cast<ub1 *>(out);
      Constant len(DisplayLength(w.p, 0)), scale(0);
      ASSERT_EQ(Get(VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_DSB16)(&incol, &len.c, &scale.c, &outcol, 1),
                VXLMPR_DTYPE_RET_OK);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(out[0].dsb4[i], sign * w.words[i]) << w.p << " " << i;
    }
  }
}

TEST_F(Cast, ImpossibleTypesAreRefusedAndWriteNothing) {
  struct Bad {
    vxlmpr_dtype out;
    sb8 len, s;
  };
  const Bad cases[] = {
      {VXLMPR_DTYPE_SB1, 4, 0},     // p = 3 does not fit SB1
      {VXLMPR_DTYPE_SB8, 21, 0},    // p = 20
      {VXLMPR_DTYPE_DSB16, 39, 0},  // p = 38
      {VXLMPR_DTYPE_DSB32, 75, 2},  // p = 73
      {VXLMPR_DTYPE_SB4, 5, 4},     // s > p
      {VXLMPR_DTYPE_SB4, 5, -1},    // negative scale
      {VXLMPR_DTYPE_SB4, INT64_MIN, 0},
      {VXLMPR_DTYPE_SB4, 5, (1LL << 32) + 1},  // only the low 32 bits count: s = 1 is fine
  };
  for (const Bad &b : cases) {
    SCOPED_TRACE(std::to_string(b.len) + " " + std::to_string(b.s));
    const sb4 vals[2] = {5, 6};
    ub1 out[64];
    memset(out, 0x5A, sizeof(out));
    Encoding enc(false, 0);
    vxlmqx_col_t incol{}, outcol{};
    incol.data_vxlmqx_col = reinterpret_cast<ub1 *>(const_cast<sb4 *>(vals));
    incol.encstack_vxlmqx_col = enc.ehs;
    outcol.data_vxlmqx_col = out;
    Constant len(b.len), scale(b.s);
    const ub1 st = Get(VXLMPR_DTYPE_SB4, b.out)(&incol, &len.c, &scale.c, &outcol, 2);
    if (b.s == (1LL << 32) + 1) {
      EXPECT_EQ(st, VXLMPR_DTYPE_RET_OK);  // DECIMAL(3,1): 5 -> 50
      sb4 got;
      memcpy(&got, out, 4);
      EXPECT_EQ(got, 50);
      continue;
    }
    EXPECT_EQ(st, VXLMPR_DTYPE_RET_ERROR);
    for (ub1 byte : out) ASSERT_EQ(byte, 0x5A);
  }
}

TEST_F(Cast, ZeroRowsWriteNothingAndAMissingStackMeansNoFractionDigits) {
  const sb2 vals[1] = {1234};
  sb8 out[1] = {77};
  vxlmqx_col_t incol{}, outcol{};
  incol.data_vxlmqx_col = reinterpret_cast<ub1 *>(const_cast<sb2 *>(vals));
  outcol.data_vxlmqx_col = reinterpret_cast<ub1 *>(out);
  Constant len(DisplayLength(10, 2)), scale(2);
  vxlmpr_cast_as_decimal_fp fp = Get(VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB8);
  EXPECT_EQ(fp(&incol, &len.c, &scale.c, &outcol, 0), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(out[0], 77);
  EXPECT_EQ(fp(&incol, &len.c, &scale.c, &outcol, 1), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(out[0], 123400);
}

}  // namespace

}  // namespace kernels_decimal_cast_test
