// The one-string families through their lookups: the worked entries, values in no list; the
// fault rules as built: CAST AS CHAR's headers without a text path, positive exponents (their
// zeros written, a text past a row's room refused),
// CONVERT's limits (no byte past the limit or the area, the failure forms, unknown character
// sets and sets not loaded, the binary copy held to the limits, padded slots), LENGTH's NULL
// bits, LOWER/UPPER under a growing mapping and with an unreadable first byte, TRIM into
// narrower lengths and of the spaces of wide character sets, the cast to DOUBLE/FLOAT into
// results with and without NULL bits. Every entry of the eight families runs once without
// allocating; every call, run alone too (the fixture loads the sets as plan set-up does).
// Values against Python: string_unary_check.py.
#include "kernels/string/string_unary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "alloc_counter.h"
#include "header_stack.h"
#include "types/string_bridge.h"
#include "varlen_results.h"
#include "varlen_tiles.h"

namespace kernels_string_unary_test {

namespace {

using Value = std::optional<std::string>;
using Fn = vxlmpr_cast_as_varchar_fp;
using vxltest::HeaderStack;

constexpr ub4 kLatin1 = 8, kUtf8mb4 = 45, kBinary = 63, kTurkish = 233;
constexpr vxlmpr_dtype V1 = VXLMPR_DTYPE_VLEN_LATYPE_UB1, V2 = VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                       V4 = VXLMPR_DTYPE_VLEN_LATYPE_UB4, V8 = VXLMPR_DTYPE_VLEN_LATYPE_UB8,
                       P1 = VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, P2 = VXLMPR_DTYPE_PVCHAR_LTYPE_UB2;
constexpr vxloqc_opt_type CONVERT = VXLOQC_OPT_TYPE_CONVERT, UPPER = VXLOQC_OPT_TYPE_UPPER,
                          LOWER = VXLOQC_OPT_TYPE_LOWER, TRIM = VXLOQC_OPT_TYPE_TRIM,
                          LTRIM = VXLOQC_OPT_TYPE_LTRIM, RTRIM = VXLOQC_OPT_TYPE_RTRIM;
constexpr ub1 OK = VXLMPR_DTYPE_RET_OK, OUT_OF_RANGE = VXLMPR_DTYPE_RET_OUT_OF_RANGE,
              ERROR = VXLMPR_DTYPE_RET_ERROR;

std::vector<Value> V(std::initializer_list<const char *> rows) {
  std::vector<Value> out;
  for (const char *r : rows) out.emplace_back(r ? Value(r) : std::nullopt);
  return out;
}

class StringUnaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_cast_as_varchar_fp_init(&reg_);
    vxlmpr_convert_vlen_fp_init(&reg_);
    vxlmpr_convert_pvar_fp_init(&reg_);
    vxlmpr_length_vlen_fp_init(&reg_);
    vxlmpr_char_length_vlen_fp_init(&reg_);
    vxlmpr_lower_upper_fp_init(&reg_);
    vxlmpr_trim_fp_init(&reg_);
    vxlmpr_vlen_cast_to_double_fp_init(&reg_);
    // As plan set-up does for a plan's string encodings: a kernel only finds a loaded set.
    for (ub4 id : {kLatin1, kUtf8mb4, kBinary, kTurkish})
      ASSERT_NE(vxlostr_get_charset_by_id(id), nullptr);
  }
  void TearDown() override {
    vxlmpr_cast_as_varchar_fp_destroy(&reg_);
    vxlmpr_convert_vlen_fp_destroy(&reg_);
    vxlmpr_convert_pvar_fp_destroy(&reg_);
    vxlmpr_length_vlen_fp_destroy(&reg_);
    vxlmpr_char_length_vlen_fp_destroy(&reg_);
    vxlmpr_lower_upper_fp_destroy(&reg_);
    vxlmpr_trim_fp_destroy(&reg_);
    vxlmpr_vlen_cast_to_double_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_lower_upper_ctx, nullptr);
  }
  // One call with no allocation; its status.
  static ub1 Call(Fn fn, vxlmqx_col_t *in, vxlmqx_col_t *second, vxlmqx_col_t *out, ub4 nrows) {
    ub1 rc = 0xee;
    EXPECT_NE(fn, nullptr);
    if (fn == nullptr) return rc;
    EXPECT_EQ(vxltest::AllocationsDuring([&] { rc = fn(in, second, nullptr, out, nrows); }), 0u);
    return rc;
  }
  vxlmpr_ctx_t reg_{};
};

// ---- The tables ----

