#include "qexec/access/read_accessor.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/assertions.h"
#include "base/logging.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "qexec/access/accessor_platform.h"
#include "qexec/access/tile_selection.h"
#include "qexec/access/write_accessor.h"
#include "runtime/panic.h"
#include "types/dictionary_layouts.h"
#include "types/string_bridge.h"

namespace {

inline vxlmqxra2_read_progress_t *prog(vxlmqxra2_t *ra) {
  return vxlmqxra2_as_read(ra)->progress_vxlmqxra2_read;
}
// The read progress of the accessor's input, which the master moves.
inline vxlmqxrm2_read_progress_t *mprog(vxlmqxra2_t *ra) {
  return vxlmqxra2_as_read(ra)->mprogress_vxlmqxra2_read;
}

inline ub4 window_first_row(const vxlmdlq_cnkv_t *w) {
  return w->start_rid_vxlmdlq_cnkv + w->invalid_nrows_vxlmdlq_cnkv;
}

// The most rows, up to `want`, whose values of width_bits bits (and, with NULLs, their NULL
// bits in the buffer's last bytes) fit a column buffer of `room` bytes.
ub4 fixed_rows_that_fit(ub8 room, ub8 width_bits, bool nulls, ub4 want) {
  const ub8 bits = width_bits + (nulls ? 1 : 0);
  if (bits == 0) return want;
  ub8 r = room * 8 / bits;
  if (r > want) r = want;
  while (r > 0 && (r * width_bits + 7) / 8 + (nulls ? (r + 7) / 8 : 0) > room) r--;
  return static_cast<ub4>(r);
}

// A fault while tiles flow: recorded on the master; the accessor hands out nothing more from
// this window.
void stop_window(vxlmqxra2_t *ra, int error, const char *what) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Read accessor %p stopped: %s",
              static_cast<void *>(ra), what);
  vxlmqxrm2_set_error(ra->ctx_vxlmqxra2, error);
  prog(ra)->rows_togo = 0;
  prog(ra)->fast_path = FALSE;
}

void clear_info(vxlmqxra2_read_info_t *i) {
  i->n_rows_vxlmqxra2_read_info = 0;
  i->flags_set_vxlmqxra2_read_info = FALSE;
  i->yield_vxlmqxra2_read_info = FALSE;
  i->reset_state_vxlmqxra2_read_info = FALSE;
  i->reeval_encoding_vxlmqxra2_read_info = FALSE;
  i->flush_out_vxlmqxra2_read_info = FALSE;
  i->selbits_vxlmqxra2_read_info = nullptr;
}

// The length entry of window row `row_offset` of a VAR column and the rows its length buffer
// holds from there.
ub1 *window_la(const vxlmdlq_cnkv_t *w, const vxlotp_ehs *e, ub4 row_offset, ub4 *avail) {
  ub4 buf, off;
  return vxlmqxrm2_la_at(vxlotp_ehs_var(e), window_first_row(w) + row_offset, avail, &buf, &off);
}

}  // namespace

// ---- Creation and start ----

namespace {

// A column slot of a READ accessor placed against its input's progress: the slot's schema
// position and, for a column with lengths, its length-array slot.
void read_setup_column(vxlmqxra2_t *ra, ub4 slot) {
  vxlmqxrm2_read_progress_t *p = mprog(ra);
  vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[slot];
  c->la_vxlmqxra2_column = nullptr;
  if (c->type_vxlmqxra2_column == VXLMQXRA2_COLUMN_TYPE_BUCKET) return;
  const vxlmdlq_cnk_iter_t *it = p->iter_vxlmqxrm2_read_progress;
  for (ub4 l = 0; l < p->ncols_vxlmqxrm2_read_progress; l++) {
    if (vxlmqxrm2_vec_of(it, l) == c->bid_vxlmqxra2_column) {
      c->cnkvidx_vxlmqxra2_column = l;
      break;
    }
  }
  if (c->cnkvidx_vxlmqxra2_column < p->ncols_vxlmqxrm2_read_progress &&
      c->length_vxlmqxra2_column != VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE &&
      (c->length_vxlmqxra2_column & VXLOCOTY_METADATA_TYPE_BOTH_LA_AND_PLA) != 0)
    c->la_vxlmqxra2_column = &p->varleninfo_vxlmqxrm2_read_progress
                                  ->la_vxlmqxrm2_read_varlen_info[c->cnkvidx_vxlmqxra2_column];
}

}  // namespace

int vxlmqxra2_read_create(vxlmqxra2_t **ra, vxlmqxra2_ctx_t *ctx, vxlocot_oid_t oid, ub2 n_cols,
                          ub4 n_buffers, ub4 n_rows, ub8 total_tile_size, ub4 cnkv_size,
                          vxlmrtms_t *allocator) {
  *ra = nullptr;
  static_assert(offsetof(vxlmqxra2_read_t, base_vxlmqxra2_read) == 0,
                "the record begins with the base");
  int rc = RT_OK;
  auto *r = reinterpret_cast<vxlmqxra2_read_t *>(vxlmqxra2_create_record(
      allocator, sizeof(vxlmqxra2_read_t), "rav2:read", VXLMQXRA2_TYPES_READ, ctx, n_rows, n_cols,
      n_buffers, total_tile_size, &rc));
  if (r == nullptr) return rc;
  r->oid_vxlmqxra2_read = oid;
  r->base_vxlmqxra2_read.setup_column_fp_vxlmqxra2 = read_setup_column;
  r->master_ctx_vxlmqxra2_read = reinterpret_cast<vxlmqxrm2_read_ctx_t *>(
      vxlmqxra2_alloc(allocator, sizeof(vxlmqxrm2_read_ctx_t), "rav2:read:master_ctx"));
  memset(r->master_ctx_vxlmqxra2_read, 0, sizeof(vxlmqxrm2_read_ctx_t));
  r->cnkv_size_vxlmqxra2_read = cnkv_size == 0 ? n_rows : cnkv_size;
  *ra = &r->base_vxlmqxra2_read;
  return RT_OK;
}

void vxlmqxra2_read_skip_overflow(vxlmqxra2_t *ra) {
  if (ra != nullptr && ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_READ)
    vxlmqxra2_as_read(ra)->skips_overflow_vxlmqxra2_read = TRUE;
}

int vxlmqxra2_dmem_read_create(vxlmqxra2_t **ra, vxlmqxra2_ctx_t *ctx, ub4 n_rows, ub2 n_cols,
                               ub4 n_buffers, ub8 total_tile_size, vxlmrtms_t *allocator) {
  static_assert(offsetof(vxlmqxra2_dmem_read_t, base_vxlmqxra2_dmem_read) == 0,
                "the record begins with the base");
  int rc = RT_OK;
  *ra = vxlmqxra2_create_record(allocator, sizeof(vxlmqxra2_dmem_read_t), "rav2:dmem_read",
                                VXLMQXRA2_TYPES_DMEM_READ, ctx, n_rows, n_cols, n_buffers,
                                total_tile_size, &rc);
  return rc;
}

int vxlmqxra2_ext_setup_hashing(vxlmqxra2_t *ra, vxloqc_hash_fn_type hash_fn) {
  if (ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ || hash_fn < VXLOQC_HASH_FN_TYPE_CRC32 ||
      hash_fn > VXLOQC_HASH_FN_TYPE_NOHASH) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Key hashing refused: hash function %d",
                static_cast<int>(hash_fn));
    return RT_ERR_BADPARAM;
  }
  vxlmqxra2_read_t *r = vxlmqxra2_as_read(ra);
  ra->enabled_exts_vxlmqxra2 |= VXLMQXRA2_EXT_TYPES_HASHING;
  r->hash_vxlmqxra2_read.enabled = TRUE;
  const ub4 width = vxlmqxra2_hash_width_bits(hash_fn);
  r->hash_vxlmqxra2_read.column_id = vxlmqxra2_setup_column(
      ra, ra->n_cols_vxlmqxra2, width, static_cast<ub8>(ra->n_rows_vxlmqxra2) * width / 8, FALSE,
      FALSE, VXLMQXRA2_COLUMN_TYPE_HASH, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
  r->hash_vxlmqxra2_read.hash_fn = hash_fn;
  return RT_OK;
}

void vxlmqxra2_ext_hashing_defer(vxlmqxra2_t *ra, boolean defer) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_READ)
    vxlmqxra2_as_read(ra)->hash_vxlmqxra2_read.deferred = defer;
}

int vxlmqxra2_read_hash_tile(vxlmqxra2_t *ra) {
  if (ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ) return RT_OK;
  auto *t = static_cast<vxlmqxra2_tile_t *>(vxlmqxra2_rb_peak_fast(ra->buffers_vxlmqxra2));
  if (t == nullptr || !t->unhashed_vxlmqxra2_tile) return RT_OK;
  vxlmqxra2_read_t *r = vxlmqxra2_as_read(ra);
  // The encodings the tile was loaded under are still current: no tile has been loaded since.
  const int rc = vxlmqxrp2_posix_hash_calculation(
      ra, &r->hash_vxlmqxra2_read, &r->keys_vxlmqxra2_read, r->key_copy_vxlmqxra2_read, t,
      r->progress_vxlmqxra2_read->shown_enc, t->read_info_vxlmqxra2_tile.n_rows_vxlmqxra2_read_info,
      r->hash_vxlmqxra2_read.column_id);
  if (rc == RT_OK) t->unhashed_vxlmqxra2_tile = FALSE;
  return rc;
}

// Keys and their hash column belong to READ accessors: a DMEM_READ accessor's record has no
// room for them, and its tiles come hashed or not from the writer.
namespace {
bool hashes_keys(const vxlmqxra2_t *ra) {
  return ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_READ;
}
}  // namespace

void vxlmqxra2_ext_keys_set_n_keys(vxlmqxra2_t *ra, ub4 n) {
  if (!hashes_keys(ra)) return;
  vxlmqxra2_read_t *r = vxlmqxra2_as_read(ra);
  r->keys_vxlmqxra2_read.n_keys = n;
  r->keys_vxlmqxra2_read.keys = nullptr;
  r->keys_vxlmqxra2_read.enabled = FALSE;
}

int vxlmqxra2_ext_setup_key(vxlmqxra2_t *ra, ub4 column_id) {
  if (!hashes_keys(ra)) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Key set-up refused: the input is not read from chunks (kind %d)",
                static_cast<int>(ra->type_vxlmqxra2));
    return RT_ERR_BADPARAM;
  }
  vxlmqxra2_ext_keys_t *k = &vxlmqxra2_as_read(ra)->keys_vxlmqxra2_read;
  if (!k->enabled) {
    k->max_keys = k->n_keys;
    k->keys = reinterpret_cast<ub4 *>(
        vxlmqxra2_alloc(ra->allocator_vxlmqxra2, sizeof(ub4) * (k->max_keys + 1ull), "rav2:keys"));
    k->collated = reinterpret_cast<boolean *>(vxlmqxra2_alloc(
        ra->allocator_vxlmqxra2, sizeof(boolean) * (k->max_keys + 1ull), "rav2:keys"));
    memset(k->collated, 0, sizeof(boolean) * (k->max_keys + 1ull));
    ra->enabled_exts_vxlmqxra2 |= VXLMQXRA2_EXT_TYPES_KEYS;
    k->enabled = TRUE;
    k->n_keys = 0;
  }
  for (ub4 s = 0; s < ra->n_coltype_cols_vxlmqxra2; s++) {
    const vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
    if (c->type_vxlmqxra2_column != VXLMQXRA2_COLUMN_TYPE_COL ||
        c->cid_vxlmqxra2_column != column_id)
      continue;
    if (k->n_keys >= k->max_keys) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Key set-up refused: more keys than announced");
      return RT_ERR_BADPARAM;
    }
    k->keys[k->n_keys++] = s;
    return RT_OK;
  }
  return RT_OK;
}

namespace {

bool key_collated(vxlmqxra2_t *ra, ub4 slot) {
  const vxlmqxra2_ext_keys_t *k = &vxlmqxra2_as_read(ra)->keys_vxlmqxra2_read;
  for (ub4 i = 0; k->enabled && k->collated != nullptr && i < k->n_keys; i++)
    if (k->keys[i] == slot) return k->collated[i] != FALSE;
  return false;
}
}  // namespace

int vxlmqxra2_ext_key_by_collation(vxlmqxra2_t *ra, ub4 column_id) {
  vxlmqxra2_ext_keys_t *k = hashes_keys(ra) ? &vxlmqxra2_as_read(ra)->keys_vxlmqxra2_read : nullptr;
  for (ub4 i = 0; k != nullptr && k->enabled && i < k->n_keys; i++)
    if (ra->cols_vxlmqxra2[k->keys[i]].cid_vxlmqxra2_column == column_id) {
      k->collated[i] = TRUE;
      return RT_OK;
    }
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "Key set-up refused: column %u is no key to hash under its collation", column_id);
  return RT_ERR_BADPARAM;
}

ub4 vxlmqxra2_ext_keys_get_n_keys(const vxlmqxra2_t *ra) {
  if (!hashes_keys(ra)) return 0;
  return reinterpret_cast<const vxlmqxra2_read_t *>(ra)->keys_vxlmqxra2_read.n_keys;
}
ub4 vxlmqxra2_ext_keys_get_ith_key_colid(const vxlmqxra2_t *ra, ub4 k) {
  if (k >= vxlmqxra2_ext_keys_get_n_keys(ra)) return ~0u;
  return reinterpret_cast<const vxlmqxra2_read_t *>(ra)->keys_vxlmqxra2_read.keys[k];
}
boolean vxlmqxra2_ext_keys_is_a_key_col(const vxlmqxra2_t *ra, ub4 slot) {
  if (!hashes_keys(ra)) return FALSE;
  const vxlmqxra2_ext_keys_t *k =
      &reinterpret_cast<const vxlmqxra2_read_t *>(ra)->keys_vxlmqxra2_read;
  for (ub4 i = 0; k->enabled && k->keys != nullptr && i < k->n_keys; i++)
    if (k->keys[i] == slot) return TRUE;
  return FALSE;
}
ub4 vxlmqxra2_ext_hashing_get_colid(const vxlmqxra2_t *ra) {
  if (!hashes_keys(ra)) return ~0u;
  return reinterpret_cast<const vxlmqxra2_read_t *>(ra)->hash_vxlmqxra2_read.column_id;
}

int vxlmqxrp2_read_prepare_tiles(vxlmqxra2_t *ra) {
  // Only gathered tiles own length arrays (reading points into the chunk's): one block, 8 bytes
  // a row so that every length width fits, freed with the accessor.
  if (ra->n_la_cols_vxlmqxra2 == 0 || !vxlmqxra2_has_ext(ra, VXLMQXRA2_EXT_TYPES_BVGATHER))
    return RT_OK;
  const ub8 slots = static_cast<ub8>(ra->n_buffers_vxlmqxra2) * ra->n_cols_vxlmqxra2;
  const ub8 bytes = slots * sizeof(ub1 *) + slots * 8ull * ra->n_rows_vxlmqxra2;
  auto *blk = static_cast<ub1 **>(vxlmrtm_malloc(bytes));
  if (blk == nullptr) return RT_ERR_MEM;
  ub1 *next = reinterpret_cast<ub1 *>(blk + slots);
  for (ub8 i = 0; i < slots; i++, next += 8ull * ra->n_rows_vxlmqxra2) blk[i] = next;
  ra->la_buffers_vxlmqxra2 = blk;
  ra->la_buffer_size_vxlmqxra2 = static_cast<ub4>(bytes);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "LA buffer size allocated %d ",
              static_cast<int>(bytes));
  return RT_OK;
}

