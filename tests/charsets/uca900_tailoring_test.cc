// The UCA 9.0.0 steps of the tailoring build: the decomposition data, inheritance by precomposed
// characters, reorder records from script groups, decomposition rules, upper-case-first marks
// (on a small hand-made 9.0.0 record) and the Chinese and Japanese Han tables.
#include "charsets/uca900_tailoring.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "charsets/uca.h"
#include "charsets/uca_rules.h"

namespace charsets_uca900_tailoring_test {

namespace {

// Never-freed memory, as the registry's: kept reachable so leak checkers stay quiet, and never
// reused, so a freed record's address cannot come back as another record.
void *kept_alloc(size_t n) {
  static auto *blocks = new std::vector<void *>();
  blocks->push_back(malloc(n));
  return blocks->back();
}

QO_CHARSET_LOADER heap_loader() {
  QO_CHARSET_LOADER l;
  memset(&l, 0, sizeof(l));
  l.once_alloc = kept_alloc;
  l.mem_malloc = malloc;
  l.mem_realloc = realloc;
  l.mem_free = free;
  return l;
}

// A parsed rule list over the built-in 9.0.0 record.
struct Rules {
  QO_CHARSET_LOADER loader = heap_loader();
  QO_COLL_RULES rules;
  explicit Rules(const char *text) {
    memset(&rules, 0, sizeof(rules));
    rules.uca = &qo_uca_v900;
    rules.loader = &loader;
    EXPECT_EQ(qo_coll_rule_parse(&rules, text, text + strlen(text), "test"), 0) << text;
  }
  ~Rules() { free(rules.rule); }
  // The rule whose shift is wc alone, or null.
  const QO_COLL_RULE *shift_of(qo_wc_t wc) const {
    for (size_t i = 0; i < rules.nrules; i++) {
      if (rules.rule[i].curr[0] == wc && rules.rule[i].curr[1] == 0) return &rules.rule[i];
    }
    return nullptr;
  }
  size_t count_of(qo_wc_t wc) const {
    size_t n = 0;
    for (size_t i = 0; i < rules.nrules; i++) n += rules.rule[i].curr[0] == wc;
    return n;
  }
};

std::vector<qo_wc_t> base_of(const QO_COLL_RULE *r) {
  return std::vector<qo_wc_t>(r->base, r->base + qo_wstrnlen(r->base, QO_UCA_MAX_EXPANSION));
}

TEST(Uca900Tailoring, DecompositionAndClassTables) {
  for (size_t i = 1; i < UNI_DEC_COUNT; i++)
    ASSERT_LT(uni_dec[i - 1].charcode, uni_dec[i].charcode);
  const Unidata_decomp *n_tilde = qo_uca900_find_decomp(0xF1);
  ASSERT_NE(n_tilde, nullptr);
  EXPECT_EQ(n_tilde->decomp_tag, DECOMP_TAG_NONE);
  EXPECT_EQ(n_tilde->category, CHAR_CATEGORY_LL);
  EXPECT_EQ(n_tilde->dec_codes[0], 0x6Eu);
  EXPECT_EQ(n_tilde->dec_codes[1], 0x303u);
  EXPECT_EQ(n_tilde->dec_codes[2], 0u);
  const Unidata_decomp *half = qo_uca900_find_decomp(0xBD);
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->decomp_tag, DECOMP_TAG_FRACTION);
  EXPECT_EQ(half->category, CHAR_CATEGORY_NO);
  EXPECT_EQ(qo_uca900_find_decomp('a'), nullptr);
  // Full decompositions: U+022B is o, diaeresis, macron.
  const Unidata_decomp *o2 = qo_uca900_find_decomp(0x22B);
  ASSERT_NE(o2, nullptr);
  EXPECT_EQ(o2->dec_codes[0], 0x6Fu);
  EXPECT_EQ(o2->dec_codes[2], 0x304u);

