// The hash-join build operator for version-2 accessors. Per partition: reset_state opens an
// output tile and empties its bucket column, every input tile's rows are linked into the table
// by the hash column the read accessor appends and their projected columns copied beside it,
// and flush_out commits the tile as the finished table.
//
// Every plan value that later serves as a position, a width or a bucket index is checked in
// create_args or open, which refuse the plan; a kernel that is missing or fails, or an overflow
// that cannot grow, stops the operator with ERROR: it commits its input unread from then on,
// so no partial table reaches the probe side as if it were whole.
#include "qexec/ops/join_build.h"

#include <cstring>

#include "base/logging.h"
#include "base/memory.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/tile_column.h"
#include "kernels/movement/column_copy.h"
#include "qexec/access/accessor_platform.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/task/operator_support.h"

namespace {

vxlmqxop_ibc_build2_args_t *as_args(vxlmqxop_args_t *a) {
  return reinterpret_cast<vxlmqxop_ibc_build2_args_t *>(a);
}

constexpr ub8 round64(ub8 x) {
  return (x + 63) & ~ub8{63};
}

ub1 refuse(const char *what) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Hash-join build refused: %s", what);
  return 1;
}

void fail(vxlmqxop_ibc_build2_state_t *st, const char *what) {
  if (!st->failed_vxlmqxop_ibc_build2_state)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Hash-join build stopped: %s", what);
  st->failed_vxlmqxop_ibc_build2_state = TRUE;
}

ub4 value_bytes(ub4 colwidthbits) {
  return (colwidthbits & ~1u) / 8 + ((colwidthbits & ~1u) % 8 != 0);
}
bool nullable_bits(ub4 colwidthbits) {
  return (colwidthbits & 1u) != 0;
}

// Column region bytes of the overflow: values of size rows plus their NULL bits when nullable.
ub8 region_bytes(ub4 rows, ub4 colwidthbits) {
  return round64((static_cast<ub8>(rows) * colwidthbits + 7) / 8 + 8);
}

ub8 header_bytes(ub4 num_cols) {
  return round64(sizeof(vxlmqxop_join_dmemres_args_t) +
                 sizeof(void *) * static_cast<ub8>(num_cols));
}

void adjust_pointers(vxlmqxop_join_dmemres_args_t *d, const ub4 *colwidthbits) {
  ub1 *p = reinterpret_cast<ub1 *>(d) + header_bytes(d->num_cols_vxlmqxop_join_dmemres_args);
  const ub4 rows = d->size_num_rows_vxlmqxop_join_dmemres_args;
  for (ub4 i = 0; i < d->num_cols_vxlmqxop_join_dmemres_args; i++) {
    d->colptrs_vxlmqxop_join_dmemres_args[i] = p;
    p += region_bytes(rows, colwidthbits[i]);
  }
  d->buckets_vxlmqxop_join_dmemres_args = reinterpret_cast<ub4 *>(p);
  p += round64(4ull * d->bucket_count_vxlmqxop_join_dmemres_args);
  d->hitpositions_vxlmqxop_join_dmemres_args = reinterpret_cast<ub4 *>(p);
  p += round64(4ull * d->probe_intile_size_vxlmqxop_join_dmemres_args);
  d->next_overflow_vxlmqxop_join_dmemres_args = reinterpret_cast<ub4 *>(p);
  p += round64(4ull * rows);
  auto *proxy = reinterpret_cast<vxlmqxop_columnproxy_t *>(p);
  p += sizeof(vxlmqxop_columnproxy_t);
  const ub4 n = d->num_cols_vxlmqxop_join_dmemres_args;
  proxy->data_vxlmqxop_columnproxy = reinterpret_cast<ub1 **>(p);
  p += 8ull * n;
  proxy->nullbitvec_vxlmqxop_columnproxy = reinterpret_cast<ub1 **>(p);
  p += 8ull * n;
  proxy->nullbitvec_startidx_vxlmqxop_columnproxy = reinterpret_cast<ub4 *>(p);
  d->tmpbldcols_vxlmqxop_join_dmemres_args = proxy;
}

vxlmqxop_join_dmemres_args_t *new_overflow(ub4 rows, ub4 num_cols, ub4 bucket_count,
                                           ub4 probe_intile_size, const ub4 *colwidthbits) {
  const ub8 total = vxlmqxop_ibc_build2_compute_overflow_size(rows, num_cols, bucket_count,
                                                              probe_intile_size, colwidthbits);
  if (total > 0xFFFFFFFFull) return nullptr;
  auto *d = static_cast<vxlmqxop_join_dmemres_args_t *>(vxlmrtm_malloc_aligned(total, 64));
  if (d == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Out of memory at request for size = %llu",
                static_cast<unsigned long long>(total));
    return nullptr;
  }
  memset(d, 0, total);
  d->size_num_rows_vxlmqxop_join_dmemres_args = rows;
  d->size_raw_bytes_vxlmqxop_join_dmemres_args = total;
  d->num_cols_vxlmqxop_join_dmemres_args = num_cols;
  d->bucket_count_vxlmqxop_join_dmemres_args = bucket_count;
  d->probe_intile_size_vxlmqxop_join_dmemres_args = probe_intile_size;
  adjust_pointers(d, colwidthbits);
  return d;
}

