// LPAD of one 8192-row tile of 10-character latin1 values (1-byte lengths, no NULLs) to 20
// characters with a 1-character constant pad, in rows/s, beside a plain loop that writes the same
// bytes with memset and memcpy. The ratio of the kernel to its plain loop is the figure to
// watch. The kernel's result is checked once against the plain loop before timing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernels/string/string_pad.h"
#include "types/string_bridge.h"

namespace {

constexpr ub4 kRows = 8192;
constexpr ub4 kLatin1Bin = 47;
constexpr ub4 kLen = 10, kTarget = 20;

struct Data {
  std::vector<ub1> la, data, out_la, out_data, plain_la, plain;
  ub1 pad = '*';
  ub1 target = kTarget;
  vxlmqx_col_t s{}, t{}, p{}, out{};
  vxlmpr_ctx_t reg{};
  Data()
      : la(kRows, kLen),
        data(kRows * kLen),
        out_la(kRows),
        out_data(kRows * kTarget),
        plain_la(kRows),
        plain(kRows * kTarget) {
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<ub1>('a' + i % 26);
    const CHARSET_INFO *cs = vxlostr_get_charset_by_id(kLatin1Bin);
    s.la_vxlmqx_col = la.data();
    s.data_vxlmqx_col = data.data();
    s.charset_vxlmqx_col = cs;
    t.data_vxlmqx_col = &target;
    p.data_vxlmqx_col = &pad;
    p.len_data_vxlmqx_col = 1;
    p.charset_vxlmqx_col = cs;
    out.la_vxlmqx_col = out_la.data();
    out.data_vxlmqx_col = out_data.data();
    out.len_data_vxlmqx_col = static_cast<ub4>(out_data.size());
    out.has_nulls_vxlmqx_col = 1;
    vxlmpr_pad_vlen_fp_init(&reg);
    if (reg.vxlmpr_pad_vlen_ctx == nullptr || cs == nullptr) abort();
  }
};
Data &D() {
  static Data d;
  return d;
}

void PlainPad(Data &d) {
  const ub1 *x = d.data.data();
  ub1 *o = d.plain.data();
  for (ub4 i = 0; i < kRows; ++i) {
    const ub1 n = d.la[i];
    memset(o, d.pad, kTarget - n);
    memcpy(o + (kTarget - n), x, n);
    o += kTarget;
    x += n;
    d.plain_la[i] = kTarget;
  }
}

void BM_LpadTenCharactersToTwenty(benchmark::State &state) {
  Data &d = D();
  const vxlmpr_pad_vlen_fp fn = vxlmpr_pad_vlen_fp_get(
      &d.reg, VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB1,
      VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLOQC_OPT_TYPE_LPAD, 0, 1, 0, 0, 0);
  PlainPad(d);
  if (fn(&d.s, &d.t, &d.p, &d.out, kRows) != VXLMPR_DTYPE_RET_OK || d.out_data != d.plain ||
      d.out_la != d.plain_la)
    abort();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn(&d.s, &d.t, &d.p, &d.out, kRows));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_LpadTenCharactersToTwenty);

void BM_PlainMemsetAndMemcpy(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    PlainPad(d);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_PlainMemsetAndMemcpy);

}  // namespace
