// The top-k operator's heap of one sort key column, the record its heap kernels read and write.
//
// Layout: slots 1 .. size of the value column and of the row-id array are the heap's entries
// (slot 0 is never used), children of slot i at 2i and 2i + 1. A row id below the operator's
// split value names a row of the current input tile; a row id of the split value or more
// names the earlier output row in slot (row id - split). The operator sizes the value column
// and the row ids for max_size + 1 slots and owns every buffer; the kernels never allocate.
//
// Threads: a heap belongs to the one operator that made it and is touched only on its core.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/tile_column.h"

// Elements of the key's slot width in a padded-string key's scratch area: the candidate, the
// old root of a replacement, the boundary value of the tie collection and a moving value.
#define VXLMQXOP_TOPK_TEMP_DATA_ITEMS 4

typedef struct vxlmqxop_topkvt {
  vxlmqx_col_t col_vxlmqxop_topkvt_t;  // data: one key value per slot; its own NULL bits
  ub4 *rowidx_vxlmqxop_topkvt_t;       // the row id of each slot
  ub4 max_size_vxlmqxop_topkvt_t;      // capacity: rows this key column is to select
  ub4 size_vxlmqxop_topkvt_t;          // occupied slots
  ub4 n_col_vxlmqxop_topkvt_t;
  ub4 n_scol_vxlmqxop_topkvt_t;
  sb4 idx_in_projlist_vxlmqxop_topkvt_t;  // output column of the key; -1, -2, ... when none
  ub1 *temp_data_vxlmqxop_topkvt_t;       // padded keys: VXLMQXOP_TOPK_TEMP_DATA_ITEMS slots
  ub4 temp_data_size_vxlmqxop_topkvt_t;   // bytes of temp_data
} vxlmqxop_topkvt_t;
