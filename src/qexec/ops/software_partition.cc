// The software-partitioning operator (see software_partition.h).
#include "qexec/ops/software_partition.h"

#include <algorithm>
#include <cstring>

#include "base/logging.h"
#include "base/memory.h"
#include "kernel_framework/grpby_args.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/task/operator_support.h"
#include "types/string_bridge.h"

namespace {

// Rows of an input tile the 16-bit row lists can number: the key kernel's counters wrap at
// 65536, and 0xFFFF stays free as an end marker.
constexpr ub4 kMaxInputRows = 65534;
// The plan's radix type that asks for the hash-only split; any other asks for extended radix.
constexpr ub4 kRadixTypeNormal = 1;

vxlmqxop_swpart2_args_t *as_args(vxlmqxop_args_t *a) {
  return reinterpret_cast<vxlmqxop_swpart2_args_t *>(a);
}

ub1 refuse(const char *what) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Software partitioning refused: %s", what);
  return 1;
}

void fail(vxlmqxop_swpart2_state_t *st, const char *what) {
  if (!st->failed_vxlmqxop_swpart2_state)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Software partitioning stopped: %s", what);
  st->failed_vxlmqxop_swpart2_state = TRUE;
}

// From the operator's scratch pad while it has room, else from the task allocator: a bounded
// allocator would end the process on a request it cannot serve.
void *op_alloc(vxlmqxop_args_t *args, ub8 bytes, ub1 align, const char *tag) {
  vxlmrtms_t *sc = args->sc_alloc_vxlmqxop_args_t;
  vxlmrtms_t *al = sc != nullptr && vxlmrtms_get_free_mem(sc) >= bytes + 8 + align
                       ? sc
                       : args->allocator_vxlmqxop_args_t;
  return vxlmqxop_zalloc(al, bytes, tag, align);
}

ub4 colref_colid(const vxloqc_proj_obj_t *p) {
  const vxloqc_col_t *ref = p->pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t;
  return ref != nullptr ? ref->colid_vxloqc_col_t : ~0u;
}

// Scatter kernels for the input's current stacks when every column is fixed-width without
// NULLs and the partitions are few enough; else the tiles go through the row list.
void choose_scatter(const vxlmqxop_swpart2_args_t *a, vxlmqxop_swpart2_state_t *st,
                    const vxlmqxra2_read_info_t *info, const vxlmpr_ctx_t *ctx) {
  st->scatter_ready_vxlmqxop_swpart2_state = FALSE;
  const ub4 nc = a->num_cols_vxlmqxop_swpart2_args;
  if (st->spill_vxlmqxop_swpart2_state == nullptr || a->use_extended_radix_vxlmqxop_swpart2_args)
    return;
  for (ub4 k = 0; k < nc; k++) {
    const vxlotp_ehs *e = info->enc_vxlmqxra2_read_info[k];
    if (vxlotp_ehs_var(e) != nullptr || vxlotp_ehs_has_nulls(e)) return;
    const ub4 w = vxlmpr_swpart_scatter_width(vxlmpr_dtype_get_from_enc_or_end(e));
    if (w == 0) return;
    st->col_width_vxlmqxop_swpart2_state[k] = static_cast<ub1>(w);
  }
  for (ub4 k = 0; k < nc; k += 2) {
    const ub4 w1 = k + 1 < nc ? st->col_width_vxlmqxop_swpart2_state[k + 1] : 0;
    vxlmpr_swpart_scatter_fp fp =
        vxlmpr_swpart_scatter_fp_get(ctx, st->col_width_vxlmqxop_swpart2_state[k], w1);
    if (fp == nullptr) return;
    st->fp_scatter_vxlmqxop_swpart2_state[k / 2] = fp;
  }
  st->scatter_ready_vxlmqxop_swpart2_state = TRUE;
}

// Column kernels for the input's current stacks; false (logged) for a column no kernel takes.
bool choose_kernels(vxlmqxop_swpart2_args_t *a, vxlmqxop_swpart2_state_t *st,
                    vxlmqxra2_read_info_t *info) {
  vxlmpr_ctx_t *ctx = nullptr;
  vxlmpr_get_ctx(&ctx);
  if (ctx == nullptr || info->enc_vxlmqxra2_read_info == nullptr) {
    fail(st, "the input gives no encodings");
    return false;
  }
  const bool one = a->num_parts_vxlmqxop_swpart2_args == 1;
  for (ub4 k = 0; k < a->num_cols_vxlmqxop_swpart2_args; k++) {
    const vxlotp_ehs *e = info->enc_vxlmqxra2_read_info[k];
    if (vxlotp_ehs_top(e) == nullptr) {
      fail(st, "an input column has no encoding");
      return false;
    }
    vxlmqxop_swpart2_colfp_t &fp = st->fp_partcol_vxlmqxop_swpart2_state[k];
    fp.partcol = nullptr;
    if (const vxlotp_eh_var *veh = vxlotp_ehs_var(e)) {
      const ub4 law = veh->lawidth_vxlotp_eh_var;
      const ub4 latype = vxlmpr_grpby_latype_of_width(law);
      if (latype > 3) {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                    "Software partitioning: column %u has %u-byte lengths; only 1-, 2-, 4- and "
                    "8-byte lengths are partitioned",
                    k, law);
        fail(st, "a variable-length column without a kernel");
        return false;
      }
      st->col_by_rows_vxlmqxop_swpart2_state[k] = 0;
      if (one)
        fp.npart1partcol_vlen = vxlmpr_swpart_npart1partcol_vlen_fp_get(ctx, latype);
      else
        fp.partcol_vlen = vxlmpr_swpart_partcol_vlen_fp_get(ctx, latype);
      st->col_is_var_vxlmqxop_swpart2_state[k] = 1;
      st->col_law_vxlmqxop_swpart2_state[k] = static_cast<ub1>(law);
      if (fp.partcol == nullptr) {
        vxlglog_log(
            VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Software partitioning: no %s kernel for latype=%u",
            one ? "vxlmpr_swpart_npart1partcol_vlen" : "vxlmpr_swpart_partcol_vlen", latype);
        fail(st, "a kernel is missing");
        return false;
      }
      continue;
    }
    const vxlmpr_dtype dt = vxlmpr_dtype_get_from_enc_or_end(e);
    const ub4 nulls = vxlotp_ehs_has_nulls(e) ? 1 : 0;
    if (dt == VXLMPR_DTYPE_END) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Software partitioning: column %u has an encoding without a kernel type", k);
      fail(st, "an encoding without a kernel type");
      return false;
    }
    // The single-partition family copies plain values only: dictionary codes and padded
    // strings take the row-list kernel over the rows in order.
    const bool by_rows =
        one && (vxlmpr_dtype_is_dictionary_encoding(dt) || vxlmpr_dtype_is_pvarchar_encoding(dt));
    st->col_by_rows_vxlmqxop_swpart2_state[k] = by_rows ? 1 : 0;
    if (one && !by_rows)
      fp.npart1partcol = vxlmpr_swpart_npart1partcol_fp_get(ctx, dt, nulls);
    else
      fp.partcol = vxlmpr_swpart_partcol_fp_get(ctx, dt, nulls);
    st->col_is_var_vxlmqxop_swpart2_state[k] = 0;
    st->col_law_vxlmqxop_swpart2_state[k] = 0;
    if (fp.partcol == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Software partitioning: no %s kernel for dtype=%u nullable=%u",
                  one && !by_rows ? "vxlmpr_swpart_npart1partcol" : "vxlmpr_swpart_partcol",
                  static_cast<ub4>(dt), nulls);
      fail(st, "a kernel is missing");
      return false;
    }
  }
  choose_scatter(a, st, info, ctx);
  return true;
}

