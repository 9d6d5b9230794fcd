// Selection gathers of fixed-width and variable-length columns, every table entry through the
// registry lookup, against references written here: the selected rows, in selection order, in
// another column and in place.
#include "kernels/movement/selection_gather.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "alloc_counter.h"

namespace kernels_selection_gather_test {

namespace {

static_assert(std::endian::native == std::endian::little, "references write little-endian");

const ub4 kRowCounts[] = {0, 1, 63, 64, 65, 8192};

// The gather's axis in table order with each type's row size in bytes.
struct FixedType {
  vxlmpr_dtype type;
  ub4 bytes;
};
const FixedType kFixedAxis[23] = {
    {VXLMPR_DTYPE_SB1, 1},       {VXLMPR_DTYPE_SB2, 2},       {VXLMPR_DTYPE_SB4, 4},
    {VXLMPR_DTYPE_SB8, 8},       {VXLMPR_DTYPE_UB1, 1},       {VXLMPR_DTYPE_UB2, 2},
    {VXLMPR_DTYPE_UB4, 4},       {VXLMPR_DTYPE_UB8, 8},       {VXLMPR_DTYPE_DSB16, 16},
    {VXLMPR_DTYPE_DSB32, 32},    {VXLMPR_DTYPE_DICT_1_0, 1},  {VXLMPR_DTYPE_DICT_1_1, 2},
    {VXLMPR_DTYPE_DICT_2_0, 2},  {VXLMPR_DTYPE_DICT_2_1, 3},  {VXLMPR_DTYPE_DICT_2_2, 4},
    {VXLMPR_DTYPE_DICT_4_0, 4},  {VXLMPR_DTYPE_DICT_4_1, 5},  {VXLMPR_DTYPE_DICT_4_2, 6},
    {VXLMPR_DTYPE_DICT_4_4, 8},  {VXLMPR_DTYPE_DICT_8_0, 8},  {VXLMPR_DTYPE_DICT_8_1, 9},
    {VXLMPR_DTYPE_DICT_8_2, 10}, {VXLMPR_DTYPE_DICT_8_4, 12},
};
const ub4 kLenWidths[4] = {1, 2, 4, 8};

ub8 AllOnes(ub4 w) {
  return w == 8 ? ~0ull : (1ull << (8 * w)) - 1;
}
void PutUint(ub1 *p, ub4 w, ub8 v) {
  for (ub4 k = 0; k < w; ++k) p[k] = static_cast<ub1>(v >> (8 * k));
}
vxlmpr_dtype VlenType(ub4 w) {
  return static_cast<vxlmpr_dtype>(VXLMPR_DTYPE_VLEN_LATYPE_UB1 + std::countr_zero(w));
}

// Selections over n rows: none, every row, the last row, and random ones of about 10%, 50%
// and 90%; ascending.
std::vector<std::vector<ub4>> Selections(std::mt19937_64 &rng, ub4 n) {
  std::vector<std::vector<ub4>> out(1);
  if (n == 0) return out;
  std::vector<ub4> all(n);
  for (ub4 r = 0; r < n; ++r) all[r] = r;
  out.push_back(all);
  out.push_back({n - 1});
  for (ub4 pct : {10u, 50u, 90u}) {
    std::vector<ub4> s;
    for (ub4 r = 0; r < n; ++r)
      if (rng() % 100 < pct) s.push_back(r);
    out.push_back(s);
  }
  return out;
}

// The registry's copy of a column record, to show a kernel changed no member.
bool SameRecord(const vxlmqx_col_t &a, const vxlmqx_col_t &b) {
  return memcmp(&a, &b, sizeof a) == 0;
}

class SelectionGather : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_bvsel_fp_init(&reg_);
    vxlmpr_bvsel_vlen_fp_init(&reg_);
    vxlmpr_bvsel_vlen_pad_to_unpad_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_bvsel_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_bvsel_vlen_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_bvsel_vlen_pad_to_unpad_ctx, nullptr);
  }
  void TearDown() override {
    vxlmpr_bvsel_fp_destroy(&reg_);
    vxlmpr_bvsel_vlen_fp_destroy(&reg_);
    vxlmpr_bvsel_vlen_pad_to_unpad_fp_destroy(&reg_);
  }
  vxlmpr_ctx_t reg_{};
};

