// Bit-vector kernels: the set bits of an array of 64-bit words (popcount), and a forward bit
// vector turned into an integer column (cast_bv_to_int: row r gets 1 when bit r & 7 of byte
// r >> 3 is set, else 0, in the output type's width; signed and unsigned give the same bytes).
//
// cast_bv_to_int reads only data_vxlmqx_col of its first operand (bytes 0 .. (nrows - 1) / 8;
// the bits past the last row are ignored) and writes only the first nrows values at
// data_vxlmqx_col of the output; no other member of either record is read or written.
//
// Kernels touch only the buffers given: any worker may run them on buffers it owns. They never
// allocate and return VXLMPR_DTYPE_RET_OK. Callers size the output for nrows values.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// Stores in *res the number of set bits of the nbvs words at inbv (any address).
typedef ub1 (*vxlmpr_popcount_fp)(void *inbv, ub4 *res, ub4 nbvs);
// (bit vector, unused, unused, output, rows).
typedef ub1 (*vxlmpr_cast_bv_to_int_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2,
                                        vxlmqx_col_t *inbuf3, vxlmqx_col_t *outbuf, ub4 nrows);

struct vxlmpr_popcount_ctx {
  ub4 *dtype_vxlmpr_popcount_ctx;  // the one value 0: 64-bit words
  vxlmpr_popcount_fp *fp_vxlmpr_popcount_ctx;
};
struct vxlmpr_cast_bv_to_int_ctx {
  vxlmpr_dtype *dtype_vxlmpr_cast_bv_to_int_ctx;
  vxlmpr_cast_bv_to_int_fp *fp_vxlmpr_cast_bv_to_int_ctx;
};

// dtype 0.
vxlmpr_popcount_fp vxlmpr_popcount_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 dtype);
// dtype VXLMPR_DTYPE_UB1 .. VXLMPR_DTYPE_SB8.
vxlmpr_cast_bv_to_int_fp vxlmpr_cast_bv_to_int_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                      vxlmpr_dtype dtype);