namespace {

// The unfit marks of a slot that marks them, once: a byte per row of every tile buffer.
void prepare_unfit(vxlmqxra2_t *ra, vxlmqxra2_read_conv_t *cv) {
  if (cv->unfit != nullptr) return;
  const ub8 nb = ra->n_buffers_vxlmqxra2;
  cv->unfit_tiles = reinterpret_cast<vxlmqxra2_read_unfit_t *>(vxlmqxra2_alloc(
      ra->allocator_vxlmqxra2, sizeof(vxlmqxra2_read_unfit_t) * nb, "rav2:read:unfit_tiles"));
  if (cv->unfit_tiles == nullptr) return;
  memset(static_cast<void *>(cv->unfit_tiles), 0, sizeof(vxlmqxra2_read_unfit_t) * nb);
  cv->unfit =
      vxlmqxra2_alloc(ra->allocator_vxlmqxra2, nb * ra->n_rows_vxlmqxra2, "rav2:read:unfit");
}

// The converted lengths' or values' buffer of a slot planned with a width, once (a slot has
// lengths or values, never both).
void prepare_conv(vxlmqxra2_t *ra, ub4 s) {
  vxlmqxra2_read_conv_t *cv = &prog(ra)->conv[s];
  if (cv->buf != nullptr) return;
  const vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
  const ub8 slot =
      c->plan_pad_width_vxlmqxra2_column != 0
          ? static_cast<ub8>(c->plan_pad_width_vxlmqxra2_column) +
                c->plan_pad_la_width_vxlmqxra2_column
          : std::max({static_cast<ub8>(c->plan_la_width_vxlmqxra2_column),
                      static_cast<ub8>(c->plan_unpad_la_width_vxlmqxra2_column),
                      static_cast<ub8>(c->plan_value_width_vxlmqxra2_column),
                      c->plan_dictwt_vxlmqxra2_column != 0
                          ? static_cast<ub8>(vxlotpdt_dictwt_bytes[c->plan_dictwt_vxlmqxra2_column])
                          : ub8{0}});
  const ub8 bytes = static_cast<ub8>(ra->n_buffers_vxlmqxra2) * ra->n_rows_vxlmqxra2 * slot;
  // The allocator takes 32-bit sizes: without a buffer the slot's windows keep their form.
  if (bytes > 0xFFFFFFF0ull) return;
  cv->buf = vxlmqxra2_alloc(ra->allocator_vxlmqxra2, bytes, "rav2:read:conv");
  if (c->plan_marks_unfit_vxlmqxra2_column) prepare_unfit(ra, cv);
}

// Slot `slot` planned anew while reading: its conversion buffers laid out for the plan, and the
// next window's encodings read again, whatever they are, to convert from there. RT_OK.
int replanned(vxlmqxra2_t *ra, ub4 slot) {
  if (vxlmqxra2_read_progress_t *p = prog(ra); p != nullptr) {
    prepare_conv(ra, slot);
    p->prev_ehs = nullptr;
  }
  return RT_OK;
}

}  // namespace

int vxlmqxra2_read_start(vxlmqxra2_t *ra) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_READ) return vxlmqxra2_dmem_read_start(ra);
  if (ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ) VXL_UNREACHABLE();
  vxlmqxra2_read_t *r = vxlmqxra2_as_read(ra);
  int rc = vxlmqxra2_start(ra);
  if (rc != RT_OK) return rc;
  if (vxlmqxra2_has_ext(ra, VXLMQXRA2_EXT_TYPES_BVGATHER)) {
    vxlmqxra2_ext_bvgather_t *g = &ra->bvgather_vxlmqxra2;
    vxlmqx_col_t *bv = nullptr;
    if (g->bv_ra != nullptr && g->bv_ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE)
      vxlmqxra2_dmem_write_bulk_get(g->bv_ra, &bv);
    // A DMEM writer's bit buffer is one column: a column id past it would be read out of bounds.
    if (bv == nullptr || g->bv_colid == 0 ||
        (g->bv_ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_WRITE && g->bv_colid != 1)) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Read accessor refused: no bit vector to gather by");
      return RT_ERR_BADPARAM;
    }
    // The column number comes from the plan: a filter's writer keeps one bit column only.
    if (g->bv_colid != 1) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Read accessor refused: bit-vector column %u of a writer that keeps one",
                  g->bv_colid);
      return RT_ERR_BADPARAM;
    }
    g->dmem_address = bv[g->bv_colid - 1].data_vxlmqx_col;
    g->selrows = reinterpret_cast<ub4 *>(vxlmqxra2_alloc(
        ra->allocator_vxlmqxra2, sizeof(ub4) * (ra->n_rows_vxlmqxra2 + 1ull), "read-rav2:selrows"));
  }
  rc = vxlmqxrp2_read_prepare_tiles(ra);
  if (rc != RT_OK) return rc;
  if (r->hash_vxlmqxra2_read.enabled)
    r->key_copy_vxlmqxra2_read = vxlmqxra2_alloc(
        ra->allocator_vxlmqxra2, 32ull * ra->n_rows_vxlmqxra2, "rav2:read:key_copy");
  vxlmrtms_t *scratch = vxlmqxrm2_get_scratch_alloc(ra->ctx_vxlmqxra2);
  const ub4 n = ra->n_cols_vxlmqxra2;
  auto *p = reinterpret_cast<vxlmqxra2_read_progress_t *>(vxlmqxra2_alloc(
      ra->allocator_vxlmqxra2, sizeof(vxlmqxra2_read_progress_t), "rav2:read:progress"));
  memset(p, 0, sizeof(*p));
  (void)scratch;
  p->byte_offset = reinterpret_cast<ub4 *>(
      vxlmqxra2_alloc(ra->allocator_vxlmqxra2, sizeof(ub4) * n, "rav2:read:byte_offsets"));
  memset(p->byte_offset, 0, sizeof(ub4) * n);
  p->col_width = reinterpret_cast<ub4 *>(
      vxlmqxra2_alloc(ra->allocator_vxlmqxra2, sizeof(ub4) * n, "rav2:read:col_width"));
  memset(p->col_width, 0xFF, sizeof(ub4) * n);
  p->cur_enc = reinterpret_cast<vxlotp_ehs **>(
      vxlmqxra2_alloc(ra->allocator_vxlmqxra2, sizeof(void *) * n, "rav2:read:cur_enc"));
  memset(p->cur_enc, 0, sizeof(void *) * n);
  p->enc_metadata = reinterpret_cast<vxlmqxra2_metadata_enc_t *>(vxlmqxra2_alloc(
      ra->allocator_vxlmqxra2, sizeof(vxlmqxra2_metadata_enc_t) * n, "rav2:read:encs"));
  memset(p->enc_metadata, 0, sizeof(vxlmqxra2_metadata_enc_t) * n);
  p->shown_enc = reinterpret_cast<vxlotp_ehs **>(
      vxlmqxra2_alloc(ra->allocator_vxlmqxra2, sizeof(void *) * n, "rav2:read:shown_enc"));
  memset(p->shown_enc, 0, sizeof(void *) * n);
  p->conv = reinterpret_cast<vxlmqxra2_read_conv_t *>(vxlmqxra2_alloc(
      ra->allocator_vxlmqxra2, sizeof(vxlmqxra2_read_conv_t) * n, "rav2:read:conv"));
  memset(static_cast<void *>(p->conv), 0, sizeof(vxlmqxra2_read_conv_t) * n);
  p->is_new_part = TRUE;
  p->max_tile_size = ra->n_rows_vxlmqxra2;
  r->progress_vxlmqxra2_read = p;
  for (ub4 s = 0; s < n; s++)
    if (ra->cols_vxlmqxra2[s].plan_la_width_vxlmqxra2_column != 0 ||
        ra->cols_vxlmqxra2[s].plan_value_width_vxlmqxra2_column != 0 ||
        ra->cols_vxlmqxra2[s].plan_pad_width_vxlmqxra2_column != 0 ||
        ra->cols_vxlmqxra2[s].plan_unpad_la_width_vxlmqxra2_column != 0 ||
        ra->cols_vxlmqxra2[s].plan_dictwt_vxlmqxra2_column != 0)
      prepare_conv(ra, s);
  return RT_OK;
}

int vxlmqxra2_read_plan_la_width(vxlmqxra2_t *ra, ub4 slot, ub4 lw) {
  if (ra == nullptr || ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ) return RT_OK;
  vxlmqxra2_column_t *c = slot < ra->n_cols_vxlmqxra2 ? &ra->cols_vxlmqxra2[slot] : nullptr;
  const ub4 held = c != nullptr ? c->plan_la_width_vxlmqxra2_column : 0;
  if (c == nullptr || c->type_vxlmqxra2_column != VXLMQXRA2_COLUMN_TYPE_COL ||
      (lw != 1 && lw != 2 && lw != 4 && lw != 8) || (held != 0 && held != lw)) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Read accessor %p refused length entries of %u bytes for column slot %u "
                "(planned before: %u)",
                static_cast<void *>(ra), lw, slot, held);
    return RT_ERR_BADPARAM;
  }
  c->plan_la_width_vxlmqxra2_column = static_cast<ub1>(lw);
  return replanned(ra, slot);
}

namespace {

// Slot `slot` planned for padded slots of mw value bytes behind lw-byte lengths.
int plan_padded(vxlmqxra2_t *ra, ub4 slot, ub4 lw, ub4 mw) {
  // Slots without value bytes need no copy, and the conversion buffers hold a tile of slots:
  // slots past 64 KiB keep each window's form, as they did before any was re-laid.
  if (ra == nullptr || ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ || mw == 0 || mw > 0xFFFFu)
    return RT_OK;
  vxlmqxra2_column_t *c = slot < ra->n_cols_vxlmqxra2 ? &ra->cols_vxlmqxra2[slot] : nullptr;
  const ub4 held = c != nullptr ? c->plan_pad_width_vxlmqxra2_column : 0;
  const ub4 held_lw = c != nullptr ? c->plan_pad_la_width_vxlmqxra2_column : 0;
  if (c == nullptr || c->type_vxlmqxra2_column != VXLMQXRA2_COLUMN_TYPE_COL ||
      (held != 0 && (held != mw || held_lw != lw))) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Read accessor %p refused padded slots of %u bytes behind %u-byte lengths for "
                "column slot %u (planned before: %u behind %u)",
                static_cast<void *>(ra), mw, lw, slot, held, held_lw);
    return RT_ERR_BADPARAM;
  }
  c->plan_pad_width_vxlmqxra2_column = mw;
  c->plan_pad_la_width_vxlmqxra2_column = static_cast<ub1>(lw);
  return replanned(ra, slot);
}

// Slot `slot` planned for dictionary records of layout l.
int plan_codes(vxlmqxra2_t *ra, ub4 slot, ub4 l) {
  if (ra == nullptr || ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ) return RT_OK;
  vxlmqxra2_column_t *c = slot < ra->n_cols_vxlmqxra2 ? &ra->cols_vxlmqxra2[slot] : nullptr;
  const ub4 held = c != nullptr ? c->plan_dictwt_vxlmqxra2_column : 0;
  if (c == nullptr || c->type_vxlmqxra2_column != VXLMQXRA2_COLUMN_TYPE_COL ||
      (held != 0 && held != l)) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Read accessor %p refused dictionary records of layout %u for column slot %u "
                "(planned before: %u)",
                static_cast<void *>(ra), l, slot, held);
    return RT_ERR_BADPARAM;
  }
  c->plan_dictwt_vxlmqxra2_column = static_cast<ub1>(l);
  return replanned(ra, slot);
}

}  // namespace

int vxlmqxra2_read_plan_stack(vxlmqxra2_t *ra, ub4 slot, const vxlotp_ehs *planned) {
  if (const ub4 lw = vxlmqxra2_la_width(planned); lw != 0)
    return vxlmqxra2_read_plan_la_width(ra, slot, lw);
  if (ub4 mw = 0; const ub4 lw = vxlmqxra2_padded_form(planned, &mw))
    return plan_padded(ra, slot, lw, mw);
  if (const ub4 l = vxlmqxra2_dict_layout(planned); l != 0) return plan_codes(ra, slot, l);
  const ub4 vw = vxlmqxra2_widenable_width(planned);
  if (vw == 0 || ra == nullptr || ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ) return RT_OK;
  vxlmqxra2_column_t *c = slot < ra->n_cols_vxlmqxra2 ? &ra->cols_vxlmqxra2[slot] : nullptr;
  const ub4 held = c != nullptr ? c->plan_value_width_vxlmqxra2_column : 0;
  if (c == nullptr || c->type_vxlmqxra2_column != VXLMQXRA2_COLUMN_TYPE_COL ||
      (held != 0 && held != vw)) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Read accessor %p refused values of %u bytes for column slot %u (planned "
                "before: %u)",
                static_cast<void *>(ra), vw, slot, held);
    return RT_ERR_BADPARAM;
  }
  c->plan_value_width_vxlmqxra2_column = static_cast<ub1>(vw);
  c->plan_kind_only_vxlmqxra2_column = FALSE;
  sb4 exp = 0;
  c->plan_is_dsb_vxlmqxra2_column = vxlmqxra2_dsb_exp(planned, &exp) ? TRUE : FALSE;
  c->plan_dsb_exp_vxlmqxra2_column = static_cast<sb1>(exp);
  c->plan_is_float_vxlmqxra2_column = vxlmqxra2_floating_values(planned) ? TRUE : FALSE;
  c->plan_is_unsigned_vxlmqxra2_column = vxlmqxra2_unsigned_values(planned) ? TRUE : FALSE;
  return replanned(ra, slot);
}

int vxlmqxra2_read_mark_unfit(vxlmqxra2_t *ra, ub4 slot) {
  if (ra == nullptr || ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ) return RT_OK;
  vxlmqxra2_column_t *c = slot < ra->n_cols_vxlmqxra2 ? &ra->cols_vxlmqxra2[slot] : nullptr;
  if (c == nullptr || c->type_vxlmqxra2_column != VXLMQXRA2_COLUMN_TYPE_COL) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Read accessor %p refused to mark unfit values of column slot %u",
                static_cast<void *>(ra), slot);
    return RT_ERR_BADPARAM;
  }
  c->plan_marks_unfit_vxlmqxra2_column = TRUE;
  if (vxlmqxra2_read_progress_t *p = prog(ra); p != nullptr) prepare_unfit(ra, &p->conv[slot]);
  return RT_OK;
}

const ub1 *vxlmqxra2_read_unfit_rows(vxlmqxra2_t *ra, ub4 slot, const ub1 **values, ub4 *width,
                                     sb4 *exp) {
  if (ra == nullptr || ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ || slot >= ra->n_cols_vxlmqxra2)
    return nullptr;
  vxlmqxra2_read_progress_t *p = prog(ra);
  if (p == nullptr || !p->any_conv || p->conv == nullptr) return nullptr;
  const vxlmqxra2_read_conv_t *cv = &p->conv[slot];
  auto *t = static_cast<const vxlmqxra2_tile_t *>(vxlmqxra2_rb_peak_fast(ra->buffers_vxlmqxra2));
  if (!cv->on || cv->unfit == nullptr || t == nullptr) return nullptr;
  const ub4 bid = t->bid_vxlmqxra2_tile;
  const vxlmqxra2_read_unfit_t &u = cv->unfit_tiles[bid];
  if (u.count == 0) return nullptr;
  *values = u.values;
  *width = u.width;
  *exp = u.exp;
  return cv->unfit + static_cast<size_t>(bid) * ra->n_rows_vxlmqxra2;
}

int vxlmqxra2_read_plan_string_layout(vxlmqxra2_t *ra, ub4 slot, const vxlotp_ehs *planned) {
  const ub4 lw = vxlmqxra2_la_width(planned);
  if (lw == 0) {
    ub4 mw = 0;
    return vxlmqxra2_padded_form(planned, &mw) != 0 ? vxlmqxra2_read_plan_stack(ra, slot, planned)
                                                    : RT_OK;
  }
  if (ra == nullptr || ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ) return RT_OK;
  vxlmqxra2_column_t *c = slot < ra->n_cols_vxlmqxra2 ? &ra->cols_vxlmqxra2[slot] : nullptr;
  if (c == nullptr || c->type_vxlmqxra2_column != VXLMQXRA2_COLUMN_TYPE_COL) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Read accessor %p refused a string layout for column slot %u",
                static_cast<void *>(ra), slot);
    return RT_ERR_BADPARAM;
  }
  c->plan_unpad_la_width_vxlmqxra2_column = static_cast<ub1>(lw);
  return replanned(ra, slot);
}

