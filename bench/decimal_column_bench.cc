// Column rescale (rows/s of one tile) beside a plain multiply loop over the same column in the
// same run, and the decimal expression and division kernels (DSB16 ADD and DIV of two columns,
// SB4 column times a DSB16 constant, SB8 column divided by a DSB16 constant, SB4 column plus a
// DSB16 column, SB8 column divided by a DSB16 column, DSB16 columns divided into SB8) beside a
// plain loop calling the decimal core's routine on the same values:
// the ratio to the plain loop is the figure to watch. Each benchmark checks its result once
// before timing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/decimal/decimal_expr.h"
#include "kernels/decimal/decimal_expr_divide.h"
#include "kernels/decimal/decimal_rescale.h"
#include "kernels/decimal/decimal_scalar.h"
#include "support/tile_columns.h"

namespace {

constexpr ub4 kRows = 8192;  // one operator tile

struct Data {
  std::vector<sb4> in4;
  std::vector<sb8> in8;
  std::vector<sb8> out8;
  std::vector<sb4> out4;
  std::vector<double> outd;
  std::vector<vexal_dsb16> a16, b16, d16, out16;  // d16: divisors, none zero
  vexal_dsb16 k16{};
  vxlmpr_ctx_t reg{};
  Data()
      : in4(kRows),
        in8(kRows),
        out8(kRows),
        out4(kRows),
        outd(kRows),
        a16(kRows),
        b16(kRows),
        d16(kRows),
        out16(kRows) {
    std::mt19937 rng(11);
    for (ub4 i = 0; i < kRows; ++i) {
      in4[i] = static_cast<sb4>(rng() % 2000001) - 1000000;
      in8[i] = static_cast<sb8>(in4[i]) * 1000;
      const sb4 sign = rng() % 2 ? 1 : -1;
      for (int k = 0; k < 3; ++k) {
        a16[i].dsb4[k] = sign * static_cast<sb4>(rng() % 1000000000);
        b16[i].dsb4[k] = -sign * static_cast<sb4>(rng() % 1000000000);
      }
      d16[i].dsb4[0] = static_cast<sb4>(rng() % 999999999) + 1;
      d16[i].dsb4[1] = static_cast<sb4>(rng() % 1000);
    }
    k16.dsb4[0] = 123456789, k16.dsb4[1] = 42;
    vxlmpr_scale_dsb_fp_init(&reg);
    vxlmpr_complex_dsb_expr_fp_init(&reg);
    vxlmpr_complex_dsb_expr_divide_fp_init(&reg);
    if (reg.vxlmpr_scale_dsb_ctx == nullptr || reg.vxlmpr_complex_dsb_expr_ctx == nullptr ||
        reg.vxlmpr_complex_dsb_expr_divide_ctx == nullptr)
      abort();
  }
};
Data &D() {
  static Data d;
  return d;
}

using tilecols::Column;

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

// ---- Decimal expression and division kernels ----

// fp over one tile of d1 operand a and DSB16 b into DSB16; checks row 0 against the core's
// routine first.
template <class Fp>
void RunExpr(benchmark::State &state, Fp fp, vxlmpr_dtype d1, void *a, void *b,
             ub1 (*routine)(void *, void *, void *)) {
  Data &d = D();
  if (fp == nullptr) abort();
  vxlmqx_col_t x = Column(a), y = Column(b), o = Column(d.out16.data());
  fp(&x, &y, nullptr, &o, kRows);
  vexal_dsb16 a0{}, want;
  if (d1 == VXLMPR_DTYPE_SB4) {
    vxlmpr_dsb::Assign<sb4, vexal_dsb16>(a, &a0);
  } else if (d1 == VXLMPR_DTYPE_SB8) {
    vxlmpr_dsb::Assign<sb8, vexal_dsb16>(a, &a0);
  } else {
    a0 = *static_cast<vexal_dsb16 *>(a);
  }
  routine(&a0, b, &want);
  if (memcmp(&want, d.out16.data(), sizeof want) != 0) abort();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fp(&x, &y, nullptr, &o, kRows));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

vxlmpr_complex_dsb_expr_fp ExprKernel(vxlmpr_dtype d1, vxloqc_opt_type op, vxlmpr_opn_type c2) {
  return vxlmpr_complex_dsb_expr_fp_get(&D().reg, d1, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB16, op,
                                        VXLMPR_OPN_TYPE_COL, c2);
}

ub1 DivideRoutine(void *a, void *b, void *o) {
  return vxlmpr_dsb::Divide<vexal_dsb16>(a, b, o);
}

void BM_ExprDsb16AddColumns(benchmark::State &state) {
  RunExpr(state, ExprKernel(VXLMPR_DTYPE_DSB16, VXLOQC_OPT_TYPE_ADD, VXLMPR_OPN_TYPE_COL),
          VXLMPR_DTYPE_DSB16, D().a16.data(), D().b16.data(), &vxlmpr_dsb::Add<vexal_dsb16, false>);
}
BENCHMARK(BM_ExprDsb16AddColumns);

void BM_PlainDsb16AddColumns(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    for (ub4 i = 0; i < kRows; ++i)
      vxlmpr_dsb::Add<vexal_dsb16, false>(&d.a16[i], &d.b16[i], &d.out16[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_PlainDsb16AddColumns);

void BM_ExprSb4TimesDsb16Constant(benchmark::State &state) {
  RunExpr(state, ExprKernel(VXLMPR_DTYPE_SB4, VXLOQC_OPT_TYPE_MUL, VXLMPR_OPN_TYPE_CONST),
          VXLMPR_DTYPE_SB4, D().in4.data(), &D().k16, &vxlmpr_dsb::Multiply<vexal_dsb16>);
}
BENCHMARK(BM_ExprSb4TimesDsb16Constant);

void BM_PlainSb4TimesDsb16Constant(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    for (ub4 i = 0; i < kRows; ++i) {
      vexal_dsb16 w;
      vxlmpr_dsb::Assign<sb4, vexal_dsb16>(&d.in4[i], &w);
      vxlmpr_dsb::Multiply<vexal_dsb16>(&w, &d.k16, &d.out16[i]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_PlainSb4TimesDsb16Constant);

vxlmpr_complex_dsb_expr_divide_fp DivideKernel(vxlmpr_dtype d1, vxlmpr_opn_type c2) {
  return vxlmpr_complex_dsb_expr_divide_fp_get(&D().reg, d1, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB16,
                                               VXLOQC_OPT_TYPE_DIV, VXLMPR_OPN_TYPE_COL, c2);
}

void BM_DivideDsb16Columns(benchmark::State &state) {
  RunExpr(state, DivideKernel(VXLMPR_DTYPE_DSB16, VXLMPR_OPN_TYPE_COL), VXLMPR_DTYPE_DSB16,
          D().a16.data(), D().d16.data(), &DivideRoutine);
}
BENCHMARK(BM_DivideDsb16Columns);

void BM_PlainDivideDsb16Columns(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    for (ub4 i = 0; i < kRows; ++i)
      vxlmpr_dsb::Divide<vexal_dsb16>(&d.a16[i], &d.d16[i], &d.out16[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_PlainDivideDsb16Columns);

void BM_DivideSb8ByDsb16Constant(benchmark::State &state) {
  RunExpr(state, DivideKernel(VXLMPR_DTYPE_SB8, VXLMPR_OPN_TYPE_CONST), VXLMPR_DTYPE_SB8,
          D().in8.data(), &D().k16, &DivideRoutine);
}
BENCHMARK(BM_DivideSb8ByDsb16Constant);

void BM_PlainDivideSb8ByDsb16Constant(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    for (ub4 i = 0; i < kRows; ++i) {
      vexal_dsb16 w;
      vxlmpr_dsb::Assign<sb8, vexal_dsb16>(&d.in8[i], &w);
      vxlmpr_dsb::Divide<vexal_dsb16>(&w, &d.k16, &d.out16[i]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_PlainDivideSb8ByDsb16Constant);

// An integer column and a DSB16 column: the integer is converted a block at a time.
void BM_ExprSb4AddDsb16Columns(benchmark::State &state) {
  RunExpr(state, ExprKernel(VXLMPR_DTYPE_SB4, VXLOQC_OPT_TYPE_ADD, VXLMPR_OPN_TYPE_COL),
          VXLMPR_DTYPE_SB4, D().in4.data(), D().b16.data(), &vxlmpr_dsb::Add<vexal_dsb16, false>);
}
BENCHMARK(BM_ExprSb4AddDsb16Columns);

void BM_PlainSb4AddDsb16Columns(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    for (ub4 i = 0; i < kRows; ++i) {
      vexal_dsb16 w;
      vxlmpr_dsb::Assign<sb4, vexal_dsb16>(&d.in4[i], &w);
      vxlmpr_dsb::Add<vexal_dsb16, false>(&w, &d.b16[i], &d.out16[i]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_PlainSb4AddDsb16Columns);

void BM_DivideSb8ByDsb16Columns(benchmark::State &state) {
  RunExpr(state, DivideKernel(VXLMPR_DTYPE_SB8, VXLMPR_OPN_TYPE_COL), VXLMPR_DTYPE_SB8,
          D().in8.data(), D().d16.data(), &DivideRoutine);
}
BENCHMARK(BM_DivideSb8ByDsb16Columns);

void BM_PlainDivideSb8ByDsb16Columns(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    for (ub4 i = 0; i < kRows; ++i) {
      vexal_dsb16 w;
      vxlmpr_dsb::Assign<sb8, vexal_dsb16>(&d.in8[i], &w);
      vxlmpr_dsb::Divide<vexal_dsb16>(&w, &d.d16[i], &d.out16[i]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_PlainDivideSb8ByDsb16Columns);

// The quotient of two DSB16 columns into SB8: the working value stored into an integer.
sb8 Dsb16AsSb8(const vexal_dsb16 &q) {
  return q.dsb4[0] + q.dsb4[1] * sb8{1000000000} + q.dsb4[2] * sb8{1000000000000000000};
}

void BM_DivideDsb16ColumnsIntoSb8(benchmark::State &state) {
  Data &d = D();
  vxlmpr_complex_dsb_expr_divide_fp fp = vxlmpr_complex_dsb_expr_divide_fp_get(
      &d.reg, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_DIV,
      VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_COL);
  if (fp == nullptr) abort();
  vxlmqx_col_t x = Column(d.a16.data()), y = Column(d.d16.data()), o = Column(d.out8.data());
  vexal_dsb16 q;
  vxlmpr_dsb::Divide<vexal_dsb16>(&d.a16[0], &d.d16[0], &q);
  if (fp(&x, &y, nullptr, &o, kRows) != VXLMPR_DTYPE_RET_OK || d.out8[0] != Dsb16AsSb8(q)) abort();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fp(&x, &y, nullptr, &o, kRows));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_DivideDsb16ColumnsIntoSb8);

void BM_PlainDivideDsb16ColumnsIntoSb8(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    for (ub4 i = 0; i < kRows; ++i) {
      vexal_dsb16 q;
      vxlmpr_dsb::Divide<vexal_dsb16>(&d.a16[i], &d.d16[i], &q);
      d.out8[i] = Dsb16AsSb8(q);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_PlainDivideDsb16ColumnsIntoSb8);

}  // namespace
