// The single-byte character sets and their table collations: records, code pages, classes,
// weights, number parsers, LIKE, sort keys and hashing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "charsets/charset_info.h"

namespace charsets_single_byte_test {

namespace {

const CHARSET_INFO *by_name(const char *name) {
  const CHARSET_INFO *cs = get_charset_by_name(name, 0);
  EXPECT_NE(cs, nullptr) << name;
  return cs;
}

std::vector<const CHARSET_INFO *> all_records() {
  std::vector<const CHARSET_INFO *> out;
  for (CHARSET_INFO *cs = compiled_charsets; cs->name != nullptr; cs++) {
    const CHARSET_INFO *ready = get_charset(cs->number, 0);
    EXPECT_EQ(ready, cs) << cs->name;
    if (ready != nullptr) out.push_back(ready);
  }
  return out;
}

TEST(SingleByteRecords, IdsNamesAndFlags) {
  EXPECT_EQ(all_records().size(), 61u);
  struct Case {
    uint id;
    const char *name;
    const char *comment;
    uint flags;
  } cases[] = {
      {3, "dec8_swedish_ci", "DEC West European", QO_CS_PRIMARY},
      {5, "latin1_german1_ci", "cp1252 West European", 0},
      {10, "swe7_swedish_ci", "7bit Swedish", QO_CS_PRIMARY | QO_CS_NONASCII},
      {82, "swe7_bin", "7bit Swedish", QO_CS_BINSORT | QO_CS_NONASCII},
      {11, "ascii_general_ci", "US ASCII", QO_CS_PRIMARY | QO_CS_PUREASCII},
      {65, "ascii_bin", "US ASCII", QO_CS_BINSORT | QO_CS_PUREASCII},
      {20, "latin7_estonian_cs", "ISO 8859-13 Baltic", QO_CS_CSSORT},
      {49, "latin1_general_cs", "cp1252 West European", QO_CS_CSSORT},
      {52, "cp1251_general_cs", "Windows Cyrillic", QO_CS_CSSORT},
      {22, "koi8u_general_ci", "KOI8-U Ukrainian", QO_CS_PRIMARY},
      {75, "koi8u_bin", "KOI8-U Ukranian", QO_CS_BINSORT},
      {37, "keybcs2_general_ci", "DOS Kamenicky Czech-Slovak", QO_CS_PRIMARY},
      {92, "geostd8_general_ci", "GEOSTD8 Georgian", QO_CS_PRIMARY},
      {99, "cp1250_polish_ci", "Windows Central European", 0},
  };
  for (const Case &c : cases) {
    const CHARSET_INFO *cs = get_charset(c.id, 0);
    ASSERT_NE(cs, nullptr) << c.name;
    EXPECT_STREQ(cs->name, c.name);
    EXPECT_STREQ(cs->comment, c.comment) << c.name;
    const uint mask = QO_CS_PRIMARY | QO_CS_BINSORT | QO_CS_CSSORT | QO_CS_PUREASCII |
                      QO_CS_NONASCII | QO_CS_COMPILED;
    EXPECT_EQ(cs->state & mask, c.flags | QO_CS_COMPILED) << c.name;
    bool bin = (c.flags & QO_CS_BINSORT) != 0;
    EXPECT_EQ(cs->sort_order == nullptr, bin) << c.name;
    EXPECT_EQ(cs->coll,
              bin ? &qo_collation_8bit_bin_handler : &qo_collation_8bit_simple_ci_handler);
    bool ascii = (c.flags & QO_CS_PUREASCII) != 0;
    EXPECT_EQ(cs->cset, ascii ? &qo_charset_ascii_handler : &qo_charset_8bit_handler);
  }
}

// Every mapped byte decodes and encodes back to itself. ARMSCII-8 repeats five ASCII
// punctuation marks in its upper half; those encode to the ASCII byte.
TEST(SingleByteCodePages, EveryMappedByteRoundTrips) {
  const std::set<std::pair<std::string, int>> shared = {{"armscii8", 0xA4},
                                                        {"armscii8", 0xA5},
                                                        {"armscii8", 0xA9},
                                                        {"armscii8", 0xAB},
                                                        {"armscii8", 0xAC}};
  for (const CHARSET_INFO *cs : all_records()) {
    for (int b = 0; b < 256; b++) {
      uchar in = static_cast<uchar>(b);
      qo_wc_t wc = 0;
      int rc = cs->cset->mb_wc(cs, &wc, &in, &in + 1);
      if (cs->tab_to_uni[b] == 0 && b != 0) {
        EXPECT_EQ(rc, -1) << cs->name << " byte " << b;
        continue;
      }
      ASSERT_EQ(rc, 1) << cs->name << " byte " << b;
      uchar out[1] = {0xEE};
      ASSERT_EQ(cs->cset->wc_mb(cs, wc, out, out + 1), 1) << cs->name << " byte " << b;
      if (shared.count({cs->csname, b})) {
        EXPECT_LT(out[0], 0x80) << cs->name << " byte " << b;
      } else {
        EXPECT_EQ(out[0], b) << cs->name << " byte " << b;
      }
    }
    uchar buf[1];
    qo_wc_t wc;
    EXPECT_EQ(cs->cset->mb_wc(cs, &wc, buf, buf), QO_CS_TOOSMALL);
    EXPECT_EQ(cs->cset->wc_mb(cs, 0x41, buf, buf), QO_CS_TOOSMALL);
    EXPECT_EQ(cs->cset->wc_mb(cs, 0x10FFFF, buf, buf + 1), QO_CS_ILUNI);
  }
}

// Anchors of the transcribed charts and of a few codec-made tables.
TEST(SingleByteCodePages, ChartAnchors) {
  struct Case {
    const char *name;
    uchar byte;
    uint16 code;
  } cases[] = {
      {"dec8_bin", 0xD7, 0x0152},
      {"dec8_bin", 0xFD, 0x00FF},
      {"dec8_bin", 0xA4, 0},
      {"swe7_bin", 0x5B, 0x00C4},
      {"swe7_bin", 0x40, 0x00C9},
      {"swe7_bin", 0x7E, 0x00FC},
      {"swe7_bin", 0x80, 0},
      {"armscii8_bin", 0xB2, 0x0531},
      {"armscii8_bin", 0xFE, 0x055A},
      {"keybcs2_bin", 0x80, 0x010C},
      {"keybcs2_bin", 0xAF, 0x00BB},
      {"keybcs2_bin", 0xE1, 0x00DF},
      {"geostd8_bin", 0xC0, 0x10D0},
      {"geostd8_bin", 0xFD, 0x2116},
      {"geostd8_bin", 0x81, 0},
      {"hp8_bin", 0xA1, 0x00C0},
      {"koi8r_bin", 0xC1, 0x0430},
      {"ascii_bin", 0x80, 0},
      {"latin1_general_ci", 0x80, 0x20AC},
      {"macce_bin", 0x80, 0x00C4},
  };
  for (const Case &c : cases) {
    const CHARSET_INFO *cs = by_name(c.name);
    EXPECT_EQ(cs->tab_to_uni[c.byte], c.code) << c.name << " byte " << int{c.byte};
  }
}

TEST(SingleByteTables, ClassesAndCases) {
  const CHARSET_INFO *l2 = by_name("latin2_general_ci");
  EXPECT_TRUE(qo_isupper(l2, 0xA1));  // Ą
  EXPECT_TRUE(qo_islower(l2, 0xB1));  // ą
  EXPECT_EQ(qo_toupper(l2, 0xB1), 0xA1);
  EXPECT_EQ(qo_tolower(l2, 0xA1), 0xB1);
  EXPECT_TRUE(qo_isspace(l2, ' ') && qo_isspace(l2, '\t') && !qo_isspace(l2, 0xA0));
  EXPECT_TRUE(qo_isdigit(l2, '7') && qo_isxdigit(l2, 'f') && !qo_isxdigit(l2, 'g'));
  EXPECT_TRUE(qo_iscntrl(l2, 0x7F) && qo_ispunct(l2, '!'));
  EXPECT_EQ(l2->ctype[0], 0);

  const CHARSET_INFO *tr = by_name("latin5_turkish_ci");
  EXPECT_EQ(qo_toupper(tr, 'i'), 0xDD);  // dotted capital I
  EXPECT_EQ(qo_toupper(tr, 0xFD), 'I');  // dotless i
  EXPECT_EQ(qo_tolower(tr, 'I'), 0xFD);
  EXPECT_EQ(qo_tolower(tr, 0xDD), 'i');

  const CHARSET_INFO *cy = by_name("cp1251_general_ci");
  char text[] = "\xC0\xE1\xE2 abc";  // А б в
  EXPECT_EQ(cy->cset->caseup_str(cy, text), 7u);
  EXPECT_STREQ(text, "\xC0\xC1\xC2 ABC");
  EXPECT_EQ(cy->cset->casedn(cy, text, 3, nullptr, 0), 3u);
  EXPECT_STREQ(text, "\xE0\xE1\xE2 ABC");

  int cls = -1;
  uchar b = 'A';
  EXPECT_EQ(cy->cset->ctype(cy, &cls, &b, &b + 1), 1);
  EXPECT_EQ(cls, _QO_U | _QO_X);
  EXPECT_EQ(cy->cset->ctype(cy, &cls, &b, &b), QO_CS_TOOSMALL);
  EXPECT_EQ(cls, 0);
}

// The weight facts every table keeps.
TEST(SingleByteTables, WeightRules) {
  for (const CHARSET_INFO *cs : all_records()) {
    if (cs->sort_order == nullptr) continue;
    const uchar *w = cs->sort_order;
    bool cs_sort = (cs->state & QO_CS_CSSORT) != 0;
    bool turkish = std::string(cs->name) == "latin5_turkish_ci";
    // Estonian sorts Z after S, Lithuanian Y right after I.
    bool reordered = std::string(cs->name) == "latin7_estonian_cs" ||
                     std::string(cs->name) == "cp1257_lithuanian_ci";
    for (int c = 'A'; c <= 'Z'; c++) {
      if (cs_sort) {
        EXPECT_EQ(w[c + 32], w[c] + 1) << cs->name << " " << char(c);
      } else if (!(turkish && c == 'I')) {
        EXPECT_EQ(w[c + 32], w[c]) << cs->name << " " << char(c);
      }
      if (c > 'A' && !reordered) {
        EXPECT_LT(w[c - 1], w[c]) << cs->name << " " << char(c);
      }
    }
    if (cs_sort) {
      std::set<int> distinct(w, w + 256);
      EXPECT_EQ(distinct.size(), 256u) << cs->name;
    }
  }
  struct Case {
    const char *name;
    uchar byte;
    uchar weight;
  } cases[] = {
      {"cp850_general_ci", 'Z', 0xAE},     {"latin2_general_ci", 'Z', 0x64},
      {"cp1257_lithuanian_ci", 'Z', 0xFF}, {"latin1_general_cs", 'A', 0x41},
      {"latin1_general_cs", 'a', 0x42},    {"latin1_general_ci", 'A', 0x41},
      {"koi8r_general_ci", 'Z', 0x5A},     {"latin7_estonian_cs", ' ', 0x2C},
      {"latin7_general_ci", ' ', 0x30},    {"latin7_general_cs", ' ', 0x30},
      {"cp1251_general_ci", ' ', 0x20},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(by_name(c.name)->sort_order[c.byte], c.weight) << c.name << " " << c.byte;
  }
  const uchar *tr = by_name("latin5_turkish_ci")->sort_order;
  EXPECT_EQ(tr[uchar{'i'}], tr[0xDD]);
  EXPECT_EQ(tr[uchar{'I'}], tr[0xFD]);
  EXPECT_NE(tr[uchar{'i'}], tr[uchar{'I'}]);
  const uchar *de = by_name("latin1_german1_ci")->sort_order;
  EXPECT_EQ(de[0xC4], de[uchar{'A'}]);  // Ä
  const uchar *sv = by_name("dec8_swedish_ci")->sort_order;
  EXPECT_GT(sv[0xC4], sv[uchar{'Z'}]);
  const uchar *ru = by_name("koi8r_general_ci")->sort_order;
  EXPECT_LT(ru[0xC1], ru[0xC2]);  // а before б although KOI8-R does not order them by code
  EXPECT_LT(ru[0xC2], ru[0xD7]);  // б before в
}

TEST(SingleByteCharset, LengthsAndWellFormed) {
  const CHARSET_INFO *cs = by_name("latin1_general_ci");
  const CHARSET_INFO *ascii = by_name("ascii_general_ci");
  const char text[] =
      "ab\xE9"
      "d   ";
  const char *e = text + 7;
  EXPECT_EQ(cs->cset->numchars(cs, text, e), 7u);
  EXPECT_EQ(cs->cset->charpos(cs, text, e, 100), 100u);
  int err = -1;
  EXPECT_EQ(cs->cset->well_formed_len(cs, text, e, 5, &err), 5u);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(ascii->cset->well_formed_len(ascii, text, e, 2, &err), 2u);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(ascii->cset->well_formed_len(ascii, text, text + 2, 9, &err), 2u);
  EXPECT_EQ(err, 0);
  struct Case {
    std::string s;
    size_t len;
  } sp[] = {{"", 0},
            {"   ", 0},
            {"a", 1},
            {"a  ", 1},
            {"a\t ", 2},
            {"x" + std::string(17, ' '), 1},
            {std::string(8, ' ').append("y").append(8, ' '), 9}};
  for (const Case &c : sp) EXPECT_EQ(cs->cset->lengthsp(cs, c.s.data(), c.s.size()), c.len);
}

TEST(SingleByteCharset, Formatting) {
  const CHARSET_INFO *cs = by_name("latin2_general_ci");
  char buf[32];
  struct Case {
    longlong v;
    int radix;
    size_t len;
    const char *out;
  } cases[] = {{-123, -10, 30, "-123"},
               {-123, 10, 30, "18446744073709551493"},
               {LLONG_MIN, -10, 30, "-9223372036854775808"},
               {98765, -10, 3, "987"},
               {-98765, -10, 3, "-98"},
               {0, 10, 5, "0"}};
  for (const Case &c : cases) {
    size_t n = cs->cset->longlong10_to_str(cs, buf, c.len, c.radix, c.v);
    EXPECT_EQ(std::string(buf, n), c.out);
  }
  EXPECT_EQ(std::string(buf, cs->cset->long10_to_str(cs, buf, 30, -10, LONG_MIN)),
            std::to_string(LONG_MIN));
  EXPECT_EQ(cs->cset->snprintf(cs, buf, sizeof(buf), "%d-%s", 7, "x"), 3u);
  EXPECT_STREQ(buf, "7-x");
  cs->cset->fill(cs, buf, 4, 'z');
  EXPECT_EQ(std::string(buf, 4), "zzzz");
}

TEST(SingleByteCharset, IntegerParsers) {
  const CHARSET_INFO *cs = by_name("latin1_general_ci");
  struct Case {
    const char *text;
    int base;
    int kind;  // 0 strntol, 1 strntoul, 2 strntoll, 3 strntoull
    ulonglong value;
    int err;
    size_t used;
  } cases[] = {
      {"2147483648", 10, 0, 2147483647, QO_ERRNO_ERANGE, 10},
      {"-2147483648", 10, 0, static_cast<ulonglong>(-2147483648LL), 0, 11},
      {"-2147483649", 10, 0, static_cast<ulonglong>(-2147483648LL), QO_ERRNO_ERANGE, 11},
      {"  +", 10, 0, 0, QO_ERRNO_EDOM, 0},
      {"   ", 10, 0, 0, QO_ERRNO_EDOM, 0},
      {"", 10, 0, 0, QO_ERRNO_EDOM, 0},
      {" \t-12xyz", 10, 0, static_cast<ulonglong>(-12LL), 0, 5},
      {"ff", 16, 0, 255, 0, 2},
      {"Zz", 36, 0, 35 * 36 + 35, 0, 2},
      {"129", 8, 0, 10, 0, 2},  // 9 is no octal digit
      {"4294967295", 10, 1, 4294967295ULL, 0, 10},
      {"4294967296", 10, 1, 0xFFFFFFFFULL, QO_ERRNO_ERANGE, 10},
      {"-1", 10, 1, ~0ULL, 0, 2},
      {"9223372036854775807", 10, 2, 9223372036854775807ULL, 0, 19},
      {"9223372036854775808", 10, 2, 9223372036854775807ULL, QO_ERRNO_ERANGE, 19},
      {"-9223372036854775808", 10, 2, 1ULL << 63, 0, 20},
      {"-9223372036854775809", 10, 2, 1ULL << 63, QO_ERRNO_ERANGE, 20},
      {"18446744073709551615", 10, 3, ~0ULL, 0, 20},
      {"184467440737095516150", 10, 3, ~0ULL, QO_ERRNO_ERANGE, 21},
      {"-5", 10, 3, static_cast<ulonglong>(-5LL), 0, 2},
      {"1010", 2, 3, 10, 0, 4},
  };
  for (const Case &c : cases) {
    const char *end = nullptr;
    int err = -1;
    size_t len = strlen(c.text);
    ulonglong v = 0;
    switch (c.kind) {
      case 0:
        v = static_cast<ulonglong>(cs->cset->strntol(cs, c.text, len, c.base, &end, &err));
        break;
      case 1:
        v = cs->cset->strntoul(cs, c.text, len, c.base, &end, &err);
        break;
      case 2:
        v = static_cast<ulonglong>(cs->cset->strntoll(cs, c.text, len, c.base, &end, &err));
        break;
      default:
        v = cs->cset->strntoull(cs, c.text, len, c.base, &end, &err);
        break;
    }
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
  }
  int err;
  EXPECT_EQ(cs->cset->strntol(cs, "12", 2, 10, nullptr, &err), 12);  // end may be null
  EXPECT_EQ(cs->cset->strntol(cs, "12", 2, 1, nullptr, &err), 0);    // no such base
  EXPECT_EQ(err, QO_ERRNO_EDOM);
}

TEST(SingleByteCharset, RoundedDecimalParser) {
  const CHARSET_INFO *cs = by_name("latin1_general_ci");
  const ulonglong kMax = ~0ULL;
  struct Case {
    const char *text;
    bool is_unsigned;
    ulonglong value;
    int err;
    size_t used;
  } cases[] = {
      {"1.5", false, 2, 0, 3},
      {"-1.5", false, static_cast<ulonglong>(-2LL), 0, 4},
      {"1.49", true, 1, 0, 4},
      {"5e-1", true, 1, 0, 4},
      {"1e-20", true, 0, 0, 5},
      {"12e2", true, 1200, 0, 4},
      {"0e999", true, 0, 0, 5},
      {"1e21", true, kMax, QO_ERRNO_ERANGE, 4},
      {"18446744073709551615", true, kMax, 0, 20},
      {"18446744073709551616", true, kMax, QO_ERRNO_ERANGE, 20},
      {"18446744073709551616", false, 9223372036854775807ULL, QO_ERRNO_ERANGE, 20},
      {"-9223372036854775808", false, 1ULL << 63, 0, 20},
      {"-9223372036854775809", false, 1ULL << 63, QO_ERRNO_ERANGE, 20},
      {"9223372036854775808", false, 9223372036854775807ULL, QO_ERRNO_ERANGE, 19},
      {"-0", true, 0, 0, 2},
      {"-3", true, 0, QO_ERRNO_ERANGE, 2},
      {"-3", false, static_cast<ulonglong>(-3LL), 0, 2},
      {"abc", true, 0, QO_ERRNO_EDOM, 0},
      {"-abc", true, 0, QO_ERRNO_EDOM, 1},
      {" \t ", true, 0, QO_ERRNO_EDOM, 3},
      {"  -", true, 0, QO_ERRNO_EDOM, 3},
      {"  42  ", true, 42, 0, 4},
      {"1234567890123x", true, 1234567890123ULL, 0, 13},
      {"1.2.3", true, 1, 0, 3},
      {".5", true, 1, 0, 2},
      {"1e", true, 1, 0, 2},
      {"123456789012345678901234567890e-10", true, 12345678901234567890ULL, 0, 34},
      {"1e99999999999999999999", true, kMax, QO_ERRNO_ERANGE, 20},
  };
  for (const Case &c : cases) {
    const char *end = nullptr;
    int err = -1;
    ulonglong v = cs->cset->strntoull10rnd(cs, c.text, strlen(c.text), c.is_unsigned, &end, &err);
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
  }
}

TEST(SingleByteCharset, DoubleAndScan) {
  const CHARSET_INFO *cs = by_name("cp1250_general_ci");
  std::string long_text = "1" + std::string(70000, '0');  // more than 65535 digits
  const char *end = nullptr;
  int err = -1;
  cs->cset->strntod(cs, long_text.c_str(), 0x7FFFFFFF, &end, &err);
  EXPECT_EQ(end - long_text.c_str(), 65535);
  double d = cs->cset->strntod(cs, "2.5e1xyz", 8, &end, &err);
  EXPECT_DOUBLE_EQ(d, 25.0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(cs->cset->strtoll10(cs, "-77", nullptr, &err), -77);

  struct Case {
    const char *text;
    int kind;
    size_t len;
  } cases[] = {{".000", QO_SEQ_INTTAIL, 4},
               {".001", QO_SEQ_INTTAIL, 3},
               {"0.0", QO_SEQ_INTTAIL, 0},
               {".", QO_SEQ_INTTAIL, 1},
               {" \t\nx", QO_SEQ_SPACES, 3},
               {"x ", QO_SEQ_SPACES, 0},
               {"   ", 99, 0},
               {"", QO_SEQ_SPACES, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(cs->cset->scan(cs, c.text, c.text + strlen(c.text), c.kind), c.len) << c.text;
  }
}

TEST(SingleByteCollation, CompareWithAndWithoutPadding) {
  const CHARSET_INFO *cs = by_name("latin1_general_ci");
  auto coll = [&](const char *a, const char *b) {
    return cs->coll->strnncollsp(cs, reinterpret_cast<const uchar *>(a), strlen(a),
                                 reinterpret_cast<const uchar *>(b), strlen(b));
  };
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  EXPECT_EQ(coll("a", "a  "), 0);
  EXPECT_EQ(coll("abc", "ABC"), 0);
  EXPECT_EQ(sign(coll("a\t", "a")), -1);
  EXPECT_EQ(sign(coll("a", "a\t")), 1);
  EXPECT_EQ(sign(coll("ab", "a ")), 1);
  EXPECT_EQ(sign(coll("a", "b")), -1);
  const uchar a[] = "abc";
  const uchar b[] = "ab";
  EXPECT_EQ(cs->coll->strnncoll(cs, a, 3, b, 2, false), 1);
  EXPECT_EQ(cs->coll->strnncoll(cs, a, 3, b, 2, true), 0);
  EXPECT_EQ(cs->coll->strnncoll(cs, b, 2, a, 3, false), -1);
  EXPECT_EQ(cs->coll->strcasecmp(cs, "Hello", "hELLO"), 0);
  EXPECT_LT(cs->coll->strcasecmp(cs, "abc", "abd"), 0);
  EXPECT_GT(cs->coll->strcasecmp(cs, "abc", "ab"), 0);
  EXPECT_EQ(cs->coll->strnxfrmlen(cs, 10), 10u);
  EXPECT_TRUE(cs->coll->propagate(cs, a, 3));
  EXPECT_FALSE(qo_propagate_complex(cs, a, 3));
}

TEST(SingleByteCollation, Wildcmp) {
  const CHARSET_INFO *cs = by_name("latin1_general_ci");
  struct Case {
    const char *str;
    const char *wild;
    int result;
  } cases[] = {
      {"ab", "a%", 0},       {"a", "a_", 1},         {"", "_", -1},     {"b", "%a", -1},
      {"a", "b%", 1},        {"ABC", "a%c", 0},      {"abc", "a_c", 0}, {"abcd", "a_c", 1},
      {"", "", 0},           {"a", "", 1},           {"", "%", 0},      {"xyz", "%%%", 0},
      {"a%", "a\\%", 0},     {"ab", "a\\%", 1},      {"a_", "a\\_", 0}, {"ax", "a\\_", 1},
      {"abcabd", "%abd", 0}, {"ab", "%_b", 0},       {"b", "%_b", -1},  {"a\\", "a\\", 0},
      {"abcde", "a%c%e", 0}, {"abcdx", "a%c%e", -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(cs->coll->wildcmp(cs, c.str, c.str + strlen(c.str), c.wild, c.wild + strlen(c.wild),
                                '\\', '_', '%'),
              c.result)
        << "'" << c.str << "' LIKE '" << c.wild << "'";
  }
  // A refusing recursion guard makes even a matching pattern fail.
  qo_string_stack_guard = [](int) { return 1; };
  const char *abc = "abc";
  EXPECT_EQ(cs->coll->wildcmp(cs, abc, abc + 3, abc, abc + 3, '\\', '_', '%'), 1);
  qo_string_stack_guard = nullptr;
}

TEST(SingleByteCollation, LikeRange) {
  const CHARSET_INFO *ci = by_name("latin1_general_ci");
  const CHARSET_INFO *bin = by_name("cp1250_bin");
  // '#' in the expected max strings stands for the collation's max_sort_char.
  struct Case {
    const CHARSET_INFO *cs;
    const char *pattern;
    size_t res_length;
    std::string min, max;
    size_t min_len, max_len;
  } cases[] = {
      {ci, "ab%", 4, std::string("ab\0\0", 4), "ab##", 4, 4},
      {bin, "ab%", 4, std::string("ab\0\0", 4), "ab##", 2, 4},
      {ci, "a_c", 4, std::string("a\0c ", 4), "a#c ", 3, 3},
      {ci, "a\\%", 4, "a%  ", "a%  ", 2, 2},
      {ci, "abcdef", 3, "abc", "abc", 3, 3},
      {ci, "x", 0, "", "", 0, 0},
  };
  for (const Case &c : cases) {
    char mn[8], mx[8];
    size_t min_len = 99, max_len = 99;
    EXPECT_FALSE(c.cs->coll->like_range(c.cs, c.pattern, strlen(c.pattern), '\\', '_', '%',
                                        c.res_length, mn, mx, &min_len, &max_len));
    EXPECT_EQ(std::string(mn, c.res_length), c.min) << c.pattern;
    std::string max = c.max;
    std::replace(max.begin(), max.end(), '#', static_cast<char>(c.cs->max_sort_char));
    EXPECT_EQ(std::string(mx, c.res_length), max) << c.pattern;
    EXPECT_EQ(min_len, c.min_len) << c.pattern;
    EXPECT_EQ(max_len, c.max_len) << c.pattern;
  }
}

TEST(SingleByteCollation, SortKeysAndPadding) {
  const CHARSET_INFO *cs = by_name("latin1_general_ci");
  const uchar src[] = "aBc";
  uchar dst[8];
  struct Case {
    uint nweights;
    size_t dstlen;
    uint flags;
    size_t result;
    std::string key;
  } cases[] = {
      {3, 8, 0, 3, "ABC"}, {5, 8, 0, 5, "ABC  "}, {5, 8, QO_STRXFRM_PAD_TO_MAXLEN, 8, "ABC     "},
      {2, 8, 0, 2, "AB"},  {5, 4, 0, 4, "ABC "},  {0, 8, 0, 0, ""},
  };
  for (const Case &c : cases) {
    memset(dst, 0xEE, sizeof(dst));
    size_t n = cs->coll->strnxfrm(cs, dst, c.dstlen, c.nweights, src, 3, c.flags);
    EXPECT_EQ(n, c.result) << c.nweights << " " << c.dstlen;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(dst), n), c.key);
    if (n < sizeof(dst)) {
      EXPECT_EQ(dst[n], 0xEE);  // nothing written past the key
    }
  }
  EXPECT_EQ(qo_strxfrm_flag_normalize(0xFFFF), static_cast<uint>(QO_STRXFRM_PAD_TO_MAXLEN));
}

TEST(SingleByteCollation, InstrAndHash) {
  const CHARSET_INFO *cs = by_name("latin1_general_ci");
  qo_match_t m[2] = {{9, 9, 9}, {9, 9, 9}};
  EXPECT_EQ(cs->coll->strstr(cs, "xxABcd", 6, "abC", 3, m, 2), 2u);
  EXPECT_EQ(m[0].beg, 0u);
  EXPECT_EQ(m[0].end, 2u);
  EXPECT_EQ(m[0].mb_len, 2u);
  EXPECT_EQ(m[1].beg, 2u);
  EXPECT_EQ(m[1].end, 5u);
  EXPECT_EQ(m[1].mb_len, 3u);
  EXPECT_EQ(cs->coll->strstr(cs, "ab", 2, "abc", 3, m, 2), 0u);
  EXPECT_EQ(cs->coll->strstr(cs, "ab", 2, "", 0, m, 1), 1u);
  EXPECT_EQ(m[0].end, 0u);
  EXPECT_EQ(cs->coll->strstr(cs, "abab", 4, "bb", 2, m, 1), 0u);

  auto hash = [&](const char *s) {
    uint64 nr1 = 1, nr2 = 4;
    cs->coll->hash_sort(cs, reinterpret_cast<const uchar *>(s), strlen(s), &nr1, &nr2);
    return std::make_pair(nr1, nr2);
  };
  EXPECT_EQ(hash("a"), hash("a   "));
  EXPECT_EQ(hash("a"), hash("A"));
  EXPECT_NE(hash("a"), hash("b"));
  EXPECT_EQ(hash("   "), std::make_pair(uint64{1}, uint64{4}));
}

// Over every single-byte collation: equal compare means equal hash and equal sort key, and
// sort keys order as the comparison does.
TEST(SingleByteCollation, KeysAndHashesFollowComparison) {
  std::mt19937 rng(20240611);
  const uchar alphabet[] = {'a',  'A',  'b',  'B',  ' ',  ' ',  '\t', 'i',  'I',  'z',
                            0xC4, 0xE4, 0xA0, 0xDD, 0xFD, 0x80, 0x9F, 0xFF, 0x01, 0x5F};
  auto random_string = [&](bool high) {
    std::string s;
    int len = rng() % 6;
    for (int i = 0; i < len; i++) {
      s.push_back(high ? static_cast<char>(rng() % 256)
                       : static_cast<char>(alphabet[rng() % sizeof(alphabet)]));
    }
    return s;
  };
  const size_t kKey = 16;
  for (const CHARSET_INFO *cs : all_records()) {
    auto key = [&](const std::string &s) {
      uchar buf[kKey];
      size_t n = cs->coll->strnxfrm(cs, buf, kKey, kKey, reinterpret_cast<const uchar *>(s.data()),
                                    s.size(), QO_STRXFRM_PAD_TO_MAXLEN);
      return std::string(reinterpret_cast<char *>(buf), n);
    };
    auto hash = [&](const std::string &s) {
      uint64 nr1 = 1, nr2 = 4;
      cs->coll->hash_sort(cs, reinterpret_cast<const uchar *>(s.data()), s.size(), &nr1, &nr2);
      return std::make_pair(nr1, nr2);
    };
    for (int i = 0; i < 1500; i++) {
      std::string a = random_string(i % 3 == 0);
      std::string b = (i % 2) ? a + std::string(rng() % 3, ' ') : random_string(i % 3 == 0);
      int c = cs->coll->strnncollsp(cs, reinterpret_cast<const uchar *>(a.data()), a.size(),
                                    reinterpret_cast<const uchar *>(b.data()), b.size());
      int k = key(a).compare(key(b));
      ASSERT_EQ((c > 0) - (c < 0), (k > 0) - (k < 0)) << cs->name << " '" << a << "' '" << b << "'";
      if (c == 0) {
        ASSERT_EQ(hash(a), hash(b)) << cs->name << " '" << a << "' '" << b << "'";
      }
    }
  }
}

TEST(SingleByteCharset, ReverseMapBuiltOnce) {
  // A record readied by the registry has a reverse map ended by an empty range.
  const CHARSET_INFO *cs = by_name("cp1251_general_ci");
  ASSERT_NE(cs->tab_from_uni, nullptr);
  int n = 0;
  for (const QO_UNI_IDX *idx = cs->tab_from_uni; idx->tab != nullptr; idx++) n++;
  EXPECT_GE(n, 2);
  EXPECT_LE(n, 256);
  EXPECT_EQ(cs->tab_from_uni[0].from, 0);  // ASCII holds most characters
  EXPECT_EQ(cs->sort_order[cs->max_sort_char],
            *std::max_element(cs->sort_order, cs->sort_order + 256));

  CHARSET_INFO copy = *cs;
  copy.tab_to_uni = nullptr;
  QO_CHARSET_LOADER loader;
  qo_charset_loader_init_qosys(&loader);
  EXPECT_TRUE(qo_cset_init_8bit(&copy, &loader));
}

}  // namespace

}  // namespace charsets_single_byte_test
