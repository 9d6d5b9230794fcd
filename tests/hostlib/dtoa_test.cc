#include "hostlib/dtoa.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace hostlib_dtoa_test {

namespace {

uint64_t bits_of(double d) {
  uint64_t u;
  memcpy(&u, &d, sizeof u);
  return u;
}

double from_bits(uint64_t u) {
  double d;
  memcpy(&d, &u, sizeof d);
  return d;
}

// Counts the conversions' heap fallback; can also make it fail.
struct HeapCounter {
  static inline int allocs = 0;
  static inline int frees = 0;
  static inline bool fail = false;
  static void *alloc(size_t n) {
    if (fail) return nullptr;
    allocs++;
    return malloc(n);
  }
  static void release(void *p) {
    frees++;
    free(p);
  }
  HeapCounter() {
    allocs = frees = 0;
    fail = false;
    qo_dtoa_malloc = alloc;
    qo_dtoa_free = release;
  }
  ~HeapCounter() {
    qo_dtoa_malloc = malloc;
    qo_dtoa_free = free;
  }
};

struct Parsed {
  double value;
  size_t consumed;
  int error;
};

// Converts an exact-length heap copy without a NUL, so that ASan catches
// any read at or past the end.
Parsed parse(const std::string &text) {
  std::vector<char> copy(text.begin(), text.end());
  char *buf = copy.empty() ? nullptr : copy.data();
  const char *end = buf + text.size();
  Parsed p;
  p.value = qo_strtod(buf, &end, &p.error);
  p.consumed = static_cast<size_t>(end - buf);
  return p;
}

// What the C library makes of the text, with overflow mapped to our result.
void expect_like_strtod(const std::string &text) {
  errno = 0;
  char *cend;
  double want = strtod(text.c_str(), &cend);
  Parsed got = parse(text);
  ASSERT_EQ(got.consumed, static_cast<size_t>(cend - text.c_str())) << text;
  if (std::isinf(want)) {
    EXPECT_EQ(got.error, QO_DTOA_OVERFLOW) << text;
    EXPECT_EQ(got.value, std::copysign(DBL_MAX, want)) << text;
  } else {
    EXPECT_EQ(got.error, 0) << text;
    EXPECT_EQ(bits_of(got.value), bits_of(want)) << text << " got " << got.value;
  }
}

std::string random_decimal(std::mt19937_64 &rng) {
  std::string s;
  if (rng() & 1) s += (rng() & 1) ? '-' : '+';
  int nd = 1 + static_cast<int>(rng() % 30);
  std::string digits;
  for (int i = 0; i < nd; i++) digits += static_cast<char>('0' + rng() % 10);
  if (digits[0] == '0' && (rng() & 3)) digits[0] = static_cast<char>('1' + rng() % 9);
  int point = static_cast<int>(rng() % (nd + 2)) - 1;  // -1: no point
  for (int i = 0; i < nd; i++) {
    if (i == point) s += '.';
    s += digits[i];
  }
  if (point == nd) s += '.';
  int before = point < 0 ? nd : point;
  // Decimal magnitude across the whole range, subnormals and beyond.
  int mag = -345 + static_cast<int>(rng() % 656);
  int exp = mag - before;
  if ((rng() & 7) == 0 && exp > -20 && exp < 20) return s;
  s += (rng() & 1) ? 'e' : 'E';
  s += std::to_string(exp);
  return s;
}

std::string u128_text(unsigned __int128 v) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v);
  return s;
}

TEST(QoStrtod, MillionRandomStringsMatchStrtodWithoutHeap) {
  HeapCounter heap;
  std::mt19937_64 rng(20240611);
  for (int i = 0; i < 1000000; i++) {
    std::string s = random_decimal(rng);
    expect_like_strtod(s);
    if (HasFailure()) break;
  }
  EXPECT_EQ(HeapCounter::allocs, 0);
}

