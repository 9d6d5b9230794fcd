// The one body of the scale-up and scale-down families, and their shared description; each
// family's unit instantiates it for its direction. Internal to those units.
#pragma once

#include <type_traits>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/unaligned.h"
#include "kernels/decimal/decimal_scalar.h"
#include "kernels/decimal/decimal_scale.h"
#include "types/decimal.h"

namespace vxlmpr_scale {

constexpr int kStep = 18;  // the largest power of ten in the table

// One pass over the array by one factor 10^k, k in 0..18. Integers are taken as signed
// values of their width; products wrap in unsigned arithmetic.
template <class T, bool kUp>
void Pass(const ub1 *in, ub1 *out, sb8 factor, ub4 nrows) {
  vxlmpr_loop::ForEachRow(nrows, [&](ub4 i) {
    const T v = vxlmpr_mem::Load<T>(in + static_cast<size_t>(i) * sizeof(T));
    T r;
    if constexpr (std::is_floating_point_v<T>) {
      r = kUp ? v * static_cast<T>(factor) : v / static_cast<T>(factor);
    } else if constexpr (kUp) {
      r = static_cast<T>(static_cast<ub8>(static_cast<sb8>(v)) * static_cast<ub8>(factor));
    } else {
      r = static_cast<T>(static_cast<sb8>(v) / factor);
    }
    vxlmpr_mem::Store<T>(out + static_cast<size_t>(i) * sizeof(T), r);
  });
}

template <class T, bool kUp>
ub1 Scale(void *inbuf, void *outbuf, vxlotp_dsbe scale, ub4 nrows) {
  const ub1 *in = static_cast<const ub1 *>(inbuf);
  ub1 *out = static_cast<ub1 *>(outbuf);
  if constexpr (std::is_same_v<T, vexal_dsb16> || std::is_same_v<T, vexal_dsb32>) {
    // The checked exponent change, its status ignored: a value that does not fit keeps its
    // low digits.
    const vxlotp_dsbe zero = static_cast<vxlotp_dsbe>(0);
    const vxlotp_dsbe inexp = kUp ? scale : zero;
    const vxlotp_dsbe outexp = kUp ? zero : scale;
    vxlmpr_loop::ForEachRow(nrows, [&](ub4 i) {
      ub1 *row = out + static_cast<size_t>(i) * sizeof(T);
      vxlmpr_dsb::ExpChange<T, true>(const_cast<ub1 *>(in) + static_cast<size_t>(i) * sizeof(T),
                                     row, inexp, outexp);
    });
  } else {
    int places = scale;
    const bool up = places < 0 ? !kUp : kUp;
    if (places < 0) places = -places;
    // Within 0..18 this is one pass; beyond, the rest is applied to the output in place.
    do {
      const int k = places < kStep ? places : kStep;
      const sb8 factor = vxlotpdb_unit_pow_10[k];
      if (up) {
        Pass<T, true>(in, out, factor, nrows);
      } else {
        Pass<T, false>(in, out, factor, nrows);
      }
      in = out;
      places -= k;
    } while (places > 0);
  }
  return VXLMPR_DTYPE_RET_OK;
}

inline constexpr std::array kScaleTypes{
    VXLMPR_DTYPE_UB1,   VXLMPR_DTYPE_UB2,   VXLMPR_DTYPE_UB4,   VXLMPR_DTYPE_UB8,
    VXLMPR_DTYPE_SB1,   VXLMPR_DTYPE_SB2,   VXLMPR_DTYPE_SB4,   VXLMPR_DTYPE_SB8,
    VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DOUBLE};

// The signed type a kernel works on: UBn entries share the SBn kernel.
template <vxlmpr_dtype kType>
using Carrier = std::conditional_t<
    kType == VXLMPR_DTYPE_UB1, sb1,
    std::conditional_t<kType == VXLMPR_DTYPE_UB2, sb2,
                       std::conditional_t<kType == VXLMPR_DTYPE_UB4, sb4,
                                          std::conditional_t<kType == VXLMPR_DTYPE_UB8, sb8,
                                                             vxlmpr_fw::CType<kType>>>>>;

}  // namespace vxlmpr_scale
