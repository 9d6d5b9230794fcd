// String function kernels on one 8192-row tile of 2-byte-length strings (0 to 40 bytes, no
// NULLs): CONCAT of two columns in bytes/s of output, beside a plain memcpy of the same bytes
// (the two values of each row, back to back, lengths summed); STRCMP under the binary
// collation in rows/s, beside a plain length-and-memcmp loop over the same values. The ratio
// of a kernel to its plain loop is the figure to watch. Each kernel's result is checked once
// against its plain loop before timing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/string/string_functions.h"
#include "types/string_bridge.h"

namespace {

constexpr ub4 kRows = 8192;  // one tile
constexpr ub4 kBinary = 63;

struct Column {
  std::vector<ub2> la;
  std::vector<ub1> data;
  vxlmqx_col_t col{};
};

Column MakeColumn(std::mt19937_64 &rng) {
  Column c;
  c.la.resize(kRows);
  for (ub4 i = 0; i < kRows; ++i) {
    c.la[i] = static_cast<ub2>(rng() % 41);
    for (ub2 k = 0; k < c.la[i]; ++k) c.data.push_back(static_cast<ub1>('a' + rng() % 3));
  }
  c.col.la_vxlmqx_col = reinterpret_cast<ub1 *>(c.la.data());
  c.col.data_vxlmqx_col = c.data.data();
  c.col.charset_vxlmqx_col = vxlostr_get_charset_by_id(kBinary);
  return c;
}

struct Data {
  Column a, b;
  std::vector<ub2> out_la;
  std::vector<ub1> out_data, plain;
  std::vector<sb8> cmp;
  vxlmqx_col_t out{}, cmp_out{};
  vxlmpr_ctx_t reg{};
  size_t out_bytes = 0;
  Data() {
    std::mt19937_64 rng(64);
    a = MakeColumn(rng);
    b = MakeColumn(rng);
    out_bytes = a.data.size() + b.data.size();
    out_la.resize(kRows);
    out_data.resize(out_bytes);
    plain.resize(out_bytes);
    cmp.resize(kRows);
    out.la_vxlmqx_col = reinterpret_cast<ub1 *>(out_la.data());
    out.data_vxlmqx_col = out_data.data();
    out.len_data_vxlmqx_col = static_cast<ub4>(out_bytes);
    out.has_nulls_vxlmqx_col = 1;
    cmp_out.data_vxlmqx_col = reinterpret_cast<ub1 *>(cmp.data());
    vxlmpr_concat_vlen_fp_init(&reg);
    vxlmpr_vlen_strcmp_fp_init(&reg);
    if (reg.vxlmpr_concat_vlen_ctx == nullptr || reg.vxlmpr_vlen_strcmp_ctx == nullptr) abort();
  }
};
Data &D() {
  static Data d;
  return d;
}

// The plain copy of CONCAT's bytes: each row's two values back to back, lengths summed.
void PlainConcat(Data &d) {
  const ub1 *x = d.a.data.data(), *y = d.b.data.data();
  ub1 *o = d.plain.data();
  for (ub4 i = 0; i < kRows; ++i) {
    const ub2 n = d.a.la[i], m = d.b.la[i];
    memcpy(o, x, n);
    memcpy(o + n, y, m);
    o += n + m;
    x += n;
    y += m;
    d.out_la[i] = static_cast<ub2>(n + m);
  }
}

void BM_ConcatTwoColumnsUb2(benchmark::State &state) {
  Data &d = D();
  const vxlmpr_concat_vlen_fp fn =
      vxlmpr_concat_vlen_fp_get(&d.reg, VXLMPR_DTYPE_VLEN_LATYPE_UB2, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                                VXLMPR_DTYPE_VLEN_LATYPE_UB2, VXLOQC_OPT_TYPE_CONCAT, 0, 0, 0, 0);
  PlainConcat(d);
  if (fn(&d.a.col, &d.b.col, nullptr, &d.out, kRows) != VXLMPR_DTYPE_RET_OK ||
      d.out_data != d.plain)
    abort();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn(&d.a.col, &d.b.col, nullptr, &d.out, kRows));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.out_bytes));
}
BENCHMARK(BM_ConcatTwoColumnsUb2);

void BM_PlainMemcpyOfTheSameBytes(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    PlainConcat(d);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.out_bytes));
}
BENCHMARK(BM_PlainMemcpyOfTheSameBytes);

// The plain STRCMP of bytes then lengths.
void PlainCompare(Data &d, std::vector<sb8> &out) {
  const ub1 *x = d.a.data.data(), *y = d.b.data.data();
  for (ub4 i = 0; i < kRows; ++i) {
    const ub2 n = d.a.la[i], m = d.b.la[i];
    int r = memcmp(x, y, n < m ? n : m);
    if (r == 0) r = n < m ? -1 : n > m ? 1 : 0;
    out[i] = r < 0 ? -1 : r > 0 ? 1 : 0;
    x += n;
    y += m;
  }
}

void BM_StrcmpBinaryUb2(benchmark::State &state) {
  Data &d = D();
  const vxlmpr_vlen_strcmp_fp fn =
      vxlmpr_vlen_strcmp_fp_get(&d.reg, VXLMPR_DTYPE_VLEN_LATYPE_UB2, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                                VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_STRCMP, 0, 0, 0, 0);
  std::vector<sb8> want(kRows);
  PlainCompare(d, want);
  if (fn(&d.a.col, &d.b.col, nullptr, &d.cmp_out, kRows) != VXLMPR_DTYPE_RET_OK || d.cmp != want)
    abort();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn(&d.a.col, &d.b.col, nullptr, &d.cmp_out, kRows));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_StrcmpBinaryUb2);

void BM_PlainMemcmpLoop(benchmark::State &state) {
  Data &d = D();
  std::vector<sb8> out(kRows);
  for (auto _ : state) {
    PlainCompare(d, out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_PlainMemcmpLoop);

}  // namespace
