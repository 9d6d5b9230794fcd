// The GB18030 character set: byte forms, conversion to and from Unicode through the code tables
// of GB 18030-2005 and its linear four-byte ranges, validity and lengths, case conversion through
// the set's own case table, the handler tables and the records gb18030_chinese_ci and
// gb18030_bin. Reentrant and lock-free; the tables are generated at build time.
#include "charsets/gb18030.h"

#include <cstring>

#include "charsets/byte_tables.h"
#include "charsets/multi_byte.h"
#include "charsets/unicode.h"

namespace {

#include "charsets/gb18030_tables.inc"

// The code point of a four-byte linear index: table segments and linear ranges of the standard.
qo_wc_t diff_to_unicode(uint diff) {
  if (diff <= 819) return tab_gb18030_4_uni[diff];
  if (diff <= 7456) return diff + 0x11E;
  if (diff <= 9218) return tab_gb18030_4_uni[diff - 6637];
  if (diff <= 11328) return diff + 0x240;
  if (diff <= 19042) return tab_gb18030_4_uni[diff - 8747];
  if (diff <= 33468) return diff + 0x5543;
  if (diff <= 33549) return tab_gb18030_4_uni[diff - 23173];
  if (diff <= 37844) return diff + 0x6557;
  if (diff <= 38077) return tab_gb18030_4_uni[diff - 27468];
  if (diff <= 39107) return diff + 0x656C;
  if (diff <= 39419) return tab_gb18030_4_uni[diff - 28498];
  if (diff >= 0x2E248 && diff <= 0x12E247) return diff - 0x1E248;
  return '?';  // not assigned
}

constexpr uchar gb18030_class(int c) {
  return c < 0x80 ? qo_ascii_class(c) : c < 0xFF ? (_QO_U | _QO_L) : 0;
}

// The case-info code of a character, or ~0U when it has none.
uint case_info_code(const uchar *src, size_t srclen) {
  switch (srclen) {
    case 1:
      return src[0];
    case 2: {
      uint code = (static_cast<uint>(src[0]) << 8) | src[1];
      return code >= MIN_2_BYTE_UNICASE && code <= MAX_2_BYTE_UNICASE ? code : ~0U;
    }
    case 4: {
      uint diff = gb18030_4_chs_to_diff(src);
      if (diff < 0x9F80) return diff + UNICASE_4_BYTE_OFFSET;
      if (diff >= MIN_3_BYTE_FROM_UNI && diff <= MAX_3_BYTE_FROM_UNI) return diff & 0xFFFF;
      return ~0U;
    }
    default:
      return ~0U;
  }
}

// Case conversion of the gb18030 records: characters through the case table (their length may
// change), other bytes through the 8-bit map. Stops before a character that does not fit.
template <bool kUpper>
size_t casefold_gb18030(const CHARSET_INFO *cs, const char *src, size_t srclen, char *dst,
                        size_t dstlen) {
  const uchar *map = kUpper ? cs->to_upper : cs->to_lower;
  const uchar *s = reinterpret_cast<const uchar *>(src);
  const uchar *se = s + srclen;
  uchar *d = reinterpret_cast<uchar *>(dst);
  uchar *de = d + dstlen;
  while (s < se && d < de) {
    uint l = qo_ismbchar_gb18030(cs, reinterpret_cast<const char *>(s),
                                 reinterpret_cast<const char *>(se));
    if (l == 0) {
      *d++ = map[*s++];
      continue;
    }
    uint code = get_casefolded_code(cs, s, l, kUpper);
    if (code != 0) {
      size_t n = code_to_gb18030_chs(d, static_cast<size_t>(de - d), code);
      if (n == 0) break;
      d += n;
    } else {
      if (static_cast<size_t>(de - d) < l) break;
      memcpy(d, s, l);
      d += l;
    }
    s += l;
  }
  return static_cast<size_t>(d - reinterpret_cast<uchar *>(dst));
}

// Case conversion of the UCA records: decode, map through the record's Unicode case table,
// encode; the first undecodable or unencodable character ends it.
template <bool kUpper>
size_t casefold_gb18030_uca(const CHARSET_INFO *cs, const char *src, size_t srclen, char *dst,
                            size_t dstlen) {
  const QO_UNICASE_INFO *uni = cs->caseinfo;
  const uchar *s = reinterpret_cast<const uchar *>(src);
  const uchar *se = s + srclen;
  uchar *d = reinterpret_cast<uchar *>(dst);
  uchar *de = d + dstlen;
  while (s < se) {
    qo_wc_t wc;
    int n = qo_mb_wc_gb18030(cs, &wc, s, se);
    if (n <= 0) break;
    s += n;
    if (uni != nullptr && wc <= uni->maxchar) {
      const QO_UNICASE_CHARACTER *page = uni->page[wc >> 8];
      if (page != nullptr) wc = kUpper ? page[wc & 0xFF].toupper : page[wc & 0xFF].tolower;
    }
    if (d >= de) break;
    int m = qo_wc_mb_gb18030_chs(cs, wc, d, de);
    if (m <= 0) break;
    d += m;
  }
  return static_cast<size_t>(d - reinterpret_cast<uchar *>(dst));
}

}  // namespace