TEST_F(StringUnaryTest, WorkedEntriesAndValuesInNoList) {
  const auto *cast = reg_.vxlmpr_cast_as_varchar_ctx->fp_vxlmpr_cast_as_varchar_ctx;
  EXPECT_EQ(vxlmpr_cast_as_varchar_fp_get(&reg_, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_UB8, V2, 0, 1),
            cast[69]);
  EXPECT_EQ(vxlmpr_cast_as_varchar_fp_get(&reg_, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_SB8, V4, 1, 0),
            cast[282]);
  EXPECT_EQ(vxlmpr_cast_as_varchar_fp_get(&reg_, VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_SB8, V8, 1, 1),
            cast[319]);
  const auto *conv = reg_.vxlmpr_convert_vlen_ctx->fp_vxlmpr_convert_vlen_ctx;
  EXPECT_EQ(vxlmpr_convert_vlen_fp_get(&reg_, V2, V4, CONVERT, 1), conv[(1 * 4 + 2) * 2 + 1]);
  const auto *pconv = reg_.vxlmpr_convert_pvar_ctx->fp_vxlmpr_convert_pvar_ctx;
  EXPECT_EQ(vxlmpr_convert_pvar_fp_get(&reg_, P2, P1, CONVERT, 0), pconv[(1 * 4 + 0) * 2 + 0]);
  const auto *len = reg_.vxlmpr_length_vlen_ctx->fp_vxlmpr_length_vlen_ctx;
  EXPECT_EQ(vxlmpr_length_vlen_fp_get(&reg_, V2, VXLMPR_DTYPE_UB4, 0, 1), len[57]);
  EXPECT_EQ(vxlmpr_length_vlen_fp_get(&reg_, V8, VXLMPR_DTYPE_UB8, 1, 1), len[127]);
  const auto *chl = reg_.vxlmpr_char_length_vlen_ctx->fp_vxlmpr_char_length_vlen_ctx;
  EXPECT_EQ(vxlmpr_char_length_vlen_fp_get(&reg_, V2, VXLMPR_DTYPE_UB4, 0, 1), chl[57]);
  const auto *lu = reg_.vxlmpr_lower_upper_ctx->fp_vxlmpr_lower_upper_ctx;
  EXPECT_EQ(vxlmpr_lower_upper_fp_get(&reg_, V1, V1, UPPER, 0), lu[0]);
  EXPECT_EQ(vxlmpr_lower_upper_fp_get(&reg_, V2, V4, LOWER, 1), lu[27]);
  EXPECT_EQ(vxlmpr_lower_upper_fp_get(&reg_, V8, V8, LOWER, 1), lu[63]);
  const auto *tr = reg_.vxlmpr_trim_ctx->fp_vxlmpr_trim_ctx;
  EXPECT_EQ(vxlmpr_trim_fp_get(&reg_, V1, V1, TRIM, 0), tr[0]);
  EXPECT_EQ(vxlmpr_trim_fp_get(&reg_, V1, V2, RTRIM, 1), tr[11]);
  EXPECT_EQ(vxlmpr_trim_fp_get(&reg_, V2, V2, RTRIM, 1), tr[23]);
  const auto *dbl = reg_.vxlmpr_vlen_cast_to_double_ctx->fp_vxlmpr_vlen_cast_to_double_ctx;
  EXPECT_EQ(vxlmpr_vlen_cast_to_double_fp_get(&reg_, V1, VXLMPR_DTYPE_FLOAT, 0), dbl[0]);
  EXPECT_EQ(vxlmpr_vlen_cast_to_double_fp_get(&reg_, V4, VXLMPR_DTYPE_DOUBLE, 1), dbl[11]);
  EXPECT_EQ(vxlmpr_vlen_cast_to_double_fp_get(&reg_, V8, VXLMPR_DTYPE_DOUBLE, 1), dbl[15]);
  // Values in no list.
  EXPECT_EQ(vxlmpr_trim_fp_get(&reg_, V4, V1, TRIM, 0), nullptr);
  EXPECT_EQ(vxlmpr_trim_fp_get(&reg_, V1, V8, TRIM, 0), nullptr);
  EXPECT_EQ(vxlmpr_convert_vlen_fp_get(&reg_, P1, V1, CONVERT, 0), nullptr);
  EXPECT_EQ(vxlmpr_convert_pvar_fp_get(&reg_, V1, P1, CONVERT, 0), nullptr);
  EXPECT_EQ(vxlmpr_cast_as_varchar_fp_get(&reg_, VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_UB8, V1, 0, 0),
            nullptr);
  EXPECT_EQ(vxlmpr_cast_as_varchar_fp_get(&reg_, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_UB8, V1, 2, 0),
            nullptr);
  EXPECT_EQ(vxlmpr_length_vlen_fp_get(&reg_, V1, VXLMPR_DTYPE_DOUBLE, 0, 0), nullptr);
  EXPECT_EQ(vxlmpr_lower_upper_fp_get(&reg_, V1, V1, TRIM, 0), nullptr);
  EXPECT_EQ(vxlmpr_vlen_cast_to_double_fp_get(&reg_, V1, VXLMPR_DTYPE_SB8, 0), nullptr);
}

// Every entry of the eight families over a tile of strings (or numbers) allocates nothing; the
// sanitizer builds run this over every instance.
TEST_F(StringUnaryTest, EveryEntryRunsWithoutAllocating) {
  HeaderStack vstack(VXLOTP_ETYPE_VAR), pstack(VXLOTP_ETYPE_PVAR), num(VXLOTP_ETYPE_DSB);
  HeaderStack::Varlen(vstack, kUtf8mb4, 64);
  HeaderStack::Padded(pstack, kUtf8mb4, 24);
  HeaderStack::Decimal(num, -2);
  const std::vector<Value> rows = V({"Ab c ", nullptr, "\xc3\xa9", "", "12.5"});
  const ub4 n = static_cast<ub4>(rows.size());
  // Each family's entries with operands shaped by their axes.
  for (ub4 e = 0; e < 32; ++e) {
    const size_t w1 = size_t{1} << (e / 8), w2 = size_t{1} << ((e / 2) % 4);
    vxltest::VarlenTile in(rows, w1, kUtf8mb4);
    in.col.encstack_vxlmqx_col = vstack.ehs();
    vxltest::VarlenOut out(n, w2, 64 * n);
    out.col.encstack_vxlmqx_col = vstack.ehs();
    EXPECT_EQ(Call(reg_.vxlmpr_convert_vlen_ctx->fp_vxlmpr_convert_vlen_ctx[e], &in.col, nullptr,
                   &out.col, n),
              OK);
    std::vector<ub1> slots(24 * n, 0), bits(8, 0), out_slots(24 * n);
    for (ub4 i = 0; i < n; ++i) vxltest::PutLength(slots.data() + 24 * i, w1, 3);
    vxlmqx_col_t pin{}, pout{};
    pin.data_vxlmqx_col = slots.data();
    pin.encstack_vxlmqx_col = pstack.ehs();
    pin.nullbitvec_vxlmqx_col = bits.data() + 4;
    pout.data_vxlmqx_col = out_slots.data();
    pout.encstack_vxlmqx_col = pstack.ehs();
    pout.has_nulls_vxlmqx_col = 1;
    pout.nullbitvec_vxlmqx_col = bits.data() + 8;
    Call(reg_.vxlmpr_convert_pvar_ctx->fp_vxlmpr_convert_pvar_ctx[e], &pin, nullptr, &pout, n);
  }
  // Entries 128 on read padded columns (a padded constant has none).
  for (ub4 e = 0; e < 256; ++e) {
    const size_t w1 = size_t{1} << ((e % 128) / 32);
    vxltest::VarlenTile in(rows, w1, kUtf8mb4);
    vxltest::VarlenConstant c(rows[0], kUtf8mb4);
    std::vector<ub1> slots(24 * n, 0), pbits(8, 0);
    for (ub4 i = 0; i < n; ++i) vxltest::PutLength(slots.data() + 24 * i, w1, 3);
    vxlmqx_col_t pin{};
    pin.data_vxlmqx_col = slots.data();
    pin.encstack_vxlmqx_col = pstack.ehs();
    pin.has_nulls_vxlmqx_col = 1;
    pin.nullbitvec_vxlmqx_col = pbits.data() + 8;
    pin.charset_vxlmqx_col = in.col.charset_vxlmqx_col;
    std::vector<ub1> data(8 * n), bits(8);
    vxlmqx_col_t out{};
    out.data_vxlmqx_col = data.data();
    out.has_nulls_vxlmqx_col = 1;
    out.nullbitvec_vxlmqx_col = bits.data() + bits.size();
    const bool constant = (e / 2) % 2 != 0, padded = e >= 128;
    if (padded && constant && e % 2 == 0) continue;
    vxlmqx_col_t *arg = padded ? &pin : constant ? &c.col : &in.col;
    EXPECT_EQ(
        Call(reg_.vxlmpr_length_vlen_ctx->fp_vxlmpr_length_vlen_ctx[e], arg, nullptr, &out, n), OK);
    EXPECT_EQ(Call(reg_.vxlmpr_char_length_vlen_ctx->fp_vxlmpr_char_length_vlen_ctx[e], arg,
                   nullptr, &out, n),
              OK);
  }
  for (ub4 e = 0; e < 64; ++e) {
    vxltest::VarlenTile in(rows, size_t{1} << (e / 16), kUtf8mb4);
    vxltest::VarlenOut out(n, size_t{1} << ((e / 4) % 4), 64 * n);
    EXPECT_EQ(Call(reg_.vxlmpr_lower_upper_ctx->fp_vxlmpr_lower_upper_ctx[e], &in.col, nullptr,
                   &out.col, n),
              OK);
  }
  for (ub4 e = 0; e < 24; ++e) {
    vxltest::VarlenTile in(rows, size_t{1} << (e / 12), kUtf8mb4);
    vxltest::VarlenOut out(n, size_t{1} << ((e / 6) % 2), 64 * n);
    EXPECT_EQ(Call(reg_.vxlmpr_trim_ctx->fp_vxlmpr_trim_ctx[e], &in.col, nullptr, &out.col, n), OK);
  }
  for (ub4 e = 0; e < 16; ++e) {
    vxltest::VarlenTile in(rows, size_t{1} << (e / 4), kUtf8mb4);
    std::vector<ub1> data(8 * n), bits(8);
    vxlmqx_col_t out{};
    out.data_vxlmqx_col = data.data();
    out.has_nulls_vxlmqx_col = 1;
    out.nullbitvec_vxlmqx_col = bits.data() + bits.size();
    EXPECT_EQ(Call(reg_.vxlmpr_vlen_cast_to_double_ctx->fp_vxlmpr_vlen_cast_to_double_ctx[e],
                   &in.col, nullptr, &out, n),
              OK);
  }
  for (ub4 e = 0; e < 320; ++e) {
    std::vector<ub1> data(32 * n, 0), bits(8, 0);
    ub8 cut = 3;
    vxlmqx_col_t in{}, nval{};
    in.data_vxlmqx_col = data.data();
    in.encstack_vxlmqx_col = num.ehs();
    in.nullbitvec_vxlmqx_col = bits.data() + bits.size();
    nval.data_vxlmqx_col = reinterpret_cast<ub1 *>(&cut);
    vxltest::VarlenOut out(n, size_t{1} << ((e / 4) % 4), 75 * n);
    EXPECT_EQ(Call(reg_.vxlmpr_cast_as_varchar_ctx->fp_vxlmpr_cast_as_varchar_ctx[e], &in, &nval,
                   &out.col, n),
              OK);
  }
}