TEST(QoStrtod, HalfwayCasesRoundToEven) {
  HeapCounter heap;
  std::mt19937_64 rng(7);
  std::vector<unsigned __int128> mids;
  // Midpoints between neighbouring doubles in [2^53, 2^99] are integers of
  // 16 to 30 digits; near powers of two the gap below is half the gap above.
  for (int e = 53; e < 99; e++) {
    unsigned __int128 p = static_cast<unsigned __int128>(1) << e;
    unsigned __int128 ulp_above = static_cast<unsigned __int128>(1) << (e - 52);
    mids.push_back(p + ulp_above / 2);
    mids.push_back(p - ulp_above / 4);
    for (int i = 0; i < 200; i++) {
      unsigned __int128 m = (rng() & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
      mids.push_back(m * ulp_above + ulp_above / 2);
    }
  }
  for (unsigned __int128 mid : mids) {
    expect_like_strtod(u128_text(mid));
    expect_like_strtod(u128_text(mid - 1));
    expect_like_strtod(u128_text(mid + 1));
    // Just above and below, within 30 significant digits.
    std::string text = u128_text(mid);
    if (text.size() < 30) {
      size_t frac = 30 - text.size();
      expect_like_strtod(text + "." + std::string(frac - 1, '0') + "1");
      expect_like_strtod(u128_text(mid - 1) + "." + std::string(frac, '9'));
    }
  }
  EXPECT_EQ(HeapCounter::allocs, 0);
  // 2^53 + 1 lies halfway between 2^53 and 2^53 + 2: the even one wins.
  EXPECT_EQ(parse("9007199254740993").value, 9007199254740992.0);
  EXPECT_EQ(parse("9007199254740995").value, 9007199254740996.0);
}

TEST(QoStrtod, BoundaryValuesMatchStrtod) {
  for (const char *s : {"0.1",
                        "1",
                        "4.9406564584124654e-324",
                        "2.4703282292062327e-324",
                        "2.4703282292062328e-324",
                        "2.2250738585072011e-308",
                        "2.2250738585072014e-308",
                        "2.225073858507201136057409796709131975934819546351645648e-308",
                        "1.7976931348623157e308",
                        "1.7976931348623158e308",
                        "1.797693134862315807e308",
                        "1.7976931348623159e308",
                        "123456789012345678901234567890123456789",
                        "0.000000000000000000000000000000000000000000001e-280",
                        "3e-324",
                        "1e-323",
                        "8.98846567431158e307",
                        "1e22",
                        "1e23",
                        "9007199254740993e10",
                        "123456789012345e-22",
                        "999999999999999e22",
                        "-0",
                        "-0.0e10",
                        "0e999999",
                        "00000000000000000000001.5"}) {
    expect_like_strtod(s);
  }
  // A long integer part counts whole (past the kept digits only their
  // nonzeroness matters).
  std::string big = "1" + std::string(900, '0') + "1e-890";
  expect_like_strtod(big);
  expect_like_strtod("1" + std::string(900, '0') + "e-890");
  expect_like_strtod(std::string(1000, '9') + "e-1000");
}

struct Deliberate {
  const char *text;
  double value;
  int error;
  size_t consumed;
};

// Where the library differs from strtod on purpose.
TEST(QoStrtod, DeliberateDifferencesFromStrtod) {
  const Deliberate cases[] = {
      {"1e309", DBL_MAX, QO_DTOA_OVERFLOW, 5},
      {"-1e309", -DBL_MAX, QO_DTOA_OVERFLOW, 6},
      {"1.7976931348623159e308", DBL_MAX, QO_DTOA_OVERFLOW, 22},
      {"1e-400", 0.0, 0, 6},
      {"1e0000000000000000001", 10.0, 0, 21},
      {"1e123456789", DBL_MAX, QO_DTOA_OVERFLOW, 11},
      {"1e-123456789", 0.0, 0, 12},
      {"1e000000020000", DBL_MAX, QO_DTOA_OVERFLOW, 14},
      // The exponent loop stops before its value passes 214748338.
      {"1e214748339", DBL_MAX, QO_DTOA_OVERFLOW, 10},
      {"inf", 0.0, 0, 0},
      {"-infinity", 0.0, 0, 0},
      {"nan", 0.0, 0, 0},
      {"0x1p3", 0.0, 0, 1},
      // 1 + 2^-53 exactly, then a nonzero digit: strtod rounds up, but the
      // digits after the 30th significant one are ignored.
      {"1.0000000000000001110223024625156540423631668090820312500001", 1.0, 0, 60},
      {"0.0000001000000000000000000000000000009", 1e-7, 0, 39},
  };
  for (const Deliberate &c : cases) {
    Parsed p = parse(c.text);
    EXPECT_EQ(p.value, c.value) << c.text;
    EXPECT_EQ(p.error, c.error) << c.text;
    EXPECT_EQ(p.consumed, c.consumed) << c.text;
  }
  // A 40-digit fraction reads as its first 30 significant digits.
  EXPECT_EQ(bits_of(parse("0.1234567890123456789012345678901234567890").value),
            bits_of(strtod("0.123456789012345678901234567890", nullptr)));
  EXPECT_EQ(bits_of(parse("98765.43210987654321098765432199999999e-3").value),
            bits_of(strtod("98765.4321098765432109876543219e-3", nullptr)));
}

struct EndCase {
  const char *text;
  double value;
  size_t consumed;
};

TEST(QoStrtod, EndPointerOnTextsThatStopEarly) {
  const EndCase cases[] = {
      {"-1.5e3xyz", -1500.0, 6},
      {"1e", 1.0, 1},
      {"1e+", 1.0, 1},
      {"1E-x", 1.0, 1},
      {".5", 0.5, 2},
      {".", 0.0, 0},
      {"-", 0.0, 0},
      {"abc", 0.0, 0},
      {"  +.5x", 0.5, 5},
      {"", 0.0, 0},
      {"   ", 0.0, 0},
      {"-.e5", 0.0, 0},
      {"5.", 5.0, 2},
      {"0", 0.0, 1},
      {"00.00e5", 0.0, 7},
      {"1.5E+02", 150.0, 7},
      {" \t\n\v\f\r7", 7.0, 7},
      {"+-1", 0.0, 0},
      {"12.34.56", 12.34, 5},
      {"1e5e5", 1e5, 3},
      {"1 2", 1.0, 1},
  };
  for (const EndCase &c : cases) {
    Parsed p = parse(c.text);
    EXPECT_EQ(p.value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(p.consumed, c.consumed) << '"' << c.text << '"';
    EXPECT_EQ(p.error, 0) << c.text;
  }
}

TEST(QoStrtod, StopsAtTheGivenEnd) {
  const char text[] = "123456e7";
  for (size_t n = 0; n <= 8; n++) {
    std::string prefix(text, n);
    Parsed p = parse(prefix);
    char *cend;
    double want = strtod(prefix.c_str(), &cend);
    EXPECT_EQ(p.value, want) << prefix;
    EXPECT_EQ(p.consumed, static_cast<size_t>(cend - prefix.c_str())) << prefix;
  }
  // Random texts cut at every length, each an exact-length heap copy.
  std::mt19937_64 rng(99);
  for (int i = 0; i < 3000; i++) {
    std::string s = random_decimal(rng);
    parse(s.substr(0, rng() % (s.size() + 1)));
  }
}

TEST(QoStrtod, HugeMantissasStayInTheStackArea) {
  HeapCounter heap;
  std::mt19937_64 rng(5);
  for (const char *exp : {"e-1120", "e-1000", "e-790", "e-500"}) {
    std::string digits;
    for (int i = 0; i < 1000; i++) digits += static_cast<char>('1' + rng() % 9);
    expect_like_strtod(digits + exp);
  }
  EXPECT_EQ(HeapCounter::allocs, 0);
}

TEST(QoAtof, ReadsUpToTheFirstNonNumberByte) {
  EXPECT_EQ(qo_atof("3.25"), 3.25);
  EXPECT_EQ(qo_atof("  -2e3abc"), -2000.0);
  EXPECT_EQ(qo_atof("x1"), 0.0);
  EXPECT_EQ(qo_atof("1e999"), DBL_MAX);
}

// Digits of printf's correctly rounded output, trailing zeros removed.
std::string printf_digits(const char *fmt, int prec, double d, int *decpt) {
  char out[2000];
  snprintf(out, sizeof out, fmt, prec, d);
  std::string digits;
  int point = -1;
  const char *p = out;
  if (*p == '-') p++;
  int exp10 = 0;
  for (; *p; p++) {
    if (*p == '.') {
      point = static_cast<int>(digits.size());
    } else if (*p == 'e') {
      exp10 = atoi(p + 1);
      break;
    } else {
      digits += *p;
    }
  }
  if (point < 0) point = static_cast<int>(digits.size());
  size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    *decpt = 0;
    return "";
  }
  digits.erase(0, lead);
  point -= static_cast<int>(lead);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  *decpt = point + exp10;
  return digits;
}

double random_double(std::mt19937_64 &rng) {
  for (;;) {
    double d = from_bits(rng());
    if (std::isfinite(d)) return d;
  }
}

std::string dtoa_string(double d, int mode, int ndigits, int *decpt) {
  char buf[DTOA_BUFF_SIZE];
  int sign;
  char *rve;
  char *r = dtoa(d, mode, ndigits, decpt, &sign, &rve, buf, sizeof buf);
  EXPECT_NE(r, nullptr);
  std::string s(r, rve);
  dtoa_free(r, buf, sizeof buf);
  return s;
}

TEST(Dtoa, ShortestDigitsRoundTripAndAreMinimal) {
  HeapCounter heap;
  std::mt19937_64 rng(11);
  for (int i = 0; i < 100000; i++) {
    double d = std::fabs(random_double(rng));
    if (d == 0) continue;
    int decpt;
    std::string digits = dtoa_string(d, 0, 0, &decpt);
    std::string back = "0." + digits + "e" + std::to_string(decpt);
    ASSERT_EQ(bits_of(strtod(back.c_str(), nullptr)), bits_of(d)) << back;
    int p = 1;
    char tmp[64];
    for (; p < 17; p++) {
      snprintf(tmp, sizeof tmp, "%.*e", p - 1, d);
      if (strtod(tmp, nullptr) == d) break;
    }
    ASSERT_EQ(static_cast<int>(digits.size()), p) << tmp << " vs " << back;
  }
  EXPECT_EQ(HeapCounter::allocs, 0);
}

TEST(Dtoa, FixedModesMatchPrintfRounding) {
  std::mt19937_64 rng(12);
  for (int i = 0; i < 20000; i++) {
    double d = std::fabs(random_double(rng));
    int want_decpt, got_decpt;
    int nd = 1 + static_cast<int>(rng() % 25);
    std::string want = printf_digits("%.*e", nd - 1, d, &want_decpt);
    std::string got = dtoa_string(d, 2, nd, &got_decpt);
    ASSERT_EQ(got, want) << d << " mode 2 ndigits " << nd;
    if (!want.empty()) {
      ASSERT_EQ(got_decpt, want_decpt);
    }

    double f = std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 80));
    int prec = static_cast<int>(rng() % 30);
    want = printf_digits("%.*f", prec, f, &want_decpt);
    got = dtoa_string(f, 3, prec, &got_decpt);
    ASSERT_EQ(got, want) << f << " mode 3 ndigits " << prec;
    if (!want.empty()) {
      ASSERT_EQ(got_decpt, want_decpt);
    }
  }
  int decpt;
  EXPECT_EQ(dtoa_string(0.0, 4, 5, &decpt), "0");
  EXPECT_EQ(decpt, 1);
  EXPECT_EQ(dtoa_string(std::numeric_limits<double>::infinity(), 4, 5, &decpt), "Infinity");
  EXPECT_EQ(decpt, DTOA_OVERFLOW);
}

