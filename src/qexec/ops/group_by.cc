// The hash group-by operator: per partition a table of a fixed number of buckets, one group per
// bucket, filled tile by tile (bucket of every row, new groups inserted, rows in taken buckets
// rechecked against the stored hash and then the stored keys, rows of another key spilled,
// aggregates folded over the rows that belong to a group), committed whole at the partition's
// end with its occupancy in the last column. The groups fill the table's rows densely in the
// order they open, each bucket holding its group's row. Where a tile's rows go in the table (the
// folding passes and the hash path) is group_by_placing's; here are the steps around it.
//
// Choices that keep results right:
//   - the hash column is read at its own width: 8-byte hashes for WYHASH64 and MOD, 4-byte
//     hashes widened for CRC32 and NOHASH;
//   - a variable-length spill column is copied into slots of its own maximum width, the key
//     widths are only the keys';
//   - the outputs get the plan's stacks until the input's are known, so a partition without
//     rows still commits a table of empty buckets;
//   - the spill tile is committed before its encodings change, and key encodings that change
//     while the table holds groups stop the operator (old and new keys cannot be compared);
//   - a variable-length key whose plan encoding names a collation other than binary groups
//     the strings that collation calls equal: the input hashes it through its weight strings
//     and the recheck compares under it (the input's own collation must be the plan's); the
//     group keeps its first row's key;
//   - a variable-length key's table slot is its plan's longest value: a plan without one is
//     refused, a longer key stops the operator with a line (never a NULL in its bucket);
//   - every kernel status reaches the query, and an ERROR among them writes its line;
//   - an input read from DMEM has no hash column: the keys are hashed here, per tile, by the
//     function the READ accessor calls at the same width (the same buckets and spills as the
//     rows read from DRAM); only fixed-width integer keys, others are refused.
#include "qexec/ops/group_by.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/logging.h"
#include "kernel_framework/group_fold_loops.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/unaligned.h"
#include "kernels/aggregate/scalar_aggregate.h"
#include "qexec/access/accessor_platform.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/task/operator_support.h"
#include "types/dictionary_layouts.h"

namespace {

vxlmqxop_gby_args_t *as_args(vxlmqxop_args_t *a) {
  return reinterpret_cast<vxlmqxop_gby_args_t *>(a);
}

constexpr ub4 kNotFound = 0xFFFFu;
// Row lists end with 0xFFFF, so a tile may hold one row less than that.
constexpr ub4 kMaxTileRows = 65534u;
// The key width the plan gives no meaning to (fixed-width keys carry their width in their type).
constexpr ub4 kNoKeyWidth = 0x20000000u;

// The scratch allocator while its region has room, else the operator's own: a bounded
// allocator ends the process when a request does not fit.
vxlmrtms_t *room_for(vxlmqxop_args_t *a, ub8 size) {
  vxlmrtms_t *sc = a->sc_alloc_vxlmqxop_args_t;
  if (sc == nullptr) return a->allocator_vxlmqxop_args_t;
  if (sc->alloc_aligned_vxlmrtms_t == vxlmrtms_ub_alloc_aligned) return sc;
  if (sc->size_vxlmrtms_t >= sc->offset_vxlmrtms_t &&
      sc->size_vxlmrtms_t - sc->offset_vxlmrtms_t >= size + 128)
    return sc;
  return a->allocator_vxlmqxop_args_t;
}

// The length-type axis value of a variable-length stack; 0xFFFFFFFF for widths no kernel has.
ub4 latype_of(const vxlotp_ehs *e) {
  return vxlmpr_grpby_latype_of_width(vxlmqxra2_la_width(e));
}
ub4 var_max_width(const vxlotp_ehs *e) {
  const vxlotp_eh_var *v = vxlotp_ehs_var(e);
  return v != nullptr ? v->max_width_vxlotp_eh_var : 0;
}

ub1 refuse(vxlmqxop_args_t *a, const char *what, ub4 item) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Group-by (operator %u) refused: %s (%u)",
              static_cast<ub4>(a->opid_vxlmqxop_args_t), what, item);
  return 1;
}

// Stops the operator: every later call commits its input tiles without writing.
void fail(vxlmqxop_gby_st_t *st, vxlmqxop_args_t *a, const char *what, ub4 item) {
  if (!st->failed_vxlmqxop_gby_st)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Group-by (operator %u) stopped: %s (%u)",
                static_cast<ub4>(a->opid_vxlmqxop_args_t), what, item);
  st->failed_vxlmqxop_gby_st = TRUE;
}

void missing_kernel(vxlmqxop_gby_st_t *st, vxlmqxop_args_t *a, const char *family, ub4 item, ub4 x,
                    ub4 y, ub4 z) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "Group-by (operator %u): no %s kernel for column %u (axes %u, %u, %u)",
              static_cast<ub4>(a->opid_vxlmqxop_args_t), family, item, x, y, z);
  fail(st, a, "a kernel is missing", item);
}

// A kernel's status bits; an ERROR among them stops the operator with a line saying which step.
vxlmqxop_status_t checked(vxlmqxop_gby_st_t *st, vxlmqxop_args_t *a, ub4 kernel_result,
                          const char *what, ub4 item) {
  const vxlmqxop_status_t s = vxlmqxop_status_from_kernel(kernel_result);
  if (s & VXLMQXOP_STATUS_ERROR) fail(st, a, what, item);
  return s;
}

// The widest a key may be in bytes, from its plan encoding.
ub4 plan_key_width(const vxloqc_enc_t *e) {
  if (e == nullptr) return kNoKeyWidth;
  switch (e->type_vxloqc_enc_t) {
    case VXLOQC_ENC_TYPE_DATE:
      return reinterpret_cast<const vxloqc_date_enc_t *>(e)->width_vxloqc_date_enc_t;
    case VXLOQC_ENC_TYPE_DSB:
      return reinterpret_cast<const vxloqc_dsb_enc_t *>(e)->width_vxloqc_dsb_enc_t;
    case VXLOQC_ENC_TYPE_GDICT: {
      const vxlotpdt_dictwt wt =
          reinterpret_cast<const vxloqc_dict_enc_t *>(e)->dictwt_vxloqc_dict_enc_t;
      if (wt <= VXLOTPDT_DICTWT_INVAL || wt >= VXLOTPDT_DICTWT_MAX) return kNoKeyWidth;
      return static_cast<ub4>(vxlotpdt_dictwt_bytes[wt]);
    }
    case VXLOQC_ENC_TYPE_PVARLEN: {
      const auto *p = reinterpret_cast<const vxloqc_pvar_enc_t *>(e);
      return p->metadata_width_vxloqc_pvar_enc_t + p->max_defined_width_vxloqc_pvar_enc_t;
    }
    case VXLOQC_ENC_TYPE_VARLEN:
      return reinterpret_cast<const vxloqc_var_enc_t *>(e)->max_defined_width_vxloqc_var_enc_t;
    default:
      return kNoKeyWidth;
  }
}

vxlotp_ehs *stack_of(vxlmqxop_gby_args_t *a, const vxloqc_enc_t *e) {
  return vxlmqxop_plan_enc_stack(e, &a->ma_vxlmqxop_gby_args_t);
}

bool info_on() {
  return vxlglog_get_target_by_severity_component(VXLGLOG_QEXEC_COMP, VXLGLOG_NOTE) != FALSE;
}

// ---- Keys read from DMEM ----

// A key hashed here, by the fold a READ accessor applies to it (vxlmqxra2_hash_fold_key): one
// with an encoding, a padded or variable-length string's under its collation through a weight
// string buffer sized as the reader's.
bool hashable_here(const vxlotp_ehs *e) {
  return e != nullptr && vxlotp_ehs_top(e) != nullptr;
}

// Whether key k is hashed through its collation's weight strings: a variable-length key that the
// plan groups under a collation other than binary (a padded key always is, by its form).
bool collated_key(const vxlmqxop_gby_args_t *a, const vxlotp_ehs *e, ub4 k) {
  return vxlotp_ehs_is_var(e) && a->key_collation_vxlmqxop_gby_args[k] != 0;
}

// Whether key k of a tile read from DMEM holds a value for each of its nrows rows, at the width of
// the held stack e.
bool dmem_key_fits(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, const vxlotp_ehs *e, ub4 k,
                   ub4 nrows) {
  const vxlmqx_col_t *key = &st->in_bufs_vxlmqxop_gby_st[st->ip_key_colidx_vxlmqxop_gby_st[k]];
  const ub8 bytes = static_cast<ub8>(nrows) * (e->width_vxlotp_ehs / 8);
  if (key->data_vxlmqx_col != nullptr && bytes <= key->len_data_vxlmqx_col) return true;
  fail(st, &a->base_vxlmqxop_gby_args,
       "a key read from DMEM has fewer values than the tile has rows (key)", k);
  return false;
}

// The hash column of a tile read from DMEM as a READ accessor computes it: the first key's
// hashes stored by vxlmqxra2_hash_first_key, every further key folded in key order by
// vxlmqxra2_hash_fold_key.
bool hash_tile(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, ub4 nrows) {
  vxlmqxop_args_t *base = &a->base_vxlmqxop_gby_args;
  const ub4 hb = st->hash_bytes_vxlmqxop_gby_st;
  vxlmqx_col_t hcol;
  memset(&hcol, 0, sizeof(hcol));
  hcol.data_vxlmqx_col = st->own_hash_vxlmqxop_gby_st;
  hcol.len_data_vxlmqx_col = nrows * hb;
  if (a->num_key_cols_vxlmqxop_gby_args == 0)
    memset(hcol.data_vxlmqx_col, 0, static_cast<size_t>(nrows) * hb);
  for (ub4 k = 0; k < a->num_key_cols_vxlmqxop_gby_args; k++) {
    // The held key stacks are the input's (reeval_encoding copied them, or they compare equal).
    const vxlotp_ehs *e = st->ht_enc_ehs_vxlmqxop_gby_st[k];
    if (!hashable_here(e)) {
      fail(st, base, "a key read from DMEM has no encoding (key)", k);
      return false;
    }
    if (!dmem_key_fits(a, st, e, k, nrows)) return false;
    // A copy of a key with NULLs holds its values, and a string key's weight strings fit the
    // buffer the reader would give it: else its long keys would hash otherwise than the reader's.
    const bool collated = collated_key(a, e, k);
    const ub8 wstr = vxlmqxra2_key_wstr_bytes(e, collated);
    if ((static_cast<ub8>(nrows) * e->width_vxlotp_ehs + 7) / 8 >
            st->key_copy_bytes_vxlmqxop_gby_st ||
        wstr > st->wstr_bytes_vxlmqxop_gby_st) {
      fail(st, base, "a key read from DMEM is wider than the plan's (key)", k);
      return false;
    }
    // The kernels read a string key's header from its column.
    vxlmqx_col_t key = st->in_bufs_vxlmqxop_gby_st[st->ip_key_colidx_vxlmqxop_gby_st[k]];
    key.encstack_vxlmqx_col = const_cast<vxlotp_ehs *>(e);
    if ((k == 0 ? vxlmqxra2_hash_first_key : vxlmqxra2_hash_fold_key)(
            a->hash_fn_vxlmqxop_gby_args, &hcol, &key, e, nrows, st->key_copy_vxlmqxop_gby_st,
            collated ? TRUE : FALSE, st->wstr_vxlmqxop_gby_st, wstr) != RT_OK) {
      fail(st, base, "a key read from DMEM cannot be hashed (key)", k);
      return false;
    }
  }
  return true;
}

// The hashes of a READ input's tile that its reader did not compute (it was asked to leave them
// to the group-by, which hashes one integer key itself): filled now, as the reader fills them.
bool hash_reader_tile(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st) {
  if (vxlmqxra2_read_hash_tile(st->inra_vxlmqxop_gby_st) == RT_OK) return true;
  fail(st, &a->base_vxlmqxop_gby_args, "the input cannot hash the keys of a tile", 0);
  return false;
}

// The offsets of the variable-length values of input column c of a tile read from DMEM, which
// its writer leaves to its readers: computed into the operator's own room and lent to the tile,
// once its lengths are found to stay within its values. False, with a line, when they do not.
bool lend_dmem_offsets(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, ub4 c, ub4 nrows) {
  vxlmqx_col_t *col = &st->in_bufs_vxlmqxop_gby_st[c];
  ub1 *own = st->own_pla_vxlmqxop_gby_st[c];
  const ub4 lw = vxlmqxra2_la_width(st->sp_enc_ehs_vxlmqxop_gby_st[c]);
  if (lw == 0) {
    fail(st, &a->base_vxlmqxop_gby_args, "a variable-length input column has no length width", c);
    return false;
  }
  ub8 off = 0;
  for (ub4 i = 0; i <= nrows; i++) {
    const ub4 at = static_cast<ub4>(off);
    memcpy(own + 4ull * i, &at, 4);
    if (i == nrows) break;
    const ub8 len = vxlmqxra2_la_get(col->la_vxlmqx_col, lw, i);
    if (len != ~0ull) off += len;
    if (off > 0xFFFFFFFFull ||
        (col->data_vxlmqx_col != nullptr && off > col->len_data_vxlmqx_col)) {
      fail(st, &a->base_vxlmqxop_gby_args,
           "a variable-length input column has lengths past its values", c);
      return false;
    }
  }
  col->pla_vxlmqx_col = own;
  return true;
}

// The offsets lent to a tile read from DMEM taken back before the tile goes back to its writer.
void take_back_dmem_offsets(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st) {
  if (st->own_pla_vxlmqxop_gby_st == nullptr || st->in_bufs_vxlmqxop_gby_st == nullptr) return;
  for (ub4 c = 0; c < a->num_in_cols_vxlmqxop_gby_args; c++) {
    vxlmqx_col_t *col = &st->in_bufs_vxlmqxop_gby_st[c];
    if (st->own_pla_vxlmqxop_gby_st[c] != nullptr &&
        col->pla_vxlmqx_col == st->own_pla_vxlmqxop_gby_st[c])
      col->pla_vxlmqx_col = nullptr;
  }
}

// ---- Tiles ----

// Column c of a tile as the kernels expect it: the NULL flag from its stack, fixed-width NULL
// bits anchored at the buffer's end, variable-length values in slots of `pad` bytes.
void setup_out_col(vxlmqx_col_t *c, const vxlotp_ehs *e, ub4 pad) {
  c->has_nulls_vxlmqx_col = vxlotp_ehs_has_nulls(e) ? TRUE : FALSE;
  c->nullbitvec_startidx_vxlmqx_col = 0;
  if (vxlotp_ehs_is_var(e)) {
    c->pad_vxlmqx_col = pad;
  } else {
    c->pad_vxlmqx_col = 0;
    c->nullbitvec_vxlmqx_col = c->data_vxlmqx_col + c->len_data_vxlmqx_col;
  }
}

