// The expression operator (records vxlmqxop_expr_2 for EXPR plans and the same record for BVFLT
// filter plans, operator.h): a forest of expression trees evaluated over the tiles of one or two
// input relations into one output relation. Every output column is computed by a node or passed
// through from an input unchanged; a filter's one output column is the bit vector of the rows
// its predicate keeps.
//
// Kernels are chosen when the operator opens, from the plan alone (working types, planned NULL
// flags, operand kinds): a node without a kernel refuses the plan there, with an ERROR line under
// QEXEC naming the node, its operation and the missing family, and produce is never called. An
// input encoding found incompatible with the plan at an encoding change stops the operator: its
// input tiles are then committed without rows and every call reports ERROR. Kernel statuses fold
// into the call's status (1 OUT_OF_RANGE, 2 DIVISION_BY_ZERO, anything else ERROR); rows are
// written all the same.
//
// Operands of a node are columns of an input tile, results of earlier nodes (in an output tile
// when the node's result is an output column, else in a scratch column), or constants held as
// one-row columns made once and converted once. A decimal operand brought to a common exponent
// is rescaled per tile into a scratch column.
//
// An instance belongs to one task actor and runs on its core; nothing is locked.
#pragma once

#include "qexec/ops/expression_records.h"

ub4 vxlmqxop_expr_2_get_args_size();
ub1 vxlmqxop_expr_2_create_args(vxlmqxop_args_t *args, vxloqc_phyopt_t *plan_op);
ub1 vxlmqxop_expr_2_open(vxlmqxop_args_t *args, void **state);
vxlmqxop_status_t vxlmqxop_expr_2_produce(vxlmqxop_args_t *args, void *state);
ub1 vxlmqxop_expr_2_close(vxlmqxop_args_t *args, void *state);

// Copies in1's NULL bits to out when in1 has NULLs, else clears out's when out has NULLs.
// Kernel-shaped; nothing in the operator selects it.
ub1 vxlmqxop_expr_2_handle_uexpr_nulls(vxlmqx_col_t *in1, vxlmqx_col_t *in2, vxlmqx_col_t *in3,
                                       vxlmqx_col_t *out, ub4 nrows);

// The node kind of an operation given its operands' kinds and headers (exposed for tests).
vxlmqxop_expr_2_pr_type_t vxlmqxop_expr_2_kind(const vxlmqxop_expr_2_opt_t *node);