// Commits partition p's partly filled tile.
void commit_partial(vxlmqxra2_t *out, vxlmqxop_swpart2_state_t *st, ub4 p, bool even_empty) {
  ub2 &cnt = st->outputcounts_vxlmqxop_swpart2_state[p];
  if (cnt == 0 && !even_empty) return;
  vxlmqx_col_t *tile = nullptr;
  if (vxlmqxra2_write_get_tiles(out, &tile, p) == nullptr || tile == nullptr) {
    fail(st, "no output tile");
    cnt = 0;
    return;
  }
  vxlmqxra2_write_commit(out, cnt, p);
  cnt = 0;
}

// Whether the input's encodings are those the partly filled tiles were gathered under, NULL
// flags included: then the kernels and the output's encodings stay as they are. The reader
// flags every chunk boundary, and committing the tiles there cut each partition's tiles to a
// chunk's share of rows (a quarter of a 4,096-row tile over 16 partitions). Tiles with a
// variable-length column are still committed there: a tile fills by rows, and its value bytes
// can run out first.
bool same_as_held(const vxlmqxop_swpart2_args_t *a, const vxlmqxop_swpart2_state_t *st,
                  const vxlmqxra2_read_info_t *info) {
  if (!st->ready_vxlmqxop_swpart2_state || info->enc_vxlmqxra2_read_info == nullptr) return false;
  for (ub4 k = 0; k < a->num_cols_vxlmqxop_swpart2_args; k++) {
    if (st->col_is_var_vxlmqxop_swpart2_state[k]) return false;
    const vxlotp_ehs *held = st->held_enc_vxlmqxop_swpart2_state[k];
    const vxlotp_ehs *e = info->enc_vxlmqxra2_read_info[k];
    boolean eq = FALSE;
    if (held == nullptr || e == nullptr || vxlotp_ehs_eq_nulls(&eq, held, e) != OK_VXLOCOT_RET ||
        !eq)
      return false;
    // A chunk of another collation in the same form is a new encoding: its keys are checked.
    if (vxlotp_ehs_collation(held) != vxlotp_ehs_collation(e)) return false;
  }
  return true;
}

// Keeps copies of the input's encodings; a copy that fails leaves none, which only makes the
// next chunk commit the tiles.
void hold_encodings(const vxlmqxop_swpart2_args_t *a, vxlmqxop_swpart2_state_t *st,
                    const vxlmqxra2_read_info_t *info) {
  for (ub4 k = 0; k < a->num_cols_vxlmqxop_swpart2_args; k++) {
    vxlotp_ehs *&held = st->held_enc_vxlmqxop_swpart2_state[k];
    vxlotp_ehs_destroy(held, &VXLMRTM_DLCOMMON_CTX);
    held = nullptr;
    vxlotp_ehs *copy = nullptr;
    if (vxlotp_ehs_cpy(&copy, info->enc_vxlmqxra2_read_info[k], &VXLMRTM_DLCOMMON_CTX) ==
        OK_VXLOCOT_RET)
      held = copy;
  }
}

// Whether every string key of the input's current stacks hashes under the collation its plan
// encoding names: a key hashed under its chunk's other collation would send keys the plan's
// calls equal ('b', 'B ') to other partitions and nodes. False (logged, failed) otherwise.
bool keys_under_plan_collation(const vxlmqxop_swpart2_args_t *a, vxlmqxop_swpart2_state_t *st,
                               const vxlmqxra2_t *in, const vxlmqxra2_read_info_t *info) {
  for (ub4 i = 0; i < a->num_key_cols_vxlmqxop_swpart2_args; i++) {
    const ub4 slot = vxlmqxra2_ext_keys_get_ith_key_colid(in, i);
    if (slot >= a->num_cols_vxlmqxop_swpart2_args) continue;
    const vxlotp_ehs *planned = a->plan_key_ehs_vxlmqxop_swpart2_args[i];
    const vxlotp_ehs *e = info->enc_vxlmqxra2_read_info[slot];
    // A key split by its bytes (a variable-length key planned binary) takes no collation; a
    // padded key planned binary hashes under its chunk's, which keeps equal bytes together.
    if ((vxlotp_ehs_is_var(e) && !a->key_collated_vxlmqxop_swpart2_args[i]) ||
        vxlotp_ehs_collation(planned) == vxlostr_get_binary_charset_id() ||
        vxlmqxop_is_collation_planned(planned, e))
      continue;
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Software partitioning: key %u's collation %u differs from the plan's %u", i,
                vxlotp_ehs_collation(e), vxlotp_ehs_collation(planned));
    fail(st, "a key's collation differs from the plan's");
    return false;
  }
  return true;
}

// Kernels and output encodings for the input's current stacks.
void take_encodings(vxlmqxop_swpart2_args_t *a, vxlmqxop_swpart2_state_t *st, const vxlmqxra2_t *in,
                    vxlmqxra2_read_info_t *info, vxlmqxra2_t *out) {
  const ub4 np = a->num_parts_vxlmqxop_swpart2_args;
  st->ready_vxlmqxop_swpart2_state = FALSE;
  if (!choose_kernels(a, st, info) || !keys_under_plan_collation(a, st, in, info)) return;
  // Rows gathered under the old encodings leave before the new ones are set.
  for (ub4 p = 0; p < np; p++) commit_partial(out, st, p, false);
  for (ub4 p = 0; p < np && !st->failed_vxlmqxop_swpart2_state; p++)
    if (vxlmqxra2_write_set_encoding(out, info->enc_vxlmqxra2_read_info, p) != RT_OK)
      fail(st, "the output relation refuses the input encodings");
  if (!st->failed_vxlmqxop_swpart2_state) {
    hold_encodings(a, st, info);
    st->ready_vxlmqxop_swpart2_state = TRUE;
  }
}

// Flags of the input: encodings, partition boundaries.
void handle_flags(vxlmqxop_swpart2_args_t *a, vxlmqxop_swpart2_state_t *st, const vxlmqxra2_t *in,
                  vxlmqxra2_read_info_t *info, vxlmqxra2_t *out) {
  const ub4 np = a->num_parts_vxlmqxop_swpart2_args;
  const bool one = np == 1;
  if (info->reeval_encoding_vxlmqxra2_read_info && !st->failed_vxlmqxop_swpart2_state &&
      !same_as_held(a, st, info)) {
    // A tile of no rows may bring no encodings (a partition with nothing visible at the query's
    // snapshot): the kernels are chosen with the first rows.
    if (info->n_rows_vxlmqxra2_read_info > 0)
      take_encodings(a, st, in, info, out);
    else
      st->ready_vxlmqxop_swpart2_state = FALSE;
  }
  if (info->flush_out_vxlmqxra2_read_info && !st->failed_vxlmqxop_swpart2_state) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                "SW Part: input partition boundary, flushing output tiles");
    for (ub4 p = 0; p < np; p++) commit_partial(out, st, p, one);
  }
}

