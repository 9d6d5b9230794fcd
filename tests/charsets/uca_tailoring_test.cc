// Building a collation's weight record from its rules: which pages are copied and how wide, the
// weights a shift writes (single characters, resets of several characters, expansions,
// contractions, contexts, before-resets), the errors with their codes and texts, and the
// lifecycle of init and uninit. Weights are read against the built-in UCA 4.0.0 record, so
// the expectations hold for any correct DUCET table.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "charsets/uca.h"
#include "charsets/uca_rules.h"
#include "charsets/unicode.h"

namespace charsets_uca_tailoring_test {

namespace {

// ---- a loader whose memory the test releases ----------------------------------------------------

// Kept reachable and never freed (nor the list: a leak check runs after static destructors).
std::vector<void *> &g_once_blocks = *new std::vector<void *>();
int g_once_budget = -1;  // < 0: unlimited
int g_reports = 0;
uint g_reported_code = 0;
std::string g_reported_arg;

void *test_once_alloc(size_t n) {
  if (g_once_budget == 0) return nullptr;
  if (g_once_budget > 0) g_once_budget--;
  void *p = malloc(n);
  g_once_blocks.push_back(p);
  return p;
}

void test_reporter(enum loglevel, uint errcode, ...) {
  va_list ap;
  va_start(ap, errcode);
  g_reported_arg = va_arg(ap, const char *);
  va_end(ap);
  g_reports++;
  g_reported_code = errcode;
}

class UcaTailoring : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&loader_, 0, sizeof(loader_));
    loader_.once_alloc = test_once_alloc;
    loader_.mem_malloc = malloc;
    loader_.mem_realloc = realloc;
    loader_.mem_free = free;
    loader_.reporter = test_reporter;
    g_reports = 0;
    g_reported_code = 0;
    g_reported_arg.clear();
    g_once_budget = -1;
  }
  void TearDown() override {
    for (auto &cs : made_) qo_coll_uninit_uca(cs.get());
    // Once-allocated blocks stay, as they do in the node: the library remembers each UCA 9.0.0
    // tailoring it built by its address, and a freed block reused for a later record's build
    // would be taken for the old one.
    g_once_budget = -1;
  }

  // A utf8mb4 collation over the UCA handlers with the given tailoring (null: none).
  CHARSET_INFO *make(const char *tailoring, QO_UCA_INFO *uca = nullptr) {
    auto cs = std::make_unique<CHARSET_INFO>();
    memset(cs.get(), 0, sizeof(CHARSET_INFO));
    cs->number = 999;
    cs->csname = "utf8mb4";
    cs->name = "utf8mb4_test_ci";
    cs->tailoring = tailoring;
    cs->uca = uca;
    cs->mbminlen = 1;
    cs->mbmaxlen = 4;
    cs->mbmaxlenlen = 1;
    cs->strxfrm_multiply = 8;
    cs->levels_for_compare = 1;
    cs->max_sort_char = 0xFFFF;
    cs->cset = &qo_charset_utf8mb4_handler;
    cs->coll = &qo_collation_any_uca_handler;
    made_.push_back(std::move(cs));
    return made_.back().get();
  }

  // init on a fresh collation; true = failure, as the slot.
  bool build(CHARSET_INFO *cs) { return qo_coll_init_uca(cs, &loader_); }

  QO_CHARSET_LOADER loader_;
  std::vector<std::unique_ptr<CHARSET_INFO>> made_;
};

// The primary weights of a code point in a legacy record (its entry up to the ending 0).
std::vector<uint16> weights_of(const QO_UCA_INFO *uca, qo_wc_t wc) {
  std::vector<uint16> out;
  const uint16 *e = qo_uca_legacy_entry(uca, wc);
  if (e == nullptr) return out;
  for (size_t i = 0; i < uca->lengths[wc >> 8] && e[i] != 0; i++) out.push_back(e[i]);
  return out;
}

std::vector<uint16> plus_last(std::vector<uint16> w, int d) {
  w.back() = static_cast<uint16>(w.back() + d);
  return w;
}