// Room for m more overflow rows: the capacity doubles until they fit; rows, chains, NULL bits
// and buckets move to the new block. False (old block kept) when no memory is to be had.
bool check_and_resize_overflow(vxlmqxop_ibc_build2_args_t *a, vxlmqxop_ibc_build2_state_t *st,
                               ub4 m) {
  vxlmqxop_join_dmemres_args_t *old = a->dmemresjoin_vxlmqxop_ibc_build2_args;
  const ub8 need = static_cast<ub8>(m) + old->curr_num_rows_vxlmqxop_join_dmemres_args;
  if (need <= old->size_num_rows_vxlmqxop_join_dmemres_args) return true;
  ub8 rows = old->size_num_rows_vxlmqxop_join_dmemres_args > 0
                 ? old->size_num_rows_vxlmqxop_join_dmemres_args
                 : 1;
  while (rows < need) rows *= 2;
  if (rows > 0xFFFFFFFEull) return false;
  const ub4 *cw = a->colwidthbits_proj_cols_vxlmqxop_ibc_build2_args;
  vxlmqxop_join_dmemres_args_t *d =
      new_overflow(static_cast<ub4>(rows), old->num_cols_vxlmqxop_join_dmemres_args,
                   old->bucket_count_vxlmqxop_join_dmemres_args,
                   old->probe_intile_size_vxlmqxop_join_dmemres_args, cw);
  if (d == nullptr) return false;
  const ub4 oldrows = old->size_num_rows_vxlmqxop_join_dmemres_args;
  d->curr_num_rows_vxlmqxop_join_dmemres_args = old->curr_num_rows_vxlmqxop_join_dmemres_args;
  d->hash_width_vxlmqxop_join_dmemres_args = old->hash_width_vxlmqxop_join_dmemres_args;
  memcpy(d->buckets_vxlmqxop_join_dmemres_args, old->buckets_vxlmqxop_join_dmemres_args,
         4ull * old->bucket_count_vxlmqxop_join_dmemres_args);
  memcpy(d->next_overflow_vxlmqxop_join_dmemres_args, old->next_overflow_vxlmqxop_join_dmemres_args,
         4ull * oldrows);
  for (ub4 i = 0; i < old->num_cols_vxlmqxop_join_dmemres_args; i++) {
    memcpy(d->colptrs_vxlmqxop_join_dmemres_args[i], old->colptrs_vxlmqxop_join_dmemres_args[i],
           static_cast<ub8>(oldrows) * value_bytes(cw[i]));
    if (nullable_bits(cw[i])) {
      // The backward NULL vector ends at the region's end: its last bytes keep their place
      // relative to that end.
      const ub8 nb = (oldrows + 7) / 8 + 1;
      memcpy(vxlmqxop_join_get_null_bv(d, i) - nb, vxlmqxop_join_get_null_bv(old, i) - nb, nb);
    }
  }
  vxlmrtm_free(old);
  a->dmemresjoin_vxlmqxop_ibc_build2_args = d;
  vxlmqxra2_write_set_shared_data(st->out_ra2_vxlmqxop_ibc_build2_state, d);
  st->pr_args_vxlmqxop_ibc_build2_state->bucket_vxlmpr_ibc_build_args_t =
      d->buckets_vxlmqxop_join_dmemres_args;
  st->pr_args_vxlmqxop_ibc_build2_state->next_vxlmpr_ibc_build_args_t =
      d->next_overflow_vxlmqxop_join_dmemres_args;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
              "New size of DRAM-overflow: %u rows, total-bytes = %llu",
              d->size_num_rows_vxlmqxop_join_dmemres_args,
              static_cast<unsigned long long>(d->size_raw_bytes_vxlmqxop_join_dmemres_args));
  return true;
}

// Copies k rows of every projected column from input tile row s to destination row `first`.
template <class Dest>
void copy_projected(vxlmqxop_ibc_build2_args_t *a, vxlmqxop_ibc_build2_state_t *st,
                    const vxlmqx_col_t *in, ub4 s, ub4 k, ub4 first, Dest &&dest) {
  const ub4 nproj = a->num_proj_cols_vxlmqxop_ibc_build2_args;
  for (ub4 i = 0; i < nproj; i++) {
    const ub4 e = a->proj_cols_vxlmqxop_ibc_build2_args[i];
    const ub4 w = static_cast<ub4>(
        st->in_ra2_vxlmqxop_ibc_build2_state->cols_vxlmqxra2[e].max_width_bits_vxlmqxra2_column);
    const ub4 wb = (w + 7) / 8;
    ub1 *data = nullptr;
    ub1 *nbv = nullptr;
    ub4 nstart = 0;
    dest(i, &data, &nbv, &nstart);
    const vxlmqx_col_t *c = &in[e];
    memcpy(data + static_cast<ub8>(wb) * first, c->data_vxlmqx_col + static_cast<ub8>(wb) * s,
           static_cast<ub8>(wb) * k);
    if (nbv != nullptr) {
      if (c->has_nulls_vxlmqx_col && c->nullbitvec_vxlmqx_col != nullptr)
        vxlmqxra2_bv_copy_bitvector_backwards(nbv, c->nullbitvec_vxlmqx_col, nstart + first,
                                              c->nullbitvec_startidx_vxlmqx_col + s, k);
      else
        for (ub4 r = 0; r < k; r++) vxlmqxra2_bv_bitclear(nbv, nstart + first + r);
    }
  }
}

// The table copies a projected column's rows whole at the width it was planned with, and the
// probe reads them back at the width of their encoding: the two must agree. A variable-length
// column (width 0) keeps its lengths apart from its values and cannot be copied so at all.
bool fits_table(const vxlotp_ehs *e, ub8 planned_bits) {
  return vxlotp_ehs_top(e) != nullptr && !vxlotp_ehs_is_var(e) && e->width_vxlotp_ehs != 0 &&
         (e->width_vxlotp_ehs + 7) / 8 == (planned_bits + 7) / 8;
}

// The output's columns: the projected ones and the two hash-table columns.
ub4 out_columns(const vxlmqxop_ibc_build2_args_t *a) {
  return a->num_proj_cols_vxlmqxop_ibc_build2_args + 2u;
}

ub4 projected_out_slot(const vxlmqxop_ibc_build2_args_t *a, ub4 i) {
  // Output positions skip the two hash-table columns.
  ub4 j = 0, seen = 0;
  for (;; j++) {
    if (j == a->bucket_colidx_vxlmqxop_ibc_build2_args ||
        j == a->next_colidx_vxlmqxop_ibc_build2_args)
      continue;
    if (seen++ == i) return j;
  }
}

void commit_partition(vxlmqxop_ibc_build2_state_t *st) {
  vxlmqx_col_t *out = nullptr;
  vxlmqxra2_write_get_tiles(st->out_ra2_vxlmqxop_ibc_build2_state, &out, 0);
  st->has_valid_partition_vxlmqxop_ibc_build2_state = FALSE;
  vxlmqxra2_write_commit(st->out_ra2_vxlmqxop_ibc_build2_state,
                         static_cast<ub4>(st->num_out_rows_vxlmqxop_ibc_build2_state), 0);
  st->num_out_rows_vxlmqxop_ibc_build2_state = 0;
}

}  // namespace

ub8 vxlmqxop_ibc_build2_compute_overflow_size(ub4 size_num_rows, ub4 num_cols, ub4 bucket_count,
                                              ub4 probe_intile_size, const ub4 *colwidthbits) {
  ub8 total = header_bytes(num_cols);
  for (ub4 i = 0; i < num_cols; i++) total += region_bytes(size_num_rows, colwidthbits[i]);
  total += round64(4ull * bucket_count) + round64(4ull * probe_intile_size) +
           round64(4ull * size_num_rows);
  total += sizeof(vxlmqxop_columnproxy_t) + 20ull * num_cols;
  return round64(total);
}

ub1 *vxlmqxop_join_get_null_bv(vxlmqxop_join_dmemres_args_t *d, ub4 i) {
  if (i + 1 < d->num_cols_vxlmqxop_join_dmemres_args)
    return static_cast<ub1 *>(d->colptrs_vxlmqxop_join_dmemres_args[i + 1]);
  return reinterpret_cast<ub1 *>(d->buckets_vxlmqxop_join_dmemres_args);
}

bool vxlmqxop_join_entry_widths_fit(const vxlmqxra2_column_t &bucket,
                                    const vxlmqxra2_column_t &next, ub4 hw, const char *op,
                                    const char *holder) {
  if ((bucket.max_width_bits_vxlmqxra2_column + 7) / 8 == hw &&
      (next.max_width_bits_vxlmqxra2_column + 7) / 8 == hw)
    return true;
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "%s refused: table entries of %u bytes, and the %s bucket and next columns are %llu "
              "and %llu bits wide",
              op, hw, holder,
              static_cast<unsigned long long>(bucket.max_width_bits_vxlmqxra2_column),
              static_cast<unsigned long long>(next.max_width_bits_vxlmqxra2_column));
  return false;
}

