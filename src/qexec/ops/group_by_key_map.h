// The groups of one small integer key by its value, for the hash group-by: a row whose key
// has a group in the table takes that group's table row straight from a map of key values,
// without a hash or a bucket, and its sums and counts are added in the same pass. The map only
// ever holds what the table's buckets say: an entry is made for a row the hash path placed in a
// group (not spilled), under a key whose hash is one to one with its value (CRC-32 of at most
// four bytes), so the map's group is the one the buckets would give; it is cleared whenever the
// table starts again or the key's type changes. A row whose key has no entry (a new group, a
// key that spills, a value outside the map's window) goes to the hash path as before.
#pragma once

#include <cstring>

#include "kernel_framework/kernel_types.h"

// Whether a tile's values of T (keys or hashes) come in runs: at least half of its first 32
// rows have the value of the row before them. Such tiles are folded a run at a time.
template <class T>
bool vxlmqxop_gby_in_runs(const ub1 *values, ub4 nrows) {
  const ub4 m = nrows < 32 ? nrows : 32;
  ub4 same = 0;
  for (ub4 r = 1; r < m; r++)
    same += memcmp(values + sizeof(T) * r, values + sizeof(T) * (r - 1), sizeof(T)) == 0;
  return m > 1 && 2 * same >= m;
}

// Rows placed between two requests for the lines ahead, by the hash path and by the map's pass.
inline constexpr ub4 kGbyPlaceBlock = 8;

// Key values the map holds, from its base up: a window of them, a table row each.
inline constexpr ub4 kGbyKeyMapSize = 4096;

// An entry holds its group's slot offset in the table's aggregate columns, whose slots the
// pass adds into are all 8 bytes: its table row times kGbyKeyMapSlotBytes.
inline constexpr ub4 kGbyKeyMapSlotBytes = 8;

// An entry without a group.
inline constexpr ub4 kGbyKeyMapFree = 0xFFFFFFFFu;

// How an aggregate is added in the placing pass: SUM of 4- or 8-byte signed values into an
// 8-byte signed sum, COUNT into an 8-byte count, of an argument without NULLs; none for every
// other aggregate, whose tiles take the aggregate kernels.
enum vxlmqxop_gby_fold_kind : ub1 {
  VXLMQXOP_GBY_FOLD_NONE = 0,
  VXLMQXOP_GBY_FOLD_SUM4,
  VXLMQXOP_GBY_FOLD_SUM8,
  VXLMQXOP_GBY_FOLD_COUNT,
};

typedef struct vxlmqxop_gby_key_map {
  // kGbyKeyMapSize entries: the slot offset of key base + i. Keys and base are taken as
  // unsigned values of the key's width and their distance wraps at that width, so a window of
  // a signed key may hold values on both sides of 0.
  ub4 *rows_vxlmqxop_gby_key_map;
  ub4 base_vxlmqxop_gby_key_map;
  ub1 key_bytes_vxlmqxop_gby_key_map;  // 1, 2 or 4
  ub1 type_vxlmqxop_gby_key_map;       // the key type its entries were made under; 0 none
  boolean used_vxlmqxop_gby_key_map;   // an entry is set
  // Tiles still to be placed by the hashes alone: most rows of a tile missed the map (keys of
  // a wide range), and trying it on every tile would cost more than it gives.
  ub2 rest_vxlmqxop_gby_key_map;
} vxlmqxop_gby_key_map_t;

// The fold of an aggregate (op its plan type, argument and result types, whether the argument
// stack has NULLs or variable-length values).
vxlmqxop_gby_fold_kind vxlmqxop_gby_fold_kind_of(vxloqc_opt_type op, vxlmpr_dtype arg,
                                                 vxlmpr_dtype res, bool nulls, bool var);

// One pass over a tile's nrows keys (of the map's width): each row whose key has an entry adds
// its aggregates' values (in[i], fixed width) into its group's slots (slots[i], 8 bytes a
// group) in row order; the others are listed in miss, ascending. ahead: the tile is read from
// memory, and its lines are asked for ahead. Returns the rows missed, or kGbyNotPlaced when the
// tile's keys come in runs (the aggregate kernels add a run at once); *over is set when a sum
// leaves its range.
inline constexpr ub4 kGbyNotPlaced = 0xFFFFFFFFu;
typedef ub4 (*vxlmqxop_gby_place_fold_fp)(const ub1 *keys, ub4 nrows,
                                          const vxlmqxop_gby_key_map_t *m, const ub1 *const *in,
                                          ub1 *const *slots, bool ahead, ub2 *miss, bool *over);

// The pass for a key of key_bytes (1, 2 or 4) and up to two aggregates' folds (na of them);
// null when there is none.
vxlmqxop_gby_place_fold_fp vxlmqxop_gby_place_fold_get(ub4 key_bytes, ub4 na,
                                                       const vxlmqxop_gby_fold_kind *kinds);

// The table as the hashed pass reads it: a group's table row from its bucket, whose bits are
// those of the hash from bit `shift` under bucket_bits (a power-of-two bucket count), and the
// key values of the table's rows, of the key's width.
typedef struct vxlmqxop_gby_hash_view {
  const ub4 *bucket_row;  // all ones for a free bucket
  const ub1 *table_keys;
  ub8 bucket_bits;
  ub4 shift;
} vxlmqxop_gby_hash_view_t;

// One pass over a tile's nrows keys for one integer key whose hash is not its value: a row
// whose bucket holds a group of its own key adds its aggregates' values into that group's slots
// (as the key map's pass adds them: slot offset = table row times kGbyKeyMapSlotBytes) in row
// order; a row whose bucket holds a group of another key is listed in spill (*nspill of them),
// as the hash path would spill it; a row of a free bucket is listed in miss, ascending, for the
// hash path to open its group. The key is compared whole, so no hash is compared or kept, and
// no recheck list is made. Returns as the key map's pass does.
typedef ub4 (*vxlmqxop_gby_hash_fold_fp)(const ub1 *keys, ub4 nrows,
                                         const vxlmqxop_gby_hash_view_t *t, const ub1 *const *in,
                                         ub1 *const *slots, bool ahead, ub2 *miss, ub2 *spill,
                                         ub4 *nspill, bool *over);

// The pass for a key of dtype (a 4- or 8-byte integer), hashed into hash_bytes (4: CRC-32C, 8:
// wyhash64) as the reader hashes it, and up to two aggregates' folds (na of them); null when
// there is none.
vxlmqxop_gby_hash_fold_fp vxlmqxop_gby_hash_fold_get(vxlmpr_dtype dtype, ub4 hash_bytes, ub4 na,
                                                     const vxlmqxop_gby_fold_kind *kinds);

// The map made ready for a key of dtype (one of the 1-, 2- and 4-byte integers): false for any
// other. Cleared when its entries were made under another type.
bool vxlmqxop_gby_key_map_start(vxlmqxop_gby_key_map_t *m, vxlmpr_dtype dtype);

// Every entry freed (the table starts again).
void vxlmqxop_gby_key_map_clear(vxlmqxop_gby_key_map_t *m);

// Entries for the n rows of list (null: rows 0 .. n - 1), each placed in the table row pos[r]
// by the hash path; keys outside the window get none. The first entry sets the window around
// its key. Returns the rows whose keys are in the window.
ub4 vxlmqxop_gby_key_map_note(vxlmqxop_gby_key_map_t *m, const ub1 *keys, const ub2 *list, ub4 n,
                              const ub4 *pos);
