// The tis620 character set (TIS-620 Thai) with its collations tis620_thai_ci and tis620_bin.
//
// tis620_thai_ci compares the sortable form of each string: ASCII lower-cased, a leading vowel
// moved after the consonant it precedes, and the tone and other moving marks taken out and
// appended after the rest as bytes that carry their position. The form is read by one reader
// (thai_reader) in two passes over the string, so it is built in linear time and needs no
// memory of its own: the comparison copies it into a buffer (on the stack for short strings,
// else from qo_str_malloc) and, when that allocation fails, compares straight from the readers.
// The sort key is the same form and the hash reads it too, so equal strings hash alike and keys
// order as the comparison does. Trailing spaces are dropped before the reordering: the marks
// are appended after the whole text, so spaces left in would change what follows them.
//
// All tables are constant; every operation is reentrant.
#include <algorithm>
#include <cstring>

#include "charsets/byte_tables.h"
#include "charsets/charset_info.h"
#include "charsets/czech_thai.h"
#include "hostlib/str_funcs.h"

namespace {

// ---- the code page ------------------------------------------------------------------------------

// TIS-620: ASCII below 0x80; 0xA1 to 0xDA and 0xDF to 0xFB are U+0E01 to U+0E3A and U+0E3F to
// U+0E5B; the unassigned bytes of the Thai half read as U+FFFD; 0x80 to 0x9F are no characters.
constexpr uint16 tis620_code_point(int b) {
  if (b < 0x80) return static_cast<uint16>(b);
  if (b < 0xA0) return 0;
  if ((b >= 0xA1 && b <= 0xDA) || (b >= 0xDF && b <= 0xFB))
    return static_cast<uint16>(0x0E00 + (b - 0xA0));
  return QO_CS_REPLACEMENT_CHARACTER;
}

constexpr uchar tis620_byte_of_page0(int cp) {
  return static_cast<uchar>(cp < 0x80 ? cp : 0);
}
constexpr uchar tis620_byte_of_page0e(int low) {
  return static_cast<uchar>(
      ((low >= 0x01 && low <= 0x3A) || (low >= 0x3F && low <= 0x5B)) ? low + 0xA0 : 0);
}

constexpr uint16 cs_to_uni_tis620[256] = {QO_BYTES256(tis620_code_point)};
constexpr uchar uni_to_cs_page00[256] = {QO_BYTES256(tis620_byte_of_page0)};
constexpr uchar uni_to_cs_page0e[256] = {QO_BYTES256(tis620_byte_of_page0e)};

// The reverse map: one page per high byte of the code point.
constexpr const uchar *page_of(int hi) {
  return hi == 0x00 ? uni_to_cs_page00 : (hi == 0x0E ? uni_to_cs_page0e : nullptr);
}
constexpr const uchar *uni_to_cs_tis620[256] = {QO_BYTES256(page_of)};

// ---- classes and case ---------------------------------------------------------------------------

constexpr bool thai_letter(int b) {
  // Consonants and vowels (general category Lo): 0xA1 to 0xD0, 0xD2, 0xD3, 0xE0 to 0xE5.
  return (b >= 0xA1 && b <= 0xD0) || b == 0xD2 || b == 0xD3 || (b >= 0xE0 && b <= 0xE5);
}

// Thai letters count as letters without case; marks, Thai digits and signs as punctuation (as
// the other single-byte sets class their non-ASCII digits and marks); non-characters as nothing.
constexpr uchar tis620_class(int b) {
  if (b < 0x80) return qo_ascii_class(b);
  const uint16 cp = tis620_code_point(b);
  if (cp == 0 || cp == QO_CS_REPLACEMENT_CHARACTER) return 0;
  return thai_letter(b) ? _QO_L : _QO_PNT;
}

constexpr uchar ctype_tis620[QO_CS_CTYPE_TABLE_SIZE] = {0, QO_BYTES256(tis620_class)};
constexpr uchar to_lower_tis620[256] = {QO_BYTES256(qo_ascii_lower)};
constexpr uchar to_upper_tis620[256] = {QO_BYTES256(qo_ascii_upper)};
// Searches and LIKE ignore ASCII case, as the comparison does, and match Thai bytes exactly.
constexpr uchar sort_order_tis620[256] = {QO_BYTES256(qo_ascii_upper)};

// ---- the Thai weights ---------------------------------------------------------------------------

// Level-2 classes: what kind of mark a byte is.
constexpr uchar L2_BLANK = 5;   // no mark
constexpr uchar L2_THAII = 6;   // nikhahit and yamakkan, which stay in place
constexpr uchar L2_YAMAK = 7;   // the repetition mark
constexpr uchar L2_PINTHU = 8;  // the virama below
constexpr uchar L2_GARAN = 9;   // thanthakhat, the silencer
constexpr uchar L2_TYKHU = 10;  // mai taikhu
constexpr uchar L2_TONE1 = 11;  // mai ek; mai tho, mai tri and mai chattawa follow

constexpr uint IS_CONSONANT = 0x10;
constexpr uint IS_LEADING_VOWEL = 0x20;

// Marks from this level-2 class up leave their place and go to the end of the text.
constexpr uchar kMovingMark = L2_GARAN;

// The weights of one byte on four levels and its flags. Only the flags and level 2 drive the
// reordering; level 1 is the byte the sortable form carries at the byte's place (0 for a mark
// that moves), level 3 the case (2 for an ASCII capital) and level 4 the byte itself.
struct thai_weights {
  uchar level[4];
  uint flags;
};

constexpr uchar thai_level2(int b) {
  if (b == 0xE7) return L2_TYKHU;
  if (b >= 0xE8 && b <= 0xEB) return static_cast<uchar>(L2_TONE1 + (b - 0xE8));
  if (b == 0xEC) return L2_GARAN;
  if (b == 0xE6) return L2_YAMAK;
  if (b == 0xDA) return L2_PINTHU;
  if (b == 0xED || b == 0xEE) return L2_THAII;
  return L2_BLANK;
}

constexpr thai_weights thai_weights_of(int b) {
  const uchar l2 = thai_level2(b);
  uint flags = 0;
  if (b >= 0xA1 && b <= 0xCE) flags |= IS_CONSONANT;
  if (b >= 0xE0 && b <= 0xE4) flags |= IS_LEADING_VOWEL;
  const uchar l1 = l2 >= kMovingMark ? 0 : qo_ascii_lower(b);
  const uchar l3 = (b >= 'A' && b <= 'Z') ? 2 : 1;
  return thai_weights{{l1, l2, l3, static_cast<uchar>(b)}, flags};
}

constexpr thai_weights t_ctype[256] = {QO_BYTES256(thai_weights_of)};

static_assert(t_ctype[0xA1].flags == IS_CONSONANT && t_ctype[0xCE].flags == IS_CONSONANT &&
              t_ctype[0xCF].flags == 0);
static_assert(t_ctype[0xE0].flags == IS_LEADING_VOWEL && t_ctype[0xE4].flags == IS_LEADING_VOWEL);

// ---- the sortable form --------------------------------------------------------------------------

constexpr int kL2BiasStart = 248;
constexpr int kL2BiasStep = 8;

// Reads the sortable form of a string byte by byte: first the bytes that keep their place
// (lower-cased ASCII; a leading vowel and its consonant swapped), then, in a second pass, one
// byte per moving mark: its level-2 class plus a bias that falls by 8 for every ASCII byte and
// consonant before it. The form is as long as the string.
class thai_reader {
 public:
  thai_reader(const uchar *s, size_t len) : s_(s), len_(len) {}

