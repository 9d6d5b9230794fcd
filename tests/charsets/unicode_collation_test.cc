// The general and bin collations of utf8 and utf8mb4, called through the records' collation
// slots: weights from the case tables, padding of strnncollsp, the prefix rule of strnncoll, the
// byte fallback on ill-formed input, strcasecmp, the hash, the two sort-key formats, and the
// agreement of all of them over random strings.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "charsets/collation_properties.h"
#include "charsets/unicode.h"

namespace charsets_unicode_collation_test {

namespace {

using collprop::bytes_of;
using collprop::hex;
using collprop::sign;

const CHARSET_INFO *const kGeneral = &qo_charset_utf8_general_ci;
const CHARSET_INFO *const kQorim500 = &qo_charset_utf8_general_qorim500_ci;
const CHARSET_INFO *const kTolower = &qo_charset_utf8_tolower_ci;
const CHARSET_INFO *const kBin = &qo_charset_utf8_bin;
const CHARSET_INFO *const kMb4General = &qo_charset_utf8mb4_general_ci;
const CHARSET_INFO *const kMb4Bin = &qo_charset_utf8mb4_bin;
const CHARSET_INFO *const kAll[] = {kGeneral, kQorim500, kTolower, kBin, kMb4General, kMb4Bin};

// UTF-8 of the characters the cases use.
const std::string kAgrave = "\xC3\xA0";         // U+00E0
const std::string kAring = "\xC3\x85";          // U+00C5
const std::string kSharpS = "\xC3\x9F";         // U+00DF
const std::string kNbsp = "\xC2\xA0";           // U+00A0
const std::string kShortI = "\xD0\xB9";         // U+0439, weighs U+0419
const std::string kGrin = "\xF0\x9F\x98\x80";   // U+1F600
const std::string kGrin1 = "\xF0\x9F\x98\x81";  // U+1F601
const std::string kFffd = "\xEF\xBF\xBD";       // U+FFFD

int coll(const CHARSET_INFO *cs, const std::string &a, const std::string &b, bool prefix = false) {
  return cs->coll->strnncoll(cs, bytes_of(a), a.size(), bytes_of(b), b.size(), prefix);
}
int collsp(const CHARSET_INFO *cs, const std::string &a, const std::string &b) {
  return cs->coll->strnncollsp(cs, bytes_of(a), a.size(), bytes_of(b), b.size());
}
std::pair<uint64, uint64> hash(const CHARSET_INFO *cs, const std::string &s) {
  uint64 nr1 = 1, nr2 = 4;
  cs->coll->hash_sort(cs, bytes_of(s), s.size(), &nr1, &nr2);
  return {nr1, nr2};
}
std::string xfrm(const CHARSET_INFO *cs, const std::string &s, size_t dstlen, uint nweights,
                 uint flags = 0) {
  std::string out(dstlen, '\x5A');
  size_t len = cs->coll->strnxfrm(cs, reinterpret_cast<uchar *>(out.data()), dstlen, nweights,
                                  bytes_of(s), s.size(), flags);
  EXPECT_LE(len, dstlen);
  out.resize(std::min(len, dstlen));
  return out;
}
std::string h(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s += static_cast<char>(c);
  return s;
}

// ---- comparison -------------------------------------------------------------------------------

struct CompareCase {
  const CHARSET_INFO *cs;
  std::string a, b;
  int sp;    // sign of strnncollsp(a, b)
  int coll;  // sign of strnncoll(a, b)
};

TEST(UnicodeCollation, WeightsAndPadding) {
  const CompareCase cases[] = {
      // The general weight: case and accents fold to the base letter, U+00DF weighs "S".
      {kGeneral, "a", "A", 0, 0},
      {kGeneral, "a", kAgrave, 0, 0},
      {kGeneral, "A", kAring, 0, 0},
      {kGeneral, kSharpS, "s", 0, 0},
      {kGeneral, "e", "\xC3\xA9", 0, 0},
      {kGeneral, kShortI, "\xD0\x98", 1, 1},  // U+0439 weighs itself, not U+0418
      {kGeneral, "a", "b", -1, -1},
      {kGeneral, "B", "a", 1, 1},
      // U+00DF keeps its own weight, after "z".
      {kQorim500, kSharpS, "s", 1, 1},
      {kQorim500, kSharpS, "z", 1, 1},
      {kQorim500, "a", kAgrave, 0, 0},
      // Lower case as the weight: accents count, case does not.
      {kTolower, "A", "a", 0, 0},
      {kTolower, "a", kAgrave, -1, -1},
      {kTolower, kAgrave, "\xC3\x80", 0, 0},
      // Beyond the BMP every character weighs as U+FFFD in utf8mb4; utf8 cannot decode them, so
      // it compares their bytes.
      {kMb4General, kGrin, kGrin1, 0, 0},
      {kMb4General, kGrin, kFffd, 0, 0},
      {kMb4General, kGrin, "\xEF\xBF\xBC", 1, 1},
      {kMb4General, "a", kAgrave, 0, 0},
      {kGeneral, kGrin, kGrin1, -1, -1},
      // Bin collations order code points (bytes).
      {kBin, "a", "A", 1, 1},
      {kBin, "a", kAgrave, -1, -1},
      {kMb4Bin, kGrin, kGrin1, -1, -1},
      {kMb4Bin, kFffd, kGrin, -1, -1},
      // Trailing spaces: ignored by strnncollsp, counted as length by strnncoll.
      {kGeneral, "a", "a   ", 0, -1},
      {kMb4General, "a   ", "A", 0, 1},
      {kGeneral, "a\t", "a", -1, 1},
      {kGeneral, "a", "a" + kNbsp, -1, -1},
      {kGeneral, "a  \t", "a", -1, 1},
      {kGeneral, "a", "a  b", -1, -1},
      {kGeneral, "", "   ", 0, -1},
      {kGeneral, "", "", 0, 0},
      {kMb4General, "a" + kGrin, "a ", 1, 1},
      {kBin, "a", "a   ", 0, -1},
      {kBin, "a\t", "a", -1, 1},
      {kMb4Bin, "a", "a  ", 0, -1},
      // An ill-formed sequence compares the two remainders bytewise.
      {kGeneral,
       "a\xFF"
       "b",
       "a\xFF"
       "c",
       -1, -1},
      {kMb4General,
       "a\xFF"
       "b",
       "A\xFF"
       "b",
       0, 0},
      {kGeneral,
       "A\xFF"
       "b",
       "a\xFF"
       "b  ",
       -1, -1},  // remainder lengths differ
      {kGeneral, "\xFF", "z", 1, 1},
      {kGeneral, "b\xE2\x82", "B\xE2\x82\xAC", -1, -1},  // cut against whole
      {kMb4General, "\xF0\x9F\x98", kGrin, -1, -1},
      // The bytes of the fallback, not the weights: "a" (0x61) is above "B" (0x42).
      {kGeneral,
       "\xFF"
       "a",
       "\xFF"
       "B",
       1, 1},
  };
  for (const CompareCase &c : cases) {
    SCOPED_TRACE(std::string(c.cs->name) + ": " + hex(c.a) + " vs " + hex(c.b));
    EXPECT_EQ(sign(collsp(c.cs, c.a, c.b)), c.sp);
    EXPECT_EQ(sign(collsp(c.cs, c.b, c.a)), -c.sp);
    EXPECT_EQ(sign(coll(c.cs, c.a, c.b)), c.coll);
    EXPECT_EQ(sign(coll(c.cs, c.b, c.a)), -c.coll);
  }
}

TEST(UnicodeCollation, StrnncollResults) {
  // The prefix rule: t used up gives 0, else minus t's unread bytes.
  EXPECT_EQ(coll(kGeneral, "abc", "ab", true), 0);
  EXPECT_EQ(coll(kGeneral, "ab", "abc", true), -1);
  EXPECT_EQ(coll(kGeneral, "ab", "ABCD", true), -2);
  EXPECT_EQ(coll(kMb4General, kAgrave + "bc", "Ab", true), 0);
  EXPECT_EQ(coll(kMb4General, "a", "a" + kGrin, true), -4);
  EXPECT_LT(coll(kGeneral, "ac", "ab", true) * coll(kGeneral, "ab", "ac", true), 0);
  // Without it: bytes left in s minus bytes left in t, after equal weights.
  EXPECT_EQ(coll(kGeneral, "abc", "ab"), 1);
  EXPECT_EQ(coll(kGeneral, kAgrave + "xyz", "a"), 3);
  EXPECT_EQ(coll(kMb4General, "a", "A" + kGrin), -4);
  // Byte fallback: memcmp of the remainders, then their length difference.
  EXPECT_EQ(coll(kGeneral, "a\xFF",
                 "a\xFF"
                 "bc"),
            -2);
  EXPECT_EQ(collsp(kGeneral,
                   "a\xFF"
                   "b",
                   "A\xFF"
                   "b"),
            0);
}

TEST(UnicodeCollation, StrcasecmpFoldsCaseButNotExpansions) {
  struct Case {
    const CHARSET_INFO *cs;
    std::string a, b;
    int expect;  // sign, or the exact difference when not in -1..1
  };
  const Case cases[] = {
      {kGeneral, "Stra" + kSharpS + "e", "STRASSE", 1},  // U+00DF against "s"
      {kGeneral, "Stra" + kSharpS + "e", "STRA" + kSharpS + "E", 0},
      {kGeneral, kAgrave + "B",
       "\xC3\x80"
       "b",
       0},
      {kGeneral, kAgrave, "a", 0xE0 - 0x61},  // accents are not folded
      {kGeneral, "ab", "abc", -1},
      {kGeneral, "abc", "AB", 1},
      {kGeneral, "", "", 0},
      {kMb4General, "x" + kGrin, "X" + kGrin, 0},
      {kMb4General, kGrin, kGrin1, -1},
      {kMb4General, kShortI, "\xD0\x99", 0},  // U+0419 lower-cases to U+0439
      // Ill-formed: strcmp from the current positions (utf8 cannot decode the 4-byte form).
      {kGeneral, "A" + kGrin, "a" + kGrin, 0},
      {kGeneral, "A" + kGrin, "a" + kGrin1, -1},
      {kGeneral, "a\xFF", "a\xFE", 1},
      {kMb4General, "a\xFF", "A", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cs->name) + ": " + hex(c.a) + " vs " + hex(c.b));
    int r = c.cs->coll->strcasecmp(c.cs, c.a.c_str(), c.b.c_str());
    if (c.expect >= -1 && c.expect <= 1) {
      EXPECT_EQ(sign(r), c.expect);
    } else {
      EXPECT_EQ(r, c.expect);
    }
  }
}

// ---- hashing ----------------------------------------------------------------------------------

TEST(UnicodeCollation, HashFollowsWeights) {
  // "aB": weights 0x41 and 0x42, each mixed in low byte first.
  uint64 nr1 = 1, nr2 = 4;
  for (uint64 v : {0x41, 0x00, 0x42, 0x00}) qo_hash_add(&nr1, &nr2, v);
  EXPECT_EQ(hash(kGeneral, "aB"), std::make_pair(nr1, nr2));
  EXPECT_EQ(hash(kMb4General, "aB"), std::make_pair(nr1, nr2));
  EXPECT_EQ(hash(kGeneral, kAgrave + "b   "), std::make_pair(nr1, nr2));

  EXPECT_EQ(hash(kMb4General, kGrin), hash(kMb4General, kFffd));
  EXPECT_EQ(hash(kMb4General, kGrin), hash(kMb4General, kGrin1));
  EXPECT_NE(hash(kMb4General, kGrin), hash(kMb4General, "\xEF\xBF\xBC"));
  EXPECT_EQ(hash(kGeneral, kSharpS), hash(kGeneral, "s"));
  EXPECT_NE(hash(kQorim500, kSharpS), hash(kQorim500, "s"));
  EXPECT_EQ(hash(kTolower, "A"), hash(kTolower, "a"));
  EXPECT_NE(hash(kTolower, "a"), hash(kTolower, kAgrave));
  // BMP text hashes the same in utf8 and utf8mb4.
  const std::string bmp = "Gr" + kAgrave + kShortI + kFffd + "\xEF\xBF\xBF\t";
  EXPECT_EQ(hash(kGeneral, bmp), hash(kMb4General, bmp));
  // Only the leading well-formed part counts; trailing spaces go first.
  EXPECT_EQ(hash(kGeneral,
                 "a\xFF"
                 "b"),
            hash(kGeneral,
                 "a\xFF"
                 "c"));
  EXPECT_EQ(hash(kGeneral, "a\xE2\x82  "), hash(kGeneral, "a"));
  EXPECT_NE(hash(kGeneral, "a\t"), hash(kGeneral, "a"));
  // Nothing to hash leaves the seeds as they are.
  EXPECT_EQ(hash(kGeneral, "   "), std::make_pair(uint64{1}, uint64{4}));
  EXPECT_EQ(hash(kMb4General,
                 "\xFF"
                 "abc"),
            std::make_pair(uint64{1}, uint64{4}));
}

// A weight beyond the BMP (only tables reaching past U+FFFF give one) takes a third hash step.
TEST(UnicodeCollation, HashOfSupplementaryWeights) {
  CHARSET_INFO cs = qo_charset_utf8mb4_general_ci;
  cs.caseinfo = &qo_unicase_unicode520;
  const std::string deseret_small = "\xF0\x90\x90\xA8";  // U+10428, weighs U+10400
  const std::string deseret_capital = "\xF0\x90\x90\x80";
  uint64 nr1 = 1, nr2 = 4;
  for (uint64 v : {0x00, 0x04, 0x01}) qo_hash_add(&nr1, &nr2, v);
  EXPECT_EQ(hash(&cs, deseret_small), std::make_pair(nr1, nr2));
  EXPECT_EQ(hash(&cs, deseret_capital + "  "), std::make_pair(nr1, nr2));
  EXPECT_EQ(collsp(&cs, deseret_small, deseret_capital), 0);
  EXPECT_NE(hash(kMb4General, deseret_small), std::make_pair(nr1, nr2));
}

// ---- sort keys --------------------------------------------------------------------------------

struct KeyCase {
  const CHARSET_INFO *cs;
  std::string src;
  size_t dstlen;
  uint nweights;
  uint flags;
  std::string key;
};

TEST(UnicodeCollation, SortKeys) {
  const uint kPad = QO_STRXFRM_PAD_TO_MAXLEN;
  const KeyCase cases[] = {
      {kGeneral, "ab", 8, 4, 0, h({0, 0x41, 0, 0x42, 0, 0x20, 0, 0x20})},
      {kGeneral, "ab", 5, 4, 0, h({0, 0x41, 0, 0x42, 0})},
      {kGeneral, "ab", 9, 1, kPad, h({0, 0x41, 0, 0x20, 0, 0x20, 0, 0x20, 0})},
      {kGeneral, "ab", 8, 1, 0, h({0, 0x41})},
      {kGeneral, "ab", 0, 4, kPad, ""},
      {kGeneral, "ab", 8, 0, 0, ""},
      {kGeneral, "", 4, 2, 0, h({0, 0x20, 0, 0x20})},
      // One byte of room left for a third weight: its high byte.
      {kGeneral, "ab" + kShortI, 5, 3, 0, h({0, 0x41, 0, 0x42, 0x04})},
      {kMb4General, "ab" + kGrin, 5, 3, 0, h({0, 0x41, 0, 0x42, 0xFF})},
      {kMb4General, kGrin + kAgrave, 6, 3, 0, h({0xFF, 0xFD, 0, 0x41, 0, 0x20})},
      {kGeneral, kSharpS + kShortI, 4, 2, 0, h({0, 0x53, 0x04, 0x19})},
      {kQorim500, kSharpS, 2, 1, 0, h({0, 0xDF})},
      {kTolower, "A" + kAgrave, 4, 2, 0, h({0, 0x61, 0, 0xE0})},
      {kBin, "aA" + kAgrave, 6, 3, 0, h({0, 0x61, 0, 0x41, 0, 0xE0})},
      // Ill-formed input ends the weights; the rest is padding.
      {kGeneral,
       "a\xFF"
       "b",
       6, 3, 0, h({0, 0x41, 0, 0x20, 0, 0x20})},
      {kGeneral, "a" + kGrin, 4, 2, kPad, h({0, 0x41, 0, 0x20})},
      {kGeneral, "ab\xE2\x82", 5, 3, 0, h({0, 0x41, 0, 0x42, 0})},
      // Full bin: the code point in three bytes.
      {kMb4Bin, kGrin, 3, 1, 0, h({0x01, 0xF6, 0x00})},
      {kMb4Bin, "a", 6, 2, 0, h({0, 0, 0x61, 0, 0, 0x20})},
      {kMb4Bin, "ab", 4, 2, 0, h({0, 0, 0x61, 0})},
      {kMb4Bin, "a", 8, 1, kPad, h({0, 0, 0x61, 0, 0, 0x20, 0, 0})},
      {kMb4Bin, "a", 5, 3, 0, h({0, 0, 0x61, 0, 0})},
      {kMb4Bin, kAgrave + "\xFF", 9, 3, 0, h({0, 0, 0xE0, 0, 0, 0x20, 0, 0, 0x20})},
      {kMb4Bin, "a", 0, 1, kPad, ""},
  };
  for (const KeyCase &c : cases) {
    SCOPED_TRACE(std::string(c.cs->name) + ": " + hex(c.src) + " dstlen " +
                 std::to_string(c.dstlen) + " nweights " + std::to_string(c.nweights));
    EXPECT_EQ(hex(xfrm(c.cs, c.src, c.dstlen, c.nweights, c.flags)), hex(c.key));
  }
}

// A shorter buffer gets a prefix of the longer buffer's key and nothing is written past it.
TEST(UnicodeCollation, SortKeysAreCutAtTheBuffer) {
  const std::string srcs[] = {"", "a", "ab " + kAgrave, kGrin + "x" + kShortI,
                              "a\xFF"
                              "b"};
  for (const CHARSET_INFO *cs : kAll) {
    for (const std::string &src : srcs) {
      for (uint nweights = 0; nweights <= 5; nweights++) {
        for (uint flags : {0u, uint{QO_STRXFRM_PAD_TO_MAXLEN}}) {
          const std::string longest = xfrm(cs, src, 16, nweights);
          for (size_t dstlen = 0; dstlen <= 16; dstlen++) {
            SCOPED_TRACE(std::string(cs->name) + ": " + hex(src) + " dstlen " +
                         std::to_string(dstlen) + " nweights " + std::to_string(nweights));
            std::vector<uchar> buf(dstlen + 4, 0xA5);
            size_t len = cs->coll->strnxfrm(cs, buf.data(), dstlen, nweights, bytes_of(src),
                                            src.size(), flags);
            ASSERT_LE(len, dstlen);
            for (size_t i = dstlen; i < buf.size(); i++) ASSERT_EQ(buf[i], 0xA5);
            const std::string key(reinterpret_cast<const char *>(buf.data()), len);
            if (flags != 0) {
              EXPECT_EQ(len, dstlen);
            } else {
              EXPECT_EQ(hex(key), hex(longest.substr(0, len)));
            }
            EXPECT_EQ(hex(key.substr(0, std::min(len, longest.size()))),
                      hex(longest.substr(0, std::min(len, longest.size()))));
          }
        }
      }
    }
  }
}

TEST(UnicodeCollation, PadWriters) {
  uchar buf[8];
  memset(buf, 0xA5, sizeof buf);
  EXPECT_EQ(qo_strxfrm_pad_nweights_unicode(buf, buf + 5, 3), 5u);
  EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(buf), 6)), "00 20 00 20 00 A5");
  memset(buf, 0xA5, sizeof buf);
  EXPECT_EQ(qo_strxfrm_pad_nweights_unicode(buf, buf + 8, 2), 4u);
  EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(buf), 5)), "00 20 00 20 A5");
  EXPECT_EQ(qo_strxfrm_pad_nweights_unicode(buf, buf, 2), 0u);
  memset(buf, 0xA5, sizeof buf);
  EXPECT_EQ(qo_strxfrm_pad_unicode(buf, buf + 3), 3u);
  EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(buf), 4)), "00 20 00 A5");
  EXPECT_EQ(qo_strxfrm_pad_unicode(buf, buf), 0u);
}

