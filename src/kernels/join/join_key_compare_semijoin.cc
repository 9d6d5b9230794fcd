// The family vxlmpr_ibc_probe_semijoin_keycmp: the last key column of a semi-join whose build
// rows join at most once, claiming each agreeing build row in the first-match bit vector, over
// the row-number width, the key type and whether NULL vectors are read.
#include "kernels/join/join_key_compare_body.h"

namespace {

struct SemiJoinKeyCompareFamily {
  using Record = vxlmpr_ibc_probe_semijoin_keycmp_ctx_t;
  using Fn = vxlmpr_ibc_probe_semijoin_keycmp_fp;
  static constexpr const char *kName = "vxlmpr_ibc_probe_semijoin_keycmp";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_ibc_probe_semijoin_keycmp_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_ibc_probe_semijoin_keycmp_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::idxtype_vxlmpr_ibc_probe_semijoin_keycmp_ctx, vxlmpr_ibc::kIdxtypes},
      vxlmpr_fw::Axis{&Record::keytype_vxlmpr_ibc_probe_semijoin_keycmp_ctx,
                      vxlmpr_fw::kTileDtypes},
      vxlmpr_fw::Axis{&Record::nullable_vxlmpr_ibc_probe_semijoin_keycmp_ctx,
                      vxlmpr_fw::kFlagAxis}};
  template <ub4 kIdxtype, vxlmpr_dtype kType, ub4 kNullable>
  static constexpr Fn Kernel() {
    return &vxlmpr_ibc::SemiJoinBody<vxlmpr_ibc::AgreeOf<kType>, vxlmpr_ibc::IndexType<kIdxtype>,
                                     kNullable != 0>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(ibc_probe_semijoin_keycmp, SemiJoinKeyCompareFamily, 174)

vxlmpr_ibc_probe_semijoin_keycmp_fp vxlmpr_ibc_probe_semijoin_keycmp_fp_get(
    const vxlmpr_ctx_t *pr_ctx, ub4 idxtype, vxlmpr_dtype keytype, ub4 nullable) {
  return vxlmpr_fw::Get<SemiJoinKeyCompareFamily>(pr_ctx, idxtype, keytype, nullable);
}
