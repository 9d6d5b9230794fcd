// Operations shared by the character sets whose characters take one to several bytes. They work
// only through the record's ismbchar, mb_wc, wc_mb and fill slots and its tables, so every
// multi-byte set can put them into its handler tables. Reentrant and lock-free.
//
// Lengths that callers are expected to respect are checked anyway: case mapping never reads
// past a string's NUL or writes past its destination, and the LIKE matchers stop at the
// recursion guard.
#include "charsets/multi_byte.h"

#include <algorithm>
#include <cstring>

#include "charsets/uca.h"
#include "charsets/wildcmp.h"

namespace {

// The contraction flags of the record's UCA data, or null when it has no contractions.
const char *contraction_flags(const CHARSET_INFO *cs) {
  const QO_UCA_INFO *uca = cs->uca;
  if (uca == nullptr || !uca->have_contractions) return nullptr;
  return uca->contraction_flags;
}

// ---- per-code-point tables --------------------------------------------------------------------

// Reads a table by code point (utr11_data, qo_uni_ctype) for a code point up to U+FFFF.
uchar paged_value(const QO_UNI_CTYPE *table, qo_wc_t wc) {
  const QO_UNI_CTYPE &p = table[(wc >> 8) & 0xFF];
  return p.ctype != nullptr ? p.ctype[wc & 0xFF] : p.pctype;
}

// ---- helpers ----------------------------------------------------------------------------------

inline uint mb_length(const CHARSET_INFO *cs, const char *p, const char *e) {
  return cs->cset->ismbchar(cs, p, e);
}

// Bytes of the character at p: its multi-byte length, else 1.
inline uint char_step(const CHARSET_INFO *cs, const char *p, const char *e) {
  uint l = mb_length(cs, p, e);
  return l != 0 ? l : 1;
}

// The case entry of the two-byte character (hi, lo), or null when its page has none.
const QO_UNICASE_CHARACTER *case_entry(const CHARSET_INFO *cs, uchar hi, uchar lo) {
  const QO_UNICASE_INFO *info = cs->caseinfo;
  if (info == nullptr || info->page == nullptr || hi > (info->maxchar >> 8)) return nullptr;
  const QO_UNICASE_CHARACTER *page = info->page[hi];
  return page != nullptr ? &page[lo] : nullptr;
}

template <const uchar *CHARSET_INFO::*kMap>
size_t case_str_mb(const CHARSET_INFO *cs, char *str) {
  const uchar *map = cs->*kMap;
  char *start = str;
  while (*str != '\0') {
    // Never look past the terminating NUL.
    const char *end = str + strnlen(str, cs->mbmaxlen);
    uint l = mb_length(cs, str, end);
    if (l != 0) {
      str += l;
    } else {
      *str = static_cast<char>(map[static_cast<uchar>(*str)]);
      str++;
    }
  }
  return static_cast<size_t>(str - start);
}

template <const uchar *CHARSET_INFO::*kMap, uint32 QO_UNICASE_CHARACTER::*kCase>
size_t case_mb(const CHARSET_INFO *cs, char *src, size_t srclen) {
  const uchar *map = cs->*kMap;
  char *end = src + srclen;
  while (src < end) {
    uint l = mb_length(cs, src, end);
    if (l != 0) {
      const QO_UNICASE_CHARACTER *ch =
          l == 2 ? case_entry(cs, static_cast<uchar>(src[0]), static_cast<uchar>(src[1])) : nullptr;
      // Only a two-byte code can be written back over a two-byte character.
      if (ch != nullptr && ch->*kCase <= 0xFFFF) {
        uint32 code = ch->*kCase;
        src[0] = static_cast<char>(code >> 8);
        src[1] = static_cast<char>(code & 0xFF);
      }
      src += l;
    } else {
      *src = static_cast<char>(map[static_cast<uchar>(*src)]);
      src++;
    }
  }
  return srclen;
}

template <const uchar *CHARSET_INFO::*kMap, uint32 QO_UNICASE_CHARACTER::*kCase>
size_t case_mb_varlen(const CHARSET_INFO *cs, const char *src, size_t srclen, char *dst,
                      size_t dstlen) {
  const uchar *map = cs->*kMap;
  const char *srcend = src + srclen;
  char *d = dst;
  char *dstend = dst + dstlen;
  while (src < srcend && d < dstend) {
    uint l = mb_length(cs, src, srcend);
    const QO_UNICASE_CHARACTER *ch =
        l == 2 ? case_entry(cs, static_cast<uchar>(src[0]), static_cast<uchar>(src[1])) : nullptr;
    if (ch != nullptr) {
      uint32 code = ch->*kCase;
      if (code > 0xFF) {
        if (dstend - d < 2) break;
        *d++ = static_cast<char>((code >> 8) & 0xFF);
      }
      *d++ = static_cast<char>(code & 0xFF);
      src += 2;
    } else if (l != 0) {
      if (static_cast<size_t>(dstend - d) < l) break;
      memcpy(d, src, l);
      d += l;
      src += l;
    } else {
      *d++ = static_cast<char>(map[static_cast<uchar>(*src++)]);
    }
  }
  return static_cast<size_t>(d - dst);
}

// Whether a single pattern byte equals a string byte: by weight, or by value in byte order.
template <bool kBin>
inline bool same_byte(const uchar *map, uchar a, uchar b) {
  if (kBin || map == nullptr) return a == b;
  return map[a] == map[b];
}

// LIKE characters of a multi-byte set: a character ismbchar calls multi-byte matches only the
// same bytes; any other byte matches one string byte by weight (by value in the _bin form). The
// wildcards and the escape are single bytes.
template <bool kBin>
struct MbChars {
  const CHARSET_INFO *cs;

