// The gb18030_chinese_ci collation: single bytes compare through the record's sort order,
// multi-byte characters through a 32-bit weight (pinyin rank for Chinese characters, else the
// upper-case code). Comparison, sort keys, hash and LIKE all use that one weight, so strings
// that compare equal hash alike and get equal keys, and keys order as the comparison does.
// Reentrant and lock-free; the rank tables are generated at build time.
#include <cstring>

#include "charsets/gb18030.h"
#include "charsets/gb18030_pinyin.inc"
#include "charsets/multi_byte.h"
#include "charsets/wildcmp.h"

namespace {

// The pinyin weight of a code, or 0 when it has no rank.
uint get_weight_if_chinese_character(uint code, size_t mblen) {
  uint idx;
  const uint16 *table;
  if (mblen == 2) {
    if (code < PINYIN_2_BYTE_START || code > PINYIN_2_BYTE_END) return 0;
    uint b0 = code >> 8, b1 = code & 0xFF;
    idx = (b0 - 0x81) * 190 + (b1 - 0x40) - (b1 > 0x7F ? 1 : 0);
    table = gb18030_2_weight_py;
  } else if (code >= PINYIN_4_BYTE_1_START && code <= PINYIN_4_BYTE_1_END) {
    uchar b[4] = {uchar(code >> 24), uchar(code >> 16), uchar(code >> 8), uchar(code)};
    idx = gb18030_4_chs_to_diff(b) - PINYIN_4_1_DIFF;
    table = gb18030_4_weight_py_p1;
  } else if (code >= PINYIN_4_BYTE_2_START && code <= PINYIN_4_BYTE_2_END) {
    uchar b[4] = {uchar(code >> 24), uchar(code >> 16), uchar(code >> 8), uchar(code)};
    idx = gb18030_4_chs_to_diff(b) - PINYIN_4_2_DIFF;
    table = gb18030_4_weight_py_p2;
  } else {
    return 0;
  }
  return table[idx] != 0 ? PINYIN_WEIGHT_BASE + table[idx] : 0;
}

inline uint single_weight(const CHARSET_INFO *cs, uchar c) {
  return cs->sort_order != nullptr ? cs->sort_order[c] : c;
}

// The code and length of the character at s (s < e): 1 for a byte below 0x80, 2 or 4 for a
// valid multi-byte form, 0 otherwise.
uint get_code_and_length(const CHARSET_INFO *cs, const char *s, const char *e, uint *code) {
  if (static_cast<uchar>(*s) < 0x80) {
    *code = static_cast<uchar>(*s);
    return 1;
  }
  uint l = qo_ismbchar_gb18030(cs, s, e);
  if (l != 0) *code = gb18030_chs_to_code(reinterpret_cast<const uchar *>(s), l);
  return l;
}

// The weight of the character of length l at s, as comparison and LIKE see it.
inline uint char_weight(const CHARSET_INFO *cs, const char *s, uint l) {
  const uchar *p = reinterpret_cast<const uchar *>(s);
  return l == 1 ? single_weight(cs, *p) : get_weight_for_mbchar(cs, p, l);
}

// Compares weights until one string ends; *s and *t are left after the compared characters.
int strnncoll_internal(const CHARSET_INFO *cs, const uchar **s_res, size_t s_length,
                       const uchar **t_res, size_t t_length) {
  const uchar *s = *s_res, *t = *t_res;
  const uchar *se = s + s_length, *te = t + t_length;
  int res = 0;
  while (s < se && t < te) {
    uint ls = qo_ismbchar_gb18030(cs, reinterpret_cast<const char *>(s),
                                  reinterpret_cast<const char *>(se));
    uint lt = qo_ismbchar_gb18030(cs, reinterpret_cast<const char *>(t),
                                  reinterpret_cast<const char *>(te));
    if (ls != 0 && lt != 0) {
      uint ws = get_weight_for_mbchar(cs, s, ls);
      uint wt = get_weight_for_mbchar(cs, t, lt);
      if (ws != wt) {
        res = ws > wt ? 1 : -1;
        break;
      }
      s += ls;
      t += lt;
    } else if (ls != 0 || lt != 0) {
      res = ls == 0 ? -1 : 1;  // a single byte sorts before any multi-byte character
      break;
    } else {
      int d = static_cast<int>(single_weight(cs, *s)) - static_cast<int>(single_weight(cs, *t));
      if (d != 0) {
        res = d;
        break;
      }
      s++;
      t++;
    }
  }
  *s_res = s;
  *t_res = t;
  return res;
}

// LIKE characters: GB18030 codes with their length; a character that starts no valid form
// cannot be read. Two characters match when their weights are equal.
struct Gb18030Chars {
  const CHARSET_INFO *cs;

