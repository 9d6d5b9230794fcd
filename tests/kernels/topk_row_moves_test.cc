// The top-k row moves through their lookups: key swap and value copy, every table entry against
// byte models written here (NULL markers spelled out per type), the fixed cases that show the
// faults (bits in one byte, the input left as it was, no NULL vector), an ORDER BY without
// LIMIT put in order with copy and swap as the operator does, and no allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "alloc_counter.h"
#include "kernels/sort/topk_kernels.h"

namespace kernels_topk_row_moves_test {

namespace {

constexpr size_t kPaddedBits = 100;  // a 13-byte slot: one word and five bytes

struct TypeCase {
  vxlmpr_dtype type;
  size_t width;             // bytes per row (padded: 0, the slot from the encoding)
  std::vector<ub1> marker;  // the NULL marker's bytes (padded: the length field)
};

std::vector<ub1> Bytes(const void *p, size_t n) {
  const ub1 *b = static_cast<const ub1 *>(p);
  return std::vector<ub1>(b, b + n);
}
template <class T>
std::vector<ub1> Of(T v) {
  return Bytes(&v, sizeof v);
}

// The families' list in table order, with each type's NULL marker.
std::vector<TypeCase> Types() {
  const sb4 limb = -2147483647 - 1;
  std::vector<ub1> d16, d32;
  for (int i = 0; i < 4; ++i) {
    auto b = Of(limb);
    d16.insert(d16.end(), b.begin(), b.end());
  }
  d32 = d16;
  d32.insert(d32.end(), d16.begin(), d16.end());
  auto zeros = [](size_t n) { return std::vector<ub1>(n, 0); };
  return {
      {VXLMPR_DTYPE_UB1, 1, zeros(1)},
      {VXLMPR_DTYPE_UB2, 2, zeros(2)},
      {VXLMPR_DTYPE_UB4, 4, zeros(4)},
      {VXLMPR_DTYPE_UB8, 8, zeros(8)},
      {VXLMPR_DTYPE_SB1, 1, Of<sb1>(-128)},
      {VXLMPR_DTYPE_SB2, 2, Of<sb2>(-32768)},
      {VXLMPR_DTYPE_SB4, 4, Of<sb4>(-2147483647 - 1)},
      {VXLMPR_DTYPE_SB8, 8, Of<sb8>(-9223372036854775807LL - 1)},
      {VXLMPR_DTYPE_FLOAT, 4, Of<ub4>(0xFF7FFFFFu)},
      {VXLMPR_DTYPE_DOUBLE, 8, Of<ub8>(0xFFEFFFFFFFFFFFFFull)},
      {VXLMPR_DTYPE_DSB16, 16, d16},
      {VXLMPR_DTYPE_DSB32, 32, d32},
      {VXLMPR_DTYPE_DICT_1_0, 1, zeros(1)},
      {VXLMPR_DTYPE_DICT_1_1, 2, zeros(2)},
      {VXLMPR_DTYPE_DICT_2_0, 2, zeros(2)},
      {VXLMPR_DTYPE_DICT_2_1, 3, zeros(3)},
      {VXLMPR_DTYPE_DICT_2_2, 4, zeros(4)},
      {VXLMPR_DTYPE_DICT_4_0, 4, zeros(4)},
      {VXLMPR_DTYPE_DICT_4_1, 5, zeros(5)},
      {VXLMPR_DTYPE_DICT_4_2, 6, zeros(6)},
      {VXLMPR_DTYPE_DICT_4_4, 8, zeros(8)},
      {VXLMPR_DTYPE_DICT_8_0, 8, zeros(8)},
      {VXLMPR_DTYPE_DICT_8_1, 9, zeros(9)},
      {VXLMPR_DTYPE_DICT_8_2, 10, zeros(10)},
      {VXLMPR_DTYPE_DICT_8_4, 12, zeros(12)},
      {VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, 0, std::vector<ub1>(1, 0xFF)},
      {VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, 0, std::vector<ub1>(2, 0xFF)},
      {VXLMPR_DTYPE_PVCHAR_LTYPE_UB4, 0, std::vector<ub1>(4, 0xFF)},
      {VXLMPR_DTYPE_PVCHAR_LTYPE_UB8, 0, std::vector<ub1>(8, 0xFF)},
  };
}

// A stack header carrying only the row width, as the kernels read it.
struct Stack {
  alignas(8) ub1 raw[sizeof(vxlotp_ehs) + sizeof(void *)] = {};
  Stack(ub4 bits) { reinterpret_cast<vxlotp_ehs *>(raw)->width_vxlotp_ehs = bits; }
  vxlotp_ehs *get() { return reinterpret_cast<vxlotp_ehs *>(raw); }
};

size_t Stride(const TypeCase &tc) {
  return tc.width != 0 ? tc.width : (kPaddedBits + 7) / 8;
}

// A column of `rows` random rows with a random backward NULL vector starting at `start`.
struct Column {
  std::vector<ub1> data, nulls;
  Stack stack{kPaddedBits};
  vxlmqx_col_t col{};
  Column(size_t rows, size_t stride, ub4 start, bool has_nulls, std::mt19937 &rng)
      : data(rows * stride + 8), nulls((rows + start) / 8 + 3) {
    for (auto &b : data) b = static_cast<ub1>(rng());
    for (auto &b : nulls) b = static_cast<ub1>(rng());
    col.data_vxlmqx_col = data.data();
    col.encstack_vxlmqx_col = stack.get();
    col.has_nulls_vxlmqx_col = has_nulls;
    col.nullbitvec_startidx_vxlmqx_col = start;
    col.nullbitvec_vxlmqx_col = nulls.data() + nulls.size();
  }
  bool Bit(size_t row) const {
    const size_t b = row + col.nullbitvec_startidx_vxlmqx_col;
    return (nulls[nulls.size() - 1 - (b >> 3)] >> (b & 7)) & 1;
  }
  static void SetBit(std::vector<ub1> &nulls, size_t b, bool on) {
    ub1 &x = nulls[nulls.size() - 1 - (b >> 3)];
    x = static_cast<ub1>(on ? x | (1u << (b & 7)) : x & ~(1u << (b & 7)));
  }
};

class TopkRowMoves : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_swap_key_fp_init(&reg_);
    vxlmpr_topk_copy_col_fp_init(&reg_);
  }
  void TearDown() override {
    vxlmpr_swap_key_fp_destroy(&reg_);
    vxlmpr_topk_copy_col_fp_destroy(&reg_);
  }
  vxlmpr_ctx_t reg_{};
};

