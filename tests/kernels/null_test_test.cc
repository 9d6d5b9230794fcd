// IS NULL and IS NOT NULL through the four lookups, against a bit-by-bit reference model:
// every table entry, row counts 0, 1, 63, 64, 65 and 8192, NULL vectors starting at bits 0 to
// 15, buffers at aligned and odd addresses, with and without NULLs, and no allocation.
#include "kernels/truth/null_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "alloc_counter.h"
#include "padded_stack.h"

namespace kernels_null_test_test {

namespace {

constexpr ub4 kRowCounts[] = {0, 1, 10, 63, 64, 65, 8192};
constexpr vxlmpr_dtype kFixedTypes[] = {
    VXLMPR_DTYPE_UB1,      VXLMPR_DTYPE_UB2,      VXLMPR_DTYPE_UB4,      VXLMPR_DTYPE_UB8,
    VXLMPR_DTYPE_SB1,      VXLMPR_DTYPE_SB2,      VXLMPR_DTYPE_SB4,      VXLMPR_DTYPE_SB8,
    VXLMPR_DTYPE_FLOAT,    VXLMPR_DTYPE_DOUBLE,   VXLMPR_DTYPE_DSB16,    VXLMPR_DTYPE_DSB32,
    VXLMPR_DTYPE_DICT_1_0, VXLMPR_DTYPE_DICT_1_1, VXLMPR_DTYPE_DICT_2_0, VXLMPR_DTYPE_DICT_2_1,
    VXLMPR_DTYPE_DICT_2_2, VXLMPR_DTYPE_DICT_4_0, VXLMPR_DTYPE_DICT_4_1, VXLMPR_DTYPE_DICT_4_2,
    VXLMPR_DTYPE_DICT_4_4, VXLMPR_DTYPE_DICT_8_0, VXLMPR_DTYPE_DICT_8_1, VXLMPR_DTYPE_DICT_8_2,
    VXLMPR_DTYPE_DICT_8_4};
constexpr vxlmpr_dtype kLaTypes[] = {VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                                     VXLMPR_DTYPE_VLEN_LATYPE_UB4, VXLMPR_DTYPE_VLEN_LATYPE_UB8};
constexpr ub1 kOldOutput = 0x5a;  // what the output buffer holds before a call
constexpr size_t kGuard = 8;      // bytes behind the output that must stay as they were

ub4 OutLen(ub4 nrows) {
  return (nrows + 7) / 8;
}

// A backward NULL vector of random bits whose anchor sits `shift` bytes below its buffer's
// end; covers bits 0 .. nbits - 1.
struct NullVec {
  std::vector<ub1> buf;
  size_t shift;
  NullVec(ub4 nbits, size_t s, bool any_null, ub4 seed) : buf(nbits / 8 + 2 + s), shift(s) {
    std::mt19937 rng(seed);
    for (auto &b : buf) b = any_null ? static_cast<ub1>(rng()) : 0;
  }
  ub1 *anchor() { return buf.data() + buf.size() - shift; }
  bool Bit(ub4 b) { return (*(anchor() - (b >> 3) - 1) >> (b & 7)) & 1; }
};

// The output column's buffer: `shift` bytes in, old contents kOldOutput, guard bytes behind.
struct OutBuf {
  std::vector<ub1> buf;
  size_t shift;
  vxlmqx_col_t col{};
  OutBuf(ub4 nrows, size_t s) : buf(s + OutLen(nrows) + kGuard, kOldOutput), shift(s) {
    col.data_vxlmqx_col = buf.data() + s;
    col.used_data_vxlmqx_col = 77;
    col.len_data_vxlmqx_col = 88;
    col.has_nulls_vxlmqx_col = TRUE;
    col.nullbitvec_startidx_vxlmqx_col = 3;
  }
  std::vector<ub1> Result(ub4 nrows) {
    return std::vector<ub1>(buf.begin() + shift, buf.begin() + shift + OutLen(nrows));
  }
  // Nothing outside the result was written, and no member of the record.
  void ExpectUntouchedOutside(ub4 nrows) {
    for (size_t i = 0; i < shift; ++i) EXPECT_EQ(buf[i], kOldOutput);
    for (size_t i = shift + OutLen(nrows); i < buf.size(); ++i) EXPECT_EQ(buf[i], kOldOutput);
    EXPECT_EQ(col.data_vxlmqx_col, buf.data() + shift);
    EXPECT_EQ(col.used_data_vxlmqx_col, 77u);
    EXPECT_EQ(col.len_data_vxlmqx_col, 88u);
    EXPECT_EQ(col.has_nulls_vxlmqx_col, TRUE);
    EXPECT_EQ(col.nullbitvec_startidx_vxlmqx_col, 3u);
  }
};

// IS NULL of a fixed-width column: the NULL bits; past the last row the input's next bits when
// the start is on a byte boundary, else the old contents. IS NOT NULL complements all of it.
std::vector<ub1> FixedModel(NullVec *nv, bool has_nulls, ub4 s, ub4 nrows, bool is_not) {
  std::vector<ub1> out(OutLen(nrows), has_nulls ? kOldOutput : 0);
  if (has_nulls) {
    ub4 last = (s & 7) == 0 ? OutLen(nrows) * 8 : nrows;
    for (ub4 i = 0; i < last; ++i) {
      ub1 bit = static_cast<ub1>(1u << (i & 7));
      out[i >> 3] = static_cast<ub1>(nv->Bit(s + i) ? out[i >> 3] | bit : out[i >> 3] & ~bit);
    }
  }
  if (is_not)
    for (auto &b : out) b = static_cast<ub1>(~b);
  return out;
}

class NullTests : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_isnull_fp_init(&reg_);
    vxlmpr_isnotnull_fp_init(&reg_);
    vxlmpr_isnull_vlen_fp_init(&reg_);
    vxlmpr_isnotnull_vlen_fp_init(&reg_);
  }
  void TearDown() override {
    vxlmpr_isnull_fp_destroy(&reg_);
    vxlmpr_isnotnull_fp_destroy(&reg_);
    vxlmpr_isnull_vlen_fp_destroy(&reg_);
    vxlmpr_isnotnull_vlen_fp_destroy(&reg_);
  }
  vxlmpr_ctx_t reg_{};
};