std::vector<uint16> concat(std::vector<uint16> a, const std::vector<uint16> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

int cmp(const CHARSET_INFO *cs, const std::string &a, const std::string &b) {
  int r = cs->coll->strnncollsp(cs, reinterpret_cast<const uchar *>(a.data()), a.size(),
                                reinterpret_cast<const uchar *>(b.data()), b.size());
  return (r > 0) - (r < 0);
}

const QO_UCA_INFO *v400 = &qo_uca_v400;

// ---- no text, empty text ------------------------------------------------------------------------

TEST_F(UcaTailoring, WithoutTextInitOnlyCompletesTheRecord) {
  CHARSET_INFO *cs = make(nullptr);
  ASSERT_FALSE(build(cs));
  EXPECT_EQ(cs->uca, &qo_uca_v400);
  EXPECT_EQ(cs->caseinfo, &qo_unicase_default);
  EXPECT_EQ(cs->ctype, ctype_utf8);
  EXPECT_EQ(cs->pad_char, ' ');

  // A given record and case table stay.
  cs = make(nullptr, &qo_uca_v520);
  cs->caseinfo = &qo_unicase_turkish;
  ASSERT_FALSE(build(cs));
  EXPECT_EQ(cs->uca, &qo_uca_v520);
  EXPECT_EQ(cs->caseinfo, &qo_unicase_turkish);
}

TEST_F(UcaTailoring, EmptyTextGivesAPrivateRecordSharingEveryPage) {
  for (QO_UCA_INFO *src : {&qo_uca_v400, &qo_uca_v520}) {
    CHARSET_INFO *cs = make("", src);
    ASSERT_FALSE(build(cs));
    ASSERT_NE(cs->uca, src);
    EXPECT_EQ(cs->uca->version, src->version);
    EXPECT_EQ(cs->uca->maxchar, src->maxchar);
    EXPECT_FALSE(cs->uca->have_contractions);
    EXPECT_EQ(cs->uca->contraction_nodes, nullptr);
    EXPECT_EQ(cs->uca->contraction_flags, nullptr);
    EXPECT_EQ(cs->uca->last_non_ignorable, 0u);  // logical positions are not carried over
    for (size_t p = 0; p < qo_uca_npages(src); p++) {
      ASSERT_EQ(cs->uca->weights[p], src->weights[p]) << "page " << p;
      ASSERT_EQ(cs->uca->lengths[p], src->lengths[p]) << "page " << p;
    }
  }
}

// ---- single characters --------------------------------------------------------------------------

TEST_F(UcaTailoring, PrimaryShiftOfOneCharacterCopiesOnlyItsPage) {
  CHARSET_INFO *cs = make("&a < b");
  ASSERT_FALSE(build(cs));
  const QO_UCA_INFO *uca = cs->uca;
  EXPECT_EQ(weights_of(uca, 'b'), (std::vector<uint16>{0x0E34}));
  EXPECT_EQ(uca->lengths[0], v400->lengths[0] + 3);
  EXPECT_NE(uca->weights[0], v400->weights[0]);
  for (size_t p = 1; p < qo_uca_npages(v400); p++) ASSERT_EQ(uca->weights[p], v400->weights[p]);
  // Every other entry of the copied page is the source's, widened with zeros.
  const size_t sl = v400->lengths[0], dl = uca->lengths[0];
  for (size_t c = 0; c < 256; c++) {
    if (c == 'b') continue;
    for (size_t i = 0; i < dl; i++) {
      uint16 want = i < sl ? v400->weights[0][c * sl + i] : 0;
      ASSERT_EQ(uca->weights[0][c * dl + i], want) << "U+" << c << " weight " << i;
    }
  }
  EXPECT_GT(cmp(cs, "b", "a"), 0);
  EXPECT_LT(cmp(cs, "b", "c"), 0);  // 'c' weighs far more than a + 1
  EXPECT_GT(cmp(cs, "B", "b"), 0);  // only b moves: B keeps the weight b had
}

TEST_F(UcaTailoring, SpanishTildeN) {
  CHARSET_INFO *cs = make("& N < \\u00F1 <<< \\u00D1 ");
  ASSERT_FALSE(build(cs));
  const std::vector<uint16> n1 = plus_last(weights_of(v400, 'N'), 1);
  // The tertiary shift adds nothing in a primary-only table.
  EXPECT_EQ(weights_of(cs->uca, 0xF1), n1);
  EXPECT_EQ(weights_of(cs->uca, 0xD1), n1);
  for (size_t p = 1; p < qo_uca_npages(v400); p++) ASSERT_EQ(cs->uca->weights[p], v400->weights[p]);
  EXPECT_GT(cmp(cs, "\xC3\xB1", "n"), 0);
  EXPECT_LT(cmp(cs, "\xC3\xB1", "o"), 0);
  EXPECT_EQ(cmp(cs, "\xC3\xB1", "\xC3\x91"), 0);
}

TEST_F(UcaTailoring, DifferencesAccumulateAlongAShiftChain) {
  CHARSET_INFO *cs = make("&a < x < y << z = w");
  ASSERT_FALSE(build(cs));
  const std::vector<uint16> a = weights_of(v400, 'a');
  EXPECT_EQ(weights_of(cs->uca, 'x'), plus_last(a, 1));
  EXPECT_EQ(weights_of(cs->uca, 'y'), plus_last(a, 2));
  EXPECT_EQ(weights_of(cs->uca, 'z'), plus_last(a, 2));
  EXPECT_EQ(weights_of(cs->uca, 'w'), plus_last(a, 2));
}

TEST_F(UcaTailoring, ResetOfSeveralCharactersWidensThePage) {
  CHARSET_INFO *cs = make("&ch < x");
  ASSERT_FALSE(build(cs));
  EXPECT_EQ(cs->uca->lengths[0], 25);
  EXPECT_EQ(weights_of(cs->uca, 'x'),
            plus_last(concat(weights_of(v400, 'c'), weights_of(v400, 'h')), 1));
  EXPECT_GT(cmp(cs, "x", "ch"), 0);
  EXPECT_LT(cmp(cs, "x", "ci"), 0);

  // An expansion adds its characters to the reset for this one shift.
  cs = make("&a < x / e < y");
  ASSERT_FALSE(build(cs));
  EXPECT_EQ(weights_of(cs->uca, 'x'),
            plus_last(concat(weights_of(v400, 'a'), weights_of(v400, 'e')), 1));
  EXPECT_EQ(weights_of(cs->uca, 'y'), plus_last(weights_of(v400, 'a'), 2));
}

TEST_F(UcaTailoring, LongResetsAreCutToTheEntry) {
  // The code point with the longest entry of the table, six times: far more than 24 weights.
  qo_wc_t longest = 0;
  size_t best = 0;
  for (qo_wc_t wc = 0; wc <= 0xFFFF; wc++) {
    size_t n = weights_of(v400, wc).size();
    if (n > best) best = n, longest = wc;
  }
  ASSERT_GE(best * 6, 24u);
  char text[128];
  snprintf(text, sizeof(text), "&\\u%04lX\\u%04lX\\u%04lX\\u%04lX\\u%04lX\\u%04lX < x", longest,
           longest, longest, longest, longest, longest);
  CHARSET_INFO *cs = make(text);
  ASSERT_FALSE(build(cs));
  std::vector<uint16> w = weights_of(cs->uca, 'x');
  ASSERT_EQ(w.size(), 24u);
  std::vector<uint16> l = weights_of(v400, longest);
  EXPECT_EQ(w[0], l[0]);
  EXPECT_EQ(w[23], static_cast<uint16>(l[23 % best] + 1));
  EXPECT_EQ(cs->uca->weights[0]['x' * 25 + 24], 0);
}

// ---- contractions and contexts ------------------------------------------------------------------

TEST_F(UcaTailoring, ContractionBuildsTheTrieAndFlags) {
  CHARSET_INFO *cs = make("&c < ch");
  ASSERT_FALSE(build(cs));
  const QO_UCA_INFO *uca = cs->uca;
  ASSERT_TRUE(uca->have_contractions);
  ASSERT_NE(uca->contraction_nodes, nullptr);
  ASSERT_NE(uca->contraction_flags, nullptr);
  EXPECT_TRUE(qo_uca_can_be_contraction_head(uca->contraction_flags, 'c'));
  EXPECT_TRUE(qo_uca_can_be_contraction_tail(uca->contraction_flags, 'h'));
  EXPECT_FALSE(qo_uca_can_be_contraction_head(uca->contraction_flags, 'h'));
  const uint16 *w = qo_uca_contraction2_weight(uca->contraction_nodes, 'c', 'h');
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w[0], weights_of(v400, 'c')[0] + 1);
  EXPECT_EQ(w[1], 0);
  // A contraction rule copies no page.
  for (size_t p = 0; p < qo_uca_npages(v400); p++) ASSERT_EQ(uca->weights[p], v400->weights[p]);

  EXPECT_GT(cmp(cs, "ch", "cz"), 0);
  EXPECT_LT(cmp(cs, "ch", "d"), 0);
  EXPECT_LT(cmp(cs, "cH", "ch"), 0);  // cH is no contraction: c, then H
}

