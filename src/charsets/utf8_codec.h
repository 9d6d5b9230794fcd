// The UTF-8 validity rules of the utf8 (1 to 3 bytes, up to U+FFFF) and utf8mb4 (1 to 4 bytes,
// up to U+10FFFF) character sets, as inline functions so that every loop over UTF-8 text (the
// mb_wc slots, the collations, the case conversions) decodes with the same rules without a call.
// Results follow the mb_wc contract: > 0 bytes used, 0 illegal, QO_CS_TOOSMALLN(n) cut input.
// Pure functions; no state.
#pragma once

#include "charsets/charset_info.h"

namespace qo_utf8 {

inline bool is_continuation(uchar c) {
  return (c & 0xC0) == 0x80;
}

// Decodes one character starting at s. kMb4 admits the 4-byte form. Bounded: never reads at or
// past e, and the room test of each length comes before the test of its continuation bytes.
// Unbounded (NUL-terminated text, e unused): the terminating NUL fails every continuation test,
// so no byte past it is read.
template <bool kMb4, bool kBounded>
inline int decode_impl(qo_wc_t *wc, const uchar *s, const uchar *e) {
  if constexpr (kBounded) {
    if (s >= e) return QO_CS_TOOSMALL;
  }
  const uchar c = s[0];
  if (c < 0x80) {
    *wc = c;
    return 1;
  }
  if (c < 0xC2) return QO_CS_ILSEQ;  // continuation bytes and the overlong leads C0, C1
  if (c < 0xE0) {
    if (kBounded && e - s < 2) return QO_CS_TOOSMALL2;
    if (!is_continuation(s[1])) return QO_CS_ILSEQ;
    *wc = (static_cast<qo_wc_t>(c & 0x1F) << 6) | (s[1] & 0x3F);
    return 2;
  }
  if (c < 0xF0) {
    if (kBounded && e - s < 3) return QO_CS_TOOSMALL3;
    if (!is_continuation(s[1]) || !is_continuation(s[2])) return QO_CS_ILSEQ;
    const qo_wc_t v = (static_cast<qo_wc_t>(c & 0x0F) << 12) |
                      (static_cast<qo_wc_t>(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return QO_CS_ILSEQ;  // overlong, surrogate
    *wc = v;
    return 3;
  }
  if constexpr (!kMb4) {
    return QO_CS_ILSEQ;
  } else {
    if (kBounded && e - s < 4) return QO_CS_TOOSMALL4;
    if ((c & 0xF8) != 0xF0 || !is_continuation(s[1]) || !is_continuation(s[2]) ||
        !is_continuation(s[3])) {
      return QO_CS_ILSEQ;
    }
    const qo_wc_t v = (static_cast<qo_wc_t>(c & 0x07) << 18) |
                      (static_cast<qo_wc_t>(s[1] & 0x3F) << 12) |
                      (static_cast<qo_wc_t>(s[2] & 0x3F) << 6) | (s[3] & 0x3F);
    if (v < 0x10000 || v > 0x10FFFF) return QO_CS_ILSEQ;
    *wc = v;
    return 4;
  }
}

template <bool kMb4>
inline int decode(qo_wc_t *wc, const uchar *s, const uchar *e) {
  return decode_impl<kMb4, true>(wc, s, e);
}

template <bool kMb4>
inline int decode_no_range(qo_wc_t *wc, const uchar *s) {
  return decode_impl<kMb4, false>(wc, s, nullptr);
}

// Bytes of the UTF-8 form of wc, or 0 when the set cannot hold it: surrogates never, code points
// above U+FFFF only with kMb4, nothing above U+10FFFF.
template <bool kMb4>
inline int encoded_length(qo_wc_t wc) {
  if (wc < 0x80) return 1;
  if (wc < 0x800) return 2;
  if (wc < 0x10000) return wc >= 0xD800 && wc <= 0xDFFF ? 0 : 3;
  return kMb4 && wc <= 0x10FFFF ? 4 : 0;
}

// Writes the len-byte form of wc at s (len from encoded_length, room checked by the caller).
inline void encode(qo_wc_t wc, int len, uchar *s) {
  switch (len) {
    case 1:
      s[0] = static_cast<uchar>(wc);
      break;
    case 2:
      s[0] = static_cast<uchar>(0xC0 | (wc >> 6));
      s[1] = static_cast<uchar>(0x80 | (wc & 0x3F));
      break;
    case 3:
      s[0] = static_cast<uchar>(0xE0 | (wc >> 12));
      s[1] = static_cast<uchar>(0x80 | ((wc >> 6) & 0x3F));
      s[2] = static_cast<uchar>(0x80 | (wc & 0x3F));
      break;
    default:
      s[0] = static_cast<uchar>(0xF0 | (wc >> 18));
      s[1] = static_cast<uchar>(0x80 | ((wc >> 12) & 0x3F));
      s[2] = static_cast<uchar>(0x80 | ((wc >> 6) & 0x3F));
      s[3] = static_cast<uchar>(0x80 | (wc & 0x3F));
      break;
  }
}

}  // namespace qo_utf8
