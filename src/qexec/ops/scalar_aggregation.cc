// The scalar aggregation operator: per partition, every aggregate folds the input's tiles into
// row 0 of its output column, and the row is committed when the input reports the partition's
// end.
//
// Choices that keep results right:
//   - the aggregate columns always take the aggregates' planned result stacks, also for a
//     constant argument (a count or sum of a constant is kept in the result's type, not in the
//     constant's);
//   - a constant argument is spread once over a column of the input tile's capacity, so every
//     kernel reads real rows: COUNT(c) counts rows, SUM(c) adds c per row;
//   - once a row of the partition has been aggregated, flush_out writes the aggregated values
//     even when an empty flagged tile came first, and only the last stage of a chain ever
//     writes a row of start values: an earlier stage writes a row only for rows it aggregated.
//     Whether an input without rows reaches a stage as a flagged empty tile or as nothing
//     depends on the read kind and on which cores got chunks, and a start row is not neutral
//     for the stage after (a NOT NULL string MIN, a carried column).
//   - a partition bound without a flush (reading by chunk windows) keeps the values held, so
//     no aggregated row is dropped;
//   - every kernel status reaches the query (ERROR besides OUT_OF_RANGE).
#include "qexec/ops/scalar_aggregation.h"

#include <cstdio>
#include <cstring>

#include "base/logging.h"
#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_registry.h"
#include "kernels/aggregate/scalar_aggregate.h"
#include "kernels/movement/constant_column.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/task/operator_support.h"

namespace {

vxlmqxop_ftag_args_t *as_args(vxlmqxop_args_t *a) {
  return reinterpret_cast<vxlmqxop_ftag_args_t *>(a);
}

constexpr ub4 kConstant = ~0u;
constexpr ub4 kNotFound = 0xFFFFu;

// Stops the operator: every later call commits its input tiles without writing.
void fail(vxlmqxop_ftag_st_t *st, vxlmqxop_args_t *a, const char *what, ub4 ag) {
  if (!st->failed_vxlmqxop_ftag_st)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Scalar aggregation (operator %u) stopped at aggregate %u: %s",
                static_cast<ub4>(a->opid_vxlmqxop_args_t), ag, what);
  st->failed_vxlmqxop_ftag_st = TRUE;
}

// The aggregate's argument in this tile: the spread constant or the input column.
vxlmqx_col_t *argument(vxlmqxop_ftag_args_t *a, vxlmqxop_ftag_st_t *st, ub4 i) {
  if (a->incol_to_ag_vxlmqxop_ftag_args[i] == kConstant) return &st->const_cols_vxlmqxop_ftag_st[i];
  return &st->in_bufs_vxlmqxop_ftag_st[a->incol_to_ag_vxlmqxop_ftag_args[i]];
}

// What an aggregate's kernel is chosen from in its argument's stack: the kernel type, the NULL
// flag and whether the values have variable length.
ub4 kernel_key(const vxlotp_ehs *src) {
  return static_cast<ub4>(vxlmpr_dtype_get_from_enc_or_end(src)) |
         (vxlotp_ehs_has_nulls(src) ? 1u << 30 : 0u) | (vxlotp_ehs_is_var(src) ? 1u << 31 : 0u);
}

// Whether aggregate i, over a string argument in stack src, orders it under the collation the
// plan names for it: MIN and MAX compare strings under their chunk's own collation.
bool ordered_as_planned(const vxlmqxop_ftag_args_t *a, ub4 i, const vxlotp_ehs *src) {
  const vxloqc_opt_type op = a->ag_type_vxlmqxop_ftag_args[i];
  return (op != VXLOQC_OPT_TYPE_MN && op != VXLOQC_OPT_TYPE_MX) ||
         vxlmqxop_is_collation_planned(a->plan_arg_ehs_vxlmqxop_ftag_args[i], src);
}

// Whether a new chunk's argument stacks (null while unknown) choose the kernels already chosen.
// Its stacks are not kept: the chunk may be given back before the next one comes. A chunk of
// another collation counts as new, so that it is checked.
bool kernels_kept(const vxlmqxop_ftag_args_t *a, const vxlmqxop_ftag_st_t *st,
                  vxlotp_ehs *const *enc) {
  if (!st->ready_vxlmqxop_ftag_st || st->failed_vxlmqxop_ftag_st || enc == nullptr) return false;
  for (ub4 i = 0; i < a->num_ag_cols_vxlmqxop_ftag_args; i++) {
    const ub4 pos = a->incol_to_ag_vxlmqxop_ftag_args[i];
    if (pos != kConstant && (kernel_key(enc[pos]) != st->ag_key_vxlmqxop_ftag_st[i] ||
                             !ordered_as_planned(a, i, enc[pos])))
      return false;
  }
  return true;
}

// A family's cell for a pair of types no valid plan takes returns ERROR at every call: it is
// no kernel, and refused as a missing one before any row is read.
template <class Fn>
Fn real_kernel(Fn fp) {
  return fp == vxlmpr_fw::kErrorStub<Fn> ? nullptr : fp;
}

// The MKCOL kernel carrying an argument in stack src into a result in stack chosen.
vxlmqxop_ftag_ag_fp mkcol_kernel(const vxlmpr_ctx_t *ctx, const vxlotp_ehs *src,
                                 const vxlotp_ehs *chosen) {
  const vxlmpr_dtype d1 = vxlmpr_dtype_get_from_enc_or_end(src),
                     d2 = vxlmpr_dtype_get_from_enc_or_end(chosen);
  if (ctx == nullptr || d1 == VXLMPR_DTYPE_END || d2 == VXLMPR_DTYPE_END) return nullptr;
  const ub4 nullable = (vxlotp_ehs_has_nulls(chosen) || vxlotp_ehs_has_nulls(src)) ? 1 : 0;
  return real_kernel(vxlmpr_ftag_ag_mkcol_fp_get(ctx, d1, d2, nullable));
}

