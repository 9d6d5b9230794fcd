// Scalar operations on wide decimals (DSB16, DSB32): assignment from integers and between the
// widths, change of exponent, addition, subtraction, multiplication, truncating division,
// modulo, three-way comparison, GREATEST and LEAST. The decimal kernels of the engine call them
// once per row by their instance names (below); each family also has its registry table.
//
// Values are in normalised form: every limb within -999999999..999999999 carrying the value's
// sign, zero all limbs 0, so equal values are bit-identical. Every operation expects it and
// produces it. Exponents are not part of a value: callers bring operands to one exponent
// before adding, subtracting or comparing; only the exponent change takes exponents.
//
// Operands may sit anywhere in a column (no alignment is assumed). Every operation reads its
// operands whole before it writes its output, so an output may be the same object as an
// input for every family; callers should still give assign, multiply and divide an output
// distinct from their inputs. Dropped digits are truncated toward zero. Overflow is reported
// as VXLMPR_DTYPE_RET_OUT_OF_RANGE with the output still written; nothing here allocates,
// logs or keeps state: pure functions, safe on every worker at once.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "types/decimal.h"
#include "types/encoding.h"

// Sentinels below every normalised value (every limb the sb4 minimum); compare orders them
// first, so heaps and trees can start from them.
inline constexpr vexal_dsb16 VXLMPR_DTYPE_DSB16_MIN = {
    {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}};
inline constexpr vexal_dsb32 VXLMPR_DTYPE_DSB32_MIN = {
    {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}};

// ---- Kernel types ----

typedef ub1 (*vxlmpr_complex_dsb_assign_fp)(void *inbuf, void *outbuf);
typedef ub1 (*vxlmpr_complex_dsb_exp_change_fp)(void *inbuf, void *outbuf, vxlotp_dsbe inexp,
                                                vxlotp_dsbe outexp);
typedef ub1 (*vxlmpr_complex_dsb_add_fp)(void *inbuf1, void *inbuf2, void *outbuf);
typedef ub1 (*vxlmpr_complex_dsb_multiply_fp)(void *inbuf1, void *inbuf2, void *outbuf);
typedef ub1 (*vxlmpr_complex_dsb_divide_fp)(void *inbuf1, void *inbuf2, void *outbuf);
typedef ub1 (*vxlmpr_complex_dsb_modulo_fp)(void *inbuf1, void *inbuf2, void *outbuf);
// Returns the three-way result as the byte of an sb1: 0xFF (-1), 0 or 1.
typedef ub1 (*vxlmpr_complex_dsb_compare_fp)(void *inbuf1, void *inbuf2);
typedef ub1 (*vxlmpr_complex_dsb_min_max_fp)(void *inbuf1, void *inbuf2, void *outbuf);

// ---- Family tables (registry members of the same names) ----

