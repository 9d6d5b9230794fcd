// The decimal, dictionary and string CASE families through their lookups: every entry of
// vxlmpr_complex_dsb_case against a model that takes each operand straight to the result's
// width, every entry of vxlmpr_case_dict (whole records copied), the cursors, widths and
// result rules of vxlmpr_case_vlen, and the slots and refusals of vxlmpr_case_pvar.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "bit_buffers.h"
#include "header_stack.h"
#include "kernels/case/case_kernels.h"
#include "types/encoding.h"

namespace kernels_case_families_test {

namespace {

using vxltest::SplitMix64;

constexpr vxlmpr_opn_type COL = VXLMPR_OPN_TYPE_COL, CONST = VXLMPR_OPN_TYPE_CONST;
constexpr vxlmpr_opn_type kKinds[] = {COL, CONST};
constexpr vxloqc_opt_type CASE = VXLOQC_OPT_TYPE_CASE;

class CaseFamilies : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_complex_dsb_case_fp_init(&reg_);
    vxlmpr_case_dict_fp_init(&reg_);
    vxlmpr_case_vlen_fp_init(&reg_);
    vxlmpr_case_pvar_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_complex_dsb_case_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_case_dict_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_case_vlen_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_case_pvar_ctx, nullptr);
  }
  void TearDown() override {
    vxlmpr_complex_dsb_case_fp_destroy(&reg_);
    vxlmpr_case_dict_fp_destroy(&reg_);
    vxlmpr_case_vlen_fp_destroy(&reg_);
    vxlmpr_case_pvar_fp_destroy(&reg_);
  }
  vxlmpr_ctx_t reg_{};
};

bool Bit(const std::vector<ub1> &cond, ub4 i) {
  return (cond[i >> 3] >> (i & 7)) & 1;
}

// ---- Decimal CASE ----

constexpr vxlmpr_dtype kDecOperands[] = {
    VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8,   VXLMPR_DTYPE_SB1,
    VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32};
constexpr vxlmpr_dtype kDecResults[] = {VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32};

size_t DecWidth(vxlmpr_dtype t) {
  switch (t) {
    case VXLMPR_DTYPE_UB1:
    case VXLMPR_DTYPE_SB1:
      return 1;
    case VXLMPR_DTYPE_UB2:
    case VXLMPR_DTYPE_SB2:
      return 2;
    case VXLMPR_DTYPE_UB4:
    case VXLMPR_DTYPE_SB4:
      return 4;
    case VXLMPR_DTYPE_DSB16:
      return 16;
    case VXLMPR_DTYPE_DSB32:
      return 32;
    default:
      return 8;
  }
}
bool DecSigned(vxlmpr_dtype t) {
  return t >= VXLMPR_DTYPE_SB1 && t <= VXLMPR_DTYPE_SB8;
}

// The limbs of an operand element in a result of `words` limbs: an integer as base-10^9 words
// truncated toward zero (each carrying the sign), a decimal's own limbs cut or padded with 0.
std::vector<sb4> Limbs(vxlmpr_dtype t, const ub1 *p, int words) {
  std::vector<sb4> w(words, 0);
  if (t == VXLMPR_DTYPE_DSB16 || t == VXLMPR_DTYPE_DSB32) {
    const int n = static_cast<int>(DecWidth(t) / 4);
    for (int k = 0; k < n && k < words; ++k) memcpy(&w[k], p + 4 * k, 4);
    return w;
  }
  ub8 raw = 0;
  memcpy(&raw, p, DecWidth(t));
  __int128 v;
  if (DecSigned(t)) {
    const int shift = 64 - 8 * static_cast<int>(DecWidth(t));
    v = static_cast<sb8>(raw << shift) >> shift;
  } else {
    v = raw;
  }
  for (int k = 0; k < words; ++k) {
    w[k] = static_cast<sb4>(v % 1000000000);
    v /= 1000000000;
  }
  return w;
}

std::vector<ub1> LimbBytes(const std::vector<sb4> &w) {
  std::vector<ub1> b(w.size() * 4);
  memcpy(b.data(), w.data(), b.size());
  return b;
}

