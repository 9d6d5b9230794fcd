// The family vxlmpr_scale_dsb: one kernel body, instantiated for every (input, output) pair of
// the ten carrier types. The direction of the exponent change is decided once per call and
// picks one of three row steps; the loop itself is shared.
//
// Range tests are exact for integer results: a result is computed at 128 bits and narrowed
// after the test, so nothing wraps silently. Float-to-integer conversions go through a checked
// truncation (NaN and huge values never reach a plain cast).
#include "kernels/decimal/decimal_rescale.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/unaligned.h"
#include "types/decimal.h"

namespace {

using i128 = __int128;

template <class T>
constexpr bool kFloat = std::is_floating_point_v<T>;

// The 64-bit arithmetic an integer input is divided in: unsigned for UB8, signed otherwise.
template <class T>
using InArith = std::conditional_t<std::is_same_v<T, ub8>, ub8, sb8>;

constexpr int kStepDigits = 18;  // the largest power of ten one factor may hold
constexpr int kReach = 36;       // two factors

template <class Out>
bool FitsInt(i128 w) {
  return w >= static_cast<i128>(std::numeric_limits<Out>::min()) &&
         w <= static_cast<i128>(std::numeric_limits<Out>::max());
}

// trunc(x) into *t; false for NaN and for magnitudes no integer type here could hold.
template <class F>
bool TruncWide(F x, i128 *t) {
  if (!(x > F(-0x1p126) && x < F(0x1p126))) {
    *t = 0;
    return false;
  }
  *t = static_cast<i128>(x);
  return true;
}

// A floating value converted to Out with IEEE rounding, overflow going to infinity.
template <class Out, class In>
Out ToFloat(In x) {
  if constexpr (std::is_same_v<Out, float> && std::is_same_v<In, double>) {
    constexpr double kFltMax = std::numeric_limits<float>::max();
    constexpr double kToInf = 3.4028235677973366e38;  // FLT_MAX plus half an ulp: rounds up
    if (x > kFltMax || x < -kFltMax) {
      const bool neg = x < 0;
      const float mag = (neg ? -x : x) >= kToInf ? std::numeric_limits<float>::infinity()
                                                 : std::numeric_limits<float>::max();
      return neg ? -mag : mag;
    }
  }
  return static_cast<Out>(x);
}

// ---- Row steps: compute one row's result, say whether it fits the output type ----

template <class In, class Out>
struct SameExponent {
  bool operator()(In v, Out *r) const {
    if constexpr (!kFloat<In> && !kFloat<Out>) {
      const i128 w = v;
      *r = static_cast<Out>(w);
      return FitsInt<Out>(w);
    } else if constexpr (!kFloat<In>) {
      *r = static_cast<Out>(v);
      return true;
    } else if constexpr (!kFloat<Out>) {
      i128 t;
      const bool ok = TruncWide(v, &t);
      *r = static_cast<Out>(t);
      return ok && FitsInt<Out>(t);
    } else {
      // An infinity stays itself, exactly; only a finite value that overflows does not fit.
      *r = ToFloat<Out>(v);
      return !std::isinf(*r) || std::isinf(v);
    }
  }
};

// Digits dropped: / p1 in the input's arithmetic, convert, / p2 in the output's. kOneFactor
// (at most 18 places) leaves out the division by p2 = 1, which would cost a division per row.
template <class In, class Out, bool kOneFactor>
struct Coarser {
  ub8 p1, p2;
  bool operator()(In v, Out *r) const {
    if constexpr (!kFloat<In>) {
      using W = InArith<In>;
      const W q = static_cast<W>(v) / static_cast<W>(p1);
      if constexpr (!kFloat<Out>) {
        const i128 w = kOneFactor ? q : q / static_cast<W>(p2);
        *r = static_cast<Out>(w);
        return FitsInt<Out>(w);
      } else {
        *r = static_cast<Out>(q) / static_cast<Out>(p2);
        return true;
      }
    } else {
      const In q = v / static_cast<In>(p1);
      if constexpr (!kFloat<Out>) {
        i128 t;
        const bool ok = TruncWide(q, &t);
        const i128 w = kOneFactor ? t : t / static_cast<i128>(p2);
        *r = static_cast<Out>(w);
        return ok && FitsInt<Out>(w);
      } else {
        *r = ToFloat<Out>(q) / static_cast<Out>(p2);
        return !std::isinf(*r) || std::isinf(v);
      }
    }
  }
};

// Digits added: convert, then x p1 x p2 in the output's arithmetic. The range test compares
// the input with the output's limits divided by the factors, once per call.
template <class In, class Out>
struct Finer {
  // Floating outputs compare in the output type, except DOUBLE into FLOAT, whose FLOAT bounds
  // are widened to the DOUBLE input.
  using Cmp = std::conditional_t<kFloat<Out>,
                                 std::conditional_t<std::is_same_v<In, double>, double, Out>, i128>;
  ub8 p1, p2;
  i128 lower = 0, upper = 0;  // integer outputs: exact bounds of the input
  Cmp lo{}, hi{};             // the bounds in the type the input is compared in

  Finer(ub8 f1, ub8 f2) : p1(f1), p2(f2) {
    if constexpr (!kFloat<Out>) {
      lower = static_cast<i128>(std::numeric_limits<Out>::min()) / p1 / p2;
      upper = static_cast<i128>(std::numeric_limits<Out>::max()) / p1 / p2;
    } else {
      lo = static_cast<Cmp>(std::numeric_limits<Out>::lowest() / static_cast<Out>(p1) /
                            static_cast<Out>(p2));
      hi = static_cast<Cmp>(std::numeric_limits<Out>::max() / static_cast<Out>(p1) /
                            static_cast<Out>(p2));
    }
  }

