// The family vxlmpr_complex_dsb_expr: ADD, SUB, MUL, GREATEST and LEAST of two operands into a
// wide-decimal result column, one tile at a time. Each operand is an integer of the eight
// kernel integer types (a signed one may carry a narrow decimal's significand) or a DSB16 or
// DSB32, either a column (COL) or a one-row constant (CONST, its value at element 0): 4,000
// kernels, entry 400 * pos(dtype1) + 40 * pos(dtype2) + 20 * pos(dtype3) + 4 * pos(op)
// + 2 * pos(col1) + pos(col2).
//
// Axis lists: dtype1 and dtype2 SB1, SB2, SB4, SB8, UB1, UB2, UB4, UB8, DSB16, DSB32; dtype3
// DSB16, DSB32; op ADD, SUB, MUL, GREATEST, LEAST; col1 and col2 COL, CONST.
//
// A kernel brings each operand to the result width (integers exactly, a DSB16 widened, a DSB32
// narrowed to its low four limbs) and applies the decimal core's routine of that width
// (kernels/decimal/decimal_scalar.h) to every row 0 .. nrows - 1, NULL or not; exponents and the
// result's NULL bits are the caller's (the NULL-bit kernel writes them before). A constant is
// converted once, before the loop, and read even when nrows is 0. The third column is never
// read.
//
// Status: VXLMPR_DTYPE_RET_OUT_OF_RANGE when some row that counts did not fit the result width
// or took a DSB32 operand whose non-zero high limbs the narrowing to DSB16 dropped; a row
// counts unless the result has NULLs (has_nulls set) and the row's NULL bit is set. Else OK.
// Every row is written all the same: an ADD or SUB that overflowed holds the exact value less
// 10^36 (DSB32: 10^72) in magnitude, its sign kept; an overflowed MUL holds what the core left.
//
// The result may be the same memory as an operand column of the result type for all five
// operations: each row's operands are read whole before its result is written. Kernels
// allocate nothing and keep no state; any worker may run them on tiles it owns.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// (operand 1, operand 2, third column (not read), result, rows).
typedef ub1 (*vxlmpr_complex_dsb_expr_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2,
                                          vxlmqx_col_t *inbv, vxlmqx_col_t *outbuf, ub4 nrows);

struct vxlmpr_complex_dsb_expr_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_complex_dsb_expr_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_complex_dsb_expr_ctx;
  vxlmpr_dtype *dtype3_vxlmpr_complex_dsb_expr_ctx;
  vxloqc_opt_type *op_vxlmpr_complex_dsb_expr_ctx;
  vxlmpr_opn_type *col1_vxlmpr_complex_dsb_expr_ctx;
  vxlmpr_opn_type *col2_vxlmpr_complex_dsb_expr_ctx;
  vxlmpr_complex_dsb_expr_fp *fp_vxlmpr_complex_dsb_expr_ctx;
};

// The kernel of the combination; NULL when a value is in none of the lists (a FLOAT or string
// type, DIV, MOD, MIN, STRCMP) or the table is not built. The caller refuses a NULL kernel.
vxlmpr_complex_dsb_expr_fp vxlmpr_complex_dsb_expr_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                          vxlmpr_dtype dtype1, vxlmpr_dtype dtype2,
                                                          vxlmpr_dtype dtype3, vxloqc_opt_type op,
                                                          vxlmpr_opn_type col1,
                                                          vxlmpr_opn_type col2);
