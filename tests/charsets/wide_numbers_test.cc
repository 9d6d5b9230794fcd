// Number parsing and formatting in ucs2, utf16, utf16le and utf32. Every table runs over the
// four sets' general records, its texts made by the test's own encoders (utf16: surrogate
// pairs; utf32: big-endian units; ucs2: 16-bit units). Values
// are checked against the limits worked out by hand, against the single-byte parsers on the
// ASCII form of the same text, and against the C library's strtod.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "charsets/unicode.h"
#include "hostlib/dtoa.h"
#include "hostlib/int_conv.h"

namespace charsets_wide_numbers_test {

namespace {

// ---- the test's encoders -----------------------------------------------------------------------

enum class Kind { kUcs2, kUtf16, kUtf16le, kUtf32 };

void put16(Kind kind, uint v, std::string *out) {
  if (kind == Kind::kUtf16le) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>(v >> 8));
  } else {
    out->push_back(static_cast<char>(v >> 8));
    out->push_back(static_cast<char>(v & 0xFF));
  }
}

template <Kind K>
int test_wc_mb(const CHARSET_INFO *, qo_wc_t wc, uchar *s, uchar *e) {
  std::string out;
  if (K == Kind::kUtf32) {
    if (wc > 0x10FFFF || (wc >= 0xD800 && wc <= 0xDFFF)) return QO_CS_ILUNI;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(wc >> shift));
  } else if (wc < 0x10000) {
    if (K != Kind::kUcs2 && wc >= 0xD800 && wc <= 0xDFFF) return QO_CS_ILUNI;
    put16(K, static_cast<uint>(wc), &out);
  } else {
    if (K == Kind::kUcs2 || wc > 0x10FFFF) return QO_CS_ILUNI;
    put16(K, static_cast<uint>(0xD800 + ((wc - 0x10000) >> 10)), &out);
    put16(K, static_cast<uint>(0xDC00 + ((wc - 0x10000) & 0x3FF)), &out);
  }
  if (static_cast<size_t>(e - s) < out.size()) return QO_CS_TOOSMALLN(static_cast<int>(out.size()));
  memcpy(s, out.data(), out.size());
  return static_cast<int>(out.size());
}

struct WideSet {
  const char *name;
  Kind kind;
  const CHARSET_INFO *cs;
  size_t unit;  // bytes of an ASCII character
};

const WideSet kSets[] = {
    {"ucs2", Kind::kUcs2, &qo_charset_ucs2_general_ci, 2},
    {"utf16", Kind::kUtf16, &qo_charset_utf16_general_ci, 2},
    {"utf16le", Kind::kUtf16le, &qo_charset_utf16le_general_ci, 2},
    {"utf32", Kind::kUtf32, &qo_charset_utf32_general_ci, 4},
};

// The text in the set, or false when one of its characters has no encoding there.
bool encode(const WideSet &set, const std::u32string &text, std::string *out) {
  out->clear();
  uchar buf[8];
  for (char32_t c : text) {
    int n = (set.kind == Kind::kUcs2      ? test_wc_mb<Kind::kUcs2>
             : set.kind == Kind::kUtf16   ? test_wc_mb<Kind::kUtf16>
             : set.kind == Kind::kUtf16le ? test_wc_mb<Kind::kUtf16le>
                                          : test_wc_mb<Kind::kUtf32>)(set.cs, c, buf, buf + 8);
    if (n <= 0) return false;
    out->append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
  }
  return true;
}

std::string encode_ascii(const WideSet &set, const std::string &ascii) {
  std::string out;
  EXPECT_TRUE(encode(set, std::u32string(ascii.begin(), ascii.end()), &out));
  return out;
}

// Byte length of the first nchars characters of text in the set.
size_t prefix_bytes(const WideSet &set, const std::u32string &text, size_t nchars) {
  std::string out;
  EXPECT_TRUE(encode(set, text.substr(0, nchars), &out));
  return out.size();
}

// An illegal sequence of the set, or "" for ucs2 and utf32, whose decoders take any unit.
std::string illegal_bytes(const WideSet &set) {
  switch (set.kind) {
    case Kind::kUtf16:
      return std::string("\xDC\x00", 2);  // a lone low surrogate
    case Kind::kUtf16le:
      return std::string("\x00\xDC", 2);
    default:
      return "";
  }
}

// ---- radix parsers
// --------------------------------------------------------------------------------

enum class Radix { kL, kUL, kLL, kULL };

ulonglong call_radix(Radix fn, const CHARSET_INFO *cs, const char *s, size_t len, int base,
                     const char **end, int *err) {
  switch (fn) {
    case Radix::kL:
      return static_cast<ulonglong>(
          static_cast<longlong>(qo_strntol_mb2_or_mb4(cs, s, len, base, end, err)));
    case Radix::kUL:
      return qo_strntoul_mb2_or_mb4(cs, s, len, base, end, err);
    case Radix::kLL:
      return static_cast<ulonglong>(qo_strntoll_mb2_or_mb4(cs, s, len, base, end, err));
    case Radix::kULL:
      return qo_strntoull_mb2_or_mb4(cs, s, len, base, end, err);
  }
  return 0;
}

ulonglong call_radix_8bit(Radix fn, const char *s, size_t len, int base, const char **end,
                          int *err) {
  const CHARSET_INFO *cs = &qo_charset_latin1;
  switch (fn) {
    case Radix::kL:
      return static_cast<ulonglong>(
          static_cast<longlong>(qo_strntol_8bit(cs, s, len, base, end, err)));
    case Radix::kUL:
      return qo_strntoul_8bit(cs, s, len, base, end, err);
    case Radix::kLL:
      return static_cast<ulonglong>(qo_strntoll_8bit(cs, s, len, base, end, err));
    case Radix::kULL:
      return qo_strntoull_8bit(cs, s, len, base, end, err);
  }
  return 0;
}

