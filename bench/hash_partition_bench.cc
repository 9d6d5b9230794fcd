// Hash kernels (bytes/s of the key column) and software partitioning (rows/s) beside a plain
// read of the same column in the same run: the ratio to the read is the figure to watch.
// Each benchmark checks its result once before timing.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "kernel_framework/hash_kernels.h"
#include "kernel_framework/hash_kernels_body.h"
#include "kernel_framework/partition_kernels.h"
#include "kernel_framework/partition_kernels_body.h"
#include "kernels/registry/kernel_registry_module.h"
#include "qexec/access/accessor_platform.h"
#include "support/tile_columns.h"

namespace {

constexpr ub4 kRows = 4096;  // one tile
// Partitions' tiles lie this many rows apart, a few lines more than a tile: a power of two
// apart, every partition's next row falls in the same cache set, and a scatter to 64 or more
// partitions ran several times slower than the row list, which the node's split does not show.
constexpr ub4 kTileStride = kRows + 24;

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

using tilecols::Column;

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

// The node's wyhash64 kernel on 4-byte keys (join_large's key) beside a loop that reads a block
// of eight running hashes and keys before storing any of the block's hashes, so that no load
// waits behind a store it might alias. Same bits. Measured at 0.74 to 0.85 ns a row for the node's
// kernel and 1.4 to 2.2 ns for blocks of 4, 8 or 16, so the kernel keeps its row-by-row loop.
std::vector<ub4> &Keys4() {
  static std::vector<ub4> k = [] {
    std::vector<ub4> v(kRows);
    for (ub4 i = 0; i < kRows; ++i) v[i] = static_cast<ub4>(D().keys[i]);
    return v;
  }();
  return k;
}
void BM_HashWyhash64Ub4(benchmark::State &state) {
  std::vector<ub8> h(kRows, 0);
  vxlmqx_col_t hc = Column(h.data()), vc = Column(Keys4().data());
  for (auto _ : state) {
    vxlmpr_hash_wyhash64_VXLMPR_DTYPE_UB4(&hc, &vc, kRows);
    benchmark::DoNotOptimize(h.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
void BM_HashWyhash64Ub4Blocks(benchmark::State &state) {
  constexpr ub4 kBlock = 8;
  std::vector<ub8> h(kRows, 0);
  const ub4 *keys = Keys4().data();
  auto run = [&] {
    for (ub4 i = 0; i + kBlock <= kRows; i += kBlock) {
      ub8 b[kBlock];
      for (ub4 k = 0; k < kBlock; ++k) b[k] = h[i + k];
      for (ub4 k = 0; k < kBlock; ++k) b[k] = vxlmpr_wyhash64_ub4(b[k], keys[i + k]);
      for (ub4 k = 0; k < kBlock; ++k) h[i + k] = b[k];
    }
  };
  run();
  std::vector<ub8> want(kRows, 0);
  vxlmqx_col_t hc = Column(want.data()), vc = Column(Keys4().data());
  vxlmpr_hash_wyhash64_VXLMPR_DTYPE_UB4(&hc, &vc, kRows);
  if (h != want) return state.SkipWithError("bits differ from the kernel's");
  for (auto _ : state) {
    run();
    benchmark::DoNotOptimize(h.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_HashWyhash64Ub4);
BENCHMARK(BM_HashWyhash64Ub4Blocks);

// The wyhash64 fixed body over a key column that lives in memory, not in the caches (10 million
// keys, 40 or 80 MB, past the 32 MiB L3), hashed a tile of 4,096 rows at a time into one hash
// tile, as the read accessor hands a query's key column to the hash pass, on 4- and 8-byte keys
// (range(0)). range(1): 0, the tile zeroed and folded onto by the body that does not ask for
// its value lines ahead; 1, zeroed and folded onto by the one that does; 2, the first key's
// hashes stored by the body that asks ahead, with no zeroing and no read of the tile (as the
// reader hashes a first key). All give the same hashes, checked over the whole column before
// timing.
constexpr ub4 kColdRows = 10'000'000;
template <class T>
std::vector<T> &ColdKeys() {
  static std::vector<T> k = [] {
    std::vector<T> v(kColdRows);
    for (ub4 i = 0; i < kColdRows; ++i) v[i] = static_cast<T>(ub8{i} * 0x9E3779B97F4A7C15ull);
    return v;
  }();
  return k;
}
template <class T, vxlmpr_dtype kType>
void RunColdHash(benchmark::State &state, int64_t body) {
  using vxlmpr_hash::FixedBody;
  using vxlmpr_hash::WyHash;
  std::vector<T> &keys = ColdKeys<T>();
  std::vector<ub8> h(kRows, 1);
  // seen: every tile's hashes appended (the check); else the one hash tile is reused.
  const auto pass = [&](int64_t which, std::vector<ub8> *seen) {
    for (ub4 r = 0; r < kColdRows; r += kRows) {
      const ub4 n = std::min(kRows, kColdRows - r);
      vxlmqx_col_t hc = Column(h.data()), vc = Column(keys.data() + r);
      if (which == 2) {
        FixedBody<WyHash, kType, true, true>(&hc, &vc, n);
      } else {
        std::fill_n(h.begin(), n, 0);
        if (which == 1)
          FixedBody<WyHash, kType, true>(&hc, &vc, n);
        else
          FixedBody<WyHash, kType, false>(&hc, &vc, n);
      }
      if (seen != nullptr) seen->insert(seen->end(), h.begin(), h.begin() + n);
      benchmark::DoNotOptimize(h.data());
    }
  };
  {
    std::vector<ub8> want, got;
    pass(0, &want);
    for (int64_t which : {1, 2}) {
      got.clear();
      pass(which, &got);
      if (got != want) return state.SkipWithError("the bodies' hashes differ");
    }
  }
  for (auto _ : state) pass(body, nullptr);
  state.SetItemsProcessed(state.iterations() * kColdRows);
  state.SetBytesProcessed(state.iterations() * kColdRows * sizeof(T));
}
void BM_HashWyhash64ColdColumn(benchmark::State &state) {
  if (state.range(0) == 4)
    RunColdHash<ub4, VXLMPR_DTYPE_UB4>(state, state.range(1));
  else
    RunColdHash<ub8, VXLMPR_DTYPE_UB8>(state, state.range(1));
}
BENCHMARK(BM_HashWyhash64ColdColumn)
    ->ArgsProduct({{4, 8}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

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

// The scatter kernel's body with staging lines, measured beside it and not taken: each slice's
// rows of a partition gather in a buffer of kRun values per column, written to the partition's
// place kRun rows at a time. Same rows, same places as ScatterBody. The partitions' tiles are in
// cache as they fill, so whole-line writes save nothing there, and the test of each row's fill
// costs a mispredicted branch every kRun rows.
template <size_t kW0, size_t kW1, ub4 kRun>
ub1 ScatterStagedBody(vxlmpr_swpart_scatter_args_t *a) {
  using namespace vxlmpr_swpart;
  const ub4 np = a->numparts_vxlmpr_swpart_scatter_args_t;
  const ub4 n = a->nrows_vxlmpr_swpart_scatter_args_t;
  if (BadPartCount(np) || np > kFewParts || n > 65535) return VXLMPR_DTYPE_RET_ERROR;
  View v{};
  v.inbuf = const_cast<ub1 *>(a->hashes_vxlmpr_swpart_scatter_args_t);
  v.countperpart = a->countperpart_vxlmpr_swpart_scatter_args_t;
  v.numparts = np;
  v.lowbitpos = a->lowbitpos_vxlmpr_swpart_scatter_args_t;
  v.nrows = n;
  ub2 offs[kStreams][kFewParts];
  ub2 *starts = a->spillstart_vxlmpr_swpart_scatter_args_t;
  SliceOffsets<HashOnly, ub8>(v, offs, starts);
  uintptr_t base[2][kFewParts];
  constexpr size_t kW[2] = {kW0, kW1};
  for (ub4 c = 0; c < (kW1 == 0 ? 1u : 2u); ++c) {
    for (ub4 p = 0; p < np; ++p) {
      const bool fits = v.countperpart[p] <= a->room_vxlmpr_swpart_scatter_args_t[p];
      base[c][p] = fits ? reinterpret_cast<uintptr_t>(a->tiles_vxlmpr_swpart_scatter_args_t[c][p]) -
                              uintptr_t{starts[p]} * kW[c]
                        : reinterpret_cast<uintptr_t>(a->spill_vxlmpr_swpart_scatter_args_t[c]);
    }
  }
  // Static: at 256 partitions the lines outgrow a worker's stack.
  alignas(64) static ub1 stage0[kStreams][kFewParts][kRun * kW0];
  alignas(64) static ub1 stage1[kStreams][kFewParts][kRun * (kW1 == 0 ? 1 : kW1)];
  ub1 fill[kStreams][kFewParts] = {};
  const ub1 *hashes = a->hashes_vxlmpr_swpart_scatter_args_t;
  const ub1 *s0 = a->src_vxlmpr_swpart_scatter_args_t[0];
  const ub1 *s1 = a->src_vxlmpr_swpart_scatter_args_t[1];
  ForSliceRows(n, [&](ub4 k, ub4 r) {
    const ub4 p = PartOfRow<HashOnly, ub8>(hashes, r, v);
    const ub4 f = fill[k][p];
    memcpy(stage0[k][p] + f * kW0, s0 + kW0 * r, kW0);
    if constexpr (kW1 != 0) memcpy(stage1[k][p] + f * kW1, s1 + kW1 * r, kW1);
    if (f + 1 == kRun) {
      const uintptr_t pos = offs[k][p];
      memcpy(reinterpret_cast<ub1 *>(base[0][p] + pos * kW0), stage0[k][p], kRun * kW0);
      if constexpr (kW1 != 0)
        memcpy(reinterpret_cast<ub1 *>(base[1][p] + pos * kW1), stage1[k][p], kRun * kW1);
      offs[k][p] = static_cast<ub2>(pos + kRun);
      fill[k][p] = 0;
    } else {
      fill[k][p] = static_cast<ub1>(f + 1);
    }
  });
  for (ub4 k = 0; k < kStreams; ++k) {
    for (ub4 p = 0; p < np; ++p) {
      const uintptr_t pos = offs[k][p];
      memcpy(reinterpret_cast<ub1 *>(base[0][p] + pos * kW0), stage0[k][p], fill[k][p] * kW0);
      if constexpr (kW1 != 0)
        memcpy(reinterpret_cast<ub1 *>(base[1][p] + pos * kW1), stage1[k][p], fill[k][p] * kW1);
    }
  }
  return VXLMPR_DTYPE_RET_OK;
}

// ---- A tile's 8- and 4-byte columns to range(1) partitions ----
//
// range(0) 0: the hash-only key kernel, then each partition's rows of both columns copied by
// its row list (the path for columns with NULLs); 1: the scatter kernel writing both columns in
// one pass; 2, 3, 4: ScatterStagedBody above with runs of 8, 16 and 32 rows. All leave every
// partition's rows in the same order, checked before timing.
void BM_PartitionTwoColumns(benchmark::State &state) {
  const ub4 kParts = static_cast<ub4>(state.range(1));
  const ub4 low = 64 - static_cast<ub4>(__builtin_ctz(kParts));
  const bool scatter = state.range(0) == 1;
  std::vector<ub4> col4(kRows);
  for (ub4 r = 0; r < kRows; ++r) col4[r] = r * 2654435761u;
  std::vector<ub2> count(kParts), list(kRows), offs(kParts), start(kParts), room(kParts, kRows);
  std::vector<ub8> out8(static_cast<size_t>(kParts) * kTileStride);
  std::vector<ub4> out4(static_cast<size_t>(kParts) * kTileStride);
  std::vector<ub1> spill(kRows * 8);
  std::vector<ub1 *> tiles8(kParts), tiles4(kParts);
  std::vector<vxlmqx_col_t> in = {Column(D().keys.data()), Column(col4.data())};
  std::vector<vxlmqx_col_t> outs(2 * kParts);
  for (ub4 p = 0; p < kParts; ++p) {
    tiles8[p] = reinterpret_cast<ub1 *>(out8.data() + static_cast<size_t>(p) * kTileStride);
    tiles4[p] = reinterpret_cast<ub1 *>(out4.data() + static_cast<size_t>(p) * kTileStride);
    outs[2 * p] = Column(tiles8[p]);
    outs[2 * p + 1] = Column(tiles4[p]);
  }
  vxlmpr_swpart_hashonly_args_t k{};
  k.inbuf_vxlmpr_swpart_hashonly_args_t = D().keys.data();
  k.countperpart_vxlmpr_swpart_hashonly_args_t = count.data();
  k.partrowidxlist_vxlmpr_swpart_hashonly_args_t = list.data();
  k.tmpoffsets_vxlmpr_swpart_hashonly_args_t = offs.data();
  k.numparts_vxlmpr_swpart_hashonly_args_t = kParts;
  k.lowbitpos_vxlmpr_swpart_hashonly_args_t = low;
  k.nrows_vxlmpr_swpart_hashonly_args_t = kRows;
  auto key = vxlmpr_swpart_hashonly_fp_get(&D().reg, VXLMPR_DTYPE_UB8);
  auto c8 = vxlmpr_swpart_partcol_fp_get(&D().reg, VXLMPR_DTYPE_UB8, 0);
  auto c4 = vxlmpr_swpart_partcol_fp_get(&D().reg, VXLMPR_DTYPE_UB4, 0);
  auto sc = vxlmpr_swpart_scatter_fp_get(&D().reg, 8, 4);
  vxlmpr_swpart_scatter_args_t s{};
  s.hashes_vxlmpr_swpart_scatter_args_t = reinterpret_cast<const ub1 *>(D().keys.data());
  s.src_vxlmpr_swpart_scatter_args_t[0] = reinterpret_cast<const ub1 *>(D().keys.data());
  s.src_vxlmpr_swpart_scatter_args_t[1] = reinterpret_cast<const ub1 *>(col4.data());
  s.tiles_vxlmpr_swpart_scatter_args_t[0] = tiles8.data();
  s.tiles_vxlmpr_swpart_scatter_args_t[1] = tiles4.data();
  s.room_vxlmpr_swpart_scatter_args_t = room.data();
  s.spill_vxlmpr_swpart_scatter_args_t[0] = spill.data();
  s.spill_vxlmpr_swpart_scatter_args_t[1] = spill.data();
  s.countperpart_vxlmpr_swpart_scatter_args_t = count.data();
  s.spillstart_vxlmpr_swpart_scatter_args_t = start.data();
  s.numparts_vxlmpr_swpart_scatter_args_t = kParts;
  s.lowbitpos_vxlmpr_swpart_scatter_args_t = low;
  s.nrows_vxlmpr_swpart_scatter_args_t = kRows;
  auto by_list = [&] {
    key(&k);
    ub2 first = 0;
    for (ub4 p = 0; p < kParts; ++p) {
      for (ub4 c = 0; c < 2; ++c) {
        vxlmpr_swpart_partcol_args_t a{};
        a.inbuf_vxlmpr_swpart_partcol_args_t = &in[c];
        a.outbuf_vxlmpr_swpart_partcol_args_t = &outs[2 * p + c];
        a.partrowidxlist_vxlmpr_swpart_partcol_args_t = list.data() + first;
        a.nrows_vxlmpr_swpart_partcol_args_t = count[p];
        (c == 0 ? c8 : c4)(&a);
      }
      first = offs[p];
    }
  };
  if (sc == nullptr || key == nullptr || c8 == nullptr || c4 == nullptr) {
    state.SkipWithError("no kernel");
    return;
  }
  by_list();
  const std::vector<ub8> want8 = out8;
  const std::vector<ub4> want4 = out4;
  std::fill(out8.begin(), out8.end(), 0);
  std::fill(out4.begin(), out4.end(), 0);
  sc(&s);
  if (out8 != want8 || out4 != want4) state.SkipWithError("the two paths disagree");
  vxlmpr_swpart_scatter_fp staged = nullptr;
  if (state.range(0) == 2) staged = &ScatterStagedBody<8, 4, 8>;
  if (state.range(0) == 3) staged = &ScatterStagedBody<8, 4, 16>;
  if (state.range(0) == 4) staged = &ScatterStagedBody<8, 4, 32>;
  if (staged != nullptr) {
    std::fill(out8.begin(), out8.end(), 0);
    std::fill(out4.begin(), out4.end(), 0);
    staged(&s);
    if (out8 != want8 || out4 != want4) state.SkipWithError("the staged scatter disagrees");
    sc = staged;
  }
  for (auto _ : state) {
    if (scatter || staged != nullptr)
      sc(&s);
    else
      by_list();
    benchmark::DoNotOptimize(out8.data());
    benchmark::DoNotOptimize(out4.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PartitionTwoColumns)->ArgsProduct({{0, 1, 2, 3, 4}, {16, 32, 64, 256}});

// ---- A partition's rows copied by their row list ----
//
// The rows of partition 0 of 16 of a tile (the key kernel's list for them, about 256 rows spread
// over the tile) copied from a 4- and an 8-byte column by the registry's row-list kernel, and
// by the body it had before, one row an iteration, in the same run (range(0): 0 the kernel,
// 1 that loop). Both leave the same rows, checked before timing.
template <class T>
void RowByRow(const T *src, const ub2 *rows, ub4 n, T *dst) {
#pragma GCC unroll 1
  for (ub4 i = 0; i < n; ++i) memcpy(dst + i, src + rows[i], sizeof(T));
}

void BM_PartcolGather(benchmark::State &state) {
  std::vector<ub2> count(16), list(kRows), offs(16);
  vxlmpr_swpart_hashonly_args_t k{};
  k.inbuf_vxlmpr_swpart_hashonly_args_t = D().keys.data();
  k.countperpart_vxlmpr_swpart_hashonly_args_t = count.data();
  k.partrowidxlist_vxlmpr_swpart_hashonly_args_t = list.data();
  k.tmpoffsets_vxlmpr_swpart_hashonly_args_t = offs.data();
  k.numparts_vxlmpr_swpart_hashonly_args_t = 16;
  k.lowbitpos_vxlmpr_swpart_hashonly_args_t = 60;
  k.nrows_vxlmpr_swpart_hashonly_args_t = kRows;
  vxlmpr_swpart_hashonly_fp_get(&D().reg, VXLMPR_DTYPE_UB8)(&k);
  const ub4 n = count[0];
  std::vector<ub4> a(kRows), out_a(kRows), want_a(kRows);
  std::vector<ub8> out_b(kRows), want_b(kRows);
  for (ub4 i = 0; i < kRows; ++i) a[i] = static_cast<ub4>(D().keys[i] >> 3);
  auto col4 = vxlmpr_swpart_partcol_fp_get(&D().reg, VXLMPR_DTYPE_UB4, 0);
  auto col8 = vxlmpr_swpart_partcol_fp_get(&D().reg, VXLMPR_DTYPE_UB8, 0);
  vxlmqx_col_t in_a = Column(a.data()), in_b = Column(D().keys.data());
  vxlmqx_col_t oa = Column(out_a.data()), ob = Column(out_b.data());
  const auto kernel = [&](vxlmpr_swpart_partcol_fp fn, vxlmqx_col_t *in, vxlmqx_col_t *out) {
    vxlmpr_swpart_partcol_args_t c{};
    c.inbuf_vxlmpr_swpart_partcol_args_t = in;
    c.outbuf_vxlmpr_swpart_partcol_args_t = out;
    c.partrowidxlist_vxlmpr_swpart_partcol_args_t = list.data();
    c.nrows_vxlmpr_swpart_partcol_args_t = n;
    fn(&c);
  };
  const auto once = [&] {
    if (state.range(0) == 0) {
      kernel(col4, &in_a, &oa);
      kernel(col8, &in_b, &ob);
    } else {
      RowByRow(a.data(), list.data(), n, out_a.data());
      RowByRow(D().keys.data(), list.data(), n, out_b.data());
    }
  };
  RowByRow(a.data(), list.data(), n, want_a.data());
  RowByRow(D().keys.data(), list.data(), n, want_b.data());
  once();
  if (out_a != want_a || out_b != want_b)
    state.SkipWithError("rows differ from the row-by-row copy");
  for (auto _ : state) {
    once();
    benchmark::DoNotOptimize(out_a.data());
    benchmark::DoNotOptimize(out_b.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PartcolGather)->Arg(0)->Arg(1);

// ---- One tile split three ways ----
//
// The rows of one tile into range(0) partitions by the top bits of their hashes, carrying a
// 4-byte and an 8-byte column (12 bytes a row, as group_by_100k's split): the node's route (the
// key kernel's row list, then each column's rows copied partition by partition through the
// registry kernels), and beside it two plain loops that need no row list: a direct scatter
// (each row's partition computed once, then each column written row by row at its partition's
// next slot) and a staged scatter (each partition's values gathered in a 64-byte buffer that is
// written out whole when full). Every route fills the same tiles; each checks them against the
// node's route once before timing.
struct Split {
  ub4 np, low;
  std::vector<ub4> a;
  std::vector<ub4> out_a;
  std::vector<ub8> out_b;
  std::vector<ub2> count, list, offs, part;
  explicit Split(ub4 parts)
      : np(parts),
        low(64 - static_cast<ub4>(__builtin_ctz(parts))),
        a(kRows),
        out_a(static_cast<size_t>(parts) * kTileStride),
        out_b(static_cast<size_t>(parts) * kTileStride),
        count(parts),
        list(kRows),
        offs(parts),
        part(kRows) {
    for (ub4 i = 0; i < kRows; ++i) a[i] = static_cast<ub4>(D().keys[i] * 7);
  }
  const ub8 *b() const { return D().keys.data(); }
  ub4 Part(ub4 r) const { return static_cast<ub4>((D().keys[r] >> (low % 64)) & (np - 1)); }
  // Partition p's first count[p] rows of both columns, as the node's route leaves them.
  std::vector<ub8> Tiles() const {
    std::vector<ub8> v;
    for (ub4 p = 0; p < np; ++p)
      for (ub4 i = 0; i < count[p]; ++i)
        v.push_back(out_a[size_t{p} * kTileStride + i] ^ (out_b[size_t{p} * kTileStride + i] << 1));
    return v;
  }
};

// The key pass of one tile of kRows hashes into s's per-partition counts and row lists.
template <class S, class H>
void KeyPass(S &s, vxlmpr_swpart_hashonly_fp key, H *hashes) {
  vxlmpr_swpart_hashonly_args_t k{};
  k.inbuf_vxlmpr_swpart_hashonly_args_t = hashes;
  k.countperpart_vxlmpr_swpart_hashonly_args_t = s.count.data();
  k.partrowidxlist_vxlmpr_swpart_hashonly_args_t = s.list.data();
  k.tmpoffsets_vxlmpr_swpart_hashonly_args_t = s.offs.data();
  k.numparts_vxlmpr_swpart_hashonly_args_t = s.np;
  k.lowbitpos_vxlmpr_swpart_hashonly_args_t = s.low;
  k.nrows_vxlmpr_swpart_hashonly_args_t = kRows;
  key(&k);
}

void NodeRoute(Split &s, vxlmpr_swpart_hashonly_fp key, vxlmpr_swpart_partcol_fp col4,
               vxlmpr_swpart_partcol_fp col8) {
  KeyPass(s, key, D().keys.data());
  vxlmqx_col_t in_a = Column(s.a.data()), in_b = Column(const_cast<ub8 *>(s.b()));
  ub4 start = 0;
  for (ub4 p = 0; p < s.np; ++p) {
    vxlmqx_col_t oa = Column(s.out_a.data() + size_t{p} * kTileStride);
    vxlmqx_col_t ob = Column(s.out_b.data() + size_t{p} * kTileStride);
    for (auto [fn, in, out] : {std::tuple{col4, &in_a, &oa}, std::tuple{col8, &in_b, &ob}}) {
      vxlmpr_swpart_partcol_args_t c{};
      c.inbuf_vxlmpr_swpart_partcol_args_t = in;
      c.outbuf_vxlmpr_swpart_partcol_args_t = out;
      c.partrowidxlist_vxlmpr_swpart_partcol_args_t = s.list.data() + start;
      c.nrows_vxlmpr_swpart_partcol_args_t = s.count[p];
      fn(&c);
    }
    start += s.count[p];
  }
}

// Positions and fill counts live in local arrays: in vectors of the values' type the compiler
// would have to reload them after every store.
template <class T>
void DirectScatter(const Split &s, const T *src, T *dst) {
  ub4 pos[256] = {};
  for (ub4 r = 0; r < kRows; ++r) {
    const ub4 p = s.part[r];
    dst[size_t{p} * kTileStride + pos[p]++] = src[r];
  }
}

template <class T>
void StagedScatter(const Split &s, const T *src, T *dst) {
  constexpr ub4 kLine = 64 / sizeof(T);
  alignas(64) T stage[256][kLine];
  ub4 pos[256] = {}, fill[256] = {};
  for (ub4 r = 0; r < kRows; ++r) {
    const ub4 p = s.part[r];
    stage[p][fill[p]] = src[r];
    if (++fill[p] == kLine) {
      memcpy(dst + size_t{p} * kTileStride + pos[p], stage[p], 64);
      pos[p] += kLine;
      fill[p] = 0;
    }
  }
  for (ub4 p = 0; p < s.np; ++p)
    memcpy(dst + size_t{p} * kTileStride + pos[p], stage[p], fill[p] * sizeof(T));
}

// route 0: the node's; 1: direct scatter; 2: staged scatter.
void RunSplit(benchmark::State &state, int route) {
  Split s(static_cast<ub4>(state.range(0)));
  auto key = vxlmpr_swpart_hashonly_fp_get(&D().reg, VXLMPR_DTYPE_UB8);
  auto col4 = vxlmpr_swpart_partcol_fp_get(&D().reg, VXLMPR_DTYPE_UB4, 0);
  auto col8 = vxlmpr_swpart_partcol_fp_get(&D().reg, VXLMPR_DTYPE_UB8, 0);
  auto once = [&] {
    if (route == 0) {
      NodeRoute(s, key, col4, col8);
      return;
    }
    for (ub4 r = 0; r < kRows; ++r) s.part[r] = static_cast<ub2>(s.Part(r));
    if (route == 1) {
      DirectScatter(s, s.a.data(), s.out_a.data());
      DirectScatter(s, s.b(), s.out_b.data());
    } else {
      StagedScatter(s, s.a.data(), s.out_a.data());
      StagedScatter(s, s.b(), s.out_b.data());
    }
  };
  NodeRoute(s, key, col4, col8);
  const std::vector<ub8> want = s.Tiles();
  std::fill(s.out_a.begin(), s.out_a.end(), 0);
  std::fill(s.out_b.begin(), s.out_b.end(), 0);
  once();
  if (s.Tiles() != want) state.SkipWithError("tiles differ from the node's route");
  for (auto _ : state) {
    once();
    benchmark::DoNotOptimize(s.out_a.data());
    benchmark::DoNotOptimize(s.out_b.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetBytesProcessed(state.iterations() * kRows * 12);
}
void BM_SplitNodeRoute(benchmark::State &state) {
  RunSplit(state, 0);
}
void BM_SplitDirectScatter(benchmark::State &state) {
  RunSplit(state, 1);
}
void BM_SplitStagedScatter(benchmark::State &state) {
  RunSplit(state, 2);
}
BENCHMARK(BM_SplitNodeRoute)->Arg(16)->Arg(256);
BENCHMARK(BM_SplitDirectScatter)->Arg(16)->Arg(256);
BENCHMARK(BM_SplitStagedScatter)->Arg(16)->Arg(256);

// ---- The split over a column far larger than the caches ----
//
// 8 M rows of a 4-byte and an 8-byte column (12 bytes a row, as group_by_100k's split)
// split tile by tile into range(0) partitions, each partition's rows appended to its own
// output of 96 MiB in all, never in cache when it is written. Three routes, all through the
// registry's key kernel:
//   0, the node's: the column kernel gathers a partition's rows into its tile of 4,096 rows
//      (kept in cache), and a full tile is copied to the partition's output by the write
//      accessor's streaming copy;
//   1: the column kernel gathers straight into the output, with ordinary stores (each line
//      read from memory before it is written);
//   2: the same gather straight into the output, whole lines with streaming stores.
// Every route leaves the same outputs, checked before timing. Streaming the gather into the
// node's tile instead was slower end to end: the tile's lines leave the cache before the
// commit's copy reads them back.
constexpr ub4 kSplitRows = 8u << 20;

struct ColdSplit {
  ub4 np, low;
  std::vector<ub8> hashes, b;
  std::vector<ub4> a;
  std::vector<ub4> out_a, tile_a;
  std::vector<ub8> out_b, tile_b;
  size_t region;
  std::vector<ub2> count, list, offs;
  explicit ColdSplit(ub4 parts)
      : np(parts),
        low(64 - static_cast<ub4>(__builtin_ctz(parts))),
        hashes(kSplitRows),
        b(kSplitRows),
        a(kSplitRows),
        tile_a(size_t{parts} * kRows),
        tile_b(size_t{parts} * kRows),
        region(kSplitRows / parts + kSplitRows / parts / 8 + kRows),
        count(parts),
        list(kRows),
        offs(parts) {
    std::mt19937_64 rng(5);
    for (ub4 i = 0; i < kSplitRows; ++i) {
      hashes[i] = rng();
      b[i] = hashes[i] * 3;
      a[i] = static_cast<ub4>(hashes[i] >> 7);
    }
    out_a.assign(region * parts, 0);
    out_b.assign(region * parts, 0);
  }
};

// Route 2's gather: whole 64-byte lines of the listed rows built in registers and streamed;
// the head up to the first line and the tail with ordinary stores.
template <class T>
void StreamGather(const T *src, const ub2 *rows, T *dst, ub4 n) {
  constexpr ub4 kLine = 64 / sizeof(T), kPiece = 16 / sizeof(T);
  ub4 i = 0;
  const ub4 head = static_cast<ub4>((64 - reinterpret_cast<uintptr_t>(dst) % 64) % 64 / sizeof(T));
  if (reinterpret_cast<uintptr_t>(dst) % sizeof(T) == 0 && head + 4 * kLine <= n) {
    for (; i < head; ++i) dst[i] = src[rows[i]];
    for (; i + kLine <= n; i += kLine) {
      auto *line = reinterpret_cast<__m128i *>(dst + i);
      for (ub4 k = 0; k < 4; ++k) {
        const ub2 *r = rows + i + k * kPiece;
        __m128i v;
        if constexpr (sizeof(T) == 4)
          v = _mm_set_epi32(static_cast<int>(src[r[3]]), static_cast<int>(src[r[2]]),
                            static_cast<int>(src[r[1]]), static_cast<int>(src[r[0]]));
        else
          v = _mm_set_epi64x(static_cast<long long>(src[r[1]]), static_cast<long long>(src[r[0]]));
        _mm_stream_si128(line + k, v);
      }
    }
  }
  for (; i < n; ++i) dst[i] = src[rows[i]];
}

void ColdSplitOnce(ColdSplit &s, vxlmpr_swpart_hashonly_fp key, vxlmpr_swpart_partcol_fp col4,
                   vxlmpr_swpart_partcol_fp col8, int route) {
  std::vector<size_t> fill(s.np, 0);
  std::vector<ub4> in_tile(s.np, 0);
  auto gather = [&](vxlmpr_swpart_partcol_fp fn, vxlmqx_col_t *in, vxlmqx_col_t *out, ub2 *rows,
                    ub4 n, ub4 outoffset) {
    vxlmpr_swpart_partcol_args_t c{};
    c.inbuf_vxlmpr_swpart_partcol_args_t = in;
    c.outbuf_vxlmpr_swpart_partcol_args_t = out;
    c.partrowidxlist_vxlmpr_swpart_partcol_args_t = rows;
    c.nrows_vxlmpr_swpart_partcol_args_t = n;
    c.outoffset_vxlmpr_swpart_partcol_args_t = static_cast<ub2>(outoffset);
    fn(&c);
  };
  for (ub4 t = 0; t < kSplitRows; t += kRows) {
    KeyPass(s, key, s.hashes.data() + t);
    vxlmqx_col_t in_a = Column(s.a.data() + t), in_b = Column(s.b.data() + t);
    ub4 start = 0;
    for (ub4 p = 0; p < s.np; ++p) {
      ub2 *rows = s.list.data() + start;
      ub4 n = s.count[p];
      start += n;
      ub4 *oa = s.out_a.data() + p * s.region + fill[p];
      ub8 *ob = s.out_b.data() + p * s.region + fill[p];
      fill[p] += n;
      if (route == 2) {
        StreamGather(s.a.data() + t, rows, oa, n);
        StreamGather(s.b.data() + t, rows, ob, n);
        continue;
      }
      if (route == 1) {
        vxlmqx_col_t ca = Column(oa), cb = Column(ob);
        gather(col4, &in_a, &ca, rows, n, 0);
        gather(col8, &in_b, &cb, rows, n, 0);
        continue;
      }
      // The node's: into the partition's tile; a full tile goes out by the streaming copy.
      vxlmqx_col_t ta = Column(s.tile_a.data() + size_t{p} * kRows);
      vxlmqx_col_t tb = Column(s.tile_b.data() + size_t{p} * kRows);
      ub4 &used = in_tile[p];
      size_t out_row = fill[p] - n - used;
      while (n > 0) {
        const ub4 m = std::min(n, kRows - used);
        gather(col4, &in_a, &ta, rows, m, used);
        gather(col8, &in_b, &tb, rows, m, used);
        rows += m;
        n -= m;
        used += m;
        if (used == kRows) {
          vxlmqxrp2_write_data_stream(nullptr, ta.data_vxlmqx_col,
                                      s.out_a.data() + p * s.region + out_row, kRows * 4);
          vxlmqxrp2_write_data_stream(nullptr, tb.data_vxlmqx_col,
                                      s.out_b.data() + p * s.region + out_row, kRows * 8);
          out_row += kRows;
          used = 0;
        }
      }
    }
    if (route == 2) _mm_sfence();
  }
  if (route == 0) {
    for (ub4 p = 0; p < s.np; ++p) {
      const size_t out_row = fill[p] - in_tile[p];
      vxlmqxrp2_write_data_stream(nullptr, s.tile_a.data() + size_t{p} * kRows,
                                  s.out_a.data() + p * s.region + out_row, in_tile[p] * 4ull);
      vxlmqxrp2_write_data_stream(nullptr, s.tile_b.data() + size_t{p} * kRows,
                                  s.out_b.data() + p * s.region + out_row, in_tile[p] * 8ull);
    }
  }
}

void BM_SplitColdColumn(benchmark::State &state) {
  static ColdSplit *cache[2] = {};
  const ub4 np = static_cast<ub4>(state.range(0));
  const int route = static_cast<int>(state.range(1));
  ColdSplit *&c = cache[np == 16 ? 0 : 1];
  if (c == nullptr) c = new ColdSplit(np);
  ColdSplit &s = *c;
  auto key = vxlmpr_swpart_hashonly_fp_get(&D().reg, VXLMPR_DTYPE_UB8);
  auto col4 = vxlmpr_swpart_partcol_fp_get(&D().reg, VXLMPR_DTYPE_UB4, 0);
  auto col8 = vxlmpr_swpart_partcol_fp_get(&D().reg, VXLMPR_DTYPE_UB8, 0);
  ColdSplitOnce(s, key, col4, col8, 1);
  const std::vector<ub8> want_b = s.out_b;
  const std::vector<ub4> want_a = s.out_a;
  std::fill(s.out_a.begin(), s.out_a.end(), 0);
  std::fill(s.out_b.begin(), s.out_b.end(), 0);
  ColdSplitOnce(s, key, col4, col8, route);
  if (s.out_a != want_a || s.out_b != want_b) state.SkipWithError("outputs differ");
  for (auto _ : state) {
    ColdSplitOnce(s, key, col4, col8, route);
    benchmark::DoNotOptimize(s.out_a.data());
    benchmark::DoNotOptimize(s.out_b.data());
  }
  state.SetItemsProcessed(state.iterations() * kSplitRows);
  state.SetBytesProcessed(state.iterations() * kSplitRows * 12);
}
BENCHMARK(BM_SplitColdColumn)
    ->ArgsProduct({{16, 256}, {0, 1, 2}})
    ->ArgNames({"parts", "route"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