TEST(UnicodeCollation, SortKeyLengths) {
  struct Case {
    const CHARSET_INFO *cs;
    size_t len, expect;
  };
  const Case cases[] = {
      {kGeneral, 0, 0},      {kGeneral, 1, 2}, {kGeneral, 3, 2},    {kGeneral, 4, 4},
      {kGeneral, 30, 20},    {kBin, 30, 20},   {kMb4General, 4, 2}, {kMb4General, 5, 4},
      {kMb4General, 40, 20}, {kMb4Bin, 0, 0},  {kMb4Bin, 1, 3},     {kMb4Bin, 4, 3},
      {kMb4Bin, 40, 30},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.cs->coll->strnxfrmlen(c.cs, c.len), c.expect) << c.cs->name << " " << c.len;
  }
  // A field of n characters holds n weights.
  for (const CHARSET_INFO *cs : kAll) {
    const size_t per_char = (cs->state & QO_CS_BINSORT) && cs->mbmaxlen == 4 ? 3 : 2;
    for (size_t n = 0; n < 20; n++) {
      EXPECT_EQ(cs->coll->strnxfrmlen(cs, n * cs->mbmaxlen), n * per_char) << cs->name;
    }
  }
}

// ---- agreement --------------------------------------------------------------------------------

// strnncollsp compares a rest against the pad by its bytes (below 0x20 or not) while the sort
// key pads with the weight 0x0020: they agree only while no character after the space weighs
// 0x20 or less.
TEST(UnicodeCollation, NoCharacterWeighsAsSpaceOrBelow) {
  for (const CHARSET_INFO *cs : {kGeneral, kQorim500, kTolower, kMb4General}) {
    int low = 0;
    for (qo_wc_t wc = 0x21; wc <= 0xFFFF; wc++) {
      if (qo_tosort_unicode(cs->caseinfo, wc, cs->state) <= 0x20 && ++low <= 5) {
        ADD_FAILURE() << cs->name << ": U+" << std::hex << wc << " weighs "
                      << qo_tosort_unicode(cs->caseinfo, wc, cs->state);
      }
    }
  }
}

