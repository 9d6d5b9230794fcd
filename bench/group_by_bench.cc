// Hash group-by over one 8192-row tile of UB8 keys into 4096 buckets, in rows/s: the key
// insertion, the recheck and COUNT(*) kernels driven the way the operator drives them (bucket
// from the hash, insert and recheck lists), beside the same counting done with
// std::unordered_map<ub8, ub8> in the same run. The keys repeat (1024 distinct values), so most
// rows are rechecked and counted into an existing group; a row whose bucket holds another key
// is left out, as the operator would spill it (the "groups" counter tells how many keys found a
// bucket). Each iteration starts a fresh table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

#include "kernels/group_by/group_by_kernels.h"

namespace {

constexpr ub4 kRows = 8192;
constexpr ub4 kBuckets = 4096;

struct Data {
  std::vector<ub8> keys, ht_keys, counts;
  std::vector<ub4> pos;
  std::vector<ub2> insert, recheck;
  std::vector<ub1> same, occupied;
  vxlmpr_ctx_t reg{};
  vxlmqx_col_t in{}, ht{}, cnt{};
  Data()
      : keys(kRows),
        ht_keys(kBuckets),
        counts(kBuckets),
        pos(kRows),
        insert(kRows + 1),
        recheck(kRows + 1),
        same(kRows / 8 + 1),
        occupied(kBuckets / 8) {
    std::mt19937_64 rng(9);
    for (ub8 &k : keys) k = rng() % 1024 * 0x9E3779B97F4A7C15ULL;
    vxlmpr_grpby_insert_fp_init(&reg);
    vxlmpr_grpby_recheck_fp_init(&reg);
    vxlmpr_grpby_agg_cnt_fp_init(&reg);
    in.data_vxlmqx_col = reinterpret_cast<ub1 *>(keys.data());
    ht.data_vxlmqx_col = reinterpret_cast<ub1 *>(ht_keys.data());
    cnt.data_vxlmqx_col = reinterpret_cast<ub1 *>(counts.data());
  }
};

ub8 Hash(ub8 k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  return k ^ (k >> 33);
}

void BM_GroupByKernels(benchmark::State &state) {
  static Data d;
  auto insert = vxlmpr_grpby_insert_fp_get(&d.reg, VXLMPR_DTYPE_UB8, 0);
  auto recheck = vxlmpr_grpby_recheck_fp_get(&d.reg, VXLMPR_DTYPE_UB8, 0);
  auto count = vxlmpr_grpby_agg_cnt_fp_get(&d.reg, VXLMPR_DTYPE_UB8, 0);
  ub8 groups = 0;
  for (auto _ : state) {
    memset(d.occupied.data(), 0, d.occupied.size());
    memset(d.counts.data(), 0, d.counts.size() * 8);
    memset(d.same.data(), 0xFF, d.same.size());
    ub4 ni = 0, nr = 0;
    for (ub4 r = 0; r < kRows; ++r) {
      const ub4 k = static_cast<ub4>(Hash(d.keys[r]) & (kBuckets - 1));
      d.pos[r] = k;
      if ((d.occupied[k >> 3] >> (k & 7)) & 1) {
        d.recheck[nr++] = static_cast<ub2>(r);
      } else {
        d.occupied[k >> 3] |= static_cast<ub1>(1u << (k & 7));
        d.insert[ni++] = static_cast<ub2>(r);
      }
    }
    groups = ni;
    insert(&d.in, ni, &d.ht, d.insert.data(), d.pos.data(), 0, 1);
    recheck(&d.in, nr, &d.ht, d.recheck.data(), d.pos.data(), d.same.data());
    for (ub4 j = 0; j < nr; ++j)
      if ((d.same[j >> 3] >> (j & 7)) & 1) d.insert[ni++] = d.recheck[j];
    count(&d.in, ni, &d.cnt, d.pos.data(), d.insert.data());
    benchmark::DoNotOptimize(d.counts.data());
  }
  state.counters["groups"] = static_cast<double>(groups);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_GroupByKernels);

void BM_UnorderedMapCount(benchmark::State &state) {
  static Data d;
  std::unordered_map<ub8, ub8> map;
  map.reserve(kBuckets);
  for (auto _ : state) {
    map.clear();
    for (ub4 r = 0; r < kRows; ++r) ++map[d.keys[r]];
    benchmark::DoNotOptimize(map.size());
  }
  state.counters["groups"] = static_cast<double>(map.size());
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_UnorderedMapCount);

}  // namespace