int vxlmqxra2_read_plan_whole_stack(vxlmqxra2_t *ra, ub4 slot, const vxlotp_ehs *planned) {
  const int rc = vxlmqxra2_read_plan_stack(ra, slot, planned);
  if (rc != RT_OK || ra == nullptr || ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ) return rc;
  // plan_stack checked the slot; padded slots it does not plan keep each window's form.
  vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[slot];
  if (c->plan_pad_width_vxlmqxra2_column != 0) {
    c->plan_pad_slot_vxlmqxra2_column = TRUE;
    // The conversions are chosen again at the next window.
    if (vxlmqxra2_read_progress_t *p = prog(ra); p != nullptr) p->prev_ehs = nullptr;
  }
  return RT_OK;
}

int vxlmqxra2_read_plan_number_kind(vxlmqxra2_t *ra, ub4 slot, const vxlotp_ehs *planned) {
  sb4 exp = 0;
  if (ra == nullptr || ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ ||
      vxlmqxra2_widenable_width(planned) == 0 || vxlmqxra2_floating_values(planned) ||
      vxlmqxra2_dsb_exp(planned, &exp))
    return RT_OK;
  const bool held = slot < ra->n_cols_vxlmqxra2 &&
                    ra->cols_vxlmqxra2[slot].plan_value_width_vxlmqxra2_column != 0;
  if (held) return RT_OK;
  const int rc = vxlmqxra2_read_plan_stack(ra, slot, planned);
  if (rc == RT_OK) ra->cols_vxlmqxra2[slot].plan_kind_only_vxlmqxra2_column = TRUE;
  return rc;
}

namespace {
// plan(s) for every COL slot of ra that reads column id cid: the first status that is not
// RT_OK, else RT_OK.
template <class Plan>
int plan_cid_slots(vxlmqxra2_t *ra, ub4 cid, Plan &&plan) {
  if (ra == nullptr) return RT_ERR_BADPARAM;
  for (ub4 s = 0; s < ra->n_coltype_cols_vxlmqxra2; s++) {
    const vxlmqxra2_column_t &c = ra->cols_vxlmqxra2[s];
    if (c.type_vxlmqxra2_column != VXLMQXRA2_COLUMN_TYPE_COL || c.cid_vxlmqxra2_column != cid)
      continue;
    if (const int rc = plan(s); rc != RT_OK) return rc;
  }
  return RT_OK;
}
}  // namespace

int vxlmqxra2_read_plan_cid_stack(vxlmqxra2_t *ra, ub4 cid, const vxlotp_ehs *planned,
                                  boolean whole) {
  return plan_cid_slots(ra, cid, [&](ub4 s) {
    return whole ? vxlmqxra2_read_plan_whole_stack(ra, s, planned)
                 : vxlmqxra2_read_plan_stack(ra, s, planned);
  });
}

int vxlmqxra2_read_plan_cid_string_layout(vxlmqxra2_t *ra, ub4 cid, const vxlotp_ehs *planned) {
  return plan_cid_slots(ra, cid,
                        [&](ub4 s) { return vxlmqxra2_read_plan_string_layout(ra, s, planned); });
}

int vxlmqxra2_dmem_read_start(vxlmqxra2_t *ra) {
  auto *d = reinterpret_cast<vxlmqxra2_dmem_read_t *>(ra);
  int rc = vxlmqxra2_start(ra);
  if (rc != RT_OK) return rc;
  d->flush_sent_vxlmqxra2_dmem_read = FALSE;
  d->end_of_data_vxlmqxra2_dmem_read = FALSE;
  memset(&d->spare_info_vxlmqxra2_dmem_read, 0, sizeof(d->spare_info_vxlmqxra2_dmem_read));
  d->cur_pid_vxlmqxra2_dmem_read = VXLMQXRM2_PID_NONE;
  return RT_OK;
}

void vxlmqxra2_dmem_read_across_parts(vxlmqxra2_t *ra) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_READ)
    reinterpret_cast<vxlmqxra2_dmem_read_t *>(ra)->across_parts_vxlmqxra2_dmem_read = TRUE;
}

int vxlmqxra2_dmem_read_map_slots(vxlmqxra2_t *ra, const ub2 *writer_slot, ub4 n,
                                  vxlmrtms_t *allocator) {
  if (ra == nullptr || ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_DMEM_READ ||
      n != ra->n_cols_vxlmqxra2 || writer_slot == nullptr || allocator == nullptr)
    return RT_ERR_BADPARAM;
  bool own = true;
  for (ub4 i = 0; i < n; i++) own = own && writer_slot[i] == i;
  if (own) return RT_OK;
  auto *d = reinterpret_cast<vxlmqxra2_dmem_read_t *>(ra);
  auto take = [allocator](ub8 size, const char *tag) {
    void *p = allocator->alloc_aligned_vxlmrtms_t(allocator, static_cast<ub4>(size), 8, tag);
    if (p != nullptr) memset(p, 0, size);
    return p;
  };
  d->writer_slot_vxlmqxra2_dmem_read =
      static_cast<ub2 *>(take(sizeof(ub2) * n, "rav2:dmem_read:writer_slot"));
  d->view_cols_vxlmqxra2_dmem_read =
      static_cast<vxlmqx_col_t *>(take(sizeof(vxlmqx_col_t) * n, "rav2:dmem_read:view_cols"));
  d->view_enc_vxlmqxra2_dmem_read =
      static_cast<vxlotp_ehs **>(take(sizeof(vxlotp_ehs *) * n, "rav2:dmem_read:view_enc"));
  d->view_enc_md_vxlmqxra2_dmem_read = static_cast<vxlmqxra2_metadata_enc_t *>(
      take(sizeof(vxlmqxra2_metadata_enc_t) * n, "rav2:dmem_read:view_enc_md"));
  if (d->writer_slot_vxlmqxra2_dmem_read == nullptr ||
      d->view_cols_vxlmqxra2_dmem_read == nullptr || d->view_enc_vxlmqxra2_dmem_read == nullptr ||
      d->view_enc_md_vxlmqxra2_dmem_read == nullptr) {
    d->writer_slot_vxlmqxra2_dmem_read = nullptr;
    return RT_ERR_MEM;
  }
  memcpy(d->writer_slot_vxlmqxra2_dmem_read, writer_slot, sizeof(ub2) * n);
  d->view_of_vxlmqxra2_dmem_read = nullptr;
  return RT_OK;
}

bool vxlmqxra2_dmem_read_one_run(const vxlmqxra2_t *ra) {
  if (ra == nullptr || ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_DMEM_READ) return false;
  return ra->ctx_vxlmqxra2->read_cor_vxlmqxrm2 == VXLMQXRM2_COR_CNKV ||
         reinterpret_cast<const vxlmqxra2_dmem_read_t *>(ra)->across_parts_vxlmqxra2_dmem_read;
}

bool vxlmqxra2_dmem_read_flush_due(const vxlmqxra2_t *ra) {
  if (ra == nullptr || ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_DMEM_READ ||
      vxlmqxra2_dmem_read_one_run(ra))
    return false;
  const auto *d = reinterpret_cast<const vxlmqxra2_dmem_read_t *>(ra);
  return d->cur_pid_vxlmqxra2_dmem_read != VXLMQXRM2_PID_NONE && !d->flush_sent_vxlmqxra2_dmem_read;
}

void vxlmqxra2_read_step_by_window(vxlmqxra2_t *ra) {
  if (ra != nullptr && ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_READ)
    vxlmqxra2_as_read(ra)->steps_by_window_vxlmqxra2_read = TRUE;
}

void vxlmqxra2_read_rows_only(vxlmqxra2_t *ra) {
  if (ra != nullptr && ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_READ)
    vxlmqxra2_as_read(ra)->rows_only_vxlmqxra2_read = TRUE;
}

bool vxlmqxra2_dmem_read_waits(const vxlmqxra2_t *ra) {
  if (ra == nullptr || ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_DMEM_READ ||
      !ra->ctx_vxlmqxra2->window_step_vxlmqxrm2)
    return false;
  vxlmqxra2_rb_t *in = ra->sharing_vxlmqxra2.in_rb;
  return in != nullptr && vxlmqxra2_rb_get_head(in) == nullptr;
}

void vxlmqxra2_read_config(vxlmqxra2_t *) {}

void vxlmqxra2_read_reset_progress(vxlmqxra2_t *ra, boolean end_of_data) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_READ) {
    reinterpret_cast<vxlmqxra2_dmem_read_t *>(ra)->end_of_data_vxlmqxra2_dmem_read = end_of_data;
    return;
  }
  vxlmqxra2_read_progress_t *p = prog(ra);
  if (p == nullptr) return;
  p->fast_path = FALSE;
  p->rows_togo = 0;
  p->end_of_data = end_of_data;
  p->part_ended = FALSE;
}

// ---- Encodings and positioning ----

namespace {

// Whether the window's stack e holds exact numbers of the other kind than column c plans: a
// host may send a chunk of a decimal column as integers (exponent 0) and one of an integer
// column as whole decimals (exponent 0 or above). They are rescaled to the planned kind and
// exponent (an integer's is 0). Decimals with fraction digits under a plan of integers are
// read as their significands, as plans of a decimal column's scaled integers take them.
// Unsigned integers and floating values are no such numbers.
bool other_number_kind(const vxlmqxra2_column_t *c, const vxlotp_ehs *e) {
  sb4 exp = 0;
  if (c->plan_is_float_vxlmqxra2_column || vxlmqxra2_floating_values(e) ||
      vxlmqxra2_widenable_width(e) == 0)
    return false;
  if (c->plan_is_dsb_vxlmqxra2_column)
    return !vxlmqxra2_dsb_exp(e, &exp) && !vxlmqxra2_unsigned_values(e);
  return !c->plan_is_unsigned_vxlmqxra2_column && vxlmqxra2_dsb_exp(e, &exp) && exp >= 0;
}

// The window's one-header stack e of a decimal, integer or floating column, shown with values
// of vw bytes (a decimal's at the exponent c plans) in the kind c plans: a copy of its header
// with that width, or a header of the planned kind with its NULL flag.
vxlotp_ehs *widened_stack(vxlmqxra2_t *ra, const vxlmqxra2_column_t *c, const vxlotp_ehs *e,
                          ub4 vw) {
  const vxlotp_eh *h = vxlotp_ehs_top(e);
  const size_t head = (sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *) + 7) & ~size_t{7};
  const bool other = other_number_kind(c, e);
  const bool dsb =
      other ? c->plan_is_dsb_vxlmqxra2_column != FALSE : h->type_vxlotp_eh == VXLOTP_ETYPE_DSB;
  const bool fnum = h->type_vxlotp_eh == VXLOTP_ETYPE_FLOATING;
  const size_t size = dsb    ? sizeof(vxlotp_eh_dsb)
                      : fnum ? sizeof(vxlotp_eh_fnum)
                             : sizeof(vxlotp_eh_inum);
  ub1 *mem = vxlmqxra2_alloc(ra->allocator_vxlmqxra2, head + size, "rav2:read:shown_ehs");
  if (other) {
    memset(mem + head, 0, size);
    auto *top = reinterpret_cast<vxlotp_eh *>(mem + head);
    top->type_vxlotp_eh = dsb ? VXLOTP_ETYPE_DSB : VXLOTP_ETYPE_INTEGER;
    top->has_nulls_vxlotp_eh = h->has_nulls_vxlotp_eh;
    if (!dsb)
      reinterpret_cast<vxlotp_eh_inum *>(mem + head)->sign_vxlotp_eh_inum = VXLOTP_INUM_SIGNED;
  } else {
    memcpy(mem + head, h, size);
  }
  if (dsb) {
    auto *d = reinterpret_cast<vxlotp_eh_dsb *>(mem + head);
    d->width_vxlotp_eh_dsb = static_cast<vxlotp_dsbw>(vw);
    if (c->plan_is_dsb_vxlmqxra2_column)
      d->exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(c->plan_dsb_exp_vxlmqxra2_column);
  } else if (fnum) {
    reinterpret_cast<vxlotp_eh_fnum *>(mem + head)->width_vxlotp_eh_fnum =
        static_cast<vxlotp_fnumw>(vw);
  } else {
    reinterpret_cast<vxlotp_eh_inum *>(mem + head)->width_vxlotp_eh_inum =
        static_cast<vxlotp_inumw>(vw);
  }
  auto *shown = reinterpret_cast<vxlotp_ehs *>(mem);
  shown->nenc_vxlotp_ehs = 1;
  shown->padding_vxlotp_ehs = 0;
  shown->width_vxlotp_ehs = 8 * vw;
  shown->encs_vxlotp_ehs[0] = reinterpret_cast<vxlotp_eh *>(mem + head);
  return shown;
}

// The window's one-header dictionary stack e shown with records of layout l: a copy of its
// header (the same dictionary) with that layout.
vxlotp_ehs *code_stack(vxlmqxra2_t *ra, const vxlotp_ehs *e, ub4 l) {
  const size_t head = (sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *) + 7) & ~size_t{7};
  ub1 *mem = vxlmqxra2_alloc(ra->allocator_vxlmqxra2, head + sizeof(vxlotp_eh_dict),
                             "rav2:read:shown_ehs");
  auto *h = reinterpret_cast<vxlotp_eh_dict *>(mem + head);
  memcpy(static_cast<void *>(h), vxlotp_ehs_top(e), sizeof(*h));
  h->dictwt_vxlotp_eh_dict = static_cast<vxlotpdt_dictwt>(l);
  auto *shown = reinterpret_cast<vxlotp_ehs *>(mem);
  shown->nenc_vxlotp_ehs = 1;
  shown->padding_vxlotp_ehs = 0;
  shown->width_vxlotp_ehs = static_cast<ub4>(8 * vxlotpdt_dictwt_bytes[l]);
  shown->encs_vxlotp_ehs[0] = &h->hdr_vxlotp_eh_dict;
  return shown;
}

// The window's one-header padded stack e shown with slots of mw value bytes behind lw-byte
// lengths: a copy of its header (NULL flag, character set) with those widths.
vxlotp_ehs *padded_stack(vxlmqxra2_t *ra, const vxlotp_ehs *e, ub4 lw, ub4 mw) {
  const size_t head = (sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *) + 7) & ~size_t{7};
  ub1 *mem = vxlmqxra2_alloc(ra->allocator_vxlmqxra2, head + sizeof(vxlotp_eh_pvar),
                             "rav2:read:shown_ehs");
  auto *h = reinterpret_cast<vxlotp_eh_pvar *>(mem + head);
  memcpy(static_cast<void *>(h), vxlotp_ehs_top(e), sizeof(*h));
  h->max_width_vxlotp_eh_pvar = mw;
  h->length_width_vxlotp_eh_pvar = static_cast<vxlotp_lwidth>(lw);
  auto *shown = reinterpret_cast<vxlotp_ehs *>(mem);
  shown->nenc_vxlotp_ehs = 1;
  shown->padding_vxlotp_ehs = 0;
  shown->width_vxlotp_ehs = 8 * (mw + lw);
  shown->encs_vxlotp_ehs[0] = &h->hdr_vxlotp_eh_pvar;
  return shown;
}