// ---- CAST AS CHAR ----

// A column of n values of T under `stack`, with NULL bits (rows in `nulls` set).
template <class T>
struct NumberColumn {
  std::vector<ub1> data, bits = std::vector<ub1>(8, 0);
  vxlmqx_col_t col{};
  NumberColumn(std::initializer_list<T> values, HeaderStack &stack, std::vector<ub4> nulls = {})
      : data(values.size() * sizeof(T)) {
    size_t i = 0;
    for (T v : values) memcpy(data.data() + sizeof(T) * i++, &v, sizeof(T));
    for (ub4 r : nulls) bits[bits.size() - 1 - r / 8] |= static_cast<ub1>(1u << (r % 8));
    col.data_vxlmqx_col = data.data();
    col.encstack_vxlmqx_col = stack.ehs();
    col.nullbitvec_vxlmqx_col = bits.data() + bits.size();
    col.has_nulls_vxlmqx_col = nulls.empty() ? 0 : 1;
  }
};

struct Cut {
  ub8 n;
  vxlmqx_col_t col{};
  explicit Cut(ub8 v) : n(v) { col.data_vxlmqx_col = reinterpret_cast<ub1 *>(&n); }
};

TEST_F(StringUnaryTest, CastAsCharTextsAndCuts) {
  HeaderStack integer(VXLOTP_ETYPE_INTEGER), cents(VXLOTP_ETYPE_DSB);
  HeaderStack::Decimal(cents, -2);
  NumberColumn<sb4> col({-7, 0, 2147483647}, integer);
  const Fn sb4_ub8 =
      vxlmpr_cast_as_varchar_fp_get(&reg_, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_UB8, V1, 0, 0);
  const Fn sb4_sb8 =
      vxlmpr_cast_as_varchar_fp_get(&reg_, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, V1, 0, 0);
  const struct {
    Fn fn;
    ub8 n;
    std::vector<Value> want;
  } cases[] = {
      {sb4_ub8, 0, V({"-7", "0", "2147483647"})},
      {sb4_ub8, 3, V({"-7", "0", "214"})},
      {sb4_ub8, ~ub8{0}, V({"-7", "0", "2147483647"})},
      {sb4_sb8, ~ub8{0}, V({"-7", "0", "2147483647"})},  // n = -1
      {sb4_sb8, 1, V({"-", "0", "2"})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.n);
    Cut n(c.n);
    vxltest::VarlenOut out(3, 1, 13);  // exactly the 13 bytes of the whole texts
    EXPECT_EQ(Call(c.fn, &col.col, &n.col, &out.col, 3), OK);
    EXPECT_EQ(out.Read(3), c.want);
  }
  // A narrow decimal with NULL rows into 2-byte lengths: the next text follows the last.
  NumberColumn<sb2> money({12345, -5, 0, 7}, cents, {1});
  Cut whole(0);
  vxltest::VarlenOut out(4, 2, 64);
  EXPECT_EQ(Call(vxlmpr_cast_as_varchar_fp_get(&reg_, VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_UB8, V2, 0, 1),
                 &money.col, &whole.col, &out.col, 4),
            OK);
  EXPECT_EQ(out.Read(4), (std::vector<Value>{"123.45", std::nullopt, "0.00", "0.07"}));
  EXPECT_EQ(out.Length(1), 0xffffu);
  // The NULL kernel over a tile of a chunk without NULLs, which has no NULL bits: every row a text.
  NumberColumn<sb2> plain({12345, -5}, cents);
  plain.col.nullbitvec_vxlmqx_col = nullptr;
  vxltest::VarlenOut two(2, 2, 64);
  EXPECT_EQ(Call(vxlmpr_cast_as_varchar_fp_get(&reg_, VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_UB8, V2, 0, 1),
                 &plain.col, &whole.col, &two.col, 2),
            OK);
  EXPECT_EQ(two.Read(2), V({"123.45", "-0.05"}));
  // A constant: one text for every row; a NULL constant: every row NULL, nothing read.
  NumberColumn<sb1> c42({42}, integer);
  Cut one(1);
  vxltest::VarlenOut three(3, 4, 3);
  EXPECT_EQ(Call(vxlmpr_cast_as_varchar_fp_get(&reg_, VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_UB8, V4, 1, 0),
                 &c42.col, &one.col, &three.col, 3),
            OK);
  EXPECT_EQ(three.Read(3), V({"4", "4", "4"}));
  vxlmqx_col_t nothing{};
  EXPECT_EQ(Call(vxlmpr_cast_as_varchar_fp_get(&reg_, VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_UB8, V4, 1, 1),
                 &nothing, &nothing, &three.col, 3),
            OK);
  EXPECT_EQ(three.Read(3), (std::vector<Value>(3, std::nullopt)));
}