// Bytes the table's column needs for the buckets; 0 when its type has no slot.
ub8 ht_col_bytes(const vxlotp_ehs *e, ub4 nbuckets, ub4 key_width) {
  if (vxlotp_ehs_is_var(e)) return static_cast<ub8>(key_width) * nbuckets;
  const ub8 slot = vxlmpr_grpby_slot_bytes(vxlmpr_dtype_get_from_enc_or_end(e), e);
  if (slot == 0) return 0;
  return slot * nbuckets + (vxlotp_ehs_has_nulls(e) ? (nbuckets + 7) / 8 : 0);
}

// The spill tile: fetched when none is held, its columns set up and its NULL bits cleared, so
// rows copied without NULL bits read as not NULL.
bool get_spill_tile(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st) {
  if (st->sp_tile_vxlmqxop_gby_st) return true;
  st->sp_info_vxlmqxop_gby_st =
      vxlmqxra2_write_get_tiles(st->spra_vxlmqxop_gby_st, &st->sp_bufs_vxlmqxop_gby_st, 0);
  if (st->sp_info_vxlmqxop_gby_st == nullptr || st->sp_bufs_vxlmqxop_gby_st == nullptr) {
    fail(st, &a->base_vxlmqxop_gby_args, "no spill tile", 0);
    return false;
  }
  const ub4 cap = st->sp_info_vxlmqxop_gby_st->n_rows_vxlmqxra2_write_info;
  if (cap == 0) {
    fail(st, &a->base_vxlmqxop_gby_args, "the spill tile holds no row", 0);
    return false;
  }
  for (ub4 c = 0; c < a->num_sp_cols_vxlmqxop_gby_args; c++) {
    vxlmqx_col_t *col = &st->sp_bufs_vxlmqxop_gby_st[c];
    const vxlotp_ehs *e = st->sp_enc_ehs_vxlmqxop_gby_st[c];
    setup_out_col(col, e, st->sp_maxw_vxlmqxop_gby_st[c]);
    if (vxlotp_ehs_is_var(e) &&
        (col->la_vxlmqx_col == nullptr ||
         static_cast<ub8>(cap) * st->sp_maxw_vxlmqxop_gby_st[c] > col->len_data_vxlmqx_col)) {
      fail(st, &a->base_vxlmqxop_gby_args,
           "a variable-length spill column cannot hold a tile of slots", c);
      return false;
    }
    if (col->has_nulls_vxlmqx_col && !vxlotp_ehs_is_var(e))
      vxlmqxra2_bv_clear_bitvector(col->nullbitvec_vxlmqx_col, 0, cap);
  }
  st->sp_tile_vxlmqxop_gby_st = TRUE;
  return true;
}

void commit_spill(vxlmqxop_gby_st_t *st) {
  if (st->sp_tile_vxlmqxop_gby_st && st->nspill_rows_vxlmqxop_gby_st > 0) {
    vxlmqxra2_write_commit(st->spra_vxlmqxop_gby_st, st->nspill_rows_vxlmqxop_gby_st, 0);
    st->sp_tile_vxlmqxop_gby_st = FALSE;
  }
  st->nspill_rows_vxlmqxop_gby_st = 0;
}

// Initialise the table and spill: the table's tiles with the key NULL bits cleared, every
// aggregate's start values, occupancy and stored hashes cleared; a spill tile.
vxlmqxop_status_t init_ht_sp(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st) {
  vxlmqxop_args_t *base = &a->base_vxlmqxop_gby_args;
  const ub4 nk = a->num_key_cols_vxlmqxop_gby_args, na = a->num_agg_cols_vxlmqxop_gby_args;
  const ub4 b = a->num_buckets_vxlmqxop_gby_args;
  st->ht_info_vxlmqxop_gby_st =
      vxlmqxra2_write_get_tiles(st->htra_vxlmqxop_gby_st, &st->ht_bufs_vxlmqxop_gby_st, 0);
  if (st->ht_info_vxlmqxop_gby_st == nullptr || st->ht_bufs_vxlmqxop_gby_st == nullptr) {
    fail(st, base, "no hash-table tile", 0);
    return VXLMQXOP_STATUS_ERROR;
  }
  if (st->ht_info_vxlmqxop_gby_st->n_rows_vxlmqxra2_write_info < b) {
    fail(st, base, "the hash-table tile holds fewer rows than buckets under these encodings",
         st->ht_info_vxlmqxop_gby_st->n_rows_vxlmqxra2_write_info);
    return VXLMQXOP_STATUS_ERROR;
  }
  for (ub4 c = 0; c < nk + na; c++) {
    vxlmqx_col_t *col = &st->ht_bufs_vxlmqxop_gby_st[c];
    const vxlotp_ehs *e = st->ht_enc_ehs_vxlmqxop_gby_st[c];
    const ub4 kw = c < nk ? a->max_widths_bytes_key_col_gby_args[c] : var_max_width(e);
    const ub8 need = ht_col_bytes(e, b, kw);
    if (need == 0 || need > col->len_data_vxlmqx_col ||
        (vxlotp_ehs_is_var(e) && col->la_vxlmqx_col == nullptr)) {
      fail(st, base, "a hash-table column cannot hold every bucket", c);
      return VXLMQXOP_STATUS_ERROR;
    }
    setup_out_col(col, e, kw);
    if (c < nk && col->has_nulls_vxlmqx_col && !vxlotp_ehs_is_var(e))
      vxlmqxra2_bv_clear_bitvector(col->nullbitvec_vxlmqx_col, 0, b);
    // Every bucket of a variable-length key has a length the writer can read: empty buckets
    // hold NULL (all ones, no bytes) until a group takes them.
    if (vxlotp_ehs_is_var(e))
      memset(col->la_vxlmqx_col, 0xFF, static_cast<size_t>(vxlmqxra2_la_width(e)) * b);
  }
  vxlmqxop_status_t s = 0;
  for (ub4 i = 0; i < na; i++)
    s |= checked(st, base,
                 st->agg_init_pr_vxlmqxop_gby_st[i](&st->ht_bufs_vxlmqxop_gby_st[nk + i], b),
                 "an aggregate's start values cannot be written", i);
  vxlmqx_col_t *occ = &st->ht_bufs_vxlmqxop_gby_st[nk + na];
  occ->has_nulls_vxlmqx_col = FALSE;
  memset(occ->data_vxlmqx_col, 0, (b + 7) / 8);
  memset(st->bucket_row_vxlmqxop_gby_st, 0xFF, sizeof(ub4) * a->index_buckets_vxlmqxop_gby_args);
  st->num_bkts_filled_vxlmqxop_gby_st = 0;
  vxlmqxop_gby_key_map_clear(&st->key_map_vxlmqxop_gby_st);
  st->hash_fold_rest_vxlmqxop_gby_st = 0;
  get_spill_tile(a, st);
  return s;
}

// Flush: the whole table (every bucket; the occupancy column tells which hold groups) and the
// spill rows gathered so far. The groups hold the table's first rows, in the order they opened:
// a DMEM ring's reader, which takes every row it is handed and reads no occupancy bits, is
// handed those rows alone.
void flush_ht_sp(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st) {
  vxlmqxra2_t *ht = st->htra_vxlmqxop_gby_st;
  vxlmqxra2_write_commit(ht,
                         ht->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE
                             ? st->num_bkts_filled_vxlmqxop_gby_st
                             : a->num_buckets_vxlmqxop_gby_args,
                         0);
  st->num_bkts_filled_vxlmqxop_gby_st = 0;
  vxlmqxop_gby_key_map_clear(&st->key_map_vxlmqxop_gby_st);
  st->hash_fold_rest_vxlmqxop_gby_st = 0;
  commit_spill(st);
}

// ---- Encodings and kernels ----

// The same value layout, whatever the NULL flags say.
bool same_layout(const vxlotp_ehs *x, const vxlotp_ehs *y) {
  boolean eq = FALSE;
  if (x == nullptr || y == nullptr) return x == y;
  vxlotp_ehs_eq(&eq, x, y);
  return eq != FALSE;
}

bool set_out_encodings(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st) {
  for (ub4 c = 0; c < a->num_ht_cols_vxlmqxop_gby_args; c++)
    if (vxlotp_ehs_top(st->ht_enc_ehs_vxlmqxop_gby_st[c]) == nullptr) return true;  // not known yet
  if (vxlmqxra2_write_set_encoding(st->htra_vxlmqxop_gby_st, st->ht_enc_ehs_vxlmqxop_gby_st, 0) !=
      RT_OK) {
    fail(st, &a->base_vxlmqxop_gby_args, "the hash-table output refuses the table encodings", 0);
    return false;
  }
  for (ub4 c = 0; c < a->num_sp_cols_vxlmqxop_gby_args; c++)
    if (vxlotp_ehs_top(st->sp_enc_ehs_vxlmqxop_gby_st[c]) == nullptr) return true;
  if (vxlmqxra2_write_set_encoding(st->spra_vxlmqxop_gby_st, st->sp_enc_ehs_vxlmqxop_gby_st, 0) !=
      RT_OK) {
    fail(st, &a->base_vxlmqxop_gby_args, "the spill output refuses the input encodings", 0);
    return false;
  }
  return true;
}

// A held table's fixed-width key column k from now on with NULL bits, every group so far not
// NULL (its groups came from chunks without NULLs). False (failed) when the column has no room.
bool table_key_takes_nulls(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, ub4 k) {
  const ub4 b = a->num_buckets_vxlmqxop_gby_args;
  vxlmqx_col_t *col = &st->ht_bufs_vxlmqxop_gby_st[k];
  const ub8 need =
      ht_col_bytes(st->ht_enc_ehs_vxlmqxop_gby_st[k], b, a->max_widths_bytes_key_col_gby_args[k]);
  if (need == 0 || need > col->len_data_vxlmqx_col) {
    fail(st, &a->base_vxlmqxop_gby_args, "a hash-table key column has no room for NULL bits", k);
    return false;
  }
  col->has_nulls_vxlmqx_col = TRUE;
  col->nullbitvec_startidx_vxlmqx_col = 0;
  col->nullbitvec_vxlmqx_col = col->data_vxlmqx_col + col->len_data_vxlmqx_col;
  vxlmqxra2_bv_clear_bitvector(col->nullbitvec_vxlmqx_col, 0, b);
  return true;
}

// The insert and recheck kernels of each key.
bool choose_key_kernels(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, vxlotp_ehs **enc,
                        vxlmpr_ctx_t *ctx) {
  vxlmqxop_args_t *base = &a->base_vxlmqxop_gby_args;
  const ub4 nk = a->num_key_cols_vxlmqxop_gby_args;
  for (ub4 k = 0; k < nk; k++) {
    const vxlotp_ehs *e = enc[st->ip_key_colidx_vxlmqxop_gby_st[k]];
    // The input hashes and compares a string key under the collation of each chunk's own header
    // (a padded key always, a key with length entries when the plan groups it under one): it
    // must be the one the plan groups under.
    const ub4 plan_coll = vxlotp_ehs_is_var(e)
                              ? a->key_collation_vxlmqxop_gby_args[k]
                              : vxlotp_ehs_collation(a->plan_key_ehs_vxlmqxop_gby_args[k]);
    if (!vxlmqxop_is_collation_id_planned(plan_coll, e)) {
      fail(st, base, "a key's collation differs from the plan's (key)", k);
      return false;
    }
    // The plan promised a key of its kind (open); the writer's stacks must keep the promise, or
    // the keys would be hashed and compared as another kind than the table's.
    if (st->own_hash_vxlmqxop_gby_st != nullptr &&
        (!hashable_here(e) ||
         vxlotp_ehs_top(e)->type_vxlotp_eh !=
             vxlotp_ehs_top(a->plan_key_ehs_vxlmqxop_gby_args[k])->type_vxlotp_eh)) {
      fail(st, base, "a key read from DMEM is not of the plan's kind (key)", k);
      return false;
    }
    if (vxlotp_ehs_is_var(e)) {
      const ub4 la = latype_of(e);
      st->insert_pr_vxlmqxop_gby_st[k] =
          la == 0xFFFFFFFFu
              ? nullptr
              : vxlmpr_grpby_insert_vlen_fp_get(ctx, la, VXLMPR_GRPBY_INSERT_VLEN_PLATYPE_UB4);
      const ub4 coll = a->key_collation_vxlmqxop_gby_args[k];
      st->recheck_pr_vxlmqxop_gby_st[k] = la == 0xFFFFFFFFu ? nullptr
                                          : coll != 0 ? vxlmpr_grpby_recheck_vlen_collated_get(la)
                                                      : vxlmpr_grpby_recheck_vlen_fp_get(ctx, la);
      if (st->insert_pr_vxlmqxop_gby_st[k] == nullptr ||
          st->recheck_pr_vxlmqxop_gby_st[k] == nullptr) {
        missing_kernel(st, base, "vxlmpr_grpby_insert_vlen/recheck_vlen", k, la,
                       VXLMPR_GRPBY_INSERT_VLEN_PLATYPE_UB4, 0);
        return false;
      }
      const ub4 w = a->max_widths_bytes_key_col_gby_args[k];
      if (w == 0 || w > 0xFFFF) {
        fail(st, base, "a variable-length key has no slot width of at most 65,535 bytes", k);
        return false;
      }
      continue;
    }
    const vxlmpr_dtype d = vxlmpr_dtype_get_from_enc_or_end(e);
    if (d == VXLMPR_DTYPE_END) {
      fail(st, base, "a key has an encoding without a kernel type", k);
      return false;
    }
    // A table that may hold a NULL group compares its NULL bits also with rows of a chunk
    // without NULLs.
    const ub4 nulls =
        vxlotp_ehs_has_nulls(e) || vxlotp_ehs_has_nulls(st->ht_enc_ehs_vxlmqxop_gby_st[k]) ? 1 : 0;
    st->insert_pr_vxlmqxop_gby_st[k] = vxlmpr_grpby_insert_fp_get(ctx, d, nulls);
    st->recheck_pr_vxlmqxop_gby_st[k] = vxlmpr_grpby_recheck_fp_get(ctx, d, nulls);
    if (st->insert_pr_vxlmqxop_gby_st[k] == nullptr ||
        st->recheck_pr_vxlmqxop_gby_st[k] == nullptr) {
      missing_kernel(st, base, "vxlmpr_grpby_insert/recheck", k, d, nulls, 0);
      return false;
    }
  }
  return true;
}

