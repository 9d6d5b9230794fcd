// Read accessors (version 1): the rows of one input relation as tiles of at most n_rows rows,
// chunk window by chunk window, with partition and chunk boundaries flagged. Variants: plain
// (tiles point into the chunks), bit-vector gather (only the rows whose bit is set in another
// accessor's tile, copied and compacted), and hash-table input (a whole partition per tile,
// followed by the columns of a hash table read through another accessor).
//
// Threads: the task actor's core. Errors: a key that cannot be hashed, or a partition larger
// than the tile sized for the largest one, ends the input (end of data) with the error recorded
// on the master; nothing is read or written out of bounds.
#pragma once

#include "qexec/access_v1/v1_accessor.h"

typedef struct vxlmqxra_read {
  vxlmqxra_t base_vxlmqxra_read;
  ub1 is_cnkv_bdry_vxlmqxra_read;  // the last committed tile reached the end of its window
  ub1 **nulls_vxlmqxra_read;       // per column, the tile's NULL bits (info record)
  ub4 *null_start_vxlmqxra_read;
  ub1 **lens_vxlmqxra_read;  // per column, the tile's length arrays (info record)
  // A gathering reader's NULL bits of its compacted tiles: per buffer b, column j at j + nc * b,
  // each the end of a backward bitmap of n_rows bits.
  ub1 **gathered_nulls_vxlmqxra_read;
} vxlmqxra_read_t;

// RT_OK, or what vxlmqxra_check_sizes refuses (*ra null then). The tile width is checked again
// at start, when the columns are known.
int vxlmqxra_read_create(vxlmqxra_t **ra, vxlmqxrm_t *master, vxlmdlq_tk_t *tracker, ub4 n_rows,
                         ub4 n_buffers, ub1 phase);
int vxlmqxra_read_start(vxlmqxra_t *ra);
vxlmqxra_bid_t vxlmqxra_read_get_in_tiles(vxlmqxra_t *ra, void **buffers, vxlmqxra_info_in_t *info);
void vxlmqxra_read_commit_in(vxlmqxra_t *ra, vxlmqxra_bid_t bid);
ub1 vxlmqxra_read_config_mem_transfer(vxlmqxra_t *ra, vxlmqxra_bid_t bid,
                                      vxlmqxra_access_path_t path);
ub1 vxlmqxra_read_bv_config_mem_transfer(vxlmqxra_t *ra, vxlmqxra_bid_t bid,
                                         vxlmqxra_access_path_t path);
void vxlmqxra_read_destroy(vxlmqxra_t *ra);
// bv_src's column cid (1-based) holds the bit vector. RT_ERR_BADPARAM for no source or cid 0.
int vxlmqxra_setup_bvgather(vxlmqxra_t *ra, vxlmqxra_t *bv_src, ub1 cid);
// RT_ERR_BADPARAM for no source.
int vxlmqxra_setup_htinput(vxlmqxra_t *ra, vxlmqxra_t *ht_src);
// Hash-table input: n_rows from get_max_part_rows; RT_ERR_BADPARAM (logged) when the tracker
// cannot tell (-1) or the partition tile does not fit the scratch memory.
int vxlmqxra_read_ht_start(vxlmqxra_t *ra);
vxlmqxra_bid_t vxlmqxra_read_ht_get_in_tiles(vxlmqxra_t *ra, void **buffers,
                                             vxlmqxra_info_in_t *info);
void vxlmqxra_read_ht_commit_in(vxlmqxra_t *ra, vxlmqxra_bid_t bid);
