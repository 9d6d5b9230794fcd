// The Czech collations (latin2_czech_cs, cp1250_czech_cs) and the tis620 set with its
// tis620_thai_ci and tis620_bin collations: the weights each level gives, the digraph ch, the
// word-by-word accent level, the Thai reordering, sort keys, LIKE ranges (checked against the
// strings LIKE matches), the TIS-620 code page against iconv, the Thai comparison when its
// buffer cannot be allocated, and the agreement of compare, hash and sort key.
#include "charsets/czech_thai.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "charsets/collation_properties.h"
#include "hostlib/str_funcs.h"

namespace charsets_czech_thai_test {

namespace {

using collprop::bytes_of;
using collprop::hex;
using collprop::sign;

const CHARSET_INFO *const kLatin2Czech = &qo_charset_latin2_czech_cs;
const CHARSET_INFO *const kCp1250Czech = &qo_charset_cp1250_czech_cs;
const CHARSET_INFO *const kThai = &qo_charset_tis620_thai_ci;
const CHARSET_INFO *const kThaiBin = &qo_charset_tis620_bin;

int coll(const CHARSET_INFO *cs, const std::string &a, const std::string &b, bool prefix = false) {
  return sign(cs->coll->strnncoll(cs, bytes_of(a), a.size(), bytes_of(b), b.size(), prefix));
}
int collsp(const CHARSET_INFO *cs, const std::string &a, const std::string &b) {
  return sign(cs->coll->strnncollsp(cs, bytes_of(a), a.size(), bytes_of(b), b.size()));
}

// The sort key with the given flags, in a buffer of strnxfrmlen bytes.
std::string key(const CHARSET_INFO *cs, const std::string &s, uint flags = 0) {
  std::string k(cs->coll->strnxfrmlen(cs, s.size()), '\x5A');
  size_t n = cs->coll->strnxfrm(cs, reinterpret_cast<uchar *>(k.data()), k.size(),
                                static_cast<uint>(s.size()), bytes_of(s), s.size(), flags);
  EXPECT_LE(n, k.size());
  k.resize(n);
  return k;
}

// The first value a level yields for s (the level alone selected in the key).
int first_value(const CHARSET_INFO *cs, const std::string &s, int level) {
  std::string k = key(cs, s, 1U << level);
  return k.empty() ? -1 : static_cast<uchar>(k[0]);
}

std::pair<uint64, uint64> hash(const CHARSET_INFO *cs, const std::string &s) {
  uint64 nr1 = 1, nr2 = 4;
  cs->coll->hash_sort(cs, bytes_of(s), s.size(), &nr1, &nr2);
  return {nr1, nr2};
}

std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s += static_cast<char>(c);
  return s;
}

// Every string of up to two pieces, then seeded random strings of three to six pieces.
std::vector<std::string> strings_from(const std::vector<std::string> &pieces, size_t random) {
  std::vector<std::string> out{""};
  for (const std::string &a : pieces) {
    out.push_back(a);
    for (const std::string &b : pieces) out.push_back(a + b);
  }
  std::mt19937 rng(20240607);
  for (size_t i = 0; i < random; i++) {
    std::string s;
    size_t n = 3 + rng() % 4;
    for (size_t j = 0; j < n; j++) s += pieces[rng() % pieces.size()];
    out.push_back(s);
  }
  return out;
}

// For each pattern: every string LIKE matches lies within [min, max] of the pattern's range.
void check_like_ranges(const CHARSET_INFO *cs, const std::vector<std::string> &patterns,
                       const std::vector<std::string> &strings, size_t res_length) {
  for (const std::string &p : patterns) {
    std::string min(res_length, '\0'), max(res_length, '\0');
    size_t min_len = 0, max_len = 0;
    if (cs->coll->like_range(cs, p.data(), p.size(), '\\', '_', '%', res_length, min.data(),
                             max.data(), &min_len, &max_len)) {
      continue;  // no range: every string qualifies
    }
    min.resize(min_len);
    max.resize(max_len);
    for (const std::string &s : strings) {
      if (s.size() > res_length) continue;
      if (cs->coll->wildcmp(cs, s.data(), s.data() + s.size(), p.data(), p.data() + p.size(), '\\',
                            '_', '%') != 0) {
        continue;
      }
      EXPECT_GE(collsp(cs, s, min), 0)
          << cs->name << " pattern " << hex(p) << ": " << hex(s) << " below min " << hex(min);
      EXPECT_LE(collsp(cs, s, max), 0)
          << cs->name << " pattern " << hex(p) << ": " << hex(s) << " above max " << hex(max);
    }
  }
}

// ---- records ----------------------------------------------------------------------------------

TEST(CzechThaiRecords, IdsNamesFlagsAndTables) {
  struct Case {
    const CHARSET_INFO *cs;
    uint id;
    const char *csname, *name, *comment;
    uint state;
    uint strxfrm_multiply, levels;
    const QO_COLLATION_HANDLER *coll;
  } cases[] = {
      {kLatin2Czech, 2, "latin2", "latin2_czech_cs", "ISO 8859-2 Central European",
       QO_CS_COMPILED | QO_CS_STRNXFRM | QO_CS_CSSORT, 4, 4, &qo_collation_latin2_czech_ci_handler},
      {kCp1250Czech, 34, "cp1250", "cp1250_czech_cs", "Windows Central European",
       QO_CS_COMPILED | QO_CS_STRNXFRM | QO_CS_CSSORT, 2, 2, &qo_collation_czech_ci_handler},
      {kThai, 18, "tis620", "tis620_thai_ci", "TIS620 Thai",
       QO_CS_COMPILED | QO_CS_PRIMARY | QO_CS_STRNXFRM, 4, 1, &qo_collation_tis620_handler},
      {kThaiBin, 89, "tis620", "tis620_bin", "TIS620 Thai", QO_CS_COMPILED | QO_CS_BINSORT, 1, 1,
       &qo_collation_8bit_bin_handler},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.cs->number, c.id);
    EXPECT_STREQ(c.cs->csname, c.csname);
    EXPECT_STREQ(c.cs->name, c.name);
    EXPECT_STREQ(c.cs->comment, c.comment);
    EXPECT_EQ(c.cs->state & ~(QO_CS_READY | QO_CS_AVAILABLE), c.state);
    EXPECT_EQ(c.cs->strxfrm_multiply, c.strxfrm_multiply);
    EXPECT_EQ(c.cs->levels_for_compare, c.levels);
    EXPECT_EQ(c.cs->coll, c.coll);
    EXPECT_EQ(c.cs->pad_attribute, PAD_SPACE);
    EXPECT_EQ(c.cs->mbmaxlen, 1u);
  }
  EXPECT_EQ(kLatin2Czech->cset, &qo_charset_8bit_handler);
  EXPECT_EQ(kCp1250Czech->cset, &qo_charset_8bit_handler);
  EXPECT_EQ(kLatin2Czech->max_sort_char, 0u);
  EXPECT_EQ(kThai->cset->init, nullptr);
  EXPECT_EQ(kThai->cset->mb_wc, qo_mb_wc_tis620);
  EXPECT_EQ(kThaiBin->cset, kThai->cset);
}

