// A model of one row of the arithmetic families of two numeric operands, x op y with x of
// type d1 and y of type d2 into d3, whichever operand is a column: exact integers in 128 bits,
// the plain C++ floating operation (round to nearest) and libm's fmod, the type rules written
// out as tables. Tests of the three families hold their kernels to it.
#pragma once

#include <cmath>
#include <cstring>

#include "../support/float_bits.h"
#include "arith_test_values.h"
#include "base/base_types.h"

// The functions are internal to each unit that includes this: under the sanitizers the sweeps
// that spend nearly all their time here are compiled optimised, and run their unit's own copy
// rather than the unoptimised one of another unit, which the linker would otherwise keep for all.
namespace vxltest::arith {

static inline bool IsInt(vxlmpr_dtype t) {
  return t <= SB8;
}
static inline bool IsSigned(vxlmpr_dtype t) {
  return t >= SB1 && t <= SB8;
}

// A value of one of the ten types: an integer (exact) or a double (a FLOAT is exact in it).
struct Num {
  bool fp = false;
  __int128 i = 0;
  double f = 0;
};
using u128 = unsigned __int128;

static inline __int128 Wrap(u128 v, vxlmpr_dtype t) {
  const unsigned bits = 8 * static_cast<unsigned>(Width(t));
  v &= bits == 128 ? ~u128{0} : (u128{1} << bits) - 1;
  if (IsSigned(t) && ((v >> (bits - 1)) & 1))
    return static_cast<__int128>(v) - (__int128{1} << bits);
  return static_cast<__int128>(v);
}
static inline Num Int(__int128 v) {
  return {false, v, 0};
}
static inline Num Fp(double d) {
  return {true, 0, d};
}

static inline Num Read(const ub1 *p, vxlmpr_dtype t) {
  if (t == FLT) {
    float f;
    memcpy(&f, p, 4);
    return Fp(f);
  }
  if (t == DBL) {
    double d;
    memcpy(&d, p, 8);
    return Fp(d);
  }
  ub8 b = 0;
  memcpy(&b, p, Width(t));
  return Int(Wrap(b, t));
}
// The bytes of v stored as type t (v already of that kind).
static inline ub8 Bits(Num v, vxlmpr_dtype t) {
  if (t == FLT) return vxltest::FloatBits(static_cast<float>(v.f));
  if (t == DBL) return vxltest::DoubleBits(v.f);
  const ub8 b = static_cast<ub8>(static_cast<u128>(v.i));
  return Width(t) == 8 ? b : b & ((ub8{1} << (8 * Width(t))) - 1);
}
// v converted to t: integers wrap; integers to floating round to nearest; DOUBLE to FLOAT
// rounds. (GCC converts 128-bit integers to float and double correctly rounded.)
static inline Num Conv(Num v, vxlmpr_dtype t) {
  if (IsInt(t)) return Int(Wrap(static_cast<u128>(v.i), t));
  if (t == FLT) return Fp(v.fp ? static_cast<float>(v.f) : static_cast<float>(v.i));
  return Fp(v.fp ? v.f : static_cast<double>(v.i));
}

// The GREATEST/LEAST comparison type by output type (row) and constant type (column), as the
// rule's table states it; FLT/DBL columns of integer rows never occur.
constexpr vxlmpr_dtype kCompareTable[10][10] = {{SB4, SB4, UB4, UB8, SB4, SB4, SB4, SB8, FLT, DBL},
                                                {SB4, SB4, UB4, UB8, SB4, SB4, SB4, SB8, FLT, DBL},
                                                {UB4, UB4, UB4, UB8, UB4, UB4, UB4, SB8, FLT, DBL},
                                                {UB8, UB8, UB8, UB8, UB8, UB8, UB8, UB8, FLT, DBL},
                                                {SB4, SB4, UB4, UB8, SB4, SB4, SB4, SB8, FLT, DBL},
                                                {SB4, SB4, UB4, UB8, SB4, SB4, SB4, SB8, FLT, DBL},
                                                {SB4, SB4, UB4, UB8, SB4, SB4, SB4, SB8, FLT, DBL},
                                                {SB8, SB8, SB8, UB8, SB8, SB8, SB8, SB8, FLT, DBL},
                                                {FLT, FLT, FLT, FLT, FLT, FLT, FLT, FLT, FLT, DBL},
                                                {DBL, DBL, DBL, DBL, DBL, DBL, DBL, DBL, DBL, DBL}};
static inline size_t Pos(vxlmpr_dtype t) {
  return t == FLT ? 8 : t == DBL ? 9 : static_cast<size_t>(t);
}

// The divide type of two integer types, from the table over their widened types.
static inline vxlmpr_dtype DivType(vxlmpr_dtype a, vxlmpr_dtype b) {
  auto widen = [](vxlmpr_dtype t) { return t == UB4 || t == UB8 || t == SB8 ? t : SB4; };
  constexpr vxlmpr_dtype kTable[4][4] = {
      {SB4, UB4, SB8, UB8}, {UB4, UB4, SB8, UB8}, {SB8, SB8, SB8, UB8}, {UB8, UB8, UB8, UB8}};
  auto idx = [](vxlmpr_dtype t) { return t == SB4 ? 0 : t == UB4 ? 1 : t == SB8 ? 2 : 3; };
  return kTable[idx(widen(a))][idx(widen(b))];
}

// The division of an integer dividend of type d1 by a divisor y (not 0) of type d2 into d3. y
// reduced to d3 divides when it is still y compared in the divide type of d3 and d2 (the
// divisor test holds); the division then runs in the divide type of d1 and d3. Otherwise y
// itself divides, in the divide type of d1 and d2.
struct Division {
  vxlmpr_dtype kind;  // UB4, UB8, SB4 or SB8: U32, U64, S32 or S64
  __int128 divisor;   // as the kind reads it
  bool fits;          // the divisor test held
};
static inline Division DivisionOf(vxlmpr_dtype d1, vxlmpr_dtype d2, vxlmpr_dtype d3, __int128 y) {
  const __int128 fitted = Wrap(static_cast<u128>(y), d3);
  const vxlmpr_dtype ft = DivType(d3, d2);
  if (Wrap(static_cast<u128>(fitted), ft) == Wrap(static_cast<u128>(y), ft)) {
    const vxlmpr_dtype k = DivType(d1, d3);
    return {k, Wrap(static_cast<u128>(fitted), k), true};
  }
  const vxlmpr_dtype k = DivType(d1, d2);
  return {k, Wrap(static_cast<u128>(y), k), false};
}
static inline const char *KindName(vxlmpr_dtype kind) {
  return kind == SB4 ? "S32" : kind == SB8 ? "S64" : kind == UB4 ? "U32" : "U64";
}
// DIV (mod false) or MOD of x by y (not 0): the quotient truncated toward zero, or the remainder
// with the dividend's sign, of the two values as the kind reads them, exactly; reduced to d3.
// *beyond: a quotient that the kind itself does not hold (its smallest value by -1), reported
// out of range.
static inline __int128 ModelDivide(vxlmpr_dtype d1, vxlmpr_dtype d2, vxlmpr_dtype d3, bool mod,
                                   __int128 x, __int128 y, bool *beyond = nullptr) {
  const Division dv = DivisionOf(d1, d2, d3, y);
  const __int128 a = Wrap(static_cast<u128>(x), dv.kind);
  const __int128 q = a / dv.divisor;  // exact in 128 bits
  if (beyond != nullptr) *beyond = !mod && Wrap(static_cast<u128>(q), dv.kind) != q;
  return Wrap(static_cast<u128>(mod ? a - q * dv.divisor : q), d3);
}

static inline bool Less(Num a, Num b) {
  return a.fp ? a.f < b.f : a.i < b.i;
}

enum Cond { kNone, kOverflow, kZero };
struct ModelRow {
  Num v;
  Cond cond = kNone;
};

// One row of a cell (not an ERROR cell).
static inline ModelRow Model(vxlmpr_dtype d1, vxlmpr_dtype d2, vxlmpr_dtype d3, vxloqc_opt_type op,
                             Num x, Num y) {
  if (op == GRT || op == LST) {
    const vxlmpr_dtype k = kCompareTable[Pos(d3)][Pos(d2)];
    const Num v = Conv(Conv(x, d3), k), c = Conv(y, k);
    const bool v_wins = op == GRT ? Less(c, v) : Less(v, c);
    return {Conv(v_wins ? v : c, d3)};
  }
  if (op == DIV || op == MOD) {
    if (y.fp ? y.f == 0 : y.i == 0) return {IsInt(d3) ? Int(0) : Fp(0), kZero};
    if (!IsInt(d3)) {
      if (op == MOD) {
        const double a = x.fp ? x.f : static_cast<double>(x.i);
        const double b = y.fp ? y.f : static_cast<double>(y.i);
        return {Conv(Fp(std::fmod(a, b)), d3)};
      }
      const Num a = Conv(x, d3), b = Conv(y, d3);
      if (d3 == FLT && d2 == DBL && !(b.f == y.f)) return {Conv(Fp(a.f / y.f), FLT)};
      return {
          Conv(Fp(d3 == FLT ? static_cast<double>(static_cast<float>(a.f) / static_cast<float>(b.f))
                            : a.f / b.f),
               d3)};
    }
    bool beyond = false;
    const __int128 v = ModelDivide(d1, d2, d3, op == MOD, x.i, y.i, &beyond);
    return {Int(v), beyond ? kOverflow : kNone};
  }
  if (!IsInt(d3)) {
    const Num a = Conv(x, d3);
    double r;
    if (d3 == FLT && d2 != DBL) {
      const float fa = static_cast<float>(a.f), fb = static_cast<float>(Conv(y, FLT).f);
      r = op == ADD ? fa + fb : op == SUB ? fa - fb : fa * fb;
    } else {
      const double b = Conv(y, DBL).f;
      r = op == ADD ? a.f + b : op == SUB ? a.f - b : a.f * b;
    }
    const Num out = Conv(Fp(r), d3);
    return {out, std::isfinite(out.f) ? kNone : kOverflow};
  }
  __int128 r;
  bool beyond = false;
  if (op == ADD) {
    r = x.i + y.i;
  } else if (op == SUB) {
    r = x.i - y.i;
  } else {
    beyond = __builtin_mul_overflow(x.i, y.i, &r);
    if (beyond) r = static_cast<__int128>(static_cast<u128>(x.i) * static_cast<u128>(y.i));
  }
  const Num out = Conv(Int(r), d3);
  return {out, beyond || out.i != r ? kOverflow : kNone};
}

}  // namespace vxltest::arith