// The stack e shown without its NULL flag: a copy of its top header with has_nulls clear, the
// headers below it shared.
vxlotp_ehs *unflagged_stack(vxlmqxra2_t *ra, const vxlotp_ehs *e) {
  const vxlotp_eh *h = vxlotp_ehs_top(e);
  const size_t head =
      (sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *) * e->nenc_vxlotp_ehs + 7) & ~size_t{7};
  const size_t size = vxlotp_eh_size(h->type_vxlotp_eh);
  ub1 *mem = vxlmqxra2_alloc(ra->allocator_vxlmqxra2, head + size, "rav2:read:shown_ehs");
  memcpy(mem + head, h, size);
  auto *top = reinterpret_cast<vxlotp_eh *>(mem + head);
  top->has_nulls_vxlotp_eh = FALSE;
  auto *shown = reinterpret_cast<vxlotp_ehs *>(mem);
  shown->nenc_vxlotp_ehs = e->nenc_vxlotp_ehs;
  shown->padding_vxlotp_ehs = 0;
  shown->width_vxlotp_ehs = e->width_vxlotp_ehs;
  shown->encs_vxlotp_ehs[0] = top;
  for (ub4 k = 1; k < e->nenc_vxlotp_ehs; k++) shown->encs_vxlotp_ehs[k] = e->encs_vxlotp_ehs[k];
  return shown;
}

// Per slot, the stack the tiles are given for the window's encodings in cur_enc: a VAR column
// planned with lengths of another width is converted (hashed keys are hashed from the converted
// lengths under the shown stack), and a decimal or integer column planned wider than the
// window's values is widened (keys are hashed from the widened values, under the shown stacks);
// either is shown as the window's stack with the planned width. Gathered tiles are converted
// after the gather, from the selected rows. The copy describes none of the chunk's length
// buffers: theirs hold entries of the window's width.
// Whether the window's stack e holds decimals of another exponent than column c plans, or
// numbers of the other kind.
bool rescaled(const vxlmqxra2_column_t *c, const vxlotp_ehs *e) {
  sb4 exp = 0;
  return other_number_kind(c, e) ||
         (c->plan_is_dsb_vxlmqxra2_column && vxlmqxra2_dsb_exp(e, &exp) &&
          exp != c->plan_dsb_exp_vxlmqxra2_column);
}

// A host lays each chunk of a string column out as it likes, with length entries or in padded
// slots: a padded window of slot s, planned with lw-byte length entries, is shown as values
// with lengths of the plan's width (its NULL flag and collation kept), its slots unpacked into
// conv's buffers as the tiles are read. False, the window keeping its form, where the buffers
// cannot be had.
bool show_unpadded(vxlmqxra2_t *ra, vxlmqxra2_read_conv_t *cv, const vxlotp_ehs *e, ub4 lw) {
  ub4 mw = 0;
  const ub4 wlw = vxlmqxra2_padded_form(e, &mw);
  if (wlw == 0) return false;
  // A tile's run holds its slots' bytes: a reader of the tile's used bytes stays in it.
  const ub8 run = static_cast<ub8>(ra->n_rows_vxlmqxra2) * (mw + wlw);
  if (run * ra->n_buffers_vxlmqxra2 > 0xFFFFFFF0ull) return false;
  if (cv->vals == nullptr || cv->vals_run < run) {
    cv->vals = vxlmqxra2_alloc(ra->allocator_vxlmqxra2, run * ra->n_buffers_vxlmqxra2 + 8,
                               "rav2:read:unpadded");
    cv->vals_run = run;
  }
  ub1 *mem = vxlmqxra2_alloc(ra->allocator_vxlmqxra2, vxlmqxra2_unpadded_stack_bytes,
                             "rav2:read:shown_ehs");
  if (mem == nullptr) return false;
  cv->shown = vxlmqxra2_unpadded_stack(mem, e, lw);
  cv->unpadded = TRUE;
  return true;
}

// The other way round: a window of lengths of slot s, planned padded in slots of mw value
// bytes behind lw-byte lengths, is shown as such slots (its NULL flag and collation kept), its
// values laid into them and their NULL bits into conv's buffers as the tiles are read. False,
// the window keeping its form, for a window of any other stack.
bool show_padded(vxlmqxra2_t *ra, vxlmqxra2_read_conv_t *cv, const vxlotp_ehs *e, ub4 lw, ub4 mw) {
  const vxlotp_eh_var *v = vxlotp_ehs_var(e);
  if (vxlmqxra2_la_width(e) == 0 || v == nullptr) return false;
  const ub8 run = ((static_cast<ub8>(ra->n_rows_vxlmqxra2) + 7) / 8 + 7) & ~ub8{7};
  if (cv->vals == nullptr || cv->vals_run < run) {
    cv->vals =
        vxlmqxra2_alloc(ra->allocator_vxlmqxra2, run * ra->n_buffers_vxlmqxra2, "rav2:read:padded");
    cv->vals_run = run;
  }
  const size_t head = (sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *) + 7) & ~size_t{7};
  ub1 *mem = vxlmqxra2_alloc(ra->allocator_vxlmqxra2, head + sizeof(vxlotp_eh_pvar),
                             "rav2:read:shown_ehs");
  auto *h = reinterpret_cast<vxlotp_eh_pvar *>(mem + head);
  memset(static_cast<void *>(h), 0, sizeof(*h));
  vxlotp_eh_pvar_init(h, mw, static_cast<vxlotp_lwidth>(lw), v->charset_id_vxlotp_eh_var);
  h->hdr_vxlotp_eh_pvar.has_nulls_vxlotp_eh = v->hdr_vxlotp_eh_var.has_nulls_vxlotp_eh;
  cv->shown = reinterpret_cast<vxlotp_ehs *>(mem);
  cv->shown->nenc_vxlotp_ehs = 1;
  cv->shown->padding_vxlotp_ehs = 0;
  cv->shown->width_vxlotp_ehs = 8 * (mw + lw);
  cv->shown->encs_vxlotp_ehs[0] = &h->hdr_vxlotp_eh_pvar;
  cv->padded = TRUE;
  return true;
}

void choose_conversions(vxlmqxra2_t *ra, vxlmqxra2_read_progress_t *p) {
  p->any_conv = FALSE;
  p->any_widened = FALSE;
  p->any_unpadded = FALSE;
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++) {
    vxlmqxra2_read_conv_t *cv = &p->conv[s];
    vxlotp_ehs *e = p->cur_enc[s];
    cv->on = FALSE;
    cv->unpadded = FALSE;
    cv->padded = FALSE;
    p->shown_enc[s] = e;
    const vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
    if (c->type_vxlmqxra2_column != VXLMQXRA2_COLUMN_TYPE_COL || cv->buf == nullptr) continue;
    if (const ub4 pvw = c->plan_value_width_vxlmqxra2_column; pvw != 0) {
      const ub4 wvw = vxlmqxra2_widenable_width(e);
      // Wider values, wide decimals of limbs among them, are narrowed where they fit (checked
      // row by row); so are decimals of another exponent rescaled: a key is hashed and
      // compared from its value at the planned exponent, whatever its chunk's.
      // FLOATs and DOUBLEs change width by value: a window of them under a plan of integers or
      // decimals, or the other way round, keeps its form.
      if (wvw == 0 || (wvw == pvw && !rescaled(c, e)) ||
          (c->plan_kind_only_vxlmqxra2_column && !other_number_kind(c, e)) ||
          vxlmqxra2_floating_values(e) != (c->plan_is_float_vxlmqxra2_column != FALSE))
        continue;
      cv->shown = widened_stack(ra, c, e, pvw);
      p->shown_enc[s] = cv->shown;
      cv->on = TRUE;
      p->any_conv = TRUE;
      p->any_widened = TRUE;
      continue;
    }
    if (const ub4 pl = c->plan_dictwt_vxlmqxra2_column; pl != 0) {
      const ub4 wl = vxlmqxra2_dict_layout(e);
      // Records of another layout are converted, code and subcode apart; a narrower part is
      // checked row by row.
      if (wl == 0 || wl == pl) continue;
      cv->shown = code_stack(ra, e, pl);
      p->shown_enc[s] = cv->shown;
      cv->on = TRUE;
      p->any_conv = TRUE;
      p->any_widened = TRUE;
      continue;
    }
    if (const ub4 pmw = c->plan_pad_width_vxlmqxra2_column; pmw != 0) {
      // Only a prefix of another width needs it (the kernels take each tile's slot size;
      // a reader of whole slots, also a smaller slot), and only a slot that fits the planned
      // one, every length below the planned prefix's all-ones: a wider one keeps its form,
      // which the kernels refuse.
      const ub4 plw = c->plan_pad_la_width_vxlmqxra2_column;
      ub4 wmw = 0;
      const ub4 wlw = vxlmqxra2_padded_form(e, &wmw);
      if (wlw == 0 && show_padded(ra, cv, e, plw, pmw)) {
        p->shown_enc[s] = cv->shown;
        cv->on = TRUE;
        p->any_conv = TRUE;
        p->any_widened = TRUE;
        continue;
      }
      const ub8 top = plw == 8 ? ~ub8{0} : (ub8{1} << (8 * plw)) - 1;
      const bool relaid = wlw != plw || (c->plan_pad_slot_vxlmqxra2_column && wmw != pmw);
      if (wlw == 0 || !relaid || wmw > pmw || wmw >= top) continue;
      cv->shown = padded_stack(ra, e, plw, pmw);
      p->shown_enc[s] = cv->shown;
      cv->on = TRUE;
      p->any_conv = TRUE;
      p->any_widened = TRUE;
      continue;
    }
    const ub4 plw = c->plan_la_width_vxlmqxra2_column, wlw = vxlmqxra2_la_width(e);
    const ub4 ulw = plw != 0 ? plw : c->plan_unpad_la_width_vxlmqxra2_column;
    if (ulw != 0 && wlw == 0 && show_unpadded(ra, cv, e, ulw)) {
      p->shown_enc[s] = cv->shown;
      cv->on = TRUE;
      p->any_conv = TRUE;
      p->any_unpadded = TRUE;
      continue;
    }
    if (plw == 0 || wlw == 0 || plw == wlw) continue;
    const size_t head =
        (sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *) * e->nenc_vxlotp_ehs + 7) & ~size_t{7};
    ub1 *mem = vxlmqxra2_alloc(ra->allocator_vxlmqxra2, head + sizeof(vxlotp_eh_var),
                               "rav2:read:shown_ehs");
    auto *var = reinterpret_cast<vxlotp_eh_var *>(mem + head);
    memcpy(static_cast<void *>(var), vxlotp_ehs_var(e), sizeof(*var));
    var->lawidth_vxlotp_eh_var = static_cast<vxlotp_la_width>(plw);
    var->nprows_vxlotp_eh_var = 0;
    var->nbuf_vxlotp_eh_var = 0;
    memset(var->vbos_vxlotp_eh_var, 0, sizeof(var->vbos_vxlotp_eh_var));
    memset(static_cast<void *>(var->vbs_vxlotp_eh_var), 0, sizeof(var->vbs_vxlotp_eh_var));
    cv->shown = reinterpret_cast<vxlotp_ehs *>(mem);
    cv->shown->nenc_vxlotp_ehs = e->nenc_vxlotp_ehs;
    cv->shown->padding_vxlotp_ehs = 0;
    cv->shown->width_vxlotp_ehs = e->width_vxlotp_ehs;
    cv->shown->encs_vxlotp_ehs[0] = &var->hdr_vxlotp_eh_var;
    for (ub4 k = 1; k < e->nenc_vxlotp_ehs; k++)
      cv->shown->encs_vxlotp_ehs[k] = e->encs_vxlotp_ehs[k];
    p->shown_enc[s] = cv->shown;
    cv->on = TRUE;
    p->any_conv = TRUE;
  }
  // A host may flag NULLs on a chunk of a column that holds none (its NULL vector all clear):
  // the column the plan declares without NULLs takes its rows, each window's checked for a NULL
  // (check_unflagged), and its readers are shown no flag. Headers may differ chunk by chunk.
  p->any_unflagged = FALSE;
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++) {
    vxlmqxra2_read_conv_t *cv = &p->conv[s];
    const vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
    cv->unflagged = c->type_vxlmqxra2_column == VXLMQXRA2_COLUMN_TYPE_COL &&
                            !c->is_nullable_vxlmqxra2_column &&
                            vxlotp_ehs_has_nulls(p->shown_enc[s])
                        ? TRUE
                        : FALSE;
    if (cv->unflagged) p->shown_enc[s] = unflagged_stack(ra, p->shown_enc[s]);
    if (cv->unflagged) p->any_unflagged = TRUE;
  }
}

// The weight-string buffer of key slot s, whose tiles are shown under the stack e: room for
// the weight string of its longest value under its collation.
void key_wstring_buffer(vxlmqxra2_t *ra, ub4 s, const vxlotp_ehs *e) {
  vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
  if (!vxlmqxra2_ext_keys_is_a_key_col(ra, s)) return;
  const ub8 size = vxlmqxra2_key_wstr_bytes(e, key_collated(ra, s));
  if (size > 0) {
    c->wstring_buffer_vxlmqxra2_column =
        vxlmqxra2_alloc(ra->allocator_vxlmqxra2, size, "rav2:wstring_buffer_ra2_read");
    c->wstrbuf_size_vxlmqxra2_column = size;
  }
}

}  // namespace

boolean vxlmqxra2_read_update_encoding_info(vxlmqxra2_t *ra, boolean *is_varlen) {
  vxlmqxra2_read_progress_t *p = prog(ra);
  vxlmqxrm2_read_progress_t *mp = mprog(ra);
  const vxlmdlq_cnkv_t *w = mp->cur_cnkv_vxlmqxrm2_read_progress;
  const bool overflow = vxlmdlq_cnk_iter_is_overflow_cnk(mp->iter_vxlmqxrm2_read_progress);
  vxlmpr_ctx_t *pr = nullptr;
  vxlmpr_get_ctx(&pr);
  boolean changed = FALSE, varlen = FALSE;
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++) {
    vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
    c->rowsel_vlen_fp_vxlmqxra2_column = nullptr;
    c->bvsel_vlen_fp_vxlmqx_col = nullptr;
    c->bvsel_vlen_pad_to_unpad_fp_vxlmqx_col = nullptr;
    c->wstring_buffer_vxlmqxra2_column = nullptr;
    c->wstrbuf_size_vxlmqxra2_column = 0;
    ub4 width;
    if (c->type_vxlmqxra2_column == VXLMQXRA2_COLUMN_TYPE_COL) {
      vxlotp_ehs *e = w->enc_vxlmdlq_cnkv[overflow ? s : c->bid_vxlmqxra2_column];
      p->cur_enc[s] = e;
      width = e->width_vxlotp_ehs;
      if (vxlotp_ehs_is_var(e)) {
        varlen = TRUE;
        // An all-ones length is a NULL whatever the header says: the NULL-aware kernels always.
        const vxlmpr_dtype latype = vxlmpr_dtype_get_from_enc(e);
        if (pr != nullptr) {
          c->rowsel_vlen_fp_vxlmqxra2_column = vxlmpr_rowsel_vlen_fp_get(pr, latype, 1);
          c->bvsel_vlen_fp_vxlmqx_col = vxlmpr_bvsel_vlen_fp_get(pr, latype, 1);
          c->bvsel_vlen_pad_to_unpad_fp_vxlmqx_col =
              vxlmpr_bvsel_vlen_pad_to_unpad_fp_get(pr, latype, 1);
        }
      }
    } else if (c->type_vxlmqxra2_column == VXLMQXRA2_COLUMN_TYPE_HASH) {
      width = static_cast<ub4>(c->max_width_bits_vxlmqxra2_column);
    } else {
      VXLGRTER_PANIC(VXLGRTER_CODE_SHOULDNOTREACH);
    }
    if (width != p->col_width[s]) {
      changed = TRUE;
      p->col_width[s] = width;
    }
  }
  choose_conversions(ra, p);
  // Unpacked padded windows are read as variable-length ones: sized by their bytes, with the
  // offsets of their values.
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++)
    if (ra->cols_vxlmqxra2[s].type_vxlmqxra2_column == VXLMQXRA2_COLUMN_TYPE_COL)
      key_wstring_buffer(ra, s, p->shown_enc[s]);
  if (p->any_unpadded) varlen = TRUE;
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2 && p->any_unpadded && pr != nullptr; s++) {
    if (!p->conv[s].unpadded) continue;
    vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
    const vxlmpr_dtype latype = vxlmpr_dtype_get_from_enc(p->shown_enc[s]);
    c->rowsel_vlen_fp_vxlmqxra2_column = vxlmpr_rowsel_vlen_fp_get(pr, latype, 1);
    c->bvsel_vlen_fp_vxlmqx_col = vxlmpr_bvsel_vlen_fp_get(pr, latype, 1);
    c->bvsel_vlen_pad_to_unpad_fp_vxlmqx_col = vxlmpr_bvsel_vlen_pad_to_unpad_fp_get(pr, latype, 1);
  }
  *is_varlen = varlen;
  p->is_varlen = varlen;
  for (ub4 b = 0; b < ra->n_buffers_vxlmqxra2; b++) {
    vxlmqxra2_tile_t *t = ra->tiles_vxlmqxra2[b];
    t->read_info_vxlmqxra2_tile.enc_vxlmqxra2_read_info = p->shown_enc;
    t->read_info_vxlmqxra2_tile.enc_metadata_vxlmqxra2_read_info = p->enc_metadata;
    for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++) {
      if (ra->cols_vxlmqxra2[s].type_vxlmqxra2_column != VXLMQXRA2_COLUMN_TYPE_COL) continue;
      vxlmqx_col_t *d = &t->cols_vxlmqxra2_tile[s];
      d->encstack_vxlmqx_col = p->shown_enc[s];
      const vxlotp_eh *h = vxlotp_ehs_top(p->cur_enc[s]);
      d->charset_vxlmqx_col = nullptr;
      if (h != nullptr && h->type_vxlotp_eh == VXLOTP_ETYPE_VAR)
        d->charset_vxlmqx_col = vxlostr_get_charset_by_id(
            reinterpret_cast<const vxlotp_eh_var *>(h)->charset_id_vxlotp_eh_var);
      else if (h != nullptr && h->type_vxlotp_eh == VXLOTP_ETYPE_PVAR)
        d->charset_vxlmqx_col = vxlostr_get_charset_by_id(
            reinterpret_cast<const vxlotp_eh_pvar *>(h)->charset_id_vxlotp_eh_pvar);
    }
  }
  return changed;
}

