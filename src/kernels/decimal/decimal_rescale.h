// Rescale of scaled-integer and floating-point columns (family vxlmpr_scale_dsb): every row of a
// tile rewritten from one decimal exponent to another and from one carrier type to another
// (UB1..UB8, SB1..SB8 (the narrow decimals), FLOAT, DOUBLE). Wide decimals (DSB16, DSB32) go
// through the sister family vxlmpr_complex_dsb_scale instead.
//
// A value means stored number x 10^exponent; only d = outexp - inexp matters:
//   d = 0   plain type conversion;
//   d > 0   digits dropped, truncated toward zero, one power-of-ten factor (at most 10^18) at a
//           time: input / p1 in the input's arithmetic, then converted, then / p2;
//   d < 0   digits added: the input converted, then times p1 and p2 in the output's arithmetic.
// NULL bits are copied to the output first (when the input has NULLs and outbuf != inbuf).
//
// Status: VXLMPR_DTYPE_RET_OUT_OF_RANGE when some non-NULL row's result does not fit the output
// type, in every direction (a narrowing that would wrap, a negative value into an unsigned type,
// a finite value that becomes infinite, NaN into an integer type, and, when digits are added,
// an input beyond the output's bounds divided by 10^|d|); else VXLMPR_DTYPE_RET_OK. Every row
// is written all the same; an out-of-range row's value means nothing. |d| above 36 is beyond
// the kernels' reach: every row is written 0 and the status is OUT_OF_RANGE (nrows > 0).
//
// Requires: outbuf and inbuf are different columns, or the same column with equal input and
// output types; value buffers hold nrows values (no alignment needed); NULL vectors cover the
// rows. Kernels keep no state, allocate nothing and touch only their columns: any worker may
// run them at once on different outputs. The table is built at boot and read-only afterwards.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"
#include "types/encoding.h"

typedef ub1 (*vxlmpr_scale_dsb_fp)(vxlmqx_col_t *outbuf, vxlmqx_col_t *inbuf, vxlotp_dsbe outexp,
                                   vxlotp_dsbe inexp, ub4 nrows);

struct vxlmpr_scale_dsb_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_scale_dsb_ctx;  // input types
  vxlmpr_dtype *dtype2_vxlmpr_scale_dsb_ctx;  // output types
  vxlmpr_scale_dsb_fp *fp_vxlmpr_scale_dsb_ctx;
};

// Axis order of both lists: UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8, FLOAT, DOUBLE; entry
// pos(dtype1) * 10 + pos(dtype2). NULL for a type not in the lists or a table not built.
vxlmpr_scale_dsb_fp vxlmpr_scale_dsb_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1,
                                            vxlmpr_dtype dtype2);
vxlmpr_any_fp vxlmpr_scale_dsb_fp_find(const vxlmpr_ctx_t *pr_ctx, const ub4 *values, ub4 n);