// A decimal stored with a positive exponent is its digits followed by that many zeros (12
// under exponent 3 is 12000), a zero stays 0; narrow and wide, column and constant, cut to n.
TEST_F(StringUnaryTest, CastAsCharOfPositiveExponentsWritesTheirZeros) {
  HeaderStack up(VXLOTP_ETYPE_DSB);
  HeaderStack::Decimal(up, 3);
  Cut whole(0), four(4);
  NumberColumn<sb8> narrow({12, -5, 0, -9223372036854775807LL - 1}, up, {2});
  vxltest::VarlenOut out(4, 1, 64);
  EXPECT_EQ(Call(vxlmpr_cast_as_varchar_fp_get(&reg_, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_UB8, V1, 0, 1),
                 &narrow.col, &whole.col, &out.col, 4),
            OK);
  EXPECT_EQ(out.Read(4),
            (std::vector<Value>{"12000", "-5000", std::nullopt, "-9223372036854775808000"}));
  // A DSB16 of limbs 5 and 1 (1000000005) and a zero, cut to 4 characters and whole.
  const std::array<sb4, 8> limbs[] = {{5, 1, 0, 0}, {0, 0, 0, 0}};
  std::vector<ub1> wide(sizeof(limbs));
  memcpy(wide.data(), limbs, sizeof(limbs));
  vxlmqx_col_t in{};
  in.data_vxlmqx_col = wide.data();
  in.encstack_vxlmqx_col = up.ehs();
  for (const auto &[cut, want] :
       {std::pair{&whole, V({"1000000005000", "0"})}, std::pair{&four, V({"1000", "0"})}}) {
    vxltest::VarlenOut w(2, 2, 64);
    EXPECT_EQ(
        Call(vxlmpr_cast_as_varchar_fp_get(&reg_, VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_UB8, V2, 0, 0),
             &in, &cut->col, &w.col, 2),
        OK);
    EXPECT_EQ(w.Read(2), want);
  }
  NumberColumn<sb2> c7({-7}, up);
  vxltest::VarlenOut three(3, 1, 16);
  EXPECT_EQ(Call(vxlmpr_cast_as_varchar_fp_get(&reg_, VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_UB8, V1, 1, 0),
                 &c7.col, &whole.col, &three.col, 3),
            OK);
  EXPECT_EQ(three.Read(3), V({"-7000", "-7000", "-7000"}));
}

// A header without a text path, and a positive exponent whose zeros would take a row past the
// largest text (74 characters): ERROR at the first row that is not NULL, that row and the rows
// after it not written; a tile of NULL rows, or no rows, is OK.
TEST_F(StringUnaryTest, CastAsCharHeadersWithoutATextAreErrors) {
  HeaderStack floating(VXLOTP_ETYPE_FLOATING), integer(VXLOTP_ETYPE_INTEGER), far(VXLOTP_ETYPE_DSB);
  HeaderStack::Decimal(far, 73);  // the rows below hold 17 digits and more
  Cut whole(0);
  struct Case {
    const char *what;
    vxlmpr_dtype type;
    HeaderStack *stack;
  } cases[] = {{"SB8 under a floating header", VXLMPR_DTYPE_SB8, &floating},
               {"DSB16 under an integer header", VXLMPR_DTYPE_DSB16, &integer},
               {"SB8 past the largest text", VXLMPR_DTYPE_SB8, &far},
               {"DSB32 past the largest text", VXLMPR_DTYPE_DSB32, &far}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ub1> data(32 * 3, 1), bits(8, 0);
    bits[7] = 0x03;  // rows 0 and 1 NULL
    vxlmqx_col_t in{};
    in.data_vxlmqx_col = data.data();
    in.encstack_vxlmqx_col = c.stack->ehs();
    in.has_nulls_vxlmqx_col = 1;
    in.nullbitvec_vxlmqx_col = bits.data() + bits.size();
    vxltest::VarlenOut out(3, 1, 256);
    const Fn col = vxlmpr_cast_as_varchar_fp_get(&reg_, c.type, VXLMPR_DTYPE_UB8, V1, 0, 1);
    EXPECT_EQ(Call(col, &in, &whole.col, &out.col, 3), ERROR);
    EXPECT_EQ(out.Length(0), 0xffu);
    EXPECT_EQ(out.Length(1), 0xffu);
    EXPECT_EQ(out.Length(2), 0xa5u);
    EXPECT_EQ(out.data[0], 0xa5);
    EXPECT_EQ(Call(col, &in, &whole.col, &out.col, 2), OK);  // only NULL rows
    EXPECT_EQ(Call(col, &in, &whole.col, &out.col, 0), OK);
    vxltest::VarlenOut untouched(3, 1, 256);
    EXPECT_EQ(Call(vxlmpr_cast_as_varchar_fp_get(&reg_, c.type, VXLMPR_DTYPE_UB8, V1, 1, 0), &in,
                   &whole.col, &untouched.col, 3),
              ERROR);
    EXPECT_EQ(untouched.Length(0), 0xa5u);
  }
}

// ---- CONVERT ----

struct Converted {
  HeaderStack from{VXLOTP_ETYPE_VAR}, to{VXLOTP_ETYPE_VAR};
  vxltest::VarlenTile in;
  vxltest::VarlenOut out;
  Converted(const std::vector<Value> &rows, ub4 cs_from, ub4 cs_to, ub4 limit, size_t w2 = 2)
      : in(rows, 1, cs_from), out(static_cast<ub4>(rows.size()), w2, rows.size() * limit) {
    HeaderStack::Varlen(from, cs_from, 255);
    HeaderStack::Varlen(to, cs_to, limit);
    in.col.encstack_vxlmqx_col = from.ehs();
    out.col.encstack_vxlmqx_col = to.ehs();
  }
};

