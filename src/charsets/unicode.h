// The Unicode character sets (utf8, utf8mb4, the hidden filename set, ucs2, utf16, utf16le,
// utf32), the case tables every Unicode collation shares, their general and bin collations and
// the number slots of the sets whose digits are wider than one byte.
//
// Everything here is reentrant and takes no lock: the records and tables are constant data
// (only a record's state word changes, under the registry's rules).
#pragma once

#include "charsets/charset_info.h"

// ---- case tables --------------------------------------------------------------------------------

// qo_unicase_default is declared in charset_info.h (single-byte records point at it).
extern const QO_UNICASE_INFO qo_unicase_qorim500;    // default, but U+00DF weighs itself
extern const QO_UNICASE_INFO qo_unicase_turkish;     // dotted and dotless i
extern const QO_UNICASE_INFO qo_unicase_unicode520;  // Unicode 5.2.0, up to U+10FFFF

// The weight of a code point under a general collation: U+FFFD above the table's maxchar, else
// the page entry's sort (its tolower under QO_CS_LOWER_SORT), or the code point when the page is
// absent.
inline qo_wc_t qo_tosort_unicode(const QO_UNICASE_INFO *uni_plane, qo_wc_t wc, uint flags) {
  if (wc <= uni_plane->maxchar) {
    const QO_UNICASE_CHARACTER *page = uni_plane->page[wc >> 8];
    if (page != nullptr) {
      return (flags & QO_CS_LOWER_SORT) ? page[wc & 0xFF].tolower : page[wc & 0xFF].sort;
    }
    return wc;
  }
  return QO_CS_REPLACEMENT_CHARACTER;
}

// ---- single-byte tables of the utf8 and utf8mb4 records (the utf8mb4 names are the same arrays)
// --

extern const uchar ctype_utf8[QO_CS_CTYPE_TABLE_SIZE];
extern const uchar to_lower_utf8[QO_CS_TO_LOWER_TABLE_SIZE];
extern const uchar to_upper_utf8[QO_CS_TO_UPPER_TABLE_SIZE];
extern const uchar (&ctype_utf8mb4)[QO_CS_CTYPE_TABLE_SIZE];
extern const uchar (&to_lower_utf8mb4)[QO_CS_TO_LOWER_TABLE_SIZE];
extern const uchar (&to_upper_utf8mb4)[QO_CS_TO_UPPER_TABLE_SIZE];

// ---- records ------------------------------------------------------------------------------------

extern CHARSET_INFO qo_charset_utf8_general_ci;           // 33
extern CHARSET_INFO qo_charset_utf8_tolower_ci;           // 76
extern CHARSET_INFO qo_charset_utf8_general_qorim500_ci;  // 223
extern CHARSET_INFO qo_charset_utf8_bin;                  // 83
extern CHARSET_INFO qo_charset_filename;                  // 17, never registered
extern CHARSET_INFO qo_charset_utf8mb4_general_ci;        // 45
extern CHARSET_INFO qo_charset_utf8mb4_bin;               // 46
extern CHARSET_INFO qo_charset_ucs2_general_ci;           // 35
extern CHARSET_INFO qo_charset_ucs2_general_qorim500_ci;  // 159
extern CHARSET_INFO qo_charset_ucs2_bin;                  // 90
extern CHARSET_INFO qo_charset_utf16_general_ci;          // 54
extern CHARSET_INFO qo_charset_utf16_bin;                 // 55
extern CHARSET_INFO qo_charset_utf16le_general_ci;        // 56
extern CHARSET_INFO qo_charset_utf16le_bin;               // 62
extern CHARSET_INFO qo_charset_utf32_general_ci;          // 60
extern CHARSET_INFO qo_charset_utf32_bin;                 // 61

// ---- handler tables -----------------------------------------------------------------------------

extern const QO_CHARSET_HANDLER qo_charset_utf8_handler;
extern const QO_CHARSET_HANDLER qo_charset_utf8mb4_handler;
extern const QO_CHARSET_HANDLER qo_charset_filename_handler;
extern const QO_CHARSET_HANDLER qo_charset_ucs2_handler;
extern const QO_CHARSET_HANDLER qo_charset_utf16_handler;
extern const QO_CHARSET_HANDLER qo_charset_utf16le_handler;
extern const QO_CHARSET_HANDLER qo_charset_utf32_handler;

