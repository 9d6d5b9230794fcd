// The key compares of the hash-join probe: for every probe row listed in the candidate list,
// whether it agrees with its candidate build row on one key column, as one verdict byte (0 or
// 1) per probe row in do_keys_match. Three families over one value equality per key class:
//
//   vxlmpr_ibc_probe_keycmp          the first key column; writes every listed byte.
//   vxlmpr_ibc_probe_compkeycmp      key column jkeyidx (1 and up); ANDs into the byte.
//   vxlmpr_ibc_probe_semijoin_keycmp the last key column of a semi-join whose build rows join
//                                    at most once: an agreeing pair claims its build row in the
//                                    first-match bit vector and joins only if it was unclaimed.
//
// Values agree by the key type: integers and subcode-less dictionary codes by their bits
// (signed and unsigned alike), dictionary records by their code (subcode ignored), FLOAT and
// DOUBLE by IEEE equality (-0.0 equals +0.0, a NaN equals nothing), DSB16 and DSB32 by their
// words (the exponent is not read), padded strings by the probe column's collation, where a
// slot whose length does not fit it (the all-ones NULL length among them) agrees with nothing
// and is never read past its length field.
//
// NULL rules: EQ never lets a NULL agree; NSEQ lets NULL agree with NULL; the kernels with
// nullable FALSE read no NULL vector (NSEQ FALSE is the EQ FALSE kernel). The first-key family
// also has TRUE (every listed row gets 1, nothing else is read).
//
// Axes: opt (EQ, NSEQ, and TRUE for the first key), idxtype 0/1/2 (1-, 2-, 4-byte build row
// numbers in hit_positions), keytype (29 types, FLOAT and DOUBLE before the decimals, padded
// strings last), nullable 0/1. A value not listed gives a NULL kernel.
//
// A padded-string kernel whose probe column names a collation the node does not know sets the
// byte of every listed row to 0 (nothing joins, no build row is claimed) and returns
// VXLMPR_DTYPE_RET_ERROR, which the probe operator folds into the query's status. Every other
// call returns VXLMPR_DTYPE_RET_OK.
//
// A fourth family, vxlmpr_ibc_probe_walk, walks whole chains for a single key (see below).
//
// Kernels keep no state, allocate nothing and run on the calling operator's core.
#pragma once

#include "kernel_framework/tile_column.h"
#include "kernels/join/hash_join.h"

VXLMPR_IBC_DEFINE_PAIR_ARGS(ibc_probe_keycmp)
VXLMPR_IBC_DEFINE_PAIR_ARGS(ibc_probe_compkeycmp)
VXLMPR_IBC_DEFINE_PAIR_ARGS(ibc_probe_semijoin_keycmp)

struct vxlmpr_ibc_probe_keycmp_ctx {
  vxloqc_opt_type *opt_vxlmpr_ibc_probe_keycmp_ctx;
  ub4 *idxtype_vxlmpr_ibc_probe_keycmp_ctx;
  vxlmpr_dtype *keytype_vxlmpr_ibc_probe_keycmp_ctx;
  ub4 *nullable_vxlmpr_ibc_probe_keycmp_ctx;
  vxlmpr_ibc_probe_keycmp_fp *fp_vxlmpr_ibc_probe_keycmp_ctx;
};
struct vxlmpr_ibc_probe_compkeycmp_ctx {
  vxloqc_opt_type *opt_vxlmpr_ibc_probe_compkeycmp_ctx;
  ub4 *idxtype_vxlmpr_ibc_probe_compkeycmp_ctx;
  vxlmpr_dtype *keytype_vxlmpr_ibc_probe_compkeycmp_ctx;
  ub4 *nullable_vxlmpr_ibc_probe_compkeycmp_ctx;
  vxlmpr_ibc_probe_compkeycmp_fp *fp_vxlmpr_ibc_probe_compkeycmp_ctx;
};
struct vxlmpr_ibc_probe_semijoin_keycmp_ctx {
  ub4 *idxtype_vxlmpr_ibc_probe_semijoin_keycmp_ctx;
  vxlmpr_dtype *keytype_vxlmpr_ibc_probe_semijoin_keycmp_ctx;
  ub4 *nullable_vxlmpr_ibc_probe_semijoin_keycmp_ctx;
  vxlmpr_ibc_probe_semijoin_keycmp_fp *fp_vxlmpr_ibc_probe_semijoin_keycmp_ctx;
};

// First key column (key number 0): do_keys_match[r] = verdict for every listed r.
vxlmpr_ibc_probe_keycmp_fp vxlmpr_ibc_probe_keycmp_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                          vxloqc_opt_type opt, ub4 idxtype,
                                                          vxlmpr_dtype keytype, ub4 nullable);
// Key column jkeyidx: do_keys_match[r] &= verdict for every listed r. Under NSEQ a row NULL
// on both sides keeps its byte.
vxlmpr_ibc_probe_compkeycmp_fp vxlmpr_ibc_probe_compkeycmp_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                  vxloqc_opt_type opt, ub4 idxtype,
                                                                  vxlmpr_dtype keytype,
                                                                  ub4 nullable);