TEST_F(SelectionGather, AxisListsAndNamedInstances) {
  for (ub4 k = 0; k < 23; ++k) {
    EXPECT_EQ(reg_.vxlmpr_bvsel_ctx->dtype_vxlmpr_bvsel_ctx[k], kFixedAxis[k].type) << k;
    EXPECT_EQ(reg_.vxlmpr_bvsel_ctx->fp_vxlmpr_bvsel_ctx[k],
              vxlmpr_bvsel_fp_get(&reg_, kFixedAxis[k].type));
  }
  EXPECT_EQ(vxlmpr_bvsel_fp_get(&reg_, VXLMPR_DTYPE_FLOAT), nullptr);
  // The instances the accessors call by width are the table's.
  const std::pair<vxlmpr_dtype, vxlmpr_bvsel_fp> named[] = {
      {VXLMPR_DTYPE_UB1, vxlmpr_bvsel_VXLMPR_DTYPE_UB1},
      {VXLMPR_DTYPE_UB2, vxlmpr_bvsel_VXLMPR_DTYPE_UB2},
      {VXLMPR_DTYPE_UB4, vxlmpr_bvsel_VXLMPR_DTYPE_UB4},
      {VXLMPR_DTYPE_UB8, vxlmpr_bvsel_VXLMPR_DTYPE_UB8},
      {VXLMPR_DTYPE_DICT_2_1, vxlmpr_bvsel_VXLMPR_DTYPE_DICT_2_1},
      {VXLMPR_DTYPE_DICT_4_1, vxlmpr_bvsel_VXLMPR_DTYPE_DICT_4_1},
      {VXLMPR_DTYPE_DICT_4_2, vxlmpr_bvsel_VXLMPR_DTYPE_DICT_4_2},
      {VXLMPR_DTYPE_DICT_8_1, vxlmpr_bvsel_VXLMPR_DTYPE_DICT_8_1},
      {VXLMPR_DTYPE_DICT_8_2, vxlmpr_bvsel_VXLMPR_DTYPE_DICT_8_2},
      {VXLMPR_DTYPE_DICT_8_4, vxlmpr_bvsel_VXLMPR_DTYPE_DICT_8_4},
      {VXLMPR_DTYPE_DSB16, vxlmpr_bvsel_VXLMPR_DTYPE_DSB16},
      {VXLMPR_DTYPE_DSB32, vxlmpr_bvsel_VXLMPR_DTYPE_DSB32}};
  for (const auto &[type, fn] : named) EXPECT_EQ(vxlmpr_bvsel_fp_get(&reg_, type), fn) << type;
  for (ub4 k = 0; k < 8; ++k) {
    const vxlmpr_dtype t = VlenType(kLenWidths[k / 2]);
    EXPECT_EQ(reg_.vxlmpr_bvsel_vlen_ctx->latype_vxlmpr_bvsel_vlen_ctx[k / 2], t);
    EXPECT_EQ(reg_.vxlmpr_bvsel_vlen_ctx->fp_vxlmpr_bvsel_vlen_ctx[k],
              vxlmpr_bvsel_vlen_fp_get(&reg_, t, k % 2));
    EXPECT_EQ(reg_.vxlmpr_bvsel_vlen_pad_to_unpad_ctx->fp_vxlmpr_bvsel_vlen_pad_to_unpad_ctx[k],
              vxlmpr_bvsel_vlen_pad_to_unpad_fp_get(&reg_, t, k % 2));
  }
  EXPECT_EQ(vxlmpr_bvsel_vlen_fp_get(&reg_, VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, 0), nullptr);
}

