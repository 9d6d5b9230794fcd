// The unselected filter operator: each node of the predicate tree writes a bit vector of the
// tile into a result column of its own, in execution order; the last node's bits become the
// output column.
//
// Choices that keep results right:
//   - every node result is sized in whole 64-bit words of the input tile's capacity (the filter
//     kernels write whole words), and only the tile's bytes reach the output column, with the
//     bits past the last row cleared;
//   - a constant is brought to its column's encoding exactly or the node stops the operator
//     with ERROR (a narrower column, a decimal with fewer digits or a float that would round
//     would compare against another value); each encoding change starts again from the plan's
//     value;
//   - the connectives run without NULL bits: a NULL comparison reads as 0, which AND and OR
//     pass on as a filter needs, but XOR would turn into a TRUE row, so an XOR whose operand
//     may be NULL stops the operator with ERROR;
//   - every kernel status reaches the query.
#include "qexec/ops/unselected_filter.h"

#include <cstring>

#include "base/logging.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernels/decimal/decimal_to_dsb.h"
#include "kernels/filter/filter_col_col.h"
#include "kernels/string/string_filter.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/task/operator_support.h"
#include "types/decimal.h"
#include "types/string_bridge.h"

namespace {

// Operation codes of the plan that the shared enumeration does not name.
constexpr ub4 kOpLike = 26, kOpNotLike = 27, kOpIsNull = 28, kOpNotNull = 29;
constexpr ub4 kIntermediate = ~0u;
constexpr ub4 kConstBytes = 32;  // the widest fixed value

vxlmqxop_fltr2_args_t *as_args(vxlmqxop_args_t *a) {
  return reinterpret_cast<vxlmqxop_fltr2_args_t *>(a);
}

bool is_compare(ub4 op) {
  return (op >= VXLOQC_OPT_TYPE_GT && op <= VXLOQC_OPT_TYPE_NSEQ) || op == VXLOQC_OPT_TYPE_NE ||
         op == kOpLike || op == kOpNotLike;
}
bool is_connective(ub4 op) {
  return op == VXLOQC_OPT_TYPE_AND || op == VXLOQC_OPT_TYPE_OR || op == VXLOQC_OPT_TYPE_XOR;
}

// The top header's kind; all ones for a stack without a top.
ub4 top_type(const vxlotp_ehs *e) {
  const vxlotp_eh *h = vxlotp_ehs_top(e);
  return h != nullptr ? static_cast<ub4>(h->type_vxlotp_eh) : ~0u;
}

vxlmqxop_fltr2_io_col_t column_of(const vxloqc_col_t *c) {
  vxlmqxop_fltr2_io_col_t io{};
  io.relid_vxlmqxop_fltr2_io_col = c->type_vxloqc_col_t == 1 ? c->relid_vxloqc_col_t : ~0u;
  io.colid_vxlmqxop_fltr2_io_col = c->colid_vxloqc_col_t;
  io.isnullable_vxlmqxop_fltr2_io_col = c->nullable_vxloqc_col_t != 0 ? TRUE : FALSE;
  io.coltype_vxlmqxop_fltr2_io_col = c->type_vxloqc_col_t == 1 || c->type_vxloqc_col_t == 2
                                         ? VXLMQXOP_FLTR_COLTYPE_INPUT_RELCOL
                                         : VXLMQXOP_FLTR_COLTYPE_INVALID;
  return io;
}

vxlmqxop_fltr2_io_col_t result_of(ub4 node) {
  vxlmqxop_fltr2_io_col_t io{};
  io.relid_vxlmqxop_fltr2_io_col = kIntermediate;
  io.colid_vxlmqxop_fltr2_io_col = node;
  io.coltype_vxlmqxop_fltr2_io_col = VXLMQXOP_FLTR_COLTYPE_INTERMEDIATE_TMPCOL;
  return io;
}

// A constant of the plan: its stack and a one-row column holding a copy of the value (room
// for the widest fixed value, which a conversion may need), with the NULL flag and row-0 NULL
// bit set exactly when it is NULL. The plan's value is kept apart for later conversions.
vxlmqxop_fltr2_const_t *make_constant(vxlmqxop_fltr2_args_t *a, vxlmrtms_t *al,
                                      const vxloqc_const_t *k) {
  const vxloqc_enc_t *enc = k->opn_vxloqc_const_t.enc_vxloqc_opn_t;
  vxlotp_ehs *e = vxlmqxop_plan_enc_stack(enc, &a->ma_vxlmqxop_fltr2_args);
  if (vxlotp_ehs_top(e) == nullptr) return nullptr;
  const bool isnull = k->isnull_vxloqc_const_t != 0;
  const bool var = vxlotp_ehs_is_var(e);
  const ub4 w = var ? 0 : e->width_vxlotp_ehs / 8;
  if (!var && (e->width_vxlotp_ehs == 0 || e->width_vxlotp_ehs % 8 != 0 || w > kConstBytes))
    return nullptr;
  // A fixed value must fill its stack's width; nothing is sign-extended on a guess.
  if (!isnull && !var && (k->val_vxloqc_const_t == nullptr || k->len_vxloqc_const_t != w))
    return nullptr;
  // A string's bytes, however long the plan says it is, must be there.
  const ub4 slen = var && !isnull ? k->len_vxloqc_const_t : 0;
  if (slen > 0 && k->val_vxloqc_const_t == nullptr) return nullptr;
  auto *c = static_cast<vxlmqxop_fltr2_const_t *>(
      vxlmqxop_zalloc(al, sizeof(vxlmqxop_fltr2_const_t), "filter2:constant"));
  auto *buf =
      static_cast<ub1 *>(vxlmqxop_zalloc(al, 2 * kConstBytes + 8, "filter2:const_val_alloc"));
  if (c == nullptr || buf == nullptr) return nullptr;
  if (!isnull && !var) {
    memcpy(buf, k->val_vxloqc_const_t, w);
    memcpy(buf + kConstBytes + 8, k->val_vxloqc_const_t, w);
  }
  c->ehs_vxlmqxop_fltr2_const = e;
  c->isnull_vxlmqxop_fltr2_const = isnull ? TRUE : FALSE;
  vxlmqx_col_t *v = &c->val_vxlmqxop_fltr2_const;
  v->data_vxlmqx_col = buf;
  v->len_data_vxlmqx_col = kConstBytes;
  v->used_data_vxlmqx_col = w;
  v->encstack_vxlmqx_col = e;
  // One byte of NULL bits below the anchor.
  v->nullbitvec_vxlmqx_col = buf + kConstBytes + 8;
  v->has_nulls_vxlmqx_col = isnull ? TRUE : FALSE;
  if (isnull) vxlmqxra2_bv_bitset(v->nullbitvec_vxlmqx_col, 0);
  if (var) {
    // A string: its bytes, its length as a 32-bit count and as the first entry of a length
    // array (all ones when NULL, read at any width); the collation is its column's, set when
    // the column's encoding is known.
    auto *str = static_cast<ub1 *>(vxlmqxop_zalloc(al, slen + 8ull, "filter2:const_str"));
    auto *la = static_cast<ub1 *>(vxlmqxop_zalloc(al, 8, "filter2:const_la"));
    if (str == nullptr || la == nullptr) return nullptr;
    if (slen > 0) memcpy(str, k->val_vxloqc_const_t, slen);
    const ub8 len = isnull ? ~0ull : slen;
    memcpy(la, &len, 8);
    v->data_vxlmqx_col = str;
    v->len_data_vxlmqx_col = slen;
    v->used_data_vxlmqx_col = slen;
    v->la_vxlmqx_col = la;
  }
  return c;
}

// The plan's value (saved after the NULL byte).
const ub1 *original(const vxlmqxop_fltr2_const_t *c) {
  return c->val_vxlmqxop_fltr2_const.nullbitvec_vxlmqx_col;
}

void incomplete(vxlmqxop_args_t *a, ub4 i, const char *text, bool warning = false) {
  if (warning)
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP, "Filter (operator %u), node %u: %s",
                static_cast<ub4>(a->opid_vxlmqxop_args_t), i, text);
  else
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Filter (operator %u), node %u: %s",
                static_cast<ub4>(a->opid_vxlmqxop_args_t), i, text);
}