TEST(Dtoa, DigitsBeyondTheCallersBufferComeFromTheHeap) {
  HeapCounter heap;
  int decpt;
  // Long exact expansions of mode 3 do not fit DTOA_BUFF_SIZE.
  std::string digits = dtoa_string(0.1, 3, 60, &decpt);
  EXPECT_EQ(digits, "1000000000000000055511151231257827021181583404541015625");
  EXPECT_EQ(decpt, 0);
  EXPECT_EQ(HeapCounter::allocs, 1);
  EXPECT_EQ(HeapCounter::frees, 1);

  HeapCounter::fail = true;
  char buf[DTOA_BUFF_SIZE];
  int sign;
  char *rve;
  EXPECT_EQ(dtoa(0.1, 3, 60, &decpt, &sign, &rve, buf, sizeof buf), nullptr);
  // The library's own formatting never needs more than its buffer.
  char out[64];
  bool error = true;
  EXPECT_EQ(qo_fcvt(0.1, 40, out, &error), 42u);
  EXPECT_FALSE(error);
}

TEST(Dtoa, Modes4And5StopAtTheShortestDigits) {
  int decpt;
  EXPECT_EQ(dtoa_string(0.1, 5, 20, &decpt), "1");
  EXPECT_EQ(decpt, 0);
  EXPECT_EQ(dtoa_string(1.0 / 3, 4, 5, &decpt), "33333");
  EXPECT_EQ(dtoa_string(1.0 / 3, 4, 30, &decpt), "3333333333333333");
  EXPECT_EQ(dtoa_string(2.5, 5, 0, &decpt), "2");  // ties to even
  EXPECT_EQ(dtoa_string(0.5, 5, 0, &decpt), "");
  EXPECT_EQ(decpt, 0);
  EXPECT_EQ(dtoa_string(0.51, 5, 0, &decpt), "1");
  EXPECT_EQ(decpt, 1);
  EXPECT_EQ(dtoa_string(0.001, 5, 1, &decpt), "");
  EXPECT_EQ(decpt, -1);
  EXPECT_EQ(dtoa_string(9.96, 4, 2, &decpt), "1");
  EXPECT_EQ(decpt, 2);
}

