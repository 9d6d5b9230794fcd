#include "types/decimal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace types_decimal_test {

namespace {

// ---- Helpers ----

std::string Narrow(sb8 v, ub4 exponent) {
  char buf[VXLOTP_DSB_STR_MAX_LEN];
  sb4 n = vxlotp_dsb_to_str(v, buf, exponent, sizeof buf);
  EXPECT_GE(n, 0) << v << " " << exponent;
  return n < 0 ? std::string("<error>") : std::string(buf, static_cast<size_t>(n));
}

std::string Wide(const vexal_dsb4_t *limbs, ub4 exponent, ub4 idx) {
  char buf[VXLOTP_DSB32_STR_MAX_LEN];
  sb4 n = vxlotp_dsb32_to_str(limbs, buf, exponent, idx, sizeof buf);
  EXPECT_GE(n, 0);
  return n < 0 ? std::string("<error>") : std::string(buf, static_cast<size_t>(n));
}

vxlotp_dsb32 D32(std::initializer_list<sb4> limbs) {
  vxlotp_dsb32 d = {};
  size_t i = 0;
  for (sb4 l : limbs) d.dsb4[i++] = l;
  return d;
}

vxlotp_dsb16 D16(std::initializer_list<sb4> limbs) {
  vxlotp_dsb16 d = {};
  size_t i = 0;
  for (sb4 l : limbs) d.dsb4[i++] = l;
  return d;
}

// A wide output prefilled with garbage, so a limb the rescale forgets shows.
template <typename T>
T Garbage() {
  T d;
  for (auto &l : d.dsb4) l = 123;
  return d;
}

template <typename T>
std::vector<sb4> Limbs(const T &d) {
  return std::vector<sb4>(std::begin(d.dsb4), std::end(d.dsb4));
}

// ---- Limits, NULL values, tables ----

TEST(DecimalLimits, NarrowLimitsAreTheTypeLimitsAndMinimumIsNull) {
  EXPECT_EQ(VXLOTP_DSB1_MIN, -128);
  EXPECT_EQ(VXLOTP_DSB1_MAX, 127);
  EXPECT_EQ(VXLOTP_DSB2_MIN, -32768);
  EXPECT_EQ(VXLOTP_DSB4_MAX, 2147483647);
  EXPECT_EQ(VXLOTP_DSB8_MIN, std::numeric_limits<sb8>::min());
  EXPECT_EQ(VXLOTP_NULL_DSB1, VXLOTP_DSB1_MIN);
  EXPECT_EQ(VXLOTP_NULL_DSB2, VXLOTP_DSB2_MIN);
  EXPECT_EQ(VXLOTP_NULL_DSB4, VXLOTP_DSB4_MIN);
  EXPECT_EQ(VXLOTP_NULL_DSB8, VXLOTP_DSB8_MIN);
}

TEST(DecimalLimits, PowerTablesHoldTenToTheK) {
  sb8 p = 1;
  for (int k = 0; k < 19; ++k) {
    EXPECT_EQ(vxlotpdb_unit_pow_10[k], p) << k;
    EXPECT_EQ(vxlotpon_pow_10[k], p) << k;
    if (k < 18) p *= 10;
  }
}

TEST(DecimalLimits, WideLimitsFillEveryLimb) {
  vxlotp_dsb16 a16 = {};
  vxlotp_dsb32 a32 = {};
  vxlotpdb_max_vxlotp_dsb16(&a16);
  vxlotpdb_max_vxlotp_dsb32(&a32);
  for (sb4 l : a16.dsb4) EXPECT_EQ(l, 999999999);
  for (sb4 l : a32.dsb4) EXPECT_EQ(l, 999999999);
  vxlotpdb_min_vxlotp_dsb16(&a16);
  vxlotpdb_min_vxlotp_dsb32(&a32);
  for (sb4 l : a16.dsb4) EXPECT_EQ(l, -999999999);
  for (sb4 l : a32.dsb4) EXPECT_EQ(l, -999999999);
  vxlotpdb_zero_vxlotp_dsb16(&a16);
  vxlotpdb_zero_vxlotp_dsb32(&a32);
  for (sb4 l : a16.dsb4) EXPECT_EQ(l, 0);
  for (sb4 l : a32.dsb4) EXPECT_EQ(l, 0);
}

TEST(DecimalLimits, BySizeWritesExactlyTheValueAndRefusesOtherSizes) {
  // A DSB16 inside a larger buffer: the limbs behind it must stay.
  sb4 buf[10];
  for (sb4 &l : buf) l = 7;
  ASSERT_EQ(vxlotpdb_max_complex_dsb(buf, 16), OK_VXLOCOT_RET);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(buf[i], 999999999);
  EXPECT_EQ(buf[4], 7);
  ASSERT_EQ(vxlotpdb_min_complex_dsb(buf, 32), OK_VXLOCOT_RET);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(buf[i], -999999999);
  EXPECT_EQ(buf[8], 7);
  ASSERT_EQ(vxlotpdb_zero_complex_dsb(buf, 32), OK_VXLOCOT_RET);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(buf[i], 0);

  for (ub4 size : {0u, 8u, 24u, 40u}) {
    for (sb4 &l : buf) l = 7;
    EXPECT_EQ(vxlotpdb_max_complex_dsb(buf, size), ERANGE_VXLOCOT_RET);
    EXPECT_EQ(vxlotpdb_min_complex_dsb(buf, size), ERANGE_VXLOCOT_RET);
    EXPECT_EQ(vxlotpdb_zero_complex_dsb(buf, size), ERANGE_VXLOCOT_RET);
    for (sb4 l : buf) EXPECT_EQ(l, 7);
  }
}

// ---- Text form ----

TEST(DecimalText, NarrowValues) {
  struct Case {
    sb8 v;
    ub4 exponent;
    const char *text;
  } cases[] = {
      {5, 0, "5"},
      {-123, 0, "-123"},
      {5, 2, "0.05"},
      {0, 2, "0.00"},
      {0, 0, "0"},
      {-5, 3, "-0.005"},
      {12345, 2, "123.45"},
      {-12345, 5, "-0.12345"},
      {100, 2, "1.00"},
      {-1, 1, "-0.1"},
      {std::numeric_limits<sb8>::max(), 0, "9223372036854775807"},
      {std::numeric_limits<sb8>::min(), 0, "-9223372036854775808"},
      {std::numeric_limits<sb8>::min(), 19, "-0.9223372036854775808"},
      {std::numeric_limits<sb8>::min(), 18, "-9.223372036854775808"},
      {VXLOTP_NULL_DSB1, 1, "-12.8"},  // NULL is not special here
  };
  for (const Case &c : cases) EXPECT_EQ(Narrow(c.v, c.exponent), c.text) << c.v;

  std::string tiny = "-0." + std::string(63, '0') + "1";
  EXPECT_EQ(Narrow(-1, 64), tiny);
  EXPECT_EQ(tiny.size(), 67u);
  EXPECT_EQ(Narrow(std::numeric_limits<sb8>::min(), 64).size(), VXLOTP_DSB_STR_MAX_LEN);
}

TEST(DecimalText, WideValues) {
  vxlotp_dsb16 a = D16({-123456789, -1, 0, 0});
  EXPECT_EQ(Wide(a.dsb4, 3, 3), "-1123456.789");
  vxlotp_dsb16 zero = D16({});
  EXPECT_EQ(Wide(zero.dsb4, 2, 3), "0.00");
  EXPECT_EQ(Wide(zero.dsb4, 0, 3), "0");
  // Lower limbs keep their leading zeros, the top limb drops them.
  vxlotp_dsb32 b = D32({5, 0, 7});
  EXPECT_EQ(Wide(b.dsb4, 0, 7), "7000000000000000005");
  EXPECT_EQ(Wide(b.dsb4, 20, 7), "0.07000000000000000005");
  vxlotp_dsb32 c = D32({-5});
  EXPECT_EQ(Wide(c.dsb4, 4, 7), "-0.0005");

  vxlotp_dsb32 max;
  vxlotpdb_max_vxlotp_dsb32(&max);
  EXPECT_EQ(Wide(max.dsb4, 0, 7), std::string(72, '9'));
  vxlotp_dsb32 min;
  vxlotpdb_min_vxlotp_dsb32(&min);
  std::string longest = Wide(min.dsb4, 64, 7);
  EXPECT_EQ(longest, "-" + std::string(8, '9') + "." + std::string(64, '9'));
  EXPECT_EQ(longest.size(), VXLOTP_DSB32_STR_MAX_LEN);
}

TEST(DecimalText, WideReadsOnlyLimbsUpToIdx) {
  // An exact-size heap block: a read past limb 3 is caught under ASan.
  std::vector<sb4> four = {1, 2, 3, -0};
  four[3] = 4;
  EXPECT_EQ(Wide(four.data(), 0, 3), "4000000003000000002000000001");
  // Limbs above idx are not part of the value.
  vxlotp_dsb32 d = D32({1, 2, 0, 0, 9, 9, 9, 9});
  EXPECT_EQ(Wide(d.dsb4, 0, 3), "2000000001");
  EXPECT_EQ(Wide(d.dsb4, 0, 0), "1");
}

TEST(DecimalText, NeverWritesPastTheRoomGiven) {
  struct Case {
    sb8 v;
    ub4 exponent;
  } cases[] = {{-123, 0}, {5, 2}, {0, 0}, {std::numeric_limits<sb8>::min(), 30}};
  for (const Case &c : cases) {
    const std::string want = Narrow(c.v, c.exponent);
    std::vector<char> buf(want.size() + 1, '#');
    EXPECT_EQ(vxlotp_dsb_to_str(c.v, buf.data(), c.exponent, want.size() - 1), -1);
    EXPECT_EQ(std::string(buf.data(), buf.size()), std::string(buf.size(), '#'));
    EXPECT_EQ(vxlotp_dsb_to_str(c.v, buf.data(), c.exponent, want.size()),
              static_cast<sb4>(want.size()));
    EXPECT_EQ(std::string(buf.data(), want.size()), want);
    EXPECT_EQ(buf[want.size()], '#');
  }

  vxlotp_dsb32 w = D32({-123456789, -1});
  std::vector<char> buf(16, '#');
  EXPECT_EQ(vxlotp_dsb32_to_str(w.dsb4, buf.data(), 3, 7, 11), -1);
  EXPECT_EQ(buf[0], '#');
  EXPECT_EQ(vxlotp_dsb32_to_str(w.dsb4, buf.data(), 3, 7, 12), 12);
  EXPECT_EQ(buf[12], '#');
}

TEST(DecimalText, RefusesBadScaleAndIndex) {
  char buf[128];
  EXPECT_EQ(vxlotp_dsb_to_str(1, buf, 65, sizeof buf), -1);
  EXPECT_EQ(vxlotp_dsb_to_str(1, buf, static_cast<ub4>(-2), sizeof buf), -1);
  vxlotp_dsb32 d = D32({1});
  EXPECT_EQ(vxlotp_dsb32_to_str(d.dsb4, buf, 65, 7, sizeof buf), -1);
  EXPECT_EQ(vxlotp_dsb32_to_str(d.dsb4, buf, 0, 8, sizeof buf), -1);
  EXPECT_EQ(vxlotp_dsb32_to_str(nullptr, buf, 0, 3, sizeof buf), -1);
  EXPECT_EQ(vxlotp_dsb_to_str(1, nullptr, 0, 0), -1);
}

TEST(DecimalText, NonCarriedLowLimbIsWrittenAsItsValue) {
  // Some producers leave limb 0 at +-10^9 after rounding: the text must still
  // be the value, with nine digits per lower limb.
  vxlotp_dsb16 d = D16({-1000000000, -4});
  EXPECT_EQ(Wide(d.dsb4, 2, 3), "-50000000.00");
}

// ---- Digit counts ----

TEST(DecimalDigits, LimbDigitsAtPowersOfTen) {
  EXPECT_EQ(vxlotp_unit_sb4_get_decimal_digits(1), 1u);
  for (ub4 k = 1; k <= 9; ++k) {
    const sb4 p = static_cast<sb4>(vxlotpdb_unit_pow_10[k]);
    EXPECT_EQ(vxlotp_unit_sb4_get_decimal_digits(p - 1), k) << p - 1;
    EXPECT_EQ(vxlotp_unit_sb4_get_decimal_digits(p), k + 1) << p;
    EXPECT_EQ(vxlotp_unit_sb4_get_decimal_digits(p + 1), k + 1) << p + 1;
  }
  EXPECT_EQ(vxlotp_unit_sb4_get_decimal_digits(std::numeric_limits<sb4>::max()), 10u);
  // Every bit-length boundary, where the estimate from the bit length turns.
  for (int b = 0; b < 31; ++b) {
    const sb4 v = static_cast<sb4>(1u << b);
    EXPECT_EQ(vxlotp_unit_sb4_get_decimal_digits(v), std::to_string(v).size()) << v;
    EXPECT_EQ(vxlotp_unit_sb4_get_decimal_digits(v - 1 > 0 ? v - 1 : 1),
              std::to_string(v - 1 > 0 ? v - 1 : 1).size());
  }
  EXPECT_EQ(vxlotp_unit_sb4_get_decimal_digits(0), 0u);
  EXPECT_EQ(vxlotp_unit_sb4_get_decimal_digits(-5), 0u);
}

TEST(DecimalDigits, NarrowIntegerDigits) {
  struct Case {
    sb8 v;
    sb4 exponent;
    sb4 want;
  } cases[] = {
      {0, 3, 0},
      {12345, 2, 3},
      {12, 2, 0},
      {-12345, 2, 3},
      {99, 0, 2},
      {100, 0, 3},
      {100, 2, 1},
      {99, 2, 0},
      {999999999999999999LL, 0, 18},
      {1000000000000000000LL, 0, 19},
      {std::numeric_limits<sb8>::min(), 0, 19},
      {std::numeric_limits<sb8>::max(), 1, 18},
      {5, -2, 3},  // a negative scale counts the implied zeros
      {0, -2, 0},
      {5, std::numeric_limits<sb4>::min(), std::numeric_limits<sb4>::max()},
      {5, std::numeric_limits<sb4>::max(), 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vxlotp_dsb8_len(c.v, c.exponent), c.want) << c.v << " " << c.exponent;
  }
}

TEST(DecimalDigits, WideIntegerDigits) {
  vxlotp_dsb32 zero = D32({});
  for (ub4 idx = 0; idx <= 7; ++idx) EXPECT_EQ(vxlotp_dsb32_len(zero.dsb4, 0, idx), 0);

  struct Case {
    vxlotp_dsb32 v;
    sb4 exponent;
    ub4 idx;
    sb4 want;
  } cases[] = {
      {D32({999999999}), 0, 7, 9},
      {D32({0, 1}), 0, 7, 10},
      {D32({0, 0, 100000000}), 0, 7, 27},
      {D32({0, 0, 99999999}), 0, 7, 26},
      {D32({-1, -1}), 3, 7, 7},
      {D32({5}), 2, 7, 0},
      {D32({0, 0, 0, 999999999}), 0, 3, 36},
      {D32({0, 0, 0, 0, 0, 0, 0, 1}), 0, 7, 64},
      {D32({0, 0, 0, 0, 0, 0, 0, 1}), 0, 6, 0},  // the limb above idx is not read
      {D32({7, 0, 0, 0, 1}), 0, 3, 1},
      {D32({7, 0, 0, 0, 1}), 0, 100, 37},  // an idx above 7 stops at limb 7
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vxlotp_dsb32_len(c.v.dsb4, c.exponent, c.idx), c.want);
  }

