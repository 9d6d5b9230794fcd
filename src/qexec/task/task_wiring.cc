// The wiring of a task's operators to their accessors, for either accessor version: the plan
// checks the accessors need, a reader and column records per input relation, a writer and
// column records per output relation. The task object's life (task_object.cc) wires each of its
// operators through wire_operator.
#include "base/logging.h"
#include "qexec/access/network_write_accessor.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/access_v1/v1_int_dmem_accessor.h"
#include "qexec/access_v1/v1_read_accessor.h"
#include "qexec/access_v1/v1_write_accessor.h"
#include "qexec/task/task_internal.h"
#include "qexec/task/task_object.h"
#include "types/dictionary_layouts.h"
#include "types/plan_encodings.h"

namespace vxlmqxqt_impl {

// A group-by whose plan asks for an overflow relation: its spill output is that relation's writer.
bool spills_to_overflow(const vxloqc_phyopt_t *op) {
  return op->type_vxloqc_phyopt_t == VXLOQC_PHYOPT_TYPE_HAGG &&
         reinterpret_cast<const vxloqc_hagg_t *>(op)->overflow_vxloqc_hagg_t != 0;
}

// Scratch the wiring promises: refused when it would exceed the core's scratch area, which the
// bounded allocator would otherwise answer with a panic.
bool promise_scratch(vxlmqxqt_t *t, ub8 bytes, char *why, size_t n, const char *what) {
  if (t->sa_planned_vxlmqxqt_t + bytes > t->sa_size_vxlmqxqt_t)
    return failf(why, n, "%s needs %llu bytes of scratch memory, %llu of %u are taken", what,
                 static_cast<unsigned long long>(bytes),
                 static_cast<unsigned long long>(t->sa_planned_vxlmqxqt_t), t->sa_size_vxlmqxqt_t);
  t->sa_planned_vxlmqxqt_t += bytes;
  return true;
}

}  // namespace vxlmqxqt_impl

using namespace vxlmqxqt_impl;

