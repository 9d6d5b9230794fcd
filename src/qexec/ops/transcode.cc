// The transcode operator: per tile, every output column is its input column rescaled to the
// planned decimal form (scale columns) or copied as it is (copy columns).
//
// Choices that keep results right:
//   - a scale column reads the input exponent of the current input stack at every encoding
//     change, also when the stack keeps its shape and only its exponent moves: the kernel and
//     the output stack are kept, the values are rescaled from the exponent they have;
//   - a scale column's output stack is one DSB header whose NULL flag follows the input's, so
//     NULL rows of an integer input stay NULL;
//   - a copy column follows its input's encoding at every change instead of keeping the
//     first kernel;
//   - an input column with NULLs bound for an output column that holds none stops the
//     operator with ERROR instead of turning its NULL rows into values;
//   - every kernel status reaches the query (OUT_OF_RANGE for an overflowing rescale).
#include "qexec/ops/transcode.h"

#include <cstring>

#include "base/logging.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/task/operator_support.h"

namespace {

vxlmqxop_transcode2_args_t *as_args(vxlmqxop_args_t *a) {
  return reinterpret_cast<vxlmqxop_transcode2_args_t *>(a);
}

bool valid_width(ub4 w) {
  return w == 1 || w == 2 || w == 4 || w == 8 || w == 16 || w == 32;
}

ub1 refuse(vxlmqxop_args_t *a, ub4 col, const char *what) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Transcode (operator %u), column %u: %s",
              static_cast<ub4>(a->opid_vxlmqxop_args_t), col, what);
  return 1;
}

// Stops the operator: every later call commits its input tiles without writing.
void fail(vxlmqxop_transcode2_state_t *st, vxlmqxop_args_t *a, ub4 col, const char *what) {
  if (!st->failed_vxlmqxop_transcode2_state)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Transcode (operator %u) stopped at column %u: %s",
                static_cast<ub4>(a->opid_vxlmqxop_args_t), col, what);
  st->failed_vxlmqxop_transcode2_state = TRUE;
}

// The first DSB or INTEGER header of a stack, or null.
const vxlotp_eh *first_numeric(const vxlotp_ehs *e) {
  if (e == nullptr) return nullptr;
  for (ub4 h = 0; h < e->nenc_vxlotp_ehs; h++) {
    const vxlotp_eh *eh = e->encs_vxlotp_ehs[h];
    if (eh != nullptr &&
        (eh->type_vxlotp_eh == VXLOTP_ETYPE_DSB || eh->type_vxlotp_eh == VXLOTP_ETYPE_INTEGER))
      return eh;
  }
  return nullptr;
}

// The input exponent: the first DSB header's, 0 when an INTEGER header comes first.
bool input_exponent(const vxlotp_ehs *e, vxlotp_dsbe *exp, ub4 *width) {
  const vxlotp_eh *eh = first_numeric(e);
  if (eh == nullptr) return false;
  if (eh->type_vxlotp_eh == VXLOTP_ETYPE_DSB) {
    const auto *d = reinterpret_cast<const vxlotp_eh_dsb *>(eh);
    *exp = d->exp_vxlotp_eh_dsb;
    *width = d->width_vxlotp_eh_dsb;
  } else {
    *exp = static_cast<vxlotp_dsbe>(0);
    *width = reinterpret_cast<const vxlotp_eh_inum *>(eh)->width_vxlotp_eh_inum;
  }
  return true;
}

// The stack has the shape the column was built for: header count, total width and top header
// kind (the exponent may differ).
bool same_shape(const vxlotp_ehs *e, const vxlmqxop_transcode2_scalecol_state_t *cs) {
  return vxlotp_ehs_top(e) != nullptr &&
         e->nenc_vxlotp_ehs == cs->nenc_vxlmqxop_transcode2_scalecol_state &&
         e->width_vxlotp_ehs == cs->width_vxlmqxop_transcode2_scalecol_state &&
         static_cast<ub4>(e->encs_vxlotp_ehs[0]->type_vxlotp_eh) ==
             cs->top_vxlmqxop_transcode2_scalecol_state;
}