// Translates one operation node; false when it is left incomplete.
bool translate(vxlmqxop_fltr2_args_t *a, vxlmrtms_t *al, vxloqc_opt_t **nodes, ub4 i) {
  vxlmqxop_args_t *base = &a->base_vxlmqxop_fltr2_args;
  const vxloqc_opt_t *opt = nodes[i];
  vxlmqxop_fltr2_node_t *n = &a->flt_node_vxlmqxop_fltr2_args[i];
  const ub4 op = opt->type_vxloqc_opt_t;
  n->op_vxlmqxop_fltr2_node = op;
  n->out_vxlmqxop_fltr2_node = result_of(i);
  const ub4 nargs = opt->args_vxloqc_opt_t != nullptr ? opt->nargs_vxloqc_opt_t : 0;
  if (is_compare(op)) {
    if (nargs != 2) {
      incomplete(base, i, "The arguments for a bvflt type operation are incorrect ");
      return false;
    }
    ub4 ncols = 0;
    for (ub4 k = 0; k < 2; k++) {
      const vxloqc_opn_t *arg = opt->args_vxloqc_opt_t[k];
      if (arg != nullptr && arg->type_vxloqc_opn_t == VXLOQC_OPN_TYPE_COL &&
          reinterpret_cast<const vxloqc_colref_t *>(arg)->ref_vxloqc_colref_t != nullptr) {
        const vxlmqxop_fltr2_io_col_t io =
            column_of(reinterpret_cast<const vxloqc_colref_t *>(arg)->ref_vxloqc_colref_t);
        if (ncols == 0) {
          n->in1_vxlmqxop_fltr2_node = io;
        } else {
          n->in2_vxlmqxop_fltr2_node = io;
        }
        ncols++;
      } else if (arg != nullptr && arg->type_vxloqc_opn_t == VXLOQC_OPN_TYPE_CONST &&
                 n->const_vxlmqxop_fltr2_node == nullptr) {
        n->const_vxlmqxop_fltr2_node =
            make_constant(a, al, reinterpret_cast<const vxloqc_const_t *>(arg));
        if (n->const_vxlmqxop_fltr2_node == nullptr) {
          incomplete(base, i,
                     "the constant cannot be held (no encoding, or a value that does not fill it)");
          return false;
        }
      } else {
        incomplete(base, i, "The arguments for a bvflt type operation are incorrect ");
        return false;
      }
    }
    if (ncols == 1 && n->const_vxlmqxop_fltr2_node != nullptr) {
      n->predtype_vxlmqxop_fltr2_node = VXLMQXOP_FLTR_PREDTYPE_COL_CONST_COMPARE;
    } else if (ncols == 2) {
      n->predtype_vxlmqxop_fltr2_node = VXLMQXOP_FLTR_PREDTYPE_COL_COL_COMPARE;
    } else {
      incomplete(base, i, "The arguments for a bvflt type operation are incorrect ");
      return false;
    }
    return true;
  }
  if (is_connective(op)) {
    ub4 found[2] = {~0u, ~0u};
    for (ub4 k = 0; k < 2 && nargs == 2; k++) {
      const vxloqc_opn_t *arg = opt->args_vxloqc_opt_t[k];
      // The operand is an earlier node's result.
      for (ub4 j = 0; j < i && arg != nullptr; j++)
        if (reinterpret_cast<const vxloqc_opn_t *>(nodes[j]) == arg) found[k] = j;
    }
    if (nargs != 2 || found[0] == ~0u || found[1] == ~0u) {
      incomplete(base, i, "The arguments for a bexpr type operation are incorrect ");
      return false;
    }
    n->in1_vxlmqxop_fltr2_node = result_of(found[0]);
    n->in2_vxlmqxop_fltr2_node = result_of(found[1]);
    n->predtype_vxlmqxop_fltr2_node = VXLMQXOP_FLTR_PREDTYPE_COL_COL_BINARY;
    return true;
  }
  if (op == kOpIsNull || op == kOpNotNull) {
    const vxloqc_opn_t *arg = nargs == 1 ? opt->args_vxloqc_opt_t[0] : nullptr;
    if (arg == nullptr || arg->type_vxloqc_opn_t != VXLOQC_OPN_TYPE_COL ||
        reinterpret_cast<const vxloqc_colref_t *>(arg)->ref_vxloqc_colref_t == nullptr) {
      incomplete(base, i, "Currently, we support 'IS NULL' and 'IS NOT NULL' on a single column.",
                 true);
      return false;
    }
    n->in1_vxlmqxop_fltr2_node =
        column_of(reinterpret_cast<const vxloqc_colref_t *>(arg)->ref_vxloqc_colref_t);
    n->predtype_vxlmqxop_fltr2_node =
        op == kOpIsNull ? VXLMQXOP_FLTR_PREDTYPE_COL_IS_NULL : VXLMQXOP_FLTR_PREDTYPE_COL_NOT_NULL;
    return true;
  }
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "Filter (operator %u), node %u: operation %u is not a filter operation",
              static_cast<ub4>(base->opid_vxlmqxop_args_t), i, op);
  return false;
}

