// The operator interface: the record of an operator kind (six operations), the argument head
// every operator's argument record begins with, the accessor references a task wires into it,
// the status bits of produce, and the operator table that maps a plan operator's kind and the
// task's accessor version to a record.
//
// A null table slot means that kind has no operator for that accessor version: the task object
// refuses such a plan before it builds anything, so no slot is ever called through null.
// Records and the table are constant; an operator instance belongs to one task actor and runs
// on its core only.
#pragma once

#include "base/base_types.h"
#include "qexec/query/plan_image.h"
#include "runtime/scratch_alloc.h"

struct vxlmqxra2;
struct vxlmqxra;

typedef enum vxlmqxop_type : ub4 {
  VXLMQXOP_TYPE_FILTER = 0,
  VXLMQXOP_TYPE_FILTER2 = 1,
  VXLMQXOP_TYPE_RADIX_SORT = 2,
  VXLMQXOP_TYPE_IBC_JOIN_BUILD = 3,
  VXLMQXOP_TYPE_IBC_JOIN_BUILD2 = 4,
  VXLMQXOP_TYPE_IBC_JOIN_PROBE = 5,
  VXLMQXOP_TYPE_IBC_JOIN_PROBE2 = 6,
  VXLMQXOP_TYPE_SEND_RESULT = 7,
  VXLMQXOP_TYPE_SW_PART = 8,
  VXLMQXOP_TYPE_SW_PART2 = 9,
  VXLMQXOP_TYPE_TRANSCODE = 10,
  VXLMQXOP_TYPE_TRANSCODE2 = 11,
  VXLMQXOP_TYPE_EXPR = 12,
  VXLMQXOP_TYPE_SET_UNION_INDEX = 13,
  VXLMQXOP_TYPE_SET_INTERSECT_INDEX = 14,
  VXLMQXOP_TYPE_SET_MINUS_INDEX = 15,
  VXLMQXOP_TYPE_SET_UNION_MERGE = 16,
  VXLMQXOP_TYPE_SET_INTERSECT_MERGE = 17,
  VXLMQXOP_TYPE_SET_MINUS_MERGE = 18,
  VXLMQXOP_TYPE_SET_UNIONALL_MERGE = 19,
  VXLMQXOP_TYPE_AGGMERGE = 20,
  VXLMQXOP_TYPE_GROUPBY = 21,
  VXLMQXOP_TYPE_FTAG = 22,
  VXLMQXOP_TYPE_BF_BUILD = 23,
  VXLMQXOP_TYPE_BF_APPLY = 24,
  VXLMQXOP_TYPE_SEND_RESULT2 = 25,
  VXLMQXOP_TYPE_TOPK = 26,
  VXLMQXOP_TYPE_DUMMY = 27,
} vxlmqxop_type_t;

// The result of produce: bits combined by OR.
typedef ub4 vxlmqxop_status_t;
#define VXLMQXOP_STATUS_NONE 1u
#define VXLMQXOP_STATUS_HAS_MORE 2u
#define VXLMQXOP_STATUS_OUT_OF_RANGE 4u
#define VXLMQXOP_STATUS_DIVISION_BY_ZERO 8u
#define VXLMQXOP_STATUS_DONE 16u
#define VXLMQXOP_STATUS_PART_BOUND 32u
#define VXLMQXOP_STATUS_ERROR 64u

// The status bits a kernel result adds: 1 OUT_OF_RANGE, 2 DIVISION_BY_ZERO, any other
// non-zero result ERROR; 0 none. Every operator folds every kernel result through this.
inline vxlmqxop_status_t vxlmqxop_status_from_kernel(ub4 kernel_result) {
  if (kernel_result == 0) return 0;
  if (kernel_result == 1) return VXLMQXOP_STATUS_OUT_OF_RANGE;
  if (kernel_result == 2) return VXLMQXOP_STATUS_DIVISION_BY_ZERO;
  return VXLMQXOP_STATUS_ERROR;
}

typedef struct vxlmqxop_args_in_col {
  ub4 col_id_vxlmqxop_args_in_col_t;  // the plan column id
  ub4 buf_idx_vxlmqxop_args_in_col_t;
  ub4 width_bits_vxlmqxop_args_in_col_t;
} vxlmqxop_args_in_col_t;

typedef struct vxlmqxop_args_proc {
  vxlmqxop_type_t type_vxlmqxop_args_proc_t;
} vxlmqxop_args_proc_t;

typedef enum vxlmqxop_args_out_type : ub4 {
  VXLMQXOP_ARGS_OUT_TYPE_PROJECT = 0,
  VXLMQXOP_ARGS_OUT_TYPE_PROCESS = 1,
} vxlmqxop_args_out_type_t;

