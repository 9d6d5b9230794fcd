// The checked blocks of SELECT sum(v * 2 - a) (SB8 MUL an SB8 constant, SB8 - SB4 of two columns)
// on one 8192-row tile, rows/s, each compiled four times with its code moved 0, 16, 32 and 48
// bytes against the 64-byte lines. The four figures of a cell should agree: a loop whose speed
// depends on where its closing jump falls in a line shows here as moves that differ, and in the
// node as a query whose speed flips with changes to the code linked before the kernel. A block
// loop of one step a pass ran a third to a half slower at two of the four moves.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "kernel_framework/arithmetic_ops.h"
#include "kernel_framework/kernel_loops.h"

namespace {

using vxlmpr_loop::Shape;

constexpr ub4 kTile = 8192;

// EveryRow whole in one function that starts on a 64-byte line; kMove bytes of no-ops at its
// entry (run once a call) move the rest, its loops included, by that much.
template <int kMove, class Op, class A, class B, class R, Shape kShape>
[[gnu::noinline, gnu::flatten, gnu::aligned(64)]] ub1 Moved(const ub1 *a, const ub1 *b,
                                                            vxlmqx_col_t *out, ub4 nrows) {
  if constexpr (kMove > 0) asm volatile(".skip %c0, 0x90" ::"i"(kMove));
  return vxlmpr_loop::EveryRow<Op, A, B, R, kShape>(a, b, out, nrows);
}

template <class T>
std::vector<T> Column(int bits, ub8 seed) {
  std::mt19937_64 rng(seed);
  std::vector<T> v(kTile);
  for (T &x : v)
    x = static_cast<T>(static_cast<sb8>(rng() >> (64 - bits)) - (sb8{1} << (bits - 1)));
  return v;
}

// One cell of the expression at one move: the first operand a column of SB8, the second the
// constant 2 (kColConst) or a column of B.
template <int kMove, vxloqc_opt_type kOp, class B, Shape kShape>
void Cell(benchmark::State &state) {
  const std::vector<sb8> a = Column<sb8>(17, 1);
  std::vector<B> b = Column<B>(24, 2);
  if (kShape == Shape::kColConst) b[0] = 2;
  std::vector<sb8> out(kTile);
  vxlmqx_col_t o{};
  o.data_vxlmqx_col = reinterpret_cast<ub1 *>(out.data());
  using Op = vxlmpr_arith::CheckedArith<kOp, sb8>;
  for (auto _ : state) {
    if (Moved<kMove, Op, sb8, B, sb8, kShape>(reinterpret_cast<const ub1 *>(a.data()),
                                              reinterpret_cast<const ub1 *>(b.data()), &o,
                                              kTile) != VXLMPR_DTYPE_RET_OK)
      state.SkipWithError("a row overflowed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTile);
}
template <int kMove>
void MulSb8ByTwo(benchmark::State &state) {
  Cell<kMove, VXLOQC_OPT_TYPE_MUL, sb8, Shape::kColConst>(state);
}
template <int kMove>
void SubSb8Sb4(benchmark::State &state) {
  Cell<kMove, VXLOQC_OPT_TYPE_SUB, sb4, Shape::kColCol>(state);
}

BENCHMARK_TEMPLATE(MulSb8ByTwo, 0)->MinTime(0.2);
BENCHMARK_TEMPLATE(MulSb8ByTwo, 16)->MinTime(0.2);
BENCHMARK_TEMPLATE(MulSb8ByTwo, 32)->MinTime(0.2);
BENCHMARK_TEMPLATE(MulSb8ByTwo, 48)->MinTime(0.2);
BENCHMARK_TEMPLATE(SubSb8Sb4, 0)->MinTime(0.2);
BENCHMARK_TEMPLATE(SubSb8Sb4, 16)->MinTime(0.2);
BENCHMARK_TEMPLATE(SubSb8Sb4, 32)->MinTime(0.2);
BENCHMARK_TEMPLATE(SubSb8Sb4, 48)->MinTime(0.2);

}  // namespace
