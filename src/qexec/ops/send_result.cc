// The send-result operator for version-2 accessors: the projected columns of one or two input
// relations copied, tile by tile and unchanged, into the output relation, whose write accessor
// turns them into result chunks for the host.
//
// With two inputs the tiles may hold different row counts, and an output tile may hold fewer
// rows, or fewer of its strings' bytes, than an input tile: each output tile takes the smallest
// of those counts and an input with rows left keeps its tile, its columns advanced past the
// rows sent.
// The copy kernels are chosen once per encoding change; a column without a kernel stops the
// operator with ERROR rather than calling through null.
#include "qexec/ops/send_result.h"

#include <cstring>

#include "base/logging.h"
#include "base/memory.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernels/movement/column_copy.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/task/operator.h"
#include "qexec/task/operator_support.h"

namespace {

constexpr ub4 kMaxInputs = 2;

vxlmqxop_results2_args_t *as_args(vxlmqxop_args_t *a) {
  return reinterpret_cast<vxlmqxop_results2_args_t *>(a);
}

// The projected column's relation id: the relation of a relation column, all ones otherwise.
ub4 colref_relid(const vxloqc_col_t *c) {
  return c->type_vxloqc_col_t == 1 ? c->relid_vxloqc_col_t : ~0u;
}

// The position of the operator's input column `ref` among the input columns of its relation, in
// plan order (the order the wiring gives their slots); ~0u when ref is none of them.
ub4 input_position(const vxloqc_phyopt_t *op, const vxloqc_col_t *ref) {
  if (op->old_ip_vxloqc_phyopt_t == nullptr) return ~0u;
  const vxloqc_relcol_t *self = nullptr;
  for (ub4 c = 0; c < op->old_nip_vxloqc_phyopt_t && self == nullptr; c++)
    if (op->old_ip_vxloqc_phyopt_t[c] != nullptr &&
        &op->old_ip_vxloqc_phyopt_t[c]->col_vxloqc_relcol_t == ref)
      self = op->old_ip_vxloqc_phyopt_t[c];
  if (self == nullptr) return ~0u;
  ub4 pos = 0;
  for (ub4 c = 0; c < op->old_nip_vxloqc_phyopt_t; c++) {
    const vxloqc_relcol_t *rc = op->old_ip_vxloqc_phyopt_t[c];
    if (rc == self) return pos;
    if (rc != nullptr && rc->relid_vxloqc_relcol_t == self->relid_vxloqc_relcol_t) pos++;
  }
  return ~0u;
}

// Stops the operator: every later call commits its input tiles without writing.
void fail(vxlmqxop_results2_state_t *st, const char *what) {
  if (!st->failed_vxlmqxop_results2_state)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Send result stopped: %s", what);
  st->failed_vxlmqxop_results2_state = true;
}

// Advances the operator's copy of input r's tile columns past n rows.
void advance(vxlmqxop_results2_args_t *a, vxlmqxop_results2_state_t *st, ub4 r, ub4 n) {
  vxlmqxop_args_ra_t *ref = &a->base_vxlmqxop_results2_args_t.in_relacs_vxlmqxop_args_t[r];
  vxlmqx_col_t *cols = st->work_tiles_vxlmqxop_results2_state[r];
  vxlotp_ehs **encs = a->in_info_vxlmqxop_results2_args_t[r]->enc_vxlmqxra2_read_info;
  const ub4 ncols = ref->ra2_vxlmqxop_args_ra_t->n_coltype_cols_vxlmqxra2;
  for (ub4 s = 0; s < ncols; s++) {
    vxlmqx_col_t *c = &cols[s];
    const vxlotp_ehs *e = encs != nullptr ? encs[s] : c->encstack_vxlmqx_col;
    if (vxlotp_ehs_is_var(e)) {
      // Variable length: the values by the bytes of the rows sent (a NULL's all-ones length
      // takes none), the lengths and prefix lengths by the rows.
      const ub4 lw = vxlmqxra2_la_width(e);
      const ub8 bytes = vxlmqxra2_la_bytes(c->la_vxlmqx_col, lw, n);
      c->data_vxlmqx_col += bytes;
      c->used_data_vxlmqx_col =
          c->used_data_vxlmqx_col > bytes ? static_cast<ub4>(c->used_data_vxlmqx_col - bytes) : 0;
      c->la_vxlmqx_col += static_cast<size_t>(n) * lw;
      if (c->pla_vxlmqx_col != nullptr) c->pla_vxlmqx_col += static_cast<size_t>(n) * sizeof(ub4);
    } else {
      const ub4 width = e != nullptr ? e->width_vxlotp_ehs : 0;
      c->data_vxlmqx_col += static_cast<size_t>(n) * ((width + 7) / 8);
    }
    c->nullbitvec_startidx_vxlmqx_col += n;
  }
}

}  // namespace

ub4 vxlmqxop_results2_get_args_size() {
  return static_cast<ub4>(sizeof(vxlmqxop_results2_args_t));
}

