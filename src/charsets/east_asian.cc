// Byte forms, conversions, widths and case conversion of the East Asian multi-byte character
// sets. One family of templates over a per-set policy (head and tail predicates, the length of
// the valid form at a position, the code tables); the named functions are thin names over its
// instances. The code and case tables are generated at build time by
// tools/gen_east_asian_tables.py. Reentrant and lock-free.
//
// Decoders never take a malformed or cut sequence for a character: a gb2312 trail byte must have
// its top bit, half-width katakana after 8E are A1..DF in every routine, and a cut character
// stops well_formed_len with an error in every set.
#include "charsets/east_asian.h"

#include <algorithm>
#include <cstring>

namespace {

// One encoding table: tab[i] is the code of code point from + i (0 = not representable).
struct EaUniRange {
  uint16 from;
  uint16 to;
  const uint16 *tab;
};

}  // namespace

#include "charsets/east_asian_tables.inc"

namespace {

constexpr bool in(uint c, uint lo, uint hi) {
  return c >= lo && c <= hi;
}

template <size_t N>
uint range_lookup(const EaUniRange (&ranges)[N], qo_wc_t wc) {
  for (const EaUniRange &r : ranges) {
    if (wc >= r.from && wc <= r.to) return r.tab[wc - r.from];
  }
  return 0;
}

inline const uchar *u(const char *p) {
  return reinterpret_cast<const uchar *>(p);
}

// ---- policies ---------------------------------------------------------------------------------
//
// Every policy has:
//   form(p, e)   bytes of the complete valid character at p (1, 2 or 3), 0 when the bytes there
//                form none (a byte no character begins with, a bad trail, a cut character);
//   mbcharlen(c) bytes of the character that byte c begins, 1 when it begins none.
// The two-byte range-table sets add decode(b0, b1) (> 0 the code point, 0 no character in the
// table, -1 not a two-byte form at all) and encode(wc) (the two-byte code, 0 when none).

// The range-table sets: a character is an ASCII byte, or a head byte followed by a tail byte.
template <class Set>
struct TwoByteForms {
  static uint form(const uchar *p, const uchar *e) {
    if (*p < 0x80) return 1;
    return Set::head(p[0]) && e - p >= 2 && Set::tail(p[1]) ? 2 : 0;
  }
  static uint mbcharlen(uint c) { return Set::head(c) ? 2 : 1; }
};

struct Big5 : TwoByteForms<Big5> {
  static bool head(uint c) { return in(c, 0xA1, 0xF9); }
  static bool tail(uint c) { return in(c, 0x40, 0x7E) || in(c, 0xA1, 0xFE); }
  // The head byte is not checked: a pair outside the tables is an illegal two-byte sequence.
  static int decode(uint b0, uint b1) {
    uint code = (b0 << 8) | b1;
    if (in(code, 0xA140, 0xC7FC)) return tab_big5_uni0[code - 0xA140];
    if (in(code, 0xC940, 0xF9DC)) return tab_big5_uni1[code - 0xC940];
    return 0;
  }
  static uint encode(qo_wc_t wc) { return range_lookup(tab_uni_big5_ranges, wc); }
};

struct EucKr : TwoByteForms<EucKr> {
  static bool head(uint c) { return in(c, 0x81, 0xFE); }
  static bool tail(uint c) { return in(c, 'A', 'Z') || in(c, 'a', 'z') || in(c, 0x81, 0xFE); }
  static int decode(uint b0, uint b1) {
    uint code = (b0 << 8) | b1;
    if (in(code, 0x8141, 0xC8FE)) return tab_ksc5601_uni0[code - 0x8141];
    if (in(code, 0xCAA1, 0xFDFE)) return tab_ksc5601_uni1[code - 0xCAA1];
    return 0;
  }
  static uint encode(qo_wc_t wc) { return range_lookup(tab_uni_ksc5601_ranges, wc); }
};

struct Gb2312 : TwoByteForms<Gb2312> {
  static bool head(uint c) { return in(c, 0xA1, 0xF7); }
  static bool tail(uint c) { return in(c, 0xA1, 0xFE); }
  // The tables are indexed by the 7-bit code. A trail byte without its top bit is no trail at all
  // (it is a character of its own), so such a pair is not read through the table.
  static int decode(uint b0, uint b1) {
    if (!(b1 & 0x80)) return -1;
    uint code = ((b0 << 8) | b1) & 0x7F7F;
    if (in(code, 0x2121, 0x2658)) return tab_gb2312_uni0[code - 0x2121];
    if (in(code, 0x2721, 0x296F)) return tab_gb2312_uni1[code - 0x2721];
    if (in(code, 0x3021, 0x777E)) return tab_gb2312_uni2[code - 0x3021];
    return 0;
  }
  static uint encode(qo_wc_t wc) {
    uint code = range_lookup(tab_uni_gb2312_ranges, wc);
    return code != 0 ? code | 0x8080 : 0;
  }
};

struct Gbk : TwoByteForms<Gbk> {
  static bool head(uint c) { return in(c, 0x81, 0xFE); }
  static bool tail(uint c) { return in(c, 0x40, 0x7E) || in(c, 0x80, 0xFE); }
  static int decode(uint b0, uint b1) {
    uint code = (b0 << 8) | b1;
    return in(code, 0x8140, 0xFE4F) ? tab_gbk_uni0[code - 0x8140] : 0;
  }
  static uint encode(qo_wc_t wc) { return range_lookup(tab_uni_gbk_ranges, wc); }
};

// Shift-JIS: two-byte codes, and single-byte half-width katakana A1..DF. Tables of 65536 entries
// by byte (katakana) or byte pair.
template <const uint16 *kToUni, const uint16 *kFromUni, bool kBackslashTwoByte>
struct ShiftJis {
  static constexpr bool kWideBackslash = kBackslashTwoByte;
  static bool head(uint c) { return in(c, 0x81, 0x9F) || in(c, 0xE0, 0xFC); }
  static bool tail(uint c) { return in(c, 0x40, 0x7E) || in(c, 0x80, 0xFC); }
  static bool kana(uint c) { return in(c, 0xA1, 0xDF); }
  static uint form(const uchar *p, const uchar *e) {
    if (*p < 0x80 || kana(*p)) return 1;
    return head(p[0]) && e - p >= 2 && tail(p[1]) ? 2 : 0;
  }
  static uint mbcharlen(uint c) { return head(c) ? 2 : 1; }
  static uint to_uni(uint code) { return kToUni[code]; }
  static uint from_uni(qo_wc_t wc) { return kFromUni[wc]; }
};

using Cp932 = ShiftJis<cp932_to_unicode, unicode_to_cp932, false>;
// sjis writes the backslash as the two-byte 81 5F.
using Sjis = ShiftJis<sjis_to_unicode, unicode_to_sjis, true>;

// EUC-JP: JIS X 0208 pairs A1..FE, half-width katakana 8E A1..DF, JIS X 0212 as 8F and a pair.
template <const uint16 *k0208ToUni, const uint16 *k0212ToUni, const uint16 *kUniTo0208,
          const uint16 *kUniTo0212>
struct EucJp {
  static bool euc(uint c) { return in(c, 0xA1, 0xFE); }
  static uint form(const uchar *p, const uchar *e) {
    const uint c = *p;
    if (c < 0x80) return 1;
    if (c == 0x8E) return e - p >= 2 && in(p[1], 0xA1, 0xDF) ? 2 : 0;
    if (c == 0x8F) return e - p >= 3 && euc(p[1]) && euc(p[2]) ? 3 : 0;
    return euc(c) && e - p >= 2 && euc(p[1]) ? 2 : 0;
  }
  static uint mbcharlen(uint c) {
    if (c == 0x8F) return 3;
    return c == 0x8E || euc(c) ? 2 : 1;
  }
  static uint jis0208(uint b0, uint b1) { return k0208ToUni[(b0 << 8) | b1]; }
  static uint jis0212(uint b1, uint b2) { return k0212ToUni[(b1 << 8) | b2]; }
  static uint to0208(qo_wc_t wc) { return kUniTo0208[wc]; }
  static uint to0212(qo_wc_t wc) { return kUniTo0212[wc]; }
};

using Ujis = EucJp<jisx0208_eucjp_to_unicode, jisx0212_eucjp_to_unicode, unicode_to_jisx0208_eucjp,
                   unicode_to_jisx0212_eucjp>;
using Eucjpms = EucJp<jisx0208_eucjpms_to_unicode, jisx0212_eucjpms_to_unicode,
                      unicode_to_jisx0208_eucjpms, unicode_to_jisx0212_eucjpms>;

// ---- the family -------------------------------------------------------------------------------

template <class P>
uint ismbchar(const char *p, const char *e) {
  if (p >= e) return 0;
  uint l = P::form(u(p), u(e));
  return l > 1 ? l : 0;
}

template <class P>
size_t well_formed_len(const char *b, const char *e, size_t nchars, int *error) {
  const uchar *p = u(b);
  const uchar *end = u(e);
  *error = 0;
  for (; nchars != 0 && p < end; nchars--) {
    uint l = P::form(p, end);
    if (l == 0) {
      *error = 1;
      break;
    }
    p += l;
  }
  return static_cast<size_t>(p - u(b));
}

// The two-byte range-table sets.
template <class P>
int mb_wc_ranged(qo_wc_t *pwc, const uchar *s, const uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  if (s[0] < 0x80) {
    *pwc = s[0];
    return 1;
  }
  if (e - s < 2) return QO_CS_TOOSMALL2;
  int cp = P::decode(s[0], s[1]);
  if (cp < 0) return QO_CS_ILSEQ;
  if (cp == 0) return -2;
  *pwc = static_cast<qo_wc_t>(cp);
  return 2;
}

template <class P>
int wc_mb_ranged(qo_wc_t wc, uchar *s, uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  if (wc < 0x80) {
    s[0] = static_cast<uchar>(wc);
    return 1;
  }
  uint code = P::encode(wc);
  if (code == 0) return QO_CS_ILUNI;
  if (e - s < 2) return QO_CS_TOOSMALL2;
  s[0] = static_cast<uchar>(code >> 8);
  s[1] = static_cast<uchar>(code & 0xFF);
  return 2;
}

template <class P>
int mb_wc_sjis(qo_wc_t *pwc, const uchar *s, const uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  const uint c = s[0];
  if (c < 0x80) {
    *pwc = c;
    return 1;
  }
  if (P::kana(c)) {
    uint cp = P::to_uni(c);
    if (cp == 0) return QO_CS_ILSEQ;
    *pwc = cp;
    return 1;
  }
  if (e - s < 2) return QO_CS_TOOSMALL2;
  uint cp = P::to_uni((c << 8) | s[1]);
  if (cp == 0) return P::head(c) && P::tail(s[1]) ? -2 : QO_CS_ILSEQ;
  *pwc = cp;
  return 2;
}

template <class P>
int wc_mb_sjis(qo_wc_t wc, uchar *s, uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  if (wc < 0x80) {
    if (P::kWideBackslash && wc == 0x5C) {
      if (e - s < 2) return QO_CS_TOOSMALL2;
      s[0] = 0x81;
      s[1] = 0x5F;
      return 2;
    }
    s[0] = static_cast<uchar>(wc);
    return 1;
  }
  if (wc > 0xFFFF) return QO_CS_ILUNI;
  uint code = P::from_uni(wc);
  if (code == 0) return QO_CS_ILUNI;
  if (code < 0x100) {
    s[0] = static_cast<uchar>(code);
    return 1;
  }
  if (e - s < 2) return QO_CS_TOOSMALL2;
  s[0] = static_cast<uchar>(code >> 8);
  s[1] = static_cast<uchar>(code & 0xFF);
  return 2;
}

template <class P>
int mb_wc_eucjp(qo_wc_t *pwc, const uchar *s, const uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  const uint c = s[0];
  if (c < 0x80) {
    *pwc = c;
    return 1;
  }
  if (P::euc(c)) {
    if (e - s < 2) return QO_CS_TOOSMALL2;
    uint cp = P::jis0208(c, s[1]);
    if (cp == 0) return P::euc(s[1]) ? -2 : QO_CS_ILSEQ;
    *pwc = cp;
    return 2;
  }
  if (c == 0x8E) {
    if (e - s < 2) return QO_CS_TOOSMALL2;
    if (!in(s[1], 0xA1, 0xDF)) return QO_CS_ILSEQ;
    *pwc = s[1] + 0xFEC0;
    return 2;
  }
  if (c == 0x8F) {
    if (e - s < 3) {
      // A second byte that no JIS X 0212 code has makes the sequence illegal, not cut.
      return e - s == 2 && !P::euc(s[1]) ? QO_CS_ILSEQ : QO_CS_TOOSMALL3;
    }
    uint cp = P::jis0212(s[1], s[2]);
    if (cp == 0) return P::euc(s[1]) && P::euc(s[2]) ? -3 : QO_CS_ILSEQ;
    *pwc = cp;
    return 3;
  }
  return QO_CS_ILSEQ;
}

template <class P>
int wc_mb_eucjp(qo_wc_t wc, uchar *s, uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  if (wc < 0x80) {
    s[0] = static_cast<uchar>(wc);
    return 1;
  }
  if (wc > 0xFFFF) return QO_CS_ILUNI;
  uint code = P::to0208(wc);
  if (code != 0) {
    if (e - s < 2) return QO_CS_TOOSMALL2;
    s[0] = static_cast<uchar>(code >> 8);
    s[1] = static_cast<uchar>(code & 0xFF);
    return 2;
  }
  code = P::to0212(wc);
  if (code != 0) {
    if (e - s < 3) return QO_CS_TOOSMALL3;
    s[0] = 0x8F;
    s[1] = static_cast<uchar>(code >> 8);
    s[2] = static_cast<uchar>(code & 0xFF);
    return 3;
  }
  if (in(static_cast<uint>(wc), 0xFF61, 0xFF9F)) {
    if (e - s < 2) return QO_CS_TOOSMALL2;
    s[0] = 0x8E;
    s[1] = static_cast<uchar>(wc - 0xFEC0);
    return 2;
  }
  return QO_CS_ILUNI;
}

// Cells: a byte 0x80 or above that is not half-width katakana starts a wide two-byte character.
template <class P>
size_t numcells_sjis(const char *b, const char *e) {
  const uchar *p = u(b);
  const uchar *end = u(e);
  size_t cells = 0;
  while (p < end) {
    if (*p >= 0x80 && !P::kana(*p)) {
      cells += 2;
      p += std::min<ptrdiff_t>(2, end - p);
    } else {
      cells++;
      p++;
    }
  }
  return cells;
}

// Cells: 8E katakana one cell for two bytes, 8F two cells for three, other high bytes start a
// wide two-byte character.
size_t numcells_eucjp(const char *b, const char *e) {
  const uchar *p = u(b);
  const uchar *end = u(e);
  size_t cells = 0;
  while (p < end) {
    ptrdiff_t step = 1;
    if (*p == 0x8E) {
      cells++;
      step = 2;
    } else if (*p == 0x8F) {
      cells += 2;
      step = 3;
    } else if (*p >= 0x80) {
      cells += 2;
      step = 2;
    } else {
      cells++;
    }
    p += std::min(step, end - p);
  }
  return cells;
}

// Case conversion of ujis and eucjpms: a character whose page exists becomes its partner (one,
// two or three bytes); other characters are copied, single bytes go through the byte map. A
// character whose result does not fit into what remains of dst ends the conversion.
template <bool kUpper>
size_t casefold_ujis(const CHARSET_INFO *cs, const char *src, size_t srclen, char *dst,
                     size_t dstlen) {
  const uchar *map = kUpper ? cs->to_upper : cs->to_lower;
  const QO_UNICASE_CHARACTER *const *pages = cs->caseinfo != nullptr ? cs->caseinfo->page : nullptr;
  const char *se = src + srclen;
  char *d = dst;
  char *de = dst + dstlen;
  while (src < se) {
    const uint l = cs->cset->ismbchar(cs, src, se);
    if (l == 0) {
      if (d >= de) break;
      *d++ = static_cast<char>(map[static_cast<uchar>(*src++)]);
      continue;
    }
    const QO_UNICASE_CHARACTER *page = nullptr;
    uchar entry = 0;
    if (pages != nullptr) {
      if (l == 2) {
        page = pages[static_cast<uchar>(src[0])];
        entry = static_cast<uchar>(src[1]);
      } else {
        page = pages[256 + static_cast<uchar>(src[1])];
        entry = static_cast<uchar>(src[2]);
      }
    }
    if (page == nullptr) {
      if (static_cast<size_t>(de - d) < l) break;
      memmove(d, src, l);
      d += l;
      src += l;
      continue;
    }
    const uint32 code = kUpper ? page[entry].toupper : page[entry].tolower;
    const size_t n = code > 0xFFFF ? 3 : code > 0xFF ? 2 : 1;
    if (static_cast<size_t>(de - d) < n) break;
    src += l;
    if (n == 3) *d++ = static_cast<char>(code >> 16);
    if (n >= 2) *d++ = static_cast<char>((code >> 8) & 0xFF);
    *d++ = static_cast<char>(code & 0xFF);
  }
  return static_cast<size_t>(d - dst);
}

}  // namespace

