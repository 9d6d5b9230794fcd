// ADD and MUL of two DECIMAL(18,2) columns (SB8 stored numbers at exponent -2) into DOUBLE, one
// tile a call (time per row, the per_op counter): the old body (the SB8 pair into DOUBLE by the
// column-column kernel, then the result rescale dividing by 10^2, or 10^4 for MUL, in DOUBLE)
// beside the exact kernel that replaced it, on rows its fast path takes and on rows that take the
// wide path (near 2^62: 128-bit sums and products converted through the wide decimals' correctly
// rounded conversion). On the fast rows (stored numbers below 10^7: sums and products below 2^53)
// both bodies are exact, and each run first checks that they agree bit for bit.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/arith/column_column_arith.h"
#include "kernels/decimal/decimal_arith_float.h"
#include "kernels/decimal/decimal_rescale.h"
#include "support/tile_columns.h"

namespace {

constexpr ub4 kRows = 4096;  // one tile

struct Data {
  std::vector<sb8> small_a, small_b, big_a, big_b;
  std::vector<double> out, ref;
  vxlmpr_ctx_t reg{};
  Data() : small_a(kRows), small_b(kRows), big_a(kRows), big_b(kRows), out(kRows), ref(kRows) {
    std::mt19937_64 rng(29);
    for (ub4 i = 0; i < kRows; ++i) {
      small_a[i] = static_cast<sb8>(rng() % 20000000) - 10000000;
      small_b[i] = static_cast<sb8>(rng() % 20000000) - 10000000;
      big_a[i] = static_cast<sb8>(rng() >> 2) - (sb8{1} << 61);
      big_b[i] = static_cast<sb8>(rng() >> 2) - (sb8{1} << 61);
    }
    vxlmpr_bexpr_col_col_fp_init(&reg);
    vxlmpr_scale_dsb_fp_init(&reg);
    if (reg.vxlmpr_bexpr_col_col_ctx == nullptr || reg.vxlmpr_scale_dsb_ctx == nullptr) abort();
  }
};
Data &D() {
  static Data d;
  return d;
}

using tilecols::Column;

void PerOp(benchmark::State &state) {
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["per_op"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kRows),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The old body: the stored numbers added (multiplied) into DOUBLE, then scaled down.
void OldBody(vxloqc_opt_type op, std::vector<sb8> &a, std::vector<sb8> &b, double *out) {
  vxlmqx_col_t x = Column(a.data()), y = Column(b.data()), o = Column(out);
  vxlmpr_bexpr_col_col_fp fp = vxlmpr_bexpr_col_col_fp_get(
      &D().reg, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DOUBLE, op);
  vxlmpr_scale_dsb_fp down =
      vxlmpr_scale_dsb_fp_get(&D().reg, VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DOUBLE);
  fp(&x, &y, nullptr, &o, kRows);
  down(&o, &o, static_cast<vxlotp_dsbe>(op == VXLOQC_OPT_TYPE_MUL ? 4 : 2),
       static_cast<vxlotp_dsbe>(0), kRows);
}

void NewBody(vxloqc_opt_type op, std::vector<sb8> &a, std::vector<sb8> &b, double *out) {
  vxlmpr_decimal_arith_float_params p{-2, -2, 0, 0};
  vxlmqx_col_t x = Column(a.data()), y = Column(b.data()), z = Column(&p), o = Column(out);
  vxlmpr_decimal_arith_float_fp_get(op, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DOUBLE)(
      &x, &y, &z, &o, kRows);
}

template <bool kNew, vxloqc_opt_type kOp, bool kBig>
void BM_DecimalIntoDouble(benchmark::State &state) {
  Data &d = D();
  std::vector<sb8> &a = kBig ? d.big_a : d.small_a;
  std::vector<sb8> &b = kBig ? d.big_b : d.small_b;
  if (!kBig) {
    OldBody(kOp, a, b, d.ref.data());
    NewBody(kOp, a, b, d.out.data());
    if (memcmp(d.ref.data(), d.out.data(), kRows * 8) != 0) {
      state.SkipWithError("the old and the exact body differ on exact rows");
      return;
    }
  }
  for (auto _ : state) {
    if constexpr (kNew) {
      NewBody(kOp, a, b, d.out.data());
    } else {
      OldBody(kOp, a, b, d.out.data());
    }
    benchmark::DoNotOptimize(d.out.data());
    benchmark::ClobberMemory();
  }
  PerOp(state);
}

BENCHMARK(BM_DecimalIntoDouble<false, VXLOQC_OPT_TYPE_ADD, false>)->Name("Add/old/fast_rows");
BENCHMARK(BM_DecimalIntoDouble<true, VXLOQC_OPT_TYPE_ADD, false>)->Name("Add/exact/fast_rows");
BENCHMARK(BM_DecimalIntoDouble<false, VXLOQC_OPT_TYPE_ADD, true>)->Name("Add/old/wide_rows");
BENCHMARK(BM_DecimalIntoDouble<true, VXLOQC_OPT_TYPE_ADD, true>)->Name("Add/exact/wide_rows");
BENCHMARK(BM_DecimalIntoDouble<false, VXLOQC_OPT_TYPE_MUL, false>)->Name("Mul/old/fast_rows");
BENCHMARK(BM_DecimalIntoDouble<true, VXLOQC_OPT_TYPE_MUL, false>)->Name("Mul/exact/fast_rows");
BENCHMARK(BM_DecimalIntoDouble<false, VXLOQC_OPT_TYPE_MUL, true>)->Name("Mul/old/wide_rows");
BENCHMARK(BM_DecimalIntoDouble<true, VXLOQC_OPT_TYPE_MUL, true>)->Name("Mul/exact/wide_rows");

}  // namespace
