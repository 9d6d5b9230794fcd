// The run finder of the group-by's folds (vxlmpr_loop::ValueRunEnd) over a 4096-value tile of
// 4-byte values in runs of range(0) values (a tile's table rows or keys as the year and CASE
// group-bys have them: runs of a few hundred rows), every run's end found in turn, in values/s:
// the body of four compares a branch beside the body of one compare a branch in the same run.
// range(1): 4 or 1, the compares a branch.
#include <benchmark/benchmark.h>

#include <vector>

#include "kernel_framework/group_fold_loops.h"

namespace {

constexpr ub4 kTile = 4096;

template <ub4 kWide>
ub4 RunsOf(const std::vector<ub4> &v) {
  const ub1 *bytes = reinterpret_cast<const ub1 *>(v.data());
  ub4 runs = 0;
  for (ub4 i = 0; i < kTile; runs++)
    i = vxlmpr_loop::ValueRunEnd<ub4, kWide>(bytes, i + 1, kTile, v[i]);
  return runs;
}

void BM_ValueRunEnd(benchmark::State &state) {
  const ub4 run = static_cast<ub4>(state.range(0));
  std::vector<ub4> v(kTile);
  for (ub4 i = 0; i < kTile; i++) v[i] = i / run * 2654435761u;
  const bool wide = state.range(1) == 4;
  ub8 total = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v.data());
    total += wide ? RunsOf<4>(v) : RunsOf<1>(v);
  }
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTile);
}
BENCHMARK(BM_ValueRunEnd)
    ->Args({16, 4})
    ->Args({16, 1})
    ->Args({64, 4})
    ->Args({64, 1})
    ->Args({365, 4})
    ->Args({365, 1})
    ->Args({4096, 4})
    ->Args({4096, 1});

}  // namespace