// ---- codes ------------------------------------------------------------------------------------

uint gb18030_4_chs_to_diff(const uchar *src) {
  return (src[0] - 0x81u) * 12600 + (src[1] - 0x30u) * 1260 + (src[2] - 0x81u) * 10 +
         (src[3] - 0x30u);
}

uint diff_to_gb18030_4(uchar *dst, uint dstlen, uint diff) {
  if (dst == nullptr || dstlen < 4 || diff > MAX_GB18030_DIFF) return 0;
  dst[3] = static_cast<uchar>(diff % 10 + 0x30);
  diff /= 10;
  dst[2] = static_cast<uchar>(diff % 126 + 0x81);
  diff /= 126;
  dst[1] = static_cast<uchar>(diff % 10 + 0x30);
  dst[0] = static_cast<uchar>(diff / 10 + 0x81);
  return 4;
}

uint gb18030_chs_to_code(const uchar *src, uint srclen) {
  uint code = 0;
  for (uint i = 0; i < srclen && i < 4; i++) code = (code << 8) | src[i];
  return code;
}

size_t code_to_gb18030_chs(uchar *dst, size_t dstlen, uint code) {
  size_t n = code > 0xFFFFFF ? 4 : code > 0xFFFF ? 3 : code > 0xFF ? 2 : 1;
  if (n > dstlen) return 0;
  for (size_t i = 0; i < n; i++) dst[i] = static_cast<uchar>(code >> (8 * (n - 1 - i)));
  return n;
}

// ---- case table -------------------------------------------------------------------------------

const QO_UNICASE_INFO qo_caseinfo_gb18030 = {0xFFFF, gb18030_case_pages};

const QO_UNICASE_CHARACTER *get_case_info(const CHARSET_INFO *cs, const uchar *src, size_t srclen) {
  const QO_UNICASE_INFO *info = cs->caseinfo;
  uint code = case_info_code(src, srclen);
  if (info == nullptr || code > info->maxchar) return nullptr;
  const QO_UNICASE_CHARACTER *page = info->page[code >> 8];
  return page != nullptr ? &page[code & 0xFF] : nullptr;
}

uint case_info_code_to_gb18030(uint code) {
  if (code < 0x80 || (code >= MIN_2_BYTE_UNICASE && code <= MAX_2_BYTE_UNICASE)) return code;
  uchar buf[4];
  uint diff;
  if (code < 0xA000) {
    diff = code - UNICASE_4_BYTE_OFFSET;
  } else if (code >= 0xE600 && code <= 0xE6FF) {
    diff = code + 0x20000;
  } else {
    return 0;
  }
  if (diff_to_gb18030_4(buf, sizeof(buf), diff) == 0) return 0;
  return gb18030_chs_to_code(buf, 4);
}

uint get_casefolded_code(const CHARSET_INFO *cs, const uchar *src, size_t srclen, bool is_upper) {
  const QO_UNICASE_CHARACTER *ch = get_case_info(cs, src, srclen);
  if (ch == nullptr) return 0;
  return case_info_code_to_gb18030(is_upper ? ch->toupper : ch->tolower);
}

// ---- single-byte tables -----------------------------------------------------------------------

const uchar ctype_gb18030[QO_CS_CTYPE_TABLE_SIZE] = {0, QO_BYTES256(gb18030_class)};
const uchar to_lower_gb18030[QO_CS_TO_LOWER_TABLE_SIZE] = {QO_BYTES256(qo_ascii_lower)};
const uchar to_upper_gb18030[QO_CS_TO_UPPER_TABLE_SIZE] = {QO_BYTES256(qo_ascii_upper)};
const uchar sort_order_gb18030[QO_CS_SORT_ORDER_TABLE_SIZE] = {QO_BYTES256(qo_ascii_upper)};