bool output_nullable(vxlmqxop_transcode2_state_t *st, ub4 i) {
  return st->out_ra2_vxlmqxop_transcode2_state->cols_vxlmqxra2[i].is_nullable_vxlmqxra2_column != 0;
}

// A scale column brought up to date with its input stack.
bool update_scale(vxlmqxop_transcode2_args_t *a, vxlmqxop_transcode2_state_t *st, ub4 i,
                  const vxlotp_ehs *in) {
  vxlmqxop_args_t *base = &a->base_vxlmqxop_transcode2_args;
  auto *cargs =
      reinterpret_cast<vxlmqxop_transcode2_scalecol_args_t *>(a->cols_vxlmqxop_transcode2_args[i]);
  auto *cs = reinterpret_cast<vxlmqxop_transcode2_scalecol_state_t *>(
      st->cols_vxlmqxop_transcode2_state[i]);
  const vxlotp_eh *top = vxlotp_ehs_top(in);
  if (top == nullptr ||
      (top->type_vxlotp_eh != VXLOTP_ETYPE_DSB && top->type_vxlotp_eh != VXLOTP_ETYPE_INTEGER)) {
    fail(st, base, i, "the input is neither a decimal nor an integer");
    return false;
  }
  vxlotp_dsbe inexp{};
  ub4 inwidth = 0;
  if (!input_exponent(in, &inexp, &inwidth)) {
    fail(st, base, i, "the input has no decimal or integer header");
    return false;
  }
  const boolean nulls = vxlotp_ehs_has_nulls(in);
  if (nulls && !output_nullable(st, i)) {
    fail(st, base, i, "the input has NULLs and the output column holds none");
    return false;
  }
  // The exponent is the input's own at every change; the kernel and stack only when the
  // shape or the NULL flag changed.
  st->in_dsbexp_vxlmqxop_transcode2_state[i] = inexp;
  st->dsbwidth_vxlmqxop_transcode2_state[i] = inwidth;
  vxlotp_ehs *out = st->encs_vxlmqxop_transcode2_state[i];
  if (cs->fp_vxlmqxop_transcode2_scalecol_state != nullptr && out != nullptr &&
      same_shape(in, cs) && vxlotp_ehs_has_nulls(out) == nulls)
    return true;
  if (out != nullptr) vxlotp_ehs_free(out, &a->ma_vxlmqxop_transcode2_args);
  st->encs_vxlmqxop_transcode2_state[i] = nullptr;
  const ub4 w = cargs->width_vxlmqxop_transcode2_args_args;
  // The rescaled values are plain decimals of the target width: one DSB header.
  vxlotp_ehs *e = nullptr;
  auto *h = reinterpret_cast<vxlotp_eh_dsb *>(
      vxlotp_eh_alloc(VXLOTP_ETYPE_DSB, &a->ma_vxlmqxop_transcode2_args));
  if (h == nullptr || vxlotp_ehs_create(&e, 1, &a->ma_vxlmqxop_transcode2_args) != OK_VXLOCOT_RET ||
      e == nullptr) {
    fail(st, base, i, "no memory for the output encoding");
    return false;
  }
  memset(h, 0, sizeof(*h));
  h->hdr_vxlotp_eh_dsb.type_vxlotp_eh = VXLOTP_ETYPE_DSB;
  h->hdr_vxlotp_eh_dsb.has_nulls_vxlotp_eh = nulls;
  h->width_vxlotp_eh_dsb = static_cast<vxlotp_dsbw>(w);
  h->exp_vxlotp_eh_dsb = cargs->exp_vxlmqxop_transcode2_args_args;
  e->encs_vxlotp_ehs[0] = &h->hdr_vxlotp_eh_dsb;
  e->width_vxlotp_ehs = 8 * w;
  st->encs_vxlmqxop_transcode2_state[i] = e;
  // The kernel: narrow targets by the signed type of their width, wide ones checked.
  vxlmpr_ctx_t *ctx = nullptr;
  vxlmpr_get_ctx(&ctx);
  const vxlmpr_dtype d1 = vxlmpr_dtype_get_from_enc_or_end(in);
  vxlmqxop_transcode2_scale_fp fp = nullptr;
  if (ctx != nullptr && d1 != VXLMPR_DTYPE_END) {
    switch (w) {
      case 1:
        fp = vxlmpr_scale_dsb_fp_get(ctx, d1, VXLMPR_DTYPE_SB1);
        break;
      case 2:
        fp = vxlmpr_scale_dsb_fp_get(ctx, d1, VXLMPR_DTYPE_SB2);
        break;
      case 4:
        fp = vxlmpr_scale_dsb_fp_get(ctx, d1, VXLMPR_DTYPE_SB4);
        break;
      case 8:
        fp = vxlmpr_scale_dsb_fp_get(ctx, d1, VXLMPR_DTYPE_SB8);
        break;
      case 16:
        fp = vxlmpr_complex_dsb_scale_fp_get(ctx, d1, VXLMPR_DTYPE_DSB16, TRUE);
        break;
      case 32:
        fp = vxlmpr_complex_dsb_scale_fp_get(ctx, d1, VXLMPR_DTYPE_DSB32, TRUE);
        break;
      default:
        break;
    }
  }
  if (fp == nullptr) {
    vxlglog_log(
        VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
        "Transcode (operator %u): no %s kernel from type %u to a %u-byte decimal (column %u)",
        static_cast<ub4>(base->opid_vxlmqxop_args_t),
        w > 8 ? "vxlmpr_complex_dsb_scale" : "vxlmpr_scale_dsb", static_cast<ub4>(d1), w, i);
    fail(st, base, i, "a rescale kernel is missing");
    return false;
  }
  cs->fp_vxlmqxop_transcode2_scalecol_state = fp;
  cs->nenc_vxlmqxop_transcode2_scalecol_state = in->nenc_vxlotp_ehs;
  cs->width_vxlmqxop_transcode2_scalecol_state = in->width_vxlotp_ehs;
  cs->top_vxlmqxop_transcode2_scalecol_state = in->encs_vxlotp_ehs[0]->type_vxlotp_eh;
  return true;
}

