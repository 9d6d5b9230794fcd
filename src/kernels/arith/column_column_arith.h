// The family vxlmpr_bexpr_col_col: ADD, SUB, MUL, DIV, MOD, GREATEST and LEAST of two columns
// (inbuf1, dtype1 and inbuf2, dtype2) into a result column (outbuf, dtype3), over the ten
// numeric kernel types on each of the three type axes: 7000 kernels, entry
// 700 * pos(dtype1) + 70 * pos(dtype2) + 7 * pos(dtype3) + pos(clause).
//
// Axis lists: dtype1, dtype2 and dtype3 UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8, FLOAT, DOUBLE;
// clause ADD, SUB, MUL, DIV, MOD, GREATEST, LEAST (SUB before MUL).
//
// Row i is computed from the two columns' row i by the rules of the column-with-constant family
// (kernels/arith/column_const_arith.h), the second column's value in place of the constant: a row
// of this family and a row of that one with the same two values store the same bytes and raise the
// same condition. So every kernel but the ERROR kernel computes and writes every row 0 ..
// nrows - 1, NULL or not, reads neither operand's NULL bits, and counts a condition only on a
// row whose result is not NULL; a zero divisor stores 0, reports ZERO_DIV and, where the result
// has NULLs, sets the row's NULL bit (no NULL bit is read or written when it has none). The
// ERROR kernel (an integer result from a FLOAT or DOUBLE operand) returns
// VXLMPR_DTYPE_RET_ERROR at once and touches nothing. Kernels allocate nothing, keep no state
// and call nothing but fmod (floating MOD); any worker may run them on tiles it owns.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// (first column, second column, third operand slot (not read), result, rows).
typedef ub1 (*vxlmpr_bexpr_col_col_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2,
                                       vxlmqx_col_t *inbv, vxlmqx_col_t *outbuf, ub4 nrows);

struct vxlmpr_bexpr_col_col_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_bexpr_col_col_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_bexpr_col_col_ctx;
  vxlmpr_dtype *dtype3_vxlmpr_bexpr_col_col_ctx;
  vxloqc_opt_type *clause_vxlmpr_bexpr_col_col_ctx;
  vxlmpr_bexpr_col_col_fp *fp_vxlmpr_bexpr_col_col_ctx;
};

// The kernel of the combination; NULL when a value is in none of the lists (MIN, STRCMP, the
// decimal types, END) or the table is not built. The caller refuses a NULL kernel.
vxlmpr_bexpr_col_col_fp vxlmpr_bexpr_col_col_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1,
                                                    vxlmpr_dtype dtype2, vxlmpr_dtype dtype3,
                                                    vxloqc_opt_type clause);
