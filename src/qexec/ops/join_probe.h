// The hash-join probe operator for version-2 accessors (operator record vxlmqxop_ibc_probe2 in
// operator.h). Input 0 is the build side: one hash table per partition, as the build operator
// committed it (projected columns, bucket column, next column), with its overflow table in the
// shared-data slot when the partition outgrew the tile. Input 1 is the probe side, whose read
// accessor appends the keys' hash column. Per probe tile: the first lookup, then chain steps of
// key compares and projections of the agreeing pairs, then the overflow table the same way.
//
// Join kinds: inner; outer type 1 (probe rows without a partner once, with NULL build
// columns); outer type 2 (probe-side outputs nullable, rows as inner); semi join with build
// type 0 (a build row joins at most once per partition) or 1 (a probe row stops at its first
// partner); right semi outer (adds the probe rows without a partner through a column map).
#pragma once

#include "kernels/join/hash_join.h"
#include "kernels/join/join_key_compare.h"
#include "kernels/join/join_projection.h"
#include "qexec/access/relation_accessor.h"
#include "qexec/ops/join_build.h"
#include "qexec/task/operator.h"

typedef struct vxlmqxop_ibc_probe2_args {
  vxlmqxop_args_t base_vxlmqxop_ibc_probe2_args;
  ub1 is_outerjoin_vxlmqxop_ibc_probe2_args;  // 0, 1 or 2
  ub1 is_semijoin_vxlmqxop_ibc_probe2_args;   // 0, 1 or 2 (right semi outer)
  ub1 semijoin_buildrel_type_vxlmqxop_ibc_probe2_args;
  ub4 semijoin_bitvec_sz_vxlmqxop_ibc_probe2_args;
  ub2 num_key_cols_vxlmqxop_ibc_probe2_args;
  ub2 *key_cols_build_vxlmqxop_ibc_probe2_args;  // plan column ids
  ub2 *key_cols_probe_vxlmqxop_ibc_probe2_args;
  vxloqc_opt_type *keycmp_optyp_vxlmqxop_ibc_probe2_args;
  // Per key, the plan's stack at whose width the probe input gives it: the table's key column's,
  // else the probe column's when that one is no decimal or signed integer (null: none).
  vxlotp_ehs **plan_key_ehs_probe_vxlmqxop_ibc_probe2_args;
  // Per key, whether the probe column's values are wider than the table's key: a probe value
  // the table's width cannot hold equals no key of it.
  boolean *key_narrowed_vxlmqxop_ibc_probe2_args;
  // Per key, the probe column's own plan stack: a narrowed key projected from the probe goes
  // out at its width.
  vxlotp_ehs **plan_key_own_ehs_vxlmqxop_ibc_probe2_args;
  ub2 rightsemiouter_numprojcols_vxlmqxop_ibc_probe2_args;
  sb2 *rightsemiouter_projcols_vxlmqxop_ibc_probe2_args;  // plan column ids, -1 NULL
  ub2 num_proj_cols_vxlmqxop_ibc_probe2_args;
  ub2 *col_id_proj_cols_vxlmqxop_ibc_probe2_args;
  ub1 *rel_id_proj_cols_vxlmqxop_ibc_probe2_args;  // 0 build, 1 probe
  // Per output column, the plan's encoding (NULLs allowed on the outer side), or null: the
  // output's stack when its input brings none, as a build partition without rows.
  vxlotp_ehs **enctmp_vxlmqxop_ibc_probe2_args;
  vxlodlma_t ma_vxlmqxop_ibc_probe2_args;  // the args allocator as the encodings' allocator
  ub1 shift_vxlmqxop_ibc_probe2_args;
  ub8 mask_vxlmqxop_ibc_probe2_args;
  ub8 bucket_count_vxlmqxop_ibc_probe2_args;
  ub4 next_col_vxlmqxop_ibc_probe2_args;
  ub4 bucket_col_vxlmqxop_ibc_probe2_args;
  ub2 htcolwidth_vxlmqxop_ibc_probe2_args;
} vxlmqxop_ibc_probe2_args_t;

typedef struct vxlmqxop_ibc_probe2_state vxlmqxop_ibc_probe2_state_t;

ub4 vxlmqxop_ibc_probe2_get_args_size();
ub1 vxlmqxop_ibc_probe2_create_args(vxlmqxop_args_t *args, vxloqc_phyopt_t *phyopt);
ub1 vxlmqxop_ibc_probe2_open(vxlmqxop_args_t *args, void **state);
vxlmqxop_status_t vxlmqxop_ibc_probe2_produce(vxlmqxop_args_t *args, void *state);
ub1 vxlmqxop_ibc_probe2_close(vxlmqxop_args_t *args, void *state);
ub1 vxlmqxop_ibc_probe2_reset_state(vxlmqxop_args_t *args, void *state);
// Rows emitted since open or the last reset_state.
sb4 vxlmqxop_ibc_probe2_num_matches(const void *state);