ub4 vxlmqxop_ibc_build2_get_args_size() {
  return static_cast<ub4>(sizeof(vxlmqxop_ibc_build2_args_t));
}

ub1 vxlmqxop_ibc_build2_create_args(vxlmqxop_args_t *args, vxloqc_phyopt_t *phyopt) {
  vxlmqxop_ibc_build2_args_t *a = as_args(args);
  auto *jb = reinterpret_cast<vxloqc_jbuild_t *>(phyopt);
  vxlmrtms_t *al = args->allocator_vxlmqxop_args_t;
  const vxloqc_jbuild_ht_t &ht = jb->htout_vxloqc_jbuild_t;
  const ub4 nkeys = ht.kcount_vxloqc_jbuild_ht_t, nproj = ht.projcount_vxloqc_jbuild_ht_t;
  if ((nkeys > 0 && ht.kcol_vxloqc_jbuild_ht_t == nullptr) ||
      (nproj > 0 && ht.projcol_vxloqc_jbuild_ht_t == nullptr))
    return refuse("a key or projection list is missing");
  a->num_key_cols_vxlmqxop_ibc_build2_args = static_cast<ub2>(nkeys);
  a->num_proj_cols_vxlmqxop_ibc_build2_args = static_cast<ub2>(nproj);
  a->key_cols_vxlmqxop_ibc_build2_args =
      static_cast<ub2 *>(al->alloc_aligned_vxlmrtms_t(al, 2 * nkeys + 8, 8, "ibc_build:key_cols"));
  a->proj_cols_vxlmqxop_ibc_build2_args =
      static_cast<ub2 *>(al->alloc_aligned_vxlmrtms_t(al, 2 * nproj + 8, 8, "ibc_build:proj_cols"));
  a->colwidthbits_proj_cols_vxlmqxop_ibc_build2_args = static_cast<ub4 *>(
      al->alloc_aligned_vxlmrtms_t(al, 4 * nproj + 8, 8, "ibc_build:proj_col_widths"));
  a->ma_vxlmqxop_ibc_build2_args = {vxlmqxop_ma_alloc, vxlmqxop_ma_free, nullptr, nullptr, al};
  a->plan_key_ehs_vxlmqxop_ibc_build2_args = static_cast<vxlotp_ehs **>(
      al->alloc_aligned_vxlmrtms_t(al, 8 * nkeys + 8, 8, "ibc_build:key_ehs"));
  a->plan_proj_ehs_vxlmqxop_ibc_build2_args = static_cast<vxlotp_ehs **>(
      al->alloc_aligned_vxlmrtms_t(al, 8 * nproj + 8, 8, "ibc_build:proj_ehs"));
  for (ub4 i = 0; i < nkeys; i++) {
    const vxloqc_col_t *c = ht.kcol_vxloqc_jbuild_ht_t[i].ref_vxloqc_colref_t;
    if (c == nullptr) return refuse("a key names no column");
    a->key_cols_vxlmqxop_ibc_build2_args[i] = c->colid_vxloqc_col_t;
    a->plan_key_ehs_vxlmqxop_ibc_build2_args[i] =
        vxlmqxop_plan_enc_stack(c->enc_vxloqc_col_t, &a->ma_vxlmqxop_ibc_build2_args);
  }
  for (ub4 i = 0; i < nproj; i++) {
    const vxloqc_col_t *c =
        ht.projcol_vxloqc_jbuild_ht_t[i].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t;
    if (c == nullptr) return refuse("a projected column names no column");
    if (c->width_vxloqc_col_t == 0 || c->width_vxloqc_col_t > 8 * 4096)
      return refuse("a projected column's width");
    a->proj_cols_vxlmqxop_ibc_build2_args[i] = c->colid_vxloqc_col_t;
    a->plan_proj_ehs_vxlmqxop_ibc_build2_args[i] =
        vxlmqxop_plan_enc_stack(c->enc_vxloqc_col_t, &a->ma_vxlmqxop_ibc_build2_args);
    a->colwidthbits_proj_cols_vxlmqxop_ibc_build2_args[i] =
        c->width_vxloqc_col_t + (c->nullable_vxloqc_col_t ? 1 : 0);
  }
  const vxloqc_rcrc32params_t &p = jb->ht_rcrc32params_vxloqc_jbuild_t;
  if (vxlmpr_ibc_radix_geometry(p.stbitpos_vxloqc_rcrc32_t, p.numradixbits_vxloqc_rcrc32_t,
                                &a->mask_vxlmqxop_ibc_build2_args,
                                &a->shift_vxlmqxop_ibc_build2_args) != 0)
    return refuse("radix bits and start bit outside a 64-bit hash");
  const ub8 bkt = p.bktcount_vxloqc_rcrc32_t;
  if (bkt == 0 || bkt > 0xFFFFFFFFull / 4) return refuse("bucket count");
  if (vxlmpr_ibc_check_table(a->mask_vxlmqxop_ibc_build2_args, a->shift_vxlmqxop_ibc_build2_args, 8,
                             bkt) != 0)
    return refuse("the radix bits address more buckets than the table has");
  a->bucket_count_vxlmqxop_ibc_build2_args = bkt;
  const ub2 bid = ht.htcol_vxloqc_jbuild_ht_t[0].colid_vxloqc_col_t,
            nid = ht.htcol_vxloqc_jbuild_ht_t[1].colid_vxloqc_col_t;
  if (bid == 0 || nid == 0 || bid == nid) return refuse("hash-table column ids");
  a->bucket_colidx_vxlmqxop_ibc_build2_args = static_cast<ub2>(bid - 1);
  a->next_colidx_vxlmqxop_ibc_build2_args = static_cast<ub2>(nid - 1);
  const ub4 hw = (ht.htcol_vxloqc_jbuild_ht_t[1].width_vxloqc_col_t + 7) / 8;
  if (hw != 1 && hw != 2 && hw != 4) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Hash col width: %u - only 1, 2 or 4 bytes is expected!", hw);
    return 1;
  }
  a->htcolwidth_vxlmqxop_ibc_build2_args = static_cast<ub2>(hw);
  a->histsz_vxlmqxop_ibc_build2_args = static_cast<ub4>(hw * bkt);

  // The overflow's geometry: the first input column, the next operator's tile, the record's
  // output relation.
  if (phyopt->old_nip_vxloqc_phyopt_t == 0 || phyopt->old_ip_vxloqc_phyopt_t == nullptr ||
      phyopt->old_ip_vxloqc_phyopt_t[0] == nullptr)
    return refuse("no input column");
  if (phyopt->nop_vxloqc_phyopt_t == 0 || phyopt->op_vxloqc_phyopt_t == nullptr)
    return refuse("no output relation");
  const vxloqc_task_t *task = phyopt->tsk_vxloqc_phyopt_t;
  if (task == nullptr || task->opt_count_vxloqc_task_t < 2 ||
      task->execordr_optlist_vxloqc_task_t == nullptr ||
      task->execordr_optlist_vxloqc_task_t[1] == nullptr)
    return refuse("no operator follows the build in its task");
  // The table holds one partition: its rows begin with a partition's bound and end with its
  // flush. Reading by chunk windows, the first rows come with no bound at all.
  if (!vxlmqxop_task_reads_partitions(phyopt, "Hash-join build")) return 1;
  const vxloqc_phyopt_t *nextop = task->execordr_optlist_vxloqc_task_t[1];
  const vxloqc_col_t &c0 = phyopt->old_ip_vxloqc_phyopt_t[0]->col_vxloqc_relcol_t;
  const ub8 width = c0.width_vxloqc_col_t;
  if (width == 0) return refuse("the first input column has width 0");
  ub8 n = 0, s = 0;
  if (c0.subtype_vxloqc_col_t == VXLOQC_COL_SUBTYPE_HT_BKT) {
    // Only a build's record holds bucket parameters; another kind's may be shorter.
    if (nextop->type_vxloqc_phyopt_t != VXLOQC_PHYOPT_TYPE_JBUILD)
      return refuse("a bucket column as first input, and the next operator is no build");
    n = reinterpret_cast<const vxloqc_jbuild_t *>(nextop)
            ->ht_rcrc32params_vxloqc_jbuild_t.bktcount_vxloqc_rcrc32_t;
  } else {
    if (nextop->nop_vxloqc_phyopt_t == 0 || nextop->op_vxloqc_phyopt_t == nullptr)
      return refuse("the next operator has no output");
    n = nextop->op_vxloqc_phyopt_t[0].rainfo_vxloqc_intrel_t.ip_tile_rows_vxloqc_rainfo_t;
  }
  if (n > 0xFFFF) n = 0xFFFF;
  const ub8 z =
      c0.nullable_vxloqc_col_t && (c0.enc_vxloqc_col_t == nullptr ||
                                   c0.enc_vxloqc_col_t->type_vxloqc_enc_t != VXLOQC_ENC_TYPE_VARLEN)
          ? (n + 7) / 8
          : 0;
  if (c0.subtype_vxloqc_col_t == VXLOQC_COL_SUBTYPE_HT_BKT)
    s = (width * n + z + 7) / 8 * 8;
  else
    s = ((width * n + 7) / 8 + z + 7) / 8 * 8;
  ub8 probe_rows = 8 * s / width;
  if (probe_rows > 0xFFFF) probe_rows = 0xFFFF;
  a->probe_intile_size_vxlmqxop_ibc_build2_args = static_cast<ub4>(probe_rows);
  a->maxrowsperpart_vxlmqxop_ibc_build2_args =
      phyopt->op_vxloqc_phyopt_t[0].rainfo_vxloqc_intrel_t.op_tile_rows_vxloqc_rainfo_t;
  return 0;
}

