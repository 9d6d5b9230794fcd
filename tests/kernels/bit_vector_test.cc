// Bit-vector kernels through their lookups, against bit-by-bit models: row counts 0, 1, 15, 16,
// 17, 63, 64, 65 and 8192, buffers at aligned and odd addresses, inputs sized exactly so that
// a read past them shows under ASan, and no allocation.
#include "kernels/movement/bit_vector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "alloc_counter.h"

namespace kernels_bit_vector_test {

namespace {

constexpr ub4 kRowCounts[] = {0, 1, 15, 16, 17, 63, 64, 65, 8192};
constexpr vxlmpr_dtype kIntTypes[] = {VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4,
                                      VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2,
                                      VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8};
size_t WidthOf(vxlmpr_dtype t) {
  return size_t{1} << (t & 3);
}

class BitVector : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_popcount_fp_init(&reg_);
    vxlmpr_cast_bv_to_int_fp_init(&reg_);
  }
  void TearDown() override {
    vxlmpr_popcount_fp_destroy(&reg_);
    vxlmpr_cast_bv_to_int_fp_destroy(&reg_);
  }
  vxlmpr_ctx_t reg_{};
};

TEST_F(BitVector, PopcountMatchesABitByBitCount) {
  for (ub4 words : {0u, 1u, 2u, 63u, 64u, 65u, 8192u}) {
    for (size_t shift : {size_t{0}, size_t{3}}) {
      for (int fill = 0; fill < 3; ++fill) {  // random, all ones, all zeros
        std::mt19937 rng(words + fill);
        std::vector<ub1> buf(shift + words * 8);
        for (auto &b : buf) b = fill == 0 ? static_cast<ub1>(rng()) : fill == 1 ? 0xff : 0;
        ub4 want = 0;
        for (size_t i = shift; i < buf.size(); ++i)
          for (int b = 0; b < 8; ++b) want += (buf[i] >> b) & 1;
        ub4 got = 0xdeadbeef;
        vxlmpr_popcount_fp fn = nullptr;
        ub1 rc = 0xff;
        EXPECT_EQ(vxltest::AllocationsDuring([&] {
                    fn = vxlmpr_popcount_fp_get(&reg_, 0);
                    if (fn != nullptr) rc = fn(buf.data() + shift, &got, words);
                  }),
                  0u);
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
        EXPECT_EQ(got, want) << words << " words, fill " << fill;
      }
    }
  }
  // Two words all ones and 1; a word with only its top bit.
  const ub8 w[3] = {~ub8{0}, 1, ub8{1} << 63};
  ub4 got = 0;
  vxlmpr_popcount_fp_get(&reg_, 0)(const_cast<ub8 *>(w), &got, 2);
  EXPECT_EQ(got, 65u);
  vxlmpr_popcount_fp_get(&reg_, 0)(const_cast<ub8 *>(w + 2), &got, 1);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(vxlmpr_popcount_fp_get(&reg_, 1), nullptr);
}

TEST_F(BitVector, CastMatchesRowByRowConversionOnEveryEntry) {
  for (vxlmpr_dtype t : kIntTypes) {
    const size_t w = WidthOf(t);
    for (ub4 n : kRowCounts) {
      for (size_t shift : {size_t{0}, size_t{1}}) {
        SCOPED_TRACE(testing::Message() << "type " << t << " rows " << n << " shift " << shift);
        std::mt19937 rng(n * 8 + t);
        // Exactly the bytes the rows need, behind the shift; spare bits of the last byte set.
        std::vector<ub1> bv(shift + (n + 7) / 8);
        for (auto &b : bv) b = static_cast<ub1>(rng());
        if (n % 8 != 0) bv.back() |= static_cast<ub1>(0xff << (n % 8));
        std::vector<ub1> out(shift + n * w + 16, 0xcc);
        std::vector<ub1> want = out;
        for (ub4 r = 0; r < n; ++r) {
          ub8 v = (bv[shift + r / 8] >> (r % 8)) & 1;
          memcpy(&want[shift + r * w], &v, w);
        }
        vxlmqx_col_t in{};
        in.data_vxlmqx_col = bv.data() + shift;
        vxlmqx_col_t o{};
        o.data_vxlmqx_col = out.data() + shift;
        o.used_data_vxlmqx_col = 3;
        o.has_nulls_vxlmqx_col = TRUE;
        o.nullbitvec_startidx_vxlmqx_col = 9;
        vxlmpr_cast_bv_to_int_fp fn = nullptr;
        ub1 rc = 0xff;
        EXPECT_EQ(vxltest::AllocationsDuring([&] {
                    fn = vxlmpr_cast_bv_to_int_fp_get(&reg_, t);
                    if (fn != nullptr) rc = fn(&in, nullptr, nullptr, &o, n);
                  }),
                  0u);
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
        ASSERT_EQ(out, want);
        EXPECT_EQ(o.used_data_vxlmqx_col, 3u);
        EXPECT_EQ(o.has_nulls_vxlmqx_col, TRUE);
        EXPECT_EQ(o.nullbitvec_startidx_vxlmqx_col, 9u);
      }
    }
  }
}

TEST_F(BitVector, CastSmallCases) {
  // 0x01 0x80: rows 0 and 15 true, 1 to 14 false.
  ub1 bv[2] = {0x01, 0x80};
  ub2 out[17];
  for (auto &x : out) x = 0x5555;
  vxlmqx_col_t in{}, o{};
  in.data_vxlmqx_col = bv;
  o.data_vxlmqx_col = reinterpret_cast<ub1 *>(out);
  vxlmpr_cast_bv_to_int_fp_get(&reg_, VXLMPR_DTYPE_SB2)(&in, nullptr, nullptr, &o, 16);
  for (int r = 0; r < 16; ++r) EXPECT_EQ(out[r], (r == 0 || r == 15) ? 1 : 0) << r;
  EXPECT_EQ(out[16], 0x5555);
  EXPECT_EQ(vxlmpr_cast_bv_to_int_fp_get(&reg_, VXLMPR_DTYPE_FLOAT), nullptr);
}

}  // namespace

}  // namespace kernels_bit_vector_test
