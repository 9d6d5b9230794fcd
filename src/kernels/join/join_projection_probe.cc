// The family vxlmpr_ibc_probe_projprobecol: the probe row's value of one column into the join's
// output rows. Types of one value width share a kernel, and so do the three row-number widths,
// which this family does not read.
#include "kernels/join/join_projection_body.h"

namespace {

struct ProjProbeFamily {
  using Record = vxlmpr_ibc_probe_projprobecol_ctx_t;
  using Fn = vxlmpr_ibc_probe_projprobecol_fp;
  using Args = vxlmpr_ibc_probe_projprobecol_args_t;
  static constexpr const char *kName = "vxlmpr_ibc_probe_projprobecol";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_ibc_probe_projprobecol_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_ibc_probe_projprobecol_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::idxtype_vxlmpr_ibc_probe_projprobecol_ctx, vxlmpr_ibc::kIdxtypes},
      vxlmpr_fw::Axis{&Record::coltype_vxlmpr_ibc_probe_projprobecol_ctx, vxlmpr_fw::kTileDtypes},
      vxlmpr_fw::Axis{&Record::nullable_vxlmpr_ibc_probe_projprobecol_ctx, vxlmpr_fw::kFlagAxis}};
  template <ub4 kIdxtype, vxlmpr_dtype kType, ub4 kNullable>
  static constexpr Fn Kernel() {
    return &vxlmpr_ibc::ProjectBody<vxlmpr_ibc::ProbeRowOf, vxlmpr_ibc::CopyOf<kType>,
                                    kNullable != 0, Args>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(ibc_probe_projprobecol, ProjProbeFamily, 174)

vxlmpr_ibc_probe_projprobecol_fp vxlmpr_ibc_probe_projprobecol_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                      ub4 idxtype,
                                                                      vxlmpr_dtype coltype,
                                                                      ub4 nullable) {
  return vxlmpr_fw::Get<ProjProbeFamily>(pr_ctx, idxtype, coltype, nullable);
}
