// Reading length entries, shared by the length-array family units only.
#pragma once

#include "operators/kernel_family.h"
#include "operators/unaligned.h"

namespace vxlmpr_la {

// The length type of each latype axis value.
template <vxlmpr_dtype kLa>
using Len = vxlmpr_fw::LengthType<kLa>;

template <class L>
inline constexpr L kNullMarker = static_cast<L>(~static_cast<L>(0));

// Entry r of the array at la, full width; a NULL marker counts 0 when kNulls.
template <class L, bool kNulls>
inline ub8 Entry(const ub1 *la, size_t r) {
  L e = vxlmpr_mem::Load<L>(la + r * sizeof(L));
  if constexpr (kNulls) return e == kNullMarker<L> ? 0 : e;
  return e;
}

}  // namespace vxlmpr_la
