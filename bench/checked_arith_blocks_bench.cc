// The overflow-checked integer ADD, SUB and MUL, rows/s, each cell two ways in the same run: the
// loop the node runs (EveryRow: blocks of 64 rows tested at once, a block that overflows run
// again row by row) and the row loop alone (EveryRow without blocks, a test and a branch a row).
// Cells: the two of SELECT sum(v * 2 - a) (SB8 MUL an SB8 constant, SB8 - SB4 of two columns),
// on one 8192-row tile and on columns of 16 M rows that no cache holds, read tile by tile into
// one tile's result; products of two columns
// (SB4, UB4 into SB8, SB8 of 32-bit values and of 40-bit ones); sums and differences whose
// operands do not fit the result (SB8 + SB8 into SB4, UB4 - UB4 into SB4, UB8 + SB8 into SB8,
// SB4 + UB4 into UB8, SB4 + SB4 into SB2, UB2 - SB2 into SB2, UB1 + SB1 into SB1).
// No row overflows. The figure to watch is a cell's blocks time against its row loop's; the
// cells of expr_sum also run unchecked (the same loop over the step that tests nothing), the
// floor that no overflow test can go below.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "kernel_framework/arithmetic_ops.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_type_traits.h"

namespace {

using vxlmpr_fw::CType;
using vxlmpr_loop::Shape;

constexpr ub4 kTile = 8192;
constexpr ub4 kBig = 16u << 20;  // 128 MiB of 8-byte rows: past the last-level cache

// Columns of values 0 .. 2^bits - 1, signed around 0 when sign, as 8-byte rows (a narrower
// type reads the low bytes of each 8-byte slot as its own rows: the first rows of the buffer).
std::vector<ub8> Column(size_t rows, int bits, bool sign, ub8 seed) {
  std::mt19937_64 rng(seed);
  std::vector<ub8> v(rows);
  for (ub8 &x : v) {
    const ub8 r = rng() >> (64 - bits);
    x = sign ? static_cast<ub8>(static_cast<sb8>(r) - (sb8{1} << (bits - 1))) : r;
  }
  return v;
}
// The rows of a column as type T (the low bytes of each value, packed).
template <class T>
std::vector<ub1> AsType(const std::vector<ub8> &v) {
  std::vector<ub1> out(v.size() * sizeof(T));
  for (size_t i = 0; i < v.size(); ++i) {
    const T t = static_cast<T>(v[i]);
    memcpy(out.data() + i * sizeof(T), &t, sizeof(T));
  }
  return out;
}

template <vxloqc_opt_type kOp, vxlmpr_dtype kX, vxlmpr_dtype kY, vxlmpr_dtype kT, Shape kShape,
          bool kBlocks, bool kUnchecked = false>
void Run(benchmark::State &state, ub4 rows, int bits_a, int bits_b, ub8 constant) {
  using X = CType<kX>;
  using Y = CType<kY>;
  using T = CType<kT>;
  const bool sign_a = std::is_signed_v<X>, sign_b = std::is_signed_v<Y>;
  const std::vector<ub1> a = AsType<X>(Column(rows, bits_a, sign_a, 1));
  std::vector<ub1> b = AsType<Y>(Column(rows, bits_b, sign_b, 2));
  if (kShape == Shape::kColConst) {
    const Y k = static_cast<Y>(constant);
    memcpy(b.data(), &k, sizeof k);
  }
  // The result of one tile at a time, as the node's tiles hold it.
  const ub4 tile = rows < kTile ? rows : kTile;
  std::vector<ub1> out(size_t{tile} * sizeof(T));
  vxlmqx_col_t o{};
  o.data_vxlmqx_col = out.data();
  using Op = std::conditional_t<kUnchecked, vxlmpr_arith::UncheckedArith<kOp, T>,
                                vxlmpr_arith::CheckedArith<kOp, T>>;
  for (auto _ : state) {
    for (ub4 at = 0; at < rows; at += tile) {
      const ub1 *pa = a.data() + size_t{at} * sizeof(X);
      const ub1 *pb = kShape == Shape::kColConst ? b.data() : b.data() + size_t{at} * sizeof(Y);
      if (vxlmpr_loop::EveryRow<Op, X, Y, T, kShape, kBlocks>(pa, pb, &o, tile) !=
          VXLMPR_DTYPE_RET_OK) {
        state.SkipWithError("a row overflowed");
        return;
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rows);
}

constexpr vxlmpr_dtype UB1 = VXLMPR_DTYPE_UB1, UB2 = VXLMPR_DTYPE_UB2, UB4 = VXLMPR_DTYPE_UB4,
                       UB8 = VXLMPR_DTYPE_UB8, SB1 = VXLMPR_DTYPE_SB1, SB2 = VXLMPR_DTYPE_SB2,
                       SB4 = VXLMPR_DTYPE_SB4, SB8 = VXLMPR_DTYPE_SB8;
constexpr vxloqc_opt_type ADD = VXLOQC_OPT_TYPE_ADD, SUB = VXLOQC_OPT_TYPE_SUB,
                          MUL = VXLOQC_OPT_TYPE_MUL;
constexpr Shape CC = Shape::kColCol, CK = Shape::kColConst;

// One cell both ways: Blocks and RowLoop benchmarks of the same name.
#define CHECKED_CELL(name, op, x, y, t, shape, rows, bits_a, bits_b, k) \
  void BM_Blocks_##name(benchmark::State &s) {                          \
    Run<op, x, y, t, shape, true>(s, rows, bits_a, bits_b, k);          \
  }                                                                     \
  void BM_RowLoop_##name(benchmark::State &s) {                         \
    Run<op, x, y, t, shape, false>(s, rows, bits_a, bits_b, k);         \
  }                                                                     \
  BENCHMARK(BM_Blocks_##name)->MinTime(0.2);                            \
  BENCHMARK(BM_RowLoop_##name)->MinTime(0.2);

// A cell both ways and unchecked.
#define CHECKED_AND_UNCHECKED_CELL(name, op, x, y, t, shape, rows, bits_a, bits_b, k) \
  CHECKED_CELL(name, op, x, y, t, shape, rows, bits_a, bits_b, k)                     \
  void BM_Unchecked_##name(benchmark::State &s) {                                     \
    Run<op, x, y, t, shape, true, true>(s, rows, bits_a, bits_b, k);                  \
  }                                                                                   \
  BENCHMARK(BM_Unchecked_##name)->MinTime(0.2);

// The expression of expr_sum: v * 2, then that - a.
CHECKED_AND_UNCHECKED_CELL(MulSb8ByTwo, MUL, SB8, SB8, SB8, CK, kTile, 17, 8, 2)
CHECKED_AND_UNCHECKED_CELL(SubSb8Sb4, SUB, SB8, SB4, SB8, CC, kTile, 18, 24, 0)
CHECKED_AND_UNCHECKED_CELL(MulSb8ByTwoFromMemory, MUL, SB8, SB8, SB8, CK, kBig, 17, 8, 2)
CHECKED_AND_UNCHECKED_CELL(SubSb8Sb4FromMemory, SUB, SB8, SB4, SB8, CC, kBig, 18, 24, 0)
// Products of two columns.
CHECKED_CELL(MulSb4Sb4Sb4, MUL, SB4, SB4, SB4, CC, kTile, 15, 15, 0)
CHECKED_CELL(MulUb4Ub4Sb8, MUL, UB4, UB4, SB8, CC, kTile, 31, 31, 0)
CHECKED_CELL(MulSb8Sb8Sb8Narrow, MUL, SB8, SB8, SB8, CC, kTile, 31, 31, 0)
CHECKED_CELL(MulSb8Sb8Sb8, MUL, SB8, SB8, SB8, CC, kTile, 40, 20, 0)
// Operands that do not fit the result.
CHECKED_CELL(AddSb8Sb8Sb4, ADD, SB8, SB8, SB4, CC, kTile, 30, 30, 0)
CHECKED_CELL(SubUb4Ub4Sb4, SUB, UB4, UB4, SB4, CC, kTile, 30, 30, 0)
CHECKED_CELL(AddUb8Sb8Sb8, ADD, UB8, SB8, SB8, CC, kTile, 62, 62, 0)
CHECKED_CELL(AddSb4Ub4Ub8, ADD, SB4, UB4, UB8, CC, kTile, 8, 30, 0)
CHECKED_CELL(AddSb4Sb4Sb2, ADD, SB4, SB4, SB2, CC, kTile, 14, 14, 0)
CHECKED_CELL(SubUb2Sb2Sb2, SUB, UB2, SB2, SB2, CC, kTile, 12, 12, 0)
CHECKED_CELL(AddUb1Sb1Sb1, ADD, UB1, SB1, SB1, CC, kTile, 6, 6, 0)

}  // namespace
