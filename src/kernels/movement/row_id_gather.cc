// The family vxlmpr_index_copy: rows of a tile column gathered by a row-id list, with their
// NULL bits in the nullable instances (the top-k operator fills and refreshes its result
// buffer and heaps with it).
#include "kernels/movement/column_copy_body.h"

namespace {

using namespace vxlmpr_copy;

// Values of W bytes (0: the padded-string slot width of the input). Positions and row ids are
// ub4 and wrap; byte offsets are formed in 64 bits.
template <size_t W, bool kNullable>
ub1 IndexCopy(vxlmpr_index_copy_args_t *args) {
  auto *in = static_cast<vxlmqx_col_t *>(args->inbuf_vxlmpr_index_copy_args_t);
  auto *out = static_cast<vxlmqx_col_t *>(args->outbuf_vxlmpr_index_copy_args_t);
  const ub4 *rowid = args->rowid_vxlmpr_index_copy_args_t;
  const ub4 start = args->startPos_vxlmpr_index_copy_args_t;
  const ub4 end = args->endPos_vxlmpr_index_copy_args_t;
  const ub4 shift = args->rowidStartPos_vxlmpr_index_copy_args_t;
  const ub4 code = args->code_vxlmpr_index_copy_args_t;
  if (start > end) return VXLMPR_DTYPE_RET_OK;
  ub1 *dst = out->data_vxlmqx_col;
  const ub1 *src = in->data_vxlmqx_col;
  // The range is inclusive: the loops stop after end itself, so an end of 0xffffffff ends too.
  if constexpr (W != 0) {
    for (ub4 i = start;; ++i) {
      ub4 j = rowid[static_cast<ub4>(i + shift)] - code;
      MoveUnit<W>(dst + static_cast<size_t>(i) * W, src + static_cast<size_t>(j) * W);
      if (i == end) break;
    }
  } else {
    const ub8 w = PaddedSlotBytes(in);
    for (ub4 i = start;; ++i) {
      ub4 j = rowid[static_cast<ub4>(i + shift)] - code;
      memcpy(dst + i * w, src + j * w, w);
      if (i == end) break;
    }
  }
  if constexpr (kNullable) {
    if (in->has_nulls_vxlmqx_col) {
      ub1 *out_bv = out->nullbitvec_vxlmqx_col;
      const ub1 *in_bv = in->nullbitvec_vxlmqx_col;
      const ub4 out_base = out->nullbitvec_startidx_vxlmqx_col;
      const ub4 in_base = in->nullbitvec_startidx_vxlmqx_col;
      for (ub4 i = start;; ++i) {
        ub4 j = rowid[static_cast<ub4>(i + shift)] - code;
        vxlmqxra2_bv_bitsetval(out_bv, out_base + i, vxlmqxra2_bv_bittest(in_bv, in_base + j));
        if (i == end) break;
      }
    }
  }
  return VXLMPR_DTYPE_RET_OK;
}

struct IndexCopyFamily {
  using Record = vxlmpr_index_copy_ctx_t;
  using Fn = vxlmpr_index_copy_fp;
  static constexpr const char *kName = "vxlmpr_index_copy";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_index_copy_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_index_copy_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype_vxlmpr_index_copy_ctx, kTileDtypes},
                 vxlmpr_fw::Axis{&Record::nullable_vxlmpr_index_copy_ctx, vxlmpr_fw::kFlagAxis}};
  // Types of one width behave alike; the four padded-string types share one body.
  template <vxlmpr_dtype kDtype, ub4 kNullable>
  static constexpr Fn Kernel() {
    return &IndexCopy<WidthOf<kDtype>(), kNullable != 0>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(index_copy, IndexCopyFamily, 58)

vxlmpr_index_copy_fp vxlmpr_index_copy_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                              ub4 nullable) {
  return vxlmpr_fw::Get<IndexCopyFamily>(pr_ctx, dtype, nullable);
}