ub1 vxlmqxop_results2_create_args(vxlmqxop_args_t *opargs, vxloqc_phyopt_t *comp_op) {
  vxlmqxop_results2_args_t *a = as_args(opargs);
  auto *sr = reinterpret_cast<vxloqc_send_res_t *>(comp_op);
  vxlmrtms_t *al = opargs->allocator_vxlmqxop_args_t;
  a->phy_type_vxlmqxop_results2_args_t = comp_op->type_vxloqc_phyopt_t;
  a->in_ncols_vxlmqxop_results2_args_t = comp_op->old_nip_vxloqc_phyopt_t;
  a->out_ncols_vxlmqxop_results2_args_t = sr->nproj_vxloqc_send_res_t;
  const ub4 nout = a->out_ncols_vxlmqxop_results2_args_t;
  const ub4 nin = opargs->n_in_relacs_vxlmqxop_args_t;
  a->outcol_to_incol_map_vxlmqxop_results2_args_t =
      static_cast<ub2 *>(al->alloc_aligned_vxlmrtms_t(al, 2 * nout + 8, 8, "sr2:outcolmap"));
  a->outcol_to_inrel_map_vxlmqxop_results2_args_t = static_cast<vxlocot_oid_t *>(
      al->alloc_aligned_vxlmrtms_t(al, 4 * nout + 8, 8, "sr2:outrelmap"));
  a->in_info_vxlmqxop_results2_args_t = static_cast<vxlmqxra2_read_info_t **>(
      al->alloc_aligned_vxlmrtms_t(al, 8 * nin + 8, 8, "sr2:ininfo"));
  a->in_tiles_vxlmqxop_results2_args_t =
      static_cast<vxlmqx_col_t **>(al->alloc_aligned_vxlmrtms_t(al, 8 * nin + 8, 8, "sr2:intiles"));
  for (ub4 i = 0; i < nin; i++) {
    a->in_info_vxlmqxop_results2_args_t[i] = nullptr;
    a->in_tiles_vxlmqxop_results2_args_t[i] = nullptr;
  }
  a->ma_vxlmqxop_results2_args_t = {vxlmqxop_ma_alloc, vxlmqxop_ma_free, nullptr, nullptr, al};
  a->plan_ehs_vxlmqxop_results2_args_t = static_cast<vxlotp_ehs **>(
      vxlmqxop_zalloc(al, sizeof(vxlotp_ehs *) * (nout + 1), "sr2:plan_ehs"));
  a->outcol_to_inpos_vxlmqxop_results2_args_t =
      static_cast<ub4 *>(vxlmqxop_zalloc(al, sizeof(ub4) * (nout + 1), "sr2:outcolpos"));
  if (a->plan_ehs_vxlmqxop_results2_args_t == nullptr ||
      a->outcol_to_inpos_vxlmqxop_results2_args_t == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Send result: no memory for the operator's arguments");
    return 1;
  }
  for (ub4 i = 0; i < nout; i++) {
    const vxloqc_colref_t &cref = sr->pcol_vxloqc_send_res_t[i].pcol_vxloqc_proj_obj_t;
    const vxloqc_col_t *ref = cref.ref_vxloqc_colref_t;
    const vxloqc_enc_t *pe = cref.opn_vxloqc_colref_t.enc_vxloqc_opn_t;
    if (pe == nullptr && ref != nullptr) pe = ref->enc_vxloqc_col_t;
    a->plan_ehs_vxlmqxop_results2_args_t[i] =
        pe != nullptr ? vxlmqxop_plan_enc_stack(pe, &a->ma_vxlmqxop_results2_args_t) : nullptr;
    if (ref == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Send result: projected column %u has no column", i);
      return 1;
    }
    a->outcol_to_incol_map_vxlmqxop_results2_args_t[i] = ref->colid_vxloqc_col_t;
    a->outcol_to_inrel_map_vxlmqxop_results2_args_t[i] = colref_relid(ref);
    a->outcol_to_inpos_vxlmqxop_results2_args_t[i] = input_position(comp_op, ref);
  }
  return 0;
}

