// Tile columns: backward NULL vectors and forward bit vectors, the bulk bit operations, the
// selection vector and the gather by value width.
#include "kernel_framework/tile_column.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "runtime/bootstrap.h"
#include "support/log_capture.h"
#include "types/encoding.h"

namespace kernel_framework_tile_column_test {

namespace {

// Reference bit of a backward vector, from the layout rule alone.
bool RefBit(const std::vector<ub1> &buf, ub4 b) {
  return (buf[buf.size() - (b >> 3) - 1] >> (b & 7)) & 1;
}
ub1 *Anchor(std::vector<ub1> &buf) {
  return buf.data() + buf.size();
}

TEST(TileBits, BackwardLayoutAndStartIndex) {
  std::vector<ub1> buf(4, 0);
  ub1 *p = Anchor(buf);
  // Row 0 of a column with start index 13 is bit 5 of the byte at p - 2.
  vxlmqx_col_t col{};
  col.has_nulls_vxlmqx_col = TRUE;
  col.nullbitvec_vxlmqx_col = p;
  col.nullbitvec_startidx_vxlmqx_col = 13;
  vxlmqxra2_bv_bitset(p, 13);
  EXPECT_EQ(buf[2], 0x20);
  EXPECT_TRUE(IS_NULL(&col, 0));
  EXPECT_FALSE(IS_NULL(&col, 1));
  col.has_nulls_vxlmqx_col = FALSE;  // then the vector is never consulted
  EXPECT_FALSE(IS_NULL(&col, 0));
  vxlmqxra2_bv_bitsetval(p, 0, 1);
  vxlmqxra2_bv_bitsetval(p, 31, 1);
  EXPECT_EQ(buf[3], 0x01);
  EXPECT_EQ(buf[0], 0x80);
  vxlmqxra2_bv_bitsetval(p, 31, 0);
  vxlmqxra2_bv_bitclear(p, 13);
  EXPECT_EQ(buf, (std::vector<ub1>{0, 0, 0, 1}));
  EXPECT_EQ(vxlmqxra2_bv_bittest(p, 0), 1);
}

TEST(TileBits, ForwardLayout) {
  ub1 bv[3] = {};
  vxlmqxra2_bv_bitsetval_forwards(bv, 0, 1);
  vxlmqxra2_bv_bitsetval_forwards(bv, 9, 1);
  vxlmqxra2_bv_bitorval_forwards(bv, 23, 1);
  vxlmqxra2_bv_bitorval_forwards(bv, 22, 0);
  EXPECT_EQ(bv[0], 0x01);
  EXPECT_EQ(bv[1], 0x02);
  EXPECT_EQ(bv[2], 0x80);
  vxlmqxra2_bv_bitandval_forwards(bv, 9, 1);   // stays
  vxlmqxra2_bv_bitandval_forwards(bv, 23, 0);  // cleared
  vxlmqxra2_bv_bitclear_forwards(bv, 0);
  EXPECT_EQ(bv[0], 0x00);
  EXPECT_EQ(bv[1], 0x02);
  EXPECT_EQ(bv[2], 0x00);
  EXPECT_EQ(vxlmqxra2_bv_bittest_forwards(bv, 9), 1);
  // Bit i of the bytes is bit i & 63 of 64-bit word i >> 6.
  ub8 words[2] = {};
  auto *b = reinterpret_cast<ub1 *>(words);
  vxlmqxra2_bv_bitsetval_forwards(b, 70, 1);
  EXPECT_EQ(words[1], ub8{1} << 6);
}

// Set and clear over ranges that start and end inside and on byte boundaries, compared with
// the bit-by-bit rule; bits outside the range keep their value.
TEST(TileBits, SetAndClearRanges) {
  const std::pair<ub4, ub4> ranges[] = {{0, 0},  {0, 1},  {3, 2},   {5, 11}, {8, 8},
                                        {7, 17}, {0, 64}, {13, 50}, {1, 62}, {16, 40}};
  for (auto [start, n] : ranges) {
    for (bool set : {true, false}) {
      SCOPED_TRACE(testing::Message() << start << "+" << n << (set ? " set" : " clear"));
      std::vector<ub1> buf(10, set ? 0x00 : 0xff);
      std::vector<ub1> guard = buf;
      if (set)
        vxlmqxra2_bv_set_bitvector(Anchor(buf), start, n);
      else
        vxlmqxra2_bv_clear_bitvector(Anchor(buf), start, n);
      for (ub4 b = 0; b < 80; ++b) {
        bool in = b >= start && b < start + n;
        ASSERT_EQ(RefBit(buf, b), in ? set : !set) << "bit " << b;
      }
    }
  }
}

TEST(TileBits, CopyAndOrBetweenVectors) {
  std::mt19937 rng(7);
  std::vector<ub1> in(12), out(12);
  for (auto &x : in) x = static_cast<ub1>(rng());
  for (auto &x : out) x = static_cast<ub1>(rng());
  std::vector<ub1> before = out;
  vxlmqxra2_bv_copy_bitvector_backwards(Anchor(out), Anchor(in), 5, 19, 40);
  for (ub4 b = 0; b < 96; ++b) {
    bool want = b >= 5 && b < 45 ? RefBit(in, b - 5 + 19) : RefBit(before, b);
    ASSERT_EQ(RefBit(out, b), want) << b;
  }
  before = out;
  vxlmqxra2_bv_or_bitvector(Anchor(out), Anchor(in), 50, 3, 30);
  for (ub4 b = 0; b < 96; ++b) {
    bool want = RefBit(before, b) || (b >= 50 && b < 80 && RefBit(in, b - 50 + 3));
    ASSERT_EQ(RefBit(out, b), want) << b;
  }
}

// Overlapping ranges of one vector copy one bit at a time in ascending order: a copy one bit
// up repeats the first bit over the whole range.
TEST(TileBits, OverlappingCopyWalksAscending) {
  std::vector<ub1> buf(4, 0);
  vxlmqxra2_bv_bitset(Anchor(buf), 2);
  vxlmqxra2_bv_copy_bitvector_backwards(Anchor(buf), Anchor(buf), 3, 2, 10);
  for (ub4 b = 0; b < 32; ++b) EXPECT_EQ(RefBit(buf, b), b >= 2 && b <= 12) << b;
  // One bit down: a plain shift of the range.
  std::vector<ub1> v(2, 0);
  vxlmqxra2_bv_bitset(Anchor(v), 5);
  vxlmqxra2_bv_bitset(Anchor(v), 9);
  vxlmqxra2_bv_copy_bitvector_backwards(Anchor(v), Anchor(v), 4, 5, 8);
  for (ub4 b = 4; b < 12; ++b) EXPECT_EQ(RefBit(v, b), b == 4 || b == 8) << b;
}

TEST(TileBits, SelectionOnTheNullVectorCompactsInPlaceAndResetsTheStart) {
  // Rows 0..11 at start index 3; rows 1, 4, 7, 10 NULL.
  std::vector<ub1> buf(4, 0);
  for (ub4 r : {1u, 4u, 7u, 10u}) vxlmqxra2_bv_bitset(Anchor(buf), 3 + r);
  vxlmqx_col_t col{};
  col.has_nulls_vxlmqx_col = TRUE;
  col.nullbitvec_vxlmqx_col = Anchor(buf);
  col.nullbitvec_startidx_vxlmqx_col = 3;
  const ub4 sel[] = {0, 1, 2, 7, 9, 10};
  vxlmqxra2_bv_apply_selection_on_nullbv(&col, sel, Anchor(buf), 3, 6);
  EXPECT_EQ(col.nullbitvec_startidx_vxlmqx_col, 0u);
  const bool want[] = {false, true, false, true, false, true};
  for (ub4 i = 0; i < 6; ++i) EXPECT_EQ(IS_NULL(&col, i), want[i]) << i;
  // From another column's vector, into a column whose old start index was 40.
  std::vector<ub1> src(2, 0), dst(8, 0xff);
  vxlmqxra2_bv_bitset(Anchor(src), 5);
  col.nullbitvec_vxlmqx_col = Anchor(dst);
  col.nullbitvec_startidx_vxlmqx_col = 40;
  const ub4 sel2[] = {0, 5};
  vxlmqxra2_bv_apply_selection_on_nullbv(&col, sel2, Anchor(src), 0, 2);
  EXPECT_EQ(col.nullbitvec_startidx_vxlmqx_col, 0u);
  EXPECT_FALSE(vxlmqxra2_bv_bittest(Anchor(dst), 0));
  EXPECT_TRUE(vxlmqxra2_bv_bittest(Anchor(dst), 1));
}

std::vector<ub4> Select(const std::vector<ub8> &words, ub4 skip, ub4 n) {
  std::vector<ub4> sel(n + 1, 0xdeadbeef);
  ub4 count = vxlmqxra2_utils_compute_selection_vector(words.data(), skip, n, sel.data());
  EXPECT_EQ(sel[n], 0xdeadbeefu) << "wrote past n_rows entries";
  EXPECT_EQ(vxlmqxra2_utils_count_selected(words.data(), skip, n), count);
  sel.resize(count);
  return sel;
}

std::vector<ub4> RefSelect(const std::vector<ub8> &words, ub4 skip, ub4 n) {
  if (skip >= 64) skip = 64;
  std::vector<ub4> sel;
  for (ub4 r = 0; r < n; ++r) {
    ub4 b = skip + r;
    if ((words[b >> 6] >> (b & 63)) & 1) sel.push_back(r);
  }
  return sel;
}

TEST(TileSelection, ComputeSelectionVectorAndCountSelected) {
  EXPECT_TRUE(Select({~0ull}, 0, 0).empty());
  // Skip 60, ten rows: rows 0..3 read bits 60..63 of word 0, rows 4..9 bits 0..5 of word 1.
  const std::vector<ub8> w = {0xA000000000000000ull, 0x25ull};  // bits 61, 63; 0, 2, 5
  EXPECT_EQ(Select(w, 60, 10), (std::vector<ub4>{1, 3, 4, 6, 9}));
  // 64 or more skips exactly one word.
  EXPECT_EQ(Select({0, 0x3ull, 0}, 64, 4), (std::vector<ub4>{0, 1}));
  EXPECT_EQ(Select({0, 0x3ull, 0}, 100, 4), (std::vector<ub4>{0, 1}));
  // Densities from a few rows a word (one step per set bit) to nearly all (a byte at a time),
  // and words of both kinds side by side; runs of whole words from none to ten.
  std::mt19937_64 rng(11);
  const auto sparse = [&] { return rng() & rng() & rng() & rng(); };
  const auto quarter = [&] { return rng() & rng(); };
  const auto half = [&] { return rng(); };
  const auto dense = [&] { return rng() | rng() | rng(); };
  for (int mix = 0; mix < 5; ++mix) {
    std::vector<ub8> words(11);
    for (size_t i = 0; i < words.size(); ++i)
      words[i] = mix == 0   ? sparse()
                 : mix == 1 ? quarter()
                 : mix == 2 ? half()
                 : mix == 3 ? dense()
                            : (i % 2 == 0 ? sparse() : dense());
    for (ub4 skip : {0u, 1u, 33u, 63u, 64u}) {
      for (ub4 n : {1u, 63u, 64u, 65u, 128u, 191u, 256u, 320u, 447u, 513u, 640u}) {
        SCOPED_TRACE(testing::Message() << mix << " " << skip << " " << n);
        EXPECT_EQ(Select(words, skip, n), RefSelect(words, skip, n));
      }
    }
  }
  EXPECT_EQ(Select({~0ull, ~0ull}, 0, 128).size(), 128u);
  // The last bit of a full word alone, and every bit but the first.
  EXPECT_EQ(Select({1ull << 63}, 0, 64), (std::vector<ub4>{63}));
  EXPECT_EQ(Select({~1ull}, 0, 64).size(), 63u);
  EXPECT_EQ(Select({~1ull}, 0, 64).front(), 1u);
}

}  // namespace

// The bulk routines move whole words; each is checked against the one-bit-at-a-time walk
// its contract describes, for every start index of a word and lengths that end inside a byte
// and inside or past a word, between two vectors and within one.
namespace bulk {

// The contract's walk: k ascending, output bit out + k from input bit in + k (same: one vector).
void RefWalk(std::vector<ub1> &out, const std::vector<ub1> &in, ub4 o, ub4 i, ub4 n, bool is_or,
             bool same) {
  for (ub4 k = 0; k < n; ++k) {
    const bool bit = RefBit(same ? out : in, i + k);
    ub1 &byte = out[out.size() - ((o + k) >> 3) - 1];
    const ub1 mask = static_cast<ub1>(1u << ((o + k) & 7));
    if (bit)
      byte |= mask;
    else if (!is_or)
      byte &= static_cast<ub1>(~mask);
  }
}

TEST(TileBits, CopyAndOrMatchTheBitWalkAtEveryStartIndex) {
  std::mt19937 rng(29);
  const ub4 lengths[] = {1, 7, 9, 63, 64, 65, 127, 200, 333};
  for (bool is_or : {false, true}) {
    const auto run = [&](std::vector<ub1> &out, std::vector<ub1> &in, ub4 o, ub4 i, ub4 n) {
      if (is_or)
        vxlmqxra2_bv_or_bitvector(Anchor(out), Anchor(in), o, i, n);
      else
        vxlmqxra2_bv_copy_bitvector_backwards(Anchor(out), Anchor(in), o, i, n);
    };
    for (ub4 o = 0; o < 64; ++o) {
      for (ub4 n : lengths) {
        const ub4 i = (o * 37 + n) % 64;  // input start indexes walk 0..63 as well
        SCOPED_TRACE(testing::Message()
                     << (is_or ? "or" : "copy") << " out " << o << " in " << i << " n " << n);
        std::vector<ub1> in(64), out(64);
        for (auto &x : in) x = static_cast<ub1>(rng());
        for (auto &x : out) x = static_cast<ub1>(rng());
        std::vector<ub1> want = out;
        RefWalk(want, in, o, i, n, is_or, false);
        run(out, in, o, i, n);
        ASSERT_EQ(out, want);
        // Within one vector, the output below, on, or above the input (the last walks over
        // bits it has written).
        for (ub4 in_at : {o + 5, o, o > 3 ? o - 3 : o + 70}) {
          std::vector<ub1> v(64);
          for (auto &x : v) x = static_cast<ub1>(rng());
          std::vector<ub1> ref = v;
          RefWalk(ref, ref, o, in_at, n, is_or, true);
          run(v, v, o, in_at, n);
          ASSERT_EQ(v, ref) << "one vector, input at " << in_at;
        }
      }
    }
  }
}

TEST(TileBits, SelectionOnTheNullVectorMatchesTheBitWalk) {
  std::mt19937 rng(31);
  for (ub4 start = 0; start < 64; ++start) {
    for (ub4 rows : {1u, 7u, 64u, 65u, 190u, 301u}) {
      SCOPED_TRACE(testing::Message() << "start " << start << " rows " << rows);
      std::vector<ub1> src(64);
      for (auto &x : src) x = static_cast<ub1>(rng());
      std::vector<ub4> sel;
      for (ub4 r = 0; r < rows; ++r)
        if (rng() % 3 != 0) sel.push_back(r);
      std::vector<bool> want;
      for (ub4 r : sel) want.push_back(RefBit(src, start + r));
      for (bool in_place : {false, true}) {
        std::vector<ub1> dst(64);
        for (auto &x : dst) x = static_cast<ub1>(rng());
        std::vector<ub1> &out = in_place ? src : dst;
        const std::vector<ub1> keep = out;  // bits past the selection keep their values
        std::vector<ub1> copy = src;
        vxlmqx_col_t col{};
        col.has_nulls_vxlmqx_col = TRUE;
        col.nullbitvec_vxlmqx_col = in_place ? Anchor(copy) : Anchor(out);
        col.nullbitvec_startidx_vxlmqx_col = 17;
        vxlmqxra2_bv_apply_selection_on_nullbv(&col, sel.data(), Anchor(copy), start,
                                               static_cast<ub4>(sel.size()));
        const std::vector<ub1> &got = in_place ? copy : out;
        EXPECT_EQ(col.nullbitvec_startidx_vxlmqx_col, 0u);
        for (ub4 k = 0; k < sel.size(); ++k) ASSERT_EQ(RefBit(got, k), want[k]) << "bit " << k;
        if (!in_place) {
          for (ub4 b = static_cast<ub4>(sel.size()); b < 512; ++b)
            ASSERT_EQ(RefBit(got, b), RefBit(keep, b)) << "bit " << b;
        }
      }
    }
  }
}

}  // namespace bulk

}  // namespace kernel_framework_tile_column_test