namespace {

// An input column (its encoding is relocated and checked with the plan) of VARLEN encoding.
bool is_varlen_col(const vxloqc_col_t *c) {
  return c->enc_vxloqc_col_t != nullptr &&
         c->enc_vxloqc_col_t->type_vxloqc_enc_t == VXLOQC_ENC_TYPE_VARLEN;
}

// An output column: a column reference's target column is not walked with the plan (its
// encoding pointer is the writer's), so the reference's metadata kind says whether it has
// lengths.
bool is_varlen_ref(const vxloqc_colref_t *r) {
  return r->target_mtype_vxloqc_colref_t == VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY ||
         r->target_mtype_vxloqc_colref_t == VXLOCOTY_METADATA_TYPE_BOTH_LA_AND_PLA;
}

// Tile bytes of a column of w bits over r rows: values, NULL bits when nullable (an input's
// VARLEN column carries NULL in its lengths), rounded up to 8. A VARLEN column also gets room
// for its lengths and prefix lengths, which the accessors keep in the same buffer.
ub8 tile_bytes(ub8 w, ub4 r, bool nullable, bool varlen, bool input) {
  ub8 data = (w * r + 7) / 8;
  ub8 nulls = nullable && !(input && varlen) ? (r + 7) / 8 : 0;
  if (varlen) data += static_cast<ub8>(r) * (8 + 4);
  return (data + nulls + 7) & ~7ull;
}

// The buckets of a hash join's table: the bucket count of the build (which writes the bucket
// column) or of the probe (which reads it); 0 for an operator of another kind. Capped where
// no tile could hold the column, so that sizing it cannot overflow.
ub8 join_bucket_count(const vxloqc_phyopt_t *op) {
  ub8 b = 0;
  if (op->type_vxloqc_phyopt_t == VXLOQC_PHYOPT_TYPE_JBUILD)
    b = reinterpret_cast<const vxloqc_jbuild_t *>(op)
            ->ht_rcrc32params_vxloqc_jbuild_t.bktcount_vxloqc_rcrc32_t;
  else if (op->type_vxloqc_phyopt_t == VXLOQC_PHYOPT_TYPE_JPROBE)
    b = reinterpret_cast<const vxloqc_jprobe_t *>(op)
            ->ht_rcrc32params_vxloqc_jprobe_t.bktcount_vxloqc_rcrc32_t;
  return b > 0xFFFFFFFFull ? 0xFFFFFFFFull : b;
}

// Tile bytes of one of an operator's columns over r rows. A hash join's bucket column holds
// one entry per bucket, whatever the rows: entries of ceil(w / 8) bytes.
ub8 column_tile_bytes(const vxloqc_phyopt_t *op, const vxloqc_col_t *col, ub4 r, bool varlen,
                      bool input) {
  const ub8 w = col->width_vxloqc_col_t;
  const bool nullable = col->nullable_vxloqc_col_t != 0;
  const ub8 b = col->subtype_vxloqc_col_t == VXLOQC_COL_SUBTYPE_HT_BKT ? join_bucket_count(op) : 0;
  if (b == 0) return tile_bytes(w, r, nullable, varlen, input);
  const ub8 data = b * ((w + 7) / 8);
  const ub8 nulls = nullable ? ((input ? b : r) + 7) / 8 : 0;
  return (data + nulls + 7) & ~7ull;
}

bool need_hash_column(const vxloqc_phyopt_t *op) {
  switch (op->type_vxloqc_phyopt_t) {
    case VXLOQC_PHYOPT_TYPE_HAGG:
    case VXLOQC_PHYOPT_TYPE_JBUILD:
    case VXLOQC_PHYOPT_TYPE_JPROBE:
    case VXLOQC_PHYOPT_TYPE_LRCRC32SWPRT:
    case VXLOQC_PHYOPT_TYPE_BFBUILD:
    case VXLOQC_PHYOPT_TYPE_BFAPPLY:
      return true;
    default:
      return false;
  }
}

// Rows per input tile and input buffers of an operator: from its first output relation.
void input_geometry(const vxloqc_phyopt_t *op, ub4 *rows, ub4 *buffers) {
  if (op->nop_vxloqc_phyopt_t == 0 || op->op_vxloqc_phyopt_t == nullptr) {
    *rows = VXLMQXQT_DEFAULT_TILE_ROWS;
    *buffers = 0;
    return;
  }
  *rows = op->op_vxloqc_phyopt_t[0].rainfo_vxloqc_intrel_t.ip_tile_rows_vxloqc_rainfo_t;
  *buffers = op->op_vxloqc_phyopt_t[0].rainfo_vxloqc_intrel_t.ip_n_tiles_vxloqc_rainfo_t;
}

vxlmqxra_t *dmem_writer1(vxlmqxqt_t *t, ub4 relid) {
  for (ub4 i = 0; i < t->n_dmem_rels_vxlmqxqt_t; i++)
    if (t->dmem_rels_vxlmqxqt_t[i].relid_vxlmqxqt_outrel_t == relid)
      return t->dmem_rels_vxlmqxqt_t[i].ra1_vxlmqxqt_outrel_t;
  return nullptr;
}

const vxlmqxqt_outrel_t *dmem_entry(const vxlmqxqt_t *t, ub4 relid) {
  for (ub4 i = 0; i < t->n_dmem_rels_vxlmqxqt_t; i++)
    if (t->dmem_rels_vxlmqxqt_t[i].relid_vxlmqxqt_outrel_t == relid)
      return &t->dmem_rels_vxlmqxqt_t[i];
  return nullptr;
}

vxlmqxra2_t *dmem_writer(vxlmqxqt_t *t, ub4 relid) {
  const vxlmqxqt_outrel_t *e = dmem_entry(t, relid);
  return e != nullptr ? e->ra_vxlmqxqt_outrel_t : nullptr;
}

// A reader that gathers its rows by a filter's bits: it must read the very windows the filter
// read (same relation, same window size) from chunk memory, by the bits' one column. Under
// partition granularity the readers then go one window a pass, so that the filter's bits of a
// window are read before its next window overwrites them; whole-relation reading has no
// windows to step by.
bool check_gather_source(vxlmqxqt_t *t, const vxloqc_phyopt_t *op, const vxlmqxq_rel_id *rid,
                         char *why, size_t wn) {
  const ub4 relid = rid->rel_id_vxlmqxq_rel_id;
  const vxlmqxqt_outrel_t *e = dmem_entry(t, rid->auxrel_vxlmqxq_rel_id);
  if (e == nullptr || e->ra_vxlmqxqt_outrel_t == nullptr || !e->is_bits_vxlmqxqt_outrel_t)
    return failf(why, wn,
                 "operator %u gathers relation %u by relation %u, which no filter of the task "
                 "writes before it",
                 op->id_vxloqc_phyopt_t, relid, rid->auxrel_vxlmqxq_rel_id);
  if (rid->auxcol_vxlmqxq_rel_id != 1)
    return failf(why, wn, "operator %u gathers by column %u of a one-column bit relation",
                 op->id_vxloqc_phyopt_t, rid->auxcol_vxlmqxq_rel_id);
  if (rid->residence_vxlmqxq_rel_id == VXLOQC_STRG_TYPE_DMEM ||
      e->bits_of_vxlmqxqt_outrel_t != relid ||
      e->bits_window_vxlmqxqt_outrel_t != rid->cnkv_size_vxlmqxq_rel_id)
    return failf(why, wn,
                 "operator %u gathers relation %u (windows of %u rows) by bits of relation %u "
                 "(windows of %u rows)",
                 op->id_vxloqc_phyopt_t, relid, rid->cnkv_size_vxlmqxq_rel_id,
                 e->bits_of_vxlmqxqt_outrel_t, e->bits_window_vxlmqxqt_outrel_t);
  const vxlmqxrm2_cor_t cor = t->master2_vxlmqxqt_t->read_cor_vxlmqxrm2;
  if (cor != VXLMQXRM2_COR_CNKV && cor != VXLMQXRM2_COR_PART)
    return failf(why, wn, "operator %u gathers by a filter's bits while reading whole relations",
                 op->id_vxloqc_phyopt_t);
  if (cor == VXLMQXRM2_COR_PART) t->master2_vxlmqxqt_t->window_step_vxlmqxrm2 = TRUE;
  return true;
}

// Tile bytes are summed from plan widths: a sum past the scratch area is refused as soon as
// it gets there, so that neither the sum nor its product with the buffer count can wrap.
bool tile_space_fits(const vxlmqxqt_t *t, ub8 total, ub4 buffers) {
  return total <= t->sa_size_vxlmqxqt_t && (total == 0 || buffers <= t->sa_size_vxlmqxqt_t / total);
}

// ---- The wiring of one operator's accessors ----
//
// Both accessor versions wire an operator alike: one reference per input relation with its
// reader and a record per column the operator reads; one reference per output relation with its
// writer and a record per column it writes, the bit-vector slot last. What a version decides
// (which accessor, its tile space, how a column is set up on it) is a small policy class,
// Inputs1/Inputs2 and Outputs1/Outputs2; setup_inputs and setup_outputs are the shared core.

bool column_count_ok(const Wiring &w, ub4 relid, ub4 ncol) {
  if (ncol == 0 || ncol > 0xFFFF)
    return failf(w.why, w.wn, "input relation %u of operator %u has %u columns", relid,
                 w.op->id_vxloqc_phyopt_t, ncol);
  return true;
}

bool reader_refused(const Wiring &w, ub4 relid, int rc) {
  return failf(w.why, w.wn, "the reader of relation %u for operator %u is refused (%d)", relid,
               w.op->id_vxloqc_phyopt_t, rc);
}

bool bad_distribution(const Wiring &w, const vxlmqxq_rel_id *rid) {
  return failf(w.why, w.wn, "input relation %u has distribution scheme %u",
               rid->rel_id_vxlmqxq_rel_id, rid->load_scheme_vxlmqxq_rel_id);
}

// The records of the operator's columns of relation relid, in plan order; the version sets
// each up on its reader (Version::column) once its record is made.
template <class Version>
bool input_columns(const Wiring &w, ub4 relid, vxlmqxop_args_ra_t *ref, ub4 ncol, Version &v) {
  ref->n_cols_vxlmqxop_args_ra_t = ncol;
  ref->col_vxlmqxop_args_ra_t.in_cols_vxlmqxop_args_ra_t =
      static_cast<vxlmqxop_args_in_col_t **>(talloc(w.t, sizeof(void *) * ncol, "qt:in_cols"));
  if (ref->col_vxlmqxop_args_ra_t.in_cols_vxlmqxop_args_ra_t == nullptr)
    return failf(w.why, w.wn, "no memory for input columns");
  ub4 pos = 0;
  for (ub4 c = 0; c < w.op->old_nip_vxloqc_phyopt_t; c++) {
    const vxloqc_relcol_t *rcol = w.op->old_ip_vxloqc_phyopt_t[c];
    if (rcol->relid_vxloqc_relcol_t != relid) continue;
    if (!v.column_served(w, rcol, relid)) return false;
    auto *ic = static_cast<vxlmqxop_args_in_col_t *>(
        talloc(w.t, sizeof(vxlmqxop_args_in_col_t), "qt:in_col"));
    if (ic == nullptr) return failf(w.why, w.wn, "no memory for an input column");
    ic->col_id_vxlmqxop_args_in_col_t = rcol->col_vxloqc_relcol_t.colid_vxloqc_col_t;
    ic->buf_idx_vxlmqxop_args_in_col_t = pos;
    ic->width_bits_vxlmqxop_args_in_col_t = rcol->col_vxloqc_relcol_t.width_vxloqc_col_t;
    ref->col_vxlmqxop_args_ra_t.in_cols_vxlmqxop_args_ra_t[pos] = ic;
    v.column(w, rcol);
    pos++;
  }
  return true;
}

// The shared input core: a reference per input relation, its reader (Version::reader), its
// column records.
template <class Version>
bool setup_inputs(const Wiring &w, Version &v) {
  vxlmqxop_args_t *args = w.inst->args_vxlmqxqt_op_t;
  vxlmqxq_rel_id_list *lst = w.ins;
  const ub4 nrel = lst != nullptr ? lst->size_vxlmqxq_rel_id_list : 0;
  if (nrel == 0)
    return failf(w.why, w.wn, "operator %u has no input relation", w.op->id_vxloqc_phyopt_t);
  args->n_in_relacs_vxlmqxop_args_t = nrel;
  args->in_relacs_vxlmqxop_args_t =
      static_cast<vxlmqxop_args_ra_t *>(talloc(w.t, sizeof(vxlmqxop_args_ra_t) * nrel, "qt:in_ra"));
  if (args->in_relacs_vxlmqxop_args_t == nullptr)
    return failf(w.why, w.wn, "no memory for input references");
  ub4 k = 0;
  for (void *obj = vxloutl_head(&lst->list_vxlmqxq_rel_id_list); obj != nullptr && k < nrel;
       obj = vxloutl_next(&lst->list_vxlmqxq_rel_id_list, obj), k++) {
    auto *rid = static_cast<vxlmqxq_rel_id *>(obj);
    vxlmqxop_args_ra_t *ref = &args->in_relacs_vxlmqxop_args_t[k];
    ref->version_vxlmqxop_args_ra_t = Version::kVersion;
    ub4 ncol = 0;
    if (!v.reader(w, rid, ref, &ncol)) return false;
    if (!input_columns(w, rid->rel_id_vxlmqxq_rel_id, ref, ncol, v)) return false;
  }
  return true;
}

// What an output relation's writer is made with: its tiles, its columns, whether a selection
// bit vector rides along in a last slot.
struct OutputShape {
  ub4 relid;
  ub4 rows;
  ub4 buffers;
  ub4 ncols;
  bool bv;
  bool spill;  // the operator's spill output, past its plan outputs
};

vxlmqxq_rel_id *created_output(const Wiring &w, ub4 relid) {
  vxlmqxq_t *q = w.t->query_vxlmqxqt_t;
  return q != nullptr ? vxlmqxq_get_out_rel_id(q, relid) : nullptr;
}

ub8 query_pid(const vxlmqxqt_t *t) {
  const vxlmqxq_t *q = t->query_vxlmqxqt_t;
  return q != nullptr ? vxlmqxq_host_fg(q) : 0;
}

bool dram_output_ok(const Wiring &w, const vxlmqxq_rel_id *rid, ub4 relid) {
  if (rid == nullptr || rid->rel_vxlmqxq_rel_id == nullptr)
    return failf(w.why, w.wn, "output relation %u was not created", relid);
  return true;
}

// The destination map of a network output; null (failed) when the relation was not created or
// the results have no host to go to.
vxloqc_sdop_t *network_output_map(const Wiring &w, const vxlmqxq_rel_id *rid, ub4 relid) {
  vxlmqxq_t *q = w.t->query_vxlmqxqt_t;
  if (rid == nullptr)
    return failf(w.why, w.wn, "output relation %u was not created", relid), nullptr;
  if (!q->has_host_vxlmqxq_t && w.t->task_vxlmqxqt_t->op_dest_vxloqc_task_t == VXLOQC_DEST_RDBMS)
    return failf(w.why, w.wn, "results of relation %u have no host to go to", relid), nullptr;
  auto *map = static_cast<vxloqc_sdop_t *>(talloc(w.t, sizeof(vxloqc_sdop_t), "qt:sdop"));
  if (map == nullptr) return failf(w.why, w.wn, "no memory for the destination map"), nullptr;
  *map = w.t->task_vxlmqxqt_t->info_vxloqc_task_t.sdop_vxloqc_taskinfo_t;
  return map;
}

bool dmem_slot_free(const Wiring &w) {
  if (w.t->n_dmem_rels_vxlmqxqt_t ==
      sizeof(w.t->dmem_rels_vxlmqxqt_t) / sizeof(w.t->dmem_rels_vxlmqxqt_t[0]))
    return failf(w.why, w.wn, "too many DMEM relations in one task");
  return true;
}

bool writer_refused(const Wiring &w, ub4 relid, int rc) {
  return failf(w.why, w.wn, "the writer of relation %u for operator %u is refused (%d)", relid,
               w.op->id_vxloqc_phyopt_t, rc);
}

// The records of an output's columns and of its bit-vector slot; the version sets each up on
// its writer (Version::column, Version::bv_column) once its record is made.
template <class Version>
bool output_columns(const Wiring &w, const vxloqc_intrel_t *ir, vxlmqxop_args_ra_t *ref,
                    const OutputShape &s, Version &v) {
  const ub4 nslots = s.ncols + (s.bv ? 1 : 0);
  ref->n_cols_vxlmqxop_args_ra_t = nslots;
  ref->col_vxlmqxop_args_ra_t.out_cols_vxlmqxop_args_ra_t =
      static_cast<vxlmqxop_args_out_col_t **>(talloc(w.t, sizeof(void *) * nslots, "qt:out_cols"));
  if (ref->col_vxlmqxop_args_ra_t.out_cols_vxlmqxop_args_ra_t == nullptr)
    return failf(w.why, w.wn, "no memory for output columns");
  for (ub4 c = 0; c < s.ncols; c++) {
    const vxloqc_col_t *col = ir->col_vxloqc_intrel_t[c].ref_vxloqc_colref_t;
    auto *oc = static_cast<vxlmqxop_args_out_col_t *>(
        talloc(w.t, sizeof(vxlmqxop_args_out_col_t), "qt:out_col"));
    if (oc == nullptr) return failf(w.why, w.wn, "no memory for an output column");
    oc->buf_idx_vxlmqxop_args_out_col_t = c;
    oc->width_bits_vxlmqxop_args_out_col_t = col->width_vxloqc_col_t;
    ref->col_vxlmqxop_args_ra_t.out_cols_vxlmqxop_args_ra_t[c] = oc;
    if (!v.column(w, &ir->col_vxloqc_intrel_t[c], c, s)) return false;
  }
  if (!s.bv) return true;
  auto *oc = static_cast<vxlmqxop_args_out_col_t *>(
      talloc(w.t, sizeof(vxlmqxop_args_out_col_t), "qt:out_cols_bv"));
  if (oc == nullptr) return failf(w.why, w.wn, "no memory for the bit-vector column");
  oc->buf_idx_vxlmqxop_args_out_col_t = s.ncols;
  oc->width_bits_vxlmqxop_args_out_col_t = 1;
  ref->col_vxlmqxop_args_ra_t.out_cols_vxlmqxop_args_ra_t[s.ncols] = oc;
  return v.bv_column(w, s);
}

// The shared output core: a reference per output relation, its writer (Version::writer), its
// column records.
template <class Version>
bool setup_outputs(const Wiring &w, Version &v) {
  vxlmqxop_args_t *args = w.inst->args_vxlmqxqt_op_t;
  const ub4 nop = w.op->nop_vxloqc_phyopt_t;
  ub4 spill_relid = 0;
  const vxloqc_intrel_t *spill = nullptr;
  if (!v.spill_output(w, &spill, &spill_relid)) return false;
  const ub4 nrefs = nop + (spill != nullptr ? 1 : 0);
  args->n_out_relacs_vxlmqxop_args_t = nrefs;
  if (nrefs == 0) return true;
  args->out_relacs_vxlmqxop_args_t = static_cast<vxlmqxop_args_ra_t *>(
      talloc(w.t, sizeof(vxlmqxop_args_ra_t) * nrefs, "qt:out_ra"));
  if (args->out_relacs_vxlmqxop_args_t == nullptr)
    return failf(w.why, w.wn, "no memory for output references");
  for (ub4 k = 0; k < nrefs; k++) {
    const bool is_spill = k == nop;
    const vxloqc_intrel_t *ir = is_spill ? spill : &w.op->op_vxloqc_phyopt_t[k];
    if (is_spill) vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "Overflow output RA required ");
    vxlmqxop_args_ra_t *ref = &args->out_relacs_vxlmqxop_args_t[k];
    ref->version_vxlmqxop_args_ra_t = Version::kVersion;
    const vxloqc_rainfo_t *ri = &ir->rainfo_vxloqc_intrel_t;
    OutputShape s{is_spill ? spill_relid : ir->relid_vxloqc_intrel_t,
                  ri->op_tile_rows_vxloqc_rainfo_t,
                  ri->op_n_tiles_vxloqc_rainfo_t,
                  ir->ncols_vxloqc_intrel_t,
                  !is_spill && v.gathers(w, ir),
                  is_spill};
    if (!v.writer(w, ir, ref, &s)) return false;
    if (!output_columns(w, ir, ref, s, v)) return false;
  }
  return true;
}

