// Aggregation without keys over one 8192-row tile, in rows/s: SUM SB8 -> SB8 nullable (a NULL
// vector with one row in 16 NULL, and without NULLs), SUM SB4 -> SB8 without NULLs, MIN SB4 -> SB4,
// MIN DOUBLE -> DOUBLE and COUNT of a nullable argument, each beside a plain C++ loop computing the
// same aggregate over the same data in the same run; the ratio of kernel to plain loop is the
// figure to watch. The plain loops take the row count at run time, as the kernels do, so that
// neither is compiled for one fixed count.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "chunk_layout.h"
#include "kernel_framework/tile_column.h"
#include "kernels/aggregate/scalar_aggregate.h"
#include "kernels/movement/selection_gather.h"

namespace {

constexpr ub4 kRows = 8192;  // one tile

struct Data {
  std::vector<sb8> i8;
  std::vector<sb4> i4;
  std::vector<double> dbl;
  std::vector<ub1> nulls;  // backward NULL vector, start index 0
  vxlmpr_ctx_t reg{};
  Data() : i8(kRows), i4(kRows), dbl(kRows), nulls(kRows / 8 + 8) {
    std::mt19937_64 rng(5);
    for (ub4 i = 0; i < kRows; ++i) {
      i8[i] = static_cast<sb8>(rng() >> 20) - (sb8{1} << 42);
      i4[i] = static_cast<sb4>(rng());
      dbl[i] = static_cast<double>(static_cast<sb8>(rng())) / 1e6;
    }
    for (ub1 &b : nulls) b = static_cast<ub1>((rng() & 15) == 0 ? 1u << (rng() & 7) : 0);
    vxlmpr_ftag_ag_sum_fp_init(&reg);
    vxlmpr_ftag_ag_min_max_fp_init(&reg);
    vxlmpr_ftag_ag_cnt_fp_init(&reg);
  }
  bool IsNull(ub4 i) const { return (nulls[nulls.size() - (i >> 3) - 1] >> (i & 7)) & 1; }
  vxlmqx_col_t Column(void *data, bool has_nulls) {
    vxlmqx_col_t c{};
    c.data_vxlmqx_col = static_cast<ub1 *>(data);
    c.has_nulls_vxlmqx_col = has_nulls;
    c.nullbitvec_vxlmqx_col = nulls.data() + nulls.size();
    return c;
  }
};
Data &D() {
  static Data d;
  return d;
}

// The tile's row count as the plain loops see it: a value the compiler cannot fold.
ub4 Rows() {
  ub4 n = kRows;
  benchmark::DoNotOptimize(n);
  return n;
}

struct Aggregate {
  ub1 value[8] = {};
  ub1 null_byte[1] = {1};
  vxlmqx_col_t col{};
  Aggregate() {
    col.data_vxlmqx_col = value;
    col.has_nulls_vxlmqx_col = true;
    col.nullbitvec_vxlmqx_col = null_byte + 1;
  }
};

template <class Fn>
void RunKernel(benchmark::State &state, Fn fn, void *data, bool has_nulls) {
  Data &d = D();
  vxlmqx_col_t in = d.Column(data, has_nulls);
  Aggregate ag;
  for (auto _ : state) {
    memset(ag.value, 0, 8);
    benchmark::DoNotOptimize(fn(&in, &ag.col, kRows));
    benchmark::DoNotOptimize(ag.value);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}

void BM_SumSb8Nullable(benchmark::State &state) {
  RunKernel(state, vxlmpr_ftag_ag_sum_fp_get(&D().reg, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, 1),
            D().i8.data(), true);
}
BENCHMARK(BM_SumSb8Nullable);

void BM_SumSb8NullablePlainLoop(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    sb8 sum = 0;
    bool overflow = false;
    for (ub4 i = 0, n = Rows(); i < n; ++i)
      if (!d.IsNull(i)) overflow |= __builtin_add_overflow(sum, d.i8[i], &sum);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(overflow);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_SumSb8NullablePlainLoop);

// SUM SB8 -> SB8 of a tile without NULLs under a filter's bits (arg: 0 half the rows at random,
// 1 every third row, 2 all but one row in 64), both ways the scalar aggregation can take it, in
// rows of the window per second: the selected rows listed, gathered and summed dense, against the
// window summed in place with the rows left out marked NULL.
struct Selection {
  std::vector<ub8> bits;
  explicit Selection(int pattern) : bits(kRows / 64 + 1) {
    std::mt19937_64 rng(9);
    for (ub4 i = 0; i < kRows; ++i) {
      const bool on = pattern == 0 ? (rng() & 1) != 0 : pattern == 1 ? i % 3 == 0 : i % 64 != 17;
      if (on) bits[i / 64] |= ub8{1} << (i % 64);
    }
  }
};

void BM_SumSb8UnderBitsGathered(benchmark::State &state) {
  Data &d = D();
  const Selection sel(static_cast<int>(state.range(0)));
  std::vector<ub4> rows(kRows + 1);
  std::vector<sb8> dense(kRows);
  vxlmqx_col_t in = d.Column(d.i8.data(), false), out = d.Column(dense.data(), false);
  const auto sum = vxlmpr_ftag_ag_sum_fp_get(&d.reg, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, 1);
  Aggregate ag;
  for (auto _ : state) {
    memset(ag.value, 0, 8);
    const ub4 n = vxlmqxra2_utils_compute_selection_vector(sel.bits.data(), 0, Rows(), rows.data());
    vxlmpr_gather::FixedBody<8>(&out, &in, rows.data(), n);
    benchmark::DoNotOptimize(sum(&out, &ag.col, n));
    benchmark::DoNotOptimize(ag.value);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_SumSb8UnderBitsGathered)->Arg(0)->Arg(1)->Arg(2);

void BM_SumSb8UnderBitsInWindow(benchmark::State &state) {
  Data &d = D();
  const Selection sel(static_cast<int>(state.range(0)));
  std::vector<ub1> left_out(kRows / 8 + 8);
  vxlmqx_col_t in = d.Column(d.i8.data(), true);
  in.nullbitvec_vxlmqx_col = left_out.data() + left_out.size();
  const auto sum = vxlmpr_ftag_ag_sum_fp_get(&d.reg, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, 1);
  Aggregate ag;
  for (auto _ : state) {
    memset(ag.value, 0, 8);
    const ub4 n = Rows();
    vxlmqxra2_utils_unselected_as_nulls(sel.bits.data(), 0, n, nullptr, 0,
                                        in.nullbitvec_vxlmqx_col);
    benchmark::DoNotOptimize(sum(&in, &ag.col, n));
    benchmark::DoNotOptimize(ag.value);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_SumSb8UnderBitsInWindow)->Arg(0)->Arg(1)->Arg(2);

// A tile without NULLs, as the scans' columns are, into an 8-byte sum: 8-byte rows, and the
// 4-byte rows of a join's projected INTEGER.
void BM_SumSb8NoNulls(benchmark::State &state) {
  RunKernel(state, vxlmpr_ftag_ag_sum_fp_get(&D().reg, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, 1),
            D().i8.data(), false);
}
BENCHMARK(BM_SumSb8NoNulls);

void BM_SumSb4ToSb8NoNulls(benchmark::State &state) {
  RunKernel(state, vxlmpr_ftag_ag_sum_fp_get(&D().reg, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, 1),
            D().i4.data(), false);
}
BENCHMARK(BM_SumSb4ToSb8NoNulls);

// The checked add a row, as a plain loop writes it.
void BM_SumSb4ToSb8NoNullsPlainLoop(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    sb8 sum = 0;
    bool overflow = false;
    for (ub4 i = 0, n = Rows(); i < n; ++i)
      overflow |= __builtin_add_overflow(sum, sb8{d.i4[i]}, &sum);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(overflow);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_SumSb4ToSb8NoNullsPlainLoop);

// SUM SB8 -> SB8 without NULLs over the store's layout of a column past the caches, beside the
// plain loop: the kernel's check of the range should cost nothing of what the memory gives.
void BM_SumSb8ChunkLayout(benchmark::State &state) {
  const auto fn = vxlmpr_ftag_ag_sum_fp_get(&D().reg, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, 1);
  Aggregate ag;
  vxlmqx_col_t in{};
  vxlbench::ChunkLayout::Get().Pass(state, [&](ub1 *rows) {
    in.data_vxlmqx_col = rows;
    benchmark::DoNotOptimize(fn(&in, &ag.col, vxlbench::ChunkLayout::kTileRows));
  });
  benchmark::DoNotOptimize(ag.value);
}
BENCHMARK(BM_SumSb8ChunkLayout);

void BM_SumSb8ChunkLayoutPlainLoop(benchmark::State &state) {
  sb8 total = 0;
  vxlbench::ChunkLayout::Get().Pass(
      state, [&](const ub1 *rows) { total += vxlbench::ChunkLayout::PlainSum(rows); });
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_SumSb8ChunkLayoutPlainLoop);

// The same chunks with each column's runs placed one after the other (one core: the kernel read
// 28-33 GiB/s here where it read 21.5-25.4 over the interleaved runs; the plain loop 24-29 and
// 19.3-23.5): its prefetches past a run's end land in the next chunk's rows, not another column's.
void BM_SumSb8ContiguousChunks(benchmark::State &state) {
  const auto fn = vxlmpr_ftag_ag_sum_fp_get(&D().reg, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, 1);
  Aggregate ag;
  vxlmqx_col_t in{};
  vxlbench::ChunkLayout::Contiguous().Pass(state, [&](ub1 *rows) {
    in.data_vxlmqx_col = rows;
    benchmark::DoNotOptimize(fn(&in, &ag.col, vxlbench::ChunkLayout::kTileRows));
  });
  benchmark::DoNotOptimize(ag.value);
}
BENCHMARK(BM_SumSb8ContiguousChunks);

void BM_SumSb8ContiguousChunksPlainLoop(benchmark::State &state) {
  sb8 total = 0;
  vxlbench::ChunkLayout::Contiguous().Pass(
      state, [&](const ub1 *rows) { total += vxlbench::ChunkLayout::PlainSum(rows); });
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_SumSb8ContiguousChunksPlainLoop);

void BM_MinSb4(benchmark::State &state) {
  RunKernel(state,
            vxlmpr_ftag_ag_min_max_fp_get(&D().reg, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB4,
                                          VXLOQC_OPT_TYPE_MN, 0),
            D().i4.data(), false);
}
BENCHMARK(BM_MinSb4);

void BM_MinSb4PlainLoop(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    sb4 m = 0x7fffffff;
    for (ub4 i = 0, n = Rows(); i < n; ++i)
      if (d.i4[i] < m) m = d.i4[i];
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_MinSb4PlainLoop);

void BM_MinDouble(benchmark::State &state) {
  RunKernel(state,
            vxlmpr_ftag_ag_min_max_fp_get(&D().reg, VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DOUBLE,
                                          VXLOQC_OPT_TYPE_MN, 0),
            D().dbl.data(), false);
}
BENCHMARK(BM_MinDouble);

void BM_MinDoublePlainLoop(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    double m = __builtin_inf();
    for (ub4 i = 0, n = Rows(); i < n; ++i)
      if (d.dbl[i] < m) m = d.dbl[i];
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_MinDoublePlainLoop);

void BM_CountNullable(benchmark::State &state) {
  RunKernel(
      state,
      vxlmpr_ftag_ag_cnt_fp_get(&D().reg, VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_SB8, 1, 0),
      D().i8.data(), true);
}
BENCHMARK(BM_CountNullable);

void BM_CountNullablePlainLoop(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    sb8 count = 0;
    for (ub4 i = 0, n = Rows(); i < n; ++i) count += !d.IsNull(i);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_CountNullablePlainLoop);

}  // namespace