  struct Lit {
    const char *p;
    uint len;  // 0: the single byte *p
  };
  static constexpr bool kEscapeFirst = false;
  static constexpr int kShortResult = -1;

  static qo_wc_t wild_code(int w) { return static_cast<uchar>(w); }
  static int classify(const char *w, const char *, qo_wc_t *code) {
    *code = static_cast<uchar>(*w);
    return 1;
  }
  int literal(const char *w, const char *we, qo_wc_t, int, Lit *lit) const {
    lit->p = w;
    lit->len = mb_length(cs, w, we);
    return lit->len != 0 ? static_cast<int>(lit->len) : 1;
  }
  int match(const Lit &lit, const char *s, const char *se) const {
    if (lit.len != 0) {
      return static_cast<size_t>(se - s) >= lit.len && memcmp(s, lit.p, lit.len) == 0
                 ? static_cast<int>(lit.len)
                 : 0;
    }
    const bool same =
        same_byte<kBin>(cs->sort_order, static_cast<uchar>(*lit.p), static_cast<uchar>(*s));
    return same ? 1 : 0;
  }
  int skip(const char *s, const char *se) const { return static_cast<int>(char_step(cs, s, se)); }
  // While scanning, a multi-byte literal needs a whole character of the same bytes and a single
  // byte a single-byte character.
  int scan_step(const Lit &lit, const char *s, const char *se, bool *hit) const {
    const uint l = mb_length(cs, s, se);
    if (lit.len != 0) {
      *hit = l == lit.len && memcmp(s, lit.p, l) == 0;
    } else {
      *hit = l == 0 &&
             same_byte<kBin>(cs->sort_order, static_cast<uchar>(*lit.p), static_cast<uchar>(*s));
    }
    return l != 0 ? static_cast<int>(l) : 1;
  }
};

// Fills [str, end) with the largest-sorting character; a last slot too short for it gets spaces.
void pad_max_char(const CHARSET_INFO *cs, char *str, char *end) {
  qo_wc_t c = cs->max_sort_char;
  uchar buf[8];
  int buflen;
  if (cs->state & QO_CS_UNICODE) {
    buflen = cs->cset->wc_mb(cs, c, buf, buf + sizeof(buf));
  } else if (c <= 0xFF) {
    memset(str, static_cast<int>(c), static_cast<size_t>(end - str));
    return;
  } else if (c <= 0xFFFF) {
    buf[0] = static_cast<uchar>(c >> 8);
    buf[1] = static_cast<uchar>(c);
    buflen = 2;
  } else {
    for (int i = 0; i < 4; i++) buf[i] = static_cast<uchar>(c >> (24 - 8 * i));
    buflen = 4;
  }
  while (str < end) {
    if (buflen > 0 && end - str >= buflen) {
      memcpy(str, buf, static_cast<size_t>(buflen));
      str += buflen;
    } else {
      *str++ = ' ';
    }
  }
}

}  // namespace

