// The family vxlmpr_complex_dsb_expr_divide: DIV and MOD of a dividend (inbuf1) by a divisor
// (inbuf2) into a result column, when at least one of the three is a wide decimal. Each type is
// one of the eight kernel integer types, DSB16 or DSB32; each operand a column (COL) or a one-row
// constant (CONST): 8,000 entries, index 800 * pos(dtype1) + 80 * pos(dtype2) + 8 * pos(dtype3)
// + 4 * pos(op) + 2 * pos(col1) + pos(col2).
//
// Axis lists: dtype1, dtype2 and dtype3 SB1, SB2, SB4, SB8, UB1, UB2, UB4, UB8, DSB16, DSB32;
// op DIV, MOD; col1 and col2 COL, CONST.
//
// The 4,096 entries whose three types are all integers are never asked for (integer division
// has its own families): they return VXLMPR_DTYPE_RET_ERROR at once and touch nothing.
//
// Every other kernel computes each row 0 .. nrows - 1 at the working width, DSB32 when any of
// the three types is DSB32, else DSB16: both operands converted exactly, the quotient truncated
// toward zero, the remainder with the dividend's sign (kernels/decimal/decimal_scalar.h). No
// exponent takes part: the caller has aligned them. The working value is stored:
//   - into a result of the working width as it is;
//   - into a DSB16 result under a DSB32 working width as its low four limbs;
//   - into an integer result as the low bytes of the exact value in two's complement.
// A value the result does not hold (beyond 36 digits for a DSB16, beyond the integer type's
// range, or negative into an unsigned type) in a row that counts makes the call return
// VXLMPR_DTYPE_RET_OUT_OF_RANGE.
//
// Zero divisor: the row's element is cleared over the result's width. With the result's
// has_nulls set, a row whose NULL bit is already set stays so and reports nothing, any other
// row gets its bit set and makes the call return VXLMPR_DTYPE_RET_ZERO_DIV; with has_nulls 0 no
// NULL bit is read or written and the call still returns ZERO_DIV. A row counts unless the
// result has NULLs and the row's bit is set before the call; OUT_OF_RANGE outranks ZERO_DIV.
//
// Constants are converted once per call. The result may overlap an operand (each row's
// operands are read whole before its result is written). The third column is never read.
// Kernels allocate nothing and keep no state; any worker may run them on tiles it owns.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// (dividend, divisor, third column (not read), result, rows).
typedef ub1 (*vxlmpr_complex_dsb_expr_divide_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2,
                                                 vxlmqx_col_t *inbv, vxlmqx_col_t *outbuf,
                                                 ub4 nrows);

struct vxlmpr_complex_dsb_expr_divide_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_complex_dsb_expr_divide_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_complex_dsb_expr_divide_ctx;
  vxlmpr_dtype *dtype3_vxlmpr_complex_dsb_expr_divide_ctx;
  vxloqc_opt_type *op_vxlmpr_complex_dsb_expr_divide_ctx;
  vxlmpr_opn_type *col1_vxlmpr_complex_dsb_expr_divide_ctx;
  vxlmpr_opn_type *col2_vxlmpr_complex_dsb_expr_divide_ctx;
  vxlmpr_complex_dsb_expr_divide_fp *fp_vxlmpr_complex_dsb_expr_divide_ctx;
};

// The kernel of the combination; NULL when a value is in none of the lists (a FLOAT, string or
// dictionary type, an operation other than DIV and MOD) or the table is not built. The caller
// refuses a NULL kernel.
vxlmpr_complex_dsb_expr_divide_fp vxlmpr_complex_dsb_expr_divide_fp_get(
    const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1, vxlmpr_dtype dtype2, vxlmpr_dtype dtype3,
    vxloqc_opt_type op, vxlmpr_opn_type col1, vxlmpr_opn_type col2);
