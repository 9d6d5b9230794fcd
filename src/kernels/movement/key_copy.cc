// The family vxlmpr_key_copy: one value of a tile column into a given row of another, with its
// NULL bit in the nullable instances (the top-k operator moves newcomer rows with it).
#include "kernels/movement/column_copy_body.h"

namespace {

using namespace vxlmpr_copy;

// Values of W bytes (0: the padded-string slot width of the input).
template <size_t W, bool kNullable>
ub1 KeyCopy(vxlmpr_key_copy_args_t *args) {
  auto *in = static_cast<vxlmqx_col_t *>(args->inbuf_vxlmpr_key_copy_args_t);
  auto *out = static_cast<vxlmqx_col_t *>(args->outbuf_vxlmpr_key_copy_args_t);
  const ub4 in_pos = args->in_row_pos_vxlmpr_key_copy_args_t;
  const ub4 out_pos = args->out_row_pos_vxlmpr_key_copy_args_t;
  if constexpr (W != 0) {
    MoveUnit<W>(out->data_vxlmqx_col + static_cast<size_t>(out_pos) * W,
                in->data_vxlmqx_col + static_cast<size_t>(in_pos) * W);
  } else {
    const ub8 w = PaddedSlotBytes(in);
    memcpy(out->data_vxlmqx_col + out_pos * w, in->data_vxlmqx_col + in_pos * w, w);
  }
  if constexpr (kNullable) {
    if (in->has_nulls_vxlmqx_col) {
      vxlmqxra2_bv_bitsetval(out->nullbitvec_vxlmqx_col,
                             out->nullbitvec_startidx_vxlmqx_col + out_pos,
                             vxlmqxra2_bv_bittest(in->nullbitvec_vxlmqx_col,
                                                  in->nullbitvec_startidx_vxlmqx_col + in_pos));
    } else if (out->has_nulls_vxlmqx_col && out->nullbitvec_vxlmqx_col != nullptr) {
      // A tile of a chunk without NULLs: the row is not NULL, whatever the slot held before.
      vxlmqxra2_bv_bitsetval(out->nullbitvec_vxlmqx_col,
                             out->nullbitvec_startidx_vxlmqx_col + out_pos, 0);
    }
  }
  return VXLMPR_DTYPE_RET_OK;
}

struct KeyCopyFamily {
  using Record = vxlmpr_key_copy_ctx_t;
  using Fn = vxlmpr_key_copy_fp;
  static constexpr const char *kName = "vxlmpr_key_copy";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_key_copy_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_key_copy_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype_vxlmpr_key_copy_ctx, kTileDtypes},
                 vxlmpr_fw::Axis{&Record::nullable_vxlmpr_key_copy_ctx, vxlmpr_fw::kFlagAxis}};
  // Types of one width behave alike; the four padded-string types share one body.
  template <vxlmpr_dtype kDtype, ub4 kNullable>
  static constexpr Fn Kernel() {
    return &KeyCopy<WidthOf<kDtype>(), kNullable != 0>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(key_copy, KeyCopyFamily, 58)

vxlmpr_key_copy_fp vxlmpr_key_copy_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                          ub4 nullable) {
  return vxlmpr_fw::Get<KeyCopyFamily>(pr_ctx, dtype, nullable);
}
