// The family vxlmpr_ibc_htblanalyze: walks every chain of a join hash table and records
// nothing; built at start-up like every family, looked up by no operator.
#include "kernels/join/hash_join_body.h"

namespace {

struct IbcAnalyzeFamily {
  using Record = vxlmpr_ibc_htblanalyze_ctx_t;
  using Fn = vxlmpr_ibc_htblanalyze_fp;
  static constexpr const char *kName = "vxlmpr_ibc_htblanalyze";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_ibc_htblanalyze_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_ibc_htblanalyze_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::htype_vxlmpr_ibc_htblanalyze_ctx, vxlmpr_ibc::kHtypes},
      vxlmpr_fw::Axis{&Record::idxtype_vxlmpr_ibc_htblanalyze_ctx, vxlmpr_ibc::kIdxtypes}};
  template <ub4 kHtype, ub4 kIdxtype>
  static constexpr Fn Kernel() {
    return &vxlmpr_ibc::AnalyzeBody<vxlmpr_ibc::HashType<kHtype>, vxlmpr_ibc::IndexType<kIdxtype>>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(ibc_htblanalyze, IbcAnalyzeFamily, 6)

vxlmpr_ibc_htblanalyze_fp vxlmpr_ibc_htblanalyze_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 htype,
                                                        ub4 idxtype) {
  return vxlmpr_fw::Get<IbcAnalyzeFamily>(pr_ctx, htype, idxtype);
}
