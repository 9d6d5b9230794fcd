// Bit kernels of the expression operator:
//   - vxlmpr_bexpr_nulls: the NULL bits of a binary expression node's result, written before
//     the node's value kernel runs: output row i is NULL when operand 1 or operand 2 is NULL
//     in row i. 400 kernels over each operand's (latype, kind, nullable).
//   - vxlmpr_bexpr: AND, OR and XOR of two truth columns (forward bit vectors, row i in bit
//     i & 7 of byte i >> 3) under three-valued logic. 96 kernels over the first operand's
//     integer type (which fixes only the word width of the connective without NULLs),
//     the connective and each operand's nullable flag.
//   - vxlmpr_bv_expr: AND, OR and XOR of two plain forward bit vectors; 3 kernels. No
//     operator looks it up.
//
// What an operand of bexpr_nulls contributes, by its cell:
//   nullable FALSE: nothing (the operand is not read and may be NULL);
//   nullable TRUE, CONST: every row (the constant is not read and may be NULL);
//   nullable TRUE, COL, latype NONE: its NULL bit vector from its start index, but only when
//     its has_nulls_vxlmqx_col is set (a column without NULLs may have no vector);
//   nullable TRUE, COL, latype VLEN_LATYPE_UBw: the rows whose w-byte length is all ones.
// Exactly the output NULL bits of rows 0 .. nrows - 1 are written (any start index), whatever
// the output's has_nulls_vxlmqx_col says: the operator calls it only for a nullable result.
//
// bexpr: both operands hold nrows rows; a plan constant is spread over a full truth column
// (or folded) by the expression operator before the call. An operand's NULL bits count only
// when its cell says nullable and its has_nulls_vxlmqx_col is set. The output's NULL bits are
// written only when its has_nulls_vxlmqx_col is set; without them a NULL row's data bit is 0
// under AND and OR, so a filter still drops it.
//   - no nullable operand: the connective on whole words of the type's width (the bits past
//     the last row get whatever the stored bits give); the output's NULL bits of the rows are
//     cleared;
//   - XOR with a nullable operand: the data as above; the output NULL bits of the rows are the
//     OR of the operands' that have NULLs, left alone when neither has;
//   - AND and OR with a nullable operand: data and NULL bits by three-valued logic (a NULL or
//     FALSE result has data bit 0), 64 rows at a time from any start index; no data or NULL
//     bit outside rows 0 .. nrows - 1 changes.
//
// bv_expr changes only the output bits of rows 0 .. n - 1.
//
// Lookups return NULL for a value in no axis list; the expression operator refuses the plan on
// a NULL kernel. Kernels touch only the columns given (any worker, buffers it owns), never
// allocate and return VXLMPR_DTYPE_RET_OK; nrows 0 writes nothing.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// (operand 1, operand 2 or NULL, third operand slot (not read), output, rows).
typedef ub1 (*vxlmpr_bexpr_nulls_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2,
                                     vxlmqx_col_t *inbuf3, vxlmqx_col_t *outbuf, ub4 nrows);
typedef ub1 (*vxlmpr_bexpr_fp)(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *inbv,
                               vxlmqx_col_t *outbuf, ub4 nrows);

typedef struct vxlmpr_bv_expr_args {
  void *in1_vxlmpr_bv_expr_args_t;
  void *in2_vxlmpr_bv_expr_args_t;
  void *out_vxlmpr_bv_expr_args_t;
  ub4 nrows_vxlmpr_bv_expr_args_t;
} vxlmpr_bv_expr_args_t;
typedef ub1 (*vxlmpr_bv_expr_fp)(vxlmpr_bv_expr_args_t *args);

struct vxlmpr_bexpr_nulls_ctx {
  vxlmpr_dtype *latype1_vxlmpr_bexpr_nulls_ctx;
  vxlmpr_dtype *latype2_vxlmpr_bexpr_nulls_ctx;
  vxlmpr_opn_type *const1_vxlmpr_bexpr_nulls_ctx;
  vxlmpr_opn_type *const2_vxlmpr_bexpr_nulls_ctx;
  ub4 *nullable1_vxlmpr_bexpr_nulls_ctx;
  ub4 *nullable2_vxlmpr_bexpr_nulls_ctx;
  vxlmpr_bexpr_nulls_fp *fp_vxlmpr_bexpr_nulls_ctx;
};
struct vxlmpr_bexpr_ctx {
  vxlmpr_dtype *dtype_vxlmpr_bexpr_ctx;
  vxloqc_opt_type *clause_vxlmpr_bexpr_ctx;
  ub4 *nullable1_vxlmpr_bexpr_ctx;
  ub4 *nullable2_vxlmpr_bexpr_ctx;
  vxlmpr_bexpr_fp *fp_vxlmpr_bexpr_ctx;
};
struct vxlmpr_bv_expr_ctx {
  vxloqc_opt_type *clause_vxlmpr_bv_expr_ctx;
  vxlmpr_bv_expr_fp *fp_vxlmpr_bv_expr_ctx;
};

// latype NONE, VLEN_LATYPE_UB1 .. UB8; const COL, CONST; nullable 0, 1: entry
// 80 * pos(latype1) + 16 * pos(latype2) + 8 * pos(const1) + 4 * pos(const2)
// + 2 * pos(nullable1) + pos(nullable2).
vxlmpr_bexpr_nulls_fp vxlmpr_bexpr_nulls_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                                vxlmpr_dtype latype2, vxlmpr_opn_type const1,
                                                vxlmpr_opn_type const2, ub4 nullable1,
                                                ub4 nullable2);
// dtype UB1 .. SB8; clause OR, XOR, AND; nullable 0, 1: entry 12 * pos(dtype) + 4 * pos(clause)
// + 2 * pos(nullable1) + pos(nullable2).
vxlmpr_bexpr_fp vxlmpr_bexpr_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                    vxloqc_opt_type clause, ub4 nullable1, ub4 nullable2);
// clause OR, XOR, AND.
vxlmpr_bv_expr_fp vxlmpr_bv_expr_fp_get(const vxlmpr_ctx_t *pr_ctx, vxloqc_opt_type clause);