// A copy column brought up to date with its input stack.
bool update_copy(vxlmqxop_transcode2_args_t *a, vxlmqxop_transcode2_state_t *st, ub4 i,
                 const vxlotp_ehs *in) {
  vxlmqxop_args_t *base = &a->base_vxlmqxop_transcode2_args;
  auto *cs = reinterpret_cast<vxlmqxop_transcode2_copycol_state_t *>(
      st->cols_vxlmqxop_transcode2_state[i]);
  if (vxlotp_ehs_top(in) == nullptr) {
    fail(st, base, i, "the input column has no encoding");
    return false;
  }
  const boolean nulls = vxlotp_ehs_has_nulls(in);
  const bool nullable = output_nullable(st, i);
  if (nulls && !nullable) {
    fail(st, base, i, "the input has NULLs and the output column holds none");
    return false;
  }
  vxlotp_ehs *e = nullptr;
  if (vxlotp_ehs_cpy(&e, in, &a->ma_vxlmqxop_transcode2_args) != OK_VXLOCOT_RET || e == nullptr) {
    fail(st, base, i, "no memory for the output encoding");
    return false;
  }
  e->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh = nullable ? TRUE : FALSE;
  vxlmpr_ctx_t *ctx = nullptr;
  vxlmpr_get_ctx(&ctx);
  const vxlmpr_dtype d = vxlmpr_dtype_get_from_enc_or_end(in);
  const bool var = vxlotp_ehs_is_var(in);
  vxlmpr_copy_vlen_fp fp = nullptr;
  if (ctx != nullptr && d != VXLMPR_DTYPE_END)
    fp = vxlmpr_copy_vlen_fp_get(ctx, var ? 1 : 0, nulls ? 1 : 0, var ? VXLMPR_DTYPE_UB1 : d,
                                 var ? d : VXLMPR_DTYPE_VLEN_LATYPE_UB1);
  if (fp == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Transcode (operator %u): no vxlmpr_copy_vlen kernel for type %u (column %u)",
                static_cast<ub4>(base->opid_vxlmqxop_args_t), static_cast<ub4>(d), i);
    fail(st, base, i, "a copy kernel is missing");
    return false;
  }
  if (st->encs_vxlmqxop_transcode2_state[i] != nullptr)
    vxlotp_ehs_free(st->encs_vxlmqxop_transcode2_state[i], &a->ma_vxlmqxop_transcode2_args);
  st->encs_vxlmqxop_transcode2_state[i] = e;
  cs->fp_vxlmqxop_transcode2_copycol_state = fp;
  return true;
}