TEST_F(UcaTailoring, ResetsUseContractionsMadeBeforeThem) {
  // The second reset weighs "ch" as the contraction (c + 1), not as c followed by h.
  CHARSET_INFO *cs = make("&c < ch &ch < x &cha < y");
  ASSERT_FALSE(build(cs));
  const uint16 c = weights_of(v400, 'c')[0];
  EXPECT_EQ(weights_of(cs->uca, 'x'), (std::vector<uint16>{static_cast<uint16>(c + 2)}));
  EXPECT_EQ(weights_of(cs->uca, 'y'),
            (std::vector<uint16>{static_cast<uint16>(c + 1),
                                 static_cast<uint16>(weights_of(v400, 'a')[0] + 1)}));
}

TEST_F(UcaTailoring, ContextRuleGoesUnderTheCharacter) {
  CHARSET_INFO *cs = make("&a < p|x");
  ASSERT_FALSE(build(cs));
  const QO_UCA_INFO *uca = cs->uca;
  ASSERT_TRUE(uca->have_contractions);
  EXPECT_TRUE(qo_uca_can_be_previous_context_head(uca->contraction_flags, 'p'));
  EXPECT_TRUE(qo_uca_can_be_previous_context_tail(uca->contraction_flags, 'x'));
  EXPECT_FALSE(qo_uca_can_be_contraction_head(uca->contraction_flags, 'p'));
  auto it = find_contraction_part_in_trie(*uca->contraction_nodes, 'x');
  ASSERT_NE(it, uca->contraction_nodes->end());
  ASSERT_EQ(it->ch, 'x');
  EXPECT_FALSE(it->is_contraction_tail);
  auto ctx = find_contraction_part_in_trie(it->child_nodes_context, 'p');
  ASSERT_NE(ctx, it->child_nodes_context.end());
  ASSERT_EQ(ctx->ch, 'p');
  EXPECT_TRUE(ctx->is_contraction_tail);
  EXPECT_EQ(ctx->contraction_len, 2u);
  EXPECT_EQ(ctx->weight[0], weights_of(v400, 'a')[0] + 1);
  // x keeps its own weight elsewhere; after p it weighs a + 1.
  EXPECT_EQ(weights_of(uca, 'x'), weights_of(v400, 'x'));
  EXPECT_LT(cmp(cs, "px", "pb"), 0);
  EXPECT_GT(cmp(cs, "qx", "qb"), 0);
}

