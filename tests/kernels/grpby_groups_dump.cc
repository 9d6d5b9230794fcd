// A group-by over five input tiles through the test driver of the group-by operator
// (tests/support/grpby_driver.h), its aggregates folded by the MIN, MAX and SUM kernels, for
// grpby_groups_check.py to compare with a Python group-by of the same rows:
//
//   ROW key sum_null sum min_null min max dec_null dec.. dict_null code sub pad_null pad dbl cnt
//   GROUP key then, per aggregate, its NULL bit and value (see Agg below)
//   STATUS s SPILLED n INPUT_UNCHANGED 0|1
//
// The aggregates, over one UB4 key (hash = key, one bucket a key: nothing spills; a few keys
// come with NULL arguments only):
//   SUM SB4 -> SB8, MIN UB2 -> SB4, MAX SB8 -> DSB16, SUM DSB16 -> DSB32, MIN DICT_2_1,
//   MAX PVCHAR_LTYPE_UB1 (binary collation) into a PVCHAR_LTYPE_UB2 column, MAX DOUBLE and
//   SUM UB1 -> UB8 (a nullable-FALSE kernel into a column with NULL bits). The SB4, UB2,
//   DSB16, dictionary and padded inputs have NULL vectors (start index 17 times the tile's
//   number); their kernels are the nullable ones. Padded strings print as hex, "-" when empty.
//
// The slot start values, key insertion and recheck are the group-by families' own; the spill
// step only counts. Fixed seed.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../support/grpby_driver.h"
#include "../support/splitmix.h"
#include "kernels/group_by/group_by_kernels.h"
#include "kernels/group_by/grpby_aggregate.h"
#include "types/decimal.h"
#include "types/encoding.h"

namespace {

constexpr ub4 kBuckets = 256;
constexpr ub4 kTiles = 5;
constexpr ub4 kTileRows = 1000;
constexpr ub4 kKeys = 150;
constexpr ub4 kPadWidth = 10;  // bytes of a padded slot, its one-byte length included
constexpr ub4 kBinary = 63;

vxltest::SplitMix64 g_rng(0x6C0C);
ub4 g_spilled = 0;

// Nothing may spill (one bucket a key): the spill step only counts.
ub1 SpillRows(vxlmqx_col_t *, vxlmqx_col_t *, ub4 n, ub4, const ub2 *, ub4, ub2) {
  g_spilled += n;
  return VXLMPR_DTYPE_RET_OK;
}

// ---- Columns ----

struct Column {
  std::vector<ub1> data;
  std::vector<ub1> nulls;
  vxlmqx_col_t col{};
  Column(size_t bytes, bool has_nulls, size_t null_bits)
      : data(bytes + 1), nulls(null_bits / 8 + 9) {
    col.data_vxlmqx_col = data.data() + 1;  // odd: nothing may assume alignment
    col.has_nulls_vxlmqx_col = has_nulls;
    col.nullbitvec_vxlmqx_col = nulls.data() + nulls.size();
  }
  bool Null(ub4 bit) const {
    return col.has_nulls_vxlmqx_col && vxlmqxra2_bv_bittest(col.nullbitvec_vxlmqx_col, bit);
  }
};

void PrintPadded(const ub1 *p, ub8 len) {
  if (len == 0) {
    printf(" -");
    return;
  }
  printf(" ");
  for (ub8 i = 0; i < len; ++i) printf("%02x", p[1 + i]);
}
void PrintDouble(double d) {
  if (std::isnan(d))
    printf(" nan");
  else if (std::isinf(d))
    printf(d > 0 ? " inf" : " -inf");
  else
    printf(" %a", d);
}
template <size_t N>
void PrintLimbs(const ub1 *p) {
  for (size_t i = 0; i < N; ++i) {
    sb4 l;
    memcpy(&l, p + 4 * i, 4);
    printf(" %d", l);
  }
}

}  // namespace

