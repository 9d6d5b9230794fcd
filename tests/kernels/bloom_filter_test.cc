// Bloom-filter build and apply against a plain bit-array model written here, the worked MOD
// and RADIX examples, two hash functions per tile, and the operators' parameter check.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "alloc_counter.h"
#include "kernels/bloom/bloom_filter_kernels.h"

namespace kernels_bloom_filter_test {

namespace {

struct Registry {
  vxlmpr_ctx_t reg{};
  Registry() {
    vxlmpr_bf_build_fp_init(&reg);
    vxlmpr_bf_apply_fp_init(&reg);
  }
  ~Registry() {
    vxlmpr_bf_build_fp_destroy(&reg);
    vxlmpr_bf_apply_fp_destroy(&reg);
  }
};

// Hashes at an odd address.
struct Hashes {
  std::vector<ub1> bytes;
  explicit Hashes(const std::vector<ub4> &h) : bytes(h.size() * 4 + 1) {
    if (!h.empty()) memcpy(bytes.data() + 1, h.data(), h.size() * 4);
  }
  void *data() { return bytes.data() + 1; }
};

ub1 Build(vxlmpr_bf_build_fp fn, std::vector<ub1> &filter, const std::vector<ub4> &h, ub4 mask,
          ub1 shift) {
  Hashes hs(h);
  vxlmpr_bf_build_args_t a{hs.data(), filter.data(), shift, mask, static_cast<ub4>(h.size())};
  ub1 rc = 0xFF;
  EXPECT_EQ(vxltest::AllocationsDuring([&] { rc = fn(&a); }), 0u);
  return rc;
}

ub1 Apply(vxlmpr_bf_apply_fp fn, std::vector<ub1> &filter, std::vector<ub1> &out,
          const std::vector<ub4> &h, ub4 mask, ub1 shift) {
  Hashes hs(h);
  vxlmpr_bf_apply_args_t a{hs.data(), filter.data(), out.data(),
                           shift,     mask,          static_cast<ub4>(h.size())};
  ub1 rc = 0xFF;
  EXPECT_EQ(vxltest::AllocationsDuring([&] { rc = fn(&a); }), 0u);
  return rc;
}

TEST(BloomFilter, LookupsAndNamedInstances) {
  Registry r;
  EXPECT_EQ(vxlmpr_bf_build_fp_get(&r.reg, 0), &vxlmpr_bf_build_ub4);
  EXPECT_EQ(vxlmpr_bf_apply_fp_get(&r.reg, 0), &vxlmpr_bf_apply_ub4);
  EXPECT_EQ(vxlmpr_bf_build_fp_get(&r.reg, 1), nullptr);
  EXPECT_EQ(vxlmpr_bf_apply_fp_get(&r.reg, 1), nullptr);
}

TEST(BloomFilter, ModExample) {
  Registry r;
  std::vector<ub1> filter(8, 0), out{0xFF};
  EXPECT_EQ(Build(vxlmpr_bf_build_fp_get(&r.reg, 0), filter, {3, 70}, 63, 0), 0);
  EXPECT_EQ(filter[0], 0x48);
  for (size_t i = 1; i < 8; ++i) EXPECT_EQ(filter[i], 0);
  EXPECT_EQ(Apply(vxlmpr_bf_apply_fp_get(&r.reg, 0), filter, out, {3, 5, 134}, 63, 0), 0);
  EXPECT_EQ(out[0], 0xFD);
}

TEST(BloomFilter, RadixExampleAndWholeHash) {
  std::vector<ub1> filter(16, 0);
  EXPECT_EQ(Build(vxlmpr_bf_build_ub4, filter, {0x3FF, 0x400}, 0x3FF, 3), 0);
  EXPECT_EQ(filter[15], 0x80);  // bit 127
  EXPECT_EQ(filter[0], 0x01);   // bit 0
  // Shift 0 and all 32 mask bits: the index is the whole hash (a filter of 2^32 bits is not
  // needed to see it: the hash 9 sets bit 1 of byte 1).
  std::vector<ub1> small(2, 0);
  EXPECT_EQ(Build(vxlmpr_bf_build_ub4, small, {9}, 0xFFFFFFFF, 0), 0);
  EXPECT_EQ(small[1], 0x02);
}

TEST(BloomFilter, ApplyOnlyClearsAndStopsAtNrows) {
  std::vector<ub1> filter{0xFF};
  std::vector<ub1> out{0x5A, 0x00};
  // Every filter bit set: the row bits stay as they were, a 0 stays 0.
  EXPECT_EQ(Apply(vxlmpr_bf_apply_ub4, filter, out, std::vector<ub4>(8, 1), 7, 0), 0);
  EXPECT_EQ(out[0], 0x5A);
  filter[0] = 0;
  out = {0xFF, 0xFF};
  EXPECT_EQ(Apply(vxlmpr_bf_apply_ub4, filter, out, {0, 0, 0}, 7, 0), 0);
  EXPECT_EQ(out[0], 0xF8);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(Apply(vxlmpr_bf_apply_ub4, filter, out, {}, 7, 0), 0);
  EXPECT_EQ(out[0], 0xF8);
}

// Random tiles and two hash functions per tile against a bit array written here.
TEST(BloomFilter, RandomTilesAgainstModel) {
  Registry r;
  auto build = vxlmpr_bf_build_fp_get(&r.reg, 0);
  auto apply = vxlmpr_bf_apply_fp_get(&r.reg, 0);
  std::mt19937_64 rng(105);
  const ub4 fbits = 4096;
  struct Fn {
    ub4 mask;
    ub1 shift;
  };
  vxlmpr_radixhash_args_t radix{{VXLMPR_HASH_TYPE_RADIX}, 5, 17};
  vxlmpr_hash_args_t mod{VXLMPR_HASH_TYPE_MOD};
  Fn fns[2];
  ASSERT_EQ(
      vxlmpr_bf_hash_params(&radix.base_vxlmpr_radixhash_args, fbits, &fns[0].mask, &fns[0].shift),
      0);
  ASSERT_EQ(vxlmpr_bf_hash_params(&mod, fbits, &fns[1].mask, &fns[1].shift), 0);
  for (ub4 nrows : {0u, 1u, 63u, 64u, 65u, 8192u}) {
    SCOPED_TRACE(nrows);
    std::vector<ub1> filter(fbits / 8, 0);
    std::vector<bool> model(fbits, false);
    std::vector<ub4> keys(nrows / 2 + 1), hashes[2];
    for (ub4 &k : keys) k = static_cast<ub4>(rng());
    for (int f = 0; f < 2; ++f) {
      for (ub4 k : keys) {
        hashes[f].push_back(f == 0 ? k * 2654435761u : k);
        model[(hashes[f].back() & fns[f].mask) >> fns[f].shift] = true;
      }
      EXPECT_EQ(Build(build, filter, hashes[f], fns[f].mask, fns[f].shift), 0);
    }
    for (ub4 b = 0; b < fbits; ++b) ASSERT_EQ((filter[b >> 3] >> (b & 7)) & 1, model[b] ? 1 : 0);
    // Probe rows: half are keys of the build side (always pass), half random.
    std::vector<ub4> probe(nrows), ph[2];
    for (ub4 &k : probe) k = rng() % 2 ? keys[rng() % keys.size()] : static_cast<ub4>(rng());
    for (ub4 k : probe) {
      ph[0].push_back(k * 2654435761u);
      ph[1].push_back(k);
    }
    std::vector<ub1> out(nrows / 8 + 2);
    for (ub1 &b : out) b = static_cast<ub1>(rng());
    const std::vector<ub1> before = out;
    for (int f = 0; f < 2; ++f)
      EXPECT_EQ(Apply(apply, filter, out, ph[f], fns[f].mask, fns[f].shift), 0);
    for (ub4 i = 0; i < nrows; ++i) {
      bool pass = (before[i >> 3] >> (i & 7)) & 1;
      for (int f = 0; f < 2; ++f) pass = pass && model[(ph[f][i] & fns[f].mask) >> fns[f].shift];
      ASSERT_EQ((out[i >> 3] >> (i & 7)) & 1, pass ? 1 : 0) << i;
    }
    // Bits past the last row are untouched.
    for (ub4 i = nrows; i < out.size() * 8; ++i)
      ASSERT_EQ((out[i >> 3] >> (i & 7)) & 1, (before[i >> 3] >> (i & 7)) & 1);
  }
}

TEST(BloomFilter, ParameterCheck) {
  struct Case {
    vxlmpr_hash_type_t type;
    ub1 lowbitpos, numbits;
    ub4 fbits;
    bool ok;
    ub4 mask;
    ub1 shift;
  } cases[] = {
      {VXLMPR_HASH_TYPE_RADIX, 3, 10, 128, true, 0x3FF, 3},
      {VXLMPR_HASH_TYPE_RADIX, 3, 10, 120, false, 0, 0},  // bit 127 past the filter
      {VXLMPR_HASH_TYPE_RADIX, 0, 32, 64, false, 0, 0},
      {VXLMPR_HASH_TYPE_RADIX, 31, 32, 8, true, 0xFFFFFFFF, 31},  // numbits 32: no shift by 32
      {VXLMPR_HASH_TYPE_RADIX, 32, 33, 1u << 31, false, 0, 0},    // shift 32
      {VXLMPR_HASH_TYPE_RADIX, 0, 33, 1u << 31, false, 0, 0},     // numbits past 32
      {VXLMPR_HASH_TYPE_RADIX, 0, 0, 8, true, 0, 0},
      {VXLMPR_HASH_TYPE_MOD, 0, 0, 64, true, 63, 0},
      {VXLMPR_HASH_TYPE_MOD, 0, 0, 0, false, 0, 0},                 // empty filter
      {VXLMPR_HASH_TYPE_MOD, 0, 0, 60, false, 0, 0},                // not whole bytes
      {static_cast<vxlmpr_hash_type_t>(3), 0, 0, 64, false, 0, 0},  // unknown function
  };
  for (const Case &c : cases) {
    vxlmpr_radixhash_args_t fn{{c.type}, c.lowbitpos, c.numbits};
    ub4 mask = 0xDEAD;
    ub1 shift = 0xEE;
    const ub1 rc = vxlmpr_bf_hash_params(&fn.base_vxlmpr_radixhash_args, c.fbits, &mask, &shift);
    EXPECT_EQ(rc == 0, c.ok) << c.type << " " << int{c.lowbitpos} << " " << int{c.numbits};
    if (c.ok) {
      EXPECT_EQ(mask, c.mask);
      EXPECT_EQ(shift, c.shift);
    } else {
      EXPECT_EQ(mask, 0xDEADu);
      EXPECT_EQ(shift, 0xEE);
    }
  }
  EXPECT_NE(vxlmpr_bf_hash_params(nullptr, 64, nullptr, nullptr), 0);
}

}  // namespace

}  // namespace kernels_bloom_filter_test
