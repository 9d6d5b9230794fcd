// The sort permutation and run-mask families through their lookups: the fixed examples, every
// table entry against reference models written here (the permutation applied by index, masks
// from neighbour equality), a primary-key ordering of a random chunk against std::sort by the
// key tuple, and no allocation.
#include "kernels/sort/sort_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

#include "alloc_counter.h"

namespace kernels_sort_kernels_test {

namespace {

constexpr sb4 kRowCounts[] = {0, 1, 2, 63, 64, 65, 8192};

enum class Group { kInt, kFloat, kDouble, kDecimal, kDict };
struct TypeCase {
  vxlmpr_dtype type;
  size_t width;      // stored bytes
  size_t key_bytes;  // bytes that decide equality (a dictionary record's code)
  Group group;
};
// The families' list, in table order.
constexpr TypeCase kTypes[] = {
    {VXLMPR_DTYPE_UB1, 1, 1, Group::kInt},         {VXLMPR_DTYPE_UB2, 2, 2, Group::kInt},
    {VXLMPR_DTYPE_UB4, 4, 4, Group::kInt},         {VXLMPR_DTYPE_UB8, 8, 8, Group::kInt},
    {VXLMPR_DTYPE_SB1, 1, 1, Group::kInt},         {VXLMPR_DTYPE_SB2, 2, 2, Group::kInt},
    {VXLMPR_DTYPE_SB4, 4, 4, Group::kInt},         {VXLMPR_DTYPE_SB8, 8, 8, Group::kInt},
    {VXLMPR_DTYPE_DSB16, 16, 16, Group::kDecimal}, {VXLMPR_DTYPE_DSB32, 32, 32, Group::kDecimal},
    {VXLMPR_DTYPE_FLOAT, 4, 4, Group::kFloat},     {VXLMPR_DTYPE_DOUBLE, 8, 8, Group::kDouble},
    {VXLMPR_DTYPE_DICT_1_0, 1, 1, Group::kDict},   {VXLMPR_DTYPE_DICT_1_1, 2, 1, Group::kDict},
    {VXLMPR_DTYPE_DICT_2_0, 2, 2, Group::kDict},   {VXLMPR_DTYPE_DICT_2_1, 3, 2, Group::kDict},
    {VXLMPR_DTYPE_DICT_2_2, 4, 2, Group::kDict},   {VXLMPR_DTYPE_DICT_4_0, 4, 4, Group::kDict},
    {VXLMPR_DTYPE_DICT_4_1, 5, 4, Group::kDict},   {VXLMPR_DTYPE_DICT_4_2, 6, 4, Group::kDict},
    {VXLMPR_DTYPE_DICT_4_4, 8, 4, Group::kDict},   {VXLMPR_DTYPE_DICT_8_0, 8, 8, Group::kDict},
    {VXLMPR_DTYPE_DICT_8_1, 9, 8, Group::kDict},   {VXLMPR_DTYPE_DICT_8_2, 10, 8, Group::kDict},
    {VXLMPR_DTYPE_DICT_8_4, 12, 8, Group::kDict}};

class SortKernels : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_sort_permute_fp_init(&reg_);
    vxlmpr_sort_permute_null_fp_init(&reg_);
    vxlmpr_sort_cmask_fp_init(&reg_);
    vxlmpr_sort_umask_fp_init(&reg_);
  }
  void TearDown() override {
    vxlmpr_sort_permute_fp_destroy(&reg_);
    vxlmpr_sort_permute_null_fp_destroy(&reg_);
    vxlmpr_sort_cmask_fp_destroy(&reg_);
    vxlmpr_sort_umask_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_sort_permute_ctx, nullptr);
  }
  vxlmpr_ctx_t reg_{};
};

// A backward NULL vector over `bits` bits with guard bytes below and above, filled at random.
struct NullVec {
  std::vector<ub1> buf;
  NullVec(size_t bits, std::mt19937 &rng) : buf(bits / 8 + 4) {
    for (auto &b : buf) b = static_cast<ub1>(rng());
  }
  ub1 *anchor() { return buf.data() + buf.size() - 1; }
  bool Bit(size_t i) const { return (buf[buf.size() - 2 - (i >> 3)] >> (i & 7)) & 1; }
  void Set(size_t i, bool on) {
    ub1 &b = *(anchor() - (i >> 3) - 1);
    b = static_cast<ub1>(on ? b | (1u << (i & 7)) : b & ~(1u << (i & 7)));
  }
};

