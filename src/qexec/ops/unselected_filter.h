// The unselected filter operator: a second implementation of the filter plan operator. It
// evaluates a predicate tree of comparisons against constants, AND, OR, XOR and NULL tests over
// the tiles of its one input relation and writes the resulting bit vector (bit i & 7 of byte
// i >> 3 for row i, 1 where the predicate holds) as the one column of its output relation.
// No slot of the operator table selects it: the filter plan kind runs the expression operator.
//
// Failures: a node the plan leaves incomplete (a comparison without exactly two arguments, a
// connective without two, a NULL test without one), an operation it does not run or a column
// in no input is refused at open. At an encoding change, a node without a kernel (a family not
// built yet, such as LIKE or a column-with-column comparison), a constant that cannot be
// brought exactly to its column's encoding, or an XOR whose operand may be NULL stops the
// operator with ERROR: from then on its input tiles are committed without rows.
#pragma once

#include "kernels/filter/filter.h"
#include "kernels/truth/expression_bits.h"
#include "kernels/truth/null_test.h"
#include "qexec/access/relation_accessor.h"
#include "qexec/task/operator.h"

typedef enum vxlmqxop_fltr2_coltype : ub4 {
  VXLMQXOP_FLTR_COLTYPE_INPUT_RELCOL = 1,
  VXLMQXOP_FLTR_COLTYPE_INTERMEDIATE_TMPCOL = 2,
  VXLMQXOP_FLTR_COLTYPE_OUTPUT_TMPCOL = 3,
  VXLMQXOP_FLTR_COLTYPE_INVALID = 4,
} vxlmqxop_fltr2_coltype_t;

typedef enum vxlmqxop_fltr2_predtype : ub4 {
  VXLMQXOP_FLTR_PREDTYPE_NONE = 0,  // left incomplete by the translation
  VXLMQXOP_FLTR_PREDTYPE_COL_CONST_COMPARE = 1,
  VXLMQXOP_FLTR_PREDTYPE_COL_COL_COMPARE = 2,
  VXLMQXOP_FLTR_PREDTYPE_COL_COL_BINARY = 3,
  VXLMQXOP_FLTR_PREDTYPE_COL_IS_NULL = 4,
  VXLMQXOP_FLTR_PREDTYPE_COL_NOT_NULL = 5,
} vxlmqxop_fltr2_predtype_t;

typedef enum vxlmqxop_fltr2_err : ub4 {
  VXLMQXOP_FLTR_OK = 0,
  VXLMQXOP_FLTR_ERR_DMEM_LIMIT = 1,
  VXLMQXOP_FLTR_ERR_ARGS = 2,
} vxlmqxop_fltr2_err_t;

// An operand or result column of a node. An intermediate result is named by the index of the
// node that makes it (colid), with relid all ones.
typedef struct vxlmqxop_fltr2_io_col {
  ub4 relid_vxlmqxop_fltr2_io_col;
  ub4 colid_vxlmqxop_fltr2_io_col;
  boolean isnullable_vxlmqxop_fltr2_io_col;
  vxlmqxop_fltr2_coltype_t coltype_vxlmqxop_fltr2_io_col;
} vxlmqxop_fltr2_io_col_t;

typedef struct vxlmqxop_fltr2_const {
  vxlotp_ehs *ehs_vxlmqxop_fltr2_const;
  vxlmqx_col_t val_vxlmqxop_fltr2_const;  // one row
  boolean isnull_vxlmqxop_fltr2_const;
} vxlmqxop_fltr2_const_t;

typedef struct vxlmqxop_fltr2_node {
  ub4 op_vxlmqxop_fltr2_node;  // vxloqc_opt_type
  vxlmqxop_fltr2_io_col_t in1_vxlmqxop_fltr2_node;
  vxlmqxop_fltr2_io_col_t in2_vxlmqxop_fltr2_node;
  vxlmqxop_fltr2_const_t *const_vxlmqxop_fltr2_node;  // null when the node has none
  vxlmqxop_fltr2_io_col_t out_vxlmqxop_fltr2_node;
  vxlmqxop_fltr2_predtype_t predtype_vxlmqxop_fltr2_node;
} vxlmqxop_fltr2_node_t;

typedef struct vxlmqxop_fltr2_args {
  vxlmqxop_args_t base_vxlmqxop_fltr2_args;
  ub4 phy_type_vxlmqxop_fltr2_args;
  ub4 n_in_cols_vxlmqxop_fltr2_args;
  ub4 n_out_cols_vxlmqxop_fltr2_args;
  ub4 num_nodes_vxlmqxop_fltr2_args;
  vxlmqxop_fltr2_node_t *flt_node_vxlmqxop_fltr2_args;
  vxlodlma_t ma_vxlmqxop_fltr2_args;  // the operator allocator for encoding stacks
} vxlmqxop_fltr2_args_t;

// The kernel of a node: (in1, in2, in3 (always null), output bit vector, rows).
typedef ub1 (*vxlmqxop_fltr2_fp)(vxlmqx_col_t *in1, vxlmqx_col_t *in2, vxlmqx_col_t *in3,
                                 vxlmqx_col_t *out, ub4 nrows);

typedef struct vxlmqxop_fltr2_prst {
  vxlmqxop_fltr2_predtype_t predtype_vxlmqxop_fltr2_prst;
  vxlmqxop_fltr2_fp fp_vxlmqxop_fltr2_prst;
  boolean maybe_null_vxlmqxop_fltr2_prst;  // the result stands for NULL in some rows
} vxlmqxop_fltr2_prst_t;

typedef struct vxlmqxop_fltr2_st {
  ub4 n_sbuf_vxlmqxop_fltr2_st;
  vxlmqx_col_t *sbuf_vxlmqxop_fltr2_st;  // one result bit vector per node
  ub4 n_filter_pr_vxlmqxop_fltr2_st;
  vxlmqxop_fltr2_prst_t *pr_vxlmqxop_fltr2_st;
  vxlmqxra2_t *in_ra_vxlmqxop_fltr2_st;
  vxlmqxra2_t *out_ra_vxlmqxop_fltr2_st;
  vxlmqx_col_t *ra_inbuf_vxlmqxop_fltr2_st;
  ub4 *in_ra_colid_vxlmqxop_fltr2_st;  // per node: tile position of in1, in2 (input columns)
  ub4 n_in_rows_vxlmqxop_fltr2_st;
  boolean pr_init_vxlmqxop_fltr2_st;  // kernels chosen for the current encodings
  boolean failed_vxlmqxop_fltr2_st;
  ub1 const_val_scratch_vxlmqxop_fltr2_st[32];
  vxlotp_ehs *bv_enc_vxlmqxop_fltr2_st;
  vxlotp_ehs **encs_vxlmqxop_fltr2_st;
} vxlmqxop_fltr2_st_t;

ub4 vxlmqxop_fltr2_get_args_size();
ub1 vxlmqxop_fltr2_create_args(vxlmqxop_args_t *opargs, vxloqc_phyopt_t *plan_op);
ub1 vxlmqxop_fltr2_open(vxlmqxop_args_t *opargs, void **state);
vxlmqxop_status_t vxlmqxop_fltr2_produce(vxlmqxop_args_t *opargs, void *state);
ub1 vxlmqxop_fltr2_close(vxlmqxop_args_t *opargs, void *state);

// The operator's record; no table slot points to it.
extern const vxlmqxop_t vxlmqxop_fltr2;
