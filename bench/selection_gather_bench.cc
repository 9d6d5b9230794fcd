// Selection gather of 4- and 8-byte columns at 10%, 50% and 90% of the rows selected, in bytes/s
// of output, beside memcpy of the same number of bytes in the same run: the ratio to memcpy is
// the figure to watch. Each gather checks its result once before timing. Then the selection
// vector of a tile's bits at 5% to 90% of the rows, in input rows/s, beside a plain loop that
// appends every row and advances by its bit, in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "kernel_framework/tile_column.h"
#include "kernels/movement/selection_gather.h"

namespace {

constexpr ub4 kRows = 8192;  // one tile

// The ascending positions of about pct% of a tile's rows.
std::vector<ub4> Selection(ub4 pct) {
  std::mt19937_64 rng(pct);
  std::vector<ub4> sel;
  for (ub4 r = 0; r < kRows; ++r)
    if (rng() % 100 < pct) sel.push_back(r);
  return sel;
}

template <class T>
void BM_Gather(benchmark::State &state) {
  const ub4 pct = static_cast<ub4>(state.range(0));
  std::vector<ub4> sel = Selection(pct);
  std::vector<T> in(kRows), out(kRows);
  for (ub4 r = 0; r < kRows; ++r) in[r] = static_cast<T>(r * 2654435761u);
  vxlmqx_col_t ic{}, oc{};
  ic.data_vxlmqx_col = reinterpret_cast<ub1 *>(in.data());
  oc.data_vxlmqx_col = reinterpret_cast<ub1 *>(out.data());
  const vxlmpr_bvsel_fp fn =
      sizeof(T) == 4 ? vxlmpr_bvsel_VXLMPR_DTYPE_UB4 : vxlmpr_bvsel_VXLMPR_DTYPE_UB8;
  const ub4 n = static_cast<ub4>(sel.size());
  fn(&oc, &ic, sel.data(), n);
  for (ub4 i = 0; i < n; ++i)
    if (out[i] != in[sel[i]]) {
      state.SkipWithError("wrong row gathered");
      return;
    }
  for (auto _ : state) {
    fn(&oc, &ic, sel.data(), n);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n * sizeof(T));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// memcpy of the bytes the gather of the same width and selectivity writes.
template <class T>
void BM_Memcpy(benchmark::State &state) {
  const ub4 pct = static_cast<ub4>(state.range(0));
  const size_t bytes = Selection(pct).size() * sizeof(T);
  // The two buffers are not allowed to lie back to back: a destination a few bytes past its
  // source modulo 4 KiB slows the string-move copy of these sizes on some processors many times
  // over, which would make this reference meaningless.
  std::vector<ub1> in(kRows * sizeof(T), 1), out(kRows * sizeof(T) + 4096);
  ub1 *dst =
      out.data() +
      ((reinterpret_cast<uintptr_t>(in.data()) - reinterpret_cast<uintptr_t>(out.data()) + 2048) &
       4095);
  for (auto _ : state) {
    memcpy(dst, in.data(), bytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// A tile's selection bits with about pct% of them set.
std::vector<ub8> SelectionBits(ub4 pct) {
  std::vector<ub8> words(kRows / 64, 0);
  for (ub4 r : Selection(pct)) words[r / 64] |= ub8{1} << (r % 64);
  return words;
}

void BM_SelectionVector(benchmark::State &state) {
  const std::vector<ub8> words = SelectionBits(static_cast<ub4>(state.range(0)));
  std::vector<ub4> sel(kRows);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        vxlmqxra2_utils_compute_selection_vector(words.data(), 0, kRows, sel.data()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

void BM_PlainSelection(benchmark::State &state) {
  const std::vector<ub8> words = SelectionBits(static_cast<ub4>(state.range(0)));
  std::vector<ub4> sel(kRows + 1);
  for (auto _ : state) {
    ub4 count = 0;
    for (ub4 r = 0; r < kRows; ++r) {
      sel[count] = r;
      count += static_cast<ub4>((words[r >> 6] >> (r & 63)) & 1);
    }
    benchmark::DoNotOptimize(count);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

BENCHMARK(BM_Gather<ub4>)->Arg(10)->Arg(50)->Arg(90);
BENCHMARK(BM_Memcpy<ub4>)->Arg(10)->Arg(50)->Arg(90);
BENCHMARK(BM_Gather<ub8>)->Arg(10)->Arg(50)->Arg(90);
BENCHMARK(BM_Memcpy<ub8>)->Arg(10)->Arg(50)->Arg(90);
BENCHMARK(BM_SelectionVector)->Arg(5)->Arg(10)->Arg(33)->Arg(50)->Arg(90);
BENCHMARK(BM_PlainSelection)->Arg(5)->Arg(10)->Arg(33)->Arg(50)->Arg(90);

}  // namespace
