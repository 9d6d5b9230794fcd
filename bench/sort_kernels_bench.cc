// The primary-key ordering kernels over one 8192-row tile, in rows/s: the heap sort of a UB8
// tile with its permutation beside std::sort of (value, index) pairs of the same keys; the
// in-place permutation
// of a UB8 column (and of a nullable one with its NULL bits) beside a plain gather of the same
// column by the same permutation into a second buffer, and the run mask of a sorted SB4 column
// beside a plain loop that marks the same runs. The ratio of kernel to plain loop is the figure
// to watch.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "kernels/sort/sort_kernels.h"

namespace {

constexpr ub4 kRows = 8192;

struct Data {
  std::vector<ub8> col, out;
  std::vector<ub4> perm;
  std::vector<sb4> sorted;
  std::vector<ub1> nulls, mask;
  vxlmpr_ctx_t reg{};
  Data() : col(kRows), out(kRows), perm(kRows), sorted(kRows), nulls(kRows / 8 + 8), mask(kRows) {
    std::mt19937_64 rng(9);
    for (ub4 i = 0; i < kRows; ++i) {
      col[i] = rng();
      sorted[i] = static_cast<sb4>(rng() % 1000);
    }
    std::sort(sorted.begin(), sorted.end());
    std::iota(perm.begin(), perm.end(), 0u);
    std::shuffle(perm.begin(), perm.end(), rng);
    for (ub1 &b : nulls) b = static_cast<ub1>(rng());
    vxlmpr_sort_permute_fp_init(&reg);
    vxlmpr_sort_permute_null_fp_init(&reg);
    vxlmpr_sort_umask_fp_init(&reg);
  }
  // Each heap-sort round starts from the same unsorted keys and the identity.
  void Reset(std::vector<ub8> &keys, std::vector<ub4> &p) const {
    keys = col;
    std::iota(p.begin(), p.end(), 0u);
  }
};
Data &D() {
  static Data d;
  return d;
}

ub4 Rows() {
  ub4 n = kRows;
  benchmark::DoNotOptimize(n);
  return n;
}

void BM_HeapSortUb8(benchmark::State &state) {
  Data &d = D();
  std::vector<ub8> keys(kRows);
  std::vector<ub4> p(kRows);
  for (auto _ : state) {
    state.PauseTiming();
    d.Reset(keys, p);
    state.ResumeTiming();
    vxlmpr_sort_heaps_VXLMPR_DTYPE_UB8_VXLOQC_OPT_TYPE_ASC(keys.data(), p.data(),
                                                           static_cast<sb4>(Rows()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_HeapSortUb8);

// The reference: std::sort of (value, index) pairs.
void BM_StdSortPairsUb8Reference(benchmark::State &state) {
  Data &d = D();
  std::vector<std::pair<ub8, ub4>> pairs(kRows);
  for (auto _ : state) {
    state.PauseTiming();
    for (ub4 i = 0; i < kRows; ++i) pairs[i] = {d.col[i], i};
    state.ResumeTiming();
    std::sort(pairs.begin(), pairs.begin() + Rows());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_StdSortPairsUb8Reference);

void BM_PermuteUb8(benchmark::State &state) {
  Data &d = D();
  auto fn = vxlmpr_sort_permute_fp_get(&d.reg, VXLMPR_DTYPE_UB8);
  for (auto _ : state) {
    fn(d.col.data(), d.perm.data(), static_cast<sb4>(Rows()), 8);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PermuteUb8);

void BM_PermuteNullUb8(benchmark::State &state) {
  Data &d = D();
  auto fn = vxlmpr_sort_permute_null_fp_get(&d.reg, VXLMPR_DTYPE_UB8);
  for (auto _ : state) {
    fn(d.col.data(), d.nulls.data() + d.nulls.size(), d.perm.data(), static_cast<sb4>(Rows()), 8);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PermuteNullUb8);

// The reference: out[j] = col[perm[j]], out of place.
void BM_GatherUb8Reference(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    const ub4 n = Rows();
    for (ub4 j = 0; j < n; ++j) d.out[j] = d.col[d.perm[j]];
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_GatherUb8Reference);

void BM_UmaskSb4(benchmark::State &state) {
  Data &d = D();
  auto fn = vxlmpr_sort_umask_fp_get(&d.reg, VXLMPR_DTYPE_SB4);
  std::fill(d.mask.begin(), d.mask.end(), 0);
  for (auto _ : state) {
    fn(d.sorted.data(), d.mask.data(), static_cast<sb4>(Rows()), 4);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_UmaskSb4);

// The reference: the same runs marked from the values alone.
void BM_RunMarkSb4Reference(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    const ub4 n = Rows();
    ub1 bit = 0;
    d.mask[0] = 0;
    for (ub4 i = 1; i < n; ++i) {
      bit ^= static_cast<ub1>(d.sorted[i] != d.sorted[i - 1]);
      d.mask[i] = bit;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RunMarkSb4Reference);

}  // namespace
