// The CASE kernel families: per row, the THEN value where the row's condition bit is 1 and the
// ELSE value where it is 0, brought to the result type; and the kernel that sets the result's
// NULL bits from the chosen operand.
//
// Every kernel takes (condition, THEN, ELSE, result, nrows). The condition is a forward bit
// vector at the condition column's data (row i is bit i & 7 of byte i >> 3; only the bytes of
// rows 0 .. nrows - 1 are read). A CONST operand is a one-row column: element 0 serves every
// row. The selection kernels read and write no NULL bit: a row whose chosen operand is NULL
// still gets that operand's stored value, and the NULL kernel, run before, marks it.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

typedef ub1 (*vxlmpr_case_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *inbuf3,
                              vxlmqx_col_t *outbuf, ub4 nrows);
typedef vxlmpr_case_fp vxlmpr_complex_dsb_case_fp;
typedef vxlmpr_case_fp vxlmpr_case_dict_fp;
typedef vxlmpr_case_fp vxlmpr_case_expr_nulls_fp;
typedef vxlmpr_case_fp vxlmpr_case_vlen_fp;
typedef vxlmpr_case_fp vxlmpr_case_pvar_fp;

struct vxlmpr_case_ctx {
  vxlmpr_dtype *dtype2_vxlmpr_case_ctx;
  vxlmpr_dtype *dtype3_vxlmpr_case_ctx;
  vxlmpr_dtype *dtype4_vxlmpr_case_ctx;
  vxloqc_opt_type *clause_vxlmpr_case_ctx;
  vxlmpr_opn_type *col1_vxlmpr_case_ctx;
  vxlmpr_opn_type *col2_vxlmpr_case_ctx;
  vxlmpr_case_fp *fp_vxlmpr_case_ctx;
};
struct vxlmpr_complex_dsb_case_ctx {
  vxlmpr_dtype *dtype2_vxlmpr_complex_dsb_case_ctx;
  vxlmpr_dtype *dtype3_vxlmpr_complex_dsb_case_ctx;
  vxlmpr_dtype *dtype4_vxlmpr_complex_dsb_case_ctx;
  vxloqc_opt_type *clause_vxlmpr_complex_dsb_case_ctx;
  vxlmpr_opn_type *col1_vxlmpr_complex_dsb_case_ctx;
  vxlmpr_opn_type *col2_vxlmpr_complex_dsb_case_ctx;
  vxlmpr_complex_dsb_case_fp *fp_vxlmpr_complex_dsb_case_ctx;
};
struct vxlmpr_case_dict_ctx {
  vxlmpr_dtype *dtype_vxlmpr_case_dict_ctx;
  vxloqc_opt_type *clause_vxlmpr_case_dict_ctx;
  vxlmpr_opn_type *col1_vxlmpr_case_dict_ctx;
  vxlmpr_opn_type *col2_vxlmpr_case_dict_ctx;
  vxlmpr_case_dict_fp *fp_vxlmpr_case_dict_ctx;
};
struct vxlmpr_case_expr_nulls_ctx {
  vxlmpr_opn_type *const1_vxlmpr_case_expr_nulls_ctx;
  vxlmpr_opn_type *const2_vxlmpr_case_expr_nulls_ctx;
  ub4 *nullable1_vxlmpr_case_expr_nulls_ctx;
  ub4 *nullable2_vxlmpr_case_expr_nulls_ctx;
  vxlmpr_case_expr_nulls_fp *fp_vxlmpr_case_expr_nulls_ctx;
};
struct vxlmpr_case_vlen_ctx {
  vxlmpr_dtype *latype_out_vxlmpr_case_vlen_ctx;
  vxlmpr_dtype *latype1_vxlmpr_case_vlen_ctx;
  vxlmpr_dtype *latype2_vxlmpr_case_vlen_ctx;
  vxloqc_opt_type *clause_vxlmpr_case_vlen_ctx;
  vxlmpr_opn_type *idx1_vxlmpr_case_vlen_ctx;
  vxlmpr_opn_type *idx2_vxlmpr_case_vlen_ctx;
  ub4 *nulls1_vxlmpr_case_vlen_ctx;
  ub4 *nulls2_vxlmpr_case_vlen_ctx;
  vxlmpr_case_vlen_fp *fp_vxlmpr_case_vlen_ctx;
};
struct vxlmpr_case_pvar_ctx {
  vxlmpr_dtype *latype_out_vxlmpr_case_pvar_ctx;
  vxlmpr_dtype *latype1_vxlmpr_case_pvar_ctx;
  vxlmpr_dtype *latype2_vxlmpr_case_pvar_ctx;
  vxloqc_opt_type *clause_vxlmpr_case_pvar_ctx;
  vxlmpr_opn_type *col1_vxlmpr_case_pvar_ctx;
  vxlmpr_opn_type *col2_vxlmpr_case_pvar_ctx;
  vxlmpr_case_pvar_fp *fp_vxlmpr_case_pvar_ctx;
};