// Stops the operator: every later call commits its input tiles without writing.
void fail(vxlmqxop_fltr2_st_t *st, vxlmqxop_args_t *a, ub4 node, const char *what) {
  if (!st->failed_vxlmqxop_fltr2_st)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Filter (operator %u) stopped at node %u: %s",
                static_cast<ub4>(a->opid_vxlmqxop_args_t), node, what);
  st->failed_vxlmqxop_fltr2_st = TRUE;
}

// A signed or unsigned integer of width bytes as a 128-bit value.
__int128 read_int(const ub1 *p, ub4 w, bool is_signed) {
  ub8 u = 0;
  memcpy(&u, p, w);
  if (!is_signed || w == 8)
    return is_signed ? static_cast<__int128>(static_cast<sb8>(u)) : static_cast<__int128>(u);
  const ub8 sign = 1ull << (8 * w - 1);
  return static_cast<__int128>(static_cast<sb8>((u ^ sign) - sign));
}

// The constant brought exactly to the column's encoding e1 in the node's constant column;
// false when it cannot be.
bool scale_const(vxlmqxop_fltr2_st_t *st, vxlmqxop_fltr2_const_t *k, const vxlotp_ehs *e1) {
  vxlmqx_col_t *v = &k->val_vxlmqxop_fltr2_const;
  const vxlotp_ehs *ke = k->ehs_vxlmqxop_fltr2_const;
  const ub1 *src = original(k);
  v->encstack_vxlmqx_col = const_cast<vxlotp_ehs *>(e1);
  if (vxlotp_ehs_is_var(ke)) {
    // A string against a string column: compared under the column's collation.
    if (!vxlotp_ehs_is_var(e1)) return false;
    v->charset_vxlmqx_col = vxlostr_get_charset_by_id(vxlotp_ehs_var(e1)->charset_id_vxlotp_eh_var);
    return true;
  }
  if (k->isnull_vxlmqxop_fltr2_const) return true;  // no value is read
  const ub4 ktype = top_type(ke), ctype = top_type(e1);
  const ub4 kw = ke->width_vxlotp_ehs / 8, cw = e1->width_vxlotp_ehs / 8;
  if (cw == 0 || cw > kConstBytes) return false;
  boolean eq = FALSE;
  if (vxlotp_ehs_eq(&eq, ke, e1) == OK_VXLOCOT_RET && eq) {
    memcpy(v->data_vxlmqx_col, src, cw);
    return true;
  }
  if (ctype == VXLOTP_ETYPE_DICT) {
    memcpy(v->data_vxlmqx_col, src, kw < cw ? kw : cw);
    return kw == cw;
  }
  if (ctype == VXLOTP_ETYPE_DSB && (ktype == VXLOTP_ETYPE_DSB || ktype == VXLOTP_ETYPE_INTEGER)) {
    // An integer constant is a decimal of its width with exponent 0.
    vxlotp_eh_dsb from{};
    from.hdr_vxlotp_eh_dsb.type_vxlotp_eh = VXLOTP_ETYPE_DSB;
    from.width_vxlotp_eh_dsb = static_cast<vxlotp_dsbw>(kw);
    from.exp_vxlotp_eh_dsb =
        ktype == VXLOTP_ETYPE_DSB
            ? reinterpret_cast<const vxlotp_eh_dsb *>(ke->encs_vxlotp_ehs[0])->exp_vxlotp_eh_dsb
            : static_cast<vxlotp_dsbe>(0);
    if (ktype == VXLOTP_ETYPE_INTEGER &&
        reinterpret_cast<const vxlotp_eh_inum *>(ke->encs_vxlotp_ehs[0])->sign_vxlotp_eh_inum ==
            VXLOTP_INUM_UNSIGNED &&
        (src[kw - 1] & 0x80) != 0)
      return false;  // an unsigned value above the signed range of its width
    const auto *to = reinterpret_cast<const vxlotp_eh_dsb *>(e1->encs_vxlotp_ehs[0]);
    memset(st->const_val_scratch_vxlmqxop_fltr2_st, 0,
           sizeof(st->const_val_scratch_vxlmqxop_fltr2_st));
    vxlocot_ret_t rc;
    if (cw <= 8 && kw <= 8) {
      rc = vxlotp_convert_dsb(&from, to, src, st->const_val_scratch_vxlmqxop_fltr2_st, 1);
    } else {
      // The wide conversion reads the constant through a stack of its own form.
      alignas(8) ub1 stack[sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)]{};
      auto *fe = reinterpret_cast<vxlotp_ehs *>(stack);
      fe->nenc_vxlotp_ehs = 1;
      fe->width_vxlotp_ehs = 8 * kw;
      fe->encs_vxlotp_ehs[0] = ke->encs_vxlotp_ehs[0];
      ub1 in[kConstBytes + 8]{};
      memcpy(in, src, kw);
      rc = vxlmpr_convert_complex_dsb(fe, e1, in, st->const_val_scratch_vxlmqxop_fltr2_st, 1);
    }
    if (rc != OK_VXLOCOT_RET) return false;
    memcpy(v->data_vxlmqx_col, st->const_val_scratch_vxlmqxop_fltr2_st, cw);
    return true;
  }
  if (ctype == VXLOTP_ETYPE_INTEGER && ktype == VXLOTP_ETYPE_INTEGER && kw <= 8 && cw <= 8) {
    const bool ks =
        reinterpret_cast<const vxlotp_eh_inum *>(ke->encs_vxlotp_ehs[0])->sign_vxlotp_eh_inum !=
        VXLOTP_INUM_UNSIGNED;
    const bool cs =
        reinterpret_cast<const vxlotp_eh_inum *>(e1->encs_vxlotp_ehs[0])->sign_vxlotp_eh_inum !=
        VXLOTP_INUM_UNSIGNED;
    const __int128 x = read_int(src, kw, ks);
    const __int128 lo = cs ? -(static_cast<__int128>(1) << (8 * cw - 1)) : 0;
    const __int128 hi = cs ? (static_cast<__int128>(1) << (8 * cw - 1)) - 1
                           : (static_cast<__int128>(1) << (8 * cw)) - 1;
    if (x < lo || x > hi) return false;
    const ub8 u = static_cast<ub8>(x);
    memcpy(v->data_vxlmqx_col, &u, cw);
    return true;
  }
  if (ctype == VXLOTP_ETYPE_FLOATING && ktype == VXLOTP_ETYPE_FLOATING && (kw == 4 || kw == 8) &&
      (cw == 4 || cw == 8)) {
    double d = 0;
    if (kw == 4) {
      float f;
      memcpy(&f, src, 4);
      d = f;
    } else {
      memcpy(&d, src, 8);
    }
    if (cw == 8) {
      memcpy(v->data_vxlmqx_col, &d, 8);
      return true;
    }
    const float f = static_cast<float>(d);
    if (static_cast<double>(f) != d && d == d) return false;  // the float would round
    memcpy(v->data_vxlmqx_col, &f, 4);
    return true;
  }
  return false;
}

