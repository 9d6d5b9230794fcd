// The family vxlmpr_swap_key: one row of a column exchanged with one row of another (or the
// same) column, with its NULL bit in the nullable instances. Values move by their width alone,
// so the types of one width share one instance per nullable value, and the four padded-string
// types share the slot exchange.
#include "kernels/sort/sort_body.h"
#include "kernels/sort/topk_kernels.h"

namespace {
using namespace vxlmpr_sort;

// Exchanges the NULL bits of the two rows when the first column has NULLs. The first bit's
// byte is written before the second is read, so two bits of one byte exchange correctly.
inline void SwapNullBits(const vxlmpr_swap_key_args_t *a) {
  const vxlmqx_col_t *in = a->inbuf_vxlmpr_swap_key_args_t;
  const vxlmqx_col_t *out = a->outbuf_vxlmpr_swap_key_args_t;
  if (!in->has_nulls_vxlmqx_col) return;
  const ub4 ia = in->nullbitvec_startidx_vxlmqx_col + a->in_row_pos_vxlmpr_swap_key_args_t;
  const ub4 ib = out->nullbitvec_startidx_vxlmqx_col + a->out_row_pos_vxlmpr_swap_key_args_t;
  const bool x = vxlmqxra2_bv_bittest(in->nullbitvec_vxlmqx_col, ia);
  const bool y = vxlmqxra2_bv_bittest(out->nullbitvec_vxlmqx_col, ib);
  if (x == y) return;
  vxlmqxra2_bv_bitsetval(in->nullbitvec_vxlmqx_col, ia, y);
  vxlmqxra2_bv_bitsetval(out->nullbitvec_vxlmqx_col, ib, x);
}

// kWidth 0: a padded slot at the first column's stride.
template <size_t kWidthBytes, bool kNullable>
ub1 SwapRows(vxlmpr_swap_key_args_t *a) {
  ub1 *x = a->inbuf_vxlmpr_swap_key_args_t->data_vxlmqx_col;
  ub1 *y = a->outbuf_vxlmpr_swap_key_args_t->data_vxlmqx_col;
  const ub4 r = a->in_row_pos_vxlmpr_swap_key_args_t, s = a->out_row_pos_vxlmpr_swap_key_args_t;
  if constexpr (kWidthBytes == 0) {
    const size_t stride = SlotBytes(a->inbuf_vxlmpr_swap_key_args_t);
    // Row offsets are unsigned 32-bit products, as the column store lays slots out.
    SwapSlots(x + static_cast<ub4>(r * static_cast<ub4>(stride)),
              y + static_cast<ub4>(s * static_cast<ub4>(stride)), stride);
  } else {
    SwapElements<kWidthBytes>(x + static_cast<size_t>(r) * kWidthBytes,
                              y + static_cast<size_t>(s) * kWidthBytes);
  }
  if constexpr (kNullable) SwapNullBits(a);
  return VXLMPR_DTYPE_RET_OK;
}

struct SwapKeyFamily {
  using Record = vxlmpr_swap_key_ctx_t;
  using Fn = vxlmpr_swap_key_fp;
  static constexpr const char *kName = "vxlmpr_swap_key";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_swap_key_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_swap_key_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype_vxlmpr_swap_key_ctx, vxlmpr_fw::kTileDtypes},
                 vxlmpr_fw::Axis{&Record::nullable_vxlmpr_swap_key_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, ub4 kNullable>
  static constexpr Fn Kernel() {
    if constexpr (vxlmpr_fw::DtypeTraits<kType>::kind == vxlmpr_fw::DtypeKind::kPadded)
      return &SwapRows<0, kNullable != 0>;
    else
      return &SwapRows<kWidth<kType>, kNullable != 0>;
  }
};
}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(swap_key, SwapKeyFamily, 58)

vxlmpr_swap_key_fp vxlmpr_swap_key_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                          ub4 nullable) {
  return vxlmpr_fw::Get<SwapKeyFamily>(pr_ctx, dtype, nullable);
}
