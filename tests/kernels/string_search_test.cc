// INSTR (vxlmpr_instr_vlen) and FIND_IN_SET (vxlmpr_find_in_set) through their lookups: the
// worked entries, the sharing classes, values in no list; the worked rows under binary,
// case-insensitive and multi-byte collations, the tail of a multi-byte substring that reads
// nothing past str, NULL rows that still move the other operand, NULL constants told by their
// axis, the low bytes of a narrow result, a NULL into a result without NULL bits; FIND_IN_SET's
// element rules for constant and column sets alike. No kernel allocates. Every entry is checked
// against a Python model by string_search_check.py.
#include "kernels/string/string_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "types/string_bridge.h"
#include "varlen_tiles.h"

namespace kernels_string_search_test {

namespace {

using Value = std::optional<std::string>;
using Fn = vxlmpr_instr_vlen_fp;

constexpr ub4 kBinary = 63, kLatin1Bin = 47, kSwedishCi = 8, kUtf8mb4Bin = 46;
constexpr vxlmpr_dtype V1 = VXLMPR_DTYPE_VLEN_LATYPE_UB1, V2 = VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                       V4 = VXLMPR_DTYPE_VLEN_LATYPE_UB4, V8 = VXLMPR_DTYPE_VLEN_LATYPE_UB8;
constexpr vxlmpr_dtype kLatypes[] = {V1, V2, V4, V8};
constexpr vxlmpr_dtype kResults[] = {VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4,
                                     VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2,
                                     VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8};
constexpr vxloqc_opt_type FIS = VXLOQC_OPT_TYPE_FIND_IN_SET;
constexpr ub1 OK = VXLMPR_DTYPE_RET_OK, ERROR = VXLMPR_DTYPE_RET_ERROR;

size_t Width(vxlmpr_dtype t) {
  return size_t{1} << (t - V1);
}

// An operand: a column of rows or a one-row constant.
struct Operand {
  std::unique_ptr<vxltest::VarlenTile> tile;
  std::unique_ptr<vxltest::VarlenConstant> constant;
  vxlmqx_col_t *col() { return tile ? &tile->col : &constant->col; }
};
Operand Column(const std::vector<Value> &rows, vxlmpr_dtype t, ub4 cs) {
  Operand o;
  o.tile = std::make_unique<vxltest::VarlenTile>(rows, Width(t), cs);
  return o;
}
Operand Constant(const Value &v, ub4 cs) {
  Operand o;
  o.constant = std::make_unique<vxltest::VarlenConstant>(v, cs);
  return o;
}

// A result of 8-byte slots (filled with 0xa5) and a NULL vector of 2 bytes below `start` bits.
struct Out {
  std::vector<ub1> data, bits;
  vxlmqx_col_t col{};
  Out(ub4 nrows, boolean nulls = 1, ub4 start = 0) : data(8 * nrows + 8, 0xa5), bits(16, 0) {
    col.data_vxlmqx_col = data.data();
    col.has_nulls_vxlmqx_col = nulls;
    col.nullbitvec_vxlmqx_col = bits.data() + bits.size();
    col.nullbitvec_startidx_vxlmqx_col = start;
  }
  bool Null(ub4 i) const {
    const ub4 b = col.nullbitvec_startidx_vxlmqx_col + i;
    return (bits[bits.size() - 1 - (b >> 3)] >> (b & 7)) & 1;
  }
  template <class T>
  T Slot(ub4 i) const {
    T v;
    memcpy(&v, data.data() + sizeof(T) * i, sizeof(T));
    return v;
  }
  // Row values as SB8, nullopt for a NULL row.
  std::vector<std::optional<sb8>> Read(ub4 nrows) const {
    std::vector<std::optional<sb8>> out;
    for (ub4 i = 0; i < nrows; ++i)
      out.push_back(Null(i) ? std::nullopt : std::optional<sb8>(Slot<sb8>(i)));
    return out;
  }
};

std::vector<Value> V(std::initializer_list<const char *> rows) {
  return vxltest::StringRows(rows);
}
using Results = std::vector<std::optional<sb8>>;

class StringSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_instr_vlen_fp_init(&reg_);
    vxlmpr_find_in_set_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_instr_vlen_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_find_in_set_ctx, nullptr);
    for (ub4 id : {kBinary, kLatin1Bin, kSwedishCi, kUtf8mb4Bin})
      ASSERT_NE(vxlostr_get_charset_by_id(id), nullptr);
  }
  void TearDown() override {
    vxlmpr_instr_vlen_fp_destroy(&reg_);
    vxlmpr_find_in_set_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_instr_vlen_ctx, nullptr);
    EXPECT_EQ(reg_.vxlmpr_find_in_set_ctx, nullptr);
  }
  static ub1 Call(Fn fn, vxlmqx_col_t *a, vxlmqx_col_t *b, Out &out, ub4 nrows) {
    ub1 rc = 0xee;
    EXPECT_NE(fn, nullptr);
    if (fn == nullptr) return rc;
    EXPECT_EQ(vxltest::AllocationsDuring([&] { rc = fn(a, b, nullptr, &out.col, nrows); }), 0u);
    return rc;
  }
  // INSTR or FIND_IN_SET of column rows (1-byte lengths) against a column or a constant
  // (2-byte lengths), into SB8.
  Results Run(bool instr, const std::vector<Value> &s, const std::vector<Value> &t, bool constant2,
              ub4 cs) {
    const ub4 n = static_cast<ub4>(s.size());
    Operand a = Column(s, V1, cs), b = constant2 ? Constant(t[0], cs) : Column(t, V2, cs);
    Out out(n);
    const Fn fn =
        instr ? vxlmpr_instr_vlen_fp_get(&reg_, V1, V2, VXLMPR_DTYPE_SB8, 0, constant2, 1, 0)
              : vxlmpr_find_in_set_fp_get(&reg_, V1, V2, FIS, 0, constant2, 1, 0);
    EXPECT_EQ(Call(fn, a.col(), b.col(), out, n), OK);
    return out.Read(n);
  }
  vxlmpr_ctx_t reg_{};
};