// ---- before-resets and shift methods ------------------------------------------------------------

TEST_F(UcaTailoring, BeforePrimaryResetPlacesTheShiftBeforeTheReset) {
  CHARSET_INFO *cs = make("&[before 1]b < x");
  ASSERT_FALSE(build(cs));
  const uint16 b = weights_of(v400, 'b')[0];
  const uint16 lni = weights_of(v400, 0xA48C)[0];
  EXPECT_EQ(weights_of(cs->uca, 'x'),
            (std::vector<uint16>{static_cast<uint16>(b - 1), static_cast<uint16>(lni + 1)}));
  EXPECT_GT(cmp(cs, "x", "a"), 0);
  EXPECT_LT(cmp(cs, "x", "b"), 0);

  // With the expand method the last weight moves 0x1000 further.
  cs = make("[shift-after-method expand]&[before 1]b < x");
  ASSERT_FALSE(build(cs));
  EXPECT_EQ(weights_of(cs->uca, 'x'), (std::vector<uint16>{static_cast<uint16>(b - 1),
                                                           static_cast<uint16>(lni + 1 + 0x1000)}));

  // The expand method alone appends the last non-ignorable character to the reset.
  cs = make("[shift-after-method expand]&b < x");
  ASSERT_FALSE(build(cs));
  EXPECT_EQ(weights_of(cs->uca, 'x'), (std::vector<uint16>{b, static_cast<uint16>(lni + 1)}));
}