extern const QO_COLLATION_HANDLER qo_collation_utf8_general_ci_handler;
extern const QO_COLLATION_HANDLER qo_collation_filename_handler;
extern const QO_COLLATION_HANDLER qo_collation_utf8_bin_handler;
extern const QO_COLLATION_HANDLER qo_collation_utf8mb4_general_ci_handler;
extern const QO_COLLATION_HANDLER qo_collation_utf8mb4_bin_handler;
extern const QO_COLLATION_HANDLER qo_collation_ucs2_general_ci_handler;
extern const QO_COLLATION_HANDLER qo_collation_ucs2_bin_handler;
extern const QO_COLLATION_HANDLER qo_collation_utf16_general_ci_handler;
extern const QO_COLLATION_HANDLER qo_collation_utf16_bin_handler;
extern const QO_COLLATION_HANDLER qo_collation_utf32_general_ci_handler;
extern const QO_COLLATION_HANDLER qo_collation_utf32_bin_handler;

// ---- utf8, utf8mb4 and filename: decoding, encoding, lengths, case ------------------------------

int qo_mb_wc_utf8_thunk(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e);
int qo_mb_wc_utf8mb4_thunk(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e);
int qo_uni_utf8(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);
int qo_wc_mb_utf8mb4(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);
// Decoders for NUL-terminated text (no end pointer) and the encoder without a room test.
int qo_mb_wc_utf8_no_range(qo_wc_t *wc, const uchar *s);
int qo_mb_wc_utf8mb4_no_range(qo_wc_t *wc, const uchar *s);
int qo_wc_mb_utf8mb4_no_range(qo_wc_t wc, uchar *s);
int qo_mb_wc_filename(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e);
int qo_wc_mb_filename(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);

uint qo_mbcharlen_utf8(const CHARSET_INFO *cs, uint c);
uint qo_mbcharlen_utf8mb4(const CHARSET_INFO *cs, uint c);
uint qo_ismbchar_utf8(const CHARSET_INFO *cs, const char *p, const char *end);
uint qo_ismbchar_utf8mb4(const CHARSET_INFO *cs, const char *p, const char *end);
size_t qo_well_formed_len_utf8(const CHARSET_INFO *cs, const char *b, const char *e, size_t nchars,
                               int *error);
size_t qo_well_formed_len_utf8mb4(const CHARSET_INFO *cs, const char *b, const char *e,
                                  size_t nchars, int *error);
size_t qo_charpos_mb4(const CHARSET_INFO *cs, const char *pos, const char *end, size_t n);

size_t qo_caseup_utf8(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen);
size_t qo_casedn_utf8(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen);
size_t qo_caseup_utf8mb4(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen);
size_t qo_casedn_utf8mb4(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst,
                         size_t dstlen);
// Case-maps src into a separate dst of dstlen bytes under a utf8 or utf8mb4 set, however its
// case table lengthens characters: *written bytes, *no_room when dst ended the conversion. False
// (nothing done) for any other set, or when src is dst.
bool qo_case_utf8_apart(const CHARSET_INFO *cs, bool upper, const char *src, size_t srclen,
                        char *dst, size_t dstlen, size_t *written, bool *no_room);
size_t qo_caseup_str_utf8(const CHARSET_INFO *cs, char *str);
size_t qo_casedn_str_utf8(const CHARSET_INFO *cs, char *str);
size_t qo_caseup_str_utf8mb4(const CHARSET_INFO *cs, char *str);
size_t qo_casedn_str_utf8mb4(const CHARSET_INFO *cs, char *str);

// ---- general and bin collation routines of the Unicode sets -------------------------------------

int qo_strnncoll_utf8(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                      size_t tlen, bool t_is_prefix);
int qo_strnncoll_utf8mb4(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                         size_t tlen, bool t_is_prefix);
int qo_strnncollsp_utf8(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                        size_t tlen);
int qo_strnncollsp_utf8mb4(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                           size_t tlen);
int qo_strcasecmp_utf8(const CHARSET_INFO *cs, const char *s, const char *t);
int qo_strcasecmp_utf8mb4(const CHARSET_INFO *cs, const char *s, const char *t);
void qo_hash_sort_utf8(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                       uint64 *nr2);
void qo_hash_sort_utf8mb4(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                          uint64 *nr2);
size_t qo_strnxfrm_unicode(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                           const uchar *src, size_t srclen, uint flags);
size_t qo_strnxfrm_unicode_full_bin(const CHARSET_INFO *cs, uchar *dst, size_t dstlen,
                                    uint nweights, const uchar *src, size_t srclen, uint flags);