// Bytes the variable-length rows would add to an output column, NULLs taking none.
ub8 var_bytes(const vxlmqx_col_t *in, ub4 law, const ub2 *rows, ub4 first, ub4 n) {
  ub8 sum = 0;
  for (ub4 i = 0; i < n; i++) {
    const ub4 r = rows != nullptr ? rows[i] : first + i;
    const ub8 len = vxlmqxra2_la_get(in->la_vxlmqx_col, law, r);
    if (len != ~0ull) sum += len;
  }
  return sum;
}

// The end of the output column's rows 0 .. outoffset - 1.
ub8 var_used(const vxlmqx_col_t *out, ub4 law, ub4 outoffset) {
  if (outoffset == 0) return 0;
  ub4 off = 0;
  memcpy(&off, out->pla_vxlmqx_col + 4ull * (outoffset - 1), 4);
  const ub8 len = vxlmqxra2_la_get(out->la_vxlmqx_col, law, outoffset - 1);
  return off + (len == ~0ull ? 0 : len);
}

// A row-list column kernel (fixed or variable length) over rows of the slice `rows`.
#define VXL_SWPART_COLUMN_CALL(name, fam, list)                                              \
  ub1 name(vxlmpr_swpart_##fam##_fp fp, vxlmqx_col_t *ic, vxlmqx_col_t *oc, const ub2 *list, \
           ub4 n, ub4 outoffset) {                                                           \
    vxlmpr_swpart_##fam##_args_t args{};                                                     \
    args.inbuf_vxlmpr_swpart_##fam##_args_t = ic;                                            \
    args.outbuf_vxlmpr_swpart_##fam##_args_t = oc;                                           \
    args.list##_vxlmpr_swpart_##fam##_args_t = const_cast<ub2 *>(list);                      \
    args.nrows_vxlmpr_swpart_##fam##_args_t = n;                                             \
    args.outoffset_vxlmpr_swpart_##fam##_args_t = static_cast<ub2>(outoffset);               \
    return fp(&args);                                                                        \
  }
VXL_SWPART_COLUMN_CALL(partcol_rows, partcol, partrowidxlist)
VXL_SWPART_COLUMN_CALL(partcol_rows, partcol_vlen, partrowidxlist)
// A single-partition column kernel over n rows from offsets[0].
VXL_SWPART_COLUMN_CALL(partcol_one, npart1partcol, tmpoffsets)
VXL_SWPART_COLUMN_CALL(partcol_one, npart1partcol_vlen, tmpoffsets)
#undef VXL_SWPART_COLUMN_CALL

// Copies rows of every column into a partition's output tile at row outoffset: the row-list
// slice `rows` (several partitions), or input rows first .. first + n - 1 (one partition).
// Every column's buffers are checked before a kernel writes into them.
// Rows gathered straight into the output chunk measured slower (group_by_100k 5-19%).
void copy_columns(vxlmqxop_swpart2_args_t *a, vxlmqxop_swpart2_state_t *st, vxlmqx_col_t *in,
                  vxlmqx_col_t *out, const ub2 *rows, ub4 first, ub4 n, ub4 outoffset,
                  vxlmqxop_status_t *status) {
  if (n == 0) return;
  for (ub4 k = 0; k < a->num_cols_vxlmqxop_swpart2_args && !st->failed_vxlmqxop_swpart2_state;
       k++) {
    vxlmqx_col_t *ic = &in[k];
    vxlmqx_col_t *oc = &out[k];
    const vxlotp_ehs *e = ic->encstack_vxlmqx_col;
    if (st->col_is_var_vxlmqxop_swpart2_state[k]) {
      const ub4 law = st->col_law_vxlmqxop_swpart2_state[k];
      if (ic->la_vxlmqx_col == nullptr || ic->pla_vxlmqx_col == nullptr ||
          oc->la_vxlmqx_col == nullptr || oc->pla_vxlmqx_col == nullptr) {
        fail(st, "a variable-length column without length and offset arrays");
        return;
      }
      if (var_used(oc, law, outoffset) + var_bytes(ic, law, rows, first, n) >
          oc->len_data_vxlmqx_col) {
        fail(st, "variable-length values do not fit their output tile");
        return;
      }
    } else {
      const bool nulls = vxlotp_ehs_has_nulls(e);
      if (nulls && oc->nullbitvec_vxlmqx_col == nullptr) {
        fail(st, "a nullable column whose output has no NULL bits");
        return;
      }
      oc->has_nulls_vxlmqx_col = nulls ? TRUE : FALSE;
    }
    // Each kernel is called through its own type: the records share a layout, the kernel
    // types do not.
    const vxlmqxop_swpart2_colfp_t &fp = st->fp_partcol_vxlmqxop_swpart2_state[k];
    const bool var = st->col_is_var_vxlmqxop_swpart2_state[k] != 0;
    ub1 r;
    if (rows != nullptr) {
      r = var ? partcol_rows(fp.partcol_vlen, ic, oc, rows, n, outoffset)
              : partcol_rows(fp.partcol, ic, oc, rows, n, outoffset);
    } else if (st->col_by_rows_vxlmqxop_swpart2_state[k]) {
      r = partcol_rows(fp.partcol, ic, oc, st->row_ids_vxlmqxop_swpart2_state + first, n,
                       outoffset);
    } else {
      st->tmpoffsets_vxlmqxop_swpart2_state[0] = static_cast<ub2>(first);
      ub2 *offsets = st->tmpoffsets_vxlmqxop_swpart2_state;
      r = var ? partcol_one(fp.npart1partcol_vlen, ic, oc, offsets, n, outoffset)
              : partcol_one(fp.npart1partcol, ic, oc, offsets, n, outoffset);
    }
    if (r != 0) {
      *status |= vxlmqxop_status_from_kernel(r);
      fail(st, "a column kernel failed");
    }
  }
}

// Partition p's next output tile; null (the operator stopped) when there is none.
vxlmqx_col_t *out_tile(vxlmqxra2_t *out, vxlmqxop_swpart2_state_t *st, ub4 p) {
  vxlmqx_col_t *tile = nullptr;
  if (vxlmqxra2_write_get_tiles(out, &tile, p) == nullptr || tile == nullptr) {
    fail(st, "no output tile");
    return nullptr;
  }
  return tile;
}

