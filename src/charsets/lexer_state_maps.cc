// The SQL lexer's and hint lexer's first-byte maps of a character set, built from its class
// table. Called under THR_LOCK_charset while a record is set up; the maps live in the once-arena.
#include <cstring>

#include "charsets/charset_info.h"
#include "hostlib/qo_memory.h"

bool init_state_maps(CHARSET_INFO *cs) {
  auto *maps = static_cast<lex_state_maps_st *>(qo_once_alloc(sizeof(lex_state_maps_st), 0));
  if (maps == nullptr) return true;
  auto *ident_map = static_cast<uchar *>(qo_once_alloc(256, 0));
  if (ident_map == nullptr) return true;

  uchar *state_map = maps->main_map;
  uchar *hint_map = maps->hint_map;

  for (int i = 0; i < 256; i++) {
    const uchar c = static_cast<uchar>(i);
    const bool mb_start = qo_ismb1st(cs, c);
    if (mb_start) {
      hint_map[i] = HINT_CHR_MB;
    } else if (qo_isalpha(cs, c)) {
      hint_map[i] = HINT_CHR_IDENT;
    } else if (qo_isdigit(cs, c)) {
      hint_map[i] = HINT_CHR_DIGIT;
    } else if (qo_isspace(cs, c)) {
      hint_map[i] = HINT_CHR_SPACE;
    } else {
      hint_map[i] = HINT_CHR_CHAR;
    }
    if (qo_isalpha(cs, c)) {
      state_map[i] = QO_LEX_IDENT;
    } else if (qo_isdigit(cs, c)) {
      state_map[i] = QO_LEX_NUMBER_IDENT;
    } else if (mb_start) {
      state_map[i] = QO_LEX_IDENT;
    } else if (qo_isspace(cs, c)) {
      state_map[i] = QO_LEX_SKIP;
    } else {
      state_map[i] = QO_LEX_CHAR;
    }
  }

  hint_map[static_cast<uchar>('*')] = HINT_CHR_ASTERISK;
  hint_map[static_cast<uchar>('@')] = HINT_CHR_AT;
  hint_map[static_cast<uchar>('"')] = HINT_CHR_DOUBLEQUOTE;
  hint_map[static_cast<uchar>('_')] = HINT_CHR_IDENT;
  hint_map[static_cast<uchar>('$')] = HINT_CHR_IDENT;
  hint_map[static_cast<uchar>('`')] = HINT_CHR_BACKQUOTE;
  hint_map[static_cast<uchar>('/')] = HINT_CHR_SLASH;
  hint_map[static_cast<uchar>('\n')] = HINT_CHR_NL;
  hint_map[static_cast<uchar>('\'')] = HINT_CHR_QUOTE;

  state_map[0] = QO_LEX_EOL;
  state_map[static_cast<uchar>('!')] = QO_LEX_CMP_OP;
  state_map[static_cast<uchar>('"')] = QO_LEX_STRING_OR_DELIMITER;
  state_map[static_cast<uchar>('#')] = QO_LEX_COMMENT;
  state_map[static_cast<uchar>('$')] = QO_LEX_IDENT;
  state_map[static_cast<uchar>('&')] = QO_LEX_BOOL;
  state_map[static_cast<uchar>('|')] = QO_LEX_BOOL;
  state_map[static_cast<uchar>('\'')] = QO_LEX_STRING;
  state_map[static_cast<uchar>('*')] = QO_LEX_END_LONG_COMMENT;
  state_map[static_cast<uchar>('.')] = QO_LEX_REAL_OR_POINT;
  state_map[static_cast<uchar>('/')] = QO_LEX_LONG_COMMENT;
  state_map[static_cast<uchar>(':')] = QO_LEX_SET_VAR;
  state_map[static_cast<uchar>(';')] = QO_LEX_SEMICOLON;
  state_map[static_cast<uchar>('<')] = QO_LEX_LONG_CMP_OP;
  state_map[static_cast<uchar>('=')] = QO_LEX_CMP_OP;
  state_map[static_cast<uchar>('>')] = QO_LEX_CMP_OP;
  state_map[static_cast<uchar>('@')] = QO_LEX_USER_END;
  state_map[static_cast<uchar>('_')] = QO_LEX_IDENT;
  state_map[static_cast<uchar>('`')] = QO_LEX_USER_VARIABLE_DELIMITER;

  for (int i = 0; i < 256; i++) {
    ident_map[i] = state_map[i] == QO_LEX_IDENT || state_map[i] == QO_LEX_NUMBER_IDENT;
  }

  // Prefixes of hex, bit and national strings: still identifier bytes, but the lexer must look
  // at what follows them.
  state_map[static_cast<uchar>('x')] = state_map[static_cast<uchar>('X')] = QO_LEX_IDENT_OR_HEX;
  state_map[static_cast<uchar>('b')] = state_map[static_cast<uchar>('B')] = QO_LEX_IDENT_OR_BIN;
  state_map[static_cast<uchar>('n')] = state_map[static_cast<uchar>('N')] = QO_LEX_IDENT_OR_NCHAR;

  cs->state_maps = maps;
  cs->ident_map = ident_map;
  return false;
}
