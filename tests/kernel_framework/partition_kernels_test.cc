// Software-partitioning kernels, called through the registry: the key kernels against a
// stable sort written here, the column kernels on small fixtures with sentinels around what
// they may write.
#include "kernel_framework/partition_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernels/registry/kernel_registry_module.h"

namespace kernel_framework_partition_kernels_test {

namespace {

class PartitionKernels : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(vxlmpr_init(&reg_), OK_VXLOCOT_RET); }
  void TearDown() override { vxlmpr_destroy(&reg_); }
  vxlmpr_ctx_t reg_{};
};

// ---- Key kernels ----

struct KeyOut {
  std::vector<ub2> count, list, offs;
  KeyOut(ub4 numparts, ub4 nrows)
      : count(numparts, 0xeeee), list(nrows + 1, 0xeeee), offs(numparts, 0xeeee) {}
};

template <class Args>
Args KeyArgs(void *hashes, KeyOut &o, ub4 numparts, ub4 lowbit, ub4 radixbits, ub4 nrows);
#define KEY_ARGS(fam)                                                                     \
  template <>                                                                             \
  vxlmpr_swpart_##fam##_args_t KeyArgs(void *hashes, KeyOut &o, ub4 numparts, ub4 lowbit, \
                                       ub4 radixbits, ub4 nrows) {                        \
    vxlmpr_swpart_##fam##_args_t a{};                                                     \
    a.inbuf_vxlmpr_swpart_##fam##_args_t = hashes;                                        \
    a.countperpart_vxlmpr_swpart_##fam##_args_t = o.count.data();                         \
    a.partrowidxlist_vxlmpr_swpart_##fam##_args_t = o.list.data();                        \
    a.tmpoffsets_vxlmpr_swpart_##fam##_args_t = o.offs.data();                            \
    a.numparts_vxlmpr_swpart_##fam##_args_t = numparts;                                   \
    a.lowbitpos_vxlmpr_swpart_##fam##_args_t = lowbit;                                    \
    a.numradixbits_vxlmpr_swpart_##fam##_args_t = radixbits;                              \
    a.nrows_vxlmpr_swpart_##fam##_args_t = nrows;                                         \
    return a;                                                                             \
  }
KEY_ARGS(hashonly)
KEY_ARGS(extendedradix)
KEY_ARGS(npart1)
#undef KEY_ARGS

