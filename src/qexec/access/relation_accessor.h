// Relation accessors (version 2): the objects through which an operator of a task receives its
// input tiles and hands over its output tiles. Four kinds share the base here: READ (tiles
// pointing into chunk windows), WRITE (tiles turned into chunks), DMEM_READ and DMEM_WRITE
// (tiles handed between operators of one task through scratch memory).
//
// Ownership: an accessor belongs to the accessor master of its task, which starts and stops it;
// the task destroys it. Every piece of memory comes from a tagged allocator: descriptors from
// the accessor's own unbounded allocator, tile space, rings and tiles from the master's scratch
// allocator, column buffers from the tile allocator over the tile space. Nothing is freed
// piecemeal.
// Threads: an accessor is used only by the task actor that owns it, on that actor's core;
// nothing is locked.
// Invariants: n_buffers is a power of two (the ring's fast advance masks with n_buffers - 1);
// COL and BUCKET columns occupy slots 0 .. n_coltype_cols - 1, a BV or HASH column the last
// slot. Sizes come from the plan and are checked at creation: a refused size is a status, never
// an abort.
#pragma once

#include "base/base_types.h"
#include "base/errors.h"
#include "kernel_framework/tile_column.h"
#include "kernels/movement/selection_gather.h"
#include "kernels/string/length_array.h"
#include "qexec/access/access_context.h"
#include "qexec/query/plan_image.h"
#include "runtime/scratch_alloc.h"
#include "types/encoding.h"
#include "types/plan_encodings.h"

struct vxlmqxrm2;
typedef struct vxlmqxrm2 vxlmqxrm2_t;

// Per-accessor state of the platform layer (accessor_platform.h): on POSIX nothing is moved by
// engines, so nothing here is used beyond being set up.
typedef struct vxlmqxra2_plat {
  ub4 **selrows_vxlmqxra2_plat;
  struct vxlmdlq_cnkv *cur_cnkv_vxlmqxra2_plat;
} vxlmqxra2_plat_t;

typedef enum vxlmqxra2_types {
  VXLMQXRA2_TYPES_INVALID = 0,
  VXLMQXRA2_TYPES_READ = 1,
  VXLMQXRA2_TYPES_WRITE = 2,
  VXLMQXRA2_TYPES_DMEM_READ = 3,
  VXLMQXRA2_TYPES_DMEM_WRITE = 4,
  VXLMQXRA2_TYPES_MAX = 5,
} vxlmqxra2_types_t;

typedef enum vxlmqxra2_column_type {
  VXLMQXRA2_COLUMN_TYPE_INVALID = 0,
  VXLMQXRA2_COLUMN_TYPE_COL = 1,
  VXLMQXRA2_COLUMN_TYPE_BV = 2,
  VXLMQXRA2_COLUMN_TYPE_HASH = 3,
  VXLMQXRA2_COLUMN_TYPE_BUCKET = 4,
  VXLMQXRA2_COLUMN_TYPE_MAX = 5,
} vxlmqxra2_column_type_t;

typedef enum vxlmqxra2_ext_types {
  VXLMQXRA2_EXT_TYPES_INVALID = 0,
  VXLMQXRA2_EXT_TYPES_BVGATHER = 2,
  VXLMQXRA2_EXT_TYPES_HASHING = 4,
  VXLMQXRA2_EXT_TYPES_KEYS = 8,
  VXLMQXRA2_EXT_TYPES_SHARING = 16,
  VXLMQXRA2_EXT_TYPES_HWPART = 32,
  VXLMQXRA2_EXT_TYPES_HTBLSPILL = 64,
} vxlmqxra2_ext_types_t;

typedef enum vxlmqxra2_ext_sharing_commit_type {
  VXLMQXRA2_EXT_SHARING_COMMIT_TYPE_INVALID = 1,
  VXLMQXRA2_EXT_SHARING_COMMIT_TYPE_RELEASE_TO_NEXT = 2,
  VXLMQXRA2_EXT_SHARING_COMMIT_TYPE_RELEASE_TO_BASE = 3,
  VXLMQXRA2_EXT_SHARING_COMMIT_TYPE_MAX = 4,
} vxlmqxra2_ext_sharing_commit_type;

typedef enum vxlmqxra2_ext_hwpart_type {
  VXLMQXRA2_EXT_HWPART_TYPE_INVALID = 0,
  VXLMQXRA2_EXT_HWPART_TYPE_RADIX = 1,
  VXLMQXRA2_EXT_HWPART_TYPE_HASH_RADIX = 2,
  VXLMQXRA2_EXT_HWPART_TYPE_RANGE = 3,
  VXLMQXRA2_EXT_HWPART_TYPE_MAX = 4,
} vxlmqxra2_ext_hwpart_type;

