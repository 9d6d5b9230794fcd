// The tailoring rule language of the UCA collations (ICU/LDML rule syntax): the lexer, the
// recursive-descent parser and the rule list it fills.
//
// Ownership and threads: a QO_COLL_RULES list owns its `rule` array, which grows through the
// loader's mem_realloc and is released by the caller with the loader's mem_free. The parser keeps
// no state of its own outside the structures handed to it, so it is reentrant; the tailoring step
// runs it under THR_LOCK_charset.
//
// Invariants: a sequence (`base`, `curr`) holds at most 6 code points and ends at the first 0;
// the parser never writes past either array, whatever the text.
#pragma once

#include <cstddef>

#include "charsets/charset_info.h"
#include "charsets/uca.h"
// Kept for the files that reach the built-in records through this header.
#include "charsets/uca_records.h"

// ---- tokens -------------------------------------------------------------------------------------

enum qo_coll_lexem_num {
  QO_COLL_LEXEM_EOF = 0,
  QO_COLL_LEXEM_SHIFT = 1,
  QO_COLL_LEXEM_RESET = 4,
  QO_COLL_LEXEM_CHAR = 5,
  QO_COLL_LEXEM_ERROR = 6,
  QO_COLL_LEXEM_OPTION = 7,
  QO_COLL_LEXEM_EXTEND = 8,
  QO_COLL_LEXEM_CONTEXT = 9
};

// The lexer state and the last token read.
struct QO_COLL_LEXEM {
  qo_coll_lexem_num term;  // kind of the token
  const char *beg;         // where the next token search starts (just after this token)
  const char *end;         // end of the text
  const char *prev;        // where this token's search started (its leading whitespace included)
  int diff;                // shift tokens: 0 for "=", 1 to 4 for "<" to "<<<<"
  int code;                // character tokens: the code point
};

// ---- rules --------------------------------------------------------------------------------------

// Longest reset (with its expansion), in code points; the longest shifted sequence is
// QO_UCA_MAX_CONTRACTION.
#define QO_UCA_MAX_EXPANSION 6

// One rule: `curr` lies `diff` after `base` at each level.
struct QO_COLL_RULE {
  qo_wc_t base[QO_UCA_MAX_EXPANSION];    // the reset, then an expansion's characters
  qo_wc_t curr[QO_UCA_MAX_CONTRACTION];  // the shifted character or contraction; with a context,
                                         // the preceding character first
  int diff[4];                           // primary, secondary, tertiary, quaternary distance
  size_t before_level;                   // 0, or 1 to 4 after a "[before n]" reset option
  bool with_context;                     // the shift was written with "|"
};

enum qo_coll_shift_method { qo_shift_method_simple = 0, qo_shift_method_expand = 1 };

struct QO_COLL_RULES {
  QO_UCA_INFO *uca;  // the weights the rules refer to; a version setting replaces it
  size_t nrules;
  size_t mrules;  // entries allocated in `rule`
  QO_COLL_RULE *rule;
  QO_CHARSET_LOADER *loader;  // mem_realloc grows `rule`, mem_free releases it
  qo_coll_shift_method shift_after_method;
};

struct QO_COLL_RULE_PARSER {
  QO_COLL_LEXEM tok[2];  // the current token and one of look-ahead
  QO_COLL_RULE rule;     // the rule being built
  QO_COLL_RULES *rules;
  char errstr[128];  // the parser's own error text; empty when it failed without one
};

// Loader error codes of the parser and of the tailoring step.
#define QO_COLL_ERR_SYNTAX 85
#define QO_COLL_ERR_RESET_BEFORE_PRIMARY 86
#define QO_COLL_ERR_RESET_BEFORE_TERTIARY 87
#define QO_COLL_ERR_SHIFT_OUT_OF_RANGE 88
#define QO_COLL_ERR_RESET_OUT_OF_RANGE 89
#define QO_COLL_ERR_RESET_BEFORE_SECONDARY 91

// ---- operations ---------------------------------------------------------------------------------

// Parses text[0, text_end) and appends its rules to `rules`. 0 on success; otherwise non-zero,
// with errcode 85 and the message in rules->loader->errarg.
int qo_coll_rule_parse(QO_COLL_RULES *rules, const char *text, const char *text_end,
                       const char *collation_name);

// Reads the next token into lexem (see QO_COLL_LEXEM) and returns its kind.
qo_coll_lexem_num qo_coll_lexem_next(QO_COLL_LEXEM *lexem);

// Appends a copy of rule; -1 when the array cannot grow (the list keeps its old entries).
int qo_coll_rules_add(QO_COLL_RULES *rules, const QO_COLL_RULE *rule);

// Moves the rule one step further at the level (1 to 4); other levels leave it unchanged.
void qo_coll_rule_shift_at_level(QO_COLL_RULE *rule, int level);

// Stores the character tokens from the current one on into the zero slots of wc[0, limit); 1
// when at least one was stored, else 0 with the parser's error text set ("name" names the list
// in the text).
int qo_coll_parser_scan_character_list(QO_COLL_RULE_PARSER *parser, qo_wc_t *wc, size_t limit,
                                       const char *name);

// Scans one shifted sequence with its expansion or context and appends the rule; 1 on success.
int qo_coll_parser_scan_shift_sequence(QO_COLL_RULE_PARSER *parser);

// ---- the tailoring step (uca_tailoring.cc; qo_coll_init_uca and qo_coll_uninit_uca are in
// uca.h) ------------------------------------------------------------------------------------------

// Builds cs's private weight record from its tailoring text and points cs->uca at it; false
// when cs has no text or all went well. On failure the loader holds the error (reported through
// its reporter when it has a code) and cs->uca is unchanged.
bool create_tailoring(CHARSET_INFO *cs, QO_CHARSET_LOADER *loader);

// Gives dst its own copy of a page, dst->lengths[page] entries per code point, zero-filled past
// src's entries; true when the allocation fails.
bool qo_uca_copy_page(CHARSET_INFO *cs, QO_CHARSET_LOADER *loader, const QO_UCA_INFO *src,
                      QO_UCA_INFO *dst, size_t page);

// Writes the weights of rule->base[0, base_len) as dst weighs them (longest contractions first)
// to `to`, to_stride apart, at most to_length of them, then a 0; returns how many were written.
size_t qo_char_weight_put(const QO_UCA_INFO *dst, uint16 *to, size_t to_stride, size_t to_length,
                          uint16 *to_num_ce, const QO_COLL_RULE *rule, size_t base_len,
                          enum_uca_ver version);