TEST_F(PartitionKernels, HashOnlyGroupsRowsByTheTopBits) {
  // Top four bits 1, 3, 1 with arbitrary lower bits.
  std::vector<ub8> h = {0x1123456789abcdefull, 0x3fffffffffffffffull, 0x1000000000000000ull};
  KeyOut o(4, 3);
  auto a = KeyArgs<vxlmpr_swpart_hashonly_args_t>(h.data(), o, 4, 60, 0, 3);
  auto fn = vxlmpr_swpart_hashonly_fp_get(&reg_, VXLMPR_DTYPE_UB8);
  ASSERT_NE(fn, nullptr);
  ASSERT_EQ(fn(&a), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(o.count, (std::vector<ub2>{0, 2, 0, 1}));
  EXPECT_EQ(o.list, (std::vector<ub2>{0, 2, 1, 0xeeee}));
  // Afterwards each offset is the end of its partition's rows; an empty partition's equals
  // the next one's start.
  EXPECT_EQ(o.offs, (std::vector<ub2>{0, 2, 2, 3}));
}

TEST_F(PartitionKernels, ExtendedRadixScalesTheSliceToTheCount) {
  for (vxlmpr_dtype t : {VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8}) {
    SCOPED_TRACE(t);
    // Slices 0, 1, 2, 3 in the low two bits, higher bits set to show they are masked off.
    std::vector<ub8> h8 = {0xf0, 0xf1, 0xf2, 0xf3};
    std::vector<ub4> h4 = {0xf0, 0xf1, 0xf2, 0xf3};
    KeyOut o(3, 4);
    auto a = KeyArgs<vxlmpr_swpart_extendedradix_args_t>(
        t == VXLMPR_DTYPE_UB4 ? static_cast<void *>(h4.data()) : h8.data(), o, 3, 0, 2, 4);
    ASSERT_EQ(vxlmpr_swpart_extendedradix_fp_get(&reg_, t)(&a), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(o.count, (std::vector<ub2>{2, 1, 1}));
    EXPECT_EQ(o.list, (std::vector<ub2>{0, 1, 2, 3, 0xeeee}));
    EXPECT_EQ(o.offs, (std::vector<ub2>{2, 3, 4}));
  }
}

TEST_F(PartitionKernels, NoRowsAndBadCounts) {
  std::vector<ub8> h = {1};
  for (auto key : {0, 1}) {
    SCOPED_TRACE(key);
    KeyOut o(5, 0);
    auto a = KeyArgs<vxlmpr_swpart_hashonly_args_t>(h.data(), o, 5, 0, 3, 0);
    auto b = KeyArgs<vxlmpr_swpart_extendedradix_args_t>(h.data(), o, 5, 0, 3, 0);
    ASSERT_EQ(key == 0 ? vxlmpr_swpart_hashonly_fp_get(&reg_, VXLMPR_DTYPE_UB8)(&a)
                       : vxlmpr_swpart_extendedradix_fp_get(&reg_, VXLMPR_DTYPE_UB8)(&b),
              VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(o.count, std::vector<ub2>(5, 0));
    EXPECT_EQ(o.offs, std::vector<ub2>(5, 0));
    EXPECT_EQ(o.list[0], 0xeeee);
  }
  // A partition count of 0 (or one the 16-bit counters cannot hold) is refused, nothing
  // written: with 0 the hash-only mask would be all ones.
  for (ub4 bad : {0u, 65536u}) {
    KeyOut o(1, 1);
    auto a = KeyArgs<vxlmpr_swpart_hashonly_args_t>(h.data(), o, bad, 0, 0, 1);
    auto b = KeyArgs<vxlmpr_swpart_extendedradix_args_t>(h.data(), o, bad, 0, 4, 1);
    EXPECT_EQ(vxlmpr_swpart_hashonly_fp_get(&reg_, VXLMPR_DTYPE_UB8)(&a), VXLMPR_DTYPE_RET_ERROR);
    EXPECT_EQ(vxlmpr_swpart_extendedradix_fp_get(&reg_, VXLMPR_DTYPE_UB4)(&b),
              VXLMPR_DTYPE_RET_ERROR);
    EXPECT_EQ(o.count[0], 0xeeee);
    EXPECT_EQ(o.list[0], 0xeeee);
  }
}

TEST_F(PartitionKernels, SinglePartitionCountsRowsOnly) {
  for (vxlmpr_dtype t : {VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8}) {
    KeyOut o(2, 2);
    auto a = KeyArgs<vxlmpr_swpart_npart1_args_t>(nullptr, o, 1, 0, 0, 1234);
    ASSERT_EQ(vxlmpr_swpart_npart1_fp_get(&reg_, t)(&a), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(o.count, (std::vector<ub2>{1234, 0xeeee}));
    EXPECT_EQ(o.list, std::vector<ub2>(3, 0xeeee));
    EXPECT_EQ(o.offs, std::vector<ub2>(2, 0xeeee));
  }
}

// Partition functions written from the definitions, with 128-bit room for the products.
template <class H>
ub4 RefHashOnly(H h, ub4 np, ub4 low) {
  return static_cast<ub4>((h >> (low % (8 * sizeof(H)))) & (np - 1));
}
template <class H>
ub4 RefRadix(H h, ub4 np, ub4 low, ub4 bits) {
  const ub4 mask = static_cast<ub4>((1ull << (bits % 32)) - 1);
  const unsigned __int128 prod =
      static_cast<unsigned __int128>((h >> (low % (8 * sizeof(H)))) & mask) * np;
  const H wrapped = static_cast<H>(prod);  // the product in the hash's width
  return static_cast<ub4>(wrapped >> (bits % (8 * sizeof(H))));
}

template <class H>
void CheckRandom(vxlmpr_ctx_t *reg, std::mt19937_64 &rng, bool radix) {
  const ub4 nrows = static_cast<ub4>(rng() % 3000);
  const ub4 np = radix ? 1 + static_cast<ub4>(rng() % 700) : 1u << (rng() % 11);
  const ub4 low = static_cast<ub4>(rng() % 80);
  const ub4 bits = static_cast<ub4>(rng() % 40);
  std::vector<H> h(nrows);
  for (H &x : h) x = static_cast<H>(rng());
  std::vector<std::pair<ub4, ub2>> ref;
  std::vector<ub2> count(np, 0);
  for (ub4 r = 0; r < nrows; ++r) {
    const ub4 p = radix ? RefRadix<H>(h[r], np, low, bits) : RefHashOnly<H>(h[r], np, low);
    ASSERT_LT(p, np);
    ref.push_back({p, static_cast<ub2>(r)});
    ++count[p];
  }
  std::stable_sort(ref.begin(), ref.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<ub2> list, ends(np, 0);
  ub2 end = 0;
  for (ub4 p = 0; p < np; ++p) ends[p] = end = static_cast<ub2>(end + count[p]);
  for (auto &e : ref) list.push_back(e.second);
  list.push_back(0xeeee);

  KeyOut o(np, nrows);
  const vxlmpr_dtype t = sizeof(H) == 4 ? VXLMPR_DTYPE_UB4 : VXLMPR_DTYPE_UB8;
  if (radix) {
    auto a = KeyArgs<vxlmpr_swpart_extendedradix_args_t>(h.data(), o, np, low, bits, nrows);
    ASSERT_EQ(vxlmpr_swpart_extendedradix_fp_get(reg, t)(&a), VXLMPR_DTYPE_RET_OK);
  } else {
    auto a = KeyArgs<vxlmpr_swpart_hashonly_args_t>(h.data(), o, np, low, bits, nrows);
    ASSERT_EQ(vxlmpr_swpart_hashonly_fp_get(reg, t)(&a), VXLMPR_DTYPE_RET_OK);
  }
  EXPECT_EQ(o.count, count);
  EXPECT_EQ(o.list, list);
  EXPECT_EQ(o.offs, ends);
}

TEST_F(PartitionKernels, RandomTilesSortStablyByPartition) {
  std::mt19937_64 rng(2024);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    CheckRandom<ub4>(&reg_, rng, false);
    CheckRandom<ub8>(&reg_, rng, false);
    CheckRandom<ub4>(&reg_, rng, true);
    CheckRandom<ub8>(&reg_, rng, true);
    if (HasFatalFailure()) return;
  }
}

// ---- Column kernels, fixed width ----

// A column of `rows` values of `width` bytes, NULL vector behind them (room for 64 rows).
struct Col {
  std::vector<ub1> buf;
  alignas(8) ub1 ehs_buf[sizeof(vxlotp_ehs)] = {};
  vxlmqx_col_t c{};
  Col(size_t rows, size_t width, ub1 fill) : buf(rows * width + 8, fill) {
    c.data_vxlmqx_col = buf.data();
    c.nullbitvec_vxlmqx_col = buf.data() + buf.size();
    auto *ehs = reinterpret_cast<vxlotp_ehs *>(ehs_buf);
    ehs->width_vxlotp_ehs = static_cast<ub4>(width * 8);
    c.encstack_vxlmqx_col = ehs;
  }
  ub1 Bit(ub4 i) const { return vxlmqxra2_bv_bittest(c.nullbitvec_vxlmqx_col, i); }
};

struct TypeWidth {
  vxlmpr_dtype type;
  size_t width;
};
// Bytes per value, from the value layouts (padded strings: a 10-byte slot in these fixtures).
const TypeWidth kFixedWidths[] = {
    {VXLMPR_DTYPE_UB1, 1},    {VXLMPR_DTYPE_UB2, 2},    {VXLMPR_DTYPE_UB4, 4},
    {VXLMPR_DTYPE_UB8, 8},    {VXLMPR_DTYPE_SB1, 1},    {VXLMPR_DTYPE_SB2, 2},
    {VXLMPR_DTYPE_SB4, 4},    {VXLMPR_DTYPE_SB8, 8},    {VXLMPR_DTYPE_FLOAT, 4},
    {VXLMPR_DTYPE_DOUBLE, 8}, {VXLMPR_DTYPE_DSB16, 16}, {VXLMPR_DTYPE_DSB32, 32}};
const TypeWidth kRecordWidths[] = {
    {VXLMPR_DTYPE_DICT_1_0, 1},          {VXLMPR_DTYPE_DICT_1_1, 2},
    {VXLMPR_DTYPE_DICT_2_0, 2},          {VXLMPR_DTYPE_DICT_2_1, 3},
    {VXLMPR_DTYPE_DICT_2_2, 4},          {VXLMPR_DTYPE_DICT_4_0, 4},
    {VXLMPR_DTYPE_DICT_4_1, 5},          {VXLMPR_DTYPE_DICT_4_2, 6},
    {VXLMPR_DTYPE_DICT_4_4, 8},          {VXLMPR_DTYPE_DICT_8_0, 8},
    {VXLMPR_DTYPE_DICT_8_1, 9},          {VXLMPR_DTYPE_DICT_8_2, 10},
    {VXLMPR_DTYPE_DICT_8_4, 12},         {VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, 10},
    {VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, 10}, {VXLMPR_DTYPE_PVCHAR_LTYPE_UB4, 10},
    {VXLMPR_DTYPE_PVCHAR_LTYPE_UB8, 10}};

void FillRows(Col &in, size_t rows, size_t width) {
  for (size_t i = 0; i < rows * width; ++i) in.buf[i] = static_cast<ub1>(i * 7 + 1);
}
void ExpectRow(const Col &out, size_t orow, const Col &in, size_t irow, size_t width) {
  EXPECT_EQ(memcmp(out.buf.data() + orow * width, in.buf.data() + irow * width, width), 0)
      << "output row " << orow << " from input row " << irow;
}
void ExpectUntouched(const Col &out, size_t from_row, size_t to_row, size_t width) {
  for (size_t b = from_row * width; b < to_row * width; ++b)
    ASSERT_EQ(out.buf[b], 0xcc) << "byte " << b;
}

// The row-list copy of n listed rows of in to out's rows from offset.
ub1 CopyListed(vxlmpr_swpart_partcol_fp fn, Col &in, Col &out, std::vector<ub2> &rows, ub2 offset) {
  vxlmpr_swpart_partcol_args_t a{};
  a.inbuf_vxlmpr_swpart_partcol_args_t = &in.c;
  a.outbuf_vxlmpr_swpart_partcol_args_t = &out.c;
  a.partrowidxlist_vxlmpr_swpart_partcol_args_t = rows.data();
  a.nrows_vxlmpr_swpart_partcol_args_t = static_cast<ub4>(rows.size());
  a.outoffset_vxlmpr_swpart_partcol_args_t = offset;
  return fn(&a);
}

void CheckPartcol(vxlmpr_ctx_t *reg, const TypeWidth &tw, ub4 nullable) {
  SCOPED_TRACE(testing::Message() << "type " << tw.type << " nullable " << nullable);
  const size_t w = tw.width;
  // Input rows 0..5 (rows 1 and 4 NULL, bits from start index 3); rows 4, 0, 1, 5 go to
  // output rows 2..5 of an 8-row output whose start index is 6.
  Col in(6, w, 0), out(8, w, 0xcc);
  FillRows(in, 6, w);
  in.c.has_nulls_vxlmqx_col = TRUE;
  in.c.nullbitvec_startidx_vxlmqx_col = 3;
  vxlmqxra2_bv_bitset(in.c.nullbitvec_vxlmqx_col, 1 + 3);
  vxlmqxra2_bv_bitset(in.c.nullbitvec_vxlmqx_col, 4 + 3);
  out.c.nullbitvec_startidx_vxlmqx_col = 6;
  memset(out.buf.data() + 8 * w, 0, 8);
  vxlmqxra2_bv_bitset(out.c.nullbitvec_vxlmqx_col, 3);  // output row 3's bit, to be cleared
  std::vector<ub2> rows = {4, 0, 1, 5};
  auto fn = vxlmpr_swpart_partcol_fp_get(reg, tw.type, nullable);
  ASSERT_NE(fn, nullptr);
  ASSERT_EQ(CopyListed(fn, in, out, rows, 2), VXLMPR_DTYPE_RET_OK);
  ExpectUntouched(out, 0, 2, w);
  for (size_t i = 0; i < 4; ++i) ExpectRow(out, 2 + i, in, rows[i], w);
  ExpectUntouched(out, 6, 8, w);
  if (nullable) {
    EXPECT_EQ(out.c.nullbitvec_startidx_vxlmqx_col, 0u);
    // Output positions from the offset, without the output's old start index.
    EXPECT_EQ((std::vector<ub1>{out.Bit(2), out.Bit(3), out.Bit(4), out.Bit(5)}),
              (std::vector<ub1>{1, 0, 1, 0}));
  } else {
    EXPECT_EQ(out.c.nullbitvec_startidx_vxlmqx_col, 6u);
    EXPECT_EQ(out.Bit(3), 1);
    EXPECT_EQ(out.Bit(2), 0);
  }
  // An input without NULLs leaves the output's bits and start index alone.
  in.c.has_nulls_vxlmqx_col = FALSE;
  out.c.nullbitvec_startidx_vxlmqx_col = 6;
  ASSERT_EQ(CopyListed(fn, in, out, rows, 2), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(out.c.nullbitvec_startidx_vxlmqx_col, 6u);
}

TEST_F(PartitionKernels, RowListCopiesEveryTypeWithItsNullBits) {
  for (ub4 nullable : {0u, 1u}) {
    for (const TypeWidth &tw : kFixedWidths) CheckPartcol(&reg_, tw, nullable);
    for (const TypeWidth &tw : kRecordWidths) CheckPartcol(&reg_, tw, nullable);
  }
  EXPECT_EQ(vxlmpr_swpart_partcol_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB2, 0), nullptr);
  EXPECT_EQ(vxlmpr_swpart_partcol_fp_get(&reg_, VXLMPR_DTYPE_UB1, 2), nullptr);
}

// The row-list copy takes rows several to an iteration: its values against the per-row copy
// for every type, with and without NULL bits, at row counts on and off a multiple of the
// rows an iteration, row lists in any order with repeats, output offsets 0 and 3. Rows outside
// the output's slice stay as they were.
TEST_F(PartitionKernels, RowListValuesMatchThePerRowCopyAtEveryCount) {
  std::mt19937 rng(43);
  constexpr size_t kIn = 250, kOut = 220;
  std::vector<TypeWidth> types(std::begin(kFixedWidths), std::end(kFixedWidths));
  types.insert(types.end(), std::begin(kRecordWidths), std::end(kRecordWidths));
  for (ub4 nullable : {0u, 1u})
    for (const TypeWidth &tw : types) {
      auto fn = vxlmpr_swpart_partcol_fp_get(&reg_, tw.type, nullable);
      ASSERT_NE(fn, nullptr);
      const size_t w = tw.width;
      for (ub4 n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 31u, 200u})
        for (ub2 offset : {ub2{0}, ub2{3}}) {
          SCOPED_TRACE(testing::Message() << "type " << tw.type << " nullable " << nullable
                                          << " rows " << n << " offset " << offset);
          // The NULL bits sit at the buffer's end, past the rows checked.
          Col in(kIn, w, 0), out(kOut + 64, w, 0xcc);
          for (ub1 &b : in.buf) b = static_cast<ub1>(rng());
          in.c.has_nulls_vxlmqx_col = nullable != 0 ? TRUE : FALSE;
          std::vector<ub2> rows(n);
          for (ub2 &r : rows) r = static_cast<ub2>(rng() % kIn);
          ASSERT_EQ(CopyListed(fn, in, out, rows, offset), VXLMPR_DTYPE_RET_OK);
          ExpectUntouched(out, 0, offset, w);
          for (size_t i = 0; i < n; ++i) ExpectRow(out, offset + i, in, rows[i], w);
          ExpectUntouched(out, offset + n, kOut, w);
        }
    }
}

// The row-list copy gathers NULL bits a word at a time: against the per-row rule for input
// start indexes 0..63, output offsets on and off a byte, and row counts past a word.
TEST_F(PartitionKernels, RowListNullBitsMatchThePerRowRuleAtEveryStartIndex) {
  std::mt19937 rng(41);
  auto fn = vxlmpr_swpart_partcol_fp_get(&reg_, VXLMPR_DTYPE_UB2, 1);
  ASSERT_NE(fn, nullptr);
  for (ub4 start = 0; start < 64; ++start) {
    for (ub2 offset : {ub2{0}, ub2{5}, ub2{64}}) {
      for (ub4 n : {1u, 63u, 65u, 200u}) {
        SCOPED_TRACE(testing::Message() << "start " << start << " offset " << offset << " n " << n);
        Col in(300, 2, 0), out(300, 2, 0);
        for (ub1 &b : in.buf) b = static_cast<ub1>(rng());
        for (ub1 &b : out.buf) b = static_cast<ub1>(rng());
        in.c.has_nulls_vxlmqx_col = TRUE;
        in.c.nullbitvec_startidx_vxlmqx_col = start;
        std::vector<ub2> rows(n);
        for (ub2 &r : rows) r = static_cast<ub2>(rng() % 200);
        const std::vector<ub1> before = out.buf;
        auto old_bit = [&](ub4 b) { return (before[before.size() - (b >> 3) - 1] >> (b & 7)) & 1; };
        ASSERT_EQ(CopyListed(fn, in, out, rows, offset), VXLMPR_DTYPE_RET_OK);
        for (ub4 b = 0; b < 64 * 8; ++b) {
          const bool listed = b >= offset && b < offset + n;
          ASSERT_EQ(out.Bit(b), listed ? in.Bit(start + rows[b - offset]) : old_bit(b))
              << "output bit " << b;
        }
      }
    }
  }
}

TEST_F(PartitionKernels, ContiguousCopyForEveryFixedType) {
  for (ub4 nullable : {0u, 1u}) {
    for (const TypeWidth &tw : kFixedWidths) {
      SCOPED_TRACE(testing::Message() << "type " << tw.type << " nullable " << nullable);
      const size_t w = tw.width;
      // Input rows 2..6 (row 3 NULL, start index 5) to output rows 1..5 of a 7-row output.
      Col in(8, w, 0), out(7, w, 0xcc);
      FillRows(in, 8, w);
      in.c.has_nulls_vxlmqx_col = TRUE;
      in.c.nullbitvec_startidx_vxlmqx_col = 5;
      vxlmqxra2_bv_bitset(in.c.nullbitvec_vxlmqx_col, 3 + 5);
      out.c.nullbitvec_startidx_vxlmqx_col = 9;
      memset(out.buf.data() + 7 * w, 0xff, 8);
      ub2 start = 2;
      vxlmpr_swpart_npart1partcol_args_t a{};
      a.inbuf_vxlmpr_swpart_npart1partcol_args_t = &in.c;
      a.outbuf_vxlmpr_swpart_npart1partcol_args_t = &out.c;
      a.tmpoffsets_vxlmpr_swpart_npart1partcol_args_t = &start;
      a.nrows_vxlmpr_swpart_npart1partcol_args_t = 5;
      a.outoffset_vxlmpr_swpart_npart1partcol_args_t = 1;
      ASSERT_EQ(vxlmpr_swpart_npart1partcol_fp_get(&reg_, tw.type, nullable)(&a),
                VXLMPR_DTYPE_RET_OK);
      ExpectUntouched(out, 0, 1, w);
      for (size_t k = 0; k < 5; ++k) ExpectRow(out, 1 + k, in, 2 + k, w);
      ExpectUntouched(out, 6, 7, w);
      if (nullable) {
        EXPECT_EQ(out.c.nullbitvec_startidx_vxlmqx_col, 0u);
        for (ub4 k = 0; k < 5; ++k) EXPECT_EQ(out.Bit(1 + k), k == 1 ? 1 : 0) << k;
        EXPECT_EQ(out.Bit(0), 1);  // outside the copied range
      } else {
        EXPECT_EQ(out.c.nullbitvec_startidx_vxlmqx_col, 9u);
        EXPECT_EQ(out.Bit(2), 1);
      }
    }
  }
  EXPECT_EQ(vxlmpr_swpart_npart1partcol_fp_get(&reg_, VXLMPR_DTYPE_DICT_2_1, 0), nullptr);
  EXPECT_EQ(vxlmpr_swpart_npart1partcol_fp_get(&reg_, VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, 1), nullptr);
}

// ---- Column kernels, variable length ----

template <class LenT>
constexpr LenT kNull = static_cast<LenT>(~LenT{0});

// Lengths (kNull for NULL), offsets as prefix sums, values back to back; exactly sized so an
// over-read trips ASan.
template <class LenT>
struct VCol {
  std::vector<LenT> la;
  std::vector<ub4> pla;
  std::vector<ub1> data;
  vxlmqx_col_t c{};
  VCol(const std::vector<std::string> &vals, const std::vector<bool> &nulls, size_t room_rows,
       size_t room_bytes) {
    ub4 off = 0;
    std::string all;
    for (size_t i = 0; i < vals.size(); ++i) {
      const bool is_null = i < nulls.size() && nulls[i];
      la.push_back(is_null ? kNull<LenT> : static_cast<LenT>(vals[i].size()));
      pla.push_back(off);
      if (!is_null) off += static_cast<ub4>(vals[i].size()), all += vals[i];
    }
    la.resize(std::max(room_rows, la.size()), 0x5a);
    pla.resize(std::max(room_rows, pla.size()), 0x5a5a);
    data.assign(all.begin(), all.end());
    data.resize(std::max(room_bytes, data.size()), '#');
    if (data.empty()) data.push_back('#');
    c.data_vxlmqx_col = data.data();
    c.la_vxlmqx_col = reinterpret_cast<ub1 *>(la.data());
    c.pla_vxlmqx_col = reinterpret_cast<ub1 *>(pla.data());
    c.used_data_vxlmqx_col = off;
  }
  std::string Value(size_t row) const {
    return std::string(reinterpret_cast<const char *>(data.data()) + pla[row], la[row]);
  }
};

template <class LenT>
void CheckRowListVlen(vxlmpr_ctx_t *reg, ub4 latype) {
  // Input rows; row 2 NULL. Output rows 0..2 hold lengths 4, 0, 5 at offsets 0, 4, 4.
  VCol<LenT> in({"alpha", "", "", "delta!", "xy"}, {false, false, true, false, false}, 0, 0);
  VCol<LenT> out({"abcd", "", "efghi"}, {}, 8, 40);
  std::vector<ub2> rows = {3, 2, 0, 4};
  vxlmpr_swpart_partcol_vlen_args_t a{};
  a.inbuf_vxlmpr_swpart_partcol_vlen_args_t = &in.c;
  a.outbuf_vxlmpr_swpart_partcol_vlen_args_t = &out.c;
  a.partrowidxlist_vxlmpr_swpart_partcol_vlen_args_t = rows.data();
  a.nrows_vxlmpr_swpart_partcol_vlen_args_t = 4;
  a.outoffset_vxlmpr_swpart_partcol_vlen_args_t = 3;
  ASSERT_EQ(vxlmpr_swpart_partcol_vlen_fp_get(reg, latype)(&a), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(out.pla[3], 9u);  // after the output's last row
  EXPECT_EQ(out.Value(3), "delta!");
  EXPECT_EQ(out.la[4], kNull<LenT>);  // the NULL marker reaches the output, no bytes
  EXPECT_EQ(out.pla[4], 15u);
  EXPECT_EQ(out.pla[5], 15u);
  EXPECT_EQ(out.Value(5), "alpha");
  EXPECT_EQ(out.Value(6), "xy");
  EXPECT_EQ(out.la[7], LenT{0x5a});
  EXPECT_EQ(std::string(out.data.begin() + 22, out.data.end()), std::string(18, '#'));

  // Appending after a NULL last row: the marker counts as no bytes.
  std::vector<ub2> one = {4};
  a.partrowidxlist_vxlmpr_swpart_partcol_vlen_args_t = one.data();
  a.nrows_vxlmpr_swpart_partcol_vlen_args_t = 1;
  a.outoffset_vxlmpr_swpart_partcol_vlen_args_t = 5;
  ASSERT_EQ(vxlmpr_swpart_partcol_vlen_fp_get(reg, latype)(&a), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(out.pla[5], 15u);
  EXPECT_EQ(out.Value(5), "xy");
}

// f(an entry of the width, its latype) for length entries of 1, 2, 4 and 8 bytes.
template <class F>
void ForEachLengthWidth(F f) {
  f(ub1{}, 0);
  f(ub2{}, 1);
  f(ub4{}, 2);
  f(ub8{}, 3);
}

TEST_F(PartitionKernels, RowListVlenAppendsAndCarriesNulls) {
  ForEachLengthWidth([&](auto entry, ub4 latype) {
    SCOPED_TRACE(latype);
    CheckRowListVlen<decltype(entry)>(&reg_, latype);
  });
  EXPECT_EQ(vxlmpr_swpart_partcol_vlen_fp_get(&reg_, 4), nullptr);
}

template <class LenT>
void CheckContiguousVlen(vxlmpr_ctx_t *reg, ub4 latype) {
  const std::vector<std::string> vals = {"one", "", "three", "", "fifteen"};
  const std::vector<bool> nulls = {false, false, false, true, false};
  VCol<LenT> in(vals, nulls, 0, 0);
  auto fn = vxlmpr_swpart_npart1partcol_vlen_fp_get(reg, latype);
  ASSERT_NE(fn, nullptr);
  auto run = [&](VCol<LenT> &out, ub2 start, ub4 nrows, ub2 outoffset) {
    vxlmpr_swpart_npart1partcol_vlen_args_t a{};
    a.inbuf_vxlmpr_swpart_npart1partcol_vlen_args_t = &in.c;
    a.outbuf_vxlmpr_swpart_npart1partcol_vlen_args_t = &out.c;
    a.tmpoffsets_vxlmpr_swpart_npart1partcol_vlen_args_t = &start;
    a.nrows_vxlmpr_swpart_npart1partcol_vlen_args_t = nrows;
    a.outoffset_vxlmpr_swpart_npart1partcol_vlen_args_t = outoffset;
    return fn(&a);
  };
  {
    // The whole tile from row 0 to row 0: a copy of values, lengths and offsets.
    VCol<LenT> out({}, {}, 5, 15);
    ASSERT_EQ(run(out, 0, 5, 0), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(out.c.used_data_vxlmqx_col, in.c.used_data_vxlmqx_col);
    EXPECT_EQ(memcmp(out.data.data(), in.data.data(), 15), 0);
    EXPECT_EQ(memcmp(out.la.data(), in.la.data(), 5 * sizeof(LenT)), 0);
    EXPECT_EQ(memcmp(out.pla.data(), in.pla.data(), 5 * 4), 0);
  }
  {
    // Rows 2..4 appended after output rows 0..1, as the row-list kernel would place them.
    VCol<LenT> out({"ab", "cdef"}, {}, 6, 30);
    ASSERT_EQ(run(out, 2, 3, 2), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(out.pla[2], 6u);
    EXPECT_EQ(out.Value(2), "three");
    EXPECT_EQ(out.la[3], kNull<LenT>);
    EXPECT_EQ(out.pla[3], 11u);
    EXPECT_EQ(out.Value(4), "fifteen");
    EXPECT_EQ(out.c.used_data_vxlmqx_col, 18u);
    EXPECT_EQ(out.la[5], LenT{0x5a});
  }
}

TEST_F(PartitionKernels, ContiguousVlenCopiesTheTileOrAppends) {
  ForEachLengthWidth([&](auto entry, ub4 latype) {
    SCOPED_TRACE(latype);
    CheckContiguousVlen<decltype(entry)>(&reg_, latype);
  });
  EXPECT_EQ(vxlmpr_swpart_npart1partcol_vlen_fp_get(&reg_, 4), nullptr);
}

// ---- Scatter kernels ----

// The scatter kernel against the hash-only row list and a copy by it: every width pair, counts
// of partitions and rows around the slices, and tiles with room for all, none or some of a
// partition's rows. Bytes the kernel may not write hold a sentinel and must keep it.
TEST_F(PartitionKernels, ScatterPutsRowsWhereTheRowListSends) {
  constexpr ub1 kSentinel = 0xa5;
  std::mt19937_64 rng(77);
  const ub4 widths0[] = {1, 2, 4, 8}, widths1[] = {0, 1, 2, 4, 8};
  struct Shape {
    ub4 np, nrows, low;
  } shapes[] = {{1, 5, 0},     {2, 0, 63}, {2, 1, 63},      {4, 7, 62},  {16, 4096, 60},
                {16, 4095, 3}, {16, 9, 0}, {256, 4096, 56}, {256, 3, 8}, {64, 1000, 17}};
  for (ub4 w0 : widths0)
    for (ub4 w1 : widths1)
      for (const Shape &sh : shapes)
        for (int rooms = 0; rooms < 3; ++rooms) {
          SCOPED_TRACE(testing::Message() << "w " << w0 << "," << w1 << " np " << sh.np << " rows "
                                          << sh.nrows << " rooms " << rooms);
          const ub4 np = sh.np, n = sh.nrows, w[2] = {w0, w1};
          std::vector<ub8> h(n + 1);
          for (auto &x : h) x = rng();
          std::vector<ub1> src[2];
          for (ub4 c = 0; c < 2; ++c) {
            src[c].resize(size_t{n} * 8 + 8);
            for (auto &b : src[c]) b = static_cast<ub1>(rng());
          }
          KeyOut ref(np, n);
          auto ka = KeyArgs<vxlmpr_swpart_hashonly_args_t>(h.data(), ref, np, sh.low, 0, n);
          ASSERT_EQ(vxlmpr_swpart_hashonly_fp_get(&reg_, VXLMPR_DTYPE_UB8)(&ka),
                    VXLMPR_DTYPE_RET_OK);
          std::vector<ub2> room(np);
          for (ub4 p = 0; p < np; ++p) {
            const ub4 cnt = ref.count[p];
            room[p] = static_cast<ub2>(rooms == 0   ? 65535
                                       : rooms == 1 ? 0
                                       : rng() % 2  ? cnt
                                                    : (cnt > 0 ? cnt - 1 : 0));
          }
          std::vector<std::vector<ub1>> tiles[2];
          std::vector<ub1 *> tile_ptrs[2];
          std::vector<ub1> spill[2];
          for (ub4 c = 0; c < 2; ++c) {
            tiles[c].resize(np);
            for (ub4 p = 0; p < np; ++p) {
              tiles[c][p].assign(size_t{ref.count[p]} * 8 + 16, kSentinel);
              tile_ptrs[c].push_back(tiles[c][p].data());
            }
            spill[c].assign(size_t{n} * 8 + 16, kSentinel);
          }
          std::vector<ub2> count(np, 0xeeee), start(np, 0xeeee);
          vxlmpr_swpart_scatter_args_t a{};
          a.hashes_vxlmpr_swpart_scatter_args_t = reinterpret_cast<const ub1 *>(h.data());
          a.src_vxlmpr_swpart_scatter_args_t[0] = src[0].data();
          a.src_vxlmpr_swpart_scatter_args_t[1] = src[1].data();
          a.tiles_vxlmpr_swpart_scatter_args_t[0] = tile_ptrs[0].data();
          a.tiles_vxlmpr_swpart_scatter_args_t[1] = tile_ptrs[1].data();
          a.room_vxlmpr_swpart_scatter_args_t = room.data();
          a.spill_vxlmpr_swpart_scatter_args_t[0] = spill[0].data();
          a.spill_vxlmpr_swpart_scatter_args_t[1] = spill[1].data();
          a.countperpart_vxlmpr_swpart_scatter_args_t = count.data();
          a.spillstart_vxlmpr_swpart_scatter_args_t = start.data();
          a.numparts_vxlmpr_swpart_scatter_args_t = np;
          a.lowbitpos_vxlmpr_swpart_scatter_args_t = sh.low;
          a.nrows_vxlmpr_swpart_scatter_args_t = n;
          vxlmpr_swpart_scatter_fp fp = vxlmpr_swpart_scatter_fp_get(&reg_, w0, w1);
          ASSERT_NE(fp, nullptr);
          ASSERT_EQ(fp(&a), VXLMPR_DTYPE_RET_OK);
          EXPECT_EQ(count, ref.count);
          std::vector<ub1> want_spill[2] = {std::vector<ub1>(spill[0].size(), kSentinel),
                                            std::vector<ub1>(spill[1].size(), kSentinel)};
          for (ub4 p = 0; p < np; ++p) {
            const ub4 cnt = ref.count[p], first = ref.offs[p] - cnt;
            EXPECT_EQ(start[p], first);
            const bool fits = cnt <= room[p];
            for (ub4 c = 0; c < (w1 == 0 ? 1u : 2u); ++c) {
              std::vector<ub1> want_tile(tiles[c][p].size(), kSentinel);
              for (ub4 i = 0; i < cnt; ++i) {
                const ub1 *v = src[c].data() + size_t{ref.list[first + i]} * w[c];
                ub1 *to = fits ? want_tile.data() + size_t{i} * w[c]
                               : want_spill[c].data() + size_t{first + i} * w[c];
                memcpy(to, v, w[c]);
              }
              EXPECT_EQ(tiles[c][p], want_tile) << "partition " << p << " column " << c;
            }
          }
          EXPECT_EQ(spill[0], want_spill[0]);
          if (w1 != 0) {
            EXPECT_EQ(spill[1], want_spill[1]);
          } else {
            // No second column: its buffers stay as they were.
            EXPECT_EQ(spill[1], std::vector<ub1>(spill[1].size(), kSentinel));
          }
          if (HasFailure()) return;
        }
}

TEST_F(PartitionKernels, ScatterRefusesCountsItCannotServe) {
  std::vector<ub8> h(4, ~0ull);
  std::vector<ub1> src(64, 1), spill(64, 0);
  std::vector<ub2> room(512, 65535), count(512, 0xeeee), start(512, 0xeeee);
  std::vector<ub1 *> tiles(512, spill.data());
  for (ub4 np : {0u, 257u, 65535u}) {
    SCOPED_TRACE(np);
    vxlmpr_swpart_scatter_args_t a{};
    a.hashes_vxlmpr_swpart_scatter_args_t = reinterpret_cast<const ub1 *>(h.data());
    a.src_vxlmpr_swpart_scatter_args_t[0] = src.data();
    a.tiles_vxlmpr_swpart_scatter_args_t[0] = tiles.data();
    a.room_vxlmpr_swpart_scatter_args_t = room.data();
    a.spill_vxlmpr_swpart_scatter_args_t[0] = spill.data();
    a.countperpart_vxlmpr_swpart_scatter_args_t = count.data();
    a.spillstart_vxlmpr_swpart_scatter_args_t = start.data();
    a.numparts_vxlmpr_swpart_scatter_args_t = np;
    a.nrows_vxlmpr_swpart_scatter_args_t = 4;
    EXPECT_EQ(vxlmpr_swpart_scatter_fp_get(&reg_, 1, 0)(&a), VXLMPR_DTYPE_RET_ERROR);
    EXPECT_EQ(count, std::vector<ub2>(512, 0xeeee));
    EXPECT_EQ(spill, std::vector<ub1>(64, 0));
  }
  // Widths outside the family have no kernel; only plain fixed types have a width.
  EXPECT_EQ(vxlmpr_swpart_scatter_fp_get(&reg_, 16, 0), nullptr);
  EXPECT_EQ(vxlmpr_swpart_scatter_fp_get(&reg_, 0, 4), nullptr);
  EXPECT_EQ(vxlmpr_swpart_scatter_width(VXLMPR_DTYPE_UB1), 1u);
  EXPECT_EQ(vxlmpr_swpart_scatter_width(VXLMPR_DTYPE_SB2), 2u);
  EXPECT_EQ(vxlmpr_swpart_scatter_width(VXLMPR_DTYPE_UB4), 4u);
  EXPECT_EQ(vxlmpr_swpart_scatter_width(VXLMPR_DTYPE_UB8), 8u);
  EXPECT_EQ(vxlmpr_swpart_scatter_width(VXLMPR_DTYPE_DICT_1_0), 0u);
  EXPECT_EQ(vxlmpr_swpart_scatter_width(VXLMPR_DTYPE_PVCHAR_LTYPE_UB1), 0u);
}

TEST_F(PartitionKernels, KeyLookupsTakeOnlyHashWidths) {
  EXPECT_EQ(vxlmpr_swpart_hashonly_fp_get(&reg_, VXLMPR_DTYPE_UB2), nullptr);
  EXPECT_EQ(vxlmpr_swpart_extendedradix_fp_get(&reg_, VXLMPR_DTYPE_SB8), nullptr);
  EXPECT_EQ(vxlmpr_swpart_npart1_fp_get(&reg_, VXLMPR_DTYPE_END), nullptr);
  EXPECT_NE(vxlmpr_swpart_npart1_fp_get(&reg_, VXLMPR_DTYPE_UB4), nullptr);
}

}  // namespace

}  // namespace kernel_framework_partition_kernels_test