// ---- Version 2 ----

class Inputs2 {
 public:
  static constexpr ub1 kVersion = 2;

  explicit Inputs2(const Wiring &w) : hash_(need_hash_column(w.op)) {
    input_geometry(w.op, &rows_, &buffers_);
  }

  bool reader(const Wiring &w, vxlmqxq_rel_id *rid, vxlmqxop_args_ra_t *ref, ub4 *ncol) {
    const ub4 relid = rid->rel_id_vxlmqxq_rel_id;
    const ub4 kind = rid->coltype_vxlmqxq_rel_id;
    if (kind != VXLOQC_COL_SUBTYPE_VAL && kind != VXLOQC_COL_SUBTYPE_HT_BKT &&
        kind != VXLOQC_COL_SUBTYPE_HT_NXT && kind != VXLOQC_COL_SUBTYPE_BVPROJ)
      return failf(w.why, w.wn,
                   "input relation %u of operator %u has column kind %u, which is not served",
                   relid, w.op->id_vxloqc_phyopt_t, kind);
    if (kind == VXLOQC_COL_SUBTYPE_BVPROJ && !check_gather_source(w.t, w.op, rid, w.why, w.wn))
      return false;
    ub8 total = 0;
    if (!tile_space(w, relid, ncol, &total)) return false;
    ra_ = nullptr;
    const bool made = rid->residence_vxlmqxq_rel_id == VXLOQC_STRG_TYPE_DMEM
                          ? dmem_reader(w, relid, *ncol, total)
                          : chunk_reader(w, rid, *ncol, total);
    if (!made) return false;
    ref->ra2_vxlmqxop_args_ra_t = ra_;
    // A group-by behind the filter spills into an overflow relation its input reads on into:
    // the overflow chunks hold the group-by's columns, not the filter's.
    // Operators are wired in order: the plan's list is asked, not the task's operators.
    const vxloqc_task_t *task = w.t->task_vxlmqxqt_t;
    if (w.op->type_vxloqc_phyopt_t == VXLOQC_PHYOPT_TYPE_BVFLT && task != nullptr &&
        reads_on_into_overflow(task->opt_count_vxloqc_task_t,
                               [task](ub4 i) { return task->execordr_optlist_vxloqc_task_t[i]; }))
      vxlmqxra2_read_skip_overflow(ra_);
    if (kind == VXLOQC_COL_SUBTYPE_BVPROJ) {
      vxlmqxra2_ext_setup_bvgather(ra_, dmem_writer(w.t, rid->auxrel_vxlmqxq_rel_id),
                                   rid->auxcol_vxlmqxq_rel_id, TRUE, FALSE);
      vxlmqxra2_read_step_by_window(ra_);
    }
    return true;
  }

  // Hash-table buckets live in a DMEM relation; a reader of stored chunks has none.
  bool column_served(const Wiring &w, const vxloqc_relcol_t *rcol, ub4 relid) const {
    const vxloqc_col_t *col = &rcol->col_vxloqc_relcol_t;
    if (col->subtype_vxloqc_col_t == VXLOQC_COL_SUBTYPE_HT_BKT &&
        ra_->type_vxlmqxra2 == VXLMQXRA2_TYPES_READ)
      return failf(
          w.why, w.wn,
          "operator %u reads column %u of relation %u as hash-table buckets, which it is not",
          w.op->id_vxloqc_phyopt_t, col->colid_vxloqc_col_t, relid);
    return true;
  }

  void column(const Wiring &w, const vxloqc_relcol_t *rcol) {
    const vxloqc_col_t *col = &rcol->col_vxloqc_relcol_t;
    const bool var = is_varlen_col(col);
    ub4 md = rcol->target_mtype_vxloqc_relcol_t;
    if (md == 0 || md >= VXLOCOTY_METADATA_TYPE_END)
      md = var ? VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY : VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE;
    vxlmqxra2_setup_column(ra_, col->colid_vxloqc_col_t, col->width_vxloqc_col_t,
                           column_tile_bytes(w.op, col, rows_, var, true), TRUE,
                           col->nullable_vxloqc_col_t != 0 ? TRUE : FALSE,
                           col->subtype_vxloqc_col_t == VXLOQC_COL_SUBTYPE_HT_BKT
                               ? VXLMQXRA2_COLUMN_TYPE_BUCKET
                               : VXLMQXRA2_COLUMN_TYPE_COL,
                           static_cast<vxlocoty_metadata_type>(md));
  }

 private:
  // The tile bytes of the operator's columns of the relation (and of the hash column), checked
  // against the scratch memory and promised from it.
  bool tile_space(const Wiring &w, ub4 relid, ub4 *ncol, ub8 *total_out) {
    ub8 total = hash_ ? static_cast<ub8>(rows_) * 8 : 0;
    for (ub4 c = 0; c < w.op->old_nip_vxloqc_phyopt_t; c++) {
      const vxloqc_relcol_t *rc = w.op->old_ip_vxloqc_phyopt_t[c];
      if (rc->relid_vxloqc_relcol_t != relid) continue;
      const vxloqc_col_t *col = &rc->col_vxloqc_relcol_t;
      total += column_tile_bytes(w.op, col, rows_, is_varlen_col(col), true);
      (*ncol)++;
      if (!tile_space_fits(w.t, total, 1))
        return failf(w.why, w.wn,
                     "the input tiles of relation %u for operator %u do not fit the scratch memory",
                     relid, w.op->id_vxloqc_phyopt_t);
    }
    if (!tile_space_fits(w.t, total, buffers_))
      return failf(w.why, w.wn, "%u input tiles of %llu bytes do not fit the scratch memory",
                   buffers_, static_cast<unsigned long long>(total));
    if (!column_count_ok(w, relid, *ncol)) return false;
    *total_out = total;
    return promise_scratch(w.t, total * buffers_, w.why, w.wn, "an input tile space");
  }

