#include "qexec/access/tile_selection.h"

#include <array>
#include <cstring>

#include "base/assertions.h"
#include "base/logging.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_type_traits.h"
#include "kernel_framework/kernel_types.h"
#include "kernels/movement/selection_gather.h"
#include "qexec/access/relation_accessor.h"

namespace {

// The gather instance of each fixed value width in bytes (index), from the kernel types'
// widths: the width decides, not the type. NULL for widths without one of their own.
constexpr size_t kMaxGatherBytes = 32;
constexpr auto kGatherByBytes = [] {
  std::array<vxlmpr_bvsel_fp, kMaxGatherBytes + 1> table{};
  vxlmpr_fw::ForEachDtype([&]<vxlmpr_dtype T>() {
    if constexpr (!vxlmpr_fw::IsStringKind(vxlmpr_fw::DtypeTraits<T>::kind)) {
      constexpr size_t bytes = sizeof(vxlmpr_fw::CType<T>);
      static_assert(bytes <= kMaxGatherBytes);
      table[bytes] = &vxlmpr_gather::FixedBody<bytes>;
    }
  });
  return table;
}();

vxlmpr_bvsel_fp gather_kernel(ub4 width_bits) {
  const ub4 bytes = width_bits / 8;
  return bytes <= kMaxGatherBytes ? kGatherByBytes[bytes] : nullptr;
}

// The variable-length gather for in_c (packed or padded by in_c's pad): the accessor column's,
// chosen once per encoding change; without an accessor column, looked up in the registry from
// the tile column's own stack. NULL when there is none.
vxlmpr_bvsel_vlen_fp vlen_gather_kernel(const vxlmqxra2_column_t *col, const vxlmqx_col_t *in_c) {
  if (col != nullptr) {
    return in_c->pad_vxlmqx_col != 0 ? col->bvsel_vlen_pad_to_unpad_fp_vxlmqx_col
                                     : col->bvsel_vlen_fp_vxlmqx_col;
  }
  const vxlotp_ehs *ehs = in_c->encstack_vxlmqx_col;
  if (vxlotp_ehs_top(ehs) == nullptr) return nullptr;
  const vxlmpr_dtype latype = vxlmpr_dtype_get_from_enc(ehs);
  const ub4 nulls = vxlotp_ehs_has_nulls(ehs) ? 1 : 0;
  vxlmpr_ctx_t *pr_ctx;
  vxlmpr_get_ctx(&pr_ctx);
  if (in_c->pad_vxlmqx_col != 0)
    return vxlmpr_bvsel_vlen_pad_to_unpad_fp_get(pr_ctx, latype, nulls);
  return vxlmpr_bvsel_vlen_fp_get(pr_ctx, latype, nulls);
}

}  // namespace

ub1 vxlmqxra2_utils_apply_selection_vector(vxlmqxra2_column_t *col, vxlmqx_col_t *out_c,
                                           vxlmqx_col_t *in_c, const ub4 *selrows, ub4 n_selrows,
                                           ub4 col_width_bits) {
  // The kernels take the rows as ub4 * but only read them.
  ub4 *rows = const_cast<ub4 *>(selrows);
  if (col_width_bits == 0) {
    const vxlmpr_bvsel_vlen_fp gather = vlen_gather_kernel(col, in_c);
    if (gather == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "No gather kernel for the variable-length column");
      return VXLMPR_DTYPE_RET_ERROR;
    }
    return gather(out_c, in_c, rows, n_selrows);
  }
  if (col_width_bits % 8 != 0) VXL_UNREACHABLE();
  const vxlmpr_bvsel_fp gather = gather_kernel(col_width_bits);
  if (gather != nullptr) return gather(out_c, in_c, rows, n_selrows);
  // Widths without a kernel of their own: move each selected row's bytes. Rows only move
  // down (selrows ascends), so an in-place compaction reads every row before overwriting it.
  const ub4 bytes = col_width_bits / 8;
  for (ub4 k = 0; k < n_selrows; ++k)
    memmove(out_c->data_vxlmqx_col + static_cast<size_t>(k) * bytes,
            in_c->data_vxlmqx_col + static_cast<size_t>(selrows[k]) * bytes, bytes);
  return VXLMPR_DTYPE_RET_OK;
}

ub4 vxlmqxra2_utils_bvselection(vxlmqxra2_column_t *col, vxlmqx_col_t *out_c, vxlmqx_col_t *in_c,
                                ub4 *selrows, const ub8 *bvs, ub4 n_rows, ub4 col_width_bits) {
  const ub4 n = vxlmqxra2_utils_compute_selection_vector(bvs, 0, n_rows, selrows);
  if (vxlmqxra2_utils_apply_selection_vector(col, out_c, in_c, selrows, n, col_width_bits) !=
      VXLMPR_DTYPE_RET_OK)
    return 0;
  return n;
}