// The result area is exactly rows x limit bytes: a value the converter wrote in full before the
// limit was tested would land past it (ASan). One byte over the limit is OUT_OF_RANGE with every
// length 0; exactly the limit fits, also where the converter's worst case is larger.
TEST_F(StringUnaryTest, ConvertStopsAtTheLimitAndFailsTheTile) {
  const Fn fn = vxlmpr_convert_vlen_fp_get(&reg_, V1, V2, CONVERT, 1);
  {
    Converted c(V({"ab", "\xe9\xe9\xe9"}), kLatin1, kUtf8mb4, 5);  // 6 bytes in utf8mb4
    EXPECT_EQ(Call(fn, &c.in.col, nullptr, &c.out.col, 2), OUT_OF_RANGE);
    EXPECT_EQ(c.out.Length(0), 0u);
    EXPECT_EQ(c.out.Length(1), 0u);
  }
  {
    Converted c(V({"abcdef", "\xe9\xe9\xe9"}), kLatin1, kUtf8mb4, 6);
    EXPECT_EQ(Call(fn, &c.in.col, nullptr, &c.out.col, 2), OK);
    EXPECT_EQ(c.out.Read(2), V({"abcdef", "\xc3\xa9\xc3\xa9\xc3\xa9"}));
  }
  // An unrepresentable character is ERROR, every length 0; over-long and unrepresentable is
  // OUT_OF_RANGE.
  {
    Converted c(V({"ok", "\xe6\x97\xa5"}), kUtf8mb4, kLatin1, 4);
    EXPECT_EQ(Call(fn, &c.in.col, nullptr, &c.out.col, 2), ERROR);
    EXPECT_EQ(c.out.Length(0), 0u);
  }
  {
    Converted c(V({"\xe6\x97\xa5\xe6\x97\xa5"
                   "abcd"}),
                kUtf8mb4, kLatin1, 4);
    EXPECT_EQ(Call(fn, &c.in.col, nullptr, &c.out.col, 1), OUT_OF_RANGE);
  }
  // Into the binary set the bytes are copied, held to the same limit and to the length width.
  {
    Converted c(V({"\xff\xfe", "abcde"}), kUtf8mb4, kBinary, 4);
    EXPECT_EQ(Call(fn, &c.in.col, nullptr, &c.out.col, 2), OUT_OF_RANGE);
    EXPECT_EQ(c.out.Length(0), 0u);
  }
  {
    Converted c(V({"\xff\xfe"}), kUtf8mb4, kBinary, 4);
    EXPECT_EQ(Call(fn, &c.in.col, nullptr, &c.out.col, 1), OK);
    EXPECT_EQ(c.out.Read(1), V({"\xff\xfe"}));
  }
  {
    const std::string big(300, 'q');
    Converted c({Value(big)}, kLatin1, kBinary, 400, 1);
    vxltest::VarlenTile wide({Value(big)}, 2, kLatin1);
    wide.col.encstack_vxlmqx_col = c.from.ehs();
    EXPECT_EQ(Call(vxlmpr_convert_vlen_fp_get(&reg_, V2, V1, CONVERT, 0), &wide.col, nullptr,
                   &c.out.col, 1),
              OUT_OF_RANGE);
    EXPECT_EQ(c.out.Length(0), 0u);
  }
}

TEST_F(StringUnaryTest, ConvertWithAnUnknownCharacterSetWritesNothing) {
  const Fn fn = vxlmpr_convert_vlen_fp_get(&reg_, V1, V2, CONVERT, 0);
  for (auto [from, to] : {std::pair<ub4, ub4>{2047, kUtf8mb4}, {kUtf8mb4, 2047}}) {
    Converted c(V({"ab"}), from, to, 8);
    EXPECT_EQ(Call(fn, &c.in.col, nullptr, &c.out.col, 1), ERROR);
    EXPECT_EQ(c.out.Length(0), 0xa5a5u);
  }
  Converted c(V({"ab"}), kLatin1, kUtf8mb4, 8);
  HeaderStack wrong(VXLOTP_ETYPE_PVAR);
  c.out.col.encstack_vxlmqx_col = wrong.ehs();
  EXPECT_EQ(Call(fn, &c.in.col, nullptr, &c.out.col, 1), ERROR);
  // A known set that set-up has not loaded: the kernel does not load it (Call counts no
  // allocation) and fails; once loaded it converts. Nothing else here loads eucjpms_bin.
  constexpr ub4 kEucjpmsBin = 98;
  if (vxlostr_get_ready_charset_by_id(kEucjpmsBin) == nullptr) {
    Converted late(V({"ab"}), kUtf8mb4, kEucjpmsBin, 8);
    EXPECT_EQ(Call(fn, &late.in.col, nullptr, &late.out.col, 1), ERROR);
  }
  ASSERT_NE(vxlostr_get_charset_by_id(kEucjpmsBin), nullptr);
  Converted loaded(V({"ab"}), kUtf8mb4, kEucjpmsBin, 8);
  EXPECT_EQ(Call(fn, &loaded.in.col, nullptr, &loaded.out.col, 1), OK);
  EXPECT_EQ(loaded.out.Read(1), V({"ab"}));
}

