// Reading length entries, shared by the length-array family units only.
#pragma once

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_ops.h"
#include "kernel_framework/unaligned.h"

namespace vxlmpr_la {

// The length type of each latype axis value.
template <vxlmpr_dtype kLa>
using Len = vxlmpr_fw::LengthType<kLa>;

// Entry r of the array at la, full width; a NULL marker counts 0 when kNulls.
template <class L, bool kNulls>
inline ub8 Entry(const ub1 *la, size_t r) {
  L e = vxlmpr_mem::Load<L>(la + r * sizeof(L));
  if constexpr (kNulls) return e == vxlmpr_ops::kNullLength<L> ? 0 : e;
  return e;
}

}  // namespace vxlmpr_la
