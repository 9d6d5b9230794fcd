// The groups of one small integer key by its value, for the hash group-by: a row whose key
// has a group in the table takes that group's table row straight from a map of key values,
// without a hash or a bucket, and its sums and counts are added in the same pass (the key map's
// pass, group_by_placing.h). The map only ever holds what the table's buckets say: an entry is
// made for a row the hash path placed in a group (not spilled), under a key whose hash is one to
// one with its value (CRC-32 of at most four bytes), so the map's group is the one the buckets
// would give; it is cleared whenever the table starts again or the key's type changes. A row whose
// key has no entry (a new group, a key that spills, a value outside the map's window) goes to the
// hash path, which places it by its bucket.
#pragma once

#include "kernel_framework/kernel_types.h"
#include "kernel_framework/unaligned.h"

// Key values the map holds, from its base up: a window of them, a table row each.
inline constexpr ub4 kGbyKeyMapSize = 4096;

// An entry holds its group's slot offset in the table's aggregate columns, whose slots the
// folding passes add into are all 8 bytes: its table row times kGbyKeyMapSlotBytes.
inline constexpr ub4 kGbyKeyMapSlotBytes = 8;

// An entry without a group.
inline constexpr ub4 kGbyKeyMapFree = 0xFFFFFFFFu;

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

// Row r's key's distance from base, at the key's width K (unsigned): its entry when below
// kGbyKeyMapSize.
template <class K>
ub4 vxlmqxop_gby_key_map_distance(const ub1 *keys, ub4 r, K base) {
  return static_cast<K>(vxlmpr_mem::Load<K>(keys + sizeof(K) * r) - base);
}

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
