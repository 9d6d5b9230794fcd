// SUBSTR (vxlmpr_substr) and RIGHT (vxlmpr_right) through their lookups: the worked entries, the
// two-operand entries that share their group's body, values in no list; the worked rows, the
// position and length cases at the edges of every type, multi-byte characters, NULL rows and
// NULL constants told by has_nulls_vxlmqx_col, and a 255-byte piece into 1-byte lengths. No
// kernel allocates. Every entry is checked against a Python model by string_cut_check.py.
#include "kernels/string/string_cut.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "alloc_counter.h"
#include "types/string_bridge.h"
#include "varlen_results.h"
#include "varlen_tiles.h"

namespace kernels_string_cut_test {

namespace {

using Value = std::optional<std::string>;
using Fn = vxlmpr_substr_fp;

constexpr ub4 kLatin1Bin = 47, kUtf8mb4Bin = 46;
constexpr vxlmpr_dtype V1 = VXLMPR_DTYPE_VLEN_LATYPE_UB1, V2 = VXLMPR_DTYPE_VLEN_LATYPE_UB2;
constexpr vxlmpr_dtype UB1 = VXLMPR_DTYPE_UB1, UB2 = VXLMPR_DTYPE_UB2, UB4 = VXLMPR_DTYPE_UB4,
                       UB8 = VXLMPR_DTYPE_UB8, SB1 = VXLMPR_DTYPE_SB1, SB2 = VXLMPR_DTYPE_SB2,
                       SB4 = VXLMPR_DTYPE_SB4, SB8 = VXLMPR_DTYPE_SB8;
constexpr vxlmpr_dtype kIntegers[] = {UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8};
constexpr ub1 OK = VXLMPR_DTYPE_RET_OK, OUT_OF_RANGE = VXLMPR_DTYPE_RET_OUT_OF_RANGE,
              ERROR = VXLMPR_DTYPE_RET_ERROR;

size_t Width(vxlmpr_dtype t) {
  return t == V1 ? 1 : 2;
}
size_t IntWidth(vxlmpr_dtype t) {
  return size_t{1} << ((t - UB1) % 4);
}

// An integer operand: a column of values of type t (the low bytes of each; nullopt is NULL) with
// its NULL bits from start index 3, or a one-row constant (NULL: has_nulls_vxlmqx_col 1).
struct Ints {
  std::vector<ub1> data, bits;
  vxlmqx_col_t col{};
  Ints(vxlmpr_dtype t, const std::vector<std::optional<ub8>> &rows, bool constant = false)
      : data(IntWidth(t) * rows.size() + 8, 0x5a), bits(8, 0) {
    bool nulls = false;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i]) memcpy(data.data() + IntWidth(t) * i, &*rows[i], IntWidth(t));
      const size_t b = 3 + i;
      if (!rows[i]) bits[bits.size() - 1 - b / 8] |= 1 << (b % 8), nulls = true;
    }
    col.data_vxlmqx_col = data.data();
    col.has_nulls_vxlmqx_col = nulls ? 1 : 0;
    col.nullbitvec_vxlmqx_col = bits.data() + bits.size();
    col.nullbitvec_startidx_vxlmqx_col = constant ? 0 : 3;
    if (constant) bits.assign(8, 0);  // a constant's NULL state is its flag alone
  }
};
std::optional<ub8> I(sb8 v) {
  return static_cast<ub8>(v);
}
const std::optional<ub8> kNull;

class StringCutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_substr_fp_init(&reg_);
    vxlmpr_right_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_substr_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_right_ctx, nullptr);
  }
  void TearDown() override {
    vxlmpr_substr_fp_destroy(&reg_);
    vxlmpr_right_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_substr_ctx, nullptr);
    EXPECT_EQ(reg_.vxlmpr_right_ctx, nullptr);
  }
  static ub1 Call(Fn fn, vxlmqx_col_t *s, vxlmqx_col_t *p, vxlmqx_col_t *l, vxltest::VarlenOut &out,
                  ub4 nrows) {
    ub1 rc = 0xee;
    EXPECT_NE(fn, nullptr);
    if (fn == nullptr) return rc;
    EXPECT_EQ(vxltest::AllocationsDuring([&] { rc = fn(s, p, l, &out.col, nrows); }), 0u);
    return rc;
  }
  // SUBSTR of column rows with positions (and lengths, unless `len` is empty) of the types given,
  // all columns; strings with `w` lengths.
  std::vector<Value> Substr(const std::vector<Value> &s, vxlmpr_dtype pt,
                            const std::vector<std::optional<ub8>> &pos, vxlmpr_dtype lt,
                            const std::vector<std::optional<ub8>> &len, ub4 cs = kLatin1Bin,
                            vxlmpr_dtype w = V1) {
    const ub4 n = static_cast<ub4>(s.size());
    vxltest::VarlenTile st(s, Width(w), cs);
    Ints p(pt, pos), l(lt, len.empty() ? pos : len);
    vxltest::VarlenOut out(n, Width(w), 1024);
    const Fn fn = vxlmpr_substr_fp_get(&reg_, w, pt, len.empty() ? pt : lt, 0, 0, 0, !len.empty());
    EXPECT_EQ(Call(fn, &st.col, &p.col, len.empty() ? nullptr : &l.col, out, n), OK);
    return out.Read(n);
  }
  std::vector<Value> Right(const std::vector<Value> &s, vxlmpr_dtype t,
                           const std::vector<std::optional<ub8>> &count, ub4 cs = kLatin1Bin) {
    const ub4 n = static_cast<ub4>(s.size());
    vxltest::VarlenTile st(s, 2, cs);
    Ints c(t, count);
    vxltest::VarlenOut out(n, 2, 1024);
    EXPECT_EQ(Call(vxlmpr_right_fp_get(&reg_, V2, t, 0, 0), &st.col, &c.col, nullptr, out, n), OK);
    return out.Read(n);
  }
  vxlmpr_ctx_t reg_{};
};

std::vector<Value> V(std::initializer_list<const char *> rows) {
  return vxltest::StringRows(rows);
}
std::vector<Value> Repeat(const char *s, size_t n) {
  return std::vector<Value>(n, Value(s));
}

// ---- The tables ----

TEST_F(StringCutTest, WorkedEntriesSharedBodiesAndValuesInNoList) {
  const Fn *fp = reg_.vxlmpr_substr_ctx->fp_vxlmpr_substr_ctx;
  EXPECT_EQ(vxlmpr_substr_fp_get(&reg_, V1, UB1, UB1, 0, 0, 0, 0), fp[0]);
  EXPECT_EQ(vxlmpr_substr_fp_get(&reg_, V1, UB2, UB1, 0, 0, 0, 1), fp[129]);
  EXPECT_EQ(vxlmpr_substr_fp_get(&reg_, V1, SB4, UB1, 1, 0, 0, 0), fp[776]);
  EXPECT_EQ(vxlmpr_substr_fp_get(&reg_, V1, SB4, SB4, 1, 0, 0, 0), fp[872]);
  EXPECT_EQ(vxlmpr_substr_fp_get(&reg_, V2, SB8, SB8, 1, 1, 1, 1), fp[2047]);
  EXPECT_EQ(fp[872], fp[776]);
  // Every two-operand entry is its group's body (dtype2 UB1, is_const3 0); the three-operand
  // entries have bodies of their own.
  std::set<Fn> three;
  for (ub4 e = 0; e < 2048; ++e) {
    if ((e & 1) == 0)
      EXPECT_EQ(fp[e], fp[(e & ~ub4{0x70}) & ~ub4{0x2}]) << e;
    else
      three.insert(fp[e]);
  }
  EXPECT_EQ(three.size(), 1024u);
  EXPECT_EQ(vxlmpr_right_fp_get(&reg_, V2, SB8, 1, 0),
            reg_.vxlmpr_right_ctx->fp_vxlmpr_right_ctx[62]);
  // Values in no list.
  EXPECT_EQ(vxlmpr_substr_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB4, UB1, UB1, 0, 0, 0, 1),
            nullptr);
  EXPECT_EQ(vxlmpr_substr_fp_get(&reg_, V1, VXLMPR_DTYPE_DOUBLE, UB1, 0, 0, 0, 1), nullptr);
  EXPECT_EQ(vxlmpr_substr_fp_get(&reg_, V1, UB1, VXLMPR_DTYPE_DSB16, 0, 0, 0, 1), nullptr);
  EXPECT_EQ(vxlmpr_right_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB8, UB1, 0, 0), nullptr);
  EXPECT_EQ(vxlmpr_right_fp_get(&reg_, V1, VXLMPR_DTYPE_FLOAT, 0, 0), nullptr);
}

