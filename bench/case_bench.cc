// CASE over one 8192-row tile, each beside a plain loop doing the same work: SB4 column / SB4
// column into SB4 (rows/s) next to `out[i] = bit(i) ? a[i] : b[i]`, and variable-length CASE
// with 2-byte lengths (bytes/s of chosen values) next to memcpy of the chosen bytes. The ratio
// of each kernel to its plain loop is the figure to watch; each kernel's result is checked once
// against its plain loop before timing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernels/case/case_body.h"
#include "kernels/case/case_kernels.h"

namespace {

constexpr ub4 kRows = 8192;

struct Data {
  std::vector<ub1> cond;
  std::vector<sb4> a, b, out, plain;
  // Strings: THEN lengths 0 .. 30, ELSE 5 .. 20; 2-byte lengths.
  std::vector<ub2> la1, la2, out_la, plain_la;
  std::vector<ub1> d1, d2, out_data, plain_data;
  size_t chosen_bytes = 0;
  vxlmqx_col_t c{}, x{}, y{}, o{}, s1{}, s2{}, so{};
  vxlmpr_ctx_t reg{};
  Data()
      : cond(kRows / 8),
        a(kRows),
        b(kRows),
        out(kRows),
        plain(kRows),
        la1(kRows),
        la2(kRows),
        out_la(kRows),
        plain_la(kRows) {
    ub8 r = 0x243F6A8885A308D3ull;
    auto next = [&r] { return r = r * 6364136223846793005ull + 1442695040888963407ull; };
    for (ub1 &v : cond) v = static_cast<ub1>(next() >> 56);
    for (ub4 i = 0; i < kRows; ++i) {
      a[i] = static_cast<sb4>(next() >> 32);
      b[i] = static_cast<sb4>(next() >> 32);
      la1[i] = static_cast<ub2>((next() >> 40) % 31);
      la2[i] = static_cast<ub2>(5 + (next() >> 40) % 16);
    }
    size_t n1 = 0, n2 = 0;
    for (ub4 i = 0; i < kRows; ++i) n1 += la1[i], n2 += la2[i];
    d1.resize(n1);
    d2.resize(n2);
    for (size_t i = 0; i < n1; ++i) d1[i] = static_cast<ub1>('a' + i % 26);
    for (size_t i = 0; i < n2; ++i) d2[i] = static_cast<ub1>('A' + i % 26);
    out_data.resize(n1 + n2);
    plain_data.resize(n1 + n2);
    c.data_vxlmqx_col = cond.data();
    x.data_vxlmqx_col = reinterpret_cast<ub1 *>(a.data());
    y.data_vxlmqx_col = reinterpret_cast<ub1 *>(b.data());
    o.data_vxlmqx_col = reinterpret_cast<ub1 *>(out.data());
    s1.la_vxlmqx_col = reinterpret_cast<ub1 *>(la1.data());
    s1.data_vxlmqx_col = d1.data();
    s2.la_vxlmqx_col = reinterpret_cast<ub1 *>(la2.data());
    s2.data_vxlmqx_col = d2.data();
    so.la_vxlmqx_col = reinterpret_cast<ub1 *>(out_la.data());
    so.data_vxlmqx_col = out_data.data();
    so.len_data_vxlmqx_col = static_cast<ub4>(out_data.size());
    so.has_nulls_vxlmqx_col = 1;
    vxlmpr_case_fp_init(&reg);
    vxlmpr_case_vlen_fp_init(&reg);
    if (reg.vxlmpr_case_ctx == nullptr || reg.vxlmpr_case_vlen_ctx == nullptr) abort();
  }
  bool Bit(ub4 i) const { return (cond[i >> 3] >> (i & 7)) & 1; }
};
Data &D() {
  static Data d;
  return d;
}

void PlainSelect(Data &d) {
  for (ub4 i = 0; i < kRows; ++i) d.plain[i] = d.Bit(i) ? d.a[i] : d.b[i];
}

void PlainStrings(Data &d) {
  const ub1 *p1 = d.d1.data(), *p2 = d.d2.data();
  ub1 *o = d.plain_data.data();
  for (ub4 i = 0; i < kRows; ++i) {
    const bool t = d.Bit(i);
    const ub2 n = t ? d.la1[i] : d.la2[i];
    memcpy(o, t ? p1 : p2, n);
    o += n;
    d.plain_la[i] = n;
    p1 += d.la1[i];
    p2 += d.la2[i];
  }
  d.chosen_bytes = static_cast<size_t>(o - d.plain_data.data());
}

void BM_CaseSb4ColumnColumn(benchmark::State &state) {
  Data &d = D();
  const vxlmpr_case_fp fn =
      vxlmpr_case_fp_get(&d.reg, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB4,
                         VXLOQC_OPT_TYPE_CASE, VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_COL);
  PlainSelect(d);
  if (fn(&d.c, &d.x, &d.y, &d.o, kRows) != VXLMPR_DTYPE_RET_OK || d.out != d.plain) abort();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn(&d.c, &d.x, &d.y, &d.o, kRows));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_CaseSb4ColumnColumn);