// Kernels for the input's current encodings.
bool choose_kernels(vxlmqxop_ftag_args_t *a, vxlmqxop_ftag_st_t *st) {
  vxlmpr_ctx_t *ctx = nullptr;
  vxlmpr_get_ctx(&ctx);
  vxlmqxop_args_t *base = &a->base_vxlmqxop_ftag_args;
  const vxlmqxra2_read_info_t *info = st->input_info_vxlmqxop_ftag_st;
  for (ub4 i = 0; i < a->num_ag_cols_vxlmqxop_ftag_args; i++) {
    const ub4 pos = a->incol_to_ag_vxlmqxop_ftag_args[i];
    const vxlotp_ehs *src = pos == kConstant ? a->encs_to_ag_vxlmqxop_ftag_args[i]
                            : info != nullptr && info->enc_vxlmqxra2_read_info != nullptr
                                ? info->enc_vxlmqxra2_read_info[pos]
                                : nullptr;
    const vxlotp_ehs *chosen = st->ag_enc_ehs_vxlmqxop_ftag_st[i];
    if (pos != kConstant && !ordered_as_planned(a, i, src)) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Scalar aggregation (operator %u), aggregate %u: the argument's collation %u "
                  "differs from the plan's %u",
                  static_cast<ub4>(base->opid_vxlmqxop_args_t), i, vxlotp_ehs_collation(src),
                  vxlotp_ehs_collation(a->plan_arg_ehs_vxlmqxop_ftag_args[i]));
      fail(st, base, "the argument's collation differs from the plan's", i);
      return false;
    }
    st->ag_key_vxlmqxop_ftag_st[i] = kernel_key(src);
    const vxlmpr_dtype d1 = vxlmpr_dtype_get_from_enc_or_end(src),
                       d2 = vxlmpr_dtype_get_from_enc_or_end(chosen);
    if (d1 == VXLMPR_DTYPE_END || d2 == VXLMPR_DTYPE_END) {
      fail(st, base, "the argument or the result has an encoding without a kernel type", i);
      return false;
    }
    const ub4 inhasnulls = vxlotp_ehs_has_nulls(src);
    const ub4 nullable = (vxlotp_ehs_has_nulls(chosen) || inhasnulls) ? 1 : 0;
    const bool varlen = vxlotp_ehs_is_var(src);
    const vxloqc_opt_type op = a->ag_type_vxlmqxop_ftag_args[i];
    vxlmqxop_ftag_ag_fp fp = nullptr;
    const char *family = "";
    if (ctx != nullptr) {
      switch (op) {
        case VXLOQC_OPT_TYPE_SM:
          family = "vxlmpr_ftag_ag_sum";
          fp = real_kernel(vxlmpr_ftag_ag_sum_fp_get(ctx, d1, d2, nullable));
          // Over an ungathered window the rows left out come as NULLs.
          if (st->folds_selection_vxlmqxop_ftag_st && fp != nullptr) {
            st->ag_sel_pr_vxlmqxop_ftag_st[i] =
                real_kernel(vxlmpr_ftag_ag_sum_fp_get(ctx, d1, d2, 1));
            if (st->ag_sel_pr_vxlmqxop_ftag_st[i] == nullptr) fp = nullptr;
          }
          break;
        case VXLOQC_OPT_TYPE_CO:
          family = "vxlmpr_ftag_ag_cnt";
          fp = real_kernel(varlen ? vxlmpr_ftag_ag_cnt_fp_get(ctx, d1, d2, inhasnulls, TRUE)
                                  : vxlmpr_ftag_ag_cnt_fp_get(ctx, VXLMPR_DTYPE_VLEN_LATYPE_UB1, d2,
                                                              inhasnulls, FALSE));
          break;
        case VXLOQC_OPT_TYPE_COSTR:
          family = "vxlmpr_ftag_ag_cnt";
          fp = real_kernel(vxlmpr_ftag_ag_cnt_fp_get(ctx, VXLMPR_DTYPE_VLEN_LATYPE_UB1, d2, FALSE,
                                                     varlen ? 1 : 0));
          break;
        case VXLOQC_OPT_TYPE_MN:
        case VXLOQC_OPT_TYPE_MX:
          // A padded minimum or maximum is kept in the result's slot as the argument lays it
          // out: a chunk whose slot or length prefix differs from the result's would write
          // and compare the kept value in another layout.
          if (vxlotp_ehs_top_is(src, VXLOTP_ETYPE_PVAR)) {
            boolean same = FALSE;
            if (vxlotp_ehs_eq(&same, src, chosen) != OK_VXLOCOT_RET || !same) {
              fail(st, base, "a padded argument's slot is not laid out as the result's", i);
              return false;
            }
          }
          if (!varlen && vxlmpr_min_max_mixes_signedness(d1, d2)) {
            fail(st, base, vxlmpr_min_max_mixes_signedness_why, i);
            return false;
          }
          family = varlen ? "vxlmpr_ftag_ag_vlen_min_max" : "vxlmpr_ftag_ag_min_max";
          fp = varlen ? real_kernel(vxlmpr_ftag_ag_vlen_min_max_fp_get(ctx, d1, d2, op, inhasnulls))
                      : real_kernel(vxlmpr_ftag_ag_min_max_fp_get(ctx, d1, d2, op, nullable));
          break;
        case VXLOQC_OPT_TYPE_MKCOL:
          family = "vxlmpr_ftag_ag_mkcol";
          fp = mkcol_kernel(ctx, src, chosen);
          break;
        default:
          break;
      }
    }
    if (fp == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Scalar aggregation (operator %u): no %s kernel for %s of aggregate %u (types "
                  "%u, %u, NULLs %u)",
                  static_cast<ub4>(base->opid_vxlmqxop_args_t), family,
                  vxlmqxop_op_name(op, VXLMQXOP_OP_WORDS_AGGREGATE), i, static_cast<ub4>(d1),
                  static_cast<ub4>(d2), nullable);
      fail(st, base, "a kernel is missing", i);
      return false;
    }
    st->ag_pr_vxlmqxop_ftag_st[i] = fp;
  }
  st->ready_vxlmqxop_ftag_st = TRUE;
  return true;
}

// Output tiles with each aggregate column's NULL flag from its stack; false when the writer
// has none.
bool get_out_tiles(vxlmqxop_ftag_args_t *a, vxlmqxop_ftag_st_t *st) {
  st->ag_info_vxlmqxop_ftag_st =
      vxlmqxra2_write_get_tiles(st->agra_vxlmqxop_ftag_st, &st->ag_bufs_vxlmqxop_ftag_st, 0);
  if (st->ag_info_vxlmqxop_ftag_st == nullptr || st->ag_bufs_vxlmqxop_ftag_st == nullptr) {
    fail(st, &a->base_vxlmqxop_ftag_args, "no output tile", 0);
    return false;
  }
  for (ub4 i = 0; i < a->num_ag_cols_vxlmqxop_ftag_args; i++) {
    vxlmqx_col_t *c = &st->ag_bufs_vxlmqxop_ftag_st[i];
    c->has_nulls_vxlmqx_col = a->isoutputcolnull_vxlmqxop_ftag_args[i] ? TRUE : FALSE;
    c->nullbitvec_startidx_vxlmqx_col = 0;
  }
  return true;
}

