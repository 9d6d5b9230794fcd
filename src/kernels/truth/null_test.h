// IS NULL and IS NOT NULL of a tile column, written as a forward bit vector (bit i & 7 of byte
// i >> 3 for row i, 1 where the test holds) into data_vxlmqx_col of the output column.
//
// isnull / isnotnull serve fixed-width and dictionary columns: their NULLs are the column's
// backward NULL bit vector, and only when has_nulls_vxlmqx_col is set. isnull_vlen /
// isnotnull_vlen serve variable-length columns: a NULL row has the all-ones length; with nulls
// FALSE no row is NULL and nothing of the column is read. Values are never read.
//
// Kernels write at most ceil(nrows / 8) bytes and no member of the output column record. The
// bits past the last row: 0 after a fill or a length scan (1 for IS NOT NULL of a column without
// NULLs); the input's following NULL bits (or their complements) when the NULL vector starts
// on a byte boundary; otherwise what the output held (complemented for IS NOT NULL).
//
// Kernels touch only the columns given: any worker may run them on buffers it owns. They never
// allocate and return VXLMPR_DTYPE_RET_OK. Callers size the output for ceil(nrows / 8) bytes.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// (operand, second operand, third operand, output, rows): the expression kernel shape; the
// second and third operands are not read and may be null.
typedef ub1 (*vxlmpr_isnull_fp)(vxlmqx_col_t *incol, vxlmqx_col_t *in2, vxlmqx_col_t *inbv,
                                vxlmqx_col_t *outbv, ub4 nrows);
typedef vxlmpr_isnull_fp vxlmpr_isnotnull_fp;
typedef vxlmpr_isnull_fp vxlmpr_isnull_vlen_fp;
typedef vxlmpr_isnull_fp vxlmpr_isnotnull_vlen_fp;

struct vxlmpr_isnull_ctx {
  vxlmpr_dtype *dtype_vxlmpr_isnull_ctx;
  vxlmpr_isnull_fp *fp_vxlmpr_isnull_ctx;
};
struct vxlmpr_isnotnull_ctx {
  vxlmpr_dtype *dtype_vxlmpr_isnotnull_ctx;
  vxlmpr_isnotnull_fp *fp_vxlmpr_isnotnull_ctx;
};
struct vxlmpr_isnull_vlen_ctx {
  vxlmpr_dtype *latype_vxlmpr_isnull_vlen_ctx;
  ub4 *nulls_vxlmpr_isnull_vlen_ctx;
  vxlmpr_isnull_vlen_fp *fp_vxlmpr_isnull_vlen_ctx;
};
struct vxlmpr_isnotnull_vlen_ctx {
  vxlmpr_dtype *latype_vxlmpr_isnotnull_vlen_ctx;
  ub4 *nulls_vxlmpr_isnotnull_vlen_ctx;
  vxlmpr_isnotnull_vlen_fp *fp_vxlmpr_isnotnull_vlen_ctx;
};

// dtype: the integers, FLOAT, DOUBLE, DSB16, DSB32, the dictionary layouts and the padded
// strings (29 values). A padded row is NULL by its NULL bit or by a slot that holds no value.
vxlmpr_isnull_fp vxlmpr_isnull_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype);
vxlmpr_isnotnull_fp vxlmpr_isnotnull_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype);
// latype VXLMPR_DTYPE_VLEN_LATYPE_UB1 .. _UB8; nulls 0 (no NULLs occur) or 1.
vxlmpr_isnull_vlen_fp vxlmpr_isnull_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype,
                                                ub4 nulls);
vxlmpr_isnotnull_vlen_fp vxlmpr_isnotnull_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                      vxlmpr_dtype latype, ub4 nulls);

// Copies the NULL bits of rows 0 .. nrows - 1 of inbuf into the forward bit vector at
// outbv_col's data_vxlmqx_col. A start index on a byte boundary moves whole bytes (the bits
// past the last row then carry the input's following NULL bits); any other start index sets
// exactly nrows bits and leaves the rest of the last byte as it was. Does not look at
// has_nulls_vxlmqx_col. Shared with the filter kernels.
void vxlmpr_bvflt_copy_nullbitvector(const vxlmqx_col_t *inbuf, vxlmqx_col_t *outbv_col, ub4 nrows);
// Clears the bit of every NULL row of inbuf among rows 0 .. nrows - 1 in the forward bit
// vector at outbv's data_vxlmqx_col; touches only bytes 0 .. ceil(nrows / 8) - 1 and no bit
// past the last row. Nothing is done (and no NULL bit read) when inbuf's has_nulls_vxlmqx_col
// is 0. Shared with the filter kernels.
void vxlmpr_bvflt_turn_off_set_bits(const vxlmqx_col_t *inbuf, vxlmqx_col_t *outbv, ub4 nrows);
