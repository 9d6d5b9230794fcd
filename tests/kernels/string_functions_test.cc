// The string function families (GREATEST/LEAST, STRCMP, CONCAT, CONCAT_WS) through their
// lookups: the worked table entries and values in no list; every entry of the four families on
// small tiles against a byte-string model (binary and latin1_bin) with every length width, NULL
// rows in either operand, empty values, constants and NULL constants, none allocating; the
// cursor and outcome examples; the collation cases; and the result rule of the string-column
// policies (a value that does not fit, a result area one byte short, a NULL into a result
// without NULLs, an all-ones length in a column that says it has none, a long constant).
#include "kernels/string/string_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "support/splitmix.h"
#include "types/string_bridge.h"
#include "varlen_results.h"
#include "varlen_tiles.h"

namespace kernels_string_functions_test {

namespace {

using Value = std::optional<std::string>;
using Fn = vxlmpr_vlen_greatest_least_fp;
using vxltest::SplitMix64;

constexpr ub4 kBinary = 63;         // bytes, then lengths (NO PAD)
constexpr ub4 kLatin1Bin = 47;      // bytes, the shorter padded with spaces (PAD SPACE)
constexpr ub4 kSwedishCi = 8;       // latin1_swedish_ci: case-insensitive, PAD SPACE
constexpr ub4 kUtf8mb4_0900 = 255;  // utf8mb4_0900_ai_ci: NO PAD
constexpr vxlmpr_dtype UB1 = VXLMPR_DTYPE_VLEN_LATYPE_UB1, UB2 = VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                       UB4 = VXLMPR_DTYPE_VLEN_LATYPE_UB4, UB8 = VXLMPR_DTYPE_VLEN_LATYPE_UB8;
constexpr vxlmpr_dtype kLatypes[] = {UB1, UB2, UB4, UB8};
constexpr ub1 OK = VXLMPR_DTYPE_RET_OK, OUT_OF_RANGE = VXLMPR_DTYPE_RET_OUT_OF_RANGE,
              ERROR = VXLMPR_DTYPE_RET_ERROR;

size_t Width(vxlmpr_dtype t) {
  return size_t{1} << (t - UB1);
}

// ---- The model ----

int ModelCompare(ub4 collation, const std::string &a, const std::string &b) {
  if (collation == kBinary) return a < b ? -1 : a > b ? 1 : 0;  // std::string: unsigned bytes
  const size_t n = std::max(a.size(), b.size());
  std::string x = a, y = b;
  x.resize(n, ' ');
  y.resize(n, ' ');
  return x < y ? -1 : x > y ? 1 : 0;
}

// ---- Operands and results ----

// An operand: a column of `width`-byte lengths or a one-row constant.
struct Operand {
  std::unique_ptr<vxltest::VarlenTile> tile;
  std::unique_ptr<vxltest::VarlenConstant> constant;
  std::vector<Value> rows;  // the value of every row (a constant repeated)
  vxlmqx_col_t *col() { return tile ? &tile->col : &constant->col; }
};

Operand Column(const std::vector<Value> &rows, size_t width, ub4 collation, boolean has_nulls = 1) {
  Operand o;
  o.tile = std::make_unique<vxltest::VarlenTile>(rows, width, collation);
  o.tile->col.has_nulls_vxlmqx_col = has_nulls;
  o.rows = rows;
  return o;
}

Operand Constant(const Value &v, ub4 nrows, ub4 collation) {
  Operand o;
  o.constant = std::make_unique<vxltest::VarlenConstant>(v, collation);
  o.rows.assign(nrows, v);
  return o;
}

using vxltest::VarlenOut;

size_t Room(const std::vector<Value> &rows) {
  size_t n = 0;
  for (const Value &v : rows) n += v ? v->size() : 0;
  return n;
}

ub1 Call(Fn fn, vxlmqx_col_t *a, vxlmqx_col_t *b, vxlmqx_col_t *c, vxlmqx_col_t *out, ub4 nrows) {
  ub1 rc = 0xff;
  EXPECT_NE(fn, nullptr);
  if (fn == nullptr) return rc;
  EXPECT_EQ(vxltest::AllocationsDuring([&] { rc = fn(a, b, c, out, nrows); }), 0u);
  return rc;
}

const char *kPool[] = {"", "a", "A", "a ", "ab", "b", " ", "abc", "\xff", "ab  ", "Z"};

Value RandomValue(SplitMix64 &rng, bool nulls) {
  if (nulls && rng.Below(4) == 0) return std::nullopt;
  return std::string(kPool[rng.Below(sizeof(kPool) / sizeof(kPool[0]))]);
}

std::vector<Value> RandomRows(SplitMix64 &rng, ub4 nrows, bool nulls) {
  std::vector<Value> rows;
  for (ub4 i = 0; i < nrows; ++i) rows.push_back(RandomValue(rng, nulls));
  return rows;
}

// One operand of a swept cell: a constant (NULL when `null_const`) or a column, NULL rows in
// a column whatever its has-NULLs flag says (the all-ones length decides).
Operand SweepOperand(SplitMix64 &rng, ub4 nrows, vxlmpr_dtype t, bool is_const, bool null_const,
                     ub4 collation) {
  if (is_const) return Constant(null_const ? Value() : RandomValue(rng, false), nrows, collation);
  return Column(RandomRows(rng, nrows, true), Width(t), collation,
                static_cast<boolean>(rng.Below(2)));
}

class StringFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_vlen_greatest_least_fp_init(&reg_);
    vxlmpr_vlen_strcmp_fp_init(&reg_);
    vxlmpr_concat_vlen_fp_init(&reg_);
    vxlmpr_concat_ws_vlen_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_concat_ws_vlen_ctx, nullptr);
    // A collation's first use loads it (allocating); the kernels' own calls allocate nothing.
    for (ub4 id : {kBinary, kLatin1Bin, kSwedishCi, kUtf8mb4_0900})
      ASSERT_NE(vxlostr_get_charset_by_id(id), nullptr) << id;
  }
  void TearDown() override {
    vxlmpr_vlen_greatest_least_fp_destroy(&reg_);
    vxlmpr_vlen_strcmp_fp_destroy(&reg_);
    vxlmpr_concat_vlen_fp_destroy(&reg_);
    vxlmpr_concat_ws_vlen_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_vlen_greatest_least_ctx, nullptr);
    EXPECT_EQ(reg_.vxlmpr_concat_ws_vlen_ctx, nullptr);
  }
  Fn GreatestLeast(vxlmpr_dtype l1, vxlmpr_dtype l2, vxlmpr_dtype l3, bool greatest, ub4 k1, ub4 k2,
                   ub4 h1, ub4 h2) {
    return vxlmpr_vlen_greatest_least_fp_get(
        &reg_, l1, l2, l3, greatest ? VXLOQC_OPT_TYPE_GREATEST : VXLOQC_OPT_TYPE_LEAST, k1, k2, h1,
        h2);
  }
  Fn Strcmp(vxlmpr_dtype l1, vxlmpr_dtype l2, ub4 k1, ub4 k2, ub4 h1, ub4 h2) {
    return vxlmpr_vlen_strcmp_fp_get(&reg_, l1, l2, VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_STRCMP, k1,
                                     k2, h1, h2);
  }
  Fn Concat(vxlmpr_dtype l1, vxlmpr_dtype l2, vxlmpr_dtype l3, ub4 k1, ub4 k2, ub4 h1, ub4 h2) {
    return vxlmpr_concat_vlen_fp_get(&reg_, l1, l2, l3, VXLOQC_OPT_TYPE_CONCAT, k1, k2, h1, h2);
  }
  Fn ConcatWs(vxlmpr_dtype l1, vxlmpr_dtype l2, vxlmpr_dtype l3, vxlmpr_dtype l4, ub4 k1, ub4 k2,
              ub4 k3) {
    return vxlmpr_concat_ws_vlen_fp_get(&reg_, l1, l2, l3, l4, k1, k2, k3);
  }
  vxlmpr_ctx_t reg_{};
};

