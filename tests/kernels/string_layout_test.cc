// String layout conversion: length-array strings into padded slots and back, every table entry
// through the registry lookup, against a reference written here from the slot layout.
#include "kernels/string/string_layout.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "header_stack.h"
#include "types/encoding.h"

namespace kernels_string_layout_test {

namespace {

static_assert(std::endian::native == std::endian::little, "references write little-endian");

const ub4 kWidths[4] = {1, 2, 4, 8};
const ub4 kRowCounts[] = {0, 1, 63, 64, 65, 8192};

ub8 AllOnes(ub4 w) {
  return w == 8 ? ~0ull : (1ull << (8 * w)) - 1;
}
void PutUint(ub1 *p, ub4 w, ub8 v) {
  for (ub4 k = 0; k < w; ++k) p[k] = static_cast<ub1>(v >> (8 * k));
}
ub8 GetUint(const ub1 *p, ub4 w) {
  ub8 v = 0;
  for (ub4 k = 0; k < w; ++k) v |= static_cast<ub8>(p[k]) << (8 * k);
  return v;
}
vxlmpr_dtype VlenType(ub4 w) {
  return static_cast<vxlmpr_dtype>(VXLMPR_DTYPE_VLEN_LATYPE_UB1 + std::countr_zero(w));
}
vxlmpr_dtype PvcharType(ub4 w) {
  return static_cast<vxlmpr_dtype>(VXLMPR_DTYPE_PVCHAR_LTYPE_UB1 + std::countr_zero(w));
}

struct Row {
  bool null;
  std::string v;
};

// Rows of lengths 0..max_len; a share of NULLs, and some rows of `long_len` bytes.
std::vector<Row> MakeRows(std::mt19937_64 &rng, ub4 n, bool nulls, ub4 max_len, ub4 long_len) {
  std::vector<Row> rows(n);
  for (Row &r : rows) {
    r.null = nulls && rng() % 3 == 0;
    if (r.null) continue;
    const ub4 len = long_len != 0 && rng() % 7 == 0 ? long_len : rng() % (max_len + 1);
    for (ub4 k = 0; k < len; ++k) r.v.push_back(static_cast<char>(rng()));
  }
  return rows;
}

// An encoding stack of one padded-string header.
struct PvarStack {
  vxlotp_eh_pvar eh{};
  alignas(8) ub1 raw[sizeof(vxlotp_ehs) + sizeof(void *)]{};
  PvarStack(ub4 max_width, ub4 lwidth, ub4 width_bits) {
    eh.hdr_vxlotp_eh_pvar.type_vxlotp_eh = VXLOTP_ETYPE_PVAR;
    eh.hdr_vxlotp_eh_pvar.has_nulls_vxlotp_eh = TRUE;
    eh.max_width_vxlotp_eh_pvar = max_width;
    eh.length_width_vxlotp_eh_pvar = static_cast<vxlotp_lwidth>(lwidth);
    ehs()->nenc_vxlotp_ehs = 1;
    ehs()->width_vxlotp_ehs = width_bits;
    ehs()->encs_vxlotp_ehs[0] = &eh.hdr_vxlotp_eh_pvar;
  }
  PvarStack(const PvarStack &) = delete;
  vxlotp_ehs *ehs() { return reinterpret_cast<vxlotp_ehs *>(raw); }
};

// A length-array column of `rows` (entries of a bytes), data and entries `off` bytes past an
// aligned start.
struct VlenCol {
  std::vector<ub1> la, data;
  vxlmqx_col_t c{};
  VlenCol(const std::vector<Row> &rows, ub4 a, ub4 off) : la(rows.size() * a + off + 1, 0xEE) {
    data.assign(off, 0xEE);
    for (size_t i = 0; i < rows.size(); ++i) {
      PutUint(la.data() + off + i * a, a, rows[i].null ? AllOnes(a) : rows[i].v.size());
      if (!rows[i].null) data.insert(data.end(), rows[i].v.begin(), rows[i].v.end());
    }
    data.push_back(0xEE);
    c.la_vxlmqx_col = la.data() + off;
    c.data_vxlmqx_col = data.data() + off;
  }
};

// A backward NULL vector with random contents covering bits 0 .. start + n - 1.
struct NullVec {
  std::vector<ub1> buf;
  NullVec(std::mt19937_64 &rng, ub4 start, ub4 n) : buf((start + n + 7) / 8 + 2) {
    for (ub1 &b : buf) b = static_cast<ub1>(rng());
  }
  ub1 *Anchor() { return buf.data() + buf.size(); }
  void Put(ub4 bit, bool v) {
    ub1 &b = buf[buf.size() - (bit >> 3) - 1];
    b = static_cast<ub1>(v ? b | (1u << (bit & 7)) : b & ~(1u << (bit & 7)));
  }
  bool Get(ub4 bit) const { return (buf[buf.size() - (bit >> 3) - 1] >> (bit & 7)) & 1; }
};

class StringLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_decompress_vlen_fp_init(&reg_);
    vxlmpr_compress_vlen_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_decompress_vlen_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_compress_vlen_ctx, nullptr);
  }
  void TearDown() override {
    vxlmpr_decompress_vlen_fp_destroy(&reg_);
    vxlmpr_compress_vlen_fp_destroy(&reg_);
  }
  vxlmpr_decompress_vlen_fp Unpack(ub4 a, ub4 l, ub4 nulls) {
    return vxlmpr_decompress_vlen_fp_get(&reg_, VlenType(a), PvcharType(l), nulls);
  }
  vxlmpr_compress_vlen_fp Pack(ub4 l, ub4 a, ub4 nulls) {
    return vxlmpr_compress_vlen_fp_get(&reg_, PvcharType(l), VlenType(a), nulls);
  }
  vxlmpr_ctx_t reg_{};
};

