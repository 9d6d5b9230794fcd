// The family vxlmpr_hash_wyhash64: fixed-width values folded into an 8-byte wyhash64 hash.
#include "operators/hash_kernels_body.h"

#define VXLMPR_HASH_DEFINE(T)                                                                     \
  ub1 vxlmpr_hash_wyhash64_VXLMPR_DTYPE_##T(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol,          \
                                            ub4 nrows) {                                          \
    return vxlmpr_hash::FixedBody<vxlmpr_hash::WyHash, VXLMPR_DTYPE_##T>(hashcol, valcol, nrows); \
  }
VXLMPR_HASH_FIXED_TYPES(VXLMPR_HASH_DEFINE)
#undef VXLMPR_HASH_DEFINE

namespace {

constexpr std::array<vxlmpr_hash_wyhash64_fp, 23> kNamed{
#define VXLMPR_HASH_ENTRY(T) &vxlmpr_hash_wyhash64_VXLMPR_DTYPE_##T,
    VXLMPR_HASH_FIXED_TYPES(VXLMPR_HASH_ENTRY)
#undef VXLMPR_HASH_ENTRY
};

struct HashWyhash64Family {
  using Record = vxlmpr_hash_wyhash64_ctx_t;
  using Fn = vxlmpr_hash_wyhash64_fp;
  static constexpr const char *kName = "vxlmpr_hash_wyhash64";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_hash_wyhash64_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_hash_wyhash64_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::datatype_vxlmpr_hash_wyhash64_ctx,
                                 std::array<ub4, 23>{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                     12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}}};
  template <ub4 kPos>
  static constexpr Fn Kernel() {
    return kNamed[kPos];
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(hash_wyhash64, HashWyhash64Family, 23)

vxlmpr_hash_wyhash64_fp vxlmpr_hash_wyhash64_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 datatype) {
  return vxlmpr_fw::Get<HashWyhash64Family>(pr_ctx, datatype);
}
