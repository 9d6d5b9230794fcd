// Filter kernels on string columns, each writing a forward bit vector (bit i & 7 of byte i >> 3,
// 1 where row i satisfies the predicate) of exactly ceil(nrows / 8) bytes at data_vxlmqx_col of
// the output, the bits past the last row 0; nrows 0 writes nothing:
//   - vxlmpr_bvflt_vlen: a variable-length column against a one-row constant under the
//     column's collation; 112 kernels over latype x clause x nulls x null_const;
//   - vxlmpr_bvflt_col_col_vlen: two variable-length columns, row against row, under the
//     first column's collation; 448 kernels over latype1 x latype2 x clause x nulls1 x nulls2;
//   - vxlmpr_like_vlen: LIKE and NOT LIKE with an escape character (the first 4 bytes of the
//     third operand's data, a signed 32-bit integer), string and pattern each a column or a
//     constant, under the string's collation; 128 kernels over latype1 x latype2 x clause x
//     is_const1 x is_const2, of which the 96 with two different widths return ERROR and write
//     nothing;
//   - vxlmpr_like_noescape: LIKE of a column with 1- or 2-byte lengths against a constant
//     pattern (its length the first entry of its length array) by bytes, case-sensitively:
//     "%" any run of bytes, "_" one byte; 2 kernels over ltype (0: 1-byte, 1: 2-byte lengths);
//   - vxlmpr_bvflt_pvar: a padded-string column against a padded constant or a second padded
//     column under the first column's collation (the id in its top header); 224 kernels over
//     dtype1 x dtype2 x clause x col2, each a function of its own.
//
// Comparisons take the collation's trailing-space rule (vxlostr_compare) and the clause on its
// result r, the left operand first: EQ r = 0, LT r < 0, ... NE r != 0.
//
// NULLs. A variable-length value is NULL when its length is all ones in its width, whatever
// the nulls axes say (a NULL row takes no bytes of the values); a constant also when its tile's
// has_nulls_vxlmqx_col is set (like_vlen) or by the null_const axis (bvflt_vlen). A padded row
// is NULL by its NULL bit when its column's has_nulls_vxlmqx_col is set. A predicate with a
// NULL side gives 0 (LIKE and NOT LIKE alike); NSEQ gives 1 where both sides are NULL. A
// padded slot whose length does not fit it is not compared and gives 0.
//
// A collation the kernel cannot find (a variable-length first operand's charset_vxlmqx_col
// NULL, a padded first column whose top header is not a padded one or names an unknown id)
// makes the kernel return VXLMPR_DTYPE_RET_ERROR with nothing written. Otherwise every kernel
// returns VXLMPR_DTYPE_RET_OK. Kernels never allocate and read only the tiles given.
//
// Lookups return NULL for a value that is in no axis list (or a table not built).
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// Every kernel: (first operand, second operand, third operand (LIKE: the escape; else not
// read), output, rows).
typedef ub1 (*vxlmpr_bvflt_vlen_fp)(vxlmqx_col_t *inbuf, vxlmqx_col_t *incval, vxlmqx_col_t *inbv,
                                    vxlmqx_col_t *outbv, ub4 nrows);
typedef ub1 (*vxlmpr_bvflt_col_col_vlen_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2,
                                            vxlmqx_col_t *inbv, vxlmqx_col_t *outbv, ub4 nrows);
typedef ub1 (*vxlmpr_like_vlen_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *inbuf3,
                                   vxlmqx_col_t *outbv, ub4 nrows);
typedef ub1 (*vxlmpr_like_noescape_fp)(vxlmqx_col_t *inbuf, vxlmqx_col_t *incval,
                                       vxlmqx_col_t *inbv, vxlmqx_col_t *outbv, ub4 nrows);
typedef ub1 (*vxlmpr_bvflt_pvar_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *dummy,
                                    vxlmqx_col_t *outbv, ub4 nrows);