  bool next(uchar *out) {
    if (pending_ >= 0) {
      *out = static_cast<uchar>(pending_);
      pending_ = -1;
      return true;
    }
    for (;;) {
      if (i_ >= len_) {
        if (marks_) return false;
        marks_ = true;
        i_ = 0;
        l2bias_ = kL2BiasStart;
        continue;
      }
      const uchar c = s_[i_];
      const thai_weights &w = t_ctype[c];
      if (c < 0x80 || (w.flags & IS_CONSONANT)) {
        i_++;
        l2bias_ -= kL2BiasStep;
        if (marks_) continue;
        *out = to_lower_tis620[c];
        return true;
      }
      if ((w.flags & IS_LEADING_VOWEL) && i_ + 1 < len_ &&
          (t_ctype[s_[i_ + 1]].flags & IS_CONSONANT)) {
        i_ += 2;
        if (marks_) continue;
        *out = s_[i_ - 1];
        pending_ = c;
        return true;
      }
      i_++;
      if (w.level[1] >= kMovingMark) {
        if (!marks_) continue;
        *out = static_cast<uchar>(l2bias_ + w.level[1] - (L2_GARAN - 1));
        return true;
      }
      if (marks_) continue;
      *out = c;
      return true;
    }
  }

 private:
  const uchar *s_;
  size_t len_;
  size_t i_ = 0;
  int l2bias_ = kL2BiasStart;
  bool marks_ = false;
  int pending_ = -1;
};

size_t trim_spaces(const uchar *s, size_t len) {
  while (len > 0 && s[len - 1] == ' ') len--;
  return len;
}

// Compares two sortable forms: bytes over the common length, then either the shorter is less
// or (pad_space) the longer one's tail against spaces.
int compare_forms(const uchar *a, size_t alen, const uchar *b, size_t blen, bool pad_space) {
  const size_t n = std::min(alen, blen);
  if (n > 0) {
    const int r = memcmp(a, b, n);
    if (r != 0) return r < 0 ? -1 : 1;
  }
  if (alen == blen) return 0;
  const int swap = alen < blen ? -1 : 1;
  if (!pad_space) return swap;
  const uchar *tail = alen < blen ? b + n : a + n;
  const uchar *end = alen < blen ? b + blen : a + alen;
  for (; tail < end; tail++) {
    if (*tail != ' ') return *tail < ' ' ? -swap : swap;
  }
  return 0;
}

// The same comparison read straight from the strings.
int compare_readers(const uchar *a, size_t alen, const uchar *b, size_t blen, bool pad_space) {
  thai_reader ra(a, alen), rb(b, blen);
  for (;;) {
    uchar ca, cb;
    const bool ha = ra.next(&ca);
    const bool hb = rb.next(&cb);
    if (!ha && !hb) return 0;
    if (ha && hb) {
      if (ca != cb) return ca < cb ? -1 : 1;
      continue;
    }
    // One form ended: the rest of the other decides.
    const int swap = ha ? 1 : -1;
    if (!pad_space) return swap;
    thai_reader &rest = ha ? ra : rb;
    uchar c = ha ? ca : cb;
    do {
      if (c != ' ') return c < ' ' ? -swap : swap;
    } while (rest.next(&c));
    return 0;
  }
}

// Stack room for the two forms of short strings.
constexpr size_t kStackBuffer = 80;

int compare_tis620(const uchar *a, size_t alen, const uchar *b, size_t blen, bool pad_space) {
  uchar stack_buffer[kStackBuffer];
  uchar *buffer = stack_buffer;
  if (alen > kStackBuffer || blen > kStackBuffer - alen) {
    buffer = blen > SIZE_MAX - alen ? nullptr : static_cast<uchar *>(qo_str_malloc(alen + blen));
    if (buffer == nullptr) return compare_readers(a, alen, b, blen, pad_space);
  }
  thai2sortable(buffer, a, alen);
  thai2sortable(buffer + alen, b, blen);
  const int r = compare_forms(buffer, alen, buffer + alen, blen, pad_space);
  if (buffer != stack_buffer) qo_str_free(buffer);
  return r;
}

}  // namespace

