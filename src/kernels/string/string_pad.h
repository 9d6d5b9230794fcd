// The kernel family vxlmpr_pad_vlen: LPAD and RPAD of a string to a target count of characters
// with a pad string, over variable-length strings with 1- or 2-byte lengths (all ones is NULL),
// one tile a call, on the string-column policies of kernel_framework/varlen_rows.h.
//
// Operands: the string (column or constant), the target (a one-row constant of any of the
// eight integer types, read once a call at its own width and sign), the pad (column or
// constant), the result. A row is the string cut to the target's characters when it has at
// least that many, else whole pads and the pad's first characters up to the target, before the
// string (LPAD) or after it (RPAD); characters are counted under each operand's own character
// set and never split.
//
// NULLs. A column row is NULL when its length is all ones in its width; a NULL in one operand
// still moves the other past its value. A constant is NULL by its has_nulls axis, and a NULL
// target is the has_nulls2 axis: such an instance marks every row NULL and reads no operand.
// A row is also NULL when the target is negative, or when it needs pad characters and the pad
// has none (a row whose string has exactly the target's characters is the string).
//
// Results and statuses: the result rule of the policies. A row whose bytes do not fit below the
// all-ones length of the result's width, within the declared width of its header or in the rest of
// its data area gets no bytes and the NULL marker, and the call returns
// VXLMPR_DTYPE_RET_OUT_OF_RANGE (a target above the width's largest length never fits a padded
// row); a NULL row in a result without NULLs is empty and the call returns VXLMPR_DTYPE_RET_ERROR.
// A string or pad without a character set makes the call return ERROR with nothing written. Kernels
// never allocate.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// (string, target, pad, result, rows).
typedef ub1 (*vxlmpr_pad_vlen_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *inbuf3,
                                  vxlmqx_col_t *outbuf, ub4 nrows);

struct vxlmpr_pad_vlen_ctx {
  vxlmpr_dtype *latype1_vxlmpr_pad_vlen_ctx;
  vxlmpr_dtype *dtype_vxlmpr_pad_vlen_ctx;
  vxlmpr_dtype *latype3_vxlmpr_pad_vlen_ctx;
  vxlmpr_dtype *latype4_vxlmpr_pad_vlen_ctx;
  vxloqc_opt_type *clause_vxlmpr_pad_vlen_ctx;
  ub4 *is_const1_vxlmpr_pad_vlen_ctx;
  ub4 *is_const3_vxlmpr_pad_vlen_ctx;
  ub4 *has_nulls1_vxlmpr_pad_vlen_ctx;
  ub4 *has_nulls2_vxlmpr_pad_vlen_ctx;
  ub4 *has_nulls3_vxlmpr_pad_vlen_ctx;
  vxlmpr_pad_vlen_fp *fp_vxlmpr_pad_vlen_ctx;
};

// latype1, latype3, latype4: VLEN_LATYPE_UB1, _UB2; dtype: UB1, UB2, UB4, UB8, SB1, SB2, SB4,
// SB8; clause LPAD, RPAD; flags 0 or 1. Entry 2048 * p1 + 256 * pdtype + 128 * p3 + 64 * p4 +
// 32 * pclause + 16 * k1 + 8 * k3 + 4 * h1 + 2 * h2 + h3.
vxlmpr_pad_vlen_fp vxlmpr_pad_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                          vxlmpr_dtype dtype, vxlmpr_dtype latype3,
                                          vxlmpr_dtype latype4, vxloqc_opt_type clause,
                                          ub4 is_const1, ub4 is_const3, ub4 has_nulls1,
                                          ub4 has_nulls2, ub4 has_nulls3);