constexpr ulonglong bits(longlong v) {
  return static_cast<ulonglong>(v);
}

struct RadixCase {
  Radix fn;
  std::u32string text;
  int base;
  ulonglong value;
  int err;
  size_t end_chars;  // characters before *endptr
};

TEST(WideRadixParsers, Table) {
  const RadixCase cases[] = {
      // Spaces, tabs and any mixture of signs before the digits.
      {Radix::kL, U"  -12", 10, bits(-12), 0, 5},
      {Radix::kL, U"--12", 10, 12, 0, 4},
      {Radix::kL, U"\t+-+5", 10, bits(-5), 0, 5},
      {Radix::kL, U" x", 10, 0, 33, 1},
      {Radix::kL, U"", 10, 0, 33, 0},
      {Radix::kL, U" -  ", 10, 0, 33, 4},  // the text ends among the signs
      {Radix::kL, U"12abc", 10, 12, 0, 2},
      {Radix::kL, U"12 3", 10, 12, 0, 2},
      // Digits only of ASCII: full-width and Arabic-Indic digits are not digits.
      {Radix::kL, U"\uFF11\uFF12", 10, 0, 33, 0},
      {Radix::kL, U"7\u0663", 10, 7, 0, 1},
      {Radix::kL, U"12\U0001F600", 10, 12, 0, 2},
      // Bases: letters of either case; a digit not below the base stays unread.
      {Radix::kL, U"ff", 16, 255, 0, 2},
      {Radix::kL, U"FFg", 16, 255, 0, 2},
      {Radix::kL, U"zZ", 36, 1295, 0, 2},
      {Radix::kL, U"1012", 2, 5, 0, 3},
      {Radix::kL, U"9", 8, 0, 33, 0},
      // The project checks the base.
      {Radix::kL, U"12", 1, 0, 33, 0},
      {Radix::kL, U"12", 37, 0, 33, 0},
      {Radix::kULL, U"12", 0, 0, 33, 0},
      // strntol limits.
      {Radix::kL, U"2147483647", 10, 2147483647, 0, 10},
      {Radix::kL, U"2147483648", 10, 2147483647, 34, 10},
      {Radix::kL, U"-2147483648", 10, bits(INT32_MIN), 0, 11},
      {Radix::kL, U"-2147483649", 10, bits(INT32_MIN), 34, 11},
      {Radix::kL, U"4294967296", 10, 2147483647, 34, 10},
      {Radix::kL, U"-7fffffff", 16, bits(-2147483647), 0, 9},
      {Radix::kL, U"80000000", 16, 2147483647, 34, 8},
      // strntoul limits; a negative value is negated in unsigned long.
      {Radix::kUL, U"4294967295", 10, 4294967295u, 0, 10},
      {Radix::kUL, U"4294967296", 10, 4294967295u, 34, 10},
      {Radix::kUL, U"-1", 10, ULONG_MAX, 0, 2},
      {Radix::kUL, U"-4294967295", 10, 18446744069414584321ull, 0, 11},
      {Radix::kUL, U"-4294967296", 10, 4294967295u, 34, 11},
      {Radix::kUL, U"ffffffff", 16, 4294967295u, 0, 8},
      {Radix::kUL, U"100000000", 16, 4294967295u, 34, 9},
      {Radix::kUL, U"11111111111111111111111111111111", 2, 4294967295u, 0, 32},
      {Radix::kUL, U"111111111111111111111111111111111", 2, 4294967295u, 34, 33},
      // strntoll limits.
      {Radix::kLL, U"9223372036854775807", 10, bits(LLONG_MAX), 0, 19},
      {Radix::kLL, U"9223372036854775808", 10, bits(LLONG_MAX), 34, 19},
      {Radix::kLL, U"-9223372036854775808", 10, bits(LLONG_MIN), 0, 20},
      {Radix::kLL, U"-9223372036854775809", 10, bits(LLONG_MIN), 34, 20},
      {Radix::kLL, U"-18446744073709551616", 10, bits(LLONG_MIN), 34, 21},
      {Radix::kLL, U"1y2p0ij32e8e8", 36, bits(LLONG_MAX), 34, 13},
      {Radix::kLL, U"-1y2p0ij32e8e8", 36, bits(LLONG_MIN), 0, 14},
      // strntoull limits; digits after an overflow are still consumed.
      {Radix::kULL, U"18446744073709551615", 10, ULLONG_MAX, 0, 20},
      {Radix::kULL, U"18446744073709551616", 10, ULLONG_MAX, 34, 20},
      {Radix::kULL, U"99999999999999999999999x", 10, ULLONG_MAX, 34, 23},
      {Radix::kULL, U"-1", 10, ULLONG_MAX, 0, 2},
      {Radix::kULL, U"-18446744073709551615", 10, 1, 0, 21},
      {Radix::kULL, U"ffffffffffffffff", 16, ULLONG_MAX, 0, 16},
      {Radix::kULL, U"3w5e11264sgsf", 36, ULLONG_MAX, 0, 13},
      {Radix::kULL, U"3w5e11264sgsg", 36, ULLONG_MAX, 34, 13},
  };
  for (const WideSet &set : kSets) {
    for (const RadixCase &c : cases) {
      std::string text;
      if (!encode(set, c.text, &text)) continue;  // not in the set (ucs2 and U+1F600)
      SCOPED_TRACE(testing::Message() << set.name << " base " << c.base << " fn "
                                      << static_cast<int>(c.fn) << " text #" << (&c - cases));
      const char *end = nullptr;
      int err = -7;
      ulonglong v = call_radix(c.fn, set.cs, text.data(), text.size(), c.base, &end, &err);
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(err, c.err);
      EXPECT_EQ(end - text.data(), static_cast<ptrdiff_t>(prefix_bytes(set, c.text, c.end_chars)));
    }
  }
}

