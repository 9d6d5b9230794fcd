// The kernels of the column store's ordering of a chunk by its primary key, on tiles of the 25
// fixed-width types (integers, FLOAT, DOUBLE, DSB16, DSB32, dictionary layouts) and, for the
// permutations, vxlmpr_sort_umask and vxlmpr_sort_nextcol, of padded strings too:
//
// vxlmpr_sort_permute / vxlmpr_sort_permute_null reorder a column in place by a permutation:
// afterwards position j holds what position perm[j] held, and the null variant moves the NULL
// bits (backward vector, start index 0) along. While a call runs, bit 31 of a perm entry marks
// a position not yet placed; on return perm holds its entry values again. Entries must be a
// permutation of 0 .. length - 1, each below 2^31.
//
// vxlmpr_sort_cmask builds a run mask of a sorted column: mask[0] = 0, and the byte flips at
// every row whose value differs from the row before. vxlmpr_sort_umask refines a mask in place
// by one more sorted column: a run boundary stays where the mask had one and one is added
// where the column's value changes (mask[0] must be 0 and is never written). Values are equal
// by their bits (integers), by value with NaN equal to NaN and -0.0 equal to +0.0 (FLOAT,
// DOUBLE), by the decimal comparison (DSB16, DSB32), by code alone (dictionary layouts), by
// the binary order of the strings (padded strings: the same bytes and length, the filler
// behind them apart).
//
// width: the bytes of one value. Padded-string slots lie and move at it (the width of the
// column's encoding stack, any number of bytes); the fixed-width types ignore it.
//
// A length of 0 or below touches nothing. Kernels never allocate and return
// VXLMPR_DTYPE_RET_OK; they touch only the tile, mask, perm and bit vector given.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"

typedef ub1 (*vxlmpr_sort_permute_fp)(void *v_col, ub4 *perm, sb4 length, ub4 width);
typedef ub1 (*vxlmpr_sort_permute_null_fp)(void *v_col, void *v_col_nullbv, ub4 *perm, sb4 length,
                                           ub4 width);
typedef ub1 (*vxlmpr_sort_cmask_fp)(void *v_col, ub1 *mask, sb4 length);
typedef ub1 (*vxlmpr_sort_umask_fp)(void *v_col, ub1 *mask, sb4 length, ub4 width);

struct vxlmpr_sort_permute_ctx {
  vxlmpr_dtype *dtype_vxlmpr_sort_permute_ctx;
  vxlmpr_sort_permute_fp *fp_vxlmpr_sort_permute_ctx;
};
struct vxlmpr_sort_permute_null_ctx {
  vxlmpr_dtype *dtype_vxlmpr_sort_permute_null_ctx;
  vxlmpr_sort_permute_null_fp *fp_vxlmpr_sort_permute_null_ctx;
};
struct vxlmpr_sort_cmask_ctx {
  vxlmpr_dtype *dtype_vxlmpr_sort_cmask_ctx;
  vxlmpr_sort_cmask_fp *fp_vxlmpr_sort_cmask_ctx;
};
struct vxlmpr_sort_umask_ctx {
  vxlmpr_dtype *dtype_vxlmpr_sort_umask_ctx;
  vxlmpr_sort_umask_fp *fp_vxlmpr_sort_umask_ctx;
};

// dtype: UB1 .. SB8, DSB16, DSB32, FLOAT, DOUBLE, DICT_1_0 .. DICT_8_4 (25 values), and for
// all but vxlmpr_sort_cmask PVCHAR_LTYPE_UB1 .. UB8 (29); any other value gives NULL.
vxlmpr_sort_permute_fp vxlmpr_sort_permute_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype);
vxlmpr_sort_permute_null_fp vxlmpr_sort_permute_null_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                            vxlmpr_dtype dtype);
vxlmpr_sort_cmask_fp vxlmpr_sort_cmask_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype);
vxlmpr_sort_umask_fp vxlmpr_sort_umask_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype);

// vxlmpr_sort_heaps sorts a tile in place, ascending or descending, with a heap sort (not
// stable) and exchanges perm entries exactly when it exchanges values. vxlmpr_sort_nextcol
// heap-sorts every run of two or more rows of a mask (neighbouring equal bytes) on its own.
// Values compare as the run masks see them, with NaN after every number; dictionary records by
// code; the subcode travels with its code. vxlmpr_sort_nextcol takes padded strings too, at
// width bytes a slot (ignored for the fixed-width types).
typedef ub1 (*vxlmpr_sort_heaps_fp)(void *v_col, ub4 *perm, sb4 length);
typedef ub1 (*vxlmpr_sort_nextcol_fp)(void *v_col, ub4 *perm, ub1 *mask, sb4 length, ub4 width);

struct vxlmpr_sort_heaps_ctx {
  vxlmpr_dtype *dtype_vxlmpr_sort_heaps_ctx;
  vxloqc_opt_type *op_vxlmpr_sort_heaps_ctx;
  vxlmpr_sort_heaps_fp *fp_vxlmpr_sort_heaps_ctx;
};
struct vxlmpr_sort_nextcol_ctx {
  vxlmpr_dtype *dtype_vxlmpr_sort_nextcol_ctx;
  vxloqc_opt_type *op_vxlmpr_sort_nextcol_ctx;
  vxlmpr_sort_nextcol_fp *fp_vxlmpr_sort_nextcol_ctx;
};

// dtype as for the permutation (vxlmpr_sort_heaps: the 25 fixed-width types); op
// VXLOQC_OPT_TYPE_DESC or VXLOQC_OPT_TYPE_ASC.
vxlmpr_sort_heaps_fp vxlmpr_sort_heaps_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                              vxloqc_opt_type op);
vxlmpr_sort_nextcol_fp vxlmpr_sort_nextcol_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                                  vxloqc_opt_type op);

// The two heap sorts the column store calls by name.
ub1 vxlmpr_sort_heaps_VXLMPR_DTYPE_UB4_VXLOQC_OPT_TYPE_ASC(void *v_col, ub4 *perm, sb4 length);
ub1 vxlmpr_sort_heaps_VXLMPR_DTYPE_UB8_VXLOQC_OPT_TYPE_ASC(void *v_col, ub4 *perm, sb4 length);