// Padded slots: a value over the slot's room zeroes every slot of the tile; a NULL row needs a
// result with NULL bits; a length past its own slot is refused.
TEST_F(StringUnaryTest, ConvertPaddedSlots) {
  HeaderStack from(VXLOTP_ETYPE_PVAR), to(VXLOTP_ETYPE_PVAR);
  HeaderStack::Padded(from, kLatin1, 8);
  HeaderStack::Padded(to, kUtf8mb4, 5);  // 1-byte length, 4 bytes of room
  auto slots = [](std::initializer_list<const char *> rows) {
    std::vector<ub1> d;
    for (const char *r : rows) {
      ub1 slot[8] = {};
      slot[0] = static_cast<ub1>(strlen(r));
      memcpy(slot + 1, r, strlen(r));
      d.insert(d.end(), slot, slot + 8);
    }
    return d;
  };
  std::vector<ub1> in_bits(8, 0), out_bits(8, 0);
  auto run = [&](std::vector<ub1> &in_data, std::vector<ub1> &out_data, ub4 h, boolean out_nulls) {
    vxlmqx_col_t in{}, out{};
    in.data_vxlmqx_col = in_data.data();
    in.encstack_vxlmqx_col = from.ehs();
    in.has_nulls_vxlmqx_col = h;
    in.nullbitvec_vxlmqx_col = in_bits.data() + 8;
    out.data_vxlmqx_col = out_data.data();
    out.encstack_vxlmqx_col = to.ehs();
    out.has_nulls_vxlmqx_col = out_nulls;
    out.nullbitvec_vxlmqx_col = out_bits.data() + 8;
    return Call(vxlmpr_convert_pvar_fp_get(&reg_, P1, P1, CONVERT, h), &in, nullptr, &out,
                static_cast<ub4>(in_data.size() / 8));
  };
  std::vector<ub1> ok = slots({"ab", "\xe9\xe9"}), out(10, 0xa5);
  EXPECT_EQ(run(ok, out, 0, 0), OK);
  EXPECT_EQ(std::vector<ub1>(out.begin(), out.begin() + 3), (std::vector<ub1>{2, 'a', 'b'}));
  EXPECT_EQ(std::vector<ub1>(out.begin() + 5, out.end()),
            (std::vector<ub1>{4, 0xc3, 0xa9, 0xc3, 0xa9}));
  std::vector<ub1> over = slots({"ab", "\xe9\xe9\xe9"});  // 6 bytes for 4 of room
  EXPECT_EQ(run(over, out, 0, 0), OUT_OF_RANGE);
  EXPECT_EQ(out, std::vector<ub1>(10, 0));
  in_bits[7] = 0x02;  // row 1 NULL
  std::vector<ub1> with_null = slots({"ab", "zz"});
  std::fill(out.begin(), out.end(), 0xa5);
  EXPECT_EQ(run(with_null, out, 1, 1), OK);
  EXPECT_EQ(out[5], 0);
  EXPECT_EQ(out_bits[7] & 0x03, 0x02);
  EXPECT_EQ(run(with_null, out, 1, 0), ERROR);
  in_bits[7] = 0;
  // The NULL kernel over a tile of a chunk without NULLs (no NULL bits): every row converted,
  // the last tile's NULL bit cleared.
  {
    vxlmqx_col_t in{}, o{};
    in.data_vxlmqx_col = with_null.data();
    in.encstack_vxlmqx_col = from.ehs();
    o.data_vxlmqx_col = out.data();
    o.encstack_vxlmqx_col = to.ehs();
    o.has_nulls_vxlmqx_col = 1;
    out_bits[7] = 0x02;
    o.nullbitvec_vxlmqx_col = out_bits.data() + 8;
    EXPECT_EQ(Call(vxlmpr_convert_pvar_fp_get(&reg_, P1, P1, CONVERT, 1), &in, nullptr, &o, 2), OK);
    EXPECT_EQ(std::vector<ub1>(out.begin() + 5, out.begin() + 8), (std::vector<ub1>{2, 'z', 'z'}));
    EXPECT_EQ(out_bits[7] & 0x03, 0);
  }
  std::vector<ub1> bad = slots({"ab"});
  bad[0] = 8;  // 8 bytes claimed in a slot of 7
  EXPECT_EQ(run(bad, out, 0, 0), ERROR);
}

// ---- LENGTH and CHAR_LENGTH ----

struct CountOut {
  std::vector<ub1> data, bits = std::vector<ub1>(8, 0xff);
  vxlmqx_col_t col{};
  CountOut(ub4 nrows, size_t w, boolean nulls) : data(nrows * w, 0xa5) {
    col.data_vxlmqx_col = data.data();
    col.has_nulls_vxlmqx_col = nulls;
    col.nullbitvec_vxlmqx_col = bits.data() + bits.size();
    col.nullbitvec_startidx_vxlmqx_col = 13;
  }
};

TEST_F(StringUnaryTest, LengthNullBitsAndNarrowResults) {
  vxltest::VarlenTile in(V({"abc", nullptr, "", "\xc3\xa9\xc3\xa9"}), 1, kUtf8mb4);
  CountOut out(4, 4, 1);
  EXPECT_EQ(Call(vxlmpr_length_vlen_fp_get(&reg_, V1, VXLMPR_DTYPE_UB4, 0, 1), &in.col, nullptr,
                 &out.col, 4),
            OK);
  ub4 v[4];
  memcpy(v, out.data.data(), 16);
  EXPECT_EQ(std::vector<ub4>(v, v + 4), (std::vector<ub4>{3, 0, 0, 4}));
  // Rows 0 .. 3 are bits 13 .. 16: bytes -2 and -3 below the anchor; only row 1 set, the bits
  // around them untouched.
  EXPECT_EQ(out.bits[6], 0x5f);  // bits 8 .. 15: 13 cleared, 14 set (row 1), 15 cleared
  EXPECT_EQ(out.bits[5], 0xfe);  // bit 16 (row 3) cleared
  CountOut chars(4, 8, 1);
  EXPECT_EQ(Call(vxlmpr_char_length_vlen_fp_get(&reg_, V1, VXLMPR_DTYPE_SB8, 0, 1), &in.col,
                 nullptr, &chars.col, 4),
            OK);
  sb8 c[4];
  memcpy(c, chars.data.data(), 32);
  EXPECT_EQ(std::vector<sb8>(c, c + 4), (std::vector<sb8>{3, 0, 0, 2}));
  // A NULL row into a result without NULL bits is ERROR, its value 0, no bit touched.
  CountOut no_bits(4, 4, 0);
  EXPECT_EQ(Call(vxlmpr_length_vlen_fp_get(&reg_, V1, VXLMPR_DTYPE_UB4, 0, 1), &in.col, nullptr,
                 &no_bits.col, 4),
            ERROR);
  EXPECT_EQ(no_bits.bits, std::vector<ub1>(8, 0xff));
  // 300 bytes into one byte keep the low byte: 44.
  vxltest::VarlenTile long_row({Value(std::string(300, 'x'))}, 2, kUtf8mb4);
  CountOut narrow(1, 1, 1);
  EXPECT_EQ(Call(vxlmpr_length_vlen_fp_get(&reg_, V2, VXLMPR_DTYPE_SB1, 0, 0), &long_row.col,
                 nullptr, &narrow.col, 1),
            OK);
  EXPECT_EQ(narrow.data[0], 44);
  // A NULL constant marks every row.
  vxltest::VarlenConstant null_const(std::nullopt, kUtf8mb4);
  CountOut all(3, 2, 1);
  all.bits.assign(8, 0);
  EXPECT_EQ(Call(vxlmpr_char_length_vlen_fp_get(&reg_, V4, VXLMPR_DTYPE_UB2, 1, 1), &null_const.col,
                 nullptr, &all.col, 3),
            OK);
  EXPECT_EQ(all.bits[6] & 0xe0, 0xe0);
  EXPECT_EQ(all.data, std::vector<ub1>(6, 0));
}

