// Column rescale into DSB16 and DSB32: every one of the 40 kernels walked against a digit-string
// model (values, status, NULL bits) over random and boundary rows, then the worked cases one by
// one, the narrowing that rescales before it narrows, and in-place columns.
#include "kernels/decimal/decimal_to_dsb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kernels/alloc_counter.h"
#include "runtime/bootstrap.h"
#include "types/decimal.h"

namespace kernels_decimal_to_dsb_test {

namespace {

struct TypeInfo {
  vxlmpr_dtype t;
  const char *name;
  size_t size;
  bool is_signed;
};

const TypeInfo kInputs[] = {
    {VXLMPR_DTYPE_SB1, "SB1", 1, true},      {VXLMPR_DTYPE_SB2, "SB2", 2, true},
    {VXLMPR_DTYPE_SB4, "SB4", 4, true},      {VXLMPR_DTYPE_SB8, "SB8", 8, true},
    {VXLMPR_DTYPE_UB1, "UB1", 1, false},     {VXLMPR_DTYPE_UB2, "UB2", 2, false},
    {VXLMPR_DTYPE_UB4, "UB4", 4, false},     {VXLMPR_DTYPE_UB8, "UB8", 8, false},
    {VXLMPR_DTYPE_DSB16, "DSB16", 16, true}, {VXLMPR_DTYPE_DSB32, "DSB32", 32, true},
};
const TypeInfo kOutputs[] = {{VXLMPR_DTYPE_DSB16, "DSB16", 16, true},
                             {VXLMPR_DTYPE_DSB32, "DSB32", 32, true}};

const TypeInfo kNarrowOutputs[] = {{VXLMPR_DTYPE_SB1, "SB1", 1, true},
                                   {VXLMPR_DTYPE_SB2, "SB2", 2, true},
                                   {VXLMPR_DTYPE_SB4, "SB4", 4, true},
                                   {VXLMPR_DTYPE_SB8, "SB8", 8, true}};

bool IsWide(const TypeInfo &t) {
  return t.size >= 16;
}

// ---- Signed decimal strings ----

struct Num {
  bool neg = false;
  std::string mag;  // no leading zeros; "" is zero
  bool operator==(const Num &o) const { return neg == o.neg && mag == o.mag; }
};

Num Normal(bool neg, std::string mag) {
  const size_t nz = mag.find_first_not_of('0');
  mag = nz == std::string::npos ? "" : mag.substr(nz);
  return {neg && !mag.empty(), mag};
}

Num FromString(const std::string &s) {
  return s[0] == '-' ? Normal(true, s.substr(1)) : Normal(false, s);
}

std::string ToString(const Num &n) {
  return n.mag.empty() ? "0" : (n.neg ? "-" : "") + n.mag;
}

Num FromLimbs(const ub1 *p, int nlimbs) {
  std::string mag;
  bool neg = false;
  for (int w = nlimbs - 1; w >= 0; --w) {
    sb4 l;
    memcpy(&l, p + 4 * w, 4);
    if (l < 0) neg = true;
    char buf[16];
    snprintf(buf, sizeof buf, "%09d", l < 0 ? -l : l);
    mag += buf;
  }
  return Normal(neg, mag);
}

// The low 9 * nlimbs digits in normal form.
void ToLimbs(const Num &n, ub1 *p, int nlimbs) {
  std::string m(9 * static_cast<size_t>(nlimbs), '0');
  const size_t keep = std::min(m.size(), n.mag.size());
  m.replace(m.size() - keep, keep, n.mag.substr(n.mag.size() - keep));
  for (int w = 0; w < nlimbs; ++w) {
    sb4 l = std::stoi(m.substr(m.size() - 9 * static_cast<size_t>(w + 1), 9));
    if (n.neg) l = -l;
    memcpy(p + 4 * w, &l, 4);
  }
}

// The smallest (top 0x80) or largest (top 0x7F) value of a signed type, as its bytes.
const ub1 *Bytes(const TypeInfo &t, ub1 top) {
  static ub1 b[8];
  memset(b, top == 0x80 ? 0x00 : 0xFF, sizeof b);
  b[t.size - 1] = top;
  return b;
}

// Bytes of an integer type read as a number.
Num FromInt(const TypeInfo &t, const ub1 *p) {
  ub8 u = 0;
  memcpy(&u, p, t.size);
  if (t.is_signed) {
    const int shift = 64 - 8 * static_cast<int>(t.size);
    const sb8 v = static_cast<sb8>(u << shift) >> shift;
    if (v < 0) return Normal(true, std::to_string(0 - static_cast<ub8>(v)));
    return Normal(false, std::to_string(v));
  }
  return Normal(false, std::to_string(u));
}

// x 10^k: digits appended (k > 0) or dropped by truncation (k < 0); *lost when a dropped digit
// was not 0.
Num Shift(const Num &n, int k, bool *lost) {
  *lost = false;
  if (n.mag.empty()) return n;
  if (k >= 0) return {n.neg, n.mag + std::string(static_cast<size_t>(k), '0')};
  const size_t drop = static_cast<size_t>(-k);
  if (drop >= n.mag.size()) {
    *lost = true;
    return {};
  }
  *lost = n.mag.find_first_not_of('0', n.mag.size() - drop) != std::string::npos;
  return Normal(n.neg, n.mag.substr(0, n.mag.size() - drop));
}

// Expected row: the output limbs and whether the value changed (lost digits or overflow).
struct Expect {
  Num value;  // the low digits the row holds
  bool changed;
};

Expect Model(const Num &in, int inexp, int outexp, int out_limbs) {
  bool lost;
  const Num r = Shift(in, inexp - outexp, &lost);
  const size_t cap = 9 * static_cast<size_t>(out_limbs);
  if (r.mag.size() > cap) return {Normal(r.neg, r.mag.substr(r.mag.size() - cap)), true};
  return {r, lost};
}

// ---- Columns ----

// A tile column with its values at an odd offset and a backward NULL vector behind them.
struct Col {
  std::vector<ub1> buf;
  vxlmqx_col_t c{};
  static constexpr size_t kNullBytes = 1100;
  Col(size_t value_bytes, ub4 startidx, ub1 null_fill = 0)
      : buf(value_bytes + 1 + kNullBytes, 0xEE) {
    memset(buf.data() + buf.size() - kNullBytes, null_fill, kNullBytes);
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
  ub1 *Row(size_t i, size_t size) { return c.data_vxlmqx_col + i * size; }
};

class ScaleToDsb : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_complex_dsb_scale_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_complex_dsb_scale_ctx, nullptr);
  }
  void TearDown() override {
    vxlmpr_complex_dsb_scale_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_complex_dsb_scale_ctx, nullptr);
  }
  vxlmpr_complex_dsb_scale_fp Get(vxlmpr_dtype in, vxlmpr_dtype out, ub4 check) {
    return vxlmpr_complex_dsb_scale_fp_get(&reg_, in, out, check);
  }
  vxlmpr_ctx_t reg_{};
};

