#include "qexec/access_v1/v1_read_accessor.h"

#include <cstring>

#include "base/logging.h"
#include "base/memory.h"
#include "kernel_framework/tile_column.h"
#include "qexec/access_v1/v1_accessor_master.h"
#include "qexec/access_v1/v1_accessor_platform.h"

namespace {

int refuse(const char *what, long long value) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Version-1 read accessor refused: %s (%lld)", what,
              value);
  return RT_ERR_BADPARAM;
}

inline vxlmqxra_read_t *as_read(vxlmqxra_t *ra) {
  return reinterpret_cast<vxlmqxra_read_t *>(ra);
}

// The NULL bits of the rows a gather kept, in the order it kept them: row k of the compacted
// tile is row sel[k] of the window's tile, whose bits start at start in the backward bitmap
// bits. out is the end of a backward bitmap of at least n bits.
void gather_null_bits(ub1 *out, const ub1 *bits, ub8 start, const ub4 *sel, ub4 n) {
  memset(out - (n + 7) / 8, 0, (n + 7) / 8);
  for (ub4 k = 0; k < n; k++)
    if (vxlmqxra2_bv_bittest(bits, start + sel[k])) vxlmqxra2_bv_bitset(out, k);
}

}  // namespace

int vxlmqxra_read_create(vxlmqxra_t **ra, vxlmqxrm_t *master, vxlmdlq_tk_t *tracker, ub4 n_rows,
                         ub4 n_buffers, ub1 phase) {
  *ra = nullptr;
  if (n_rows == 0) return refuse("tile rows", 0);
  const int rc = vxlmqxra_check_sizes(n_rows, n_buffers, 8);
  if (rc != RT_OK) return rc;
  auto *r = static_cast<vxlmqxra_read_t *>(vxlmrtm_malloc(sizeof(vxlmqxra_read_t)));
  if (r == nullptr) return RT_ERR_MEM;
  memset(r, 0, sizeof(*r));
  if (vxlmqxra_init(&r->base_vxlmqxra_read, master, n_rows, static_cast<ub2>(n_buffers), phase,
                    tracker, vxlmqxra_read_destroy, vxlmqxra_read_get_in_tiles,
                    vxlmqxra_common_get_tiles_not_implemented, vxlmqxra_read_commit_in,
                    vxlmqxra_common_commit_out_not_implemented, vxlmqxra_read_start,
                    vxlmqxra_read_config_mem_transfer,
                    vxlmqxra_common_get_max_part_rows) != RT_OK) {
    vxlmrtm_free(r);
    return RT_ERR_MEM;
  }
  if (vxlmqxra_plat_create(&r->base_vxlmqxra_read) != RT_OK) {
    vxlmqxra_read_destroy(&r->base_vxlmqxra_read);
    return RT_ERR_MEM;
  }
  r->is_cnkv_bdry_vxlmqxra_read = 0;
  r->nulls_vxlmqxra_read = nullptr;
  r->null_start_vxlmqxra_read = nullptr;
  r->lens_vxlmqxra_read = nullptr;
  r->gathered_nulls_vxlmqxra_read = nullptr;
  *ra = &r->base_vxlmqxra_read;
  return RT_OK;
}