namespace {
// A window this reader takes no rows of (vxlmqxra2_read_skip_overflow).
bool skips_window(vxlmqxra2_t *ra) {
  return vxlmqxra2_as_read(ra)->skips_overflow_vxlmqxra2_read &&
         vxlmdlq_cnk_iter_is_overflow_cnk(mprog(ra)->iter_vxlmqxrm2_read_progress);
}
}  // namespace

void vxlmqxrp2_read_config_memtransfer(vxlmqxra2_t *ra, vxlmdlq_cnkv_t *cnkv, boolean skipped) {
  vxlmqxra2_read_progress_t *p = prog(ra);
  p->max_tile_size = p->cur_tile_size = ra->n_rows_vxlmqxra2;
  p->rows_togo = skipped ? 0 : static_cast<sb4>(cnkv->nrows_vxlmdlq_cnkv);
  p->fast_path = FALSE;
}

namespace {

// The first of window w's rows in slot s that is NULL (its NULL bit set, or an all-ones length);
// w->nrows_vxlmdlq_cnkv when none is.
ub4 first_null_row(const vxlmqxra2_t *ra, const vxlmqxra2_read_progress_t *p,
                   const vxlmdlq_cnkv_t *w, ub4 s, bool overflow) {
  const vxlotp_ehs *e = p->cur_enc[s];
  const ub4 n = w->nrows_vxlmdlq_cnkv;
  if (vxlotp_ehs_is_var(e)) {
    const ub4 lw = vxlmqxra2_la_width(e);
    for (ub4 r = 0; r < n;) {
      ub4 avail = 0;
      const ub1 *la = window_la(w, e, r, &avail);
      // Lengths the window does not hold are the tiles' to refuse.
      if (la == nullptr || avail == 0) return n;
      for (ub4 i = 0; i < avail && r + i < n; i++)
        if (vxlmqxra2_la_get(la, lw, i) == ~ub8{0}) return r + i;
      r += avail;
    }
    return n;
  }
  const ub4 aidx = overflow ? s : ra->cols_vxlmqxra2[s].cnkvidx_vxlmqxra2_column;
  const ub1 *bv = w->nullbitvec_vxlmdlq_cnkv[aidx];
  if (bv == nullptr) return n;
  const ub8 start = w->nullbitvec_startidx_vxlmdlq_cnkv[aidx];
  for (ub4 r = 0; r < n; r++)
    if (vxlmqxra2_bv_bittest(bv, start + r)) return r;
  return n;
}

// A window whose header flags NULLs in a column the plan holds without them is read as the
// plan says only where none of its rows is NULL; a NULL there stops the window.
void check_unflagged(vxlmqxra2_t *ra, vxlmqxra2_read_progress_t *p, const vxlmdlq_cnkv_t *w) {
  const bool overflow = vxlmdlq_cnk_iter_is_overflow_cnk(mprog(ra)->iter_vxlmqxrm2_read_progress);
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2 && p->rows_togo > 0; s++) {
    if (!p->conv[s].unflagged) continue;
    const ub4 row = first_null_row(ra, p, w, s, overflow);
    if (row == w->nrows_vxlmdlq_cnkv) continue;
    char text[160];
    snprintf(text, sizeof text,
             "column slot %u: row %u of the window is NULL, which the plan's column without "
             "NULLs cannot hold",
             s, row);
    stop_window(ra, RT_ERR_OUTOFRANGE, text);
  }
}

}  // namespace

boolean vxlmqxra2_read_memtransfer_cnkv(vxlmqxra2_t *ra, vxlotp_ehs **prev_ehs) {
  vxlmqxra2_read_progress_t *p = prog(ra);
  vxlmqxrm2_read_progress_t *mp = mprog(ra);
  vxlmdlq_cnkv_t *w = mp->cur_cnkv_vxlmqxrm2_read_progress;
  ra->buffers_vxlmqxra2->cur_idx_vxlmqxra2_rb = 0;
  const bool skipped = skips_window(ra);
  // A skipped window keeps the encodings of the reader's own chunks: its columns are others'.
  const boolean differs = w->enc_vxlmdlq_cnkv != prev_ehs && !skipped ? TRUE : FALSE;
  if (differs) {
    boolean varlen = FALSE;
    if (vxlmqxra2_read_update_encoding_info(ra, &varlen)) {
      if (varlen) {
        // Column buffers are carved again from the start of the tile space: repeated encoding
        // changes reuse it instead of growing it.
        if (vxlmqxra2_allocate_tiles_max(ra) != RT_OK) {
          stop_window(ra, RT_ERR_BADPARAM, "tile buffers cannot hold the window's columns");
          return differs;
        }
      } else {
        ub4 rows = 0;
        vxlmqxra2_utils_get_row_width_and_nrows(ra, p->cur_enc, &rows);
        vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "RA (ptr=%p) will now use n_rows=%d\n",
                    static_cast<void *>(ra), static_cast<int>(rows));
        if (vxlmqxra2_allocate_tiles(ra, 0) != RT_OK) {
          stop_window(ra, RT_ERR_BADPARAM, "tile buffers cannot hold the window's columns");
          return differs;
        }
      }
    }
  }
  p->prev_ehs = w->enc_vxlmdlq_cnkv;
  if (mp->info_vxlmqxrm2_read_progress->cnk_bound) p->chunk_unseen = TRUE;
  for (ub4 b = 0; b < ra->n_buffers_vxlmqxra2; b++)
    clear_info(&ra->tiles_vxlmqxra2[b]->read_info_vxlmqxra2_tile);
  // A one-column reader's offset is cleared by a store: a library call costs more than it.
  if (ra->n_cols_vxlmqxra2 == 1)
    p->byte_offset[0] = 0;
  else
    memset(p->byte_offset, 0, sizeof(ub4) * ra->n_cols_vxlmqxra2);
  p->cur_cnkv = w;
  p->row_offset = 0;
  vxlmqxrp2_read_config_memtransfer(ra, w, skipped ? TRUE : FALSE);
  if (p->any_unflagged) check_unflagged(ra, p, w);
  return differs;
}

ub4 vxlmqxrp2_get_nrows(vxlmqxra2_t *ra, vxlotp_ehs **ehs, ub4 row_offset, ub4 la_rows_togo) {
  const vxlmdlq_cnkv_t *w = prog(ra)->cur_cnkv;
  ub4 res = la_rows_togo;
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2 && res > 0; s++) {
    const vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
    if (c->type_vxlmqxra2_column != VXLMQXRA2_COLUMN_TYPE_COL) continue;
    const vxlotp_ehs *e = ehs[s];
    ub4 rows;
    if (vxlotp_ehs_is_var(e)) {
      ub4 avail = 0;
      ub1 *la = window_la(w, e, row_offset, &avail);
      if (la == nullptr || c->rowsel_vlen_fp_vxlmqxra2_column == nullptr) return 0;
      ub4 bytes = 0;
      const ub4 cand = avail < res ? avail : res;
      const ub8 room = c->data_size_vxlmqxra2_column > 0xFFFFFFFFull
                           ? 0xFFFFFFFFull
                           : c->data_size_vxlmqxra2_column;
      c->rowsel_vlen_fp_vxlmqxra2_column(la, 0, cand, static_cast<ub4>(room), &rows, &bytes);
    } else {
      rows = fixed_rows_that_fit(c->data_size_vxlmqxra2_column, e->width_vxlotp_ehs,
                                 vxlotp_ehs_has_nulls(e), res);
    }
    if (rows < res) res = rows;
  }
  return res;
}

namespace {

// Whether slot s's tiles carry the window's NULL bits: its header flags NULLs and the plan's
// column holds them.
bool window_nulls(const vxlmqxra2_read_progress_t *p, ub4 s) {
  return vxlotp_ehs_has_nulls(p->cur_enc[s]) && !p->conv[s].unflagged;
}

// Describes window rows [row_offset, row_offset + n) of COL slot s in d without copying; returns
// the bytes they take in the window.
ub4 describe(vxlmqxra2_t *ra, vxlmqx_col_t *d, ub4 s, ub4 n, bool overflow) {
  vxlmqxra2_read_progress_t *p = prog(ra);
  const vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
  const vxlmdlq_cnkv_t *w = p->cur_cnkv;
  const ub4 aidx = overflow ? s : c->cnkvidx_vxlmqxra2_column;
  const vxlotp_ehs *e = p->cur_enc[s];
  d->data_vxlmqx_col = w->coladdr_vxlmdlq_cnkv[aidx] + p->byte_offset[s];
  d->pad_vxlmqx_col = 0;
  d->has_nulls_vxlmqx_col = window_nulls(p, s) ? TRUE : FALSE;
  ub8 bytes;
  if (vxlotp_ehs_is_var(e)) {
    ub4 avail = 0;
    d->la_vxlmqx_col = window_la(w, e, p->row_offset, &avail);
    bytes = vxlmqxra2_la_bytes(d->la_vxlmqx_col, vxlmqxra2_la_width(e), n);
    d->nullbitvec_vxlmqx_col = nullptr;
    d->nullbitvec_startidx_vxlmqx_col = 0;
  } else {
    bytes = (static_cast<ub8>(n) * e->width_vxlotp_ehs + 7) / 8;
    if (d->has_nulls_vxlmqx_col) {
      d->nullbitvec_vxlmqx_col = w->nullbitvec_vxlmdlq_cnkv[aidx];
      d->nullbitvec_startidx_vxlmqx_col = w->nullbitvec_startidx_vxlmdlq_cnkv[aidx] + p->row_offset;
    } else {
      d->nullbitvec_vxlmqx_col = nullptr;
      d->nullbitvec_startidx_vxlmqx_col = 0;
    }
  }
  return static_cast<ub4>(bytes);
}

bool convert_tile(vxlmqxra2_t *ra, vxlmqxra2_read_progress_t *p, vxlmqxra2_tile_t *tile, ub4 s,
                  ub4 n);
bool unpad_col(vxlmqxra2_t *ra, vxlmqxra2_read_progress_t *p, vxlmqxra2_tile_t *tile, ub4 s,
               vxlmqx_col_t *d, ub4 n);
bool pad_col(vxlmqxra2_t *ra, vxlmqxra2_read_progress_t *p, vxlmqxra2_tile_t *tile, ub4 s,
             vxlmqx_col_t *d, ub4 n);

// A window of the other string layout than its slot's plan, described in src, laid into the
// planned one before a gather: a padded one unpacked and gathered as values, one of lengths laid
// into slots and gathered as slots. False, with the window stopped, where a value does not fit.
bool relay_source(vxlmqxra2_t *ra, vxlmqxra2_read_progress_t *p, vxlmqxra2_tile_t *tile, ub4 s,
                  vxlmqx_col_t *src, ub4 n) {
  if (!p->any_conv || !p->conv[s].on) return true;
  if (p->conv[s].unpadded) return unpad_col(ra, p, tile, s, src, n);
  if (p->conv[s].padded) return pad_col(ra, p, tile, s, src, n);
  return true;
}

// The filter's bits of the tile's rows: the first word, and the bit of its first row at *skip.
const ub8 *tile_bits(vxlmqxra2_t *ra, const vxlmqxra2_read_progress_t *p,
                     const vxlmqxra2_tile_t *tile, ub4 *skip) {
  const vxlmqxra2_ext_bvgather_t *g = &ra->bvgather_vxlmqxra2;
  const ub1 *base = static_cast<const ub1 *>(g->dmem_address);
  if (g->slice) {
    *skip = p->row_offset % 64;
    return reinterpret_cast<const ub8 *>(base) + p->row_offset / 64;
  }
  *skip = 0;
  return reinterpret_cast<const ub8 *>(base + static_cast<ub8>(tile->bid_vxlmqxra2_tile) *
                                                  ((p->max_tile_size + 7) / 8));
}

// The selected rows of the window's next n rows into the tile (their count at *rows); false,
// with the window stopped, when a column has no gather. A tile of fixed-width columns whose
// every row is selected is described in the window, as without a gather: the copy would be
// the same bytes. Every other tile is gathered into the columns' own buffers.
bool gather_tile(vxlmqxra2_t *ra, vxlmqxra2_read_progress_t *p, vxlmqxra2_tile_t *tile, ub4 n,
                 bool overflow, ub4 *rows) {
  vxlmqxra2_ext_bvgather_t *g = &ra->bvgather_vxlmqxra2;
  ub4 skip;
  const ub8 *bvs = tile_bits(ra, p, tile, &skip);
  // Counted first: a tile read in the window needs no list of its rows.
  *rows = vxlmqxra2_utils_count_selected(bvs, skip, n);
  const bool in_window = *rows == n && !p->is_varlen;
  // Nothing of a column whose reader takes NULL states alone is read where this chunk's header
  // says it has no NULLs (fixed width: the lengths of variable-length rows tell their NULLs;
  // hashed keys are read). Headers may differ from chunk to chunk: asked again at every tile.
  const bool hashed = vxlmqxra2_as_read(ra)->hash_vxlmqxra2_read.enabled;
  const auto left_out = [&](ub4 s) {
    const vxlotp_ehs *e = p->cur_enc[s];
    return ra->cols_vxlmqxra2[s].nulls_only_vxlmqxra2_column && !hashed && !vxlotp_ehs_is_var(e) &&
           !window_nulls(p, s);
  };
  bool any_gathered = false;
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2 && !any_gathered; s++)
    any_gathered =
        ra->cols_vxlmqxra2[s].type_vxlmqxra2_column == VXLMQXRA2_COLUMN_TYPE_COL && !left_out(s);
  // Every reader folds under the bits itself: the window goes whole with its bits, which
  // spares listing the rows and copying them (fixed width, no conversion, no keys only).
  bool folded = !in_window && *rows != 0 && !p->is_varlen && !p->any_conv && !hashed;
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2 && folded; s++)
    folded = ra->cols_vxlmqxra2[s].type_vxlmqxra2_column == VXLMQXRA2_COLUMN_TYPE_COL &&
             ra->cols_vxlmqxra2[s].folds_selection_vxlmqxra2_column &&
             !vxlotp_ehs_is_var(p->cur_enc[s]);
  vxlmqxra2_read_info_t *info = &tile->read_info_vxlmqxra2_tile;
  info->selbits_vxlmqxra2_read_info = nullptr;
  if (folded) {
    for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++) {
      vxlmqx_col_t *d = &tile->cols_vxlmqxra2_tile[s];
      d->used_data_vxlmqx_col = describe(ra, d, s, n, overflow);
    }
    info->selbits_vxlmqxra2_read_info = bvs;
    info->selskip_vxlmqxra2_read_info = skip;
    info->window_rows_vxlmqxra2_read_info = n;
    return true;
  }
  if (!in_window && *rows != 0 && any_gathered)
    vxlmqxra2_utils_compute_selection_vector(bvs, skip, n, g->selrows);
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++) {
    vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
    if (c->type_vxlmqxra2_column == VXLMQXRA2_COLUMN_TYPE_HASH) continue;
    if (c->type_vxlmqxra2_column != VXLMQXRA2_COLUMN_TYPE_COL) VXL_UNREACHABLE();
    vxlmqx_col_t *d = &tile->cols_vxlmqxra2_tile[s];
    const bool conv = p->any_conv && p->conv[s].on;
    if (in_window) {
      d->used_data_vxlmqx_col = describe(ra, d, s, n, overflow);
      if (conv && !convert_tile(ra, p, tile, s, n)) return false;
      continue;
    }
    // A tile described in the window before points into it: back to the column's own buffer.
    d->data_vxlmqx_col = tile->own_data_vxlmqxra2_tile[s];
    vxlmqx_col_t src = *d;
    const ub4 src_bytes = describe(ra, &src, s, n, overflow);
    src.used_data_vxlmqx_col = src_bytes;
    if (left_out(s)) {
      d->pad_vxlmqx_col = 0;
      d->has_nulls_vxlmqx_col = FALSE;
      d->nullbitvec_vxlmqx_col = nullptr;
      d->nullbitvec_startidx_vxlmqx_col = 0;
      d->used_data_vxlmqx_col = src_bytes;
      continue;
    }
    const vxlotp_ehs *e = p->cur_enc[s];
    const bool unpadded = conv && p->conv[s].unpadded, padded = conv && p->conv[s].padded;
    if (!relay_source(ra, p, tile, s, &src, n)) return false;
    const bool var = unpadded || (!padded && vxlotp_ehs_is_var(e));
    const ub4 fixed_width = padded ? p->shown_enc[s]->width_vxlotp_ehs : e->width_vxlotp_ehs;
    const ub4 value_bytes = unpadded
                                ? static_cast<ub4>(vxlmqxra2_la_bytes(
                                      src.la_vxlmqx_col, vxlmqxra2_la_width(p->shown_enc[s]), n))
                                : src_bytes;
    if (var && ra->la_buffers_vxlmqxra2 != nullptr)
      d->la_vxlmqx_col = ra->la_buffers_vxlmqxra2[static_cast<ub8>(tile->bid_vxlmqxra2_tile) *
                                                      ra->n_cols_vxlmqxra2 +
                                                  s];
    // The gather writes into the tile's own buffers, sized by the plan: a variable-length chunk
    // needs a length array, and its window's bytes must fit the value buffer (a column the plan
    // reads at a fixed width has neither).
    const bool no_lengths = ra->la_buffers_vxlmqxra2 == nullptr;
    if (var && (no_lengths || value_bytes > d->len_data_vxlmqx_col)) {
      char text[160];
      snprintf(text, sizeof(text),
               "column slot %u's chunk is variable-length (%u bytes in the window), which its "
               "tile of %u bytes%s cannot take",
               s, value_bytes, d->len_data_vxlmqx_col, no_lengths ? " without lengths" : "");
      stop_window(ra, RT_ERR_BADPARAM, text);
      tile->loaded_vxlmqxra2_tile = TRUE;
      return false;
    }
    d->pad_vxlmqx_col = 0;
    if (vxlmqxra2_utils_apply_selection_vector(c, d, &src, g->selrows, *rows,
                                               var ? 0 : fixed_width) != VXLMPR_DTYPE_RET_OK) {
      stop_window(ra, RT_ERR_NOTIMPLEMENTED, "no gather for a column of the window");
      tile->loaded_vxlmqxra2_tile = TRUE;
      return false;
    }
    d->has_nulls_vxlmqx_col = window_nulls(p, s) ? TRUE : FALSE;
    if (!var && d->has_nulls_vxlmqx_col) {
      d->nullbitvec_vxlmqx_col = d->data_vxlmqx_col + d->len_data_vxlmqx_col;
      vxlmqxra2_bv_apply_selection_on_nullbv(d, g->selrows, src.nullbitvec_vxlmqx_col,
                                             src.nullbitvec_startidx_vxlmqx_col, *rows);
    } else {
      d->nullbitvec_vxlmqx_col = nullptr;
      d->nullbitvec_startidx_vxlmqx_col = 0;
    }
    // Release moves the window on by the source rows' bytes.
    d->used_data_vxlmqx_col = src_bytes;
    // The selected rows, at the window's width in the tile's buffers, to the planned width.
    if (conv && !unpadded && !padded && *rows != 0 && !convert_tile(ra, p, tile, s, *rows))
      return false;
  }
  return true;
}

}  // namespace

