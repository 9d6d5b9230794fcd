// A variable-length result area as the string kernels write it, and its reader for tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "header_stack.h"
#include "kernel_framework/tile_column.h"

namespace vxltest {

// A result of `width`-byte lengths with exactly `room` data bytes (an overrun reaches past the
// allocation), lengths and data filled with 0xa5 so that untouched bytes show.
struct VarlenOut {
  std::vector<ub1> la, data;
  size_t width;
  vxlmqx_col_t col{};
  VarlenOut(ub4 nrows, size_t w, size_t room, boolean nulls = 1)
      : la(nrows * w + 2, 0xa5), data(room, 0xa5), width(w) {
    col.la_vxlmqx_col = la.data();
    col.data_vxlmqx_col = data.data();
    col.len_data_vxlmqx_col = static_cast<ub4>(room);
    col.has_nulls_vxlmqx_col = nulls;
  }
  // Declares the result as the plan does: a variable-length header of the binary collation
  // whose longest value is max_width bytes.
  void Declare(ub4 max_width) {
    header = std::make_unique<HeaderStack>(VXLOTP_ETYPE_VAR);
    HeaderStack::Varlen(*header, 63, max_width);
    col.encstack_vxlmqx_col = header->ehs();
  }
  std::unique_ptr<HeaderStack> header;
  ub8 Length(ub4 i) const {
    ub8 v = 0;
    for (size_t k = 0; k < width; ++k) v |= ub8{la[i * width + k]} << (8 * k);
    return v;
  }
  ub8 Marker() const { return width == 8 ? ~ub8{0} : (ub8{1} << (8 * width)) - 1; }
  // The rows' values back to back from the data's start (nullopt for the NULL marker).
  std::vector<std::optional<std::string>> Read(ub4 nrows) const {
    std::vector<std::optional<std::string>> out;
    size_t pos = 0;
    for (ub4 i = 0; i < nrows; ++i) {
      const ub8 len = Length(i);
      if (len == Marker()) {
        out.emplace_back(std::nullopt);
        continue;
      }
      EXPECT_LE(pos + len, data.size());
      if (pos + len > data.size()) break;
      out.emplace_back(std::string(reinterpret_cast<const char *>(data.data()) + pos, len));
      pos += len;
    }
    return out;
  }
};

}  // namespace vxltest