int vxlmqxra_read_start(vxlmqxra_t *ra) {
  const ub4 nc = ra->n_cols_vxlmqxra_t, nb = ra->n_buffers_vxlmqxra_t;
  // Every tile buffer comes from the bounded scratch allocator, which would stop the process
  // when it runs out: the sum is checked first.
  const int rc = vxlmqxra_check_tile_buffers(ra);
  if (rc != RT_OK) return rc;
  vxlmrtms_t *sa = ra->master_vxlmqxra_t->allocator_vxlmqxrm_t;
  ra->buffers_vxlmqxra_t = static_cast<void **>(ra->allocator_vxlmqxra_t->alloc_aligned_vxlmrtms_t(
      ra->allocator_vxlmqxra_t, static_cast<ub4>(sizeof(void *) * (nc * nb + 1)), 8,
      "rav1:read:buffers"));
  for (ub4 j = 0; j < nc; j++) {
    vxlmqxra_column_t *c = vxlmqxra_get_column(ra, j);
    const ub8 size = vxlmqxra_bytes(c->max_col_bits_vxlmqxra_column_t, ra->n_rows_vxlmqxra_t);
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                "tile size %llu, nrows %u, col width %d, nbuffs %d, col# %u",
                static_cast<unsigned long long>(size), ra->n_rows_vxlmqxra_t,
                static_cast<int>(c->max_col_bits_vxlmqxra_column_t), static_cast<int>(nb), nc);
    for (ub4 i = 0; i < nb; i++) {
      void *buf = sa->alloc_aligned_vxlmrtms_t(sa, static_cast<ub4>(size == 0 ? 8 : size), 8,
                                               "rav1:read:tile");
      memset(buf, 0, size == 0 ? 8 : size);
      c->buffers_vxlmqxra_column_t[i] = buf;
      ra->buffers_vxlmqxra_t[j + nc * i] = buf;
    }
  }
  for (ub4 i = 0; i < nb; i++)
    vxlmqxra_plat_prepare_buffer(ra, static_cast<vxlmqxra_bid_t>(i), VXLMQXRA_ACCESS_PATH_READ);
  ra->ret_ehs_vxlmqxra_t =
      static_cast<vxlotp_ehs **>(ra->allocator_vxlmqxra_t->alloc_aligned_vxlmrtms_t(
          ra->allocator_vxlmqxra_t, static_cast<ub4>(sizeof(vxlotp_ehs *) * (nc + 1)), 8,
          "rav1:read:encs"));
  memset(ra->ret_ehs_vxlmqxra_t, 0, sizeof(vxlotp_ehs *) * (nc + 1));
  vxlmqxra_read_t *r = as_read(ra);
  r->nulls_vxlmqxra_read = static_cast<ub1 **>(ra->allocator_vxlmqxra_t->alloc_aligned_vxlmrtms_t(
      ra->allocator_vxlmqxra_t, static_cast<ub4>(sizeof(ub1 *) * (nc + 1)), 8, "rav1:read:nulls"));
  r->null_start_vxlmqxra_read =
      static_cast<ub4 *>(ra->allocator_vxlmqxra_t->alloc_aligned_vxlmrtms_t(
          ra->allocator_vxlmqxra_t, static_cast<ub4>(sizeof(ub4) * (nc + 1)), 8,
          "rav1:read:null_start"));
  memset(r->nulls_vxlmqxra_read, 0, sizeof(ub1 *) * (nc + 1));
  memset(r->null_start_vxlmqxra_read, 0, sizeof(ub4) * (nc + 1));
  // Length arrays and value offsets of variable-length columns, filled by the platform layer.
  r->lens_vxlmqxra_read = static_cast<ub1 **>(ra->allocator_vxlmqxra_t->alloc_aligned_vxlmrtms_t(
      ra->allocator_vxlmqxra_t, static_cast<ub4>(sizeof(ub1 *) * (nc + 1)), 8, "rav1:read:lens"));
  memset(r->lens_vxlmqxra_read, 0, sizeof(ub1 *) * (nc + 1));
  if (ra->bvgather_ext_vxlmqxra_t.is_enabled) {
    const ub4 bytes = static_cast<ub4>((vxlmqxra_bytes(1, ra->n_rows_vxlmqxra_t) + 7) & ~7ull);
    r->gathered_nulls_vxlmqxra_read =
        static_cast<ub1 **>(ra->allocator_vxlmqxra_t->alloc_aligned_vxlmrtms_t(
            ra->allocator_vxlmqxra_t, static_cast<ub4>(sizeof(ub1 *) * (nc * nb + 1)), 8,
            "rav1:read:gathered_nulls"));
    for (ub4 i = 0; i < nc * nb; i++)
      r->gathered_nulls_vxlmqxra_read[i] =
          static_cast<ub1 *>(ra->allocator_vxlmqxra_t->alloc_aligned_vxlmrtms_t(
              ra->allocator_vxlmqxra_t, bytes == 0 ? 8 : bytes, 8, "rav1:read:gathered_null")) +
          bytes;
  }
  auto *offs = static_cast<ub8 *>(ra->allocator_vxlmqxra_t->alloc_aligned_vxlmrtms_t(
      ra->allocator_vxlmqxra_t, static_cast<ub4>(sizeof(ub8) * 2 * (nc + 1)), 8,
      "rav1:read:var_off"));
  memset(offs, 0, sizeof(ub8) * 2 * (nc + 1));
  auto *plat = static_cast<vxlmqxra_plat_posix_t *>(ra->platform_vxlmqxra_t);
  plat->lens_vxlmqxra_plat_posix_t = r->lens_vxlmqxra_read;
  plat->var_off_vxlmqxra_plat_posix_t = offs;
  plat->var_tile_vxlmqxra_plat_posix_t = offs + nc + 1;
  return RT_OK;
}