// The spill kernel of each input column.
bool choose_spill_kernels(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, vxlotp_ehs **enc,
                          vxlmpr_ctx_t *ctx) {
  vxlmqxop_args_t *base = &a->base_vxlmqxop_gby_args;
  for (ub4 c = 0; c < a->num_sp_cols_vxlmqxop_gby_args; c++) {
    const vxlotp_ehs *e = enc[c];
    st->sp_maxw_vxlmqxop_gby_st[c] = 0;
    if (vxlotp_ehs_is_var(e)) {
      const ub4 la = latype_of(e);
      const ub4 w = var_max_width(e);
      if (w > 0xFFFF) {
        fail(st, base, "a variable-length column is wider than a spill slot can be", c);
        return false;
      }
      st->sp_maxw_vxlmqxop_gby_st[c] = static_cast<ub2>(w);
      st->spill_pr_vxlmqxop_gby_st[c] =
          la == 0xFFFFFFFFu
              ? nullptr
              : vxlmpr_grpby_spill_vlen_fp_get(ctx, la, VXLMPR_GRPBY_INSERT_VLEN_PLATYPE_UB4);
      if (st->spill_pr_vxlmqxop_gby_st[c] == nullptr) {
        missing_kernel(st, base, "vxlmpr_grpby_spill_vlen", c, la,
                       VXLMPR_GRPBY_INSERT_VLEN_PLATYPE_UB4, 0);
        return false;
      }
      continue;
    }
    const vxlmpr_dtype d = vxlmpr_dtype_get_from_enc_or_end(e);
    if (d == VXLMPR_DTYPE_END) {
      fail(st, base, "an input column has an encoding without a kernel type", c);
      return false;
    }
    st->spill_pr_vxlmqxop_gby_st[c] = vxlmpr_grpby_spill_fp_get(ctx, d, vxlotp_ehs_has_nulls(e));
    if (st->spill_pr_vxlmqxop_gby_st[c] == nullptr) {
      missing_kernel(st, base, "vxlmpr_grpby_spill", c, d, vxlotp_ehs_has_nulls(e), 0);
      return false;
    }
  }
  return true;
}

// The kernel of each aggregate.
bool choose_agg_kernels(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, vxlotp_ehs **enc,
                        vxlmpr_ctx_t *ctx) {
  vxlmqxop_args_t *base = &a->base_vxlmqxop_gby_args;
  const ub4 nk = a->num_key_cols_vxlmqxop_gby_args;
  for (ub4 i = 0; i < a->num_agg_cols_vxlmqxop_gby_args; i++) {
    const vxlotp_ehs *arg = enc[a->agg_incol_idx_vxlmqxop_gby_args[i]];
    const vxlotp_ehs *res = st->ht_enc_ehs_vxlmqxop_gby_st[nk + i];
    const vxlmpr_dtype d1 = vxlmpr_dtype_get_from_enc_or_end(arg),
                       d2 = vxlmpr_dtype_get_from_enc_or_end(res);
    const vxloqc_opt_type op = a->agg_type_vxlmqxop_gby_args[i];
    if (d1 == VXLMPR_DTYPE_END || d2 == VXLMPR_DTYPE_END) {
      fail(st, base, "an aggregate's argument or result has an encoding without a kernel type", i);
      return false;
    }
    const ub4 nulls = vxlotp_ehs_has_nulls(arg);
    vxlmpr_grpby_agg_cnt_fp fp = nullptr;
    const char *family = "";
    ub4 x = d1, y = d2, z = nulls;
    switch (op) {
      case VXLOQC_OPT_TYPE_SM:
        family = "vxlmpr_grpby_agg_sum";
        fp = vxlmpr_grpby_agg_sum_fp_get(ctx, d1, d2, nulls);
        break;
      case VXLOQC_OPT_TYPE_CO:
        if (vxlotp_ehs_is_var(arg)) {
          // A variable-length column marks NULL by an all-ones length, not by NULL bits.
          family = "vxlmpr_grpby_agg_cnt (variable length)";
          x = d2;
          y = latype_of(arg);
          fp = y == 0xFFFFFFFFu ? nullptr : vxlmpr_grpby_agg_cnt_vlen_get(d2, y);
        } else {
          family = "vxlmpr_grpby_agg_cnt";
          x = d2;
          y = nulls;
          fp = vxlmpr_grpby_agg_cnt_fp_get(ctx, d2, nulls);
        }
        break;
      case VXLOQC_OPT_TYPE_COSTR:
        family = "vxlmpr_grpby_agg_cnt";
        x = d2;
        y = 0;
        fp = vxlmpr_grpby_agg_cnt_fp_get(ctx, d2, FALSE);
        break;
      case VXLOQC_OPT_TYPE_MN:
      case VXLOQC_OPT_TYPE_MX:
        if (vxlotp_ehs_is_var(arg)) {
          // Strings with length entries keep their extreme in a variable-length table column;
          // an all-ones length is NULL on both sides.
          family = "vxlmpr_grpby_agg_min_max (variable length)";
          x = latype_of(arg);
          y = vxlotp_ehs_is_var(res) ? latype_of(res) : 0xFFFFFFFFu;
          z = op;
          fp = vxlmpr_grpby_agg_min_max_vlen_get(x, y, op);
        } else if (vxlmpr_min_max_mixes_signedness(d1, d2)) {
          fail(st, base, vxlmpr_min_max_mixes_signedness_why, i);
          return false;
        } else {
          family = "vxlmpr_grpby_agg_min_max";
          fp = vxlmpr_grpby_agg_min_max_fp_get(ctx, d1, d2, op, nulls);
        }
        // The kernels order strings under the collation of each chunk's own header.
        if (fp != nullptr &&
            !vxlmqxop_is_collation_planned(
                a->plan_in_ehs_vxlmqxop_gby_args[a->agg_incol_idx_vxlmqxop_gby_args[i]], arg)) {
          fail(st, base, "an extreme's argument collation differs from the plan's", i);
          return false;
        }
        break;
      default:
        break;
    }
    if (fp == nullptr) {
      missing_kernel(st, base, family, i, x, y, z);
      return false;
    }
    st->do_agg_pr_vxlmqxop_gby_st[i] = fp;
    if (i < std::size(st->fold_kinds_vxlmqxop_gby_st))
      st->fold_kinds_vxlmqxop_gby_st[i] =
          vxlmqxop_gby_fold_kind_of(op, d1, d2, nulls != 0, vxlotp_ehs_is_var(arg));
  }
  return true;
}

// The kernels for the input's current stacks.
bool choose_kernels(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, vxlotp_ehs **enc) {
  vxlmqxop_args_t *base = &a->base_vxlmqxop_gby_args;
  vxlmpr_ctx_t *ctx = nullptr;
  vxlmpr_get_ctx(&ctx);
  if (ctx == nullptr) {
    fail(st, base, "no kernel registry", 0);
    return false;
  }
  const ub4 nk = a->num_key_cols_vxlmqxop_gby_args;
  if (!choose_key_kernels(a, st, enc, ctx) || !choose_spill_kernels(a, st, enc, ctx) ||
      !choose_agg_kernels(a, st, enc, ctx))
    return false;
  // Who hashes the key and which passes place its rows before the hash path.
  const vxlotp_ehs *e = enc[st->ip_key_colidx_vxlmqxop_gby_st[0]];
  const vxlmqxop_gby_key_placement_t p =
      vxlmqxop_gby_key_placement_of(nk, e, st->ht_enc_ehs_vxlmqxop_gby_st[0],
                                    a->hash_fn_vxlmqxop_gby_args, st->hash_bytes_vxlmqxop_gby_st);
  st->hash_is_key_vxlmqxop_gby_st = p.keyed ? TRUE : FALSE;
  st->key_hash_bytes_vxlmqxop_gby_st = p.key_bytes;
  const vxlmpr_dtype d = vxlmpr_dtype_get_from_enc_or_end(e);
  // The key map serves a key whose hash is its value; under any other it is let go, since a
  // NULL group may come to share value 0's bucket.
  vxlmqxop_gby_key_map_t *map = &st->key_map_vxlmqxop_gby_st;
  st->place_fold_vxlmqxop_gby_st = nullptr;
  if (p.keyed && map->rows_vxlmqxop_gby_key_map != nullptr && vxlmqxop_gby_key_map_start(map, d))
    st->place_fold_vxlmqxop_gby_st = vxlmqxop_gby_place_fold_get(
        map->key_bytes_vxlmqxop_gby_key_map, a->num_agg_cols_vxlmqxop_gby_args,
        st->fold_kinds_vxlmqxop_gby_st);
  if (st->place_fold_vxlmqxop_gby_st == nullptr) vxlmqxop_gby_key_map_clear(map);
  st->hash_fold_vxlmqxop_gby_st =
      p.hash_fold ? vxlmqxop_gby_hash_fold_get(d, st->hash_bytes_vxlmqxop_gby_st,
                                               a->num_agg_cols_vxlmqxop_gby_args,
                                               st->fold_kinds_vxlmqxop_gby_st)
                  : nullptr;
  // Its reader need not hash a key the group-by hashes, unless it hands its tiles on to another
  // reader, which may read their hashes.
  vxlmqxra2_t *in = st->inra_vxlmqxop_gby_st;
  if (st->own_hash_vxlmqxop_gby_st == nullptr && in != nullptr &&
      in->type_vxlmqxra2 == VXLMQXRA2_TYPES_READ && !in->sharing_vxlmqxra2.is_remote_commit) {
    vxlmqxra2_ext_hashing_defer(in, p.key_bytes != 0);
  }
  st->ready_vxlmqxop_gby_st = TRUE;
  return true;
}

// Whether a new chunk brings the stacks (layout and NULL flag) of every input column that the
// kernels were chosen for (the spill stacks are copies of them): then nothing chosen from them,
// the table's and the outputs' encodings included, changes. A chunk of another collation in the
// same layout is new: its keys and extremes are checked against the plan's again.
bool input_stacks_kept(const vxlmqxop_gby_args_t *a, const vxlmqxop_gby_st_t *st,
                       vxlotp_ehs *const *enc) {
  const ub4 n = a->num_in_cols_vxlmqxop_gby_args;
  if (!st->ready_vxlmqxop_gby_st || st->failed_vxlmqxop_gby_st ||
      !vxlotp_ehs_same_stacks(enc, st->sp_enc_ehs_vxlmqxop_gby_st, n))
    return false;
  for (ub4 c = 0; c < n; c++)
    if (vxlotp_ehs_collation(enc[c]) != vxlotp_ehs_collation(st->sp_enc_ehs_vxlmqxop_gby_st[c]))
      return false;
  return true;
}

// The input's stacks (null while they are not known): table and spill encodings from them,
// the outputs told, the kernels chosen.
vxlmqxop_status_t reeval_encoding(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, vxlotp_ehs **enc) {
  if (enc == nullptr) return 0;
  vxlmqxop_args_t *base = &a->base_vxlmqxop_gby_args;
  const ub4 nk = a->num_key_cols_vxlmqxop_gby_args;
  for (ub4 c = 0; c < a->num_in_cols_vxlmqxop_gby_args; c++)
    if (vxlotp_ehs_top(enc[c]) == nullptr) {
      fail(st, base, "an input column has no encoding", c);
      return VXLMQXOP_STATUS_ERROR;
    }
  bool keys_changed = false, keys_incompatible = false;
  for (ub4 k = 0; k < nk; k++) {
    const vxlotp_ehs *e = enc[st->ip_key_colidx_vxlmqxop_gby_st[k]],
                     *held = st->ht_enc_ehs_vxlmqxop_gby_st[k];
    // A table whose key stack allows NULLs takes a chunk without them as it is.
    if (same_layout(e, held) && (!vxlotp_ehs_has_nulls(e) || vxlotp_ehs_has_nulls(held))) continue;
    keys_changed = true;
    // Variable-length keys sit in slots of the plan's width: another chunk's longest value
    // does not change how they compare; a key that now brings NULLs has its table column
    // keep NULL bits from here on.
    if (!same_layout(e, held) && !(vxlotp_ehs_is_var(e) && vxlotp_ehs_is_var(held) &&
                                   vxlmqxra2_la_width(e) == vxlmqxra2_la_width(held)))
      keys_incompatible = true;
  }
  if (keys_incompatible && st->is_hash_init_vxlmqxop_gby_st &&
      st->num_bkts_filled_vxlmqxop_gby_st > 0) {
    fail(st, base, "the key encodings changed while the table holds groups", 0);
    return VXLMQXOP_STATUS_ERROR;
  }
  bool spill_changed = false;
  for (ub4 c = 0; c < a->num_sp_cols_vxlmqxop_gby_args; c++)
    if (!vxlotp_ehs_same_stack(enc[c], st->sp_enc_ehs_vxlmqxop_gby_st[c])) spill_changed = true;
  // Rows already spilled keep the encodings they were written under.
  if (spill_changed) commit_spill(st);
  for (ub4 k = 0; k < nk && keys_changed; k++) {
    vxlotp_ehs *copy = nullptr;
    const bool held_nulls = vxlotp_ehs_has_nulls(st->ht_enc_ehs_vxlmqxop_gby_st[k]) != 0;
    if (vxlotp_ehs_cpy(&copy, enc[st->ip_key_colidx_vxlmqxop_gby_st[k]],
                       &a->ma_vxlmqxop_gby_args_t) != OK_VXLOCOT_RET ||
        copy == nullptr) {
      fail(st, base, "no memory for the table encodings", k);
      return VXLMQXOP_STATUS_ERROR;
    }
    // Groups of a NULL key stay in the table: its key stack keeps allowing NULLs.
    if (held_nulls) copy->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh = TRUE;
    st->ht_enc_ehs_vxlmqxop_gby_st[k] = copy;
    if (!held_nulls && vxlotp_ehs_has_nulls(copy) && !vxlotp_ehs_is_var(copy) &&
        st->is_hash_init_vxlmqxop_gby_st && st->num_bkts_filled_vxlmqxop_gby_st > 0 &&
        !table_key_takes_nulls(a, st, k))
      return VXLMQXOP_STATUS_ERROR;
  }
  // The spill stacks are held as copies, like the key stacks: the input's stacks belong to its
  // chunks, and a spill partition read back by this operator is freed when its unit ends while
  // the held stacks are still compared with the next unit's.
  for (ub4 c = 0; c < a->num_sp_cols_vxlmqxop_gby_args && spill_changed; c++) {
    vxlotp_ehs *copy = nullptr;
    if (vxlotp_ehs_cpy(&copy, enc[c], &a->ma_vxlmqxop_gby_args_t) != OK_VXLOCOT_RET ||
        copy == nullptr) {
      fail(st, base, "no memory for the spill encodings", c);
      return VXLMQXOP_STATUS_ERROR;
    }
    st->sp_enc_ehs_vxlmqxop_gby_st[c] = copy;
  }
  if (!choose_kernels(a, st, enc) || !set_out_encodings(a, st)) return VXLMQXOP_STATUS_ERROR;
  vxlmqxop_status_t s = 0;
  // A started table without groups under other key encodings starts again under the new ones;
  // a held spill tile takes the new spill widths.
  if (keys_changed && st->is_hash_init_vxlmqxop_gby_st && st->num_bkts_filled_vxlmqxop_gby_st == 0)
    s |= init_ht_sp(a, st);
  if (spill_changed) st->sp_tile_vxlmqxop_gby_st = FALSE;
  if (st->is_hash_init_vxlmqxop_gby_st && !st->failed_vxlmqxop_gby_st) get_spill_tile(a, st);
  return s;
}

