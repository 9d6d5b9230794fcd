// The test that an input's new encoding still fits the plan: at each new encoding of an input,
// every column operand read from it is held to the stack the node's kernels were chosen for.
#include "base/logging.h"
#include "qexec/access/read_accessor.h"
#include "qexec/ops/expression_internal.h"
#include "types/string_bridge.h"

using namespace vxlmqxop_expr_2_impl;

bool vxlmqxop_expr_2_is_encoding_compatible(const vxlotp_ehs *planned, const vxlotp_ehs *actual) {
  if (planned == nullptr || actual == nullptr || planned->nenc_vxlotp_ehs == 0 ||
      planned->nenc_vxlotp_ehs != actual->nenc_vxlotp_ehs)
    return false;
  // The kernel variants follow the plan's NULL flag: a no-NULL kernel takes a NULL row's stored
  // value (a fixed-width one) or its all-ones length (a string's) as a value, and a string's
  // all-ones length sends it past the tile's bytes. Tiles without NULLs suit either variant.
  if (vxlotp_ehs_has_nulls(actual) && !vxlotp_ehs_has_nulls(planned)) return false;
  for (ub4 k = 0; k < planned->nenc_vxlotp_ehs; k++) {
    const vxlotp_eh *p = planned->encs_vxlotp_ehs[k], *q = actual->encs_vxlotp_ehs[k];
    if (p == nullptr || q == nullptr) return false;
    if (p->type_vxlotp_eh != q->type_vxlotp_eh) continue;
    switch (p->type_vxlotp_eh) {
      case VXLOTP_ETYPE_DSB: {
        const auto *x = reinterpret_cast<const vxlotp_eh_dsb *>(p),
                   *y = reinterpret_cast<const vxlotp_eh_dsb *>(q);
        return x->width_vxlotp_eh_dsb == y->width_vxlotp_eh_dsb &&
               x->exp_vxlotp_eh_dsb == y->exp_vxlotp_eh_dsb;
      }
      case VXLOTP_ETYPE_INTEGER: {
        const auto *x = reinterpret_cast<const vxlotp_eh_inum *>(p),
                   *y = reinterpret_cast<const vxlotp_eh_inum *>(q);
        return x->width_vxlotp_eh_inum == y->width_vxlotp_eh_inum &&
               x->sign_vxlotp_eh_inum == y->sign_vxlotp_eh_inum;
      }
      case VXLOTP_ETYPE_DATE: {
        const auto *x = reinterpret_cast<const vxlotp_eh_date *>(p),
                   *y = reinterpret_cast<const vxlotp_eh_date *>(q);
        return x->type_vxlotp_eh_date == y->type_vxlotp_eh_date &&
               x->width_vxlotp_eh_date == y->width_vxlotp_eh_date;
      }
      case VXLOTP_ETYPE_DICT: {
        const auto *x = reinterpret_cast<const vxlotp_eh_dict *>(p),
                   *y = reinterpret_cast<const vxlotp_eh_dict *>(q);
        return x->is_global_vxlotp_eh_dict == y->is_global_vxlotp_eh_dict &&
               x->dictwt_vxlotp_eh_dict == y->dictwt_vxlotp_eh_dict;
      }
      case VXLOTP_ETYPE_FLOATING:
        return reinterpret_cast<const vxlotp_eh_fnum *>(p)->width_vxlotp_eh_fnum ==
               reinterpret_cast<const vxlotp_eh_fnum *>(q)->width_vxlotp_eh_fnum;
      // The string kernels read each tile's slot stride and longest value from its stack, but
      // the width of its length entries (a VAR length array's, a padded slot's prefix) is a
      // kernel axis chosen with the plan's. A read accessor converts a VAR chunk's lengths to
      // the planned width and shows its tiles' stacks so (vxlmqxop_expr_2_plan_input_widths);
      // a tile that still has lengths of another width (a gathered one, or one another
      // operator of the task wrote) is refused. Narrower decimals and integers are
      // widened the same way, dictionary records of another layout converted, and padded slots
      // behind another prefix width re-laid into the planned slot where they fit it.
      case VXLOTP_ETYPE_VAR:
        return reinterpret_cast<const vxlotp_eh_var *>(p)->lawidth_vxlotp_eh_var ==
               reinterpret_cast<const vxlotp_eh_var *>(q)->lawidth_vxlotp_eh_var;
      case VXLOTP_ETYPE_PVAR:
        return reinterpret_cast<const vxlotp_eh_pvar *>(p)->length_width_vxlotp_eh_pvar ==
               reinterpret_cast<const vxlotp_eh_pvar *>(q)->length_width_vxlotp_eh_pvar;
      default:
        return false;
    }
  }
  return false;
}