TEST_F(ScaleToDsb, TableHoldsOneKernelPerCellInListOrder) {
  const vxlmpr_complex_dsb_scale_ctx_t *rec = reg_.vxlmpr_complex_dsb_scale_ctx;
  std::set<vxlmpr_complex_dsb_scale_fp> seen;
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(rec->dtype1_vxlmpr_complex_dsb_scale_ctx[i], kInputs[i].t);
    for (size_t o = 0; o < 2; ++o) {
      EXPECT_EQ(rec->dtype2_vxlmpr_complex_dsb_scale_ctx[o], kOutputs[o].t);
      for (ub4 check = 0; check < 2; ++check) {
        EXPECT_EQ(rec->check_out_of_range_vxlmpr_complex_dsb_scale_ctx[check], check);
        vxlmpr_complex_dsb_scale_fp fp = Get(kInputs[i].t, kOutputs[o].t, check);
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(fp, rec->fp_vxlmpr_complex_dsb_scale_ctx[(i * 6 + o) * 2 + check]);
        seen.insert(fp);
      }
    }
  }
  for (size_t i = 0; i < 10; ++i) {
    for (size_t o = 0; o < 4; ++o) {
      EXPECT_EQ(rec->dtype2_vxlmpr_complex_dsb_scale_ctx[2 + o], kNarrowOutputs[o].t);
      for (ub4 check = 0; check < 2; ++check) {
        vxlmpr_complex_dsb_scale_fp fp = Get(kInputs[i].t, kNarrowOutputs[o].t, check);
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(fp, rec->fp_vxlmpr_complex_dsb_scale_ctx[(i * 6 + 2 + o) * 2 + check]);
        seen.insert(fp);
      }
    }
  }
  EXPECT_EQ(seen.size(), 120u);
  EXPECT_EQ(Get(VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_UB8, 1), nullptr);
  EXPECT_EQ(Get(VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DSB16, 1), nullptr);
  EXPECT_EQ(Get(VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DSB16, 2), nullptr);
}