// Illegal bytes stop the parse with EILSEQ and result 0, wherever they appear before the end
// of the digits; a character cut by the end of the text just ends the number.
TEST(WideRadixParsers, IllegalAndCutSequences) {
  for (const WideSet &set : kSets) {
    SCOPED_TRACE(set.name);
    const std::string bad = illegal_bytes(set);
    for (Radix fn : {Radix::kL, Radix::kUL, Radix::kLL, Radix::kULL}) {
      const char *end;
      int err;
      if (!bad.empty()) {
        for (const char *prefix : {"", " -", "12"}) {
          std::string text = encode_ascii(set, prefix) + bad + encode_ascii(set, "3");
          EXPECT_EQ(call_radix(fn, set.cs, text.data(), text.size(), 10, &end, &err), 0u);
          EXPECT_EQ(err, EILSEQ);
          EXPECT_EQ(err, 84);
          EXPECT_EQ(static_cast<size_t>(end - text.data()), strlen(prefix) * set.unit);
        }
      }
      // "12" and a stray byte, and "12" and the first unit of a pair cut by the end.
      std::string cut = encode_ascii(set, "12") + std::string("\x00", 1);
      EXPECT_EQ(call_radix(fn, set.cs, cut.data(), cut.size(), 10, &end, &err), 12u);
      EXPECT_EQ(err, 0);
      EXPECT_EQ(static_cast<size_t>(end - cut.data()), 2 * set.unit);
      if (set.kind == Kind::kUtf16 || set.kind == Kind::kUtf16le) {
        std::string pair_cut = encode_ascii(set, "12");
        put16(set.kind, 0xD83D, &pair_cut);
        EXPECT_EQ(call_radix(fn, set.cs, pair_cut.data(), pair_cut.size(), 10, &end, &err), 12u);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(end - pair_cut.data(), 4);
      }
    }
    // ucs2 takes a lone surrogate and utf32 any unit as a character: here simply not a digit.
    if (bad.empty()) {
      std::string text =
          set.kind == Kind::kUcs2 ? std::string("\xDC\x00", 2) : std::string("\x00\x11\x00\x30", 4);
      const char *end;
      int err;
      EXPECT_EQ(qo_strntol_mb2_or_mb4(set.cs, text.data(), text.size(), 10, &end, &err), 0);
      EXPECT_EQ(err, 33);
    }
  }
}

// Magnitudes within a few units of every limit, in several bases and both signs, against the
// limits worked out from the exact value.
TEST(WideRadixParsers, OverflowBoundaries) {
  using u128 = unsigned __int128;
  auto to_base = [](u128 v, int base) {
    std::string s;
    do {
      s.insert(s.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[static_cast<int>(v % base)]);
      v /= base;
    } while (v != 0);
    return s;
  };
  const u128 kU32 = 0xFFFFFFFFu, kU64 = ~0ULL;
  const u128 centres[] = {kU32 / 2, kU32 / 2 + 1, kU32, kU64 / 2, kU64 / 2 + 1, kU64};
  for (const WideSet &set : kSets) {
    SCOPED_TRACE(set.name);
    for (int base : {2, 7, 10, 16, 36}) {
      for (u128 centre : centres) {
        for (int delta = -3; delta <= 3; delta++) {
          const u128 mag = centre + delta;
          for (bool neg : {false, true}) {
            const std::string ascii = (neg ? "-" : "") + to_base(mag, base);
            const std::string text = encode_ascii(set, ascii);
            SCOPED_TRACE(ascii + " base " + std::to_string(base));
            const char *end;
            int err;
            // strntol
            longlong l = qo_strntol_mb2_or_mb4(set.cs, text.data(), text.size(), base, &end, &err);
            if (neg ? mag > 2147483648u : mag > 2147483647u) {
              EXPECT_EQ(err, 34);
              EXPECT_EQ(l, neg ? INT32_MIN : INT32_MAX);
            } else {
              EXPECT_EQ(err, 0);
              EXPECT_EQ(l, neg ? -static_cast<longlong>(mag) : static_cast<longlong>(mag));
            }
            EXPECT_EQ(static_cast<size_t>(end - text.data()), text.size());
            // strntoul
            ulong ul = qo_strntoul_mb2_or_mb4(set.cs, text.data(), text.size(), base, &end, &err);
            if (mag > kU32) {
              EXPECT_EQ(err, 34);
              EXPECT_EQ(ul, 4294967295u);
            } else {
              EXPECT_EQ(err, 0);
              EXPECT_EQ(ul, neg ? 0 - static_cast<ulong>(mag) : static_cast<ulong>(mag));
            }
            // strntoll
            longlong ll =
                qo_strntoll_mb2_or_mb4(set.cs, text.data(), text.size(), base, &end, &err);
            if (neg ? mag > (kU64 / 2 + 1) : mag > kU64 / 2) {
              EXPECT_EQ(err, 34);
              EXPECT_EQ(ll, neg ? LLONG_MIN : LLONG_MAX);
            } else {
              EXPECT_EQ(err, 0);
              EXPECT_EQ(ll, static_cast<longlong>(neg ? 0 - static_cast<ulonglong>(mag)
                                                      : static_cast<ulonglong>(mag)));
            }
            // strntoull
            ulonglong ull =
                qo_strntoull_mb2_or_mb4(set.cs, text.data(), text.size(), base, &end, &err);
            if (mag > kU64) {
              EXPECT_EQ(err, 34);
              EXPECT_EQ(ull, ULLONG_MAX);
            } else {
              EXPECT_EQ(err, 0);
              EXPECT_EQ(ull, neg ? 0 - static_cast<ulonglong>(mag) : static_cast<ulonglong>(mag));
            }
            EXPECT_EQ(static_cast<size_t>(end - text.data()), text.size());
          }
        }
      }
    }
  }
}

