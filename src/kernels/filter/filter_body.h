// What the filter families share: the clause axis, the NULL test of a constant, and the
// NULL-constant results and word fills of the forward output.
#pragma once

#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_ops.h"
#include "kernel_framework/unaligned.h"
#include "kernels/filter/filter.h"
#include "kernels/truth/null_test.h"

namespace vxlmpr_flt {

// The clause axis of every filter family, in table order (not the order of the codes).
inline constexpr std::array kClauses{VXLOQC_OPT_TYPE_EQ,  VXLOQC_OPT_TYPE_LT, VXLOQC_OPT_TYPE_LE,
                                     VXLOQC_OPT_TYPE_GT,  VXLOQC_OPT_TYPE_GE, VXLOQC_OPT_TYPE_NE,
                                     VXLOQC_OPT_TYPE_NSEQ};

// A one-row constant is NULL by bit 0 of the byte below its anchor, looked at only when the
// column says it has NULLs.
inline bool ConstIsNull(const vxlmqx_col_t *c) {
  return c->has_nulls_vxlmqx_col && (c->nullbitvec_vxlmqx_col[-1] & 1) != 0;
}

inline ub4 Words(ub4 nrows) {
  return (nrows >> 6) + ((nrows & 63) != 0 ? 1 : 0);
}
inline ub4 Bytes(ub4 nrows) {
  return (nrows >> 3) + ((nrows & 7) != 0 ? 1 : 0);
}

// Clears the bits past the last row in the last byte (nrows > 0).
inline void ClearPastLastRow(ub1 *out, ub4 nrows) {
  if ((nrows & 7) != 0) out[(nrows - 1) >> 3] &= static_cast<ub1>((1u << (nrows & 7)) - 1);
}

// The result of NSEQ against a NULL constant: the column's NULL bits, 0 past the last row.
// The bytes up to ceil(nrows / 8) are written; the caller has cleared the rest of its extent.
inline void NullRowsAsResult(const vxlmqx_col_t *col, vxlmqx_col_t *outbv, ub4 nrows) {
  vxlmpr_bvflt_copy_nullbitvector(col, outbv, nrows);
  ClearPastLastRow(outbv->data_vxlmqx_col, nrows);
}

// Writes ceil(nrows / 64) words with bit r set to `holds` for every row r, 0 past the last
// row (nrows > 0).
inline void FillWords(ub1 *out, ub4 nrows, bool holds) {
  const ub8 all = holds ? ~ub8{0} : 0;
  const ub4 full = nrows >> 6;
  for (ub4 k = 0; k < full; ++k) vxlmpr_loop::StoreLittle(out + 8 * k, all);
  if ((nrows & 63) != 0)
    vxlmpr_loop::StoreLittle(out + 8 * full, all & vxlmpr_loop::LowBits(nrows & 63));
}

// Bit j of the result: the clause between the value of row first + j (a V at byte
// (first + j) * kStride) and c, for j < n (n <= 64). The row step of every scalar filter.
template <class V, size_t kStride, vxloqc_opt_type kClause>
inline ub8 ClauseRowsWord(const ub1 *data, ub4 first, unsigned n, V c) {
  return vxlmpr_loop::RowsWord(first, n, [&](ub4 i) {
    return vxlmpr_ops::ClauseTest<kClause>::Apply(
        vxlmpr_mem::Load<V>(data + static_cast<size_t>(i) * kStride), c);
  });
}

// The common type in which a tolerance comparison takes equality and order: the C arithmetic
// conversions of the two operand types (DOUBLE over FLOAT over the integers, integers narrower
// than 32 bits as signed 32, the unsigned type at equal width).
template <class A, class B>
using ToleranceType = decltype(std::declval<A>() + std::declval<B>());

// The distance of a and b as a double: integers by the exact magnitude of the difference of
// the two values as stored (at most 2^64 - 1 + 2^63, held in 128 bits), rounded once; FLOAT
// and DOUBLE by the difference in the common type's precision.
template <class A, class B>
inline double ToleranceDistance(A a, B b) {
  using T = ToleranceType<A, B>;
  if constexpr (std::is_integral_v<T>) {
    const __int128 d = static_cast<__int128>(a) - static_cast<__int128>(b);
    return static_cast<double>(static_cast<unsigned __int128>(d < 0 ? -d : d));
  } else {
    const T d = static_cast<T>(a) - static_cast<T>(b);
    return std::fabs(static_cast<double>(d));
  }
}

// The row step of a tolerance comparison: values within the precision behave as equal values
// under every clause (the test p > D is strict, and false for a NaN precision or distance).
template <vxloqc_opt_type kClause>
struct ToleranceCompare {
  template <class A, class B>
  static bool Apply(A a, B b, double p) {
    using T = ToleranceType<A, B>;
    const T x = static_cast<T>(a);
    const T y = static_cast<T>(b);
    const bool tol = p > ToleranceDistance(a, b);
    const bool eq = x == y || tol;
    const bool lt = x < y && !tol;
    const bool le = x <= y || tol;
    if constexpr (kClause == VXLOQC_OPT_TYPE_EQ || kClause == VXLOQC_OPT_TYPE_NSEQ)
      return eq;
    else if constexpr (kClause == VXLOQC_OPT_TYPE_NE)
      return !eq;
    else if constexpr (kClause == VXLOQC_OPT_TYPE_LT)
      return lt;
    else if constexpr (kClause == VXLOQC_OPT_TYPE_LE)
      return le;
    else if constexpr (kClause == VXLOQC_OPT_TYPE_GT)
      return !le;
    else
      return !lt;  // GE
  }
};

}  // namespace vxlmpr_flt