std::vector<std::string> fixed_strings() {
  return {"",          " ",        "a",        "A",      "a ",  "a\t",
          "a" + kNbsp, kAgrave,    kAring,     kSharpS,  "s",   "S ",
          "ss",        "z",        kGrin,      kGrin1,   kFffd, "\xEF\xBF\xBC",
          "\xFF",      "a\xFF",    "A\xFF",    "a\xFF ", "\t",  "\xE2\x82",
          kShortI,     "\xD0\x98", "\xD0\x99", "ab",     "a b", "a  b"};
}

std::vector<std::string> random_strings(size_t count, uint32_t seed) {
  const std::string alphabet[] = {"a",   "A",   "b",    "B",     "s",    "S",
                                  "z",   " ",   "\t",   kAgrave, kAring, kSharpS,
                                  kNbsp, kGrin, kGrin1, kFffd,   "\xFF"};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> pick(0, std::size(alphabet) - 1);
  std::uniform_int_distribution<int> length(0, 6);
  std::vector<std::string> out;
  for (size_t i = 0; i < count; i++) {
    std::string s;
    for (int n = length(rng); n > 0; n--) s += alphabet[pick(rng)];
    out.push_back(s);
  }
  return out;
}

TEST(UnicodeCollation, OperationsAgree) {
  std::vector<std::string> strings = fixed_strings();
  for (const std::string &s : random_strings(300, 20240611)) strings.push_back(s);
  for (const CHARSET_INFO *cs : kAll) {
    SCOPED_TRACE(cs->name);
    collprop::check_collation(cs, strings, {.triple_limit = 60});
  }
}

}  // namespace

}  // namespace charsets_unicode_collation_test