ub1 vxlmqxop_results2_open(vxlmqxop_args_t *opargs, void **state) {
  vxlmqxop_results2_args_t *a = as_args(opargs);
  vxlmrtms_t *al = opargs->allocator_vxlmqxop_args_t;
  const ub4 nin = opargs->n_in_relacs_vxlmqxop_args_t;
  const ub4 nout = a->out_ncols_vxlmqxop_results2_args_t;
  *state = nullptr;
  if (nin == 0 || nin > kMaxInputs || opargs->n_out_relacs_vxlmqxop_args_t != 1) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Send result needs one or two inputs and one output: (%u, %u)", nin,
                opargs->n_out_relacs_vxlmqxop_args_t);
    return 1;
  }
  vxlmqxop_args_ra_t *out = &opargs->out_relacs_vxlmqxop_args_t[0];
  if (out->ra2_vxlmqxop_args_ra_t == nullptr || out->n_cols_vxlmqxop_args_ra_t != nout) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Send result projects %u columns into an output relation of %u", nout,
                out->n_cols_vxlmqxop_args_ra_t);
    return 1;
  }
  if (out->ra2_vxlmqxop_args_ra_t->n_rows_vxlmqxra2 == 0) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Send result (operator %u): output tiles of 0 rows",
                static_cast<ub4>(opargs->opid_vxlmqxop_args_t));
    return 1;
  }
  auto *st = static_cast<vxlmqxop_results2_state_t *>(
      al->alloc_aligned_vxlmrtms_t(al, sizeof(vxlmqxop_results2_state_t), 8, "sr2:state"));
  memset(st, 0, sizeof(*st));
  st->pr_vxlmqxop_results2_state = static_cast<vxlmpr_copy_vlen_fp *>(
      al->alloc_aligned_vxlmrtms_t(al, 8 * nout + 8, 8, "sr2:pr_array"));
  st->encsout_vxlmqxop_results2_state =
      static_cast<vxlotp_ehs **>(al->alloc_aligned_vxlmrtms_t(al, 8 * nout + 8, 8, "sr2:encsout"));
  for (ub4 i = 0; i < nout; i++) {
    st->pr_vxlmqxop_results2_state[i] = nullptr;
    st->encsout_vxlmqxop_results2_state[i] = nullptr;
  }
  for (ub4 r = 0; r < nin; r++) {
    vxlmqxra2_t *ra = opargs->in_relacs_vxlmqxop_args_t[r].ra2_vxlmqxop_args_ra_t;
    const ub4 ncols = ra != nullptr ? ra->n_cols_vxlmqxra2 : 0;
    st->work_tiles_vxlmqxop_results2_state[r] =
        static_cast<vxlmqx_col_t *>(al->alloc_aligned_vxlmrtms_t(
            al, static_cast<ub4>(sizeof(vxlmqx_col_t) * (ncols + 1)), 8, "sr2:work_tiles"));
  }
  // Relation ids become input indexes and column ids tile positions; a column whose relation
  // is not an input, or that its input does not carry, leaves the operator unable to run.
  for (ub4 i = 0; i < nout; i++) {
    const ub4 relid = a->outcol_to_inrel_map_vxlmqxop_results2_args_t[i];
    const ub4 colid = a->outcol_to_incol_map_vxlmqxop_results2_args_t[i];
    ub4 r = 0;
    for (; r < nin; r++) {
      vxlmqxra2_t *ra = opargs->in_relacs_vxlmqxop_args_t[r].ra2_vxlmqxop_args_ra_t;
      if (ra != nullptr && ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_READ &&
          vxlmqxra2_as_read(ra)->oid_vxlmqxra2_read == relid)
        break;
    }
    // A DMEM input is recognised by being the only input when no READ accessor matched.
    if (r == nin && nin == 1 &&
        opargs->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t != nullptr &&
        opargs->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t->type_vxlmqxra2 ==
            VXLMQXRA2_TYPES_DMEM_READ)
      r = 0;
    if (r == nin) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Send result: the relation %u of projected column %u is not among its inputs",
                  relid, i);
      return 1;
    }
    vxlmqxop_args_ra_t *ref = &opargs->in_relacs_vxlmqxop_args_t[r];
    // The slot of the input column the projection names; else the first of its column id.
    const ub4 pos = a->outcol_to_inpos_vxlmqxop_results2_args_t != nullptr
                        ? a->outcol_to_inpos_vxlmqxop_results2_args_t[i]
                        : ~0u;
    const vxlmqxop_args_in_col_t *named =
        pos < ref->n_cols_vxlmqxop_args_ra_t
            ? ref->col_vxlmqxop_args_ra_t.in_cols_vxlmqxop_args_ra_t[pos]
            : nullptr;
    const ub4 slot = named != nullptr && named->col_id_vxlmqxop_args_in_col_t == colid
                         ? named->buf_idx_vxlmqxop_args_in_col_t
                         : vxlmqxop_input_slot(ref, colid);
    if (slot == kVxlmqxopNoSlot) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Send result: input relation %u does not carry projected column %u (id %u)",
                  relid, i, colid);
      return 1;
    }
    a->outcol_to_inrel_map_vxlmqxop_results2_args_t[i] = r;
    a->outcol_to_incol_map_vxlmqxop_results2_args_t[i] = static_cast<ub2>(slot);
    // A host lays each padded chunk behind the fewest length bytes that hold it: slots whose
    // values fit the planned ones are re-laid into the output column's slot and prefix. It
    // sends each decimal chunk at an exponent and in a width of its own: the host reads the
    // column at the planned exponent and width, so each chunk's values are rescaled to them
    // (a value they cannot hold ends the query with an error). A DOUBLE column's FLOAT chunks
    // go out as the DOUBLEs the output column is sized for.
    const vxlotp_ehs *planned = a->plan_ehs_vxlmqxop_results2_args_t[i];
    sb4 planned_exp = 0;
    if (ub4 mw = 0;
        planned != nullptr &&
        (vxlmqxra2_padded_form(planned, &mw) != 0 || vxlmqxra2_dsb_exp(planned, &planned_exp) ||
         vxlmqxra2_floating_values(planned)) &&
        vxlmqxra2_read_plan_stack(ref->ra2_vxlmqxop_args_ra_t, slot, planned) != RT_OK) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Send result: projected column %u cannot be read in its planned form", i);
      return 1;
    }
    // A host lays each chunk of a string column out with lengths or in padded slots as it
    // likes: a chunk of the other layout than the output column's is converted into it.
    if (planned != nullptr &&
        vxlmqxra2_read_plan_string_layout(ref->ra2_vxlmqxop_args_ra_t, slot, planned) != RT_OK) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Send result: projected column %u cannot be read in its planned form", i);
      return 1;
    }
  }
  *state = st;
  return 0;
}

ub1 vxlmqxop_results2_close(vxlmqxop_args_t *, void *) {
  return 0;
}