namespace {

// Calls visit(node, k, operand, input, slot) for each column operand k of each node in turn,
// until one call gives false; whether none did.
template <class Visit>
bool every_column_operand(const vxlmqxop_expr_2_args_t *a, const vxlmqxop_exprst_2_t *st,
                          Visit &&visit) {
  for (ub4 i = 0; i < a->n_opts_vxlmqxop_expr_2_args_t; i++) {
    const vxlmqxop_expr_2_opt_t *n = a->expr_nodes_vxlmqxop_expr_2_args_t[i];
    const vxlmqxop_expr_2_fp_state_t *fs = &st->pr_vxlmqxop_exprst_2_t[i];
    for (ub4 k = 0; k < n->nargs_vxlmqxop_expr_2_opt_t && k < 3; k++) {
      const vxlmqxop_expr_2_opn_t *o = arg(n, k);
      if (o == nullptr || o->type_vxlmqxop_expr_2_opn_t != VXLOQC_OPN_TYPE_COL) continue;
      if (!visit(n, k, o, static_cast<ub4>(fs->where_vxlmqxop_expr_2_fp_state_t[k]),
                 static_cast<ub4>(fs->offsets_vxlmqxop_expr_2_fp_state_t[k])))
        return false;
    }
  }
  return true;
}

// A stack's string form: the width of its length entries, or of its padded values' length
// prefix (0 for another kind).
ub4 string_form(const vxlotp_ehs *e) {
  ub4 mw = 0;
  const ub4 lw = vxlmqxra2_la_width(e);
  return lw != 0 ? lw : vxlmqxra2_padded_form(e, &mw);
}

// Whether every column operand read from slot `off` of input r is planned with values of vw
// bytes, dictionary records of layout dl or strings of form sf (true when none reads it).
bool operands_read_at(const vxlmqxop_expr_2_args_t *a, const vxlmqxop_exprst_2_t *st, ub4 r,
                      ub4 off, ub4 vw, ub4 dl, ub4 sf) {
  return every_column_operand(
      a, st, [&](auto, ub4, const vxlmqxop_expr_2_opn_t *o, ub4 at, ub4 slot) {
        return at != r || slot != off ||
               (vxlmqxra2_widenable_width(o->ehs_vxlmqxop_expr_2_opn_t) == vw &&
                vxlmqxra2_dict_layout(o->ehs_vxlmqxop_expr_2_opn_t) == dl &&
                string_form(o->ehs_vxlmqxop_expr_2_opn_t) == sf);
      });
}

// A passed-through integer, decimal or dictionary-code column comes at the width its output
// column is planned with, a string one with the length entries (or padded prefix) it is planned
// with: the reader of a DMEM ring takes the tiles as they are written, and its kernels and hash
// table were chosen for one width. A column an operand reads at another
// width keeps each chunk's form, as before. False (logged) when an accessor refuses.
bool plan_passed_through_widths(vxlmqxop_expr_2_args_t *a, vxlmqxop_exprst_2_t *st) {
  for (ub4 i = 0; i < a->n_out_cols_vxlmqxop_expr_2_args_t; i++) {
    const sb2 r = st->relidx_vxlmqxop_exprst_2_t[i];
    if (r < 0 || r > 1 || static_cast<ub4>(r) >= st->n_in_vxlmqxop_exprst_2_t) continue;
    const ub4 off = static_cast<ub4>(st->colidx_vxlmqxop_exprst_2_t[i]);
    const vxlotp_ehs *planned =
        a->out_map_vxlmqxop_expr_2_args_t[i].base_vxlmqxop_expr_2_col_t.ehs_vxlmqxop_expr_2_opn_t;
    const ub4 vw = vxlmqxra2_widenable_width(planned), dl = vxlmqxra2_dict_layout(planned);
    const ub4 sf = string_form(planned);
    if (vw == 0 && dl == 0 && sf == 0) continue;
    if (!operands_read_at(a, st, static_cast<ub4>(r), off, vw, dl, sf)) continue;
    if (vxlmqxra2_read_plan_stack(st->in_ra_vxlmqxop_exprst_2_t[r], off, planned) != RT_OK) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Expression (operator %u): passed-through output column %u's input cannot "
                  "give its planned width",
                  static_cast<ub4>(a->base_vxlmqxop_expr_2_args_t.opid_vxlmqxop_args_t), i);
      return false;
    }
  }
  return true;
}

}  // namespace

