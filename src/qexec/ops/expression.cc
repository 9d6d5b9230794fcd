// The expression operator: plan translation, state set-up and the tile loop. The node set-up
// (working types, decimal alignment, constants, scratch columns) and the kernel choice live in
// expression_kernels.cc.
//
// Choices that keep results right:
//   - everything that depends on the plan alone is settled in open: a node without a kernel, an
//     operand or passed-through column found in no input, a string of a collation the node does
//     not know, a scratch pad too small for the state, more than two inputs refuse the plan
//     before produce runs;
//   - the rows of a pass are the smallest pending count of the inputs and never more than an
//     output tile holds, passed-through strings' bytes included; the longer input tile is
//     advanced (variable-length columns by their bytes and lengths) and its remaining rows go
//     into the next pass;
//   - a passed-through column is described to the writer by its input's current encoding, the
//     bytes it actually carries;
//   - an input encoding incompatible with the plan (a tile with NULLs for an operand planned
//     without them included) stops the operator with ERROR: from then on its inputs are
//     committed without rows;
//   - so does a kernel that fails: the rows of its tile are never committed, written or not;
//   - every kernel status reaches the call's status, the NULL kernels' and rescales' included;
//   - a passed-through column of a tile without NULLs points at the stored values instead of a
//     copy of them where those outlive the ring's reader (refers_to_input), asked tile by tile.
#include "qexec/ops/expression.h"

#include <cstdio>
#include <cstring>

#include "base/logging.h"
#include "kernel_framework/kernel_registry.h"
#include "kernels/movement/column_copy.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/ops/expression_internal.h"
#include "qexec/task/operator_support.h"

namespace vxlmqxop_expr_2_impl {

void *pad_alloc(vxlmrtms_t *sa, ub8 size, const char *tag) {
  // The pad's allocator ends the process when a request does not fit: ask only what it has.
  if (sa == nullptr || size + 16 > vxlmrtms_get_free_mem(sa)) return nullptr;
  return vxlmqxop_zalloc(sa, size, tag);
}

bool refuse(vxlmqxop_args_t *a, const char *fmt_what, ub4 node, ub4 op) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Expression (operator %u), node %u (%s): %s",
              static_cast<ub4>(a->opid_vxlmqxop_args_t), node, vxlmqxop_op_name(op), fmt_what);
  return false;
}

}  // namespace vxlmqxop_expr_2_impl

using namespace vxlmqxop_expr_2_impl;

namespace {

vxlmqxop_expr_2_args_t *as_args(vxlmqxop_args_t *a) {
  return reinterpret_cast<vxlmqxop_expr_2_args_t *>(a);
}

ub1 refuse_plan(vxlmqxop_args_t *a, const char *what) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Expression (operator %u) refuses its plan: %s",
              static_cast<ub4>(a->opid_vxlmqxop_args_t), what);
  return 1;
}

vxlotp_ehs *translate_enc(vxlmqxop_expr_2_args_t *a, const vxloqc_enc_t *e) {
  return vxlmqxop_plan_enc_stack(e, &a->ma_vxlmqxop_expr_2_args_t, true);
}

// The relation oid of the column a plan operand names (all ones for a temporary column).
const vxloqc_col_t *colref_col(const vxloqc_opn_t *o) {
  return o != nullptr ? reinterpret_cast<const vxloqc_colref_t *>(o)->ref_vxloqc_colref_t : nullptr;
}

vxlmqxop_expr_2_opn_t *translate(vxlmqxop_expr_2_args_t *a, const vxloqc_opn_t *o, bool top_level,
                                 ub4 node);

// An operation node, ehs its result's encoding; at top level its arguments too.
vxlmqxop_expr_2_opn_t *translate_operation(vxlmqxop_expr_2_args_t *a, const vxloqc_opt_t *p,
                                           vxlotp_ehs *ehs, bool top_level) {
  vxlmqxop_args_t *base = &a->base_vxlmqxop_expr_2_args_t;
  vxlmrtms_t *al = base->allocator_vxlmqxop_args_t;
  auto *n = static_cast<vxlmqxop_expr_2_opt_t *>(
      vxlmqxop_zalloc(al, sizeof(vxlmqxop_expr_2_opt_t), "rav2:expr:opargs:opn"));
  if (n == nullptr) return nullptr;
  n->base_vxlmqxop_expr_2_opt_t = {VXLOQC_OPN_TYPE_OPT, ehs};
  const vxloqc_col_t *res = colref_col(p->op_vxloqc_opt_t);
  n->ir_relid_vxlmqxop_expr_2_opt_t = res != nullptr ? res->relid_vxloqc_col_t : ~0u;
  n->id_vxlmqxop_expr_2_opt_t = p->id_vxloqc_opt_t;
  n->type_vxlmqxop_expr_2_opt_t = p->type_vxloqc_opt_t;
  n->nargs_vxlmqxop_expr_2_opt_t = p->nargs_vxloqc_opt_t;
  if (ehs == nullptr) {
    refuse(base, "the node's result has no encoding the operator can take", p->id_vxloqc_opt_t,
           p->type_vxloqc_opt_t);
    return nullptr;
  }
  if (top_level && p->nargs_vxloqc_opt_t > 0) {
    if (p->args_vxloqc_opt_t == nullptr) {
      refuse(base, "the node's argument list is missing", p->id_vxloqc_opt_t, p->type_vxloqc_opt_t);
      return nullptr;
    }
    n->args_vxlmqxop_expr_2_opt_t = static_cast<vxlmqxop_expr_2_opn_t **>(
        vxlmqxop_zalloc(al, sizeof(void *) * p->nargs_vxloqc_opt_t, "rav2:expr:opargs:opt"));
    if (n->args_vxlmqxop_expr_2_opt_t == nullptr) return nullptr;
    for (ub4 k = 0; k < p->nargs_vxloqc_opt_t; k++) {
      n->args_vxlmqxop_expr_2_opt_t[k] =
          translate(a, p->args_vxloqc_opt_t[k], false, p->id_vxloqc_opt_t);
      if (n->args_vxlmqxop_expr_2_opt_t[k] == nullptr) return nullptr;
    }
  }
  return &n->base_vxlmqxop_expr_2_opt_t;
}