bool vxlmqxop_results2_update_outenc_fps(vxlmqxop_results2_args_t *a, vxlmqxop_results2_state_t *st,
                                         vxlmqxra2_t *out_ra) {
  vxlmpr_ctx_t *prctx = nullptr;
  vxlmpr_get_ctx(&prctx);
  const ub4 nout = a->out_ncols_vxlmqxop_results2_args_t;
  for (ub4 i = 0; i < nout; i++) {
    const ub4 r = a->outcol_to_inrel_map_vxlmqxop_results2_args_t[i];
    const ub4 s = a->outcol_to_incol_map_vxlmqxop_results2_args_t[i];
    const vxlmqxra2_read_info_t *info = a->in_info_vxlmqxop_results2_args_t[r];
    vxlotp_ehs *e = info != nullptr && info->enc_vxlmqxra2_read_info != nullptr
                        ? info->enc_vxlmqxra2_read_info[s]
                        : nullptr;
    if (vxlotp_ehs_top(e) == nullptr) {
      fail(st, "an input column has no encoding");
      return false;
    }
    const ub4 nulls = vxlotp_ehs_has_nulls(e) ? 1 : 0;
    const vxlmpr_dtype dt = vxlmpr_dtype_get_from_enc(e);
    const bool var = vxlotp_ehs_is_var(e);
    if (!vxlmqxop_out_col_holds(&a->base_vxlmqxop_results2_args_t, "Send result", out_ra, i, e)) {
      fail(st, "an output column cannot hold its input");
      return false;
    }
    const ub4 varlen = var ? 1 : 0;
    const vxlmpr_dtype dtype = var ? VXLMPR_DTYPE_UB1 : dt;
    const vxlmpr_dtype ltype = var ? dt : VXLMPR_DTYPE_VLEN_LATYPE_UB1;
    vxlmpr_copy_vlen_fp fp =
        prctx != nullptr ? vxlmpr_copy_vlen_fp_get(prctx, varlen, nulls, dtype, ltype) : nullptr;
    if (fp == nullptr) {
      vxlglog_log(
          VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
          "Send result: no copy_vlen kernel for varlen=%u nulls=%u dtype=%u ltype=%u (column %u)",
          varlen, nulls, static_cast<ub4>(dtype), static_cast<ub4>(ltype), i);
      fail(st, "a copy kernel is missing");
      return false;
    }
    st->pr_vxlmqxop_results2_state[i] = fp;
    st->encsout_vxlmqxop_results2_state[i] = e;
  }
  if (vxlmqxra2_write_set_encoding(out_ra, st->encsout_vxlmqxop_results2_state, 0) != RT_OK) {
    fail(st, "the output relation refuses the input encodings");
    return false;
  }
  st->ready_vxlmqxop_results2_state = true;
  return true;
}

namespace {

// The rows of this call whose strings fit the output tile; 0 (the operator stopped) when not
// even the first row fits.
ub4 rows_that_fit(vxlmqxop_results2_args_t *a, vxlmqxop_results2_state_t *st,
                  const vxlmqx_col_t *out_cols, ub4 n_rows) {
  for (ub4 i = 0; i < a->out_ncols_vxlmqxop_results2_args_t && n_rows > 0; i++)
    n_rows = vxlmqxop_rows_that_fit(
        &a->base_vxlmqxop_results2_args_t, "Send result",
        &st->work_tiles_vxlmqxop_results2_state[a->outcol_to_inrel_map_vxlmqxop_results2_args_t[i]]
                                               [a->outcol_to_incol_map_vxlmqxop_results2_args_t[i]],
        &out_cols[i], i, n_rows);
  if (n_rows == 0) fail(st, "a string does not fit its output tile");
  return n_rows;
}

}  // namespace

vxlmqxop_status_t vxlmqxop_results2_produce(vxlmqxop_args_t *opargs, void *state) {
  vxlmqxop_results2_args_t *a = as_args(opargs);
  auto *st = static_cast<vxlmqxop_results2_state_t *>(state);
  const ub4 nin = opargs->n_in_relacs_vxlmqxop_args_t;
  const ub4 nout = a->out_ncols_vxlmqxop_results2_args_t;
  vxlmqxra2_t *out_ra = opargs->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  vxlmqxop_status_t status = VXLMQXOP_STATUS_HAS_MORE;
  if (st->failed_vxlmqxop_results2_state) status |= VXLMQXOP_STATUS_ERROR;
  for (;;) {
    ub4 n_rows = ~0u;
    bool yielded = false, fetched[kMaxInputs] = {};
    for (ub4 r = 0; r < nin; r++) {
      vxlmqxra2_t *ra = opargs->in_relacs_vxlmqxop_args_t[r].ra2_vxlmqxop_args_ra_t;
      if (st->inbuf_pending_rows_vxlmqxop_results2_state[r] == 0) {
        vxlmqxra2_read_info_t *info =
            vxlmqxra2_read_get_tiles(ra, &a->in_tiles_vxlmqxop_results2_args_t[r]);
        if (info->yield_vxlmqxra2_read_info) {
          // The other inputs are asked too: one that still has rows shows the inputs apart.
          yielded = true;
          continue;
        }
        a->in_info_vxlmqxop_results2_args_t[r] = info;
        fetched[r] = true;
        st->inbuf_pending_rows_vxlmqxop_results2_state[r] = info->n_rows_vxlmqxra2_read_info;
        if (a->in_tiles_vxlmqxop_results2_args_t[r] != nullptr)
          memcpy(st->work_tiles_vxlmqxop_results2_state[r], a->in_tiles_vxlmqxop_results2_args_t[r],
                 sizeof(vxlmqx_col_t) * ra->n_cols_vxlmqxra2);
        if (info->flags_set_vxlmqxra2_read_info && info->reeval_encoding_vxlmqxra2_read_info)
          st->ready_vxlmqxop_results2_state = false;
      }
      if (st->inbuf_pending_rows_vxlmqxop_results2_state[r] < n_rows)
        n_rows = st->inbuf_pending_rows_vxlmqxop_results2_state[r];
    }
    if (yielded) {
      if (vxlmqxop_inputs_out_of_step(opargs, "Send result",
                                      st->inbuf_pending_rows_vxlmqxop_results2_state, nin)) {
        fail(st, "its inputs' rows do not pair up");
        status |= VXLMQXOP_STATUS_ERROR;
      }
      // Every tile held is given back: the empty ones of this pass, and when stopped the rest.
      for (ub4 r = 0; r < nin; r++) {
        ub4 &pending = st->inbuf_pending_rows_vxlmqxop_results2_state[r];
        if (fetched[r] || pending > 0) {
          pending = 0;
          vxlmqxra2_read_commit(opargs->in_relacs_vxlmqxop_args_t[r].ra2_vxlmqxop_args_ra_t);
        }
      }
      return status;
    }
    if (n_rows > out_ra->n_rows_vxlmqxra2) n_rows = out_ra->n_rows_vxlmqxra2;
    // A tile of no rows may bring no encodings (a partition with nothing visible at the query's
    // snapshot): the output kernels are chosen with the first rows.
    if (!st->ready_vxlmqxop_results2_state && !st->failed_vxlmqxop_results2_state && n_rows > 0)
      vxlmqxop_results2_update_outenc_fps(a, st, out_ra);
    if (st->failed_vxlmqxop_results2_state) status |= VXLMQXOP_STATUS_ERROR;
    if (!st->failed_vxlmqxop_results2_state && n_rows > 0) {
      vxlmqx_col_t *out_cols = nullptr;
      vxlmqxra2_write_info_t *winfo = vxlmqxra2_write_get_tiles(out_ra, &out_cols, 0);
      if (winfo == nullptr || out_cols == nullptr) {
        // The accessor recorded why; the rows of these tiles cannot be sent.
        fail(st, "no output tile");
        status |= VXLMQXOP_STATUS_ERROR;
      } else if ((n_rows = rows_that_fit(a, st, out_cols, n_rows)) > 0) {
        for (ub4 i = 0; i < nout; i++) {
          const ub4 r = a->outcol_to_inrel_map_vxlmqxop_results2_args_t[i];
          vxlmqx_col_t *in = &st->work_tiles_vxlmqxop_results2_state
                                  [r][a->outcol_to_incol_map_vxlmqxop_results2_args_t[i]];
          vxlmqx_col_t *out = &out_cols[i];
          if (in->has_nulls_vxlmqx_col) {
            out->has_nulls_vxlmqx_col = TRUE;
            out->nullbitvec_startidx_vxlmqx_col = 0;
          }
          status |= vxlmqxop_kernel_status(opargs, "Send result", "the copy of column", i,
                                           st->pr_vxlmqxop_results2_state[i](out, in, n_rows));
        }
        vxlmqxra2_write_commit(out_ra, n_rows, 0);
      }
    }
    for (ub4 r = 0; r < nin; r++) {
      vxlmqxra2_t *ra = opargs->in_relacs_vxlmqxop_args_t[r].ra2_vxlmqxop_args_ra_t;
      ub4 &pending = st->inbuf_pending_rows_vxlmqxop_results2_state[r];
      if (pending == n_rows || st->failed_vxlmqxop_results2_state) {
        pending = 0;
        vxlmqxra2_read_commit(ra);
      } else {
        advance(a, st, r, n_rows);
        pending -= n_rows;
      }
    }
  }
}