std::string fcvt(double x, int precision, bool *error) {
  char out[400];
  size_t n = qo_fcvt(x, precision, out, error);
  EXPECT_EQ(n, strlen(out));
  return out;
}

TEST(QoFcvt, FormatsWithExactlyPrecisionDecimals) {
  struct Case {
    double x;
    int precision;
    const char *text;
  } cases[] = {
      {1.5, 3, "1.500"},
      {-1.5, 0, "-2"},
      {2.5, 0, "2"},
      {123.456, 2, "123.46"},
      {0.001, 2, "0.00"},
      {-0.001, 2, "-0.00"},
      {0.005, 2, "0.01"},
      {0.0, 2, "0.00"},
      {-0.0, 1, "-0.0"},
      {0.0, 0, "0"},
      {1e20, 2, "100000000000000000000.00"},
      {0.125, 5, "0.12500"},
      {1234.5, 0, "1234"},
      {0.0123, 3, "0.012"},
      // With no digit to show below 1 the text is "0." (printf writes "0").
      {0.4, 0, "0."},
  };
  for (const Case &c : cases) {
    bool error = true;
    EXPECT_EQ(fcvt(c.x, c.precision, &error), c.text) << c.x << " " << c.precision;
    EXPECT_FALSE(error);
  }
  bool error = false;
  EXPECT_EQ(fcvt(std::numeric_limits<double>::infinity(), 3, &error), "0");
  EXPECT_TRUE(error);
  error = false;
  EXPECT_EQ(fcvt(std::nan(""), 3, &error), "0");
  EXPECT_TRUE(error);
  char out[8];
  EXPECT_EQ(qo_fcvt(-std::numeric_limits<double>::infinity(), 2, out, nullptr), 1u);
}

