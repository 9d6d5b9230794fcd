// The placing passes of the hash group-by: each takes rows of a tile, finds the table row of
// their group, and leaves the rest to the pass after it.
//
//   - The key map's pass (one small integer key hashed one to one, CRC-32 of at most four
//     bytes): the rows whose key has an entry in the map take its group and have their
//     aggregates folded in the same pass. The rows without one are listed for the hash path.
//   - The bucket-and-key pass (one integer key whose hash is not its value, power-of-two
//     buckets): a row whose bucket holds a group of its own key takes it and folds its
//     aggregates; a row whose bucket holds another key's group is listed to spill, as the hash
//     path would spill it; a row of a free bucket is listed for the hash path.
//   - The hash path (findpos): every row left, by its bucket. The first row of a free bucket
//     opens a group, a row of its bucket's hash goes to the recheck list (none when the hash is
//     the key), a row of another hash to the spill list. Its lists leave the recheck of keys,
//     the insertion of the new groups' keys, the spills and the aggregate kernels to the tile's
//     later steps.
//
// Both folding passes leave a tile whose keys come in runs to the hash path whole (the aggregate
// kernels add a run at once), and fold only SUM and COUNT of arguments without NULLs, as the
// aggregate kernels would.
#pragma once

#include <cstring>

#include "kernel_framework/kernel_types.h"
#include "qexec/ops/group_by_key_map.h"
#include "qexec/query/plan_image.h"
#include "types/encoding.h"

// ---- Who hashes a key ----

// How the rows of a tile are placed for a key stack: by the reader's hash column, or from the
// key column, each key hashed as its row is placed and folded by vxlmpr_hash_fold_key at the
// key's unsigned width, which is the reader's own fold of that key; and which passes may place
// them before the hash path. The choice holds for one chunk's stacks.
typedef struct vxlmqxop_gby_key_placement {
  // 1, 2, 4 or 8: the group-by hashes the key as the unsigned integer of this many bytes, and
  // its reader need not; 0: the reader hashes every key.
  ub1 key_bytes;
  // The hash is one to one on the key (CRC-32C of at most four bytes) and no group of a NULL key
  // can meet it: equal hashes are equal keys, nothing is rechecked, the key map's pass serves it.
  bool keyed;
  // The bucket-and-key pass serves the key (its hash is not its value).
  bool hash_fold;
} vxlmqxop_gby_key_placement_t;

// The placement for nkeys keys whose first is of stack key in this chunk, the table holding its
// groups under stack held (null: not known yet), hashed by hash_fn into hash_bytes (4 or 8).
// Every part of the group-by that depends on who hashes a key asks this.
vxlmqxop_gby_key_placement_t vxlmqxop_gby_key_placement_of(ub4 nkeys, const vxlotp_ehs *key,
                                                           const vxlotp_ehs *held,
                                                           vxloqc_hash_fn_type hash_fn,
                                                           ub4 hash_bytes);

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

// Rows placed between two requests for the lines ahead, by every placing pass.
inline constexpr ub4 kGbyPlaceBlock = 8;

// A bucket without a group (its group's table row otherwise).
inline constexpr ub4 kGbyFreeBucket = 0xFFFFFFFFu;

// The bucket a key takes when its own holds a group of another hash, in a power-of-two count of
// buckets that the operator chose itself (over an overflow relation): the one beside it in the
// same cache line. A key still has one place: its own bucket, or the partner once its own is
// held by another hash, which it stays (buckets are never freed while the table lives).
inline ub4 vxlmqxop_gby_partner(ub4 bucket) {
  return bucket ^ 1u;
}

// The bucket of a hash: ((hash & mask) >> shift) reduced to the bucket count; the mask form for a
// power-of-two count, the remainder form else.
typedef ub4 (*vxlmqxop_gby_find_ideal_ht_pos_fp)(ub8 hash, ub8 mask, ub4 shift, ub4 nbuckets);
ub4 vxlmqxop_gby_find_ideal_ht_pos_bitwise(ub8 hash, ub8 mask, ub4 shift, ub4 nbuckets);
ub4 vxlmqxop_gby_find_ideal_ht_pos(ub8 hash, ub8 mask, ub4 shift, ub4 nbuckets);

// ---- The folding passes ----

// How an aggregate is added in a folding pass: SUM of 4- or 8-byte signed values into an
// 8-byte signed sum, COUNT into an 8-byte count, of an argument without NULLs; none for every
// other aggregate, whose tiles take the aggregate kernels.
enum vxlmqxop_gby_fold_kind : ub1 {
  VXLMQXOP_GBY_FOLD_NONE = 0,
  VXLMQXOP_GBY_FOLD_SUM4,
  VXLMQXOP_GBY_FOLD_SUM8,
  VXLMQXOP_GBY_FOLD_COUNT,
};

// The fold of an aggregate (op its plan type, argument and result types, whether the argument
// stack has NULLs or variable-length values).
vxlmqxop_gby_fold_kind vxlmqxop_gby_fold_kind_of(vxloqc_opt_type op, vxlmpr_dtype arg,
                                                 vxlmpr_dtype res, bool nulls, bool var);

// What a folding pass returns for a tile whose keys come in runs: no row placed.
inline constexpr ub4 kGbyNotPlaced = 0xFFFFFFFFu;

