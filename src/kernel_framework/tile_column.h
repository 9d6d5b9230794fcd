// Tile columns (vxlmqx_col_t, the argument of every kernel), their backward NULL bit vectors,
// forward bit vectors, and the row-selection routines kernels and accessors share.
//
// A tile column describes a run of rows of one column in memory; it does not own its buffers.
// Whoever fills a tile column (an accessor, an operator's scratch column) owns the buffers and
// sizes them for a whole tile: nothing here allocates or checks capacity. Plain functions over
// their arguments: any worker may call them on buffers it owns.
//
// Backward NULL vector: bit b lives in the byte at anchor - (b >> 3) - 1, at bit b & 7 (bit 0
// least significant); row i of a column is bit startidx + i; 1 means NULL. The anchor is
// usually the end of a buffer, and the bits grow toward lower addresses.
// Forward vector: bit i is bit i & 7 of byte i >> 3 from the start (bit i & 63 of 64-bit word
// i >> 6); 1 means selected.
// Selection vector: ascending ub4 row numbers of the selected rows of a tile.
#pragma once

#include "base/base_types.h"
#include "charsets/charset_info.h"
#include "types/encoding.h"

typedef struct vxlmqx_col {
  ub1 *data_vxlmqx_col;             // values of row 0 of the tile
  ub4 len_data_vxlmqx_col;          // capacity of the value buffer in bytes
  ub4 used_data_vxlmqx_col;         // bytes in use (variable length: total bytes of the values)
  ub4 pad_vxlmqx_col;               // variable length: 0 packed, else row i at data + i * pad
  ub1 *la_vxlmqx_col;               // variable length: one length per row; all ones is NULL
  ub1 *pla_vxlmqx_col;              // one ub4 offset from data per row (prefix sums of lengths)
  ub1 *rl_vxlmqx_col;               // unused; left null
  vxlotp_ehs *encstack_vxlmqx_col;  // width gives the fixed value width in bits, 0 for vlen
  const CHARSET_INFO *charset_vxlmqx_col;  // string columns only
  boolean has_nulls_vxlmqx_col;            // false: no row is NULL, nullbitvec may be null
  ub4 nullbitvec_startidx_vxlmqx_col;      // bit of row 0 in the NULL vector
  ub1 *nullbitvec_vxlmqx_col;              // anchor of the backward NULL vector
} vxlmqx_col_t;

// The accessor's column slot (defined with the accessors); it carries the variable-length
// gather kernels.
typedef struct vxlmqxra2_column vxlmqxra2_column_t;

// ---- Single bits ----
// The one set of single-bit helpers: every kernel, loop and accessor tests and sets one bit of a
// NULL or forward vector through these (kernel_framework/kernel_loops.h moves whole words).

// Backward layout.

inline ub1 vxlmqxra2_bv_bittest(const ub1 *bv, ub8 bv_idx) {
  return static_cast<ub1>((*(bv - (bv_idx >> 3) - 1) >> (bv_idx & 7)) & 1);
}
inline void vxlmqxra2_bv_bitset(ub1 *bv, ub8 bv_idx) {
  *(bv - (bv_idx >> 3) - 1) |= static_cast<ub1>(1u << (bv_idx & 7));
}
inline void vxlmqxra2_bv_bitclear(ub1 *bv, ub8 bv_idx) {
  *(bv - (bv_idx >> 3) - 1) &= static_cast<ub1>(~(1u << (bv_idx & 7)));
}
inline void vxlmqxra2_bv_bitsetval(ub1 *bv, ub8 bv_idx, ub1 bitvalue) {
  ub1 *byte = bv - (bv_idx >> 3) - 1;
  *byte = static_cast<ub1>((*byte & ~(1u << (bv_idx & 7))) | ((bitvalue & 1u) << (bv_idx & 7)));
}

// Forward layout.

