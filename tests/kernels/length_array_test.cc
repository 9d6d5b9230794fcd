// Length-array kernels through their lookups, against reference models written here: every
// table entry over row counts 0, 1, 63, 64, 65 and 8192, arrays at aligned and odd addresses,
// with and without NULL markers, and no allocation while they run.
#include "kernels/string/length_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alloc_counter.h"

namespace kernels_length_array_test {

namespace {

constexpr ub4 kRowCounts[] = {0, 1, 63, 64, 65, 8192};
constexpr vxlmpr_dtype kLaTypes[] = {VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                                     VXLMPR_DTYPE_VLEN_LATYPE_UB4, VXLMPR_DTYPE_VLEN_LATYPE_UB8};

size_t WidthOf(vxlmpr_dtype la) {
  return size_t{1} << (la - VXLMPR_DTYPE_VLEN_LATYPE_UB1);
}
ub8 AllOnes(size_t width) {
  return width == 8 ? ~ub8{0} : (ub8{1} << (8 * width)) - 1;
}

// A length array of `width`-byte entries placed `shift` bytes into its buffer, with room to
// spare behind it.
struct LenArray {
  size_t width;
  size_t shift;
  std::vector<ub1> buf;
  LenArray(const std::vector<ub8> &entries, size_t w, size_t s)
      : width(w), shift(s), buf(s + entries.size() * w + 16, 0xcd) {
    for (size_t i = 0; i < entries.size(); ++i) memcpy(at() + i * w, &entries[i], w);
  }
  ub1 *at() { return buf.data() + shift; }
};

// Lengths below `maxlen`; with nulls, about one row in five carries the marker.
std::vector<ub8> MakeEntries(ub4 n, size_t width, bool with_nulls, ub4 maxlen, ub4 seed) {
  std::mt19937 rng(seed);
  std::vector<ub8> e(n);
  for (auto &x : e) {
    x = rng() % maxlen;
    if (with_nulls && rng() % 5 == 0) x = AllOnes(width);
  }
  return e;
}

class LengthArray : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_rowsel_vlen_fp_init(&reg_);
    vxlmpr_vlen_pack_fp_init(&reg_);
    vxlmpr_len_2_pla_fp_init(&reg_);
  }
  void TearDown() override {
    vxlmpr_rowsel_vlen_fp_destroy(&reg_);
    vxlmpr_vlen_pack_fp_destroy(&reg_);
    vxlmpr_len_2_pla_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_rowsel_vlen_ctx, nullptr);
    EXPECT_EQ(reg_.vxlmpr_vlen_pack_ctx, nullptr);
    EXPECT_EQ(reg_.vxlmpr_len_2_pla_ctx, nullptr);
  }
  vxlmpr_ctx_t reg_{};
};

// ---- rowsel_vlen ----

struct Sel {
  ub4 rows, bytes;
  bool operator==(const Sel &o) const { return rows == o.rows && bytes == o.bytes; }
};
std::ostream &operator<<(std::ostream &os, const Sel &s) {
  return os << "{rows " << s.rows << ", bytes " << s.bytes << "}";
}

Sel RowselModel(const std::vector<ub8> &e, size_t width, bool nulls, ub4 offset, ub4 maxrows,
                ub4 maxbytes) {
  ub8 total = 0;
  for (ub4 i = 0; i < maxrows; ++i) {
    ub8 len = (nulls && e[offset + i] == AllOnes(width)) ? 0 : e[offset + i];
    if (len > maxbytes || total + len > maxbytes) return {i, static_cast<ub4>(total)};
    total += len;
  }
  return {maxrows, static_cast<ub4>(total)};
}

Sel RunRowsel(vxlmpr_rowsel_vlen_fp fn, ub1 *la, ub4 offset, ub4 maxrows, ub4 maxbytes) {
  Sel s{0xdead, 0xbeef};
  EXPECT_EQ(fn(la, offset, maxrows, maxbytes, &s.rows, &s.bytes), VXLMPR_DTYPE_RET_OK);
  return s;
}

