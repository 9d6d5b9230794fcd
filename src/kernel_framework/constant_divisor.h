// Division of many integers by one divisor known only at run time: the divisor's reciprocal is
// worked out once, and each quotient then costs a multiply, a shift and an add or two, where a
// hardware division takes tens of cycles. Quotients are exactly those of C++'s / (truncated
// toward zero) for every dividend.
//
// Unsigned N-bit (N = 32, 64): for d a power of two the quotient is a shift. Otherwise, with
// l = floor(log2 d), 2^(N+l) = m d + r and e = d - r: when e < 2^l, q = hi(x (m + 1)) >> l for
// every N-bit x, the reciprocal's excess over 1/d staying under one unit of the quotient.
// Otherwise the reciprocal needs N + 1 bits: with m' = 2m + (2r >= d) and t = hi(x (m' + 1)),
// q = (((x - t) >> 1) + t) >> l adds its top bit back without leaving N bits.
// Each row loop is made for the divisor's kind (With), so that no row tests it.
// Signed: the magnitudes are divided unsigned and the quotient takes the sign of x * d; the one
// quotient that does not fit (the most negative value by -1) is the caller's to avoid.
#pragma once

#include <bit>
#include <type_traits>

#include "base/base_types.h"

namespace vxlmpr_arith {

template <class U>
class UnsignedReciprocal {
  static_assert(std::is_same_v<U, ub4> || std::is_same_v<U, ub8>);
  static constexpr int kBits = 8 * sizeof(U);
  using Wide = std::conditional_t<sizeof(U) == 4, ub8, unsigned __int128>;

 public:
  // d >= 1.
  explicit UnsignedReciprocal(U d) {
    const int l = std::bit_width(d) - 1;
    shift_ = l;
    if ((d & (d - 1)) == 0) {
      kind_ = kShift;
      return;
    }
    // 2^(N+l) = m d + r, 0 < r < d; m < 2^N since d > 2^l.
    const Wide top = static_cast<Wide>(1) << (kBits + l);
    U m = static_cast<U>(top / d);
    const U r = static_cast<U>(top % d);
    if (d - r < (U{1} << l)) {
      kind_ = kMultiply;
    } else {
      const U twice_r = static_cast<U>(r + r);
      m = static_cast<U>(m + m + ((twice_r >= d || twice_r < r) ? 1 : 0));
      kind_ = kMultiplyAdd;
    }
    magic_ = static_cast<U>(m + 1);
  }

  // Calls f(quotient), quotient(x) being x / d computed the one way this divisor needs.
  template <class F>
  void With(F &&f) const {
    const U magic = magic_;
    const int shift = shift_;
    switch (kind_) {
      case kShift:
        f([shift](U x) { return static_cast<U>(x >> shift); });
        return;
      case kMultiply:
        f([magic, shift](U x) { return static_cast<U>(High(x, magic) >> shift); });
        return;
      case kMultiplyAdd:
        f([magic, shift](U x) {
          const U t = High(x, magic);
          return static_cast<U>((((x - t) >> 1) + t) >> shift);
        });
        return;
    }
  }

 private:
  enum Kind : ub1 { kShift, kMultiply, kMultiplyAdd };
  static U High(U x, U m) { return static_cast<U>((static_cast<Wide>(x) * m) >> kBits); }
  U magic_ = 0;
  int shift_ = 0;
  Kind kind_ = kShift;
};

// D: a 4- or 8-byte integer type. The divisor is not zero, and for a signed D not -1.
template <class D>
class ConstantDivisor {
  using U = std::make_unsigned_t<D>;
  static_assert(sizeof(D) == 4 || sizeof(D) == 8);

 public:
  explicit ConstantDivisor(D d) : d_(d), neg_(Negative(d)), r_(Magnitude(d)) {}

  // Calls f(quotient, remainder): x / d and x % d as C++ computes them (the remainder has the
  // sign of x; |q d| <= |x|, so nothing wraps).
  template <class F>
  void With(F &&f) const {
    const D d = d_;
    const U neg = neg_;
    r_.With([&](auto unsigned_quotient) {
      const auto quotient = [=](D x) {
        if constexpr (std::is_unsigned_v<D>) {
          return static_cast<D>(unsigned_quotient(x));
        } else {
          const U sign = Negative(x) ^ neg;  // all ones when the quotient is negative
          return static_cast<D>((unsigned_quotient(Magnitude(x)) ^ sign) - sign);
        }
      };
      const auto remainder = [=](D x) {
        return static_cast<D>(static_cast<U>(x) - static_cast<U>(quotient(x)) * static_cast<U>(d));
      };
      f(quotient, remainder);
    });
  }

 private:
  static U Negative(D v) {
    if constexpr (std::is_signed_v<D>) return v < 0 ? ~U{0} : U{0};
    return U{0};
  }
  static U Magnitude(D v) {
    const U s = Negative(v);
    return static_cast<U>((static_cast<U>(v) ^ s) - s);
  }

  D d_;
  U neg_;
  UnsignedReciprocal<U> r_;
};

}  // namespace vxlmpr_arith