TEST(QoFcvt, MatchesPrintfWhenFewerThan16Digits) {
  std::mt19937_64 rng(13);
  for (int i = 0; i < 50000; i++) {
    int mag = static_cast<int>(rng() % 25) - 10;
    double x = (static_cast<double>(rng() >> 11) / 9007199254740992.0) * std::pow(10.0, mag);
    if (rng() & 1) x = -x;
    int decpt = mag;  // upper bound of the point position
    int maxprec = 15 - (decpt > 0 ? decpt : 0);
    if (maxprec < 1) continue;
    int prec = 1 + static_cast<int>(rng() % maxprec);
    char want[400];
    snprintf(want, sizeof want, "%.*f", prec, x);
    bool error;
    ASSERT_EQ(fcvt(x, prec, &error), want) << x << " " << prec;
  }
}

TEST(QoFcvtCompact, ShortestTextReadsBack) {
  char out[400];
  bool error = true;
  struct Case {
    double x;
    const char *text;
  } cases[] = {{0.1, "0.1"}, {100.0, "100"},    {-2.5, "-2.5"},
               {0.0, "0"},   {1e-5, "0.00001"}, {123456789.125, "123456789.125"}};
  for (const Case &c : cases) {
    qo_fcvt_compact(c.x, out, &error);
    EXPECT_STREQ(out, c.text);
    EXPECT_FALSE(error);
  }
  std::mt19937_64 rng(14);
  for (int i = 0; i < 50000; i++) {
    // From 0.1 up, 17 decimals hold 17 significant digits.
    double x = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 100) - 56);
    if (x < 0.1) continue;
    if (rng() & 1) x = -x;
    size_t n = qo_fcvt_compact(x, out, &error);
    ASSERT_EQ(n, strlen(out));
    ASSERT_EQ(strtod(out, nullptr), x) << out;
    const char *point = strchr(out, '.');
    if (point) {
      ASSERT_LE(strlen(point + 1), 17u) << out;
    }
  }
  EXPECT_EQ(qo_fcvt_compact(std::nan(""), out, &error), 1u);
  EXPECT_TRUE(error);
}