TEST_F(LengthArray, RowselMatchesTheBudgetModelOnEveryEntry) {
  for (vxlmpr_dtype la : kLaTypes) {
    for (ub4 nulls : {0u, 1u}) {
      const size_t w = WidthOf(la);
      for (ub4 n : kRowCounts) {
        for (size_t shift : {size_t{0}, size_t{1}}) {
          for (bool with_nulls : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "latype " << la << " nulls " << nulls << " rows " << n << " shift "
                         << shift << " markers " << with_nulls);
            const ub4 offset = n > 5 ? 5 : 0;
            const ub4 maxrows = n - offset;
            auto e = MakeEntries(n, w, with_nulls, w == 1 ? 200 : 1000, n * 7 + nulls);
            LenArray arr(e, w, shift);
            ub8 all = RowselModel(e, w, nulls, offset, maxrows, ~0u).bytes;
            for (ub4 budget : {0u, static_cast<ub4>(all / 2), static_cast<ub4>(all), ~0u}) {
              Sel want = RowselModel(e, w, nulls, offset, maxrows, budget);
              Sel got{};
              vxlmpr_rowsel_vlen_fp fn = nullptr;
              EXPECT_EQ(vxltest::AllocationsDuring([&] {
                          fn = vxlmpr_rowsel_vlen_fp_get(&reg_, la, nulls);
                          if (fn != nullptr) got = RunRowsel(fn, arr.at(), offset, maxrows, budget);
                        }),
                        0u);
              ASSERT_NE(fn, nullptr);
              EXPECT_EQ(got, want) << "budget " << budget;
            }
          }
        }
      }
    }
  }
}

TEST_F(LengthArray, RowselBudgetEdges) {
  struct Case {
    vxlmpr_dtype la;
    ub4 nulls;
    std::vector<ub8> entries;
    ub4 offset, maxrows, maxbytes;
    Sel want;
  };
  const Case cases[] = {
      // The total may equal the budget.
      {VXLMPR_DTYPE_VLEN_LATYPE_UB2, 0, {3, 4, 5}, 0, 3, 7, {2, 7}},
      // The row that does not fit ends the walk, even when a later one would fit.
      {VXLMPR_DTYPE_VLEN_LATYPE_UB2, 0, {3, 4, 1}, 0, 3, 6, {1, 3}},
      {VXLMPR_DTYPE_VLEN_LATYPE_UB4, 0, {3, 4, 5}, 0, 3, 2, {0, 0}},
      // NULL rows cost nothing...
      {VXLMPR_DTYPE_VLEN_LATYPE_UB1, 1, {255, 255, 4}, 0, 3, 3, {2, 0}},
      // ...unless the instance takes markers as lengths.
      {VXLMPR_DTYPE_VLEN_LATYPE_UB1, 0, {255, 1}, 0, 2, 300, {2, 256}},
      {VXLMPR_DTYPE_VLEN_LATYPE_UB1, 0, {255, 1}, 0, 2, 200, {0, 0}},
      // The walk starts at entry `offset`.
      {VXLMPR_DTYPE_VLEN_LATYPE_UB8, 1, {9, 9, 9, 9, 9, 1, 2, 3}, 5, 3, 100, {3, 6}},
      // An 8-byte length of 4 GiB or more never fits a ub4 budget (its low 32 bits would).
      {VXLMPR_DTYPE_VLEN_LATYPE_UB8, 0, {10, ub8{1} << 32, 5}, 0, 3, 100, {1, 10}},
      {VXLMPR_DTYPE_VLEN_LATYPE_UB4, 0, {10, 0xfffffffa, 5}, 0, 3, 100, {1, 10}},
  };
  for (const Case &c : cases) {
    LenArray arr(c.entries, WidthOf(c.la), 0);
    EXPECT_EQ(RunRowsel(vxlmpr_rowsel_vlen_fp_get(&reg_, c.la, c.nulls), arr.at(), c.offset,
                        c.maxrows, c.maxbytes),
              c.want)
        << "latype " << c.la << " first entry " << c.entries[0];
  }
}

