// The heap sort and the run-wise sort through their lookups: the fixed examples (values and
// permutations), every table entry on random tiles against a model of the same sift steps over
// the values' meaning (integers as integers, DSB16 as a 128-bit number, NaN after every number),
// the run sort against the model run by run, the column store's multi-column primary-key
// ordering end to end against std::sort by the key tuple, and no allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "alloc_counter.h"
#include "kernels/sort/sort_kernels.h"
#include "key_model.h"

namespace kernels_sort_heaps_test {

namespace {

using namespace vxltest;

constexpr sb4 kRowCounts[] = {0, 1, 2, 3, 63, 64, 65, 8192};
constexpr vxloqc_opt_type kOps[] = {VXLOQC_OPT_TYPE_DESC, VXLOQC_OPT_TYPE_ASC};

// The heap sort's steps over the model order.
void ModelHeapSort(const TypeCase &tc, bool asc, ub1 *v, ub4 *perm, size_t n) {
  const size_t w = tc.width;
  auto outranks = [&](size_t x, size_t y) {
    const int c = ModelCompare(tc, v + x * w, v + y * w);
    return asc ? c > 0 : c < 0;
  };
  auto exchange = [&](size_t x, size_t y) {
    for (size_t k = 0; k < w; ++k) std::swap(v[x * w + k], v[y * w + k]);
    std::swap(perm[x], perm[y]);
  };
  auto sift = [&](size_t pos, size_t m) {
    for (;;) {
      size_t c = 2 * pos + 1;
      if (c >= m) return;
      if (c + 1 < m && outranks(c + 1, c)) ++c;
      if (!outranks(c, pos)) return;
      exchange(pos, c);
      pos = c;
    }
  };
  if (n == 0) return;
  for (long p = (static_cast<long>(n) - 2) / 2; p >= 0; --p) sift(static_cast<size_t>(p), n);
  for (size_t i = n - 1; i >= 1; --i) {
    exchange(0, i);
    if (i >= 2) sift(0, i);
  }
}

class SortHeaps : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_sort_heaps_fp_init(&reg_);
    vxlmpr_sort_nextcol_fp_init(&reg_);
    vxlmpr_sort_permute_fp_init(&reg_);
    vxlmpr_sort_permute_null_fp_init(&reg_);
    vxlmpr_sort_umask_fp_init(&reg_);
  }
  void TearDown() override {
    vxlmpr_sort_heaps_fp_destroy(&reg_);
    vxlmpr_sort_nextcol_fp_destroy(&reg_);
    vxlmpr_sort_permute_fp_destroy(&reg_);
    vxlmpr_sort_permute_null_fp_destroy(&reg_);
    vxlmpr_sort_umask_fp_destroy(&reg_);
  }
  vxlmpr_ctx_t reg_{};
};