// Every column brought up to date with the input's current stacks, then the output's
// encodings set.
void reeval_encoding(vxlmqxop_transcode2_args_t *a, vxlmqxop_transcode2_state_t *st,
                     const vxlmqxra2_read_info_t *info) {
  vxlmqxop_args_t *base = &a->base_vxlmqxop_transcode2_args;
  for (ub4 i = 0; i < a->num_cols_vxlmqxop_transcode2_args && !st->failed_vxlmqxop_transcode2_state;
       i++) {
    const ub4 pos = a->cols_vxlmqxop_transcode2_args[i]->cidx_vxlmqxop_transcode_col_args;
    const vxlotp_ehs *in =
        info->enc_vxlmqxra2_read_info != nullptr ? info->enc_vxlmqxra2_read_info[pos] : nullptr;
    if (st->cols_vxlmqxop_transcode2_state[i]->type_vxlmqxop_transcode2_col_state ==
        VXLMQXOP_TRANSCODE_COL_SCALE)
      update_scale(a, st, i, in);
    else
      update_copy(a, st, i, in);
  }
  if (st->failed_vxlmqxop_transcode2_state) return;
  if (vxlmqxra2_write_set_encoding(st->out_ra2_vxlmqxop_transcode2_state,
                                   st->encs_vxlmqxop_transcode2_state, 0) != RT_OK)
    fail(st, base, 0, "the output relation refuses the encodings");
}

}  // namespace

ub1 vxlmqxop_transcode2_copy_pri_fp(vxlmqxop_transcode2_col_state_t *st, vxlmqx_col_t *in,
                                    vxlmqx_col_t *out, ub4 nrows, vxlotp_dsbe, vxlotp_dsbe) {
  return reinterpret_cast<vxlmqxop_transcode2_copycol_state_t *>(st)
      ->fp_vxlmqxop_transcode2_copycol_state(out, in, nrows);
}

ub1 vxlmqxop_transcode2_scale_dsb_pri_fp(vxlmqxop_transcode2_col_state_t *st, vxlmqx_col_t *in,
                                         vxlmqx_col_t *out, ub4 nrows, vxlotp_dsbe outexp,
                                         vxlotp_dsbe inexp) {
  return reinterpret_cast<vxlmqxop_transcode2_scalecol_state_t *>(st)
      ->fp_vxlmqxop_transcode2_scalecol_state(out, in, outexp, inexp, nrows);
}

ub4 vxlmqxop_transcode2_get_args_size() {
  return static_cast<ub4>(sizeof(vxlmqxop_transcode2_args_t));
}