// The key map's pass over a tile's nrows keys (of the map's width): each row whose key has an
// entry adds its aggregates' values (in[i], fixed width) into its group's slots (slots[i], 8
// bytes a group) in row order; the others are listed in miss, ascending. ahead: the tile is read
// from memory, and its lines are asked for ahead. Returns the rows missed, or kGbyNotPlaced;
// *over is set when a sum leaves its range.
typedef ub4 (*vxlmqxop_gby_place_fold_fp)(const ub1 *keys, ub4 nrows,
                                          const vxlmqxop_gby_key_map_t *m, const ub1 *const *in,
                                          ub1 *const *slots, bool ahead, ub2 *miss, bool *over);

// The pass for a key of key_bytes (1, 2 or 4) and up to two aggregates' folds (na of them);
// null when there is none.
vxlmqxop_gby_place_fold_fp vxlmqxop_gby_place_fold_get(ub4 key_bytes, ub4 na,
                                                       const vxlmqxop_gby_fold_kind *kinds);

// The table as the bucket-and-key pass reads it: a group's table row from its bucket, whose bits
// are those of the hash from bit `shift` under bucket_bits (a power-of-two bucket count), and the
// key values of the table's rows, of the key's width.
typedef struct vxlmqxop_gby_hash_view {
  const ub4 *bucket_row;  // kGbyFreeBucket for a free bucket
  const ub1 *table_keys;
  ub8 bucket_bits;
  ub4 shift;
  // A key whose bucket holds another key's group looks in its partner bucket (vxlmqxop_gby_partner)
  // before it spills, as the hash path places it.
  bool partner;
} vxlmqxop_gby_hash_view_t;

// The bucket-and-key pass over a tile's nrows keys: a row whose bucket holds a group of its own
// key adds its aggregates' values into that group's slots (slot offset = table row times
// kGbyKeyMapSlotBytes, as the key map's pass adds them) in row order; a row whose bucket holds a
// group of another key is listed in spill (*nspill of them); a row of a free bucket is listed in
// miss, ascending. The key is compared whole, so no hash is compared or kept, and no recheck
// list is made. Returns as the key map's pass does.
typedef ub4 (*vxlmqxop_gby_hash_fold_fp)(const ub1 *keys, ub4 nrows,
                                         const vxlmqxop_gby_hash_view_t *t, const ub1 *const *in,
                                         ub1 *const *slots, bool ahead, ub2 *miss, ub2 *spill,
                                         ub4 *nspill, bool *over);

// The pass for a key of dtype (a 4- or 8-byte integer), hashed into hash_bytes (4: CRC-32C, 8:
// wyhash64) as the reader hashes it, and up to two aggregates' folds (na of them); null when
// there is none, and for a key whose hash is one to one with it (the key map's).
vxlmqxop_gby_hash_fold_fp vxlmqxop_gby_hash_fold_get(vxlmpr_dtype dtype, ub4 hash_bytes, ub4 na,
                                                     const vxlmqxop_gby_fold_kind *kinds);
// The same pass without asking for the buckets and groups of the rows ahead, each row's bucket
// made as it is placed: the body the node ran before, kept so that tests and benchmarks hold the
// two side by side.
vxlmqxop_gby_hash_fold_fp vxlmqxop_gby_hash_fold_plain_get(vxlmpr_dtype dtype, ub4 hash_bytes,
                                                           ub4 na,
                                                           const vxlmqxop_gby_fold_kind *kinds);

// ---- The hash path ----

// The table and the tile's lists as the hash path places rows into them.
typedef struct vxlmqxop_gby_find_state {
  // The buckets: the hash bits under mask from bit shift, nbuckets of them (pow2: a power of two).
  ub8 mask;
  ub4 shift;
  ub4 nbuckets;
  bool pow2;
  ub4 rows;  // table rows: a row of a new key spills once they all hold a group
  // A row whose bucket holds a group of another hash is placed by the partner bucket (pow2 and
  // at least two buckets); else it spills.
  bool partner;
  // What the rows are placed by: the tile's hash column of hash_bytes (4, read widened, or 8),
  // or, when key_bytes is not 0, its key column of unsigned keys of key_bytes, each key folded
  // into hash_bytes as the reader folds it (vxlmqxop_gby_key_placement_t). keyed: the hash
  // stands for the key (hash_is_key), so no row is rechecked.
  ub4 hash_bytes;
  ub4 key_bytes;
  bool keyed;
  ub1 *occ;              // the table's occupancy bits
  ub8 *ht_hash;          // per table row: its group's hash
  ub4 *bucket_row;       // per bucket: its group's table row, kGbyFreeBucket when free
  ub4 filled;            // table rows that hold a group
  ub2 *ins, *rec, *spl;  // rows that open a group, to recheck, to spill
  ub4 ninsert, nrecheck, nspill;
  // Fixed-width aggregate inputs of the tile, asked from memory a line at a time as their rows
  // are placed, so that the aggregates find them in cache: the placing waits on its own loads,
  // and the lines come in while it does instead of each aggregate waiting for them in turn.
  const ub1 *ahead[4];
  ub4 ahead_width[4];
  ub4 nahead;
  // The tile is read from memory (chunks or a DRAM relation) and its lines are asked for; a
  // tile of another operator in the core's scratch is in cache already and asks for none.
  bool ask_ahead;
} vxlmqxop_gby_find_state_t;

// Each of nrows rows placed by its bucket: the rows of list (null: rows 0 .. nrows - 1; a list
// only with a key column), values the column that t says. pos[r]: row r's group's table row; t's
// lists and counts grow, the opened groups' hashes stand in ht_hash at once.
void vxlmqxop_gby_findpos(const ub1 *values, ub4 nrows, const ub2 *list, ub4 *pos,
                          vxlmqxop_gby_find_state_t *t);
