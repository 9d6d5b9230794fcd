// The family vxlmpr_ibc_probe_htlookupnext: one chain step for every candidate of a probe
// tile, over the row-number width.
#include "kernels/join/hash_join_body.h"

namespace {

struct IbcLookupNextFamily {
  using Record = vxlmpr_ibc_probe_htlookupnext_ctx_t;
  using Fn = vxlmpr_ibc_probe_htlookupnext_fp;
  static constexpr const char *kName = "vxlmpr_ibc_probe_htlookupnext";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_ibc_probe_htlookupnext_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_ibc_probe_htlookupnext_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::idxtype_vxlmpr_ibc_probe_htlookupnext_ctx, vxlmpr_ibc::kIdxtypes}};
  template <ub4 kIdxtype>
  static constexpr Fn Kernel() {
    return &vxlmpr_ibc::LookupNextBody<vxlmpr_ibc::IndexType<kIdxtype>>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(ibc_probe_htlookupnext, IbcLookupNextFamily, 3)

vxlmpr_ibc_probe_htlookupnext_fp vxlmpr_ibc_probe_htlookupnext_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                      ub4 idxtype) {
  return vxlmpr_fw::Get<IbcLookupNextFamily>(pr_ctx, idxtype);
}

ub1 vxlmpr_ibc_probe_htlookupnext_ub4(vxlmpr_ibc_probe_htlookupnext_args_t *args) {
  return IbcLookupNextFamily::Kernel<2>()(args);
}
