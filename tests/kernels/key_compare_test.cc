// The key comparison of two rows through its lookup: every table entry against the shared key
// model (fixed-width types) and a collation model (padded strings under a binary and a
// case-insensitive collation), NULL rows first ascending and last descending, the examples
// that pin the encoding of the result, an unknown collation, and no allocation.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "kernels/sort/topk_kernels.h"
#include "key_model.h"
#include "padded_stack.h"
#include "types/encoding.h"
#include "types/string_bridge.h"

namespace kernels_key_compare_test {

namespace {

using namespace vxltest;

constexpr ub4 kBinary = 63;
constexpr ub4 kLatin1CaseInsensitive = 8;  // latin1_swedish_ci, PAD SPACE
constexpr vxloqc_opt_type kClauses[] = {VXLOQC_OPT_TYPE_GT, VXLOQC_OPT_TYPE_LT};

// 1 left first, 2 right first, 0 tie, from a three-way order of left against right: GT puts
// the lower row first, LT the higher one.
ub1 Expected(vxloqc_opt_type clause, int c) {
  if (c == 0) return 0;
  return (clause == VXLOQC_OPT_TYPE_GT ? c < 0 : c > 0) ? 1 : 2;
}

struct NullBits {
  std::vector<ub1> buf;
  NullBits(size_t bits, std::mt19937 &rng) : buf(bits / 8 + 2) {
    for (auto &b : buf) b = static_cast<ub1>(rng() % 3 == 0 ? rng() : 0);
  }
  ub1 *anchor() { return buf.data() + buf.size(); }
  bool Bit(size_t b) const { return (buf[buf.size() - 1 - (b >> 3)] >> (b & 7)) & 1; }
};

class KeyCompare : public ::testing::Test {
 protected:
  void SetUp() override { vxlmpr_compare_key_fp_init(&reg_); }
  void TearDown() override { vxlmpr_compare_key_fp_destroy(&reg_); }
  vxlmpr_ctx_t reg_{};
};

TEST_F(KeyCompare, EveryFixedWidthEntryMatchesTheModel) {
  std::mt19937 rng(31);
  const size_t rows = 65;
  const ub4 start = 5;
  for (const TypeCase &tc : kTypes) {
    for (vxloqc_opt_type clause : kClauses) {
      for (ub4 nullable : {0u, 1u}) {
        auto fn = vxlmpr_compare_key_fp_get(&reg_, tc.type, clause, nullable);
        ASSERT_NE(fn, nullptr);
        for (bool has_nulls : {false, true}) {
          SCOPED_TRACE(testing::Message()
                       << "type " << tc.type << " clause " << clause << " nullable " << nullable
                       << " has_nulls " << has_nulls);
          std::vector<ub1> v = RandomTile(tc, rows, rng);
          NullBits nb(rows + start, rng);
          vxlmqx_col_t col{};
          col.data_vxlmqx_col = v.data();
          col.has_nulls_vxlmqx_col = has_nulls;
          col.nullbitvec_startidx_vxlmqx_col = start;
          col.nullbitvec_vxlmqx_col = nb.anchor();
          const std::vector<ub1> v0 = v, nb0 = nb.buf;
          for (ub4 l = 0; l < rows; ++l) {
            for (ub4 r = 0; r < rows; ++r) {
              int c = ModelCompare(tc, &v0[l * tc.width], &v0[r * tc.width]);
              if (nullable && has_nulls) {
                const bool ln = nb.Bit(start + l), rn = nb.Bit(start + r);
                if (ln || rn) c = static_cast<int>(rn) - static_cast<int>(ln);
              }
              vxlmpr_compare_key_args_t args{&col, l, r};
              ASSERT_EQ(fn(&args), Expected(clause, c)) << l << " " << r;
            }
          }
          EXPECT_EQ(v, v0);
          EXPECT_EQ(nb.buf, nb0);
        }
      }
    }
  }
}

// ---- Padded strings ----

using vxltest::PaddedStack;

// binary: bytes in order, then the shorter first. case-insensitive: ASCII letters folded,
// trailing spaces ignored (space is the lowest character used here).
int CollationModel(ub4 collation, std::string a, std::string b) {
  if (collation == kLatin1CaseInsensitive) {
    for (std::string *s : {&a, &b}) {
      for (char &c : *s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      while (!s->empty() && s->back() == ' ') s->pop_back();
    }
  }
  return a < b ? -1 : a > b ? 1 : 0;
}

struct PaddedCase {
  vxlmpr_dtype type;
  size_t length_bytes;
};
constexpr PaddedCase kPadded[] = {{VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, 1},
                                  {VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, 2},
                                  {VXLMPR_DTYPE_PVCHAR_LTYPE_UB4, 4},
                                  {VXLMPR_DTYPE_PVCHAR_LTYPE_UB8, 8}};

TEST_F(KeyCompare, EveryPaddedEntryMatchesTheCollationModel) {
  ASSERT_NE(vxlostr_get_charset_by_id(kBinary), nullptr);
  ASSERT_NE(vxlostr_get_charset_by_id(kLatin1CaseInsensitive), nullptr);
  std::mt19937 rng(37);
  const size_t rows = 40, text = 6;
  for (const PaddedCase &pc : kPadded) {
    const size_t slot = pc.length_bytes + text;
    for (ub4 collation : {kBinary, kLatin1CaseInsensitive}) {
      PaddedStack stack(static_cast<ub4>(8 * slot - 3), static_cast<ub4>(pc.length_bytes),
                        collation);
      for (vxloqc_opt_type clause : kClauses) {
        for (ub4 nullable : {0u, 1u}) {
          auto fn = vxlmpr_compare_key_fp_get(&reg_, pc.type, clause, nullable);
          ASSERT_NE(fn, nullptr);
          SCOPED_TRACE(testing::Message() << "type " << pc.type << " collation " << collation
                                          << " clause " << clause << " nullable " << nullable);
          // Random strings over "abAB "; one row in eight holds the all-ones NULL length
          // (too long for the slot), which orders below every string.
          std::vector<ub1> data(rows * slot);
          std::vector<std::string> strs(rows);
          std::vector<bool> fits(rows, true);
          for (size_t i = 0; i < rows; ++i) {
            ub1 *p = &data[i * slot];
            for (size_t k = 0; k < slot; ++k) p[k] = static_cast<ub1>(rng());
            if (rng() % 8 == 0) {
              memset(p, 0xFF, pc.length_bytes);
              fits[i] = false;
              continue;
            }
            const size_t len = rng() % (text + 1);
            for (size_t k = 0; k < len; ++k) strs[i] += "abAB "[rng() % 5];
            const ub8 l8 = len;
            memcpy(p, &l8, pc.length_bytes);
            memcpy(p + pc.length_bytes, strs[i].data(), len);
          }
          NullBits nb(rows, rng);
          vxlmqx_col_t col{};
          col.data_vxlmqx_col = data.data();
          col.encstack_vxlmqx_col = stack.ehs();
          col.has_nulls_vxlmqx_col = TRUE;
          col.nullbitvec_vxlmqx_col = nb.anchor();
          for (ub4 l = 0; l < rows; ++l) {
            for (ub4 r = 0; r < rows; ++r) {
              int c = fits[l] && fits[r] ? CollationModel(collation, strs[l], strs[r])
                                         : static_cast<int>(fits[l]) - static_cast<int>(fits[r]);
              if (nullable) {
                const bool ln = nb.Bit(l), rn = nb.Bit(r);
                if (ln || rn) c = static_cast<int>(rn) - static_cast<int>(ln);
              }
              vxlmpr_compare_key_args_t args{&col, l, r};
              size_t allocations = AllocationsDuring(
                  [&] { ASSERT_EQ(fn(&args), Expected(clause, c)) << strs[l] << "|" << strs[r]; });
              ASSERT_EQ(allocations, 0u);
            }
          }
        }
      }
      // An unknown collation decides nothing.
      PaddedStack unknown(static_cast<ub4>(8 * slot), static_cast<ub4>(pc.length_bytes), 2047);
      std::vector<ub1> data(2 * slot, 0);
      data[pc.length_bytes] = 'b';
      data[0] = 1;
      vxlmqx_col_t col{};
      col.data_vxlmqx_col = data.data();
      col.encstack_vxlmqx_col = unknown.ehs();
      vxlmpr_compare_key_args_t args{&col, 0, 1};
      EXPECT_EQ(vxlmpr_compare_key_fp_get(&reg_, pc.type, VXLOQC_OPT_TYPE_GT, 1)(&args), 0);
    }
  }
}

TEST_F(KeyCompare, ResultEncodingExamples) {
  auto call = [&](vxlmpr_dtype t, vxloqc_opt_type clause, ub4 nullable, void *data, ub4 l, ub4 r,
                  ub1 *nulls = nullptr) {
    vxlmqx_col_t col{};
    col.data_vxlmqx_col = static_cast<ub1 *>(data);
    col.has_nulls_vxlmqx_col = nulls != nullptr;
    col.nullbitvec_vxlmqx_col = nulls;
    vxlmpr_compare_key_args_t a{&col, l, r};
    return vxlmpr_compare_key_fp_get(&reg_, t, clause, nullable)(&a);
  };
  ub1 bytes[2] = {1, 255};
  EXPECT_EQ(call(VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_GT, 0, bytes, 0, 1), 1);
  EXPECT_EQ(call(VXLMPR_DTYPE_SB1, VXLOQC_OPT_TYPE_GT, 0, bytes, 0, 1), 2);
  ub4 seven_three[2] = {7, 3};
  EXPECT_EQ(call(VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_LT, 0, seven_three, 0, 1), 1);
  EXPECT_EQ(call(VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_GT, 0, seven_three, 0, 1), 2);
  // NaN is above every number and ties with NaN; -0.0 ties with +0.0.
  double d[3] = {std::nan(""), 1.0, -0.0};
  double z = 0.0;
  EXPECT_EQ(call(VXLMPR_DTYPE_DOUBLE, VXLOQC_OPT_TYPE_GT, 0, d, 0, 0), 0);
  EXPECT_EQ(call(VXLMPR_DTYPE_DOUBLE, VXLOQC_OPT_TYPE_GT, 0, d, 0, 1), 2);
  EXPECT_EQ(call(VXLMPR_DTYPE_DOUBLE, VXLOQC_OPT_TYPE_LT, 0, d, 0, 1), 1);
  d[0] = z;
  EXPECT_EQ(call(VXLMPR_DTYPE_DOUBLE, VXLOQC_OPT_TYPE_GT, 0, d, 0, 2), 0);
  // DSB16 -5 against 3.
  sb4 dec[8] = {-5, 0, 0, 0, 3, 0, 0, 0};
  EXPECT_EQ(call(VXLMPR_DTYPE_DSB16, VXLOQC_OPT_TYPE_GT, 0, dec, 0, 1), 1);
  EXPECT_EQ(call(VXLMPR_DTYPE_DSB16, VXLOQC_OPT_TYPE_LT, 0, dec, 0, 1), 2);
  // NULL rows: row 0 NULL, row 1 not, row 2 NULL.
  ub4 vals[3] = {1, 2, 3};
  ub1 nulls[1] = {0x05};
  EXPECT_EQ(call(VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_GT, 1, vals, 0, 2, nulls + 1), 0);
  EXPECT_EQ(call(VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_GT, 1, vals, 0, 1, nulls + 1), 1);
  EXPECT_EQ(call(VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_LT, 1, vals, 0, 1, nulls + 1), 2);
  EXPECT_EQ(call(VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_GT, 1, vals, 1, 0, nulls + 1), 2);
  EXPECT_EQ(call(VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_LT, 1, vals, 1, 0, nulls + 1), 1);
  // The non-nullable entry compares the stored values.
  EXPECT_EQ(call(VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_GT, 0, vals, 0, 2, nulls + 1), 1);
  // Unlisted values have no kernel.
  EXPECT_EQ(vxlmpr_compare_key_fp_get(&reg_, VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_EQ, 0), nullptr);
  EXPECT_EQ(vxlmpr_compare_key_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLOQC_OPT_TYPE_GT, 0),
            nullptr);
}

}  // namespace

}  // namespace kernels_key_compare_test
