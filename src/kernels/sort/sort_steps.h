// The per-row steps of the sort and top-k kernels, apart from the loops that walk rows: moving
// and exchanging one element by its width alone, reading and writing one NULL bit, the NULL
// marker of each type, and the key equality of each type group. Every type is ordered totally:
// FLOAT and DOUBLE put NaN after every number with all NaNs equal and -0.0 equal to +0.0, so a NaN
// key neither splits runs of NaNs nor keeps rows from being ordered by the next key column.
//
// Compile-time type functions and stateless steps; no allocation.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_ops.h"
#include "kernel_framework/kernel_type_traits.h"
#include "kernel_framework/tile_column.h"
#include "kernel_framework/unaligned.h"
#include "kernels/aggregate/aggregate_steps.h"
#include "kernels/decimal/decimal_scalar.h"
#include "types/encoding.h"
#include "types/string_bridge.h"

namespace vxlmpr_sort {

// ---- Element moves ----

// A stored value of W bytes, moved as its bits (decimal limbs, dictionary code and subcode,
// float payloads alike).
template <size_t W>
struct Element {
  ub1 bytes[W];
};

template <size_t W>
inline Element<W> LoadElement(const ub1 *base, ub4 row) {
  Element<W> e;
  memcpy(e.bytes, base + static_cast<size_t>(row) * W, W);
  return e;
}
template <size_t W>
inline void StoreElement(ub1 *base, ub4 row, const Element<W> &e) {
  memcpy(base + static_cast<size_t>(row) * W, e.bytes, W);
}

// The width of a fixed-width kernel type's stored value.
template <vxlmpr_dtype T>
inline constexpr size_t kWidth = sizeof(vxlmpr_fw::CType<T>);

// Exchanges two elements of W bytes; a and b may be the same.
template <size_t W>
inline void SwapElements(ub1 *a, ub1 *b) {
  Element<W> x, y;
  memcpy(x.bytes, a, W);
  memcpy(y.bytes, b, W);
  memcpy(a, y.bytes, W);
  memcpy(b, x.bytes, W);
}

// Exchanges two padded-string slots of stride bytes whole (length field, string and filler):
// eight-byte words, then the single bytes left.
inline void SwapSlots(ub1 *a, ub1 *b, size_t stride) {
  size_t k = 0;
  for (; k + 8 <= stride; k += 8) SwapElements<8>(a + k, b + k);
  for (; k < stride; ++k) SwapElements<1>(a + k, b + k);
}

// The slot width of a padded-string column: its encoding stack's width in bits, rounded up.
inline size_t SlotBytes(const vxlmqx_col_t *col) {
  return (static_cast<size_t>(col->encstack_vxlmqx_col->width_vxlotp_ehs) + 7) / 8;
}

// ---- NULL markers ----

// The value a NULL key takes in a heap or an output row: the type's lowest value. It is a
// filler, not the order: a comparison learns NULL from the row's NULL bit (CompareNullsLow),
// since a stored value may equal the marker. Zero for the unsigned types
// and every byte of a dictionary record; the minimum of a signed type; the lowest finite
// FLOAT or DOUBLE; every limb of a wide decimal the sb4 minimum.
template <vxlmpr_dtype T>
inline Element<kWidth<T>> NullMarker() {
  using C = vxlmpr_fw::CType<T>;
  constexpr auto kind = vxlmpr_fw::DtypeTraits<T>::kind;
  Element<kWidth<T>> e{};
  if constexpr (kind == vxlmpr_fw::DtypeKind::kSigned || kind == vxlmpr_fw::DtypeKind::kFloat) {
    const C v = std::numeric_limits<C>::lowest();
    memcpy(e.bytes, &v, sizeof v);
  } else if constexpr (kind == vxlmpr_fw::DtypeKind::kDecimal) {
    const sb4 limb = std::numeric_limits<sb4>::min();
    for (size_t k = 0; k < sizeof(C); k += 4) memcpy(e.bytes + k, &limb, 4);
  }
  return e;
}

// The NULL marker of a padded slot's length field: all ones.
using vxlmpr_ops::kNullLength;

// Types whose NULL markers are the same bytes: zero for the unsigned and dictionary types.
enum class MarkerClass { kZero, kSigned, kFloat, kDecimal };
constexpr MarkerClass MarkerClassOf(vxlmpr_fw::DtypeKind k) {
  switch (k) {
    case vxlmpr_fw::DtypeKind::kSigned:
      return MarkerClass::kSigned;
    case vxlmpr_fw::DtypeKind::kFloat:
      return MarkerClass::kFloat;
    case vxlmpr_fw::DtypeKind::kDecimal:
      return MarkerClass::kDecimal;
    default:
      return MarkerClass::kZero;
  }
}

// The first fixed-width type with T's width and NULL marker: entries that move and mark values
// alike share that type's instance.
template <vxlmpr_dtype T>
constexpr vxlmpr_dtype MarkerTwin() {
  for (const vxlmpr_fw::DtypeInfo &d : vxlmpr_fw::kDtypeInfo) {
    if (vxlmpr_fw::IsStringKind(d.kind)) continue;
    if (d.width_bits == 8 * kWidth<T> &&
        MarkerClassOf(d.kind) == MarkerClassOf(vxlmpr_fw::DtypeTraits<T>::kind))
      return d.dtype;
  }
  return T;
}

// ---- Key order ----

// Compare(a, b) of two stored values at a and b: -1, 0 or 1 under the type's total order.

// Integers, and dictionary records by their unsigned code alone.
template <class C>
struct IntegerOrder {
  static int Compare(const ub1 *a, const ub1 *b) {
    const C x = vxlmpr_mem::Load<C>(a), y = vxlmpr_mem::Load<C>(b);
    return (x > y) - (x < y);
  }
};

// FLOAT and DOUBLE: numbers by value (-0.0 equal to +0.0), every NaN after +infinity and all
// NaNs equal.
template <class F>
struct FloatOrder {
  static int Compare(const ub1 *a, const ub1 *b) {
    const F x = vxlmpr_mem::Load<F>(a), y = vxlmpr_mem::Load<F>(b);
    const bool xn = std::isnan(x), yn = std::isnan(y);
    if (xn || yn) return static_cast<int>(xn) - static_cast<int>(yn);
    return (x > y) - (x < y);
  }
};

// The wide decimals by the decimal comparison.
template <class Dec>
struct DecimalOrder {
  static int Compare(const ub1 *a, const ub1 *b) {
    return static_cast<sb1>(
        vxlmpr_agg::kDsbCompare<Dec>(const_cast<ub1 *>(a), const_cast<ub1 *>(b)));
  }
};

template <vxlmpr_dtype T, vxlmpr_fw::DtypeKind K = vxlmpr_fw::DtypeTraits<T>::kind>
struct KeyOrderOf {
  using type = IntegerOrder<vxlmpr_fw::CType<vxlmpr_fw::kOrderType<T>>>;
};
template <vxlmpr_dtype T>
struct KeyOrderOf<T, vxlmpr_fw::DtypeKind::kFloat> {
  using type = FloatOrder<vxlmpr_fw::CType<T>>;
};
template <vxlmpr_dtype T>
struct KeyOrderOf<T, vxlmpr_fw::DtypeKind::kDecimal> {
  using type = DecimalOrder<vxlmpr_fw::CType<T>>;
};
// The order of a fixed-width kernel type.
template <vxlmpr_dtype T>
using KeyOrder = typename KeyOrderOf<T>::type;

// Padded-string slots of `width` bytes with an L length, under a collation. A slot whose
// length does not fit it (the all-ones NULL marker among them) is the lowest value and is
// never read past its length field; two such slots tie.
template <class L>
struct PaddedOrder {
  static int Compare(const CHARSET_INFO *cs, size_t width, const ub1 *a, const ub1 *b) {
    const bool ha = vxlmpr_agg::SlotHoldsValue<L>(a, width);
    const bool hb = vxlmpr_agg::SlotHoldsValue<L>(b, width);
    if (!ha || !hb) return static_cast<int>(ha) - static_cast<int>(hb);
    const int c = vxlmpr_agg::CompareUnaligned<L>(cs, a + sizeof(L), a, b + sizeof(L), b);
    return (c > 0) - (c < 0);
  }
};

using vxlmpr_agg::PaddedCollation;

// Padded-string slots of `width` bytes with an L length in the binary order of their strings:
// byte by byte unsigned, a string before the longer ones it begins. The key order of the column
// store, which needs only a consistent order and equality of the bytes the host sent: the filler
// behind a string takes no part. A slot whose length does not fit it (the all-ones NULL marker
// among them) is the lowest value, ties with every such slot and is never read past its length.
template <class L>
struct BinarySlotOrder {
  static int Compare(size_t width, const ub1 *a, const ub1 *b) {
    const bool ha = vxlmpr_agg::SlotHoldsValue<L>(a, width);
    const bool hb = vxlmpr_agg::SlotHoldsValue<L>(b, width);
    if (!ha || !hb) return static_cast<int>(ha) - static_cast<int>(hb);
    const L la = vxlmpr_mem::Load<L>(a), lb = vxlmpr_mem::Load<L>(b);
    const int c = memcmp(a + sizeof(L), b + sizeof(L), static_cast<size_t>(la < lb ? la : lb));
    if (c != 0) return c > 0 ? 1 : -1;
    return (la > lb) - (la < lb);
  }
};

// Two keys of which either may be NULL: NULL below every value and equal to NULL, the values
// otherwise by values(), their three-way order. A NULL row's stored bits take no part, so a
// stored value equal to a NULL marker stays a value.
template <class Values>
inline int CompareNullsLow(bool a_null, bool b_null, Values &&values) {
  if (a_null || b_null) return static_cast<int>(b_null) - static_cast<int>(a_null);
  return values();
}

// Whether x outranks y: strictly greater ascending, strictly smaller descending.
template <class Order, bool kAsc>
inline bool Outranks(const ub1 *x, const ub1 *y) {
  const int c = Order::Compare(x, y);
  return kAsc ? c > 0 : c < 0;
}

// ---- Key equality ----

// Whether two stored values belong to one run: equal under the order. Integers and codes of
// one width share one step whatever their signedness.
template <class O>
struct EqualUnder {
  using Order = O;
  static bool Equal(const ub1 *a, const ub1 *b) { return O::Compare(a, b) == 0; }
};
template <vxlmpr_dtype T, vxlmpr_fw::DtypeKind K = vxlmpr_fw::DtypeTraits<T>::kind>
struct KeyEqualOf {
  using type = EqualUnder<KeyOrder<T>>;
};
template <vxlmpr_dtype T>
struct KeyEqualOf<T, vxlmpr_fw::DtypeKind::kSigned> {
  using type = EqualUnder<IntegerOrder<std::make_unsigned_t<vxlmpr_fw::CType<T>>>>;
};
template <vxlmpr_dtype T>
using KeyEqual = typename KeyEqualOf<T>::type;

// ---- Value layouts ----

// The values of a column the column store reorders, as its sort kernels reach them: where row
// r lies, how two values compare and whether they are equal under Order, and how two are
// exchanged. A fixed-width type's values lie at its width W; padded-string slots at the width
// the caller gives (the stack's), in binary order. Types that agree on width and order share
// one layout, and so one kernel instance.
template <size_t W, class Order>
struct FixedValues {
  explicit FixedValues(ub4 /*width: W*/) {}
  ub1 *At(ub1 *base, ub4 row) const { return base + static_cast<size_t>(row) * W; }
  const ub1 *At(const ub1 *base, ub4 row) const { return base + static_cast<size_t>(row) * W; }
  int Compare(const ub1 *a, const ub1 *b) const { return Order::Compare(a, b); }
  bool Equal(const ub1 *a, const ub1 *b) const { return Order::Compare(a, b) == 0; }
  void Swap(ub1 *a, ub1 *b) const { SwapElements<W>(a, b); }
};
template <class L>
struct SlotValues {
  size_t width;
  explicit SlotValues(ub4 w) : width(w) {}
  ub1 *At(ub1 *base, ub4 row) const { return base + static_cast<size_t>(row) * width; }
  const ub1 *At(const ub1 *base, ub4 row) const { return base + static_cast<size_t>(row) * width; }
  int Compare(const ub1 *a, const ub1 *b) const { return BinarySlotOrder<L>::Compare(width, a, b); }
  bool Equal(const ub1 *a, const ub1 *b) const { return Compare(a, b) == 0; }
  void Swap(ub1 *a, ub1 *b) const { SwapSlots(a, b, width); }
};
template <vxlmpr_dtype T, bool kRuns, vxlmpr_fw::DtypeKind K = vxlmpr_fw::DtypeTraits<T>::kind>
struct ValuesOfType {
  using type =
      FixedValues<kWidth<T>, std::conditional_t<kRuns, typename KeyEqual<T>::Order, KeyOrder<T>>>;
};
template <vxlmpr_dtype T, bool kRuns>
struct ValuesOfType<T, kRuns, vxlmpr_fw::DtypeKind::kPadded> {
  using type = SlotValues<vxlmpr_fw::LengthType<T>>;
};
// The layout of a kernel type the column store reorders (the fixed-width types and the padded
// strings) under its key order.
template <vxlmpr_dtype T>
using ValuesOf = typename ValuesOfType<T, false>::type;
// The same for finding runs of equal values, where only equality counts: integers of one width
// share it whatever their signedness.
template <vxlmpr_dtype T>
using RunValuesOf = typename ValuesOfType<T, true>::type;

}  // namespace vxlmpr_sort
