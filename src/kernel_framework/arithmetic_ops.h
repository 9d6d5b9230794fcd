// Numeric arithmetic of two values: the type rules and the per-row steps of ADD, SUB, MUL, DIV,
// MOD, GREATEST and LEAST over the ten numeric kernel types. A step sees two values (x, y) and
// knows nothing of where they come from, so the column-with-constant, column-with-column and
// constant-with-column families share them; the loops that feed them are in
// kernel_framework/kernel_loops.h (EveryRow).
//
// A step is a struct with `static R Apply(X x, Y y)`, or, for a step that can raise its
// condition on a row, `static R Apply(X x, Y y, Raised &raised)` together with
//   static constexpr ub1 kCondition;   // the vxlmpr_dtype_ret the condition reports
//   static constexpr bool kMarksNull;  // a raised row becomes NULL when the output has NULLs
// Every step returns the value to store for every input, a raised row included; none executes
// undefined behaviour on any input (no signed overflow, no division of the most negative value
// by -1, no out-of-range float-to-integer conversion).
//
// Conversions: integer to integer keeps the low bits (C++20 modular conversion); integer to
// FLOAT or DOUBLE and DOUBLE to FLOAT round to nearest, ties to even, in the default
// floating-point environment, which the node never changes. Compile-time rules and stateless
// steps: any worker may use them.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

#include "base/base_types.h"
#include "kernel_framework/constant_divisor.h"
#include "kernel_framework/kernel_type_traits.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/unaligned.h"

