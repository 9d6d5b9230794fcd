#include <cstddef>
#include <cstring>

#include "base/assertions.h"
#include "base/logging.h"
#include "qexec/access/accessor_platform.h"
#include "qexec/access/write_accessor.h"

namespace {

inline vxlmqxra2_dmem_write_t *as_dmem(vxlmqxra2_t *ra) {
  return reinterpret_cast<vxlmqxra2_dmem_write_t *>(ra);
}
inline ub4 slice_bytes(const vxlmqxra2_t *ra) {
  return (ra->n_rows_vxlmqxra2 + 7) / 8;
}

// The tile the writer works on: the in ring's head for a sharer, otherwise the ring entry at
// cur_idx.
vxlmqxra2_tile_t *held_tile(vxlmqxra2_t *ra) {
  if (ra->sharing_vxlmqxra2.is_remote_get)
    return static_cast<vxlmqxra2_tile_t *>(vxlmqxra2_rb_get_head(ra->sharing_vxlmqxra2.in_rb));
  return static_cast<vxlmqxra2_tile_t *>(vxlmqxra2_rb_peak_fast(ra->buffers_vxlmqxra2));
}

// The tile's n bits of the stage to the buffer's bits from bv_bit_pos on, the position moved
// past them: a reader of the window finds row r's bit at bit r whatever rows each tile held (a
// reader cuts a tile short where a chunk's values take more bytes than the plan's buffer). The
// buffer is a ring of its slices' bits, as the slices were.
void file_bits(vxlmqxra2_dmem_write_t *d, ub4 n) {
  const vxlmqxra2_t *ra = &d->base_vxlmqxra2_dmem_write;
  const ub8 ring = static_cast<ub8>(ra->n_rows_vxlmqxra2) * ra->n_buffers_vxlmqxra2;
  if (n > ra->n_rows_vxlmqxra2) n = ra->n_rows_vxlmqxra2;
  if (ring == 0 || n == 0) return;
  // Written in place: its bits already lie at their rows.
  if (d->bv_in_place_vxlmqxra2_dmem_write) {
    d->bv_bit_pos_vxlmqxra2_dmem_write = (d->bv_bit_pos_vxlmqxra2_dmem_write + n) % ring;
    return;
  }
  ub1 *to = d->bv_buffer_vxlmqxra2_dmem_write;
  const ub1 *from = d->bv_stage_vxlmqxra2_dmem_write;
  ub8 at = d->bv_bit_pos_vxlmqxra2_dmem_write % ring;
  ub4 k = 0;
  // Whole bytes where the position is on a byte and the ring does not wrap inside them.
  if (at % 8 == 0 && at + n <= ring) {
    const ub4 whole = n / 8;
    memcpy(to + at / 8, from, whole);
    k = whole * 8;
  }
  for (; k < n; k++) {
    const ub8 bit = (at + k) % ring;
    vxlmqxra2_bv_bitsetval_forwards(to, bit, vxlmqxra2_bv_bittest_forwards(from, k));
  }
  d->bv_bit_pos_vxlmqxra2_dmem_write = (at + n) % ring;
}

}  // namespace

int vxlmqxra2_dmem_write_create(vxlmqxra2_t **ra, vxlmqxra2_ctx_t *ctx, ub4 n_rows, ub2 n_cols,
                                ub4 n_buffers, ub8 total_tile_size, vxlmrtms_t *allocator) {
  static_assert(offsetof(vxlmqxra2_dmem_write_t, base_vxlmqxra2_dmem_write) == 0,
                "the record begins with the base");
  int rc = RT_OK;
  *ra = vxlmqxra2_create_record(allocator, sizeof(vxlmqxra2_dmem_write_t), "rav2:dmem_write",
                                VXLMQXRA2_TYPES_DMEM_WRITE, ctx, n_rows, n_cols, n_buffers,
                                total_tile_size, &rc);
  return rc;
}

int vxlmqxra2_dmem_write_bv_enable(vxlmqxra2_t *ra) {
  if (ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_DMEM_WRITE) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Bit-vector mode refused: not a DMEM_WRITE accessor");
    return RT_ERR_BADPARAM;
  }
  as_dmem(ra)->bv_enabled_vxlmqxra2_dmem_write = TRUE;
  return RT_OK;
}