TEST(CzechThaiRecords, CzechCodePagesRoundTripAfterInit) {
  // The character-set init builds the reverse map from the code page, as for every 8-bit set.
  struct Case {
    CHARSET_INFO *cs;
    uchar c_caron, z_caron;
  } cases[] = {{&qo_charset_latin2_czech_cs, 0xE8, 0xBE},
               {&qo_charset_cp1250_czech_cs, 0xE8, 0x9E}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cs->name);
    QO_CHARSET_LOADER loader;
    qo_charset_loader_init_qosys(&loader);
    if (c.cs->tab_from_uni == nullptr) {
      ASSERT_FALSE(c.cs->cset->init(c.cs, &loader));
    }
    uchar out[1];
    EXPECT_EQ(c.cs->cset->wc_mb(c.cs, 0x10D, out, out + 1), 1);  // č
    EXPECT_EQ(out[0], c.c_caron);
    EXPECT_EQ(c.cs->cset->wc_mb(c.cs, 0x17E, out, out + 1), 1);  // ž
    EXPECT_EQ(out[0], c.z_caron);
  }
}

// ---- latin2_czech_cs --------------------------------------------------------------------------

TEST(Latin2Czech, LevelWeightsOfLettersDigitsAndDigraphs) {
  struct Case {
    const char *s;
    int level;
    int value;
  } cases[] = {
      // level 0: letters without case or accent
      {"a", 0, 3},
      {"A", 0, 3},
      {"\xE1", 0, 3},
      {"b", 0, 4},
      {"c", 0, 5},
      {"d", 0, 7},
      {"e", 0, 8},
      {"h", 0, 11},
      {"ch", 0, 12},
      {"CH", 0, 12},
      {"i", 0, 13},
      {"z", 0, 33},
      {"Z", 0, 33},
      {"0", 0, 35},
      {"9", 0, 44},
      // level 1: accents spread the letters apart
      {"a", 1, 3},
      {"A", 1, 3},
      {"b", 1, 9},
      {"c", 1, 10},
      {"d", 1, 14},
      {"ch", 1, 25},
      {"z", 1, 66},
      // level 2: each capital one more than its small letter
      {"a", 2, 3},
      {"A", 2, 4},
      {"b", 2, 15},
      {"B", 2, 16},
      {"c", 2, 17},
      {"C", 2, 18},
      {"ch", 2, 0x2F},
      {"Ch", 2, 0x30},
      {"CH", 2, 0x31},
      // level 3 as level 2
      {"A", 3, 4},
      {"cH", 3, 0x11},
      {"Ch", 3, 0x30},
      // separators: one 2 per run on levels 0 to 2
      {" x", 0, 2},
      {"\tx", 2, 2},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(first_value(kLatin2Czech, c.s, c.level), c.value)
        << hex(c.s) << " on level " << c.level;
  }
}