  using Lit = uint;
  static constexpr bool kEscapeFirst = true;
  static constexpr int kShortResult = 1;

  static qo_wc_t wild_code(int w) { return static_cast<uint>(w); }
  int classify(const char *w, const char *we, qo_wc_t *code) const {
    uint c = 0;
    uint l = get_code_and_length(cs, w, we, &c);
    *code = c;
    return static_cast<int>(l);
  }
  int literal(const char *w, const char *, qo_wc_t, int len, Lit *lit) const {
    *lit = char_weight(cs, w, static_cast<uint>(len));
    return len;
  }
  int match(Lit lit, const char *s, const char *se) const {
    uint c;
    uint l = get_code_and_length(cs, s, se, &c);
    return l != 0 && char_weight(cs, s, l) == lit ? static_cast<int>(l) : 0;
  }
  int skip(const char *s, const char *se) const {
    uint c;
    return static_cast<int>(get_code_and_length(cs, s, se, &c));
  }
  int scan_step(Lit lit, const char *s, const char *se, bool *hit) const {
    uint c;
    uint l = get_code_and_length(cs, s, se, &c);
    if (l == 0) return 0;
    *hit = char_weight(cs, s, l) == lit;
    return static_cast<int>(l);
  }
};

}  // namespace

uint get_weight_for_mbchar(const CHARSET_INFO *cs, const uchar *src, size_t mblen) {
  uint code = gb18030_chs_to_code(src, static_cast<uint>(mblen));
  if (code == 0xFE39FE39) return 0xFFFFFFFF;
  uint weight = get_weight_if_chinese_character(code, mblen);
  if (weight != 0) return weight;
  uint folded = get_casefolded_code(cs, src, mblen, true);
  // A character whose upper case is a single byte (dotless i, long s) keeps its own code: every
  // single byte sorts before every multi-byte character, and a weight below 0x100 would sit
  // among the single bytes in a sort key.
  if (folded > 0xFF) code = folded;
  if (code <= 0xFFFF) return code;
  uchar b[4] = {uchar(code >> 24), uchar(code >> 16), uchar(code >> 8), uchar(code)};
  return COMMON_WEIGHT_BASE + gb18030_4_chs_to_diff(b);
}

int qo_strnncoll_gb18030(const CHARSET_INFO *cs, const uchar *s, size_t s_length, const uchar *t,
                         size_t t_length, bool t_is_prefix) {
  const uchar *s_end = s + s_length, *t_end = t + t_length;
  int res = strnncoll_internal(cs, &s, s_length, &t, t_length);
  if (t_is_prefix && s_length > t_length) return res;
  if (res != 0) return res;
  // Equal weights may take different byte counts (U+00C0 in four bytes, U+00E0 in two): what is
  // left over decides, not the total length, or the order would not be transitive.
  return static_cast<int>(s_end - s) - static_cast<int>(t_end - t);
}

int qo_strnncollsp_gb18030(const CHARSET_INFO *cs, const uchar *s, size_t s_length, const uchar *t,
                           size_t t_length) {
  const uchar *s_end = s + s_length, *t_end = t + t_length;
  int res = strnncoll_internal(cs, &s, s_length, &t, t_length);
  if (res != 0) return res;
  int swap = 1;
  if (s == s_end) {
    s = t;
    s_end = t_end;
    swap = -1;
  }
  for (; s < s_end; s++) {
    if (*s != 0x20) return *s < 0x20 ? -swap : swap;
  }
  return 0;
}

