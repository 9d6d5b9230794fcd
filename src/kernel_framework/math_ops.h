// The value conversions and per-row steps of the math function families (the one-argument
// functions, ROUND, TRUNCATE and the integer square roots): how an input value becomes a
// double, how a result is stored into an output type, and one small step per function.
//
// The widening: every kernel type but UB8 and SB8 is exact in a double; UB8 and SB8 round to
// nearest, ties to even (UB8 read as unsigned, so 2^64 - 1 becomes 2^64).
//
// The double store (a double result into an output type): DOUBLE unchanged; FLOAT rounded once
// to nearest, ties to even (beyond FLOAT's range an infinity of the value's sign); an integer
// type truncated toward zero, exactly wherever the type holds the truncated value (UB8 through
// the unsigned conversion, so 2^63 .. 2^64 - 2048 are exact). A NaN stores 0 and a value
// beyond the type's range its nearest bound: a defined result where the plain C++ conversion
// would be undefined. StoreHolds tells the kernels whether a result kept its value, so that a
// row that did not reports OUT_OF_RANGE rather than a bound passing for its value.
//
// An exact integer result (ABS, CEIL and FLOOR of an integer) is stored by integer
// conversion (reduced modulo 2^width, read in the output's signedness) or rounded once,
// directly, to FLOAT or DOUBLE; a FLOAT result stays in single precision for a FLOAT output.
// StoreAs picks the rule from the result's C type.
//
// Steps are structs with `static C Apply(T x)`; the NULL-bit steps add `static bool
// Outside(T x)` (the row has no value: its NULL bit is set). Stateless; the platform's math
// routines are safe on every worker at once.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

#include "base/base_types.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/tile_column.h"
#include "kernel_framework/unaligned.h"

