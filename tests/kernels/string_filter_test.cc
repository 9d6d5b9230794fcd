// The string filter families through their lookups: the tables (entries, refusals, values in no
// list), the output extent (guard bytes, nrows 0, bits past the last row), an unknown collation,
// the NULL rules of the variable-length readers (all-ones lengths whatever the axes say), the
// worked cases of LIKE and of LIKE by bytes, and every padded cell against a model of its own at
// NULL start indexes 0 to 15; no kernel allocates. string_filter_check.py checks the
// variable-length cells against Python.
#include "kernels/string/string_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "bit_buffers.h"
#include "padded_stack.h"
#include "types/string_bridge.h"
#include "varlen_tiles.h"

namespace kernels_string_filter_test {

namespace {

using vxltest::BackwardBits;
using vxltest::GuardedBytes;
using vxltest::SplitMix64;
using Value = std::optional<std::string>;

constexpr ub4 kBinary = 63;
constexpr ub4 kCaseInsensitive = 8;  // latin1_swedish_ci, PAD SPACE
constexpr vxlmpr_dtype kLatypes[] = {VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                                     VXLMPR_DTYPE_VLEN_LATYPE_UB4, VXLMPR_DTYPE_VLEN_LATYPE_UB8};
constexpr vxlmpr_dtype kPadded[] = {VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, VXLMPR_DTYPE_PVCHAR_LTYPE_UB2,
                                    VXLMPR_DTYPE_PVCHAR_LTYPE_UB4, VXLMPR_DTYPE_PVCHAR_LTYPE_UB8};
constexpr vxloqc_opt_type kClauses[] = {VXLOQC_OPT_TYPE_EQ,  VXLOQC_OPT_TYPE_LT, VXLOQC_OPT_TYPE_LE,
                                        VXLOQC_OPT_TYPE_GT,  VXLOQC_OPT_TYPE_GE, VXLOQC_OPT_TYPE_NE,
                                        VXLOQC_OPT_TYPE_NSEQ};

size_t VlenWidth(vxlmpr_dtype t) {
  return size_t{1} << (t - VXLMPR_DTYPE_VLEN_LATYPE_UB1);
}
size_t PadWidth(vxlmpr_dtype t) {
  return size_t{1} << (t - VXLMPR_DTYPE_PVCHAR_LTYPE_UB1);
}

// The string tiles, the binary collation unless said otherwise.
struct Varlen : vxltest::VarlenTile {
  Varlen(const std::vector<Value> &rows, size_t width, ub4 collation = kBinary)
      : VarlenTile(rows, width, collation) {}
};
struct VarConst : vxltest::VarlenConstant {
  explicit VarConst(const Value &v, ub4 collation = kBinary) : VarlenConstant(v, collation) {}
};

// The escape operand: a 32-bit integer at the start of its data.
struct Escape {
  ub1 data[33] = {};
  vxlmqx_col_t col{};
  explicit Escape(int c) {
    memcpy(data + 1, &c, 4);
    col.data_vxlmqx_col = data + 1;
  }
};

class StringFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_bvflt_vlen_fp_init(&reg_);
    vxlmpr_bvflt_col_col_vlen_fp_init(&reg_);
    vxlmpr_like_vlen_fp_init(&reg_);
    vxlmpr_like_noescape_fp_init(&reg_);
    vxlmpr_bvflt_pvar_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_bvflt_pvar_ctx, nullptr);
    // A collation's first use loads it (allocating); the kernels' own calls allocate nothing.
    ASSERT_NE(vxlostr_get_charset_by_id(kBinary), nullptr);
    ASSERT_NE(vxlostr_get_charset_by_id(kCaseInsensitive), nullptr);
  }
  void TearDown() override {
    vxlmpr_bvflt_vlen_fp_destroy(&reg_);
    vxlmpr_bvflt_col_col_vlen_fp_destroy(&reg_);
    vxlmpr_like_vlen_fp_destroy(&reg_);
    vxlmpr_like_noescape_fp_destroy(&reg_);
    vxlmpr_bvflt_pvar_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_bvflt_pvar_ctx, nullptr);
    EXPECT_EQ(reg_.vxlmpr_like_vlen_ctx, nullptr);
  }
  vxlmpr_ctx_t reg_{};
};

