// String layout conversion for the expression operator: strings with a length array (values
// back to back) to padded slots (decompress_vlen) and back (compress_vlen).
//
// Padded slot of row i: at data + i * S, the value's length as an unsigned integer of L bytes
// (1, 2, 4 or 8, machine byte order), then the value's bytes; the rest of the slot is not
// written or read. NULL rows of a padded column live in its backward NULL bit vector, with
// stored length 0. A length array marks a NULL row with the all-ones entry.
//
// Kernels take (inbuf1, dummy1, dummy2, outbuf, nrows); the dummies are never read. They touch
// only the two columns' buffers (no member of either record changes), never allocate, and may
// run on any worker on columns it owns.
//
// Requires: the caller sizes everything. Unpacking: an output of nrows slots of W + L bytes (W
// the output's pvar header max width), and, when NULLs may occur, a NULL bit vector covering
// the rows. Packing: an output length array of nrows entries; its data area is
// len_data_vxlmqx_col bytes, never written past.
//
// Unpacking out of range (VXLMPR_DTYPE_RET_OUT_OF_RANGE; the row becomes an empty non-NULL
// value, the other rows convert as usual): a value longer than W or than an L-byte prefix can
// hold. Packing writes its result by the shared result rule of the string families
// (kernel_framework/varlen_rows.h): a value longer than the result holds (its declared width,
// or what an A-byte entry holds apart from the all-ones NULL marker: at most 254, 65534,
// 2^32 - 2 bytes) or than the rest of its data area is not stored, OUT_OF_RANGE; a NULL row
// into a result without NULLs is empty, ERROR. A slot whose prefix exceeds its value area (the
// slot's bytes less L), or a slot narrower than L, is not read past: the row is not stored and
// the call returns ERROR. Lengths are never cut silently.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

typedef ub1 (*vxlmpr_decompress_vlen_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *dummy1,
                                         vxlmqx_col_t *dummy2, vxlmqx_col_t *outbuf, ub4 nrows);
typedef ub1 (*vxlmpr_compress_vlen_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *dummy1,
                                       vxlmqx_col_t *dummy2, vxlmqx_col_t *outbuf, ub4 nrows);

// Axes: input VLEN_LATYPE_UB1..UB8, output PVCHAR_LTYPE_UB1..UB8, nulls FALSE/TRUE; entry
// (pos_latypein * 4 + pos_latypeout) * 2 + pos_nulls.
struct vxlmpr_decompress_vlen_ctx {
  vxlmpr_dtype *latypein_vxlmpr_decompress_vlen_ctx;
  vxlmpr_dtype *latypeout_vxlmpr_decompress_vlen_ctx;
  ub4 *nulls_vxlmpr_decompress_vlen_ctx;
  vxlmpr_decompress_vlen_fp *fp_vxlmpr_decompress_vlen_ctx;
};
// Axes: input PVCHAR_LTYPE_UB1..UB8, output VLEN_LATYPE_UB1..UB8, nulls FALSE/TRUE; same
// entry order.
struct vxlmpr_compress_vlen_ctx {
  vxlmpr_dtype *latypein_vxlmpr_compress_vlen_ctx;
  vxlmpr_dtype *latypeout_vxlmpr_compress_vlen_ctx;
  ub4 *nulls_vxlmpr_compress_vlen_ctx;
  vxlmpr_compress_vlen_fp *fp_vxlmpr_compress_vlen_ctx;
};

// Lookups; NULL for a value off its axis or a family not built.
vxlmpr_decompress_vlen_fp vxlmpr_decompress_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                        vxlmpr_dtype latypein,
                                                        vxlmpr_dtype latypeout, ub4 nulls);
vxlmpr_compress_vlen_fp vxlmpr_compress_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                    vxlmpr_dtype latypein, vxlmpr_dtype latypeout,
                                                    ub4 nulls);
