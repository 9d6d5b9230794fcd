// The family vxlmpr_unary_math: the one-argument functions ABS, ACOS, ASIN, ATAN, CEIL, CEILING,
// COS, FLOOR, LOG, SQRT, LOG10, TAN, SIN, COT, DEGREES, RADIANS and EXP of an input column
// (dtype1) into an output column (dtype2), over UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8, FLOAT
// and DOUBLE on both type axes, with a has_nulls axis (the input may hold NULLs): 3,400
// entries, entry 340 * pos(dtype1) + 34 * pos(dtype2) + 2 * pos(clause) + has_nulls, served by
// 1,602 distinct kernels.
//
// Axis lists: dtype1 and dtype2 UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8, FLOAT, DOUBLE; clause
// ABS, ACOS, ASIN, ATAN, CEIL, CEILING, COS, FLOOR, LOG, SQRT, LOG10, TAN, SIN, COT, DEGREES,
// RADIANS, EXP (the table's own order); has_nulls FALSE, TRUE.
//
// A kernel reads rows 0 .. nrows - 1 of the input's values, widens each to double, applies the
// function and stores the result by the double store (kernel_framework/math_ops.h); ABS of an
// integer and CEIL and FLOOR of any integer are exact integer operations, CEIL and FLOOR
// of FLOAT and SQRT of FLOAT into FLOAT stay in single precision. The NULL bits the expression
// operator prepared are not carried here; NULL rows are computed from their value slots
// (except by COT's has_nulls TRUE kernels, which skip a row whose input bit is set, reading the
// input's bits only when its has_nulls flag is set). Rows that have no value:
//   - LOG, LOG10 (input <= 0), SQRT (input < 0), ACOS, ASIN (input outside -1 .. 1): the row
//     keeps the function's value (NaN or -infinity, the double store of it in an integer
//     output) and gets its output NULL bit when the output's has_nulls flag is set; when it is
//     not, no bit is written and the kernel goes on and returns OUT_OF_RANGE, so the lost NULL
//     is not silent;
//   - COT (a zero input; a stored FLOAT or DOUBLE result that is not finite), EXP and DEGREES
//     (a stored FLOAT or DOUBLE result that is not finite): the kernel returns OUT_OF_RANGE at
//     that row, the rows after it untouched; COT leaves a zero row unwritten. A row whose output
//     NULL bit is set (under the output's has_nulls flag) is no failure: EXP(LOG(x)) of x <= 0
//     stays NULL instead of failing the query.
// A result stored by the double store into an integer output that cannot hold it (beyond its
// range, an infinity, a NaN) keeps the store's bound (or 0) and makes the call return
// OUT_OF_RANGE, unless its output NULL bit is set (COT stops at that row); integer conversion
// is modular and reports nothing. Every other kernel returns OK. Kernels allocate nothing, keep no
// state and call nothing but the platform's math routines; any worker may run them on tiles it
// owns.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// (input, unused, unused, output, rows).
typedef ub1 (*vxlmpr_unary_math_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *dummy1,
                                    vxlmqx_col_t *dummy2, vxlmqx_col_t *outbuf, ub4 nrows);

struct vxlmpr_unary_math_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_unary_math_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_unary_math_ctx;
  vxloqc_opt_type *clause_vxlmpr_unary_math_ctx;
  ub4 *has_nulls_vxlmpr_unary_math_ctx;
  vxlmpr_unary_math_fp *fp_vxlmpr_unary_math_ctx;
};

// The kernel of the combination; NULL when a value is in none of the lists (the decimal types,
// PI, SIGN, ...) or the table is not built. The caller refuses a NULL kernel.
vxlmpr_unary_math_fp vxlmpr_unary_math_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1,
                                              vxlmpr_dtype dtype2, vxloqc_opt_type clause,
                                              ub4 has_nulls);