// A random input value of type t, often near the limits that matter.
void RandomValue(std::mt19937_64 &rng, const TypeInfo &t, ub1 *p) {
  if (IsWide(t)) {
    const int nl = static_cast<int>(t.size / 4);
    const int digits = static_cast<int>(rng() % (9 * nl + 1));
    std::string mag;
    const int shape = static_cast<int>(rng() % 4);
    for (int i = 0; i < digits; ++i) {
      mag += shape == 0 ? '9' : shape == 1 && i > 0 ? '0' : static_cast<char>('0' + rng() % 10);
    }
    ToLimbs(Normal(rng() % 2 == 0, mag), p, nl);
    return;
  }
  ub8 u = rng() >> (rng() % 64);
  if (rng() % 5 == 0) u = rng() % 2 ? ~0ull >> (t.is_signed ? 1 : 0) : (t.is_signed ? ~0ull : 0);
  if (t.is_signed && rng() % 2) u = 0 - u;
  memcpy(p, &u, t.size);
}

// Every kernel over random rows with random NULLs, exponent differences on both sides of the
// width limits, unaligned data and a NULL start index that is no multiple of 8.
TEST_F(ScaleToDsb, EveryKernelMatchesTheDigitModel) {
  std::mt19937_64 rng(0x5CA1E);
  const ub4 kRows = 61;
  for (const TypeInfo &ti : kInputs) {
    for (const TypeInfo &to : kOutputs) {
      const int out_limbs = static_cast<int>(to.size / 4);
      for (ub4 check = 0; check < 2; ++check) {
        vxlmpr_complex_dsb_scale_fp fp = Get(ti.t, to.t, check);
        for (int round = 0; round < 40; ++round) {
          const int d = static_cast<int>(rng() % 101) - 50;  // outexp - inexp
          const int inexp = static_cast<int>(rng() % 64) - 64 + (d < 0 ? -d : 0);
          const int outexp = inexp + d;
          ASSERT_TRUE(outexp >= -64 && outexp <= 63 && inexp >= -64 && inexp <= 63);
          Col in(kRows * ti.size, 5), out(kRows * to.size, 3);
          for (ub4 r = 0; r < kRows; ++r) RandomValue(rng, ti, in.Row(r, ti.size));
          const bool nulls = rng() % 2 == 0;
          for (ub4 r = 0; nulls && r < kRows; ++r) {
            if (rng() % 4 == 0) in.SetNull(r);
          }
          ub1 want = VXLMPR_DTYPE_RET_OK;
          std::vector<Num> values;
          for (ub4 r = 0; r < kRows; ++r) {
            const Num v = IsWide(ti) ? FromLimbs(in.Row(r, ti.size), static_cast<int>(ti.size / 4))
                                     : FromInt(ti, in.Row(r, ti.size));
            const Expect e = Model(v, inexp, outexp, out_limbs);
            values.push_back(e.value);
            if (check && e.changed && !in.IsNull(r)) want = VXLMPR_DTYPE_RET_OUT_OF_RANGE;
          }
          const ub1 got = fp(&out.c, &in.c, static_cast<vxlotp_dsbe>(outexp),
                             static_cast<vxlotp_dsbe>(inexp), kRows);
          SCOPED_TRACE(std::string(ti.name) + " -> " + to.name + (check ? " TRUE" : " FALSE") +
                       " inexp " + std::to_string(inexp) + " outexp " + std::to_string(outexp));
          EXPECT_EQ(got, want);
          for (ub4 r = 0; r < kRows; ++r) {
            ub1 expect_limbs[32];
            ToLimbs(values[r], expect_limbs, out_limbs);
            ASSERT_EQ(memcmp(out.Row(r, to.size), expect_limbs, to.size), 0)
                << "row " << r << " got " << ToString(FromLimbs(out.Row(r, to.size), out_limbs))
                << " want " << ToString(values[r]);
            EXPECT_EQ(out.IsNull(r), nulls && in.IsNull(r)) << "row " << r;
          }
        }
      }
    }
  }
}