ub1 vxlmqxop_transcode2_create_args(vxlmqxop_args_t *opargs, vxloqc_phyopt_t *plan_op) {
  vxlmqxop_transcode2_args_t *a = as_args(opargs);
  auto *tc = reinterpret_cast<vxloqc_transcode_t *>(plan_op);
  vxlmrtms_t *al = opargs->allocator_vxlmqxop_args_t;
  a->ma_vxlmqxop_transcode2_args = {vxlmqxop_ma_alloc, vxlmqxop_ma_free, nullptr, nullptr, al};
  if (plan_op->nop_vxloqc_phyopt_t < 1 || plan_op->op_vxloqc_phyopt_t == nullptr)
    return refuse(opargs, 0, "the plan has no output relation");
  const ub4 n = plan_op->op_vxloqc_phyopt_t[0].ncols_vxloqc_intrel_t;
  if (n == 0) return refuse(opargs, 0, "the output relation has no column");
  if (tc->arg_vxloqc_transcode_t == nullptr || tc->args_vxloqc_transcode_t < n)
    return refuse(opargs, 0, "the plan has fewer input-target pairs than output columns");
  a->num_cols_vxlmqxop_transcode2_args = n;
  a->cols_vxlmqxop_transcode2_args = static_cast<vxlmqxop_transcode2_col_args_t **>(
      vxlmqxop_zalloc(al, sizeof(void *) * n, "tc2:cols"));
  if (a->cols_vxlmqxop_transcode2_args == nullptr)
    return refuse(opargs, 0, "no memory for the columns");
  for (ub4 i = 0; i < n; i++) {
    const vxloqc_ip_target_pair_t *p = &tc->arg_vxloqc_transcode_t[i];
    const vxloqc_col_t *src = p->col_vxloqc_ip_target_pair_t.ref_vxloqc_colref_t;
    if (src == nullptr) return refuse(opargs, i, "the pair has no input column");
    if (p->trans_info_vxloqc_ip_target_pair_t == nullptr)
      return refuse(opargs, i, "the pair has no kind");
    const ub4 kind = p->trans_info_vxloqc_ip_target_pair_t->type_vxloqc_trans_info_t;
    vxlmqxop_transcode2_col_args_t *c = nullptr;
    if (kind == VXLOQC_TRANS_IP_TYPE_DSB) {
      const vxloqc_enc_t *enc = p->op_vxloqc_ip_target_pair_t.enc_vxloqc_col_t;
      if (enc == nullptr || enc->type_vxloqc_enc_t != VXLOQC_ENC_TYPE_DSB)
        return refuse(opargs, i, "a decimal target without a decimal encoding");
      const auto *d = reinterpret_cast<const vxloqc_dsb_enc_t *>(enc);
      if (!valid_width(d->width_vxloqc_dsb_enc_t))
        return refuse(opargs, i, "the target width is not 1, 2, 4, 8, 16 or 32 bytes");
      if (d->exp_vxloqc_dsb_enc_t < VXLOTP_DSBE_MIN || d->exp_vxloqc_dsb_enc_t > VXLOTP_DSBE_MAX)
        return refuse(opargs, i, "the target exponent is out of range");
      auto *s = static_cast<vxlmqxop_transcode2_scalecol_args_t *>(
          vxlmqxop_zalloc(al, sizeof(vxlmqxop_transcode2_scalecol_args_t), "tc2:scalecol_args"));
      if (s == nullptr) return refuse(opargs, i, "no memory for the column");
      s->exp_vxlmqxop_transcode2_args_args = static_cast<vxlotp_dsbe>(d->exp_vxloqc_dsb_enc_t);
      s->width_vxlmqxop_transcode2_args_args = static_cast<vxlotp_dsbw>(d->width_vxloqc_dsb_enc_t);
      c = &s->base_vxlmqxop_transcode2_scalecol_args;
      c->type_vxlmqxop_transcode2_col_args = VXLMQXOP_TRANSCODE_COL_SCALE;
    } else if (kind == VXLOQC_TRANS_IP_TYPE_PASS) {
      auto *s = static_cast<vxlmqxop_transcode2_copycol_args_t *>(
          vxlmqxop_zalloc(al, sizeof(vxlmqxop_transcode2_copycol_args_t), "tc2:copycol_args"));
      if (s == nullptr) return refuse(opargs, i, "no memory for the column");
      c = &s->base_vxlmqxop_transcode2_copycol_args;
      c->type_vxlmqxop_transcode2_col_args = VXLMQXOP_TRANSCODE_COL_COPY;
    } else if (kind == VXLOQC_TRANS_IP_TYPE_GDICT) {
      return refuse(opargs, i, "transcoding into global dictionary codes is not supported");
    } else {
      return refuse(opargs, i, "the pair's kind is unknown");
    }
    c->cidx_vxlmqxop_transcode_col_args = src->colid_vxloqc_col_t;
    a->cols_vxlmqxop_transcode2_args[i] = c;
  }
  return 0;
}

