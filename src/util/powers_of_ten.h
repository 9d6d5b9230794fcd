// Powers of ten as integers: vxlut_pow10<T>.at[k] is 10^k for every k whose
// power T holds, so 19 entries (10^0..10^18) for sb8 and 20 (10^0..10^19) for
// ub8. One generator makes every width's table, so no table can hold a wrong
// digit; each table exists once in the program.
#pragma once

#include <limits>

#include "base/base_types.h"

template <typename T>
struct vxlut_pow10_table {
  T at[std::numeric_limits<T>::digits10 + 1];
};

template <typename T>
constexpr vxlut_pow10_table<T> vxlut_make_pow10() {
  vxlut_pow10_table<T> t{};
  T p = 1;
  for (int k = 0; k <= std::numeric_limits<T>::digits10; ++k) {
    t.at[k] = p;
    if (k < std::numeric_limits<T>::digits10) p *= 10;
  }
  return t;
}

template <typename T>
inline constexpr vxlut_pow10_table<T> vxlut_pow10 = vxlut_make_pow10<T>();

static_assert(vxlut_pow10<sb8>.at[18] == 1000000000000000000LL);
static_assert(vxlut_pow10<ub8>.at[19] == 10000000000000000000ULL);