const vxlmqxop_t vxlmqxop_sndrslt2 = {
    VXLMQXOP_TYPE_SEND_RESULT2,
    vxlmqxop_results2_open,
    vxlmqxop_results2_produce,
    vxlmqxop_results2_close,
    vxlmqxop_results2_create_args,
    vxlmqxop_results2_get_args_size,
    nullptr,
};

// ---- Version 1 ----

namespace {

vxlmqxop_sndrslt_args_t *as_args1(vxlmqxop_args_t *a) {
  return reinterpret_cast<vxlmqxop_sndrslt_args_t *>(a);
}

void fail1(vxlmqxop_sndrslt_state_t *st, const char *what, ub4 col) {
  if (!st->failed_vxlmqxop_sndrslt_state_t)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Send result stopped: %s (column %u)", what,
                col);
  st->failed_vxlmqxop_sndrslt_state_t = true;
}

// The fewest length bytes whose all-ones NULL marker no value of mw bytes reaches.
ub4 length_width_for(ub4 mw) {
  return mw < 0xFFu ? 1 : mw < 0xFFFFu ? 2 : 4;
}

// Version-1 tiles carry strings as values with lengths: the padded slots of input column c are
// unpacked into the output buffer (values at the front, lengths at its end), and the tile goes
// out under the stack of such values. False (operator stopped) when they do not fit it.
bool unpad_column(vxlmqxop_sndrslt_state_t *st, vxlmqxra_t *out_ra, const vxlmqxra_column_t *oc,
                  const vxlmqxra_info_in_t *in, ub4 c) {
  const vxlotp_ehs *e = in->enc_vxlmqxra_info_in_t[c];
  const ub4 n = in->n_rows_vxlmqxra_info_in_t;
  ub4 mw = 0;
  const ub4 slw = vxlmqxra2_padded_form(e, &mw);
  void *mem = st->unpadded_vxlmqxop_sndrslt_state_t + c * vxlmqxra2_unpadded_stack_bytes;
  vxlotp_ehs *shown = slw != 0 ? vxlmqxra2_unpadded_stack(mem, e, length_width_for(mw)) : nullptr;
  if (shown == nullptr || oc == nullptr) {
    fail1(st, "a padded column has a stack of no known slot", c);
    return false;
  }
  const ub1 *src = static_cast<const ub1 *>(st->inbuf_vxlmqxop_sndrslt_state_t[c]);
  ub1 *dst = static_cast<ub1 *>(st->outbuf_vxlmqxop_sndrslt_state_t[c]);
  if (n > 0 && (src == nullptr || dst == nullptr)) {
    fail1(st, "a tile column has no buffer", c);
    return false;
  }
  const ub1 *nulls = nullptr;
  ub8 nulls_start = 0;
  if (vxlotp_ehs_has_nulls(e) && in->nulls_vxlmqxra_info_in_t != nullptr &&
      in->nulls_vxlmqxra_info_in_t[c] != nullptr) {
    nulls = in->nulls_vxlmqxra_info_in_t[c];
    nulls_start =
        in->null_start_vxlmqxra_info_in_t != nullptr ? in->null_start_vxlmqxra_info_in_t[c] : 0;
  }
  // The values' bytes are counted before any is written: the slots come from the host.
  const ub8 slot_null = slw == 8 ? ~ub8{0} : (ub8{1} << (8 * slw)) - 1;
  ub8 bytes = 0;
  for (ub4 i = 0; i < n; i++) {
    ub8 len = 0;
    memcpy(&len, src + static_cast<size_t>(i) * (slw + mw), slw);  // little-endian
    if (len != slot_null && (nulls == nullptr || !vxlmqxra2_bv_bittest(nulls, nulls_start + i)))
      bytes += len < mw ? len : mw;
  }
  const ub8 room =
      vxlmqxra_var_len_offset(oc->max_col_bits_vxlmqxra_column_t, out_ra->n_rows_vxlmqxra_t);
  if (bytes > room) {
    fail1(st, "the strings of a tile are longer than its output column holds", c);
    return false;
  }
  ub1 *la = dst + room;
  ub4 row = 0;
  if (n > 0 && !vxlmqxra2_unpad_convert(la, vxlmqxra2_la_width(shown), dst, src, slw, mw, n, nulls,
                                        nulls_start, &row)) {
    fail1(st, "a padded slot holds a length past its slot", c);
    return false;
  }
  st->outlens_vxlmqxop_sndrslt_state_t[c] = la;
  st->outenc_vxlmqxop_sndrslt_state_t[c] = shown;
  return true;
}