// ---- SUBSTR ----

TEST_F(StringCutTest, SubstrWorkedRows) {
  // abc, NULL, de with position 1 and length 1: the third string starts right after abc.
  EXPECT_EQ(Substr(V({"abc", nullptr, "de"}), UB1, {1, 1, 1}, UB1, {1, 1, 1}),
            V({"a", nullptr, "d"}));
  EXPECT_EQ(Substr(Repeat("abc", 6), UB1, {0, 4, 1, 3, 2, 2}, UB1, {1, 1, 0, 5, 2, 9}),
            V({"", "", "", "c", "bc", "bc"}));
  EXPECT_EQ(Substr(Repeat("abc", 2), UB1, {2, 1}, UB1, {}), V({"bc", "abc"}));
  EXPECT_EQ(Substr(V({"", ""}), SB1, {1, I(-1)}, UB1, {}), V({"", ""}));
  // Characters of two and three bytes count one each.
  EXPECT_EQ(Substr(V({"\xc3\xa9\xc3\xa8x",
                      "abc\xe2\x82\xac"
                      "d"}),
                   SB2, {2, I(-2)}, UB1, {2, 1}, kUtf8mb4Bin),
            V({"\xc3\xa8x", "\xe2\x82\xac"}));
  // NULL positions and lengths (column NULL bits) give NULL and still step over the string.
  EXPECT_EQ(
      Substr(V({"abc", "de", "fg", nullptr}), UB2, {kNull, 1, 2, kNull}, SB2, {1, kNull, 1, 1}),
      V({nullptr, nullptr, "g", nullptr}));
}

// The position and length cases over a string of five one-byte characters, for every type.
TEST_F(StringCutTest, PositionAndLengthCasesAtEveryTypesEdges) {
  const Value s = "abcde";
  for (vxlmpr_dtype t : kIntegers) {
    SCOPED_TRACE(t);
    const bool sgn = t >= SB1;
    const ub8 max = IntWidth(t) == 8 ? ~ub8{0} : (ub8{1} << (8 * IntWidth(t))) - 1;
    // Positions, with length 5 (a UB1 length column).
    std::vector<std::optional<ub8>> pos = {1, 5, 6, 0, max};
    std::vector<Value> want = V({"abcde", "e", "", "", sgn ? "e" : ""});  // all ones: -1 or past
    if (sgn) {
      for (sb8 p : {-1, -5, -6}) pos.push_back(I(p));
      for (const char *w : {"e", "abcde", ""}) want.push_back(w);
      pos.push_back((max >> 1) + 1);  // the type's smallest
      want.push_back("");
    }
    if (IntWidth(t) >= 4) {
      pos.push_back(ub8{1} << 31);
      want.push_back("");  // past the end, or -2^31 before the start
    }
    if (IntWidth(t) == 8) {
      for (ub8 p : {(ub8{1} << 32) + 1, ~ub8{0} - (ub8{1} << 32) + 2})
        pos.push_back(p);  // 2^32+1, -(2^32-1)
      want.push_back("");
      want.push_back("");
    }
    EXPECT_EQ(Substr(std::vector<Value>(pos.size(), s), t, pos, UB1,
                     std::vector<std::optional<ub8>>(pos.size(), 5)),
              want);
    // Lengths at position 2.
    std::vector<std::optional<ub8>> len = {1, 4, 5, 0, max};
    want = V({"b", "bcde", "bcde", "", sgn ? "" : "bcde"});
    if (sgn) {
      len.push_back((max >> 1) + 1);
      want.push_back("");
      len.push_back(max >> 1);
      want.push_back("bcde");
    }
    if (IntWidth(t) == 8) {
      len.push_back((ub8{1} << 32) + 1);
      want.push_back("bcde");
    }
    EXPECT_EQ(Substr(std::vector<Value>(len.size(), s), UB1,
                     std::vector<std::optional<ub8>>(len.size(), 2), t, len),
              want);
  }
}

