// The bloom-filter operators (records vxlmqxop_bf_build and vxlmqxop_bf_apply in operator.h), on
// the version-1 accessors. The build operator sets, per partition of its input, one bit per row
// and hash function in a filter of n_rows bits and writes the finished filter as one output tile
// (committed when the next partition starts, or at the end of data). The apply operator loads a
// partition's filter from its first input and writes, for every tile of probe rows from its
// second input, a forward bit vector with a 1 for each row whose bits are all set in the filter.
//
// Hash functions: RADIX (from a CRC32 plan function) reads the accessor's CRC-32C key-hash column
// and takes bit (h AND (2^numbits - 1)) >> lowbitpos; MOD reads the first key column's 32-bit
// value (a signed key or code of a 1- or 2-byte chunk widened to it, 0 for a NULL key) and takes
// bit v AND (n_rows - 1). A NULL's key hash is that of a zero value, whatever its slot holds.
// Every function is checked at open so that no bit index can reach past the filter
// (vxlmpr_bf_hash_params, and a power-of-two size for MOD); a plan that fails a check,
// names another hash type, or whose tiles cannot hold the filter or the bit vector is refused
// (open or create_args returns 1). A fault while tiles flow (a kernel status, an output tile that
// cannot be had, a filter missing for a partition) stops the operator with ERROR: it then commits
// its input tiles without writing and ends with DONE | ERROR.
//
// Threads: one task on one worker core. Memory: the argument record and run state come from the
// operator's allocator and live until the task object goes; nothing is freed singly.
#pragma once

#include "kernels/bloom/bloom_filter_kernels.h"
#include "qexec/access_v1/v1_accessor.h"
#include "qexec/task/operator.h"
#include "types/encoding.h"

typedef struct vxlmqxop_bf_build_args {
  vxlmqxop_args_t base_vxlmqxop_bf_build_args;
  ub4 n_rows_vxlmqxop_bf_build_args;   // filter size in bits
  ub4 bufsize_vxlmqxop_bf_build_args;  // n_rows >> 3
  ub2 num_key_cols_vxlmqxop_bf_build_args;
  ub2 *key_cols_vxlmqxop_bf_build_args;  // plan column ids
  ub4 num_hashfns_vxlmqxop_bf_build_args;
  vxlmpr_hash_args_t **hashfns_vxlmqxop_bf_build_args;
  boolean need_crc32_vxlmqxop_bf_build_args;
} vxlmqxop_bf_build_args_t;

// The same fields in the same order: create_args fills both through the build's layout.
typedef struct vxlmqxop_bf_apply_args {
  vxlmqxop_args_t base_vxlmqxop_bf_apply_args;
  ub4 n_rows_vxlmqxop_bf_apply_args;
  ub4 bufsize_vxlmqxop_bf_apply_args;
  ub2 num_key_cols_vxlmqxop_bf_apply_args;
  ub2 *key_cols_vxlmqxop_bf_apply_args;
  ub4 num_hashfns_vxlmqxop_bf_apply_args;
  vxlmpr_hash_args_t **hashfns_vxlmqxop_bf_apply_args;
  boolean need_crc32_vxlmqxop_bf_apply_args;
} vxlmqxop_bf_apply_args_t;

typedef struct vxlmqxop_bf_build_hashfn {
  vxlmpr_bf_build_fp fp_vxlmqxop_bf_build_hashfn;
  vxlmpr_bf_build_args_t *pr_args_vxlmqxop_bf_build_hashfn;
  ub2 colid_vxlmqxop_bf_build_hashfn;  // input buffer holding the hash values
} vxlmqxop_bf_build_hashfn_t;

typedef struct vxlmqxop_bf_apply_hashfn {
  vxlmpr_bf_apply_fp fp_vxlmqxop_bf_apply_hashfn;
  vxlmpr_bf_apply_args_t *pr_args_vxlmqxop_bf_apply_hashfn;
  ub2 colid_vxlmqxop_bf_apply_hashfn;
} vxlmqxop_bf_apply_hashfn_t;

