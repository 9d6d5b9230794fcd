// ADD, SUB, MUL, DIV and MOD of exact operands into FLOAT or DOUBLE: one body over (first type,
// second type, result type); the operation is the call's.
#include "kernels/decimal/decimal_arith_float.h"

#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/unaligned.h"
#include "kernels/decimal/decimal_to_float.h"

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

constexpr ub4 kBase = 1000000000;
constexpr ub4 kLimbs = vxlmpr_dsb_value_max_limbs;

// 10^0 .. 10^22, each exact in DOUBLE (up to 10^10 in FLOAT too).
constexpr double kExactPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr ub4 kSmallPowers[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

constexpr i128 Pow10(int k) {
  i128 p = 1;
  for (int j = 0; j < k; ++j) p *= 10;
  return p;
}
// 10^0 .. 10^37: all that a signed 128-bit integer holds.
struct Pow10Table {
  i128 v[38];
  constexpr Pow10Table() : v() {
    for (int k = 0; k < 38; ++k) v[k] = Pow10(k);
  }
};
constexpr Pow10Table kPow10;

// A magnitude in base-10^9 limbs, least significant first, and a sign.
struct Big {
  ub4 n = 0;
  bool neg = false;
  ub4 d[kLimbs];
};

void Trim(Big &b) {
  while (b.n > 0 && b.d[b.n - 1] == 0) b.n--;
}

void FromU128(u128 m, bool neg, Big &b) {
  b.n = 0;
  b.neg = neg;
  while (m != 0) {
    b.d[b.n++] = static_cast<ub4>(m % kBase);
    m /= kBase;
  }
}

void FromI128(i128 v, Big &b) {
  const bool neg = v < 0;
  FromU128(neg ? -static_cast<u128>(v) : static_cast<u128>(v), neg, b);
}

// Limbs of any signs and sizes (a wide decimal's words, whatever bits a NULL row holds) summed
// exactly: carried with floor division, a negative carry out of the top means a negative value,
// whose negated limbs are carried again.
void FromWords(const sb4 *w, ub4 n, Big &b) {
  for (int pass = 0; pass < 2; ++pass) {
    const sb8 sign = pass == 0 ? 1 : -1;
    sb8 carry = 0;
    b.n = 0;
    for (ub4 j = 0; j < n; ++j) {
      sb8 v = sign * w[j] + carry;
      carry = v / kBase;
      v -= carry * kBase;
      if (v < 0) {
        v += kBase;
        carry--;
      }
      b.d[b.n++] = static_cast<ub4>(v);
    }
    if (carry >= 0) {
      while (carry > 0) {
        b.d[b.n++] = static_cast<ub4>(carry % kBase);
        carry /= kBase;
      }
      b.neg = pass == 1;
      Trim(b);
      return;
    }
  }
}

// b times 10^k (k <= 127: whole limbs shifted in, then one small multiplication).
void ScaleUp(Big &b, ub4 k) {
  if (b.n == 0 || k == 0) return;
  const ub4 shift = k / 9;
  if (shift > 0) {
    for (sb4 j = static_cast<sb4>(b.n) - 1; j >= 0; --j) b.d[j + shift] = b.d[j];
    for (ub4 j = 0; j < shift; ++j) b.d[j] = 0;
    b.n += shift;
  }
  const ub8 m = kSmallPowers[k % 9];
  if (m == 1) return;
  ub8 carry = 0;
  for (ub4 j = 0; j < b.n; ++j) {
    const ub8 v = b.d[j] * m + carry;
    b.d[j] = static_cast<ub4>(v % kBase);
    carry = v / kBase;
  }
  if (carry != 0) b.d[b.n++] = static_cast<ub4>(carry);
}

int CompareMagnitudes(const Big &a, const Big &b) {
  if (a.n != b.n) return a.n < b.n ? -1 : 1;
  for (sb4 j = static_cast<sb4>(a.n) - 1; j >= 0; --j)
    if (a.d[j] != b.d[j]) return a.d[j] < b.d[j] ? -1 : 1;
  return 0;
}

// a + b, or a - b when negate_b; into r.
void AddSigned(const Big &a, const Big &b, bool negate_b, Big &r) {
  const bool bneg = b.neg != negate_b;
  const Big *hi = &a, *lo = &b;
  if (a.neg == bneg) {
    if (a.n < b.n) std::swap(hi, lo);
    ub4 carry = 0;
    r.n = hi->n;
    for (ub4 j = 0; j < hi->n; ++j) {
      const ub4 v = hi->d[j] + (j < lo->n ? lo->d[j] : 0) + carry;
      carry = v >= kBase ? 1 : 0;
      r.d[j] = v - carry * kBase;
    }
    if (carry != 0) r.d[r.n++] = carry;
    r.neg = a.neg;
    return;
  }
  const int c = CompareMagnitudes(a, b);
  if (c < 0) std::swap(hi, lo);
  sb8 borrow = 0;
  r.n = hi->n;
  for (ub4 j = 0; j < hi->n; ++j) {
    sb8 v = static_cast<sb8>(hi->d[j]) - (j < lo->n ? lo->d[j] : 0) - borrow;
    borrow = v < 0 ? 1 : 0;
    r.d[j] = static_cast<ub4>(v + borrow * kBase);
  }
  r.neg = c < 0 ? bneg : a.neg;
  Trim(r);
}

void Multiply(const Big &a, const Big &b, Big &r) {
  r.n = a.n + b.n;
  r.neg = a.neg != b.neg;
  for (ub4 j = 0; j < r.n; ++j) r.d[j] = 0;
  for (ub4 i = 0; i < a.n; ++i) {
    ub8 carry = 0;
    for (ub4 j = 0; j < b.n; ++j) {
      const ub8 v = static_cast<ub8>(a.d[i]) * b.d[j] + r.d[i + j] + carry;
      r.d[i + j] = static_cast<ub4>(v % kBase);
      carry = v / kBase;
    }
    for (ub4 k = i + b.n; carry != 0; ++k) {
      const ub8 v = r.d[k] + carry;
      r.d[k] = static_cast<ub4>(v % kBase);
      carry = v / kBase;
    }
  }
  Trim(r);
}

template <class Out>
Out Round(const Big &b, sb4 x) {
  sb4 limbs[kLimbs];
  for (ub4 j = 0; j < b.n; ++j)
    limbs[j] = b.neg ? -static_cast<sb4>(b.d[j]) : static_cast<sb4>(b.d[j]);
  if constexpr (std::is_same_v<Out, float>) {
    return vxlmpr_dsb_value_float(limbs, b.n, x);
  } else {
    return vxlmpr_dsb_value_double(limbs, b.n, x);
  }
}

// R x 10^x rounded once. The fast path: R and 10^|x| exact in Out, one IEEE operation.
template <class Out>
Out RoundExact(i128 r, sb4 x) {
  constexpr bool kFloat = std::is_same_v<Out, float>;
  constexpr i128 kExactBelow = static_cast<i128>(1) << (kFloat ? 24 : 53);
  constexpr sb4 kPowers = kFloat ? 10 : 22;
  if (r > -kExactBelow && r < kExactBelow && x >= -kPowers && x <= kPowers) {
    const Out v = static_cast<Out>(static_cast<sb8>(r));
    const Out p = static_cast<Out>(kExactPowers[x < 0 ? -x : x]);
    return x < 0 ? v / p : v * p;  // R = 0 is +0.0: 0 / p and 0 * p keep its sign
  }
  Big b;
  FromI128(r, b);
  return Round<Out>(b, x);
}

template <class T>
constexpr bool kWide = std::is_same_v<T, vexal_dsb16> || std::is_same_v<T, vexal_dsb32>;

template <class T>
void Load(const ub1 *p, Big &b) {
  if constexpr (kWide<T>) {
    constexpr ub4 n = sizeof(T) / sizeof(sb4);
    sb4 w[n];
    memcpy(w, p, sizeof w);
    FromWords(w, n, b);
  } else {
    FromI128(static_cast<i128>(vxlmpr_mem::Load<T>(p)), b);
  }
}

template <class T>
bool IsZero(const ub1 *p) {
  if constexpr (kWide<T>) {
    Big b;
    Load<T>(p, b);
    return b.n == 0;
  } else {
    return vxlmpr_mem::Load<T>(p) == 0;
  }
}

// a times 10^k in 128 bits, false when it leaves them.
bool ScaleNarrow(i128 a, sb4 k, i128 *r) {
  if (k == 0) {
    *r = a;
    return true;
  }
  if (k >= 38) return a == 0 ? (*r = 0, true) : false;
  return !__builtin_mul_overflow(a, kPow10.v[k], r);
}

// A magnitude in binary, 32-bit words, least significant first: the dividend and divisor of a
// quotient, up to a DSB32 times 10^127 (under 700 bits) shifted by 55 more.
constexpr ub4 kWords = 32;
struct Bin {
  ub4 n = 0;
  ub4 w[kWords];
};

void MulAdd(Bin &b, ub4 m, ub4 add) {
  ub8 carry = add;
  for (ub4 j = 0; j < b.n; ++j) {
    const ub8 v = static_cast<ub8>(b.w[j]) * m + carry;
    b.w[j] = static_cast<ub4>(v);
    carry = v >> 32;
  }
  if (carry != 0) b.w[b.n++] = static_cast<ub4>(carry);
}

// The magnitude of b times 10^k in binary.
void ToBinary(const Big &b, ub4 k, Bin &r) {
  r.n = 0;
  for (sb4 j = static_cast<sb4>(b.n) - 1; j >= 0; --j) MulAdd(r, kBase, b.d[j]);
  if (r.n == 0) return;
  for (; k >= 9; k -= 9) MulAdd(r, kBase, 0);
  if (k > 0) MulAdd(r, kSmallPowers[k], 0);
}

sb4 BitLength(const Bin &b) {
  return b.n == 0 ? 0 : static_cast<sb4>(32 * (b.n - 1) + 32 - __builtin_clz(b.w[b.n - 1]));
}

void ShiftLeft(Bin &b, ub4 bits) {
  if (b.n == 0 || bits == 0) return;
  const ub4 words = bits / 32, s = bits % 32;
  ub4 out[kWords + 1] = {};
  for (ub4 j = 0; j < b.n; ++j) {
    const ub8 v = static_cast<ub8>(b.w[j]) << s;
    out[j + words] |= static_cast<ub4>(v);
    out[j + words + 1] |= static_cast<ub4>(v >> 32);
  }
  b.n += words + 1;
  memcpy(b.w, out, b.n * sizeof(ub4));
  while (b.n > 0 && b.w[b.n - 1] == 0) b.n--;
}

void ShiftRightOne(Bin &b) {
  for (ub4 j = 0; j < b.n; ++j) b.w[j] = (b.w[j] >> 1) | (j + 1 < b.n ? b.w[j + 1] << 31 : 0);
  while (b.n > 0 && b.w[b.n - 1] == 0) b.n--;
}

int Compare(const Bin &a, const Bin &b) {
  if (a.n != b.n) return a.n < b.n ? -1 : 1;
  for (sb4 j = static_cast<sb4>(a.n) - 1; j >= 0; --j)
    if (a.w[j] != b.w[j]) return a.w[j] < b.w[j] ? -1 : 1;
  return 0;
}

// a - b for a >= b.
void Subtract(Bin &a, const Bin &b) {
  ub8 borrow = 0;
  for (ub4 j = 0; j < a.n; ++j) {
    const ub8 v = static_cast<ub8>(a.w[j]) - (j < b.n ? b.w[j] : 0) - borrow;
    a.w[j] = static_cast<ub4>(v);
    borrow = (v >> 32) != 0 ? 1 : 0;
  }
  while (a.n > 0 && a.w[a.n - 1] == 0) a.n--;
}

// num / den (den not 0) rounded once to Out: the quotient's binary exponent E (2^E <= num / den
// < 2^(E + 1)) fixes the unit of the result's last place, 2^u, u = max(E - p + 1, the smallest
// subnormal's); q = floor(num / (den 2^u)) < 2^p by restoring division, rounded to nearest even
// by the remainder, and q 2^u is exact in Out (or past its range: an infinity).
template <class Out>
Out Quotient(Bin num, Bin den, bool neg) {
  constexpr bool kFloat = std::is_same_v<Out, float>;
  constexpr sb4 kP = kFloat ? 24 : 53, kTiny = kFloat ? -149 : -1074;
  if (num.n == 0) return 0;
  sb4 e = BitLength(num) - BitLength(den);
  {
    Bin a = num, b = den;
    if (e >= 0)
      ShiftLeft(b, static_cast<ub4>(e));
    else
      ShiftLeft(a, static_cast<ub4>(-e));
    if (Compare(a, b) < 0) e--;
  }
  const sb4 u = e - kP + 1 > kTiny ? e - kP + 1 : kTiny;
  if (u < 0)
    ShiftLeft(num, static_cast<ub4>(-u));
  else
    ShiftLeft(den, static_cast<ub4>(u));
  Bin t = den;
  ShiftLeft(t, kP);
  ub8 q = 0;
  for (sb4 i = kP; i >= 0; --i) {
    if (Compare(num, t) >= 0) {
      Subtract(num, t);
      q |= ub8{1} << i;
    }
    ShiftRightOne(t);
  }
  ShiftLeft(num, 1);  // twice the remainder, against the divisor
  const int c = Compare(num, den);
  if (c > 0 || (c == 0 && (q & 1) != 0)) q++;
  const double v = std::ldexp(static_cast<double>(q), u);
  return static_cast<Out>(neg ? -v : v);
}

// a mod b (b not 0) for magnitudes: restoring shifts of b against a.
void Remainder(Bin &a, const Bin &b) {
  if (Compare(a, b) < 0) return;
  sb4 s = BitLength(a) - BitLength(b);
  Bin t = b;
  ShiftLeft(t, static_cast<ub4>(s));
  for (; s >= 0; --s) {
    if (Compare(a, t) >= 0) Subtract(a, t);
    ShiftRightOne(t);
  }
}

// One row of the general path: both operands as limbs.
template <class T1, class T2, class Out>
Out RowWide(const ub1 *p1, const ub1 *p2, ub4 op, sb4 e1, sb4 e2) {
  Big a, b, r;
  Load<T1>(p1, a);
  Load<T2>(p2, b);
  if (op == VXLOQC_OPT_TYPE_MUL) {
    Multiply(a, b, r);
    return Round<Out>(r, e1 + e2);
  }
  if (op == VXLOQC_OPT_TYPE_DIV) {
    // (a 10^e1) / (b 10^e2): the side with the larger exponent takes the difference.
    Bin num, den;
    ToBinary(a, static_cast<ub4>(e1 > e2 ? e1 - e2 : 0), num);
    ToBinary(b, static_cast<ub4>(e2 > e1 ? e2 - e1 : 0), den);
    return Quotient<Out>(num, den, a.neg != b.neg);
  }
  if (op == VXLOQC_OPT_TYPE_MOD) {
    // Both at the smaller exponent (0 at most, so that neither is scaled down), the remainder
    // of truncating division, then divided by 10^-x once: the dividend's sign.
    sb4 x = e1 < e2 ? e1 : e2;
    if (x > 0) x = 0;
    Bin num, den, one;
    ToBinary(a, static_cast<ub4>(e1 - x), num);
    ToBinary(b, static_cast<ub4>(e2 - x), den);
    Remainder(num, den);
    Big unit;
    FromI128(1, unit);
    ToBinary(unit, static_cast<ub4>(-x), one);
    return Quotient<Out>(num, one, a.neg);
  }
  const sb4 m = e1 < e2 ? e1 : e2;
  ScaleUp(a, static_cast<ub4>(e1 - m));
  ScaleUp(b, static_cast<ub4>(e2 - m));
  AddSigned(a, b, op == VXLOQC_OPT_TYPE_SUB, r);
  return Round<Out>(r, m);
}

// One row: two narrow operands in 128 bits while the exact result stays there.
template <class T1, class T2, class Out>
Out Row(const ub1 *p1, const ub1 *p2, ub4 op, sb4 e1, sb4 e2) {
  if constexpr (kWide<T1> || kWide<T2>) {
    return RowWide<T1, T2, Out>(p1, p2, op, e1, e2);
  } else {
    const i128 a = static_cast<i128>(vxlmpr_mem::Load<T1>(p1));
    const i128 b = static_cast<i128>(vxlmpr_mem::Load<T2>(p2));
    i128 r;
    if (op == VXLOQC_OPT_TYPE_MUL) {
      // |a|, |b| < 2^64: only two magnitudes past 2^63 leave 128 bits.
      if (!__builtin_mul_overflow(a, b, &r)) return RoundExact<Out>(r, e1 + e2);
    } else if (op == VXLOQC_OPT_TYPE_DIV) {
      // Dividend and divisor at one exponent, both exact in Out: one IEEE division is the
      // exact quotient rounded once. A zero dividend is +0.0 whatever the divisor's sign.
      constexpr i128 kExact = static_cast<i128>(1) << (std::is_same_v<Out, float> ? 24 : 53);
      i128 x, y;
      if (a == 0) return 0;
      if (ScaleNarrow(a, e1 > e2 ? e1 - e2 : 0, &x) && ScaleNarrow(b, e2 > e1 ? e2 - e1 : 0, &y) &&
          x > -kExact && x < kExact && y > -kExact && y < kExact)
        return static_cast<Out>(static_cast<sb8>(x)) / static_cast<Out>(static_cast<sb8>(y));
    } else if (op == VXLOQC_OPT_TYPE_MOD) {
      // At one exponent, the remainder of truncating division (C++'s %: the dividend's sign),
      // exact in 128 bits, rounded once. An exact zero is +0.0.
      const sb4 m = e1 < e2 ? e1 : e2;
      i128 x, y;
      if (ScaleNarrow(a, e1 - m, &x) && ScaleNarrow(b, e2 - m, &y))
        return RoundExact<Out>(x % y, m);
    } else {
      const sb4 m = e1 < e2 ? e1 : e2;
      i128 x, y;
      if (ScaleNarrow(a, e1 - m, &x) && ScaleNarrow(b, e2 - m, &y) &&
          !(op == VXLOQC_OPT_TYPE_SUB ? __builtin_sub_overflow(x, y, &r)
                                      : __builtin_add_overflow(x, y, &r)))
        return RoundExact<Out>(r, m);
    }
    return RowWide<T1, T2, Out>(p1, p2, op, e1, e2);
  }
}

template <class T1, class T2, class Out>
ub1 ArithIntoFloat(vxlmqx_col_t *in1, vxlmqx_col_t *in2, vxlmqx_col_t *params, vxlmqx_col_t *out,
                   ub4 nrows, ub4 op) {
  vxlmpr_decimal_arith_float_params p;
  memcpy(&p, params->data_vxlmqx_col, sizeof p);
  const ub1 *x = in1->data_vxlmqx_col;
  const ub1 *y = in2->data_vxlmqx_col;
  const size_t sx = p.const1 != 0 ? 0 : sizeof(T1), sy = p.const2 != 0 ? 0 : sizeof(T2);
  ub1 *o = out->data_vxlmqx_col;
  const ub1 *nulls = out->has_nulls_vxlmqx_col ? out->nullbitvec_vxlmqx_col : nullptr;
  if (op == VXLOQC_OPT_TYPE_DIV || op == VXLOQC_OPT_TYPE_MOD) {
    // A zero divisor stores 0 and is a division by zero, which makes the row NULL where the
    // result has NULLs; a quotient (or remainder) past FLOAT's range is an infinity, not
    // reported.
    ub1 status = VXLMPR_DTYPE_RET_OK;
    for (ub4 i = 0; i < nrows; ++i) {
      Out v = 0;
      if (IsZero<T2>(y + i * sy)) {
        if (nulls == nullptr ||
            !vxlmqxra2_bv_bittest(nulls, ub8{out->nullbitvec_startidx_vxlmqx_col} + i)) {
          status = VXLMPR_DTYPE_RET_ZERO_DIV;
          if (nulls != nullptr)
            vxlmqxra2_bv_bitset(out->nullbitvec_vxlmqx_col,
                                ub8{out->nullbitvec_startidx_vxlmqx_col} + i);
        }
      } else {
        v = Row<T1, T2, Out>(x + i * sx, y + i * sy, op, p.exp1, p.exp2);
      }
      vxlmpr_mem::Store<Out>(o + static_cast<size_t>(i) * sizeof(Out), v);
    }
    return status;
  }
  const bool failed =
      vxlmpr_loop::AnyNonNullFails(nulls, out->nullbitvec_startidx_vxlmqx_col, nrows, [&](ub4 i) {
        const Out v = Row<T1, T2, Out>(x + i * sx, y + i * sy, op, p.exp1, p.exp2);
        vxlmpr_mem::Store<Out>(o + static_cast<size_t>(i) * sizeof(Out), v);
        return !std::isfinite(v);
      });
  return failed ? VXLMPR_DTYPE_RET_OUT_OF_RANGE : VXLMPR_DTYPE_RET_OK;
}

template <ub4 kOp, class T1, class T2, class Out>
ub1 Kernel(vxlmqx_col_t *in1, vxlmqx_col_t *in2, vxlmqx_col_t *params, vxlmqx_col_t *out,
           ub4 nrows) {
  return ArithIntoFloat<T1, T2, Out>(in1, in2, params, out, nrows, kOp);
}

template <ub4 kOp, class T1, class T2>
vxlmpr_decimal_arith_float_fp ForResult(vxlmpr_dtype out) {
  if (out == VXLMPR_DTYPE_DOUBLE) return &Kernel<kOp, T1, T2, double>;
  if (out == VXLMPR_DTYPE_FLOAT) return &Kernel<kOp, T1, T2, float>;
  return nullptr;
}

template <ub4 kOp, class T1>
vxlmpr_decimal_arith_float_fp ForSecond(vxlmpr_dtype d2, vxlmpr_dtype out) {
  switch (d2) {
#define VXL_SECOND(D) \
  case D:             \
    return ForResult<kOp, T1, vxlmpr_fw::CType<D>>(out);
    VXL_SECOND(VXLMPR_DTYPE_UB1)
    VXL_SECOND(VXLMPR_DTYPE_UB2)
    VXL_SECOND(VXLMPR_DTYPE_UB4)
    VXL_SECOND(VXLMPR_DTYPE_UB8)
    VXL_SECOND(VXLMPR_DTYPE_SB1)
    VXL_SECOND(VXLMPR_DTYPE_SB2)
    VXL_SECOND(VXLMPR_DTYPE_SB4)
    VXL_SECOND(VXLMPR_DTYPE_SB8)
    VXL_SECOND(VXLMPR_DTYPE_DSB16)
    VXL_SECOND(VXLMPR_DTYPE_DSB32)
#undef VXL_SECOND
    default:
      return nullptr;
  }
}

template <ub4 kOp>
vxlmpr_decimal_arith_float_fp ForFirst(vxlmpr_dtype d1, vxlmpr_dtype d2, vxlmpr_dtype out) {
  switch (d1) {
#define VXL_FIRST(D) \
  case D:            \
    return ForSecond<kOp, vxlmpr_fw::CType<D>>(d2, out);
    VXL_FIRST(VXLMPR_DTYPE_UB1)
    VXL_FIRST(VXLMPR_DTYPE_UB2)
    VXL_FIRST(VXLMPR_DTYPE_UB4)
    VXL_FIRST(VXLMPR_DTYPE_UB8)
    VXL_FIRST(VXLMPR_DTYPE_SB1)
    VXL_FIRST(VXLMPR_DTYPE_SB2)
    VXL_FIRST(VXLMPR_DTYPE_SB4)
    VXL_FIRST(VXLMPR_DTYPE_SB8)
    VXL_FIRST(VXLMPR_DTYPE_DSB16)
    VXL_FIRST(VXLMPR_DTYPE_DSB32)
#undef VXL_FIRST
    default:
      return nullptr;
  }
}

}  // namespace

vxlmpr_decimal_arith_float_fp vxlmpr_decimal_arith_float_fp_get(ub4 op, vxlmpr_dtype d1,
                                                                vxlmpr_dtype d2, vxlmpr_dtype out) {
  switch (op) {
    case VXLOQC_OPT_TYPE_ADD:
      return ForFirst<VXLOQC_OPT_TYPE_ADD>(d1, d2, out);
    case VXLOQC_OPT_TYPE_SUB:
      return ForFirst<VXLOQC_OPT_TYPE_SUB>(d1, d2, out);
    case VXLOQC_OPT_TYPE_MUL:
      return ForFirst<VXLOQC_OPT_TYPE_MUL>(d1, d2, out);
    case VXLOQC_OPT_TYPE_DIV:
      return ForFirst<VXLOQC_OPT_TYPE_DIV>(d1, d2, out);
    case VXLOQC_OPT_TYPE_MOD:
      return ForFirst<VXLOQC_OPT_TYPE_MOD>(d1, d2, out);
    default:
      return nullptr;
  }
}
