// The tailoring rule lexer and parser: tokens, the rule records and their carried-over
// differences, options and logical positions, every error text with the place it shows, and
// the bounds that hold for hostile texts.
#include "charsets/uca_rules.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace charsets_uca_rules_test {

namespace {

// ---- a loader over the C heap whose realloc can be made to fail --------------------------------

int g_realloc_budget = -1;  // < 0: unlimited

void *test_realloc(void *p, size_t n) {
  if (g_realloc_budget == 0) return nullptr;
  if (g_realloc_budget > 0) g_realloc_budget--;
  return realloc(p, n);
}

QO_CHARSET_LOADER make_loader() {
  QO_CHARSET_LOADER loader;
  memset(&loader, 0, sizeof(loader));
  loader.once_alloc = malloc;
  loader.mem_malloc = malloc;
  loader.mem_realloc = test_realloc;
  loader.mem_free = free;
  return loader;
}

struct Parsed {
  int rc = 0;
  uint errcode = 0;
  std::string errarg;
  std::vector<QO_COLL_RULE> rules;
  QO_UCA_INFO *uca = nullptr;
  qo_coll_shift_method method = qo_shift_method_simple;
};

Parsed parse(const std::string &text, const char *name = "test_ci") {
  QO_CHARSET_LOADER loader = make_loader();
  QO_COLL_RULES rules;
  memset(&rules, 0, sizeof(rules));
  rules.uca = &qo_uca_v400;
  rules.loader = &loader;
  Parsed out;
  out.rc = qo_coll_rule_parse(&rules, text.data(), text.data() + text.size(), name);
  out.errcode = loader.errcode;
  out.errarg = loader.errarg;
  out.rules.assign(rules.rule, rules.rule + rules.nrules);
  out.uca = rules.uca;
  out.method = rules.shift_after_method;
  free(rules.rule);
  return out;
}

std::vector<qo_wc_t> seq(const qo_wc_t *wc, size_t n) {
  std::vector<qo_wc_t> v;
  for (size_t i = 0; i < n && wc[i] != 0; i++) v.push_back(wc[i]);
  return v;
}
std::vector<qo_wc_t> base_of(const QO_COLL_RULE &r) {
  return seq(r.base, 6);
}
std::vector<qo_wc_t> curr_of(const QO_COLL_RULE &r) {
  return seq(r.curr, 6);
}
std::vector<int> diff_of(const QO_COLL_RULE &r) {
  return {r.diff[0], r.diff[1], r.diff[2], r.diff[3]};
}

// ---- lexer --------------------------------------------------------------------------------------

struct Tok {
  qo_coll_lexem_num term;
  int value;  // diff of a shift, code of a character, else 0
};

std::vector<Tok> lex(const std::string &text, size_t max_tokens = 32) {
  QO_COLL_LEXEM l;
  memset(&l, 0, sizeof(l));
  l.beg = text.data();
  l.end = text.data() + text.size();
  std::vector<Tok> out;
  while (out.size() < max_tokens) {
    qo_coll_lexem_num t = qo_coll_lexem_next(&l);
    int v = t == QO_COLL_LEXEM_SHIFT ? l.diff : t == QO_COLL_LEXEM_CHAR ? l.code : 0;
    out.push_back({t, v});
    if (t == QO_COLL_LEXEM_EOF || t == QO_COLL_LEXEM_ERROR) break;
  }
  return out;
}

constexpr auto EOF_ = QO_COLL_LEXEM_EOF;
constexpr auto SHIFT = QO_COLL_LEXEM_SHIFT;
constexpr auto RESET = QO_COLL_LEXEM_RESET;
constexpr auto CHAR = QO_COLL_LEXEM_CHAR;
constexpr auto ERROR = QO_COLL_LEXEM_ERROR;
constexpr auto OPTION = QO_COLL_LEXEM_OPTION;
constexpr auto EXTEND = QO_COLL_LEXEM_EXTEND;
constexpr auto CONTEXT = QO_COLL_LEXEM_CONTEXT;

TEST(UcaRulesLexer, TokenTable) {
  struct Case {
    std::string text;
    std::vector<Tok> tokens;
  };
  const Case cases[] = {
      // A fifth "<" starts the next shift token.
      {"&a<<<<<b", {{RESET, 0}, {CHAR, 'a'}, {SHIFT, 4}, {SHIFT, 1}, {CHAR, 'b'}, {EOF_, 0}}},
      {" = / | ", {{SHIFT, 0}, {EXTEND, 0}, {CONTEXT, 0}, {EOF_, 0}}},
      {"\t\r\n<<<", {{SHIFT, 3}, {EOF_, 0}}},
      {"\\u00E4\\u00e5x", {{CHAR, 0xE4}, {CHAR, 0xE5}, {CHAR, 'x'}, {EOF_, 0}}},
      {"\\u1D371", {{CHAR, 0x1D371}, {EOF_, 0}}},
      // Capital U and a backslash without a hex digit after "u" are plain characters.
      {"\\U00E4",
       {{CHAR, '\\'}, {CHAR, 'U'}, {CHAR, '0'}, {CHAR, '0'}, {CHAR, 'E'}, {CHAR, '4'}, {EOF_, 0}}},
      {"\\u", {{CHAR, '\\'}, {CHAR, 'u'}, {EOF_, 0}}},
      {"\\ug", {{CHAR, '\\'}, {CHAR, 'u'}, {CHAR, 'g'}, {EOF_, 0}}},
      // An escape too long for an int saturates instead of wrapping negative.
      {"\\uFFFFFFFFFFFFFFFF", {{CHAR, INT_MAX}, {EOF_, 0}}},
      {"\\u80000000", {{CHAR, INT_MAX}, {EOF_, 0}}},
      {"\\u7FFFFFFF", {{CHAR, INT_MAX}, {EOF_, 0}}},
      // Nested brackets belong to one option; "]" alone is a character.
      {"[a [b] c]x]", {{OPTION, 0}, {CHAR, 'x'}, {CHAR, ']'}, {EOF_, 0}}},
      {"[version 4.0.0", {{ERROR, 0}}},
      // UTF-8 text decodes as utf8mb3; a cut or four-byte sequence is an error.
      {"\xC3\xA9\xE4\xB8\x80", {{CHAR, 0xE9}, {CHAR, 0x4E00}, {EOF_, 0}}},
      {"a\xC3", {{CHAR, 'a'}, {ERROR, 0}}},
      {"\xF0\x90\x80\x80", {{ERROR, 0}}},
      {"a\x01", {{CHAR, 'a'}, {ERROR, 0}}},
      {"\x7F", {{ERROR, 0}}},
      {std::string("\0", 1), {{ERROR, 0}}},
      {"", {{EOF_, 0}}},
  };
  for (const Case &c : cases) {
    std::vector<Tok> got = lex(c.text);
    ASSERT_EQ(got.size(), c.tokens.size()) << "text: " << c.text;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].term, c.tokens[i].term) << "text: " << c.text << " token " << i;
      EXPECT_EQ(got[i].value, c.tokens[i].value) << "text: " << c.text << " token " << i;
    }
  }
}