// ---- One tile ----

// The rows that the aggregates fold when the hash stands for the key, of the nrows placed
// (list, ascending; null for rows 0 .. nrows - 1): every one but the spilled ones (spl,
// ascending), in row order; the placed rows' list itself when none spilled, else written to
// rows. Each group meets its rows in the order the recheck path gives them too: the row that
// opened it first, then the others in row order.
const ub2 *rows_not_spilled(const ub2 *list, ub4 nrows, const ub2 *spl, ub4 nspill, ub2 *rows,
                            ub4 *n) {
  if (nspill == 0) {
    *n = nrows;
    return list != nullptr ? list : vxlmpr_loop::kIdentityRows.data();
  }
  ub4 m = 0;
  for (ub4 i = 0, j = 0; i < nrows; i++) {
    const ub4 r = list != nullptr ? list[i] : i;
    if (j < nspill && spl[j] == r)
      j++;
    else
      rows[m++] = static_cast<ub2>(r);
  }
  rows[m] = VXLMQXOP_GBY_LIST_END;
  *n = m;
  return rows;
}

// Rows to spill go to the spill tile in list order, a full tile committed and a new one begun.
// The count of rows in the tile is kept whole: a spill tile may hold more rows than a row list
// numbers.
vxlmqxop_status_t do_spill(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, ub4 nspill) {
  vxlmqxop_status_t s = 0;
  ub4 offset = 0;
  while (nspill > 0) {
    if (!get_spill_tile(a, st)) return VXLMQXOP_STATUS_ERROR;
    const ub4 cap = st->sp_info_vxlmqxop_gby_st->n_rows_vxlmqxra2_write_info;
    const ub4 have = st->nspill_rows_vxlmqxop_gby_st;
    const ub4 m = have + nspill <= cap ? nspill : cap - have;
    for (ub4 c = 0; c < a->num_sp_cols_vxlmqxop_gby_args; c++)
      s |= checked(st, &a->base_vxlmqxop_gby_args,
                   st->spill_pr_vxlmqxop_gby_st[c](
                       &st->in_bufs_vxlmqxop_gby_st[c], &st->sp_bufs_vxlmqxop_gby_st[c], m, have,
                       st->spill_arr_vxlmqxop_gby_st, offset, st->sp_maxw_vxlmqxop_gby_st[c]),
                   "a value does not fit its spill slot (column)", c);
    st->nspill_rows_vxlmqxop_gby_st = have + m;
    if (have + m == cap) {
      vxlmqxra2_write_commit(st->spra_vxlmqxop_gby_st, cap, 0);
      st->sp_tile_vxlmqxop_gby_st = FALSE;
      st->nspill_rows_vxlmqxop_gby_st = 0;
    }
    offset += m;
    nspill -= m;
  }
  return s;
}

// Writes the keys of the tile's new groups into their buckets, key column by key column.
vxlmqxop_status_t insert_new_keys(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, ub4 ninsert) {
  const ub4 nk = a->num_key_cols_vxlmqxop_gby_args;
  vxlmqx_col_t *in = st->in_bufs_vxlmqxop_gby_st;
  vxlmqx_col_t *ht = st->ht_bufs_vxlmqxop_gby_st;
  vxlmqxop_status_t s = 0;
  for (ub4 k = 0; k < nk; k++) {
    const ub4 w = a->max_widths_bytes_key_col_gby_args[k];
    const vxlmqxop_status_t ks = vxlmqxop_status_from_kernel(st->insert_pr_vxlmqxop_gby_st[k](
        &in[st->ip_key_colidx_vxlmqxop_gby_st[k]], ninsert, &ht[k], st->insert_arr_vxlmqxop_gby_st,
        st->ht_pos_arr_vxlmqxop_gby_st, static_cast<ub2>(w > 0xFFFF ? 0 : w),
        static_cast<ub2>(nk)));
    // A key the kernel could not write would stand in its bucket as NULL: the groups are wrong.
    if (ks & VXLMQXOP_STATUS_ERROR) {
      if (!st->failed_vxlmqxop_gby_st)
        vxlglog_log(
            VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
            "Group-by (operator %u) stopped: key %u does not fit its table slot of %u bytes",
            static_cast<ub4>(a->base_vxlmqxop_gby_args.opid_vxlmqxop_args_t), k, w);
      st->failed_vxlmqxop_gby_st = TRUE;
      return s | ks;
    }
    s |= ks;
  }
  return s;
}

// Compares the keys of the rows whose bucket holds their hash already; a row whose keys
// differ has its bit cleared in the same-keys vector.
vxlmqxop_status_t recheck_keys(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, ub4 nrecheck) {
  const ub4 nk = a->num_key_cols_vxlmqxop_gby_args;
  vxlmqx_col_t *in = st->in_bufs_vxlmqxop_gby_st;
  vxlmqx_col_t *ht = st->ht_bufs_vxlmqxop_gby_st;
  vxlmqxop_status_t s = 0;
  for (ub4 k = 0; k < nk && !st->hash_is_key_vxlmqxop_gby_st; k++) {
    const vxlmqxop_status_t ks = vxlmqxop_status_from_kernel(st->recheck_pr_vxlmqxop_gby_st[k](
        &in[st->ip_key_colidx_vxlmqxop_gby_st[k]], nrecheck, &ht[k],
        st->recheck_arr_vxlmqxop_gby_st, st->ht_pos_arr_vxlmqxop_gby_st,
        st->same_keys_bv_vxlmqxop_gby_st));
    if (ks & VXLMQXOP_STATUS_ERROR) {
      fail(st, &a->base_vxlmqxop_gby_args,
           "a key's recheck kernel cannot compare it (its collation is unknown)", k);
      return s | ks;
    }
    s |= ks;
  }
  return s;
}

// Whether a key whose bucket another hash holds is placed by the partner bucket: only in the
// operator's own index over an overflow relation (index_buckets), a power-of-two count wider than
// the plan's, where which rows spill is the operator's affair. A key then spills only when both
// buckets of its pair hold other keys: a partition of 6,250 groups in 65,536 buckets spills 0.6%
// of its rows, where one key a bucket spilled 4.5%, each copied out, read again and placed once
// more.
bool index_partners(const vxlmqxop_gby_args_t *a) {
  return a->index_buckets_vxlmqxop_gby_args > a->num_buckets_vxlmqxop_gby_args;
}

// The table, its buckets and the tile's lists as the hash path starts a tile on them, and the
// fixed-width aggregate inputs whose lines it asks for when the tile is read from memory (up to
// four; a value width of whole bytes from the column's stack, which may change from tile to
// tile).
vxlmqxop_gby_find_state_t find_state(const vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st) {
  vxlmqxop_gby_find_state_t t{};
  t.mask = a->index_mask_vxlmqxop_gby_args;
  t.shift = a->shift_vxlmqxop_gby_args;
  t.nbuckets = a->index_buckets_vxlmqxop_gby_args;
  t.rows = a->num_buckets_vxlmqxop_gby_args;
  t.pow2 = st->find_ideal_ht_pos_fp_vxlmqxop_gby_st == vxlmqxop_gby_find_ideal_ht_pos_bitwise;
  t.partner = t.pow2 && index_partners(a);
  t.hash_bytes = st->hash_bytes_vxlmqxop_gby_st;
  t.key_bytes = st->key_hash_bytes_vxlmqxop_gby_st;
  t.keyed = st->hash_is_key_vxlmqxop_gby_st;
  t.occ = st->ht_bufs_vxlmqxop_gby_st[a->num_key_cols_vxlmqxop_gby_args +
                                      a->num_agg_cols_vxlmqxop_gby_args]
              .data_vxlmqx_col;
  t.ht_hash = st->ht_hashcol_vxlmqxop_gby_st;
  t.bucket_row = st->bucket_row_vxlmqxop_gby_st;
  t.filled = st->num_bkts_filled_vxlmqxop_gby_st;
  t.ins = st->insert_arr_vxlmqxop_gby_st;
  t.rec = st->recheck_arr_vxlmqxop_gby_st;
  t.spl = st->spill_arr_vxlmqxop_gby_st;
  t.ask_ahead = st->inra_vxlmqxop_gby_st != nullptr &&
                st->inra_vxlmqxop_gby_st->type_vxlmqxra2 == VXLMQXRA2_TYPES_READ;
  const vxlmqx_col_t *in = st->in_bufs_vxlmqxop_gby_st;
  for (ub4 i = 0;
       t.ask_ahead && i < a->num_agg_cols_vxlmqxop_gby_args && t.nahead < std::size(t.ahead); i++) {
    const vxlmqx_col_t *c = &in[a->agg_incol_idx_vxlmqxop_gby_args[i]];
    const ub4 bits =
        c->encstack_vxlmqx_col != nullptr ? c->encstack_vxlmqx_col->width_vxlotp_ehs : 0;
    if (bits == 0 || bits % 8 != 0 || c->data_vxlmqx_col == nullptr) continue;
    t.ahead[t.nahead] = c->data_vxlmqx_col;
    t.ahead_width[t.nahead++] = bits / 8;
  }
  return t;
}

// Each aggregate's kernel over the n rows of the list rows.
vxlmqxop_status_t fold_aggregates(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, ub4 n,
                                  const ub2 *rows) {
  const ub4 nk = a->num_key_cols_vxlmqxop_gby_args;
  vxlmqx_col_t *in = st->in_bufs_vxlmqxop_gby_st;
  vxlmqx_col_t *ht = st->ht_bufs_vxlmqxop_gby_st;
  vxlmqxop_status_t s = 0;
  const ub4 filled = st->num_bkts_filled_vxlmqxop_gby_st;
  for (ub4 i = 0; i < a->num_agg_cols_vxlmqxop_gby_args; i++) {
    // The groups stand in table rows 0 .. filled - 1, and a group's NULL bit is cleared by its
    // first value: once none of theirs is set, no row can clear one, and the kernel is given the
    // column without its bits (a tile that opens groups finds theirs still set).
    vxlmqx_col_t *col = &ht[nk + i];
    const boolean had_nulls = col->has_nulls_vxlmqx_col;
    // A variable-length column marks NULL by its lengths and has no NULL bits.
    if (had_nulls && !vxlotp_ehs_is_var(st->ht_enc_ehs_vxlmqxop_gby_st[nk + i]) &&
        col->nullbitvec_vxlmqx_col != nullptr && filled > 0 &&
        !vxlmpr_loop::AnyBucketNullUpTo(col->nullbitvec_vxlmqx_col, filled - 1))
      col->has_nulls_vxlmqx_col = FALSE;
    s |= checked(st, &a->base_vxlmqxop_gby_args,
                 st->do_agg_pr_vxlmqxop_gby_st[i](&in[a->agg_incol_idx_vxlmqxop_gby_args[i]], n,
                                                  col, st->ht_pos_arr_vxlmqxop_gby_st, rows),
                 "an aggregate kernel failed", i);
    col->has_nulls_vxlmqx_col = had_nulls;
  }
  return s;
}

// Tiles a folding pass rests after one whose rows mostly found no place by it.
constexpr ub2 kKeyMapRestTiles = 64;

// What the folding pass ahead of the hash path (the key map's or the bucket-and-key pass) did
// with a tile.
struct PassAhead {
  const ub2 *left = nullptr;  // the rows it left to the hash path, ascending; null: every row
  ub4 nleft = 0;
  bool note_in_map = false;   // the rows the hash path places are noted in the key map
  bool by_hash_fold = false;  // the bucket-and-key pass placed rows (and left the list)
  ub4 nspilled = 0;           // rows it listed to spill, ahead of the hash path's
};

// The inputs and table slots of the aggregates a placing pass folds (the first two); false when
// a sum's groups may still be NULL (a first value clears the bucket's NULL bit, which a pass
// does not do).
bool fold_inputs(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, const ub1 **in, ub1 **slots) {
  const ub4 nk = a->num_key_cols_vxlmqxop_gby_args, na = a->num_agg_cols_vxlmqxop_gby_args;
  const ub4 filled = st->num_bkts_filled_vxlmqxop_gby_st;
  for (ub4 i = 0; i < na && i < 2; i++) {
    const vxlmqx_col_t *col = &st->ht_bufs_vxlmqxop_gby_st[nk + i];
    if (st->fold_kinds_vxlmqxop_gby_st[i] != VXLMQXOP_GBY_FOLD_COUNT && col->has_nulls_vxlmqx_col &&
        col->nullbitvec_vxlmqx_col != nullptr && filled > 0 &&
        vxlmpr_loop::AnyBucketNullUpTo(col->nullbitvec_vxlmqx_col, filled - 1))
      return false;
    in[i] = st->in_bufs_vxlmqxop_gby_st[a->agg_incol_idx_vxlmqxop_gby_args[i]].data_vxlmqx_col;
    slots[i] = col->data_vxlmqx_col;
  }
  return true;
}

// The rows of a tile whose keys have a group in the key map, placed and their aggregates
// folded in one pass. An empty map is filled from the hash path's rows; a sum whose groups
// may still be NULL (a first value clears the bucket's NULL bit, which the pass does not do)
// and keys in runs leave the tile to the hash path and the kernels.
PassAhead place_by_map(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, const ub1 *keys, ub4 nrows,
                       bool ahead, vxlmqxop_status_t *s) {
  vxlmqxop_gby_key_map_t *m = &st->key_map_vxlmqxop_gby_st;
  PassAhead pass;
  pass.nleft = nrows;
  if (m->rest_vxlmqxop_gby_key_map > 0) {
    m->rest_vxlmqxop_gby_key_map--;
    return pass;
  }
  pass.note_in_map = true;
  if (!m->used_vxlmqxop_gby_key_map) return pass;
  const ub1 *in[2] = {nullptr, nullptr};
  ub1 *slots[2] = {nullptr, nullptr};
  if (!fold_inputs(a, st, in, slots)) {
    pass.note_in_map = false;
    return pass;
  }
  bool over = false;
  const ub4 missed = st->place_fold_vxlmqxop_gby_st(keys, nrows, m, in, slots, ahead,
                                                    st->miss_arr_vxlmqxop_gby_st, &over);
  if (missed == kGbyNotPlaced) {
    pass.note_in_map = false;
    return pass;
  }
  if (over) *s |= VXLMQXOP_STATUS_OUT_OF_RANGE;
  pass.left = st->miss_arr_vxlmqxop_gby_st;
  pass.nleft = missed;
  return pass;
}