#define VXLMQXRA2_ALLOCATOR_UNIT 16384u
#define VXLMQXRA2_EXT_HWPART_NRANGES 32
// Bytes of a worker core's scratch memory that a task may use (1 MiB less 48): no tile space of
// one accessor may be larger.
#define VXLMQXRA2_DMEM_SIZE 0xFFFD0u

// The length-array and prefix-length-array widths an operator must produce for a column.
typedef struct vxlmqxra2_metadata_enc {
  vxlotp_la_width len_width_vxlmqxra2_metadata_enc;
  vxlotp_la_width pla_width_vxlmqxra2_metadata_enc;
} vxlmqxra2_metadata_enc_t;

typedef struct vxlmqxra2_read_info {
  ub4 n_rows_vxlmqxra2_read_info;
  boolean flags_set_vxlmqxra2_read_info;
  boolean yield_vxlmqxra2_read_info;
  boolean reset_state_vxlmqxra2_read_info;
  boolean reeval_encoding_vxlmqxra2_read_info;
  boolean flush_out_vxlmqxra2_read_info;
  vxlotp_ehs **enc_vxlmqxra2_read_info;
  vxlmqxra2_metadata_enc_t *enc_metadata_vxlmqxra2_read_info;
  // Set when the tile's columns hold the window's rows ungathered (every column's reader folds
  // under selection bits itself): window_rows rows, of which row r is selected when forward bit
  // selskip + r of selbits is set; n_rows counts the selected ones. Null for a dense tile.
  const ub8 *selbits_vxlmqxra2_read_info;
  ub4 selskip_vxlmqxra2_read_info;
  ub4 window_rows_vxlmqxra2_read_info;
} vxlmqxra2_read_info_t;

typedef struct vxlmqxra2_write_info {
  ub4 n_rows_vxlmqxra2_write_info;
  boolean flags_set_vxlmqxra2_write_info;
  vxlmqxra2_metadata_enc_t *enc_metadata_vxlmqxra2_write_info;
} vxlmqxra2_write_info_t;

typedef struct vxlmqxra2_tile {
  vxlmqx_col_t *cols_vxlmqxra2_tile;
  ub1 **own_data_vxlmqxra2_tile;  // each column's own value buffer: a reader may point past it
  boolean loaded_vxlmqxra2_tile;
  boolean remote_use_vxlmqxra2_tile;
  boolean unhashed_vxlmqxra2_tile;  // loaded while hashing was deferred: no hashes yet
  ub1 id_vxlmqxra2_tile;
  ub4 bid_vxlmqxra2_tile;
  vxlmqxra2_read_info_t read_info_vxlmqxra2_tile;
  vxlmqxra2_write_info_t write_info_vxlmqxra2_tile;
} vxlmqxra2_tile_t;

typedef struct vxlmqxra2_stats {
  ub4 prows;
  ub2 nrowstile;
  ub1 ncolstile;
  vxlmqxra2_types_t typeofra;
  ub8 cycles_slowpath;
  ub8 cycles_fastpath;
  ub8 cycles_bvgather;
  ub8 cycles_hashing;
} vxlmqxra2_stats_t;

// A ring of pointers.
typedef struct vxlmqxra2_rb {
  void **buffer_vxlmqxra2_rb;
  ub4 size_vxlmqxra2_rb;
  ub4 count_vxlmqxra2_rb;
  ub4 head_vxlmqxra2_rb;
  ub4 tail_vxlmqxra2_rb;
  ub4 cur_idx_vxlmqxra2_rb;
} vxlmqxra2_rb_t;

