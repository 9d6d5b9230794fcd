// The expression operator's records (expression.h): the plan's nodes and operands, the node
// kinds, and the state its set-up, kernel choice and tile loop share.
#pragma once

#include "kernel_framework/kernel_types.h"
#include "kernel_framework/scratch_columns.h"
#include "kernel_framework/tile_column.h"
#include "kernels/decimal/decimal_rescale.h"
#include "kernels/movement/column_copy.h"
#include "qexec/access/relation_accessor.h"
#include "qexec/task/operator.h"
#include "types/encoding.h"

// ---- Node records ----

typedef struct vxlmqxop_expr_2_opn {
  ub4 type_vxlmqxop_expr_2_opn_t;  // vxloqc_opn_type: COL 1, OPT 2, CONST 3
  vxlotp_ehs *ehs_vxlmqxop_expr_2_opn_t;
} vxlmqxop_expr_2_opn_t;

typedef enum vxloqc_col_type : ub4 {
  VXLOQC_COL_TYPE_RELCOL = 1,
  VXLOQC_COL_TYPE_TMPCOL = 2
} vxloqc_col_type;

typedef struct vxlmqxop_expr_2_col {
  vxlmqxop_expr_2_opn_t base_vxlmqxop_expr_2_col_t;
  ub4 relid_vxlmqxop_expr_2_col_t;
  ub4 colid_vxlmqxop_expr_2_col_t;
  ub4 coltype_vxlmqxop_expr_2_col_t;  // vxloqc_col_type
} vxlmqxop_expr_2_col_t;

typedef struct vxlmqxop_expr_2_const {
  vxlmqxop_expr_2_opn_t base_vxlmqxop_expr_2_const_t;
  ub4 len_vxlmqxop_expr_2_const_t;
  ub1 isnull_vxlmqxop_expr_2_const_t;
  ub1 *val_vxlmqxop_expr_2_const_t;
  boolean is_varlen_const;
} vxlmqxop_expr_2_const_t;

typedef struct vxlmqxop_expr_2_opt {
  vxlmqxop_expr_2_opn_t base_vxlmqxop_expr_2_opt_t;
  ub4 ir_relid_vxlmqxop_expr_2_opt_t;
  ub2 id_vxlmqxop_expr_2_opt_t;
  ub4 type_vxlmqxop_expr_2_opt_t;  // vxloqc_opt_type
  ub2 nargs_vxlmqxop_expr_2_opt_t;
  vxlmqxop_expr_2_opn_t **args_vxlmqxop_expr_2_opt_t;
} vxlmqxop_expr_2_opt_t;

typedef struct vxlmqxop_expr_2_args {
  vxlmqxop_args_t base_vxlmqxop_expr_2_args_t;
  ub4 n_in_cols_vxlmqxop_expr_2_args_t;
  ub4 *in_colids_vxlmqxop_expr_2_args_t;
  ub4 *in_relids_vxlmqxop_expr_2_args_t;
  ub4 n_out_cols_vxlmqxop_expr_2_args_t;
  ub4 *out_relids_vxlmqxop_expr_2_args_t;
  ub4 *out_colids_vxlmqxop_expr_2_args_t;
  ub4 n_opts_vxlmqxop_expr_2_args_t;
  vxlmqxop_expr_2_opt_t **expr_nodes_vxlmqxop_expr_2_args_t;
  vxlmqxop_expr_2_col_t *out_map_vxlmqxop_expr_2_args_t;
  vxlodlma_t ma_vxlmqxop_expr_2_args_t;
} vxlmqxop_expr_2_args_t;

// ---- Node kinds and kernel state ----

