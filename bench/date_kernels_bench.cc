// EXTRACT(YEAR) of a tile of 8,192 DATETIMEs and the DATETIME-to-DATETIME cast with dec 3, in
// rows/s, each beside a plain loop calling the same library function over the same values in
// the same run: the ratio of kernel to loop is the figure to watch (the kernel's own cost on
// top of one library call a row).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "kernels/date_kernels.h"
#include "types/date_arith.h"
#include "types/packed_dates.h"

namespace {

constexpr ub4 kRows = 8192;  // one tile

struct Data {
  std::vector<sb8> in, out;
  sb4 context[8] = {};
  vxlmpr_ctx_t reg{};
  vxlmqx_col_t in_col{}, out_col{}, ctx_col{};
  Data() : in(kRows), out(kRows) {
    std::mt19937_64 rng(11);
    for (sb8 &v : in) {
      vxlotp_set_date(&v, static_cast<sb2>(1 + rng() % 9999), static_cast<ub1>(1 + rng() % 12),
                      static_cast<ub1>(1 + rng() % 28), static_cast<ub2>(rng() % 24),
                      static_cast<ub1>(rng() % 60), static_cast<ub1>(rng() % 60),
                      static_cast<ub4>(rng() % 1000000));
    }
    context[3] = 3;  // dec 3, rounding
    in_col.data_vxlmqx_col = reinterpret_cast<ub1 *>(in.data());
    out_col.data_vxlmqx_col = reinterpret_cast<ub1 *>(out.data());
    ctx_col.data_vxlmqx_col = reinterpret_cast<ub1 *>(context);
    vxlmpr_bexpr_extract_fp_init(&reg);
    vxlmpr_bexpr_cast_as_time_datetime_fp_init(&reg);
    if (reg.vxlmpr_bexpr_extract_ctx == nullptr || reg.vxlmpr_bexpr_cast_as_time_datetime_ctx == nullptr)
      abort();
  }
};
Data &D() {
  static Data d;
  return d;
}

void BM_ExtractYearKernel(benchmark::State &state) {
  Data &d = D();
  auto fp = vxlmpr_bexpr_extract_fp_get(&d.reg, VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_EXYR);
  for (auto _ : state) {
    fp(&d.in_col, nullptr, nullptr, &d.out_col, kRows);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_ExtractYearKernel);

void BM_ExtractYearLoop(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    for (ub4 i = 0; i < kRows; ++i) d.out[i] = vxlotp_date_getyear(&d.in[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_ExtractYearLoop);

void BM_CastDatetimeDec3Kernel(benchmark::State &state) {
  Data &d = D();
  auto fp = vxlmpr_bexpr_cast_as_time_datetime_fp_get(&d.reg, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8,
                                                      VXLMPR_DTYPE_DSB16,
                                                      VXLOQC_OPT_TYPE_CAST_AS_DATETIME, 0);
  for (auto _ : state) {
    fp(&d.in_col, &d.ctx_col, nullptr, &d.out_col, kRows);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_CastDatetimeDec3Kernel);

void BM_CastDatetimeDec3Loop(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    for (ub4 i = 0; i < kRows; ++i) d.out[i] = vxlotp_cast_as_datetime_sb8(&d.in[i], 0, 3, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_CastDatetimeDec3Loop);

}  // namespace
