// The latin1 character set (Windows-1252) with its built-in collations latin1_swedish_ci (the
// library's default record), latin1_bin and latin1_german2_ci, whose umlauts and sharp s weigh
// as two letters.
//
// Classes, case maps and weights are built at compile time from the rules stated with each
// table below; the records are static and only their state word changes (through the
// registry). Every operation is reentrant and lock-free.
#include <cstring>

#include "charsets/byte_tables.h"
#include "charsets/charset_info.h"

namespace {

// ---- code points ------------------------------------------------------------------------------

// Windows-1252 differs from ISO 8859-1 only in 0x80..0x9F. The five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep the code point of the same value.
constexpr uint16 kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

constexpr uint16 code_point(int byte) {
  return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : static_cast<uint16>(byte);
}

// ---- classes and case -------------------------------------------------------------------------

constexpr bool is_latin_upper(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}
constexpr bool is_latin_lower(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
}

// The class of a byte follows the kind of its character: controls (C0, DEL and the C1 code
// points the undefined bytes stand for), white space (tab to carriage return, space, no-break
// space), digits, letters (the Windows-1252 letters Š Œ Ž Ÿ ƒ š œ ž and the Latin-1 ª µ º ß
// included), and everything else printable is punctuation. Superscript digits and fractions are
// not digits: number parsers must not read them.
constexpr uchar latin1_class(int c) {
  const uint16 wc = code_point(c);
  if (wc < 0x20 || (wc >= 0x7F && wc < 0xA0)) {
    return (c >= 0x09 && c <= 0x0D) ? (_QO_CTR | _QO_SPC) : _QO_CTR;
  }
  if (c == ' ' || c == 0xA0) return _QO_SPC | _QO_B;
  if (c >= '0' && c <= '9') return _QO_NMR | _QO_X;
  if (is_latin_upper(c) || wc == 0x0160 || wc == 0x0152 || wc == 0x017D || wc == 0x0178) {
    return (c >= 'A' && c <= 'F') ? (_QO_U | _QO_X) : _QO_U;
  }
  if (is_latin_lower(c) || c == 0xDF || c == 0xFF || c == 0xAA || c == 0xB5 || c == 0xBA ||
      wc == 0x0192 || wc == 0x0161 || wc == 0x0153 || wc == 0x017E) {
    return (c >= 'a' && c <= 'f') ? (_QO_L | _QO_X) : _QO_L;
  }
  return _QO_PNT;
}

// Case pairs are the one-to-one Latin-1 pairs: A-Z with a-z and 0xC0-0xDE with 0xE0-0xFE (but
// × and ÷). Letters whose partner lies elsewhere (ß, ÿ, µ, the Windows-1252 letters) keep their
// case, so that a case-insensitive comparison never needs a table the weights do not follow.
constexpr uchar latin1_upper(int c) {
  return static_cast<uchar>(is_latin_lower(c) ? c - 0x20 : c);
}
constexpr uchar latin1_lower(int c) {
  return static_cast<uchar>(is_latin_upper(c) ? c + 0x20 : c);
}

// ---- weights ----------------------------------------------------------------------------------

// latin1_swedish_ci: letters weigh as their capital; accented capitals as their base letter,
// but Å, Ä/Æ and Ö after Z in Swedish order, Ø and Þ their own values, Ü with Y.
constexpr uchar swedish_weight(int c) {
  const int u = latin1_upper(c);
  if (u >= 'A' && u <= 'Z') return static_cast<uchar>(u);
  switch (u) {
    case 0xC0:
    case 0xC1:
    case 0xC2:
    case 0xC3:
      return 'A';
    case 0xC5:
      return 0x5B;
    case 0xC4:
    case 0xC6:
      return 0x5C;
    case 0xD6:
      return 0x5D;
    case 0xC7:
      return 'C';
    case 0xC8:
    case 0xC9:
    case 0xCA:
    case 0xCB:
      return 'E';
    case 0xCC:
    case 0xCD:
    case 0xCE:
    case 0xCF:
      return 'I';
    case 0xD0:
      return 'D';
    case 0xD1:
      return 'N';
    case 0xD2:
    case 0xD3:
    case 0xD4:
    case 0xD5:
      return 'O';
    case 0xD9:
    case 0xDA:
    case 0xDB:
      return 'U';
    case 0xDC:
    case 0xDD:
      return 'Y';
    default:
      return static_cast<uchar>(u);  // Ø 0xD8, Þ 0xDE and the rest weigh themselves
  }
}

// latin1_german2_ci, first weight: letters weigh as their base capital (Æ 0x5C, Ø 0xD8, Þ 0xDE,
// ß as S); × and ÷ and everything else weigh themselves.
constexpr uchar german2_weight1(int c) {
  if (c == 0xDF) return 'S';
  if (c == 0xFF) return 'Y';
  const int u = latin1_upper(c);
  if (u >= 'A' && u <= 'Z') return static_cast<uchar>(u);
  if (u >= 0xC0 && u <= 0xC5) return 'A';
  if (u == 0xC6) return 0x5C;
  if (u == 0xC7) return 'C';
  if (u >= 0xC8 && u <= 0xCB) return 'E';
  if (u >= 0xCC && u <= 0xCF) return 'I';
  if (u == 0xD0) return 'D';
  if (u == 0xD1) return 'N';
  if (u >= 0xD2 && u <= 0xD6) return 'O';
  if (u >= 0xD9 && u <= 0xDC) return 'U';
  if (u == 0xDD) return 'Y';
  return static_cast<uchar>(u);  // Ø, Þ, ×, ÷ and non-letters
}

// Second weight: Ä Ö Ü take an E after their vowel, ß a second S; 0 means none.
constexpr uchar german2_weight2(int c) {
  switch (latin1_upper(c)) {
    case 0xC4:
    case 0xD6:
    case 0xDC:
      return 'E';
    default:
      return c == 0xDF ? 'S' : 0;
  }
}

// The reverse map: the pages of code point >> 8 that hold latin1 characters.
constexpr int kReversePages[] = {0x00, 0x01, 0x02, 0x20, 0x21};
constexpr int kNumReversePages = sizeof(kReversePages) / sizeof(kReversePages[0]);

struct Latin1Reverse {
  uchar page[kNumReversePages][256];
  constexpr Latin1Reverse() : page() {
    for (int c = 0; c < 256; c++) {
      const uint16 wc = code_point(c);
      for (int p = 0; p < kNumReversePages; p++) {
        if ((wc >> 8) == kReversePages[p]) page[p][wc & 0xFF] = static_cast<uchar>(c);
      }
    }
  }
};

constexpr Latin1Reverse kReverse;

// The page of the reverse map for code points hi << 8 .. (hi << 8) + 255, or null.
constexpr const uchar *reverse_page(int hi) {
  for (int p = 0; p < kNumReversePages; p++) {
    if (kReversePages[p] == hi) return kReverse.page[p];
  }
  return nullptr;
}

// ---- latin1_german2_ci walk -------------------------------------------------------------------

// Yields the weights of a string: each byte's first weight, then its second when it has one.
struct GermanWeights {
  const uchar *p;
  const uchar *end;
  uchar pending = 0;  // second weight still to come