TEST_F(LengthArray, RowselWithNoRowsReadsNothing) {
  for (vxlmpr_dtype la : kLaTypes)
    for (ub4 nulls : {0u, 1u})
      EXPECT_EQ(RunRowsel(vxlmpr_rowsel_vlen_fp_get(&reg_, la, nulls), nullptr, 0, 0, 10),
                (Sel{0, 0}));
}

// ---- vlen_pack ----

// A padded column: row r's value at r * pad, its bytes drawn from the row number so that a
// misplaced byte shows; slot bytes behind the value hold filler.
struct Padded {
  std::vector<ub1> data;
  std::vector<ub1> expect;  // the packed values
  Padded(const std::vector<ub8> &e, size_t width, bool nulls, ub4 pad, size_t shift) {
    data.assign(shift + e.size() * pad + 8, 0xee);
    for (size_t r = 0; r < e.size(); ++r) {
      bool is_null = nulls && e[r] == AllOnes(width);
      ub4 len = is_null ? 0 : static_cast<ub4>(e[r]);
      for (ub4 b = 0; b < len; ++b) {
        ub1 v = static_cast<ub1>(r * 31 + b);
        data[shift + r * pad + b] = v;
        expect.push_back(v);
      }
    }
  }
};

TEST_F(LengthArray, PackMatchesTheConcatenationOnEveryEntry) {
  for (vxlmpr_dtype la : kLaTypes) {
    for (ub4 nulls : {0u, 1u}) {
      const size_t w = WidthOf(la);
      for (ub4 n : kRowCounts) {
        for (size_t shift : {size_t{0}, size_t{1}}) {
          // Markers only where the instance knows them: elsewhere they would be lengths far
          // beyond the slot.
          for (bool with_nulls : {false, nulls != 0}) {
            SCOPED_TRACE(testing::Message()
                         << "latype " << la << " nulls " << nulls << " rows " << n << " shift "
                         << shift << " markers " << with_nulls);
            const ub4 pad = 12;
            auto e = MakeEntries(n, w, with_nulls, pad + 1, n + shift);
            Padded col(e, w, nulls, pad, shift);
            LenArray arr(e, w, shift);
            std::vector<ub1> before = col.data;
            vxlmqx_col_t c{};
            c.data_vxlmqx_col = col.data.data() + shift;
            c.pad_vxlmqx_col = pad;
            c.la_vxlmqx_col = arr.at();
            vxlmpr_vlen_pack_fp fn = nullptr;
            ub1 rc = 0xff;
            EXPECT_EQ(vxltest::AllocationsDuring([&] {
                        fn = vxlmpr_vlen_pack_fp_get(&reg_, la, nulls);
                        if (fn != nullptr) rc = fn(&c, n);
                      }),
                      0u);
            ASSERT_NE(fn, nullptr);
            EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
            // The packed values from the start; every byte behind them as it was.
            std::vector<ub1> want = before;
            if (n > 0) std::copy(col.expect.begin(), col.expect.end(), want.begin() + shift);
            EXPECT_EQ(col.data, want);
            EXPECT_EQ(c.used_data_vxlmqx_col, 0u);  // the caller's to set
          }
        }
      }
    }
  }
}