vxlmqxra_bid_t vxlmqxra_read_get_in_tiles(vxlmqxra_t *ra, void **buffers,
                                          vxlmqxra_info_in_t *info) {
  vxlmqxra_read_t *r = as_read(ra);
  const ub4 nc = ra->n_cols_vxlmqxra_t, nb = ra->n_buffers_vxlmqxra_t;
  const ub1 b = ra->current_buffer_vxlmqxra_t;
  memcpy(buffers, &ra->buffers_vxlmqxra_t[nc * b], sizeof(void *) * nc);
  info->nulls_vxlmqxra_info_in_t = nullptr;
  info->null_start_vxlmqxra_info_in_t = nullptr;
  info->lens_vxlmqxra_info_in_t = nullptr;
  auto no_rows = [&](boolean yield) {
    info->n_rows_vxlmqxra_info_in_t = 0;
    info->enc_changed_vxlmqxra_info_in_t = FALSE;
    info->chunk_bound_vxlmqxra_info_in_t = FALSE;
    info->part_bound_vxlmqxra_info_in_t = FALSE;
    info->end_of_data_vxlmqxra_info_in_t = FALSE;
    info->yield_point_vxlmqxra_info_in_t = yield;
    return static_cast<vxlmqxra_bid_t>(0);
  };
  info->yield_point_vxlmqxra_info_in_t = FALSE;
  if (ra->master_vxlmqxra_t->access_type_vxlmqxrm_t == VXLOQC_TASKSCHED_INTERLEAVED) {
    const ub4 k = ra->it_count_vxlmqxra_t + 1;
    const bool yield = k % (nb + 1u) == 0;
    ra->it_count_vxlmqxra_t = k;
    if (r->is_cnkv_bdry_vxlmqxra_read && b != 0 && !yield) {
      // After a window boundary in mid-ring the operator yields at once.
      ra->current_buffer_vxlmqxra_t = static_cast<ub1>((b + 1) % nb);
      r->is_cnkv_bdry_vxlmqxra_read = 0;
      return no_rows(TRUE);
    }
    r->is_cnkv_bdry_vxlmqxra_read = 0;
    if (yield) return no_rows(TRUE);
  } else {
    ra->it_count_vxlmqxra_t++;
  }
  vxlmqxra_plat_info_t plat =
      vxlmqxra_plat_provide_buffers(ra, static_cast<vxlmqxra_bid_t>(b), buffers);
  if (plat.end_of_data)
    for (ub4 j = 0; j < nc; j++) buffers[j] = nullptr;
  if (plat.cnkv == nullptr && !plat.end_of_data) {
    // A partition's end: the writer behind the operator hands out its next tile at this call,
    // and a reader gathering by its bits pairs its tiles with them by position, so the ring
    // moves on alike.
    ra->current_buffer_vxlmqxra_t = static_cast<ub1>((b + 1) % nb);
    return no_rows(TRUE);
  }
  info->n_rows_vxlmqxra_info_in_t = plat.nrows;
  ra->prows_vxlmqxra_t += plat.nrows;
  info->enc_changed_vxlmqxra_info_in_t = FALSE;
  info->end_of_data_vxlmqxra_info_in_t = plat.end_of_data;
  info->part_bound_vxlmqxra_info_in_t = plat.part_bound;
  info->chunk_bound_vxlmqxra_info_in_t = plat.chunk_bound;
  info->part_id_vxlmqxra_info_in_t =
      plat.cnkv != nullptr ? plat.cnkv->part_id_vxlmdlq_cnkv : VXLMQXRA_PID_NONE;
  if (plat.end_of_data) {
    info->enc_vxlmqxra_info_in_t = nullptr;
  } else {
    info->enc_vxlmqxra_info_in_t = ra->ret_ehs_vxlmqxra_t;
    info->lens_vxlmqxra_info_in_t = r->lens_vxlmqxra_read;
    if (plat.chunk_bound || plat.part_bound) {
      // A chunk whose stacks differ from the last one's, if only in a NULL flag, is an encoding
      // change: the writer behind the operator must not put its rows into an open chunk whose
      // header says otherwise.
      for (ub4 j = 0; j < nc; j++) {
        const vxlmqxra_column_t *c = vxlmqxra_get_column(ra, j);
        const ub4 col = c->column_vxlmqxra_column_t;
        if (c->type_vxlmqxra_column_t != VXLMQXRA_COLUMN_TYPE_COL ||
            col >= plat.cnkv->ncols_vxlmdlq_cnkv)
          continue;
        vxlotp_ehs *e = plat.cnkv->enc_vxlmdlq_cnkv[col];
        boolean same = FALSE;
        if (ra->ret_ehs_vxlmqxra_t[j] != e &&
            (vxlotp_ehs_eq_nulls(&same, ra->ret_ehs_vxlmqxra_t[j], e) != OK_VXLOCOT_RET || !same))
          info->enc_changed_vxlmqxra_info_in_t = TRUE;
        ra->ret_ehs_vxlmqxra_t[j] = e;
      }
    }
    // Plain tiles point into the window, so its NULL bitmaps serve the tile as they are; a
    // gathered tile is a compacted copy, whose NULL bits are compacted alike. Whole-partition
    // tiles are copies whose rows the bitmaps no longer match.
    if (!ra->rand_access_ext_vxlmqxra_t.is_enabled && r->nulls_vxlmqxra_read != nullptr) {
      const auto *p = static_cast<const vxlmqxra_plat_posix_t *>(ra->platform_vxlmqxra_t);
      const ub4 progress = p->cur_cnkv_prog_vxlmqxra_plat_posix_t;
      const bool gathered = ra->bvgather_ext_vxlmqxra_t.is_enabled;
      for (ub4 j = 0; j < nc; j++) {
        const vxlmqxra_column_t *c = vxlmqxra_get_column(ra, j);
        const ub4 col = c->column_vxlmqxra_column_t;
        r->nulls_vxlmqxra_read[j] = nullptr;
        if (c->type_vxlmqxra_column_t != VXLMQXRA_COLUMN_TYPE_COL ||
            col >= plat.cnkv->ncols_vxlmdlq_cnkv)
          continue;
        const vxlotp_ehs *e = plat.cnkv->enc_vxlmdlq_cnkv[col];
        if (!vxlotp_ehs_has_nulls(e)) continue;
        const ub1 *bits = plat.cnkv->nullbitvec_vxlmdlq_cnkv[col];
        if (bits == nullptr) continue;
        const ub8 start = ub8{plat.cnkv->nullbitvec_startidx_vxlmdlq_cnkv[col]} + progress;
        if (!gathered) {
          r->nulls_vxlmqxra_read[j] = const_cast<ub1 *>(bits);
          r->null_start_vxlmqxra_read[j] = static_cast<ub4>(start);
          continue;
        }
        ub1 *out = r->gathered_nulls_vxlmqxra_read[j + nc * b];
        gather_null_bits(out, bits, start, p->selrows_vxlmqxra_plat_posix_t,
                         p->numselrows_vxlmqxra_plat_posix_t);
        r->nulls_vxlmqxra_read[j] = out;
        r->null_start_vxlmqxra_read[j] = 0;
      }
      info->nulls_vxlmqxra_info_in_t = r->nulls_vxlmqxra_read;
      info->null_start_vxlmqxra_info_in_t = r->null_start_vxlmqxra_read;
    }
  }
  ra->current_buffer_vxlmqxra_t = static_cast<ub1>((b + 1) % nb);
  return static_cast<vxlmqxra_bid_t>(ra->events_vxlmqxra_t[b]);
}