// Padded slots behind lengths of every width: the value bytes each length says, a row NULL by
// its bit or its all-ones length, whatever the slot's size; a length past its slot is ERROR.
TEST_F(StringUnaryTest, LengthOfPaddedSlots) {
  const std::vector<std::optional<std::string>> rows = {"abc", std::nullopt, "", "\xc3\xa9\xc3\xa9",
                                                        std::nullopt};
  const ub4 n = static_cast<ub4>(rows.size());
  for (ub4 lw : {1u, 2u, 4u, 8u}) {
    SCOPED_TRACE("lengths of " + std::to_string(lw) + " bytes");
    const vxlmpr_dtype pt = static_cast<vxlmpr_dtype>(P1 + (lw == 1   ? 0
                                                            : lw == 2 ? 1
                                                            : lw == 4 ? 2
                                                                      : 3));
    const ub4 slot = lw + 6;
    HeaderStack stack(VXLOTP_ETYPE_PVAR);
    HeaderStack::Padded(stack, kUtf8mb4, slot);
    std::vector<ub1> data(slot * n, 0x5a), in_bits(8, 0);
    for (ub4 i = 0; i < n; ++i) {
      ub1 *at = data.data() + slot * i;
      // Row 1 is NULL by its bit (its length says 2), row 4 by its all-ones length.
      const ub8 len = i == 4 ? ~ub8{0} : rows[i] ? rows[i]->size() : 2;
      vxltest::PutLength(at, lw, len);
      if (rows[i]) memcpy(at + lw, rows[i]->data(), rows[i]->size());
    }
    in_bits[7] = 0x02;
    vxlmqx_col_t in{};
    in.data_vxlmqx_col = data.data();
    in.encstack_vxlmqx_col = stack.ehs();
    in.has_nulls_vxlmqx_col = 1;
    in.nullbitvec_vxlmqx_col = in_bits.data() + 8;
    in.charset_vxlmqx_col = vxlostr_get_charset_by_id(kUtf8mb4);
    for (bool chars : {false, true}) {
      std::vector<ub1> out_data(8 * n, 0xa5), out_bits(8, 0);
      vxlmqx_col_t out{};
      out.data_vxlmqx_col = out_data.data();
      out.has_nulls_vxlmqx_col = 1;
      out.nullbitvec_vxlmqx_col = out_bits.data() + 8;
      const auto fn = chars ? vxlmpr_char_length_vlen_fp_get(&reg_, pt, VXLMPR_DTYPE_SB8, 0, 1)
                            : vxlmpr_length_vlen_fp_get(&reg_, pt, VXLMPR_DTYPE_SB8, 0, 1);
      ASSERT_NE(fn, nullptr);
      EXPECT_EQ(Call(fn, &in, nullptr, &out, n), OK);
      sb8 v[5];
      memcpy(v, out_data.data(), sizeof v);
      EXPECT_EQ(std::vector<sb8>(v, v + n), (std::vector<sb8>{3, 0, 0, chars ? 2 : 4, 0}));
      EXPECT_EQ(out_bits[7] & 0x1f, 0x12) << "rows 1 and 4 NULL";
    }
    // 7 bytes claimed in a slot of 6.
    vxltest::PutLength(data.data(), lw, 7);
    std::vector<ub1> out_data(8 * n), out_bits(8, 0);
    vxlmqx_col_t out{};
    out.data_vxlmqx_col = out_data.data();
    out.has_nulls_vxlmqx_col = 1;
    out.nullbitvec_vxlmqx_col = out_bits.data() + 8;
    EXPECT_EQ(
        Call(vxlmpr_length_vlen_fp_get(&reg_, pt, VXLMPR_DTYPE_SB8, 0, 1), &in, nullptr, &out, n),
        ERROR);
  }
}

// ---- LOWER and UPPER ----

// Under utf8mb4_turkish_ci (both multiplies 2) upper-casing i gives the two-byte dotted capital
// I, and the next row follows the longer value. A value whose first byte starts no character
// gets nothing from the case function: its bytes pass through unchanged (before, the row's
// length covered bytes nobody wrote).
TEST_F(StringUnaryTest, CaseMappingThatGrowsOrWritesNothing) {
  const CHARSET_INFO *turkish = vxlostr_get_charset_by_id(kTurkish);
  ASSERT_NE(turkish, nullptr);
  ASSERT_EQ(turkish->caseup_multiply, 2);
  vxltest::VarlenTile in(V({"iz",
                            "\xff"
                            "ab",
                            "a"}),
                         1, kTurkish);
  vxltest::VarlenOut out(3, 2, 64);
  EXPECT_EQ(Call(vxlmpr_lower_upper_fp_get(&reg_, V1, V2, UPPER, 0), &in.col, nullptr, &out.col, 3),
            OK);
  EXPECT_EQ(out.Read(3), V({"\xc4\xb0Z",
                            "\xff"
                            "ab",
                            "A"}));
  // The room a growing value may need is checked before the case function writes: a value that
  // could outgrow the rest of the area is refused.
  vxltest::VarlenTile one(V({"abc"}), 1, kTurkish);
  vxltest::VarlenOut small(1, 1, 5);
  EXPECT_EQ(
      Call(vxlmpr_lower_upper_fp_get(&reg_, V1, V1, LOWER, 0), &one.col, nullptr, &small.col, 1),
      OUT_OF_RANGE);
  EXPECT_EQ(small.data, std::vector<ub1>(5, 0xa5));
}