// Generated texts with at most one sign: the wide parsers agree with the single-byte ones on
// the ASCII form, except that without digits the single-byte ones point back at the start.
TEST(WideRadixParsers, AgreeWithSingleByteParsers) {
  std::mt19937 rng(12345);
  auto pick = [&](const char *from) { return from[rng() % strlen(from)]; };
  const int kBases[] = {2, 8, 10, 16, 36};
  for (int round = 0; round < 3000; round++) {
    std::string ascii;
    for (int n = rng() % 3; n > 0; n--) ascii += pick(" \t");
    if (rng() % 2) ascii += pick("+-");
    int digits = static_cast<int>(rng() % 25);
    for (int n = 0; n < digits; n++) ascii += pick("0123456789aAzZfF");
    if (rng() % 2) ascii += pick(".x!- 7");
    const int base = rng() % 4 == 0 ? static_cast<int>(2 + rng() % 35) : kBases[rng() % 5];
    for (Radix fn : {Radix::kL, Radix::kUL, Radix::kLL, Radix::kULL}) {
      const char *end8;
      int err8;
      ulonglong v8 = call_radix_8bit(fn, ascii.data(), ascii.size(), base, &end8, &err8);
      for (const WideSet &set : kSets) {
        SCOPED_TRACE(testing::Message() << set.name << " [" << ascii << "] base " << base << " fn "
                                        << static_cast<int>(fn));
        const std::string text = encode_ascii(set, ascii);
        const char *end;
        int err;
        ulonglong v = call_radix(fn, set.cs, text.data(), text.size(), base, &end, &err);
        EXPECT_EQ(v, v8);
        EXPECT_EQ(err, err8);
        if (err8 != QO_ERRNO_EDOM) {
          EXPECT_EQ(static_cast<size_t>(end - text.data()),
                    static_cast<size_t>(end8 - ascii.data()) * set.unit);
        }
      }
    }
  }
}

// ---- the fast decimal parser ------------------------------------------------------------------

longlong call_strtoll10(const WideSet &set, const char *s, const char **end, int *err) {
  return set.kind == Kind::kUtf32 ? qo_strtoll10_utf32(set.cs, s, end, err)
                                  : qo_strtoll10_mb2(set.cs, s, end, err);
}

struct Strtoll10Case {
  const char *text;
  ulonglong value;
  int error;
  size_t end_chars;
};

TEST(WideStrtoll10, Table) {
  const Strtoll10Case cases[] = {
      {"18446744073709551615", ULLONG_MAX, 0, 20},
      {"18446744073709551616", ULLONG_MAX, 34, 20},
      {"18446744073709551700", ULLONG_MAX, 34, 20},
      {"99999999999999999999", ULLONG_MAX, 34, 20},
      {"123456789012345678901", ULLONG_MAX, 34, 20},  // a 21st digit
      {"9999999999999999999", 9999999999999999999ull, 0, 19},
      {"10000000000000000000", 10000000000000000000ull, 0, 20},
      {"-9223372036854775808", bits(LLONG_MIN), -1, 20},
      {"-9223372036854775807", bits(-LLONG_MAX), -1, 20},
      {"-9223372036854775809", bits(LLONG_MIN), 34, 20},
      {"-10000000000000000000", bits(LLONG_MIN), 34, 21},
      {"-99999999999999999999x", bits(LLONG_MIN), 34, 21},
      {"000", 0, 0, 3},
      {"-000", 0, -1, 4},
      {"0000000000000000000000000042", 42, 0, 28},
      {"00018446744073709551615", ULLONG_MAX, 0, 23},
      {"007x", 7, 0, 3},
      {"00x", 0, 0, 2},
      {"  +42x", 42, 0, 5},
      {"\t-7", bits(-7), -1, 3},
      {"123456789", 123456789, 0, 9},
      {"1234567890", 1234567890, 0, 10},
      {"123456789012345678", 123456789012345678ull, 0, 18},
      {"1000000000000000000", 1000000000000000000ull, 0, 19},
      {"12.5", 12, 0, 2},
      // No conversion: the end pointer goes back to the start.
      {" ", 0, 33, 0},
      {"", 0, 33, 0},
      {"-", 0, 33, 0},
      {"+", 0, 33, 0},
      {" -x", 0, 33, 0},
      {"x1", 0, 33, 0},
      {"--1", 0, 33, 0},
  };
  for (const WideSet &set : kSets) {
    for (const Strtoll10Case &c : cases) {
      SCOPED_TRACE(testing::Message() << set.name << " [" << c.text << "]");
      const std::string text = encode_ascii(set, c.text);
      const char *end = text.data() + text.size();
      int error = 99;
      longlong v = call_strtoll10(set, text.data(), &end, &error);
      EXPECT_EQ(static_cast<ulonglong>(v), c.value);
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(static_cast<size_t>(end - text.data()), c.end_chars * set.unit);
    }
  }
}