// THEN, ELSE and result type UB1 .. UB8, SB1 .. SB8, FLOAT, DOUBLE; clause CASE; kinds COL,
// CONST: entry 400 * pos(dtype2) + 40 * pos(dtype3) + 4 * pos(dtype4) + 2 * pos(col1) + pos(col2).
// The chosen value goes to the common type of the THEN and ELSE types, then to the result type
// (kernels/case/case_conversions.h). Always OK.
vxlmpr_case_fp vxlmpr_case_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype2,
                                  vxlmpr_dtype dtype3, vxlmpr_dtype dtype4, vxloqc_opt_type clause,
                                  vxlmpr_opn_type col1, vxlmpr_opn_type col2);
// THEN, ELSE const1, const2 (COL, CONST) and nullable1, nullable2 (FALSE, TRUE): entry
// 8 * pos(const1) + 4 * pos(const2) + 2 * nullable1 + nullable2. Sets result bit (start + i) to
// the chosen operand's NULL state of row i (a column: its has_nulls flag and bit start + i; a
// constant: its has_nulls flag and its row-0 bit; an operand whose nullable axis is FALSE: never
// NULL). A result without NULL vector is not touched: ERROR when some chosen row is NULL.
vxlmpr_case_expr_nulls_fp vxlmpr_case_expr_nulls_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                        vxlmpr_opn_type const1,
                                                        vxlmpr_opn_type const2, ub4 nullable1,
                                                        ub4 nullable2);
// THEN and ELSE type UB1 .. UB8, SB1 .. SB8, DSB16, DSB32; result DSB16, DSB32; clause CASE;
// kinds COL, CONST: entry 80 * pos(dtype2) + 8 * pos(dtype3) + 4 * pos(dtype4) + 2 * pos(col1)
// + pos(col2). Each operand goes straight to the result's width (no common type); a DSB32 into
// a DSB16 keeps its low four limbs. Always OK.
vxlmpr_complex_dsb_case_fp vxlmpr_complex_dsb_case_fp_get(
    const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype2, vxlmpr_dtype dtype3, vxlmpr_dtype dtype4,
    vxloqc_opt_type clause, vxlmpr_opn_type col1, vxlmpr_opn_type col2);
// dtype DICT_1_0 .. DICT_8_4 (the 13 layouts in enumeration order); clause CASE; kinds COL,
// CONST: entry 4 * pos(dtype) + 2 * pos(col1) + pos(col2). Copies the chosen operand's code
// record of the layout's width; THEN and ELSE must be of the result's layout. Always OK.
vxlmpr_case_dict_fp vxlmpr_case_dict_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                            vxloqc_opt_type clause, vxlmpr_opn_type col1,
                                            vxlmpr_opn_type col2);
// latype_out, latype1, latype2 VLEN_LATYPE_UB1 .. UB8; clause CASE; idx1, idx2 COL, CONST;
// nulls1, nulls2 FALSE, TRUE: entry 256 * pos(latype_out) + 64 * pos(latype1) + 16 * pos(latype2)
// + 8 * pos(idx1) + 4 * pos(idx2) + 2 * nulls1 + nulls2. The chosen value (or NULL) into the
// result by the shared string-result rules: a length the result cannot hold (by its length
// width or its declared width) is OUT_OF_RANGE, a NULL into a result without NULLs ERROR.
vxlmpr_case_vlen_fp vxlmpr_case_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype_out,
                                            vxlmpr_dtype latype1, vxlmpr_dtype latype2,
                                            vxloqc_opt_type clause, vxlmpr_opn_type idx1,
                                            vxlmpr_opn_type idx2, ub4 nulls1, ub4 nulls2);
// latype_out, latype1, latype2 PVCHAR_LTYPE_UB1 .. UB8; clause CASE; kinds COL, CONST: entry
// 64 * pos(latype_out) + 16 * pos(latype1) + 4 * pos(latype2) + 2 * pos(col1) + pos(col2).
// Copies the chosen operand's whole slot into the row's result slot; ERROR (nothing written)
// when an operand's slot is wider than the result's, and in the cells whose THEN or ELSE length
// type is not the result's.
vxlmpr_case_pvar_fp vxlmpr_case_pvar_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype_out,
                                            vxlmpr_dtype latype1, vxlmpr_dtype latype2,
                                            vxloqc_opt_type clause, vxlmpr_opn_type col1,
                                            vxlmpr_opn_type col2);
