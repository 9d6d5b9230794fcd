// The integer DIV and MOD of a column by one constant divisor (IntegerDivide::ByConstant, the
// reciprocal's row loop with its prefetch requests) against the same step row by row (Apply, the
// loop a column of divisors runs), and against the loop without the requests, byte for byte:
// every integer dividend, divisor and result type, divisors of each reciprocal kind and sign
// (and -1, which never divides), dividends at both ends of their type, row counts around the
// loop's 64-byte lines and its four-row lanes, columns at odd addresses. A divisor by which a
// quotient leaves its divide type (-1 for an SB4 or SB8 dividend divided in its own width) is
// left to the row loop, untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "../support/splitmix.h"
#include "kernel_framework/arithmetic_ops.h"
#include "kernel_framework/kernel_type_traits.h"

namespace kernels_divide_by_constant_rows_test {

namespace {

using vxlmpr_fw::CType;

constexpr ub4 kRowCounts[] = {0, 1, 3, 4, 15, 16, 17, 63, 64, 65, 130, 4099};

// Divisors of Y: a shift, reciprocals of N and N + 1 bits, both signs, the ends of the type.
template <class Y>
std::vector<Y> Divisors() {
  using L = std::numeric_limits<Y>;
  std::vector<Y> out = {1, 2, 3, 7, 10, 64, 100, L::max(), static_cast<Y>(L::max() / 3)};
  if constexpr (std::is_signed_v<Y>) out.insert(out.end(), {-1, -3, -8, -100, L::min()});
  return out;
}

// n dividends of X: the ends of the type, zero and its neighbours, the rest random.
template <class X>
std::vector<X> Dividends(ub4 n, vxltest::SplitMix64 &rng) {
  using L = std::numeric_limits<X>;
  const X edges[] = {L::min(), L::max(), 0, 1, static_cast<X>(-1), static_cast<X>(L::min() + 1)};
  std::vector<X> out(n);
  for (ub4 i = 0; i < n; ++i)
    out[i] = i % 5 == 0 ? edges[(i / 5) % 6] : static_cast<X>(rng.Next() >> (rng.Next() % 64));
  return out;
}

template <bool kMod, vxlmpr_dtype kX, vxlmpr_dtype kY, vxlmpr_dtype kT>
void CheckCell(vxltest::SplitMix64 &rng) {
  using Step = vxlmpr_arith::IntegerDivide<kMod, kX, kY, kT>;
  using X = CType<kX>;
  using Y = CType<kY>;
  using T = CType<kT>;
  for (const ub4 n : kRowCounts) {
    const std::vector<X> xs = Dividends<X>(n, rng);
    // The column one byte into its buffer: rows are read at any address.
    std::vector<ub1> in(n * sizeof(X) + 1);
    if (n != 0) memcpy(in.data() + 1, xs.data(), n * sizeof(X));
    for (const Y y : Divisors<Y>()) {
      std::vector<ub1> fast(n * sizeof(T) + 1, 0xA5), plain(fast), rows(fast);
      const std::vector<ub1> untouched(fast);
      const bool taken = Step::template ByConstant<true>(in.data() + 1, y, fast.data(), n);
      ASSERT_EQ(Step::template ByConstant<false>(in.data() + 1, y, plain.data(), n), taken);
      // The loop declines exactly the divisors by which some dividend of X is out of range
      // (the smallest one), writing nothing: those tiles take the row loop, which reports it.
      vxlmpr_arith::Raised lowest;
      Step::Apply(std::numeric_limits<X>::min(), y, lowest);
      ASSERT_EQ(taken, !lowest.wrong) << (kMod ? "MOD" : "DIV") << " types " << kX << ' ' << kY
                                      << ' ' << kT << " divisor " << +y;
      if (!taken) {
        ASSERT_EQ(fast, untouched);
        ASSERT_EQ(plain, untouched);
        continue;
      }
      for (ub4 i = 0; i < n; ++i) {
        vxlmpr_arith::Raised raised;
        vxlmpr_mem::Store<T>(rows.data() + size_t{i} * sizeof(T), Step::Apply(xs[i], y, raised));
        ASSERT_FALSE(raised.on);
        ASSERT_FALSE(raised.wrong);
      }
      ASSERT_EQ(fast, rows) << (kMod ? "MOD" : "DIV") << " types " << kX << ' ' << kY << ' ' << kT
                            << " divisor " << +y << " rows " << n;
      ASSERT_EQ(fast, plain) << (kMod ? "MOD" : "DIV") << " types " << kX << ' ' << kY << ' ' << kT
                             << " divisor " << +y << " rows " << n;
    }
  }
}

constexpr vxlmpr_dtype kInts[] = {VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4,
                                  VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2,
                                  VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8};

template <bool kMod, size_t kXi, size_t... kYT>
void CheckDividend(vxltest::SplitMix64 &rng, std::index_sequence<kYT...>) {
  (CheckCell<kMod, kInts[kXi], kInts[kYT / 8], kInts[kYT % 8]>(rng), ...);
}
template <bool kMod, size_t... kXi>
void CheckAll(vxltest::SplitMix64 &rng, std::index_sequence<kXi...>) {
  (CheckDividend<kMod, kXi>(rng, std::make_index_sequence<64>{}), ...);
}

TEST(DivideByConstantRows, ModuloMatchesTheRowStepForEveryIntegerCell) {
  vxltest::SplitMix64 rng(7);
  CheckAll<true>(rng, std::make_index_sequence<8>{});
}

TEST(DivideByConstantRows, QuotientMatchesTheRowStepForEveryIntegerCell) {
  vxltest::SplitMix64 rng(11);
  CheckAll<false>(rng, std::make_index_sequence<8>{});
}

}  // namespace

}  // namespace kernels_divide_by_constant_rows_test