// ---- Tables ----

TEST_F(StringFunctionsTest, WorkedEntriesStridesAndValuesInNoList) {
  const auto *gl = reg_.vxlmpr_vlen_greatest_least_ctx->fp_vxlmpr_vlen_greatest_least_ctx;
  EXPECT_EQ(GreatestLeast(UB1, UB1, UB1, true, 0, 0, 0, 0), gl[0]);
  EXPECT_EQ(GreatestLeast(UB8, UB8, UB8, false, 1, 1, 1, 1), gl[2047]);
  EXPECT_EQ(GreatestLeast(UB4, UB2, UB8, false, 1, 0, 1, 0), gl[1274]);
  EXPECT_EQ(GreatestLeast(UB1, UB1, UB1, true, 0, 0, 0, 1), gl[1]);
  EXPECT_EQ(GreatestLeast(UB2, UB1, UB1, true, 0, 0, 0, 0), gl[512]);
  const auto *sc = reg_.vxlmpr_vlen_strcmp_ctx->fp_vxlmpr_vlen_strcmp_ctx;
  EXPECT_EQ(Strcmp(UB1, UB1, 0, 0, 0, 0), sc[0]);
  EXPECT_EQ(Strcmp(UB2, UB1, 0, 1, 1, 0), sc[70]);
  EXPECT_EQ(Strcmp(UB8, UB8, 1, 1, 1, 1), sc[255]);
  const auto *cc = reg_.vxlmpr_concat_vlen_ctx->fp_vxlmpr_concat_vlen_ctx;
  EXPECT_EQ(Concat(UB1, UB1, UB1, 0, 0, 0, 0), cc[0]);
  EXPECT_EQ(Concat(UB1, UB2, UB2, 0, 1, 0, 0), cc[84]);
  EXPECT_EQ(Concat(UB2, UB4, UB8, 1, 0, 0, 0), cc[440]);
  EXPECT_EQ(Concat(UB8, UB8, UB8, 1, 1, 1, 1), cc[1023]);
  const auto *ws = reg_.vxlmpr_concat_ws_vlen_ctx->fp_vxlmpr_concat_ws_vlen_ctx;
  struct {
    ub4 entry;
    vxlmpr_dtype l1, l2, l3, l4;
    ub4 k1, k2, k3;
  } const rows[] = {{0, UB1, UB1, UB1, UB1, 0, 0, 0},   {1, UB1, UB1, UB1, UB1, 0, 0, 1},
                    {7, UB1, UB1, UB1, UB1, 1, 1, 1},   {8, UB1, UB1, UB1, UB2, 0, 0, 0},
                    {32, UB1, UB1, UB2, UB1, 0, 0, 0},  {74, UB1, UB1, UB4, UB2, 0, 1, 0},
                    {128, UB1, UB2, UB1, UB1, 0, 0, 0}, {512, UB2, UB1, UB1, UB1, 0, 0, 0},
                    {626, UB2, UB1, UB8, UB4, 0, 1, 0}, {1445, UB4, UB8, UB2, UB1, 1, 0, 1},
                    {2047, UB8, UB8, UB8, UB8, 1, 1, 1}};
  for (const auto &r : rows)
    EXPECT_EQ(ConcatWs(r.l1, r.l2, r.l3, r.l4, r.k1, r.k2, r.k3), ws[r.entry]) << r.entry;
  // Values in no list.
  EXPECT_EQ(GreatestLeast(VXLMPR_DTYPE_SB8, UB1, UB1, true, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(
      vxlmpr_vlen_greatest_least_fp_get(&reg_, UB1, UB1, UB1, VXLOQC_OPT_TYPE_STRCMP, 0, 0, 0, 0),
      nullptr);
  EXPECT_EQ(Strcmp(UB1, UB1, 2, 0, 0, 0), nullptr);
  EXPECT_EQ(vxlmpr_vlen_strcmp_fp_get(&reg_, UB1, UB1, UB1, VXLOQC_OPT_TYPE_STRCMP, 0, 0, 0, 0),
            nullptr);
  EXPECT_EQ(vxlmpr_concat_vlen_fp_get(&reg_, UB1, UB1, UB1, VXLOQC_OPT_TYPE_CONCAT_WS, 0, 0, 0, 0),
            nullptr);
  EXPECT_EQ(ConcatWs(UB1, UB1, UB1, VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, 0, 0, 0), nullptr);
  EXPECT_EQ(ConcatWs(UB1, UB1, UB1, UB1, 0, 0, 7), nullptr);
  // No entry is empty.
  for (ub4 i = 0; i < 2048; ++i) ASSERT_NE(gl[i], nullptr) << i;
  for (ub4 i = 0; i < 2048; ++i) ASSERT_NE(ws[i], nullptr) << i;
}

// ---- Every entry against the model ----

// Collations by entry: binary or latin1_bin on the first operand, the other on the second
// (which must not count).
ub4 FirstCollation(ub4 entry) {
  return entry % 2 == 0 ? kBinary : kLatin1Bin;
}
ub4 OtherCollation(ub4 c) {
  return c == kBinary ? kLatin1Bin : kBinary;
}

TEST_F(StringFunctionsTest, EveryGreatestLeastAndConcatEntryAgainstTheModel) {
  SplitMix64 rng(64);
  ub4 entry = 0;
  for (int family = 0; family < 2; ++family) {
    for (vxlmpr_dtype l1 : kLatypes)
      for (vxlmpr_dtype l2 : kLatypes)
        for (vxlmpr_dtype l3 : kLatypes)
          for (int clause = 0; clause < (family == 0 ? 2 : 1); ++clause)
            for (ub4 cell = 0; cell < 16; ++cell, ++entry) {
              const ub4 k1 = cell >> 3 & 1, k2 = cell >> 2 & 1, h1 = cell >> 1 & 1, h2 = cell & 1;
              const bool greatest = clause == 0;
              const Fn fn = family == 0 ? GreatestLeast(l1, l2, l3, greatest, k1, k2, h1, h2)
                                        : Concat(l1, l2, l3, k1, k2, h1, h2);
              const ub4 c1 = FirstCollation(entry);
              for (ub4 nrows : {0u, 1u, 9u}) {
                SCOPED_TRACE(testing::Message()
                             << "family " << family << " entry " << entry << " rows " << nrows);
                Operand a = SweepOperand(rng, nrows, l1, k1, h1, c1);
                Operand b = SweepOperand(rng, nrows, l2, k2, h2, OtherCollation(c1));
                std::vector<Value> want;
                for (ub4 i = 0; i < nrows; ++i) {
                  const Value &x = a.rows[i], &y = b.rows[i];
                  if (!x || !y)
                    want.push_back(std::nullopt);
                  else if (family == 1)
                    want.push_back(*x + *y);
                  else
                    want.push_back((ModelCompare(c1, *x, *y) > 0) == greatest ? x : y);
                }
                VarlenOut out(nrows, Width(l3), Room(want));
                ASSERT_EQ(Call(fn, a.col(), b.col(), nullptr, &out.col, nrows), OK);
                EXPECT_EQ(out.Read(nrows), want);
                if (nrows == 0) {
                  EXPECT_EQ(out.la[0], 0xa5);
                }
              }
            }
  }
}

TEST_F(StringFunctionsTest, EveryStrcmpEntryAgainstTheModel) {
  SplitMix64 rng(40201);
  ub4 entry = 0;
  for (vxlmpr_dtype l1 : kLatypes)
    for (vxlmpr_dtype l2 : kLatypes)
      for (ub4 cell = 0; cell < 16; ++cell, ++entry) {
        const ub4 k1 = cell >> 3 & 1, k2 = cell >> 2 & 1, h1 = cell >> 1 & 1, h2 = cell & 1;
        const Fn fn = Strcmp(l1, l2, k1, k2, h1, h2);
        const ub4 c1 = FirstCollation(entry);
        for (ub4 nrows : {0u, 3u, 70u}) {
          const ub4 start = static_cast<ub4>(rng.Below(16));
          SCOPED_TRACE(testing::Message()
                       << "entry " << entry << " rows " << nrows << " start " << start);
          Operand a = SweepOperand(rng, nrows, l1, k1, h1, c1);
          Operand b = SweepOperand(rng, nrows, l2, k2, h2, OtherCollation(c1));
          std::vector<sb8> values(nrows + 1, 0x5a5a);
          std::vector<ub1> bits((start + nrows) / 8 + 3, 0xa5);
          vxlmqx_col_t out{};
          out.data_vxlmqx_col = reinterpret_cast<ub1 *>(values.data());
          out.has_nulls_vxlmqx_col = 1;
          out.nullbitvec_vxlmqx_col = bits.data() + bits.size() - 1;
          out.nullbitvec_startidx_vxlmqx_col = start;
          const std::vector<ub1> before = bits;
          ASSERT_EQ(Call(fn, a.col(), b.col(), nullptr, &out, nrows), OK);
          auto bit = [&](const std::vector<ub1> &v, ub8 b) {
            return (v[v.size() - 1 - (b >> 3) - 1] >> (b & 7)) & 1;
          };
          for (ub8 j = 0; j < (bits.size() - 1) * 8; ++j) {
            if (j >= start && j < start + nrows) continue;
            ASSERT_EQ(bit(bits, j), bit(before, j)) << "bit " << j << " outside the tile";
          }
          for (ub4 i = 0; i < nrows; ++i) {
            const Value &x = a.rows[i], &y = b.rows[i];
            const bool null = !x || !y;
            EXPECT_EQ(bit(bits, start + i), null ? 1 : 0) << i;
            EXPECT_EQ(values[i], null ? 0x5a5a : ModelCompare(c1, *x, *y)) << i;
          }
          EXPECT_EQ(values[nrows], 0x5a5a);
        }
      }
}

TEST_F(StringFunctionsTest, EveryConcatWsEntryAgainstTheModel) {
  SplitMix64 rng(45101);
  ub4 entry = 0;
  for (vxlmpr_dtype l1 : kLatypes)
    for (vxlmpr_dtype l2 : kLatypes)
      for (vxlmpr_dtype l3 : kLatypes)
        for (vxlmpr_dtype l4 : kLatypes)
          for (ub4 cell = 0; cell < 8; ++cell, ++entry) {
            const ub4 k1 = cell >> 2 & 1, k2 = cell >> 1 & 1, k3 = cell & 1;
            const Fn fn = ConcatWs(l1, l2, l3, l4, k1, k2, k3);
            for (ub4 nrows : {0u, 9u}) {
              SCOPED_TRACE(testing::Message() << "entry " << entry << " rows " << nrows);
              // A constant is NULL only where its flag is exactly 1; 2 is a value.
              auto operand = [&](vxlmpr_dtype t, ub4 k) {
                if (k == 0)
                  return Column(RandomRows(rng, nrows, true), Width(t), kBinary,
                                static_cast<boolean>(rng.Below(3)));
                const ub8 r = rng.Below(4);
                Operand o = Constant(r == 0 ? Value() : RandomValue(rng, false), nrows, kBinary);
                if (r == 1) o.constant->col.has_nulls_vxlmqx_col = 2;
                return o;
              };
              Operand a = operand(l1, k1), s = operand(l2, k2), b = operand(l3, k3);
              std::vector<Value> want;
              for (ub4 i = 0; i < nrows; ++i) {
                const Value &x = a.rows[i], &sep = s.rows[i], &y = b.rows[i];
                if (!sep)
                  want.push_back(std::nullopt);
                else
                  want.push_back(x.value_or("") + (x && y ? *sep : "") + y.value_or(""));
              }
              VarlenOut out(nrows, Width(l4), Room(want));
              ASSERT_EQ(Call(fn, a.col(), s.col(), b.col(), &out.col, nrows), OK);
              EXPECT_EQ(out.Read(nrows), want);
            }
          }
}

// ---- Worked examples ----

TEST_F(StringFunctionsTest, ANullInOneOperandStillMovesTheOther) {
  // CONCAT: ('ab', 'c'), (NULL, 'de'), ('', 'f') into 1-byte lengths: 'abcf', lengths 3, 255, 1.
  Operand a = Column({"ab", std::nullopt, ""}, 1, kBinary);
  Operand b = Column({"c", "de", "f"}, 1, kBinary, 0);
  VarlenOut out(3, 1, 4);
  ASSERT_EQ(Call(Concat(UB1, UB1, UB1, 0, 0, 1, 0), a.col(), b.col(), nullptr, &out.col, 3), OK);
  EXPECT_EQ(std::string(out.data.begin(), out.data.end()), "abcf");
  EXPECT_EQ(out.la[0], 3);
  EXPECT_EQ(out.la[1], 255);
  EXPECT_EQ(out.la[2], 1);
  // CONCAT_WS with 4-byte first strings and separators: a NULL separator consumes the strings
  // of its row, a NULL string consumes the separator of its row.
  Operand f = Column({"x", "y", std::nullopt, "w", std::nullopt}, 4, kBinary);
  Operand s = Column({"-", std::nullopt, "+", "*", "/"}, 4, kBinary);
  Operand g = Column({"1", "2", "3", std::nullopt, std::nullopt}, 2, kBinary);
  VarlenOut ws(5, 4, 16);
  ASSERT_EQ(Call(ConcatWs(UB4, UB4, UB2, UB4, 0, 0, 0), f.col(), s.col(), g.col(), &ws.col, 5), OK);
  EXPECT_EQ(ws.Read(5), (std::vector<Value>{"x-1", std::nullopt, "3", "w", ""}));
  // Both strings constant, separator a column; and a constant 'ab', 'cde' repeated.
  Operand ka = Constant("ab", 3, kBinary), kb = Constant("cde", 3, kBinary);
  VarlenOut two(3, 8, 15);
  ASSERT_EQ(Call(Concat(UB8, UB2, UB8, 1, 1, 0, 0), ka.col(), kb.col(), nullptr, &two.col, 3), OK);
  EXPECT_EQ(std::string(two.data.begin(), two.data.end()), "abcdeabcdeabcde");
}

TEST_F(StringFunctionsTest, CollationsDecideTiesAndTrailingSpaces) {
  // GREATEST('a', 'A') is 'A' and LEAST is 'a' under a case-insensitive collation: a tie takes
  // operand 2 for GREATEST and operand 1 for LEAST. The second operand's collation is not read.
  for (bool greatest : {true, false}) {
    Operand a = Column({"a", "a ", "b"}, 1, kSwedishCi);
    Operand b = Column({"A", "A", "a"}, 2, kBinary);
    VarlenOut out(3, 1, 8);
    ASSERT_EQ(Call(GreatestLeast(UB1, UB2, UB1, greatest, 0, 0, 0, 0), a.col(), b.col(), nullptr,
                   &out.col, 3),
              OK);
    EXPECT_EQ(out.Read(3), greatest ? (std::vector<Value>{"A", "A", "b"})
                                    : (std::vector<Value>{"a", "a ", "a"}));
  }
  // STRCMP('a', 'a '): 0 under PAD SPACE, -1 under binary and under a NO PAD collation; a
  // constant left operand's collation governs.
  struct {
    ub4 collation;
    sb8 want, want_case;  // 'a' against 'a ', against 'A'
  } const cases[] = {
      {kSwedishCi, 0, 0}, {kLatin1Bin, 0, 1}, {kBinary, -1, 1}, {kUtf8mb4_0900, -1, 0}};
  for (const auto &c : cases) {
    Operand a = Constant("a", 2, c.collation);
    Operand b = Column({"a ", "A"}, 1, kBinary);
    sb8 v[2] = {7, 7};
    vxlmqx_col_t out{};
    out.data_vxlmqx_col = reinterpret_cast<ub1 *>(v);
    ASSERT_EQ(Call(Strcmp(UB4, UB1, 1, 0, 0, 0), a.col(), b.col(), nullptr, &out, 2), OK);
    EXPECT_EQ(v[0], c.want) << c.collation;
    EXPECT_EQ(v[1], c.want_case) << c.collation;
  }
  // A first operand without a collation: ERROR, nothing written.
  Operand a = Column({"a"}, 1, 0x7fff);
  Operand b = Column({"b"}, 1, kBinary);
  VarlenOut out(1, 1, 1);
  EXPECT_EQ(
      Call(GreatestLeast(UB1, UB1, UB1, true, 0, 0, 0, 0), a.col(), b.col(), nullptr, &out.col, 1),
      ERROR);
  EXPECT_EQ(out.la[0], 0xa5);
}

// ---- The result rule ----

TEST_F(StringFunctionsTest, AValueThatDoesNotFitItsLengthIsNeverStored) {
  const std::string k200(200, 'x'), k100(100, 'y'), k54(54, 'z'), k55(55, 'w');
  // 200 + 100 bytes into 1-byte lengths: NULL and OUT_OF_RANGE, the next row intact; 254 is
  // stored, 255 never (the marker, or 0 in a result without NULLs).
  Operand a = Column({k200, "p", k200, k200}, 1, kBinary);
  Operand b = Column({k100, "q", k54, k55}, 1, kBinary);
  for (boolean nulls : {boolean{1}, boolean{0}}) {
    VarlenOut out(4, 1, 1000, nulls);
    ASSERT_EQ(Call(Concat(UB1, UB1, UB1, 0, 0, 1, 1), a.col(), b.col(), nullptr, &out.col, 4),
              OUT_OF_RANGE);
    const ub1 lost = nulls ? 255 : 0;
    EXPECT_EQ(out.la[0], lost);
    EXPECT_EQ(out.la[1], 2);
    EXPECT_EQ(out.la[2], 254);
    EXPECT_EQ(out.la[3], lost);
    EXPECT_EQ(std::string(out.data.begin(), out.data.begin() + 256), "pq" + k200 + k54);
  }
  // CONCAT_WS of 100 + 54 + 100 into 1-byte lengths is 254 bytes; 100 + 55 + 100 is not stored.
  Operand f = Column({k100, k100}, 2, kBinary);
  Operand s = Column({k54, k55}, 2, kBinary);
  VarlenOut ws(2, 1, 600);
  ASSERT_EQ(Call(ConcatWs(UB2, UB2, UB2, UB1, 0, 0, 0), f.col(), s.col(), f.col(), &ws.col, 2),
            OUT_OF_RANGE);
  EXPECT_EQ(ws.la[0], 254);
  EXPECT_EQ(ws.la[1], 255);
  // GREATEST of a 255-byte value (2-byte lengths) into 1-byte lengths.
  Operand g = Column({std::string(255, 'b'), "c"}, 2, kBinary);
  Operand h = Column({"a", "a"}, 2, kBinary);
  VarlenOut gl(2, 1, 300);
  ASSERT_EQ(
      Call(GreatestLeast(UB2, UB2, UB1, true, 0, 0, 0, 0), g.col(), h.col(), nullptr, &gl.col, 2),
      OUT_OF_RANGE);
  EXPECT_EQ(gl.Read(2), (std::vector<Value>{std::nullopt, "c"}));
}

TEST_F(StringFunctionsTest, AResultAreaOneByteShortIsNeverOverrun) {
  SplitMix64 rng(7);
  for (int family = 0; family < 3; ++family) {
    const std::vector<Value> x = {"abc", "", "de", "f"}, y = {"1", "23", "", "4"};
    std::vector<Value> want;
    for (size_t i = 0; i < x.size(); ++i)
      want.push_back(family == 0   ? *x[i] + *y[i]
                     : family == 1 ? *x[i] + "," + *y[i]
                                   : std::max(*x[i], *y[i]));
    const size_t room = Room(want);
    Operand a = Column(x, 1, kBinary), b = Column(y, 8, kBinary), sep = Constant(",", 4, kBinary);
    VarlenOut out(4, 2, room - 1);
    const ub1 rc =
        family == 0
            ? Call(Concat(UB1, UB8, UB2, 0, 0, 0, 0), a.col(), b.col(), nullptr, &out.col, 4)
        : family == 1
            ? Call(ConcatWs(UB1, UB4, UB8, UB2, 0, 1, 0), a.col(), sep.col(), b.col(), &out.col, 4)
            : Call(GreatestLeast(UB1, UB8, UB2, true, 0, 0, 0, 0), a.col(), b.col(), nullptr,
                   &out.col, 4);
    EXPECT_EQ(rc, OUT_OF_RANGE) << family;
    want.back() = std::nullopt;
    EXPECT_EQ(out.Read(4), want) << family;
  }
}

// The result's header declares its longest value (a host sizes its buffers by it): a longer
// value is not stored (NULL, or empty in a result without NULLs) and the call returns
// OUT_OF_RANGE, though the data area has room; a value of exactly the width is stored.
TEST_F(StringFunctionsTest, AValueLongerThanTheDeclaredWidthIsNeverStored) {
  const std::vector<Value> x = {"ab", "abc", "", "abcde", "zzzzz", "a"},
                           y = {"cd", "de", "xyzw", "f", "a", ""};
  const ub4 n = static_cast<ub4>(x.size()), declared = 4;
  for (int family = 0; family < 3; ++family)
    for (boolean nulls : {boolean{1}, boolean{0}}) {
      SCOPED_TRACE(testing::Message() << "family " << family << " nulls " << int{nulls});
      std::vector<Value> want;
      bool lost = false;
      for (ub4 i = 0; i < n; ++i) {
        const std::string v = family == 0   ? *x[i] + *y[i]
                              : family == 1 ? *x[i] + "," + *y[i]
                                            : std::max(*x[i], *y[i]);
        lost = lost || v.size() > declared;
        want.push_back(v.size() <= declared ? Value(v) : nulls ? Value() : Value(""));
      }
      Operand a = Column(x, 2, kBinary), b = Column(y, 1, kBinary), sep = Constant(",", n, kBinary);
      VarlenOut out(n, 2, 64, nulls);
      out.Declare(declared);
      const ub1 rc = family == 0   ? Call(Concat(UB2, UB1, UB2, 0, 0, 0, 0), a.col(), b.col(),
                                          nullptr, &out.col, n)
                     : family == 1 ? Call(ConcatWs(UB2, UB4, UB1, UB2, 0, 1, 0), a.col(), sep.col(),
                                          b.col(), &out.col, n)
                                   : Call(GreatestLeast(UB2, UB1, UB2, true, 0, 0, 0, 0), a.col(),
                                          b.col(), nullptr, &out.col, n);
      ASSERT_TRUE(lost);
      EXPECT_EQ(rc, OUT_OF_RANGE);
      EXPECT_EQ(out.Read(n), want);
    }
}

TEST_F(StringFunctionsTest, NullsAResultCannotCarryAndMarkersInColumnsWithoutNulls) {
  // An all-ones length in a column whose flag says it has no NULLs is a NULL row that moves
  // no position (CONCAT_WS reads the flag as 1-only; GREATEST by its axis).
  Operand f = Column({"ab", std::nullopt, "cd"}, 1, kBinary, 0);
  Operand s = Constant("-", 3, kBinary);
  Operand g = Column({"1", "2", "3"}, 1, kBinary, 0);
  VarlenOut ws(3, 1, 16);
  ASSERT_EQ(Call(ConcatWs(UB1, UB1, UB1, UB1, 0, 1, 0), f.col(), s.col(), g.col(), &ws.col, 3), OK);
  EXPECT_EQ(ws.Read(3), (std::vector<Value>{"ab-1", "2", "cd-3"}));
  VarlenOut gl(3, 1, 16);
  ASSERT_EQ(
      Call(GreatestLeast(UB1, UB1, UB1, false, 0, 0, 0, 0), f.col(), g.col(), nullptr, &gl.col, 3),
      OK);
  EXPECT_EQ(gl.Read(3), (std::vector<Value>{"1", std::nullopt, "3"}));
  // A NULL row into a result without NULLs: the empty string and ERROR, no marker.
  VarlenOut plain(3, 2, 16, 0);
  ASSERT_EQ(Call(Concat(UB1, UB1, UB2, 0, 0, 0, 0), f.col(), g.col(), nullptr, &plain.col, 3),
            ERROR);
  EXPECT_EQ(plain.Length(1), 0u);
  EXPECT_EQ(plain.Read(3), (std::vector<Value>{"ab1", "", "cd3"}));
  Operand null_const = Constant(std::nullopt, 2, kBinary);
  VarlenOut fill(2, 4, 0, 0);
  ASSERT_EQ(
      Call(Concat(UB1, UB1, UB4, 0, 1, 0, 1), f.col(), null_const.col(), nullptr, &fill.col, 2),
      ERROR);
  EXPECT_EQ(fill.Length(0), 0u);
  // STRCMP into a result without NULL bits never touches a vector (there is none): NULL rows
  // get 0 and ERROR; a NULL constant likewise.
  sb8 v[3] = {9, 9, 9};
  vxlmqx_col_t out{};
  out.data_vxlmqx_col = reinterpret_cast<ub1 *>(v);
  ASSERT_EQ(Call(Strcmp(UB1, UB1, 0, 0, 1, 0), f.col(), g.col(), nullptr, &out, 3), ERROR);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[2], 1);
  ASSERT_EQ(Call(Strcmp(UB1, UB1, 0, 1, 0, 1), f.col(), null_const.col(), nullptr, &out, 2), ERROR);
  ASSERT_EQ(Call(Strcmp(UB1, UB1, 0, 0, 0, 0), g.col(), g.col(), nullptr, &out, 3), OK);
}

TEST_F(StringFunctionsTest, AConstantsLengthIsReadWhole) {
  // A 300-byte constant with 1-byte lengths (and a 70,000-byte one with 2-byte lengths) is
  // read whole: the result follows the result rule.
  const std::string k300(300, 'k');
  Operand a = Column({"a", std::nullopt, "b"}, 1, kBinary);
  Operand k = Constant(k300, 3, kBinary);
  VarlenOut out(3, 2, 700);
  ASSERT_EQ(Call(Concat(UB1, UB1, UB2, 0, 1, 1, 0), a.col(), k.col(), nullptr, &out.col, 3), OK);
  EXPECT_EQ(out.Read(3), (std::vector<Value>{"a" + k300, std::nullopt, "b" + k300}));
  VarlenOut narrow(3, 1, 700);
  ASSERT_EQ(Call(Concat(UB1, UB1, UB1, 0, 1, 1, 0), a.col(), k.col(), nullptr, &narrow.col, 3),
            OUT_OF_RANGE);
  EXPECT_EQ(narrow.Read(3), (std::vector<Value>{std::nullopt, std::nullopt, std::nullopt}));
  const std::string k70000(70000, 'm');
  Operand big = Constant(k70000, 1, kBinary);
  Operand one = Column({"z"}, 2, kBinary);
  VarlenOut wide(1, 4, 70301);
  ASSERT_EQ(
      Call(ConcatWs(UB2, UB2, UB2, UB4, 1, 1, 0), big.col(), k.col(), one.col(), &wide.col, 1), OK);
  EXPECT_EQ(wide.Length(0), 70000u + 300 + 1);
}

}  // namespace

}  // namespace kernels_string_functions_test
