// How the decimal expression and division kernels bring an operand to their working width T
// (DSB16 or DSB32). An operand is one of three policies, fixed at compile time by its kind and
// type:
//   - CONST: converted once into a value of T before the loop (OperandData, EnterOne);
//   - COL of type T: read as it is, row by row;
//   - COL of another type: converted a block of rows at a time into a buffer of T by one
//     converter per (type, T) (EnterBlock), for the shared loop of kernel_framework/kernel_loops.h
//     (EveryRowInBlocks).
// Integers and a DSB16 widened into a DSB32 convert exactly; a DSB32 narrowed into a DSB16
// keeps its low four limbs and reports whether it dropped non-zero ones.
#pragma once

#include <array>
#include <type_traits>

#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_type_traits.h"
#include "kernel_framework/unaligned.h"
#include "kernels/decimal/decimal_scalar.h"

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

// Rows first .. first + n - 1 of a column of X as values of T; bit j of the return is set when
// row first + j lost high limbs. Out of line: one converter per (X, T), not one per cell.
template <class X, class T>
[[gnu::noinline]] ub8 EnterBlock(const ub1 *data, ub4 first, unsigned n, T *dst) {
  const ub1 *p = data + static_cast<size_t>(first) * sizeof(X);
  ub8 lost = 0;
  for (unsigned j = 0; j < n; ++j) {
    bool l = false;
    dst[j] = Enter<T>(vxlmpr_mem::Load<X>(p + static_cast<size_t>(j) * sizeof(X)), l);
    lost |= static_cast<ub8>(l) << j;
  }
  return lost;
}

// The loop shape of two operand kinds.
constexpr vxlmpr_loop::Shape ShapeOf(vxlmpr_opn_type c1, vxlmpr_opn_type c2) {
  using vxlmpr_loop::Shape;
  if (c1 == VXLMPR_OPN_TYPE_CONST)
    return c2 == VXLMPR_OPN_TYPE_CONST ? Shape::kConstConst : Shape::kConstCol;
  return c2 == VXLMPR_OPN_TYPE_CONST ? Shape::kColConst : Shape::kColCol;
}

// A constant of X at src as a value of T at *dst; true when it lost high limbs.
template <class X, class T>
[[gnu::noinline]] bool EnterOne(const ub1 *src, T *dst) {
  bool lost = false;
  *dst = Enter<T>(vxlmpr_mem::Load<X>(src), lost);
  return lost;
}

// How an operand reaches T: a constant through `constant` (once per call), a column of another
// type through `column` (a block at a time); neither is set for a column already of T.
template <class T>
struct Way {
  bool (*constant)(const ub1 *src, T *dst);
  vxlmpr_loop::BlockLoad<T> column;
};
template <vxlmpr_dtype kD, vxlmpr_opn_type kC, class T>
constexpr Way<T> WayOf() {
  if constexpr (kC == VXLMPR_OPN_TYPE_CONST)
    return {&EnterOne<CType<kD>, T>, nullptr};
  else if constexpr (std::is_same_v<CType<kD>, T>)
    return {nullptr, nullptr};
  else
    return {nullptr, &EnterBlock<CType<kD>, T>};
}
// The way of an operand of type kD and kind kC; cells share it, so each cell is one call.
template <vxlmpr_dtype kD, vxlmpr_opn_type kC, class T>
inline constexpr Way<T> kWay = WayOf<kD, kC, T>();

// The data the loop reads: a constant converted into *slot, a column its own data.
template <class T>
inline const ub1 *OperandData(const vxlmqx_col_t *col, const Way<T> &way, T *slot, bool &lost) {
  if (way.constant == nullptr) return col->data_vxlmqx_col;
  lost |= way.constant(col->data_vxlmqx_col, slot);
  return reinterpret_cast<const ub1 *>(slot);
}

// The position of a cell's body among the bodies of its width: 4 * pos(op) + 2 * pos(c1)
// + pos(c2), ops being the family's operation list.
template <size_t N>
constexpr size_t RunIndex(const std::array<vxloqc_opt_type, N> &ops, vxloqc_opt_type op,
                          vxlmpr_opn_type c1, vxlmpr_opn_type c2) {
  size_t o = 0;
  while (ops[o] != op) ++o;
  const size_t k1 = c1 == kKinds[0] ? 0 : 1, k2 = c2 == kKinds[0] ? 0 : 1;
  return (o * kKinds.size() + k1) * kKinds.size() + k2;
}
// The operation and the shape of the body at position i: RunIndex read back.
template <size_t N>
constexpr vxloqc_opt_type RunOp(const std::array<vxloqc_opt_type, N> &ops, size_t i) {
  return ops[i / (kKinds.size() * kKinds.size())];
}
constexpr vxlmpr_loop::Shape RunShape(size_t i) {
  return ShapeOf(kKinds[i / kKinds.size() % kKinds.size()], kKinds[i % kKinds.size()]);
}

// A family's bodies of both working widths, Fn<T> each, N per width at their RunIndex. The
// family declares its one table extern and defines it in its table unit only: the bodies are
// instantiated there, and a cell of a row unit is a load and a call.
template <template <class> class Fn, size_t N>
struct RunTable {
  std::array<Fn<vexal_dsb16>, N> k16;
  std::array<Fn<vexal_dsb32>, N> k32;
  template <class T>
  constexpr const std::array<Fn<T>, N> &Of() const {
    if constexpr (std::is_same_v<T, vexal_dsb16>)
      return k16;
    else
      return k32;
  }
};

}  // namespace vxlmpr_decimal_operands
