// The directly indexed join table: built from a key column and probed, its pairs equal a
// nested-loop join of the two columns (NULL joining nothing) for key types of each width and
// signedness, every row-number width and NULL flag; keys at the range's edges, just outside
// it, at the type's extremes and negative; duplicate build keys (several rows a key) and
// unique ones (one row a key); pair lists smaller than a key's rows, so that the probe stops
// and resumes inside them. A range beyond the limit is refused.
#include "kernels/join/join_direct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "../support/splitmix.h"
#include "bit_buffers.h"

namespace kernels_join_direct_test {

namespace {

using vxltest::BackwardBits;
using vxltest::SplitMix64;

// A key column of C values with a backward NULL vector (about one row in five NULL when asked)
// at start index 5.
template <class C>
struct Column {
  std::vector<ub1> data;
  BackwardBits nulls;
  vxlmqx_col_t col{};
  Column(const std::vector<C> &v, bool with_nulls, SplitMix64 &rng)
      : data(v.size() * sizeof(C) + 1),
        nulls(static_cast<ub4>(v.size()) + 5, 1, with_nulls ? 5 : 0, rng) {
    memcpy(data.data() + 1, v.data(), v.size() * sizeof(C));  // an odd address
    col.data_vxlmqx_col = data.data() + 1;
    col.nullbitvec_vxlmqx_col = with_nulls ? nulls.anchor() : nullptr;
    col.nullbitvec_startidx_vxlmqx_col = 5;
  }
  bool Null(ub4 r) const { return col.nullbitvec_vxlmqx_col != nullptr && nulls.Bit(5 + r); }
};

struct Table {
  std::vector<ub4> offsets;
  std::vector<ub1> rows;
  vxlmpr_ibc_direct_table_t t{};
  Table(ub4 max_range, ub4 nrows) : offsets(max_range + 1), rows(nrows * 4 + 4) {
    t.offsets_vxlmpr_ibc_direct_table = offsets.data();
    t.rows_vxlmpr_ibc_direct_table = rows.data();
  }
};

template <class C>
constexpr vxlmpr_dtype TypeOf() {
  constexpr bool s = std::is_signed_v<C>;
  switch (sizeof(C)) {
    case 1:
      return s ? VXLMPR_DTYPE_SB1 : VXLMPR_DTYPE_UB1;
    case 2:
      return s ? VXLMPR_DTYPE_SB2 : VXLMPR_DTYPE_UB2;
    case 4:
      return s ? VXLMPR_DTYPE_SB4 : VXLMPR_DTYPE_UB4;
    default:
      return s ? VXLMPR_DTYPE_SB8 : VXLMPR_DTYPE_UB8;
  }
}

// lo + k in the type's bits (no signed overflow).
template <class C>
C Plus(C lo, sb8 k) {
  using U = std::make_unsigned_t<C>;
  return static_cast<C>(static_cast<U>(static_cast<U>(lo) + static_cast<U>(k)));
}

// Build keys lo .. lo + span (some of them), each `copies` times at most; probe keys from
// lo - 2 .. lo + span + 2 and the type's extremes. Dense: every build key `copies` times, and
// probe keys within the range but for one row in 37, so that runs of rows find every key and
// the misses fall in every lane of a run of 16.
template <class C>
void RunCase(C lo, ub4 span, ub4 copies, ub4 idxtype, ub4 nullable, ub4 cap, SplitMix64 &rng,
             bool dense = false) {
  const vxlmpr_dtype type = TypeOf<C>();
  SCOPED_TRACE(testing::Message() << "type " << type << " lo " << +lo << " span " << span
                                  << " copies " << copies << " idxtype " << idxtype << " nullable "
                                  << nullable << " cap " << cap);
  std::vector<C> build, probe;
  for (ub4 d = 0; d <= span; ++d) {
    const ub4 n = dense ? copies
                  : d == 0 || d == span
                      ? 1
                      : static_cast<ub4>(rng.Below(copies + 1));  // both edges present
    for (ub4 k = 0; k < n; ++k) build.push_back(Plus(lo, d));
  }
  for (size_t i = build.size(); i > 1; --i) std::swap(build[i - 1], build[rng.Below(i)]);
  for (ub4 i = 0; i < 400; ++i)
    probe.push_back(!dense        ? Plus(lo, static_cast<sb8>(rng.Below(span + 5)) - 2)
                    : i % 37 == 5 ? Plus(lo, sb8{span} + 1)
                                  : Plus(lo, static_cast<sb8>(rng.Below(span + 1))));
  for (C x : {std::numeric_limits<C>::min(), std::numeric_limits<C>::max(), lo, Plus(lo, span)})
    probe.push_back(x);
  Column<C> b(build, nullable != 0, rng), p(probe, nullable != 0, rng);
  Table table(1024, static_cast<ub4>(build.size()));
  vxlmpr_ibc_direct_build_fp fb = vxlmpr_ibc_direct_build_fp_get(type, idxtype);
  vxlmpr_ibc_probe_direct_fp fp = vxlmpr_ibc_probe_direct_fp_get(type, idxtype, nullable);
  ASSERT_NE(fb, nullptr);
  ASSERT_NE(fp, nullptr);
  vxlmpr_ibc_direct_build_args_t ba{&b.col, static_cast<ub4>(build.size()), 1024,
                                    static_cast<ub4>(build.size()), &table.t};
  ASSERT_EQ(fb(&ba), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(table.t.unique_vxlmpr_ibc_direct_table != 0, copies == 1);

  std::vector<std::pair<ub4, ub4>> want, got;
  for (ub4 r = 0; r < probe.size(); ++r)
    for (ub4 h = 0; h < build.size(); ++h)
      if (!p.Null(r) && !b.Null(h) && probe[r] == build[h]) want.emplace_back(r, h);
  const size_t iw = idxtype == 0 ? 1 : idxtype == 1 ? 2 : 4;
  std::vector<vxlmqxop_tilesize_t> prow(cap);
  std::vector<ub1> brow(cap * iw);
  vxlmpr_ibc_probe_direct_args_t a{
      &p.col, &table.t, static_cast<ub4>(probe.size()), 0, ~ub4{0}, cap, prow.data(), brow.data(),
      0,      nullptr};
  for (int calls = 0; a.row_vxlmpr_ibc_probe_direct_args < a.nrows_vxlmpr_ibc_probe_direct_args;
       ++calls) {
    ASSERT_LT(calls, 5000);
    ASSERT_EQ(fp(&a), VXLMPR_DTYPE_RET_OK);
    ASSERT_LE(a.npairs_vxlmpr_ibc_probe_direct_args, cap);
    for (ub4 i = 0; i < a.npairs_vxlmpr_ibc_probe_direct_args; ++i) {
      ub4 h = 0;
      memcpy(&h, brow.data() + i * iw, iw);
      got.emplace_back(prow[i], h);
    }
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);

  // Build rows alone, no probe rows listed.
  std::vector<ub4> want_build, got_build;
  for (auto [r, h] : want) want_build.push_back(h);
  vxlmpr_ibc_probe_direct_args_t alone{
      &p.col, &table.t, static_cast<ub4>(probe.size()), 0, ~ub4{0}, cap, nullptr, brow.data(),
      0,      nullptr};
  while (alone.row_vxlmpr_ibc_probe_direct_args < alone.nrows_vxlmpr_ibc_probe_direct_args) {
    ASSERT_EQ(fp(&alone), VXLMPR_DTYPE_RET_OK);
    for (ub4 i = 0; i < alone.npairs_vxlmpr_ibc_probe_direct_args; ++i) {
      ub4 h = 0;
      memcpy(&h, brow.data() + i * iw, iw);
      got_build.push_back(h);
    }
  }
  std::sort(want_build.begin(), want_build.end());
  std::sort(got_build.begin(), got_build.end());
  EXPECT_EQ(got_build, want_build);

  // A value of each key listed in place of its build row, marked where the key has one: the
  // value of key min + 0 is all ones, the offsets' mark of a key absent, and must still be listed.
  using U = std::make_unsigned_t<C>;
  std::vector<ub8> values(table.t.range_vxlmpr_ibc_direct_table + 1);
  for (ub4 d = 0; d < values.size(); ++d)
    values[d] = (table.offsets[d] != ~ub4{0} ? VXLMPR_IBC_DIRECT_VALUE_FOUND : 0) | ~(d * 7u);
  std::vector<ub4> want_values, got_values;
  for (auto [r, h] : want)
    want_values.push_back(static_cast<ub4>(values[static_cast<U>(
        static_cast<U>(build[h]) - static_cast<U>(table.t.min_vxlmpr_ibc_direct_table))]));
  std::vector<ub4> vrow(cap + 4);
  vxlmpr_ibc_probe_direct_args_t va{
      &p.col, &table.t,     static_cast<ub4>(probe.size()), 0, ~ub4{0}, cap, nullptr, vrow.data(),
      0,      values.data()};
  if (copies != 1 || idxtype != 2) {
    EXPECT_EQ(fp(&va), VXLMPR_DTYPE_RET_OUT_OF_RANGE);
    EXPECT_EQ(va.npairs_vxlmpr_ibc_probe_direct_args, 0u);
    return;
  }
  while (va.row_vxlmpr_ibc_probe_direct_args < va.nrows_vxlmpr_ibc_probe_direct_args) {
    ASSERT_EQ(fp(&va), VXLMPR_DTYPE_RET_OK);
    ASSERT_LE(va.npairs_vxlmpr_ibc_probe_direct_args, cap);
    got_values.insert(got_values.end(), vrow.begin(),
                      vrow.begin() + va.npairs_vxlmpr_ibc_probe_direct_args);
  }
  EXPECT_EQ(got_values, want_values);  // in probe row order, as the pairs
}

// Row numbers of one byte hold at most 254 build rows: the cases stay below.
TEST(JoinDirect, PairsEqualTheNestedLoopJoin) {
  SplitMix64 rng(47);
  for (ub4 idx : {0u, 1u, 2u})
    for (ub4 nullable : {0u, 1u})
      for (ub4 copies : {1u, 3u})
        for (ub4 cap : {7u, 1000u}) {
          RunCase<ub4>(1000, 60, copies, idx, nullable, cap, rng);
          RunCase<sb4>(-30, 60, copies, idx, nullable, cap, rng);
          RunCase<sb2>(-32768, 50, copies, idx, nullable, cap, rng);  // the type's minimum
          RunCase<ub1>(200, 55, copies, idx, nullable, cap, rng);     // up to the maximum
          RunCase<sb8>(std::numeric_limits<sb8>::max() - 40, 40, copies, idx, nullable, cap, rng);
          RunCase<ub8>(5, 40, copies, idx, nullable, cap, rng);
          RunCase<sb4>(-30, 60, copies, idx, nullable, cap, rng, true);
          RunCase<ub4>(7, 80, copies, idx, nullable, cap, rng, true);
          // 4-byte keys up to the top of the unsigned and of the signed range: key - min wraps
          // for keys below min, and must still land past the range.
          RunCase<ub4>(std::numeric_limits<ub4>::max() - 40, 40, copies, idx, nullable, cap, rng,
                       true);
          RunCase<sb4>(std::numeric_limits<sb4>::max() - 40, 40, copies, idx, nullable, cap, rng,
                       true);
          RunCase<ub4>(0x7FFFFFF0u, 40, copies, idx, nullable, cap, rng, true);
        }
}

TEST(JoinDirect, RangeBeyondTheLimitIsRefusedAndNoKeyMissesAll) {
  SplitMix64 rng(3);
  std::vector<sb4> keys{-600, 0, 423};  // span 1023: 1024 values
  Column<sb4> b(keys, false, rng);
  Table table(1024, 3);
  vxlmpr_ibc_direct_build_fp fb = vxlmpr_ibc_direct_build_fp_get(VXLMPR_DTYPE_SB4, 2);
  vxlmpr_ibc_direct_build_args_t ba{&b.col, 3, 1024, 3, &table.t};
  EXPECT_EQ(fb(&ba), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(table.t.range_vxlmpr_ibc_direct_table, 1024u);
  keys[2] = 424;
  Column<sb4> wide(keys, false, rng);
  ba.key_vxlmpr_ibc_direct_build_args = &wide.col;
  EXPECT_EQ(fb(&ba), VXLMPR_DTYPE_RET_OUT_OF_RANGE);
  // Unsigned: -1 is the largest value, far from 0.
  std::vector<ub4> u{0, 0xFFFFFFFFu};
  Column<ub4> ucol(u, false, rng);
  vxlmpr_ibc_direct_build_args_t ua{&ucol.col, 2, 1024, 2, &table.t};
  EXPECT_EQ(vxlmpr_ibc_direct_build_fp_get(VXLMPR_DTYPE_UB4, 2)(&ua),
            VXLMPR_DTYPE_RET_OUT_OF_RANGE);
  // More rows than the rows array holds.
  vxlmpr_ibc_direct_build_args_t small{&b.col, 3, 1024, 2, &table.t};
  EXPECT_EQ(fb(&small), VXLMPR_DTYPE_RET_OUT_OF_RANGE);

  // Every build key NULL: an empty range, every probe row misses.
  std::vector<sb4> one{7};
  Column<sb4> nb(one, true, rng);
  nb.nulls.Set(5, true);
  vxlmpr_ibc_direct_build_args_t na{&nb.col, 1, 1024, 1, &table.t};
  ASSERT_EQ(fb(&na), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(table.t.range_vxlmpr_ibc_direct_table, 0u);
  Column<sb4> p(one, false, rng);
  vxlmqxop_tilesize_t prow[4];
  ub4 brow[4];
  vxlmpr_ibc_probe_direct_args_t a{&p.col, &table.t, 1, 0, ~ub4{0}, 4, prow, brow, 0, nullptr};
  ASSERT_EQ(vxlmpr_ibc_probe_direct_fp_get(VXLMPR_DTYPE_SB4, 2, 0)(&a), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(a.npairs_vxlmpr_ibc_probe_direct_args, 0u);
  EXPECT_EQ(a.row_vxlmpr_ibc_probe_direct_args, 1u);

  EXPECT_EQ(vxlmpr_ibc_probe_direct_fp_get(VXLMPR_DTYPE_DOUBLE, 2, 0), nullptr);
  EXPECT_EQ(vxlmpr_ibc_direct_build_fp_get(VXLMPR_DTYPE_DICT_4_0, 2), nullptr);
  EXPECT_EQ(vxlmpr_ibc_direct_build_fp_get(VXLMPR_DTYPE_UB4, 3), nullptr);
}

// A build column without a NULL vector finds its keys' bounds in a loop of its own; the same
// keys under a NULL vector whose bits are all clear go through the loop that tests each bit.
// Both must build the same table or refuse alike: keys near each type's extremes, negative,
// spread too far, the bounds at the first or the last row, one row and none.
template <class C>
void CompareBoundsLoops(SplitMix64 &rng) {
  SCOPED_TRACE(testing::Message() << "type " << TypeOf<C>());
  constexpr ub4 kMaxRange = 1024;
  const C lo_type = std::numeric_limits<C>::min(), hi_type = std::numeric_limits<C>::max();
  struct Shape {
    C base;
    sb8 span;  // keys base .. base + span - 1
    ub4 rows;
  };
  const Shape shapes[] = {{lo_type, 300, 200},
                          {Plus(hi_type, -299), 300, 200},
                          {Plus(C{0}, -40), 80, 150},
                          {C{0}, 1023, 500},
                          {C{0}, 1025, 500},
                          {lo_type, 0, 300},
                          {C{7}, 1, 1},
                          {C{7}, 1, 0}};
  for (const Shape &sh : shapes) {
    std::vector<C> keys(sh.rows);
    for (C &k : keys)
      k = sh.span > 0 ? Plus(sh.base, static_cast<sb8>(rng.Below(static_cast<ub8>(sh.span))))
                      : static_cast<C>(rng.Next());  // over the whole type
    for (int edge = 0; edge < 3 && sh.rows > 1; ++edge) {
      // The range's ends at the first row, at the last, or inside.
      std::vector<C> k = keys;
      if (sh.span > 0 && edge < 2) {
        k[edge == 0 ? 0 : k.size() - 1] = sh.base;
        k[edge == 0 ? k.size() - 1 : 0] = Plus(sh.base, sh.span - 1);
      }
      SCOPED_TRACE(testing::Message()
                   << "rows " << sh.rows << " span " << sh.span << " edge " << edge);
      Column<C> plain(k, false, rng);
      Column<C> clear(k, false, rng);
      clear.col.nullbitvec_vxlmqx_col = clear.nulls.anchor();  // no bit set
      clear.col.has_nulls_vxlmqx_col = TRUE;
      const ub4 n = static_cast<ub4>(k.size());
      for (ub4 idx : {1u, 2u}) {
        Table a(kMaxRange, n), b(kMaxRange, n);
        const vxlmpr_ibc_direct_build_fp fb = vxlmpr_ibc_direct_build_fp_get(TypeOf<C>(), idx);
        ASSERT_NE(fb, nullptr);
        vxlmpr_ibc_direct_build_args_t pa{&plain.col, n, kMaxRange, n, &a.t};
        vxlmpr_ibc_direct_build_args_t ca{&clear.col, n, kMaxRange, n, &b.t};
        const ub1 ra = fb(&pa), rb = fb(&ca);
        ASSERT_EQ(ra, rb);
        EXPECT_EQ(a.t.min_vxlmpr_ibc_direct_table, b.t.min_vxlmpr_ibc_direct_table);
        EXPECT_EQ(a.t.range_vxlmpr_ibc_direct_table, b.t.range_vxlmpr_ibc_direct_table);
        EXPECT_EQ(a.t.unique_vxlmpr_ibc_direct_table, b.t.unique_vxlmpr_ibc_direct_table);
        if (ra != VXLMPR_DTYPE_RET_OK) continue;
        EXPECT_EQ(a.offsets, b.offsets);
        EXPECT_EQ(a.rows, b.rows);
      }
    }
    if (sh.rows <= 1) {
      // No row: the column still holds one value, which the build must not read.
      Column<C> plain(keys.empty() ? std::vector<C>{C{7}} : keys, false, rng);
      Table a(kMaxRange, 1);
      vxlmpr_ibc_direct_build_args_t pa{&plain.col, sh.rows, kMaxRange, 1, &a.t};
      ASSERT_EQ(vxlmpr_ibc_direct_build_fp_get(TypeOf<C>(), 2)(&pa), VXLMPR_DTYPE_RET_OK);
      EXPECT_EQ(a.t.range_vxlmpr_ibc_direct_table, sh.rows == 1 ? 1u : 0u);
    }
  }
}

TEST(JoinDirect, BoundsWithoutNullBitsEqualThoseOfTheNullTestingLoop) {
  SplitMix64 rng(29);
  CompareBoundsLoops<ub1>(rng);
  CompareBoundsLoops<sb1>(rng);
  CompareBoundsLoops<ub2>(rng);
  CompareBoundsLoops<sb2>(rng);
  CompareBoundsLoops<ub4>(rng);
  CompareBoundsLoops<sb4>(rng);
  CompareBoundsLoops<ub8>(rng);
  CompareBoundsLoops<sb8>(rng);
}

}  // namespace

}  // namespace kernels_join_direct_test
