// Operations for the row loops of operators/kernel_loops.h, shared by the families that apply
// them. An operation is a struct with
//   static constexpr bool kTotal;   // may run on any input, the bytes behind a NULL included
//   static R Apply(A a[, B b]);      // one row; or Apply(a[, b], Status &status) for an
//                                    // operation that can fail on a row (never total)
// and nothing else: no state, no allocation.
#pragma once

#include "operators/kernel_types.h"
#include "base/base_types.h"

namespace vxlmpr_ops {

// What an operation that can fail sets for a row it cannot compute (a vxlmpr_dtype_ret code);
// a type of its own, so that no value converts to it by accident.
struct Status {
  ub1 code = VXLMPR_DTYPE_RET_OK;
};

// Three-way compare: 1 left greater, 0xFF (-1 as a signed byte) left less, 0 otherwise (so a
// NaN on either side gives 0, and -0 equals +0).
struct ThreeWayCompare {
  static constexpr bool kTotal = true;
  template <class V>
  static ub1 Apply(V l, V r) {
    return static_cast<ub1>(static_cast<int>(l > r) - static_cast<int>(l < r));
  }
};

// Whether an unsigned value is all ones (the NULL marker of a length entry); kNegate gives
// the complement.
template <bool kNegate>
struct IsAllOnes {
  static constexpr bool kTotal = true;
  template <class L>
  static bool Apply(L v) {
    return (v == static_cast<L>(~static_cast<L>(0))) != kNegate;
  }
};

}  // namespace vxlmpr_ops