void BM_PlainSelectLoop(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    PlainSelect(d);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_PlainSelectLoop);

void BM_CaseVarlenTwoByteLengths(benchmark::State &state) {
  Data &d = D();
  const vxlmpr_case_vlen_fp fn =
      vxlmpr_case_vlen_fp_get(&d.reg, VXLMPR_DTYPE_VLEN_LATYPE_UB2, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                              VXLMPR_DTYPE_VLEN_LATYPE_UB2, VXLOQC_OPT_TYPE_CASE,
                              VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_COL, 0, 0);
  PlainStrings(d);
  if (fn(&d.c, &d.s1, &d.s2, &d.so, kRows) != VXLMPR_DTYPE_RET_OK || d.out_la != d.plain_la ||
      memcmp(d.out_data.data(), d.plain_data.data(), d.chosen_bytes) != 0)
    abort();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn(&d.c, &d.s1, &d.s2, &d.so, kRows));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.chosen_bytes));
}
BENCHMARK(BM_CaseVarlenTwoByteLengths);

void BM_PlainMemcpyOfChosenBytes(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    PlainStrings(d);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.chosen_bytes));
}
BENCHMARK(BM_PlainMemcpyOfChosenBytes);

// The case group-by's shape: a constant THEN and an SB4 column ELSE under a condition of runs of
// about 3,000 rows (v < 20000 over ordered values), most words taken whole by one operand; the
// selection that stores such words as they are (range(0) 1) beside the pass of choices (0).
sb4 SameSb4(sb4 v) {
  return v;
}
void BM_CaseRunsConstantColumn(benchmark::State &state) {
  Data &d = D();
  std::vector<ub1> cond(kRows / 8);
  for (ub4 k = 0; k < cond.size(); ++k) cond[k] = (k * 8) % 3000 < 700 ? 0xFF : 0x00;
  const vxlmpr_case::Source<sb4> then{nullptr, nullptr, 1};
  const vxlmpr_case::Source<sb4> other{&vxlmpr_case::ConvertRows<sb4, sb4, &SameSb4>,
                                       reinterpret_cast<const ub1 *>(d.b.data()), 0};
  ub1 *out = reinterpret_cast<ub1 *>(d.out.data());
  const bool whole = state.range(0) == 1;
  for (auto _ : state) {
    if (whole)
      vxlmpr_case::SelectValues<sb4, true>(cond.data(), then, other, out, kRows);
    else
      vxlmpr_case::SelectValues<sb4, false>(cond.data(), then, other, out, kRows);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_CaseRunsConstantColumn)->Arg(1)->Arg(0)->Arg(1)->Arg(0);

}  // namespace