// The rows of one input tile, several partitions, written by the scatter kernels pair by pair:
// a partition whose rows fit in the tile it holds gets them there; any other (and one that
// holds no tile) gets them from the spill buffers, tile after tile as they fill.
void scatter_tile(vxlmqxop_swpart2_args_t *a, vxlmqxop_swpart2_state_t *st, vxlmqx_col_t *in, ub4 n,
                  vxlmqxra2_t *out, vxlmqxop_status_t *status) {
  const ub4 np = a->num_parts_vxlmqxop_swpart2_args;
  const ub4 nc = a->num_cols_vxlmqxop_swpart2_args;
  const ub4 capacity = out->n_rows_vxlmqxra2;
  ub2 *outcnt = st->outputcounts_vxlmqxop_swpart2_state;
  ub2 *count = st->partitionmap_countperpart_vxlmqxop_swpart2_state;
  ub2 *start = st->tmpoffsets_vxlmqxop_swpart2_state;
  ub2 *room = st->room_vxlmqxop_swpart2_state;
  ub1 **dst = st->scatter_dst_vxlmqxop_swpart2_state;
  ub1 **spill = st->spill_vxlmqxop_swpart2_state;
  const ub1 *col_width = st->col_width_vxlmqxop_swpart2_state;
  vxlmqx_col_t **held = st->held_tile_vxlmqxop_swpart2_state;
  // A partition with rows in its tile holds that tile; taking one for a partition without
  // rows would hold a tile the tile may not need.
  for (ub4 p = 0; p < np; p++) {
    held[p] = nullptr;
    room[p] = 0;
    if (outcnt[p] == 0) continue;
    held[p] = out_tile(out, st, p);
    if (held[p] == nullptr) return;
    room[p] = static_cast<ub2>(capacity - outcnt[p]);
  }
  for (ub4 k = 0; k < nc; k += 2) {
    const bool two = k + 1 < nc;
    for (ub4 p = 0; p < np; p++) {
      for (ub4 c = 0; c < (two ? 2u : 1u); c++)
        dst[c * np + p] = held[p] != nullptr ? held[p][k + c].data_vxlmqx_col +
                                                   static_cast<size_t>(outcnt[p]) * col_width[k + c]
                                             : nullptr;
    }
    vxlmpr_swpart_scatter_args_t s{};
    s.hashes_vxlmpr_swpart_scatter_args_t =
        in[st->keycol_colid_vxlmqxop_swpart2_state].data_vxlmqx_col;
    s.src_vxlmpr_swpart_scatter_args_t[0] = in[k].data_vxlmqx_col;
    s.src_vxlmpr_swpart_scatter_args_t[1] = two ? in[k + 1].data_vxlmqx_col : nullptr;
    s.tiles_vxlmpr_swpart_scatter_args_t[0] = dst;
    s.tiles_vxlmpr_swpart_scatter_args_t[1] = dst + np;
    s.room_vxlmpr_swpart_scatter_args_t = room;
    s.spill_vxlmpr_swpart_scatter_args_t[0] = spill[k];
    s.spill_vxlmpr_swpart_scatter_args_t[1] = two ? spill[k + 1] : nullptr;
    s.countperpart_vxlmpr_swpart_scatter_args_t = count;
    s.spillstart_vxlmpr_swpart_scatter_args_t = start;
    s.numparts_vxlmpr_swpart_scatter_args_t = np;
    s.lowbitpos_vxlmpr_swpart_scatter_args_t = a->radixhash_lowbitpos_vxlmqxop_swpart2_args;
    s.nrows_vxlmpr_swpart_scatter_args_t = n;
    const ub1 r = st->fp_scatter_vxlmqxop_swpart2_state[k / 2](&s);
    if (r != 0) {
      *status |= vxlmqxop_status_from_kernel(r);
      fail(st, "the scatter kernel failed");
      return;
    }
  }
  for (ub4 p = 0; p < np && !st->failed_vxlmqxop_swpart2_state; p++) {
    if (count[p] == 0) continue;
    ub4 cnt = outcnt[p];
    if (count[p] <= room[p]) {
      for (ub4 c = 0; c < nc; c++) held[p][c].has_nulls_vxlmqx_col = FALSE;
      cnt += count[p];
    } else {
      ub4 remaining = count[p], from = start[p];
      while (remaining > 0) {
        vxlmqx_col_t *tile = out_tile(out, st, p);
        if (tile == nullptr) return;
        const ub4 m = std::min(remaining, capacity - cnt);
        for (ub4 c = 0; c < nc; c++) {
          const size_t w = col_width[c];
          memcpy(tile[c].data_vxlmqx_col + cnt * w, spill[c] + from * w, m * w);
          tile[c].has_nulls_vxlmqx_col = FALSE;
        }
        remaining -= m;
        from += m;
        cnt += m;
        if (cnt == capacity && remaining > 0) {
          vxlmqxra2_write_commit(out, capacity, p);
          cnt = 0;
        }
      }
    }
    if (cnt == capacity) {
      vxlmqxra2_write_commit(out, capacity, p);
      cnt = 0;
    }
    outcnt[p] = static_cast<ub2>(cnt);
  }
}

// The rows of one input tile, several partitions. Asking for the other columns' rows while the
// key pass ran measured no faster (group_by_100k at 1 thread, 0.99). Keeping each row's key hash
// beside its partition's rows for the next reader measured slower (join_large 1.45x, 1 thread).
void partition_tile(vxlmqxop_swpart2_args_t *a, vxlmqxop_swpart2_state_t *st, vxlmqx_col_t *in,
                    ub4 n, vxlmqxra2_t *out, vxlmqxop_status_t *status) {
  const ub4 np = a->num_parts_vxlmqxop_swpart2_args;
  ub1 r;
  if (a->use_extended_radix_vxlmqxop_swpart2_args) {
    vxlmpr_swpart_extendedradix_args_t k{};
    k.inbuf_vxlmpr_swpart_extendedradix_args_t =
        in[st->keycol_colid_vxlmqxop_swpart2_state].data_vxlmqx_col;
    k.countperpart_vxlmpr_swpart_extendedradix_args_t =
        st->partitionmap_countperpart_vxlmqxop_swpart2_state;
    k.partrowidxlist_vxlmpr_swpart_extendedradix_args_t = st->partitionmap_vxlmqxop_swpart2_state;
    k.tmpoffsets_vxlmpr_swpart_extendedradix_args_t = st->tmpoffsets_vxlmqxop_swpart2_state;
    k.numparts_vxlmpr_swpart_extendedradix_args_t = np;
    k.lowbitpos_vxlmpr_swpart_extendedradix_args_t = a->radixhash_lowbitpos_vxlmqxop_swpart2_args;
    k.numradixbits_vxlmpr_swpart_extendedradix_args_t = a->num_radix_bits_vxlmqxop_swpart2_args;
    k.nrows_vxlmpr_swpart_extendedradix_args_t = n;
    r = st->fp_keycol_vxlmqxop_swpart2_state.extendedradix(&k);
  } else {
    vxlmpr_swpart_hashonly_args_t k{};
    k.inbuf_vxlmpr_swpart_hashonly_args_t =
        in[st->keycol_colid_vxlmqxop_swpart2_state].data_vxlmqx_col;
    k.countperpart_vxlmpr_swpart_hashonly_args_t =
        st->partitionmap_countperpart_vxlmqxop_swpart2_state;
    k.partrowidxlist_vxlmpr_swpart_hashonly_args_t = st->partitionmap_vxlmqxop_swpart2_state;
    k.tmpoffsets_vxlmpr_swpart_hashonly_args_t = st->tmpoffsets_vxlmqxop_swpart2_state;
    k.numparts_vxlmpr_swpart_hashonly_args_t = np;
    k.lowbitpos_vxlmpr_swpart_hashonly_args_t = a->radixhash_lowbitpos_vxlmqxop_swpart2_args;
    k.numradixbits_vxlmpr_swpart_hashonly_args_t = a->num_radix_bits_vxlmqxop_swpart2_args;
    k.nrows_vxlmpr_swpart_hashonly_args_t = n;
    r = st->fp_keycol_vxlmqxop_swpart2_state.hashonly(&k);
  }
  if (r != 0) {
    *status |= vxlmqxop_status_from_kernel(r);
    fail(st, "the key kernel failed");
    return;
  }
  const ub4 capacity = out->n_rows_vxlmqxra2;
  ub4 mapoff = 0;
  for (ub4 p = 0; p < np && !st->failed_vxlmqxop_swpart2_state; p++) {
    ub4 remaining = st->partitionmap_countperpart_vxlmqxop_swpart2_state[p];
    if (remaining == 0) continue;
    ub4 outcnt = st->outputcounts_vxlmqxop_swpart2_state[p];
    vxlmqx_col_t *tile = out_tile(out, st, p);
    // A tile that fills is committed at once and the next one begins at row 0.
    while (tile != nullptr && remaining + outcnt >= capacity) {
      const ub4 m = capacity - outcnt;
      copy_columns(a, st, in, tile, st->partitionmap_vxlmqxop_swpart2_state + mapoff, 0, m, outcnt,
                   status);
      if (st->failed_vxlmqxop_swpart2_state) return;
      remaining -= m;
      mapoff += m;
      vxlmqxra2_write_commit(out, capacity, p);
      outcnt = 0;
      st->outputcounts_vxlmqxop_swpart2_state[p] = 0;
      tile = remaining > 0 ? out_tile(out, st, p) : nullptr;
    }
    if (st->failed_vxlmqxop_swpart2_state) return;
    if (remaining > 0) {
      copy_columns(a, st, in, tile, st->partitionmap_vxlmqxop_swpart2_state + mapoff, 0, remaining,
                   outcnt, status);
      mapoff += remaining;
      outcnt += remaining;
    }
    st->outputcounts_vxlmqxop_swpart2_state[p] = static_cast<ub2>(outcnt);
  }
}

