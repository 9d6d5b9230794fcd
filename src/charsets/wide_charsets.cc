// The character sets whose code units are wider than a byte: ucs2 (2-byte big-endian units, BMP
// only), utf16 (big-endian units, surrogate pairs above the BMP), utf16le (the same with
// little-endian units) and utf32 (4-byte big-endian units). Decoding and encoding, lengths and
// validity, padding, scanning and case conversion.
//
// The four sets differ only in unit size, byte order and whether surrogate pairs are formed, so
// every body here is a template over an encoding policy. utf16 and utf16le share their handler
// slots; those functions pick the policy from the record's decoder. Everything is reentrant and
// lock-free.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "charsets/unicode.h"

namespace {

// ---- encoding policies ------------------------------------------------------------------------

struct Ucs2Coding {
  static constexpr int kUnit = 2;
  static constexpr bool kLittle = false;
  static constexpr bool kPairs = false;
};
struct Utf16Coding {
  static constexpr int kUnit = 2;
  static constexpr bool kLittle = false;
  static constexpr bool kPairs = true;
};
struct Utf16leCoding {
  static constexpr int kUnit = 2;
  static constexpr bool kLittle = true;
  static constexpr bool kPairs = true;
};
// Its 4-byte units are big-endian: read_unit and write_unit take no other order for them.
struct Utf32Coding {
  static constexpr int kUnit = 4;
  static constexpr bool kPairs = false;
};

template <class C>
inline uint32 read_unit(const uchar *s) {
  if constexpr (C::kUnit == 4) {
    return (static_cast<uint32>(s[0]) << 24) | (static_cast<uint32>(s[1]) << 16) |
           (static_cast<uint32>(s[2]) << 8) | s[3];
  } else if constexpr (C::kLittle) {
    return static_cast<uint32>(s[0]) | (static_cast<uint32>(s[1]) << 8);
  } else {
    return (static_cast<uint32>(s[0]) << 8) | s[1];
  }
}

template <class C>
inline void write_unit(uchar *s, uint32 u) {
  if constexpr (C::kUnit == 4) {
    s[0] = static_cast<uchar>(u >> 24);
    s[1] = static_cast<uchar>(u >> 16);
    s[2] = static_cast<uchar>(u >> 8);
    s[3] = static_cast<uchar>(u);
  } else if constexpr (C::kLittle) {
    s[0] = static_cast<uchar>(u);
    s[1] = static_cast<uchar>(u >> 8);
  } else {
    s[0] = static_cast<uchar>(u >> 8);
    s[1] = static_cast<uchar>(u);
  }
}

inline bool is_high_surrogate(uint32 u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
inline bool is_low_surrogate(uint32 u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// One character at s, never reading at or past e. ucs2 takes surrogate values as they are and
// utf32 any 32-bit value; utf16 admits a surrogate only as a high-low pair.
template <class C>
int decode(qo_wc_t *wc, const uchar *s, const uchar *e) {
  if (e - s < C::kUnit) return QO_CS_TOOSMALLN(C::kUnit);
  const uint32 u = read_unit<C>(s);
  if constexpr (C::kPairs) {
    if (is_low_surrogate(u)) return QO_CS_ILSEQ;
    if (is_high_surrogate(u)) {
      if (e - s < 4) return QO_CS_TOOSMALL4;
      const uint32 u2 = read_unit<C>(s + 2);
      if (!is_low_surrogate(u2)) return QO_CS_ILSEQ;
      *wc = (((u & 0x3FF) << 10) | (u2 & 0x3FF)) + 0x10000;
      return 4;
    }
  }
  *wc = u;
  return C::kUnit;
}

// The room test comes first, as the decoders' length test does. Nothing is written that the
// set's own decoder would reject: no surrogates in utf16, nothing above U+10FFFF in utf32.
template <class C>
int encode(qo_wc_t wc, uchar *s, uchar *e) {
  if constexpr (C::kPairs) {
    if (wc <= 0xFFFF) {
      if (e - s < 2) return QO_CS_TOOSMALL2;
      if (wc >= 0xD800 && wc <= 0xDFFF) return QO_CS_ILUNI;
      write_unit<C>(s, static_cast<uint32>(wc));
      return 2;
    }
    if (wc > 0x10FFFF) return QO_CS_ILUNI;
    if (e - s < 4) return QO_CS_TOOSMALL4;
    const uint32 v = static_cast<uint32>(wc - 0x10000);
    write_unit<C>(s, 0xD800 + (v >> 10));
    write_unit<C>(s + 2, 0xDC00 + (v & 0x3FF));
    return 4;
  } else {
    if (e - s < C::kUnit) return QO_CS_TOOSMALLN(C::kUnit);
    if (wc > (C::kUnit == 2 ? 0xFFFFu : 0x10FFFFu)) return QO_CS_ILUNI;
    write_unit<C>(s, static_cast<uint32>(wc));
    return C::kUnit;
  }
}

// Through the record's own slots, for a record that shares a handler table with another decoder.
struct SlotCoding {};

template <class C>
inline int decode_for(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e) {
  if constexpr (std::is_same_v<C, SlotCoding>) {
    return cs->cset->mb_wc(cs, wc, s, e);
  } else {
    return decode<C>(wc, s, e);
  }
}

template <class C>
inline int encode_for(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e) {
  if constexpr (std::is_same_v<C, SlotCoding>) {
    return cs->cset->wc_mb(cs, wc, s, e);
  } else {
    return encode<C>(wc, s, e);
  }
}

// Runs fn with the policy of the record's decoder (utf16 and utf16le share slots, and so do
// ucs2 and utf16 for scan); an unknown decoder is called through its slot.
template <class Fn>
inline auto with_record_coding(const CHARSET_INFO *cs, Fn &&fn) {
  const auto mb_wc = cs->cset->mb_wc;
  if (mb_wc == qo_utf16_uni) return fn(Utf16Coding{});
  if (mb_wc == qo_utf16le_uni) return fn(Utf16leCoding{});
  if (mb_wc == qo_ucs2_uni) return fn(Ucs2Coding{});
  return fn(SlotCoding{});
}

inline const uchar *ubytes(const char *p) {
  return reinterpret_cast<const uchar *>(p);
}

// ---- case conversion --------------------------------------------------------------------------

// The conversions work in place. A caller that passes a separate destination gets the source
// copied there first; nothing is written past dstlen.
inline uchar *case_buffer(char *src, size_t srclen, char *dst, size_t dstlen, size_t *n) {
  *n = std::min(srclen, dstlen);
  if (dst != src && *n != 0) memmove(dst, src, *n);
  return reinterpret_cast<uchar *>(dst);
}

// The mapping of wc in the record's case table, or wc when the table has none.
template <uint32 QO_UNICASE_CHARACTER::*kCase>
inline qo_wc_t case_of(const QO_UNICASE_INFO *uni, qo_wc_t wc) {
  if (wc > uni->maxchar) return wc;
  const QO_UNICASE_CHARACTER *page = uni->page[wc >> 8];
  return page != nullptr ? page[wc & 0xFF].*kCase : wc;
}

template <uint32 QO_UNICASE_CHARACTER::*kCase>
size_t case_ucs2(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  size_t n;
  uchar *s = case_buffer(src, srclen, dst, dstlen, &n);
  const QO_UNICASE_CHARACTER *const *pages = cs->caseinfo->page;
  for (size_t i = 0; i + 2 <= n; i += 2) {
    const QO_UNICASE_CHARACTER *page = pages[s[i]];
    if (page == nullptr) continue;
    const uint32 to = page[s[i + 1]].*kCase;
    if (to <= 0xFFFF) write_unit<Ucs2Coding>(s + i, to);  // a wider mapping cannot be stored
  }
  return n;
}

// Stops at the first character that does not decode or whose mapping needs another length, so
// the string never moves.
template <uint32 QO_UNICASE_CHARACTER::*kCase>
size_t case_utf16(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  size_t n;
  uchar *s = case_buffer(src, srclen, dst, dstlen, &n);
  uchar *const e = s + n;
  const QO_UNICASE_INFO *uni = cs->caseinfo;
  with_record_coding(cs, [&](auto coding) {
    using C = decltype(coding);
    for (uchar *p = s; p < e;) {
      qo_wc_t wc;
      const int len = decode_for<C>(cs, &wc, p, e);
      if (len <= 0) break;
      uchar tmp[4];
      if (encode_for<C>(cs, case_of<kCase>(uni, wc), tmp, tmp + sizeof(tmp)) != len) break;
      memcpy(p, tmp, static_cast<size_t>(len));
      p += len;
    }
    return 0;
  });
  return n;
}

template <uint32 QO_UNICASE_CHARACTER::*kCase>
size_t case_utf32(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  size_t n;
  uchar *s = case_buffer(src, srclen, dst, dstlen, &n);
  const QO_UNICASE_INFO *uni = cs->caseinfo;
  for (size_t i = 0; i + 4 <= n; i += 4) {
    const qo_wc_t wc = read_unit<Utf32Coding>(s + i);
    write_unit<Utf32Coding>(s + i, static_cast<uint32>(case_of<kCase>(uni, wc)));
  }
  return n;
}

// Length without the trailing units equal to the unit of a space.
template <class C>
size_t strip_space_units(const uchar *p, size_t length) {
  while (length >= static_cast<size_t>(C::kUnit) && read_unit<C>(p + length - C::kUnit) == 0x20) {
    length -= C::kUnit;
  }
  return length;
}

}  // namespace

// ---- decoders and encoders --------------------------------------------------------------------

int qo_ucs2_uni(const CHARSET_INFO *, qo_wc_t *wc, const uchar *s, const uchar *e) {
  return decode<Ucs2Coding>(wc, s, e);
}
int qo_uni_ucs2(const CHARSET_INFO *, qo_wc_t wc, uchar *s, uchar *e) {
  return encode<Ucs2Coding>(wc, s, e);
}
int qo_utf16_uni(const CHARSET_INFO *, qo_wc_t *wc, const uchar *s, const uchar *e) {
  return decode<Utf16Coding>(wc, s, e);
}
int qo_uni_utf16(const CHARSET_INFO *, qo_wc_t wc, uchar *s, uchar *e) {
  return encode<Utf16Coding>(wc, s, e);
}
int qo_utf16le_uni(const CHARSET_INFO *, qo_wc_t *wc, const uchar *s, const uchar *e) {
  return decode<Utf16leCoding>(wc, s, e);
}
int qo_uni_utf16le(const CHARSET_INFO *, qo_wc_t wc, uchar *s, uchar *e) {
  return encode<Utf16leCoding>(wc, s, e);
}
int qo_utf32_uni(const CHARSET_INFO *, qo_wc_t *wc, const uchar *s, const uchar *e) {
  return decode<Utf32Coding>(wc, s, e);
}
int qo_uni_utf32(const CHARSET_INFO *, qo_wc_t wc, uchar *s, uchar *e) {
  return encode<Utf32Coding>(wc, s, e);
}

// ---- lengths and validity ---------------------------------------------------------------------

uint qo_ismbchar_ucs2(const CHARSET_INFO *, const char *, const char *) {
  return 2;
}
uint qo_ismbchar_utf32(const CHARSET_INFO *, const char *, const char *) {
  return 4;
}
uint qo_mbcharlen_ucs2(const CHARSET_INFO *, uint) {
  return 2;
}
uint qo_mbcharlen_utf32(const CHARSET_INFO *, uint) {
  return 4;
}

uint qo_ismbchar_utf16(const CHARSET_INFO *cs, const char *b, const char *e) {
  return with_record_coding(cs, [&](auto coding) -> uint {
    qo_wc_t wc;
    const int len = decode_for<decltype(coding)>(cs, &wc, ubytes(b), ubytes(e));
    return len > 0 ? static_cast<uint>(len) : 0;
  });
}

// Tells a surrogate lead from its first byte, which is the high byte only in utf16; utf16le
// shares the slot and the test.
uint qo_mbcharlen_utf16(const CHARSET_INFO *, uint c) {
  return (c & 0xFC) == 0xD8 ? 4 : 2;
}

size_t qo_numchars_ucs2(const CHARSET_INFO *, const char *b, const char *e) {
  return static_cast<size_t>(e - b) / 2;
}
size_t qo_numchars_utf32(const CHARSET_INFO *, const char *b, const char *e) {
  return static_cast<size_t>(e - b) / 4;
}

size_t qo_numchars_utf16(const CHARSET_INFO *cs, const char *b, const char *e) {
  return with_record_coding(cs, [&](auto coding) {
    size_t count = 0;
    for (const uchar *p = ubytes(b), *end = ubytes(e);; count++) {
      qo_wc_t wc;
      const int len = decode_for<decltype(coding)>(cs, &wc, p, end);
      if (len <= 0) break;
      p += len;
    }
    return count;
  });
}

// Past the end, the position answers one character beyond the string so callers see the cut.
size_t qo_charpos_ucs2(const CHARSET_INFO *, const char *b, const char *e, size_t pos) {
  const size_t length = static_cast<size_t>(e - b);
  return pos <= length / 2 ? pos * 2 : length + 2;
}
size_t qo_charpos_utf32(const CHARSET_INFO *, const char *b, const char *e, size_t pos) {
  const size_t length = static_cast<size_t>(e - b);
  return pos <= length / 4 ? pos * 4 : length + 4;
}

size_t qo_charpos_utf16(const CHARSET_INFO *cs, const char *b, const char *e, size_t pos) {
  const char *p = b;
  for (; pos != 0; pos--) {
    const uint len = qo_ismbchar_utf16(cs, p, e);
    if (len == 0) return static_cast<size_t>(e - b) + 2;
    p += len;
  }
  return static_cast<size_t>(p - b);
}

size_t qo_well_formed_len_ucs2(const CHARSET_INFO *, const char *b, const char *e, size_t nchars,
                               int *error) {
  *error = 0;
  const size_t even = static_cast<size_t>(e - b) & ~static_cast<size_t>(1);
  return nchars < even / 2 ? nchars * 2 : even;
}

size_t qo_well_formed_len_utf16(const CHARSET_INFO *cs, const char *b, const char *e, size_t nchars,
                                int *error) {
  const char *p = b;
  *error = 0;
  for (; nchars != 0; nchars--) {
    const uint len = qo_ismbchar_utf16(cs, p, e);
    if (len == 0) {
      *error = p < e ? 1 : 0;
      break;
    }
    p += len;
  }
  return static_cast<size_t>(p - b);
}

// A unit above U+10FFFF is not well formed, nor is a cut unit at the end.
size_t qo_well_formed_len_utf32(const CHARSET_INFO *, const char *b, const char *e, size_t nchars,
                                int *error) {
  const size_t length = static_cast<size_t>(e - b);
  const size_t limit = nchars <= length / 4 ? nchars * 4 : length;
  const uchar *s = ubytes(b);
  *error = 0;
  size_t i = 0;
  for (; i + 4 <= limit; i += 4) {
    if (s[i] != 0 || s[i + 1] > 0x10) {
      *error = 1;
      return i;
    }
  }
  if (i < limit) *error = 1;
  return i;
}

size_t qo_lengthsp_mb2(const CHARSET_INFO *, const char *ptr, size_t length) {
  return strip_space_units<Utf16Coding>(ubytes(ptr), length);
}
size_t qo_lengthsp_utf16le(const CHARSET_INFO *, const char *ptr, size_t length) {
  return strip_space_units<Utf16leCoding>(ubytes(ptr), length);
}
// A cut unit at the end is left out with the spaces before it.
size_t qo_lengthsp_utf32(const CHARSET_INFO *, const char *ptr, size_t length) {
  return strip_space_units<Utf32Coding>(ubytes(ptr), length & ~static_cast<size_t>(3));
}

size_t qo_scan_mb2(const CHARSET_INFO *cs, const char *b, const char *e, int sequence_type) {
  if (sequence_type != QO_SEQ_SPACES) return 0;
  return with_record_coding(cs, [&](auto coding) {
    const uchar *p = ubytes(b);
    const uchar *end = ubytes(e);
    qo_wc_t wc;
    for (int len; (len = decode_for<decltype(coding)>(cs, &wc, p, end)) > 0 && wc == 0x20;) {
      p += len;
    }
    return static_cast<size_t>(p - ubytes(b));
  });
}

size_t qo_scan_utf32(const CHARSET_INFO *, const char *b, const char *e, int sequence_type) {
  if (sequence_type != QO_SEQ_SPACES) return 0;
  const uchar *p = ubytes(b);
  while (e - reinterpret_cast<const char *>(p) >= 4 && read_unit<Utf32Coding>(p) == 0x20) p += 4;
  return static_cast<size_t>(p - ubytes(b));
}

// ---- padding ----------------------------------------------------------------------------------

// A trailing odd byte is zeroed so that no byte of the field is left undefined.
void qo_fill_ucs2(const CHARSET_INFO *, char *s, size_t len, int fill) {
  uchar *p = reinterpret_cast<uchar *>(s);
  for (size_t i = 0; i + 2 <= len; i += 2) write_unit<Ucs2Coding>(p + i, fill & 0xFFFF);
  if (len % 2 != 0) p[len - 1] = 0;
}

// The fill character as many whole times as fit; the rest, and everything when the set cannot
// encode the character, is zero bytes.
void qo_fill_mb2(const CHARSET_INFO *cs, char *s, size_t len, int fill) {
  uchar buf[10];
  const int n =
      cs->cset->wc_mb(cs, static_cast<qo_wc_t>(static_cast<uint>(fill)), buf, buf + sizeof(buf));
  size_t i = 0;
  if (n > 0) {
    for (; i + static_cast<size_t>(n) <= len; i += static_cast<size_t>(n)) memcpy(s + i, buf, n);
  }
  memset(s + i, 0, len - i);
}

void qo_fill_utf32(const CHARSET_INFO *, char *s, size_t len, int fill) {
  uchar buf[4];
  const int n = encode<Utf32Coding>(static_cast<qo_wc_t>(static_cast<uint>(fill)), buf, buf + 4);
  size_t i = 0;
  if (n == 4) {
    for (; i + 4 <= len; i += 4) memcpy(s + i, buf, 4);
  }
  memset(s + i, 0, len - i);
}

// ---- case conversion --------------------------------------------------------------------------

size_t qo_caseup_ucs2(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  return case_ucs2<&QO_UNICASE_CHARACTER::toupper>(cs, src, srclen, dst, dstlen);
}
size_t qo_casedn_ucs2(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  return case_ucs2<&QO_UNICASE_CHARACTER::tolower>(cs, src, srclen, dst, dstlen);
}
size_t qo_caseup_utf16(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  return case_utf16<&QO_UNICASE_CHARACTER::toupper>(cs, src, srclen, dst, dstlen);
}
size_t qo_casedn_utf16(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  return case_utf16<&QO_UNICASE_CHARACTER::tolower>(cs, src, srclen, dst, dstlen);
}
size_t qo_caseup_utf32(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  return case_utf32<&QO_UNICASE_CHARACTER::toupper>(cs, src, srclen, dst, dstlen);
}
size_t qo_casedn_utf32(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen) {
  return case_utf32<&QO_UNICASE_CHARACTER::tolower>(cs, src, srclen, dst, dstlen);
}

// NUL-terminated text cannot be held in these sets (a NUL byte is part of most characters).
size_t qo_caseup_str_mb2_or_mb4(const CHARSET_INFO *, char *) {
  return 0;
}
size_t qo_casedn_str_mb2_or_mb4(const CHARSET_INFO *, char *) {
  return 0;
}
int qo_strcasecmp_mb2_or_mb4(const CHARSET_INFO *, const char *, const char *) {
  return 0;
}
