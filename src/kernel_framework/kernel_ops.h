// Operations for the row loops of kernel_framework/kernel_loops.h, shared by the families that
// apply them. An operation is a struct with
//   static constexpr bool kTotal;   // may run on any input, the bytes behind a NULL included
//   static R Apply(A a[, B b]);      // one row; or Apply(a[, b], Status &status) for an
//                                    // operation that can fail on a row (never total)
// and nothing else: no state, no allocation.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_types.h"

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

// The NULL marker of a length entry (of a variable-length column's length array or a padded
// slot's length field) of type L: all ones. A NULL row's length occupies no data bytes.
template <class L>
inline constexpr L kNullLength = static_cast<L>(~L{0});

// Whether an unsigned value is all ones (the NULL marker of a length entry); kNegate gives
// the complement.
template <bool kNegate>
struct IsAllOnes {
  static constexpr bool kTotal = true;
  template <class L>
  static bool Apply(L v) {
    return (v == kNullLength<L>) != kNegate;
  }
};

// A comparison clause of two values, the left one first: 1 when it holds. NSEQ compares as EQ
// (the NULL rules of null-safe equality are the kernels'). IEEE comparisons: a NaN on either
// side satisfies NE only, and -0 equals +0. Applied to a three-way result and 0 it tells
// whether the compared pair stands in the clause's order.
template <vxloqc_opt_type kClause>
struct ClauseTest {
  static constexpr bool kTotal = true;
  template <class V>
  static bool Apply(V l, V r) {
    if constexpr (kClause == VXLOQC_OPT_TYPE_EQ || kClause == VXLOQC_OPT_TYPE_NSEQ)
      return l == r;
    else if constexpr (kClause == VXLOQC_OPT_TYPE_NE)
      return l != r;
    else if constexpr (kClause == VXLOQC_OPT_TYPE_LT)
      return l < r;
    else if constexpr (kClause == VXLOQC_OPT_TYPE_LE)
      return l <= r;
    else if constexpr (kClause == VXLOQC_OPT_TYPE_GT)
      return l > r;
    else {
      static_assert(kClause == VXLOQC_OPT_TYPE_GE, "a comparison clause");
      return l >= r;
    }
  }
};

// A bitwise connective over words of any unsigned width: AND, OR or XOR.
template <vxloqc_opt_type kClause>
struct BitConnective {
  static constexpr bool kTotal = true;
  template <class W>
  static W Apply(W l, W r) {
    if constexpr (kClause == VXLOQC_OPT_TYPE_AND)
      return static_cast<W>(l & r);
    else if constexpr (kClause == VXLOQC_OPT_TYPE_OR)
      return static_cast<W>(l | r);
    else {
      static_assert(kClause == VXLOQC_OPT_TYPE_XOR, "a bitwise connective");
      return static_cast<W>(l ^ r);
    }
  }
};

}  // namespace vxlmpr_ops