// The rows of one input tile, one partition: copied in order.
void copy_tile(vxlmqxop_swpart2_args_t *a, vxlmqxop_swpart2_state_t *st, vxlmqx_col_t *in, ub4 n,
               vxlmqxra2_t *out, vxlmqxop_status_t *status) {
  const ub4 capacity = out->n_rows_vxlmqxra2;
  ub4 remaining = n, outcnt = st->outputcounts_vxlmqxop_swpart2_state[0], start = 0;
  vxlmqx_col_t *tile = out_tile(out, st, 0);
  while (tile != nullptr && remaining + outcnt >= capacity) {
    const ub4 m = capacity - outcnt;
    copy_columns(a, st, in, tile, nullptr, start, m, outcnt, status);
    if (st->failed_vxlmqxop_swpart2_state) return;
    remaining -= m;
    start += m;
    vxlmqxra2_write_commit(out, capacity, 0);
    outcnt = 0;
    st->outputcounts_vxlmqxop_swpart2_state[0] = 0;
    tile = remaining > 0 ? out_tile(out, st, 0) : nullptr;
  }
  if (st->failed_vxlmqxop_swpart2_state) return;
  if (remaining > 0) {
    copy_columns(a, st, in, tile, nullptr, start, remaining, outcnt, status);
    outcnt += remaining;
  }
  st->outputcounts_vxlmqxop_swpart2_state[0] = static_cast<ub2>(outcnt);
}

vxlmqxop_status_t run(vxlmqxop_args_t *opargs, void *state, bool one) {
  vxlmqxop_swpart2_args_t *a = as_args(opargs);
  auto *st = static_cast<vxlmqxop_swpart2_state_t *>(state);
  vxlmqxra2_t *in = opargs->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  vxlmqxra2_t *out = opargs->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  vxlmqx_col_t *tiles_in = nullptr;
  auto on_flags = [&](vxlmqxra2_read_info_t *info, vxlmqxop_status_t *) {
    handle_flags(a, st, in, info, out);
  };
  auto on_rows = [&](vxlmqxra2_read_info_t *info, vxlmqxop_status_t *status) {
    const ub4 n = info->n_rows_vxlmqxra2_read_info;
    if (n == 0 || tiles_in == nullptr || st->failed_vxlmqxop_swpart2_state) return;
    // Either the kernels are chosen or the operator has failed.
    if (!st->ready_vxlmqxop_swpart2_state) take_encodings(a, st, in, info, out);
    if (st->failed_vxlmqxop_swpart2_state) return;
    if (n > st->in_rows_vxlmqxop_swpart2_state)
      fail(st, "an input tile holds more rows than the row lists");
    else if (one)
      copy_tile(a, st, tiles_in, n, out, status);
    else if (st->scatter_ready_vxlmqxop_swpart2_state)
      scatter_tile(a, st, tiles_in, n, out, status);
    else
      partition_tile(a, st, tiles_in, n, out, status);
  };
  return vxlmqxop_read_loop(in, &tiles_in, nullptr, on_flags, vxlmqxop_read_keep_yield_tile,
                            on_rows, [&] { return st->failed_vxlmqxop_swpart2_state != FALSE; });
}

}  // namespace

ub4 vxlmqxop_swpart2_compute_unique_key_count(const ub2 *keycols, ub4 sz) {
  ub4 n = 0;
  for (ub4 i = 0; i < sz; i++) {
    bool seen = false;
    for (ub4 j = 0; j < i && !seen; j++) seen = keycols[j] == keycols[i];
    if (!seen) n++;
  }
  return n;
}

ub4 vxlmqxop_swpart2_get_args_size() {
  return static_cast<ub4>(sizeof(vxlmqxop_swpart2_args_t));
}