TEST(WideStrtoll10, EndOfText) {
  for (const WideSet &set : kSets) {
    SCOPED_TRACE(set.name);
    const std::string text = encode_ascii(set, "1234");
    int error;
    // The given end bounds the number, rounded down to whole units.
    const char *end = text.data() + 2 * set.unit + 1;
    EXPECT_EQ(call_strtoll10(set, text.data(), &end, &error), 12);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(end, text.data() + 2 * set.unit);
    end = text.data() + set.unit - 1;
    EXPECT_EQ(call_strtoll10(set, text.data(), &end, &error), 0);
    EXPECT_EQ(error, 33);
    EXPECT_EQ(end, text.data());
    // Zeros up to the end.
    const std::string zeros = encode_ascii(set, "0012");
    end = zeros.data() + 2 * set.unit;
    EXPECT_EQ(call_strtoll10(set, zeros.data(), &end, &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(end, zeros.data() + 2 * set.unit);
    // Without an end pointer nothing is converted.
    EXPECT_EQ(call_strtoll10(set, text.data(), nullptr, &error), 0);
    EXPECT_EQ(error, 33);
  }
  // utf32: a unit with a non-zero high byte is not a character, even when its low byte is a
  // digit; so it ends the number.
  std::string text = encode_ascii(kSets[3], "12") + std::string("\x00\x01\x00\x33", 4);
  const char *end = text.data() + text.size();
  int error;
  EXPECT_EQ(qo_strtoll10_utf32(kSets[3].cs, text.data(), &end, &error), 12);
  EXPECT_EQ(end - text.data(), 8);
  // utf16: an illegal sequence ends the number too.
  text = encode_ascii(kSets[1], "12") + illegal_bytes(kSets[1]);
  end = text.data() + text.size();
  EXPECT_EQ(qo_strtoll10_mb2(kSets[1].cs, text.data(), &end, &error), 12);
  EXPECT_EQ(end - text.data(), 4);
}

// Generated texts against the library's single-byte parser on the ASCII form.
TEST(WideStrtoll10, AgreesWithSingleByteParser) {
  std::mt19937 rng(777);
  auto pick = [&](const char *from) { return from[rng() % strlen(from)]; };
  const char *kEdges[] = {"18446744073709551615", "18446744073709551616", "9223372036854775808",
                          "9223372036854775807",  "9223372036854775809",  "18446744073709551599"};
  for (int round = 0; round < 4000; round++) {
    std::string ascii;
    for (int n = rng() % 3; n > 0; n--) ascii += pick(" \t");
    if (rng() % 3 == 0) ascii += pick("+-");
    for (int n = rng() % 4 == 0 ? static_cast<int>(rng() % 5) : 0; n > 0; n--) ascii += '0';
    if (rng() % 4 == 0) {
      std::string edge = kEdges[rng() % 6];
      edge[edge.size() - 1 - rng() % 3] = pick("0123456789");
      ascii += edge;
    } else {
      for (int n = static_cast<int>(rng() % 23); n > 0; n--) ascii += pick("0123456789");
    }
    if (rng() % 2) ascii += pick("x. 5-");
    const char *end8 = ascii.data() + ascii.size();
    int err8;
    longlong v8 = qo_strtoll10(ascii.data(), &end8, &err8);
    for (const WideSet &set : kSets) {
      SCOPED_TRACE(testing::Message() << set.name << " [" << ascii << "]");
      const std::string text = encode_ascii(set, ascii);
      const char *end = text.data() + text.size();
      int err;
      longlong v = call_strtoll10(set, text.data(), &end, &err);
      EXPECT_EQ(v, v8);
      EXPECT_EQ(err, err8);
      EXPECT_EQ(static_cast<size_t>(end - text.data()),
                static_cast<size_t>(end8 - ascii.data()) * set.unit);
    }
  }
}

// ---- the parsers through an ASCII copy --------------------------------------------------------

TEST(WideCopyParsers, Table) {
  struct Case {
    std::u32string text;
    int unsigned_flag;
    ulonglong rnd;
    int rnd_err;
    double dbl;
    size_t end_chars;  // of both
  };
  const Case cases[] = {
      {U"1.5e3x", 0, 1500, 0, 1500.0, 5},
      {U"  12.5", 1, 13, 0, 12.5, 6},
      {U"-12.4", 0, bits(-12), 0, -12.4, 5},
      {U"-1", 1, 0, 34, -1.0, 2},
      {U"1E2", 0, 100, 0, 100.0, 3},
      {U"2.5e-1f", 0, 0, 0, 0.25, 6},  // "f" (U+0066) is past the copied range
      {U"7\u0000"
       U"8",
       0, 7, 0, 7.0, 1},
      {U"3\U0001F600", 0, 3, 0, 3.0, 1},
      {U"99999999999999999999", 1, ULLONG_MAX, 34, 1e20, 20},
      {U"9223372036854775808", 0, bits(LLONG_MAX), 34, 9223372036854775808.0, 19},
  };
  for (const WideSet &set : kSets) {
    for (const Case &c : cases) {
      std::string text;
      if (!encode(set, c.text, &text)) continue;
      SCOPED_TRACE(testing::Message() << set.name << " case #" << (&c - cases));
      const char *end;
      int err = -5;
      EXPECT_EQ(qo_strntoull10rnd_mb2_or_mb4(set.cs, text.data(), text.size(), c.unsigned_flag,
                                             &end, &err),
                c.rnd);
      EXPECT_EQ(err, c.rnd_err);
      EXPECT_EQ(static_cast<size_t>(end - text.data()), c.end_chars * set.unit);
      err = -5;
      EXPECT_EQ(qo_strntod_mb2_or_mb4(set.cs, text.data(), text.size(), &end, &err), c.dbl);
      EXPECT_EQ(err, 0);
      EXPECT_EQ(static_cast<size_t>(end - text.data()), c.end_chars * set.unit);
    }
    // No number: 33 from the rounding parser; strtod reads nothing and reports nothing.
    const std::string none = encode_ascii(set, "abc");
    const char *end;
    int err;
    EXPECT_EQ(qo_strntoull10rnd_mb2_or_mb4(set.cs, none.data(), none.size(), 0, &end, &err), 0u);
    EXPECT_EQ(err, 33);
    EXPECT_EQ(end, none.data());
    EXPECT_EQ(qo_strntod_mb2_or_mb4(set.cs, none.data(), none.size(), &end, &err), 0.0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(end, none.data());
    // An illegal sequence ends the copy.
    if (!illegal_bytes(set).empty()) {
      const std::string bad =
          encode_ascii(set, "4.5") + illegal_bytes(set) + encode_ascii(set, "6");
      EXPECT_EQ(qo_strntod_mb2_or_mb4(set.cs, bad.data(), bad.size(), &end, &err), 4.5);
      EXPECT_EQ(end, bad.data() + 3 * set.unit);
      EXPECT_EQ(qo_strntoull10rnd_mb2_or_mb4(set.cs, bad.data(), bad.size(), 0, &end, &err), 5u);
      EXPECT_EQ(end, bad.data() + 3 * set.unit);
    }
  }
}

// Numbers longer than the stack copy are converted whole, not cut at 255 bytes.
TEST(WideCopyParsers, LongNumbers) {
  for (const WideSet &set : kSets) {
    SCOPED_TRACE(set.name);
    // 300 digits: 298 zeros, then "1.5", then a stop character.
    std::string ascii = std::string(298, '0') + "1.5";
    ASSERT_EQ(ascii.size(), 301u);
    std::string text = encode_ascii(set, ascii + "x");
    const char *end;
    int err;
    EXPECT_EQ(qo_strntod_mb2_or_mb4(set.cs, text.data(), text.size(), &end, &err), 1.5);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(static_cast<size_t>(end - text.data()), 301 * set.unit);
    EXPECT_EQ(qo_strntoull10rnd_mb2_or_mb4(set.cs, text.data(), text.size(), 1, &end, &err), 2u);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(static_cast<size_t>(end - text.data()), 301 * set.unit);

    // The copy boundary: runs of 255 to 258 characters.
    for (size_t n = 255; n <= 258; n++) {
      std::string digits = std::string(n - 2, '0') + "42";
      std::string t = encode_ascii(set, digits);
      EXPECT_EQ(qo_strntoull10rnd_mb2_or_mb4(set.cs, t.data(), t.size(), 0, &end, &err), 42u);
      EXPECT_EQ(err, 0);
      EXPECT_EQ(static_cast<size_t>(end - t.data()), t.size());
      EXPECT_EQ(qo_strntod_mb2_or_mb4(set.cs, t.data(), t.size(), &end, &err), 42.0);
      EXPECT_EQ(static_cast<size_t>(end - t.data()), t.size());
    }

    // 300 significant digits: too big for 64 bits, not the value of its first 127 digits.
    std::string big = encode_ascii(set, "1" + std::string(299, '0'));
    EXPECT_EQ(qo_strntoull10rnd_mb2_or_mb4(set.cs, big.data(), big.size(), 1, &end, &err),
              ULLONG_MAX);
    EXPECT_EQ(err, 34);
    EXPECT_EQ(end, big.data() + big.size());
    EXPECT_EQ(qo_strntod_mb2_or_mb4(set.cs, big.data(), big.size(), &end, &err), 1e299);
    EXPECT_EQ(end, big.data() + big.size());
    // A long fraction: the exponent after it still counts.
    std::string frac = encode_ascii(set, "0." + std::string(280, '0') + "1e285");
    EXPECT_EQ(qo_strntoull10rnd_mb2_or_mb4(set.cs, frac.data(), frac.size(), 1, &end, &err),
              10000u);
    EXPECT_EQ(end, frac.data() + frac.size());
    EXPECT_DOUBLE_EQ(qo_strntod_mb2_or_mb4(set.cs, frac.data(), frac.size(), &end, &err), 1e4);
  }
}

// Generated decimal texts against the single-byte rounding parser and the C library's strtod.
TEST(WideCopyParsers, AgreeWithSingleByteAndStrtod) {
  std::mt19937 rng(4242);
  auto pick = [&](const char *from) { return from[rng() % strlen(from)]; };
  for (int round = 0; round < 3000; round++) {
    std::string ascii;
    for (int n = rng() % 3; n > 0; n--) ascii += ' ';
    if (rng() % 2) ascii += pick("+-");
    for (int n = static_cast<int>(rng() % 21); n > 0; n--) ascii += pick("0123456789");
    if (rng() % 2) {
      ascii += '.';
      for (int n = static_cast<int>(rng() % 6); n > 0; n--) ascii += pick("0123456789");
    }
    if (rng() % 3 == 0) {
      ascii += pick("eE");
      if (rng() % 2) ascii += pick("+-");
      for (int n = static_cast<int>(rng() % 3); n > 0; n--) ascii += pick("0123456789");
    }
    if (rng() % 2) ascii += pick("z.e# ");
    const int unsigned_flag = static_cast<int>(rng() % 2);

    const char *end8;
    int err8;
    ulonglong r8 = qo_strntoull10rnd_8bit(&qo_charset_latin1, ascii.data(), ascii.size(),
                                          unsigned_flag, &end8, &err8);
    char *cend;
    errno = 0;
    double d = strtod(ascii.c_str(), &cend);
    for (const WideSet &set : kSets) {
      SCOPED_TRACE(testing::Message() << set.name << " [" << ascii << "]");
      const std::string text = encode_ascii(set, ascii);
      const char *end;
      int err;
      EXPECT_EQ(
          qo_strntoull10rnd_mb2_or_mb4(set.cs, text.data(), text.size(), unsigned_flag, &end, &err),
          r8);
      EXPECT_EQ(err, err8);
      EXPECT_EQ(static_cast<size_t>(end - text.data()),
                static_cast<size_t>(end8 - ascii.data()) * set.unit);
      double w = qo_strntod_mb2_or_mb4(set.cs, text.data(), text.size(), &end, &err);
      EXPECT_EQ(w, d);
      EXPECT_EQ(err, 0);
      EXPECT_EQ(static_cast<size_t>(end - text.data()),
                static_cast<size_t>(cend - ascii.c_str()) * set.unit);
    }
  }
}

// ---- integers to text -------------------------------------------------------------------------

TEST(WideIntegerToText, Table) {
  struct Case {
    bool wide;  // the 64-bit function
    longlong value;
    int radix;
    size_t room_chars;  // room in characters; the test also tries one byte less than that
    const char *expect;
  };
  const Case cases[] = {
      {true, LLONG_MIN, -10, 30, "-9223372036854775808"},
      {true, LLONG_MIN, 10, 30, "9223372036854775808"},
      {true, LLONG_MIN, -10, 5, "-9223"},
      {true, -1, 10, 30, "18446744073709551615"},
      {true, -1, -10, 30, "-1"},
      {true, LLONG_MAX, -10, 30, "9223372036854775807"},
      {true, 0, -10, 30, "0"},
      {true, 0, 10, 1, "0"},
      {true, 12345, 10, 3, "123"},
      {true, 7, -10, 0, ""},
      {false, LONG_MIN, -10, 30, "-9223372036854775808"},
      {false, LONG_MIN, 10, 30, "9223372036854775808"},
      {false, -42, -10, 30, "-42"},
      {false, -42, -10, 1, "-"},
      {false, 42, -10, 30, "42"},
      {false, 0, 10, 30, "0"},
  };
  for (const WideSet &set : kSets) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << set.name << " case #" << (&c - cases));
      const std::string expect = encode_ascii(set, c.expect);
      for (size_t cut : {0, 1}) {
        size_t room = c.room_chars * set.unit;
        if (cut > room) continue;
        room -= cut;
        std::string buf(room + 8, '\x7E');
        size_t n = c.wide ? qo_ll10tostr_mb2_or_mb4(set.cs, buf.data(), room, c.radix, c.value)
                          : qo_l10tostr_mb2_or_mb4(set.cs, buf.data(), room, c.radix,
                                                   static_cast<long>(c.value));
        // One byte less than a whole character drops the last character.
        const size_t want = cut == 0 || expect.empty()
                                ? expect.size()
                                : std::min(expect.size(), room / set.unit * set.unit);
        EXPECT_EQ(n, want);
        EXPECT_EQ(buf.substr(0, n), expect.substr(0, want));
        EXPECT_EQ(buf.substr(n), std::string(room + 8 - n, '\x7E'));  // nothing else touched
      }
    }
  }
  // Room of 10 bytes in ucs2: five characters.
  char buf[10];
  EXPECT_EQ(qo_ll10tostr_mb2_or_mb4(kSets[0].cs, buf, sizeof(buf), -10, LLONG_MIN), 10u);
  EXPECT_EQ(std::string(buf, 10), encode_ascii(kSets[0], "-9223"));
}