int vxlmqxra2_dmem_write_start(vxlmqxra2_t *ra) {
  vxlmqxra2_dmem_write_t *d = as_dmem(ra);
  if (!d->bv_enabled_vxlmqxra2_dmem_write) {
    int rc = vxlmqxra2_start(ra);
    if (rc != RT_OK || ra->sharing_vxlmqxra2.is_remote_get) return rc;
    return vxlmqxra2_allocate_tiles_max(ra);
  }
  const ub8 bytes = (static_cast<ub8>(ra->n_rows_vxlmqxra2) * ra->n_buffers_vxlmqxra2 + 7) / 8;
  // Slices start on whole bytes; the buffer holds n_buffers of them, padded to whole words for
  // the readers' 64-bit loads.
  const ub8 size = ((static_cast<ub8>(slice_bytes(ra)) * ra->n_buffers_vxlmqxra2 + 7) & ~7ull) + 8;
  (void)bytes;
  // Behind it, one slice where the operator writes a tile's bits (whole words, as the buffer's).
  const ub8 stage = ((static_cast<ub8>(slice_bytes(ra)) + 7) & ~7ull) + 8;
  vxlmrtms_t *scratch = vxlmqxrm2_get_scratch_alloc(ra->ctx_vxlmqxra2);
  if (size + stage > VXLMQXRA2_DMEM_SIZE ||
      (scratch->alloc_aligned_vxlmrtms_t == vxlmrtms_alloc_aligned &&
       vxlmrtms_get_free_mem(scratch) < size + stage + 16)) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "DMEM writer refused: bit buffer does not fit the scratch memory");
    return RT_ERR_BADPARAM;
  }
  d->bv_buffer_vxlmqxra2_dmem_write = static_cast<ub1 *>(scratch->alloc_aligned_vxlmrtms_t(
      scratch, static_cast<ub4>(size + stage), 8, "rav2:dmem_write:bv_buffer"));
  memset(d->bv_buffer_vxlmqxra2_dmem_write, 0, size + stage);
  d->bv_stage_vxlmqxra2_dmem_write = d->bv_buffer_vxlmqxra2_dmem_write + size;
  d->bv_ready_vxlmqxra2_dmem_write = FALSE;
  d->bv_bit_pos_vxlmqxra2_dmem_write = 0;
  memset(&d->bvinfo_vxlmqxra2_dmem_write, 0, sizeof(d->bvinfo_vxlmqxra2_dmem_write));
  memset(&d->bv_ptr_vxlmqxra2_dmem_write, 0, sizeof(d->bv_ptr_vxlmqxra2_dmem_write));
  return RT_OK;
}

void vxlmqxra2_dmem_write_config_impl(vxlmqxra2_t *ra) {
  vxlmqxra2_dmem_write_t *d = as_dmem(ra);
  if (!d->bv_enabled_vxlmqxra2_dmem_write || d->bv_buffer_vxlmqxra2_dmem_write == nullptr) return;
  // A pass reads one chunk window (by window, or one window a pass by partition): its first
  // tile's bits are slice 0, where the gathering reader looks for the window's row 0.
  const vxlmqxrm2_cor_t cor = ra->ctx_vxlmqxra2->read_cor_vxlmqxrm2;
  if (cor == VXLMQXRM2_COR_CNKV || ra->ctx_vxlmqxra2->window_step_vxlmqxrm2) {
    memset(d->bv_buffer_vxlmqxra2_dmem_write, 0,
           static_cast<size_t>(slice_bytes(ra)) * ra->n_buffers_vxlmqxra2);
    d->bv_bit_pos_vxlmqxra2_dmem_write = 0;
  }
}

void vxlmqxra2_dmem_write_set_encoding_impl(vxlmqxra2_t *ra, vxlotp_ehs **ehs) {
  vxlmqxra2_dmem_write_t *d = as_dmem(ra);
  d->cur_enc_vxlmqxra2_dmem_write = ehs;
  if (d->bv_enabled_vxlmqxra2_dmem_write) return;
  vxlmqxra2_tile_t *t = held_tile(ra);
  if (t == nullptr) return;
  vxlmqxra2_read_info_t *i = &t->read_info_vxlmqxra2_tile;
  i->flags_set_vxlmqxra2_read_info = TRUE;
  i->reeval_encoding_vxlmqxra2_read_info = TRUE;
  i->enc_vxlmqxra2_read_info = ehs;
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++)
    if (ra->cols_vxlmqxra2[s].type_vxlmqxra2_column == VXLMQXRA2_COLUMN_TYPE_COL)
      t->cols_vxlmqxra2_tile[s].encstack_vxlmqx_col = ehs == nullptr ? nullptr : ehs[s];
}