TEST_F(LengthArray, PackSmallColumns) {
  struct Case {
    const char *what;
    vxlmpr_dtype la;
    ub4 nulls;
    std::vector<ub8> entries;
    std::string data, want;
  };
  const Case cases[] = {
      {"slots of 4: the values back to back, followed by what was there",
       VXLMPR_DTYPE_VLEN_LATYPE_UB1,
       0,
       {2, 3, 1},
       "ab..cde.f...",
       "abcdefe.f..."},
      {"a leading NULL row: row 1's bytes move to byte 0",
       VXLMPR_DTYPE_VLEN_LATYPE_UB2,
       1,
       {0xffff, 2},
       "....xy..",
       "xy..xy.."},
      {"full slots stay as they are",
       VXLMPR_DTYPE_VLEN_LATYPE_UB8,
       0,
       {4, 4},
       "abcdefgh",
       "abcdefgh"},
      {"one row stays as it is", VXLMPR_DTYPE_VLEN_LATYPE_UB4, 1, {1}, "abcdefgh", "abcdefgh"},
  };
  for (const Case &c : cases) {
    std::string d = c.data;
    LenArray arr(c.entries, WidthOf(c.la), 0);
    vxlmqx_col_t col{};
    col.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.data());
    col.pad_vxlmqx_col = 4;
    col.la_vxlmqx_col = arr.at();
    EXPECT_EQ(
        vxlmpr_vlen_pack_fp_get(&reg_, c.la, c.nulls)(&col, static_cast<ub4>(c.entries.size())),
        VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(d, c.want) << c.what;
  }
}

// The named instances are the table's.
TEST_F(LengthArray, NamedPackInstancesBehaveAsTheirEntries) {
  using Named = ub1 (*)(vxlmqx_col_t *, ub4);
  const Named named[] = {&vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB1_FALSE,
                         &vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB1_TRUE,
                         &vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB2_FALSE,
                         &vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB2_TRUE,
                         &vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB4_FALSE,
                         &vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB4_TRUE,
                         &vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB8_FALSE,
                         &vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB8_TRUE};
  for (int k = 0; k < 8; ++k) {
    const size_t w = WidthOf(kLaTypes[k / 2]);
    const bool nulls = k % 2 == 1;
    // A marker in row 1 for the TRUE instances; the FALSE ones would take it as a length.
    std::vector<ub8> e = {2, nulls ? AllOnes(w) : 1, 3};
    Padded col(e, w, nulls, 4, 0);
    LenArray arr(e, w, 0);
    vxlmqx_col_t c{};
    c.data_vxlmqx_col = col.data.data();
    c.pad_vxlmqx_col = 4;
    c.la_vxlmqx_col = arr.at();
    EXPECT_EQ(named[k](&c, 3), VXLMPR_DTYPE_RET_OK);
    EXPECT_TRUE(std::equal(col.expect.begin(), col.expect.end(), col.data.begin())) << k;
  }
}

// ---- len_2_pla ----

TEST_F(LengthArray, OffsetsMatchThePrefixSumsOnEveryEntry) {
  for (ub4 lt : {0u, 1u}) {
    for (ub4 pt : {0u, 1u}) {
      const size_t lw = lt == 0 ? 1 : 2, ow = pt == 0 ? 2 : 4;
      for (ub4 n : kRowCounts) {
        for (size_t shift : {size_t{0}, size_t{1}}) {
          for (bool with_nulls : {false, true}) {
            SCOPED_TRACE(testing::Message() << "latype " << lt << " platype " << pt << " rows " << n
                                            << " shift " << shift << " markers " << with_nulls);
            // Long lengths so that the 2-byte offsets wrap over 8192 rows.
            auto e = MakeEntries(n, lw, with_nulls, lw == 1 ? 250 : 60000, n + lt * 2 + pt);
            LenArray arr(e, lw, shift);
            std::vector<ub1> pla(shift + (n == 0 ? 1 : n) * ow + 16, 0xab);
            std::vector<ub1> want = pla;
            ub8 off = 0;
            for (ub4 i = 0; i < (n == 0 ? 1 : n); ++i) {
              if (i > 0) off += e[i - 1] == AllOnes(lw) ? 0 : e[i - 1];
              ub8 o = ow == 2 ? off & 0xffff : off & 0xffffffff;
              memcpy(want.data() + shift + i * ow, &o, ow);
            }
            vxlmqx_col_t c{};
            c.la_vxlmqx_col = arr.at();
            c.pla_vxlmqx_col = pla.data() + shift;
            vxlmpr_len_2_pla_fp fn = nullptr;
            ub1 rc = 0xff;
            EXPECT_EQ(vxltest::AllocationsDuring([&] {
                        fn = vxlmpr_len_2_pla_fp_get(&reg_, lt, pt);
                        if (fn != nullptr) rc = fn(&c, n);
                      }),
                      0u);
            ASSERT_NE(fn, nullptr);
            EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
            EXPECT_EQ(pla, want);
          }
        }
      }
    }
  }
}