// Calls fn into a guarded output of ceil(nrows / 8) bytes: no allocation, the status expected,
// nothing written past the extent (nothing at all unless OK), 0 past the last row.
template <class Fn>
std::string Call(Fn fn, vxlmqx_col_t *a, vxlmqx_col_t *b, vxlmqx_col_t *c, ub4 nrows,
                 ub1 want = VXLMPR_DTYPE_RET_OK) {
  const size_t len = (nrows + 7) / 8;
  GuardedBytes out(len, 1);
  vxlmqx_col_t o{};
  o.data_vxlmqx_col = out.data();
  ub1 rc = 0xff;
  EXPECT_NE(fn, nullptr);
  if (fn == nullptr) return "";
  EXPECT_EQ(vxltest::AllocationsDuring([&] { rc = fn(a, b, c, &o, nrows); }), 0u);
  EXPECT_EQ(rc, want);
  out.ExpectUntouchedPast(rc == VXLMPR_DTYPE_RET_OK ? len : 0);
  std::string bits;
  for (ub4 i = 0; i < nrows; ++i) bits += vxltest::ForwardBit(out.data(), i) ? '1' : '0';
  if ((nrows & 7) != 0 && rc == VXLMPR_DTYPE_RET_OK) {
    EXPECT_EQ(out.data()[len - 1] >> (nrows & 7), 0) << "bits past the last row";
  }
  return bits;
}

TEST_F(StringFilterTest, TablesHoldEveryCellAndNoOtherValue) {
  std::set<vxlmpr_bvflt_pvar_fp> pvar;
  size_t index = 0;
  for (auto d1 : kPadded)
    for (auto d2 : kPadded)
      for (auto clause : kClauses)
        for (auto kind : {VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_CONST}) {
          const auto fn = vxlmpr_bvflt_pvar_fp_get(&reg_, d1, d2, clause, kind);
          EXPECT_EQ(fn, reg_.vxlmpr_bvflt_pvar_ctx->fp_vxlmpr_bvflt_pvar_ctx[index++]);
          pvar.insert(fn);
        }
  EXPECT_EQ(pvar.size(), 224u) << "every padded cell is a function of its own";
  for (auto l1 : kLatypes) {
    for (auto clause : kClauses)
      for (ub4 f : {0u, 1u})
        for (ub4 g : {0u, 1u})
          EXPECT_NE(vxlmpr_bvflt_vlen_fp_get(&reg_, l1, clause, f, g), nullptr);
    for (auto l2 : kLatypes)
      for (auto clause : kClauses)
        EXPECT_NE(vxlmpr_bvflt_col_col_vlen_fp_get(&reg_, l1, l2, clause, 1, 0), nullptr);
  }
  EXPECT_EQ(vxlmpr_bvflt_vlen_fp_get(&reg_, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_EQ, 0, 0), nullptr);
  EXPECT_EQ(
      vxlmpr_bvflt_vlen_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLOQC_OPT_TYPE_LIKE, 0, 0),
      nullptr);
  EXPECT_EQ(
      vxlmpr_bvflt_col_col_vlen_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB1,
                                       VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLOQC_OPT_TYPE_EQ, 2, 0),
      nullptr);
  EXPECT_EQ(vxlmpr_like_vlen_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB1,
                                    VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLOQC_OPT_TYPE_EQ, 0, 0),
            nullptr);
  EXPECT_NE(vxlmpr_like_noescape_fp_get(&reg_, 1), nullptr);
  EXPECT_EQ(vxlmpr_like_noescape_fp_get(&reg_, 2), nullptr) << "no kernel for 4-byte lengths";
  EXPECT_EQ(
      vxlmpr_bvflt_pvar_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_PVCHAR_LTYPE_UB1,
                               VXLOQC_OPT_TYPE_EQ, VXLMPR_OPN_TYPE_COL),
      nullptr);
}

