// The version-1 accessors' platform layer on POSIX. The transfer hooks a data-movement engine
// would need do nothing here; rows are handed to the operator in place (a pointer into the
// chunk window) or copied with plain memory copies, and the key-hash column is computed while
// the tile is prepared. This is the one place where the version-1 read path takes rows out of
// chunk windows.
// Threads: per accessor, the task actor's core.
#pragma once

#include "qexec/access_v1/v1_accessor.h"

typedef struct vxlmqxra_plat_posix {
  ub4 offset_vxlmqxra_plat_posix_t;
  vxlmdlq_cnkv_t *base_cnkv_vxlmqxra_plat_posix_t;
  vxlmdlq_cnkv_t *cur_cnkv_vxlmqxra_plat_posix_t;
  ub4 cur_cnkv_prog_vxlmqxra_plat_posix_t;
  ub4 end_of_data_vxlmqxra_plat_posix_t;
  ub4 n_rows_vxlmqxra_plat_posix_t;
  vxlocot_pid_t cur_pid_vxlmqxra_plat_posix_t;
  boolean is_first_vxlmqxra_plat_posix_t;
  // The call that met the last partition's end gave no rows: every reader of one input gives
  // up one call there, also one whose partition another reader of the input moved on.
  boolean part_end_met_vxlmqxra_plat_posix_t;
  ub4 *selrows_vxlmqxra_plat_posix_t;  // n_rows entries, behind the record
  ub4 numselrows_vxlmqxra_plat_posix_t;
  // Window rows the last tile took: the commit moves the progress by them (a tile of
  // variable-length values ends where their length buffer ends, possibly short of n_rows).
  ub4 last_rows_vxlmqxra_plat_posix_t;
  // Per column position (set by the read accessor at start, null before): the tile's length
  // arrays (null for fixed-width columns), the value bytes of the current window read so far
  // and the bytes the last tile took.
  ub1 **lens_vxlmqxra_plat_posix_t;
  ub8 *var_off_vxlmqxra_plat_posix_t;
  ub8 *var_tile_vxlmqxra_plat_posix_t;
} vxlmqxra_plat_posix_t;

typedef struct vxlmqxra_plat_info {
  ub4 nrows;
  vxlmdlq_cnkv_t *cnkv;  // the window the rows come from, null when none
  ub1 end_of_data : 1;
  ub1 chunk_bound : 1;
  ub1 part_bound : 1;
} vxlmqxra_plat_info_t;

// The accessor's platform record with a selection array for its tile rows; RT_ERR_MEM (logged,
// none made) when memory runs out: the row count may be a whole partition's.
int vxlmqxra_plat_create(vxlmqxra_t *ra);
void vxlmqxra_plat_destroy(vxlmqxra_t *ra);
void vxlmqxra_plat_prepare_buffer(vxlmqxra_t *ra, vxlmqxra_bid_t bid, vxlmqxra_access_path_t type);
void vxlmqxra_plat_config_mem_transfer(vxlmqxra_t *ra, vxlmqxra_bid_t bid);
void vxlmqxra_plat_config_mem_transfer_bv_gather(vxlmqxra_t *ra, vxlmqxra_bid_t bid,
                                                 vxlmqxra_access_path_t path);
void vxlmqxra_plat_set_buffer_pool(vxlmqxra_t *ra, void *pool);
void vxlmqxrm_plat_clear_free_list(vxlmqxra_t *ra);
void vxlmqxra_plat_release_buffers(vxlmqxra_t *ra, vxlmqxra_bid_t bid, vxlmqxra_access_path_t type,
                                   ub1 *is_cnkv_bdry);
void vxlmqxra_plat_set_cnk_vec(vxlmqxra_t *ra, vxlmdlq_cnkv_t *cnkv);
vxlmdlq_cnkv_t *vxlmqxra_plat_posix_next_cnk(vxlmqxra_t *ra, vxlmqxra_plat_posix_t *plat,
                                             boolean *part_bound);
// One tile (or a whole partition for random-access accessors) into the ring buffer bid. A fault
// (a key that cannot be hashed, a partition larger than the tile) is recorded on the master and
// reported as the end of data.
vxlmqxra_plat_info_t vxlmqxra_plat_provide_buffers(vxlmqxra_t *ra, vxlmqxra_bid_t bid,
                                                   void **buffers);
vxlmqxra_plat_info_t vxlmqxra_plat_posix_single_tile_copy(vxlmqxra_t *ra, vxlmqxra_bid_t bid,
                                                          void **buffers);
vxlmqxra_plat_info_t vxlmqxra_plat_posix_all_chunk_copy(vxlmqxra_t *ra, vxlmqxra_bid_t bid,
                                                        void **buffers);
void vxlmqxra_plat_provide_write_buffers(vxlmqxra_t *ra, vxlmqxra_bid_t bid, void *cnk_state,
                                         void **buffers, boolean use_free_list);
void vxlmqxrm_plat_wr_cnk_data_transfer(vxlmqxra_t *ra, void *desc, void *dst, const void *src,
                                        ub8 size, vxlmqxra_bid_t bid);
void vxlmqxrp_write_bvgather_compute_selectionvector(vxlmqxra_t *ra, const ub8 *bvptr, ub4 *selrows,
                                                     ub4 *numselrows_ret, ub4 nrows);
// Compacts n_rows values of width bits in buffer to the selected rows, in place: RT_OK, or
// RT_ERR_NOTIMPLEMENTED (logged) for a width other than 8, 16, 32, 64, 128 or 256.
int vxlmqxra_bvsel_in_place(void *buffer, const ub4 *selrows, ub4 numselrows, ub4 width);
// Folds the keys of the window into the hash column (CRC-32C, key after key): each value as
// the plan's column holds it (widened, rescaled, dictionary records in the plan's layout),
// padded strings through their collation's weight strings. RT_OK, or RT_ERR_NOTIMPLEMENTED
// (logged, hash column untouched beyond clearing) for a key encoding without a CRC-32 kernel
// (variable-length keys among them), RT_ERR_OUTOFRANGE (logged) for a value the plan's column
// cannot hold.
int vxlmqxra_plat_posix_hash(vxlmqxra_t *ra, void *hash_buf, vxlmdlq_cnkv_t *cnkv, ub4 progress,
                             ub4 rows);