const char *op_family(vxlmqxop_fltr2_predtype_t p, bool var, ub4 op, bool wide) {
  switch (p) {
    case VXLMQXOP_FLTR_PREDTYPE_COL_CONST_COMPARE:
      if (var) return op == kOpLike ? "vxlmpr_like_noescape" : "vxlmpr_bvflt_vlen";
      return wide ? "vxlmpr_complex_dsb_bvflt" : "vxlmpr_bvflt";
    case VXLMQXOP_FLTR_PREDTYPE_COL_COL_COMPARE:
      if (var) return "vxlmpr_bvflt_col_col_vlen";
      return wide ? "vxlmpr_complex_dsb_bvflt_col_col" : "vxlmpr_bvflt_col_col";
    case VXLMQXOP_FLTR_PREDTYPE_COL_COL_BINARY:
      return "vxlmpr_bexpr";
    case VXLMQXOP_FLTR_PREDTYPE_COL_IS_NULL:
      return var ? "vxlmpr_isnull_vlen" : "vxlmpr_isnull";
    case VXLMQXOP_FLTR_PREDTYPE_COL_NOT_NULL:
      return var ? "vxlmpr_isnotnull_vlen" : "vxlmpr_isnotnull";
    default:
      return "none";
  }
}

// The current stack of a node's input column, or null.
const vxlotp_ehs *input_enc(vxlmqxop_fltr2_st_t *st, const vxlmqxra2_read_info_t *info, ub4 node,
                            ub4 which) {
  const ub4 pos = st->in_ra_colid_vxlmqxop_fltr2_st[2 * node + which];
  return pos != ~0u && info->enc_vxlmqxra2_read_info != nullptr ? info->enc_vxlmqxra2_read_info[pos]
                                                                : nullptr;
}

