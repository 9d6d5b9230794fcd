// The binary pseudo character set (plain bytes, no padding) and the byte-order collation of the
// single-byte `_bin` records (bytes compared as they are, trailing spaces not counted).
//
// The two collations differ only in whether trailing spaces count, so their compare, sort-key
// and hash bodies are templates over that one axis. Everything here is reentrant and lock-free;
// the records are static and only their state word changes (through the registry).
#include <cstring>

#include "charsets/charset_info.h"
#include "charsets/wildcmp.h"

namespace {

// ---- tables of the binary record --------------------------------------------------------------

struct ByteTables {
  uchar identity[256];
  uchar ctype[QO_CS_CTYPE_TABLE_SIZE];  // ASCII classes only: bytes from 0x80 have none
  constexpr ByteTables() : identity(), ctype() {
    for (int c = 0; c < 256; c++) identity[c] = static_cast<uchar>(c);
    for (int c = 0; c < 128; c++) {
      uchar k = 0;
      if (c < 0x20 || c == 0x7F) k |= _QO_CTR;
      if (c >= 0x09 && c <= 0x0D) k |= _QO_SPC;
      if (c == ' ') k |= _QO_SPC | _QO_B;
      if (c >= '0' && c <= '9') k |= _QO_NMR | _QO_X;
      if (c >= 'A' && c <= 'Z') k |= _QO_U;
      if (c >= 'a' && c <= 'z') k |= _QO_L;
      if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) k |= _QO_X;
      if (c > 0x20 && c < 0x7F && k == 0) k = _QO_PNT;
      ctype[c + 1] = k;
    }
  }
};

constexpr ByteTables kByteTables;

// ---- shared bodies ----------------------------------------------------------------------------

int compare_bytes(const uchar *a, size_t alen, const uchar *b, size_t blen, bool b_is_prefix) {
  size_t len = alen < blen ? alen : blen;
  int cmp = len != 0 ? memcmp(a, b, len) : 0;
  if (cmp != 0) return cmp;
  if (b_is_prefix && alen >= blen) return 0;
  return alen < blen ? -1 : (alen > blen ? 1 : 0);
}

// kPadSpace: the shorter string is compared as if padded with spaces.
template <bool kPadSpace>
int compare_bytes_sp(const uchar *a, size_t alen, const uchar *b, size_t blen) {
  size_t len = alen < blen ? alen : blen;
  if (!kPadSpace) {
    int cmp = len != 0 ? memcmp(a, b, len) : 0;
    if (cmp != 0) return cmp;
    return alen < blen ? -1 : (alen > blen ? 1 : 0);
  }
  for (const uchar *end = a + len; a < end; a++, b++) {
    if (*a != *b) return static_cast<int>(*a) - static_cast<int>(*b);
  }
  if (alen == blen) return 0;
  int swap = 1;
  const uchar *tail = a;
  const uchar *tail_end = a + (alen - len);
  if (alen < blen) {
    swap = -1;
    tail = b;
    tail_end = b + (blen - len);
  }
  for (; tail < tail_end; tail++) {
    if (*tail != ' ') return *tail < ' ' ? -swap : swap;
  }
  return 0;
}

template <bool kPadSpace>
size_t sort_key_bytes(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                      const uchar *src, size_t srclen, uint flags) {
  size_t n = dstlen < nweights ? dstlen : nweights;
  if (srclen < n) n = srclen;
  if (n != 0 && dst != src) memcpy(dst, src, n);
  if (kPadSpace) {
    return qo_strxfrm_pad(cs, dst, dst + n, dst + dstlen, static_cast<uint>(nweights - n), flags);
  }
  if ((flags & QO_STRXFRM_PAD_TO_MAXLEN) && n < dstlen) {
    memset(dst + n, cs->pad_char, dstlen - n);
    return dstlen;
  }
  return n;
}

// Length without trailing spaces, eight bytes at a time while whole blocks are spaces.
size_t length_without_spaces(const uchar *key, size_t len) {
  static constexpr uint64 kSpaces = 0x2020202020202020ULL;
  while (len >= 8) {
    uint64 block;
    memcpy(&block, key + len - 8, 8);
    if (block != kSpaces) break;
    len -= 8;
  }
  while (len > 0 && key[len - 1] == ' ') len--;
  return len;
}

