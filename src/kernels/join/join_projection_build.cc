// The family vxlmpr_ibc_probe_projbuildcol: the paired build row's value of one column into the
// join's output rows. Types of one value width share a kernel.
#include "kernels/join/join_projection_body.h"

namespace {

struct ProjBuildFamily {
  using Record = vxlmpr_ibc_probe_projbuildcol_ctx_t;
  using Fn = vxlmpr_ibc_probe_projbuildcol_fp;
  using Args = vxlmpr_ibc_probe_projbuildcol_args_t;
  static constexpr const char *kName = "vxlmpr_ibc_probe_projbuildcol";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_ibc_probe_projbuildcol_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_ibc_probe_projbuildcol_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::idxtype_vxlmpr_ibc_probe_projbuildcol_ctx, vxlmpr_ibc::kIdxtypes},
      vxlmpr_fw::Axis{&Record::coltype_vxlmpr_ibc_probe_projbuildcol_ctx, vxlmpr_fw::kTileDtypes},
      vxlmpr_fw::Axis{&Record::nullable_vxlmpr_ibc_probe_projbuildcol_ctx, vxlmpr_fw::kFlagAxis}};
  template <ub4 kIdxtype, vxlmpr_dtype kType, ub4 kNullable>
  static constexpr Fn Kernel() {
    return &vxlmpr_ibc::ProjectBody<vxlmpr_ibc::BuildRowOf<vxlmpr_ibc::IndexType<kIdxtype>>,
                                    vxlmpr_ibc::CopyOf<kType>, kNullable != 0, Args>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(ibc_probe_projbuildcol, ProjBuildFamily, 174)

vxlmpr_ibc_probe_projbuildcol_fp vxlmpr_ibc_probe_projbuildcol_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                      ub4 idxtype,
                                                                      vxlmpr_dtype coltype,
                                                                      ub4 nullable) {
  return vxlmpr_fw::Get<ProjBuildFamily>(pr_ctx, idxtype, coltype, nullable);
}
