// What the tests of the aggregation-without-keys families share: the kernel types as the tests
// see them (written out here, not taken from the kernels' traits), a model of numeric values
// and their conversions, the registry with the six families built, and tile columns with
// NULL vectors at any start index.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "../support/splitmix.h"
#include "alloc_counter.h"
#include "bit_buffers.h"
#include "kernels/aggregate/scalar_aggregate.h"

namespace vxltest {

enum class Kind { kUnsigned, kSigned, kFloat, kDecimal, kDict, kVlen, kPadded };

struct TypeDesc {
  vxlmpr_dtype dtype;
  Kind kind;
  size_t width;       // bytes of one value: record bytes, length bytes for strings
  size_t code_width;  // dictionary code bytes
};

// Every kernel type, in the start-value family's order.
inline constexpr TypeDesc kAllTypes[] = {
    {VXLMPR_DTYPE_UB1, Kind::kUnsigned, 1, 0},
    {VXLMPR_DTYPE_UB2, Kind::kUnsigned, 2, 0},
    {VXLMPR_DTYPE_UB4, Kind::kUnsigned, 4, 0},
    {VXLMPR_DTYPE_UB8, Kind::kUnsigned, 8, 0},
    {VXLMPR_DTYPE_SB1, Kind::kSigned, 1, 0},
    {VXLMPR_DTYPE_SB2, Kind::kSigned, 2, 0},
    {VXLMPR_DTYPE_SB4, Kind::kSigned, 4, 0},
    {VXLMPR_DTYPE_SB8, Kind::kSigned, 8, 0},
    {VXLMPR_DTYPE_FLOAT, Kind::kFloat, 4, 0},
    {VXLMPR_DTYPE_DOUBLE, Kind::kFloat, 8, 0},
    {VXLMPR_DTYPE_DSB16, Kind::kDecimal, 16, 0},
    {VXLMPR_DTYPE_DSB32, Kind::kDecimal, 32, 0},
    {VXLMPR_DTYPE_DICT_1_0, Kind::kDict, 1, 1},
    {VXLMPR_DTYPE_DICT_1_1, Kind::kDict, 2, 1},
    {VXLMPR_DTYPE_DICT_2_0, Kind::kDict, 2, 2},
    {VXLMPR_DTYPE_DICT_2_1, Kind::kDict, 3, 2},
    {VXLMPR_DTYPE_DICT_2_2, Kind::kDict, 4, 2},
    {VXLMPR_DTYPE_DICT_4_0, Kind::kDict, 4, 4},
    {VXLMPR_DTYPE_DICT_4_1, Kind::kDict, 5, 4},
    {VXLMPR_DTYPE_DICT_4_2, Kind::kDict, 6, 4},
    {VXLMPR_DTYPE_DICT_4_4, Kind::kDict, 8, 4},
    {VXLMPR_DTYPE_DICT_8_0, Kind::kDict, 8, 8},
    {VXLMPR_DTYPE_DICT_8_1, Kind::kDict, 9, 8},
    {VXLMPR_DTYPE_DICT_8_2, Kind::kDict, 10, 8},
    {VXLMPR_DTYPE_DICT_8_4, Kind::kDict, 12, 8},
    {VXLMPR_DTYPE_VLEN_LATYPE_UB1, Kind::kVlen, 1, 0},
    {VXLMPR_DTYPE_VLEN_LATYPE_UB2, Kind::kVlen, 2, 0},
    {VXLMPR_DTYPE_VLEN_LATYPE_UB4, Kind::kVlen, 4, 0},
    {VXLMPR_DTYPE_VLEN_LATYPE_UB8, Kind::kVlen, 8, 0},
    {VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, Kind::kPadded, 1, 0},
    {VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, Kind::kPadded, 2, 0},
    {VXLMPR_DTYPE_PVCHAR_LTYPE_UB4, Kind::kPadded, 4, 0},
    {VXLMPR_DTYPE_PVCHAR_LTYPE_UB8, Kind::kPadded, 8, 0},
};

// The types of some kinds, in kAllTypes order.
inline std::vector<TypeDesc> TypesOf(std::initializer_list<Kind> kinds) {
  std::vector<TypeDesc> out;
  for (const TypeDesc &t : kAllTypes)
    for (Kind k : kinds)
      if (t.kind == k) out.push_back(t);
  return out;
}
inline bool IsInteger(const TypeDesc &t) {
  return t.kind == Kind::kUnsigned || t.kind == Kind::kSigned;
}
inline bool IsNumeric(const TypeDesc &t) {
  return IsInteger(t) || t.kind == Kind::kFloat;
}
// A dictionary layout without subcode, whose code a MIN or MAX into an integer reads as the
// unsigned integer of its width.
inline bool IsPlainCode(const TypeDesc &t) {
  return t.kind == Kind::kDict && t.width == t.code_width;
}
inline TypeDesc CodeInteger(const TypeDesc &t) {
  if (!IsPlainCode(t)) return t;
  for (const TypeDesc &u : kAllTypes)
    if (u.kind == Kind::kUnsigned && u.width == t.width) return u;
  return t;
}

inline constexpr ub4 kRowCounts[] = {0, 1, 63, 64, 65, 8192};

// ---- Numbers ----

using i128 = __int128;

// A numeric value: an integer (exact) or a floating value (as a double; FLOAT values are exact).
struct Num {
  bool is_float;
  i128 i;
  double f;
};

inline ub8 LoadBytes(const ub1 *p, size_t n) {
  ub8 v = 0;
  for (size_t k = 0; k < n; ++k) v |= static_cast<ub8>(p[k]) << (8 * k);
  return v;
}
inline void StoreBytes(ub1 *p, ub8 v, size_t n) {
  for (size_t k = 0; k < n; ++k) p[k] = k < 8 ? static_cast<ub1>(v >> (8 * k)) : 0;
}

inline Num Decode(const TypeDesc &t, const ub1 *p) {
  if (t.kind == Kind::kFloat) {
    if (t.width == 4) {
      float f;
      memcpy(&f, p, 4);
      return {true, 0, f};
    }
    double d;
    memcpy(&d, p, 8);
    return {true, 0, d};
  }
  const ub8 u = LoadBytes(p, t.width);
  if (t.kind == Kind::kSigned) {
    const unsigned shift = static_cast<unsigned>(64 - 8 * t.width);
    return {false, static_cast<i128>(static_cast<sb8>(u << shift) >> shift), 0};
  }
  return {false, static_cast<i128>(u), 0};
}

// v modulo 2^(8 * width), as the type's bytes.
inline void StoreWrapped(const TypeDesc &t, i128 v, ub1 *p) {
  StoreBytes(p, static_cast<ub8>(static_cast<unsigned __int128>(v)), t.width);
}

// Floating point into an integer type: truncation through a signed 32-bit (1- and 2-byte
// targets, SB4) or 64-bit (UB4, SB8) intermediate, NaN and out-of-range values giving the
// intermediate's smallest value; UB8 takes [2^63, 2^64) too and gives 0 from 2^64.
inline i128 FloatToIntModel(const TypeDesc &t, double d) {
  const double two31 = 2147483648.0, two63 = 9223372036854775808.0;
  if (t.width <= 2 || t.dtype == VXLMPR_DTYPE_SB4) {
    if (std::isnan(d) || d <= -two31 - 1 || d >= two31) return -(i128{1} << 31);
    return static_cast<i128>(std::trunc(d));
  }
  if (t.dtype == VXLMPR_DTYPE_UB8 && !std::isnan(d) && d >= two63)
    return d >= 2 * two63 ? 0 : static_cast<i128>(std::trunc(d));
  if (std::isnan(d) || d < -two63 || d >= two63) return -(i128{1} << 63);
  return static_cast<i128>(std::trunc(d));
}

// Rounded to a FLOAT with ties to even; past the largest finite value's halfway mark an
// infinity.
inline float ToFloatModel(double d) {
  if (std::isnan(d) || std::isinf(d)) return static_cast<float>(d);
  const double halfway = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  if (std::fabs(d) >= halfway) return d > 0 ? INFINITY : -INFINITY;
  if (std::fabs(d) > std::numeric_limits<float>::max()) return std::copysign(FLT_MAX, d);
  return static_cast<float>(d);
}

// d as the bytes of a FLOAT (rounded) or DOUBLE.
inline void StoreFloating(const TypeDesc &t, double d, ub1 *p) {
  if (t.width == 4) {
    const float f = ToFloatModel(d);
    memcpy(p, &f, 4);
  } else {
    memcpy(p, &d, 8);
  }
}

// v stored as type t.
inline void StoreNum(const TypeDesc &t, const Num &v, ub1 *p) {
  if (t.kind == Kind::kFloat) {
    if (t.width == 4) {
      const float f = v.is_float ? ToFloatModel(v.f) : static_cast<float>(v.i);
      memcpy(p, &f, 4);
    } else {
      const double d = v.is_float ? v.f : static_cast<double>(v.i);
      memcpy(p, &d, 8);
    }
    return;
  }
  StoreWrapped(t, v.is_float ? FloatToIntModel(t, v.f) : v.i, p);
}

// ---- Registry and columns ----

struct Registry {
  vxlmpr_ctx_t reg{};
  Registry() {
    vxlmpr_ftag_ag_init_fp_init(&reg);
    vxlmpr_ftag_ag_cnt_fp_init(&reg);
    vxlmpr_ftag_ag_min_max_fp_init(&reg);
    vxlmpr_ftag_ag_sum_fp_init(&reg);
    vxlmpr_ftag_ag_vlen_min_max_fp_init(&reg);
    vxlmpr_ftag_ag_mkcol_fp_init(&reg);
  }
  ~Registry() {
    vxlmpr_ftag_ag_init_fp_destroy(&reg);
    vxlmpr_ftag_ag_cnt_fp_destroy(&reg);
    vxlmpr_ftag_ag_min_max_fp_destroy(&reg);
    vxlmpr_ftag_ag_sum_fp_destroy(&reg);
    vxlmpr_ftag_ag_vlen_min_max_fp_destroy(&reg);
    vxlmpr_ftag_ag_mkcol_fp_destroy(&reg);
  }
};

// An input column of nrows values of `width` bytes (at an odd address) with a NULL vector
// whose rows start at bit `start`.
struct InputColumn {
  std::vector<ub1> bytes;
  BackwardBits nulls;
  vxlmqx_col_t col{};
  InputColumn(size_t width, ub4 nrows, ub4 start, bool has_nulls, ub4 null_one_in, SplitMix64 &rng)
      : bytes(width * nrows + 1), nulls(start + nrows + 64, 1, has_nulls ? null_one_in : 0, rng) {
    col.data_vxlmqx_col = bytes.data() + 1;
    col.has_nulls_vxlmqx_col = has_nulls;
    col.nullbitvec_vxlmqx_col = nulls.anchor();
    col.nullbitvec_startidx_vxlmqx_col = start;
  }
  ub1 *row(size_t i, size_t width) { return bytes.data() + 1 + i * width; }
  bool IsNull(ub4 i) const {
    return col.has_nulls_vxlmqx_col && nulls.Bit(ub8{col.nullbitvec_startidx_vxlmqx_col} + i);
  }
};

// An aggregate column: row 0's value (up to 64 bytes), a length entry, and the NULL byte below
// the anchor with its other bits set so that a change to them shows.
struct AggregateColumn {
  ub1 data[72];
  ub1 la[8];
  ub1 nullbytes[2];
  vxlmqx_col_t col{};
  explicit AggregateColumn(bool has_nulls, bool null_bit = true) {
    memset(data, kOldByte, sizeof data);
    memset(la, kOldByte, sizeof la);
    nullbytes[0] = 0x5a;
    nullbytes[1] = static_cast<ub1>(0xf6 | (null_bit ? 1 : 0));
    col.data_vxlmqx_col = data;
    col.la_vxlmqx_col = la;
    col.has_nulls_vxlmqx_col = has_nulls;
    col.nullbitvec_vxlmqx_col = nullbytes + 2;
  }
  bool NullBit() const { return nullbytes[1] & 1; }
  // The bits of the NULL bytes other than row 0's are as they were made.
  bool OtherNullBitsKept() const { return nullbytes[0] == 0x5a && (nullbytes[1] & 0xfe) == 0xf6; }
};

// One folding call: nothing allocated and the input byte for byte unchanged; a refused cell
// returns ERROR and leaves the aggregate (value and NULL bit) as it was.
struct FoldCall {
  ub1 rc;
  std::vector<ub1> ag_before;
  bool bit_before;
};
template <class Fn>
FoldCall CallFold(Fn fn, InputColumn &in, AggregateColumn &ag, ub4 nrows, bool refused) {
  const std::vector<ub1> input_before = in.bytes;
  FoldCall call{9, std::vector<ub1>(ag.data, ag.data + sizeof ag.data), ag.NullBit()};
  EXPECT_EQ(AllocationsDuring([&] { call.rc = fn(&in.col, &ag.col, nrows); }), 0u);
  EXPECT_EQ(in.bytes, input_before);
  if (refused) {
    EXPECT_EQ(call.rc, VXLMPR_DTYPE_RET_ERROR);
    EXPECT_EQ(std::vector<ub1>(ag.data, ag.data + sizeof ag.data), call.ag_before);
    EXPECT_EQ(ag.NullBit(), call.bit_before);
  }
  return call;
}

// ---- Decimals as integers (the tests keep their values within 10^38) ----

inline i128 DecimalValue(const ub1 *p, size_t limbs) {
  i128 v = 0;
  for (size_t k = limbs; k-- > 0;) {
    sb4 l;
    memcpy(&l, p + 4 * k, 4);
    v = v * 1000000000 + l;
  }
  return v;
}
inline void StoreDecimal(i128 v, ub1 *p, size_t limbs) {
  for (size_t k = 0; k < limbs; ++k) {
    const sb4 l = static_cast<sb4>(v % 1000000000);
    memcpy(p + 4 * k, &l, 4);
    v /= 1000000000;
  }
}

}  // namespace vxltest