typedef struct vxlmqxra2_column {
  ub4 cid_vxlmqxra2_column;
  ub4 bid_vxlmqxra2_column;
  ub4 cnkvidx_vxlmqxra2_column;
  ub8 max_width_bits_vxlmqxra2_column;
  ub8 buf_size_vxlmqxra2_column;
  ub8 data_size_vxlmqxra2_column;
  boolean persist_vxlmqxra2_column;
  boolean is_nullable_vxlmqxra2_column;
  vxlmqxra2_column_type_t type_vxlmqxra2_column;
  vxlocoty_metadata_type length_vxlmqxra2_column;
  ub1 **la_vxlmqxra2_column;
  vxlmpr_rowsel_vlen_fp rowsel_vlen_fp_vxlmqxra2_column;
  vxlmpr_bvsel_vlen_fp bvsel_vlen_fp_vxlmqx_col;
  vxlmpr_bvsel_vlen_pad_to_unpad_fp bvsel_vlen_pad_to_unpad_fp_vxlmqx_col;
  ub1 *wstring_buffer_vxlmqxra2_column;
  ub8 wstrbuf_size_vxlmqxra2_column;
  // Its reader takes the rows' NULL state alone, never a value (a column only counted): a
  // gather through selection bits leaves its values out where its rows have no NULLs.
  boolean nulls_only_vxlmqxra2_column;
  // Its reader folds a window's rows under the selection bits itself (read_info's selbits):
  // when every column's reader does, a gather through selection bits hands the window whole.
  boolean folds_selection_vxlmqxra2_column;
  // Bytes of the length entries its reader's kernels were chosen for (a VAR column), 0 when it
  // takes each window's own: a read accessor converts other widths to it.
  ub1 plan_la_width_vxlmqxra2_column;
  // Bytes of the length entries a padded window is unpacked behind for a reader of a VAR column
  // that takes each window's own width (vxlmqxra2_read_plan_string_layout), 0 for none.
  ub1 plan_unpad_la_width_vxlmqxra2_column;
  // Bytes of one value its reader's kernels were chosen for (a signed integer or decimal
  // column), 0 when it takes each window's own: a read accessor widens narrower values to it.
  ub1 plan_value_width_vxlmqxra2_column;
  // The decimal exponent its reader's values are planned at (a decimal column with a planned
  // value width): a read accessor rescales the values of a window of another exponent to it.
  boolean plan_is_dsb_vxlmqxra2_column;
  sb1 plan_dsb_exp_vxlmqxra2_column;
  // Its planned values are FLOATs or DOUBLEs: a window of them of the other width is converted
  // by value; a window of integers or decimals is none of its kind and keeps its form.
  boolean plan_is_float_vxlmqxra2_column;
  // Its planned values are unsigned integers: a window of decimals keeps its form.
  boolean plan_is_unsigned_vxlmqxra2_column;
  // Only windows of exact numbers of another kind than the planned one are converted (to the
  // planned value width); the others keep their form (vxlmqxra2_read_plan_number_kind).
  boolean plan_kind_only_vxlmqxra2_column;
  // A value its planned width cannot hold is no stop for its reader (a join key narrower on the
  // other side, which such a value equals no key of): it is written as 0 and marked in the
  // tile's unfit rows (vxlmqxra2_read_mark_unfit).
  boolean plan_marks_unfit_vxlmqxra2_column;
  // Value bytes and length-prefix bytes of the padded slots its reader's kernels were chosen
  // for (a padded string column), 0 when it takes each window's own: a read accessor re-lays
  // slots whose prefix is of another width into them.
  ub4 plan_pad_width_vxlmqxra2_column;
  ub1 plan_pad_la_width_vxlmqxra2_column;
  // Its reader compares or keeps the slots whole (keys, minimums and maximums): slots of
  // another size are re-laid into the planned ones too, whatever their prefix.
  boolean plan_pad_slot_vxlmqxra2_column;
  // The dictionary layout (code and subcode bytes) its reader's kernels were chosen for, 0 when
  // it takes each window's own: a read accessor converts records of another layout into it.
  ub1 plan_dictwt_vxlmqxra2_column;
} vxlmqxra2_column_t;

struct vxlmqxra2;

typedef struct vxlmqxra2_ext_bvgather {
  ub4 bv_colid;
  boolean enabled;
  boolean slice;
  boolean manual;
  struct vxlmqxra2 *bv_ra;
  void *dmem_address;
  ub4 *selrows;
} vxlmqxra2_ext_bvgather_t;

typedef struct vxlmqxra2_ext_sharing {
  boolean is_remote_get;
  boolean is_remote_commit;
  vxlmqxra2_ext_sharing_commit_type commit_type;
  vxlmqxra2_rb_t *out_rb;
  vxlmqxra2_rb_t *in_rb;
  struct vxlmqxra2 *base_ra;
  struct vxlmqxra2 *parent_ra;
  void *args_from_build_to_probe;
} vxlmqxra2_ext_sharing_t;

typedef struct vxlmqxra2_ext_hashing {
  boolean enabled;
  boolean deferred;  // tiles load without hashes until asked (vxlmqxra2_read_hash_tile)
  ub4 column_id;
  vxloqc_hash_fn_type hash_fn;
} vxlmqxra2_ext_hashing_t;

typedef struct vxlmqxra2_ext_keys {
  boolean enabled;
  ub4 n_keys;
  ub4 *keys;
  ub4 max_keys;  // the count announced before the first key
  // Per key: its variable-length values hash through their collation's weight strings, so
  // that keys equal under the collation hash alike (padded strings always do).
  boolean *collated;
} vxlmqxra2_ext_keys_t;

