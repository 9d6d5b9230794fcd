// The family vxlmpr_ibc_probe_htlookup1: the first lookup of a probe tile, over the hash width
// and the row-number width.
#include "kernels/join/hash_join_body.h"

namespace {

struct IbcLookup1Family {
  using Record = vxlmpr_ibc_probe_htlookup1_ctx_t;
  using Fn = vxlmpr_ibc_probe_htlookup1_fp;
  static constexpr const char *kName = "vxlmpr_ibc_probe_htlookup1";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_ibc_probe_htlookup1_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_ibc_probe_htlookup1_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::htype_vxlmpr_ibc_probe_htlookup1_ctx, vxlmpr_ibc::kHtypes},
      vxlmpr_fw::Axis{&Record::idxtype_vxlmpr_ibc_probe_htlookup1_ctx, vxlmpr_ibc::kIdxtypes}};
  template <ub4 kHtype, ub4 kIdxtype>
  static constexpr Fn Kernel() {
    return &vxlmpr_ibc::Lookup1Body<vxlmpr_ibc::HashType<kHtype>, vxlmpr_ibc::IndexType<kIdxtype>>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(ibc_probe_htlookup1, IbcLookup1Family, 6)

vxlmpr_ibc_probe_htlookup1_fp vxlmpr_ibc_probe_htlookup1_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                ub4 htype, ub4 idxtype) {
  return vxlmpr_fw::Get<IbcLookup1Family>(pr_ctx, htype, idxtype);
}

ub1 vxlmpr_ibc_probe_htlookup1_ub8_ub4(vxlmpr_ibc_probe_htlookup1_args_t *args) {
  return IbcLookup1Family::Kernel<1, 2>()(args);
}
