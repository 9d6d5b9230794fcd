#include "qexec/ops/group_by_key_map.h"

#include <array>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "kernel_framework/hash_kernels.h"
#include "kernel_framework/unaligned.h"
#include "kernels/aggregate/aggregate_steps.h"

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

// Row r's key's distance from the base, at the key's width: its entry when below
// kGbyKeyMapSize.
template <class K>
ub4 distance_of(const ub1 *keys, ub4 r, K base) {
  return static_cast<K>(vxlmpr_mem::Load<K>(keys + sizeof(K) * r) - base);
}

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
    const ub4 d = distance_of<K>(k, j, base);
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

// K: the key's type, H: the hash's (the key folded as the reader folds it). As PlaceFold, with
// the group found by the key's bucket and the table's key of that group compared with the row's.
template <class K, class H, class F0, class F1>
ub4 HashFold(const ub1 *keys, ub4 nrows, const vxlmqxop_gby_hash_view_t *t, const ub1 *const *in,
             ub1 *const *slots, bool ahead, ub2 *miss, ub2 *spill, ub4 *nspill, bool *over) {
  if (vxlmqxop_gby_in_runs<K>(keys, nrows)) return kGbyNotPlaced;
  const ub4 *const bucket_row = t->bucket_row;
  const ub1 *const table_keys = t->table_keys;
  const ub8 bucket_bits = t->bucket_bits;
  const ub4 shift = t->shift;
  const ub1 *const in0 = in[0], *const in1 = in[1];
  ub1 *const s0 = slots[0], *const s1 = slots[1];
  ub4 nmiss = 0, ns = 0;
  bool ov = false;
  const auto place = [&](ub4 first, const ub1 *k, const ub1 *v0, const ub1 *v1, ub4 j)
      __attribute__((always_inline)) {
    const K key = vxlmpr_mem::Load<K>(k + sizeof(K) * j);
    const H h = vxlmpr_hash_fold_key(H{0}, key);
    const ub4 g = bucket_row[(static_cast<ub8>(h) >> shift) & bucket_bits];
    if (g == kGbyKeyMapFree) [[unlikely]] {
      miss[nmiss++] = static_cast<ub2>(first + j);
      return;
    }
    // Another key's group: the hash path would spill the row, by its hash or by its recheck.
    if (vxlmpr_mem::Load<K>(table_keys + sizeof(K) * size_t{g}) != key) [[unlikely]] {
      spill[ns++] = static_cast<ub2>(first + j);
      return;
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

template <class K, class H, size_t... I>
constexpr auto HashPassesFor(std::index_sequence<I...>) {
  return std::array<vxlmqxop_gby_hash_fold_fp, sizeof...(I)>{
      &HashFold<K, H, FoldFor<static_cast<vxlmqxop_gby_fold_kind>(I / kSecondKinds + 1)>,
                FoldFor<static_cast<vxlmqxop_gby_fold_kind>(I % kSecondKinds)>>...};
}
template <class K, class H>
constexpr auto kHashPasses =
    HashPassesFor<K, H>(std::make_index_sequence<kFirstKinds * kSecondKinds>{});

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

template <class K>
ub4 note_rows(vxlmqxop_gby_key_map_t *m, const ub1 *keys, const ub2 *list, ub4 n, const ub4 *pos) {
  ub4 *const map = m->rows_vxlmqxop_gby_key_map;
  ub4 noted = 0;
  for (ub4 i = 0; i < n; i++) {
    const ub4 r = list != nullptr ? list[i] : i;
    if (!m->used_vxlmqxop_gby_key_map) {
      // A quarter of the window below the first key, for keys that run downwards too.
      m->base_vxlmqxop_gby_key_map =
          static_cast<K>(vxlmpr_mem::Load<K>(keys + sizeof(K) * r) - kGbyKeyMapSize / 4);
      m->used_vxlmqxop_gby_key_map = TRUE;
    }
    const ub4 e = distance_of<K>(keys, r, static_cast<K>(m->base_vxlmqxop_gby_key_map));
    if (e < kGbyKeyMapSize) {
      map[e] = pos[r] * kGbyKeyMapSlotBytes;
      noted++;
    }
  }
  return noted;
}

}  // namespace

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

vxlmqxop_gby_hash_fold_fp vxlmqxop_gby_hash_fold_get(vxlmpr_dtype dtype, ub4 hash_bytes, ub4 na,
                                                     const vxlmqxop_gby_fold_kind *kinds) {
  ub4 i = 0;
  if (!pass_index(na, kinds, &i)) return nullptr;
  // A signed key is hashed and compared as the unsigned key of its width: its own pass would be
  // its twin's. CRC-32C of a 4-byte key is one to one with it: the key map serves it, not this
  // pass.
  if (hash_bytes == 4) {
    if (dtype == VXLMPR_DTYPE_UB8 || dtype == VXLMPR_DTYPE_SB8) return kHashPasses<ub8, ub4>[i];
    return nullptr;
  }
  if (hash_bytes != 8) return nullptr;
  switch (dtype) {
    case VXLMPR_DTYPE_UB4:
    case VXLMPR_DTYPE_SB4:
      return kHashPasses<ub4, ub8>[i];
    case VXLMPR_DTYPE_UB8:
    case VXLMPR_DTYPE_SB8:
      return kHashPasses<ub8, ub8>[i];
    default:
      return nullptr;
  }
}

bool vxlmqxop_gby_key_map_start(vxlmqxop_gby_key_map_t *m, vxlmpr_dtype dtype) {
  ub4 bytes = 0;
  switch (dtype) {
    case VXLMPR_DTYPE_SB1:
    case VXLMPR_DTYPE_UB1:
      bytes = 1;
      break;
    case VXLMPR_DTYPE_SB2:
    case VXLMPR_DTYPE_UB2:
      bytes = 2;
      break;
    case VXLMPR_DTYPE_SB4:
    case VXLMPR_DTYPE_UB4:
      bytes = 4;
      break;
    default:
      return false;
  }
  const ub1 type = static_cast<ub1>(dtype + 1);
  if (m->type_vxlmqxop_gby_key_map != type) {
    vxlmqxop_gby_key_map_clear(m);
    m->type_vxlmqxop_gby_key_map = type;
    m->key_bytes_vxlmqxop_gby_key_map = static_cast<ub1>(bytes);
  }
  return true;
}

void vxlmqxop_gby_key_map_clear(vxlmqxop_gby_key_map_t *m) {
  if (m->used_vxlmqxop_gby_key_map && m->rows_vxlmqxop_gby_key_map != nullptr)
    memset(m->rows_vxlmqxop_gby_key_map, 0xFF, sizeof(ub4) * kGbyKeyMapSize);
  m->used_vxlmqxop_gby_key_map = FALSE;
  m->rest_vxlmqxop_gby_key_map = 0;
}

ub4 vxlmqxop_gby_key_map_note(vxlmqxop_gby_key_map_t *m, const ub1 *keys, const ub2 *list, ub4 n,
                              const ub4 *pos) {
  switch (m->key_bytes_vxlmqxop_gby_key_map) {
    case 1:
      return note_rows<ub1>(m, keys, list, n, pos);
    case 2:
      return note_rows<ub2>(m, keys, list, n, pos);
    case 4:
      return note_rows<ub4>(m, keys, list, n, pos);
    default:
      return 0;
  }
}
