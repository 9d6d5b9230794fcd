// The family vxlmpr_decimal_to_float: one body over (input type, output type); the value
// conversion is chosen at compile time per cell.
#include "kernels/decimal/decimal_to_float.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/unaligned.h"

namespace {

template <class T>
constexpr bool kWide = std::is_same_v<T, vexal_dsb16> || std::is_same_v<T, vexal_dsb32>;

template <class In, class Out>
Out Convert(const ub1 *p) {
  if constexpr (kWide<In>) {
    constexpr int N = sizeof(In) / sizeof(sb4);
    sb4 w[N];
    memcpy(w, p, sizeof w);
    Out sum = 0;
    for (int j = 0; j < N; ++j) {
      // For FLOAT the step is taken in double and rounded back once.
      sum = static_cast<Out>(static_cast<double>(w[j]) * vxlmpr_dsb_double_table[j] +
                             static_cast<double>(sum));
    }
    return sum;
  } else {
    // Integers round to nearest (the compiler's unsigned 64-bit conversion keeps the sticky
    // bit, so UB8 above 2^63 rounds correctly); float widening is exact, DOUBLE to FLOAT
    // rounds to nearest and overflows to infinity; same types copy the bits.
    return static_cast<Out>(vxlmpr_mem::Load<In>(p));
  }
}

template <class In, class Out>
ub1 DecimalToFloat(vxlmqx_col_t *inbuf, vxlmqx_col_t * /*dummy1*/, vxlmqx_col_t * /*dummy2*/,
                   vxlmqx_col_t *outbuf, ub4 nrows) {
  const ub1 *in = inbuf->data_vxlmqx_col;
  ub1 *out = outbuf->data_vxlmqx_col;
  vxlmpr_loop::ForEachRow(nrows, [&](ub4 i) {
    if constexpr (std::is_same_v<In, Out>) {
      // A plain copy keeps NaN payloads bit for bit.
      memmove(out + static_cast<size_t>(i) * sizeof(Out), in + static_cast<size_t>(i) * sizeof(In),
              sizeof(Out));
    } else {
      const Out v = Convert<In, Out>(in + static_cast<size_t>(i) * sizeof(In));
      vxlmpr_mem::Store<Out>(out + static_cast<size_t>(i) * sizeof(Out), v);
    }
  });
  return VXLMPR_DTYPE_RET_OK;
}

struct DecimalToFloatFamily {
  using Record = vxlmpr_decimal_to_float_ctx_t;
  using Fn = vxlmpr_decimal_to_float_fp;
  static constexpr const char *kName = "vxlmpr_decimal_to_float";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_decimal_to_float_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_decimal_to_float_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_decimal_to_float_ctx,
                      std::array{VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4,
                                 VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2,
                                 VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_FLOAT,
                                 VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32}},
      vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_decimal_to_float_ctx,
                      std::array{VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DOUBLE}}};
  template <vxlmpr_dtype kIn, vxlmpr_dtype kOut>
  static constexpr Fn Kernel() {
    return &DecimalToFloat<vxlmpr_fw::CType<kIn>, vxlmpr_fw::CType<kOut>>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(decimal_to_float, DecimalToFloatFamily, 24)

vxlmpr_decimal_to_float_fp vxlmpr_decimal_to_float_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                          vxlmpr_dtype dtype1,
                                                          vxlmpr_dtype dtype2) {
  return vxlmpr_fw::Get<DecimalToFloatFamily>(pr_ctx, dtype1, dtype2);
}

