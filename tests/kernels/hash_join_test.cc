// The join hash table kernels (build, first and next lookup, chain walk) through their
// lookups: the worked examples of the table layout, and random tables whose every probe walk
// is checked against a model written here (per bucket, the build rows newest first), over all
// hash and row-number widths, with hashes at odd addresses and no allocation.
#include "kernels/join/hash_join.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "alloc_counter.h"
#include "kernel_framework/unaligned.h"

namespace kernels_hash_join_test {

namespace {

struct Registry {
  vxlmpr_ctx_t reg{};
  Registry() {
    vxlmpr_ibc_build_fp_init(&reg);
    vxlmpr_ibc_probe_htlookup1_fp_init(&reg);
    vxlmpr_ibc_probe_htlookupnext_fp_init(&reg);
    vxlmpr_ibc_htblanalyze_fp_init(&reg);
  }
  ~Registry() {
    vxlmpr_ibc_build_fp_destroy(&reg);
    vxlmpr_ibc_probe_htlookup1_fp_destroy(&reg);
    vxlmpr_ibc_probe_htlookupnext_fp_destroy(&reg);
    vxlmpr_ibc_htblanalyze_fp_destroy(&reg);
  }
};

constexpr ub4 kIndexWidth[3] = {1, 2, 4};
constexpr ub4 kHashWidth[2] = {4, 8};

ub8 AllOnes(ub4 w) {
  return w == 8 ? ~ub8{0} : (ub8{1} << (8 * w)) - 1;
}

// Unsigned little-endian numbers of w bytes at any address.
ub8 LoadN(const ub1 *p, ub4 w) {
  ub8 v = 0;
  memcpy(&v, p, w);
  return v;
}
void StoreN(ub1 *p, ub8 v, ub4 w) {
  memcpy(p, &v, w);
}

// A hash table of one entry's widths, with its probe records.
struct Table {
  ub4 hw, iw;
  ub8 mask;
  ub1 shift;
  std::vector<ub1> bucket, next;
  vxlmqxop_join_probe_args_t prb{};
  vxlmqxop_join_primitive_args_t pri{};
  std::vector<ub1> probe_hashes;  // one spare byte in front: hashes at an odd address
  std::vector<vxlmqxop_tilesize_t> matches;
  std::vector<ub1> hits;

  Table(ub4 hw_, ub4 iw_, ub8 nbuckets, ub8 mask_, ub1 shift_, ub4 nrows)
      : hw(hw_),
        iw(iw_),
        mask(mask_),
        shift(shift_),
        bucket(nbuckets * iw_, 0xFF),
        next(size_t{nrows} * iw_ + 1, 0xA5) {
    prb.next_vxlmqxop_join_probe_args_t = next.data();
    prb.bucket_vxlmqxop_join_probe_args_t = bucket.data();
    prb.mask_vxlmqxop_join_probe_args_t = mask;
    prb.shift_vxlmqxop_join_probe_args_t = shift;
  }
  ub8 Bucket(ub4 b) const { return LoadN(bucket.data() + size_t{b} * iw, iw); }
  ub8 Next(ub4 r) const { return LoadN(next.data() + size_t{r} * iw, iw); }
  ub8 Hit(ub4 r) const { return LoadN(hits.data() + size_t{r} * iw, iw); }

  ub1 Insert(vxlmpr_ibc_build_fp fn, const std::vector<ub8> &hashes, ub4 firstrow) {
    std::vector<ub1> h(hashes.size() * hw + 1);
    for (size_t i = 0; i < hashes.size(); ++i) StoreN(h.data() + 1 + i * hw, hashes[i], hw);
    vxlmpr_ibc_build_args_t a{};
    a.inhashedkey_vxlmpr_ibc_build_args_t = h.data() + 1;
    a.next_vxlmpr_ibc_build_args_t = next.data();
    a.bucket_vxlmpr_ibc_build_args_t = bucket.data();
    a.shift_vxlmpr_ibc_build_args_t = shift;
    a.mask_vxlmpr_ibc_build_args_t = mask;
    a.nrows_vxlmpr_ibc_build_args_t = static_cast<ub4>(hashes.size());
    a.firstrow_vxlmpr_ibc_build_args_t = firstrow;
    ub1 rc = 0;
    EXPECT_EQ(vxltest::AllocationsDuring([&] { rc = fn(&a); }), 0u);
    return rc;
  }

