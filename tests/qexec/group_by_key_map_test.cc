// The group-by's key map and its placing pass, against a reference written here: a row whose
// key was noted takes the noted table row and adds its value to that row's sum and one to its
// count, in row order; every other row is listed, ascending, and its slots are left alone.
#include "qexec/ops/group_by_key_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "qexec/ops/group_by_placing.h"

namespace qexec_group_by_key_map_test {

namespace {

constexpr ub4 kGroups = 64;

// A map over its own entries and a table of kGroups sums and counts.
struct Fixture {
  std::vector<ub4> entries = std::vector<ub4>(kGbyKeyMapSize, kGbyKeyMapFree);
  vxlmqxop_gby_key_map_t map{};
  std::vector<sb8> sums = std::vector<sb8>(kGroups, 0);
  std::vector<ub8> counts = std::vector<ub8>(kGroups, 0);
  Fixture() { map.rows_vxlmqxop_gby_key_map = entries.data(); }
};

// Keys of one type as bytes.
template <class T>
std::vector<ub1> Bytes(const std::vector<T> &keys) {
  std::vector<ub1> out(keys.size() * sizeof(T));
  if (!keys.empty()) memcpy(out.data(), keys.data(), out.size());
  return out;
}

struct PassResult {
  ub4 missed;
  std::vector<ub2> miss;
  bool over;
};

// The pass for SUM of 8-byte values and COUNT over keys (of dtype) and values.
PassResult Place(Fixture &f, vxlmpr_dtype dtype, const std::vector<ub1> &keys, ub4 nrows,
                 const std::vector<sb8> &values, bool ahead) {
  EXPECT_TRUE(vxlmqxop_gby_key_map_start(&f.map, dtype));
  const vxlmqxop_gby_fold_kind kinds[2] = {VXLMQXOP_GBY_FOLD_SUM8, VXLMQXOP_GBY_FOLD_COUNT};
  const vxlmqxop_gby_place_fold_fp pass =
      vxlmqxop_gby_place_fold_get(f.map.key_bytes_vxlmqxop_gby_key_map, 2, kinds);
  EXPECT_NE(pass, nullptr);
  const ub1 *in[2] = {reinterpret_cast<const ub1 *>(values.data()), nullptr};
  ub1 *slots[2] = {reinterpret_cast<ub1 *>(f.sums.data()),
                   reinterpret_cast<ub1 *>(f.counts.data())};
  PassResult r{0, std::vector<ub2>(nrows + 1, 0xFFFF), false};
  if (pass == nullptr) return r;
  r.missed = pass(keys.data(), nrows, &f.map, in, slots, ahead, r.miss.data(), &r.over);
  if (r.missed != kGbyNotPlaced) r.miss.resize(r.missed);
  return r;
}

TEST(GroupByKeyMap, RowsOfNotedKeysFoldInPlaceAndTheOthersAreListed) {
  struct Case {
    const char *name;
    vxlmpr_dtype dtype;
    std::vector<sb8> noted;  // keys noted, in order: key i takes table row 3 * i + 1
    sb8 unnoted;             // a key of every fifth row, never noted
  };
  const Case cases[] = {
      {"4-byte keys on both sides of 0", VXLMPR_DTYPE_SB4, {5, -3, 0, -1}, 7},
      {"1-byte signed keys, the map's window wider than their range",
       VXLMPR_DTYPE_SB1,
       {-128, 127, 0},
       -126},
      {"2-byte unsigned keys at the top of their range wrap to the window's start",
       VXLMPR_DTYPE_UB2,
       {65535, 0, 1},
       2},
      {"4-byte unsigned keys", VXLMPR_DTYPE_UB4, {4000000000, 4000000001, 3999999999}, 4000000002},
  };
  for (const Case &c0 : cases) {
    for (bool ahead : {false, true}) {
      SCOPED_TRACE(std::string(c0.name) + (ahead ? ", lines asked ahead" : ""));
      Fixture f;
      ASSERT_TRUE(vxlmqxop_gby_key_map_start(&f.map, c0.dtype));
      const ub4 width = f.map.key_bytes_vxlmqxop_gby_key_map;
      // Keys stored at the type's width: the value's low bytes.
      auto bytes_of = [&](const std::vector<sb8> &ks) {
        std::vector<ub1> out(ks.size() * width);
        for (size_t i = 0; i < ks.size(); i++) memcpy(out.data() + i * width, &ks[i], width);
        return out;
      };
      std::vector<ub4> pos(c0.noted.size());
      for (ub4 i = 0; i < pos.size(); i++) pos[i] = 3 * i + 1;
      EXPECT_EQ(vxlmqxop_gby_key_map_note(&f.map, bytes_of(c0.noted).data(), nullptr,
                                          static_cast<ub4>(c0.noted.size()), pos.data()),
                c0.noted.size());
      // A tile of 37 rows (a remainder past the blocks of eight): noted keys in turn, and
      // every fifth row a key that was not noted.
      std::vector<sb8> keys, values;
      std::map<sb8, ub4> row_of;
      for (ub4 i = 0; i < c0.noted.size(); i++) row_of[c0.noted[i]] = pos[i];
      const sb8 unnoted = c0.unnoted;
      ASSERT_EQ(row_of.count(unnoted), 0u);
      for (ub4 r = 0; r < 37; r++) {
        keys.push_back(r % 5 == 4 ? unnoted : c0.noted[r % c0.noted.size()]);
        values.push_back(static_cast<sb8>(r) * 1000 - 7);
      }
      const PassResult got =
          Place(f, c0.dtype, bytes_of(keys), static_cast<ub4>(keys.size()), values, ahead);
      std::vector<sb8> want_sums(kGroups, 0);
      std::vector<ub8> want_counts(kGroups, 0);
      std::vector<ub2> want_miss;
      for (ub4 r = 0; r < keys.size(); r++) {
        const auto it = row_of.find(keys[r]);
        if (it == row_of.end()) {
          want_miss.push_back(static_cast<ub2>(r));
          continue;
        }
        want_sums[it->second] += values[r];
        want_counts[it->second]++;
      }
      EXPECT_EQ(got.missed, want_miss.size());
      EXPECT_EQ(got.miss, want_miss);
      EXPECT_FALSE(got.over);
      EXPECT_EQ(f.sums, want_sums);
      EXPECT_EQ(f.counts, want_counts);
    }
  }
}

TEST(GroupByKeyMap, TheWindowHoldsAQuarterBelowTheFirstKeyAndTheRestAbove) {
  Fixture f;
  ASSERT_TRUE(vxlmqxop_gby_key_map_start(&f.map, VXLMPR_DTYPE_SB4));
  const sb4 first = 10000;
  const std::vector<sb4> keys = {first, first - 1024, first + 3071, first - 1025, first + 3072};
  const std::vector<ub4> pos = {1, 2, 3, 4, 5};
  // The last two lie outside and get no entry.
  EXPECT_EQ(vxlmqxop_gby_key_map_note(&f.map, Bytes(keys).data(), nullptr, 5, pos.data()), 3u);
  const std::vector<sb8> values(5, 1);
  const PassResult got = Place(f, VXLMPR_DTYPE_SB4, Bytes(keys), 5, values, false);
  EXPECT_EQ(got.miss, (std::vector<ub2>{3, 4}));
  EXPECT_EQ(f.counts[1] + f.counts[2] + f.counts[3], 3u);
  EXPECT_EQ(f.counts[4] + f.counts[5], 0u);
}

TEST(GroupByKeyMap, NotingAListNotesItsRowsOnly) {
  Fixture f;
  ASSERT_TRUE(vxlmqxop_gby_key_map_start(&f.map, VXLMPR_DTYPE_SB4));
  const std::vector<sb4> keys = {7, 8, 9, 10};
  const std::vector<ub4> pos = {0, 1, 2, 3};
  const std::vector<ub2> list = {1, 3};
  EXPECT_EQ(vxlmqxop_gby_key_map_note(&f.map, Bytes(keys).data(), list.data(), 2, pos.data()), 2u);
  const PassResult got = Place(f, VXLMPR_DTYPE_SB4, Bytes(keys), 4, std::vector<sb8>(4, 5), true);
  EXPECT_EQ(got.miss, (std::vector<ub2>{0, 2}));
  EXPECT_EQ(f.sums[1], 5);
  EXPECT_EQ(f.sums[3], 5);
}

TEST(GroupByKeyMap, KeysInRunsAreLeftToTheKernels) {
  Fixture f;
  ASSERT_TRUE(vxlmqxop_gby_key_map_start(&f.map, VXLMPR_DTYPE_SB4));
  const std::vector<sb4> keys = {4, 4, 4, 4, 9, 9, 9, 9, 4, 4, 4, 4};
  const std::vector<ub4> pos(keys.size(), 2);
  vxlmqxop_gby_key_map_note(&f.map, Bytes(keys).data(), nullptr, 1, pos.data());
  const PassResult got = Place(f, VXLMPR_DTYPE_SB4, Bytes(keys), 12, std::vector<sb8>(12, 1), true);
  EXPECT_EQ(got.missed, kGbyNotPlaced);
  EXPECT_EQ(f.counts, std::vector<ub8>(kGroups, 0));
}

TEST(GroupByKeyMap, ASumLeavingItsRangeIsReportedAndTheRowsAreStillAdded) {
  Fixture f;
  ASSERT_TRUE(vxlmqxop_gby_key_map_start(&f.map, VXLMPR_DTYPE_SB4));
  const std::vector<sb4> keys = {1, 2, 1, 2};
  const std::vector<ub4> pos = {0, 1};
  vxlmqxop_gby_key_map_note(&f.map, Bytes(keys).data(), nullptr, 2, pos.data());
  f.sums[0] = std::numeric_limits<sb8>::max() - 1;
  const std::vector<sb8> values = {1, 5, 1, 6};
  const PassResult got = Place(f, VXLMPR_DTYPE_SB4, Bytes(keys), 4, values, false);
  EXPECT_TRUE(got.over);
  EXPECT_EQ(f.sums[0], std::numeric_limits<sb8>::min());  // wrapped, as the kernel leaves it
  EXPECT_EQ(f.sums[1], 11);
  EXPECT_EQ(f.counts[0], 2u);
  EXPECT_EQ(f.counts[1], 2u);
}

TEST(GroupByKeyMap, AnotherKeyTypeOrAClearLeavesNoEntry) {
  Fixture f;
  const std::vector<sb4> keys = {3, 4};
  const std::vector<ub4> pos = {0, 1};
  for (bool by_type : {false, true}) {
    SCOPED_TRACE(by_type ? "another key type" : "cleared");
    ASSERT_TRUE(vxlmqxop_gby_key_map_start(&f.map, VXLMPR_DTYPE_SB4));
    vxlmqxop_gby_key_map_note(&f.map, Bytes(keys).data(), nullptr, 2, pos.data());
    if (by_type) {
      // Unsigned keys of the same width hash alike, but the map is made again for them.
      ASSERT_TRUE(vxlmqxop_gby_key_map_start(&f.map, VXLMPR_DTYPE_UB4));
      EXPECT_FALSE(f.map.used_vxlmqxop_gby_key_map);
    } else {
      vxlmqxop_gby_key_map_clear(&f.map);
    }
    for (ub4 e : f.entries) ASSERT_EQ(e, kGbyKeyMapFree);
    ASSERT_TRUE(vxlmqxop_gby_key_map_start(&f.map, VXLMPR_DTYPE_SB4));
    vxlmqxop_gby_key_map_clear(&f.map);
  }
  // No map for keys the hash does not take one to one.
  EXPECT_FALSE(vxlmqxop_gby_key_map_start(&f.map, VXLMPR_DTYPE_SB8));
  EXPECT_FALSE(vxlmqxop_gby_key_map_start(&f.map, VXLMPR_DTYPE_DOUBLE));
}

TEST(GroupByKeyMap, OnlySumsAndCountsWithoutNullsFoldInThePass) {
  struct Case {
    vxloqc_opt_type op;
    vxlmpr_dtype arg, res;
    bool nulls, var;
    vxlmqxop_gby_fold_kind want;
  };
  const Case cases[] = {
      {VXLOQC_OPT_TYPE_SM, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, false, false,
       VXLMQXOP_GBY_FOLD_SUM4},
      {VXLOQC_OPT_TYPE_SM, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, false, false,
       VXLMQXOP_GBY_FOLD_SUM8},
      {VXLOQC_OPT_TYPE_SM, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, true, false, VXLMQXOP_GBY_FOLD_NONE},
      {VXLOQC_OPT_TYPE_SM, VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB8, false, false,
       VXLMQXOP_GBY_FOLD_NONE},
      {VXLOQC_OPT_TYPE_SM, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_DOUBLE, false, false,
       VXLMQXOP_GBY_FOLD_NONE},
      {VXLOQC_OPT_TYPE_CO, VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_SB8, false, false,
       VXLMQXOP_GBY_FOLD_COUNT},
      {VXLOQC_OPT_TYPE_CO, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_UB8, false, false,
       VXLMQXOP_GBY_FOLD_COUNT},
      {VXLOQC_OPT_TYPE_CO, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, true, false, VXLMQXOP_GBY_FOLD_NONE},
      {VXLOQC_OPT_TYPE_CO, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, false, true, VXLMQXOP_GBY_FOLD_NONE},
      {VXLOQC_OPT_TYPE_CO, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB4, false, false,
       VXLMQXOP_GBY_FOLD_NONE},
      {VXLOQC_OPT_TYPE_COSTR, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, false, false,
       VXLMQXOP_GBY_FOLD_COUNT},
      {VXLOQC_OPT_TYPE_MN, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, false, false,
       VXLMQXOP_GBY_FOLD_NONE},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vxlmqxop_gby_fold_kind_of(c.op, c.arg, c.res, c.nulls, c.var), c.want)
        << c.op << " " << c.arg << " " << c.res << " " << c.nulls << " " << c.var;
  const vxlmqxop_gby_fold_kind sum_count[2] = {VXLMQXOP_GBY_FOLD_SUM4, VXLMQXOP_GBY_FOLD_COUNT};
  const vxlmqxop_gby_fold_kind with_none[2] = {VXLMQXOP_GBY_FOLD_COUNT, VXLMQXOP_GBY_FOLD_NONE};
  EXPECT_NE(vxlmqxop_gby_place_fold_get(1, 2, sum_count), nullptr);
  EXPECT_NE(vxlmqxop_gby_place_fold_get(2, 1, with_none), nullptr);  // the second is not read
  EXPECT_EQ(vxlmqxop_gby_place_fold_get(4, 2, with_none), nullptr);
  EXPECT_EQ(vxlmqxop_gby_place_fold_get(4, 0, sum_count), nullptr);
  EXPECT_EQ(vxlmqxop_gby_place_fold_get(4, 3, sum_count), nullptr);
  EXPECT_EQ(vxlmqxop_gby_place_fold_get(8, 2, sum_count), nullptr);
}

}  // namespace

}  // namespace qexec_group_by_key_map_test
