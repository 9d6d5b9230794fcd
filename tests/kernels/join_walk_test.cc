// The whole-chain walk of a single-key probe: every hash width, row-number width and NULL flag
// on a table with empty buckets, a one-row chain and long chains of duplicate keys, against a
// model that walks the same chains; NULL keys on both sides; pair lists smaller than a chain,
// so that the walk stops and resumes inside it, and at a row's first element; IEEE equality
// for DOUBLE keys. The family's walk (bucket heads read ahead, each row's first element taken
// without a branch), the walk that reads each head at its row and the walk that takes every
// element through its loop run every case and stop and resume at the same places. A table of
// no build rows lists nothing and reads no build column.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "../support/splitmix.h"
#include "bit_buffers.h"
#include "kernels/join/join_key_compare.h"
#include "kernels/join/join_key_compare_body.h"
#include "kernels/registry/kernel_registry_module.h"

namespace kernels_join_walk_test {

namespace {

using vxltest::BackwardBits;
using vxltest::SplitMix64;

constexpr ub4 kBuckets = 8;
constexpr ub4 kBuildRows = 40;
constexpr ub4 kProbeRows = 300;
// The hash bits of the test's largest table, bits 4-22 (the smaller one takes bits 4-6).
constexpr ub4 kWideMask = 0x7FFFF0;

// Bucket of build row r: rows 0-29 share buckets 0-2 (chains of ten), row 30 is alone in
// bucket 3, rows 31-39 in bucket 4; buckets 5-7 stay empty.
ub4 BuildBucketOf(ub4 r) {
  return r < 30 ? r % 3 : r == 30 ? 3 : 4;
}

// Key values of one type: random picks from a small set, so that keys repeat on both sides.
struct Keys {
  vxlmpr_dtype type;
  size_t width;
  std::vector<std::vector<ub1>> values;
};

std::vector<ub1> Bytes(const void *p, size_t n) {
  const auto *b = static_cast<const ub1 *>(p);
  return std::vector<ub1>(b, b + n);
}

std::vector<Keys> KeyCases() {
  std::vector<Keys> cases;
  Keys u4{VXLMPR_DTYPE_UB4, 4, {}};
  for (ub4 v : {0u, 1u, 7u, 0xFFFFFFFFu, 0x80000000u}) u4.values.push_back(Bytes(&v, 4));
  cases.push_back(u4);
  Keys s2{VXLMPR_DTYPE_SB2, 2, {}};
  for (sb2 v : {sb2{0}, sb2{-1}, sb2{3}, sb2{-32768}}) s2.values.push_back(Bytes(&v, 2));
  cases.push_back(s2);
  Keys d{VXLMPR_DTYPE_DOUBLE, 8, {}};
  for (double v : {0.0, -0.0, 1.5, std::numeric_limits<double>::quiet_NaN()})
    d.values.push_back(Bytes(&v, 8));
  cases.push_back(d);
  return cases;
}

bool Agree(const Keys &k, const ub1 *a, const ub1 *b) {
  if (k.type == VXLMPR_DTYPE_DOUBLE) {
    double x, y;
    memcpy(&x, a, 8);
    memcpy(&y, b, 8);
    return x == y;
  }
  return memcmp(a, b, k.width) == 0;
}

// One key column with a backward NULL vector (one row in four NULL) at start index 3.
struct KeyColumn {
  std::vector<ub1> data;
  BackwardBits nulls;
  vxlmqx_col_t col{};
  KeyColumn(const Keys &k, ub4 rows, SplitMix64 &rng)
      : data(rows * k.width + 1), nulls(rows + 3, 2, 4, rng) {
    for (ub4 r = 0; r < rows; ++r) {
      const auto &v = k.values[rng.Below(k.values.size())];
      memcpy(data.data() + 1 + size_t{r} * k.width, v.data(), k.width);
    }
    col.data_vxlmqx_col = data.data() + 1;  // an odd address
    col.nullbitvec_vxlmqx_col = nulls.anchor();
    col.nullbitvec_startidx_vxlmqx_col = 3;
  }
  bool Null(ub4 r) const { return nulls.Bit(3 + r); }
  const ub1 *Value(ub4 r, size_t w) const { return data.data() + 1 + size_t{r} * w; }
};

// The walk's family alone in a registry.
struct Registry {
  vxlmpr_ctx_t reg{};
  Registry() { vxlmpr_ibc_probe_walk_fp_init(&reg); }
  ~Registry() { vxlmpr_ibc_probe_walk_fp_destroy(&reg); }
};

// The probe's arguments for one key column, the probe rows' hashes and the table's buckets.
vxlmqxop_join_probe_args_t OneKeyProbe(vxlmqx_col_t **build_cols, vxlmqx_col_t **probe_cols,
                                       ub2 *key_build, ub2 *key_probe, void *hashes, void *bucket) {
  vxlmqxop_join_probe_args_t prb{};
  prb.in_build_vxlmqxop_join_probe_args_t = build_cols;
  prb.in_probe_vxlmqxop_join_probe_args_t = probe_cols;
  prb.key_cols_build_vxlmqxop_join_probe_args_t = key_build;
  prb.key_cols_probe_vxlmqxop_join_probe_args_t = key_probe;
  prb.num_key_cols_vxlmqxop_join_probe_args_t = 1;
  prb.hashed_keys_probe_vxlmqxop_join_probe_args_t = hashes;
  prb.bucket_vxlmqxop_join_probe_args_t = bucket;
  return prb;
}

template <class I>
void StoreIndex(std::vector<ub1> &v, ub4 i, ub4 value) {
  const I x = static_cast<I>(value);
  memcpy(v.data() + size_t{i} * sizeof(I), &x, sizeof(I));
}

// A walk of the body with its two choices fixed, for the key types of KeyCases.
template <class H, class I, ub4 kAhead, bool kFirstApart>
vxlmpr_ibc_probe_walk_fp WalkOf(vxlmpr_dtype type, ub4 nullable) {
  auto pick = [&](auto tag) -> vxlmpr_ibc_probe_walk_fp {
    using Agree = typename decltype(tag)::type;
    return nullable != 0 ? &vxlmpr_ibc::WalkBody<H, I, Agree, true, kAhead, kFirstApart>
                         : &vxlmpr_ibc::WalkBody<H, I, Agree, false, kAhead, kFirstApart>;
  };
  switch (type) {
    case VXLMPR_DTYPE_UB4:
      return pick(std::type_identity<vxlmpr_ibc::AgreeOf<VXLMPR_DTYPE_UB4>>{});
    case VXLMPR_DTYPE_SB2:
      return pick(std::type_identity<vxlmpr_ibc::AgreeOf<VXLMPR_DTYPE_SB2>>{});
    case VXLMPR_DTYPE_DOUBLE:
      return pick(std::type_identity<vxlmpr_ibc::AgreeOf<VXLMPR_DTYPE_DOUBLE>>{});
    default:
      return nullptr;
  }
}

// What one call of a walk left: where the next call goes on and the pairs it listed.
struct Call {
  ub4 row, at;
  std::vector<std::pair<ub4, ub4>> pairs;
  bool operator==(const Call &) const = default;
};

template <class H, class I>
void RunCase(const vxlmpr_ctx_t *reg, const Keys &k, ub4 nullable, SplitMix64 &rng) {
  constexpr ub4 kEnd = std::numeric_limits<I>::max();
  const ub4 htype = sizeof(H) == 4 ? 0 : 1;
  const ub4 idxtype = sizeof(I) == 1 ? 0 : sizeof(I) == 2 ? 1 : 2;
  SCOPED_TRACE(testing::Message() << "type " << k.type << " htype " << htype << " idxtype "
                                  << idxtype << " nullable " << nullable);
  const vxlmpr_ibc_probe_walk_fp family =
      vxlmpr_ibc_probe_walk_fp_get(reg, htype, idxtype, k.type, nullable);
  ASSERT_NE(family, nullptr);
  const vxlmpr_ibc_probe_walk_fp head_at_row = WalkOf<H, I, 0, true>(k.type, nullable);
  const vxlmpr_ibc_probe_walk_fp loop_only =
      WalkOf<H, I, vxlmpr_ibc::kWalkAhead, false>(k.type, nullable);
  ASSERT_NE(head_at_row, nullptr);
  ASSERT_NE(loop_only, nullptr);

  // The table, built newest first as the build kernels link it; the bucket mask sits at bits
  // 4-6 so that the walk must shift.
  KeyColumn build(k, kBuildRows, rng), probe(k, kProbeRows, rng);
  std::vector<ub1> bucket(kBuckets * sizeof(I)), next(kBuildRows * sizeof(I));
  for (ub4 b = 0; b < kBuckets; ++b) StoreIndex<I>(bucket, b, kEnd);
  std::vector<std::vector<ub4>> chain(kBuckets);  // newest first
  for (ub4 r = 0; r < kBuildRows; ++r) {
    const ub4 b = BuildBucketOf(r);
    StoreIndex<I>(next, r, chain[b].empty() ? kEnd : chain[b].front());
    StoreIndex<I>(bucket, b, r);
    chain[b].insert(chain[b].begin(), r);
  }
  std::vector<ub1> hashes(kProbeRows * sizeof(H));
  std::vector<ub4> probe_bucket(kProbeRows);
  for (ub4 r = 0; r < kProbeRows; ++r) {
    probe_bucket[r] = static_cast<ub4>(rng.Below(kBuckets));
    const H h = static_cast<H>((rng.Next() & ~H{kWideMask}) | (H{probe_bucket[r]} << 4));
    memcpy(hashes.data() + size_t{r} * sizeof(H), &h, sizeof(H));
  }

  std::vector<std::pair<ub4, ub4>> expected;
  for (ub4 a = 0; a < kProbeRows; ++a)
    for (ub4 h : chain[probe_bucket[a]]) {
      if (nullable != 0 && (probe.Null(a) || build.Null(h))) continue;
      if (Agree(k, build.Value(h, k.width), probe.Value(a, k.width))) expected.emplace_back(a, h);
    }

  vxlmqx_col_t *build_cols[] = {&build.col}, *probe_cols[] = {&probe.col};
  ub2 key_build = 0, key_probe = 0;
  vxlmqxop_join_probe_args_t prb =
      OneKeyProbe(build_cols, probe_cols, &key_build, &key_probe, hashes.data(), bucket.data());
  prb.next_vxlmqxop_join_probe_args_t = next.data();
  prb.shift_vxlmqxop_join_probe_args_t = 4;

  // Capacity 1 stops after every pair (often with a row's first element the pair that fills
  // the lists), 3 inside the chains of ten, 4096 never; a bound of 1 step stops at every
  // element, 7 inside the chains, 0 counts as 1.
  // Each case also through a mask of 2^19 buckets, whose walk takes every element through its
  // loop; the hashes leave its upper bits clear, so that the table's eight buckets serve.
  const ub4 elements = static_cast<ub4>(kProbeRows) * (kBuildRows / kBuckets);
  for (const ub8 mask : {ub8{0x70}, ub8{kWideMask}})
    for (auto [cap, steps] : {std::pair{1u, 1u << 16},
                              {3u, 1u << 16},
                              {4096u, 1u << 16},
                              {4096u, 1u},
                              {4096u, 7u},
                              {3u, 7u},
                              {4096u, 0u}}) {
      prb.mask_vxlmqxop_join_probe_args_t = mask;
      std::vector<Call> loop_calls;
      for (const vxlmpr_ibc_probe_walk_fp fp : {loop_only, family, head_at_row}) {
        SCOPED_TRACE(testing::Message()
                     << "mask " << mask << " capacity " << cap << " steps " << steps
                     << (fp == family        ? " family"
                         : fp == head_at_row ? " head at row"
                                             : " loop only"));
        std::vector<vxlmqxop_tilesize_t> rows(cap + 1, 0xABCD);
        std::vector<ub1> builds((cap + 1) * sizeof(I), 0xEE);
        vxlmpr_ibc_probe_walk_args_t w{&prb,        kProbeRows,    0, ~ub4{0}, cap, steps,
                                       rows.data(), builds.data(), 0};
        std::vector<std::pair<ub4, ub4>> got;
        std::vector<Call> calls;
        while (w.row_vxlmpr_ibc_probe_walk_args_t < kProbeRows) {
          ASSERT_LT(calls.size(), 3 * elements) << "the walk makes no progress";
          ASSERT_EQ(fp(&w), VXLMPR_DTYPE_RET_OK);
          ASSERT_LE(w.npairs_vxlmpr_ibc_probe_walk_args_t, cap);
          ASSERT_LE(w.npairs_vxlmpr_ibc_probe_walk_args_t, steps > 0 ? steps : 1u);
          Call c{w.row_vxlmpr_ibc_probe_walk_args_t, w.at_vxlmpr_ibc_probe_walk_args_t, {}};
          for (ub4 p = 0; p < w.npairs_vxlmpr_ibc_probe_walk_args_t; ++p) {
            I b;
            memcpy(&b, builds.data() + size_t{p} * sizeof(I), sizeof(I));
            c.pairs.emplace_back(rows[p], b);
          }
          got.insert(got.end(), c.pairs.begin(), c.pairs.end());
          calls.push_back(std::move(c));
          // Nothing is written past the capacity.
          ASSERT_EQ(rows[cap], 0xABCD);
        }
        EXPECT_EQ(w.at_vxlmpr_ibc_probe_walk_args_t, ~ub4{0});
        EXPECT_EQ(got, expected);
        // Every walk stops where the loop alone stops, with the same pairs.
        if (fp == loop_only)
          loop_calls = calls;
        else
          EXPECT_TRUE(calls == loop_calls);
      }
    }
}

TEST(JoinWalk, AgreesWithTheChainModel) {
  Registry r;
  SplitMix64 rng(47);
  for (const Keys &k : KeyCases())
    for (ub4 nullable : {0u, 1u}) {
      RunCase<ub4, ub1>(&r.reg, k, nullable, rng);
      RunCase<ub4, ub2>(&r.reg, k, nullable, rng);
      RunCase<ub4, ub4>(&r.reg, k, nullable, rng);
      RunCase<ub8, ub1>(&r.reg, k, nullable, rng);
      RunCase<ub8, ub2>(&r.reg, k, nullable, rng);
      RunCase<ub8, ub4>(&r.reg, k, nullable, rng);
    }
}

// A table of no build rows: every bucket empty, no build values and no chain array. The walk
// lists nothing and ends in one call, its first element having no build row to stand in for
// an empty bucket.
TEST(JoinWalk, ListsNothingFromATableOfNoRows) {
  Registry reg;
  constexpr ub4 kRows = 64;
  std::vector<ub2> bucket(kBuckets, 0xFFFF);
  std::vector<ub8> hashes(kRows);
  SplitMix64 rng(5);
  for (ub8 &h : hashes) h = rng.Next();
  std::vector<ub4> keys(kRows, 7);
  vxlmqx_col_t build{}, probe{};
  probe.data_vxlmqx_col = reinterpret_cast<ub1 *>(keys.data());
  vxlmqx_col_t *build_cols[] = {&build}, *probe_cols[] = {&probe};
  ub2 key_col = 0;
  vxlmqxop_join_probe_args_t prb =
      OneKeyProbe(build_cols, probe_cols, &key_col, &key_col, hashes.data(), bucket.data());
  prb.mask_vxlmqxop_join_probe_args_t = kBuckets - 1;
  for (ub4 nullable : {0u, 1u})
    for (const vxlmpr_ibc_probe_walk_fp fp :
         {vxlmpr_ibc_probe_walk_fp_get(&reg.reg, 1, 1, VXLMPR_DTYPE_UB4, nullable),
          WalkOf<ub8, ub2, 0, true>(VXLMPR_DTYPE_UB4, nullable)}) {
      ASSERT_NE(fp, nullptr);
      std::vector<vxlmqxop_tilesize_t> rows(kRows);
      std::vector<ub2> builds(kRows);
      vxlmpr_ibc_probe_walk_args_t w{&prb,        kRows,         0, ~ub4{0}, kRows, 1,
                                     rows.data(), builds.data(), 1};
      ASSERT_EQ(fp(&w), VXLMPR_DTYPE_RET_OK);
      EXPECT_EQ(w.npairs_vxlmpr_ibc_probe_walk_args_t, 0u);
      EXPECT_EQ(w.row_vxlmpr_ibc_probe_walk_args_t, kRows);
      EXPECT_EQ(w.at_vxlmpr_ibc_probe_walk_args_t, ~ub4{0});
    }
}

TEST(JoinWalk, LooksUpFixedWidthKeysOnly) {
  Registry r;
  const vxlmpr_ctx_t *reg = &r.reg;
  EXPECT_NE(vxlmpr_ibc_probe_walk_fp_get(reg, 1, 2, VXLMPR_DTYPE_DICT_8_4, 1), nullptr);
  EXPECT_NE(vxlmpr_ibc_probe_walk_fp_get(reg, 0, 0, VXLMPR_DTYPE_DSB32, 0), nullptr);
  EXPECT_EQ(vxlmpr_ibc_probe_walk_fp_get(reg, 1, 2, VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, 0), nullptr);
  EXPECT_EQ(vxlmpr_ibc_probe_walk_fp_get(reg, 2, 2, VXLMPR_DTYPE_UB4, 0), nullptr);
  EXPECT_EQ(vxlmpr_ibc_probe_walk_fp_get(reg, 1, 3, VXLMPR_DTYPE_UB4, 0), nullptr);
  EXPECT_EQ(vxlmpr_ibc_probe_walk_fp_get(reg, 1, 2, VXLMPR_DTYPE_UB4, 2), nullptr);
}

// A row of the registry's walk: found by its id under its name, alike through the untyped
// lookup, and absent from a registry that has not built it.
TEST(JoinWalk, IsAFamilyOfTheRegistry) {
  EXPECT_STREQ(vxlmpr_families[VXLMPR_FID_ibc_probe_walk].name_vxlmpr_family_entry,
               "vxlmpr_ibc_probe_walk");
  Registry r;
  const ub4 values[] = {1, 2, VXLMPR_DTYPE_SB8, 1};
  EXPECT_EQ(vxlmpr_family_find(&r.reg, VXLMPR_FID_ibc_probe_walk, values, 4),
            reinterpret_cast<vxlmpr_any_fp>(
                vxlmpr_ibc_probe_walk_fp_get(&r.reg, 1, 2, VXLMPR_DTYPE_SB8, 1)));
  EXPECT_NE(vxlmpr_family_find(&r.reg, VXLMPR_FID_ibc_probe_walk, values, 4), nullptr);
  const vxlmpr_ctx_t empty{};
  EXPECT_EQ(vxlmpr_ibc_probe_walk_fp_get(&empty, 1, 2, VXLMPR_DTYPE_SB8, 1), nullptr);
}

}  // namespace

}  // namespace kernels_join_walk_test