std::vector<ub4> RandomPerm(size_t n, std::mt19937 &rng) {
  std::vector<ub4> p(n);
  std::iota(p.begin(), p.end(), 0u);
  std::shuffle(p.begin(), p.end(), rng);
  return p;
}

// ---- Permutation ----

TEST_F(SortKernels, PermutationExamples) {
  auto permute = vxlmpr_sort_permute_fp_get(&reg_, VXLMPR_DTYPE_UB4);
  ASSERT_NE(permute, nullptr);
  {
    ub4 v[] = {10, 20, 30}, perm[] = {2, 0, 1};
    EXPECT_EQ(permute(v, perm, 3, 4), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(std::vector<ub4>(v, v + 3), (std::vector<ub4>{30, 10, 20}));
    EXPECT_EQ(std::vector<ub4>(perm, perm + 3), (std::vector<ub4>{2, 0, 1}));
  }
  {
    ub4 v[] = {10, 20, 30, 40, 50}, perm[] = {3, 4, 0, 1, 2};
    permute(v, perm, 5, 4);
    EXPECT_EQ(std::vector<ub4>(v, v + 5), (std::vector<ub4>{40, 50, 10, 20, 30}));
    EXPECT_EQ(std::vector<ub4>(perm, perm + 5), (std::vector<ub4>{3, 4, 0, 1, 2}));
  }
  {
    ub4 v[] = {10, 20, 30}, perm[] = {0, 1, 2};
    permute(v, perm, 3, 4);
    EXPECT_EQ(std::vector<ub4>(v, v + 3), (std::vector<ub4>{10, 20, 30}));
    EXPECT_EQ(std::vector<ub4>(perm, perm + 3), (std::vector<ub4>{0, 1, 2}));
  }
  for (sb4 len : {0, -1, -100}) {
    ub4 v[] = {1, 2}, perm[] = {1, 0};
    permute(v, perm, len, 4);
    EXPECT_EQ(v[0], 1u);
    EXPECT_EQ(perm[0], 1u);
  }
  {
    // NULL bits 0, 1, 0 (row 1 NULL) under perm 1, 2, 0: values 20, 30, 10, bits 1, 0, 0; the
    // vector's other bits stay.
    auto permute_null = vxlmpr_sort_permute_null_fp_get(&reg_, VXLMPR_DTYPE_UB4);
    ub4 v[] = {10, 20, 30}, perm[] = {1, 2, 0};
    ub1 bv[2] = {0x77, static_cast<ub1>(0xA8 | 0x02)};
    EXPECT_EQ(permute_null(v, bv + 2, perm, 3, 4), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(std::vector<ub4>(v, v + 3), (std::vector<ub4>{20, 30, 10}));
    EXPECT_EQ(bv[1], static_cast<ub1>(0xA8 | 0x01));
    EXPECT_EQ(bv[0], 0x77);
    EXPECT_EQ(std::vector<ub4>(perm, perm + 3), (std::vector<ub4>{1, 2, 0}));
  }
}

TEST_F(SortKernels, EveryPermutationEntryMatchesTheModel) {
  std::mt19937 rng(7);
  for (const TypeCase &tc : kTypes) {
    auto plain = vxlmpr_sort_permute_fp_get(&reg_, tc.type);
    auto with_nulls = vxlmpr_sort_permute_null_fp_get(&reg_, tc.type);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(with_nulls, nullptr);
    for (sb4 n : kRowCounts) {
      for (bool nulls : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << "type " << tc.type << " rows " << n << " nulls " << nulls);
        const size_t rows = static_cast<size_t>(n);
        const size_t guard = 16;
        std::vector<ub1> v(rows * tc.width + guard);
        for (auto &b : v) b = static_cast<ub1>(rng());
        const std::vector<ub1> before = v;
        std::vector<ub4> perm = RandomPerm(rows, rng);
        const std::vector<ub4> perm_before = perm;
        NullVec nv(rows + 8, rng);
        const NullVec nv_before = nv;
        if (nulls)
          EXPECT_EQ(with_nulls(v.data(), nv.anchor(), perm.data(), n, tc.width),
                    VXLMPR_DTYPE_RET_OK);
        else
          EXPECT_EQ(plain(v.data(), perm.data(), n, tc.width), VXLMPR_DTYPE_RET_OK);
        EXPECT_EQ(perm, perm_before);
        NullVec nv_model = nv_before;
        for (size_t j = 0; j < rows; ++j) {
          ASSERT_EQ(memcmp(&v[j * tc.width], &before[perm[j] * tc.width], tc.width), 0) << j;
          if (nulls) nv_model.Set(j, nv_before.Bit(perm[j]));
        }
        EXPECT_TRUE(std::equal(v.end() - guard, v.end(), before.end() - guard));
        EXPECT_EQ(nv.buf, nulls ? nv_model.buf : nv_before.buf);
      }
    }
  }
}

// ---- Masks ----

// Equality of two stored values as the masks see it, written from the values' meaning.
bool ModelEqual(const TypeCase &tc, const ub1 *a, const ub1 *b) {
  switch (tc.group) {
    case Group::kFloat: {
      float x, y;
      memcpy(&x, a, 4);
      memcpy(&y, b, 4);
      if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
      return x == y;
    }
    case Group::kDouble: {
      double x, y;
      memcpy(&x, a, 8);
      memcpy(&y, b, 8);
      if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
      return x == y;
    }
    default:
      return memcmp(a, b, tc.key_bytes) == 0;  // integers, decimal limbs, dictionary codes
  }
}

// A sorted-looking column with long runs: each row repeats the previous value or takes one of
// a few values; subcodes and float zeros and NaNs vary inside a run.
std::vector<ub1> RunColumn(const TypeCase &tc, size_t rows, std::mt19937 &rng) {
  std::vector<ub1> v(rows * tc.width);
  const float fvals[] = {1.0f,
                         -0.0f,
                         0.0f,
                         std::numeric_limits<float>::quiet_NaN(),
                         -std::numeric_limits<float>::quiet_NaN(),
                         2.5f};
  const double dvals[] = {1.0,
                          -0.0,
                          0.0,
                          std::numeric_limits<double>::quiet_NaN(),
                          -std::numeric_limits<double>::quiet_NaN(),
                          2.5};
  for (size_t i = 0; i < rows; ++i) {
    ub1 *p = &v[i * tc.width];
    const ub4 pick = rng() % 6;
    if (tc.group == Group::kFloat) {
      memcpy(p, &fvals[pick], 4);
    } else if (tc.group == Group::kDouble) {
      memcpy(p, &dvals[pick], 8);
    } else if (i > 0 && rng() % 3 != 0) {
      memcpy(p, p - tc.width, tc.key_bytes);
      for (size_t b = tc.key_bytes; b < tc.width; ++b) p[b] = static_cast<ub1>(rng());
    } else {
      memset(p, 0, tc.width);
      if (tc.group == Group::kDecimal) {
        // Normalised limbs: small magnitudes in the two lowest, one sign throughout.
        const sb4 sign = rng() % 2 ? -1 : 1;
        const sb4 limbs[2] = {sign * static_cast<sb4>(pick), sign * static_cast<sb4>(rng() % 2)};
        memcpy(p, limbs, 8);
      } else {
        for (size_t b = 0; b < tc.key_bytes; ++b) p[b] = static_cast<ub1>(rng() % 2);
        for (size_t b = tc.key_bytes; b < tc.width; ++b) p[b] = static_cast<ub1>(rng());
      }
    }
  }
  return v;
}

TEST_F(SortKernels, MaskExamples) {
  auto cmask = vxlmpr_sort_cmask_fp_get(&reg_, VXLMPR_DTYPE_UB4);
  auto umask = vxlmpr_sort_umask_fp_get(&reg_, VXLMPR_DTYPE_UB4);
  {
    ub4 v[] = {3, 3, 5, 5, 5, 2};
    ub1 m[] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(cmask(v, m, 6), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(std::vector<ub1>(m, m + 6), (std::vector<ub1>{0, 0, 1, 1, 1, 0}));
  }
  {
    ub4 v[] = {1, 2, 4, 4, 7, 7};
    ub1 m[] = {0, 0, 1, 1, 1, 0};
    EXPECT_EQ(umask(v, m, 6, 4), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(std::vector<ub1>(m, m + 6), (std::vector<ub1>{0, 1, 0, 0, 1, 0}));
  }
  {
    // NaN runs stay together and -0.0 joins +0.0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float v[] = {1.0f, nan, -nan, 1.0f, -0.0f, 0.0f};
    ub1 m[6];
    vxlmpr_sort_cmask_fp_get(&reg_, VXLMPR_DTYPE_FLOAT)(v, m, 6);
    EXPECT_EQ(std::vector<ub1>(m, m + 6), (std::vector<ub1>{0, 1, 1, 0, 1, 1}));
  }
  {
    // DICT_4_2 records of equal code and different subcodes are one run.
    ub1 v[12] = {7, 0, 0, 0, 1, 0, 7, 0, 0, 0, 2, 0};
    ub1 m[2] = {5, 5};
    vxlmpr_sort_cmask_fp_get(&reg_, VXLMPR_DTYPE_DICT_4_2)(v, m, 2);
    EXPECT_EQ(m[1], 0);
  }
  {
    ub4 v[] = {1};
    ub1 m[] = {9};
    umask(v, m, 1, 4);
    EXPECT_EQ(m[0], 9);
    cmask(v, m, 1);
    EXPECT_EQ(m[0], 0);
    m[0] = 9;
    cmask(v, m, 0);
    cmask(v, m, -3);
    umask(v, m, 0, 4);
    umask(v, m, -3, 4);
    EXPECT_EQ(m[0], 9);
  }
}

TEST_F(SortKernels, EveryMaskEntryMatchesTheModel) {
  std::mt19937 rng(11);
  for (const TypeCase &tc : kTypes) {
    auto cmask = vxlmpr_sort_cmask_fp_get(&reg_, tc.type);
    auto umask = vxlmpr_sort_umask_fp_get(&reg_, tc.type);
    ASSERT_NE(cmask, nullptr);
    ASSERT_NE(umask, nullptr);
    for (sb4 n : kRowCounts) {
      SCOPED_TRACE(testing::Message() << "type " << tc.type << " rows " << n);
      const size_t rows = static_cast<size_t>(n);
      std::vector<ub1> v = RunColumn(tc, rows, rng);
      const std::vector<ub1> v_before = v;
      // cmask, with a guard byte behind.
      std::vector<ub1> m(rows + 1, 0xEE);
      cmask(v.data(), m.data(), n);
      std::vector<ub1> want(rows + 1, 0xEE);
      for (size_t i = 0; i < rows; ++i)
        want[i] = i == 0 ? 0
                         : static_cast<ub1>(want[i - 1] ^ !ModelEqual(tc, &v[(i - 1) * tc.width],
                                                                      &v[i * tc.width]));
      EXPECT_EQ(m, want);
      // umask over a zero mask gives the same bytes.
      std::vector<ub1> z(rows + 1, 0);
      z[rows] = 0xEE;
      umask(v.data(), z.data(), n, tc.width);
      if (rows > 0) {
        EXPECT_EQ(z, want);
      }
      // umask over a random earlier mask.
      std::vector<ub1> old(rows + 1, 0xEE);
      for (size_t i = 0; i < rows; ++i)
        old[i] = i == 0 ? 0 : static_cast<ub1>(old[i - 1] ^ (rng() % 4 == 0));
      std::vector<ub1> refined = old;
      umask(v.data(), refined.data(), n, tc.width);
      std::vector<ub1> want2 = old;
      for (size_t i = 1; i < rows; ++i)
        want2[i] = static_cast<ub1>(
            want2[i - 1] ^
            (old[i] != old[i - 1] || !ModelEqual(tc, &v[(i - 1) * tc.width], &v[i * tc.width])));
      EXPECT_EQ(refined, want2);
      EXPECT_EQ(v, v_before);
    }
  }
}

// ---- A chunk ordered by its primary key ----

// Key columns SB4 and DOUBLE (with NaN), a payload UB8 column with NULL bits: the permutation
// of a std::sort by the key tuple applied with the kernels gives the sorted rows, and the
// masks mark exactly the runs of equal key tuples.
TEST_F(SortKernels, PrimaryKeyOrderingMovesEveryColumn) {
  std::mt19937 rng(3);
  const size_t rows = 8192;
  std::vector<sb4> k1(rows);
  std::vector<double> k2(rows);
  std::vector<ub8> pay(rows);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (size_t i = 0; i < rows; ++i) {
    k1[i] = static_cast<sb4>(rng() % 20) - 10;
    const ub4 r = rng() % 8;
    k2[i] = r == 0 ? nan : r == 1 ? -0.0 : static_cast<double>(r % 4);
    pay[i] = (static_cast<ub8>(rng()) << 32) | rng();
  }
  NullVec nv(rows + 8, rng);
  const NullVec nv0 = nv;
  // Total order of the second key: NaN after every number.
  auto key2_less = [](double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  };
  std::vector<ub4> perm(rows);
  std::iota(perm.begin(), perm.end(), 0u);
  std::sort(perm.begin(), perm.end(), [&](ub4 a, ub4 b) {
    if (k1[a] != k1[b]) return k1[a] < k1[b];
    return key2_less(k2[a], k2[b]);
  });
  const std::vector<ub4> perm0 = perm;
  const auto k1_0 = k1;
  const auto k2_0 = k2;
  const auto pay0 = pay;

  const size_t allocations = vxltest::AllocationsDuring([&] {
    vxlmpr_sort_permute_fp_get(&reg_, VXLMPR_DTYPE_SB4)(k1.data(), perm.data(), rows, 4);
    vxlmpr_sort_permute_fp_get(&reg_, VXLMPR_DTYPE_DOUBLE)(k2.data(), perm.data(), rows, 8);
    vxlmpr_sort_permute_null_fp_get(&reg_, VXLMPR_DTYPE_UB8)(pay.data(), nv.anchor(), perm.data(),
                                                             rows, 8);
  });
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(perm, perm0);
  NullVec nv_model = nv0;
  for (size_t j = 0; j < rows; ++j) {
    ASSERT_EQ(k1[j], k1_0[perm0[j]]);
    ASSERT_EQ(memcmp(&k2[j], &k2_0[perm0[j]], 8), 0);
    ASSERT_EQ(pay[j], pay0[perm0[j]]);
    nv_model.Set(j, nv0.Bit(perm0[j]));
  }
  EXPECT_EQ(nv.buf, nv_model.buf);

  std::vector<ub1> mask(rows, 0);
  const size_t mask_allocations = vxltest::AllocationsDuring([&] {
    vxlmpr_sort_umask_fp_get(&reg_, VXLMPR_DTYPE_SB4)(k1.data(), mask.data(), rows, 4);
    vxlmpr_sort_umask_fp_get(&reg_, VXLMPR_DTYPE_DOUBLE)(k2.data(), mask.data(), rows, 8);
  });
  EXPECT_EQ(mask_allocations, 0u);
  for (size_t i = 1; i < rows; ++i) {
    const bool same =
        k1[i] == k1[i - 1] && !key2_less(k2[i], k2[i - 1]) && !key2_less(k2[i - 1], k2[i]);
    ASSERT_EQ(mask[i] == mask[i - 1], same) << i;
  }
}

// Padded-string slots of any width (a length of 1, 2, 4 or 8 bytes in front) move whole, the
// bytes behind the last slot untouched, with their NULL bits; run masks split where the
// strings' bytes or lengths differ and not where only the filler behind them does.
TEST_F(SortKernels, PaddedSlotsMoveAndSplitRunsAtAnyWidth) {
  std::mt19937 rng(31);
  struct Case {
    vxlmpr_dtype type;
    size_t len_bytes, width;
  } cases[] = {{VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, 1, 3},
               {VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, 2, 7},
               {VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, 2, 22},
               {VXLMPR_DTYPE_PVCHAR_LTYPE_UB4, 4, 13},
               {VXLMPR_DTYPE_PVCHAR_LTYPE_UB8, 8, 69}};
  for (const Case &c : cases) {
    auto permute = vxlmpr_sort_permute_fp_get(&reg_, c.type);
    auto permute_null = vxlmpr_sort_permute_null_fp_get(&reg_, c.type);
    auto umask = vxlmpr_sort_umask_fp_get(&reg_, c.type);
    ASSERT_NE(permute, nullptr);
    ASSERT_NE(permute_null, nullptr);
    ASSERT_NE(umask, nullptr);
    const ub4 w = static_cast<ub4>(c.width);
    const size_t max_len = c.width - c.len_bytes;
    for (sb4 n : kRowCounts) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << " width " << w << " rows " << n);
      const size_t rows = static_cast<size_t>(n);
      // Strings of few letters so that neighbours repeat; filler random; some NULL markers.
      std::vector<ub1> v(rows * c.width + 16);
      for (auto &b : v) b = static_cast<ub1>(rng());
      for (size_t r = 0; r < rows; ++r) {
        ub1 *slot = &v[r * c.width];
        const ub8 len = rng() % 8 == 0 ? ~ub8{0} : rng() % (std::min<size_t>(max_len, 2) + 1);
        memcpy(slot, &len, c.len_bytes);
        for (size_t i = 0; i < max_len && i < 2; ++i) slot[c.len_bytes + i] = "ab"[rng() % 2];
      }
      const std::vector<ub1> before = v;
      for (bool nulls : {false, true}) {
        v = before;
        std::vector<ub4> perm = RandomPerm(rows, rng);
        const std::vector<ub4> perm_before = perm;
        NullVec nv(rows + 8, rng);
        const NullVec nv_before = nv;
        EXPECT_EQ(vxltest::AllocationsDuring([&] {
                    if (nulls)
                      permute_null(v.data(), nv.anchor(), perm.data(), n, w);
                    else
                      permute(v.data(), perm.data(), n, w);
                  }),
                  0u);
        EXPECT_EQ(perm, perm_before);
        NullVec nv_model = nv_before;
        for (size_t j = 0; j < rows; ++j) {
          ASSERT_EQ(memcmp(&v[j * c.width], &before[perm[j] * c.width], c.width), 0) << j;
          nv_model.Set(j, nv_before.Bit(perm[j]));
        }
        EXPECT_TRUE(std::equal(v.end() - 16, v.end(), before.end() - 16));
        if (nulls) {
          EXPECT_EQ(nv.buf, nv_model.buf);
        }
      }
      // The mask model: a slot holds a string when its length fits; those that do not are
      // equal to each other.
      auto string_of = [&](size_t r) -> std::optional<std::vector<ub1>> {
        ub8 len = 0;
        memcpy(&len, &v[r * c.width], c.len_bytes);
        if (len > max_len) return std::nullopt;
        const ub1 *s = &v[r * c.width + c.len_bytes];
        return std::vector<ub1>(s, s + len);
      };
      std::vector<ub1> mask(rows + 1, 0);
      mask[rows] = 0xEE;
      umask(v.data(), mask.data(), n, w);
      for (size_t r = 1; r < rows; ++r)
        ASSERT_EQ(mask[r] == mask[r - 1], string_of(r) == string_of(r - 1)) << r;
      EXPECT_EQ(mask[rows], 0xEE);
    }
  }
}

TEST_F(SortKernels, UnlistedTypesHaveNoKernel) {
  for (vxlmpr_dtype t : {VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_NONE}) {
    EXPECT_EQ(vxlmpr_sort_permute_fp_get(&reg_, t), nullptr);
    EXPECT_EQ(vxlmpr_sort_permute_null_fp_get(&reg_, t), nullptr);
    EXPECT_EQ(vxlmpr_sort_cmask_fp_get(&reg_, t), nullptr);
    EXPECT_EQ(vxlmpr_sort_umask_fp_get(&reg_, t), nullptr);
  }
  EXPECT_EQ(vxlmpr_sort_cmask_fp_get(&reg_, VXLMPR_DTYPE_PVCHAR_LTYPE_UB4), nullptr);
}

}  // namespace

}  // namespace kernels_sort_kernels_test