// A constant of node's, ehs its encoding: its value copied into the operator's memory.
vxlmqxop_expr_2_opn_t *translate_constant(vxlmqxop_expr_2_args_t *a, const vxloqc_const_t *p,
                                          vxlotp_ehs *ehs, ub4 node) {
  vxlmqxop_args_t *base = &a->base_vxlmqxop_expr_2_args_t;
  vxlmrtms_t *al = base->allocator_vxlmqxop_args_t;
  auto *k = static_cast<vxlmqxop_expr_2_const_t *>(
      vxlmqxop_zalloc(al, sizeof(vxlmqxop_expr_2_const_t), "rav2:expr:opargs:const"));
  if (k == nullptr) return nullptr;
  if (ehs == nullptr) {
    refuse(base, "a constant has no encoding the operator can take", node, 0);
    return nullptr;
  }
  k->base_vxlmqxop_expr_2_const_t = {VXLOQC_OPN_TYPE_CONST, ehs};
  k->isnull_vxlmqxop_expr_2_const_t = p->isnull_vxloqc_const_t != 0 ? 1 : 0;
  k->len_vxlmqxop_expr_2_const_t = p->len_vxloqc_const_t;
  if (!k->isnull_vxlmqxop_expr_2_const_t && p->len_vxloqc_const_t > 0 &&
      p->val_vxloqc_const_t == nullptr) {
    refuse(base, "a constant has a length but no value", node, 0);
    return nullptr;
  }
  if (p->len_vxloqc_const_t > 0xFFFF) {
    refuse(base, "a constant is longer than 65535 bytes", node, 0);
    return nullptr;
  }
  // The kernels read a fixed-width constant at its encoding's width (a padded string at its
  // slot's): a value shorter than that is refused, a NULL one is held at that width, zeroed.
  const bool varlen = vxlotp_ehs_is_var(ehs);
  const ub4 need = varlen ? 0u : (ehs->width_vxlotp_ehs + 7u) / 8u;
  if (!k->isnull_vxlmqxop_expr_2_const_t && p->len_vxloqc_const_t < need) {
    char why[128];
    snprintf(why, sizeof why, "a constant of %u bytes is shorter than its encoding's %u",
             static_cast<ub4>(p->len_vxloqc_const_t), need);
    refuse(base, why, node, 0);
    return nullptr;
  }
  const ub4 held = p->len_vxloqc_const_t > need ? p->len_vxloqc_const_t : need;
  k->val_vxlmqxop_expr_2_const_t =
      static_cast<ub1 *>(vxlmqxop_zalloc(al, held, "rav2:expr:opargs:const:val"));
  if (k->val_vxlmqxop_expr_2_const_t == nullptr) return nullptr;
  if (p->val_vxloqc_const_t != nullptr && p->len_vxloqc_const_t > 0)
    memcpy(k->val_vxlmqxop_expr_2_const_t, p->val_vxloqc_const_t, p->len_vxloqc_const_t);
  // A constant's NULL state is its NULL flag: the NULL-bit kernels read the stack's flag
  // as "every row NULL", so a non-NULL constant never carries it.
  const_cast<vxlotp_eh *>(vxlotp_ehs_top(ehs))->has_nulls_vxlotp_eh =
      k->isnull_vxlmqxop_expr_2_const_t ? TRUE : FALSE;
  if (varlen) {
    k->is_varlen_const = TRUE;
    ehs->width_vxlotp_ehs = 8 * p->len_vxloqc_const_t;
  }
  if (p->len_vxloqc_const_t == 4 && !k->isnull_vxlmqxop_expr_2_const_t) {
    ub4 v;
    memcpy(&v, k->val_vxlmqxop_expr_2_const_t, 4);
    vxlglog_log(VXLGLOG_TRACE, VXLGLOG_QEXEC_COMP, "[DEBUG_EXPR] setup const as DSB4: %u", v);
  } else {
    // At most the constant's length: its bytes carry no terminator.
    vxlglog_log(VXLGLOG_TRACE, VXLGLOG_QEXEC_COMP, "[DEBUG_EXPR] setup const: %u %.*s",
                p->len_vxloqc_const_t, static_cast<int>(p->len_vxloqc_const_t),
                reinterpret_cast<const char *>(k->val_vxlmqxop_expr_2_const_t));
  }
  return &k->base_vxlmqxop_expr_2_const_t;
}

// A column operand of node's, ehs its own encoding (null when it has none).
vxlmqxop_expr_2_opn_t *translate_column(vxlmqxop_expr_2_args_t *a, const vxloqc_opn_t *o,
                                        vxlotp_ehs *ehs, ub4 node) {
  vxlmqxop_args_t *base = &a->base_vxlmqxop_expr_2_args_t;
  const vxloqc_col_t *c = colref_col(o);
  if (c == nullptr) {
    refuse(base, "a column operand names no column", node, 0);
    return nullptr;
  }
  auto *col = static_cast<vxlmqxop_expr_2_col_t *>(vxlmqxop_zalloc(
      base->allocator_vxlmqxop_args_t, sizeof(vxlmqxop_expr_2_col_t), "rav2:expr:opargs:opn"));
  if (col == nullptr) return nullptr;
  // A column operand without an encoding of its own takes its column's.
  if (ehs == nullptr) ehs = translate_enc(a, c->enc_vxloqc_col_t);
  if (ehs == nullptr) {
    refuse(base, "a column operand has no encoding the operator can take", node, 0);
    return nullptr;
  }
  col->base_vxlmqxop_expr_2_col_t = {VXLOQC_OPN_TYPE_COL, ehs};
  col->relid_vxlmqxop_expr_2_col_t =
      c->type_vxloqc_col_t == VXLOQC_COL_TYPE_RELCOL ? c->relid_vxloqc_col_t : ~0u;
  col->colid_vxlmqxop_expr_2_col_t = c->colid_vxloqc_col_t;
  col->coltype_vxlmqxop_expr_2_col_t = VXLOQC_COL_TYPE_RELCOL;
  return &col->base_vxlmqxop_expr_2_col_t;
}

// One plan operand as a node; at top level an operator node also gets its arguments (each
// translated without its own, since every operator node also occurs at top level).
vxlmqxop_expr_2_opn_t *translate(vxlmqxop_expr_2_args_t *a, const vxloqc_opn_t *o, bool top_level,
                                 ub4 node) {
  if (o == nullptr) {
    refuse(&a->base_vxlmqxop_expr_2_args_t, "an operand is missing", node, 0);
    return nullptr;
  }
  vxlotp_ehs *ehs = translate_enc(a, o->enc_vxloqc_opn_t);
  switch (o->type_vxloqc_opn_t) {
    case VXLOQC_OPN_TYPE_OPT:
      return translate_operation(a, reinterpret_cast<const vxloqc_opt_t *>(o), ehs, top_level);
    case VXLOQC_OPN_TYPE_CONST:
      return translate_constant(a, reinterpret_cast<const vxloqc_const_t *>(o), ehs, node);
    case VXLOQC_OPN_TYPE_COL:
      return translate_column(a, o, ehs, node);
    default:
      refuse(&a->base_vxlmqxop_expr_2_args_t,
             "an operand is neither a column, an operation nor a constant", node, 0);
      return nullptr;
  }
}

}  // namespace

