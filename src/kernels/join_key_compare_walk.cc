// The whole-chain walk of a single-key probe under EQ, over the hash width, the row-number
// width, the fixed-width key type and whether NULL vectors are read.
#include "kernel_framework/kernel_table_get.h"
#include "kernels/join_key_compare_body.h"

namespace {

// The tile types up to the padded strings, which come last in the list.
constexpr size_t kFixedTypes = vxlmpr_fw::kTileDtypes.size() - 4;
constexpr auto kWalkKeyTypes = [] {
  std::array<vxlmpr_dtype, kFixedTypes> t{};
  for (size_t i = 0; i < kFixedTypes; ++i) t[i] = vxlmpr_fw::kTileDtypes[i];
  return t;
}();
static_assert(kWalkKeyTypes.back() == VXLMPR_DTYPE_DICT_8_4);

// The description's record: the axis lists and the kernel array, as a registry family's.
struct WalkRecord {
  ub4 *htype;
  ub4 *idxtype;
  vxlmpr_dtype *keytype;
  ub4 *nullable;
  vxlmpr_ibc_probe_walk_fp *fp;
};

struct WalkFamily {
  using Record = WalkRecord;
  using Fn = vxlmpr_ibc_probe_walk_fp;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::htype, vxlmpr_ibc::kHtypes},
      vxlmpr_fw::Axis{&Record::idxtype, vxlmpr_ibc::kIdxtypes},
      vxlmpr_fw::Axis{&Record::keytype, kWalkKeyTypes},
      vxlmpr_fw::Axis{&Record::nullable, vxlmpr_fw::kFlagAxis}};
  template <ub4 kHtype, ub4 kIdxtype, vxlmpr_dtype kType, ub4 kNullable>
  static constexpr Fn Kernel() {
    return &vxlmpr_ibc::WalkBody<vxlmpr_ibc::HashType<kHtype>, vxlmpr_ibc::IndexType<kIdxtype>,
                                 vxlmpr_ibc::AgreeOf<kType>, kNullable != 0>;
  }
};
static_assert(vxlmpr_fw::TableSize<WalkFamily>() == 300);

}  // namespace

vxlmpr_ibc_probe_walk_fp vxlmpr_ibc_probe_walk_fp_get(ub4 htype, ub4 idxtype, vxlmpr_dtype keytype,
                                                      ub4 nullable) {
  return vxlmpr_fw::TableGet<WalkFamily>(htype, idxtype, keytype, nullable);
}
