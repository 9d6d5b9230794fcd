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
// Signed: the magnitudes are divided unsigned and the quotient takes the sign of x * d; the one
// quotient that does not fit (the most negative value by -1) is the caller's to avoid.
// Each row loop is made for the divisor's kind (With), so that no row tests it; 32-bit values
// also divide four at a time in SSE lanes.
#pragma once

#include <smmintrin.h>

#include <bit>
#include <type_traits>

#include "base/base_types.h"

namespace vxlmpr_arith {

enum class ReciprocalKind : ub1 { kShift, kMultiply, kMultiplyAdd };

// x / d for unsigned x of U, d's reciprocal (magic, shift) of kind K.
template <class U, ReciprocalKind K>
struct UnsignedQuotient {
  using Wide = std::conditional_t<sizeof(U) == 4, ub8, unsigned __int128>;
  U magic;
  int shift;

  U operator()(U x) const {
    if constexpr (K == ReciprocalKind::kShift) {
      return static_cast<U>(x >> shift);
    } else {
      const U t = static_cast<U>((static_cast<Wide>(x) * magic) >> (8 * sizeof(U)));
      if constexpr (K == ReciprocalKind::kMultiply) return static_cast<U>(t >> shift);
      return static_cast<U>((((x - t) >> 1) + t) >> shift);
    }
  }

  // Four 32-bit lanes.
  __m128i Lanes(__m128i x) const requires(sizeof(U) == 4) {
    const __m128i count = _mm_cvtsi32_si128(shift);
    if constexpr (K == ReciprocalKind::kShift) {
      return _mm_srl_epi32(x, count);
    } else {
      const __m128i m = _mm_set1_epi32(static_cast<int>(magic));
      // The high halves of the 64-bit products: lanes 0 and 2 from one multiply, 1 and 3 from
      // the other.
      const __m128i even = _mm_srli_epi64(_mm_mul_epu32(x, m), 32);
      const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), m);
      const __m128i t = _mm_blend_epi16(even, odd, 0xCC);
      if constexpr (K == ReciprocalKind::kMultiply) return _mm_srl_epi32(t, count);
      return _mm_srl_epi32(_mm_add_epi32(_mm_srli_epi32(_mm_sub_epi32(x, t), 1), t), count);
    }
  }
};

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
      kind_ = ReciprocalKind::kShift;
      return;
    }
    // 2^(N+l) = m d + r, 0 < r < d; m < 2^N since d > 2^l.
    const Wide top = static_cast<Wide>(1) << (kBits + l);
    U m = static_cast<U>(top / d);
    const U r = static_cast<U>(top % d);
    if (d - r < (U{1} << l)) {
      kind_ = ReciprocalKind::kMultiply;
    } else {
      const U twice_r = static_cast<U>(r + r);
      m = static_cast<U>(m + m + ((twice_r >= d || twice_r < r) ? 1 : 0));
      kind_ = ReciprocalKind::kMultiplyAdd;
    }
    magic_ = static_cast<U>(m + 1);
  }

  // Calls f(quotient): an UnsignedQuotient of this divisor's kind.
  template <class F>
  void With(F &&f) const {
    switch (kind_) {
      case ReciprocalKind::kShift:
        f(UnsignedQuotient<U, ReciprocalKind::kShift>{magic_, shift_});
        return;
      case ReciprocalKind::kMultiply:
        f(UnsignedQuotient<U, ReciprocalKind::kMultiply>{magic_, shift_});
        return;
      case ReciprocalKind::kMultiplyAdd:
        f(UnsignedQuotient<U, ReciprocalKind::kMultiplyAdd>{magic_, shift_});
        return;
    }
  }

 private:
  U magic_ = 0;
  int shift_ = 0;
  ReciprocalKind kind_ = ReciprocalKind::kShift;
};

// x / d and x % d for x of D (a 4- or 8-byte integer type) by one d; Q its magnitude's quotient.
// The remainder has the sign of x, as C++'s %; |q d| <= |x|, so nothing wraps.
template <class D, class Q>
struct Division {
  using U = std::make_unsigned_t<D>;
  Q unsigned_quotient;
  D d;
  U neg;  // all ones when d < 0

  static U Negative(D v) {
    if constexpr (std::is_signed_v<D>) return v < 0 ? ~U{0} : U{0};
    return U{0};
  }
  static U Magnitude(D v) {
    const U s = Negative(v);
    return static_cast<U>((static_cast<U>(v) ^ s) - s);
  }

  D Quotient(D x) const {
    if constexpr (std::is_unsigned_v<D>) {
      return static_cast<D>(unsigned_quotient(x));
    } else {
      const U sign = Negative(x) ^ neg;  // all ones when the quotient is negative
      return static_cast<D>((unsigned_quotient(Magnitude(x)) ^ sign) - sign);
    }
  }
  D Remainder(D x) const {
    return static_cast<D>(static_cast<U>(x) - static_cast<U>(Quotient(x)) * static_cast<U>(d));
  }

  // Four 32-bit lanes of D.
  __m128i QuotientLanes(__m128i x) const requires(sizeof(D) == 4) {
    if constexpr (std::is_unsigned_v<D>) {
      return unsigned_quotient.Lanes(x);
    } else {
      const __m128i sign =
          _mm_xor_si128(_mm_srai_epi32(x, 31), _mm_set1_epi32(static_cast<int>(neg)));
      // The magnitude of the most negative value is 2^31, its bit pattern unchanged.
      const __m128i q = unsigned_quotient.Lanes(_mm_abs_epi32(x));
      return _mm_sub_epi32(_mm_xor_si128(q, sign), sign);
    }
  }
  __m128i RemainderLanes(__m128i x) const requires(sizeof(D) == 4) {
    return _mm_sub_epi32(x, _mm_mullo_epi32(QuotientLanes(x), _mm_set1_epi32(static_cast<int>(d))));
  }
};

// The divisor is not zero, and for a signed D not -1.
template <class D>
class ConstantDivisor {
  using U = std::make_unsigned_t<D>;
  static_assert(sizeof(D) == 4 || sizeof(D) == 8);

 public:
  explicit ConstantDivisor(D d)
      : d_(d), r_(Division<D, UnsignedQuotient<U, ReciprocalKind::kShift>>::Magnitude(d)) {}

  // Calls f(division): a Division of this divisor's kind.
  template <class F>
  void With(F &&f) const {
    r_.With([&](auto q) {
      using Q = decltype(q);
      f(Division<D, Q>{q, d_, Division<D, Q>::Negative(d_)});
    });
  }

 private:
  D d_;
  UnsignedReciprocal<U> r_;
};

}  // namespace vxlmpr_arith