int main() {
  vxlmpr_ctx_t reg{};
  vxlmpr_grpby_agg_min_max_fp_init(&reg);
  vxlmpr_grpby_agg_sum_fp_init(&reg);
  vxlmpr_grpby_agg_init_fp_init(&reg);
  vxlmpr_grpby_insert_fp_init(&reg);
  vxlmpr_grpby_recheck_fp_init(&reg);
  auto start = [&](vxlmpr_dtype t, vxloqc_opt_type op) {
    return vxlmpr_grpby_agg_init_fp_get(&reg, t, op, 1);
  };
  auto mm = [&](vxlmpr_dtype a, vxlmpr_dtype b, vxloqc_opt_type op, ub4 n) {
    return vxlmpr_grpby_agg_min_max_fp_get(&reg, a, b, op, n);
  };
  auto sum = [&](vxlmpr_dtype a, vxlmpr_dtype b, ub4 n) {
    return vxlmpr_grpby_agg_sum_fp_get(&reg, a, b, n);
  };
  ub4 pvar_hdr_storage[64] = {};
  vxlotp_eh_pvar &hdr = *reinterpret_cast<vxlotp_eh_pvar *>(pvar_hdr_storage);
  hdr.hdr_vxlotp_eh_pvar.type_vxlotp_eh = VXLOTP_ETYPE_PVAR;
  hdr.max_width_vxlotp_eh_pvar = kPadWidth;
  hdr.length_width_vxlotp_eh_pvar = static_cast<vxlotp_lwidth>(1);
  hdr.charset_id_vxlotp_eh_pvar = kBinary;
  alignas(8) ub1 ehs_buf[sizeof(vxlotp_ehs) + sizeof(void *)] = {};
  auto *ehs = reinterpret_cast<vxlotp_ehs *>(ehs_buf);
  ehs->nenc_vxlotp_ehs = 1;
  ehs->width_vxlotp_ehs = 8 * kPadWidth - 3;
  ehs->encs_vxlotp_ehs[0] = &hdr.hdr_vxlotp_eh_pvar;

  vxltest::GbyDriver drv(kBuckets - 1, 0, kTileRows);
  drv.keys.push_back({0, vxlmpr_grpby_insert_fp_get(&reg, VXLMPR_DTYPE_UB4, 0),
                      vxlmpr_grpby_recheck_fp_get(&reg, VXLMPR_DTYPE_UB4, 0), 0});
  // Input columns: 0 key, 1 SB4, 2 UB2, 3 SB8, 4 DSB16, 5 DICT_2_1, 6 padded, 7 DOUBLE, 8 UB1.
  drv.aggs = {
      {1, start(VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_SM), sum(VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, 1)},
      {2, start(VXLMPR_DTYPE_SB4, VXLOQC_OPT_TYPE_MN),
       mm(VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_SB4, VXLOQC_OPT_TYPE_MN, 1)},
      {3, start(VXLMPR_DTYPE_DSB16, VXLOQC_OPT_TYPE_MX),
       mm(VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DSB16, VXLOQC_OPT_TYPE_MX, 0)},
      {4, start(VXLMPR_DTYPE_DSB32, VXLOQC_OPT_TYPE_SM),
       sum(VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32, 1)},
      {5, start(VXLMPR_DTYPE_DICT_2_1, VXLOQC_OPT_TYPE_MN),
       mm(VXLMPR_DTYPE_DICT_2_1, VXLMPR_DTYPE_DICT_2_1, VXLOQC_OPT_TYPE_MN, 1)},
      {6, start(VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, VXLOQC_OPT_TYPE_MX),
       mm(VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, VXLOQC_OPT_TYPE_MX, 1)},
      {7, start(VXLMPR_DTYPE_DOUBLE, VXLOQC_OPT_TYPE_MX),
       mm(VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DOUBLE, VXLOQC_OPT_TYPE_MX, 0)},
      {8, start(VXLMPR_DTYPE_UB8, VXLOQC_OPT_TYPE_SM), sum(VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB8, 0)}};
  for (ub4 c = 0; c < 9; ++c) drv.spill_cols.push_back({&SpillRows, 0});
  drv.spill_capacity = kTileRows;
  drv.spill_tile.assign(9, nullptr);
  // The hash table: one key column and eight aggregate columns, all with NULL bits.
  const size_t widths[] = {8, 4, 16, 32, 3, kPadWidth, 8, 8};
  Column ht_key(4 * kBuckets, false, kBuckets);
  std::vector<Column> ht_aggs;
  for (size_t w : widths) ht_aggs.emplace_back(w * kBuckets, true, kBuckets);
  ht_aggs[5].col.encstack_vxlmqx_col = ehs;  // the padded column's slot width
  drv.ht_key_cols = {&ht_key.col};
  for (Column &c : ht_aggs) drv.ht_agg_cols.push_back(&c.col);
  ub1 status = drv.Start();

  const size_t in_widths[] = {4, 4, 2, 8, 16, 3, kPadWidth, 8, 1};
  const bool in_nulls[] = {false, true, true, false, true, true, true, false, false};
  bool unchanged = true;
  for (ub4 t = 0; t < kTiles; ++t) {
    const ub4 nrows = kTileRows - static_cast<ub4>(g_rng.Below(200));
    const ub4 start = 17 * t;
    std::vector<Column> in;
    for (ub4 c = 0; c < 9; ++c) {
      in.emplace_back(in_widths[c] * nrows, in_nulls[c], start + nrows);
      in[c].col.nullbitvec_startidx_vxlmqx_col = start;
      if (in_nulls[c])
        for (ub1 &b : in[c].nulls) b = static_cast<ub1>(g_rng.Next() & g_rng.Next());
    }
    in[6].col.encstack_vxlmqx_col = ehs;
    std::vector<ub8> hashes(nrows);
    for (ub4 r = 0; r < nrows; ++r) {
      // A few keys come only with NULL arguments: their nullable aggregates stay NULL.
      const bool null_key = g_rng.Below(100) == 0;
      const ub4 key = null_key ? kKeys + static_cast<ub4>(g_rng.Below(4))
                               : static_cast<ub4>(g_rng.Below(kKeys));
      for (ub4 c = 0; c < 9; ++c)
        if (in_nulls[c] && null_key)
          vxlmqxra2_bv_bitset(in[c].col.nullbitvec_vxlmqx_col, start + r);
      hashes[r] = key;
      memcpy(in[0].col.data_vxlmqx_col + 4 * r, &key, 4);
      const sb4 v1 = static_cast<sb4>(g_rng.Next());
      memcpy(in[1].col.data_vxlmqx_col + 4 * r, &v1, 4);
      const ub2 v2 = static_cast<ub2>(g_rng.Next());
      memcpy(in[2].col.data_vxlmqx_col + 2 * r, &v2, 2);
      const sb8 v3 = static_cast<sb8>(g_rng.Next());
      memcpy(in[3].col.data_vxlmqx_col + 8 * r, &v3, 8);
      sb4 limbs[4];
      const bool neg = g_rng.Below(2) != 0;
      for (sb4 &l : limbs) l = static_cast<sb4>(g_rng.Below(1000000000)) * (neg ? -1 : 1);
      memcpy(in[4].col.data_vxlmqx_col + 16 * r, limbs, 16);
      const ub1 dict[3] = {static_cast<ub1>(g_rng.Below(4)), static_cast<ub1>(g_rng.Below(3)),
                           static_cast<ub1>(g_rng.Next())};
      memcpy(in[5].col.data_vxlmqx_col + 3 * r, dict, 3);
      ub1 *pad = in[6].col.data_vxlmqx_col + kPadWidth * r;
      memset(pad, 'z', kPadWidth);
      pad[0] = static_cast<ub1>(g_rng.Below(kPadWidth));
      for (ub4 i = 0; i < pad[0]; ++i) pad[1 + i] = static_cast<ub1>("abc \xe9"[g_rng.Below(5)]);
      const double specials[] = {NAN, INFINITY, -INFINITY, 0.0, -0.0};
      const double v7 = g_rng.Below(8) == 0
                            ? specials[g_rng.Below(5)]
                            : static_cast<double>(static_cast<sb8>(g_rng.Next())) / 7;
      memcpy(in[7].col.data_vxlmqx_col + 8 * r, &v7, 8);
      in[8].col.data_vxlmqx_col[r] = static_cast<ub1>(g_rng.Next());
    }
    std::vector<std::vector<ub1>> before;
    for (const Column &c : in) before.push_back(c.data), before.push_back(c.nulls);
    std::vector<vxlmqx_col_t *> cols;
    for (Column &c : in) cols.push_back(&c.col);
    status = vxltest::FoldStatus(status, drv.Tile(cols.data(), hashes.data(), nrows));
    for (size_t c = 0; c < in.size(); ++c)
      unchanged &= before[2 * c] == in[c].data && before[2 * c + 1] == in[c].nulls;
    for (ub4 r = 0; r < nrows; ++r) {
      ub4 key;
      memcpy(&key, in[0].col.data_vxlmqx_col + 4 * r, 4);
      sb4 v1;
      memcpy(&v1, in[1].col.data_vxlmqx_col + 4 * r, 4);
      ub2 v2;
      memcpy(&v2, in[2].col.data_vxlmqx_col + 2 * r, 2);
      sb8 v3;
      memcpy(&v3, in[3].col.data_vxlmqx_col + 8 * r, 8);
      printf("ROW %u %d %d %d %u %" PRId64 " %d", key, in[1].Null(start + r), v1,
             in[2].Null(start + r), v2, static_cast<int64_t>(v3), in[4].Null(start + r));
      PrintLimbs<4>(in[4].col.data_vxlmqx_col + 16 * r);
      const ub1 *d = in[5].col.data_vxlmqx_col + 3 * r;
      printf(" %d %u %u %d", in[5].Null(start + r), d[0] | (d[1] << 8), d[2],
             in[6].Null(start + r));
      const ub1 *pad = in[6].col.data_vxlmqx_col + kPadWidth * r;
      PrintPadded(pad, pad[0]);
      double v7;
      memcpy(&v7, in[7].col.data_vxlmqx_col + 8 * r, 8);
      PrintDouble(v7);
      printf(" %u\n", in[8].col.data_vxlmqx_col[r]);
    }
  }
  for (ub4 b = 0; b < kBuckets; ++b) {
    if (!drv.Occupied(b)) continue;
    ub4 key;
    memcpy(&key, ht_key.col.data_vxlmqx_col + 4 * b, 4);
    auto null = [&](ub4 a) { return static_cast<int>(ht_aggs[a].Null(b)); };
    auto at = [&](ub4 a) { return ht_aggs[a].col.data_vxlmqx_col + widths[a] * b; };
    sb8 a0;
    memcpy(&a0, at(0), 8);
    sb4 a1;
    memcpy(&a1, at(1), 4);
    printf("GROUP %u %d %" PRId64 " %d %d %d", key, null(0), static_cast<int64_t>(a0), null(1), a1,
           null(2));
    PrintLimbs<4>(at(2));
    printf(" %d", null(3));
    PrintLimbs<8>(at(3));
    printf(" %d %u %u %d", null(4), at(4)[0] | (at(4)[1] << 8), at(4)[2], null(5));
    PrintPadded(at(5), at(5)[0] == 0xff ? 0 : at(5)[0]);
    double a6;
    memcpy(&a6, at(6), 8);
    printf(" %d", null(6));
    PrintDouble(a6);
    ub8 a7;
    memcpy(&a7, at(7), 8);
    printf(" %d %" PRIu64 "\n", null(7), static_cast<uint64_t>(a7));
  }
  printf("STATUS %u SPILLED %u INPUT_UNCHANGED %d\n", status, g_spilled, unchanged ? 1 : 0);
  vxlmpr_grpby_agg_min_max_fp_destroy(&reg);
  vxlmpr_grpby_agg_sum_fp_destroy(&reg);
  vxlmpr_grpby_agg_init_fp_destroy(&reg);
  vxlmpr_grpby_insert_fp_destroy(&reg);
  vxlmpr_grpby_recheck_fp_destroy(&reg);
  return 0;
}