void vxlmqxra_read_commit_in(vxlmqxra_t *ra, vxlmqxra_bid_t bid) {
  ub1 bdry = 0;
  vxlmqxra_plat_release_buffers(ra, bid, VXLMQXRA_ACCESS_PATH_READ, &bdry);
  as_read(ra)->is_cnkv_bdry_vxlmqxra_read = bdry;
}

ub1 vxlmqxra_read_config_mem_transfer(vxlmqxra_t *ra, vxlmqxra_bid_t bid,
                                      vxlmqxra_access_path_t path) {
  if (path != VXLMQXRA_ACCESS_PATH_READ) return 0;
  vxlmqxra_plat_config_mem_transfer(ra, bid);
  return 1;
}

ub1 vxlmqxra_read_bv_config_mem_transfer(vxlmqxra_t *ra, vxlmqxra_bid_t bid,
                                         vxlmqxra_access_path_t path) {
  if (path != VXLMQXRA_ACCESS_PATH_READ) return 0;
  vxlmqxra_plat_config_mem_transfer_bv_gather(ra, bid, path);
  vxlmqxra_plat_config_mem_transfer(ra, bid);
  return 1;
}

void vxlmqxra_read_destroy(vxlmqxra_t *ra) {
  vxlmqxra_plat_destroy(ra);
  vxlmqxra_common_destroy_columns(ra);
  vxlmqxra_cleanup(ra);
  vxlmrtm_free(ra);
}