typedef struct vxlmqxra2_ext_hwpart_ranges {
  ub2 num;
  ub8 ranges[VXLMQXRA2_EXT_HWPART_NRANGES];
  ub1 num_cores[VXLMQXRA2_EXT_HWPART_NRANGES];
} vxlmqxra2_ext_hwpart_ranges_t;

typedef struct vxlmqxra2_ext_hwpart {
  boolean enabled;
  vxlmqxra2_ext_hwpart_type type;
  ub1 radix_start_bit;
  ub1 radix_num_bits;
  boolean create_hash_col;
  boolean is_double_buffer;
  vxlmqxra2_ext_hwpart_ranges_t *ranges;
  vxlmqxra2_tile_t tile;
  boolean config;
  boolean enc_change;
  boolean eop;
} vxlmqxra2_ext_hwpart_t;

typedef struct vxlmqxra2 {
  ub4 n_rows_vxlmqxra2;
  vxlmqxra2_types_t type_vxlmqxra2;
  vxlmqxra2_ctx_t
      *ctx_vxlmqxra2;  // what the master shares; the accessor reaches nothing else of it
  // The kind's own set-up of a column slot, after the base's (a READ accessor places the slot
  // in its input's chunk windows); null for kinds without one.
  void (*setup_column_fp_vxlmqxra2)(struct vxlmqxra2 *ra, ub4 slot);
  vxlmrtms_t *allocator_vxlmqxra2;
  vxlmqxra2_stats_t *stats_vxlmqxra2;
  ub4 n_buffers_vxlmqxra2;
  ub2 n_cols_vxlmqxra2;
  ub2 n_coltype_cols_vxlmqxra2;
  ub2 n_added_cols_vxlmqxra2;
  ub2 n_la_cols_vxlmqxra2;
  ub4 la_buffer_size_vxlmqxra2;
  vxlmqxra2_tile_t **tiles_vxlmqxra2;
  vxlmqxra2_rb_t *buffers_vxlmqxra2;
  vxlmqxra2_column_t *cols_vxlmqxra2;
  ub8 total_tile_size_vxlmqxra2;
  vxlmrtms_t *tile_allocator_vxlmqxra2;
  vxlmqxra2_plat_t *platform_vxlmqxra2;
  ub1 **la_buffers_vxlmqxra2;
  ub4 **la_n_rows_vxlmqxra2;
  vxlmqxra2_ext_bvgather_t bvgather_vxlmqxra2;
  vxlmqxra2_ext_sharing_t sharing_vxlmqxra2;
  ub4 enabled_exts_vxlmqxra2;
} vxlmqxra2_t;

// ---- Checks of plan sizes (used by every kind's create) ----

// RT_OK, or RT_ERR_BADPARAM (logged) for a buffer count that is 0 or not a power of two, a
// tile row count of 0, no column slot, or a tile space (n_buffers x total_tile_size bytes) larger
// than a core's scratch memory.
int vxlmqxra2_check_sizes(ub4 n_rows, ub4 n_cols, ub4 n_buffers, ub8 total_tile_size);

// Whether column slot pos of the accessor's tiles, laid out from the plan, holds values of stack
// e: NULL bits where e has NULLs, a length array where e is variable-length, and where e is of
// fixed width at least e's width and no length array. A writer refuses output encodings its tiles
// cannot hold (a copy into them would write past them).
bool vxlmqxra2_col_holds(const vxlmqxra2_t *ra, ub4 pos, const vxlotp_ehs *e);

// ---- Base ----

// Requires: the sizes passed vxlmqxra2_check_sizes. RT_ERR_MEM when the accessor's allocator
// cannot be had.
int vxlmqxra2_init(vxlmqxra2_t *ra, vxlmqxra2_types_t type, vxlmqxra2_ctx_t *ctx, ub4 n_rows,
                   ub2 n_cols, ub4 n_buffers, ub8 total_tile_size);
// A new accessor of `type`, every kind's create starts with it: the sizes checked
// (vxlmqxra2_check_sizes), a record of record_size bytes whose first member is the base taken
// from `allocator` and cleared, and its base set up (vxlmqxra2_init). The base, or null with *rc
// the refusal (logged).
vxlmqxra2_t *vxlmqxra2_create_record(vxlmrtms_t *allocator, size_t record_size, const char *tag,
                                     vxlmqxra2_types_t type, vxlmqxra2_ctx_t *ctx, ub4 n_rows,
                                     ub2 n_cols, ub4 n_buffers, ub8 total_tile_size, int *rc);