namespace vxlmpr_arith {

using vxlmpr_fw::CType;
using vxlmpr_fw::DtypeKind;
using vxlmpr_fw::DtypeTraits;

// ---- Type rules ----

constexpr bool IsFloatType(vxlmpr_dtype t) {
  return t == VXLMPR_DTYPE_FLOAT || t == VXLMPR_DTYPE_DOUBLE;
}
constexpr bool IsIntegerType(vxlmpr_dtype t) {
  return t <= VXLMPR_DTYPE_SB8;
}
constexpr bool IsSignedType(vxlmpr_dtype t) {
  return t >= VXLMPR_DTYPE_SB1 && t <= VXLMPR_DTYPE_SB8;
}
// Bytes of an integer type.
constexpr ub4 IntegerWidth(vxlmpr_dtype t) {
  return 1u << (static_cast<ub4>(t) & 3);
}

// The width an integer operand takes before it meets another: every type whose values a
// signed 32-bit integer holds becomes SB4; UB4, UB8 and SB8 stay.
constexpr vxlmpr_dtype WidenedInteger(vxlmpr_dtype t) {
  return t == VXLMPR_DTYPE_UB4 || t == VXLMPR_DTYPE_UB8 || t == VXLMPR_DTYPE_SB8 ? t
                                                                                 : VXLMPR_DTYPE_SB4;
}

// The type in which GREATEST and LEAST compare the column value (already in the output type)
// with the constant: DOUBLE when either is DOUBLE, else FLOAT when either is FLOAT; for two
// integers, after widening, the one type, or the wider of two of one signedness, or the
// unsigned one when it is at least as wide as the signed one, else the signed one.
constexpr vxlmpr_dtype CompareType(vxlmpr_dtype out, vxlmpr_dtype constant) {
  if (out == VXLMPR_DTYPE_DOUBLE || constant == VXLMPR_DTYPE_DOUBLE) return VXLMPR_DTYPE_DOUBLE;
  if (out == VXLMPR_DTYPE_FLOAT || constant == VXLMPR_DTYPE_FLOAT) return VXLMPR_DTYPE_FLOAT;
  const vxlmpr_dtype a = WidenedInteger(out), b = WidenedInteger(constant);
  if (a == b) return a;
  if (IsSignedType(a) == IsSignedType(b)) return IntegerWidth(a) >= IntegerWidth(b) ? a : b;
  const vxlmpr_dtype u = IsSignedType(a) ? b : a, s = IsSignedType(a) ? a : b;
  return IntegerWidth(u) >= IntegerWidth(s) ? u : s;
}

// The type in which integer DIV and MOD divide two integer types: the same rule over the
// widened types (it is C++'s usual arithmetic conversion of the widened types).
constexpr vxlmpr_dtype DivideType(vxlmpr_dtype a, vxlmpr_dtype b) {
  return CompareType(a, b);
}

// The type in which ADD, SUB and MUL into FLOAT or DOUBLE compute: DOUBLE for a DOUBLE output;
// for a FLOAT output DOUBLE when the constant (the right operand) is DOUBLE, else FLOAT.
constexpr vxlmpr_dtype FloatComputeType(vxlmpr_dtype out, vxlmpr_dtype right) {
  return out == VXLMPR_DTYPE_DOUBLE || right == VXLMPR_DTYPE_DOUBLE ? VXLMPR_DTYPE_DOUBLE
                                                                    : VXLMPR_DTYPE_FLOAT;
}

// Smallest and largest value of an integer type, as 128-bit integers.
constexpr __int128 IntegerMin(vxlmpr_dtype t) {
  return IsSignedType(t) ? -(static_cast<__int128>(1) << (8 * IntegerWidth(t) - 1)) : 0;
}
constexpr __int128 IntegerMax(vxlmpr_dtype t) {
  return IsSignedType(t) ? (static_cast<__int128>(1) << (8 * IntegerWidth(t) - 1)) - 1
                         : (static_cast<__int128>(1) << (8 * IntegerWidth(t))) - 1;
}

// Whether every exact result of ADD, SUB or MUL (clause) of a left and a right integer type
// lies in out: its extremes are among the four pairs of the operands' extremes.
constexpr bool ResultAlwaysFits(vxloqc_opt_type clause, vxlmpr_dtype left, vxlmpr_dtype right,
                                vxlmpr_dtype out) {
  const __int128 l[2] = {IntegerMin(left), IntegerMax(left)};
  const __int128 r[2] = {IntegerMin(right), IntegerMax(right)};
  for (const __int128 a : l) {
    for (const __int128 b : r) {
      // Products of two 64-bit extremes reach 2^128 - 2^65 + 1: beyond __int128, but such a
      // pair never fits a 64-bit output, which the magnitude test below settles first.
      __int128 v;
      if (clause == VXLOQC_OPT_TYPE_ADD) {
        v = a + b;
      } else if (clause == VXLOQC_OPT_TYPE_SUB) {
        v = a - b;
      } else {
        const __int128 limit = static_cast<__int128>(1) << 64;
        if ((a >= limit / 2 || a < -limit / 2) && b != 0) return false;
        if (a != 0 && (b >= limit / 2 || b < -limit / 2)) return false;
        v = a * b;
      }
      if (v < IntegerMin(out) || v > IntegerMax(out)) return false;
    }
  }
  return true;
}

// ---- Steps ----

// A step's report that it raised its condition on this row; a type of its own so that no
// value converts to it by accident. A step may also report that the value it stored does not
// fit its result (wrong): that is VXLMPR_DTYPE_RET_OUT_OF_RANGE, outranks the condition and
// never marks the row NULL.
struct Raised {
  bool on = false;
  bool wrong = false;
};

// GREATEST (kGreatest) or LEAST of x and y into T, compared in K: x is first converted to T,
// then both to K; the winner is x when strictly greater (smaller), else y (so ties and NaNs
// give y); the winner is stored converted from K to T.
template <bool kGreatest, class T, class K>
struct GreatestLeast {
  template <class X, class Y>
  static T Apply(X x, Y y) {
    const K v = static_cast<K>(static_cast<T>(x));
    const K k = static_cast<K>(y);
    return static_cast<T>((kGreatest ? v > k : v < k) ? v : k);
  }
};

// ADD, SUB or MUL into an integer type R that holds every result of its operand types: done
// in R after the usual promotion. An unsigned R only ever has unsigned operands (a signed
// operand can make a result negative), and R is wider than both, so nothing wraps.
template <vxloqc_opt_type kClause, class R>
struct UncheckedArith {
  template <class X, class Y>
  static R Apply(X x, Y y) {
    using W = decltype(+R{});
    const W a = static_cast<W>(x), b = static_cast<W>(y);
    if constexpr (kClause == VXLOQC_OPT_TYPE_ADD)
      return static_cast<R>(a + b);
    else if constexpr (kClause == VXLOQC_OPT_TYPE_SUB)
      return static_cast<R>(a - b);
    else
      return static_cast<R>(a * b);
  }
};

// ADD, SUB or MUL into an integer type R whose range some result leaves: the exact result over
// the integers, stored reduced to R's width; raised when it lies outside R.
template <vxloqc_opt_type kClause, class R>
struct CheckedArith {
  static constexpr ub1 kCondition = VXLMPR_DTYPE_RET_OUT_OF_RANGE;
  static constexpr bool kMarksNull = false;
  template <class X, class Y>
  static R Apply(X x, Y y, Raised &raised) {
    R r;
    // The builtins form the infinitely precise result, store it wrapped and say whether it
    // did not fit, for any mix of operand and result types.
    if constexpr (kClause == VXLOQC_OPT_TYPE_ADD)
      raised.on = __builtin_add_overflow(x, y, &r);
    else if constexpr (kClause == VXLOQC_OPT_TYPE_SUB)
      raised.on = __builtin_sub_overflow(x, y, &r);
    else
      raised.on = __builtin_mul_overflow(x, y, &r);
    return r;
  }
};

// ADD, SUB or MUL into FLOAT or DOUBLE (T), computed in C: x is converted to T, then both
// operands to C; one IEEE operation; the result stored rounded to T. Raised when the stored
// value is not finite (an infinity or a NaN).
template <vxloqc_opt_type kClause, class T, class C>
struct FloatArith {
  static constexpr ub1 kCondition = VXLMPR_DTYPE_RET_OUT_OF_RANGE;
  static constexpr bool kMarksNull = false;
  template <class X, class Y>
  static T Apply(X x, Y y, Raised &raised) {
    const C a = static_cast<C>(static_cast<T>(x)), b = static_cast<C>(y);
    C r;
    if constexpr (kClause == VXLOQC_OPT_TYPE_ADD)
      r = a + b;
    else if constexpr (kClause == VXLOQC_OPT_TYPE_SUB)
      r = a - b;
    else
      r = a * b;
    const T out = static_cast<T>(r);
    // One compare of the magnitude; a NaN fails it.
    raised.on = !(std::fabs(out) <= std::numeric_limits<T>::max());
    return out;
  }
};

// The zero-divisor rule shared by every DIV and MOD step: the row stores 0 and raises the
// condition, which makes the row NULL where the output has NULLs.
struct ZeroDivisor {
  static constexpr ub1 kCondition = VXLMPR_DTYPE_RET_ZERO_DIV;
  static constexpr bool kMarksNull = true;
  // Raises for a zero divisor (a floating zero of either sign; a NaN is not zero).
  template <class Y>
  static bool Raise(Y y, Raised &raised) {
    raised.on = y == 0;
    return raised.on;
  }
};

// The division of an X dividend by a divisor already in the divide type D, into T, for a row
// or for a column by one divisor: shared by every divisor type that divides in D.
template <bool kMod, vxlmpr_dtype kX, vxlmpr_dtype kT>
struct DivideInto {
  using T = CType<kT>;