TEST_F(StringFilterTest, VarlenAgainstConstantExtentsAndNulls) {
  const std::vector<Value> rows = {"abc",        std::nullopt, "abc  ", "ABC", "",
                                   std::nullopt, "abd",        "ab",    "abc"};
  for (auto lt : kLatypes) {
    Varlen ci(rows, VlenWidth(lt), kCaseInsensitive), bin(rows, VlenWidth(lt), kBinary);
    VarConst k("abc"), null_k(std::nullopt);
    for (ub4 nulls : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << "latype " << lt << " nulls " << nulls);
      auto get = [&](vxloqc_opt_type c, ub4 nc) {
        return vxlmpr_bvflt_vlen_fp_get(&reg_, lt, c, nulls, nc);
      };
      // nrows 9: two bytes, the NULL rows 0 under every clause, NE included, and the rows after
      // them read at their own positions.
      EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_EQ, 0), &ci.col, &k.col, nullptr, 9), "101100001");
      EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_EQ, 0), &bin.col, &k.col, nullptr, 9), "100000001");
      EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_NE, 0), &bin.col, &k.col, nullptr, 9), "001110110");
      EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_LT, 0), &bin.col, &k.col, nullptr, 9), "000110010");
      EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_NSEQ, 0), &ci.col, &k.col, nullptr, 9), "101100001");
      // A NULL constant: nothing, but NSEQ selects the NULL rows.
      for (auto clause : kClauses)
        EXPECT_EQ(Call(get(clause, 1), &ci.col, &null_k.col, nullptr, 9),
                  clause == VXLOQC_OPT_TYPE_NSEQ ? "010001000" : "000000000");
      EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_EQ, 0), &ci.col, &k.col, nullptr, 0), "");
      EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_GE, 0), &ci.col, &k.col, nullptr, 8), "10110010");
      // A tile without a collation is an error: nothing written.
      Varlen none(rows, VlenWidth(lt), 4000);
      EXPECT_EQ(none.col.charset_vxlmqx_col, nullptr);
      Call(get(VXLOQC_OPT_TYPE_EQ, 0), &none.col, &k.col, nullptr, 9, VXLMPR_DTYPE_RET_ERROR);
    }
  }
}

TEST_F(StringFilterTest, VarlenColumnAgainstColumnNullsByLengthAlone) {
  // A 1-byte length of 255 is NULL; a 2-byte one is a 255-byte value.
  const std::string v255(255, 'x');
  const std::vector<Value> a = {"a", std::nullopt, "b", std::nullopt, "c", "d"};
  const std::vector<Value> b = {"A", "b", std::nullopt, std::nullopt, "c ", v255};
  Varlen c1(a, 1, kCaseInsensitive), c2(b, 2);
  for (ub4 n1 : {0u, 1u})
    for (ub4 n2 : {0u, 1u}) {
      auto get = [&](vxloqc_opt_type c) {
        return vxlmpr_bvflt_col_col_vlen_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB1,
                                                VXLMPR_DTYPE_VLEN_LATYPE_UB2, c, n1, n2);
      };
      EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_EQ), &c1.col, &c2.col, nullptr, 6), "100010");
      EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_NE), &c1.col, &c2.col, nullptr, 6), "000001");
      // Both NULL gives 1 under NSEQ whatever the nulls axes say.
      EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_NSEQ), &c1.col, &c2.col, nullptr, 6), "100110");
    }
  Varlen none(a, 1, 4000);
  Call(vxlmpr_bvflt_col_col_vlen_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB1,
                                        VXLMPR_DTYPE_VLEN_LATYPE_UB2, VXLOQC_OPT_TYPE_EQ, 1, 1),
       &none.col, &c2.col, nullptr, 6, VXLMPR_DTYPE_RET_ERROR);
}

