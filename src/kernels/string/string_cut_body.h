// The body and descriptions of SUBSTR and RIGHT (kernels/string/string_cut.h): one loop over a
// string operand, two integer operands and a variable-length result, the row step the cut of SUBSTR
// or of RIGHT. The two-operand SUBSTR reads no length (the rest of the string), so its entries
// of every length type and constness share one body.
#pragma once

#include <tuple>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/unaligned.h"
#include "kernel_framework/varlen_rows.h"
#include "kernels/string/string_cut.h"
#include "kernels/string/string_cut_steps.h"

namespace vxlmpr_cut {

using vxlmpr_loop::VarlenRow;
using Fn = vxlmpr_substr_fp;

// An integer operand of T: a column (row i; NULL where its has_nulls_vxlmqx_col is 1 and the
// row's bit is set) or a one-row constant (element 0; NULL where has_nulls_vxlmqx_col is 1).
template <class T, bool kConstant>
class IntegerRows {
 public:
  explicit IntegerRows(const vxlmqx_col_t *col)
      : data_(col->data_vxlmqx_col),
        nulls_(col->has_nulls_vxlmqx_col == 1 ? col->nullbitvec_vxlmqx_col : nullptr),
        start_(col->nullbitvec_startidx_vxlmqx_col),
        null_constant_(col->has_nulls_vxlmqx_col == 1) {}
  bool Null(ub4 i) const {
    if constexpr (kConstant)
      return null_constant_;
    else
      return nulls_ != nullptr && vxlmpr_loop::LoadNullBits(nulls_, ub8{start_} + i, 1) != 0;
  }
  vxlmpr_str::CharPosition Position(ub4 i) const { return vxlmpr_str::PositionOf(Value(i)); }
  ub8 Count(ub4 i) const { return vxlmpr_str::CountOf(Value(i)); }

 private:
  T Value(ub4 i) const {
    return vxlmpr_mem::Load<T>(data_ + (kConstant ? 0 : sizeof(T) * static_cast<size_t>(i)));
  }
  const ub1 *data_;
  const ub1 *nulls_;
  ub4 start_;
  bool null_constant_;
};

// The length of the two-operand SUBSTR: the rest of the string; its operand is not read.
struct RestOfString {
  explicit RestOfString(const vxlmqx_col_t *) {}
  bool Null(ub4) const { return false; }
  ub8 Count(ub4) const { return ~ub8{0}; }
};

struct SubstrRow {
  template <class Writer, class A, class B>
  static void Apply(Writer &w, ub4 i, const CHARSET_INFO *cs, const VarlenRow &s, const A &pos,
                    const B &len) {
    vxlmpr_str::Substring::Apply(w, i, cs, s, pos.Position(i), len.Count(i));
  }
};

struct RightRow {
  template <class Writer, class A, class B>
  static void Apply(Writer &w, ub4 i, const CHARSET_INFO *cs, const VarlenRow &s, const A &count,
                    const B &) {
    vxlmpr_str::LastChars::Apply(w, i, cs, s, count.Count(i));
  }
};

// The rows of string in1 with integer operands in2 and in3 into a result with L lengths: a
// NULL in any makes the row NULL, else Step writes it.
template <class Step, class RS, class RA, class RB, class L>
ub1 CutBody(vxlmqx_col_t *in1, vxlmqx_col_t *in2, vxlmqx_col_t *in3, vxlmqx_col_t *out, ub4 nrows) {
  const CHARSET_INFO *cs = in1->charset_vxlmqx_col;
  if (cs == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  RS s(in1);
  const RA a(in2);
  const RB b(in3);
  vxlmpr_loop::VarlenResult<L> w(out);
  for (ub4 i = 0; i < nrows; ++i) {
    const VarlenRow r = s.Next(i);
    if (r.null || a.Null(i) || b.Null(i))
      w.Null(i);
    else
      Step::Apply(w, i, cs, r, a, b);
  }
  return w.Status();
}

template <vxlmpr_dtype kLatype, ub4 kConst>
using StringOperand = vxlmpr_loop::VarlenRows<vxlmpr_fw::LengthType<kLatype>, kConst != 0,
                                              vxlmpr_loop::ConstantNull::kFlagIsOne>;
template <vxlmpr_dtype kType, ub4 kConst>
using IntegerOperand = IntegerRows<vxlmpr_fw::CType<kType>, kConst != 0>;

inline constexpr std::array kWidths{VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB2};
inline constexpr std::array kIntegers{VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4,
                                      VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2,
                                      VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8};

struct SubstrFamily {
  VXLMPR_FAMILY_NAMES(substr)
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::latype_vxlmpr_substr_ctx, kWidths},
                 vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_substr_ctx, kIntegers},
                 vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_substr_ctx, kIntegers},
                 vxlmpr_fw::Axis{&Record::is_const1_vxlmpr_substr_ctx, vxlmpr_fw::kFlagAxis},
                 vxlmpr_fw::Axis{&Record::is_const2_vxlmpr_substr_ctx, vxlmpr_fw::kFlagAxis},
                 vxlmpr_fw::Axis{&Record::is_const3_vxlmpr_substr_ctx, vxlmpr_fw::kFlagAxis},
                 vxlmpr_fw::Axis{&Record::has_strlen_vxlmpr_substr_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kL, vxlmpr_dtype kP, vxlmpr_dtype kN, ub4 kK1, ub4 kK2, ub4 kK3,
            ub4 kHasLength>
  static constexpr Fn Kernel() {
    using L = vxlmpr_fw::LengthType<kL>;
    if constexpr (kHasLength == 0)
      return &CutBody<SubstrRow, StringOperand<kL, kK1>, IntegerOperand<kP, kK2>, RestOfString, L>;
    else
      return &CutBody<SubstrRow, StringOperand<kL, kK1>, IntegerOperand<kP, kK2>,
                      IntegerOperand<kN, kK3>, L>;
  }
  // Each string width's 1,024 entries in two units (unsigned, then signed positions).
  static constexpr size_t kRowParts = 2;
  static const std::array<const Fn *, 4> kRows;
};

struct RightFamily {
  VXLMPR_FAMILY_NAMES(right)
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::latype_vxlmpr_right_ctx, kWidths},
                 vxlmpr_fw::Axis{&Record::dtype_vxlmpr_right_ctx, kIntegers},
                 vxlmpr_fw::Axis{&Record::is_const1_vxlmpr_right_ctx, vxlmpr_fw::kFlagAxis},
                 vxlmpr_fw::Axis{&Record::is_const2_vxlmpr_right_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kL, vxlmpr_dtype kT, ub4 kK1, ub4 kK2>
  static constexpr Fn Kernel() {
    return &CutBody<RightRow, StringOperand<kL, kK1>, IntegerOperand<kT, kK2>, RestOfString,
                    vxlmpr_fw::LengthType<kL>>;
  }
};

using SubstrPart = std::array<Fn, vxlmpr_fw::RowPartSize<SubstrFamily>()>;

}  // namespace vxlmpr_cut

// The SUBSTR kernel array in four units (string_substr_<p>_<q>.cc): string width p, half q.
extern const vxlmpr_cut::SubstrPart kSubstrPart0_0, kSubstrPart0_1, kSubstrPart1_0, kSubstrPart1_1;