TEST_F(NullTests, FixedWidthEntriesMatchTheModel) {
  for (bool is_not : {false, true}) {
    for (vxlmpr_dtype t : kFixedTypes) {
      for (ub4 n : kRowCounts) {
        for (ub4 s = 0; s < 16; ++s) {
          for (size_t shift : {size_t{0}, size_t{1}}) {
            for (int nulls = 0; nulls < 3; ++nulls) {  // flag off; flag on, none set; random
              // The slow loops once per row count; the full start/alignment grid on UB1 and
              // one dictionary layout (every type shares the body, checked by the other types).
              if (n == 8192 && t != VXLMPR_DTYPE_UB1 && (s > 1 || shift == 1)) continue;
              SCOPED_TRACE(testing::Message()
                           << (is_not ? "isnotnull " : "isnull ") << t << " rows " << n << " start "
                           << s << " shift " << shift << " nulls " << nulls);
              NullVec nv(s + OutLen(n) * 8, shift, nulls == 2, n * 16 + s);
              vxlmqx_col_t in{};
              in.has_nulls_vxlmqx_col = nulls > 0 ? TRUE : FALSE;
              in.nullbitvec_startidx_vxlmqx_col = s;
              in.nullbitvec_vxlmqx_col = nulls > 0 ? nv.anchor() : nullptr;
              std::vector<ub1> want = FixedModel(&nv, nulls > 0, s, n, is_not);
              std::vector<ub1> nv_before = nv.buf;
              OutBuf out(n, shift);
              vxlmpr_isnull_fp fn = nullptr;
              ub1 rc = 0xff;
              EXPECT_EQ(vxltest::AllocationsDuring([&] {
                          fn = is_not ? vxlmpr_isnotnull_fp_get(&reg_, t)
                                      : vxlmpr_isnull_fp_get(&reg_, t);
                          if (fn != nullptr) rc = fn(&in, nullptr, nullptr, &out.col, n);
                        }),
                        0u);
              ASSERT_NE(fn, nullptr);
              EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
              ASSERT_EQ(out.Result(n), want);
              out.ExpectUntouchedOutside(n);
              EXPECT_EQ(nv.buf, nv_before);
            }
          }
        }
      }
    }
  }
}

