// Length-array kernels for columns of variable-length strings: measure how many rows fit a
// byte budget (rowsel_vlen), compact values from fixed slots to back to back in place
// (vlen_pack), and derive the offset array from the length array (len_2_pla).
//
// Length entries are 1, 2, 4 or 8 bytes, unsigned, native byte order, at any address; an
// all-ones entry marks a NULL row, which holds no bytes. Instances with nulls FALSE take every
// entry as a length. Byte counts and offsets are ub4.
//
// Kernels touch only the arrays and column they are given: any worker may run them on buffers
// it owns. They never allocate, test no argument and return VXLMPR_DTYPE_RET_OK. Callers size
// every array (rowsel_vlen: offset + maxrows entries; the others nrows entries, and room for
// at least one offset) and guarantee that every value to be packed fits its slot.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

typedef ub1 (*vxlmpr_rowsel_vlen_fp)(ub1 *len_arr, ub4 offset, ub4 maxrows, ub4 maxbytes,
                                     ub4 *selrows, ub4 *selbytes);
typedef ub1 (*vxlmpr_vlen_pack_fp)(vxlmqx_col_t *col, ub4 n_rows);
typedef ub1 (*vxlmpr_len_2_pla_fp)(vxlmqx_col_t *col, ub4 nrows);

struct vxlmpr_rowsel_vlen_ctx {
  vxlmpr_dtype *latype_vxlmpr_rowsel_vlen_ctx;
  ub4 *nulls_vxlmpr_rowsel_vlen_ctx;
  vxlmpr_rowsel_vlen_fp *fp_vxlmpr_rowsel_vlen_ctx;
};
struct vxlmpr_vlen_pack_ctx {
  vxlmpr_dtype *latype_vxlmpr_vlen_pack_ctx;
  ub4 *nulls_vxlmpr_vlen_pack_ctx;
  vxlmpr_vlen_pack_fp *fp_vxlmpr_vlen_pack_ctx;
};
struct vxlmpr_len_2_pla_ctx {
  ub4 *latype_vxlmpr_len_2_pla_ctx;   // 0: 1-byte lengths, 1: 2-byte lengths
  ub4 *platype_vxlmpr_len_2_pla_ctx;  // 0: 2-byte offsets, 1: 4-byte offsets
  vxlmpr_len_2_pla_fp *fp_vxlmpr_len_2_pla_ctx;
};

// Rows from entry `offset` on that fit `maxbytes`, at most `maxrows`: a row fits when the
// running total including it is at most the budget; the first row that does not fit ends the
// walk (no later row is read). *selrows gets the rows, *selbytes their bytes.
// latype VXLMPR_DTYPE_VLEN_LATYPE_UB1 .. _UB8, nulls 0 or 1.
vxlmpr_rowsel_vlen_fp vxlmpr_rowsel_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype,
                                                ub4 nulls);

// Moves the values of a column whose rows sit in slots of pad_vxlmqx_col bytes to back to
// back from data_vxlmqx_col, in place; the length array is unchanged (it already describes
// the packed form) and used_data_vxlmqx_col is the caller's to set.
vxlmpr_vlen_pack_fp vxlmpr_vlen_pack_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype,
                                            ub4 nulls);
// The write accessor calls these by name (length width, NULL flag).
ub1 vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB1_FALSE(vxlmqx_col_t *col, ub4 n_rows);
ub1 vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB1_TRUE(vxlmqx_col_t *col, ub4 n_rows);
ub1 vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB2_FALSE(vxlmqx_col_t *col, ub4 n_rows);
ub1 vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB2_TRUE(vxlmqx_col_t *col, ub4 n_rows);
ub1 vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB4_FALSE(vxlmqx_col_t *col, ub4 n_rows);
ub1 vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB4_TRUE(vxlmqx_col_t *col, ub4 n_rows);
ub1 vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB8_FALSE(vxlmqx_col_t *col, ub4 n_rows);
ub1 vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_UB8_TRUE(vxlmqx_col_t *col, ub4 n_rows);

// Writes offset entry i = sum of length entries 0 .. i - 1 into pla_vxlmqx_col for rows
// 0 .. nrows - 1 (entry 0 even when nrows is 0), wrapping in the offset width. An all-ones
// length is a NULL row and counts 0 bytes, so the offsets of the rows behind it stay right.
vxlmpr_len_2_pla_fp vxlmpr_len_2_pla_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 latype, ub4 platype);
// The read accessor calls this one by name: 2-byte lengths, 4-byte offsets.
ub1 vxlmpr_len_2_pla_ub2_ub4(vxlmqx_col_t *col, ub4 nrows);
