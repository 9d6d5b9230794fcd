// The placing passes of a group-by tile: the two folding passes, instantiated per key width and
// pair of folds and handed out by table, and the hash path's findpos, instantiated per hash
// width, bucket form, runs, keyed and key width.
#include "qexec/ops/group_by_placing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "kernel_framework/group_fold_loops.h"
#include "kernel_framework/hash_kernels.h"
#include "kernel_framework/tile_column.h"
#include "kernel_framework/unaligned.h"
#include "kernels/aggregate/aggregate_steps.h"
#include "qexec/access/accessor_platform.h"

namespace {

// The aggregates a pass adds, one struct per fold: Fold adds row r of the argument into the
// group's slot at byte offset `at`, the same step as the aggregate's kernel takes.
struct NoFold {
  static constexpr size_t kBytes = 0;
  static void Fold(const ub1 *, ub4, ub1 *, size_t, bool &) {}
};

template <class In>
struct SumFold {
  static constexpr size_t kBytes = sizeof(In);
  static void Fold(const ub1 *in, ub4 r, ub1 *slots, size_t at, bool &over) {
    ub1 *slot = slots + at;
    sb8 sum = vxlmpr_mem::Load<sb8>(slot);
    if (vxlmpr_agg::NumericSumStep<In, sb8>::Apply(in + size_t{r} * sizeof(In), sum)) [[unlikely]]
      over = true;
    vxlmpr_mem::Store(slot, sum);
  }
};

struct CountFold {
  static constexpr size_t kBytes = 0;  // only the rows are counted: the argument has no NULLs
  static void Fold(const ub1 *, ub4, ub1 *slots, size_t at, bool &) {
    ub1 *slot = slots + at;
    vxlmpr_mem::Store(slot, vxlmpr_agg::CountStep<ub8>::Add(vxlmpr_mem::Load<ub8>(slot), 1));
  }
};

// The rows of a tile, each handed to place(first, k, v0, v1, j): row first + j, its key and
// values read from its block's own pointers (a block's rows are reached at fixed offsets,
// without working out each row's address). ahead: the tile is read from memory, and the lines
// a block will read are asked for a block at a time.
template <class K, class F0, class F1, class Place>
__attribute__((always_inline)) inline void PlaceRows(const ub1 *keys, ub4 nrows, const ub1 *in0,
                                                     const ub1 *in1, bool ahead, Place &&place) {
  const auto block = [&](ub4 first) {
    return std::tuple{keys + size_t{first} * sizeof(K), in0 + size_t{first} * F0::kBytes,
                      in1 + size_t{first} * F1::kBytes};
  };
  ub4 r0 = 0;
  if (ahead) {
    // (A block unrolled by 4, or not at all: the bucket-and-key pass 1.2x slower.)
    for (; r0 + kGbyPlaceBlock <= nrows; r0 += kGbyPlaceBlock) {
      const auto [k, v0, v1] = block(r0);
      vxlmpr_mem::PrefetchAhead(k, kGbyPlaceBlock * sizeof(K));
      if constexpr (F0::kBytes > 0) vxlmpr_mem::PrefetchAhead(v0, kGbyPlaceBlock * F0::kBytes);
      if constexpr (F1::kBytes > 0) vxlmpr_mem::PrefetchAhead(v1, kGbyPlaceBlock * F1::kBytes);
#pragma GCC unroll 8
      for (ub4 j = 0; j < kGbyPlaceBlock; j++) place(r0, k, v0, v1, j);
    }
  }
  const auto [k, v0, v1] = block(r0);
  for (ub4 j = 0; r0 + j < nrows; j++) place(r0, k, v0, v1, j);
}

// K: the key's unsigned type. The pointers and the window are held in locals: a slot is written
// through a byte pointer, which could alias anything the loop would otherwise read again.
template <class K, class F0, class F1>
ub4 PlaceFold(const ub1 *keys, ub4 nrows, const vxlmqxop_gby_key_map_t *m, const ub1 *const *in,
              ub1 *const *slots, bool ahead, ub2 *miss, bool *over) {
  if (vxlmqxop_gby_in_runs<K>(keys, nrows)) return kGbyNotPlaced;
  const ub4 *const map = m->rows_vxlmqxop_gby_key_map;
  const K base = static_cast<K>(m->base_vxlmqxop_gby_key_map);
  const ub1 *const in0 = in[0], *const in1 = in[1];
  ub1 *const s0 = slots[0], *const s1 = slots[1];
  ub4 nmiss = 0;
  bool ov = false;
  const auto place = [&](ub4 first, const ub1 *k, const ub1 *v0, const ub1 *v1, ub4 j)
      __attribute__((always_inline)) {
    const ub4 d = vxlmqxop_gby_key_map_distance<K>(k, j, base);
    ub4 g = kGbyKeyMapFree;
    if (d < kGbyKeyMapSize) [[likely]]
      g = map[d];
    if (g == kGbyKeyMapFree) [[unlikely]] {
      miss[nmiss++] = static_cast<ub2>(first + j);
      return;
    }
    F0::Fold(v0, j, s0, g, ov);  // g: the group's slot offset
    F1::Fold(v1, j, s1, g, ov);
  };
  PlaceRows<K, F0, F1>(keys, nrows, in0, in1, ahead, place);
  if (ov) *over = true;
  return nmiss;
}

template <vxlmqxop_gby_fold_kind kKind>
using FoldFor = std::conditional_t<
    kKind == VXLMQXOP_GBY_FOLD_SUM4, SumFold<sb4>,
    std::conditional_t<kKind == VXLMQXOP_GBY_FOLD_SUM8, SumFold<sb8>,
                       std::conditional_t<kKind == VXLMQXOP_GBY_FOLD_COUNT, CountFold, NoFold>>>;

// The passes by key width (1, 2, 4 bytes), first fold (SUM4, SUM8, COUNT) and second fold
// (none, SUM4, SUM8, COUNT).
constexpr ub4 kFirstKinds = 3, kSecondKinds = 4;

template <class K, size_t... I>
constexpr auto PassesFor(std::index_sequence<I...>) {
  return std::array<vxlmqxop_gby_place_fold_fp, sizeof...(I)>{
      &PlaceFold<K, FoldFor<static_cast<vxlmqxop_gby_fold_kind>(I / kSecondKinds + 1)>,
                 FoldFor<static_cast<vxlmqxop_gby_fold_kind>(I % kSecondKinds)>>...};
}
constexpr auto kPasses1 = PassesFor<ub1>(std::make_index_sequence<kFirstKinds * kSecondKinds>{});
constexpr auto kPasses2 = PassesFor<ub2>(std::make_index_sequence<kFirstKinds * kSecondKinds>{});
constexpr auto kPasses4 = PassesFor<ub4>(std::make_index_sequence<kFirstKinds * kSecondKinds>{});

// Rows ahead of the bucket-and-key pass whose bucket it works out and asks for: a row's bucket
// then waits on no hash and no miss of its own, and the group's loads behind it start at once.
// A power of two. (Asking for the group's key and slots as well, half as far ahead, lost more
// to the extra loads than it saved, the tables of a partition's groups being mostly cached.
// 8 rows ahead ran 7% slower in BM_HashFoldPass, 32 and 64 no faster.)
constexpr ub4 kHashFoldAhead = 16;

// K: the key's type, H: the hash's (the key folded as the reader folds it). As PlaceFold, with
// the group found by the key's bucket and the table's key of that group compared with the row's.
// kAhead: the rows ahead whose buckets are worked out and asked for (0: none, each row's bucket
// made as its row is placed); ring[r % kAhead] holds row r's bucket until row r is placed.
// (A group's key, SUM and COUNT in one 32-byte record, in a plain loop: -7% to +16%, noise.)
template <class K, class H, class F0, class F1, ub4 kAhead = kHashFoldAhead>
ub4 HashFold(const ub1 *keys, ub4 nrows, const vxlmqxop_gby_hash_view_t *t, const ub1 *const *in,
             ub1 *const *slots, bool ahead, ub2 *miss, ub2 *spill, ub4 *nspill, bool *over) {
  static_assert((kAhead & (kAhead - 1)) == 0);
  if (vxlmqxop_gby_in_runs<K>(keys, nrows)) return kGbyNotPlaced;
  const ub4 *const bucket_row = t->bucket_row;
  const ub1 *const table_keys = t->table_keys;
  const ub8 bucket_bits = t->bucket_bits;
  const ub4 shift = t->shift;
  const bool partner = t->partner && bucket_bits > 0;
  const ub1 *const in0 = in[0], *const in1 = in[1];
  ub1 *const s0 = slots[0], *const s1 = slots[1];
  ub4 nmiss = 0, ns = 0;
  bool ov = false;
  const auto bucket_of = [&](ub4 r) __attribute__((always_inline)) {
    const H h = vxlmpr_hash_fold_key(H{0}, vxlmpr_mem::Load<K>(keys + sizeof(K) * r));
    return static_cast<ub4>((static_cast<ub8>(h) >> shift) & bucket_bits);
  };
  ub4 ring[kAhead > 0 ? kAhead : 1];
  if constexpr (kAhead > 0)
    for (ub4 r = 0; r < kAhead && r < nrows; r++) {
      ring[r] = bucket_of(r);
      __builtin_prefetch(bucket_row + ring[r]);
    }
  const auto place = [&](ub4 first, const ub1 *k, const ub1 *v0, const ub1 *v1, ub4 j)
      __attribute__((always_inline)) {
    const K key = vxlmpr_mem::Load<K>(k + sizeof(K) * j);
    ub4 b;
    if constexpr (kAhead > 0) {
      // (Without this test, by a loop of its own for the last kAhead rows or by working out the
      // last row's bucket again for them: 8-10% slower in BM_HashFoldPass.)
      const ub4 r = first + j;
      b = ring[r % kAhead];
      if (r + kAhead < nrows) {
        const ub4 next = bucket_of(r + kAhead);
        ring[r % kAhead] = next;
        __builtin_prefetch(bucket_row + next);
      }
    } else {
      b = bucket_of(first + j);
    }
    ub4 g = bucket_row[b];
    if (g == kGbyFreeBucket) [[unlikely]] {
      miss[nmiss++] = static_cast<ub2>(first + j);
      return;
    }
    // Another key's group: the hash path would spill the row, by its hash or by its recheck,
    // unless the partner bucket holds the key's group or is free (then the hash path opens it
    // there). A key of its own bucket's hash never stands in the partner, so comparing keys
    // here agrees with the hash path's compare of hashes.
    // (A branch-free spill, folding such rows as zeros, ran 1.7x slower in BM_HashFoldPass;
    // folding them into a scratch group that nothing reads, 1.3x: a row's slot address then
    // hangs on its key's compare, which a predicted branch does not wait for.)
    if (vxlmpr_mem::Load<K>(table_keys + sizeof(K) * size_t{g}) != key) [[unlikely]] {
      g = partner ? bucket_row[vxlmqxop_gby_partner(b)] : kGbyFreeBucket;
      if (partner && g == kGbyFreeBucket) {
        miss[nmiss++] = static_cast<ub2>(first + j);
        return;
      }
      if (g == kGbyFreeBucket || vxlmpr_mem::Load<K>(table_keys + sizeof(K) * size_t{g}) != key) {
        spill[ns++] = static_cast<ub2>(first + j);
        return;
      }
    }
    const size_t at = size_t{g} * kGbyKeyMapSlotBytes;
    F0::Fold(v0, j, s0, at, ov);
    F1::Fold(v1, j, s1, at, ov);
  };
  PlaceRows<K, F0, F1>(keys, nrows, in0, in1, ahead, place);
  if (ov) *over = true;
  *nspill = ns;
  return nmiss;
}

template <class K, class H, ub4 kAhead, size_t... I>
constexpr auto HashPassesFor(std::index_sequence<I...>) {
  return std::array<vxlmqxop_gby_hash_fold_fp, sizeof...(I)>{
      &HashFold<K, H, FoldFor<static_cast<vxlmqxop_gby_fold_kind>(I / kSecondKinds + 1)>,
                FoldFor<static_cast<vxlmqxop_gby_fold_kind>(I % kSecondKinds)>, kAhead>...};
}
template <class K, class H, ub4 kAhead = kHashFoldAhead>
constexpr auto kHashPasses =
    HashPassesFor<K, H, kAhead>(std::make_index_sequence<kFirstKinds * kSecondKinds>{});

// The pass of the folds of na aggregates in a table of passes: false when they have none.
bool pass_index(ub4 na, const vxlmqxop_gby_fold_kind *kinds, ub4 *i) {
  if (na < 1 || na > 2) return false;
  const ub4 first = kinds[0], second = na == 2 ? kinds[1] : VXLMQXOP_GBY_FOLD_NONE;
  if (first == VXLMQXOP_GBY_FOLD_NONE || first > kFirstKinds || (na == 2 && second == 0) ||
      second >= kSecondKinds)
    return false;
  *i = (first - 1) * kSecondKinds + second;
  return true;
}

// Every row's bucket from its hash (H: the hash column's width, widened): the first row of a
// free bucket opens a group in the table's next free row (insert list; the bucket points at
// that row and the row's hash is stored at once, so later rows of the tile see it), a row whose
// bucket's group has its hash goes to the recheck list, a row whose bucket's group has another
// hash to the spill list. A row's position is its group's table row. The groups stand in the
// table rows in the order they opened, not at their buckets: with few groups among many
// buckets the rows a tile touches stay a few dense lines instead of one line per group in
// every column. The bucket form is chosen once per tile, not per row.
// Not inlined into vxlmqxop_gby_findpos, whose other values would take the loop's registers. kRuns:
// a row with the hash of the row before it (keys that come in runs) takes that row's group
// without a look at the buckets, and is rechecked; chosen per tile, since for keys that do not
// repeat the test only adds to every row. kKeyed: the hash stands for the key (hash_is_key), so
// a row of its bucket's hash is of that group and goes to no recheck list. K: void when `values`
// is the tile's hash column; else `values` is the key column, of K values, and each row's hash
// is folded here as the reader would have (one pass over the keys instead of two).
template <class H, bool kPow2, bool kRuns, bool kKeyed, class K = void>
[[gnu::noinline]] void findpos(const ub1 *values, ub4 nrows, ub8 mask, ub4 shift, ub4 nbuckets,
                               ub4 *pos, vxlmqxop_gby_find_state_t &t, const ub2 *list) {
  static_assert(std::is_void_v<K> || !kKeyed || std::is_same_v<H, ub4>);
  ub4 nr = t.nrecheck, ns = t.nspill;
  ub2 *const rec = t.rec, *const spl = t.spl;
  const ub4 *const bucket_row = t.bucket_row;
  const ub8 *const ht_hash = t.ht_hash;
  // vxlmqxop_gby_find_ideal_ht_pos_bitwise with its masks folded into one: the bucket bits of
  // (h & mask) >> shift are those of h >> shift under mask >> shift.
  const ub8 bucket_bits = (mask >> shift) & (nbuckets - 1);
  const bool partner = kPow2 && t.partner && nbuckets >= 2;
  // The last row's hash and table row (kGbyFreeBucket: none to take).
  H last_h{};
  ub4 last_g = kGbyFreeBucket;
  // Row r placed (a return where a loop would move on to the next row).
  const auto place = [&](ub4 r) __attribute__((always_inline)) {
    H h;
    if constexpr (std::is_void_v<K>)
      memcpy(&h, values + sizeof(H) * r, sizeof(H));
    else
      h = vxlmpr_hash_fold_key(H{0}, vxlmpr_mem::Load<K>(values + sizeof(K) * r));
    if (kRuns && h == last_h && last_g != kGbyFreeBucket) {
      if constexpr (!kKeyed) rec[nr++] = static_cast<ub2>(r);
      pos[r] = last_g;
      return;
    }
    ub4 k = kPow2 ? static_cast<ub4>((static_cast<ub8>(h) >> shift) & bucket_bits)
                  : vxlmqxop_gby_find_ideal_ht_pos(h, mask, shift, nbuckets);
    ub4 g = bucket_row[k];
    // Another hash's group: the row is placed by the partner bucket as by its own.
    if (kPow2 && partner && g != kGbyFreeBucket && ht_hash[g] != static_cast<ub8>(h)) [[unlikely]] {
      k = vxlmqxop_gby_partner(k);
      g = bucket_row[k];
    }
    if (g == kGbyFreeBucket) [[unlikely]] {
      // The buckets may outnumber the table's rows: a key that finds them all taken spills,
      // and so do its later rows, whose bucket stays free while the table stays full.
      if (t.filled >= t.rows) [[unlikely]] {
        spl[ns++] = static_cast<ub2>(r);
        pos[r] = 0;
        last_g = kGbyFreeBucket;
        return;
      }
      g = t.filled++;
      t.bucket_row[k] = g;
      vxlmqxra2_bv_bitorval_forwards(t.occ, g, 1);
      t.ht_hash[g] = h;
      t.ins[t.ninsert++] = static_cast<ub2>(r);
    } else if (ht_hash[g] == static_cast<ub8>(h)) [[likely]] {
      // A branch, not a count made from the compare: the prediction keeps the next row's list
      // slot from waiting for this row's two loads.
      if constexpr (!kKeyed) rec[nr++] = static_cast<ub2>(r);
    } else {
      spl[ns++] = static_cast<ub2>(r);
      pos[r] = g;
      last_g = kGbyFreeBucket;  // the next row of this hash spills too
      return;
    }
    pos[r] = g;
    last_h = h;
    last_g = g;
  };
  if constexpr (kRuns) {
    // Keys in runs: a row placed, the rows after it of its value (found sixteen bytes to a
    // compare) take its group, none of their hashes made. Only for a whole tile: runs are not
    // looked for in a list. No lines are asked ahead: the folds then read each run's values in
    // row order.
    using Run = std::conditional_t<std::is_void_v<K>, H, K>;
    for (ub4 r = 0; r < nrows;) {
      place(r);
      if (last_g == kGbyFreeBucket) {
        r++;
        continue;
      }
      const ub4 end = vxlmpr_loop::ValueRunEnd<Run>(
          values, r + 1, nrows, vxlmpr_mem::Load<Run>(values + sizeof(Run) * r));
      std::fill(pos + r + 1, pos + end, last_g);
      if constexpr (!kKeyed)
        for (ub4 j = r + 1; j < end; j++) rec[nr++] = static_cast<ub2>(j);
      r = end;
    }
  } else if (list != nullptr) {
    // The rows the key map left, in cache from its pass.
    for (ub4 j = 0; j < nrows; j++) place(list[j]);
  } else if (!t.ask_ahead) {
#pragma GCC unroll 4
    for (ub4 r = 0; r < nrows; r++) place(r);
  } else {
    // Blocks of a fixed count, a request at each, whose loop has no remainder to lay out.
    ub4 r0 = 0;
    for (; r0 < nrows; r0 += kGbyPlaceBlock) {
      for (ub4 c = 0; c < t.nahead; c++)
        __builtin_prefetch(t.ahead[c] + size_t{r0} * t.ahead_width[c]);
      // Keys read in place from the input; a hash column is the reader's, in cache already.
      if constexpr (!std::is_void_v<K>)
        vxlmpr_mem::PrefetchAhead(values + size_t{r0} * sizeof(K), kGbyPlaceBlock * sizeof(K));
      if (nrows - r0 < kGbyPlaceBlock) break;
#pragma GCC unroll 8
      for (ub4 j = 0; j < kGbyPlaceBlock; j++) place(r0 + j);
    }
    for (ub4 r = r0; r < nrows; r++) place(r);
  }
  t.nrecheck = nr;
  t.nspill = ns;
}

// K as in findpos: values holds K keys, whose runs are those of their hashes (one to one).
// list: the rows to place (nrows of them), null for rows 0 .. nrows - 1.
template <class H, bool kKeyed, class K = void>
void pick_findpos(bool pow2, const ub1 *values, ub4 nrows, ub8 mask, ub4 shift, ub4 nbuckets,
                  ub4 *pos, vxlmqxop_gby_find_state_t &t, const ub2 *list = nullptr) {
  using Run = std::conditional_t<std::is_void_v<K>, H, K>;
  const bool runs = list == nullptr && vxlmqxop_gby_in_runs<Run>(values, nrows);
  if (pow2 && runs)
    findpos<H, true, true, kKeyed, K>(values, nrows, mask, shift, nbuckets, pos, t, list);
  else if (pow2)
    findpos<H, true, false, kKeyed, K>(values, nrows, mask, shift, nbuckets, pos, t, list);
  else if (runs)
    findpos<H, false, true, kKeyed, K>(values, nrows, mask, shift, nbuckets, pos, t, list);
  else
    findpos<H, false, false, kKeyed, K>(values, nrows, mask, shift, nbuckets, pos, t, list);
}

// The positions of a tile from its key column of unsigned keys U, hashed into H as the reader
// hashes them (a signed key is read as its unsigned twin); keyed only under CRC-32.
template <class U>
void findpos_from_keys(bool keyed, ub4 hash_bytes, bool pow2, const ub1 *keys, ub4 nrows, ub8 mask,
                       ub4 shift, ub4 nbuckets, ub4 *pos, vxlmqxop_gby_find_state_t &t,
                       const ub2 *list) {
  if (hash_bytes == 8)
    pick_findpos<ub8, false, U>(pow2, keys, nrows, mask, shift, nbuckets, pos, t, list);
  else if (keyed)
    pick_findpos<ub4, true, U>(pow2, keys, nrows, mask, shift, nbuckets, pos, t, list);
  else
    pick_findpos<ub4, false, U>(pow2, keys, nrows, mask, shift, nbuckets, pos, t, list);
}

template <class H>
void pick_findpos(bool keyed, bool pow2, const ub1 *values, ub4 nrows, ub8 mask, ub4 shift,
                  ub4 nbuckets, ub4 *pos, vxlmqxop_gby_find_state_t &t) {
  if (keyed)
    pick_findpos<H, true>(pow2, values, nrows, mask, shift, nbuckets, pos, t);
  else
    pick_findpos<H, false>(pow2, values, nrows, mask, shift, nbuckets, pos, t);
}

// Whether a key of key_bytes hashed into hash_bytes has a hash one to one with it: CRC-32C of
// at most four bytes.
bool one_to_one(ub4 key_bytes, ub4 hash_bytes) {
  return hash_bytes == 4 && key_bytes <= 4;
}

// Whether the bucket-and-key pass is built for a key of key_bytes hashed into hash_bytes: keys
// of 4 or 8 bytes whose hash is not one to one with them.
bool hash_pass_built(ub4 key_bytes, ub4 hash_bytes) {
  return (key_bytes == 4 || key_bytes == 8) && (hash_bytes == 4 || hash_bytes == 8) &&
         !one_to_one(key_bytes, hash_bytes);
}

// The bytes of an integer key type (UB1 .. SB8 lead the dtypes); 0 for any other dtype.
ub4 integer_key_bytes(vxlmpr_dtype d) {
  return d <= VXLMPR_DTYPE_SB8 ? vxlmpr_dtype_get_width_bits(d) / 8 : 0;
}

}  // namespace