// Key column jkeyidx (0 for a single key, else the last) under EQ, listed rows in order: a row
// whose byte an earlier key column left 0 stays 0 (jkeyidx above 0); otherwise a NULL key
// (nullable TRUE) or values that differ give 0; an agreeing row clears its bit in the right
// semi outer bitmap when there is one, then claims build row build_overflow_offset + h in the
// first-match bit vector: 1 if it was unclaimed (the bit is set), else 0.
vxlmpr_ibc_probe_semijoin_keycmp_fp vxlmpr_ibc_probe_semijoin_keycmp_fp_get(
    const vxlmpr_ctx_t *pr_ctx, ub4 idxtype, vxlmpr_dtype keytype, ub4 nullable);

// The claim of a pair of probe row a and build row h that agrees on every key column: a's bit
// in the right semi outer bitmap (when there is one) cleared, then build row
// build_overflow_offset + h claimed in the first-match bit vector; the verdict byte of a is 1
// only if the row was unclaimed. The semi-join compare claims through it; so does the probe
// operator after a NULL-safe compare, which the semi-join compare (plain equality) is not.
inline void vxlmpr_ibc_probe_semijoin_claim(const vxlmqxop_join_probe_args_t *prb,
                                            const vxlmqxop_join_primitive_args_t *pri, ub4 a, ub4 h,
                                            ub1 *verdict) {
  ub1 *unmatched = prb->right_semi_outerjoin_bitmap_vxlmqxop_ibc_probe_args_t;
  if (unmatched != nullptr) vxlmqxra2_bv_bitclear_forwards(unmatched, a);
  ub1 *claimed = prb->firstmatch_bitvector_vxlmqxop_join_probe_args_t;
  const ub4 bit = pri->build_overflow_offset_vxlmqxop_join_primitive_args_t + h;
  const ub1 taken = vxlmqxra2_bv_bittest_forwards(claimed, bit);
  vxlmqxra2_bv_bitorval_forwards(claimed, bit, 1);
  verdict[a] = static_cast<ub1>(taken ^ 1);
}

// The whole-chain walk of a probe on one key column under EQ (key number 0): for each probe
// row from `row` on, its chain from the bucket of its hash (or, for the first row, from
// element `at` when that is not all ones), newest first, each build row compared by value
// with the probe row; every agreeing pair goes to the pair lists, probe row in probe_rows,
// build row (idxtype width) in build_rows. With nullable TRUE a NULL key on either side joins
// nothing; with FALSE no NULL vector is read. The walk stops when `capacity` pairs are
// listed or `steps` chain elements visited (at least one) and the chain goes on, leaving in
// `row` and `at` where the next call continues; after the last row `row` is nrows and `at`
// all ones. npairs: pairs listed by this call. The step bound lets the caller check in along
// chains that list few pairs (rows that all miss).
// Axes: htype 0/1, idxtype 0/1/2, keytype (the fixed-width tile types of the first-key
// family, without the padded strings), nullable 0/1.
typedef struct vxlmpr_ibc_probe_walk_args {
  const vxlmqxop_join_probe_args_t *prb_args_vxlmpr_ibc_probe_walk_args_t;
  ub4 nrows_vxlmpr_ibc_probe_walk_args_t;
  ub4 row_vxlmpr_ibc_probe_walk_args_t;
  ub4 at_vxlmpr_ibc_probe_walk_args_t;
  ub4 capacity_vxlmpr_ibc_probe_walk_args_t;
  ub4 steps_vxlmpr_ibc_probe_walk_args_t;
  vxlmqxop_tilesize_t *probe_rows_vxlmpr_ibc_probe_walk_args_t;
  void *build_rows_vxlmpr_ibc_probe_walk_args_t;
  ub4 npairs_vxlmpr_ibc_probe_walk_args_t;
} vxlmpr_ibc_probe_walk_args_t;
typedef ub1 (*vxlmpr_ibc_probe_walk_fp)(vxlmpr_ibc_probe_walk_args_t *args);

struct vxlmpr_ibc_probe_walk_ctx {
  ub4 *htype_vxlmpr_ibc_probe_walk_ctx;
  ub4 *idxtype_vxlmpr_ibc_probe_walk_ctx;
  vxlmpr_dtype *keytype_vxlmpr_ibc_probe_walk_ctx;
  ub4 *nullable_vxlmpr_ibc_probe_walk_ctx;
  vxlmpr_ibc_probe_walk_fp *fp_vxlmpr_ibc_probe_walk_ctx;
};

// NULL for a value not listed or a registry without the family.
vxlmpr_ibc_probe_walk_fp vxlmpr_ibc_probe_walk_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 htype,
                                                      ub4 idxtype, vxlmpr_dtype keytype,
                                                      ub4 nullable);
