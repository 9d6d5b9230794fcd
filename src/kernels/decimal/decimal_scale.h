// Scale up and scale down by a power of ten (families vxlmpr_scale_up_dsb and
// vxlmpr_scale_down_dsb): every value of a plain array multiplied (up) or divided (down) by
// 10^scale. No NULL bits, no range test; every kernel returns VXLMPR_DTYPE_RET_OK.
//
//   integers   up: in x 10^scale in 64-bit arithmetic, the low bytes of the width kept (wraps);
//              down: in / 10^scale, truncated toward zero. UBn arrays are taken as SBn: the
//              UBn entries hold the SBn kernels (200 in UB1 scaled down by 1 gives 251).
//   FLOAT, DOUBLE  in x or / 10^scale converted to the type (one rounding).
//   DSB16, DSB32   the checked exponent change: up keeps the low 36 / 72 digits of a value
//              that no longer fits, down truncates toward zero.
//
// scale is meant to lie in 0..18 for the integer and floating kernels. Outside it they stay
// defined and read no table out of bounds: a negative scale works in the other direction (as
// it does for the wide kernels), and more than 18 places are taken in steps of at most 18
// (exact for integers: wrapped products, or 0 once the divisor exceeds every value).
//
// Requires: inbuf and outbuf hold nrows values (no alignment needed); outbuf may be inbuf, but
// no other overlap. Kernels keep no state and allocate nothing; the tables are built at boot
// and read-only afterwards (no code looks them up today).
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "types/encoding.h"

typedef ub1 (*vxlmpr_scale_up_dsb_fp)(void *inbuf, void *outbuf, vxlotp_dsbe scale, ub4 nrows);
typedef ub1 (*vxlmpr_scale_down_dsb_fp)(void *inbuf, void *outbuf, vxlotp_dsbe scale, ub4 nrows);

struct vxlmpr_scale_up_dsb_ctx {
  vxlmpr_dtype *dtype_vxlmpr_scale_up_dsb_ctx;
  vxlmpr_scale_up_dsb_fp *fp_vxlmpr_scale_up_dsb_ctx;
};
struct vxlmpr_scale_down_dsb_ctx {
  vxlmpr_dtype *dtype_vxlmpr_scale_down_dsb_ctx;
  vxlmpr_scale_down_dsb_fp *fp_vxlmpr_scale_down_dsb_ctx;
};

// List UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8, DSB16, DSB32, FLOAT, DOUBLE; entry = position.
// NULL for a type not in the list or a table not built.
vxlmpr_scale_up_dsb_fp vxlmpr_scale_up_dsb_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype);
vxlmpr_scale_down_dsb_fp vxlmpr_scale_down_dsb_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                      vxlmpr_dtype dtype);
vxlmpr_any_fp vxlmpr_scale_up_dsb_fp_find(const vxlmpr_ctx_t *pr_ctx, const ub4 *values, ub4 n);
vxlmpr_any_fp vxlmpr_scale_down_dsb_fp_find(const vxlmpr_ctx_t *pr_ctx, const ub4 *values, ub4 n);