// The record's axis lists, in the order the lookups and other readers of the table rely on.
TEST_F(StringLayout, AxisListsAndEntryOrder) {
  const auto *d = reg_.vxlmpr_decompress_vlen_ctx;
  const auto *p = reg_.vxlmpr_compress_vlen_ctx;
  for (ub4 k = 0; k < 4; ++k) {
    EXPECT_EQ(d->latypein_vxlmpr_decompress_vlen_ctx[k], VlenType(kWidths[k]));
    EXPECT_EQ(d->latypeout_vxlmpr_decompress_vlen_ctx[k], PvcharType(kWidths[k]));
    EXPECT_EQ(p->latypein_vxlmpr_compress_vlen_ctx[k], PvcharType(kWidths[k]));
    EXPECT_EQ(p->latypeout_vxlmpr_compress_vlen_ctx[k], VlenType(kWidths[k]));
  }
  for (ub4 k = 0; k < 32; ++k) {
    const ub4 x = kWidths[k / 8], y = kWidths[(k / 2) % 4], n = k % 2;
    EXPECT_EQ(d->fp_vxlmpr_decompress_vlen_ctx[k], Unpack(x, y, n)) << k;
    EXPECT_EQ(p->fp_vxlmpr_compress_vlen_ctx[k], Pack(x, y, n)) << k;
  }
  EXPECT_EQ(vxlmpr_decompress_vlen_fp_get(&reg_, VXLMPR_DTYPE_UB1, PvcharType(1), 0), nullptr);
  EXPECT_EQ(vxlmpr_compress_vlen_fp_get(&reg_, PvcharType(1), VlenType(1), 2), nullptr);
}