// Every entry over row counts, alignments and selections, into another column and in place.
// Rows hold random bytes and all-ones NULL markers, which move like any value; the NULL
// vectors and records of both columns stay as they were.
TEST_F(SelectionGather, FixedWidthKeepsTheSelectedRowsInOrder) {
  std::mt19937_64 rng(21);
  for (const FixedType &ft : kFixedAxis) {
    const vxlmpr_bvsel_fp fn = vxlmpr_bvsel_fp_get(&reg_, ft.type);
    ASSERT_NE(fn, nullptr);
    const ub4 w = ft.bytes;
    for (ub4 n : kRowCounts)
      for (ub4 off : {0u, 1u})
        for (const std::vector<ub4> &sel : Selections(rng, n)) {
          SCOPED_TRACE(testing::Message() << "type " << ft.type << " n " << n << " off " << off
                                          << " selected " << sel.size());
          std::vector<ub1> in(n * w + off + 4);
          for (ub1 &b : in) b = static_cast<ub1>(rng());
          for (ub4 r = 0; r < n; r += 5) memset(in.data() + off + r * w, 0xff, w);
          std::vector<ub1> nbv(4, 0x5a);
          vxlmqx_col_t ic{};
          ic.data_vxlmqx_col = in.data() + off;
          ic.has_nulls_vxlmqx_col = TRUE;
          ic.nullbitvec_startidx_vxlmqx_col = n % 16;
          ic.nullbitvec_vxlmqx_col = nbv.data() + nbv.size();
          std::vector<ub4> rows = sel;

          // Into another column, with a different alignment.
          std::vector<ub1> out(n * w + 8, 0xCD);
          vxlmqx_col_t oc = ic;
          oc.data_vxlmqx_col = out.data() + 1 - off;
          std::vector<ub1> want = out;
          for (size_t i = 0; i < sel.size(); ++i)
            memcpy(want.data() + 1 - off + i * w, in.data() + off + sel[i] * w, w);
          const vxlmqx_col_t ic0 = ic, oc0 = oc;
          const std::vector<ub1> in0 = in;
          EXPECT_EQ(fn(&oc, &ic, rows.data(), static_cast<ub4>(rows.size())), VXLMPR_DTYPE_RET_OK);
          ASSERT_EQ(out, want);
          EXPECT_EQ(in, in0);
          EXPECT_TRUE(SameRecord(ic, ic0) && SameRecord(oc, oc0));

          // In place: the first rows become the selected ones, the rest keep their bytes.
          std::vector<ub1> want_in = in;
          for (size_t i = 0; i < sel.size(); ++i)
            memcpy(want_in.data() + off + i * w, in0.data() + off + sel[i] * w, w);
          EXPECT_EQ(fn(&ic, &ic, rows.data(), static_cast<ub4>(rows.size())), VXLMPR_DTYPE_RET_OK);
          ASSERT_EQ(in, want_in);
          EXPECT_EQ(nbv, std::vector<ub1>(4, 0x5a));
          EXPECT_EQ(rows, sel);
        }
  }
}

