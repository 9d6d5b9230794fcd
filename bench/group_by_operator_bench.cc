// The hash group-by operator's per-tile steps over 10 million rows of SB8 keys (1,000 groups)
// and SB8 values, SUM(v) and COUNT(v) per group, on one core, in rows/s: the operator's tile
// step (bucket positions, insertion, hash and key recheck, aggregation) over tiles of 4,096
// rows into a table of 1,024 buckets, beside a plain C++ loop summing and counting into arrays
// indexed by the key, over the same data in the same run. The ratio of the two is the figure
// to watch.
//
// The hashes are the keys themselves, as the read accessor would hand them over in the tile's
// last column (its hashing is not part of the operator): 1,000 keys below 1,024 buckets
// never collide, so no row is spilled and no spill output is needed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "kernels/group_by_kernels.h"
#include "kernels/grpby_aggregate.h"
#include "qexec/ops/group_by.h"

namespace {

constexpr ub4 kRows = 10'000'000;
constexpr ub4 kTile = 4096;
constexpr ub4 kGroups = 1000;
constexpr ub4 kBuckets = 1024;

// A one-header stack of an 8-byte signed integer without NULLs.
vxlotp_ehs *IntegerStack() {
  static vxlotp_eh_inum eh{{VXLOTP_ETYPE_INTEGER, FALSE}, VXLOTP_INUMW_8, VXLOTP_INUM_SIGNED};
  alignas(8) static ub1 mem[sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)];
  auto *s = reinterpret_cast<vxlotp_ehs *>(mem);
  s->nenc_vxlotp_ehs = 1;
  s->width_vxlotp_ehs = 64;
  s->encs_vxlotp_ehs[0] = &eh.hdr_vxlotp_eh_inum;
  return s;
}

struct Setup {
  std::vector<sb8> keys, vals;
  // Table: key, SUM, COUNT columns of kBuckets slots, occupancy bits.
  std::vector<sb8> ht_key, ht_sum, ht_cnt;
  std::vector<ub1> occ;
  std::vector<ub8> ht_hash;
  std::vector<ub4> pos;
  std::vector<ub2> ins, rec, spl, keyidx;
  std::vector<ub1> same;
  std::vector<ub4> max_widths, agg_in;
  vxlmpr_ctx_t reg{};
  vxlmqx_col_t in[3]{}, ht[4]{};
  vxlmpr_grpby_insert_fp insert_pr[1]{};
  vxlmpr_grpby_recheck_fp recheck_pr[1]{};
  vxlmpr_grpby_agg_cnt_fp agg_pr[2]{};
  vxlmpr_grpby_agg_init_fp init_pr[2]{};
  vxlmqxop_gby_args_t args{};
  vxlmqxop_gby_st_t st{};

