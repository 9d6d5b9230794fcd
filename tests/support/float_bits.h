// The bit patterns of FLOAT and DOUBLE values, as the kernel dumps and tests write them.
#pragma once

#include <cstring>

#include "base/base_types.h"

namespace vxltest {

inline ub8 FloatBits(float f) {
  ub4 b;
  memcpy(&b, &f, 4);
  return b;
}
inline ub8 DoubleBits(double d) {
  ub8 b;
  memcpy(&b, &d, 8);
  return b;
}

}  // namespace vxltest