TEST(Latin2Czech, IgnoredBytesWeighOnlyOnTheLastLevel) {
  int ignored = 0;
  for (int b = 0; b < 256; b++) {
    if (b == ' ' || b == '\t') continue;
    const std::string s(1, static_cast<char>(b));
    const bool none = first_value(kLatin2Czech, s, 0) == 1;  // only the end of level 0
    EXPECT_EQ(first_value(kLatin2Czech, s, 1) == 1, none) << b;
    EXPECT_EQ(first_value(kLatin2Czech, s, 2) == 1, none) << b;
    EXPECT_GT(first_value(kLatin2Czech, s, 3), 2) << b;  // never ignored, never a separator
    ignored += none;
  }
  EXPECT_EQ(ignored, 112);
}

TEST(Latin2Czech, SortKeysListTheLevels) {
  // Each level closed by 1, the last by 0; the rest of a padded key is spaces.
  EXPECT_EQ(key(kLatin2Czech, ""), bytes({1, 1, 1, 0}));
  EXPECT_EQ(key(kLatin2Czech, "", QO_STRXFRM_PAD_TO_MAXLEN), bytes({1, 1, 1, 0}));
  EXPECT_EQ(key(kLatin2Czech, "Ab"), bytes({3, 4, 1, 3, 9, 1, 4, 15, 1, 4, 15, 0}));
  // Words alternate on levels 0 and 1: primary of a word, 2, its accents, 2, the next word.
  EXPECT_EQ(key(kLatin2Czech, "a b"), bytes({3, 2, 3, 2, 4, 1, 9, 1, 3, 2, 15, 1, 3, 2, 15, 0}));
  // Trailing separators weigh nothing.
  EXPECT_EQ(key(kLatin2Czech, "a \t "), key(kLatin2Czech, "a"));
  EXPECT_EQ(qo_strnxfrmlen_czech(kLatin2Czech, 5), 24u);

  // A short buffer is filled exactly, never overrun.
  uchar buf[8];
  memset(buf, 0xEE, sizeof(buf));
  const std::string s = "chata";
  EXPECT_EQ(qo_strnxfrm_czech(kLatin2Czech, buf, 5, 5, bytes_of(s), s.size(), 0), 5u);
  EXPECT_EQ(buf[5], 0xEE);
  EXPECT_EQ(
      qo_strnxfrm_czech(kLatin2Czech, buf, 5, 5, bytes_of(s), s.size(), QO_STRXFRM_PAD_TO_MAXLEN),
      5u);
  EXPECT_EQ(buf[5], 0xEE);
}

