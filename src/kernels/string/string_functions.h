// Kernel families of the string functions over variable-length strings (1-, 2-, 4- or 8-byte
// lengths; all ones is NULL), one tile a call, written on the string-column policies of
// kernel_framework/varlen_rows.h:
//   - vxlmpr_vlen_greatest_least: GREATEST and LEAST of two strings under the first operand's
//     collation, the taken value copied; on a tie GREATEST takes operand 2, LEAST operand 1;
//     2,048 kernels over latype1 x latype2 x latype3 x clause x is_left_const x is_right_const
//     x has_nulls1 x has_nulls2;
//   - vxlmpr_vlen_strcmp: STRCMP, -1, 0 or 1 as an SB8 a row under the first operand's
//     collation; 256 kernels over latype1 x latype2 x latype3 (SB8) x clause (STRCMP) x
//     is_left_const x is_right_const x has_nulls1 x has_nulls2;
//   - vxlmpr_concat_vlen: CONCAT of two strings, 1,024 kernels over latype1 x latype2 x latype3
//     x clause (CONCAT) x is_left_const x is_right_const x has_nulls1 x has_nulls2;
//   - vxlmpr_concat_ws_vlen: CONCAT_WS(separator, first, second) as (first, separator, second):
//     a NULL separator gives NULL, a NULL string is left out with the separator, two NULL
//     strings give the empty string; 2,048 kernels over inp1 x separator x inp2 x latypeout x
//     is_left_const x is_middle_const x is_right_const.
//
// NULLs. A column row is NULL when its length is all ones in its width, whatever the has_nulls
// axes or fields say; a NULL row moves its own operand's position only (a NULL in one operand
// still consumes the other's value). A constant's length is its whole len_data_vxlmqx_col at
// every width. A constant is NULL by its has_nulls axis (GREATEST/LEAST, STRCMP, CONCAT: such
// an instance marks every row NULL and reads no operand) or, for CONCAT_WS, where its
// has_nulls_vxlmqx_col is exactly 1.
//
// Results and statuses. Variable-length results follow the result rule of the policies: a value
// that would not fit below the all-ones length of the result's width, within the declared width of
// its header, or in the rest of its data area (len_data_vxlmqx_col bytes), is not stored (the row
// reads NULL, or empty in a result without NULLs) and the call returns
// VXLMPR_DTYPE_RET_OUT_OF_RANGE. STRCMP writes the NULL bits of the rows (1 NULL, 0 otherwise) when
// the result's has_nulls_vxlmqx_col is set and leaves a NULL row's value as it was; without it no
// bit is touched and the NULL row's value is 0. A NULL row in a result without NULLs makes the call
// return VXLMPR_DTYPE_RET_ERROR (ERROR wins over OUT_OF_RANGE). A first operand without a collation
// (charset_vxlmqx_col NULL) makes the comparing kernels return ERROR with nothing written. Kernels
// never allocate.
//
// Lookups return NULL for a value that is in no axis list (or a table not built).
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// Every kernel: (first operand, second operand, third operand (CONCAT_WS: the second string;
// else not read), result, rows).
typedef ub1 (*vxlmpr_vlen_greatest_least_fp)(vxlmqx_col_t *in_buf1, vxlmqx_col_t *in_buf2,
                                             vxlmqx_col_t *dummy2, vxlmqx_col_t *out_buf,
                                             ub4 nrows);
typedef vxlmpr_vlen_greatest_least_fp vxlmpr_vlen_strcmp_fp;
typedef vxlmpr_vlen_greatest_least_fp vxlmpr_concat_vlen_fp;
typedef vxlmpr_vlen_greatest_least_fp vxlmpr_concat_ws_vlen_fp;

// The two-operand families share their record's shape.
#define VXLMPR_STRING_PAIR_RECORD(name)          \
  struct vxlmpr_##name##_ctx {                   \
    vxlmpr_dtype *latype1_vxlmpr_##name##_ctx;   \
    vxlmpr_dtype *latype2_vxlmpr_##name##_ctx;   \
    vxlmpr_dtype *latype3_vxlmpr_##name##_ctx;   \
    vxloqc_opt_type *clause_vxlmpr_##name##_ctx; \
    ub4 *is_left_const_vxlmpr_##name##_ctx;      \
    ub4 *is_right_const_vxlmpr_##name##_ctx;     \
    ub4 *has_nulls1_vxlmpr_##name##_ctx;         \
    ub4 *has_nulls2_vxlmpr_##name##_ctx;         \
    vxlmpr_##name##_fp *fp_vxlmpr_##name##_ctx;  \
  };
VXLMPR_STRING_PAIR_RECORD(vlen_greatest_least)
VXLMPR_STRING_PAIR_RECORD(vlen_strcmp)
VXLMPR_STRING_PAIR_RECORD(concat_vlen)
#undef VXLMPR_STRING_PAIR_RECORD

struct vxlmpr_concat_ws_vlen_ctx {
  vxlmpr_dtype *inp1_vxlmpr_concat_ws_vlen_ctx;
  vxlmpr_dtype *separator_vxlmpr_concat_ws_vlen_ctx;
  vxlmpr_dtype *inp2_vxlmpr_concat_ws_vlen_ctx;
  vxlmpr_dtype *latypeout_vxlmpr_concat_ws_vlen_ctx;
  ub4 *is_left_const_vxlmpr_concat_ws_vlen_ctx;
  ub4 *is_middle_const_vxlmpr_concat_ws_vlen_ctx;
  ub4 *is_right_const_vxlmpr_concat_ws_vlen_ctx;
  vxlmpr_concat_ws_vlen_fp *fp_vxlmpr_concat_ws_vlen_ctx;
};

// latype1 .. latype3: VLEN_LATYPE_UB1 .. _UB8 (STRCMP: latype3 SB8); clause GREATEST, LEAST
// (STRCMP, CONCAT: their own); flags 0 or 1. Entry ((((((p1 * 4 + p2) * n3 + p3) * nclause +
// pclause) * 2 + k1) * 2 + k2) * 2 + h1) * 2 + h2.
vxlmpr_vlen_greatest_least_fp vxlmpr_vlen_greatest_least_fp_get(
    const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1, vxlmpr_dtype latype2, vxlmpr_dtype latype3,
    vxloqc_opt_type clause, ub4 is_left_const, ub4 is_right_const, ub4 has_nulls1, ub4 has_nulls2);
vxlmpr_vlen_strcmp_fp vxlmpr_vlen_strcmp_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                                vxlmpr_dtype latype2, vxlmpr_dtype latype3,
                                                vxloqc_opt_type clause, ub4 is_left_const,
                                                ub4 is_right_const, ub4 has_nulls1, ub4 has_nulls2);
vxlmpr_concat_vlen_fp vxlmpr_concat_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                                vxlmpr_dtype latype2, vxlmpr_dtype latype3,
                                                vxloqc_opt_type clause, ub4 is_left_const,
                                                ub4 is_right_const, ub4 has_nulls1, ub4 has_nulls2);
// Entry 512 * p1 + 128 * p2 + 32 * p3 + 8 * pout + 4 * k1 + 2 * k2 + k3.
vxlmpr_concat_ws_vlen_fp vxlmpr_concat_ws_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype inp1,
                                                      vxlmpr_dtype separator, vxlmpr_dtype inp2,
                                                      vxlmpr_dtype latypeout, ub4 is_left_const,
                                                      ub4 is_middle_const, ub4 is_right_const);