// Every entry over row counts, alignments, NULL start indexes 0..15, with and without NULLs,
// with values too long for their slot in some runs.
TEST_F(StringLayout, UnpackMatchesTheReference) {
  std::mt19937_64 rng(5);
  const ub4 w = 13;
  for (ub4 a : kWidths)
    for (ub4 l : kWidths)
      for (ub4 nulls : {0u, 1u})
        for (ub4 n : kRowCounts)
          for (ub4 start = 0; start < 16; ++start) {
            const ub4 off = start % 2;  // unaligned every other run
            const bool with_nulls = start % 4 < 2;
            const ub4 long_len = start % 8 == 7 ? w + 1 : 0;
            SCOPED_TRACE(testing::Message() << "A " << a << " L " << l << " nulls " << nulls
                                            << " n " << n << " start " << start);
            // The FALSE instances see no NULL rows; with_nulls sets the output's flag instead.
            const std::vector<Row> rows = MakeRows(rng, n, nulls && with_nulls, w, long_len);
            VlenCol in(rows, a, off);
            PvarStack stack(w, l, (w + l) * 8);
            const size_t slot = w + l;
            std::vector<ub1> out(n * slot + off + 1, 0xCD);
            NullVec nbv(rng, start, n);
            vxlmqx_col_t oc{};
            oc.data_vxlmqx_col = out.data() + off;
            oc.encstack_vxlmqx_col = stack.ehs();
            oc.has_nulls_vxlmqx_col = with_nulls ? TRUE : FALSE;
            oc.nullbitvec_startidx_vxlmqx_col = start;
            oc.nullbitvec_vxlmqx_col = nbv.Anchor();
            const vxlmqx_col_t oc_before = oc;

            std::vector<ub1> want = out;
            NullVec want_nbv = nbv;
            bool oor = false;
            for (ub4 i = 0; i < n; ++i) {
              ub1 *s = want.data() + off + i * slot;
              const Row &r = rows[i];
              ub8 stored = 0;
              if (!r.null && r.v.size() > w) {
                oor = true;
              } else if (!r.null) {
                stored = r.v.size();
                memcpy(s + l, r.v.data(), r.v.size());
              }
              PutUint(s, l, stored);
              if (nulls || with_nulls) want_nbv.Put(start + i, r.null);
            }
            vxlmpr_decompress_vlen_fp fn = Unpack(a, l, nulls);
            ASSERT_NE(fn, nullptr);
            EXPECT_EQ(fn(&in.c, nullptr, nullptr, &oc, n),
                      oor ? VXLMPR_DTYPE_RET_OUT_OF_RANGE : VXLMPR_DTYPE_RET_OK);
            ASSERT_EQ(out, want);
            ASSERT_EQ(nbv.buf, want_nbv.buf);
            EXPECT_EQ(memcmp(&oc, &oc_before, sizeof oc), 0);
          }
}

TEST_F(StringLayout, PackMatchesTheReference) {
  std::mt19937_64 rng(6);
  const ub4 w = 13;
  for (ub4 l : kWidths)
    for (ub4 a : kWidths)
      for (ub4 nulls : {0u, 1u})
        for (ub4 n : kRowCounts)
          for (ub4 start = 0; start < 16; ++start) {
            const ub4 off = start % 2;
            const bool with_nulls = start % 4 < 2;
            // A result without NULLs takes a NULL row as the empty string and fails the call.
            const bool out_nulls = start % 8 < 4;
            SCOPED_TRACE(testing::Message() << "L " << l << " A " << a << " nulls " << nulls
                                            << " n " << n << " start " << start);
            PvarStack stack(w, l, (w + l) * 8);
            const size_t slot = w + l;
            // Slots with random bytes behind each value; a NULL row keeps a real prefix, which
            // only the FALSE instances may read.
            std::vector<ub1> in(n * slot + off + 1);
            for (ub1 &b : in) b = static_cast<ub1>(rng());
            NullVec nbv(rng, start, n);
            std::vector<bool> is_null(n);
            std::vector<ub8> len(n);
            for (ub4 i = 0; i < n; ++i) {
              len[i] = rng() % (w + 1);
              PutUint(in.data() + off + i * slot, l, len[i]);
              is_null[i] = with_nulls && rng() % 3 == 0;
              nbv.Put(start + i, is_null[i]);
            }
            vxlmqx_col_t ic{};
            ic.data_vxlmqx_col = in.data() + off;
            ic.encstack_vxlmqx_col = stack.ehs();
            ic.has_nulls_vxlmqx_col = with_nulls ? TRUE : FALSE;
            ic.nullbitvec_startidx_vxlmqx_col = start;
            ic.nullbitvec_vxlmqx_col = nbv.Anchor();
            std::vector<ub1> la(n * a + off + 1, 0xCD), data(n * w + off + 1, 0xCD);
            vxlmqx_col_t oc{};
            oc.la_vxlmqx_col = la.data() + off;
            oc.data_vxlmqx_col = data.data() + off;
            oc.len_data_vxlmqx_col = n * w;
            oc.has_nulls_vxlmqx_col = out_nulls ? TRUE : FALSE;

            std::vector<ub1> want_la = la, want_data = data;
            size_t pos = off;
            bool lost_null = false;
            for (ub4 i = 0; i < n; ++i) {
              if (nulls && is_null[i]) {
                PutUint(want_la.data() + off + i * a, a, out_nulls ? AllOnes(a) : 0);
                lost_null = lost_null || !out_nulls;
                continue;
              }
              PutUint(want_la.data() + off + i * a, a, len[i]);
              memcpy(want_data.data() + pos, in.data() + off + i * slot + l, len[i]);
              pos += len[i];
            }
            const std::vector<ub1> in_before = in, nbv_before = nbv.buf;
            vxlmpr_compress_vlen_fp fn = Pack(l, a, nulls);
            ASSERT_NE(fn, nullptr);
            EXPECT_EQ(fn(&ic, nullptr, nullptr, &oc, n),
                      lost_null ? VXLMPR_DTYPE_RET_ERROR : VXLMPR_DTYPE_RET_OK);
            ASSERT_EQ(la, want_la);
            ASSERT_EQ(data, want_data);
            EXPECT_EQ(in, in_before);
            EXPECT_EQ(nbv.buf, nbv_before);
          }
}