namespace {

// Inputs: the relation and column ids of the plan's input columns.
ub1 read_input_columns(vxlmqxop_args_t *args, vxlmqxop_expr_2_args_t *a,
                       const vxloqc_phyopt_t *plan_op) {
  vxlmrtms_t *al = args->allocator_vxlmqxop_args_t;
  const ub4 nin = plan_op->old_nip_vxloqc_phyopt_t;
  a->n_in_cols_vxlmqxop_expr_2_args_t = nin;
  a->in_colids_vxlmqxop_expr_2_args_t =
      static_cast<ub4 *>(vxlmqxop_zalloc(al, 4ull * nin, "rav2:expr:opargs:in_colids"));
  a->in_relids_vxlmqxop_expr_2_args_t =
      static_cast<ub4 *>(vxlmqxop_zalloc(al, 4ull * nin, "rav2:expr:opargs:in_relids"));
  if (a->in_colids_vxlmqxop_expr_2_args_t == nullptr ||
      a->in_relids_vxlmqxop_expr_2_args_t == nullptr)
    return refuse_plan(args, "no memory for the input columns");
  for (ub4 i = 0; i < nin; i++) {
    const vxloqc_relcol_t *c =
        plan_op->old_ip_vxloqc_phyopt_t != nullptr ? plan_op->old_ip_vxloqc_phyopt_t[i] : nullptr;
    if (c == nullptr) return refuse_plan(args, "an input column is missing");
    a->in_relids_vxlmqxop_expr_2_args_t[i] = c->relid_vxloqc_relcol_t;
    a->in_colids_vxlmqxop_expr_2_args_t[i] = c->col_vxloqc_relcol_t.colid_vxloqc_col_t;
  }
  return 0;
}

// The output map entry of a filter's column c of relation out.
ub1 map_bit_vector_output(vxlmqxop_args_t *args, vxlmqxop_expr_2_args_t *a,
                          const vxloqc_intrel_t *out, const vxloqc_col_t *c,
                          vxlmqxop_expr_2_col_t *m) {
  // The filter's bit vector: one bit per row, forward, no NULLs.
  vxlotp_ehs *e = nullptr;
  if (vxlotp_ehs_create(&e, 1, &a->ma_vxlmqxop_expr_2_args_t) != OK_VXLOCOT_RET || e == nullptr)
    return refuse_plan(args, "no memory for the bit-vector encoding");
  void *h = nullptr;
  if (vxlodlma_alloc(&h, sizeof(vxlotp_eh), &a->ma_vxlmqxop_expr_2_args_t, FALSE) != OK_VXLOCOT_RET)
    return refuse_plan(args, "no memory for the bit-vector encoding");
  auto *eh = static_cast<vxlotp_eh *>(h);
  eh->type_vxlotp_eh = VXLOTP_ETYPE_BV;
  eh->has_nulls_vxlotp_eh = FALSE;
  e->encs_vxlotp_ehs[0] = eh;
  e->width_vxlotp_ehs = 1;
  m->base_vxlmqxop_expr_2_col_t = {VXLOQC_OPN_TYPE_COL, e};
  m->relid_vxlmqxop_expr_2_col_t = out->relid_vxloqc_intrel_t;
  m->colid_vxlmqxop_expr_2_col_t = c->colid_vxloqc_col_t;
  m->coltype_vxlmqxop_expr_2_col_t = VXLOQC_COL_TYPE_TMPCOL;
  return 0;
}

// An expression's output column: the column its projection entry names, in the first
// encoding found of the entry's, the column reference's and the column's own.
ub1 map_projected_output(vxlmqxop_args_t *args, vxlmqxop_expr_2_args_t *a,
                         const vxloqc_proj_obj_t *proj, vxlmqxop_expr_2_col_t *m) {
  const vxloqc_col_t *p = proj->pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t;
  if (p == nullptr) return refuse_plan(args, "a projected column names no column");
  const vxloqc_enc_t *enc = proj->op_vxloqc_proj_obj_t.enc_vxloqc_col_t;
  if (enc == nullptr) enc = proj->pcol_vxloqc_proj_obj_t.opn_vxloqc_colref_t.enc_vxloqc_opn_t;
  if (enc == nullptr) enc = p->enc_vxloqc_col_t;
  vxlotp_ehs *e = translate_enc(a, enc);
  if (e == nullptr)
    return refuse_plan(args, "an output column has no encoding the operator can take");
  m->base_vxlmqxop_expr_2_col_t = {VXLOQC_OPN_TYPE_COL, e};
  m->relid_vxlmqxop_expr_2_col_t = p->relid_vxloqc_col_t;
  m->colid_vxlmqxop_expr_2_col_t = p->colid_vxloqc_col_t;
  m->coltype_vxlmqxop_expr_2_col_t = p->type_vxloqc_col_t == VXLOQC_COL_TYPE_RELCOL
                                         ? VXLOQC_COL_TYPE_RELCOL
                                         : VXLOQC_COL_TYPE_TMPCOL;
  return 0;
}

// Outputs: the output relation's columns; a filter has exactly one, its bit vector.
ub1 map_output_columns(vxlmqxop_args_t *args, vxlmqxop_expr_2_args_t *a,
                       const vxloqc_phyopt_t *plan_op, bool filter,
                       const vxloqc_proj_obj_t *opmap) {
  vxlmrtms_t *al = args->allocator_vxlmqxop_args_t;
  if (plan_op->nop_vxloqc_phyopt_t == 0 || plan_op->op_vxloqc_phyopt_t == nullptr)
    return refuse_plan(args, "no output relation");
  const vxloqc_intrel_t *out = &plan_op->op_vxloqc_phyopt_t[0];
  if (out->ncols_vxloqc_intrel_t == 0 || out->col_vxloqc_intrel_t == nullptr)
    return refuse_plan(args, "the output relation has no column");
  const ub4 nout = filter ? 1 : out->ncols_vxloqc_intrel_t;
  if (!filter && opmap == nullptr) return refuse_plan(args, "no projection map");
  a->n_out_cols_vxlmqxop_expr_2_args_t = nout;
  a->out_relids_vxlmqxop_expr_2_args_t =
      static_cast<ub4 *>(vxlmqxop_zalloc(al, 4ull * nout, "rav2:expr:opargs:out_relids"));
  a->out_colids_vxlmqxop_expr_2_args_t =
      static_cast<ub4 *>(vxlmqxop_zalloc(al, 4ull * nout, "rav2:expr:opargs:out_colids"));
  a->out_map_vxlmqxop_expr_2_args_t = static_cast<vxlmqxop_expr_2_col_t *>(
      vxlmqxop_zalloc(al, sizeof(vxlmqxop_expr_2_col_t) * nout, "rav2:expr:opargs:out_map"));
  if (a->out_relids_vxlmqxop_expr_2_args_t == nullptr ||
      a->out_colids_vxlmqxop_expr_2_args_t == nullptr ||
      a->out_map_vxlmqxop_expr_2_args_t == nullptr)
    return refuse_plan(args, "no memory for the output columns");
  for (ub4 i = 0; i < nout; i++) {
    const vxloqc_col_t *c = out->col_vxloqc_intrel_t[i].ref_vxloqc_colref_t;
    if (c == nullptr) return refuse_plan(args, "an output column names no column");
    a->out_relids_vxlmqxop_expr_2_args_t[i] = out->relid_vxloqc_intrel_t;
    a->out_colids_vxlmqxop_expr_2_args_t[i] = c->colid_vxloqc_col_t;
    vxlmqxop_expr_2_col_t *m = &a->out_map_vxlmqxop_expr_2_args_t[i];
    const ub1 rc = filter ? map_bit_vector_output(args, a, out, c, m)
                          : map_projected_output(args, a, &opmap[i], m);
    if (rc != 0) return rc;
  }
  return 0;
}

// Operator nodes in execution order; a null entry ends the list, and the count is what was
// translated (later loops walk exactly that many).
ub1 translate_nodes(vxlmqxop_args_t *args, vxlmqxop_expr_2_args_t *a, ub4 num_opts,
                    vxloqc_opt_t **order) {
  vxlmrtms_t *al = args->allocator_vxlmqxop_args_t;
  vxlglog_log(VXLGLOG_TRACE, VXLGLOG_QEXEC_COMP,
              "[DEBUG_EXPR] parse_opt_forest started on %u opts:", num_opts);
  a->expr_nodes_vxlmqxop_expr_2_args_t = static_cast<vxlmqxop_expr_2_opt_t **>(
      vxlmqxop_zalloc(al, sizeof(void *) * num_opts, "rav2:expr:opargs:expr_nodes"));
  if (a->expr_nodes_vxlmqxop_expr_2_args_t == nullptr)
    return refuse_plan(args, "no memory for the nodes");
  ub4 n = 0;
  for (; n < num_opts && order != nullptr && order[n] != nullptr; n++) {
    vxlmqxop_expr_2_opn_t *t =
        translate(a, &order[n]->opn_vxloqc_opt_t, true, order[n]->id_vxloqc_opt_t);
    if (t == nullptr) return 1;
    a->expr_nodes_vxlmqxop_expr_2_args_t[n] = reinterpret_cast<vxlmqxop_expr_2_opt_t *>(t);
  }
  a->n_opts_vxlmqxop_expr_2_args_t = n;
  return 0;
}

// An operand, a scratch column and the output map name a node by its id: a second node of
// the same id would be read in place of the first (a bit vector as a string, say).
ub1 refuse_duplicate_node_ids(vxlmqxop_args_t *args, const vxlmqxop_expr_2_args_t *a) {
  vxlmrtms_t *al = args->allocator_vxlmqxop_args_t;
  auto *seen =
      static_cast<ub1 *>(vxlmqxop_zalloc(al, (UINT16_MAX + 1) / 8, "rav2:expr:opargs:ids"));
  if (seen == nullptr) return refuse_plan(args, "no memory for the node ids");
  for (ub4 i = 0; i < a->n_opts_vxlmqxop_expr_2_args_t; i++) {
    const ub2 id = a->expr_nodes_vxlmqxop_expr_2_args_t[i]->id_vxlmqxop_expr_2_opt_t;
    const ub1 bit = static_cast<ub1>(1u << (id % 8));
    if (seen[id / 8] & bit) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Expression (operator %u) refuses its plan: two nodes have the id %u",
                  static_cast<ub4>(args->opid_vxlmqxop_args_t), static_cast<ub4>(id));
      return 1;
    }
    seen[id / 8] |= bit;
  }
  return 0;
}

}  // namespace

ub4 vxlmqxop_expr_2_get_args_size() {
  return static_cast<ub4>(sizeof(vxlmqxop_expr_2_args_t));
}