// The width of aggregate i's row-0 length when it is a string minimum or maximum, else 0.
ub4 string_extreme_length_width(const vxlmqxop_ftag_args_t *a, const vxlmqxop_ftag_st_t *st,
                                ub4 i) {
  const vxloqc_opt_type op = a->ag_type_vxlmqxop_ftag_args[i];
  const vxlotp_ehs *res = a->ehs_ag_cols_vxlmqxop_ftag_args[i];
  if ((op != VXLOQC_OPT_TYPE_MN && op != VXLOQC_OPT_TYPE_MX) || !vxlotp_ehs_is_var(res) ||
      st->ag_bufs_vxlmqxop_ftag_st[i].la_vxlmqx_col == nullptr)
    return 0;
  return vxlmqxra2_la_width(res);
}

// Before a commit: a string minimum or maximum of a result declared NOT NULL that met no value
// (no row, or NULLs only) is written as the empty string, which that result can hold; its
// all-ones length (of the length entry, or of a padded slot's prefix) would be a NULL the writer
// refuses in such a column, or a NULL where the result says there is none.
void settle_string_extremes(const vxlmqxop_ftag_args_t *a, vxlmqxop_ftag_st_t *st) {
  for (ub4 i = 0; i < a->num_ag_cols_vxlmqxop_ftag_args; i++) {
    if (a->isoutputcolnull_vxlmqxop_ftag_args[i]) continue;
    vxlmqx_col_t *c = &st->ag_bufs_vxlmqxop_ftag_st[i];
    if (const ub4 lw = string_extreme_length_width(a, st, i)) {
      if (vxlmqxra2_la_get(c->la_vxlmqx_col, lw, 0) == ~0ull) memset(c->la_vxlmqx_col, 0, lw);
      continue;
    }
    const vxloqc_opt_type op = a->ag_type_vxlmqxop_ftag_args[i];
    ub4 mw = 0;
    const ub4 pw = op == VXLOQC_OPT_TYPE_MN || op == VXLOQC_OPT_TYPE_MX
                       ? vxlmqxra2_padded_form(a->ehs_ag_cols_vxlmqxop_ftag_args[i], &mw)
                       : 0;
    const ub8 slot = ub8{pw} + mw;
    if (pw != 0 && c->data_vxlmqx_col != nullptr && c->len_data_vxlmqx_col >= slot &&
        vxlmqxra2_la_get(c->data_vxlmqx_col, pw, 0) == ~0ull)
      memset(c->data_vxlmqx_col, 0, slot);
  }
}

// Start values into row 0 of every aggregate column. MKCOL has no start value: its value is
// written by its kernel whenever a tile has rows, and it starts as 0, NULL where its column has
// NULLs (not as what the tile held, an earlier query's value); a MKCOL of a constant starts as
// the constant, which a result without rows then carries as one with rows does (SELECT
// COUNT(*), 7 over no rows gives 0 and 7).
vxlmqxop_status_t init_ag(vxlmqxop_ftag_args_t *a, vxlmqxop_ftag_st_t *st) {
  if (!get_out_tiles(a, st)) return VXLMQXOP_STATUS_ERROR;
  vxlmqxop_status_t s = 0;
  for (ub4 i = 0; i < a->num_ag_cols_vxlmqxop_ftag_args; i++) {
    vxlmqx_col_t *c = &st->ag_bufs_vxlmqxop_ftag_st[i];
    // A string minimum or maximum holds no value until its first row: the all-ones length,
    // which the start value writes only where the result may be NULL. Without it a result
    // declared NOT NULL starts as the length the tile held (an empty string, or a length of an
    // earlier result), and that wins against every row.
    if (const ub4 lw = string_extreme_length_width(a, st, i)) memset(c->la_vxlmqx_col, 0xFF, lw);
    if (st->ag_init_vxlmqxop_ftag_st[i] != nullptr) {
      s |= vxlmqxop_kernel_status(&a->base_vxlmqxop_ftag_args, "Scalar aggregation",
                                  "the start value of aggregate", i,
                                  st->ag_init_vxlmqxop_ftag_st[i](c));
    } else {
      const ub8 w = (ub8{a->ehs_ag_cols_vxlmqxop_ftag_args[i]->width_vxlotp_ehs} + 7) / 8;
      if (c->data_vxlmqx_col != nullptr)
        memset(c->data_vxlmqx_col, 0, w < c->len_data_vxlmqx_col ? w : c->len_data_vxlmqx_col);
      if (c->has_nulls_vxlmqx_col && c->nullbitvec_vxlmqx_col != nullptr)
        vxlmqxra2_bv_bitset(c->nullbitvec_vxlmqx_col, 0);
    }
    if (st->ag_const_pr_vxlmqxop_ftag_st[i] != nullptr)
      s |= vxlmqxop_kernel_status(&a->base_vxlmqxop_ftag_args, "Scalar aggregation",
                                  "the start value of aggregate", i,
                                  st->ag_const_pr_vxlmqxop_ftag_st[i](argument(a, st, i), c, 1));
  }
  return s;
}

vxlmqxop_status_t set_out_encodings(vxlmqxop_ftag_args_t *a, vxlmqxop_ftag_st_t *st) {
  if (vxlmqxra2_write_set_encoding(st->agra_vxlmqxop_ftag_st, st->ag_enc_ehs_vxlmqxop_ftag_st, 0) !=
      RT_OK) {
    fail(st, &a->base_vxlmqxop_ftag_args, "the output relation refuses the aggregate encodings", 0);
    return VXLMQXOP_STATUS_ERROR;
  }
  return 0;
}

vxlmqxop_status_t flush_out(vxlmqxop_ftag_args_t *a, vxlmqxop_ftag_st_t *st) {
  vxlmqxop_status_t s = 0;
  if (a->zerorows_vxlmqxop_ftag_args) {
    s |= set_out_encodings(a, st);
    if (st->failed_vxlmqxop_ftag_st) return s;
    s |= init_ag(a, st);
    if (st->failed_vxlmqxop_ftag_st) return s;
    settle_string_extremes(a, st);
    vxlmqxra2_write_commit(st->agra_vxlmqxop_ftag_st, 1, 0);
    // The tile that held any running values now holds the committed row.
    st->result_inited_vxlmqxop_ftag_st = FALSE;
  } else if (st->result_inited_vxlmqxop_ftag_st && st->folded_vxlmqxop_ftag_st) {
    settle_string_extremes(a, st);
    vxlmqxra2_write_commit(st->agra_vxlmqxop_ftag_st, 1, 0);
    st->result_inited_vxlmqxop_ftag_st = FALSE;
  }
  // Start values that folded nothing stay held for the next partition.
  st->folded_vxlmqxop_ftag_st = FALSE;
  // The next partition has aggregated no rows yet. An empty tile says nothing of the rows
  // before it: a window with no selected rows (a filter's bits all 0) comes as a flagged tile of
  // 0 rows, and must not turn the rows already aggregated into start values at the flush.
  a->zerorows_vxlmqxop_ftag_args = a->last_stage_vxlmqxop_ftag_args;
  return s;
}

