// Kernel families that search strings, over variable-length strings (1-, 2-, 4- or 8-byte
// lengths; all ones is NULL), one tile a call, on the string-column policies of
// kernel_framework/varlen_rows.h, into a fixed-width integer result:
//   - vxlmpr_instr_vlen: INSTR(str, substr), the 1-based character position of substr's first
//     occurrence in str under str's collation (0 for none, 1 for an empty substr); each
//     candidate compares exactly substr's byte length of str, and nothing past str is read. The
//     position keeps its low bytes in a narrower result (300 in a 1-byte result is 44). 2,048
//     kernels over latype1 x latype2 x dtype3 (SB1, SB2, SB4, SB8, UB1, UB2, UB4, UB8) x
//     is_left_const x is_right_const x has_nulls1 x has_nulls2;
//   - vxlmpr_find_in_set: FIND_IN_SET(str, set) as an SB8, the 1-based number of the first
//     element of set equal to str under str's collation without space padding (0 for none).
//     set, a constant or a column value alike, is split at every comma of its character set
//     (two or four bytes in the wide sets, at whole units): ',a' and 'a,,b' hold an empty
//     element, ',' is one empty element, a final comma starts none, an empty set has no
//     element. 256 kernels over latype1 x latype2 x clause (FIND_IN_SET) x is_left_const x
//     is_right_const x has_nulls1 x has_nulls2.
//
// NULLs. A column row is NULL when its length is all ones in its width, whatever the has_nulls
// axes say; a NULL in one operand still moves the other past its value. A constant's length is
// its whole len_data_vxlmqx_col. A constant is NULL by its has_nulls axis: such an instance
// marks every row NULL and reads no operand.
//
// Results. The NULL bits of the rows (1 NULL, 0 otherwise) are written when the result's
// has_nulls_vxlmqx_col is set; INSTR then writes 0 as a NULL row's value, FIND_IN_SET leaves it.
// Without NULL bits no bit is touched, a NULL row's value is 0 and the call returns
// VXLMPR_DTYPE_RET_ERROR. A str (or INSTR's substr) without a collation (charset_vxlmqx_col
// NULL) makes the call return ERROR with nothing written; FIND_IN_SET splits the set in its own
// collation's set where it has one, else in str's.
// Kernels never allocate. Lookups return NULL for a value in no axis list.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// (str, substr or set, not read, result, rows).
typedef ub1 (*vxlmpr_instr_vlen_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *inbv,
                                    vxlmqx_col_t *outbuf, ub4 nrows);
typedef vxlmpr_instr_vlen_fp vxlmpr_find_in_set_fp;

struct vxlmpr_instr_vlen_ctx {
  vxlmpr_dtype *latype1_vxlmpr_instr_vlen_ctx;
  vxlmpr_dtype *latype2_vxlmpr_instr_vlen_ctx;
  vxlmpr_dtype *dtype3_vxlmpr_instr_vlen_ctx;
  ub4 *is_left_const_vxlmpr_instr_vlen_ctx;
  ub4 *is_right_const_vxlmpr_instr_vlen_ctx;
  ub4 *has_nulls1_vxlmpr_instr_vlen_ctx;
  ub4 *has_nulls2_vxlmpr_instr_vlen_ctx;
  vxlmpr_instr_vlen_fp *fp_vxlmpr_instr_vlen_ctx;
};

struct vxlmpr_find_in_set_ctx {
  vxlmpr_dtype *latype1_vxlmpr_find_in_set_ctx;
  vxlmpr_dtype *latype2_vxlmpr_find_in_set_ctx;
  vxloqc_opt_type *clause_vxlmpr_find_in_set_ctx;
  ub4 *is_left_const_vxlmpr_find_in_set_ctx;
  ub4 *is_right_const_vxlmpr_find_in_set_ctx;
  ub4 *has_nulls1_vxlmpr_find_in_set_ctx;
  ub4 *has_nulls2_vxlmpr_find_in_set_ctx;
  vxlmpr_find_in_set_fp *fp_vxlmpr_find_in_set_ctx;
};

// Entry 512 * p1 + 128 * p2 + 16 * p3 + 8 * k1 + 4 * k2 + 2 * h1 + h2.
vxlmpr_instr_vlen_fp vxlmpr_instr_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                              vxlmpr_dtype latype2, vxlmpr_dtype dtype3,
                                              ub4 is_left_const, ub4 is_right_const, ub4 has_nulls1,
                                              ub4 has_nulls2);
// Entry 64 * p1 + 16 * p2 + 8 * k1 + 4 * k2 + 2 * h1 + h2.
vxlmpr_find_in_set_fp vxlmpr_find_in_set_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                                vxlmpr_dtype latype2, vxloqc_opt_type clause,
                                                ub4 is_left_const, ub4 is_right_const,
                                                ub4 has_nulls1, ub4 has_nulls2);