TEST(Latin2Czech, Comparisons) {
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {
      {"ch", "h", 1},
      {"ch", "i", -1},
      {"chz", "hz", 1},
      {"cx", "b", 1},
      {"cx", "d", -1},
      {"c", "\xE8", -1},
      {"\xE8z", "d", -1},  // č between c and d
      {"\xE1", "a", 1},
      {"\xE1"
       "a",
       "ab", -1},  // accents only after the letters
      {"A", "a", 1},
      {"Ab", "ab", 1},
      {"Aa", "ab", -1},  // case only after accents
      {"CH", "ch", 1},
      {"Ch", "ch", 1},
      {"cH", "ch", -1},  // cH is c then H
      {"a-b", "ab", 1},
      {"ab", "a-c", -1},  // punctuation weighs last
      {"a b", "a\tb", 0},
      {"a", "a \t", 0},
      // The accent of the first word decides before the letters of the second word.
      {"\xE1 b", "a c", 1},
      {"\xE1"
       "b",
       "ac", -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(coll(kLatin2Czech, c.a, c.b), c.want) << hex(c.a) << " vs " << hex(c.b);
    EXPECT_EQ(collsp(kLatin2Czech, c.a, c.b), c.want) << hex(c.a) << " vs " << hex(c.b);
    EXPECT_EQ(coll(kLatin2Czech, c.b, c.a), -c.want) << hex(c.b) << " vs " << hex(c.a);
  }
  // "CH" and "ch" tie on level 0 and differ on level 2.
  EXPECT_EQ(key(kLatin2Czech, "CH", 1), key(kLatin2Czech, "ch", 1));
  EXPECT_NE(key(kLatin2Czech, "CH", 4), key(kLatin2Czech, "ch", 4));
  EXPECT_EQ(coll(kLatin2Czech, "abc", "ab", true), 0);
  EXPECT_EQ(collsp(kLatin2Czech, "ab   ", "ab"), 0);
}

TEST(Latin2Czech, LikeRanges) {
  struct Case {
    const char *pattern;
    const char *min, *max;
  } cases[] = {
      {"ab%", "ab  ", "ab99"},    {"a-b_c", "ab  ", "ab99"},  // ignored bytes are skipped
      {"ac%", "a   ", "a999"},    {"a b", "a   ", "a999"},    // c and separators end it
      {"\\%ab%", "ab  ", "ab99"},  // an escaped % is a literal (ignored) byte
      {"abcd%", "ab  ", "ab99"},  {"", "    ", "9999"},
  };
  for (const Case &c : cases) {
    char min[4], max[4];
    size_t min_len = 99, max_len = 99;
    EXPECT_FALSE(kLatin2Czech->coll->like_range(kLatin2Czech, c.pattern, strlen(c.pattern), '\\',
                                                '_', '%', 4, min, max, &min_len, &max_len));
    EXPECT_EQ(std::string(min, 4), c.min) << c.pattern;
    EXPECT_EQ(std::string(max, 4), c.max) << c.pattern;
    EXPECT_EQ(min_len, 4u);
    EXPECT_EQ(max_len, 4u);
  }
  // LIKE itself is byte-exact.
  const char *chata = "chata", *Chata = "Chata", *ch = "ch%";
  EXPECT_EQ(kLatin2Czech->coll->wildcmp(kLatin2Czech, chata, chata + 5, ch, ch + 3, '\\', '_', '%'),
            0);
  EXPECT_NE(kLatin2Czech->coll->wildcmp(kLatin2Czech, Chata, Chata + 5, ch, ch + 3, '\\', '_', '%'),
            0);
}

// ---- cp1250_czech_cs --------------------------------------------------------------------------

TEST(Cp1250Czech, LevelWeights) {
  struct Case {
    std::string s;
    int level;  // 0: level 1, 1: level 2
    int value;
  } cases[] = {
      {"a", 0, 0xA4},        {"A", 0, 0xA4},  {"b", 0, 0xA5},  {"B", 0, 0xA5},  {"c", 0, 0xA6},
      {"d", 0, 0xA8},        {"ch", 0, 0xAD}, {"CH", 0, 0xAD}, {" x", 0, 0x82}, {"0", 0, 0x92},
      {bytes({0}), 0, 0x81}, {"A", 1, 1},     {"a", 1, 2},     {"5", 1, 1},     {"ch", 1, 3},
      {"Ch", 1, 2},          {"CH", 1, 1},    {"c", 1, 2},     {"C", 1, 1},     {"cH", 1, 2},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(first_value(kCp1250Czech, c.s, c.level), c.value)
        << hex(c.s) << " on level " << c.level + 1;
  }
  // No byte is ignored on either level.
  for (int b = 0; b < 256; b++) {
    if (b == ' ') continue;
    const std::string s(1, static_cast<char>(b));
    EXPECT_GT(first_value(kCp1250Czech, s, 0), 0) << b;
    EXPECT_GT(first_value(kCp1250Czech, s, 1), 0) << b;
  }
}

TEST(Cp1250Czech, ComparisonsAndKeys) {
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {
      {"A", "a", -1},
      {"Ab", "ab", -1},
      {"Aa", "ab", -1},
      {"ch", "h", 1},
      {"ch", "i", -1},
      {"ch", "Ch", 1},
      {"Ch", "CH", 1},
      {"c", "\xE8", -1},
      {"\xE8z", "d", -1},
      {"\xE1", "a", 1},
      {"\xE1"
       "a",
       "ab", -1},
      {"ab", "a", 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(coll(kCp1250Czech, c.a, c.b), c.want) << hex(c.a) << " vs " << hex(c.b);
    EXPECT_EQ(coll(kCp1250Czech, c.b, c.a), -c.want) << hex(c.b) << " vs " << hex(c.a);
    EXPECT_EQ(collsp(kCp1250Czech, c.a, c.b), c.want) << hex(c.a) << " vs " << hex(c.b);
  }
  // "ch" and "Ch" tie on level 1.
  EXPECT_EQ(key(kCp1250Czech, "ch", 1), key(kCp1250Czech, "Ch", 1));
  EXPECT_EQ(coll(kCp1250Czech, "abc", "ab", true), 0);
  EXPECT_EQ(collsp(kCp1250Czech, "a", "a  "), 0);
  EXPECT_EQ(coll(kCp1250Czech, "a", "a  "), -1);  // only the padding comparison drops spaces

  // Level 1 then level 2; trailing spaces dropped as the comparison drops them; padded with 0.
  EXPECT_EQ(key(kCp1250Czech, "Ab  "), bytes({0xA4, 0xA5, 1, 2}));
  EXPECT_EQ(key(kCp1250Czech, "ch", QO_STRXFRM_PAD_TO_MAXLEN), bytes({0xAD, 3, 0, 0}));
  uchar buf[4];
  memset(buf, 0xEE, sizeof(buf));
  const std::string s = "abc";
  EXPECT_EQ(qo_strnxfrm_win1250ch(kCp1250Czech, buf, 3, 3, bytes_of(s), s.size(), 0), 3u);
  EXPECT_EQ(buf[3], 0xEE);
}

TEST(Cp1250Czech, LikeRanges) {
  struct Case {
    const char *pattern;
    bool result;
    std::string min, max;
  } cases[] = {
      {"ab%", false, "ab  ", "ab\xFF\xFF"}, {"c%", false, "c   ", "i\xFF\xFF\xFF"},
      {"xC_", false, "xC  ", "xI\xFF\xFF"}, {"\\%a", false, "%a  ", "%a\xFF\xFF"},
      {"  %", true, "    ", "  \xFF\xFF"},  {"abcdef", false, "abcd", "abid"},
  };
  for (const Case &c : cases) {
    char min[4], max[4];
    size_t min_len = 99, max_len = 99;
    EXPECT_EQ(kCp1250Czech->coll->like_range(kCp1250Czech, c.pattern, strlen(c.pattern), '\\', '_',
                                             '%', 4, min, max, &min_len, &max_len),
              c.result)
        << c.pattern;
    EXPECT_EQ(std::string(min, 4), c.min) << c.pattern;
    EXPECT_EQ(std::string(max, 4), c.max) << c.pattern;
    EXPECT_EQ(min_len, 4u);
    EXPECT_EQ(max_len, 4u);
  }
  char min[4], max[4];
  size_t min_len, max_len;
  EXPECT_TRUE(kCp1250Czech->coll->like_range(kCp1250Czech, "", 0, '\\', '_', '%', 4, min, max,
                                             &min_len, &max_len));
  EXPECT_TRUE(kCp1250Czech->coll->like_range(kCp1250Czech, "ab", 2, '\\', '_', '%', 0, min, max,
                                             &min_len, &max_len));
}

// ---- tis620 -----------------------------------------------------------------------------------

TEST(Tis620, DecodesAsIconvExceptTheStatedReplacements) {
  // Where the code page and glibc differ: the unassigned bytes of the Thai half read as U+FFFD
  // here and are illegal to iconv. 0x80 to 0x9F are illegal to both.
  iconv_t cd = iconv_open("UTF-32LE", "TIS-620");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no TIS-620 converter";
  for (int b = 0; b < 256; b++) {
    char in[1] = {static_cast<char>(b)};
    uint32_t out = 0;
    char *inp = in, *outp = reinterpret_cast<char *>(&out);
    size_t inleft = 1, outleft = 4;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool legal = iconv(cd, &inp, &inleft, &outp, &outleft) != static_cast<size_t>(-1);
    const bool variant = b == 0xA0 || (b >= 0xDB && b <= 0xDE) || b >= 0xFC;
    const uchar byte = static_cast<uchar>(b);
    qo_wc_t wc = 0;
    const int r = qo_mb_wc_tis620(kThai, &wc, &byte, &byte + 1);
    if (variant) {
      EXPECT_FALSE(legal) << b;
      EXPECT_EQ(r, 1) << b;
      EXPECT_EQ(wc, 0xFFFDu) << b;
    } else if (legal) {
      EXPECT_EQ(r, 1) << b;
      EXPECT_EQ(wc, out) << b;
      uchar back = 0x55;
      EXPECT_EQ(qo_wc_mb_tis620(kThai, wc, &back, &back + 1), 1) << b;
      EXPECT_EQ(back, byte) << b;
    } else {
      EXPECT_EQ(r, -1) << b;
    }
  }
  iconv_close(cd);
}

TEST(Tis620, EncodingLimits) {
  uchar out[1] = {0x55};
  struct Case {
    qo_wc_t wc;
    int result;
    uchar byte;
  } cases[] = {
      {0x0E01, 1, 0xA1},  {0x0E5B, 1, 0xFB}, {0x41, 1, 0x41}, {0, 1, 0},
      {0x10E01, 0, 0x55},  // above U+FFFF: not representable, nothing stored
      {0x0E3B, 0, 0},     {0xFFFD, 0, 0},    {0x00E9, 0, 0},  {0x0401, 0, 0},
  };
  for (const Case &c : cases) {
    out[0] = 0x55;
    EXPECT_EQ(qo_wc_mb_tis620(kThai, c.wc, out, out + 1), c.result) << std::hex << c.wc;
    EXPECT_EQ(out[0], c.byte) << std::hex << c.wc;
  }
  EXPECT_EQ(qo_wc_mb_tis620(kThai, 0x41, out, out), QO_CS_TOOSMALL);
  qo_wc_t wc;
  EXPECT_EQ(qo_mb_wc_tis620(kThai, &wc, out, out), QO_CS_TOOSMALL);
}

TEST(Tis620, SortableForm) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"AbC", "abc"},
      {bytes({0xE0, 0xA1}), bytes({0xA1, 0xE0})},  // leading vowel after its consonant
      {bytes({0xA1, 0xE0}), bytes({0xA1, 0xE0})},
      {bytes({0xE0, 'a'}), bytes({0xE0, 'a'})},  // no consonant follows
      {bytes({0xE0}), bytes({0xE0})},
      {bytes({0xE8}), bytes({248 + 11 - 8})},              // a tone mark alone
      {bytes({0xA1, 0xE8}), bytes({0xA1, 240 + 11 - 8})},  // after one consonant
      {bytes({0xA1, 0xE8, 0xD2}), bytes({0xA1, 0xD2, 240 + 3})},
      {bytes({'x', 0xA1, 0xE7, 0xEC}), bytes({'x', 0xA1, 232 + 2, 232 + 1})},
      // The consonant of a swapped pair does not lower the bias.
      {bytes({0xE0, 0xA1, 0xEB}), bytes({0xA1, 0xE0, 248 + 14 - 8})},
      {bytes({0xA1, 0xE6, 0xDA, 0xED}), bytes({0xA1, 0xE6, 0xDA, 0xED})},  // marks that stay
  };
  for (const Case &c : cases) {
    std::string out(c.in.size(), '\0');
    thai2sortable(reinterpret_cast<uchar *>(out.data()), bytes_of(c.in), c.in.size());
    EXPECT_EQ(hex(out), hex(c.out)) << hex(c.in);
  }
}

TEST(Tis620, Comparisons) {
  struct Case {
    std::string a, b;
    int want;
  } cases[] = {
      // A leading vowel compares as if its consonant came first (raw bytes would say > ).
      {bytes({0xE0, 0xA1}), bytes({0xA2}), -1},
      // A tone mark compares after all base letters (raw bytes would say < ).
      {bytes({0xA1, 0xA2}), bytes({0xA1, 0xE8, 0xA1}), 1},
      {bytes({0xA1, 0xE8}), bytes({0xA1}), 1},
      {"ABC", "abc", 0},
      {bytes({'a', 0, 'b'}), bytes({'a', 0, 'c'}), -1},  // a 0 byte does not end the string
  };
  for (const Case &c : cases) {
    EXPECT_EQ(coll(kThai, c.a, c.b), c.want) << hex(c.a) << " vs " << hex(c.b);
    EXPECT_EQ(coll(kThai, c.b, c.a), -c.want) << hex(c.b) << " vs " << hex(c.a);
    EXPECT_EQ(collsp(kThai, c.a, c.b), c.want) << hex(c.a) << " vs " << hex(c.b);
  }
  // Trailing spaces do not count, also where marks are moved behind them.
  EXPECT_EQ(collsp(kThai, bytes({0xA1, 0xE8, ' ', ' '}), bytes({0xA1, 0xE8})), 0);
  EXPECT_EQ(hash(kThai, bytes({0xA1, 0xE8, ' '})), hash(kThai, bytes({0xA1, 0xE8})));
  EXPECT_EQ(collsp(kThai, "a\x01", "a"), -1);
  EXPECT_EQ(coll(kThai, "abc", "ab", true), 0);
  // tis620_bin orders bytes.
  EXPECT_EQ(coll(kThaiBin, bytes({0xE0, 0xA1}), bytes({0xA2})), 1);
  EXPECT_EQ(coll(kThaiBin, "A", "a"), -1);
}

TEST(Tis620, SortKeys) {
  const std::string s = bytes({0xE0, 0xA1, 0xE8, 'B'});
  EXPECT_EQ(hex(key(kThai, s)), hex(bytes({0xA1, 0xE0, 'b', 0xFB})));
  // Padded with spaces to the buffer; nweights cuts the weights.
  uchar buf[10];
  memset(buf, 0xEE, sizeof(buf));
  EXPECT_EQ(qo_strnxfrm_tis620(kThai, buf, 8, 8, bytes_of(s), s.size(), QO_STRXFRM_PAD_TO_MAXLEN),
            8u);
  EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(buf), 9)),
            hex(bytes({0xA1, 0xE0, 'b', 0xFB, ' ', ' ', ' ', ' ', 0xEE})));
  EXPECT_EQ(qo_strnxfrm_tis620(kThai, buf, 8, 2, bytes_of(s), s.size(), 0), 2u);
  // A buffer shorter than the string: no overrun.
  memset(buf, 0xEE, sizeof(buf));
  EXPECT_EQ(qo_strnxfrm_tis620(kThai, buf, 3, 3, bytes_of(s), s.size(), QO_STRXFRM_PAD_TO_MAXLEN),
            3u);
  EXPECT_EQ(buf[3], 0xEE);
}

TEST(Tis620, LikeRangeEndsBeforeALeadingVowelThatAWildcardFollows) {
  struct Case {
    std::string pattern, min, max;
    size_t min_len;
  } cases[] = {
      {bytes({'a', 0xE0, '%'}), bytes({'a', 0, 0, 0}), bytes({'a', 0xFF, 0xFF, 0xFF}), 4},
      {bytes({'a', 0xE0, 0xA1, '%'}), bytes({'a', 0xE0, 0xA1, 0}), bytes({'a', 0xE0, 0xA1, 0xFF}),
       4},
      {bytes({0xE0, 0xA1}), bytes({0xE0, 0xA1, ' ', ' '}), bytes({0xE0, 0xA1, ' ', ' '}), 2},
  };
  for (const Case &c : cases) {
    char min[4], max[4];
    size_t min_len = 99, max_len = 99;
    EXPECT_FALSE(kThai->coll->like_range(kThai, c.pattern.data(), c.pattern.size(), '\\', '_', '%',
                                         4, min, max, &min_len, &max_len));
    EXPECT_EQ(hex(std::string(min, 4)), hex(c.min)) << hex(c.pattern);
    EXPECT_EQ(hex(std::string(max, 4)), hex(c.max)) << hex(c.pattern);
    EXPECT_EQ(min_len, c.min_len) << hex(c.pattern);
  }
}

// The string allocator hook for the Thai buffer: counts calls and fails when told to.
struct AllocatorHook {
  static inline int calls = 0;
  static inline bool fail = false;
  static void *alloc(size_t size) {
    calls++;
    return fail ? nullptr : qo_str_malloc_default(size);
  }
  void *(*saved)(size_t) = qo_str_malloc;
  AllocatorHook(bool failing) {
    calls = 0;
    fail = failing;
    qo_str_malloc = alloc;
  }
  ~AllocatorHook() { qo_str_malloc = saved; }
};

TEST(Tis620, LongStringsUseTheHeapAndCompareAlikeWhenItFails) {
  // Pairs of 50-byte strings (more than the 80 bytes on the stack) with marks and leading vowels
  // at different places; their results must not depend on where the forms are built.
  std::mt19937 rng(7);
  const std::vector<std::string> pieces = {
      bytes({0xA1}), bytes({0xA2}), bytes({0xE0}), bytes({0xE8}), bytes({0xEC}), "a", "B", " "};
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 200; i++) {
    std::string a, b;
    while (a.size() < 50) a += pieces[rng() % pieces.size()];
    b = a;
    b[rng() % 50] = pieces[rng() % pieces.size()][0];
    pairs.push_back({a.substr(0, 50), b.substr(0, 50)});
  }
  std::vector<int> want;
  {
    AllocatorHook hook(false);
    for (const auto &[a, b] : pairs) {
      want.push_back(coll(kThai, a, b));
      want.push_back(collsp(kThai, a, b));
    }
    EXPECT_EQ(AllocatorHook::calls, 400);
  }
  AllocatorHook hook(true);
  size_t i = 0;
  for (const auto &[a, b] : pairs) {
    EXPECT_EQ(coll(kThai, a, b), want[i++]) << hex(a) << " vs " << hex(b);
    EXPECT_EQ(collsp(kThai, a, b), want[i++]) << hex(a) << " vs " << hex(b);
  }
  EXPECT_EQ(AllocatorHook::calls, 400);
  // Short strings stay on the stack.
  AllocatorHook::calls = 0;
  EXPECT_EQ(coll(kThai, std::string(39, 'a'), std::string(41, 'a')), -1);
  EXPECT_EQ(AllocatorHook::calls, 0);
}

// ---- agreement of compare, hash, sort key and LIKE ranges --------------------------------------

TEST(CzechThaiProperties, Latin2Czech) {
  const std::vector<std::string> pieces = {
      "a", "\xE1", "A",    "\xC1", "c", "C",  "\xE8", "\xC8", "ch",   "Ch",   "h",
      "i", "z",    "\xBE", "\xAE", " ", "\t", "-",    "1",    "\xDF", "\x85", "\x86"};
  const auto strings = strings_from(pieces, 150);
  collprop::check_collation(kLatin2Czech, strings);
  check_like_ranges(kLatin2Czech, {"a%", "ch%", "\xE1_", "a-%", "z", "%"}, strings, 8);
}

TEST(CzechThaiProperties, Cp1250Czech) {
  // clang-format off
  const std::vector<std::string> pieces = {
      "a", "\xE1", "A", "\xC1", "c", "C", "\xE8", "\xC8", "ch", "Ch", "h", "i", "z", "\x9E", "\x8E",
      " ", "\t", "-", "1", "\xDF", "\xA0", "\xFF", std::string(1, '\0')};
  // clang-format on
  const auto strings = strings_from(pieces, 150);
  collprop::check_collation(kCp1250Czech, strings);
  check_like_ranges(kCp1250Czech, {"a%", "c%", "ch%", "\xE1_", "a-%", "z", "_a%"}, strings, 8);
}

TEST(CzechThaiProperties, Tis620) {
  const std::vector<std::string> pieces = {
      bytes({0xA1}), bytes({0xA2}), bytes({0xCE}), bytes({0xE0}), bytes({0xE1}), bytes({0xD2}),
      bytes({0xD4}), bytes({0xE8}), bytes({0xE9}), bytes({0xE7}), bytes({0xEC}), bytes({0xE6}),
      "a",           "A",           " ",           "\x01",        bytes({0xF9})};
  const auto strings = strings_from(pieces, 150);
  collprop::check_collation(kThai, strings);
  collprop::check_collation(kThaiBin, strings);
  check_like_ranges(
      kThai,
      {"a%", bytes({0xA1, '%'}), bytes({0xA1, 0xE8, '%'}), "_a%", bytes({0xE0, '%'}),
       bytes({'a', 0xE1, '_', 0xA1}), bytes({0xE0, 0xA1, '%'}), bytes({'\\', 0xE0, '_'})},
      strings, 8);
}

}  // namespace

}  // namespace charsets_czech_thai_test