// The rows of a tile whose buckets hold a group of their own key, placed and their aggregates
// folded in one pass (an integer key whose hash is not its value, a table of power-of-two
// buckets); the others are left to the hash path. A table without groups yet, keys in runs and
// a sum whose groups may still be NULL leave the whole tile to it.
PassAhead place_by_hash(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, const ub1 *keys, ub4 nrows,
                        bool ahead, ub8 bucket_bits, vxlmqxop_status_t *s) {
  PassAhead pass;
  pass.nleft = nrows;
  if (st->hash_fold_rest_vxlmqxop_gby_st > 0) {
    st->hash_fold_rest_vxlmqxop_gby_st--;
    return pass;
  }
  if (st->num_bkts_filled_vxlmqxop_gby_st == 0) return pass;
  const ub1 *in[2] = {nullptr, nullptr};
  ub1 *slots[2] = {nullptr, nullptr};
  if (!fold_inputs(a, st, in, slots)) return pass;
  const vxlmqxop_gby_hash_view_t view{st->bucket_row_vxlmqxop_gby_st,
                                      st->ht_bufs_vxlmqxop_gby_st[0].data_vxlmqx_col, bucket_bits,
                                      a->shift_vxlmqxop_gby_args, index_partners(a)};
  bool over = false;
  ub4 spilled = 0;
  const ub4 missed = st->hash_fold_vxlmqxop_gby_st(keys, nrows, &view, in, slots, ahead,
                                                   st->miss_arr_vxlmqxop_gby_st,
                                                   st->spill_arr_vxlmqxop_gby_st, &spilled, &over);
  if (missed == kGbyNotPlaced) return pass;
  pass.nspilled = spilled;
  if (over) *s |= VXLMQXOP_STATUS_OUT_OF_RANGE;
  pass.by_hash_fold = true;
  pass.left = st->miss_arr_vxlmqxop_gby_st;
  pass.nleft = missed;
  return pass;
}

// What the hash path places a tile's rows by: its key column (from_keys), else its hashes; null
// when they cannot be had.
const ub1 *tile_place_column(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, ub4 nrows,
                             bool from_keys) {
  vxlmqx_col_t *in = st->in_bufs_vxlmqxop_gby_st;
  if (st->own_hash_vxlmqxop_gby_st != nullptr && nrows > st->inra_vxlmqxop_gby_st->n_rows_vxlmqxra2)
    return nullptr;
  if (from_keys && st->own_hash_vxlmqxop_gby_st != nullptr &&
      !dmem_key_fits(a, st, st->ht_enc_ehs_vxlmqxop_gby_st[0], 0, nrows))
    return nullptr;
  // Otherwise a tile read from DMEM is hashed here first, into the scratch sized for the input's
  // tiles, and one that its reader left unhashed is hashed now.
  if (!from_keys && !(st->own_hash_vxlmqxop_gby_st != nullptr ? hash_tile(a, st, nrows)
                                                              : hash_reader_tile(a, st)))
    return nullptr;
  return from_keys ? in[st->ip_key_colidx_vxlmqxop_gby_st[0]].data_vxlmqx_col
         : st->own_hash_vxlmqxop_gby_st != nullptr
             ? st->own_hash_vxlmqxop_gby_st
             : in[st->ip_hash_colidx_vxlmqxop_gby_st].data_vxlmqx_col;
}

// One tile as its steps hand it on.
struct TileWork {
  ub4 nrows = 0;
  // What the rows are placed by: the key column when the key is hashed as its rows are placed
  // (t.key_bytes set), else the hash column.
  const ub1 *keys_or_hashes = nullptr;
  bool log = false;  // a line per inserted and spilled row
  vxlmqxop_gby_find_state_t t{};
  PassAhead pass;
};

// The tile's rows placed: those of groups in the table by the folding pass that serves the key,
// if any, then the rest by their buckets. False when the folding pass placed every row, which
// leaves the tile no other step.
bool place_rows(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, TileWork *w, vxlmqxop_status_t *s) {
  vxlmqxop_gby_find_state_t &t = w->t;
  const bool from_keys = t.key_bytes != 0;
  w->pass.nleft = w->nrows;
  if (t.keyed && from_keys && st->place_fold_vxlmqxop_gby_st != nullptr) {
    w->pass = place_by_map(a, st, w->keys_or_hashes, w->nrows, t.ask_ahead, s);
    if (w->pass.nleft == 0) return false;
  }
  if (!t.keyed && from_keys && t.pow2 && st->hash_fold_vxlmqxop_gby_st != nullptr) {
    w->pass = place_by_hash(a, st, w->keys_or_hashes, w->nrows, t.ask_ahead,
                            (t.mask >> t.shift) & (t.nbuckets - 1), s);
    // The rows it spilled lead the spill list; the hash path's follow them.
    t.nspill = w->pass.nspilled;
    if (w->pass.nleft == 0 && w->pass.nspilled == 0) return false;
  }
  vxlmqxop_gby_findpos(w->keys_or_hashes, w->pass.nleft, w->pass.left,
                       st->ht_pos_arr_vxlmqxop_gby_st, &t);
  st->num_bkts_filled_vxlmqxop_gby_st = t.filled;
  t.ins[t.ninsert] = VXLMQXOP_GBY_LIST_END;
  t.rec[t.nrecheck] = VXLMQXOP_GBY_LIST_END;
  // One line per inserted or spilled row, written per tile: a line each would cost a write
  // and a flush per row.
  if (w->log)
    vxlglog_log_repeat(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, t.ninsert,
                       " VXLMQXOP_GRPBY_ACTION_INSERT_KEY  ");
  return true;
}

// A tile whose hash stands for its key, after insertion: no recheck, the aggregates fold every
// row that did not spill, in row order, and the rows of new keys are noted in the key map.
// Spilled rows carry the input's columns, not the hash (their reader hashes them again).
vxlmqxop_status_t finish_keyed(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, TileWork *w) {
  vxlmqxop_gby_find_state_t &t = w->t;
  t.spl[t.nspill] = VXLMQXOP_GBY_LIST_END;
  vxlmqxop_status_t s = do_spill(a, st, t.nspill);
  ub4 nagg = 0;
  const ub2 *agg_rows =
      rows_not_spilled(w->pass.left, w->pass.nleft, t.spl, t.nspill, t.rec, &nagg);
  if (w->pass.note_in_map) {
    // Rows of new keys are in the map for the next tile; when most of a tile's rows cannot
    // be (spilled, or keys outside its window), the map rests.
    vxlmqxop_gby_key_map_t *m = &st->key_map_vxlmqxop_gby_st;
    const ub4 noted = vxlmqxop_gby_key_map_note(m, w->keys_or_hashes, agg_rows, nagg,
                                                st->ht_pos_arr_vxlmqxop_gby_st);
    if (2 * (w->pass.nleft - noted) > w->nrows) m->rest_vxlmqxop_gby_key_map = kKeyMapRestTiles;
  }
  return s | fold_aggregates(a, st, nagg, agg_rows);
}

// Whether the hashed pass rests after a tile of nrows rows that it left pass.nleft of, of which
// `opened` opened groups, nspill rows spilled in all: when most of the rows spilled (their keys
// share buckets with others), or when the pass placed almost none (under one in 64) and most of
// them did not open a group. Rows it left whose group a row before them in the tile opened make it
// rest only then: while it places some rows, the table is young, and the next tiles find those
// groups by it.
bool hash_fold_rests(ub4 nrows, const PassAhead &pass, ub4 opened, ub4 nspill) {
  const ub4 placed = nrows - pass.nleft - pass.nspilled;
  return 2 * (nspill - pass.nspilled) > nrows ||
         (2 * (pass.nleft - opened) > nrows && 64 * placed < nrows);
}

// The rechecked rows moved by their keys' verdict: those whose keys all match to the insert
// list (which the aggregates fold), the others to the spill list. Matches are the rule: an
// aligned run of 64 of them moves whole.
void sort_rechecked(const vxlmqxop_gby_st_t *st, vxlmqxop_gby_find_state_t &t) {
  const ub1 *same = st->same_keys_bv_vxlmqxop_gby_st;
  ub2 *const ins = t.ins, *const rec = t.rec, *const spl = t.spl;
  ub4 ninsert = t.ninsert, nspill = t.nspill;
  const ub4 nrecheck = t.nrecheck;
  for (ub4 j = 0; j < nrecheck;) {
    if (j % 64 == 0 && j + 64 <= nrecheck) {
      ub8 word;
      memcpy(&word, same + j / 8, sizeof(word));
      if (word == ~0ull) {
        memcpy(ins + ninsert, rec + j, 64 * sizeof(ub2));
        ninsert += 64;
        j += 64;
        continue;
      }
    }
    if (vxlmqxra2_bv_bittest_forwards(same, j))
      ins[ninsert++] = rec[j];
    else
      spl[nspill++] = rec[j];
    j++;
  }
  ins[ninsert] = VXLMQXOP_GBY_LIST_END;
  spl[nspill] = VXLMQXOP_GBY_LIST_END;
  t.ninsert = ninsert;
  t.nspill = nspill;
}

// A tile whose keys are rechecked, after insertion: rows of another hash are spilled already,
// the rest compare keys; those that match fold with the new groups' rows, the others spill.
vxlmqxop_status_t finish_rechecked(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, TileWork *w) {
  vxlmqxop_gby_find_state_t &t = w->t;
  memset(st->same_keys_bv_vxlmqxop_gby_st, 0xFF, (w->nrows + 7) / 8);
  vxlmqxop_status_t s = recheck_keys(a, st, t.nrecheck);
  if (s & VXLMQXOP_STATUS_ERROR) return s;
  const ub4 hash_spilled = t.nspill, opened = t.ninsert;
  sort_rechecked(st, t);
  if (w->pass.by_hash_fold && hash_fold_rests(w->nrows, w->pass, opened, t.nspill))
    st->hash_fold_rest_vxlmqxop_gby_st = kKeyMapRestTiles;
  if (w->log)
    vxlglog_log_repeat(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, t.nspill - hash_spilled,
                       " VXLMQXOP_GRPBY_ACTION_SPILL_KEY  ");
  s |= do_spill(a, st, t.nspill);
  return s | fold_aggregates(a, st, t.ninsert, t.ins);
}

}  // namespace

vxlmqxop_status_t vxlmqxop_grpby2_do_tile(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st,
                                          ub4 nrows) {
  TileWork w;
  w.nrows = nrows;
  // One integer key is hashed as its rows are placed, in one pass over the keys; the hash
  // column is neither read nor, by a READ input, filled (spilled rows carry no hash).
  w.keys_or_hashes = tile_place_column(a, st, nrows, st->key_hash_bytes_vxlmqxop_gby_st != 0);
  if (w.keys_or_hashes == nullptr) return VXLMQXOP_STATUS_ERROR;
  w.t = find_state(a, st);
  w.log = info_on();
  vxlmqxop_status_t s = 0;
  if (!place_rows(a, st, &w, &s)) return s;
  // Insert: the new groups' keys (their hashes are stored already).
  s |= insert_new_keys(a, st, w.t.ninsert);
  if (s & VXLMQXOP_STATUS_ERROR) return s;
  if (w.log)
    vxlglog_log_repeat(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, w.t.nspill,
                       " VXLMQXOP_GRPBY_ACTION_SPILL_KEY ");
  return s | (w.t.keyed ? finish_keyed(a, st, &w) : finish_rechecked(a, st, &w));
}

ub4 vxlmqxop_gby_get_args_size() {
  return static_cast<ub4>(sizeof(vxlmqxop_gby_args_t));
}