namespace {

// The input and output the operator needs, and an output tile that holds the table.
ub1 check_shape(const vxlmqxop_args_t *args, const vxlmqxop_ibc_build2_args_t *a) {
  if (args->n_in_relacs_vxlmqxop_args_t != 1 || args->n_out_relacs_vxlmqxop_args_t != 1 ||
      args->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t == nullptr ||
      args->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t == nullptr)
    return refuse("needs one version-2 input and one version-2 output");
  const vxlmqxra2_t *out = args->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  const ub4 nout = out_columns(a);
  if (out->n_cols_vxlmqxra2 != nout || a->bucket_colidx_vxlmqxop_ibc_build2_args >= nout ||
      a->next_colidx_vxlmqxop_ibc_build2_args >= nout)
    return refuse("the output relation does not hold the projected and hash-table columns");
  const ub4 hw = a->htcolwidth_vxlmqxop_ibc_build2_args;
  const vxlmqxra2_column_t &bcol = out->cols_vxlmqxra2[a->bucket_colidx_vxlmqxop_ibc_build2_args];
  const vxlmqxra2_column_t &ncol = out->cols_vxlmqxra2[a->next_colidx_vxlmqxop_ibc_build2_args];
  if (bcol.buf_size_vxlmqxra2_column < a->histsz_vxlmqxop_ibc_build2_args ||
      ncol.buf_size_vxlmqxra2_column < static_cast<ub8>(hw) * out->n_rows_vxlmqxra2)
    return refuse("the output tile cannot hold the bucket or next column");
  // The probe reads the table at the width of the relation's hash-table columns.
  if (!vxlmqxop_join_entry_widths_fit(bcol, ncol, hw, "Hash-join build", "output relation's"))
    return 1;
  return 0;
}

// Plan column ids become input tile positions; an id no input column has cannot be copied.
ub1 map_projected(vxlmqxop_ibc_build2_args_t *a, const vxlmqxop_args_ra_t *inref,
                  const vxlmqxra2_t *out) {
  const vxlmqxra2_t *in = inref->ra2_vxlmqxop_args_ra_t;
  const ub4 nproj = a->num_proj_cols_vxlmqxop_ibc_build2_args;
  for (ub4 i = 0; i < nproj; i++) {
    const ub4 id = a->proj_cols_vxlmqxop_ibc_build2_args[i];
    const ub4 pos = vxlmqxop_input_slot(inref, id);
    if (pos == kVxlmqxopNoSlot) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Hash-join build: projected column id %u is in no input", id);
      return 1;
    }
    if (pos >= in->n_cols_vxlmqxra2) return refuse("a projected column's position");
    const ub8 w = in->cols_vxlmqxra2[pos].max_width_bits_vxlmqxra2_column;
    const ub4 oj = projected_out_slot(a, i);
    if (w == 0 ||
        (w + 7) / 8 * out->n_rows_vxlmqxra2 > out->cols_vxlmqxra2[oj].buf_size_vxlmqxra2_column)
      return refuse("a projected column does not fit its output column");
    a->proj_cols_vxlmqxop_ibc_build2_args[i] = static_cast<ub2>(pos);
    // The overflow stores values at the input's width.
    a->colwidthbits_proj_cols_vxlmqxop_ibc_build2_args[i] =
        static_cast<ub4>((w + 7) / 8 * 8) +
        (a->colwidthbits_proj_cols_vxlmqxop_ibc_build2_args[i] & 1u);
  }

  return 0;
}