struct vxlmpr_complex_dsb_assign_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_complex_dsb_assign_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_complex_dsb_assign_ctx;
  vxlmpr_complex_dsb_assign_fp *fp_vxlmpr_complex_dsb_assign_ctx;
};
struct vxlmpr_complex_dsb_exp_change_ctx {
  vxlmpr_dtype *dtype_vxlmpr_complex_dsb_exp_change_ctx;
  ub4 *check_out_of_range_vxlmpr_complex_dsb_exp_change_ctx;
  vxlmpr_complex_dsb_exp_change_fp *fp_vxlmpr_complex_dsb_exp_change_ctx;
};
struct vxlmpr_complex_dsb_add_ctx {
  vxlmpr_dtype *dtype_vxlmpr_complex_dsb_add_ctx;
  vxloqc_opt_type *op_vxlmpr_complex_dsb_add_ctx;
  vxlmpr_complex_dsb_add_fp *fp_vxlmpr_complex_dsb_add_ctx;
};
struct vxlmpr_complex_dsb_multiply_ctx {
  vxlmpr_dtype *dtype_vxlmpr_complex_dsb_multiply_ctx;
  vxloqc_opt_type *op_vxlmpr_complex_dsb_multiply_ctx;
  vxlmpr_complex_dsb_multiply_fp *fp_vxlmpr_complex_dsb_multiply_ctx;
};
struct vxlmpr_complex_dsb_divide_ctx {
  vxlmpr_dtype *dtype_vxlmpr_complex_dsb_divide_ctx;
  vxloqc_opt_type *op_vxlmpr_complex_dsb_divide_ctx;
  vxlmpr_complex_dsb_divide_fp *fp_vxlmpr_complex_dsb_divide_ctx;
};
struct vxlmpr_complex_dsb_modulo_ctx {
  vxlmpr_dtype *dtype_vxlmpr_complex_dsb_modulo_ctx;
  vxloqc_opt_type *op_vxlmpr_complex_dsb_modulo_ctx;
  vxlmpr_complex_dsb_modulo_fp *fp_vxlmpr_complex_dsb_modulo_ctx;
};
struct vxlmpr_complex_dsb_compare_ctx {
  vxlmpr_dtype *dtype_vxlmpr_complex_dsb_compare_ctx;
  vxlmpr_complex_dsb_compare_fp *fp_vxlmpr_complex_dsb_compare_ctx;
};
struct vxlmpr_complex_dsb_min_max_ctx {
  vxlmpr_dtype *dtype_vxlmpr_complex_dsb_min_max_ctx;
  vxloqc_opt_type *op_vxlmpr_complex_dsb_min_max_ctx;
  vxlmpr_complex_dsb_min_max_fp *fp_vxlmpr_complex_dsb_min_max_ctx;
};

// Lookups, axis values in list order. NULL for a value not in its list or a table not built.
//   assign:     dtype1 SB1 SB2 SB4 SB8 UB1 UB2 UB4 UB8 DSB16 DSB32 x dtype2 DSB16 DSB32
//   exp_change: dtype DSB16 DSB32 x check_out_of_range FALSE TRUE
//   add: x op ADD SUB; multiply: x MUL; divide: x DIV; modulo: x MOD; min_max: x GREATEST LEAST
vxlmpr_complex_dsb_assign_fp vxlmpr_complex_dsb_assign_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                              vxlmpr_dtype dtype1,
                                                              vxlmpr_dtype dtype2);
vxlmpr_complex_dsb_exp_change_fp vxlmpr_complex_dsb_exp_change_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                      vxlmpr_dtype dtype,
                                                                      ub4 check_out_of_range);
vxlmpr_complex_dsb_add_fp vxlmpr_complex_dsb_add_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                        vxlmpr_dtype dtype, vxloqc_opt_type op);
vxlmpr_complex_dsb_multiply_fp vxlmpr_complex_dsb_multiply_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                  vxlmpr_dtype dtype,
                                                                  vxloqc_opt_type op);
vxlmpr_complex_dsb_divide_fp vxlmpr_complex_dsb_divide_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                              vxlmpr_dtype dtype,
                                                              vxloqc_opt_type op);
vxlmpr_complex_dsb_modulo_fp vxlmpr_complex_dsb_modulo_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                              vxlmpr_dtype dtype,
                                                              vxloqc_opt_type op);
vxlmpr_complex_dsb_compare_fp vxlmpr_complex_dsb_compare_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                vxlmpr_dtype dtype);
vxlmpr_complex_dsb_min_max_fp vxlmpr_complex_dsb_min_max_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                vxlmpr_dtype dtype,
                                                                vxloqc_opt_type op);

// ---- The operations on limb arrays (the bodies of the instances below) ----