// ---- counting and positions -------------------------------------------------------------------

size_t qo_numchars_mb(const CHARSET_INFO *cs, const char *b, const char *e) {
  size_t count = 0;
  while (b < e) {
    b += char_step(cs, b, e);
    count++;
  }
  return count;
}

size_t qo_charpos_mb(const CHARSET_INFO *cs, const char *b, const char *e, size_t pos) {
  const char *start = b;
  while (pos != 0 && b < e) {
    b += char_step(cs, b, e);
    pos--;
  }
  return pos != 0 ? static_cast<size_t>(e - start) + 2 : static_cast<size_t>(b - start);
}

size_t qo_well_formed_len_mb(const CHARSET_INFO *cs, const char *b, const char *e, size_t nchars,
                             int *error) {
  const char *start = b;
  *error = 0;
  for (; nchars != 0; nchars--) {
    qo_wc_t wc;
    int l = cs->cset->mb_wc(cs, &wc, reinterpret_cast<const uchar *>(b),
                            reinterpret_cast<const uchar *>(e));
    if (l <= 0) {
      *error = b < e ? 1 : 0;
      break;
    }
    b += l;
  }
  return static_cast<size_t>(b - start);
}

size_t qo_numcells_mb(const CHARSET_INFO *cs, const char *b, const char *e) {
  size_t cells = 0;
  while (b < e) {
    qo_wc_t wc;
    int l = cs->cset->mb_wc(cs, &wc, reinterpret_cast<const uchar *>(b),
                            reinterpret_cast<const uchar *>(e));
    if (l <= 0 || wc > 0xFFFF) {
      b++;
      continue;
    }
    b += l;
    cells += paged_value(utr11_data, wc) + 1u;
  }
  return cells;
}

int qo_mb_ctype_mb(const CHARSET_INFO *cs, int *ctype, const uchar *s, const uchar *e) {
  qo_wc_t wc;
  int res = cs->cset->mb_wc(cs, &wc, s, e);
  *ctype = res > 0 && wc < 0x10000 ? paged_value(qo_uni_ctype, wc) : 0;
  return res;
}

// ---- case mapping -----------------------------------------------------------------------------

size_t qo_caseup_str_mb(const CHARSET_INFO *cs, char *str) {
  return case_str_mb<&CHARSET_INFO::to_upper>(cs, str);
}

size_t qo_casedn_str_mb(const CHARSET_INFO *cs, char *str) {
  return case_str_mb<&CHARSET_INFO::to_lower>(cs, str);
}

size_t qo_caseup_mb(const CHARSET_INFO *cs, char *src, size_t srclen, char *, size_t) {
  return case_mb<&CHARSET_INFO::to_upper, &QO_UNICASE_CHARACTER::toupper>(cs, src, srclen);
}

size_t qo_casedn_mb(const CHARSET_INFO *cs, char *src, size_t srclen, char *, size_t) {
  return case_mb<&CHARSET_INFO::to_lower, &QO_UNICASE_CHARACTER::tolower>(cs, src, srclen);
}

size_t qo_caseup_mb_varlen(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst,
                           size_t dstlen) {
  return case_mb_varlen<&CHARSET_INFO::to_upper, &QO_UNICASE_CHARACTER::toupper>(cs, src, srclen,
                                                                                 dst, dstlen);
}

size_t qo_casedn_mb_varlen(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst,
                           size_t dstlen) {
  return case_mb_varlen<&CHARSET_INFO::to_lower, &QO_UNICASE_CHARACTER::tolower>(cs, src, srclen,
                                                                                 dst, dstlen);
}