vxlmqxop_gby_key_placement_t vxlmqxop_gby_key_placement_of(ub4 nkeys, const vxlotp_ehs *key,
                                                           const vxlotp_ehs *held,
                                                           vxloqc_hash_fn_type hash_fn,
                                                           ub4 hash_bytes) {
  vxlmqxop_gby_key_placement_t p{};
  // One key, and the hash function whose hashes the reader would write at that width.
  const bool own_hash = (hash_fn == VXLOQC_HASH_FN_TYPE_CRC32 && hash_bytes == 4) ||
                        (hash_fn == VXLOQC_HASH_FN_TYPE_WYHASH64 && hash_bytes == 8);
  if (nkeys != 1 || !own_hash) return p;
  // Only a key the reader folds by the plain kernel of its unsigned width, which is the fold the
  // passes make; its dtype says the same width.
  const ub4 bytes = vxlmqxra2_hash_key_int_bytes(key);
  const vxlmpr_dtype d = vxlmpr_dtype_get_from_enc_or_end(key);
  if (bytes == 0 || integer_key_bytes(d) != bytes) return p;
  p.key_bytes = static_cast<ub1>(bytes);
  // A NULL hashes as 0 and would meet the value 0: once the table may hold a NULL group (an
  // earlier chunk's), the key is rechecked, and a row of key 0 would take that group by its key
  // bytes in the bucket-and-key pass.
  const bool held_nulls = vxlotp_ehs_has_nulls(held);
  p.keyed = one_to_one(bytes, hash_bytes) && !held_nulls;
  p.hash_fold = !p.keyed && held != nullptr && !held_nulls &&
                vxlmpr_dtype_get_from_enc_or_end(held) == d && hash_pass_built(bytes, hash_bytes);
  return p;
}

