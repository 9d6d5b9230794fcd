// The group-by walk of the folding families: the rows a row list names folded each into the
// running value of its own bucket (a slot of a hash-table column), where the walk of
// kernel_framework/fold_loops.h folds every row of a tile into one running value. The per-entry
// step is the family's (the aggregation steps of kernels/aggregate/aggregate_steps.h); the walk
// owns the list, the input's NULL bits and the buckets' NULL bits.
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

#include <smmintrin.h>

#include <array>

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

// Rows 0 .. 65535 in order: its first n entries list every row of a tile of n rows. A list
// that is this array is walked without reading it (row i is entry i), and a kernel that reads
// a list entry by entry reads the right rows from it all the same.
extern const std::array<ub2, 65536> kIdentityRows;
inline bool IsIdentity(const ub2 *rows) {
  return rows == kIdentityRows.data();
}
// Entry i of a list, which is i itself when kIdentity (the list is kIdentityRows).
template <bool kIdentity>
inline ub4 EntryRow(const ub2 *rows, ub4 i) {
  if constexpr (kIdentity)
    return i;
  else
    return rows[i];
}

// Bucket b's NULL bit cleared. The bit is tested before it is written: after a group's first
// rows it is clear, and neighbouring buckets share a byte, so writing it for every entry would
// chain each write to the one before through that byte.
[[gnu::always_inline]] inline void ClearBucket(ub1 *bucket_nulls, ub4 b) {
  if (vxlmqxra2_bv_bittest(bucket_nulls, b)) [[unlikely]]
    vxlmqxra2_bv_bitclear(bucket_nulls, b);
}

// Whether any of buckets 0 .. m has its NULL bit set.
inline bool AnyBucketNullUpTo(const ub1 *bucket_nulls, ub4 m) {
  // Bit b is bit b & 7 of the byte b >> 3 places before the vector's end.
  const ub1 *end = bucket_nulls, *last = bucket_nulls - (m >> 3) - 1;
  if (*last & static_cast<ub1>((2u << (m & 7)) - 1)) return true;
  ub1 any = 0;
  for (const ub1 *p = last + 1; p < end; ++p) any |= *p;
  return any != 0;
}

// Whether any of buckets 0 .. m has its NULL bit set, m the highest of buckets[0 .. n - 1]: a
// walk whose every entry clears its bucket's bit has none to clear when none of these is set,
// the rule once a table's groups have had their first rows (groups take the table's rows in
// order, so the bits up to the highest bucket a tile reaches are few). Four buckets to a max.
inline bool AnyBucketNull(const ub1 *bucket_nulls, const ub4 *buckets, ub4 n) {
  if (n == 0) return false;
  __m128i top = _mm_setzero_si128();
  ub4 k = 0;
  for (; k + 4 <= n; k += 4)
    top = _mm_max_epu32(top, _mm_loadu_si128(reinterpret_cast<const __m128i *>(buckets + k)));
  top = _mm_max_epu32(top, _mm_shuffle_epi32(top, _MM_SHUFFLE(1, 0, 3, 2)));
  top = _mm_max_epu32(top, _mm_shuffle_epi32(top, _MM_SHUFFLE(2, 3, 0, 1)));
  ub4 m = static_cast<ub4>(_mm_cvtsi128_si32(top));
  for (; k < n; ++k) m = buckets[k] > m ? buckets[k] : m;
  return AnyBucketNullUpTo(bucket_nulls, m);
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

// Whether entries rows[0 .. n - 1] name consecutive rows, rows[0] first: eight entries to a
// compare.
inline bool ConsecutiveRows(const ub2 *rows, ub4 n) {
  if (n == 0) return true;
  const ub2 first = rows[0];
  if (ub4{first} + n - 1 > 0xFFFF) return false;
  __m128i want = _mm_add_epi16(_mm_set1_epi16(static_cast<short>(first)),
                               _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
  const __m128i eight = _mm_set1_epi16(8);
  __m128i off = _mm_setzero_si128();
  ub4 k = 0;
  for (; k + 8 <= n; k += 8) {
    off = _mm_or_si128(
        off, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rows + k)), want));
    want = _mm_add_epi16(want, eight);
  }
  ub4 rest = 0;
  for (; k < n; ++k) rest |= static_cast<ub4>(rows[k]) ^ (ub4{first} + k);
  return rest == 0 && _mm_testz_si128(off, off);
}

