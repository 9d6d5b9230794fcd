// The built-in UCA 9.0.0 collation records: the census of every built-in id, the fields of the
// 49 records, the reordering records their first use fills, and the init lifecycle (a second
// init does not tailor twice; init and uninit cycles give identical keys). Also: case
// conversion through these records never writes past its destination.
#include "charsets/uca900_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "charsets/collation_properties.h"
#include "charsets/uca.h"
#include "charsets/uca900_tailoring.h"
#include "charsets/unicode.h"

namespace charsets_uca900_records_test {

namespace {

struct IdName {
  uint id;
  const char *name;
};

const IdName kAllBuiltins[] = {{1, "big5_chinese_ci"},
                               {2, "latin2_czech_cs"},
                               {3, "dec8_swedish_ci"},
                               {4, "cp850_general_ci"},
                               {5, "latin1_german1_ci"},
                               {6, "hp8_english_ci"},
                               {7, "koi8r_general_ci"},
                               {8, "latin1_swedish_ci"},
                               {9, "latin2_general_ci"},
                               {10, "swe7_swedish_ci"},
                               {11, "ascii_general_ci"},
                               {12, "ujis_japanese_ci"},
                               {13, "sjis_japanese_ci"},
                               {14, "cp1251_bulgarian_ci"},
                               {15, "latin1_danish_ci"},
                               {16, "hebrew_general_ci"},
                               {18, "tis620_thai_ci"},
                               {19, "euckr_korean_ci"},
                               {20, "latin7_estonian_cs"},
                               {21, "latin2_hungarian_ci"},
                               {22, "koi8u_general_ci"},
                               {23, "cp1251_ukrainian_ci"},
                               {24, "gb2312_chinese_ci"},
                               {25, "greek_general_ci"},
                               {26, "cp1250_general_ci"},
                               {27, "latin2_croatian_ci"},
                               {28, "gbk_chinese_ci"},
                               {29, "cp1257_lithuanian_ci"},
                               {30, "latin5_turkish_ci"},
                               {31, "latin1_german2_ci"},
                               {32, "armscii8_general_ci"},
                               {33, "utf8_general_ci"},
                               {34, "cp1250_czech_cs"},
                               {35, "ucs2_general_ci"},
                               {36, "cp866_general_ci"},
                               {37, "keybcs2_general_ci"},
                               {38, "macce_general_ci"},
                               {39, "macroman_general_ci"},
                               {40, "cp852_general_ci"},
                               {41, "latin7_general_ci"},
                               {42, "latin7_general_cs"},
                               {43, "macce_bin"},
                               {44, "cp1250_croatian_ci"},
                               {45, "utf8mb4_general_ci"},
                               {46, "utf8mb4_bin"},
                               {47, "latin1_bin"},
                               {48, "latin1_general_ci"},
                               {49, "latin1_general_cs"},
                               {50, "cp1251_bin"},
                               {51, "cp1251_general_ci"},
                               {52, "cp1251_general_cs"},
                               {53, "macroman_bin"},
                               {54, "utf16_general_ci"},
                               {55, "utf16_bin"},
                               {56, "utf16le_general_ci"},
                               {57, "cp1256_general_ci"},
                               {58, "cp1257_bin"},
                               {59, "cp1257_general_ci"},
                               {60, "utf32_general_ci"},
                               {61, "utf32_bin"},
                               {62, "utf16le_bin"},
                               {63, "binary"},
                               {64, "armscii8_bin"},
                               {65, "ascii_bin"},
                               {66, "cp1250_bin"},
                               {67, "cp1256_bin"},
                               {68, "cp866_bin"},
                               {69, "dec8_bin"},
                               {70, "greek_bin"},
                               {71, "hebrew_bin"},
                               {72, "hp8_bin"},
                               {73, "keybcs2_bin"},
                               {74, "koi8r_bin"},
                               {75, "koi8u_bin"},
                               {76, "utf8_tolower_ci"},
                               {77, "latin2_bin"},
                               {78, "latin5_bin"},
                               {79, "latin7_bin"},
                               {80, "cp850_bin"},
                               {81, "cp852_bin"},
                               {82, "swe7_bin"},
                               {83, "utf8_bin"},
                               {84, "big5_bin"},
                               {85, "euckr_bin"},
                               {86, "gb2312_bin"},
                               {87, "gbk_bin"},
                               {88, "sjis_bin"},
                               {89, "tis620_bin"},
                               {90, "ucs2_bin"},
                               {91, "ujis_bin"},
                               {92, "geostd8_general_ci"},
                               {93, "geostd8_bin"},
                               {94, "latin1_spanish_ci"},
                               {95, "cp932_japanese_ci"},
                               {96, "cp932_bin"},
                               {97, "eucjpms_japanese_ci"},
                               {98, "eucjpms_bin"},
                               {99, "cp1250_polish_ci"},
                               {101, "utf16_unicode_ci"},
                               {102, "utf16_icelandic_ci"},
                               {103, "utf16_latvian_ci"},
                               {104, "utf16_romanian_ci"},
                               {105, "utf16_slovenian_ci"},
                               {106, "utf16_polish_ci"},
                               {107, "utf16_estonian_ci"},
                               {108, "utf16_spanish_ci"},
                               {109, "utf16_swedish_ci"},
                               {110, "utf16_turkish_ci"},
                               {111, "utf16_czech_ci"},
                               {112, "utf16_danish_ci"},
                               {113, "utf16_lithuanian_ci"},
                               {114, "utf16_slovak_ci"},
                               {115, "utf16_spanish2_ci"},
                               {116, "utf16_roman_ci"},
                               {117, "utf16_persian_ci"},
                               {118, "utf16_esperanto_ci"},
                               {119, "utf16_hungarian_ci"},
                               {120, "utf16_sinhala_ci"},
                               {121, "utf16_german2_ci"},
                               {122, "utf16_croatian_ci"},
                               {123, "utf16_unicode_520_ci"},
                               {124, "utf16_vietnamese_ci"},
                               {128, "ucs2_unicode_ci"},
                               {129, "ucs2_icelandic_ci"},
                               {130, "ucs2_latvian_ci"},
                               {131, "ucs2_romanian_ci"},
                               {132, "ucs2_slovenian_ci"},
                               {133, "ucs2_polish_ci"},
                               {134, "ucs2_estonian_ci"},
                               {135, "ucs2_spanish_ci"},
                               {136, "ucs2_swedish_ci"},
                               {137, "ucs2_turkish_ci"},
                               {138, "ucs2_czech_ci"},
                               {139, "ucs2_danish_ci"},
                               {140, "ucs2_lithuanian_ci"},
                               {141, "ucs2_slovak_ci"},
                               {142, "ucs2_spanish2_ci"},
                               {143, "ucs2_roman_ci"},
                               {144, "ucs2_persian_ci"},
                               {145, "ucs2_esperanto_ci"},
                               {146, "ucs2_hungarian_ci"},
                               {147, "ucs2_sinhala_ci"},
                               {148, "ucs2_german2_ci"},
                               {149, "ucs2_croatian_ci"},
                               {150, "ucs2_unicode_520_ci"},
                               {151, "ucs2_vietnamese_ci"},
                               {159, "ucs2_general_qorim500_ci"},
                               {160, "utf32_unicode_ci"},
                               {161, "utf32_icelandic_ci"},
                               {162, "utf32_latvian_ci"},
                               {163, "utf32_romanian_ci"},
                               {164, "utf32_slovenian_ci"},
                               {165, "utf32_polish_ci"},
                               {166, "utf32_estonian_ci"},
                               {167, "utf32_spanish_ci"},
                               {168, "utf32_swedish_ci"},
                               {169, "utf32_turkish_ci"},
                               {170, "utf32_czech_ci"},
                               {171, "utf32_danish_ci"},
                               {172, "utf32_lithuanian_ci"},
                               {173, "utf32_slovak_ci"},
                               {174, "utf32_spanish2_ci"},
                               {175, "utf32_roman_ci"},
                               {176, "utf32_persian_ci"},
                               {177, "utf32_esperanto_ci"},
                               {178, "utf32_hungarian_ci"},
                               {179, "utf32_sinhala_ci"},
                               {180, "utf32_german2_ci"},
                               {181, "utf32_croatian_ci"},
                               {182, "utf32_unicode_520_ci"},
                               {183, "utf32_vietnamese_ci"},
                               {192, "utf8_unicode_ci"},
                               {193, "utf8_icelandic_ci"},
                               {194, "utf8_latvian_ci"},
                               {195, "utf8_romanian_ci"},
                               {196, "utf8_slovenian_ci"},
                               {197, "utf8_polish_ci"},
                               {198, "utf8_estonian_ci"},
                               {199, "utf8_spanish_ci"},
                               {200, "utf8_swedish_ci"},
                               {201, "utf8_turkish_ci"},
                               {202, "utf8_czech_ci"},
                               {203, "utf8_danish_ci"},
                               {204, "utf8_lithuanian_ci"},
                               {205, "utf8_slovak_ci"},
                               {206, "utf8_spanish2_ci"},
                               {207, "utf8_roman_ci"},
                               {208, "utf8_persian_ci"},
                               {209, "utf8_esperanto_ci"},
                               {210, "utf8_hungarian_ci"},
                               {211, "utf8_sinhala_ci"},
                               {212, "utf8_german2_ci"},
                               {213, "utf8_croatian_ci"},
                               {214, "utf8_unicode_520_ci"},
                               {215, "utf8_vietnamese_ci"},
                               {223, "utf8_general_qorim500_ci"},
                               {224, "utf8mb4_unicode_ci"},
                               {225, "utf8mb4_icelandic_ci"},
                               {226, "utf8mb4_latvian_ci"},
                               {227, "utf8mb4_romanian_ci"},
                               {228, "utf8mb4_slovenian_ci"},
                               {229, "utf8mb4_polish_ci"},
                               {230, "utf8mb4_estonian_ci"},
                               {231, "utf8mb4_spanish_ci"},
                               {232, "utf8mb4_swedish_ci"},
                               {233, "utf8mb4_turkish_ci"},
                               {234, "utf8mb4_czech_ci"},
                               {235, "utf8mb4_danish_ci"},
                               {236, "utf8mb4_lithuanian_ci"},
                               {237, "utf8mb4_slovak_ci"},
                               {238, "utf8mb4_spanish2_ci"},
                               {239, "utf8mb4_roman_ci"},
                               {240, "utf8mb4_persian_ci"},
                               {241, "utf8mb4_esperanto_ci"},
                               {242, "utf8mb4_hungarian_ci"},
                               {243, "utf8mb4_sinhala_ci"},
                               {244, "utf8mb4_german2_ci"},
                               {245, "utf8mb4_croatian_ci"},
                               {246, "utf8mb4_unicode_520_ci"},
                               {247, "utf8mb4_vietnamese_ci"},
                               {248, "gb18030_chinese_ci"},
                               {249, "gb18030_bin"},
                               {250, "gb18030_unicode_520_ci"},
                               {255, "utf8mb4_0900_ai_ci"},
                               {256, "utf8mb4_de_pb_0900_ai_ci"},
                               {257, "utf8mb4_is_0900_ai_ci"},
                               {258, "utf8mb4_lv_0900_ai_ci"},
                               {259, "utf8mb4_ro_0900_ai_ci"},
                               {260, "utf8mb4_sl_0900_ai_ci"},
                               {261, "utf8mb4_pl_0900_ai_ci"},
                               {262, "utf8mb4_et_0900_ai_ci"},
                               {263, "utf8mb4_es_0900_ai_ci"},
                               {264, "utf8mb4_sv_0900_ai_ci"},
                               {265, "utf8mb4_tr_0900_ai_ci"},
                               {266, "utf8mb4_cs_0900_ai_ci"},
                               {267, "utf8mb4_da_0900_ai_ci"},
                               {268, "utf8mb4_lt_0900_ai_ci"},
                               {269, "utf8mb4_sk_0900_ai_ci"},
                               {270, "utf8mb4_es_trad_0900_ai_ci"},
                               {271, "utf8mb4_la_0900_ai_ci"},
                               {273, "utf8mb4_eo_0900_ai_ci"},
                               {274, "utf8mb4_hu_0900_ai_ci"},
                               {275, "utf8mb4_hr_0900_ai_ci"},
                               {277, "utf8mb4_vi_0900_ai_ci"},
                               {278, "utf8mb4_0900_as_cs"},
                               {279, "utf8mb4_de_pb_0900_as_cs"},
                               {280, "utf8mb4_is_0900_as_cs"},
                               {281, "utf8mb4_lv_0900_as_cs"},
                               {282, "utf8mb4_ro_0900_as_cs"},
                               {283, "utf8mb4_sl_0900_as_cs"},
                               {284, "utf8mb4_pl_0900_as_cs"},
                               {285, "utf8mb4_et_0900_as_cs"},
                               {286, "utf8mb4_es_0900_as_cs"},
                               {287, "utf8mb4_sv_0900_as_cs"},
                               {288, "utf8mb4_tr_0900_as_cs"},
                               {289, "utf8mb4_cs_0900_as_cs"},
                               {290, "utf8mb4_da_0900_as_cs"},
                               {291, "utf8mb4_lt_0900_as_cs"},
                               {292, "utf8mb4_sk_0900_as_cs"},
                               {293, "utf8mb4_es_trad_0900_as_cs"},
                               {294, "utf8mb4_la_0900_as_cs"},
                               {296, "utf8mb4_eo_0900_as_cs"},
                               {297, "utf8mb4_hu_0900_as_cs"},
                               {298, "utf8mb4_hr_0900_as_cs"},
                               {300, "utf8mb4_vi_0900_as_cs"},
                               {303, "utf8mb4_ja_0900_as_cs"},
                               {304, "utf8mb4_ja_0900_as_cs_ks"},
                               {305, "utf8mb4_0900_as_ci"},
                               {306, "utf8mb4_ru_0900_ai_ci"},
                               {307, "utf8mb4_ru_0900_as_cs"},
                               {308, "utf8mb4_zh_0900_as_cs"},
                               {309, "utf8mb4_0900_bin"}};

CHARSET_INFO *collation(uint id) {
  CHARSET_INFO *cs = get_charset(id, 0);
  EXPECT_NE(cs, nullptr) << id;
  return cs;
}

std::string key(const CHARSET_INFO *cs, const std::string &s) {
  std::vector<uchar> buf(cs->coll->strnxfrmlen(cs, s.size()) + 8);
  size_t n = cs->coll->strnxfrm(cs, buf.data(), buf.size(), 0,
                                reinterpret_cast<const uchar *>(s.data()), s.size(), 0);
  return std::string(reinterpret_cast<const char *>(buf.data()), n);
}

int cmp(const CHARSET_INFO *cs, const std::string &a, const std::string &b) {
  int r = cs->coll->strnncollsp(cs, reinterpret_cast<const uchar *>(a.data()), a.size(),
                                reinterpret_cast<const uchar *>(b.data()), b.size());
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Never-freed memory, as the registry's (kept reachable; never reused for another record).
void *kept_alloc(size_t n) {
  static auto *blocks = new std::vector<void *>();
  blocks->push_back(malloc(n));
  return blocks->back();
}

QO_CHARSET_LOADER kept_loader() {
  QO_CHARSET_LOADER loader;
  memset(&loader, 0, sizeof(loader));
  loader.once_alloc = kept_alloc;
  loader.mem_malloc = malloc;
  loader.mem_realloc = realloc;
  loader.mem_free = free;
  return loader;
}

bool same_rec(const Reorder_wt_rec &r, uint16 ob, uint16 oe, uint16 nb, uint16 ne) {
  return r.old_wt_bdy.begin == ob && r.old_wt_bdy.end == oe && r.new_wt_bdy.begin == nb &&
         r.new_wt_bdy.end == ne;
}

TEST(Uca900Records, CensusOfEveryBuiltinId) {
  get_collation_number("binary");  // registers everything
  std::map<uint, std::string> expected;
  for (const IdName &e : kAllBuiltins) expected[e.id] = e.name;
  ASSERT_EQ(expected.size(), 272u);
  size_t present = 0;
  // Tests of the registry enter records of their own from id 2000 on.
  for (uint id = 0; id < 2000; id++) {
    const CHARSET_INFO *cs = all_charsets[id];
    auto it = expected.find(id);
    if (it == expected.end()) {
      EXPECT_EQ(cs, nullptr) << "unexpected id " << id;
      continue;
    }
    ASSERT_NE(cs, nullptr) << it->second;
    EXPECT_STREQ(cs->name, it->second.c_str());
    EXPECT_EQ(cs->number, id);
    EXPECT_EQ(get_collation_number(it->second.c_str()), id);
    present++;
  }
  EXPECT_EQ(present, 272u);
  EXPECT_EQ(get_charset_number("utf8mb4", QO_CS_PRIMARY), 255u);
  EXPECT_EQ(get_collation_number("utf8mb4_no_0900_ai_ci"), 267u);
}

TEST(Uca900Records, FieldsAndFlags) {
  get_collation_number("binary");
  std::map<uint, uint> expected_state;  // the unused ids are absent
  for (const CHARSET_INFO &cs : qo_charset_utf8mb4_0900) {
    SCOPED_TRACE(cs.name);
    const uint base = cs.state & ~static_cast<uint>(QO_CS_READY | QO_CS_AVAILABLE);
    const bool cs_sort = strstr(cs.name, "_as_cs") != nullptr;
    uint want = 0x40C1;
    if (cs.number == 255) want = 0x40E1;
    if (cs_sort) want = 0x44C1;
    if (cs.number == 309) want = 0x40D1;
    EXPECT_EQ(base, want);
    EXPECT_EQ(all_charsets[cs.number], &cs);
    EXPECT_STREQ(cs.csname, "utf8mb4");
    EXPECT_STREQ(cs.comment, cs.number == 255 ? "UTF-8 Unicode" : "");
    EXPECT_EQ(cs.primary_number, 0u);
    EXPECT_EQ(cs.binary_number, 0u);
    EXPECT_EQ(cs.ctype, ctype_utf8);
    EXPECT_EQ(cs.caseinfo, &qo_unicase_unicode900);
    EXPECT_EQ(cs.mbminlen, 1u);
    EXPECT_EQ(cs.mbmaxlen, 4u);
    EXPECT_EQ(cs.max_sort_char, 0x10FFFFu);
    EXPECT_EQ(cs.pad_attribute, NO_PAD);
    EXPECT_EQ(cs.cset, &qo_charset_utf8mb4_handler);
    if (cs.number == 309) {
      EXPECT_EQ(cs.uca, nullptr);
      EXPECT_EQ(cs.coll, &qo_collation_utf8mb4_0900_bin_handler);
      EXPECT_EQ(cs.min_sort_char, 0u);
      EXPECT_EQ(cs.strxfrm_multiply, 1u);
    } else {
      EXPECT_EQ(cs.coll, &qo_collation_uca_900_handler);
      const bool high_min = cs.number >= 303 || cs.number == 305;
      EXPECT_EQ(cs.min_sort_char, high_min ? 0x20u : 0x09u);
      EXPECT_EQ(cs.strxfrm_multiply, cs.number == 304 ? 24u : 0u);
    }
    uint levels = strstr(cs.name, "_ai_ci") ? 1 : cs_sort ? 3 : 2;
    if (cs.number == 304) levels = 4;
    if (cs.number == 309) levels = 1;
    EXPECT_EQ(cs.levels_for_compare, levels);
  }
  const std::map<uint, Coll_param *> params = {
      {275, &hr_coll_param}, {290, &da_coll_param}, {298, &hr_coll_param},
      {300, &vi_coll_param}, {303, &ja_coll_param}, {304, &ja_coll_param},
      {306, &ru_coll_param}, {307, &ru_coll_param}, {308, &zh_coll_param}};
  for (const CHARSET_INFO &cs : qo_charset_utf8mb4_0900) {
    auto it = params.find(cs.number);
    EXPECT_EQ(cs.coll_param, it == params.end() ? nullptr : it->second) << cs.name;
  }
  // Null and empty rule texts differ: only 255, 278, 305 (and the byte order) have none.
  for (const CHARSET_INFO &cs : qo_charset_utf8mb4_0900) {
    const bool none = cs.number == 255 || cs.number == 278 || cs.number == 305 || cs.number == 309;
    EXPECT_EQ(cs.tailoring == nullptr, none) << cs.name;
  }
  EXPECT_STREQ(all_charsets[306]->tailoring, "");
  EXPECT_EQ(strlen(all_charsets[256]->tailoring), 75u);
  EXPECT_EQ(strlen(all_charsets[274]->tailoring), 822u);
  EXPECT_EQ(all_charsets[263]->tailoring, all_charsets[286]->tailoring);
}

TEST(Uca900Records, ReorderRecordsOfRussianCroatianJapanese) {
  collation(306);
  const Reorder_param &ru = ru_reorder_param;
  ASSERT_EQ(ru.wt_rec_num, 2);
  EXPECT_TRUE(same_rec(ru.wt_rec[0], 0x2022, 0x21E1, 0x1C47, 0x1E06));
  EXPECT_TRUE(same_rec(ru.wt_rec[1], 0x1C47, 0x2021, 0x1E07, 0x21E1));
  EXPECT_EQ(ru.max_weight, 0x21E1);

  collation(275);
  const Reorder_param &hr = hr_reorder_param;
  ASSERT_EQ(hr.wt_rec_num, 3);
  EXPECT_TRUE(same_rec(hr.wt_rec[0], 0x1C47, 0x1FB5, 0x1C47, 0x1FB5));
  EXPECT_TRUE(same_rec(hr.wt_rec[1], 0x2022, 0x21E1, 0x1FB6, 0x2175));
  EXPECT_TRUE(same_rec(hr.wt_rec[2], 0x1FB6, 0x2021, 0x2176, 0x21E1));
  EXPECT_EQ(hr.max_weight, 0x21E1);

  collation(303);
  collation(304);  // a second collation on the same parameters changes nothing
  const Reorder_param &ja = ja_reorder_param;
  ASSERT_EQ(ja.wt_rec_num, 4);
  EXPECT_TRUE(same_rec(ja.wt_rec[0], 0x1C47, 0x1FB5, 0x1C47, 0x1FB5));
  EXPECT_TRUE(same_rec(ja.wt_rec[1], 0x3D5A, 0x3D8B, 0x1FB6, 0x1FE7));
  EXPECT_TRUE(same_rec(ja.wt_rec[2], 0x1FB6, 0x3D59, 0, 0));
  EXPECT_TRUE(same_rec(ja.wt_rec[3], 0x3D8C, 0x54A3, 0, 0));
  EXPECT_EQ(ja.max_weight, 0x54A3);

  // The Chinese record is static and stays as it is.
  collation(308);
  ASSERT_EQ(zh_reorder_param.wt_rec_num, 1);
  EXPECT_TRUE(same_rec(zh_reorder_param.wt_rec[0], 0x1C47, 0x54A3, 0xBDC4, 0xF620));
}

TEST(Uca900Records, EveryRecordInitialisesAndOrdersItsLanguage) {
  for (const CHARSET_INFO &rec : qo_charset_utf8mb4_0900) {
    const CHARSET_INFO *cs = collation(rec.number);
    ASSERT_NE(cs, nullptr);
    EXPECT_TRUE(qo_cs_state(cs) & QO_CS_READY) << cs->name;
  }
  // Russian: Cyrillic before Latin; the default order keeps Latin first.
  EXPECT_LT(cmp(collation(306), "\xD0\xB0", "a"), 0);
  EXPECT_GT(cmp(collation(255), "\xD0\xB0", "a"), 0);
  // Spanish: n < n-tilde < o at the primary level.
  EXPECT_LT(cmp(collation(263), "n", "\xC3\xB1"), 0);
  EXPECT_LT(cmp(collation(263), "\xC3\xB1", "o"), 0);
  EXPECT_EQ(cmp(collation(255), "n", "\xC3\xB1"), 0);
  // U+01F9 (n grave): its mark has the class of the tilde, so it does not follow n-tilde.
  EXPECT_LT(cmp(collation(263), "\xC7\xB9", "\xC3\xB1"), 0);
  // Swedish puts o-diaeresis after z; U+022B (o-diaeresis-macron) follows it by inheritance,
  // U+1E4F (o-tilde-diaeresis) does not (the tilde's class equals the diaeresis's).
  EXPECT_GT(cmp(collation(264), "\xC8\xAB", "z"), 0);
  EXPECT_LT(cmp(collation(255), "\xC8\xAB", "z"), 0);
  EXPECT_LT(cmp(collation(264), "\xE1\xB9\x8F", "z"), 0);
  // Japanese: Latin, then kana, then kanji, then the other scripts.
  const CHARSET_INFO *ja = collation(303);
  EXPECT_LT(cmp(ja, "z", "\xE3\x81\x82"), 0);                         // z < a-hiragana
  EXPECT_LT(cmp(ja, "\xE3\x81\x82", "\xE4\xBA\x9C"), 0);              // a-hiragana < U+4E9C
  EXPECT_LT(cmp(ja, "\xE4\xBA\x9C", "\xCE\xB1"), 0);                  // U+4E9C < alpha
  EXPECT_LT(cmp(ja, "\xE9\x98\xBF", "\xE5\x93\x80"), 0);              // JIS order: U+963F < U+54C0
  EXPECT_GT(cmp(collation(278), "\xE9\x98\xBF", "\xE5\x93\x80"), 0);  // code point order
  // Chinese: Han first, in pinyin order (a U+963F before ba U+516B before zuo U+505A).
  const CHARSET_INFO *zh = collation(308);
  EXPECT_LT(cmp(zh, "\xE9\x98\xBF", "\xE5\x85\xAB"), 0);
  EXPECT_LT(cmp(zh, "\xE5\x85\xAB", "\xE5\x81\x9A"), 0);
  EXPECT_LT(cmp(zh, "\xE5\x81\x9A", "a"), 0);
  EXPECT_GT(cmp(collation(278), "\xE9\x98\xBF", "\xE5\x85\xAB"), 0);
  // Danish upper case first at the tertiary level (as_cs), not in ai_ci.
  EXPECT_LT(cmp(collation(290), "A", "a"), 0);
  EXPECT_GT(cmp(collation(278), "A", "a"), 0);
}

// Compare, hash and sort key agree over all 49 records: equal strings hash equal and have equal
// keys, key order is compare order, and compare is an order.
TEST(Uca900Records, CompareHashAndSortKeyAgreeOverEveryRecord) {
  // clang-format off
  const std::vector<std::string> words = {
      "", " ", "a", "A", "a ", "a\xC2\xA0", "a\xE3\x80\x80", "\xC3\xA4", "a\xCC\x88", "ae", "AE",
      "\xC3\x9F", "ss", "SS", "ch", "CH", "c", "cz", "d", "ll", "l", "lj", "\xC7\x89", "n",
      "\xC3\xB1", "o", "\xC3\xB6", "oe", "z", "\xC3\xA5", "aa", "i", "I", "\xC4\xB1", "\xC4\xB0",
      "y", "\xC3\xBC", "abc", "ab c", "\xD0\xB0", "\xD0\x90", "\xD1\x91", "\xE3\x81\x82",
      "\xE3\x82\xA2", "\xE4\xB8\x80", "\xE4\xB8\x81", "\xE6\x97\xA5", "\xEA\xB0\x80",
      "\xF0\x90\x90\x80", "\xEF\xBF\xBD", "\xEF\xB7\xBA", "d\xC5\xBE", "\xC4\x91", "\xC6\xB0",
      "\xE1\xBA\xA1", "1", "10", "-", "_"};
  // clang-format on
  for (const CHARSET_INFO &rec : qo_charset_utf8mb4_0900) {
    const CHARSET_INFO *cs = collation(rec.number);
    ASSERT_NE(cs, nullptr);
    SCOPED_TRACE(cs->name);
    collprop::check_collation(cs, words);
  }
}

TEST(Uca900Records, SecondInitDoesNotTailorTwice) {
  CHARSET_INFO *cs = collation(263);  // spanish
  const std::string before = key(cs, "\xC3\xB1o");
  QO_UCA_INFO *first = cs->uca;
  QO_CHARSET_LOADER loader = kept_loader();
  ASSERT_FALSE(cs->coll->init(cs, &loader));
  EXPECT_NE(cs->uca, first);
  EXPECT_EQ(key(cs, "\xC3\xB1o"), before);
}

TEST(Uca900Records, TwentyInitUninitCyclesGiveIdenticalKeys) {
  const std::string text =
      "Ca\xC3\xB1"
      "a \xD0\xB0\xE3\x81\x82\xE4\xBA\x9C\xF0\x9F\x98\x80";
  for (uint id : {263u, 290u, 303u, 306u}) {
    CHARSET_INFO *cs = collation(id);
    const std::string want = key(cs, text);
    QO_CHARSET_LOADER loader = kept_loader();
    for (int i = 0; i < 20; i++) {
      cs->coll->uninit(cs);
      ASSERT_FALSE(cs->coll->init(cs, &loader)) << cs->name;
      ASSERT_EQ(key(cs, text), want) << cs->name << " cycle " << i;
    }
  }
}

TEST(Uca900Records, CaseConversionStaysInsideItsDestination) {
  // U+0250 (2 bytes) uppers to U+2C6F (3 bytes); U+023A (2 bytes) lowers to U+2C65 (3 bytes).
  const CHARSET_INFO *cs = collation(255);
  for (bool up : {true, false}) {
    std::string src = up ? "\xC9\x90\xC9\x90" : "\xC8\xBA\xC8\xBA";
    auto dst = std::make_unique<char[]>(src.size());  // exactly the declared growth of 1
    size_t n = up ? cs->cset->caseup(cs, src.data(), src.size(), dst.get(), src.size())
                  : cs->cset->casedn(cs, src.data(), src.size(), dst.get(), src.size());
    EXPECT_LE(n, src.size());
  }
}

TEST(Uca900Records, CaseTableAnchors) {
  const QO_UNICASE_INFO &ci = qo_unicase_unicode900;
  EXPECT_EQ(ci.maxchar, 0x10FFFFu);
  size_t pages = 0;
  for (size_t p = 0; p < 4352; p++) pages += ci.page[p] != nullptr;
  EXPECT_EQ(pages, 24u);
  auto at = [&](qo_wc_t wc) { return ci.page[wc >> 8][wc & 0xFF]; };
  EXPECT_EQ(at(0xB5).toupper, 0x39Cu);
  EXPECT_EQ(at(0x130).toupper, 0x130u);
  EXPECT_EQ(at(0x130).tolower, 0x69u);
  EXPECT_EQ(at(0x131).toupper, 0x49u);
  EXPECT_EQ(at(0x1C4).sort, 0x1C5u);
  EXPECT_EQ(at(0x1C6).sort, 0x1C5u);
  EXPECT_EQ(at(0x1F3).sort, 0x1F2u);
  EXPECT_EQ(at(0x61).sort, 0x41u);
  for (size_t p : {0x00, 0x05, 0x10, 0x13, 0x1C, 0x1F, 0x21, 0x24, 0x2C, 0x2D, 0xA6, 0xA7, 0xAB,
                   0xFF, 0x104, 0x10C, 0x118, 0x1E9}) {
    EXPECT_NE(ci.page[p], nullptr) << p;
  }
}

}  // namespace

}  // namespace charsets_uca900_records_test