  // A DMEM relation is read from the ring its writer shares.
  bool dmem_reader(const Wiring &w, ub4 relid, ub4 ncol, ub8 total) {
    vxlmqxra2_t *writer = dmem_writer(w.t, relid);
    if (writer == nullptr)
      return failf(w.why, w.wn, "DMEM relation %u is read before a task operator writes it", relid);
    // A bit relation has no tiles to share; it is read only by gathering.
    if (dmem_entry(w.t, relid)->is_bits_vxlmqxqt_outrel_t)
      return failf(w.why, w.wn, "operator %u reads the bit relation %u of a filter as rows",
                   w.op->id_vxloqc_phyopt_t, relid);
    const ub4 type = w.op->type_vxloqc_phyopt_t;
    // The partitioner splits by the hash column a reader of stored chunks computes from its
    // keys; the ring's reader has none.
    if (type == VXLOQC_PHYOPT_TYPE_LRCRC32SWPRT)
      return failf(
          w.why, w.wn,
          "software partitioning %u reads DMEM relation %u, which has no hash column of its keys",
          w.op->id_vxloqc_phyopt_t, relid);
    const ub4 writer_type = dmem_entry(w.t, relid)->writer_type_vxlmqxqt_outrel_t;
    const bool full_order =
        type == VXLOQC_PHYOPT_TYPE_HSTOPK &&
        reinterpret_cast<const vxloqc_heapselect_topk_t *>(w.op)->k_vxloqc_heapselect_topk_t <= 0;
    // A top-k of a join's rows (with a limit or without) orders those of every partition the
    // task reads together, as one run that ends with the data; a scalar aggregation of them
    // folds them into one row the same way, and a group-by into one table flushed at that end
    // with the rows it spilled (the later stage adds the cores' rows and groups up).
    const bool across_parts =
        (type == VXLOQC_PHYOPT_TYPE_HSTOPK || type == VXLOQC_PHYOPT_TYPE_FTAG ||
         type == VXLOQC_PHYOPT_TYPE_HAGG) &&
        writer_type == VXLOQC_PHYOPT_TYPE_JPROBE &&
        w.t->master2_vxlmqxqt_t->read_cor_vxlmqxrm2 == VXLMQXRM2_COR_PART;
    if (type == VXLOQC_PHYOPT_TYPE_FTAG || type == VXLOQC_PHYOPT_TYPE_HAGG ||
        type == VXLOQC_PHYOPT_TYPE_HSTOPK) {
      const char *what = type == VXLOQC_PHYOPT_TYPE_FTAG   ? "scalar aggregation"
                         : type == VXLOQC_PHYOPT_TYPE_HAGG ? "group-by"
                                                           : "top-k";
      // An aggregation writes its row (a group-by its table, a top-k its kept rows) at a
      // flush. From the ring, reading by partitions, a partition's flush comes as the next one
      // starts, and the last partition's at the end of the data; a reader of one run (by chunk
      // windows, or across partitions) ends with a flush there too. Reading whole relations
      // gives no such end.
      if (w.t->master2_vxlmqxqt_t->read_cor_vxlmqxrm2 == VXLMQXRM2_COR_REL && !across_parts)
        return failf(w.why, w.wn,
                     "%s %u reads DMEM relation %u in a task that reads whole relations", what,
                     w.op->id_vxloqc_phyopt_t, relid);
      // The writer's tiles are handed on as they are, and the operator takes no more rows at
      // a time than its own tiles hold (a group-by hashes no more than that, a top-k numbers
      // its kept rows from there).
      if (writer->n_rows_vxlmqxra2 > rows_)
        return failf(
            w.why, w.wn,
            "%s %u reads DMEM relation %u in tiles of %u rows, its writer writes tiles of %u", what,
            w.op->id_vxloqc_phyopt_t, relid, rows_, writer->n_rows_vxlmqxra2);
      // Rows spilled into an overflow relation are read again by the task's own input after
      // the data ends, which only a group-by reading that input is given
      // (reads_on_into_overflow): a ring has no tracker to read on with, so behind the DMEM
      // relation's writer (a join's too) they would never be grouped. Its spill output is the
      // form such a group-by takes.
      if (spills_to_overflow(w.op))
        return failf(
            w.why, w.wn,
            "group-by %u reads DMEM relation %u and spills into an overflow relation, which only "
            "a task's first operator reads back",
            w.op->id_vxloqc_phyopt_t, relid);
      // A top-k without a limit sizes its kept rows by the rows its input can give: an
      // expression writes one row per row of the task's stored input, and a group-by at most
      // one per group, each of at least one such row, which bounds them
      // (vxlmqxra2_read_get_total_rows). A join's rows, read across partitions, have no such
      // bound: the ordering keeps as many as the scratch memory holds, and more stop it with
      // ERROR. Another writer's rows are refused.
      if (full_order && writer_type != VXLOQC_PHYOPT_TYPE_EXPR &&
          writer_type != VXLOQC_PHYOPT_TYPE_HAGG && !across_parts)
        return failf(w.why, w.wn,
                     "top-k %u orders every row of DMEM relation %u, whose reader has no row count",
                     w.op->id_vxloqc_phyopt_t, relid);
    }
    vxlmqxra2_t *ra = nullptr;
    int rc = vxlmqxra2_dmem_read_create(&ra, w.t->master2_vxlmqxqt_t, rows_, static_cast<ub2>(ncol),
                                        buffers_, total, w.t->allocator_vxlmqxqt_t);
    if (rc == RT_OK)
      rc = vxlmqxrm2_add_dmem_read_ra(w.t->master2_vxlmqxqt_t, ra, w.t->allocator_vxlmqxqt_t);
    if (rc == RT_OK) vxlmqxra2_ext_setup_sharing(ra, writer);
    if (rc != RT_OK || ra == nullptr) return reader_refused(w, relid, rc);
    if (across_parts) vxlmqxra2_dmem_read_across_parts(ra);
    ra_ = ra;
    return ring_slots(w, relid, ncol);
  }

  // The ring hands over its writer's tiles, whose slot c - 1 holds column id c; the operator
  // finds its columns at its own slots, in its plan's order of them. The reader is given, once,
  // the writer's slot of each of its own. A hash table's reader is left as it is: the probe
  // finds the table's bucket and next columns by their ids itself.
  bool ring_slots(const Wiring &w, ub4 relid, ub4 ncol) {
    for (ub4 c = 0; c < w.op->old_nip_vxloqc_phyopt_t; c++) {
      const vxloqc_relcol_t *rc = w.op->old_ip_vxloqc_phyopt_t[c];
      const ub4 kind = rc->col_vxloqc_relcol_t.subtype_vxloqc_col_t;
      if (rc->relid_vxloqc_relcol_t == relid &&
          (kind == VXLOQC_COL_SUBTYPE_HT_BKT || kind == VXLOQC_COL_SUBTYPE_HT_NXT))
        return true;
    }
    const vxlmqxqt_outrel_t *e = dmem_entry(w.t, relid);
    auto *slot = static_cast<ub2 *>(talloc(w.t, sizeof(ub2) * ncol, "qt:ring_slots"));
    if (slot == nullptr) return failf(w.why, w.wn, "no memory for the slots of ring %u", relid);
    ub4 n = 0;
    for (ub4 c = 0; c < w.op->old_nip_vxloqc_phyopt_t && n < ncol; c++) {
      const vxloqc_relcol_t *rc = w.op->old_ip_vxloqc_phyopt_t[c];
      if (rc->relid_vxloqc_relcol_t != relid) continue;
      const ub4 id = rc->col_vxloqc_relcol_t.colid_vxloqc_col_t;
      if (id == 0 || id > e->ncols_vxlmqxqt_outrel_t)
        return failf(w.why, w.wn,
                     "operator %u reads column %u of DMEM relation %u, whose writer writes %u",
                     w.op->id_vxloqc_phyopt_t, id, relid, e->ncols_vxlmqxqt_outrel_t);
      slot[n++] = static_cast<ub2>(id - 1);
    }
    const int rc = vxlmqxra2_dmem_read_map_slots(ra_, slot, n, w.t->allocator_vxlmqxqt_t);
    if (rc != RT_OK) return reader_refused(w, relid, rc);
    return true;
  }