// A host sends each chunk in the narrowest form that holds its values: the input gives the
// keys and projected columns of a narrower decimal, integer or dictionary-code chunk,
// and padded strings in a smaller slot or behind another length prefix, in their planned
// form, so the table's slots take them and a key hashes alike whatever form its chunk used.
// Variable-length strings are never projected into the table, and their keys hash from the
// window's lengths.
ub1 plan_input_widths(const vxlmqxop_ibc_build2_args_t *a, vxlmqxra2_t *in) {
  for (ub4 i = 0; i < a->num_proj_cols_vxlmqxop_ibc_build2_args; i++) {
    const vxlotp_ehs *e = a->plan_proj_ehs_vxlmqxop_ibc_build2_args[i];
    if (vxlmqxra2_la_width(e) == 0 &&
        vxlmqxra2_read_plan_whole_stack(in, a->proj_cols_vxlmqxop_ibc_build2_args[i], e) != RT_OK)
      return refuse("the input cannot give a projected column in its planned form");
  }
  for (ub4 i = 0; i < a->num_key_cols_vxlmqxop_ibc_build2_args; i++) {
    const vxlotp_ehs *e = a->plan_key_ehs_vxlmqxop_ibc_build2_args[i];
    if (vxlmqxra2_la_width(e) == 0 &&
        vxlmqxra2_read_plan_cid_stack(in, a->key_cols_vxlmqxop_ibc_build2_args[i], e, TRUE) !=
            RT_OK)
      return refuse("the input cannot give a key in its planned form");
    // A variable-length key's chunk of padded slots comes unpacked: it hashes from lengths.
    if (vxlmqxra2_la_width(e) != 0 && vxlmqxra2_read_plan_cid_string_layout(
                                          in, a->key_cols_vxlmqxop_ibc_build2_args[i], e) != RT_OK)
      return refuse("the input cannot give a key in its planned layout");
  }
  return 0;
}

// The input hashes its keys into a hash column of 4 or 8 bytes (*hslot, *hbytes).
ub1 input_hashing(vxlmqxop_ibc_build2_args_t *a, vxlmqxra2_t *in, ub4 *hslot_out, ub4 *hbytes_out) {
  const ub4 nkeys = a->num_key_cols_vxlmqxop_ibc_build2_args;
  vxlmqxra2_ext_keys_set_n_keys(in, nkeys);
  for (ub4 i = 0; i < nkeys; i++)
    if (vxlmqxra2_ext_setup_key(in, a->key_cols_vxlmqxop_ibc_build2_args[i]) != RT_OK)
      return refuse("a key column");
  if (vxlmqxra2_ext_setup_hashing(
          in, nkeys > 0 ? VXLOQC_HASH_FN_TYPE_WYHASH64 : VXLOQC_HASH_FN_TYPE_NOHASH) != RT_OK)
    return refuse("the input cannot hash its keys");
  const ub4 hslot = vxlmqxra2_ext_hashing_get_colid(in);
  if (hslot >= in->n_cols_vxlmqxra2) return refuse("no hash column");
  const ub8 hbits = in->cols_vxlmqxra2[hslot].max_width_bits_vxlmqxra2_column;
  if (hbits != 32 && hbits != 64) return refuse("hash width other than 4 or 8 bytes");
  const ub4 hbytes = static_cast<ub4>(hbits / 8);
  if (vxlmpr_ibc_check_table(a->mask_vxlmqxop_ibc_build2_args, a->shift_vxlmqxop_ibc_build2_args,
                             hbytes, a->bucket_count_vxlmqxop_ibc_build2_args) != 0)
    return refuse("the radix bits address more buckets than the table has");

  *hslot_out = hslot;
  *hbytes_out = hbytes;
  return 0;
}

// The shared row-id stack of the two hash-table columns, among the output's encodings.
void table_encodings(const vxlmqxop_ibc_build2_args_t *a, vxlmqxop_ibc_build2_state_t *st,
                     vxlmrtms_t *al) {
  const ub4 nout = out_columns(a);
  const ub4 hw = a->htcolwidth_vxlmqxop_ibc_build2_args;
  st->enc_vxlmqxop_ibc_build2_state = static_cast<vxlotp_ehs **>(
      al->alloc_aligned_vxlmrtms_t(al, 8 * nout + 8, 8, "ibc_build:enc"));
  for (ub4 i = 0; i < nout; i++) st->enc_vxlmqxop_ibc_build2_state[i] = nullptr;
  st->null_enc_vxlmqxop_ibc_build2_state = static_cast<vxlotp_ehs **>(
      al->alloc_aligned_vxlmrtms_t(al, 8 * nout + 8, 8, "ibc_build:null_enc"));
  for (ub4 i = 0; i < nout; i++) st->null_enc_vxlmqxop_ibc_build2_state[i] = nullptr;
  auto *rowid = static_cast<vxlotp_eh_rowid *>(
      al->alloc_aligned_vxlmrtms_t(al, sizeof(vxlotp_eh_rowid), 8, "ibc_build:rowid"));
  memset(rowid, 0, sizeof(*rowid));
  rowid->hdr_vxlotp_eh_rowid.type_vxlotp_eh = VXLOTP_ETYPE_ROWID;
  rowid->hdr_vxlotp_eh_rowid.has_nulls_vxlotp_eh = FALSE;
  rowid->width_vxlotp_eh_rowid = static_cast<ub2>(8 * hw);
  auto *ehs = static_cast<vxlotp_ehs *>(
      al->alloc_aligned_vxlmrtms_t(al, sizeof(vxlotp_ehs) + 8, 8, "ibc_build:rowid_ehs"));
  ehs->nenc_vxlotp_ehs = 1;
  ehs->padding_vxlotp_ehs = 0;
  ehs->width_vxlotp_ehs = 8 * hw;
  ehs->encs_vxlotp_ehs[0] = &rowid->hdr_vxlotp_eh_rowid;
  st->enc_vxlmqxop_ibc_build2_state[a->bucket_colidx_vxlmqxop_ibc_build2_args] = ehs;
  st->enc_vxlmqxop_ibc_build2_state[a->next_colidx_vxlmqxop_ibc_build2_args] = ehs;
}

// The overflow table the build turns to when the main table is full, sized from the plan.
ub1 overflow_table(vxlmqxop_ibc_build2_args_t *a, ub4 main_rows) {
  const ub4 nproj = a->num_proj_cols_vxlmqxop_ibc_build2_args;
  if (a->dmemresjoin_vxlmqxop_ibc_build2_args == nullptr) {
    ub8 rows = 3ull * (a->maxrowsperpart_vxlmqxop_ibc_build2_args > 0
                           ? a->maxrowsperpart_vxlmqxop_ibc_build2_args
                           : main_rows);
    if (rows == 0) rows = 1;
    if (rows > 0x7FFFFFFFull) return refuse("overflow rows");
    a->dmemresjoin_vxlmqxop_ibc_build2_args = new_overflow(
        static_cast<ub4>(rows), nproj, static_cast<ub4>(a->bucket_count_vxlmqxop_ibc_build2_args),
        a->probe_intile_size_vxlmqxop_ibc_build2_args,
        a->colwidthbits_proj_cols_vxlmqxop_ibc_build2_args);
    if (a->dmemresjoin_vxlmqxop_ibc_build2_args == nullptr)
      return refuse("no memory for the overflow table");
    vxlglog_log(
        VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
        "Size of the DRAM-overflow: %u rows, total-bytes = %llu, probe input tile size = %u, "
        "numcols = %u",
        static_cast<ub4>(rows),
        static_cast<unsigned long long>(
            a->dmemresjoin_vxlmqxop_ibc_build2_args->size_raw_bytes_vxlmqxop_join_dmemres_args),
        a->probe_intile_size_vxlmqxop_ibc_build2_args, nproj);
  }
  return 0;
}

}  // namespace

