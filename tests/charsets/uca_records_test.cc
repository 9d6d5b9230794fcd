// The 121 built-in UCA 4.0.0 and 5.2.0 collations: their record values, the rule texts, that
// every one builds through the registry, language orders that the rule texts must produce in
// every character set, and the compare/hash/sort-key agreement over a word list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "charsets/collation_properties.h"
#include "charsets/gb18030.h"
#include "charsets/uca.h"
#include "charsets/uca_rules.h"
#include "charsets/unicode.h"

namespace charsets_uca_records_test {

namespace {

const char *const kSuffixes[QO_UCA_COLLATIONS_PER_SET] = {
    "unicode_ci", "icelandic_ci", "latvian_ci",     "romanian_ci",   "slovenian_ci",
    "polish_ci",  "estonian_ci",  "spanish_ci",     "swedish_ci",    "turkish_ci",
    "czech_ci",   "danish_ci",    "lithuanian_ci",  "slovak_ci",     "spanish2_ci",
    "roman_ci",   "persian_ci",   "esperanto_ci",   "hungarian_ci",  "sinhala_ci",
    "german2_ci", "croatian_ci",  "unicode_520_ci", "vietnamese_ci",
};

struct SetExpect {
  CHARSET_INFO *records;
  const char *csname;
  uint base;
  uint state;
  const char *comment;
  const uchar *ctype;
  uint mbminlen, mbmaxlen;
  const QO_CHARSET_HANDLER *cset;
  const QO_COLLATION_HANDLER *coll;
  bool supplementary;
  uchar turkish_multiply;
};

const SetExpect kSets[] = {
    {qo_charset_utf16_uca, "utf16", 101, 0x20C1, "", nullptr, 2, 4, &qo_charset_utf16_handler,
     &qo_collation_utf16_uca_handler, true, 1},
    {qo_charset_ucs2_uca, "ucs2", 128, 0x20C1, "UCS-2 Unicode", nullptr, 2, 2,
     &qo_charset_ucs2_handler, &qo_collation_ucs2_uca_handler, false, 1},
    {qo_charset_utf32_uca, "utf32", 160, 0x60C1, "", nullptr, 4, 4, &qo_charset_utf32_handler,
     &qo_collation_utf32_uca_handler, true, 1},
    {qo_charset_utf8_uca, "utf8", 192, 0xC1, "UTF-8 Unicode", ctype_utf8, 1, 3,
     &qo_charset_utf8_handler, &qo_collation_any_uca_handler, false, 2},
    {qo_charset_utf8mb4_uca, "utf8mb4", 224, 0x40C1, "UTF-8 Unicode", ctype_utf8, 1, 4,
     &qo_charset_utf8mb4_handler, &qo_collation_any_uca_handler, true, 2},
};

void expect_shared(const CHARSET_INFO &cs) {
  SCOPED_TRACE(cs.name);
  EXPECT_EQ(cs.primary_number, 0u);
  EXPECT_EQ(cs.binary_number, 0u);
  EXPECT_EQ(cs.strxfrm_multiply, 8u);
  EXPECT_EQ(cs.pad_char, 0x20);
  EXPECT_FALSE(cs.escape_with_backslash_is_dangerous);
  EXPECT_EQ(cs.levels_for_compare, 1);
  EXPECT_EQ(cs.pad_attribute, PAD_SPACE);
  EXPECT_EQ(cs.coll_param, nullptr);
  EXPECT_EQ(cs.to_lower, nullptr);
  EXPECT_EQ(cs.to_upper, nullptr);
  EXPECT_EQ(cs.sort_order, nullptr);
  EXPECT_EQ(cs.tab_to_uni, nullptr);
  EXPECT_EQ(cs.tab_from_uni, nullptr);
  EXPECT_EQ(cs.state_maps, nullptr);
  EXPECT_EQ(cs.ident_map, nullptr);
  EXPECT_TRUE(cs.state & QO_CS_STRNXFRM);
  EXPECT_FALSE(cs.state & (QO_CS_PRIMARY | QO_CS_BINSORT));
  ASSERT_NE(cs.tailoring, nullptr);
}

TEST(UcaRecords, RecordValues) {
  for (const SetExpect &set : kSets) {
    for (size_t k = 0; k < QO_UCA_COLLATIONS_PER_SET; k++) {
      const CHARSET_INFO &cs = set.records[k];
      const std::string name = std::string(set.csname) + "_" + kSuffixes[k];
      SCOPED_TRACE(name);
      expect_shared(cs);
      EXPECT_EQ(cs.number, set.base + k);
      EXPECT_STREQ(cs.name, name.c_str());
      // The registry adds QO_CS_AVAILABLE and, on first use, QO_CS_READY.
      EXPECT_STREQ(cs.csname, set.csname);
      EXPECT_STREQ(cs.comment, set.comment);
      EXPECT_EQ(cs.state & ~static_cast<uint>(QO_CS_READY | QO_CS_AVAILABLE), set.state);
      EXPECT_EQ(cs.mbminlen, set.mbminlen);
      EXPECT_EQ(cs.mbmaxlen, set.mbmaxlen);
      EXPECT_EQ(cs.mbmaxlenlen, 1u);
      EXPECT_EQ(cs.cset, set.cset);
      EXPECT_EQ(cs.coll, set.coll);
      EXPECT_EQ(cs.min_sort_char, 0x9u);
      const bool v520 = k == QO_UCA_UNICODE_520_CI;
      EXPECT_EQ(cs.max_sort_char, v520 && set.supplementary ? 0x10FFFFu : 0xFFFFu);
      const uchar multiply = k == QO_UCA_TURKISH_CI ? set.turkish_multiply : 1;
      EXPECT_EQ(cs.caseup_multiply, multiply);
      EXPECT_EQ(cs.casedn_multiply, multiply);
      EXPECT_EQ(cs.caseinfo, v520                     ? &qo_unicase_unicode520
                             : k == QO_UCA_TURKISH_CI ? &qo_unicase_turkish
                                                      : &qo_unicase_default);
      EXPECT_STREQ(cs.tailoring, qo_uca_tailorings[k]);
      if (!(cs.state & QO_CS_READY)) {
        // Before init the 4.0.0 ones carry no weight record, and the ctype as listed; after an
        // init and uninit (an earlier test) the tailored record of the same version stays.
        if (cs.uca == nullptr || cs.uca == &qo_uca_v520) {
          EXPECT_EQ(cs.uca, v520 ? &qo_uca_v520 : nullptr);
          EXPECT_EQ(cs.ctype, set.ctype);
        } else {
          EXPECT_EQ(cs.uca->version, v520 ? UCA_V520 : UCA_V400);
        }
      }
    }
  }

  const CHARSET_INFO &gb = qo_charset_gb18030_unicode_520_ci;
  expect_shared(gb);
  EXPECT_EQ(gb.number, 250u);
  EXPECT_STREQ(gb.name, "gb18030_unicode_520_ci");
  EXPECT_STREQ(gb.csname, "gb18030");
  EXPECT_STREQ(gb.comment, "China National Standard GB18030");
  EXPECT_EQ(gb.state & ~static_cast<uint>(QO_CS_READY | QO_CS_AVAILABLE), 0x2041u);
  EXPECT_EQ(gb.mbminlen, 1u);
  EXPECT_EQ(gb.mbmaxlen, 4u);
  EXPECT_EQ(gb.mbmaxlenlen, 2u);
  EXPECT_EQ(gb.min_sort_char, 0u);
  EXPECT_EQ(gb.max_sort_char, 0xE3329A35u);
  EXPECT_EQ(gb.caseup_multiply, 2);
  EXPECT_EQ(gb.casedn_multiply, 2);
  EXPECT_EQ(gb.caseinfo, &qo_unicase_unicode520);
  EXPECT_EQ(gb.cset, &qo_charset_gb18030_uca_handler);
  EXPECT_EQ(gb.coll, &qo_collation_gb18030_uca_handler);
  EXPECT_STREQ(gb.tailoring, "");
}

TEST(UcaRecords, RuleTextLengths) {
  const size_t kLengths[QO_UCA_COLLATIONS_PER_SET] = {
      0,   294, 216, 158, 72,  211, 150, 24,  130, 144, 125, 193,
      149, 137, 66,  30,  856, 138, 86,  546, 117, 295, 0,   1428,
  };
  for (size_t k = 0; k < QO_UCA_COLLATIONS_PER_SET; k++) {
    EXPECT_EQ(strlen(qo_uca_tailorings[k]), kLengths[k]) << kSuffixes[k];
  }
  // Spot checks of the texts' exact bytes: the escapes are text, not characters.
  EXPECT_STREQ(qo_uca_tailorings[QO_UCA_SPANISH_CI], "& N < \\u00F1 <<< \\u00D1 ");
  EXPECT_STREQ(qo_uca_tailorings[QO_UCA_ROMAN_CI], "& I << j <<< J & V << u <<< U ");
  EXPECT_EQ(std::string(qo_uca_tailorings[QO_UCA_VIETNAMESE_CI]).substr(0, 13), " &A << \\u00E0");
}

// ---- through the registry -----------------------------------------------------------------------

std::vector<CHARSET_INFO *> all_records() {
  std::vector<CHARSET_INFO *> out;
  for (const SetExpect &set : kSets) {
    for (size_t k = 0; k < QO_UCA_COLLATIONS_PER_SET; k++) out.push_back(&set.records[k]);
  }
  out.push_back(&qo_charset_gb18030_unicode_520_ci);
  return out;
}

TEST(UcaRecords, EveryRecordIsRegisteredAndBuilds) {
  for (CHARSET_INFO *rec : all_records()) {
    SCOPED_TRACE(rec->name);
    EXPECT_EQ(get_collation_number(rec->name), rec->number);
    CHARSET_INFO *cs = get_charset(rec->number, 0);
    ASSERT_EQ(cs, rec);
    ASSERT_TRUE(qo_cs_state(cs) & QO_CS_READY);
    ASSERT_NE(cs->uca, nullptr);
    // Every record has a text (maybe empty), so each gets a private weight record.
    EXPECT_NE(cs->uca, &qo_uca_v400);
    EXPECT_NE(cs->uca, &qo_uca_v520);
    const QO_UCA_INFO *src = cs->uca->version == UCA_V520 ? &qo_uca_v520 : &qo_uca_v400;
    EXPECT_EQ(cs->uca->version, strstr(rec->name, "unicode_520") ? UCA_V520 : UCA_V400);
    EXPECT_EQ(cs->ctype, ctype_utf8);
    // The rule texts shift only onto pages that have a table: no page appears from nothing,
    // which would leave the page's other characters without weights.
    for (size_t p = 0; p < qo_uca_npages(src); p++) {
      if (cs->uca->weights[p] != src->weights[p]) {
        EXPECT_NE(src->weights[p], nullptr) << "page " << p;
      }
    }
    bool tailored_contractions = strstr(rec->name, "czech") || strstr(rec->name, "danish") ||
                                 strstr(rec->name, "lithuanian") || strstr(rec->name, "slovak") ||
                                 strstr(rec->name, "spanish2") || strstr(rec->name, "croatian");
    EXPECT_EQ(cs->uca->have_contractions, tailored_contractions);
  }
}

// ---- orders
// ---------------------------------------------------------------------------------------

// UTF-8 text to code points.
std::vector<qo_wc_t> code_points(const std::string &utf8) {
  std::vector<qo_wc_t> out;
  const uchar *p = reinterpret_cast<const uchar *>(utf8.data());
  const uchar *e = p + utf8.size();
  while (p < e) {
    qo_wc_t wc;
    int n = qo_charset_utf8mb4_handler.mb_wc(nullptr, &wc, p, e);
    if (n <= 0) ADD_FAILURE() << "bad UTF-8 in test data";
    if (n <= 0) break;
    out.push_back(wc);
    p += n;
  }
  return out;
}

// Code points in cs's encoding; false when one of them cannot be encoded.
bool encode(const CHARSET_INFO *cs, const std::vector<qo_wc_t> &wcs, std::string *out) {
  out->clear();
  for (qo_wc_t wc : wcs) {
    uchar buf[8];
    int n = cs->cset->wc_mb(cs, wc, buf, buf + sizeof(buf));
    if (n <= 0) return false;
    out->append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
  }
  return true;
}

int compare(const CHARSET_INFO *cs, const std::string &a, const std::string &b) {
  int r = cs->coll->strnncollsp(cs, reinterpret_cast<const uchar *>(a.data()), a.size(),
                                reinterpret_cast<const uchar *>(b.data()), b.size());
  return (r > 0) - (r < 0);
}

// A chain "a < b = c < d": each step's relation between neighbours, in every character set that
// has the collation (same offset), plus gb18030 for unicode_520_ci.
struct Order {
  size_t offset;
  std::vector<std::string> chain;  // items and "<" / "=" between them
};

const Order kOrders[] = {
    {QO_UCA_UNICODE_CI, {"a", "=", "A", "=", "\xC3\xA4", "<", "b"}},
    {QO_UCA_UNICODE_CI, {"\xC3\x9F", "=", "ss", "<", "st"}},
    {QO_UCA_UNICODE_CI, {"a\t", "<", "a", "=", "a  "}},
    {QO_UCA_ICELANDIC_CI,
     {"z", "<", "\xC3\xBE", "<", "\xC3\xA6", "=", "\xC3\xA4", "<", "\xC3\xB6", "=", "\xC3\xB8", "<",
      "\xC3\xA5"}},
    {QO_UCA_ICELANDIC_CI, {"a", "<", "\xC3\xA1", "=", "\xC3\x81", "<", "b"}},
    {QO_UCA_LATVIAN_CI, {"i", "<", "y", "=", "Y", "<", "j"}},
    {QO_UCA_ROMANIAN_CI, {"a", "<", "\xC4\x83", "<", "\xC3\xA2", "<", "b"}},
    {QO_UCA_ROMANIAN_CI, {"s", "<", "\xC8\x99", "=", "\xC5\x9F", "<", "t"}},
    {QO_UCA_SLOVENIAN_CI, {"c", "<", "\xC4\x8D", "<", "d"}},
    {QO_UCA_POLISH_CI, {"z", "<", "\xC5\xBA", "<", "\xC5\xBC", "=", "\xC5\xBB"}},
    {QO_UCA_ESTONIAN_CI, {"s", "<", "\xC5\xA1", "<", "z", "=", "Z", "<", "\xC5\xBE", "<", "t"}},
    {QO_UCA_ESTONIAN_CI,
     {"w", "<", "\xC3\xB5", "<", "\xC3\xA4", "<", "\xC3\xB6", "<", "\xC3\xBC", "<", "x"}},
    {QO_UCA_SPANISH_CI, {"n", "<", "\xC3\xB1", "=", "\xC3\x91", "<", "o"}},
    {QO_UCA_SWEDISH_CI,
     {"z", "<", "\xC3\xA5", "<", "\xC3\xA4", "=", "\xC3\xA6", "<", "\xC3\xB6", "=", "\xC3\xB8"}},
    {QO_UCA_SWEDISH_CI, {"y", "=", "\xC3\xBC", "<", "z"}},
    {QO_UCA_TURKISH_CI, {"h", "<", "\xC4\xB1", "=", "I", "<", "i", "<", "j"}},
    {QO_UCA_TURKISH_CI, {"c", "<", "\xC3\xA7", "<", "d", "<", "g", "<", "\xC4\x9F", "<", "h"}},
    {QO_UCA_CZECH_CI, {"h", "<", "ch", "=", "CH", "=", "Ch", "<", "i"}},
    {QO_UCA_CZECH_CI, {"cz", "<", "\xC4\x8D", "<", "d", "<", "r", "<", "\xC5\x99", "<", "s"}},
    {QO_UCA_DANISH_CI,
     {"z", "<", "\xC3\xA6", "=", "\xC3\xA4", "<", "\xC3\xB8", "=", "\xC3\xB6", "=", "\xC5\x91", "<",
      "\xC3\xA5", "=", "aa", "=", "AA", "=", "Aa"}},
    {QO_UCA_DANISH_CI, {"y", "=", "\xC3\xBC", "=", "\xC5\xB1", "<", "z"}},
    {QO_UCA_LITHUANIAN_CI, {"c", "=", "ch", "<", "\xC4\x8D", "<", "d"}},
    {QO_UCA_LITHUANIAN_CI, {"i", "=", "y", "<", "j"}},
    {QO_UCA_SLOVAK_CI, {"a", "<", "\xC3\xA4", "<", "b", "<", "h", "<", "ch", "<", "i"}},
    {QO_UCA_SLOVAK_CI, {"o", "<", "\xC3\xB4", "<", "p"}},
    {QO_UCA_SPANISH2_CI, {"cz", "<", "ch", "<", "d", "<", "lz", "<", "ll", "=", "LL", "<", "m"}},
    {QO_UCA_ROMAN_CI, {"i", "=", "j", "=", "J", "<", "k", "<", "u", "=", "v", "=", "U"}},
    {QO_UCA_PERSIAN_CI, {"\xD9\x82", "<", "\xDA\xA9", "<", "\xD9\x83"}},
    {QO_UCA_PERSIAN_CI, {"\xD9\x88", "<", "\xD9\x87", "<", "\xD8\xA9", "<", "\xDB\x80"}},
    {QO_UCA_ESPERANTO_CI, {"c", "<", "\xC4\x89", "<", "d", "<", "u", "<", "\xC5\xAD", "<", "v"}},
    {QO_UCA_HUNGARIAN_CI, {"o", "<", "\xC3\xB6", "=", "\xC5\x91", "<", "p"}},
    {QO_UCA_SINHALA_CI,
     {"\xE0\xB6\x96", "<", "\xE0\xB6\x82", "<", "\xE0\xB6\x83", "<", "\xE0\xB6\x9A"}},
    {QO_UCA_GERMAN2_CI, {"ad", "<", "\xC3\xA4", "=", "ae", "=", "\xC3\xA6", "<", "af"}},
    {QO_UCA_GERMAN2_CI,
     {"\xC3\xB6", "=", "oe", "=", "\xC5\x93", "<", "of", "<", "\xC3\xBC", "=", "ue"}},
    {QO_UCA_CROATIAN_CI,
     {"dz", "<", "d\xC5\xBE", "=", "\xC7\x86", "=", "D\xC5\xBD", "<", "\xC4\x91", "<", "e"}},
    {QO_UCA_CROATIAN_CI,
     {"lz", "<", "lj", "=", "\xC7\x89", "=", "LJ", "<", "m", "<", "nz", "<", "nj", "=", "\xC7\x8C",
      "<", "o"}},
    {QO_UCA_UNICODE_520_CI, {"a", "=", "A", "<", "b"}},
    {QO_UCA_VIETNAMESE_CI,
     {"a", "=", "\xC3\xA0", "=", "\xE1\xBA\xA1", "<", "\xC4\x83", "=", "\xE1\xBA\xB7", "<",
      "\xC3\xA2", "<", "b"}},
    {QO_UCA_VIETNAMESE_CI, {"d", "<", "\xC4\x91", "<", "e", "<", "\xC3\xAA", "<", "f"}},
    {QO_UCA_VIETNAMESE_CI,
     {"o", "<", "\xC3\xB4", "<", "\xC6\xA1", "<", "p", "<", "u", "<", "\xC6\xB0", "<", "v"}},
};

std::vector<CHARSET_INFO *> records_at(size_t offset) {
  std::vector<CHARSET_INFO *> out;
  for (const SetExpect &set : kSets) out.push_back(&set.records[offset]);
  if (offset == QO_UCA_UNICODE_520_CI) out.push_back(&qo_charset_gb18030_unicode_520_ci);
  return out;
}

TEST(UcaRecords, LanguageOrdersInEveryCharacterSet) {
  for (const Order &order : kOrders) {
    for (CHARSET_INFO *rec : records_at(order.offset)) {
      const CHARSET_INFO *cs = get_charset(rec->number, 0);
      ASSERT_NE(cs, nullptr) << rec->name;
      for (size_t i = 0; i + 2 < order.chain.size(); i += 2) {
        std::string a, b;
        ASSERT_TRUE(encode(cs, code_points(order.chain[i]), &a)) << rec->name;
        ASSERT_TRUE(encode(cs, code_points(order.chain[i + 2]), &b)) << rec->name;
        const int want = order.chain[i + 1] == "<" ? -1 : 0;
        EXPECT_EQ(compare(cs, a, b), want) << rec->name << ": " << order.chain[i] << " "
                                           << order.chain[i + 1] << " " << order.chain[i + 2];
        EXPECT_EQ(compare(cs, b, a), -want) << rec->name;
      }
    }
  }
}

TEST(UcaRecords, SupplementaryCharactersByVersion) {
  const std::vector<qo_wc_t> s1 = {0x10400}, s2 = {0x10401};
  for (uint id : {101u, 160u, 224u}) {  // unicode_ci: one weight for everything above U+FFFF
    const CHARSET_INFO *cs = get_charset(id, 0);
    ASSERT_NE(cs, nullptr);
    std::string a, b;
    ASSERT_TRUE(encode(cs, s1, &a) && encode(cs, s2, &b));
    EXPECT_EQ(compare(cs, a, b), 0) << cs->name;
  }
  for (uint id : {101u + 22, 160u + 22, 224u + 22, 250u}) {
    const CHARSET_INFO *cs = get_charset(id, 0);
    ASSERT_NE(cs, nullptr);
    std::string a, b;
    ASSERT_TRUE(encode(cs, s1, &a) && encode(cs, s2, &b));
    EXPECT_NE(compare(cs, a, b), 0) << cs->name;
  }
}

// ---- agreement of compare, hash and sort key
// ------------------------------------------------------

TEST(UcaRecords, CompareHashAndSortKeyAgreeInEveryRecord) {
  const char *const kWords[] = {
      "",
      " ",
      "a",
      "A",
      "a ",
      "\xC3\xA4",
      "ae",
      "AE",
      "\xC3\x9F",
      "ss",
      "SS",
      "ch",
      "CH",
      "c",
      "cz",
      "d",
      "ll",
      "l",
      "lj",
      "\xC7\x89",
      "n",
      "\xC3\xB1",
      "o",
      "\xC3\xB6",
      "oe",
      "z",
      "\xC3\xA5",
      "aa",
      "i",
      "I",
      "\xC4\xB1",
      "\xC4\xB0",
      "y",
      "\xC3\xBC",
      "abc",
      "ab c",
      "a\xC2\xA0",
      "a\xE3\x80\x80",
      "a\xCC\x80",
      "\xCC\x80",
      "\xD9\x82",
      "\xDA\xA9",
      "\xE0\xB6\x82",
      "\xE0\xB6\x9A",
      "\xE4\xB8\x80",
      "\xE4\xB8\x81",
      "\xEA\xB0\x80",
      "\xF0\x90\x90\x80",
      "\xF0\x90\x90\x81",
      "\xEF\xBF\xBD",
      "d\xC5\xBE",
      "\xC4\x91",
      "\xC6\xB0",
      "\xE1\xBA\xA1",
  };
  for (CHARSET_INFO *rec : all_records()) {
    const CHARSET_INFO *cs = get_charset(rec->number, 0);
    ASSERT_NE(cs, nullptr) << rec->name;
    std::vector<std::string> strings;
    for (const char *w : kWords) {
      std::string s;
      if (encode(cs, code_points(w), &s)) strings.push_back(s);
    }
    SCOPED_TRACE(rec->name);
    collprop::check_collation(cs, strings);
  }
}

}  // namespace

}  // namespace charsets_uca_records_test
