// The group-by kernels: every entry of the slot-initialisation, insertion, recheck, spill and
// COUNT tables through its lookup, against models written here, on columns at odd addresses;
// then a multi-tile group-by played by the test driver against a map group-by of the same rows.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "../support/grpby_driver.h"
#include "../support/splitmix.h"
#include "aggregate_model.h"
#include "alloc_counter.h"
#include "bit_buffers.h"
#include "kernels/group_by/group_by_kernels.h"
#include "padded_stack.h"
#include "types/string_bridge.h"

namespace kernels_group_by_test {

namespace {

using namespace vxltest;

constexpr ub4 kBinary = 63;
constexpr ub4 kLatin1CaseInsensitive = 8;   // latin1_swedish_ci, PAD SPACE
constexpr ub4 kNoPadCaseInsensitive = 255;  // utf8mb4_0900_ai_ci, NO PAD

struct GbyRegistry {
  vxlmpr_ctx_t reg{};
  GbyRegistry() {
    vxlmpr_grpby_agg_init_fp_init(&reg);
    vxlmpr_grpby_insert_fp_init(&reg);
    vxlmpr_grpby_insert_vlen_fp_init(&reg);
    vxlmpr_grpby_recheck_fp_init(&reg);
    vxlmpr_grpby_recheck_vlen_fp_init(&reg);
    vxlmpr_grpby_spill_fp_init(&reg);
    vxlmpr_grpby_spill_vlen_fp_init(&reg);
    vxlmpr_grpby_agg_cnt_fp_init(&reg);
  }
  ~GbyRegistry() {
    vxlmpr_grpby_agg_init_fp_destroy(&reg);
    vxlmpr_grpby_insert_fp_destroy(&reg);
    vxlmpr_grpby_insert_vlen_fp_destroy(&reg);
    vxlmpr_grpby_recheck_fp_destroy(&reg);
    vxlmpr_grpby_recheck_vlen_fp_destroy(&reg);
    vxlmpr_grpby_spill_fp_destroy(&reg);
    vxlmpr_grpby_spill_vlen_fp_destroy(&reg);
    vxlmpr_grpby_agg_cnt_fp_destroy(&reg);
  }
};

// The 29 fixed-width key and slot types (every kind but the variable-length strings).
std::vector<TypeDesc> FixedTypes() {
  return TypesOf(
      {Kind::kUnsigned, Kind::kSigned, Kind::kFloat, Kind::kDecimal, Kind::kDict, Kind::kPadded});
}

// A column of `slots` slots of `slot` bytes at an odd address, kOldByte throughout, with a
// NULL vector of random bits (start index `start`).
struct Column {
  std::vector<ub1> bytes;
  BackwardBits nulls;
  std::vector<ub1> la;
  std::vector<ub1> pla;
  vxlmqx_col_t col{};
  size_t slot;
  Column(size_t slot_bytes, ub4 slots, ub4 start, bool has_nulls, SplitMix64 &rng,
         ub4 null_one_in = 3)
      : bytes(slot_bytes * slots + 2, kOldByte),
        nulls(start + slots + 64, 1, null_one_in, rng),
        slot(slot_bytes) {
    col.data_vxlmqx_col = bytes.data() + 1;
    col.has_nulls_vxlmqx_col = has_nulls;
    col.nullbitvec_vxlmqx_col = nulls.anchor();
    col.nullbitvec_startidx_vxlmqx_col = start;
  }
  ub1 *at(size_t i) { return bytes.data() + 1 + i * slot; }
  std::vector<ub1> Slot(size_t i) { return std::vector<ub1>(at(i), at(i) + slot); }
  bool NullBit(ub8 b) const { return nulls.Bit(b); }
};

// The slot width of a type in these tests: padded slots of 70 bits (9 bytes).
size_t SlotOf(const TypeDesc &t, ub4 padded_bits = 70) {
  return t.kind == Kind::kPadded ? (padded_bits + 7) / 8 : t.width;
}

// ---- Slot initialisation ----

constexpr vxloqc_opt_type kAggCodes[] = {VXLOQC_OPT_TYPE_MN, VXLOQC_OPT_TYPE_MX, VXLOQC_OPT_TYPE_SM,
                                         VXLOQC_OPT_TYPE_CO, VXLOQC_OPT_TYPE_COSTR};

// The bytes a slot starts with (only the first n for a padded slot); refused: nothing.
std::vector<ub1> ExpectedSlot(const TypeDesc &t, vxloqc_opt_type agg, bool *refused) {
  const bool mn = agg == VXLOQC_OPT_TYPE_MN, mx = agg == VXLOQC_OPT_TYPE_MX;
  *refused = false;
  std::vector<ub1> out(t.width, 0);
  switch (t.kind) {
    case Kind::kUnsigned:
      if (mn) out.assign(t.width, 0xff);
      return out;
    case Kind::kSigned:
      if (mn) out.assign(t.width, 0xff), out.back() = 0x7f;
      if (mx) out.back() = 0x80;
      return out;
    case Kind::kFloat: {
      const double d = mn ? INFINITY : mx ? -INFINITY : 0.0;
      if (t.width == 4) {
        const float f = static_cast<float>(d);
        memcpy(out.data(), &f, 4);
      } else {
        memcpy(out.data(), &d, 8);
      }
      return out;
    }
    case Kind::kDecimal: {
      const sb4 limb = mn ? 999999999 : mx ? -999999999 : 0;
      for (size_t k = 0; k < t.width; k += 4) memcpy(out.data() + k, &limb, 4);
      return out;
    }
    case Kind::kDict:
      if (!mn && !mx) {
        *refused = true;
        return {};
      }
      if (mn) memset(out.data(), 0xff, t.code_width);
      return out;
    case Kind::kPadded:
      return std::vector<ub1>(t.width, 0xff);
    case Kind::kVlen:
      break;
  }
  return {};
}

TEST(GroupByAggInit, EveryCellWritesItsStartValueAndNullBits) {
  GbyRegistry r;
  SplitMix64 rng(11);
  for (const TypeDesc &t : FixedTypes()) {
    const size_t slot = SlotOf(t);
    PaddedStack stack(70, static_cast<ub4>(t.width), kBinary);
    for (vxloqc_opt_type agg : kAggCodes) {
      bool refused = false;
      const std::vector<ub1> want = ExpectedSlot(t, agg, &refused);
      const bool count = agg == VXLOQC_OPT_TYPE_CO || agg == VXLOQC_OPT_TYPE_COSTR;
      for (ub4 nullable : {0u, 1u}) {
        auto fn = vxlmpr_grpby_agg_init_fp_get(&r.reg, t.dtype, agg, nullable);
        ASSERT_NE(fn, nullptr);
        for (ub4 n : {0u, 1u, 9u, 1000u}) {
          for (bool has_nulls : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "type " << t.dtype << " agg " << agg << " nullable " << nullable
                         << " n " << n << " has_nulls " << has_nulls);
            Column c(slot, n + 2, 0, has_nulls, rng, 2);
            if (t.kind == Kind::kPadded) c.col.encstack_vxlmqx_col = stack.ehs();
            const std::vector<ub1> before = c.bytes;
            const std::vector<ub1> bits_before = c.nulls.buf;
            ub1 rc = 9;
            EXPECT_EQ(AllocationsDuring([&] { rc = fn(&c.col, n); }), 0u);
            if (refused) {
              EXPECT_EQ(rc, VXLMPR_DTYPE_RET_ERROR);
              EXPECT_EQ(c.bytes, before);
              EXPECT_EQ(c.nulls.buf, bits_before);
              continue;
            }
            ASSERT_EQ(rc, VXLMPR_DTYPE_RET_OK);
            for (ub4 i = 0; i < n + 2; ++i) {
              std::vector<ub1> expect(before.begin() + 1 + i * slot,
                                      before.begin() + 1 + (i + 1) * slot);
              if (i < n) std::copy(want.begin(), want.end(), expect.begin());
              ASSERT_EQ(c.Slot(i), expect) << "slot " << i;
            }
            EXPECT_EQ(c.bytes.front(), kOldByte);
            EXPECT_EQ(c.bytes.back(), kOldByte);
            // NULL bits of the initialised buckets: set, or cleared for counts; the rest kept.
            BackwardBits expect_bits = c.nulls;
            expect_bits.buf = bits_before;
            for (ub4 i = 0; i < n && has_nulls; ++i) expect_bits.Set(i, !count);
            EXPECT_EQ(c.nulls.buf, expect_bits.buf);
          }
        }
      }
    }
  }
}

TEST(GroupByAggInit, UnlistedValuesFindNoKernel) {
  GbyRegistry r;
  EXPECT_EQ(
      vxlmpr_grpby_agg_init_fp_get(&r.reg, VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLOQC_OPT_TYPE_MN, 0),
      nullptr);
  EXPECT_EQ(vxlmpr_grpby_agg_init_fp_get(&r.reg, VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_EQ, 0), nullptr);
  EXPECT_EQ(vxlmpr_grpby_agg_init_fp_get(&r.reg, VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_MN, 2), nullptr);
  EXPECT_EQ(vxlmpr_grpby_insert_vlen_fp_get(&r.reg, 0xFFFFFFFFu, 2), nullptr);
  EXPECT_EQ(vxlmpr_grpby_recheck_vlen_fp_get(&r.reg, 4), nullptr);
  EXPECT_EQ(vxlmpr_grpby_spill_vlen_fp_get(&r.reg, 0xFFFFFFFFu, 2), nullptr);
  EXPECT_EQ(vxlmpr_grpby_agg_cnt_fp_get(&r.reg, VXLMPR_DTYPE_DSB16, 0), nullptr);
  EXPECT_EQ(vxlmpr_grpby_agg_cnt_vlen_get(VXLMPR_DTYPE_UB4, 4), nullptr);
}

// ---- Insertion ----

TEST(GroupByInsert, EveryCellCopiesValuesAndMarksNullKeys) {
  GbyRegistry r;
  SplitMix64 rng(21);
  const ub4 rows = 40, buckets = 50;
  const std::vector<ub2> list = {3, 0, 17, 9, 33, 38, 21, 5};
  for (const TypeDesc &t : FixedTypes()) {
    for (ub4 padded_bits : {70u, 84u}) {
      if (t.kind != Kind::kPadded && padded_bits == 84) continue;
      const size_t slot = SlotOf(t, padded_bits);
      PaddedStack stack(padded_bits, static_cast<ub4>(t.width), kBinary);
      for (ub4 nullable : {0u, 1u}) {
        auto fn = vxlmpr_grpby_insert_fp_get(&r.reg, t.dtype, nullable);
        ASSERT_NE(fn, nullptr);
        for (bool has_nulls : {false, true}) {
          for (ub2 nkeycols : {ub2{1}, ub2{2}}) {
            for (ub4 start : {0u, 65540u}) {
              SCOPED_TRACE(testing::Message()
                           << "type " << t.dtype << " slot " << slot << " nullable " << nullable
                           << " has_nulls " << has_nulls << " keys " << nkeycols << " start "
                           << start);
              Column in(slot, rows, start, has_nulls, rng);
              for (auto &b : in.bytes) b = static_cast<ub1>(rng.Next());
              in.col.encstack_vxlmqx_col = stack.ehs();
              Column ht(slot, buckets, 0, false, rng, 0);
              ht.col.nullbitvec_startidx_vxlmqx_col = 77;
              std::vector<ub4> pos(rows);
              for (ub4 i = 0; i < rows; ++i) pos[i] = (i * 7 + 3) % buckets;
              const std::vector<ub1> in_before = in.bytes;
              ub1 rc = 9;
              const ub4 n = static_cast<ub4>(list.size());
              EXPECT_EQ(AllocationsDuring([&] {
                          rc = fn(&in.col, n, &ht.col, list.data(), pos.data(), 0, nkeycols);
                        }),
                        0u);
              ASSERT_EQ(rc, VXLMPR_DTYPE_RET_OK);
              EXPECT_EQ(in.bytes, in_before);
              std::vector<bool> written(buckets, false);
              for (ub2 row : list) {
                EXPECT_EQ(ht.Slot(pos[row]), in.Slot(row)) << "row " << row;
                written[pos[row]] = true;
              }
              for (ub4 k = 0; k < buckets; ++k) {
                if (!written[k]) {
                  EXPECT_EQ(ht.Slot(k), std::vector<ub1>(slot, kOldByte));
                }
              }
              // NULL marks: TRUE kernels on an input with NULLs, bit start + row in 32 bits;
              // one key column stops at the first NULL key.
              const bool marks = nullable && has_nulls;
              EXPECT_EQ(ht.col.has_nulls_vxlmqx_col != 0, marks);
              EXPECT_EQ(ht.col.nullbitvec_startidx_vxlmqx_col, marks ? 0u : 77u);
              std::vector<bool> want(buckets, false);
              if (marks) {
                for (ub2 row : list) {
                  if (in.NullBit(ub8{start} + row)) {
                    want[pos[row]] = true;
                    if (nkeycols == 1) break;
                  }
                }
              }
              for (ub4 k = 0; k < buckets; ++k) EXPECT_EQ(ht.NullBit(k), want[k]) << k;
            }
          }
        }
      }
    }
  }
}

TEST(GroupByInsert, NullMarkingWithNoRowsStillFlagsTheTable) {
  GbyRegistry r;
  SplitMix64 rng(1);
  Column in(4, 4, 0, true, rng), ht(4, 4, 0, false, rng, 0);
  auto fn = vxlmpr_grpby_insert_fp_get(&r.reg, VXLMPR_DTYPE_UB4, 1);
  EXPECT_EQ(fn(&in.col, 0, &ht.col, nullptr, nullptr, 0, 1), VXLMPR_DTYPE_RET_OK);
  EXPECT_TRUE(ht.col.has_nulls_vxlmqx_col);
  EXPECT_EQ(ht.bytes, std::vector<ub1>(ht.bytes.size(), kOldByte));
}

// ---- Recheck ----

// The model's verdict on two fixed-width keys.
bool SameKey(const TypeDesc &t, const ub1 *a, const ub1 *b) {
  if (t.kind == Kind::kFloat) {
    double x, y;
    if (t.width == 4) {
      float fx, fy;
      memcpy(&fx, a, 4), memcpy(&fy, b, 4);
      x = fx, y = fy;
    } else {
      memcpy(&x, a, 8), memcpy(&y, b, 8);
    }
    return x == y || (std::isnan(x) && std::isnan(y));
  }
  const size_t w = t.kind == Kind::kDict ? t.code_width : t.width;
  return memcmp(a, b, w) == 0;
}

// Interesting values of a type: zero, its negative zero or NaNs for floats, and random ones.
void FillKey(const TypeDesc &t, ub1 *p, SplitMix64 &rng) {
  for (size_t k = 0; k < t.width; ++k) p[k] = static_cast<ub1>(rng.Below(3));  // few values
  if (t.kind == Kind::kFloat) {
    const double pick[] = {0.0, -0.0, NAN, -NAN, 1.5, 1.5, INFINITY};
    const double d = pick[rng.Below(7)];
    if (t.width == 4) {
      const float f = static_cast<float>(d);
      memcpy(p, &f, 4);
    } else {
      memcpy(p, &d, 8);
    }
  }
}

TEST(GroupByRecheck, EveryFixedCellClearsTheBitsOfMismatchingEntries) {
  GbyRegistry r;
  SplitMix64 rng(31);
  const ub4 rows = 150, buckets = 20;
  for (const TypeDesc &t : FixedTypes()) {
    if (t.kind == Kind::kPadded) continue;  // below, with collations
    for (ub4 nullable : {0u, 1u}) {
      auto fn = vxlmpr_grpby_recheck_fp_get(&r.reg, t.dtype, nullable);
      ASSERT_NE(fn, nullptr);
      for (bool has_nulls : {false, true}) {
        SCOPED_TRACE(testing::Message() << "type " << t.dtype << " nullable " << nullable
                                        << " has_nulls " << has_nulls);
        Column in(t.width, rows, 70000, has_nulls, rng), ht(t.width, buckets, 0, true, rng);
        for (ub4 i = 0; i < rows; ++i) FillKey(t, in.at(i), rng);
        for (ub4 k = 0; k < buckets; ++k) FillKey(t, ht.at(k), rng);
        std::vector<ub4> pos(rows);
        for (ub4 i = 0; i < rows; ++i) pos[i] = static_cast<ub4>(rng.Below(buckets));
        // Entries 0 .. 129 over rows in a shuffled order, so that entry numbers and rows differ.
        std::vector<ub2> list;
        for (ub4 i = 0; i < 130; ++i) list.push_back(static_cast<ub2>((i * 37 + 11) % rows));
        std::vector<ub1> bv(list.size() / 8 + 2);
        for (auto &b : bv) b = static_cast<ub1>(rng.Next() | 0x81);
        const std::vector<ub1> before = bv;
        const std::vector<ub1> in_before = in.bytes, ht_before = ht.bytes;
        ub1 rc = 9;
        EXPECT_EQ(AllocationsDuring([&] {
                    rc = fn(&in.col, static_cast<ub4>(list.size()), &ht.col, list.data(),
                            pos.data(), bv.data());
                  }),
                  0u);
        ASSERT_EQ(rc, VXLMPR_DTYPE_RET_OK);
        EXPECT_EQ(in.bytes, in_before);
        EXPECT_EQ(ht.bytes, ht_before);
        for (size_t j = 0; j < bv.size() * 8; ++j) {
          bool keep = ForwardBit(before.data(), j);
          if (j < list.size()) {
            const ub2 row = list[j];
            bool same = SameKey(t, in.at(row), ht.at(pos[row]));
            // The table's NULL groups are told apart also from rows of a chunk without NULLs;
            // two NULLs are one key whatever bytes their slots hold.
            if (nullable) {
              const bool in_null = has_nulls && in.NullBit(70000 + row);
              const bool ht_null = ht.NullBit(pos[row]);
              same = in_null == ht_null && (in_null || same);
            }
            keep = keep && same;
          }
          ASSERT_EQ(ForwardBit(bv.data(), j), keep) << "entry " << j;
        }
      }
    }
  }
}

TEST(GroupByRecheck, EdgeValuesOfTheSpecialClasses) {
  GbyRegistry r;
  // One entry per case; the bit says whether the row agrees with its bucket.
  auto verdict = [&](vxlmpr_dtype type, ub4 nullable, const void *row, const void *stored, size_t w,
                     bool row_null = false, bool stored_null = false) {
    SplitMix64 rng(0);
    Column in(w, 1, 3, true, rng, 0), ht(w, 1, 0, true, rng, 0);
    memcpy(in.at(0), row, w);
    memcpy(ht.at(0), stored, w);
    in.nulls.Set(3, row_null);
    ht.nulls.Set(0, stored_null);
    const ub2 list[] = {0};
    const ub4 pos[] = {0};
    ub1 bv = 0xFF;
    EXPECT_EQ(
        vxlmpr_grpby_recheck_fp_get(&r.reg, type, nullable)(&in.col, 1, &ht.col, list, pos, &bv),
        VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(bv & 0xFE, 0xFE);
    return (bv & 1) != 0;
  };
  const float fnan = NAN, fzero = 0.0f, fneg = -0.0f;
  const double dnan = NAN, dzero = 0.0, dneg = -0.0;
  EXPECT_TRUE(verdict(VXLMPR_DTYPE_FLOAT, 0, &fnan, &fnan, 4));
  EXPECT_TRUE(verdict(VXLMPR_DTYPE_FLOAT, 0, &fzero, &fneg, 4));
  EXPECT_FALSE(verdict(VXLMPR_DTYPE_FLOAT, 0, &fnan, &fzero, 4));
  EXPECT_TRUE(verdict(VXLMPR_DTYPE_DOUBLE, 1, &dnan, &dnan, 8));
  EXPECT_TRUE(verdict(VXLMPR_DTYPE_DOUBLE, 1, &dneg, &dzero, 8));
  // Dictionary keys by code alone.
  const ub1 d21a[] = {7, 0, 1}, d21b[] = {7, 0, 2}, d21c[] = {8, 0, 1};
  EXPECT_TRUE(verdict(VXLMPR_DTYPE_DICT_2_1, 0, d21a, d21b, 3));
  EXPECT_FALSE(verdict(VXLMPR_DTYPE_DICT_2_1, 0, d21a, d21c, 3));
  // Decimals 5 and -5.
  sb4 five[4] = {5, 0, 0, 0}, minus[4] = {-5, 0, 0, 0};
  EXPECT_FALSE(verdict(VXLMPR_DTYPE_DSB16, 0, five, minus, 16));
  EXPECT_TRUE(verdict(VXLMPR_DTYPE_DSB16, 1, five, five, 16));
  // NULL against a stored non-NULL 0, NULL against NULL, 7 against 7.
  const ub4 zero = 0, seven = 7;
  EXPECT_FALSE(verdict(VXLMPR_DTYPE_UB4, 1, &zero, &zero, 4, true, false));
  EXPECT_TRUE(verdict(VXLMPR_DTYPE_UB4, 1, &zero, &zero, 4, true, true));
  EXPECT_TRUE(verdict(VXLMPR_DTYPE_UB4, 1, &seven, &seven, 4));
  // FALSE kernels look at values alone.
  EXPECT_TRUE(verdict(VXLMPR_DTYPE_UB4, 0, &zero, &zero, 4, true, false));
}

// A padded slot: length L then the text; "NULL" gives the all-ones length.
std::vector<ub1> PaddedSlot(size_t L, size_t slot, const char *text) {
  std::vector<ub1> s(slot, 0x5c);
  ub8 len = text == nullptr ? ~ub8{0} : strlen(text);
  memcpy(s.data(), &len, L);
  if (text != nullptr) memcpy(s.data() + L, text, strlen(text));
  return s;
}

TEST(GroupByRecheck, PaddedKeysUnderPadAndNoPadCollations) {
  GbyRegistry r;
  ASSERT_NE(vxlostr_get_charset_by_id(kNoPadCaseInsensitive), nullptr);
  struct Case {
    const char *row, *stored;
    ub4 collation;
    bool same;
  };
  const Case cases[] = {
      {"a", "a  ", kLatin1CaseInsensitive, true},
      {"a", "a  ", kNoPadCaseInsensitive, false},
      {"a", "A", kLatin1CaseInsensitive, true},
      {"a", "A", kBinary, false},
      {"a", "A", kNoPadCaseInsensitive, true},
      {"", "", kBinary, true},
      {nullptr, nullptr, kBinary, true},
      {nullptr, "", kBinary, false},
      {"", nullptr, kLatin1CaseInsensitive, false},
      {"ab", "abc", kBinary, false},
  };
  const size_t lengths[] = {1, 2, 4, 8};
  const vxlmpr_dtype types[] = {VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, VXLMPR_DTYPE_PVCHAR_LTYPE_UB2,
                                VXLMPR_DTYPE_PVCHAR_LTYPE_UB4, VXLMPR_DTYPE_PVCHAR_LTYPE_UB8};
  for (int ti = 0; ti < 4; ++ti) {
    // Slots of 70 and 84 bits; with 8-byte lengths two bytes more than that, so "a  " fits.
    for (ub4 bits0 : {70u, 84u}) {
      const size_t L = lengths[ti];
      const ub4 bits = L == 8 ? bits0 + 32 : bits0;
      const size_t slot = (bits + 7) / 8;
      for (ub4 nullable : {0u, 1u}) {
        auto fn = vxlmpr_grpby_recheck_fp_get(&r.reg, types[ti], nullable);
        for (const Case &c : cases) {
          SCOPED_TRACE(testing::Message()
                       << "L " << L << " bits " << bits << " row " << (c.row ? c.row : "NULL")
                       << " stored " << (c.stored ? c.stored : "NULL") << " coll " << c.collation);
          PaddedStack stack(bits, static_cast<ub4>(L), c.collation);
          SplitMix64 rng(0);
          Column in(slot, 2, 0, false, rng, 0), ht(slot, 2, 0, false, rng, 0);
          in.col.encstack_vxlmqx_col = stack.ehs();
          auto rs = PaddedSlot(L, slot, c.row), ss = PaddedSlot(L, slot, c.stored);
          memcpy(in.at(1), rs.data(), slot);
          memcpy(ht.at(1), ss.data(), slot);
          const ub2 list[] = {1};
          const ub4 pos[] = {0, 1};
          ub1 bv = 0xFF;
          EXPECT_EQ(fn(&in.col, 1, &ht.col, list, pos, &bv), VXLMPR_DTYPE_RET_OK);
          EXPECT_EQ((bv & 1) != 0, c.same);
        }
        // A stored length beyond the slot agrees with nothing, and nothing past it is read.
        PaddedStack stack(bits, static_cast<ub4>(L), kBinary);
        SplitMix64 rng(0);
        Column in(slot, 1, 0, false, rng, 0), ht(slot, 1, 0, false, rng, 0);
        in.col.encstack_vxlmqx_col = stack.ehs();
        auto rs = PaddedSlot(L, slot, "x");
        memcpy(in.at(0), rs.data(), slot);
        memcpy(ht.at(0), rs.data(), slot);
        const ub8 big = slot;  // one more than fits after the length
        memcpy(ht.at(0), &big, std::min<size_t>(L, 8));
        const ub2 list[] = {0};
        const ub4 pos[] = {0};
        ub1 bv = 0xFF;
        EXPECT_EQ(fn(&in.col, 1, &ht.col, list, pos, &bv), VXLMPR_DTYPE_RET_OK);
        EXPECT_EQ(bv & 1, 0);
        // An unknown collation: ERROR, no bit cleared.
        PaddedStack unknown(bits, static_cast<ub4>(L), 2047);
        in.col.encstack_vxlmqx_col = unknown.ehs();
        memcpy(ht.at(0), PaddedSlot(L, slot, "y").data(), slot);
        bv = 0xFF;
        EXPECT_EQ(fn(&in.col, 1, &ht.col, list, pos, &bv), VXLMPR_DTYPE_RET_ERROR);
        EXPECT_EQ(bv, 0xFF);
      }
    }
  }
}

TEST(GroupByRecheck, TheBitIsTheEntryNumberNotTheRow) {
  GbyRegistry r;
  SplitMix64 rng(0);
  Column in(2, 12, 0, false, rng, 0), ht(2, 4, 0, false, rng, 0);
  memset(in.at(0), 0, 24);
  memset(ht.at(0), 0, 8);
  in.at(9)[0] = 1;  // row 9 mismatches
  const ub2 list[] = {5, 9};
  const ub4 pos[12] = {};
  ub1 bv[2] = {0xFF, 0xFF};
  auto fn = vxlmpr_grpby_recheck_fp_get(&r.reg, VXLMPR_DTYPE_SB2, 0);
  EXPECT_EQ(fn(&in.col, 2, &ht.col, list, pos, bv), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(bv[0], 0xFD);
  EXPECT_EQ(bv[1], 0xFF);
  // No entries: nothing changes.
  EXPECT_EQ(fn(&in.col, 0, &ht.col, list, pos, bv), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(bv[0], 0xFD);
}

// ---- Variable-length keys ----

// A variable-length column of strings (nullptr: NULL) with L lengths and P offsets, packed
// from an odd address.
struct VlenColumn {
  std::vector<ub1> data, la, pla;
  vxlmqx_col_t col{};
  VlenColumn(const std::vector<const char *> &strs, size_t L, size_t P) {
    data.push_back(0xee);  // odd start
    la.assign(strs.size() * L + 1, 0);
    pla.assign(strs.size() * P + 1, 0);
    for (size_t i = 0; i < strs.size(); ++i) {
      const ub8 len = strs[i] == nullptr ? ~ub8{0} : strlen(strs[i]);
      const ub8 off = data.size() - 1;
      memcpy(la.data() + 1 + i * L, &len, L);
      memcpy(pla.data() + 1 + i * P, &off, P);
      if (strs[i] != nullptr) data.insert(data.end(), strs[i], strs[i] + strlen(strs[i]));
    }
    data.push_back(0xee);
    col.data_vxlmqx_col = data.data() + 1;
    col.la_vxlmqx_col = la.data() + 1;
    col.pla_vxlmqx_col = pla.data() + 1;
  }
};

// A slotted column (hash table or spill tile): n slots of w bytes and n L lengths, kOldByte.
struct SlotColumn {
  std::vector<ub1> data, la;
  vxlmqx_col_t col{};
  size_t w, L;
  SlotColumn(size_t n, size_t width, size_t len_bytes)
      : data(n * width + 2, kOldByte), la(n * len_bytes + 2, kOldByte), w(width), L(len_bytes) {
    col.data_vxlmqx_col = data.data() + 1;
    col.la_vxlmqx_col = la.data() + 1;
    col.pad_vxlmqx_col = static_cast<ub4>(width);
  }
  ub8 Length(size_t k) const {
    ub8 v = 0;
    memcpy(&v, la.data() + 1 + k * L, L);
    return v;
  }
  std::string Text(size_t k) const {
    return std::string(reinterpret_cast<const char *>(data.data() + 1 + k * w), Length(k));
  }
  bool SlotUntouched(size_t k) const {
    for (size_t i = 0; i < w; ++i)
      if (data[1 + k * w + i] != kOldByte) return false;
    return true;
  }
  bool LengthUntouched(size_t k) const {
    for (size_t i = 0; i < L; ++i)
      if (la[1 + k * L + i] != kOldByte) return false;
    return true;
  }
};

ub8 AllOnes(size_t L) {
  return L == 8 ? ~ub8{0} : (ub8{1} << (8 * L)) - 1;
}

const std::vector<const char *> kStrings = {
    "abc", "", nullptr, "ab", "abd", "ABC", "abc  ", "twelve bytes", "thirteen byte", "x"};

TEST(GroupByVlen, EveryInsertCellStoresLengthsAndBytes) {
  GbyRegistry r;
  const size_t widths[] = {1, 2, 4, 8};
  for (ub4 la = 0; la < 4; ++la) {
    for (ub4 pla = 0; pla < 4; ++pla) {
      SCOPED_TRACE(testing::Message() << "latype " << la << " platype " << pla);
      const size_t L = widths[la];
      VlenColumn in(kStrings, L, widths[pla]);
      SlotColumn ht(12, 12, L);
      const std::vector<ub2> list = {0, 1, 2, 3, 7, 9, 8};
      std::vector<ub4> pos = {11, 0, 5, 3, 9, 9, 9, 2, 7, 1};  // row -> bucket
      auto fn = vxlmpr_grpby_insert_vlen_fp_get(&r.reg, la, pla);
      ASSERT_NE(fn, nullptr);
      ub1 rc = 9;
      EXPECT_EQ(AllocationsDuring([&] {
                  rc = fn(&in.col, static_cast<ub4>(list.size()), &ht.col, list.data(), pos.data(),
                          12, 3);
                }),
                0u);
      // "thirteen byte" does not fit 12 bytes: not written, ERROR; the rest are.
      EXPECT_EQ(rc, VXLMPR_DTYPE_RET_ERROR);
      EXPECT_EQ(ht.Text(11), "abc");
      EXPECT_EQ(ht.Length(0), 0u);
      EXPECT_TRUE(ht.SlotUntouched(0));
      EXPECT_EQ(ht.Length(5), AllOnes(L));  // NULL: its length, no bytes
      EXPECT_TRUE(ht.SlotUntouched(5));
      EXPECT_EQ(ht.Text(3), "ab");
      EXPECT_EQ(ht.Text(2), "twelve bytes");
      EXPECT_EQ(ht.Text(1), "x");
      EXPECT_TRUE(ht.LengthUntouched(7));
      EXPECT_TRUE(ht.SlotUntouched(7));
      EXPECT_EQ(ht.data.front(), kOldByte);
      EXPECT_EQ(ht.data.back(), kOldByte);
      // Bytes of a slot past a shorter key keep what they held.
      EXPECT_EQ(ht.data[1 + 11 * 12 + 3], kOldByte);
    }
  }
}

TEST(GroupByVlen, EveryRecheckCellComparesBytesAndNullLengths) {
  GbyRegistry r;
  const size_t widths[] = {1, 2, 4, 8};
  for (ub4 la = 0; la < 4; ++la) {
    SCOPED_TRACE(testing::Message() << "latype " << la);
    const size_t L = widths[la];
    const std::vector<const char *> stored = {"abc", "", nullptr, "abc", "abc", "abc", nullptr};
    const std::vector<const char *> rows = {"abc", "", nullptr, "ab", "abd", "ABC", ""};
    const bool same[] = {true, true, true, false, false, false, false};
    VlenColumn in(rows, L, 4);
    SlotColumn ht(stored.size() + 1, 8, L);
    for (size_t k = 0; k < stored.size(); ++k) {
      const ub8 len = stored[k] == nullptr ? ~ub8{0} : strlen(stored[k]);
      memcpy(ht.la.data() + 1 + k * L, &len, L);
      if (stored[k] != nullptr) memcpy(ht.data.data() + 1 + k * 8, stored[k], strlen(stored[k]));
    }
    // Bucket 7 holds a length past its slot: nothing agrees with it.
    const ub8 nine = 9;
    memcpy(ht.la.data() + 1 + 7 * L, &nine, L);
    std::vector<ub2> list;
    std::vector<ub4> pos(rows.size());
    for (ub2 i = 0; i < rows.size(); ++i) list.push_back(i), pos[i] = i;
    list.push_back(0);  // entry 7: row 0 against bucket 7
    std::vector<ub4> pos2 = pos;
    auto fn = vxlmpr_grpby_recheck_vlen_fp_get(&r.reg, la);
    ASSERT_NE(fn, nullptr);
    ub1 bv[2] = {0xFF, 0xFF};
    EXPECT_EQ(fn(&in.col, 7, &ht.col, list.data(), pos.data(), bv), VXLMPR_DTYPE_RET_OK);
    for (size_t j = 0; j < 7; ++j) EXPECT_EQ(ForwardBit(bv, j), same[j]) << j;
    EXPECT_EQ(bv[1], 0xFF);
    pos2[0] = 7;
    const ub2 one[] = {0};
    ub1 b = 0xFF;
    EXPECT_EQ(fn(&in.col, 1, &ht.col, one, pos2.data(), &b), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(b, 0xFE);
    // Under the input's collation (latin1_swedish_ci): "ABC" is "abc"; the NULL and slot rules
    // stay. An unknown collation compares nothing: no bit cleared, ERROR.
    auto coll = vxlmpr_grpby_recheck_vlen_collated_get(la);
    ASSERT_NE(coll, nullptr);
    alignas(8) ub1 ehs_buf[sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)] = {};
    vxlotp_eh_var var{};
    auto *ehs = reinterpret_cast<vxlotp_ehs *>(ehs_buf);
    ehs->nenc_vxlotp_ehs = 1;
    ehs->encs_vxlotp_ehs[0] = &var.hdr_vxlotp_eh_var;
    var.hdr_vxlotp_eh_var.type_vxlotp_eh = VXLOTP_ETYPE_VAR;
    var.charset_id_vxlotp_eh_var = 8;
    in.col.encstack_vxlmqx_col = ehs;
    ub1 cbv[2] = {0xFF, 0xFF};
    EXPECT_EQ(coll(&in.col, 8, &ht.col, list.data(), pos2.data(), cbv), VXLMPR_DTYPE_RET_OK);
    const bool same_ci[] = {false, true, true, false, false, true, false, false};
    for (size_t j = 0; j < 8; ++j) EXPECT_EQ(ForwardBit(cbv, j), same_ci[j]) << j;
    var.charset_id_vxlotp_eh_var = 2047;
    ub1 none = 0xFF;
    EXPECT_EQ(coll(&in.col, 7, &ht.col, list.data(), pos.data(), &none), VXLMPR_DTYPE_RET_ERROR);
    EXPECT_EQ(none, 0xFF);
  }
  EXPECT_EQ(vxlmpr_grpby_recheck_vlen_collated_get(4), nullptr);
}

// ---- Spill ----

TEST(GroupBySpill, EveryFixedCellCopiesRowsAndTheirNullBits) {
  GbyRegistry r;
  SplitMix64 rng(41);
  const ub4 rows = 90, out_rows = 200;
  for (const TypeDesc &t : FixedTypes()) {
    for (ub4 padded_bits : {70u, 84u}) {
      if (t.kind != Kind::kPadded && padded_bits == 84) continue;
      const size_t slot = SlotOf(t, padded_bits);
      PaddedStack stack(padded_bits, static_cast<ub4>(t.width), kBinary);
      for (ub4 nullable : {0u, 1u}) {
        auto fn = vxlmpr_grpby_spill_fp_get(&r.reg, t.dtype, nullable);
        ASSERT_NE(fn, nullptr);
        for (bool has_nulls : {false, true}) {
          SCOPED_TRACE(testing::Message() << "type " << t.dtype << " slot " << slot << " nullable "
                                          << nullable << " has_nulls " << has_nulls);
          Column in(slot, rows, 65530, has_nulls, rng);
          for (auto &b : in.bytes) b = static_cast<ub1>(rng.Next());
          Column out(slot, out_rows, 0, true, rng, 2);
          out.col.encstack_vxlmqx_col = stack.ehs();
          in.col.encstack_vxlmqx_col = stack.ehs();
          std::vector<ub2> list;
          for (ub4 i = 0; i < 120; ++i) list.push_back(static_cast<ub2>((i * 13 + 5) % rows));
          list[40] = list[41];  // a row listed twice is copied twice
          const ub4 offset = 7, n = 100, out_start = 61;
          const std::vector<ub1> out_before = out.bytes, bits_before = out.nulls.buf;
          ub1 rc = 9;
          EXPECT_EQ(AllocationsDuring(
                        [&] { rc = fn(&in.col, &out.col, n, out_start, list.data(), offset, 0); }),
                    0u);
          ASSERT_EQ(rc, VXLMPR_DTYPE_RET_OK);
          BackwardBits want_bits = out.nulls;
          want_bits.buf = bits_before;
          for (ub4 q = 0; q < out_rows; ++q) {
            if (q >= out_start && q < out_start + n) {
              const ub2 row = list[offset + q - out_start];
              ASSERT_EQ(out.Slot(q), in.Slot(row)) << q;
              if (nullable && has_nulls) want_bits.Set(q, in.NullBit(65530 + row));
            } else {
              ASSERT_EQ(out.Slot(q), std::vector<ub1>(out_before.begin() + 1 + q * slot,
                                                      out_before.begin() + 1 + (q + 1) * slot));
            }
          }
          EXPECT_EQ(out.nulls.buf, want_bits.buf);
        }
      }
    }
  }
}

TEST(GroupBySpill, EveryVlenCellWritesSlotsAndLengths) {
  GbyRegistry r;
  const size_t widths[] = {1, 2, 4, 8};
  for (ub4 la = 0; la < 4; ++la) {
    for (ub4 pla = 0; pla < 4; ++pla) {
      SCOPED_TRACE(testing::Message() << "latype " << la << " platype " << pla);
      const size_t L = widths[la];
      VlenColumn in(kStrings, L, widths[pla]);
      SlotColumn out(20, 12, L);
      const std::vector<ub2> list = {7, 3, 9, 1, 2, 8, 0};
      auto fn = vxlmpr_grpby_spill_vlen_fp_get(&r.reg, la, pla);
      ASSERT_NE(fn, nullptr);
      ub1 rc = 9;
      EXPECT_EQ(AllocationsDuring([&] { rc = fn(&in.col, &out.col, 6, 10, list.data(), 1, 12); }),
                0u);
      EXPECT_EQ(rc, VXLMPR_DTYPE_RET_ERROR);  // "thirteen byte" is longer than the slot
      EXPECT_EQ(out.Text(10), "ab");
      EXPECT_EQ(out.Text(11), "x");
      EXPECT_EQ(out.Length(12), 0u);
      EXPECT_TRUE(out.SlotUntouched(12));
      EXPECT_EQ(out.Length(13), AllOnes(L));
      EXPECT_TRUE(out.SlotUntouched(13));
      EXPECT_TRUE(out.LengthUntouched(14));  // refused: neither length nor bytes
      EXPECT_TRUE(out.SlotUntouched(14));
      EXPECT_EQ(out.Text(15), "abc");
      for (size_t q : {0, 9, 16, 19}) {
        EXPECT_TRUE(out.SlotUntouched(q));
        EXPECT_TRUE(out.LengthUntouched(q));
      }
    }
  }
}

TEST(GroupBySpill, NoRowsWriteNothing) {
  GbyRegistry r;
  SplitMix64 rng(5);
  Column in(8, 4, 0, true, rng), out(8, 4, 0, true, rng);
  const std::vector<ub1> before = out.bytes, bits = out.nulls.buf;
  const ub2 list[] = {1};
  EXPECT_EQ(vxlmpr_grpby_spill_fp_get(&r.reg, VXLMPR_DTYPE_DOUBLE, 1)(&in.col, &out.col, 0, 2, list,
                                                                      0, 0),
            VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(out.bytes, before);
  EXPECT_EQ(out.nulls.buf, bits);
}

// ---- COUNT ----

TEST(GroupByCount, EveryCellCountsRowsAndTakesNullsBackOut) {
  GbyRegistry r;
  SplitMix64 rng(51);
  const ub4 rows = 300, buckets = 7;
  for (const TypeDesc &t : TypesOf({Kind::kUnsigned, Kind::kSigned, Kind::kFloat})) {
    for (ub4 nullable : {0u, 1u}) {
      auto fn = vxlmpr_grpby_agg_cnt_fp_get(&r.reg, t.dtype, nullable);
      ASSERT_NE(fn, nullptr);
      for (bool has_nulls : {false, true}) {
        // Lists: scattered rows of scattered buckets; rows in order with buckets in runs (the
        // runs are counted whole); scattered rows with buckets in runs.
        for (auto [start, form] : {std::pair{0u, 0}, {65535u, 0}, {0u, 1}, {65535u, 1}, {0u, 2}}) {
          SCOPED_TRACE(testing::Message()
                       << "type " << t.dtype << " nullable " << nullable << " has_nulls "
                       << has_nulls << " start " << start << " form " << form);
          Column in(1, rows, start, has_nulls, rng);
          Column ht(t.width, buckets, 0, true, rng, 2);
          memset(ht.at(0), 0, t.width * buckets);
          std::vector<ub4> pos(rows);
          ub4 run_bucket = 0;
          for (auto &p : pos) {
            if (form == 0 || rng.Below(12) == 0) run_bucket = static_cast<ub4>(rng.Below(buckets));
            p = run_bucket;
          }
          std::vector<ub2> list;
          for (ub4 i = 0; i < 250; ++i)
            list.push_back(static_cast<ub2>(form == 1 ? i + 13 : (i * 7) % rows));
          if (form == 2) std::sort(list.begin(), list.end());
          const std::vector<ub1> bits = ht.nulls.buf;
          ub1 rc = 9;
          EXPECT_EQ(AllocationsDuring([&] {
                      rc = fn(&in.col, static_cast<ub4>(list.size()), &ht.col, pos.data(),
                              list.data());
                    }),
                    0u);
          ASSERT_EQ(rc, VXLMPR_DTYPE_RET_OK);
          std::vector<ub8> want(buckets, 0);
          for (ub2 row : list)
            if (!(nullable && has_nulls && in.NullBit(ub8{start} + row))) ++want[pos[row]];
          for (ub4 k = 0; k < buckets; ++k) {
            double got;
            if (t.kind == Kind::kFloat) {
              if (t.width == 4) {
                float f;
                memcpy(&f, ht.at(k), 4);
                got = f;
              } else {
                memcpy(&got, ht.at(k), 8);
              }
              EXPECT_EQ(got, static_cast<double>(want[k])) << k;
            } else {
              ub8 v = 0;
              memcpy(&v, ht.at(k), t.width);
              EXPECT_EQ(v, want[k] & AllOnes(t.width)) << k;
            }
          }
          EXPECT_EQ(ht.nulls.buf, bits);  // no NULL bit of the counts is touched
        }
      }
    }
  }
}

TEST(GroupByCount, WrapsAndSinglePrecisionLimits) {
  GbyRegistry r;
  SplitMix64 rng(0);
  Column in(1, 3, 0, true, rng, 0);
  in.nulls.Set(1, true);
  const ub4 pos[] = {0, 0, 0};
  const ub2 list[] = {0, 1, 2};
  // Three rows of one group, the second NULL: COUNT adds 2, COUNT(*) adds 3.
  Column a(1, 1, 0, false, rng, 0), b(1, 1, 0, false, rng, 0);
  a.at(0)[0] = 254, b.at(0)[0] = 254;
  vxlmpr_grpby_agg_cnt_fp_get(&r.reg, VXLMPR_DTYPE_UB1, 1)(&in.col, 3, &a.col, pos, list);
  vxlmpr_grpby_agg_cnt_fp_get(&r.reg, VXLMPR_DTYPE_UB1, 0)(&in.col, 3, &b.col, pos, list);
  EXPECT_EQ(a.at(0)[0], 0);  // 254 + 2 wraps
  EXPECT_EQ(b.at(0)[0], 1);
  Column s(1, 1, 0, false, rng, 0);
  s.at(0)[0] = 127;
  vxlmpr_grpby_agg_cnt_fp_get(&r.reg, VXLMPR_DTYPE_SB1, 0)(&in.col, 1, &s.col, pos, list);
  EXPECT_EQ(static_cast<sb1>(s.at(0)[0]), -128);
  // FLOAT at 2^24: a non-NULL row is lost in single precision, a NULL row's decrement is not.
  Column f(4, 1, 0, false, rng, 0);
  const float big = 16777216.0f;
  memcpy(f.at(0), &big, 4);
  const ub2 nonnull[] = {0}, null_row[] = {1};
  vxlmpr_grpby_agg_cnt_fp_get(&r.reg, VXLMPR_DTYPE_FLOAT, 1)(&in.col, 1, &f.col, pos, nonnull);
  float got;
  memcpy(&got, f.at(0), 4);
  EXPECT_EQ(got, 16777216.0f);
  vxlmpr_grpby_agg_cnt_fp_get(&r.reg, VXLMPR_DTYPE_FLOAT, 1)(&in.col, 1, &f.col, pos, null_row);
  memcpy(&got, f.at(0), 4);
  EXPECT_EQ(got, 16777215.0f);
  // No rows: a TRUE kernel does not look at its input.
  EXPECT_EQ(vxlmpr_grpby_agg_cnt_fp_get(&r.reg, VXLMPR_DTYPE_UB8, 1)(nullptr, 0, &s.col, pos, list),
            VXLMPR_DTYPE_RET_OK);
}

TEST(GroupByCount, VariableLengthFormSkipsAllOnesLengths) {
  const size_t widths[] = {1, 2, 4, 8};
  for (const TypeDesc &t : TypesOf({Kind::kUnsigned, Kind::kSigned, Kind::kFloat})) {
    for (ub4 la = 0; la < 4; ++la) {
      SCOPED_TRACE(testing::Message() << "type " << t.dtype << " latype " << la);
      auto fn = vxlmpr_grpby_agg_cnt_vlen_get(t.dtype, la);
      ASSERT_NE(fn, nullptr);
      VlenColumn in(kStrings, widths[la], 4);
      in.col.has_nulls_vxlmqx_col = 1;  // its NULL vector pointer is null: never read
      SplitMix64 rng(0);
      Column ht(t.width, 2, 0, false, rng, 0);
      memset(ht.at(0), 0, 2 * t.width);
      const ub4 pos[] = {0, 1, 0, 0, 1, 1, 0, 0, 1, 1};
      const ub2 list[] = {0, 1, 2, 3, 4, 5, 6, 2, 9};
      EXPECT_EQ(fn(&in.col, 9, &ht.col, pos, list), VXLMPR_DTYPE_RET_OK);
      ub8 c0 = 0, c1 = 0;
      if (t.kind == Kind::kFloat) {
        double d0, d1;
        if (t.width == 4) {
          float f0, f1;
          memcpy(&f0, ht.at(0), 4), memcpy(&f1, ht.at(1), 4);
          d0 = f0, d1 = f1;
        } else {
          memcpy(&d0, ht.at(0), 8), memcpy(&d1, ht.at(1), 8);
        }
        c0 = static_cast<ub8>(d0), c1 = static_cast<ub8>(d1);
      } else {
        memcpy(&c0, ht.at(0), t.width), memcpy(&c1, ht.at(1), t.width);
      }
      EXPECT_EQ(c0, 3u);  // rows 0, 3, 6 (row 2 twice, NULL)
      EXPECT_EQ(c1, 4u);  // rows 1, 4, 5, 9
    }
  }
}

// ---- A multi-tile group-by through the driver ----

// Keys: a nullable UB4, an SB2, a variable-length string (UB2 lengths, NULLs as all-ones
// lengths) and a padded string under a case-insensitive PAD SPACE collation (NULLs as all-ones
// lengths); aggregates COUNT(the UB4 key) and COUNT(*). A fifth column carries the row's number
// through the spill. Buckets are few, so rows collide and spill.
TEST(GroupByDriver, MultiTileGroupByPartitionsTheInputAndCountsPerGroup) {
  GbyRegistry r;
  SplitMix64 rng(61);
  constexpr ub4 kTiles = 4, kRows = 500, kBuckets = 64, kPadBits = 64, kVmax = 6;
  const char *words[] = {"ab", "AB", "ab  ", "x", "", "Ab ", "q"};
  const char *vwords[] = {"ab", "AB", "", "xyz", "abc"};
  // The collation is loaded on first use; load it before counting allocations.
  ASSERT_NE(vxlostr_get_charset_by_id(kLatin1CaseInsensitive), nullptr);
  PaddedStack stack(kPadBits, 1, kLatin1CaseInsensitive);
  const size_t pslot = kPadBits / 8;

  struct Row {
    bool k1_null;
    ub4 k1;
    sb2 k2;
    int k3;  // index into vwords, -1 NULL
    int k4;  // index into words, -1 NULL
    ub4 id;
  };
  // The key as a reference group-by sees it: NULLs as such, the padded key folded and trimmed.
  auto key_of = [&](const Row &row) {
    std::string fold = "N";
    if (row.k4 >= 0) {
      fold = "V";
      for (const char *c = words[row.k4]; *c; ++c) fold += static_cast<char>(tolower(*c));
      while (fold.size() > 1 && fold.back() == ' ') fold.pop_back();
    }
    return std::make_tuple(row.k1_null, row.k1_null ? 0u : row.k1, row.k2,
                           std::string(row.k3 < 0 ? "\xff" : vwords[row.k3]), fold);
  };
  using Key = decltype(key_of(Row{}));

  // Hash-table columns.
  Column h1(4, kBuckets, 0, true, rng, 0), h2(2, kBuckets, 0, false, rng, 0);
  SlotColumn h3(kBuckets, kVmax, 2);
  Column h4(pslot, kBuckets, 0, false, rng, 0);
  h4.col.encstack_vxlmqx_col = stack.ehs();
  Column co(8, kBuckets, 0, false, rng, 0), costr(8, kBuckets, 0, true, rng, 2);
  // The spill tile: 150 rows, committed to `spilled` when full and at the end.
  constexpr ub4 kSpillRows = 150;
  Column s1(4, kSpillRows, 0, true, rng, 0), s2(2, kSpillRows, 0, false, rng, 0);
  SlotColumn s3(kSpillRows, kVmax, 2);
  Column s4(pslot, kSpillRows, 0, false, rng, 0), s5(4, kSpillRows, 0, false, rng, 0);
  s4.col.encstack_vxlmqx_col = stack.ehs();
  std::vector<ub4> spilled_ids;
  std::vector<Row> all;
  spilled_ids.reserve(kTiles * kRows);
  all.reserve(kTiles * kRows);
  auto commit = [&](ub4 n) {
    for (ub4 q = 0; q < n; ++q) {
      ub4 id;
      memcpy(&id, s5.at(q), 4);
      spilled_ids.push_back(id);
      // The spilled row's columns are the input's.
      const Row &row = all[id];
      EXPECT_EQ(s1.NullBit(q), row.k1_null);
      ub4 v1;
      memcpy(&v1, s1.at(q), 4);
      EXPECT_EQ(v1, row.k1_null ? 0u : row.k1);
      sb2 v2;
      memcpy(&v2, s2.at(q), 2);
      EXPECT_EQ(v2, row.k2);
      if (row.k3 < 0)
        EXPECT_EQ(s3.Length(q), 0xFFFFu);
      else
        EXPECT_EQ(s3.Text(q), vwords[row.k3]);
    }
  };

  GbyDriver d(kBuckets - 1, 0, kRows);
  auto ins = [&](vxlmpr_dtype t, ub4 n) { return vxlmpr_grpby_insert_fp_get(&r.reg, t, n); };
  auto rck = [&](vxlmpr_dtype t, ub4 n) { return vxlmpr_grpby_recheck_fp_get(&r.reg, t, n); };
  d.keys = {{0, ins(VXLMPR_DTYPE_UB4, 1), rck(VXLMPR_DTYPE_UB4, 1), 0},
            {1, ins(VXLMPR_DTYPE_SB2, 0), rck(VXLMPR_DTYPE_SB2, 0), 0},
            {2, vxlmpr_grpby_insert_vlen_fp_get(&r.reg, 1, VXLMPR_GRPBY_INSERT_VLEN_PLATYPE_UB4),
             vxlmpr_grpby_recheck_vlen_fp_get(&r.reg, 1), kVmax},
            {3, ins(VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, 0), rck(VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, 0), 0}};
  d.aggs = {{0, vxlmpr_grpby_agg_init_fp_get(&r.reg, VXLMPR_DTYPE_UB8, VXLOQC_OPT_TYPE_CO, 1),
             vxlmpr_grpby_agg_cnt_fp_get(&r.reg, VXLMPR_DTYPE_UB8, 1)},
            {4, vxlmpr_grpby_agg_init_fp_get(&r.reg, VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_COSTR, 0),
             vxlmpr_grpby_agg_cnt_fp_get(&r.reg, VXLMPR_DTYPE_SB8, 0)}};
  d.spill_cols = {{vxlmpr_grpby_spill_fp_get(&r.reg, VXLMPR_DTYPE_UB4, 1), 0},
                  {vxlmpr_grpby_spill_fp_get(&r.reg, VXLMPR_DTYPE_SB2, 0), 0},
                  {vxlmpr_grpby_spill_vlen_fp_get(&r.reg, 1, 2), kVmax},
                  {vxlmpr_grpby_spill_fp_get(&r.reg, VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, 0), 0},
                  {vxlmpr_grpby_spill_fp_get(&r.reg, VXLMPR_DTYPE_UB4, 0), 0}};
  d.ht_key_cols = {&h1.col, &h2.col, &h3.col, &h4.col};
  d.ht_agg_cols = {&co.col, &costr.col};
  d.spill_tile = {&s1.col, &s2.col, &s3.col, &s4.col, &s5.col};
  d.spill_capacity = kSpillRows;
  d.on_spill_full = commit;
  ASSERT_EQ(d.Start(), VXLMPR_DTYPE_RET_OK);

  for (ub4 tile = 0; tile < kTiles; ++tile) {
    std::vector<Row> rows(kRows);
    std::vector<const char *> vstr(kRows);
    Column c1(4, kRows, 3 + tile, true, rng, 0), c2(2, kRows, 0, false, rng, 0);
    Column c4(pslot, kRows, 0, false, rng, 0), c5(4, kRows, 0, false, rng, 0);
    c4.col.encstack_vxlmqx_col = stack.ehs();
    std::vector<ub8> hashes(kRows);
    for (ub4 i = 0; i < kRows; ++i) {
      Row &row = rows[i];
      row.k1_null = rng.Below(6) == 0;
      row.k1 = row.k1_null ? 0 : static_cast<ub4>(rng.Below(3));  // hashing zeroes NULL keys
      row.k2 = static_cast<sb2>(static_cast<int>(rng.Below(2)) - 1);
      row.k3 = rng.Below(8) == 0 ? -1 : static_cast<int>(rng.Below(5));
      row.k4 = rng.Below(9) == 0 ? -1 : static_cast<int>(rng.Below(7));
      row.id = static_cast<ub4>(all.size());
      all.push_back(row);
      memcpy(c1.at(i), &row.k1, 4);
      c1.nulls.Set(3 + tile + i, row.k1_null);
      memcpy(c2.at(i), &row.k2, 2);
      vstr[i] = row.k3 < 0 ? nullptr : vwords[row.k3];
      auto ps = PaddedSlot(1, pslot, row.k4 < 0 ? nullptr : words[row.k4]);
      memcpy(c4.at(i), ps.data(), pslot);
      memcpy(c5.at(i), &row.id, 4);
      const Key k = key_of(row);
      std::string text = std::to_string(std::get<0>(k)) + "|" + std::to_string(std::get<1>(k)) +
                         "|" + std::to_string(std::get<2>(k)) + "|" + std::get<3>(k) + "|" +
                         std::get<4>(k);
      hashes[i] = std::hash<std::string>{}(text);
    }
    VlenColumn c3(vstr, 2, 4);
    vxlmqx_col_t *in[] = {&c1.col, &c2.col, &c3.col, &c4.col, &c5.col};
    ub1 rc = 9;
    EXPECT_EQ(AllocationsDuring([&] { rc = d.Tile(in, hashes.data(), kRows); }), 0u);
    ASSERT_EQ(rc, VXLMPR_DTYPE_RET_OK);
  }
  commit(d.spill_fill());

  // The reference: every row not spilled, grouped by its key.
  std::vector<bool> spilled(all.size(), false);
  for (ub4 id : spilled_ids) {
    ASSERT_LT(id, all.size());
    ASSERT_FALSE(spilled[id]) << "row " << id << " spilled twice";
    spilled[id] = true;
  }
  std::map<Key, std::pair<ub8, ub8>> want;
  for (const Row &row : all) {
    if (spilled[row.id]) continue;
    auto &g = want[key_of(row)];
    g.first += row.k1_null ? 0 : 1;
    g.second += 1;
  }
  // The table's groups, read back from its columns.
  std::map<Key, std::pair<ub8, ub8>> got;
  ub8 table_rows = 0;
  for (ub4 k = 0; k < kBuckets; ++k) {
    if (!d.Occupied(k)) {
      ub8 c;
      memcpy(&c, costr.at(k), 8);
      EXPECT_EQ(c, 0u);  // a bucket without a group keeps its start value
      EXPECT_FALSE(costr.NullBit(k));
      continue;
    }
    Row row{};
    row.k1_null = h1.NullBit(k);
    memcpy(&row.k1, h1.at(k), 4);
    memcpy(&row.k2, h2.at(k), 2);
    row.k3 = -1;
    if (h3.Length(k) != 0xFFFF)
      for (int w = 0; w < 5; ++w)
        if (h3.Text(k) == vwords[w]) row.k3 = w;
    row.k4 = -1;
    if (h4.at(k)[0] != 0xFF) {
      const std::string text(reinterpret_cast<const char *>(h4.at(k) + 1), h4.at(k)[0]);
      for (int w = 0; w < 7; ++w)
        if (text == words[w]) row.k4 = w;
      ASSERT_GE(row.k4, 0);
    }
    ub8 a, b;
    memcpy(&a, co.at(k), 8);
    memcpy(&b, costr.at(k), 8);
    ASSERT_TRUE(got.emplace(key_of(row), std::make_pair(a, b)).second) << "a key in two buckets";
    table_rows += b;
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(table_rows + spilled_ids.size(), all.size());
  EXPECT_GT(spilled_ids.size(), kSpillRows);  // the spill tile filled at least once
  EXPECT_EQ(d.filled_buckets(), got.size());
}

}  // namespace

}  // namespace kernels_group_by_test
