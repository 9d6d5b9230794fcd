#include "kernel_framework/scratch_columns.h"

#include <cstdint>
#include <cstring>

#include "base/logging.h"

vxlmqx_col_t *vxlmqxopusb_search_colid(const vxlmqxopusb_t *sbuf_arr, ub4 sbuf_arr_len, ub4 colid) {
  // Ids are stored as ub2; comparing a wider id after truncation would hand back another
  // node's column, possibly of a smaller size.
  if (colid > UINT16_MAX) return nullptr;
  for (ub4 i = 0; i < sbuf_arr_len; i++) {
    const vxlmqxopusb_t *slot = &sbuf_arr[i];
    if (slot->valid_vxlmqxopusb == 1 && slot->col_id_vxlmqxopusb == static_cast<ub2>(colid))
      return slot->col_vxlmqxopusb;
  }
  return nullptr;
}

vxlmqx_col_t *vxlmqxopusb_alloc(vxlmrtms_t *allocator, vxlmqxopusb_t *sbuf_arr,
                                vxlocot_size_t size_bytes, ub4 colid, const char *tag) {
  const char *what = tag != nullptr ? tag : "n/a";
  // The allocator takes ub4 sizes and the slot keeps a ub4 size: a larger request would be
  // cut short and the caller would write past the buffer.
  if (size_bytes > UINT32_MAX) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Scratch column of %zu bytes for column id %u is too large, tag: %s",
                static_cast<size_t>(size_bytes), colid, what);
    return nullptr;
  }
  if (colid > UINT16_MAX) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Scratch column id %u does not fit a scratch slot, tag: %s", colid, what);
    return nullptr;
  }
  auto *col = static_cast<vxlmqx_col_t *>(allocator->alloc_aligned_vxlmrtms_t(
      allocator, sizeof(vxlmqx_col_t), 8, "oputils:col_struct"));
  if (col == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Out of memory allocating the scratch column record for column id %u", colid);
    return nullptr;
  }
  auto *data = static_cast<ub1 *>(
      allocator->alloc_aligned_vxlmrtms_t(allocator, static_cast<ub4>(size_bytes), 1, tag));
  if (data == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Out of memory allocating %zu bytes of scratch column id %u, tag: %s",
                static_cast<size_t>(size_bytes), colid, what);
    return nullptr;
  }
  // Zeroed so that fields the caller leaves alone are null rather than heap garbage.
  memset(col, 0, sizeof(*col));
  col->data_vxlmqx_col = data;
  col->has_nulls_vxlmqx_col = FALSE;

  sbuf_arr->col_vxlmqxopusb = col;
  sbuf_arr->size_vxlmqxopusb = static_cast<ub4>(size_bytes);
  sbuf_arr->col_id_vxlmqxopusb = static_cast<ub2>(colid);
  sbuf_arr->valid_vxlmqxopusb = 1;
  return col;
}

void vxlmqxopusb_reset(vxlmrtms_t *allocator, vxlmqxopusb_t *sbuf_arr, ub4 sbuf_arr_len) {
  if (sbuf_arr_len > 0) memset(sbuf_arr, 0, sizeof(*sbuf_arr) * sbuf_arr_len);
  vxlmrtms_reset_to_start(allocator);
}
