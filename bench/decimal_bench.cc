// Scalar DSB16 addition and multiplication (time per operation, the per_op counter) beside the
// same loops over plain int64 values in the same run: the ratio is the figure to watch. Each
// loop runs over one tile of operand pairs, out[i] = a[i] op b[i], through the named instances
// the decimal kernels call; the SUM loop adds every value into one accumulator in place.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "kernels/decimal/decimal_scalar.h"

namespace {

constexpr size_t kRows = 4096;  // one tile

vexal_dsb16 RandomDsb16(std::mt19937_64 &rng, int limbs) {
  vexal_dsb16 v{};
  const bool neg = rng() & 1;
  for (int i = 0; i < limbs; ++i) {
    const sb4 l = static_cast<sb4>(rng() % 1000000000);
    v.dsb4[i] = neg ? -l : l;
  }
  return v;
}

struct Data {
  std::vector<sb8> ia, ib;
  std::vector<vexal_dsb16> add_a, add_b;  // 35..36-digit values: carries run through
  std::vector<vexal_dsb16> mul_a, mul_b;  // up to 18 digits each: products fit
  Data() : ia(kRows), ib(kRows), add_a(kRows), add_b(kRows), mul_a(kRows), mul_b(kRows) {
    std::mt19937_64 rng(13);
    for (size_t i = 0; i < kRows; ++i) {
      ia[i] = static_cast<sb8>(rng() % 2000000000) - 1000000000;
      ib[i] = static_cast<sb8>(rng() % 2000000000) - 1000000000;
      add_a[i] = RandomDsb16(rng, 4);
      add_a[i].dsb4[3] /= 10;
      add_b[i] = RandomDsb16(rng, 4);
      add_b[i].dsb4[3] /= 10;
      mul_a[i] = RandomDsb16(rng, 2);
      mul_b[i] = RandomDsb16(rng, 2);
    }
  }
};
Data &D() {
  static Data d;
  return d;
}

void PerOp(benchmark::State &state) {
  state.SetItemsProcessed(state.iterations() * kRows);
  // Seconds per operation, printed with its prefix (n for nanoseconds).
  state.counters["per_op"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kRows),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Int64Add(benchmark::State &state) {
  std::vector<sb8> out(kRows);
  const sb8 *a = D().ia.data(), *b = D().ib.data();
  for (auto _ : state) {
    for (size_t i = 0; i < kRows; ++i) out[i] = a[i] + b[i];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  PerOp(state);
}
BENCHMARK(BM_Int64Add);

void BM_Int64Multiply(benchmark::State &state) {
  std::vector<sb8> out(kRows);
  const sb8 *a = D().ia.data(), *b = D().ib.data();
  for (auto _ : state) {
    for (size_t i = 0; i < kRows; ++i) out[i] = a[i] * b[i];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  PerOp(state);
}
BENCHMARK(BM_Int64Multiply);

template <class Fn>
void RunDsb16(benchmark::State &state, Fn fn, std::vector<vexal_dsb16> &a,
              std::vector<vexal_dsb16> &b) {
  std::vector<vexal_dsb16> out(kRows);
  ub1 status = 0;
  for (size_t i = 0; i < kRows; ++i) status |= fn(&a[i], &b[i], &out[i]);
  if (status != VXLMPR_DTYPE_RET_OK) state.SkipWithError("unexpected overflow");
  for (auto _ : state) {
    for (size_t i = 0; i < kRows; ++i) status |= fn(&a[i], &b[i], &out[i]);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  PerOp(state);
}

void BM_Dsb16Add(benchmark::State &state) {
  RunDsb16(state, vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_ADD, D().add_a,
           D().add_b);
}
BENCHMARK(BM_Dsb16Add);

void BM_Dsb16Multiply(benchmark::State &state) {
  RunDsb16(state, vxlmpr_complex_dsb_multiply_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_MUL, D().mul_a,
           D().mul_b);
}
BENCHMARK(BM_Dsb16Multiply);

// SUM: add(accumulator, value, accumulator) with a sticky status.
void BM_Dsb16SumInPlace(benchmark::State &state) {
  std::vector<vexal_dsb16> &v = D().add_a;
  for (auto _ : state) {
    vexal_dsb16 acc{};
    ub1 status = 0;
    for (size_t i = 0; i < kRows; ++i)
      status |= vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_ADD(&acc, &v[i], &acc);
    benchmark::DoNotOptimize(acc);
    benchmark::DoNotOptimize(status);
  }
  PerOp(state);
}
BENCHMARK(BM_Dsb16SumInPlace);

}  // namespace