void vxlmqxra2_dmem_write_set_drain(vxlmqxra2_t *ra, void (*drain)(void *, vxlmqxra2_t *),
                                    void *arg) {
  if (ra == nullptr || ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_DMEM_WRITE) return;
  as_dmem(ra)->drain_vxlmqxra2_dmem_write = drain;
  as_dmem(ra)->drain_arg_vxlmqxra2_dmem_write = arg;
}

vxlmqxra2_write_info_t *vxlmqxra2_dmem_write_get_tiles_impl(vxlmqxra2_t *ra,
                                                            vxlmqx_col_t **tile_ptr) {
  vxlmqxra2_dmem_write_t *d = as_dmem(ra);
  *tile_ptr = nullptr;
  if (d->bv_enabled_vxlmqxra2_dmem_write) {
    // A tile whose first row starts a slice (every tile before it in the window was whole)
    // writes its bits in place; else the operator writes from bit 0 of the stage, and commit
    // files its rows' bits where they lie.
    const ub4 rows = ra->n_rows_vxlmqxra2;
    const ub8 at = d->bv_bit_pos_vxlmqxra2_dmem_write;
    d->bv_in_place_vxlmqxra2_dmem_write = rows != 0 && at % rows == 0;
    if (d->bv_in_place_vxlmqxra2_dmem_write) {
      d->bv_ptr_vxlmqxra2_dmem_write.data_vxlmqx_col =
          d->bv_buffer_vxlmqxra2_dmem_write + at / rows * slice_bytes(ra);
    } else {
      memset(d->bv_stage_vxlmqxra2_dmem_write, 0, slice_bytes(ra));
      d->bv_ptr_vxlmqxra2_dmem_write.data_vxlmqx_col = d->bv_stage_vxlmqxra2_dmem_write;
    }
    d->bv_ptr_vxlmqxra2_dmem_write.has_nulls_vxlmqx_col = FALSE;
    d->bvinfo_vxlmqxra2_dmem_write.n_rows_vxlmqxra2_write_info = ra->n_rows_vxlmqxra2;
    d->bv_ready_vxlmqxra2_dmem_write = TRUE;
    *tile_ptr = &d->bv_ptr_vxlmqxra2_dmem_write;
    return &d->bvinfo_vxlmqxra2_dmem_write;
  }
  vxlmqxra2_tile_t *t;
  if (ra->sharing_vxlmqxra2.is_remote_get) {
    t = held_tile(ra);
    if (t == nullptr) VXL_UNREACHABLE();
  } else {
    t = held_tile(ra);
    // The reader still holds this tile: handing it out again would overwrite its rows. The
    // writer has gone round the ring: it wrote more rows than the ring holds before its reader,
    // later in the task, was called. The reader takes the tiles written so far now.
    if (t->remote_use_vxlmqxra2_tile && d->drain_vxlmqxra2_dmem_write != nullptr) {
      d->drain_vxlmqxra2_dmem_write(d->drain_arg_vxlmqxra2_dmem_write, ra);
      t = held_tile(ra);
    }
    if (t->remote_use_vxlmqxra2_tile) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "DMEM writer %p: tile %u is still being read: more rows than the ring's %u "
                  "tiles hold came before its reader's turn; no tile handed out",
                  static_cast<void *>(ra), t->bid_vxlmqxra2_tile, ra->n_buffers_vxlmqxra2);
      vxlmqxrm2_set_error(ra->ctx_vxlmqxra2, RT_ERR_CONCURRENCY);
      return nullptr;
    }
    t->write_info_vxlmqxra2_tile.n_rows_vxlmqxra2_write_info = ra->n_rows_vxlmqxra2;
    // A column the writer pointed at stored values (vxlmqxra2_dmem_write_may_refer) on the
    // tile's last round writes into its own buffer again.
    if (t->own_data_vxlmqxra2_tile != nullptr)
      for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++)
        if (t->own_data_vxlmqxra2_tile[s] != nullptr)
          t->cols_vxlmqxra2_tile[s].data_vxlmqx_col = t->own_data_vxlmqxra2_tile[s];
  }
  // Every tile handed out carries the current encodings in its columns too: a writer that set
  // them once (a group-by's table) writes its later tiles without setting them again, and the
  // reader takes each column's stack from its tile.
  t->read_info_vxlmqxra2_tile.enc_vxlmqxra2_read_info = d->cur_enc_vxlmqxra2_dmem_write;
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++)
    if (ra->cols_vxlmqxra2[s].type_vxlmqxra2_column == VXLMQXRA2_COLUMN_TYPE_COL)
      t->cols_vxlmqxra2_tile[s].encstack_vxlmqx_col =
          d->cur_enc_vxlmqxra2_dmem_write == nullptr ? nullptr : d->cur_enc_vxlmqxra2_dmem_write[s];
  *tile_ptr = t->cols_vxlmqxra2_tile;
  return &t->write_info_vxlmqxra2_tile;
}

