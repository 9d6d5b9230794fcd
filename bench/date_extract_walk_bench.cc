// EXTRACT(YEAR) of a DATE column read from memory, as the year group-by's expression reads it:
// 16 million DATEs (64 MB, past the last-level cache) held as a chunk holds its columns, in runs
// of 32 KB with another column's 32 KB between them, taken a tile of 4,096 rows at a time into
// one result tile that stays in cache; in rows/s. The walk that asks for the input's lines
// ahead (range(0) 1) beside the one plain walk it replaced (0) in the same run.
#include <benchmark/benchmark.h>

#include <vector>

#include "kernels/date/date_steps.h"
#include "types/packed_dates.h"

namespace {

constexpr ub4 kRows = 16u << 20;
constexpr ub4 kTile = 4096;
constexpr ub4 kRunRows = (32u << 10) / sizeof(sb4);

struct Data {
  std::vector<sb4> runs;  // run k of the column at 2 * k * kRunRows, the other column's after it
  std::vector<ub4> out;
  Data() : runs(2 * size_t{kRows}), out(kTile) {
    for (ub4 i = 0; i < kRows; i++) {
      const ub4 day = i % 15000, year = 1990 + day / 365;
      runs[2 * size_t{i / kRunRows} * kRunRows + i % kRunRows] =
          static_cast<sb4>(year << 9 | (day % 12 + 1) << 5 | (day % 28 + 1));
    }
  }
};

Data &D() {
  static Data d;
  return d;
}

template <bool kAhead>
ub8 YearsOfColumn(Data &d) {
  vxlmqx_col_t in{}, out{};
  out.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.out.data());
  const auto year = [](ub4, sb4 v) { return static_cast<ub4>(vxlotp_date_nt_getyear(&v)); };
  ub8 sum = 0;
  for (ub4 first = 0; first < kRows; first += kTile) {
    in.data_vxlmqx_col = reinterpret_cast<ub1 *>(
        d.runs.data() + 2 * size_t{first / kRunRows} * kRunRows + first % kRunRows);
    vxlmpr_date::FixedDateRows<sb4, ub4, false, decltype(year) &, kAhead>(&in, &out, kTile, 0u,
                                                                          year);
    sum += d.out[kTile - 1];
  }
  return sum;
}

void BM_ExtractYearFromMemory(benchmark::State &state) {
  Data &d = D();
  const bool ahead = state.range(0) == 1;
  ub8 total = 0;
  for (auto _ : state) {
    total += ahead ? YearsOfColumn<true>(d) : YearsOfColumn<false>(d);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_ExtractYearFromMemory)
    ->Arg(1)
    ->Arg(0)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

}  // namespace