// Small fixtures from the layouts: 3-byte dictionary rows, 32-byte decimals, in-place rows
// past the selected count.
TEST_F(SelectionGather, FixedWidthFixtures) {
  std::vector<ub1> in(8 * 32), out(80, 0xCD);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<ub1>(i);
  vxlmqx_col_t ic{}, oc{};
  ic.data_vxlmqx_col = in.data();
  oc.data_vxlmqx_col = out.data();
  ub4 sel[] = {2, 5};
  vxlmpr_bvsel_fp_get(&reg_, VXLMPR_DTYPE_DICT_2_1)(&oc, &ic, sel, 2);
  EXPECT_EQ(std::vector<ub1>(out.begin(), out.begin() + 7),
            (std::vector<ub1>{6, 7, 8, 15, 16, 17, 0xCD}));
  ub4 one[] = {1};
  vxlmpr_bvsel_fp_get(&reg_, VXLMPR_DTYPE_DSB32)(&oc, &ic, one, 1);
  EXPECT_EQ(memcmp(out.data(), in.data() + 32, 32), 0);
  EXPECT_EQ(out[32], 0xCD);
  ub4 vals[] = {10, 11, 12, 13};
  vxlmqx_col_t c{};
  c.data_vxlmqx_col = reinterpret_cast<ub1 *>(vals);
  ub4 odd[] = {1, 3};
  vxlmpr_bvsel_fp_get(&reg_, VXLMPR_DTYPE_UB4)(&c, &c, odd, 2);
  EXPECT_EQ(std::vector<ub4>(vals, vals + 4), (std::vector<ub4>{11, 13, 12, 13}));
  // Into another column the positions may come in any order and repeat (build rows by a join's
  // hit positions).
  ub8 wide[] = {100, 101, 102, 103};
  ub8 got[6] = {};
  vxlmqx_col_t wi{}, wo{};
  wi.data_vxlmqx_col = reinterpret_cast<ub1 *>(wide);
  wo.data_vxlmqx_col = reinterpret_cast<ub1 *>(got);
  ub4 hits[] = {3, 0, 3, 2, 1};
  vxlmpr_bvsel_fp_get(&reg_, VXLMPR_DTYPE_SB8)(&wo, &wi, hits, 5);
  EXPECT_EQ(std::vector<ub8>(got, got + 6), (std::vector<ub8>{103, 100, 103, 102, 101, 0}));
}

// The gather with its prefetch requests against the plain loop, byte for byte, for every row
// width the accessors gather by: ascending, descending and repeated positions, a tile's worth of
// rows (the requests reach past the column's end, which a hint never reads), and in place.
template <size_t W>
void CheckAheadAgainstPlain(std::mt19937_64 &rng) {
  constexpr ub4 n = 8192;
  std::vector<ub1> in(n * W);
  for (ub1 &b : in) b = static_cast<ub1>(rng());
  std::vector<std::vector<ub4>> sels = Selections(rng, n);
  std::vector<ub4> down(n), repeated;
  for (ub4 r = 0; r < n; ++r) down[r] = n - 1 - r;
  for (ub4 r = 0; r < 3 * n; ++r) repeated.push_back(static_cast<ub4>(rng() % n));
  sels.push_back(down);
  sels.push_back(repeated);
  for (std::vector<ub4> &sel : sels) {
    std::vector<ub1> ahead(sel.size() * W + 8, 0xCD), plain(ahead);
    vxlmqx_col_t ic{}, oa{}, op{};
    ic.data_vxlmqx_col = in.data();
    oa.data_vxlmqx_col = ahead.data();
    op.data_vxlmqx_col = plain.data();
    const ub4 k = static_cast<ub4>(sel.size());
    vxlmpr_gather::FixedBody<W, true>(&oa, &ic, sel.data(), k);
    vxlmpr_gather::FixedBody<W, false>(&op, &ic, sel.data(), k);
    ASSERT_EQ(ahead, plain) << "width " << W << " selected " << k;
    if (!std::is_sorted(sel.begin(), sel.end())) continue;
    std::vector<ub1> in_ahead = in, in_plain = in;
    ic.data_vxlmqx_col = in_ahead.data();
    vxlmpr_gather::FixedBody<W, true>(&ic, &ic, sel.data(), k);
    ic.data_vxlmqx_col = in_plain.data();
    vxlmpr_gather::FixedBody<W, false>(&ic, &ic, sel.data(), k);
    ASSERT_EQ(in_ahead, in_plain) << "in place, width " << W << " selected " << k;
  }
}

TEST_F(SelectionGather, PrefetchingGatherMatchesThePlainLoop) {
  std::mt19937_64 rng(5);
  static constexpr size_t kWidths[] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 16, 32};
  [&]<size_t... k>(std::index_sequence<k...>) {
    (CheckAheadAgainstPlain<kWidths[k]>(rng), ...);
  }
  (std::make_index_sequence<std::size(kWidths)>{});
}