// The kernel of a node comparing a column with a constant; false (the node failed) when the
// constant cannot be compared.
bool const_compare_fp(vxlmqxop_fltr2_st_t *st, vxlmqxop_args_t *base, vxlmpr_ctx_t *ctx,
                      const vxlmqxop_fltr2_node_t *n, vxlmqxop_fltr2_prst_t *pr, ub4 i,
                      const vxlotp_ehs *e1, vxlmpr_dtype d1, bool var, bool wide,
                      vxlmqxop_fltr2_fp *fp) {
  const ub4 op = n->op_vxlmqxop_fltr2_node;
  const vxlmqxop_fltr2_const_t *k = n->const_vxlmqxop_fltr2_node;
  const bool nullable = vxlotp_ehs_has_nulls(e1) || k->isnull_vxlmqxop_fltr2_const;
  if (var) {
    // LIKE by bytes (1- and 2-byte lengths only; its pattern's length must be one
    // such length), every other operation a collation comparison (NOT LIKE has none).
    const ub4 ltype = static_cast<ub4>(d1) - VXLMPR_DTYPE_VLEN_LATYPE_UB1;
    if (op == kOpLike && ltype < 2 && !k->isnull_vxlmqxop_fltr2_const &&
        k->val_vxlmqxop_fltr2_const.len_data_vxlmqx_col >= (ltype == 0 ? 0xFFu : 0xFFFFu)) {
      fail(st, base, i, "the LIKE pattern is longer than the column's lengths can say");
      return false;
    }
    *fp = op == kOpLike
              ? vxlmpr_like_noescape_fp_get(ctx, ltype)
              : vxlmpr_bvflt_vlen_fp_get(ctx, d1, static_cast<vxloqc_opt_type>(op),
                                         nullable ? 1 : 0, k->isnull_vxlmqxop_fltr2_const ? 1 : 0);
    pr->maybe_null_vxlmqxop_fltr2_prst = op != VXLOQC_OPT_TYPE_NSEQ && nullable ? TRUE : FALSE;
    return true;
  }
  if (op == kOpLike || op == kOpNotLike) return true;  // LIKE is for strings only
  *fp = wide ? vxlmpr_complex_dsb_bvflt_fp_get(ctx, d1, static_cast<vxloqc_opt_type>(op))
             : vxlmpr_bvflt_fp_get(ctx, d1, static_cast<vxloqc_opt_type>(op), nullable ? 1 : 0);
  pr->maybe_null_vxlmqxop_fltr2_prst = op != VXLOQC_OPT_TYPE_NSEQ && nullable ? TRUE : FALSE;
  return true;
}

// Every node's kernel for the input's current encodings.
void select_pr(vxlmqxop_fltr2_args_t *a, vxlmqxop_fltr2_st_t *st,
               const vxlmqxra2_read_info_t *info) {
  vxlmqxop_args_t *base = &a->base_vxlmqxop_fltr2_args;
  vxlmpr_ctx_t *ctx = nullptr;
  vxlmpr_get_ctx(&ctx);
  for (ub4 i = 0; i < a->num_nodes_vxlmqxop_fltr2_args && !st->failed_vxlmqxop_fltr2_st; i++) {
    vxlmqxop_fltr2_node_t *n = &a->flt_node_vxlmqxop_fltr2_args[i];
    vxlmqxop_fltr2_prst_t *pr = &st->pr_vxlmqxop_fltr2_st[i];
    const ub4 op = n->op_vxlmqxop_fltr2_node;
    const vxlmqxop_fltr2_predtype_t p = n->predtype_vxlmqxop_fltr2_node;
    pr->predtype_vxlmqxop_fltr2_prst = p;
    pr->fp_vxlmqxop_fltr2_prst = nullptr;
    pr->maybe_null_vxlmqxop_fltr2_prst = FALSE;
    const vxlotp_ehs *e1 = nullptr;
    if (p != VXLMQXOP_FLTR_PREDTYPE_COL_COL_BINARY) {
      e1 = input_enc(st, info, i, 0);
      if (vxlotp_ehs_top(e1) == nullptr) {
        fail(st, base, i, "the input column has no encoding");
        return;
      }
    }
    const vxlmpr_dtype d1 = e1 != nullptr ? vxlmpr_dtype_get_from_enc_or_end(e1) : VXLMPR_DTYPE_UB8;
    const bool var = e1 != nullptr && vxlotp_ehs_is_var(e1);
    bool wide = e1 != nullptr && e1->width_vxlotp_ehs > 64;
    if (d1 == VXLMPR_DTYPE_END) {
      fail(st, base, i, "the input column's encoding has no kernel type");
      return;
    }
    vxlmqxop_fltr2_fp fp = nullptr;
    if (ctx != nullptr) {
      switch (p) {
        case VXLMQXOP_FLTR_PREDTYPE_COL_CONST_COMPARE:
          if (!const_compare_fp(st, base, ctx, n, pr, i, e1, d1, var, wide, &fp)) return;
          break;
        case VXLMQXOP_FLTR_PREDTYPE_COL_COL_BINARY: {
          const boolean m1 =
              st->pr_vxlmqxop_fltr2_st[n->in1_vxlmqxop_fltr2_node.colid_vxlmqxop_fltr2_io_col]
                  .maybe_null_vxlmqxop_fltr2_prst;
          const boolean m2 =
              st->pr_vxlmqxop_fltr2_st[n->in2_vxlmqxop_fltr2_node.colid_vxlmqxop_fltr2_io_col]
                  .maybe_null_vxlmqxop_fltr2_prst;
          if (op == VXLOQC_OPT_TYPE_XOR && (m1 || m2)) {
            fail(st, base, i,
                 "an XOR operand may be NULL, which its bits cannot tell apart from FALSE");
            return;
          }
          fp = vxlmpr_bexpr_fp_get(ctx, VXLMPR_DTYPE_UB8, static_cast<vxloqc_opt_type>(op), 0, 0);
          pr->maybe_null_vxlmqxop_fltr2_prst = m1 || m2 ? TRUE : FALSE;
          break;
        }
        case VXLMQXOP_FLTR_PREDTYPE_COL_IS_NULL:
          fp = var ? vxlmpr_isnull_vlen_fp_get(ctx, d1, vxlotp_ehs_has_nulls(e1) ? 1 : 0)
                   : vxlmpr_isnull_fp_get(ctx, d1);
          break;
        case VXLMQXOP_FLTR_PREDTYPE_COL_NOT_NULL:
          fp = var ? vxlmpr_isnotnull_vlen_fp_get(ctx, d1, vxlotp_ehs_has_nulls(e1) ? 1 : 0)
                   : vxlmpr_isnotnull_fp_get(ctx, d1);
          break;
        case VXLMQXOP_FLTR_PREDTYPE_COL_COL_COMPARE: {
          // The two types as the columns stand (no exponent is aligned); the second is the
          // first's when the two stacks are equal.
          const vxlotp_ehs *e2 = input_enc(st, info, i, 1);
          if (vxlotp_ehs_top(e2) == nullptr) {
            fail(st, base, i, "the second input column has no encoding");
            return;
          }
          boolean same = FALSE;
          const vxlmpr_dtype d2 = vxlotp_ehs_eq(&same, e1, e2) == OK_VXLOCOT_RET && same
                                      ? d1
                                      : vxlmpr_dtype_get_from_enc_or_end(e2);
          wide = wide || e2->width_vxlotp_ehs > 64;
          const auto clause = static_cast<vxloqc_opt_type>(op);
          if (var || vxlotp_ehs_is_var(e2)) {
            // Two strings, under the first column's collation.
            if (var && vxlotp_ehs_is_var(e2))
              fp = vxlmpr_bvflt_col_col_vlen_fp_get(ctx, d1, d2, clause,
                                                    vxlotp_ehs_has_nulls(e1) ? 1 : 0,
                                                    vxlotp_ehs_has_nulls(e2) ? 1 : 0);
            pr->maybe_null_vxlmqxop_fltr2_prst =
                op != VXLOQC_OPT_TYPE_NSEQ && (vxlotp_ehs_has_nulls(e1) || vxlotp_ehs_has_nulls(e2))
                    ? TRUE
                    : FALSE;
            break;
          }
          fp = wide ? vxlmpr_complex_dsb_bvflt_col_col_fp_get(ctx, d1, d2, clause)
                    : vxlmpr_bvflt_col_col_fp_get(ctx, d1, d2, clause);
          pr->maybe_null_vxlmqxop_fltr2_prst =
              op != VXLOQC_OPT_TYPE_NSEQ && (vxlotp_ehs_has_nulls(e1) || vxlotp_ehs_has_nulls(e2))
                  ? TRUE
                  : FALSE;
          break;
        }
        default:
          break;
      }
    }
    if (fp == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Filter (operator %u), node %u: no %s kernel for operation %u over type %u "
                  "(family not built yet, or "
                  "no kernel for these axis values)",
                  static_cast<ub4>(base->opid_vxlmqxop_args_t), i, op_family(p, var, op, wide), op,
                  static_cast<ub4>(d1));
      fail(st, base, i, "a kernel is missing");
      return;
    }
    if (p == VXLMQXOP_FLTR_PREDTYPE_COL_CONST_COMPARE &&
        !scale_const(st, n->const_vxlmqxop_fltr2_node, e1)) {
      fail(st, base, i, "the constant cannot be brought exactly to its column's encoding");
      return;
    }
    pr->fp_vxlmqxop_fltr2_prst = fp;
  }
  if (st->failed_vxlmqxop_fltr2_st) return;
  st->pr_init_vxlmqxop_fltr2_st = TRUE;
  if (vxlmqxra2_write_set_encoding(st->out_ra_vxlmqxop_fltr2_st, st->encs_vxlmqxop_fltr2_st, 0) !=
      RT_OK)
    fail(st, base, 0, "the output relation refuses the bit-vector encoding");
}