typedef enum vxlmqxop_expr_2_pr_type : ub4 {
  VXLMQXOP_EXPR_2_PR_TYPE_NONE = 0,  // no kind: the node refuses the plan
  VXLMQXOP_EXPR_2_PR_TYPE_COPY = 1,
  VXLMQXOP_EXPR_2_PR_TYPE_ISNULL = 2,
  VXLMQXOP_EXPR_2_PR_TYPE_NOTNULL = 3,
  VXLMQXOP_EXPR_2_PR_TYPE_BPRED_COL_COL = 4,
  VXLMQXOP_EXPR_2_PR_TYPE_BPRED_COL_CONST = 5,
  VXLMQXOP_EXPR_2_PR_TYPE_BPRED_CONST_COL = 6,
  VXLMQXOP_EXPR_2_PR_TYPE_BPRED_CONST_CONST = 7,
  VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_COL = 8,
  VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_COL_BINARY = 9,
  VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_CONST = 10,
  VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_CONST_COL = 11,
  VXLMQXOP_EXPR_2_PR_TYPE_CASE = 12,
  VXLMQXOP_EXPR_2_PR_TYPE_EXTRACT = 13,
  VXLMQXOP_EXPR_2_PR_TYPE_TIME_EXTRACT = 14,
  VXLMQXOP_EXPR_2_PR_TYPE_EXTRACT_WEEK = 15,
  VXLMQXOP_EXPR_2_PR_TYPE_DATEADD = 16,
  VXLMQXOP_EXPR_2_PR_TYPE_DATEADD_TIME = 17,
  VXLMQXOP_EXPR_2_PR_TYPE_CAST_STR_DATE = 18,
  VXLMQXOP_EXPR_2_PR_TYPE_CAST_DATETIME = 19,
  VXLMQXOP_EXPR_2_PR_TYPE_CAST_AS_TIME = 20,
  VXLMQXOP_EXPR_2_PR_TYPE_CAST_TIME_AS_TIME = 21,
  VXLMQXOP_EXPR_2_PR_TYPE_CAST_TIME_AS_DATETIME = 22,
  VXLMQXOP_EXPR_2_PR_TYPE_TIMESTAMPDIFF_DATETIME = 23,
  VXLMQXOP_EXPR_2_PR_TYPE_TIMESTAMPDIFF_TIME = 24,
  VXLMQXOP_EXPR_2_PR_TYPE_UNARY_MATH = 25,
  VXLMQXOP_EXPR_2_PR_TYPE_MKCOL = 26,
  VXLMQXOP_EXPR_2_PR_TYPE_BV_TO_INT = 27,
  VXLMQXOP_EXPR_2_PR_TYPE_DECIMAL_TO_FLOAT = 28,
  VXLMQXOP_EXPR_2_PR_TYPE_CAST_AS_DECIMAL = 29,
  VXLMQXOP_EXPR_2_PR_TYPE_TRIM = 30,
  VXLMQXOP_EXPR_2_PR_TYPE_ROUND = 31,
  VXLMQXOP_EXPR_2_PR_TYPE_TR = 32,
  VXLMQXOP_EXPR_2_PR_TYPE_FIND_IN_SET = 33,
  VXLMQXOP_EXPR_2_PR_TYPE_LOWER = 34,
  VXLMQXOP_EXPR_2_PR_TYPE_UPPER = 35,
  VXLMQXOP_EXPR_2_PR_TYPE_LTRIM = 36,
  VXLMQXOP_EXPR_2_PR_TYPE_RTRIM = 37,
  VXLMQXOP_EXPR_2_PR_TYPE_LEFT = 38,
  VXLMQXOP_EXPR_2_PR_TYPE_RIGHT = 39,
  VXLMQXOP_EXPR_2_PR_TYPE_CONCAT = 40,
  VXLMQXOP_EXPR_2_PR_TYPE_CONCAT_WS = 41,
  VXLMQXOP_EXPR_2_PR_TYPE_LENGTH = 42,
  VXLMQXOP_EXPR_2_PR_TYPE_CHAR_LENGTH = 43,
  VXLMQXOP_EXPR_2_PR_TYPE_INSTR = 44,
  VXLMQXOP_EXPR_2_PR_TYPE_RPAD = 45,
  VXLMQXOP_EXPR_2_PR_TYPE_LPAD = 46,
  VXLMQXOP_EXPR_2_PR_TYPE_CAST_VARCHAR = 47,
  VXLMQXOP_EXPR_2_PR_TYPE_DECOMPRESS = 48,
  VXLMQXOP_EXPR_2_PR_TYPE_COMPRESS = 49,
  VXLMQXOP_EXPR_2_PR_TYPE_CONVERT = 50,
  VXLMQXOP_EXPR_2_PR_TYPE_STRING_SUBSTR = 51,
  VXLMQXOP_EXPR_2_PR_TYPE_NOT_LIKE = 52,
  VXLMQXOP_EXPR_2_PR_TYPE_LIKE = 53,
  VXLMQXOP_EXPR_2_PR_TYPE_STR_TO_DATE = 54,
  VXLMQXOP_EXPR_2_PR_TYPE_DATE_FMT = 55,
  VXLMQXOP_EXPR_2_PR_TYPE_TIME_FMT = 56,
  VXLMQXOP_EXPR_2_PR_TYPE_END = 57,
} vxlmqxop_expr_2_pr_type_t;

typedef enum vxlmqxop_expr_2_err : ub4 {
  VXLMQXOP_EXPR_2_OK = 0,
  VXLMQXOP_EXPR_2_ERR_DMEM_LIMIT = 1,
  VXLMQXOP_EXPR_2_ERR_ARGS = 2,
} vxlmqxop_expr_2_err_t;

// Every node kernel: (operand 1, operand 2, operand 3, result, rows).
typedef ub1 (*vxlmqxop_expr_2_prfp_t)(vxlmqx_col_t *in1, vxlmqx_col_t *in2, vxlmqx_col_t *in3,
                                      vxlmqx_col_t *out, ub4 nrows);
typedef vxlmpr_scale_dsb_fp vxlmqxop_expr_2_scale_prfp_t;

