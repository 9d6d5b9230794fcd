// Output accessors (version 2): the operations an operator and the master call on a WRITE or
// DMEM_WRITE accessor, dispatched by kind, and the DMEM_WRITE accessor itself.
//
// A DMEM_WRITE accessor hands tiles to the next operator of the same task without copying: the
// writer fills a tile and the DMEM_READ accessor sharing its ring hands the very same tile on.
// In bit-vector mode it produces selection bit vectors instead, one slice per tile, for a READ
// accessor's gather extension.
// Threads: on the task actor's core only.
// Errors: a tile the writer would reuse before its reader released it is refused (no tile,
// error recorded on the master): no row is overwritten.
#pragma once

#include "qexec/accessor_master.h"
#include "qexec/relation_accessor.h"

typedef struct vxlmqxra2_dmem_write {
  vxlmqxra2_t base_vxlmqxra2_dmem_write;
  ub4 bv_slice_index_vxlmqxra2_dmem_write;
  boolean bv_enabled_vxlmqxra2_dmem_write;
  boolean bv_ready_vxlmqxra2_dmem_write;
  ub1 *bv_buffer_vxlmqxra2_dmem_write;
  vxlmqx_col_t bv_ptr_vxlmqxra2_dmem_write;
  vxlmqxra2_write_info_t bvinfo_vxlmqxra2_dmem_write;
  vxlotp_ehs **cur_enc_vxlmqxra2_dmem_write;
} vxlmqxra2_dmem_write_t;

int vxlmqxra2_dmem_write_create(vxlmqxra2_t **ra, vxlmqxrm2_t *master, ub4 n_rows, ub2 n_cols,
                                ub4 n_buffers, ub8 total_tile_size, vxlmrtms_t *allocator);
// RT_ERR_BADPARAM for an accessor of another kind.
int vxlmqxra2_dmem_write_bv_enable(vxlmqxra2_t *ra);
void vxlmqxra2_dmem_write_bulk_get(vxlmqxra2_t *ra, vxlmqx_col_t **tile_ptr);
void vxlmqxra2_dmem_write_bulk_commit(vxlmqxra2_t *ra);
int vxlmqxra2_dmem_write_start(vxlmqxra2_t *ra);
void vxlmqxra2_dmem_write_config_impl(vxlmqxra2_t *ra);
void vxlmqxra2_dmem_write_set_encoding_impl(vxlmqxra2_t *ra, vxlotp_ehs **ehs);
vxlmqxra2_write_info_t *vxlmqxra2_dmem_write_get_tiles_impl(vxlmqxra2_t *ra, vxlmqx_col_t **tile_ptr);
void vxlmqxra2_dmem_write_commit_impl(vxlmqxra2_t *ra, ub4 n_rows);

// By kind (WRITE or DMEM_WRITE); another kind stops the process (unreachable code).
int vxlmqxra2_write_start(vxlmqxra2_t *ra);
void vxlmqxra2_write_config(vxlmqxra2_t *ra);
// The tile for partition pid: *tile_ptr its columns; null (and *tile_ptr null) when no tile can
// be given, the error then recorded on the master.
vxlmqxra2_write_info_t *vxlmqxra2_write_get_tiles(vxlmqxra2_t *ra, vxlmqx_col_t **tile_ptr, vxlocot_pid_t pid);
// RT_OK, or RT_ERR_BADPARAM (logged) for an encoding the writer cannot produce.
int vxlmqxra2_write_set_encoding(vxlmqxra2_t *ra, vxlotp_ehs **vec_ehs, vxlocot_pid_t pid);
void vxlmqxra2_write_commit(vxlmqxra2_t *ra, ub4 n_rows, vxlocot_pid_t pid);
void vxlmqxra2_write_publish_data(vxlmqxra2_t *ra, boolean is_eod);
void vxlmqxra2_write_stop(vxlmqxra2_t *ra, boolean is_eod);
void vxlmqxra2_write_destroy(vxlmqxra2_t *ra);