// A constant of the plan as a one-row column in the constant's stack: the value's bytes, and
// the NULL flag and row-0 NULL bit set exactly when the constant is NULL. False for a constant
// the operator cannot hold (variable length, no stack, a value wider than its stack).
bool make_constant(vxlmqxop_ftag_args_t *a, vxlmrtms_t *al, ub4 i, const vxloqc_const_t *k) {
  vxlotp_ehs *e =
      vxlmqxop_plan_enc_stack(k->opn_vxloqc_const_t.enc_vxloqc_opn_t, &a->ma_vxlmqxop_ftag_args_t);
  // A width no kernel type has (the plan's field is any 4-byte count) is refused before its
  // value buffer is made.
  if (vxlotp_ehs_top(e) == nullptr || vxlotp_ehs_is_var(e) || e->width_vxlotp_ehs == 0 ||
      e->width_vxlotp_ehs % 8 != 0 || vxlmpr_dtype_get_from_enc_or_end(e) == VXLMPR_DTYPE_END)
    return false;
  const ub4 w = e->width_vxlotp_ehs / 8;
  const bool isnull = k->isnull_vxloqc_const_t != 0;
  if (!isnull && (k->val_vxloqc_const_t == nullptr || k->len_vxloqc_const_t > w)) return false;
  auto *col = static_cast<vxlmqx_col_t *>(
      vxlmqxop_zalloc(al, sizeof(vxlmqx_col_t), "rav2:ftag:opstate:const_buf"));
  // The value, then one byte of NULL bits below the anchor at its end.
  auto *buf = static_cast<ub1 *>(vxlmqxop_zalloc(al, w + 8, "rav2:ftag:opargs:const:val"));
  if (col == nullptr || buf == nullptr) return false;
  if (!isnull) memcpy(buf, k->val_vxloqc_const_t, k->len_vxloqc_const_t);
  col->data_vxlmqx_col = buf;
  col->len_data_vxlmqx_col = w;
  col->used_data_vxlmqx_col = w;
  col->encstack_vxlmqx_col = e;
  col->nullbitvec_vxlmqx_col = buf + w + 8;
  col->nullbitvec_startidx_vxlmqx_col = 0;
  col->has_nulls_vxlmqx_col = isnull ? TRUE : FALSE;
  if (isnull) vxlmqxra2_bv_bitset(col->nullbitvec_vxlmqx_col, 0);
  a->const_to_ag_vxlmqxop_ftag_args[i] = col;
  a->encs_to_ag_vxlmqxop_ftag_args[i] = e;
  return true;
}

bool refuse(vxlmqxop_args_t *a, ub4 node, const char *what) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Scalar aggregation (operator %u), node %u: %s",
              static_cast<ub4>(a->opid_vxlmqxop_args_t), node, what);
  return true;
}

}  // namespace

ub4 vxlmqxop_ftag_get_args_size() {
  return static_cast<ub4>(sizeof(vxlmqxop_ftag_args_t));
}