ub1 vxlmqxop_ibc_build2_open(vxlmqxop_args_t *args, void **state) {
  vxlmqxop_ibc_build2_args_t *a = as_args(args);
  vxlmrtms_t *sc = args->sc_alloc_vxlmqxop_args_t != nullptr ? args->sc_alloc_vxlmqxop_args_t
                                                             : args->allocator_vxlmqxop_args_t;
  *state = nullptr;
  if (const ub1 r = check_shape(args, a); r != 0) return r;
  vxlmqxop_args_ra_t *inref = &args->in_relacs_vxlmqxop_args_t[0];
  vxlmqxra2_t *in = inref->ra2_vxlmqxop_args_ra_t;
  vxlmqxra2_t *out = args->out_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  const ub4 hw = a->htcolwidth_vxlmqxop_ibc_build2_args;
  if (const ub1 r = map_projected(a, inref, out); r != 0) return r;
  if (const ub1 r = plan_input_widths(a, in); r != 0) return r;
  ub4 hslot = 0, hbytes = 0;
  if (const ub1 r = input_hashing(a, in, &hslot, &hbytes); r != 0) return r;

  vxlmpr_ctx_t *ctx = nullptr;
  vxlmpr_get_ctx(&ctx);
  const ub4 htype = hbytes == 4 ? 0 : 1, idxtype = hw == 1 ? 0 : hw == 2 ? 1 : 2;
  vxlmpr_ibc_build_fp fp = ctx != nullptr ? vxlmpr_ibc_build_fp_get(ctx, htype, idxtype) : nullptr;
  vxlmpr_ibc_build_fp ofp = ctx != nullptr ? vxlmpr_ibc_build_fp_get(ctx, htype, 2) : nullptr;
  if (fp == nullptr || ofp == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Hash-join build: no ibc_build kernel for htype=%u idxtype=%u", htype, idxtype);
    return 1;
  }

  auto *st = static_cast<vxlmqxop_ibc_build2_state_t *>(
      sc->alloc_aligned_vxlmrtms_t(sc, sizeof(vxlmqxop_ibc_build2_state_t), 64, "ibc_build:state"));
  memset(st, 0, sizeof(*st));
  st->pr_args_vxlmqxop_ibc_build2_state = static_cast<vxlmpr_ibc_build_args_t *>(
      sc->alloc_aligned_vxlmrtms_t(sc, sizeof(vxlmpr_ibc_build_args_t), 8, "ibc_build:pr_args"));
  memset(st->pr_args_vxlmqxop_ibc_build2_state, 0, sizeof(vxlmpr_ibc_build_args_t));
  st->in_ra2_vxlmqxop_ibc_build2_state = in;
  st->out_ra2_vxlmqxop_ibc_build2_state = out;
  st->fp_vxlmqxop_ibc_build2_state = fp;
  st->overflow_fp_vxlmqxop_ibc_build2_state = ofp;
  st->hashed_key_col_vxlmqxop_ibc_build2_state = static_cast<ub2>(hslot);
  st->hash_width_vxlmqxop_ibc_build2_state = hbytes;
  st->pr_args_vxlmqxop_ibc_build2_state->mask_vxlmpr_ibc_build_args_t =
      a->mask_vxlmqxop_ibc_build2_args;
  st->pr_args_vxlmqxop_ibc_build2_state->shift_vxlmpr_ibc_build_args_t =
      a->shift_vxlmqxop_ibc_build2_args;
  table_encodings(a, st, args->allocator_vxlmqxop_args_t);

  // The main table never numbers a row with the end marker of its entry width.
  ub4 main_rows = out->n_rows_vxlmqxra2;
  if (hw == 1 && main_rows > 255) main_rows = 255;
  if (hw == 2 && main_rows > 65535) main_rows = 65535;
  st->main_rows_vxlmqxop_ibc_build2_state = main_rows;
  a->maxrows_expected_vxlmqxop_ibc_build2_args = static_cast<sb4>(main_rows);
  if (const ub1 r = overflow_table(a, main_rows); r != 0) return r;
  a->dmemresjoin_vxlmqxop_ibc_build2_args->hash_width_vxlmqxop_join_dmemres_args = hbytes;
  *state = st;
  return 0;
}

namespace {

// The table's stack of projected column i: the input's, or, for a column the plan declares
// nullable whose current chunk says it has no NULLs, a copy that allows them (the table keeps
// the NULL bits of every chunk, and the probe picks its kernels by this stack). Null when no
// memory.
vxlotp_ehs *table_stack(const vxlmqxop_ibc_build2_args_t *a, vxlmqxop_ibc_build2_state_t *st, ub4 i,
                        vxlotp_ehs *enc) {
  const bool nullable = (a->colwidthbits_proj_cols_vxlmqxop_ibc_build2_args[i] & 1u) != 0;
  if (!nullable || vxlotp_ehs_has_nulls(enc)) return enc;
  vxlotp_ehs *&held = st->null_enc_vxlmqxop_ibc_build2_state[projected_out_slot(a, i)];
  boolean same = FALSE;
  if (held != nullptr && vxlotp_ehs_eq(&same, held, enc) == OK_VXLOCOT_RET && same) return held;
  vxlotp_ehs *copy = nullptr;
  if (vxlotp_ehs_cpy(&copy, enc, &VXLMRTM_DLCOMMON_CTX) != OK_VXLOCOT_RET || copy == nullptr)
    return nullptr;
  copy->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh = TRUE;
  vxlotp_ehs_destroy(held, &VXLMRTM_DLCOMMON_CTX);
  held = copy;
  return copy;
}

// New input encodings: the projected columns' must fit the table's slots; the output takes
// them, and its tile is fetched.
void on_new_encodings(vxlmqxop_ibc_build2_args_t *a, vxlmqxop_ibc_build2_state_t *st,
                      vxlmqxra2_read_info_t *info, vxlmqxop_status_t *status) {
  vxlmqxra2_t *in = st->in_ra2_vxlmqxop_ibc_build2_state;
  vxlmqxra2_t *out = st->out_ra2_vxlmqxop_ibc_build2_state;
  const ub4 nproj = a->num_proj_cols_vxlmqxop_ibc_build2_args;
  if (info->enc_vxlmqxra2_read_info != nullptr)
    for (ub4 i = 0; i < nproj; i++) {
      const ub4 e = a->proj_cols_vxlmqxop_ibc_build2_args[i];
      vxlotp_ehs *enc = info->enc_vxlmqxra2_read_info[e];
      if (!fits_table(enc, in->cols_vxlmqxra2[e].max_width_bits_vxlmqxra2_column)) {
        vxlglog_log(
            VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
            "Hash-join build: projected column %u holds %u-bit values, the table %llu-bit slots", i,
            enc != nullptr ? enc->width_vxlotp_ehs : 0u,
            static_cast<unsigned long long>(in->cols_vxlmqxra2[e].max_width_bits_vxlmqxra2_column));
        fail(st, "a projected column's values do not fit the table (strings must come padded)");
        break;
      }
      vxlotp_ehs *table = table_stack(a, st, i, enc);
      if (table == nullptr) {
        fail(st, "no memory for the table encodings");
        break;
      }
      st->enc_vxlmqxop_ibc_build2_state[projected_out_slot(a, i)] = table;
    }
  // The input hashes a string key under its chunk's collation: a chunk of another collation
  // than the plan's would file keys the plan's calls equal under other hashes.
  for (ub4 i = 0;
       info->enc_vxlmqxra2_read_info != nullptr && !st->failed_vxlmqxop_ibc_build2_state &&
       i < a->num_key_cols_vxlmqxop_ibc_build2_args;
       i++) {
    const ub4 slot = vxlmqxra2_ext_keys_get_ith_key_colid(in, i);
    const vxlotp_ehs *e =
        slot < in->n_cols_vxlmqxra2 ? info->enc_vxlmqxra2_read_info[slot] : nullptr;
    const vxlotp_ehs *planned = a->plan_key_ehs_vxlmqxop_ibc_build2_args[i];
    if (vxlmqxop_is_collation_planned(planned, e)) continue;
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Hash-join build: key %u's collation %u differs from the plan's %u", i,
                vxlotp_ehs_collation(e), vxlotp_ehs_collation(planned));
    fail(st, "a key's collation differs from the plan's");
  }
  if (st->failed_vxlmqxop_ibc_build2_state) {
    *status |= VXLMQXOP_STATUS_ERROR;
  } else if (vxlmqxra2_write_set_encoding(out, st->enc_vxlmqxop_ibc_build2_state, 0) != RT_OK)
    fail(st, "the output relation refuses the encodings");
  else {
    vxlmqxra2_write_get_tiles(out, &st->out_vxlmqxop_ibc_build2_state, 0);
    st->has_valid_partition_vxlmqxop_ibc_build2_state = TRUE;
    if (info->flush_out_vxlmqxra2_read_info) commit_partition(st);
  }
}