ub1 vxlmqxop_swpart2_create_args(vxlmqxop_args_t *opargs, vxloqc_phyopt_t *comp_op) {
  vxlmqxop_swpart2_args_t *a = as_args(opargs);
  auto *p = reinterpret_cast<vxloqc_local_rcrc32part_t *>(comp_op);
  const ub4 kcount = p->kcount_vxloqc_local_rcrc32part_t;
  const ub4 pcount = p->pcount_vxloqc_local_rcrc32part_t;
  if (kcount == 0 || p->key_vxloqc_local_rcrc32part_t == nullptr)
    return refuse("the plan names no key column");
  if (pcount > 0 && p->proj_vxloqc_local_rcrc32part_t == nullptr)
    return refuse("projections without their records");
  const ub8 parts = p->param_vxloqc_local_rcrc32part_t.bktcount_vxloqc_rcrc32_t;
  // Zero partitions would size the arrays at 0 and make the hash-only mask all ones; the
  // counts are 16-bit.
  if (parts == 0 || parts > 0xFFFF) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Software partitioning refused: %llu partitions",
                static_cast<unsigned long long>(parts));
    return 1;
  }
  vxlmrtms_t *al = opargs->allocator_vxlmqxop_args_t;
  a->key_cols_vxlmqxop_swpart2_args = static_cast<ub2 *>(
      al->alloc_aligned_vxlmrtms_t(al, static_cast<ub4>(2 * kcount + 8), 8, "swpart2:keycols:"));
  if (a->key_cols_vxlmqxop_swpart2_args == nullptr) return refuse("no memory for the key columns");
  a->key_collated_vxlmqxop_swpart2_args =
      static_cast<ub1 *>(vxlmqxop_zalloc(al, kcount, "swpart2:keycollated:"));
  if (a->key_collated_vxlmqxop_swpart2_args == nullptr)
    return refuse("no memory for the key collations");
  a->ma_vxlmqxop_swpart2_args = {vxlmqxop_ma_alloc, vxlmqxop_ma_free, nullptr, nullptr, al};
  a->plan_key_ehs_vxlmqxop_swpart2_args = static_cast<vxlotp_ehs **>(
      vxlmqxop_zalloc(al, sizeof(vxlotp_ehs *) * kcount, "swpart2:keyehs:"));
  if (a->plan_key_ehs_vxlmqxop_swpart2_args == nullptr)
    return refuse("no memory for the key encodings");
  for (ub4 i = 0; i < kcount; i++) {
    const ub4 id = colref_colid(&p->key_vxloqc_local_rcrc32part_t[i]);
    if (id == ~0u) return refuse("a key without a column reference");
    a->key_cols_vxlmqxop_swpart2_args[i] = static_cast<ub2>(id);
    // The keys a later group-by calls equal must share a partition: a string key splits under
    // the collation its column's plan encoding names. Of a key the plan image relocates only the
    // source column reference, so its own encoding fields are not pointers and are not read.
    const vxloqc_enc_t *e = p->key_vxloqc_local_rcrc32part_t[i]
                                .pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t->enc_vxloqc_col_t;
    ub4 coll = 0;
    if (!vxlmqxop_plan_key_collation(e, &coll)) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Software partitioning refused: key %u names collation %u, which is unknown", i,
                  coll);
      return 1;
    }
    a->key_collated_vxlmqxop_swpart2_args[i] = coll != 0 ? 1 : 0;
    a->plan_key_ehs_vxlmqxop_swpart2_args[i] =
        vxlmqxop_plan_enc_stack(e, &a->ma_vxlmqxop_swpart2_args);
  }
  a->proj_cols_vxlmqxop_swpart2_args =
      static_cast<ub4 *>(vxlmqxop_zalloc(al, 4ull * pcount + 8, "swpart2:projcols:"));
  a->plan_proj_ehs_vxlmqxop_swpart2_args = static_cast<vxlotp_ehs **>(
      vxlmqxop_zalloc(al, sizeof(vxlotp_ehs *) * pcount + 8, "swpart2:projehs:"));
  if (a->proj_cols_vxlmqxop_swpart2_args == nullptr ||
      a->plan_proj_ehs_vxlmqxop_swpart2_args == nullptr)
    return refuse("no memory for the projections' encodings");
  for (ub4 i = 0; i < pcount; i++) {
    const ub4 id = colref_colid(&p->proj_vxloqc_local_rcrc32part_t[i]);
    if (id == ~0u) return refuse("a projection without a column reference");
    a->proj_cols_vxlmqxop_swpart2_args[i] = id;
    a->plan_proj_ehs_vxlmqxop_swpart2_args[i] =
        vxlmqxop_plan_enc_stack(p->proj_vxloqc_local_rcrc32part_t[i]
                                    .pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t->enc_vxloqc_col_t,
                                &a->ma_vxlmqxop_swpart2_args);
  }
  const ub4 ncols =
      vxlmqxop_swpart2_compute_unique_key_count(a->key_cols_vxlmqxop_swpart2_args, kcount) + pcount;
  if (ncols > 0xFFFF) return refuse("too many columns");
  const ub1 stbit = static_cast<ub1>(p->param_vxloqc_local_rcrc32part_t.stbitpos_vxloqc_rcrc32_t);
  const ub1 nbits =
      static_cast<ub1>(p->param_vxloqc_local_rcrc32part_t.numradixbits_vxloqc_rcrc32_t);
  a->num_parts_vxlmqxop_swpart2_args = static_cast<ub2>(parts);
  a->num_radix_bits_vxlmqxop_swpart2_args = nbits;
  a->radixhash_lowbitpos_vxlmqxop_swpart2_args = static_cast<ub1>(64 - (stbit + nbits));
  a->num_key_cols_vxlmqxop_swpart2_args = static_cast<ub2>(kcount);
  a->num_cols_vxlmqxop_swpart2_args = static_cast<ub2>(ncols);
  a->use_extended_radix_vxlmqxop_swpart2_args =
      p->radix_type_vxloqc_local_rcrc32part_t != kRadixTypeNormal ? 1 : 0;
  const vxloqc_hwpart_rcrc32_params_t &hw = comp_op->hwpart_param_vxloqc_phyopt_t;
  a->hwpart_enabled_vxlmqxop_swpart2_args =
      hw.base_vxloqc_hwpart_rcrc32_params_t.enable_flag_vxloqc_hwpart_params_t ? 1 : 0;
  if (a->hwpart_enabled_vxlmqxop_swpart2_args) {
    const ub1 hn =
        static_cast<ub1>(hw.param_vxloqc_hwpart_rcrc32_params_t.numradixbits_vxloqc_rcrc32_t);
    a->hwpart_num_bits_vxlmqxop_swpart2_args = hn;
    a->hwpart_start_bit_vxlmqxop_swpart2_args = static_cast<ub1>(
        64 -
        (static_cast<ub1>(hw.param_vxloqc_hwpart_rcrc32_params_t.stbitpos_vxloqc_rcrc32_t) + hn));
  } else {
    a->hwpart_num_bits_vxlmqxop_swpart2_args = 0;
    a->hwpart_start_bit_vxlmqxop_swpart2_args = 0;
  }
  a->hwpart_double_buffer_vxlmqxop_swpart2_args = 0;
  return 0;
}

namespace {

// Whether the operator's input and output relations take the plan: one input of ncols columns
// whose tiles hash their keys, one output of as many columns with a tile and a partition for
// each of np; 1 (refused) otherwise.
ub1 check_relations(vxlmqxop_args_t *opargs, ub4 ncols, ub4 np) {
  if (opargs->n_in_relacs_vxlmqxop_args_t != 1 || opargs->n_out_relacs_vxlmqxop_args_t != 1 ||
      opargs->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t == nullptr ||
      opargs->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t == nullptr)
    return refuse("needs one version-2 input and one version-2 output");
  const vxlmqxop_args_ra_t *inref = &opargs->in_relacs_vxlmqxop_args_t[0];
  vxlmqxra2_t *in = inref->ra2_vxlmqxop_args_ra_t;
  vxlmqxra2_t *out = opargs->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  // Column k of the input tile is copied into column k of the output tile.
  if (inref->n_cols_vxlmqxop_args_ra_t != ncols) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Software partitioning refused: %u columns to copy, the input relation has %u",
                ncols, inref->n_cols_vxlmqxop_args_ra_t);
    return 1;
  }
  if (opargs->out_relacs_vxlmqxop_args_t[0].n_cols_vxlmqxop_args_ra_t != ncols ||
      out->n_coltype_cols_vxlmqxra2 < ncols)
    return refuse("the output relation's columns differ from the input's");
  if (np == 0) return refuse("0 partitions");
  if (in->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ) return refuse("the input cannot hash its keys");
  if (in->n_rows_vxlmqxra2 == 0 || in->n_rows_vxlmqxra2 > kMaxInputRows) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Software partitioning refused: input tiles of %u rows (at most %u)",
                in->n_rows_vxlmqxra2, kMaxInputRows);
    return 1;
  }
  if (out->n_rows_vxlmqxra2 == 0 || out->n_rows_vxlmqxra2 > 0xFFFF)
    return refuse("output tiles of that many rows");
  if (out->type_vxlmqxra2 == VXLMQXRA2_TYPES_WRITE) {
    if (reinterpret_cast<vxlmqxra2_write_t *>(out)->n_part_vxlmqxra2_write < np)
      return refuse("the output relation has fewer partitions than the plan");
    // Every partition may hold a partly filled tile at once.
    if (out->n_buffers_vxlmqxra2 < np) return refuse("the output has fewer tiles than partitions");
  } else if (np != 1) {
    return refuse("several partitions into an output that keeps one");
  }
  return 0;
}

