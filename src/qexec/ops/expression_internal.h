// Shared between the expression operator's translation units: the node set-up and kernel choice
// (expression_kernels.cc), the test that an input's encoding fits the plan
// (expression_encoding_fit.cc) and the plan translation and tile loop (expression.cc).
#pragma once

#include "qexec/ops/expression_records.h"
#include "qexec/task/operator_support.h"

namespace vxlmqxop_expr_2_impl {

// Where an operand or result lives (the where_ field of a node's kernel state): 0 and 1 are the
// inputs.
constexpr ub1 kWhereOutput = 2;  // an output tile column
constexpr ub1 kWhereOwn = 3;     // a constant, spread constant or scratch column of the node
constexpr ub1 kWhereNone = 4;    // no operand in this slot

// Operand k of node n, or null past its operands.
inline const vxlmqxop_expr_2_opn_t *arg(const vxlmqxop_expr_2_opt_t *n, ub4 k) {
  return k < n->nargs_vxlmqxop_expr_2_opt_t && n->args_vxlmqxop_expr_2_opt_t != nullptr
             ? n->args_vxlmqxop_expr_2_opt_t[k]
             : nullptr;
}
// Logs an ERROR line naming the node and its operation; returns false.
bool refuse(vxlmqxop_args_t *a, const char *what, ub4 node, ub4 op);
// Input and tile position of a relation's column; false when no input carries it.
bool locate_column(vxlmqxop_args_t *a, vxlmqxop_exprst_2_t *st, ub4 relid, ub4 colid, ub1 *where,
                   ub4 *offset);

}  // namespace vxlmqxop_expr_2_impl

// Node i's buffers, working types, decimal alignment, constants and kind; false (logged) when
// the node cannot be set up.
bool vxlmqxop_expr_2_pr_state_setup(vxlmqxop_expr_2_args_t *a, vxlmqxop_exprst_2_t *st, ub4 i);
// Node i's main and NULL kernels; false (logged, naming the family) when one is missing.
bool vxlmqxop_expr_2_choose_kernels(vxlmqxop_expr_2_args_t *a, vxlmqxop_exprst_2_t *st, ub4 i);
// Every string operand and the result of node i name a collation the node knows; false (logged,
// naming the operand and the id) when one does not.
bool vxlmqxop_expr_2_check_collations(vxlmqxop_expr_2_args_t *a, ub4 i);
// Whether a string stack (VAR or PVAR top header) names a known collation, its id in *id; true
// for any other stack.
bool vxlmqxop_expr_2_string_collation_known(const vxlotp_ehs *e, ub4 *id);
// The column operands read from input r still have encodings compatible with the plan.
bool vxlmqxop_expr_2_check_encodings(vxlmqxop_expr_2_args_t *a, vxlmqxop_exprst_2_t *st, ub4 r);
// Each input's read accessor is told the stack the plan gives each column operand, so that
// tiles of chunks with lengths of another width, or with narrower decimals or signed integers,
// come at the planned width; so do passed-through integer, decimal and dictionary-code columns,
// at their output column's planned width. False (logged) when an accessor refuses.
bool vxlmqxop_expr_2_plan_input_widths(vxlmqxop_expr_2_args_t *a, vxlmqxop_exprst_2_t *st);
// Two stacks agree as the plan needs (exposed for tests).
bool vxlmqxop_expr_2_is_encoding_compatible(const vxlotp_ehs *planned, const vxlotp_ehs *actual);
// The copy kernel of a passed-through column in encoding e, or null.
vxlmpr_copy_vlen_fp vxlmqxop_expr_2_copy_kernel(const vxlotp_ehs *e);
