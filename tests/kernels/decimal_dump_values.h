// The values the decimal column dumps feed their kernels, and how they print them: kernel types,
// a seeded generator of integers, floating values and wide decimals that often sit on a limit,
// a power of ten or a rounding boundary, and the printing that decimal_reference.py's
// parse_value reads back. Shared by decimal_column_dump.cc and decimal_columns2_dump.cc.
#pragma once

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "../support/splitmix.h"
#include "kernel_framework/kernel_types.h"

namespace decdump {

// A kernel type: its number, bytes, and how its bytes read (a wide decimal is limbs of nine
// digits, least significant first).
struct Type {
  vxlmpr_dtype t;
  int size;
  bool is_signed, is_float, wide;
};

constexpr Type kUb1{VXLMPR_DTYPE_UB1, 1, false, false, false},
    kUb2{VXLMPR_DTYPE_UB2, 2, false, false, false}, kUb4{VXLMPR_DTYPE_UB4, 4, false, false, false},
    kUb8{VXLMPR_DTYPE_UB8, 8, false, false, false}, kSb1{VXLMPR_DTYPE_SB1, 1, true, false, false},
    kSb2{VXLMPR_DTYPE_SB2, 2, true, false, false}, kSb4{VXLMPR_DTYPE_SB4, 4, true, false, false},
    kSb8{VXLMPR_DTYPE_SB8, 8, true, false, false},
    kDsb16{VXLMPR_DTYPE_DSB16, 16, true, false, true},
    kDsb32{VXLMPR_DTYPE_DSB32, 32, true, false, true},
    kFloat{VXLMPR_DTYPE_FLOAT, 4, true, true, false},
    kDouble{VXLMPR_DTYPE_DOUBLE, 8, true, true, false};

inline ub8 Pow10u(int k) {
  ub8 p = 1;
  while (k-- > 0) p *= 10;
  return p;
}

// The n digits s (most significant first), negated when neg, as nlimbs limbs of a wide decimal.
inline void PutWide(int nlimbs, const char *s, int n, bool neg, ub1 *p) {
  for (int w = 0; w < nlimbs; ++w) {
    sb4 limb = 0;
    for (int i = 8; i >= 0; --i) {
      const int pos = n - 1 - (9 * w + i);
      limb = limb * 10 + (pos >= 0 ? s[pos] - '0' : 0);
    }
    limb = neg ? -limb : limb;
    memcpy(p + 4 * w, &limb, 4);
  }
}

class Values {
 public:
  explicit Values(ub8 seed) : rng_(seed) {}
  ub8 Next() { return rng_.Next(); }
  ub8 Below(ub8 n) { return rng_.Below(n); }

  // An integer of type t: the type's limits, the limits divided by 10^e (+-1: the bound of a
  // rescale adding e digits), a power of ten (-1), or random bits.
  void Integer(const Type &t, int e, ub1 *p) {
    const int bits = 8 * t.size;
    const ub8 mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
    const ub8 umax = t.is_signed ? mask >> 1 : mask;
    ub8 u;
    switch (Below(6)) {
      case 0:
        u = Below(2) ? umax : (t.is_signed ? ~umax : 0);
        break;
      case 1: {
        const int k = e > 19 ? 19 : e;
        ub8 b = umax / Pow10u(k < 0 ? 0 : k);
        b += Below(3) - 1;
        u = Below(2) || !t.is_signed ? b : 0 - b;
        break;
      }
      case 2: {
        const ub8 m = Pow10u(static_cast<int>(Below(20))) - Below(2);
        u = Below(2) || !t.is_signed ? m : 0 - m;
        break;
      }
      default:
        u = Next() >> Below(64);
        break;
    }
    u &= mask;
    memcpy(p, &u, static_cast<size_t>(t.size));
  }