TEST(UcaRulesLexer, PositionsOfTokensAndErrors) {
  const std::string text = "  &  [x]y\x01";
  QO_COLL_LEXEM l;
  memset(&l, 0, sizeof(l));
  l.beg = text.data();
  l.end = text.data() + text.size();
  ASSERT_EQ(qo_coll_lexem_next(&l), RESET);
  EXPECT_EQ(l.prev, text.data());  // the search start, whitespace included
  EXPECT_EQ(l.beg, text.data() + 3);
  ASSERT_EQ(qo_coll_lexem_next(&l), OPTION);
  EXPECT_EQ(l.prev, text.data() + 3);
  EXPECT_EQ(l.beg, text.data() + 8);
  ASSERT_EQ(qo_coll_lexem_next(&l), CHAR);
  // A control byte is an error that does not move past the byte.
  ASSERT_EQ(qo_coll_lexem_next(&l), ERROR);
  EXPECT_EQ(l.beg, text.data() + 9);
  ASSERT_EQ(qo_coll_lexem_next(&l), ERROR);
  EXPECT_EQ(l.beg, text.data() + 9);

  // An unclosed option consumes the rest of the text.
  const std::string open = "[abc";
  l.beg = open.data();
  l.end = open.data() + open.size();
  ASSERT_EQ(qo_coll_lexem_next(&l), ERROR);
  EXPECT_EQ(l.beg, l.end);
}

