// The UCA 9.0.0 scanner and operations over records built here from the built-in 9.0.0 record:
// weight sequences (read back from unbounded sort keys, which hold exactly the scanner's results
// up to the final -1), comparison, sort keys and their length bound, hash, the byte-order
// companion, the parameter records, contractions and context rules, and the property checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "charsets/collation_properties.h"
#include "charsets/test_utf8.h"
#include "charsets/uca.h"
#include "charsets/unicode.h"

namespace charsets_uca900_collation_test {

namespace {

using Cps = std::vector<qo_wc_t>;
using Weights = std::vector<int>;

CHARSET_INFO record900(uchar levels, const char *name, Coll_param *param = nullptr,
                       QO_UCA_INFO *uca = &qo_uca_v900) {
  CHARSET_INFO cs = qo_charset_utf8mb4_general_ci;
  cs.number = 0;
  cs.name = name;
  cs.state = QO_CS_COMPILED | QO_CS_STRNXFRM | QO_CS_UNICODE | QO_CS_UNICODE_SUPPLEMENT;
  cs.tailoring = nullptr;
  cs.coll_param = param;
  cs.coll = &qo_collation_uca_900_handler;
  cs.uca = uca;
  cs.sort_order = nullptr;
  cs.strxfrm_multiply = 0;
  cs.levels_for_compare = levels;
  cs.min_sort_char = 0x09;
  cs.max_sort_char = 0x10FFFF;
  cs.pad_attribute = NO_PAD;
  return cs;
}

const CHARSET_INFO kAiCi = record900(1, "utf8mb4_0900_ai_ci");
const CHARSET_INFO kAsCi = record900(2, "utf8mb4_0900_as_ci");
const CHARSET_INFO kAsCs = record900(3, "utf8mb4_0900_as_cs");

std::string u8(const Cps &cps) {
  std::string out;
  for (qo_wc_t wc : cps) {
    uchar buf[4];
    const int n = testutf8::wc_mb(nullptr, wc, buf, buf + 4);
    out.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
  }
  return out;
}

const uchar *b(const std::string &s) {
  return reinterpret_cast<const uchar *>(s.data());
}

std::string key(const CHARSET_INFO &cs, const std::string &s, size_t dstlen = 0, uint flags = 0) {
  if (dstlen == 0) dstlen = cs.coll->strnxfrmlen(&cs, s.size());
  std::string k(dstlen, '\x5A');
  const size_t n =
      cs.coll->strnxfrm(&cs, reinterpret_cast<uchar *>(k.data()), dstlen, 0, b(s), s.size(), flags);
  EXPECT_LE(n, dstlen);
  k.resize(n);
  return k;
}

// The scanner's results up to the final -1: the weights of the full sort key.
Weights weights(const CHARSET_INFO &cs, const std::string &s) {
  const std::string k = key(cs, s);
  EXPECT_EQ(k.size() % 2, 0u);
  Weights w;
  for (size_t i = 0; i + 1 < k.size(); i += 2) {
    w.push_back((static_cast<uchar>(k[i]) << 8) | static_cast<uchar>(k[i + 1]));
  }
  return w;
}

int coll(const CHARSET_INFO &cs, const std::string &s, const std::string &t,
         bool t_is_prefix = false) {
  return cs.coll->strnncoll(&cs, b(s), s.size(), b(t), t.size(), t_is_prefix);
}

int collsp(const CHARSET_INFO &cs, const std::string &s, const std::string &t) {
  return cs.coll->strnncollsp(&cs, b(s), s.size(), b(t), t.size());
}

uint64 hash(const CHARSET_INFO &cs, const std::string &s, uint64 nr1 = 1, uint64 *nr2 = nullptr) {
  uint64 n2 = 77;
  cs.coll->hash_sort(&cs, b(s), s.size(), &nr1, nr2 != nullptr ? nr2 : &n2);
  return nr1;
}

std::string hex(const std::string &s) {
  return collprop::hex(s);
}

// ---- weight sequences -------------------------------------------------------------------------

TEST(Uca900Scanner, WeightSequences) {
  struct Case {
    const CHARSET_INFO *cs;
    Cps text;
    Weights want;
  };
  const Case cases[] = {
      {&kAiCi, {0x61}, {0x1C47}},
      {&kAiCi, {0x41}, {0x1C47}},
      {&kAsCs, {0x61}, {0x1C47, 0, 0x20, 0, 0x02}},
      {&kAsCs, {0x41}, {0x1C47, 0, 0x20, 0, 0x08}},
      {&kAiCi, {0xE4}, {0x1C47}},  // the second element has primary 0
      {&kAsCi, {0xE4}, {0x1C47, 0, 0x20, 0x2B}},
      {&kAsCs, {0x61, 0x00}, {0x1C47, 0, 0x20, 0, 0x02}},  // U+0000 weighs nothing anywhere
      {&kAiCi, {0x4E00}, {0xFB40, 0xCE00}},
      {&kAiCi, {0x20000}, {0xFB84, 0x8000}},
      {&kAiCi, {0x17000}, {0xFB00, 0x8000}},
      {&kAiCi, {0x50000}, {0xFBCA, 0x8000}},
      {&kAiCi, {0x9FD5}, {0xFB41, 0x9FD5}},   // last of the Han block
      {&kAiCi, {0x9FD6}, {0xFBC1, 0x9FD6}},   // first after it: no Han base
      {&kAiCi, {0x2B81D}, {0xFB85, 0xB81D}},  // Extension D
      {&kAiCi, {0x2B81E}, {0xFBC5, 0xB81E}},
      {&kAsCs, {0x4E00}, {0xFB40, 0xCE00, 0, 0x20, 0, 0x02}},
      {&kAsCs, {0xAC00}, {0x3BF5, 0x3C73, 0, 0x20, 0x20, 0, 0x02, 0x02}},
      {&kAiCi, {0xAC01}, {0x3BF5, 0x3C73, 0x3CD1}},  // U+11A8, the trailing jamo
      {&kAsCs, {}, {0, 0}},
      {&kAsCi, {}, {0}},
      {&kAiCi, {}, {}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(weights(*c.cs, u8(c.text)), c.want) << c.cs->name << " " << hex(u8(c.text));
  }
}

TEST(Uca900Scanner, HangulSyllablesWeighAsTheirJamo) {
  // U+D7A3 shares page 0xD7 with jamo but has no entry of its own.
  const qo_wc_t syllables[] = {0xAC00, 0xAC01, 0xC544, 0xD6FF, 0xD700, 0xD7A3};
  for (qo_wc_t s : syllables) {
    qo_wc_t jamo[3];
    const int n = qo_decompose_hangul_syllable(s, jamo);
    ASSERT_GT(n, 0);
    EXPECT_EQ(weights(kAsCs, u8({s})), weights(kAsCs, u8(Cps(jamo, jamo + n)))) << std::hex << s;
  }
}

TEST(Uca900Scanner, IllFormedInputEndsEveryLevel) {
  const std::string s =
      "ab\x80"
      "cd";
  EXPECT_EQ(weights(kAsCs, s), (Weights{0x1C47, 0x1C60, 0, 0x20, 0x20, 0, 0x02, 0x02}));
  EXPECT_EQ(coll(kAsCs, s,
                 "ab\x80"
                 "xy"),
            0);
  // A cut sequence at the end, and the encodings the utf8mb4 decoder refuses.
  const char *refused[] = {"ab\xE4\xB8", "ab\xED\xA0\x80", "ab\xC0\x80", "ab\xF4\x90\x80\x80",
                           "ab\xE0\x80\x80"};
  for (const char *r : refused) EXPECT_EQ(weights(kAiCi, r), (Weights{0x1C47, 0x1C60})) << hex(r);
}

// A foreign decoder that returns a code point above U+10FFFF for the byte 0xFF: it weighs as
// U+FFFD instead of indexing past the page pointers.
int wide_mb_wc(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e) {
  if (s < e && *s == 0xFF) {
    *wc = 0x7FFFFFFF;
    return 1;
  }
  return testutf8::mb_wc(cs, wc, s, e);
}

TEST(Uca900Scanner, ForeignDecoderAboveUnicode) {
  static QO_CHARSET_HANDLER handler = *qo_charset_utf8mb4_general_ci.cset;
  handler.mb_wc = wide_mb_wc;
  CHARSET_INFO cs = record900(3, "test_0900_as_cs");
  cs.cset = &handler;
  EXPECT_EQ(weights(cs,
                    "a\xFF"
                    "b"),
            weights(kAsCs, u8({0x61, 0xFFFD, 0x62})));
  EXPECT_EQ(coll(cs, "\xFF", u8({0xFFFD})), 0);
}

// The decoder through the character set's slot gives the same results as the inlined one.
TEST(Uca900Scanner, DecoderInstancesAgree) {
  static QO_CHARSET_HANDLER handler = *qo_charset_utf8mb4_general_ci.cset;
  handler.mb_wc = testutf8::mb_wc;
  std::mt19937 rng(9);
  const qo_wc_t pool[] = {0x20,   0x41,    0x61,    0x62,    0xE4,    0x0300,
                          0x0430, 0x3042,  0x30A2,  0x4E00,  0xAC00,  0xD7A3,
                          0xFDFA, 0x17000, 0x20000, 0x1F600, 0x10FFFF};
  for (uchar levels : {1, 2, 3}) {
    CHARSET_INFO through = record900(levels, "through");
    through.cset = &handler;
    const CHARSET_INFO inlined = record900(levels, "inlined");
    for (int i = 0; i < 200; i++) {
      Cps a, c;
      for (int k = rng() % 6; k > 0; k--) a.push_back(pool[rng() % std::size(pool)]);
      for (int k = rng() % 6; k > 0; k--) c.push_back(pool[rng() % std::size(pool)]);
      EXPECT_EQ(key(through, u8(a)), key(inlined, u8(a)));
      EXPECT_EQ(hash(through, u8(a)), hash(inlined, u8(a)));
      EXPECT_EQ(collprop::sign(coll(through, u8(a), u8(c))),
                collprop::sign(coll(inlined, u8(a), u8(c))));
    }
  }
}

// ---- parameters -------------------------------------------------------------------------------

TEST(Uca900Params, ChineseImplicitWeights) {
  const CHARSET_INFO zh = record900(1, "zh_test", &zh_coll_param);
  EXPECT_EQ(weights(zh, u8({0x50000})), (Weights{0xF62C, 0x8000}));
  EXPECT_EQ(weights(zh, u8({0x20000})), (Weights{0xBDC2, 0x8000}));
  EXPECT_EQ(weights(zh, u8({0x17000})), (Weights{0xF621, 0x8000}));
  EXPECT_EQ(weights(zh, u8({0x4E00})), (Weights{0xBDBF, 0xCE00}));
  // The table weights are the tailoring's business: the scanner leaves them.
  EXPECT_EQ(weights(zh, "a"), (Weights{0x1C47}));
  EXPECT_EQ(change_zh_implicit(0xFBCA), 0xF62C);
  EXPECT_EQ(change_zh_implicit(0xFB84), 0xBDC2);
}

TEST(Uca900Params, UpperCaseFirst) {
  const CHARSET_INFO da = record900(3, "da_test", &da_coll_param);
  EXPECT_EQ(weights(da, "A"), (Weights{0x1C47, 0, 0x20, 0, 0x108}));
  EXPECT_EQ(weights(da, "a"), (Weights{0x1C47, 0, 0x20, 0, 0x302}));
  EXPECT_LT(coll(da, "A", "a"), 0);
  EXPECT_GT(coll(kAsCs, "A", "a"), 0);
  EXPECT_LT(coll(da, "a", "B"), 0);  // the primary level still decides first
}

// Fills a reorder record as the tailoring step does, and restores it afterwards.
class Uca900Reorder : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ja_ = ja_reorder_param;
    saved_ru_ = ru_reorder_param;
    ja_reorder_param.wt_rec[0] = {{0x1C47, 0x1FB5}, {0x1C47, 0x1FB5}};
    ja_reorder_param.wt_rec[1] = {{0x3D5A, 0x3D8B}, {0x1FB6, 0x1FE7}};
    ja_reorder_param.wt_rec[2] = {{0x1FB6, 0x3D59}, {0, 0}};
    ja_reorder_param.wt_rec[3] = {{0x3D8C, 0x54A3}, {0, 0}};
    ja_reorder_param.wt_rec_num = 4;
    ja_reorder_param.max_weight = 0x54A3;
    ru_reorder_param.wt_rec[0] = {{0x2022, 0x21E1}, {0x1C47, 0x1E06}};
    ru_reorder_param.wt_rec[1] = {{0x1C47, 0x2021}, {0x1E07, 0x21E1}};
    ru_reorder_param.wt_rec_num = 2;
    ru_reorder_param.max_weight = 0x21E1;
  }
  void TearDown() override {
    ja_reorder_param = saved_ja_;
    ru_reorder_param = saved_ru_;
  }
  Reorder_param saved_ja_, saved_ru_;
};

TEST_F(Uca900Reorder, Russian) {
  const CHARSET_INFO ru = record900(1, "ru_test", &ru_coll_param);
  EXPECT_EQ(weights(ru, "a"), (Weights{0x1E07}));
  EXPECT_EQ(weights(ru, u8({0x430})), (Weights{0x1C47}));
  EXPECT_EQ(weights(ru, " "), (Weights{0x0209}));
  EXPECT_EQ(weights(ru, u8({0x4E00})), (Weights{0xFB40, 0xCE00}));  // above max_weight
  EXPECT_LT(coll(ru, u8({0x44F}), "a"), 0);                         // Cyrillic before Latin
}

TEST_F(Uca900Reorder, JapaneseTwoWeightExpansion) {
  const CHARSET_INFO ja = record900(3, "ja_test", &ja_coll_param);
  EXPECT_EQ(weights(ja, u8({0x3B1})), (Weights{0xFB86, 0x1FB9, 0, 0x20, 0, 0x02}));
  EXPECT_EQ(weights(ja, u8({0x430, 0x430}))[3], 0x2022);
  const Weights two = weights(ja, u8({0x430, 0x430}));
  EXPECT_EQ(Weights(two.begin(), two.begin() + 4), (Weights{0xFB86, 0x2022, 0xFB86, 0x2022}));
  EXPECT_EQ(weights(ja, u8({0x3042}))[0], 0x1FB6);
  EXPECT_EQ(weights(ja, "a")[0], 0x1C47);
  // An expanded Han implicit pair (0xFB40 is above max_weight) stays as it is.
  EXPECT_EQ(weights(ja, u8({0x4E00}))[0], 0xFB40);
}

TEST_F(Uca900Reorder, JapaneseQuaternaryLevel) {
  const CHARSET_INFO ks = record900(4, "ja_ks_test", &ja_coll_param);
  // No kana: the key ends after the tertiary level, without a separator.
  EXPECT_EQ(weights(ks, "ab"), (Weights{0x1C47, 0x1C60, 0, 0x20, 0x20, 0, 0x02, 0x02}));
  const Weights hira = weights(ks, u8({0x3042}));
  const Weights kata = weights(ks, u8({0x30A2}));
  EXPECT_EQ(hira.back(), JA_HIRA_QUAT_WEIGHT);
  EXPECT_EQ(kata.back(), JA_KATA_QUAT_WEIGHT);
  EXPECT_EQ(hira[hira.size() - 2], 0);
  // Other characters give nothing at the quaternary level.
  const Weights mixed = weights(ks, u8({0x61, 0x3042, 0x62, 0x30A2}));
  EXPECT_EQ(Weights(mixed.end() - 3, mixed.end()), (Weights{0, 2, 8}));
  EXPECT_LT(coll(ks, u8({0x3042}), u8({0x30A2})), 0);
  EXPECT_GT(coll(ks, u8({0x3042}), "a"), 0);
}

// ---- compare, sort key, hash -------------------------------------------------------------------

TEST(Uca900Compare, Examples) {
  EXPECT_EQ(coll(kAiCi, "a", "b"), -25);
  EXPECT_EQ(coll(kAiCi, "a", "A"), 0);
  EXPECT_EQ(coll(kAsCs, "a", "A"), -6);
  EXPECT_EQ(coll(kAsCi, "a", "A"), 0);
  EXPECT_LT(coll(kAsCi, "a", u8({0xE4})), 0);
  EXPECT_EQ(coll(kAiCi, "a", u8({0xE4})), 0);
  for (const CHARSET_INFO *cs : {&kAiCi, &kAsCi, &kAsCs}) {
    EXPECT_EQ(coll(*cs, "a", "a "), -1) << cs->name;  // NO PAD
    EXPECT_EQ(collsp(*cs, "a", "a "), -1) << cs->name;
    EXPECT_EQ(collsp(*cs, "a ", "a"), 1) << cs->name;
    EXPECT_EQ(coll(*cs, "ab", "a"), 1) << cs->name;
    EXPECT_EQ(coll(*cs, "ab", "a", true), 0) << cs->name;
    EXPECT_EQ(coll(*cs, "", ""), 0) << cs->name;
    EXPECT_EQ(coll(*cs, "", "", true), 0) << cs->name;
    EXPECT_LT(coll(*cs, "", "a"), 0) << cs->name;
    EXPECT_GT(coll(*cs, "a", ""), 0) << cs->name;
    EXPECT_EQ(coll(*cs, "", u8({0x00})), 0) << cs->name;  // U+0000 weighs nothing
  }
  // With t_is_prefix, a prefix at the primary level is compared again at the next level.
  EXPECT_EQ(coll(kAsCs, "Ab", "a", true), 6);
  EXPECT_EQ(coll(kAsCs, "ab", "A", true), -6);
  EXPECT_GT(coll(kAsCs, "ab", "a"), 0);
  // Secondary before tertiary: a-umlaut sorts after A although A's tertiary is larger.
  EXPECT_LT(coll(kAsCs, "A", u8({0xE4})), 0);
}

TEST(Uca900Compare, SortKeys) {
  EXPECT_EQ(hex(key(kAiCi, "ab")), "1C 47 1C 60");
  EXPECT_EQ(hex(key(kAsCs, "ab")), "1C 47 1C 60 00 00 00 20 00 20 00 00 00 02 00 02");
  EXPECT_EQ(hex(key(kAsCs, "Ab")), "1C 47 1C 60 00 00 00 20 00 20 00 00 00 08 00 02");
  EXPECT_EQ(hex(key(kAsCs, "a", 7)), "1C 47 00 00 00 20");
  EXPECT_EQ(hex(key(kAsCs, "a", 7, QO_STRXFRM_PAD_TO_MAXLEN)), "1C 47 00 00 00 20");
  EXPECT_EQ(hex(key(kAsCs, "a", 12, QO_STRXFRM_PAD_TO_MAXLEN)),
            "1C 47 00 00 00 20 00 00 00 02 00 00");
  EXPECT_EQ(hex(key(kAsCs, "a", 9)), "1C 47 00 00 00 20 00 00");  // cut inside the separator
  EXPECT_EQ(key(kAiCi, "", 0), "");
  EXPECT_EQ(hex(key(kAsCs, "")), "00 00 00 00");
  EXPECT_EQ(hex(key(kAiCi, u8({0x4E00}))), "FB 40 CE 00");
  EXPECT_EQ(hex(key(kAiCi, u8({0xAC00}))), "3B F5 3C 73");
  for (size_t dstlen : {0, 1}) {
    uchar buf[2] = {0x5A, 0x5A};
    EXPECT_EQ(kAsCs.coll->strnxfrm(&kAsCs, buf, dstlen, 0, b("a"), 1, QO_STRXFRM_PAD_TO_MAXLEN),
              0u);
    EXPECT_EQ(buf[0], 0x5A);
  }
}

TEST(Uca900Compare, KeyLengthBound) {
  EXPECT_EQ(kAiCi.coll->strnxfrmlen(&kAiCi, 1), 16u);
  EXPECT_EQ(kAsCs.coll->strnxfrmlen(&kAsCs, 1), 52u);
  EXPECT_EQ(kAiCi.coll->strnxfrmlen(&kAiCi, 0), 0u);
  EXPECT_EQ(kAsCs.coll->strnxfrmlen(&kAsCs, 0), 4u);
  // Every code point alone, and runs of the longest expansion, fit the bound.
  std::vector<uchar> buf(4096);
  for (const CHARSET_INFO *cs : {&kAiCi, &kAsCi, &kAsCs}) {
    size_t worst = 0;
    for (qo_wc_t wc = 0; wc <= 0x10FFFF; wc++) {
      if (wc >= 0xD800 && wc <= 0xDFFF) continue;
      const std::string s = u8({wc});
      const size_t bound = cs->coll->strnxfrmlen(cs, s.size());
      const size_t n = cs->coll->strnxfrm(cs, buf.data(), buf.size(), 0, b(s), s.size(), 0);
      if (n > bound) ADD_FAILURE() << cs->name << " U+" << std::hex << wc << ": " << n;
      worst = std::max(worst, n);
    }
    EXPECT_EQ(worst, 36u * cs->levels_for_compare + 2u * (cs->levels_for_compare - 1u));
    for (int reps = 1; reps <= 9; reps++) {
      const std::string s = u8(Cps(static_cast<size_t>(reps), 0xFDFA)) + "a";
      const size_t bound = cs->coll->strnxfrmlen(cs, s.size());
      const std::string full = key(*cs, s, 8192);
      EXPECT_LE(full.size(), bound) << reps;
      EXPECT_EQ(key(*cs, s, bound), full) << reps;  // never cut at the bound
    }
  }
}

TEST(Uca900Compare, Hash) {
  // FNV-1a over the 16-bit weights: an empty string under three levels folds two separators.
  const uint64 basis = 0xcbf29ce484222325ULL, prime = 0x100000001b3ULL;
  uint64 want = (((5 ^ basis) ^ 0) * prime ^ 0) * prime;
  uint64 nr2 = 42;
  EXPECT_EQ(hash(kAsCs, "", 5, &nr2), want);
  EXPECT_EQ(nr2, 42u);
  want = ((5 ^ basis) ^ 0x1C47) * prime;
  EXPECT_EQ(hash(kAiCi, "A", 5), want);
  EXPECT_EQ(hash(kAiCi, "", 5), 5 ^ basis);
  EXPECT_EQ(hash(kAiCi, "a"), hash(kAiCi, "A"));
  EXPECT_NE(hash(kAsCs, "a"), hash(kAsCs, "A"));
  EXPECT_NE(hash(kAiCi, "a"), hash(kAiCi, "a "));
}

// The four-byte ASCII runs of the untailored collations give what the scanner gives: a record
// with an empty rule text takes the scanner for every character.
TEST(Uca900Compare, AsciiFastPathMatchesScanner) {
  std::mt19937 rng(1);
  const qo_wc_t pool[] = {0x09, 0x20, 0x21, 0x41, 0x5A, 0x61, 0x7A, 0x7E, 0x7F, 0x00, 0xE4, 0x4E00};
  for (uchar levels : {1, 2, 3}) {
    const CHARSET_INFO fast = record900(levels, "fast");
    CHARSET_INFO slow = record900(levels, "slow");
    slow.tailoring = "";
    for (int i = 0; i < 300; i++) {
      Cps cps;
      for (int k = rng() % 14; k > 0; k--) {
        cps.push_back(rng() % 4 == 0 ? pool[rng() % std::size(pool)] : 0x20 + rng() % 0x5F);
      }
      std::string s = u8(cps);
      if (rng() % 5 == 0) s += "\x80zz";
      EXPECT_EQ(key(fast, s), key(slow, s)) << hex(s);
      EXPECT_EQ(hash(fast, s), hash(slow, s)) << hex(s);
      for (size_t cut = 0; cut < 12; cut += 3) {
        EXPECT_EQ(key(fast, s, cut), key(slow, s, cut)) << hex(s);
      }
    }
  }
}

TEST(Uca900Bin, Operations) {
  CHARSET_INFO bin = record900(1, "utf8mb4_0900_bin");
  bin.coll = &qo_collation_utf8mb4_0900_bin_handler;
  bin.uca = nullptr;
  bin.strxfrm_multiply = 1;
  uchar buf[8];
  memset(buf, 0x5A, sizeof buf);
  EXPECT_EQ(bin.coll->strnxfrm(&bin, buf, 3, 0, b("abcde"), 5, 0), 3u);
  EXPECT_EQ(memcmp(buf, "abc", 3), 0);
  EXPECT_EQ(buf[3], 0x5A);
  EXPECT_EQ(bin.coll->strnxfrm(&bin, buf, 8, 0, b("abcde"), 5, QO_STRXFRM_PAD_TO_MAXLEN), 8u);
  EXPECT_EQ(memcmp(buf, "abcde\0\0\0", 8), 0);
  EXPECT_EQ(bin.coll->strnxfrmlen(&bin, 5), 5u);
  EXPECT_LT(collsp(bin, "a", "a "), 0);
  EXPECT_LT(collsp(bin, "A", "a"), 0);
  EXPECT_GT(collsp(bin, u8({0xE4}), "z"), 0);
  EXPECT_EQ(collsp(bin, "ab", "ab"), 0);
}

TEST(Uca900Handlers, Slots) {
  const QO_COLLATION_HANDLER &h = qo_collation_uca_900_handler;
  EXPECT_EQ(h.init, qo_coll_init_uca);
  EXPECT_EQ(h.uninit, qo_coll_uninit_uca);
  EXPECT_EQ(h.strnncoll, qo_strnncoll_uca_900);
  EXPECT_EQ(h.strnncollsp, qo_strnncollsp_uca_900);
  EXPECT_EQ(h.strnxfrm, qo_strnxfrm_uca_900);
  EXPECT_EQ(h.strnxfrmlen, qo_strnxfrmlen_uca_900);
  EXPECT_EQ(h.wildcmp, qo_wildcmp_uca);
  EXPECT_EQ(h.strcasecmp, qo_strcasecmp_uca);
  EXPECT_EQ(h.hash_sort, qo_hash_sort_uca_900);
  EXPECT_EQ(h.propagate, qo_propagate_uca_900);
  const QO_COLLATION_HANDLER &bin = qo_collation_utf8mb4_0900_bin_handler;
  EXPECT_EQ(bin.init, nullptr);
  EXPECT_EQ(bin.strnncollsp, qo_strnncollsp_utf8mb4_0900_bin);
  EXPECT_EQ(bin.strnxfrm, qo_strnxfrm_utf8mb4_0900_bin);
  EXPECT_EQ(bin.strnxfrmlen, qo_strnxfrmlen_simple);
  EXPECT_TRUE(h.propagate(&kAiCi, b("a"), 1));
}

TEST(Uca900Handlers, ParameterRecords) {
  EXPECT_EQ(zh_coll_param.reorder_param, &zh_reorder_param);
  EXPECT_EQ(zh_reorder_param.wt_rec_num, 1);
  EXPECT_EQ(zh_reorder_param.wt_rec[0].old_wt_bdy.begin, 0x1C47);
  EXPECT_EQ(zh_reorder_param.wt_rec[0].old_wt_bdy.end, 0x54A3);
  EXPECT_EQ(zh_reorder_param.wt_rec[0].new_wt_bdy.begin, 0xBDC4);
  EXPECT_EQ(zh_reorder_param.wt_rec[0].new_wt_bdy.end, 0xF620);
  EXPECT_EQ(zh_reorder_param.max_weight, 0x54A3);
  EXPECT_EQ(ja_reorder_param.reorder_grp[0], CHARGRP_LATIN);
  EXPECT_EQ(ja_reorder_param.reorder_grp[1], CHARGRP_KANA);
  EXPECT_EQ(ru_reorder_param.reorder_grp[0], CHARGRP_CYRILLIC);
  EXPECT_EQ(hr_reorder_param.reorder_grp[0], CHARGRP_LATIN);
  EXPECT_EQ(hr_reorder_param.reorder_grp[1], CHARGRP_CYRILLIC);
  EXPECT_EQ(da_coll_param.case_first, CASE_FIRST_UPPER);
  EXPECT_EQ(da_coll_param.reorder_param, nullptr);
  EXPECT_TRUE(vi_coll_param.norm_enabled);
  EXPECT_EQ(vi_coll_param.reorder_param, nullptr);
  for (Coll_param *p : {&zh_coll_param, &ja_coll_param, &ru_coll_param, &hr_coll_param}) {
    EXPECT_EQ(p->case_first, CASE_FIRST_OFF);
    EXPECT_FALSE(p->norm_enabled);
  }
}

// ---- tailored tables: elements, contractions, context rules ------------------------------------

// A copy of the built-in record whose page 0 is writable, with a trie: "ch" weighs as "d",
// "chx" as "e", "xy" weighs nothing at the secondary and tertiary levels, and "b" after "a"
// weighs as "z". U+0078 (x) gets [0, 20, 2][1D00, 21, 3].
class Uca900Tailored : public ::testing::Test {
 protected:
  Uca900Tailored() {
    uca_ = qo_uca_v900;
    for (size_t p = 0; p < 4352; p++) pages_[p] = uca900_weight[p];
    const uint16 *page0 = uca900_weight[0];
    uint16 maxn = 0;
    for (size_t c = 0; c < 256; c++) maxn = std::max(maxn, page0[c]);
    page0_.assign(page0, page0 + 256 * (1 + 3 * maxn));
    page0_[0x78] = 2;
    set(0x78, 0, {0, 0x20, 0x02});
    set(0x78, 1, {0x1D00, 0x21, 0x03});
    pages_[0] = page0_.data();
    uca_.weights = pages_;
    uca_.have_contractions = true;
    uca_.contraction_nodes = new QO_CONTRACTIONS;
    uca_.contraction_flags = flags_;
    add({'c', 'h'}, false, {{0x1C8F, 0x20, 0x02}});
    add({'c', 'h', 'x'}, false, {{0x1CAA, 0x20, 0x02}});
    add({'x', 'y'}, false, {{0x1D01, 0, 0}});
    add({'a', 'b'}, true, {{0x2075, 0x20, 0x02}, {0, 0x30, 0x04}});
    as_cs_ = record900(3, "test_0900_as_cs", nullptr, &uca_);
    ai_ci_ = record900(1, "test_0900_ai_ci", nullptr, &uca_);
  }
  ~Uca900Tailored() override { qo_uca_destroy_contractions(uca_.contraction_nodes); }