namespace {

// Buckets per table row that rows are placed by, when the hash has the bits for them: a table
// of twice as many buckets as a partition's groups still sees 17% of its keys meet another's
// bucket and spill, each spilled row copied out, read again and placed in one more table; four
// times as many buckets leave under 5%.
// With partner buckets an index of twice the table's rows spills 2.2% of a 100,000-group
// partition's rows, four times 0.6%, eight times 0.2% (its bucket-and-key pass 4% slower, the
// index crowding the table in the core's cache); over the whole query four times ran 2% faster
// than twice.
constexpr ub4 kIndexBucketsPerRowBits = 2;

// The index over the table's buckets: wider than the plan's for WYHASH64 (its bits above the
// plan's are as good as those below) over a power-of-two count of exactly the plan's bits, when
// the spilled rows go to an overflow relation that the same task groups again: which rows
// spill is then the operator's own affair, and every group still stands in one table. A spill
// output read by anyone else keeps the plan's buckets, one key a bucket. The table keeps the
// plan's rows either way.
void index_buckets(vxlmqxop_gby_args_t *a, ub4 bits, bool overflow) {
  const ub4 b = a->num_buckets_vxlmqxop_gby_args, shift = a->shift_vxlmqxop_gby_args;
  const ub4 wide = bits + kIndexBucketsPerRowBits;
  a->index_buckets_vxlmqxop_gby_args = b;
  a->index_mask_vxlmqxop_gby_args = a->mask_vxlmqxop_gby_args;
  if (!overflow || a->hash_fn_vxlmqxop_gby_args != VXLOQC_HASH_FN_TYPE_WYHASH64 || bits == 0 ||
      wide > 30 || b != (1u << bits) || shift + wide > 64)
    return;
  a->index_buckets_vxlmqxop_gby_args = b << kIndexBucketsPerRowBits;
  a->index_mask_vxlmqxop_gby_args = ((1ull << wide) - 1) << shift;
}

// The plan's grouping keys: their columns, slot widths, stacks and collations.
ub1 gby_plan_keys(vxlmqxop_args_t *opargs, vxlmqxop_gby_args_t *a, const vxloqc_hagg_t *hg) {
  const ub4 nk = hg->nkeys_vxloqc_hagg_t;
  for (ub4 k = 0; k < nk; k++) {
    const vxloqc_colref_t &ref = hg->kcol_vxloqc_hagg_t[k].pcol_vxloqc_proj_obj_t;
    const vxloqc_col_t *c = ref.ref_vxloqc_colref_t;
    if (c == nullptr) return refuse(opargs, "a key names no column", k);
    a->key_cols_vxlmqxop_gby_args[k] = c->colid_vxloqc_col_t;
    const vxloqc_enc_t *e = ref.opn_vxloqc_colref_t.enc_vxloqc_opn_t != nullptr
                                ? ref.opn_vxloqc_colref_t.enc_vxloqc_opn_t
                                : c->enc_vxloqc_col_t;
    a->max_widths_bytes_key_col_gby_args[k] = plan_key_width(e);
    a->plan_key_ehs_vxlmqxop_gby_args[k] = stack_of(a, e);
    if (e != nullptr && e->type_vxloqc_enc_t == VXLOQC_ENC_TYPE_VARLEN) {
      // A variable-length key is held in table slots of its longest value.
      const ub4 w = a->max_widths_bytes_key_col_gby_args[k];
      if (w == 0 || w > 0xFFFF)
        return refuse(opargs, "a variable-length key's longest value is not 1 to 65,535 bytes", w);
      // A collation other than binary groups the keys it calls equal ('a' and 'A' under a
      // case-insensitive one), not equal bytes.
      ub4 coll = 0;
      if (!vxlmqxop_plan_key_collation(e, &coll))
        return refuse(opargs, "a variable-length key's collation is unknown", coll);
      a->key_collation_vxlmqxop_gby_args[k] = coll;
    }
  }
  return 0;
}

// The plan's aggregates: their operations and the input column each one reads.
ub1 gby_plan_aggs(vxlmqxop_args_t *opargs, vxlmqxop_gby_args_t *a, const vxloqc_hagg_t *hg,
                  const vxloqc_phyopt_t *plan_op) {
  const ub4 na = hg->naggs_vxloqc_hagg_t, nin = plan_op->old_nip_vxloqc_phyopt_t;
  for (ub4 i = 0; i < na; i++) {
    const vxloqc_opt_t *node = hg->opt_execordr_vxloqc_hagg_t[i];
    if (node == nullptr) return refuse(opargs, "an operation node is missing", i);
    const ub4 op = node->type_vxloqc_opt_t;
    if (op != VXLOQC_OPT_TYPE_SM && op != VXLOQC_OPT_TYPE_CO && op != VXLOQC_OPT_TYPE_COSTR &&
        op != VXLOQC_OPT_TYPE_MN && op != VXLOQC_OPT_TYPE_MX) {
      vxlglog_log(
          VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
          "Group-by (operator %u) refused: operation %u of node %u is not an aggregate it runs",
          static_cast<ub4>(opargs->opid_vxlmqxop_args_t), op, i);
      return 1;
    }
    a->agg_type_vxlmqxop_gby_args[i] = static_cast<vxloqc_opt_type>(op);
    // A sum or a count has no place in a dictionary-coded slot.
    if (op != VXLOQC_OPT_TYPE_MN && op != VXLOQC_OPT_TYPE_MX &&
        vxlotp_ehs_top_is(a->ehs_agg_cols_vxlmqxop_gby_args[i], VXLOTP_ETYPE_DICT))
      return refuse(opargs, "a SUM or COUNT into a dictionary-coded result", i);
    if (node->nargs_vxloqc_opt_t == 0 || node->args_vxloqc_opt_t == nullptr)
      return refuse(opargs, "an aggregate has no argument", i);
    // Of several arguments the last one is the aggregate's.
    ub4 found = kNotFound, colid = 0;
    for (ub4 g = 0; g < node->nargs_vxloqc_opt_t; g++) {
      const vxloqc_opn_t *arg = node->args_vxloqc_opt_t[g];
      found = kNotFound;
      if (arg == nullptr || arg->type_vxloqc_opn_t != VXLOQC_OPN_TYPE_COL) continue;
      const vxloqc_col_t *c = reinterpret_cast<const vxloqc_colref_t *>(arg)->ref_vxloqc_colref_t;
      if (c == nullptr) continue;
      // A temporary column counts as relation all ones.
      const ub4 relid = c->type_vxloqc_col_t == 1 ? c->relid_vxloqc_col_t : ~0u;
      for (ub4 k = 0; k < nin; k++) {
        const vxloqc_relcol_t *ic = plan_op->old_ip_vxloqc_phyopt_t[k];
        if (ic->relid_vxloqc_relcol_t == relid &&
            ic->col_vxloqc_relcol_t.colid_vxloqc_col_t == c->colid_vxloqc_col_t) {
          found = k;
          colid = c->colid_vxloqc_col_t;
          break;
        }
      }
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "[DEBUG_GBY] setup for colid=%d",
                  static_cast<int>(found));
    }
    if (found == kNotFound)
      return refuse(opargs, "an aggregate's argument is not among the inputs", i);
    a->agg_incol_idx_vxlmqxop_gby_args[i] = found;
    a->agg_incol_colid_vxlmqxop_gby_args[i] = colid;
  }
  return 0;
}

}  // namespace

ub1 vxlmqxop_gby_create_args(vxlmqxop_args_t *opargs, vxloqc_phyopt_t *plan_op) {
  vxlmqxop_gby_args_t *a = as_args(opargs);
  vxlmrtms_t *al = opargs->allocator_vxlmqxop_args_t;
  a->ma_vxlmqxop_gby_args_t = {vxlmqxop_ma_alloc, vxlmqxop_ma_free, nullptr, nullptr, al};
  if (plan_op == nullptr || plan_op->type_vxloqc_phyopt_t != VXLOQC_PHYOPT_TYPE_HAGG)
    return refuse(opargs, "the plan record is not a hash group-by",
                  plan_op == nullptr ? 0 : plan_op->type_vxloqc_phyopt_t);
  auto *hg = reinterpret_cast<vxloqc_hagg_t *>(plan_op);
  const ub4 nk = hg->nkeys_vxloqc_hagg_t, na = hg->naggs_vxloqc_hagg_t,
            nin = plan_op->old_nip_vxloqc_phyopt_t;
  a->num_key_cols_vxlmqxop_gby_args = nk;
  a->num_agg_cols_vxlmqxop_gby_args = na;
  a->num_in_cols_vxlmqxop_gby_args = nin;
  a->num_sp_cols_vxlmqxop_gby_args = nin;
  a->num_ht_cols_vxlmqxop_gby_args = nk + na;
  if (nk == 0 || hg->kcol_vxloqc_hagg_t == nullptr) return refuse(opargs, "no grouping key", nk);
  if (nin == 0 || plan_op->old_ip_vxloqc_phyopt_t == nullptr)
    return refuse(opargs, "no input column", nin);
  if (na > 0 &&
      (hg->agg_expr_vxloqc_hagg_t == nullptr || hg->opt_execordr_vxloqc_hagg_t == nullptr))
    return refuse(opargs, "the aggregates are missing", na);
  if (hg->optn_vxloqc_hagg_t != na)
    return refuse(opargs, "operation nodes and aggregates differ in number",
                  hg->optn_vxloqc_hagg_t);

  const vxloqc_rcrc32params_t &p = hg->ht_rcrc32params_vxloqc_hagg_t;
  const ub4 bits = p.numradixbits_vxloqc_rcrc32_t, stbit = p.stbitpos_vxloqc_rcrc32_t;
  if (bits > 64 || stbit > 64 || bits + stbit > 64)
    return refuse(opargs, "radix bits outside a 64-bit hash", bits);
  if (p.bktcount_vxloqc_rcrc32_t == 0 || p.bktcount_vxloqc_rcrc32_t > 0xFFFFFFFFull)
    return refuse(opargs, "bucket count", static_cast<ub4>(p.bktcount_vxloqc_rcrc32_t));
  a->num_buckets_vxlmqxop_gby_args = static_cast<ub4>(p.bktcount_vxloqc_rcrc32_t);
  // With no radix bits every hash maps to bucket 0; a start bit of 64 would be a 64-bit shift.
  a->shift_vxlmqxop_gby_args = bits == 0 ? 0 : stbit;
  a->mask_vxlmqxop_gby_args = bits == 0 ? 0 : ((bits == 64 ? ~0ull : (1ull << bits) - 1) << stbit);
  const ub4 fn = hg->hash_fn_vxloqc_hagg_t;
  if (fn < VXLOQC_HASH_FN_TYPE_CRC32 || fn > VXLOQC_HASH_FN_TYPE_NOHASH)
    return refuse(opargs, "hash function", fn);
  a->hash_fn_vxlmqxop_gby_args = static_cast<vxloqc_hash_fn_type>(fn);
  index_buckets(a, bits, hg->overflow_vxloqc_hagg_t != 0);

  a->ehs_agg_cols_vxlmqxop_gby_args = static_cast<vxlotp_ehs **>(
      vxlmqxop_zalloc(al, sizeof(void *) * na, "gby2: dram ehs agg cols"));
  a->key_cols_vxlmqxop_gby_args =
      static_cast<ub4 *>(vxlmqxop_zalloc(al, sizeof(ub4) * nk, "gby2: dram args key cols"));
  a->max_widths_bytes_key_col_gby_args =
      static_cast<ub4 *>(vxlmqxop_zalloc(al, sizeof(ub4) * nk, "gby2: dram args max widths"));
  a->agg_type_vxlmqxop_gby_args = static_cast<vxloqc_opt_type *>(
      vxlmqxop_zalloc(al, sizeof(vxloqc_opt_type) * na, "gby2: dram args agg type"));
  a->agg_incol_idx_vxlmqxop_gby_args =
      static_cast<ub4 *>(vxlmqxop_zalloc(al, sizeof(ub4) * na, "gby2: dram args agg_incols"));
  a->agg_incol_colid_vxlmqxop_gby_args =
      static_cast<ub4 *>(vxlmqxop_zalloc(al, sizeof(ub4) * na, "gby2: dram args agg colids"));
  a->plan_key_ehs_vxlmqxop_gby_args = static_cast<vxlotp_ehs **>(
      vxlmqxop_zalloc(al, sizeof(void *) * nk, "gby2: dram plan key ehs"));
  a->plan_in_ehs_vxlmqxop_gby_args = static_cast<vxlotp_ehs **>(
      vxlmqxop_zalloc(al, sizeof(void *) * nin, "gby2: dram plan in ehs"));
  a->key_collation_vxlmqxop_gby_args =
      static_cast<ub4 *>(vxlmqxop_zalloc(al, sizeof(ub4) * nk, "gby2: dram args key collations"));
  if (a->key_collation_vxlmqxop_gby_args == nullptr ||
      a->ehs_agg_cols_vxlmqxop_gby_args == nullptr || a->key_cols_vxlmqxop_gby_args == nullptr ||
      a->max_widths_bytes_key_col_gby_args == nullptr || a->agg_type_vxlmqxop_gby_args == nullptr ||
      a->agg_incol_idx_vxlmqxop_gby_args == nullptr ||
      a->agg_incol_colid_vxlmqxop_gby_args == nullptr ||
      a->plan_key_ehs_vxlmqxop_gby_args == nullptr || a->plan_in_ehs_vxlmqxop_gby_args == nullptr)
    return refuse(opargs, "no memory for the arguments", 0);

  if (const ub1 rc = gby_plan_keys(opargs, a, hg)) return rc;
  for (ub4 c = 0; c < nin; c++) {
    const vxloqc_relcol_t *ic = plan_op->old_ip_vxloqc_phyopt_t[c];
    if (ic == nullptr) return refuse(opargs, "an input column is missing", c);
    a->plan_in_ehs_vxlmqxop_gby_args[c] = stack_of(a, ic->col_vxloqc_relcol_t.enc_vxloqc_col_t);
  }
  for (ub4 i = 0; i < na; i++) {
    const vxloqc_opn_t *res = hg->agg_expr_vxloqc_hagg_t[i];
    if (res == nullptr || !vxlmqxop_plan_enc_convertible(res->enc_vxloqc_opn_t))
      return refuse(opargs, "an aggregate has no result encoding", i);
    a->ehs_agg_cols_vxlmqxop_gby_args[i] = stack_of(a, res->enc_vxloqc_opn_t);
    if (vxlotp_ehs_top(a->ehs_agg_cols_vxlmqxop_gby_args[i]) == nullptr)
      return refuse(opargs, "an aggregate's result stack", i);
    // A variable-length result is held in table slots of its longest value.
    const ub4 w = var_max_width(a->ehs_agg_cols_vxlmqxop_gby_args[i]);
    if (vxlotp_ehs_is_var(a->ehs_agg_cols_vxlmqxop_gby_args[i]) && (w == 0 || w > 0xFFFF))
      return refuse(opargs, "a variable-length aggregate's longest value is not 1 to 65,535 bytes",
                    w);
  }
  return gby_plan_aggs(opargs, a, hg, plan_op);
}