struct VRow {
  bool null;
  std::string v;
};

std::vector<VRow> MakeVRows(std::mt19937_64 &rng, ub4 n, bool nulls, ub4 max_len) {
  std::vector<VRow> rows(n);
  for (VRow &r : rows) {
    r.null = nulls && rng() % 4 == 0;
    if (r.null) continue;
    const ub4 len = rng() % (max_len + 1);
    for (ub4 k = 0; k < len; ++k) r.v.push_back(static_cast<char>('a' + rng() % 26));
  }
  return rows;
}

// The expected output of a gather: entries and bytes of the selected rows, in order.
void Expect(const std::vector<VRow> &rows, const std::vector<ub4> &sel, ub4 a, ub1 *la, ub1 *data) {
  for (size_t i = 0; i < sel.size(); ++i) {
    const VRow &r = rows[sel[i]];
    PutUint(la + i * a, a, r.null ? AllOnes(a) : r.v.size());
    if (!r.null) {
      memcpy(data, r.v.data(), r.v.size());
      data += r.v.size();
    }
  }
}

// Packed input: every entry over row counts, alignments, selections, with and without NULL
// rows, into another column and in place.
TEST_F(SelectionGather, PackedStringsKeepTheSelectedRowsInOrder) {
  std::mt19937_64 rng(22);
  for (ub4 a : kLenWidths)
    for (ub4 nulls : {0u, 1u}) {
      const vxlmpr_bvsel_vlen_fp fn = vxlmpr_bvsel_vlen_fp_get(&reg_, VlenType(a), nulls);
      ASSERT_NE(fn, nullptr);
      for (ub4 n : kRowCounts)
        for (ub4 off : {0u, 1u})
          for (bool with_nulls : {false, true}) {
            if (with_nulls && nulls == 0) continue;  // those instances see no NULL rows
            for (const std::vector<ub4> &sel : Selections(rng, n)) {
              SCOPED_TRACE(testing::Message()
                           << "A " << a << " nulls " << nulls << " n " << n << " off " << off
                           << " NULLs " << with_nulls << " selected " << sel.size());
              const std::vector<VRow> rows = MakeVRows(rng, n, with_nulls, 12);
              std::vector<ub1> la(n * a + off + 1, 0xEE), data(off, 0xEE);
              for (ub4 r = 0; r < n; ++r) {
                PutUint(la.data() + off + r * a, a, rows[r].null ? AllOnes(a) : rows[r].v.size());
                data.insert(data.end(), rows[r].v.begin(), rows[r].v.end());
              }
              data.push_back(0xEE);
              vxlmqx_col_t ic{};
              ic.la_vxlmqx_col = la.data() + off;
              ic.data_vxlmqx_col = data.data() + off;
              std::vector<ub4> rows_sel = sel;

              std::vector<ub1> ola(n * a + 2, 0xCD), odata(data.size() + 2, 0xCD);
              vxlmqx_col_t oc{};
              oc.la_vxlmqx_col = ola.data() + 1 - off;
              oc.data_vxlmqx_col = odata.data() + 1 - off;
              std::vector<ub1> want_la = ola, want_data = odata;
              Expect(rows, sel, a, want_la.data() + 1 - off, want_data.data() + 1 - off);
              const vxlmqx_col_t ic0 = ic, oc0 = oc;
              EXPECT_EQ(fn(&oc, &ic, rows_sel.data(), static_cast<ub4>(sel.size())),
                        VXLMPR_DTYPE_RET_OK);
              ASSERT_EQ(ola, want_la);
              ASSERT_EQ(odata, want_data);
              EXPECT_TRUE(SameRecord(ic, ic0) && SameRecord(oc, oc0));

              std::vector<ub1> want_in_la = la, want_in_data = data;
              Expect(rows, sel, a, want_in_la.data() + off, want_in_data.data() + off);
              EXPECT_EQ(fn(&ic, &ic, rows_sel.data(), static_cast<ub4>(sel.size())),
                        VXLMPR_DTYPE_RET_OK);
              ASSERT_EQ(la, want_in_la);
              ASSERT_EQ(data, want_in_data);
            }
          }
    }
}

