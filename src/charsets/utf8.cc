// The utf8 (1 to 3 bytes, up to U+FFFF) and utf8mb4 (1 to 4 bytes, up to U+10FFFF) character
// sets: the decoding and encoding slots, character lengths and validity, and case conversion.
// Every function decodes and encodes through utf8_codec.h so that the validity rules exist once;
// each family is one template over the set (kMb4) and, for case conversion, the direction.
//
// Encoders never write what the set's own decoder rejects: surrogates are not representable,
// nor are code points above the set's range. Case conversion never writes past its destination:
// the buffer conversions are bounded by dstlen, the in-place ones stop (with the NUL written) at
// a mapping that would grow a character. Reentrant and lock-free.
#include <algorithm>
#include <cstring>

#include "charsets/unicode.h"
#include "charsets/utf8_codec.h"

namespace {

// ---- decoding and encoding --------------------------------------------------------------------

template <bool kMb4>
int encode_bounded(qo_wc_t wc, uchar *s, uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  const int len = qo_utf8::encoded_length<kMb4>(wc);
  if (len == 0) return QO_CS_ILUNI;
  if (e - s < len) return QO_CS_TOOSMALLN(len);
  qo_utf8::encode(wc, len, s);
  return len;
}

// ---- case mapping -----------------------------------------------------------------------------

// utf8 characters never exceed U+FFFF, so the page index needs no range test; utf8mb4 maps only
// what the table covers and leaves the rest as it is.
template <bool kMb4, bool kUpper>
inline qo_wc_t case_map(const QO_UNICASE_INFO *uni, qo_wc_t wc) {
  if constexpr (kMb4) {
    if (wc > uni->maxchar) return wc;
  }
  const QO_UNICASE_CHARACTER *page = uni->page[kMb4 ? wc >> 8 : (wc >> 8) & 0xFF];
  if (page == nullptr) return wc;
  return kUpper ? page[wc & 0xFF].toupper : page[wc & 0xFF].tolower;
}

inline qo_wc_t qo_toupper_utf8mb3(const QO_UNICASE_INFO *uni, qo_wc_t wc) {
  return case_map<false, true>(uni, wc);
}
inline qo_wc_t qo_tolower_utf8mb3(const QO_UNICASE_INFO *uni, qo_wc_t wc) {
  return case_map<false, false>(uni, wc);
}
inline qo_wc_t qo_toupper_utf8mb4(const QO_UNICASE_INFO *uni, qo_wc_t wc) {
  return case_map<true, true>(uni, wc);
}
inline qo_wc_t qo_tolower_utf8mb4(const QO_UNICASE_INFO *uni, qo_wc_t wc) {
  return case_map<true, false>(uni, wc);
}

template <bool kMb4, bool kUpper>
inline qo_wc_t map_case(const QO_UNICASE_INFO *uni, qo_wc_t wc) {
  if constexpr (kMb4) {
    return kUpper ? qo_toupper_utf8mb4(uni, wc) : qo_tolower_utf8mb4(uni, wc);
  } else {
    return kUpper ? qo_toupper_utf8mb3(uni, wc) : qo_tolower_utf8mb3(uni, wc);
  }
}

// src into dst, bounded by dstlen. The callers of the slot may pass dst as the source too (the
// text copied there first): then a character whose mapping would overwrite source bytes not yet
// read ends the conversion as well.
// no_room (when given) tells whether the conversion ended for want of room.
template <bool kMb4, bool kUpper>
size_t case_buffer(const CHARSET_INFO *cs, const char *src, size_t srclen, char *dst, size_t dstlen,
                   bool *no_room = nullptr) {
  const uchar *s = reinterpret_cast<const uchar *>(src);
  const uchar *se = s + srclen;
  uchar *d = reinterpret_cast<uchar *>(dst);
  uchar *de = d + dstlen;
  const bool same_buffer = src == dst;
  if (no_room != nullptr) *no_room = false;
  while (s < se) {
    qo_wc_t wc;
    const int in = qo_utf8::decode<kMb4>(&wc, s, se);
    if (in <= 0) break;
    s += in;
    wc = map_case<kMb4, kUpper>(cs->caseinfo, wc);
    const int out = qo_utf8::encoded_length<kMb4>(wc);
    if (out == 0) break;
    if (de - d < out || (same_buffer && d + out > s)) {
      if (no_room != nullptr) *no_room = true;
      break;
    }
    qo_utf8::encode(wc, out, d);
    d += out;
  }
  return static_cast<size_t>(d - reinterpret_cast<uchar *>(dst));
}

// In place over a NUL-terminated string; the write cursor trails the read cursor as long as no
// character grows, so a mapping that would grow one ends the conversion there.
template <bool kMb4, bool kUpper>
size_t case_str(const CHARSET_INFO *cs, char *str) {
  uchar *s = reinterpret_cast<uchar *>(str);
  uchar *d = s;
  while (*s != 0) {
    qo_wc_t wc;
    const int in = qo_utf8::decode_no_range<kMb4>(&wc, s);
    if (in <= 0) break;
    wc = map_case<kMb4, kUpper>(cs->caseinfo, wc);
    const int out = qo_utf8::encoded_length<kMb4>(wc);
    if (out == 0 || out > in) break;
    s += in;
    qo_utf8::encode(wc, out, d);
    d += out;
  }
  *d = 0;
  return static_cast<size_t>(d - reinterpret_cast<uchar *>(str));
}

// ---- lengths ----------------------------------------------------------------------------------

template <bool kMb4>
uint ismbchar(const char *p, const char *end) {
  if (p >= end) return 0;
  qo_wc_t wc;
  const int len = qo_utf8::decode<kMb4>(&wc, reinterpret_cast<const uchar *>(p),
                                        reinterpret_cast<const uchar *>(end));
  return len > 1 ? static_cast<uint>(len) : 0;
}

template <bool kMb4>
size_t well_formed_len(const char *b, const char *e, size_t nchars, int *error) {
  *error = 0;
  if (nchars == 0) return 0;
  const uchar *p = reinterpret_cast<const uchar *>(b);
  const uchar *end = reinterpret_cast<const uchar *>(e);
  while (p < end) {
    qo_wc_t wc;
    const int len = qo_utf8::decode<kMb4>(&wc, p, end);
    if (len <= 0) {
      *error = 1;
      break;
    }
    p += len;
    if (--nchars == 0) break;
  }
  return static_cast<size_t>(p - reinterpret_cast<const uchar *>(b));
}

}  // namespace

