// Generic multi-byte operations, run on small records of the test's own: a two-byte set (lead
// bytes 0x81-0xFE, trail bytes 0x40-0xFE but 0x7F, ASCII otherwise) with a case page, a UTF-8
// set and a two-byte fixed-width Unicode set; the LIKE ranges of contractions run on the built-in
// tailored UCA collations.
#include "charsets/multi_byte.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "charsets/test_utf8.h"
#include "charsets/uca.h"
#include "charsets/uca_records.h"

namespace charsets_multi_byte_test {

namespace {

// ---- the two-byte set -------------------------------------------------------------------------

bool dbcs_lead(uchar c) {
  return c >= 0x81 && c <= 0xFE;
}
bool dbcs_trail(uchar c) {
  return c >= 0x40 && c <= 0xFE && c != 0x7F;
}
uint dbcs_ismbchar(const CHARSET_INFO *, const char *p, const char *e) {
  if (e - p < 2) return 0;
  return dbcs_lead(static_cast<uchar>(p[0])) && dbcs_trail(static_cast<uchar>(p[1])) ? 2 : 0;
}
uint dbcs_mbcharlen(const CHARSET_INFO *, uint c) {
  return c < 0x80 ? 1 : dbcs_lead(static_cast<uchar>(c)) ? 2 : 0;
}
// The "code point" of a two-byte character is its two bytes.
int dbcs_mb_wc(const CHARSET_INFO *, qo_wc_t *wc, const uchar *s, const uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  if (s[0] < 0x80) {
    *wc = s[0];
    return 1;
  }
  if (!dbcs_lead(s[0])) return QO_CS_ILSEQ;
  if (e - s < 2) return QO_CS_TOOSMALL2;
  if (!dbcs_trail(s[1])) return QO_CS_ILSEQ;
  *wc = (s[0] << 8) | s[1];
  return 2;
}

// Page 0xA3: full-width letters, upper A3C1..A3DA and lower A3E1..A3FA. Page 0x8E: 8E61 upper-
// cases to the single byte 'A' (a shrinking mapping). Other pages have none.
struct CasePages {
  QO_UNICASE_CHARACTER a3[256];
  QO_UNICASE_CHARACTER e8[256];
  const QO_UNICASE_CHARACTER *pages[0xA4];
  QO_UNICASE_INFO info;
  CasePages() : a3(), e8(), pages(), info() {
    for (uint32 i = 0; i < 256; i++) {
      uint32 code = 0xA300 + i;
      a3[i] = {code, code, code};
      if (i >= 0xC1 && i <= 0xDA) a3[i].tolower = code + 0x20;
      if (i >= 0xE1 && i <= 0xFA) a3[i].toupper = code - 0x20;
      e8[i] = {0x8E00 + i, 0x8E00 + i, 0x8E00 + i};
    }
    e8[0x61].toupper = 'A';
    pages[0xA3] = a3;
    pages[0x8E] = e8;
    info = {0xA3FF, pages};
  }
};
const CasePages kCase;

// ---- UTF-8 ------------------------------------------------------------------------------------

constexpr auto utf8_mb_wc = testutf8::mb_wc;
constexpr auto utf8_wc_mb = testutf8::wc_mb;
uint utf8_ismbchar(const CHARSET_INFO *cs, const char *p, const char *e) {
  qo_wc_t wc;
  int l =
      utf8_mb_wc(cs, &wc, reinterpret_cast<const uchar *>(p), reinterpret_cast<const uchar *>(e));
  return l > 1 ? static_cast<uint>(l) : 0;
}
uint utf8_mbcharlen(const CHARSET_INFO *, uint c) {
  return c < 0x80                ? 1
         : c >= 0xC2 && c < 0xE0 ? 2
         : c >= 0xE0 && c < 0xF0 ? 3
         : c >= 0xF0 && c < 0xF5 ? 4
                                 : 0;
}

// ---- two-byte fixed-width Unicode (big-endian, no surrogates) ---------------------------------

int ucs2_mb_wc(const CHARSET_INFO *, qo_wc_t *wc, const uchar *s, const uchar *e) {
  if (e - s < 2) return QO_CS_TOOSMALL2;
  *wc = (s[0] << 8) | s[1];
  return *wc >= 0xD800 && *wc <= 0xDFFF ? QO_CS_ILSEQ : 2;
}
int ucs2_wc_mb(const CHARSET_INFO *, qo_wc_t wc, uchar *s, uchar *e) {
  if (e - s < 2) return QO_CS_TOOSMALL2;
  if (wc > 0xFFFF) return QO_CS_ILUNI;
  s[0] = static_cast<uchar>(wc >> 8);
  s[1] = static_cast<uchar>(wc);
  return 2;
}
void ucs2_fill(const CHARSET_INFO *, char *s, size_t len, int fill) {
  for (; len >= 2; len -= 2, s += 2) {
    s[0] = static_cast<char>(fill >> 8);
    s[1] = static_cast<char>(fill);
  }
}

std::string bytes(const uchar *p, size_t n) {
  return std::string(reinterpret_cast<const char *>(p), n);
}

class MultiByte : public ::testing::Test {
 protected:
  void SetUp() override {
    const CHARSET_INFO *latin1 = get_charset(8, 0);
    ASSERT_NE(latin1, nullptr);
    coll_ = qo_collation_mb_bin_handler;

    dbcs_handler_ = *latin1->cset;
    dbcs_handler_.ismbchar = dbcs_ismbchar;
    dbcs_handler_.mbcharlen = dbcs_mbcharlen;
    dbcs_handler_.mb_wc = dbcs_mb_wc;
    dbcs_handler_.fill = qo_fill_8bit;
    dbcs_ = *latin1;
    dbcs_.number = 2040;
    dbcs_.state = QO_CS_COMPILED | QO_CS_READY;
    dbcs_.sort_order = nullptr;
    dbcs_.caseinfo = &kCase.info;
    dbcs_.mbmaxlen = 2;
    dbcs_.min_sort_char = 0;
    dbcs_.max_sort_char = 0xFCFC;
    dbcs_.pad_attribute = PAD_SPACE;
    dbcs_.cset = &dbcs_handler_;
    dbcs_.coll = &coll_;

    utf8_handler_ = *latin1->cset;
    utf8_handler_.ismbchar = utf8_ismbchar;
    utf8_handler_.mbcharlen = utf8_mbcharlen;
    utf8_handler_.mb_wc = utf8_mb_wc;
    utf8_handler_.wc_mb = utf8_wc_mb;
    utf8_ = dbcs_;
    utf8_.state = QO_CS_COMPILED | QO_CS_READY | QO_CS_UNICODE;
    utf8_.sort_order = latin1->sort_order;  // case-insensitive weights for the ASCII bytes
    utf8_.mbmaxlen = 4;
    utf8_.max_sort_char = 0xFFFF;
    utf8_.cset = &utf8_handler_;

    ucs2_handler_ = *latin1->cset;
    ucs2_handler_.mb_wc = ucs2_mb_wc;
    ucs2_handler_.wc_mb = ucs2_wc_mb;
    ucs2_handler_.fill = ucs2_fill;
    ucs2_ = dbcs_;
    ucs2_.state = QO_CS_COMPILED | QO_CS_READY | QO_CS_UNICODE;
    ucs2_.mbminlen = 2;
    ucs2_.mbmaxlen = 2;
    ucs2_.max_sort_char = 0xFFFF;
    ucs2_.cset = &ucs2_handler_;
    saved_guard_ = qo_string_stack_guard;
  }
  void TearDown() override { qo_string_stack_guard = saved_guard_; }