vxlmqx_col_t *operand(vxlmqxop_fltr2_st_t *st, vxlmqx_col_t *tile,
                      const vxlmqxop_fltr2_io_col_t *io, ub4 node, ub4 which) {
  if (io->coltype_vxlmqxop_fltr2_io_col == VXLMQXOP_FLTR_COLTYPE_INTERMEDIATE_TMPCOL)
    return &st->sbuf_vxlmqxop_fltr2_st[io->colid_vxlmqxop_fltr2_io_col];
  return &tile[st->in_ra_colid_vxlmqxop_fltr2_st[2 * node + which]];
}

// Runs every node over the tile and writes the last node's bits to the output column.
vxlmqxop_status_t run_tile(vxlmqxop_fltr2_args_t *a, vxlmqxop_fltr2_st_t *st, vxlmqx_col_t *tile,
                           ub4 nrows) {
  vxlmqxop_status_t s = 0;
  const ub4 nn = a->num_nodes_vxlmqxop_fltr2_args;
  for (ub4 i = 0; i < nn; i++) {
    vxlmqxop_fltr2_node_t *n = &a->flt_node_vxlmqxop_fltr2_args[i];
    vxlmqx_col_t *in1 = operand(st, tile, &n->in1_vxlmqxop_fltr2_node, i, 0);
    vxlmqx_col_t *in2 =
        n->const_vxlmqxop_fltr2_node != nullptr
            ? &n->const_vxlmqxop_fltr2_node->val_vxlmqxop_fltr2_const
        : n->predtype_vxlmqxop_fltr2_node == VXLMQXOP_FLTR_PREDTYPE_COL_COL_BINARY ||
                n->predtype_vxlmqxop_fltr2_node == VXLMQXOP_FLTR_PREDTYPE_COL_COL_COMPARE
            ? operand(st, tile, &n->in2_vxlmqxop_fltr2_node, i, 1)
            : nullptr;
    s |=
        vxlmqxop_kernel_status(&a->base_vxlmqxop_fltr2_args, "Filter", "the kernel of predicate", i,
                               st->pr_vxlmqxop_fltr2_st[i].fp_vxlmqxop_fltr2_prst(
                                   in1, in2, nullptr, &st->sbuf_vxlmqxop_fltr2_st[i], nrows));
  }
  vxlmqx_col_t *out = nullptr;
  vxlmqxra2_write_info_t *wi = vxlmqxra2_write_get_tiles(st->out_ra_vxlmqxop_fltr2_st, &out, 0);
  if (wi == nullptr || out == nullptr || out->data_vxlmqx_col == nullptr ||
      wi->n_rows_vxlmqxra2_write_info < nrows) {
    fail(st, &a->base_vxlmqxop_fltr2_args, nn - 1, "no output tile for the input's rows");
    return s | VXLMQXOP_STATUS_ERROR;
  }
  const ub4 bytes = (nrows + 7) / 8;
  memcpy(out->data_vxlmqx_col, st->sbuf_vxlmqxop_fltr2_st[nn - 1].data_vxlmqx_col, bytes);
  if (nrows % 8 != 0) out->data_vxlmqx_col[bytes - 1] &= static_cast<ub1>((1u << (nrows % 8)) - 1);
  out->has_nulls_vxlmqx_col = FALSE;
  vxlmqxra2_write_commit(st->out_ra_vxlmqxop_fltr2_st, nrows, 0);
  return s;
}

}  // namespace

