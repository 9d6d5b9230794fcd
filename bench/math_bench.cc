// Math kernels on one 8192-row tile, in rows/s, each beside a plain C++ loop of the same
// computation in the same run: SQRT DOUBLE into DOUBLE (std::sqrt), SIN DOUBLE into DOUBLE
// (std::sin), CEIL FLOAT into FLOAT (std::ceil), ROUND of DOUBLE to 2 places (the floor / ceil
// formula) and ROUND of SB8 (the last digit half away from zero). The ratio of a kernel to its
// plain loop is the figure to watch. Each kernel's result is checked against its loop once
// first.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/math/binary_math.h"
#include "kernels/math/unary_math.h"

namespace {

constexpr ub4 kRows = 8192;  // one tile

struct Data {
  std::vector<double> in_d;
  std::vector<float> in_f;
  std::vector<ub8> out, ref;
  std::vector<sb8> in_i;
  std::vector<ub1> nulls;
  vxlmpr_ctx_t reg{};
  Data() : in_d(kRows), in_f(kRows), out(kRows), ref(kRows), in_i(kRows), nulls(kRows / 8) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1000.0);  // SQRT's domain: no NULL bits set
    for (ub4 i = 0; i < kRows; ++i) {
      in_d[i] = u(rng);
      in_f[i] = static_cast<float>(u(rng) - 500.0);
      in_i[i] = static_cast<sb8>(rng() % 2000001) - 1000000;
    }
    vxlmpr_unary_math_fp_init(&reg);
    vxlmpr_binary_math_round_fp_init(&reg);
    if (reg.vxlmpr_unary_math_ctx == nullptr || reg.vxlmpr_binary_math_round_ctx == nullptr)
      abort();
  }
};
Data &D() {
  static Data d;
  return d;
}

template <class T, class Plain>
void Run(benchmark::State &state, vxlmpr_dtype t, vxloqc_opt_type clause, const T *in,
         Plain plain) {
  Data &d = D();
  const vxlmpr_unary_math_fp fn = clause == VXLOQC_OPT_TYPE_RO
                                      ? vxlmpr_binary_math_round_fp_get(&d.reg, t, t, 0)
                                      : vxlmpr_unary_math_fp_get(&d.reg, t, t, clause, 0);
  sb4 places[8] = {2};
  vxlmqx_col_t a{}, b{}, o{};
  b.data_vxlmqx_col = reinterpret_cast<ub1 *>(places);
  a.data_vxlmqx_col = reinterpret_cast<ub1 *>(const_cast<T *>(in));
  o.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.out.data());
  o.has_nulls_vxlmqx_col = TRUE;
  o.nullbitvec_vxlmqx_col = d.nulls.data() + d.nulls.size();
  T *ref = reinterpret_cast<T *>(d.ref.data());
  for (ub4 i = 0; i < kRows; ++i) ref[i] = plain(in[i]);
  if (fn == nullptr || fn(&a, &b, nullptr, &o, kRows) != VXLMPR_DTYPE_RET_OK ||
      memcmp(d.out.data(), d.ref.data(), kRows * sizeof(T)) != 0) {
    state.SkipWithError("the kernel disagrees with the plain loop");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn(&a, &b, nullptr, &o, kRows));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

template <class T, class Plain>
void RunPlain(benchmark::State &state, const T *in, Plain plain) {
  T *out = reinterpret_cast<T *>(D().ref.data());
  for (auto _ : state) {
    for (ub4 i = 0; i < kRows; ++i) out[i] = plain(in[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

double Sqrt(double x) {
  return std::sqrt(x);
}
double Sin(double x) {
  return std::sin(x);
}
float Ceil(float x) {
  return std::ceil(x);
}
double Round2(double v) {
  const double p = 100.0;
  return v > 0 ? std::floor(v * p + 0.5) / p : v < 0 ? std::ceil(v * p - 0.5) / p : 0.0;
}
sb8 RoundDigit(sb8 x) {
  return x > 0 ? (x + 5) / 10 : (x - 5) / 10;
}

void BM_SqrtDouble(benchmark::State &s) {
  Run(s, VXLMPR_DTYPE_DOUBLE, VXLOQC_OPT_TYPE_SQRT, D().in_d.data(), Sqrt);
}
void BM_SqrtDoublePlain(benchmark::State &s) {
  RunPlain(s, D().in_d.data(), Sqrt);
}
void BM_SinDouble(benchmark::State &s) {
  Run(s, VXLMPR_DTYPE_DOUBLE, VXLOQC_OPT_TYPE_SIN, D().in_d.data(), Sin);
}
void BM_SinDoublePlain(benchmark::State &s) {
  RunPlain(s, D().in_d.data(), Sin);
}
void BM_CeilFloat(benchmark::State &s) {
  Run(s, VXLMPR_DTYPE_FLOAT, VXLOQC_OPT_TYPE_CEIL, D().in_f.data(), Ceil);
}
void BM_CeilFloatPlain(benchmark::State &s) {
  RunPlain(s, D().in_f.data(), Ceil);
}

void BM_RoundDouble(benchmark::State &s) {
  Run(s, VXLMPR_DTYPE_DOUBLE, VXLOQC_OPT_TYPE_RO, D().in_d.data(), Round2);
}
void BM_RoundDoublePlain(benchmark::State &s) {
  RunPlain(s, D().in_d.data(), Round2);
}
void BM_RoundSb8(benchmark::State &s) {
  Run(s, VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_RO, D().in_i.data(), RoundDigit);
}
void BM_RoundSb8Plain(benchmark::State &s) {
  RunPlain(s, D().in_i.data(), RoundDigit);
}

BENCHMARK(BM_SqrtDouble);
BENCHMARK(BM_SqrtDoublePlain);
BENCHMARK(BM_SinDouble);
BENCHMARK(BM_SinDoublePlain);
BENCHMARK(BM_CeilFloat);
BENCHMARK(BM_CeilFloatPlain);
BENCHMARK(BM_RoundDouble);
BENCHMARK(BM_RoundDoublePlain);
BENCHMARK(BM_RoundSb8);
BENCHMARK(BM_RoundSb8Plain);

}  // namespace