typedef struct vxlmqxop_args_out_col {
  ub4 buf_idx_vxlmqxop_args_out_col_t;
  vxlmqxop_args_out_type_t type_vxlmqxop_args_out_col_t;
  ub4 width_bits_vxlmqxop_args_out_col_t;
  union {
    vxlmqxop_args_in_col_t *proj_vxlmqxop_args_out_col_t;
    vxlmqxop_args_proc_t *proc_vxlmqxop_args_out_col_t;
  } col_vxlmqxop_args_out_col_t;
} vxlmqxop_args_out_col_t;

// One input or output relation of an operator.
typedef struct vxlmqxop_args_ra {
  ub4 version_vxlmqxop_args_ra_t;  // 1 or 2
  struct vxlmqxra *ra_vxlmqxop_args_ra_t;
  struct vxlmqxra2 *ra2_vxlmqxop_args_ra_t;
  ub4 n_cols_vxlmqxop_args_ra_t;
  union {
    vxlmqxop_args_in_col_t **in_cols_vxlmqxop_args_ra_t;
    vxlmqxop_args_out_col_t **out_cols_vxlmqxop_args_ra_t;
  } col_vxlmqxop_args_ra_t;
} vxlmqxop_args_ra_t;

// The head of every operator's argument record.
typedef struct vxlmqxop_args {
  vxlmqxop_type_t type_vxlmqxop_args_t;
  vxlmrtms_t *allocator_vxlmqxop_args_t;
  ub4 sc_size_vxlmqxop_args_t;
  void *sc_vxlmqxop_args_t;
  vxlmrtms_t *sc_alloc_vxlmqxop_args_t;
  ub4 n_in_relacs_vxlmqxop_args_t;
  vxlmqxop_args_ra_t *in_relacs_vxlmqxop_args_t;
  ub4 n_out_relacs_vxlmqxop_args_t;
  vxlmqxop_args_ra_t *out_relacs_vxlmqxop_args_t;
  ub4 n_proc_vxlmqxop_args_t;
  vxlmqxop_args_proc_t *proc_vxlmqxop_args_t;
  ub2 opid_vxlmqxop_args_t;
} vxlmqxop_args_t;

// open, close, create_args and reset_state return 0 on success. A non-zero result of open or
// create_args means the operator cannot run: the task's run ends with ERROR in the query's
// status and produce is not called.
typedef ub1 (*vxlmqxop_open_fp)(vxlmqxop_args_t *args, void **state);
typedef vxlmqxop_status_t (*vxlmqxop_produce_fp)(vxlmqxop_args_t *args, void *state);
typedef ub1 (*vxlmqxop_close_fp)(vxlmqxop_args_t *args, void *state);
typedef ub1 (*vxlmqxop_create_args_fp)(vxlmqxop_args_t *args, vxloqc_phyopt_t *plan_op);
typedef ub4 (*vxlmqxop_get_args_size_fp)(void);
typedef ub1 (*vxlmqxop_reset_state_fp)(vxlmqxop_args_t *args, void *state);

typedef struct vxlmqxop {
  vxlmqxop_type_t type_vxlmqxop_t;
  vxlmqxop_open_fp open_vxlmqxop_t;
  vxlmqxop_produce_fp produce_vxlmqxop_t;
  vxlmqxop_close_fp close_vxlmqxop_t;
  vxlmqxop_create_args_fp create_args_vxlmqxop_t;
  vxlmqxop_get_args_size_fp get_args_size_vxlmqxop_t;
  vxlmqxop_reset_state_fp reset_state_vxlmqxop_t;  // may be null
} vxlmqxop_t;

// ---- The operator table ----

#define vxlmqxol_n_ops 20u

// Rows by plan operator kind (0 to 19), columns by accessor version minus 1.
extern const vxlmqxop_t *const vxlmqxol_ops[vxlmqxol_n_ops][2];

// The record for a plan kind and accessor version; null for a null slot, a kind outside the
// table or a version other than 1 and 2.
const vxlmqxop_t *vxlmqxol_get(ub4 plan_type, ub4 version);

// ---- Hash join ----

extern const vxlmqxop_t vxlmqxop_ibc_build2;
extern const vxlmqxop_t vxlmqxop_ibc_probe2;

// ---- Bloom filters (version 1) ----

extern const vxlmqxop_t vxlmqxop_bf_build;
extern const vxlmqxop_t vxlmqxop_bf_apply;

// ---- Send result ----

extern const vxlmqxop_t vxlmqxop_sndrslt;
extern const vxlmqxop_t vxlmqxop_sndrslt2;

// ---- Scalar aggregation ----

extern const vxlmqxop_t vxlmqxop_ftag;

// ---- Hash group-by ----

extern const vxlmqxop_t vxlmqxop_groupby2;

// ---- Transcode ----

extern const vxlmqxop_t vxlmqxop_transcode2;

// ---- Expressions and filters (EXPR and BVFLT plans) ----

extern const vxlmqxop_t vxlmqxop_expr_2;

// ---- Top-k ----

extern const vxlmqxop_t vxlmqxop_topkheap_op2;

// ---- Software partitioning ----

extern const vxlmqxop_t vxlmqxop_swpart2;
