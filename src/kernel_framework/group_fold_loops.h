// The group-by walk of the folding families: the rows a row list names folded each into the
// running value of its own bucket (a slot of a hash-table column), where the walk of
// kernel_framework/fold_loops.h folds every row of a tile into one running value. The per-entry step
// is the family's (the aggregation steps of kernels/aggregate_steps.h); the walk owns the list,
// the input's NULL bits and the buckets' NULL bits.
//
// Entries are taken strictly in list order: one list may name a bucket several times, and each
// entry meets the slot as the entries before it left it.
//
// Input NULL bits: row r is bit start + r of the input's backward NULL vector, formed in 64
// bits. Bucket NULL bits: bucket b is bit b of the hash-table column's vector (start index 0).
// A walk given bucket bits clears the bit of every bucket that a folded entry reaches, before
// the entry's step runs: with an input NULL vector a NULL row, or one that the step's
// admission refuses, leaves its bucket alone; without one every entry clears its bucket's
// bit, admitted or not, the same for every type pair.
//
// Requires: every listed row is a row of the input, every bucket of ht_pos_arr a slot of the
// column. Walks allocate nothing and touch only the buffers they are given.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/tile_column.h"
#include "kernel_framework/unaligned.h"

namespace vxlmpr_loop {

// Entries rows[0 .. n - 1]; the bucket of row r is buckets[r].
struct RowList {
  const ub2 *rows;
  const ub4 *buckets;
  ub4 n;
};

// Bucket b's NULL bit cleared. The bit is tested before it is written: after a group's first
// rows it is clear, and neighbouring buckets share a byte, so writing it for every entry would
// chain each write to the one before through that byte.
inline void ClearBucket(ub1 *bucket_nulls, ub4 b) {
  if (vxlmqxra2_bv_bittest(bucket_nulls, b)) [[unlikely]]
    vxlmqxra2_bv_bitclear(bucket_nulls, b);
}

// Every row is admitted.
struct AdmitAll {
  bool operator()(ub4) const { return true; }
};

// The running value of one bucket's slot of Running values (at any address), held while the
// bucket repeats. Rows of one group often come in runs (a key that follows the row order: a
// date, a band of values): each fold then reads the value the one before it left in a
// register, instead of loading the slot that fold has just stored and waiting for it. Another
// bucket writes the held value back first; Flush writes the last one.
template <class Running>
class HeldSlot {
 public:
  explicit HeldSlot(ub1 *slots) : slots_(slots) {}
  Running &At(ub4 b) {
    if (b != bucket_) {
      Flush();
      bucket_ = b;
      value_ = vxlmpr_mem::Load<Running>(Slot(b));
    }
    return value_;
  }
  void Flush() {
    if (bucket_ != kNone) vxlmpr_mem::Store(Slot(bucket_), value_);
  }

 private:
  static constexpr ub4 kNone = ~ub4{0};
  ub1 *Slot(ub4 b) const { return slots_ + size_t{b} * sizeof(Running); }
  ub1 *slots_;
  ub4 bucket_ = kNone;
  Running value_{};
};

// Whether a list's entries come in runs of one bucket: at least half of its first 32 entries
// have the bucket of the entry before them. Where they do not, holding a slot only adds a
// test to every fold.
inline bool InRuns(const ub2 *rows, const ub4 *buckets, ub4 n) {
  const ub4 m = n < 32 ? n : 32;
  ub4 same = 0;
  for (ub4 i = 1; i < m; ++i) same += buckets[rows[i]] == buckets[rows[i - 1]] ? 1 : 0;
  return m > 1 && 2 * same >= m;
}

// Calls step(r, b) for each entry i in order, r = rows[i] and b its bucket, skipping rows whose
// input NULL bit is 1 (in_nulls nullptr: none is NULL) and rows admit(r) refuses. bucket_nulls
// nullptr: no bucket bit is written.
template <class StepFn, class AdmitFn = AdmitAll>
inline void FoldListed(const ub1 *in_nulls, ub4 in_start, ub1 *bucket_nulls, RowList list,
                       StepFn &&step, AdmitFn &&admit = AdmitFn{}) {
  if (in_nulls == nullptr) {
    // Every entry's bucket bit is cleared, admitted or not; the steps read no other bucket's.
    if (bucket_nulls == nullptr) {
      for (ub4 i = 0; i < list.n; ++i) {
        const ub4 r = list.rows[i];
        if (admit(r)) step(r, list.buckets[r]);
      }
      return;
    }
    for (ub4 i = 0; i < list.n; ++i) {
      const ub4 r = list.rows[i], b = list.buckets[r];
      ClearBucket(bucket_nulls, b);
      if (admit(r)) step(r, b);
    }
    return;
  }
  for (ub4 i = 0; i < list.n; ++i) {
    const ub4 r = list.rows[i];
    if (vxlmqxra2_bv_bittest(in_nulls, ub8{in_start} + r) || !admit(r)) continue;
    const ub4 b = list.buckets[r];
    if (bucket_nulls != nullptr) vxlmqxra2_bv_bitclear(bucket_nulls, b);
    step(r, b);
  }
}

}  // namespace vxlmpr_loop