namespace vxlmpr_math {

// An input value as a double.
template <class T>
inline double Widen(T x) {
  return static_cast<double>(x);
}

// A double into the integer type R: NaN to 0, beyond the range to the nearest bound, else
// truncated toward zero.
template <class R>
inline R DoubleToInteger(double y) {
  static_assert(std::is_integral_v<R>);
  constexpr int kBits = static_cast<int>(sizeof(R) * 8) - (std::is_signed_v<R> ? 1 : 0);
  // 2^kBits: the first value past the largest, exact in a double.
  constexpr double kPastMax = static_cast<double>(ub8{1} << (kBits - 1)) * 2.0;
  if (y != y) return 0;
  if (y >= kPastMax) return std::numeric_limits<R>::max();
  // The truncated value is in range above -2^kBits - 1 (for SB8 that bound rounds to -2^63
  // itself, whose clamp is its own value).
  if constexpr (std::is_signed_v<R>) {
    if (y <= -kPastMax - 1.0) return std::numeric_limits<R>::min();
  } else {
    if (y <= -1.0) return 0;
  }
  return static_cast<R>(y);
}

// The double store.
template <class R>
inline R StoreDouble(double y) {
  if constexpr (std::is_floating_point_v<R>)
    return static_cast<R>(y);
  else
    return DoubleToInteger<R>(y);
}

// A result of C type C into R: an integer by integer conversion or one rounding; a FLOAT as is
// or widened; a DOUBLE by the double store; a FLOAT into an integer type through its double.
template <class R, class C>
inline R StoreAs(C v) {
  if constexpr (std::is_integral_v<C> || std::is_floating_point_v<R>)
    return static_cast<R>(v);
  else
    return StoreDouble<R>(static_cast<double>(v));
}

// Whether StoreAs<R> keeps the value of v: false only where the double store puts a NaN, an
// infinity or a value whose truncation R cannot hold into the integer type R (integer
// conversion is by its definition modular and always holds).
template <class R, class C>
inline bool StoreHolds(C v) {
  if constexpr (std::is_integral_v<R> && std::is_floating_point_v<C>) {
    const double y = static_cast<double>(v);
    constexpr int kBits = static_cast<int>(sizeof(R) * 8) - (std::is_signed_v<R> ? 1 : 0);
    constexpr double kPastMax = static_cast<double>(ub8{1} << (kBits - 1)) * 2.0;
    // Truncation toward zero: in range strictly inside (-2^kBits - 1, 2^kBits) for a signed
    // type (SB8's lower bound is -2^63 itself, the nearest double), (-1, 2^kBits) unsigned.
    if (!(y < kPastMax)) return false;
    if constexpr (std::is_signed_v<R>)
      return y >= -kPastMax || y > -kPastMax - 1.0;
    else
      return y > -1.0;
  } else {
    return true;
  }
}

// A stored FLOAT or DOUBLE is finite (an infinity or a NaN fails: one ordered compare).
template <class R>
inline bool StoredFinite(R r) {
  return std::fabs(r) <= std::numeric_limits<R>::max();
}

// ---- Rows ----

// Row i of a column's values, at any alignment.
template <class T>
inline T In(const vxlmqx_col_t *c, ub4 i) {
  return vxlmpr_mem::Load<T>(c->data_vxlmqx_col + static_cast<size_t>(i) * sizeof(T));
}
template <class R>
inline void Out(vxlmqx_col_t *c, ub4 i, R v) {
  vxlmpr_mem::Store<R>(c->data_vxlmqx_col + static_cast<size_t>(i) * sizeof(R), v);
}

// Every row 0 .. nrows - 1, NULL or not: output row i = f(input row i) stored by StoreAs.
template <class T, class R, class F>
inline void MapRows(const vxlmqx_col_t *in, vxlmqx_col_t *out, ub4 nrows, F &&f) {
  vxlmpr_loop::ForEachRow(nrows, [&](ub4 i) { Out<R>(out, i, StoreAs<R>(f(In<T>(in, i)))); });
}

// Row i's result v stored into out; false when the store did not keep its value and the row is
// not NULL (the kernel then reports OUT_OF_RANGE, every row still stored).
template <class R, class C>
inline bool StoreRow(vxlmqx_col_t *out, ub4 i, C v) {
  Out<R>(out, i, StoreAs<R>(v));
  if (StoreHolds<R>(v)) [[likely]]
    return true;
  return IS_NULL(out, i);
}

// ---- Steps ----

// The input itself, in its own type (an unsigned ABS; CEIL and FLOOR of an integer).
struct Identity {
  template <class T>
  static T Apply(T x) {
    return x;
  }
};

// ABS of a signed integer: its magnitude as an unsigned 64-bit integer, without signed
// overflow (the most negative values give 2^31 and 2^63).
struct IntegerAbs {
  template <class T>
  static ub8 Apply(T x) {
    const ub8 u = static_cast<ub8>(static_cast<sb8>(x));
    return x < 0 ? ub8{0} - u : u;
  }
};

// ABS of FLOAT or DOUBLE: the sign bit cleared, in the input's own precision.
struct FloatAbs {
  template <class T>
  static T Apply(T x) {
    return std::fabs(x);
  }
};

// CEIL and FLOOR of FLOAT or DOUBLE in the input's own precision (ROUNDSS / ROUNDSD with the
// direction in the immediate; no inexact exception, the rounding mode not read).
struct Ceil {
  template <class T>
  static T Apply(T x) {
    return std::ceil(x);
  }
};
struct Floor {
  template <class T>
  static T Apply(T x) {
    return std::floor(x);
  }
};

// A double-precision function of the widened input.
template <class Fn>
struct OfWidened {
  template <class T>
  static double Apply(T x) {
    return Fn::F(Widen(x));
  }
};

struct SinFn {
  static double F(double v) { return std::sin(v); }
};
struct CosFn {
  static double F(double v) { return std::cos(v); }
};
struct TanFn {
  static double F(double v) { return std::tan(v); }
};
struct AtanFn {
  static double F(double v) { return std::atan(v); }
};
struct ExpFn {
  static double F(double v) { return std::exp(v); }
};
// 1 / tan, never cos / sin.
struct CotFn {
  static double F(double v) { return 1.0 / std::tan(v); }
};

// Angles: the product first, then the division, each rounded; never a product by a
// precomputed ratio (which is one unit in the last place off for many inputs).
inline constexpr double kPi = 3.141592653589793;  // 0x400921FB54442D18
struct DegreesFn {
  static double F(double v) { return (v * 180.0) / kPi; }
};
struct RadiansFn {
  static double F(double v) { return (v * kPi) / 180.0; }
};

// Functions defined on a part of the line: the row outside it gets the function's value (NaN
// or an infinity) and its NULL bit.
template <class T>
inline bool BelowZero(T x) {
  if constexpr (std::is_unsigned_v<T>)
    return false;
  else
    return x < T(0);
}

struct AcosFn {
  static double F(double v) { return std::acos(v); }
  template <class T>
  static bool Outside(T x) {
    if constexpr (std::is_unsigned_v<T>)
      return x > T(1);
    else
      return x < T(-1) || x > T(1);
  }
};
struct AsinFn {
  static double F(double v) { return std::asin(v); }
  template <class T>
  static bool Outside(T x) {
    return AcosFn::Outside(x);
  }
};
struct LogFn {
  static double F(double v) { return std::log(v); }
  template <class T>
  static bool Outside(T x) {
    return x == T(0) || BelowZero(x);
  }
};
struct Log10Fn {
  static double F(double v) { return std::log10(v); }
  template <class T>
  static bool Outside(T x) {
    return LogFn::Outside(x);
  }
};
struct SqrtFn {
  static double F(double v) { return std::sqrt(v); }
  template <class T>
  static bool Outside(T x) {
    return BelowZero(x);
  }
};

// A NULL-bit step: the function of the widened input and its domain test on the input.
template <class Fn>
struct OfWidenedIn : OfWidened<Fn> {
  template <class T>
  static bool Outside(T x) {
    return Fn::Outside(x);
  }
};

// SQRT of a FLOAT into FLOAT: in single precision.
struct SqrtSingle {
  static float Apply(float x) { return std::sqrt(x); }
  static bool Outside(float x) { return x < 0.0f; }
};

// ROUND (kRound: half away from zero) or TRUNCATE (toward zero) of v to d decimal places, p
// being 10^d computed once a call: floor(v p + 0.5) / p above zero, ceil(v p - 0.5) / p below
// (floor(v p) / p and ceil(v p) / p when cutting), each operation rounded to nearest. ROUND of
// a zero gives +0.0, TRUNCATE keeps its sign; a NaN stays a NaN. Where the formula has no
// meaning the value is defined: a d beyond the doubles' powers of ten (p infinite) or a
// product v p that overflows leaves v itself (no digit to drop); a d below them (p zero) gives
// a zero of v's sign.
template <bool kRound>
inline double ToPlaces(double v, double p) {
  if (v != v) return v;
  if (kRound && v == 0) return 0.0;
  if (p == 0) return std::copysign(0.0, v);
  if (std::isinf(p)) return v;  // also for a zero, whose product would be a NaN
  const double s = v * p;
  if (std::isinf(s)) return v;
  if constexpr (kRound)
    return v > 0 ? std::floor(s + 0.5) / p : std::ceil(s - 0.5) / p;
  else
    return v > 0 ? std::floor(s) / p : std::ceil(s) / p;
}

// ROUND of an integer's last decimal digit, half away from zero: (x + 5) div 10 above zero,
// (x - 5) div 10 otherwise, formed as x / 10 and a carry from x % 10 so that nothing wraps at
// the type's ends.
template <class T>
inline T DropDigitRounded(T x) {
  const T q = static_cast<T>(x / 10), r = static_cast<T>(x % 10);
  if (x > 0) return static_cast<T>(q + (r >= 5 ? 1 : 0));
  if constexpr (std::is_unsigned_v<T>)
    return 0;
  else
    return static_cast<T>(q - (r <= -5 ? 1 : 0));
}

}  // namespace vxlmpr_math