// A new partition: a fresh output tile holds its table, buckets cleared.
void start_partition(vxlmqxop_ibc_build2_args_t *a, vxlmqxop_ibc_build2_state_t *st) {
  vxlmqxra2_t *out = st->out_ra2_vxlmqxop_ibc_build2_state;
  vxlmpr_ibc_build_args_t *pr = st->pr_args_vxlmqxop_ibc_build2_state;
  vxlmqx_col_t *o = nullptr;
  vxlmqxra2_write_get_tiles(out, &o, 0);
  if (o == nullptr) {
    fail(st, "no output tile");
    return;
  }
  st->out_vxlmqxop_ibc_build2_state = o;
  pr->bucket_vxlmpr_ibc_build_args_t = o[a->bucket_colidx_vxlmqxop_ibc_build2_args].data_vxlmqx_col;
  pr->next_vxlmpr_ibc_build_args_t = o[a->next_colidx_vxlmqxop_ibc_build2_args].data_vxlmqx_col;
  memset(pr->bucket_vxlmpr_ibc_build_args_t, 0xFF, a->histsz_vxlmqxop_ibc_build2_args);
  for (ub4 i = 0; i < a->num_proj_cols_vxlmqxop_ibc_build2_args; i++) {
    vxlmqx_col_t *oc = &o[projected_out_slot(a, i)];
    const bool nullable = (a->colwidthbits_proj_cols_vxlmqxop_ibc_build2_args[i] & 1u) != 0;
    oc->has_nulls_vxlmqx_col = nullable ? TRUE : FALSE;
  }
  st->num_out_rows_vxlmqxop_ibc_build2_state = 0;
  st->dmem_resilient_mode_vxlmqxop_ibc_build2_state = FALSE;
  a->dmemresjoin_vxlmqxop_ibc_build2_args->curr_num_rows_vxlmqxop_join_dmemres_args = 0;
  vxlmqxra2_write_reset_shared_data(out);
  st->has_valid_partition_vxlmqxop_ibc_build2_state = TRUE;
}

// What the input's flags ask for: new encodings, a partition's end, a new partition.
void follow_flags(vxlmqxop_ibc_build2_args_t *a, vxlmqxop_ibc_build2_state_t *st,
                  vxlmqxra2_read_info_t *info, vxlmqxop_status_t *status) {
  if (info->reeval_encoding_vxlmqxra2_read_info) {
    on_new_encodings(a, st, info, status);
  } else if (info->flush_out_vxlmqxra2_read_info) {
    if (st->has_valid_partition_vxlmqxop_ibc_build2_state)
      commit_partition(st);
    else
      st->num_out_rows_vxlmqxop_ibc_build2_state = 0;
  }
  if (info->reset_state_vxlmqxra2_read_info && !st->failed_vxlmqxop_ibc_build2_state)
    start_partition(a, st);
}

// The tile's rows into the output tile's table, as many as it has room for (all of them, true);
// rows beyond switch the build to the overflow table, from row *s on, *m rows (false).
bool build_in_table(vxlmqxop_ibc_build2_args_t *a, vxlmqxop_ibc_build2_state_t *st,
                    vxlmqx_col_t *tile, ub1 *hashes, ub4 n, ub4 *s, ub4 *m,
                    vxlmqxop_status_t *status) {
  vxlmpr_ibc_build_args_t *pr = st->pr_args_vxlmqxop_ibc_build2_state;
  const ub4 main_rows = st->main_rows_vxlmqxop_ibc_build2_state;
  vxlmqx_col_t *o = st->out_vxlmqxop_ibc_build2_state;
  const ub4 before = static_cast<ub4>(st->num_out_rows_vxlmqxop_ibc_build2_state);
  const ub4 k = n < main_rows - before ? n : main_rows - before;
  if (k > 0) {
    pr->nrows_vxlmpr_ibc_build_args_t = k;
    pr->firstrow_vxlmpr_ibc_build_args_t = before;
    pr->inhashedkey_vxlmpr_ibc_build_args_t = hashes;
    const ub1 r = st->fp_vxlmqxop_ibc_build2_state(pr);
    if (r != 0) {
      *status |= vxlmqxop_status_from_kernel(r);
      fail(st, "the build kernel failed");
      return true;
    }
    copy_projected(a, st, tile, 0, k, before, [&](ub4 i, ub1 **data, ub1 **nbv, ub4 *nstart) {
      vxlmqx_col_t *oc = &o[projected_out_slot(a, i)];
      *data = oc->data_vxlmqx_col;
      *nbv = oc->has_nulls_vxlmqx_col ? oc->nullbitvec_vxlmqx_col : nullptr;
      *nstart = oc->nullbitvec_startidx_vxlmqx_col;
    });
    st->num_out_rows_vxlmqxop_ibc_build2_state += static_cast<sb4>(k);
  }
  if (k == n) return true;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
              "Max rows for Build output RAv2 is incorrect: build-rows-observed = %u, QComp/QEF "
              "value = %u, Now "
              "switching to DMEM-resilient join...",
              before + n, main_rows);
  st->dmem_resilient_mode_vxlmqxop_ibc_build2_state = TRUE;
  vxlmqxop_join_dmemres_args_t *d = a->dmemresjoin_vxlmqxop_ibc_build2_args;
  vxlmqxra2_write_set_shared_data(st->out_ra2_vxlmqxop_ibc_build2_state, d);
  pr->next_vxlmpr_ibc_build_args_t = d->next_overflow_vxlmqxop_join_dmemres_args;
  pr->bucket_vxlmpr_ibc_build_args_t = d->buckets_vxlmqxop_join_dmemres_args;
  memset(d->buckets_vxlmqxop_join_dmemres_args, 0xFF,
         4ull * d->bucket_count_vxlmqxop_join_dmemres_args);
  *s = k;
  *m = n - k;
  return false;
}