ub1 vxlmqxop_expr_2_create_args(vxlmqxop_args_t *args, vxloqc_phyopt_t *plan_op) {
  vxlmqxop_expr_2_args_t *a = as_args(args);
  vxlmrtms_t *al = args->allocator_vxlmqxop_args_t;
  vxlglog_log(VXLGLOG_TRACE, VXLGLOG_QEXEC_COMP, "[DEBUG_EXPR] create_args started:");
  a->ma_vxlmqxop_expr_2_args_t = {vxlmqxop_ma_alloc, vxlmqxop_ma_free, nullptr, nullptr, al};
  const bool filter = plan_op->type_vxloqc_phyopt_t == VXLOQC_PHYOPT_TYPE_BVFLT;
  if (!filter && plan_op->type_vxloqc_phyopt_t != VXLOQC_PHYOPT_TYPE_EXPR)
    return refuse_plan(args, "not an EXPR or BVFLT record");
  ub4 num_opts = 0;
  vxloqc_opt_t **order = nullptr;
  vxloqc_proj_obj_t *opmap = nullptr;
  if (filter) {
    auto *f = reinterpret_cast<vxloqc_fltr_t *>(plan_op);
    num_opts = f->nopts_vxloqc_fltr_t;
    order = f->optarray_execordr_vxloqc_fltr_t;
  } else {
    auto *e = reinterpret_cast<vxloqc_expr_t *>(plan_op);
    num_opts = e->num_opts_vxloqc_expr_t;
    order = e->optarray_execordr_vxloqc_expr_t;
    opmap = e->opmap_vxloqc_expr_t;
  }
  ub1 rc = read_input_columns(args, a, plan_op);
  if (rc == 0) rc = map_output_columns(args, a, plan_op, filter, opmap);
  if (rc == 0) rc = translate_nodes(args, a, num_opts, order);
  if (rc == 0) rc = refuse_duplicate_node_ids(args, a);
  if (rc != 0) return rc;
  vxlglog_log(VXLGLOG_TRACE, VXLGLOG_QEXEC_COMP, "[DEBUG_EXPR] create_args done!");
  return 0;
}

namespace {

// Input r's accessor holds relation relid (a single DMEM input stands for any).
sb4 find_input(vxlmqxop_args_t *a, ub4 nin, ub4 relid) {
  for (ub4 r = 0; r < nin; r++) {
    vxlmqxra2_t *ra = a->in_relacs_vxlmqxop_args_t[r].ra2_vxlmqxop_args_ra_t;
    if (ra != nullptr && ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_READ &&
        vxlmqxra2_as_read(ra)->oid_vxlmqxra2_read == relid)
      return static_cast<sb4>(r);
  }
  if (nin == 1 && a->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t != nullptr &&
      a->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t->type_vxlmqxra2 ==
          VXLMQXRA2_TYPES_DMEM_READ)
    return 0;
  return -1;
}

// The tile position of column colid in input r, or -1.
sb4 find_column(vxlmqxop_args_t *a, ub4 r, ub4 colid) {
  const vxlmqxop_args_ra_t *ref = &a->in_relacs_vxlmqxop_args_t[r];
  const ub4 slot = vxlmqxop_input_slot(ref, colid);
  if (slot == kVxlmqxopNoSlot || slot >= ref->ra2_vxlmqxop_args_ra_t->n_cols_vxlmqxra2) return -1;
  return static_cast<sb4>(slot);
}

}  // namespace

namespace vxlmqxop_expr_2_impl {

bool locate_column(vxlmqxop_args_t *a, vxlmqxop_exprst_2_t *st, ub4 relid, ub4 colid, ub1 *where,
                   ub4 *offset) {
  const sb4 r = find_input(a, st->n_in_vxlmqxop_exprst_2_t, relid);
  if (r < 0) return false;
  const sb4 k = find_column(a, static_cast<ub4>(r), colid);
  if (k < 0) return false;
  *where = static_cast<ub1>(r);
  *offset = static_cast<ub4>(k);
  return true;
}

}  // namespace vxlmqxop_expr_2_impl

namespace {

// Every computed output column must be some node's result, and a string one of a collation
// the node knows: a later node reads the result there under it.
bool computed_outputs_known(vxlmqxop_args_t *args, const vxlmqxop_expr_2_args_t *a,
                            const vxlmqxop_exprst_2_t *st) {
  const ub4 nout = a->n_out_cols_vxlmqxop_expr_2_args_t, nopts = a->n_opts_vxlmqxop_expr_2_args_t;
  for (ub4 i = 0; i < nout; i++) {
    if (st->relidx_vxlmqxop_exprst_2_t[i] >= 0) continue;
    ub4 coll = 0;
    if (!vxlmqxop_expr_2_string_collation_known(st->out_ehs_vxlmqxop_exprst_2_t[i], &coll)) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Expression (operator %u) refuses its plan: computed output column %u is a "
                  "string of collation %u, "
                  "which the node does not know",
                  static_cast<ub4>(args->opid_vxlmqxop_args_t), i, coll);
      return false;
    }
    bool written = false;
    for (ub4 n = 0; n < nopts && !written; n++) {
      const vxlmqxop_expr_2_fp_state_t *fs = &st->pr_vxlmqxop_exprst_2_t[n];
      written = fs->where_vxlmqxop_expr_2_fp_state_t[3] == kWhereOutput &&
                fs->offsets_vxlmqxop_expr_2_fp_state_t[3] == i;
    }
    if (!written) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Expression (operator %u) refuses its plan: computed output column %u (column id "
                  "%u) is no node's result",
                  static_cast<ub4>(args->opid_vxlmqxop_args_t), i,
                  a->out_map_vxlmqxop_expr_2_args_t[i].colid_vxlmqxop_expr_2_col_t);
      return false;
    }
  }
  return true;
}

// One or two inputs, each with an accessor, and one output relation whose columns are those
// of the output map.
ub1 check_relations(vxlmqxop_args_t *args, const vxlmqxop_expr_2_args_t *a) {
  const ub4 nin = args->n_in_relacs_vxlmqxop_args_t;
  if (nin == 0 || nin > VXLMQXOP_EXPR_2_MAX_INPUTS)
    return refuse_plan(args, "one or two input relations are needed");
  if (args->n_out_relacs_vxlmqxop_args_t != 1 ||
      args->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t == nullptr)
    return refuse_plan(args, "one output relation is needed");
  for (ub4 r = 0; r < nin; r++)
    if (args->in_relacs_vxlmqxop_args_t[r].ra2_vxlmqxop_args_ra_t == nullptr)
      return refuse_plan(args, "an input has no accessor");
  vxlmqxra2_t *out_ra = args->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  const ub4 nout = a->n_out_cols_vxlmqxop_expr_2_args_t;
  if (out_ra->n_cols_vxlmqxra2 < nout)
    return refuse_plan(args, "the output relation has fewer columns than the output map");
  // The writer takes its columns' encodings from the output map's list: a column beyond the
  // map would be read past it.
  if (out_ra->n_coltype_cols_vxlmqxra2 > nout)
    return refuse_plan(args, "the output relation has columns beyond the output map");
  return 0;
}

// The scratch pad holds the read information, the input tile copies, and the encoding
// states; it must be large enough for them.
ub8 scratch_pad_need(const vxlmqxop_expr_2_args_t *a, const vxlmqxop_exprst_2_t *st) {
  const ub4 nin = st->n_in_vxlmqxop_exprst_2_t, nopts = a->n_opts_vxlmqxop_expr_2_args_t;
  ub8 pad_need =
      16ull * (8 * nin + 8) +
      16ull *
          (sizeof(vxlmqxop_exprst_2_enc_t) * (a->n_in_cols_vxlmqxop_expr_2_args_t + nopts) + 16) +
      64;
  for (ub4 r = 0; r < nin; r++)
    pad_need +=
        sizeof(vxlmqx_col_t) * (st->in_ra_vxlmqxop_exprst_2_t[r]->n_cols_vxlmqxra2 + 1ull) + 24;
  return pad_need;
}

