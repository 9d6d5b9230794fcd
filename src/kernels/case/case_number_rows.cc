// The row loops of vxlmpr_case shared by its table units: one conversion loop per number path
// (an operand type, the type it passes through, the result type) and one selection loop per
// result type.
#include "kernels/case/case_body.h"

namespace vxlmpr_case {

namespace {

// Whether P is a path of S: S itself, or a common type of S with some type that does not hold
// S exactly.
constexpr bool IsPath(vxlmpr_dtype s, vxlmpr_dtype p) {
  if (s == p) return true;
  for (vxlmpr_dtype o : kNumberTypes)
    if (vxlmpr_case_conv::CommonType(s, o) == p && !vxlmpr_case_conv::Holds(p, s)) return true;
  return false;
}

template <vxlmpr_dtype R, size_t I>
constexpr RowsFn<CType<R>> RowsAt() {
  constexpr vxlmpr_dtype s = kNumberTypes[I / 10], p = kNumberTypes[I % 10];
  if constexpr (IsPath(s, p))
    return &ConvertRows<CType<s>, CType<R>, &vxlmpr_case_conv::Convert<s, p, R>>;
  else
    return nullptr;
}

template <vxlmpr_dtype R, size_t... I>
constexpr std::array<RowsFn<CType<R>>, 100> BuildRows(std::index_sequence<I...>) {
  return {RowsAt<R, I>()...};
}

}  // namespace

template <vxlmpr_dtype R>
const std::array<RowsFn<CType<R>>, 100> NumberRows<R>::kFns =
    BuildRows<R>(std::make_index_sequence<100>{});

#define VXLMPR_CASE_NUMBER_INSTANCES(name)                     \
  template struct NumberRows<VXLMPR_DTYPE_##name>;             \
  template void SelectValues<CType<VXLMPR_DTYPE_##name>>(      \
      const ub1 *, const Source<CType<VXLMPR_DTYPE_##name>> &, \
      const Source<CType<VXLMPR_DTYPE_##name>> &, ub1 *, ub4);
VXLMPR_CASE_NUMBER_TYPES(VXLMPR_CASE_NUMBER_INSTANCES)

}  // namespace vxlmpr_case