boolean vxlmqxra2_dmem_write_may_refer(const vxlmqxra2_t *ra) {
  return ra != nullptr && ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE &&
                 !reinterpret_cast<const vxlmqxra2_dmem_write_t *>(ra)
                      ->bv_enabled_vxlmqxra2_dmem_write &&
                 !ra->sharing_vxlmqxra2.is_remote_get
             ? TRUE
             : FALSE;
}

void vxlmqxra2_dmem_write_commit_impl(vxlmqxra2_t *ra, ub4 n_rows) {
  vxlmqxra2_dmem_write_t *d = as_dmem(ra);
  ra->stats_vxlmqxra2->prows += n_rows;
  if (d->bv_enabled_vxlmqxra2_dmem_write) {
    d->bv_ready_vxlmqxra2_dmem_write = FALSE;
    file_bits(d, n_rows);
    return;
  }
  vxlmqxra2_tile_t *t;
  if (ra->sharing_vxlmqxra2.is_remote_get) {
    t = static_cast<vxlmqxra2_tile_t *>(vxlmqxra2_rb_dequeue(ra->sharing_vxlmqxra2.in_rb));
    if (t == nullptr) return;
  } else {
    t = held_tile(ra);
    if (t->remote_use_vxlmqxra2_tile) return;  // refused at get-tiles: nothing was written
    vxlmqxra2_rb_advance_fast(ra->buffers_vxlmqxra2);
    t->remote_use_vxlmqxra2_tile = TRUE;
  }
  // A group-by's table keeps its string keys in slots; its reader reads them as the relation's
  // encodings say, back to back.
  vxlmqxra2_pack_padded_var(d->cur_enc_vxlmqxra2_dmem_write, t->cols_vxlmqxra2_tile,
                            ra->n_cols_vxlmqxra2, n_rows);
  t->read_info_vxlmqxra2_tile.n_rows_vxlmqxra2_read_info = n_rows;
  if (ra->sharing_vxlmqxra2.out_rb != nullptr)
    vxlmqxra2_rb_enqueue(ra->sharing_vxlmqxra2.out_rb, t);
}

void vxlmqxra2_dmem_write_bulk_get(vxlmqxra2_t *ra, vxlmqx_col_t **tile_ptr) {
  vxlmqxra2_dmem_write_t *d = as_dmem(ra);
  if (!d->bv_enabled_vxlmqxra2_dmem_write) return;
  d->bv_ptr_vxlmqxra2_dmem_write.data_vxlmqx_col = d->bv_buffer_vxlmqxra2_dmem_write;
  *tile_ptr = &d->bv_ptr_vxlmqxra2_dmem_write;
}

void vxlmqxra2_dmem_write_bulk_commit(vxlmqxra2_t *ra) {
  vxlmqxra2_dmem_write_t *d = as_dmem(ra);
  if (!d->bv_enabled_vxlmqxra2_dmem_write) return;
  d->bv_bit_pos_vxlmqxra2_dmem_write = 0;
}