// ---- formatting -------------------------------------------------------------------------------

// The formatter without the compiler's format check, for conversions it would warn about.
typedef size_t (*unchecked_snprintf)(const CHARSET_INFO *, char *, size_t, const char *, ...);

unchecked_snprintf snprintf_of(const WideSet &set) {
  return set.kind == Kind::kUtf32 ? qo_snprintf_utf32 : qo_snprintf_mb2;
}

// The expected output of a format that fits: the text, then the terminator.
std::string formatted(const WideSet &set, const std::string &ascii) {
  return encode_ascii(set, ascii) + std::string(set.kind == Kind::kUtf32 ? 4 : 1, '\0');
}

// The result counts utf32's terminator but not mb2's.
size_t result_of(const WideSet &set, const std::string &out) {
  return set.kind == Kind::kUtf32 ? out.size() : out.size() - 1;
}

TEST(WideSnprintf, Conversions) {
  for (const WideSet &set : kSets) {
    SCOPED_TRACE(set.name);
    char buf[256];
    auto check = [&](size_t n, const std::string &ascii) {
      std::string want = formatted(set, ascii);
      EXPECT_EQ(n, result_of(set, want)) << ascii;
      EXPECT_EQ(std::string(buf, want.size()), want) << ascii;
    };
    auto f = snprintf_of(set);
    check(f(set.cs, buf, sizeof(buf), "plain"), "plain");
    check(f(set.cs, buf, sizeof(buf), "[%s]", "abc"), "[abc]");
    check(f(set.cs, buf, sizeof(buf), "[%s]", static_cast<const char *>(nullptr)), "[(null)]");
    check(f(set.cs, buf, sizeof(buf), "%d|%d|%d", -123, 0, INT_MIN), "-123|0|-2147483648");
    check(f(set.cs, buf, sizeof(buf), "%u|%u", -1, 42), "4294967295|42");
    check(f(set.cs, buf, sizeof(buf), "%ld", LONG_MIN), "-9223372036854775808");
    check(f(set.cs, buf, sizeof(buf), "%lu", ULONG_MAX), "18446744073709551615");
    check(f(set.cs, buf, sizeof(buf), "100%%"), "100%");
    // Width, precision and "-" are read and ignored.
    check(f(set.cs, buf, sizeof(buf), "%5d|%-8s|%.2s|%08.3ld", 7, "ab", "xyz", 9L), "7|ab|xyz|9");
    // An unknown conversion writes "%" and takes no argument; a "%" at the end writes "%".
    check(f(set.cs, buf, sizeof(buf), "a%yb%d", 5), "a%b5");
    check(f(set.cs, buf, sizeof(buf), "a%"), "a%");
    check(f(set.cs, buf, sizeof(buf), "a%5"), "a%");
    // Bytes of a %s argument are characters U+0000..U+00FF.
    std::string latin("\xE9", 1);
    std::string out;
    ASSERT_TRUE(encode(set, U"<\u00E9>", &out));
    size_t n = f(set.cs, buf, sizeof(buf), "<%s>", latin.c_str());
    EXPECT_EQ(n, out.size() + (set.kind == Kind::kUtf32 ? 4 : 0));
    EXPECT_EQ(std::string(buf, out.size()), out);
  }
}

