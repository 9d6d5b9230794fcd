// Variable-length string tiles as the string kernels read them: a column of values back to back
// with lengths of 1, 2, 4 or 8 bytes (all ones for NULL, taking no bytes), at an odd address,
// and a one-row constant as the expression operator builds it.
#pragma once

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "kernel_framework/tile_column.h"
#include "types/string_bridge.h"

namespace vxltest {

using StringValue = std::optional<std::string>;

// Rows from C strings, nullptr for NULL.
inline std::vector<StringValue> StringRows(std::initializer_list<const char *> rows) {
  std::vector<StringValue> out;
  for (const char *r : rows) out.emplace_back(r ? StringValue(r) : std::nullopt);
  return out;
}

// A value as the reference dumps print it: " x" and its bytes in hex, " -" for NULL.
inline void PrintStringValue(const StringValue &v) {
  if (!v) {
    printf(" -");
    return;
  }
  printf(" x");
  for (unsigned char c : *v) printf("%02x", c);
}

// The rows of a result with 1- or 2-byte lengths as the dumps print them: each value, " -" for
// the NULL marker, " OVERRUN" for a length past the area's `room` bytes.
inline void PrintVarlenResult(const ub1 *la, const ub1 *data, size_t width, ub4 nrows,
                              size_t room) {
  size_t pos = 0;
  const ub8 marker = width == 2 ? 0xffff : 0xff;
  for (ub4 i = 0; i < nrows; ++i) {
    const ub8 len = width == 2 ? la[2 * i] | ub8{la[2 * i + 1]} << 8 : la[i];
    if (len == marker) {
      PrintStringValue(std::nullopt);
    } else if (pos + len > room) {
      printf(" OVERRUN");
    } else {
      PrintStringValue(std::string(reinterpret_cast<const char *>(data) + pos, len));
      pos += len;
    }
  }
}

inline void PutLength(ub1 *p, size_t width, ub8 len) {
  for (size_t k = 0; k < width; ++k) p[k] = static_cast<ub1>(len >> (8 * k));
}

// A column of `width`-byte lengths under the collation id (an unknown id: no collation).
struct VarlenTile {
  std::vector<ub1> la, data;
  vxlmqx_col_t col{};
  VarlenTile(const std::vector<StringValue> &rows, size_t width, ub4 collation)
      : la(1 + rows.size() * width), data(1) {
    for (size_t i = 0; i < rows.size(); ++i) {
      PutLength(la.data() + 1 + i * width, width, rows[i] ? rows[i]->size() : ~ub8{0});
      if (rows[i]) data.insert(data.end(), rows[i]->begin(), rows[i]->end());
    }
    data.push_back(0);
    col.la_vxlmqx_col = la.data() + 1;
    col.data_vxlmqx_col = data.data() + 1;
    col.charset_vxlmqx_col = vxlostr_get_charset_by_id(collation);
  }
};

// A one-row constant: its bytes, its 32-bit length, a length array of one 8-byte entry (all
// ones when NULL) and the NULL flag.
struct VarlenConstant {
  std::vector<ub1> data;
  ub8 la;
  vxlmqx_col_t col{};
  VarlenConstant(const StringValue &v, ub4 collation) : data(v ? v->size() + 32 : 33) {
    if (v) memcpy(data.data(), v->data(), v->size());
    la = v ? v->size() : ~ub8{0};
    col.data_vxlmqx_col = data.data();
    col.len_data_vxlmqx_col = v ? static_cast<ub4>(v->size()) : 0;
    col.la_vxlmqx_col = reinterpret_cast<ub1 *>(&la);
    col.has_nulls_vxlmqx_col = v ? 0 : 1;
    col.charset_vxlmqx_col = vxlostr_get_charset_by_id(collation);
  }
};

}  // namespace vxltest
