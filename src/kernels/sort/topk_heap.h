// The top-k operator's heap kernels, on key columns of the 29 tile types (in the order of
// kTileDtypes), clause VXLOQC_OPT_TYPE_GT (keep the k smallest, the largest at the root) or
// VXLOQC_OPT_TYPE_LT (keep the k largest), nullable 0 or 1. The heap record and its row ids:
// kernel_framework/topk_heap_record.h.
//
// vxlmpr_topk_heap_col inserts a candidate list into one key column's heap; without a list
// (rowidx null) the candidates are rows 0 .. rowidx_size - 1 of the input tile. It fills the heap
// up to colkvalue entries, then lets each better candidate replace the root, and hands back in
// the tail list every row that ties with the heap's worst kept value (the boundary), heap
// entries of that value included, for the next key column to decide. The heap then holds only
// rows strictly better than the boundary. An earlier output row that leaves the heap has its
// valid byte cleared. When firstcol is 1, ftile is not 1 and the heap already holds colkvalue
// entries, every candidate goes straight to the replacement. *rtail_size is written when the
// replacement ran (or no candidate was given in that case); the caller presets it to 0.
//
// vxlmpr_topk_heap_combine pushes candidates startPos .. endPos of a list into the first key
// column's heap while it has room, and sets the valid byte of every earlier output row offered.
// It never evicts; later candidates of a full heap are passed over.
//
// Keys order totally: a NULL row ranks below every value and ties with every NULL row, so NULLs
// come first under GT and last under LT, ahead of (behind) a stored value equal to the type's
// lowest, negative infinity among them. In nullable instances an input row is NULL by the
// input column's NULL bit (when it has NULLs), an earlier output row by the output column's
// NULL bit (when it has NULLs) provided its stored value is the NULL marker (0, the signed
// minimum, the lowest finite FLOAT or DOUBLE, every decimal limb the sb4 minimum, dictionary
// code 0, a padded slot's all-ones length): the operator keeps a NULL key's output value as the
// marker, as the top-k value copy writes it. Values: NaN after every number and equal to NaN,
// -0.0 equal to +0.0; dictionary records by code, the subcode moving with it; decimals by the
// decimal comparison; padded strings under the input column's collation, a slot whose length
// does not fit it below every string. The input tile is never written: the heap holds the
// marker of a NULL row, and a heap slot's row id tells whether it is NULL.
//
// Padded-string instances work in the heap's scratch area (temp_data, VXLMQXOP_TOPK_TEMP_DATA_
// ITEMS slots for the insertion, one for the combine). When the input column's collation is
// unknown they change nothing and return VXLMPR_DTYPE_RET_ERROR; every other call returns
// VXLMPR_DTYPE_RET_OK. Kernels never allocate.
//
// Requires: every listed row id names a row of the input tile or an occupied output slot, and
// without a list rowidx_size is at most the input tile's rows and at most code; the
// heap has max_size + 1 slots; the heap insertion's colkvalue is at least 1, the heap's size
// at most colkvalue and at most max_size, and the tail list has room for the candidates plus
// the heap's size; the combine's endPos lies inside its list.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"
#include "kernel_framework/topk_heap_record.h"

typedef struct vxlmpr_topk_heap_col_args {
  vxlmqx_col_t *inbuf_vxlmpr_topk_heap_col_args_t;  // the input tile's key column
  ub4 *rowidx_vxlmpr_topk_heap_col_args_t;          // candidates, in order; null: every row
  ub4 rowidx_size_vxlmpr_topk_heap_col_args_t;
  vxlmqxop_topkvt_t *heap_vxlmpr_topk_heap_col_args_t;
  ub4 colkvalue_vxlmpr_topk_heap_col_args_t;         // rows this key column still selects
  ub4 *tail_vxlmpr_topk_heap_col_args_t;             // out: rows tied with the boundary
  ub1 *valid_bit_vxlmpr_topk_heap_col_args_t;        // one byte per output slot
  ub1 ftile_vxlmpr_topk_heap_col_args_t;             // 1 on the operator's first tile
  ub1 firstcol_vxlmpr_topk_heap_col_args_t;          // 1 for the first key column
  ub4 code_vxlmpr_topk_heap_col_args_t;              // row ids from here on are output slots
  vxlmqx_col_t *outbuf_vxlmpr_topk_heap_col_args_t;  // the key of earlier output rows
  ub4 *rtail_size_vxlmpr_topk_heap_col_args_t;       // out: rows in the tail list
} vxlmpr_topk_heap_col_args_t;

typedef struct vxlmpr_topk_heap_combine_args {
  vxlmqx_col_t *inbuf_vxlmpr_topk_heap_combine_args_t;  // the input tile's first key column
  // The first key of earlier output rows; may be NULL when no candidate is an output row.
  vxlmqx_col_t *outbuf_vxlmpr_topk_heap_combine_args_t;
  vxlmqxop_topkvt_t *heap1_vxlmpr_topk_heap_combine_args_t;
  ub4 *rowidx2_vxlmpr_topk_heap_combine_args_t;  // candidates
  ub1 *valid_bit_vxlmpr_topk_heap_combine_args_t;
  ub4 code_vxlmpr_topk_heap_combine_args_t;
  ub4 startPos_vxlmpr_topk_heap_combine_args_t;  // first candidate
  ub4 endPos_vxlmpr_topk_heap_combine_args_t;    // last candidate, inclusive
  ub4 nrows_vxlmpr_topk_heap_combine_args_t;     // input rows; only these are tested for NULL
} vxlmpr_topk_heap_combine_args_t;

typedef ub1 (*vxlmpr_topk_heap_col_fp)(vxlmpr_topk_heap_col_args_t *args);
typedef ub1 (*vxlmpr_topk_heap_combine_fp)(vxlmpr_topk_heap_combine_args_t *args);

struct vxlmpr_topk_heap_col_ctx {
  vxlmpr_dtype *coltype_vxlmpr_topk_heap_col_ctx;
  vxloqc_opt_type *clause_vxlmpr_topk_heap_col_ctx;
  ub4 *nullable_vxlmpr_topk_heap_col_ctx;
  vxlmpr_topk_heap_col_fp *fp_vxlmpr_topk_heap_col_ctx;
};
struct vxlmpr_topk_heap_combine_ctx {
  vxlmpr_dtype *coltype_vxlmpr_topk_heap_combine_ctx;
  vxloqc_opt_type *clause_vxlmpr_topk_heap_combine_ctx;
  ub4 *nullable_vxlmpr_topk_heap_combine_ctx;
  vxlmpr_topk_heap_combine_fp *fp_vxlmpr_topk_heap_combine_ctx;
};

// coltype: the 29 tile types; clause VXLOQC_OPT_TYPE_GT or VXLOQC_OPT_TYPE_LT; nullable 0 or 1.
// Any other value gives NULL.
vxlmpr_topk_heap_col_fp vxlmpr_topk_heap_col_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                    vxlmpr_dtype coltype, vxloqc_opt_type clause,
                                                    ub4 nullable);
vxlmpr_topk_heap_combine_fp vxlmpr_topk_heap_combine_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                            vxlmpr_dtype coltype,
                                                            vxloqc_opt_type clause, ub4 nullable);
