// Three-way compare of two single values of one kernel data type: the per-column comparators
// of the column store's primary-key index (a B+tree over packed keys).
//
// Result byte: 1 left greater, 0xFF (-1 as a signed byte) left less, 0 equal; FLOAT and DOUBLE
// use the ordered comparison, so a NaN on either side gives 0 and -0 equals +0. Of a dictionary
// record only its code is compared, unsigned; the subcode takes no part. DSB16 and DSB32 by the
// decimal comparison. Padded-string slots of width bytes in the binary order of their strings
// (bytes unsigned, a string before the longer ones it begins, the filler behind it apart): the
// key needs a consistent order and the equality of the bytes the host sent, not a collation.
// A slot whose length does not fit it is below every string. The fixed-width types ignore
// width.
//
// input_is_aligned 1: both operands sit at addresses aligned to the value's width and are read
// in place. 0: any address (later columns of a packed composite key); the decimals and padded
// strings are read at any address either way. Pure functions; any thread may call them at any
// time.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"

typedef ub1 (*vxlmpr_cmp_fp)(void *left, void *right, ub4 width);

struct vxlmpr_cmp_ctx {
  vxlmpr_dtype *coltype_vxlmpr_cmp_ctx;
  ub4 *input_is_aligned_vxlmpr_cmp_ctx;
  vxlmpr_cmp_fp *fp_vxlmpr_cmp_ctx;
};

// coltype: the integers, FLOAT, DOUBLE, DSB16, DSB32, the dictionary layouts and the padded
// strings (no variable-length strings); input_is_aligned 0 or 1.
vxlmpr_cmp_fp vxlmpr_cmp_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype coltype,
                                ub4 input_is_aligned);
