// The steps that the tailoring build adds for UCA 9.0.0 collations: rule inheritance by
// precomposed characters, the script-reordering records, decomposition rules, the Japanese
// two-weight adjustment, upper-case-first tertiary marks and the Chinese and Japanese Han pages;
// with the Unicode data they read (generated at build time from the Unicode Character Database,
// the DUCET and the CLDR Chinese and Japanese tailorings of ICU's data).
//
// Ownership and threads: the tables are static, read-only data. The steps run inside the
// tailoring build, under THR_LOCK_charset; the reorder records of the built-in parameters are
// written only when their content changes, so a second build leaves them untouched for the
// scanners that already read them.
#pragma once

#include <cstddef>

#include "charsets/charset_info.h"
#include "charsets/uca.h"
#include "charsets/uca_rules.h"

// Unicode general category: 1 to 29 in the alphabetical order of the two-letter names.
enum enum_char_category {
  CHAR_CATEGORY_CC = 1,
  CHAR_CATEGORY_CF,
  CHAR_CATEGORY_CO,
  CHAR_CATEGORY_CS,
  CHAR_CATEGORY_LL,
  CHAR_CATEGORY_LM,
  CHAR_CATEGORY_LO,
  CHAR_CATEGORY_LT,
  CHAR_CATEGORY_LU,
  CHAR_CATEGORY_MC,
  CHAR_CATEGORY_ME,
  CHAR_CATEGORY_MN,
  CHAR_CATEGORY_ND,
  CHAR_CATEGORY_NL,
  CHAR_CATEGORY_NO,
  CHAR_CATEGORY_PC,
  CHAR_CATEGORY_PD,
  CHAR_CATEGORY_PE,
  CHAR_CATEGORY_PF,
  CHAR_CATEGORY_PI,
  CHAR_CATEGORY_PO,
  CHAR_CATEGORY_PS,
  CHAR_CATEGORY_SC,
  CHAR_CATEGORY_SK,
  CHAR_CATEGORY_SM,
  CHAR_CATEGORY_SO,
  CHAR_CATEGORY_ZL,
  CHAR_CATEGORY_ZP,
  CHAR_CATEGORY_ZS
};

// Kind of a decomposition: NONE for a canonical one, the others for compatibility kinds.
enum enum_decomp_tag {
  DECOMP_TAG_NONE = 0,
  DECOMP_TAG_CIRCLE,
  DECOMP_TAG_COMPAT,
  DECOMP_TAG_FINAL,
  DECOMP_TAG_FONT,
  DECOMP_TAG_FRACTION,
  DECOMP_TAG_INITIAL,
  DECOMP_TAG_ISOLATED,
  DECOMP_TAG_MEDIAL,
  DECOMP_TAG_NARROW,
  DECOMP_TAG_NOBREAK,
  DECOMP_TAG_SMALL,
  DECOMP_TAG_SQUARE,
  DECOMP_TAG_SUB,
  DECOMP_TAG_SUPER,
  DECOMP_TAG_VERTICAL,
  DECOMP_TAG_WIDE
};

struct Unidata_decomp {
  qo_wc_t charcode;
  enum_char_category category;
  enum_decomp_tag decomp_tag;
  qo_wc_t dec_codes[6];  // zero-filled; longer decompositions keep their first 6
};

struct Combining_mark {
  qo_wc_t charcode;
  int ccc;
};

struct Char_grp_info {
  enum_char_grp group;
  Weight_boundary grp_wt_bdy;
};

struct Zh_han_weight {
  qo_wc_t charcode;
  uint16 weight;
};

#define UNI_DEC_COUNT 5722
#define MIN_ZH_HAN_PAGE 46
#define MAX_ZH_HAN_PAGE 718
#define JA_HAN_FIRST_PAGE 0x4E
#define JA_HAN_PAGE_COUNT 82
// The Chinese collation's extra CE primary base: after every moved and Han weight.
#define ZH_EXTRA_CE_PRI_BASE 0xF644

