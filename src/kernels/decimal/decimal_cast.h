// CAST(x AS DECIMAL(p,s)) over one tile (family vxlmpr_cast_as_decimal): integer, narrow-decimal
// and wide-decimal columns into a narrow decimal (SB1..SB8) or a DSB16 / DSB32 with s fraction
// digits and at most p digits in all.
//
// Arguments: inbuf the values (its encoding stack's first header gives the input's exponent
// when it is a DSB header, else the input has no fraction digits); incval1 a one-row constant
// holding the display length L as an sb8 (p = L - 2 when s != 0, L - 1 when s = 0); incval2 a
// one-row constant holding s as an sb8 (its low 32 bits, signed); outbuf receives nrows values.
// NULL bits of all four columns are neither read nor written: NULL rows are converted from
// whatever their bytes hold, and the caller sets the result's NULL bits.
//
// Per row: digits that no longer fit behind the point are dropped, rounding half away from zero
// on the first dropped digit; a value whose result would need more than p digits (too many
// integer digits, or rounded up to p + 1 digits) becomes the largest value of the type with the
// input's sign, +-(10^p - 1) as a scaled integer. Returns VXLMPR_DTYPE_RET_OK; returns
// VXLMPR_DTYPE_RET_ERROR and writes nothing when the type is impossible: s < 0, s > p, or p
// above what the output holds (SB1 2, SB2 4, SB4 9, SB8 18, DSB16 36, DSB32 72 digits).
//
// Kernels keep no state, allocate nothing and touch only their arguments: any worker may run
// them at once. The table is built at boot and read-only afterwards.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

typedef ub1 (*vxlmpr_cast_as_decimal_fp)(vxlmqx_col_t *inbuf, vxlmqx_col_t *incval1,
                                         vxlmqx_col_t *incval2, vxlmqx_col_t *outbuf, ub4 nrows);

struct vxlmpr_cast_as_decimal_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_cast_as_decimal_ctx;  // input type
  vxlmpr_dtype *dtype2_vxlmpr_cast_as_decimal_ctx;  // type of incval1 (SB8)
  vxlmpr_dtype *dtype3_vxlmpr_cast_as_decimal_ctx;  // type of incval2 (SB8)
  vxlmpr_dtype *dtype4_vxlmpr_cast_as_decimal_ctx;  // output type
  vxlmpr_cast_as_decimal_fp *fp_vxlmpr_cast_as_decimal_ctx;
};

// Input list SB1, SB2, SB4, SB8, UB1, UB2, UB4, UB8, DSB16, DSB32; incval lists SB8; output
// list SB1, SB2, SB4, SB8, DSB16, DSB32; entry ((pos1 + pos2) + pos3) * 6 + pos4. NULL for
// a type not in its list or a table not built.
vxlmpr_cast_as_decimal_fp vxlmpr_cast_as_decimal_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                        vxlmpr_dtype dtype1, vxlmpr_dtype dtype2,
                                                        vxlmpr_dtype dtype3, vxlmpr_dtype dtype4);
vxlmpr_any_fp vxlmpr_cast_as_decimal_fp_find(const vxlmpr_ctx_t *pr_ctx, const ub4 *values, ub4 n);
