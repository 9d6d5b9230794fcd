// The row loops of the folding families: the rows of one input column folded into a single
// running value (an aggregate without keys, later a group's slot), and the NULL counts of a
// column. The per-row step is the family's; the loops here own iteration and NULL bits.
//
// NULL bits are read 64 rows at a time from the backward NULL vector
// (kernel_framework/kernel_loops.h): row i is bit start + i, formed in 64 bits, so a start index
// near 65536 reads the right bits. A word without NULLs runs the plain loop, an all-NULL word is
// passed over, a mixed word visits its non-NULL rows in order.
//
// Loops allocate nothing and touch only the buffers they are given.
#pragma once

#include <bit>

#include "base/base_types.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_ops.h"
#include "kernel_framework/unaligned.h"

namespace vxlmpr_loop {

// Calls step(i) for every row i < nrows, in row order, whose NULL bit is 0; nulls nullptr means
// no row is NULL. Returns the number of rows stepped.
template <class StepFn>
inline ub4 FoldRows(const ub1 *nulls, ub4 start, ub4 nrows, StepFn &&step) {
  if (nulls == nullptr) {
    for (ub4 i = 0; i < nrows; ++i) step(i);
    return nrows;
  }
  ub4 stepped = 0;
  ForEachWord(nrows, [&](ub4 base, unsigned n) {
    const ub8 w = LoadNullRows(nulls, ub8{start} + base, n);
    if (w == 0) {
      for (unsigned j = 0; j < n; ++j) step(base + j);
      stepped += n;
      return;
    }
    for (ub8 live = ~w & LowBits(n); live != 0; live &= live - 1) {
      step(base + static_cast<ub4>(std::countr_zero(live)));
      ++stepped;
    }
  });
  return stepped;
}

// Calls run(first, n) for runs of consecutive rows whose NULL bit is 0, in row order, and
// mixed(base, n, live) for a word's n rows of which some but not all are NULL (bit k of live set
// when row base + k is not); together exactly those rows: without a NULL vector one run of every
// row, else a word's rows when none of them is NULL. Returns the number of rows not NULL.
template <class RunFn, class MixedFn>
inline ub4 FoldRunsOrWords(const ub1 *nulls, ub4 start, ub4 nrows, RunFn &&run, MixedFn &&mixed) {
  if (nulls == nullptr) {
    if (nrows > 0) run(ub4{0}, nrows);
    return nrows;
  }
  ub4 stepped = 0;
  ForEachWord(nrows, [&](ub4 base, unsigned n) {
    const ub8 w = LoadNullRows(nulls, ub8{start} + base, n);
    if (w == 0) {
      run(base, static_cast<ub4>(n));
      stepped += n;
      return;
    }
    const ub8 live = ~w & LowBits(n);
    if (live == 0) return;
    mixed(base, n, live);
    stepped += static_cast<ub4>(std::popcount(live));
  });
  return stepped;
}

// FoldRunsOrWords with each non-NULL row of a mixed word a run of its own.
template <class RunFn>
inline ub4 FoldRuns(const ub1 *nulls, ub4 start, ub4 nrows, RunFn &&run) {
  return FoldRunsOrWords(nulls, start, nrows, run, [&](ub4 base, unsigned, ub8 live) {
    for (; live != 0; live &= live - 1)
      run(base + static_cast<ub4>(std::countr_zero(live)), ub4{1});
  });
}

// The number of rows 0 .. nrows - 1 whose NULL bit is 1.
inline ub4 CountNullRows(const ub1 *nulls, ub4 start, ub4 nrows) {
  ub4 count = 0;
  ForEachWord(nrows, [&](ub4 base, unsigned n) {
    count += static_cast<ub4>(std::popcount(LoadNullRows(nulls, ub8{start} + base, n)));
  });
  return count;
}

// The number of entries of a length array (entries of type L) that are all ones, the NULL
// length; branch-free.
template <class L>
inline ub4 CountAllOnesLengths(const ub1 *la, ub4 nrows) {
  ub4 count = 0;
  for (ub4 i = 0; i < nrows; ++i)
    count +=
        vxlmpr_mem::Load<L>(la + static_cast<size_t>(i) * sizeof(L)) == vxlmpr_ops::kNullLength<L>;
  return count;
}

}  // namespace vxlmpr_loop