  QO_COLLATION_HANDLER coll_;
  QO_CHARSET_HANDLER dbcs_handler_, utf8_handler_, ucs2_handler_;
  CHARSET_INFO dbcs_, utf8_, ucs2_;
  int (*saved_guard_)(int) = nullptr;
};

// ---- counting and positions -------------------------------------------------------------------

TEST_F(MultiByte, CountsAndPositionsStepByCharacter) {
  struct Case {
    std::string text;
    size_t chars;
    size_t pos;       // charpos argument
    size_t pos_byte;  // its result
  } cases[] = {
      {"A\xA3\xC1"
       "B",
       3, 2, 3},
      {"A\xA3\xC1"
       "B",
       3, 3, 4},
      {"A\xA3\xC1"
       "B",
       3, 5, 6},  // ran out: length + 2
      {"", 0, 0, 0},
      {"", 0, 1, 2},
      {"\xA3", 1, 1, 1},      // a lead byte cut at the end counts as one
      {"\xA3\x20", 2, 2, 2},  // a lead byte with a bad trail byte counts as one
      {"\x80\xFF", 2, 1, 1},  // bytes that start nothing count one each
  };
  for (const Case &c : cases) {
    const char *b = c.text.data();
    const char *e = b + c.text.size();
    EXPECT_EQ(qo_numchars_mb(&dbcs_, b, e), c.chars) << c.text;
    EXPECT_EQ(qo_charpos_mb(&dbcs_, b, e, c.pos), c.pos_byte) << c.text;
  }
}

TEST_F(MultiByte, WellFormedLengthStopsAtBadOrCutCharacter) {
  struct Case {
    std::string text;
    size_t nchars;
    size_t len;
    int error;
  } cases[] = {
      {"AB\xA3", 10, 2, 1},  // third character cut
      {"AB\xA3", 0, 0, 0},   // nothing asked
      {"A\xA3\xC1"
       "B",
       10, 4, 0},  // all good
      {"A\xA3\xC1"
       "B",
       2, 3, 0},  // stopped by the count, not an error
      {"A\x80"
       "B",
       10, 1, 1},              // illegal byte
      {"\xA3\x20", 10, 0, 1},  // bad trail byte
      {"", 5, 0, 0},
  };
  for (const Case &c : cases) {
    int error = 99;
    const char *b = c.text.data();
    EXPECT_EQ(qo_well_formed_len_mb(&dbcs_, b, b + c.text.size(), c.nchars, &error), c.len)
        << c.text << " " << c.nchars;
    EXPECT_EQ(error, c.error) << c.text << " " << c.nchars;
  }
}

TEST_F(MultiByte, CellsCountWideCharactersTwiceAndSkipUndecodable) {
  struct Case {
    std::string text;
    size_t cells;
  } cases[] = {
      {"a", 1},
      {"\xE4\xB8\x80", 2},      // U+4E00, an ideograph
      {"\xEF\xBC\xA1", 2},      // U+FF21, full-width A
      {"\xEA\xB0\x80", 2},      // U+AC00, Hangul
      {"\xE3\x89\x88", 1},      // U+3248, ambiguous width: narrow
      {"\xC3\xA9", 1},          // U+00E9
      {"\xFF", 0},              // illegal byte
      {"\xF0\x9F\x98\x80", 0},  // above U+FFFF: nothing, then three stray bytes
      {"\xE4\xB8", 0},          // cut character
      {"a\xE4\xB8\x80\xFF"
       "b",
       4},
  };
  for (const Case &c : cases) {
    const char *b = c.text.data();
    EXPECT_EQ(qo_numcells_mb(&utf8_, b, b + c.text.size()), c.cells) << c.text;
  }
}

TEST_F(MultiByte, CharacterClassOfDecodedCharacter) {
  struct Case {
    std::string text;
    int result;
    int ctype;
  } cases[] = {
      {"A", 1, _QO_U | _QO_X},
      {"z", 1, _QO_L | _QO_X},
      {"7", 1, _QO_NMR},
      {"\xC3\x89", 2, _QO_U},              // U+00C9
      {"\xE3\x80\x80", 3, _QO_SPC},        // U+3000 ideographic space
      {"\xE4\xB8\x80", 3, _QO_U | _QO_L},  // U+4E00, other letter
      {"\xF0\x9F\x98\x80", 4, 0},          // above the BMP: no class
      {"\xFF", QO_CS_ILSEQ, 0},
      {"\xE4\xB8", QO_CS_TOOSMALL3, 0},
      {"", QO_CS_TOOSMALL, 0},
  };
  for (const Case &c : cases) {
    int ctype = -1;
    const uchar *s = reinterpret_cast<const uchar *>(c.text.data());
    EXPECT_EQ(qo_mb_ctype_mb(&utf8_, &ctype, s, s + c.text.size()), c.result) << c.text;
    EXPECT_EQ(ctype, c.ctype) << c.text;
  }
}

// ---- case mapping -----------------------------------------------------------------------------

TEST_F(MultiByte, InPlaceCaseMappingUsesCasePagesOfTwoByteCharacters) {
  struct Case {
    std::string in, up, down;
  } cases[] = {
      {"a\xA3\xE1"
       "b\xB0\xA1",
       "A\xA3\xC1"
       "B\xB0\xA1",
       "a\xA3\xE1"
       "b\xB0\xA1"},
      {"\xA3\xC1\xA3\xE1", "\xA3\xC1\xA3\xC1", "\xA3\xE1\xA3\xE1"},
      {"x\xA3", "X\xA3", "x\xA3"},           // a cut lead byte is a single byte
      {"\xD0\x41", "\xD0\x41", "\xD0\x41"},  // beyond the case pages: unchanged, 'A' is a trail
      {"", "", ""},
  };
  for (const Case &c : cases) {
    std::vector<char> buf(c.in.begin(), c.in.end());
    EXPECT_EQ(qo_caseup_mb(&dbcs_, buf.data(), buf.size(), nullptr, 0), c.in.size());
    EXPECT_EQ(std::string(buf.begin(), buf.end()), c.up) << c.in;
    buf.assign(c.in.begin(), c.in.end());
    EXPECT_EQ(qo_casedn_mb(&dbcs_, buf.data(), buf.size(), nullptr, 0), c.in.size());
    EXPECT_EQ(std::string(buf.begin(), buf.end()), c.down) << c.in;
  }
}

TEST_F(MultiByte, VarlenCaseMappingShrinksAndStaysWithinDestination) {
  struct Case {
    std::string in;
    size_t dstlen;
    std::string up;
  } cases[] = {
      {"\x8E\x61"
       "x\xA3\xE1",
       8, "AX\xA3\xC1"},                    // two bytes to one
      {"\xA3\xE1\xA3\xE1", 3, "\xA3\xC1"},  // the second does not fit
      {"\xA3\xE1\xA3\xE1", 1, ""},
      {"\xB0\xA1z", 2, "\xB0\xA1"},  // no page: copied
      {"abc", 2, "AB"},
      {"a\xA3", 8, "A\xA3"},
  };
  for (const Case &c : cases) {
    std::vector<char> src(c.in.begin(), c.in.end());
    std::vector<char> dst(c.dstlen + 1, '#');
    size_t n = qo_caseup_mb_varlen(&dbcs_, src.data(), src.size(), dst.data(), c.dstlen);
    EXPECT_EQ(std::string(dst.data(), n), c.up) << c.in;
    EXPECT_EQ(dst[c.dstlen], '#') << c.in;
  }
  std::string in =
      "A\xA3\xC1"
      "B";
  std::vector<char> dst(8);
  size_t n = qo_casedn_mb_varlen(&dbcs_, in.data(), in.size(), dst.data(), dst.size());
  EXPECT_EQ(std::string(dst.data(), n),
            "a\xA3\xE1"
            "b");
}

TEST_F(MultiByte, NulTerminatedCaseMappingSkipsMultiByteCharacters) {
  struct Case {
    std::string in, up;
  } cases[] = {
      {"a\xA3\xE1"
       "b",
       "A\xA3\xE1"
       "B"},
      {"ab\xA3", "AB\xA3"},  // the string ends inside a character
      {"", ""},
  };
  for (const Case &c : cases) {
    // Exactly sized, so reading past the NUL is caught by the address sanitizer.
    std::vector<char> buf(c.in.begin(), c.in.end());
    buf.push_back('\0');
    EXPECT_EQ(qo_caseup_str_mb(&dbcs_, buf.data()), c.in.size());
    EXPECT_EQ(std::string(buf.data()), c.up);
  }
  char s[] = "ABC\xA3\xC1";
  EXPECT_EQ(qo_casedn_str_mb(&dbcs_, s), 5u);
  EXPECT_STREQ(s, "abc\xA3\xC1");
}

TEST_F(MultiByte, CaseInsensitiveCompareNeedsSameMultiByteBytes) {
  struct Case {
    const char *s, *t;
    int result;
  } cases[] = {
      {"abc", "ABC", 0},
      {"a\xA3\xC1", "A\xA3\xC1", 0},
      {"a\xA3\xC1", "a\xA3\xE1", 1},  // multi-byte characters are not case-folded here
      {"ab", "abc", 1},
      {"abc", "ab", 1},
      {"a\xA3\xC1", "a\xA3", 1},
      {"a\xA3", "a\xA3\xC1", 1},
      {"", "", 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(qo_strcasecmp_mb(&dbcs_, c.s, c.t), c.result) << c.s << " / " << c.t;
  }
  EXPECT_NE(qo_strcasecmp_mb_bin(&dbcs_, "abc", "ABC"), 0);
}

// ---- byte-order collation, sort keys and hashing ----------------------------------------------

int sign(int v) {
  return (v > 0) - (v < 0);
}

TEST_F(MultiByte, BinaryCompareKeysAndHashesAgree) {
  struct Case {
    std::string a, b;
    int sp;    // strnncollsp
    int coll;  // strnncoll
  } cases[] = {
      {"a", "a  ", 0, -1},
      {"a\t", "a", -1, 1},  // tab sorts below the pad space
      {"\xA3\xC1", "\xA3\xC1 ", 0, -1},
      {"\xA3\xC1", "\xA3\xE1", -1, -1},
      {"b", "a\xA3\xC1", 1, 1},
      {"ab", "AB", 1, 1},  // bytes, no case folding
      {"", "   ", 0, -1},
  };
  for (const Case &c : cases) {
    const uchar *a = reinterpret_cast<const uchar *>(c.a.data());
    const uchar *b = reinterpret_cast<const uchar *>(c.b.data());
    EXPECT_EQ(sign(qo_strnncollsp_mb_bin(&dbcs_, a, c.a.size(), b, c.b.size())), c.sp)
        << c.a << "/" << c.b;
    EXPECT_EQ(sign(qo_strnncoll_mb_bin(&dbcs_, a, c.a.size(), b, c.b.size(), false)), c.coll)
        << c.a << "/" << c.b;

    uchar ka[16], kb[16];
    size_t la = qo_strnxfrm_mb(&dbcs_, ka, sizeof(ka), 8, a, c.a.size(), QO_STRXFRM_PAD_TO_MAXLEN);
    size_t lb = qo_strnxfrm_mb(&dbcs_, kb, sizeof(kb), 8, b, c.b.size(), QO_STRXFRM_PAD_TO_MAXLEN);
    ASSERT_EQ(la, sizeof(ka));
    ASSERT_EQ(lb, sizeof(kb));
    EXPECT_EQ(sign(memcmp(ka, kb, sizeof(ka))), c.sp) << c.a << "/" << c.b;

    uint64 a1 = 1, a2 = 4, b1 = 1, b2 = 4;
    qo_hash_sort_mb_bin(&dbcs_, a, c.a.size(), &a1, &a2);
    qo_hash_sort_mb_bin(&dbcs_, b, c.b.size(), &b1, &b2);
    if (c.sp == 0) {
      EXPECT_EQ(a1, b1) << c.a << "/" << c.b;
      EXPECT_EQ(a2, b2) << c.a << "/" << c.b;
    } else {
      EXPECT_NE(a1, b1) << c.a << "/" << c.b;
    }
  }
  EXPECT_EQ(qo_collation_mb_bin_handler.propagate, qo_propagate_simple);
}

TEST_F(MultiByte, SortKeyWritesWholeCharactersWithinLimits) {
  struct Case {
    const CHARSET_INFO *cs;
    std::string src;
    size_t dstlen;
    uint nweights;
    uint flags;
    std::string key;
  } cases[] = {
      {&dbcs_, "a\xA3\xC1", 8, 8, 0, "a\xA3\xC1     "},  // padded by the missing weights
      {&dbcs_, "a\xA3\xC1", 8, 3, 0, "a\xA3\xC1 "},
      {&dbcs_, "a\xA3\xC1", 8, 1, 0, "a"},
      {&dbcs_, "a\xA3\xC1", 8, 1, QO_STRXFRM_PAD_TO_MAXLEN, "a       "},
      {&dbcs_, "a\xA3\xC1", 2, 5, 0, "a\xA3"},  // the character is cut at the end of dst
      {&dbcs_, "a\xA3", 2, 2, 0, "a\xA3"},      // a cut character is a single byte
      {&dbcs_, "", 3, 3, 0, "   "},
      {&utf8_, "aB\xC3\xA9", 4, 4, 0, "AB\xC3\xA9"},  // single bytes through the weights
  };
  for (const Case &c : cases) {
    std::vector<uchar> dst(c.dstlen + 1, '#');
    size_t n = qo_strnxfrm_mb(c.cs, dst.data(), c.dstlen, c.nweights,
                              reinterpret_cast<const uchar *>(c.src.data()), c.src.size(), c.flags);
    EXPECT_EQ(bytes(dst.data(), n), c.key) << c.src << " " << c.dstlen << " " << c.nweights;
    EXPECT_EQ(dst[c.dstlen], '#');
  }
}

// ---- search -----------------------------------------------------------------------------------

TEST_F(MultiByte, InstrSearchesAtCharacterPositions) {
  qo_match_t m[2];
  const std::string hay =
      "\xA3\xC1"
      "ab";
  ASSERT_EQ(qo_instr_mb(&dbcs_, hay.data(), hay.size(), "ab", 2, m, 2), 2u);
  EXPECT_EQ(m[0].beg, 0u);
  EXPECT_EQ(m[0].end, 2u);
  EXPECT_EQ(m[0].mb_len, 1u);  // characters before the match
  EXPECT_EQ(m[1].beg, 2u);
  EXPECT_EQ(m[1].end, 4u);
  EXPECT_EQ(m[1].mb_len, 0u);

  // 'A' is the trail byte of the first character: not a match there.
  const std::string trail =
      "\xA3"
      "Ax";
  EXPECT_EQ(qo_instr_mb(&dbcs_, trail.data(), trail.size(), "A", 1, m, 2), 0u);
  const std::string later =
      "\xA3"
      "AxA";
  ASSERT_EQ(qo_instr_mb(&dbcs_, later.data(), later.size(), "A", 1, m, 1), 2u);
  EXPECT_EQ(m[0].end, 3u);
  EXPECT_EQ(m[0].mb_len, 2u);

  m[0] = {7, 7, 7};
  EXPECT_EQ(qo_instr_mb(&dbcs_, "ab", 2, "abc", 3, m, 2), 0u);
  EXPECT_EQ(m[0].beg, 7u);  // untouched
  EXPECT_EQ(qo_instr_mb(&dbcs_, "ab", 2, "", 0, m, 2), 1u);
  EXPECT_EQ(m[0].beg, 0u);
  EXPECT_EQ(m[0].end, 0u);
  EXPECT_EQ(m[0].mb_len, 0u);
  EXPECT_EQ(qo_instr_mb(&dbcs_, "ab", 2, "b", 1, nullptr, 0), 2u);
  EXPECT_EQ(qo_instr_mb(&dbcs_, "ab", 2, "c", 1, m, 2), 0u);
}

// ---- LIKE -------------------------------------------------------------------------------------

TEST_F(MultiByte, WildcardMatching) {
  struct Case {
    bool bin;  // byte-order form on the two-byte set, else weights on UTF-8
    std::string str, wild;
    int result;
  } cases[] = {
      {true, "abc", "abc", 0},
      {true, "abcd", "abc", 1},
      {true, "ab", "abc", 1},
      {true, "", "%", 0},
      {true, "", "_", -1},
      {true,
       "\xA3\xC1"
       "b",
       "_b", 0},  // one character, two bytes
      {true,
       "\xA3\xC1"
       "b",
       "__b", 1},
      {true, "x\xA3\xC1y", "%\xA3\xC1%", 0},
      {true, "\xA3\xC1", "%\xC1", -1},  // a trail byte is not a character
      {true, "\xA3\xC1", "\xA3%", 0},   // a lone lead byte is a single byte
      {true, "a%b", "a\\%b", 0},
      {true, "axb", "a\\%b", 1},
      {true, "a_", "a\\_", 0},
      {true, "a\\", "a\\", 0},  // an escape at the end is literal
      {true, "ab", "%abc", -1},
      {true, "abc", "a%_", 0},
      {true, "a", "a%_", -1},
      {true, "ABC", "a%c", 1},
      {false, "ABC", "a%c", 0},
      {false, "\xC3\xA9t\xC3\xA9", "%t\xC3\xA9", 0},
      {false, "\xC3\xA9t\xC3\x89", "%t\xC3\xA9", -1},  // multi-byte: same bytes only
      {false, "x\xC3\xA9", "_\xC3\xA9", 0},
      {false, "\xC3\xA9\xC3\xA9", "_", 1},
  };
  for (const Case &c : cases) {
    const char *s = c.str.data();
    const char *w = c.wild.data();
    int r =
        c.bin ? qo_wildcmp_mb_bin(&dbcs_, s, s + c.str.size(), w, w + c.wild.size(), '\\', '_', '%')
              : qo_wildcmp_mb(&utf8_, s, s + c.str.size(), w, w + c.wild.size(), '\\', '_', '%');
    EXPECT_EQ(r, c.result) << c.str << " LIKE " << c.wild;
  }
}

int refuse_deeper_than_two(int depth) {
  return depth > 2;
}

TEST_F(MultiByte, WildcardRecursionIsBounded) {
  const std::string str = "aaaab";
  const std::string wild = "%a%a%a%a%b";
  const char *s = str.data();
  const char *w = wild.data();
  EXPECT_EQ(qo_wildcmp_mb(&utf8_, s, s + str.size(), w, w + wild.size(), '\\', '_', '%'), 0);
  qo_string_stack_guard = refuse_deeper_than_two;
  EXPECT_NE(qo_wildcmp_mb(&utf8_, s, s + str.size(), w, w + wild.size(), '\\', '_', '%'), 0);
  EXPECT_NE(qo_wildcmp_mb_bin(&dbcs_, s, s + str.size(), w, w + wild.size(), '\\', '_', '%'), 0);
  const std::string shallow = "a%";
  EXPECT_EQ(qo_wildcmp_mb_bin(&dbcs_, s, s + str.size(), shallow.data(),
                              shallow.data() + shallow.size(), '\\', '_', '%'),
            0);  // one level of recursion is still allowed
}

// One like-range case: the pattern in cs, the room for each bound, the
// expected bounds and their lengths.
struct RangeCase {
  const CHARSET_INFO *cs;
  std::string pattern;
  size_t res_length;
  std::string min, max;
  size_t min_len, max_len;
};

template <typename LikeRange, size_t N>
void CheckRanges(LikeRange like_range, const RangeCase (&cases)[N]) {
  for (const RangeCase &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "pattern of " << c.pattern.size() << " bytes, room " << c.res_length);
    std::vector<char> min(c.res_length + 1, '#'), max(c.res_length + 1, '#');
    size_t min_len = 99, max_len = 99;
    EXPECT_FALSE(like_range(c.cs, c.pattern.data(), c.pattern.size(), '\\', '_', '%', c.res_length,
                            min.data(), max.data(), &min_len, &max_len));
    EXPECT_EQ(std::string(min.data(), c.res_length), c.min);
    EXPECT_EQ(std::string(max.data(), c.res_length), c.max);
    EXPECT_EQ(min_len, c.min_len);
    EXPECT_EQ(max_len, c.max_len);
    // Nothing is written past the room given.
    EXPECT_EQ(min[c.res_length], '#');
    EXPECT_EQ(max[c.res_length], '#');
  }
}

TEST_F(MultiByte, LikeRangeOfMultiByteSet) {
  CHARSET_INFO bin = dbcs_;
  bin.state |= QO_CS_BINSORT;
  CHARSET_INFO nopad = dbcs_;
  nopad.pad_attribute = NO_PAD;
  const RangeCase cases[] = {
      {&dbcs_, "a%", 6, std::string("a\0\0\0\0\0", 6), "a\xFC\xFC\xFC\xFC ", 6, 6},
      {&bin, "a%", 6, "a     ", "a\xFC\xFC\xFC\xFC ", 1, 6},
      {&nopad, "a_", 6, "a     ", "a\xFC\xFC\xFC\xFC ", 1, 6},
      {&dbcs_,
       "\xA3\xC1"
       "b",
       6,
       "\xA3\xC1"
       "b   ",
       "\xA3\xC1"
       "b   ",
       3, 3},
      {&dbcs_, "a\\%", 6, "a%    ", "a%    ", 2, 2},
      {&dbcs_, "abc", 4, "ab  ", "ab  ", 2, 2},  // res_length / mbmaxlen characters
      {&dbcs_, "a%", 1, " ", " ", 0, 0},         // no room for one character
      {&dbcs_, "", 3, "   ", "   ", 0, 0},
      {&utf8_, "%", 8, std::string(8, '\0'), "\xEF\xBF\xBF\xEF\xBF\xBF  ", 8, 8},
  };
  CheckRanges(qo_like_range_mb, cases);
}

TEST_F(MultiByte, LikeRangeOfFixedWidthUnicode) {
  CHARSET_INFO bin = ucs2_;
  bin.state |= QO_CS_BINSORT;
  const RangeCase cases[] = {
      {&ucs2_, std::string("\0a\0%", 4), 5, std::string("\0a\0\0\0", 5),
       std::string("\0a\xFF\xFF\0", 5), 5, 5},
      {&bin, std::string("\0a\0%", 4), 5, std::string("\0a\0\0\0", 5),
       std::string("\0a\xFF\xFF\0", 5), 2, 5},
      {&ucs2_, std::string("\0_\0b", 4), 6, std::string("\0\0\0b\0\0", 6),
       std::string("\xFF\xFF\0b\xFF\xFF", 6), 4, 4},
      {&ucs2_, std::string("\0\\\0%\0x", 6), 6, std::string("\0%\0x\0\0", 6),
       std::string("\0%\0x\xFF\xFF", 6), 4, 4},
      {&ucs2_, std::string("\0a\0", 3), 4, std::string("\0a\0\0", 4), std::string("\0a\xFF\xFF", 4),
       2, 2},  // a cut character ends the walk
      {&ucs2_, std::string("\0a", 2), 1, std::string("\0", 1), std::string("\0", 1), 0, 0},
  };
  CheckRanges(qo_like_range_generic, cases);
  // An illegal character in the pattern gives no range.
  char min[4], max[4];
  size_t min_len, max_len;
  EXPECT_TRUE(qo_like_range_generic(&ucs2_, "\xD8\x00", 2, '\\', '_', '%', 4, min, max, &min_len,
                                    &max_len));
}

// ---- LIKE ranges of collations with contractions ---------------------------------------------

// Private, readied copies of built-in collations: the shared records stay as the registry has
// them, and the memory the tailoring takes is released after each test.
class LikeRangeContraction : public ::testing::Test {
 protected:
  static void *once_alloc(size_t n) {
    void *p = malloc(n);
    blocks_.push_back(p);
    return p;
  }