// Unpack then pack gives back the same length array and bytes, for every pair of widths.
TEST_F(StringLayout, RoundTripOverAllLengthWidths) {
  std::mt19937_64 rng(7);
  const ub4 w = 40;
  for (ub4 a : kWidths)
    for (ub4 l : kWidths)
      for (ub4 nulls : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "A " << a << " L " << l << " nulls " << nulls);
        const ub4 n = 1000, start = 5;
        const std::vector<Row> rows = MakeRows(rng, n, nulls != 0, w, 0);
        VlenCol src(rows, a, 1);
        PvarStack stack(w, l, (w + l) * 8);
        std::vector<ub1> mid(n * (w + l) + 1);
        std::vector<ub1> nbv((n + start + 7) / 8);
        vxlmqx_col_t pc{};
        pc.data_vxlmqx_col = mid.data() + 1;
        pc.encstack_vxlmqx_col = stack.ehs();
        pc.has_nulls_vxlmqx_col = static_cast<boolean>(nulls);
        pc.nullbitvec_startidx_vxlmqx_col = start;
        pc.nullbitvec_vxlmqx_col = nbv.data() + nbv.size();
        ASSERT_EQ(Unpack(a, l, nulls)(&src.c, nullptr, nullptr, &pc, n), VXLMPR_DTYPE_RET_OK);
        std::vector<ub1> la(n * a), data(n * w);
        vxlmqx_col_t back{};
        back.la_vxlmqx_col = la.data();
        back.data_vxlmqx_col = data.data();
        back.len_data_vxlmqx_col = n * w;
        back.has_nulls_vxlmqx_col = static_cast<boolean>(nulls);
        ASSERT_EQ(Pack(l, a, nulls)(&pc, nullptr, nullptr, &back, n), VXLMPR_DTYPE_RET_OK);
        EXPECT_EQ(0, memcmp(la.data(), src.c.la_vxlmqx_col, n * a));
        const size_t bytes = src.data.size() - 2;  // the guard bytes either side
        EXPECT_EQ(0, memcmp(data.data(), src.c.data_vxlmqx_col, bytes));
      }
}