typedef struct vxlmqxop_bf_build_state {
  void **in_vxlmqxop_bf_build_state;   // one per column the input accessor hands out
  void **out_vxlmqxop_bf_build_state;  // out[0]: the open filter, null while none is open
  vxlmqxra_t *in_ra_vxlmqxop_bf_build_state;
  vxlmqxra_t *out_ra_vxlmqxop_bf_build_state;
  // Scratch-area allocator of the operator; null: the pointer arrays come from the operator's
  // allocator (the task already wraps the scratch pad in an allocator of its own).
  vxlmrtms_t *alloc_vxlmqxop_bf_build_state;
  vxlmqxra_bid_t obid_vxlmqxop_bf_build_state;
  boolean is_first_vxlmqxop_bf_build_state;
  vxlocot_pid_t pid_vxlmqxop_bf_build_state;  // the input partition of the open filter
  vxlmqxop_bf_build_hashfn_t *hashfns_vxlmqxop_bf_build_state;
  vxlotp_ehs **out_encs_vxlmqxop_bf_build_state;
  boolean failed_vxlmqxop_bf_build_state;  // stopped with ERROR: inputs are committed unread
  ub1 *wide_key_vxlmqxop_bf_build_state;   // a MOD key of a narrower chunk, widened: a tile's rows
} vxlmqxop_bf_build_state_t;

// The merged filter of one build partition (an apply reading its probe rows chunk by chunk).
typedef struct vxlmqxop_bf_apply_part_filter {
  vxlocot_pid_t pid_vxlmqxop_bf_apply_part_filter;
  ub1 *bits_vxlmqxop_bf_apply_part_filter;
  struct vxlmqxop_bf_apply_part_filter *next_vxlmqxop_bf_apply_part_filter;
} vxlmqxop_bf_apply_part_filter_t;

typedef struct vxlmqxop_bf_apply_state {
  void **bf_vxlmqxop_bf_apply_state;  // bf[0]: the current filter
  void **in_vxlmqxop_bf_apply_state;
  void **out_vxlmqxop_bf_apply_state;
  vxlmqxra_t *bf_ra_vxlmqxop_bf_apply_state;
  vxlmqxra_t *in_ra_vxlmqxop_bf_apply_state;
  vxlmqxra_t *out_ra_vxlmqxop_bf_apply_state;
  vxlmrtms_t *alloc_vxlmqxop_bf_apply_state;
  vxlmqxra_bid_t obid_vxlmqxop_bf_apply_state;
  vxlmqxra_bid_t ibid_bf_vxlmqxop_bf_apply_state;
  boolean is_first_vxlmqxop_bf_apply_state;
  boolean is_bf_init_vxlmqxop_bf_apply_state;  // a filter is loaded
  vxlmqxop_bf_apply_hashfn_t *hashfns_vxlmqxop_bf_apply_state;
  vxlotp_ehs **out_encs_vxlmqxop_bf_apply_state;
  boolean failed_vxlmqxop_bf_apply_state;
  ub1 *wide_key_vxlmqxop_bf_apply_state;  // a MOD key of a narrower chunk, widened: a tile's rows
  // The filter the kernels read: the OR of every filter of the partition (one a build node).
  ub1 *merged_vxlmqxop_bf_apply_state;
  // A filter read past the current partition's, held for the next one.
  boolean has_pending_vxlmqxop_bf_apply_state;
  vxlmqxra_info_in_t pending_info_vxlmqxop_bf_apply_state;
  // Chunk by chunk: every filter of the relation, merged by partition, read at the first tile.
  vxlmqxop_bf_apply_part_filter_t *parts_vxlmqxop_bf_apply_state;
  boolean parts_read_vxlmqxop_bf_apply_state;
  vxlocot_pid_t parts_pid_vxlmqxop_bf_apply_state;  // the partition whose filter is merged
} vxlmqxop_bf_apply_state_t;

ub4 vxlmqxop_bf_build_get_args_size();
ub1 vxlmqxop_bf_build_create_args(vxlmqxop_args_t *args, vxloqc_phyopt_t *plan_op);
ub1 vxlmqxop_bf_build_open(vxlmqxop_args_t *args, void **state);
vxlmqxop_status_t vxlmqxop_bf_build_produce(vxlmqxop_args_t *args, void *state);
ub1 vxlmqxop_bf_build_close(vxlmqxop_args_t *args, void *state);
// The next produce opens a new filter.
ub1 vxlmqxop_bf_build_reset_state(vxlmqxop_args_t *args, void *state);

ub4 vxlmqxop_bf_apply_get_args_size();
ub1 vxlmqxop_bf_apply_create_args(vxlmqxop_args_t *args, vxloqc_phyopt_t *plan_op);
ub1 vxlmqxop_bf_apply_open(vxlmqxop_args_t *args, void **state);
vxlmqxop_status_t vxlmqxop_bf_apply_produce(vxlmqxop_args_t *args, void *state);
ub1 vxlmqxop_bf_apply_close(vxlmqxop_args_t *args, void *state);
// The next tile loads the next filter.
ub1 vxlmqxop_bf_apply_reset_state(vxlmqxop_args_t *args, void *state);
