// Kernel families that cut strings by character position, over variable-length strings with 1-
// or 2-byte lengths (all ones is NULL), one tile a call, on the string-column policies of
// kernel_framework/varlen_rows.h; the result has the string's length width:
//   - vxlmpr_substr: SUBSTR(str, pos) and SUBSTR(str, pos, len). A position p >= 1 starts at
//     character p, a negative one (signed types) |p| characters from the end; 0, or a position
//     past either end, gives the empty string. A length of 0 or below gives the empty string
//     (before anything is counted), a longer one than the rest takes the rest; the two-operand
//     form takes the rest. 2,048 kernels over latype x dtype1 (position) x dtype2 (length) x
//     is_const1 x is_const2 x is_const3 x has_strlen; the two-operand entries (has_strlen 0)
//     share one body per latype, dtype1, is_const1 and is_const2, whatever dtype2, is_const3
//     and the length operand (a null pointer included);
//   - vxlmpr_right: RIGHT(str, count), the last count characters, all of a shorter string; a
//     count of 0 or below gives the empty string. 64 kernels over latype x dtype x is_const1 x
//     is_const2.
// Positions, lengths and counts are any of the eight integer types (UB1 .. UB8, SB1 .. SB8),
// compared at their own width and sign (kernels/string/string_cut_steps.h); characters are counted
// under the string's collation and never split; the bytes are copied unchanged.
//
// NULLs. A column string row is NULL when its length is all ones in its width, whatever
// has_nulls_vxlmqx_col says, and takes no bytes. An integer column row is NULL when its
// has_nulls_vxlmqx_col is 1 and its NULL bit is set. A constant (string or integer) is NULL
// when its has_nulls_vxlmqx_col is 1; a constant string's length is its whole
// len_data_vxlmqx_col. A NULL operand gives a NULL row.
//
// Results and statuses: the result rule of the policies. A value whose byte length reaches the
// all-ones length of the result's width (a 255-byte piece into 1-byte lengths), exceeds the
// declared width of the result's header or does not fit the rest of the data area gets no bytes and
// the NULL marker (0 in a result without NULLs), and the call returns
// VXLMPR_DTYPE_RET_OUT_OF_RANGE; a NULL row in a result without NULLs is empty and the call returns
// VXLMPR_DTYPE_RET_ERROR. A string without a collation makes the call return ERROR with nothing
// written. Kernels never allocate. Lookups return NULL for a value in no axis list (strings with 4-
// or 8-byte lengths, a position, length or count of another type).
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// (string, position, length (two-operand form: not read, may be null), result, rows).
typedef ub1 (*vxlmpr_substr_fp)(vxlmqx_col_t *in_buf, vxlmqx_col_t *in_cpos, vxlmqx_col_t *in_clen,
                                vxlmqx_col_t *out_buf, ub4 nrows);
// (string, count, not read, result, rows).
typedef vxlmpr_substr_fp vxlmpr_right_fp;

struct vxlmpr_substr_ctx {
  vxlmpr_dtype *latype_vxlmpr_substr_ctx;
  vxlmpr_dtype *dtype1_vxlmpr_substr_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_substr_ctx;
  ub4 *is_const1_vxlmpr_substr_ctx;
  ub4 *is_const2_vxlmpr_substr_ctx;
  ub4 *is_const3_vxlmpr_substr_ctx;
  ub4 *has_strlen_vxlmpr_substr_ctx;
  vxlmpr_substr_fp *fp_vxlmpr_substr_ctx;
};

struct vxlmpr_right_ctx {
  vxlmpr_dtype *latype_vxlmpr_right_ctx;
  vxlmpr_dtype *dtype_vxlmpr_right_ctx;
  ub4 *is_const1_vxlmpr_right_ctx;
  ub4 *is_const2_vxlmpr_right_ctx;
  vxlmpr_right_fp *fp_vxlmpr_right_ctx;
};

// latype VLEN_LATYPE_UB1, _UB2; dtype1, dtype2: UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8; flags 0
// or 1. Entry 1024 * pl + 128 * p1 + 16 * p2 + 8 * k1 + 4 * k2 + 2 * k3 + has_strlen.
vxlmpr_substr_fp vxlmpr_substr_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype,
                                      vxlmpr_dtype dtype1, vxlmpr_dtype dtype2, ub4 is_const1,
                                      ub4 is_const2, ub4 is_const3, ub4 has_strlen);
// Entry 32 * pl + 4 * pdtype + 2 * k1 + k2.
vxlmpr_right_fp vxlmpr_right_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype,
                                    vxlmpr_dtype dtype, ub4 is_const1, ub4 is_const2);
