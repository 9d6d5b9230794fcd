// Which check-ins read the time-stamp counter. A check-in comes once a tile or so, and a read of
// the counter there cost a few per cent of a scan: the gate reads it once every `stride`
// check-ins, and sizes the stride from the ticks the last stride took, so that the counter is
// still read about every kTargetTicks whatever the check-ins' pace. A stride that took far longer
// (the check-ins slowed down, or the counter went back) starts again from one, so a yield is late
// by at most kMaxStride check-ins of the slower pace, and only once.
#pragma once

#include "base/base_types.h"

struct vxlmrtsc_tsc_gate {
  static constexpr ub4 kMaxStride = 64;
  static constexpr ub8 kTargetTicks = ub8{1} << 14;

  ub4 stride = 1;  // check-ins between reads of the counter
  ub4 left = 1;    // check-ins until the next read
  ub8 last_tsc = 0;

  // Counts one check-in: true when this one reads the counter (and then calls read).
  bool due() { return --left == 0; }

  // The counter's value at a read: sets the stride for the next ones.
  void read(ub8 tsc) {
    const ub8 took = tsc - last_tsc;  // a counter that went back reads as far past the target
    if (took > kTargetTicks) {
      stride = 1;
    } else if (took < kTargetTicks / 2 && stride < kMaxStride) {
      stride *= 2;
    }
    last_tsc = tsc;
    left = stride;
  }
};