ub1 vxlmqxop_transcode2_open(vxlmqxop_args_t *opargs, void **state) {
  vxlmqxop_transcode2_args_t *a = as_args(opargs);
  vxlmrtms_t *al = opargs->allocator_vxlmqxop_args_t;
  // The operator's own allocator: it reports exhaustion with null, where the bounded scratch
  // allocator would stop the process.
  vxlmrtms_t *sc = al;
  const ub4 n = a->num_cols_vxlmqxop_transcode2_args;
  *state = nullptr;
  if (opargs->n_in_relacs_vxlmqxop_args_t != 1 || opargs->n_out_relacs_vxlmqxop_args_t != 1 ||
      opargs->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t == nullptr ||
      opargs->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t == nullptr)
    return refuse(opargs, 0, "the operator needs one input and one output relation");
  vxlmqxra2_t *in = opargs->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  vxlmqxra2_t *out = opargs->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  // The writer takes its encodings from the operator's list of n: a column more would be read
  // past it.
  if (out->n_cols_vxlmqxra2 < n || out->n_coltype_cols_vxlmqxra2 != n)
    return refuse(opargs, 0, "the output relation does not have the plan's columns");
  // Every input row of a tile is written to one output tile.
  if (out->n_rows_vxlmqxra2 < in->n_rows_vxlmqxra2)
    return refuse(opargs, 0, "the output tiles hold fewer rows than the input's");
  auto *st = static_cast<vxlmqxop_transcode2_state_t *>(
      vxlmqxop_zalloc(sc, sizeof(vxlmqxop_transcode2_state_t), "tc2:state"));
  if (st == nullptr) return refuse(opargs, 0, "no memory for the state");
  st->in_ra2_vxlmqxop_transcode2_state = in;
  st->out_ra2_vxlmqxop_transcode2_state = out;
  st->cols_vxlmqxop_transcode2_state = static_cast<vxlmqxop_transcode2_col_state_t **>(
      vxlmqxop_zalloc(sc, sizeof(void *) * n, "tc2:columns"));
  st->out_dsbexp_vxlmqxop_transcode2_state =
      static_cast<vxlotp_dsbe *>(vxlmqxop_zalloc(sc, sizeof(vxlotp_dsbe) * n, "tc2:out_dsbexp"));
  st->encs_vxlmqxop_transcode2_state =
      static_cast<vxlotp_ehs **>(vxlmqxop_zalloc(sc, sizeof(void *) * n, "tc2:encs"));
  st->in_dsbexp_vxlmqxop_transcode2_state =
      static_cast<vxlotp_dsbe *>(vxlmqxop_zalloc(sc, sizeof(vxlotp_dsbe) * n, "tc2:in_dsbexp"));
  st->dsbwidth_vxlmqxop_transcode2_state =
      static_cast<ub4 *>(vxlmqxop_zalloc(sc, sizeof(ub4) * n, "tc2:dsbwidth"));
  if (st->cols_vxlmqxop_transcode2_state == nullptr ||
      st->out_dsbexp_vxlmqxop_transcode2_state == nullptr ||
      st->encs_vxlmqxop_transcode2_state == nullptr ||
      st->in_dsbexp_vxlmqxop_transcode2_state == nullptr ||
      st->dsbwidth_vxlmqxop_transcode2_state == nullptr)
    return refuse(opargs, 0, "no memory for the state");
  for (ub4 i = 0; i < n; i++) {
    vxlmqxop_transcode2_col_args_t *c = a->cols_vxlmqxop_transcode2_args[i];
    // Column id to tile position; a column id found in no input column is refused.
    ub4 k = 0;
    while (k < in->n_coltype_cols_vxlmqxra2 &&
           in->cols_vxlmqxra2[k].cid_vxlmqxra2_column != c->cidx_vxlmqxop_transcode_col_args)
      k++;
    if (k == in->n_coltype_cols_vxlmqxra2)
      return refuse(opargs, i, "the input column is in no input relation");
    c->cidx_vxlmqxop_transcode_col_args = k;
    vxlmqxop_transcode2_col_state_t *cs = nullptr;
    if (c->type_vxlmqxop_transcode2_col_args == VXLMQXOP_TRANSCODE_COL_SCALE) {
      auto *s = static_cast<vxlmqxop_transcode2_scalecol_state_t *>(
          vxlmqxop_zalloc(sc, sizeof(vxlmqxop_transcode2_scalecol_state_t), "tc2:scalecol_state"));
      if (s == nullptr) return refuse(opargs, i, "no memory for the column state");
      cs = &s->base_vxlmqxop_transcode2_scalecol_state;
      cs->fp_primitive_vxlmqxop_transcode2_col_state = vxlmqxop_transcode2_scale_dsb_pri_fp;
      st->out_dsbexp_vxlmqxop_transcode2_state[i] =
          reinterpret_cast<vxlmqxop_transcode2_scalecol_args_t *>(c)
              ->exp_vxlmqxop_transcode2_args_args;
    } else if (c->type_vxlmqxop_transcode2_col_args == VXLMQXOP_TRANSCODE_COL_COPY) {
      auto *s = static_cast<vxlmqxop_transcode2_copycol_state_t *>(
          vxlmqxop_zalloc(sc, sizeof(vxlmqxop_transcode2_copycol_state_t), "tc2:copy_col_state"));
      if (s == nullptr) return refuse(opargs, i, "no memory for the column state");
      cs = &s->base_vxlmqxop_transcode2_copycol_state;
      cs->fp_primitive_vxlmqxop_transcode2_col_state = vxlmqxop_transcode2_copy_pri_fp;
    } else {
      return refuse(opargs, i, "the column kind is not supported");
    }
    cs->type_vxlmqxop_transcode2_col_state = c->type_vxlmqxop_transcode2_col_args;
    st->cols_vxlmqxop_transcode2_state[i] = cs;
  }
  *state = st;
  return 0;
}