// The first of values from .. n - 1 of an array of T (1, 2, 4 or 8 bytes, at any alignment)
// not equal to v (n when none): sixteen bytes to a compare, each value equal when all its
// bytes are. Past the first sixteen bytes, kWide compares are made before a branch asks whether
// one of them differs (runs of hundreds of values pay one branch per 16 * kWide bytes, not one
// per sixteen); the compares of sixteen bytes then find the value within them. kWide 1 is the
// body of one compare a branch.
template <class T, ub4 kWide = 4>
inline ub4 ValueRunEnd(const ub1 *values, ub4 from, ub4 n, T v) {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
  static_assert(kWide >= 1);
  constexpr ub4 kPer = 16 / sizeof(T);
  __m128i want;
  if constexpr (sizeof(T) == 1)
    want = _mm_set1_epi8(static_cast<char>(v));
  else if constexpr (sizeof(T) == 2)
    want = _mm_set1_epi16(static_cast<short>(v));
  else if constexpr (sizeof(T) == 4)
    want = _mm_set1_epi32(static_cast<int>(v));
  else
    want = _mm_set1_epi64x(static_cast<long long>(v));
  const auto same_at = [&](ub4 k) {
    return _mm_cmpeq_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(values + size_t{k} * sizeof(T))), want);
  };
  const auto differs_at = [&](ub4 k, int same) {
    return k + static_cast<ub4>(__builtin_ctz(~same & 0xFFFF)) / static_cast<ub4>(sizeof(T));
  };
  ub4 k = from;
  if constexpr (kWide > 1) {
    // A short run ends in its first sixteen bytes, before the wide compares are paid for.
    if (k + kPer <= n) {
      const int same = _mm_movemask_epi8(same_at(k));
      if (same != 0xFFFF) return differs_at(k, same);
      k += kPer;
    }
    for (; k + kWide * kPer <= n; k += kWide * kPer) {
      __m128i all = same_at(k);
#pragma GCC unroll 8
      for (ub4 w = 1; w < kWide; w++) all = _mm_and_si128(all, same_at(k + w * kPer));
      if (_mm_movemask_epi8(all) != 0xFFFF) break;
    }
  }
  for (; k + kPer <= n; k += kPer) {
    const int same = _mm_movemask_epi8(same_at(k));
    if (same != 0xFFFF) return differs_at(k, same);
  }
  while (k < n && vxlmpr_mem::Load<T>(values + size_t{k} * sizeof(T)) == v) ++k;
  return k;
}

// The first of entries from .. n - 1 of a bucket array not equal to b (n when none).
inline ub4 BucketRunEnd(const ub4 *buckets, ub4 from, ub4 n, ub4 b) {
  return ValueRunEnd<ub4>(reinterpret_cast<const ub1 *>(buckets), from, n, b);
}

// Calls run(b, i, j, consecutive) for each longest run of entries i .. j - 1 whose rows share
// bucket b, in list order; consecutive: the run's entries name consecutive rows. A fold over a
// run keeps its bucket's value in a register, and a run of consecutive rows can be read as
// one block. A list of consecutive rows (the usual one: a tile's rows, all of them
// rechecked) has its runs found by compares over the bucket array itself.
template <class RunFn>
inline void ForEachRun(RowList list, RunFn &&run) {
  if (IsIdentity(list.rows) || ConsecutiveRows(list.rows, list.n)) {
    const ub4 *buckets = list.n == 0 ? list.buckets : list.buckets + list.rows[0];
    for (ub4 i = 0; i < list.n;) {
      const ub4 j = BucketRunEnd(buckets, i + 1, list.n, buckets[i]);
      run(buckets[i], i, j, true);
      i = j;
    }
    return;
  }
  ub4 i = 0;
  while (i < list.n) {
    ub4 prev = list.rows[i];
    const ub4 b = list.buckets[prev];
    ub4 j = i + 1, gaps = 0;
    for (; j < list.n; ++j) {
      const ub4 r = list.rows[j];
      if (list.buckets[r] != b) break;
      gaps |= r ^ (prev + 1);
      prev = r;
    }
    run(b, i, j, gaps == 0);
    i = j;
  }
}

