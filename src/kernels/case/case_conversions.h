// The value conversions of the fixed-width CASE kernels: the chosen value goes to the common
// type of the THEN and ELSE types, then to the result type, each step the shared store
// conversion of kernels/aggregate/aggregate_steps.h (integers wrap, integers round once into FLOAT
// or DOUBLE, DOUBLE rounds into FLOAT with infinities past its range, FLOAT and DOUBLE truncate
// into integers with the fixed out-of-range patterns and no undefined cast). The common type is
// the comparison type of GREATEST and LEAST (kernel_framework/arithmetic_ops.h).
#pragma once

#include "kernel_framework/arithmetic_ops.h"
#include "kernel_framework/kernel_type_traits.h"
#include "kernels/aggregate/aggregate_steps.h"

namespace vxlmpr_case_conv {

constexpr vxlmpr_dtype CommonType(vxlmpr_dtype a, vxlmpr_dtype b) {
  return vxlmpr_arith::CompareType(a, b);
}

constexpr ub4 WidthOf(vxlmpr_dtype t) {
  return vxlmpr_fw::kDtypeInfo[t].width_bits / 8;
}
constexpr bool IsSignedInt(vxlmpr_dtype t) {
  return vxlmpr_fw::kDtypeInfo[t].kind == vxlmpr_fw::DtypeKind::kSigned;
}

// Whether every value of s is exactly a value of c: then the step through c changes nothing,
// and the value goes straight to the result (for a floating c and an integer result, that is
// the rule itself, not a shortcut).
constexpr bool Holds(vxlmpr_dtype c, vxlmpr_dtype s) {
  if (c == s) return true;
  if (vxlmpr_agg::IsIntegerType(s)) {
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
constexpr vxlmpr_dtype PathType(vxlmpr_dtype s, vxlmpr_dtype c) {
  return Holds(c, s) ? s : c;
}

// A value of type S taken through P (PathType) to R.
template <vxlmpr_dtype S, vxlmpr_dtype P, vxlmpr_dtype R>
inline vxlmpr_fw::CType<R> Convert(vxlmpr_fw::CType<S> v) {
  using vxlmpr_fw::CType;
  return vxlmpr_agg::Convert<CType<R>>(vxlmpr_agg::Convert<CType<P>>(v));
}

}  // namespace vxlmpr_case_conv