  // Whether a quotient in D can leave D: D's smallest value by -1, the one signed quotient that
  // does not fit, which only a dividend of D itself (SB4 in 32 bits, SB8 in 64) can reach.
  template <class D>
  static constexpr bool kMayLeave = !kMod && std::is_signed_v<D> && std::is_same_v<CType<kX>, D>;

  // x / d (x % d) stored wrapped to T. A quotient that leaves D is stored as D's smallest value
  // (the negation's low bits) and is wrong.
  template <class D>
  static T Divide(D x, D d, Raised &raised) {
    if constexpr (std::is_signed_v<D>) {
      if (d == static_cast<D>(-1)) {
        if constexpr (kMod) return 0;
        if constexpr (kMayLeave<D>) raised.wrong = x == std::numeric_limits<D>::min();
        using U = std::make_unsigned_t<D>;
        return static_cast<T>(static_cast<U>(U{0} - static_cast<U>(x)));
      }
    }
    return static_cast<T>(kMod ? x % d : x / d);
  }

  // Every row of a column of X (at a) divided by d, not zero, its reciprocal worked out once;
  // false, nothing written, for a divisor by which a quotient can leave D (-1 where kMayLeave),
  // whose rows take the row loop, which reports them.
  // kAhead: the dividend's lines kPrefetchAhead bytes past each line of rows are asked for, one
  // request a line. A MOD or DIV of a column by a constant is often the first to read the column
  // from memory, and the reciprocal's few operations a row left its loop waiting on the loads
  // (in a scan's a % 3, half of the loop's time went to the first load of each line). Off, it is
  // the loop without the requests, the reference its benchmark and test run beside it.
  template <class D, bool kAhead = true>
  static bool Rows(const ub1 *a, D d, ub1 *out, ub4 nrows) {
    using X = CType<kX>;
    const auto load = [a](ub4 i) {
      return static_cast<D>(vxlmpr_mem::Load<X>(a + static_cast<size_t>(i) * sizeof(X)));
    };
    if (std::is_signed_v<D> && d == static_cast<D>(-1)) {
      if constexpr (kMayLeave<D>) return false;
      Raised raised;
      for (ub4 i = 0; i < nrows; ++i)
        vxlmpr_mem::Store<T>(out + static_cast<size_t>(i) * sizeof(T), Divide(load(i), d, raised));
      return true;
    }
    // The rows of one 64-byte line of dividends.
    constexpr ub4 kLine = 64 / sizeof(X);
    const auto ask = [&](ub4 i) {
      if constexpr (kAhead) vxlmpr_mem::PrefetchAhead(a + static_cast<size_t>(i) * sizeof(X), 64);
    };
    ConstantDivisor<D>(d).With([&](const auto &div) {
      const auto row = [&](ub4 i) {
        const D x = load(i);
        vxlmpr_mem::Store<T>(out + static_cast<size_t>(i) * sizeof(T),
                             static_cast<T>(kMod ? div.Remainder(x) : div.Quotient(x)));
      };
      ub4 i = 0;
      for (; nrows - i >= kLine; i += kLine) {
        ask(i);
        ub4 j = 0;
        if constexpr (sizeof(D) == 4 && sizeof(X) == 4 && sizeof(T) == 4) {
          // Four rows at a time: a 4-byte row is the same bits as X, D and T.
          for (; j < kLine; j += 4) {
            const __m128i x = _mm_loadu_si128(
                reinterpret_cast<const __m128i *>(a + 4 * static_cast<size_t>(i + j)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * static_cast<size_t>(i + j)),
                             kMod ? div.RemainderLanes(x) : div.QuotientLanes(x));
          }
        }
        for (; j < kLine; ++j) row(i + j);
      }
      for (; i < nrows; ++i) row(i);
    });
    return true;
  }
};

// Integer DIV (kMod false) or MOD of an X dividend by a Y divisor into the integer type T. The
// divisor y' = y converted to T is used when it fits (equal to y once both are in the
// divide type of T and Y): then the division runs in the divide type of X and T; otherwise y
// itself divides, in the divide type of X and Y. Quotients truncate toward zero; a remainder
// has the dividend's sign; the result is stored wrapped to T. In a signed divide type a
// divisor of -1 never executes the hardware division: the quotient is the negated dividend
// taken modulo 2^width, the remainder 0. The divide type's smallest value by -1 (-2^31 of an
// SB4 dividend in 32 bits, -2^63 of an SB8 one in 64) has a quotient the divide type does not
// hold: stored as that smallest value reduced to T, it is reported out of range (wrong), as an
// overflow of the checked ADD, SUB and MUL is, and a NULL row's is ignored alike.
template <bool kMod, vxlmpr_dtype kX, vxlmpr_dtype kY, vxlmpr_dtype kT>
struct IntegerDivide : ZeroDivisor {
  using T = CType<kT>;
  using FitType = CType<DivideType(kT, kY)>;
  using Into = DivideInto<kMod, kX, kT>;