// Rows s .. s + m - 1 of the tile into the overflow table, grown as needed.
void build_in_overflow(vxlmqxop_ibc_build2_args_t *a, vxlmqxop_ibc_build2_state_t *st,
                       vxlmqx_col_t *tile, ub1 *hashes, ub4 s, ub4 m, vxlmqxop_status_t *status) {
  vxlmpr_ibc_build_args_t *pr = st->pr_args_vxlmqxop_ibc_build2_state;
  if (!check_and_resize_overflow(a, st, m)) {
    *status |= VXLMQXOP_STATUS_ERROR;
    fail(st, "the overflow table cannot grow");
    return;
  }
  vxlmqxop_join_dmemres_args_t *d = a->dmemresjoin_vxlmqxop_ibc_build2_args;
  const ub4 first = d->curr_num_rows_vxlmqxop_join_dmemres_args;
  pr->nrows_vxlmpr_ibc_build_args_t = m;
  pr->firstrow_vxlmpr_ibc_build_args_t = first;
  pr->inhashedkey_vxlmpr_ibc_build_args_t =
      hashes + static_cast<ub8>(st->hash_width_vxlmqxop_ibc_build2_state) * s;
  const ub1 r = st->overflow_fp_vxlmqxop_ibc_build2_state(pr);
  if (r != 0) {
    *status |= vxlmqxop_status_from_kernel(r);
    fail(st, "the overflow build kernel failed");
    return;
  }
  copy_projected(a, st, tile, s, m, first, [&](ub4 i, ub1 **data, ub1 **nbv, ub4 *nstart) {
    *data = static_cast<ub1 *>(d->colptrs_vxlmqxop_join_dmemres_args[i]);
    *nbv = (a->colwidthbits_proj_cols_vxlmqxop_ibc_build2_args[i] & 1u)
               ? vxlmqxop_join_get_null_bv(d, i)
               : nullptr;
    *nstart = 0;
  });
  st->num_out_rows_vxlmqxop_ibc_build2_state += static_cast<sb4>(m);
  d->curr_num_rows_vxlmqxop_join_dmemres_args += m;
}

}  // namespace

vxlmqxop_status_t vxlmqxop_ibc_build2_produce(vxlmqxop_args_t *args, void *state) {
  vxlmqxop_ibc_build2_args_t *a = as_args(args);
  auto *st = static_cast<vxlmqxop_ibc_build2_state_t *>(state);
  vxlmqxra2_t *in = st->in_ra2_vxlmqxop_ibc_build2_state;
  vxlmqx_col_t *tile = nullptr;
  auto flags = [&](vxlmqxra2_read_info_t *info, vxlmqxop_status_t *status) {
    if (!st->failed_vxlmqxop_ibc_build2_state) follow_flags(a, st, info, status);
  };
  // The yield tile is committed: the next call starts on the tile after it.
  auto on_yield = [&](vxlmqxra2_read_info_t *, vxlmqxop_status_t *) { vxlmqxra2_read_commit(in); };
  auto on_rows = [&](vxlmqxra2_read_info_t *info, vxlmqxop_status_t *status) {
    const ub4 n = info->n_rows_vxlmqxra2_read_info;
    if (st->failed_vxlmqxop_ibc_build2_state || n == 0 || tile == nullptr) return;
    if (!st->has_valid_partition_vxlmqxop_ibc_build2_state ||
        st->pr_args_vxlmqxop_ibc_build2_state->bucket_vxlmpr_ibc_build_args_t == nullptr) {
      fail(st, "rows arrived outside a partition");
      return;
    }
    ub1 *hashes = tile[st->hashed_key_col_vxlmqxop_ibc_build2_state].data_vxlmqx_col;
    ub4 s = 0, m = n;
    const bool done = !st->dmem_resilient_mode_vxlmqxop_ibc_build2_state &&
                      build_in_table(a, st, tile, hashes, n, &s, &m, status);
    if (!done) build_in_overflow(a, st, tile, hashes, s, m, status);
  };
  return vxlmqxop_read_loop(in, &tile, nullptr, flags, on_yield, on_rows,
                            [&] { return st->failed_vxlmqxop_ibc_build2_state != FALSE; });
}

ub1 vxlmqxop_ibc_build2_close(vxlmqxop_args_t *args, void *state) {
  vxlmqxop_ibc_build2_args_t *a = as_args(args);
  auto *st = static_cast<vxlmqxop_ibc_build2_state_t *>(state);
  if (st != nullptr && st->null_enc_vxlmqxop_ibc_build2_state != nullptr)
    for (ub4 i = 0; i < out_columns(a); i++) {
      vxlotp_ehs_destroy(st->null_enc_vxlmqxop_ibc_build2_state[i], &VXLMRTM_DLCOMMON_CTX);
      st->null_enc_vxlmqxop_ibc_build2_state[i] = nullptr;
    }
  if (a->dmemresjoin_vxlmqxop_ibc_build2_args != nullptr)
    vxlmrtm_free(a->dmemresjoin_vxlmqxop_ibc_build2_args);
  a->dmemresjoin_vxlmqxop_ibc_build2_args = nullptr;
  return 0;
}

ub1 vxlmqxop_ibc_build2_reset_state(vxlmqxop_args_t *, void *state) {
  if (state != nullptr)
    static_cast<vxlmqxop_ibc_build2_state_t *>(state)->num_out_rows_vxlmqxop_ibc_build2_state = 0;
  return 0;
}

const vxlmqxop_t vxlmqxop_ibc_build2 = {
    VXLMQXOP_TYPE_IBC_JOIN_BUILD2,   vxlmqxop_ibc_build2_open,
    vxlmqxop_ibc_build2_produce,     vxlmqxop_ibc_build2_close,
    vxlmqxop_ibc_build2_create_args, vxlmqxop_ibc_build2_get_args_size,
    vxlmqxop_ibc_build2_reset_state,
};