// The slot the column takes: COL and BUCKET the next free one, BV and HASH the last. A column
// type outside those four stops the process (unreachable code); so does a slot beyond n_cols.
ub4 vxlmqxra2_setup_column(vxlmqxra2_t *ra, ub4 cid, ub8 max_width_bits, ub8 buf_size,
                           boolean persist, boolean is_nullable, vxlmqxra2_column_type_t type,
                           vxlocoty_metadata_type length);
void vxlmqxra2_set_total_tile_size(vxlmqxra2_t *ra, ub8 size);
// Rings, tile space and tiles. RT_ERR_BADPARAM when the tile space does not fit the master's
// scratch allocator (checked before allocating: the bounded allocator would stop the process).
int vxlmqxra2_start(vxlmqxra2_t *ra);
// Column buffers at full size for every tile; RT_ERR_BADPARAM when a column's buffer cannot
// hold its length arrays.
int vxlmqxra2_allocate_tiles_max(vxlmqxra2_t *ra);
// Fixed-width re-carving of the tile space from `from_offset` (the end of the length arrays for
// a read accessor, 0 otherwise).
// RT_ERR_BADPARAM (logged) when the buffers do not fit the tile space.
int vxlmqxra2_allocate_tiles(vxlmqxra2_t *ra, ub4 from_offset);
void vxlmqxra2_resize_tiles(vxlmqxra2_t *ra, ub4 new_nrows);
// The most rows, up to limit, that vxlmqxra2_resize_tiles can give ra's tiles in the scratch
// memory now free; its current rows when no more fit.
ub4 vxlmqxra2_max_tile_rows(vxlmqxra2_t *ra, ub4 limit);
// Row width in bits of a tile under the given encodings and the rows that fit the tile space.
ub8 vxlmqxra2_utils_get_row_width_and_nrows(vxlmqxra2_t *ra, vxlotp_ehs **ehs, ub4 *n_rows);
// Prefix-length arrays of the VAR columns that carry one, from their lengths at their real width.
void vxlmqxra2_utils_calculate_pla(vxlmqxra2_t *ra, vxlotp_ehs **ehs, vxlmqxra2_tile_t *tile,
                                   ub4 n_rows);
void vxlmqxra2_cleanup(vxlmqxra2_t *ra);

// ---- Ring ----

int vxlmqxra2_rb_create(vxlmqxra2_rb_t **rb, ub4 size, vxlmrtms_t *allocator);
void vxlmqxra2_rb_destroy(vxlmqxra2_rb_t *rb);
inline void vxlmqxra2_rb_enqueue(vxlmqxra2_rb_t *rb, void *p) {
  rb->buffer_vxlmqxra2_rb[rb->tail_vxlmqxra2_rb] = p;
  rb->tail_vxlmqxra2_rb =
      rb->tail_vxlmqxra2_rb + 1 == rb->size_vxlmqxra2_rb ? 0 : rb->tail_vxlmqxra2_rb + 1;
  rb->count_vxlmqxra2_rb++;
}
inline void *vxlmqxra2_rb_dequeue(vxlmqxra2_rb_t *rb) {
  if (rb->count_vxlmqxra2_rb == 0) return nullptr;
  void *p = rb->buffer_vxlmqxra2_rb[rb->head_vxlmqxra2_rb];
  rb->head_vxlmqxra2_rb =
      rb->head_vxlmqxra2_rb + 1 == rb->size_vxlmqxra2_rb ? 0 : rb->head_vxlmqxra2_rb + 1;
  rb->count_vxlmqxra2_rb--;
  return p;
}
inline void *vxlmqxra2_rb_get_head(const vxlmqxra2_rb_t *rb) {
  return rb->count_vxlmqxra2_rb == 0 ? nullptr : rb->buffer_vxlmqxra2_rb[rb->head_vxlmqxra2_rb];
}
inline void *vxlmqxra2_rb_peak_fast(const vxlmqxra2_rb_t *rb) {
  return rb->buffer_vxlmqxra2_rb[rb->cur_idx_vxlmqxra2_rb];
}
inline void vxlmqxra2_rb_advance_fast(vxlmqxra2_rb_t *rb) {
  rb->cur_idx_vxlmqxra2_rb = (rb->cur_idx_vxlmqxra2_rb + 1) & (rb->size_vxlmqxra2_rb - 1);
}
inline boolean vxlmqxra2_rb_is_empty(const vxlmqxra2_rb_t *rb) {
  return rb->count_vxlmqxra2_rb == 0 ? TRUE : FALSE;
}

