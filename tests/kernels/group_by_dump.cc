// Runs a multi-tile hash group-by through the group-by kernels with the test driver and prints
// the input rows, the rows that went to the spill tiles and the groups of the hash table, for
// group_by_check.py to compare with a dict group-by of the same rows.
//
// Keys: a nullable UB4, an SB2, a variable-length string (UB2 lengths; NULL is the all-ones
// length) and a padded string (1-byte lengths, 8-byte slots) under latin1_swedish_ci; the
// aggregates COUNT(the UB4 key) into UB8 and COUNT(*) into SB8. A fifth column carries the
// row's number through the spill. Few buckets, so rows collide and spill.
//
// Output lines (strings in hex, "-" for NULL):
//   ROW id k1_null k1 k2 k3 k4
//   SPILL id
//   GROUP k1_null k1 k2 k3 k4 count count_star
//   STATUS s   (the folded status of the start and of every tile)
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../support/grpby_driver.h"
#include "../support/splitmix.h"
#include "kernels/group_by/group_by_kernels.h"
#include "padded_stack.h"
#include "types/string_bridge.h"

namespace {

using vxltest::GbyDriver;
using vxltest::SplitMix64;

constexpr ub4 kTiles = 6, kRows = 700, kBuckets = 128, kSpillRows = 333;
constexpr ub4 kPadSlot = 8, kVmax = 6;
constexpr ub4 kLatin1CaseInsensitive = 8;
const char *const kWords[] = {"ab", "AB", "ab  ", "x", "", "Ab ", "q", "X "};
const char *const kVwords[] = {"ab", "AB", "", "xyz", "abc", "ab "};

std::string Hex(const ub1 *p, size_t n) {
  static const char *digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += digits[p[i] >> 4], s += digits[p[i] & 15];
  return s.empty() ? "=" : s;  // "=" stands for the empty string
}
std::string HexOf(const char *s) {
  return s == nullptr ? "-" : Hex(reinterpret_cast<const ub1 *>(s), strlen(s));
}

// A fixed-width column of n values of w bytes, with a NULL vector whose rows start at `start`.
struct Fixed {
  std::vector<ub1> data, nulls;
  vxlmqx_col_t col{};
  Fixed(size_t w, ub4 n, ub4 start, bool has_nulls) : data(w * n + 1), nulls((start + n) / 8 + 2) {
    col.data_vxlmqx_col = data.data() + 1;
    col.has_nulls_vxlmqx_col = has_nulls;
    col.nullbitvec_vxlmqx_col = nulls.data() + nulls.size();
    col.nullbitvec_startidx_vxlmqx_col = start;
  }
};

// Slots of w bytes with a length array of L-byte entries (a variable-length key's table column
// and spill column).
struct Slots {
  std::vector<ub1> data, la;
  vxlmqx_col_t col{};
  Slots(size_t w, ub4 n, size_t L) : data(w * n), la(L * n) {
    col.data_vxlmqx_col = data.data();
    col.la_vxlmqx_col = la.data();
    col.pad_vxlmqx_col = static_cast<ub4>(w);
  }
  std::string Text(ub4 k) const {
    ub2 len;
    memcpy(&len, la.data() + 2 * k, 2);
    if (len == 0xFFFF) return "-";
    return Hex(data.data() + k * col.pad_vxlmqx_col, len);
  }
};

std::string PaddedText(const ub1 *slot) {
  return slot[0] == 0xFF ? "-" : Hex(slot + 1, slot[0]);
}

}  // namespace

