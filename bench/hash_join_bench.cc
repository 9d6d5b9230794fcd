// Hash-join probe through the join kernels (first lookup, the first-key compare of UB8 keys,
// next lookup until the candidate list is empty) against the same join over std::unordered_multimap
// in the same run, in probe rows/s: 8192-row probe tiles against a 1M-row build side; the same
// tile through the whole-chain walk, and the walk along all-miss chains of 1M rows; one
// partition of join_large through the walk. The
// directly indexed table over 1,000 INTEGER keys (each once, or each twice) against a plain
// loop listing the same pairs from an array of the keys' rows. Bloom
// build and apply in rows/s beside a plain loop setting and testing the same bits. Each
// benchmark checks its result once before timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <unordered_map>
#include <vector>

#include "kernel_framework/hash_kernels.h"
#include "kernels/bloom/bloom_filter_kernels.h"
#include "kernels/join/hash_join.h"
#include "kernels/join/join_direct.h"
#include "kernels/join/join_key_compare.h"
#include "kernels/join/join_key_compare_body.h"

namespace {

constexpr ub4 kBuildRows = 1 << 20;
constexpr ub4 kTile = 8192;
constexpr ub4 kBucketBits = 20;

ub8 Mix(ub8 k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  return k;
}

struct JoinData {
  std::vector<ub8> build_keys, build_hashes, probe_keys, probe_hashes;
  std::vector<ub4> bucket, next, hits;
  std::vector<vxlmqxop_tilesize_t> matches;
  std::vector<ub1> agree;
  std::unordered_multimap<ub8, ub4> reference;
  ub8 expected = 0;
  vxlmpr_ctx_t registry{};
  vxlmpr_ibc_probe_keycmp_fp keycmp = nullptr;
  vxlmqx_col_t build_col{}, probe_col{};
  vxlmqx_col_t *build_cols[1] = {&build_col}, *probe_cols[1] = {&probe_col};
  ub2 key_cols[1] = {0};
  JoinData()
      : build_keys(kBuildRows),
        build_hashes(kBuildRows),
        probe_keys(kTile),
        probe_hashes(kTile),
        bucket(1u << kBucketBits, 0xFFFFFFFFu),
        next(kBuildRows),
        hits(kTile),
        matches(kTile),
        agree(kTile) {
    std::mt19937_64 rng(201);
    for (ub4 i = 0; i < kBuildRows; ++i) {
      build_keys[i] = rng() % (kBuildRows * 2);  // some duplicate keys
      build_hashes[i] = Mix(build_keys[i]);
      reference.emplace(build_keys[i], i);
    }
    for (ub4 i = 0; i < kTile; ++i) {
      probe_keys[i] = rng() % (kBuildRows * 2);
      probe_hashes[i] = Mix(probe_keys[i]);
      expected += reference.count(probe_keys[i]);
    }
    vxlmpr_ibc_build_args_t a{build_hashes.data(),
                              next.data(),
                              bucket.data(),
                              0,
                              (ub8{1} << kBucketBits) - 1,
                              kBuildRows,
                              0};
    if (vxlmpr_ibc_build_ub8_ub4(&a) != 0) abort();
    vxlmpr_ibc_probe_keycmp_fp_init(&registry);
    keycmp = vxlmpr_ibc_probe_keycmp_fp_get(&registry, VXLOQC_OPT_TYPE_EQ, 2, VXLMPR_DTYPE_UB8, 0);
    if (keycmp == nullptr) abort();
    build_col.data_vxlmqx_col = reinterpret_cast<ub1 *>(build_keys.data());
    probe_col.data_vxlmqx_col = reinterpret_cast<ub1 *>(probe_keys.data());
  }
};
JoinData &J() {
  static JoinData d;
  return d;
}

// One probe tile; returns the number of joined pairs.
ub8 ProbeTile(JoinData &d) {
  vxlmqxop_join_probe_args_t prb{};
  prb.hashed_keys_probe_vxlmqxop_join_probe_args_t = d.probe_hashes.data();
  prb.next_vxlmqxop_join_probe_args_t = d.next.data();
  prb.bucket_vxlmqxop_join_probe_args_t = d.bucket.data();
  prb.mask_vxlmqxop_join_probe_args_t = (ub8{1} << kBucketBits) - 1;
  prb.in_build_vxlmqxop_join_probe_args_t = d.build_cols;
  prb.in_probe_vxlmqxop_join_probe_args_t = d.probe_cols;
  prb.key_cols_build_vxlmqxop_join_probe_args_t = d.key_cols;
  prb.key_cols_probe_vxlmqxop_join_probe_args_t = d.key_cols;
  vxlmqxop_join_primitive_args_t pri{};
  pri.matches_vxlmqxop_join_primitive_args_t = d.matches.data();
  pri.hit_positions_vxlmqxop_join_primitive_args_t = d.hits.data();
  pri.do_keys_match_vxlmqxop_join_primitive_args_t = d.agree.data();
  pri.numinputrows_vxlmqxop_join_primitive_args_t = kTile;
  vxlmpr_ibc_probe_htlookup1_args_t a1{&prb, &pri};
  vxlmpr_ibc_probe_htlookupnext_args_t an{&prb, &pri};
  vxlmpr_ibc_probe_keycmp_args_t ak{&prb, &pri};
  vxlmpr_ibc_probe_htlookup1_ub8_ub4(&a1);
  ub8 joined = 0;
  while (pri.nummatches_vxlmqxop_join_primitive_args_t > 0) {
    d.keycmp(&ak);
    // The operator's count of the joining pairs: the verdict bytes added up.
    const ub4 m = pri.nummatches_vxlmqxop_join_primitive_args_t;
    for (ub4 i = 0; i < m; ++i) joined += d.agree[d.matches[i]];
    vxlmpr_ibc_probe_htlookupnext_ub4(&an);
  }
  return joined;
}

void BM_JoinProbeKernels(benchmark::State &state) {
  JoinData &d = J();
  if (ProbeTile(d) != d.expected) state.SkipWithError("wrong join");
  for (auto _ : state) benchmark::DoNotOptimize(ProbeTile(d));
  state.SetItemsProcessed(state.iterations() * kTile);
}
BENCHMARK(BM_JoinProbeKernels);

void BM_JoinProbeUnorderedMultimap(benchmark::State &state) {
  JoinData &d = J();
  auto run = [&] {
    ub8 joined = 0;
    for (ub4 r = 0; r < kTile; ++r) {
      auto range = d.reference.equal_range(d.probe_keys[r]);
      for (auto it = range.first; it != range.second; ++it) joined += it->second != ~ub4{0};
    }
    return joined;
  };
  if (run() != d.expected) state.SkipWithError("wrong join");
  for (auto _ : state) benchmark::DoNotOptimize(run());
  state.SetItemsProcessed(state.iterations() * kTile);
}
BENCHMARK(BM_JoinProbeUnorderedMultimap);

// The whole-chain walk of the same tile, pairs listed a tile's worth at a time.
ub8 WalkTile(JoinData &d, vxlmpr_ibc_probe_walk_fp walk, vxlmqxop_join_probe_args_t *prb,
             ub4 nrows) {
  vxlmpr_ibc_probe_walk_args_t w{};
  w.prb_args_vxlmpr_ibc_probe_walk_args_t = prb;
  w.nrows_vxlmpr_ibc_probe_walk_args_t = nrows;
  w.at_vxlmpr_ibc_probe_walk_args_t = ~ub4{0};
  w.capacity_vxlmpr_ibc_probe_walk_args_t = kTile;
  w.steps_vxlmpr_ibc_probe_walk_args_t = ub4{1} << 16;  // the operator's bound
  w.probe_rows_vxlmpr_ibc_probe_walk_args_t = d.matches.data();
  w.build_rows_vxlmpr_ibc_probe_walk_args_t = d.hits.data();
  ub8 pairs = 0;
  while (w.row_vxlmpr_ibc_probe_walk_args_t < nrows) {
    if (walk(&w) != VXLMPR_DTYPE_RET_OK) abort();
    pairs += w.npairs_vxlmpr_ibc_probe_walk_args_t;
  }
  return pairs;
}

vxlmpr_ibc_probe_walk_fp WalkKernel(JoinData &d) {
  static const vxlmpr_ibc_probe_walk_fp fp = [&] {
    vxlmpr_ibc_probe_walk_fp_init(&d.registry);
    return vxlmpr_ibc_probe_walk_fp_get(&d.registry, 1, 2, VXLMPR_DTYPE_UB8, 0);
  }();
  return fp;
}

vxlmqxop_join_probe_args_t WalkProbeArgs(JoinData &d, void *hashes, void *bucket, void *next,
                                         ub8 mask) {
  vxlmqxop_join_probe_args_t prb{};
  prb.hashed_keys_probe_vxlmqxop_join_probe_args_t = hashes;
  prb.next_vxlmqxop_join_probe_args_t = next;
  prb.bucket_vxlmqxop_join_probe_args_t = bucket;
  prb.mask_vxlmqxop_join_probe_args_t = mask;
  prb.in_build_vxlmqxop_join_probe_args_t = d.build_cols;
  prb.in_probe_vxlmqxop_join_probe_args_t = d.probe_cols;
  prb.key_cols_build_vxlmqxop_join_probe_args_t = d.key_cols;
  prb.key_cols_probe_vxlmqxop_join_probe_args_t = d.key_cols;
  prb.num_key_cols_vxlmqxop_join_probe_args_t = 1;
  return prb;
}

// The tile of BM_JoinProbeKernels through the whole-chain walk (short chains, cache misses):
// the family's walk (Arg 1), the walk that reads each bucket head at its row (Arg 0) and the
// family's walk taking every element, a row's first too, through its loop (Arg 2).
void BM_JoinProbeWalk(benchmark::State &state) {
  JoinData &d = J();
  using Agree = vxlmpr_ibc::AgreeOf<VXLMPR_DTYPE_UB8>;
  vxlmpr_ibc_probe_walk_fp walk =
      state.range(0) == 0 ? &vxlmpr_ibc::WalkBody<ub8, ub4, Agree, false, 0>
      : state.range(0) == 2
          ? &vxlmpr_ibc::WalkBody<ub8, ub4, Agree, false, vxlmpr_ibc::kWalkAhead, false>
          : WalkKernel(d);
  if (walk == nullptr) return state.SkipWithError("no walk kernel");
  vxlmqxop_join_probe_args_t prb = WalkProbeArgs(d, d.probe_hashes.data(), d.bucket.data(),
                                                 d.next.data(), (ub8{1} << kBucketBits) - 1);
  if (WalkTile(d, walk, &prb, kTile) != d.expected) state.SkipWithError("wrong join");
  for (auto _ : state) benchmark::DoNotOptimize(WalkTile(d, walk, &prb, kTile));
  state.SetItemsProcessed(state.iterations() * kTile);
}
BENCHMARK(BM_JoinProbeWalk)->Arg(0)->Arg(1)->Arg(2);

// 16 probe rows whose keys are absent, each walking one chain of 1M build rows to its end (all
// build rows in one bucket): the walk's own step cost, in chain steps/s.
void BM_JoinProbeWalkMissChain(benchmark::State &state) {
  JoinData &d = J();
  vxlmpr_ibc_probe_walk_fp walk = WalkKernel(d);
  if (walk == nullptr) return state.SkipWithError("no walk kernel");
  constexpr ub4 kRows = 16;
  std::vector<ub4> bucket(1, 0xFFFFFFFFu), next(kBuildRows);
  for (ub4 i = 0; i < kBuildRows; ++i) {
    next[i] = bucket[0];
    bucket[0] = i;
  }
  std::vector<ub8> hashes(kRows, 0);
  const std::vector<ub8> saved(d.probe_keys.begin(), d.probe_keys.begin() + kRows);
  for (ub4 r = 0; r < kRows; ++r) d.probe_keys[r] = kBuildRows * 2 + r;  // no build key
  vxlmqxop_join_probe_args_t prb = WalkProbeArgs(d, hashes.data(), bucket.data(), next.data(), 0);
  if (WalkTile(d, walk, &prb, kRows) != 0) state.SkipWithError("wrong join");
  for (auto _ : state) benchmark::DoNotOptimize(WalkTile(d, walk, &prb, kRows));
  std::copy(saved.begin(), saved.end(), d.probe_keys.begin());
  state.SetItemsProcessed(state.iterations() * kRows * kBuildRows);
}
BENCHMARK(BM_JoinProbeWalkMissChain);

constexpr ub4 kDirectKeys = 1000;

// Build keys 0 .. 999 (copies times each, shuffled), probe keys i * 7 mod 1100: some miss.
struct DirectData {
  std::vector<sb4> build_keys, probe_keys;
  std::vector<ub4> offsets, rows, plain_first;
  std::vector<vxlmqxop_tilesize_t> probe_rows;
  std::vector<ub4> build_rows;
  vxlmpr_ibc_direct_table_t table{};
  vxlmqx_col_t build_col{}, probe_col{};
  vxlmpr_ibc_probe_direct_fp probe = nullptr;
  ub8 expected = 0;
  explicit DirectData(ub4 copies)
      : offsets(4097),
        rows(kDirectKeys * copies),
        plain_first(kDirectKeys, ~0u),
        probe_rows(kTile),
        build_rows(kTile) {
    for (ub4 c = 0; c < copies; ++c)
      for (ub4 k = 0; k < kDirectKeys; ++k) build_keys.push_back(static_cast<sb4>(k));
    std::shuffle(build_keys.begin(), build_keys.end(), std::mt19937(5));
    for (ub4 i = 0; i < kTile; ++i) probe_keys.push_back(static_cast<sb4>(i * 7 % 1100));
    for (ub4 i = 0; i < build_keys.size(); ++i) plain_first[build_keys[i]] = i;
    for (sb4 k : probe_keys) expected += k < static_cast<sb4>(kDirectKeys) ? copies : 0;
    table.offsets_vxlmpr_ibc_direct_table = offsets.data();
    table.rows_vxlmpr_ibc_direct_table = rows.data();
    build_col.data_vxlmqx_col = reinterpret_cast<ub1 *>(build_keys.data());
    probe_col.data_vxlmqx_col = reinterpret_cast<ub1 *>(probe_keys.data());
    const ub4 n = static_cast<ub4>(build_keys.size());
    vxlmpr_ibc_direct_build_args_t b{&build_col, n, 4096, n, &table};
    if (vxlmpr_ibc_direct_build_fp_get(VXLMPR_DTYPE_SB4, 2)(&b) != VXLMPR_DTYPE_RET_OK) abort();
    probe = vxlmpr_ibc_probe_direct_fp_get(VXLMPR_DTYPE_SB4, 2, 0);
  }
  ub8 ProbeTile() {
    vxlmpr_ibc_probe_direct_args_t a{
        &probe_col,        &table, kTile,  0, ~ub4{0}, kTile, probe_rows.data(),
        build_rows.data(), 0,      nullptr};
    ub8 pairs = 0;
    while (a.row_vxlmpr_ibc_probe_direct_args < kTile) {
      probe(&a);
      pairs += a.npairs_vxlmpr_ibc_probe_direct_args;
    }
    return pairs;
  }
};
DirectData &D(ub4 copies) {
  static DirectData one(1), two(2);
  return copies == 1 ? one : two;
}

void BM_JoinDirectProbe(benchmark::State &state) {
  DirectData &d = D(static_cast<ub4>(state.range(0)));
  if (d.ProbeTile() != d.expected) state.SkipWithError("wrong join");
  for (auto _ : state) benchmark::DoNotOptimize(d.ProbeTile());
  state.SetItemsProcessed(state.iterations() * kTile);
}
BENCHMARK(BM_JoinDirectProbe)->Arg(1)->Arg(2);

// The probe that lists each found row's build value in place of its build row, no probe rows:
// the join whose output is one build column, as an aggregate over the join reads it.
// Arg 0: probe keys i * 7 mod 1,100 (some miss); arg 1: i * 7 mod 1,000 (every one found).
void BM_JoinDirectProbeValues(benchmark::State &state) {
  DirectData &d = D(1);
  std::vector<sb4> keys(kTile);
  ub8 expected = 0;
  for (ub4 i = 0; i < kTile; ++i) {
    keys[i] = static_cast<sb4>(i * 7 % (state.range(0) != 0 ? 1000 : 1100));
    expected += keys[i] < static_cast<sb4>(kDirectKeys) ? 1 : 0;
  }
  vxlmqx_col_t probe_col{};
  probe_col.data_vxlmqx_col = reinterpret_cast<ub1 *>(keys.data());
  std::vector<ub8> values(d.table.range_vxlmpr_ibc_direct_table + 1, 0);
  for (ub4 k = 0; k < d.table.range_vxlmpr_ibc_direct_table; ++k)
    values[k] = VXLMPR_IBC_DIRECT_VALUE_FOUND | (k * 3u);
  auto run = [&] {
    vxlmpr_ibc_probe_direct_args_t a{&probe_col, &d.table,     kTile,   0,
                                     ~ub4{0},    kTile,        nullptr, d.build_rows.data(),
                                     0,          values.data()};
    ub8 pairs = 0;
    while (a.row_vxlmpr_ibc_probe_direct_args < kTile) {
      d.probe(&a);
      pairs += a.npairs_vxlmpr_ibc_probe_direct_args;
    }
    return pairs;
  };
  if (run() != expected) state.SkipWithError("wrong join");
  for (auto _ : state) benchmark::DoNotOptimize(run());
  state.SetItemsProcessed(state.iterations() * kTile);
}
BENCHMARK(BM_JoinDirectProbeValues)->Arg(0)->Arg(1);

// Unique keys only: each probe row's one partner from an array, listed without a branch.
void BM_JoinDirectPlainLoop(benchmark::State &state) {
  DirectData &d = D(1);
  auto run = [&] {
    ub4 np = 0;
    for (ub4 r = 0; r < kTile; ++r) {
      const ub4 k = static_cast<ub4>(d.probe_keys[r]);
      const ub4 e = k < kDirectKeys ? d.plain_first[k] : ~0u;
      d.probe_rows[np] = static_cast<vxlmqxop_tilesize_t>(r);
      d.build_rows[np] = e;
      np += e != ~0u ? 1 : 0;
    }
    return ub8{np};
  };
  if (run() != d.expected) state.SkipWithError("wrong join");
  for (auto _ : state) benchmark::DoNotOptimize(run());
  state.SetItemsProcessed(state.iterations() * kTile);
}
BENCHMARK(BM_JoinDirectPlainLoop);

constexpr ub4 kFilterBits = 1 << 20;

struct BloomData {
  std::vector<ub4> hashes;
  std::vector<ub1> filter, out;
  BloomData() : hashes(kTile), filter(kFilterBits / 8), out(kTile / 8) {
    std::mt19937 rng(105);
    for (ub4 &h : hashes) h = static_cast<ub4>(rng());
  }
};
BloomData &B() {
  static BloomData d;
  return d;
}

void BM_BloomBuildKernel(benchmark::State &state) {
  BloomData &d = B();
  vxlmpr_bf_build_args_t a{d.hashes.data(), d.filter.data(), 0, kFilterBits - 1, kTile};
  for (auto _ : state) {
    vxlmpr_bf_build_ub4(&a);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTile);
}
BENCHMARK(BM_BloomBuildKernel);

void BM_BloomBuildPlainLoop(benchmark::State &state) {
  BloomData &d = B();
  for (auto _ : state) {
    for (ub4 i = 0; i < kTile; ++i) {
      const ub4 b = d.hashes[i] & (kFilterBits - 1);
      d.filter[b >> 3] |= static_cast<ub1>(1u << (b & 7));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTile);
}
BENCHMARK(BM_BloomBuildPlainLoop);

void BM_BloomApplyKernel(benchmark::State &state) {
  BloomData &d = B();
  vxlmpr_bf_apply_args_t a{
      d.hashes.data(), d.filter.data(), d.out.data(), 0, kFilterBits - 1, kTile};
  for (auto _ : state) {
    vxlmpr_bf_apply_ub4(&a);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTile);
}
BENCHMARK(BM_BloomApplyKernel);

void BM_BloomApplyPlainLoop(benchmark::State &state) {
  BloomData &d = B();
  for (auto _ : state) {
    for (ub4 i = 0; i < kTile; ++i) {
      const ub4 b = d.hashes[i] & (kFilterBits - 1);
      if (((d.filter[b >> 3] >> (b & 7)) & 1) == 0)
        d.out[i >> 3] &= static_cast<ub1>(~(1u << (i & 7)));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTile);
}
BENCHMARK(BM_BloomApplyPlainLoop);

// One partition of join_large: 19,500 INTEGER build keys (every other value) in a table of 2^15
// buckets with 2-byte entries on 15 bits of the wyhash64 hash, probed by a 4096-row tile of
// INTEGER keys of which every other one joins, through the walk the node runs (bucket heads read
// kWalkAhead rows ahead, each row's first element taken without a branch, first Arg 1), through
// the walk that reads each head at its row (first Arg 0) and through the node's walk taking
// every element through its loop (first Arg 2). The table and the tile stay in the core's caches,
// and the same tile walked again and again lets the branch predictor learn where its chains end
// (second Arg 0), which favours the loop: measured 1.8 ns a row against 3.3 for the family's. A
// partition's whole probe side, 39,000 rows of which about half join, is too long for the
// predictor to learn, as in the node: in scrambled key order (second Arg 1) and in key order,
// the joining half first, as join_large's splits leave its rows (second Arg 2). Measured with
// the table still in the caches: 3.7 ns a row for the family's walk in either order against
// 5.6-5.9 for the loop alone; the node's walk spends about 8 ns a row, its loads missing the
// core's caches more often.
struct PartitionJoin {
  static constexpr ub4 kBuild = 19500, kBits = 15, kShift = 20;
  const ub4 nprobe;  // probe rows
  std::vector<ub4> build_keys, probe_keys;
  std::vector<ub8> build_hashes, probe_hashes;
  std::vector<ub2> bucket, next, build_rows;
  std::vector<vxlmqxop_tilesize_t> probe_rows;
  vxlmqx_col_t build_col{}, probe_col{};
  vxlmqx_col_t *build_cols[1] = {&build_col}, *probe_cols[1] = {&probe_col};
  ub2 key_cols[1] = {0};
  vxlmqxop_join_probe_args_t prb{};
  ub8 expected = 0;
  // shape: 0 the repeated tile, 1 the whole partition scrambled, 2 the whole partition in key
  // order, the joining half first.
  explicit PartitionJoin(int shape)
      : nprobe(shape != 0 ? 39000 : 4096),
        build_keys(kBuild),
        probe_keys(nprobe),
        build_hashes(kBuild),
        probe_hashes(nprobe),
        bucket(1u << kBits, 0xFFFF),
        next(kBuild),
        build_rows(nprobe),
        probe_rows(nprobe) {
    for (ub4 i = 0; i < kBuild; ++i) {
      build_keys[i] = 2 * i;
      build_hashes[i] = vxlmpr_wyhash64_ub4(0, build_keys[i]);
    }
    for (ub4 i = 0; i < nprobe; ++i) {
      // The scrambled keys lie in [0, 2 * kBuild): the even ones join.
      probe_keys[i] = shape == 1   ? static_cast<ub4>(ub8{i} * 2654435761u % (2 * kBuild))
                      : shape == 2 ? (i < kBuild ? 2 * i : 2 * i + 1)
                                   : 3 * i;
      probe_hashes[i] = vxlmpr_wyhash64_ub4(0, probe_keys[i]);
      expected += probe_keys[i] % 2 == 0 && probe_keys[i] < 2 * kBuild ? 1 : 0;
    }
    const ub8 mask = ((ub8{1} << kBits) - 1) << kShift;
    vxlmpr_ibc_build_args_t a{
        build_hashes.data(), next.data(), bucket.data(), kShift, mask, kBuild, 0};
    if (vxlmpr_ibc::BuildBody<ub8, ub2>(&a) != VXLMPR_DTYPE_RET_OK) abort();
    build_col.data_vxlmqx_col = reinterpret_cast<ub1 *>(build_keys.data());
    probe_col.data_vxlmqx_col = reinterpret_cast<ub1 *>(probe_keys.data());
    prb.hashed_keys_probe_vxlmqxop_join_probe_args_t = probe_hashes.data();
    prb.next_vxlmqxop_join_probe_args_t = next.data();
    prb.bucket_vxlmqxop_join_probe_args_t = bucket.data();
    prb.mask_vxlmqxop_join_probe_args_t = mask;
    prb.shift_vxlmqxop_join_probe_args_t = kShift;
    prb.in_build_vxlmqxop_join_probe_args_t = build_cols;
    prb.in_probe_vxlmqxop_join_probe_args_t = probe_cols;
    prb.key_cols_build_vxlmqxop_join_probe_args_t = key_cols;
    prb.key_cols_probe_vxlmqxop_join_probe_args_t = key_cols;
    prb.num_key_cols_vxlmqxop_join_probe_args_t = 1;
  }
  ub8 Walk(vxlmpr_ibc_probe_walk_fp fp) {
    vxlmpr_ibc_probe_walk_args_t w{};
    w.prb_args_vxlmpr_ibc_probe_walk_args_t = &prb;
    w.nrows_vxlmpr_ibc_probe_walk_args_t = nprobe;
    w.at_vxlmpr_ibc_probe_walk_args_t = ~ub4{0};
    w.capacity_vxlmpr_ibc_probe_walk_args_t = nprobe;
    w.steps_vxlmpr_ibc_probe_walk_args_t = ub4{1} << 16;
    w.probe_rows_vxlmpr_ibc_probe_walk_args_t = probe_rows.data();
    w.build_rows_vxlmpr_ibc_probe_walk_args_t = build_rows.data();
    ub8 pairs = 0;
    while (w.row_vxlmpr_ibc_probe_walk_args_t < nprobe) {
      if (fp(&w) != VXLMPR_DTYPE_RET_OK) abort();
      pairs += w.npairs_vxlmpr_ibc_probe_walk_args_t;
    }
    return pairs;
  }
};

void BM_JoinPartitionWalk(benchmark::State &state) {
  static PartitionJoin tile(0), whole(1), ordered(2);
  PartitionJoin &d = state.range(1) == 0 ? tile : state.range(1) == 1 ? whole : ordered;
  using Agree = vxlmpr_ibc::AgreeOf<VXLMPR_DTYPE_UB4>;
  const vxlmpr_ibc_probe_walk_fp fp =
      state.range(0) == 0 ? &vxlmpr_ibc::WalkBody<ub8, ub2, Agree, false, 0>
      : state.range(0) == 2
          ? &vxlmpr_ibc::WalkBody<ub8, ub2, Agree, false, vxlmpr_ibc::kWalkAhead, false>
          : &vxlmpr_ibc::WalkBody<ub8, ub2, Agree, false>;
  if (d.Walk(fp) != d.expected) return state.SkipWithError("wrong join");
  for (auto _ : state) benchmark::DoNotOptimize(d.Walk(fp));
  state.SetItemsProcessed(state.iterations() * d.nprobe);
}
BENCHMARK(BM_JoinPartitionWalk)->ArgsProduct({{0, 1, 2}, {0, 1, 2}});

// The direct table's build over a build side the hash split made (join_large: 19,500 INTEGER
// keys spread over 5 million values), which it refuses after finding the keys' bounds: the
// column without a NULL vector (Arg 0, the bounds loop without a branch a row) and with one
// whose bits are all clear (Arg 1, the loop that tests each row's bit).
void BM_JoinDirectBuildRefused(benchmark::State &state) {
  constexpr ub4 kRows = 19500;
  static std::vector<ub4> keys = [] {
    std::vector<ub4> k(kRows);
    std::mt19937 rng(9);
    for (ub4 &x : k) x = rng() % 5000000;
    return k;
  }();
  static std::vector<ub1> nulls(kRows / 8 + 16, 0);
  static std::vector<ub4> offsets(4097), rows(kRows);
  vxlmpr_ibc_direct_table_t table{};
  table.offsets_vxlmpr_ibc_direct_table = offsets.data();
  table.rows_vxlmpr_ibc_direct_table = rows.data();
  vxlmqx_col_t col{};
  col.data_vxlmqx_col = reinterpret_cast<ub1 *>(keys.data());
  if (state.range(0) == 1) {
    col.nullbitvec_vxlmqx_col = nulls.data() + nulls.size();
    col.has_nulls_vxlmqx_col = TRUE;
  }
  vxlmpr_ibc_direct_build_args_t b{&col, kRows, 4096, kRows, &table};
  const vxlmpr_ibc_direct_build_fp build = vxlmpr_ibc_direct_build_fp_get(VXLMPR_DTYPE_UB4, 1);
  if (build(&b) != VXLMPR_DTYPE_RET_OUT_OF_RANGE) return state.SkipWithError("not refused");
  for (auto _ : state) benchmark::DoNotOptimize(build(&b));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_JoinDirectBuildRefused)->Arg(0)->Arg(1);

}  // namespace
