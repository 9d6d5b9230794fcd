// The GB18030 character set (one-, two- and four-byte characters covering all of Unicode), its
// own case table, and the gb18030_chinese_ci collation that orders Chinese characters by pinyin.
//
// Everything here is reentrant and takes no lock: records and tables are constant data (only a
// record's state word changes, under the registry's rules). Functions never read past the end
// pointer or length they are given and never write past dst + dstlen.
#pragma once

#include "charsets/charset_info.h"

// ---- byte classes and codes -------------------------------------------------------------------

#define MIN_MB_ODD_BYTE 0x81     // lead byte 0x81..0xFE
#define MIN_MB_EVEN_BYTE_2 0x40  // trail of a two-byte character: 0x40..0x7E, 0x80..0xFE
#define MIN_MB_EVEN_BYTE_4 0x30  // second and fourth byte of a four-byte character: 0x30..0x39
#define MAX_GB18030_DIFF 0x18398F
#define UNI2_TO_GB4_DIFF 7456

inline bool is_mb_odd(uchar c) {
  return c >= MIN_MB_ODD_BYTE && c <= 0xFE;
}
inline bool is_mb_even_2(uchar c) {
  return (c >= MIN_MB_EVEN_BYTE_2 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE);
}
inline bool is_mb_even_4(uchar c) {
  return c >= MIN_MB_EVEN_BYTE_4 && c <= 0x39;
}

// The linear index (diff) of the four-byte character at src: 0 for 81308130.
uint gb18030_4_chs_to_diff(const uchar *src);
// Writes the four bytes of diff when dstlen allows; returns 4, or 0 when diff has no code or
// there is no room.
uint diff_to_gb18030_4(uchar *dst, uint dstlen, uint diff);
// The srclen (1, 2 or 4) bytes at src read big-endian.
uint gb18030_chs_to_code(const uchar *src, uint srclen);
// Writes code as its bytes without leading zero bytes; returns the bytes written, 0 when they
// do not fit in dstlen.
size_t code_to_gb18030_chs(uchar *dst, size_t dstlen, uint code);

// ---- the case table ---------------------------------------------------------------------------

#define MIN_2_BYTE_UNICASE 0xA000
#define MAX_2_BYTE_UNICASE 0xDFFF
#define UNICASE_4_BYTE_OFFSET 0x80
#define MIN_3_BYTE_FROM_UNI 0x2E600
#define MAX_3_BYTE_FROM_UNI 0x2E6FF

// Indexed by case-info codes (see get_case_info), not by Unicode; its toupper and tolower are
// case-info codes too.
extern const QO_UNICASE_INFO qo_caseinfo_gb18030;

// The case entry of the character at src (srclen 1, 2 or 4 bytes), or null.
const QO_UNICASE_CHARACTER *get_case_info(const CHARSET_INFO *cs, const uchar *src, size_t srclen);
// The GB18030 code of a case-info code, 0 for a code the table cannot hold.
uint case_info_code_to_gb18030(uint code);
// The GB18030 code of the upper (is_upper) or lower case of the character at src; 0 when it
// has no case entry.
uint get_casefolded_code(const CHARSET_INFO *cs, const uchar *src, size_t srclen, bool is_upper);

// ---- single-byte tables, handler tables, records ----------------------------------------------

extern const uchar ctype_gb18030[QO_CS_CTYPE_TABLE_SIZE];
extern const uchar to_lower_gb18030[QO_CS_TO_LOWER_TABLE_SIZE];
extern const uchar to_upper_gb18030[QO_CS_TO_UPPER_TABLE_SIZE];
extern const uchar sort_order_gb18030[QO_CS_SORT_ORDER_TABLE_SIZE];

extern const QO_CHARSET_HANDLER qo_charset_gb18030_handler;
// For the UCA collations of gb18030: case conversion goes through the record's Unicode table.
extern const QO_CHARSET_HANDLER qo_charset_gb18030_uca_handler;
extern const QO_COLLATION_HANDLER qo_collation_gb18030_chinese_ci_handler;

extern CHARSET_INFO qo_charset_gb18030_chinese_ci;  // 248
extern CHARSET_INFO qo_charset_gb18030_bin;         // 249

// ---- character-set operations -----------------------------------------------------------------

int qo_mb_wc_gb18030(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e);
int qo_wc_mb_gb18030_chs(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);
uint qo_ismbchar_gb18030(const CHARSET_INFO *cs, const char *p, const char *e);
uint qo_mbcharlen_gb18030(const CHARSET_INFO *cs, uint c);
size_t qo_well_formed_len_gb18030(const CHARSET_INFO *cs, const char *b, const char *e,
                                  size_t nchars, int *error);
size_t qo_caseup_gb18030(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen);
size_t qo_casedn_gb18030(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen);
size_t qo_caseup_gb18030_uca(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst,
                             size_t dstlen);
size_t qo_casedn_gb18030_uca(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst,
                             size_t dstlen);

// ---- gb18030_chinese_ci -----------------------------------------------------------------------

#define PINYIN_2_BYTE_START 0x8140
#define PINYIN_2_BYTE_END 0xFE9F
#define PINYIN_4_BYTE_1_START 0x8138FD38
#define PINYIN_4_BYTE_1_END 0x82359232
#define PINYIN_4_1_DIFF 11328
#define PINYIN_4_BYTE_2_START 0x95328236
#define PINYIN_4_BYTE_2_END 0x98399836
#define PINYIN_4_2_DIFF 254536
#define PINYIN_WEIGHT_BASE 0xFFA00000
#define COMMON_WEIGHT_BASE 0xFF000000

// Pinyin ranks (1-based, unique; 0 = no rank) of the three ranked code ranges.
extern const uint16 gb18030_2_weight_py[23845];
extern const uint16 gb18030_4_weight_py_p1[7745];
extern const uint16 gb18030_4_weight_py_p2[46841];

// The 32-bit weight of the multi-byte character of mblen (2 or 4) bytes at src.
uint get_weight_for_mbchar(const CHARSET_INFO *cs, const uchar *src, size_t mblen);

int qo_strnncoll_gb18030(const CHARSET_INFO *cs, const uchar *s, size_t s_length, const uchar *t,
                         size_t t_length, bool t_is_prefix);
int qo_strnncollsp_gb18030(const CHARSET_INFO *cs, const uchar *s, size_t s_length, const uchar *t,
                           size_t t_length);
int qo_strcasecmp_gb18030(const CHARSET_INFO *cs, const char *s, const char *t);
size_t qo_strnxfrm_gb18030(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                           const uchar *src, size_t srclen, uint flags);
void qo_hash_sort_gb18030(const CHARSET_INFO *cs, const uchar *s, size_t slen, uint64 *n1,
                          uint64 *n2);
int qo_wildcmp_gb18030(const CHARSET_INFO *cs, const char *str, const char *str_end,
                       const char *wildstr, const char *wildend, int escape, int w_one, int w_many);
