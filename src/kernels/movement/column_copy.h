// Column copy kernels: whole tile columns (copy_vlen), one value between row positions
// (key_copy), rows gathered by a row-id list (index_copy), and bare value arrays (copy).
//
// They move bytes and never interpret them, but for one rule: an all-ones length is never
// taken as a length (below). NULL markers stored inside values (an all-ones dictionary record,
// an all-ones length) travel like any other value; NULL bits are copied or cleared separately,
// and an output column's has_nulls flag is the caller's to set.
//
// Kernels touch only the columns, arrays and argument records they are given, allocate
// nothing, check no buffer size and return VXLMPR_DTYPE_RET_OK (the one exception is below).
// Callers size every output and pass buffers that do not overlap. Any worker may run them at
// any time; the tables are built at boot and read-only afterwards.
//
// Lookups return NULL for a value that is not in its axis list or a table that is not built.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// ---- copy_vlen: whole columns ----
//
// Axes varlen (FALSE, TRUE), nulls (FALSE, TRUE), dtype (29 values: UB1 UB2 UB4 UB8 SB1 SB2
// SB4 SB8 FLOAT DOUBLE DSB16 DSB32 DICT_1_0 .. DICT_8_4 PVCHAR_LTYPE_UB1 .. _UB8), ltype
// (VLEN_LATYPE_UB1 .. _UB8); 464 entries.
//
// varlen FALSE, the fixed-width copy: by the dtype alone (nulls and ltype change nothing).
// Copies nrows rows of the dtype's width (padded strings: the input's encoding-stack width in
// bits, rounded up to bytes) and sets out's used_data to the byte count. NULL bits: when in
// has NULLs its bits from its start index are copied to out's bits from out's start index;
// else when out has NULLs out's bits are cleared; else no NULL vector is touched. out's
// has_nulls and start index are never written.
//
// varlen TRUE, the variable-length copy: by nulls and ltype alone (the dtype changes nothing).
// Sums the first nrows lengths of in's length array (ltype's width; the all-ones NULL marker
// counts 0 whatever nulls says), copies that many value bytes, then the nrows lengths, and sets
// out's used_data to the byte count. With nulls TRUE the lengths go unchanged; with nulls FALSE
// a marker (a NULL row in a column that says it has none) is stored as 0 and the call returns
// VXLMPR_DTYPE_RET_ERROR. No NULL vector, pla or other field is touched.
typedef ub1 (*vxlmpr_copy_vlen_fp)(vxlmqx_col_t *out, vxlmqx_col_t *in, ub4 nrows);

struct vxlmpr_copy_vlen_ctx {
  ub4 *varlen_vxlmpr_copy_vlen_ctx;
  ub4 *nulls_vxlmpr_copy_vlen_ctx;
  vxlmpr_dtype *dtype_vxlmpr_copy_vlen_ctx;
  vxlmpr_dtype *ltype_vxlmpr_copy_vlen_ctx;
  vxlmpr_copy_vlen_fp *fp_vxlmpr_copy_vlen_ctx;
};

vxlmpr_copy_vlen_fp vxlmpr_copy_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 varlen, ub4 nulls,
                                            vxlmpr_dtype dtype, vxlmpr_dtype ltype);

// ---- key_copy: one value between row positions ----
//
// Axes dtype (the 29 values of copy_vlen, same order), nullable (FALSE, TRUE); 58 entries.
// Copies the value of input row in_row_pos to output row out_row_pos (padded strings: the
// whole slot, width from the input's encoding stack). nullable TRUE and the input has NULLs:
// the output's NULL bit of out_row_pos takes the input's bit of in_row_pos; otherwise no NULL
// bit is read or written. No descriptor field of the output changes.
typedef struct vxlmpr_key_copy_args {
  void *inbuf_vxlmpr_key_copy_args_t;   // vxlmqx_col_t
  void *outbuf_vxlmpr_key_copy_args_t;  // vxlmqx_col_t
  ub4 in_row_pos_vxlmpr_key_copy_args_t;
  ub4 out_row_pos_vxlmpr_key_copy_args_t;
} vxlmpr_key_copy_args_t;

