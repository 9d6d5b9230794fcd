// Constant column materialisation: writes nrows copies of a one-row constant column into an
// output tile column, or, for a NULL constant, marks those rows NULL.
//
// The constant (inbuf1): has_nulls_vxlmqx_col alone says NULL; data_vxlmqx_col holds the value
// in the output's representation (a whole slot, length prefix included, for padded strings; the
// string's bytes for variable-length strings, whose length is len_data_vxlmqx_col).
//
// The output: fixed-width rows at i * w; padded-string rows at i * S, S the encoding stack's
// width in bytes; variable-length values back to back with one length entry per row. A NULL
// constant sets NULL bits startidx .. startidx + nrows - 1 and zeroes the rows (fixed width
// and padded strings, zeroed by the encoding stack's width) or stores the all-ones length
// (variable length: no data byte, no NULL bit). A non-NULL constant never touches NULL bits.
// No member of the output record is written. nrows 0 writes nothing.
//
// Kernels touch only the two columns given: any worker may run them on columns it owns. They
// never allocate and return VXLMPR_DTYPE_RET_OK. Callers size the output for nrows rows (and
// its NULL vector, for a NULL constant).
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// (constant, unused, unused, output, rows).
typedef ub1 (*vxlmpr_mkcol_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *inbuf3,
                               vxlmqx_col_t *outbuf, ub4 nrows);

struct vxlmpr_mkcol_ctx {
  vxlmpr_dtype *dtype_vxlmpr_mkcol_ctx;
  vxlmpr_mkcol_fp *fp_vxlmpr_mkcol_ctx;
};

// dtype: the integers, FLOAT, DOUBLE, DSB16, DSB32, VLEN_LATYPE_* and PVCHAR_LTYPE_*.
vxlmpr_mkcol_fp vxlmpr_mkcol_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype);
