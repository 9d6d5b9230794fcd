// Filter kernels that write a forward bit vector, one bit per row (bit r & 7 of byte r >> 3,
// 1 where the row satisfies the comparison), at data_vxlmqx_col of the output column:
//   - vxlmpr_bvflt: a fixed-width column (integers, FLOAT, DOUBLE, dictionary codes) against a
//     one-row constant of the same type; 322 kernels over dtype x clause x nullable;
//   - vxlmpr_complex_dsb_bvflt: a DSB16 or DSB32 column against a constant; 14 kernels over
//     dtype x clause, each looking at the NULL flags at run time;
//   - vxlmpr_bvflt_const_const: two integer constants against each other, the one answer
//     spread over every row of the tile; 112 kernels over dtype x clause x nullable;
//   - vxlmpr_bvflt_fixed_double: comparison with a tolerance of a numeric column against a
//     constant or a second column; 1,400 kernels over dtype1 x dtype2 x clause x operand kind
//     (see the block before its lookup below).
//
// The column stands on the left and the constant on the right (LT: row < constant); for
// const_const the first constant is on the left. Integers compare in their own signedness,
// dictionary records by their code alone, unsigned (the subcode is never read), FLOAT and
// DOUBLE by IEEE rules (a NaN satisfies NE only, -0 equals +0), decimals by their value.
//
// NULLs: a row or a constant is NULL only by its NULL bit (a constant: has_nulls_vxlmqx_col
// set and bit 0 of the byte below its nullbitvec_vxlmqx_col). A NULL row and a NULL constant
// give 0 under every clause except NSEQ, which gives 1 exactly for a NULL row against a NULL
// constant (and, const_const, for two NULL constants). The FALSE kernels of bvflt and
// const_const read no NULL flag or bit at all and compare the stored values as they stand.
// A column's NULL bits are read only when its has_nulls_vxlmqx_col is set.
//
// The kernels of NSEQ write TRUE or FALSE. The expression operator runs no NULL-bit kernel
// for an NSEQ node and clears its output NULL bits instead; these kernels never touch any
// NULL bit of the output.
//
// Output extent: bvflt and const_const write exactly ceil(nrows / 64) 64-bit words, the
// decimal filter exactly ceil(nrows / 8) bytes; in every case the bits at positions nrows and
// above of the last word or byte written are 0, whatever the NULL vectors hold there, and
// nothing past that extent is written. nrows 0 writes nothing. Callers size the output.
//
// Lookups return NULL for a value that is in no axis list (or a table not built); the
// expression operator refuses the plan on a NULL kernel and never calls through it.
//
// Kernels touch only the columns given: any worker may run them on buffers it owns. They never
// allocate, never read inbv and return VXLMPR_DTYPE_RET_OK.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// (column, constant, third operand slot (not read), output, rows).
typedef ub1 (*vxlmpr_bvflt_fp)(vxlmqx_col_t *inbuf, vxlmqx_col_t *incval, vxlmqx_col_t *inbv,
                               vxlmqx_col_t *outbv, ub4 nrows);
typedef ub1 (*vxlmpr_complex_dsb_bvflt_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *incval,
                                           vxlmqx_col_t *inbv, vxlmqx_col_t *outbv, ub4 nrows);
// (first constant, second constant, third operand slot (not read), output, rows).
typedef ub1 (*vxlmpr_bvflt_const_const_fp)(vxlmqx_col_t *incval1, vxlmqx_col_t *incval2,
                                           vxlmqx_col_t *inbv, vxlmqx_col_t *outbv, ub4 nrows);

struct vxlmpr_bvflt_ctx {
  vxlmpr_dtype *dtype_vxlmpr_bvflt_ctx;
  vxloqc_opt_type *clause_vxlmpr_bvflt_ctx;
  ub4 *nullable_vxlmpr_bvflt_ctx;
  vxlmpr_bvflt_fp *fp_vxlmpr_bvflt_ctx;
};
struct vxlmpr_complex_dsb_bvflt_ctx {
  vxlmpr_dtype *dtype_vxlmpr_complex_dsb_bvflt_ctx;
  vxloqc_opt_type *clause_vxlmpr_complex_dsb_bvflt_ctx;
  vxlmpr_complex_dsb_bvflt_fp *fp_vxlmpr_complex_dsb_bvflt_ctx;
};
struct vxlmpr_bvflt_const_const_ctx {
  vxlmpr_dtype *dtype_vxlmpr_bvflt_const_const_ctx;
  vxloqc_opt_type *clause_vxlmpr_bvflt_const_const_ctx;
  ub4 *nullable_vxlmpr_bvflt_const_const_ctx;
  vxlmpr_bvflt_const_const_fp *fp_vxlmpr_bvflt_const_const_ctx;
};