  void TearDown() override {
    for (auto &cs : made_) qo_coll_uninit_uca(cs.get());
    for (void *p : blocks_) free(p);
    blocks_.clear();
  }

  const CHARSET_INFO *ready(const CHARSET_INFO &builtin) {
    auto cs = std::make_unique<CHARSET_INFO>(builtin);
    // As before first use, whatever other tests did to the shared record.
    cs->uca = nullptr;
    cs->state &= ~static_cast<uint>(QO_CS_READY);
    QO_CHARSET_LOADER loader;
    memset(&loader, 0, sizeof(loader));
    loader.once_alloc = once_alloc;
    loader.mem_malloc = malloc;
    loader.mem_realloc = realloc;
    loader.mem_free = free;
    EXPECT_FALSE(qo_coll_init_uca(cs.get(), &loader)) << builtin.name << ": " << loader.errarg;
    made_.push_back(std::move(cs));
    return made_.back().get();
  }

  static std::vector<void *> blocks_;
  std::vector<std::unique_ptr<CHARSET_INFO>> made_;
};

std::vector<void *> LikeRangeContraction::blocks_;

std::string utf16(const std::string &ascii) {
  std::string out;
  for (char c : ascii) out += std::string(1, '\0') + c;
  return out;
}

std::string repeat(const std::string &s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i++) out += s;
  return out;
}

// A prefix may not end between the two characters of a contraction ("ch" sorts after "h" in
// Czech, "ll" after "l" in traditional Spanish): the range then opens at the contraction's head,
// and a contraction is kept whole and counted as one character.
TEST_F(LikeRangeContraction, ByteWiseUnicodeSets) {
  const CHARSET_INFO *czech = ready(qo_charset_utf8mb4_uca[QO_UCA_CZECH_CI]);
  const CHARSET_INFO *spanish2 = ready(qo_charset_utf8_uca[QO_UCA_SPANISH2_CI]);
  const CHARSET_INFO *unicode = ready(qo_charset_utf8mb4_uca[QO_UCA_UNICODE_CI]);
  ASSERT_TRUE(czech->uca != nullptr && czech->uca->have_contractions);
  const std::string kMax = "\xEF\xBF\xBF";  // max_sort_char U+FFFF
  const RangeCase cases[] = {
      // Head then wildcard: nothing of the prefix bounds the range.
      {czech, "c%", 12, std::string(12, '\x09'), repeat(kMax, 4), 12, 12},
      {czech, "c_x", 12, std::string(12, '\x09'), repeat(kMax, 4), 12, 12},
      {czech, "\\c%", 12, std::string(12, '\x09'), repeat(kMax, 4), 12, 12},
      // A whole contraction stays in the prefix.
      {czech, "ch%", 12, "ch" + std::string(10, '\x09'), "ch" + repeat(kMax, 3) + " ", 12, 12},
      // It counts as one of the 12 / 4 = 3 characters.
      {czech, "chab", 12, "chab        ", "chab        ", 4, 4},
      // No room for the whole contraction: the range opens before it.
      {czech, "abch", 12, "ab" + std::string(10, '\x09'), "ab" + repeat(kMax, 3) + " ", 12, 12},
      // A head not followed by its tail is an ordinary letter.
      {czech, "cx", 12, "cx          ", "cx          ", 2, 2},
      {czech, "c", 12, "c           ", "c           ", 1, 1},
      {spanish2, "l%", 9, std::string(9, '\x09'), repeat(kMax, 3), 9, 9},
      {spanish2, "all", 6, "a" + std::string(5, '\x09'), "a" + kMax + "  ", 6, 6},
      {spanish2, "lla", 9, "lla      ", "lla      ", 3, 3},
      // Without a tailoring "c" begins no contraction.
      {unicode, "c%", 12, "c" + std::string(11, '\x09'), "c" + repeat(kMax, 3) + "  ", 12, 12},
  };
  CheckRanges(qo_like_range_mb, cases);
}

TEST_F(LikeRangeContraction, FixedWidthUnicodeSets) {
  const CHARSET_INFO *czech = ready(qo_charset_utf16_uca[QO_UCA_CZECH_CI]);
  const CHARSET_INFO *spanish2 = ready(qo_charset_ucs2_uca[QO_UCA_SPANISH2_CI]);
  const CHARSET_INFO *unicode = ready(qo_charset_utf16_uca[QO_UCA_UNICODE_CI]);
  const std::string kMin = std::string("\0\x09", 2);
  const std::string kMax = "\xFF\xFF";
  const RangeCase cases[] = {
      {czech, utf16("c%"), 12, repeat(kMin, 6), repeat(kMax, 6), 12, 12},
      {czech, utf16("c_"), 12, repeat(kMin, 6), repeat(kMax, 6), 12, 12},
      // The pair would need the last character's room.
      {czech, utf16("abch"), 12, utf16("ab") + repeat(kMin, 4), utf16("ab") + repeat(kMax, 4), 12,
       12},
      // With room, head and tail are written as two characters.
      {czech, utf16("ch_"), 12, utf16("ch") + repeat(kMin, 4), utf16("ch") + repeat(kMax, 4), 6, 6},
      {czech, utf16("cx"), 12, utf16("cx") + repeat(kMin, 4), utf16("cx") + repeat(kMax, 4), 4, 4},
      // An escaped head is a plain literal.
      {czech, utf16("\\cx"), 12, utf16("cx") + repeat(kMin, 4), utf16("cx") + repeat(kMax, 4), 4,
       4},
      {spanish2, utf16("al"), 4, utf16("al"), utf16("al"), 4, 4},
      {spanish2, utf16("all"), 4, utf16("a") + kMin, utf16("a") + kMax, 4, 4},
      {unicode, utf16("c%"), 8, utf16("c") + repeat(kMin, 3), utf16("c") + repeat(kMax, 3), 8, 8},
  };
  CheckRanges(qo_like_range_generic, cases);
}

}  // namespace

}  // namespace charsets_multi_byte_test
