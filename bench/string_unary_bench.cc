// One tile of 8192 rows: LENGTH over 2-byte lengths into BIGINT (rows/s) beside a plain loop over
// the same length array, and UPPER of 16-byte latin1 values (bytes/s) beside memcpy of the same
// bytes. The ratio of each kernel to its plain loop is the figure to watch. Each kernel's result
// is checked once before timing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernels/string/string_unary.h"
#include "types/string_bridge.h"

namespace {

constexpr ub4 kRows = 8192, kLatin1 = 8, kLen = 16;

struct Data {
  std::vector<ub1> la, data, out_la, out_data, counts, bits;
  std::vector<sb8> plain;
  vxlmqx_col_t in{}, upper_out{}, count_out{};
  vxlmpr_ctx_t reg{};
  Data()
      : la(kRows * 2),
        data(kRows * kLen),
        out_la(kRows * 2),
        out_data(kRows * kLen),
        counts(kRows * 8),
        bits(kRows / 8 + 8),
        plain(kRows) {
    for (ub4 i = 0; i < kRows; ++i) {
      const ub2 len = kLen;
      memcpy(la.data() + 2 * i, &len, 2);
    }
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<ub1>('a' + i % 26);
    in.la_vxlmqx_col = la.data();
    in.data_vxlmqx_col = data.data();
    in.charset_vxlmqx_col = vxlostr_get_charset_by_id(kLatin1);
    upper_out.la_vxlmqx_col = out_la.data();
    upper_out.data_vxlmqx_col = out_data.data();
    upper_out.len_data_vxlmqx_col = static_cast<ub4>(out_data.size());
    upper_out.has_nulls_vxlmqx_col = 1;
    count_out.data_vxlmqx_col = counts.data();
    count_out.has_nulls_vxlmqx_col = 1;
    count_out.nullbitvec_vxlmqx_col = bits.data() + bits.size();
    vxlmpr_length_vlen_fp_init(&reg);
    vxlmpr_lower_upper_fp_init(&reg);
    if (in.charset_vxlmqx_col == nullptr || reg.vxlmpr_length_vlen_ctx == nullptr ||
        reg.vxlmpr_lower_upper_ctx == nullptr)
      abort();
  }
};
Data &D() {
  static Data d;
  return d;
}

void PlainLengths(Data &d) {
  for (ub4 i = 0; i < kRows; ++i) {
    ub2 len;
    memcpy(&len, d.la.data() + 2 * i, 2);
    d.plain[i] = len == 0xffff ? 0 : len;
  }
}

void BM_LengthOfTwoByteLengths(benchmark::State &state) {
  Data &d = D();
  const vxlmpr_length_vlen_fp fn =
      vxlmpr_length_vlen_fp_get(&d.reg, VXLMPR_DTYPE_VLEN_LATYPE_UB2, VXLMPR_DTYPE_SB8, 0, 1);
  PlainLengths(d);
  if (fn(&d.in, nullptr, nullptr, &d.count_out, kRows) != VXLMPR_DTYPE_RET_OK ||
      memcmp(d.counts.data(), d.plain.data(), d.counts.size()) != 0)
    abort();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn(&d.in, nullptr, nullptr, &d.count_out, kRows));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_LengthOfTwoByteLengths);

void BM_PlainLoopOverTheLengths(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    PlainLengths(d);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_PlainLoopOverTheLengths);

void BM_UpperLatin1(benchmark::State &state) {
  Data &d = D();
  const vxlmpr_lower_upper_fp fn = vxlmpr_lower_upper_fp_get(
      &d.reg, VXLMPR_DTYPE_VLEN_LATYPE_UB2, VXLMPR_DTYPE_VLEN_LATYPE_UB2, VXLOQC_OPT_TYPE_UPPER, 1);
  if (fn(&d.in, nullptr, nullptr, &d.upper_out, kRows) != VXLMPR_DTYPE_RET_OK ||
      d.out_data[0] != 'A' || d.out_la != d.la)
    abort();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn(&d.in, nullptr, nullptr, &d.upper_out, kRows));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.data.size()));
}
BENCHMARK(BM_UpperLatin1);

void BM_MemcpyOfTheSameBytes(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    memcpy(d.out_data.data(), d.data.data(), d.data.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.data.size()));
}
BENCHMARK(BM_MemcpyOfTheSameBytes);

}  // namespace