  static T Apply(CType<kX> x, CType<kY> y, Raised &raised) {
    if (Raise(y, raised)) return 0;
    const T fitted = static_cast<T>(y);
    if (static_cast<FitType>(fitted) == static_cast<FitType>(y)) {
      using D = CType<DivideType(kX, kT)>;
      return Into::Divide(static_cast<D>(x), static_cast<D>(fitted), raised);
    }
    using D = CType<DivideType(kX, kY)>;
    return Into::Divide(static_cast<D>(x), static_cast<D>(y), raised);
  }

  // Every row of a column of X (at a) divided by the one divisor y, not zero, into out: the
  // values Apply gives, with the divisor's reciprocal worked out once; true then, as no row
  // raised anything. False, nothing written, for a divisor by which a row could be wrong (as
  // DivideInto::Rows): the caller runs Apply's row loop. kAhead as for DivideInto::Rows.
  template <bool kAhead = true>
  static bool ByConstant(const ub1 *a, CType<kY> y, ub1 *out, ub4 nrows) {
    const T fitted = static_cast<T>(y);
    if (static_cast<FitType>(fitted) == static_cast<FitType>(y))
      return Into::template Rows<CType<DivideType(kX, kT)>, kAhead>(
          a, static_cast<CType<DivideType(kX, kT)>>(fitted), out, nrows);
    return Into::template Rows<CType<DivideType(kX, kY)>, kAhead>(
        a, static_cast<CType<DivideType(kX, kY)>>(y), out, nrows);
  }
};

// DIV into FLOAT or DOUBLE (T): x and y converted to T and divided in T; but a DOUBLE divisor
// that is no T value (only possible for a FLOAT T) divides x, widened, in DOUBLE, the quotient
// then rounded to T. Infinities and NaNs are stored without a report.
template <class T>
struct FloatDivide : ZeroDivisor {
  template <class X, class Y>
  static T Apply(X x, Y y, Raised &raised) {
    if (Raise(y, raised)) return 0;
    const T a = static_cast<T>(x);
    const T b = static_cast<T>(y);
    if constexpr (std::is_same_v<Y, double> && std::is_same_v<T, float>) {
      if (static_cast<double>(b) != y) return static_cast<T>(static_cast<double>(a) / y);
    }
    return a / b;
  }
};

// MOD into FLOAT or DOUBLE (T): fmod of x and y, each converted to DOUBLE, rounded to T.
template <class T>
struct FloatModulo : ZeroDivisor {
  template <class X, class Y>
  static T Apply(X x, Y y, Raised &raised) {
    if (Raise(y, raised)) return 0;
    return static_cast<T>(std::fmod(static_cast<double>(x), static_cast<double>(y)));
  }
};

}  // namespace vxlmpr_arith