// ---- Key swap ----

TEST_F(TopkRowMoves, EverySwapEntryMatchesTheModel) {
  std::mt19937 rng(5);
  for (const TypeCase &tc : Types()) {
    for (ub4 nullable : {0u, 1u}) {
      auto swap = vxlmpr_swap_key_fp_get(&reg_, tc.type, nullable);
      ASSERT_NE(swap, nullptr);
      for (bool has_nulls : {false, true}) {
        for (bool same_column : {false, true}) {
          SCOPED_TRACE(testing::Message() << "type " << tc.type << " nullable " << nullable
                                          << " has_nulls " << has_nulls << " same " << same_column);
          const size_t rows = 70, stride = Stride(tc);
          Column a(rows, stride, 3, has_nulls, rng), b(rows, stride, 6, false, rng);
          Column &second = same_column ? a : b;
          std::vector<ub1> ma = a.data, mb = b.data, na = a.nulls, nb = b.nulls;
          std::vector<ub1> &msecond = same_column ? ma : mb;
          std::vector<ub1> &nsecond = same_column ? na : nb;
          for (int k = 0; k < 200; ++k) {
            // Rows close together often, so that NULL bits share bytes and rows coincide.
            const ub4 r = rng() % rows;
            const ub4 s = rng() % 3 == 0 ? r : (r + rng() % 9) % rows;
            vxlmpr_swap_key_args_t args{&a.col, &second.col, r, s};
            ASSERT_EQ(swap(&args), VXLMPR_DTYPE_RET_OK);
            std::vector<ub1> x(ma.begin() + r * stride, ma.begin() + (r + 1) * stride);
            std::vector<ub1> y(msecond.begin() + s * stride, msecond.begin() + (s + 1) * stride);
            std::copy(y.begin(), y.end(), ma.begin() + r * stride);
            std::copy(x.begin(), x.end(), msecond.begin() + s * stride);
            if (nullable && has_nulls) {
              const size_t ba = r + 3, bb = s + second.col.nullbitvec_startidx_vxlmqx_col;
              const bool xa = (na[na.size() - 1 - (ba >> 3)] >> (ba & 7)) & 1;
              const bool yb = (nsecond[nsecond.size() - 1 - (bb >> 3)] >> (bb & 7)) & 1;
              Column::SetBit(na, ba, yb);
              Column::SetBit(nsecond, bb, xa);
            }
            ASSERT_EQ(a.data, ma);
            ASSERT_EQ(b.data, mb);
            ASSERT_EQ(a.nulls, na);
            ASSERT_EQ(b.nulls, nb);
          }
        }
      }
    }
  }
}