ub4 vxlmqxop_fltr2_get_args_size() {
  return static_cast<ub4>(sizeof(vxlmqxop_fltr2_args_t));
}

ub1 vxlmqxop_fltr2_create_args(vxlmqxop_args_t *opargs, vxloqc_phyopt_t *plan_op) {
  vxlmqxop_fltr2_args_t *a = as_args(opargs);
  auto *f = reinterpret_cast<vxloqc_fltr_t *>(plan_op);
  vxlmrtms_t *al = opargs->allocator_vxlmqxop_args_t;
  a->ma_vxlmqxop_fltr2_args = {vxlmqxop_ma_alloc, vxlmqxop_ma_free, nullptr, nullptr, al};
  a->phy_type_vxlmqxop_fltr2_args = plan_op->type_vxloqc_phyopt_t;
  a->n_in_cols_vxlmqxop_fltr2_args = plan_op->old_nip_vxloqc_phyopt_t;
  a->n_out_cols_vxlmqxop_fltr2_args = plan_op->nop_vxloqc_phyopt_t;
  vxloqc_opt_t **nodes = f->optarray_execordr_vxloqc_fltr_t;
  ub4 n = 0;
  // The list ends at its count or at a null entry; later loops walk what was translated.
  while (nodes != nullptr && n < f->nopts_vxloqc_fltr_t && nodes[n] != nullptr) n++;
  if (n == 0) {
    incomplete(opargs, 0, "the predicate has no operation");
    return 1;
  }
  a->num_nodes_vxlmqxop_fltr2_args = n;
  a->flt_node_vxlmqxop_fltr2_args = static_cast<vxlmqxop_fltr2_node_t *>(
      vxlmqxop_zalloc(al, sizeof(vxlmqxop_fltr2_node_t) * n, "filter2:op_nodes"));
  if (a->flt_node_vxlmqxop_fltr2_args == nullptr) return 1;
  bool complete = true;
  for (ub4 i = 0; i < n; i++) complete &= translate(a, al, nodes, i);
  if (!complete) return 1;
  a->flt_node_vxlmqxop_fltr2_args[n - 1].out_vxlmqxop_fltr2_node.coltype_vxlmqxop_fltr2_io_col =
      VXLMQXOP_FLTR_COLTYPE_OUTPUT_TMPCOL;
  return 0;
}