// A NULL row written by unpacking (prefix 0, bit set) packs as NULL only where NULLs are read;
// where they are read into a result without NULLs it is empty and the call fails.
TEST_F(StringLayout, UnpackedNullPacksAsEmptyWithoutNulls) {
  const std::vector<Row> rows = {{false, "ab"}, {true, ""}, {false, "c"}};
  VlenCol src(rows, 1, 0);
  PvarStack stack(4, 1, 40);
  std::vector<ub1> mid(15), nbv(1, 0);
  vxlmqx_col_t pc{};
  pc.data_vxlmqx_col = mid.data();
  pc.encstack_vxlmqx_col = stack.ehs();
  pc.has_nulls_vxlmqx_col = TRUE;
  pc.nullbitvec_vxlmqx_col = nbv.data() + 1;
  ASSERT_EQ(Unpack(1, 1, 1)(&src.c, nullptr, nullptr, &pc, 3), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(nbv[0], 0x02);
  std::vector<ub1> la(3), data(8, 0);
  vxlmqx_col_t oc{};
  oc.la_vxlmqx_col = la.data();
  oc.data_vxlmqx_col = data.data();
  oc.len_data_vxlmqx_col = 8;
  oc.has_nulls_vxlmqx_col = TRUE;
  ASSERT_EQ(Pack(1, 1, 1)(&pc, nullptr, nullptr, &oc, 3), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(la, (std::vector<ub1>{2, 255, 1}));
  oc.has_nulls_vxlmqx_col = FALSE;
  ASSERT_EQ(Pack(1, 1, 0)(&pc, nullptr, nullptr, &oc, 3), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(la, (std::vector<ub1>{2, 0, 1}));
  EXPECT_EQ(std::string(data.begin(), data.begin() + 3), "abc");
  la.assign(3, 0xCD);
  ASSERT_EQ(Pack(1, 1, 1)(&pc, nullptr, nullptr, &oc, 3), VXLMPR_DTYPE_RET_ERROR);
  EXPECT_EQ(la, (std::vector<ub1>{2, 0, 1}));
  EXPECT_EQ(std::string(data.begin(), data.begin() + 3), "abc");
}

// Unpacking: exactly W fits, W + 1 is reported and skipped so the next row is still right; with
// W beyond what a 1-byte prefix holds, a longer value is reported rather than cut. Without the
// NULL axis, an all-ones length is only a length.
TEST_F(StringLayout, UnpackReportsValuesThatDoNotFit) {
  struct Case {
    ub4 w, l;
    std::vector<ub4> lens;
    std::vector<ub8> want;  // stored prefixes
    bool oor;
  };
  const Case cases[] = {
      {5, 1, {5, 6, 2}, {5, 0, 2}, true},
      {5, 8, {0, 5}, {0, 5}, false},
      {300, 1, {255, 256, 300, 3}, {255, 0, 0, 3}, true},
      {300, 2, {300, 256}, {300, 256}, false},
      {300, 1, {255}, {255}, false},  // all ones of a 1-byte length, NULL axis FALSE
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "W " << c.w << " L " << c.l);
    std::vector<Row> rows;
    for (size_t i = 0; i < c.lens.size(); ++i)
      rows.push_back({false, std::string(c.lens[i], 'a' + i)});
    VlenCol in(rows, 2, 0);
    PvarStack stack(c.w, c.l, (c.w + c.l) * 8);
    const size_t slot = c.w + c.l;
    std::vector<ub1> out(rows.size() * slot, 0xCD);
    vxlmqx_col_t oc{};
    oc.data_vxlmqx_col = out.data();
    oc.encstack_vxlmqx_col = stack.ehs();
    EXPECT_EQ(Unpack(2, c.l, 0)(&in.c, nullptr, nullptr, &oc, rows.size()),
              c.oor ? VXLMPR_DTYPE_RET_OUT_OF_RANGE : VXLMPR_DTYPE_RET_OK);
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(GetUint(out.data() + i * slot, c.l), c.want[i]) << i;
      if (c.want[i] != 0) {
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data() + i * slot + c.l), c.want[i]),
                  rows[i].v);
      }
    }
  }
  // A 1-byte length of 255 under the FALSE NULL axis is a length, too long for W = 5.
  std::vector<ub1> la = {255}, data(300, 'x'), out(6, 0xCD);
  vxlmqx_col_t ic{}, oc{};
  ic.la_vxlmqx_col = la.data();
  ic.data_vxlmqx_col = data.data();
  PvarStack stack(5, 1, 48);
  oc.data_vxlmqx_col = out.data();
  oc.encstack_vxlmqx_col = stack.ehs();
  EXPECT_EQ(Unpack(1, 1, 0)(&ic, nullptr, nullptr, &oc, 1), VXLMPR_DTYPE_RET_OUT_OF_RANGE);
  EXPECT_EQ(out[0], 0);
}