  bool more() const { return p < end || pending != 0; }
  uchar next() {
    if (pending != 0) {
      uchar w = pending;
      pending = 0;
      return w;
    }
    pending = combo2map[*p];
    return combo1map[*p++];
  }
};

}  // namespace

// Entry 0 stands for the end of input and has no class.
const uchar ctype_latin1[QO_CS_CTYPE_TABLE_SIZE] = {0, QO_BYTES256(latin1_class)};
const uchar to_lower_latin1[QO_CS_TO_LOWER_TABLE_SIZE] = {QO_BYTES256(latin1_lower)};
const uchar to_upper_latin1[QO_CS_TO_UPPER_TABLE_SIZE] = {QO_BYTES256(latin1_upper)};
const uchar sort_order_latin1[QO_CS_SORT_ORDER_TABLE_SIZE] = {QO_BYTES256(swedish_weight)};
const uchar combo1map[256] = {QO_BYTES256(german2_weight1)};
const uchar combo2map[256] = {QO_BYTES256(german2_weight2)};
// LIKE ranges and wildcards of latin1_german2_ci use the first weights alone.
const uchar sort_order_latin1_de[QO_CS_SORT_ORDER_TABLE_SIZE] = {QO_BYTES256(german2_weight1)};
const uint16 cs_to_uni[QO_CS_TO_UNI_TABLE_SIZE] = {QO_BYTES256(code_point)};
const uchar *const uni_to_cs[256] = {QO_BYTES256(reverse_page)};