TEST_F(UcaTailoring, VersionSettingSwitchesTheSourceTable) {
  CHARSET_INFO *cs = make("[version 5.2.0]&a < \\u10400");
  cs->caseinfo = &qo_unicase_default;
  ASSERT_FALSE(build(cs));
  EXPECT_EQ(cs->uca->version, UCA_V520);
  EXPECT_EQ(cs->uca->maxchar, 0x10FFFFu);
  EXPECT_EQ(cs->caseinfo, &qo_unicase_unicode520);
  EXPECT_EQ(weights_of(cs->uca, 0x10400), plus_last(weights_of(&qo_uca_v520, 'a'), 1));
  // A tailored 5.2.0 record from a 5.2.0 collation's own record.
  cs = make("&a < b", &qo_uca_v520);
  ASSERT_FALSE(build(cs));
  EXPECT_EQ(cs->uca->version, UCA_V520);
  EXPECT_EQ(cs->caseinfo, &qo_unicase_unicode520);
}

// ---- errors -------------------------------------------------------------------------------------

TEST_F(UcaTailoring, ErrorsAreReportedWithTheirCodes) {
  struct Case {
    const char *text;
    uint code;
    const char *arg;
  };
  const Case cases[] = {
      {"&a < \\u10000", 88, "u10000"},  // above UCA 4.0.0's table
      {"&\\u10000 < a", 89, "u10000"},
      {"&a < \\uFFFFFFFFFFFF", 88, "u7FFFFFFF"},  // a saturated escape is refused, not wrapped
      {"&a<<<<<b", 85, "Character expected at '<b' for COLLATION : utf8mb4_test_ci"},
      // A before-reset of an ignorable character has no earlier weight to lower.
      {"&[before 1]\\u0300 < x", 86, "U+0300"},
      // "=" right after a reset onto a page without table: no entry to write to.
      {"&a = \\u4E00", 88, "u4E00"},
  };
  for (const Case &c : cases) {
    g_reports = 0;
    CHARSET_INFO *cs = make(c.text);
    EXPECT_TRUE(build(cs)) << c.text;
    EXPECT_EQ(loader_.errcode, c.code) << c.text;
    EXPECT_STREQ(loader_.errarg, c.arg) << c.text;
    EXPECT_EQ(g_reports, 1) << c.text;
    EXPECT_EQ(g_reported_code, c.code) << c.text;
    EXPECT_EQ(g_reported_arg, c.arg) << c.text;
    EXPECT_EQ(cs->uca, &qo_uca_v400) << c.text;  // the collation keeps the built-in record
  }
  // A build that fails after making its trie frees it at once (the leak checker sees it).
  CHARSET_INFO *cs = make("&c < ch &a = \\u4E00");
  EXPECT_TRUE(build(cs));
  EXPECT_EQ(cs->uca, &qo_uca_v400);
}

TEST_F(UcaTailoring, AllocationFailureFailsWithoutReport) {
  for (int budget = 0; budget < 4; budget++) {
    g_once_budget = budget;
    g_reports = 0;
    CHARSET_INFO *cs = make("&c < ch &a < b");
    EXPECT_TRUE(build(cs)) << budget;
    EXPECT_EQ(loader_.errcode, 0u) << budget;
    EXPECT_EQ(g_reports, 0) << budget;
  }
  g_once_budget = -1;
}

TEST_F(UcaTailoring, ShiftOntoAPageWithoutTableGetsItsOwnPage) {
  // A non-zero difference gives the page room: 3 entries per code point, zero-filled.
  CHARSET_INFO *cs = make("&a < \\u4E00");
  ASSERT_EQ(v400->weights[0x4E], nullptr);
  ASSERT_FALSE(build(cs));
  EXPECT_EQ(cs->uca->lengths[0x4E], 3);
  EXPECT_EQ(weights_of(cs->uca, 0x4E00), plus_last(weights_of(v400, 'a'), 1));
}