ub1 vxlmqxop_ftag_create_args(vxlmqxop_args_t *opargs, vxloqc_phyopt_t *plan_op) {
  vxlmqxop_ftag_args_t *a = as_args(opargs);
  auto *ft = reinterpret_cast<vxloqc_ftag_t *>(plan_op);
  vxlmrtms_t *al = opargs->allocator_vxlmqxop_args_t;
  a->ma_vxlmqxop_ftag_args_t = {vxlmqxop_ma_alloc, vxlmqxop_ma_free, nullptr, nullptr, al};
  const ub4 nag = ft->naggs_vxloqc_ftag_t;
  a->num_ag_cols_vxlmqxop_ftag_args = nag;
  a->num_in_cols_vxlmqxop_ftag_args = plan_op->old_nip_vxloqc_phyopt_t;
  if (nag == 0 || ft->agg_expr_vxloqc_ftag_t == nullptr ||
      ft->opt_execordr_vxloqc_ftag_t == nullptr || ft->optn_vxloqc_ftag_t != nag)
    return refuse(opargs, 0, "the plan's aggregates and operation nodes do not match");
  a->ag_type_vxlmqxop_ftag_args = static_cast<vxloqc_opt_type *>(
      vxlmqxop_zalloc(al, sizeof(vxloqc_opt_type) * nag, "ftag:ag_type"));
  a->ehs_ag_cols_vxlmqxop_ftag_args = static_cast<vxlotp_ehs **>(
      vxlmqxop_zalloc(al, sizeof(void *) * nag, "ftag: dram ehs agg cols"));
  a->incol_to_ag_vxlmqxop_ftag_args =
      static_cast<ub4 *>(vxlmqxop_zalloc(al, sizeof(ub4) * nag, "ftag:incol_to_ag"));
  a->const_to_ag_vxlmqxop_ftag_args =
      static_cast<vxlmqx_col_t **>(vxlmqxop_zalloc(al, sizeof(void *) * nag, "ftag:const to_ag"));
  a->encs_to_ag_vxlmqxop_ftag_args =
      static_cast<vxlotp_ehs **>(vxlmqxop_zalloc(al, sizeof(void *) * nag, "ftag:enc to_ag"));
  a->isoutputcolnull_vxlmqxop_ftag_args =
      static_cast<boolean *>(vxlmqxop_zalloc(al, sizeof(boolean) * nag, "ftag:isoutcolnull"));
  a->plan_arg_ehs_vxlmqxop_ftag_args =
      static_cast<vxlotp_ehs **>(vxlmqxop_zalloc(al, sizeof(void *) * nag, "ftag:plan_arg_ehs"));
  if (a->plan_arg_ehs_vxlmqxop_ftag_args == nullptr || a->ag_type_vxlmqxop_ftag_args == nullptr ||
      a->ehs_ag_cols_vxlmqxop_ftag_args == nullptr ||
      a->incol_to_ag_vxlmqxop_ftag_args == nullptr ||
      a->const_to_ag_vxlmqxop_ftag_args == nullptr || a->encs_to_ag_vxlmqxop_ftag_args == nullptr ||
      a->isoutputcolnull_vxlmqxop_ftag_args == nullptr)
    return refuse(opargs, 0, "no memory for the aggregate lists");
  for (ub4 i = 0; i < nag; i++) {
    const vxloqc_opn_t *res = ft->agg_expr_vxloqc_ftag_t[i];
    if (res == nullptr || res->enc_vxloqc_opn_t == nullptr)
      return refuse(opargs, i, "the aggregate has no result encoding");
    a->ehs_ag_cols_vxlmqxop_ftag_args[i] =
        vxlmqxop_plan_enc_stack(res->enc_vxloqc_opn_t, &a->ma_vxlmqxop_ftag_args_t);
    if (vxlotp_ehs_top(a->ehs_ag_cols_vxlmqxop_ftag_args[i]) == nullptr)
      return refuse(opargs, i,
                    "the aggregate's result encoding has no stack the operator can build");
  }
  for (ub4 i = 0; i < nag; i++) {
    const vxloqc_opt_t *node = ft->opt_execordr_vxloqc_ftag_t[i];
    if (node == nullptr) return refuse(opargs, i, "the operation node is missing");
    const ub4 op = node->type_vxloqc_opt_t;
    if (op != VXLOQC_OPT_TYPE_SM && op != VXLOQC_OPT_TYPE_CO && op != VXLOQC_OPT_TYPE_COSTR &&
        op != VXLOQC_OPT_TYPE_MN && op != VXLOQC_OPT_TYPE_MX && op != VXLOQC_OPT_TYPE_MKCOL) {
      vxlglog_log(
          VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
          "Scalar aggregation (operator %u), node %u: operation %u is not an aggregate it runs",
          static_cast<ub4>(opargs->opid_vxlmqxop_args_t), i, op);
      return 1;
    }
    a->ag_type_vxlmqxop_ftag_args[i] = static_cast<vxloqc_opt_type>(op);
    if (node->nargs_vxloqc_opt_t == 0 || node->args_vxloqc_opt_t == nullptr)
      return refuse(opargs, i, "the aggregate has no argument");
    // The last argument decides, as for several arguments the last one is the aggregate's.
    const vxloqc_opn_t *arg = node->args_vxloqc_opt_t[node->nargs_vxloqc_opt_t - 1];
    if (arg == nullptr) return refuse(opargs, i, "the argument is missing");
    if (arg->type_vxloqc_opn_t == VXLOQC_OPN_TYPE_CONST) {
      if (!make_constant(a, al, i, reinterpret_cast<const vxloqc_const_t *>(arg)))
        return refuse(opargs, i,
                      "the constant argument cannot be held (variable length, no encoding, a width "
                      "no kernel type has, or too long)");
      a->incol_to_ag_vxlmqxop_ftag_args[i] = kConstant;
    } else if (arg->type_vxloqc_opn_t == VXLOQC_OPN_TYPE_COL) {
      const vxloqc_col_t *c = reinterpret_cast<const vxloqc_colref_t *>(arg)->ref_vxloqc_colref_t;
      if (c == nullptr) return refuse(opargs, i, "the column argument has no column");
      // A temporary column counts as relation all ones.
      const ub4 relid = c->type_vxloqc_col_t == 1 ? c->relid_vxloqc_col_t : ~0u;
      ub4 pos = kNotFound;
      for (ub4 k = 0;
           k < plan_op->old_nip_vxloqc_phyopt_t && plan_op->old_ip_vxloqc_phyopt_t != nullptr;
           k++) {
        const vxloqc_relcol_t *ic = plan_op->old_ip_vxloqc_phyopt_t[k];
        if (ic != nullptr && ic->relid_vxloqc_relcol_t == relid &&
            ic->col_vxloqc_relcol_t.colid_vxloqc_col_t == c->colid_vxloqc_col_t) {
          pos = c->colid_vxloqc_col_t;
          a->plan_arg_ehs_vxlmqxop_ftag_args[i] = vxlmqxop_plan_enc_stack(
              ic->col_vxloqc_relcol_t.enc_vxloqc_col_t, &a->ma_vxlmqxop_ftag_args_t);
          break;
        }
      }
      if (pos == kNotFound)
        return refuse(opargs, i, "the argument column is not among the operator's inputs");
      a->incol_to_ag_vxlmqxop_ftag_args[i] = pos;
    } else {
      return refuse(opargs, i, "the argument is neither a column nor a constant");
    }
    const vxlotp_ehs *res = a->ehs_ag_cols_vxlmqxop_ftag_args[i];
    a->isoutputcolnull_vxlmqxop_ftag_args[i] =
        node->opn_vxloqc_opt_t.enc_vxloqc_opn_t != nullptr
            ? node->opn_vxloqc_opt_t.enc_vxloqc_opn_t->has_nulls_vxloqc_enc_t != 0
            : vxlotp_ehs_has_nulls(res) != 0;
    // The aggregate column's NULL flag comes from its stack: the two must agree.
    if ((a->isoutputcolnull_vxlmqxop_ftag_args[i] != 0) != (vxlotp_ehs_has_nulls(res) != 0))
      a->isoutputcolnull_vxlmqxop_ftag_args[i] = vxlotp_ehs_has_nulls(res) ? TRUE : FALSE;
  }
  a->last_stage_vxlmqxop_ftag_args =
      ft->nftags_vxloqc_ftag_t == static_cast<ub4>(ft->idx_vxloqc_ftag_t) + 1 ? TRUE : FALSE;
  a->zerorows_vxlmqxop_ftag_args = a->last_stage_vxlmqxop_ftag_args;
  return 0;
}

