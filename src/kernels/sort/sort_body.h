// The axis shared by the sort kernel families, and their family descriptions.
#pragma once

#include <array>
#include <tuple>

#include "kernel_framework/kernel_family.h"
#include "kernels/sort/sort_kernels.h"
#include "kernels/sort/sort_steps.h"

namespace vxlmpr_sort {

// The 25 fixed-width types in the sort families' order: the decimals before FLOAT and DOUBLE.
inline constexpr std::array kSortTypes = vxlmpr_fw::Concat(
    vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kUnsigned>(),
    vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kSigned>(),
    vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kDecimal>(),
    vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kFloat>(), vxlmpr_fw::kDictionaryTypes);
static_assert(kSortTypes.size() == 25);

// The types whose columns the column store reorders by a key: the fixed-width ones, then the
// padded strings (slots of the width the caller gives).
inline constexpr std::array kReorderTypes =
    vxlmpr_fw::Concat(kSortTypes, vxlmpr_fw::kPaddedLengthTypes);
static_assert(kReorderTypes.size() == 29);

// A family with the one dtype axis over Types whose cell for type T is Pick<T>().
#define VXLMPR_SORT_FAMILY(Desc, fam, Types, Pick)                             \
  struct Desc {                                                                \
    VXLMPR_FAMILY_NAMES(fam)                                                   \
    static constexpr auto kAxes =                                              \
        std::tuple{vxlmpr_fw::Axis{&Record::dtype_vxlmpr_##fam##_ctx, Types}}; \
    template <vxlmpr_dtype kType>                                              \
    static constexpr Fn Kernel() {                                             \
      return Pick<kType>();                                                    \
    }                                                                          \
  };

}  // namespace vxlmpr_sort
