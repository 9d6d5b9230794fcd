// The hash group-by operator's per-tile steps over 10 million rows of SB8 keys (1,000 groups)
// and SB8 values, SUM(v) (nullable) and COUNT(v) per group, on one core, in rows/s: the operator's
// tile step (bucket positions, insertion, hash and key recheck, aggregation) over tiles of 4,096
// rows, beside a plain C++ loop summing and counting into arrays indexed by the key, over the
// same data in the same run. The ratio of the two is the figure to watch.
//
// The hashes stand where the read accessor would hand them over, in the tile's last column
// (its hashing is not part of the operator), except in the query's own shape: 4-byte keys that
// the operator hashes as it places their rows. Two tables: 1,024 buckets with the keys as their
// own hashes (dense buckets), and the end-to-end query's 32,768 buckets with the keys times an
// odd constant (1,000 groups scattered over the buckets, as a real hash scatters them). Both
// map the keys to distinct buckets, so no row is spilled and no spill output is needed. A fifth
// run is a partition of the 100,000-group query: 6,250 SB8 keys in 16,384 buckets, hashed
// (wyhash64) by the operator and placed by bucket and key, also through the pass that asks for no
// row ahead. Last, the bucket-and-key pass alone over such a partition whose keys share buckets
// as the query's do (about one row in six spilled), the rows the operator runs above being all
// of distinct buckets.
#include <benchmark/benchmark.h>
#include <nmmintrin.h>

#include <cstring>
#include <random>
#include <vector>

#include "kernel_framework/hash_kernels.h"
#include "kernels/group_by/group_by_kernels.h"
#include "kernels/group_by/grpby_aggregate.h"
#include "qexec/ops/group_by.h"
#include "qexec/ops/group_by_placing.h"

namespace {

constexpr ub4 kRows = 10'000'000;
constexpr ub4 kTile = 4096;
constexpr ub4 kGroups = 1000;
constexpr ub4 kBuckets = 32768;  // the largest table; a run uses its first buckets
constexpr ub4 kWideGroups = 6250, kWideBuckets = 16384;
// Index bits a table over an overflow relation places rows by beyond its buckets'.
constexpr ub4 kWiderBits = 2;

// A one-header stack of a signed integer of 8 (or 4) bytes without NULLs.
template <vxlotp_inumw kWidth = VXLOTP_INUMW_8>
vxlotp_ehs *IntegerStack() {
  static vxlotp_eh_inum eh{{VXLOTP_ETYPE_INTEGER, FALSE}, kWidth, VXLOTP_INUM_SIGNED};
  alignas(8) static ub1 mem[sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)];
  auto *s = reinterpret_cast<vxlotp_ehs *>(mem);
  s->nenc_vxlotp_ehs = 1;
  s->width_vxlotp_ehs = kWidth == VXLOTP_INUMW_8 ? 64 : 32;
  s->encs_vxlotp_ehs[0] = &eh.hdr_vxlotp_eh_inum;
  return s;
}

struct Setup {
  std::vector<sb8> keys, vals, scattered, rotating_keys;
  std::vector<ub4> rotating_crc;
  std::vector<sb4> rotating_keys4;
  // A partition of the 100,000-group query: 6,250 keys, each in its own of 16,384 buckets
  // under the wyhash64 the operator makes as it places their rows.
  std::vector<sb8> wide_keys;
  // Table: key, SUM, COUNT columns of kBuckets slots, occupancy bits.
  std::vector<sb8> ht_key, ht_sum, ht_cnt;
  std::vector<ub1> occ, sum_nulls;
  std::vector<ub8> ht_hash;
  std::vector<ub4> bucket_row;
  std::vector<ub4> pos;
  std::vector<ub2> ins, rec, spl, miss, keyidx;
  std::vector<ub4> key_map;
  std::vector<ub1> same;
  std::vector<ub4> max_widths, agg_in;
  vxlmpr_ctx_t reg{};
  vxlmqx_col_t in[3]{}, ht[4]{};
  // The table's stacks as the operator's start sets them: keys, aggregates, occupancy bits.
  vxlotp_ehs *ht_enc[4]{};
  vxlmpr_grpby_insert_fp insert_pr[1]{}, insert8 = nullptr, insert4 = nullptr;
  vxlmpr_grpby_recheck_fp recheck_pr[1]{};
  vxlmpr_grpby_agg_cnt_fp agg_pr[2]{};
  vxlmpr_grpby_agg_init_fp init_pr[2]{};
  vxlmqxop_gby_args_t args{};
  vxlmqxop_gby_st_t st{};
  // The input's accessor, of no relation: not READ, the tile's hash column is taken as given;
  // READ for the query's shape, whose tiles are read in place and whose lines are asked for.
  vxlmqxra2_t no_reader{};