template <bool kPadSpace>
void hash_bytes(const uchar *key, size_t len, uint64 *nr1, uint64 *nr2) {
  if (kPadSpace) len = length_without_spaces(key, len);
  uint64 n1 = *nr1;
  uint64 n2 = *nr2;
  for (const uchar *end = key + len; key < end; key++) qo_hash_add(&n1, &n2, *key);
  *nr1 = n1;
  *nr2 = n2;
}

}  // namespace

// ---- binary character set ---------------------------------------------------------------------

int qo_mb_wc_bin(const CHARSET_INFO *, qo_wc_t *wc, const uchar *s, const uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  *wc = s[0];
  return 1;
}

int qo_wc_mb_bin(const CHARSET_INFO *, qo_wc_t wc, uchar *s, uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  if (wc >= 256) return QO_CS_ILUNI;
  s[0] = static_cast<uchar>(wc);
  return 1;
}

size_t qo_lengthsp_binary(const CHARSET_INFO *, const char *, size_t length) {
  return length;
}

size_t qo_case_str_bin(const CHARSET_INFO *, char *) {
  return 0;
}

size_t qo_case_bin(const CHARSET_INFO *, char *, size_t srclen, char *, size_t) {
  return srclen;
}

// ---- byte collations --------------------------------------------------------------------------

bool qo_coll_init_8bit_bin(CHARSET_INFO *cs, QO_CHARSET_LOADER *) {
  cs->max_sort_char = 255;
  return false;
}

int qo_strnncoll_binary(const CHARSET_INFO *, const uchar *a, size_t alen, const uchar *b,
                        size_t blen, bool b_is_prefix) {
  return compare_bytes(a, alen, b, blen, b_is_prefix);
}

int qo_strnncoll_8bit_bin(const CHARSET_INFO *, const uchar *a, size_t alen, const uchar *b,
                          size_t blen, bool b_is_prefix) {
  return compare_bytes(a, alen, b, blen, b_is_prefix);
}

int qo_strnncollsp_binary(const CHARSET_INFO *, const uchar *a, size_t alen, const uchar *b,
                          size_t blen) {
  return compare_bytes_sp<false>(a, alen, b, blen);
}

int qo_strnncollsp_8bit_bin(const CHARSET_INFO *, const uchar *a, size_t alen, const uchar *b,
                            size_t blen) {
  return compare_bytes_sp<true>(a, alen, b, blen);
}

size_t qo_strnxfrm_8bit_bin_no_pad(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                                   const uchar *src, size_t srclen, uint flags) {
  return sort_key_bytes<false>(cs, dst, dstlen, nweights, src, srclen, flags);
}

size_t qo_strnxfrm_8bit_bin_pad_space(const CHARSET_INFO *cs, uchar *dst, size_t dstlen,
                                      uint nweights, const uchar *src, size_t srclen, uint flags) {
  return sort_key_bytes<true>(cs, dst, dstlen, nweights, src, srclen, flags);
}

void qo_hash_sort_bin(const CHARSET_INFO *, const uchar *key, size_t len, uint64 *nr1,
                      uint64 *nr2) {
  hash_bytes<false>(key, len, nr1, nr2);
}

void qo_hash_sort_8bit_bin(const CHARSET_INFO *, const uchar *key, size_t len, uint64 *nr1,
                           uint64 *nr2) {
  hash_bytes<true>(key, len, nr1, nr2);
}

int qo_strcasecmp_bin(const CHARSET_INFO *, const char *s, const char *t) {
  return strcmp(s, t);
}

uint qo_instr_bin(const CHARSET_INFO *, const char *b, size_t b_length, const char *s,
                  size_t s_length, qo_match_t *match, uint nmatch) {
  if (s_length > b_length) return 0;
  if (s_length == 0) {
    if (nmatch != 0) match[0] = {0, 0, 0};
    return 1;
  }
  const char *found = nullptr;
  for (const char *p = b, *last = b + (b_length - s_length); p <= last; p++) {
    if (*p == *s && memcmp(p + 1, s + 1, s_length - 1) == 0) {
      found = p;
      break;
    }
  }
  if (found == nullptr) return 0;
  uint offset = static_cast<uint>(found - b);
  if (nmatch > 0) {
    match[0] = {0, offset, offset};
    if (nmatch > 1)
      match[1] = {offset, offset + static_cast<uint>(s_length), static_cast<uint>(s_length)};
  }
  return 2;
}

