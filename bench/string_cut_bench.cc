// Two string kernels over one 8192-row tile, in rows/s, each beside a plain loop that does the
// same work without character sets: SUBSTR(str, 3, 10) of 20-character latin1 values (1-byte
// lengths, no NULLs, constant position and length) beside memcpy of the same result bytes, and
// INSTR of a 3-byte needle in 64-byte latin1_bin values beside memmem on the same data. The
// ratios of the kernels to their plain loops are the figures to watch. Each kernel's result is
// checked once against its plain loop before timing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernels/string/string_cut.h"
#include "kernels/string/string_search.h"
#include "types/string_bridge.h"

namespace {

constexpr ub4 kRows = 8192;
constexpr ub4 kLatin1Bin = 47;
constexpr ub4 kLen = 20, kFrom = 3, kTake = 10;
constexpr ub4 kHayLen = 64;

struct Data {
  std::vector<ub1> la, data, out_la, out_data, plain;
  std::vector<ub1> hay_la, hay;
  std::vector<sb8> found, plain_found;
  ub1 from = kFrom, take = kTake;
  const char *needle = "xyz";
  vxlmqx_col_t s{}, pos{}, len{}, out{}, h{}, n{}, res{};
  vxlmpr_ctx_t reg{};
  Data()
      : la(kRows, kLen),
        data(kRows * kLen),
        out_la(kRows),
        out_data(kRows * kTake),
        plain(kRows * kTake),
        hay_la(kRows, kHayLen),
        hay(kRows * kHayLen),
        found(kRows),
        plain_found(kRows) {
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<ub1>('a' + i % 23);
    // The needle at a different place in each value, missing from every fourth.
    for (size_t i = 0; i < hay.size(); ++i) hay[i] = static_cast<ub1>('a' + i % 17);
    for (ub4 r = 0; r < kRows; r += 1)
      if (r % 4 != 3) memcpy(hay.data() + r * kHayLen + r % (kHayLen - 3), needle, 3);
    const CHARSET_INFO *cs = vxlostr_get_charset_by_id(kLatin1Bin);
    s.la_vxlmqx_col = la.data();
    s.data_vxlmqx_col = data.data();
    s.charset_vxlmqx_col = cs;
    pos.data_vxlmqx_col = &from;
    len.data_vxlmqx_col = &take;
    out.la_vxlmqx_col = out_la.data();
    out.data_vxlmqx_col = out_data.data();
    out.len_data_vxlmqx_col = static_cast<ub4>(out_data.size());
    out.has_nulls_vxlmqx_col = 1;
    h.la_vxlmqx_col = hay_la.data();
    h.data_vxlmqx_col = hay.data();
    h.charset_vxlmqx_col = cs;
    n.data_vxlmqx_col = reinterpret_cast<ub1 *>(const_cast<char *>(needle));
    n.len_data_vxlmqx_col = 3;
    n.charset_vxlmqx_col = cs;
    res.data_vxlmqx_col = reinterpret_cast<ub1 *>(found.data());
    vxlmpr_substr_fp_init(&reg);
    vxlmpr_instr_vlen_fp_init(&reg);
    if (reg.vxlmpr_substr_ctx == nullptr || reg.vxlmpr_instr_vlen_ctx == nullptr || cs == nullptr)
      abort();
  }
};
Data &D() {
  static Data d;
  return d;
}

void PlainCut(Data &d) {
  const ub1 *x = d.data.data();
  ub1 *o = d.plain.data();
  for (ub4 i = 0; i < kRows; ++i, x += kLen, o += kTake) memcpy(o, x + kFrom - 1, kTake);
}

void PlainFind(Data &d) {
  const ub1 *x = d.hay.data();
  for (ub4 i = 0; i < kRows; ++i, x += kHayLen) {
    const void *p = memmem(x, kHayLen, d.needle, 3);
    d.plain_found[i] = p == nullptr ? 0 : static_cast<const ub1 *>(p) - x + 1;
  }
}

void BM_SubstrThreeForTen(benchmark::State &state) {
  Data &d = D();
  const vxlmpr_substr_fp fn = vxlmpr_substr_fp_get(&d.reg, VXLMPR_DTYPE_VLEN_LATYPE_UB1,
                                                   VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB1, 0, 1, 1, 1);
  PlainCut(d);
  if (fn(&d.s, &d.pos, &d.len, &d.out, kRows) != VXLMPR_DTYPE_RET_OK || d.out_data != d.plain ||
      d.out_la != std::vector<ub1>(kRows, kTake))
    abort();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn(&d.s, &d.pos, &d.len, &d.out, kRows));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_SubstrThreeForTen);

void BM_PlainMemcpyOfTheSameBytes(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    PlainCut(d);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_PlainMemcpyOfTheSameBytes);

void BM_InstrThreeByteNeedle(benchmark::State &state) {
  Data &d = D();
  const vxlmpr_instr_vlen_fp fn =
      vxlmpr_instr_vlen_fp_get(&d.reg, VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB1,
                               VXLMPR_DTYPE_SB8, 0, 1, 0, 0);
  PlainFind(d);
  if (fn(&d.h, &d.n, nullptr, &d.res, kRows) != VXLMPR_DTYPE_RET_OK || d.found != d.plain_found)
    abort();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn(&d.h, &d.n, nullptr, &d.res, kRows));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_InstrThreeByteNeedle);

void BM_PlainMemmemOnTheSameData(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    PlainFind(d);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_PlainMemmemOnTheSameData);

}  // namespace
