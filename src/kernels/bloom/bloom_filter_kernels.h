// Bloom-filter kernels: the build kernel sets one filter bit per row, the apply kernel clears
// the row bit of every row whose filter bit is clear. One call per hash function and tile.
//
// Filter of F bits: bit b is bit b & 7 of byte b >> 3. Row bit vector: forward, row i is bit
// i & 7 of byte i >> 3, 1 passes. Bit index of a row with 32-bit hash h: (h AND mask) >>
// shift, masked first, in 32 bits (the kernels take the shift modulo 32).
//
// Each family has one axis, htype, with the single value 0 (4-byte hashes). The operators call
// vxlmpr_bf_build_ub4 and vxlmpr_bf_apply_ub4 by name, after vxlmpr_bf_hash_params has
// accepted the plan's filter size and hash function.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"

typedef struct vxlmpr_bf_build_args {
  void *inhashedkey_vxlmpr_bf_build_args_t;  // ub4 per row
  void *bloomfilter_vxlmpr_bf_build_args_t;
  ub1 shift_vxlmpr_bf_build_args_t;
  ub4 mask_vxlmpr_bf_build_args_t;
  ub4 nrows_vxlmpr_bf_build_args_t;
} vxlmpr_bf_build_args_t;
typedef ub1 (*vxlmpr_bf_build_fp)(vxlmpr_bf_build_args_t *args);

typedef struct vxlmpr_bf_apply_args {
  void *inhashedkey_vxlmpr_bf_apply_args_t;  // ub4 per row
  void *bloomfilter_vxlmpr_bf_apply_args_t;
  void *outbv_vxlmpr_bf_apply_args_t;
  ub1 shift_vxlmpr_bf_apply_args_t;
  ub4 mask_vxlmpr_bf_apply_args_t;
  ub4 nrows_vxlmpr_bf_apply_args_t;
} vxlmpr_bf_apply_args_t;
typedef ub1 (*vxlmpr_bf_apply_fp)(vxlmpr_bf_apply_args_t *args);

struct vxlmpr_bf_build_ctx {
  ub4 *htype_vxlmpr_bf_build_ctx;
  vxlmpr_bf_build_fp *fp_vxlmpr_bf_build_ctx;
};
struct vxlmpr_bf_apply_ctx {
  ub4 *htype_vxlmpr_bf_apply_ctx;
  vxlmpr_bf_apply_fp *fp_vxlmpr_bf_apply_ctx;
};

// Hash-function descriptors built from the plan.
typedef enum vxlmpr_hash_type {
  VXLMPR_HASH_TYPE_RADIX = 1,
  VXLMPR_HASH_TYPE_MOD = 2
} vxlmpr_hash_type_t;
typedef struct vxlmpr_hash_args {
  vxlmpr_hash_type_t type_vxlmpr_hash_args;
} vxlmpr_hash_args_t;
typedef struct vxlmpr_radixhash_args {
  vxlmpr_hash_args_t base_vxlmpr_radixhash_args;
  ub1 lowbitpos_vxlmpr_radixhash_args;
  ub1 numbits_vxlmpr_radixhash_args;
} vxlmpr_radixhash_args_t;

// Sets filter bit (h AND mask) >> shift of every row; never clears a bit.
ub1 vxlmpr_bf_build_ub4(vxlmpr_bf_build_args_t *args);
// Row bit i becomes its old value AND the row's filter bit; rows at or past nrows untouched.
ub1 vxlmpr_bf_apply_ub4(vxlmpr_bf_apply_args_t *args);

vxlmpr_bf_build_fp vxlmpr_bf_build_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 htype);
vxlmpr_bf_apply_fp vxlmpr_bf_apply_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 htype);

// The check the bloom-filter operators run at open: the filter size fbits is a positive
// multiple of 8, the hash function of a known type, and every bit index it can produce below
// fbits. RADIX: mask 2^numbits - 1 (numbits <= 32; all 32 bits for 32), shift lowbitpos < 32.
// MOD: mask fbits - 1, shift 0. On success stores mask and shift and returns
// VXLMPR_DTYPE_RET_OK; else VXLMPR_DTYPE_RET_ERROR, nothing stored.
ub1 vxlmpr_bf_hash_params(const vxlmpr_hash_args_t *fn, ub4 fbits, ub4 *mask, ub1 *shift);