ub1 vxlmqxop_fltr2_open(vxlmqxop_args_t *opargs, void **state) {
  vxlmqxop_fltr2_args_t *a = as_args(opargs);
  vxlmrtms_t *al = opargs->allocator_vxlmqxop_args_t;
  const ub4 nn = a->num_nodes_vxlmqxop_fltr2_args;
  *state = nullptr;
  if (opargs->n_in_relacs_vxlmqxop_args_t != 1 || opargs->n_out_relacs_vxlmqxop_args_t != 1 ||
      opargs->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t == nullptr ||
      opargs->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t == nullptr) {
    incomplete(opargs, 0, "the operator needs one input and one output relation");
    return 1;
  }
  vxlmqxra2_t *in = opargs->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  vxlmqxra2_t *out = opargs->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  vxlglog_log(VXLGLOG_TRACE, VXLGLOG_QEXEC_COMP,
              "=== FILT : Setup ( input = %d cols, output = %d cols)",
              static_cast<int>(in->n_cols_vxlmqxra2), static_cast<int>(out->n_cols_vxlmqxra2));
  if (out->n_cols_vxlmqxra2 < 1 || out->n_rows_vxlmqxra2 < in->n_rows_vxlmqxra2) {
    incomplete(opargs, 0, "the output tiles cannot hold the input's rows");
    return 1;
  }
  auto *st = static_cast<vxlmqxop_fltr2_st_t *>(
      vxlmqxop_zalloc(al, sizeof(vxlmqxop_fltr2_st_t), "filter2:state"));
  if (st == nullptr) return 1;
  st->in_ra_vxlmqxop_fltr2_st = in;
  st->out_ra_vxlmqxop_fltr2_st = out;
  st->n_in_rows_vxlmqxop_fltr2_st = in->n_rows_vxlmqxra2;
  st->n_sbuf_vxlmqxop_fltr2_st = nn;
  st->n_filter_pr_vxlmqxop_fltr2_st = nn;
  st->sbuf_vxlmqxop_fltr2_st =
      static_cast<vxlmqx_col_t *>(vxlmqxop_zalloc(al, sizeof(vxlmqx_col_t) * nn, "filter2:sbuf"));
  st->pr_vxlmqxop_fltr2_st = static_cast<vxlmqxop_fltr2_prst_t *>(
      vxlmqxop_zalloc(al, sizeof(vxlmqxop_fltr2_prst_t) * nn, "filter2:primitive_ptrs"));
  st->in_ra_colid_vxlmqxop_fltr2_st =
      static_cast<ub4 *>(vxlmqxop_zalloc(al, sizeof(ub4) * 2 * nn, "filter2:in_ra_colid"));
  st->encs_vxlmqxop_fltr2_st = static_cast<vxlotp_ehs **>(
      vxlmqxop_zalloc(al, sizeof(void *) * out->n_cols_vxlmqxra2, "filter2:encs"));
  if (st->sbuf_vxlmqxop_fltr2_st == nullptr || st->pr_vxlmqxop_fltr2_st == nullptr ||
      st->in_ra_colid_vxlmqxop_fltr2_st == nullptr || st->encs_vxlmqxop_fltr2_st == nullptr)
    return 1;
  // The output stack: one bit-vector header of one bit without NULLs.
  vxlotp_ehs *bv = nullptr;
  vxlotp_eh *h = vxlotp_eh_alloc(VXLOTP_ETYPE_BV, &a->ma_vxlmqxop_fltr2_args);
  if (h == nullptr || vxlotp_ehs_create(&bv, 1, &a->ma_vxlmqxop_fltr2_args) != OK_VXLOCOT_RET ||
      bv == nullptr)
    return 1;
  h->type_vxlotp_eh = VXLOTP_ETYPE_BV;
  h->has_nulls_vxlotp_eh = FALSE;
  bv->encs_vxlotp_ehs[0] = h;
  bv->width_vxlotp_ehs = 1;
  st->bv_enc_vxlmqxop_fltr2_st = bv;
  for (ub4 c = 0; c < out->n_cols_vxlmqxra2; c++) st->encs_vxlmqxop_fltr2_st[c] = bv;
  // Node results in whole 64-bit words of the tile's capacity: the filter kernels write words.
  const ub8 words = (static_cast<ub8>(st->n_in_rows_vxlmqxop_fltr2_st) + 63) / 64;
  for (ub4 i = 0; i < nn; i++) {
    vxlmqx_col_t *c = &st->sbuf_vxlmqxop_fltr2_st[i];
    c->data_vxlmqx_col =
        static_cast<ub1 *>(vxlmqxop_zalloc(al, words * 8 + 8, "filter2:scratch_column"));
    if (c->data_vxlmqx_col == nullptr) return 1;
    c->len_data_vxlmqx_col = static_cast<ub4>(words * 8);
    c->encstack_vxlmqx_col = bv;
    c->has_nulls_vxlmqx_col = FALSE;
    // Input columns to tile positions.
    const vxlmqxop_fltr2_node_t *n = &a->flt_node_vxlmqxop_fltr2_args[i];
    const vxlmqxop_fltr2_io_col_t *ios[2] = {&n->in1_vxlmqxop_fltr2_node,
                                             &n->in2_vxlmqxop_fltr2_node};
    for (ub4 w = 0; w < 2; w++) {
      st->in_ra_colid_vxlmqxop_fltr2_st[2 * i + w] = ~0u;
      if (ios[w]->coltype_vxlmqxop_fltr2_io_col != VXLMQXOP_FLTR_COLTYPE_INPUT_RELCOL) continue;
      ub4 k = 0;
      while (k < in->n_coltype_cols_vxlmqxra2 &&
             in->cols_vxlmqxra2[k].cid_vxlmqxra2_column != ios[w]->colid_vxlmqxop_fltr2_io_col)
        k++;
      if (k == in->n_coltype_cols_vxlmqxra2) {
        incomplete(opargs, i, "a column of the predicate is in no input relation");
        return 1;
      }
      st->in_ra_colid_vxlmqxop_fltr2_st[2 * i + w] = k;
    }
  }
  *state = st;
  return 0;
}

vxlmqxop_status_t vxlmqxop_fltr2_produce(vxlmqxop_args_t *opargs, void *state) {
  vxlmqxop_fltr2_args_t *a = as_args(opargs);
  auto *st = static_cast<vxlmqxop_fltr2_st_t *>(state);
  vxlmqx_col_t *tile = nullptr;
  auto on_flags = [&](vxlmqxra2_read_info_t *info, vxlmqxop_status_t *) {
    if (!info->reeval_encoding_vxlmqxra2_read_info || st->failed_vxlmqxop_fltr2_st) return;
    st->pr_init_vxlmqxop_fltr2_st = FALSE;
    // An empty flagged tile brings no encodings: the kernels wait for the next one.
    if (info->enc_vxlmqxra2_read_info != nullptr) select_pr(a, st, info);
  };
  auto on_rows = [&](vxlmqxra2_read_info_t *info, vxlmqxop_status_t *status) {
    const ub4 nrows = info->n_rows_vxlmqxra2_read_info;
    if (nrows == 0 || st->failed_vxlmqxop_fltr2_st) return;
    if (!st->pr_init_vxlmqxop_fltr2_st && info->enc_vxlmqxra2_read_info != nullptr)
      select_pr(a, st, info);
    if (!st->pr_init_vxlmqxop_fltr2_st || tile == nullptr)
      fail(st, opargs, 0, "rows came before their encoding");
    if (nrows > st->n_in_rows_vxlmqxop_fltr2_st)
      fail(st, opargs, 0, "a tile holds more rows than its capacity");
    if (!st->failed_vxlmqxop_fltr2_st) *status |= run_tile(a, st, tile, nrows);
  };
  return vxlmqxop_read_loop(st->in_ra_vxlmqxop_fltr2_st, &tile, nullptr, on_flags,
                            vxlmqxop_read_keep_yield_tile, on_rows,
                            [&] { return st->failed_vxlmqxop_fltr2_st != FALSE; });
}

ub1 vxlmqxop_fltr2_close(vxlmqxop_args_t *, void *) {
  vxlglog_log(VXLGLOG_TRACE, VXLGLOG_QEXEC_COMP, "=== FILT : Close ");
  return 0;
}

const vxlmqxop_t vxlmqxop_fltr2 = {
    VXLMQXOP_TYPE_FILTER2,
    vxlmqxop_fltr2_open,
    vxlmqxop_fltr2_produce,
    vxlmqxop_fltr2_close,
    vxlmqxop_fltr2_create_args,
    vxlmqxop_fltr2_get_args_size,
    nullptr,
};
