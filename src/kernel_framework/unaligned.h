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

}  // namespace vxlmpr_mem
