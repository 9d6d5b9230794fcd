// The software-partitioning operator for version-2 accessors (record vxlmqxop_swpart2 in
// operator.h): splits its one input relation into num_parts partitions by a wyhash64 hash of
// the key columns, which the input accessor appends to every tile, so that a later operator can
// work on one partition at a time. The key kernel turns the tile's hashes into a row list
// grouped by partition; the column kernels copy each partition's rows of every column into that
// partition's output tile. A full output tile is committed the moment it fills; partly filled
// tiles stay with the operator until the next encoding change or flush: a new chunk whose
// encodings are those of the one before (NULL flags included) goes on filling them, unless a
// column is variable-length. With one partition no
// key kernel runs and rows are copied in input order. A string key whose plan encoding names a
// collation other than binary is hashed through that collation's weight strings, as the
// group-by hashes it, so the keys the collation calls equal ('a', 'A ') share a partition.
//
// Plan values that size or index the operator's arrays are checked in create_args and open,
// which refuse the plan; encodings no column kernel takes, and kernel failures, stop the
// operator with ERROR: from then on it commits its input without writing rows.
// Threads: an instance belongs to one task actor and runs on its core only.
#pragma once

#include "kernel_framework/partition_kernels.h"
#include "qexec/query/plan_image.h"
#include "qexec/task/operator.h"

typedef struct vxlmqxop_swpart2_args {
  vxlmqxop_args_t base_vxlmqxop_swpart2_args;
  ub2 *key_cols_vxlmqxop_swpart2_args;  // key column ids in the plan's key order
  ub2 num_parts_vxlmqxop_swpart2_args;
  ub1 radixhash_lowbitpos_vxlmqxop_swpart2_args;
  ub1 num_radix_bits_vxlmqxop_swpart2_args;
  ub2 num_cols_vxlmqxop_swpart2_args;      // distinct keys plus projections
  ub2 num_key_cols_vxlmqxop_swpart2_args;  // keys, repeats included
  ub1 use_extended_radix_vxlmqxop_swpart2_args;
  ub1 hwpart_enabled_vxlmqxop_swpart2_args;
  ub1 hwpart_start_bit_vxlmqxop_swpart2_args;
  ub1 hwpart_num_bits_vxlmqxop_swpart2_args;
  ub1 hwpart_double_buffer_vxlmqxop_swpart2_args;
  // Per key: 1 when its plan encoding names a collation other than binary, so that the input
  // hashes it through weight strings and the keys that collation calls equal share a partition.
  ub1 *key_collated_vxlmqxop_swpart2_args;
  // Per key: the stack of its plan encoding (null when the library builds none), from ma.
  vxlotp_ehs **plan_key_ehs_vxlmqxop_swpart2_args;
  // Per projection (num_cols less the distinct keys): its column id and the stack of its plan
  // encoding (null when the library builds none), from ma.
  ub4 *proj_cols_vxlmqxop_swpart2_args;
  vxlotp_ehs **plan_proj_ehs_vxlmqxop_swpart2_args;
  vxlodlma_t ma_vxlmqxop_swpart2_args;
} vxlmqxop_swpart2_args_t;

// One column kernel of either family a column may need (row-list or single-partition, fixed or
// variable length); the argument records share one layout.
typedef union vxlmqxop_swpart2_colfp {
  vxlmpr_swpart_partcol_fp partcol;
  vxlmpr_swpart_partcol_vlen_fp partcol_vlen;
  vxlmpr_swpart_npart1partcol_fp npart1partcol;
  vxlmpr_swpart_npart1partcol_vlen_fp npart1partcol_vlen;
} vxlmqxop_swpart2_colfp_t;

// The key kernel: hash-only, extended radix or single partition (by the plan).
typedef union vxlmqxop_swpart2_keyfp {
  vxlmpr_swpart_hashonly_fp hashonly;
  vxlmpr_swpart_extendedradix_fp extendedradix;
  vxlmpr_swpart_npart1_fp npart1;
} vxlmqxop_swpart2_keyfp_t;

typedef struct vxlmqxop_swpart2_state {
  ub2 *outputcounts_vxlmqxop_swpart2_state;               // rows in each partition's current tile
  ub2 *partitionmap_vxlmqxop_swpart2_state;               // the tile's rows grouped by partition
  ub2 *partitionmap_countperpart_vxlmqxop_swpart2_state;  // the tile's rows per partition
  ub2 *tmpoffsets_vxlmqxop_swpart2_state;                 // [0]: first input row (one partition)
  vxlmqxop_swpart2_colfp_t *fp_partcol_vxlmqxop_swpart2_state;  // per column
  ub1 *col_is_var_vxlmqxop_swpart2_state;                       // per column: 1 variable length
  ub1 *col_law_vxlmqxop_swpart2_state;                          // per column: length bytes
  // Per column, one partition: 1 when it is copied by the row-list kernel over row_ids.
  ub1 *col_by_rows_vxlmqxop_swpart2_state;
  ub2 *row_ids_vxlmqxop_swpart2_state;  // one partition: 0, 1, ... for every input row
  vxlmqxop_swpart2_keyfp_t fp_keycol_vxlmqxop_swpart2_state;  // the key kernel
  // Per column: a copy of the encodings the partly filled tiles hold rows of (null: none kept).
  vxlotp_ehs **held_enc_vxlmqxop_swpart2_state;
  // Per column pair (two columns from column 2k): the scatter kernel, while every column of the
  // current encodings has one (scatter_ready); per column its value width and spill buffer.
  vxlmpr_swpart_scatter_fp *fp_scatter_vxlmqxop_swpart2_state;
  ub1 *col_width_vxlmqxop_swpart2_state;
  ub1 **spill_vxlmqxop_swpart2_state;
  ub1 **scatter_dst_vxlmqxop_swpart2_state;         // two per partition: each pair's tile positions
  vxlmqx_col_t **held_tile_vxlmqxop_swpart2_state;  // per partition: the tile it holds, or null
  ub2 *room_vxlmqxop_swpart2_state;                 // per partition: rows its held tile has left
  boolean scatter_ready_vxlmqxop_swpart2_state;
  ub4 keycol_colid_vxlmqxop_swpart2_state;  // the hash column's tile slot
  ub4 in_rows_vxlmqxop_swpart2_state;       // rows per input tile
  boolean ready_vxlmqxop_swpart2_state;     // column kernels chosen
  boolean failed_vxlmqxop_swpart2_state;
} vxlmqxop_swpart2_state_t;

// The number of distinct ids among keycols[0 .. sz - 1].
ub4 vxlmqxop_swpart2_compute_unique_key_count(const ub2 *keycols, ub4 sz);
ub4 vxlmqxop_swpart2_get_args_size();
ub1 vxlmqxop_swpart2_create_args(vxlmqxop_args_t *opargs, vxloqc_phyopt_t *comp_op);
ub1 vxlmqxop_swpart2_open(vxlmqxop_args_t *opargs, void **state);
vxlmqxop_status_t vxlmqxop_swpart2_produce(vxlmqxop_args_t *opargs, void *state);
vxlmqxop_status_t vxlmqxop_swpart2_npart1_produce(vxlmqxop_args_t *opargs, void *state);
ub1 vxlmqxop_swpart2_close(vxlmqxop_args_t *opargs, void *state);
ub1 vxlmqxop_swpart2_reset_state(vxlmqxop_args_t *opargs, void *state);