// The state's arrays: the per-node and per-output ones from the operator's memory, the read
// information, input tile copies and encoding states from the scratch pad. False when one
// does not fit.
bool allocate_state_arrays(vxlmqxop_args_t *args, const vxlmqxop_expr_2_args_t *a,
                           vxlmqxop_exprst_2_t *st) {
  vxlmrtms_t *al = args->allocator_vxlmqxop_args_t;
  vxlmrtms_t *sa = st->sa_vxlmqxop_exprst_2_t;
  const ub4 nin = st->n_in_vxlmqxop_exprst_2_t, nout = a->n_out_cols_vxlmqxop_expr_2_args_t;
  const ub4 nopts = a->n_opts_vxlmqxop_expr_2_args_t;
  st->cap_sbuf_vxlmqxop_exprst_2_t = 4 * nopts;
  st->sbuf_vxlmqxop_exprst_2_t = static_cast<vxlmqxopusb_t *>(
      vxlmqxop_zalloc(al, sizeof(vxlmqxopusb_t) * (4ull * nopts), "rav2:expr:opstate:sbuf"));
  st->pr_vxlmqxop_exprst_2_t = static_cast<vxlmqxop_expr_2_fp_state_t *>(
      vxlmqxop_zalloc(al, sizeof(vxlmqxop_expr_2_fp_state_t) * nopts, "rav2:expr:opstate:pr"));
  st->out_ehs_vxlmqxop_exprst_2_t = static_cast<vxlotp_ehs **>(
      vxlmqxop_zalloc(al, sizeof(void *) * nout, "rav2:expr:opstate:out_ehs"));
  st->relidx_vxlmqxop_exprst_2_t =
      static_cast<sb2 *>(vxlmqxop_zalloc(al, 2ull * nout, "rav2:expr:opstate:relidx"));
  st->colidx_vxlmqxop_exprst_2_t =
      static_cast<sb2 *>(vxlmqxop_zalloc(al, 2ull * nout, "rav2:expr:opstate:colidx"));
  st->copy_fps_vxlmqxop_exprst_2_t = static_cast<vxlmpr_copy_vlen_fp *>(
      vxlmqxop_zalloc(al, sizeof(void *) * nout, "rav2:expr:opstate:copy"));
  st->in_info_vxlmqxop_exprst_2_t =
      static_cast<vxlmqxra2_read_info_t **>(pad_alloc(sa, 8ull * nin, "rav2:expr:opstate:ininfo"));
  for (ub4 r = 0; r < nin; r++)
    st->inbuf_vxlmqxop_exprst_2_t[r] = static_cast<vxlmqx_col_t *>(pad_alloc(
        sa, sizeof(vxlmqx_col_t) * (st->in_ra_vxlmqxop_exprst_2_t[r]->n_cols_vxlmqxra2 + 1ull),
        "rav2:expr:opstate:inbuf"));
  st->incols_encst_vxlmqxop_exprst_2_t = static_cast<vxlmqxop_exprst_2_enc_t *>(
      pad_alloc(sa, sizeof(vxlmqxop_exprst_2_enc_t) * a->n_in_cols_vxlmqxop_expr_2_args_t,
                "rav2:expr:opstate:incols_encst"));
  st->opts_encst_vxlmqxop_exprst_2_t = static_cast<vxlmqxop_exprst_2_enc_t *>(
      pad_alloc(sa, sizeof(vxlmqxop_exprst_2_enc_t) * nopts, "rav2:expr:opstate:opts_encst"));
  return !(
      st->sbuf_vxlmqxop_exprst_2_t == nullptr || st->pr_vxlmqxop_exprst_2_t == nullptr ||
      st->out_ehs_vxlmqxop_exprst_2_t == nullptr || st->relidx_vxlmqxop_exprst_2_t == nullptr ||
      st->colidx_vxlmqxop_exprst_2_t == nullptr || st->copy_fps_vxlmqxop_exprst_2_t == nullptr ||
      st->in_info_vxlmqxop_exprst_2_t == nullptr || st->inbuf_vxlmqxop_exprst_2_t[0] == nullptr ||
      (nin > 1 && st->inbuf_vxlmqxop_exprst_2_t[1] == nullptr) ||
      st->incols_encst_vxlmqxop_exprst_2_t == nullptr ||
      st->opts_encst_vxlmqxop_exprst_2_t == nullptr);
}

// Output columns: a passed-through column's input and position; computed ones -1. False
// (logged) when a passed-through column is in no input.
bool locate_passed_through_columns(vxlmqxop_args_t *args, const vxlmqxop_expr_2_args_t *a,
                                   vxlmqxop_exprst_2_t *st) {
  for (ub4 i = 0; i < a->n_out_cols_vxlmqxop_expr_2_args_t; i++) {
    const vxlmqxop_expr_2_col_t *m = &a->out_map_vxlmqxop_expr_2_args_t[i];
    st->out_ehs_vxlmqxop_exprst_2_t[i] = m->base_vxlmqxop_expr_2_col_t.ehs_vxlmqxop_expr_2_opn_t;
    st->relidx_vxlmqxop_exprst_2_t[i] = -1;
    st->colidx_vxlmqxop_exprst_2_t[i] = -1;
    if (m->coltype_vxlmqxop_expr_2_col_t == VXLOQC_COL_TYPE_RELCOL) {
      ub1 where = 0;
      ub4 off = 0;
      if (!locate_column(args, st, m->relid_vxlmqxop_expr_2_col_t, m->colid_vxlmqxop_expr_2_col_t,
                         &where, &off)) {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                    "Expression (operator %u) refuses its plan: passed-through output column %u "
                    "(relation %u, column %u) "
                    "is in no input",
                    static_cast<ub4>(args->opid_vxlmqxop_args_t), i, m->relid_vxlmqxop_expr_2_col_t,
                    m->colid_vxlmqxop_expr_2_col_t);
        return false;
      }
      st->relidx_vxlmqxop_exprst_2_t[i] = static_cast<sb2>(where);
      st->colidx_vxlmqxop_exprst_2_t[i] = static_cast<sb2>(off);
    }
  }
  return true;
}

// Nodes in execution order, then their kernels.
bool set_up_nodes(vxlmqxop_expr_2_args_t *a, vxlmqxop_exprst_2_t *st) {
  for (ub4 i = 0; i < a->n_opts_vxlmqxop_expr_2_args_t; i++) {
    if (!vxlmqxop_expr_2_pr_state_setup(a, st, i) || !vxlmqxop_expr_2_check_collations(a, i) ||
        !vxlmqxop_expr_2_choose_kernels(a, st, i))
      return false;
  }
  return true;
}

}  // namespace

ub1 vxlmqxop_expr_2_open(vxlmqxop_args_t *args, void **state) {
  vxlmqxop_expr_2_args_t *a = as_args(args);
  vxlmrtms_t *al = args->allocator_vxlmqxop_args_t;
  *state = nullptr;
  const ub1 rc = check_relations(args, a);
  if (rc != 0) return rc;
  const ub4 nin = args->n_in_relacs_vxlmqxop_args_t;
  vxlmqxra2_t *out_ra = args->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  auto *st = static_cast<vxlmqxop_exprst_2_t *>(
      vxlmqxop_zalloc(al, sizeof(vxlmqxop_exprst_2_t), "rav2:expr:opstate"));
  if (st == nullptr) return refuse_plan(args, "no memory for the state");
  st->n_in_vxlmqxop_exprst_2_t = nin;
  for (ub4 r = 0; r < nin; r++)
    st->in_ra_vxlmqxop_exprst_2_t[r] = args->in_relacs_vxlmqxop_args_t[r].ra2_vxlmqxop_args_ra_t;
  st->out_ra_vxlmqxop_exprst_2_t = out_ra;
  const ub8 pad_need = scratch_pad_need(a, st);
  if (args->sc_vxlmqxop_args_t == nullptr || args->sc_size_vxlmqxop_args_t < pad_need) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Expression (operator %u) refuses its plan: a scratch pad of %u bytes, %llu needed",
                static_cast<ub4>(args->opid_vxlmqxop_args_t), args->sc_size_vxlmqxop_args_t,
                static_cast<unsigned long long>(pad_need));
    return 1;
  }
  vxlmrtms_create(&st->sa_vxlmqxop_exprst_2_t, args->sc_vxlmqxop_args_t,
                  args->sc_size_vxlmqxop_args_t, 0);
  st->sc_vxlmqxop_exprst_2_t = args->sc_vxlmqxop_args_t;
  st->sz_sc_vxlmqxop_exprst_2_t = args->sc_size_vxlmqxop_args_t;
  if (!allocate_state_arrays(args, a, st)) {
    vxlmrtms_destroy(st->sa_vxlmqxop_exprst_2_t);
    st->sa_vxlmqxop_exprst_2_t = nullptr;
    return refuse_plan(args, "the state does not fit its memory or the scratch pad");
  }
  if (!locate_passed_through_columns(args, a, st)) {
    vxlmrtms_destroy(st->sa_vxlmqxop_exprst_2_t);
    return 1;
  }
  if (!set_up_nodes(a, st) || !computed_outputs_known(args, a, st) ||
      !vxlmqxop_expr_2_plan_input_widths(a, st)) {
    vxlmqxopusb_reset(st->sa_vxlmqxop_exprst_2_t, st->sbuf_vxlmqxop_exprst_2_t,
                      st->n_sbuf_vxlmqxop_exprst_2_t);
    vxlmrtms_destroy(st->sa_vxlmqxop_exprst_2_t);
    return 1;
  }
  st->is_prfp_inited_vxlmqxop_exprst_2_t = TRUE;
  *state = st;
  return 0;
}