int qo_strcasecmp_mb(const CHARSET_INFO *cs, const char *s, const char *t) {
  const uchar *map = cs->to_upper;
  while (*s != '\0') {
    const char *s_end = s + strnlen(s, cs->mbmaxlen);
    uint l = mb_length(cs, s, s_end);
    if (l != 0) {
      // Byte by byte, so a shorter t stops at its NUL.
      for (; l != 0; l--) {
        if (*s++ != *t++) return 1;
      }
    } else {
      const char *t_end = t + strnlen(t, cs->mbmaxlen);
      if (mb_length(cs, t, t_end) != 0) return 1;
      if (map[static_cast<uchar>(*s++)] != map[static_cast<uchar>(*t++)]) return 1;
    }
  }
  return *t != '\0' ? 1 : 0;
}

// ---- byte-order collation ---------------------------------------------------------------------

int qo_strnncoll_mb_bin(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                        size_t blen, bool b_is_prefix) {
  return qo_strnncoll_8bit_bin(cs, a, alen, b, blen, b_is_prefix);
}

int qo_strnncollsp_mb_bin(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                          size_t blen) {
  return qo_strnncollsp_8bit_bin(cs, a, alen, b, blen);
}

void qo_hash_sort_mb_bin(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                         uint64 *nr2) {
  qo_hash_sort_8bit_bin(cs, key, len, nr1, nr2);
}

int qo_strcasecmp_mb_bin(const CHARSET_INFO *, const char *s, const char *t) {
  return strcmp(s, t);
}

size_t qo_strnxfrm_mb(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                      const uchar *src, size_t srclen, uint flags) {
  const uchar *map = cs->sort_order;
  uchar *d = dst;
  uchar *de = dst + dstlen;
  const uchar *se = src + srclen;
  const char *ce = reinterpret_cast<const char *>(se);
  // With room for every character the only stop is the end of the source.
  const bool all = dstlen >= srclen && nweights >= srclen;
  while (src < se && (all || (nweights != 0 && d < de))) {
    const char *p = reinterpret_cast<const char *>(src);
    uint l = *src >= 0x80 ? mb_length(cs, p, ce) : 0;
    if (l != 0) {
      size_t n = std::min(static_cast<size_t>(l), static_cast<size_t>(de - d));
      memcpy(d, src, n);  // a character that does not fit is cut at the end of dst
      d += n;
      src += l;
    } else {
      *d++ = map != nullptr ? map[*src] : *src;
      src++;
    }
    nweights--;
  }
  return qo_strxfrm_pad(cs, dst, d, de, nweights, flags);
}

// ---- search -----------------------------------------------------------------------------------

uint qo_instr_mb(const CHARSET_INFO *cs, const char *b, size_t b_length, const char *s,
                 size_t s_length, qo_match_t *match, uint nmatch) {
  if (s_length > b_length) return 0;
  if (s_length == 0) {
    if (nmatch != 0) match[0] = {0, 0, 0};
    return 1;
  }
  const char *p = b;
  const char *last = b + (b_length - s_length);
  const char *end = b + b_length;
  uint chars = 0;
  while (p <= last) {
    if (cs->coll->strnncoll(cs, reinterpret_cast<const uchar *>(p), s_length,
                            reinterpret_cast<const uchar *>(s), s_length, false) == 0) {
      uint offset = static_cast<uint>(p - b);
      if (nmatch != 0) {
        match[0] = {0, offset, chars};
        if (nmatch > 1) match[1] = {offset, offset + static_cast<uint>(s_length), 0};
      }
      return 2;
    }
    p += char_step(cs, p, end);
    chars++;
  }
  return 0;
}

// ---- LIKE -------------------------------------------------------------------------------------

int qo_wildcmp_mb(const CHARSET_INFO *cs, const char *str, const char *str_end, const char *wildstr,
                  const char *wildend, int escape, int w_one, int w_many) {
  const MbChars<false> chars{cs};
  return qo_wild::wildcmp(chars, str, str_end, wildstr, wildend, escape, w_one, w_many);
}

