// The top-k operator for version-2 accessors (record vxlmqxop_topkheap_op2 in operator.h): per
// partition of its one input, the k rows that come first under the plan's keys (ORDER BY ...
// LIMIT k), the first k rows when there is no key (LIMIT k), or every row sorted (k of -1).
//
// The rows kept live in the output tile itself, sized for k + 1 rows: a binary heap of slot
// numbers orders them with the worst kept row at its root, and the one free slot takes each
// new candidate so that its keys can be compared with the root's by the compare kernels of the
// key columns. Keys that are not output columns live in columns of the operator's own. Ties on
// every key are decided by arrival, so the result and its order are those of a stable sort.
// At the partition's end the kept rows are moved, sorted when the plan asks for it (and always
// for k of -1), into rows 0 .. n - 1 with the swap kernels and committed.
#pragma once

#include "qexec/operator.h"
#include "qexec/plan_image.h"

typedef struct vxlmqxop_topkheap2_args {
  vxlmqxop_args_t base_vxlmqxop_topkheap2_args_t;
  ub4 *key_colids_vxlmqxop_topkheap2_args_t;
  ub2 n_incol_vxlmqxop_topkheap2_args_t;
  ub2 n_outcol_vxlmqxop_topkheap2_args_t;
  sb4 k_value_vxlmqxop_topkheap2_args_t;
  ub4 *out_colids_vxlmqxop_topkheap2_args_t;  // the column id each output column projects
  ub2 n_scol_vxlmqxop_topkheap2_args_t;
  ub4 *opt_type_vxlmqxop_topkheap2_args_t;  // per key 1 MAX (descending) or 2 MIN (ascending)
  boolean is_sort_vxlmqxop_topkheap2_args_t;
  boolean is_local_merge_vxlmqxop_topkheap2_args_t;
} vxlmqxop_topkheap2_args_t;

ub4 vxlmqxop_topkheap2_get_args_size();
ub1 vxlmqxop_topkheap2_create_args(vxlmqxop_args_t *opargs, vxloqc_phyopt_t *plan_op);
ub1 vxlmqxop_topkheap2_open(vxlmqxop_args_t *opargs, void **state);
ub1 vxlmqxop_topkheap2_close(vxlmqxop_args_t *opargs, void *state);
vxlmqxop_status_t vxlmqxop_topkheap2_produce(vxlmqxop_args_t *opargs, void *state);