  // A double: a special value (NaN, infinities, zeros, the FLOAT and DOUBLE limits and the
  // values beside them, the smallest subnormals, 2^63, 2^64), an integer-valued one, a
  // halfway-looking decimal, or random digits at a decimal (10^-20..10^70) or binary
  // (2^-200..2^200) magnitude; either sign.
  double Float() {
    switch (Below(10)) {
      case 0: {
        // clang-format off
        static const double kSpecial[] = {
            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), 0.0, -0.0, std::numeric_limits<float>::max(),
            -std::numeric_limits<float>::max(), 3.4028235677973366e38, 3.4028235677973362e38,
            1.7976931348623157e308, 4.9406564584124654e-324, 1.401298464324817e-45, 0x1p126,
            18446744073709551616.0, 9223372036854775808.0};
        // clang-format on
        return kSpecial[Below(sizeof(kSpecial) / sizeof(kSpecial[0]))];
      }
      case 1:
      case 2: {
        const double m = static_cast<double>(Next() >> Below(64));
        return Below(2) ? m : -m;
      }
      case 3: {
        const double m = static_cast<double>(Below(100000)) + 0.5;
        return Below(2) ? m : -m;
      }
      case 4:
      case 5:
      case 6: {
        const double m = static_cast<double>(Next() >> 11) / 9007199254740992.0;
        const double v = m * std::pow(10.0, static_cast<int>(Below(90)) - 20);
        return Below(2) ? v : -v;
      }
      default: {
        const double m = static_cast<double>(Next() >> 11) / 9007199254740992.0;
        const double v = std::ldexp(m, static_cast<int>(Below(400)) - 200);
        return Below(2) ? v : -v;
      }
    }
  }

  // A wide decimal of `digits` digits (at least one), either sign: digit `half_at` (from the
  // right, 1-based; 0: none) a 5 followed by zeros or a 4 followed by nines (the halfway cases
  // of rounding there), all nines, a power of ten, nines across the limb boundaries, random
  // digits, or zero.
  void Wide(int nlimbs, int digits, int half_at, ub1 *p) {
    char s[80];
    int n = digits < 1 ? 1 : digits > 9 * nlimbs ? 9 * nlimbs : digits;
    for (int i = 0; i < n; ++i) s[i] = static_cast<char>('0' + Below(10));
    const ub8 shape = Below(7);
    if (shape < 2 && half_at >= 1 && half_at <= n) {
      const int pos = n - half_at;
      s[pos] = shape == 0 ? '5' : '4';
      for (int i = pos + 1; i < n; ++i) s[i] = shape == 0 ? '0' : '9';
    } else if (shape == 2) {
      for (int i = 0; i < n; ++i) s[i] = '9';
    } else if (shape == 3) {
      for (int i = 0; i < n; ++i) s[i] = i == 0 ? '1' : '0';
    } else if (shape == 4) {
      for (int i = 0; i < n; ++i) s[i] = (n - i) % 9 == 0 ? '1' : '9';
    }
    if (Below(20) == 0) n = 0;
    const bool neg = Below(2) == 0;
    PutWide(nlimbs, s, n, neg, p);
  }

  // A value of any type: e as for Integer; a wide decimal of a random digit count.
  void Input(const Type &t, int e, ub1 *p) {
    if (t.wide) {
      Wide(t.size / 4, 1 + static_cast<int>(Below(static_cast<ub8>(9 * (t.size / 4)))), 0, p);
    } else if (t.t == VXLMPR_DTYPE_FLOAT) {
      const float f = static_cast<float>(Float());
      memcpy(p, &f, 4);
    } else if (t.t == VXLMPR_DTYPE_DOUBLE) {
      const double d = Float();
      memcpy(p, &d, 8);
    } else {
      Integer(t, e, p);
    }
  }

 private:
  vxltest::SplitMix64 rng_;
};

// " nan", " inf", " -inf" or C99's %a.
inline void PrintFloat(double v) {
  if (std::isnan(v)) {
    printf(" nan");
  } else if (std::isinf(v)) {
    printf(v > 0 ? " inf" : " -inf");
  } else {
    printf(" %a", v);
  }
}

// A value of type t after a space: limbs joined by ',', a floating value, or an integer (signed
// when the type is or as_signed says so: UBn entries of the signed kernels).
inline void PrintValue(const Type &t, const ub1 *p, bool as_signed = false) {
  if (t.wide) {
    for (int w = 0; w < t.size / 4; ++w) {
      sb4 l;
      memcpy(&l, p + 4 * w, 4);
      printf("%s%d", w == 0 ? " " : ",", l);
    }
  } else if (t.t == VXLMPR_DTYPE_FLOAT) {
    float f;
    memcpy(&f, p, 4);
    PrintFloat(f);
  } else if (t.t == VXLMPR_DTYPE_DOUBLE) {
    double d;
    memcpy(&d, p, 8);
    PrintFloat(d);
  } else {
    ub8 u = 0;
    memcpy(&u, p, static_cast<size_t>(t.size));
    if (t.is_signed || as_signed) {
      const int shift = 64 - 8 * t.size;
      printf(" %" PRId64, shift == 0 ? static_cast<sb8>(u) : static_cast<sb8>(u << shift) >> shift);
    } else {
      printf(" %" PRIu64, u);
    }
  }
}

}  // namespace decdump