ub1 vxlmqxop_expr_2_close(vxlmqxop_args_t *, void *state) {
  auto *st = static_cast<vxlmqxop_exprst_2_t *>(state);
  if (st != nullptr && st->sa_vxlmqxop_exprst_2_t != nullptr) {
    vxlmqxopusb_reset(st->sa_vxlmqxop_exprst_2_t, st->sbuf_vxlmqxop_exprst_2_t,
                      st->n_sbuf_vxlmqxop_exprst_2_t);
    vxlmrtms_destroy(st->sa_vxlmqxop_exprst_2_t);
    st->sa_vxlmqxop_exprst_2_t = nullptr;
  }
  vxlglog_log(VXLGLOG_TRACE, VXLGLOG_QEXEC_COMP, "[DEBUG_EXPR] close: done.");
  return 0;
}

ub1 vxlmqxop_expr_2_handle_uexpr_nulls(vxlmqx_col_t *in1, vxlmqx_col_t *, vxlmqx_col_t *,
                                       vxlmqx_col_t *out, ub4 nrows) {
  if (in1->has_nulls_vxlmqx_col)
    vxlmqxra2_bv_copy_bitvector_backwards(out->nullbitvec_vxlmqx_col, in1->nullbitvec_vxlmqx_col,
                                          out->nullbitvec_startidx_vxlmqx_col,
                                          in1->nullbitvec_startidx_vxlmqx_col, nrows);
  else if (out->has_nulls_vxlmqx_col)
    vxlmqxra2_bv_clear_bitvector(out->nullbitvec_vxlmqx_col, out->nullbitvec_startidx_vxlmqx_col,
                                 nrows);
  return 0;
}

// ---- The tile loop ----

namespace {

void fail(vxlmqxop_args_t *a, vxlmqxop_exprst_2_t *st, const char *what) {
  if (!st->failed_vxlmqxop_exprst_2_t)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Expression (operator %u) stopped: %s",
                static_cast<ub4>(a->opid_vxlmqxop_args_t), what);
  st->failed_vxlmqxop_exprst_2_t = TRUE;
}

// Advances the operator's copy of input r's tile columns past n rows.
void advance(vxlmqxop_exprst_2_t *st, ub4 r, ub4 n) {
  vxlmqxra2_t *ra = st->in_ra_vxlmqxop_exprst_2_t[r];
  const vxlmqxra2_read_info_t *info = st->in_info_vxlmqxop_exprst_2_t[r];
  vxlotp_ehs **encs = info != nullptr ? info->enc_vxlmqxra2_read_info : nullptr;
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++) {
    vxlmqx_col_t *c = &st->inbuf_vxlmqxop_exprst_2_t[r][s];
    const vxlotp_ehs *e = encs != nullptr && encs[s] != nullptr ? encs[s] : c->encstack_vxlmqx_col;
    if (vxlotp_ehs_is_var(e)) {
      // The values by the bytes of the rows passed (a NULL's all-ones length takes none), the
      // lengths and prefix lengths by the rows.
      const ub4 lw = vxlmqxra2_la_width(e);
      const ub8 bytes =
          c->la_vxlmqx_col != nullptr ? vxlmqxra2_la_bytes(c->la_vxlmqx_col, lw, n) : 0;
      c->data_vxlmqx_col += bytes;
      c->used_data_vxlmqx_col =
          c->used_data_vxlmqx_col > bytes ? static_cast<ub4>(c->used_data_vxlmqx_col - bytes) : 0;
      if (c->la_vxlmqx_col != nullptr) c->la_vxlmqx_col += static_cast<size_t>(n) * lw;
      if (c->pla_vxlmqx_col != nullptr) c->pla_vxlmqx_col += static_cast<size_t>(n) * sizeof(ub4);
    } else if (c->data_vxlmqx_col != nullptr) {
      const ub4 width = e != nullptr ? e->width_vxlotp_ehs : 0;
      c->data_vxlmqx_col += static_cast<size_t>(n) * ((width + 7) / 8);
    }
    c->nullbitvec_startidx_vxlmqx_col += n;
  }
}

// An input's new encodings: the column operands must still be what the plan says; the copy
// kernels of the passed-through columns and the output's encodings follow the input.
void reeval(vxlmqxop_expr_2_args_t *a, vxlmqxop_exprst_2_t *st, ub4 r) {
  vxlmqxop_args_t *base = &a->base_vxlmqxop_expr_2_args_t;
  const vxlmqxra2_read_info_t *info = st->in_info_vxlmqxop_exprst_2_t[r];
  if (info == nullptr || info->enc_vxlmqxra2_read_info == nullptr) return;
  if (!vxlmqxop_expr_2_check_encodings(a, st, r)) {
    fail(base, st, "an input encoding is not compatible with the plan");
    return;
  }
  for (ub4 i = 0; i < a->n_out_cols_vxlmqxop_expr_2_args_t; i++) {
    if (st->relidx_vxlmqxop_exprst_2_t[i] != static_cast<sb2>(r)) continue;
    vxlotp_ehs *e = info->enc_vxlmqxra2_read_info[st->colidx_vxlmqxop_exprst_2_t[i]];
    st->copy_fps_vxlmqxop_exprst_2_t[i] = vxlmqxop_expr_2_copy_kernel(e);
    if (st->copy_fps_vxlmqxop_exprst_2_t[i] == nullptr) {
      fail(base, st, "a passed-through column has no copy kernel for its encoding");
      return;
    }
    st->out_ehs_vxlmqxop_exprst_2_t[i] = e;
  }
  if (vxlmqxra2_write_set_encoding(st->out_ra_vxlmqxop_exprst_2_t, st->out_ehs_vxlmqxop_exprst_2_t,
                                   0) != RT_OK)
    fail(base, st, "the output relation refuses the encodings");
  else
    st->out_enc_set_vxlmqxop_exprst_2_t = TRUE;
}

vxlmqx_col_t *column_at(vxlmqxop_exprst_2_t *st, const vxlmqxop_expr_2_fp_state_t *fs, ub4 k,
                        vxlmqx_col_t *out) {
  const ub4 off = fs->offsets_vxlmqxop_expr_2_fp_state_t[k];
  switch (fs->where_vxlmqxop_expr_2_fp_state_t[k]) {
    case 0:
    case 1:
      return &st->inbuf_vxlmqxop_exprst_2_t[fs->where_vxlmqxop_expr_2_fp_state_t[k]][off];
    case kWhereOutput:
      return &out[off];
    case kWhereOwn:
      return fs->bufs_vxlmqxop_expr_2_fp_state_t[k];
    default:
      return nullptr;
  }
}