int qo_wildcmp_mb_bin(const CHARSET_INFO *cs, const char *str, const char *str_end,
                      const char *wildstr, const char *wildend, int escape, int w_one, int w_many) {
  const MbChars<true> chars{cs};
  return qo_wild::wildcmp(chars, str, str_end, wildstr, wildend, escape, w_one, w_many);
}

bool qo_like_range_mb(const CHARSET_INFO *cs, const char *ptr, size_t ptr_length, char escape,
                      char w_one, char w_many, size_t res_length, char *min_str, char *max_str,
                      size_t *min_length, size_t *max_length) {
  const char *end = ptr + ptr_length;
  char *min_org = min_str;
  char *min_end = min_str + res_length;
  char *max_end = max_str + res_length;
  size_t charlen = cs->mbmaxlen != 0 ? res_length / cs->mbmaxlen : res_length;
  if (res_length == 0 || res_length < cs->mbmaxlen || ptr_length == 0) charlen = 0;

  const char *flags = contraction_flags(cs);

  // Everything after the fixed prefix is open.
  auto fill_wildcard = [&]() {
    if ((cs->state & QO_CS_BINSORT) || cs->pad_attribute == NO_PAD) {
      *min_length = static_cast<size_t>(min_str - min_org);
      memset(min_str, ' ', static_cast<size_t>(min_end - min_str));
    } else {
      *min_length = res_length;
      memset(min_str, static_cast<int>(cs->min_sort_char & 0xFF),
             static_cast<size_t>(min_end - min_str));
    }
    *max_length = res_length;
    pad_max_char(cs, max_str, max_end);
    return false;
  };

  for (; ptr != end && min_str != min_end && charlen > 0; charlen--) {
    if (*ptr == escape && ptr + 1 != end) {
      ptr++;  // the next byte's character is literal
    } else if (*ptr == w_one || *ptr == w_many) {
      return fill_wildcard();
    }
    uint l = mb_length(cs, ptr, end);
    if (l > 1) {
      if (static_cast<size_t>(min_end - min_str) < l) break;
      memcpy(min_str, ptr, l);
      memcpy(max_str, ptr, l);
      min_str += l;
      max_str += l;
      ptr += l;
      continue;
    }
    // In the sets these collations serve, a lone byte is its own code point only below 0x80.
    const uchar c1 = static_cast<uchar>(ptr[0]);
    const uchar c2 = ptr + 1 != end ? static_cast<uchar>(ptr[1]) : 0x80;
    if (flags != nullptr && c1 < 0x80 && c2 < 0x80 && qo_uca_can_be_contraction_head(flags, c1)) {
      // A prefix that ends inside a possible contraction cannot bound the range: "c%" must also
      // take in the words that begin with "ch" where that sorts as a letter of its own.
      if (ptr[1] == w_one || ptr[1] == w_many) return fill_wildcard();
      if (qo_uca_contraction2_weight(cs->uca->contraction_nodes, c1, c2) != nullptr) {
        // The two bytes weigh as one character and stay together.
        if (charlen == 1 || min_end - min_str < 2) return fill_wildcard();
        *min_str++ = *max_str++ = *ptr++;
      }
    }
    *min_str++ = *max_str++ = *ptr++;
  }
  *min_length = *max_length = static_cast<size_t>(min_str - min_org);
  memset(min_str, ' ', static_cast<size_t>(min_end - min_str));
  memset(max_str, ' ', static_cast<size_t>(max_end - max_str));
  return false;
}