vxlmqxop_status_t vxlmqxop_transcode2_produce(vxlmqxop_args_t *opargs, void *state) {
  vxlmqxop_transcode2_args_t *a = as_args(opargs);
  auto *st = static_cast<vxlmqxop_transcode2_state_t *>(state);
  const ub4 n = a->num_cols_vxlmqxop_transcode2_args;
  vxlmqx_col_t *in_cols = nullptr;
  // An empty flagged tile (a partition without rows) brings no encodings: the columns are
  // brought up to date with the next tile that has them, the yield tile included.
  auto on_flags = [&](vxlmqxra2_read_info_t *info, vxlmqxop_status_t *) {
    if (info->reeval_encoding_vxlmqxra2_read_info)
      st->reeval_pending_vxlmqxop_transcode2_state = TRUE;
  };
  auto catch_up = [&](vxlmqxra2_read_info_t *info) {
    if (st->reeval_pending_vxlmqxop_transcode2_state && info->enc_vxlmqxra2_read_info != nullptr &&
        !st->failed_vxlmqxop_transcode2_state) {
      st->reeval_pending_vxlmqxop_transcode2_state = FALSE;
      reeval_encoding(a, st, info);
    }
  };
  auto on_yield = [&](vxlmqxra2_read_info_t *info, vxlmqxop_status_t *) { catch_up(info); };
  auto on_rows = [&](vxlmqxra2_read_info_t *info, vxlmqxop_status_t *status) {
    catch_up(info);
    const ub4 nrows = info->n_rows_vxlmqxra2_read_info;
    if (nrows == 0 || st->failed_vxlmqxop_transcode2_state) return;
    // A tile with rows before any encoding is known cannot be written.
    for (ub4 i = 0; i < n && !st->failed_vxlmqxop_transcode2_state; i++)
      if (st->encs_vxlmqxop_transcode2_state[i] == nullptr)
        fail(st, opargs, i, "rows came before their encoding");
    vxlmqx_col_t *out_cols = nullptr;
    vxlmqxra2_write_info_t *winfo = nullptr;
    if (!st->failed_vxlmqxop_transcode2_state) {
      winfo = vxlmqxra2_write_get_tiles(st->out_ra2_vxlmqxop_transcode2_state, &out_cols, 0);
      if (winfo == nullptr || out_cols == nullptr || winfo->n_rows_vxlmqxra2_write_info < nrows ||
          in_cols == nullptr)
        fail(st, opargs, 0, "no output tile for the input's rows");
    }
    // A string column's output tile is sized by its own planned width, which may be narrower
    // than the input's: the tile is written whole or not at all.
    for (ub4 i = 0; i < n && !st->failed_vxlmqxop_transcode2_state; i++)
      if (vxlmqxop_rows_that_fit(
              opargs, "Transcode",
              &in_cols[a->cols_vxlmqxop_transcode2_args[i]->cidx_vxlmqxop_transcode_col_args],
              &out_cols[i], i, nrows) < nrows)
        fail(st, opargs, i, "the input's strings do not fit the output tile");
    if (st->failed_vxlmqxop_transcode2_state) return;
    for (ub4 i = 0; i < n; i++) {
      vxlmqx_col_t *out = &out_cols[i];
      out->has_nulls_vxlmqx_col = vxlotp_ehs_has_nulls(st->encs_vxlmqxop_transcode2_state[i]);
      out->nullbitvec_startidx_vxlmqx_col = 0;
      vxlmqxop_transcode2_col_state_t *cs = st->cols_vxlmqxop_transcode2_state[i];
      *status |= vxlmqxop_kernel_status(
          opargs, "Transcode", "the kernel of column", i,
          cs->fp_primitive_vxlmqxop_transcode2_col_state(
              cs, &in_cols[a->cols_vxlmqxop_transcode2_args[i]->cidx_vxlmqxop_transcode_col_args],
              out, nrows, st->out_dsbexp_vxlmqxop_transcode2_state[i],
              st->in_dsbexp_vxlmqxop_transcode2_state[i]));
    }
    vxlmqxra2_write_commit(st->out_ra2_vxlmqxop_transcode2_state, nrows, 0);
  };
  return vxlmqxop_read_loop(st->in_ra2_vxlmqxop_transcode2_state, &in_cols, nullptr, on_flags,
                            on_yield, on_rows,
                            [&] { return st->failed_vxlmqxop_transcode2_state != FALSE; });
}

ub1 vxlmqxop_transcode2_close(vxlmqxop_args_t *opargs, void *state) {
  auto *st = static_cast<vxlmqxop_transcode2_state_t *>(state);
  if (st == nullptr) return 0;
  vxlmqxop_transcode2_args_t *a = as_args(opargs);
  for (ub4 i = 0; i < a->num_cols_vxlmqxop_transcode2_args; i++) {
    vxlotp_ehs_free(st->encs_vxlmqxop_transcode2_state[i], &a->ma_vxlmqxop_transcode2_args);
    st->encs_vxlmqxop_transcode2_state[i] = nullptr;
  }
  return 0;
}

const vxlmqxop_t vxlmqxop_transcode2 = {
    VXLMQXOP_TYPE_TRANSCODE2,
    vxlmqxop_transcode2_open,
    vxlmqxop_transcode2_produce,
    vxlmqxop_transcode2_close,
    vxlmqxop_transcode2_create_args,
    vxlmqxop_transcode2_get_args_size,
    nullptr,
};
