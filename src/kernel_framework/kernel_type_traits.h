// The one table of kernel-type traits: for every kernel type its C type, kind and, for a
// dictionary layout, the unsigned type of its code. Everything else that depends on a kernel
// type's layout derives from this table: the C types families instantiate over (CType), the
// length types of the string types (LengthType), the width in bits that
// vxlmpr_dtype_get_width_bits reports, the axis lists that are one kind's types in type order,
// and the gather chosen by value width.
//
// Widths are not written down: a type's width is the size of its C type (for the string types
// the size of their length field), so the two cannot disagree. Compile-time only; no state.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "base/base_types.h"
#include "kernel_framework/kernel_types.h"
#include "types/decimal.h"
#include "types/dictionary_layouts.h"

namespace vxlmpr_fw {

enum class DtypeKind : ub1 {
  kUnsigned,    // UB1 .. UB8
  kSigned,      // SB1 .. SB8
  kDecimal,     // DSB16, DSB32 (opaque wide decimals)
  kFloat,       // FLOAT, DOUBLE
  kVarLength,   // VLEN_LATYPE_*: values elsewhere, the C type is the length entry
  kPadded,      // PVCHAR_LTYPE_*: slots as wide as the column says, the C type is the length
  kDictionary,  // DICT_*: packed code and subcode records
};

// X(type name without VXLMPR_DTYPE_, C type, kind, code type name): one row per kernel type in
// the enumeration's order. The code type is the unsigned type of a dictionary record's code,
// which stands at the record's start; NONE for the other kinds.
// clang-format off
#define VXLMPR_DTYPE_TRAITS(X)                                      \
  X(UB1, ub1, kUnsigned, NONE)                                      \
  X(UB2, ub2, kUnsigned, NONE)                                      \
  X(UB4, ub4, kUnsigned, NONE)                                      \
  X(UB8, ub8, kUnsigned, NONE)                                      \
  X(SB1, sb1, kSigned, NONE)                                        \
  X(SB2, sb2, kSigned, NONE)                                        \
  X(SB4, sb4, kSigned, NONE)                                        \
  X(SB8, sb8, kSigned, NONE)                                        \
  X(DSB16, vexal_dsb16, kDecimal, NONE)                             \
  X(DSB32, vexal_dsb32, kDecimal, NONE)                             \
  X(FLOAT, float, kFloat, NONE)                                     \
  X(DOUBLE, double, kFloat, NONE)                                   \
  X(VLEN_LATYPE_UB1, ub1, kVarLength, NONE)                         \
  X(VLEN_LATYPE_UB2, ub2, kVarLength, NONE)                         \
  X(VLEN_LATYPE_UB4, ub4, kVarLength, NONE)                         \
  X(VLEN_LATYPE_UB8, ub8, kVarLength, NONE)                         \
  X(PVCHAR_LTYPE_UB1, ub1, kPadded, NONE)                           \
  X(PVCHAR_LTYPE_UB2, ub2, kPadded, NONE)                           \
  X(PVCHAR_LTYPE_UB4, ub4, kPadded, NONE)                           \
  X(PVCHAR_LTYPE_UB8, ub8, kPadded, NONE)                           \
  X(DICT_1_0, vxlotpdt_dict_1_0, kDictionary, UB1)                  \
  X(DICT_1_1, vxlotpdt_dict_1_1, kDictionary, UB1)                  \
  X(DICT_2_0, vxlotpdt_dict_2_0, kDictionary, UB2)                  \
  X(DICT_2_1, vxlotpdt_dict_2_1, kDictionary, UB2)                  \
  X(DICT_2_2, vxlotpdt_dict_2_2, kDictionary, UB2)                  \
  X(DICT_4_0, vxlotpdt_dict_4_0, kDictionary, UB4)                  \
  X(DICT_4_1, vxlotpdt_dict_4_1, kDictionary, UB4)                  \
  X(DICT_4_2, vxlotpdt_dict_4_2, kDictionary, UB4)                  \
  X(DICT_4_4, vxlotpdt_dict_4_4, kDictionary, UB4)                  \
  X(DICT_8_0, vxlotpdt_dict_8_0, kDictionary, UB8)                  \
  X(DICT_8_1, vxlotpdt_dict_8_1, kDictionary, UB8)                  \
  X(DICT_8_2, vxlotpdt_dict_8_2, kDictionary, UB8)                  \
  X(DICT_8_4, vxlotpdt_dict_8_4, kDictionary, UB8)
// clang-format on

// The traits of one type as data, for code that has the type only at run time.
struct DtypeInfo {
  vxlmpr_dtype dtype;
  DtypeKind kind;
  ub4 width_bits;
  vxlmpr_dtype code;  // NONE unless a dictionary layout
};

#define VXLMPR_DTYPE_INFO_ROW(name, ctype, kind, code) \
  DtypeInfo{VXLMPR_DTYPE_##name, DtypeKind::kind, 8 * sizeof(ctype), VXLMPR_DTYPE_##code},
inline constexpr DtypeInfo kDtypeInfo[] = {VXLMPR_DTYPE_TRAITS(VXLMPR_DTYPE_INFO_ROW)};
#undef VXLMPR_DTYPE_INFO_ROW

inline constexpr size_t kDtypeCount = sizeof(kDtypeInfo) / sizeof(kDtypeInfo[0]);
static_assert(kDtypeCount == VXLMPR_DTYPE_NONE, "one row per kernel type");
constexpr bool RowsInEnumOrder() {
  for (size_t i = 0; i < kDtypeCount; ++i)
    if (kDtypeInfo[i].dtype != static_cast<vxlmpr_dtype>(i)) return false;
  return true;
}
static_assert(RowsInEnumOrder(), "row i describes kernel type i");

// The traits of one type at compile time.
template <vxlmpr_dtype T>
struct DtypeTraits;
#define VXLMPR_DTYPE_TRAITS_ROW(name, ctype, kind_, code_)     \
  template <>                                                  \
  struct DtypeTraits<VXLMPR_DTYPE_##name> {                    \
    using type = ctype;                                        \
    static constexpr DtypeKind kind = DtypeKind::kind_;        \
    static constexpr vxlmpr_dtype code = VXLMPR_DTYPE_##code_; \
  };
VXLMPR_DTYPE_TRAITS(VXLMPR_DTYPE_TRAITS_ROW)
#undef VXLMPR_DTYPE_TRAITS_ROW

constexpr bool IsStringKind(DtypeKind k) {
  return k == DtypeKind::kVarLength || k == DtypeKind::kPadded;
}

// The C type of a fixed-width value (every kind but the two string kinds).
template <vxlmpr_dtype T>
requires(!IsStringKind(DtypeTraits<T>::kind)) struct CTypeOf {
  using type = typename DtypeTraits<T>::type;
};
template <vxlmpr_dtype T>
using CType = typename CTypeOf<T>::type;

// The length entry of a string type (VLEN_LATYPE_*, PVCHAR_LTYPE_*).
template <vxlmpr_dtype T>
requires(IsStringKind(DtypeTraits<T>::kind)) using LengthType = typename DtypeTraits<T>::type;

// The type a dictionary record is ordered by (its code's unsigned type); any other value type
// is ordered as itself.
template <vxlmpr_dtype T>
inline constexpr vxlmpr_dtype kOrderType =
    DtypeTraits<T>::kind == DtypeKind::kDictionary ? DtypeTraits<T>::code : T;

// The types of one kind, in the enumeration's order: the axis lists that are exactly that.
template <DtypeKind K>
constexpr auto TypesOfKind() {
  constexpr size_t n = [] {
    size_t c = 0;
    for (const DtypeInfo &d : kDtypeInfo) c += d.kind == K ? 1 : 0;
    return c;
  }();
  std::array<vxlmpr_dtype, n> out{};
  size_t i = 0;
  for (const DtypeInfo &d : kDtypeInfo)
    if (d.kind == K) out[i++] = d.dtype;
  return out;
}
// VLEN_LATYPE_UB1 .. _UB8.
inline constexpr auto kVlenLengthTypes = TypesOfKind<DtypeKind::kVarLength>();
// PVCHAR_LTYPE_UB1 .. _UB8.
inline constexpr auto kPaddedLengthTypes = TypesOfKind<DtypeKind::kPadded>();
// DICT_1_0 .. DICT_8_4.
inline constexpr auto kDictionaryTypes = TypesOfKind<DtypeKind::kDictionary>();

// Axis lists one after the other, for a family's list made of runs of the lists above.
template <size_t... N>
constexpr auto Concat(const std::array<vxlmpr_dtype, N> &...lists) {
  std::array<vxlmpr_dtype, (N + ... + 0)> out{};
  size_t i = 0;
  auto append = [&](const auto &list) {
    for (vxlmpr_dtype t : list) out[i++] = t;
  };
  (append(lists), ...);
  return out;
}

// Calls f.template operator()<T>() for every kernel type T, in order.
template <class F, size_t... I>
constexpr void ForEachDtypeIn(F &&f, std::index_sequence<I...>) {
  (f.template operator()<static_cast<vxlmpr_dtype>(I)>(), ...);
}
template <class F>
constexpr void ForEachDtype(F &&f) {
  ForEachDtypeIn(f, std::make_index_sequence<kDtypeCount>{});
}

}  // namespace vxlmpr_fw
