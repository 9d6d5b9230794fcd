// Columns for the date kernel tests: a fixed-width column with a backward NULL vector at any
// start index, and the date context operand (cur_ts in words 0 to 2, then word 3).
#pragma once

#include <cstring>
#include <vector>

#include "base/base_types.h"
#include "kernel_framework/tile_column.h"

namespace vxltest {

// A fixed-width column of 8-byte slots (any narrower type reads the front of them) with a
// backward NULL vector of 16 bytes, all bits `fill`, at start index `start`.
struct Col {
  std::vector<ub1> data;
  std::vector<ub1> nulls;
  vxlmqx_col_t col{};
  Col(size_t rows, bool has_nulls, ub4 start = 0, ub1 fill = 0)
      : data(rows * 8 + 40, 0xa5), nulls(16, fill) {
    col.data_vxlmqx_col = data.data();
    col.has_nulls_vxlmqx_col = has_nulls ? 1 : 0;
    col.nullbitvec_vxlmqx_col = nulls.data() + nulls.size();
    col.nullbitvec_startidx_vxlmqx_col = start;
  }
  template <class T>
  void Put(size_t i, T v) {
    memcpy(data.data() + i * sizeof(T), &v, sizeof v);
  }
  template <class T>
  T Get(size_t i) const {
    T v;
    memcpy(&v, data.data() + i * sizeof(T), sizeof v);
    return v;
  }
  bool Null(ub8 row) const {
    const ub8 b = col.nullbitvec_startidx_vxlmqx_col + row;
    return (nulls[nulls.size() - (b >> 3) - 1] >> (b & 7)) & 1;
  }
  void SetNull(ub8 row) {
    const ub8 b = col.nullbitvec_startidx_vxlmqx_col + row;
    nulls[nulls.size() - (b >> 3) - 1] |= static_cast<ub1>(1u << (b & 7));
  }
};

// The date context operand: cur_ts in words 0 to 2, then word 3.
struct ContextCol {
  sb4 w[8] = {};
  vxlmqx_col_t col{};
  ContextCol(ub8 cur_ts, ub4 word3) {
    w[0] = static_cast<sb4>(cur_ts % 1000000000);
    w[1] = static_cast<sb4>(cur_ts / 1000000000 % 1000000000);
    w[2] = static_cast<sb4>(cur_ts / 1000000000000000000ull);
    w[3] = static_cast<sb4>(word3);
    col.data_vxlmqx_col = reinterpret_cast<ub1 *>(w);
  }
};

}  // namespace vxltest