TEST_F(StringFilterTest, LikeShapesNullsAndRefusals) {
  const std::vector<Value> strings = {"abc", "ABD", std::nullopt, "x%y", "", "a_c", "abc"};
  const std::vector<Value> patterns = {"A%", std::nullopt, "a%", "x\\%y", "%", "a\\_c", "_b_"};
  Escape backslash('\\');
  for (auto lt : kLatypes) {
    SCOPED_TRACE(testing::Message() << "latype " << lt);
    Varlen s(strings, VlenWidth(lt), kCaseInsensitive), p(patterns, VlenWidth(lt));
    auto get = [&](vxloqc_opt_type c, ub4 k1, ub4 k2) {
      return vxlmpr_like_vlen_fp_get(&reg_, lt, lt, c, k1, k2);
    };
    // Column against column: a NULL on either side gives 0 for LIKE and NOT LIKE, and each
    // row meets its own pattern.
    EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_LIKE, 0, 0), &s.col, &p.col, &backslash.col, 7), "1001111");
    EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_NOT_LIKE, 0, 0), &s.col, &p.col, &backslash.col, 7),
              "0000000");
    // Column against a constant pattern, under the case-insensitive collation.
    VarConst a_any("A%"), null_p(std::nullopt), abc("abc", kCaseInsensitive);
    EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_LIKE, 0, 1), &s.col, &a_any.col, &backslash.col, 7),
              "1100011");
    EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_NOT_LIKE, 0, 1), &s.col, &a_any.col, &backslash.col, 7),
              "0001100");
    EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_NOT_LIKE, 0, 1), &s.col, &null_p.col, &backslash.col, 7),
              "0000000");
    // A constant string against the pattern column.
    EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_LIKE, 1, 0), &abc.col, &p.col, &backslash.col, 7),
              "1010101");
    // Two constants: one answer over every row, 0 past the last.
    EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_LIKE, 1, 1), &abc.col, &a_any.col, &backslash.col, 11),
              "11111111111");
    EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_NOT_LIKE, 1, 1), &abc.col, &null_p.col, &backslash.col, 11),
              "00000000000");
    EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_LIKE, 0, 0), &s.col, &p.col, &backslash.col, 0), "");
    // The escape set to "%": "%" escapes and no longer matches any run.
    Escape percent('%');
    VarConst escaped("x%%y");
    EXPECT_EQ(Call(get(VXLOQC_OPT_TYPE_LIKE, 0, 1), &s.col, &escaped.col, &percent.col, 7),
              "0001000");
    // No collation on the string: an error, nothing written.
    Varlen none(strings, VlenWidth(lt), 4000);
    Call(get(VXLOQC_OPT_TYPE_LIKE, 0, 1), &none.col, &a_any.col, &backslash.col, 7,
         VXLMPR_DTYPE_RET_ERROR);
    // Mixed widths: ERROR, the output untouched.
    for (auto lt2 : kLatypes)
      if (lt2 != lt)
        for (auto clause : {VXLOQC_OPT_TYPE_LIKE, VXLOQC_OPT_TYPE_NOT_LIKE})
          Call(vxlmpr_like_vlen_fp_get(&reg_, lt, lt2, clause, 0, 0), &s.col, &p.col,
               &backslash.col, 7, VXLMPR_DTYPE_RET_ERROR);
  }
}

TEST_F(StringFilterTest, LikeByBytes) {
  struct Case {
    const char *pattern;
    std::vector<Value> rows;
    const char *bits;
  } cases[] = {
      {"", {"", "a", std::nullopt, ""}, "1001"},
      {"%", {"", "abc", std::nullopt}, "110"},
      {"%%", {"", "abc"}, "11"},
      {"_", {"", "a", "ab", "\xc3\xa9"}, "0100"},
      {"__", {"\xc3\xa9"}, "1"},
      {"A%", {"abc", "Abc"}, "01"},
      {"ab%ba", {"aba", "abba", "abXba"}, "011"},
      {"%b%c", {"abxbc", "abxb", "cb"}, "100"},
      {"%bc%", {"abxbc", "abxb"}, "10"},
      {"a%b%c%d", {"abcd", "aXbYcZd", "adcb"}, "110"},
      {"a_%_c", {"abc", "abbc", "abbbc"}, "011"},
  };
  for (ub4 ltype : {0u, 1u}) {
    const size_t width = ltype + 1;
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << "pattern '" << c.pattern << "' width " << width);
      Varlen rows(c.rows, width);
      VarConst p(std::string(c.pattern));
      EXPECT_EQ(Call(vxlmpr_like_noescape_fp_get(&reg_, ltype), &rows.col, &p.col, nullptr,
                     static_cast<ub4>(c.rows.size())),
                c.bits);
    }
    // A NULL pattern (its length all ones) selects nothing.
    Varlen rows({"", "a"}, width);
    VarConst null_p(std::nullopt);
    EXPECT_EQ(Call(vxlmpr_like_noescape_fp_get(&reg_, ltype), &rows.col, &null_p.col, nullptr, 2),
              "00");
  }
  // 2-byte lengths: a row of 300 bytes is read whole.
  std::string long_row(300, 'a');
  long_row.back() = 'b';
  Varlen rows({long_row, "ab"}, 2);
  VarConst p("%ab");
  EXPECT_EQ(Call(vxlmpr_like_noescape_fp_get(&reg_, 1), &rows.col, &p.col, nullptr, 2), "11");
}