// The state with its arrays for np partitions, ncols columns and input tiles of in_rows rows;
// null when one does not fit.
vxlmqxop_swpart2_state_t *alloc_state(vxlmqxop_args_t *opargs, ub4 ncols, ub4 np, ub4 in_rows) {
  auto *st = static_cast<vxlmqxop_swpart2_state_t *>(
      op_alloc(opargs, sizeof(vxlmqxop_swpart2_state_t), 8, "swpart2:state:"));
  if (st == nullptr) {
    refuse("no memory for the state");
    return nullptr;
  }
  st->outputcounts_vxlmqxop_swpart2_state =
      static_cast<ub2 *>(op_alloc(opargs, 2ull * np, 64, "swpart2:outputcnts:"));
  st->partitionmap_vxlmqxop_swpart2_state =
      static_cast<ub2 *>(op_alloc(opargs, 2ull * (in_rows + 1), 64, "swpart2:partmap:"));
  st->partitionmap_countperpart_vxlmqxop_swpart2_state =
      static_cast<ub2 *>(op_alloc(opargs, 2ull * np, 64, "swpart2:pmap_countperpart:"));
  st->tmpoffsets_vxlmqxop_swpart2_state =
      static_cast<ub2 *>(op_alloc(opargs, 2ull * np, 64, "swpart2:tmpoffsets:"));
  st->fp_partcol_vxlmqxop_swpart2_state = static_cast<vxlmqxop_swpart2_colfp_t *>(
      op_alloc(opargs, sizeof(vxlmqxop_swpart2_colfp_t) * ncols, 8, "swpart2:fp_partcol:"));
  st->col_is_var_vxlmqxop_swpart2_state =
      static_cast<ub1 *>(op_alloc(opargs, ncols, 8, "swpart2:col_is_var:"));
  st->col_law_vxlmqxop_swpart2_state =
      static_cast<ub1 *>(op_alloc(opargs, ncols, 8, "swpart2:col_law:"));
  st->col_by_rows_vxlmqxop_swpart2_state =
      static_cast<ub1 *>(op_alloc(opargs, ncols, 8, "swpart2:col_by_rows:"));
  if (np == 1) {
    st->row_ids_vxlmqxop_swpart2_state =
        static_cast<ub2 *>(op_alloc(opargs, 2ull * (in_rows + 1), 64, "swpart2:row_ids:"));
    for (ub4 r = 0; st->row_ids_vxlmqxop_swpart2_state != nullptr && r < in_rows; r++)
      st->row_ids_vxlmqxop_swpart2_state[r] = static_cast<ub2>(r);
  }
  st->held_enc_vxlmqxop_swpart2_state = static_cast<vxlotp_ehs **>(
      op_alloc(opargs, sizeof(vxlotp_ehs *) * ncols, 8, "swpart2:held_enc:"));
  st->fp_scatter_vxlmqxop_swpart2_state = static_cast<vxlmpr_swpart_scatter_fp *>(
      op_alloc(opargs, sizeof(vxlmpr_swpart_scatter_fp) * (ncols / 2 + 1), 8, "swpart2:scatter:"));
  st->col_width_vxlmqxop_swpart2_state =
      static_cast<ub1 *>(op_alloc(opargs, ncols, 8, "swpart2:col_width:"));
  // The scatter kernels serve up to 256 partitions; past that no spill buffers are kept.
  if (np >= 2 && np <= 256) {
    st->scatter_dst_vxlmqxop_swpart2_state =
        static_cast<ub1 **>(op_alloc(opargs, sizeof(ub1 *) * 2ull * np, 8, "swpart2:scatter_dst:"));
    st->held_tile_vxlmqxop_swpart2_state = static_cast<vxlmqx_col_t **>(
        op_alloc(opargs, sizeof(vxlmqx_col_t *) * np, 8, "swpart2:held_tile:"));
    st->room_vxlmqxop_swpart2_state =
        static_cast<ub2 *>(op_alloc(opargs, 2ull * np, 64, "swpart2:room:"));
    auto **spill =
        static_cast<ub1 **>(op_alloc(opargs, sizeof(ub1 *) * ncols, 8, "swpart2:spill:"));
    bool all = spill != nullptr && st->scatter_dst_vxlmqxop_swpart2_state != nullptr &&
               st->held_tile_vxlmqxop_swpart2_state != nullptr &&
               st->room_vxlmqxop_swpart2_state != nullptr;
    for (ub4 k = 0; all && k < ncols; k++) {
      spill[k] = static_cast<ub1 *>(op_alloc(opargs, 8ull * in_rows, 64, "swpart2:spill_col:"));
      all = spill[k] != nullptr;
    }
    // Without them every tile goes through the row list.
    if (all) st->spill_vxlmqxop_swpart2_state = spill;
  }
  if (st->outputcounts_vxlmqxop_swpart2_state == nullptr ||
      st->partitionmap_vxlmqxop_swpart2_state == nullptr ||
      st->partitionmap_countperpart_vxlmqxop_swpart2_state == nullptr ||
      st->tmpoffsets_vxlmqxop_swpart2_state == nullptr ||
      st->fp_partcol_vxlmqxop_swpart2_state == nullptr ||
      st->col_is_var_vxlmqxop_swpart2_state == nullptr ||
      st->col_law_vxlmqxop_swpart2_state == nullptr ||
      st->col_by_rows_vxlmqxop_swpart2_state == nullptr ||
      (np == 1 && st->row_ids_vxlmqxop_swpart2_state == nullptr) ||
      st->held_enc_vxlmqxop_swpart2_state == nullptr ||
      st->fp_scatter_vxlmqxop_swpart2_state == nullptr ||
      st->col_width_vxlmqxop_swpart2_state == nullptr) {
    refuse("no memory for the working arrays");
    return nullptr;
  }
  st->in_rows_vxlmqxop_swpart2_state = in_rows;
  return st;
}