int vxlmqxra_setup_bvgather(vxlmqxra_t *ra, vxlmqxra_t *bv_src, ub1 cid) {
  if (bv_src == nullptr || cid == 0) return refuse("bit-vector source", cid);
  ra->bvgather_ext_vxlmqxra_t.is_enabled = TRUE;
  ra->bvgather_ext_vxlmqxra_t.bv_src = bv_src;
  ra->bvgather_ext_vxlmqxra_t.cid = static_cast<ub1>(cid - 1);
  ra->act_exts_vxlmqxra_t |= VXLMQXRA_EXT_BVGATHER;
  ra->conf_mem_trans_vxlmqxra_t = vxlmqxra_read_bv_config_mem_transfer;
  return RT_OK;
}

int vxlmqxra_setup_htinput(vxlmqxra_t *ra, vxlmqxra_t *ht_src) {
  if (ht_src == nullptr) return refuse("hash-table source", 0);
  ra->htinput_ext_vxlmqxra_t.is_enabled = TRUE;
  ra->htinput_ext_vxlmqxra_t.ht_src = ht_src;
  ra->rand_access_ext_vxlmqxra_t.is_enabled = TRUE;
  ra->rand_access_ext_vxlmqxra_t.granularity = VXLMQXRA_GRANULARITY_PARTITION;
  ra->act_exts_vxlmqxra_t |= VXLMQXRA_EXT_HTINPUT | VXLMQXRA_EXT_RAND_ACC;
  ra->get_in_tiles_vxlmqxra_t = vxlmqxra_read_ht_get_in_tiles;
  ra->commit_in_vxlmqxra_t = vxlmqxra_read_ht_commit_in;
  ra->start_vxlmqxra_t = vxlmqxra_read_ht_start;
  ra->n_rows_vxlmqxra_t = 0;
  return RT_OK;
}

