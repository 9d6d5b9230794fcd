// The family vxlmpr_len_2_pla: the offset array of a variable-length column from its lengths.
#include "kernels/string/length_array.h"
#include "kernels/string/length_array_body.h"

namespace {

// The array holds NULL markers whether or not the column's encoding says NULLs occur, so
// every instance counts a marker as 0 bytes (the rows behind a NULL row keep their offsets).
// The last row's length is not read.
template <class L, class O>
ub1 OffsetsBody(vxlmqx_col_t *col, ub4 nrows) {
  const ub1 *la = col->la_vxlmqx_col;
  ub1 *pla = col->pla_vxlmqx_col;
  O off = 0;
  vxlmpr_mem::Store<O>(pla, off);
  for (ub4 i = 1; i < nrows; ++i) {
    off = static_cast<O>(off + static_cast<O>(vxlmpr_la::Entry<L, true>(la, i - 1)));
    vxlmpr_mem::Store<O>(pla + static_cast<size_t>(i) * sizeof(O), off);
  }
  return VXLMPR_DTYPE_RET_OK;
}

struct Len2PlaFamily {
  using Record = vxlmpr_len_2_pla_ctx_t;
  using Fn = vxlmpr_len_2_pla_fp;
  static constexpr const char *kName = "vxlmpr_len_2_pla";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_len_2_pla_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_len_2_pla_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::latype_vxlmpr_len_2_pla_ctx, std::array<ub4, 2>{0, 1}},
                 vxlmpr_fw::Axis{&Record::platype_vxlmpr_len_2_pla_ctx, std::array<ub4, 2>{0, 1}}};
  template <ub4 kLa, ub4 kPla>
  static constexpr Fn Kernel() {
    using L = std::conditional_t<kLa == 0, ub1, ub2>;
    using O = std::conditional_t<kPla == 0, ub2, ub4>;
    return &OffsetsBody<L, O>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(len_2_pla, Len2PlaFamily, 4)

vxlmpr_len_2_pla_fp vxlmpr_len_2_pla_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 latype, ub4 platype) {
  return vxlmpr_fw::Get<Len2PlaFamily>(pr_ctx, latype, platype);
}

ub1 vxlmpr_len_2_pla_ub2_ub4(vxlmqx_col_t *col, ub4 nrows) {
  return OffsetsBody<ub2, ub4>(col, nrows);
}
