// Lookup in a family's compile-time kernel array (kernel_family.h) for tables kept beside the
// registry: the axis lists are the description's own, so no record is allocated.
#pragma once

#include <utility>

#include "kernel_framework/kernel_family.h"

namespace vxlmpr_fw {

// The entry of kTable<F> for one value per axis, in axis order, found in the description's own
// lists (tables kept beside the registry); NULL when a value is not listed.
template <class F, class... Values>
typename F::Fn TableGet(Values... values) {
  static_assert(sizeof...(Values) == kAxisCount<F>, "one value per axis");
  const ub8 v[] = {static_cast<ub8>(values)...};
  size_t index = 0;
  bool listed = true;
  auto fold = [&](const auto &axis, size_t a) {
    size_t p = 0;
    while (p < axis.values.size() && static_cast<ub8>(axis.values[p]) != v[a]) ++p;
    listed = listed && p < axis.values.size();
    index = index * axis.values.size() + p;
  };
  [&]<size_t... A>(std::index_sequence<A...>) {
    (fold(std::get<A>(F::kAxes), A), ...);
  }
  (std::make_index_sequence<kAxisCount<F>>{});
  return listed ? kTable<F>[index] : nullptr;
}

}  // namespace vxlmpr_fw
