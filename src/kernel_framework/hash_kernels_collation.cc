// The family vxlmpr_hash_collation: padded-string slots hashed through their collation weight
// string. datatype positions 0 to 3 are 1-, 2-, 4- and 8-byte length prefixes; hashtype 0 is
// the 4-byte CRC-32C hash, 1 the 8-byte wyhash64 hash.
#include "kernel_framework/hash_kernels_body.h"

#define VXLMPR_HASH_DEFINE(L, LenT)                                                               \
  ub1 vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_##L##_VXLMPR_DTYPE_UB4(                     \
      vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 nrows, ub1 *wstrbuf, ub8 wstrbuf_size) {   \
    return vxlmpr_hash::CollationBody<vxlmpr_hash::Crc32Hash, LenT>(hashcol, valcol, nrows,       \
                                                                    wstrbuf, wstrbuf_size);       \
  }                                                                                               \
  ub1 vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_##L##_VXLMPR_DTYPE_UB8(                     \
      vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 nrows, ub1 *wstrbuf, ub8 wstrbuf_size) {   \
    return vxlmpr_hash::CollationBody<vxlmpr_hash::WyHash, LenT>(hashcol, valcol, nrows, wstrbuf, \
                                                                 wstrbuf_size);                   \
  }
VXLMPR_HASH_DEFINE(UB1, ub1)
VXLMPR_HASH_DEFINE(UB2, ub2)
VXLMPR_HASH_DEFINE(UB4, ub4)
VXLMPR_HASH_DEFINE(UB8, ub8)
#undef VXLMPR_HASH_DEFINE

#define VXLMPR_HASH_DEFINE_VARLEN(fam, Policy, L)                                           \
  ub1 vxlmpr_hash_varlen_collation_##fam##_##L(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, \
                                               ub4 nrows, ub1 *wstrbuf, ub8 wstrbuf_size) { \
    return vxlmpr_hash::VarlenCollationBody<vxlmpr_hash::Policy, L>(hashcol, valcol, nrows, \
                                                                    wstrbuf, wstrbuf_size); \
  }
#define VXLMPR_HASH_DEFINE_VARLEN_BOTH(L) \
  VXLMPR_HASH_DEFINE_VARLEN(crc32, Crc32Hash, L) VXLMPR_HASH_DEFINE_VARLEN(wyhash64, WyHash, L)
VXLMPR_HASH_VARLEN_LENGTHS(VXLMPR_HASH_DEFINE_VARLEN_BOTH)
#undef VXLMPR_HASH_DEFINE_VARLEN_BOTH
#undef VXLMPR_HASH_DEFINE_VARLEN

namespace {

// [length width position][hash type]
constexpr vxlmpr_hash_collation_fp kNamed[4][2] = {
    {&vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB1_VXLMPR_DTYPE_UB4,
     &vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB1_VXLMPR_DTYPE_UB8},
    {&vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB2_VXLMPR_DTYPE_UB4,
     &vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB2_VXLMPR_DTYPE_UB8},
    {&vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB4_VXLMPR_DTYPE_UB4,
     &vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB4_VXLMPR_DTYPE_UB8},
    {&vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB8_VXLMPR_DTYPE_UB4,
     &vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB8_VXLMPR_DTYPE_UB8},
};

struct HashCollationFamily {
  using Record = vxlmpr_hash_collation_ctx_t;
  using Fn = vxlmpr_hash_collation_fp;
  static constexpr const char *kName = "vxlmpr_hash_collation";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_hash_collation_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_hash_collation_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::datatype_vxlmpr_hash_collation_ctx, std::array<ub4, 4>{0, 1, 2, 3}},
      vxlmpr_fw::Axis{&Record::hashtype_vxlmpr_hash_collation_ctx, std::array<ub4, 2>{0, 1}}};
  template <ub4 kLen, ub4 kHash>
  static constexpr Fn Kernel() {
    return kNamed[kLen][kHash];
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(hash_collation, HashCollationFamily, 8)

vxlmpr_hash_collation_fp vxlmpr_hash_collation_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 datatype,
                                                      ub4 hashtype) {
  return vxlmpr_fw::Get<HashCollationFamily>(pr_ctx, datatype, hashtype);
}