// ---- decoding and encoding --------------------------------------------------------------------

int qo_mb_wc_gb18030(const CHARSET_INFO *, qo_wc_t *wc, const uchar *s, const uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  if (s[0] < 0x80) {
    *wc = s[0];
    return 1;
  }
  if (!is_mb_odd(s[0])) return QO_CS_ILSEQ;
  if (e - s < 2) return QO_CS_TOOSMALL2;
  if (is_mb_even_2(s[1])) {
    qo_wc_t cp = tab_gb18030_2_uni[(s[0] - 0x81) * 192 + (s[1] - 0x40)];
    if (cp == 0) return QO_CS_ILSEQ;
    *wc = cp;
    return 2;
  }
  if (!is_mb_even_4(s[1])) return QO_CS_ILSEQ;
  if (e - s < 4) return QO_CS_TOOSMALL4;
  if (!is_mb_odd(s[2]) || !is_mb_even_4(s[3])) return QO_CS_ILSEQ;
  *wc = diff_to_unicode(gb18030_4_chs_to_diff(s));
  return 4;
}

int qo_wc_mb_gb18030_chs(const CHARSET_INFO *, qo_wc_t wc, uchar *s, uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  if (wc < 0x80) {
    s[0] = static_cast<uchar>(wc);
    return 1;
  }
  uint diff;
  uint v = 0;
  if (wc <= 0x9FA5) {
    v = tab_uni_gb18030_p1[wc - 0x80];
    diff = v;
  } else if (wc <= 0xD7FF) {
    diff = static_cast<uint>(wc - 0x5543);
  } else if (wc <= 0xDFFF) {
    return QO_CS_ILUNI;
  } else if (wc <= 0xE864) {
    v = tab_uni_gb18030_p2[wc - 0xE000];
    diff = v + UNI2_TO_GB4_DIFF;
  } else if (wc <= 0xF92B) {
    diff = static_cast<uint>(wc - 0x6557);
  } else if (wc <= 0xFFFF) {
    v = tab_uni_gb18030_p2[wc - 0xF92C + 2149];
    diff = v + UNI2_TO_GB4_DIFF;
  } else if (wc <= 0x10FFFF) {
    diff = static_cast<uint>(wc + 0x1E248);
  } else {
    return QO_CS_ILUNI;
  }
  if (v > 0x80FF) {
    if (e - s < 2) return QO_CS_TOOSMALL2;
    s[0] = static_cast<uchar>(v >> 8);
    s[1] = static_cast<uchar>(v & 0xFF);
    return 2;
  }
  if (e - s < 4) return QO_CS_TOOSMALL4;
  return diff_to_gb18030_4(s, 4, diff) != 0 ? 4 : QO_CS_ILUNI;
}

// ---- validity and lengths ---------------------------------------------------------------------

uint qo_ismbchar_gb18030(const CHARSET_INFO *, const char *p, const char *e) {
  const uchar *s = reinterpret_cast<const uchar *>(p);
  const uchar *se = reinterpret_cast<const uchar *>(e);
  if (se - s < 2 || !is_mb_odd(s[0])) return 0;
  if (is_mb_even_2(s[1])) return 2;
  if (se - s >= 4 && is_mb_even_4(s[1]) && is_mb_odd(s[2]) && is_mb_even_4(s[3])) return 4;
  return 0;
}

uint qo_mbcharlen_gb18030(const CHARSET_INFO *, uint c) {
  if (c <= 0xFF) return is_mb_odd(static_cast<uchar>(c)) ? 0 : 1;
  if (c > 0xFFFF || !is_mb_odd(static_cast<uchar>(c >> 8))) return 0;
  uchar second = static_cast<uchar>(c & 0xFF);
  if (is_mb_even_2(second)) return 2;
  if (is_mb_even_4(second)) return 4;
  return 0;
}

size_t qo_well_formed_len_gb18030(const CHARSET_INFO *cs, const char *b, const char *e,
                                  size_t nchars, int *error) {
  const char *start = b;
  *error = 0;
  if (b >= e || nchars == 0) return 0;
  for (; b < e && nchars != 0; nchars--) {
    if (static_cast<uchar>(*b) < 0x80) {
      b++;
      continue;
    }
    uint l = qo_ismbchar_gb18030(cs, b, e);
    if (l == 0) {
      *error = 1;
      break;
    }
    b += l;
  }
  return static_cast<size_t>(b - start);
}