template <class T>
void ExpectSorted(vxlmpr_sort_heaps_fp fn, std::vector<T> v, const std::vector<T> &want_v,
                  const std::vector<ub4> &want_perm) {
  std::vector<ub4> perm(v.size());
  std::iota(perm.begin(), perm.end(), 0u);
  EXPECT_EQ(fn(v.data(), perm.data(), static_cast<sb4>(v.size())), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(v, want_v);
  EXPECT_EQ(perm, want_perm);
}

TEST_F(SortHeaps, HeapSortExamples) {
  auto asc = vxlmpr_sort_heaps_fp_get(&reg_, VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_ASC);
  auto desc = vxlmpr_sort_heaps_fp_get(&reg_, VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_DESC);
  ASSERT_NE(asc, nullptr);
  ExpectSorted<ub4>(asc, {5, 3}, {3, 5}, {1, 0});
  ExpectSorted<ub4>(asc, {5, 1, 4, 1, 5, 9, 2, 6}, {1, 1, 2, 4, 5, 5, 6, 9},
                    {1, 3, 6, 2, 0, 4, 7, 5});
  ExpectSorted<ub4>(desc, {5, 1, 4, 1, 5, 9, 2, 6}, {9, 6, 5, 5, 4, 2, 1, 1},
                    {5, 7, 0, 4, 2, 6, 3, 1});
  ExpectSorted<ub4>(asc, {7, 7, 7}, {7, 7, 7}, {1, 2, 0});
  ExpectSorted<ub4>(asc, {7}, {7}, {0});
  // The by-name kernels are the table's.
  ExpectSorted<ub4>(vxlmpr_sort_heaps_VXLMPR_DTYPE_UB4_VXLOQC_OPT_TYPE_ASC,
                    {5, 1, 4, 1, 5, 9, 2, 6}, {1, 1, 2, 4, 5, 5, 6, 9}, {1, 3, 6, 2, 0, 4, 7, 5});
  ExpectSorted<ub8>(vxlmpr_sort_heaps_VXLMPR_DTYPE_UB8_VXLOQC_OPT_TYPE_ASC, {5, 3, 1ull << 40},
                    {3, 5, 1ull << 40}, {1, 0, 2});
  ExpectSorted<ub1>(vxlmpr_sort_heaps_fp_get(&reg_, VXLMPR_DTYPE_SB1, VXLOQC_OPT_TYPE_ASC),
                    {0x01, 0xFF}, {0xFF, 0x01}, {1, 0});
  ExpectSorted<ub1>(vxlmpr_sort_heaps_fp_get(&reg_, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_ASC),
                    {0xFF, 0x01}, {0x01, 0xFF}, {1, 0});
  {
    // DICT_2_1 records (code, subcode): (7, 1), (3, 2), (7, 3).
    ub1 v[9] = {7, 0, 1, 3, 0, 2, 7, 0, 3};
    ub4 perm[3] = {0, 1, 2};
    vxlmpr_sort_heaps_fp_get(&reg_, VXLMPR_DTYPE_DICT_2_1, VXLOQC_OPT_TYPE_ASC)(v, perm, 3);
    const ub1 want[9] = {3, 0, 2, 7, 0, 3, 7, 0, 1};
    EXPECT_EQ(memcmp(v, want, 9), 0);
    EXPECT_EQ(std::vector<ub4>(perm, perm + 3), (std::vector<ub4>{1, 2, 0}));
  }
  {
    // NaN sorts after every number, ascending; before them descending.
    const float nan = std::nanf("");
    auto fasc = vxlmpr_sort_heaps_fp_get(&reg_, VXLMPR_DTYPE_FLOAT, VXLOQC_OPT_TYPE_ASC);
    auto fdesc = vxlmpr_sort_heaps_fp_get(&reg_, VXLMPR_DTYPE_FLOAT, VXLOQC_OPT_TYPE_DESC);
    std::vector<float> v = {nan, 3.0f, nan, -1.0f, std::numeric_limits<float>::infinity(), 2.0f};
    std::vector<ub4> perm(6);
    std::iota(perm.begin(), perm.end(), 0u);
    fasc(v.data(), perm.data(), 6);
    EXPECT_EQ(v[0], -1.0f);
    EXPECT_EQ(v[3], std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(v[4]) && std::isnan(v[5]));
    fdesc(v.data(), perm.data(), 6);
    EXPECT_TRUE(std::isnan(v[0]) && std::isnan(v[1]));
    EXPECT_EQ(v[5], -1.0f);
  }
  for (sb4 len : {0, -1}) {
    ub4 v[2] = {2, 1}, perm[2] = {9, 9};
    EXPECT_EQ(asc(v, perm, len), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(v[0], 2u);
    EXPECT_EQ(perm[0], 9u);
  }
}

TEST_F(SortHeaps, EveryHeapSortEntryFollowsTheModelSteps) {
  std::mt19937 rng(21);
  for (const TypeCase &tc : kTypes) {
    for (vxloqc_opt_type op : kOps) {
      auto fn = vxlmpr_sort_heaps_fp_get(&reg_, tc.type, op);
      ASSERT_NE(fn, nullptr);
      const bool asc = op == VXLOQC_OPT_TYPE_ASC;
      for (sb4 n : kRowCounts) {
        SCOPED_TRACE(testing::Message() << "type " << tc.type << " op " << op << " rows " << n);
        const size_t rows = static_cast<size_t>(n);
        std::vector<ub1> v = RandomTile(tc, rows, rng), model = v;
        const std::vector<ub1> before = v;
        std::vector<ub4> perm(rows), model_perm(rows);
        std::iota(perm.begin(), perm.end(), 0u);
        std::iota(model_perm.begin(), model_perm.end(), 0u);
        EXPECT_EQ(vxltest::AllocationsDuring([&] { fn(v.data(), perm.data(), n); }), 0u);
        ModelHeapSort(tc, asc, model.data(), model_perm.data(), rows);
        ASSERT_EQ(perm, model_perm);
        ASSERT_EQ(v, model);
        for (size_t j = 0; j < rows; ++j) {
          ASSERT_EQ(memcmp(&v[j * tc.width], &before[perm[j] * tc.width], tc.width), 0);
          if (j > 0) {
            const int c = ModelCompare(tc, &v[(j - 1) * tc.width], &v[j * tc.width]);
            ASSERT_TRUE(asc ? c <= 0 : c >= 0) << j;
          }
        }
      }
    }
  }
}

TEST_F(SortHeaps, RunSortExamples) {
  auto asc = vxlmpr_sort_nextcol_fp_get(&reg_, VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_ASC);
  ASSERT_NE(asc, nullptr);
  struct Case {
    std::vector<ub1> mask;
    std::vector<ub4> want_v, want_perm;
  } cases[] = {
      {{0, 0, 1, 1, 1, 0}, {8, 9, 5, 6, 7, 2}, {1, 0, 3, 4, 2, 5}},
      {{5, 5, 9, 9, 9, 9}, {8, 9, 2, 5, 6, 7}, {1, 0, 5, 3, 4, 2}},
      {{0, 1, 0, 1, 0, 1}, {9, 8, 7, 5, 6, 2}, {0, 1, 2, 3, 4, 5}},
  };
  for (Case &c : cases) {
    std::vector<ub4> v = {9, 8, 7, 5, 6, 2}, perm = {0, 1, 2, 3, 4, 5};
    const std::vector<ub1> mask = c.mask;
    EXPECT_EQ(asc(v.data(), perm.data(), c.mask.data(), 6, 4), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(v, c.want_v);
    EXPECT_EQ(perm, c.want_perm);
    EXPECT_EQ(c.mask, mask);
  }
  ub4 v[2] = {2, 1}, perm[2] = {0, 1};
  ub1 mask[2] = {0, 0};
  asc(v, perm, mask, 0, 4);
  asc(v, perm, mask, -4, 4);
  EXPECT_EQ(v[0], 2u);
}

TEST_F(SortHeaps, EveryRunSortEntrySortsEachRunAlone) {
  std::mt19937 rng(23);
  for (const TypeCase &tc : kTypes) {
    for (vxloqc_opt_type op : kOps) {
      auto fn = vxlmpr_sort_nextcol_fp_get(&reg_, tc.type, op);
      ASSERT_NE(fn, nullptr);
      for (sb4 n : kRowCounts) {
        SCOPED_TRACE(testing::Message() << "type " << tc.type << " op " << op << " rows " << n);
        const size_t rows = static_cast<size_t>(n);
        std::vector<ub1> v = RandomTile(tc, rows, rng), model = v;
        std::vector<ub1> mask(rows);
        ub1 b = static_cast<ub1>(rng());
        for (auto &m : mask) m = rng() % 8 == 0 ? ++b : b;
        const std::vector<ub1> mask0 = mask;
        std::vector<ub4> perm(rows), model_perm(rows);
        std::iota(perm.begin(), perm.end(), 0u);
        std::iota(model_perm.begin(), model_perm.end(), 0u);
        EXPECT_EQ(vxltest::AllocationsDuring(
                      [&] { fn(v.data(), perm.data(), mask.data(), n, tc.width); }),
                  0u);
        for (size_t bb = 0; bb < rows;) {
          size_t ee = bb + 1;
          while (ee < rows && mask0[ee] == mask0[bb]) ++ee;
          ModelHeapSort(tc, op == VXLOQC_OPT_TYPE_ASC, &model[bb * tc.width], &model_perm[bb],
                        ee - bb);
          bb = ee;
        }
        ASSERT_EQ(perm, model_perm);
        ASSERT_EQ(v, model);
        ASSERT_EQ(mask, mask0);
      }
    }
  }
}

// The column store's ordering of a chunk by its primary key (SB8, DOUBLE with NaN, DICT_4_2):
// identity, sort and refine the first key column, then for each further key column permute,
// sort by runs and refine; last, every other column (with its NULL bits) permuted. The key
// tuples come out as std::sort orders them, every row moved whole, perm as it was afterwards.
TEST_F(SortHeaps, PrimaryKeyOrderingOfAChunk) {
  std::mt19937 rng(29);
  for (size_t rows : {1u, 65u, 8192u}) {
    std::vector<sb8> k1(rows);
    std::vector<double> k2(rows);
    std::vector<ub1> k3(rows * 6);
    std::vector<ub4> pay(rows);
    std::vector<ub1> pay_nulls(rows / 8 + 2);
    for (size_t i = 0; i < rows; ++i) {
      k1[i] = static_cast<sb8>(rng() % 5) - 2;
      const ub4 r = rng() % 6;
      k2[i] = r == 0 ? std::nan("") : r == 1 ? -0.0 : static_cast<double>(r % 3);
      const ub4 code = rng() % 4, sub = rng() % 65536;
      memcpy(&k3[i * 6], &code, 4);
      memcpy(&k3[i * 6 + 4], &sub, 2);
      pay[i] = static_cast<ub4>(i);
    }
    for (auto &b : pay_nulls) b = static_cast<ub1>(rng());
    const auto k1_0 = k1;
    const auto k2_0 = k2;
    const auto k3_0 = k3;
    const auto nulls_0 = pay_nulls;
    const sb4 n = static_cast<sb4>(rows);
    std::vector<ub4> perm(rows);
    std::iota(perm.begin(), perm.end(), 0u);
    std::vector<ub1> mask(rows, 0);
    auto asc = VXLOQC_OPT_TYPE_ASC;
    const size_t allocations = vxltest::AllocationsDuring([&] {
      vxlmpr_sort_nextcol_fp_get(&reg_, VXLMPR_DTYPE_SB8, asc)(k1.data(), perm.data(), mask.data(),
                                                               n, 8);
      vxlmpr_sort_umask_fp_get(&reg_, VXLMPR_DTYPE_SB8)(k1.data(), mask.data(), n, 8);
      vxlmpr_sort_permute_fp_get(&reg_, VXLMPR_DTYPE_DOUBLE)(k2.data(), perm.data(), n, 8);
      vxlmpr_sort_nextcol_fp_get(&reg_, VXLMPR_DTYPE_DOUBLE, asc)(k2.data(), perm.data(),
                                                                  mask.data(), n, 8);
      vxlmpr_sort_umask_fp_get(&reg_, VXLMPR_DTYPE_DOUBLE)(k2.data(), mask.data(), n, 8);
      vxlmpr_sort_permute_fp_get(&reg_, VXLMPR_DTYPE_DICT_4_2)(k3.data(), perm.data(), n, 6);
      vxlmpr_sort_nextcol_fp_get(&reg_, VXLMPR_DTYPE_DICT_4_2, asc)(k3.data(), perm.data(),
                                                                    mask.data(), n, 6);
      vxlmpr_sort_umask_fp_get(&reg_, VXLMPR_DTYPE_DICT_4_2)(k3.data(), mask.data(), n, 6);
    });
    EXPECT_EQ(allocations, 0u);
    // The key columns are in the final order by construction; every other column follows.
    const std::vector<ub4> perm_after_sort = perm;
    vxlmpr_sort_permute_null_fp_get(&reg_, VXLMPR_DTYPE_UB4)(
        pay.data(), pay_nulls.data() + pay_nulls.size(), perm.data(), n, 4);
    EXPECT_EQ(perm, perm_after_sort);

    // The model: the key tuples of the input in std::sort's order, NaN after every number.
    auto key = [&](size_t i) {
      ub4 code;
      memcpy(&code, &k3_0[i * 6], 4);
      const bool nan = std::isnan(k2_0[i]);
      return std::make_tuple(k1_0[i], nan, nan ? 0.0 : k2_0[i] + 0.0, code);
    };
    std::vector<size_t> order(rows);
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
    for (size_t j = 0; j < rows; ++j) {
      const size_t src = perm[j];
      ASSERT_EQ(key(src), key(order[j])) << j;  // the sorted tuple sequence
      ASSERT_EQ(k1[j], k1_0[src]);
      // A key column sorted before the last one holds the value of an equal key there: a
      // later sort may reorder rows that tie on it (-0.0 and +0.0, two NaNs).
      const bool both_nan = std::isnan(k2[j]) && std::isnan(k2_0[src]);
      ASSERT_TRUE(both_nan || k2[j] == k2_0[src]) << j;
      ASSERT_EQ(memcmp(&k3[j * 6], &k3_0[src * 6], 6), 0);  // subcodes travel along
      ASSERT_EQ(pay[j], src);
      auto bit = [](const std::vector<ub1> &v, size_t i) {
        return (v[v.size() - 1 - (i >> 3)] >> (i & 7)) & 1;
      };
      ASSERT_EQ(bit(pay_nulls, j), bit(nulls_0, src));
      if (j > 0) {
        ASSERT_EQ(mask[j] == mask[j - 1], key(perm[j - 1]) == key(src)) << j;
      }
    }
  }
}

// Runs of padded-string slots (4-byte lengths, 9 bytes of string) sorted in the binary order
// of their strings, slots moving whole with their perm entries; a slot whose length does not
// fit sorts first ascending.
TEST_F(SortHeaps, RunsOfPaddedSlotsSortInTheBinaryOrderOfTheirStrings) {
  constexpr size_t kWidth = 13;
  const std::vector<std::string> in = {"b", "", "ab", "\xe9", "a", "abc", "zz", "~", "ab"};
  std::vector<ub1> v(in.size() * kWidth + 8, 0x77);
  for (size_t r = 0; r < in.size(); ++r) {
    const ub4 len = in[r] == "~" ? 0xffffffffu : static_cast<ub4>(in[r].size());
    memcpy(&v[r * kWidth], &len, 4);
    if (in[r] != "~") memcpy(&v[r * kWidth + 4], in[r].data(), in[r].size());
  }
  const std::vector<ub1> before = v;
  // Rows 0 .. 5 one run, 6 .. 8 another.
  std::vector<ub1> mask = {0, 0, 0, 0, 0, 0, 1, 1, 1};
  std::vector<ub4> perm(in.size());
  std::iota(perm.begin(), perm.end(), 0u);
  auto asc = vxlmpr_sort_nextcol_fp_get(&reg_, VXLMPR_DTYPE_PVCHAR_LTYPE_UB4, VXLOQC_OPT_TYPE_ASC);
  auto desc =
      vxlmpr_sort_nextcol_fp_get(&reg_, VXLMPR_DTYPE_PVCHAR_LTYPE_UB4, VXLOQC_OPT_TYPE_DESC);
  ASSERT_NE(asc, nullptr);
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(asc(v.data(), perm.data(), mask.data(), static_cast<sb4>(in.size()), kWidth),
            VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(perm, (std::vector<ub4>{1, 4, 2, 5, 0, 3, 7, 8, 6}));
  for (size_t j = 0; j < in.size(); ++j)
    ASSERT_EQ(memcmp(&v[j * kWidth], &before[perm[j] * kWidth], kWidth), 0) << j;
  EXPECT_TRUE(std::equal(v.end() - 8, v.end(), before.end() - 8));
  desc(v.data(), perm.data(), mask.data(), static_cast<sb4>(in.size()), kWidth);
  EXPECT_EQ(perm, (std::vector<ub4>{3, 0, 5, 2, 4, 1, 6, 8, 7}));
}

TEST_F(SortHeaps, UnlistedValuesHaveNoKernel) {
  EXPECT_EQ(vxlmpr_sort_heaps_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB4, VXLOQC_OPT_TYPE_ASC),
            nullptr);
  EXPECT_EQ(vxlmpr_sort_heaps_fp_get(&reg_, VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_GT), nullptr);
  EXPECT_EQ(vxlmpr_sort_heaps_fp_get(&reg_, VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, VXLOQC_OPT_TYPE_ASC),
            nullptr);
  EXPECT_EQ(vxlmpr_sort_nextcol_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLOQC_OPT_TYPE_ASC),
            nullptr);
}

}  // namespace

}  // namespace kernels_sort_heaps_test
