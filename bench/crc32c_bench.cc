// Throughput of vxlout_crc32 on the path this CPU takes and of the portable
// fallback, from key-sized to large buffers.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "util/crc32c.h"

namespace {

void RunCrc(benchmark::State &state, ub4 (*crc)(const void *, ub4)) {
  const ub4 size = static_cast<ub4>(state.range(0));
  std::vector<ub1> buf(size);
  std::mt19937 rng(1);
  for (ub1 &b : buf) b = static_cast<ub1>(rng());
  for (auto _ : state) {
    benchmark::DoNotOptimize(buf.data());
    ub4 r = crc(buf.data(), size);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void BM_Crc32cHardware(benchmark::State &state) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("sse4.2")) state.SetLabel("no SSE4.2: portable path");
  RunCrc(state, vxlout_crc32);
}

void BM_Crc32cPortable(benchmark::State &state) {
  RunCrc(state, vxlout_crc32_portable);
}

BENCHMARK(BM_Crc32cHardware)->Arg(64)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_Crc32cPortable)->Arg(64)->Arg(4 << 10)->Arg(1 << 20);

}  // namespace
