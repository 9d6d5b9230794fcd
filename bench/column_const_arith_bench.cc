// Column-with-constant and column-with-column arithmetic on one 8192-row tile, in rows/s, each
// kernel beside a plain C++ loop doing the same operation without any check in the same run.
// With a constant: UB1 + UB1 into UB2 (unchecked), SB4 + SB4 into SB4 (overflow-checked), SB8
// MUL SB8 into SB8 (overflow-checked, by 3 as an expression writes v * 3; over values of 40 bits
// and over values of 32 bits, which a multiply of 32-bit halves serves), SB8 DIV SB8 into
// SB8, SB4 MOD SB4 into SB4 (a % 3, as a filter writes it) and DOUBLE MUL DOUBLE into DOUBLE;
// with two columns: SB4 + SB4 into SB4 and SB8 + SB4 into SB8 (both overflow-checked), SB8 DIV
// SB8 into SB8 and DOUBLE DIV DOUBLE into DOUBLE; with a constant on the left: SB8 - SB8 into
// SB8 (overflow-checked) and DOUBLE DIV DOUBLE into DOUBLE. The ratio of a kernel to its plain
// loop is the figure to watch. Each kernel's result is checked against its plain loop once
// before timing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/arith/column_column_arith.h"
#include "kernels/arith/column_const_arith.h"
#include "kernels/arith/const_column_arith.h"

