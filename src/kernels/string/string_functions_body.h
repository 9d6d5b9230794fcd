// The bodies and descriptions of the string function families (kernels/string/string_functions.h).
// Four behaviours and one NULL fill cover every entry: compare-and-take (GREATEST, LEAST),
// three-way compare (STRCMP), join two (CONCAT), join with a separator (CONCAT_WS). A
// constant operand's reader is the same at every length width, so cells that differ only
// there share a body; NULL-constant cells share the fill of their result's width.
#pragma once

#include <tuple>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/varlen_rows.h"
#include "kernels/string/string_function_steps.h"
#include "kernels/string/string_functions.h"

namespace vxlmpr_strfn {

using vxlmpr_loop::ConstantNull;
using vxlmpr_loop::VarlenRow;
using Fn = vxlmpr_vlen_greatest_least_fp;

// The reader of a two-operand family's operand: a NULL constant never reaches one (its cell
// is a NULL fill).
template <vxlmpr_dtype kLatype, ub4 kConst>
using PairOperand =
    vxlmpr_loop::VarlenRows<vxlmpr_fw::LengthType<kLatype>, kConst != 0, ConstantNull::kNever>;

// Every row NULL, whatever the operands: the cells with a NULL constant.
template <class L>
ub1 NullFillBody(vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *out, ub4 nrows) {
  return vxlmpr_loop::FillVarlenNulls<L>(out, nrows);
}

// The rows of two operands into a variable-length result with L3 lengths: a NULL in either
// makes the row NULL, else step(w, i, x, y) writes it; the call's status.
template <class R1, class R2, class L3, class Step>
ub1 PairRowsToVarlen(vxlmqx_col_t *in1, vxlmqx_col_t *in2, vxlmqx_col_t *out, ub4 nrows,
                     Step &&step) {
  R1 a(in1);
  R2 b(in2);
  vxlmpr_loop::VarlenResult<L3> w(out);
  for (ub4 i = 0; i < nrows; ++i) {
    const VarlenRow x = a.Next(i), y = b.Next(i);
    if (x.null || y.null)
      w.Null(i);
    else
      step(w, i, x, y);
  }
  return w.Status();
}

// Two operands into a variable-length result by Step (Step::kCollated: it compares under the
// first operand's collation, which must exist).
template <class Step, class R1, class R2, class L3>
ub1 PairToVarlenBody(vxlmqx_col_t *in1, vxlmqx_col_t *in2, vxlmqx_col_t *, vxlmqx_col_t *out,
                     ub4 nrows) {
  const CHARSET_INFO *cs = in1->charset_vxlmqx_col;
  if (Step::kCollated && cs == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  return PairRowsToVarlen<R1, R2, L3>(in1, in2, out, nrows,
                                      [cs](auto &w, ub4 i, const VarlenRow &x, const VarlenRow &y) {
                                        Step::Apply(w, i, cs, x, y);
                                      });
}

// A fixed-width result of U from two strings. Rows with a NULL operand are NULL: their bits set
// where the result has NULL bits, their value 0 where it has none (and where kZeroNullRows,
// which then writes every row's value); other rows get Step::Apply(cs1, x, cs2, y) in U. The
// second operand's collation is needed only where Step::kSecondCollation says so.
template <class U, bool kZeroNullRows>
ub1 FixedNullFillBody(vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *out,
                      ub4 nrows) {
  ub1 *values = out->data_vxlmqx_col;
  auto zero = [&](ub4 i) { vxlmpr_mem::Store<U>(values + sizeof(U) * i, U{0}); };
  return vxlmpr_loop::WriteFixedResultNulls(
      out, nrows,
      [&](ub4 i) {
        if (kZeroNullRows) zero(i);
        return true;
      },
      zero);
}

template <class Step, class R1, class R2, class U, bool kZeroNullRows>
ub1 FixedFromPairBody(vxlmqx_col_t *in1, vxlmqx_col_t *in2, vxlmqx_col_t *, vxlmqx_col_t *out,
                      ub4 nrows) {
  const CHARSET_INFO *cs1 = in1->charset_vxlmqx_col, *cs2 = in2->charset_vxlmqx_col;
  if (cs1 == nullptr || (Step::kSecondCollation && cs2 == nullptr)) return VXLMPR_DTYPE_RET_ERROR;
  R1 a(in1);
  R2 b(in2);
  ub1 *values = out->data_vxlmqx_col;
  auto zero = [&](ub4 i) { vxlmpr_mem::Store<U>(values + sizeof(U) * i, U{0}); };
  return vxlmpr_loop::WriteFixedResultNulls(
      out, nrows,
      [&](ub4 i) {
        const VarlenRow x = a.Next(i), y = b.Next(i);
        if (x.null || y.null) {
          if (kZeroNullRows) zero(i);
          return true;
        }
        vxlmpr_mem::Store<U>(values + sizeof(U) * i, static_cast<U>(Step::Apply(cs1, x, cs2, y)));
        return false;
      },
      zero);
}

// STRCMP's step: -1, 0 or 1 under the first operand's collation, as an SB8's bits.
struct StrcmpStep {
  static constexpr bool kSecondCollation = false;
  static ub8 Apply(const CHARSET_INFO *cs, const VarlenRow &a, const CHARSET_INFO *,
                   const VarlenRow &b) {
    return static_cast<ub8>(vxlmpr_str::CollationSign::Apply(cs, a, b));
  }
};

// CONCAT_WS: (first string, separator, second string, result).
template <class R1, class R2, class R3, class L4>
ub1 ConcatWsBody(vxlmqx_col_t *in1, vxlmqx_col_t *in2, vxlmqx_col_t *in3, vxlmqx_col_t *out,
                 ub4 nrows) {
  R1 first(in1);
  R2 sep(in2);
  R3 second(in3);
  vxlmpr_loop::VarlenResult<L4> w(out);
  for (ub4 i = 0; i < nrows; ++i) {
    const VarlenRow x = first.Next(i), s = sep.Next(i), y = second.Next(i);
    if (s.null)
      w.Null(i);
    else
      vxlmpr_str::JoinWithSeparator::Apply(w, i, x, s, y);
  }
  return w.Status();
}

// A CONCAT_WS constant is NULL where its has_nulls_vxlmqx_col is exactly 1.
template <vxlmpr_dtype kLatype, ub4 kConst>
using SeparatedOperand =
    vxlmpr_loop::VarlenRows<vxlmpr_fw::LengthType<kLatype>, kConst != 0, ConstantNull::kFlagIsOne>;

// Whether a cell of a two-operand family has a NULL constant.
constexpr bool NullConstant(ub4 k1, ub4 k2, ub4 h1, ub4 h2) {
  return (k1 != 0 && h1 != 0) || (k2 != 0 && h2 != 0);
}

// The cell of a two-operand family with a variable-length result: the NULL fill of the
// result's width where a constant is NULL, else Step over the two operands.
template <class Step, vxlmpr_dtype kL1, vxlmpr_dtype kL2, vxlmpr_dtype kL3, ub4 kK1, ub4 kK2,
          ub4 kH1, ub4 kH2>
constexpr Fn PairToVarlenCell() {
  using L3 = vxlmpr_fw::LengthType<kL3>;
  if constexpr (NullConstant(kK1, kK2, kH1, kH2))
    return &NullFillBody<L3>;
  else
    return &PairToVarlenBody<Step, PairOperand<kL1, kK1>, PairOperand<kL2, kK2>, L3>;
}

#define VXLMPR_STRING_PAIR_AXES(name, clauses, results)                                   \
  static constexpr auto kAxes = std::tuple{                                               \
      vxlmpr_fw::Axis{&Record::latype1_vxlmpr_##name##_ctx, vxlmpr_fw::kVlenLengthTypes}, \
      vxlmpr_fw::Axis{&Record::latype2_vxlmpr_##name##_ctx, vxlmpr_fw::kVlenLengthTypes}, \
      vxlmpr_fw::Axis{&Record::latype3_vxlmpr_##name##_ctx, results},                     \
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_##name##_ctx, clauses},                      \
      vxlmpr_fw::Axis{&Record::is_left_const_vxlmpr_##name##_ctx, vxlmpr_fw::kFlagAxis},  \
      vxlmpr_fw::Axis{&Record::is_right_const_vxlmpr_##name##_ctx, vxlmpr_fw::kFlagAxis}, \
      vxlmpr_fw::Axis{&Record::has_nulls1_vxlmpr_##name##_ctx, vxlmpr_fw::kFlagAxis},     \
      vxlmpr_fw::Axis{&Record::has_nulls2_vxlmpr_##name##_ctx, vxlmpr_fw::kFlagAxis}};

struct GreatestLeastFamily {
  VXLMPR_FAMILY_NAMES(vlen_greatest_least)
  VXLMPR_STRING_PAIR_AXES(vlen_greatest_least,
                          (std::array{VXLOQC_OPT_TYPE_GREATEST, VXLOQC_OPT_TYPE_LEAST}),
                          vxlmpr_fw::kVlenLengthTypes)
  template <vxlmpr_dtype kL1, vxlmpr_dtype kL2, vxlmpr_dtype kL3, vxloqc_opt_type kClause, ub4 kK1,
            ub4 kK2, ub4 kH1, ub4 kH2>
  static constexpr Fn Kernel() {
    return PairToVarlenCell<vxlmpr_str::TakeByCollation<kClause == VXLOQC_OPT_TYPE_GREATEST>, kL1,
                            kL2, kL3, kK1, kK2, kH1, kH2>();
  }
  static const std::array<const Fn *, 4> kRows;
};

struct StrcmpFamily {
  VXLMPR_FAMILY_NAMES(vlen_strcmp)
  VXLMPR_STRING_PAIR_AXES(vlen_strcmp, (std::array{VXLOQC_OPT_TYPE_STRCMP}),
                          (std::array{VXLMPR_DTYPE_SB8}))
  template <vxlmpr_dtype kL1, vxlmpr_dtype kL2, vxlmpr_dtype, vxloqc_opt_type, ub4 kK1, ub4 kK2,
            ub4 kH1, ub4 kH2>
  static constexpr Fn Kernel() {
    if constexpr (NullConstant(kK1, kK2, kH1, kH2))
      return &FixedNullFillBody<ub8, false>;
    else
      return &FixedFromPairBody<StrcmpStep, PairOperand<kL1, kK1>, PairOperand<kL2, kK2>, ub8,
                                false>;
  }
};

struct ConcatFamily {
  VXLMPR_FAMILY_NAMES(concat_vlen)
  VXLMPR_STRING_PAIR_AXES(concat_vlen, (std::array{VXLOQC_OPT_TYPE_CONCAT}),
                          vxlmpr_fw::kVlenLengthTypes)
  template <vxlmpr_dtype kL1, vxlmpr_dtype kL2, vxlmpr_dtype kL3, vxloqc_opt_type, ub4 kK1, ub4 kK2,
            ub4 kH1, ub4 kH2>
  static constexpr Fn Kernel() {
    return PairToVarlenCell<vxlmpr_str::JoinTwo, kL1, kL2, kL3, kK1, kK2, kH1, kH2>();
  }
};

struct ConcatWsFamily {
  VXLMPR_FAMILY_NAMES(concat_ws_vlen)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::inp1_vxlmpr_concat_ws_vlen_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::separator_vxlmpr_concat_ws_vlen_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::inp2_vxlmpr_concat_ws_vlen_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::latypeout_vxlmpr_concat_ws_vlen_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::is_left_const_vxlmpr_concat_ws_vlen_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::is_middle_const_vxlmpr_concat_ws_vlen_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::is_right_const_vxlmpr_concat_ws_vlen_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kL1, vxlmpr_dtype kL2, vxlmpr_dtype kL3, vxlmpr_dtype kL4, ub4 kK1,
            ub4 kK2, ub4 kK3>
  static constexpr Fn Kernel() {
    return &ConcatWsBody<SeparatedOperand<kL1, kK1>, SeparatedOperand<kL2, kK2>,
                         SeparatedOperand<kL3, kK3>, vxlmpr_fw::LengthType<kL4>>;
  }
  static const std::array<const Fn *, 4> kRows;
};

#undef VXLMPR_STRING_PAIR_AXES

}  // namespace vxlmpr_strfn

namespace vxlmpr_strfn {
template <class Family>
using RowOf = std::array<Fn, vxlmpr_fw::RowSize<Family>()>;
}  // namespace vxlmpr_strfn

// The kernel array rows of the split families, one unit per first-axis position
// (string_<family>_<p>.cc); the family's table unit lists them.
extern const vxlmpr_strfn::RowOf<vxlmpr_strfn::GreatestLeastFamily> kGreatestLeastRow0,
    kGreatestLeastRow1, kGreatestLeastRow2, kGreatestLeastRow3;
extern const vxlmpr_strfn::RowOf<vxlmpr_strfn::ConcatWsFamily> kConcatWsRow0, kConcatWsRow1,
    kConcatWsRow2, kConcatWsRow3;

#define VXLMPR_STRING_FAMILY_ROW(Family, Name, p)                   \
  const vxlmpr_strfn::RowOf<vxlmpr_strfn::Family> k##Name##Row##p = \
      vxlmpr_fw::BuildRow<vxlmpr_strfn::Family, p>();
