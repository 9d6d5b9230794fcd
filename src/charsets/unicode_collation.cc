// The general and bin collations of utf8 and utf8mb4: one 16-bit weight per character from the
// record's Unicode case table (qo_tosort_unicode), comparison with and without trailing-space
// padding, case-insensitive comparison of NUL-terminated text, hashing, and the two sort-key
// builders that every Unicode general and bin collation shares (2 bytes per character, and 3
// bytes per code point for the full bin collations). Reentrant and lock-free.
//
// Each behaviour is one template over the character set (kMb4: utf8mb4 admits the 4-byte form);
// the UTF-8 decoders are inlined from utf8_codec.h so that the loops make no call per character.
//
// Agreement of the operations: strings equal under strnncollsp hash alike (the hash drops
// trailing spaces the way the comparison ignores them, and stops at the first ill-formed
// sequence, which the comparison only passes when both remainders are the same bytes) and get
// equal sort keys. Sort keys order as strnncollsp for well-formed text; an ill-formed sequence
// makes the comparison fall back to raw bytes, which a key of weights cannot express, so the key
// simply ends there.
#include <algorithm>
#include <climits>
#include <cstring>

#include "charsets/multi_byte.h"
#include "charsets/unicode.h"
#include "charsets/utf8_codec.h"

namespace {

using qo_utf8::decode;

constexpr uint64 kHighBits = 0x8080808080808080ULL;

// A byte-count difference as a comparison result, keeping its sign for any length.
int clamp_diff(ptrdiff_t d) {
  if (d > INT_MAX) return INT_MAX;
  if (d < INT_MIN) return INT_MIN;
  return static_cast<int>(d);
}

// Byte comparison of two remainders: memcmp over the shorter one, then the longer is larger.
int bincmp(const uchar *s, const uchar *se, const uchar *t, const uchar *te) {
  const size_t slen = static_cast<size_t>(se - s);
  const size_t tlen = static_cast<size_t>(te - t);
  const int r = memcmp(s, t, std::min(slen, tlen));
  return r != 0 ? r : clamp_diff(static_cast<ptrdiff_t>(slen) - static_cast<ptrdiff_t>(tlen));
}

uint64 load8(const uchar *p) {
  uint64 v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Skips the common run of ASCII bytes of s and t eight at a time: equal ASCII bytes are equal
// characters of equal weight, so this cannot change a result.
void skip_equal_ascii(const uchar *&s, const uchar *se, const uchar *&t, const uchar *te) {
  while (se - s >= 8 && te - t >= 8) {
    const uint64 a = load8(s);
    if (a != load8(t) || (a & kHighBits) != 0) break;
    s += 8;
    t += 8;
  }
}

// Whether the n (1 to 4) bytes at s and t are equal; short enough not to call memcmp.
bool same_bytes(const uchar *s, const uchar *t, int n) {
  for (int i = 0; i < n; i++) {
    if (s[i] != t[i]) return false;
  }
  return true;
}

// Walks the characters of s and t while both have bytes left. Returns true with *result set
// when the comparison is decided inside the common part (a weight differs, or an ill-formed
// sequence sends both remainders to the byte comparison); else false, with s and t at the
// point where one (or both) is exhausted.
template <bool kMb4>
bool compare_common(const CHARSET_INFO *cs, const uchar *&s, const uchar *se, const uchar *&t,
                    const uchar *te, int *result) {
  const QO_UNICASE_INFO *uni = cs->caseinfo;
  const uint flags = cs->state;
  skip_equal_ascii(s, se, t, te);
  while (s < se && t < te) {
    if (*s == *t && *s < 0x80) {  // the same ASCII character
      s++;
      t++;
      continue;
    }
    qo_wc_t s_wc = 0, t_wc = 0;
    const int s_res = decode<kMb4>(&s_wc, s, se);
    // The same bytes of a whole character in t are the same character: no need to weigh it.
    if (s_res > 0 && te - t >= s_res && same_bytes(s, t, s_res)) {
      s += s_res;
      t += s_res;
      continue;
    }
    const int t_res = decode<kMb4>(&t_wc, t, te);
    if (s_res <= 0 || t_res <= 0) {
      *result = bincmp(s, se, t, te);
      return true;
    }
    s_wc = qo_tosort_unicode(uni, s_wc, flags);
    t_wc = qo_tosort_unicode(uni, t_wc, flags);
    if (s_wc != t_wc) {
      *result = s_wc > t_wc ? 1 : -1;
      return true;
    }
    s += s_res;
    t += t_res;
  }
  return false;
}

template <bool kMb4>
int strnncoll_utf8_impl(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                        size_t tlen, bool t_is_prefix) {
  const uchar *se = s + slen;
  const uchar *te = t + tlen;
  int result;
  if (compare_common<kMb4>(cs, s, se, t, te, &result)) return result;
  if (t_is_prefix) return clamp_diff(t - te);
  return clamp_diff((se - s) - (te - t));
}

// The sign of a rest against the space padding of the other string: the first byte other than
// a space decides. Every byte of a multi-byte character is above 0x20, so no decoding is needed.
int compare_rest_with_spaces(const uchar *p, const uchar *e) {
  for (; p < e; p++) {
    if (*p != ' ') return *p < ' ' ? -1 : 1;
  }
  return 0;
}

template <bool kMb4>
int strnncollsp_utf8_impl(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                          size_t tlen) {
  const uchar *se = s + slen;
  const uchar *te = t + tlen;
  int result;
  if (compare_common<kMb4>(cs, s, se, t, te, &result)) return result;
  if (s < se) return compare_rest_with_spaces(s, se);
  if (t < te) return -compare_rest_with_spaces(t, te);
  return 0;
}

// Lower case of a decoded code point for strcasecmp: utf8 looks up its page without a maxchar
// test (its code points never exceed U+FFFF), utf8mb4 leaves code points above maxchar alone.
template <bool kMb4>
qo_wc_t lower_of(const QO_UNICASE_INFO *uni, qo_wc_t wc) {
  if constexpr (kMb4) {
    if (wc > uni->maxchar) return wc;
  }
  const QO_UNICASE_CHARACTER *page = uni->page[(wc >> 8) & 0xFF];
  return page != nullptr ? page[wc & 0xFF].tolower : wc;
}

// ASCII lower case through page 00 of the default table, whatever the record's table.
qo_wc_t ascii_lower(uchar c) {
  const QO_UNICASE_CHARACTER *page = qo_unicase_default.page[0];
  return page != nullptr ? page[c].tolower : c;
}

template <bool kMb4>
int strcasecmp_utf8_impl(const CHARSET_INFO *cs, const char *s_arg, const char *t_arg) {
  const QO_UNICASE_INFO *uni = cs->caseinfo;
  const uchar *s = reinterpret_cast<const uchar *>(s_arg);
  const uchar *t = reinterpret_cast<const uchar *>(t_arg);
  while (*s != 0 && *t != 0) {
    qo_wc_t s_wc = 0, t_wc = 0;
    if (*s < 0x80) {
      s_wc = ascii_lower(*s);
      s++;
    } else {
      const int res = qo_utf8::decode_no_range<kMb4>(&s_wc, s);
      if (res <= 0) {
        return strcmp(reinterpret_cast<const char *>(s), reinterpret_cast<const char *>(t));
      }
      s += res;
      s_wc = lower_of<kMb4>(uni, s_wc);
    }
    if (*t < 0x80) {
      t_wc = ascii_lower(*t);
      t++;
    } else {
      const int res = qo_utf8::decode_no_range<kMb4>(&t_wc, t);
      if (res <= 0) {
        // s has already passed its character.
        return strcmp(reinterpret_cast<const char *>(s), reinterpret_cast<const char *>(t));
      }
      t += res;
      t_wc = lower_of<kMb4>(uni, t_wc);
    }
    if (s_wc != t_wc) return static_cast<int>(static_cast<int64_t>(s_wc - t_wc));
  }
  return static_cast<int>(*s) - static_cast<int>(*t);
}

template <bool kMb4>
void hash_sort_utf8_impl(const CHARSET_INFO *cs, const uchar *s, size_t slen, uint64 *nr1,
                         uint64 *nr2) {
  const QO_UNICASE_INFO *uni = cs->caseinfo;
  const uint flags = cs->state;
  const uchar *e = s + slen;
  while (e > s && e[-1] == ' ') e--;  // trailing spaces do not count, as in strnncollsp
  uint64 a = *nr1;
  uint64 b = *nr2;
  while (s < e) {
    qo_wc_t wc;
    const int res = decode<kMb4>(&wc, s, e);
    if (res <= 0) break;  // the rest of an ill-formed string is not hashed
    const qo_wc_t w = qo_tosort_unicode(uni, wc, flags);
    qo_hash_add(&a, &b, w & 0xFF);
    qo_hash_add(&a, &b, (w >> 8) & 0xFF);
    if constexpr (kMb4) {
      // Only weights beyond the BMP take a third step, so BMP text hashes as in utf8.
      if (w > 0xFFFF) qo_hash_add(&a, &b, (w >> 16) & 0xFF);
    }
    s += res;
  }
  *nr1 = a;
  *nr2 = b;
}

// ---- sort keys ----------------------------------------------------------------------------------

// Decoding for the sort-key builders: the utf8 and utf8mb4 slots are inlined, any other set
// (ucs2, utf16, utf32, filename) goes through its mb_wc slot.
struct SlotDecoder {
  const CHARSET_INFO *cs;
  int operator()(qo_wc_t *wc, const uchar *s, const uchar *e) const {
    return cs->cset->mb_wc(cs, wc, s, e);
  }
};
template <bool kMb4>
struct Utf8Decoder {
  int operator()(qo_wc_t *wc, const uchar *s, const uchar *e) const {
    return decode<kMb4>(wc, s, e);
  }
};

template <class Decoder>
size_t strnxfrm_unicode_impl(const CHARSET_INFO *cs, const Decoder &dec, uchar *dst, size_t dstlen,
                             uint nweights, const uchar *src, size_t srclen, uint flags) {
  const QO_UNICASE_INFO *uni = cs->caseinfo;
  const uint state = cs->state;
  const bool binsort = (state & QO_CS_BINSORT) != 0;
  uchar *d = dst;
  uchar *de = dst + dstlen;
  const uchar *se = src + srclen;
  const size_t full = std::min(static_cast<size_t>(nweights), dstlen / 2);
  uchar *full_end = dst + full * 2;

  while (d < full_end) {
    qo_wc_t wc;
    const int res = dec(&wc, src, se);
    if (res <= 0) break;
    src += res;
    const qo_wc_t w = binsort ? wc : qo_tosort_unicode(uni, wc, state);
    d[0] = static_cast<uchar>(w >> 8);
    d[1] = static_cast<uchar>(w);
    d += 2;
    nweights--;
  }

  if (d == full_end && nweights > 0 && d < de) {
    // One byte of room for one more weight: its high byte only.
    qo_wc_t wc;
    if (dec(&wc, src, se) > 0) {
      const qo_wc_t w = binsort ? wc : qo_tosort_unicode(uni, wc, state);
      *d++ = static_cast<uchar>(w >> 8);
      nweights--;
    }
  }

  if (d < de && nweights > 0) d += qo_strxfrm_pad_nweights_unicode(d, de, nweights);
  if ((flags & QO_STRXFRM_PAD_TO_MAXLEN) && d < de) d += qo_strxfrm_pad_unicode(d, de);
  return static_cast<size_t>(d - dst);
}

template <class Decoder>
size_t strnxfrm_full_bin_impl(const Decoder &dec, uchar *dst, size_t dstlen, uint nweights,
                              const uchar *src, size_t srclen, uint flags) {
  uchar *d = dst;
  uchar *de = dst + dstlen;
  const uchar *se = src + srclen;
  for (; d < de && nweights > 0; nweights--) {
    qo_wc_t wc;
    const int res = dec(&wc, src, se);
    if (res <= 0) break;
    src += res;
    *d++ = static_cast<uchar>(wc >> 16);
    if (d < de) *d++ = static_cast<uchar>(wc >> 8);
    if (d < de) *d++ = static_cast<uchar>(wc);
  }
  // Pad triples 00 00 20, the last cut at the end of dst.
  auto pad = [&d, de]() {
    *d++ = 0x00;
    if (d < de) *d++ = 0x00;
    if (d < de) *d++ = 0x20;
  };
  if (flags & QO_STRXFRM_PAD_TO_MAXLEN) {
    while (d < de) pad();
  } else {
    for (; d < de && nweights > 0; nweights--) pad();
  }
  return static_cast<size_t>(d - dst);
}

}  // namespace

// ---- the utf8 and utf8mb4 general collations ----------------------------------------------------

int qo_strnncoll_utf8(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                      size_t tlen, bool t_is_prefix) {
  return strnncoll_utf8_impl<false>(cs, s, slen, t, tlen, t_is_prefix);
}

int qo_strnncoll_utf8mb4(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                         size_t tlen, bool t_is_prefix) {
  return strnncoll_utf8_impl<true>(cs, s, slen, t, tlen, t_is_prefix);
}

int qo_strnncollsp_utf8(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                        size_t tlen) {
  return strnncollsp_utf8_impl<false>(cs, s, slen, t, tlen);
}

int qo_strnncollsp_utf8mb4(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                           size_t tlen) {
  return strnncollsp_utf8_impl<true>(cs, s, slen, t, tlen);
}

int qo_strcasecmp_utf8(const CHARSET_INFO *cs, const char *s, const char *t) {
  return strcasecmp_utf8_impl<false>(cs, s, t);
}

int qo_strcasecmp_utf8mb4(const CHARSET_INFO *cs, const char *s, const char *t) {
  return strcasecmp_utf8_impl<true>(cs, s, t);
}

void qo_hash_sort_utf8(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                       uint64 *nr2) {
  hash_sort_utf8_impl<false>(cs, key, len, nr1, nr2);
}

void qo_hash_sort_utf8mb4(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                          uint64 *nr2) {
  hash_sort_utf8_impl<true>(cs, key, len, nr1, nr2);
}

// ---- sort keys of every Unicode general and bin collation ---------------------------------------

size_t qo_strxfrm_pad_nweights_unicode(uchar *str, uchar *strend, size_t n) {
  uchar *p = str;
  for (; p < strend && n > 0; n--) {
    *p++ = 0x00;
    if (p < strend) *p++ = 0x20;
  }
  return static_cast<size_t>(p - str);
}

size_t qo_strxfrm_pad_unicode(uchar *str, uchar *strend) {
  uchar *p = str;
  while (p < strend) {
    *p++ = 0x00;
    if (p < strend) *p++ = 0x20;
  }
  return static_cast<size_t>(p - str);
}

size_t qo_strnxfrm_unicode(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                           const uchar *src, size_t srclen, uint flags) {
  const auto mb_wc = cs->cset->mb_wc;
  if (mb_wc == qo_mb_wc_utf8_thunk) {
    return strnxfrm_unicode_impl(cs, Utf8Decoder<false>{}, dst, dstlen, nweights, src, srclen,
                                 flags);
  }
  if (mb_wc == qo_mb_wc_utf8mb4_thunk) {
    return strnxfrm_unicode_impl(cs, Utf8Decoder<true>{}, dst, dstlen, nweights, src, srclen,
                                 flags);
  }
  return strnxfrm_unicode_impl(cs, SlotDecoder{cs}, dst, dstlen, nweights, src, srclen, flags);
}

size_t qo_strnxfrm_unicode_full_bin(const CHARSET_INFO *cs, uchar *dst, size_t dstlen,
                                    uint nweights, const uchar *src, size_t srclen, uint flags) {
  if (cs->cset->mb_wc == qo_mb_wc_utf8mb4_thunk) {
    return strnxfrm_full_bin_impl(Utf8Decoder<true>{}, dst, dstlen, nweights, src, srclen, flags);
  }
  return strnxfrm_full_bin_impl(SlotDecoder{cs}, dst, dstlen, nweights, src, srclen, flags);
}

size_t qo_strnxfrmlen_utf8(const CHARSET_INFO *, size_t len) {
  return ((len + 2) / 3) * 2;
}

size_t qo_strnxfrmlen_utf8mb4(const CHARSET_INFO *, size_t len) {
  return ((len + 3) / 4) * 2;
}

size_t qo_strnxfrmlen_unicode_full_bin(const CHARSET_INFO *cs, size_t len) {
  return ((len + 3) / cs->mbmaxlen) * 3;
}

// ---- handler tables -----------------------------------------------------------------------------

namespace {
// filename collates as utf8_general_ci.
constexpr QO_COLLATION_HANDLER kUtf8GeneralCi = {
    nullptr,  // init
    nullptr,  // uninit
    qo_strnncoll_utf8, qo_strnncollsp_utf8,  qo_strnxfrm_unicode, qo_strnxfrmlen_utf8,
    qo_like_range_mb,  qo_wildcmp_utf8,      qo_strcasecmp_utf8,  qo_instr_mb,
    qo_hash_sort_utf8, qo_propagate_complex,
};
}  // namespace

const QO_COLLATION_HANDLER qo_collation_utf8_general_ci_handler = kUtf8GeneralCi;
const QO_COLLATION_HANDLER qo_collation_filename_handler = kUtf8GeneralCi;

const QO_COLLATION_HANDLER qo_collation_utf8_bin_handler = {
    nullptr,  // init
    nullptr,  // uninit
    qo_strnncoll_mb_bin,
    qo_strnncollsp_mb_bin,
    qo_strnxfrm_unicode,
    qo_strnxfrmlen_utf8,
    qo_like_range_mb,
    qo_wildcmp_mb_bin,
    qo_strcasecmp_mb_bin,
    qo_instr_mb,
    qo_hash_sort_mb_bin,
    qo_propagate_simple,
};

const QO_COLLATION_HANDLER qo_collation_utf8mb4_general_ci_handler = {
    nullptr,  // init
    nullptr,  // uninit
    qo_strnncoll_utf8mb4,
    qo_strnncollsp_utf8mb4,
    qo_strnxfrm_unicode,
    qo_strnxfrmlen_utf8mb4,
    qo_like_range_mb,
    qo_wildcmp_utf8mb4,
    qo_strcasecmp_utf8mb4,
    qo_instr_mb,
    qo_hash_sort_utf8mb4,
    qo_propagate_complex,
};

const QO_COLLATION_HANDLER qo_collation_utf8mb4_bin_handler = {
    nullptr,  // init
    nullptr,  // uninit
    qo_strnncoll_mb_bin,
    qo_strnncollsp_mb_bin,
    qo_strnxfrm_unicode_full_bin,
    qo_strnxfrmlen_unicode_full_bin,
    qo_like_range_mb,
    qo_wildcmp_mb_bin,
    qo_strcasecmp_mb_bin,
    qo_instr_mb,
    qo_hash_sort_mb_bin,
    qo_propagate_simple,
};