// ---- Padded strings ----

// The model: binary by bytes (the shorter prefix first); the case-insensitive collation on
// ASCII letters folded, trailing spaces not counted.
bool Holds(ub4 cs, const std::string &a, const std::string &b, vxloqc_opt_type clause) {
  std::string x = a, y = b;
  if (cs == kCaseInsensitive) {
    for (std::string *s : {&x, &y}) {
      for (char &ch : *s) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
      while (!s->empty() && s->back() == ' ') s->pop_back();
    }
  }
  const int r = x.compare(y);
  switch (clause) {
    case VXLOQC_OPT_TYPE_EQ:
    case VXLOQC_OPT_TYPE_NSEQ:
      return r == 0;
    case VXLOQC_OPT_TYPE_NE:
      return r != 0;
    case VXLOQC_OPT_TYPE_LT:
      return r < 0;
    case VXLOQC_OPT_TYPE_LE:
      return r <= 0;
    case VXLOQC_OPT_TYPE_GT:
      return r > 0;
    default:
      return r >= 0;
  }
}

// One padded row: its value, or a length that does not fit its slot, and its NULL bit.
struct Slot {
  std::string v;
  bool fits = true;
  bool null = false;
};

// A padded column of `slot` bytes per row with `width`-byte prefixes under `collation`; NULL
// rows are flagged in a backward vector at `start` (stored with length 0 or all ones).
struct Padded {
  std::vector<ub1> data;
  vxltest::PaddedStack stack;
  BackwardBits nulls;
  vxlmqx_col_t col{};
  Padded(const std::vector<Slot> &rows, size_t width, size_t slot, ub4 collation, ub4 start,
         SplitMix64 &rng)
      : data(1 + rows.size() * slot, 0xee),
        stack(static_cast<ub4>(slot * 8), static_cast<ub4>(width), collation),
        nulls(static_cast<ub4>(start + rows.size() + 64), 1, 0, rng) {
    bool any_null = false;
    for (size_t i = 0; i < rows.size(); ++i) {
      ub1 *p = data.data() + 1 + i * slot;
      const Slot &r = rows[i];
      ub8 len = r.v.size();
      if (r.null)
        len = rng.Below(2) ? 0 : ~ub8{0};
      else if (!r.fits)
        len = rng.Below(2) ? slot - width + 1 + rng.Below(3) : ~ub8{0};
      vxltest::PutLength(p, width, len);
      if (!r.null && r.fits) memcpy(p + width, r.v.data(), r.v.size());
      nulls.Set(start + i, r.null);
      any_null = any_null || r.null;
    }
    col.data_vxlmqx_col = data.data() + 1;
    col.encstack_vxlmqx_col = stack.ehs();
    col.has_nulls_vxlmqx_col = any_null || rng.Below(2) ? 1 : 0;
    col.nullbitvec_vxlmqx_col = nulls.anchor();
    col.nullbitvec_startidx_vxlmqx_col = start;
    // Bits past the rows are set: no kernel may carry them into its result.
    for (ub4 b = start + static_cast<ub4>(rows.size()); b < start + rows.size() + 16; ++b)
      nulls.Set(b, true);
  }
};

std::vector<Slot> RandomSlots(SplitMix64 &rng, size_t n, size_t room) {
  static const char *const kValues[] = {"", "a", "A", "ab", "AB ", "ab  ", "b", "ba", " "};
  std::vector<Slot> rows(n);
  for (Slot &r : rows) {
    do r.v = kValues[rng.Below(std::size(kValues))];
    while (r.v.size() > room);
    r.null = rng.Below(5) == 0;
    r.fits = rng.Below(7) != 0;
  }
  return rows;
}