TEST_F(UcaTailoring, HostileTextsFailOrBuildWithinBounds) {
  // Texts glued from fragments that reach every branch of the parser and the build; run under
  // the address sanitizer this shows that no text writes or reads outside what it owns.
  const char *const kFragments[] = {
      "&",
      "<",
      "<<",
      "<<<",
      "<<<<",
      "=",
      "/",
      "|",
      " ",
      "a",
      "ch",
      "Z",
      "\\u4E00",
      "\\u0300",
      "\\u10000",
      "\\uFFFFFFFFFFF",
      "\\uFFFF",
      "\\u00E4",
      "\\u0000",
      "[before 1]",
      "[before 3]",
      "[first primary ignorable]",
      "[last non-ignorable]",
      "[version 5.2.0]",
      "[shift-after-method expand]",
      "\xC3\xA4",
      "\x01",
      "[",
      "]",
  };
  const size_t n = sizeof(kFragments) / sizeof(kFragments[0]);
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; i++) {
    std::string text = "&a < b ";
    int parts = 1 + static_cast<int>((seed >> 33) % 24);
    for (int j = 0; j < parts; j++) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      text += kFragments[(seed >> 33) % n];
    }
    texts.push_back(text);
  }
  int built = 0;
  for (const std::string &text : texts) {
    CHARSET_INFO *cs = make(text.c_str());
    if (!build(cs)) {
      built++;
      EXPECT_NE(cs->uca, &qo_uca_v400) << text;
    } else {
      EXPECT_EQ(cs->uca, &qo_uca_v400) << text;
    }
  }
  EXPECT_GT(built, 0);
  EXPECT_LT(built, 3000);
}

// ---- UCA 9.0.0 records -------------------------------------------------------------------------

// A small three-level record: page 0 only, with a and b of one CE, c of two CEs, z without entry.
class UcaTailoring900 : public UcaTailoring {
 protected:
  void SetUp() override {
    UcaTailoring::SetUp();
    page_.assign(256 * 7, 0);  // row 0 and two CEs
    set_ce('a', 0, {0x1C47, 0x20, 0x02});
    set_ce('b', 0, {0x1C60, 0x20, 0x02});
    set_ce('c', 0, {0x1C7A, 0x20, 0x02});
    set_ce('c', 1, {0x0000, 0x25, 0x02});
    page_['a'] = page_['b'] = 1;
    page_['c'] = 2;
    pages_[0] = page_.data();
    pages_[1] = pages_[2] = nullptr;
    memset(&uca_, 0, sizeof(uca_));
    uca_.version = UCA_V900;
    uca_.maxchar = 0x2FF;
    uca_.weights = pages_;
    uca_.extra_ce_pri_base = 0x54A4;
    uca_.extra_ce_sec_base = 0x0115;
    uca_.extra_ce_ter_base = 0x0020;
  }
  void set_ce(size_t cp, size_t ce, std::vector<uint16> w) {
    for (size_t l = 0; l < 3; l++) page_[256 * (1 + 3 * ce + l) + cp] = w[l];
  }

  std::vector<uint16> page_;
  uint16 *pages_[3];
  QO_UCA_INFO uca_;
};

// The CEs of a code point of a UCA 9.0.0 record, three weights each.
std::vector<uint16> ces_of(const QO_UCA_INFO *uca, qo_wc_t wc) {
  std::vector<uint16> out;
  const uint16 *page = uca->weights[wc >> 8];
  if (page == nullptr) return out;
  for (size_t i = 0; i < 3u * page[wc & 0xFF]; i++)
    out.push_back(page[256 * (1 + i) + (wc & 0xFF)]);
  return out;
}