vxlmqxop_gby_fold_kind vxlmqxop_gby_fold_kind_of(vxloqc_opt_type op, vxlmpr_dtype arg,
                                                 vxlmpr_dtype res, bool nulls, bool var) {
  if (nulls || var) return VXLMQXOP_GBY_FOLD_NONE;
  if (op == VXLOQC_OPT_TYPE_SM && res == VXLMPR_DTYPE_SB8) {
    if (arg == VXLMPR_DTYPE_SB4) return VXLMQXOP_GBY_FOLD_SUM4;
    if (arg == VXLMPR_DTYPE_SB8) return VXLMQXOP_GBY_FOLD_SUM8;
  }
  // An integer count wraps the same whatever its signedness: the kernel counts in ub8.
  if ((op == VXLOQC_OPT_TYPE_CO || op == VXLOQC_OPT_TYPE_COSTR) &&
      (res == VXLMPR_DTYPE_SB8 || res == VXLMPR_DTYPE_UB8))
    return VXLMQXOP_GBY_FOLD_COUNT;
  return VXLMQXOP_GBY_FOLD_NONE;
}

vxlmqxop_gby_place_fold_fp vxlmqxop_gby_place_fold_get(ub4 key_bytes, ub4 na,
                                                       const vxlmqxop_gby_fold_kind *kinds) {
  ub4 i = 0;
  if (!pass_index(na, kinds, &i)) return nullptr;
  switch (key_bytes) {
    case 1:
      return kPasses1[i];
    case 2:
      return kPasses2[i];
    case 4:
      return kPasses4[i];
    default:
      return nullptr;
  }
}