// ---- Extensions ----

void vxlmqxra2_ext_setup_bvgather(vxlmqxra2_t *ra, vxlmqxra2_t *bv_ra, ub4 bv_colid, boolean slice,
                                  boolean manual);
// Keys and the hash column are READ accessors' only: on another kind set_n_keys does nothing,
// setup_key and key_by_collation refuse (RT_ERR_BADPARAM, logged), the getters give no key
// (0 keys, column ~0) and hashing_get_colid ~0.
void vxlmqxra2_ext_keys_set_n_keys(vxlmqxra2_t *ra, ub4 n);
// RT_ERR_BADPARAM when more keys are set up than announced.
int vxlmqxra2_ext_setup_key(vxlmqxra2_t *ra, ub4 column_id);
// The key of this column, set up before, hashes under its collation when it is a
// variable-length string; RT_ERR_BADPARAM when no key has this column.
int vxlmqxra2_ext_key_by_collation(vxlmqxra2_t *ra, ub4 column_id);
ub4 vxlmqxra2_ext_keys_get_n_keys(const vxlmqxra2_t *ra);
ub4 vxlmqxra2_ext_keys_get_ith_key_colid(const vxlmqxra2_t *ra, ub4 k);
boolean vxlmqxra2_ext_keys_is_a_key_col(const vxlmqxra2_t *ra, ub4 slot);
ub4 vxlmqxra2_ext_hashing_get_colid(const vxlmqxra2_t *ra);
void vxlmqxra2_ext_setup_sharing(vxlmqxra2_t *ra, vxlmqxra2_t *parent_ra);
// Hardware partitioning does not exist on this platform: each refuses with
// RT_ERR_NOTIMPLEMENTED (logged) and leaves the accessor unchanged.
int vxlmqxra2_ext_setup_hwpart_radix(vxlmqxra2_t *ra, ub1 start_bit, ub1 num_bits);
int vxlmqxra2_ext_setup_hwpart_hash_radix(vxlmqxra2_t *ra, ub1 start_bit, ub1 num_bits);
int vxlmqxra2_ext_setup_hwpart_range(vxlmqxra2_t *ra, vxlmqxra2_ext_hwpart_ranges_t *ranges);
int vxlmqxra2_ext_setup_hwpart_double_buffering(vxlmqxra2_t *ra, boolean flag);
void vxlmqxra2_write_set_shared_data(vxlmqxra2_t *ra, void *data);
void vxlmqxra2_write_reset_shared_data(vxlmqxra2_t *ra);

// ---- Small helpers shared by the kinds ----

// The accessor's own allocator, unbounded in units of unit_size bytes, as the accessors of
// both generations and the version-1 master make it. RT_ERR_MEM (logged, *allocator null) when
// the heap cannot give it.
int vxlmqxra2_create_allocator(vxlmrtms_t **allocator, ub4 unit_size);

// Bytes of one length entry of a VAR stack's first header (1, 2, 4 or 8), 0 for any other.
ub4 vxlmqxra2_la_width(const vxlotp_ehs *ehs);
// Length of entry i of a length array of width lw (1, 2, 4 or 8); all ones of the width is
// returned as ~0ull.
ub8 vxlmqxra2_la_get(const ub1 *la, ub4 lw, ub4 i);
// Value bytes of rows 0 .. n - 1 of a length array of width lw; NULL rows take none.
ub8 vxlmqxra2_la_bytes(const ub1 *la, ub4 lw, ub4 n);
// A chunk of NULLs and empty strings alone has no value buffer: the data of its tile column
// (lengths of width lw, n rows) is then pointed at a stand-in that is never read, so that the
// kernels that copy or compare its rows' zero bytes get an address. True when col's values can
// be read (it had some, or got the stand-in).
bool vxlmqxra2_var_values_or_stand_in(vxlmqx_col_t *col, ub4 lw, ub4 n);
// Copies n length entries of width slw at src as entries of width dlw at dst (each 1, 2, 4 or
// 8), an all-ones entry (NULL) as the all-ones of dlw. False, *row the first such entry, when a
// length does not fit dlw: it must be below dlw's all-ones, which is the NULL. Other widths:
// false, *row n.
bool vxlmqxra2_la_convert(ub1 *dst, ub4 dlw, const ub1 *src, ub4 slw, ub4 n, ub4 *row);
// Bytes of one value (1 to 32) of a stack whose values a read accessor may widen: one header,
// a decimal or an integer, signed or unsigned, or a FLOAT or DOUBLE (4 or 8); 0 for any other
// stack.
ub4 vxlmqxra2_widenable_width(const vxlotp_ehs *ehs);
// Whether a one-header stack holds FLOAT or DOUBLE values: they change width by value
// (vxlmqxra2_widen_floats, vxlmqxra2_narrow_floats), never by their bytes.
bool vxlmqxra2_floating_values(const vxlotp_ehs *ehs);
// Copies n FLOATs at src as the same values in DOUBLEs at dst: exact for every float (NaN stays
// NaN, the zeros and infinities keep their sign).
void vxlmqxra2_widen_floats(ub1 *dst, const ub1 *src, ub4 n);
// Copies n DOUBLEs at src as FLOATs at dst; a row whose bit nullstart + i of nullbv is set (none
// when nullbv is null) is a NULL, written as 0. False, *row the first other value a FLOAT does
// not hold exactly (NaNs it holds), rows before it written.
bool vxlmqxra2_narrow_floats(ub1 *dst, const ub1 *src, ub4 n, const ub1 *nullbv, ub8 nullstart,
                             ub4 *row);
