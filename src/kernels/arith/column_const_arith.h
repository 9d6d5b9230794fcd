// The family vxlmpr_bexpr_col_const: ADD, SUB, MUL, DIV, MOD, GREATEST and LEAST of a column
// (inbuf1, dtype1) with a one-row constant (inbuf2, dtype2) into a result column (outbuf,
// dtype3), over the ten numeric kernel types on each of the three type axes: 7000 kernels,
// entry 700 * pos(dtype1) + 70 * pos(dtype2) + 7 * pos(dtype3) + pos(clause).
//
// Axis lists: dtype1, dtype2 and dtype3 UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8, FLOAT, DOUBLE;
// clause ADD, SUB, MUL, DIV, MOD, GREATEST, LEAST (SUB before MUL).
//
// Every kernel but the ERROR kernel reads the constant once and computes and writes every row
// 0 .. nrows - 1, NULL or not; it reads neither operand's NULL bits (the NULL-bit kernel of
// vxlmpr_bexpr_nulls has written the result's before). A condition on a row counts only when
// the result's row is not NULL (the column's has_nulls flag set and its bit set); the status,
// once set, stays, and later rows are still written:
//   - ADD, SUB, MUL of integers into an integer type that holds every result: no test, OK;
//   - the other integer ADD, SUB, MUL: the exact result stored wrapped, OUT_OF_RANGE when it
//     does not fit the result type;
//   - ADD, SUB, MUL into FLOAT or DOUBLE: OUT_OF_RANGE when the stored value is not finite;
//   - DIV and MOD: a zero divisor stores 0 and reports ZERO_DIV; where the result has NULLs
//     the row's NULL bit is set as well (a row already NULL reports nothing). Quotients the
//     result type cannot hold are stored wrapped with OK (the most negative value divided by
//     -1 included: its exact quotient 2^31 or 2^63 reduced to the result type);
//   - GREATEST and LEAST: never fail;
//   - an integer result from a FLOAT or DOUBLE operand: the ERROR kernel returns
//     VXLMPR_DTYPE_RET_ERROR at once and touches nothing.
// The constant's NULL state is never read. Kernels allocate nothing, keep no state and call
// nothing but fmod (floating MOD); any worker may run them on tiles it owns.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// (column, constant, third operand slot (not read), result, rows).
typedef ub1 (*vxlmpr_bexpr_col_const_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2,
                                         vxlmqx_col_t *inbv, vxlmqx_col_t *outbuf, ub4 nrows);

struct vxlmpr_bexpr_col_const_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_bexpr_col_const_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_bexpr_col_const_ctx;
  vxlmpr_dtype *dtype3_vxlmpr_bexpr_col_const_ctx;
  vxloqc_opt_type *clause_vxlmpr_bexpr_col_const_ctx;
  vxlmpr_bexpr_col_const_fp *fp_vxlmpr_bexpr_col_const_ctx;
};

// The kernel of the combination; NULL when a value is in none of the lists (MIN, STRCMP, the
// decimal types, END) or the table is not built. The caller refuses a NULL kernel.
vxlmpr_bexpr_col_const_fp vxlmpr_bexpr_col_const_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                        vxlmpr_dtype dtype1, vxlmpr_dtype dtype2,
                                                        vxlmpr_dtype dtype3,
                                                        vxloqc_opt_type clause);
