// The families vxlmpr_binary_math_round (ROUND(x, d)), vxlmpr_binary_math_truncate
// (TRUNCATE(x, d)) and vxlmpr_binary_math (integer square roots).
//
// ROUND and TRUNCATE, over the first operand's type (dtype1) and the result's (dtype_out), each
// UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8, FLOAT, DOUBLE, DSB16, DSB32 (that order); ROUND adds
// the flag is_const_func (both operands constants): 288 and 144 entries, entry
// (pos(dtype1) * 12 + pos(dtype_out)) * 2 + is_const_func and pos(dtype1) * 12 + pos(dtype_out).
// Every row is computed, NULL or not (the expression operator writes the NULL bits before):
//   - an integer first operand, which the operator has rescaled: ROUND drops its last digit,
//     half away from zero, exactly at the type's ends; TRUNCATE carries it over. The result is
//     stored by integer conversion (low bytes, no range check: SB8 5000 ROUND into SB1 is -12)
//     or rounded once to FLOAT or DOUBLE;
//   - FLOAT or DOUBLE: d is the signed 32-bit integer at the start of the second operand's row
//     0 (read once a call, also for 0 rows), rounded or cut to d places in double precision
//     (kernel_framework/math_ops.h ToPlaces), stored by the double store; a result an integer
//     output cannot hold (beyond its range, an infinity, a NaN) makes the call return
//     OUT_OF_RANGE unless the output row is NULL;
//   - DSB16 and DSB32 both sides: ROUND adds (or subtracts) five and drops the last digit,
//     TRUNCATE carries the value over, into the output's width. A row whose addition overflows
//     the width or whose narrowing to DSB16 loses non-zero upper words keeps what the decimal
//     operation leaves and makes the call return OUT_OF_RANGE, unless the output row is NULL;
//   - a pair with exactly one decimal side has no kernel: ERROR, nothing written;
//   - ROUND's is_const_func TRUE entries read the one-row first operand once and store its
//     result in every row.
// Statuses: OK, OUT_OF_RANGE (floating and decimal rows above) or ERROR (the one-decimal-side
// pairs).
//
// vxlmpr_binary_math: square roots of an integer column (dtype1) into an integer column
// (dtype3) over the type codes 0 .. 7 (UB1 .. SB8) on three axes and the one clause SQRT: 512
// entries, ((p1 * 8 + p2) * 8 + p3); dtype2 (a second column's type) selects nothing: the 64
// kernels of dtype2 UB1 serve the rest through 448 thin forwarders of distinct addresses. Each
// row: the widened value's sqrt by the double store (a negative input stores 0, the store of
// NaN); no NULL bit, status OK. Built and freed with the registry; nothing looks it up.
//
// Kernels allocate nothing, keep no state and call nothing but pow, floor, ceil and sqrt and
// the decimal operations; any worker may run them on tiles it owns.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// (first operand, second operand, unused, result, rows).
typedef ub1 (*vxlmpr_binary_math_round_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *dummy1,
                                           vxlmqx_col_t *dummy2, vxlmqx_col_t *outbuf, ub4 nrows);
typedef ub1 (*vxlmpr_binary_math_truncate_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2,
                                              vxlmqx_col_t *dummy1, vxlmqx_col_t *outbuf,
                                              ub4 nrows);
// (input, unused second column, output, rows).
typedef ub1 (*vxlmpr_binary_math_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbv, vxlmqx_col_t *outbuf,
                                     ub4 nrows);

struct vxlmpr_binary_math_round_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_binary_math_round_ctx;
  vxlmpr_dtype *dtype_out_vxlmpr_binary_math_round_ctx;
  ub4 *is_const_func_vxlmpr_binary_math_round_ctx;
  vxlmpr_binary_math_round_fp *fp_vxlmpr_binary_math_round_ctx;
};
struct vxlmpr_binary_math_truncate_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_binary_math_truncate_ctx;
  vxlmpr_dtype *dtype_out_vxlmpr_binary_math_truncate_ctx;
  vxlmpr_binary_math_truncate_fp *fp_vxlmpr_binary_math_truncate_ctx;
};
struct vxlmpr_binary_math_ctx {
  ub4 *dtype1_vxlmpr_binary_math_ctx;
  ub4 *dtype2_vxlmpr_binary_math_ctx;
  ub4 *dtype3_vxlmpr_binary_math_ctx;
  vxloqc_opt_type *clause_vxlmpr_binary_math_ctx;
  vxlmpr_binary_math_fp *fp_vxlmpr_binary_math_ctx;
};

// The kernel of the combination; NULL when a value is in none of the lists or the table is not
// built. The caller refuses a NULL kernel.
vxlmpr_binary_math_round_fp vxlmpr_binary_math_round_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                            vxlmpr_dtype dtype1,
                                                            vxlmpr_dtype dtype_out,
                                                            ub4 is_const_func);
vxlmpr_binary_math_truncate_fp vxlmpr_binary_math_truncate_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                  vxlmpr_dtype dtype1,
                                                                  vxlmpr_dtype dtype_out);
vxlmpr_binary_math_fp vxlmpr_binary_math_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 dtype1, ub4 dtype2,
                                                ub4 dtype3, vxloqc_opt_type clause);
