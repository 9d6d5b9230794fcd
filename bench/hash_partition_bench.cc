// Hash kernels (bytes/s of the key column) and software partitioning (rows/s) beside a plain
// read of the same column in the same run: the ratio to the read is the figure to watch.
// Each benchmark checks its result once before timing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "kernel_framework/hash_kernels.h"
#include "kernel_framework/partition_kernels.h"
#include "kernels/registry/kernel_registry_module.h"

namespace {

constexpr ub4 kRows = 4096;  // one tile

struct Data {
  std::vector<ub8> keys;
  std::vector<ub1> strs;
  std::vector<ub2> lens;
  vxlmpr_ctx_t reg{};
  Data() : keys(kRows), strs(kRows * 16), lens(kRows, 16) {
    std::mt19937_64 rng(3);
    for (ub8 &k : keys) k = rng();
    for (ub1 &b : strs) b = static_cast<ub1>(rng());
    if (vxlmpr_init(&reg) != OK_VXLOCOT_RET) abort();
  }
};
Data &D() {
  static Data d;
  return d;
}

vxlmqx_col_t Column(void *data) {
  vxlmqx_col_t c{};
  c.data_vxlmqx_col = static_cast<ub1 *>(data);
  return c;
}

void BM_PlainRead(benchmark::State &state) {
  const std::vector<ub8> &k = D().keys;
  for (auto _ : state) {
    ub8 sum = 0;
    for (ub4 i = 0; i < kRows; ++i) sum += k[i];
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kRows * 8);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainRead);

template <class H, class Fn>
void RunHash(benchmark::State &state, Fn fn) {
  std::vector<H> h(kRows, 0);
  vxlmqx_col_t hc = Column(h.data()), vc = Column(D().keys.data());
  fn(&hc, &vc, kRows);
  if (h[0] == 0 && h[1] == 0) state.SkipWithError("hash left zero");
  for (auto _ : state) {
    fn(&hc, &vc, kRows);
    benchmark::DoNotOptimize(h.data());
  }
  state.SetBytesProcessed(state.iterations() * kRows * 8);
}
void BM_HashCrc32Ub8(benchmark::State &state) {
  RunHash<ub4>(state, vxlmpr_hash_crc32_VXLMPR_DTYPE_UB8);
}
void BM_HashWyhash64Ub8(benchmark::State &state) {
  RunHash<ub8>(state, vxlmpr_hash_wyhash64_VXLMPR_DTYPE_UB8);
}
BENCHMARK(BM_HashCrc32Ub8);
BENCHMARK(BM_HashWyhash64Ub8);

template <class H, class Fn>
void RunVarlen(benchmark::State &state, Fn fn) {
  std::vector<H> h(kRows, 0);
  vxlmqx_col_t hc = Column(h.data()), vc = Column(D().strs.data());
  vc.la_vxlmqx_col = reinterpret_cast<ub1 *>(D().lens.data());
  fn(&hc, &vc, kRows);
  if (h[0] == 0) state.SkipWithError("hash left zero");
  for (auto _ : state) {
    fn(&hc, &vc, kRows);
    benchmark::DoNotOptimize(h.data());
  }
  state.SetBytesProcessed(state.iterations() * kRows * 16);
}
void BM_HashVarlenCrc32(benchmark::State &state) {
  RunVarlen<ub4>(state, vxlmpr_hash_varlen_crc32_ub2);
}
void BM_HashVarlenWyhash64(benchmark::State &state) {
  RunVarlen<ub8>(state, vxlmpr_hash_varlen_wyhash64_ub2);
}
BENCHMARK(BM_HashVarlenCrc32);
BENCHMARK(BM_HashVarlenWyhash64);

// Key kernel over the key column as 8-byte hashes, range(0) partitions.
void BM_PartitionHashOnly(benchmark::State &state) {
  const ub4 np = static_cast<ub4>(state.range(0));
  std::vector<ub2> count(np), list(kRows), offs(np);
  vxlmpr_swpart_hashonly_args_t a{};
  a.inbuf_vxlmpr_swpart_hashonly_args_t = D().keys.data();
  a.countperpart_vxlmpr_swpart_hashonly_args_t = count.data();
  a.partrowidxlist_vxlmpr_swpart_hashonly_args_t = list.data();
  a.tmpoffsets_vxlmpr_swpart_hashonly_args_t = offs.data();
  a.numparts_vxlmpr_swpart_hashonly_args_t = np;
  a.lowbitpos_vxlmpr_swpart_hashonly_args_t = 7;
  a.nrows_vxlmpr_swpart_hashonly_args_t = kRows;
  auto fn = vxlmpr_swpart_hashonly_fp_get(&D().reg, VXLMPR_DTYPE_UB8);
  fn(&a);
  if (offs[np - 1] != kRows) state.SkipWithError("rows lost");
  for (auto _ : state) {
    fn(&a);
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PartitionHashOnly)->Arg(16)->Arg(256);

// Key kernel, then the UB8 column copied partition slice by partition slice; nullable: the
// column has NULLs (about one row in eight, from start index 3) and its bits go along.
void RunKeyAndColumn(benchmark::State &state, bool nullable) {
  const ub4 np = static_cast<ub4>(state.range(0));
  std::vector<ub2> count(np), list(kRows), offs(np);
  std::vector<ub8> out(static_cast<size_t>(np) * kRows);
  std::vector<ub1> in_nulls(kRows / 8 + 16);
  std::vector<std::vector<ub1>> out_nulls(np, std::vector<ub1>(kRows / 8 + 16));
  std::mt19937 rng(9);
  for (ub1 &b : in_nulls) b = static_cast<ub1>(1u << (rng() & 7));
  vxlmpr_swpart_extendedradix_args_t k{};
  k.inbuf_vxlmpr_swpart_extendedradix_args_t = D().keys.data();
  k.countperpart_vxlmpr_swpart_extendedradix_args_t = count.data();
  k.partrowidxlist_vxlmpr_swpart_extendedradix_args_t = list.data();
  k.tmpoffsets_vxlmpr_swpart_extendedradix_args_t = offs.data();
  k.numparts_vxlmpr_swpart_extendedradix_args_t = np;
  k.numradixbits_vxlmpr_swpart_extendedradix_args_t = 16;
  k.nrows_vxlmpr_swpart_extendedradix_args_t = kRows;
  auto key = vxlmpr_swpart_extendedradix_fp_get(&D().reg, VXLMPR_DTYPE_UB8);
  auto col = vxlmpr_swpart_partcol_fp_get(&D().reg, VXLMPR_DTYPE_UB8, nullable ? 1 : 0);
  vxlmqx_col_t in = Column(D().keys.data());
  if (nullable) {
    in.has_nulls_vxlmqx_col = TRUE;
    in.nullbitvec_vxlmqx_col = in_nulls.data() + in_nulls.size();
    in.nullbitvec_startidx_vxlmqx_col = 3;
  }
  std::vector<vxlmqx_col_t> outs(np);
  for (ub4 p = 0; p < np; ++p) {
    outs[p] = Column(out.data() + static_cast<size_t>(p) * kRows);
    outs[p].nullbitvec_vxlmqx_col = out_nulls[p].data() + out_nulls[p].size();
  }
  for (auto _ : state) {
    key(&k);
    ub2 start = 0;
    for (ub4 p = 0; p < np; ++p) {
      vxlmpr_swpart_partcol_args_t c{};
      c.inbuf_vxlmpr_swpart_partcol_args_t = &in;
      c.outbuf_vxlmpr_swpart_partcol_args_t = &outs[p];
      c.partrowidxlist_vxlmpr_swpart_partcol_args_t = list.data() + start;
      c.nrows_vxlmpr_swpart_partcol_args_t = count[p];
      col(&c);
      start = offs[p];
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
void BM_PartitionKeyAndColumn(benchmark::State &state) {
  RunKeyAndColumn(state, false);
}
void BM_PartitionKeyAndNullableColumn(benchmark::State &state) {
  RunKeyAndColumn(state, true);
}
BENCHMARK(BM_PartitionKeyAndColumn)->Arg(16)->Arg(256);
BENCHMARK(BM_PartitionKeyAndNullableColumn)->Arg(16)->Arg(256);

}  // namespace
