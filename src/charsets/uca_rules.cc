// The tailoring rule lexer and parser. The text comes from outside (definition files), so every
// step is bounded: sequences never grow past their arrays, a "\u" escape too long for an int
// saturates instead of overflowing, and the error message is cut to its buffer.
#include "charsets/uca_rules.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "charsets/uca.h"
#include "charsets/unicode.h"

namespace {

// The lexer reads text as the utf8mb3 general collation does.
inline bool is_hex_digit(uchar c) {
  return ctype_utf8[c + 1] & _QO_X;
}

inline int hex_value(uchar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

inline uchar ascii_lower(uchar c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<uchar>(c + ('a' - 'A')) : c;
}

// An option token matches a keyword when its text, measured from `prev`, begins with it (any
// case). Whitespace in front of the option is part of that text, so it then does not match.
bool lexem_match(const QO_COLL_LEXEM *lexem, const char *keyword) {
  size_t len = static_cast<size_t>(lexem->beg - lexem->prev);
  size_t kwlen = strlen(keyword);
  if (len < kwlen) return false;
  for (size_t i = 0; i < kwlen; i++) {
    if (ascii_lower(static_cast<uchar>(lexem->prev[i])) != static_cast<uchar>(keyword[i])) {
      return false;
    }
  }
  return true;
}

void lexem_init(QO_COLL_LEXEM *lexem, const char *text, const char *text_end) {
  lexem->beg = text;
  lexem->prev = text;
  lexem->end = text_end;
  lexem->diff = 0;
  lexem->code = 0;
  lexem->term = QO_COLL_LEXEM_EOF;
}

size_t wstrnlen(const qo_wc_t *wc, size_t n) {
  size_t i = 0;
  while (i < n && wc[i] != 0) i++;
  return i;
}

// The message every parse failure leaves in the loader: the parser's text (or "Syntax error"),
// where the current token's search started (up to 29 bytes) and the collation's name.
void lexem_print_error(const QO_COLL_LEXEM *lexem, const char *errstr, const char *name,
                       QO_CHARSET_LOADER *loader) {
  char tail[30];
  size_t len = static_cast<size_t>(lexem->end - lexem->prev);
  if (len > sizeof(tail) - 1) len = sizeof(tail) - 1;
  memcpy(tail, lexem->prev, len);
  tail[len] = '\0';
  loader->errcode = QO_COLL_ERR_SYNTAX;
  snprintf(loader->errarg, 190, "%s at '%s' for COLLATION : %s",
           errstr[0] != '\0' ? errstr : "Syntax error", tail, name != nullptr ? name : "");
}

// ---- parser steps -----------------------------------------------------------------------------

inline qo_coll_lexem_num cur_term(const QO_COLL_RULE_PARSER *p) {
  return p->tok[0].term;
}

void parser_scan(QO_COLL_RULE_PARSER *p) {
  p->tok[0] = p->tok[1];
  qo_coll_lexem_next(&p->tok[1]);
}

int parser_expected_error(QO_COLL_RULE_PARSER *p, const char *what) {
  snprintf(p->errstr, sizeof(p->errstr), "%s expected", what);
  return 0;
}

int parser_too_long_error(QO_COLL_RULE_PARSER *p, const char *what) {
  snprintf(p->errstr, sizeof(p->errstr), "%s is too long", what);
  return 0;
}

// Puts wc into the first zero slot of arr[0, limit); false when there is none.
bool wc_append(qo_wc_t *arr, size_t limit, qo_wc_t wc) {
  size_t n = wstrnlen(arr, limit);
  if (n >= limit) return false;
  arr[n] = wc;
  return true;
}

struct Keyword {
  const char *text;
  int value;
};

int parser_scan_setting(QO_COLL_RULE_PARSER *p) {
  QO_COLL_RULES *rules = p->rules;
  const QO_COLL_LEXEM *lexem = &p->tok[0];
  if (lexem_match(lexem, "[version 4.0.0]")) {
    rules->uca = &qo_uca_v400;
  } else if (lexem_match(lexem, "[version 5.2.0]")) {
    rules->uca = &qo_uca_v520;
  } else if (lexem_match(lexem, "[shift-after-method expand]")) {
    rules->shift_after_method = qo_shift_method_expand;
  } else if (lexem_match(lexem, "[shift-after-method simple]")) {
    rules->shift_after_method = qo_shift_method_simple;
  } else {
    return 0;
  }
  parser_scan(p);
  return 1;
}

int parser_scan_settings(QO_COLL_RULE_PARSER *p) {
  while (cur_term(p) == QO_COLL_LEXEM_OPTION) {
    if (!parser_scan_setting(p)) return 0;
  }
  return 1;
}

bool parser_scan_reset_before(QO_COLL_RULE_PARSER *p) {
  static const Keyword kBefore[] = {
      {"[before primary]", 1},  {"[before 1]", 1}, {"[before secondary]", 2},  {"[before 2]", 2},
      {"[before tertiary]", 3}, {"[before 3]", 3}, {"[before quaternary]", 4}, {"[before 4]", 4},
  };
  for (const Keyword &k : kBefore) {
    if (lexem_match(&p->tok[0], k.text)) {
      p->rule.before_level = static_cast<size_t>(k.value);
      parser_scan(p);
      return true;
    }
  }
  return false;
}

// A logical-position option: its code point from the rules' weight record starts the reset.
int parser_scan_logical_position(QO_COLL_RULE_PARSER *p, qo_wc_t *pwc, size_t limit) {
  const QO_UCA_INFO *uca = p->rules->uca;
  const struct {
    const char *text;
    qo_wc_t wc;
  } kPositions[] = {
      {"[first non-ignorable]", uca->first_non_ignorable},
      {"[last non-ignorable]", uca->last_non_ignorable},
      {"[first primary ignorable]", uca->first_primary_ignorable},
      {"[last primary ignorable]", uca->last_primary_ignorable},
      {"[first secondary ignorable]", uca->first_secondary_ignorable},
      {"[last secondary ignorable]", uca->last_secondary_ignorable},
      {"[first tertiary ignorable]", uca->first_tertiary_ignorable},
      {"[last tertiary ignorable]", uca->last_tertiary_ignorable},
      {"[first trailing]", uca->first_trailing},
      {"[last trailing]", uca->last_trailing},
      {"[first variable]", uca->first_variable},
      {"[last variable]", uca->last_variable},
  };
  for (const auto &pos : kPositions) {
    if (lexem_match(&p->tok[0], pos.text)) {
      if (!wc_append(pwc, limit, pos.wc)) return parser_too_long_error(p, "Logical position");
      parser_scan(p);
      return 1;
    }
  }
  return 0;
}

int parser_scan_reset_sequence(QO_COLL_RULE_PARSER *p) {
  memset(&p->rule, 0, sizeof(p->rule));
  if (cur_term(p) == QO_COLL_LEXEM_OPTION) parser_scan_reset_before(p);
  if (cur_term(p) == QO_COLL_LEXEM_OPTION) {
    if (!parser_scan_logical_position(p, p->rule.base, QO_UCA_MAX_EXPANSION)) return 0;
  } else if (!qo_coll_parser_scan_character_list(p, p->rule.base, QO_UCA_MAX_EXPANSION,
                                                 "Expansion")) {
    return 0;
  }
  // In the legacy tables a primary before-reset or the expand method places the shifts after
  // the reset's own weights by extending the reset with the last non-ignorable character.
  const QO_UCA_INFO *uca = p->rules->uca;
  if ((p->rules->shift_after_method == qo_shift_method_expand || p->rule.before_level == 1) &&
      (uca->version == UCA_V400 || uca->version == UCA_V520)) {
    if (!wc_append(p->rule.base, QO_UCA_MAX_EXPANSION, uca->last_non_ignorable)) {
      return parser_too_long_error(p, "Expansion");
    }
  }
  return 1;
}

int parser_scan_rule(QO_COLL_RULE_PARSER *p) {
  parser_scan(p);  // past "&"
  if (!parser_scan_reset_sequence(p)) return 0;
  if (cur_term(p) != QO_COLL_LEXEM_SHIFT) return parser_expected_error(p, "Shift");
  while (cur_term(p) == QO_COLL_LEXEM_SHIFT) {
    qo_coll_rule_shift_at_level(&p->rule, p->tok[0].diff);
    parser_scan(p);
    if (!qo_coll_parser_scan_shift_sequence(p)) return 0;
  }
  return 1;
}

int parser_scan_rules(QO_COLL_RULE_PARSER *p) {
  while (cur_term(p) == QO_COLL_LEXEM_RESET) {
    if (!parser_scan_rule(p)) return 0;
  }
  if (cur_term(p) != QO_COLL_LEXEM_EOF) return parser_expected_error(p, "EOF");
  return 1;
}

void parser_init(QO_COLL_RULE_PARSER *p, QO_COLL_RULES *rules, const char *text,
                 const char *text_end) {
  memset(p, 0, sizeof(*p));
  p->rules = rules;
  lexem_init(&p->tok[0], text, text_end);
  qo_coll_lexem_next(&p->tok[0]);
  p->tok[1] = p->tok[0];
  qo_coll_lexem_next(&p->tok[1]);
}

}  // namespace

// ---- lexer --------------------------------------------------------------------------------------

qo_coll_lexem_num qo_coll_lexem_next(QO_COLL_LEXEM *lexem) {
  const char *beg = lexem->beg;
  const char *end = lexem->end;
  qo_coll_lexem_num rc;
  lexem->prev = beg;

  while (beg < end && (*beg == ' ' || *beg == '\t' || *beg == '\r' || *beg == '\n')) beg++;
  if (beg >= end) {
    rc = QO_COLL_LEXEM_EOF;
    goto done;
  }

  switch (*beg) {
    case '[': {
      int nbrackets = 0;
      for (; beg < end; beg++) {
        if (*beg == '[') {
          nbrackets++;
        } else if (*beg == ']' && --nbrackets == 0) {
          beg++;
          rc = QO_COLL_LEXEM_OPTION;
          goto done;
        }
      }
      rc = QO_COLL_LEXEM_ERROR;  // unclosed option: beg is the end of the text
      goto done;
    }
    case '&':
      beg++;
      rc = QO_COLL_LEXEM_RESET;
      goto done;
    case '/':
      beg++;
      rc = QO_COLL_LEXEM_EXTEND;
      goto done;
    case '|':
      beg++;
      rc = QO_COLL_LEXEM_CONTEXT;
      goto done;
    case '=':
      beg++;
      lexem->diff = 0;
      rc = QO_COLL_LEXEM_SHIFT;
      goto done;
    case '<':
      lexem->diff = 0;
      for (; beg < end && *beg == '<' && lexem->diff < 4; beg++) lexem->diff++;
      rc = QO_COLL_LEXEM_SHIFT;
      goto done;
    default:
      break;
  }

  if (*beg == '\\' && beg + 2 < end && beg[1] == 'u' && is_hex_digit(static_cast<uchar>(beg[2]))) {
    // Any number of digits; a value too large for an int stays at INT_MAX (then refused as
    // above every weight table) instead of wrapping into a negative code.
    long long code = 0;
    for (beg += 2; beg < end && is_hex_digit(static_cast<uchar>(*beg)); beg++) {
      code = code * 16 + hex_value(static_cast<uchar>(*beg));
      if (code > INT_MAX) code = INT_MAX;
    }
    lexem->code = static_cast<int>(code);
    rc = QO_COLL_LEXEM_CHAR;
    goto done;
  }

  {
    uchar c = static_cast<uchar>(*beg);
    if (c >= 0x21 && c <= 0x7E) {
      lexem->code = c;
      beg++;
      rc = QO_COLL_LEXEM_CHAR;
      goto done;
    }
    if (c >= 0x80) {
      qo_wc_t wc;
      int cnt = qo_mb_wc_utf8_thunk(&qo_charset_utf8_general_ci, &wc,
                                    reinterpret_cast<const uchar *>(beg),
                                    reinterpret_cast<const uchar *>(end));
      if (cnt > 0) {
        lexem->code = static_cast<int>(wc);
        beg += cnt;
        rc = QO_COLL_LEXEM_CHAR;
        goto done;
      }
    }
    // Control bytes and undecodable sequences: beg stays at the offending byte.
    rc = QO_COLL_LEXEM_ERROR;
  }

done:
  lexem->beg = beg;
  lexem->term = rc;
  return rc;
}

// ---- rule list ----------------------------------------------------------------------------------

int qo_coll_rules_add(QO_COLL_RULES *rules, const QO_COLL_RULE *rule) {
  if (rules->nrules >= rules->mrules) {
    size_t mrules = rules->nrules + 129;
    void *grown = rules->loader->mem_realloc(rules->rule, mrules * sizeof(QO_COLL_RULE));
    // On failure the old array stays with the list, so the caller can still release it.
    if (grown == nullptr) return -1;
    rules->rule = static_cast<QO_COLL_RULE *>(grown);
    rules->mrules = mrules;
  }
  rules->rule[rules->nrules++] = *rule;
  return 0;
}

void qo_coll_rule_shift_at_level(QO_COLL_RULE *rule, int level) {
  switch (level) {
    case 1:
      rule->diff[0]++;
      rule->diff[1] = rule->diff[2] = rule->diff[3] = 0;
      break;
    case 2:
      rule->diff[1]++;
      rule->diff[2] = rule->diff[3] = 0;
      break;
    case 3:
      rule->diff[2]++;
      rule->diff[3] = 0;
      break;
    case 4:
      rule->diff[3]++;
      break;
    default:
      break;
  }
}

// ---- parser -------------------------------------------------------------------------------------

int qo_coll_parser_scan_character_list(QO_COLL_RULE_PARSER *parser, qo_wc_t *wc, size_t limit,
                                       const char *name) {
  if (cur_term(parser) != QO_COLL_LEXEM_CHAR) return parser_expected_error(parser, "Character");
  for (; cur_term(parser) == QO_COLL_LEXEM_CHAR; parser_scan(parser)) {
    // The code is a signed int widened to a code point; saturation keeps it non-negative.
    if (!wc_append(wc, limit, static_cast<qo_wc_t>(parser->tok[0].code))) {
      return parser_too_long_error(parser, name);
    }
  }
  return 1;
}

int qo_coll_parser_scan_shift_sequence(QO_COLL_RULE_PARSER *parser) {
  QO_COLL_RULE *rule = &parser->rule;
  memset(rule->curr, 0, sizeof(rule->curr));
  if (!qo_coll_parser_scan_character_list(parser, rule->curr, QO_UCA_MAX_CONTRACTION,
                                          "Contraction")) {
    return 0;
  }
  // An expansion or context belongs to this shift only; curr and diff carry over.
  QO_COLL_RULE kept = *rule;

  if (cur_term(parser) == QO_COLL_LEXEM_EXTEND) {
    parser_scan(parser);
    if (!qo_coll_parser_scan_character_list(parser, rule->base, QO_UCA_MAX_EXPANSION,
                                            "Expansion")) {
      return 0;
    }
  } else if (cur_term(parser) == QO_COLL_LEXEM_CONTEXT) {
    parser_scan(parser);
    rule->with_context = true;
    if (!qo_coll_parser_scan_character_list(parser, rule->curr + 1, QO_UCA_MAX_CONTRACTION - 1,
                                            "context")) {
      return 0;
    }
    if (cur_term(parser) == QO_COLL_LEXEM_EXTEND) {
      parser_scan(parser);
      size_t nbase = wstrnlen(rule->base, QO_UCA_MAX_EXPANSION);
      if (!qo_coll_parser_scan_character_list(parser, rule->base + nbase,
                                              QO_UCA_MAX_EXPANSION - nbase, "Expansion")) {
        return 0;
      }
    }
  }

  if (qo_coll_rules_add(parser->rules, rule)) return 0;
  *rule = kept;
  return 1;
}

int qo_coll_rule_parse(QO_COLL_RULES *rules, const char *text, const char *text_end,
                       const char *collation_name) {
  QO_COLL_RULE_PARSER parser;
  parser_init(&parser, rules, text, text_end);
  if (!parser_scan_settings(&parser) || !parser_scan_rules(&parser)) {
    lexem_print_error(&parser.tok[0], parser.errstr, collation_name, rules->loader);
    return 1;
  }
  return 0;
}