ub1 Call(vxlmpr_case_fp fp, const std::vector<ub1> &cond, ub1 *then, ub1 *other, ub1 *out,
         ub4 nrows) {
  vxlmqx_col_t c{}, t{}, e{}, o{};
  c.data_vxlmqx_col = const_cast<ub1 *>(cond.data());
  t.data_vxlmqx_col = then;
  e.data_vxlmqx_col = other;
  o.data_vxlmqx_col = out;
  ub1 rc = 0;
  EXPECT_EQ(vxltest::AllocationsDuring([&] { rc = fp(&c, &t, &e, &o, nrows); }), 0u);
  return rc;
}

TEST_F(CaseFamilies, DecimalEveryEntryTakesEachOperandStraightToTheResultWidth) {
  SplitMix64 rng(0xDEC);
  constexpr ub4 kRows = 70;
  const vxlmpr_complex_dsb_case_fp *table =
      reg_.vxlmpr_complex_dsb_case_ctx->fp_vxlmpr_complex_dsb_case_ctx;
  for (ub4 idx = 0; idx < 800; ++idx) {
    const vxlmpr_dtype t = kDecOperands[idx / 80], e = kDecOperands[(idx / 8) % 10],
                       r = kDecResults[(idx / 4) % 2];
    const vxlmpr_opn_type k2 = kKinds[(idx / 2) % 2], k3 = kKinds[idx % 2];
    const vxlmpr_complex_dsb_case_fp fp =
        vxlmpr_complex_dsb_case_fp_get(&reg_, t, e, r, CASE, k2, k3);
    ASSERT_EQ(fp, table[idx]) << idx;
    std::vector<ub1> then(kRows * 32), other(kRows * 32), cond((kRows + 7) / 8);
    for (ub1 &b : then) b = static_cast<ub1>(rng.Next());
    for (ub1 &b : other) b = static_cast<ub1>(rng.Next());
    for (ub1 &b : cond) b = static_cast<ub1>(rng.Next());
    const size_t wr = DecWidth(r);
    std::vector<ub1> out((kRows + 2) * wr, vxltest::kOldByte);
    ASSERT_EQ(Call(fp, cond, then.data(), other.data(), out.data(), kRows), VXLMPR_DTYPE_RET_OK);
    for (ub4 i = 0; i < kRows; ++i) {
      const bool take = Bit(cond, i);
      const vxlmpr_dtype s = take ? t : e;
      const ub4 row = (take ? k2 : k3) == CONST ? 0 : i;
      const ub1 *src = (take ? then : other).data() + row * DecWidth(s);
      const std::vector<ub1> want = LimbBytes(Limbs(s, src, static_cast<int>(wr / 4)));
      ASSERT_EQ(0, memcmp(out.data() + i * wr, want.data(), wr)) << "entry " << idx << " row " << i;
    }
    for (size_t b = kRows * wr; b < out.size(); ++b) ASSERT_EQ(out[b], vxltest::kOldByte);
  }
  EXPECT_EQ(vxlmpr_complex_dsb_case_fp_get(&reg_, VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_UB1,
                                           VXLMPR_DTYPE_DSB16, CASE, COL, COL),
            nullptr);
  EXPECT_EQ(vxlmpr_complex_dsb_case_fp_get(&reg_, VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB1,
                                           VXLMPR_DTYPE_SB8, CASE, COL, COL),
            nullptr);
  EXPECT_EQ(vxlmpr_complex_dsb_case_fp_get(&reg_, VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB1,
                                           VXLMPR_DTYPE_DSB16, VXLOQC_OPT_TYPE_ADD, COL, COL),
            nullptr);
}