// ---- slots ------------------------------------------------------------------------------------

int qo_mb_wc_utf8_thunk(const CHARSET_INFO *, qo_wc_t *wc, const uchar *s, const uchar *e) {
  return qo_utf8::decode<false>(wc, s, e);
}

int qo_mb_wc_utf8mb4_thunk(const CHARSET_INFO *, qo_wc_t *wc, const uchar *s, const uchar *e) {
  return qo_utf8::decode<true>(wc, s, e);
}

int qo_uni_utf8(const CHARSET_INFO *, qo_wc_t wc, uchar *s, uchar *e) {
  return encode_bounded<false>(wc, s, e);
}

int qo_wc_mb_utf8mb4(const CHARSET_INFO *, qo_wc_t wc, uchar *s, uchar *e) {
  return encode_bounded<true>(wc, s, e);
}

int qo_mb_wc_utf8_no_range(qo_wc_t *wc, const uchar *s) {
  return qo_utf8::decode_no_range<false>(wc, s);
}

int qo_mb_wc_utf8mb4_no_range(qo_wc_t *wc, const uchar *s) {
  return qo_utf8::decode_no_range<true>(wc, s);
}

int qo_wc_mb_utf8mb4_no_range(qo_wc_t wc, uchar *s) {
  const int len = qo_utf8::encoded_length<true>(wc);
  if (len != 0) qo_utf8::encode(wc, len, s);
  return len;
}

uint qo_mbcharlen_utf8(const CHARSET_INFO *, uint c) {
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  return 0;
}