namespace {

// The input columns that only COUNTs take: their values are never read (a COUNT reads the NULL
// state of its rows), so the reader may leave them out of a gather.
void mark_counted_columns(const vxlmqxop_ftag_args_t *a, vxlmqxra2_t *in) {
  for (ub4 s = 0; s < in->n_cols_vxlmqxra2; s++) {
    bool used = false, counted = true;
    for (ub4 i = 0; i < a->num_ag_cols_vxlmqxop_ftag_args; i++) {
      if (a->incol_to_ag_vxlmqxop_ftag_args[i] != s) continue;
      const vxloqc_opt_type op = a->ag_type_vxlmqxop_ftag_args[i];
      used = true;
      counted = counted && (op == VXLOQC_OPT_TYPE_CO || op == VXLOQC_OPT_TYPE_COSTR);
    }
    in->cols_vxlmqxra2[s].nulls_only_vxlmqxra2_column = used && counted ? TRUE : FALSE;
  }
}

// Whether every aggregate is a SUM of a column; then the reader may hand each column's window
// ungathered with the filter's bits, the scratch NULL vector that marks the rows left out is
// made, and the columns say so. False when the vector does not fit (the tiles come gathered).
bool mark_folded_columns(const vxlmqxop_ftag_args_t *a, vxlmqxop_ftag_st_t *st, vxlmrtms_t *al) {
  vxlmqxra2_t *in = st->inra_vxlmqxop_ftag_st;
  for (ub4 i = 0; i < a->num_ag_cols_vxlmqxop_ftag_args; i++)
    if (a->ag_type_vxlmqxop_ftag_args[i] != VXLOQC_OPT_TYPE_SM ||
        a->incol_to_ag_vxlmqxop_ftag_args[i] == kConstant)
      return false;
  const ub4 bytes = (in->n_rows_vxlmqxra2 + 7) / 8 + 8;
  auto *buf = static_cast<ub1 *>(vxlmqxop_zalloc(al, bytes, "ftag:sel_nulls"));
  st->ag_sel_pr_vxlmqxop_ftag_st = static_cast<vxlmqxop_ftag_ag_fp *>(
      vxlmqxop_zalloc(al, sizeof(void *) * a->num_ag_cols_vxlmqxop_ftag_args, "ftag:ag_sel_pr"));
  if (buf == nullptr || st->ag_sel_pr_vxlmqxop_ftag_st == nullptr) return false;
  st->sel_nulls_vxlmqxop_ftag_st = buf + bytes;
  for (ub4 i = 0; i < a->num_ag_cols_vxlmqxop_ftag_args; i++)
    in->cols_vxlmqxra2[a->incol_to_ag_vxlmqxop_ftag_args[i]].folds_selection_vxlmqxra2_column =
        TRUE;
  return true;
}

// Whether the operator lacks its one input and one output, or the output a column of the
// aggregates' encodings for each aggregate (refused, logged).
bool refuse_relations(vxlmqxop_args_t *opargs, const vxlmqxop_ftag_args_t *a) {
  const ub4 nag = a->num_ag_cols_vxlmqxop_ftag_args;
  if (opargs->n_in_relacs_vxlmqxop_args_t != 1 || opargs->n_out_relacs_vxlmqxop_args_t != 1 ||
      opargs->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t == nullptr ||
      opargs->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Scalar aggregation (operator %u) needs one input and one output: (%u, %u)",
                static_cast<ub4>(opargs->opid_vxlmqxop_args_t), opargs->n_in_relacs_vxlmqxop_args_t,
                opargs->n_out_relacs_vxlmqxop_args_t);
    return true;
  }
  vxlmqxop_args_ra_t *out = &opargs->out_relacs_vxlmqxop_args_t[0];
  // The writer takes its encodings from the aggregates' list, one a column: a column more would
  // be read past the list.
  if (out->n_cols_vxlmqxop_args_ra_t < nag || out->ra2_vxlmqxop_args_ra_t->n_cols_vxlmqxra2 < nag ||
      out->ra2_vxlmqxop_args_ra_t->n_coltype_cols_vxlmqxra2 != nag)
    return refuse(opargs, 0, "the output relation does not have one column per aggregate");
  for (ub4 i = 0; i < nag; i++)
    if (!vxlmqxop_out_col_holds(opargs, "Scalar aggregation", out->ra2_vxlmqxop_args_ra_t, i,
                                a->ehs_ag_cols_vxlmqxop_ftag_args[i]))
      return true;
  return false;
}

// The state and its lists of nag aggregates, reading in and writing out; null when one does not
// fit (refused, logged).
vxlmqxop_ftag_st_t *alloc_state(vxlmqxop_args_t *opargs, vxlmrtms_t *al, ub4 nag, vxlmqxra2_t *in,
                                vxlmqxra2_t *out) {
  auto *st = static_cast<vxlmqxop_ftag_st_t *>(
      vxlmqxop_zalloc(al, sizeof(vxlmqxop_ftag_st_t), "ftag:state"));
  if (st == nullptr) {
    refuse(opargs, 0, "no memory for the state");
    return nullptr;
  }
  st->inra_vxlmqxop_ftag_st = in;
  st->agra_vxlmqxop_ftag_st = out;
  st->ag_pr_vxlmqxop_ftag_st =
      static_cast<vxlmqxop_ftag_ag_fp *>(vxlmqxop_zalloc(al, sizeof(void *) * nag, "ftag:ag_pr"));
  st->ag_init_vxlmqxop_ftag_st = static_cast<vxlmpr_ftag_ag_init_fp *>(
      vxlmqxop_zalloc(al, sizeof(void *) * nag, "ftag:ag_init"));
  st->ag_key_vxlmqxop_ftag_st =
      static_cast<ub4 *>(vxlmqxop_zalloc(al, sizeof(ub4) * nag, "ftag:ag_key"));
  st->ag_enc_ehs_vxlmqxop_ftag_st =
      static_cast<vxlotp_ehs **>(vxlmqxop_zalloc(al, sizeof(void *) * nag, "ftag:ag_enc"));
  st->const_cols_vxlmqxop_ftag_st = static_cast<vxlmqx_col_t *>(
      vxlmqxop_zalloc(al, sizeof(vxlmqx_col_t) * nag, "ftag:const_cols"));
  st->ag_const_pr_vxlmqxop_ftag_st = static_cast<vxlmqxop_ftag_ag_fp *>(
      vxlmqxop_zalloc(al, sizeof(void *) * nag, "ftag:ag_const_pr"));
  if (st->ag_pr_vxlmqxop_ftag_st == nullptr || st->ag_init_vxlmqxop_ftag_st == nullptr ||
      st->ag_const_pr_vxlmqxop_ftag_st == nullptr || st->ag_key_vxlmqxop_ftag_st == nullptr ||
      st->ag_enc_ehs_vxlmqxop_ftag_st == nullptr || st->const_cols_vxlmqxop_ftag_st == nullptr) {
    refuse(opargs, 0, "no memory for the state");
    return nullptr;
  }
  return st;
}

// Column id pos of aggregate i's argument turned into its position in the input tile; whether
// the input does not carry it (refused, logged).
bool refuse_argument_column(vxlmqxop_args_t *opargs, const vxlmqxop_args_ra_t *in,
                            const vxlmqxra2_t *tile, ub4 i, ub4 &pos) {
  const ub4 slot = vxlmqxop_input_slot(in, pos);
  if (slot == kVxlmqxopNoSlot || slot >= tile->n_cols_vxlmqxra2)
    return refuse(opargs, i, "the input does not carry the argument column");
  pos = slot;
  return false;
}