TEST_F(CaseFamilies, DecimalEdgeValuesWrittenOut) {
  // THEN a UB8 column, ELSE an SB1 column, into DSB16: no common type, the sign kept.
  const ub8 big = ~ub8{0};
  const sb1 minus = -1;
  std::vector<ub1> then(16), other(16), out(32);
  memcpy(then.data(), &big, 8);
  memcpy(other.data(), &minus, 1);
  const vxlmpr_complex_dsb_case_fp fp = vxlmpr_complex_dsb_case_fp_get(
      &reg_, VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_DSB16, CASE, COL, CONST);
  ASSERT_EQ(Call(fp, {0x01}, then.data(), other.data(), out.data(), 2), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(std::vector<ub1>(out.begin(), out.begin() + 16),
            LimbBytes({709551615, 446744073, 18, 0}));
  EXPECT_EQ(std::vector<ub1>(out.begin() + 16, out.end()), LimbBytes({-1, 0, 0, 0}));
  // SB8 and SB4 minima, SB2 into DSB32.
  struct {
    vxlmpr_dtype t;
    sb8 v;
    vxlmpr_dtype r;
    std::vector<sb4> want;
  } cases[] = {
      {VXLMPR_DTYPE_SB8, INT64_MIN, VXLMPR_DTYPE_DSB16, {-854775808, -223372036, -9, 0}},
      {VXLMPR_DTYPE_SB4, INT32_MIN, VXLMPR_DTYPE_DSB16, {-147483648, -2, 0, 0}},
      {VXLMPR_DTYPE_SB2, -32768, VXLMPR_DTYPE_DSB32, {-32768, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    std::vector<ub1> in(8), res(DecWidth(c.r));
    memcpy(in.data(), &c.v, DecWidth(c.t));
    ASSERT_EQ(Call(vxlmpr_complex_dsb_case_fp_get(&reg_, c.t, c.t, c.r, CASE, CONST, CONST), {0x01},
                   in.data(), in.data(), res.data(), 1),
              VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(res, LimbBytes(c.want)) << c.t;
  }
  // A DSB32 with a non-zero high limb into DSB16 keeps the low four, silently; DSB16 into DSB32.
  const std::vector<ub1> wide = LimbBytes({-1, -2, -3, -4, 0, 0, 0, -9}),
                         narrow = LimbBytes({-5, -6, -7, -8});
  std::vector<ub1> w16(16), w32(32);
  std::vector<ub1> wide_in = wide, narrow_in = narrow;
  EXPECT_EQ(Call(vxlmpr_complex_dsb_case_fp_get(&reg_, VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_DSB16,
                                                VXLMPR_DTYPE_DSB16, CASE, COL, COL),
                 {0x01}, wide_in.data(), narrow_in.data(), w16.data(), 1),
            VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(w16, LimbBytes({-1, -2, -3, -4}));
  EXPECT_EQ(Call(vxlmpr_complex_dsb_case_fp_get(&reg_, VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_DSB16,
                                                VXLMPR_DTYPE_DSB32, CASE, COL, COL),
                 {0x00}, wide_in.data(), narrow_in.data(), w32.data(), 1),
            VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(w32, LimbBytes({-5, -6, -7, -8, 0, 0, 0, 0}));
}

// ---- Dictionary CASE ----

TEST_F(CaseFamilies, DictionaryEveryLayoutAndKindPairCopiesWholeRecords) {
  const size_t kRecord[] = {1, 2, 2, 3, 4, 4, 5, 6, 8, 8, 9, 10, 12};  // DICT_1_0 .. DICT_8_4
  const vxlmpr_case_dict_fp *table = reg_.vxlmpr_case_dict_ctx->fp_vxlmpr_case_dict_ctx;
  SplitMix64 rng(0xD1C7);
  constexpr ub4 kRows = 67;
  for (ub4 p = 0; p < 13; ++p)
    for (ub4 kk = 0; kk < 4; ++kk) {
      const vxlmpr_dtype d = static_cast<vxlmpr_dtype>(VXLMPR_DTYPE_DICT_1_0 + p);
      const vxlmpr_opn_type k2 = kKinds[kk / 2], k3 = kKinds[kk % 2];
      const vxlmpr_case_dict_fp fp = vxlmpr_case_dict_fp_get(&reg_, d, CASE, k2, k3);
      ASSERT_EQ(fp, table[4 * p + kk]);
      const size_t w = kRecord[p];
      std::vector<ub1> then(kRows * w), other(kRows * w), cond((kRows + 7) / 8);
      for (ub1 &b : then) b = static_cast<ub1>(rng.Next());
      for (ub1 &b : other) b = static_cast<ub1>(rng.Next());
      for (ub1 &b : cond) b = static_cast<ub1>(rng.Next());
      // Row 0 of each operand the all-ones NULL code and subcode.
      memset(then.data(), 0xFF, w);
      memset(other.data(), 0xFF, w);
      std::vector<ub1> out((kRows + 2) * w, vxltest::kOldByte);
      ASSERT_EQ(Call(fp, cond, then.data(), other.data(), out.data(), kRows), VXLMPR_DTYPE_RET_OK);
      for (ub4 i = 0; i < kRows; ++i) {
        const bool take = Bit(cond, i);
        const ub4 row = (take ? k2 : k3) == CONST ? 0 : i;
        ASSERT_EQ(0, memcmp(out.data() + i * w, (take ? then : other).data() + row * w, w))
            << p << " " << kk << " " << i;
      }
      for (size_t b = kRows * w; b < out.size(); ++b) ASSERT_EQ(out[b], vxltest::kOldByte);
    }
  EXPECT_EQ(vxlmpr_case_dict_fp_get(&reg_, VXLMPR_DTYPE_UB4, CASE, COL, COL), nullptr);
  EXPECT_EQ(vxlmpr_case_dict_fp_get(&reg_, VXLMPR_DTYPE_DICT_4_1, VXLOQC_OPT_TYPE_ADD, COL, COL),
            nullptr);
}

// ---- String CASE ----

constexpr vxlmpr_dtype kVlen[] = {VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                                  VXLMPR_DTYPE_VLEN_LATYPE_UB4, VXLMPR_DTYPE_VLEN_LATYPE_UB8};
constexpr size_t kLenWidth[] = {1, 2, 4, 8};

// A variable-length operand or result: lengths of one width (all ones for NULL) and bytes.
struct Strings {
  size_t width;
  std::vector<ub1> la, data;
  vxlmqx_col_t col{};
  Strings(size_t w, const std::vector<sb8> &lens, size_t room = 0)
      : width(w), la(lens.size() * w + 8) {
    size_t total = 0;
    for (size_t i = 0; i < lens.size(); ++i) {
      const ub8 v = lens[i] < 0 ? ~ub8{0} : static_cast<ub8>(lens[i]);
      memcpy(la.data() + i * w, &v, w);
      if (lens[i] > 0) total += static_cast<size_t>(lens[i]);
    }
    data.resize(room != 0 ? room : total + 1);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<ub1>('a' + i % 26);
    col.la_vxlmqx_col = la.data();
    col.data_vxlmqx_col = data.data();
    col.len_data_vxlmqx_col = static_cast<ub4>(data.size());
  }
  ub8 Len(ub4 i) const {
    ub8 v = 0;
    memcpy(&v, la.data() + i * width, width);
    return v;
  }
};

vxlmpr_case_vlen_fp Vlen(const vxlmpr_ctx_t *reg, ub4 po, ub4 p1, ub4 p2, vxlmpr_opn_type k2,
                         vxlmpr_opn_type k3, ub4 n2 = 1, ub4 n3 = 1) {
  return vxlmpr_case_vlen_fp_get(reg, kVlen[po], kVlen[p1], kVlen[p2], CASE, k2, k3, n2, n3);
}

ub1 CallCols(vxlmpr_case_fp fp, std::vector<ub1> cond, vxlmqx_col_t *t, vxlmqx_col_t *e,
             vxlmqx_col_t *o, ub4 nrows) {
  vxlmqx_col_t c{};
  c.data_vxlmqx_col = cond.data();
  ub1 rc = 0;
  EXPECT_EQ(vxltest::AllocationsDuring([&] { rc = fp(&c, t, e, o, nrows); }), 0u);
  return rc;
}

TEST_F(CaseFamilies, VarlenCursorsWalkPastRowsNotChosen) {
  // THEN 2, 3, 1 and ELSE 1, 2, 3, bits 1, 0, 1: lengths 2, 2, 1 and bytes THEN 0..1, ELSE 1..2,
  // THEN 5 (its third value after its first two, though row 1 chose ELSE).
  Strings t(2, {2, 3, 1}), e(2, {1, 2, 3}), o(2, {0, 0, 0, 0}, 16);
  for (size_t i = 0; i < t.data.size(); ++i) t.data[i] = static_cast<ub1>(i);
  for (size_t i = 0; i < e.data.size(); ++i) e.data[i] = static_cast<ub1>(100 + i);
  o.col.has_nulls_vxlmqx_col = TRUE;
  const std::vector<ub1> before = o.data;
  ASSERT_EQ(CallCols(Vlen(&reg_, 1, 1, 1, COL, COL), {0x05}, &t.col, &e.col, &o.col, 3),
            VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(o.Len(0), 2u);
  EXPECT_EQ(o.Len(1), 2u);
  EXPECT_EQ(o.Len(2), 1u);
  EXPECT_EQ(o.Len(3), 0u) << "entries past nrows untouched";
  EXPECT_EQ(std::vector<ub1>(o.data.begin(), o.data.begin() + 5),
            (std::vector<ub1>{0, 1, 101, 102, 5}));
  EXPECT_EQ(std::vector<ub1>(o.data.begin() + 5, o.data.end()),
            std::vector<ub1>(before.begin() + 5, before.end()));
}

TEST_F(CaseFamilies, VarlenNullsBecomeTheResultWidthsMarkerForEveryWidthPair) {
  for (ub4 pi = 0; pi < 4; ++pi)
    for (ub4 po = 0; po < 4; ++po) {
      SCOPED_TRACE(testing::Message()
                   << "operand width " << kLenWidth[pi] << " result width " << kLenWidth[po]);
      // THEN: 3, NULL, 2; ELSE: NULL, 4, 1 (bits 1, 1, 0 and row 1 THEN): 3, NULL, 1; the ELSE
      // cursor skips its NULL row 0 and its 4 bytes of row 1.
      Strings t(kLenWidth[pi], {3, -1, 2}), e(kLenWidth[pi], {-1, 4, 1}),
          o(kLenWidth[po], {0, 0, 0}, 32);
      o.col.has_nulls_vxlmqx_col = TRUE;
      ASSERT_EQ(CallCols(Vlen(&reg_, po, pi, pi, COL, COL), {0x03}, &t.col, &e.col, &o.col, 3),
                VXLMPR_DTYPE_RET_OK);
      const ub8 marker = kLenWidth[po] == 8 ? ~ub8{0} : (ub8{1} << (8 * kLenWidth[po])) - 1;
      EXPECT_EQ(o.Len(0), 3u);
      EXPECT_EQ(o.Len(1), marker);
      EXPECT_EQ(o.Len(2), 1u);
      EXPECT_EQ(o.data[0], t.data[0]);
      EXPECT_EQ(o.data[3], e.data[4]) << "ELSE row 2 starts after row 1's four bytes";
    }
}

TEST_F(CaseFamilies, VarlenConstantsAndTheResultRules) {
  // A NULL ELSE constant: rows whose bit is 0 are NULL; a constant of length 0 is an empty string.
  Strings t(2, {2, 2, 2, 2}), o(1, {0, 0, 0, 0}, 32);
  vxlmqx_col_t null_const{}, empty_const{};
  ub1 none[8] = {};
  null_const.data_vxlmqx_col = none;
  null_const.has_nulls_vxlmqx_col = TRUE;
  empty_const.data_vxlmqx_col = none;
  empty_const.len_data_vxlmqx_col = 0;
  o.col.has_nulls_vxlmqx_col = TRUE;
  ASSERT_EQ(CallCols(Vlen(&reg_, 0, 1, 3, COL, CONST), {0x09}, &t.col, &null_const, &o.col, 4),
            VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(o.Len(0), 2u);
  EXPECT_EQ(o.Len(1), 255u);
  EXPECT_EQ(o.Len(2), 255u);
  EXPECT_EQ(o.Len(3), 2u);
  EXPECT_EQ(o.data[2], t.data[6]) << "the THEN cursor stepped past rows 1 and 2";
  ASSERT_EQ(CallCols(Vlen(&reg_, 0, 1, 3, COL, CONST), {0x00}, &t.col, &empty_const, &o.col, 4),
            VXLMPR_DTYPE_RET_OK);
  for (ub4 i = 0; i < 4; ++i) EXPECT_EQ(o.Len(i), 0u);
  // A length the result's width cannot hold (300 into 1-byte lengths): no bytes, the marker,
  // OUT_OF_RANGE; the next row still lands at its place.
  Strings wide(8, {300, 2}, 400), small(1, {0, 0}, 400);
  small.col.has_nulls_vxlmqx_col = TRUE;
  EXPECT_EQ(CallCols(Vlen(&reg_, 0, 3, 3, COL, COL), {0x03}, &wide.col, &wide.col, &small.col, 2),
            VXLMPR_DTYPE_RET_OUT_OF_RANGE);
  EXPECT_EQ(small.Len(0), 255u);
  EXPECT_EQ(small.Len(1), 2u);
  EXPECT_EQ(small.data[0], wide.data[300]);
  // A NULL into a result that cannot hold NULLs: the empty string and ERROR.
  Strings nt(2, {-1}), no(2, {7}, 8);
  no.col.has_nulls_vxlmqx_col = FALSE;
  EXPECT_EQ(CallCols(Vlen(&reg_, 1, 1, 1, COL, COL, 0, 0), {0x01}, &nt.col, &nt.col, &no.col, 1),
            VXLMPR_DTYPE_RET_ERROR);
  EXPECT_EQ(no.Len(0), 0u);
  // A result area too small for the chosen bytes: OUT_OF_RANGE, nothing written past it.
  Strings five(2, {5}), tiny(2, {0}, 3);
  tiny.col.has_nulls_vxlmqx_col = TRUE;
  const std::vector<ub1> tiny_before = tiny.data;
  EXPECT_EQ(CallCols(Vlen(&reg_, 1, 1, 1, COL, COL), {0x01}, &five.col, &five.col, &tiny.col, 1),
            VXLMPR_DTYPE_RET_OUT_OF_RANGE);
  EXPECT_EQ(tiny.data, tiny_before);
}

// The result's declared width bounds the chosen value: a longer one is not stored (the marker,
// or 0 without NULLs) and the call returns OUT_OF_RANGE, though the data area has room.
TEST_F(CaseFamilies, VarlenValuesLongerThanTheDeclaredWidthAreOutOfRange) {
  for (boolean nulls : {boolean{1}, boolean{0}}) {
    // THEN 3, 2, 1 and ELSE 1, 4, 2, bits 1, 1, 0: 3 (over the width 2), 2, 2.
    Strings t(2, {3, 2, 1}), e(2, {1, 4, 2}), o(1, {0, 0, 0}, 32);
    vxltest::HeaderStack h(VXLOTP_ETYPE_VAR);
    vxltest::HeaderStack::Varlen(h, 63, 2);
    o.col.encstack_vxlmqx_col = h.ehs();
    o.col.has_nulls_vxlmqx_col = nulls;
    EXPECT_EQ(CallCols(Vlen(&reg_, 0, 1, 1, COL, COL), {0x03}, &t.col, &e.col, &o.col, 3),
              VXLMPR_DTYPE_RET_OUT_OF_RANGE);
    EXPECT_EQ(o.Len(0), nulls ? 255u : 0u);
    EXPECT_EQ(o.Len(1), 2u);
    EXPECT_EQ(o.Len(2), 2u);
    EXPECT_EQ(std::vector<ub1>(o.data.begin(), o.data.begin() + 4),
              (std::vector<ub1>{t.data[3], t.data[4], e.data[5], e.data[6]}));
  }
}

TEST_F(CaseFamilies, VarlenTableLayout) {
  const vxlmpr_case_vlen_fp *table = reg_.vxlmpr_case_vlen_ctx->fp_vxlmpr_case_vlen_ctx;
  auto at = [&](ub4 idx) {
    return vxlmpr_case_vlen_fp_get(&reg_, kVlen[idx / 256], kVlen[(idx / 64) % 4],
                                   kVlen[(idx / 16) % 4], CASE, kKinds[(idx / 8) % 2],
                                   kKinds[(idx / 4) % 2], (idx / 2) % 2, idx % 2);
  };
  for (ub4 idx : {0u, 240u, 294u, 1023u, 12u, 300u}) EXPECT_EQ(at(idx), table[idx]) << idx;
  // (CONST, CONST) lies 12 entries after (COL, COL).
  EXPECT_EQ(Vlen(&reg_, 1, 2, 3, CONST, CONST, 0, 0), table[256 + 128 + 48 + 12]);
  EXPECT_EQ(
      vxlmpr_case_vlen_fp_get(&reg_, VXLMPR_DTYPE_UB1, kVlen[0], kVlen[0], CASE, COL, COL, 0, 0),
      nullptr);
  EXPECT_EQ(vxlmpr_case_vlen_fp_get(&reg_, kVlen[0], kVlen[0], kVlen[0], CASE, COL, COL, 2, 0),
            nullptr);
}

// ---- Padded CASE ----

constexpr vxlmpr_dtype kPadded[] = {VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, VXLMPR_DTYPE_PVCHAR_LTYPE_UB2,
                                    VXLMPR_DTYPE_PVCHAR_LTYPE_UB4, VXLMPR_DTYPE_PVCHAR_LTYPE_UB8};

// A column of slots of `width` bytes, its encoding stack saying so.
struct Slots {
  alignas(8) ub1 stack[16] = {};
  std::vector<ub1> data;
  vxlmqx_col_t col{};
  Slots(ub4 width, ub4 rows, ub1 fill)
      : data(static_cast<size_t>(width) * rows + vxltest::kGuardBytes, vxltest::kOldByte) {
    reinterpret_cast<vxlotp_ehs *>(stack)->width_vxlotp_ehs = 8 * width;
    for (size_t i = 0; i < static_cast<size_t>(width) * rows; ++i)
      data[i] = static_cast<ub1>(fill + i);
    col.data_vxlmqx_col = data.data();
    col.encstack_vxlmqx_col = reinterpret_cast<vxlotp_ehs *>(stack);
  }
};

TEST_F(CaseFamilies, PaddedSlotsAreCopiedWholeAndAWiderOperandIsRefused) {
  const vxlmpr_case_pvar_fp *table = reg_.vxlmpr_case_pvar_ctx->fp_vxlmpr_case_pvar_ctx;
  for (ub4 kk = 0; kk < 4; ++kk) {
    const vxlmpr_opn_type k2 = kKinds[kk / 2], k3 = kKinds[kk % 2];
    const vxlmpr_case_pvar_fp fp =
        vxlmpr_case_pvar_fp_get(&reg_, kPadded[1], kPadded[1], kPadded[1], CASE, k2, k3);
    ASSERT_EQ(fp, table[64 + 16 + 4 + kk]);
    // THEN slots of 6 bytes, ELSE slots of 10, result slots of 10: a THEN row replaces the
    // first 6 bytes of its slot and leaves the rest as it was.
    Slots t(6, 5, 0), e(10, 5, 100), o(10, 5, 200);
    const std::vector<ub1> before = o.data;
    ASSERT_EQ(CallCols(fp, {0x05}, &t.col, &e.col, &o.col, 5), VXLMPR_DTYPE_RET_OK);
    for (ub4 i = 0; i < 5; ++i) {
      const bool take = (0x05 >> i) & 1;
      const ub4 row = (take ? k2 : k3) == CONST ? 0 : i;
      const Slots &s = take ? t : e;
      const size_t w = take ? 6 : 10;
      EXPECT_EQ(0, memcmp(o.data.data() + 10 * i, s.data.data() + w * row, w))
          << kk << " row " << i;
      EXPECT_EQ(0, memcmp(o.data.data() + 10 * i + w, before.data() + 10 * i + w, 10 - w));
    }
    EXPECT_EQ(0, memcmp(o.data.data() + 50, before.data() + 50, vxltest::kGuardBytes));
    // A THEN slot wider than the result's: ERROR, nothing written.
    Slots wide(12, 5, 0), out(10, 5, 200);
    const std::vector<ub1> out_before = out.data;
    EXPECT_EQ(CallCols(fp, {0x00}, &wide.col, &e.col, &out.col, 5), VXLMPR_DTYPE_RET_ERROR);
    EXPECT_EQ(CallCols(fp, {0x1F}, &e.col, &wide.col, &out.col, 5), VXLMPR_DTYPE_RET_ERROR);
    EXPECT_EQ(out.data, out_before);
  }
  // Entry 69 (THEN length type UB1 under a UB2 result) is refused; entry 255 copies.
  Slots t(8, 2, 0), e(8, 2, 50), o(8, 2, 200);
  EXPECT_EQ(CallCols(table[69], {0x03}, &t.col, &e.col, &o.col, 2), VXLMPR_DTYPE_RET_ERROR);
  EXPECT_EQ(table[69],
            vxlmpr_case_pvar_fp_get(&reg_, kPadded[1], kPadded[0], kPadded[1], CASE, COL, CONST));
  EXPECT_EQ(table[255],
            vxlmpr_case_pvar_fp_get(&reg_, kPadded[3], kPadded[3], kPadded[3], CASE, CONST, CONST));
  EXPECT_EQ(CallCols(table[255], {0x02}, &t.col, &e.col, &o.col, 2), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(0, memcmp(o.data.data(), e.data.data(), 8));
  EXPECT_EQ(0, memcmp(o.data.data() + 8, t.data.data(), 8));
  EXPECT_EQ(vxlmpr_case_pvar_fp_get(&reg_, kVlen[0], kPadded[0], kPadded[0], CASE, COL, COL),
            nullptr);
}

}  // namespace

}  // namespace kernels_case_families_test
