// The family vxlmpr_ftag_ag_vlen_min_max: MIN and MAX without keys of variable-length strings
// under the input's collation. The best string so far is held by address and length, in the
// aggregate or in the tile, and written into the aggregate once per call. An all-ones length
// is never a real one: such a row is NULL and takes no bytes, so the kernels with and without
// the NULL axis behave alike and share one instance per width and clause.
#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_ops.h"
#include "kernels/aggregate/aggregate_steps.h"
#include "kernels/aggregate/scalar_aggregate.h"

namespace {

template <class L, bool kMax>
ub1 VlenMinMaxBody(void *in_col, void *ag_col, ub4 nrows) {
  if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
  const auto *in = static_cast<const vxlmqx_col_t *>(in_col);
  auto *ag = static_cast<vxlmqx_col_t *>(ag_col);
  const CHARSET_INFO *cs = in->charset_vxlmqx_col;
  if (cs == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  constexpr L kNull = vxlmpr_ops::kNullLength<L>;
  const ub1 *la = in->la_vxlmqx_col;
  const ub1 *pos = in->data_vxlmqx_col;
  L best_len = vxlmpr_mem::Load<L>(ag->la_vxlmqx_col);
  const ub1 *best = best_len == kNull ? nullptr : ag->data_vxlmqx_col;
  bool from_tile = false;
  for (ub4 i = 0; i < nrows; ++i) {
    const L len = vxlmpr_mem::Load<L>(la + static_cast<size_t>(i) * sizeof(L));
    if (len == kNull) continue;
    if (best == nullptr ||
        vxlmpr_agg::StringMinMaxStep<kMax>::Beats(cs, pos, len, best, best_len)) {
      best = pos;
      best_len = len;
      from_tile = true;
    }
    pos += len;
  }
  if (from_tile) {
    memcpy(ag->data_vxlmqx_col, best, static_cast<size_t>(best_len));
    vxlmpr_mem::Store(ag->la_vxlmqx_col, best_len);
  }
  return VXLMPR_DTYPE_RET_OK;
}

struct FtagAgVlenMinMaxFamily {
  using Record = vxlmpr_ftag_ag_vlen_min_max_ctx_t;
  using Fn = vxlmpr_ftag_ag_vlen_min_max_fp;
  static constexpr const char *kName = "vxlmpr_ftag_ag_vlen_min_max";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_ftag_ag_vlen_min_max_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_ftag_ag_vlen_min_max_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::latype1_vxlmpr_ftag_ag_vlen_min_max_ctx,
                      vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::latype2_vxlmpr_ftag_ag_vlen_min_max_ctx,
                      vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_ftag_ag_vlen_min_max_ctx,
                      std::array{VXLOQC_OPT_TYPE_MN, VXLOQC_OPT_TYPE_MX}},
      vxlmpr_fw::Axis{&Record::has_nulls_vxlmpr_ftag_ag_vlen_min_max_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kIn, vxlmpr_dtype kAg, vxloqc_opt_type kClause, ub4>
  static constexpr Fn Kernel() {
    if constexpr (kIn != kAg)
      return vxlmpr_fw::kErrorStub<Fn>;  // the aggregate's length width is the input's
    else
      return &VlenMinMaxBody<vxlmpr_fw::LengthType<kIn>, kClause == VXLOQC_OPT_TYPE_MX>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(ftag_ag_vlen_min_max, FtagAgVlenMinMaxFamily, 64)

vxlmpr_ftag_ag_vlen_min_max_fp vxlmpr_ftag_ag_vlen_min_max_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                  vxlmpr_dtype latype1,
                                                                  vxlmpr_dtype latype2,
                                                                  vxloqc_opt_type clause,
                                                                  ub4 has_nulls) {
  return vxlmpr_fw::Get<FtagAgVlenMinMaxFamily>(pr_ctx, latype1, latype2, clause, has_nulls);
}