// The output never passes n bytes: every n from 0 up, with a guard area behind.
TEST(WideSnprintf, NeverPastN) {
  for (const WideSet &set : kSets) {
    SCOPED_TRACE(set.name);
    const bool u32 = set.kind == Kind::kUtf32;
    const size_t term = u32 ? 4 : 1;
    auto f = snprintf_of(set);
    for (size_t n = 0; n <= 40; n++) {
      SCOPED_TRACE(n);
      char buf[64];
      memset(buf, 0x7E, sizeof(buf));
      size_t r = f(set.cs, buf, n, "abcdef%s", "gh");
      // Whole characters that fit with the terminator.
      size_t chars = n < term ? 0 : std::min<size_t>(8, (n - term) / set.unit);
      std::string want = n < term ? "" : formatted(set, std::string("abcdefgh").substr(0, chars));
      EXPECT_EQ(r, n < term ? 0 : result_of(set, want));
      EXPECT_EQ(std::string(buf, want.size()), want);
      for (size_t i = want.size(); i < sizeof(buf); i++) ASSERT_EQ(buf[i], '\x7E') << i;
      EXPECT_LE(want.size(), n);
    }
  }
  // A utf16 result keeps whole characters and room for one zero byte: "abcdef" into 6 bytes
  // is "ab" and one zero byte.
  char buf[8];
  memset(buf, 0x7E, sizeof(buf));
  EXPECT_EQ(qo_snprintf_mb2(kSets[1].cs, buf, 6, "abcdef"), 4u);
  EXPECT_EQ(std::string(buf, 6), std::string("\x00"
                                             "a\x00"
                                             "b\x00\x7E",
                                             6));
}