int main() {
  vxlmpr_ctx_t reg{};
  vxlmpr_grpby_agg_init_fp_init(&reg);
  vxlmpr_grpby_insert_fp_init(&reg);
  vxlmpr_grpby_insert_vlen_fp_init(&reg);
  vxlmpr_grpby_recheck_fp_init(&reg);
  vxlmpr_grpby_recheck_vlen_fp_init(&reg);
  vxlmpr_grpby_spill_fp_init(&reg);
  vxlmpr_grpby_spill_vlen_fp_init(&reg);
  vxlmpr_grpby_agg_cnt_fp_init(&reg);
  if (vxlostr_get_charset_by_id(kLatin1CaseInsensitive) == nullptr) {
    printf("NOCOLLATION\n");
    return 1;
  }
  vxltest::PaddedStack stack(8 * kPadSlot, 1, kLatin1CaseInsensitive);

  Fixed h1(4, kBuckets, 0, true), h2(2, kBuckets, 0, false), h4(kPadSlot, kBuckets, 0, false);
  Slots h3(kVmax, kBuckets, 2);
  h4.col.encstack_vxlmqx_col = stack.ehs();
  Fixed count(8, kBuckets, 0, false), count_star(8, kBuckets, 0, false);
  Fixed s1(4, kSpillRows, 0, true), s2(2, kSpillRows, 0, false), s4(kPadSlot, kSpillRows, 0, false);
  Fixed s5(4, kSpillRows, 0, false);
  Slots s3(kVmax, kSpillRows, 2);
  s4.col.encstack_vxlmqx_col = stack.ehs();

  GbyDriver d(kBuckets - 1, 0, kRows);
  d.keys = {{0, vxlmpr_grpby_insert_fp_get(&reg, VXLMPR_DTYPE_UB4, 1),
             vxlmpr_grpby_recheck_fp_get(&reg, VXLMPR_DTYPE_UB4, 1), 0},
            {1, vxlmpr_grpby_insert_fp_get(&reg, VXLMPR_DTYPE_SB2, 0),
             vxlmpr_grpby_recheck_fp_get(&reg, VXLMPR_DTYPE_SB2, 0), 0},
            {2, vxlmpr_grpby_insert_vlen_fp_get(&reg, 1, VXLMPR_GRPBY_INSERT_VLEN_PLATYPE_UB4),
             vxlmpr_grpby_recheck_vlen_fp_get(&reg, 1), kVmax},
            {3, vxlmpr_grpby_insert_fp_get(&reg, VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, 0),
             vxlmpr_grpby_recheck_fp_get(&reg, VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, 0), 0}};
  d.aggs = {{0, vxlmpr_grpby_agg_init_fp_get(&reg, VXLMPR_DTYPE_UB8, VXLOQC_OPT_TYPE_CO, 1),
             vxlmpr_grpby_agg_cnt_fp_get(&reg, VXLMPR_DTYPE_UB8, 1)},
            {4, vxlmpr_grpby_agg_init_fp_get(&reg, VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_COSTR, 0),
             vxlmpr_grpby_agg_cnt_fp_get(&reg, VXLMPR_DTYPE_SB8, 0)}};
  d.spill_cols = {{vxlmpr_grpby_spill_fp_get(&reg, VXLMPR_DTYPE_UB4, 1), 0},
                  {vxlmpr_grpby_spill_fp_get(&reg, VXLMPR_DTYPE_SB2, 0), 0},
                  {vxlmpr_grpby_spill_vlen_fp_get(&reg, 1, 2), kVmax},
                  {vxlmpr_grpby_spill_fp_get(&reg, VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, 0), 0},
                  {vxlmpr_grpby_spill_fp_get(&reg, VXLMPR_DTYPE_UB4, 0), 0}};
  d.ht_key_cols = {&h1.col, &h2.col, &h3.col, &h4.col};
  d.ht_agg_cols = {&count.col, &count_star.col};
  d.spill_tile = {&s1.col, &s2.col, &s3.col, &s4.col, &s5.col};
  d.spill_capacity = kSpillRows;
  // A full spill tile: its rows' numbers (the other columns are the input's, checked by the
  // kernel tests).
  d.on_spill_full = [&](ub4 n) {
    for (ub4 q = 0; q < n; ++q) {
      ub4 id;
      memcpy(&id, s5.col.data_vxlmqx_col + 4 * q, 4);
      printf("SPILL %u\n", id);
    }
  };
  printf("STATUS %u\n", d.Start());

  SplitMix64 rng(20261217);
  ub4 next_id = 0;
  for (ub4 tile = 0; tile < kTiles; ++tile) {
    const ub4 start = 5 * tile;
    Fixed c1(4, kRows, start, true), c2(2, kRows, 0, false), c4(kPadSlot, kRows, 0, false);
    Fixed c5(4, kRows, 0, false);
    c4.col.encstack_vxlmqx_col = stack.ehs();
    // The variable-length column: lengths (UB2) and 4-byte offsets into packed bytes.
    std::vector<ub1> vdata, vla(2 * kRows), vpla(4 * kRows);
    std::vector<ub8> hashes(kRows);
    for (ub4 i = 0; i < kRows; ++i) {
      const bool k1_null = rng.Below(6) == 0;
      const ub4 k1 = k1_null ? 0 : static_cast<ub4>(rng.Below(3));  // hashing zeroes NULLs
      const sb2 k2 = static_cast<sb2>(static_cast<int>(rng.Below(2)) - 1);
      const char *k3 = rng.Below(8) == 0 ? nullptr : kVwords[rng.Below(6)];
      const char *k4 = rng.Below(9) == 0 ? nullptr : kWords[rng.Below(8)];
      const ub4 id = next_id++;
      memcpy(c1.col.data_vxlmqx_col + 4 * i, &k1, 4);
      if (k1_null) vxlmqxra2_bv_bitset(c1.col.nullbitvec_vxlmqx_col, start + i);
      memcpy(c2.col.data_vxlmqx_col + 2 * i, &k2, 2);
      const ub2 len = k3 == nullptr ? 0xFFFF : static_cast<ub2>(strlen(k3));
      const ub4 off = static_cast<ub4>(vdata.size());
      memcpy(vla.data() + 2 * i, &len, 2);
      memcpy(vpla.data() + 4 * i, &off, 4);
      if (k3 != nullptr) vdata.insert(vdata.end(), k3, k3 + strlen(k3));
      ub1 *slot = c4.col.data_vxlmqx_col + kPadSlot * i;
      memset(slot, ' ', kPadSlot);
      slot[0] = k4 == nullptr ? 0xFF : static_cast<ub1>(strlen(k4));
      if (k4 != nullptr) memcpy(slot + 1, k4, strlen(k4));
      memcpy(c5.col.data_vxlmqx_col + 4 * i, &id, 4);
      // The hash of the key as the collation sees it: the padded key folded and trimmed.
      std::string fold = k4 == nullptr ? "N" : "V";
      for (const char *c = k4; c != nullptr && *c; ++c)
        fold += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
      while (fold.size() > 1 && fold.back() == ' ') fold.pop_back();
      hashes[i] = std::hash<std::string>{}(std::to_string(k1_null) + "|" + std::to_string(k1) +
                                           "|" + std::to_string(k2) + "|" + HexOf(k3) + "|" + fold);
      printf("ROW %u %d %u %d %s %s\n", id, k1_null ? 1 : 0, k1, k2, HexOf(k3).c_str(),
             HexOf(k4).c_str());
    }
    vdata.push_back(0);
    vxlmqx_col_t c3{};
    c3.data_vxlmqx_col = vdata.data();
    c3.la_vxlmqx_col = vla.data();
    c3.pla_vxlmqx_col = vpla.data();
    vxlmqx_col_t *in[] = {&c1.col, &c2.col, &c3, &c4.col, &c5.col};
    printf("STATUS %u\n", d.Tile(in, hashes.data(), kRows));
  }
  d.on_spill_full(d.spill_fill());

  for (ub4 k = 0; k < kBuckets; ++k) {
    if (!d.Occupied(k)) continue;
    ub4 k1;
    sb2 k2;
    ub8 c, cs;
    memcpy(&k1, h1.col.data_vxlmqx_col + 4 * k, 4);
    memcpy(&k2, h2.col.data_vxlmqx_col + 2 * k, 2);
    memcpy(&c, count.col.data_vxlmqx_col + 8 * k, 8);
    memcpy(&cs, count_star.col.data_vxlmqx_col + 8 * k, 8);
    printf("GROUP %d %u %d %s %s %llu %llu\n",
           vxlmqxra2_bv_bittest(h1.col.nullbitvec_vxlmqx_col, k), k1, k2, h3.Text(k).c_str(),
           PaddedText(h4.col.data_vxlmqx_col + kPadSlot * k).c_str(),
           static_cast<unsigned long long>(c), static_cast<unsigned long long>(cs));
  }
  vxlmpr_grpby_agg_init_fp_destroy(&reg);
  vxlmpr_grpby_insert_fp_destroy(&reg);
  vxlmpr_grpby_insert_vlen_fp_destroy(&reg);
  vxlmpr_grpby_recheck_fp_destroy(&reg);
  vxlmpr_grpby_recheck_vlen_fp_destroy(&reg);
  vxlmpr_grpby_spill_fp_destroy(&reg);
  vxlmpr_grpby_spill_vlen_fp_destroy(&reg);
  vxlmpr_grpby_agg_cnt_fp_destroy(&reg);
  return 0;
}
