// Filter kernels that compare two columns of a tile row by row into a forward bit vector (bit
// r & 7 of byte r >> 3, 1 where row r of the first column stands in the clause's relation to
// row r of the second):
//   - vxlmpr_bvflt_col_col: fixed-width columns; 3,703 entries over dtype1 x dtype2 x clause.
//     Two numeric types compare in the pair's comparison domain (vxlmpr_arith::CompareType:
//     DOUBLE over FLOAT over the integers; integers narrower than 4 bytes as SB4; the wider of
//     one signedness; the unsigned type when it is at least as wide as the signed one, else
//     the signed one). A negative value in an unsigned domain is its two's-complement image
//     (UB4 4,294,967,295 equals SB4 -1), an integer meets FLOAT or DOUBLE rounded once to the
//     nearest, and a NaN on either side satisfies NE only (NSEQ too compares it unequal).
//     Two columns of one dictionary layout compare their codes alone, unsigned (the subcode is
//     never read, an all-ones code is the largest). Every numeric and dictionary cell is a
//     function of its own.
//   - vxlmpr_complex_dsb_bvflt_col_col: a DSB16 or DSB32 on either side; 700 entries over
//     dtype1 x dtype2 x clause. A pair compares as DSB32 when either side is DSB32, else as
//     DSB16; the other side is widened exactly into that form row by row. The kernels read no
//     exponent: the caller brings both columns to one exponent first.
//
// Entries that compare nothing (a dictionary layout against a numeric type or another layout;
// two integers in the decimal family) return VXLMPR_DTYPE_RET_ERROR at once and touch nothing:
// no plan that the expression operator sets up reaches them, and a filter that kept its
// output buffer's old bits would select arbitrary rows. Values in no axis list (a string type,
// FLOAT or DOUBLE beside a decimal, VXLMPR_DTYPE_END, a clause that is no comparison) give no
// kernel (NULL).
//
// NULLs: after the values, vxlmpr_bvflt_col_col_handle_nulls clears every row NULL in either
// column and, under NSEQ, sets every row NULL in both.
//
// Output extent: exactly ceil(nrows / 8) bytes (counted in 32 bits), the bits at positions
// nrows and above of the last byte 0; nrows 0 writes nothing. Kernels never read inbv, never
// allocate and touch only the columns given: any worker may run them on buffers it owns.
#pragma once

#include "kernels/filter/filter.h"

// (first column, second column, third operand slot (not read), output, rows).
typedef ub1 (*vxlmpr_bvflt_col_col_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2,
                                       vxlmqx_col_t *inbv, vxlmqx_col_t *outbv, ub4 nrows);
typedef ub1 (*vxlmpr_complex_dsb_bvflt_col_col_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2,
                                                   vxlmqx_col_t *inbv, vxlmqx_col_t *outbv,
                                                   ub4 nrows);

struct vxlmpr_bvflt_col_col_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_bvflt_col_col_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_bvflt_col_col_ctx;
  vxloqc_opt_type *clause_vxlmpr_bvflt_col_col_ctx;
  vxlmpr_bvflt_col_col_fp *fp_vxlmpr_bvflt_col_col_ctx;
};
struct vxlmpr_complex_dsb_bvflt_col_col_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_complex_dsb_bvflt_col_col_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_complex_dsb_bvflt_col_col_ctx;
  vxloqc_opt_type *clause_vxlmpr_complex_dsb_bvflt_col_col_ctx;
  vxlmpr_complex_dsb_bvflt_col_col_fp *fp_vxlmpr_complex_dsb_bvflt_col_col_ctx;
};

// dtype1, dtype2: UB1 UB2 UB4 UB8 SB1 SB2 SB4 SB8 FLOAT DOUBLE DICT_1_0 .. DICT_8_4; clause EQ
// LT LE GT GE NE NSEQ: entry pos_dtype1 * 161 + pos_dtype2 * 7 + pos_clause.
vxlmpr_bvflt_col_col_fp vxlmpr_bvflt_col_col_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1,
                                                    vxlmpr_dtype dtype2, vxloqc_opt_type clause);
// dtype1, dtype2: UB1 UB2 UB4 UB8 SB1 SB2 SB4 SB8 DSB16 DSB32: entry
// (pos_dtype1 * 10 + pos_dtype2) * 7 + pos_clause.
vxlmpr_complex_dsb_bvflt_col_col_fp vxlmpr_complex_dsb_bvflt_col_col_fp_get(
    const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1, vxlmpr_dtype dtype2, vxloqc_opt_type clause);