// Aggregate i's constant argument spread over cap rows, the input tile's capacity, into the
// state's constant column i, once: the kernels then read as many real rows as the tile has.
// Whether no kernel or no memory spreads it (refused, logged).
bool refuse_spread_constant(vxlmqxop_args_t *opargs, const vxlmqxop_ftag_args_t *a, vxlmrtms_t *al,
                            vxlmpr_ctx_t *ctx, ub4 i, ub4 cap, vxlmqxop_ftag_st_t *st) {
  const vxlmqx_col_t *k = a->const_to_ag_vxlmqxop_ftag_args[i];
  const vxlmpr_dtype d = vxlmpr_dtype_get_from_enc_or_end(k->encstack_vxlmqx_col);
  vxlmpr_mkcol_fp mk =
      ctx != nullptr && d != VXLMPR_DTYPE_END ? vxlmpr_mkcol_fp_get(ctx, d) : nullptr;
  if (mk == nullptr)
    return refuse(opargs, i, "no vxlmpr_mkcol kernel spreads the constant argument");
  const ub8 w = k->len_data_vxlmqx_col;
  const ub8 bytes = w * cap + (cap + 7) / 8 + 16;
  auto *buf = static_cast<ub1 *>(
      bytes > 0xFFFFFFF0u ? nullptr : vxlmqxop_zalloc(al, bytes, "ftag:const_spread"));
  if (buf == nullptr) return refuse(opargs, i, "no memory to spread the constant argument");
  vxlmqx_col_t *c = &st->const_cols_vxlmqxop_ftag_st[i];
  c->data_vxlmqx_col = buf;
  c->len_data_vxlmqx_col = static_cast<ub4>(w * cap);
  c->used_data_vxlmqx_col = static_cast<ub4>(w * cap);
  c->encstack_vxlmqx_col = k->encstack_vxlmqx_col;
  c->nullbitvec_vxlmqx_col = buf + bytes;
  c->nullbitvec_startidx_vxlmqx_col = 0;
  c->has_nulls_vxlmqx_col = k->has_nulls_vxlmqx_col;
  mk(const_cast<vxlmqx_col_t *>(k), nullptr, nullptr, c, cap);
  return false;
}

// The kernel that starts aggregate i (operation op) in its result's type, into the state;
// whether there is none (refused, logged).
bool refuse_init_kernel(vxlmqxop_args_t *opargs, const vxlmqxop_ftag_args_t *a, vxlmpr_ctx_t *ctx,
                        ub4 i, vxloqc_opt_type op, vxlmqxop_ftag_st_t *st) {
  const vxlotp_ehs *res = a->ehs_ag_cols_vxlmqxop_ftag_args[i];
  const vxlmpr_dtype d = vxlmpr_dtype_get_from_enc_or_end(res);
  st->ag_init_vxlmqxop_ftag_st[i] =
      ctx != nullptr && d != VXLMPR_DTYPE_END
          ? vxlmpr_ftag_ag_init_fp_get(ctx, d, op, a->isoutputcolnull_vxlmqxop_ftag_args[i] ? 1 : 0,
                                       vxlotp_ehs_is_var(res) ? 1 : 0)
          : nullptr;
  if (st->ag_init_vxlmqxop_ftag_st[i] != nullptr) return false;
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "Scalar aggregation (operator %u): no vxlmpr_ftag_ag_init kernel for %s of "
              "aggregate %u (type %u)",
              static_cast<ub4>(opargs->opid_vxlmqxop_args_t),
              vxlmqxop_op_name(op, VXLMQXOP_OP_WORDS_AGGREGATE), i, static_cast<ub4>(d));
  return true;
}

}  // namespace

ub1 vxlmqxop_ftag_open(vxlmqxop_args_t *opargs, void **state) {
  vxlmqxop_ftag_args_t *a = as_args(opargs);
  vxlmrtms_t *al = opargs->allocator_vxlmqxop_args_t;
  const ub4 nag = a->num_ag_cols_vxlmqxop_ftag_args;
  *state = nullptr;
  if (refuse_relations(opargs, a)) return 1;
  vxlmqxop_args_ra_t *in = &opargs->in_relacs_vxlmqxop_args_t[0];
  vxlmqxop_ftag_st_t *st =
      alloc_state(opargs, al, nag, in->ra2_vxlmqxop_args_ra_t,
                  opargs->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t);
  if (st == nullptr) return 1;
  vxlmpr_ctx_t *ctx = nullptr;
  vxlmpr_get_ctx(&ctx);
  const ub4 cap = st->inra_vxlmqxop_ftag_st->n_rows_vxlmqxra2;
  for (ub4 i = 0; i < nag; i++) {
    const vxloqc_opt_type op = a->ag_type_vxlmqxop_ftag_args[i];
    st->ag_enc_ehs_vxlmqxop_ftag_st[i] = a->ehs_ag_cols_vxlmqxop_ftag_args[i];
    // Column arguments: column ids become tile positions.
    ub4 &pos = a->incol_to_ag_vxlmqxop_ftag_args[i];
    if (pos != kConstant) {
      if (refuse_argument_column(opargs, in, st->inra_vxlmqxop_ftag_st, i, pos)) return 1;
      // A string minimum or maximum is kept with length entries of the result's width, which
      // its kernels take only from an argument of that width: a host sends each chunk with the
      // narrowest entries that hold its lengths, read at the plan's width. A padded one is
      // kept in the result's slot and a code at the result's width: smaller slots and
      // narrower codes are read in the plan's form. Integers and decimals are read at the
      // plan's width too: no kernel folds wide decimals into a narrower result. A decimal
      // argument of any aggregate but a count is read at the plan's exponent, whatever its
      // chunk's: the kernels fold significands.
      const vxlotp_ehs *planned = a->plan_arg_ehs_vxlmqxop_ftag_args[i];
      ub4 mw = 0;
      sb4 exp = 0;
      const bool decimal = planned != nullptr && op != VXLOQC_OPT_TYPE_CO &&
                           op != VXLOQC_OPT_TYPE_COSTR && vxlmqxra2_dsb_exp(planned, &exp);
      // As a FLOAT chunk of a DOUBLE argument is, widened to the planned DOUBLEs.
      const bool floating = planned != nullptr && op != VXLOQC_OPT_TYPE_CO &&
                            op != VXLOQC_OPT_TYPE_COSTR && vxlmqxra2_floating_values(planned);
      if ((decimal || floating ||
           ((op == VXLOQC_OPT_TYPE_MN || op == VXLOQC_OPT_TYPE_MX) &&
            (vxlmqxra2_la_width(planned) != 0 || vxlmqxra2_dict_layout(planned) != 0 ||
             vxlmqxra2_padded_form(planned, &mw) != 0 ||
             vxlmqxra2_widenable_width(planned) != 0))) &&
          vxlmqxra2_read_plan_whole_stack(st->inra_vxlmqxop_ftag_st, pos, planned) != RT_OK) {
        refuse(opargs, i, "the input cannot give the argument in its planned form");
        return 1;
      }
      // An integer argument's kernels take each chunk's width, but fold integers: a chunk a
      // host sent as decimals is read as the integers it holds.
      if (op != VXLOQC_OPT_TYPE_CO && op != VXLOQC_OPT_TYPE_COSTR && planned != nullptr &&
          vxlmqxra2_read_plan_number_kind(st->inra_vxlmqxop_ftag_st, pos, planned) != RT_OK) {
        refuse(opargs, i, "the input cannot give the argument in its planned kind");
        return 1;
      }
    } else if (refuse_spread_constant(opargs, a, al, ctx, i, cap, st)) {
      return 1;
    } else if (op == VXLOQC_OPT_TYPE_MKCOL) {
      // Without a kernel for the pair, the first tile with rows refuses the aggregate.
      st->ag_const_pr_vxlmqxop_ftag_st[i] = mkcol_kernel(ctx, a->encs_to_ag_vxlmqxop_ftag_args[i],
                                                         st->ag_enc_ehs_vxlmqxop_ftag_st[i]);
    }
    if (op == VXLOQC_OPT_TYPE_MKCOL) continue;
    if (refuse_init_kernel(opargs, a, ctx, i, op, st)) return 1;
  }
  mark_counted_columns(a, st->inra_vxlmqxop_ftag_st);
  st->folds_selection_vxlmqxop_ftag_st = mark_folded_columns(a, st, al) ? TRUE : FALSE;
  // Every argument a constant (COUNT(*)): the kernels read the spread constants alone, so the
  // input's tiles need their row counts only.
  bool constants_only = true;
  for (ub4 i = 0; i < nag && constants_only; i++)
    constants_only = a->incol_to_ag_vxlmqxop_ftag_args[i] == kConstant;
  if (constants_only) vxlmqxra2_read_rows_only(st->inra_vxlmqxop_ftag_st);
  *state = st;
  return 0;
}

