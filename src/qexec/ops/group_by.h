// The hash group-by operator for version-2 accessors (operator record vxlmqxop_groupby2 in
// operator.h): the rows of one input relation are aggregated into a hash table of a fixed
// number of buckets per partition, one group per bucket. A row whose bucket is free opens a
// group, a row whose bucket holds its key is aggregated into it, and a row whose bucket holds
// another key is spilled whole to the second output, for a later pass to group. The table has
// a row per bucket; the groups take its rows in the order they open (a bucket points at its
// group's row). Over an overflow relation the operator may place rows among more buckets than the
// table has rows, and there a key whose bucket another key holds takes the partner bucket
// before it spills (vxlmqxop_gby_partner). When the input reports a partition's end the whole
// table (every row, its occupancy in the last, bit-vector column) is committed to the first
// output.
//
// The read accessor hashes the keys and appends the hash as the tile's last column: 64 bits
// for WYHASH64 and MOD, 32 bits (read widened) for CRC32 and NOHASH. An input read from a DMEM
// relation (another operator's tiles in the same task) comes without keys or hash column: the
// operator hashes its keys itself, per tile, with the reader's hash, so buckets and spills are
// those of the same rows read from DRAM. It does so only for fixed-width integer keys; other
// keys over DMEM are refused at open (or stop the operator when their stacks arrive).
//
// Failures: a plan the operator cannot run (no buckets, more buckets than the table's output
// tile holds, an aggregate other than SUM, COUNT, COUNT of strings, MIN and MAX, an argument
// that is not among the inputs, a SUM or COUNT into a dictionary slot, input tiles above
// 65,534 rows) is refused at create_args or open. A kernel missing for the input's encodings,
// a table tile too small for them, or key encodings that change while the table holds groups
// stop the operator with ERROR: from then on its input tiles are committed without rows.
// Every kernel status is folded into the call's status (1 OUT_OF_RANGE, others ERROR).
#pragma once

#include "kernel_framework/grpby_args.h"
#include "kernels/group_by/group_by_kernels.h"
#include "kernels/group_by/grpby_aggregate.h"
#include "qexec/access/relation_accessor.h"
#include "qexec/ops/group_by_placing.h"
#include "qexec/task/operator.h"

typedef struct vxlmqxop_gby_args {
  vxlmqxop_args_t base_vxlmqxop_gby_args;
  ub4 num_in_cols_vxlmqxop_gby_args;            // input columns (the plan's old_nip)
  ub4 num_sp_cols_vxlmqxop_gby_args;            // spill columns: the input's
  ub4 num_ht_cols_vxlmqxop_gby_args;            // key columns + aggregate columns
  ub4 num_key_cols_vxlmqxop_gby_args;           // grouping keys
  ub4 num_agg_cols_vxlmqxop_gby_args;           // aggregates
  vxlotp_ehs **ehs_agg_cols_vxlmqxop_gby_args;  // result stack of each aggregate
  ub4 *key_cols_vxlmqxop_gby_args;              // column id of each key
  ub4 num_buckets_vxlmqxop_gby_args;            // hash-table rows
  vxloqc_opt_type *agg_type_vxlmqxop_gby_args;  // SM, CO, COSTR, MN or MX per aggregate
  // Position among the plan's input columns of each aggregate's argument after create_args,
  // its input tile column after open.
  ub4 *agg_incol_idx_vxlmqxop_gby_args;
  ub4 *agg_incol_colid_vxlmqxop_gby_args;  // column id of each aggregate's argument
  ub4 shift_vxlmqxop_gby_args;             // first hash bit used
  ub8 mask_vxlmqxop_gby_args;              // hash bits that select the bucket
  // The buckets rows are placed by: the table's rows, or a power of two times more of them,
  // under hash bits that go on above the plan's (fewer keys meet in a bucket and spill; the
  // table still holds at most its rows' groups).
  ub4 index_buckets_vxlmqxop_gby_args;
  ub8 index_mask_vxlmqxop_gby_args;
  ub4 *max_widths_bytes_key_col_gby_args;  // maximum byte width of each key
  vxloqc_hash_fn_type hash_fn_vxlmqxop_gby_args;
  // Stacks from the plan for the outputs until the input's own are known: each key's, each
  // input column's (null where the plan gives none).
  vxlotp_ehs **plan_key_ehs_vxlmqxop_gby_args;
  vxlotp_ehs **plan_in_ehs_vxlmqxop_gby_args;
  // Per key: the collation a variable-length key groups under (its plan encoding's collation
  // id), 0 byte for byte.
  ub4 *key_collation_vxlmqxop_gby_args;
  vxlodlma_t ma_vxlmqxop_gby_args_t;
} vxlmqxop_gby_args_t;