TEST_F(TopkRowMoves, SwapCases) {
  auto swap = vxlmpr_swap_key_fp_get(&reg_, VXLMPR_DTYPE_UB4, 1);
  {
    // A cycle of three rows rotates them: 1 with 2, then 2 with 3.
    ub4 v[4] = {0, 10, 20, 30};
    ub1 nulls[1] = {0x02};  // row 1 NULL
    vxlmqx_col_t c{};
    c.data_vxlmqx_col = reinterpret_cast<ub1 *>(v);
    c.has_nulls_vxlmqx_col = TRUE;
    c.nullbitvec_vxlmqx_col = nulls + 1;
    vxlmpr_swap_key_args_t a{&c, &c, 1, 2};
    swap(&a);
    a = {&c, &c, 2, 3};
    swap(&a);
    EXPECT_EQ(std::vector<ub4>(v, v + 4), (std::vector<ub4>{0, 20, 30, 10}));
    EXPECT_EQ(nulls[0], 0x08);
  }
  {
    // A non-nullable entry never touches a NULL vector (there is none here).
    ub4 v[2] = {1, 2};
    vxlmqx_col_t c{};
    c.data_vxlmqx_col = reinterpret_cast<ub1 *>(v);
    c.has_nulls_vxlmqx_col = TRUE;
    vxlmpr_swap_key_args_t a{&c, &c, 0, 1};
    vxlmpr_swap_key_fp_get(&reg_, VXLMPR_DTYPE_UB4, 0)(&a);
    EXPECT_EQ(v[0], 2u);
    // Neither does a nullable one when the first column has no NULLs.
    c.has_nulls_vxlmqx_col = FALSE;
    swap(&a);
    EXPECT_EQ(v[0], 1u);
  }
  // Unlisted values have no kernel.
  EXPECT_EQ(vxlmpr_swap_key_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB4, 0), nullptr);
  EXPECT_EQ(vxlmpr_swap_key_fp_get(&reg_, VXLMPR_DTYPE_UB4, 2), nullptr);
}

// ---- Value copy ----

TEST_F(TopkRowMoves, EveryCopyEntryMatchesTheModel) {
  std::mt19937 rng(9);
  for (const TypeCase &tc : Types()) {
    for (ub4 nullable : {0u, 1u}) {
      auto copy = vxlmpr_topk_copy_col_fp_get(&reg_, tc.type, nullable);
      ASSERT_NE(copy, nullptr);
      for (ub4 nrows : {0u, 1u, 63u, 64u, 65u, 8192u}) {
        for (bool has_nulls : {false, true}) {
          SCOPED_TRACE(testing::Message() << "type " << tc.type << " nullable " << nullable
                                          << " rows " << nrows << " has_nulls " << has_nulls);
          const size_t stride = Stride(tc);
          const ub4 off = 37;
          Column in(nrows, stride, 3, has_nulls, rng);
          Column out(off + nrows + 5, stride, 5, true, rng);
          const std::vector<ub1> in_data = in.data, in_nulls = in.nulls;
          std::vector<ub1> want = out.data, want_nulls = out.nulls;
          for (ub4 j = 0; j < nrows; ++j) {
            ub1 *dst = &want[(off + j) * stride];
            memcpy(dst, &in_data[j * stride], stride);
            if (nullable && has_nulls) {
              if (in.Bit(j)) memcpy(dst, tc.marker.data(), tc.marker.size());
              Column::SetBit(want_nulls, off + j + 5, in.Bit(j));
            } else if (nullable) {
              // An input of a chunk without NULLs: the output rows are not NULL, whatever their
              // slots held.
              Column::SetBit(want_nulls, off + j + 5, false);
            }
          }
          vxlmpr_topk_copy_col_args_t args{&in.col, &out.col, off, nrows};
          size_t allocations =
              vxltest::AllocationsDuring([&] { ASSERT_EQ(copy(&args), VXLMPR_DTYPE_RET_OK); });
          EXPECT_EQ(allocations, 0u);
          ASSERT_EQ(out.data, want);
          ASSERT_EQ(out.nulls, want_nulls);
          ASSERT_EQ(in.data, in_data);  // the input tile is never written
          ASSERT_EQ(in.nulls, in_nulls);
        }
      }
    }
  }
}