// ---- the character set ------------------------------------------------------------------------

int qo_mb_wc_tis620(const CHARSET_INFO *, qo_wc_t *wc, const uchar *s, const uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  *wc = cs_to_uni_tis620[*s];
  return (*wc == 0 && *s != 0) ? -1 : 1;
}

int qo_wc_mb_tis620(const CHARSET_INFO *, qo_wc_t wc, uchar *s, uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  if (wc > 0xFFFF) return QO_CS_ILUNI;
  const uchar *page = uni_to_cs_tis620[wc >> 8];
  *s = page != nullptr ? page[wc & 0xFF] : 0;
  return (*s != 0 || wc == 0) ? 1 : QO_CS_ILUNI;
}

// ---- the collation ----------------------------------------------------------------------------

void thai2sortable(uchar *dst, const uchar *src, size_t len) {
  thai_reader r(src, len);
  uchar *d = dst;
  while (r.next(d)) d++;
}

int qo_strnncoll_tis620(const CHARSET_INFO *, const uchar *a, size_t alen, const uchar *b,
                        size_t blen, bool b_is_prefix) {
  if (b_is_prefix && alen > blen) alen = blen;
  return compare_tis620(a, alen, b, blen, false);
}

int qo_strnncollsp_tis620(const CHARSET_INFO *, const uchar *a, size_t alen, const uchar *b,
                          size_t blen) {
  return compare_tis620(a, trim_spaces(a, alen), b, trim_spaces(b, blen), true);
}