  Setup()
      : keys(kRows),
        vals(kRows),
        scattered(kRows),
        rotating_keys(kRows),
        rotating_crc(kRows),
        rotating_keys4(kRows),
        wide_keys(kRows),
        ht_key(kBuckets),
        ht_sum(kBuckets),
        ht_cnt(kBuckets),
        occ(kBuckets / 8 + 8),
        sum_nulls(kBuckets / 8 + 8),
        ht_hash(kBuckets),
        bucket_row(kBuckets << kWiderBits),
        pos(kTile),
        ins(kTile + 1),
        rec(kTile + 1),
        spl(kTile + 1),
        miss(kTile + 1),
        keyidx(1, 0),
        key_map(kGbyKeyMapSize, kGbyKeyMapFree),
        same(kTile / 8 + 8),
        max_widths(1, 8),
        agg_in(2, 1) {
    std::mt19937_64 rng(7);
    for (ub4 i = 0; i < kRows; ++i) {
      keys[i] = static_cast<sb8>(rng() % kGroups);
      vals[i] = static_cast<sb8>(rng() % 2000001) - 1000000;
      // An odd multiplier is one to one on the low bits: distinct keys, distinct buckets.
      scattered[i] = static_cast<sb8>(static_cast<ub8>(keys[i]) * 0x9E3779B97F4A7C15ull);
      // The end-to-end table's g = i mod 1000 under the plan's CRC-32C of its 4 bytes.
      rotating_keys[i] = i % kGroups;
      rotating_crc[i] = _mm_crc32_u32(0, static_cast<ub4>(rotating_keys[i]));
      rotating_keys4[i] = static_cast<sb4>(i % kGroups);
    }
    std::vector<sb8> distinct;
    std::vector<bool> taken(kWideBuckets);
    for (ub8 k = 0; distinct.size() < kWideGroups; k++) {
      const ub4 b = static_cast<ub4>(vxlmpr_hash_fold_int(ub8{0}, static_cast<sb8>(k * 16))) &
                    (kWideBuckets - 1);
      if (taken[b]) continue;
      taken[b] = true;
      distinct.push_back(static_cast<sb8>(k * 16));
    }
    for (ub4 i = 0; i < kRows; ++i) wide_keys[i] = distinct[(size_t{i} * 7) % kWideGroups];
    vxlmpr_grpby_insert_fp_init(&reg);
    vxlmpr_grpby_recheck_fp_init(&reg);
    vxlmpr_grpby_agg_sum_fp_init(&reg);
    vxlmpr_grpby_agg_cnt_fp_init(&reg);
    vxlmpr_grpby_agg_init_fp_init(&reg);
    insert8 = insert_pr[0] = vxlmpr_grpby_insert_fp_get(&reg, VXLMPR_DTYPE_SB8, 0);
    insert4 = vxlmpr_grpby_insert_fp_get(&reg, VXLMPR_DTYPE_SB4, 0);
    recheck_pr[0] = vxlmpr_grpby_recheck_fp_get(&reg, VXLMPR_DTYPE_SB8, 0);
    agg_pr[0] = vxlmpr_grpby_agg_sum_fp_get(&reg, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, 0);
    agg_pr[1] = vxlmpr_grpby_agg_cnt_fp_get(&reg, VXLMPR_DTYPE_SB8, 0);
    init_pr[0] = vxlmpr_grpby_agg_init_fp_get(&reg, VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_SM, 1);
    init_pr[1] = vxlmpr_grpby_agg_init_fp_get(&reg, VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_CO, 0);
    for (vxlmqx_col_t &c : in) c.encstack_vxlmqx_col = IntegerStack();
    auto table_col = [&](vxlmqx_col_t &c, std::vector<sb8> &v) {
      c.data_vxlmqx_col = reinterpret_cast<ub1 *>(v.data());
      c.len_data_vxlmqx_col = static_cast<ub4>(v.size() * 8);
      c.encstack_vxlmqx_col = IntegerStack();
    };
    table_col(ht[0], ht_key);
    table_col(ht[1], ht_sum);
    // The SUM is NULL until a row reaches its group, as the query's nullable SUM is.
    ht[1].has_nulls_vxlmqx_col = TRUE;
    ht[1].nullbitvec_vxlmqx_col =
        sum_nulls.data() + sum_nulls.size();  // bits run backwards from the end
    table_col(ht[2], ht_cnt);
    ht[3].data_vxlmqx_col = occ.data();
    static vxlotp_eh occ_eh{VXLOTP_ETYPE_BV, FALSE};
    alignas(8) static ub1 occ_mem[sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)];
    auto *occ_stack = reinterpret_cast<vxlotp_ehs *>(occ_mem);
    occ_stack->nenc_vxlotp_ehs = 1;
    occ_stack->width_vxlotp_ehs = 1;
    occ_stack->encs_vxlotp_ehs[0] = &occ_eh;
    for (ub4 c = 0; c < 3; c++) ht_enc[c] = ht[c].encstack_vxlmqx_col;
    ht_enc[3] = occ_stack;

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
    st.bucket_row_vxlmqxop_gby_st = bucket_row.data();
    st.ht_pos_arr_vxlmqxop_gby_st = pos.data();
    st.insert_arr_vxlmqxop_gby_st = ins.data();
    st.recheck_arr_vxlmqxop_gby_st = rec.data();
    st.spill_arr_vxlmqxop_gby_st = spl.data();
    st.miss_arr_vxlmqxop_gby_st = miss.data();
    st.key_map_vxlmqxop_gby_st.rows_vxlmqxop_gby_key_map = key_map.data();
    st.same_keys_bv_vxlmqxop_gby_st = same.data();
    st.ip_key_colidx_vxlmqxop_gby_st = keyidx.data();
    st.ip_hash_colidx_vxlmqxop_gby_st = 2;
    st.hash_bytes_vxlmqxop_gby_st = 8;
    st.find_ideal_ht_pos_fp_vxlmqxop_gby_st = vxlmqxop_gby_find_ideal_ht_pos_bitwise;
    st.insert_pr_vxlmqxop_gby_st = insert_pr;
    st.recheck_pr_vxlmqxop_gby_st = recheck_pr;
    st.do_agg_pr_vxlmqxop_gby_st = agg_pr;
    st.ht_bufs_vxlmqxop_gby_st = ht;
    st.ht_enc_ehs_vxlmqxop_gby_st = ht_enc;
    st.in_bufs_vxlmqxop_gby_st = in;
    no_reader.type_vxlmqxra2 = VXLMQXRA2_TYPES_DMEM_READ;
    st.inra_vxlmqxop_gby_st = &no_reader;
  }

  // A fresh table of `buckets` buckets, its rows placed among 2^wider times as many: start
  // values, no occupied bucket.
  void Start(ub4 buckets, ub4 wider = 0) {
    args.num_buckets_vxlmqxop_gby_args = buckets;
    args.mask_vxlmqxop_gby_args = buckets - 1;
    args.index_buckets_vxlmqxop_gby_args = buckets << wider;
    args.index_mask_vxlmqxop_gby_args = (buckets << wider) - 1;
    init_pr[0](&ht[1], buckets);
    init_pr[1](&ht[2], buckets);
    memset(occ.data(), 0, occ.size());
    memset(bucket_row.data(), 0xFF, sizeof(ub4) * (buckets << wider));
    st.num_bkts_filled_vxlmqxop_gby_st = 0;
    vxlmqxop_gby_key_map_clear(&st.key_map_vxlmqxop_gby_st);
  }
};