// ---- the named functions ----------------------------------------------------------------------

#define QO_EA_FORMS(set, P)                                                 \
  uint ismbchar_##set(const CHARSET_INFO *, const char *p, const char *e) { \
    return ismbchar<P>(p, e);                                               \
  }                                                                         \
  uint mbcharlen_##set(const CHARSET_INFO *, uint c) {                      \
    return P::mbcharlen(c & 0xFF);                                          \
  }

QO_EA_FORMS(big5, Big5)
QO_EA_FORMS(cp932, Cp932)
QO_EA_FORMS(eucjpms, Eucjpms)
QO_EA_FORMS(euc_kr, EucKr)
QO_EA_FORMS(gb2312, Gb2312)
QO_EA_FORMS(gbk, Gbk)
QO_EA_FORMS(sjis, Sjis)
QO_EA_FORMS(ujis, Ujis)
#undef QO_EA_FORMS

#define QO_EA_WELL_FORMED(set, P)                                                     \
  size_t qo_well_formed_len_##set(const CHARSET_INFO *, const char *b, const char *e, \
                                  size_t nchars, int *error) {                        \
    return well_formed_len<P>(b, e, nchars, error);                                   \
  }

QO_EA_WELL_FORMED(big5, Big5)
QO_EA_WELL_FORMED(cp932, Cp932)
QO_EA_WELL_FORMED(eucjpms, Eucjpms)
QO_EA_WELL_FORMED(euckr, EucKr)
QO_EA_WELL_FORMED(gb2312, Gb2312)
QO_EA_WELL_FORMED(gbk, Gbk)
QO_EA_WELL_FORMED(sjis, Sjis)
QO_EA_WELL_FORMED(ujis, Ujis)
#undef QO_EA_WELL_FORMED

