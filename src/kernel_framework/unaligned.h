// Loads and stores of values at any address: tile buffers and packed dictionary records are not
// aligned to their values, and memcpy of a constant size compiles to one plain move.
#pragma once

#include <cstring>

#include "base/base_types.h"

namespace vxlmpr_mem {

template <class T>
inline T Load(const ub1 *p) {
  T v;
  memcpy(&v, p, sizeof(T));
  return v;
}

template <class T>
inline void Store(ub1 *p, T v) {
  memcpy(p, &v, sizeof(T));
}

// How far ahead of the bytes a pass reads their lines are asked for: a kernel that is the first
// to read a column streams it from memory, and the processor's own prefetch restarts at every
// 4 KiB page.
inline constexpr size_t kPrefetchAhead = 4096;

// The 64-byte lines kPrefetchAhead bytes past [p, p + bytes) asked for. Only a hint: an address
// past the end of a buffer is never read.
inline void PrefetchAhead(const ub1 *p, size_t bytes) {
  for (size_t k = 0; k < bytes; k += 64) __builtin_prefetch(p + kPrefetchAhead + k);
}

}  // namespace vxlmpr_mem