typedef struct vxlmqxop_expr_2_fp_state {
  vxlmqxop_expr_2_pr_type_t type_vxlmqxop_expr_2_fp_state_t;
  vxlmqxop_expr_2_prfp_t fp_vxlmqxop_expr_2_fp_state_t;
  vxlmqxop_expr_2_prfp_t nulls_fp_vxlmqxop_expr_2_fp_state_t;
  vxlmqx_col_t *bufs_vxlmqxop_expr_2_fp_state_t[4];
  vxlmqx_col_t *scratch_bufs_vxlmqxop_expr_2_fp_state_t[3];
  ub4 offsets_vxlmqxop_expr_2_fp_state_t[4];
  vxlmpr_dtype dtypes_vxlmqxop_expr_2_fp_state_t[4];
  // Per slot: the rescale (or, for a decimal operand read as its value in FLOAT or DOUBLE,
  // the conversion that applies its exponent and rounds once) by the change in expns.
  vxlmqxop_expr_2_scale_prfp_t expn_fps_vxlmqxop_expr_2_fp_state_t[4];
  vxlotp_dsbe expns_vxlmqxop_expr_2_fp_state_t[4];
  // Where each operand and the result live: which input (0, 1), the output tiles (2), a
  // constant or scratch column of its own (3), or nothing (4).
  ub1 where_vxlmqxop_expr_2_fp_state_t[4];
  boolean clear_nulls_vxlmqxop_expr_2_fp_state_t;  // NSEQ: the result's NULL bits are cleared
  // A result computed in a type wider than its own (a quotient that may leave it, a wide
  // decimal's remainder or rounded value): here, in dtypes[3], then narrowed into the result by
  // expn_fps[3], which reports a value out of range.
  vxlmqx_col_t *wide_result_vxlmqxop_expr_2_fp_state_t;
  // ADD, SUB, MUL or DIV of exact operands (a decimal beside a decimal or an integer) into FLOAT or
  // DOUBLE: the main kernel is vxlmpr_decimal_arith_float's, the operands at their own
  // exponents, the exponents in slot 2's column; the exact result is rounded once.
  boolean exact_floating_vxlmqxop_expr_2_fp_state_t;
} vxlmqxop_expr_2_fp_state_t;

typedef struct vxlmqxop_exprst_2_enc {
  vxlotp_ehs *enc_vxlmqxop_exprst_2_enc_t;
  boolean chgnd_vxlmqxop_exprst_2_enc_t;
} vxlmqxop_exprst_2_enc_t;

#define VXLMQXOP_EXPR_2_MAX_INPUTS 2u

typedef struct vxlmqxop_exprst_2 {
  ub4 n_sbuf_vxlmqxop_exprst_2_t;
  ub4 cap_sbuf_vxlmqxop_exprst_2_t;
  vxlmqxopusb_t *sbuf_vxlmqxop_exprst_2_t;
  vxlmrtms_t *sa_vxlmqxop_exprst_2_t;
  void *sc_vxlmqxop_exprst_2_t;
  ub4 sz_sc_vxlmqxop_exprst_2_t;
  vxlmqxop_expr_2_fp_state_t *pr_vxlmqxop_exprst_2_t;
  vxlmqxra2_read_info_t **in_info_vxlmqxop_exprst_2_t;
  vxlmqx_col_t *inbuf_vxlmqxop_exprst_2_t[VXLMQXOP_EXPR_2_MAX_INPUTS];
  vxlmqx_col_t *outbuf_vxlmqxop_exprst_2_t;
  ub4 inbuf_pending_rows_vxlmqxop_exprst_2_t[VXLMQXOP_EXPR_2_MAX_INPUTS];
  sb2 *relidx_vxlmqxop_exprst_2_t;
  sb2 *colidx_vxlmqxop_exprst_2_t;
  ub4 nrows_vxlmqxop_exprst_2_t;
  vxlmqxop_exprst_2_enc_t *incols_encst_vxlmqxop_exprst_2_t;
  vxlmqxop_exprst_2_enc_t *opts_encst_vxlmqxop_exprst_2_t;
  vxlotp_ehs **out_ehs_vxlmqxop_exprst_2_t;
  boolean is_prfp_inited_vxlmqxop_exprst_2_t;
  // The fields above are the state every EXPR keeps; those below belong to this node's loop: the
  // inputs and output, the copy kernels of the passed-through columns (chosen at each encoding
  // change), statuses of the set-up's constant conversions still to report, whether the writer
  // has its encodings, and the stop after an incompatible encoding.
  ub4 n_in_vxlmqxop_exprst_2_t;
  vxlmqxra2_t *in_ra_vxlmqxop_exprst_2_t[VXLMQXOP_EXPR_2_MAX_INPUTS];
  vxlmqxra2_t *out_ra_vxlmqxop_exprst_2_t;
  vxlmqx_col_t *in_tiles_vxlmqxop_exprst_2_t[VXLMQXOP_EXPR_2_MAX_INPUTS];  // the accessor's
  vxlmpr_copy_vlen_fp *copy_fps_vxlmqxop_exprst_2_t;
  vxlmqxop_status_t setup_status_vxlmqxop_exprst_2_t;
  boolean out_enc_set_vxlmqxop_exprst_2_t;  // the writer has the output encodings
  boolean failed_vxlmqxop_exprst_2_t;
} vxlmqxop_exprst_2_t;
