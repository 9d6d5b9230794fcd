// The directly indexed join table: for a single integer key whose build values lie in a small
// range, an array indexed by key - min replaces the hash table's buckets and chains. Build row
// numbers are kept grouped by key (offsets[d] .. offsets[d + 1] in rows lists the rows of key
// min + d, in row order), so a probe row finds every partner, duplicates included, with two
// loads and no value compare: equal integers are equal keys. When no key occurs twice the
// offsets hold the rows themselves (all ones for a key absent), one load a probe row.
//
//   vxlmpr_ibc_direct_build  fills the table from a build key column; refuses (returns
//                            VXLMPR_DTYPE_RET_OUT_OF_RANGE, the table left unusable) when the
//                            range exceeds the caller's limit or its offset array.
//   vxlmpr_ibc_probe_direct  lists the pairs of probe rows with their build rows, as the
//                            whole-chain walk does, stopping and resuming at `capacity` pairs;
//                            over a unique table with 4-byte row numbers it may list, instead of
//                            each pair's build row, a 4-byte value of it from a table parallel
//                            to the offsets (a build column gathered once a partition, so that a
//                            join projecting that column alone makes one pass over its probe
//                            rows).
//
// NULL keys join nothing (EQ): the build leaves NULL rows out of the table; the probe with
// nullable TRUE skips rows NULL in its key's vector, with FALSE reads no vector. A probe key
// outside [min, max] misses. Keys are compared as the probe key type's bits, so build and
// probe columns must be of one type; min and max follow the type's signedness.
//
// Axes: keytype (UB1..UB8, SB1..SB8), idxtype 0/1/2 (1-, 2-, 4-byte build row numbers in the
// rows array and the pair list), nullable 0/1 (probe only). A value not listed gives NULL.
// Kernels keep no state and allocate nothing.
#pragma once

#include "kernels/join/hash_join.h"

typedef struct vxlmpr_ibc_direct_table {
  ub8 min_vxlmpr_ibc_direct_table;       // the smallest build key, as the key type's bits
  ub4 range_vxlmpr_ibc_direct_table;     // max - min + 1; 0 when no build row has a key
  ub4 unique_vxlmpr_ibc_direct_table;    // no key twice: offsets[d] is key d's row, or all ones
  ub4 *offsets_vxlmpr_ibc_direct_table;  // range + 1 entries
  void *rows_vxlmpr_ibc_direct_table;    // build row numbers, idxtype wide
} vxlmpr_ibc_direct_table_t;

typedef struct vxlmpr_ibc_direct_build_args {
  const vxlmqx_col_t *key_vxlmpr_ibc_direct_build_args;  // NULL vector read when present
  ub4 nrows_vxlmpr_ibc_direct_build_args;
  ub4 max_range_vxlmpr_ibc_direct_build_args;      // the offset array holds max_range + 1 entries
  ub4 rows_capacity_vxlmpr_ibc_direct_build_args;  // entries of the rows array
  vxlmpr_ibc_direct_table_t *table_vxlmpr_ibc_direct_build_args;
} vxlmpr_ibc_direct_build_args_t;
typedef ub1 (*vxlmpr_ibc_direct_build_fp)(vxlmpr_ibc_direct_build_args_t *args);

// The mark of a values entry whose key has a build row: the top bit, which the probe reads as
// the sign of its entry's upper half, four lanes to an instruction.
constexpr ub8 VXLMPR_IBC_DIRECT_VALUE_FOUND = ub8{1} << 63;

// Probe rows row .. nrows - 1 (the first from rows entry `at` of its key when at is not all
// ones); pairs as in vxlmpr_ibc_probe_walk (join_key_compare.h). probe_rows may be null when
// the caller needs the build rows alone: the probe rows are then not listed.
typedef struct vxlmpr_ibc_probe_direct_args {
  const vxlmqx_col_t *key_vxlmpr_ibc_probe_direct_args;
  const vxlmpr_ibc_direct_table_t *table_vxlmpr_ibc_probe_direct_args;
  ub4 nrows_vxlmpr_ibc_probe_direct_args;
  ub4 row_vxlmpr_ibc_probe_direct_args;
  ub4 at_vxlmpr_ibc_probe_direct_args;
  ub4 capacity_vxlmpr_ibc_probe_direct_args;
  vxlmqxop_tilesize_t *probe_rows_vxlmpr_ibc_probe_direct_args;
  void *build_rows_vxlmpr_ibc_probe_direct_args;
  ub4 npairs_vxlmpr_ibc_probe_direct_args;
  // Null, or range + 1 entries: the low 4 bytes of values[d] are listed for a probe row of key
  // min + d in place of its build row; the entry has VXLMPR_IBC_DIRECT_VALUE_FOUND set just when
  // the key has a row (the entry past the range has not). Only for a unique table and idxtype 2;
  // otherwise VXLMPR_DTYPE_RET_OUT_OF_RANGE and nothing listed.
  const ub8 *values_vxlmpr_ibc_probe_direct_args;
} vxlmpr_ibc_probe_direct_args_t;
typedef ub1 (*vxlmpr_ibc_probe_direct_fp)(vxlmpr_ibc_probe_direct_args_t *args);

vxlmpr_ibc_direct_build_fp vxlmpr_ibc_direct_build_fp_get(vxlmpr_dtype keytype, ub4 idxtype);
vxlmpr_ibc_probe_direct_fp vxlmpr_ibc_probe_direct_fp_get(vxlmpr_dtype keytype, ub4 idxtype,
                                                          ub4 nullable);