namespace {

// Stops the window at row `row` of the tile of slot s, whose `what` of ww bytes the planned
// pw bytes cannot hold: false, for convert_tile to return.
bool stop_text(vxlmqxra2_t *ra, vxlmqxra2_read_progress_t *p, vxlmqxra2_tile_t *tile,
               const char *text) {
  stop_window(ra, RT_ERR_OUTOFRANGE, text);
  tile->loaded_vxlmqxra2_tile = TRUE;
  p->cur_tile_size = 0;
  return false;
}

bool stop_unfit(vxlmqxra2_t *ra, vxlmqxra2_read_progress_t *p, vxlmqxra2_tile_t *tile, ub4 s,
                ub4 row, ub4 ww, ub4 pw, const char *what) {
  char text[160];
  snprintf(text, sizeof text,
           "column slot %u: row %u of the window has a %s of %u bytes that %u bytes cannot hold", s,
           p->row_offset + row, what, ww, pw);
  return stop_text(ra, p, tile, text);
}

// The n values of slot s that the tile's column describes, narrowed into `to` at the planned
// width (FLOATs from DOUBLEs when floating). A value the width cannot hold stops the window, or,
// in a slot that marks unfit values, is written as 0 and marked: a tile without one costs
// one pass, as before. False with the window stopped.
bool narrow_tile(vxlmqxra2_t *ra, vxlmqxra2_read_progress_t *p, vxlmqxra2_tile_t *tile, ub4 s,
                 ub1 *to, ub4 n, bool floating) {
  const vxlmqx_col_t *d = &tile->cols_vxlmqxra2_tile[s];
  const ub4 pvw = ra->cols_vxlmqxra2[s].plan_value_width_vxlmqxra2_column;
  const ub4 wvw = vxlmqxra2_widenable_width(p->cur_enc[s]);
  const bool is_unsigned = vxlmqxra2_unsigned_values(p->cur_enc[s]);
  const ub1 *nulls = d->has_nulls_vxlmqx_col ? d->nullbitvec_vxlmqx_col : nullptr;
  const ub8 ns = d->nullbitvec_startidx_vxlmqx_col;
  vxlmqxra2_read_conv_t *cv = &p->conv[s];
  const size_t bid = tile->bid_vxlmqxra2_tile;
  vxlmqxra2_read_unfit_t *u = cv->unfit != nullptr ? &cv->unfit_tiles[bid] : nullptr;
  ub1 *marks = cv->unfit != nullptr ? cv->unfit + bid * ra->n_rows_vxlmqxra2 : nullptr;
  if (u != nullptr) *u = {0, wvw, d->data_vxlmqx_col, 0};
  for (ub4 done = 0; done < n;) {
    const ub1 *src = d->data_vxlmqx_col + static_cast<size_t>(done) * wvw;
    ub1 *dst = to + static_cast<size_t>(done) * pvw;
    ub4 row = 0;
    const bool fit = floating ? vxlmqxra2_narrow_floats(dst, src, n - done, nulls, ns + done, &row)
                              : vxlmqxra2_narrow_values(dst, pvw, src, wvw, n - done, nulls,
                                                        ns + done, &row, is_unsigned);
    if (fit) break;
    const ub4 r = done + row;
    if (u == nullptr || r >= n)
      return stop_unfit(ra, p, tile, s, r, wvw, pvw, floating ? "floating value" : "value");
    if (u->count++ == 0) memset(marks, 0, n);
    marks[r] = 1;
    memset(to + static_cast<size_t>(r) * pvw, 0, pvw);
    done = r + 1;
  }
  return true;
}

// The n decimals (or integers) of slot s that the tile's column describes, rescaled into `to`
// at the planned width and exponent. A value they cannot hold stops the window, or, in a slot
// that marks unfit values, is written as 0 and marked. False with the window stopped.
bool rescale_tile(vxlmqxra2_t *ra, vxlmqxra2_read_progress_t *p, vxlmqxra2_tile_t *tile, ub4 s,
                  ub1 *to, ub4 n) {
  const vxlmqx_col_t *d = &tile->cols_vxlmqxra2_tile[s];
  const vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
  const ub4 pvw = c->plan_value_width_vxlmqxra2_column;
  const ub4 wvw = vxlmqxra2_widenable_width(p->cur_enc[s]);
  sb4 wexp = 0;
  vxlmqxra2_dsb_exp(p->cur_enc[s], &wexp);
  const sb4 pexp = c->plan_dsb_exp_vxlmqxra2_column;
  const ub1 *nulls = d->has_nulls_vxlmqx_col ? d->nullbitvec_vxlmqx_col : nullptr;
  const ub8 ns = d->nullbitvec_startidx_vxlmqx_col;
  vxlmqxra2_read_conv_t *cv = &p->conv[s];
  const size_t bid = tile->bid_vxlmqxra2_tile;
  vxlmqxra2_read_unfit_t *u = cv->unfit != nullptr ? &cv->unfit_tiles[bid] : nullptr;
  ub1 *marks = cv->unfit != nullptr ? cv->unfit + bid * ra->n_rows_vxlmqxra2 : nullptr;
  if (u != nullptr) *u = {0, wvw, d->data_vxlmqx_col, wexp};
  for (ub4 done = 0; done < n;) {
    ub4 row = 0;
    if (vxlmqxra2_rescale_values(to + static_cast<size_t>(done) * pvw, pvw, pexp,
                                 d->data_vxlmqx_col + static_cast<size_t>(done) * wvw, wvw, wexp,
                                 n - done, nulls, ns + done, &row))
      break;
    const ub4 r = done + row;
    if (u == nullptr || r >= n) {
      char text[160];
      snprintf(text, sizeof text,
               "column slot %u: row %u of the window has a decimal of exponent %d that %u "
               "bytes at exponent %d cannot hold",
               s, p->row_offset + r, static_cast<int>(wexp), pvw, static_cast<int>(pexp));
      return stop_text(ra, p, tile, text);
    }
    if (u->count++ == 0) memset(marks, 0, n);
    marks[r] = 1;
    memset(to + static_cast<size_t>(r) * pvw, 0, pvw);
    done = r + 1;
  }
  return true;
}

// The n padded slots of slot s that d describes in the window (or a gather's copy), unpacked
// into the tile's run of the slot's buffers: d then describes the values and their lengths at
// the planned width. False, with the window stopped, for a length past the slot or one the
// planned entries cannot hold.
bool unpad_col(vxlmqxra2_t *ra, vxlmqxra2_read_progress_t *p, vxlmqxra2_tile_t *tile, ub4 s,
               vxlmqx_col_t *d, ub4 n) {
  vxlmqxra2_read_conv_t *cv = &p->conv[s];
  const ub4 plw = vxlmqxra2_la_width(p->shown_enc[s]);
  const size_t bid = tile->bid_vxlmqxra2_tile;
  ub1 *la = cv->buf + bid * ra->n_rows_vxlmqxra2 * plw;
  ub1 *vals = cv->vals + bid * cv->vals_run;
  ub4 wmw = 0, row = 0;
  const ub4 wlw = vxlmqxra2_padded_form(p->cur_enc[s], &wmw);
  const ub1 *nulls = d->has_nulls_vxlmqx_col ? d->nullbitvec_vxlmqx_col : nullptr;
  if (!vxlmqxra2_unpad_convert(la, plw, vals, d->data_vxlmqx_col, wlw, wmw, n, nulls,
                               d->nullbitvec_startidx_vxlmqx_col, &row)) {
    char text[160];
    snprintf(text, sizeof text,
             "column slot %u: row %u of the window has a padded length past its %u-byte slot or "
             "%u-byte length entries",
             s, p->row_offset + row, wmw, plw);
    return stop_text(ra, p, tile, text);
  }
  d->data_vxlmqx_col = vals;
  d->la_vxlmqx_col = la;
  d->pad_vxlmqx_col = 0;
  d->nullbitvec_vxlmqx_col = nullptr;
  d->nullbitvec_startidx_vxlmqx_col = 0;
  return true;
}

// The n values of slot s that d describes in the window (or a gather's copy), laid into the
// tile's run of the slot's planned padded slots, their NULL bits beside: d then describes the
// slots. False, with the window stopped, for a value longer than the planned slot.
bool pad_col(vxlmqxra2_t *ra, vxlmqxra2_read_progress_t *p, vxlmqxra2_tile_t *tile, ub4 s,
             vxlmqx_col_t *d, ub4 n) {
  vxlmqxra2_read_conv_t *cv = &p->conv[s];
  const vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
  const ub4 pmw = c->plan_pad_width_vxlmqxra2_column, plw = c->plan_pad_la_width_vxlmqxra2_column;
  const size_t bid = tile->bid_vxlmqxra2_tile;
  ub1 *to = cv->buf + bid * ra->n_rows_vxlmqxra2 * (pmw + plw);
  // NULL bits run backwards from their pointer: the end of the tile's run.
  ub1 *bits = cv->vals + (bid + 1) * cv->vals_run;
  ub4 row = 0;
  const ub4 wlw = vxlmqxra2_la_width(p->cur_enc[s]);
  if (d->la_vxlmqx_col == nullptr || !vxlmqxra2_pad_values(to, plw, pmw, bits, d->la_vxlmqx_col,
                                                           wlw, d->data_vxlmqx_col, n, &row)) {
    char text[160];
    snprintf(text, sizeof text,
             "column slot %u: row %u of the window has a value longer than its %u-byte padded "
             "slot",
             s, p->row_offset + row, pmw);
    return stop_text(ra, p, tile, text);
  }
  d->data_vxlmqx_col = to;
  d->la_vxlmqx_col = nullptr;
  d->pad_vxlmqx_col = 0;
  d->nullbitvec_vxlmqx_col = d->has_nulls_vxlmqx_col ? bits : nullptr;
  d->nullbitvec_startidx_vxlmqx_col = 0;
  return true;
}

// The n lengths or values of slot s that describe() pointed into the window, converted into
// the tile's run of the slot's buffer at the planned width; false, with the window stopped,
// for a length the planned width cannot hold. The tile's used bytes stay the window's: release
// moves the window on by them.
bool convert_tile(vxlmqxra2_t *ra, vxlmqxra2_read_progress_t *p, vxlmqxra2_tile_t *tile, ub4 s,
                  ub4 n) {
  vxlmqx_col_t *d = &tile->cols_vxlmqxra2_tile[s];
  const vxlmqxra2_column_t *c = &ra->cols_vxlmqxra2[s];
  // The tile buffer's marks are those of its last narrowing, if any.
  if (p->conv[s].unfit != nullptr) p->conv[s].unfit_tiles[tile->bid_vxlmqxra2_tile].count = 0;
  if (const ub4 pvw = c->plan_value_width_vxlmqxra2_column; pvw != 0) {
    ub1 *to =
        p->conv[s].buf + static_cast<size_t>(tile->bid_vxlmqxra2_tile) * ra->n_rows_vxlmqxra2 * pvw;
    const ub4 wvw = vxlmqxra2_widenable_width(p->cur_enc[s]);
    const bool is_unsigned = vxlmqxra2_unsigned_values(p->cur_enc[s]);
    if (vxlmqxra2_floating_values(p->cur_enc[s])) {
      // Every FLOAT is a DOUBLE; a DOUBLE narrows to a FLOAT only where the FLOAT holds it.
      if (wvw < pvw)
        vxlmqxra2_widen_floats(to, d->data_vxlmqx_col, n);
      else if (!narrow_tile(ra, p, tile, s, to, n, true))
        return false;
    } else if (rescaled(c, p->cur_enc[s])) {
      if (!rescale_tile(ra, p, tile, s, to, n)) return false;
    } else if (wvw < pvw) {
      // Widening always fits.
      if (!vxlmqxra2_widen_values(to, pvw, d->data_vxlmqx_col, wvw, n, is_unsigned))
        VXL_UNREACHABLE();
    } else if (!narrow_tile(ra, p, tile, s, to, n, false)) {
      return false;
    }
    d->data_vxlmqx_col = to;
    return true;
  }
  if (const ub4 pl = c->plan_dictwt_vxlmqxra2_column; pl != 0) {
    const ub4 pb = static_cast<ub4>(vxlotpdt_dictwt_bytes[pl]);
    ub1 *to =
        p->conv[s].buf + static_cast<size_t>(tile->bid_vxlmqxra2_tile) * ra->n_rows_vxlmqxra2 * pb;
    ub4 row = 0;
    const ub4 wl = vxlmqxra2_dict_layout(p->cur_enc[s]);
    // Widened records always fit; a narrowed code or subcode may not.
    if (!vxlmqxra2_dict_convert(to, pl, d->data_vxlmqx_col, wl, n, &row)) {
      char text[200];
      snprintf(text, sizeof text,
               "column slot %u: row %u of the window has a dictionary record of layout %u "
               "whose code or subcode layout %u cannot hold",
               s, p->row_offset + row, wl, pl);
      return stop_text(ra, p, tile, text);
    }
    d->data_vxlmqx_col = to;
    return true;
  }
  if (p->conv[s].padded) return pad_col(ra, p, tile, s, d, n);
  if (const ub4 pmw = c->plan_pad_width_vxlmqxra2_column; pmw != 0) {
    const ub4 plw = c->plan_pad_la_width_vxlmqxra2_column;
    ub1 *to = p->conv[s].buf +
              static_cast<size_t>(tile->bid_vxlmqxra2_tile) * ra->n_rows_vxlmqxra2 * (pmw + plw);
    ub4 wmw = 0, row = 0;
    const ub4 wlw = vxlmqxra2_padded_form(p->cur_enc[s], &wmw);
    if (vxlmqxra2_pad_convert(to, plw, pmw, d->data_vxlmqx_col, wlw, wmw, n, &row)) {
      d->data_vxlmqx_col = to;
      return true;
    }
    char what[160];
    snprintf(what, sizeof what,
             "column slot %u: row %u of the window has a padded length past its %u-byte slot", s,
             p->row_offset + row, wmw);
    stop_window(ra, RT_ERR_OUTOFRANGE, what);
    tile->loaded_vxlmqxra2_tile = TRUE;
    p->cur_tile_size = 0;
    return false;
  }
  if (p->conv[s].unpadded) return unpad_col(ra, p, tile, s, d, n);
  const ub4 plw = c->plan_la_width_vxlmqxra2_column;
  const ub4 wlw = vxlmqxra2_la_width(p->cur_enc[s]);
  ub1 *to =
      p->conv[s].buf + static_cast<size_t>(tile->bid_vxlmqxra2_tile) * ra->n_rows_vxlmqxra2 * plw;
  ub4 row = 0;
  if (d->la_vxlmqx_col != nullptr &&
      vxlmqxra2_la_convert(to, plw, d->la_vxlmqx_col, wlw, n, &row)) {
    d->la_vxlmqx_col = to;
    return true;
  }
  char what[160];
  snprintf(what, sizeof what,
           "column slot %u: row %u of the window has a length of %llu bytes, which %u-byte "
           "length entries cannot hold",
           s, p->row_offset + row,
           static_cast<unsigned long long>(
               d->la_vxlmqx_col != nullptr ? vxlmqxra2_la_get(d->la_vxlmqx_col, wlw, row) : 0),
           plw);
  stop_window(ra, RT_ERR_OUTOFRANGE, what);
  tile->loaded_vxlmqxra2_tile = TRUE;
  p->cur_tile_size = 0;
  return false;
}

}  // namespace

