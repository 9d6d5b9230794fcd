// The expression operator's one table from a node to its main kernel: for each node kind, the
// kernel family and the order in which the node's facts (operand types, clause, NULL flags,
// constant flags) become that family's axis values. Set-up walks it for every node; the tests
// walk it for every family that is built, so a family whose axes land in another order than
// the table's fails a test instead of a query.
#pragma once

#include "kernel_framework/kernel_registry.h"
#include "qexec/ops/expression.h"

// What a node's axis values are made of. d: working types of the three operands and of the
// result; h: whether an operand's stack carries NULL bits (0 or 1); k: whether it is a
// constant; c: its kernel operand kind (VXLMPR_OPN_TYPE_COL or VXLMPR_OPN_TYPE_CONST).
typedef struct vxlmqxop_expr_2_facts {
  vxlmpr_dtype d[4];
  ub4 clause;
  ub4 nargs;
  ub4 h[3];
  ub4 k[3];
  ub4 c[3];
  bool var1;     // the first operand is a variable-length string
  bool all_var;  // every operand is one
} vxlmqxop_expr_2_facts_t;

// One axis value, named by where it comes from.
typedef enum vxlmqxop_expr_2_axis : ub1 {
  VXLMQXOP_AX_D1,
  VXLMQXOP_AX_D2,
  VXLMQXOP_AX_D3,
  VXLMQXOP_AX_DOUT,
  VXLMQXOP_AX_CLAUSE,
  VXLMQXOP_AX_H1,
  VXLMQXOP_AX_H2,
  VXLMQXOP_AX_H3,
  VXLMQXOP_AX_H1_OR_H2,  // 1 when either of the first two operands carries NULL bits
  VXLMQXOP_AX_K1,
  VXLMQXOP_AX_K2,
  VXLMQXOP_AX_K3,
  VXLMQXOP_AX_K1_AND_K2,  // 1 when both of the first two operands are constants
  VXLMQXOP_AX_C1,
  VXLMQXOP_AX_C2,
  VXLMQXOP_AX_C3,
  VXLMQXOP_AX_ZERO,
  VXLMQXOP_AX_ONE,
} vxlmqxop_expr_2_axis;

enum { VXLMQXOP_EXPR_2_MAX_AXES = 10 };

// A row: for nodes of `kind` for which `when` holds (NULL: always), the family `fid` with
// `naxes` values in the order of `axes`. A row with no axes names the family a node of that
// shape would need but has no kernel to look up (the node is refused with the family named).
typedef struct vxlmqxop_expr_2_lookup {
  vxlmqxop_expr_2_pr_type_t kind;
  bool (*when)(const vxlmqxop_expr_2_facts_t &f);
  vxlmpr_family_id fid;
  ub1 naxes;
  vxlmqxop_expr_2_axis axes[VXLMQXOP_EXPR_2_MAX_AXES];
} vxlmqxop_expr_2_lookup_t;

extern const vxlmqxop_expr_2_lookup_t vxlmqxop_expr_2_lookups[];
extern const ub4 vxlmqxop_expr_2_n_lookups;

// The first row of the node's kind whose condition holds; NULL when the kind has none (a
// comparison with its constant first, an operation without a kind).
const vxlmqxop_expr_2_lookup_t *vxlmqxop_expr_2_lookup_row(vxlmqxop_expr_2_pr_type_t kind,
                                                           const vxlmqxop_expr_2_facts_t &f);

// The row's axis values for these facts, in the family's order; returns their number.
ub4 vxlmqxop_expr_2_axis_values(const vxlmqxop_expr_2_lookup_t *row,
                                const vxlmqxop_expr_2_facts_t &f,
                                ub4 values[VXLMQXOP_EXPR_2_MAX_AXES]);

// The kernel of family fid at these axis values, or NULL. Every kernel the expression operator
// uses is chosen through here, when it opens or when an input's encoding changes, never per
// tile. With the QEXEC component's debug severity (VXLGLOG_DEBUG_LEVEL) on, each kernel found
// writes one line "[DEBUG_EXPR] kernel <family> <values>": the family's name as in
// kernel_families.h, its axis values comma-separated ("-" for none). With it off nothing is
// formatted.
vxlmpr_any_fp vxlmqxop_expr_2_find_kernel(const vxlmpr_ctx_t *ctx, vxlmpr_family_id fid,
                                          const ub4 *values, ub4 n);

// The row's kernel for these facts, or NULL (no registry, no axes, or no kernel for the values),
// found through vxlmqxop_expr_2_find_kernel.
vxlmpr_any_fp vxlmqxop_expr_2_lookup_kernel(const vxlmpr_ctx_t *ctx,
                                            const vxlmqxop_expr_2_lookup_t *row,
                                            const vxlmqxop_expr_2_facts_t &f);
