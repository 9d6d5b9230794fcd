// A UTF-8 decoder and encoder of the tests' own, for character-set records
// built inside tests while the library's Unicode sets do not exist yet.
#pragma once

#include "charsets/charset_info.h"

namespace testutf8 {

inline int mb_wc(const CHARSET_INFO *, qo_wc_t *wc, const uchar *s, const uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  const uchar c = s[0];
  int len = c < 0x80                ? 1
            : c >= 0xC2 && c < 0xE0 ? 2
            : c >= 0xE0 && c < 0xF0 ? 3
            : c >= 0xF0 && c < 0xF5 ? 4
                                    : 0;
  if (len == 0) return QO_CS_ILSEQ;
  if (e - s < len) return QO_CS_TOOSMALLN(len);
  qo_wc_t v = len == 1 ? c : c & (0x7F >> len);
  for (int k = 1; k < len; k++) {
    if ((s[k] & 0xC0) != 0x80) return QO_CS_ILSEQ;
    v = (v << 6) | (s[k] & 0x3F);
  }
  *wc = v;
  return len;
}

inline int wc_mb(const CHARSET_INFO *, qo_wc_t wc, uchar *s, uchar *e) {
  const int len = wc < 0x80 ? 1 : wc < 0x800 ? 2 : wc < 0x10000 ? 3 : 4;
  if (e - s < len) return QO_CS_TOOSMALLN(len);
  if (len == 1) {
    s[0] = static_cast<uchar>(wc);
    return 1;
  }
  for (int k = len - 1; k > 0; k--, wc >>= 6) s[k] = static_cast<uchar>(0x80 | (wc & 0x3F));
  s[0] = static_cast<uchar>((0xF00 >> len) | wc);
  return len;
}

}  // namespace testutf8
