// The family vxlmpr_ibc_build: links build rows into the chained join hash table, over the
// hash width and the row-number width; and the set-up check of a table's geometry.
#include "kernels/join/hash_join_body.h"

namespace {

struct IbcBuildFamily {
  using Record = vxlmpr_ibc_build_ctx_t;
  using Fn = vxlmpr_ibc_build_fp;
  static constexpr const char *kName = "vxlmpr_ibc_build";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_ibc_build_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_ibc_build_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::htype_vxlmpr_ibc_build_ctx, vxlmpr_ibc::kHtypes},
                 vxlmpr_fw::Axis{&Record::idxtype_vxlmpr_ibc_build_ctx, vxlmpr_ibc::kIdxtypes}};
  template <ub4 kHtype, ub4 kIdxtype>
  static constexpr Fn Kernel() {
    return &vxlmpr_ibc::BuildBody<vxlmpr_ibc::HashType<kHtype>, vxlmpr_ibc::IndexType<kIdxtype>>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(ibc_build, IbcBuildFamily, 6)

vxlmpr_ibc_build_fp vxlmpr_ibc_build_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 htype, ub4 idxtype) {
  return vxlmpr_fw::Get<IbcBuildFamily>(pr_ctx, htype, idxtype);
}

ub1 vxlmpr_ibc_build_ub8_ub4(vxlmpr_ibc_build_args_t *args) {
  return IbcBuildFamily::Kernel<1, 2>()(args);
}

ub1 vxlmpr_ibc_radix_geometry(ub4 stbitpos, ub4 bits, ub8 *mask, ub1 *shift) {
  if (bits > 32 || stbitpos > 64 || bits + stbitpos > 64) return VXLMPR_DTYPE_RET_ERROR;
  *shift = bits == 0 ? 0 : static_cast<ub1>(64 - stbitpos - bits);
  *mask = bits == 0 ? 0 : ((1ull << bits) - 1) << *shift;
  return VXLMPR_DTYPE_RET_OK;
}

ub1 vxlmpr_ibc_check_table(ub8 mask, ub1 shift, ub4 hash_width, ub8 nbuckets) {
  if (hash_width != 4 && hash_width != 8) return VXLMPR_DTYPE_RET_ERROR;
  if (shift >= 64) return VXLMPR_DTYPE_RET_ERROR;
  const ub8 run = mask >> shift;
  // A run of k ones from bit shift: nothing masked below shift, run + 1 a power of two.
  if ((run << shift) != mask || (run & (run + 1)) != 0) return VXLMPR_DTYPE_RET_ERROR;
  if (run > 0xFFFFFFFFull) return VXLMPR_DTYPE_RET_ERROR;
  if (nbuckets < run + 1) return VXLMPR_DTYPE_RET_ERROR;
  return VXLMPR_DTYPE_RET_OK;
}
