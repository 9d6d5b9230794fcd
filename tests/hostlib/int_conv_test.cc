#include "hostlib/int_conv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace hostlib_int_conv_test {

namespace {

// ---- qo_strtoll10 ----------------------------------------------------------------------------

struct Strtoll10Case {
  const char *text;
  unsigned long long bits;  // the result as unsigned bits
  int error;
  size_t end;  // offset of *endptr on return
};

TEST(QoStrtoll10, BoundaryTable) {
  const Strtoll10Case cases[] = {
      {"  -0", 0, -1, 4},
      {"", 0, QO_ERRNO_EDOM, 0},
      {"+", 0, QO_ERRNO_EDOM, 0},
      {"-", 0, QO_ERRNO_EDOM, 0},
      {" \t ", 0, QO_ERRNO_EDOM, 0},
      {"abc", 0, QO_ERRNO_EDOM, 0},
      {" -x", 0, QO_ERRNO_EDOM, 0},
      {"\n5", 0, QO_ERRNO_EDOM, 0},  // only space and tab are blanks
      {" \t+7 ", 7, 0, 4},
      {"+000", 0, 0, 4},
      {"00x", 0, 0, 2},
      {"12abc", 12, 0, 2},
      {"1 2", 1, 0, 1},
      {"000000000000000000000012", 12, 0, 24},
      {"123456789", 123456789, 0, 9},
      {"1234567890", 1234567890, 0, 10},
      {"123456789012345678", 123456789012345678ULL, 0, 18},
      {"-123456789012345678x", static_cast<unsigned long long>(-123456789012345678LL), -1, 19},
      {"1234567890123456789", 1234567890123456789ULL, 0, 19},
      {"9223372036854775807", 9223372036854775807ULL, 0, 19},
      {"9223372036854775808", 9223372036854775808ULL, 0, 19},
      {"-9223372036854775807", static_cast<unsigned long long>(-LLONG_MAX), -1, 20},
      {"-9223372036854775808", static_cast<unsigned long long>(LLONG_MIN), -1, 20},
      {"-9223372036854775809", static_cast<unsigned long long>(LLONG_MIN), QO_ERRNO_ERANGE, 20},
      {"-9999999999999999999", static_cast<unsigned long long>(LLONG_MIN), QO_ERRNO_ERANGE, 20},
      {"-10000000000000000000", static_cast<unsigned long long>(LLONG_MIN), QO_ERRNO_ERANGE, 21},
      {"10000000000000000000", 10000000000000000000ULL, 0, 20},
      {"18446744073709551615", ULLONG_MAX, 0, 20},
      {"18446744073709551615 ", ULLONG_MAX, 0, 20},
      {"18446744073709551616", ULLONG_MAX, QO_ERRNO_ERANGE, 20},
      {"18446744073709551706", ULLONG_MAX, QO_ERRNO_ERANGE, 20},
      {"18446744073709552000", ULLONG_MAX, QO_ERRNO_ERANGE, 20},
      {"99999999999999999999", ULLONG_MAX, QO_ERRNO_ERANGE, 20},
      {"100000000000000000000", ULLONG_MAX, QO_ERRNO_ERANGE, 20},  // a 21st digit
      {"-0000000000000000000000009223372036854775808", static_cast<unsigned long long>(LLONG_MIN),
       -1, 44},
  };
  for (const Strtoll10Case &c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    // Bounded by an end pointer.
    const char *end = c.text + strlen(c.text);
    int error = 12345;
    long long v = qo_strtoll10(c.text, &end, &error);
    EXPECT_EQ(static_cast<unsigned long long>(v), c.bits);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(end - c.text, static_cast<ptrdiff_t>(c.end));
    // Ended by the NUL.
    error = 12345;
    v = qo_strtoll10(c.text, nullptr, &error);
    EXPECT_EQ(static_cast<unsigned long long>(v), c.bits);
    EXPECT_EQ(error, c.error);
  }
}

TEST(QoStrtoll10, EndPointerBoundsTheText) {
  const char text[] = "-123456789";
  struct {
    size_t limit;
    long long value;
    int error;
    size_t end;
  } cases[] = {
      {0, 0, QO_ERRNO_EDOM, 0}, {1, 0, QO_ERRNO_EDOM, 0}, {2, -1, -1, 2},
      {4, -123, -1, 4},         {10, -123456789, -1, 10},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.limit);
    const char *end = text + c.limit;
    int error = 0;
    EXPECT_EQ(qo_strtoll10(text, &end, &error), c.value);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(end - text, static_cast<ptrdiff_t>(c.end));
  }
  // The text may end among the leading zeros.
  const char zeros[] = "0005";
  const char *end = zeros + 3;
  int error = 1;
  EXPECT_EQ(qo_strtoll10(zeros, &end, &error), 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(end, zeros + 3);
  // Twenty digits cut off by the end pointer after nineteen.
  const char big[] = "18446744073709551616";
  end = big + 19;
  EXPECT_EQ(qo_strtoll10(big, &end, &error), 1844674407370955161LL);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(end, big + 19);
}

TEST(QoStrtoll10, WithoutEndPointerReadsAtMost65535BytesPastTheBlanks) {
  std::string text = "  " + std::string(65535, '0') + "7";
  int error = 1;
  EXPECT_EQ(qo_strtoll10(text.c_str(), nullptr, &error), 0);
  EXPECT_EQ(error, 0);
  const char *end = text.c_str() + text.size();
  EXPECT_EQ(qo_strtoll10(text.c_str(), &end, &error), 7);
  EXPECT_EQ(end, text.c_str() + text.size());
}

// Random numerals (signs, leading zeros, 1 to 22 digits, trailing text)
// against the C library's strtoull/strtoll.
TEST(QoStrtoll10, MatchesTheCLibraryOnRandomNumerals) {
  std::mt19937_64 rng(104);
  for (int iter = 0; iter < 200000; iter++) {
    std::string text;
    int blanks = static_cast<int>(rng() % 3);
    for (int b = 0; b < blanks; b++) text += (rng() & 1) ? ' ' : '\t';
    int sign = static_cast<int>(rng() % 3);
    bool negative = sign == 1;
    if (sign == 1) text += '-';
    if (sign == 2) text += '+';
    int zeros = static_cast<int>(rng() % 4);
    text.append(static_cast<size_t>(zeros), '0');
    std::string digits;
    if (rng() % 4 == 0) {
      // The full 64-bit range, printed.
      char buf[32];
      snprintf(buf, sizeof(buf), "%llu", static_cast<unsigned long long>(rng()));
      digits = buf;
    } else {
      int n = 1 + static_cast<int>(rng() % 22);
      for (int d = 0; d < n; d++) digits += static_cast<char>('0' + rng() % 10);
    }
    text += digits;
    size_t number_end = text.size();
    if (rng() & 1) text += "x9";

    const char *end = text.c_str() + text.size();
    int error = 0;
    long long got = qo_strtoll10(text.c_str(), &end, &error);

    errno = 0;
    char *c_end = nullptr;
    unsigned long long want;
    int want_error;
    if (negative) {
      long long w = strtoll(text.c_str(), &c_end, 10);
      want = static_cast<unsigned long long>(w);
      want_error = errno == ERANGE ? QO_ERRNO_ERANGE : -1;
    } else {
      want = strtoull(text.c_str(), &c_end, 10);
      want_error = errno == ERANGE ? QO_ERRNO_ERANGE : 0;
    }
    ASSERT_EQ(static_cast<unsigned long long>(got), want) << text;
    ASSERT_EQ(error, want_error) << text;
    // Out of range stops counting after the twentieth significant digit.
    if (error != QO_ERRNO_ERANGE) {
      ASSERT_EQ(static_cast<size_t>(end - text.c_str()), number_end) << text;
    }
  }
}

// ---- longlong10_to_str and ll2str ------------------------------------------------------------

TEST(Longlong10ToStr, BoundaryTable) {
  struct {
    long long val;
    int radix;
    const char *want;
  } cases[] = {
      {0, 10, "0"},
      {0, -10, "0"},
      {-1, -10, "-1"},
      {-1, 10, "18446744073709551615"},
      {9, 10, "9"},
      {10, 10, "10"},
      {99, 10, "99"},
      {100, -10, "100"},
      {101, -10, "101"},
      {LLONG_MAX, -10, "9223372036854775807"},
      {LLONG_MIN, -10, "-9223372036854775808"},
      {LLONG_MIN, 10, "9223372036854775808"},
      {-10, -10, "-10"},
  };
  for (const auto &c : cases) {
    char buf[32];
    memset(buf, '#', sizeof(buf));
    char *end = longlong10_to_str(c.val, buf, c.radix);
    EXPECT_STREQ(buf, c.want);
    EXPECT_EQ(end, buf + strlen(c.want));
    EXPECT_EQ(buf[strlen(c.want) + 1], '#');  // nothing written past the NUL
  }
}

// Values of every magnitude, against printf.
TEST(Longlong10ToStr, MatchesPrintfOnRandomValues) {
  std::mt19937_64 rng(1010);
  for (int iter = 0; iter < 300000; iter++) {
    long long val = static_cast<long long>(rng() >> (rng() % 64));
    if (rng() & 1) val = -val;
    char got[32], want[32];
    char *end = longlong10_to_str(val, got, -10);
    snprintf(want, sizeof(want), "%lld", val);
    ASSERT_STREQ(got, want);
    ASSERT_EQ(end, got + strlen(want));
    end = longlong10_to_str(val, got, 10);
    snprintf(want, sizeof(want), "%llu", static_cast<unsigned long long>(val));
    ASSERT_STREQ(got, want);
    ASSERT_EQ(end, got + strlen(want));
  }
}

TEST(Ll2str, RejectsRadixesOutside2To36) {
  char buf[80];
  for (int radix : {0, 1, -1, 37, -37, 100, -100, INT_MIN, INT_MAX}) {
    EXPECT_EQ(ll2str(42, buf, radix, false), nullptr) << radix;
  }
}

TEST(Ll2str, WidestOutputs) {
  char buf[80];
  char *end = ll2str(LLONG_MIN, buf, -2, false);
  EXPECT_EQ(std::string(buf), "-1" + std::string(63, '0'));
  EXPECT_EQ(end, buf + 65);
  end = ll2str(-1, buf, 2, false);
  EXPECT_EQ(std::string(buf), std::string(64, '1'));
  EXPECT_EQ(end, buf + 64);
  ll2str(35, buf, 36, true);
  EXPECT_STREQ(buf, "Z");
  ll2str(-35, buf, -36, false);
  EXPECT_STREQ(buf, "-z");
  ll2str(0, buf, -7, false);
  EXPECT_STREQ(buf, "0");
}

// Every radix, signed and unsigned, read back with strtoll/strtoull; the
// radixes printf knows are compared with printf too.
TEST(Ll2str, RoundTripsThroughTheCLibraryInEveryRadix) {
  std::mt19937_64 rng(2036);
  for (int iter = 0; iter < 20000; iter++) {
    long long val = static_cast<long long>(rng() >> (rng() % 64));
    if (rng() & 1) val = -val;
    for (int radix = 2; radix <= 36; radix++) {
      for (bool upcase : {false, true}) {
        char buf[80];
        char *end = ll2str(val, buf, radix, upcase);
        ASSERT_NE(end, nullptr);
        ASSERT_EQ(end, buf + strlen(buf));
        ASSERT_EQ(strtoull(buf, nullptr, radix), static_cast<unsigned long long>(val))
            << buf << " radix " << radix;
        for (const char *p = buf; *p != '\0'; p++) {
          ASSERT_TRUE(upcase ? !islower(static_cast<unsigned char>(*p))
                             : !isupper(static_cast<unsigned char>(*p)))
              << buf;
        }
        end = ll2str(val, buf, -radix, upcase);
        ASSERT_NE(end, nullptr);
        ASSERT_EQ(end, buf + strlen(buf));
        errno = 0;
        ASSERT_EQ(strtoll(buf, nullptr, radix), val) << buf << " radix " << -radix;
        ASSERT_EQ(errno, 0);
      }
    }
    char got[80], want[80];
    unsigned long long u = static_cast<unsigned long long>(val);
    ll2str(val, got, 8, false);
    snprintf(want, sizeof(want), "%llo", u);
    ASSERT_STREQ(got, want);
    ll2str(val, got, 16, false);
    snprintf(want, sizeof(want), "%llx", u);
    ASSERT_STREQ(got, want);
    ll2str(val, got, 16, true);
    snprintf(want, sizeof(want), "%llX", u);
    ASSERT_STREQ(got, want);
    ll2str(val, got, -10, false);
    snprintf(want, sizeof(want), "%lld", val);
    ASSERT_STREQ(got, want);
  }
}

// ---- str2int ---------------------------------------------------------------------------------

struct Str2intCase {
  const char *text;
  int radix;
  long lower, upper;
  bool ok;
  long value;
  int err;     // errno on return
  size_t end;  // offset of the result when ok
};

TEST(Str2int, Table) {
  const Str2intCase cases[] = {
      {"777", 8, 0, 2147483647, true, 511, 0, 3},
      {"8", 8, 0, 2147483647, false, 0, EDOM, 0},
      {"-1", 10, 0, 100, false, 0, ERANGE, 0},
      {"000", 10, 0, 100, true, 0, 0, 3},
      {"-0", 10, 0, 100, true, 0, 0, 2},
      {"", 10, 0, 100, false, 0, EDOM, 0},
      {"-", 10, -5, 5, false, 0, EDOM, 0},
      {"+x", 10, -5, 5, false, 0, EDOM, 0},
      {" \t\n\v\f\r+12x", 10, 0, 100, true, 12, 0, 9},
      {"0x1f", 16, 0, 255, true, 0, 0, 1},
      {"ff", 16, 0, 255, true, 255, 0, 2},
      {"FF", 16, 0, 255, true, 255, 0, 2},
      {"100", 16, 0, 255, false, 0, ERANGE, 0},
      {"zz", 36, 0, 10000, true, 1295, 0, 2},
      {"-128", 10, -128, 127, true, -128, 0, 4},
      {"-129", 10, -128, 127, false, 0, ERANGE, 0},
      {"127", 10, -128, 127, true, 127, 0, 3},
      {"128", 10, -128, 127, false, 0, ERANGE, 0},
      {"9223372036854775807", 10, LONG_MIN, LONG_MAX, true, LONG_MAX, 0, 19},
      {"9223372036854775808", 10, LONG_MIN, LONG_MAX, false, 0, ERANGE, 0},
      {"-9223372036854775808", 10, LONG_MIN, LONG_MAX, true, LONG_MIN, 0, 20},
      {"-9223372036854775809", 10, LONG_MIN, LONG_MAX, false, 0, ERANGE, 0},
      {"9000000000000000000", 10, LONG_MIN, LONG_MAX, true, 9000000000000000000L, 0, 19},
      {"10000000000000000000", 10, LONG_MIN, LONG_MAX, false, 0, ERANGE, 0},
      {"1000000000000", 36, LONG_MIN, LONG_MAX, true, 4738381338321616896L, 0, 13},
      {"10000000000000", 36, LONG_MIN, LONG_MAX, false, 0, ERANGE, 0},
      // At most 20 digits after the leading zeros are taken.
      {"000111111111111111111111", 2, 0, LONG_MAX, true, (1L << 20) - 1, 0, 23},
  };
  for (const Str2intCase &c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "' radix " + std::to_string(c.radix));
    long val = 999;
    errno = 12345;
    const char *end = str2int(c.text, c.radix, c.lower, c.upper, &val);
    EXPECT_EQ(errno, c.err);
    if (c.ok) {
      ASSERT_NE(end, nullptr);
      EXPECT_EQ(end - c.text, static_cast<ptrdiff_t>(c.end));
      EXPECT_EQ(val, c.value);
    } else {
      EXPECT_EQ(end, nullptr);
      EXPECT_EQ(val, 0);
    }
  }
}

