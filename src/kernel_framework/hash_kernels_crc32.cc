// The family vxlmpr_hash_crc32: fixed-width values folded into a 4-byte CRC-32C hash.
#include "kernel_framework/hash_kernels_body.h"

#define VXLMPR_HASH_FIXED_KERNEL_hash_crc32(T)                                                     \
  ub1 vxlmpr_hash_crc32_VXLMPR_DTYPE_##T(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 nrows) { \
    return vxlmpr_hash::FixedBody<vxlmpr_hash::Crc32Hash, VXLMPR_DTYPE_##T>(hashcol, valcol,       \
                                                                            nrows);                \
  }                                                                                                \
  ub1 vxlmpr_hash_crc32_first_VXLMPR_DTYPE_##T(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol,        \
                                               ub4 nrows) {                                        \
    return vxlmpr_hash::FixedBody<vxlmpr_hash::Crc32Hash, VXLMPR_DTYPE_##T, true, true>(           \
        hashcol, valcol, nrows);                                                                   \
  }
#define VXLMPR_HASH_FIXED_ENTRY_hash_crc32(T) &vxlmpr_hash_crc32_VXLMPR_DTYPE_##T,

VXLMPR_HASH_FIXED_FAMILY(hash_crc32)
