// Key columns and heaps of the 29 top-k key types for the heap kernel tests: small numbers
// written in any type so that the type's order is the numbers' order, key columns with a
// backward NULL vector (and an encoding stack for padded strings), and heap records.
#pragma once

#include <cstdio>
#include <cstring>
#include <vector>

#include "kernels/sort/topk_heap.h"
#include "padded_stack.h"

namespace vxltest {

enum class KeyKind { kUnsigned, kSigned, kFloat, kDouble, kDsb16, kDsb32, kDict, kPadded };

struct KeyType {
  vxlmpr_dtype type;
  size_t width;       // bytes per value (padded: the slot)
  size_t code_bytes;  // the part that orders (dictionary code; padded: the length field)
  KeyKind kind;
};

// Padded slots: the length field, room for six string bytes, and a width in bits that is not
// a whole number of bytes (rounded up by the kernels).
constexpr size_t kPaddedText = 6;
inline ub4 PaddedBits(const KeyType &kt) {
  return static_cast<ub4>(8 * kt.width - 3);
}

// The 29 types in the families' table order.
inline constexpr KeyType kKeyTypes[] = {
    {VXLMPR_DTYPE_UB1, 1, 1, KeyKind::kUnsigned},
    {VXLMPR_DTYPE_UB2, 2, 2, KeyKind::kUnsigned},
    {VXLMPR_DTYPE_UB4, 4, 4, KeyKind::kUnsigned},
    {VXLMPR_DTYPE_UB8, 8, 8, KeyKind::kUnsigned},
    {VXLMPR_DTYPE_SB1, 1, 1, KeyKind::kSigned},
    {VXLMPR_DTYPE_SB2, 2, 2, KeyKind::kSigned},
    {VXLMPR_DTYPE_SB4, 4, 4, KeyKind::kSigned},
    {VXLMPR_DTYPE_SB8, 8, 8, KeyKind::kSigned},
    {VXLMPR_DTYPE_FLOAT, 4, 4, KeyKind::kFloat},
    {VXLMPR_DTYPE_DOUBLE, 8, 8, KeyKind::kDouble},
    {VXLMPR_DTYPE_DSB16, 16, 16, KeyKind::kDsb16},
    {VXLMPR_DTYPE_DSB32, 32, 32, KeyKind::kDsb32},
    {VXLMPR_DTYPE_DICT_1_0, 1, 1, KeyKind::kDict},
    {VXLMPR_DTYPE_DICT_1_1, 2, 1, KeyKind::kDict},
    {VXLMPR_DTYPE_DICT_2_0, 2, 2, KeyKind::kDict},
    {VXLMPR_DTYPE_DICT_2_1, 3, 2, KeyKind::kDict},
    {VXLMPR_DTYPE_DICT_2_2, 4, 2, KeyKind::kDict},
    {VXLMPR_DTYPE_DICT_4_0, 4, 4, KeyKind::kDict},
    {VXLMPR_DTYPE_DICT_4_1, 5, 4, KeyKind::kDict},
    {VXLMPR_DTYPE_DICT_4_2, 6, 4, KeyKind::kDict},
    {VXLMPR_DTYPE_DICT_4_4, 8, 4, KeyKind::kDict},
    {VXLMPR_DTYPE_DICT_8_0, 8, 8, KeyKind::kDict},
    {VXLMPR_DTYPE_DICT_8_1, 9, 8, KeyKind::kDict},
    {VXLMPR_DTYPE_DICT_8_2, 10, 8, KeyKind::kDict},
    {VXLMPR_DTYPE_DICT_8_4, 12, 8, KeyKind::kDict},
    {VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, 1 + kPaddedText, 1, KeyKind::kPadded},
    {VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, 2 + kPaddedText, 2, KeyKind::kPadded},
    {VXLMPR_DTYPE_PVCHAR_LTYPE_UB4, 4 + kPaddedText, 4, KeyKind::kPadded},
    {VXLMPR_DTYPE_PVCHAR_LTYPE_UB8, 8 + kPaddedText, 8, KeyKind::kPadded}};

constexpr ub4 kBinaryCollation = 63;

// Writes the number v (0 .. 127) into p in the type so that the type orders values as their
// numbers: integers and dictionary codes v (the subcode and a padded slot's filler from salt),
// FLOAT and DOUBLE v, decimals v in the lowest limb, padded strings v as three digits.
inline void WriteSmall(const KeyType &kt, int v, ub1 *p, ub1 salt = 0x5A) {
  memset(p, salt, kt.width);
  switch (kt.kind) {
    case KeyKind::kUnsigned:
    case KeyKind::kSigned:
    case KeyKind::kDict: {
      const ub8 x = static_cast<ub8>(v);
      memcpy(p, &x, kt.code_bytes);
      break;
    }
    case KeyKind::kFloat: {
      const float f = static_cast<float>(v);
      memcpy(p, &f, 4);
      break;
    }
    case KeyKind::kDouble: {
      const double d = v;
      memcpy(p, &d, 8);
      break;
    }
    case KeyKind::kDsb16:
    case KeyKind::kDsb32: {
      memset(p, 0, kt.width);
      const sb4 w = v;
      memcpy(p, &w, 4);
      break;
    }
    case KeyKind::kPadded: {
      const ub8 len = 3;
      memcpy(p, &len, kt.code_bytes);
      char text[8];
      snprintf(text, sizeof text, "%03d", v);
      memcpy(p + kt.code_bytes, text, 3);
      break;
    }
  }
}

// A key column of `rows` values with a backward NULL vector (start index `start`, no bit set)
// and, for padded strings, an encoding stack under `collation`.
struct KeyColumn {
  KeyType kt;
  std::vector<ub1> data, nulls;
  PaddedStack stack;
  vxlmqx_col_t col{};