TEST_F(LengthArray, OffsetsSmallColumns) {
  struct Case {
    const char *what;
    ub4 latype, platype;  // 0: 1-byte lengths / 2-byte offsets, 1: 2-byte / 4-byte
    std::vector<ub8> entries;
    ub4 nrows;
    std::vector<ub4> want;  // the offsets, then the entry behind them (untouched: 9)
  };
  const Case cases[] = {
      {"the last length is not read", 0, 0, {3, 0, 5, 7}, 4, {0, 3, 3, 8, 9}},
      {"a NULL row counts 0 bytes: the rows behind it start where it does",
       1,
       1,
       {4, 0xffff, 2, 1},
       4,
       {0, 4, 4, 6, 9}},
      {"sums wrap in the offset width", 1, 0, {65534, 3}, 3, {0, 65534, 1, 9}},
      {"no rows: entry 0 alone, no length read", 1, 1, {}, 0, {0, 9}},
      {"one row: entry 0 alone, no length read", 1, 1, {}, 1, {0, 9}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const size_t ow = c.platype == 0 ? 2 : 4;
    LenArray arr(c.entries, c.latype == 0 ? 1 : 2, 0);
    std::vector<ub1> pla(c.want.size() * ow);
    for (size_t i = 0; i < c.want.size(); ++i) {
      const ub4 nine = 9;
      memcpy(pla.data() + i * ow, &nine, ow);
    }
    vxlmqx_col_t col{};
    col.la_vxlmqx_col = c.entries.empty() ? nullptr : arr.at();
    col.pla_vxlmqx_col = pla.data();
    EXPECT_EQ(vxlmpr_len_2_pla_fp_get(&reg_, c.latype, c.platype)(&col, c.nrows),
              VXLMPR_DTYPE_RET_OK);
    std::vector<ub4> got(c.want.size(), 0);
    for (size_t i = 0; i < got.size(); ++i) memcpy(&got[i], pla.data() + i * ow, ow);
    EXPECT_EQ(got, c.want);
  }
  // The read accessor's named instance is the table's (2-byte lengths, 4-byte offsets).
  std::vector<ub8> e = {4, 0xffff, 2, 1};
  LenArray arr(e, 2, 0);
  ub4 pla[4] = {9, 9, 9, 9};
  vxlmqx_col_t col{};
  col.la_vxlmqx_col = arr.at();
  col.pla_vxlmqx_col = reinterpret_cast<ub1 *>(pla);
  vxlmpr_len_2_pla_ub2_ub4(&col, 4);
  EXPECT_EQ(std::vector<ub4>(pla, pla + 4), (std::vector<ub4>{0, 4, 4, 6}));
}

TEST_F(LengthArray, LookupsRefuseValuesOffTheirAxes) {
  EXPECT_EQ(vxlmpr_rowsel_vlen_fp_get(&reg_, VXLMPR_DTYPE_UB1, 0), nullptr);
  EXPECT_EQ(vxlmpr_vlen_pack_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB1, 2), nullptr);
  EXPECT_EQ(vxlmpr_len_2_pla_fp_get(&reg_, 2, 0), nullptr);
}

}  // namespace

}  // namespace kernels_length_array_test