// Whether a widenable stack's values are unsigned integers (zero-extended, and fit a narrower
// width by the unsigned range).
bool vxlmqxra2_unsigned_values(const vxlotp_ehs *ehs);
// Copies n values of sw bytes at src as the same values of dw bytes at dst (sw below dw, each
// 1, 2, 4, 8, 16 or 32): values of up to 8 bytes are integers, sign-extended, or zero-extended
// with is_unsigned; values of 16 or 32 are wide decimals (base-10^9 limbs), which narrower
// signed ones become. False, nothing written, for other widths (and unsigned ones past 8).
bool vxlmqxra2_widen_values(ub1 *dst, ub4 dw, const ub1 *src, ub4 sw, ub4 n,
                            bool is_unsigned = false);
// Copies n values of sw bytes at src as the same values of dw bytes at dst (dw below sw, each 1,
// 2, 4, 8, 16 or 32, of the forms vxlmqxra2_widen_values reads and writes). A row whose bit
// nullstart + i of the NULL vector nullbv is set (none when nullbv is null) is a NULL: written as
// zero where its bytes do not fit. False, *row the first other value that dw bytes cannot hold
// (rows before it written); other widths: false, *row n.
bool vxlmqxra2_narrow_values(ub1 *dst, ub4 dw, const ub1 *src, ub4 sw, ub4 n, const ub1 *nullbv,
                             ub8 nullstart, ub4 *row, bool is_unsigned = false);
// The decimal exponent of a one-header decimal stack at *exp: false (*exp untouched) for any
// other stack.
bool vxlmqxra2_dsb_exp(const vxlotp_ehs *ehs, sb4 *exp);
// The exponent of a one-header stack of exact numbers at *exp: a decimal's own, a signed
// integer's 0 (a host may send a decimal column's chunk of whole values as integers); false
// (*exp untouched) for any other stack.
bool vxlmqxra2_exact_exp(const vxlotp_ehs *ehs, sb4 *exp);
// Copies n decimals of sw bytes and exponent se at src as the same values of dw bytes and
// exponent de at dst (each width 1, 2, 4, 8, 16 or 32, of the forms vxlmqxra2_widen_values
// reads and writes). A NULL row (as for vxlmqxra2_narrow_values) is written as zero. False, *row
// the first other value that would lose digits or that dw bytes cannot hold at de (rows before
// it written); other widths: false, *row n.
bool vxlmqxra2_rescale_values(ub1 *dst, ub4 dw, sb4 de, const ub1 *src, ub4 sw, sb4 se, ub4 n,
                              const ub1 *nullbv, ub8 nullstart, ub4 *row);
// Bytes of one code (1, 2, 4 or 8) of a one-header dictionary stack whose records are codes
// without subcodes; 0 for any other stack. Codes are unsigned with the all-ones code the NULL,
// as length entries are: vxlmqxra2_la_convert widens them.
ub4 vxlmqxra2_code_width(const vxlotp_ehs *ehs);
// The layout (a valid vxlotpdt_dictwt value) of a one-header dictionary stack; 0 for any other
// stack.
ub4 vxlmqxra2_dict_layout(const vxlotp_ehs *ehs);
// Copies n dictionary records of layout sl at src as the same records of layout dl at dst
// (vxlotpdt_convert_record: code and subcode each keep their value, a missing subcode reads as
// 0, the all-ones NULL record stays all ones). False, *row the first record whose code or
// subcode dl cannot hold (rows before it written); invalid layouts: false, *row n.
bool vxlmqxra2_dict_convert(ub1 *dst, ub4 dl, const ub1 *src, ub4 sl, ub4 n, ub4 *row);
// As vxlmqxra2_dict_convert, a NULL row of nullbv (rows from nullstart; null: none) written as
// the all-ones record of dl whatever its slot holds: a host may leave any bytes there.
bool vxlmqxra2_dict_convert_nulls(ub1 *dst, ub4 dl, const ub1 *src, ub4 sl, ub4 n,
                                  const ub1 *nullbv, ub8 nullstart, ub4 *row);
