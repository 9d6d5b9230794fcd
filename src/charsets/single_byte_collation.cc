// The table-driven collation operations of the single-byte character sets: every byte weighs
// sort_order[byte], and comparison, sort keys, hashing, LIKE and search all go through those
// weights, so strings that compare equal hash alike and give equal sort keys. Reentrant once the
// record is ready; only qo_coll_init_simple writes the record (under the registry lock).
#include <algorithm>
#include <cstring>

#include "charsets/charset_info.h"
#include "charsets/wildcmp.h"

namespace {

// Fills sort-key padding with the given byte, as qo_strxfrm_pad does with the pad character.
size_t strxfrm_pad_with(const CHARSET_INFO *cs, uchar *str, uchar *frmend, uchar *strend,
                        uint nweights, uint flags, uchar pad) {
  if (nweights != 0 && frmend < strend) {
    size_t fill_length = std::min(static_cast<size_t>(strend - frmend),
                                  static_cast<size_t>(nweights) * cs->mbminlen);
    memset(frmend, pad, fill_length);
    frmend += fill_length;
  }
  if ((flags & QO_STRXFRM_PAD_TO_MAXLEN) && frmend < strend) {
    memset(frmend, pad, static_cast<size_t>(strend - frmend));
    frmend = strend;
  }
  return static_cast<size_t>(frmend - str);
}

}  // namespace

bool qo_coll_init_simple(CHARSET_INFO *cs, QO_CHARSET_LOADER *) {
  const uchar *map = cs->sort_order;
  if (map == nullptr) return false;
  uchar best = map[static_cast<uchar>(cs->max_sort_char)];
  for (uint i = 0; i < 256; i++) {
    if (map[i] > best) {
      best = map[i];
      cs->max_sort_char = i;
    }
  }
  return false;
}

int qo_strnncoll_simple(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                        size_t blen, bool b_is_prefix) {
  const uchar *map = cs->sort_order;
  if (b_is_prefix && alen > blen) alen = blen;
  size_t len = std::min(alen, blen);
  for (size_t i = 0; i < len; i++) {
    if (map[a[i]] != map[b[i]]) return static_cast<int>(map[a[i]]) - static_cast<int>(map[b[i]]);
  }
  return alen > blen ? 1 : (alen < blen ? -1 : 0);
}

int qo_strnncollsp_simple(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                          size_t blen) {
  const uchar *map = cs->sort_order;
  size_t len = std::min(alen, blen);
  for (size_t i = 0; i < len; i++) {
    if (map[a[i]] != map[b[i]]) return static_cast<int>(map[a[i]]) - static_cast<int>(map[b[i]]);
  }
  if (alen == blen) return 0;
  // The longer string's tail against spaces.
  int swap = 1;
  const uchar *tail = a + len;
  const uchar *end = a + alen;
  if (alen < blen) {
    swap = -1;
    tail = b + len;
    end = b + blen;
  }
  const uchar space = map[uchar{' '}];
  for (; tail < end; tail++) {
    if (map[*tail] != space) return map[*tail] < space ? -swap : swap;
  }
  return 0;
}

size_t qo_strnxfrmlen_simple(const CHARSET_INFO *cs, size_t len) {
  return len * (cs->strxfrm_multiply ? cs->strxfrm_multiply : 1);
}

size_t qo_strnxfrm_simple(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                          const uchar *src, size_t srclen, uint flags) {
  const uchar *map = cs->sort_order;
  size_t n = std::min({static_cast<size_t>(nweights), srclen, dstlen});
  for (size_t i = 0; i < n; i++) dst[i] = map[src[i]];
  // The padding is the space's weight, so a key with trailing spaces equals the key without
  // them even where the space does not weigh 0x20.
  return strxfrm_pad_with(cs, dst, dst + n, dst + dstlen, nweights - static_cast<uint>(n), flags,
                          map[cs->pad_char]);
}

size_t qo_strxfrm_pad(const CHARSET_INFO *cs, uchar *str, uchar *frmend, uchar *strend,
                      uint nweights, uint flags) {
  if (nweights != 0 && frmend < strend) {
    size_t fill_length = std::min(static_cast<size_t>(strend - frmend),
                                  static_cast<size_t>(nweights) * cs->mbminlen);
    cs->cset->fill(cs, reinterpret_cast<char *>(frmend), fill_length, cs->pad_char);
    frmend += fill_length;
  }
  if ((flags & QO_STRXFRM_PAD_TO_MAXLEN) && frmend < strend) {
    size_t fill_length = static_cast<size_t>(strend - frmend);
    cs->cset->fill(cs, reinterpret_cast<char *>(frmend), fill_length, cs->pad_char);
    frmend = strend;
  }
  return static_cast<size_t>(frmend - str);
}