// ---- character-set operations -----------------------------------------------------------------

int qo_mb_wc_latin1(const CHARSET_INFO *, qo_wc_t *wc, const uchar *s, const uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  *wc = cs_to_uni[*s];
  return (*wc != 0 || *s == 0) ? 1 : -1;
}

int qo_wc_mb_latin1(const CHARSET_INFO *, qo_wc_t wc, uchar *s, uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  if (wc > 0xFFFF) return QO_CS_ILUNI;
  const uchar *page = uni_to_cs[wc >> 8];
  *s = page != nullptr ? page[wc & 0xFF] : 0;
  return (*s != 0 || wc == 0) ? 1 : QO_CS_ILUNI;
}

// ---- latin1_german2_ci ------------------------------------------------------------------------

int qo_strnncoll_latin1_de(const CHARSET_INFO *, const uchar *a, size_t alen, const uchar *b,
                           size_t blen, bool b_is_prefix) {
  GermanWeights wa{a, a + alen};
  GermanWeights wb{b, b + blen};
  while (wa.more() && wb.more()) {
    int diff = static_cast<int>(wa.next()) - static_cast<int>(wb.next());
    if (diff != 0) return diff;
  }
  if (wa.more()) return b_is_prefix ? 0 : 1;
  return wb.more() ? -1 : 0;
}

int qo_strnncollsp_latin1_de(const CHARSET_INFO *, const uchar *a, size_t alen, const uchar *b,
                             size_t blen) {
  GermanWeights wa{a, a + alen};
  GermanWeights wb{b, b + blen};
  while (wa.more() && wb.more()) {
    int diff = static_cast<int>(wa.next()) - static_cast<int>(wb.next());
    if (diff != 0) return diff;
  }
  // A pending second weight outweighs any padding space.
  if (wa.pending != 0) return 1;
  if (wb.pending != 0) return -1;
  // The longer string's remaining bytes against space.
  int swap = 1;
  const uchar *tail = wa.p;
  const uchar *tail_end = wa.end;
  if (tail == tail_end) {
    swap = -1;
    tail = wb.p;
    tail_end = wb.end;
  }
  for (; tail < tail_end; tail++) {
    if (*tail != ' ') return *tail < ' ' ? -swap : swap;
  }
  return 0;
}

size_t qo_strnxfrm_latin1_de(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                             const uchar *src, size_t srclen, uint flags) {
  uchar *d = dst;
  uchar *de = dst + dstlen;
  const uchar *se = src + srclen;
  for (; src < se && d < de && nweights > 0; src++, nweights--) {
    *d++ = combo1map[*src];
    if (d < de && combo2map[*src] != 0) *d++ = combo2map[*src];
  }
  return qo_strxfrm_pad(cs, dst, d, de, nweights, flags);
}

void qo_hash_sort_latin1_de(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                            uint64 *nr2) {
  len = qo_lengthsp_8bit(cs, reinterpret_cast<const char *>(key), len);
  uint64 n1 = *nr1;
  uint64 n2 = *nr2;
  for (const uchar *end = key + len; key < end; key++) {
    qo_hash_add(&n1, &n2, combo1map[*key]);
    if (combo2map[*key] != 0) qo_hash_add(&n1, &n2, combo2map[*key]);
  }
  *nr1 = n1;
  *nr2 = n2;
}

