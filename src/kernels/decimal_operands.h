// How the decimal expression and division kernels bring an operand to their working width T
// (DSB16 or DSB32). An operand is one of three policies, fixed at compile time by its kind and
// type:
//   - CONST: converted once into a value of T before the loop (OperandData);
//   - COL of type T: read as it is, row by row;
//   - COL of another type: converted row by row inside the step (Enter).
// Integers and a DSB16 widened into a DSB32 convert exactly; a DSB32 narrowed into a DSB16
// keeps its low four limbs and reports whether it dropped non-zero ones.
#pragma once

#include <array>
#include <type_traits>

#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_type_traits.h"
#include "kernel_framework/unaligned.h"
#include "kernels/decimal_scalar.h"

namespace vxlmpr_decimal_operands {

using vxlmpr_fw::CType;
using vxlmpr_fw::DtypeKind;

// The operand types of both families' axes: signed integers first, then unsigned, then the two
// wide decimals; and the operand kinds, COL before CONST.
inline constexpr std::array kOperandTypes = vxlmpr_fw::Concat(
    vxlmpr_fw::TypesOfKind<DtypeKind::kSigned>(), vxlmpr_fw::TypesOfKind<DtypeKind::kUnsigned>(),
    vxlmpr_fw::TypesOfKind<DtypeKind::kDecimal>());
static_assert(kOperandTypes.size() == 10 && kOperandTypes[0] == VXLMPR_DTYPE_SB1 &&
              kOperandTypes[4] == VXLMPR_DTYPE_UB1 && kOperandTypes[8] == VXLMPR_DTYPE_DSB16);
inline constexpr std::array kKinds{VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_CONST};

// x of type X as a value of T: as it is when X is T, else through the core's assignment; lost
// is set when a DSB32 narrowed into a DSB16 dropped non-zero limbs.
template <class T, class X>
inline T Enter(X x, bool &lost) {
  if constexpr (std::is_same_v<X, T>) {
    return x;
  } else {
    T w;
    lost |= vxlmpr_dsb::Assign<X, T>(&x, &w) != VXLMPR_DTYPE_RET_OK;
    return w;
  }
}

// The loop shape of two operand kinds.
constexpr vxlmpr_loop::Shape ShapeOf(vxlmpr_opn_type c1, vxlmpr_opn_type c2) {
  using vxlmpr_loop::Shape;
  if (c1 == VXLMPR_OPN_TYPE_CONST)
    return c2 == VXLMPR_OPN_TYPE_CONST ? Shape::kConstConst : Shape::kConstCol;
  return c2 == VXLMPR_OPN_TYPE_CONST ? Shape::kColConst : Shape::kColCol;
}

// The type the loop reads an operand of type kD and kind kC as: a constant is already in T.
template <vxlmpr_dtype kD, vxlmpr_opn_type kC, class T>
using LoopType = std::conditional_t<kC == VXLMPR_OPN_TYPE_CONST, T, CType<kD>>;

// The data the loop reads: a constant converted into *slot, any other operand's own data.
template <vxlmpr_dtype kD, vxlmpr_opn_type kC, class T>
inline const ub1 *OperandData(const vxlmqx_col_t *col, T *slot, bool &lost) {
  if constexpr (kC == VXLMPR_OPN_TYPE_CONST) {
    *slot = Enter<T>(vxlmpr_mem::Load<CType<kD>>(col->data_vxlmqx_col), lost);
    return reinterpret_cast<const ub1 *>(slot);
  } else {
    return col->data_vxlmqx_col;
  }
}

}  // namespace vxlmpr_decimal_operands
