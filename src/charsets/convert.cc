// Conversion between character sets and the ASCII tests of a record. Reentrant.
#include "charsets/convert.h"

#include <cstdint>
#include <cstring>

namespace {

// Decodes with the source's mb_wc and encodes with the target's wc_mb until the input ends or
// the output is full. Illegal input and characters the target lacks become "?".
size_t qo_convert_internal(char *to, size_t to_length, const CHARSET_INFO *to_cs, const char *from,
                           size_t from_length, const CHARSET_INFO *from_cs, uint *errors,
                           size_t *consumed) {
  const uchar *s = reinterpret_cast<const uchar *>(from);
  const uchar *s_end = s + from_length;
  uchar *d = reinterpret_cast<uchar *>(to);
  uchar *d_end = d + to_length;
  auto mb_wc = from_cs->cset->mb_wc;
  auto wc_mb = to_cs->cset->wc_mb;
  uint error_count = 0;
  const uchar *read = s;  // the end of the input whose characters were written

  for (;;) {
    qo_wc_t wc;
    int cnv = mb_wc(from_cs, &wc, s, s_end);
    if (cnv > 0) {
      s += cnv;
    } else if (cnv == QO_CS_ILSEQ || cnv > QO_CS_TOOSMALL) {
      // An illegal sequence of one byte (0) or of -cnv bytes.
      const size_t skip = cnv == QO_CS_ILSEQ ? 1 : static_cast<size_t>(-cnv);
      const size_t left = static_cast<size_t>(s_end - s);
      s += skip < left ? skip : left;
      error_count++;
      wc = '?';
    } else {
      break;  // end of input, or input that ends inside a character
    }

    cnv = wc_mb(to_cs, wc, d, d_end);
    if (cnv == QO_CS_ILUNI && wc != '?') {
      error_count++;
      cnv = wc_mb(to_cs, '?', d, d_end);
    }
    if (cnv <= 0) break;  // no room, or not even "?" can be written
    d += cnv;
    read = s;
  }
  *errors = error_count;
  if (consumed != nullptr)
    *consumed = static_cast<size_t>(read - reinterpret_cast<const uchar *>(from));
  return static_cast<size_t>(d - reinterpret_cast<uchar *>(to));
}

constexpr uint32_t kHighBits = 0x80808080U;

}  // namespace

size_t qo_convert(char *to, size_t to_length, const CHARSET_INFO *to_cs, const char *from,
                  size_t from_length, const CHARSET_INFO *from_cs, uint *errors, size_t *consumed) {
  if ((to_cs->state | from_cs->state) & QO_CS_NONASCII) {
    return qo_convert_internal(to, to_length, to_cs, from, from_length, from_cs, errors, consumed);
  }

  // Both sets keep ASCII as it is: copy it without decoding, four bytes at a time.
  const size_t n = from_length < to_length ? from_length : to_length;
  size_t left = n;
  for (; left >= 4; left -= 4, from += 4, to += 4) {
    uint32_t word;
    memcpy(&word, from, 4);
    if (word & kHighBits) break;
    memcpy(to, &word, 4);
  }
  for (; left > 0; left--, from++, to++) {
    if (static_cast<uchar>(*from) >= 0x80) {
      const size_t copied = n - left;
      const size_t written = qo_convert_internal(to, to_length - copied, to_cs, from,
                                                 from_length - copied, from_cs, errors, consumed);
      if (consumed != nullptr) *consumed += copied;
      return copied + written;
    }
    *to = *from;
  }
  *errors = 0;
  if (consumed != nullptr) *consumed = n;
  return n;
}

bool qo_charset_is_8bit_pure_ascii(const CHARSET_INFO *cs) {
  if (cs->tab_to_uni == nullptr) return false;
  for (int i = 0; i < 256; i++) {
    if (cs->tab_to_uni[i] > 0x7F) return false;
  }
  return true;
}

bool qo_charset_is_ascii_compatible(const CHARSET_INFO *cs) {
  if (cs->tab_to_uni == nullptr) return true;
  for (int i = 0; i < 128; i++) {
    if (cs->tab_to_uni[i] != i) return false;
  }
  return true;
}

bool qo_charset_is_ascii_based(const CHARSET_INFO *cs) {
  if (cs->mbmaxlen == 1 && cs->tab_to_uni != nullptr && cs->tab_to_uni[uchar{'{'}] == '{')
    return true;
  return cs->mbminlen == 1 && cs->mbmaxlen > 1;
}

uint qo_charset_repertoire(const CHARSET_INFO *cs) {
  return (cs->state & QO_CS_PUREASCII) ? QO_REPERTOIRE_ASCII : QO_REPERTOIRE_UNICODE30;
}

uint qo_string_repertoire(const CHARSET_INFO *cs, const char *str, size_t length) {
  const uchar *s = reinterpret_cast<const uchar *>(str);
  const uchar *e = s + length;
  if (cs->mbminlen == 1) {
    for (; s < e; s++) {
      if (*s >= 0x80) return QO_REPERTOIRE_UNICODE30;
    }
    return QO_REPERTOIRE_ASCII;
  }
  for (;;) {
    qo_wc_t wc;
    const int chlen = cs->cset->mb_wc(cs, &wc, s, e);
    if (chlen <= 0) break;
    if (wc > 0x7F) return QO_REPERTOIRE_UNICODE30;
    s += chlen;
  }
  return QO_REPERTOIRE_ASCII;
}

uint qo_mbcharlen_ptr(const CHARSET_INFO *cs, const char *s, const char *e) {
  if (s >= e) return 0;
  uint len = qo_mbcharlen(cs, static_cast<uchar>(s[0]));
  if (len == 0 && cs->mbmaxlenlen == 2 && e - s >= 2) {
    len = qo_mbcharlen(
        cs, (static_cast<uint>(static_cast<uchar>(s[0])) << 8) | static_cast<uchar>(s[1]));
  }
  return len;
}

bool qo_is_prefixidx_cand(const CHARSET_INFO *cs, const char *wildstr, const char *wildend,
                          int escape, int w_many, size_t *prefix_len) {
  const uchar *s = reinterpret_cast<const uchar *>(wildstr);
  const uchar *e = reinterpret_cast<const uchar *>(wildend);
  size_t count = 0;
  bool after_many = false;
  *prefix_len = 0;
  while (s < e) {
    qo_wc_t wc;
    int len = cs->cset->mb_wc(cs, &wc, s, e);
    if (len <= 0) return false;
    s += len;
    if (after_many) {
      if (wc != static_cast<qo_wc_t>(w_many)) return false;
      continue;
    }
    if (wc == static_cast<qo_wc_t>(w_many)) {
      after_many = true;
      *prefix_len = count;
      continue;
    }
    if (wc == static_cast<qo_wc_t>(escape)) {
      // The escape and the character it protects count as one.
      if (s < e) {
        len = cs->cset->mb_wc(cs, &wc, s, e);
        if (len <= 0) return false;
        s += len;
      }
    }
    count++;
  }
  if (!after_many) *prefix_len = count;
  return after_many;
}
