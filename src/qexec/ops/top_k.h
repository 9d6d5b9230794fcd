// The top-k operator for version-2 accessors (record vxlmqxop_topkheap_op2 in operator.h): per
// partition of its one input, the k rows that come first under the plan's keys (ORDER BY ...
// LIMIT k), the first k rows when there is no key (LIMIT k), or every row sorted (k of -1).
//
// Heap mode keeps one bounded heap per key (the top-k heap kernels): the first key's heap holds
// the rows that are kept, its row ids naming input rows of the current tile or slots of the
// output tile, which holds k rows (when output tiles of k rows do not fit the core's scratch
// memory, the slots are rows of columns of the operator's own in the node heap, written out
// tile by tile at the flush); rows tied at the first key's boundary go to the next key's
// heap, and rows tied on every key are taken in arrival order. Kept rows live in their output
// slots, moved there with the key and index copies; keys that are not output columns live in
// columns of the operator's own. At the partition's end the kept rows are moved into rows 0 ..
// n - 1 with the swap kernels and committed: sorted (a stable sort: ties keep arrival order)
// when the plan asks for a local merge with sorted results, and always for k of -1; otherwise
// in the order of their output slots.
//
// The kept rows hold one layout for the whole partition: decimal and signed integer columns
// whose chunks are stored narrower than the plan's width are read widened to it; variable-length
// columns are kept as padded slots of the plan's longest value (ordered by the padded kernels
// under the column's collation, the plan's when it names one) and packed back into lengths and
// values for the output, their chunks' length entries read at the plan's width; a chunk that
// lays a column out otherwise (wider values, another padded slot or dictionary width) stops the
// operator with ERROR.
//
// Every kernel result reaches the query (1 OUT_OF_RANGE, any other non-zero ERROR); a column no
// kernel takes, a padded key under a collation the node does not know, a k whose row ids or
// column bytes exceed 32 bits or whose rows the node heap cannot give stops the operator with
// ERROR: it commits its input unread from then on.
#pragma once

#include "base/allocator_interface.h"
#include "qexec/query/plan_image.h"
#include "qexec/task/operator.h"
#include "types/encoding.h"

typedef struct vxlmqxop_topkheap2_args {
  vxlmqxop_args_t base_vxlmqxop_topkheap2_args_t;
  ub4 *key_colids_vxlmqxop_topkheap2_args_t;
  ub2 n_incol_vxlmqxop_topkheap2_args_t;
  ub2 n_outcol_vxlmqxop_topkheap2_args_t;
  sb4 k_value_vxlmqxop_topkheap2_args_t;
  sb4 *colidmap_vxlmqxop_topkheap2_args_t;  // per output column its position among the plan's input
                                            // columns, -1 none
  ub2 n_scol_vxlmqxop_topkheap2_args_t;
  ub4 *opt_type_vxlmqxop_topkheap2_args_t;  // per key 1 MAX (descending) or 2 MIN (ascending)
  boolean is_sort_vxlmqxop_topkheap2_args_t;
  boolean is_local_merge_vxlmqxop_topkheap2_args_t;
  ub2 num_nonprojected_keycols_vxlmqxop_topkheap2_args_t;  // keys that are not output columns,
                                                           // counted in open
  // Per output column, then per key, the stack its values are planned in (null: none the
  // operator can build); a decimal or signed integer one is the width its chunks are widened to.
  vxlotp_ehs **plan_ehs_vxlmqxop_topkheap2_args_t;
  vxlodlma_t ma_vxlmqxop_topkheap2_args_t;
} vxlmqxop_topkheap2_args_t;

ub4 vxlmqxop_topkheap2_get_args_size();
ub1 vxlmqxop_topkheap2_create_args(vxlmqxop_args_t *opargs, vxloqc_phyopt_t *plan_op);
ub1 vxlmqxop_topkheap2_open(vxlmqxop_args_t *opargs, void **state);
ub1 vxlmqxop_topkheap2_close(vxlmqxop_args_t *opargs, void *state);
vxlmqxop_status_t vxlmqxop_topkheap2_produce(vxlmqxop_args_t *opargs, void *state);