  // A stored relation is read through the master, which moves its trackers.
  bool chunk_reader(const Wiring &w, const vxlmqxq_rel_id *rid, ub4 ncol, ub8 total) {
    const ub4 relid = rid->rel_id_vxlmqxq_rel_id;
    if (rid->tkm_vxlmqxq_rel_id == nullptr)
      return failf(w.why, w.wn, "input relation %u has no tracker manager", relid);
    vxlmqxra2_t *ra = nullptr;
    int rc = vxlmqxra2_read_create(&ra, w.t->master2_vxlmqxqt_t, relid,
                                   static_cast<ub2>(ncol + (hash_ ? 1 : 0)), buffers_, rows_, total,
                                   rid->cnkv_size_vxlmqxq_rel_id, w.t->allocator_vxlmqxqt_t);
    vxlmdlq_tk_t *tk = rid->tk_vxlmqxq_rel_id;
    vxlmdlq_ptk_t *ptk = rid->ptk_vxlmqxq_rel_id;
    const bool replicated = rid->load_scheme_vxlmqxq_rel_id == VXLOQC_REL_DIST_REPLICATED;
    if (rc == RT_OK && replicated) {
      // This actor reads the whole relation: trackers of its own.
      tk = nullptr;
      ptk = nullptr;
      if (vxlmdlq_tkm_create_rel_tk2(rid->tkm_vxlmqxq_rel_id, &tk) != 0 || tk == nullptr ||
          vxlmdlq_tkm_create_ptk2(rid->tkm_vxlmqxq_rel_id, &ptk) != 0 || ptk == nullptr) {
        if (tk != nullptr) vxlmdlq_destroy_tk(tk);
        if (ptk != nullptr) vxlmdlq_destroy_ptk(ptk);
        if (ra != nullptr) vxlmqxra2_read_destroy(ra);
        return failf(w.why, w.wn, "no trackers for replicated relation %u", relid);
      }
    } else if (rc == RT_OK && rid->load_scheme_vxlmqxq_rel_id != VXLOQC_REL_DIST_DISTRIBUTED) {
      vxlmqxra2_read_destroy(ra);
      return bad_distribution(w, rid);
    }
    if (rc == RT_OK)
      // The trackers made above for a replicated input are plain ones, never overflow pairs,
      // whatever spill relation the input has: the master frees them as such.
      rc = vxlmqxrm2_add_read_ra(
          w.t->master2_vxlmqxqt_t, ra, rid->tkm_vxlmqxq_rel_id, tk, ptk, replicated ? TRUE : FALSE,
          !replicated && rid->ovflw_rel_vxlmqxq_rel_id != nullptr ? TRUE : FALSE,
          w.t->allocator_vxlmqxqt_t);
    if (rc != RT_OK && ra != nullptr) {
      // The master owns a replicated input's trackers once it took the accessor; refused,
      // they are ours to release.
      if (replicated) {
        vxlmdlq_destroy_tk(tk);
        vxlmdlq_destroy_ptk(ptk);
      }
      vxlmqxra2_read_destroy(ra);
      ra = nullptr;
    }
    if (rc != RT_OK || ra == nullptr) return reader_refused(w, relid, rc);
    ra_ = ra;
    return true;
  }

  bool hash_;
  ub4 rows_ = 0;
  ub4 buffers_ = 0;
  vxlmqxra2_t *ra_ = nullptr;  // the reader of the relation being wired
};

// Version-2 output helpers.

// A filter's DMEM output holds its selection bits, one slice a tile of the filter's input, for
// a later reader of the same task that gathers the rows of the same chunk window by them: the
// slices of one window must lie back to back (tile rows a multiple of 8) and cover the window.
bool setup_bit_writer_geometry(const vxloqc_phyopt_t *op, const vxloqc_intrel_t *ir,
                               vxlmqxq_rel_id_list *lst, ub4 *rows, ub4 *buffers, char *why,
                               size_t wn) {
  const vxloqc_rainfo_t *ri = &op->op_vxloqc_phyopt_t[0].rainfo_vxloqc_intrel_t;
  const ub4 r = ri->ip_tile_rows_vxloqc_rainfo_t;
  void *head = lst != nullptr ? vxloutl_head(&lst->list_vxlmqxq_rel_id_list) : nullptr;
  if (head == nullptr)
    return failf(why, wn, "filter %u has no input relation", op->id_vxloqc_phyopt_t);
  const ub4 cnkv = static_cast<vxlmqxq_rel_id *>(head)->cnkv_size_vxlmqxq_rel_id;
  if (r == 0 || r % 8 != 0)
    return failf(why, wn, "filter %u: %u rows a tile cannot lay its bit slices back to back",
                 op->id_vxloqc_phyopt_t, r);
  if (cnkv == 0)
    return failf(why, wn, "filter %u reads chunk windows of 0 rows", op->id_vxloqc_phyopt_t);
  if (ir->ncols_vxloqc_intrel_t != 1)
    return failf(why, wn, "filter %u writes %u columns into its bit relation %u",
                 op->id_vxloqc_phyopt_t, static_cast<ub4>(ir->ncols_vxloqc_intrel_t),
                 ir->relid_vxloqc_intrel_t);
  ub8 n = (static_cast<ub8>(cnkv) + r - 1) / r;
  ub8 p2 = 1;
  while (p2 < n) p2 <<= 1;  // the ring of slices advances by a power of two
  if (p2 > 0xFFFFu)
    return failf(why, wn, "filter %u: %llu bit slices a window", op->id_vxloqc_phyopt_t,
                 static_cast<unsigned long long>(p2));
  *rows = r;
  *buffers = static_cast<ub4>(p2);
  return true;
}

// A partitioned output (software partitioning writes one, to memory or to the network): its
// partitions as the writer's, bounded like the relation's own partition map. The writer is
// destroyed when refused.
bool setup_write_partitions(vxlmqxra2_t *ra, const vxloqc_phyopt_t *op, const vxloqc_intrel_t *ir,
                            char *why, size_t wn) {
  const ub8 n = ir->rainfo_vxloqc_intrel_t.n_parts_vxloqc_rainfo_t;
  if (n <= 1) return true;
  if (n > 0xFFFF || n > ir->nparts_per_dpu_vxloqc_intrel_t ||
      vxlmqxra2_write_setup_partitions(ra, static_cast<ub4>(n)) != RT_OK) {
    vxlmqxra2_write_destroy(ra);
    return failf(why, wn, "output relation %u of operator %u: %llu tile partitions",
                 ir->relid_vxloqc_intrel_t, op->id_vxloqc_phyopt_t,
                 static_cast<unsigned long long>(n));
  }
  return true;
}

class Outputs2 {
 public:
  static constexpr ub1 kVersion = 2;

  // A group-by with an overflow relation spills into it through one more writer, described by
  // the plan's overflow relation record: the operator's spill output.
  bool spill_output(const Wiring &w, const vxloqc_intrel_t **record, ub4 *relid) {
    if (!spills_to_overflow(w.op)) return true;
    const ub4 nop = w.op->nop_vxloqc_phyopt_t;
    vxlmqxq_rel_id *last =
        nop > 0 ? created_output(w, w.op->op_vxloqc_phyopt_t[nop - 1].relid_vxloqc_intrel_t)
                : nullptr;
    ov_ = last != nullptr ? last->ovflw_rel_vxlmqxq_rel_id : nullptr;
    if (ov_ == nullptr || ov_->rel_vxlmqxq_rel_id == nullptr)
      return failf(w.why, w.wn, "group-by %u spills but has no overflow relation",
                   w.op->id_vxloqc_phyopt_t);
    *record = reinterpret_cast<vxloqc_hagg_t *>(w.op)->ovrel_vxloqc_hagg_t;
    *relid = ov_->rel_id_vxlmqxq_rel_id;
    return true;
  }

  // Each output says whether it carries a selection bit vector: a group-by's table does, its
  // spill output does not.
  bool gathers(const Wiring &, const vxloqc_intrel_t *ir) const {
    return ir->rainfo_vxloqc_intrel_t.op_bvgather_vxloqc_rainfo_t == 1;
  }

  bool writer(const Wiring &w, const vxloqc_intrel_t *ir, vxlmqxop_args_ra_t *ref, OutputShape *s) {
    const ub4 relid = s->relid;
    if (s->ncols == 0 || ir->col_vxloqc_intrel_t == nullptr)
      return failf(w.why, w.wn, "output relation %u has no column", relid);
    bit_writer_ = w.op->type_vxloqc_phyopt_t == VXLOQC_PHYOPT_TYPE_BVFLT &&
                  ir->strg_vxloqc_intrel_t == VXLOQC_STRG_TYPE_DMEM;
    if (bit_writer_ &&
        !setup_bit_writer_geometry(w.op, ir, w.ins, &s->rows, &s->buffers, w.why, w.wn))
      return false;
    if (bit_writer_ && s->bv)
      return failf(w.why, w.wn, "filter %u: its bit relation %u gathers by itself",
                   w.op->id_vxloqc_phyopt_t, relid);
    ub8 total = 0;
    if (!tile_space(w, ir, *s, &total)) return false;
    vxlmqxra2_t *ra = nullptr;
    int rc = RT_OK;
    if (!make(w, ir, *s, total, &ra, &rc)) return false;
    // The spill writer hands over whole partitions: each is read again as one unit.
    if (rc == RT_OK && ra != nullptr && ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_WRITE)
      rc = vxlmqxra2_write_setup_materialize_granularity(
          ra, s->spill ? VXLMQXRA2_MATERIALIZE_GRANULARITY_PARTITION
                       : VXLMQXRA2_MATERIALIZE_GRANULARITY_CHUNK);
    // A partitioning writer files partition p of input partition k under p + n_parts * k, so
    // that the split keeps the input's partitioning (one partition: the input's own ids). Only
    // when the task reads whole partitions: reading by chunk windows, the master moves on to
    // the next partition's id before the operator commits the tiles it still holds from the
    // one before, and those rows would be filed under the wrong partition.
    if (rc == RT_OK && ra != nullptr && ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_WRITE &&
        w.op->type_vxloqc_phyopt_t == VXLOQC_PHYOPT_TYPE_LRCRC32SWPRT &&
        w.t->master2_vxlmqxqt_t->read_cor_vxlmqxrm2 == VXLMQXRM2_COR_PART)
      rc = vxlmqxra2_write_setup_preserve_pid(ra, TRUE);
    if (rc != RT_OK || ra == nullptr) {
      if (ra != nullptr) vxlmqxra2_write_destroy(ra);
      return writer_refused(w, relid, rc);
    }
    ref->ra2_vxlmqxop_args_ra_t = ra;
    ra_ = ra;
    return true;
  }

