// The kernels of the join hash table: inserting build rows into the chained table, the first
// and the next lookup of a probe tile, and a chain walk that no operator uses.
//
// Table layout (index width w = 1, 2 or 4 bytes; all ones of that width is the end marker and
// never a row number): the bucket array holds per bucket the row inserted last into it, the
// next array per row the row inserted into the same bucket before it, so a chain lists its
// bucket's rows newest first. The bucket of hash h is (h AND mask) >> shift: for 8-byte hashes
// (and when building from 4-byte ones) in 64 bits with the shift taken modulo 64, cut to 32
// bits; for the 4-byte probe in 32 bits with the shift taken modulo 32. For a mask that is a
// run of ones starting at bit shift (vxlmpr_ibc_check_table accepts only those) build and probe
// agree.
//
// Axes: htype 0 (4-byte hashes, "ub4" in names) and 1 (8-byte, "ub8"); idxtype 0, 1, 2 (1-, 2-,
// 4-byte row numbers, "ub1", "ub2", "ub4"). A value not listed gives a NULL kernel.
//
// Kernels keep no state, allocate nothing and run on the calling operator's core.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/join_args.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"

typedef struct vxlmpr_ibc_build_args {
  void *inhashedkey_vxlmpr_ibc_build_args_t;  // nrows hashes of the kernel's width
  void *next_vxlmpr_ibc_build_args_t;
  void *bucket_vxlmpr_ibc_build_args_t;
  ub1 shift_vxlmpr_ibc_build_args_t;
  ub8 mask_vxlmpr_ibc_build_args_t;
  ub4 nrows_vxlmpr_ibc_build_args_t;
  ub4 firstrow_vxlmpr_ibc_build_args_t;  // row number of the first row inserted
} vxlmpr_ibc_build_args_t;
typedef ub1 (*vxlmpr_ibc_build_fp)(vxlmpr_ibc_build_args_t *args);

#define VXLMPR_IBC_DEFINE_PAIR_ARGS(fam)                            \
  typedef struct vxlmpr_##fam##_args {                              \
    vxlmqxop_join_probe_args_t *prb_args_vxlmpr_##fam##_args_t;     \
    vxlmqxop_join_primitive_args_t *pri_args_vxlmpr_##fam##_args_t; \
  } vxlmpr_##fam##_args_t;                                          \
  typedef ub1 (*vxlmpr_##fam##_fp)(vxlmpr_##fam##_args_t * args);

VXLMPR_IBC_DEFINE_PAIR_ARGS(ibc_probe_htlookup1)
VXLMPR_IBC_DEFINE_PAIR_ARGS(ibc_probe_htlookupnext)
VXLMPR_IBC_DEFINE_PAIR_ARGS(ibc_htblanalyze)

struct vxlmpr_ibc_build_ctx {
  ub4 *htype_vxlmpr_ibc_build_ctx;
  ub4 *idxtype_vxlmpr_ibc_build_ctx;
  vxlmpr_ibc_build_fp *fp_vxlmpr_ibc_build_ctx;
};
struct vxlmpr_ibc_probe_htlookup1_ctx {
  ub4 *htype_vxlmpr_ibc_probe_htlookup1_ctx;
  ub4 *idxtype_vxlmpr_ibc_probe_htlookup1_ctx;
  vxlmpr_ibc_probe_htlookup1_fp *fp_vxlmpr_ibc_probe_htlookup1_ctx;
};
struct vxlmpr_ibc_probe_htlookupnext_ctx {
  ub4 *idxtype_vxlmpr_ibc_probe_htlookupnext_ctx;
  vxlmpr_ibc_probe_htlookupnext_fp *fp_vxlmpr_ibc_probe_htlookupnext_ctx;
};
struct vxlmpr_ibc_htblanalyze_ctx {
  ub4 *htype_vxlmpr_ibc_htblanalyze_ctx;
  ub4 *idxtype_vxlmpr_ibc_htblanalyze_ctx;
  vxlmpr_ibc_htblanalyze_fp *fp_vxlmpr_ibc_htblanalyze_ctx;
};

// Build: links rows firstrow .. firstrow + nrows - 1 into the table, each at the head of its
// bucket's chain (next[row] = bucket[b]; bucket[b] = row). Reads no next entry. A run whose
// last row number would reach the end marker (firstrow + nrows > 2^(8w) - 1) would wrap row
// numbers and link chains into cycles: it inserts nothing and returns VXLMPR_DTYPE_RET_ERROR.
vxlmpr_ibc_build_fp vxlmpr_ibc_build_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 htype, ub4 idxtype);
// First lookup: every probe row's hit position becomes its bucket's head; matches lists the
// rows whose bucket is not empty, nummatches their count.
vxlmpr_ibc_probe_htlookup1_fp vxlmpr_ibc_probe_htlookup1_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                ub4 htype, ub4 idxtype);
// Next lookup: every listed row moves one element along its chain; rows whose chain ended
// leave the list (in place, order kept).
vxlmpr_ibc_probe_htlookupnext_fp vxlmpr_ibc_probe_htlookupnext_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                      ub4 idxtype);
// Walks every chain of the table named by the probe record (buckets 0 .. mask >> shift, in
// the probe's arithmetic) and records nothing. Trusts the table to be free of cycles, which the
// build kernels guarantee.
vxlmpr_ibc_htblanalyze_fp vxlmpr_ibc_htblanalyze_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 htype,
                                                        ub4 idxtype);

// The instances of the overflow table (8-byte hashes, 4-byte row numbers), called by name.
ub1 vxlmpr_ibc_build_ub8_ub4(vxlmpr_ibc_build_args_t *args);
ub1 vxlmpr_ibc_probe_htlookup1_ub8_ub4(vxlmpr_ibc_probe_htlookup1_args_t *args);
ub1 vxlmpr_ibc_probe_htlookupnext_ub4(vxlmpr_ibc_probe_htlookupnext_args_t *args);

// The set-up check of a table's geometry that the join operators run before using mask and
// shift from a plan: hash_width 4 or 8, shift below 64, mask = (2^k - 1) << shift for some
// k <= 32 (k = 0: one bucket) and at least 2^k buckets. Then every bucket index that build and
// probe compute lies in the bucket array. VXLMPR_DTYPE_RET_OK, else VXLMPR_DTYPE_RET_ERROR.
ub1 vxlmpr_ibc_check_table(ub8 mask, ub1 shift, ub4 hash_width, ub8 nbuckets);

// The mask and shift of a table whose bucket takes `bits` bits of the hash from bit `stbitpos`
// down from the top: mask = (2^bits - 1) << shift, shift = 64 - stbitpos - bits. Without radix
// bits every hash lands in bucket 0 whatever the shift, which is then 0 (64 would be outside
// every shift the kernels and vxlmpr_ibc_check_table take). VXLMPR_DTYPE_RET_ERROR when the bits
// lie outside a 64-bit hash or are more than 32.
ub1 vxlmpr_ibc_radix_geometry(ub4 stbitpos, ub4 bits, ub8 *mask, ub1 *shift);