size_t qo_strnxfrm_tis620(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                          const uchar *src, size_t srclen, uint flags) {
  const size_t len = std::min(trim_spaces(src, srclen), dstlen);
  thai2sortable(dst, src, len);
  const size_t limit = std::min(dstlen, static_cast<size_t>(nweights));
  const size_t n = std::min(len, limit);
  size_t written =
      qo_strxfrm_pad(cs, dst, dst + n, dst + limit, static_cast<uint>(limit - n), flags);
  if ((flags & QO_STRXFRM_PAD_TO_MAXLEN) && written < dstlen) {
    memset(dst + written, cs->pad_char, dstlen - written);
    written = dstlen;
  }
  return written;
}

bool qo_like_range_tis620(const CHARSET_INFO *cs, const char *ptr, size_t ptr_length, char escape,
                          char w_one, char w_many, size_t res_length, char *min_str, char *max_str,
                          size_t *min_length, size_t *max_length) {
  // A leading vowel right before a wildcard moves behind whatever consonant the wildcard
  // matches, so the fixed part of the range ends before that vowel and the rest is open.
  const char *end = ptr + ptr_length;
  const char *cut = nullptr;
  for (const char *p = ptr; p != end && cut == nullptr; p++) {
    const bool escaped = *p == escape && p + 1 != end;
    if (escaped) p++;
    const bool vowel = t_ctype[static_cast<uchar>(*p)].flags & IS_LEADING_VOWEL;
    if (vowel && (escaped || (*p != w_one && *p != w_many)) && p + 1 != end &&
        (p[1] == w_one || p[1] == w_many)) {
      cut = escaped ? p - 1 : p;
    }
  }
  if (cut == nullptr) {
    return qo_like_range_simple(cs, ptr, ptr_length, escape, w_one, w_many, res_length, min_str,
                                max_str, min_length, max_length);
  }
  qo_like_range_simple(cs, ptr, static_cast<size_t>(cut - ptr), escape, w_one, w_many, res_length,
                       min_str, max_str, min_length, max_length);
  const size_t fixed = *min_length;
  memset(min_str + fixed, 0, res_length - fixed);
  memset(max_str + fixed, static_cast<int>(cs->max_sort_char), res_length - fixed);
  *min_length = (cs->state & QO_CS_BINSORT) ? fixed : res_length;
  *max_length = res_length;
  return false;
}

