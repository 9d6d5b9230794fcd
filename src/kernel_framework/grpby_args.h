// What the hash group-by operator and its kernels share: the kernel signatures, the row-list
// end marker and the layout of a hash table's slots. The operator's own records live with the
// operator (qexec/ops/group_by.h).
//
// The hash table is a tile with one row per bucket: the key columns in key order, the
// aggregate columns in aggregate order, then a forward occupancy bit vector (bit k & 7 of byte
// k >> 3 is set when bucket k holds a group). Bucket k's slot in a key or aggregate column is
// element k of the column's data in its kernel type: k * 1, 2, 4, 8, 16 or 32 bytes in for the
// numbers and decimals, k * (a + b) for DICT_a_b, k * ceil(w / 8) for a padded string of width
// w bits; a variable-length key has slots of its maximum width W (k * W in, a 32-bit product)
// and its length in element k of the column's length array. Bucket k's NULL bit is bit k of
// the column's backward NULL vector (start index 0).
//
// Per tile the operator: fills same_keys_bv with 0xFF; gives every row its bucket
// (ht_pos_arr); walks the rows in order, a row whose bucket is free opening a group (insert
// list), any other row going to the recheck list; stores the new rows' hashes and runs the
// insertion kernels; moves recheck rows whose hash differs from their bucket's to the spill
// list and runs the recheck kernels (one per key column) over the rest; appends the rows whose
// same-keys bit survived to the insert list, the others to the spill list; copies the spill
// list with the spill kernels; runs each aggregate's kernel over the insert list.
//
// Row lists hold ub2 row indexes ended by VXLMQXOP_GBY_LIST_END; kernels are given the number
// of entries and never read the terminator. same_keys_bv has one forward bit per recheck-list
// entry (entry j is bit j & 7 of byte j >> 3): the kernels only clear bits.
//
// Kernels never allocate, keep no state between calls and touch only the columns and arrays
// they are given. Each operator instance runs on one worker and owns its hash table, arrays
// and spill tile; no locks, no atomics.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"
#include "types/encoding.h"

// The value that ends a row list; never a row (a tile holds at most 65535 rows).
inline constexpr ub2 VXLMQXOP_GBY_LIST_END = 0xFFFF;

// ---- Kernel signatures ----
// Every kernel returns a vxlmpr_dtype_ret as a ub1. The aggregate families take their columns
// as untyped pointers to vxlmqx_col_t.

// Start values into buckets 0 .. nrows - 1 of ht_acol.
typedef ub1 (*vxlmpr_grpby_agg_init_fp)(void *ht_acol, ub4 nrows);

// Copies the keys of the insert list's rows into their buckets. vlen_maxw: the slot width of a
// variable-length key; nkeycols: the number of key columns of the group-by.
typedef ub1 (*vxlmpr_grpby_insert_fp)(vxlmqx_col_t *ip_kcol, ub4 nrows, vxlmqx_col_t *ht_kcol,
                                      const ub2 *insert_arr, const ub4 *ht_pos_arr, ub2 vlen_maxw,
                                      ub2 nkeycols);
typedef vxlmpr_grpby_insert_fp vxlmpr_grpby_insert_vlen_fp;

// Clears bit j of same_keys_bv when entry j's key differs from its bucket's.
typedef ub1 (*vxlmpr_grpby_recheck_fp)(vxlmqx_col_t *ip_kcol, ub4 recheck_nrows,
                                       vxlmqx_col_t *ht_kcol, const ub2 *recheck_arr,
                                       const ub4 *ht_pos_arr, ub1 *same_keys_bv);
typedef vxlmpr_grpby_recheck_fp vxlmpr_grpby_recheck_vlen_fp;

// Folds row agg_arr[i] (i < nrows) of in_col into the slot of bucket ht_pos_arr[agg_arr[i]].
typedef ub1 (*vxlmpr_grpby_agg_cnt_fp)(void *in_col, ub4 nrows, void *ht_acol,
                                       const ub4 *ht_pos_arr, const ub2 *agg_arr);
typedef vxlmpr_grpby_agg_cnt_fp vxlmpr_grpby_agg_sum_fp;
typedef vxlmpr_grpby_agg_cnt_fp vxlmpr_grpby_agg_min_max_fp;

// Copies input row spill_arr[spill_arr_offset + j] of inbuf to row out_start_idx + j of
// outbuf, j < spill_nrows. vlen_maxw: the slot width of a variable-length spill column.
typedef ub1 (*vxlmpr_grpby_spill_fp)(vxlmqx_col_t *inbuf, vxlmqx_col_t *outbuf, ub4 spill_nrows,
                                     ub4 out_start_idx, const ub2 *spill_arr, ub4 spill_arr_offset,
                                     ub2 vlen_maxw);
typedef vxlmpr_grpby_spill_fp vxlmpr_grpby_spill_vlen_fp;

// Widths of a variable-length key's length entries (latype) and offset entries (platype) as
// axis values: 1, 2, 4, 8 bytes. The operator maps any other width to 0xFFFFFFFF, which no
// lookup accepts.
typedef enum vxlmpr_grpby_insert_vlen_latype_enum : ub4 {
  VXLMPR_GRPBY_INSERT_VLEN_LATYPE_UB1 = 0,
  VXLMPR_GRPBY_INSERT_VLEN_LATYPE_UB2 = 1,
  VXLMPR_GRPBY_INSERT_VLEN_LATYPE_UB4 = 2,
  VXLMPR_GRPBY_INSERT_VLEN_LATYPE_UB8 = 3,
} vxlmpr_grpby_insert_vlen_latype_enum_t;
typedef enum vxlmpr_grpby_insert_vlen_platype_enum : ub4 {
  VXLMPR_GRPBY_INSERT_VLEN_PLATYPE_UB1 = 0,
  VXLMPR_GRPBY_INSERT_VLEN_PLATYPE_UB2 = 1,
  VXLMPR_GRPBY_INSERT_VLEN_PLATYPE_UB4 = 2,  // what the operator passes: 4-byte offsets
  VXLMPR_GRPBY_INSERT_VLEN_PLATYPE_UB8 = 3,
} vxlmpr_grpby_insert_vlen_platype_enum_t;

// The latype of a length width in bytes; 0xFFFFFFFF for a width that is not 1, 2, 4 or 8.
inline ub4 vxlmpr_grpby_latype_of_width(ub4 lawidth) {
  switch (lawidth) {
    case 1:
      return VXLMPR_GRPBY_INSERT_VLEN_LATYPE_UB1;
    case 2:
      return VXLMPR_GRPBY_INSERT_VLEN_LATYPE_UB2;
    case 4:
      return VXLMPR_GRPBY_INSERT_VLEN_LATYPE_UB4;
    case 8:
      return VXLMPR_GRPBY_INSERT_VLEN_LATYPE_UB8;
    default:
      return 0xFFFFFFFFu;
  }
}

// ---- Slot layout ----

// Bytes of one slot of a fixed-width kernel type: the value's width, and for a padded string
// ceil(width / 8) of its column's encoding stack. 0 for the variable-length types (their slot
// is the key's maximum width), for NONE and anything unknown, and for a padded type without a
// stack.
inline ub4 vxlmpr_grpby_slot_bytes(vxlmpr_dtype dtype, const vxlotp_ehs *ehs) {
  if (vxlmpr_dtype_is_pvarchar_encoding(dtype))
    return ehs == nullptr ? 0 : (ehs->width_vxlotp_ehs + 7) / 8;
  if (vxlmpr_dtype_is_varlen_encoding(dtype)) return 0;
  return vxlmpr_dtype_get_width_bits(dtype) / 8;
}
