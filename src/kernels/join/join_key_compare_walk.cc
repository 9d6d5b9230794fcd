// The family vxlmpr_ibc_probe_walk: the whole-chain walk of a single-key probe under EQ, over the
// hash width, the row-number width, the fixed-width key type and whether NULL vectors are read.
#include "kernels/join/join_key_compare_body.h"

namespace {

// The tile types up to the padded strings, which come last in the list.
constexpr size_t kFixedTypes = vxlmpr_fw::kTileDtypes.size() - 4;
constexpr auto kWalkKeyTypes = [] {
  std::array<vxlmpr_dtype, kFixedTypes> t{};
  for (size_t i = 0; i < kFixedTypes; ++i) t[i] = vxlmpr_fw::kTileDtypes[i];
  return t;
}();
static_assert(kWalkKeyTypes.back() == VXLMPR_DTYPE_DICT_8_4);

struct WalkFamily {
  VXLMPR_FAMILY_NAMES(ibc_probe_walk)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::htype_vxlmpr_ibc_probe_walk_ctx, vxlmpr_ibc::kHtypes},
      vxlmpr_fw::Axis{&Record::idxtype_vxlmpr_ibc_probe_walk_ctx, vxlmpr_ibc::kIdxtypes},
      vxlmpr_fw::Axis{&Record::keytype_vxlmpr_ibc_probe_walk_ctx, kWalkKeyTypes},
      vxlmpr_fw::Axis{&Record::nullable_vxlmpr_ibc_probe_walk_ctx, vxlmpr_fw::kFlagAxis}};
  template <ub4 kHtype, ub4 kIdxtype, vxlmpr_dtype kType, ub4 kNullable>
  static constexpr Fn Kernel() {
    return &vxlmpr_ibc::WalkBody<vxlmpr_ibc::HashType<kHtype>, vxlmpr_ibc::IndexType<kIdxtype>,
                                 vxlmpr_ibc::AgreeOf<kType>, kNullable != 0>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(ibc_probe_walk, WalkFamily, 300)

vxlmpr_ibc_probe_walk_fp vxlmpr_ibc_probe_walk_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 htype,
                                                      ub4 idxtype, vxlmpr_dtype keytype,
                                                      ub4 nullable) {
  return vxlmpr_fw::Get<WalkFamily>(pr_ctx, htype, idxtype, keytype, nullable);
}