// Copies one input tile into the output tile; false (operator stopped) when a column cannot be
// carried or would not fit the output's ring buffer.
bool copy_tile(vxlmqxop_sndrslt_state_t *st, vxlmqxra_t *out_ra, const vxlmqxra_info_in_t *in) {
  const ub4 n = in->n_rows_vxlmqxra_info_in_t;
  if (n > out_ra->n_rows_vxlmqxra_t) {
    fail1(st, "an input tile holds more rows than an output tile", 0);
    return false;
  }
  for (ub4 c = 0; c < st->ncols_vxlmqxop_sndrslt_state_t; c++) {
    const vxlotp_ehs *e =
        in->enc_vxlmqxra_info_in_t != nullptr ? in->enc_vxlmqxra_info_in_t[c] : nullptr;
    if (e == nullptr) {
      fail1(st, "an input column has no encoding", c);
      return false;
    }
    st->outenc_vxlmqxop_sndrslt_state_t[c] = const_cast<vxlotp_ehs *>(e);
    const vxlmqxra_column_t *oc = vxlmqxra_get_column(out_ra, c);
    if (vxlotp_ehs_top_is(e, VXLOTP_ETYPE_PVAR)) {
      if (!unpad_column(st, out_ra, oc, in, c)) return false;
      continue;
    }
    if (vxlotp_ehs_is_var(e)) {
      // The values go to the front of the output buffer, the lengths to its end; the NULLs
      // travel in the lengths.
      st->outlens_vxlmqxop_sndrslt_state_t[c] = nullptr;
      const ub4 lw = vxlmqxra2_la_width(e);
      const ub1 *la =
          in->lens_vxlmqxra_info_in_t != nullptr ? in->lens_vxlmqxra_info_in_t[c] : nullptr;
      if (lw == 0 || (n > 0 && la == nullptr)) {
        fail1(st, "a variable-length column has no lengths in its version-1 tile", c);
        return false;
      }
      if (oc == nullptr) {
        fail1(st, "an input column has no output column", c);
        return false;
      }
      const ub8 room =
          vxlmqxra_var_len_offset(oc->max_col_bits_vxlmqxra_column_t, out_ra->n_rows_vxlmqxra_t);
      const ub8 bytes = vxlmqxra2_la_bytes(la, lw, n);
      if (bytes > room) {
        fail1(st, "the strings of a tile are longer than its output column holds", c);
        return false;
      }
      // A chunk of NULLs and empty strings alone has no value buffer: its rows take no bytes.
      if ((bytes > 0 && st->inbuf_vxlmqxop_sndrslt_state_t[c] == nullptr) ||
          (n > 0 && st->outbuf_vxlmqxop_sndrslt_state_t[c] == nullptr)) {
        fail1(st, "a tile column has no buffer", c);
        return false;
      }
      st->outlens_vxlmqxop_sndrslt_state_t[c] =
          static_cast<ub1 *>(st->outbuf_vxlmqxop_sndrslt_state_t[c]) + room;
      continue;
    }
    if (vxlotp_ehs_has_nulls(e) && n > 0 &&
        (in->nulls_vxlmqxra_info_in_t == nullptr || in->nulls_vxlmqxra_info_in_t[c] == nullptr)) {
      // Its NULL rows would reach the host as whatever bytes they hold.
      fail1(st, "a column with NULLs has no NULL bits in its version-1 tile", c);
      return false;
    }
    st->outlens_vxlmqxop_sndrslt_state_t[c] = nullptr;
    const ub4 width = e->width_vxlotp_ehs;
    if (oc == nullptr || width > oc->max_col_bits_vxlmqxra_column_t) {
      fail1(st, "an input column is wider than its output column", c);
      return false;
    }
    if (n > 0 && (st->inbuf_vxlmqxop_sndrslt_state_t[c] == nullptr ||
                  st->outbuf_vxlmqxop_sndrslt_state_t[c] == nullptr)) {
      fail1(st, "a tile column has no buffer", c);
      return false;
    }
  }
  for (ub4 c = 0; c < st->ncols_vxlmqxop_sndrslt_state_t && n > 0; c++) {
    const vxlotp_ehs *e = in->enc_vxlmqxra_info_in_t[c];
    if (vxlotp_ehs_top_is(e, VXLOTP_ETYPE_PVAR)) continue;  // unpacked already
    if (!vxlotp_ehs_is_var(e)) {
      memcpy(st->outbuf_vxlmqxop_sndrslt_state_t[c], st->inbuf_vxlmqxop_sndrslt_state_t[c],
             static_cast<size_t>(n) * ((e->width_vxlotp_ehs + 7) / 8));
      continue;
    }
    // The copy kernel of the column's length width, as the version-2 operator takes it.
    vxlmpr_ctx_t *prctx = nullptr;
    vxlmpr_get_ctx(&prctx);
    const ub4 nulls = vxlotp_ehs_has_nulls(e) ? 1 : 0;
    vxlmpr_copy_vlen_fp fp = prctx != nullptr
                                 ? vxlmpr_copy_vlen_fp_get(prctx, 1, nulls, VXLMPR_DTYPE_UB1,
                                                           vxlmpr_dtype_get_from_enc(e))
                                 : nullptr;
    if (fp == nullptr) {
      fail1(st, "no copy kernel for the column's length width", c);
      return false;
    }
    vxlmqx_col_t src = {}, dst = {};
    src.data_vxlmqx_col = static_cast<ub1 *>(st->inbuf_vxlmqxop_sndrslt_state_t[c]);
    src.la_vxlmqx_col = in->lens_vxlmqxra_info_in_t[c];
    src.encstack_vxlmqx_col = const_cast<vxlotp_ehs *>(e);
    dst.data_vxlmqx_col = static_cast<ub1 *>(st->outbuf_vxlmqxop_sndrslt_state_t[c]);
    dst.la_vxlmqx_col = st->outlens_vxlmqxop_sndrslt_state_t[c];
    dst.encstack_vxlmqx_col = src.encstack_vxlmqx_col;
    if (fp(&dst, &src, n) != 0) {
      fail1(st, "the copy kernel failed", c);
      return false;
    }
  }
  return true;
}

}  // namespace

