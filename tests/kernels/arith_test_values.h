// Values, buffers and comparisons shared by the tests of the arithmetic families of two numeric
// operands: widths and bit patterns of the ten kernel types, each type's edge values, one
// call's buffers with guarded output and a NULL vector, and a fixture with the three tables.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "../support/float_bits.h"
#include "base/base_types.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"
#include "kernels/arith/column_column_arith.h"
#include "kernels/arith/column_const_arith.h"
#include "kernels/arith/const_column_arith.h"

namespace vxltest::arith {

constexpr vxlmpr_dtype UB1 = VXLMPR_DTYPE_UB1, UB2 = VXLMPR_DTYPE_UB2, UB4 = VXLMPR_DTYPE_UB4,
                       UB8 = VXLMPR_DTYPE_UB8, SB1 = VXLMPR_DTYPE_SB1, SB2 = VXLMPR_DTYPE_SB2,
                       SB4 = VXLMPR_DTYPE_SB4, SB8 = VXLMPR_DTYPE_SB8, FLT = VXLMPR_DTYPE_FLOAT,
                       DBL = VXLMPR_DTYPE_DOUBLE;
// The families' type and clause lists, in their order.
constexpr vxlmpr_dtype kTypes[] = {UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8, FLT, DBL};
constexpr vxloqc_opt_type ADD = VXLOQC_OPT_TYPE_ADD, SUB = VXLOQC_OPT_TYPE_SUB,
                          MUL = VXLOQC_OPT_TYPE_MUL, DIV = VXLOQC_OPT_TYPE_DIV,
                          MOD = VXLOQC_OPT_TYPE_MOD, GRT = VXLOQC_OPT_TYPE_GREATEST,
                          LST = VXLOQC_OPT_TYPE_LEAST;
constexpr vxloqc_opt_type kClauses[] = {ADD, SUB, MUL, DIV, MOD, GRT, LST};
constexpr ub1 OK = VXLMPR_DTYPE_RET_OK, OOR = VXLMPR_DTYPE_RET_OUT_OF_RANGE,
              ZD = VXLMPR_DTYPE_RET_ZERO_DIV, ERR = VXLMPR_DTYPE_RET_ERROR;
// Bit patterns of constants: tables of worked rows are built at compile time.
constexpr ub8 F32(float f) {
  return std::bit_cast<ub4>(f);
}
constexpr ub8 F64(double d) {
  return std::bit_cast<ub8>(d);
}
constexpr ub8 kM1 = ~ub8{0};  // -1 in any width, cut by the type

constexpr ub8 S(int64_t v) {
  return static_cast<ub8>(v);
}
constexpr ub8 P2(int e) {
  return ub8{1} << e;
}
inline bool IsFloat(vxlmpr_dtype t) {
  return t == VXLMPR_DTYPE_FLOAT || t == VXLMPR_DTYPE_DOUBLE;
}
inline size_t Width(vxlmpr_dtype t) {
  return t == VXLMPR_DTYPE_FLOAT    ? 4
         : t == VXLMPR_DTYPE_DOUBLE ? 8
                                    : size_t{1} << (static_cast<ub4>(t) & 3);
}
inline ub8 Mask(vxlmpr_dtype t) {
  return Width(t) == 8 ? kM1 : (ub8{1} << (8 * Width(t))) - 1;
}
inline void Put(ub1 *p, ub8 bits, size_t w) {
  memcpy(p, &bits, w);  // little-endian host
}

// Stored bits against wanted bits of type t: integers cut to the width, any NaN for a NaN.
inline bool SameStored(ub8 got, ub8 want, vxlmpr_dtype t) {
  if (t == VXLMPR_DTYPE_FLOAT) {
    float g, w;
    const ub4 gb = static_cast<ub4>(got), wb = static_cast<ub4>(want);
    memcpy(&g, &gb, 4);
    memcpy(&w, &wb, 4);
    return gb == wb || (std::isnan(g) && std::isnan(w));
  }
  if (t == VXLMPR_DTYPE_DOUBLE) {
    double g, w;
    memcpy(&g, &got, 8);
    memcpy(&w, &want, 8);
    return got == want || (std::isnan(g) && std::isnan(w));
  }
  return (got & Mask(t)) == (want & Mask(t));
}

// A zero of type t (either sign for FLOAT and DOUBLE).
inline bool IsZero(ub8 bits, vxlmpr_dtype t) {
  if (t == VXLMPR_DTYPE_FLOAT) return (bits & 0x7fffffffu) == 0;
  if (t == VXLMPR_DTYPE_DOUBLE) return (bits & ~P2(63)) == 0;
  return (bits & Mask(t)) == 0;
}

// An integer value of type t (its bits, cut to the width) as an integer, and whether an integer
// lies in t.
inline __int128 ValueOf(ub8 bits, vxlmpr_dtype t) {
  bits &= Mask(t);
  const int w = static_cast<int>(8 * Width(t));
  if (t >= VXLMPR_DTYPE_SB1 && w < 64 && (bits >> (w - 1)) != 0)
    return static_cast<__int128>(bits) - (__int128{1} << w);
  if (t >= VXLMPR_DTYPE_SB1 && w == 64) return static_cast<sb8>(bits);
  return bits;
}
inline bool Fits(__int128 v, vxlmpr_dtype t) {
  const int w = static_cast<int>(8 * Width(t));
  const __int128 lo = t >= VXLMPR_DTYPE_SB1 ? -(__int128{1} << (w - 1)) : 0;
  const __int128 hi = t >= VXLMPR_DTYPE_SB1 ? (__int128{1} << (w - 1)) - 1 : (__int128{1} << w) - 1;
  return v >= lo && v <= hi;
}

// Bit patterns of a type's edge values: where results wrap, round, divide by zero or -1, and
// leave FLOAT's range.
inline std::vector<ub8> Edges(vxlmpr_dtype t) {
  std::vector<ub8> v;
  if (IsFloat(t)) {
    const double mid = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    for (double d : {0.0,
                     -0.0,
                     1.0,
                     -1.0,
                     0.5,
                     -7.25,
                     0.1,
                     16777217.0,
                     -16777217.0,
                     9007199254740993.0,
                     std::ldexp(1.0, 63),
                     1e39,
                     mid,
                     static_cast<double>(std::numeric_limits<float>::max()),
                     1e300,
                     std::numeric_limits<double>::denorm_min(),
                     static_cast<double>(std::numeric_limits<float>::denorm_min()),
                     std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()})
      v.push_back(t == VXLMPR_DTYPE_FLOAT ? FloatBits(static_cast<float>(d)) : DoubleBits(d));
    return v;
  }
  const bool is_signed = t >= VXLMPR_DTYPE_SB1;
  const ub8 min = is_signed ? P2(static_cast<int>(8 * Width(t) - 1)) : 0;
  for (ub8 x :
       {ub8{0}, ub8{1}, ub8{2}, ub8{7}, kM1, kM1 - 6, min, min - 1, min + 1, ub8{255}, ub8{300},
        P2(24) + 1, P2(31), P2(32) - 1, P2(53) + 1, ub8{0} - (P2(53) + 1), P2(63)})
    v.push_back(x & Mask(t));
  return v;
}

// One call's buffers: a first operand of rows1 values, a second of rows2, the output of rows
// values (guarded by 0xa5 bytes) and a copy of a NULL vector whose rows start at `start`; the
// output has no NULL vector at all without flag. Operands and output sit at odd addresses.
struct TileCall {
  std::vector<ub1> a, b, out, nulls;
  vxlmqx_col_t c1{}, c2{}, o{};
  TileCall(size_t rows1, size_t rows2, size_t rows, size_t w1, size_t w2, size_t w3, bool flag,
           ub4 start, const std::vector<ub1> &null_bytes)
      : a(rows1 * w1 + 1), b(rows2 * w2 + 1), out(rows * w3 + 9, 0xa5), nulls(null_bytes) {
    c1.data_vxlmqx_col = a.data() + 1;
    c2.data_vxlmqx_col = b.data() + 1;
    o.data_vxlmqx_col = out.data() + 1;
    o.has_nulls_vxlmqx_col = flag;
    o.nullbitvec_startidx_vxlmqx_col = start;
    o.nullbitvec_vxlmqx_col = flag ? nulls.data() + nulls.size() : nullptr;
  }
  // Ready for the next call: the output guarded again, the NULL vector (of the same size) and
  // its start index anew.
  void Reset(ub4 start, const std::vector<ub1> &null_bytes) {
    std::fill(out.begin(), out.end(), ub1{0xa5});
    std::copy(null_bytes.begin(), null_bytes.end(), nulls.begin());
    o.nullbitvec_startidx_vxlmqx_col = start;
  }
  bool Null(ub4 bit) const { return vxlmqxra2_bv_bittest(nulls.data() + nulls.size(), bit); }
};

// The three families' tables, built for each test and freed after it.
class ArithFamilies : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_bexpr_col_const_fp_init(&reg_);
    vxlmpr_bexpr_col_col_fp_init(&reg_);
    vxlmpr_bexpr_const_col_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_bexpr_col_const_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_bexpr_col_col_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_bexpr_const_col_ctx, nullptr);
  }
  void TearDown() override {
    vxlmpr_bexpr_col_const_fp_destroy(&reg_);
    vxlmpr_bexpr_col_col_fp_destroy(&reg_);
    vxlmpr_bexpr_const_col_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_bexpr_col_const_ctx, nullptr);
    EXPECT_EQ(reg_.vxlmpr_bexpr_col_col_ctx, nullptr);
    EXPECT_EQ(reg_.vxlmpr_bexpr_const_col_ctx, nullptr);
  }
  vxlmpr_bexpr_col_const_fp ColConst(vxlmpr_dtype d1, vxlmpr_dtype d2, vxlmpr_dtype d3,
                                     vxloqc_opt_type op) const {
    return vxlmpr_bexpr_col_const_fp_get(&reg_, d1, d2, d3, op);
  }
  vxlmpr_bexpr_col_col_fp ColCol(vxlmpr_dtype d1, vxlmpr_dtype d2, vxlmpr_dtype d3,
                                 vxloqc_opt_type op) const {
    return vxlmpr_bexpr_col_col_fp_get(&reg_, d1, d2, d3, op);
  }
  vxlmpr_bexpr_const_col_fp ConstCol(vxlmpr_dtype d1, vxlmpr_dtype d2, vxlmpr_dtype d3,
                                     vxloqc_opt_type op) const {
    return vxlmpr_bexpr_const_col_fp_get(&reg_, d1, d2, d3, op);
  }
  vxlmpr_ctx_t reg_{};
};