uint qo_mbcharlen_utf8mb4(const CHARSET_INFO *cs, uint c) {
  if (c >= 0xF0) return c < 0xF8 ? 4 : 0;
  return qo_mbcharlen_utf8(cs, c);
}

uint qo_ismbchar_utf8(const CHARSET_INFO *, const char *p, const char *end) {
  return ismbchar<false>(p, end);
}

uint qo_ismbchar_utf8mb4(const CHARSET_INFO *, const char *p, const char *end) {
  return ismbchar<true>(p, end);
}

size_t qo_well_formed_len_utf8(const CHARSET_INFO *, const char *b, const char *e, size_t nchars,
                               int *error) {
  return well_formed_len<false>(b, e, nchars, error);
}

size_t qo_well_formed_len_utf8mb4(const CHARSET_INFO *, const char *b, const char *e, size_t nchars,
                                  int *error) {
  return well_formed_len<true>(b, e, nchars, error);
}

size_t qo_charpos_mb4(const CHARSET_INFO *, const char *pos, const char *end, size_t n) {
  const uchar *start = reinterpret_cast<const uchar *>(pos);
  const uchar *e = reinterpret_cast<const uchar *>(end);
  const size_t length = static_cast<size_t>(e - start);
  const uchar *p = start;
  // ASCII text is passed eight bytes at a time (each byte one character).
  if (n >= 7 && length >= 7) {
    const uchar *limit = start + std::min(length, n);
    while (limit - p >= 8) {
      uint64_t block;
      memcpy(&block, p, sizeof(block));
      if ((block & 0x8080808080808080ULL) != 0) break;
      p += 8;
      n -= 8;
    }
  }
  for (; n > 0; n--) {
    if (p >= e) return length + 2;
    qo_wc_t wc;
    const int len = qo_utf8::decode<true>(&wc, p, e);
    p += len > 0 ? len : 1;
  }
  return static_cast<size_t>(p - start);
}

size_t qo_caseup_utf8(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  return case_buffer<false, true>(cs, src, srclen, dst, dstlen);
}

size_t qo_casedn_utf8(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  return case_buffer<false, false>(cs, src, srclen, dst, dstlen);
}

size_t qo_caseup_utf8mb4(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen) {
  return case_buffer<true, true>(cs, src, srclen, dst, dstlen);
}

size_t qo_casedn_utf8mb4(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen) {
  return case_buffer<true, false>(cs, src, srclen, dst, dstlen);
}

bool qo_case_utf8_apart(const CHARSET_INFO *cs, bool upper, const char *src, size_t srclen,
                        char *dst, size_t dstlen, size_t *written, bool *no_room) {
  const auto slot = upper ? cs->cset->caseup : cs->cset->casedn;
  if (src == dst) return false;
  if (slot == qo_caseup_utf8mb4 || slot == qo_casedn_utf8mb4) {
    *written = upper ? case_buffer<true, true>(cs, src, srclen, dst, dstlen, no_room)
                     : case_buffer<true, false>(cs, src, srclen, dst, dstlen, no_room);
    return true;
  }
  if (slot == qo_caseup_utf8 || slot == qo_casedn_utf8) {
    *written = upper ? case_buffer<false, true>(cs, src, srclen, dst, dstlen, no_room)
                     : case_buffer<false, false>(cs, src, srclen, dst, dstlen, no_room);
    return true;
  }
  return false;
}

size_t qo_caseup_str_utf8(const CHARSET_INFO *cs, char *str) {
  return case_str<false, true>(cs, str);
}

size_t qo_casedn_str_utf8(const CHARSET_INFO *cs, char *str) {
  return case_str<false, false>(cs, str);
}

size_t qo_caseup_str_utf8mb4(const CHARSET_INFO *cs, char *str) {
  return case_str<true, true>(cs, str);
}

size_t qo_casedn_str_utf8mb4(const CHARSET_INFO *cs, char *str) {
  return case_str<true, false>(cs, str);
}