  // Reads limbs 0..3 of an exact-size DSB16 block only (checked under ASan).
  std::vector<sb4> four = {1, 0, 0, 2};
  EXPECT_EQ(vxlotp_dsb32_len(four.data(), 0, 3), 28);
}

// ---- Rescaling ----

TEST(DecimalRescale, NarrowRoundsHalfAwayFromZero) {
  struct Case {
    sb8 v;
    sb4 in, out;
    sb8 want;
  } cases[] = {
      {12345, 3, 1, 123},
      {12355, 3, 1, 124},
      {-12355, 3, 1, -124},
      {12349, 3, 1, 123},
      {-12345, 3, 1, -123},
      {15, 1, 0, 2},
      {-15, 1, 0, -2},
      {14, 1, 0, 1},
      {15, 1, 3, 1500},
      {-7, 0, 5, -700000},
      {5, 1, 0, 1},
      {4, 1, 0, 0},
      {9999999995LL, 1, 0, 1000000000LL},
      {std::numeric_limits<sb8>::max(), 18, 0, 9},  // 9.22.. rounds down
      {std::numeric_limits<sb8>::min(), 19, 0, -1},
      {std::numeric_limits<sb8>::min(), 20, 0, 0},
      {std::numeric_limits<sb8>::min(), 0, 0, std::numeric_limits<sb8>::min()},
      {123, 0, 100, 0},  // all digits shifted past the output
      {123, 100, 0, 0},
  };
  for (const Case &c : cases) {
    // Narrow value through the wide form and back: both directions of the
    // narrow/wide pair, for both wide widths.
    vxlotp_dsb32 w32 = Garbage<vxlotp_dsb32>();
    vxlotp_dsb8_to_dsb32(&c.v, &w32, c.in, c.out);
    sb8 back = 0;
    vxlotp_dsb32_to_dsb8(&w32, &back, 0, 0, 19);
    EXPECT_EQ(back, c.want) << c.v << " " << c.in << "->" << c.out;
    vxlotp_dsb16 w16 = Garbage<vxlotp_dsb16>();
    vxlotp_dsb8_to_dsb32(&c.v, &w16, c.in, c.out);
    back = 0;
    vxlotp_dsb32_to_dsb8(&w16, &back, 0, 0, 19);
    EXPECT_EQ(back, c.want) << c.v << " " << c.in << "->" << c.out;

    // The same rescale done by the wide-to-narrow routine.
    vxlotp_dsb32 in32 = Garbage<vxlotp_dsb32>();
    vxlotp_dsb8_to_dsb32(&c.v, &in32, 0, 0);
    sb8 direct = 0;
    vxlotp_dsb32_to_dsb8(&in32, &direct, c.in, c.out, vxlotp_dsb8_len(c.v, 0));
    EXPECT_EQ(direct, c.want) << c.v << " " << c.in << "->" << c.out;
  }
}