int vxlmqxra_read_ht_start(vxlmqxra_t *ra) {
  const sb4 rows = ra->get_max_part_rows_vxlmqxra_t(ra);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "Max rows %d, buffers %u", rows,
              static_cast<unsigned>(ra->n_buffers_vxlmqxra_t));
  // -1 means the tracker cannot tell, not 4 billion rows.
  if (rows <= 0) return refuse("the largest partition's row count is not known", rows);
  ra->n_rows_vxlmqxra_t = static_cast<ub4>(rows);
  // The selection array behind the platform record was sized for 0 rows at creation.
  vxlmqxra_plat_destroy(ra);
  if (vxlmqxra_plat_create(ra) != RT_OK) return RT_ERR_MEM;
  auto *map = static_cast<vxlmqxra_ext_htinput_bid_map_t *>(
      ra->allocator_vxlmqxra_t->alloc_aligned_vxlmrtms_t(
          ra->allocator_vxlmqxra_t,
          static_cast<ub4>(sizeof(vxlmqxra_ext_htinput_bid_map_t) * ra->n_buffers_vxlmqxra_t), 8,
          "rav1:ht:bidmap"));
  memset(map, 0xFF, sizeof(vxlmqxra_ext_htinput_bid_map_t) * ra->n_buffers_vxlmqxra_t);
  ra->htinput_ext_vxlmqxra_t.bidmap = map;
  // Column slots were made with 0 rows per buffer; the tile now holds a whole partition.
  for (ub4 j = 0; j < ra->n_cols_vxlmqxra_t; j++)
    vxlmqxra_get_column(ra, j)->rows_per_buf_vxlmqxra_column_t = ra->n_rows_vxlmqxra_t;
  return vxlmqxra_read_start(ra);
}

vxlmqxra_bid_t vxlmqxra_read_ht_get_in_tiles(vxlmqxra_t *ra, void **buffers,
                                             vxlmqxra_info_in_t *info) {
  const ub1 b = ra->current_buffer_vxlmqxra_t;
  const vxlmqxra_bid_t bid = vxlmqxra_read_get_in_tiles(ra, buffers, info);
  vxlmqxra_t *ht = ra->htinput_ext_vxlmqxra_t.ht_src;
  vxlmqxra_info_in_t local = {};
  const vxlmqxra_bid_t ht_bid =
      ht->get_in_tiles_vxlmqxra_t(ht, buffers + ra->n_cols_vxlmqxra_t, &local);
  ra->htinput_ext_vxlmqxra_t.bidmap[b].read_event = bid;
  ra->htinput_ext_vxlmqxra_t.bidmap[b].ht_bid = ht_bid;
  return bid;
}

void vxlmqxra_read_ht_commit_in(vxlmqxra_t *ra, vxlmqxra_bid_t bid) {
  vxlmqxra_read_commit_in(ra, bid);
  vxlmqxra_t *ht = ra->htinput_ext_vxlmqxra_t.ht_src;
  for (ub4 i = 0; i < ra->n_buffers_vxlmqxra_t; i++) {
    vxlmqxra_ext_htinput_bid_map_t *e = &ra->htinput_ext_vxlmqxra_t.bidmap[i];
    if (e->read_event != bid) continue;
    ht->commit_in_vxlmqxra_t(ht, e->ht_bid);
    e->read_event = -1;
  }
}