ub4 vxlmqxop_results_get_args_size() {
  return static_cast<ub4>(sizeof(vxlmqxop_sndrslt_args_t));
}

ub1 vxlmqxop_results_create_args(vxlmqxop_args_t *opargs, vxloqc_phyopt_t *comp_op) {
  vxlmqxop_sndrslt_args_t *a = as_args1(opargs);
  a->phy_type_vxlmqxop_sndrslt_args_t = comp_op->type_vxloqc_phyopt_t;
  a->in_ncols_vxlmqxop_sndrslt_args_t = comp_op->old_nip_vxloqc_phyopt_t;
  return 0;
}

ub1 vxlmqxop_results_open(vxlmqxop_args_t *opargs, void **state) {
  *state = nullptr;
  const ub4 nin = opargs->n_in_relacs_vxlmqxop_args_t;
  const ub4 nout = opargs->n_out_relacs_vxlmqxop_args_t;
  if (nin != 1 || nout != 1)
    vxlglog_log(
        VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP,
        "Warning: Send-result operator only supports one input       and one output: (%d, %d)",
        static_cast<int>(nin), static_cast<int>(nout));
  // Without an input or an output there is no accessor to read or write through.
  vxlmqxra_t *in_ra =
      nin > 0 ? opargs->in_relacs_vxlmqxop_args_t[0].ra_vxlmqxop_args_ra_t : nullptr;
  vxlmqxra_t *out_ra =
      nout > 0 ? opargs->out_relacs_vxlmqxop_args_t[0].ra_vxlmqxop_args_ra_t : nullptr;
  if (in_ra == nullptr || out_ra == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Send result has no %s relation",
                in_ra == nullptr ? "input" : "output");
    return 1;
  }
  if (in_ra->n_cols_vxlmqxra_t < out_ra->n_cols_vxlmqxra_t) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Send result reads %u columns into an output relation of %u",
                in_ra->n_cols_vxlmqxra_t, out_ra->n_cols_vxlmqxra_t);
    return 1;
  }
  auto *st =
      static_cast<vxlmqxop_sndrslt_state_t *>(vxlmrtm_malloc(sizeof(vxlmqxop_sndrslt_state_t)));
  if (st == nullptr) return 1;
  memset(st, 0, sizeof(*st));
  // The input accessor hands out one pointer per column it reads, which may be more than the
  // output takes.
  vxlmrtms_t *al = opargs->allocator_vxlmqxop_args_t;
  const ub4 nbuf = in_ra->n_cols_vxlmqxra_t + 1;
  st->inbuf_vxlmqxop_sndrslt_state_t = static_cast<void **>(
      al->alloc_aligned_vxlmrtms_t(al, static_cast<ub4>(sizeof(void *) * nbuf), 8, "sr:inbuf"));
  st->outbuf_vxlmqxop_sndrslt_state_t = static_cast<void **>(
      al->alloc_aligned_vxlmrtms_t(al, static_cast<ub4>(sizeof(void *) * nbuf), 8, "sr:outbuf"));
  st->outlens_vxlmqxop_sndrslt_state_t = static_cast<ub1 **>(
      al->alloc_aligned_vxlmrtms_t(al, static_cast<ub4>(sizeof(ub1 *) * nbuf), 8, "sr:outlens"));
  if (st->inbuf_vxlmqxop_sndrslt_state_t == nullptr ||
      st->outbuf_vxlmqxop_sndrslt_state_t == nullptr ||
      st->outlens_vxlmqxop_sndrslt_state_t == nullptr) {
    vxlmrtm_free(st);
    return 1;
  }
  st->outenc_vxlmqxop_sndrslt_state_t = static_cast<vxlotp_ehs **>(al->alloc_aligned_vxlmrtms_t(
      al, static_cast<ub4>(sizeof(vxlotp_ehs *) * nbuf), 8, "sr:outenc"));
  st->unpadded_vxlmqxop_sndrslt_state_t = static_cast<ub1 *>(al->alloc_aligned_vxlmrtms_t(
      al, static_cast<ub4>(vxlmqxra2_unpadded_stack_bytes * nbuf), 8, "sr:unpadded"));
  if (st->outenc_vxlmqxop_sndrslt_state_t == nullptr ||
      st->unpadded_vxlmqxop_sndrslt_state_t == nullptr) {
    vxlmrtm_free(st);
    return 1;
  }
  memset(st->outlens_vxlmqxop_sndrslt_state_t, 0, sizeof(ub1 *) * nbuf);
  st->ncols_vxlmqxop_sndrslt_state_t = out_ra->n_cols_vxlmqxra_t;
  *state = st;
  return 0;
}

