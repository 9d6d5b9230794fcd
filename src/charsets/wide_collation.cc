// The general (one 16-bit weight per character from the record's case table) and bin (code
// point) collations of ucs2, utf16, utf16le and utf32: comparison with and without space
// padding, hashing, and the collation handler tables.
//
// One template body per behaviour, over a decoder and a weight. The general weight ignores
// QO_CS_LOWER_SORT. Strings that compare equal under strnncollsp hash alike: each hash covers
// exactly what the comparison looks at (the decodable prefix without trailing spaces, whole
// units only). Everything is reentrant and lock-free.
#include <algorithm>
#include <climits>
#include <cstring>

#include "charsets/multi_byte.h"
#include "charsets/unicode.h"

namespace {

// ---- decoders and weights ---------------------------------------------------------------------

struct Utf32Decoder {
  static int decode(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e) {
    return qo_utf32_uni(cs, wc, s, e);
  }
};
// utf16 and utf16le share these collations: the record's own decoder tells them apart.
struct RecordDecoder {
  static int decode(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e) {
    return cs->cset->mb_wc(cs, wc, s, e);
  }
};

struct GeneralWeight {
  static qo_wc_t of(const CHARSET_INFO *cs, qo_wc_t wc) {
    return qo_tosort_unicode(cs->caseinfo, wc, 0);
  }
};
// A ucs2 unit never exceeds U+FFFF, so no maxchar test.
struct Ucs2GeneralWeight {
  static qo_wc_t of(const CHARSET_INFO *cs, qo_wc_t wc) {
    const QO_UNICASE_CHARACTER *page = cs->caseinfo->page[(wc >> 8) & 0xFF];
    return page != nullptr ? page[wc & 0xFF].sort : wc;
  }
};
struct CodePointWeight {
  static qo_wc_t of(const CHARSET_INFO *, qo_wc_t wc) { return wc; }
};

inline int clamp_int(ptrdiff_t v) {
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

inline int order(qo_wc_t a, qo_wc_t b) {
  return a > b ? 1 : -1;
}

// Once one string is used up: with t_is_prefix, 0 when t is used up too and negative by t's
// unread bytes otherwise; else the difference of the bytes left.
inline int end_rule(const uchar *s, const uchar *se, const uchar *t, const uchar *te,
                    bool t_is_prefix) {
  return t_is_prefix ? clamp_int(t - te) : clamp_int((se - s) - (te - t));
}

// Byte comparison of two remainders, the shorter one first.
inline int bincmp(const uchar *s, const uchar *se, const uchar *t, const uchar *te) {
  const size_t slen = static_cast<size_t>(se - s);
  const size_t tlen = static_cast<size_t>(te - t);
  const int cmp = memcmp(s, t, std::min(slen, tlen));
  return cmp != 0 ? cmp : clamp_int((se - s) - (te - t));
}

// ---- ucs2: whole 2-byte units -----------------------------------------------------------------

inline qo_wc_t ucs2_unit(const uchar *p) {
  return (static_cast<qo_wc_t>(p[0]) << 8) | p[1];
}

template <class W>
int strnncoll_ucs2(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t, size_t tlen,
                   bool t_is_prefix) {
  const uchar *se = s + slen;
  const uchar *te = t + tlen;
  for (; s < se && t < te; s += 2, t += 2) {
    if (se - s < 2 || te - t < 2) return static_cast<int>(s[0]) - static_cast<int>(t[0]);
    const qo_wc_t sw = W::of(cs, ucs2_unit(s));
    const qo_wc_t tw = W::of(cs, ucs2_unit(t));
    if (sw != tw) return order(sw, tw);
  }
  return end_rule(s, se, t, te, t_is_prefix);
}

// 1 when the units of the rest [p, e) make their string greater than one without them, -1 when
// smaller, 0 for a rest of spaces.
inline int ucs2_rest(const uchar *p, const uchar *e) {
  for (; p < e; p += 2) {
    const qo_wc_t u = ucs2_unit(p);
    if (u != 0x20) return u < 0x20 ? -1 : 1;
  }
  return 0;
}

template <class W>
int strnncollsp_ucs2(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                     size_t tlen) {
  const uchar *se = s + (slen & ~static_cast<size_t>(1));
  const uchar *te = t + (tlen & ~static_cast<size_t>(1));
  for (; s < se && t < te; s += 2, t += 2) {
    const qo_wc_t sw = W::of(cs, ucs2_unit(s));
    const qo_wc_t tw = W::of(cs, ucs2_unit(t));
    if (sw != tw) return order(sw, tw);
  }
  if (s < se) return ucs2_rest(s, se);
  if (t < te) return -ucs2_rest(t, te);
  return 0;
}

// The comparison ignores an odd last byte and trailing space units, so the hash does too.
inline size_t ucs2_hash_length(const uchar *key, size_t len) {
  len &= ~static_cast<size_t>(1);
  while (len >= 2 && key[len - 2] == 0 && key[len - 1] == 0x20) len -= 2;
  return len;
}

// ---- utf16, utf16le, utf32: decoded characters ------------------------------------------------

template <class D, class W>
int strnncoll_decoded(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                      size_t tlen, bool t_is_prefix) {
  const uchar *se = s + slen;
  const uchar *te = t + tlen;
  while (s < se && t < te) {
    qo_wc_t sc;
    qo_wc_t tc;
    const int sl = D::decode(cs, &sc, s, se);
    const int tl = D::decode(cs, &tc, t, te);
    if (sl <= 0 || tl <= 0) return bincmp(s, se, t, te);
    const qo_wc_t sw = W::of(cs, sc);
    const qo_wc_t tw = W::of(cs, tc);
    if (sw != tw) return order(sw, tw);
    s += sl;
    t += tl;
  }
  return end_rule(s, se, t, te, t_is_prefix);
}

// The sign the rest [p, e) gives its string: its first character other than a space decides; a
// rest of spaces, or one that stops decoding before such a character, gives 0.
template <class D>
int decoded_rest(const CHARSET_INFO *cs, const uchar *p, const uchar *e) {
  while (p < e) {
    qo_wc_t wc;
    const int len = D::decode(cs, &wc, p, e);
    if (len <= 0) return 0;
    if (wc != 0x20) return wc < 0x20 ? -1 : 1;
    p += len;
  }
  return 0;
}

template <class D, class W>
int strnncollsp_decoded(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                        size_t tlen) {
  const uchar *se = s + slen;
  const uchar *te = t + tlen;
  while (s < se && t < te) {
    qo_wc_t sc;
    qo_wc_t tc;
    const int sl = D::decode(cs, &sc, s, se);
    const int tl = D::decode(cs, &tc, t, te);
    if (sl <= 0 || tl <= 0) return bincmp(s, se, t, te);
    const qo_wc_t sw = W::of(cs, sc);
    const qo_wc_t tw = W::of(cs, tc);
    if (sw != tw) return order(sw, tw);
    s += sl;
    t += tl;
  }
  if (s < se) return decoded_rest<D>(cs, s, se);
  if (t < te) return -decoded_rest<D>(cs, t, te);
  return 0;
}

// Hash of the characters that strnncollsp looks at: those before the first one that does not
// decode, less the spaces that end them. emit(p, len, wc) hashes one character; the spaces are
// held back until a character other than a space follows them.
template <class D, class Emit>
void hash_decoded(const CHARSET_INFO *cs, const uchar *key, size_t len, Emit &&emit) {
  const uchar *p = key;
  const uchar *e = key + len;
  const uchar *spaces = nullptr;  // start of the held-back spaces
  while (p < e) {
    qo_wc_t wc;
    const int l = D::decode(cs, &wc, p, e);
    if (l <= 0) break;
    if (wc == 0x20) {
      if (spaces == nullptr) spaces = p;
    } else {
      for (const uchar *q = spaces; q != nullptr && q < p;) {
        qo_wc_t space;
        const int sl = D::decode(cs, &space, q, e);
        emit(q, sl, space);
        q += sl;
      }
      spaces = nullptr;
      emit(p, l, wc);
    }
    p += l;
  }
}

}  // namespace

// ---- ucs2 -------------------------------------------------------------------------------------

int qo_strnncoll_ucs2(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                      size_t tlen, bool t_is_prefix) {
  return strnncoll_ucs2<Ucs2GeneralWeight>(cs, s, slen, t, tlen, t_is_prefix);
}
int qo_strnncoll_ucs2_bin(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                          size_t tlen, bool t_is_prefix) {
  return strnncoll_ucs2<CodePointWeight>(cs, s, slen, t, tlen, t_is_prefix);
}
int qo_strnncollsp_ucs2(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                        size_t tlen) {
  return strnncollsp_ucs2<Ucs2GeneralWeight>(cs, s, slen, t, tlen);
}
int qo_strnncollsp_ucs2_bin(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                            size_t tlen) {
  return strnncollsp_ucs2<CodePointWeight>(cs, s, slen, t, tlen);
}

void qo_hash_sort_ucs2(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                       uint64 *nr2) {
  uint64 m1 = *nr1;
  uint64 m2 = *nr2;
  len = ucs2_hash_length(key, len);
  for (size_t i = 0; i < len; i += 2) {
    const qo_wc_t w = Ucs2GeneralWeight::of(cs, ucs2_unit(key + i));
    qo_hash_add(&m1, &m2, w & 0xFF);
    qo_hash_add(&m1, &m2, (w >> 8) & 0xFF);
  }
  *nr1 = m1;
  *nr2 = m2;
}

void qo_hash_sort_ucs2_bin(const CHARSET_INFO *, const uchar *key, size_t len, uint64 *nr1,
                           uint64 *nr2) {
  uint64 m1 = *nr1;
  uint64 m2 = *nr2;
  len = ucs2_hash_length(key, len);
  for (size_t i = 0; i < len; i++) qo_hash_add(&m1, &m2, key[i]);
  *nr1 = m1;
  *nr2 = m2;
}

// ---- utf16 and utf16le ------------------------------------------------------------------------

int qo_strnncoll_utf16(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                       size_t tlen, bool t_is_prefix) {
  return strnncoll_decoded<RecordDecoder, GeneralWeight>(cs, s, slen, t, tlen, t_is_prefix);
}
int qo_strnncoll_utf16_bin(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                           size_t tlen, bool t_is_prefix) {
  return strnncoll_decoded<RecordDecoder, CodePointWeight>(cs, s, slen, t, tlen, t_is_prefix);
}
int qo_strnncollsp_utf16(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                         size_t tlen) {
  return strnncollsp_decoded<RecordDecoder, GeneralWeight>(cs, s, slen, t, tlen);
}
int qo_strnncollsp_utf16_bin(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                             size_t tlen) {
  return strnncollsp_decoded<RecordDecoder, CodePointWeight>(cs, s, slen, t, tlen);
}

void qo_hash_sort_utf16(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                        uint64 *nr2) {
  uint64 m1 = *nr1;
  uint64 m2 = *nr2;
  hash_decoded<RecordDecoder>(cs, key, len, [&](const uchar *, int, qo_wc_t wc) {
    const qo_wc_t w = GeneralWeight::of(cs, wc);
    qo_hash_add(&m1, &m2, w & 0xFF);
    qo_hash_add(&m1, &m2, (w >> 8) & 0xFF);
  });
  *nr1 = m1;
  *nr2 = m2;
}

// Equal code points are equal bytes, so the bytes of the characters are hashed.
void qo_hash_sort_utf16_bin(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                            uint64 *nr2) {
  uint64 m1 = *nr1;
  uint64 m2 = *nr2;
  hash_decoded<RecordDecoder>(cs, key, len, [&](const uchar *p, int l, qo_wc_t) {
    for (int i = 0; i < l; i++) qo_hash_add(&m1, &m2, p[i]);
  });
  *nr1 = m1;
  *nr2 = m2;
}

// ---- utf32 ------------------------------------------------------------------------------------

int qo_strnncoll_utf32(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                       size_t tlen, bool t_is_prefix) {
  return strnncoll_decoded<Utf32Decoder, GeneralWeight>(cs, s, slen, t, tlen, t_is_prefix);
}
int qo_strnncoll_utf32_bin(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                           size_t tlen, bool t_is_prefix) {
  return strnncoll_decoded<Utf32Decoder, CodePointWeight>(cs, s, slen, t, tlen, t_is_prefix);
}
int qo_strnncollsp_utf32(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                         size_t tlen) {
  return strnncollsp_decoded<Utf32Decoder, GeneralWeight>(cs, s, slen, t, tlen);
}
// Over whole units only, every unit decodes: the decoded comparison is the unit comparison.
int qo_strnncollsp_utf32_bin(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                             size_t tlen) {
  const size_t whole = ~static_cast<size_t>(3);
  return strnncollsp_decoded<Utf32Decoder, CodePointWeight>(cs, s, slen & whole, t, tlen & whole);
}

// Serves the general and the bin record. The bin record hashes its code points: they are what
// it compares, and the general weights would make every case pair collide.
void qo_hash_sort_utf32(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                        uint64 *nr2) {
  uint64 m1 = *nr1;
  uint64 m2 = *nr2;
  const bool bin = cs->state & QO_CS_BINSORT;
  len = qo_lengthsp_utf32(cs, reinterpret_cast<const char *>(key), len);
  for (size_t i = 0; i < len; i += 4) {
    const qo_wc_t wc = (static_cast<qo_wc_t>(key[i]) << 24) |
                       (static_cast<qo_wc_t>(key[i + 1]) << 16) |
                       (static_cast<qo_wc_t>(key[i + 2]) << 8) | key[i + 3];
    const qo_wc_t w = bin ? wc : GeneralWeight::of(cs, wc);
    qo_hash_add(&m1, &m2, (w >> 24) & 0xFF);
    qo_hash_add(&m1, &m2, (w >> 16) & 0xFF);
    qo_hash_add(&m1, &m2, (w >> 8) & 0xFF);
    qo_hash_add(&m1, &m2, w & 0xFF);
  }
  *nr1 = m1;
  *nr2 = m2;
}

size_t qo_strnxfrmlen_utf32(const CHARSET_INFO *, size_t len) {
  return len / 2;
}

// ---- handler tables ---------------------------------------------------------------------------

const QO_COLLATION_HANDLER qo_collation_ucs2_general_ci_handler = {
    nullptr,  // init
    nullptr,  // uninit
    qo_strnncoll_ucs2,
    qo_strnncollsp_ucs2,
    qo_strnxfrm_unicode,
    qo_strnxfrmlen_simple,
    qo_like_range_generic,
    qo_wildcmp_ucs2_ci,
    qo_strcasecmp_mb2_or_mb4,
    qo_instr_mb,
    qo_hash_sort_ucs2,
    qo_propagate_simple,
};

const QO_COLLATION_HANDLER qo_collation_ucs2_bin_handler = {
    nullptr,  // init
    nullptr,  // uninit
    qo_strnncoll_ucs2_bin,
    qo_strnncollsp_ucs2_bin,
    qo_strnxfrm_unicode,
    qo_strnxfrmlen_simple,
    qo_like_range_generic,
    qo_wildcmp_ucs2_bin,
    qo_strcasecmp_mb2_or_mb4,
    qo_instr_mb,
    qo_hash_sort_ucs2_bin,
    qo_propagate_simple,
};

const QO_COLLATION_HANDLER qo_collation_utf16_general_ci_handler = {
    nullptr,  // init
    nullptr,  // uninit
    qo_strnncoll_utf16,
    qo_strnncollsp_utf16,
    qo_strnxfrm_unicode,
    qo_strnxfrmlen_simple,
    qo_like_range_generic,
    qo_wildcmp_utf16_ci,
    qo_strcasecmp_mb2_or_mb4,
    qo_instr_mb,
    qo_hash_sort_utf16,
    qo_propagate_simple,
};

const QO_COLLATION_HANDLER qo_collation_utf16_bin_handler = {
    nullptr,  // init
    nullptr,  // uninit
    qo_strnncoll_utf16_bin,
    qo_strnncollsp_utf16_bin,
    qo_strnxfrm_unicode_full_bin,
    qo_strnxfrmlen_unicode_full_bin,
    qo_like_range_generic,
    qo_wildcmp_utf16_bin,
    qo_strcasecmp_mb2_or_mb4,
    qo_instr_mb,
    qo_hash_sort_utf16_bin,
    qo_propagate_simple,
};

const QO_COLLATION_HANDLER qo_collation_utf32_general_ci_handler = {
    nullptr,  // init
    nullptr,  // uninit
    qo_strnncoll_utf32,
    qo_strnncollsp_utf32,
    qo_strnxfrm_unicode,
    qo_strnxfrmlen_utf32,
    qo_like_range_generic,
    qo_wildcmp_utf32_ci,
    qo_strcasecmp_mb2_or_mb4,
    qo_instr_mb,
    qo_hash_sort_utf32,
    qo_propagate_simple,
};

const QO_COLLATION_HANDLER qo_collation_utf32_bin_handler = {
    nullptr,  // init
    nullptr,  // uninit
    qo_strnncoll_utf32_bin,
    qo_strnncollsp_utf32_bin,
    qo_strnxfrm_unicode_full_bin,
    qo_strnxfrmlen_unicode_full_bin,
    qo_like_range_generic,
    qo_wildcmp_utf32_bin,
    qo_strcasecmp_mb2_or_mb4,
    qo_instr_mb,
    qo_hash_sort_utf32,
    qo_propagate_simple,
};