// Digit strings in every radix against strtol over the whole long range.
TEST(Str2int, MatchesStrtolOnRandomNumerals) {
  std::mt19937_64 rng(36);
  for (int iter = 0; iter < 200000; iter++) {
    int radix = 2 + static_cast<int>(rng() % 35);
    std::string text(rng() % 3, ' ');
    int sign = static_cast<int>(rng() % 3);
    if (sign == 1) text += '-';
    if (sign == 2) text += '+';
    text.append(rng() % 3, '0');
    int n = 1 + static_cast<int>(rng() % 20);
    for (int d = 0; d < n; d++) {
      unsigned v = static_cast<unsigned>(rng() % static_cast<unsigned>(radix));
      char ch = v < 10 ? static_cast<char>('0' + v) : static_cast<char>('a' + v - 10);
      if (v >= 10 && (rng() & 1)) ch = static_cast<char>(ch - 'a' + 'A');
      text += ch;
    }
    size_t number_end = text.size();
    text += '!';

    long val = 0;
    errno = 0;
    const char *end = str2int(text.c_str(), radix, LONG_MIN, LONG_MAX, &val);
    int err = errno;
    errno = 0;
    long want = strtol(text.c_str(), nullptr, radix);
    if (errno == ERANGE) {
      ASSERT_EQ(end, nullptr) << text << " radix " << radix;
      ASSERT_EQ(err, ERANGE);
    } else {
      ASSERT_NE(end, nullptr) << text << " radix " << radix;
      ASSERT_EQ(err, 0);
      ASSERT_EQ(val, want) << text << " radix " << radix;
      ASSERT_EQ(static_cast<size_t>(end - text.c_str()), number_end);
    }
  }
}

}  // namespace

}  // namespace hostlib_int_conv_test