inline ub1 vxlmqxra2_bv_bittest_forwards(const ub1 *bv, ub8 bv_idx) {
  return static_cast<ub1>((bv[bv_idx >> 3] >> (bv_idx & 7)) & 1);
}
inline void vxlmqxra2_bv_bitsetval_forwards(ub1 *bv, ub8 bv_idx, ub1 bitvalue) {
  ub1 *byte = bv + (bv_idx >> 3);
  *byte = static_cast<ub1>((*byte & ~(1u << (bv_idx & 7))) | ((bitvalue & 1u) << (bv_idx & 7)));
}
inline void vxlmqxra2_bv_bitclear_forwards(ub1 *bv, ub8 bv_idx) {
  bv[bv_idx >> 3] &= static_cast<ub1>(~(1u << (bv_idx & 7)));
}
inline void vxlmqxra2_bv_bitorval_forwards(ub1 *bv, ub8 bv_idx, ub1 bitvalue) {
  bv[bv_idx >> 3] |= static_cast<ub1>((bitvalue & 1u) << (bv_idx & 7));
}
inline void vxlmqxra2_bv_bitandval_forwards(ub1 *bv, ub8 bv_idx, ub1 bitvalue) {
  bv[bv_idx >> 3] &= static_cast<ub1>(~((~bitvalue & 1u) << (bv_idx & 7)));
}

// Row i of col is NULL.
#define IS_NULL(col, i)                               \
  ((col)->has_nulls_vxlmqx_col &&                     \
   vxlmqxra2_bv_bittest((col)->nullbitvec_vxlmqx_col, \
                        (i) + (col)->nullbitvec_startidx_vxlmqx_col))

// ---- Bulk operations, backward layout ----

// Sets (clears) bits start_idx .. start_idx + nitems - 1.
void vxlmqxra2_bv_set_bitvector(ub1 *bv_out, ub4 start_idx, ub4 nitems);
void vxlmqxra2_bv_clear_bitvector(ub1 *bv_out, ub4 start_idx, ub4 nitems);
// Bit bv_out_idx + k takes the value of input bit bv_in_idx + k, k ascending one bit at a
// time (so overlapping ranges of one vector behave as that walk does).
void vxlmqxra2_bv_copy_bitvector_backwards(ub1 *bv_out, const ub1 *bv_in, ub4 bv_out_idx,
                                           ub4 bv_in_idx, ub4 nitems);
// The same walk, setting only the output bits whose input bit is set.
void vxlmqxra2_bv_or_bitvector(ub1 *bv_out, const ub1 *bv_in, ub4 bv_out_idx, ub4 bv_in_idx,
                               ub4 nitems);
// Bit i of col's NULL vector (from its anchor) takes bit col_nullbv_startidx + selrows[i] of
// col_nullbv; col's start index becomes 0. col_nullbv may be col's own vector: selrows
// ascends, so i <= selrows[i] and no source bit is overwritten before it is read.
void vxlmqxra2_bv_apply_selection_on_nullbv(vxlmqx_col_t *col, const ub4 *selrows,
                                            const ub1 *col_nullbv, ub4 col_nullbv_startidx,
                                            ub4 n_selrows);

// ---- Row selection ----

// Appends to selrows every row r < n_rows whose forward bit bits_to_skip + r is set and returns
// their number. bits_to_skip of 64 or more starts at word 1. It may write entries past the
// count it returns, never past n_rows: selrows holds n_rows entries.
ub4 vxlmqxra2_utils_compute_selection_vector(const ub8 *bvs, ub4 bits_to_skip, ub4 n_rows,
                                             ub4 *selrows);
// The number of those rows, with no list made.
ub4 vxlmqxra2_utils_count_selected(const ub8 *bvs, ub4 bits_to_skip, ub4 n_rows);
// Backward bits 0 .. n_rows - 1 below the anchor out: bit r set when row r is left out, its
// forward bit bits_to_skip + r clear or its NULL bit (nulls_start + r of the backward vector
// nulls; none when nulls is null) set. A fold that skips NULL rows then takes the selected
// non-NULL rows in row order, as it would take them gathered.
void vxlmqxra2_utils_unselected_as_nulls(const ub8 *bvs, ub4 bits_to_skip, ub4 n_rows,
                                         const ub1 *nulls, ub4 nulls_start, ub1 *out);