// The input's keys, their collations, the hash of them and the hardware partitioning set up on
// in, whose hash column after the ncols columns is then st's key column; 1 (refused) when the
// input cannot.
ub1 set_up_key_hashing(const vxlmqxop_swpart2_args_t *a, vxlmqxra2_t *in, ub4 ncols,
                       vxlmqxop_swpart2_state_t *st) {
  const ub4 nkeys = a->num_key_cols_vxlmqxop_swpart2_args;
  vxlmqxra2_ext_keys_set_n_keys(in, nkeys);
  for (ub4 i = 0; i < nkeys; i++)
    if (vxlmqxra2_ext_setup_key(in, a->key_cols_vxlmqxop_swpart2_args[i]) != RT_OK)
      return refuse("a key column");
  // The accessor passes over ids it does not read: every key must be an input column.
  if (vxlmqxra2_ext_keys_get_n_keys(in) != nkeys)
    return refuse("a key column that is no input column");
  const ub4 nuniq =
      vxlmqxop_swpart2_compute_unique_key_count(a->key_cols_vxlmqxop_swpart2_args, nkeys);
  ub4 mw = 0;
  // A host sends each chunk in the narrowest width that holds its values: a narrower decimal or
  // integer key (signed or not) is hashed at its planned width, so that a key goes to one partition
  // (and one node) whatever width its chunk used, as the other side's equal key does. Padded
  // strings, keys or not, go out in the planned slot: the output relation's columns are sized for
  // it, and a slot behind a wider length prefix would not fit them.
  for (ub4 i = 0; i < nkeys; i++) {
    const vxlotp_ehs *e = a->plan_key_ehs_vxlmqxop_swpart2_args[i];
    const bool padded = vxlmqxra2_padded_form(e, &mw) != 0;
    if ((padded || vxlmqxra2_widenable_width(e) != 0) &&
        vxlmqxra2_read_plan_cid_stack(in, a->key_cols_vxlmqxop_swpart2_args[i], e, padded) != RT_OK)
      return refuse("the input cannot give a key at its planned width");
    // A chunk of padded slots of a variable-length key, or the other way round, in the
    // planned layout: the output relation's columns hold that one.
    if (vxlmqxra2_la_width(e) != 0 &&
        vxlmqxra2_read_plan_cid_string_layout(in, a->key_cols_vxlmqxop_swpart2_args[i], e) != RT_OK)
      return refuse("the input cannot give a key in its planned layout");
  }
  for (ub4 i = 0; i + nuniq < ncols; i++) {
    const vxlotp_ehs *e = a->plan_proj_ehs_vxlmqxop_swpart2_args[i];
    if (vxlmqxra2_padded_form(e, &mw) != 0 &&
        vxlmqxra2_read_plan_cid_stack(in, a->proj_cols_vxlmqxop_swpart2_args[i], e, TRUE) != RT_OK)
      return refuse("the input cannot give a padded column in its planned slot");
    if (vxlmqxra2_la_width(e) != 0 && vxlmqxra2_read_plan_cid_string_layout(
                                          in, a->proj_cols_vxlmqxop_swpart2_args[i], e) != RT_OK)
      return refuse("the input cannot give a column in its planned layout");
  }
  for (ub4 i = 0; i < nkeys; i++)
    if (a->key_collated_vxlmqxop_swpart2_args[i] &&
        vxlmqxra2_ext_key_by_collation(in, a->key_cols_vxlmqxop_swpart2_args[i]) != RT_OK)
      return refuse("a key cannot be hashed under its collation");
  if (vxlmqxra2_ext_setup_hashing(in, VXLOQC_HASH_FN_TYPE_WYHASH64) != RT_OK)
    return refuse("the input cannot hash its keys");
  if (a->hwpart_enabled_vxlmqxop_swpart2_args &&
      (vxlmqxra2_ext_setup_hwpart_hash_radix(in, a->hwpart_start_bit_vxlmqxop_swpart2_args,
                                             a->hwpart_num_bits_vxlmqxop_swpart2_args) != RT_OK ||
       vxlmqxra2_ext_setup_hwpart_double_buffering(
           in, a->hwpart_double_buffer_vxlmqxop_swpart2_args) != RT_OK))
    return refuse("hardware partitioning");
  const ub4 hslot = vxlmqxra2_ext_hashing_get_colid(in);
  if (hslot < ncols || hslot >= in->n_cols_vxlmqxra2 ||
      in->cols_vxlmqxra2[hslot].max_width_bits_vxlmqxra2_column != 64)
    return refuse("no 64-bit hash column after the input columns");
  st->keycol_colid_vxlmqxop_swpart2_state = hslot;
  return 0;
}

// The kernel that maps the 8-byte hashes to np partitions, into st; 1 (refused) when there is
// none.
ub1 choose_key_kernel(const vxlmqxop_swpart2_args_t *a, vxlmpr_ctx_t *ctx, ub4 np,
                      vxlmqxop_swpart2_state_t *st) {
  vxlmqxop_swpart2_keyfp_t &kfp = st->fp_keycol_vxlmqxop_swpart2_state;
  if (np == 1)
    kfp.npart1 = vxlmpr_swpart_npart1_fp_get(ctx, VXLMPR_DTYPE_UB8);
  else if (a->use_extended_radix_vxlmqxop_swpart2_args)
    kfp.extendedradix = vxlmpr_swpart_extendedradix_fp_get(ctx, VXLMPR_DTYPE_UB8);
  else
    kfp.hashonly = vxlmpr_swpart_hashonly_fp_get(ctx, VXLMPR_DTYPE_UB8);
  if (kfp.hashonly == nullptr) return refuse("no key kernel for 8-byte hashes");
  return 0;
}

}  // namespace

ub1 vxlmqxop_swpart2_open(vxlmqxop_args_t *opargs, void **state) {
  vxlmqxop_swpart2_args_t *a = as_args(opargs);
  *state = nullptr;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
              "sizeof(vxlmqxop_swpart2_args_t)=%lu sizeof(vxlmqxop_swpart2_state_t)=%lu",
              static_cast<unsigned long>(sizeof(vxlmqxop_swpart2_args_t)),
              static_cast<unsigned long>(sizeof(vxlmqxop_swpart2_state_t)));
  const ub4 ncols = a->num_cols_vxlmqxop_swpart2_args;
  const ub4 np = a->num_parts_vxlmqxop_swpart2_args;
  if (check_relations(opargs, ncols, np) != 0) return 1;
  vxlmqxra2_t *in = opargs->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  vxlmqxop_swpart2_state_t *st = alloc_state(opargs, ncols, np, in->n_rows_vxlmqxra2);
  if (st == nullptr) return 1;
  vxlmpr_ctx_t *ctx = nullptr;
  vxlmpr_get_ctx(&ctx);
  if (ctx == nullptr) return refuse("no kernel registry");
  if (set_up_key_hashing(a, in, ncols, st) != 0 || choose_key_kernel(a, ctx, np, st) != 0) return 1;
  *state = st;
  return 0;
}

vxlmqxop_status_t vxlmqxop_swpart2_produce(vxlmqxop_args_t *opargs, void *state) {
  if (as_args(opargs)->num_parts_vxlmqxop_swpart2_args == 1)
    return vxlmqxop_swpart2_npart1_produce(opargs, state);
  return run(opargs, state, false);
}

vxlmqxop_status_t vxlmqxop_swpart2_npart1_produce(vxlmqxop_args_t *opargs, void *state) {
  return run(opargs, state, true);
}

ub1 vxlmqxop_swpart2_close(vxlmqxop_args_t *opargs, void *state) {
  auto *st = static_cast<vxlmqxop_swpart2_state_t *>(state);
  if (st != nullptr && st->held_enc_vxlmqxop_swpart2_state != nullptr)
    for (ub4 k = 0; k < as_args(opargs)->num_cols_vxlmqxop_swpart2_args; k++) {
      vxlotp_ehs_destroy(st->held_enc_vxlmqxop_swpart2_state[k], &VXLMRTM_DLCOMMON_CTX);
      st->held_enc_vxlmqxop_swpart2_state[k] = nullptr;
    }
  return 0;
}
ub1 vxlmqxop_swpart2_reset_state(vxlmqxop_args_t *, void *) {
  return 0;
}

const vxlmqxop_t vxlmqxop_swpart2 = {
    VXLMQXOP_TYPE_SW_PART2,       vxlmqxop_swpart2_open,        vxlmqxop_swpart2_produce,
    vxlmqxop_swpart2_close,       vxlmqxop_swpart2_create_args, vxlmqxop_swpart2_get_args_size,
    vxlmqxop_swpart2_reset_state,
};