  KeyColumn(const KeyType &t, size_t rows, ub4 start = 3, ub4 collation = kBinaryCollation)
      : kt(t),
        data(rows * t.width + 1, 0xA5),
        nulls((rows + start) / 8 + 2, 0),
        stack(t.kind == KeyKind::kPadded ? PaddedBits(t) : 8 * static_cast<ub4>(t.width),
              static_cast<ub4>(t.kind == KeyKind::kPadded ? t.code_bytes : 1), collation) {
    col.data_vxlmqx_col = data.data();
    col.encstack_vxlmqx_col = stack.ehs();
    col.has_nulls_vxlmqx_col = TRUE;
    col.nullbitvec_startidx_vxlmqx_col = start;
    col.nullbitvec_vxlmqx_col = nulls.data() + nulls.size();
  }
  ub1 *Row(size_t i) { return data.data() + i * kt.width; }
  void Set(size_t i, int v, ub1 salt = 0x5A) { WriteSmall(kt, v, Row(i), salt); }
  void SetNull(size_t i, bool on) {
    const size_t b = i + col.nullbitvec_startidx_vxlmqx_col;
    ub1 &x = nulls[nulls.size() - 1 - (b >> 3)];
    x = static_cast<ub1>(on ? x | (1u << (b & 7)) : x & ~(1u << (b & 7)));
  }
  bool IsNull(size_t i) const {
    const size_t b = i + col.nullbitvec_startidx_vxlmqx_col;
    return (nulls[nulls.size() - 1 - (b >> 3)] >> (b & 7)) & 1;
  }
};

// A heap record with max_size + 1 slots and a scratch area of four slots.
struct KeyHeap {
  size_t width;
  std::vector<ub1> vals, temp;
  std::vector<ub4> ids;
  vxlmqxop_topkvt_t rec{};

  KeyHeap(size_t w, ub4 max_size)
      : width(w),
        vals((max_size + 1) * w, 0xC3),
        temp(VXLMQXOP_TOPK_TEMP_DATA_ITEMS * w),
        ids(max_size + 1, 0xDEADBEEF) {
    rec.col_vxlmqxop_topkvt_t.data_vxlmqx_col = vals.data();
    rec.rowidx_vxlmqxop_topkvt_t = ids.data();
    rec.max_size_vxlmqxop_topkvt_t = max_size;
    rec.temp_data_vxlmqxop_topkvt_t = temp.data();
    rec.temp_data_size_vxlmqxop_topkvt_t = static_cast<ub4>(temp.size());
  }
  ub1 *Slot(size_t i) { return vals.data() + i * width; }
  ub4 Size() const { return rec.size_vxlmqxop_topkvt_t; }
  // Puts value bytes and a row id in slot i (1-based) and makes the heap that large.
  void Place(size_t i, const ub1 *value, ub4 id) {
    memcpy(Slot(i), value, width);
    ids[i] = id;
    if (rec.size_vxlmqxop_topkvt_t < i) rec.size_vxlmqxop_topkvt_t = static_cast<ub4>(i);
  }
};

}  // namespace vxltest