  void SetProbe(const std::vector<ub8> &hashes) {
    probe_hashes.assign(hashes.size() * hw + 1, 0);
    for (size_t i = 0; i < hashes.size(); ++i)
      StoreN(probe_hashes.data() + 1 + i * hw, hashes[i], hw);
    matches.assign(hashes.size() + 1, 0xEEEE);
    hits.assign(hashes.size() * iw + 1, 0x5A);
    prb.hashed_keys_probe_vxlmqxop_join_probe_args_t = probe_hashes.data() + 1;
    pri.matches_vxlmqxop_join_primitive_args_t = matches.data();
    pri.hit_positions_vxlmqxop_join_primitive_args_t = hits.data();
    pri.numinputrows_vxlmqxop_join_primitive_args_t =
        static_cast<vxlmqxop_tilesize_t>(hashes.size());
    pri.nummatches_vxlmqxop_join_primitive_args_t = 0;
  }

  // Runs the probe protocol: per probe row, the build rows it is paired with, in pass order.
  std::vector<std::vector<ub8>> Walk(vxlmpr_ibc_probe_htlookup1_fp first,
                                     vxlmpr_ibc_probe_htlookupnext_fp step) {
    std::vector<std::vector<ub8>> seen(pri.numinputrows_vxlmqxop_join_primitive_args_t);
    vxlmpr_ibc_probe_htlookup1_args_t a1{&prb, &pri};
    vxlmpr_ibc_probe_htlookupnext_args_t an{&prb, &pri};
    size_t allocs = vxltest::AllocationsDuring([&] { EXPECT_EQ(first(&a1), 0); });
    for (ub4 r = 0; r < seen.size(); ++r) {
      // Every row gets a hit position, the end marker for an empty bucket.
      const bool listed =
          std::find(matches.begin(),
                    matches.begin() + pri.nummatches_vxlmqxop_join_primitive_args_t,
                    r) != matches.begin() + pri.nummatches_vxlmqxop_join_primitive_args_t;
      EXPECT_EQ(listed, Hit(r) != AllOnes(iw)) << r;
    }
    size_t passes = 0;
    while (pri.nummatches_vxlmqxop_join_primitive_args_t > 0) {
      const ub4 m = pri.nummatches_vxlmqxop_join_primitive_args_t;
      for (ub4 i = 0; i < m; ++i) {
        if (i > 0) {
          EXPECT_LT(matches[i - 1], matches[i]);
        }
        seen[matches[i]].push_back(Hit(matches[i]));
      }
      allocs += vxltest::AllocationsDuring([&] { EXPECT_EQ(step(&an), 0); });
      if (++passes > 70000) {
        ADD_FAILURE() << "the probe does not end";
        break;
      }
    }
    EXPECT_EQ(allocs, 0u);
    return seen;
  }
};

struct Entry {
  ub4 htype, idxtype;
};
std::vector<Entry> AllEntries() {
  std::vector<Entry> v;
  for (ub4 h = 0; h < 2; ++h)
    for (ub4 i = 0; i < 3; ++i) v.push_back({h, i});
  return v;
}

TEST(HashJoinTable, ThreeRowsOfOneBucketChainNewestFirst) {
  Registry r;
  for (const Entry e : AllEntries()) {
    SCOPED_TRACE(testing::Message() << "htype " << e.htype << " idxtype " << e.idxtype);
    const ub4 iw = kIndexWidth[e.idxtype];
    Table t(kHashWidth[e.htype], iw, 16, 0xF0, 4, 13);
    auto build = vxlmpr_ibc_build_fp_get(&r.reg, e.htype, e.idxtype);
    ASSERT_NE(build, nullptr);
    // Hashes 0x35, 0x3A and 0x30 agree in the masked bits: bucket 3.
    EXPECT_EQ(t.Insert(build, {0x35, 0x3A, 0x30}, 10), 0);
    EXPECT_EQ(t.Bucket(3), 12u);
    EXPECT_EQ(t.Next(12), 11u);
    EXPECT_EQ(t.Next(11), 10u);
    EXPECT_EQ(t.Next(10), AllOnes(iw));
    for (ub4 b = 0; b < 16; ++b) {
      if (b != 3) {
        EXPECT_EQ(t.Bucket(b), AllOnes(iw));
      }
    }
    // Next entries below firstrow are not touched.
    for (size_t i = 0; i < 10 * iw; ++i) EXPECT_EQ(t.next[i], 0xA5);
    t.SetProbe({0x31, 0x00, 0x3F});
    auto seen = t.Walk(vxlmpr_ibc_probe_htlookup1_fp_get(&r.reg, e.htype, e.idxtype),
                       vxlmpr_ibc_probe_htlookupnext_fp_get(&r.reg, e.idxtype));
    EXPECT_EQ(seen[0], (std::vector<ub8>{12, 11, 10}));
    EXPECT_TRUE(seen[1].empty());
    EXPECT_EQ(seen[2], (std::vector<ub8>{12, 11, 10}));
    EXPECT_EQ(t.Hit(0), AllOnes(iw));
  }
}

TEST(HashJoinTable, EmptyTableAndEmptyCalls) {
  Registry r;
  for (const Entry e : AllEntries()) {
    const ub4 iw = kIndexWidth[e.idxtype];
    Table t(kHashWidth[e.htype], iw, 8, 7, 0, 4);
    const std::vector<ub1> before = t.bucket;
    EXPECT_EQ(t.Insert(vxlmpr_ibc_build_fp_get(&r.reg, e.htype, e.idxtype), {}, 3), 0);
    EXPECT_EQ(t.bucket, before);
    t.SetProbe({1, 2, 3, 4, 5});
    vxlmpr_ibc_probe_htlookup1_args_t a{&t.prb, &t.pri};
    t.pri.nummatches_vxlmqxop_join_primitive_args_t = 9;
    EXPECT_EQ(vxlmpr_ibc_probe_htlookup1_fp_get(&r.reg, e.htype, e.idxtype)(&a), 0);
    EXPECT_EQ(t.pri.nummatches_vxlmqxop_join_primitive_args_t, 0);
    for (ub4 i = 0; i < 5; ++i) EXPECT_EQ(t.Hit(i), AllOnes(iw));
    t.SetProbe({});
    t.pri.nummatches_vxlmqxop_join_primitive_args_t = 9;
    EXPECT_EQ(vxlmpr_ibc_probe_htlookup1_fp_get(&r.reg, e.htype, e.idxtype)(&a), 0);
    EXPECT_EQ(t.pri.nummatches_vxlmqxop_join_primitive_args_t, 0);
    vxlmpr_ibc_probe_htlookupnext_args_t an{&t.prb, &t.pri};
    EXPECT_EQ(vxlmpr_ibc_probe_htlookupnext_fp_get(&r.reg, e.idxtype)(&an), 0);
    EXPECT_EQ(t.pri.nummatches_vxlmqxop_join_primitive_args_t, 0);
  }
}

TEST(HashJoinTable, TwoBuildCallsEqualOne) {
  Registry r;
  for (const Entry e : AllEntries()) {
    auto build = vxlmpr_ibc_build_fp_get(&r.reg, e.htype, e.idxtype);
    const std::vector<ub8> h{5, 1, 5, 2, 1};
    Table one(kHashWidth[e.htype], kIndexWidth[e.idxtype], 4, 3, 0, 5);
    Table two(kHashWidth[e.htype], kIndexWidth[e.idxtype], 4, 3, 0, 5);
    EXPECT_EQ(one.Insert(build, h, 0), 0);
    EXPECT_EQ(two.Insert(build, {5, 1, 5}, 0), 0);
    EXPECT_EQ(two.Insert(build, {2, 1}, 3), 0);
    EXPECT_EQ(one.bucket, two.bucket);
    EXPECT_EQ(one.next, two.next);
  }
}

TEST(HashJoinTable, NextLookupCompactsInPlace) {
  Registry r;
  for (ub4 idx = 0; idx < 3; ++idx) {
    const ub4 iw = kIndexWidth[idx];
    Table t(8, iw, 1, 0, 0, 4);
    // Chains: 3 -> 2 -> end; 1 -> end; 0 -> 1.
    StoreN(t.next.data() + 3 * iw, 2, iw);
    StoreN(t.next.data() + 2 * iw, AllOnes(iw), iw);
    StoreN(t.next.data() + 1 * iw, AllOnes(iw), iw);
    StoreN(t.next.data() + 0 * iw, 1, iw);
    t.SetProbe(std::vector<ub8>(10, 0));
    t.matches[0] = 2;
    t.matches[1] = 5;
    t.matches[2] = 9;
    StoreN(t.hits.data() + 2 * iw, 3, iw);
    StoreN(t.hits.data() + 5 * iw, 1, iw);
    StoreN(t.hits.data() + 9 * iw, 0, iw);
    t.pri.nummatches_vxlmqxop_join_primitive_args_t = 3;
    vxlmpr_ibc_probe_htlookupnext_args_t a{&t.prb, &t.pri};
    EXPECT_EQ(vxlmpr_ibc_probe_htlookupnext_fp_get(&r.reg, idx)(&a), 0);
    EXPECT_EQ(t.pri.nummatches_vxlmqxop_join_primitive_args_t, 2);
    EXPECT_EQ(t.matches[0], 2);
    EXPECT_EQ(t.matches[1], 9);
    EXPECT_EQ(t.Hit(2), 2u);
    EXPECT_EQ(t.Hit(5), AllOnes(iw));
    EXPECT_EQ(t.Hit(9), 1u);
  }
}

// The largest table of each width holds rows up to one below the end marker; a run that would
// reach the marker inserts nothing.
TEST(HashJoinTable, RowNumbersStopBelowTheEndMarker) {
  Registry r;
  for (ub4 h = 0; h < 2; ++h) {
    auto build = vxlmpr_ibc_build_fp_get(&r.reg, h, 0);
    Table t(kHashWidth[h], 1, 4, 3, 0, 256);
    std::vector<ub8> hashes(255);
    for (ub4 i = 0; i < 255; ++i) hashes[i] = i;
    EXPECT_EQ(t.Insert(build, std::vector<ub8>(hashes.begin(), hashes.begin() + 200), 0), 0);
    EXPECT_EQ(t.Insert(build, std::vector<ub8>(hashes.begin() + 200, hashes.end()), 200), 0);
    EXPECT_EQ(t.Bucket(254 & 3), 254u);
    t.SetProbe({2});
    auto seen = t.Walk(vxlmpr_ibc_probe_htlookup1_fp_get(&r.reg, h, 0),
                       vxlmpr_ibc_probe_htlookupnext_fp_get(&r.reg, 0));
    ASSERT_EQ(seen[0].size(), 64u);
    EXPECT_EQ(seen[0].front(), 254u);
    EXPECT_EQ(seen[0].back(), 2u);
    const std::vector<ub1> bucket = t.bucket, next = t.next;
    EXPECT_EQ(t.Insert(build, {1}, 255), VXLMPR_DTYPE_RET_ERROR);
    EXPECT_EQ(t.Insert(build, {1, 2}, 254), VXLMPR_DTYPE_RET_ERROR);
    EXPECT_EQ(t.bucket, bucket);
    EXPECT_EQ(t.next, next);
  }
  // Width 2 and 4: the limit is checked without overflow of firstrow + nrows.
  Table t2(8, 2, 1, 0, 0, 2);
  EXPECT_EQ(t2.Insert(vxlmpr_ibc_build_fp_get(&r.reg, 1, 1), {0}, 65535), VXLMPR_DTYPE_RET_ERROR);
  EXPECT_EQ(t2.Bucket(0), 0xFFFFu);
  Table t4(8, 4, 1, 0, 0, 2);
  EXPECT_EQ(t4.Insert(vxlmpr_ibc_build_fp_get(&r.reg, 1, 2), {0}, 0xFFFFFFFFu),
            VXLMPR_DTYPE_RET_ERROR);
  EXPECT_EQ(t4.Insert(vxlmpr_ibc_build_ub8_ub4, {0, 0}, 0xFFFFFFFEu), VXLMPR_DTYPE_RET_ERROR);
  EXPECT_EQ(t4.Bucket(0), 0xFFFFFFFFu);
}

TEST(HashJoinTable, FourByteHashesWithShift32UseBucketZero) {
  Registry r;
  for (ub4 idx = 0; idx < 3; ++idx) {
    Table t(4, kIndexWidth[idx], 4, ub8{3} << 32, 32, 3);
    EXPECT_EQ(t.Insert(vxlmpr_ibc_build_fp_get(&r.reg, 0, idx), {0xFFFFFFFF, 7, 0x12345678}, 0), 0);
    EXPECT_EQ(t.Bucket(0), 2u);
    t.SetProbe({0, 0xFFFFFFFF});
    auto seen = t.Walk(vxlmpr_ibc_probe_htlookup1_fp_get(&r.reg, 0, idx),
                       vxlmpr_ibc_probe_htlookupnext_fp_get(&r.reg, idx));
    EXPECT_EQ(seen[0], (std::vector<ub8>{2, 1, 0}));
    EXPECT_EQ(seen[1], (std::vector<ub8>{2, 1, 0}));
  }
}

// Random hashes: every probe row walks exactly the build rows of its bucket, newest first.
TEST(HashJoinTable, RandomTablesAgainstModel) {
  Registry r;
  std::mt19937_64 rng(35);
  for (const Entry e : AllEntries()) {
    const ub4 hw = kHashWidth[e.htype], iw = kIndexWidth[e.idxtype];
    for (ub4 nprobe : {0u, 1u, 63u, 64u, 65u, 8192u}) {
      SCOPED_TRACE(testing::Message()
                   << "htype " << e.htype << " idxtype " << e.idxtype << " probe rows " << nprobe);
      const ub4 k = 1 + static_cast<ub4>(rng() % 8);
      const ub1 shift = static_cast<ub1>(rng() % (hw * 8 - k + 1));
      const ub8 mask = ((ub8{1} << k) - 1) << shift;
      ASSERT_EQ(vxlmpr_ibc_check_table(mask, shift, hw, ub8{1} << k), 0);
      const ub4 nbuild = iw == 1 ? 254 : 3000;
      Table t(hw, iw, ub8{1} << k, mask, shift, nbuild);
      auto bucket_of = [&](ub8 h) { return static_cast<ub4>((h & mask) >> shift); };
      auto random_hash = [&] { return hw == 4 ? rng() & 0xFFFFFFFFu : rng(); };
      std::vector<ub8> build(nbuild);
      std::map<ub4, std::vector<ub8>> model;  // bucket -> rows, newest first
      for (ub4 i = 0; i < nbuild; ++i) {
        build[i] = random_hash();
        auto &rows = model[bucket_of(build[i])];
        rows.insert(rows.begin(), i);
      }
      auto fn = vxlmpr_ibc_build_fp_get(&r.reg, e.htype, e.idxtype);
      const ub4 cut = nbuild / 3;
      EXPECT_EQ(t.Insert(fn, std::vector<ub8>(build.begin(), build.begin() + cut), 0), 0);
      EXPECT_EQ(t.Insert(fn, std::vector<ub8>(build.begin() + cut, build.end()), cut), 0);
      std::vector<ub8> probe(nprobe);
      for (ub8 &h : probe) h = rng() % 4 == 0 ? build[rng() % nbuild] : random_hash();
      t.SetProbe(probe);
      auto seen = t.Walk(vxlmpr_ibc_probe_htlookup1_fp_get(&r.reg, e.htype, e.idxtype),
                         vxlmpr_ibc_probe_htlookupnext_fp_get(&r.reg, e.idxtype));
      for (ub4 i = 0; i < nprobe; ++i) {
        auto it = model.find(bucket_of(probe[i]));
        EXPECT_EQ(seen[i], it == model.end() ? std::vector<ub8>{} : it->second) << i;
      }
      // The chain walk reads the same table, changes nothing and allocates nothing.
      const std::vector<ub1> bucket = t.bucket, next = t.next;
      vxlmpr_ibc_htblanalyze_args_t aa{&t.prb, &t.pri};
      auto walk = vxlmpr_ibc_htblanalyze_fp_get(&r.reg, e.htype, e.idxtype);
      ASSERT_NE(walk, nullptr);
      EXPECT_EQ(vxltest::AllocationsDuring([&] { EXPECT_EQ(walk(&aa), 0); }), 0u);
      EXPECT_EQ(t.bucket, bucket);
      EXPECT_EQ(t.next, next);
    }
  }
}

TEST(HashJoinTable, LookupsAndNamedInstances) {
  Registry r;
  // The overflow table's instances, called by name, behave as their table entries.
  Table t(8, 4, 16, 0xF0, 4, 13);
  EXPECT_EQ(t.Insert(vxlmpr_ibc_build_ub8_ub4, {0x35, 0x3A, 0x30}, 10), 0);
  EXPECT_EQ(t.Bucket(3), 12u);
  t.SetProbe({0x31, 0x00});
  auto walked = t.Walk(vxlmpr_ibc_probe_htlookup1_ub8_ub4, vxlmpr_ibc_probe_htlookupnext_ub4);
  EXPECT_EQ(walked[0], (std::vector<ub8>{12, 11, 10}));
  EXPECT_TRUE(walked[1].empty());
  // Every entry is an instance of its own.
  std::vector<void *> seen;
  for (const Entry e : AllEntries()) {
    seen.push_back(reinterpret_cast<void *>(vxlmpr_ibc_build_fp_get(&r.reg, e.htype, e.idxtype)));
    seen.push_back(
        reinterpret_cast<void *>(vxlmpr_ibc_probe_htlookup1_fp_get(&r.reg, e.htype, e.idxtype)));
    seen.push_back(
        reinterpret_cast<void *>(vxlmpr_ibc_htblanalyze_fp_get(&r.reg, e.htype, e.idxtype)));
  }
  for (ub4 i = 0; i < 3; ++i)
    seen.push_back(reinterpret_cast<void *>(vxlmpr_ibc_probe_htlookupnext_fp_get(&r.reg, i)));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(seen.front() == nullptr, false);
  // Values not listed.
  EXPECT_EQ(vxlmpr_ibc_build_fp_get(&r.reg, 2, 0), nullptr);
  EXPECT_EQ(vxlmpr_ibc_build_fp_get(&r.reg, 0, 3), nullptr);
  EXPECT_EQ(vxlmpr_ibc_probe_htlookup1_fp_get(&r.reg, 0, 4), nullptr);
  EXPECT_EQ(vxlmpr_ibc_probe_htlookupnext_fp_get(&r.reg, 3), nullptr);
  EXPECT_EQ(vxlmpr_ibc_htblanalyze_fp_get(&r.reg, 1, 7), nullptr);
}

// A bucket count of 2^32 wraps to 0: the walk reads no bucket at all.
TEST(HashJoinTable, ChainWalkOfFullMaskReadsNothing) {
  Registry r;
  vxlmqxop_join_probe_args_t prb{};
  prb.mask_vxlmqxop_join_probe_args_t = ~ub8{0};
  prb.shift_vxlmqxop_join_probe_args_t = 0;
  vxlmpr_ibc_htblanalyze_args_t a{&prb, nullptr};
  for (ub4 i = 0; i < 3; ++i) EXPECT_EQ(vxlmpr_ibc_htblanalyze_fp_get(&r.reg, 1, i)(&a), 0);
  prb.mask_vxlmqxop_join_probe_args_t = 0xFFFFFFFFu;
  for (ub4 i = 0; i < 3; ++i) EXPECT_EQ(vxlmpr_ibc_htblanalyze_fp_get(&r.reg, 0, i)(&a), 0);
}

TEST(HashJoinTable, GeometryCheck) {
  struct Case {
    ub8 mask;
    ub1 shift;
    ub4 hash_width;
    ub8 nbuckets;
    bool ok;
  } cases[] = {
      {0xFF0, 4, 8, 256, true},
      {0xFF0, 4, 8, 255, false},  // too few buckets
      {0xFF0, 3, 8, 512, false},
      {0xF70, 4, 8, 256, false},  // not a run from shift
      {0, 0, 8, 1, true},
      {0, 0, 8, 0, false},  // one bucket
      {ub8{3} << 32, 32, 4, 4, true},
      {~ub8{0}, 0, 8, ~ub8{0}, false},  // 2^64 buckets
      {0xFFFFFFFFull << 32, 32, 8, ub8{1} << 32, true},
      {0x1FFFFFFFFull, 0, 8, ub8{1} << 33, false},  // index wider than 32 bits
      {0xFF, 64, 8, 256, false},
      {0xFF, 200, 8, 256, false},  // shift past the width
      {0xFF, 0, 2, 256, false},
      {0xFF, 0, 4, 256, true},  // hash width
  };
  for (const Case &c : cases)
    EXPECT_EQ(vxlmpr_ibc_check_table(c.mask, c.shift, c.hash_width, c.nbuckets) == 0, c.ok)
        << std::hex << c.mask << " shift " << std::dec << int{c.shift};
}

// The mask and shift from a plan's radix bits, as build and probe take them: with no radix bits
// (a table of one bucket, with or without the bits a split of both sides used) the shift is 0,
// and every geometry the function gives passes the set-up check with 2^bits buckets.
TEST(HashJoinTable, RadixGeometry) {
  struct Case {
    ub4 stbitpos, bits;
    bool ok;
    ub8 mask;
    ub1 shift;
  } cases[] = {
      {0, 0, true, 0, 0},
      {3, 0, true, 0, 0},
      {64, 0, true, 0, 0},
      {0, 6, true, ub8{0x3F} << 58, 58},
      {3, 4, true, ub8{0xF} << 57, 57},
      {0, 32, true, 0xFFFFFFFFull << 32, 32},
      {32, 32, true, 0xFFFFFFFFull, 0},
      {0, 33, false, 0, 0},   // an index wider than 32 bits
      {40, 32, false, 0, 0},  // past the hash's last bit
      {65, 0, false, 0, 0},
  };
  for (const Case &c : cases) {
    ub8 mask = 7;
    ub1 shift = 9;
    const ub1 r = vxlmpr_ibc_radix_geometry(c.stbitpos, c.bits, &mask, &shift);
    EXPECT_EQ(r == 0, c.ok) << c.stbitpos << " " << c.bits;
    if (r != 0 || !c.ok) continue;
    EXPECT_EQ(mask, c.mask) << c.stbitpos << " " << c.bits;
    EXPECT_EQ(shift, c.shift) << c.stbitpos << " " << c.bits;
    EXPECT_EQ(vxlmpr_ibc_check_table(mask, shift, 8, ub8{1} << c.bits), 0)
        << c.stbitpos << " " << c.bits;
  }
}

}  // namespace

}  // namespace kernels_hash_join_test
