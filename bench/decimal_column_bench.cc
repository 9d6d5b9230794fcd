// Column rescale (rows/s of one tile) beside a plain multiply loop over the same column in the
// same run: the ratio to the plain loop is the figure to watch. Each benchmark checks its
// result once before timing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/decimal_rescale.h"

namespace {

constexpr ub4 kRows = 8192;  // one operator tile

struct Data {
  std::vector<sb4> in4;
  std::vector<sb8> in8;
  std::vector<sb8> out8;
  std::vector<sb4> out4;
  std::vector<double> outd;
  vxlmpr_ctx_t reg{};
  Data() : in4(kRows), in8(kRows), out8(kRows), out4(kRows), outd(kRows) {
    std::mt19937 rng(11);
    for (ub4 i = 0; i < kRows; ++i) {
      in4[i] = static_cast<sb4>(rng() % 2000001) - 1000000;
      in8[i] = static_cast<sb8>(in4[i]) * 1000;
    }
    vxlmpr_scale_dsb_fp_init(&reg);
    if (reg.vxlmpr_scale_dsb_ctx == nullptr) abort();
  }
};
Data &D() {
  static Data d;
  return d;
}

vxlmqx_col_t Column(void *data) {
  vxlmqx_col_t c{};
  c.data_vxlmqx_col = static_cast<ub1 *>(data);
  return c;
}

void BM_PlainMultiply(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    const sb4 *in = d.in4.data();
    sb8 *out = d.out8.data();
    for (ub4 i = 0; i < kRows; ++i) out[i] = static_cast<sb8>(in[i]) * 100;
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_PlainMultiply);

// Rescale of one tile: kernel types in and out, outexp - inexp; checks row 0 against `want`.
template <class Out>
void RunRescale(benchmark::State &state, vxlmpr_dtype tin, vxlmpr_dtype tout, int d, void *in,
                Out *out, Out want) {
  Data &data = D();
  vxlmpr_scale_dsb_fp fp = vxlmpr_scale_dsb_fp_get(&data.reg, tin, tout);
  vxlmqx_col_t ic = Column(in), oc = Column(out);
  const auto outexp = static_cast<vxlotp_dsbe>(d), inexp = static_cast<vxlotp_dsbe>(0);
  if (fp == nullptr || fp(&oc, &ic, outexp, inexp, kRows) != VXLMPR_DTYPE_RET_OK ||
      out[0] != want) {
    state.SkipWithError("wrong result");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(fp(&oc, &ic, outexp, inexp, kRows));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

// Digits added, with the range test: SB4 into SB8, two places.
void BM_RescaleFinerSb4ToSb8(benchmark::State &state) {
  Data &d = D();
  RunRescale<sb8>(state, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, -2, d.in4.data(), d.out8.data(),
                  static_cast<sb8>(d.in4[0]) * 100);
}
BENCHMARK(BM_RescaleFinerSb4ToSb8);

// Digits dropped and narrowed: SB8 into SB4, three places.
void BM_RescaleCoarserSb8ToSb4(benchmark::State &state) {
  Data &d = D();
  RunRescale<sb4>(state, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB4, 3, d.in8.data(), d.out4.data(),
                  d.in4[0]);
}
BENCHMARK(BM_RescaleCoarserSb8ToSb4);

// Equal exponents: a plain type conversion with its range test.
void BM_RescaleSameSb8ToSb4(benchmark::State &state) {
  Data &d = D();
  RunRescale<sb4>(state, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB4, 0, d.in8.data(), d.out4.data(),
                  static_cast<sb4>(d.in8[0]));
}
BENCHMARK(BM_RescaleSameSb8ToSb4);

// Integer into DOUBLE with two places added.
void BM_RescaleFinerSb4ToDouble(benchmark::State &state) {
  Data &d = D();
  RunRescale<double>(state, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_DOUBLE, -2, d.in4.data(), d.outd.data(),
                     static_cast<double>(d.in4[0]) * 100.0);
}
BENCHMARK(BM_RescaleFinerSb4ToDouble);

}  // namespace
