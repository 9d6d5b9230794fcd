// The UCA 4.0.0 and 5.2.0 collation operations over records built here from the built-in weight
// records: comparison, padding, sort keys, hash, LIKE and case-blind comparison, the agreement
// of the encodings, contractions and context rules, and the property checker.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "charsets/collation_properties.h"
#include "charsets/uca.h"
#include "charsets/unicode.h"

namespace charsets_uca_collation_test {

namespace {

using Cps = std::vector<qo_wc_t>;

CHARSET_INFO uca_record(const CHARSET_INFO &base, const QO_COLLATION_HANDLER *coll,
                        QO_UCA_INFO *uca, const char *name) {
  CHARSET_INFO cs = base;
  cs.number = 0;
  cs.name = name;
  cs.state = QO_CS_COMPILED | QO_CS_STRNXFRM | QO_CS_UNICODE;
  cs.coll = coll;
  cs.uca = uca;
  cs.sort_order = nullptr;
  cs.caseinfo = uca->version == UCA_V520 ? &qo_unicase_unicode520 : &qo_unicase_default;
  cs.strxfrm_multiply = 8;
  cs.levels_for_compare = 1;
  cs.pad_char = 0x20;
  cs.pad_attribute = PAD_SPACE;
  return cs;
}

const CHARSET_INFO kUtf8mb4_400 =
    uca_record(qo_charset_utf8mb4_general_ci, &qo_collation_any_uca_handler, &qo_uca_v400,
               "utf8mb4_unicode_ci");
const CHARSET_INFO kUtf8mb4_520 =
    uca_record(qo_charset_utf8mb4_general_ci, &qo_collation_any_uca_handler, &qo_uca_v520,
               "utf8mb4_unicode_520_ci");
const CHARSET_INFO kUtf8_400 = uca_record(qo_charset_utf8_general_ci, &qo_collation_any_uca_handler,
                                          &qo_uca_v400, "utf8_unicode_ci");
const CHARSET_INFO kUtf16_400 = uca_record(
    qo_charset_utf16_general_ci, &qo_collation_utf16_uca_handler, &qo_uca_v400, "utf16_unicode_ci");
const CHARSET_INFO kUtf16_520 =
    uca_record(qo_charset_utf16_general_ci, &qo_collation_utf16_uca_handler, &qo_uca_v520,
               "utf16_unicode_520_ci");
const CHARSET_INFO kUtf32_400 = uca_record(
    qo_charset_utf32_general_ci, &qo_collation_utf32_uca_handler, &qo_uca_v400, "utf32_unicode_ci");
const CHARSET_INFO kUcs2_400 = uca_record(
    qo_charset_ucs2_general_ci, &qo_collation_ucs2_uca_handler, &qo_uca_v400, "ucs2_unicode_ci");

std::string enc(const CHARSET_INFO &cs, const Cps &cps) {
  std::string out;
  for (qo_wc_t wc : cps) {
    uchar buf[8];
    const int n = cs.cset->wc_mb(&cs, wc, buf, buf + sizeof buf);
    EXPECT_GT(n, 0) << cs.name << " cannot hold " << std::hex << wc;
    if (n > 0) out.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
  }
  return out;
}

const uchar *u(const std::string &s) {
  return reinterpret_cast<const uchar *>(s.data());
}

int coll(const CHARSET_INFO &cs, const std::string &a, const std::string &b, bool prefix = false) {
  return collprop::sign(cs.coll->strnncoll(&cs, u(a), a.size(), u(b), b.size(), prefix));
}

int collsp(const CHARSET_INFO &cs, const std::string &a, const std::string &b) {
  return collprop::sign(cs.coll->strnncollsp(&cs, u(a), a.size(), u(b), b.size()));
}

std::string key(const CHARSET_INFO &cs, const std::string &s, uint nweights, size_t dstlen,
                uint flags = 0) {
  std::string k(dstlen, '\x5A');
  const size_t n = cs.coll->strnxfrm(&cs, reinterpret_cast<uchar *>(k.data()), dstlen, nweights,
                                     u(s), s.size(), flags);
  EXPECT_LE(n, dstlen);
  k.resize(n);
  return k;
}

std::pair<uint64, uint64> hash(const CHARSET_INFO &cs, const std::string &s) {
  uint64 nr1 = 1, nr2 = 4;
  cs.coll->hash_sort(&cs, u(s), s.size(), &nr1, &nr2);
  return {nr1, nr2};
}

std::string hex(const std::string &s) {
  return collprop::hex(s);
}

// ---- the basic operations ---------------------------------------------------------------------

TEST(UcaCollation, PrimaryEqualityAndExpansions) {
  const CHARSET_INFO &cs = kUtf8mb4_400;
  const std::string a = enc(cs, {0x61}), A = enc(cs, {0x41}), ae = enc(cs, {0xE4});
  EXPECT_EQ(coll(cs, a, A), 0);
  EXPECT_EQ(coll(cs, a, ae), 0);
  EXPECT_EQ(coll(cs, enc(cs, {0xDF}), "ss"), 0);  // sharp s weighs as two s
  EXPECT_EQ(coll(cs, enc(cs, {0xDF}), "s"), 1);
  EXPECT_EQ(coll(cs, "a\xCC\x80", "a"), 0);              // a combining accent is ignorable
  EXPECT_EQ(coll(cs, std::string("a\0b", 3), "ab"), 0);  // so is NUL
  EXPECT_EQ(coll(cs, "abc", "abd"), -1);
  EXPECT_EQ(coll(cs, "B", "a"), 1);
  EXPECT_EQ(coll(cs, "", ""), 0);
}

TEST(UcaCollation, PrefixAndLengthRules) {
  const CHARSET_INFO &cs = kUtf8mb4_400;
  EXPECT_EQ(coll(cs, "abc", "ab", true), 0);
  EXPECT_EQ(coll(cs, "abc", "ab", false), 1);
  EXPECT_EQ(coll(cs, "ab", "abc", true), -1);
  EXPECT_EQ(coll(cs, "ab", "abc", false), -1);
  EXPECT_EQ(coll(cs, "a ", "a"), 1);  // no padding without sp
}

TEST(UcaCollation, PaddingComparison) {
  const CHARSET_INFO &cs = kUtf8mb4_400;
  EXPECT_EQ(collsp(cs, "a", "a   "), 0);
  EXPECT_EQ(collsp(cs, "a   ", "a"), 0);
  EXPECT_EQ(collsp(cs, "a", "a\t"), 1);  // the tab's 0x0201 sorts below the space's 0x0209
  EXPECT_EQ(collsp(cs, "a\t", "a"), -1);
  EXPECT_EQ(collsp(cs, "a", "a b"), -1);
  // Characters weighing like a space count as padding, ignorables do not count at all.
  EXPECT_EQ(collsp(cs, "a", enc(cs, {0x61, 0xA0, 0x3000, 0x20})), 0);
  EXPECT_EQ(collsp(cs, "a", enc(cs, {0x61, 0x300})), 0);
  // Every supplementary character weighs 0xFFFD in 4.0.0, unlike U+FFFD itself.
  EXPECT_EQ(collsp(cs, enc(cs, {0x10000}), enc(cs, {0x10001})), 0);
  EXPECT_NE(collsp(cs, enc(cs, {0x10000}), enc(cs, {0xFFFD})), 0);
  // ... but not in 5.2.0.
  EXPECT_NE(collsp(kUtf8mb4_520, enc(cs, {0x10330}), enc(cs, {0x10331})), 0);
}

TEST(UcaCollation, IllegalSequenceEndsTheString) {
  const CHARSET_INFO &cs = kUtf8mb4_400;
  EXPECT_EQ(coll(cs, "ab\xFFzz", "ab"), 0);
  EXPECT_EQ(coll(cs, "ab\xE2\x82", "ab"), 0);  // cut sequence
  EXPECT_EQ(collsp(cs, "ab\xC0\x80x", "ab"), 0);
  EXPECT_EQ(key(cs, "ab\xFFzz", 0, 20), key(cs, "ab", 0, 20));
}

TEST(UcaCollation, SortKeys) {
  const CHARSET_INFO &cs = kUtf8mb4_400;
  EXPECT_EQ(key(cs, "a", 3, 10), std::string("\x0E\x33\x02\x09\x02\x09", 6));
  EXPECT_EQ(key(cs, "a", 3, 10, QO_STRXFRM_PAD_TO_MAXLEN),
            std::string("\x0E\x33\x02\x09\x02\x09\x02\x09\x02\x09", 10));
  // Odd room: a last weight gets its high byte only, padding too.
  EXPECT_EQ(key(cs, "ab", 2, 3), std::string("\x0E\x33\x0E", 3));
  EXPECT_EQ(key(cs, "a", 1, 3, QO_STRXFRM_PAD_TO_MAXLEN), std::string("\x0E\x33\x02", 3));
  // More characters than nweights: the padding fills all the room.
  EXPECT_EQ(key(cs, "aa", 1, 8), std::string("\x0E\x33\x0E\x33\x02\x09\x02\x09", 8));
  // Implicit weights of code points without page.
  const struct {
    const CHARSET_INFO *cs;
    qo_wc_t wc;
    const char *key;
  } implicit[] = {
      {&kUtf8mb4_400, 0x4E00, "FB 40 CE 00"},
      {&kUtf8mb4_400, 0x3400, "FB 80 B4 00"},
      {&kUtf8mb4_400, 0xAC00, "FB C1 AC 00"},  // Hangul has no entries in 4.0.0
      {&kUtf8mb4_520, 0x4E00, "FB 40 CE 00"},
      {&kUtf8mb4_520, 0x9FC0, "FB C1 9F C0"},  // beyond U+9FA5: the general base
      {&kUtf8mb4_400, 0x10000, "FF FD"},
  };
  for (const auto &c : implicit) {
    EXPECT_EQ(hex(key(*c.cs, enc(*c.cs, {c.wc}), 1, 64)), c.key)
        << c.cs->name << " " << std::hex << c.wc;
  }
}

TEST(UcaCollation, HashFollowsThePaddingComparison) {
  const CHARSET_INFO &cs = kUtf8mb4_400;
  const std::string a = enc(cs, {0x61});
  const Cps same_as_a[] = {{0x41},         {0x61, 0x20, 0x20}, {0x61, 0xA0},
                           {0x61, 0x3000}, {0x61, 0x300},      {0xE4, 0x20, 0xA0}};
  for (const Cps &cps : same_as_a) {
    const std::string s = enc(cs, cps);
    ASSERT_EQ(collsp(cs, a, s), 0) << hex(s);
    EXPECT_EQ(hash(cs, a), hash(cs, s)) << hex(s);
  }
  // Space weights inside the string count.
  EXPECT_EQ(hash(cs, enc(cs, {0x61, 0xA0, 0x62})), hash(cs, "a b"));
  EXPECT_NE(hash(cs, "a b"), hash(cs, "ab"));
  EXPECT_NE(hash(cs, "a\t"), hash(cs, "a"));
}

TEST(UcaCollation, EncodingsAgree) {
  // The utf8mb4 entry points decode inline; the others go through the mb_wc slot.
  const Cps strings[] = {{},
                         {0x61},
                         {0x41, 0x42, 0x43},
                         {0xE4, 0xDF},
                         {0x73, 0x73, 0x20},
                         {0x4E00, 0x61},
                         {0xAC00},
                         {0x3000, 0x61},
                         {0xFFFD},
                         {0x10000, 0x62},
                         {0x1D400},
                         {0x300, 0x61, 0x9}};
  const CHARSET_INFO *sets[] = {&kUtf8_400, &kUtf16_400, &kUtf32_400, &kUcs2_400};
  for (const Cps &x : strings) {
    for (const Cps &y : strings) {
      const std::string rx = enc(kUtf8mb4_400, x), ry = enc(kUtf8mb4_400, y);
      for (const CHARSET_INFO *cs : sets) {
        bool bmp = true;
        for (qo_wc_t wc : x) bmp = bmp && wc <= 0xFFFF;
        for (qo_wc_t wc : y) bmp = bmp && wc <= 0xFFFF;
        if (!bmp && cs->mbmaxlen < 4) continue;
        const std::string cx = enc(*cs, x), cy = enc(*cs, y);
        EXPECT_EQ(coll(*cs, cx, cy), coll(kUtf8mb4_400, rx, ry)) << cs->name;
        EXPECT_EQ(collsp(*cs, cx, cy), collsp(kUtf8mb4_400, rx, ry)) << cs->name;
        EXPECT_EQ(key(*cs, cx, 8, 40), key(kUtf8mb4_400, rx, 8, 40)) << cs->name;
        EXPECT_EQ(hash(*cs, cx), hash(kUtf8mb4_400, rx)) << cs->name;
      }
    }
  }
}

// ---- LIKE and case-blind comparison -----------------------------------------------------------

TEST(UcaCollation, Wildcmp) {
  const CHARSET_INFO &cs = kUtf8mb4_400;
  const struct {
    std::string str, pattern;
    int result;
  } cases[] = {
      {"abc", "a%", 0},
      {"abc", "a_", 1},
      {"", "a%", 1},
      {"ab", "ab%c", -1},
      {"AbC", "abc", 0},
      {"abc", "%c", 0},
      {"abc", "_b_", 0},
      {"abc", "%", 0},
      {"", "", 0},
      {"a", "", 1},
      {"a%", "a\\%", 0},
      {"ab", "a\\%", 1},
      {"\xC3\xA4", "a", 0},  // same primary weight
      {"\xC4\x80", "a", 0},  // A with macron: entries of different lengths, same weights
      {"\xC3\x9F", "s", 1},  // sharp s expands: no match for one s
      {"\xC3\x9F", "_", 0},
      {"x\xE4\xB8\x80y", "x_y", 0},
      {"x\xE4\xB8\x80y", "x\xE4\xB8\x81y", 1},  // no page: only the same code point matches
      {"ab", "a\xFF", 1},                       // an undecodable pattern character
  };
  for (const auto &c : cases) {
    EXPECT_EQ(cs.coll->wildcmp(&cs, c.str.data(), c.str.data() + c.str.size(), c.pattern.data(),
                               c.pattern.data() + c.pattern.size(), '\\', '_', '%'),
              c.result)
        << "'" << c.str << "' LIKE '" << c.pattern << "'";
  }
}

TEST(UcaCollation, Charcmp) {
  const CHARSET_INFO &cs = kUtf8mb4_400;
  EXPECT_EQ(qo_uca_charcmp(&cs, 0x61, 0x41), 0);
  EXPECT_EQ(qo_uca_charcmp(&cs, 0x100, 0x61), 0);
  EXPECT_EQ(qo_uca_charcmp(&cs, 0x61, 0x100), 0);
  EXPECT_NE(qo_uca_charcmp(&cs, 0xDF, 0x73), 0);
  EXPECT_NE(qo_uca_charcmp(&cs, 0x10000, 0x10001), 0);  // above maxchar
  EXPECT_EQ(qo_uca_charcmp(&cs, 0x10000, 0x10000), 0);
  EXPECT_NE(qo_uca_charcmp(&cs, 0x4E00, 0x4E01), 0);
}

TEST(UcaCollation, Strcasecmp) {
  const CHARSET_INFO &cs = kUtf8mb4_400;
  EXPECT_EQ(cs.coll->strcasecmp(&cs, "AbC", "abc"), 0);
  EXPECT_EQ(cs.coll->strcasecmp(&cs, "\xC3\x84x", "\xC3\xA4X"), 0);  // A/a with diaeresis
  EXPECT_NE(cs.coll->strcasecmp(&cs, "gro\xC3\x9F", "GROSS"), 0);    // case only, no expansion
  EXPECT_LT(cs.coll->strcasecmp(&cs, "abc", "abd"), 0);
  EXPECT_GT(cs.coll->strcasecmp(&cs, "abcd", "abc"), 0);
  // An undecodable byte: the plain byte comparison of the rest.
  EXPECT_EQ(cs.coll->strcasecmp(&cs, "A\xFF", "a\xFF"), 0);
  EXPECT_NE(cs.coll->strcasecmp(&cs, "a\xFF", "a\xFE"), 0);
  EXPECT_EQ(qo_collation_utf16_uca_handler.strcasecmp, nullptr);
}

// ---- contractions and context rules -----------------------------------------------------------

// A copy of the 4.0.0 record with a trie, as the tailoring step builds one: "ch" weighs as "d",
// "chx" as "e", "xy" weighs nothing, and "b" after "a" weighs as "z".
class UcaContractions : public ::testing::Test {
 protected:
  UcaContractions() {
    uca_ = qo_uca_v400;
    uca_.have_contractions = true;
    uca_.contraction_nodes = new QO_CONTRACTIONS;
    uca_.contraction_flags = flags_;
    add({'c', 'h'}, false, {weight('d')});
    add({'c', 'h', 'x'}, false, {weight('e')});
    add({'x', 'y'}, false, {});
    add({'a', 'b'}, true, {weight('z')});
    cs_ = uca_record(qo_charset_utf8mb4_general_ci, &qo_collation_any_uca_handler, &uca_,
                     "utf8mb4_test_ci");
    cs16_ = uca_record(qo_charset_utf16_general_ci, &qo_collation_utf16_uca_handler, &uca_,
                       "utf16_test_ci");
  }
  ~UcaContractions() override { qo_uca_destroy_contractions(uca_.contraction_nodes); }