// Hand-worked vectors: the NULL vector's bytes from its low address up to the anchor, the
// output's bytes before and after each test.
TEST_F(NullTests, FixedWidthSmallCases) {
  struct Case {
    const char *what;
    vxlmpr_dtype type;
    std::vector<ub1> nv;  // empty: the column has no NULLs and no vector
    ub4 start, nrows;
    std::vector<ub1> out_before, isnull, isnotnull;
  };
  const Case cases[] = {
      {"start 16: output bytes are the vector's bytes at v - 3 and v - 4, whole",
       VXLMPR_DTYPE_DICT_2_1,
       {0xc3, 0x81, 0xff, 0xff},
       16,
       10,
       {0, 0},
       {0x81, 0xc3},
       {0x7e, 0x3c}},
      {"start 3: row 0 is bit 3 of v - 1, row 5 bit 0 of v - 2; bits 2-7 of byte 1 keep their "
       "old contents (complemented for IS NOT NULL)",
       VXLMPR_DTYPE_FLOAT,
       {0x01, 0x08},
       3,
       10,
       {0x00, 0xa0},
       {0x21, 0xa0},
       {0xde, 0x5f}},
      {"no NULLs and no vector: a fill, the bits past the last row included",
       VXLMPR_DTYPE_UB8,
       {},
       0,
       9,
       {0x5a, 0x5a, 0x5a},
       {0, 0, 0x5a},
       {0xff, 0xff, 0x5a}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ub1> nv = c.nv;
    vxlmqx_col_t in{};
    in.has_nulls_vxlmqx_col = nv.empty() ? FALSE : TRUE;
    in.nullbitvec_startidx_vxlmqx_col = c.start;
    in.nullbitvec_vxlmqx_col = nv.empty() ? nullptr : nv.data() + nv.size();
    for (bool is_not : {false, true}) {
      std::vector<ub1> out = c.out_before;
      vxlmqx_col_t o{};
      o.data_vxlmqx_col = out.data();
      vxlmpr_isnull_fp fn =
          is_not ? vxlmpr_isnotnull_fp_get(&reg_, c.type) : vxlmpr_isnull_fp_get(&reg_, c.type);
      ASSERT_NE(fn, nullptr);
      EXPECT_EQ(fn(&in, nullptr, nullptr, &o, c.nrows), VXLMPR_DTYPE_RET_OK);
      EXPECT_EQ(out, is_not ? c.isnotnull : c.isnull) << (is_not ? "isnotnull" : "isnull");
    }
  }
}

// Lengths of random rows drawn as markers; a 2-byte 255 is not one.
TEST_F(NullTests, VariableLengthEntriesMatchTheModel) {
  for (bool is_not : {false, true}) {
    for (vxlmpr_dtype la : kLaTypes) {
      const size_t w = size_t{1} << (la - VXLMPR_DTYPE_VLEN_LATYPE_UB1);
      for (ub4 nulls : {0u, 1u}) {
        for (ub4 n : kRowCounts) {
          for (size_t shift : {size_t{0}, size_t{1}}) {
            for (bool markers : {false, true}) {
              SCOPED_TRACE(testing::Message()
                           << (is_not ? "isnotnull " : "isnull ") << la << " nulls " << nulls
                           << " rows " << n << " shift " << shift << " markers " << markers);
              std::mt19937 rng(n + la);
              std::vector<ub1> la_buf(shift + n * w + 8);
              std::vector<bool> is_null(n);
              for (ub4 i = 0; i < n; ++i) {
                ub8 v = rng() % 200;
                if (markers && rng() % 3 == 0) {
                  v = ~ub8{0};
                  is_null[i] = true;
                } else if (rng() % 7 == 0) {
                  v = 0xff;  // all ones in the low byte only: a marker for 1-byte lengths
                  is_null[i] = w == 1 && markers;
                  if (w == 1 && !markers) v = 7;
                }
                memcpy(la_buf.data() + shift + i * w, &v, w);
              }
              std::vector<ub1> want(OutLen(n), 0);
              for (ub4 i = 0; i < n; ++i) {
                bool bit = nulls == 0 ? is_not : (is_null[i] != is_not);
                if (bit) want[i >> 3] |= static_cast<ub1>(1u << (i & 7));
              }
              // Without NULLs the whole last byte is filled; with them its spare bits are 0.
              if (nulls == 0 && is_not)
                for (auto &b : want) b = 0xff;
              vxlmqx_col_t in{};
              in.la_vxlmqx_col = la_buf.data() + shift;
              in.has_nulls_vxlmqx_col = FALSE;  // the length array alone counts
              OutBuf out(n, shift);
              vxlmpr_isnull_vlen_fp fn = nullptr;
              ub1 rc = 0xff;
              EXPECT_EQ(vxltest::AllocationsDuring([&] {
                          fn = is_not ? vxlmpr_isnotnull_vlen_fp_get(&reg_, la, nulls)
                                      : vxlmpr_isnull_vlen_fp_get(&reg_, la, nulls);
                          if (fn != nullptr) rc = fn(&in, nullptr, nullptr, &out.col, n);
                        }),
                        0u);
              ASSERT_NE(fn, nullptr);
              EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
              ASSERT_EQ(out.Result(n), want);
              out.ExpectUntouchedOutside(n);
            }
          }
        }
      }
    }
  }
}

// With nulls FALSE nothing of the column is read: a null length array is fine.
TEST_F(NullTests, VariableLengthWithoutNullsReadsNothing) {
  vxlmqx_col_t in{};
  ub1 out[1] = {0x5a};
  vxlmqx_col_t o{};
  o.data_vxlmqx_col = out;
  vxlmpr_isnull_vlen_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB4, 0)(&in, nullptr, nullptr, &o, 3);
  EXPECT_EQ(out[0], 0x00);
  vxlmpr_isnotnull_vlen_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB4, 0)(&in, nullptr, nullptr, &o,
                                                                       3);
  EXPECT_EQ(out[0], 0xff);
}

