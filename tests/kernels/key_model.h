// A model of the key order of the fixed-width kernel types for the sort and top-k kernel
// tests, from the values' meaning: integers as integers, DSB16 as a 128-bit number, DSB32 limb
// by limb from the top, dictionary records by code, NaN after every number and equal to NaN,
// -0.0 equal to +0.0. And random tiles with many ties to feed it.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "base/base_types.h"
#include "kernel_framework/kernel_types.h"

namespace vxltest {

enum class KeyKind { kUnsigned, kSigned, kFloat, kDouble, kDsb16, kDsb32, kDict };
struct TypeCase {
  vxlmpr_dtype type;
  size_t width, code_bytes;
  KeyKind kind;
};
// The 25 fixed-width types, in the sort families' order.
inline constexpr TypeCase kTypes[] = {
    {VXLMPR_DTYPE_UB1, 1, 1, KeyKind::kUnsigned},  {VXLMPR_DTYPE_UB2, 2, 2, KeyKind::kUnsigned},
    {VXLMPR_DTYPE_UB4, 4, 4, KeyKind::kUnsigned},  {VXLMPR_DTYPE_UB8, 8, 8, KeyKind::kUnsigned},
    {VXLMPR_DTYPE_SB1, 1, 1, KeyKind::kSigned},    {VXLMPR_DTYPE_SB2, 2, 2, KeyKind::kSigned},
    {VXLMPR_DTYPE_SB4, 4, 4, KeyKind::kSigned},    {VXLMPR_DTYPE_SB8, 8, 8, KeyKind::kSigned},
    {VXLMPR_DTYPE_DSB16, 16, 16, KeyKind::kDsb16}, {VXLMPR_DTYPE_DSB32, 32, 32, KeyKind::kDsb32},
    {VXLMPR_DTYPE_FLOAT, 4, 4, KeyKind::kFloat},   {VXLMPR_DTYPE_DOUBLE, 8, 8, KeyKind::kDouble},
    {VXLMPR_DTYPE_DICT_1_0, 1, 1, KeyKind::kDict}, {VXLMPR_DTYPE_DICT_1_1, 2, 1, KeyKind::kDict},
    {VXLMPR_DTYPE_DICT_2_0, 2, 2, KeyKind::kDict}, {VXLMPR_DTYPE_DICT_2_1, 3, 2, KeyKind::kDict},
    {VXLMPR_DTYPE_DICT_2_2, 4, 2, KeyKind::kDict}, {VXLMPR_DTYPE_DICT_4_0, 4, 4, KeyKind::kDict},
    {VXLMPR_DTYPE_DICT_4_1, 5, 4, KeyKind::kDict}, {VXLMPR_DTYPE_DICT_4_2, 6, 4, KeyKind::kDict},
    {VXLMPR_DTYPE_DICT_4_4, 8, 4, KeyKind::kDict}, {VXLMPR_DTYPE_DICT_8_0, 8, 8, KeyKind::kDict},
    {VXLMPR_DTYPE_DICT_8_1, 9, 8, KeyKind::kDict}, {VXLMPR_DTYPE_DICT_8_2, 10, 8, KeyKind::kDict},
    {VXLMPR_DTYPE_DICT_8_4, 12, 8, KeyKind::kDict}};

// Little-endian unsigned value of n bytes.
inline ub8 Unsigned(const ub1 *p, size_t n) {
  ub8 v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<ub8>(p[i]) << (8 * i);
  return v;
}

// The model order of two stored values: -1, 0, 1, from the values' meaning.
inline int ModelCompare(const TypeCase &tc, const ub1 *a, const ub1 *b) {
  auto three = [](auto x, auto y) { return (x > y) - (x < y); };
  switch (tc.kind) {
    case KeyKind::kUnsigned:
    case KeyKind::kDict:
      return three(Unsigned(a, tc.code_bytes), Unsigned(b, tc.code_bytes));
    case KeyKind::kSigned: {
      const int shift = 64 - 8 * static_cast<int>(tc.width);
      return three(static_cast<sb8>(Unsigned(a, tc.width) << shift) >> shift,
                   static_cast<sb8>(Unsigned(b, tc.width) << shift) >> shift);
    }
    case KeyKind::kFloat:
    case KeyKind::kDouble: {
      double x, y;
      if (tc.kind == KeyKind::kFloat) {
        float fx, fy;
        memcpy(&fx, a, 4);
        memcpy(&fy, b, 4);
        x = fx;
        y = fy;
      } else {
        memcpy(&x, a, 8);
        memcpy(&y, b, 8);
      }
      if (std::isnan(x) || std::isnan(y)) return std::isnan(x) - std::isnan(y);
      return three(x, y);
    }
    case KeyKind::kDsb16: {
      // The number: limbs in base 10^9, lowest first.
      auto value = [](const ub1 *p) {
        __int128 v = 0;
        for (int l = 3; l >= 0; --l) {
          sb4 limb;
          memcpy(&limb, p + 4 * l, 4);
          v = v * 1000000000 + limb;
        }
        return v;
      };
      return three(value(a), value(b));
    }
    case KeyKind::kDsb32:
      for (int l = 7; l >= 0; --l) {
        sb4 x, y;
        memcpy(&x, a + 4 * l, 4);
        memcpy(&y, b + 4 * l, 4);
        if (x != y) return x > y ? 1 : -1;
      }
      return 0;
  }
  return 0;
}

// Random values with many ties: a few distinct keys per type, NaNs and signed zeros among the
// floats, normalised decimals of either sign, random subcodes.
inline std::vector<ub1> RandomTile(const TypeCase &tc, size_t rows, std::mt19937 &rng) {
  std::vector<ub1> v(rows * tc.width);
  for (size_t i = 0; i < rows; ++i) {
    ub1 *p = &v[i * tc.width];
    const ub4 pick = rng() % 7;
    if (tc.kind == KeyKind::kFloat || tc.kind == KeyKind::kDouble) {
      const double vals[] = {
          1.5, -0.0, 0.0, std::nan(""), -2.0, 1e30, -std::numeric_limits<double>::infinity()};
      if (tc.kind == KeyKind::kFloat) {
        const float f = static_cast<float>(vals[pick]);
        memcpy(p, &f, 4);
      } else {
        memcpy(p, &vals[pick], 8);
      }
    } else if (tc.kind == KeyKind::kDsb16 || tc.kind == KeyKind::kDsb32) {
      const sb4 sign = rng() % 2 ? -1 : 1;
      const size_t limbs = tc.width / 4;
      for (size_t l = 0; l < limbs; ++l) {
        const sb4 limb = sign * static_cast<sb4>(l == 0           ? rng() % 3
                                                 : l + 1 == limbs ? pick % 3
                                                                  : rng() % 2);
        memcpy(p + 4 * l, &limb, 4);
      }
    } else {
      for (size_t b = 0; b < tc.width; ++b) p[b] = static_cast<ub1>(rng());
      if (rng() % 2) p[0] = static_cast<ub1>(pick);  // ties on the low byte of the key
      if (tc.code_bytes > 1 && rng() % 2) memset(p + 1, 0, tc.code_bytes - 1);
    }
  }
  return v;
}

}  // namespace vxltest
