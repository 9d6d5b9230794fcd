// The value conversions of the fixed-width CASE kernels: one step from a number type S to a
// number type T, and the common type of a THEN and an ELSE type through which the chosen value
// passes. Four rules make every step:
//   - integer to integer: the value modulo 2^(8 * width of T), read in T's signedness;
//   - integer to FLOAT or DOUBLE: the exact value rounded once, to nearest even;
//   - FLOAT to DOUBLE exact; DOUBLE to FLOAT rounded to nearest even, beyond the largest
//     FLOAT an infinity of the same sign;
//   - FLOAT or DOUBLE to an integer type: truncated toward zero, and outside each type's
//     accepted range (NaN and the infinities included) a fixed sentinel (Truncate below).
// Every range is tested before a C++ conversion that would be undefined outside it.
#pragma once

#include <limits>
#include <type_traits>

#include "base/base_types.h"
#include "kernel_framework/kernel_type_traits.h"
#include "kernel_framework/kernel_types.h"

namespace vxlmpr_case_conv {

// FLOAT or DOUBLE x (as a double, exact for a FLOAT) truncated into the integer type R.
template <class R>
inline R Truncate(double x) {
  constexpr double k31 = 2147483648.0, k63 = 9223372036854775808.0, k64 = 18446744073709551616.0;
  // -2^31 <= trunc(x) <= 2^31 - 1 exactly when -2^31 - 1 < x < 2^31 (NaN fails both tests).
  const bool in31 = x > -k31 - 1.0 && x < k31;
  // No double lies strictly between -2^63 - 1 and -2^63.
  const bool in63 = x >= -k63 && x < k63;
  if constexpr (std::is_same_v<R, sb8>) {
    return in63 ? static_cast<sb8>(x) : std::numeric_limits<sb8>::min();
  } else if constexpr (std::is_same_v<R, sb4>) {
    return in31 ? static_cast<sb4>(x) : std::numeric_limits<sb4>::min();
  } else if constexpr (sizeof(R) <= 2) {
    return in31 ? static_cast<R>(static_cast<sb4>(x)) : R{0};
  } else if constexpr (std::is_same_v<R, ub4>) {
    return in63 ? static_cast<ub4>(static_cast<sb8>(x)) : ub4{0};
  } else {
    static_assert(std::is_same_v<R, ub8>);
    if (x >= k63) return x < k64 ? static_cast<ub8>(x) : ub8{0};
    if (x >= -k63) return static_cast<ub8>(static_cast<sb8>(x));
    return ub8{1} << 63;  // below -2^63, -infinity and NaN
  }
}

// DOUBLE to FLOAT, rounded to nearest even. From the midpoint between the largest FLOAT and
// 2^128 up the value rounds to infinity (the largest FLOAT's significand is odd, so the tie
// goes up too).
inline float Narrow(double x) {
  constexpr double kOverflow = 0x1.ffffffp127;
  if (x >= kOverflow) return std::numeric_limits<float>::infinity();
  if (x <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(x);
}

// One conversion step from S to T (C types of the ten number types).
template <class T, class S>
inline T Step(S v) {
  if constexpr (std::is_same_v<S, T>) {
    return v;
  } else if constexpr (std::is_integral_v<S>) {
    return static_cast<T>(v);  // modulo for an integer T; rounded once for a floating T
  } else if constexpr (std::is_same_v<T, double>) {
    return static_cast<double>(v);
  } else if constexpr (std::is_same_v<T, float>) {
    return Narrow(v);
  } else {
    return Truncate<T>(static_cast<double>(v));
  }
}

// ---- The common type ----

using vxlmpr_fw::DtypeKind;
using vxlmpr_fw::DtypeTraits;

constexpr DtypeKind KindOf(vxlmpr_dtype t) { return vxlmpr_fw::kDtypeInfo[t].kind; }
constexpr ub4 WidthOf(vxlmpr_dtype t) { return vxlmpr_fw::kDtypeInfo[t].width_bits / 8; }
constexpr bool IsSignedInt(vxlmpr_dtype t) { return KindOf(t) == DtypeKind::kSigned; }
constexpr bool IsInt(vxlmpr_dtype t) {
  return KindOf(t) == DtypeKind::kSigned || KindOf(t) == DtypeKind::kUnsigned;
}

// DOUBLE beside DOUBLE, else FLOAT beside FLOAT; else, the integers of 1 and 2 bytes counted as
// SB4: the one type, the wider of two of one signedness, UB4 beside SB4, UB8 beside any
// signed type, SB8 beside UB4.
constexpr vxlmpr_dtype CommonType(vxlmpr_dtype a, vxlmpr_dtype b) {
  if (a == VXLMPR_DTYPE_DOUBLE || b == VXLMPR_DTYPE_DOUBLE) return VXLMPR_DTYPE_DOUBLE;
  if (a == VXLMPR_DTYPE_FLOAT || b == VXLMPR_DTYPE_FLOAT) return VXLMPR_DTYPE_FLOAT;
  if (WidthOf(a) <= 2) a = VXLMPR_DTYPE_SB4;
  if (WidthOf(b) <= 2) b = VXLMPR_DTYPE_SB4;
  if (a == b) return a;
  if (IsSignedInt(a) == IsSignedInt(b)) return WidthOf(a) > WidthOf(b) ? a : b;
  const vxlmpr_dtype u = IsSignedInt(a) ? b : a, s = IsSignedInt(a) ? a : b;
  if (u == VXLMPR_DTYPE_UB8) return VXLMPR_DTYPE_UB8;
  return s == VXLMPR_DTYPE_SB8 ? VXLMPR_DTYPE_SB8 : VXLMPR_DTYPE_UB4;
}

// Whether every value of s is exactly a value of c: then the step through c changes nothing,
// and the value goes straight to the result (for a floating c and an integer result, that is
// the rule itself, not a shortcut).
constexpr bool Holds(vxlmpr_dtype c, vxlmpr_dtype s) {
  if (c == s) return true;
  if (IsInt(s)) {
    const ub4 value_bits = 8 * WidthOf(s) - (IsSignedInt(s) ? 1 : 0);
    if (c == VXLMPR_DTYPE_FLOAT) return value_bits <= 24;
    if (c == VXLMPR_DTYPE_DOUBLE) return value_bits <= 53;
    if (IsSignedInt(c)) return value_bits <= 8 * WidthOf(c) - 1;
    return !IsSignedInt(s) && WidthOf(s) <= WidthOf(c);
  }
  return s == VXLMPR_DTYPE_FLOAT && c == VXLMPR_DTYPE_DOUBLE;
}

// The type an operand of type s passes through beside common type c: c, or s itself when c
// holds it.
constexpr vxlmpr_dtype PathType(vxlmpr_dtype s, vxlmpr_dtype c) { return Holds(c, s) ? s : c; }

// A value of type S taken through P (PathType) to R.
template <vxlmpr_dtype S, vxlmpr_dtype P, vxlmpr_dtype R>
inline vxlmpr_fw::CType<R> Convert(vxlmpr_fw::CType<S> v) {
  using vxlmpr_fw::CType;
  return Step<CType<R>>(Step<CType<P>>(v));
}

}  // namespace vxlmpr_case_conv