// ---- The tables ----

TEST_F(StringSearchTest, WorkedEntriesAndValuesInNoList) {
  const Fn *fp = reg_.vxlmpr_instr_vlen_ctx->fp_vxlmpr_instr_vlen_ctx;
  const vxlmpr_dtype SB1 = VXLMPR_DTYPE_SB1, SB2 = VXLMPR_DTYPE_SB2, SB8 = VXLMPR_DTYPE_SB8,
                     UB1 = VXLMPR_DTYPE_UB1, UB8 = VXLMPR_DTYPE_UB8;
  const struct {
    ub4 entry;
    vxlmpr_dtype l1, l2, out;
    ub4 k1, k2, h1, h2;
  } instr[] = {{0, V1, V1, SB1, 0, 0, 0, 0},    {1, V1, V1, SB1, 0, 0, 0, 1},
               {2, V1, V1, SB1, 0, 0, 1, 0},    {4, V1, V1, SB1, 0, 1, 0, 0},
               {8, V1, V1, SB1, 1, 0, 0, 0},    {16, V1, V1, SB2, 0, 0, 0, 0},
               {48, V1, V1, SB8, 0, 0, 0, 0},   {64, V1, V1, UB1, 0, 0, 0, 0},
               {128, V1, V2, SB1, 0, 0, 0, 0},  {512, V2, V1, SB1, 0, 0, 0, 0},
               {1536, V8, V1, SB1, 0, 0, 0, 0}, {2047, V8, V8, UB8, 1, 1, 1, 1}};
  for (const auto &c : instr)
    EXPECT_EQ(vxlmpr_instr_vlen_fp_get(&reg_, c.l1, c.l2, c.out, c.k1, c.k2, c.h1, c.h2),
              fp[c.entry])
        << c.entry;
  EXPECT_EQ(vxlmpr_find_in_set_fp_get(&reg_, V1, V2, FIS, 0, 1, 0, 0),
            reg_.vxlmpr_find_in_set_ctx->fp_vxlmpr_find_in_set_ctx[20]);
  // Values in no list.
  EXPECT_EQ(vxlmpr_instr_vlen_fp_get(&reg_, VXLMPR_DTYPE_SB4, V1, SB8, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(vxlmpr_instr_vlen_fp_get(&reg_, V1, V1, VXLMPR_DTYPE_DOUBLE, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(vxlmpr_instr_vlen_fp_get(&reg_, V1, V1, SB8, 2, 0, 0, 0), nullptr);
  EXPECT_EQ(vxlmpr_find_in_set_fp_get(&reg_, V1, V1, VXLOQC_OPT_TYPE_INSTR, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(vxlmpr_find_in_set_fp_get(&reg_, VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, V1, FIS, 0, 0, 0, 0),
            nullptr);
}

// The five INSTR classes: an axis a class ignores gives one kernel, the classes (and the result
// widths) give different ones. FIND_IN_SET's 112 NULL-constant entries are one kernel.
TEST_F(StringSearchTest, SharingClasses) {
  for (vxlmpr_dtype out : kResults) {
    std::set<Fn> col_const, const_col, const_const, null_const;
    for (vxlmpr_dtype l : kLatypes)
      for (ub4 h : {0u, 1u}) {
        col_const.insert(vxlmpr_instr_vlen_fp_get(&reg_, V2, l, out, 0, 1, h, 0));
        const_col.insert(vxlmpr_instr_vlen_fp_get(&reg_, l, V4, out, 1, 0, 0, h));
        for (vxlmpr_dtype m : kLatypes) {
          const_const.insert(vxlmpr_instr_vlen_fp_get(&reg_, l, m, out, 1, 1, 0, 0));
          for (ub4 o : {0u, 1u}) {
            null_const.insert(vxlmpr_instr_vlen_fp_get(&reg_, l, m, out, 1, o, 1, h));
            null_const.insert(vxlmpr_instr_vlen_fp_get(&reg_, l, m, out, o, 1, h, 1));
          }
        }
      }
    // has_nulls1 of the str column selects no other behaviour here: an all-ones length is NULL
    // whatever the axis says.
    EXPECT_EQ(col_const.size(), 1u);
    EXPECT_EQ(const_col.size(), 1u);
    EXPECT_EQ(const_const.size(), 1u);
    EXPECT_EQ(null_const.size(), 1u);
    std::set<Fn> classes{*col_const.begin(), *const_col.begin(), *const_const.begin(),
                         *null_const.begin(),
                         vxlmpr_instr_vlen_fp_get(&reg_, V2, V4, out, 0, 0, 1, 1)};
    EXPECT_EQ(classes.size(), 5u);
  }
  std::set<Fn> nulls;
  const Fn *fp = reg_.vxlmpr_find_in_set_ctx->fp_vxlmpr_find_in_set_ctx;
  for (ub4 e = 0; e < 256; ++e)
    if (((e >> 3) & 1 && (e >> 1) & 1) || ((e >> 2) & 1 && e & 1)) nulls.insert(fp[e]);
  EXPECT_EQ(nulls.size(), 1u);
  EXPECT_EQ(nulls.count(fp[20]), 0u);
}

// ---- INSTR ----

TEST_F(StringSearchTest, InstrWorkedRows) {
  EXPECT_EQ(Run(true, V({"hello", "abc", "ab", "", "", "abc", "hello", nullptr}),
                V({"lo", "c", "abc", "", "a", "", "xyz", "a"}), false, kBinary),
            (Results{4, 3, 0, 1, 0, 1, 0, std::nullopt}));
  // Case-insensitive: 'Y' matches 'y'; binary: it does not.
  EXPECT_EQ(Run(true, V({"xyz"}), V({"Y"}), true, kSwedishCi), (Results{2}));
  EXPECT_EQ(Run(true, V({"xyz"}), V({"Y"}), true, kLatin1Bin), (Results{0}));
  // Characters, not bytes: the euro sign and the G clef take 3 and 4 bytes.
  EXPECT_EQ(Run(true,
                V({"\xe2\x82\xac"
                   "a\xf0\x9d\x84\x9e"
                   "b",
                   "\xc3\xa9t\xc3\xa9"}),
                V({"b", "t\xc3\xa9"}), false, kUtf8mb4Bin),
            (Results{4, 2}));
}

// str 'abc' ends the data exactly; substr 'c' then a 2-byte letter: the candidate at 'b' has
// two bytes of str left for a three-byte substr, so no compare reads past str (ASan).
TEST_F(StringSearchTest, InstrMultiByteTailReadsNothingPastStr) {
  const std::string sub = "c\xc3\xa9";
  std::unique_ptr<ub1[]> bytes(new ub1[3]);
  memcpy(bytes.get(), "abc", 3);
  ub1 la = 3;
  vxlmqx_col_t str{};
  str.data_vxlmqx_col = bytes.get();
  str.la_vxlmqx_col = &la;
  str.charset_vxlmqx_col = vxlostr_get_charset_by_id(kUtf8mb4Bin);
  Operand b = Constant(sub, kUtf8mb4Bin);
  Out out(1);
  ASSERT_EQ(Call(vxlmpr_instr_vlen_fp_get(&reg_, V1, V1, VXLMPR_DTYPE_SB8, 0, 1, 0, 0), &str,
                 b.col(), out, 1),
            OK);
  EXPECT_EQ(out.Read(1), (Results{0}));
}

// NULL rows on either side move only the other operand; a NULL constant (its axis) makes every
// row NULL with slot 0; bits land at start + row; the position keeps its low bytes.
TEST_F(StringSearchTest, InstrNullsConstantsAndNarrowResults) {
  Operand s = Column(V({"abc", nullptr, "xy", "q"}), V2, kBinary);
  Operand t = Column(V({"c", "zz", nullptr, "q"}), V1, kBinary);
  Out out(4, 1, 5);
  ASSERT_EQ(Call(vxlmpr_instr_vlen_fp_get(&reg_, V2, V1, VXLMPR_DTYPE_UB2, 0, 0, 1, 1), s.col(),
                 t.col(), out, 4),
            OK);
  EXPECT_EQ(out.Slot<ub2>(0), 3);
  EXPECT_TRUE(out.Null(1) && out.Null(2) && !out.Null(0) && !out.Null(3));
  EXPECT_EQ(out.Slot<ub2>(1), 0);
  EXPECT_EQ(out.Slot<ub2>(3), 1);
  EXPECT_EQ(out.bits[15] & 0x1f, 0);  // bits 0 .. 4 untouched

  Operand abc = Constant("abc", kBinary);
  Out all(2);
  ASSERT_EQ(Call(vxlmpr_instr_vlen_fp_get(&reg_, V1, V1, VXLMPR_DTYPE_SB4, 0, 1, 0, 1), t.col(),
                 abc.col(), all, 2),
            OK);
  EXPECT_TRUE(all.Null(0) && all.Null(1));
  EXPECT_EQ(all.Slot<sb4>(0), 0);

  // A match at character 300: 300 in two bytes, 44 in one.
  const std::string longer = std::string(299, '.') + "x";
  Operand c = Constant(longer, kLatin1Bin), x = Column(V({"x"}), V1, kLatin1Bin);
  for (auto [type, want] : {std::pair{VXLMPR_DTYPE_UB2, 300}, {VXLMPR_DTYPE_SB1, 44}}) {
    Out o(1);
    ASSERT_EQ(
        Call(vxlmpr_instr_vlen_fp_get(&reg_, V1, V1, type, 1, 0, 0, 0), c.col(), x.col(), o, 1),
        OK);
    EXPECT_EQ(type == VXLMPR_DTYPE_UB2 ? o.Slot<ub2>(0) : o.Slot<ub1>(0), want);
  }
}

// A NULL row into a result without NULL bits: 0, no bit touched, ERROR.
TEST_F(StringSearchTest, NullIntoAResultWithoutNullBitsIsAnError) {
  Operand s = Column(V({"ab", nullptr}), V1, kBinary), t = Constant("b", kBinary);
  for (bool instr : {true, false}) {
    Out out(2, 0);
    const Fn fn = instr ? vxlmpr_instr_vlen_fp_get(&reg_, V1, V1, VXLMPR_DTYPE_SB8, 0, 1, 1, 0)
                        : vxlmpr_find_in_set_fp_get(&reg_, V1, V1, FIS, 0, 1, 1, 0);
    EXPECT_EQ(Call(fn, s.col(), t.col(), out, 2), ERROR);
    EXPECT_EQ(out.Slot<sb8>(1), 0);
    EXPECT_EQ(out.bits, std::vector<ub1>(16, 0));
  }
}

// ---- FIND_IN_SET ----

// Each set as a constant and as a column value: the same elements.
TEST_F(StringSearchTest, FindInSetElements) {
  const struct {
    const char *str, *set;
    sb8 want;
    ub4 cs;
  } cases[] = {
      {"b", "a,b,c", 2, kBinary},
      {"a", "a,b,c", 1, kBinary},
      {"d", "a,b,c", 0, kBinary},
      {"a", "a,b,a", 1, kBinary},
      {"", ",a", 1, kBinary},
      {"", "a,,b", 2, kBinary},
      {"", ",", 1, kBinary},
      {"", "a,", 0, kBinary},
      {"", "", 0, kBinary},
      {"b", "a, b", 0, kBinary},
      {"b", "a,b ", 0, kLatin1Bin},
      {"B", "a,b", 2, kSwedishCi},
      {"a,b", "a,b", 0, kBinary},
      {"c", "a,bc,c", 3, kBinary},
      {"\xc3\xa9", "e,\xc3\xa9", 2, kUtf8mb4Bin},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.str) + " in '" + c.set + "'");
    EXPECT_EQ(Run(false, V({c.str}), V({c.set}), true, c.cs), (Results{c.want}));
    EXPECT_EQ(Run(false, V({c.str}), V({c.set}), false, c.cs), (Results{c.want}));
  }
}

TEST_F(StringSearchTest, FindInSetNullRowsMoveTheOtherOperand) {
  EXPECT_EQ(
      Run(false, V({"a", nullptr, "c", "x"}), V({"b,a", "a", nullptr, "y,x"}), false, kBinary),
      (Results{2, std::nullopt, std::nullopt, 2}));
  Operand s = Column(V({"a", "b"}), V1, kBinary), n = Constant(std::nullopt, kBinary);
  Out out(2);
  ASSERT_EQ(
      Call(vxlmpr_find_in_set_fp_get(&reg_, V1, V1, FIS, 0, 1, 0, 1), s.col(), n.col(), out, 2),
      OK);
  EXPECT_TRUE(out.Null(0) && out.Null(1));
}

}  // namespace

}  // namespace kernels_string_search_test