TEST_F(StringFilterTest, PaddedEveryCellAgainstTheModel) {
  SplitMix64 rng(0x9add);
  for (auto d1 : kPadded)
    for (auto d2 : kPadded)
      for (auto clause : kClauses)
        for (auto kind : {VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_CONST})
          for (ub4 cs : {kBinary, kCaseInsensitive})
            for (ub4 start = 0; start < 16; ++start) {
              const size_t w1 = PadWidth(d1), w2 = PadWidth(d2);
              const size_t s1 = w1 + 4 + rng.Below(3), s2 = w2 + 4 + rng.Below(9);
              const ub4 n = 1 + static_cast<ub4>(rng.Below(70));
              const bool constant = kind == VXLMPR_OPN_TYPE_CONST;
              std::vector<Slot> r1 = RandomSlots(rng, n, s1 - w1);
              std::vector<Slot> r2 = RandomSlots(rng, constant ? 1 : n, s2 - w2);
              Padded c1(r1, w1, s1, cs, start, rng);
              // The second column's collation is never read.
              Padded c2(r2, w2, s2, cs == kBinary ? kCaseInsensitive : kBinary,
                        constant ? 0 : (start * 7) % 16, rng);
              SCOPED_TRACE(testing::Message() << d1 << " " << d2 << " clause " << clause << " kind "
                                              << kind << " cs " << cs << " start " << start);
              const std::string got = Call(vxlmpr_bvflt_pvar_fp_get(&reg_, d1, d2, clause, kind),
                                           &c1.col, &c2.col, nullptr, n);
              ASSERT_EQ(got.size(), n);
              for (ub4 i = 0; i < n; ++i) {
                const Slot &a = r1[i];
                const Slot &b = r2[constant ? 0 : i];
                const bool na = c1.col.has_nulls_vxlmqx_col && a.null;
                const bool nb = c2.col.has_nulls_vxlmqx_col && b.null;
                // A NULL row in a column that says it has none holds a length of 0 or all ones:
                // what it gives is not the model's to say.
                if ((a.null && !na) || (b.null && !nb)) continue;
                bool want;
                if (na || nb)
                  want = clause == VXLOQC_OPT_TYPE_NSEQ && na && nb;
                else
                  want = a.fits && b.fits && Holds(cs, a.v, b.v, clause);
                ASSERT_EQ(got[i], want ? '1' : '0') << "row " << i << ": " << got;
              }
            }
}

TEST_F(StringFilterTest, PaddedUnknownCollationAndEmptyTile) {
  SplitMix64 rng(7);
  const std::vector<Slot> rows = {{"abc"}, {"abc  "}};
  Padded known(rows, 2, 12, kCaseInsensitive, 0, rng), unknown(rows, 2, 12, 4000, 0, rng);
  for (auto kind : {VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_CONST}) {
    const auto fn =
        vxlmpr_bvflt_pvar_fp_get(&reg_, VXLMPR_DTYPE_PVCHAR_LTYPE_UB2,
                                 VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, VXLOQC_OPT_TYPE_EQ, kind);
    Call(fn, &unknown.col, &known.col, nullptr, 2, VXLMPR_DTYPE_RET_ERROR);
    Call(fn, &unknown.col, &known.col, nullptr, 0, VXLMPR_DTYPE_RET_ERROR);
    EXPECT_EQ(Call(fn, &known.col, &known.col, nullptr, 0), "");
  }
  // A NULL constant: 0 under every clause but NSEQ, which gives the NULL rows (0 past the last
  // row even where the column's NULL vector has bits set there).
  const std::vector<Slot> col_rows = {{"a"}, {"", true, true}, {"b"}, {"", true, true}, {"c"}};
  Padded col(col_rows, 1, 8, kBinary, 8, rng);
  col.col.has_nulls_vxlmqx_col = 1;
  Padded null_k({{"", true, true}}, 2, 10, kBinary, 0, rng);
  null_k.col.has_nulls_vxlmqx_col = 1;
  for (auto clause : kClauses)
    EXPECT_EQ(
        Call(vxlmpr_bvflt_pvar_fp_get(&reg_, VXLMPR_DTYPE_PVCHAR_LTYPE_UB1,
                                      VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, clause, VXLMPR_OPN_TYPE_CONST),
             &col.col, &null_k.col, nullptr, 5),
        clause == VXLOQC_OPT_TYPE_NSEQ ? "01010" : "00000");
}

}  // namespace

}  // namespace kernels_string_filter_test
