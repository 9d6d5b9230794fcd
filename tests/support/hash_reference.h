// The two hash steps of the node's key hashing, written from their definitions for tests to
// check the kernels and every path that hashes a key against: CRC-32C one bit at a time
// (reflected polynomial 0x82F63B78, no inversions) and the wyhash64 mixing step with its
// 64 x 64 -> 128-bit product made of four 32 x 32 products.
#pragma once

#include <cstddef>

#include "base/base_types.h"

namespace vxltest {

inline ub4 RefCrcBytes(ub4 h, const ub1 *p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    for (int b = 0; b < 8; ++b) h = (h >> 1) ^ ((h & 1u) ? 0x82F63B78u : 0u);
  }
  return h;
}
// The low `width` bytes of v, least significant first.
inline ub4 RefCrcLe(ub4 h, ub8 v, size_t width) {
  ub1 b[8];
  for (size_t i = 0; i < width; ++i) b[i] = static_cast<ub1>(v >> (8 * i));
  return RefCrcBytes(h, b, width);
}

// High ^ low half of a * b.
inline ub8 RefMum(ub8 a, ub8 b) {
  const ub8 a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
  const ub8 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const ub8 mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  const ub8 lo = (mid << 32) | (p00 & 0xffffffffu);
  const ub8 hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
  return hi ^ lo;
}
inline ub8 RefWy(ub8 h, ub8 v) {
  return RefMum(RefMum(h ^ 0xa0761d6478bd642full, v ^ 0xe7037ed1a0b428dbull),
                0x8ebc6af09c88c6e3ull);
}

}  // namespace vxltest