// Into a narrow decimal: the exact rescaled value where the type holds it, else OUT_OF_RANGE
// from either instance (never a wrapped value reported OK), and dropped digits reported by the
// checked one; digits added past the working width are a value out of range too.
TEST_F(ScaleToDsb, NarrowOutputsHoldTheValueOrReportIt) {
  std::mt19937_64 rng(0x4A22);
  const ub4 kRows = 61;
  for (const TypeInfo &ti : kInputs) {
    for (const TypeInfo &to : kNarrowOutputs) {
      const std::string lo = FromInt(to, Bytes(to, 0x80)).mag,
                        hi = FromInt(to, Bytes(to, 0x7F)).mag;
      const auto holds = [&](const Num &v) {
        const std::string &bound = v.neg ? lo : hi;
        return v.mag.size() < bound.size() || (v.mag.size() == bound.size() && v.mag <= bound);
      };
      for (ub4 check = 0; check < 2; ++check) {
        vxlmpr_complex_dsb_scale_fp fp = Get(ti.t, to.t, check);
        for (int round = 0; round < 40; ++round) {
          const int d = static_cast<int>(rng() % 61) - 30;  // outexp - inexp
          const int inexp = static_cast<int>(rng() % 20) - 10;
          const int outexp = inexp + d;
          Col in(kRows * ti.size, 5), out(kRows * to.size, 3);
          for (ub4 r = 0; r < kRows; ++r) RandomValue(rng, ti, in.Row(r, ti.size));
          for (ub4 r = 0; r < kRows; ++r) {
            if (rng() % 4 == 0) in.SetNull(r);
          }
          ub1 want = VXLMPR_DTYPE_RET_OK;
          std::vector<Num> values;
          std::vector<bool> held;
          for (ub4 r = 0; r < kRows; ++r) {
            const Num v = IsWide(ti) ? FromLimbs(in.Row(r, ti.size), static_cast<int>(ti.size / 4))
                                     : FromInt(ti, in.Row(r, ti.size));
            bool lost;
            const Num x = Shift(v, inexp - outexp, &lost);
            values.push_back(x);
            held.push_back(holds(x));
            if (!in.IsNull(r) && (!holds(x) || (check && lost)))
              want = VXLMPR_DTYPE_RET_OUT_OF_RANGE;
          }
          const ub1 got = fp(&out.c, &in.c, static_cast<vxlotp_dsbe>(outexp),
                             static_cast<vxlotp_dsbe>(inexp), kRows);
          SCOPED_TRACE(std::string(ti.name) + " -> " + to.name + (check ? " TRUE" : " FALSE") +
                       " inexp " + std::to_string(inexp) + " outexp " + std::to_string(outexp));
          EXPECT_EQ(got, want);
          for (ub4 r = 0; r < kRows; ++r) {
            if (held[r]) {
              ASSERT_EQ(FromInt(to, out.Row(r, to.size)), values[r]) << "row " << r;
            }
            EXPECT_EQ(out.IsNull(r), in.IsNull(r)) << "row " << r;
          }
        }
      }
    }
  }
}