// clause, in every filter family: EQ, LT, LE, GT, GE, NE, NSEQ. nullable 0 or 1: 1 when the
// column's or the constant's encoding reports NULLs.
// dtype UB1 UB2 UB4 UB8 SB1 SB2 SB4 SB8 FLOAT DOUBLE DICT_1_0 .. DICT_8_4:
// entry (pos_dtype * 7 + pos_clause) * 2 + pos_nullable.
vxlmpr_bvflt_fp vxlmpr_bvflt_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                    vxloqc_opt_type clause, ub4 nullable);
// dtype DSB16 DSB32: entry pos_dtype * 7 + pos_clause.
vxlmpr_complex_dsb_bvflt_fp vxlmpr_complex_dsb_bvflt_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                            vxlmpr_dtype dtype,
                                                            vxloqc_opt_type clause);
// dtype UB1 .. SB8; nullable 1 when either constant may be NULL.
vxlmpr_bvflt_const_const_fp vxlmpr_bvflt_const_const_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                            vxlmpr_dtype dtype,
                                                            vxloqc_opt_type clause, ub4 nullable);

// (first column, constant or second column, precision, output, rows).
typedef ub1 (*vxlmpr_bvflt_fixed_double_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2,
                                            vxlmqx_col_t *precisionbuf, vxlmqx_col_t *outbv,
                                            ub4 nrows);
struct vxlmpr_bvflt_fixed_double_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_bvflt_fixed_double_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_bvflt_fixed_double_ctx;
  vxloqc_opt_type *clause_vxlmpr_bvflt_fixed_double_ctx;
  vxlmpr_opn_type *col2_vxlmpr_bvflt_fixed_double_ctx;
  vxlmpr_bvflt_fixed_double_fp *fp_vxlmpr_bvflt_fixed_double_ctx;
};

// Tolerance comparison: a (row of the first column) against b (the constant, or the same row of
// the second column) with the precision p, the double at the start of precisionbuf's data (its
// NULL bits are not read; the expression operator converts the precision to DOUBLE).
//   - eq, lt, le are taken in the common type T of the two types: DOUBLE if either is DOUBLE,
//     else FLOAT if either is FLOAT, else the C arithmetic conversions (narrower than 32 bits
//     widen to signed 32; at equal width the unsigned type wins, so SB1 -1 against a UB4 is
//     4,294,967,295; SB8 with UB4 is signed 64). A NaN makes all three false.
//   - D, the distance: integers: the exact magnitude of the difference of the two values as
//     stored, each in its own signedness, rounded to double (never wrapped: UB4 5 against 6 is
//     1); T FLOAT: |a - b| in single precision; T DOUBLE: |a - b|.
//   - tol = p > D (false for a NaN): EQ = eq | tol, LT = lt & !tol, LE = le | tol, NE = !EQ,
//     GT = !LE, GE = !LT, NSEQ = EQ but for NULLs.
// NULLs: a NULL constant gives 0 under every clause, except NSEQ, which gives the column's NULL
// bits; a row NULL in either operand gives 0, except NSEQ where a row NULL in both gives 1.
// Output: exactly ceil(nrows / 8) bytes, the bits past the last row 0; nrows 0 writes nothing.
// dtype1, dtype2: UB1 UB2 UB4 UB8 SB1 SB2 SB4 SB8 FLOAT DOUBLE; col2 COL then CONST:
// entry ((pos_dtype1 * 10 + pos_dtype2) * 7 + pos_clause) * 2 + pos_col2. Every entry is a
// function of its own.
vxlmpr_bvflt_fixed_double_fp vxlmpr_bvflt_fixed_double_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                              vxlmpr_dtype dtype1,
                                                              vxlmpr_dtype dtype2,
                                                              vxloqc_opt_type clause,
                                                              vxlmpr_opn_type col2);

// The NULL pass of a two-column filter, run on its forward result bits after the values: clears
// the rows NULL in inbuf1 or inbuf2 (each looked at only when its has_nulls_vxlmqx_col is set)
// and, when null_safe_equals, sets the rows NULL in both. Rewrites bytes 0 .. ceil(nrows / 8) - 1
// only, with the bits past the last row 0; nrows 0 touches nothing.
void vxlmpr_bvflt_col_col_handle_nulls(const vxlmqx_col_t *inbuf1, const vxlmqx_col_t *inbuf2,
                                       vxlmqx_col_t *outbv, ub4 nrows, bool null_safe_equals);
