// The family vxlmpr_ftag_ag_mkcol: the single-value aggregate of a constant. Every call with
// rows stores the argument's row 0, converted to the aggregate's type, and sets or clears the
// aggregate's NULL bit to match the argument; a NULL argument stores 0. The argument is NULL
// when its column has NULLs and its row 0's NULL bit is set. The NULL axis changes nothing:
// both cells of a pair run one instance.
#include "kernel_framework/kernel_family.h"
#include "kernels/aggregate/aggregate_steps.h"
#include "kernels/aggregate/scalar_aggregate.h"

namespace {

using vxlmpr_agg::kNumericTypes;

template <class In, class Ag>
ub1 MkcolBody(void *in_col, void *ag_col, ub4 nrows) {
  const auto *in = static_cast<const vxlmqx_col_t *>(in_col);
  auto *ag = static_cast<vxlmqx_col_t *>(ag_col);
  const bool arg_null = IS_NULL(in, 0u);
  const bool mark = nrows > 0 && ag->has_nulls_vxlmqx_col;
  if (arg_null) {
    if (mark) vxlmqxra2_bv_bitset(ag->nullbitvec_vxlmqx_col, ag->nullbitvec_startidx_vxlmqx_col);
    vxlmpr_mem::Store(ag->data_vxlmqx_col, Ag{});
    return VXLMPR_DTYPE_RET_OK;
  }
  if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
  if constexpr (std::is_same_v<In, Ag>)
    memcpy(ag->data_vxlmqx_col, in->data_vxlmqx_col, sizeof(Ag));  // the bits, NaNs included
  else
    vxlmpr_mem::Store(ag->data_vxlmqx_col,
                      vxlmpr_agg::Convert<Ag>(vxlmpr_mem::Load<In>(in->data_vxlmqx_col)));
  if (mark) vxlmqxra2_bv_bitclear(ag->nullbitvec_vxlmqx_col, ag->nullbitvec_startidx_vxlmqx_col);
  return VXLMPR_DTYPE_RET_OK;
}

struct FtagAgMkcolFamily {
  using Record = vxlmpr_ftag_ag_mkcol_ctx_t;
  using Fn = vxlmpr_ftag_ag_mkcol_fp;
  static constexpr const char *kName = "vxlmpr_ftag_ag_mkcol";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_ftag_ag_mkcol_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_ftag_ag_mkcol_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_ftag_ag_mkcol_ctx, kNumericTypes},
                 vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_ftag_ag_mkcol_ctx, kNumericTypes},
                 vxlmpr_fw::Axis{&Record::nullable_vxlmpr_ftag_ag_mkcol_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kIn, vxlmpr_dtype kAg, ub4>
  static constexpr Fn Kernel() {
    return &MkcolBody<vxlmpr_fw::CType<kIn>, vxlmpr_fw::CType<kAg>>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(ftag_ag_mkcol, FtagAgMkcolFamily, 200)

vxlmpr_ftag_ag_mkcol_fp vxlmpr_ftag_ag_mkcol_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1,
                                                    vxlmpr_dtype dtype2, ub4 nullable) {
  return vxlmpr_fw::Get<FtagAgMkcolFamily>(pr_ctx, dtype1, dtype2, nullable);
}