uint qo_strxfrm_flag_normalize(uint flags) {
  return flags & QO_STRXFRM_PAD_TO_MAXLEN;
}

bool qo_like_range_simple(const CHARSET_INFO *cs, const char *ptr, size_t ptr_length, char escape,
                          char w_one, char w_many, size_t res_length, char *min_str, char *max_str,
                          size_t *min_length, size_t *max_length) {
  const char *end = ptr + ptr_length;
  char *min_org = min_str;
  char *min_end = min_str + res_length;
  size_t charlen = res_length / cs->mbmaxlen;
  if (res_length == 0 || res_length < cs->mbmaxlen) charlen = 0;
  for (; ptr != end && min_str != min_end && charlen > 0; ptr++, charlen--) {
    if (*ptr == escape && ptr + 1 != end) {
      ptr++;  // the next byte is literal
      *min_str++ = *max_str++ = *ptr;
      continue;
    }
    if (*ptr == w_one) {
      *min_str++ = '\0';
      *max_str++ = static_cast<char>(cs->max_sort_char);
      continue;
    }
    if (*ptr == w_many) {
      *min_length =
          (cs->state & QO_CS_BINSORT) ? static_cast<size_t>(min_str - min_org) : res_length;
      *max_length = res_length;
      do {
        *min_str++ = '\0';
        *max_str++ = static_cast<char>(cs->max_sort_char);
      } while (min_str != min_end);
      return false;
    }
    *min_str++ = *max_str++ = *ptr;
  }
  *min_length = *max_length = static_cast<size_t>(min_str - min_org);
  while (min_str != min_end) *min_str++ = *max_str++ = ' ';
  return false;
}

int qo_wildcmp_8bit(const CHARSET_INFO *cs, const char *str, const char *str_end,
                    const char *wildstr, const char *wildend, int escape, int w_one, int w_many) {
  const qo_wild::ByteChars<true> chars{cs->sort_order};
  return qo_wild::wildcmp(chars, str, str_end, wildstr, wildend, escape, w_one, w_many);
}

int qo_strcasecmp_8bit(const CHARSET_INFO *cs, const char *s, const char *t) {
  const uchar *map = cs->to_upper;
  for (;; s++, t++) {
    uchar a = map[static_cast<uchar>(*s)];
    uchar b = map[static_cast<uchar>(*t)];
    if (a != b) return static_cast<int>(a) - static_cast<int>(b);
    if (*s == '\0') return 0;
  }
}

uint qo_instr_simple(const CHARSET_INFO *cs, const char *b, size_t b_length, const char *s,
                     size_t s_length, qo_match_t *match, uint nmatch) {
  const uchar *map = cs->sort_order;
  if (s_length > b_length) return 0;
  if (s_length == 0) {
    if (nmatch > 0) match[0] = {0, 0, 0};
    return 1;
  }
  const uchar *str = reinterpret_cast<const uchar *>(b);
  const uchar *search = reinterpret_cast<const uchar *>(s);
  const uchar *end = str + (b_length - s_length) + 1;
  for (; str != end; str++) {
    if (map[*str] != map[*search]) continue;
    size_t k = 1;
    while (k < s_length && map[str[k]] == map[search[k]]) k++;
    if (k != s_length) continue;
    if (nmatch > 0) {
      uint ofs = static_cast<uint>(str - reinterpret_cast<const uchar *>(b));
      match[0] = {0, ofs, ofs};
      if (nmatch > 1)
        match[1] = {ofs, ofs + static_cast<uint>(s_length), static_cast<uint>(s_length)};
    }
    return 2;
  }
  return 0;
}

void qo_hash_sort_simple(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                         uint64 *nr2) {
  const uchar *map = cs->sort_order;
  const uchar *end = key + qo_lengthsp_8bit(cs, reinterpret_cast<const char *>(key), len);
  uint64 tmp1 = *nr1;
  uint64 tmp2 = *nr2;
  for (; key < end; key++) qo_hash_add(&tmp1, &tmp2, map[*key]);
  *nr1 = tmp1;
  *nr2 = tmp2;
}

bool qo_propagate_simple(const CHARSET_INFO *, const uchar *, size_t) {
  return true;
}

bool qo_propagate_complex(const CHARSET_INFO *, const uchar *, size_t) {
  return false;
}

const QO_COLLATION_HANDLER qo_collation_8bit_simple_ci_handler = {
    qo_coll_init_simple,  nullptr,
    qo_strnncoll_simple,  qo_strnncollsp_simple,
    qo_strnxfrm_simple,   qo_strnxfrmlen_simple,
    qo_like_range_simple, qo_wildcmp_8bit,
    qo_strcasecmp_8bit,   qo_instr_simple,
    qo_hash_sort_simple,  qo_propagate_simple};
