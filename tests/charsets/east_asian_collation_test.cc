// The `_ci` collations of big5, cp932, eucjpms, euckr, gb2312, gbk, sjis and ujis: their weight
// tables, the gbk ranking, the big5 stroke groups, the comparison and sort-key routines, and the
// agreement of comparison, sort keys and hashes over random valid and ill-formed strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "charsets/charset_info.h"
#include "charsets/collation_properties.h"
#include "charsets/east_asian.h"
#include "charsets/multi_byte.h"

namespace charsets_east_asian_collation_test {

namespace {

struct Sets {
  const CHARSET_INFO &big5 = qo_charset_big5_chinese_ci;
  const CHARSET_INFO &gbk = qo_charset_gbk_chinese_ci;
  const CHARSET_INFO &cp932 = qo_charset_cp932_japanese_ci;
  const CHARSET_INFO &sjis = qo_charset_sjis_japanese_ci;
  const CHARSET_INFO &eucjpms = qo_charset_eucjpms_japanese_ci;
  const CHARSET_INFO &euckr = qo_charset_euckr_korean_ci;
  const CHARSET_INFO &gb2312 = qo_charset_gb2312_chinese_ci;
  const CHARSET_INFO &ujis = qo_charset_ujis_japanese_ci;

  std::vector<const CHARSET_INFO *> all() const {
    return {&big5, &gbk, &cp932, &sjis, &eucjpms, &euckr, &gb2312, &ujis};
  }
  static std::vector<const CHARSET_INFO *> bins() {
    return {&qo_charset_big5_bin,   &qo_charset_gbk_bin,     &qo_charset_cp932_bin,
            &qo_charset_sjis_bin,   &qo_charset_eucjpms_bin, &qo_charset_euckr_bin,
            &qo_charset_gb2312_bin, &qo_charset_ujis_bin};
  }
};

const Sets &sets() {
  static const Sets s;
  return s;
}

const uchar *u(const std::string &s) {
  return reinterpret_cast<const uchar *>(s.data());
}

int sign(int v) {
  return (v > 0) - (v < 0);
}

int coll(const CHARSET_INFO *cs, const std::string &a, const std::string &b, bool prefix = false) {
  return cs->coll->strnncoll(cs, u(a), a.size(), u(b), b.size(), prefix);
}
int collsp(const CHARSET_INFO *cs, const std::string &a, const std::string &b) {
  return cs->coll->strnncollsp(cs, u(a), a.size(), u(b), b.size());
}
std::string key(const CHARSET_INFO *cs, const std::string &s, size_t dstlen, uint nweights,
                uint flags = 0) {
  std::string k(dstlen, '\x7F');
  size_t n = cs->coll->strnxfrm(cs, reinterpret_cast<uchar *>(k.data()), dstlen, nweights, u(s),
                                s.size(), flags);
  k.resize(std::min(n, dstlen));
  return k;
}

// ---- weight tables ----------------------------------------------------------------------------

TEST(EastAsianCollationTest, SortOrderTablesChangeOnlyTheListedBytes) {
  struct Case {
    const uchar *table;
    const char *set;
    std::vector<std::pair<int, int>> moved;  // beyond a..z -> A..Z
  };
  const std::vector<std::pair<int, int>> chinese = {
      {0x5B, 0x5C}, {0x5C, 0x5D}, {0x5D, 0x5B}, {0x7E, 0x59}};
  std::vector<std::pair<int, int>> big5 = chinese;
  big5.push_back({0x60, 0x45});
  const Case cases[] = {
      {sort_order_big5, "big5", big5},     {sort_order_gb2312, "gb2312", chinese},
      {sort_order_gbk, "gbk", chinese},    {sort_order_cp932, "cp932", {}},
      {sort_order_eucjpms, "eucjpms", {}}, {sort_order_euckr, "euckr", {}},
      {sort_order_sjis, "sjis", {}},       {sort_order_ujis, "ujis", {}},
  };
  for (const Case &c : cases) {
    for (int b = 0; b < 256; b++) {
      int want = b >= 'a' && b <= 'z' ? b - 0x20 : b;
      for (auto [from, to] : c.moved) {
        if (b == from) want = to;
      }
      EXPECT_EQ(c.table[b], want) << c.set << " byte " << b;
    }
  }
}

TEST(EastAsianCollationTest, GbkOrderIsAPermutationWithItsAnchors) {
  std::vector<bool> seen(23940, false);
  for (uint lead = 0x81; lead <= 0xFE; lead++) {
    for (uint trail = 0x40; trail <= 0xFE; trail++) {
      if (trail == 0x7F) continue;
      uint w = gbksortorder(static_cast<uint16>(lead << 8 | trail));
      ASSERT_GE(w, 0x8100u);
      ASSERT_LT(w - 0x8100, 23940u);
      EXPECT_FALSE(seen[w - 0x8100]) << std::hex << (lead << 8 | trail);
      seen[w - 0x8100] = true;
    }
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 23940);
  EXPECT_EQ(gbksortorder(0x8140), 0x8100 + 8653);
  EXPECT_EQ(gbksortorder(0x8141), 0x8100 + 14277);
  EXPECT_EQ(gbksortorder(0x8142), 0x8100 + 17116);
}

TEST(EastAsianCollationTest, GbkOrderRanksSymbolsThenHanByReadingThenEmptySlots) {
  const uint16 space = gbksortorder(0xA1A1);   // ideographic space
  const uint16 a = gbksortorder(0xB0A1);       // a1
  const uint16 ba = gbksortorder(0xB0CB);      // ba1
  const uint16 zhong = gbksortorder(0xD6D0);   // zhong1
  const uint16 zhong4 = gbksortorder(0xD6D8);  // zhong4
  const uint16 user = gbksortorder(0xAAA1);    // user-defined slot
  EXPECT_EQ(space, 0x8100);
  EXPECT_LT(space, a);
  EXPECT_LT(a, ba);
  EXPECT_LT(ba, zhong);
  EXPECT_LT(zhong, zhong4);
  EXPECT_LT(zhong4, user);
}

TEST(EastAsianCollationTest, Big5StrokeGroups) {
  const std::pair<uint16, uint16> cases[] = {
      {0xA440, 0xA440},         {0xA441, 0xA440}, {0xA442, 0xA442}, {0xA453, 0xA442},
      {0xC944, 0xA442},         {0xA454, 0xA454}, {0xC94C, 0xA454}, {0xA4FD, 0xA4A1},
      {0xA5DF, 0xA4FE},         {0xCA59, 0xA5E0}, {0xA8C2, 0xA6EA}, {0xA260, 0xA8C3},
      {0xCDDC, 0xA8C3},         {0xA259, 0xAB45}, {0xF9DA, 0xAB45}, {0xA25A, 0xADBC},
      {0xA25C, 0xB0AE},         {0xF9DB, 0xB3C3}, {0xC6A1, 0xB6C3}, {0xF9D8, 0xB6C3},
      {0xA25F, 0xB6C3},         {0xE0EF, 0xB6C3}, {0xF9DC, 0xB9AC}, {0xA261, 0xBBF5},
      {0xF9D9, 0xBEA7},         {0xEFB6, 0xC075}, {0xF1EA, 0xC24F}, {0xF3FC, 0xC35F},
      {0xF5BF, 0xC455},         {0xF6D5, 0xC4D7}, {0xF7CF, 0xC56B}, {0xF8A4, 0xC5C8},
      {0xF8ED, 0xC5F1},         {0xF96A, 0xC655}, {0xF9A1, 0xC665}, {0xF9B9, 0xC66C},
      {0xF9C5, 0xC676},         {0xF9C7, 0xC679}, {0xF9CF, 0xC67D}, {0xF9D1, 0xC67E},
      {0xF9D2, 0xF9C6},         {0xF9C6, 0xF9C6}, {0xF9D0, 0xF9D0}, {0xF9D3, 0xF9D3},
      {0xF9D5, 0xF9D5},         {0xA140, 0xA140}, {0xA3BF, 0xA140}, {0xC7FC, 0xA140},
      {0xF9C6 + 0x100, 0xA140},
  };
  for (auto [code, rep] : cases) {
    EXPECT_EQ(big5strokexfrm(code), rep) << std::hex << code;
  }
}

// ---- comparison -------------------------------------------------------------------------------

TEST(EastAsianCollationTest, ComparisonCases) {
  const Sets &s = sets();
  struct Case {
    const CHARSET_INFO *cs;
    std::string a, b;
    int coll;    // sign of strnncoll
    int collsp;  // sign of strnncollsp
  };
  const Case cases[] = {
      // Letters fold; the brackets and the backslash weigh 5B, 5C, 5D in the order ] [ \.
      {&s.big5, "a", "A", 0, 0},
      {&s.big5, "]", "[", -1, -1},
      {&s.big5, "[", "\\", -1, -1},
      {&s.gbk, "]", "[", -1, -1},
      {&s.gb2312, "~", "Y", 0, 0},
      {&s.big5, "`", "e", 0, 0},
      {&s.cp932, "a", "A", 0, 0},
      {&s.cp932, "[", "\\", -1, -1},
      // Two-byte characters by code, tails as they are: no case folding inside a code.
      {&s.big5, "\xA4\x41", "\xA4\x42", -1, -1},
      {&s.big5, "\xA4\x61", "\xA4\x41", 1, 1},
      {&s.cp932, "\x82\x60", "\x82\x81", -1, -1},
      {&s.sjis, "\x82\x81", "\x82\x60", 1, 1},
      // gbk by rank, not by code: 8140 (rank 8653) sorts after B0A1 (rank 871).
      {&s.gbk, "\x81\x40", "\xB0\xA1", 1, 1},
      // A two-byte character sorts after every ASCII byte.
      {&s.big5, "\xA4\x40", "\x7F", 1, 1},
      {&s.gbk, "\x81\x40", "~", 1, 1},
      {&s.cp932, "\x81\x40", "z", 1, 1},
      {&s.ujis, "\xA4\xA2", "z", 1, 1},
      {&s.big5, "a\xA4\x40", "ab", 1, 1},
      // Trailing spaces count for strnncoll only; a TAB sorts below the padding.
      {&s.big5, "ab", "ab  ", -1, 0},
      {&s.gbk, "ab", "ab  ", -1, 0},
      {&s.cp932, "ab", "ab  ", -1, 0},
      {&s.sjis, "ab", "ab  ", -1, 0},
      {&s.euckr, "ab", "ab  ", -1, 0},
      {&s.ujis, "ab", "ab  ", -1, 0},
      {&s.big5, "ab\t", "ab", 1, -1},
      {&s.gbk, "ab\t", "ab", 1, -1},
      {&s.sjis, "ab\t", "ab", 1, -1},
      {&s.gb2312, "ab\t", "ab", 1, -1},
      {&s.gbk, "\xB0\xA1 ", "\xB0\xA1", 1, 0},
      {&s.big5, "\xA4\x40  x", "\xA4\x40", 1, 1},
      // A code against its own lead byte cut off by the end.
      {&s.big5, "\xA4", "\xA4\x40", -1, -1},
      {&s.cp932, "\x82", "\x82\x60", -1, -1},
      {&s.gbk, "\x81", "\x81\x40", 1, 1},
      // euckr trails include letters, and its byte-wise comparison folds them.
      {&s.euckr, "\x81\x61", "\x81\x41", 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(sign(coll(c.cs, c.a, c.b)), c.coll)
        << c.cs->name << " " << collprop::hex(c.a) << " vs " << collprop::hex(c.b);
    EXPECT_EQ(sign(coll(c.cs, c.b, c.a)), -c.coll) << c.cs->name << " reversed";
    EXPECT_EQ(sign(collsp(c.cs, c.a, c.b)), c.collsp)
        << c.cs->name << " " << collprop::hex(c.a) << " vs " << collprop::hex(c.b) << " (sp)";
    EXPECT_EQ(sign(collsp(c.cs, c.b, c.a)), -c.collsp) << c.cs->name << " reversed (sp)";
  }
}

TEST(EastAsianCollationTest, ResultValues) {
  const Sets &s = sets();
  // Two codes give their weight difference: the gbk ranks, the big5 codes.
  EXPECT_EQ(coll(&s.gbk, "\x81\x40", "\x81\x41"), 8653 - 14277);
  EXPECT_EQ(qo_strnncoll_gbk(&s.gbk, u("\x81\x40"), 2, u("\x81\x41"), 2, false), -5624);
  EXPECT_EQ(coll(&s.big5, "\xA4\x41", "\xA5\x41"), -0x100);
  // As a prefix, b matches a longer a; otherwise the length difference.
  EXPECT_EQ(qo_strnncoll_big5(&s.big5, u("abc"), 3, u("ab"), 2, true), 0);
  EXPECT_EQ(qo_strnncoll_big5(&s.big5, u("abc"), 3, u("ab"), 2, false), 1);
  EXPECT_EQ(coll(&s.gbk, "ABC", "ab", true), 0);
  EXPECT_LT(coll(&s.gbk, "ab", "abc", true), 0);
  EXPECT_EQ(coll(&s.gbk, "x\x81\x40y", "X\x81\x40", true), 0);
  EXPECT_EQ(coll(&s.cp932, "abcd", "ab"), 2);
  // A prefix that ends inside a code matches the same cut of a.
  EXPECT_EQ(coll(&s.gbk, "a\x81\x40", "a\x81", true), 0);
  EXPECT_EQ(coll(&s.big5, "a\xA4\x40", "a\xA4", true), 0);
}

// gbk compares codes by rank but a code against another byte by the bytes: taken literally, a
// stray lead byte between the leads of two codes ranked against their lead order closes a cycle
// (B0A1 < 8140 by rank, 8140 < A0 by lead, A0 < B0A1 by lead). Stray bytes sort after every
// character instead.
TEST(EastAsianCollationTest, GbkStrayBytesKeepTheOrderTotal) {
  const CHARSET_INFO *cs = &sets().gbk;
  const std::string low_rank = "\xB0\xA1", high_rank = "\x81\x40", stray = "\xA0 ";
  EXPECT_LT(coll(cs, low_rank, high_rank), 0);
  EXPECT_LT(coll(cs, high_rank, stray), 0);
  EXPECT_LT(coll(cs, low_rank, stray), 0);
  EXPECT_LT(collsp(cs, "\xFE\x4F", "\x80"), 0);
  EXPECT_LT(collsp(cs, "\xFE\xFE", "\xFF"), 0);
  // A stray byte and a space never weigh like the code whose weight has those two bytes.
  std::vector<uint16> code_of(23940);
  for (uint lead = 0x81; lead <= 0xFE; lead++) {
    for (uint trail = 0x40; trail <= 0xFE; trail++) {
      if (trail != 0x7F)
        code_of[gbksortorder(static_cast<uint16>(lead << 8 | trail)) - 0x8100] =
            static_cast<uint16>(lead << 8 | trail);
    }
  }
  for (uint lead = 0x81; (lead << 8 | 0x20) - 0x8100 < 23940; lead++) {
    const uint16 code = code_of[(lead << 8 | 0x20) - 0x8100];
    const std::string strays = {static_cast<char>(lead), ' '};
    const std::string same_weight = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    EXPECT_NE(coll(cs, strays, same_weight), 0) << std::hex << code;
    EXPECT_NE(collsp(cs, strays, same_weight), 0) << std::hex << code;
  }
}

// ---- sort keys --------------------------------------------------------------------------------

TEST(EastAsianCollationTest, SortKeys) {
  const Sets &s = sets();
  struct Case {
    const CHARSET_INFO *cs;
    std::string src;
    size_t dstlen;
    uint nweights;
    uint flags;
    std::string want;
  };
  const Case cases[] = {
      // Two-byte codes by code (big5, cp932) or by rank (gbk: 0x8100 + 8653 = A2 CD).
      {&s.big5,
       "a\xA4\x42"
       "b",
       10, 3, 0,
       "A\xA4\x42"
       "B"},
      {&s.gbk, "\x81\x40z", 10, 2, 0,
       "\xA2\xCD"
       "Z"},
      {&s.cp932,
       "\x82\x81"
       "a",
       10, 2, 0,
       "\x82\x81"
       "A"},
      // A gbk stray high byte weighs FF and itself.
      {&s.gbk, "\x81 ", 10, 2, 0, std::string("\xFF\x81 ", 3)},
      // euckr maps the letters inside a code too.
      {&s.euckr, "\x81\x61", 10, 1, 0, "\x81\x41"},
      // One weight per character; the rest of nweights and of dst is padding.
      {&s.big5, "abc", 10, 2, 0, "AB"},
      {&s.big5, "\xA4\x40\xA4\x40", 10, 1, 0, "\xA4\x40"},
      {&s.gbk, "ab", 6, 4, 0, "AB  "},
      {&s.big5, "ab", 6, 2, QO_STRXFRM_PAD_TO_MAXLEN, "AB    "},
      // A code cut by the end of dst keeps its first byte.
      {&s.big5, "a\xA4\x40", 2, 5, 0, "A\xA4"},
      {&s.gbk, "a\x81\x40", 2, 5, 0, "A\xA2"},
      {&s.gbk, "", 4, 0, QO_STRXFRM_PAD_TO_MAXLEN, "    "},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(collprop::hex(key(c.cs, c.src, c.dstlen, c.nweights, c.flags)), collprop::hex(c.want))
        << c.cs->name << " key of " << collprop::hex(c.src);
  }
}

// The big5 key follows the comparison: codes of one stroke group (A442, A453) stay apart, in code
// order, and a later group can sort first when its code is lower.
TEST(EastAsianCollationTest, Big5KeysOrderAsTheComparison) {
  const CHARSET_INFO *cs = &sets().big5;
  const std::string pairs[][2] = {
      {"\xA4\x42", "\xA4\x53"}, {"\xA2\x60", "\xA4\x40"}, {"\xC9\x40", "\xA4\x54"}};
  for (const auto &p : pairs) {
    const int cmp = sign(collsp(cs, p[0], p[1]));
    EXPECT_NE(cmp, 0);
    EXPECT_EQ(sign(key(cs, p[0], 4, 2).compare(key(cs, p[1], 4, 2))), cmp)
        << collprop::hex(p[0]) << " vs " << collprop::hex(p[1]);
  }
}

// ---- the other slots --------------------------------------------------------------------------

TEST(EastAsianCollationTest, HandlerSlots) {
  struct Case {
    const QO_COLLATION_HANDLER *h;
    decltype(QO_COLLATION_HANDLER::strnxfrm) strnxfrm;
    decltype(QO_COLLATION_HANDLER::strcasecmp) strcasecmp;
    bool own_compare;
  };
  const Case cases[] = {
      {&qo_collation_big5_chinese_ci_handler, nullptr, qo_strcasecmp_mb, true},
      {&qo_collation_gbk_chinese_ci_handler, nullptr, qo_strcasecmp_mb, true},
      {&qo_collation_cp932_japanese_ci_handler, qo_strnxfrm_mb, qo_strcasecmp_8bit, true},
      {&qo_collation_sjis_japanese_ci_handler, qo_strnxfrm_mb, qo_strcasecmp_8bit, true},
      {&qo_collation_eucjpms_japanese_ci_handler, qo_strnxfrm_mb, qo_strcasecmp_mb, false},
      {&qo_collation_euckr_korean_ci_handler, nullptr, qo_strcasecmp_mb, false},
      {&qo_collation_gb2312_chinese_ci_handler, qo_strnxfrm_mb, qo_strcasecmp_mb, false},
      {&qo_collation_ujis_japanese_ci_handler, qo_strnxfrm_mb, qo_strcasecmp_mb, false},
  };
  for (const Case &c : cases) {
    const QO_COLLATION_HANDLER &h = *c.h;
    EXPECT_EQ(h.init, nullptr);
    EXPECT_EQ(h.uninit, nullptr);
    EXPECT_EQ(h.strnxfrmlen, qo_strnxfrmlen_simple);
    EXPECT_EQ(h.like_range, qo_like_range_mb);
    EXPECT_EQ(h.wildcmp, qo_wildcmp_mb);
    EXPECT_EQ(h.strcasecmp, c.strcasecmp);
    EXPECT_EQ(h.strstr, qo_instr_mb);
    EXPECT_EQ(h.hash_sort, qo_hash_sort_simple);
    EXPECT_EQ(h.propagate, qo_propagate_simple);
    if (c.strnxfrm != nullptr) {
      EXPECT_EQ(h.strnxfrm, c.strnxfrm);
    }
    if (!c.own_compare) {
      EXPECT_EQ(h.strnncoll, qo_strnncoll_simple);
      EXPECT_EQ(h.strnncollsp, qo_strnncollsp_simple);
    }
  }
}

// LIKE and search read whole characters: a big5 code whose tail is 0x5C or 0x5F is neither an
// escape nor a wildcard, and a pattern's single byte does not match half a code.
TEST(EastAsianCollationTest, LikeAndSearchReadWholeCharacters) {
  const CHARSET_INFO *cs = &sets().big5;
  auto like = [&](const std::string &str, const std::string &pat) {
    return cs->coll->wildcmp(cs, str.data(), str.data() + str.size(), pat.data(),
                             pat.data() + pat.size(), '\\', '_', '%');
  };
  EXPECT_EQ(like("\xA4\x5C"
                 "a",
                 "\xA4\x5C"
                 "A"),
            0);
  EXPECT_EQ(like("\xA4\x5F", "\xA4\x5F"), 0);
  EXPECT_NE(like("\xA4\x41", "\xA4\x5F"), 0);
  EXPECT_EQ(like("x\xA4\x40y", "x_Y"), 0);
  EXPECT_NE(like("\xA4\x40", "%@"), 0);

  qo_match_t m[2];
  const std::string hay =
      "\xA4\x40"
      "@b";
  EXPECT_EQ(cs->coll->strstr(cs, hay.data(), hay.size(), "@B", 2, m, 2), 2u);
  EXPECT_EQ(m[0].end, 2u);
  EXPECT_EQ(m[0].mb_len, 1u);
}

// ---- agreement of comparison, keys and hashes -------------------------------------------------

// Random strings of ASCII (letters of both cases, spaces, TABs, the moved punctuation), valid
// codes (tails that are letters among them), stray high bytes and cut leads.
std::vector<std::string> random_strings(const CHARSET_INFO *cs, unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::string ascii = "aAbBzZ  \t[]\\`~_0";
  std::vector<std::string> out = {"", " ", "a", "A", "a ", "\t", "ab", "aB", "ab\t"};
  std::vector<std::string> codes;
  for (uint hi = 0x80; hi <= 0xFF; hi++) {
    for (uint lo : {0x20u, 0x40u, 0x41u, 0x5Cu, 0x61u, 0x7Au, 0x7Eu, 0x7Fu, 0x80u, 0xA1u, 0xDFu,
                    0xFEu, 0xFFu}) {
      std::string c = {static_cast<char>(hi), static_cast<char>(lo)};
      if (cs->cset->ismbchar(cs, c.data(), c.data() + 2) == 2) codes.push_back(c);
    }
    std::string c3 = {static_cast<char>(0x8F), static_cast<char>(hi), static_cast<char>(0xA1)};
    if (cs->cset->ismbchar(cs, c3.data(), c3.data() + 3) == 3) codes.push_back(c3);
  }
  EXPECT_FALSE(codes.empty());
  for (int i = 0; i < 140; i++) {
    std::string s;
    const int n = pick(5);
    for (int j = 0; j < n; j++) {
      switch (pick(6)) {
        case 0:
        case 1:
          s += ascii[pick(static_cast<int>(ascii.size()))];
          break;
        case 2:
        case 3:
          s += codes[pick(static_cast<int>(codes.size()))];
          break;
        case 4:
          s += static_cast<char>(0x80 + pick(128));
          break;  // often a stray byte
        default:
          s += codes[pick(static_cast<int>(codes.size()))].substr(0, 1);
          break;
      }
    }
    out.push_back(s);
    // Variants that compare equal under some of the collations: other letter case (inside codes
    // too), trailing spaces.
    if (pick(3) == 0) {
      std::string t = s;
      for (char &c : t) {
        if (isalpha(static_cast<uchar>(c))) c ^= 0x20;
      }
      out.push_back(t);
    }
    if (pick(4) == 0) out.push_back(s + "  ");
  }
  return out;
}

TEST(EastAsianCollationTest, CollationPropertiesCi) {
  unsigned seed = 1;
  for (const CHARSET_INFO *cs : sets().all()) {
    SCOPED_TRACE(cs->name);
    const std::vector<std::string> strings = random_strings(cs, seed++);
    collprop::check_collation(cs, strings, {.triple_limit = strings.size()});
  }
}

TEST(EastAsianCollationTest, CollationPropertiesBin) {
  unsigned seed = 100;
  for (const CHARSET_INFO *cs : Sets::bins()) {
    SCOPED_TRACE(cs->name);
    const std::vector<std::string> strings = random_strings(cs, seed++);
    collprop::check_collation(cs, strings, {.triple_limit = strings.size()});
  }
}

}  // namespace

}  // namespace charsets_east_asian_collation_test
