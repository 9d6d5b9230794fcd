// The family vxlmpr_complex_dsb_scale: one body over (input type, output type, check flag).
// Each row is read into a temporary at the working width, rescaled there with the scalar
// exponent change and stored; the working width is the wider of input and output, so a DSB32
// narrowed to DSB16 is rescaled before it loses its high limbs.
#include "kernels/decimal/decimal_to_dsb.h"

#include <cstring>
#include <limits>
#include <type_traits>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/unaligned.h"
#include "kernels/decimal/decimal_scalar.h"

namespace {

template <class T>
constexpr bool kWide = std::is_same_v<T, vexal_dsb16> || std::is_same_v<T, vexal_dsb32>;

// The working width: a wide output's or the input's, whichever is wider; for a narrow output
// the input's when it is wide, else DSB16 (an integer of at most 20 digits fits its low limbs).
template <class In, class Out>
using WorkOf =
    std::conditional_t<kWide<Out>, std::conditional_t<(sizeof(In) > sizeof(Out)), In, Out>,
                       std::conditional_t<kWide<In>, In, vexal_dsb16>>;

// Limbs into a narrow integer Out; false when Out does not hold the value. Out holds at most 20
// digits: limbs past the third are zero in a value it holds, and three limbs fit 128 bits.
template <class Out, int N>
bool StoreNarrow(const sb4 *limbs, ub1 *dst) {
  bool high = false;
  for (int k = 3; k < N; ++k) high |= limbs[k] != 0;
  const __int128 base = vxlmpr_dsb::kBase;
  const __int128 v = limbs[0] + base * (limbs[1] + base * static_cast<__int128>(limbs[2]));
  vxlmpr_mem::Store<Out>(dst, static_cast<Out>(v));
  return !high && v >= static_cast<__int128>(std::numeric_limits<Out>::min()) &&
         v <= static_cast<__int128>(std::numeric_limits<Out>::max());
}

template <class In, class Out, bool kCheck>
ub1 ScaleToDsb(vxlmqx_col_t *outbuf, vxlmqx_col_t *inbuf, vxlotp_dsbe outexp, vxlotp_dsbe inexp,
               ub4 nrows) {
  using Work = WorkOf<In, Out>;
  constexpr int kWork = vxlmpr_dsb::kLimbs<Work>;
  const ub1 *in = inbuf->data_vxlmqx_col;
  ub1 *out = outbuf->data_vxlmqx_col;
  const vxlmpr_loop::Operand a = vxlmpr_loop::OperandOf(inbuf);
  // A row out of range counts unless it is NULL.
  const bool failed = vxlmpr_loop::AnyNonNullFails(a.nulls, a.start, nrows, [&](ub4 r) {
    sb4 tin[kWork], tout[kWork];
    const ub1 *src = in + static_cast<size_t>(r) * sizeof(In);
    if constexpr (kWide<In>) {
      // Integer value of a wide input, widened when the output is wider.
      constexpr int kIn = vxlmpr_dsb::kLimbs<In>;
      for (int k = kIn; k < kWork; ++k) tin[k] = 0;
      memcpy(tin, src, sizeof(In));
    } else {
      // Integers of at most 20 digits fit the low three limbs of either width.
      vxlmpr_dsb::Assign<In, Work>(const_cast<ub1 *>(src), tin);
    }
    if constexpr (!kWide<Out>) {
      // A narrow output never wraps unreported, checked or not: digits added past the working
      // width are reported; digits dropped at the bottom only by the checked instances.
      const ub1 st = inexp > outexp
                         ? vxlmpr_dsb::ExpChangeLimbs<kWork, true>(tin, tout, inexp, outexp)
                         : vxlmpr_dsb::ExpChangeLimbs<kWork, kCheck>(tin, tout, inexp, outexp);
      const bool held = StoreNarrow<Out, kWork>(tout, out + static_cast<size_t>(r) * sizeof(Out));
      return st != 0 || !held;
    } else {
      ub1 st = vxlmpr_dsb::ExpChangeLimbs<kWork, kCheck>(tin, tout, inexp, outexp);
      if constexpr (kCheck) {
        for (int k = vxlmpr_dsb::kLimbs<Out>; k < kWork; ++k) st |= tout[k] != 0;
      }
      memcpy(out + static_cast<size_t>(r) * sizeof(Out), tout, sizeof(Out));
      return st != 0;
    }
  });
  if (inbuf->has_nulls_vxlmqx_col) {
    vxlmqxra2_bv_copy_bitvector_backwards(
        outbuf->nullbitvec_vxlmqx_col, inbuf->nullbitvec_vxlmqx_col,
        outbuf->nullbitvec_startidx_vxlmqx_col, inbuf->nullbitvec_startidx_vxlmqx_col, nrows);
  }
  return failed ? VXLMPR_DTYPE_RET_OUT_OF_RANGE : VXLMPR_DTYPE_RET_OK;
}

struct ComplexDsbScaleFamily {
  using Record = vxlmpr_complex_dsb_scale_ctx_t;
  using Fn = vxlmpr_complex_dsb_scale_fp;
  static constexpr const char *kName = "vxlmpr_complex_dsb_scale";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_complex_dsb_scale_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_complex_dsb_scale_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{
          &Record::dtype1_vxlmpr_complex_dsb_scale_ctx,
          std::array{VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8,
                     VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8,
                     VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32}},
      vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_complex_dsb_scale_ctx,
                      std::array{VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_SB1,
                                 VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8}},
      vxlmpr_fw::Axis{&Record::check_out_of_range_vxlmpr_complex_dsb_scale_ctx,
                      vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kIn, vxlmpr_dtype kOut, ub4 kCheck>
  static constexpr Fn Kernel() {
    return &ScaleToDsb<vxlmpr_fw::CType<kIn>, vxlmpr_fw::CType<kOut>, kCheck != 0>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(complex_dsb_scale, ComplexDsbScaleFamily, 120)

vxlmpr_complex_dsb_scale_fp vxlmpr_complex_dsb_scale_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                            vxlmpr_dtype dtype1,
                                                            vxlmpr_dtype dtype2,
                                                            ub4 check_out_of_range) {
  return vxlmpr_fw::Get<ComplexDsbScaleFamily>(pr_ctx, dtype1, dtype2, check_out_of_range);
}

vxlocot_ret_t vxlmpr_convert_complex_dsb(const vxlotp_ehs *src, const vxlotp_ehs *des,
                                         void *col_src, void *col_des, ub4 nrows) {
  const vxlmpr_dtype t1 = vxlmpr_dtype_get_from_enc(src);
  const vxlmpr_dtype t2 = vxlmpr_dtype_get_from_enc(des);
  const vxlotp_eh *src_eh = vxlotp_ehs_top(src);
  const vxlotp_eh *des_eh = vxlotp_ehs_top(des);
  // The destination exponent lives in a DSB header only; any other is not a decimal target.
  if (des_eh == nullptr || des_eh->type_vxlotp_eh != VXLOTP_ETYPE_DSB) return FUNKNOWN_VXLOCOT_RET;
  const vxlotp_dsbe src_exp =
      src_eh != nullptr && src_eh->type_vxlotp_eh == VXLOTP_ETYPE_DSB
          ? reinterpret_cast<const vxlotp_eh_dsb *>(src_eh)->exp_vxlotp_eh_dsb
          : static_cast<vxlotp_dsbe>(0);
  const vxlotp_dsbe des_exp = reinterpret_cast<const vxlotp_eh_dsb *>(des_eh)->exp_vxlotp_eh_dsb;

  vxlmqx_col_t in_col;
  vxlmqx_col_t out_col;
  memset(&in_col, 0, sizeof in_col);
  memset(&out_col, 0, sizeof out_col);
  in_col.data_vxlmqx_col = static_cast<ub1 *>(col_src);
  out_col.data_vxlmqx_col = static_cast<ub1 *>(col_des);

  vxlmpr_ctx_t *pr_ctx;
  vxlmpr_get_ctx(&pr_ctx);
  // The checked variant: a value changes neither by a dropped digit nor by a narrowing. Types
  // outside the family's lists (END, FLOAT, DOUBLE) find no kernel.
  const vxlmpr_complex_dsb_scale_fp rescale = vxlmpr_complex_dsb_scale_fp_get(pr_ctx, t1, t2, TRUE);
  if (rescale == nullptr) return FUNKNOWN_VXLOCOT_RET;
  return rescale(&out_col, &in_col, des_exp, src_exp, nrows) == VXLMPR_DTYPE_RET_OK
             ? OK_VXLOCOT_RET
             : FUNKNOWN_VXLOCOT_RET;
}