extern const Unidata_decomp uni_dec[UNI_DEC_COUNT];
extern const Combining_mark combining_marks[];
extern const size_t combining_marks_count;
extern const Char_grp_info char_grp_infos[5];
// Complete UCA 9.0.0 pages 0x4E to 0x9F with the Japanese kanji order (read-only data).
extern uint16 *const ja_han_pages[JA_HAN_PAGE_COUNT];
// Pages MIN_ZH_HAN_PAGE to MAX_ZH_HAN_PAGE with the pinyin order; null where no Han is listed.
extern uint16 *const zh_han_pages[MAX_ZH_HAN_PAGE - MIN_ZH_HAN_PAGE + 1];
// The pinyin weight of every listed Han character, sorted by code point.
extern const Zh_han_weight zh_han_to_single_weight[];
extern const size_t ZH_HAN_WEIGHT_PAIRS;

// The rule texts of the Japanese and Chinese (pinyin) collations.
extern const char ja_cldr_30[];
extern const char zh_cldr_30[];

// Unicode 9.0.0 simple case mappings of the utf8mb4 UCA 9.0.0 collations.
extern const QO_UNICASE_INFO qo_unicase_unicode900;

// ---- the steps ---------------------------------------------------------------------------------

// Canonical combining class by lower bound in combining_marks (0 past its last entry).
int qo_uca900_ccc(qo_wc_t wc);

// The uni_dec entry of wc, or null.
const Unidata_decomp *qo_uca900_find_decomp(qo_wc_t wc);

// Inheritance: precomposed characters follow the tailored character they decompose from. Rules
// are appended to `rules`; every_rule makes every rule a source (the Chinese collation), else
// only single-code-point shifts. Characters above the maxchar of rules->uca get no rule. -1 when
// a rule cannot be appended.
int qo_coll_check_rule_and_inherit(QO_COLL_RULES *rules, bool every_rule);

// Decomposition rules (collations with norm_enabled), likewise up to rules->uca's maxchar. -1
// when a rule cannot be appended.
int qo_add_normalization_rules(QO_COLL_RULES *rules);

// The group and gap records of a reorder record from its groups (the count in wt_rec_num).
void qo_calc_char_grp_param(Reorder_param *param);
void qo_calc_char_grp_gap_param(Reorder_param *param);
// Closes the Japanese records: weights between and after the two groups get new begin 0.
void adjust_japanese_weight(Reorder_param *param);

// Runs the rule-level steps for a UCA 9.0.0 build of cs, in order: inheritance, reordering,
// decomposition rules, Japanese adjustment. True on failure.
bool qo_uca900_prepare_rules(const CHARSET_INFO *cs, QO_COLL_RULES *rules);

// Gives dst the Han page `page` (number p): a copy wide enough for the rules when `written`,
// else the read-only page itself; dst->lengths[p] becomes the page's row count. True on failure.
bool qo_uca900_install_page(QO_CHARSET_LOADER *loader, QO_UCA_INFO *dst, size_t p,
                            const uint16 *page, bool written);

// Page steps. `written` has one flag per page: a rule writes into it.
bool copy_ja_han_pages(QO_CHARSET_LOADER *loader, QO_UCA_INFO *dst, const bool *written);
bool modify_all_zh_pages(CHARSET_INFO *cs, QO_CHARSET_LOADER *loader, const QO_UCA_INFO *src,
                         QO_UCA_INFO *dst, const bool *written);

// Upper-case-first marks on the n CEs just written at `to` (weights `stride` apart) for rule r;
// `builtin` holds the untailored weights of the shift's code points.
void change_weight_if_case_first(const CHARSET_INFO *cs, const QO_UCA_INFO *builtin,
                                 const QO_UCA_INFO *dst, const QO_COLL_RULE *r, uint16 *to,
                                 size_t stride, size_t n);

// The record a UCA 9.0.0 collation is tailored from: a record made by an earlier build of
// the tailoring step maps back to its own source, so a second init never tailors twice.
QO_UCA_INFO *qo_uca900_tailoring_source(QO_UCA_INFO *uca);
void qo_uca900_remember_tailoring(const QO_UCA_INFO *built, QO_UCA_INFO *source);