// Copies n values of the stack e at src as the same values of dw bytes at dst, for a stack of
// values narrower than dw: a signed integer or decimal (vxlmqxra2_widen_values), FLOATs into
// DOUBLEs (vxlmqxra2_widen_floats) or dictionary codes without subcodes (vxlmqxra2_la_convert,
// the all-ones NULL code staying all ones). The bytes of one of e's values; 0, nothing written,
// for any other stack or width.
ub4 vxlmqxra2_widen_key(ub1 *dst, ub4 dw, const ub1 *src, const vxlotp_ehs *e, ub4 n);
// Bytes of the length prefix (1, 2, 4 or 8) of a one-header padded-string stack, its slots'
// value bytes at *mw; 0 (*mw untouched) for any other stack.
ub4 vxlmqxra2_padded_form(const vxlotp_ehs *ehs, ub4 *mw);
// The bytes a stack laid out by vxlmqxra2_unpadded_stack takes.
constexpr size_t vxlmqxra2_unpadded_stack_bytes =
    ((sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *) + 7) & ~size_t{7}) + sizeof(vxlotp_eh_var);
// Lays into mem (vxlmqxra2_unpadded_stack_bytes, 8-byte aligned) the one-header stack of the
// variable-length values that padded stack e's slots unpack into, with lw-byte length entries:
// the slot's value bytes as their longest, e's NULL flag and collation kept. Null, mem
// untouched, for a stack vxlmqxra2_padded_form does not take.
vxlotp_ehs *vxlmqxra2_unpadded_stack(void *mem, const vxlotp_ehs *e, ub4 lw);
// Copies n padded slots of slw-byte lengths and smw value bytes at src as slots of dlw-byte
// lengths and dmw value bytes at dst (length widths 1, 2, 4 or 8): the length re-written, the
// value's bytes copied, the rest of the slot zero; an all-ones length (a NULL) as the all-ones
// of dlw before a zero value area. False, *row the first such slot, for a length past smw or
// dmw or not below dlw's all-ones; other length widths: false, *row n.
bool vxlmqxra2_pad_convert(ub1 *dst, ub4 dlw, ub4 dmw, const ub1 *src, ub4 slw, ub4 smw, ub4 n,
                           ub4 *row);
// Copies n padded slots of slw-byte lengths and smw value bytes at src as variable-length
// values: their bytes back to back at vals, their lengths as dlw-byte entries at la. A slot whose
// NULL bit is set in nulls (from bit nulls_start; nulls may be null) or whose length is all ones
// gets the all-ones entry and no bytes. False, *row the first such slot, for a length past smw
// or not below dlw's all-ones; other length widths: false, *row n.
bool vxlmqxra2_unpad_convert(ub1 *la, ub4 dlw, ub1 *vals, const ub1 *src, ub4 slw, ub4 smw, ub4 n,
                             const ub1 *nulls, ub8 nulls_start, ub4 *row);
// Copies n variable-length values (their slw-byte lengths at la, their bytes back to back at
// vals) as padded slots of dlw-byte lengths and dmw value bytes at dst, the rest of each slot
// zero; a NULL (the all-ones length) gets dlw's all-ones length, a zero value area and its bit
// set in the NULL bits that end at nulls (bits 0 .. n - 1, the others of them cleared). False, *row
// the first such row, for a length past dmw or not below dlw's all-ones; other length widths:
// false, *row n.
bool vxlmqxra2_pad_values(ub1 *dst, ub4 dlw, ub4 dmw, ub1 *nulls, const ub1 *la, ub4 slw,
                          const ub1 *vals, ub4 n, ub4 *row);
inline boolean vxlmqxra2_has_ext(const vxlmqxra2_t *ra, vxlmqxra2_ext_types_t ext) {
  return (ra->enabled_exts_vxlmqxra2 & ext) != 0 ? TRUE : FALSE;
}
inline ub1 *vxlmqxra2_alloc(vxlmrtms_t *a, ub8 size, const char *tag) {
  return static_cast<ub1 *>(a->alloc_aligned_vxlmrtms_t(a, static_cast<ub4>(size), 8, tag));
}
