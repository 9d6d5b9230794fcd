// The start values of the aggregates as runs of equal little-endian units, shared by the
// aggregation without keys and the group-by slots. Compile-time only.
#pragma once

#include "kernel_framework/kernel_type_traits.h"
#include "kernel_framework/kernel_types.h"

namespace vxlmpr_agg {

// The start value as `bytes` bytes made of repeated `unit`-byte little-endian units `bits`.
struct StartValue {
  ub4 bytes;
  ub4 unit;
  ub8 bits;
};

constexpr ub4 kDecimalLimb = 999999999;

constexpr StartValue StartValueOf(vxlmpr_dtype dtype, vxloqc_opt_type agg) {
  const vxlmpr_fw::DtypeInfo &info = vxlmpr_fw::kDtypeInfo[dtype];
  const ub4 w = info.width_bits / 8;
  const bool mn = agg == VXLOQC_OPT_TYPE_MN, mx = agg == VXLOQC_OPT_TYPE_MX;
  const ub8 ones = ~ub8{0};
  switch (info.kind) {
    case vxlmpr_fw::DtypeKind::kUnsigned:
      return {w, w, mn ? ones : 0};
    case vxlmpr_fw::DtypeKind::kSigned: {
      const ub8 top = ub8{1} << (8 * w - 1);
      return {w, w, mn ? top - 1 : mx ? top : 0};
    }
    case vxlmpr_fw::DtypeKind::kFloat:
      // The infinities, so that an input of infinities ends at its own value.
      if (w == 4) return {w, w, mn ? 0x7F800000u : mx ? 0xFF800000u : 0};
      return {w, w, mn ? 0x7FF0000000000000u : mx ? 0xFFF0000000000000u : 0};
    case vxlmpr_fw::DtypeKind::kDecimal:
      if (agg == VXLOQC_OPT_TYPE_COSTR) return {0, 1, 0};
      return {w, 4, mn ? kDecimalLimb : mx ? static_cast<ub4>(-static_cast<sb8>(kDecimalLimb)) : 0};
    case vxlmpr_fw::DtypeKind::kDictionary: {
      // The code only; the all-ones code is also the dictionary's NULL code.
      const ub4 cw = vxlmpr_fw::kDtypeInfo[info.code].width_bits / 8;
      if (mn || mx) return {cw, cw, mn ? ones : 0};
      return {0, 1, 0};
    }
    case vxlmpr_fw::DtypeKind::kVarLength:
      return {w, w, mn ? ones : 0};
    case vxlmpr_fw::DtypeKind::kPadded:
      return {w, w, ones};  // the slot's length: no value yet
  }
  return {0, 1, 0};
}

}  // namespace vxlmpr_agg
