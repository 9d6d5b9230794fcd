// A small seeded generator (splitmix64) for the reference dump programs: a fixed seed gives the
// same cases on every run, so a difference against the reference names a case that can be
// replayed.
#pragma once

#include "base/base_types.h"

namespace vxltest {

class SplitMix64 {
 public:
  explicit SplitMix64(ub8 seed) : state_(seed) {}
  ub8 Next() {
    ub8 z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform enough below n for test cases (n > 0).
  ub8 Below(ub8 n) { return Next() % n; }

 private:
  ub8 state_;
};

}  // namespace vxltest