TEST(QoGcvt, FitsTheWidth) {
  struct Case {
    double x;
    qo_gcvt_arg_type type;
    int width;
    const char *text;
    bool error;
  } cases[] = {
      {123.456, QO_GCVT_ARG_DOUBLE, 20, "123.456", false},
      {0.0001, QO_GCVT_ARG_DOUBLE, 20, "0.0001", false},
      {1e-5, QO_GCVT_ARG_DOUBLE, 20, "0.00001", false},
      {1e-20, QO_GCVT_ARG_DOUBLE, 20, "1e-20", false},
      {1e20, QO_GCVT_ARG_DOUBLE, 25, "1e20", false},
      {1.5e-300, QO_GCVT_ARG_DOUBLE, 20, "1.5e-300", false},
      {1.0 / 3, QO_GCVT_ARG_DOUBLE, 10, "0.33333333", true},
      {-1.0 / 3, QO_GCVT_ARG_DOUBLE, 10, "-0.3333333", true},
      {3.14159265358979, QO_GCVT_ARG_FLOAT, 20, "3.14159", false},
      {1.25e300, QO_GCVT_ARG_DOUBLE, 5, "1e300", true},
      {9.99, QO_GCVT_ARG_DOUBLE, 3, "10", true},
      {123456.0, QO_GCVT_ARG_DOUBLE, 3, "1e5", true},
      {0.0, QO_GCVT_ARG_DOUBLE, 5, "0", false},
      {-0.0, QO_GCVT_ARG_DOUBLE, 5, "-0", false},
      {1e300, QO_GCVT_ARG_DOUBLE, 3, "0", true},
  };
  for (const Case &c : cases) {
    char out[64];
    bool error = !c.error;
    size_t n = qo_gcvt(c.x, c.type, c.width, out, &error);
    EXPECT_STREQ(out, c.text) << c.x << " width " << c.width;
    EXPECT_EQ(n, strlen(out));
    EXPECT_LE(n, static_cast<size_t>(c.width));
    EXPECT_EQ(error, c.error) << c.x;
  }
  char out[8];
  bool error = false;
  EXPECT_EQ(qo_gcvt(std::numeric_limits<double>::infinity(), QO_GCVT_ARG_DOUBLE, 5, out, &error),
            1u);
  EXPECT_STREQ(out, "0");
  EXPECT_TRUE(error);
}

TEST(QoGcvt, FloatsMatchPrintfG) {
  std::mt19937_64 rng(15);
  for (int i = 0; i < 20000; i++) {
    double x = std::exp(std::ldexp(static_cast<double>(rng() >> 11), -53) * 22.0 - 9.2);
    if (x < 1e-4 || x > 9e5) continue;
    char want[64], got[64];
    snprintf(want, sizeof want, "%g", x);
    bool error;
    qo_gcvt(x, QO_GCVT_ARG_FLOAT, 20, got, &error);
    ASSERT_STREQ(got, want) << x;
  }
  // Any width: the text fits; with room for 17 digits in either form and
  // nothing dropped it reads back as x.
  for (int i = 0; i < 20000; i++) {
    double x = random_double(rng);
    int width = 8 + static_cast<int>(rng() % 20);
    char got[64];
    bool error;
    size_t n = qo_gcvt(x, QO_GCVT_ARG_DOUBLE, width, got, &error);
    ASSERT_LE(n, static_cast<size_t>(width)) << got;
    double back = strtod(got, nullptr);
    if (!error && width >= 24) {
      ASSERT_EQ(back, x) << got;
    }
  }
}

}  // namespace

}  // namespace hostlib_dtoa_test
