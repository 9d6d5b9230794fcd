// The group-by walk against a one-entry-at-a-time model: the list of every row and the same
// list written out fold the same rows into the same buckets and clear the same bucket bits,
// with and without input NULLs, and with buckets whose bit is still set anywhere below, at or
// above the highest bucket a tile reaches.
#include "kernel_framework/group_fold_loops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace kernel_framework_group_fold_loops_test {

namespace {

using namespace vxlmpr_loop;

bool Bit(const ub1 *anchor, ub8 b) {
  return (*(anchor - (b >> 3) - 1) >> (b & 7)) & 1;
}
void SetBit(ub1 *anchor, ub8 b) {
  *(anchor - (b >> 3) - 1) |= static_cast<ub1>(1u << (b & 7));
}

// A backward bit vector of nbits bits, all clear, with guard bytes on both sides.
struct Bits {
  explicit Bits(ub4 nbits) : bytes(nbits / 8 + 3, 0) {}
  ub1 *Anchor() { return bytes.data() + bytes.size() - 1; }
  std::vector<ub1> bytes;
};

TEST(GroupFoldLoops, AnyBucketNullLooksAtTheBucketsUpToTheHighest) {
  std::mt19937 rng(7);
  for (const ub4 n : {1u, 3u, 4u, 5u, 17u, 4096u}) {
    for (const ub4 top : {0u, 7u, 8u, 63u, 1000u}) {
      std::vector<ub4> buckets(n);
      for (ub4 &b : buckets) b = rng() % (top + 1);
      buckets[rng() % n] = top;
      for (const int set : {-1, 0, 1, 2, 3}) {
        // No bit, bucket 0, the highest, the one above it, one in the middle.
        const ub4 bit = set == 0 ? 0 : set == 1 ? top : set == 2 ? top + 1 : top / 2;
        Bits bits(top + 16);
        if (set >= 0) SetBit(bits.Anchor(), bit);
        const bool want = set >= 0 && bit <= top;
        EXPECT_EQ(AnyBucketNull(bits.Anchor(), buckets.data(), n), want)
            << "n " << n << ", highest " << top << ", bit " << (set >= 0 ? int(bit) : -1);
      }
    }
  }
}

// The end of a run against a scan value by value: for each width, arrays at an odd address
// whose one differing value (in one byte of it, the highest or the lowest) stands at every
// position from the start on, and arrays without one.
template <class T>
void CheckValueRunEnd() {
  constexpr T kRun = static_cast<T>(0x5A5A5A5A5A5A5A5Aull);
  // Past 64 bytes the compares go four at a time, past 128 twice so.
  for (const ub4 n : {0u, 1u, 2u, 15u, 16u, 17u, 33u, 70u, 130u, 200u}) {
    for (ub4 from = 0; from <= n && from < 20; from++) {
      for (ub4 at = from; at <= n; at++) {  // at == n: no value differs
        for (const int byte : {0, static_cast<int>(sizeof(T)) - 1}) {
          std::vector<ub1> buf(1 + sizeof(T) * n);
          ub1 *values = buf.data() + 1;
          for (ub4 i = 0; i < n; i++) memcpy(values + sizeof(T) * i, &kRun, sizeof(T));
          if (at < n) values[sizeof(T) * at + byte] ^= 0x10;
          ub4 want = from;
          while (want < n && memcmp(values + sizeof(T) * want, &kRun, sizeof(T)) == 0) want++;
          ASSERT_EQ(ValueRunEnd<T>(values, from, n, kRun), want)
              << sizeof(T) << "-byte values, n " << n << ", from " << from << ", differing at "
              << at << " byte " << byte;
          // The body of one compare a branch, which the wide one replaced, agrees.
          ASSERT_EQ((ValueRunEnd<T, 1>(values, from, n, kRun)), want)
              << sizeof(T) << "-byte values, n " << n << ", from " << from << ", differing at "
              << at << " byte " << byte << " (one compare a branch)";
        }
      }
    }
  }
}

TEST(GroupFoldLoops, ValueRunEndStopsAtTheFirstDifferingValue) {
  CheckValueRunEnd<ub1>();
  CheckValueRunEnd<ub2>();
  CheckValueRunEnd<ub4>();
  CheckValueRunEnd<ub8>();
  const ub4 buckets[] = {3, 3, 3, 3, 3, 3, 9, 3};
  EXPECT_EQ(BucketRunEnd(buckets, 1, 8, 3), 6u);
  EXPECT_EQ(BucketRunEnd(buckets, 7, 8, 3), 8u);
}

TEST(GroupFoldLoops, EveryRowListFoldsAsTheListWrittenOut) {
  std::mt19937 rng(11);
  constexpr ub4 kBuckets = 40;
  for (const ub4 n : {0u, 1u, 5u, 300u, 4096u}) {
    for (const bool input_nulls : {false, true}) {
      for (const int still_null : {0, 1, 5}) {
        std::vector<ub4> pos(n);
        for (ub4 &p : pos) p = rng() % kBuckets;
        Bits in(n + 8);
        if (input_nulls)
          for (ub4 r = 0; r < n; r += 3) SetBit(in.Anchor(), r);
        std::vector<ub2> written(n);
        for (ub4 r = 0; r < n; r++) written[r] = static_cast<ub2>(r);
        // Buckets whose group has had no value yet: none, one, or several.
        Bits want_bits(kBuckets), got_bits(kBuckets);
        for (int k = 0; k < still_null; k++) {
          const ub4 b = rng() % kBuckets;
          SetBit(want_bits.Anchor(), b);
          SetBit(got_bits.Anchor(), b);
        }
        std::vector<ub8> want(kBuckets, 0), got(kBuckets, 0);
        const ub1 *in_nulls = input_nulls ? in.Anchor() : nullptr;
        FoldListed(in_nulls, 0, want_bits.Anchor(), {written.data(), pos.data(), n},
                   [&](ub4 r, ub4 b) { want[b] += r + 1; });
        FoldListed(in_nulls, 0, got_bits.Anchor(), {kIdentityRows.data(), pos.data(), n},
                   [&](ub4 r, ub4 b) { got[b] += r + 1; });
        EXPECT_EQ(got, want) << n << " rows";
        EXPECT_EQ(got_bits.bytes, want_bits.bytes) << n << " rows";
        // The model: a folded row clears its bucket's bit.
        for (ub4 b = 0; b < kBuckets; b++) {
          bool folded = false;
          for (ub4 r = 0; r < n; r++) folded |= pos[r] == b && !(input_nulls && r % 3 == 0);
          if (folded) {
            EXPECT_FALSE(Bit(got_bits.Anchor(), b)) << "bucket " << b;
          }
        }
      }
    }
  }
}

}  // namespace

}  // namespace kernel_framework_group_fold_loops_test