// ---- tables and records -----------------------------------------------------------------------

const QO_CHARSET_HANDLER qo_charset_latin1_handler = {
    nullptr,  // init: latin1 needs no reverse map built, uni_to_cs is static
    nullptr,  // ismbchar
    qo_mbcharlen_8bit, qo_numchars_8bit,   qo_charpos_8bit,       qo_well_formed_len_8bit,
    qo_lengthsp_8bit,  qo_numcells_8bit,   qo_mb_wc_latin1,       qo_wc_mb_latin1,
    qo_mb_ctype_8bit,  qo_caseup_str_8bit, qo_casedn_str_8bit,    qo_caseup_8bit,
    qo_casedn_8bit,    qo_snprintf_8bit,   qo_long10_to_str_8bit, qo_longlong10_to_str_8bit,
    qo_fill_8bit,      qo_strntol_8bit,    qo_strntoul_8bit,      qo_strntoll_8bit,
    qo_strntoull_8bit, qo_strntod_8bit,    qo_strtoll10_8bit,     qo_strntoull10rnd_8bit,
    qo_scan_8bit,
};

const QO_COLLATION_HANDLER qo_collation_german2_ci_handler = {
    nullptr,  // init
    nullptr,  // uninit
    qo_strnncoll_latin1_de,
    qo_strnncollsp_latin1_de,
    qo_strnxfrm_latin1_de,
    qo_strnxfrmlen_simple,
    qo_like_range_simple,
    qo_wildcmp_8bit,
    qo_strcasecmp_8bit,
    qo_instr_simple,
    qo_hash_sort_latin1_de,
    qo_propagate_complex,
};

namespace {

// The fields every latin1 record shares; name, flags, weights and collation vary.
constexpr CHARSET_INFO latin1_record(uint number, uint state, const char *name,
                                     const uchar *sort_order, uint strxfrm_multiply,
                                     qo_wc_t max_sort_char, const QO_COLLATION_HANDLER *coll) {
  return CHARSET_INFO{
      number,                      // number
      0,                           // primary_number
      0,                           // binary_number
      state,                       // state
      "latin1",                    // csname
      name,                        // name
      "cp1252 West European",      // comment
      nullptr,                     // tailoring
      nullptr,                     // coll_param
      ctype_latin1,                // ctype
      to_lower_latin1,             // to_lower
      to_upper_latin1,             // to_upper
      sort_order,                  // sort_order
      nullptr,                     // uca
      cs_to_uni,                   // tab_to_uni
      nullptr,                     // tab_from_uni
      &qo_unicase_default,         // caseinfo
      nullptr,                     // state_maps
      nullptr,                     // ident_map
      strxfrm_multiply,            // strxfrm_multiply
      1,                           // caseup_multiply
      1,                           // casedn_multiply
      1,                           // mbminlen
      1,                           // mbmaxlen
      1,                           // mbmaxlenlen
      0,                           // min_sort_char
      max_sort_char,               // max_sort_char
      ' ',                         // pad_char
      false,                       // escape_with_backslash_is_dangerous
      1,                           // levels_for_compare
      &qo_charset_latin1_handler,  // cset
      coll,                        // coll
      PAD_SPACE,                   // pad_attribute
  };
}

}  // namespace

constinit CHARSET_INFO qo_charset_latin1 =
    latin1_record(8, QO_CS_COMPILED | QO_CS_PRIMARY, "latin1_swedish_ci", sort_order_latin1, 1, 255,
                  &qo_collation_8bit_simple_ci_handler);

constinit CHARSET_INFO qo_charset_latin1_bin =
    latin1_record(47, QO_CS_COMPILED | QO_CS_BINSORT, "latin1_bin", nullptr, 1, 255,
                  &qo_collation_8bit_bin_handler);

constinit CHARSET_INFO qo_charset_latin1_german2_ci =
    latin1_record(31, QO_CS_COMPILED | QO_CS_STRNXFRM, "latin1_german2_ci", sort_order_latin1_de, 2,
                  247, &qo_collation_german2_ci_handler);
