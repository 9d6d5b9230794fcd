// Filter and count on one core over 100 million 4-byte signed values (rows/s): the kernels the
// expression operator chooses for `column > constant` on a column without NULLs (the comparison
// into a tile's bit vector, then the count of its set bits), tile by tile of 8192 rows, beside
// a plain C++ loop doing the same compare and count over the same array in the same run. The
// ratio of the two rates is the figure to watch. Both check their count against each other
// before timing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/filter/filter.h"
#include "kernels/movement/bit_vector.h"

namespace {

constexpr ub8 kValues = 100000000;  // 400 MB of column data
constexpr ub4 kTile = 8192;
constexpr sb4 kConstant = 1 << 20;

struct Data {
  std::vector<sb4> values;
  std::vector<ub8> bits;
  vxlmpr_ctx_t reg{};
  vxlmpr_bvflt_fp gt = nullptr;
  vxlmpr_popcount_fp popcount = nullptr;
  sb4 constant = kConstant;
  Data() : values(kValues), bits(kTile / 64 + 1) {
    std::mt19937 rng(5);
    for (sb4 &v : values) v = static_cast<sb4>(rng());
    vxlmpr_bvflt_fp_init(&reg);
    vxlmpr_popcount_fp_init(&reg);
    gt = vxlmpr_bvflt_fp_get(&reg, VXLMPR_DTYPE_SB4, VXLOQC_OPT_TYPE_GT, 0);
    popcount = vxlmpr_popcount_fp_get(&reg, 0);
    if (gt == nullptr || popcount == nullptr) abort();
  }
};
Data &D() {
  static Data d;
  return d;
}

ub8 KernelCount(Data &d) {
  vxlmqx_col_t in{}, k{}, out{};
  k.data_vxlmqx_col = reinterpret_cast<ub1 *>(&d.constant);
  out.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.bits.data());
  ub8 count = 0;
  for (ub8 row = 0; row < kValues; row += kTile) {
    const ub4 n = static_cast<ub4>(kValues - row < kTile ? kValues - row : kTile);
    in.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.values.data() + row);
    d.gt(&in, &k, nullptr, &out, n);
    ub4 c = 0;
    d.popcount(d.bits.data(), &c, (n + 63) / 64);
    count += c;
  }
  return count;
}

ub8 PlainCount(const Data &d) {
  ub8 count = 0;
  const sb4 *v = d.values.data();
  for (ub8 i = 0; i < kValues; ++i) count += v[i] > d.constant ? 1 : 0;
  return count;
}

void BM_FilterCountKernels(benchmark::State &state) {
  Data &d = D();
  if (KernelCount(d) != PlainCount(d)) {
    state.SkipWithError("the kernels' count differs from the plain loop's");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(KernelCount(d));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_FilterCountKernels)->Unit(benchmark::kMillisecond);

void BM_FilterCountPlainLoop(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) benchmark::DoNotOptimize(PlainCount(d));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_FilterCountPlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace
