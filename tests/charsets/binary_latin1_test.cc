// The binary pseudo character set, the byte-order collation and the latin1 collations.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "charsets/charset_info.h"
#include "hostlib/int_conv.h"

namespace charsets_binary_latin1_test {

namespace {

using Bytes = std::string;

const uchar *u(const Bytes &s) {
  return reinterpret_cast<const uchar *>(s.data());
}

int sign(int v) {
  return (v > 0) - (v < 0);
}

int collsp(const CHARSET_INFO *cs, const Bytes &a, const Bytes &b) {
  return sign(cs->coll->strnncollsp(cs, u(a), a.size(), u(b), b.size()));
}

int coll(const CHARSET_INFO *cs, const Bytes &a, const Bytes &b, bool b_is_prefix = false) {
  return sign(cs->coll->strnncoll(cs, u(a), a.size(), u(b), b.size(), b_is_prefix));
}

Bytes sort_key(const CHARSET_INFO *cs, const Bytes &s, size_t nweights, uint flags) {
  size_t dstlen = cs->coll->strnxfrmlen(cs, nweights);
  std::vector<uchar> dst(dstlen + 1, 0xEE);
  size_t n = cs->coll->strnxfrm(cs, dst.data(), dstlen, static_cast<uint>(nweights), u(s), s.size(),
                                flags);
  EXPECT_LE(n, dstlen);
  EXPECT_EQ(dst[dstlen], 0xEE) << "sort key overran its buffer";
  return Bytes(reinterpret_cast<const char *>(dst.data()), n);
}

std::pair<uint64, uint64> hash(const CHARSET_INFO *cs, const Bytes &s) {
  uint64 nr1 = 1, nr2 = 4;
  cs->coll->hash_sort(cs, u(s), s.size(), &nr1, &nr2);
  return {nr1, nr2};
}

int like(const CHARSET_INFO *cs, const Bytes &str, const Bytes &pattern, int escape = '\\') {
  return cs->coll->wildcmp(cs, str.data(), str.data() + str.size(), pattern.data(),
                           pattern.data() + pattern.size(), escape, '_', '%');
}

// The records as the registry hands them out (their init slots run).
const CHARSET_INFO *binary() {
  return get_charset(63, 0);
}
const CHARSET_INFO *swedish() {
  return get_charset(8, 0);
}
const CHARSET_INFO *latin1_bin() {
  return get_charset(47, 0);
}
const CHARSET_INFO *german2() {
  return get_charset(31, 0);
}

// The host library's parsers run below this library with their own latin1
// space class: it must be latin1's.
TEST(Latin1Charset, HostLibrarySpacesAreLatin1Spaces) {
  for (int b = 0; b < 256; b++) {
    SCOPED_TRACE(b);
    EXPECT_EQ(qo_latin1_isspace(static_cast<unsigned char>(b)),
              (ctype_latin1[b + 1] & _QO_SPC) != 0);
  }
}

TEST(BinaryCharset, RecordAndConversions) {
  const CHARSET_INFO *cs = binary();
  ASSERT_NE(cs, nullptr);
  EXPECT_STREQ(cs->name, "binary");
  EXPECT_STREQ(cs->comment, "Binary pseudo charset");
  EXPECT_EQ(cs->pad_char, 0);
  EXPECT_EQ(cs->pad_attribute, NO_PAD);
  EXPECT_EQ(cs->state & (QO_CS_COMPILED | QO_CS_BINSORT | QO_CS_PRIMARY),
            uint{QO_CS_COMPILED | QO_CS_BINSORT | QO_CS_PRIMARY});

  uchar buf[2] = {0xFF, 0};
  qo_wc_t wc = 0;
  EXPECT_EQ(cs->cset->mb_wc(cs, &wc, buf, buf + 1), 1);
  EXPECT_EQ(wc, 0xFFu);
  EXPECT_EQ(cs->cset->mb_wc(cs, &wc, buf, buf), QO_CS_TOOSMALL);
  EXPECT_EQ(cs->cset->wc_mb(cs, 0x100, buf, buf + 1), QO_CS_ILUNI);
  EXPECT_EQ(cs->cset->wc_mb(cs, 0x41, buf, buf), QO_CS_TOOSMALL);
  EXPECT_EQ(cs->cset->wc_mb(cs, 0xFE, buf, buf + 1), 1);
  EXPECT_EQ(buf[0], 0xFE);

  // Trailing spaces count and case never changes.
  EXPECT_EQ(cs->cset->lengthsp(cs, "ab  ", 4), 4u);
  char text[] = "aBc";
  EXPECT_EQ(cs->cset->caseup_str(cs, text), 0u);
  EXPECT_EQ(cs->cset->casedn(cs, text, 3, text, 3), 3u);
  EXPECT_STREQ(text, "aBc");
}

// Compare results of the two byte collations: binary counts trailing spaces, latin1_bin pads.
TEST(ByteCollations, CompareWithAndWithoutTrailingSpaces) {
  struct Case {
    Bytes a, b;
    int binary_sp, bin_sp;  // strnncollsp under binary and under latin1_bin
  } cases[] = {
      {"a", "a", 0, 0},
      {"a", "a ", -1, 0},
      {"a  ", "a", 1, 0},
      {"a", Bytes("a\x01", 2), -1, 1},  // 0x01 sorts below the padding space
      {Bytes("a\x01", 2), "a", 1, -1},
      {"a", "a!", -1, -1},
      {"ab", "a\xff", -1, -1},
      {"", "   ", -1, 0},
      {"", "", 0, 0},
      {"A", "a", -1, -1},  // bytes as they are: no case folding
      {"a\t", "a", 1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("'" + c.a + "' vs '" + c.b + "'");
    EXPECT_EQ(collsp(binary(), c.a, c.b), c.binary_sp);
    EXPECT_EQ(collsp(latin1_bin(), c.a, c.b), c.bin_sp);
  }
}

TEST(ByteCollations, StrnncollPrefixRule) {
  for (const CHARSET_INFO *cs : {binary(), latin1_bin()}) {
    EXPECT_EQ(coll(cs, "abc", "ab"), 1);
    EXPECT_EQ(coll(cs, "abc", "ab", true), 0);  // a cut to b's length
    EXPECT_EQ(coll(cs, "ab", "abc", true), -1);
    EXPECT_EQ(coll(cs, "ab ", "ab"), 1);  // no padding in strnncoll
    EXPECT_EQ(coll(cs, "abd", "abc", true), 1);
  }
}

TEST(ByteCollations, SortKeys) {
  // binary: no padding unless asked, then with zero bytes.
  EXPECT_EQ(sort_key(binary(), "abc", 8, 0), "abc");
  EXPECT_EQ(sort_key(binary(), "abc", 8, QO_STRXFRM_PAD_TO_MAXLEN), Bytes("abc\0\0\0\0\0", 8));
  EXPECT_EQ(sort_key(binary(), "abcdef", 4, QO_STRXFRM_PAD_TO_MAXLEN), "abcd");
  // latin1_bin pads with spaces up to nweights.
  EXPECT_EQ(sort_key(latin1_bin(), "ab", 5, 0), "ab   ");
  EXPECT_EQ(sort_key(latin1_bin(), "ab ", 5, 0), "ab   ");

  // A destination shorter than nweights bounds the key.
  uchar dst[3];
  const CHARSET_INFO *cs = latin1_bin();
  EXPECT_EQ(cs->coll->strnxfrm(cs, dst, 3, 10, u("abcdef"), 6, 0), 3u);
  EXPECT_EQ(memcmp(dst, "abc", 3), 0);
}

TEST(ByteCollations, HashDropsTrailingSpacesOnlyWhenPadding) {
  EXPECT_NE(hash(binary(), "a"), hash(binary(), "a "));
  EXPECT_EQ(hash(latin1_bin(), "a"), hash(latin1_bin(), Bytes("a") + Bytes(20, ' ')));
  EXPECT_NE(hash(latin1_bin(), "a"), hash(latin1_bin(), "A"));
  // An all-space key leaves the values as they were.
  EXPECT_EQ(hash(latin1_bin(), "         "), (std::pair<uint64, uint64>{1, 4}));
  // The hash step by hand for one byte: nr1 ^= ((nr1 & 63) + nr2) * v + (nr1 << 8); nr2 += 3.
  uint64 nr1 = 1, nr2 = 4;
  uint64 expect1 = 1 ^ (((1 & 63) + 4) * uint64{'x'} + (uint64{1} << 8));
  binary()->coll->hash_sort(binary(), u("x"), 1, &nr1, &nr2);
  EXPECT_EQ(nr1, expect1);
  EXPECT_EQ(nr2, 7u);
}

TEST(ByteCollations, Instr) {
  const CHARSET_INFO *cs = binary();
  qo_match_t m[2];
  EXPECT_EQ(cs->coll->strstr(cs, "hello world", 11, "o w", 3, m, 2), 2u);
  EXPECT_EQ(m[0].beg, 0u);
  EXPECT_EQ(m[0].end, 4u);
  EXPECT_EQ(m[0].mb_len, 4u);
  EXPECT_EQ(m[1].beg, 4u);
  EXPECT_EQ(m[1].end, 7u);
  EXPECT_EQ(m[1].mb_len, 3u);
  EXPECT_EQ(cs->coll->strstr(cs, "hello", 5, "L", 1, m, 2), 0u);  // bytes: no case folding

  qo_match_t untouched = {7, 7, 7};
  EXPECT_EQ(cs->coll->strstr(cs, "ab", 2, "abc", 3, &untouched, 1), 0u);
  EXPECT_EQ(untouched.beg, 7u);
  EXPECT_EQ(cs->coll->strstr(cs, "ab", 2, "", 0, m, 1), 1u);
  EXPECT_EQ(m[0].end, 0u);
  EXPECT_EQ(cs->coll->strstr(cs, "abab", 4, "ab", 2, m, 0), 2u);
}

// LIKE results for the byte matcher: 0 match, 1 no match, -1 the string ran out first.
TEST(ByteCollations, Like) {
  struct Case {
    Bytes str, pattern;
    int result;
  } cases[] = {
      {"ab", "a%", 0},     {"a", "a_", 1},      {"", "_", -1},       {"b", "%a", -1},
      {"a", "b%", 1},      {"abc", "a%c", 0},   {"abc", "%b%", 0},   {"abc", "a%b", -1},
      {"abc", "_b_", 0},   {"ab", "___", -1},   {"", "%", 0},        {"", "", 0},
      {"a", "", 1},        {"a%c", "a\\%c", 0}, {"abc", "a\\%c", 1}, {"a_c", "a\\_c", 0},
      {"abc", "a\\_c", 1}, {"a\\", "a\\", 0},   {"A", "a", 1},       {"aXbXc", "%X%c", 0},
      {"abcbd", "%b_", 0}, {"abcbd", "%b", -1}, {"xyz", "%%%_", 0},  {"aaa", "%a%a%a%", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("'" + c.str + "' LIKE '" + c.pattern + "'");
    EXPECT_EQ(like(binary(), c.str, c.pattern), c.result);
    EXPECT_EQ(like(latin1_bin(), c.str, c.pattern), c.result);
  }
  // Another escape byte.
  EXPECT_EQ(like(binary(), "a%", "a#%", '#'), 0);
  EXPECT_EQ(like(binary(), "ab", "a#%", '#'), 1);
}

TEST(ByteCollations, LikeRecursionGuard) {
  // Refusing the second level: a match that needs it is not found, one that does not is.
  qo_string_stack_guard = [](int depth) { return depth > 1 ? 1 : 0; };
  EXPECT_EQ(like(binary(), "ab", "%b"), -1);
  EXPECT_EQ(like(binary(), "ab", "a%"), 0);
  // Refusing every level: even a plain literal pattern gives 1.
  qo_string_stack_guard = [](int) { return 1; };
  EXPECT_EQ(like(binary(), "ab", "ab"), 1);
  qo_string_stack_guard = nullptr;
  EXPECT_EQ(like(binary(), "ab", "%b"), 0);
}

TEST(ByteCollations, LikeRange) {
  const CHARSET_INFO *cs = latin1_bin();
  char min[4], max[4];
  size_t min_len = 0, max_len = 0;
  EXPECT_FALSE(cs->coll->like_range(cs, "ab%", 3, '\\', '_', '%', 4, min, max, &min_len, &max_len));
  EXPECT_EQ(Bytes(min, 4), Bytes("ab\0\0", 4));
  EXPECT_EQ(Bytes(max, 4), "ab\xff\xff");
  EXPECT_EQ(min_len, 2u);  // binary sort: only the fixed prefix
  EXPECT_EQ(max_len, 4u);
}

TEST(Latin1Charset, CodePointsAgreeWithIconv) {
  iconv_t cd = iconv_open("UTF-32LE", "CP1252");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP1252 converter";
  // Bytes Windows-1252 leaves undefined map to the code point of the same value here.
  const std::vector<int> undefined = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
  for (int b = 0; b < 256; b++) {
    char in = static_cast<char>(b);
    uint32_t out = 0;
    char *inp = &in, *outp = reinterpret_cast<char *>(&out);
    size_t inleft = 1, outleft = 4;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
    if (std::find(undefined.begin(), undefined.end(), b) != undefined.end()) {
      EXPECT_EQ(cs_to_uni[b], b);
      continue;
    }
    ASSERT_NE(r, static_cast<size_t>(-1)) << "byte " << b;
    EXPECT_EQ(cs_to_uni[b], out) << "byte " << b;
  }
  iconv_close(cd);
}

TEST(Latin1Charset, DecodeEncode) {
  const CHARSET_INFO *cs = swedish();
  struct Case {
    qo_wc_t wc;
    int result;
    uchar byte;
  } encodes[] = {
      {0x20AC, 1, 0x80}, {0x0100, 0, 0},    {0x10000, 0, 0xEE},  // beyond the map: nothing stored
      {0, 1, 0},         {0x41, 1, 0x41},   {0xFF, 1, 0xFF},    {0x81, 1, 0x81},
      {0x2122, 1, 0x99}, {0x0178, 1, 0x9F}, {0x80, 0, 0},
  };
  for (const Case &c : encodes) {
    uchar out = 0xEE;
    EXPECT_EQ(cs->cset->wc_mb(cs, c.wc, &out, &out + 1), c.result) << std::hex << c.wc;
    EXPECT_EQ(out, c.byte) << std::hex << c.wc;
  }
  uchar out;
  EXPECT_EQ(cs->cset->wc_mb(cs, 0x41, &out, &out), QO_CS_TOOSMALL);

  // Every byte round-trips through its code point.
  for (int b = 0; b < 256; b++) {
    uchar in = static_cast<uchar>(b);
    qo_wc_t wc = 0;
    ASSERT_EQ(cs->cset->mb_wc(cs, &wc, &in, &in + 1), 1) << b;
    uchar back = 0;
    ASSERT_EQ(cs->cset->wc_mb(cs, wc, &back, &back + 1), 1) << b;
    EXPECT_EQ(back, in);
  }
  qo_wc_t wc;
  EXPECT_EQ(cs->cset->mb_wc(cs, &wc, &out, &out), QO_CS_TOOSMALL);
}

TEST(Latin1Charset, ClassesAndCase) {
  const CHARSET_INFO *cs = swedish();
  EXPECT_EQ(cs->ctype[0], 0);  // end of input
  for (int c = 'a'; c <= 'z'; c++) {
    EXPECT_TRUE(qo_islower(cs, c));
    EXPECT_EQ(qo_toupper(cs, c), c - 32);
    EXPECT_EQ(qo_tolower(cs, c - 32), c);
  }
  EXPECT_TRUE(qo_isupper(cs, 0xC4));  // Ä
  EXPECT_EQ(qo_tolower(cs, 0xC4), 0xE4);
  EXPECT_EQ(qo_toupper(cs, 0xE4), 0xC4);
  EXPECT_EQ(qo_toupper(cs, 0xF7), 0xF7);  // ÷ is no letter
  EXPECT_TRUE(qo_ispunct(cs, 0xD7));      // ×
  EXPECT_TRUE(qo_islower(cs, 0xDF));      // ß keeps its case
  EXPECT_EQ(qo_toupper(cs, 0xDF), 0xDF);
  EXPECT_TRUE(qo_isupper(cs, 0x8A));  // Š
  EXPECT_TRUE(qo_isspace(cs, 0xA0));  // no-break space
  EXPECT_TRUE(qo_isspace(cs, '\t'));
  EXPECT_TRUE(qo_iscntrl(cs, '\t'));
  EXPECT_FALSE(qo_isdigit(cs, 0xB2));  // superscript two
  EXPECT_TRUE(qo_isxdigit(cs, 'f'));
  EXPECT_FALSE(qo_isxdigit(cs, 'g'));
  EXPECT_TRUE(qo_iscntrl(cs, 0x81));
  EXPECT_TRUE(qo_ispunct(cs, 0x80));  // euro sign
  EXPECT_TRUE(qo_isprint(cs, ' '));
  EXPECT_FALSE(qo_isgraph(cs, ' '));
  // Every case pair maps back and keeps the weight.
  for (int c = 0; c < 256; c++) {
    uchar up = qo_toupper(cs, c), down = qo_tolower(cs, c);
    EXPECT_EQ(qo_tolower(cs, up), up == c ? down : c) << c;
    EXPECT_EQ(sort_order_latin1[up], sort_order_latin1[c]) << c;
  }
}

// latin1_swedish_ci order facts and table-driven compares.
TEST(Latin1Swedish, Order) {
  struct Case {
    Bytes a, b;
    int result;
  } cases[] = {
      {"\xc5", "Z", 1},                         // Å after Z
      {"\xe4", "\xc6", 0},                      // ä equals Æ
      {"\xc5", "\xc4", -1},                     // Å before Ä
      {"\xc4", "\xd6", -1},                     // Ä before Ö
      {"\xf6", "\xd6", 0},                      // ö equals Ö
      {"\xe9", "e", 0},                         // é as E
      {"\xfc", "y", 0},                         // ü as Y
      {"\xd8", "\xf8", 0},                      // Ø and ø
      {"\xd8", "o", 1},                         // Ø apart from O
      {"abc", "ABC", 0},    {"a", "a  ", 0},    // padding
      {"a\t", "a", -1},                         // tab below space
      {"a", "ab", -1},      {"\xdf", "ss", 1},  // no expansion outside german2
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("'" + c.a + "' vs '" + c.b + "'");
    EXPECT_EQ(collsp(swedish(), c.a, c.b), c.result);
    EXPECT_EQ(collsp(swedish(), c.b, c.a), -c.result);
  }
  EXPECT_EQ(swedish()->max_sort_char, 255u);
}

TEST(Latin1German2, Expansions) {
  struct Case {
    Bytes a, b;
    int result;
  } cases[] = {
      {"\xc4", "AE", 0},  // Ä = AE
      {"\xe4", "ae", 0},  // ä = ae
      {"\xd6", "oe", 0},  // Ö = oe
      {"\xfc", "UE", 0},  // ü = UE
      {"\xdf", "ss", 0},  // ß = ss
      {"Stra\xdf"
       "e",
       "STRASSE", 0},
      {"\xc4"
       "b",
       "Aa", 1},  // Äb after Aa
      {"\xc4"
       "b",
       "Af", -1},  // and before Af
      {"\xc4", "A", 1},
      {"\xc4", "AE ", 0},  // padding after an expansion
      {"\xc4", "AEa", -1},
      {"A", "\xc4", -1},    // pending second weight beats the padding
      {"\xe0", "a", 0},     // à as A
      {"\xff", "y", 0},     // ÿ as Y
      {"\xe6", "\xc6", 0},  // æ and Æ
      {"\xf8", "o", 1},
      {"ss", "\xdf\t", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("'" + c.a + "' vs '" + c.b + "'");
    EXPECT_EQ(collsp(german2(), c.a, c.b), c.result);
    EXPECT_EQ(collsp(german2(), c.b, c.a), -c.result);
  }
  EXPECT_EQ(coll(german2(), "\xc4", "AE"), 0);
  EXPECT_EQ(coll(german2(), "\xc4", "A"), 1);
  EXPECT_EQ(coll(german2(), "\xc4", "A", true), 0);  // prefix rule on weights
  EXPECT_EQ(coll(german2(), "A", "\xc4"), -1);
  EXPECT_EQ(coll(german2(), "a ", "a"), 1);  // strnncoll does not pad

  EXPECT_EQ(sort_key(german2(), "\xdf", 1, 0), "SS");
  EXPECT_EQ(sort_key(german2(), "\xe4x", 2, 0), "AEX");
  // The key ends where the destination does, even inside an expansion.
  uchar dst[3];
  const CHARSET_INFO *cs = german2();
  EXPECT_EQ(cs->coll->strnxfrm(cs, dst, 3, 3, u("a\xdf\xdf"), 3, 0), 3u);
  EXPECT_EQ(memcmp(dst, "ASS", 3), 0);
  EXPECT_EQ(cs->coll->strnxfrmlen(cs, 5), 10u);

  EXPECT_EQ(hash(german2(), "\xdf"), hash(german2(), "SS"));
  EXPECT_EQ(hash(german2(),
                 "Stra\xdf"
                 "e  "),
            hash(german2(), "strasse"));
  EXPECT_FALSE(cs->coll->propagate(cs, u("a"), 1));
  EXPECT_EQ(cs->max_sort_char, 247u);
  EXPECT_TRUE(cs->state & QO_CS_STRNXFRM);
}

TEST(Latin1German2, LikeUsesFirstWeights) {
  EXPECT_EQ(like(german2(), "\xe4pfel", "A%"), 0);
  EXPECT_EQ(like(german2(),
                 "Stra\xdf"
                 "e",
                 "stra_e"),
            0);
}

// Strings equal under a collation must hash alike and give equal sort keys, and sort keys must
// order as the comparison does.
TEST(CollationProperties, EqualMeansEqualHashAndKeyOrderMatchesCompare) {
  const Bytes alphabet[] = {" ",    "a",    "A",    "s",    "S",    "e",  "E",
                            "\xdf", "\xe4", "\xc4", "\xc6", "\xe6", "\t", Bytes(1, '\x01'),
                            "\xff", "\xa0", "z",    "\xc5", "[",    "\\", "\xd8",
                            "o",    "\xf6"};
  std::mt19937 rng(20240611);
  auto random_string = [&] {
    Bytes s;
    int len = static_cast<int>(rng() % 6);
    for (int i = 0; i < len; i++) s += alphabet[rng() % (sizeof(alphabet) / sizeof(*alphabet))];
    if (rng() % 3 == 0) s += Bytes(rng() % 3 + 1, ' ');
    return s;
  };
  constexpr size_t kMaxLen = 16;
  for (const CHARSET_INFO *cs : {binary(), latin1_bin(), swedish(), german2()}) {
    SCOPED_TRACE(cs->name);
    const uint flags = cs->pad_attribute == PAD_SPACE ? QO_STRXFRM_PAD_TO_MAXLEN : 0;
    int equal_pairs = 0;
    for (int i = 0; i < 20000; i++) {
      Bytes a = random_string(), b = random_string();
      if (rng() % 4 == 0) b = a + Bytes(rng() % 3, ' ');
      int c = collsp(cs, a, b);
      Bytes ka = sort_key(cs, a, kMaxLen, flags), kb = sort_key(cs, b, kMaxLen, flags);
      int k = sign(ka.compare(kb));
      ASSERT_EQ(k, c) << "'" << a << "' vs '" << b << "'";
      if (c == 0) {
        equal_pairs++;
        ASSERT_EQ(hash(cs, a), hash(cs, b)) << "'" << a << "' vs '" << b << "'";
      }
    }
    EXPECT_GT(equal_pairs, 100);  // the alphabet makes equal pairs common
  }
}

}  // namespace

}  // namespace charsets_binary_latin1_test
