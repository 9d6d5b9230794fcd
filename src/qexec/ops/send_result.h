// The send-result operators (records vxlmqxop_sndrslt and vxlmqxop_sndrslt2 in operator.h), one
// for each accessor version: their argument records and run states, and their operations for
// tests.
//
// The argument record lives in the operator's allocator; create_args fills it from the plan on
// every execution token and open turns the relation ids and column ids of its maps into input
// indexes and tile positions. Version 2 never returns DONE: the end of the input is the
// accessors' to see.
#pragma once

#include "kernels/movement/column_copy.h"
#include "qexec/access/relation_accessor.h"
#include "qexec/access_v1/v1_accessor.h"
#include "qexec/task/operator.h"

typedef struct vxlmqxop_results2_args {
  vxlmqxop_args_t base_vxlmqxop_results2_args_t;
  ub4 phy_type_vxlmqxop_results2_args_t;  // vxloqc_phyopt_type
  ub2 in_ncols_vxlmqxop_results2_args_t;
  ub2 out_ncols_vxlmqxop_results2_args_t;
  ub2 *outcol_to_incol_map_vxlmqxop_results2_args_t;            // column id, then tile position
  vxlocot_oid_t *outcol_to_inrel_map_vxlmqxop_results2_args_t;  // relation id, then input index
  vxlmqxra2_read_info_t **in_info_vxlmqxop_results2_args_t;
  vxlmqx_col_t **in_tiles_vxlmqxop_results2_args_t;
  // Per output column, the plan's stack of its values (nullptr where the plan names none): a
  // padded column is read in its slot and length prefix, whatever prefix each chunk has.
  vxlotp_ehs **plan_ehs_vxlmqxop_results2_args_t;
  // Per output column, the position among its relation's input columns of the very input column
  // its projection names (~0u when it names none of them): a column read twice, in two planned
  // forms, has a slot for each, and each projection is sent from its own.
  ub4 *outcol_to_inpos_vxlmqxop_results2_args_t;
  vxlodlma_t ma_vxlmqxop_results2_args_t;
} vxlmqxop_results2_args_t;

typedef struct vxlmqxop_results2_state {
  vxlmpr_copy_vlen_fp *pr_vxlmqxop_results2_state;
  vxlotp_ehs **encsout_vxlmqxop_results2_state;
  ub4 inbuf_pending_rows_vxlmqxop_results2_state[2];
  // The operator's own copies of each input's tile columns, advanced past the rows sent: the
  // accessor's tile stays as it gave it (it accounts the tile's bytes from it at commit).
  vxlmqx_col_t *work_tiles_vxlmqxop_results2_state[2];
  bool ready_vxlmqxop_results2_state;   // kernels chosen for the current encodings
  bool failed_vxlmqxop_results2_state;  // stopped with ERROR: inputs are committed unsent
} vxlmqxop_results2_state_t;

ub4 vxlmqxop_results2_get_args_size();
ub1 vxlmqxop_results2_create_args(vxlmqxop_args_t *opargs, vxloqc_phyopt_t *comp_op);
ub1 vxlmqxop_results2_open(vxlmqxop_args_t *opargs, void **state);
ub1 vxlmqxop_results2_close(vxlmqxop_args_t *opargs, void *state);
vxlmqxop_status_t vxlmqxop_results2_produce(vxlmqxop_args_t *opargs, void *state);
// Kernels and output encodings from the inputs' current read infos; false (operator stopped
// with ERROR) when a column has no encoding or kernel, or the writer refuses the encodings.
bool vxlmqxop_results2_update_outenc_fps(vxlmqxop_results2_args_t *a, vxlmqxop_results2_state_t *st,
                                         vxlmqxra2_t *out_ra);

// ---- Version 1 ----
// Whole tiles are copied column by column into the output accessor's tile (one memory copy a
// column): version-1 tiles carry values only, so a variable-length column, a column with NULLs,
// or a tile the output cannot hold, stops the operator with ERROR instead of sending bytes that
// read wrong; its input is then consumed unsent.

typedef struct vxlmqxop_sndrslt_args {
  vxlmqxop_args_t base_vxlmqxop_sndrslt_args_t;
  ub4 phy_type_vxlmqxop_sndrslt_args_t;  // vxloqc_phyopt_type
  ub4 in_ncols_vxlmqxop_sndrslt_args_t;
} vxlmqxop_sndrslt_args_t;

typedef struct vxlmqxop_sndrslt_state {
  void **inbuf_vxlmqxop_sndrslt_state_t;
  void **outbuf_vxlmqxop_sndrslt_state_t;
  ub1 **outlens_vxlmqxop_sndrslt_state_t;        // per column, the output tile's length array
  vxlotp_ehs **outenc_vxlmqxop_sndrslt_state_t;  // per column, the stack the output tile holds
  ub1 *unpadded_vxlmqxop_sndrslt_state_t;  // per column, room for a padded one's unpacked stack
  ub4 ncols_vxlmqxop_sndrslt_state_t;      // columns copied: the output relation's
  bool failed_vxlmqxop_sndrslt_state_t;    // stopped with ERROR: inputs are committed unsent
} vxlmqxop_sndrslt_state_t;

ub4 vxlmqxop_results_get_args_size();
ub1 vxlmqxop_results_create_args(vxlmqxop_args_t *opargs, vxloqc_phyopt_t *comp_op);
// Warns about more than one input or output and goes on with the first of each; refuses (1) when
// there is no input or no output, or the first input has fewer columns than the output.
ub1 vxlmqxop_results_open(vxlmqxop_args_t *opargs, void **state);
ub1 vxlmqxop_results_close(vxlmqxop_args_t *opargs, void *state);
vxlmqxop_status_t vxlmqxop_results_produce(vxlmqxop_args_t *opargs, void *state);
void vxlmqxop_results_update_info_out(vxlmqxra_info_out_t *out_info,
                                      const vxlmqxra_info_in_t *in_info);