// Constant operands: NULL by has_nulls_vxlmqx_col alone; a constant string read for every row.
TEST_F(StringCutTest, SubstrConstants) {
  vxltest::VarlenConstant str("hello", kLatin1Bin), null_str(std::nullopt, kLatin1Bin);
  Ints pos(SB8, {I(-3)}, true), len(UB4, {2}, true), null_len(UB4, {kNull}, true);
  Ints cpos(SB1, {1, 2, kNull});
  struct {
    vxlmqx_col_t *s, *p, *l;
    ub4 k2;
    std::vector<Value> want;
  } cases[] = {
      {&str.col, &pos.col, &len.col, 1, V({"ll", "ll", "ll"})},
      {&str.col, &cpos.col, &len.col, 0, V({"he", "el", nullptr})},
      {&null_str.col, &pos.col, &len.col, 1, V({nullptr, nullptr, nullptr})},
      {&str.col, &pos.col, &null_len.col, 1, V({nullptr, nullptr, nullptr})},
  };
  for (auto &c : cases) {
    vxltest::VarlenOut out(3, 2, 64);
    const Fn fn = vxlmpr_substr_fp_get(&reg_, V2, c.k2 ? SB8 : SB1, UB4, 1, c.k2, 1, 1);
    EXPECT_EQ(Call(fn, c.s, c.p, c.l, out, 3), OK);
    EXPECT_EQ(out.Read(3), c.want);
  }
}

// A piece of 255 bytes or more into 1-byte lengths is not stored (its length would read as
// NULL, or not fit): no bytes, NULL (0 without NULLs in the result), OUT_OF_RANGE; the row after
// it is computed. (A column value of 255 bytes cannot be had: its length is the NULL marker.)
TEST_F(StringCutTest, APieceOfTheMarkersLengthIsOutOfRange) {
  std::string big(300, 'x');
  big.replace(298, 2, "ab");
  vxltest::VarlenConstant str(big, kLatin1Bin);
  for (boolean nulls : {boolean{1}, boolean{0}}) {
    for (ub8 first : {ub8{1}, ub8{46}}) {  // 300 and 255 bytes
      Ints p(UB2, {first, 299});
      vxltest::VarlenOut out(2, 1, 512, nulls);
      EXPECT_EQ(Call(vxlmpr_substr_fp_get(&reg_, V1, UB2, UB1, 1, 0, 0, 0), &str.col, &p.col,
                     nullptr, out, 2),
                OUT_OF_RANGE);
      EXPECT_EQ(out.Length(0), nulls ? 255u : 0u);
      EXPECT_EQ(out.Length(1), 2u);
      EXPECT_EQ(std::string(out.data.begin(), out.data.begin() + 2), "ab");
    }
  }
  // A NULL row into a result without NULLs: empty, ERROR.
  vxltest::VarlenTile st(V({nullptr}), 1, kLatin1Bin);
  Ints p(UB1, {1});
  vxltest::VarlenOut out(1, 1, 8, 0);
  EXPECT_EQ(
      Call(vxlmpr_substr_fp_get(&reg_, V1, UB1, UB1, 0, 0, 0, 0), &st.col, &p.col, nullptr, out, 1),
      ERROR);
  EXPECT_EQ(out.Length(0), 0u);
}

