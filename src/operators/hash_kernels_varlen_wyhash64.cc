// The family vxlmpr_hash_varlen_wyhash64: variable-length values folded into an 8-byte wyhash64
// hash; datatype position 0 reads 1-byte lengths, 1 reads 2-byte lengths.
#include "operators/hash_kernels_body.h"

ub1 vxlmpr_hash_varlen_wyhash64_ub1(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 nrows) {
  return vxlmpr_hash::VarlenBody<vxlmpr_hash::WyHash, ub1>(hashcol, valcol, nrows);
}
ub1 vxlmpr_hash_varlen_wyhash64_ub2(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 nrows) {
  return vxlmpr_hash::VarlenBody<vxlmpr_hash::WyHash, ub2>(hashcol, valcol, nrows);
}

namespace {

struct HashVarlenWyhash64Family {
  using Record = vxlmpr_hash_varlen_wyhash64_ctx_t;
  using Fn = vxlmpr_hash_varlen_wyhash64_fp;
  static constexpr const char *kName = "vxlmpr_hash_varlen_wyhash64";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_hash_varlen_wyhash64_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_hash_varlen_wyhash64_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::datatype_vxlmpr_hash_varlen_wyhash64_ctx, std::array<ub4, 2>{0, 1}}};
  template <ub4 kPos>
  static constexpr Fn Kernel() {
    if constexpr (kPos == 0)
      return &vxlmpr_hash_varlen_wyhash64_ub1;
    else
      return &vxlmpr_hash_varlen_wyhash64_ub2;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(hash_varlen_wyhash64, HashVarlenWyhash64Family, 2)

vxlmpr_hash_varlen_wyhash64_fp vxlmpr_hash_varlen_wyhash64_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                  ub4 datatype) {
  return vxlmpr_fw::Get<HashVarlenWyhash64Family>(pr_ctx, datatype);
}