ub4 vxlmqxrp2_read_wait_for_tile(vxlmqxra2_t *ra, vxlmqxra2_read_progress_t *p,
                                 vxlmqxra2_tile_t *tile) {
  vxlmqxra2_read_t *r = vxlmqxra2_as_read(ra);
  const ub4 togo = p->rows_togo > 0 ? static_cast<ub4>(p->rows_togo) : 0;
  ub4 n = p->max_tile_size < togo ? p->max_tile_size : togo;
  const bool gather = vxlmqxra2_has_ext(ra, VXLMQXRA2_EXT_TYPES_BVGATHER);
  const bool overflow = vxlmdlq_cnk_iter_is_overflow_cnk(mprog(ra)->iter_vxlmqxrm2_read_progress);
  tile->read_info_vxlmqxra2_tile.selbits_vxlmqxra2_read_info = nullptr;
  // A reader of row counts alone under a filter's bits: the tile is the count of its selected
  // rows, nothing of the window is described, gathered, converted or hashed. Rows read back
  // from the overflow relation are no rows of the bits: they take the general path.
  if (gather && !overflow && r->rows_only_vxlmqxra2_read && !r->hash_vxlmqxra2_read.enabled &&
      !ra->sharing_vxlmqxra2.is_remote_commit) {
    p->cur_tile_size = n;
    ub4 skip;
    const ub8 *bvs = tile_bits(ra, p, tile, &skip);
    const ub4 rows = n == 0 ? 0 : vxlmqxra2_utils_count_selected(bvs, skip, n);
    // Release moves the window on by rows alone: no byte of a column was taken.
    for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++)
      tile->cols_vxlmqxra2_tile[s].used_data_vxlmqx_col = 0;
    tile->unhashed_vxlmqxra2_tile = FALSE;
    tile->loaded_vxlmqxra2_tile = TRUE;
    return rows;
  }
  // Variable-length values, and every value a gather copies, must fit the column buffers the
  // plan's widths sized; the window's encodings may be wider.
  if ((p->is_varlen || gather) && n > 0) {
    n = vxlmqxrp2_get_nrows(ra, p->cur_enc, p->row_offset, n);
    if (n == 0) {
      // A value longer than its column's tile buffer: nothing is skipped silently.
      stop_window(ra, RT_ERR_OUTOFRANGE, "a value of the window fits no tile");
      tile->loaded_vxlmqxra2_tile = TRUE;
      p->cur_tile_size = 0;
      return 0;
    }
  }
  p->cur_tile_size = n;
  ub4 rows = n;
  // Rows read back from the overflow relation were gathered when they were first read: the
  // filter's bits describe the rows of the input relation's window, not these.
  if (!gather || overflow) {
    for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++) {
      const vxlmqxra2_column_type_t t = ra->cols_vxlmqxra2[s].type_vxlmqxra2_column;
      if (t == VXLMQXRA2_COLUMN_TYPE_HASH) continue;
      if (t != VXLMQXRA2_COLUMN_TYPE_COL) VXL_UNREACHABLE();
      vxlmqx_col_t *d = &tile->cols_vxlmqxra2_tile[s];
      d->used_data_vxlmqx_col = describe(ra, d, s, n, overflow);
      if (p->any_conv && p->conv[s].on && !convert_tile(ra, p, tile, s, n)) return 0;
    }
  } else if (!gather_tile(ra, p, tile, n, overflow, &rows)) {
    return 0;
  }
  tile->unhashed_vxlmqxra2_tile = r->hash_vxlmqxra2_read.enabled && r->hash_vxlmqxra2_read.deferred;
  if (r->hash_vxlmqxra2_read.enabled && !r->hash_vxlmqxra2_read.deferred) {
    int rc = vxlmqxrp2_posix_hash_calculation(ra, &r->hash_vxlmqxra2_read, &r->keys_vxlmqxra2_read,
                                              r->key_copy_vxlmqxra2_read, tile, p->shown_enc, rows,
                                              r->hash_vxlmqxra2_read.column_id);
    if (rc != RT_OK) {
      stop_window(ra, rc, "the keys cannot be hashed");
      tile->loaded_vxlmqxra2_tile = TRUE;
      return 0;
    }
  }
  if (p->is_varlen) vxlmqxra2_utils_calculate_pla(ra, p->shown_enc, tile, rows);
  tile->loaded_vxlmqxra2_tile = TRUE;
  return rows;
}

void vxlmqxrp2_read_release_tile(vxlmqxra2_t *ra, vxlmqxra2_tile_t *tile) {
  vxlmqxra2_read_progress_t *p = prog(ra);
  p->row_offset += p->cur_tile_size;
  for (ub4 s = 0; s < ra->n_cols_vxlmqxra2; s++) {
    if (ra->cols_vxlmqxra2[s].type_vxlmqxra2_column != VXLMQXRA2_COLUMN_TYPE_COL) continue;
    p->byte_offset[s] += tile->cols_vxlmqxra2_tile[s].used_data_vxlmqx_col;
  }
  tile->loaded_vxlmqxra2_tile = FALSE;
}

ub1 *vxlmqxrp2_get_length_array(vxlmqxra2_ctx_t *m, ub4 p_idx, ub4 col) {
  return m->read_progress_vxlmqxrm2[p_idx]
      ->varleninfo_vxlmqxrm2_read_progress->la_vxlmqxrm2_read_varlen_info[col];
}

// ---- Tiles ----

void vxlmqxra2_read_set_info_flags(vxlmqxra2_t *ra) {
  const vxlmqxrm2_read_info_t *mi = mprog(ra)->info_vxlmqxrm2_read_progress;
  auto *t = static_cast<vxlmqxra2_tile_t *>(vxlmqxra2_rb_peak_fast(ra->buffers_vxlmqxra2));
  vxlmqxra2_read_info_t *i = &t->read_info_vxlmqxra2_tile;
  i->flush_out_vxlmqxra2_read_info = mi->end_of_data;
  i->reset_state_vxlmqxra2_read_info = mi->part_bound;
  i->reeval_encoding_vxlmqxra2_read_info = (mi->part_bound || mi->cnk_bound) ? TRUE : FALSE;
  i->yield_vxlmqxra2_read_info = FALSE;
  i->flags_set_vxlmqxra2_read_info =
      (i->flush_out_vxlmqxra2_read_info || i->reset_state_vxlmqxra2_read_info ||
       i->reeval_encoding_vxlmqxra2_read_info)
          ? TRUE
          : FALSE;
}