// The result's declared width bounds every piece: a longer one is not stored (NULL, or empty
// without NULLs) and the call returns OUT_OF_RANGE, with room to spare in the data area.
TEST_F(StringCutTest, APieceLongerThanTheDeclaredWidthIsOutOfRange) {
  vxltest::VarlenTile st(V({"hello", "abc", "abcdef", "ab"}), 1, kLatin1Bin);
  Ints from(UB1, {1, 1, 4, 1});   // SUBSTR: hello, abc, def, ab
  Ints count(UB1, {2, 3, 4, 3});  // RIGHT: lo, abc, cdef, ab
  for (boolean nulls : {boolean{1}, boolean{0}}) {
    const Value lost = nulls ? Value() : Value("");
    vxltest::VarlenOut sub(4, 1, 64, nulls), right(4, 1, 64, nulls);
    sub.Declare(3);
    right.Declare(3);
    EXPECT_EQ(Call(vxlmpr_substr_fp_get(&reg_, V1, UB1, UB1, 0, 0, 0, 0), &st.col, &from.col,
                   nullptr, sub, 4),
              OUT_OF_RANGE);
    EXPECT_EQ(sub.Read(4), (std::vector<Value>{lost, "abc", "def", "ab"}));
    EXPECT_EQ(
        Call(vxlmpr_right_fp_get(&reg_, V1, UB1, 0, 0), &st.col, &count.col, nullptr, right, 4),
        OUT_OF_RANGE);
    EXPECT_EQ(right.Read(4), (std::vector<Value>{"lo", "abc", lost, "ab"}));
  }
}

// ---- RIGHT ----

TEST_F(StringCutTest, RightRows) {
  EXPECT_EQ(Right(Repeat("abc", 4), UB8, {(ub8{1} << 32) + 1, 0, 2, 3}),
            V({"abc", "", "bc", "abc"}));
  EXPECT_EQ(Right(Repeat("abc", 3), UB4, {0xFFFFFFFFu, 1, 4}), V({"abc", "c", "abc"}));
  EXPECT_EQ(Right(Repeat("abc", 4), SB8, {ub8{1} << 40, I(-1), ub8{1} << 63, 1}),
            V({"abc", "", "", "c"}));
  EXPECT_EQ(Right(Repeat("abc", 2), SB1, {0x80, 0x7f}), V({"", "abc"}));
  EXPECT_EQ(Right(V({"", nullptr, "xy", "caf\xc3\xa9"}), SB2, {3, 1, kNull, 2}, kUtf8mb4Bin),
            V({"", nullptr, nullptr, "f\xc3\xa9"}));
  // A constant string with a NULL constant count, and the other way round.
  vxltest::VarlenConstant str("hello", kLatin1Bin), null_str(std::nullopt, kLatin1Bin);
  Ints count(UB2, {2}, true), null_count(UB2, {kNull}, true);
  for (auto [s, c, want] : {std::tuple{&str.col, &count.col, V({"lo", "lo"})},
                            {&null_str.col, &count.col, V({nullptr, nullptr})},
                            {&str.col, &null_count.col, V({nullptr, nullptr})}}) {
    vxltest::VarlenOut out(2, 1, 64);
    EXPECT_EQ(Call(vxlmpr_right_fp_get(&reg_, V1, UB2, 1, 1), s, c, nullptr, out, 2), OK);
    EXPECT_EQ(out.Read(2), want);
  }
}

}  // namespace

}  // namespace kernels_string_cut_test