ub1 vxlmqxop_results_close(vxlmqxop_args_t *, void *state) {
  vxlmrtm_free(state);
  return 0;
}

void vxlmqxop_results_update_info_out(vxlmqxra_info_out_t *out, const vxlmqxra_info_in_t *in) {
  out->n_rows_vxlmqxra_info_out_t = in->n_rows_vxlmqxra_info_in_t;
  out->enc_vxlmqxra_info_out_t = in->enc_vxlmqxra_info_in_t;
  out->in_chunk_bound_vxlmqxra_info_out_t = in->chunk_bound_vxlmqxra_info_in_t;
  out->end_of_data_vxlmqxra_info_out_t = in->end_of_data_vxlmqxra_info_in_t;
  out->enc_changed_vxlmqxra_info_out_t = in->enc_changed_vxlmqxra_info_in_t;
  out->end_of_part_vxlmqxra_info_out_t = FALSE;
  // Output column c is input column c: the NULL bits go along in place.
  out->nulls_vxlmqxra_info_out_t = in->nulls_vxlmqxra_info_in_t;
  out->null_start_vxlmqxra_info_out_t = in->null_start_vxlmqxra_info_in_t;
}

vxlmqxop_status_t vxlmqxop_results_produce(vxlmqxop_args_t *opargs, void *state) {
  auto *st = static_cast<vxlmqxop_sndrslt_state_t *>(state);
  vxlmqxra_t *in_ra = opargs->in_relacs_vxlmqxop_args_t[0].ra_vxlmqxop_args_ra_t;
  vxlmqxra_t *out_ra = opargs->out_relacs_vxlmqxop_args_t[0].ra_vxlmqxop_args_ra_t;
  vxlmqxra_info_in_t in{};
  vxlmqxra_info_out_t out{};
  vxlmqxop_status_t errors = 0;
  vxlmqxra_bid_t in_bid =
      in_ra->get_in_tiles_vxlmqxra_t(in_ra, st->inbuf_vxlmqxop_sndrslt_state_t, &in);
  vxlmqxra_bid_t out_bid =
      out_ra->get_out_tiles_vxlmqxra_t(out_ra, st->outbuf_vxlmqxop_sndrslt_state_t, 0);
  while (!in.end_of_data_vxlmqxra_info_in_t && !in.yield_point_vxlmqxra_info_in_t) {
    if (out_bid < 0) fail1(st, "no output tile", 0);  // the accessor recorded why
    if (!st->failed_vxlmqxop_sndrslt_state_t && copy_tile(st, out_ra, &in)) {
      vxlmqxop_results_update_info_out(&out, &in);
      out.lens_vxlmqxra_info_out_t = st->outlens_vxlmqxop_sndrslt_state_t;
      out.enc_vxlmqxra_info_out_t = st->outenc_vxlmqxop_sndrslt_state_t;
      in_ra->commit_in_vxlmqxra_t(in_ra, in_bid);
      out_ra->commit_out_vxlmqxra_t(out_ra, out_bid, 0, &out);
    } else {
      in_ra->commit_in_vxlmqxra_t(in_ra, in_bid);
      errors = VXLMQXOP_STATUS_ERROR;
    }
    in_bid = in_ra->get_in_tiles_vxlmqxra_t(in_ra, st->inbuf_vxlmqxop_sndrslt_state_t, &in);
    out_bid = out_ra->get_out_tiles_vxlmqxra_t(out_ra, st->outbuf_vxlmqxop_sndrslt_state_t, 0);
  }
  if (st->failed_vxlmqxop_sndrslt_state_t) errors = VXLMQXOP_STATUS_ERROR;
  if (!in.end_of_data_vxlmqxra_info_in_t) return VXLMQXOP_STATUS_HAS_MORE | errors;
  // The end-of-data flag tells the writer the result is complete.
  vxlmqxop_results_update_info_out(&out, &in);
  if (out_bid >= 0) {
    out_ra->commit_out_vxlmqxra_t(out_ra, out_bid, 0, &out);
  } else {
    fail1(st, "no output tile for the end of the result", 0);
    errors = VXLMQXOP_STATUS_ERROR;
  }
  return VXLMQXOP_STATUS_DONE | errors;
}

const vxlmqxop_t vxlmqxop_sndrslt = {
    VXLMQXOP_TYPE_SEND_RESULT,
    vxlmqxop_results_open,
    vxlmqxop_results_produce,
    vxlmqxop_results_close,
    vxlmqxop_results_create_args,
    vxlmqxop_results_get_args_size,
    nullptr,
};
