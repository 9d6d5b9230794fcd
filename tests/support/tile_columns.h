// A kernel's view of a plain array: a column with data and no NULL bits, for the tests and
// benchmarks that call kernels straight on arrays.
#pragma once

#include "kernel_framework/tile_column.h"

namespace tilecols {

inline vxlmqx_col_t Column(void *data) {
  vxlmqx_col_t c{};
  c.data_vxlmqx_col = static_cast<ub1 *>(data);
  return c;
}

}  // namespace tilecols