  static uint16 weight(qo_wc_t wc) { return qo_uca_legacy_entry(&qo_uca_v400, wc)[0]; }

  void add(Cps shift, bool context, std::vector<uint16> weights) {
    qo_uca_add_contraction_flags(flags_, shift.data(), shift.size(), context);
    QO_CONTRACTION *node =
        add_contraction_to_trie(uca_.contraction_nodes, shift.data(), shift.size(), context);
    for (size_t i = 0; i < weights.size(); i++) node->weight[i] = weights[i];
  }

  QO_UCA_INFO uca_;
  char flags_[QO_UCA_CNT_FLAG_SIZE] = {};
  CHARSET_INFO cs_, cs16_;
};

TEST_F(UcaContractions, LongestContractionWins) {
  EXPECT_EQ(coll(cs_, "ch", "d"), 0);
  EXPECT_EQ(coll(cs_, "cha", "da"), 0);
  EXPECT_EQ(coll(cs_, "chx", "e"), 0);
  EXPECT_EQ(coll(cs_, "chy", "dy"), 0);  // "chx" fails at y: back to "ch"
  EXPECT_EQ(coll(cs_, "c", "d"), -1);    // a head alone is its own character
  EXPECT_EQ(coll(cs_, "cx", "d"), -1);
  // U+1063 shares the flag entry of "c" but is no contraction head.
  EXPECT_EQ(coll(cs_, enc(cs_, {0x1063, 'h'}), enc(kUtf8mb4_400, {0x1063, 'h'})), 0);
  // A contraction counts all its code points for the sort key's padding.
  EXPECT_EQ(hex(key(cs_, "ch", 3, 10)), hex(key(cs_, "d", 2, 10)));
  EXPECT_EQ(coll(cs16_, enc(cs16_, {'c', 'h', 'x'}), enc(cs16_, {'e'})), 0);
}

TEST_F(UcaContractions, ZeroWeightContractionIsIgnorableEverywhere) {
  EXPECT_EQ(coll(cs_, "axyb", "azb"), -1);  // "ab" is no context pair here: a, xy, b
  EXPECT_EQ(coll(cs_, "pxyq", "pq"), 0);
  EXPECT_EQ(collsp(cs_, "pxyq", "pq"), 0);
  EXPECT_EQ(collsp(cs_, "pxy", "p"), 0);
  EXPECT_EQ(hash(cs_, "pxyq"), hash(cs_, "pq"));
  EXPECT_EQ(key(cs_, "pxyq", 4, 16, QO_STRXFRM_PAD_TO_MAXLEN),
            key(cs_, "pq", 4, 16, QO_STRXFRM_PAD_TO_MAXLEN));
  // The weights after the empty contraction are still read by every operation.
  EXPECT_NE(hash(cs_, "pxyq"), hash(cs_, "p"));
  EXPECT_EQ(collsp(cs_, "pxyq", "p"), 1);
}

TEST_F(UcaContractions, PreviousContext) {
  EXPECT_EQ(coll(cs_, "ab", "az"), 0);
  EXPECT_EQ(coll(cs_, "b", "z"), -1);     // no preceding character
  EXPECT_EQ(coll(cs_, "cb", "cz"), -1);   // another preceding character
  EXPECT_EQ(coll(cs_, "abb", "azb"), 0);  // the context is used up by the match
}

// ---- properties -------------------------------------------------------------------------------

std::vector<std::string> property_strings(const CHARSET_INFO &cs, bool with_raw) {
  const Cps sets[] = {{},
                      {0x20},
                      {0x61},
                      {0x41},
                      {0x61, 0x20},
                      {0x61, 0x9},
                      {0x61, 0xA0},
                      {0x61, 0x3000, 0x20},
                      {0x61, 0x300},
                      {0x300},
                      {0x0},
                      {0xE4},
                      {0xC5, 0x62},
                      {0xDF},
                      {0x73, 0x73},
                      {0x53, 0x53, 0x20},
                      {0x63, 0x68},
                      {0x64},
                      {0x63, 0x68, 0x78},
                      {0x65},
                      {0x70, 0x78, 0x79, 0x71},
                      {0x70, 0x71},
                      {0x61, 0x62},
                      {0x61, 0x7A},
                      {0x4E00},
                      {0x4E01, 0x61},
                      {0x3400},
                      {0xAC00},
                      {0xFFFD},
                      {0x10000},
                      {0x10001, 0x20},
                      {0x10330},
                      {0x1D400},
                      {0x2F800},
                      {0x391, 0x3B2},
                      {0x416},
                      {0x5D0},
                      {0x627, 0x644},
                      {0x905},
                      {0x30A2},
                      {0xFB01},
                      {0x2460},
                      {0x31, 0x32},
                      {0xFF21}};
  std::vector<std::string> out;
  for (const Cps &cps : sets) {
    bool fits = true;
    for (qo_wc_t wc : cps) fits = fits && (wc <= 0xFFFF || cs.mbmaxlen == 4);
    if (fits) out.push_back(enc(cs, cps));
  }
  if (with_raw) {
    for (const char *raw : {"a\xFF", "a\xE4\xB8", "\xC0\x80", "\xF4\x90\x80\x80"}) {
      out.push_back(raw);
    }
  }
  return out;
}

TEST(UcaProperties, UntailoredRecords) {
  for (const CHARSET_INFO *cs : {&kUtf8mb4_400, &kUtf8mb4_520, &kUtf16_400, &kUtf16_520, &kUtf8_400,
                                 &kUcs2_400, &kUtf32_400}) {
    const bool utf8 = cs->mbminlen == 1;
    collprop::check_collation(cs, property_strings(*cs, utf8));
  }
}

TEST_F(UcaContractions, Properties) {
  collprop::check_collation(&cs_, property_strings(cs_, true));
  collprop::check_collation(&cs16_, property_strings(cs16_, false));
}

}  // namespace

}  // namespace charsets_uca_collation_test
