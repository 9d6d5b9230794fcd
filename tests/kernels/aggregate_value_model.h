// The value models the MIN, MAX and SUM tests share, with and without keys: random values of
// each kind (edge values among them), the comparison type of a pair of numeric types and the
// replacement test in it, the string orders of the two collations the tests use, and the
// ranges of the integer types.
#pragma once

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "aggregate_model.h"

namespace vxltest {

inline constexpr ub4 kBinary = 63;
inline constexpr ub4 kLatin1CaseInsensitive = 8;  // latin1_swedish_ci, PAD SPACE

inline std::vector<ub1> RandomNumber(const TypeDesc &t, SplitMix64 &rng) {
  std::vector<ub1> b(t.width);
  if (t.kind == Kind::kFloat && rng.Below(3) != 0) {
    const double edge[] = {0.0,       -0.0,  2.9,          2.5,    -2.5,  255.0,
                           1e10,      -1e10, 1e19,         -1e300, 1e300, INFINITY,
                           -INFINITY, NAN,   4294967296.0, -1.0,   3.4e38};
    double d = rng.Below(2) ? edge[rng.Below(sizeof edge / sizeof edge[0])]
                            : (static_cast<double>(rng.Next() >> 11) - 4.5e15) / 1e6;
    StoreFloating(t, d, b.data());
    return b;
  }
  // Records wider than 8 bytes (dictionary codes with subcodes): the first 8 bytes as below,
  // the rest random.
  for (ub1 &x : b) x = static_cast<ub1>(rng.Next());
  const size_t w = t.width < 8 ? t.width : 8;
  ub8 v = rng.Next();
  switch (rng.Below(5)) {
    case 0:
      v = 0;
      break;
    case 1:
      v = ~ub8{0};
      break;
    case 2:
      v = rng.Below(2) ? ub8{1} << (8 * w - 1) : (ub8{1} << (8 * w - 1)) - 1;
      break;
    case 3:
      v = rng.Below(10);
      break;
    default:
      break;
  }
  StoreBytes(b.data(), v, w);
  return b;
}

enum class Ct { kS32, kU32, kS64, kU64, kF, kD };
inline Ct CompareTypeModel(const TypeDesc &a, const TypeDesc &b) {
  auto either = [&](vxlmpr_dtype d) { return a.dtype == d || b.dtype == d; };
  if (either(VXLMPR_DTYPE_DOUBLE)) return Ct::kD;
  if (either(VXLMPR_DTYPE_FLOAT)) return Ct::kF;
  if (either(VXLMPR_DTYPE_UB8)) return Ct::kU64;
  if (either(VXLMPR_DTYPE_SB8)) return Ct::kS64;
  if (either(VXLMPR_DTYPE_UB4)) return Ct::kU32;
  return Ct::kS32;
}
inline Num InCompareType(const Num &x, Ct ct) {
  switch (ct) {
    case Ct::kU32:
      return {false, static_cast<i128>(static_cast<ub4>(static_cast<unsigned __int128>(x.i))), 0};
    case Ct::kU64:
      return {false, static_cast<i128>(static_cast<ub8>(static_cast<unsigned __int128>(x.i))), 0};
    case Ct::kS32:
    case Ct::kS64:
      return x;
    case Ct::kF:
      return {true, 0,
              x.is_float ? static_cast<double>(static_cast<float>(x.f))
                         : static_cast<double>(static_cast<float>(x.i))};
    case Ct::kD:
      return {true, 0, x.is_float ? x.f : static_cast<double>(x.i)};
  }
  return x;
}
inline bool Beats(bool max, const Num &v, const Num &a) {
  if (v.is_float) return max ? a.f < v.f : v.f < a.f;
  return max ? a.i < v.i : v.i < a.i;
}

// ---- Decimals ----

inline std::vector<ub1> RandomDecimal(const TypeDesc &t, SplitMix64 &rng) {
  std::vector<ub1> b(t.width, 0);
  i128 v = 0;
  const int digits_limbs = 1 + static_cast<int>(rng.Below(4));
  for (int k = 0; k < digits_limbs; ++k)
    v = v * 1000000000 + static_cast<i128>(rng.Below(1000000000));
  if (rng.Below(6) == 0) v = 0;
  if (t.width == 32 && rng.Below(4) == 0)
    v += i128{1000000000000000000} * 1000000000000000000;  // limb 4
  if (rng.Below(2)) v = -v;
  StoreDecimal(v, b.data(), t.width / 4);
  return b;
}

// ---- Strings ----

// binary: bytes in order, then the shorter first. case-insensitive: ASCII letters folded,
// trailing spaces ignored.
inline int CompareModel(ub4 collation, std::string a, std::string b) {
  if (collation == kLatin1CaseInsensitive) {
    for (std::string *s : {&a, &b}) {
      for (char &c : *s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      while (!s->empty() && s->back() == ' ') s->pop_back();
    }
  }
  return a < b ? -1 : a > b ? 1 : 0;
}
inline std::string RandomString(SplitMix64 &rng, size_t max_len) {
  static const char kAlphabet[] = "abAB ";
  std::string s(rng.Below(max_len + 1), ' ');
  for (char &c : s) c = kAlphabet[rng.Below(5)];
  return s;
}

// ---- Sums ----

inline std::vector<ub1> RandomSumValue(const TypeDesc &t, SplitMix64 &rng, int decimal_limbs) {
  std::vector<ub1> b(t.width, 0);
  if (t.kind == Kind::kDecimal) {
    i128 v = 0;
    const int limbs = 1 + static_cast<int>(rng.Below(static_cast<ub8>(decimal_limbs)));
    for (int k = 0; k < limbs; ++k)
      v = v * 1000000000 + static_cast<i128>(rng.Below(4) == 0 ? 999999999 : rng.Below(1000000000));
    if (rng.Below(2)) v = -v;
    StoreDecimal(v, b.data(), t.width / 4);
    return b;
  }
  if (t.kind == Kind::kFloat) {
    const double edge[] = {2.7,    -2.7,    1e300,    -1e300, 1.7976931348623157e308,
                           3.4e38, -3.4e38, INFINITY, NAN,    0.1,
                           1e19,   -1e10};
    const double d = rng.Below(3) == 0 ? edge[rng.Below(12)]
                                       : (static_cast<double>(rng.Next() >> 11) - 4.5e15) / 64;
    StoreFloating(t, d, b.data());
    return b;
  }
  ub8 v = rng.Next();
  if (rng.Below(3) == 0)
    v = rng.Below(2) ? (ub8{1} << (8 * t.width - 1)) - 1 - rng.Below(3) : ~ub8{0};
  if (rng.Below(3) == 0) v = rng.Below(100);
  StoreBytes(b.data(), v, t.width);
  return b;
}

inline i128 RangeMin(const TypeDesc &t) {
  return t.kind == Kind::kSigned ? -(i128{1} << (8 * t.width - 1)) : 0;
}
inline i128 RangeMax(const TypeDesc &t) {
  return t.kind == Kind::kSigned ? (i128{1} << (8 * t.width - 1)) - 1
                                 : (i128{1} << (8 * t.width)) - 1;
}

}  // namespace vxltest
