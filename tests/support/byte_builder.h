// Wire messages laid out by hand, field after field, in little-endian order
// whatever the host's.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include "base/base_types.h"

namespace vxltest {

// Gap is the byte a test fills into the places the code under test must leave
// alone (padding, fields left to the caller); gap(n) appends n of it.
template <ub1 Gap = 0>
struct BasicBytes {
  std::vector<ub1> v;

  BasicBytes &u1(ub1 x) {
    v.push_back(x);
    return *this;
  }
  BasicBytes &u2(ub2 x) { return u1(x & 0xFF).u1(x >> 8); }
  BasicBytes &u4(ub4 x) { return u2(x & 0xFFFF).u2(x >> 16); }
  BasicBytes &u8(ub8 x) { return u4(static_cast<ub4>(x)).u4(static_cast<ub4>(x >> 32)); }
  BasicBytes &fill(size_t n, ub1 x = 0) {
    v.insert(v.end(), n, x);
    return *this;
  }
  BasicBytes &gap(size_t n) { return fill(n, Gap); }
  BasicBytes &add(const BasicBytes &o) {
    v.insert(v.end(), o.v.begin(), o.v.end());
    return *this;
  }
  // An object's bytes as this host lays them out, for records the code under
  // test reads in host order.
  template <typename T>
  BasicBytes &raw(const T &x) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto *p = reinterpret_cast<const ub1 *>(&x);
    v.insert(v.end(), p, p + sizeof(x));
    return *this;
  }
};

using Bytes = BasicBytes<>;

}  // namespace vxltest