struct vxlmpr_bvflt_vlen_ctx {
  vxlmpr_dtype *latype_vxlmpr_bvflt_vlen_ctx;
  vxloqc_opt_type *clause_vxlmpr_bvflt_vlen_ctx;
  ub4 *nulls_vxlmpr_bvflt_vlen_ctx;
  ub4 *null_const_vxlmpr_bvflt_vlen_ctx;
  vxlmpr_bvflt_vlen_fp *fp_vxlmpr_bvflt_vlen_ctx;
};
struct vxlmpr_bvflt_col_col_vlen_ctx {
  vxlmpr_dtype *latype1_vxlmpr_bvflt_col_col_vlen_ctx;
  vxlmpr_dtype *latype2_vxlmpr_bvflt_col_col_vlen_ctx;
  vxloqc_opt_type *clause_vxlmpr_bvflt_col_col_vlen_ctx;
  ub4 *nulls1_vxlmpr_bvflt_col_col_vlen_ctx;
  ub4 *nulls2_vxlmpr_bvflt_col_col_vlen_ctx;
  vxlmpr_bvflt_col_col_vlen_fp *fp_vxlmpr_bvflt_col_col_vlen_ctx;
};
struct vxlmpr_like_vlen_ctx {
  vxlmpr_dtype *latype1_vxlmpr_like_vlen_ctx;
  vxlmpr_dtype *latype2_vxlmpr_like_vlen_ctx;
  vxloqc_opt_type *clause_vxlmpr_like_vlen_ctx;
  ub4 *is_const1_vxlmpr_like_vlen_ctx;
  ub4 *is_const2_vxlmpr_like_vlen_ctx;
  vxlmpr_like_vlen_fp *fp_vxlmpr_like_vlen_ctx;
};
struct vxlmpr_like_noescape_ctx {
  ub4 *ltype_vxlmpr_like_noescape_ctx;
  vxlmpr_like_noescape_fp *fp_vxlmpr_like_noescape_ctx;
};
struct vxlmpr_bvflt_pvar_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_bvflt_pvar_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_bvflt_pvar_ctx;
  vxloqc_opt_type *clause_vxlmpr_bvflt_pvar_ctx;
  vxlmpr_opn_type *col2_vxlmpr_bvflt_pvar_ctx;
  vxlmpr_bvflt_pvar_fp *fp_vxlmpr_bvflt_pvar_ctx;
};

// clause, in every string filter family but LIKE: EQ, LT, LE, GT, GE, NE, NSEQ. latype
// VLEN_LATYPE_UB1 .. _UB8; nulls, null_const 0 or 1:
// entry ((pos_latype * 7 + pos_clause) * 2 + nulls) * 2 + null_const.
vxlmpr_bvflt_vlen_fp vxlmpr_bvflt_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype,
                                              vxloqc_opt_type clause, ub4 nulls, ub4 null_const);
vxlmpr_bvflt_col_col_vlen_fp vxlmpr_bvflt_col_col_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                              vxlmpr_dtype latype1,
                                                              vxlmpr_dtype latype2,
                                                              vxloqc_opt_type clause, ub4 nulls1,
                                                              ub4 nulls2);
// clause LIKE, NOT_LIKE; is_const1, is_const2 0 or 1 (1: the string, resp. the pattern, is a
// one-row constant).
vxlmpr_like_vlen_fp vxlmpr_like_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                            vxlmpr_dtype latype2, vxloqc_opt_type clause,
                                            ub4 is_const1, ub4 is_const2);
// ltype 0 (1-byte lengths) or 1 (2-byte lengths).
vxlmpr_like_noescape_fp vxlmpr_like_noescape_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 ltype);
// dtype1, dtype2 PVCHAR_LTYPE_UB1 .. _UB8; col2 COL then CONST.
vxlmpr_bvflt_pvar_fp vxlmpr_bvflt_pvar_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1,
                                              vxlmpr_dtype dtype2, vxloqc_opt_type clause,
                                              vxlmpr_opn_type col2);
