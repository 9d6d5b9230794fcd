// Keys and pair checks shared by the hash-map tests.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/hash_map.h"

namespace vxltest {

inline bool IsAbsent(vxlmutm_pair p) {
  return p.key_vxlmutm_pair == nullptr && p.pay_vxlmutm_pair == nullptr;
}

inline bool SamePair(vxlmutm_pair a, vxlmutm_pair b) {
  return a.key_vxlmutm_pair == b.key_vxlmutm_pair && a.pay_vxlmutm_pair == b.pay_vxlmutm_pair;
}

inline void *Tag(uintptr_t n) {
  return reinterpret_cast<void *>(n);
}

// 8-byte key buffers: the value in the first four bytes, noise in the rest,
// so a map with key_sz 4 must ignore bytes 4..7.
struct Key {
  ub1 b[8];
};

inline Key MakeKey(ub4 v, ub4 noise) {
  Key k;
  memcpy(k.b, &v, 4);
  memcpy(k.b + 4, &noise, 4);
  return k;
}

inline ub4 KeyValue(const void *key) {
  ub4 v;
  memcpy(&v, key, 4);
  return v;
}

}  // namespace vxltest