namespace {

// The group-by's state and its per-tile lists, in scratch of their own, and its per-bucket
// arrays in the operator's allocator.
ub1 gby_alloc_state(vxlmqxop_args_t *opargs, const vxlmqxop_gby_args_t *a, ub4 n,
                    vxlmqxop_gby_st_t **out) {
  vxlmrtms_t *al = opargs->allocator_vxlmqxop_args_t;
  const ub4 nk = a->num_key_cols_vxlmqxop_gby_args, na = a->num_agg_cols_vxlmqxop_gby_args;
  const ub4 nin = a->num_in_cols_vxlmqxop_gby_args, b = a->num_buckets_vxlmqxop_gby_args;
  const ub8 lists =
      sizeof(ub4) * static_cast<ub8>(n) + 4 * sizeof(ub2) * (n + 1ull) + (n + 7) / 8 + 64;
  vxlmrtms_t *sc =
      room_for(opargs, sizeof(vxlmqxop_gby_st_t) + lists + 64ull * (nk + na + nin) + 512);
  auto *st = *out = static_cast<vxlmqxop_gby_st_t *>(
      vxlmqxop_zalloc(sc, sizeof(vxlmqxop_gby_st_t), "gby2:state"));
  if (st == nullptr) return refuse(opargs, "no memory for the state", 0);
  st->ht_pos_arr_vxlmqxop_gby_st =
      static_cast<ub4 *>(vxlmqxop_zalloc(sc, sizeof(ub4) * static_cast<ub8>(n), "gby2:ht_pos"));
  st->insert_arr_vxlmqxop_gby_st =
      static_cast<ub2 *>(vxlmqxop_zalloc(sc, sizeof(ub2) * (n + 1ull), "gby2:insert_arr"));
  st->recheck_arr_vxlmqxop_gby_st =
      static_cast<ub2 *>(vxlmqxop_zalloc(sc, sizeof(ub2) * (n + 1ull), "gby2:recheck_arr"));
  st->spill_arr_vxlmqxop_gby_st =
      static_cast<ub2 *>(vxlmqxop_zalloc(sc, sizeof(ub2) * (n + 1ull), "gby2:spill_arr"));
  st->miss_arr_vxlmqxop_gby_st =
      static_cast<ub2 *>(vxlmqxop_zalloc(sc, sizeof(ub2) * (n + 1ull), "gby2:miss_arr"));
  // One key may be an integer the key map serves; without its memory the map is not used.
  if (nk == 1) {
    auto *rows =
        static_cast<ub4 *>(vxlmqxop_zalloc(al, sizeof(ub4) * kGbyKeyMapSize, "gby2:dram key_map"));
    if (rows != nullptr) memset(rows, 0xFF, sizeof(ub4) * kGbyKeyMapSize);
    st->key_map_vxlmqxop_gby_st.rows_vxlmqxop_gby_key_map = rows;
  }
  st->same_keys_bv_vxlmqxop_gby_st =
      static_cast<ub1 *>(vxlmqxop_zalloc(sc, (n + 7) / 8 + 8, "gby2:same_key_bv"));
  st->ip_key_colidx_vxlmqxop_gby_st =
      static_cast<ub2 *>(vxlmqxop_zalloc(sc, sizeof(ub2) * nk, "gby2:ipkeycol"));
  st->insert_pr_vxlmqxop_gby_st = static_cast<vxlmpr_grpby_insert_fp *>(
      vxlmqxop_zalloc(sc, sizeof(void *) * nk, "gby2:insert_pr"));
  st->recheck_pr_vxlmqxop_gby_st = static_cast<vxlmpr_grpby_recheck_fp *>(
      vxlmqxop_zalloc(sc, sizeof(void *) * nk, "gby2:recheck_pr"));
  st->do_agg_pr_vxlmqxop_gby_st = static_cast<vxlmpr_grpby_agg_cnt_fp *>(
      vxlmqxop_zalloc(sc, sizeof(void *) * na, "gby2:agg_pr"));
  st->agg_init_pr_vxlmqxop_gby_st = static_cast<vxlmpr_grpby_agg_init_fp *>(
      vxlmqxop_zalloc(sc, sizeof(void *) * na, "gby2:agg_init_pr"));
  st->spill_pr_vxlmqxop_gby_st = static_cast<vxlmpr_grpby_spill_fp *>(
      vxlmqxop_zalloc(sc, sizeof(void *) * nin, "gby2:spill_pr"));
  st->sp_maxw_vxlmqxop_gby_st =
      static_cast<ub2 *>(vxlmqxop_zalloc(sc, sizeof(ub2) * nin, "gby2:spill_maxw"));
  st->ht_hashcol_vxlmqxop_gby_st = static_cast<ub8 *>(
      vxlmqxop_zalloc(al, sizeof(ub8) * static_cast<ub8>(b), "gby2:dram ht_hashval"));
  st->bucket_row_vxlmqxop_gby_st = static_cast<ub4 *>(
      vxlmqxop_zalloc(al, sizeof(ub4) * static_cast<ub8>(a->index_buckets_vxlmqxop_gby_args),
                      "gby2:dram bucket_row"));
  st->ht_enc_ehs_vxlmqxop_gby_st = static_cast<vxlotp_ehs **>(
      vxlmqxop_zalloc(al, sizeof(void *) * (nk + na + 1ull), "gby2: dram ht_enc"));
  st->sp_enc_ehs_vxlmqxop_gby_st = static_cast<vxlotp_ehs **>(
      vxlmqxop_zalloc(al, sizeof(void *) * (nin + 1ull), "gby2: dram sp_enc"));
  if (st->ht_pos_arr_vxlmqxop_gby_st == nullptr || st->insert_arr_vxlmqxop_gby_st == nullptr ||
      st->recheck_arr_vxlmqxop_gby_st == nullptr || st->spill_arr_vxlmqxop_gby_st == nullptr ||
      st->miss_arr_vxlmqxop_gby_st == nullptr || st->same_keys_bv_vxlmqxop_gby_st == nullptr ||
      st->ip_key_colidx_vxlmqxop_gby_st == nullptr || st->insert_pr_vxlmqxop_gby_st == nullptr ||
      st->recheck_pr_vxlmqxop_gby_st == nullptr || st->do_agg_pr_vxlmqxop_gby_st == nullptr ||
      st->agg_init_pr_vxlmqxop_gby_st == nullptr || st->spill_pr_vxlmqxop_gby_st == nullptr ||
      st->sp_maxw_vxlmqxop_gby_st == nullptr || st->ht_hashcol_vxlmqxop_gby_st == nullptr ||
      st->bucket_row_vxlmqxop_gby_st == nullptr || st->ht_enc_ehs_vxlmqxop_gby_st == nullptr ||
      st->sp_enc_ehs_vxlmqxop_gby_st == nullptr)
    return refuse(opargs, "no memory for the state", 0);
  return 0;
}

ub1 gby_map_input_columns(vxlmqxop_args_t *opargs, vxlmqxop_gby_args_t *a,
                          const vxlmqxop_args_ra_t *inref, vxlmqxop_gby_st_t *st) {
  const ub4 nk = a->num_key_cols_vxlmqxop_gby_args, na = a->num_agg_cols_vxlmqxop_gby_args;
  const ub4 nin = a->num_in_cols_vxlmqxop_gby_args;
  // Plan column ids become input tile columns.
  auto tile_col = [&](ub4 colid) -> ub4 {
    const ub4 slot = vxlmqxop_input_slot(inref, colid);
    return slot != kVxlmqxopNoSlot && slot < nin ? slot : kNotFound;
  };
  for (ub4 k = 0; k < nk; k++) {
    const ub4 t = tile_col(a->key_cols_vxlmqxop_gby_args[k]);
    if (t == kNotFound)
      return refuse(opargs, "a key column is not in the input", a->key_cols_vxlmqxop_gby_args[k]);
    st->ip_key_colidx_vxlmqxop_gby_st[k] = static_cast<ub2>(t);
  }
  for (ub4 i = 0; i < na; i++) {
    const ub4 t = tile_col(a->agg_incol_colid_vxlmqxop_gby_args[i]);
    if (t == kNotFound) return refuse(opargs, "an aggregate's argument is not in the input", i);
    a->agg_incol_idx_vxlmqxop_gby_args[i] = t;
  }

  return 0;
}

// A variable-length extreme starts as NULL, an all-ones length, which the table's set-up writes
// into every variable-length column.
ub1 var_extreme_start(void * /*ht_acol*/, ub4 /*nrows*/) {
  return VXLMPR_DTYPE_RET_OK;
}

// The kernels that start each aggregate of a new group.
ub1 gby_agg_init_kernels(vxlmqxop_args_t *opargs, const vxlmqxop_gby_args_t *a,
                         vxlmqxop_gby_st_t *st) {
  const ub4 na = a->num_agg_cols_vxlmqxop_gby_args;
  vxlmpr_ctx_t *ctx = nullptr;
  vxlmpr_get_ctx(&ctx);
  if (ctx == nullptr) return refuse(opargs, "no kernel registry", 0);
  for (ub4 i = 0; i < na; i++) {
    const vxlotp_ehs *res = a->ehs_agg_cols_vxlmqxop_gby_args[i];
    const vxlmpr_dtype d = vxlmpr_dtype_get_from_enc_or_end(res);
    const vxloqc_opt_type op = a->agg_type_vxlmqxop_gby_args[i];
    st->agg_init_pr_vxlmqxop_gby_st[i] =
        vxlotp_ehs_is_var(res) && (op == VXLOQC_OPT_TYPE_MN || op == VXLOQC_OPT_TYPE_MX)
            ? var_extreme_start
        : d == VXLMPR_DTYPE_END
            ? nullptr
            : vxlmpr_grpby_agg_init_fp_get(ctx, d, a->agg_type_vxlmqxop_gby_args[i],
                                           vxlotp_ehs_has_nulls(res));
    if (st->agg_init_pr_vxlmqxop_gby_st[i] == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Group-by (operator %u) refused: no vxlmpr_grpby_agg_init kernel for %s of "
                  "aggregate %u (type %u, NULLs %u)",
                  static_cast<ub4>(opargs->opid_vxlmqxop_args_t),
                  vxlmqxop_op_name(a->agg_type_vxlmqxop_gby_args[i], VXLMQXOP_OP_WORDS_AGGREGATE),
                  i, static_cast<ub4>(d), vxlotp_ehs_has_nulls(res) ? 1u : 0u);
      return 1;
    }
  }

  return 0;
}

// Room for the offsets of one tile's values of each input column the plan gives variable-length
// values, which a DMEM writer leaves to its readers.
ub1 gby_dmem_offsets(vxlmqxop_args_t *opargs, const vxlmqxop_gby_args_t *a, ub4 n,
                     vxlmqxop_gby_st_t *st) {
  const ub4 nin = a->num_in_cols_vxlmqxop_gby_args;
  const ub8 list = sizeof(ub1 *) * nin, bytes = 4ull * n + 4;
  st->own_pla_vxlmqxop_gby_st =
      static_cast<ub1 **>(vxlmqxop_zalloc(room_for(opargs, list), list, "gby2:own_pla"));
  if (st->own_pla_vxlmqxop_gby_st == nullptr)
    return refuse(opargs, "no memory for the offsets of a DMEM input", nin);
  for (ub4 c = 0; c < nin; c++) {
    if (!vxlotp_ehs_is_var(a->plan_in_ehs_vxlmqxop_gby_args[c])) continue;
    st->own_pla_vxlmqxop_gby_st[c] =
        static_cast<ub1 *>(vxlmqxop_zalloc(room_for(opargs, bytes), bytes, "gby2:own_pla"));
    if (st->own_pla_vxlmqxop_gby_st[c] == nullptr)
      return refuse(opargs, "no memory for the offsets of a DMEM input", c);
  }
  return 0;
}

// The hash of the keys: the input accessor's hash column, or the operator's own for a DMEM input.
ub1 gby_setup_hashing(vxlmqxop_args_t *opargs, const vxlmqxop_gby_args_t *a, vxlmqxra2_t *in, ub4 n,
                      vxlmqxop_gby_st_t *st) {
  const ub4 nk = a->num_key_cols_vxlmqxop_gby_args;
  if (in->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_READ) {
    // Another operator's tiles in this task: the DMEM reader takes no keys and has no hash
    // column (its record has no room for them), so the keys are hashed here, tile by tile,
    // into scratch of one input tile, as a READ accessor hashes them.
    ub8 key_bytes = 8, wstr_bytes = 0;
    for (ub4 k = 0; k < nk; k++) {
      const vxlotp_ehs *e = a->plan_key_ehs_vxlmqxop_gby_args[k];
      if (!hashable_here(e)) return refuse(opargs, "a key read from DMEM has no encoding", k);
      key_bytes = std::max<ub8>(key_bytes, (e->width_vxlotp_ehs + 7) / 8);
      wstr_bytes = std::max(wstr_bytes, vxlmqxra2_key_wstr_bytes(e, collated_key(a, e, k)));
    }
    const ub4 hb = vxlmqxra2_hash_width_bits(a->hash_fn_vxlmqxop_gby_args) / 8;
    const ub8 hash_bytes = static_cast<ub8>(n) * hb, copy_bytes = static_cast<ub8>(n) * key_bytes;
    st->own_hash_vxlmqxop_gby_st = static_cast<ub1 *>(
        vxlmqxop_zalloc(room_for(opargs, hash_bytes), hash_bytes, "gby2:own_hash"));
    st->key_copy_vxlmqxop_gby_st = static_cast<ub1 *>(
        vxlmqxop_zalloc(room_for(opargs, copy_bytes), copy_bytes, "gby2:key_copy"));
    st->key_copy_bytes_vxlmqxop_gby_st = copy_bytes;
    if (wstr_bytes != 0) {
      st->wstr_vxlmqxop_gby_st = static_cast<ub1 *>(
          vxlmqxop_zalloc(room_for(opargs, wstr_bytes), wstr_bytes, "gby2:wstring_buffer"));
      st->wstr_bytes_vxlmqxop_gby_st = st->wstr_vxlmqxop_gby_st != nullptr ? wstr_bytes : 0;
    }
    if (st->own_hash_vxlmqxop_gby_st == nullptr || st->key_copy_vxlmqxop_gby_st == nullptr ||
        (wstr_bytes != 0 && st->wstr_vxlmqxop_gby_st == nullptr))
      return refuse(opargs, "no memory for the hash column of a DMEM input", n);
    st->ip_hash_colidx_vxlmqxop_gby_st = 0;
    st->hash_bytes_vxlmqxop_gby_st = static_cast<ub1>(hb);
    if (gby_dmem_offsets(opargs, a, n, st) != 0) return 1;
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                "Group-by (operator %u) hashes its %u keys read from DMEM itself",
                static_cast<ub4>(opargs->opid_vxlmqxop_args_t), nk);
  } else {
    vxlmqxra2_ext_keys_set_n_keys(in, nk);
    for (ub4 k = 0; k < nk; k++)
      if (vxlmqxra2_ext_setup_key(in, a->key_cols_vxlmqxop_gby_args[k]) != RT_OK)
        return refuse(opargs, "a key column", k);
    for (ub4 k = 0; k < nk; k++)
      if (a->key_collation_vxlmqxop_gby_args[k] != 0 &&
          vxlmqxra2_ext_key_by_collation(in, a->key_cols_vxlmqxop_gby_args[k]) != RT_OK)
        return refuse(opargs, "a key cannot be hashed under its collation", k);
    if (vxlmqxra2_ext_setup_hashing(in, a->hash_fn_vxlmqxop_gby_args) != RT_OK)
      return refuse(opargs, "the input cannot hash its keys", a->hash_fn_vxlmqxop_gby_args);
    const ub4 hslot = vxlmqxra2_ext_hashing_get_colid(in);
    if (hslot >= in->n_cols_vxlmqxra2) return refuse(opargs, "no hash column", hslot);
    const ub8 hbits = in->cols_vxlmqxra2[hslot].max_width_bits_vxlmqxra2_column;
    const ub8 want = (a->hash_fn_vxlmqxop_gby_args == VXLOQC_HASH_FN_TYPE_WYHASH64 ||
                      a->hash_fn_vxlmqxop_gby_args == VXLOQC_HASH_FN_TYPE_MOD)
                         ? 64
                         : 32;
    if (hbits != want)
      return refuse(opargs, "the hash column's width does not match the hash function",
                    static_cast<ub4>(hbits));
    st->ip_hash_colidx_vxlmqxop_gby_st = static_cast<ub2>(hslot);
    st->hash_bytes_vxlmqxop_gby_st = static_cast<ub1>(hbits / 8);
  }
  return 0;
}