size_t qo_strxfrm_pad_nweights_unicode(uchar *str, uchar *strend, size_t n);
size_t qo_strxfrm_pad_unicode(uchar *str, uchar *strend);
size_t qo_strnxfrmlen_utf8(const CHARSET_INFO *cs, size_t len);
size_t qo_strnxfrmlen_utf8mb4(const CHARSET_INFO *cs, size_t len);
size_t qo_strnxfrmlen_unicode_full_bin(const CHARSET_INFO *cs, size_t len);

// LIKE over decoded characters; weights null compares code points as they are.
int qo_wildcmp_unicode(const CHARSET_INFO *cs, const char *str, const char *str_end,
                       const char *wildstr, const char *wildend, int escape, int w_one, int w_many,
                       const QO_UNICASE_INFO *weights);
int qo_wildcmp_utf8(const CHARSET_INFO *cs, const char *str, const char *str_end,
                    const char *wildstr, const char *wildend, int escape, int w_one, int w_many);
int qo_wildcmp_utf8mb4(const CHARSET_INFO *cs, const char *str, const char *str_end,
                       const char *wildstr, const char *wildend, int escape, int w_one, int w_many);
int qo_wildcmp_ucs2_ci(const CHARSET_INFO *cs, const char *str, const char *str_end,
                       const char *wildstr, const char *wildend, int escape, int w_one, int w_many);
int qo_wildcmp_ucs2_bin(const CHARSET_INFO *cs, const char *str, const char *str_end,
                        const char *wildstr, const char *wildend, int escape, int w_one,
                        int w_many);
int qo_wildcmp_utf16_ci(const CHARSET_INFO *cs, const char *str, const char *str_end,
                        const char *wildstr, const char *wildend, int escape, int w_one,
                        int w_many);
int qo_wildcmp_utf16_bin(const CHARSET_INFO *cs, const char *str, const char *str_end,
                         const char *wildstr, const char *wildend, int escape, int w_one,
                         int w_many);
int qo_wildcmp_utf32_ci(const CHARSET_INFO *cs, const char *str, const char *str_end,
                        const char *wildstr, const char *wildend, int escape, int w_one,
                        int w_many);
int qo_wildcmp_utf32_bin(const CHARSET_INFO *cs, const char *str, const char *str_end,
                         const char *wildstr, const char *wildend, int escape, int w_one,
                         int w_many);

// ---- ucs2, utf16, utf16le, utf32: decoding, encoding, lengths, case, padding --------------------

int qo_ucs2_uni(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e);
int qo_uni_ucs2(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);
int qo_utf16_uni(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e);
int qo_uni_utf16(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);
int qo_utf16le_uni(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e);
int qo_uni_utf16le(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);
int qo_utf32_uni(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e);
int qo_uni_utf32(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);

uint qo_ismbchar_ucs2(const CHARSET_INFO *cs, const char *b, const char *e);
uint qo_ismbchar_utf16(const CHARSET_INFO *cs, const char *b, const char *e);
uint qo_ismbchar_utf32(const CHARSET_INFO *cs, const char *b, const char *e);
uint qo_mbcharlen_ucs2(const CHARSET_INFO *cs, uint c);
uint qo_mbcharlen_utf16(const CHARSET_INFO *cs, uint c);
uint qo_mbcharlen_utf32(const CHARSET_INFO *cs, uint c);
size_t qo_numchars_ucs2(const CHARSET_INFO *cs, const char *b, const char *e);
size_t qo_numchars_utf16(const CHARSET_INFO *cs, const char *b, const char *e);
size_t qo_numchars_utf32(const CHARSET_INFO *cs, const char *b, const char *e);
size_t qo_charpos_ucs2(const CHARSET_INFO *cs, const char *b, const char *e, size_t pos);
size_t qo_charpos_utf16(const CHARSET_INFO *cs, const char *b, const char *e, size_t pos);
size_t qo_charpos_utf32(const CHARSET_INFO *cs, const char *b, const char *e, size_t pos);
size_t qo_well_formed_len_ucs2(const CHARSET_INFO *cs, const char *b, const char *e, size_t nchars,
                               int *error);
size_t qo_well_formed_len_utf16(const CHARSET_INFO *cs, const char *b, const char *e, size_t nchars,
                                int *error);
size_t qo_well_formed_len_utf32(const CHARSET_INFO *cs, const char *b, const char *e, size_t nchars,
                                int *error);
