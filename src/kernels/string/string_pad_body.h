// The body and description of vxlmpr_pad_vlen (kernels/string/string_pad.h). One pad-or-cut body
// over the operand readers and the result width, LPAD and RPAD differing only in their step; the
// target's type only picks how the one target value is read, in a thin entry before the body.
// Cells with a NULL target or a NULL constant share the NULL fill of their result's width.
#pragma once

#include <tuple>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/unaligned.h"
#include "kernel_framework/varlen_rows.h"
#include "kernels/string/string_function_steps.h"
#include "kernels/string/string_functions_body.h"
#include "kernels/string/string_pad.h"

namespace vxlmpr_pad {

using vxlmpr_loop::VarlenRow;
using vxlmpr_str::PadTarget;
using Fn = vxlmpr_pad_vlen_fp;
static_assert(std::is_same_v<Fn, vxlmpr_strfn::Fn>);

// The target of T at the start of the constant's data.
template <class T>
PadTarget ReadTarget(const vxlmqx_col_t *target) {
  const T v = vxlmpr_mem::Load<T>(target->data_vxlmqx_col);
  if constexpr (std::is_signed_v<T>)
    if (v < 0) return {0, true};
  return {static_cast<ub8>(v), false};
}

template <class Step, class R1, class R3, class L4>
ub1 PadBody(vxlmqx_col_t *in1, PadTarget t, vxlmqx_col_t *in3, vxlmqx_col_t *out, ub4 nrows) {
  const CHARSET_INFO *cs1 = in1->charset_vxlmqx_col, *cs3 = in3->charset_vxlmqx_col;
  if (cs1 == nullptr || cs3 == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  if (t.negative) return vxlmpr_loop::FillVarlenNulls<L4>(out, nrows);
  return vxlmpr_strfn::PairRowsToVarlen<R1, R3, L4>(
      in1, in3, out, nrows, [&](auto &w, ub4 i, const VarlenRow &x, const VarlenRow &y) {
        Step::Apply(w, i, cs1, x, cs3, y, t.chars);
      });
}

template <class T, class Step, class R1, class R3, class L4>
ub1 PadEntry(vxlmqx_col_t *in1, vxlmqx_col_t *in2, vxlmqx_col_t *in3, vxlmqx_col_t *out,
             ub4 nrows) {
  return PadBody<Step, R1, R3, L4>(in1, ReadTarget<T>(in2), in3, out, nrows);
}

inline constexpr std::array kWidths{VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB2};

struct PadFamily {
  VXLMPR_FAMILY_NAMES(pad_vlen)
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::latype1_vxlmpr_pad_vlen_ctx, kWidths},
                 vxlmpr_fw::Axis{&Record::dtype_vxlmpr_pad_vlen_ctx,
                                 std::array{VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4,
                                            VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2,
                                            VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8}},
                 vxlmpr_fw::Axis{&Record::latype3_vxlmpr_pad_vlen_ctx, kWidths},
                 vxlmpr_fw::Axis{&Record::latype4_vxlmpr_pad_vlen_ctx, kWidths},
                 vxlmpr_fw::Axis{&Record::clause_vxlmpr_pad_vlen_ctx,
                                 std::array{VXLOQC_OPT_TYPE_LPAD, VXLOQC_OPT_TYPE_RPAD}},
                 vxlmpr_fw::Axis{&Record::is_const1_vxlmpr_pad_vlen_ctx, vxlmpr_fw::kFlagAxis},
                 vxlmpr_fw::Axis{&Record::is_const3_vxlmpr_pad_vlen_ctx, vxlmpr_fw::kFlagAxis},
                 vxlmpr_fw::Axis{&Record::has_nulls1_vxlmpr_pad_vlen_ctx, vxlmpr_fw::kFlagAxis},
                 vxlmpr_fw::Axis{&Record::has_nulls2_vxlmpr_pad_vlen_ctx, vxlmpr_fw::kFlagAxis},
                 vxlmpr_fw::Axis{&Record::has_nulls3_vxlmpr_pad_vlen_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kL1, vxlmpr_dtype kT, vxlmpr_dtype kL3, vxlmpr_dtype kL4,
            vxloqc_opt_type kClause, ub4 kK1, ub4 kK3, ub4 kH1, ub4 kH2, ub4 kH3>
  static constexpr Fn Kernel() {
    using L4 = vxlmpr_fw::LengthType<kL4>;
    if constexpr (kH2 != 0 || vxlmpr_strfn::NullConstant(kK1, kK3, kH1, kH3))
      return &vxlmpr_strfn::NullFillBody<L4>;
    else
      return &PadEntry<vxlmpr_fw::CType<kT>, vxlmpr_str::PadOrCut<kClause == VXLOQC_OPT_TYPE_LPAD>,
                       vxlmpr_strfn::PairOperand<kL1, kK1>, vxlmpr_strfn::PairOperand<kL3, kK3>,
                       L4>;
  }
  static const std::array<const Fn *, 2> kRows;
};

using RowOf = std::array<Fn, vxlmpr_fw::RowSize<PadFamily>()>;

}  // namespace vxlmpr_pad

// The kernel array rows, one unit per string length width (string_pad_<p>.cc).
extern const vxlmpr_pad::RowOf kPadRow0, kPadRow1;
