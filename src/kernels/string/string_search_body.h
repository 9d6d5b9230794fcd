// The descriptions of INSTR and FIND_IN_SET (kernels/string/string_search.h) on the body of a
// fixed-width result from two strings (kernels/string/string_functions_body.h), its step the search
// or the element scan. The result is stored through the unsigned type of its width (its low bytes),
// so the signed and unsigned result types of a width share a body, as do constants of every
// length width; cells with a NULL constant share the NULL fill of their result's width.
#pragma once

#include <tuple>
#include <type_traits>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/unaligned.h"
#include "kernel_framework/varlen_rows.h"
#include "kernels/string/string_cut_steps.h"
#include "kernels/string/string_functions_body.h"
#include "kernels/string/string_search.h"

namespace vxlmpr_search {

using vxlmpr_loop::VarlenRow;
using Fn = vxlmpr_instr_vlen_fp;

// INSTR writes 0 into its NULL rows' values, FIND_IN_SET leaves them (kZero).
template <class Step, vxlmpr_dtype kL1, vxlmpr_dtype kL2, class U, bool kZero, ub4 kK1, ub4 kK2,
          ub4 kH1, ub4 kH2>
constexpr Fn FixedFromPairCell() {
  if constexpr (vxlmpr_strfn::NullConstant(kK1, kK2, kH1, kH2))
    return &vxlmpr_strfn::FixedNullFillBody<U, kZero>;
  else
    return &vxlmpr_strfn::FixedFromPairBody<Step, vxlmpr_strfn::PairOperand<kL1, kK1>,
                                            vxlmpr_strfn::PairOperand<kL2, kK2>, U, kZero>;
}

struct InstrFamily {
  VXLMPR_FAMILY_NAMES(instr_vlen)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::latype1_vxlmpr_instr_vlen_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::latype2_vxlmpr_instr_vlen_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{
          &Record::dtype3_vxlmpr_instr_vlen_ctx,
          std::array{VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8,
                     VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8}},
      vxlmpr_fw::Axis{&Record::is_left_const_vxlmpr_instr_vlen_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::is_right_const_vxlmpr_instr_vlen_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::has_nulls1_vxlmpr_instr_vlen_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::has_nulls2_vxlmpr_instr_vlen_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kL1, vxlmpr_dtype kL2, vxlmpr_dtype kOut, ub4 kK1, ub4 kK2, ub4 kH1,
            ub4 kH2>
  static constexpr Fn Kernel() {
    return FixedFromPairCell<vxlmpr_str::FindSubstring, kL1, kL2,
                             std::make_unsigned_t<vxlmpr_fw::CType<kOut>>, true, kK1, kK2, kH1,
                             kH2>();
  }
  static const std::array<const Fn *, 4> kRows;
};

struct FindInSetFamily {
  VXLMPR_FAMILY_NAMES(find_in_set)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::latype1_vxlmpr_find_in_set_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::latype2_vxlmpr_find_in_set_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_find_in_set_ctx,
                      std::array{VXLOQC_OPT_TYPE_FIND_IN_SET}},
      vxlmpr_fw::Axis{&Record::is_left_const_vxlmpr_find_in_set_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::is_right_const_vxlmpr_find_in_set_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::has_nulls1_vxlmpr_find_in_set_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::has_nulls2_vxlmpr_find_in_set_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kL1, vxlmpr_dtype kL2, vxloqc_opt_type, ub4 kK1, ub4 kK2, ub4 kH1, ub4 kH2>
  static constexpr Fn Kernel() {
    return FixedFromPairCell<vxlmpr_str::FindInSet, kL1, kL2, ub8, false, kK1, kK2, kH1, kH2>();
  }
};

using InstrRow = std::array<Fn, vxlmpr_fw::RowSize<InstrFamily>()>;

}  // namespace vxlmpr_search

// The INSTR kernel array rows, one per str length width, two to a unit (string_instr_<u>.cc).
extern const vxlmpr_search::InstrRow kInstrRow0, kInstrRow1, kInstrRow2, kInstrRow3;