int qo_wildcmp_bin(const CHARSET_INFO *, const char *str, const char *str_end, const char *wildstr,
                   const char *wildend, int escape, int w_one, int w_many) {
  const qo_wild::ByteChars<false> chars{nullptr};
  return qo_wild::wildcmp(chars, str, str_end, wildstr, wildend, escape, w_one, w_many);
}

// ---- tables and the binary record -------------------------------------------------------------

const QO_CHARSET_HANDLER qo_charset_binary_handler = {
    nullptr,  // init
    nullptr,  // ismbchar
    qo_mbcharlen_8bit,
    qo_numchars_8bit,
    qo_charpos_8bit,
    qo_well_formed_len_8bit,
    qo_lengthsp_binary,
    qo_numcells_8bit,
    qo_mb_wc_bin,
    qo_wc_mb_bin,
    qo_mb_ctype_8bit,
    qo_case_str_bin,
    qo_case_str_bin,
    qo_case_bin,
    qo_case_bin,
    qo_snprintf_8bit,
    qo_long10_to_str_8bit,
    qo_longlong10_to_str_8bit,
    qo_fill_8bit,
    qo_strntol_8bit,
    qo_strntoul_8bit,
    qo_strntoll_8bit,
    qo_strntoull_8bit,
    qo_strntod_8bit,
    qo_strtoll10_8bit,
    qo_strntoull10rnd_8bit,
    qo_scan_8bit,
};

const QO_COLLATION_HANDLER qo_collation_binary_handler = {
    nullptr,  // init
    nullptr,  // uninit
    qo_strnncoll_binary,
    qo_strnncollsp_binary,
    qo_strnxfrm_8bit_bin_no_pad,
    qo_strnxfrmlen_simple,
    qo_like_range_simple,
    qo_wildcmp_bin,
    qo_strcasecmp_bin,
    qo_instr_bin,
    qo_hash_sort_bin,
    qo_propagate_simple,
};

const QO_COLLATION_HANDLER qo_collation_8bit_bin_handler = {
    qo_coll_init_8bit_bin,
    nullptr,  // uninit
    qo_strnncoll_8bit_bin,
    qo_strnncollsp_8bit_bin,
    qo_strnxfrm_8bit_bin_pad_space,
    qo_strnxfrmlen_simple,
    qo_like_range_simple,
    qo_wildcmp_bin,
    qo_strcasecmp_bin,
    qo_instr_bin,
    qo_hash_sort_8bit_bin,
    qo_propagate_simple,
};

constinit CHARSET_INFO qo_charset_bin = {
    63,                                              // number
    0,                                               // primary_number
    0,                                               // binary_number
    QO_CS_COMPILED | QO_CS_BINSORT | QO_CS_PRIMARY,  // state
    "binary",                                        // csname
    "binary",                                        // name
    "Binary pseudo charset",                         // comment
    nullptr,                                         // tailoring
    nullptr,                                         // coll_param
    kByteTables.ctype,                               // ctype
    kByteTables.identity,                            // to_lower
    kByteTables.identity,                            // to_upper
    nullptr,                                         // sort_order
    nullptr,                                         // uca
    nullptr,                                         // tab_to_uni
    nullptr,                                         // tab_from_uni
    &qo_unicase_default,                             // caseinfo
    nullptr,                                         // state_maps
    nullptr,                                         // ident_map
    1,                                               // strxfrm_multiply
    1,                                               // caseup_multiply
    1,                                               // casedn_multiply
    1,                                               // mbminlen
    1,                                               // mbmaxlen
    1,                                               // mbmaxlenlen
    0,                                               // min_sort_char
    255,                                             // max_sort_char
    0,                                               // pad_char
    false,                                           // escape_with_backslash_is_dangerous
    1,                                               // levels_for_compare
    &qo_charset_binary_handler,
    &qo_collation_binary_handler,
    NO_PAD,
};