namespace {

// 10^0 .. 10^22: every one a DOUBLE exactly (10^0 .. 10^10 a FLOAT exactly too).
constexpr double kExactPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr ub4 kMaxLimbs = vxlmpr_dsb_value_max_limbs;
constexpr sb8 kBase = 1000000000;

// Limbs x 10^exp as the T nearest to it, ties to even, in one rounding.
template <class T>
T DecimalValue(const sb4 *limbs, ub4 n, sb4 exp) {
  if (n > kMaxLimbs) n = kMaxLimbs;
  // The sign is the most significant non-zero limb's; the magnitude is renormalised into
  // limbs of 0 .. 10^9 - 1 (one more at the top for a carry), so a limb of the other sign or
  // past 10^9 is borrowed or carried exactly.
  sb4 top = static_cast<sb4>(n) - 1;
  while (top >= 0 && limbs[top] == 0) top--;
  if (top < 0) return 0;
  const sb8 sign = limbs[top] < 0 ? -1 : 1;
  sb8 mag[kMaxLimbs + 1];
  sb8 carry = 0;
  for (ub4 j = 0; j < n; j++) {
    sb8 v = sign * limbs[j] + carry;
    carry = v / kBase;
    v -= carry * kBase;
    if (v < 0) {
      v += kBase;
      carry--;
    }
    mag[j] = v;
  }
  ub4 len = n;
  if (carry > 0) mag[len++] = carry;
  while (len > 0 && mag[len - 1] == 0) len--;
  // A negative carry out of the top means the top limb's sign was not the value's: that
  // cannot happen for the most significant non-zero limb, but a zero value is kept safe.
  if (len == 0 || carry < 0) return 0;
  // Fast path: a magnitude exact in T and a power of ten exact in T give the nearest T in
  // one correctly rounded multiplication or division.
  constexpr bool kFloat = std::is_same_v<T, float>;
  constexpr ub8 kExactBelow = kFloat ? (1ull << 24) : (1ull << 53);
  constexpr sb4 kPowers = kFloat ? 10 : 22;
  if (len <= 2) {
    const ub8 m = static_cast<ub8>(mag[0]) + (len == 2 ? static_cast<ub8>(mag[1]) * kBase : 0);
    if (m < kExactBelow && exp >= -kPowers && exp <= kPowers) {
      const T v = static_cast<T>(m);
      const T pw = static_cast<T>(kExactPowers[exp < 0 ? -exp : exp]);
      const T r = exp < 0 ? v / pw : v * pw;
      return sign < 0 ? -r : r;
    }
  }
  // Else the digits in decimal and the C library's correctly rounded reading of them (digits
  // and an exponent only: no radix character, which the locale would choose). A magnitude
  // past T's range reads as an infinity.
  char text[2 + (kMaxLimbs + 1) * 20 + 16];
  int p = snprintf(text, sizeof text, "%s%lld", sign < 0 ? "-" : "",
                   static_cast<long long>(mag[len - 1]));
  for (sb4 j = static_cast<sb4>(len) - 2; j >= 0; j--)
    p += snprintf(text + p, sizeof text - p, "%09lld", static_cast<long long>(mag[j]));
  snprintf(text + p, sizeof text - p, "e%d", static_cast<int>(exp));
  if constexpr (kFloat) {
    return strtof(text, nullptr);
  } else {
    return strtod(text, nullptr);
  }
}

// A narrow decimal's stored number as limbs: at most three for an 8-byte one.
template <class In>
ub4 NarrowLimbs(In v, sb4 *limbs) {
  const sb8 x = static_cast<sb8>(v);
  limbs[0] = static_cast<sb4>(x % kBase);
  limbs[1] = static_cast<sb4>(x / kBase % kBase);
  limbs[2] = static_cast<sb4>(x / kBase / kBase);
  return 3;
}

template <class In, class Out>
ub1 DecimalValueKernel(vxlmqx_col_t *outbuf, vxlmqx_col_t *inbuf, vxlotp_dsbe outexp,
                       vxlotp_dsbe inexp, ub4 nrows) {
  if (inbuf->has_nulls_vxlmqx_col && outbuf != inbuf)
    vxlmqxra2_bv_copy_bitvector_backwards(
        outbuf->nullbitvec_vxlmqx_col, inbuf->nullbitvec_vxlmqx_col,
        outbuf->nullbitvec_startidx_vxlmqx_col, inbuf->nullbitvec_startidx_vxlmqx_col, nrows);
  const sb4 e = static_cast<sb4>(inexp) - static_cast<sb4>(outexp);
  const ub1 *in = inbuf->data_vxlmqx_col;
  ub1 *out = outbuf->data_vxlmqx_col;
  vxlmpr_loop::ForEachRow(nrows, [&](ub4 i) {
    sb4 w[kMaxLimbs];
    ub4 n;
    if constexpr (kWide<In>) {
      n = sizeof(In) / sizeof(sb4);
      memcpy(w, in + static_cast<size_t>(i) * sizeof(In), n * sizeof(sb4));
    } else {
      n = NarrowLimbs(vxlmpr_mem::Load<In>(in + static_cast<size_t>(i) * sizeof(In)), w);
    }
    vxlmpr_mem::Store<Out>(out + static_cast<size_t>(i) * sizeof(Out), DecimalValue<Out>(w, n, e));
  });
  return VXLMPR_DTYPE_RET_OK;
}

template <class Out>
vxlmpr_decimal_value_fp DecimalValueFor(vxlmpr_dtype in) {
  switch (in) {
    case VXLMPR_DTYPE_SB1:
      return &DecimalValueKernel<sb1, Out>;
    case VXLMPR_DTYPE_SB2:
      return &DecimalValueKernel<sb2, Out>;
    case VXLMPR_DTYPE_SB4:
      return &DecimalValueKernel<sb4, Out>;
    case VXLMPR_DTYPE_SB8:
      return &DecimalValueKernel<sb8, Out>;
    case VXLMPR_DTYPE_DSB16:
      return &DecimalValueKernel<vexal_dsb16, Out>;
    case VXLMPR_DTYPE_DSB32:
      return &DecimalValueKernel<vexal_dsb32, Out>;
    default:
      return nullptr;
  }
}

}  // namespace

double vxlmpr_dsb_value_double(const sb4 *limbs, ub4 n, sb4 exp) {
  return DecimalValue<double>(limbs, n, exp);
}

float vxlmpr_dsb_value_float(const sb4 *limbs, ub4 n, sb4 exp) {
  return DecimalValue<float>(limbs, n, exp);
}

vxlmpr_decimal_value_fp vxlmpr_decimal_value_fp_get(vxlmpr_dtype in, vxlmpr_dtype out) {
  if (out == VXLMPR_DTYPE_DOUBLE) return DecimalValueFor<double>(in);
  if (out == VXLMPR_DTYPE_FLOAT) return DecimalValueFor<float>(in);
  return nullptr;
}