  Setup()
      : keys(kRows), vals(kRows), ht_key(kBuckets), ht_sum(kBuckets), ht_cnt(kBuckets), occ(kBuckets / 8 + 8),
        ht_hash(kBuckets), pos(kTile), ins(kTile + 1), rec(kTile + 1), spl(kTile + 1), keyidx(1, 0),
        same(kTile / 8 + 8), max_widths(1, 8), agg_in(2, 1) {
    std::mt19937_64 rng(7);
    for (ub4 i = 0; i < kRows; ++i) {
      keys[i] = static_cast<sb8>(rng() % kGroups);
      vals[i] = static_cast<sb8>(rng() % 2000001) - 1000000;
    }
    vxlmpr_grpby_insert_fp_init(&reg);
    vxlmpr_grpby_recheck_fp_init(&reg);
    vxlmpr_grpby_agg_sum_fp_init(&reg);
    vxlmpr_grpby_agg_cnt_fp_init(&reg);
    vxlmpr_grpby_agg_init_fp_init(&reg);
    insert_pr[0] = vxlmpr_grpby_insert_fp_get(&reg, VXLMPR_DTYPE_SB8, 0);
    recheck_pr[0] = vxlmpr_grpby_recheck_fp_get(&reg, VXLMPR_DTYPE_SB8, 0);
    agg_pr[0] = vxlmpr_grpby_agg_sum_fp_get(&reg, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, 0);
    agg_pr[1] = vxlmpr_grpby_agg_cnt_fp_get(&reg, VXLMPR_DTYPE_SB8, 0);
    init_pr[0] = vxlmpr_grpby_agg_init_fp_get(&reg, VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_SM, 0);
    init_pr[1] = vxlmpr_grpby_agg_init_fp_get(&reg, VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_CO, 0);
    for (vxlmqx_col_t &c : in) c.encstack_vxlmqx_col = IntegerStack();
    auto table_col = [&](vxlmqx_col_t &c, std::vector<sb8> &v) {
      c.data_vxlmqx_col = reinterpret_cast<ub1 *>(v.data());
      c.len_data_vxlmqx_col = static_cast<ub4>(v.size() * 8);
      c.encstack_vxlmqx_col = IntegerStack();
    };
    table_col(ht[0], ht_key);
    table_col(ht[1], ht_sum);
    table_col(ht[2], ht_cnt);
    ht[3].data_vxlmqx_col = occ.data();

    vxlmqxop_gby_args_t &a = args;
    a.num_in_cols_vxlmqxop_gby_args = 2;
    a.num_key_cols_vxlmqxop_gby_args = 1;
    a.num_agg_cols_vxlmqxop_gby_args = 2;
    a.num_ht_cols_vxlmqxop_gby_args = 3;
    a.num_buckets_vxlmqxop_gby_args = kBuckets;
    a.shift_vxlmqxop_gby_args = 0;
    a.mask_vxlmqxop_gby_args = kBuckets - 1;
    a.max_widths_bytes_key_col_gby_args = max_widths.data();
    a.agg_incol_idx_vxlmqxop_gby_args = agg_in.data();
    st.ht_hashcol_vxlmqxop_gby_st = ht_hash.data();
    st.ht_pos_arr_vxlmqxop_gby_st = pos.data();
    st.insert_arr_vxlmqxop_gby_st = ins.data();
    st.recheck_arr_vxlmqxop_gby_st = rec.data();
    st.spill_arr_vxlmqxop_gby_st = spl.data();
    st.same_keys_bv_vxlmqxop_gby_st = same.data();
    st.ip_key_colidx_vxlmqxop_gby_st = keyidx.data();
    st.ip_hash_colidx_vxlmqxop_gby_st = 2;
    st.hash_bytes_vxlmqxop_gby_st = 8;
    st.find_ideal_ht_pos_fp_vxlmqxop_gby_st = vxlmqxop_gby_find_ideal_ht_pos_bitwise;
    st.insert_pr_vxlmqxop_gby_st = insert_pr;
    st.recheck_pr_vxlmqxop_gby_st = recheck_pr;
    st.do_agg_pr_vxlmqxop_gby_st = agg_pr;
    st.ht_bufs_vxlmqxop_gby_st = ht;
    st.in_bufs_vxlmqxop_gby_st = in;
  }

  // A fresh table: start values, no occupied bucket.
  void Start() {
    init_pr[0](&ht[1], kBuckets);
    init_pr[1](&ht[2], kBuckets);
    memset(occ.data(), 0, occ.size());
    st.num_bkts_filled_vxlmqxop_gby_st = 0;
  }
};

Setup &S() {
  static Setup s;
  return s;
}

void BM_GroupByOperatorTiles(benchmark::State &state) {
  Setup &s = S();
  ub8 checksum = 0;
  for (auto _ : state) {
    s.Start();
    for (ub4 first = 0; first < kRows; first += kTile) {
      const ub4 n = kRows - first < kTile ? kRows - first : kTile;
      s.in[0].data_vxlmqx_col = reinterpret_cast<ub1 *>(s.keys.data() + first);
      s.in[1].data_vxlmqx_col = reinterpret_cast<ub1 *>(s.vals.data() + first);
      s.in[2].data_vxlmqx_col = reinterpret_cast<ub1 *>(s.keys.data() + first);  // hash = key
      benchmark::DoNotOptimize(vxlmqxop_grpby2_do_tile(&s.args, &s.st, n));
    }
    checksum += static_cast<ub8>(s.ht_sum[7]) + static_cast<ub8>(s.ht_cnt[7]);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(checksum);
  state.counters["groups"] = s.st.num_bkts_filled_vxlmqxop_gby_st;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_GroupByOperatorTiles)->Unit(benchmark::kMillisecond);

void BM_PlainLoopIntoArrays(benchmark::State &state) {
  Setup &s = S();
  std::vector<sb8> sum(kGroups), cnt(kGroups);
  ub4 rows = kRows;
  benchmark::DoNotOptimize(rows);
  ub8 checksum = 0;
  for (auto _ : state) {
    std::fill(sum.begin(), sum.end(), 0);
    std::fill(cnt.begin(), cnt.end(), 0);
    const sb8 *k = s.keys.data(), *v = s.vals.data();
    for (ub4 i = 0; i < rows; ++i) {
      sum[static_cast<size_t>(k[i])] += v[i];
      cnt[static_cast<size_t>(k[i])]++;
    }
    checksum += static_cast<ub8>(sum[7]) + static_cast<ub8>(cnt[7]);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_PlainLoopIntoArrays)->Unit(benchmark::kMillisecond);

}  // namespace
