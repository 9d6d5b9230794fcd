// Row steps and bodies of the join hash-table kernels (kernels/join/hash_join.h). The steps are
// small value functors so that the projection and analysis kernels reuse the same index
// arithmetic and chain walk as build and lookup.
#pragma once

#include <limits>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/unaligned.h"
#include "kernels/join/hash_join.h"

namespace vxlmpr_ibc {

// Axis values to C types: htype 0/1 are 4-/8-byte hashes, idxtype 0/1/2 are 1-/2-/4-byte rows.
template <ub4 kHtype>
using HashType = std::conditional_t<kHtype == 0, ub4, ub8>;
template <ub4 kIdxtype>
using IndexType =
    std::conditional_t<kIdxtype == 0, ub1, std::conditional_t<kIdxtype == 1, ub2, ub4>>;

inline constexpr std::array<ub4, 2> kHtypes{0, 1};
inline constexpr std::array<ub4, 3> kIdxtypes{0, 1, 2};

// The end marker of a chain and of an empty bucket.
template <class I>
inline constexpr I kEnd = std::numeric_limits<I>::max();

// Bucket of a hash when building: widened to 64 bits, shift modulo 64, cut to 32 bits.
struct BuildBucket {
  ub8 mask;
  unsigned shift;
  BuildBucket(ub8 m, ub1 s) : mask(m), shift(s & 63u) {}
  template <class H>
  ub4 operator()(H h) const {
    return static_cast<ub4>((static_cast<ub8>(h) & mask) >> shift);
  }
};

// Bucket of a hash when probing: 4-byte hashes in 32 bits (low mask bits, shift modulo 32),
// 8-byte ones as at build.
template <class H>
struct ProbeBucket : BuildBucket {
  using BuildBucket::BuildBucket;
};
template <>
struct ProbeBucket<ub4> {
  ub4 mask;
  unsigned shift;
  ProbeBucket(ub8 m, ub1 s) : mask(static_cast<ub4>(m)), shift(s & 31u) {}
  ub4 operator()(ub4 h) const { return (h & mask) >> shift; }
};

// One element along a chain.
template <class I>
struct ChainStep {
  const ub1 *next;
  I operator()(I row) const { return vxlmpr_mem::Load<I>(next + size_t{row} * sizeof(I)); }
};

// Branch-free list compaction: the row is stored every time, the end advances by keep (0/1).
struct AppendIf {
  vxlmqxop_tilesize_t *list;
  ub4 n = 0;
  void operator()(vxlmqxop_tilesize_t row, bool keep) {
    list[n] = row;
    n += keep ? 1u : 0u;
  }
};

template <class H, class I>
ub1 BuildBody(vxlmpr_ibc_build_args_t *a) {
  const ub4 nrows = a->nrows_vxlmpr_ibc_build_args_t;
  const ub4 first = a->firstrow_vxlmpr_ibc_build_args_t;
  // The last row number, first + nrows - 1, must stay below the end marker.
  if (ub8{first} + nrows > ub8{kEnd<I>}) return VXLMPR_DTYPE_RET_ERROR;
  const auto *hashes = static_cast<const ub1 *>(a->inhashedkey_vxlmpr_ibc_build_args_t);
  auto *next = static_cast<ub1 *>(a->next_vxlmpr_ibc_build_args_t);
  auto *bucket = static_cast<ub1 *>(a->bucket_vxlmpr_ibc_build_args_t);
  const BuildBucket bucket_of(a->mask_vxlmpr_ibc_build_args_t, a->shift_vxlmpr_ibc_build_args_t);
  for (ub4 i = 0; i < nrows; ++i) {
    const ub4 b = bucket_of(vxlmpr_mem::Load<H>(hashes + size_t{i} * sizeof(H)));
    const I row = static_cast<I>(first + i);
    ub1 *head = bucket + size_t{b} * sizeof(I);
    vxlmpr_mem::Store<I>(next + size_t{row} * sizeof(I), vxlmpr_mem::Load<I>(head));
    vxlmpr_mem::Store<I>(head, row);
  }
  return VXLMPR_DTYPE_RET_OK;
}

template <class H, class I>
ub1 Lookup1Body(vxlmpr_ibc_probe_htlookup1_args_t *a) {
  const vxlmqxop_join_probe_args_t *prb = a->prb_args_vxlmpr_ibc_probe_htlookup1_args_t;
  vxlmqxop_join_primitive_args_t *pri = a->pri_args_vxlmpr_ibc_probe_htlookup1_args_t;
  const ub4 n = pri->numinputrows_vxlmqxop_join_primitive_args_t;
  const auto *hashes = static_cast<const ub1 *>(prb->hashed_keys_probe_vxlmqxop_join_probe_args_t);
  const auto *bucket = static_cast<const ub1 *>(prb->bucket_vxlmqxop_join_probe_args_t);
  auto *hits = static_cast<ub1 *>(pri->hit_positions_vxlmqxop_join_primitive_args_t);
  const ProbeBucket<H> bucket_of(prb->mask_vxlmqxop_join_probe_args_t,
                                 prb->shift_vxlmqxop_join_probe_args_t);
  AppendIf out{pri->matches_vxlmqxop_join_primitive_args_t};
  for (ub4 r = 0; r < n; ++r) {
    const ub4 b = bucket_of(vxlmpr_mem::Load<H>(hashes + size_t{r} * sizeof(H)));
    const I hit = vxlmpr_mem::Load<I>(bucket + size_t{b} * sizeof(I));
    vxlmpr_mem::Store<I>(hits + size_t{r} * sizeof(I), hit);
    out(static_cast<vxlmqxop_tilesize_t>(r), hit != kEnd<I>);
  }
  pri->nummatches_vxlmqxop_join_primitive_args_t = static_cast<vxlmqxop_tilesize_t>(out.n);
  return VXLMPR_DTYPE_RET_OK;
}

template <class I>
ub1 LookupNextBody(vxlmpr_ibc_probe_htlookupnext_args_t *a) {
  const vxlmqxop_join_probe_args_t *prb = a->prb_args_vxlmpr_ibc_probe_htlookupnext_args_t;
  vxlmqxop_join_primitive_args_t *pri = a->pri_args_vxlmpr_ibc_probe_htlookupnext_args_t;
  const ub4 m = pri->nummatches_vxlmqxop_join_primitive_args_t;
  vxlmqxop_tilesize_t *matches = pri->matches_vxlmqxop_join_primitive_args_t;
  auto *hits = static_cast<ub1 *>(pri->hit_positions_vxlmqxop_join_primitive_args_t);
  const ChainStep<I> step{static_cast<const ub1 *>(prb->next_vxlmqxop_join_probe_args_t)};
  // Compacts in place: the write position never passes the read position.
  AppendIf out{matches};
  for (ub4 i = 0; i < m; ++i) {
    const vxlmqxop_tilesize_t r = matches[i];
    ub1 *hit = hits + size_t{r} * sizeof(I);
    const I h = step(vxlmpr_mem::Load<I>(hit));
    vxlmpr_mem::Store<I>(hit, h);
    out(r, h != kEnd<I>);
  }
  pri->nummatches_vxlmqxop_join_primitive_args_t = static_cast<vxlmqxop_tilesize_t>(out.n);
  return VXLMPR_DTYPE_RET_OK;
}

template <class H, class I>
ub1 AnalyzeBody(vxlmpr_ibc_htblanalyze_args_t *a) {
  const vxlmqxop_join_probe_args_t *prb = a->prb_args_vxlmpr_ibc_htblanalyze_args_t;
  const auto *bucket = static_cast<const ub1 *>(prb->bucket_vxlmqxop_join_probe_args_t);
  const ChainStep<I> step{static_cast<const ub1 *>(prb->next_vxlmqxop_join_probe_args_t)};
  // The last bucket is the bucket of the all-ones hash; the count wraps to 0 at 2^32.
  const ub4 count = ProbeBucket<H>(prb->mask_vxlmqxop_join_probe_args_t,
                                   prb->shift_vxlmqxop_join_probe_args_t)(~H{0}) +
                    1u;
  for (ub4 j = 0; j < count; ++j) {
    I e = vxlmpr_mem::Load<I>(bucket + size_t{j} * sizeof(I));
    while (e != kEnd<I>) e = step(e);
  }
  return VXLMPR_DTYPE_RET_OK;
}

}  // namespace vxlmpr_ibc