namespace {

constexpr ub4 kRows = 8192;  // one tile

struct Data {
  std::vector<ub8> in;            // room for 8192 rows of up to 8 bytes
  std::vector<ub8> in2;           // the second column: no zero in any lane of 1, 2, 4 or 8 bytes
  std::vector<ub8> small;         // SB8 rows of 40 bits: times a small constant, no overflow
  std::vector<ub8> narrow;        // SB8 rows of 32 bits
  std::vector<double> din, din2;  // DOUBLE columns, 1 to 1000
  std::vector<ub8> out;           // the kernel's output
  std::vector<ub8> ref;           // the plain loop's output
  vxlmpr_ctx_t reg{};
  Data()
      : in(kRows),
        in2(kRows),
        small(kRows),
        narrow(kRows),
        din(kRows),
        din2(kRows),
        out(kRows),
        ref(kRows) {
    std::mt19937_64 rng(7);
    // Small values: no overflow in the checked ADD, so both loops do the same work.
    for (ub8 &v : in) v = rng() & 0x3fff3fff3fff3fffULL;
    for (ub8 &v : in2) v = (rng() & 0x3f3f3f3f3f3f3f3fULL) | 0x0101010101010101ULL;
    for (ub8 &v : small) v = static_cast<ub8>(static_cast<sb8>(rng()) >> 24);
    for (ub8 &v : narrow) v = static_cast<ub8>(static_cast<sb8>(rng()) >> 32);
    std::uniform_real_distribution<double> u(1.0, 1000.0);
    for (double &v : din) v = u(rng);
    for (double &v : din2) v = u(rng);
    vxlmpr_bexpr_col_const_fp_init(&reg);
    vxlmpr_bexpr_col_col_fp_init(&reg);
    vxlmpr_bexpr_const_col_fp_init(&reg);
    if (reg.vxlmpr_bexpr_col_const_ctx == nullptr || reg.vxlmpr_bexpr_col_col_ctx == nullptr ||
        reg.vxlmpr_bexpr_const_col_ctx == nullptr)
      abort();
  }
};
Data &D() {
  static Data d;
  return d;
}

// Which operand is a one-row constant.
enum class Shape { kColConst, kColCol, kConstCol };

// The kernel of cell (d1, d2, d3, op) of the shape's family on the operands a and b, against
// the plain loop over the same rows.
template <class X, class Y, class R, Shape kShape, class Plain>
void RunKernel(benchmark::State &state, vxlmpr_dtype d1, vxlmpr_dtype d2, vxlmpr_dtype d3,
               vxloqc_opt_type op, const void *a, const void *b, Plain plain) {
  Data &d = D();
  const vxlmpr_bexpr_col_const_fp fn =
      kShape == Shape::kColConst ? vxlmpr_bexpr_col_const_fp_get(&d.reg, d1, d2, d3, op)
      : kShape == Shape::kColCol ? vxlmpr_bexpr_col_col_fp_get(&d.reg, d1, d2, d3, op)
                                 : vxlmpr_bexpr_const_col_fp_get(&d.reg, d1, d2, d3, op);
  vxlmqx_col_t c1{}, c2{}, o{};
  c1.data_vxlmqx_col = static_cast<ub1 *>(const_cast<void *>(a));
  c2.data_vxlmqx_col = static_cast<ub1 *>(const_cast<void *>(b));
  o.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.out.data());
  const X *x = static_cast<const X *>(a);
  const Y *y = static_cast<const Y *>(b);
  R *ref = reinterpret_cast<R *>(d.ref.data());
  for (ub4 i = 0; i < kRows; ++i)
    ref[i] = plain(x[kShape == Shape::kConstCol ? 0 : i], y[kShape == Shape::kColConst ? 0 : i]);
  if (fn(&c1, &c2, nullptr, &o, kRows) != VXLMPR_DTYPE_RET_OK ||
      memcmp(d.out.data(), d.ref.data(), kRows * sizeof(R)) != 0) {
    state.SkipWithError("the kernel disagrees with the plain loop");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn(&c1, &c2, nullptr, &o, kRows));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

// The plain loop alone; a constant operand is read once, before the loop.
template <class X, class Y, class R, Shape kShape, class Plain>
void RunPlain(benchmark::State &state, const void *a, const void *b, Plain plain) {
  Data &d = D();
  const X *x = static_cast<const X *>(a);
  const Y *y = static_cast<const Y *>(b);
  R *out = reinterpret_cast<R *>(d.ref.data());
  for (auto _ : state) {
    if constexpr (kShape == Shape::kColConst) {
      Y k = y[0];
      benchmark::DoNotOptimize(k);
      for (ub4 i = 0; i < kRows; ++i) out[i] = plain(x[i], k);
    } else if constexpr (kShape == Shape::kConstCol) {
      X k = x[0];
      benchmark::DoNotOptimize(k);
      for (ub4 i = 0; i < kRows; ++i) out[i] = plain(k, y[i]);
    } else {
      for (ub4 i = 0; i < kRows; ++i) out[i] = plain(x[i], y[i]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

const auto kAddUb1 = [](ub1 x, ub1 y) { return static_cast<ub2>(x + y); };
// Wrapping add, as a plain loop without a check would do it (no signed overflow).
const auto kAddSb4 = [](sb4 x, sb4 y) {
  return static_cast<sb4>(static_cast<ub4>(x) + static_cast<ub4>(y));
};
const auto kAddSb8Sb4 = [](sb8 x, sb4 y) {
  return static_cast<sb8>(static_cast<ub8>(x) + static_cast<ub8>(y));
};
const auto kMulSb8 = [](sb8 x, sb8 y) {
  return static_cast<sb8>(static_cast<ub8>(x) * static_cast<ub8>(y));
};
const auto kDivSb8 = [](sb8 x, sb8 y) { return x / y; };
const auto kModSb4 = [](sb4 x, sb4 y) { return x % y; };
const auto kMulDouble = [](double x, double y) { return x * y; };
const auto kDivDouble = [](double x, double y) { return x / y; };
// Wrapping subtraction, as a plain loop without a check would do it.
const auto kSubSb8 = [](sb8 x, sb8 y) {
  return static_cast<sb8>(static_cast<ub8>(x) - static_cast<ub8>(y));
};

// The constants of the column-with-constant and constant-with-column runs.
const ub1 kUb1Const = 77;
const sb4 kSb4Const = -12345;
const sb8 kSb8Divisor = -97, kSb8Const = 1000003, kSb8Factor = 3;
const sb4 kSb4Divisor = 3;
const double kMulConst = 1.5, kDivConst = 12345.5;

constexpr vxlmpr_dtype UB1 = VXLMPR_DTYPE_UB1, UB2 = VXLMPR_DTYPE_UB2, SB4 = VXLMPR_DTYPE_SB4,
                       SB8 = VXLMPR_DTYPE_SB8, DBL = VXLMPR_DTYPE_DOUBLE;
constexpr vxloqc_opt_type ADD = VXLOQC_OPT_TYPE_ADD, SUB = VXLOQC_OPT_TYPE_SUB,
                          MUL = VXLOQC_OPT_TYPE_MUL, DIV = VXLOQC_OPT_TYPE_DIV,
                          MOD = VXLOQC_OPT_TYPE_MOD;
constexpr Shape kColConst = Shape::kColConst, kColCol = Shape::kColCol,
                kConstCol = Shape::kConstCol;

void BM_AddUb1Ub1Ub2(benchmark::State &s) {
  RunKernel<ub1, ub1, ub2, kColConst>(s, UB1, UB1, UB2, ADD, D().in.data(), &kUb1Const, kAddUb1);
}
void BM_PlainAddUb1Ub1Ub2(benchmark::State &s) {
  RunPlain<ub1, ub1, ub2, kColConst>(s, D().in.data(), &kUb1Const, kAddUb1);
}
void BM_AddSb4Sb4Sb4(benchmark::State &s) {
  RunKernel<sb4, sb4, sb4, kColConst>(s, SB4, SB4, SB4, ADD, D().in.data(), &kSb4Const, kAddSb4);
}
void BM_PlainAddSb4Sb4Sb4(benchmark::State &s) {
  RunPlain<sb4, sb4, sb4, kColConst>(s, D().in.data(), &kSb4Const, kAddSb4);
}
void BM_MulSb8Sb8Sb8(benchmark::State &s) {
  RunKernel<sb8, sb8, sb8, kColConst>(s, SB8, SB8, SB8, MUL, D().small.data(), &kSb8Factor,
                                      kMulSb8);
}
void BM_PlainMulSb8Sb8Sb8(benchmark::State &s) {
  RunPlain<sb8, sb8, sb8, kColConst>(s, D().small.data(), &kSb8Factor, kMulSb8);
}
void BM_MulSb8Sb8Sb8Narrow(benchmark::State &s) {
  RunKernel<sb8, sb8, sb8, kColConst>(s, SB8, SB8, SB8, MUL, D().narrow.data(), &kSb8Factor,
                                      kMulSb8);
}
void BM_PlainMulSb8Sb8Sb8Narrow(benchmark::State &s) {
  RunPlain<sb8, sb8, sb8, kColConst>(s, D().narrow.data(), &kSb8Factor, kMulSb8);
}
void BM_DivSb8Sb8Sb8(benchmark::State &s) {
  RunKernel<sb8, sb8, sb8, kColConst>(s, SB8, SB8, SB8, DIV, D().in.data(), &kSb8Divisor, kDivSb8);
}
void BM_PlainDivSb8Sb8Sb8(benchmark::State &s) {
  RunPlain<sb8, sb8, sb8, kColConst>(s, D().in.data(), &kSb8Divisor, kDivSb8);
}
void BM_ModSb4Sb4Sb4(benchmark::State &s) {
  RunKernel<sb4, sb4, sb4, kColConst>(s, SB4, SB4, SB4, MOD, D().in.data(), &kSb4Divisor, kModSb4);
}
void BM_PlainModSb4Sb4Sb4(benchmark::State &s) {
  RunPlain<sb4, sb4, sb4, kColConst>(s, D().in.data(), &kSb4Divisor, kModSb4);
}
void BM_MulDoubleDouble(benchmark::State &s) {
  RunKernel<double, double, double, kColConst>(s, DBL, DBL, DBL, MUL, D().din.data(), &kMulConst,
                                               kMulDouble);
}
void BM_PlainMulDoubleDouble(benchmark::State &s) {
  RunPlain<double, double, double, kColConst>(s, D().din.data(), &kMulConst, kMulDouble);
}
void BM_ColColAddSb4Sb4Sb4(benchmark::State &s) {
  RunKernel<sb4, sb4, sb4, kColCol>(s, SB4, SB4, SB4, ADD, D().in.data(), D().in2.data(), kAddSb4);
}
void BM_PlainColColAddSb4Sb4Sb4(benchmark::State &s) {
  RunPlain<sb4, sb4, sb4, kColCol>(s, D().in.data(), D().in2.data(), kAddSb4);
}
void BM_ColColAddSb8Sb4Sb8(benchmark::State &s) {
  RunKernel<sb8, sb4, sb8, kColCol>(s, SB8, SB4, SB8, ADD, D().in.data(), D().in2.data(),
                                    kAddSb8Sb4);
}
void BM_PlainColColAddSb8Sb4Sb8(benchmark::State &s) {
  RunPlain<sb8, sb4, sb8, kColCol>(s, D().in.data(), D().in2.data(), kAddSb8Sb4);
}
void BM_ColColDivSb8Sb8Sb8(benchmark::State &s) {
  RunKernel<sb8, sb8, sb8, kColCol>(s, SB8, SB8, SB8, DIV, D().in.data(), D().in2.data(), kDivSb8);
}
void BM_PlainColColDivSb8Sb8Sb8(benchmark::State &s) {
  RunPlain<sb8, sb8, sb8, kColCol>(s, D().in.data(), D().in2.data(), kDivSb8);
}
void BM_ColColDivDoubleDouble(benchmark::State &s) {
  RunKernel<double, double, double, kColCol>(s, DBL, DBL, DBL, DIV, D().din.data(), D().din2.data(),
                                             kDivDouble);
}
void BM_PlainColColDivDoubleDouble(benchmark::State &s) {
  RunPlain<double, double, double, kColCol>(s, D().din.data(), D().din2.data(), kDivDouble);
}
void BM_ConstColSubSb8Sb8Sb8(benchmark::State &s) {
  RunKernel<sb8, sb8, sb8, kConstCol>(s, SB8, SB8, SB8, SUB, &kSb8Const, D().in.data(), kSubSb8);
}
void BM_PlainConstColSubSb8Sb8Sb8(benchmark::State &s) {
  RunPlain<sb8, sb8, sb8, kConstCol>(s, &kSb8Const, D().in.data(), kSubSb8);
}
void BM_ConstColDivDoubleDouble(benchmark::State &s) {
  RunKernel<double, double, double, kConstCol>(s, DBL, DBL, DBL, DIV, &kDivConst, D().din2.data(),
                                               kDivDouble);
}
void BM_PlainConstColDivDoubleDouble(benchmark::State &s) {
  RunPlain<double, double, double, kConstCol>(s, &kDivConst, D().din2.data(), kDivDouble);
}

BENCHMARK(BM_AddUb1Ub1Ub2);
BENCHMARK(BM_PlainAddUb1Ub1Ub2);
BENCHMARK(BM_AddSb4Sb4Sb4);
BENCHMARK(BM_PlainAddSb4Sb4Sb4);
BENCHMARK(BM_MulSb8Sb8Sb8);
BENCHMARK(BM_PlainMulSb8Sb8Sb8);
BENCHMARK(BM_MulSb8Sb8Sb8Narrow);
BENCHMARK(BM_PlainMulSb8Sb8Sb8Narrow);
BENCHMARK(BM_DivSb8Sb8Sb8);
BENCHMARK(BM_PlainDivSb8Sb8Sb8);
BENCHMARK(BM_ModSb4Sb4Sb4);
BENCHMARK(BM_PlainModSb4Sb4Sb4);
BENCHMARK(BM_MulDoubleDouble);
BENCHMARK(BM_PlainMulDoubleDouble);
BENCHMARK(BM_ColColAddSb4Sb4Sb4);
BENCHMARK(BM_PlainColColAddSb4Sb4Sb4);
BENCHMARK(BM_ColColAddSb8Sb4Sb8);
BENCHMARK(BM_PlainColColAddSb8Sb4Sb8);
BENCHMARK(BM_ColColDivSb8Sb8Sb8);
BENCHMARK(BM_PlainColColDivSb8Sb8Sb8);
BENCHMARK(BM_ColColDivDoubleDouble);
BENCHMARK(BM_PlainColColDivDoubleDouble);
BENCHMARK(BM_ConstColSubSb8Sb8Sb8);
BENCHMARK(BM_PlainConstColSubSb8Sb8Sb8);
BENCHMARK(BM_ConstColDivDoubleDouble);
BENCHMARK(BM_PlainConstColDivDoubleDouble);

}  // namespace