  bool operator()(In v, Out *r) const {
    if constexpr (!kFloat<Out>) {
      // Products wrap in 64 bits; only in-range rows must be exact, and for them nothing wraps.
      if constexpr (!kFloat<In>) {
        const i128 w = v;
        *r = static_cast<Out>(static_cast<ub8>(w) * p1 * p2);
        return w >= lower && w <= upper;
      } else {
        const bool beyond = v < static_cast<In>(lower) || v > static_cast<In>(upper);
        i128 t;
        const bool ok = TruncWide(v, &t);
        *r = static_cast<Out>(static_cast<ub8>(t) * p1 * p2);
        return !beyond && ok && t >= lower && t <= upper;
      }
    } else {
      const Out x = kFloat<In> ? ToFloat<Out>(v) : static_cast<Out>(v);
      *r = x * static_cast<Out>(p1) * static_cast<Out>(p2);
      const Cmp c = std::is_same_v<Cmp, Out> ? static_cast<Cmp>(x) : static_cast<Cmp>(v);
      return !(c < lo || c > hi) && !std::isinf(*r);
    }
  }
};

// Every row computed; a row that does not fit counts unless it is NULL.
template <class In, class Out, class Step>
ub1 Rows(const vxlmqx_col_t *inbuf, const ub1 *in, ub1 *out, ub4 nrows, const Step &step) {
  const vxlmpr_loop::Operand a = vxlmpr_loop::OperandOf(inbuf);
  const bool failed = vxlmpr_loop::AnyNonNullFails(a.nulls, a.start, nrows, [&](ub4 i) {
    Out r;
    const bool fits = step(vxlmpr_mem::Load<In>(in + static_cast<size_t>(i) * sizeof(In)), &r);
    vxlmpr_mem::Store<Out>(out + static_cast<size_t>(i) * sizeof(Out), r);
    return !fits;
  });
  return failed ? VXLMPR_DTYPE_RET_OUT_OF_RANGE : VXLMPR_DTYPE_RET_OK;
}

template <class In, class Out>
ub1 ScaleKernel(vxlmqx_col_t *outbuf, vxlmqx_col_t *inbuf, vxlotp_dsbe outexp, vxlotp_dsbe inexp,
                ub4 nrows) {
  if (inbuf->has_nulls_vxlmqx_col && outbuf != inbuf) {
    vxlmqxra2_bv_copy_bitvector_backwards(
        outbuf->nullbitvec_vxlmqx_col, inbuf->nullbitvec_vxlmqx_col,
        outbuf->nullbitvec_startidx_vxlmqx_col, inbuf->nullbitvec_startidx_vxlmqx_col, nrows);
  }
  const ub1 *in = inbuf->data_vxlmqx_col;
  ub1 *out = outbuf->data_vxlmqx_col;
  const int d = static_cast<int>(outexp) - static_cast<int>(inexp);
  if (d == 0) return Rows<In, Out>(inbuf, in, out, nrows, SameExponent<In, Out>{});
  const int e = d > 0 ? d : -d;
  if (e > kReach) {
    // Past two factors of 10^18: no result is computed, the caller learns it from the status.
    vxlmpr_loop::ForEachRow(nrows, [&](ub4 i) {
      vxlmpr_mem::Store<Out>(out + static_cast<size_t>(i) * sizeof(Out), Out{});
    });
    return nrows > 0 ? VXLMPR_DTYPE_RET_OUT_OF_RANGE : VXLMPR_DTYPE_RET_OK;
  }
  const ub8 p1 = static_cast<ub8>(vxlotpdb_unit_pow_10[e < kStepDigits ? e : kStepDigits]);
  const ub8 p2 = static_cast<ub8>(vxlotpdb_unit_pow_10[e > kStepDigits ? e - kStepDigits : 0]);
  if (d > 0 && e <= kStepDigits) {
    return Rows<In, Out>(inbuf, in, out, nrows, Coarser<In, Out, true>{p1, p2});
  }
  if (d > 0) return Rows<In, Out>(inbuf, in, out, nrows, Coarser<In, Out, false>{p1, p2});
  return Rows<In, Out>(inbuf, in, out, nrows, Finer<In, Out>(p1, p2));
}

constexpr std::array kCarriers{
    VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8,   VXLMPR_DTYPE_SB1,
    VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DOUBLE};

struct ScaleDsbFamily {
  using Record = vxlmpr_scale_dsb_ctx_t;
  using Fn = vxlmpr_scale_dsb_fp;
  static constexpr const char *kName = "vxlmpr_scale_dsb";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_scale_dsb_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_scale_dsb_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_scale_dsb_ctx, kCarriers},
                 vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_scale_dsb_ctx, kCarriers}};
  template <vxlmpr_dtype kIn, vxlmpr_dtype kOut>
  static constexpr Fn Kernel() {
    return &ScaleKernel<vxlmpr_fw::CType<kIn>, vxlmpr_fw::CType<kOut>>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(scale_dsb, ScaleDsbFamily, 100)

vxlmpr_scale_dsb_fp vxlmpr_scale_dsb_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1,
                                            vxlmpr_dtype dtype2) {
  return vxlmpr_fw::Get<ScaleDsbFamily>(pr_ctx, dtype1, dtype2);
}
