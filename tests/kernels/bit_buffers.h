// Buffers the bit-vector kernel tests share: a backward NULL vector of random bits, and an
// output area with guard bytes around it, both at a chosen byte offset so that nothing may
// assume alignment.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../support/splitmix.h"
#include "base/base_types.h"

namespace vxltest {

inline constexpr ub1 kOldByte = 0xa5;  // what an output area holds before a call
inline constexpr size_t kGuardBytes = 16;

// A backward NULL vector covering bits 0 .. nbits - 1 (plus a little slack), random bits with
// one in `one_in` set (0: none), its anchor `shift` bytes below the buffer's end.
struct BackwardBits {
  std::vector<ub1> buf;
  size_t shift;
  BackwardBits(ub4 nbits, size_t s, ub4 one_in, SplitMix64 &rng)
      : buf(nbits / 8 + 3 + s), shift(s) {
    for (size_t i = 0; i < buf.size(); ++i) {
      ub1 b = 0;
      for (int k = 0; k < 8; ++k)
        if (one_in != 0 && rng.Below(one_in) == 0) b = static_cast<ub1>(b | (1u << k));
      buf[i] = b;
    }
  }
  ub1 *anchor() { return buf.data() + buf.size() - shift; }
  bool Bit(ub8 b) const { return (buf[buf.size() - shift - (b >> 3) - 1] >> (b & 7)) & 1; }
  void Set(ub8 b, bool v) {
    ub1 &byte = buf[buf.size() - shift - (b >> 3) - 1];
    byte = static_cast<ub1>(v ? byte | (1u << (b & 7)) : byte & ~(1u << (b & 7)));
  }
};

// An output area of `len` bytes at offset `shift`, kOldByte all round, guard bytes behind.
struct GuardedBytes {
  std::vector<ub1> buf;
  size_t shift;
  size_t len;
  GuardedBytes(size_t n, size_t s) : buf(s + n + kGuardBytes, kOldByte), shift(s), len(n) {}
  ub1 *data() { return buf.data() + shift; }
  std::vector<ub1> Area() const {
    return std::vector<ub1>(buf.begin() + static_cast<long>(shift),
                            buf.begin() + static_cast<long>(shift + len));
  }
  // The bytes before and after the first `written` bytes of the area are as they were.
  void ExpectUntouchedPast(size_t written) const {
    for (size_t i = 0; i < shift; ++i) ASSERT_EQ(buf[i], kOldByte) << "byte before the output";
    for (size_t i = shift + written; i < buf.size(); ++i)
      ASSERT_EQ(buf[i], kOldByte) << "byte " << i - shift << " past the written extent";
  }
};

inline bool ForwardBit(const ub1 *p, ub8 i) {
  return (p[i >> 3] >> (i & 7)) & 1;
}
inline void SetForwardBit(ub1 *p, ub8 i, bool v) {
  p[i >> 3] = static_cast<ub1>(v ? p[i >> 3] | (1u << (i & 7)) : p[i >> 3] & ~(1u << (i & 7)));
}

}  // namespace vxltest