bool qo_like_range_generic(const CHARSET_INFO *cs, const char *ptr, size_t ptr_length, char escape,
                           char w_one, char w_many, size_t res_length, char *min_str, char *max_str,
                           size_t *min_length, size_t *max_length) {
  const uchar *p = reinterpret_cast<const uchar *>(ptr);
  const uchar *end = p + ptr_length;
  uchar *min = reinterpret_cast<uchar *>(min_str);
  uchar *max = reinterpret_cast<uchar *>(max_str);
  uchar *min_end = min + res_length;
  uchar *max_end = max + res_length;
  const qo_wc_t esc = static_cast<uchar>(escape);
  const qo_wc_t one = static_cast<uchar>(w_one);
  const qo_wc_t many = static_cast<uchar>(w_many);
  size_t charlen = cs->mbmaxlen != 0 ? res_length / cs->mbmaxlen : res_length;
  bool lengths_set = false;
  const char *flags = contraction_flags(cs);

  for (; charlen > 0; charlen--) {
    qo_wc_t wc;
    int res = cs->cset->mb_wc(cs, &wc, p, end);
    if (res <= 0) {
      if (res == QO_CS_ILSEQ) return true;
      break;  // end of the pattern or a cut character
    }
    p += res;
    qo_wc_t to_min = wc;
    qo_wc_t to_max = wc;
    if (wc == esc) {
      res = cs->cset->mb_wc(cs, &wc, p, end);
      if (res == QO_CS_ILSEQ) return true;
      if (res > 0) {
        p += res;
      } else {
        wc = esc;  // an escape at the end stands for itself
      }
      to_min = to_max = wc;
    } else if (wc == one) {
      to_min = cs->min_sort_char;
      to_max = cs->max_sort_char;
    } else if (wc == many) {
      *min_length = (cs->state & QO_CS_BINSORT)
                        ? static_cast<size_t>(min - reinterpret_cast<uchar *>(min_str))
                        : res_length;
      *max_length = res_length;
      lengths_set = true;
      break;
    } else if (flags != nullptr && qo_uca_can_be_contraction_head(flags, wc)) {
      qo_wc_t wc2;
      int res2 = cs->cset->mb_wc(cs, &wc2, p, end);
      if (res2 > 0) {
        // A prefix that ends inside a possible contraction cannot bound the range.
        if (wc2 == one || wc2 == many) {
          *min_length = *max_length = res_length;
          lengths_set = true;
          break;
        }
        const uint16 *weight = qo_uca_contraction2_weight(cs->uca->contraction_nodes, wc, wc2);
        if (weight != nullptr && weight[0] != 0) {
          // The pair weighs as one character: both halves or neither.
          if (charlen == 1) {
            *min_length = *max_length = res_length;
            lengths_set = true;
            break;
          }
          res = cs->cset->wc_mb(cs, wc, min, min_end);
          if (res <= 0) break;
          min += res;
          res = cs->cset->wc_mb(cs, wc, max, max_end);
          if (res <= 0) break;
          max += res;
          p += res2;
          charlen--;
          to_min = to_max = wc2;
        }
      }
    }
    res = cs->cset->wc_mb(cs, to_min, min, min_end);
    if (res <= 0) break;
    min += res;
    res = cs->cset->wc_mb(cs, to_max, max, max_end);
    if (res <= 0) break;
    max += res;
  }
  if (!lengths_set) {
    *min_length = static_cast<size_t>(min - reinterpret_cast<uchar *>(min_str));
    *max_length = static_cast<size_t>(max - reinterpret_cast<uchar *>(max_str));
  }
  const size_t tail = cs->mbminlen != 0 ? res_length % cs->mbminlen : 0;
  const size_t min_fill = static_cast<size_t>(min_end - min);
  const size_t max_fill = static_cast<size_t>(max_end - max);
  cs->cset->fill(cs, reinterpret_cast<char *>(min), min_fill > tail ? min_fill - tail : 0,
                 static_cast<int>(cs->min_sort_char));
  cs->cset->fill(cs, reinterpret_cast<char *>(max), max_fill > tail ? max_fill - tail : 0,
                 static_cast<int>(cs->max_sort_char));
  if (tail != 0) {
    memset(min_end - tail, 0, tail);
    memset(max_end - tail, 0, tail);
  }
  return false;
}

const QO_COLLATION_HANDLER qo_collation_mb_bin_handler = {
    nullptr,  // init
    nullptr,  // uninit
    qo_strnncoll_mb_bin,
    qo_strnncollsp_mb_bin,
    qo_strnxfrm_mb,
    qo_strnxfrmlen_simple,
    qo_like_range_mb,
    qo_wildcmp_mb_bin,
    qo_strcasecmp_mb_bin,
    qo_instr_mb,
    qo_hash_sort_mb_bin,
    qo_propagate_simple,
};