// A number needs 32 (mb2) or 64 (utf32) bytes of room, and is never cut: without the room the
// output ends before it.
TEST(WideSnprintf, NumbersNeedRoom) {
  for (const WideSet &set : kSets) {
    SCOPED_TRACE(set.name);
    const bool u32 = set.kind == Kind::kUtf32;
    const size_t need = u32 ? 64 : 32;
    const size_t ab = 2 * set.unit;  // "ab" before the number
    auto f = snprintf_of(set);
    char buf[128];
    size_t r = f(set.cs, buf, ab + need - 1, "ab%dcd", 5);
    EXPECT_EQ(r, result_of(set, formatted(set, "ab")));
    EXPECT_EQ(std::string(buf, r + (u32 ? 0 : 1)), formatted(set, "ab"));
    r = f(set.cs, buf, ab + need, "ab%dcd", 5);
    EXPECT_EQ(r, result_of(set, formatted(set, "ab5cd")));
    EXPECT_EQ(std::string(buf, r + (u32 ? 0 : 1)), formatted(set, "ab5cd"));
    r = f(set.cs, buf, ab + need - 1, "ab%ucd", 5u);
    EXPECT_EQ(r, result_of(set, formatted(set, "ab")));
    // A long whose digits need more than the minimum room is written whole or not at all.
    const std::string big = formatted(set, "-9223372036854775808");
    memset(buf, 0x7E, sizeof(buf));
    r = f(set.cs, buf, big.size() - 1, "%ld", LONG_MIN);
    EXPECT_EQ(r, result_of(set, formatted(set, "")));
    for (size_t i = u32 ? 4 : 1; i < sizeof(buf); i++) ASSERT_EQ(buf[i], '\x7E') << i;
    r = f(set.cs, buf, big.size(), "%ld", LONG_MIN);
    EXPECT_EQ(r, result_of(set, big));
    EXPECT_EQ(std::string(buf, big.size()), big);
  }
}

}  // namespace

}  // namespace charsets_wide_numbers_test
