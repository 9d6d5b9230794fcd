// The family vxlmpr_ibc_probe_compkeycmp: the second and later key columns of the join probe's
// candidate pairs, ANDed into the first key's verdicts, over the operation (EQ, NSEQ), the
// row-number width, the key type and whether NULL vectors are read. NSEQ without NULL vectors
// is the EQ kernel.
#include "kernels/join/join_key_compare_body.h"

namespace {

struct CompositeKeyCompareFamily {
  using Record = vxlmpr_ibc_probe_compkeycmp_ctx_t;
  using Fn = vxlmpr_ibc_probe_compkeycmp_fp;
  using Args = vxlmpr_ibc_probe_compkeycmp_args_t;
  static constexpr const char *kName = "vxlmpr_ibc_probe_compkeycmp";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_ibc_probe_compkeycmp_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_ibc_probe_compkeycmp_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::opt_vxlmpr_ibc_probe_compkeycmp_ctx,
                      std::array{VXLOQC_OPT_TYPE_EQ, VXLOQC_OPT_TYPE_NSEQ}},
      vxlmpr_fw::Axis{&Record::idxtype_vxlmpr_ibc_probe_compkeycmp_ctx, vxlmpr_ibc::kIdxtypes},
      vxlmpr_fw::Axis{&Record::keytype_vxlmpr_ibc_probe_compkeycmp_ctx, vxlmpr_fw::kTileDtypes},
      vxlmpr_fw::Axis{&Record::nullable_vxlmpr_ibc_probe_compkeycmp_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxloqc_opt_type kOpt, ub4 kIdxtype, vxlmpr_dtype kType, ub4 kNullable>
  static constexpr Fn Kernel() {
    using vxlmpr_ibc::NullRule;
    constexpr NullRule kRule = kNullable == 0               ? NullRule::kIgnore
                               : kOpt == VXLOQC_OPT_TYPE_EQ ? NullRule::kEq
                                                            : NullRule::kNseq;
    return &vxlmpr_ibc::KeyCompareBody<vxlmpr_ibc::AgreeOf<kType>, vxlmpr_ibc::IndexType<kIdxtype>,
                                       kRule, false, Args>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(ibc_probe_compkeycmp, CompositeKeyCompareFamily, 348)

vxlmpr_ibc_probe_compkeycmp_fp vxlmpr_ibc_probe_compkeycmp_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                  vxloqc_opt_type opt, ub4 idxtype,
                                                                  vxlmpr_dtype keytype,
                                                                  ub4 nullable) {
  return vxlmpr_fw::Get<CompositeKeyCompareFamily>(pr_ctx, opt, idxtype, keytype, nullable);
}