namespace {

vxlmqxra2_read_info_t *fill_read_info(vxlmqxra2_t *ra, vxlmqxra2_tile_t *t) {
  vxlmqxra2_read_info_t *i = &t->read_info_vxlmqxra2_tile;
  i->n_rows_vxlmqxra2_read_info = vxlmqxrp2_read_wait_for_tile(ra, prog(ra), t);
  t->loaded_vxlmqxra2_tile = TRUE;
  return i;
}

vxlmqxra2_read_info_t *empty_tile(vxlmqxra2_tile_t *t, bool reset, bool yield) {
  vxlmqxra2_read_info_t *i = &t->read_info_vxlmqxra2_tile;
  clear_info(i);
  i->flags_set_vxlmqxra2_read_info = TRUE;
  if (reset) {
    i->reset_state_vxlmqxra2_read_info = TRUE;
    i->reeval_encoding_vxlmqxra2_read_info = TRUE;
    i->enc_vxlmqxra2_read_info = nullptr;
  }
  if (yield) {
    i->yield_vxlmqxra2_read_info = TRUE;
    i->flush_out_vxlmqxra2_read_info = TRUE;
  }
  return i;
}

void position(vxlmqxra2_t *ra, vxlmqxra2_read_info_t **info, vxlmqxra2_tile_t *t,
              bool reset_state) {
  const boolean changed = vxlmqxra2_read_memtransfer_cnkv(ra, prog(ra)->prev_ehs);
  *info = &t->read_info_vxlmqxra2_tile;
  (*info)->reeval_encoding_vxlmqxra2_read_info = changed;
  (*info)->reset_state_vxlmqxra2_read_info = reset_state ? TRUE : FALSE;
  if (changed || reset_state) (*info)->flags_set_vxlmqxra2_read_info = TRUE;
}

// The ring's tile t as the reader sees it: the writer's own, or, for a reader that maps its
// slots, the view of t in the reader's order, made when t first comes to the head.
vxlmqxra2_read_info_t *dmem_tile_as_read(vxlmqxra2_dmem_read_t *d, vxlmqxra2_tile_t *t,
                                         vxlmqx_col_t **cols) {
  const ub2 *slot = d->writer_slot_vxlmqxra2_dmem_read;
  if (slot == nullptr) {
    *cols = t->cols_vxlmqxra2_tile;
    return &t->read_info_vxlmqxra2_tile;
  }
  vxlmqxra2_read_info_t *v = &d->view_info_vxlmqxra2_dmem_read;
  if (d->view_of_vxlmqxra2_dmem_read != t) {
    const vxlmqxra2_read_info_t *ti = &t->read_info_vxlmqxra2_tile;
    *v = *ti;
    const ub4 n = d->base_vxlmqxra2_dmem_read.n_cols_vxlmqxra2;
    for (ub4 i = 0; i < n; i++) {
      d->view_cols_vxlmqxra2_dmem_read[i] = t->cols_vxlmqxra2_tile[slot[i]];
      d->view_enc_vxlmqxra2_dmem_read[i] =
          ti->enc_vxlmqxra2_read_info != nullptr ? ti->enc_vxlmqxra2_read_info[slot[i]] : nullptr;
      if (ti->enc_metadata_vxlmqxra2_read_info != nullptr)
        d->view_enc_md_vxlmqxra2_dmem_read[i] = ti->enc_metadata_vxlmqxra2_read_info[slot[i]];
    }
    if (ti->enc_vxlmqxra2_read_info != nullptr)
      v->enc_vxlmqxra2_read_info = d->view_enc_vxlmqxra2_dmem_read;
    if (ti->enc_metadata_vxlmqxra2_read_info != nullptr)
      v->enc_metadata_vxlmqxra2_read_info = d->view_enc_md_vxlmqxra2_dmem_read;
    d->view_of_vxlmqxra2_dmem_read = t;
  }
  *cols = d->view_cols_vxlmqxra2_dmem_read;
  return v;
}

// The next tile of a DMEM reader: the head of the tiles another operator of the task wrote, a
// flush before a new partition's first, or a yield while there is none.
inline vxlmqxra2_read_info_t *dmem_get_tiles(vxlmqxra2_t *ra, vxlmqx_col_t **tile_ptr) {
  auto *d = reinterpret_cast<vxlmqxra2_dmem_read_t *>(ra);
  vxlmqxra2_ctx_t *m = ra->ctx_vxlmqxra2;
  vxlmqxra2_rb_t *in = ra->sharing_vxlmqxra2.in_rb;
  vxlmqxra2_read_info_t *spare = &d->spare_info_vxlmqxra2_dmem_read;
  auto *head = in == nullptr ? nullptr : static_cast<vxlmqxra2_tile_t *>(vxlmqxra2_rb_get_head(in));
  *tile_ptr = nullptr;
  const bool one_run = vxlmqxra2_dmem_read_one_run(ra);
  const bool same_part = one_run || m->current_pid_vxlmqxrm2 == d->cur_pid_vxlmqxra2_dmem_read;
  if (same_part || (d->flush_sent_vxlmqxra2_dmem_read && head == nullptr)) {
    if (head == nullptr) {
      clear_info(spare);
      spare->flags_set_vxlmqxra2_read_info = TRUE;
      spare->yield_vxlmqxra2_read_info = TRUE;
      // Read as one run no partition bound comes with a flush: the end of the data is the
      // consumer's one flush, as a READ accessor gives it (an aggregation writes its row
      // there, and without it drops every row it took).
      if (one_run) spare->flush_out_vxlmqxra2_read_info = d->end_of_data_vxlmqxra2_dmem_read;
      // Read by partitions, the last partition has no next one to flush it: the end of the
      // data does, once.
      if (!one_run && d->end_of_data_vxlmqxra2_dmem_read && !d->flush_sent_vxlmqxra2_dmem_read &&
          d->cur_pid_vxlmqxra2_dmem_read != VXLMQXRM2_PID_NONE) {
        spare->flush_out_vxlmqxra2_read_info = TRUE;
        d->flush_sent_vxlmqxra2_dmem_read = TRUE;
      }
      return spare;
    }
    return dmem_tile_as_read(d, head, tile_ptr);
  }
  if (!d->flush_sent_vxlmqxra2_dmem_read) {
    clear_info(spare);
    spare->flags_set_vxlmqxra2_read_info = TRUE;
    spare->flush_out_vxlmqxra2_read_info = TRUE;
    d->flush_sent_vxlmqxra2_dmem_read = TRUE;
    return spare;
  }
  d->flush_sent_vxlmqxra2_dmem_read = FALSE;
  d->cur_pid_vxlmqxra2_dmem_read = m->current_pid_vxlmqxrm2;
  clear_info(spare);
  spare->flags_set_vxlmqxra2_read_info = TRUE;
  spare->reset_state_vxlmqxra2_read_info = TRUE;
  spare->reeval_encoding_vxlmqxra2_read_info = TRUE;
  const vxlmqxra2_read_info_t *hi = dmem_tile_as_read(d, head, tile_ptr);
  spare->n_rows_vxlmqxra2_read_info = hi->n_rows_vxlmqxra2_read_info;
  spare->enc_vxlmqxra2_read_info = hi->enc_vxlmqxra2_read_info;
  spare->enc_metadata_vxlmqxra2_read_info = hi->enc_metadata_vxlmqxra2_read_info;
  return spare;
}

// The next tile of a reader by chunk window: the window's next rows, or an empty tile that yields
// when the window is used up.
vxlmqxra2_read_info_t *get_tile_cnkv(vxlmqxra2_t *ra, vxlmqxra2_read_progress_t *p,
                                     vxlmqxra2_tile_t *t) {
  vxlmqxra2_read_info_t *info;
  if (p->rows_togo > 0) {
    vxlmqxra2_read_set_info_flags(ra);
    if (p->chunk_unseen) {
      t->read_info_vxlmqxra2_tile.reeval_encoding_vxlmqxra2_read_info = TRUE;
      t->read_info_vxlmqxra2_tile.flags_set_vxlmqxra2_read_info = TRUE;
      p->chunk_unseen = FALSE;
    }
    info = fill_read_info(ra, t);
  } else {
    info = empty_tile(t, false, false);
    info->yield_vxlmqxra2_read_info = TRUE;
    info->flush_out_vxlmqxra2_read_info = p->end_of_data;
  }
  return info;
}

// The next tile of a reader by partition: the partition's next window, or an empty tile that
// marks the partition's start or end.
vxlmqxra2_read_info_t *get_tile_part(vxlmqxra2_t *ra, vxlmqxra2_read_progress_t *p,
                                     vxlmqxrm2_read_progress_t *mp, vxlmqxra2_tile_t *t) {
  vxlmqxra2_read_info_t *info = &t->read_info_vxlmqxra2_tile;
  if (p->part_ended) {
    // Another reader of the task still steps through its windows of this partition.
    info = empty_tile(t, false, false);
    info->yield_vxlmqxra2_read_info = TRUE;
    return info;
  }
  if (ra->ctx_vxlmqxra2->window_step_vxlmqxrm2 &&
      vxlmqxra2_as_read(ra)->steps_by_window_vxlmqxra2_read && p->window_taken) {
    // One window a pass: the rest of the partition comes in the next pass.
    info = empty_tile(t, false, false);
    info->yield_vxlmqxra2_read_info = TRUE;
    ra->ctx_vxlmqxra2->window_pending_vxlmqxrm2 = TRUE;
    return info;
  }
  if (!vxlmqxrm2_next_window(ra->ctx_vxlmqxra2, mp)) {
    if (p->is_new_part && !p->end_of_data) {
      info = empty_tile(t, true, false);
      p->is_new_part = FALSE;
    } else {
      info = empty_tile(t, false, true);
      p->is_new_part = TRUE;
      p->part_ended = TRUE;
    }
    return info;
  }
  position(ra, &info, t, false);
  p->window_taken = TRUE;
  if (p->is_new_part) {
    const boolean reeval = info->reeval_encoding_vxlmqxra2_read_info;
    vxlmqxra2_read_set_info_flags(ra);
    info->reeval_encoding_vxlmqxra2_read_info |= reeval;
    info->flags_set_vxlmqxra2_read_info |= reeval;
    p->is_new_part = FALSE;
  }
  return fill_read_info(ra, t);
}

// The next tile of a reader of the whole relation: the next window, fetching the next chunks
// when the current ones are used up.
vxlmqxra2_read_info_t *get_tile_rel(vxlmqxra2_t *ra, vxlmqxra2_read_progress_t *p,
                                    vxlmqxrm2_read_progress_t *mp, vxlmqxra2_tile_t *t) {
  vxlmqxra2_read_info_t *info = &t->read_info_vxlmqxra2_tile;
  bool fetched = false;
  const bool found = vxlmqxrm2_next_window_fetching(ra->ctx_vxlmqxra2, mp, &fetched),
             ended = !found;
  const bool was_new = p->is_new_part;
  vxlmqxrm2_read_info_t *mi = mp->info_vxlmqxrm2_read_progress;
  mi->flags_set = TRUE;
  mi->part_bound = (found && was_new) ? TRUE : FALSE;
  p->is_new_part = FALSE;
  mi->cnk_bound = (fetched || ended) ? TRUE : FALSE;
  mi->end_of_data = ended ? TRUE : FALSE;
  if (ended) {
    vxlmqxra2_read_reset_progress(ra, TRUE);
  } else {
    position(ra, &info, t, mi->part_bound);
  }
  if (p->rows_togo > 0) {
    vxlmqxra2_read_set_info_flags(ra);
    info = fill_read_info(ra, t);
  } else {
    info = empty_tile(t, was_new && !ended, !(was_new && !ended));
  }
  return info;
}

}  // namespace

vxlmqxra2_read_info_t *vxlmqxra2_read_get_tiles(vxlmqxra2_t *ra, vxlmqx_col_t **tile_ptr) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_READ) return dmem_get_tiles(ra, tile_ptr);
  if (ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ) VXL_UNREACHABLE();
  if (vxlmqxrm2_check_in(ra->ctx_vxlmqxra2)) {
    // A task that must stop reads no more: its operators yield and the loop ends the task.
    *tile_ptr = nullptr;
    vxlmqxra2_read_info_t *spare = &vxlmqxra2_as_read(ra)->spare_info_vxlmqxra2_read;
    clear_info(spare);
    spare->flags_set_vxlmqxra2_read_info = TRUE;
    spare->yield_vxlmqxra2_read_info = TRUE;
    return spare;
  }
  vxlmqxra2_read_progress_t *p = prog(ra);
  vxlmqxrm2_read_progress_t *mp = mprog(ra);
  vxlmqxra2_rb_t *rb = ra->buffers_vxlmqxra2;
  auto *t = static_cast<vxlmqxra2_tile_t *>(vxlmqxra2_rb_peak_fast(rb));
  *tile_ptr = t->cols_vxlmqxra2_tile;
  vxlmqxra2_read_info_t *info = &t->read_info_vxlmqxra2_tile;
  if (t->remote_use_vxlmqxra2_tile) {
    // The sharing reader still holds this tile: filling it again would change its rows.
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Read accessor %p: tile %u is still being read",
                static_cast<void *>(ra), t->bid_vxlmqxra2_tile);
    vxlmqxrm2_set_error(ra->ctx_vxlmqxra2, RT_ERR_CONCURRENCY);
    *tile_ptr = nullptr;
    vxlmqxra2_read_info_t *spare = &vxlmqxra2_as_read(ra)->spare_info_vxlmqxra2_read;
    clear_info(spare);
    spare->flags_set_vxlmqxra2_read_info = TRUE;
    spare->yield_vxlmqxra2_read_info = TRUE;
    return spare;
  }
  if (p->fast_path) {
    info = fill_read_info(ra, t);
    p->fast_path = FALSE;
    return info;
  }
  if (t->loaded_vxlmqxra2_tile) {
    if (t->remote_use_vxlmqxra2_tile) VXL_UNREACHABLE();
    return info;
  }
  rb->cur_idx_vxlmqxra2_rb = 0;
  t = static_cast<vxlmqxra2_tile_t *>(vxlmqxra2_rb_peak_fast(rb));
  *tile_ptr = t->cols_vxlmqxra2_tile;
  switch (ra->ctx_vxlmqxra2->read_cor_vxlmqxrm2) {
    case VXLMQXRM2_COR_CNKV:
      info = get_tile_cnkv(ra, p, t);
      break;
    case VXLMQXRM2_COR_PART:
      info = get_tile_part(ra, p, mp, t);
      break;
    case VXLMQXRM2_COR_REL:
      info = get_tile_rel(ra, p, mp, t);
      break;
    default:
      VXL_UNREACHABLE();
  }
  p->fast_path = FALSE;
  return info;
}

namespace {
bool widens_now(const vxlmqxra2_read_t *r) {
  return r->progress_vxlmqxra2_read != nullptr && r->progress_vxlmqxra2_read->any_widened;
}
}  // namespace

boolean vxlmqxra2_read_describes_chunks(const vxlmqxra2_t *ra) {
  // Without a gather every tile is described in its window (vxlmqxrp2_read_wait_for_tile).
  // Widened values lie in the accessor's buffers, which its next tiles fill again.
  return ra != nullptr && ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_READ &&
                 !vxlmqxra2_has_ext(ra, VXLMQXRA2_EXT_TYPES_BVGATHER) &&
                 !widens_now(reinterpret_cast<const vxlmqxra2_read_t *>(ra))
             ? TRUE
             : FALSE;
}

void vxlmqxra2_read_commit(vxlmqxra2_t *ra) {
  if (ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_READ) {
    auto *d = reinterpret_cast<vxlmqxra2_dmem_read_t *>(ra);
    vxlmqxra2_rb_t *in = ra->sharing_vxlmqxra2.in_rb;
    if (in == nullptr || vxlmqxra2_rb_is_empty(in) || d->flush_sent_vxlmqxra2_dmem_read) return;
    auto *t = static_cast<vxlmqxra2_tile_t *>(vxlmqxra2_rb_dequeue(in));
    // The writer fills this tile again; a view of it is made afresh when it comes back.
    d->view_of_vxlmqxra2_dmem_read = nullptr;
    ra->stats_vxlmqxra2->prows += t->read_info_vxlmqxra2_tile.n_rows_vxlmqxra2_read_info;
    switch (ra->sharing_vxlmqxra2.commit_type) {
      case VXLMQXRA2_EXT_SHARING_COMMIT_TYPE_RELEASE_TO_NEXT:
        vxlmqxra2_rb_enqueue(ra->sharing_vxlmqxra2.out_rb, t);
        break;
      case VXLMQXRA2_EXT_SHARING_COMMIT_TYPE_RELEASE_TO_BASE: {
        if (t->read_info_vxlmqxra2_tile.flags_set_vxlmqxra2_read_info)
          clear_info(&t->read_info_vxlmqxra2_tile);
        // A READ base moved its window on when it handed the tile over; giving the tile back is
        // all that is left.
        t->remote_use_vxlmqxra2_tile = FALSE;
        break;
      }
      default:
        VXL_UNREACHABLE();
    }
    return;
  }
  if (ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ) VXL_UNREACHABLE();
  vxlmqxra2_read_progress_t *p = prog(ra);
  vxlmqxra2_rb_t *rb = ra->buffers_vxlmqxra2;
  auto *t = static_cast<vxlmqxra2_tile_t *>(vxlmqxra2_rb_peak_fast(rb));
  vxlmqxra2_rb_advance_fast(rb);
  ra->stats_vxlmqxra2->prows += t->read_info_vxlmqxra2_tile.n_rows_vxlmqxra2_read_info;
  if (ra->sharing_vxlmqxra2.is_remote_commit &&
      ra->sharing_vxlmqxra2.commit_type == VXLMQXRA2_EXT_SHARING_COMMIT_TYPE_RELEASE_TO_NEXT) {
    // The window moves on now (the next tile must not repeat these rows); the tile itself stays
    // with the sharing reader until it releases it.
    vxlmqxrp2_read_release_tile(ra, t);
    t->remote_use_vxlmqxra2_tile = TRUE;
    vxlmqxra2_rb_enqueue(ra->sharing_vxlmqxra2.out_rb, t);
  } else {
    vxlmqxrp2_read_release_tile(ra, t);
    if (t->read_info_vxlmqxra2_tile.flags_set_vxlmqxra2_read_info)
      clear_info(&t->read_info_vxlmqxra2_tile);
  }
  p->rows_togo -= static_cast<sb4>(p->cur_tile_size);
  p->fast_path = p->rows_togo > 0 ? TRUE : FALSE;
}

ub8 vxlmqxra2_read_get_total_rows(vxlmqxra2_t *ra) {
  const bool ring = ra->type_vxlmqxra2 == VXLMQXRA2_TYPES_DMEM_READ;
  if (ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ && !ring) return 0;
  vxlmqxra2_ctx_t *m = ra->ctx_vxlmqxra2;
  if (m->n_read_progress_vxlmqxrm2 == 0) return 0;
  vxlmdlq_tkm_t *tkm = m->read_progress_vxlmqxrm2[0]->tkm_vxlmqxrm2_read_progress;
  // A ring's rows reach their reader's flush only at the end of the data: every row the task
  // reads of its stored inputs may come before it. A join's rows (the ring read across
  // partitions) have no such bound: keys repeated on both sides give more.
  if (ring) {
    if (reinterpret_cast<const vxlmqxra2_dmem_read_t *>(ra)->across_parts_vxlmqxra2_dmem_read)
      return 0;
    ub8 sum = 0;
    for (ub4 i = 0; i < m->n_read_progress_vxlmqxrm2; i++) {
      ub8 all = 0;
      if (vxlmdlq_tkm_get_rel_rows(m->read_progress_vxlmqxrm2[i]->tkm_vxlmqxrm2_read_progress,
                                   &all) == VXLMDLQOK)
        sum += all;
    }
    return sum;
  }
  if (m->read_cor_vxlmqxrm2 == VXLMQXRM2_COR_REL) {
    ub8 all = 0;
    return vxlmdlq_tkm_get_rel_rows(tkm, &all) == VXLMDLQOK ? all : 0;
  }
  sb4 rows = 0;
  if (vxlmdlq_tkm_get_max_part_rows(tkm, &rows) != VXLMDLQOK || rows < 0) return 0;
  return static_cast<ub8>(rows);
}

void *vxlmqxra2_read_get_shared_data(vxlmqxra2_t *ra) {
  vxlmqxra2_t *base = ra->sharing_vxlmqxra2.base_ra;
  if (base == nullptr || !vxlmqxra2_has_ext(base, VXLMQXRA2_EXT_TYPES_HTBLSPILL)) return nullptr;
  return base->sharing_vxlmqxra2.args_from_build_to_probe;
}

void vxlmqxra2_read_destroy(vxlmqxra2_t *ra) {
  if (ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ && ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_DMEM_READ)
    VXL_UNREACHABLE();
  vxlmqxra2_cleanup(ra);
}
