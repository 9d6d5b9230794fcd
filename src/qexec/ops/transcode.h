// The transcode operator (record vxlmqxop_transcode2 in operator.h): copies its one input
// relation to its one output relation column by column, bringing decimal columns to the width
// and exponent the plan asks for. A scale column is rescaled (integers and decimals of any
// width into a DSB of 1 to 32 bytes); a copy column keeps its encoding.
//
// Failures: a plan the operator cannot run (a column kind other than scale and copy, a target
// width outside 1, 2, 4, 8, 16, 32, a target that is not a decimal encoding, an input column
// found in no input, an output tile smaller than the input's) is refused at create_args or
// open. An input encoding it cannot rescale or copy, found at an encoding change, stops the
// operator with ERROR: from then on its input tiles are committed without rows. Kernel
// statuses reach the query: an overflowing rescale gives OUT_OF_RANGE.
#pragma once

#include "kernels/decimal/decimal_rescale.h"
#include "kernels/decimal/decimal_to_dsb.h"
#include "kernels/movement/column_copy.h"
#include "qexec/access/relation_accessor.h"
#include "qexec/task/operator.h"

typedef enum vxlmqxop_transcode2_col_type : ub4 {
  VXLMQXOP_TRANSCODE_COL_SCALE = 1,
  VXLMQXOP_TRANSCODE_COL_COPY = 2,
  VXLMQXOP_TRANSCODE_COL_NOT_SUPPORTED = 3,
} vxlmqxop_transcode2_col_type_t;

// The plan's kinds of an input-target pair.
#define VXLOQC_TRANS_IP_TYPE_DSB 1u
#define VXLOQC_TRANS_IP_TYPE_PASS 2u
#define VXLOQC_TRANS_IP_TYPE_GDICT 3u

typedef struct vxlmqxop_transcode2_col_args {
  // The input column: its column id after create_args, its tile position after open.
  ub4 cidx_vxlmqxop_transcode_col_args;
  vxlmqxop_transcode2_col_type_t type_vxlmqxop_transcode2_col_args;
} vxlmqxop_transcode2_col_args_t;

typedef struct vxlmqxop_transcode2_scalecol_args {
  vxlmqxop_transcode2_col_args_t base_vxlmqxop_transcode2_scalecol_args;
  vxlotp_dsbe exp_vxlmqxop_transcode2_args_args;    // target exponent
  vxlotp_dsbw width_vxlmqxop_transcode2_args_args;  // target width in bytes
} vxlmqxop_transcode2_scalecol_args_t;

typedef struct vxlmqxop_transcode2_copycol_args {
  vxlmqxop_transcode2_col_args_t base_vxlmqxop_transcode2_copycol_args;
} vxlmqxop_transcode2_copycol_args_t;

typedef struct vxlmqxop_transcode2_args {
  vxlmqxop_args_t base_vxlmqxop_transcode2_args;
  ub4 num_cols_vxlmqxop_transcode2_args;
  vxlmqxop_transcode2_col_args_t **cols_vxlmqxop_transcode2_args;
  vxlodlma_t ma_vxlmqxop_transcode2_args;  // the operator allocator for encoding stacks
} vxlmqxop_transcode2_args_t;

struct vxlmqxop_transcode2_col_state;
// A column's call: (column state, input column, output column, rows, output exponent, input
// exponent); the kernel's status.
typedef ub1 (*vxlmqxop_transcode2_primitive_fp)(struct vxlmqxop_transcode2_col_state *st,
                                                vxlmqx_col_t *in, vxlmqx_col_t *out, ub4 nrows,
                                                vxlotp_dsbe outexp, vxlotp_dsbe inexp);

typedef struct vxlmqxop_transcode2_col_state {
  vxlmqxop_transcode2_primitive_fp fp_primitive_vxlmqxop_transcode2_col_state;
  vxlmqxop_transcode2_col_type_t type_vxlmqxop_transcode2_col_state;
} vxlmqxop_transcode2_col_state_t;

// The two rescale families share one signature.
typedef ub1 (*vxlmqxop_transcode2_scale_fp)(vxlmqx_col_t *out, vxlmqx_col_t *in, vxlotp_dsbe outexp,
                                            vxlotp_dsbe inexp, ub4 nrows);

typedef struct vxlmqxop_transcode2_scalecol_state {
  vxlmqxop_transcode2_col_state_t base_vxlmqxop_transcode2_scalecol_state;
  vxlmqxop_transcode2_scale_fp fp_vxlmqxop_transcode2_scalecol_state;
  // The shape of the input stack the kernel and output stack were built for.
  ub4 nenc_vxlmqxop_transcode2_scalecol_state;
  ub4 width_vxlmqxop_transcode2_scalecol_state;
  ub4 top_vxlmqxop_transcode2_scalecol_state;
} vxlmqxop_transcode2_scalecol_state_t;

typedef struct vxlmqxop_transcode2_copycol_state {
  vxlmqxop_transcode2_col_state_t base_vxlmqxop_transcode2_copycol_state;
  vxlmpr_copy_vlen_fp fp_vxlmqxop_transcode2_copycol_state;
} vxlmqxop_transcode2_copycol_state_t;

typedef struct vxlmqxop_transcode2_state {
  vxlmqxra2_t *in_ra2_vxlmqxop_transcode2_state;
  vxlmqxra2_t *out_ra2_vxlmqxop_transcode2_state;
  vxlotp_dsbe *in_dsbexp_vxlmqxop_transcode2_state;
  vxlotp_dsbe *out_dsbexp_vxlmqxop_transcode2_state;
  ub4 *dsbwidth_vxlmqxop_transcode2_state;
  vxlmqxop_transcode2_col_state_t **cols_vxlmqxop_transcode2_state;
  vxlotp_ehs **encs_vxlmqxop_transcode2_state;
  boolean reeval_pending_vxlmqxop_transcode2_state;  // an encoding change not yet applied
  boolean
      failed_vxlmqxop_transcode2_state;  // stopped with ERROR: inputs are committed, no row written
} vxlmqxop_transcode2_state_t;

ub4 vxlmqxop_transcode2_get_args_size();
ub1 vxlmqxop_transcode2_create_args(vxlmqxop_args_t *opargs, vxloqc_phyopt_t *plan_op);
ub1 vxlmqxop_transcode2_open(vxlmqxop_args_t *opargs, void **state);
vxlmqxop_status_t vxlmqxop_transcode2_produce(vxlmqxop_args_t *opargs, void *state);
ub1 vxlmqxop_transcode2_close(vxlmqxop_args_t *opargs, void *state);

// The column calls.
ub1 vxlmqxop_transcode2_copy_pri_fp(vxlmqxop_transcode2_col_state_t *st, vxlmqx_col_t *in,
                                    vxlmqx_col_t *out, ub4 nrows, vxlotp_dsbe outexp,
                                    vxlotp_dsbe inexp);
ub1 vxlmqxop_transcode2_scale_dsb_pri_fp(vxlmqxop_transcode2_col_state_t *st, vxlmqx_col_t *in,
                                         vxlmqx_col_t *out, ub4 nrows, vxlotp_dsbe outexp,
                                         vxlotp_dsbe inexp);