  bool column(const Wiring &w, const vxloqc_colref_t *cr, ub4 c, const OutputShape &s) {
    const vxloqc_col_t *col = cr->ref_vxloqc_colref_t;
    const bool var = is_varlen_ref(cr);
    ub4 md = cr->target_mtype_vxloqc_colref_t;
    if (md == 0 || md >= VXLOCOTY_METADATA_TYPE_END)
      md = var ? VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY : VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE;
    vxlmqxra2_setup_column(
        ra_, c + 1, col->width_vxloqc_col_t, column_tile_bytes(w.op, col, s.rows, var, false), TRUE,
        col->nullable_vxloqc_col_t != 0 ? TRUE : FALSE,
        col->subtype_vxloqc_col_t == VXLOQC_COL_SUBTYPE_HT_BKT ? VXLMQXRA2_COLUMN_TYPE_BUCKET
                                                               : VXLMQXRA2_COLUMN_TYPE_COL,
        static_cast<vxlocoty_metadata_type>(md));
    return true;
  }

  bool bv_column(const Wiring &, const OutputShape &s) {
    vxlmqxra2_setup_column(ra_, s.ncols + 1, 1, (s.rows + 7) / 8, FALSE, FALSE,
                           VXLMQXRA2_COLUMN_TYPE_BV, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    vxlmqxra2_ext_setup_bvgather(ra_, ra_, s.ncols, FALSE, FALSE);
    return true;
  }

 private:
  bool tile_space(const Wiring &w, const vxloqc_intrel_t *ir, const OutputShape &s,
                  ub8 *total_out) {
    ub8 total = 0;
    for (ub4 c = 0; c < s.ncols; c++) {
      const vxloqc_col_t *col = ir->col_vxloqc_intrel_t[c].ref_vxloqc_colref_t;
      if (col == nullptr)
        return failf(w.why, w.wn, "output relation %u: column %u has no reference", s.relid, c);
      total +=
          column_tile_bytes(w.op, col, s.rows, is_varlen_ref(&ir->col_vxloqc_intrel_t[c]), false);
      if (!tile_space_fits(w.t, total, 1))
        return failf(w.why, w.wn, "the output tiles of relation %u do not fit the scratch memory",
                     s.relid);
    }
    if (s.bv) total += (s.rows + 7) / 8;
    if (!tile_space_fits(w.t, total, s.buffers))
      return failf(w.why, w.wn, "%u output tiles of %llu bytes do not fit the scratch memory",
                   s.buffers, static_cast<unsigned long long>(total));
    *total_out = total;
    return promise_scratch(w.t, total * s.buffers, w.why, w.wn, "an output tile space");
  }

  // The writer by the relation's storage; false (failed) for a refusal that is not a status.
  bool make(const Wiring &w, const vxloqc_intrel_t *ir, const OutputShape &s, ub8 total,
            vxlmqxra2_t **ra, int *rc) {
    vxlmqxqt_t *t = w.t;
    vxlmqxq_t *q = t->query_vxlmqxqt_t;
    const ub2 nslots = static_cast<ub2>(s.ncols + (s.bv ? 1 : 0));
    vxlmqxq_rel_id *rid = s.spill ? ov_ : created_output(w, s.relid);
    switch (s.spill ? static_cast<ub4>(VXLOQC_STRG_TYPE_DRAM) : ir->strg_vxloqc_intrel_t) {
      case VXLOQC_STRG_TYPE_DRAM:
        if (!dram_output_ok(w, rid, s.relid)) return false;
        *rc = vxlmqxra2_write_create(ra, t->master2_vxlmqxqt_t, s.rows, nslots, s.buffers, total,
                                     t->allocator_vxlmqxqt_t, rid->rel_vxlmqxq_rel_id, query_pid(t),
                                     ir->vbsz_vxloqc_intrel_t);
        if (*rc == RT_OK && !setup_write_partitions(*ra, w.op, ir, w.why, w.wn)) return false;
        if (*rc == RT_OK) *rc = vxlmqxrm2_add_write_ra(t->master2_vxlmqxqt_t, *ra);
        return true;
      case VXLOQC_STRG_TYPE_NETWORK: {
        vxloqc_sdop_t *map = network_output_map(w, rid, s.relid);
        if (map == nullptr) return false;
        *rc = vxlmqxra2_nw_create(
            ra, t->master2_vxlmqxqt_t, s.rows, nslots, s.buffers, total, t->allocator_vxlmqxqt_t,
            s.relid,
            static_cast<vxloqc_destination_flag>(t->task_vxlmqxqt_t->op_dest_vxloqc_task_t),
            q->sdop_vxlmqxq_t, map, q->has_host_vxlmqxq_t ? &q->destaddr_vxlmqxq_t : nullptr,
            rid->rel_vxlmqxq_rel_id, &q->rqid_vxlmqxq_t, query_pid(t), ir->vbsz_vxloqc_intrel_t,
            VXLMQXRA2_NW_PACKET_SIZE);
        if (*rc == RT_OK && !setup_write_partitions(*ra, w.op, ir, w.why, w.wn)) return false;
        if (*rc == RT_OK) *rc = vxlmqxrm2_add_write_ra(t->master2_vxlmqxqt_t, *ra);
        return true;
      }
      case VXLOQC_STRG_TYPE_DMEM:
        if (!dmem_slot_free(w)) return false;
        *rc = vxlmqxra2_dmem_write_create(ra, t->master2_vxlmqxqt_t, s.rows, nslots, s.buffers,
                                          total, t->allocator_vxlmqxqt_t);
        if (*rc == RT_OK && bit_writer_) *rc = vxlmqxra2_dmem_write_bv_enable(*ra);
        if (*rc == RT_OK)
          *rc = vxlmqxrm2_add_dmem_write_ra(t->master2_vxlmqxqt_t, *ra, t->allocator_vxlmqxqt_t);
        if (*rc == RT_OK) register_dmem(w, s.relid, s.ncols, *ra);
        return true;
      default:
        return failf(w.why, w.wn, "output relation %u has storage %u", s.relid,
                     ir->strg_vxloqc_intrel_t);
    }
  }

  // The task's table of DMEM relations, where later readers of the task find this writer.
  void register_dmem(const Wiring &w, ub4 relid, ub4 ncols, vxlmqxra2_t *ra) const {
    vxlmqxqt_outrel_t e{};
    e.relid_vxlmqxqt_outrel_t = relid;
    e.ncols_vxlmqxqt_outrel_t = ncols;
    e.ra_vxlmqxqt_outrel_t = ra;
    e.writer_type_vxlmqxqt_outrel_t = w.op->type_vxloqc_phyopt_t;
    if (bit_writer_) {
      auto *src = static_cast<vxlmqxq_rel_id *>(vxloutl_head(&w.ins->list_vxlmqxq_rel_id_list));
      e.bits_of_vxlmqxqt_outrel_t = src->rel_id_vxlmqxq_rel_id;
      e.bits_window_vxlmqxqt_outrel_t = src->cnkv_size_vxlmqxq_rel_id;
      e.is_bits_vxlmqxqt_outrel_t = true;
      // The filter's readers go window by window beside the readers gathering by its bits.
      const vxlmqxop_args_t *a = w.inst->args_vxlmqxqt_op_t;
      for (ub4 k = 0; k < a->n_in_relacs_vxlmqxop_args_t; k++)
        vxlmqxra2_read_step_by_window(a->in_relacs_vxlmqxop_args_t[k].ra2_vxlmqxop_args_ra_t);
    }
    w.t->dmem_rels_vxlmqxqt_t[w.t->n_dmem_rels_vxlmqxqt_t++] = e;
  }

  bool bit_writer_ = false;
  vxlmqxq_rel_id *ov_ = nullptr;  // the overflow relation a group-by spills into
  vxlmqxra2_t *ra_ = nullptr;     // the writer of the relation being wired
};

// ---- Version 1 ----

// The accessor phase of operator i: its index when the task runs phase by phase.
ub1 phase_of(const vxlmqxqt_t *t, ub4 i) {
  return t->master1_vxlmqxqt_t->access_type_vxlmqxrm_t == VXLOQC_TASKSCHED_PHASES
             ? static_cast<ub1>(i)
             : 0;
}

// Tile space of n_buffers tiles of n_rows rows of row_bits bits: refused before an accessor is
// made when it exceeds the per-accessor limit or what the task's scratch area has left.
bool promise_tiles1(vxlmqxqt_t *t, ub4 n_rows, ub4 n_buffers, ub8 row_bits, char *why, size_t wn,
                    const char *what) {
  if (vxlmqxra_check_sizes(n_rows, n_buffers, row_bits) != RT_OK)
    return failf(why, wn, "%s of %u tiles of %u rows of %llu bits is refused", what, n_buffers,
                 n_rows, static_cast<unsigned long long>(row_bits));
  return promise_scratch(t, n_buffers * ((vxlmqxra_bytes(row_bits, n_rows) + 7) & ~7ull), why, wn,
                         what);
}

class Inputs1 {
 public:
  static constexpr ub1 kVersion = 1;

  explicit Inputs1(const Wiring &w) : phase_(phase_of(w.t, w.op_index)) {
    input_geometry(w.op, &rows_, &buffers_);
  }

