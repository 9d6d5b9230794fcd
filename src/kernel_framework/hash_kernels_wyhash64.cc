// The family vxlmpr_hash_wyhash64: fixed-width values folded into an 8-byte wyhash64 hash.
#include "kernel_framework/hash_kernels_body.h"

#define VXLMPR_HASH_FIXED_KERNEL_hash_wyhash64(T)                                                 \
  ub1 vxlmpr_hash_wyhash64_VXLMPR_DTYPE_##T(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol,          \
                                            ub4 nrows) {                                          \
    return vxlmpr_hash::FixedBody<vxlmpr_hash::WyHash, VXLMPR_DTYPE_##T>(hashcol, valcol, nrows); \
  }                                                                                               \
  ub1 vxlmpr_hash_wyhash64_first_VXLMPR_DTYPE_##T(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol,    \
                                                  ub4 nrows) {                                    \
    return vxlmpr_hash::FixedBody<vxlmpr_hash::WyHash, VXLMPR_DTYPE_##T, true, true>(             \
        hashcol, valcol, nrows);                                                                  \
  }
#define VXLMPR_HASH_FIXED_ENTRY_hash_wyhash64(T) &vxlmpr_hash_wyhash64_VXLMPR_DTYPE_##T,

VXLMPR_HASH_FIXED_FAMILY(hash_wyhash64)