TEST_F(UcaTailoring900, ShiftsAppendAnExtraCeWithTheDifferences) {
  struct Case {
    const char *text;
    qo_wc_t shifted;
    std::vector<uint16> ces;
  };
  const Case cases[] = {
      {"&a < x", 'x', {0x1C47, 0x20, 0x02, 0x54A5, 0, 0}},
      {"&a << x", 'x', {0x1C47, 0x20, 0x02, 0, 0x0116, 0}},
      {"&a <<< x", 'x', {0x1C47, 0x20, 0x02, 0, 0, 0x0021}},
      {"&a < b < x", 'x', {0x1C47, 0x20, 0x02, 0x54A6, 0, 0}},
      {"&a = x", 'x', {0x1C47, 0x20, 0x02}},
      {"&c < x", 'x', {0x1C7A, 0x20, 0x02, 0, 0x25, 0x02, 0x54A5, 0, 0}},
      // A before-reset lowers the nearest earlier CE with a weight at its level.
      {"&[before 1]c < x", 'x', {0x1C79, 0x20, 0x02, 0, 0x25, 0x02, 0x54A5, 0, 0}},
      {"&[before 2]c << x", 'x', {0x1C7A, 0x20, 0x02, 0, 0x24, 0x02, 0, 0x0116, 0}},
      {"[shift-after-method expand]&[before 3]c <<< x",
       'x',
       {0x1C7A, 0x20, 0x02, 0, 0x25, 0x01, 0, 0, 0x0031}},
      // A reset of two characters: the page gets room for all eight CEs.
      {"&ab < x", 'x', {0x1C47, 0x20, 0x02, 0x1C60, 0x20, 0x02, 0x54A5, 0, 0}},
  };
  for (const Case &c : cases) {
    CHARSET_INFO *cs = make(c.text, &uca_);
    ASSERT_FALSE(build(cs)) << c.text << ": " << loader_.errarg;
    EXPECT_EQ(cs->uca->version, UCA_V900);
    EXPECT_EQ(ces_of(cs->uca, c.shifted), c.ces) << c.text;
    EXPECT_EQ(ces_of(cs->uca, 'a'), ces_of(&uca_, 'a')) << c.text;  // copied page keeps the rest
    // The lengths were only for the build: neither record keeps them.
    EXPECT_EQ(cs->uca->lengths, nullptr);
    EXPECT_EQ(uca_.lengths, nullptr);
    EXPECT_EQ(cs->uca->extra_ce_pri_base, 0x54A4);
  }
}

TEST_F(UcaTailoring900, ContractionsCarryTheirCeCount) {
  CHARSET_INFO *cs = make("&a < ch", &uca_);
  ASSERT_FALSE(build(cs)) << loader_.errarg;
  const uint16 *w = qo_uca_contraction2_weight(cs->uca->contraction_nodes, 'c', 'h');
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w[24], 2);
  EXPECT_EQ(std::vector<uint16>(w, w + 6), (std::vector<uint16>{0x1C47, 0x20, 0x02, 0x54A5, 0, 0}));
}

TEST_F(UcaTailoring900, BeforeResetWithoutEarlierWeightFails) {
  struct Case {
    const char *text;
    uint code;
  };
  const Case cases[] = {{"&[before 1]z < x", 86},
                        {"&[before 2]z << x", 91},
                        {"&[before 3]z <<< x", 87},
                        {"&[before 1]a = x", 86}};
  for (const Case &c : cases) {
    CHARSET_INFO *cs = make(c.text, &uca_);
    EXPECT_TRUE(build(cs)) << c.text;
    EXPECT_EQ(loader_.errcode, c.code) << c.text;
    EXPECT_STREQ(loader_.errarg, c.text[11] == 'z' ? "U+007A" : "U+0061") << c.text;
    EXPECT_EQ(uca_.lengths, nullptr) << c.text;  // released on failure too
  }
}

// ---- lifecycle ----------------------------------------------------------------------------------

TEST_F(UcaTailoring, UninitDropsTheTrieAndReadyBitAndInitRebuilds) {
  CHARSET_INFO *cs = make("&c < ch");
  ASSERT_FALSE(build(cs));
  cs->state |= QO_CS_READY;
  QO_UCA_INFO *first = cs->uca;
  qo_coll_uninit_uca(cs);
  EXPECT_EQ(first->contraction_nodes, nullptr);
  EXPECT_FALSE(first->have_contractions);
  EXPECT_EQ(cs->state & QO_CS_READY, 0u);
  qo_coll_uninit_uca(cs);  // a second uninit has nothing to do

  ASSERT_FALSE(build(cs));
  EXPECT_NE(cs->uca, first);
  EXPECT_NE(qo_uca_contraction2_weight(cs->uca->contraction_nodes, 'c', 'h'), nullptr);

  // A record without trie (and a built-in one) is left alone.
  CHARSET_INFO *plain = make(nullptr);
  ASSERT_FALSE(build(plain));
  plain->state |= QO_CS_READY;
  qo_coll_uninit_uca(plain);
  EXPECT_NE(plain->state & QO_CS_READY, 0u);
}

}  // namespace

}  // namespace charsets_uca_tailoring_test
