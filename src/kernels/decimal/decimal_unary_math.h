// The family vxlmpr_complex_dsb_unary_math: ABS, CEIL, CEILING and FLOOR of a wide decimal
// (DSB16, DSB32: dtype1) into an integer or a wide decimal (dtype2: UB1, UB2, UB4, UB8, SB1, SB2,
// SB4, SB8, DSB16, DSB32), exactly, on the limbs: 2 x 10 x 4 = 80 entries, entry
// 40 * pos(dtype1) + 4 * pos(dtype2) + pos(clause), clause list ABS, CEIL, CEILING, FLOOR.
//
//   - ABS: every limb carries the value's sign, so the absolute value is the limbs' negation of
//     a negative value. The result keeps the operand's exponent.
//   - CEIL, CEILING, FLOOR: the operand's exponent e is the signed 32-bit integer at the start
//     of the second column's row 0 (read once a call, also for 0 rows); the value is brought to
//     exponent 0, rounded toward +infinity (CEIL, CEILING) or -infinity (FLOOR) where non-zero
//     digits drop (e < 0), scaled up where e > 0.
//
// The result is stored into dtype2: a DSB32 into DSB16 keeps its low four limbs, an integer
// type the low bytes of the value. A row whose value the result type does not hold (or whose
// scaling up overflows the operand's width) keeps what the store leaves and makes the call
// return OUT_OF_RANGE unless its output NULL bit is set; every other call returns OK. NULL rows
// are computed from their value slots; their NULL bits are the expression operator's.
// Kernels allocate nothing and keep no state; any worker may run them on tiles it owns.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// (input, the input's exponent for CEIL and FLOOR, unused, output, rows).
typedef ub1 (*vxlmpr_complex_dsb_unary_math_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inexp,
                                                vxlmqx_col_t *dummy, vxlmqx_col_t *outbuf,
                                                ub4 nrows);

struct vxlmpr_complex_dsb_unary_math_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_complex_dsb_unary_math_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_complex_dsb_unary_math_ctx;
  vxloqc_opt_type *clause_vxlmpr_complex_dsb_unary_math_ctx;
  vxlmpr_complex_dsb_unary_math_fp *fp_vxlmpr_complex_dsb_unary_math_ctx;
};

// The kernel of the combination; NULL when a value is in none of the lists or the table is not
// built. The caller refuses a NULL kernel.
vxlmpr_complex_dsb_unary_math_fp vxlmpr_complex_dsb_unary_math_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                      vxlmpr_dtype dtype1,
                                                                      vxlmpr_dtype dtype2,
                                                                      vxloqc_opt_type clause);
