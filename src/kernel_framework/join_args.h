// The two records of a hash-join probe that the join operators fill and every probe kernel
// reads: the probe context of the join (one per probe operator) and the working set of one
// probe tile (the candidate list and the current output window).
//
// Candidate protocol, per probe tile: the first lookup gives every probe row its hit position
// (the build row at the head of its bucket's chain, all ones for an empty bucket) and lists in
// matches, ascending, the rows whose bucket is not empty; the key compares set do_keys_match
// for every listed row; the operator lists in projrows the positions in matches whose keys
// agree; the projections write one output row per projrows entry; the next lookup moves every
// listed row one element along its chain and drops those whose chain ended. hit_positions and
// do_keys_match are indexed by probe row, not by list position.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/tile_column.h"
#include "types/encoding.h"

// Counts and row positions within a tile: a probe tile has at most 65535 rows.
typedef ub2 vxlmqxop_tilesize_t;

typedef struct vxlmqxop_join_probe_args {
  vxlmqx_col_t **in_probe_vxlmqxop_join_probe_args_t;    // probe tile columns, by position
  void *hashed_keys_probe_vxlmqxop_join_probe_args_t;    // probe rows' hashes, ub4 or ub8
  ub1 *firstmatch_bitvector_vxlmqxop_join_probe_args_t;  // semi-join: one bit per build row
  ub4 build_numrows_vxlmqxop_join_probe_args_t;          // rows the first-match bits hold
  ub4 build_overflow_offset_vxlmqxop_join_probe_args_t;  // build rows in memory, 0 if none overflow
  void **outbuf_vxlmqxop_join_probe_args_t;              // output column data
  vxlmqx_col_t **in_build_vxlmqxop_join_probe_args_t;    // build columns; row r is element r
  void *next_vxlmqxop_join_probe_args_t;                 // chain array of the table probed
  void *bucket_vxlmqxop_join_probe_args_t;               // bucket array of that table
  ub2 *key_cols_build_vxlmqxop_join_probe_args_t;        // key number -> build column
  ub2 *key_cols_probe_vxlmqxop_join_probe_args_t;        // key number -> probe column
  ub1 *rel_id_proj_cols_vxlmqxop_join_probe_args_t;      // source side of each output column
  ub2 *col_id_proj_cols_vxlmqxop_join_probe_args_t;
  ub2 num_key_cols_vxlmqxop_join_probe_args_t;
  ub2 num_proj_cols_vxlmqxop_join_probe_args_t;
  ub8 mask_vxlmqxop_join_probe_args_t;
  ub1 shift_vxlmqxop_join_probe_args_t;
  ub1 *right_semi_outerjoin_bitmap_vxlmqxop_ibc_probe_args_t;  // one bit per probe row, or null
} vxlmqxop_join_probe_args_t;

typedef struct vxlmqxop_join_primitive_args {
  vxlmqxop_tilesize_t *matches_vxlmqxop_join_primitive_args_t;  // candidate probe rows
  void *hit_positions_vxlmqxop_join_primitive_args_t;  // 1-, 2- or 4-byte build rows, by probe row
  ub1 *do_keys_match_vxlmqxop_join_primitive_args_t;   // 0 or 1, by probe row
  vxlmqxop_tilesize_t *projrows_vxlmqxop_join_primitive_args_t;  // positions in matches
  vxlmqxop_tilesize_t numinputrows_vxlmqxop_join_primitive_args_t;
  vxlmqxop_tilesize_t numprojrows_vxlmqxop_join_primitive_args_t;
  vxlmqxop_tilesize_t nummatches_vxlmqxop_join_primitive_args_t;
  ub2 jkeyidx_vxlmqxop_join_primitive_args_t;  // key number the current key compare decides
  ub4 build_overflow_offset_vxlmqxop_join_primitive_args_t;
  ub1 srcrel_vxlmqxop_join_primitive_args_t;  // 0 build side, 1 probe side
  void *inpcolumn_vxlmqxop_join_primitive_args_t;
  void *outcolumn_vxlmqxop_join_primitive_args_t;
  ub1 *inpcol_nullbv_vxlmqxop_join_primitive_args_t;
  ub1 *outcol_nullbv_vxlmqxop_join_primitive_args_t;
  ub4 inpcol_nullbvstartidx_vxlmqxop_join_primitive_args_t;
  ub4 outcol_nullbvstartidx_vxlmqxop_join_primitive_args_t;
  vxlotp_ehs *inehs_vxlmqxop_join_primitive_args_t;
  vxlotp_ehs *outehs_vxlmqxop_join_primitive_args_t;
  vxlmqxop_tilesize_t projrows_startidx_vxlmqxop_join_primitive_args_t;
  vxlmqxop_tilesize_t projrows_num_vxlmqxop_join_primitive_args_t;
  vxlmqxop_tilesize_t outcol_startoffset_vxlmqxop_join_primitive_args_t;
} vxlmqxop_join_primitive_args_t;
