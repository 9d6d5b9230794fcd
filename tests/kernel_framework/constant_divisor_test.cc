// Division by a run-time constant through its reciprocal against the hardware's / and %, for
// every kind of divisor (powers of two, divisors whose reciprocal fits N bits and those that
// need N + 1), both signs, and the dividends where a reciprocal's error would first show: the
// ends of the range and the multiples of the divisor and their neighbours.
#include "kernel_framework/constant_divisor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace kernel_framework_constant_divisor_test {

namespace {

using vxlmpr_arith::ConstantDivisor;

template <class D>
std::vector<D> Divisors(std::mt19937_64 &rng) {
  using L = std::numeric_limits<D>;
  // clang-format off
  std::vector<D> out = {
      1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 25, 100, 641, 1000, 6700417, 1000000007, L::max(),
      static_cast<D>(L::max() - 1), static_cast<D>(L::max() / 3), static_cast<D>(L::max() / 2 + 1)};
  // clang-format on
  for (int k = 1;
       k < std::numeric_limits<std::make_unsigned_t<D>>::digits - (std::is_signed_v<D> ? 1 : 0);
       ++k) {
    const D p = static_cast<D>(std::make_unsigned_t<D>{1} << k);
    out.push_back(p);
    out.push_back(static_cast<D>(p - 1));
    out.push_back(static_cast<D>(p + 1));
  }
  for (int k = 0; k < 200; ++k) {
    D d = static_cast<D>(rng() >> (rng() % (8 * sizeof(D))));
    if (d != 0) out.push_back(d);
  }
  if constexpr (std::is_signed_v<D>) {
    const size_t n = out.size();
    for (size_t k = 0; k < n; ++k)
      if (out[k] > 1) out.push_back(static_cast<D>(-out[k]));
    out.push_back(L::min());
    out.push_back(static_cast<D>(L::min() + 1));
  }
  return out;
}

template <class D>
std::vector<D> Dividends(D d, std::mt19937_64 &rng) {
  using L = std::numeric_limits<D>;
  std::vector<D> out = {
      0, 1, 2, L::max(), static_cast<D>(L::max() - 1), L::min(), static_cast<D>(L::min() + 1)};
  if constexpr (std::is_signed_v<D>) out.insert(out.end(), {-1, -2});
  // Multiples of d around zero and near both ends, with their neighbours (in wrapping
  // arithmetic: a neighbour past an end wraps to the other).
  using U = std::make_unsigned_t<D>;
  for (D q : {D{1}, D{2}, D{3}, static_cast<D>(L::max() / d), static_cast<D>(L::max() / d - 1)}) {
    const U m = static_cast<U>(static_cast<U>(q) * static_cast<U>(d));
    out.insert(out.end(), {static_cast<D>(m), static_cast<D>(m - 1), static_cast<D>(m + 1)});
    if constexpr (std::is_signed_v<D>)
      out.insert(out.end(), {static_cast<D>(U{0} - m), static_cast<D>(U{1} - m)});
  }
  for (int k = 0; k < 300; ++k) out.push_back(static_cast<D>(rng() >> (rng() % (8 * sizeof(D)))));
  return out;
}

template <class D>
void CheckType() {
  std::mt19937_64 rng(41 + sizeof(D) + std::is_signed_v<D>);
  size_t checked = 0;
  for (D d : Divisors<D>(rng)) {
    if (d == 0 || (std::is_signed_v<D> && d == static_cast<D>(-1))) continue;
    ConstantDivisor<D>(d).With([&](const auto &div) {
      const std::vector<D> xs = Dividends<D>(d, rng);
      for (D x : xs) {
        ASSERT_EQ(div.Quotient(x), static_cast<D>(x / d)) << +x << " / " << +d;
        ASSERT_EQ(div.Remainder(x), static_cast<D>(x % d)) << +x << " % " << +d;
        ++checked;
      }
      if constexpr (sizeof(D) == 4) {
        // The SSE lanes, four dividends at a time.
        for (size_t k = 0; k + 4 <= xs.size(); k += 4) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&xs[k]));
          D q[4], r[4];
          _mm_storeu_si128(reinterpret_cast<__m128i *>(q), div.QuotientLanes(v));
          _mm_storeu_si128(reinterpret_cast<__m128i *>(r), div.RemainderLanes(v));
          for (int j = 0; j < 4; ++j) {
            ASSERT_EQ(q[j], static_cast<D>(xs[k + j] / d))
                << +xs[k + j] << " / " << +d << " in a lane";
            ASSERT_EQ(r[j], static_cast<D>(xs[k + j] % d))
                << +xs[k + j] << " % " << +d << " in a lane";
          }
        }
      }
    });
  }
  EXPECT_GT(checked, 10000u);
}

TEST(ConstantDivisor, MatchesTheHardwareDivisionForEveryKindOfDivisor) {
  CheckType<uint32_t>();
  CheckType<int32_t>();
  CheckType<uint64_t>();
  CheckType<int64_t>();
}

// Every 32-bit dividend at both ends of the range, for divisors of each kind (a shift, a
// reciprocal of 32 bits, one of 33).
TEST(ConstantDivisor, EveryUnsigned32BitDividendNearTheEnds) {
  for (uint32_t d : {8u, 3u, 7u, 0xFFFFFFFBu}) {
    ConstantDivisor<uint32_t>(d).With([&](const auto &div) {
      for (uint64_t k = 0; k < (1u << 20); ++k)
        for (uint32_t x : {static_cast<uint32_t>(k), static_cast<uint32_t>(~k)})
          if (div.Quotient(x) != x / d || div.Remainder(x) != x % d) {
            ADD_FAILURE() << x << " / " << d;
            return;
          }
    });
  }
}

}  // namespace

}  // namespace kernel_framework_constant_divisor_test