typedef struct vxlmqxop_gby_st {
  vxlmqxra2_t *inra_vxlmqxop_gby_st;  // input
  vxlmqxra2_t *htra_vxlmqxop_gby_st;  // hash table (first output)
  vxlmqxra2_t *spra_vxlmqxop_gby_st;  // spill (second output)
  vxlmqx_col_t *in_bufs_vxlmqxop_gby_st;
  vxlmqx_col_t *ht_bufs_vxlmqxop_gby_st;
  vxlmqx_col_t *sp_bufs_vxlmqxop_gby_st;
  vxlmqxra2_read_info_t *input_info_vxlmqxop_gby_st;
  vxlmqxra2_write_info_t *sp_info_vxlmqxop_gby_st;
  vxlmqxra2_write_info_t *ht_info_vxlmqxop_gby_st;
  ub8 *ht_hashcol_vxlmqxop_gby_st;          // per table row: the hash of its group
  ub4 *bucket_row_vxlmqxop_gby_st;          // per bucket: its group's table row, all ones when free
  ub4 *ht_pos_arr_vxlmqxop_gby_st;          // per input row: its group's table row
  ub2 *insert_arr_vxlmqxop_gby_st;          // rows that open a group, then rows that match one
  ub2 *recheck_arr_vxlmqxop_gby_st;         // rows whose bucket was taken
  ub2 *spill_arr_vxlmqxop_gby_st;           // rows the table cannot take
  ub1 *same_keys_bv_vxlmqxop_gby_st;        // per recheck entry: every key agreed
  ub2 *ip_key_colidx_vxlmqxop_gby_st;       // per key: its input tile column
  ub2 ip_hash_colidx_vxlmqxop_gby_st;       // the input's hash column
  ub1 hash_bytes_vxlmqxop_gby_st;           // 4 or 8
  ub4 nspill_rows_vxlmqxop_gby_st;          // rows already in the current spill tile
  ub4 num_bkts_filled_vxlmqxop_gby_st;      // buckets that hold a group (table rows 0 .. n - 1)
  vxlotp_ehs **ht_enc_ehs_vxlmqxop_gby_st;  // keys, aggregates, occupancy
  vxlotp_ehs **sp_enc_ehs_vxlmqxop_gby_st;  // the input columns'
  ub2 *sp_maxw_vxlmqxop_gby_st;  // per spill column: its own slot width (variable length)
  vxlmqxop_gby_find_ideal_ht_pos_fp find_ideal_ht_pos_fp_vxlmqxop_gby_st;
  vxlmpr_grpby_insert_fp *insert_pr_vxlmqxop_gby_st;      // per key
  vxlmpr_grpby_recheck_fp *recheck_pr_vxlmqxop_gby_st;    // per key
  vxlmpr_grpby_agg_cnt_fp *do_agg_pr_vxlmqxop_gby_st;     // per aggregate
  vxlmpr_grpby_agg_init_fp *agg_init_pr_vxlmqxop_gby_st;  // per aggregate
  vxlmpr_grpby_spill_fp *spill_pr_vxlmqxop_gby_st;        // per spill column
  boolean is_hash_init_vxlmqxop_gby_st;  // the table of the current partition is started
  boolean out_enc_set_vxlmqxop_gby_st;   // the outputs were given their first stacks
  boolean sp_tile_vxlmqxop_gby_st;       // a spill tile is held
  boolean ready_vxlmqxop_gby_st;         // kernels chosen for the current input encodings
  boolean failed_vxlmqxop_gby_st;        // stopped with ERROR
  // The one key is an integer of at most 4 bytes without NULLs under CRC-32: the hash is one
  // to one on its values, so equal hashes are equal keys and no key is rechecked.
  boolean hash_is_key_vxlmqxop_gby_st;
  // One integer key without NULLs under CRC-32 or WYHASH64: its rows are placed from the keys,
  // hashed in the same pass, and the reader hashes none. The key's bytes, read unsigned; 0 when
  // the hashes are read (vxlmqxop_gby_key_placement_t).
  ub1 key_hash_bytes_vxlmqxop_gby_st;
  // An input from DMEM: the hash column computed here, one tile of the input's rows at the
  // hash's width, and a copy of a key with NULLs (the hash kernels zero NULL rows in place, and
  // the tile is the writer's) of key_copy_bytes. Both null for an input that hashes its keys.
  // A padded-string key hashes through its collation's weight strings in wstr (wstr_bytes,
  // room for the widest padded key the plan names).
  ub1 *own_hash_vxlmqxop_gby_st;
  ub1 *key_copy_vxlmqxop_gby_st;
  ub8 key_copy_bytes_vxlmqxop_gby_st;
  ub1 *wstr_vxlmqxop_gby_st;
  ub8 wstr_bytes_vxlmqxop_gby_st;
  // An input from DMEM, whose writer lays variable-length values out by their lengths alone:
  // per input column the plan gives such values, room for one tile's offsets (rows + 1 ub4),
  // lent to the tile while the operator works on it. Null for an input whose reader has them.
  ub1 **own_pla_vxlmqxop_gby_st;
  // The groups by key value (one small integer key hashed one to one), and the pass that places
  // and folds a tile's rows through it: null when the key or an aggregate has no such pass.
  vxlmqxop_gby_key_map_t key_map_vxlmqxop_gby_st;
  vxlmqxop_gby_fold_kind fold_kinds_vxlmqxop_gby_st[2];  // the first two aggregates'
  vxlmqxop_gby_place_fold_fp place_fold_vxlmqxop_gby_st;
  // One integer key whose hash is not its value: rows of groups in the table placed and their
  // aggregates folded in one pass, by their buckets and keys; null when the pass does not
  // serve the key, the aggregates or the table. It rests for the tiles counted when most of a
  // tile's rows missed.
  vxlmqxop_gby_hash_fold_fp hash_fold_vxlmqxop_gby_st;
  ub2 hash_fold_rest_vxlmqxop_gby_st;
  ub2 *miss_arr_vxlmqxop_gby_st;  // rows the map did not place, for the hash path
} vxlmqxop_gby_st_t;

ub4 vxlmqxop_gby_get_args_size();
ub1 vxlmqxop_gby_create_args(vxlmqxop_args_t *args, vxloqc_phyopt_t *plan_op);
ub1 vxlmqxop_gby_open(vxlmqxop_args_t *args, void **state);
vxlmqxop_status_t vxlmqxop_gby_produce(vxlmqxop_args_t *args, void *state);
ub1 vxlmqxop_gby_close(vxlmqxop_args_t *args, void *state);

// The steps of one input tile of nrows rows (in_bufs_vxlmqxop_gby_st) over the started table:
// bucket positions, insertion, recheck, spill and aggregation. Returns the folded kernel
// statuses.
vxlmqxop_status_t vxlmqxop_grpby2_do_tile(vxlmqxop_gby_args_t *a, vxlmqxop_gby_st_t *st, ub4 nrows);
