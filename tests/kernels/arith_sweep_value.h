// Random operands for the arithmetic families' sweeps: one value of a numeric kernel type, half
// of the time next to a boundary where sums, differences and products leave a type.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "../support/float_bits.h"
#include "../support/splitmix.h"
#include "base/base_types.h"
#include "kernel_framework/kernel_types.h"

namespace vxltest::arith {

inline ub8 SweepValue(SplitMix64 &rng, vxlmpr_dtype t) {
  const size_t w = t == VXLMPR_DTYPE_FLOAT    ? 4
                   : t == VXLMPR_DTYPE_DOUBLE ? 8
                                              : size_t{1} << (static_cast<ub4>(t) & 3);
  const ub8 mask = w == 8 ? ~ub8{0} : (ub8{1} << (8 * w)) - 1;
  const ub8 r = rng.Next();
  const bool near = (r & 1) != 0;
  const bool negative = (r & 2) != 0;
  if (t == VXLMPR_DTYPE_FLOAT || t == VXLMPR_DTYPE_DOUBLE) {
    double d;
    if (near) {
      // 2^31, 2^32, 2^63, 2^64, FLOAT's largest value, or the square root of one of them,
      // moved a few units in the last place either way.
      const double flt_max = std::numeric_limits<float>::max();
      const double targets[] = {std::ldexp(1.0, 31),
                                std::ldexp(1.0, 32),
                                std::ldexp(1.0, 63),
                                std::ldexp(1.0, 64),
                                flt_max,
                                std::sqrt(flt_max),
                                std::ldexp(1.0, 16),
                                std::ldexp(1.0, 32) - 1};
      d = targets[(r >> 2) % 8];
      const int steps = static_cast<int>((r >> 8) % 9) - 4;
      for (int i = 0; i < steps; ++i) d = std::nextafter(d, 1e300);
      for (int i = 0; i > steps; --i) d = std::nextafter(d, 0.0);
    } else {
      d = std::ldexp(static_cast<double>(r >> 11), static_cast<int>((r >> 3) % 200) - 120);
    }
    if (negative) d = -d;
    return t == VXLMPR_DTYPE_FLOAT ? FloatBits(static_cast<float>(d)) : DoubleBits(d);
  }
  if (!near) return (rng.Next() >> (r % 64)) & mask;
  // 2^31, 2^32, 2^63 or 2^64 (as 0), half or the square root of one, moved by -4..4, and
  // negated half of the time: cut to the type's width like any other value.
  const unsigned exps[] = {31, 32, 63, 64};
  const unsigned e = exps[(r >> 2) % 4];
  const unsigned form = (r >> 4) % 3;
  const unsigned shift = form == 0 ? e : form == 1 ? e - 1 : (e + 1) / 2;
  ub8 v = shift >= 64 ? 0 : ub8{1} << shift;
  v += static_cast<ub8>(static_cast<int64_t>((r >> 8) % 9) - 4);
  if (negative) v = ub8{0} - v;
  return v & mask;
}

}  // namespace vxltest::arith