// Padded input (slots of P bytes): every entry, selections in any order into another column,
// ascending in place (the write accessor's compaction).
TEST_F(SelectionGather, PaddedStringsKeepTheSelectedRowsInOrder) {
  std::mt19937_64 rng(23);
  const ub4 p = 11;
  for (ub4 a : kLenWidths)
    for (ub4 nulls : {0u, 1u}) {
      const vxlmpr_bvsel_vlen_pad_to_unpad_fp fn =
          vxlmpr_bvsel_vlen_pad_to_unpad_fp_get(&reg_, VlenType(a), nulls);
      ASSERT_NE(fn, nullptr);
      for (ub4 n : kRowCounts)
        for (ub4 off : {0u, 1u})
          for (bool with_nulls : {false, true}) {
            if (with_nulls && nulls == 0) continue;
            for (const std::vector<ub4> &sel : Selections(rng, n)) {
              SCOPED_TRACE(testing::Message()
                           << "A " << a << " nulls " << nulls << " n " << n << " off " << off
                           << " NULLs " << with_nulls << " selected " << sel.size());
              const std::vector<VRow> rows = MakeVRows(rng, n, with_nulls, p);
              std::vector<ub1> la(n * a + off + 1, 0xEE), data(n * p + off + 1);
              for (ub1 &b : data) b = static_cast<ub1>(rng());  // slot tails hold garbage
              for (ub4 r = 0; r < n; ++r) {
                PutUint(la.data() + off + r * a, a, rows[r].null ? AllOnes(a) : rows[r].v.size());
                memcpy(data.data() + off + r * p, rows[r].v.data(), rows[r].v.size());
              }
              vxlmqx_col_t ic{};
              ic.la_vxlmqx_col = la.data() + off;
              ic.data_vxlmqx_col = data.data() + off;
              ic.pad_vxlmqx_col = p;

              std::vector<ub4> shuffled = sel;
              std::shuffle(shuffled.begin(), shuffled.end(), rng);
              std::vector<ub1> ola(n * a + 2, 0xCD), odata(n * p + 2, 0xCD);
              vxlmqx_col_t oc{};
              oc.la_vxlmqx_col = ola.data() + 1 - off;
              oc.data_vxlmqx_col = odata.data() + 1 - off;
              std::vector<ub1> want_la = ola, want_data = odata;
              Expect(rows, shuffled, a, want_la.data() + 1 - off, want_data.data() + 1 - off);
              const vxlmqx_col_t ic0 = ic, oc0 = oc;
              EXPECT_EQ(fn(&oc, &ic, shuffled.data(), static_cast<ub4>(sel.size())),
                        VXLMPR_DTYPE_RET_OK);
              ASSERT_EQ(ola, want_la);
              ASSERT_EQ(odata, want_data);
              EXPECT_TRUE(SameRecord(ic, ic0) && SameRecord(oc, oc0));

              std::vector<ub4> asc = sel;
              std::vector<ub1> want_in_la = la, want_in_data = data;
              Expect(rows, sel, a, want_in_la.data() + off, want_in_data.data() + off);
              EXPECT_EQ(fn(&ic, &ic, asc.data(), static_cast<ub4>(sel.size())),
                        VXLMPR_DTYPE_RET_OK);
              ASSERT_EQ(la, want_in_la);
              ASSERT_EQ(data, want_in_data);
            }
          }
    }
}