ub1 gby_table_stacks(vxlmqxop_args_t *opargs, const vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st) {
  vxlmrtms_t *al = opargs->allocator_vxlmqxop_args_t;
  const ub4 nk = a->num_key_cols_vxlmqxop_gby_args, na = a->num_agg_cols_vxlmqxop_gby_args;
  const ub4 nin = a->num_in_cols_vxlmqxop_gby_args;
  // Table stacks: the keys' from the plan until the input's are known, the aggregates' from
  // the plan, the occupancy a one-bit vector without NULLs.
  for (ub4 k = 0; k < nk; k++)
    st->ht_enc_ehs_vxlmqxop_gby_st[k] = a->plan_key_ehs_vxlmqxop_gby_args[k];
  for (ub4 i = 0; i < na; i++)
    st->ht_enc_ehs_vxlmqxop_gby_st[nk + i] = a->ehs_agg_cols_vxlmqxop_gby_args[i];
  auto *bvh = static_cast<vxlotp_eh *>(vxlmqxop_zalloc(al, sizeof(vxlotp_eh), "gby2: dram ht_enc"));
  auto *bvs = static_cast<vxlotp_ehs *>(
      vxlmqxop_zalloc(al, sizeof(vxlotp_ehs) + sizeof(void *), "gby2: dram ht_enc"));
  if (bvh == nullptr || bvs == nullptr)
    return refuse(opargs, "no memory for the table encodings", 0);
  bvh->type_vxlotp_eh = VXLOTP_ETYPE_BV;
  bvh->has_nulls_vxlotp_eh = FALSE;
  bvs->nenc_vxlotp_ehs = 1;
  bvs->width_vxlotp_ehs = 1;
  bvs->encs_vxlotp_ehs[0] = bvh;
  st->ht_enc_ehs_vxlmqxop_gby_st[nk + na] = bvs;
  for (ub4 c = 0; c < nin; c++)
    st->sp_enc_ehs_vxlmqxop_gby_st[c] = a->plan_in_ehs_vxlmqxop_gby_args[c];
  for (ub4 c = 0; c < nin; c++)
    st->sp_maxw_vxlmqxop_gby_st[c] =
        static_cast<ub2>(var_max_width(st->sp_enc_ehs_vxlmqxop_gby_st[c]) > 0xFFFF
                             ? 0
                             : var_max_width(st->sp_enc_ehs_vxlmqxop_gby_st[c]));
  return 0;
}

// Whether a read accessor can give every window of a column planned as e in e's form: decimals
// and integers, dictionary records of any layout, padded strings.
bool whole_form_planned(const vxlotp_ehs *e) {
  ub4 mw = 0;
  return vxlmqxra2_widenable_width(e) != 0 || vxlmqxra2_dict_layout(e) != 0 ||
         vxlmqxra2_padded_form(e, &mw) != 0;
}

// A variable-length key is kept and compared with length entries of one width: a chunk whose
// entries are of another width than the plan's is read at the plan's.
bool key_form_planned(const vxlotp_ehs *e) {
  return whole_form_planned(e) || vxlmqxra2_la_width(e) != 0;
}

}  // namespace

ub1 vxlmqxop_gby_open(vxlmqxop_args_t *opargs, void **state) {
  vxlmqxop_gby_args_t *a = as_args(opargs);
  *state = nullptr;
  if (opargs->n_in_relacs_vxlmqxop_args_t != 1 || opargs->n_out_relacs_vxlmqxop_args_t != 2 ||
      opargs->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t == nullptr ||
      opargs->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t == nullptr ||
      opargs->out_relacs_vxlmqxop_args_t[1].ra2_vxlmqxop_args_ra_t == nullptr)
    return refuse(opargs, "needs one version-2 input and two version-2 outputs (table, spill)",
                  opargs->n_out_relacs_vxlmqxop_args_t);
  vxlmqxop_args_ra_t *inref = &opargs->in_relacs_vxlmqxop_args_t[0];
  vxlmqxra2_t *in = inref->ra2_vxlmqxop_args_ra_t;
  vxlmqxra2_t *ht = opargs->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  vxlmqxra2_t *sp = opargs->out_relacs_vxlmqxop_args_t[1].ra2_vxlmqxop_args_ra_t;
  const ub4 nk = a->num_key_cols_vxlmqxop_gby_args, na = a->num_agg_cols_vxlmqxop_gby_args;
  const ub4 nin = a->num_in_cols_vxlmqxop_gby_args, b = a->num_buckets_vxlmqxop_gby_args;
  const ub4 n = in->n_rows_vxlmqxra2;
  if (n == 0 || n > kMaxTileRows) return refuse(opargs, "input tiles of this many rows", n);
  if (b > ht->n_rows_vxlmqxra2)
    return refuse(opargs, "more buckets than the hash-table tile holds", b);
  // Keys, aggregates and the occupancy bit vector last.
  if (ht->n_cols_vxlmqxra2 != nk + na + 1 ||
      ht->cols_vxlmqxra2[nk + na].type_vxlmqxra2_column != VXLMQXRA2_COLUMN_TYPE_BV ||
      ht->cols_vxlmqxra2[nk + na].buf_size_vxlmqxra2_column < (b + 7ull) / 8)
    return refuse(
        opargs,
        "the hash-table output does not hold the keys, the aggregates and an occupancy bit vector",
        ht->n_cols_vxlmqxra2);
  if (sp->n_coltype_cols_vxlmqxra2 != nin)
    return refuse(opargs, "the spill output does not hold the input's columns",
                  sp->n_coltype_cols_vxlmqxra2);
  if (inref->n_cols_vxlmqxop_args_ra_t != nin || in->n_coltype_cols_vxlmqxra2 != nin)
    return refuse(opargs, "the input relation does not hold the plan's input columns",
                  inref->n_cols_vxlmqxop_args_ra_t);

  vxlmqxop_gby_st_t *st = nullptr;
  if (const ub1 rc = gby_alloc_state(opargs, a, n, &st)) return rc;
  st->inra_vxlmqxop_gby_st = in;
  st->htra_vxlmqxop_gby_st = ht;
  st->spra_vxlmqxop_gby_st = sp;
  if (const ub1 rc = gby_map_input_columns(opargs, a, inref, st)) return rc;
  // A host sends each chunk in the narrowest form that holds its values: narrower decimal and
  // integer keys come widened to the plan's, dictionary records of another layout in the plan's,
  // smaller padded slots re-laid into the planned ones and length entries of variable-length
  // keys read at the plan's width, which the table's keys keep, so that
  // equal keys of differently formed chunks hash and compare alike. So do the arguments of
  // minimums and maximums, which the table keeps in the plan's form, and every decimal
  // argument whose chunk may come at another exponent: its kernels fold significands, which
  // name the argument's value only at the plan's exponent.
  for (ub4 k = 0; k < nk; k++)
    if (key_form_planned(a->plan_key_ehs_vxlmqxop_gby_args[k]) &&
        vxlmqxra2_read_plan_whole_stack(in, st->ip_key_colidx_vxlmqxop_gby_st[k],
                                        a->plan_key_ehs_vxlmqxop_gby_args[k]) != RT_OK)
      return refuse(opargs, "the input cannot give a key in its planned form", k);
  for (ub4 i = 0; i < na; i++) {
    const vxloqc_opt_type op = a->agg_type_vxlmqxop_gby_args[i];
    const ub4 t = a->agg_incol_idx_vxlmqxop_gby_args[i];
    const vxlotp_ehs *planned = a->plan_in_ehs_vxlmqxop_gby_args[t];
    sb4 exp = 0;
    const bool decimal = planned != nullptr && op != VXLOQC_OPT_TYPE_CO &&
                         op != VXLOQC_OPT_TYPE_COSTR && vxlmqxra2_dsb_exp(planned, &exp);
    const bool whole = (op == VXLOQC_OPT_TYPE_MN || op == VXLOQC_OPT_TYPE_MX) &&
                       planned != nullptr && whole_form_planned(planned) &&
                       vxlmqxra2_widenable_width(planned) == 0;
    // A FLOAT chunk of a DOUBLE argument is read as the DOUBLEs it holds: the kernels were
    // chosen for the planned width.
    const bool floating = planned != nullptr && op != VXLOQC_OPT_TYPE_CO &&
                          op != VXLOQC_OPT_TYPE_COSTR && vxlmqxra2_floating_values(planned);
    if ((decimal || whole || floating) && vxlmqxra2_read_plan_whole_stack(in, t, planned) != RT_OK)
      return refuse(opargs, "the input cannot give an argument in its planned form", i);
    // An integer argument's kernels take each chunk's width, but fold integers: a chunk a host
    // sent as decimals is read as the integers it holds.
    if (op != VXLOQC_OPT_TYPE_CO && op != VXLOQC_OPT_TYPE_COSTR && planned != nullptr &&
        vxlmqxra2_read_plan_number_kind(in, t, planned) != RT_OK)
      return refuse(opargs, "the input cannot give an argument in its planned kind", i);
  }
  // Every input column goes to the spill output, laid out in the planned forms: a padded
  // column no key or argument reads, whose chunk comes in wider slots than the plan's, is
  // re-laid into the planned ones too.
  for (ub4 c = 0; c < a->num_in_cols_vxlmqxop_gby_args; c++) {
    const vxlotp_ehs *planned = a->plan_in_ehs_vxlmqxop_gby_args[c];
    ub4 mw = 0;
    if (planned != nullptr && vxlmqxra2_padded_form(planned, &mw) != 0 &&
        vxlmqxra2_read_plan_whole_stack(in, c, planned) != RT_OK)
      return refuse(opargs, "the input cannot give a padded column in its planned form", c);
  }
  if (const ub1 rc = gby_agg_init_kernels(opargs, a, st)) return rc;
  if (const ub1 rc = gby_setup_hashing(opargs, a, in, n, st)) return rc;
  st->find_ideal_ht_pos_fp_vxlmqxop_gby_st =
      (b & (b - 1)) == 0 ? vxlmqxop_gby_find_ideal_ht_pos_bitwise : vxlmqxop_gby_find_ideal_ht_pos;
  if (const ub1 rc = gby_table_stacks(opargs, a, st)) return rc;
  // The outputs take these stacks at the first produce: their partitions exist once the
  // task's accessors have started.
  st->out_enc_set_vxlmqxop_gby_st = FALSE;
  st->is_hash_init_vxlmqxop_gby_st = FALSE;
  *state = st;
  return 0;
}

ub1 vxlmqxop_gby_close(vxlmqxop_args_t *, void *) {
  return 0;
}

vxlmqxop_status_t vxlmqxop_gby_produce(vxlmqxop_args_t *opargs, void *state) {
  vxlmqxop_gby_args_t *a = as_args(opargs);
  auto *st = static_cast<vxlmqxop_gby_st_t *>(state);
  if (!st->out_enc_set_vxlmqxop_gby_st && !st->failed_vxlmqxop_gby_st) {
    st->out_enc_set_vxlmqxop_gby_st = TRUE;
    set_out_encodings(a, st);
  }
  auto start_table = [&](vxlmqxop_status_t *status) {
    vxlmqxop_read_start_unless_held(&st->is_hash_init_vxlmqxop_gby_st,
                                    [&] { *status |= init_ht_sp(a, st); });
  };
  auto on_flags = [&](vxlmqxra2_read_info_t *info, vxlmqxop_status_t *status) {
    if (!st->failed_vxlmqxop_gby_st && info->flush_out_vxlmqxra2_read_info &&
        st->is_hash_init_vxlmqxop_gby_st) {
      flush_ht_sp(a, st);
      st->is_hash_init_vxlmqxop_gby_st = FALSE;
    }
    // Every chunk asks for its encodings to be looked at again; one whose stacks are those the
    // kernels were chosen for keeps them, unless a new partition starts.
    if (!st->failed_vxlmqxop_gby_st && info->reeval_encoding_vxlmqxra2_read_info &&
        (info->reset_state_vxlmqxra2_read_info ||
         !input_stacks_kept(a, st, info->enc_vxlmqxra2_read_info)))
      *status |= reeval_encoding(a, st, info->enc_vxlmqxra2_read_info);
    // A new partition starts a new table unless the last one was not flushed.
    if (!st->failed_vxlmqxop_gby_st && info->reset_state_vxlmqxra2_read_info) start_table(status);
  };
  auto on_rows = [&](vxlmqxra2_read_info_t *info, vxlmqxop_status_t *status) {
    if (!st->failed_vxlmqxop_gby_st) start_table(status);
    const ub4 nrows = info->n_rows_vxlmqxra2_read_info;
    if (!st->failed_vxlmqxop_gby_st && nrows > 0) {
      if (st->in_bufs_vxlmqxop_gby_st == nullptr ||
          nrows > st->inra_vxlmqxop_gby_st->n_rows_vxlmqxra2)
        fail(st, opargs, "a tile holds more rows than its capacity", nrows);
      else if (!st->ready_vxlmqxop_gby_st)
        *status |= reeval_encoding(a, st, info->enc_vxlmqxra2_read_info);
      if (!st->ready_vxlmqxop_gby_st)
        fail(st, opargs, "rows arrived before their encodings", nrows);
      // Variable-length values are reached through their lengths and offsets: a tile without
      // them cannot be copied or compared.
      // A chunk of NULLs and empty strings alone has no value buffer: the kernels copy and
      // compare their zero bytes from a stand-in.
      for (ub4 c = 0; c < a->num_in_cols_vxlmqxop_gby_args && !st->failed_vxlmqxop_gby_st; c++) {
        vxlmqx_col_t *col = &st->in_bufs_vxlmqxop_gby_st[c];
        const vxlotp_ehs *e = st->sp_enc_ehs_vxlmqxop_gby_st[c];
        if (!vxlotp_ehs_is_var(e)) continue;
        if (col->la_vxlmqx_col != nullptr && col->pla_vxlmqx_col == nullptr &&
            st->own_pla_vxlmqxop_gby_st != nullptr && st->own_pla_vxlmqxop_gby_st[c] != nullptr &&
            !lend_dmem_offsets(a, st, c, nrows))
          break;
        if (col->la_vxlmqx_col == nullptr || col->pla_vxlmqx_col == nullptr)
          fail(st, opargs, "a variable-length input column has no lengths or offsets", c);
        else if (!vxlmqxra2_var_values_or_stand_in(col, vxlmqxra2_la_width(e), nrows))
          fail(st, opargs, "a variable-length input column has lengths but no values", c);
      }
      if (!st->failed_vxlmqxop_gby_st) *status |= vxlmqxop_grpby2_do_tile(a, st, nrows);
      take_back_dmem_offsets(a, st);
    }
  };
  return vxlmqxop_read_loop(st->inra_vxlmqxop_gby_st, &st->in_bufs_vxlmqxop_gby_st,
                            &st->input_info_vxlmqxop_gby_st, on_flags,
                            vxlmqxop_read_keep_yield_tile, on_rows,
                            [&] { return st->failed_vxlmqxop_gby_st != FALSE; });
}

const vxlmqxop_t vxlmqxop_groupby2 = {
    VXLMQXOP_TYPE_GROUPBY,
    vxlmqxop_gby_open,
    vxlmqxop_gby_produce,
    vxlmqxop_gby_close,
    vxlmqxop_gby_create_args,
    vxlmqxop_gby_get_args_size,
    nullptr,
};