// Whether a passed-through column may point at in's values rather than hold a copy of them:
// values of a fixed width in whole bytes, no NULL in this tile, read where they are stored and
// handed to a DMEM writer that takes such a column (the reader of its ring reads the same
// bytes a copy would hold). Asked again at every tile: a chunk's header may bring NULLs or
// another width.
bool refers_to_input(const vxlmqxop_exprst_2_t *st, sb2 r, const vxlmqx_col_t *in) {
  const vxlotp_ehs *e = in->encstack_vxlmqx_col;
  return e != nullptr && !in->has_nulls_vxlmqx_col && !vxlotp_ehs_is_var(e) &&
         !vxlotp_ehs_top_is(e, VXLOTP_ETYPE_PVAR) && e->width_vxlotp_ehs % 8 == 0 &&
         vxlmqxra2_read_describes_chunks(st->in_ra_vxlmqxop_exprst_2_t[r]) &&
         vxlmqxra2_dmem_write_may_refer(st->out_ra_vxlmqxop_exprst_2_t);
}

// One pass over nrows rows: every node in order, then the passed-through columns.
vxlmqxop_status_t compute(vxlmqxop_expr_2_args_t *a, vxlmqxop_exprst_2_t *st, vxlmqx_col_t *out,
                          ub4 nrows) {
  vxlmqxop_status_t s = 0;
  const ub4 nout = a->n_out_cols_vxlmqxop_expr_2_args_t;
  for (ub4 i = 0; i < nout; i++) {
    if (st->relidx_vxlmqxop_exprst_2_t[i] >= 0) continue;
    vxlmqx_col_t *c = &out[i];
    c->has_nulls_vxlmqx_col =
        vxlotp_ehs_has_nulls(st->out_ehs_vxlmqxop_exprst_2_t[i]) ? TRUE : FALSE;
    c->nullbitvec_startidx_vxlmqx_col = 0;
    c->encstack_vxlmqx_col = st->out_ehs_vxlmqxop_exprst_2_t[i];
    // A variable-length column carries its NULLs in its lengths and has no NULL bits.
    if (c->has_nulls_vxlmqx_col && c->nullbitvec_vxlmqx_col == nullptr &&
        !vxlotp_ehs_is_var(c->encstack_vxlmqx_col)) {
      fail(&a->base_vxlmqxop_expr_2_args_t, st, "an output column with NULLs has no NULL bits");
      return VXLMQXOP_STATUS_ERROR;
    }
  }
  for (ub4 n = 0; n < a->n_opts_vxlmqxop_expr_2_args_t; n++) {
    vxlmqxop_expr_2_fp_state_t *fs = &st->pr_vxlmqxop_exprst_2_t[n];
    vxlmqx_col_t *opnd[3];
    for (ub4 k = 0; k < 3; k++) {
      opnd[k] = column_at(st, fs, k, out);
      if (fs->expn_fps_vxlmqxop_expr_2_fp_state_t[k] != nullptr && opnd[k] != nullptr) {
        vxlmqx_col_t *sc = fs->scratch_bufs_vxlmqxop_expr_2_fp_state_t[k];
        // The scratch column carries exactly the NULLs its source has in this tile.
        sc->has_nulls_vxlmqx_col = opnd[k]->has_nulls_vxlmqx_col;
        sc->nullbitvec_startidx_vxlmqx_col = 0;
        s |= vxlmqxop_kernel_status(&a->base_vxlmqxop_expr_2_args_t, "Expression",
                                    "the operand rescale of node", n,
                                    fs->expn_fps_vxlmqxop_expr_2_fp_state_t[k](
                                        sc, opnd[k], fs->expns_vxlmqxop_expr_2_fp_state_t[k],
                                        static_cast<vxlotp_dsbe>(0), nrows));
        opnd[k] = sc;
      }
    }
    vxlmqx_col_t *const final_res = column_at(st, fs, 3, out);
    vxlmqx_col_t *res = final_res;
    if (fs->wide_result_vxlmqxop_expr_2_fp_state_t != nullptr) {
      res = fs->wide_result_vxlmqxop_expr_2_fp_state_t;
      res->has_nulls_vxlmqx_col = final_res->has_nulls_vxlmqx_col;
      res->nullbitvec_startidx_vxlmqx_col = 0;
    }
    if (fs->nulls_fp_vxlmqxop_expr_2_fp_state_t != nullptr)
      s |= vxlmqxop_kernel_status(
          &a->base_vxlmqxop_expr_2_args_t, "Expression", "the NULL kernel of node", n,
          fs->nulls_fp_vxlmqxop_expr_2_fp_state_t(opnd[0], opnd[1], opnd[2], res, nrows));
    s |= vxlmqxop_kernel_status(
        &a->base_vxlmqxop_expr_2_args_t, "Expression", "the kernel of node", n,
        fs->fp_vxlmqxop_expr_2_fp_state_t(opnd[0], opnd[1], opnd[2], res, nrows));
    if (fs->clear_nulls_vxlmqxop_expr_2_fp_state_t && res->has_nulls_vxlmqx_col)
      vxlmqxra2_bv_clear_bitvector(res->nullbitvec_vxlmqx_col, res->nullbitvec_startidx_vxlmqx_col,
                                   nrows);
    if (fs->expn_fps_vxlmqxop_expr_2_fp_state_t[3] != nullptr)
      s |= vxlmqxop_kernel_status(&a->base_vxlmqxop_expr_2_args_t, "Expression",
                                  "the result rescale of node", n,
                                  fs->expn_fps_vxlmqxop_expr_2_fp_state_t[3](
                                      final_res, res, fs->expns_vxlmqxop_expr_2_fp_state_t[3],
                                      static_cast<vxlotp_dsbe>(0), nrows));
  }
  for (ub4 i = 0; i < nout; i++) {
    const sb2 r = st->relidx_vxlmqxop_exprst_2_t[i];
    if (r < 0) continue;
    vxlmqx_col_t *in = &st->inbuf_vxlmqxop_exprst_2_t[r][st->colidx_vxlmqxop_exprst_2_t[i]];
    vxlmqx_col_t *o = &out[i];
    if (st->copy_fps_vxlmqxop_exprst_2_t[i] == nullptr) {
      st->copy_fps_vxlmqxop_exprst_2_t[i] = vxlmqxop_expr_2_copy_kernel(in->encstack_vxlmqx_col);
      if (st->copy_fps_vxlmqxop_exprst_2_t[i] == nullptr) {
        fail(&a->base_vxlmqxop_expr_2_args_t, st,
             "a passed-through column has no copy kernel for its encoding");
        return s | VXLMQXOP_STATUS_ERROR;
      }
    }
    o->has_nulls_vxlmqx_col = FALSE;
    o->nullbitvec_startidx_vxlmqx_col = 0;
    if (refers_to_input(st, r, in)) {
      o->data_vxlmqx_col = in->data_vxlmqx_col;
      o->used_data_vxlmqx_col = nrows * (in->encstack_vxlmqx_col->width_vxlotp_ehs / 8);
      continue;
    }
    // The tile says what its input chunk says: the writer records NULLs from it, strings (their
    // NULLs in the lengths, without NULL bits) as well.
    if (in->has_nulls_vxlmqx_col) {
      if (!vxlotp_ehs_is_var(in->encstack_vxlmqx_col) && o->nullbitvec_vxlmqx_col == nullptr) {
        fail(&a->base_vxlmqxop_expr_2_args_t, st,
             "a passed-through column with NULLs has no NULL bits in the output");
        return s | VXLMQXOP_STATUS_ERROR;
      }
      o->has_nulls_vxlmqx_col = TRUE;
    }
    s |= vxlmqxop_kernel_status(&a->base_vxlmqxop_expr_2_args_t, "Expression",
                                "the copy of output column", i,
                                st->copy_fps_vxlmqxop_exprst_2_t[i](o, in, nrows));
  }
  return s;
}