ub1 vxlmqxop_ftag_close(vxlmqxop_args_t *, void *) {
  return 0;
}

vxlmqxop_status_t vxlmqxop_ftag_produce(vxlmqxop_args_t *opargs, void *state) {
  vxlmqxop_ftag_args_t *a = as_args(opargs);
  auto *st = static_cast<vxlmqxop_ftag_st_t *>(state);
  const ub4 nag = a->num_ag_cols_vxlmqxop_ftag_args;
  auto start_values = [&](vxlmqxop_status_t *status) {
    vxlmqxop_read_start_unless_held(&st->result_inited_vxlmqxop_ftag_st,
                                    [&] { *status |= init_ag(a, st); });
  };
  auto on_flags = [&](vxlmqxra2_read_info_t *info, vxlmqxop_status_t *status) {
    if (!st->failed_vxlmqxop_ftag_st && info->flush_out_vxlmqxra2_read_info)
      *status |= flush_out(a, st);
    // Every chunk asks for its encodings to be looked at again; one whose arguments choose the
    // kernels already chosen keeps them and the outputs' encodings (which never change), unless
    // a new partition starts.
    if (!st->failed_vxlmqxop_ftag_st && info->reeval_encoding_vxlmqxra2_read_info &&
        (info->reset_state_vxlmqxra2_read_info ||
         !kernels_kept(a, st, info->enc_vxlmqxra2_read_info))) {
      *status |= set_out_encodings(a, st);
      // Kernels are chosen once the input's encodings are known (an empty tile has none).
      st->ready_vxlmqxop_ftag_st = FALSE;
    }
    // A new partition starts from start values unless values are still held.
    if (!st->failed_vxlmqxop_ftag_st && info->reset_state_vxlmqxra2_read_info) start_values(status);
  };
  auto on_rows = [&](vxlmqxra2_read_info_t *info, vxlmqxop_status_t *status) {
    if (info->n_rows_vxlmqxra2_read_info == 0 || nag == 0 || st->failed_vxlmqxop_ftag_st) return;
    // An ungathered window: its rows, the selected ones read through its bits.
    const bool window = info->selbits_vxlmqxra2_read_info != nullptr;
    const ub4 nrows =
        window ? info->window_rows_vxlmqxra2_read_info : info->n_rows_vxlmqxra2_read_info;
    start_values(status);
    if (!st->ready_vxlmqxop_ftag_st && !st->failed_vxlmqxop_ftag_st) choose_kernels(a, st);
    if (nrows > st->inra_vxlmqxop_ftag_st->n_rows_vxlmqxra2)
      fail(st, opargs, "a tile holds more rows than its capacity", 0);
    if (window && !st->folds_selection_vxlmqxop_ftag_st)
      fail(st, opargs, "an ungathered tile for aggregates that need it gathered", 0);
    if (st->failed_vxlmqxop_ftag_st) return;
    for (ub4 i = 0; i < nag; i++) {
      ub1 r;
      if (window) {
        // The column's own NULL bits of this chunk and the rows left out, as NULLs.
        vxlmqx_col_t in = *argument(a, st, i);
        vxlmqxra2_utils_unselected_as_nulls(
            info->selbits_vxlmqxra2_read_info, info->selskip_vxlmqxra2_read_info, nrows,
            in.has_nulls_vxlmqx_col ? in.nullbitvec_vxlmqx_col : nullptr,
            in.nullbitvec_startidx_vxlmqx_col, st->sel_nulls_vxlmqxop_ftag_st);
        in.has_nulls_vxlmqx_col = TRUE;
        in.nullbitvec_vxlmqx_col = st->sel_nulls_vxlmqxop_ftag_st;
        in.nullbitvec_startidx_vxlmqx_col = 0;
        r = st->ag_sel_pr_vxlmqxop_ftag_st[i](&in, &st->ag_bufs_vxlmqxop_ftag_st[i], nrows);
      } else {
        r = st->ag_pr_vxlmqxop_ftag_st[i](argument(a, st, i), &st->ag_bufs_vxlmqxop_ftag_st[i],
                                          nrows);
      }
      const vxlmqxop_status_t s =
          vxlmqxop_kernel_status(opargs, "Scalar aggregation", "the kernel of aggregate", i, r);
      *status |= s;
      // That log line is rate-limited across queries: the query's own line says why it ends.
      if (s & VXLMQXOP_STATUS_ERROR) {
        char why[48];
        snprintf(why, sizeof(why), "its kernel returned %u", static_cast<ub4>(r));
        fail(st, opargs, why, i);
        return;
      }
    }
    // The partition has aggregated rows: its flush writes them, whatever tile came first.
    a->zerorows_vxlmqxop_ftag_args = FALSE;
    st->folded_vxlmqxop_ftag_st = TRUE;
  };
  return vxlmqxop_read_loop(st->inra_vxlmqxop_ftag_st, &st->in_bufs_vxlmqxop_ftag_st,
                            &st->input_info_vxlmqxop_ftag_st, on_flags,
                            vxlmqxop_read_keep_yield_tile, on_rows,
                            [&] { return st->failed_vxlmqxop_ftag_st != FALSE; });
}

const vxlmqxop_t vxlmqxop_ftag = {
    VXLMQXOP_TYPE_FTAG,
    vxlmqxop_ftag_open,
    vxlmqxop_ftag_produce,
    vxlmqxop_ftag_close,
    vxlmqxop_ftag_create_args,
    vxlmqxop_ftag_get_args_size,
    nullptr,
};