bool vxlmqxop_expr_2_plan_input_widths(vxlmqxop_expr_2_args_t *a, vxlmqxop_exprst_2_t *st) {
  const bool planned = every_column_operand(
      a, st,
      [&](const vxlmqxop_expr_2_opt_t *n, ub4 k, const vxlmqxop_expr_2_opn_t *o, ub4 r, ub4 off) {
        if (r > 1 || r >= st->n_in_vxlmqxop_exprst_2_t ||
            vxlmqxra2_read_plan_stack(st->in_ra_vxlmqxop_exprst_2_t[r], off,
                                      o->ehs_vxlmqxop_expr_2_opn_t) == RT_OK)
          return true;
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                    "Expression (operator %u), node %u: operand %u's input cannot give its "
                    "planned width",
                    static_cast<ub4>(a->base_vxlmqxop_expr_2_args_t.opid_vxlmqxop_args_t),
                    n->id_vxlmqxop_expr_2_opt_t, k + 1);
        return false;
      });
  return planned && plan_passed_through_widths(a, st);
}

bool vxlmqxop_expr_2_check_encodings(vxlmqxop_expr_2_args_t *a, vxlmqxop_exprst_2_t *st, ub4 r) {
  const vxlmqxra2_read_info_t *info = st->in_info_vxlmqxop_exprst_2_t[r];
  const ub4 ncols = st->in_ra_vxlmqxop_exprst_2_t[r]->n_cols_vxlmqxra2;
  return every_column_operand(
      a, st,
      [&](const vxlmqxop_expr_2_opt_t *n, ub4 k, const vxlmqxop_expr_2_opn_t *o, ub4 at, ub4 off) {
        if (at != r) return true;
        const vxlotp_ehs *e = off < ncols ? info->enc_vxlmqxra2_read_info[off] : nullptr;
        const bool fits =
            e != nullptr && vxlmqxop_expr_2_is_encoding_compatible(o->ehs_vxlmqxop_expr_2_opn_t, e);
        if (fits && !vxlmqxop_is_collation_planned(o->ehs_vxlmqxop_expr_2_opn_t, e)) {
          vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                      "Expression (operator %u), node %u (%s): operand %u's collation %u differs "
                      "from the plan's %u",
                      static_cast<ub4>(a->base_vxlmqxop_expr_2_args_t.opid_vxlmqxop_args_t),
                      n->id_vxlmqxop_expr_2_opt_t, vxlmqxop_op_name(n->type_vxlmqxop_expr_2_opt_t),
                      k + 1, vxlotp_ehs_collation(e),
                      vxlotp_ehs_collation(o->ehs_vxlmqxop_expr_2_opn_t));
          return false;
        }
        if (fits) return true;
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                    "Expression (operator %u), node %u (%s): operand %u's input encoding is not "
                    "the planned one",
                    static_cast<ub4>(a->base_vxlmqxop_expr_2_args_t.opid_vxlmqxop_args_t),
                    n->id_vxlmqxop_expr_2_opt_t, vxlmqxop_op_name(n->type_vxlmqxop_expr_2_opt_t),
                    k + 1);
        return false;
      });
}