struct Case {
  const char *what;
  vxlmpr_dtype in_type, out_type;
  std::vector<std::string> rows;  // values; a "N:" prefix makes the row NULL
  int inexp, outexp;
  std::vector<std::string> want;
  ub1 status_false, status_true;
};

const TypeInfo &Info(vxlmpr_dtype t) {
  for (const TypeInfo &ti : kInputs) {
    if (ti.t == t) return ti;
  }
  return kInputs[0];
}

TEST_F(ScaleToDsb, WorkedCases) {
  const std::string e35 = "1" + std::string(35, '0');
  const std::string e40 = "1" + std::string(40, '0');
  // clang-format off
  const Case kCases[] = {
      {"integers gain two places", VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_DSB16,
       {"7", "-7", "123"}, 0, -2, {"700", "-700", "12300"}, 0, 0},
      {"a digit dropped both signs", VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB16,
       {"155", "-155"}, -2, -1, {"15", "-15"}, 0, 1},
      {"a dropped digit of a NULL row is not reported", VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB16,
       {"N:155", "150"}, -2, -1, {"15", "15"}, 0, 0},
      {"a NULL row does not hide another's loss", VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB16,
       {"N:155", "-155"}, -2, -1, {"15", "-15"}, 0, 1},
      {"UB8 max times 10^16 has 36 digits", VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_DSB16,
       {"18446744073709551615"}, 0, -16, {"184467440737095516150000000000000000"}, 0, 0},
      {"UB8 max times 10^17 keeps its low 36 digits", VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_DSB16,
       {"18446744073709551615"}, 0, -17, {"844674407370955161500000000000000000"}, 0, 1},
      {"SB8 min into DSB32 across three limbs", VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DSB32,
       {"-9223372036854775808"}, 3, -5, {"-922337203685477580800000000"}, 0, 0},
      // Rescaled at 72 digits first, then narrowed: 10^40 cannot be held (reported), 10^40
      // scaled down five places fits whole.
      {"a DSB32 too wide for DSB16", VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_DSB16,
       {e40}, 0, 0, {"0"}, 0, 1},
      {"a DSB32 that fits once rescaled", VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_DSB16,
       {e40, "-" + e40}, 0, 5, {e35, "-" + e35}, 0, 0},
      {"36 places or more leave nothing of a DSB16", VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB16,
       {"999", "0"}, 0, 36, {"0", "0"}, 0, 1},
      {"zero never changes", VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_DSB16,
       {"0"}, -64, 63, {"0"}, 0, 0},
  };
  // clang-format on
  for (const Case &k : kCases) {
    SCOPED_TRACE(k.what);
    const TypeInfo &ti = Info(k.in_type);
    const size_t osize = k.out_type == VXLMPR_DTYPE_DSB16 ? 16 : 32;
    for (ub4 check = 0; check < 2; ++check) {
      const ub4 n = static_cast<ub4>(k.rows.size());
      Col in(n * ti.size, 0), out(n * osize, 0);
      for (ub4 r = 0; r < n; ++r) {
        std::string s = k.rows[r];
        if (s.rfind("N:", 0) == 0) {
          in.SetNull(r);
          s = s.substr(2);
        }
        if (IsWide(ti)) {
          ToLimbs(FromString(s), in.Row(r, ti.size), static_cast<int>(ti.size / 4));
        } else {
          const ub8 u = s[0] == '-' ? static_cast<ub8>(std::stoll(s)) : std::stoull(s);
          memcpy(in.Row(r, ti.size), &u, ti.size);
        }
      }
      const ub1 got = Get(k.in_type, k.out_type, check)(
          &out.c, &in.c, static_cast<vxlotp_dsbe>(k.outexp), static_cast<vxlotp_dsbe>(k.inexp), n);
      EXPECT_EQ(got, check ? k.status_true : k.status_false);
      for (ub4 r = 0; r < n; ++r) {
        EXPECT_EQ(ToString(FromLimbs(out.Row(r, osize), static_cast<int>(osize / 4))), k.want[r]);
        EXPECT_EQ(out.IsNull(r), in.IsNull(r));
      }
    }
  }
}

