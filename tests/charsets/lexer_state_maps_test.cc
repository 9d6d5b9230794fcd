// The lexer state maps built from a character set's class table.
#include <gtest/gtest.h>

#include <cstring>

#include "charsets/charset_info.h"

namespace charsets_lexer_state_maps_test {

namespace {

TEST(LexerStateMaps, Latin1ClassTable) {
  CHARSET_INFO cs = qo_charset_latin1;
  ASSERT_FALSE(init_state_maps(&cs));
  ASSERT_NE(cs.state_maps, nullptr);
  ASSERT_NE(cs.ident_map, nullptr);
  const uchar *main_map = cs.state_maps->main_map;
  const uchar *hint_map = cs.state_maps->hint_map;

  struct Case {
    uchar c;
    qo_lex_states main;
    hint_lex_char_classes hint;
    bool ident;
  } cases[] = {
      {'x', QO_LEX_IDENT_OR_HEX, HINT_CHR_IDENT, true},
      {'X', QO_LEX_IDENT_OR_HEX, HINT_CHR_IDENT, true},
      {'b', QO_LEX_IDENT_OR_BIN, HINT_CHR_IDENT, true},
      {'N', QO_LEX_IDENT_OR_NCHAR, HINT_CHR_IDENT, true},
      {'q', QO_LEX_IDENT, HINT_CHR_IDENT, true},
      {0xE4, QO_LEX_IDENT, HINT_CHR_IDENT, true},  // ä is a letter
      {'7', QO_LEX_NUMBER_IDENT, HINT_CHR_DIGIT, true},
      {' ', QO_LEX_SKIP, HINT_CHR_SPACE, false},
      {'\t', QO_LEX_SKIP, HINT_CHR_SPACE, false},
      {0xA0, QO_LEX_SKIP, HINT_CHR_SPACE, false},
      {'\n', QO_LEX_SKIP, HINT_CHR_NL, false},
      {'$', QO_LEX_IDENT, HINT_CHR_IDENT, true},
      {'_', QO_LEX_IDENT, HINT_CHR_IDENT, true},
      {'.', QO_LEX_REAL_OR_POINT, HINT_CHR_CHAR, false},
      {0, QO_LEX_EOL, HINT_CHR_CHAR, false},
      {'!', QO_LEX_CMP_OP, HINT_CHR_CHAR, false},
      {'"', QO_LEX_STRING_OR_DELIMITER, HINT_CHR_DOUBLEQUOTE, false},
      {'#', QO_LEX_COMMENT, HINT_CHR_CHAR, false},
      {'&', QO_LEX_BOOL, HINT_CHR_CHAR, false},
      {'|', QO_LEX_BOOL, HINT_CHR_CHAR, false},
      {'\'', QO_LEX_STRING, HINT_CHR_QUOTE, false},
      {'*', QO_LEX_END_LONG_COMMENT, HINT_CHR_ASTERISK, false},
      {'/', QO_LEX_LONG_COMMENT, HINT_CHR_SLASH, false},
      {':', QO_LEX_SET_VAR, HINT_CHR_CHAR, false},
      {';', QO_LEX_SEMICOLON, HINT_CHR_CHAR, false},
      {'<', QO_LEX_LONG_CMP_OP, HINT_CHR_CHAR, false},
      {'=', QO_LEX_CMP_OP, HINT_CHR_CHAR, false},
      {'>', QO_LEX_CMP_OP, HINT_CHR_CHAR, false},
      {'@', QO_LEX_USER_END, HINT_CHR_AT, false},
      {'`', QO_LEX_USER_VARIABLE_DELIMITER, HINT_CHR_BACKQUOTE, false},
      {'+', QO_LEX_CHAR, HINT_CHR_CHAR, false},
      {0xD7, QO_LEX_CHAR, HINT_CHR_CHAR, false},  // × is no letter
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.c));
    EXPECT_EQ(main_map[c.c], c.main);
    EXPECT_EQ(hint_map[c.c], c.hint);
    EXPECT_EQ(cs.ident_map[c.c], c.ident ? 1 : 0);
  }
}

// A two-byte set where 0x81 starts a character; with mbmaxlenlen 2, a byte whose length is not
// known from itself (0) also starts one.
uint test_mbcharlen(const CHARSET_INFO *, uint c) {
  if (c == 0x81) return 2;
  if (c == 0x82) return 0;
  return 1;
}

TEST(LexerStateMaps, MultiByteStarts) {
  QO_CHARSET_HANDLER handler = qo_charset_8bit_handler;
  handler.mbcharlen = test_mbcharlen;
  CHARSET_INFO cs = qo_charset_latin1;
  cs.cset = &handler;
  ASSERT_FALSE(init_state_maps(&cs));
  EXPECT_EQ(cs.state_maps->hint_map[0x81], HINT_CHR_MB);
  EXPECT_EQ(cs.state_maps->main_map[0x81], QO_LEX_IDENT);
  EXPECT_EQ(cs.ident_map[0x81], 1);
  EXPECT_EQ(cs.state_maps->hint_map[0x82], HINT_CHR_CHAR);  // mbmaxlenlen is 1

  cs.mbmaxlenlen = 2;
  ASSERT_FALSE(init_state_maps(&cs));
  EXPECT_EQ(cs.state_maps->hint_map[0x82], HINT_CHR_MB);
  EXPECT_EQ(cs.state_maps->main_map[0x82], QO_LEX_IDENT);
}

}  // namespace

}  // namespace charsets_lexer_state_maps_test