// The declared width bounds the result, not the argument: a value that grows past it under the
// case function is not stored (NULL, or empty without NULLs) and the call returns OUT_OF_RANGE,
// with room to spare in the data area; TRIM likewise.
TEST_F(StringUnaryTest, ResultsLongerThanTheDeclaredWidthAreNeverStored) {
  struct Case {
    const char *what;
    vxloqc_opt_type clause;
    ub4 collation;
    std::vector<Value> in;
    ub4 declared;
    std::vector<Value> want;  // nullopt: not stored
  };
  const Case cases[] = {
      {"UPPER", UPPER, kUtf8mb4, V({"abc", "abcd", "a", nullptr}), 3,
       V({"ABC", nullptr, "A", nullptr})},
      {"UPPER that grows", UPPER, kTurkish, V({"iz", "i"}), 2, V({nullptr, "\xc4\xb0"})},
      {"UPPER that grows within the width", UPPER, kTurkish, V({"iz"}), 3, V({"\xc4\xb0Z"})},
      {"LOWER", LOWER, kUtf8mb4, V({"ABCDE", "AB"}), 2, V({nullptr, "ab"})},
      {"TRIM", TRIM, kUtf8mb4, V({"  ab  ", " abcd ", "   "}), 3, V({"ab", nullptr, ""})},
  };
  for (const Case &c : cases)
    for (boolean nulls : {boolean{1}, boolean{0}}) {
      SCOPED_TRACE(testing::Message() << c.what << " nulls " << int{nulls});
      const ub4 n = static_cast<ub4>(c.in.size());
      vxltest::VarlenTile in(c.in, 1, c.collation);
      vxltest::VarlenOut out(n, 1, 64, nulls);
      out.Declare(c.declared);
      const Fn fn = c.clause == TRIM ? vxlmpr_trim_fp_get(&reg_, V1, V1, TRIM, 1)
                                     : vxlmpr_lower_upper_fp_get(&reg_, V1, V1, c.clause, 1);
      std::vector<Value> want = c.want;
      bool lost = false, null_in = false;
      for (ub4 i = 0; i < n; ++i) {
        null_in = null_in || !c.in[i];
        if (c.in[i] && !want[i]) {
          lost = true;
          if (!nulls) want[i] = "";
        }
        if (!c.in[i] && !nulls) want[i] = "";
      }
      EXPECT_EQ(Call(fn, &in.col, nullptr, &out.col, n), null_in && !nulls ? ERROR
                                                         : lost            ? OUT_OF_RANGE
                                                                           : OK);
      EXPECT_EQ(out.Read(n), want);
    }
}

// ---- TRIM ----

TEST_F(StringUnaryTest, TrimIntoNarrowerLengths) {
  const std::string long_row = " " + std::string(255, 'x') + " ";
  vxltest::VarlenTile in({Value(long_row), Value("  ab ")}, 2, kUtf8mb4);
  vxltest::VarlenOut out(2, 1, 512);
  EXPECT_EQ(Call(vxlmpr_trim_fp_get(&reg_, V2, V1, TRIM, 0), &in.col, nullptr, &out.col, 2),
            OUT_OF_RANGE);
  EXPECT_EQ(out.Read(2), (std::vector<Value>{std::nullopt, "ab"}));
}

// A space is the character set's own U+0020, taken in whole characters: a wide string keeps
// every character whole, one with a byte 0x20 in it (U+4E20, U+2000, U+2020) included, and the
// one-byte sets, UTF-8 and binary strings lose exactly their bytes 0x20 as before.
TEST_F(StringUnaryTest, TrimTakesTheSpaceOfTheCharacterSet) {
  using namespace std::string_literals;
  constexpr ub4 kUcs2 = 35, kUtf16 = 54, kUtf16le = 56, kUtf32 = 60;
  struct Case {
    const char *what;
    ub4 collation;
    std::string in, trim, ltrim, rtrim;
  };
  const Case cases[] = {
      {"ucs2", kUcs2, "\0 \0 \0a\0b\0 "s, "\0a\0b"s, "\0a\0b\0 "s, "\0 \0 \0a\0b"s},
      {"ucs2 0x20 in a character", kUcs2, "\x20\x00\0a\x4e\x20"s, "\x20\x00\0a\x4e\x20"s,
       "\x20\x00\0a\x4e\x20"s, "\x20\x00\0a\x4e\x20"s},
      {"ucs2 spaces only", kUcs2, "\0 \0 "s, ""s, ""s, ""s},
      {"utf16 surrogate pair", kUtf16, "\0 \xd8\x3d\xde\x00\0 "s, "\xd8\x3d\xde\x00"s,
       "\xd8\x3d\xde\x00\0 "s, "\0 \xd8\x3d\xde\x00"s},
      {"utf16le", kUtf16le, " \0a\0\x20\x20 \0"s, "a\0\x20\x20"s, "a\0\x20\x20 \0"s,
       " \0a\0\x20\x20"s},
      {"utf32", kUtf32, "\0\0\0 \0\0\0a\0\0\0 "s, "\0\0\0a"s, "\0\0\0a\0\0\0 "s, "\0\0\0 \0\0\0a"s},
      {"utf8mb4", kUtf8mb4, "  a\tb \xc2\xa0 "s, "a\tb \xc2\xa0"s, "a\tb \xc2\xa0 "s,
       "  a\tb \xc2\xa0"s},
      {"latin1", kLatin1, " \xe9 "s, "\xe9"s, "\xe9 "s, " \xe9"s},
      {"binary", kBinary, " \0a "s, "\0a"s, "\0a "s, " \0a"s},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(vxlostr_get_charset_by_id(c.collation), nullptr);
    vxltest::VarlenTile in({Value(c.in), std::nullopt, Value(c.in)}, 1, c.collation);
    for (const auto &[clause, want] :
         {std::pair{TRIM, c.trim}, std::pair{LTRIM, c.ltrim}, std::pair{RTRIM, c.rtrim}}) {
      SCOPED_TRACE(testing::Message() << "clause " << clause);
      vxltest::VarlenOut out(3, 1, 64);
      EXPECT_EQ(Call(vxlmpr_trim_fp_get(&reg_, V1, V1, clause, 1), &in.col, nullptr, &out.col, 3),
                OK);
      EXPECT_EQ(out.Read(3), (std::vector<Value>{want, std::nullopt, want}));
    }
  }
}

// ---- Strings to DOUBLE and FLOAT ----

TEST_F(StringUnaryTest, ToDoubleNullRowsNeedNullBits) {
  vxltest::VarlenTile in(V({"12.5", nullptr, "7abc"}), 1, kUtf8mb4);
  CountOut out(3, 8, 1);
  EXPECT_EQ(Call(vxlmpr_vlen_cast_to_double_fp_get(&reg_, V1, VXLMPR_DTYPE_DOUBLE, 1), &in.col,
                 nullptr, &out.col, 3),
            OK);
  double d[3];
  memcpy(d, out.data.data(), 24);
  EXPECT_EQ(d[0], 12.5);
  EXPECT_EQ(d[1], 0.0);
  EXPECT_EQ(d[2], 7.0);
  EXPECT_EQ(out.bits[6] & 0xe0, 0x40);
  CountOut no_bits(3, 4, 0);
  EXPECT_EQ(Call(vxlmpr_vlen_cast_to_double_fp_get(&reg_, V1, VXLMPR_DTYPE_FLOAT, 1), &in.col,
                 nullptr, &no_bits.col, 3),
            ERROR);
  EXPECT_EQ(no_bits.bits, std::vector<ub1>(8, 0xff));
}

}  // namespace

}  // namespace kernels_string_unary_test
