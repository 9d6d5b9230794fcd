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

// The same cells through the walk that asks for nothing ahead.
struct PlainWalkFamily : WalkFamily {
  template <ub4 kHtype, ub4 kIdxtype, vxlmpr_dtype kType, ub4 kNullable>
  static constexpr Fn Kernel() {
    return &vxlmpr_ibc::WalkBody<vxlmpr_ibc::HashType<kHtype>, vxlmpr_ibc::IndexType<kIdxtype>,
                                 vxlmpr_ibc::AgreeOf<kType>, kNullable != 0, 0>;
  }
};

// Folds the position of v in an axis's values into *index, row-major as the table lays it out.
template <class Axis>
bool Locate(const Axis &axis, ub4 v, size_t *index) {
  size_t p = 0;
  while (p < axis.values.size() && static_cast<ub4>(axis.values[p]) != v) ++p;
  if (p == axis.values.size()) return false;
  *index = *index * axis.values.size() + p;
  return true;
}

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(ibc_probe_walk, WalkFamily, 300)

vxlmpr_ibc_probe_walk_fp vxlmpr_ibc_probe_walk_plain_fp_get(ub4 htype, ub4 idxtype,
                                                            vxlmpr_dtype keytype, ub4 nullable) {
  const auto &[h, i, k, n] = PlainWalkFamily::kAxes;
  size_t index = 0;
  if (!(Locate(h, htype, &index) && Locate(i, idxtype, &index) &&
        Locate(k, static_cast<ub4>(keytype), &index) && Locate(n, nullable, &index)))
    return nullptr;
  return vxlmpr_fw::kTable<PlainWalkFamily>[index];
}

vxlmpr_ibc_probe_walk_fp vxlmpr_ibc_probe_walk_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 htype,
                                                      ub4 idxtype, vxlmpr_dtype keytype,
                                                      ub4 nullable) {
  return vxlmpr_fw::Get<WalkFamily>(pr_ctx, htype, idxtype, keytype, nullable);
}