// Worked rows of vxlmpr_bexpr_col_col. Each row of a table runs as row 1 of a two-row call at
// NULL start index 5, row 0 holding (x, 0) in the same cell, twice: row 1's bit clear (the
// status given; a ZERO_DIV row's bit set) and set (the same value, no status). Row 0 is NULL in
// both, so its own events never report.
struct ColColCase {
  vxlmpr_dtype d1, d2, d3;
  vxloqc_opt_type op;
  ub8 x, y, want;
  ub1 status;
};

inline void RunColColRows(const vxlmpr_ctx_t &reg, std::span<const ColColCase> cases) {
  for (size_t k = 0; k < cases.size(); ++k) {
    const ColColCase &c = cases[k];
    SCOPED_TRACE(testing::Message()
                 << "row " << k << ": cell " << c.d1 << " " << c.d2 << " " << c.d3 << " op " << c.op
                 << " x " << std::hex << c.x << " y " << c.y);
    const vxlmpr_bexpr_col_col_fp fn = vxlmpr_bexpr_col_col_fp_get(&reg, c.d1, c.d2, c.d3, c.op);
    ASSERT_NE(fn, nullptr);
    for (const bool null_row : {false, true}) {
      ub1 x[16], y[16], out[24];
      memset(out, 0x5a, sizeof out);
      Put(x, c.x, Width(c.d1));
      Put(x + Width(c.d1), c.x, Width(c.d1));
      Put(y, 0, Width(c.d2));
      Put(y + Width(c.d2), c.y, Width(c.d2));
      ub1 bits[2] = {0x00, static_cast<ub1>(null_row ? 0x60 : 0x20)};  // bits 5, 6: rows 0, 1
      vxlmqx_col_t c1{}, c2{}, o{};
      c1.data_vxlmqx_col = x;
      c2.data_vxlmqx_col = y;
      o.data_vxlmqx_col = out;
      o.has_nulls_vxlmqx_col = TRUE;
      o.nullbitvec_startidx_vxlmqx_col = 5;
      o.nullbitvec_vxlmqx_col = bits + 2;
      EXPECT_EQ(fn(&c1, &c2, nullptr, &o, 2), null_row ? OK : c.status) << "NULL " << null_row;
      ub8 got = 0;
      memcpy(&got, out + Width(c.d3), Width(c.d3));
      EXPECT_TRUE(SameStored(got, c.want, c.d3)) << std::hex << got;
      EXPECT_EQ(bits[1], null_row || c.status == ZD ? 0x60 : 0x20);
      EXPECT_EQ(bits[0], 0x00);
      EXPECT_EQ(out[2 * Width(c.d3)], 0x5a);
    }
  }
}

inline void RunColColRows(const vxlmpr_ctx_t &reg, const std::vector<ColColCase> &cases) {
  RunColColRows(reg, std::span<const ColColCase>(cases));
}

}  // namespace vxltest::arith
