// The families vxlmpr_bvsel_vlen (packed input) and vxlmpr_bvsel_vlen_pad_to_unpad (padded
// input): selection gather of variable-length columns into packed output. Both are instanced
// over the length-entry type and whether the all-ones entry marks NULL.
#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_ops.h"
#include "kernel_framework/unaligned.h"
#include "kernels/movement/selection_gather.h"

namespace {

using vxlmpr_mem::Load;
using vxlmpr_mem::Store;

// The length-entry type of VLEN_LATYPE_UB1..UB8.
template <vxlmpr_dtype kLatype>
using LengthOf = vxlmpr_fw::LengthType<kLatype>;

constexpr auto &kLatypes = vxlmpr_fw::kVlenLengthTypes;

// Packed input: row r starts behind the lengths of the rows before it, found by one running
// offset over the entries (ub4, low 32 bits of each entry; a column's data is under 4 GiB).
// In place the output position never passes the input offset, and memmove copies a value
// correctly when its destination lies below its source and the two overlap.
template <class L, bool kNulls>
ub1 PackedBody(vxlmqx_col_t *out_col, vxlmqx_col_t *in_col, ub4 *selrows, ub4 nselrows) {
  constexpr L kNull = vxlmpr_ops::kNullLength<L>;
  const ub1 *in_la = in_col->la_vxlmqx_col;
  const ub1 *in = in_col->data_vxlmqx_col;
  ub1 *out_la = out_col->la_vxlmqx_col;
  ub1 *out = out_col->data_vxlmqx_col;
  ub4 pl = 0;
  ub4 prev_row_idx = 0;
  for (ub4 i = 0; i < nselrows; ++i) {
    const ub4 r = selrows[i];
    for (ub4 k = prev_row_idx; k < r; ++k) {
      const L len = Load<L>(in_la + static_cast<size_t>(k) * sizeof(L));
      if (kNulls && len == kNull) continue;
      pl += static_cast<ub4>(len);
    }
    const L len = Load<L>(in_la + static_cast<size_t>(r) * sizeof(L));
    if (!(kNulls && len == kNull)) {
      memmove(out, in + pl, static_cast<ub4>(len));
      out += static_cast<ub4>(len);
    }
    Store<L>(out_la + static_cast<size_t>(i) * sizeof(L), len);
    prev_row_idx = r;
  }
  return VXLMPR_DTYPE_RET_OK;
}

// Padded input: row r's value at the start of slot r of pad bytes; any order of positions.
template <class L, bool kNulls>
ub1 PaddedBody(vxlmqx_col_t *out_col, vxlmqx_col_t *in_col, ub4 *selrows, ub4 nselrows) {
  constexpr L kNull = vxlmpr_ops::kNullLength<L>;
  const ub1 *in_la = in_col->la_vxlmqx_col;
  const ub1 *in = in_col->data_vxlmqx_col;
  const ub4 pad = in_col->pad_vxlmqx_col;
  ub1 *out_la = out_col->la_vxlmqx_col;
  ub1 *out = out_col->data_vxlmqx_col;
  for (ub4 i = 0; i < nselrows; ++i) {
    const ub4 r = selrows[i];
    const L len = Load<L>(in_la + static_cast<size_t>(r) * sizeof(L));
    if (!(kNulls && len == kNull)) {
      memmove(out, in + static_cast<ub4>(r * pad), static_cast<ub4>(len));
      out += static_cast<ub4>(len);
    }
    Store<L>(out_la + static_cast<size_t>(i) * sizeof(L), len);
  }
  return VXLMPR_DTYPE_RET_OK;
}

struct BvselVlenFamily {
  using Record = vxlmpr_bvsel_vlen_ctx_t;
  using Fn = vxlmpr_bvsel_vlen_fp;
  static constexpr const char *kName = "vxlmpr_bvsel_vlen";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_bvsel_vlen_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_bvsel_vlen_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::latype_vxlmpr_bvsel_vlen_ctx, kLatypes},
                 vxlmpr_fw::Axis{&Record::nulls_vxlmpr_bvsel_vlen_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kLatype, ub4 kNulls>
  static constexpr Fn Kernel() {
    return &PackedBody<LengthOf<kLatype>, kNulls != 0>;
  }
};

struct BvselVlenPadToUnpadFamily {
  using Record = vxlmpr_bvsel_vlen_pad_to_unpad_ctx_t;
  using Fn = vxlmpr_bvsel_vlen_pad_to_unpad_fp;
  static constexpr const char *kName = "vxlmpr_bvsel_vlen_pad_to_unpad";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_bvsel_vlen_pad_to_unpad_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_bvsel_vlen_pad_to_unpad_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::latype_vxlmpr_bvsel_vlen_pad_to_unpad_ctx, kLatypes},
      vxlmpr_fw::Axis{&Record::nulls_vxlmpr_bvsel_vlen_pad_to_unpad_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kLatype, ub4 kNulls>
  static constexpr Fn Kernel() {
    return &PaddedBody<LengthOf<kLatype>, kNulls != 0>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(bvsel_vlen, BvselVlenFamily, 8)
VXLMPR_FAMILY_ENTRY_POINTS(bvsel_vlen_pad_to_unpad, BvselVlenPadToUnpadFamily, 8)

vxlmpr_bvsel_vlen_fp vxlmpr_bvsel_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype,
                                              ub4 nulls) {
  return vxlmpr_fw::Get<BvselVlenFamily>(pr_ctx, latype, nulls);
}

vxlmpr_bvsel_vlen_pad_to_unpad_fp vxlmpr_bvsel_vlen_pad_to_unpad_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                        vxlmpr_dtype latype,
                                                                        ub4 nulls) {
  return vxlmpr_fw::Get<BvselVlenPadToUnpadFamily>(pr_ctx, latype, nulls);
}
