#include "types/string_bridge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace types_string_bridge_test {

namespace {

const ub1 *U(const std::string &s) {
  return reinterpret_cast<const ub1 *>(s.data());
}

const CHARSET_INFO *Get(vxlostr_charset_id_t id) {
  const CHARSET_INFO *cs = vxlostr_get_charset_by_id(id);
  EXPECT_NE(cs, nullptr) << id;
  return cs;
}

TEST(StringBridge, LookupByIdAndUnknownIds) {
  EXPECT_EQ(vxlostr_get_binary_charset_id(), 63u);
  const CHARSET_INFO *bin = Get(vxlostr_get_binary_charset_id());
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin->number, 63u);
  EXPECT_EQ(Get(33)->number, 33u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(vxlostr_get_charset_by_id(2048), nullptr);
  EXPECT_EQ(vxlostr_get_charset_by_id(2047), nullptr);
  EXPECT_EQ(vxlostr_get_charset_by_id(UINT32_MAX), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no message
}

TEST(StringBridge, MaxlenAndConversionNeed) {
  EXPECT_EQ(vxlostr_charset_maxlen(Get(8)), 1);
  EXPECT_EQ(vxlostr_charset_maxlen(Get(33)), 3);
  EXPECT_TRUE(vxlostr_is_conv_needed(Get(63)));
  for (vxlostr_charset_id_t id : {8u, 33u, 47u, 35u}) EXPECT_FALSE(vxlostr_is_conv_needed(Get(id)));
}

TEST(StringBridge, CompareWithAndWithoutPadding) {
  for (vxlostr_charset_id_t id : {8u, 33u, 47u}) {
    const CHARSET_INFO *cs = Get(id);
    const std::string a = "a", a_sp = "a  ", b = "b";
    EXPECT_EQ(vxlostr_compare(cs, U(a), 1, U(a_sp), 3), 0) << id;
    EXPECT_NE(vxlostr_compare_ignore_padding(cs, U(a), 1, U(a_sp), 3), 0) << id;
    EXPECT_LT(vxlostr_compare(cs, U(a), 1, U(b), 1), 0) << id;
    EXPECT_GT(vxlostr_compare(cs, U(b), 1, U(a_sp), 3), 0) << id;
  }
  const std::string lower = "abc", upper = "ABC";
  EXPECT_EQ(vxlostr_compare(Get(8), U(lower), 3, U(upper), 3), 0);  // case-insensitive
  EXPECT_NE(vxlostr_compare(Get(47), U(lower), 3, U(upper), 3), 0);
}

TEST(StringBridge, CompareUnalignedLengthFields) {
  const CHARSET_INFO *cs = Get(8);
  const std::string x = "abc", y = "abd";
  // Length fields at odd offsets.
  ub1 raw[1 + 8 + 8];
  auto put = [&](auto len, size_t at) { memcpy(raw + at, &len, sizeof(len)); };
  put(ub1{3}, 1);
  put(ub1{2}, 2);
  EXPECT_GT(vxlostr_compare_unaligned_ub1(cs, U(x), raw + 1, U(y), raw + 2), 0);
  put(ub2{3}, 1);
  put(ub2{3}, 3);
  EXPECT_LT(vxlostr_compare_unaligned_ub2(cs, U(x), raw + 1, U(y), raw + 3), 0);
  put(ub4{2}, 1);
  put(ub4{2}, 5);
  EXPECT_EQ(vxlostr_compare_unaligned_ub4(cs, U(x), raw + 1, U(y), raw + 5), 0);
  put(ub8{3}, 1);
  put(ub8{3}, 9);
  EXPECT_LT(vxlostr_compare_unaligned_ub8(cs, U(x), raw + 1, U(y), raw + 9), 0);
}

TEST(StringBridge, CaseChange) {
  const std::string s = "MiXeD 123";
  char out[64];
  const size_t n = vxlostr_tolower(Get(8), s.data(), s.size(), out);
  EXPECT_EQ(std::string(out, n), "mixed 123");
  const size_t m = vxlostr_toupper(Get(33), s.data(), s.size(), out);
  EXPECT_EQ(std::string(out, m), "MIXED 123");
  // A set whose case change may grow the text converts from the source into room for that.
  const CHARSET_INFO *cs = Get(33);
  const std::string u =
      "stra\xC3\x9F"
      "e";  // "straße"
  const size_t k = vxlostr_toupper(cs, u.data(), u.size(), out);
  EXPECT_LE(k, u.size() * cs->caseup_multiply);
  EXPECT_EQ(std::string(out, 4), "STRA");
  // The source is left as it was.
  EXPECT_EQ(u,
            "stra\xC3\x9F"
            "e");
}

TEST(StringBridge, Wildcmp) {
  const CHARSET_INFO *cs = Get(8);
  auto like = [&](const std::string &str, const std::string &pat, int esc) {
    return vxlostr_wildcmp(cs, str.data(), str.size(), pat.data(), pat.size(), esc) == 0;
  };
  EXPECT_TRUE(like("abcde", "a%e", '\\'));
  EXPECT_TRUE(like("abcde", "a_c%", '\\'));
  EXPECT_FALSE(like("abcde", "a_d%", '\\'));
  EXPECT_TRUE(like("a%c", "a\\%c", '\\'));
  EXPECT_FALSE(like("abc", "a\\%c", '\\'));
  // With "_" as the escape there is no single-character wildcard; "%" still works.
  EXPECT_FALSE(like("abc", "a_c", '_'));
  EXPECT_TRUE(like("a_c", "a__c", '_'));
  EXPECT_TRUE(like("abcdef", "a%f", '_'));
  // With "%" as the escape, "%" is a literal and "_" still works.
  EXPECT_TRUE(like("a%c", "a%%c", '%'));
  EXPECT_FALSE(like("abbc", "a%%c", '%'));
  EXPECT_TRUE(like("abc", "a_c", '%'));
}

TEST(StringBridge, HashAndWeightStrings) {
  const CHARSET_INFO *cs = Get(8);
  const std::string abc = "abc", abc_sp = "abc ", abd = "abd", upper = "ABC";
  ub8 h1 = 0, h2 = 0, h3 = 0, h4 = 0;
  vxlostr_hash(cs, U(abc), abc.size(), &h1);
  vxlostr_hash(cs, U(abc_sp), abc_sp.size(), &h2);
  vxlostr_hash(cs, U(abd), abd.size(), &h3);
  vxlostr_hash(cs, U(upper), upper.size(), &h4);
  EXPECT_EQ(h1, h2);  // trailing spaces do not count in a pad-space collation
  EXPECT_NE(h1, h3);
  EXPECT_EQ(h1, h4);

  for (vxlostr_charset_id_t id : {8u, 33u, 47u}) {
    const CHARSET_INFO *c = Get(id);
    ub1 k1[64], k2[64], k3[64];
    ASSERT_LE(vxlostr_wstrmaxlen(c, 4), sizeof(k1));
    const size_t n1 = vxlostr_hashwstr(c, k1, sizeof(k1), U(abc), abc.size());
    const size_t n2 = vxlostr_hashwstr(c, k2, sizeof(k2), U(abc_sp), abc_sp.size());
    const size_t n3 = vxlostr_hashwstr(c, k3, sizeof(k3), U(abd), abd.size());
    ASSERT_EQ(n1, n2) << id;
    EXPECT_EQ(memcmp(k1, k2, n1), 0) << id;
    EXPECT_TRUE(n1 != n3 || memcmp(k1, k3, n1) != 0) << id;
  }
}

// The room for the hashing weight string of a value holds all of it, for values of one-byte
// characters (as many characters as bytes) as for multi-byte ones: a weight string cut to
// fewer characters hashes every key that begins alike as one. strnxfrmlen of the value's byte
// length is too little where a character may take several bytes (utf8mb4_general_ci: 6 bytes
// for 12 bytes, the weights of 3 characters).
TEST(StringBridge, TheHashWeightStringRoomHoldsAWholeWeightString) {
  const std::string values[] = {"KEY000123abc", "key000123", "Été ça", "a", "", "zz  "};
  // latin1_swedish_ci, utf8_general_ci, utf8mb4_general_ci, utf8mb4_bin, utf8mb4_unicode_ci,
  // utf8mb4_0900_ai_ci, utf8mb4_0900_as_cs, binary.
  for (vxlostr_charset_id_t id : {8u, 33u, 45u, 46u, 224u, 255u, 278u, 63u}) {
    const CHARSET_INFO *cs = Get(id);
    ASSERT_NE(cs, nullptr);
    for (const std::string &s : values) {
      SCOPED_TRACE(testing::Message() << "collation " << id << " value '" << s << "'");
      std::vector<ub1> big(4096), fit(vxlostr_hashwstr_room(cs, s.size()) + 1, 0xEE);
      const size_t n = vxlostr_hashwstr(cs, big.data(), big.size(), U(s), s.size());
      ASSERT_LE(n, fit.size() - 1);
      ASSERT_EQ(vxlostr_hashwstr(cs, fit.data(), fit.size() - 1, U(s), s.size()), n);
      EXPECT_EQ(memcmp(fit.data(), big.data(), n), 0);
      EXPECT_EQ(fit.back(), 0xEE);  // nothing written past the room
    }
  }
  EXPECT_GE(vxlostr_hashwstr_room(Get(45), 12), 24u);
  EXPECT_EQ(vxlostr_hashwstr_room(Get(45), ~size_t{0}), ~size_t{0});
}

// Strings equal under the collation get equal hashing weight strings: every hash of a string key
// (partitioning, group-by, join, bloom filter) folds that string, so a pair that compares equal
// and keys apart lands in two groups or misses its join partner. The pairs end in what weighs as
// a space or weighs nothing: a no-break space, a space before an ignorable control character, an
// ideographic space. Under PAD SPACE such tails are equal to nothing; under NO PAD (the 0900
// collations) the spaces count but the ignorable does not.
TEST(StringBridge, StringsEqualUnderTheCollationGetEqualHashKeys) {
  const std::string words[] = {"ab", "AB", "c\xC3\xB4t\xC3\xA9", "COTE", "x", ""};
  const std::string tails[] = {
      "",       " ",         " \x01",        "\xC2\xA0",     "\x01",
      "  \x01", "\xC2\xA0 ", "\x01\xC2\xA0", "\xE3\x80\x80", "\xE3\x80\x80\x01"};
  std::vector<std::string> values;
  for (const std::string &w : words)
    for (const std::string &t : tails) values.push_back(w + t);
  values.push_back(
      "\x01"
      "ab");
  values.push_back("a\x01b ");
  // general_ci, utf8mb4_bin, latin1_swedish_ci, utf8_unicode_ci, utf8mb4_unicode_ci,
  // utf8mb4_german2_ci, utf8mb4_unicode_520_ci, utf8mb4_0900_ai_ci, utf8mb4_0900_as_cs,
  // utf8mb4_0900_as_ci, utf8mb4_ja_0900_as_cs.
  for (vxlostr_charset_id_t id : {45u, 46u, 8u, 192u, 224u, 244u, 246u, 255u, 278u, 305u, 303u}) {
    const CHARSET_INFO *cs = Get(id);
    ASSERT_NE(cs, nullptr);
    int equal_pairs = 0;
    for (const std::string &a : values) {
      for (const std::string &b : values) {
        if (vxlostr_compare(cs, U(a), a.size(), U(b), b.size()) != 0) continue;
        ++equal_pairs;
        std::vector<ub1> ka(vxlostr_hashwstr_room(cs, a.size()) + 8),
            kb(vxlostr_hashwstr_room(cs, b.size()) + 8);
        const size_t na = vxlostr_hashwstr(cs, ka.data(), ka.size(), U(a), a.size());
        const size_t nb = vxlostr_hashwstr(cs, kb.data(), kb.size(), U(b), b.size());
        EXPECT_TRUE(na == nb && memcmp(ka.data(), kb.data(), na) == 0)
            << "collation " << id << ": '" << a << "' and '" << b
            << "' compare equal but key apart (" << na << " and " << nb << " bytes)";
      }
    }
    EXPECT_GT(equal_pairs, static_cast<int>(values.size())) << id;  // not only each with itself
  }
  // The tails themselves, as the whole-node model has them: utf8mb4_unicode_ci (PAD SPACE) cuts
  // them all, utf8mb4_0900_ai_ci (NO PAD) keeps the spaces and a no-break space is one.
  auto eq = [](vxlostr_charset_id_t id, const std::string &a, const std::string &b) {
    return vxlostr_compare(Get(id), U(a), a.size(), U(b), b.size()) == 0;
  };
  EXPECT_TRUE(eq(224, "ab", "AB \x01"));
  EXPECT_TRUE(eq(224, "ab", "ab\xC2\xA0"));
  EXPECT_TRUE(eq(224, "cote", "C\xC3\x94T\xC3\xA9 "));
  EXPECT_FALSE(eq(255, "ab", "ab "));
  EXPECT_TRUE(eq(255, "ab ", "AB\xC2\xA0"));
  EXPECT_TRUE(eq(255, "ab ", "ab \x01"));
  EXPECT_TRUE(eq(255, "ab", "ab\x01"));
}

TEST(StringBridge, LengthsPositionsAndNumbers) {
  const CHARSET_INFO *cs = Get(33);
  const std::string s = "\xC3\xA9t\xC3\xA9  ";  // "été" and two spaces
  EXPECT_EQ(vxlostr_numchars(cs, s.data(), s.size()), 5u);
  EXPECT_EQ(vxlostr_lengthsp(cs, s.data(), s.size()), 5u);
  EXPECT_EQ(vxlostr_charpos(cs, s.data(), s.data() + s.size(), 2), 3u);
  const std::string num = "  -12.5e1xyz";
  EXPECT_DOUBLE_EQ(vxlostr_to_real(Get(8), num.data(), num.size()), -125.0);
  EXPECT_DOUBLE_EQ(vxlostr_to_real(Get(8), num.data(), 5), -12.0);  // only the range counts
}

TEST(StringBridge, ConvertCountsLostCharacters) {
  const std::string s = "a\xE2\x82\xAC\xE4\xB8\x80z";  // a, euro sign, a CJK character, z
  char out[16];
  uint errors = 5;
  const int n =
      vxlostr_charset_convert(out, sizeof(out), Get(8), s.data(), s.size(), Get(33), &errors);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(std::string(out, 4), "a\x80?z");  // latin1 here carries the euro sign at 0x80
  EXPECT_EQ(errors, 6u);                      // added to what was there
  // The output room bounds the bytes written.
  errors = 0;
  EXPECT_EQ(vxlostr_charset_convert(out, 2, Get(8), s.data(), s.size(), Get(33), &errors), 2);
}

}  // namespace

}  // namespace types_string_bridge_test