// Fixtures from the layouts: NULL rows add no bytes and move no offset; without the NULL axis
// an all-ones entry is a length like any other.
TEST_F(SelectionGather, StringFixtures) {
  struct Case {
    ub4 nulls;
    std::vector<ub1> lens;
    std::string bytes;
    std::vector<ub4> sel;
    std::vector<ub1> want_lens;
    std::string want_bytes;
  };
  const std::string ones(255, 'z');
  const Case cases[] = {
      {0, {2, 3, 1}, "gghhhk", {0, 2}, {2, 1}, "ggk"},
      {1, {3, 255, 2}, "ghkmn", {1, 2}, {255, 2}, "mn"},
      {0, {1, 255, 2}, "g" + ones + "mn", {1, 2}, {255, 2}, ones + "mn"},
  };
  for (const Case &c : cases) {
    std::vector<ub1> la = c.lens, ola(c.sel.size()), out(300, 0);
    std::string in = c.bytes;
    std::vector<ub4> sel = c.sel;
    vxlmqx_col_t ic{}, oc{};
    ic.la_vxlmqx_col = la.data();
    ic.data_vxlmqx_col = reinterpret_cast<ub1 *>(in.data());
    oc.la_vxlmqx_col = ola.data();
    oc.data_vxlmqx_col = out.data();
    vxlmpr_bvsel_vlen_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB1, c.nulls)(&oc, &ic, sel.data(),
                                                                           sel.size());
    EXPECT_EQ(ola, c.want_lens);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()), c.want_bytes.size()), c.want_bytes);
  }
  // Padded, P = 4, positions need not increase.
  std::vector<ub1> la = {1, 4, 2}, ola(2);
  std::string slots = "a...ddddee..";
  std::vector<ub1> out(8, 0);
  std::vector<ub4> sel = {2, 1};
  vxlmqx_col_t ic{}, oc{};
  ic.la_vxlmqx_col = la.data();
  ic.data_vxlmqx_col = reinterpret_cast<ub1 *>(slots.data());
  ic.pad_vxlmqx_col = 4;
  oc.la_vxlmqx_col = ola.data();
  oc.data_vxlmqx_col = out.data();
  vxlmpr_bvsel_vlen_pad_to_unpad_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB1, 1)(&oc, &ic,
                                                                                sel.data(), 2);
  EXPECT_EQ(ola, (std::vector<ub1>{2, 4}));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()), 6), "eedddd");
}

// Every entry of the three families, lookups included, allocates nothing.
TEST_F(SelectionGather, KernelsAllocateNothing) {
  std::vector<ub1> in(64 * 32, 1), out(64 * 32), la(64 * 8, 0), ola(64 * 8);
  std::vector<ub4> sel = {0, 3, 7, 40};
  vxlmqx_col_t ic{}, oc{};
  ic.data_vxlmqx_col = in.data();
  ic.la_vxlmqx_col = la.data();
  ic.pad_vxlmqx_col = 16;
  oc.data_vxlmqx_col = out.data();
  oc.la_vxlmqx_col = ola.data();
  for (ub4 r = 0; r < 64; ++r) la[r * 8] = static_cast<ub1>(r % 16);  // fits every width
  ub4 failures = 0;
  const size_t allocs = vxltest::AllocationsDuring([&] {
    for (const FixedType &ft : kFixedAxis)
      failures += vxlmpr_bvsel_fp_get(&reg_, ft.type)(&oc, &ic, sel.data(), 4);
    for (ub4 a : kLenWidths)
      for (ub4 nulls : {0u, 1u}) {
        failures += vxlmpr_bvsel_vlen_fp_get(&reg_, VlenType(a), nulls)(&oc, &ic, sel.data(), 4);
        failures += vxlmpr_bvsel_vlen_pad_to_unpad_fp_get(&reg_, VlenType(a), nulls)(&oc, &ic,
                                                                                     sel.data(), 4);
      }
  });
  EXPECT_EQ(allocs, 0u);
  EXPECT_EQ(failures, 0u);
}

}  // namespace

}  // namespace kernels_selection_gather_test