typedef ub1 (*vxlmpr_key_copy_fp)(vxlmpr_key_copy_args_t *args);

struct vxlmpr_key_copy_ctx {
  vxlmpr_dtype *dtype_vxlmpr_key_copy_ctx;
  ub4 *nullable_vxlmpr_key_copy_ctx;
  vxlmpr_key_copy_fp *fp_vxlmpr_key_copy_ctx;
};

vxlmpr_key_copy_fp vxlmpr_key_copy_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                          ub4 nullable);

// ---- index_copy: gather by row ids ----
//
// Axes dtype (the 29 values of copy_vlen, same order), nullable (FALSE, TRUE); 58 entries.
// For i = startPos .. endPos (inclusive; nothing when startPos > endPos): output row i takes
// input row rowid[i + rowidStartPos] - code (ub4 arithmetic). nullable TRUE and the input has
// NULLs: a second pass gives output NULL bit i the input's bit of that row; otherwise no NULL
// bit is read or written. No descriptor field of the output changes.
// Requires: the output has room for endPos + 1 rows; every row id used names an input row.
typedef struct vxlmpr_index_copy_args {
  void *inbuf_vxlmpr_index_copy_args_t;   // vxlmqx_col_t
  void *outbuf_vxlmpr_index_copy_args_t;  // vxlmqx_col_t
  ub4 *rowid_vxlmpr_index_copy_args_t;
  ub4 startPos_vxlmpr_index_copy_args_t;
  ub4 endPos_vxlmpr_index_copy_args_t;
  ub4 rowidStartPos_vxlmpr_index_copy_args_t;
  ub4 code_vxlmpr_index_copy_args_t;
} vxlmpr_index_copy_args_t;

typedef ub1 (*vxlmpr_index_copy_fp)(vxlmpr_index_copy_args_t *args);

struct vxlmpr_index_copy_ctx {
  vxlmpr_dtype *dtype_vxlmpr_index_copy_ctx;
  ub4 *nullable_vxlmpr_index_copy_ctx;
  vxlmpr_index_copy_fp *fp_vxlmpr_index_copy_ctx;
};

vxlmpr_index_copy_fp vxlmpr_index_copy_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                              ub4 nullable);

// ---- copy: bare value arrays ----
//
// Axis dtype (25 values: UB1 UB2 UB4 UB8 SB1 SB2 SB4 SB8 FLOAT DOUBLE DSB16 DSB32 DICT_1_0 ..
// DICT_8_4). Copies the first nrows * width bytes of inbuf to outbuf, bit for bit, and writes
// nothing else.
typedef struct vxlmpr_copy_args {
  void *outbuf_vxlmpr_copy_args_t;
  void *inbuf_vxlmpr_copy_args_t;
  ub4 nrows_vxlmpr_copy_args_t;
} vxlmpr_copy_args_t;

typedef ub1 (*vxlmpr_copy_fp)(vxlmpr_copy_args_t *args);

struct vxlmpr_copy_ctx {
  vxlmpr_dtype *dtype_vxlmpr_copy_ctx;
  vxlmpr_copy_fp *fp_vxlmpr_copy_ctx;
};

vxlmpr_copy_fp vxlmpr_copy_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype);

// The widths the hash-join build calls by name when it moves its overflow area.
ub1 vxlmpr_copy_VXLMPR_DTYPE_UB1(vxlmpr_copy_args_t *args);
ub1 vxlmpr_copy_VXLMPR_DTYPE_UB2(vxlmpr_copy_args_t *args);
ub1 vxlmpr_copy_VXLMPR_DTYPE_UB4(vxlmpr_copy_args_t *args);
ub1 vxlmpr_copy_VXLMPR_DTYPE_UB8(vxlmpr_copy_args_t *args);
ub1 vxlmpr_copy_VXLMPR_DTYPE_DSB16(vxlmpr_copy_args_t *args);
ub1 vxlmpr_copy_VXLMPR_DTYPE_DSB32(vxlmpr_copy_args_t *args);