// FoldListed for an input without NULL bits, a run at a time: fold(b, i, j, consecutive)
// folds entries i .. j - 1, all of bucket b (as ForEachRun gives them), after the walk has
// cleared b's bit (bucket_nulls nullptr: no bit is written). Every entry's bucket bit is
// cleared, as in FoldListed.
template <class RunFn>
inline void FoldRuns(ub1 *bucket_nulls, RowList list, RunFn &&fold) {
  ForEachRun(list, [&](ub4 b, ub4 i, ub4 j, bool consecutive) {
    if (bucket_nulls != nullptr) ClearBucket(bucket_nulls, b);
    fold(b, i, j, consecutive);
  });
}

// Entries i .. j - 1 of one run folded in order by step(r), which says whether row r's fold
// overflowed; whether any did.
template <class StepFn>
inline bool FoldRunEntries(RowList list, ub4 i, ub4 j, StepFn &&step) {
  bool any = false;
  for (ub4 k = i; k < j; ++k) any |= step(list.rows[k]);
  return any;
}

// Calls step(r, b) for each entry i in order, r = rows[i] and b its bucket, skipping rows whose
// input NULL bit is 1 (in_nulls nullptr: none is NULL) and rows admit(r) refuses. bucket_nulls
// nullptr: no bucket bit is written.
template <bool kIdentity, class StepFn, class AdmitFn>
inline void FoldListedRows(const ub1 *in_nulls, ub4 in_start, ub1 *bucket_nulls, RowList list,
                           StepFn &step, AdmitFn &admit) {
  if (in_nulls == nullptr) {
    // Every entry's bucket bit is cleared, admitted or not; the steps read no other bucket's.
    if (bucket_nulls == nullptr) {
      for (ub4 i = 0; i < list.n; ++i) {
        const ub4 r = EntryRow<kIdentity>(list.rows, i);
        if (admit(r)) step(r, list.buckets[r]);
      }
      return;
    }
    for (ub4 i = 0; i < list.n; ++i) {
      const ub4 r = EntryRow<kIdentity>(list.rows, i), b = list.buckets[r];
      ClearBucket(bucket_nulls, b);
      if (admit(r)) step(r, b);
    }
    return;
  }
  for (ub4 i = 0; i < list.n; ++i) {
    const ub4 r = EntryRow<kIdentity>(list.rows, i);
    if (vxlmqxra2_bv_bittest(in_nulls, ub8{in_start} + r) || !admit(r)) continue;
    const ub4 b = list.buckets[r];
    if (bucket_nulls != nullptr) vxlmqxra2_bv_bitclear(bucket_nulls, b);
    step(r, b);
  }
}

template <class StepFn, class AdmitFn = AdmitAll>
inline void FoldListed(const ub1 *in_nulls, ub4 in_start, ub1 *bucket_nulls, RowList list,
                       StepFn &&step, AdmitFn &&admit = AdmitFn{}) {
  // Every entry of the list of every row clears its bucket's bit: none is set, none to clear.
  if (in_nulls == nullptr && bucket_nulls != nullptr && IsIdentity(list.rows) &&
      !AnyBucketNull(bucket_nulls, list.buckets, list.n))
    bucket_nulls = nullptr;
  if (IsIdentity(list.rows))
    FoldListedRows<true>(in_nulls, in_start, bucket_nulls, list, step, admit);
  else
    FoldListedRows<false>(in_nulls, in_start, bucket_nulls, list, step, admit);
}

}  // namespace vxlmpr_loop