void qo_hash_sort_tis620(const CHARSET_INFO *, const uchar *key, size_t len, uint64 *nr1,
                         uint64 *nr2) {
  thai_reader r(key, trim_spaces(key, len));
  uint64 tmp1 = *nr1;
  uint64 tmp2 = *nr2;
  for (uchar c; r.next(&c);) qo_hash_add(&tmp1, &tmp2, c);
  *nr1 = tmp1;
  *nr2 = tmp2;
}

// ---- operation tables and records -------------------------------------------------------------

const QO_CHARSET_HANDLER qo_charset_tis620_handler = {
    nullptr,  // init: the reverse map is static
    nullptr,  // ismbchar
    qo_mbcharlen_8bit, qo_numchars_8bit,   qo_charpos_8bit,       qo_well_formed_len_8bit,
    qo_lengthsp_8bit,  qo_numcells_8bit,   qo_mb_wc_tis620,       qo_wc_mb_tis620,
    qo_mb_ctype_8bit,  qo_caseup_str_8bit, qo_casedn_str_8bit,    qo_caseup_8bit,
    qo_casedn_8bit,    qo_snprintf_8bit,   qo_long10_to_str_8bit, qo_longlong10_to_str_8bit,
    qo_fill_8bit,      qo_strntol_8bit,    qo_strntoul_8bit,      qo_strntoll_8bit,
    qo_strntoull_8bit, qo_strntod_8bit,    qo_strtoll10_8bit,     qo_strntoull10rnd_8bit,
    qo_scan_8bit,
};

const QO_COLLATION_HANDLER qo_collation_tis620_handler = {
    nullptr,  // init
    nullptr,  // uninit
    qo_strnncoll_tis620,
    qo_strnncollsp_tis620,
    qo_strnxfrm_tis620,
    qo_strnxfrmlen_simple,
    qo_like_range_tis620,
    qo_wildcmp_8bit,
    qo_strcasecmp_8bit,
    qo_instr_simple,
    qo_hash_sort_tis620,
    qo_propagate_simple,
};

namespace {

constexpr CHARSET_INFO tis620_record(uint number, uint state, const char *name,
                                     const uchar *sort_order, uint strxfrm_multiply,
                                     const QO_COLLATION_HANDLER *coll) {
  return CHARSET_INFO{number,
                      0,  // primary_number
                      0,  // binary_number
                      state,
                      "tis620",
                      name,
                      "TIS620 Thai",
                      nullptr,  // tailoring
                      nullptr,  // coll_param
                      ctype_tis620,
                      to_lower_tis620,
                      to_upper_tis620,
                      sort_order,
                      nullptr,  // uca
                      cs_to_uni_tis620,
                      nullptr,  // tab_from_uni: wc_mb reads uni_to_cs_tis620
                      &qo_unicase_default,
                      nullptr,  // state_maps
                      nullptr,  // ident_map
                      strxfrm_multiply,
                      1,      // caseup_multiply
                      1,      // casedn_multiply
                      1,      // mbminlen
                      1,      // mbmaxlen
                      1,      // mbmaxlenlen
                      0,      // min_sort_char
                      255,    // max_sort_char
                      ' ',    // pad_char
                      false,  // escape_with_backslash_is_dangerous
                      1,      // levels_for_compare
                      &qo_charset_tis620_handler,
                      coll,
                      PAD_SPACE};
}

}  // namespace

CHARSET_INFO qo_charset_tis620_thai_ci =
    tis620_record(18, QO_CS_COMPILED | QO_CS_PRIMARY | QO_CS_STRNXFRM, "tis620_thai_ci",
                  sort_order_tis620, 4, &qo_collation_tis620_handler);

CHARSET_INFO qo_charset_tis620_bin = tis620_record(89, QO_CS_COMPILED | QO_CS_BINSORT, "tis620_bin",
                                                   nullptr, 1, &qo_collation_8bit_bin_handler);
