// The hash-join build operator for version-2 accessors (operator record vxlmqxop_ibc_build2 in
// operator.h): the rows of one build partition become a chained hash table in one output tile
// of a DMEM write accessor, the table's bucket and next columns beside the projected columns.
// Rows beyond what the tile holds go to an overflow table in ordinary memory, published to the
// probe side through the output accessor's shared-data slot.
//
// A partition's main table takes at most maxrows_expected rows, and never a row number equal
// to the all-ones end marker of its entry width (255 rows for 1-byte entries, 65,535 for
// 2-byte ones): the rest goes to the overflow, whose row numbers are 4 bytes wide.
#pragma once

#include "kernels/join/hash_join.h"
#include "qexec/access/relation_accessor.h"
#include "qexec/task/operator.h"

// Save area the probe side uses while it searches the overflow.
typedef struct vxlmqxop_columnproxy {
  ub1 **data_vxlmqxop_columnproxy;
  ub1 **nullbitvec_vxlmqxop_columnproxy;
  ub4 *nullbitvec_startidx_vxlmqxop_columnproxy;
} vxlmqxop_columnproxy_t;

// The overflow table: one 64-byte aligned block laid out as header, one region per projected
// column (values from the start, the backward NULL vector anchored at the region's end),
// buckets, hit positions, next entries, save area.
typedef struct vxlmqxop_join_dmemres_args {
  ub4 *buckets_vxlmqxop_join_dmemres_args;
  ub4 *next_overflow_vxlmqxop_join_dmemres_args;
  ub4 *hitpositions_vxlmqxop_join_dmemres_args;
  ub4 curr_num_rows_vxlmqxop_join_dmemres_args;
  ub4 size_num_rows_vxlmqxop_join_dmemres_args;
  ub8 size_raw_bytes_vxlmqxop_join_dmemres_args;
  ub4 num_cols_vxlmqxop_join_dmemres_args;
  ub4 bucket_count_vxlmqxop_join_dmemres_args;
  ub4 probe_intile_size_vxlmqxop_join_dmemres_args;
  ub4 hash_width_vxlmqxop_join_dmemres_args;  // bytes of the hashes the overflow was built from
  vxlmqxop_columnproxy_t *tmpbldcols_vxlmqxop_join_dmemres_args;
  void *colptrs_vxlmqxop_join_dmemres_args[];
} vxlmqxop_join_dmemres_args_t;

typedef struct vxlmqxop_ibc_build2_args {
  vxlmqxop_args_t base_vxlmqxop_ibc_build2_args;
  ub2 *key_cols_vxlmqxop_ibc_build2_args;
  ub2 *proj_cols_vxlmqxop_ibc_build2_args;  // plan column ids, then input tile positions
  ub8 mask_vxlmqxop_ibc_build2_args;
  ub4 histsz_vxlmqxop_ibc_build2_args;
  ub2 num_key_cols_vxlmqxop_ibc_build2_args;
  ub2 num_proj_cols_vxlmqxop_ibc_build2_args;
  ub2 bucket_colidx_vxlmqxop_ibc_build2_args;
  ub2 next_colidx_vxlmqxop_ibc_build2_args;
  ub2 htcolwidth_vxlmqxop_ibc_build2_args;
  ub1 shift_vxlmqxop_ibc_build2_args;
  vxlmqxop_join_dmemres_args_t *dmemresjoin_vxlmqxop_ibc_build2_args;
  ub4 *colwidthbits_proj_cols_vxlmqxop_ibc_build2_args;  // width in bits, plus 1 when nullable
  sb4 maxrows_expected_vxlmqxop_ibc_build2_args;
  ub8 bucket_count_vxlmqxop_ibc_build2_args;
  ub4 probe_intile_size_vxlmqxop_ibc_build2_args;
  ub4 maxrowsperpart_vxlmqxop_ibc_build2_args;
  // The plan's stacks of the keys and the projected columns, which the input is asked to give
  // at their planned widths (null where the plan has none).
  vxlotp_ehs **plan_key_ehs_vxlmqxop_ibc_build2_args;
  vxlotp_ehs **plan_proj_ehs_vxlmqxop_ibc_build2_args;
  vxlodlma_t ma_vxlmqxop_ibc_build2_args;  // the args allocator as the encodings' allocator
} vxlmqxop_ibc_build2_args_t;

typedef struct vxlmqxop_ibc_build2_state {
  vxlmqxra2_t *in_ra2_vxlmqxop_ibc_build2_state;
  vxlmqxra2_t *out_ra2_vxlmqxop_ibc_build2_state;
  vxlmpr_ibc_build_fp fp_vxlmqxop_ibc_build2_state;
  vxlmpr_ibc_build_fp overflow_fp_vxlmqxop_ibc_build2_state;  // 4-byte rows, the hashes' width
  vxlmpr_ibc_build_args_t *pr_args_vxlmqxop_ibc_build2_state;
  vxlotp_ehs **enc_vxlmqxop_ibc_build2_state;
  // Per output slot: the copy of a projected column's stack that allows NULLs, kept for a
  // nullable column while its current chunk says it has none (null otherwise).
  vxlotp_ehs **null_enc_vxlmqxop_ibc_build2_state;
  sb4 num_out_rows_vxlmqxop_ibc_build2_state;
  ub2 hashed_key_col_vxlmqxop_ibc_build2_state;
  ub4 hash_width_vxlmqxop_ibc_build2_state;  // 4 or 8 bytes
  ub4 main_rows_vxlmqxop_ibc_build2_state;   // rows the main table takes per partition
  boolean dmem_resilient_mode_vxlmqxop_ibc_build2_state;
  boolean has_valid_partition_vxlmqxop_ibc_build2_state;
  boolean failed_vxlmqxop_ibc_build2_state;  // stopped with ERROR: input is committed unread
  vxlmqx_col_t *out_vxlmqxop_ibc_build2_state;
} vxlmqxop_ibc_build2_state_t;

ub4 vxlmqxop_ibc_build2_get_args_size();
ub1 vxlmqxop_ibc_build2_create_args(vxlmqxop_args_t *args, vxloqc_phyopt_t *phyopt);
ub1 vxlmqxop_ibc_build2_open(vxlmqxop_args_t *args, void **state);
vxlmqxop_status_t vxlmqxop_ibc_build2_produce(vxlmqxop_args_t *args, void *state);
ub1 vxlmqxop_ibc_build2_close(vxlmqxop_args_t *args, void *state);
ub1 vxlmqxop_ibc_build2_reset_state(vxlmqxop_args_t *args, void *state);

// Bytes of an overflow block of the given geometry.
ub8 vxlmqxop_ibc_build2_compute_overflow_size(ub4 size_num_rows, ub4 num_cols, ub4 bucket_count,
                                              ub4 probe_intile_size, const ub4 *colwidthbits);
// The anchor of overflow column i's backward NULL vector: the end of its region.
ub1 *vxlmqxop_join_get_null_bv(vxlmqxop_join_dmemres_args_t *d, ub4 i);
// Whether a table's bucket and next columns both hold entries of hw bytes, the width the probe
// reads them at. When not, logs "<op> refused: table entries of <hw> bytes, and the <holder>
// bucket and next columns are <b> and <n> bits wide" and answers false.
bool vxlmqxop_join_entry_widths_fit(const vxlmqxra2_column_t &bucket,
                                    const vxlmqxra2_column_t &next, ub4 hw, const char *op,
                                    const char *holder);