// Packing: a length the output entry cannot hold (or holds only as the NULL marker) is
// reported and the row becomes empty; the rows behind it are intact. The slot size is the
// encoding's row width rounded up to whole bytes.
TEST_F(StringLayout, PackReportsLengthsTheEntryCannotHold) {
  const ub4 w = 300, l = 2, slot = 303;  // 2417 bits round up to 303 bytes
  PvarStack stack(w, l, 2417);
  const std::vector<ub4> lens = {300, 255, 254, 10};
  std::vector<ub1> in(lens.size() * slot);
  for (size_t i = 0; i < lens.size(); ++i) {
    PutUint(in.data() + i * slot, l, lens[i]);
    memset(in.data() + i * slot + l, static_cast<int>('a' + i), lens[i]);
  }
  vxlmqx_col_t ic{};
  ic.data_vxlmqx_col = in.data();
  ic.encstack_vxlmqx_col = stack.ehs();
  std::vector<ub1> la1(4), la2(8), data(1200, 0);
  vxlmqx_col_t oc{};
  oc.la_vxlmqx_col = la1.data();
  oc.data_vxlmqx_col = data.data();
  oc.len_data_vxlmqx_col = static_cast<ub4>(data.size());
  EXPECT_EQ(Pack(2, 1, 0)(&ic, nullptr, nullptr, &oc, 4), VXLMPR_DTYPE_RET_OUT_OF_RANGE);
  EXPECT_EQ(la1, (std::vector<ub1>{0, 0, 254, 10}));
  EXPECT_EQ(data[0], 'c');
  EXPECT_EQ(data[253], 'c');
  EXPECT_EQ(data[254], 'd');
  EXPECT_EQ(data[263], 'd');
  EXPECT_EQ(data[264], 0);
  oc.la_vxlmqx_col = la2.data();
  EXPECT_EQ(Pack(2, 2, 0)(&ic, nullptr, nullptr, &oc, 4), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(GetUint(la2.data(), 2), 300u);
  EXPECT_EQ(data[300 + 255 + 254], 'd');
}

// Packing writes through the string families' shared result rule and never reads past a slot:
// a prefix past its slot's value area, or a slot narrower than its prefix, leaves the row
// unstored and fails the call (ERROR, which wins over OUT_OF_RANGE); a NULL row into a result
// without NULLs is empty, ERROR; a value past the data area or the declared width of the
// result's header is not stored, OUT_OF_RANGE. Slots and the data area are allocated to their
// exact size, so a read or write past either shows under the address sanitizer.
TEST_F(StringLayout, PackWritesByTheSharedResultRule) {
  constexpr ub8 kMarker = 0xFFFF, kSkip = ~ub8{0};  // kSkip: a NULL row (bit set)
  struct Case {
    const char *what;
    ub4 slot;                 // bytes; the value area is slot - 2
    std::vector<ub8> prefix;  // per row
    bool out_nulls;
    ub4 room;
    ub4 declared;  // the result header's max width; 0: no header
    std::vector<ub8> want;
    ub1 rc;
  };
  // clang-format off
  const Case cases[] = {
      {"a prefix far past its slot",
       14, {3, 60000, 2}, true, 64, 0, {3, kMarker, 2}, VXLMPR_DTYPE_RET_ERROR},
      {"a prefix one past the value area",
       14, {12, 13, 1}, false, 64, 0, {12, 0, 1}, VXLMPR_DTYPE_RET_ERROR},
      {"a NULL row into a result without NULLs",
       14, {3, kSkip, 2}, false, 64, 0, {3, 0, 2}, VXLMPR_DTYPE_RET_ERROR},
      {"a NULL row into a result with NULLs",
       14, {3, kSkip, 2}, true, 64, 0, {3, kMarker, 2}, VXLMPR_DTYPE_RET_OK},
      {"values past the data area",
       14, {3, 2, 1}, true, 4, 0, {3, kMarker, 1}, VXLMPR_DTYPE_RET_OUT_OF_RANGE},
      {"values past the declared width",
       14, {3, 2, 0}, true, 64, 2, {kMarker, 2, 0}, VXLMPR_DTYPE_RET_OUT_OF_RANGE},
      {"values past the declared width, no NULLs",
       14, {3, 2, 0}, false, 64, 2, {0, 2, 0}, VXLMPR_DTYPE_RET_OUT_OF_RANGE},
      {"a value at the declared width", 14, {12, 5}, false, 64, 12, {12, 5}, VXLMPR_DTYPE_RET_OK},
      {"ERROR wins over OUT_OF_RANGE",
       14, {3, 60000}, true, 64, 2, {kMarker, kMarker}, VXLMPR_DTYPE_RET_ERROR},
      {"a slot narrower than its prefix",
       1, {0, 0}, true, 64, 0, {kMarker, kMarker}, VXLMPR_DTYPE_RET_ERROR},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const ub4 n = static_cast<ub4>(c.prefix.size());
    PvarStack stack(c.slot >= 2 ? c.slot - 2 : 0, 2, c.slot * 8);
    std::vector<ub1> in(size_t{n} * c.slot, 0);
    std::mt19937_64 rng(1);
    NullVec nbv(rng, 0, n);
    std::string want_data;
    for (ub4 i = 0; i < n; ++i) {
      ub1 *slot = in.data() + size_t{i} * c.slot;
      nbv.Put(i, c.prefix[i] == kSkip);
      if (c.prefix[i] != kSkip && c.slot >= 2) {
        PutUint(slot, 2, c.prefix[i]);
        memset(slot + 2, 'a' + static_cast<int>(i), c.slot - 2);
      }
      if (c.want[i] != kMarker) want_data.append(c.want[i], static_cast<char>('a' + i));
    }
    vxlmqx_col_t ic{};
    ic.data_vxlmqx_col = in.data();
    ic.encstack_vxlmqx_col = stack.ehs();
    ic.has_nulls_vxlmqx_col = TRUE;
    ic.nullbitvec_vxlmqx_col = nbv.Anchor();
    vxltest::HeaderStack out_stack(VXLOTP_ETYPE_VAR);
    vxltest::HeaderStack::Varlen(out_stack, 0, c.declared);
    std::vector<ub1> la(size_t{n} * 2, 0xCD);
    std::vector<ub1> data(c.room, 0xCD);
    vxlmqx_col_t oc{};
    oc.la_vxlmqx_col = la.data();
    oc.data_vxlmqx_col = data.data();
    oc.len_data_vxlmqx_col = c.room;
    oc.has_nulls_vxlmqx_col = c.out_nulls ? TRUE : FALSE;
    if (c.declared != 0) oc.encstack_vxlmqx_col = out_stack.ehs();
    EXPECT_EQ(Pack(2, 2, 1)(&ic, nullptr, nullptr, &oc, n), c.rc);
    for (ub4 i = 0; i < n; ++i) EXPECT_EQ(GetUint(la.data() + 2 * i, 2), c.want[i]) << i;
    EXPECT_EQ(std::string(data.begin(), data.begin() + static_cast<long>(want_data.size())),
              want_data);
  }
}

// Every entry, lookups included, allocates nothing.
TEST_F(StringLayout, KernelsAllocateNothing) {
  const ub4 lens[4] = {3, 0, 5, 1};
  const char text[] = "abcdefghi";
  PvarStack stack(8, 8, 128);
  std::vector<ub1> in_la(32), slots(4 * 16), nbv(2), out_la(32), out_data(32);
  vxlmqx_col_t ic{}, pc{}, oc{};
  ic.la_vxlmqx_col = in_la.data();
  ic.data_vxlmqx_col = reinterpret_cast<ub1 *>(const_cast<char *>(text));
  pc.data_vxlmqx_col = slots.data();
  pc.encstack_vxlmqx_col = stack.ehs();
  pc.nullbitvec_vxlmqx_col = nbv.data() + nbv.size();
  oc.la_vxlmqx_col = out_la.data();
  oc.data_vxlmqx_col = out_data.data();
  oc.len_data_vxlmqx_col = static_cast<ub4>(out_data.size());
  oc.has_nulls_vxlmqx_col = TRUE;
  ub4 failures = 0;
  const size_t allocs = vxltest::AllocationsDuring([&] {
    for (ub4 a : kWidths)
      for (ub4 l : kWidths)
        for (ub4 nulls : {0u, 1u}) {
          for (ub4 i = 0; i < 4; ++i) PutUint(in_la.data() + i * a, a, lens[i]);
          stack.ehs()->width_vxlotp_ehs = (8 + l) * 8;
          failures += Unpack(a, l, nulls)(&ic, nullptr, nullptr, &pc, 4);
          failures += Pack(l, a, nulls)(&pc, nullptr, nullptr, &oc, 4);
        }
  });
  EXPECT_EQ(allocs, 0u);
  EXPECT_EQ(failures, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out_data.data()), 9), "abcdefghi");
}

}  // namespace

}  // namespace kernels_string_layout_test