// ---- case conversion --------------------------------------------------------------------------

size_t qo_caseup_gb18030(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen) {
  return casefold_gb18030<true>(cs, src, srclen, dst, dstlen);
}

size_t qo_casedn_gb18030(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen) {
  return casefold_gb18030<false>(cs, src, srclen, dst, dstlen);
}

size_t qo_caseup_gb18030_uca(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst,
                             size_t dstlen) {
  return casefold_gb18030_uca<true>(cs, src, srclen, dst, dstlen);
}

size_t qo_casedn_gb18030_uca(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst,
                             size_t dstlen) {
  return casefold_gb18030_uca<false>(cs, src, srclen, dst, dstlen);
}

// ---- handler tables ---------------------------------------------------------------------------

#define QO_GB18030_HANDLER(caseup, casedn)                                                        \
  {                                                                                               \
    nullptr, qo_ismbchar_gb18030, qo_mbcharlen_gb18030, qo_numchars_mb, qo_charpos_mb,            \
        qo_well_formed_len_gb18030, qo_lengthsp_8bit, qo_numcells_mb, qo_mb_wc_gb18030,           \
        qo_wc_mb_gb18030_chs, qo_mb_ctype_mb, qo_caseup_str_mb, qo_casedn_str_mb, caseup, casedn, \
        qo_snprintf_8bit, qo_long10_to_str_8bit, qo_longlong10_to_str_8bit, qo_fill_8bit,         \
        qo_strntol_8bit, qo_strntoul_8bit, qo_strntoll_8bit, qo_strntoull_8bit, qo_strntod_8bit,  \
        qo_strtoll10_8bit, qo_strntoull10rnd_8bit, qo_scan_8bit                                   \
  }

const QO_CHARSET_HANDLER qo_charset_gb18030_handler =
    QO_GB18030_HANDLER(qo_caseup_gb18030, qo_casedn_gb18030);
const QO_CHARSET_HANDLER qo_charset_gb18030_uca_handler =
    QO_GB18030_HANDLER(qo_caseup_gb18030_uca, qo_casedn_gb18030_uca);

// ---- records ----------------------------------------------------------------------------------

namespace {

constexpr const char *kGb18030Comment = "China National Standard GB18030";

constexpr CHARSET_INFO gb18030_record(uint number, uint state, const char *name,
                                      const uchar *sort_order, uint strxfrm_multiply,
                                      qo_wc_t max_sort_char, const QO_COLLATION_HANDLER *coll) {
  return CHARSET_INFO{number,
                      0,
                      0,
                      state,
                      "gb18030",
                      name,
                      kGb18030Comment,
                      nullptr,  // tailoring
                      nullptr,  // coll_param
                      ctype_gb18030,
                      to_lower_gb18030,
                      to_upper_gb18030,
                      sort_order,
                      nullptr,  // uca
                      nullptr,  // tab_to_uni
                      nullptr,  // tab_from_uni
                      &qo_caseinfo_gb18030,
                      nullptr,  // state_maps
                      nullptr,  // ident_map
                      strxfrm_multiply,
                      2,  // caseup_multiply
                      2,  // casedn_multiply
                      1,  // mbminlen
                      4,  // mbmaxlen
                      2,  // mbmaxlenlen
                      0,  // min_sort_char
                      max_sort_char,
                      0x20,  // pad_char
                      true,  // escape_with_backslash_is_dangerous
                      1,     // levels_for_compare
                      &qo_charset_gb18030_handler,
                      coll,
                      PAD_SPACE};
}

}  // namespace

CHARSET_INFO qo_charset_gb18030_chinese_ci =
    gb18030_record(248, QO_CS_COMPILED | QO_CS_PRIMARY | QO_CS_STRNXFRM, "gb18030_chinese_ci",
                   sort_order_gb18030, 2, 0xFE39FE39, &qo_collation_gb18030_chinese_ci_handler);
CHARSET_INFO qo_charset_gb18030_bin =
    gb18030_record(249, QO_CS_COMPILED | QO_CS_BINSORT, "gb18030_bin", nullptr, 1, 0xFEFEFEFE,
                   &qo_collation_mb_bin_handler);