  bool reader(const Wiring &w, vxlmqxq_rel_id *rid, vxlmqxop_args_ra_t *ref, ub4 *ncol) {
    const ub4 relid = rid->rel_id_vxlmqxq_rel_id;
    const ub4 kind = rid->coltype_vxlmqxq_rel_id;
    const bool dmem = rid->residence_vxlmqxq_rel_id == VXLOQC_STRG_TYPE_DMEM;
    vxlmqxra_t *bv_src =
        kind == VXLOQC_COL_SUBTYPE_BVPROJ ? dmem_writer1(w.t, rid->auxrel_vxlmqxq_rel_id) : nullptr;
    if (kind != VXLOQC_COL_SUBTYPE_VAL && bv_src == nullptr)
      return failf(
          w.why, w.wn,
          "input relation %u of operator %u has column kind %u, which version 1 does not serve",
          relid, w.op->id_vxloqc_phyopt_t, kind);
    // A gathering reader takes the bits of its tile from the ring slot of its own tile's
    // index. Phase by phase the writer of the bits runs through a whole partition, and takes
    // a slot more at each yield, before the reader runs: the slots hold other tiles' bits.
    if (bv_src != nullptr &&
        w.t->master1_vxlmqxqt_t->access_type_vxlmqxrm_t == VXLOQC_TASKSCHED_PHASES)
      return failf(w.why, w.wn,
                   "operator %u gathers relation %u by the bits of DMEM relation %u in a "
                   "phase-by-phase schedule",
                   w.op->id_vxloqc_phyopt_t, relid, rid->auxrel_vxlmqxq_rel_id);
    ub8 row_bits = 0;
    for (ub4 c = 0; c < w.op->old_nip_vxloqc_phyopt_t; c++) {
      const vxloqc_relcol_t *rc = w.op->old_ip_vxloqc_phyopt_t[c];
      if (rc->relid_vxloqc_relcol_t != relid) continue;
      // Variable-length values are handed out in place with their lengths; a gathered tile is
      // a compacted copy, which has no room for them.
      // Only send result reads their lengths.
      if (is_varlen_col(&rc->col_vxloqc_relcol_t) &&
          (bv_src != nullptr || dmem || w.op->type_vxloqc_phyopt_t != VXLOQC_PHYOPT_TYPE_SENDRSLT))
        return failf(w.why, w.wn,
                     "operator %u reads variable-length column %u, which version 1 does not serve",
                     w.op->id_vxloqc_phyopt_t, rc->col_vxloqc_relcol_t.colid_vxloqc_col_t);
      row_bits += rc->col_vxloqc_relcol_t.width_vxloqc_col_t;
      (*ncol)++;
    }
    if (!column_count_ok(w, relid, *ncol)) return false;
    vxlmqxra_t *ra = nullptr;
    if (dmem) {
      // The ring hands out tiles without their row count and never the end of the data: a
      // reader of rows would loop in its operator for ever. A bloom-filter apply takes one
      // whole filter a partition from its first input, and only that.
      if (w.op->type_vxloqc_phyopt_t != VXLOQC_PHYOPT_TYPE_BFAPPLY ||
          ref != &w.inst->args_vxlmqxqt_op_t->in_relacs_vxlmqxop_args_t[0])
        return failf(w.why, w.wn,
                     "operator %u reads rows of DMEM relation %u, which a version-1 ring "
                     "hands out without their count",
                     w.op->id_vxloqc_phyopt_t, relid);
      // A DMEM relation is read through the buffers of the operator that writes it.
      ra = dmem_writer1(w.t, relid);
      if (ra == nullptr)
        return failf(w.why, w.wn, "DMEM relation %u is read before a task operator writes it",
                     relid);
    } else if (!chunk_reader(w, rid, row_bits, bv_src, &ra)) {
      return false;
    }
    ref->ra_vxlmqxop_args_ra_t = ra;
    return true;
  }

  // Version 1 sets a reader's columns up when it makes the reader.
  bool column_served(const Wiring &, const vxloqc_relcol_t *, ub4) const { return true; }
  void column(const Wiring &, const vxloqc_relcol_t *) {}

 private:
  // The master's record of the relation's trackers: a replicated relation is read whole by
  // each actor, through a tracker of its own that the master owns.
  bool tracker_record(const Wiring &w, const vxlmqxq_rel_id *rid, vxlmqxrm_tk_t **mtk) {
    const ub4 relid = rid->rel_id_vxlmqxq_rel_id;
    vxlmqxrm_t *m = w.t->master1_vxlmqxqt_t;
    vxlmdlq_tk_t *tk = nullptr;
    int rc = RT_OK;
    if (rid->load_scheme_vxlmqxq_rel_id == VXLOQC_REL_DIST_REPLICATED) {
      if (vxlmdlq_tkm_create_rel_tk(rid->tkm_vxlmqxq_rel_id, &tk) != 0 || tk == nullptr)
        return failf(w.why, w.wn, "no tracker for replicated relation %u", relid);
      rc = vxlmqxrm_tk_create(mtk, m, rid->tkm_vxlmqxq_rel_id, nullptr, tk, TRUE);
      if (rc != RT_OK) vxlmdlq_destroy_tk(tk);
    } else if (m->cor_vxlmqxrm_t == VXLMQXRM_COR_PART) {
      rc = vxlmqxrm_tk_create(mtk, m, rid->tkm_vxlmqxq_rel_id, rid->ptk_vxlmqxq_rel_id, nullptr,
                              FALSE);
    } else {
      tk = rid->tk_vxlmqxq_rel_id;
      if (tk == nullptr) return failf(w.why, w.wn, "input relation %u has no tracker", relid);
      rc = vxlmqxrm_tk_create(mtk, m, rid->tkm_vxlmqxq_rel_id, rid->ptk_vxlmqxq_rel_id, tk, FALSE);
    }
    if (rc != RT_OK || *mtk == nullptr)
      return failf(w.why, w.wn, "no tracker record for input relation %u (%d)", relid, rc);
    // A shared tracker read by one actor alone still hands it every chunk.
    if (vxlmqxqs_get_task_ddop(w.t->task_vxlmqxqt_t) <= 1) (*mtk)->whole_vxlmqxrm_tk_t = TRUE;
    return true;
  }

  bool chunk_reader(const Wiring &w, const vxlmqxq_rel_id *rid, ub8 row_bits, vxlmqxra_t *bv_src,
                    vxlmqxra_t **out) {
    const ub4 relid = rid->rel_id_vxlmqxq_rel_id;
    vxlmqxrm_t *m = w.t->master1_vxlmqxqt_t;
    if (rid->tkm_vxlmqxq_rel_id == nullptr)
      return failf(w.why, w.wn, "input relation %u has no tracker manager", relid);
    if (!promise_tiles1(w.t, rows_, buffers_, row_bits, w.why, w.wn, "an input tile space"))
      return false;
    if (rid->load_scheme_vxlmqxq_rel_id != VXLOQC_REL_DIST_REPLICATED &&
        rid->load_scheme_vxlmqxq_rel_id != VXLOQC_REL_DIST_DISTRIBUTED)
      return bad_distribution(w, rid);
    vxlmqxrm_tk_t *mtk = nullptr;
    if (!tracker_record(w, rid, &mtk)) return false;
    vxlmqxra_t *ra = nullptr;
    const int rc = vxlmqxra_read_create(&ra, m, mtk->tk_vxlmqxrm_tk_t, rows_, buffers_, phase_);
    if (rc != RT_OK || ra == nullptr) return reader_refused(w, relid, rc);
    for (ub4 c = 0; c < w.op->old_nip_vxloqc_phyopt_t; c++) {
      const vxloqc_relcol_t *rcol = w.op->old_ip_vxloqc_phyopt_t[c];
      if (rcol->relid_vxloqc_relcol_t != relid) continue;
      const vxloqc_col_t *col = &rcol->col_vxloqc_relcol_t;
      if (col->colid_vxloqc_col_t == 0 ||
          vxlmqxra_setup_column(ra, col->colid_vxloqc_col_t, VXLMQXRA_COLUMN_TYPE_COL, TRUE,
                                col->width_vxloqc_col_t) != RT_OK)
        return failf(w.why, w.wn, "column %u of relation %u cannot be read",
                     col->colid_vxloqc_col_t, relid);
      const vxloqc_enc_t *enc = col->enc_vxloqc_col_t;
      if (enc != nullptr && enc->type_vxloqc_enc_t == VXLOQC_ENC_TYPE_DSB &&
          vxlmqxra_setup_column_exponent(
              ra, col->colid_vxloqc_col_t,
              reinterpret_cast<const vxloqc_dsb_enc_t *>(enc)->exp_vxloqc_dsb_enc_t) != RT_OK)
        return failf(w.why, w.wn, "column %u of relation %u cannot be read",
                     col->colid_vxloqc_col_t, relid);
      // A plan's dictionary layout lets the key hashing read every chunk's records as its own.
      const ub4 dictwt =
          enc != nullptr && enc->type_vxloqc_enc_t == VXLOQC_ENC_TYPE_GDICT
              ? reinterpret_cast<const vxloqc_dict_enc_t *>(enc)->dictwt_vxloqc_dict_enc_t
              : VXLOTPDT_DICTWT_INVAL;
      if (dictwt > VXLOTPDT_DICTWT_INVAL && dictwt < VXLOTPDT_DICTWT_MAX &&
          vxlmqxra_setup_column_dict_layout(ra, col->colid_vxloqc_col_t, dictwt) != RT_OK)
        return failf(w.why, w.wn, "column %u of relation %u cannot be read",
                     col->colid_vxloqc_col_t, relid);
    }
    if (bv_src != nullptr &&
        (rid->auxcol_vxlmqxq_rel_id == 0 || rid->auxcol_vxlmqxq_rel_id > 0xFF ||
         vxlmqxra_setup_bvgather(ra, bv_src, static_cast<ub1>(rid->auxcol_vxlmqxq_rel_id)) !=
             RT_OK))
      return failf(w.why, w.wn, "the bit-vector gather of relation %u is refused", relid);
    ra->op_vxlmqxra_t = w.inst;
    vxlmqxrm_cnk_notify_create(m, nullptr, mtk, ra, vxlmqxra_common_cnk_notify);
    *out = ra;
    return true;
  }

