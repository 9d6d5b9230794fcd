// Fixed-width column copy (bytes/s of value data) of 1-, 4-, 8- and 16-byte columns, without
// NULL bits and with the input's NULL bits copied along (from the same start index as the
// output, and from a start index 5 bits further, which shifts every word), beside memcpy of
// the same bytes in the same run: the ratios to the copy without NULL bits and to memcpy are
// the figures to watch. Each benchmark checks its result once before timing. Last, a column
// passed through and summed, copied tile by tile or read where it lies.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/movement/column_copy.h"

namespace {

constexpr ub4 kRows = 8192;  // one tile
constexpr size_t kMaxWidth = 16;

struct Data {
  std::vector<ub8> in, out;  // 8-byte aligned value buffers
  std::vector<ub1> in_bits, out_bits;
  vxlmpr_ctx_t reg{};
  Data()
      : in(kRows * kMaxWidth / 8),
        out(kRows * kMaxWidth / 8),
        in_bits(kRows / 8 + 8),
        out_bits(kRows / 8 + 8) {
    std::mt19937_64 rng(7);
    for (ub8 &v : in) v = rng();
    for (ub1 &b : in_bits) b = static_cast<ub1>(rng());
    vxlmpr_copy_vlen_fp_init(&reg);
    if (reg.vxlmpr_copy_vlen_ctx == nullptr) abort();
  }
};
Data &D() {
  static Data d;
  return d;
}

void BM_Memcpy(benchmark::State &state) {
  const size_t bytes = kRows * static_cast<size_t>(state.range(0));
  Data &d = D();
  for (auto _ : state) {
    memcpy(d.out.data(), d.in.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(4)->Arg(8)->Arg(16);

vxlmpr_dtype TypeOfWidth(int64_t w) {
  switch (w) {
    case 1:
      return VXLMPR_DTYPE_UB1;
    case 4:
      return VXLMPR_DTYPE_UB4;
    case 8:
      return VXLMPR_DTYPE_UB8;
    default:
      return VXLMPR_DTYPE_DSB16;
  }
}

bool Bit(const ub1 *anchor, ub4 b) {
  return (*(anchor - (b >> 3) - 1) >> (b & 7)) & 1;
}

// Args: value width in bytes, NULL bits (0 none; 1 the input has NULLs, both vectors from bit
// 0; 2 the input's from bit 5).
void BM_FixedWidthCopy(benchmark::State &state) {
  const size_t w = static_cast<size_t>(state.range(0));
  const bool nulls = state.range(1) != 0;
  const ub4 in_start = state.range(1) == 2 ? 5 : 0;
  const size_t bytes = kRows * w;
  Data &d = D();
  vxlmqx_col_t in{}, out{};
  in.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.in.data());
  in.has_nulls_vxlmqx_col = nulls;
  in.nullbitvec_vxlmqx_col = d.in_bits.data() + d.in_bits.size();
  in.nullbitvec_startidx_vxlmqx_col = in_start;
  out.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.out.data());
  out.nullbitvec_vxlmqx_col = d.out_bits.data() + d.out_bits.size();
  vxlmpr_copy_vlen_fp fn = vxlmpr_copy_vlen_fp_get(&d.reg, 0, nulls, TypeOfWidth(state.range(0)),
                                                   VXLMPR_DTYPE_VLEN_LATYPE_UB1);
  memset(d.out.data(), 0, d.out.size() * 8);
  fn(&out, &in, kRows);
  bool same = memcmp(d.out.data(), d.in.data(), bytes) == 0 && out.used_data_vxlmqx_col == bytes;
  for (ub4 i = 0; nulls && i < kRows; ++i)
    same = same && Bit(out.nullbitvec_vxlmqx_col, i) == Bit(in.nullbitvec_vxlmqx_col, in_start + i);
  if (!same) {
    state.SkipWithError("copy differs from its input");
    return;
  }
  for (auto _ : state) {
    fn(&out, &in, kRows);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_FixedWidthCopy)->ArgsProduct({{1, 4, 8, 16}, {0, 1, 2}});

// A passed-through 8-byte column of 10 M rows (80 MB, beyond the last-level cache) read by a
// sum tile by tile (4,096 rows), as an expression hands it to a reader in its task: arg 0 the
// copy kernel puts each tile into a tile buffer the sum reads (the copy), arg 1 the sum reads
// the stored values where they lie (the reference). Both sums are checked against each other.
constexpr size_t kColumnRows = 10'000'000;
constexpr ub4 kTileRows = 4096;

ub8 SumRows(const ub1 *p, ub4 n) {
  ub8 s = 0;
  for (ub4 i = 0; i < n; ++i) {
    ub8 v;
    memcpy(&v, p + static_cast<size_t>(i) * 8, 8);
    s += v;
  }
  return s;
}

void BM_PassedThroughThenSummed(benchmark::State &state) {
  static std::vector<ub8> column = [] {
    std::vector<ub8> c(kColumnRows);
    for (size_t i = 0; i < c.size(); ++i) c[i] = i * 7 % 100000;
    return c;
  }();
  Data &d = D();
  const bool refer = state.range(0) != 0;
  vxlmpr_copy_vlen_fp fn =
      vxlmpr_copy_vlen_fp_get(&d.reg, 0, 0, VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_VLEN_LATYPE_UB1);
  const auto pass = [&](bool by_reference) {
    ub8 total = 0;
    vxlmqx_col_t in{}, out{};
    out.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.out.data());
    for (size_t at = 0; at < kColumnRows; at += kTileRows) {
      const ub4 n = static_cast<ub4>(kColumnRows - at < kTileRows ? kColumnRows - at : kTileRows);
      in.data_vxlmqx_col = reinterpret_cast<ub1 *>(column.data() + at);
      if (!by_reference) fn(&out, &in, n);
      total += SumRows(by_reference ? in.data_vxlmqx_col : out.data_vxlmqx_col, n);
    }
    return total;
  };
  if (pass(true) != pass(false)) {
    state.SkipWithError("the sums differ");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(pass(refer));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kColumnRows * 8));
}
BENCHMARK(BM_PassedThroughThenSummed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
