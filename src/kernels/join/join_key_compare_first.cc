// The family vxlmpr_ibc_probe_keycmp: the first key column of the join probe's candidate
// pairs, over the operation (EQ, NSEQ, TRUE), the row-number width, the key type and whether
// NULL vectors are read. NSEQ without NULL vectors is the EQ kernel; every TRUE cell is one
// kernel.
#include "kernels/join/join_key_compare_body.h"

namespace {

struct KeyCompareFamily {
  using Record = vxlmpr_ibc_probe_keycmp_ctx_t;
  using Fn = vxlmpr_ibc_probe_keycmp_fp;
  using Args = vxlmpr_ibc_probe_keycmp_args_t;
  static constexpr const char *kName = "vxlmpr_ibc_probe_keycmp";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_ibc_probe_keycmp_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_ibc_probe_keycmp_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::opt_vxlmpr_ibc_probe_keycmp_ctx,
                      std::array{VXLOQC_OPT_TYPE_EQ, VXLOQC_OPT_TYPE_NSEQ, VXLOQC_OPT_TYPE_TRUE}},
      vxlmpr_fw::Axis{&Record::idxtype_vxlmpr_ibc_probe_keycmp_ctx, vxlmpr_ibc::kIdxtypes},
      vxlmpr_fw::Axis{&Record::keytype_vxlmpr_ibc_probe_keycmp_ctx, vxlmpr_fw::kTileDtypes},
      vxlmpr_fw::Axis{&Record::nullable_vxlmpr_ibc_probe_keycmp_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxloqc_opt_type kOpt, ub4 kIdxtype, vxlmpr_dtype kType, ub4 kNullable>
  static constexpr Fn Kernel() {
    using vxlmpr_ibc::NullRule;
    if constexpr (kOpt == VXLOQC_OPT_TYPE_TRUE)
      return &vxlmpr_ibc::AgreeAllBody<Args>;
    else if constexpr (kNullable == 0)
      return &vxlmpr_ibc::KeyCompareBody<vxlmpr_ibc::AgreeOf<kType>,
                                         vxlmpr_ibc::IndexType<kIdxtype>, NullRule::kIgnore, true,
                                         Args>;
    else
      return &vxlmpr_ibc::KeyCompareBody < vxlmpr_ibc::AgreeOf<kType>,
             vxlmpr_ibc::IndexType<kIdxtype>,
             kOpt == VXLOQC_OPT_TYPE_EQ ? NullRule::kEq : NullRule::kNseq, true, Args > ;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(ibc_probe_keycmp, KeyCompareFamily, 522)

vxlmpr_ibc_probe_keycmp_fp vxlmpr_ibc_probe_keycmp_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                          vxloqc_opt_type opt, ub4 idxtype,
                                                          vxlmpr_dtype keytype, ub4 nullable) {
  return vxlmpr_fw::Get<KeyCompareFamily>(pr_ctx, opt, idxtype, keytype, nullable);
}
