// Operator scratch columns: temporary tile columns for intermediate results, one per
// expression column id, kept in a caller-owned array of slots and reused from tile to tile.
//
// The caller owns the slot array and its length; the columns and their data buffers come from
// a tagged allocator and are never freed singly: vxlmqxopusb_reset clears every slot and
// resets the allocator, which releases them all at once. A slot array and its allocator
// belong to one operator instance and are used on one core; nothing here locks.
//
// Invariant: a slot with valid_vxlmqxopusb == 1 points at a column whose data buffer holds
// size_vxlmqxopusb bytes; an invalid slot is never read by the search.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/tile_column.h"
#include "runtime/scratch_alloc.h"

typedef struct vxlmqxopusb {
  vxlmqx_col_t *col_vxlmqxopusb;  // the scratch column
  ub2 valid_vxlmqxopusb;          // 1 when the slot holds a column
  ub4 size_vxlmqxopusb;           // bytes of the column's data buffer
  ub2 col_id_vxlmqxopusb;         // the expression column id
} vxlmqxopusb_t;

// The column of the first valid slot among the sbuf_arr_len slots whose column id is colid,
// or null. A colid that does not fit a slot's ub2 id matches nothing.
vxlmqx_col_t *vxlmqxopusb_search_colid(const vxlmqxopusb_t *sbuf_arr, ub4 sbuf_arr_len, ub4 colid);

// Fills the slot *sbuf_arr: a zeroed column record (8-byte aligned, tag "oputils:col_struct")
// and a data buffer of size_bytes bytes (1-byte aligned, tag `tag`) from allocator; the
// column's data points at the buffer and it has no NULLs (the other fields are the caller's to
// set); the slot records size and column id and becomes valid. Returns the column.
// Returns null, logged, with the slot untouched, when size_bytes or colid do not fit the slot
// or the allocator returns no memory; a record already taken stays with the allocator until
// its reset.
vxlmqx_col_t *vxlmqxopusb_alloc(vxlmrtms_t *allocator, vxlmqxopusb_t *sbuf_arr,
                                vxlocot_size_t size_bytes, ub4 colid, const char *tag);

// Clears all sbuf_arr_len slots (every field zero, none valid) and resets the allocator to its
// start, releasing everything it handed out.
void vxlmqxopusb_reset(vxlmrtms_t *allocator, vxlmqxopusb_t *sbuf_arr, ub4 sbuf_arr_len);