TEST_F(TopkRowMoves, NullableCopyWithoutNullVector) {
  // The flag clear and no NULL vector: values copied, nothing else read.
  sb2 in[3] = {5, -7, 9}, out[3] = {};
  vxlmqx_col_t ic{}, oc{};
  ic.data_vxlmqx_col = reinterpret_cast<ub1 *>(in);
  oc.data_vxlmqx_col = reinterpret_cast<ub1 *>(out);
  vxlmpr_topk_copy_col_args_t a{&ic, &oc, 0, 3};
  EXPECT_EQ(vxlmpr_topk_copy_col_fp_get(&reg_, VXLMPR_DTYPE_SB2, 1)(&a), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(std::vector<sb2>(out, out + 3), (std::vector<sb2>{5, -7, 9}));
}

// ORDER BY an SB8 key without LIMIT: tiles appended with the copy kernel (NULL keys become the
// lowest value), then the sorted order applied in place cycle by cycle with the swap kernel,
// moving a payload column along; the keys equal std::sort of the model with NULLs first.
TEST_F(TopkRowMoves, OrderByWithoutLimitThroughCopyAndSwap) {
  std::mt19937 rng(13);
  const ub4 tiles = 3, tile_rows = 100, total = tiles * tile_rows;
  std::vector<sb8> key_out(total), pay_out(total);
  std::vector<ub1> key_nulls(total / 8 + 2, 0);
  vxlmqx_col_t ko{}, po{};
  ko.data_vxlmqx_col = reinterpret_cast<ub1 *>(key_out.data());
  ko.has_nulls_vxlmqx_col = TRUE;
  ko.nullbitvec_vxlmqx_col = key_nulls.data() + key_nulls.size();
  po.data_vxlmqx_col = reinterpret_cast<ub1 *>(pay_out.data());
  std::vector<std::pair<sb8, sb8>> model;  // (key with NULL as minimum, payload)
  auto copy_key = vxlmpr_topk_copy_col_fp_get(&reg_, VXLMPR_DTYPE_SB8, 1);
  auto copy_pay = vxlmpr_topk_copy_col_fp_get(&reg_, VXLMPR_DTYPE_SB8, 0);
  for (ub4 t = 0; t < tiles; ++t) {
    Column k(tile_rows, 8, 2, true, rng), p(tile_rows, 8, 0, false, rng);
    for (ub4 j = 0; j < tile_rows; ++j) {
      sb8 v = static_cast<sb8>(rng() % 50) - 25;
      memcpy(&k.data[j * 8], &v, 8);
      sb8 pv = static_cast<sb8>(t * tile_rows + j);
      memcpy(&p.data[j * 8], &pv, 8);
      model.push_back({k.Bit(j) ? INT64_MIN : v, pv});
    }
    vxlmpr_topk_copy_col_args_t a{&k.col, &ko, t * tile_rows, tile_rows};
    copy_key(&a);
    vxlmpr_topk_copy_col_args_t b{&p.col, &po, t * tile_rows, tile_rows};
    copy_pay(&b);
  }
  // The order: row numbers sorted by key, then applied along each cycle with m - 1 exchanges.
  std::vector<ub4> order(total);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](ub4 x, ub4 y) { return key_out[x] < key_out[y]; });
  auto swap_key = vxlmpr_swap_key_fp_get(&reg_, VXLMPR_DTYPE_SB8, 1);
  auto swap_pay = vxlmpr_swap_key_fp_get(&reg_, VXLMPR_DTYPE_SB8, 0);
  std::vector<bool> done(total, false);
  for (ub4 i = 0; i < total; ++i) {
    if (done[i]) continue;
    ub4 cur = i;
    done[i] = true;
    while (!done[order[cur]]) {
      vxlmpr_swap_key_args_t a{&ko, &ko, cur, order[cur]};
      swap_key(&a);
      vxlmpr_swap_key_args_t b{&po, &po, cur, order[cur]};
      swap_pay(&b);
      cur = order[cur];
      done[cur] = true;
    }
  }
  std::stable_sort(model.begin(), model.end(),
                   [](const auto &x, const auto &y) { return x.first < y.first; });
  for (ub4 i = 0; i < total; ++i) {
    ASSERT_EQ(key_out[i], model[i].first) << i;
    ASSERT_EQ(pay_out[i], model[i].second) << i;
    const bool is_null = (key_nulls[key_nulls.size() - 1 - (i >> 3)] >> (i & 7)) & 1;
    ASSERT_EQ(is_null, model[i].first == INT64_MIN) << i;
  }
}

}  // namespace

}  // namespace kernels_topk_row_moves_test