Setup &S() {
  static Setup s;
  return s;
}

// range(0): buckets; range(1): 1 for scattered hashes, 0 for the keys themselves, 2 for the
// end-to-end query's rotating keys and their 4-byte CRC-32C hashes, 3 for the query itself: its
// 4-byte keys, hashed by the operator as it places their rows; 4 for a partition of the
// 100,000-group query: 8-byte keys of 6,250 groups that the operator hashes (wyhash64) and
// rechecks; 5 the same through the bucket-and-key pass that asks for no row ahead (the body
// before it did), beside it in the same run. range(2): index bits beyond the buckets' (the
// partition's keys placed among four times its buckets, as over an overflow relation).
void BM_GroupByOperatorTiles(benchmark::State &state) {
  Setup &s = S();
  const ub4 buckets = static_cast<ub4>(state.range(0));
  const bool plain = state.range(1) == 5;
  const bool wide = state.range(1) == 4 || plain;
  const bool from_keys = state.range(1) == 3;
  const bool rotating = state.range(1) == 2 || from_keys;
  const sb8 *keys = wide ? s.wide_keys.data() : rotating ? s.rotating_keys.data() : s.keys.data();
  const ub1 *hashes =
      rotating
          ? reinterpret_cast<const ub1 *>(s.rotating_crc.data())
          : reinterpret_cast<const ub1 *>(state.range(1) != 0 ? s.scattered.data() : s.keys.data());
  const ub4 hash_bytes = rotating ? 4 : 8;
  s.st.hash_bytes_vxlmqxop_gby_st = hash_bytes;
  // The query's one 4-byte key under CRC-32C: the hash is one to one on it, nothing rechecked.
  s.st.hash_is_key_vxlmqxop_gby_st = rotating ? TRUE : FALSE;
  // The query's SB4 keys and the partition's SB8 keys, which the operator hashes itself.
  s.st.key_hash_bytes_vxlmqxop_gby_st = from_keys ? 4 : wide ? 8 : 0;
  if (wide) s.st.hash_bytes_vxlmqxop_gby_st = 8;
  s.in[0].encstack_vxlmqx_col = from_keys ? IntegerStack<VXLOTP_INUMW_4>() : IntegerStack();
  s.insert_pr[0] = from_keys ? s.insert4 : s.insert8;
  s.max_widths[0] = from_keys ? 4 : 8;
  s.no_reader.type_vxlmqxra2 = from_keys || wide ? VXLMQXRA2_TYPES_READ : VXLMQXRA2_TYPES_DMEM_READ;
  // The query's SUM and COUNT are added as the key map places their rows, as the operator
  // chooses for them.
  s.st.fold_kinds_vxlmqxop_gby_st[0] = VXLMQXOP_GBY_FOLD_SUM8;
  s.st.fold_kinds_vxlmqxop_gby_st[1] = VXLMQXOP_GBY_FOLD_COUNT;
  s.st.place_fold_vxlmqxop_gby_st =
      from_keys && vxlmqxop_gby_key_map_start(&s.st.key_map_vxlmqxop_gby_st, VXLMPR_DTYPE_SB4)
          ? vxlmqxop_gby_place_fold_get(4, 2, s.st.fold_kinds_vxlmqxop_gby_st)
          : nullptr;
  // The 100,000-group query's rows of groups in the table take the hashed pass, as the operator
  // chooses for them.
  s.st.hash_fold_vxlmqxop_gby_st =
      !wide   ? nullptr
      : plain ? vxlmqxop_gby_hash_fold_plain_get(VXLMPR_DTYPE_SB8, 8, 2,
                                                 s.st.fold_kinds_vxlmqxop_gby_st)
              : vxlmqxop_gby_hash_fold_get(VXLMPR_DTYPE_SB8, 8, 2, s.st.fold_kinds_vxlmqxop_gby_st);
  ub8 checksum = 0;
  for (auto _ : state) {
    s.Start(buckets, static_cast<ub4>(state.range(2)));
    for (ub4 first = 0; first < kRows; first += kTile) {
      const ub4 n = kRows - first < kTile ? kRows - first : kTile;
      s.in[0].data_vxlmqx_col = from_keys
                                    ? reinterpret_cast<ub1 *>(s.rotating_keys4.data() + first)
                                    : reinterpret_cast<ub1 *>(const_cast<sb8 *>(keys + first));
      s.in[1].data_vxlmqx_col = reinterpret_cast<ub1 *>(s.vals.data() + first);
      s.in[2].data_vxlmqx_col = const_cast<ub1 *>(hashes + size_t{first} * hash_bytes);
      benchmark::DoNotOptimize(vxlmqxop_grpby2_do_tile(&s.args, &s.st, n));
    }
    checksum += static_cast<ub8>(s.ht_sum[7]) + static_cast<ub8>(s.ht_cnt[7]);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(checksum);
  state.counters["groups"] = s.st.num_bkts_filled_vxlmqxop_gby_st;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_GroupByOperatorTiles)
    ->Args({1024, 0, 0})
    ->Args({32768, 1, 0})
    ->Args({2048, 2, 0})
    ->Args({2048, 3, 0})
    ->Args({kWideBuckets, 4, 0})
    ->Args({kWideBuckets, 4, kWiderBits})
    ->Args({kWideBuckets, 5, 0})
    ->Unit(benchmark::kMillisecond);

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

// The bucket-and-key pass alone over a partition of the 100,000-group query as its rows come:
// v = i * 7 mod 100,000 for the keys whose wyhash64 falls in partition 0 of 16, SUM of a 4-byte
// value and COUNT, 6,250 groups in 16,384 table rows, each bucket held by the first key that
// reaches it. Unlike the operator's runs above, keys share buckets as the query's do. range(0):
// 0 the pass the node runs, 1 the one that asks for no row ahead; range(1): index bits beyond the
// table's rows (2: four times as many buckets, as over an overflow relation); range(2): 1 when a
// key whose bucket another key holds takes the partner bucket, as the operator's own index does,
// 0 when it spills (the body before). "spilled" is the fraction of rows spilled.
void BM_HashFoldPass(benchmark::State &state) {
  constexpr ub4 kKeys = 100'000, kBits = 14;
  const ub4 bits = kBits + static_cast<ub4>(state.range(1));
  const bool partner = state.range(2) != 0;
  std::vector<sb8> keys;
  std::vector<sb4> vals;
  for (ub4 i = 0; keys.size() < kRows / 16; i++) {
    const sb8 v = static_cast<sb8>((ub8{i} * 7) % kKeys);
    const ub8 h = vxlmpr_hash_fold_key(ub8{0}, v);
    if ((h >> 60) != 0) continue;
    keys.push_back(v);
    vals.push_back(static_cast<sb4>(i % 1000));
  }
  std::vector<ub4> bucket_row(1u << bits, kGbyFreeBucket);
  std::vector<sb8> table_keys;
  for (sb8 k : keys) {
    ub4 b = static_cast<ub4>((vxlmpr_hash_fold_key(ub8{0}, k) >> 4) & ((1u << bits) - 1));
    if (bucket_row[b] != kGbyFreeBucket && table_keys[bucket_row[b]] != k && partner)
      b = vxlmqxop_gby_partner(b);
    if (bucket_row[b] != kGbyFreeBucket) continue;
    bucket_row[b] = static_cast<ub4>(table_keys.size());
    table_keys.push_back(k);
  }
  const vxlmqxop_gby_hash_view_t view{bucket_row.data(),
                                      reinterpret_cast<const ub1 *>(table_keys.data()),
                                      (1u << bits) - 1, 4, partner};
  const vxlmqxop_gby_fold_kind kinds[2] = {VXLMQXOP_GBY_FOLD_SUM4, VXLMQXOP_GBY_FOLD_COUNT};
  const vxlmqxop_gby_hash_fold_fp pass =
      state.range(0) == 0 ? vxlmqxop_gby_hash_fold_get(VXLMPR_DTYPE_SB8, 8, 2, kinds)
                          : vxlmqxop_gby_hash_fold_plain_get(VXLMPR_DTYPE_SB8, 8, 2, kinds);
  std::vector<ub8> sum(table_keys.size() * (kGbyKeyMapSlotBytes / 8)), cnt(sum.size());
  std::vector<ub2> miss(kTile), spill(kTile);
  const ub4 n = static_cast<ub4>(keys.size());
  ub8 spilled = 0;
  for (auto _ : state) {
    spilled = 0;
    for (ub4 first = 0; first < n; first += kTile) {
      const ub4 rows = n - first < kTile ? n - first : kTile;
      const ub1 *in[2] = {reinterpret_cast<const ub1 *>(vals.data() + first), nullptr};
      ub1 *slots[2] = {reinterpret_cast<ub1 *>(sum.data()), reinterpret_cast<ub1 *>(cnt.data())};
      ub4 nspill = 0;
      bool over = false;
      benchmark::DoNotOptimize(pass(reinterpret_cast<const ub1 *>(keys.data() + first), rows, &view,
                                    in, slots, true, miss.data(), spill.data(), &nspill, &over));
      spilled += nspill;
    }
    benchmark::ClobberMemory();
  }
  state.counters["spilled"] = static_cast<double>(spilled) / n;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_HashFoldPass)
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, kWiderBits, 0})
    ->Args({0, 1, 1})
    ->Args({0, kWiderBits, 1})
    ->Args({0, 3, 1})
    ->Args({1, kWiderBits, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
