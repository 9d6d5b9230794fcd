// The scalar aggregation operator (record vxlmqxop_ftag in operator.h): aggregates without
// grouping keys over the one input relation, one running value per aggregate held in row 0 of
// the output tile, one row written per partition when the input reports its end.
//
// Aggregates are SUM, COUNT, COUNT of strings, MIN, MAX and MKCOL (a value carried into the
// result row); an argument is an input column or a constant. The last stage of a chain writes
// a row of start values for an input without rows.
//
// When every aggregate is a SUM of a column, an input read through a filter's bits may hand
// each tile ungathered: the window's rows and the bits (read_info's selbits). Each SUM then runs
// its NULL-skipping kernel over the window with the rows left out marked NULL beside the
// column's own NULLs of that chunk: the same rows in the same order as gathered, so the same
// sum, overflow status and NULL result.
//
// When every argument is a constant (COUNT(*)), the input's tiles are taken for their row
// counts alone: read through a filter's bits, a tile is the count of the window's selected rows,
// its columns neither described nor gathered.
//
// Failures: a plan the operator cannot run (an operation outside the six, an argument that is
// not among the inputs, a constant it cannot hold, an aggregate without a start-value kernel)
// is refused at create_args or open. A kernel missing for the input's encodings found at an
// encoding change, or a kernel that fails, stops the operator with ERROR and one log line
// naming the aggregate: from then on its input tiles are committed without rows. Every kernel
// status is folded into the call's status. The length entries of a string MIN or MAX argument
// are read at the plan's width whatever width its chunks hold.
#pragma once

#include "kernel_framework/kernel_types.h"
#include "kernels/aggregate/scalar_aggregate.h"
#include "qexec/access/relation_accessor.h"
#include "qexec/task/operator.h"

// One aggregate's kernel: the families share the (input, aggregate, rows) signature.
typedef ub1 (*vxlmqxop_ftag_ag_fp)(void *in_col, void *ag_col, ub4 nrows);

typedef struct vxlmqxop_ftag_args {
  vxlmqxop_args_t base_vxlmqxop_ftag_args;
  ub4 num_in_cols_vxlmqxop_ftag_args;
  ub4 num_ag_cols_vxlmqxop_ftag_args;
  vxloqc_opt_type *ag_type_vxlmqxop_ftag_args;
  vxlotp_ehs **ehs_ag_cols_vxlmqxop_ftag_args;
  // Column id of each aggregate's argument after create_args, its tile position after open;
  // all ones for a constant.
  ub4 *incol_to_ag_vxlmqxop_ftag_args;
  vxlmqx_col_t **const_to_ag_vxlmqxop_ftag_args;  // one-row constant, or null
  vxlotp_ehs **encs_to_ag_vxlmqxop_ftag_args;     // the constant's stack, or null
  boolean *isoutputcolnull_vxlmqxop_ftag_args;
  vxlotp_ehs **plan_arg_ehs_vxlmqxop_ftag_args;  // the column argument's planned stack, or null
  boolean zerorows_vxlmqxop_ftag_args;
  boolean last_stage_vxlmqxop_ftag_args;  // the last stage of the chain
  vxlodlma_t ma_vxlmqxop_ftag_args_t;
} vxlmqxop_ftag_args_t;

typedef struct vxlmqxop_ftag_st {
  vxlmqxra2_t *inra_vxlmqxop_ftag_st;
  vxlmqxra2_t *agra_vxlmqxop_ftag_st;
  vxlmqx_col_t *in_bufs_vxlmqxop_ftag_st;
  vxlmqx_col_t *ag_bufs_vxlmqxop_ftag_st;
  vxlmqxra2_read_info_t *input_info_vxlmqxop_ftag_st;
  vxlmqxra2_write_info_t *ag_info_vxlmqxop_ftag_st;
  vxlotp_ehs **ag_enc_ehs_vxlmqxop_ftag_st;
  vxlmqxop_ftag_ag_fp *ag_pr_vxlmqxop_ftag_st;
  ub4 *ag_key_vxlmqxop_ftag_st;  // what each kernel was chosen from (kernel_key)
  vxlmpr_ftag_ag_init_fp *ag_init_vxlmqxop_ftag_st;  // null for MKCOL, which has no start value
  // A MKCOL of a constant: its kernel, run at every start so that a result without rows
  // carries the constant too (null for every other aggregate).
  vxlmqxop_ftag_ag_fp *ag_const_pr_vxlmqxop_ftag_st;
  // Constants spread over the input tile's capacity, so every kernel reads real rows.
  vxlmqx_col_t *const_cols_vxlmqxop_ftag_st;
  // Every aggregate a SUM of a column: tiles may come ungathered with the filter's bits, and
  // each SUM then runs its NULL-skipping kernel over the window with the rows left out marked
  // NULL in sel_nulls (a backward vector of the input tile's capacity, at its anchor).
  boolean folds_selection_vxlmqxop_ftag_st;
  vxlmqxop_ftag_ag_fp *ag_sel_pr_vxlmqxop_ftag_st;
  ub1 *sel_nulls_vxlmqxop_ftag_st;
  boolean result_inited_vxlmqxop_ftag_st;
  boolean folded_vxlmqxop_ftag_st;  // rows aggregated since the last flush
  boolean ready_vxlmqxop_ftag_st;   // kernels chosen for the current input encodings
  boolean failed_vxlmqxop_ftag_st;  // stopped with ERROR: inputs are committed, no row written
} vxlmqxop_ftag_st_t;

ub4 vxlmqxop_ftag_get_args_size();
ub1 vxlmqxop_ftag_create_args(vxlmqxop_args_t *opargs, vxloqc_phyopt_t *plan_op);
ub1 vxlmqxop_ftag_open(vxlmqxop_args_t *opargs, void **state);
vxlmqxop_status_t vxlmqxop_ftag_produce(vxlmqxop_args_t *opargs, void *state);
ub1 vxlmqxop_ftag_close(vxlmqxop_args_t *opargs, void *state);