// The rows of a pass whose passed-through strings fit their output tile; 0 (the operator
// stopped) when not even the first row fits.
ub4 rows_whose_strings_fit(vxlmqxop_expr_2_args_t *a, vxlmqxop_exprst_2_t *st,
                           const vxlmqx_col_t *out, ub4 nrows) {
  for (ub4 i = 0; i < a->n_out_cols_vxlmqxop_expr_2_args_t && nrows > 0; i++) {
    const sb2 r = st->relidx_vxlmqxop_exprst_2_t[i];
    if (r < 0) continue;
    nrows = vxlmqxop_rows_that_fit(
        &a->base_vxlmqxop_expr_2_args_t, "Expression",
        &st->inbuf_vxlmqxop_exprst_2_t[r][st->colidx_vxlmqxop_exprst_2_t[i]], &out[i], i, nrows);
  }
  if (nrows == 0)
    fail(&a->base_vxlmqxop_expr_2_args_t, st,
         "a passed-through string does not fit its output tile");
  return nrows;
}

}  // namespace

vxlmqxop_status_t vxlmqxop_expr_2_produce(vxlmqxop_args_t *args, void *state) {
  vxlmqxop_expr_2_args_t *a = as_args(args);
  auto *st = static_cast<vxlmqxop_exprst_2_t *>(state);
  const ub4 nin = st->n_in_vxlmqxop_exprst_2_t;
  vxlmqxra2_t *out_ra = st->out_ra_vxlmqxop_exprst_2_t;
  vxlglog_log(VXLGLOG_TRACE, VXLGLOG_QEXEC_COMP, "[DEBUG_EXPR] produce started:");
  vxlmqxop_status_t status = VXLMQXOP_STATUS_HAS_MORE | st->setup_status_vxlmqxop_exprst_2_t;
  st->setup_status_vxlmqxop_exprst_2_t = 0;
  for (;;) {
    bool yielded = false;
    for (ub4 r = 0; r < nin; r++) {
      if (st->inbuf_pending_rows_vxlmqxop_exprst_2_t[r] != 0 ||
          st->in_tiles_vxlmqxop_exprst_2_t[r] != nullptr)
        continue;
      vxlmqx_col_t *tile = nullptr;
      vxlmqxra2_read_info_t *info;
      bool yields = false;
      for (;;) {
        info = vxlmqxra2_read_get_tiles(st->in_ra_vxlmqxop_exprst_2_t[r], &tile);
        st->in_info_vxlmqxop_exprst_2_t[r] = info;
        if (info == nullptr) {
          fail(args, st, "an input gave no read information");
          return status | VXLMQXOP_STATUS_ERROR;
        }
        if (info->flags_set_vxlmqxra2_read_info && info->reeval_encoding_vxlmqxra2_read_info &&
            !st->failed_vxlmqxop_exprst_2_t)
          reeval(a, st, r);
        if (info->yield_vxlmqxra2_read_info) {
          yields = true;
          break;
        }
        // A ring read by partition gives, before a new partition's first tile, a flush of no
        // rows and no columns: nothing to compute.
        if (tile != nullptr || info->n_rows_vxlmqxra2_read_info != 0) break;
        vxlmqxra2_read_commit(st->in_ra_vxlmqxop_exprst_2_t[r]);
      }
      if (yields) {
        // The other inputs are asked too: one that still has rows shows the inputs apart.
        yielded = true;
        continue;
      }
      if (tile == nullptr) {
        fail(args, st, "an input gave no tile");
        return status | VXLMQXOP_STATUS_ERROR;
      }
      st->in_tiles_vxlmqxop_exprst_2_t[r] = tile;
      memcpy(st->inbuf_vxlmqxop_exprst_2_t[r], tile,
             sizeof(vxlmqx_col_t) * st->in_ra_vxlmqxop_exprst_2_t[r]->n_cols_vxlmqxra2);
      st->inbuf_pending_rows_vxlmqxop_exprst_2_t[r] = info->n_rows_vxlmqxra2_read_info;
      if (info->n_rows_vxlmqxra2_read_info > st->in_ra_vxlmqxop_exprst_2_t[r]->n_rows_vxlmqxra2)
        fail(args, st, "an input tile holds more rows than its capacity");
    }
    if (yielded) {
      if (vxlmqxop_inputs_out_of_step(args, "Expression",
                                      st->inbuf_pending_rows_vxlmqxop_exprst_2_t, nin))
        fail(args, st, "its inputs' rows do not pair up");
      // Every tile held is given back: the empty ones of this pass, and when stopped the rest.
      for (ub4 r = 0; r < nin; r++) {
        if (st->in_tiles_vxlmqxop_exprst_2_t[r] == nullptr) continue;
        st->inbuf_pending_rows_vxlmqxop_exprst_2_t[r] = 0;
        st->in_tiles_vxlmqxop_exprst_2_t[r] = nullptr;
        vxlmqxra2_read_commit(st->in_ra_vxlmqxop_exprst_2_t[r]);
      }
      return status | (st->failed_vxlmqxop_exprst_2_t ? VXLMQXOP_STATUS_ERROR : 0);
    }
    // The rows of this pass: the fewest any input has left, and no more than an output tile
    // (or the scratch columns, sized by the first input) holds.
    ub4 nrows = ~0u;
    for (ub4 r = 0; r < nin; r++)
      nrows = st->inbuf_pending_rows_vxlmqxop_exprst_2_t[r] < nrows
                  ? st->inbuf_pending_rows_vxlmqxop_exprst_2_t[r]
                  : nrows;
    if (nrows > out_ra->n_rows_vxlmqxra2) nrows = out_ra->n_rows_vxlmqxra2;
    if (nrows > st->in_ra_vxlmqxop_exprst_2_t[0]->n_rows_vxlmqxra2)
      nrows = st->in_ra_vxlmqxop_exprst_2_t[0]->n_rows_vxlmqxra2;
    st->nrows_vxlmqxop_exprst_2_t = nrows;
    // An input that never announced its encodings (a DMEM input) still leaves the writer
    // knowing what it is given.
    if (!st->failed_vxlmqxop_exprst_2_t && nrows > 0 && !st->out_enc_set_vxlmqxop_exprst_2_t) {
      if (vxlmqxra2_write_set_encoding(out_ra, st->out_ehs_vxlmqxop_exprst_2_t, 0) != RT_OK)
        fail(args, st, "the output relation refuses the encodings");
      else
        st->out_enc_set_vxlmqxop_exprst_2_t = TRUE;
    }
    if (!st->failed_vxlmqxop_exprst_2_t && nrows > 0) {
      vxlmqx_col_t *out = nullptr;
      vxlmqxra2_write_info_t *winfo = vxlmqxra2_write_get_tiles(out_ra, &out, 0);
      if (winfo == nullptr || out == nullptr) {
        fail(args, st, "no output tile");
      } else if ((nrows = rows_whose_strings_fit(a, st, out, nrows)) > 0) {
        st->nrows_vxlmqxop_exprst_2_t = nrows;
        const vxlmqxop_status_t s = compute(a, st, out, nrows);
        status |= s;
        // A kernel that failed may have written none of its rows: the tile is not committed,
        // and the operator stops.
        if (s & VXLMQXOP_STATUS_ERROR)
          fail(args, st, "a kernel failed; the rows of its tile are not committed");
        else
          vxlmqxra2_write_commit(out_ra, nrows, 0);
      }
    }
    if (st->failed_vxlmqxop_exprst_2_t) status |= VXLMQXOP_STATUS_ERROR;
    for (ub4 r = 0; r < nin; r++) {
      ub4 &pending = st->inbuf_pending_rows_vxlmqxop_exprst_2_t[r];
      if (pending == nrows || st->failed_vxlmqxop_exprst_2_t) {
        pending = 0;
        st->in_tiles_vxlmqxop_exprst_2_t[r] = nullptr;
        vxlmqxra2_read_commit(st->in_ra_vxlmqxop_exprst_2_t[r]);
      } else {
        advance(st, r, nrows);
        pending -= nrows;
      }
    }
  }
}

const vxlmqxop_t vxlmqxop_expr_2 = {
    VXLMQXOP_TYPE_EXPR,
    vxlmqxop_expr_2_open,
    vxlmqxop_expr_2_produce,
    vxlmqxop_expr_2_close,
    vxlmqxop_expr_2_create_args,
    vxlmqxop_expr_2_get_args_size,
    nullptr,
};