// ---- parser: rules
// --------------------------------------------------------------------------------

TEST(UcaRulesParser, ResetAndShiftSequences) {
  Parsed p = parse("&\\u00E4 < \\u00E5");
  ASSERT_EQ(p.rc, 0) << p.errarg;
  ASSERT_EQ(p.rules.size(), 1u);
  EXPECT_EQ(base_of(p.rules[0]), (std::vector<qo_wc_t>{0xE4}));
  EXPECT_EQ(curr_of(p.rules[0]), (std::vector<qo_wc_t>{0xE5}));
  EXPECT_EQ(diff_of(p.rules[0]), (std::vector<int>{1, 0, 0, 0}));
  EXPECT_EQ(p.rules[0].before_level, 0u);
  EXPECT_FALSE(p.rules[0].with_context);

  // Resets and contractions of up to six characters; a second reset starts afresh.
  p = parse("&abcdef < uvwxyz &c << ch");
  ASSERT_EQ(p.rc, 0) << p.errarg;
  ASSERT_EQ(p.rules.size(), 2u);
  EXPECT_EQ(base_of(p.rules[0]), (std::vector<qo_wc_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
  EXPECT_EQ(curr_of(p.rules[0]), (std::vector<qo_wc_t>{'u', 'v', 'w', 'x', 'y', 'z'}));
  EXPECT_EQ(base_of(p.rules[1]), (std::vector<qo_wc_t>{'c'}));
  EXPECT_EQ(curr_of(p.rules[1]), (std::vector<qo_wc_t>{'c', 'h'}));
  EXPECT_EQ(diff_of(p.rules[1]), (std::vector<int>{0, 1, 0, 0}));
}

TEST(UcaRulesParser, DifferencesCarryOverFromShiftToShift) {
  struct Case {
    const char *text;
    std::vector<std::vector<int>> diffs;
  };
  const Case cases[] = {
      {"&a < b < c", {{1, 0, 0, 0}, {2, 0, 0, 0}}},
      {"&a < b << c", {{1, 0, 0, 0}, {1, 1, 0, 0}}},
      {"&a << b < c", {{0, 1, 0, 0}, {1, 0, 0, 0}}},  // a primary step clears the lower levels
      {"&a < b = c", {{1, 0, 0, 0}, {1, 0, 0, 0}}},   // "=" repeats the previous difference
      {"&a = b", {{0, 0, 0, 0}}},
      {"&a <<< b <<<< c <<<< d << e", {{0, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 1, 2}, {0, 1, 0, 0}}},
      {"&a < b &c < d", {{1, 0, 0, 0}, {1, 0, 0, 0}}},
  };
  for (const Case &c : cases) {
    Parsed p = parse(c.text);
    ASSERT_EQ(p.rc, 0) << c.text << ": " << p.errarg;
    ASSERT_EQ(p.rules.size(), c.diffs.size()) << c.text;
    for (size_t i = 0; i < p.rules.size(); i++) {
      EXPECT_EQ(diff_of(p.rules[i]), c.diffs[i]) << c.text << " rule " << i;
    }
  }
}

TEST(UcaRulesParser, ShiftAtLevelTable) {
  struct Case {
    int level;
    std::vector<int> after;
  };
  const Case cases[] = {{0, {5, 6, 7, 8}}, {1, {6, 0, 0, 0}}, {2, {5, 7, 0, 0}},
                        {3, {5, 6, 8, 0}}, {4, {5, 6, 7, 9}}, {5, {5, 6, 7, 8}}};
  for (const Case &c : cases) {
    QO_COLL_RULE r;
    memset(&r, 0, sizeof(r));
    r.diff[0] = 5, r.diff[1] = 6, r.diff[2] = 7, r.diff[3] = 8;
    qo_coll_rule_shift_at_level(&r, c.level);
    EXPECT_EQ(diff_of(r), c.after) << "level " << c.level;
  }
}

TEST(UcaRulesParser, ExpansionAndContextBelongToOneShift) {
  Parsed p = parse("&a < b / cd < e");
  ASSERT_EQ(p.rc, 0) << p.errarg;
  ASSERT_EQ(p.rules.size(), 2u);
  EXPECT_EQ(base_of(p.rules[0]), (std::vector<qo_wc_t>{'a', 'c', 'd'}));
  EXPECT_EQ(base_of(p.rules[1]), (std::vector<qo_wc_t>{'a'}));
  EXPECT_EQ(diff_of(p.rules[1]), (std::vector<int>{2, 0, 0, 0}));

  // Context: the preceding character first; the context and its expansion do not carry over.
  p = parse("&a < p|x / y < z");
  ASSERT_EQ(p.rc, 0) << p.errarg;
  ASSERT_EQ(p.rules.size(), 2u);
  EXPECT_EQ(curr_of(p.rules[0]), (std::vector<qo_wc_t>{'p', 'x'}));
  EXPECT_TRUE(p.rules[0].with_context);
  EXPECT_EQ(base_of(p.rules[0]), (std::vector<qo_wc_t>{'a', 'y'}));
  EXPECT_EQ(curr_of(p.rules[1]), (std::vector<qo_wc_t>{'z'}));
  EXPECT_FALSE(p.rules[1].with_context);
  EXPECT_EQ(base_of(p.rules[1]), (std::vector<qo_wc_t>{'a'}));

  // An expansion fills the reset up to six characters in all.
  p = parse("&abc < x / def");
  ASSERT_EQ(p.rc, 0) << p.errarg;
  EXPECT_EQ(base_of(p.rules[0]), (std::vector<qo_wc_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
}

TEST(UcaRulesParser, SettingsBeforeOptionsAndLogicalPositions) {
  // A primary before-reset appends the last non-ignorable character of the legacy table.
  Parsed p = parse("&[before 1]a < b");
  ASSERT_EQ(p.rc, 0) << p.errarg;
  ASSERT_EQ(p.rules.size(), 1u);
  EXPECT_EQ(p.rules[0].before_level, 1u);
  EXPECT_EQ(base_of(p.rules[0]), (std::vector<qo_wc_t>{'a', 0xA48C}));

  struct Case {
    const char *text;
    size_t before_level;
    std::vector<qo_wc_t> base;
  };
  const Case cases[] = {
      {"&[before primary]a < b", 1, {'a', 0xA48C}},
      {"&[BEFORE 2]a < b", 2, {'a'}},
      {"&[before secondary]a < b", 2, {'a'}},
      {"&[before tertiary]a < b", 3, {'a'}},
      {"&[before 3]a < b", 3, {'a'}},
      {"&[before quaternary]a < b", 4, {'a'}},
      {"&[before 4]a < b", 4, {'a'}},
      {"&[last non-ignorable] < b", 0, {0xA48C}},
      {"&[first non-ignorable] < b", 0, {0x9}},
      {"&[first primary ignorable] < b", 0, {0x332}},
      {"&[last primary ignorable] < b", 0, {0x20EA}},
      {"&[last secondary ignorable] < b", 0, {0xFE73}},
      {"&[last tertiary ignorable] < b", 0, {0xFE73}},
      {"&[first variable] < b", 0, {0x9}},
      {"&[last variable] < b", 0, {0x2183}},
      {"&[first trailing] < b", 0, {}},  // position 0: an empty reset
      {"&[before 1][last variable] < b", 1, {0x2183, 0xA48C}},
      {"[shift-after-method expand]&a < b", 0, {'a', 0xA48C}},
      {"[shift-after-method expand][shift-after-method simple]&a < b", 0, {'a'}},
      {"[version 5.2.0]&[last non-ignorable] < b", 0, {0x1342E}},
      {"[version 5.2.0]&[before 1]a < b", 1, {'a', 0x1342E}},
  };
  for (const Case &c : cases) {
    p = parse(c.text);
    ASSERT_EQ(p.rc, 0) << c.text << ": " << p.errarg;
    ASSERT_EQ(p.rules.size(), 1u) << c.text;
    EXPECT_EQ(p.rules[0].before_level, c.before_level) << c.text;
    EXPECT_EQ(base_of(p.rules[0]), c.base) << c.text;
  }

  EXPECT_EQ(parse("[version 5.2.0]").uca, &qo_uca_v520);
  EXPECT_EQ(parse("[version 5.2.0][version 4.0.0]").uca, &qo_uca_v400);
  EXPECT_EQ(parse("[shift-after-method expand]").method, qo_shift_method_expand);
}

TEST(UcaRulesParser, EmptyTextsGiveNoRules) {
  for (const char *text : {"", " \t\r\n", "[version 4.0.0]"}) {
    Parsed p = parse(text);
    EXPECT_EQ(p.rc, 0) << text;
    EXPECT_TRUE(p.rules.empty()) << text;
    EXPECT_EQ(p.errcode, 0u) << text;
  }
}

// ---- parser: errors
// -------------------------------------------------------------------------------

TEST(UcaRulesParser, ErrorMessages) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      // The first shift token has diff 4; the fifth "<" stands where a character should.
      {"&a<<<<<b", "Character expected at '<b' for COLLATION : test_ci"},
      // Whitespace in front of an option hides it; the shown text starts at the search start.
      {"& [before 1]a < b", "Syntax error at ' [before 1]a < b' for COLLATION : test_ci"},
      {"&a < b [before 1]", "EOF expected at ' [before 1]' for COLLATION : test_ci"},
      {"&abcdefg < x", "Expansion is too long at 'g < x' for COLLATION : test_ci"},
      {"&a < bcdefgh", "Contraction is too long at 'h' for COLLATION : test_ci"},
      {"& a < b|cdefgh", "context is too long at 'h' for COLLATION : test_ci"},
      {"&abcd < x / efg", "Expansion is too long at 'g' for COLLATION : test_ci"},
      {"&abcd < p|x / efg", "Expansion is too long at 'g' for COLLATION : test_ci"},
      {"&[before 1]abcdef < x", "Expansion is too long at ' < x' for COLLATION : test_ci"},
      {"&a b", "Shift expected at '' for COLLATION : test_ci"},  // "a b" is a two-character reset
      {"&a", "Shift expected at '' for COLLATION : test_ci"},
      {"&", "Character expected at '' for COLLATION : test_ci"},
      {"&a < b /", "Character expected at '' for COLLATION : test_ci"},
      {"&a < b |", "Character expected at '' for COLLATION : test_ci"},
      {"&a < \x01", "Character expected at ' \x01' for COLLATION : test_ci"},
      {"&a < b\xC3", "EOF expected at '\xC3' for COLLATION : test_ci"},
      {"a < b", "EOF expected at 'a < b' for COLLATION : test_ci"},
      {"[version 4.0.0", "EOF expected at '[version 4.0.0' for COLLATION : test_ci"},
      {"[unknown]&a<b", "Syntax error at '[unknown]&a<b' for COLLATION : test_ci"},
      {" [version 5.2.0]", "Syntax error at ' [version 5.2.0]' for COLLATION : test_ci"},
      {"&[first bogus] < b", "Syntax error at '[first bogus] < b' for COLLATION : test_ci"},
      // The shown text is cut to 29 bytes.
      {"&a < b [c23456789012345678901234567890]",
       "EOF expected at ' [c23456789012345678901234567' for COLLATION : test_ci"},
  };
  for (const Case &c : cases) {
    Parsed p = parse(c.text);
    EXPECT_NE(p.rc, 0) << c.text;
    EXPECT_EQ(p.errcode, 85u) << c.text;
    EXPECT_EQ(p.errarg, c.message) << c.text;
  }
}

TEST(UcaRulesParser, MessageFitsTheLoaderBuffer) {
  std::string name(400, 'n');
  Parsed p = parse("&a<<<<<b", name.c_str());
  EXPECT_EQ(p.errcode, 85u);
  EXPECT_EQ(p.errarg.size(), 189u);
  EXPECT_EQ(p.errarg.substr(0, 50), "Character expected at '<b' for COLLATION : nnnnnnn");
}

TEST(UcaRulesParser, SaturatedEscapeIsKeptNonNegative) {
  Parsed p = parse("&\\uFFFFFFFFFFFF < \\u110000");
  ASSERT_EQ(p.rc, 0) << p.errarg;
  ASSERT_EQ(p.rules.size(), 1u);
  EXPECT_EQ(p.rules[0].base[0], static_cast<qo_wc_t>(INT_MAX));
  EXPECT_EQ(p.rules[0].curr[0], 0x110000u);
}

// ---- the rule list
// --------------------------------------------------------------------------------

TEST(UcaRulesList, GrowsInStepsAndFailsCleanly) {
  std::string text = "&a";
  for (int i = 0; i < 300; i++) text += " < x";
  Parsed p = parse(text);
  ASSERT_EQ(p.rc, 0) << p.errarg;
  ASSERT_EQ(p.rules.size(), 300u);
  EXPECT_EQ(p.rules[299].diff[0], 300);

  // The array grows to nrules + 129 records at a time.
  QO_CHARSET_LOADER loader = make_loader();
  QO_COLL_RULES rules;
  memset(&rules, 0, sizeof(rules));
  rules.loader = &loader;
  QO_COLL_RULE r;
  memset(&r, 0, sizeof(r));
  ASSERT_EQ(qo_coll_rules_add(&rules, &r), 0);
  EXPECT_EQ(rules.mrules, 129u);
  for (int i = 1; i < 130; i++) ASSERT_EQ(qo_coll_rules_add(&rules, &r), 0);
  EXPECT_EQ(rules.nrules, 130u);
  EXPECT_EQ(rules.mrules, 129u + 129u);

  // A failed growth returns -1 and keeps the entries there are.
  g_realloc_budget = 0;
  rules.nrules = rules.mrules;
  EXPECT_EQ(qo_coll_rules_add(&rules, &r), -1);
  EXPECT_EQ(rules.nrules, rules.mrules);
  EXPECT_NE(rules.rule, nullptr);
  g_realloc_budget = -1;
  free(rules.rule);

  // Inside a parse the failure ends it with "Syntax error".
  g_realloc_budget = 1;
  p = parse(text);
  g_realloc_budget = -1;
  EXPECT_NE(p.rc, 0);
  EXPECT_EQ(p.errcode, 85u);
  EXPECT_EQ(p.errarg.rfind("Syntax error at '", 0), 0u) << p.errarg;
  EXPECT_EQ(p.rules.size(), 129u);
}

}  // namespace

}  // namespace charsets_uca_rules_test