TEST_F(ScaleToDsb, NoRowsWritesNothing) {
  Col in(32, 0), out(32, 0, 0xA5);
  in.SetNull(0);
  const std::vector<ub1> before = out.buf;
  EXPECT_EQ(Get(VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_DSB32, 1)(
                &out.c, &in.c, static_cast<vxlotp_dsbe>(0), static_cast<vxlotp_dsbe>(-3), 0),
            VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(out.buf, before);
}

// Without input NULLs the output's NULL bits are the caller's; with them, exactly the input's
// bits of the rows are copied, the neighbours left alone.
TEST_F(ScaleToDsb, NullBitsCopiedOnlyWhenTheInputHasNulls) {
  const ub4 n = 20;
  Col in(n * 8, 6), out(n * 16, 11, 0xFF);
  for (ub4 r = 0; r < n; ++r) memset(in.Row(r, 8), 0, 8);
  Get(VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DSB16, 1)(&out.c, &in.c, static_cast<vxlotp_dsbe>(0),
                                               static_cast<vxlotp_dsbe>(0), n);
  for (ub4 r = 0; r < n; ++r) EXPECT_TRUE(out.IsNull(r));
  for (ub4 r = 0; r < n; r += 3) in.SetNull(r);
  Get(VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DSB16, 1)(&out.c, &in.c, static_cast<vxlotp_dsbe>(0),
                                               static_cast<vxlotp_dsbe>(0), n);
  for (ub4 r = 0; r < n; ++r) EXPECT_EQ(out.IsNull(r), r % 3 == 0) << r;
  // Bits outside the rows' positions keep the caller's ones.
  EXPECT_TRUE(vxlmqxra2_bv_bittest(out.c.nullbitvec_vxlmqx_col, 10));
  EXPECT_TRUE(vxlmqxra2_bv_bittest(out.c.nullbitvec_vxlmqx_col, 11 + n));
  EXPECT_EQ(out.c.has_nulls_vxlmqx_col, FALSE);
}

// Same-width and narrowing columns may share the input's buffer; a full tile of 8192 rows.
TEST_F(ScaleToDsb, InPlaceMatchesSeparateBuffers) {
  const ub4 n = 8192;
  std::mt19937_64 rng(77);
  struct Pair {
    vxlmpr_dtype in, out;
  };
  for (const Pair p :
       {Pair{VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB16}, Pair{VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_DSB32},
        Pair{VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_DSB16}}) {
    const TypeInfo &ti = Info(p.in);
    const size_t osize = p.out == VXLMPR_DTYPE_DSB16 ? 16 : 32;
    for (int d : {-7, 0, 11, -40, 30}) {
      Col in(n * ti.size, 0), out(n * osize, 0);
      for (ub4 r = 0; r < n; ++r) RandomValue(rng, ti, in.Row(r, ti.size));
      Col shared = in;
      shared.c.data_vxlmqx_col = shared.buf.data() + 1;
      shared.c.nullbitvec_vxlmqx_col = shared.buf.data() + shared.buf.size();
      const vxlotp_dsbe inexp = static_cast<vxlotp_dsbe>(d < 0 ? 0 : -d);
      const vxlotp_dsbe outexp = static_cast<vxlotp_dsbe>(d < 0 ? d : 0);
      vxlmpr_complex_dsb_scale_fp fp = Get(p.in, p.out, 1);
      const ub1 st1 = fp(&out.c, &in.c, outexp, inexp, n);
      const ub1 st2 = fp(&shared.c, &shared.c, outexp, inexp, n);
      EXPECT_EQ(st1, st2);
      EXPECT_EQ(memcmp(out.c.data_vxlmqx_col, shared.c.data_vxlmqx_col, n * osize), 0)
          << ti.name << " d " << d;
    }
  }
}

TEST_F(ScaleToDsb, KernelsAllocateNothing) {
  Col in(64 * 32, 0), out(64 * 32, 0);
  in.SetNull(3);
  const size_t n = vxltest::AllocationsDuring([&] {
    for (const TypeInfo &ti : kInputs) {
      for (const TypeInfo &to : kOutputs) {
        Get(ti.t, to.t, 1)(&out.c, &in.c, static_cast<vxlotp_dsbe>(-20),
                           static_cast<vxlotp_dsbe>(3), 64);
      }
    }
  });
  EXPECT_EQ(n, 0u);
}

// A one-header encoding stack of a scaled decimal of `width` bytes and exponent `exp`.
class DsbStack {
 public:
  DsbStack(ub4 width, int exp, vxlotp_etype type = VXLOTP_ETYPE_DSB) {
    memset(&eh_, 0, sizeof eh_);
    eh_.u.eh.type_vxlotp_eh = type;
    eh_.u.dsb.width_vxlotp_eh_dsb = static_cast<vxlotp_dsbw>(width);
    eh_.u.dsb.exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(exp);
    auto *s = reinterpret_cast<vxlotp_ehs *>(buf_);
    s->nenc_vxlotp_ehs = 1;
    s->padding_vxlotp_ehs = 0;
    s->width_vxlotp_ehs = 0;
    s->encs_vxlotp_ehs[0] = &eh_.u.eh;
  }
  const vxlotp_ehs *get() const { return reinterpret_cast<const vxlotp_ehs *>(buf_); }

 private:
  struct {
    union {
      vxlotp_eh eh;
      vxlotp_eh_dsb dsb;
    } u;
  } eh_;
  alignas(8) unsigned char buf_[sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)];
};