namespace vxlmpr_dsb {

inline constexpr sb8 kBase = VXLOTP_UNIT_SB4_SCALE;
inline constexpr sb4 kLimbMax = VXLOTP_UNIT_SB4_MAX;

template <class T>
inline constexpr int kLimbs = sizeof(T) / sizeof(sb4);  // 4 or 8 for the wide forms

template <int N>
inline void Load(const void *buf, sb4 (&w)[N]) {
  memcpy(w, buf, sizeof w);
}
template <int N>
inline void Store(void *buf, const sb4 (&w)[N]) {
  memcpy(buf, w, sizeof w);
}

// Three-way order of normalised values: the first differing limb from the top decides.
template <int N>
inline int CompareLimbs(const sb4 *a, const sb4 *b) {
  for (int i = N - 1; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  return 0;
}

// o = a + b (or a - b); o may be a or b. 1 on overflow, o then holding the low 9N digits with
// the result's sign.
template <int N, bool kSub>
inline ub1 AddLimbs(const sb4 *a, const sb4 *b, sb4 *o) {
  int sign = 0;  // weighted sum of limb signs: its sign is the sign of the top non-zero limb
  bool pos = false, neg = false;
  for (int i = 0; i < N; ++i) {
    const sb4 s = kSub ? a[i] - b[i] : a[i] + b[i];  // |s| <= 1999999998
    o[i] = s;
    sign += ((s > 0) - (s < 0)) * (1 << i);
    pos |= s > 0;
    neg |= s < 0;
  }
  // Limbs of both signs come only from operands of opposite signs: borrows toward the
  // result's sign settle them and nothing can overflow. Otherwise carries move limbs beyond
  // the base upward, and a carry out of the top limb is the overflow.
  if (sign < 0) {
    if (pos) {
      for (int k = 0; k < N - 1; ++k) {
        if (o[k] > 0) o[k] -= kBase, o[k + 1] += 1;
      }
      return VXLMPR_DTYPE_RET_OK;
    }
    for (int k = 0; k < N - 1; ++k) {
      if (o[k] < -kLimbMax) o[k] += kBase, o[k + 1] -= 1;
    }
    if (o[N - 1] < -kLimbMax) {
      o[N - 1] += kBase;
      return VXLMPR_DTYPE_RET_OUT_OF_RANGE;
    }
    return VXLMPR_DTYPE_RET_OK;
  }
  if (neg) {
    for (int k = 0; k < N - 1; ++k) {
      if (o[k] < 0) o[k] += kBase, o[k + 1] -= 1;
    }
    return VXLMPR_DTYPE_RET_OK;
  }
  for (int k = 0; k < N - 1; ++k) {
    if (o[k] > kLimbMax) o[k] -= kBase, o[k + 1] += 1;
  }
  if (o[N - 1] > kLimbMax) {
    o[N - 1] -= kBase;
    return VXLMPR_DTYPE_RET_OUT_OF_RANGE;
  }
  return VXLMPR_DTYPE_RET_OK;
}

// o = a x b, schoolbook in base 10^9 over the products that land below limb N; the products
// above are formed only to detect overflow (every partial product shares the product's sign,
// so any non-zero one, or a carry into limb N, means |a x b| >= 10^(9N)). o must not be a or b.
template <int N>
inline ub1 MultiplyLimbs(const sb4 *a, const sb4 *b, sb4 *o) {
  ub1 overflow = 0;
  for (int k = 0; k < N; ++k) o[k] = 0;
  for (int l = 0; l < N; ++l) {
    const sb8 al = a[l];
    if (al == 0) continue;
    sb8 carry = 0;
    for (int k = l; k < N; ++k) {
      const sb8 t = al * b[k - l] + o[k] + carry;
      o[k] = static_cast<sb4>(t % kBase);
      carry = t / kBase;
    }
    if (carry != 0) overflow = 1;
    for (int r = N - l; r < N; ++r) {
      const sb8 t = al * b[r] + carry;
      if (t != 0) overflow = 1;
      carry = t / kBase;
    }
  }
  return overflow;
}

// out = in x 10^(inexp - outexp), truncated toward zero when digits drop. kCheck: 1 when the
// value changed (digits lost above limb N - 1 or below the new unit). out must not be in.
template <int N, bool kCheck>
inline ub1 ExpChangeLimbs(const sb4 *in, sb4 *out, int inexp, int outexp) {
  ub1 status = 0;
  for (int k = 0; k < N; ++k) out[k] = 0;
  const int diff = inexp - outexp;
  if (diff == 0) {
    for (int k = 0; k < N; ++k) out[k] = in[k];
    return VXLMPR_DTYPE_RET_OK;
  }
  if (diff > 0) {
    const int shift = diff / 9;
    const sb8 scale = vxlotpdb_unit_pow_10[diff % 9];
    sb8 carry = 0;
    int rest = 0;  // first input limb whose product is not stored
    if (shift <= N - 1) {
      for (int i = shift; i < N; ++i) {
        const sb8 t = in[i - shift] * scale + carry;
        out[i] = static_cast<sb4>(t % kBase);
        carry = t / kBase;
      }
      rest = N - shift;
    }
    if constexpr (kCheck) {
      for (int i = rest; i < N; ++i) {
        const sb8 t = in[i] * scale + carry;
        status |= t != 0;
        carry = t / kBase;
      }
      status |= carry != 0;
    }
    return status;
  }
  const int down = -diff;
  const int shift = down / 9;
  const sb8 scale = vxlotpdb_unit_pow_10[down % 9];
  const sb8 inv_scale = vxlotpdb_unit_pow_10[9 - down % 9];
  sb8 carry = 0;
  int rest = N - 1;  // highest input limb whose digits all drop
  if (shift <= N - 1) {
    for (int i = N - 1; i >= shift; --i) {
      out[i - shift] = static_cast<sb4>((carry + in[i] / scale) % kBase);
      carry = (in[i] % scale) * inv_scale;
    }
    rest = shift - 1;
  }
  if constexpr (kCheck) {
    for (int i = rest; i >= 0; --i) {
      status |= carry + in[i] / scale != 0;
      carry = (in[i] % scale) * inv_scale;
    }
    status |= carry != 0;
  }
  return status;
}

template <int N>
inline void NegateLimbs(sb4 *w) {
  for (int k = 0; k < N; ++k) w[k] = -w[k];
}

template <int N>
inline bool IsZeroLimbs(const sb4 *w) {
  sb4 any = 0;
  for (int k = 0; k < N; ++k) any |= w[k];
  return any == 0;
}

// The limbs of a non-negative sb8 (below 10^27, so three limbs suffice).
template <int N>
inline void SetLimbs(sb4 *w, sb8 v) {
  for (int k = 0; k < N; ++k) w[k] = 0;
  w[0] = static_cast<sb4>(v % kBase);
  v /= kBase;
  w[1] = static_cast<sb4>(v % kBase);
  if constexpr (N > 2) w[2] = static_cast<sb4>(v / kBase);
}

// q = a / b truncated toward zero; q is 0 when b is 0. q must not be a or b.
//
// Long division in chunks of about nine digits: the running remainder's leading 18 digits
// divided by the divisor's leading 10 (never more than the exact leading part) give a chunk
// that is at most a unit or two above the true one; it is corrected down until its product
// with the divisor no longer exceeds the remainder, added to the quotient and its product
// taken off the remainder.
template <int N>
inline void DivideLimbs(const sb4 *a, const sb4 *b, sb4 *q) {
  const sb8 *p10 = vxlotpdb_unit_pow_10;
  const sb4 zero[N] = {};
  for (int k = 0; k < N; ++k) q[k] = 0;
  const bool left_neg = CompareLimbs<N>(a, zero) < 0;
  const bool right_neg = CompareLimbs<N>(b, zero) < 0;
  sb4 left_i[N], right[N];
  for (int k = 0; k < N; ++k) {
    left_i[k] = left_neg ? -a[k] : a[k];
    right[k] = right_neg ? -b[k] : b[k];
  }
  int i = N - 1;
  while (i >= 0 && right[i] == 0) --i;
  if (i < 0) return;  // zero divisor: callers test for it; quotient 0

  const int d = static_cast<int>(vxlotp_unit_sb4_get_decimal_digits(right[i]));
  sb8 basic_divisor;
  int basic_divisor_factor;
  if (i == 0) {
    basic_divisor = right[0];
    basic_divisor_factor = 0;
  } else {
    basic_divisor = right[i] * p10[10 - d] + right[i - 1] / p10[d - 1];
    basic_divisor_factor = 9 * (i - 1) + d - 1;
  }

  sb4 chunk[N], product[N];
  for (;;) {
    if (CompareLimbs<N>(left_i, right) < 0) break;
    int j = N - 1;
    while (left_i[j] == 0) --j;  // left_i >= right > 0
    if (j == 0) {                // then the divisor is one limb as well
      SetLimbs<N>(chunk, left_i[0] / right[0]);
      AddLimbs<N, false>(q, chunk, q);
      break;
    }
    const int ld = static_cast<int>(vxlotp_unit_sb4_get_decimal_digits(left_i[j]));
    const int t = 9 * j + ld;
    sb8 left_basic;
    int e;
    if (t <= 18) {
      left_basic = left_i[j] * kBase + left_i[j - 1];
      e = 0;
    } else {
      left_basic = left_i[j] * p10[18 - ld] + left_i[j - 1] * p10[9 - ld] + left_i[j - 2] / p10[ld];
      e = 18 - t;
    }
    sb8 qd = left_basic / basic_divisor;  // >= 1: left_i >= right
    sb4 qw[N];
    for (;;) {
      SetLimbs<N>(qw, qd);
      ExpChangeLimbs<N, false>(qw, chunk, -basic_divisor_factor, e);
      // A product that overflows the width is above left_i too (its kept digits are not).
      const ub1 overflow = MultiplyLimbs<N>(right, chunk, product);
      if (overflow == 0 && CompareLimbs<N>(product, left_i) <= 0) break;
      --qd;  // at most twice: the estimate is at most two units high
    }
    if (IsZeroLimbs<N>(chunk)) {
      // The estimate cannot reach zero while left_i >= right; a chunk of one keeps the loop
      // finite even so.
      SetLimbs<N>(chunk, 1);
      for (int k = 0; k < N; ++k) product[k] = right[k];
    }
    AddLimbs<N, false>(q, chunk, q);
    AddLimbs<N, true>(left_i, product, left_i);
  }
  if (left_neg != right_neg) NegateLimbs<N>(q);
}

// ---- Instance bodies over single values ----

// Integer or wide decimal In into a wide decimal Out. Narrowing a DSB32 reports 1 when a high
// limb is non-zero; the low four limbs are written either way.
template <class In, class Out>
ub1 Assign(void *inbuf, void *outbuf) {
  constexpr int kOut = kLimbs<Out>;
  sb4 w[kOut] = {};
  ub1 status = VXLMPR_DTYPE_RET_OK;
  if constexpr (std::is_same_v<In, vexal_dsb16> || std::is_same_v<In, vexal_dsb32>) {
    constexpr int kIn = kLimbs<In>;
    sb4 in[kIn];
    Load(inbuf, in);
    for (int k = 0; k < kIn && k < kOut; ++k) w[k] = in[k];
    for (int k = kOut; k < kIn; ++k) status |= in[k] != 0;
  } else {
    In v;
    memcpy(&v, inbuf, sizeof v);
    if constexpr (sizeof(In) <= 2) {
      w[0] = v;
    } else {
      // Truncating division keeps the dividend's sign in every limb.
      using Wide = std::conditional_t<std::is_signed_v<In>, sb8, ub8>;
      Wide x = v;
      w[0] = static_cast<sb4>(x % static_cast<Wide>(kBase));
      x /= static_cast<Wide>(kBase);
      w[1] = static_cast<sb4>(x % static_cast<Wide>(kBase));
      w[2] = static_cast<sb4>(x / static_cast<Wide>(kBase));
    }
  }
  Store(outbuf, w);
  return status;
}

template <class T, bool kCheck>
ub1 ExpChange(void *inbuf, void *outbuf, vxlotp_dsbe inexp, vxlotp_dsbe outexp) {
  constexpr int N = kLimbs<T>;
  sb4 in[N], out[N];
  Load(inbuf, in);
  const ub1 status = ExpChangeLimbs<N, kCheck>(in, out, inexp, outexp);
  Store(outbuf, out);
  return status;
}

template <class T, bool kSub>
ub1 Add(void *inbuf1, void *inbuf2, void *outbuf) {
  constexpr int N = kLimbs<T>;
  sb4 a[N], b[N], o[N];
  Load(inbuf1, a);
  Load(inbuf2, b);
  const ub1 status = AddLimbs<N, kSub>(a, b, o);
  Store(outbuf, o);
  return status;
}

template <class T>
ub1 Multiply(void *inbuf1, void *inbuf2, void *outbuf) {
  constexpr int N = kLimbs<T>;
  sb4 a[N], b[N], o[N];
  Load(inbuf1, a);
  Load(inbuf2, b);
  const ub1 status = MultiplyLimbs<N>(a, b, o);
  Store(outbuf, o);
  return status;
}

template <class T>
ub1 Divide(void *inbuf1, void *inbuf2, void *outbuf) {
  constexpr int N = kLimbs<T>;
  sb4 a[N], b[N], q[N];
  Load(inbuf1, a);
  Load(inbuf2, b);
  DivideLimbs<N>(a, b, q);
  Store(outbuf, q);
  return VXLMPR_DTYPE_RET_OK;
}

// inbuf1 - (inbuf1 / inbuf2) x inbuf2: the sign of inbuf1, or 0; inbuf1 for a zero divisor.
template <class T>
ub1 Modulo(void *inbuf1, void *inbuf2, void *outbuf) {
  constexpr int N = kLimbs<T>;
  sb4 a[N], b[N], q[N], m[N];
  Load(inbuf1, a);
  Load(inbuf2, b);
  DivideLimbs<N>(a, b, q);
  MultiplyLimbs<N>(q, b, m);
  AddLimbs<N, true>(a, m, m);
  Store(outbuf, m);
  return VXLMPR_DTYPE_RET_OK;
}

template <class T>
ub1 Compare(void *inbuf1, void *inbuf2) {
  constexpr int N = kLimbs<T>;
  sb4 a[N], b[N];
  Load(inbuf1, a);
  Load(inbuf2, b);
  return static_cast<ub1>(static_cast<sb1>(CompareLimbs<N>(a, b)));
}

// GREATEST takes inbuf1 only when it is larger, LEAST only when it is smaller: ties copy
// inbuf2 (bit-identical to inbuf1 anyway).
template <class T, bool kGreatest>
ub1 MinMax(void *inbuf1, void *inbuf2, void *outbuf) {
  constexpr int N = kLimbs<T>;
  sb4 a[N], b[N];
  Load(inbuf1, a);
  Load(inbuf2, b);
  const int r = CompareLimbs<N>(a, b);
  Store(outbuf, (kGreatest ? r > 0 : r < 0) ? a : b);
  return VXLMPR_DTYPE_RET_OK;
}

}  // namespace vxlmpr_dsb

// ---- Instances by name ----

inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_SB1_VXLMPR_DTYPE_DSB16 =
        &vxlmpr_dsb::Assign<sb1, vexal_dsb16>;
inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_SB1_VXLMPR_DTYPE_DSB32 =
        &vxlmpr_dsb::Assign<sb1, vexal_dsb32>;
inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_SB2_VXLMPR_DTYPE_DSB16 =
        &vxlmpr_dsb::Assign<sb2, vexal_dsb16>;
inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_SB2_VXLMPR_DTYPE_DSB32 =
        &vxlmpr_dsb::Assign<sb2, vexal_dsb32>;
inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_SB4_VXLMPR_DTYPE_DSB16 =
        &vxlmpr_dsb::Assign<sb4, vexal_dsb16>;
inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_SB4_VXLMPR_DTYPE_DSB32 =
        &vxlmpr_dsb::Assign<sb4, vexal_dsb32>;
inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_SB8_VXLMPR_DTYPE_DSB16 =
        &vxlmpr_dsb::Assign<sb8, vexal_dsb16>;
inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_SB8_VXLMPR_DTYPE_DSB32 =
        &vxlmpr_dsb::Assign<sb8, vexal_dsb32>;
inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_UB1_VXLMPR_DTYPE_DSB16 =
        &vxlmpr_dsb::Assign<ub1, vexal_dsb16>;
inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_UB1_VXLMPR_DTYPE_DSB32 =
        &vxlmpr_dsb::Assign<ub1, vexal_dsb32>;
inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_UB2_VXLMPR_DTYPE_DSB16 =
        &vxlmpr_dsb::Assign<ub2, vexal_dsb16>;
inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_UB2_VXLMPR_DTYPE_DSB32 =
        &vxlmpr_dsb::Assign<ub2, vexal_dsb32>;
inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_UB4_VXLMPR_DTYPE_DSB16 =
        &vxlmpr_dsb::Assign<ub4, vexal_dsb16>;
inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_UB4_VXLMPR_DTYPE_DSB32 =
        &vxlmpr_dsb::Assign<ub4, vexal_dsb32>;
inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_UB8_VXLMPR_DTYPE_DSB16 =
        &vxlmpr_dsb::Assign<ub8, vexal_dsb16>;
inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_UB8_VXLMPR_DTYPE_DSB32 =
        &vxlmpr_dsb::Assign<ub8, vexal_dsb32>;
inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB16_VXLMPR_DTYPE_DSB16 =
        &vxlmpr_dsb::Assign<vexal_dsb16, vexal_dsb16>;
inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB16_VXLMPR_DTYPE_DSB32 =
        &vxlmpr_dsb::Assign<vexal_dsb16, vexal_dsb32>;
inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB32_VXLMPR_DTYPE_DSB16 =
        &vxlmpr_dsb::Assign<vexal_dsb32, vexal_dsb16>;
inline constexpr vxlmpr_complex_dsb_assign_fp
    vxlmpr_complex_dsb_assign_VXLMPR_DTYPE_DSB32_VXLMPR_DTYPE_DSB32 =
        &vxlmpr_dsb::Assign<vexal_dsb32, vexal_dsb32>;

inline constexpr vxlmpr_complex_dsb_exp_change_fp
    vxlmpr_complex_dsb_exp_change_VXLMPR_DTYPE_DSB16_FALSE =
        &vxlmpr_dsb::ExpChange<vexal_dsb16, false>;
inline constexpr vxlmpr_complex_dsb_exp_change_fp
    vxlmpr_complex_dsb_exp_change_VXLMPR_DTYPE_DSB16_TRUE =
        &vxlmpr_dsb::ExpChange<vexal_dsb16, true>;
inline constexpr vxlmpr_complex_dsb_exp_change_fp
    vxlmpr_complex_dsb_exp_change_VXLMPR_DTYPE_DSB32_FALSE =
        &vxlmpr_dsb::ExpChange<vexal_dsb32, false>;
inline constexpr vxlmpr_complex_dsb_exp_change_fp
    vxlmpr_complex_dsb_exp_change_VXLMPR_DTYPE_DSB32_TRUE =
        &vxlmpr_dsb::ExpChange<vexal_dsb32, true>;

inline constexpr vxlmpr_complex_dsb_add_fp
    vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_ADD =
        &vxlmpr_dsb::Add<vexal_dsb16, false>;
inline constexpr vxlmpr_complex_dsb_add_fp
    vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_SUB =
        &vxlmpr_dsb::Add<vexal_dsb16, true>;
inline constexpr vxlmpr_complex_dsb_add_fp
    vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_ADD =
        &vxlmpr_dsb::Add<vexal_dsb32, false>;
inline constexpr vxlmpr_complex_dsb_add_fp
    vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_SUB =
        &vxlmpr_dsb::Add<vexal_dsb32, true>;

inline constexpr vxlmpr_complex_dsb_multiply_fp
    vxlmpr_complex_dsb_multiply_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_MUL =
        &vxlmpr_dsb::Multiply<vexal_dsb16>;
inline constexpr vxlmpr_complex_dsb_multiply_fp
    vxlmpr_complex_dsb_multiply_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_MUL =
        &vxlmpr_dsb::Multiply<vexal_dsb32>;

inline constexpr vxlmpr_complex_dsb_divide_fp
    vxlmpr_complex_dsb_divide_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_DIV =
        &vxlmpr_dsb::Divide<vexal_dsb16>;
inline constexpr vxlmpr_complex_dsb_divide_fp
    vxlmpr_complex_dsb_divide_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_DIV =
        &vxlmpr_dsb::Divide<vexal_dsb32>;

inline constexpr vxlmpr_complex_dsb_modulo_fp
    vxlmpr_complex_dsb_modulo_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_MOD =
        &vxlmpr_dsb::Modulo<vexal_dsb16>;
inline constexpr vxlmpr_complex_dsb_modulo_fp
    vxlmpr_complex_dsb_modulo_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_MOD =
        &vxlmpr_dsb::Modulo<vexal_dsb32>;

inline constexpr vxlmpr_complex_dsb_compare_fp vxlmpr_complex_dsb_compare_VXLMPR_DTYPE_DSB16 =
    &vxlmpr_dsb::Compare<vexal_dsb16>;
inline constexpr vxlmpr_complex_dsb_compare_fp vxlmpr_complex_dsb_compare_VXLMPR_DTYPE_DSB32 =
    &vxlmpr_dsb::Compare<vexal_dsb32>;

inline constexpr vxlmpr_complex_dsb_min_max_fp
    vxlmpr_complex_dsb_min_max_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_GREATEST =
        &vxlmpr_dsb::MinMax<vexal_dsb16, true>;
inline constexpr vxlmpr_complex_dsb_min_max_fp
    vxlmpr_complex_dsb_min_max_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_LEAST =
        &vxlmpr_dsb::MinMax<vexal_dsb16, false>;
inline constexpr vxlmpr_complex_dsb_min_max_fp
    vxlmpr_complex_dsb_min_max_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_GREATEST =
        &vxlmpr_dsb::MinMax<vexal_dsb32, true>;
inline constexpr vxlmpr_complex_dsb_min_max_fp
    vxlmpr_complex_dsb_min_max_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_LEAST =
        &vxlmpr_dsb::MinMax<vexal_dsb32, false>;

// The comparison forms over two value pointers: EQ, GT and LT test the compare result against
// 0; MN and MX (the tests of MIN and MAX) are the LT and GT forms; COMPARE applies any
// relational operator.
#define VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_EQ(valA, valB) \
  VXLMPR_DTYPE_COMPARE_VXLMPR_DTYPE_DSB16(valA, valB, ==)
#define VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_GT(valA, valB) \
  VXLMPR_DTYPE_COMPARE_VXLMPR_DTYPE_DSB16(valA, valB, >)
#define VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_LT(valA, valB) \
  VXLMPR_DTYPE_COMPARE_VXLMPR_DTYPE_DSB16(valA, valB, <)
#define VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_MN(valA, valB) \
  VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_LT(valA, valB)
#define VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_MX(valA, valB) \
  VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_GT(valA, valB)
#define VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_EQ(valA, valB) \
  VXLMPR_DTYPE_COMPARE_VXLMPR_DTYPE_DSB32(valA, valB, ==)
#define VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_GT(valA, valB) \
  VXLMPR_DTYPE_COMPARE_VXLMPR_DTYPE_DSB32(valA, valB, >)
#define VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_LT(valA, valB) \
  VXLMPR_DTYPE_COMPARE_VXLMPR_DTYPE_DSB32(valA, valB, <)
#define VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_MN(valA, valB) \
  VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_LT(valA, valB)
#define VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_MX(valA, valB) \
  VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_GT(valA, valB)
#define VXLMPR_DTYPE_COMPARE_VXLMPR_DTYPE_DSB16(LEFT, RIGHT, OP) \
  (static_cast<sb1>(                                             \
      vxlmpr_complex_dsb_compare_VXLMPR_DTYPE_DSB16((void *)(LEFT), (void *)(RIGHT))) OP 0)
#define VXLMPR_DTYPE_COMPARE_VXLMPR_DTYPE_DSB32(LEFT, RIGHT, OP) \
  (static_cast<sb1>(                                             \
      vxlmpr_complex_dsb_compare_VXLMPR_DTYPE_DSB32((void *)(LEFT), (void *)(RIGHT))) OP 0)