  ub1 phase_;
  ub4 rows_ = 0;
  ub4 buffers_ = 0;
};

class Outputs1 {
 public:
  static constexpr ub1 kVersion = 1;

  // Version 1 has no spill output.
  bool spill_output(const Wiring &, const vxloqc_intrel_t **, ub4 *) { return true; }

  explicit Outputs1(const Wiring &w) : phase_(phase_of(w.t, w.op_index)) {}

  // Version 1 reads the bit-vector flag of an operator's first output for all its outputs.
  bool gathers(const Wiring &w, const vxloqc_intrel_t *) const {
    return w.op->op_vxloqc_phyopt_t[0].rainfo_vxloqc_intrel_t.op_bvgather_vxloqc_rainfo_t == 1;
  }

  bool writer(const Wiring &w, const vxloqc_intrel_t *ir, vxlmqxop_args_ra_t *ref, OutputShape *s) {
    const ub4 relid = s->relid;
    if (s->ncols == 0 || s->ncols > 0xFFFE || ir->col_vxloqc_intrel_t == nullptr)
      return failf(w.why, w.wn, "output relation %u has %u columns", relid, s->ncols);
    ub8 row_bits = s->bv ? 1 : 0;
    for (ub4 c = 0; c < s->ncols; c++) {
      const vxloqc_col_t *col = ir->col_vxloqc_intrel_t[c].ref_vxloqc_colref_t;
      if (col == nullptr)
        return failf(w.why, w.wn, "output relation %u: column %u has no reference", relid, c);
      // Variable-length values go to the network or a DRAM chunk with their lengths, which
      // send result keeps at the end of the column's tile buffer; DMEM relations and gathered
      // tiles have no room for them.
      const bool var = is_varlen_ref(&ir->col_vxloqc_intrel_t[c]);
      const bool lens = var || sends_padded(w, c);
      if (var && (s->bv || ir->strg_vxloqc_intrel_t == VXLOQC_STRG_TYPE_DMEM ||
                  w.op->type_vxloqc_phyopt_t != VXLOQC_PHYOPT_TYPE_SENDRSLT))
        return failf(w.why, w.wn,
                     "output relation %u: variable-length column %u is not served by version 1",
                     relid, c);
      row_bits += col->width_vxloqc_col_t + (lens ? VXLMQXRA_VAR_LEN_BITS : 0);
    }
    if (!promise_tiles1(w.t, s->rows, s->buffers, row_bits, w.why, w.wn, "an output tile space"))
      return false;
    const ub8 nparts = ir->rainfo_vxloqc_intrel_t.n_parts_vxloqc_rainfo_t != 0
                           ? ir->rainfo_vxloqc_intrel_t.n_parts_vxloqc_rainfo_t
                           : 1;
    if (nparts != 1)
      return failf(w.why, w.wn, "output relation %u has %llu partitions", relid,
                   static_cast<unsigned long long>(nparts));
    vxlmqxra_t *ra = nullptr;
    int rc = RT_OK;
    if (!make(w, ir, *s, &ra, &rc)) return false;
    if (rc != RT_OK || ra == nullptr) return writer_refused(w, relid, rc);
    if (dmem_) {
      vxlmqxqt_outrel_t e{};
      e.relid_vxlmqxqt_outrel_t = relid;
      e.ra1_vxlmqxqt_outrel_t = ra;
      w.t->dmem_rels_vxlmqxqt_t[w.t->n_dmem_rels_vxlmqxqt_t++] = e;
    } else {
      rc = vxlmqxra_setup_partitions(ra, 1);
      if (rc == RT_OK) rc = vxlmqxra_setup_materialize_granularity(ra, VXLMQXRA_GRANULARITY_CHUNK);
      if (rc != RT_OK)
        return failf(w.why, w.wn, "the writer of relation %u cannot be set up (%d)", relid, rc);
    }
    ra->op_vxlmqxra_t = w.inst;
    ref->ra_vxlmqxop_args_ra_t = ra;
    ra_ = ra;
    return true;
  }

  // Hash-table columns of a DMEM relation live in the operator's own buffers.
  bool column(const Wiring &w, const vxloqc_colref_t *cr, ub4 c, const OutputShape &s) {
    const vxloqc_col_t *col = cr->ref_vxloqc_colref_t;
    const bool ht = col->subtype_vxloqc_col_t == VXLOQC_COL_SUBTYPE_HT_BKT ||
                    col->subtype_vxloqc_col_t == VXLOQC_COL_SUBTYPE_HT_NXT;
    const ub4 bits = col->width_vxloqc_col_t +
                     (is_varlen_ref(cr) || sends_padded(w, c) ? VXLMQXRA_VAR_LEN_BITS : 0);
    if (!(dmem_ && ht) && vxlmqxra_setup_column(ra_, static_cast<ub2>(c + 1),
                                                VXLMQXRA_COLUMN_TYPE_COL, TRUE, bits) != RT_OK)
      return failf(w.why, w.wn, "column %u of output relation %u cannot be written", c, s.relid);
    return true;
  }

  bool bv_column(const Wiring &w, const OutputShape &s) {
    if (vxlmqxra_setup_column(ra_, static_cast<ub2>(s.ncols + 1), VXLMQXRA_COLUMN_TYPE_BV, FALSE,
                              1) != RT_OK ||
        vxlmqxra_setup_bvgather(ra_, ra_, static_cast<ub1>(ra_->n_cols_vxlmqxra_t)) != RT_OK)
      return failf(w.why, w.wn, "the bit vector of output relation %u cannot be set up", s.relid);
    return true;
  }

 private:
  // Version-1 tiles carry strings as values with lengths: a send result unpacks the slots of a
  // padded input column c into its output column c, whose buffer then needs the room of the
  // lengths beside the values, as a variable-length column's has (a tile of a few rows cannot
  // borrow the room of shorter values).
  static bool sends_padded(const Wiring &w, ub4 c) {
    if (w.op->type_vxloqc_phyopt_t != VXLOQC_PHYOPT_TYPE_SENDRSLT ||
        c >= w.op->old_nip_vxloqc_phyopt_t || w.op->old_ip_vxloqc_phyopt_t == nullptr ||
        w.op->old_ip_vxloqc_phyopt_t[c] == nullptr)
      return false;
    const vxloqc_enc_t *e = w.op->old_ip_vxloqc_phyopt_t[c]->col_vxloqc_relcol_t.enc_vxloqc_col_t;
    return e != nullptr && e->type_vxloqc_enc_t == VXLOQC_ENC_TYPE_PVARLEN;
  }

  // The writer by the relation's storage; false (failed) for a refusal that is not a status.
  bool make(const Wiring &w, const vxloqc_intrel_t *ir, const OutputShape &s, vxlmqxra_t **ra,
            int *rc) {
    vxlmqxrm_t *m = w.t->master1_vxlmqxqt_t;
    vxlmqxq_t *q = w.t->query_vxlmqxqt_t;
    vxlmqxq_rel_id *rid = created_output(w, s.relid);
    dmem_ = false;
    switch (ir->strg_vxloqc_intrel_t) {
      case VXLOQC_STRG_TYPE_DRAM:
        if (!dram_output_ok(w, rid, s.relid)) return false;
        *rc = vxlmqxra_write_create(ra, m, nullptr, s.rows, s.buffers, phase_,
                                    rid->rel_vxlmqxq_rel_id, &q->rqid_vxlmqxq_t, query_pid(w.t),
                                    ir->vbsz_vxloqc_intrel_t);
        return true;
      case VXLOQC_STRG_TYPE_NETWORK: {
        vxloqc_sdop_t *map = network_output_map(w, rid, s.relid);
        if (map == nullptr) return false;
        *rc = vxlmqxra_nw_create(
            ra, m, nullptr, s.rows, s.buffers, phase_, s.relid,
            static_cast<vxloqc_destination_flag>(w.t->task_vxlmqxqt_t->op_dest_vxloqc_task_t),
            q->sdop_vxlmqxq_t, map, q->has_host_vxlmqxq_t ? &q->destaddr_vxlmqxq_t : nullptr,
            rid->rel_vxlmqxq_rel_id, &q->rqid_vxlmqxq_t, query_pid(w.t), ir->vbsz_vxloqc_intrel_t,
            0x7FFF0u);
        return true;
      }
      case VXLOQC_STRG_TYPE_DMEM:
        if (!dmem_slot_free(w)) return false;
        *rc = vxlmqxra_int_dmem_create(ra, m, nullptr, s.rows, s.buffers, phase_, 0, 0);
        dmem_ = true;
        return true;
      default:
        return failf(w.why, w.wn, "output relation %u has storage %u", s.relid,
                     ir->strg_vxloqc_intrel_t);
    }
  }

  ub1 phase_;
  bool dmem_ = false;  // the writer being wired hands its tiles to a reader of the task
  vxlmqxra_t *ra_ = nullptr;
};

}  // namespace

namespace vxlmqxqt_impl {

// The operator's readers and writers, of the task's accessor version.
bool wire_operator(const Wiring &w, ub1 version) {
  if (version == 1) {
    Inputs1 in(w);
    Outputs1 out(w);
    return setup_inputs(w, in) && setup_outputs(w, out);
  }
  Inputs2 in(w);
  Outputs2 out;
  return setup_inputs(w, in) && setup_outputs(w, out);
}

}  // namespace vxlmqxqt_impl