// The conversion between encodings runs the running registry's checked rescale kernel: the same
// bytes and status as that kernel called directly; without a registry, or into a target that is
// not a decimal, it refuses and writes nothing.
TEST_F(ScaleToDsb, ConversionBetweenEncodingsRunsTheCheckedKernel) {
  const DsbStack src(8, 0), des(16, -2), not_decimal(8, 0, VXLOTP_ETYPE_FLOATING);
  sb8 in[3] = {12345, -1, 0};
  vxlotp_dsb16 out[3], want[3];
  memset(want, 0, sizeof want);
  vxlmqx_col_t ic{}, oc{};
  ic.data_vxlmqx_col = reinterpret_cast<ub1 *>(in);
  oc.data_vxlmqx_col = reinterpret_cast<ub1 *>(want);
  ASSERT_EQ(Get(VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DSB16, TRUE)(&oc, &ic, static_cast<vxlotp_dsbe>(-2),
                                                            static_cast<vxlotp_dsbe>(0), 3),
            VXLMPR_DTYPE_RET_OK);

  memset(out, 0x77, sizeof out);
  EXPECT_EQ(vxlmpr_convert_complex_dsb(src.get(), des.get(), in, out, 3), FUNKNOWN_VXLOCOT_RET)
      << "no registry is running";
  vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_PR, &reg_);
  EXPECT_EQ(vxlmpr_convert_complex_dsb(src.get(), not_decimal.get(), in, out, 3),
            FUNKNOWN_VXLOCOT_RET);
  const ub1 *bytes = reinterpret_cast<const ub1 *>(out);
  for (size_t i = 0; i < sizeof out; ++i) ASSERT_EQ(bytes[i], 0x77);
  EXPECT_EQ(vxlmpr_convert_complex_dsb(src.get(), des.get(), in, out, 3), OK_VXLOCOT_RET);
  EXPECT_EQ(memcmp(out, want, sizeof out), 0);
  // 10^17 with 20 more fraction digits does not fit 36 digits: reported.
  sb8 big[1] = {100000000000000000};
  const DsbStack far(16, -20);
  EXPECT_EQ(vxlmpr_convert_complex_dsb(src.get(), far.get(), big, out, 1), FUNKNOWN_VXLOCOT_RET);
  vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_PR, nullptr);
}

}  // namespace

}  // namespace kernels_decimal_to_dsb_test