int qo_strcasecmp_gb18030(const CHARSET_INFO *cs, const char *s, const char *t) {
  size_t s_length = strlen(s), t_length = strlen(t);
  const uchar *us = reinterpret_cast<const uchar *>(s);
  const uchar *ut = reinterpret_cast<const uchar *>(t);
  int res = strnncoll_internal(cs, &us, s_length, &ut, t_length);
  if (res != 0) return res;
  return static_cast<int>(reinterpret_cast<const uchar *>(s) + s_length - us) -
         static_cast<int>(reinterpret_cast<const uchar *>(t) + t_length - ut);
}

size_t qo_strnxfrm_gb18030(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                           const uchar *src, size_t srclen, uint flags) {
  uchar *d = dst;
  uchar *de = dst + dstlen;
  const uchar *se = src + srclen;
  while (d < de && src < se && nweights != 0) {
    uint l = qo_ismbchar_gb18030(cs, reinterpret_cast<const char *>(src),
                                 reinterpret_cast<const char *>(se));
    if (l == 0) {
      *d++ = static_cast<uchar>(single_weight(cs, *src));
      src++;
    } else {
      uint w = get_weight_for_mbchar(cs, src, l);
      int n = w > 0xFFFFFF ? 4 : w > 0xFFFF ? 3 : w > 0xFF ? 2 : 1;
      for (int i = n - 1; i >= 0 && d < de; i--) *d++ = static_cast<uchar>(w >> (8 * i));
      src += l;
    }
    nweights--;
  }
  return qo_strxfrm_pad(cs, dst, d, de, nweights, flags);
}

void qo_hash_sort_gb18030(const CHARSET_INFO *cs, const uchar *s, size_t slen, uint64 *n1,
                          uint64 *n2) {
  const uchar *e = s + slen;
  while (e > s && e[-1] == 0x20) e--;  // trailing spaces do not count in the comparison
  uint64 tmp1 = *n1, tmp2 = *n2;
  while (s < e) {
    uint code;
    uint l = get_code_and_length(cs, reinterpret_cast<const char *>(s),
                                 reinterpret_cast<const char *>(e), &code);
    if (l == 0) break;
    uint w = char_weight(cs, reinterpret_cast<const char *>(s), l);
    s += l;
    qo_hash_add(&tmp1, &tmp2, w & 0xFF);
    qo_hash_add(&tmp1, &tmp2, (w >> 8) & 0xFF);
    qo_hash_add(&tmp1, &tmp2, (w >> 16) & 0xFF);
    qo_hash_add(&tmp1, &tmp2, w >> 24);
  }
  *n1 = tmp1;
  *n2 = tmp2;
}

int qo_wildcmp_gb18030(const CHARSET_INFO *cs, const char *str, const char *str_end,
                       const char *wildstr, const char *wildend, int escape, int w_one,
                       int w_many) {
  // The escape is a code point: match it as its GB18030 code.
  uchar buf[4];
  int n = qo_wc_mb_gb18030_chs(cs, static_cast<qo_wc_t>(static_cast<uint>(escape)), buf,
                               buf + sizeof(buf));
  uint escape_code = n > 0 ? gb18030_chs_to_code(buf, static_cast<uint>(n)) : 0;
  const Gb18030Chars chars{cs};
  return qo_wild::wildcmp(chars, str, str_end, wildstr, wildend, static_cast<int>(escape_code),
                          w_one, w_many);
}

const QO_COLLATION_HANDLER qo_collation_gb18030_chinese_ci_handler = {
    nullptr,  // init
    nullptr,  // uninit
    qo_strnncoll_gb18030,
    qo_strnncollsp_gb18030,
    qo_strnxfrm_gb18030,
    qo_strnxfrmlen_simple,
    qo_like_range_mb,
    qo_wildcmp_gb18030,
    qo_strcasecmp_gb18030,
    qo_instr_mb,
    qo_hash_sort_gb18030,
    qo_propagate_simple,
};