TEST(DecimalRescale, WideLimbsKeepTheSignAndStayInRange) {
  // 9999999995 at scale 1 to scale 0: the rounding carries into limb 1.
  sb8 v = -9999999995LL;
  vxlotp_dsb16 w = Garbage<vxlotp_dsb16>();
  vxlotp_dsb8_to_dsb32(&v, &w, 1, 0);
  EXPECT_EQ(Limbs(w), (std::vector<sb4>{0, -1, 0, 0}));

  // Up by 13 digits: whole limb plus 4 digits across the boundary.
  v = -123456789012345678LL;
  vxlotp_dsb32 u = Garbage<vxlotp_dsb32>();
  vxlotp_dsb8_to_dsb32(&v, &u, 0, 13);
  EXPECT_EQ(Limbs(u), (std::vector<sb4>{0, -456780000, -567890123, -1234, 0, 0, 0, 0}));
}

TEST(DecimalRescale, WideRoundingCarriesAcrossLimbs) {
  // 0.9999999995 to 9 fraction digits is 1.000000000.
  vxlotp_dsb32 in = D32({999999995, 9});
  vxlotp_dsb32 out = Garbage<vxlotp_dsb32>();
  vxlotp_dsb32_to_dsb32(&in, &out, 10, 9, 10);
  EXPECT_EQ(Limbs(out), (std::vector<sb4>{0, 1, 0, 0, 0, 0, 0, 0}));

  vxlotp_dsb32 neg = D32({-999999995, -9});
  vxlotp_dsb16 out16 = Garbage<vxlotp_dsb16>();
  vxlotp_dsb32_to_dsb32(&neg, &out16, 10, 9, 10);
  EXPECT_EQ(Limbs(out16), (std::vector<sb4>{0, -1, 0, 0}));

  // A long run of nines carries through several limbs.
  vxlotp_dsb32 nines = D32({999999999, 999999999, 999999999, 9});
  vxlotp_dsb32_to_dsb32(&nines, &out, 1, 0, 28);
  EXPECT_EQ(Limbs(out), (std::vector<sb4>{0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST(DecimalRescale, RoundingDigitWhenWholeLimbsAreDropped) {
  struct Case {
    vxlotp_dsb32 in;
    sb4 drop;
    std::vector<sb4> want;
  } cases[] = {
      // Exactly 9 digits: rounds on the top digit of the dropped limb.
      {D32({500000000, 7}), 9, {8, 0, 0, 0}},
      {D32({499999999, 7}), 9, {7, 0, 0, 0}},
      {D32({-500000000, -7}), 9, {-8, 0, 0, 0}},
      // 18 digits: the top digit of limb 1, not of limb 0.
      {D32({999999999, 400000000, 3}), 18, {3, 0, 0, 0}},
      {D32({0, 500000000, 3}), 18, {4, 0, 0, 0}},
      // 12 digits: digit 12 sits in limb 1, the whole of limb 0 below it.
      {D32({0, 500, 1}), 12, {1000001, 0, 0, 0}},
      {D32({999999999, 499, 1}), 12, {1000000, 0, 0, 0}},
      {D32({0, 200, 0}), 11, {2, 0, 0, 0}},
      // Every digit dropped, the top one decides.
      {D32({0, 0, 0, 0, 0, 0, 0, 500000000}), 72, {1, 0, 0, 0}},
      {D32({0, 0, 0, 0, 0, 0, 0, 500000000}), 73, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    vxlotp_dsb16 out = Garbage<vxlotp_dsb16>();
    vxlotp_dsb32_to_dsb32(&c.in, &out, c.drop, 0, 72);
    EXPECT_EQ(Limbs(out), c.want) << "drop " << c.drop;
  }
}

TEST(DecimalRescale, WideUpShiftAcrossWidths) {
  vxlotp_dsb16 in = D16({123456789, 987654321, 5});
  vxlotp_dsb32 out = Garbage<vxlotp_dsb32>();
  vxlotp_dsb32_to_dsb32(&in, &out, 0, 22, 19);
  // 5987654321123456789 x 10^22
  EXPECT_EQ(Limbs(out), (std::vector<sb4>{0, 0, 567890000, 543211234, 59876, 0, 0, 0}));

  vxlotp_dsb16 same = Garbage<vxlotp_dsb16>();
  vxlotp_dsb32_to_dsb32(&in, &same, 4, 4, 19);
  EXPECT_EQ(Limbs(same), Limbs(in));

  // The wide-to-narrow routine uses limbs 0 and 1 and the exponent change.
  vxlotp_dsb16 small = D16({-345678000, -12});
  sb8 r = 0;
  vxlotp_dsb32_to_dsb8(&small, &r, 3, 5, 11);
  EXPECT_EQ(r, -1234567800000LL);
}

TEST(DecimalRescale, CarryOutOfTheTopLimbKeepsTheValue) {
  // (10^36 - 1) x 10 + 5 at scale 1 into a DSB16 at scale 0 is 10^36, one
  // more digit than the caller's precision allows: the top limb keeps it.
  vxlotp_dsb32 in = D32({999999995, 999999999, 999999999, 999999999, 9});
  vxlotp_dsb16 out = Garbage<vxlotp_dsb16>();
  vxlotp_dsb32_to_dsb32(&in, &out, 1, 0, 37);
  EXPECT_EQ(Limbs(out), (std::vector<sb4>{0, 0, 0, 1000000000}));
}

// ---- Column conversion ----

vxlotp_eh_dsb Hdr(ub4 width, sb4 exp) {
  vxlotp_eh_dsb h = {};
  h.hdr_vxlotp_eh_dsb.type_vxlotp_eh = VXLOTP_ETYPE_DSB;
  h.width_vxlotp_eh_dsb = static_cast<vxlotp_dsbw>(width);
  h.exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(exp);
  return h;
}

// Column bytes of values of a given width, at an odd offset so that nothing
// relies on alignment.
struct Column {
  ub4 width;
  std::vector<ub1> bytes;
  Column(ub4 w, size_t n, ub1 fill = 0xAB) : width(w), bytes(1 + n * w, fill) {}
  void *data() { return bytes.data() + 1; }
  void set(size_t i, sb8 v) {
    ub1 le[8];
    for (int k = 0; k < 8; ++k) le[k] = static_cast<ub1>(static_cast<ub8>(v) >> (8 * k));
    std::memcpy(bytes.data() + 1 + i * width, le, width);
  }
  sb8 get(size_t i) const {
    ub8 u = 0;
    for (ub4 k = 0; k < width; ++k) u |= static_cast<ub8>(bytes[1 + i * width + k]) << (8 * k);
    const ub4 shift = 64 - 8 * width;
    return static_cast<sb8>(u << shift) >> shift;
  }
  bool untouched(size_t i) const {
    for (ub4 k = 0; k < width; ++k) {
      if (bytes[1 + i * width + k] != 0xAB) return false;
    }
    return true;
  }
};

struct Conv {
  ub4 sw;
  sb4 se;
  ub4 dw;
  sb4 de;
  sb8 v;
  bool ok;
  sb8 want;
};

void CheckOne(const Conv &c) {
  vxlotp_eh_dsb src = Hdr(c.sw, c.se), des = Hdr(c.dw, c.de);
  Column in(c.sw, 1), out(c.dw, 1);
  in.set(0, c.v);
  vxlocot_ret_t rc = vxlotp_convert_dsb(&src, &des, in.data(), out.data(), 1);
  const std::string what = std::to_string(c.sw) + "/" + std::to_string(c.se) + " -> " +
                           std::to_string(c.dw) + "/" + std::to_string(c.de) + " value " +
                           std::to_string(c.v);
  if (c.ok) {
    ASSERT_EQ(rc, OK_VXLOCOT_RET) << what;
    EXPECT_EQ(out.get(0), c.want) << what;
  } else {
    EXPECT_EQ(rc, FUNKNOWN_VXLOCOT_RET) << what;
    EXPECT_TRUE(out.untouched(0)) << what;
  }
}

sb8 MinOf(ub4 w) {
  return w == 8 ? std::numeric_limits<sb8>::min() : -(sb8{1} << (8 * w - 1));
}
sb8 MaxOf(ub4 w) {
  return w == 8 ? std::numeric_limits<sb8>::max() : (sb8{1} << (8 * w - 1)) - 1;
}

TEST(DecimalConvert, EveryWidthPairAtTheLimits) {
  const ub4 widths[] = {1, 2, 4, 8};
  for (ub4 sw : widths) {
    for (ub4 dw : widths) {
      if (sw == dw) continue;  // same form: nothing to convert
      // Source limits, the destination limits and one past them (when the
      // source can hold that), with the same exponent.
      std::vector<sb8> values = {0, 1, -1, MinOf(sw), MaxOf(sw)};
      if (sw > dw) {
        values.insert(values.end(), {MinOf(dw), MaxOf(dw), MinOf(dw) - 1, MaxOf(dw) + 1});
      }
      for (sb8 v : values) {
        const bool fits = v >= MinOf(dw) && v <= MaxOf(dw);
        CheckOne({sw, -2, dw, -2, v, fits, v});
      }
    }
  }
}

TEST(DecimalConvert, ExponentChanges) {
  const Conv cases[] = {
      {4, -2, 2, -2, 40000, false, 0},
      {4, -2, 2, -2, 300, true, 300},
      {2, -1, 8, -3, 15, true, 1500},
      {8, -3, 4, -1, 1500, true, 15},
      {8, -3, 4, -1, 1505, false, 0},
      {8, -3, 4, -1, -1500, true, -15},
      {8, -3, 4, -1, -1501, false, 0},
      // Multiplying: max / 10^e and min / 10^e (truncated) are the bounds.
      {1, 0, 2, -1, 127, true, 1270},
      {2, 0, 2, -1, 3276, true, 32760},
      {2, 0, 2, -1, 3277, false, 0},
      {2, 0, 2, -1, -3276, true, -32760},
      {2, 0, 2, -1, -3277, false, 0},
      {1, 0, 1, -2, 1, true, 100},
      {1, 0, 1, -2, -1, true, -100},
      {1, 0, 1, -2, 2, false, 0},
      {8, 0, 8, -18, 9, true, 9000000000000000000LL},
      {8, 0, 8, -18, -9, true, -9000000000000000000LL},
      {8, 0, 8, -18, 10, false, 0},
      // Dividing: the quotient must also fit.
      {8, -5, 1, -2, 127000, true, 127},
      {8, -5, 1, -2, -128000, true, -128},
      {8, -5, 1, -2, 128000, false, 0},
      {8, -18, 8, 0, 9000000000000000000LL, true, 9},
      {8, -18, 8, 0, std::numeric_limits<sb8>::min(), false, 0},
      // NULL has no special meaning: it is the number it is.
      {1, 0, 2, 0, VXLOTP_NULL_DSB1, true, -128},
      {2, 0, 1, 0, VXLOTP_NULL_DSB2, false, 0},
      // Differences above 18 fail whatever the value.
      {8, 0, 8, -19, 0, false, 0},
      {8, -19, 8, 0, 0, false, 0},
      {1, 63, 1, -64, 0, false, 0},
      // Positive exponents work the same way.
      {4, 3, 4, 1, 7, true, 700},
  };
  for (const Conv &c : cases) CheckOne(c);
}

TEST(DecimalConvert, SameFormAndBadWidths) {
  // Same width and exponent: OK at once, nothing copied, whatever the width.
  for (ub4 w : {1u, 4u, 16u, 32u, 3u}) {
    vxlotp_eh_dsb h = Hdr(w, -2);
    Column in(1, 4), out(1, 4);
    EXPECT_EQ(vxlotp_convert_dsb(&h, &h, in.data(), out.data(), 4), OK_VXLOCOT_RET);
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(out.untouched(i));
  }
  const ub4 bad[][2] = {{16, 8}, {8, 16}, {32, 32}, {3, 4}, {4, 0}, {0, 4}};
  for (const auto &p : bad) {
    vxlotp_eh_dsb src = Hdr(p[0], -2), des = Hdr(p[1], 0);
    std::vector<ub1> in(64, 0), out(64, 0xAB);
    EXPECT_EQ(vxlotp_convert_dsb(&src, &des, in.data(), out.data(), 1), FUNKNOWN_VXLOCOT_RET);
    for (ub1 b : out) EXPECT_EQ(b, 0xAB);
  }
  vxlotp_eh_dsb h = Hdr(4, 0), g = Hdr(8, 0);
  EXPECT_EQ(vxlotp_convert_dsb(nullptr, &g, nullptr, nullptr, 0), FUNKNOWN_VXLOCOT_RET);
  EXPECT_EQ(vxlotp_convert_dsb(&h, &g, nullptr, nullptr, 0), OK_VXLOCOT_RET);
  EXPECT_EQ(vxlotp_convert_dsb(&h, &g, nullptr, nullptr, 1), FUNKNOWN_VXLOCOT_RET);
}

TEST(DecimalConvert, StopsAtTheFirstFailureInRowOrder) {
  vxlotp_eh_dsb src = Hdr(4, -3), des = Hdr(2, -1);
  Column in(4, 6), out(2, 6);
  const sb8 values[] = {1500, -2500, 0, 1505, 100, 7};
  for (size_t i = 0; i < 6; ++i) in.set(i, values[i]);
  EXPECT_EQ(vxlotp_convert_dsb(&src, &des, in.data(), out.data(), 6), FUNKNOWN_VXLOCOT_RET);
  EXPECT_EQ(out.get(0), 15);
  EXPECT_EQ(out.get(1), -25);
  EXPECT_EQ(out.get(2), 0);
  for (size_t i = 3; i < 6; ++i) EXPECT_TRUE(out.untouched(i)) << i;

  // Without the bad row every row converts, and only nrows rows are written.
  in.set(3, 1600);
  Column out2(2, 6);
  EXPECT_EQ(vxlotp_convert_dsb(&src, &des, in.data(), out2.data(), 5), OK_VXLOCOT_RET);
  const sb8 want[] = {15, -25, 0, 16, 1};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(out2.get(i), want[i]) << i;
  EXPECT_TRUE(out2.untouched(5));
}

}  // namespace

}  // namespace types_decimal_test