  void set(qo_wc_t wc, size_t j, std::array<uint16, 3> ce) {
    for (size_t l = 0; l < 3; l++) page0_[256 + (3 * j + l) * 256 + wc] = ce[l];
  }
  void add(Cps shift, bool context, std::vector<std::array<uint16, 3>> ces) {
    qo_uca_add_contraction_flags(flags_, shift.data(), shift.size(), context);
    QO_CONTRACTION *node =
        add_contraction_to_trie(uca_.contraction_nodes, shift.data(), shift.size(), context);
    for (size_t i = 0; i < ces.size(); i++) {
      for (size_t l = 0; l < 3; l++) node->weight[3 * i + l] = ces[i][l];
    }
    node->weight[QO_UCA_MAX_CONTRACTION_WEIGHTS] = static_cast<uint16>(ces.size());
  }

  QO_UCA_INFO uca_;
  uint16 *pages_[4352];
  std::vector<uint16> page0_;
  char flags_[QO_UCA_CNT_FLAG_SIZE] = {};
  CHARSET_INFO as_cs_, ai_ci_;
};

// An element that is 0 at a level does not hide the character's later elements there, and no
// weight of one level comes out at the next.
TEST_F(Uca900Tailored, ElementsStayInTheirLevel) {
  EXPECT_EQ(weights(as_cs_, "ax"),
            (Weights{0x1C47, 0x1D00, 0, 0x20, 0x20, 0x21, 0, 0x02, 0x02, 0x03}));
  EXPECT_EQ(weights(as_cs_, "xa"),
            (Weights{0x1D00, 0x1C47, 0, 0x20, 0x21, 0x20, 0, 0x02, 0x03, 0x02}));
  EXPECT_EQ(weights(ai_ci_, "x"), (Weights{0x1D00}));
}

TEST_F(Uca900Tailored, Contractions) {
  EXPECT_EQ(weights(as_cs_, "ch"), (Weights{0x1C8F, 0, 0x20, 0, 0x02}));
  EXPECT_EQ(weights(ai_ci_, "cha"), (Weights{0x1C8F, 0x1C47}));
  EXPECT_EQ(weights(ai_ci_, "chx"), (Weights{0x1CAA}));
  EXPECT_EQ(weights(ai_ci_, "chy"), (Weights{0x1C8F, 0x1F0B}));  // chx fails at y: back to ch
  EXPECT_EQ(weights(ai_ci_, "c"), weights(kAiCi, "c"));
  // A contraction that weighs 0 at a level gives nothing there, not a separator.
  EXPECT_EQ(weights(as_cs_, "xyb"), (Weights{0x1D01, 0x1C60, 0, 0x20, 0, 0x02}));
  // U+1063 shares the flag entry of "c" but heads no contraction.
  EXPECT_EQ(weights(as_cs_, u8({0x1063, 'h'})), weights(kAsCs, u8({0x1063, 'h'})));
  EXPECT_FALSE(as_cs_.coll->propagate(&as_cs_, b("a"), 1));
}

TEST_F(Uca900Tailored, PreviousContext) {
  EXPECT_EQ(weights(as_cs_, "ab"),
            (Weights{0x1C47, 0x2075, 0, 0x20, 0x20, 0x30, 0, 0x02, 0x02, 0x04}));
  EXPECT_EQ(weights(ai_ci_, "abb"), (Weights{0x1C47, 0x2075, 0x1C60}));  // the pair is used up
  EXPECT_EQ(weights(ai_ci_, "cb"), (Weights{0x1C7A, 0x1C60}));
  // The string's last character is no context for its first one at the next level.
  EXPECT_EQ(weights(as_cs_, "ba"), weights(kAsCs, "ba"));
}

// ---- the property checker ----------------------------------------------------------------------

std::vector<std::string> property_strings() {
  std::vector<std::string> out = {"",   " ",  "  ",  "a",    "A",     "a ",     "ab",      "aB",
                                  "Ab", "b",  "ba",  "ch",   "chx",   "cH",     "x",       "xy",
                                  "ax", "xa", "abb", "\x80", "a\x80", "a\x80z", "\xE4\xB8"};
  const Cps singles[] = {{0xE4},    {0xC4},   {0x61, 0x308}, {0x0},     {0x61, 0x0},
                         {0x4E00},  {0x4E01}, {0x3400},      {0xAC00},  {0x1100, 0x1161},
                         {0xD7A3},  {0xFDFA}, {0x17000},     {0x20000}, {0x10FFFF},
                         {0x3042},  {0x30A2}, {0xFF71},      {0x3B1},   {0x430},
                         {0x1F600}, {0x0378}, {0x2F00},      {0x1E9E},  {0xDF}};
  for (const Cps &c : singles) out.push_back(u8(c));
  std::mt19937 rng(3);
  const qo_wc_t pool[] = {0x20,   0x41,   0x61,   0x62,   0x63,  0x68,   0x78,
                          0x79,   0xE4,   0x300,  0x308,  0x430, 0x3042, 0x30A2,
                          0x30FC, 0x309D, 0x4E00, 0xAC00, 0xFDFA};
  for (int i = 0; i < 60; i++) {
    Cps c;
    for (int k = 1 + rng() % 5; k > 0; k--) c.push_back(pool[rng() % std::size(pool)]);
    out.push_back(u8(c));
  }
  return out;
}

TEST(Uca900Properties, Untailored) {
  const std::vector<std::string> strings = property_strings();
  for (const CHARSET_INFO *cs : {&kAiCi, &kAsCi, &kAsCs}) collprop::check_collation(cs, strings);
  const CHARSET_INFO da = record900(3, "da_test", &da_coll_param);
  const CHARSET_INFO zh = record900(3, "zh_test", &zh_coll_param);
  collprop::check_collation(&da, strings);
  collprop::check_collation(&zh, strings);
}

TEST_F(Uca900Reorder, Properties) {
  const std::vector<std::string> strings = property_strings();
  const CHARSET_INFO ru = record900(3, "ru_test", &ru_coll_param);
  const CHARSET_INFO ja = record900(3, "ja_test", &ja_coll_param);
  const CHARSET_INFO ks = record900(4, "ja_ks_test", &ja_coll_param);
  for (const CHARSET_INFO *cs : {&ru, &ja, &ks}) collprop::check_collation(cs, strings);
}

TEST_F(Uca900Tailored, Properties) {
  const std::vector<std::string> strings = property_strings();
  const CHARSET_INFO as_ci = record900(2, "test_0900_as_ci", nullptr, &uca_);
  const CHARSET_INFO *records[] = {&ai_ci_, &as_ci, &as_cs_};
  for (const CHARSET_INFO *cs : records) collprop::check_collation(cs, strings);
}

}  // namespace

}  // namespace charsets_uca900_collation_test