  EXPECT_EQ(qo_uca900_ccc(0x301), 230);
  EXPECT_EQ(qo_uca900_ccc(0x327), 202);
  EXPECT_EQ(qo_uca900_ccc(0x1E94A), 7);  // the last entry
  EXPECT_EQ(qo_uca900_ccc(0x1E94B), 0);  // past it: class 0, nothing read
  EXPECT_EQ(qo_uca900_ccc(0x10FFFF), 0);
}

TEST(Uca900Tailoring, InheritanceFollowsTheTailoredCharacter) {
  Rules r("&z < \\u00F6 <<< \\u00D6");
  const size_t before = r.rules.nrules;
  ASSERT_EQ(qo_coll_check_rule_and_inherit(&r.rules, false), 0);
  // o-diaeresis-macron follows o-diaeresis, carrying the macron.
  const QO_COLL_RULE *o2 = r.shift_of(0x22B);
  ASSERT_NE(o2, nullptr);
  EXPECT_EQ(base_of(o2), (std::vector<qo_wc_t>{0xF6, 0x304}));
  EXPECT_EQ(o2->diff[0] | o2->diff[1] | o2->diff[2], 0);
  EXPECT_FALSE(o2->with_context);
  const QO_COLL_RULE *O2 = r.shift_of(0x22A);
  ASSERT_NE(O2, nullptr);
  EXPECT_EQ(base_of(O2), (std::vector<qo_wc_t>{0xD6, 0x304}));
  // A mark of the diaeresis's class in front of it blocks inheritance.
  EXPECT_EQ(r.shift_of(0x1E4F), nullptr);
  EXPECT_GT(r.rules.nrules, before);
}

TEST(Uca900Tailoring, InheritanceSourcesAndDuplicates) {
  // No single-code-point shift: nothing inherits, except for the Chinese collation where every
  // rule is a source.
  {
    Rules r("&z < ch");
    ASSERT_EQ(qo_coll_check_rule_and_inherit(&r.rules, false), 0);
    EXPECT_EQ(r.rules.nrules, 1u);
  }
  {
    Rules r("&z < c\\u0327h");
    ASSERT_EQ(qo_coll_check_rule_and_inherit(&r.rules, true), 0);
    EXPECT_NE(r.shift_of(0xE7), nullptr);  // c-cedilla inherits from c
  }
  // A character with its own rule never gets another; two sources give a character once.
  {
    Rules r("&z < \\u00F6 < \\u022B &y < o");
    ASSERT_EQ(qo_coll_check_rule_and_inherit(&r.rules, false), 0);
    EXPECT_EQ(r.count_of(0x22B), 1u);
    EXPECT_EQ(r.count_of(0xF6), 1u);
    EXPECT_EQ(r.count_of(0xF2), 1u);  // o-grave: from o only, once
  }
  // A compatibility source (U+00BD) gives nothing.
  {
    Rules r("&z < \\u00BD");
    ASSERT_EQ(qo_coll_check_rule_and_inherit(&r.rules, false), 0);
    EXPECT_EQ(r.rules.nrules, 1u);
  }
}

TEST(Uca900Tailoring, DecompositionRulesForTailoredMarks) {
  Rules r("&\\u0300 << \\u0309 &a < \\u0103");
  ASSERT_EQ(qo_add_normalization_rules(&r.rules), 0);
  // a-hook-above (U+1EA3) decomposes with U+0309, a rule's first shift code point.
  const QO_COLL_RULE *a_hook = r.shift_of(0x1EA3);
  ASSERT_NE(a_hook, nullptr);
  EXPECT_EQ(base_of(a_hook), (std::vector<qo_wc_t>{'a', 0x309}));
  // U+1EB3 (a-breve-hook) has U+0103's marks after its first code point: breve, hook.
  const QO_COLL_RULE *ab = r.shift_of(0x1EB3);
  ASSERT_NE(ab, nullptr);
  EXPECT_EQ(base_of(ab), (std::vector<qo_wc_t>{'a', 0x306, 0x309}));
  // U+0103 keeps its one rule; a-grave has no tailored mark.
  EXPECT_EQ(r.count_of(0x103), 1u);
  EXPECT_EQ(r.shift_of(0xE0), nullptr);
}

struct GroupCase {
  enum_char_grp groups[4];
  int count;
  Reorder_wt_rec recs[4];
  uint16 max_weight;
};

TEST(Uca900Tailoring, ReorderRecordsFromGroups) {
  const GroupCase cases[] = {
      {{CHARGRP_CYRILLIC},
       2,
       {{{0x2022, 0x21E1}, {0x1C47, 0x1E06}}, {{0x1C47, 0x2021}, {0x1E07, 0x21E1}}},
       0x21E1},
      {{CHARGRP_LATIN, CHARGRP_CYRILLIC},
       3,
       {{{0x1C47, 0x1FB5}, {0x1C47, 0x1FB5}},
        {{0x2022, 0x21E1}, {0x1FB6, 0x2175}},
        {{0x1FB6, 0x2021}, {0x2176, 0x21E1}}},
       0x21E1},
      {{CHARGRP_LATIN, CHARGRP_KANA},
       3,
       {{{0x1C47, 0x1FB5}, {0x1C47, 0x1FB5}},
        {{0x3D5A, 0x3D8B}, {0x1FB6, 0x1FE7}},
        {{0x1FB6, 0x3D59}, {0x1FE8, 0x3D8B}}},
       0x3D8B},
      // Gaps follow the table order, not the listed order.
      {{CHARGRP_ARAB, CHARGRP_CYRILLIC},
       4,
       {{{0x22FD, 0x23D6}, {0x1C47, 0x1D20}},
        {{0x2022, 0x21E1}, {0x1D21, 0x1EE0}},
        {{0x1C47, 0x2021}, {0x1EE1, 0x22BB}},
        {{0x21E2, 0x22FC}, {0x22BC, 0x23D6}}},
       0x23D6},
  };
  for (const GroupCase &c : cases) {
    Reorder_param p;
    memset(&p, 0, sizeof(p));
    memcpy(p.reorder_grp, c.groups, sizeof(p.reorder_grp));
    qo_calc_char_grp_param(&p);
    qo_calc_char_grp_gap_param(&p);
    ASSERT_EQ(p.wt_rec_num, c.count) << c.groups[0];
    for (int i = 0; i < c.count; i++) {
      EXPECT_EQ(memcmp(&p.wt_rec[i], &c.recs[i], sizeof(Reorder_wt_rec)), 0)
          << c.groups[0] << " record " << i << ": " << std::hex << p.wt_rec[i].old_wt_bdy.begin
          << "-" << p.wt_rec[i].old_wt_bdy.end << " -> " << p.wt_rec[i].new_wt_bdy.begin;
    }
    EXPECT_EQ(p.max_weight, c.max_weight);
  }
  // The Japanese adjustment closes the records after the two groups.
  Reorder_param ja;
  memset(&ja, 0, sizeof(ja));
  ja.reorder_grp[0] = CHARGRP_LATIN;
  ja.reorder_grp[1] = CHARGRP_KANA;
  qo_calc_char_grp_param(&ja);
  qo_calc_char_grp_gap_param(&ja);
  adjust_japanese_weight(&ja);
  ASSERT_EQ(ja.wt_rec_num, 4);
  EXPECT_EQ(ja.wt_rec[2].new_wt_bdy.begin, 0);
  EXPECT_EQ(ja.wt_rec[2].new_wt_bdy.end, 0);
  EXPECT_EQ(ja.wt_rec[3].old_wt_bdy.begin, 0x3D8C);
  EXPECT_EQ(ja.wt_rec[3].old_wt_bdy.end, 0x54A3);
  EXPECT_EQ(ja.max_weight, 0x54A3);
}

// A 9.0.0 record with one page (U+0000-U+00FF) where A/a, B/b weigh as in the DUCET and U+00C6
// (AE) has two CEs: [A][E] with upper-case tertiaries.
class CaseFirst : public ::testing::Test {
 protected:
  void SetUp() override {
    page_.assign(256 * 7, 0);
    put('a', {{0x1C47, 0x20, 0x02}});
    put('A', {{0x1C47, 0x20, 0x08}});
    put('b', {{0x1C60, 0x20, 0x02}});
    put('B', {{0x1C60, 0x20, 0x08}});
    put('e', {{0x1CAA, 0x20, 0x02}});
    put(0xC6, {{0x1C47, 0x20, 0x08}, {0x1CAA, 0x20, 0x08}});
    put(0xE6, {{0x1C47, 0x20, 0x02}, {0x1CAA, 0x20, 0x02}});
    // The whole BMP, so that the characters inheriting from A and B have somewhere to go.
    pages_.assign(256, nullptr);
    pages_[0] = page_.data();
    memset(&uca_, 0, sizeof(uca_));
    uca_.version = UCA_V900;
    uca_.maxchar = 0xFFFF;
    uca_.weights = pages_.data();
    uca_.extra_ce_pri_base = 0x54A4;
    uca_.extra_ce_sec_base = 0x20;
    uca_.extra_ce_ter_base = 0x02;
  }
  void put(size_t c, std::vector<std::array<uint16, 3>> ces) {
    page_[c] = static_cast<uint16>(ces.size());
    for (size_t j = 0; j < ces.size(); j++) {
      for (size_t l = 0; l < 3; l++) page_[256 + (3 * j + l) * 256 + c] = ces[j][l];
    }
  }
  // The CEs of c in a record built for rules with the Danish parameters at `levels` levels.
  std::vector<std::array<uint16, 3>> built(const char *rules, qo_wc_t c, uchar levels) {
    memset(&cs_, 0, sizeof(cs_));
    cs_.name = "case_first_test";
    cs_.tailoring = rules;
    cs_.uca = &uca_;
    cs_.coll_param = &da_coll_param;
    cs_.levels_for_compare = levels;
    QO_CHARSET_LOADER loader = heap_loader();
    EXPECT_FALSE(create_tailoring(&cs_, &loader)) << loader.errarg;
    const uint16 *p = cs_.uca->weights[0];
    std::vector<std::array<uint16, 3>> out;
    for (size_t j = 0; j < p[c]; j++) {
      out.push_back({qo_uca900_weight(p, c, j, 0), qo_uca900_weight(p, c, j, 1),
                     qo_uca900_weight(p, c, j, 2)});
    }
    qo_coll_uninit_uca(&cs_);
    return out;
  }
  std::vector<uint16> page_;
  std::vector<uint16 *> pages_;
  QO_UCA_INFO uca_;
  CHARSET_INFO cs_;
};

using Ces = std::vector<std::array<uint16, 3>>;

TEST_F(CaseFirst, MarksFollowTheShiftedCharactersOwnCase) {
  // B after a: the reset's CE takes the mark of B (upper); the extra CE of a primary difference
  // has no tertiary weight to mark.
  EXPECT_EQ(built("&a < B", 'B', 3), (Ces{{0x1C47, 0x20, 0x102}, {0x54A5, 0, 0}}));
  EXPECT_EQ(built("&a < b", 'b', 3), (Ces{{0x1C47, 0x20, 0x302}, {0x54A5, 0, 0}}));
  // Equal to a: no extra CE; the one CE takes b's lower mark.
  EXPECT_EQ(built("&a = b", 'b', 3), (Ces{{0x1C47, 0x20, 0x302}}));
  // Two-CE character expanded from one: o (2) > t (1): the one written CE gets AE's mark.
  EXPECT_EQ(built("&b = \\u00C6", 0xC6, 3), (Ces{{0x1C60, 0x20, 0x102}}));
  // Only three-level collations mark case.
  EXPECT_EQ(built("&a < B", 'B', 1), (Ces{{0x1C47, 0x20, 0x02}, {0x54A5, 0, 0}}));
}

TEST_F(CaseFirst, ResetCopiedMarksAreSpread) {
  // The reset A is itself tailored first (marked); the next rule copies the mark and spreads it
  // onto its extra CE (a tertiary difference: 0x02 + 1).
  EXPECT_EQ(built("&b < A &A <<< e", 'e', 3),
            (Ces{{0x1C60, 0x20, 0x102}, {0x54A5, 0, 0}, {0, 0, 0x103}}));
}

TEST(Uca900Tailoring, ChineseHanTables) {
  for (size_t i = 1; i < ZH_HAN_WEIGHT_PAIRS; i++) {
    ASSERT_LT(zh_han_to_single_weight[i - 1].charcode, zh_han_to_single_weight[i].charcode);
  }
  EXPECT_GE(zh_han_to_single_weight[0].charcode, 0x2E80u);
  // Weights are one per character, from 0x1C47, below the moved Latin range.
  std::vector<bool> seen(0x10000, false);
  for (size_t i = 0; i < ZH_HAN_WEIGHT_PAIRS; i++) {
    const uint16 w = zh_han_to_single_weight[i].weight;
    ASSERT_GE(w, 0x1C47);
    ASSERT_LT(w, 0xBDBF);
    ASSERT_FALSE(seen[w]);
    seen[w] = true;
  }
  // Every listed character in the supplied pages weighs its listed weight, alone.
  size_t present = 0;
  for (size_t p = MIN_ZH_HAN_PAGE; p <= MAX_ZH_HAN_PAGE; p++) {
    present += zh_han_pages[p - MIN_ZH_HAN_PAGE] != nullptr;
  }
  EXPECT_GT(present, 0u);
  for (size_t i = 0; i < ZH_HAN_WEIGHT_PAIRS; i++) {
    const qo_wc_t wc = zh_han_to_single_weight[i].charcode;
    const size_t p = wc >> 8;
    if (p < MIN_ZH_HAN_PAGE || p > MAX_ZH_HAN_PAGE) continue;
    const uint16 *page = zh_han_pages[p - MIN_ZH_HAN_PAGE];
    ASSERT_NE(page, nullptr) << std::hex << wc;
    ASSERT_EQ(page[wc & 0xFF], 1u) << std::hex << wc;
    ASSERT_EQ(qo_uca900_weight(page, wc & 0xFF, 0, 0), zh_han_to_single_weight[i].weight);
  }
  // Pages are complete: every code point has at least one CE.
  for (size_t p = MIN_ZH_HAN_PAGE; p <= MAX_ZH_HAN_PAGE; p++) {
    const uint16 *page = zh_han_pages[p - MIN_ZH_HAN_PAGE];
    if (page == nullptr) continue;
    for (size_t c = 0; c < 256; c++) ASSERT_GT(page[c], 0u) << std::hex << (p << 8 | c);
  }
}

TEST(Uca900Tailoring, JapaneseHanPages) {
  // U+4E9C (first of the JIS order) and U+5516 (second) weigh right after the DUCET's last
  // regular primary; unlisted ideographs keep their implicit weights.
  auto primary = [](qo_wc_t wc, size_t j) {
    const uint16 *page = ja_han_pages[(wc >> 8) - JA_HAN_FIRST_PAGE];
    return qo_uca900_weight(page, wc & 0xFF, j, 0);
  };
  EXPECT_EQ(primary(0x4E9C, 0), 0x54A4);
  EXPECT_EQ(primary(0x5516, 0), 0x54A5);
  const qo_wc_t unlisted = 0x4E02;  // not in JIS X 0208
  EXPECT_EQ(primary(unlisted, 0), 0xFB40);
  EXPECT_EQ(primary(unlisted, 1), (unlisted & 0x7FFF) | 0x8000);
  for (size_t i = 0; i < JA_HAN_PAGE_COUNT; i++) {
    for (size_t c = 0; c < 256; c++) ASSERT_GT(ja_han_pages[i][c], 0u);
  }
}

TEST(Uca900Tailoring, RuleTextsParse) {
  for (const char *text : {ja_cldr_30, zh_cldr_30}) {
    Rules r(text);
    EXPECT_GT(r.rules.nrules, 100u);
  }
}

}  // namespace

}  // namespace charsets_uca900_tailoring_test