TEST_F(NullTests, LookupsRefuseTypesWithoutEntries) {
  EXPECT_EQ(vxlmpr_isnull_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB1), nullptr);
  EXPECT_EQ(vxlmpr_isnull_vlen_fp_get(&reg_, VXLMPR_DTYPE_UB1, 1), nullptr);
  EXPECT_EQ(vxlmpr_isnotnull_vlen_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB8, 2), nullptr);
}

// Padded strings: a row is NULL by its NULL bit (a slot written by a kernel: length 0) or by a
// slot without a value (the host's all-ones length, or a length the slot cannot hold), each
// prefix width, with and without a NULL vector, at row counts around a word.
template <class L>
void CheckPadded(const vxlmpr_ctx_t *reg, vxlmpr_dtype dtype) {
  constexpr ub4 kValueBytes = 6;
  constexpr ub4 kSlot = sizeof(L) + kValueBytes;
  vxltest::PaddedStack stack(8 * kSlot, sizeof(L), 45);
  for (ub4 nrows : kRowCounts) {
    for (bool bits : {false, true}) {
      std::mt19937 rng(nrows * 2 + bits);
      std::vector<ub1> slots(static_cast<size_t>(nrows) * kSlot + 1);
      std::vector<bool> want(nrows);
      NullVec nv(nrows + 16, 1, bits, nrows + 5);
      for (ub4 i = 0; i < nrows; ++i) {
        const ub4 kind = rng() % 4;
        ub8 len = rng() % (kValueBytes + 1);
        if (kind == 1) len = static_cast<L>(~L{0});
        if (kind == 2) len = kValueBytes + 1;
        const L l = static_cast<L>(len);
        memcpy(&slots[static_cast<size_t>(i) * kSlot], &l, sizeof l);
        want[i] = kind == 1 || kind == 2 || (bits && nv.Bit(i + 5));
      }
      vxlmqx_col_t in{};
      in.data_vxlmqx_col = slots.data();
      in.encstack_vxlmqx_col = stack.ehs();
      in.has_nulls_vxlmqx_col = bits;
      in.nullbitvec_vxlmqx_col = nv.anchor();
      in.nullbitvec_startidx_vxlmqx_col = 5;
      for (bool negate : {false, true}) {
        OutBuf out(nrows, 1);
        auto fp = negate ? vxlmpr_isnotnull_fp_get(reg, dtype) : vxlmpr_isnull_fp_get(reg, dtype);
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(fp(&in, nullptr, nullptr, &out.col, nrows), VXLMPR_DTYPE_RET_OK);
        for (ub4 i = 0; i < nrows; ++i)
          ASSERT_EQ((out.col.data_vxlmqx_col[i >> 3] >> (i & 7)) & 1, want[i] != negate ? 1 : 0)
              << "dtype " << dtype << " rows " << nrows << " row " << i << " bits " << bits;
        for (size_t g = 0; g < kGuard; ++g) ASSERT_EQ(out.buf[1 + OutLen(nrows) + g], kOldOutput);
      }
    }
  }
}

TEST_F(NullTests, PaddedStringsByNullBitOrSlotWithoutValue) {
  CheckPadded<ub1>(&reg_, VXLMPR_DTYPE_PVCHAR_LTYPE_UB1);
  CheckPadded<ub2>(&reg_, VXLMPR_DTYPE_PVCHAR_LTYPE_UB2);
  CheckPadded<ub4>(&reg_, VXLMPR_DTYPE_PVCHAR_LTYPE_UB4);
  CheckPadded<ub8>(&reg_, VXLMPR_DTYPE_PVCHAR_LTYPE_UB8);
}

}  // namespace

}  // namespace kernels_null_test_test
