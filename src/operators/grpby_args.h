// What the hash group-by operator and its kernels share: the kernel signatures of the
// aggregate families.
//
// Kernels never allocate, keep no state between calls and touch only the columns and arrays
// they are given. Each operator instance runs on one worker and owns its hash table and
// arrays; no locks, no atomics.
#pragma once

#include "base/base_types.h"
#include "operators/kernel_types.h"
#include "operators/tile_column.h"

// Folds row agg_arr[i] (i < nrows) of in_col into the slot of bucket ht_pos_arr[agg_arr[i]].
typedef ub1 (*vxlmpr_grpby_agg_cnt_fp)(void *in_col, ub4 nrows, void *ht_acol,
                                       const ub4 *ht_pos_arr, const ub2 *agg_arr);
typedef vxlmpr_grpby_agg_cnt_fp vxlmpr_grpby_agg_sum_fp;
typedef vxlmpr_grpby_agg_cnt_fp vxlmpr_grpby_agg_min_max_fp;
