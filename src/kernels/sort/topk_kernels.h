// The kernels of the top-k operator that move whole rows of its output tile, on tile columns of
// every fixed-width type and the padded strings (29 types, in the order of kTileDtypes):
//
// vxlmpr_swap_key exchanges row in_row_pos of the first column with row out_row_pos of the
// second (which may be the same column): the stored bits change places, and in the nullable
// instances, when the first column has NULLs, so do the two NULL bits. Padded slots move whole
// at the first column's stride.
//
// vxlmpr_topk_copy_col appends input rows 0 .. nrows - 1 to the output from row outoffset on.
// The nullable instances write a NULL row as the type's NULL marker (its lowest value; for a
// padded slot an all-ones length field, the rest of the slot copied) and, when the input has
// NULLs, carry its NULL bits to the output. The input is never written, and its NULL bits are
// read only when has_nulls_vxlmqx_col is set.
//
// Kernels never allocate and return VXLMPR_DTYPE_RET_OK. Callers guarantee that every row
// named lies inside its column and that padded columns share one stride.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

typedef struct vxlmpr_swap_key_args {
  vxlmqx_col_t *inbuf_vxlmpr_swap_key_args_t;
  vxlmqx_col_t *outbuf_vxlmpr_swap_key_args_t;
  ub4 in_row_pos_vxlmpr_swap_key_args_t;
  ub4 out_row_pos_vxlmpr_swap_key_args_t;
} vxlmpr_swap_key_args_t;

typedef struct vxlmpr_topk_copy_col_args {
  vxlmqx_col_t *inbuf_vxlmpr_topk_copy_col_args_t;
  vxlmqx_col_t *outbuf_vxlmpr_topk_copy_col_args_t;
  ub4 outoffset_vxlmpr_topk_copy_col_args_t;
  ub4 nrows_vxlmpr_topk_copy_col_args_t;
} vxlmpr_topk_copy_col_args_t;

typedef ub1 (*vxlmpr_swap_key_fp)(vxlmpr_swap_key_args_t *args);
typedef ub1 (*vxlmpr_topk_copy_col_fp)(vxlmpr_topk_copy_col_args_t *args);

struct vxlmpr_swap_key_ctx {
  vxlmpr_dtype *dtype_vxlmpr_swap_key_ctx;
  ub4 *nullable_vxlmpr_swap_key_ctx;
  vxlmpr_swap_key_fp *fp_vxlmpr_swap_key_ctx;
};
struct vxlmpr_topk_copy_col_ctx {
  vxlmpr_dtype *coltype_vxlmpr_topk_copy_col_ctx;
  ub4 *nullable_vxlmpr_topk_copy_col_ctx;
  vxlmpr_topk_copy_col_fp *fp_vxlmpr_topk_copy_col_ctx;
};

// dtype / coltype: the 29 tile types; nullable 0 or 1. Any other value gives NULL.
vxlmpr_swap_key_fp vxlmpr_swap_key_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                          ub4 nullable);
vxlmpr_topk_copy_col_fp vxlmpr_topk_copy_col_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                    vxlmpr_dtype coltype, ub4 nullable);

// vxlmpr_compare_key tells which of two rows of a key column comes first: 1 the left row, 2 the
// right row, 0 a tie (not a kernel status). Clause GT orders ascending with NULLs first, LT
// descending with NULLs last; a NULL row is below every value (nullable instances, when the
// column has NULLs). Values order totally: NaN after every number and equal to NaN, -0.0 equal
// to +0.0; dictionary records by code; decimals by the decimal comparison; padded strings under
// the column's collation, a slot whose length does not fit it below every string. A padded
// column whose collation is unknown gives 0 (the operator checks it when it picks the kernel).
typedef struct vxlmpr_compare_key_args {
  void *in_buf_vxlmpr_compare_key_args_t;  // the vxlmqx_col_t that holds both rows
  ub4 left_vxlmpr_compare_key_args_t;
  ub4 right_vxlmpr_compare_key_args_t;
} vxlmpr_compare_key_args_t;

typedef ub1 (*vxlmpr_compare_key_fp)(vxlmpr_compare_key_args_t *args);

struct vxlmpr_compare_key_ctx {
  vxlmpr_dtype *coltype_vxlmpr_compare_key_ctx;
  vxloqc_opt_type *clause_vxlmpr_compare_key_ctx;
  ub4 *nullable_vxlmpr_compare_key_ctx;
  vxlmpr_compare_key_fp *fp_vxlmpr_compare_key_ctx;
};

// coltype: the 29 tile types; clause VXLOQC_OPT_TYPE_GT or VXLOQC_OPT_TYPE_LT; nullable 0 or 1.
vxlmpr_compare_key_fp vxlmpr_compare_key_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype coltype,
                                                vxloqc_opt_type clause, ub4 nullable);