namespace {

template <ub4 kAhead>
vxlmqxop_gby_hash_fold_fp hash_fold_of(vxlmpr_dtype dtype, ub4 hash_bytes, ub4 na,
                                       const vxlmqxop_gby_fold_kind *kinds) {
  ub4 i = 0;
  if (!pass_index(na, kinds, &i)) return nullptr;
  // A signed key is hashed and compared as the unsigned key of its width: its own pass would be
  // its twin's.
  const ub4 bytes = integer_key_bytes(dtype);
  if (!hash_pass_built(bytes, hash_bytes)) return nullptr;
  if (bytes == 4) return kHashPasses<ub4, ub8, kAhead>[i];
  return hash_bytes == 8 ? kHashPasses<ub8, ub8, kAhead>[i] : kHashPasses<ub8, ub4, kAhead>[i];
}

}  // namespace

vxlmqxop_gby_hash_fold_fp vxlmqxop_gby_hash_fold_get(vxlmpr_dtype dtype, ub4 hash_bytes, ub4 na,
                                                     const vxlmqxop_gby_fold_kind *kinds) {
  return hash_fold_of<kHashFoldAhead>(dtype, hash_bytes, na, kinds);
}

vxlmqxop_gby_hash_fold_fp vxlmqxop_gby_hash_fold_plain_get(vxlmpr_dtype dtype, ub4 hash_bytes,
                                                           ub4 na,
                                                           const vxlmqxop_gby_fold_kind *kinds) {
  return hash_fold_of<0>(dtype, hash_bytes, na, kinds);
}

