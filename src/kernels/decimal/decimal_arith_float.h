// ADD, SUB, MUL, DIV and MOD of two exact operands into FLOAT or DOUBLE: the exact decimal result
// rounded once to the result's type, round to nearest, ties to even. An operand is a narrow
// decimal or an integer (SB1 .. SB8, UB1 .. UB8: the stored number) or a wide decimal (DSB16,
// DSB32: its limbs), each with its own exponent. An exact zero is +0.0.
//
// Brought to one exponent in DOUBLE (or FLOAT) and scaled down after, the operands and the
// result were rounded two or three times past 2^53 of the scaled operands (90071992547409.93 + 0
// gave 90071992547409.92); each operand read as its DOUBLE value first rounds 0.1 + 0.2 to
// 0.30000000000000004, where the exact sum rounded once is 0.3, and 0.01 / 0.10 to
// 0.09999999999999999.
//
// Each row of ADD, SUB and MUL: the exact result R at exponent x (ADD, SUB: the smaller
// exponent, the other operand scaled up to it; MUL: the sum of the exponents) in 128-bit
// integers, or in base-10^9 limbs where R or a scaled operand leaves them (wide operands always).
// Then:
// - fast: |R| < 2^53 (FLOAT: 2^24) and |x| <= 22 (FLOAT: 10). R and 10^|x| are then exact in the
//   result's type, so one IEEE division (or multiplication) of the two is the exact value
//   R x 10^x rounded once: IEEE rounds the exact quotient (product) of its operands;
// - else R's limbs and x go to vxlmpr_dsb_value_double (_float), which rounds once.
// DIV: dividend and divisor brought to one exponent (the one with the larger exponent scaled
// up), N / D. Fast: |N| and |D| below 2^53 (FLOAT: 2^24), one IEEE division of two exact values;
// else N and D in binary and the quotient's bits by long division, rounded by its remainder.
// Both paths give the value nearest the exact result, so they agree wherever both apply.
// MOD: both at the smaller exponent, the exact remainder of truncating division (the dividend's
// sign; an exact zero is +0.0) in 128 bits, or in binary where a scaled operand leaves them,
// then rounded once as above. Read as DOUBLEs, the operands were rounded before the remainder
// was taken: MOD(90071992547409.93, 1.00) gave 0.9375 for 0.93.
//
// The third column holds one vxlmpr_decimal_arith_float_params (the exponents, and whether each
// operand is a one-row constant, read at row 0 for every row). Every row is computed, NULL rows
// too (any bits are safe). ADD, SUB, MUL: a FLOAT result past the FLOAT range is an infinity of
// its sign and returns VXLMPR_DTYPE_RET_OUT_OF_RANGE unless the row's result NULL bit is set
// (written before by the NULL-bit kernel). DIV: a zero divisor stores 0 and, on a row whose NULL
// bit is clear, returns VXLMPR_DTYPE_RET_ZERO_DIV and sets the row's NULL bit where the result
// has NULL bits; a quotient past FLOAT's range is an infinity, not reported. Otherwise
// VXLMPR_DTYPE_RET_OK. MOD treats a zero divisor and FLOAT's range as DIV does. Requires: value
// buffers of nrows values (one for a constant), any alignment; the result does not share an
// operand's data.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

struct vxlmpr_decimal_arith_float_params {
  sb4 exp1;    // the first operand's exponent
  sb4 exp2;    // the second's
  ub4 const1;  // non-zero: the first operand is one row, for every row
  ub4 const2;
};

typedef ub1 (*vxlmpr_decimal_arith_float_fp)(vxlmqx_col_t *in1, vxlmqx_col_t *in2,
                                             vxlmqx_col_t *params, vxlmqx_col_t *out, ub4 nrows);

// The kernel for op (ADD, SUB, MUL, DIV or MOD), operand types d1, d2 (UB1 .. UB8, SB1 .. SB8,
// DSB16, DSB32) and result FLOAT or DOUBLE; NULL for any other.
vxlmpr_decimal_arith_float_fp vxlmpr_decimal_arith_float_fp_get(ub4 op, vxlmpr_dtype d1,
                                                                vxlmpr_dtype d2, vxlmpr_dtype out);