size_t qo_lengthsp_mb2(const CHARSET_INFO *cs, const char *ptr, size_t length);
size_t qo_lengthsp_utf16le(const CHARSET_INFO *cs, const char *ptr, size_t length);
size_t qo_lengthsp_utf32(const CHARSET_INFO *cs, const char *ptr, size_t length);
size_t qo_scan_mb2(const CHARSET_INFO *cs, const char *b, const char *e, int sequence_type);
size_t qo_scan_utf32(const CHARSET_INFO *cs, const char *b, const char *e, int sequence_type);
void qo_fill_ucs2(const CHARSET_INFO *cs, char *s, size_t len, int fill);
void qo_fill_mb2(const CHARSET_INFO *cs, char *s, size_t len, int fill);
void qo_fill_utf32(const CHARSET_INFO *cs, char *s, size_t len, int fill);

size_t qo_caseup_ucs2(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen);
size_t qo_casedn_ucs2(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen);
size_t qo_caseup_utf16(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen);
size_t qo_casedn_utf16(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen);
size_t qo_caseup_utf32(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen);
size_t qo_casedn_utf32(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen);
size_t qo_caseup_str_mb2_or_mb4(const CHARSET_INFO *cs, char *str);
size_t qo_casedn_str_mb2_or_mb4(const CHARSET_INFO *cs, char *str);
int qo_strcasecmp_mb2_or_mb4(const CHARSET_INFO *cs, const char *s, const char *t);

int qo_strnncoll_ucs2(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                      size_t tlen, bool t_is_prefix);
int qo_strnncoll_ucs2_bin(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                          size_t tlen, bool t_is_prefix);
int qo_strnncoll_utf16(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                       size_t tlen, bool t_is_prefix);
int qo_strnncoll_utf16_bin(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                           size_t tlen, bool t_is_prefix);
int qo_strnncoll_utf32(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                       size_t tlen, bool t_is_prefix);
int qo_strnncoll_utf32_bin(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                           size_t tlen, bool t_is_prefix);
int qo_strnncollsp_ucs2(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                        size_t tlen);
int qo_strnncollsp_ucs2_bin(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                            size_t tlen);
int qo_strnncollsp_utf16(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                         size_t tlen);
int qo_strnncollsp_utf16_bin(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                             size_t tlen);
int qo_strnncollsp_utf32(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                         size_t tlen);
int qo_strnncollsp_utf32_bin(const CHARSET_INFO *cs, const uchar *s, size_t slen, const uchar *t,
                             size_t tlen);
void qo_hash_sort_ucs2(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                       uint64 *nr2);
void qo_hash_sort_ucs2_bin(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                           uint64 *nr2);
void qo_hash_sort_utf16(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                        uint64 *nr2);
void qo_hash_sort_utf16_bin(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                            uint64 *nr2);
void qo_hash_sort_utf32(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                        uint64 *nr2);
size_t qo_strnxfrmlen_utf32(const CHARSET_INFO *cs, size_t len);

// ---- numbers in ucs2, utf16, utf16le and utf32 --------------------------------------------------

long qo_strntol_mb2_or_mb4(const CHARSET_INFO *cs, const char *nptr, size_t len, int base,
                           const char **endptr, int *err);
ulong qo_strntoul_mb2_or_mb4(const CHARSET_INFO *cs, const char *nptr, size_t len, int base,
                             const char **endptr, int *err);
longlong qo_strntoll_mb2_or_mb4(const CHARSET_INFO *cs, const char *nptr, size_t len, int base,
                                const char **endptr, int *err);
ulonglong qo_strntoull_mb2_or_mb4(const CHARSET_INFO *cs, const char *nptr, size_t len, int base,
                                  const char **endptr, int *err);
longlong qo_strtoll10_mb2(const CHARSET_INFO *cs, const char *nptr, const char **endptr,
                          int *error);
longlong qo_strtoll10_utf32(const CHARSET_INFO *cs, const char *nptr, const char **endptr,
                            int *error);
ulonglong qo_strntoull10rnd_mb2_or_mb4(const CHARSET_INFO *cs, const char *nptr, size_t len,
                                       int unsigned_flag, const char **endptr, int *err);
double qo_strntod_mb2_or_mb4(const CHARSET_INFO *cs, const char *nptr, size_t len,
                             const char **endptr, int *err);
size_t qo_l10tostr_mb2_or_mb4(const CHARSET_INFO *cs, char *dst, size_t len, int radix, long val);
size_t qo_ll10tostr_mb2_or_mb4(const CHARSET_INFO *cs, char *dst, size_t len, int radix,
                               longlong val);
size_t qo_snprintf_mb2(const CHARSET_INFO *cs, char *to, size_t n, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
size_t qo_snprintf_utf32(const CHARSET_INFO *cs, char *to, size_t n, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
