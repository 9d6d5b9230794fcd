// The table, lookup and bodies of vxlmpr_complex_dsb_unary_math
// (kernels/decimal/decimal_unary_math.h): one body for ABS, one for CEIL and FLOOR (the
// direction a parameter), both storing through the decimal division's result store.
#include "kernels/decimal/decimal_unary_math.h"

#include <array>
#include <cstring>
#include <tuple>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/unaligned.h"
#include "kernels/decimal/decimal_expr_divide_body.h"
#include "kernels/decimal/decimal_scalar.h"

namespace {

using vxlmpr_fw::CType;
using vxlmpr_fw::DtypeKind;

inline constexpr std::array kInTypes = vxlmpr_fw::TypesOfKind<DtypeKind::kDecimal>();
inline constexpr std::array kOutTypes = vxlmpr_fw::Concat(
    vxlmpr_fw::TypesOfKind<DtypeKind::kUnsigned>(), vxlmpr_fw::TypesOfKind<DtypeKind::kSigned>(),
    vxlmpr_fw::TypesOfKind<DtypeKind::kDecimal>());
inline constexpr std::array kClauses{VXLOQC_OPT_TYPE_ABS, VXLOQC_OPT_TYPE_CEIL,
                                     VXLOQC_OPT_TYPE_CEILING, VXLOQC_OPT_TYPE_FLOOR};
static_assert(kInTypes.size() == 2 && kOutTypes.size() == 10 && kOutTypes[8] == VXLMPR_DTYPE_DSB16);

template <int N>
inline bool Negative(const sb4 (&w)[N]) {
  bool neg = false;
  for (int k = 0; k < N; ++k) neg = neg || w[k] < 0;
  return neg;
}

// Row i of the input as limbs, the function applied; the row's value stored into R. Whether R
// does not hold it (or the function overflowed) and the row is not NULL.
template <class W, class R, class Apply>
inline bool Row(vxlmqx_col_t *in, vxlmqx_col_t *out, ub4 i, Apply &&apply) {
  constexpr int N = vxlmpr_dsb::kLimbs<W>;
  sb4 w[N];
  vxlmpr_dsb::Load(in->data_vxlmqx_col + static_cast<size_t>(i) * sizeof(W), w);
  vxlmpr_arith::Raised raised;
  raised.wrong = apply(w);
  W v;
  vxlmpr_dsb::Store(&v, w);
  vxlmpr_mem::Store<R>(out->data_vxlmqx_col + static_cast<size_t>(i) * sizeof(R),
                       vxlmpr_decdiv::Store<R>(v, raised));
  return raised.wrong && !IS_NULL(out, i);
}

template <class W, class R>
ub1 AbsBody(vxlmqx_col_t *in, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *out, ub4 nrows) {
  constexpr int N = vxlmpr_dsb::kLimbs<W>;
  bool report = false;
  vxlmpr_loop::ForEachRow(nrows, [&](ub4 i) {
    report |= Row<W, R>(in, out, i, [&](sb4(&w)[N]) {
      if (Negative(w)) vxlmpr_dsb::NegateLimbs<N>(w);
      return false;
    });
  });
  return report ? VXLMPR_DTYPE_RET_OUT_OF_RANGE : VXLMPR_DTYPE_RET_OK;
}

// The value at exponent 0: truncated toward zero, then one unit up (kCeil, a positive value) or
// down (a negative value) when a non-zero digit dropped. The truncated magnitude is at most a
// tenth of the width's largest, so the step cannot overflow.
template <bool kCeil, class W, class R>
ub1 RoundBody(vxlmqx_col_t *in, vxlmqx_col_t *inexp, vxlmqx_col_t *, vxlmqx_col_t *out, ub4 nrows) {
  constexpr int N = vxlmpr_dsb::kLimbs<W>;
  const int e = vxlmpr_mem::Load<sb4>(inexp->data_vxlmqx_col);
  sb4 one[N] = {1};
  bool report = false;
  vxlmpr_loop::ForEachRow(nrows, [&](ub4 i) {
    report |= Row<W, R>(in, out, i, [&](sb4(&w)[N]) {
      sb4 t[N];
      const bool changed = vxlmpr_dsb::ExpChangeLimbs<N, true>(w, t, e, 0) != 0;
      if (e > 0) {
        std::memcpy(w, t, sizeof w);
        return changed;  // digits lost above the width
      }
      if (changed && Negative(w) != kCeil) {
        vxlmpr_dsb::AddLimbs<N, !kCeil>(t, one, t);
      }
      std::memcpy(w, t, sizeof w);
      return false;
    });
  });
  return report ? VXLMPR_DTYPE_RET_OUT_OF_RANGE : VXLMPR_DTYPE_RET_OK;
}

struct DecimalUnaryMathFamily {
  VXLMPR_FAMILY_NAMES(complex_dsb_unary_math)
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_complex_dsb_unary_math_ctx, kInTypes},
                 vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_complex_dsb_unary_math_ctx, kOutTypes},
                 vxlmpr_fw::Axis{&Record::clause_vxlmpr_complex_dsb_unary_math_ctx, kClauses}};
  template <vxlmpr_dtype kIn, vxlmpr_dtype kOut, vxloqc_opt_type kCl>
  static constexpr Fn Kernel() {
    using W = CType<kIn>;
    using R = CType<kOut>;
    if constexpr (kCl == VXLOQC_OPT_TYPE_ABS)
      return &AbsBody<W, R>;
    else if constexpr (kCl == VXLOQC_OPT_TYPE_FLOOR)
      return &RoundBody<false, W, R>;
    else
      return &RoundBody<true, W, R>;  // CEIL and CEILING
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(complex_dsb_unary_math, DecimalUnaryMathFamily, 80)

vxlmpr_complex_dsb_unary_math_fp vxlmpr_complex_dsb_unary_math_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                      vxlmpr_dtype dtype1,
                                                                      vxlmpr_dtype dtype2,
                                                                      vxloqc_opt_type clause) {
  return vxlmpr_fw::Get<DecimalUnaryMathFamily>(pr_ctx, dtype1, dtype2, clause);
}
