// The family vxlmpr_cast_as_decimal: one kernel body for the 60 (input, output) pairs. Narrow
// inputs into narrow outputs are rescaled here on the 64-bit magnitude (so the most negative
// sb8 and the top half of ub8 round like any other value); every conversion that involves a
// wide decimal goes through the rescaling of types/decimal.h.
#include "kernels/decimal/decimal_cast.h"

#include <type_traits>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/unaligned.h"
#include "types/decimal.h"

namespace {

template <class T>
constexpr bool kWide = std::is_same_v<T, vxlotp_dsb16> || std::is_same_v<T, vxlotp_dsb32>;

template <class T>
constexpr ub4 kMaxIndex = sizeof(T) / sizeof(vexal_dsb4_t) - 1;  // wide types only

// Digits the output type holds in every value.
template <class T>
constexpr sb8 Capacity() {
  if constexpr (kWide<T>) {
    return 9 * (kMaxIndex<T> + 1);
  } else {
    return sizeof(T) == 1 ? 2 : sizeof(T) == 2 ? 4 : sizeof(T) == 4 ? 9 : 18;
  }
}

// 10^k for k <= 19 (10^19 still fits a ub8).
ub8 Pow10U(sb4 k) {
  return k <= 18 ? static_cast<ub8>(vxlotpdb_unit_pow_10[k])
                 : static_cast<ub8>(vxlotpdb_unit_pow_10[18]) * 10u;
}

ub4 Digits(ub8 v) {
  ub4 n = 0;
  for (; v != 0; v /= 10) ++n;
  return n;
}

// Integer digits of a magnitude with in_exp fraction digits (more than its digits when in_exp
// is negative).
sb8 IntegerDigits(ub8 mag, sb4 in_exp) {
  const sb8 n = static_cast<sb8>(Digits(mag)) - in_exp;
  return mag == 0 || n < 0 ? 0 : n;
}

// The largest value of DECIMAL(p, s) and its negation, in the output type.
template <class Out>
struct Clamp {
  Out max_value{}, max_neg_value{};
  explicit Clamp(sb8 p) {
    if constexpr (kWide<Out>) {
      for (ub4 w = 0; w <= kMaxIndex<Out>; ++w) {
        const sb8 left = p - 9 * static_cast<sb8>(w);  // digits still to place
        const sb4 word = left >= 9  ? VXLOTP_UNIT_SB4_MAX
                         : left > 0 ? static_cast<sb4>(vxlotpdb_unit_pow_10[left] - 1)
                                    : 0;
        max_value.dsb4[w] = word;
        max_neg_value.dsb4[w] = -word;
      }
    } else {
      max_value = static_cast<Out>(vxlotpdb_unit_pow_10[p] - 1);
      max_neg_value = static_cast<Out>(-max_value);
    }
  }
  Out Pick(bool neg) const { return neg ? max_neg_value : max_value; }
};

// Drops k >= 1 digits of mag, half away from zero on the first dropped one.
ub8 RoundDrop(ub8 mag, sb8 k) {
  if (k > 19) return 0;  // mag < 10^20: every digit and the first dropped one are 0
  const sb4 kk = static_cast<sb4>(k);
  const ub8 q = mag / Pow10U(kk);
  return (mag / Pow10U(kk - 1)) % 10 >= 5 ? q + 1 : q;
}

// A wide input: its sign is the sign of its highest non-zero word.
template <class In>
bool WideNegative(const In &v) {
  for (int w = static_cast<int>(kMaxIndex<In>); w >= 0; --w) {
    if (v.dsb4[w] != 0) return v.dsb4[w] < 0;
  }
  return false;
}

template <class In, class Out>
Out CastRow(const In &v, sb4 in_exp, sb8 p, sb8 s, const Clamp<Out> &clamp) {
  if constexpr (!kWide<In>) {
    const bool neg = v < 0;
    const ub8 mag = neg ? 0 - static_cast<ub8>(static_cast<sb8>(v)) : static_cast<ub8>(v);
    if (mag == 0) return Out{};
    const sb8 curr_len = IntegerDigits(mag, in_exp);
    if (curr_len > p - s) return clamp.Pick(neg);
    if constexpr (!kWide<Out>) {
      const sb8 k = s - in_exp;
      // Not clamped, so mag x 10^k has at most p <= 18 digits.
      const ub8 q = k >= 0 ? mag * Pow10U(static_cast<sb4>(k)) : RoundDrop(mag, -k);
      if (q > static_cast<ub8>(clamp.max_value)) return clamp.Pick(neg);  // rounded up a digit
      return static_cast<Out>(neg ? 0 - static_cast<sb8>(q) : static_cast<sb8>(q));
    } else {
      vxlotp_dsb16 limbs{};
      limbs.dsb4[0] = static_cast<sb4>(mag % VXLOTP_UNIT_SB4_SCALE);
      limbs.dsb4[1] = static_cast<sb4>(mag / VXLOTP_UNIT_SB4_SCALE % VXLOTP_UNIT_SB4_SCALE);
      limbs.dsb4[2] = static_cast<sb4>(mag / VXLOTP_UNIT_SB4_SCALE / VXLOTP_UNIT_SB4_SCALE);
      if (neg) {
        for (vexal_dsb4_t &l : limbs.dsb4) l = -l;
      }
      Out r{};
      vxlotp_dsb32_to_dsb32(&limbs, &r, in_exp, static_cast<sb4>(s),
                            static_cast<sb4>(curr_len + in_exp));
      if (vxlotp_dsb32_len(r.dsb4, 0, kMaxIndex<Out>) > p) return clamp.Pick(neg);
      return r;
    }
  } else {
    const bool neg = WideNegative(v);
    const sb8 curr_len = vxlotp_dsb32_len(v.dsb4, in_exp, kMaxIndex<In>);
    if (curr_len > p - s) return clamp.Pick(neg);
    const sb4 digits = static_cast<sb4>(curr_len + in_exp);
    if constexpr (!kWide<Out>) {
      sb8 r = 0;
      vxlotp_dsb32_to_dsb8(&v, &r, in_exp, static_cast<sb4>(s), digits);
      const ub8 mag = r < 0 ? 0 - static_cast<ub8>(r) : static_cast<ub8>(r);
      if (mag > static_cast<ub8>(clamp.max_value)) return clamp.Pick(neg);
      return static_cast<Out>(r);
    } else {
      Out r{};
      vxlotp_dsb32_to_dsb32(&v, &r, in_exp, static_cast<sb4>(s), digits);
      if (vxlotp_dsb32_len(r.dsb4, 0, kMaxIndex<Out>) > p) return clamp.Pick(neg);
      return r;
    }
  }
}

// Fraction digits of the input: the negated exponent of a DSB encoding, else none.
sb4 InputFractionDigits(const vxlmqx_col_t *inbuf) {
  const vxlotp_eh *eh = vxlotp_ehs_top(inbuf->encstack_vxlmqx_col);
  if (eh == nullptr || eh->type_vxlotp_eh != VXLOTP_ETYPE_DSB) return 0;
  return -static_cast<sb4>(reinterpret_cast<const vxlotp_eh_dsb *>(eh)->exp_vxlotp_eh_dsb);
}

template <class In, class Out>
ub1 CastKernel(vxlmqx_col_t *inbuf, vxlmqx_col_t *incval1, vxlmqx_col_t *incval2,
               vxlmqx_col_t *outbuf, ub4 nrows) {
  const sb8 len = vxlmpr_mem::Load<sb8>(incval1->data_vxlmqx_col);
  const sb8 s = static_cast<sb4>(vxlmpr_mem::Load<sb8>(incval2->data_vxlmqx_col));
  // p in 64 bits; an L near the sb8 minimum cannot pass the checks below.
  const sb8 p = len < -1000 ? -1 : len - (s != 0 ? 2 : 1);
  if (s < 0 || p < s || p > Capacity<Out>()) return VXLMPR_DTYPE_RET_ERROR;
  const Clamp<Out> clamp(p);
  const sb4 in_exp = InputFractionDigits(inbuf);
  const ub1 *in = inbuf->data_vxlmqx_col;
  ub1 *out = outbuf->data_vxlmqx_col;
  vxlmpr_loop::ForEachRow(nrows, [&](ub4 i) {
    const In v = vxlmpr_mem::Load<In>(in + static_cast<size_t>(i) * sizeof(In));
    vxlmpr_mem::Store<Out>(out + static_cast<size_t>(i) * sizeof(Out),
                           CastRow<In, Out>(v, in_exp, p, s, clamp));
  });
  return VXLMPR_DTYPE_RET_OK;
}

struct CastAsDecimalFamily {
  using Record = vxlmpr_cast_as_decimal_ctx_t;
  using Fn = vxlmpr_cast_as_decimal_fp;
  static constexpr const char *kName = "vxlmpr_cast_as_decimal";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_cast_as_decimal_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_cast_as_decimal_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{
          &Record::dtype1_vxlmpr_cast_as_decimal_ctx,
          std::array{VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8,
                     VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8,
                     VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32}},
      vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_cast_as_decimal_ctx, std::array{VXLMPR_DTYPE_SB8}},
      vxlmpr_fw::Axis{&Record::dtype3_vxlmpr_cast_as_decimal_ctx, std::array{VXLMPR_DTYPE_SB8}},
      vxlmpr_fw::Axis{&Record::dtype4_vxlmpr_cast_as_decimal_ctx,
                      std::array{VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4,
                                 VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32}}};
  template <vxlmpr_dtype kIn, vxlmpr_dtype kLen, vxlmpr_dtype kScale, vxlmpr_dtype kOut>
  static constexpr Fn Kernel() {
    return &CastKernel<vxlmpr_fw::CType<kIn>, vxlmpr_fw::CType<kOut>>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(cast_as_decimal, CastAsDecimalFamily, 60)

vxlmpr_cast_as_decimal_fp vxlmpr_cast_as_decimal_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                        vxlmpr_dtype dtype1, vxlmpr_dtype dtype2,
                                                        vxlmpr_dtype dtype3, vxlmpr_dtype dtype4) {
  return vxlmpr_fw::Get<CastAsDecimalFamily>(pr_ctx, dtype1, dtype2, dtype3, dtype4);
}
