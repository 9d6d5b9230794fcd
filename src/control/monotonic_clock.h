// The control thread's clock for timeouts and periods: monotonic, so that a
// change of the wall clock neither fires nor holds back a deadline.
#pragma once

#include <time.h>

#include "base/base_types.h"

// Microseconds since an arbitrary fixed point.
inline ub8 vxlcrt_monotonic_us() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<ub8>(ts.tv_sec) * 1000000u + static_cast<ub8>(ts.tv_nsec) / 1000u;
}