void vxlmqxop_gby_findpos(const ub1 *values, ub4 nrows, const ub2 *list, ub4 *pos,
                          vxlmqxop_gby_find_state_t *t) {
  const auto from_keys = [&]<class U>(U) {
    findpos_from_keys<U>(t->keyed, t->hash_bytes, t->pow2, values, nrows, t->mask, t->shift,
                         t->nbuckets, pos, *t, list);
  };
  if (t->key_bytes == 1)
    from_keys(ub1{});
  else if (t->key_bytes == 2)
    from_keys(ub2{});
  else if (t->key_bytes == 4)
    from_keys(ub4{});
  else if (t->key_bytes == 8)
    from_keys(ub8{});
  else if (t->hash_bytes == 8)
    pick_findpos<ub8>(t->keyed, t->pow2, values, nrows, t->mask, t->shift, t->nbuckets, pos, *t);
  else
    pick_findpos<ub4>(t->keyed, t->pow2, values, nrows, t->mask, t->shift, t->nbuckets, pos, *t);
}

ub4 vxlmqxop_gby_find_ideal_ht_pos_bitwise(ub8 hash, ub8 mask, ub4 shift, ub4 nbuckets) {
  return static_cast<ub4>(((hash & mask) >> shift) & (nbuckets - 1));
}
ub4 vxlmqxop_gby_find_ideal_ht_pos(ub8 hash, ub8 mask, ub4 shift, ub4 nbuckets) {
  return static_cast<ub4>(((hash & mask) >> shift) % nbuckets);
}
