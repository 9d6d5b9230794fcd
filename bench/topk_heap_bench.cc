// The top-k heap insertion over 8192-row tiles of SB8 keys with k = 100, in rows/s, beside
// std::partial_sort of the same keys: on a first tile (the heap fills, then every better row
// replaces its root) and on a later tile against the full heap of the rows kept so far. The
// ratio of kernel to std::partial_sort is the figure to watch. The nullable instance runs on the
// same keys with every 256th row NULL, so a NULL-aware comparison meets NULLs in the heap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "kernel_framework/kernel_loops.h"
#include "kernels/sort/topk_heap.h"

namespace {

constexpr ub4 kRows = 8192;
constexpr ub4 kK = 100;
constexpr ub4 kNullEvery = 256;

struct Data {
  std::vector<sb8> keys, later;
  std::vector<ub4> cands, tail;
  std::vector<sb8> heap_vals;
  std::vector<ub4> heap_ids;
  std::vector<ub1> valid, nulls;
  vxlmqx_col_t in{}, later_in{}, null_in{}, out{};
  vxlmqxop_topkvt_t heap{};
  vxlmpr_ctx_t reg{};
  vxlmpr_topk_heap_col_fp fn, fn_nullable;
  Data()
      : keys(kRows),
        later(kRows),
        cands(kRows),
        tail(kRows + kK),
        heap_vals(kK + 1),
        heap_ids(kK + 1),
        valid(kK + 1),
        nulls(kRows / 8 + 8, 0) {
    std::mt19937_64 rng(11);
    for (ub4 i = 0; i < kRows; ++i) {
      keys[i] = static_cast<sb8>(rng());
      later[i] = static_cast<sb8>(rng());
    }
    std::iota(cands.begin(), cands.end(), 0u);
    in.data_vxlmqx_col = reinterpret_cast<ub1 *>(keys.data());
    later_in.data_vxlmqx_col = reinterpret_cast<ub1 *>(later.data());
    null_in = in;
    null_in.has_nulls_vxlmqx_col = TRUE;
    null_in.nullbitvec_vxlmqx_col = nulls.data() + nulls.size();
    for (ub4 i = 0; i < kRows; i += kNullEvery)
      vxlmpr_loop::StoreNullBits(null_in.nullbitvec_vxlmqx_col, i, 1, 1);
    heap.col_vxlmqxop_topkvt_t.data_vxlmqx_col = reinterpret_cast<ub1 *>(heap_vals.data());
    heap.rowidx_vxlmqxop_topkvt_t = heap_ids.data();
    heap.max_size_vxlmqxop_topkvt_t = kK;
    vxlmpr_topk_heap_col_fp_init(&reg);
    fn = vxlmpr_topk_heap_col_fp_get(&reg, VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_GT, 0);
    fn_nullable = vxlmpr_topk_heap_col_fp_get(&reg, VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_GT, 1);
  }
  ub1 Insert(vxlmqx_col_t *col, ub1 ftile, bool nullable = false) {
    ub4 rtail = 0;
    vxlmpr_topk_heap_col_args_t a{col,          cands.data(), kRows, &heap, kK,   tail.data(),
                                  valid.data(), ftile,        1,     kRows, &out, &rtail};
    return (nullable ? fn_nullable : fn)(&a);
  }
};
Data &D() {
  static Data d;
  return d;
}

void BM_TopkHeapInsertFirstTileSb8(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    d.heap.size_vxlmqxop_topkvt_t = 0;
    benchmark::DoNotOptimize(d.Insert(&d.in, 1));
    benchmark::ClobberMemory();
  }
  if (d.heap.size_vxlmqxop_topkvt_t != kK) state.SkipWithError("the heap does not hold k rows");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TopkHeapInsertFirstTileSb8);

void BM_TopkHeapInsertFirstTileSb8Nullable(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    d.heap.size_vxlmqxop_topkvt_t = 0;
    benchmark::DoNotOptimize(d.Insert(&d.null_in, 1, true));
    benchmark::ClobberMemory();
  }
  if (d.heap.size_vxlmqxop_topkvt_t != kK) state.SkipWithError("the heap does not hold k rows");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TopkHeapInsertFirstTileSb8Nullable);

// A later tile meets the full heap that the first tile left (rebuilt before every round).
void BM_TopkHeapInsertLaterTileSb8(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    state.PauseTiming();
    d.heap.size_vxlmqxop_topkvt_t = 0;
    d.Insert(&d.in, 1);
    state.ResumeTiming();
    benchmark::DoNotOptimize(d.Insert(&d.later_in, 0));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TopkHeapInsertLaterTileSb8);

// The reference: std::partial_sort of the same keys, the k smallest first.
void BM_StdPartialSortSb8Reference(benchmark::State &state) {
  Data &d = D();
  std::vector<sb8> work(kRows);
  for (auto _ : state) {
    state.PauseTiming();
    work = d.keys;
    state.ResumeTiming();
    std::partial_sort(work.begin(), work.begin() + kK, work.end());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_StdPartialSortSb8Reference);

}  // namespace