#define QO_EA_CONVERT(set, P, mb_wc_t, wc_mb_t)                                            \
  int qo_mb_wc_##set(const CHARSET_INFO *, qo_wc_t *pwc, const uchar *s, const uchar *e) { \
    return mb_wc_t<P>(pwc, s, e);                                                          \
  }                                                                                        \
  int qo_wc_mb_##set(const CHARSET_INFO *, qo_wc_t wc, uchar *s, uchar *e) {               \
    return wc_mb_t<P>(wc, s, e);                                                           \
  }

QO_EA_CONVERT(big5, Big5, mb_wc_ranged, wc_mb_ranged)
QO_EA_CONVERT(euc_kr, EucKr, mb_wc_ranged, wc_mb_ranged)
QO_EA_CONVERT(gb2312, Gb2312, mb_wc_ranged, wc_mb_ranged)
QO_EA_CONVERT(gbk, Gbk, mb_wc_ranged, wc_mb_ranged)
QO_EA_CONVERT(cp932, Cp932, mb_wc_sjis, wc_mb_sjis)
QO_EA_CONVERT(sjis, Sjis, mb_wc_sjis, wc_mb_sjis)
QO_EA_CONVERT(euc_jp, Ujis, mb_wc_eucjp, wc_mb_eucjp)
QO_EA_CONVERT(eucjpms, Eucjpms, mb_wc_eucjp, wc_mb_eucjp)
#undef QO_EA_CONVERT

size_t qo_numcells_cp932(const CHARSET_INFO *, const char *b, const char *e) {
  return numcells_sjis<Cp932>(b, e);
}
size_t qo_numcells_sjis(const CHARSET_INFO *, const char *b, const char *e) {
  return numcells_sjis<Sjis>(b, e);
}
size_t qo_numcells_eucjpms(const CHARSET_INFO *, const char *b, const char *e) {
  return numcells_eucjp(b, e);
}
size_t qo_numcells_eucjp(const CHARSET_INFO *, const char *b, const char *e) {
  return numcells_eucjp(b, e);
}

size_t qo_caseup_ujis(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  return casefold_ujis<true>(cs, src, srclen, dst, dstlen);
}
size_t qo_casedn_ujis(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  return casefold_ujis<false>(cs, src, srclen, dst, dstlen);
}
