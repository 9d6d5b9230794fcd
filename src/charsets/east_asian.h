// The East Asian multi-byte character sets big5, cp932, eucjpms, euckr, gb2312, gbk, sjis and
// ujis: their byte-form, conversion, width and case operations, their case tables, the sixteen
// records (a `_ci` and a `_bin` collation per set) and the handler tables both the character-set
// and the collation sources use.
//
// Everything here is constant data or reentrant, lock-free code; only a record's state word
// changes, under the registry's rules. Decoders never accept a malformed or cut sequence as a
// character; case conversion never writes past the destination it is given.
#pragma once

#include "charsets/charset_info.h"

// ---- records ----------------------------------------------------------------------------------

extern CHARSET_INFO qo_charset_big5_chinese_ci;      // 1
extern CHARSET_INFO qo_charset_big5_bin;             // 84
extern CHARSET_INFO qo_charset_cp932_japanese_ci;    // 95
extern CHARSET_INFO qo_charset_cp932_bin;            // 96
extern CHARSET_INFO qo_charset_eucjpms_japanese_ci;  // 97
extern CHARSET_INFO qo_charset_eucjpms_bin;          // 98
extern CHARSET_INFO qo_charset_euckr_korean_ci;      // 19
extern CHARSET_INFO qo_charset_euckr_bin;            // 85
extern CHARSET_INFO qo_charset_gb2312_chinese_ci;    // 24
extern CHARSET_INFO qo_charset_gb2312_bin;           // 86
extern CHARSET_INFO qo_charset_gbk_chinese_ci;       // 28
extern CHARSET_INFO qo_charset_gbk_bin;              // 87
extern CHARSET_INFO qo_charset_sjis_japanese_ci;     // 13
extern CHARSET_INFO qo_charset_sjis_bin;             // 88
extern CHARSET_INFO qo_charset_ujis_japanese_ci;     // 12
extern CHARSET_INFO qo_charset_ujis_bin;             // 91

// ---- handler tables ---------------------------------------------------------------------------

extern const QO_CHARSET_HANDLER qo_charset_big5_handler;
extern const QO_CHARSET_HANDLER qo_charset_cp932_handler;
extern const QO_CHARSET_HANDLER qo_charset_eucjpms_handler;
extern const QO_CHARSET_HANDLER qo_charset_euckr_handler;
extern const QO_CHARSET_HANDLER qo_charset_gb2312_handler;
extern const QO_CHARSET_HANDLER qo_charset_gbk_handler;
extern const QO_CHARSET_HANDLER qo_charset_sjis_handler;
extern const QO_CHARSET_HANDLER qo_charset_ujis_handler;

// The `_ci` collations (east_asian_collation.cc); the `_bin` records use
// qo_collation_mb_bin_handler (multi_byte.h).
extern const QO_COLLATION_HANDLER qo_collation_big5_chinese_ci_handler;
extern const QO_COLLATION_HANDLER qo_collation_cp932_japanese_ci_handler;
extern const QO_COLLATION_HANDLER qo_collation_eucjpms_japanese_ci_handler;
extern const QO_COLLATION_HANDLER qo_collation_euckr_korean_ci_handler;
extern const QO_COLLATION_HANDLER qo_collation_gb2312_chinese_ci_handler;
extern const QO_COLLATION_HANDLER qo_collation_gbk_chinese_ci_handler;
extern const QO_COLLATION_HANDLER qo_collation_sjis_japanese_ci_handler;
extern const QO_COLLATION_HANDLER qo_collation_ujis_japanese_ci_handler;

// The compare and sort-key functions of the `_ci` collations with routines of their own.
uint16 gbksortorder(uint16 code);    // 0x8100 + the code's rank in the gbk order
uint16 big5strokexfrm(uint16 code);  // the representative code of a big5 stroke group
#define QO_EAST_ASIAN_COLLATION_FUNCTIONS(set)                                                  \
  int qo_strnncoll_##set##_internal(const CHARSET_INFO *cs, const uchar *a, size_t alen,        \
                                    const uchar *b, size_t blen);                               \
  int qo_strnncoll_##set(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,   \
                         size_t blen, bool b_is_prefix);                                        \
  int qo_strnncollsp_##set(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b, \
                           size_t blen);
QO_EAST_ASIAN_COLLATION_FUNCTIONS(big5)
QO_EAST_ASIAN_COLLATION_FUNCTIONS(gbk)
QO_EAST_ASIAN_COLLATION_FUNCTIONS(cp932)
QO_EAST_ASIAN_COLLATION_FUNCTIONS(sjis)
#undef QO_EAST_ASIAN_COLLATION_FUNCTIONS
size_t qo_strnxfrm_big5(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                        const uchar *src, size_t srclen, uint flags);
size_t qo_strnxfrm_gbk(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                       const uchar *src, size_t srclen, uint flags);
size_t qo_strnxfrm_euckr(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                         const uchar *src, size_t srclen, uint flags);

// ---- single-byte tables -----------------------------------------------------------------------

// The weights of single bytes under the `_ci` collations (east_asian_collation.cc).
extern const uchar sort_order_big5[QO_CS_SORT_ORDER_TABLE_SIZE];
extern const uchar sort_order_cp932[QO_CS_SORT_ORDER_TABLE_SIZE];
extern const uchar sort_order_eucjpms[QO_CS_SORT_ORDER_TABLE_SIZE];
extern const uchar sort_order_euckr[QO_CS_SORT_ORDER_TABLE_SIZE];
extern const uchar sort_order_gb2312[QO_CS_SORT_ORDER_TABLE_SIZE];
extern const uchar sort_order_gbk[QO_CS_SORT_ORDER_TABLE_SIZE];
extern const uchar sort_order_sjis[QO_CS_SORT_ORDER_TABLE_SIZE];
extern const uchar sort_order_ujis[QO_CS_SORT_ORDER_TABLE_SIZE];

// Classes and case maps of single bytes: those of utf8 (ASCII classes, 03 for 0x80..0xFE, 0 for
// 0xFF; ASCII-only case maps), shared by all eight sets under these names.
extern const uchar (&ctype_east_asian)[QO_CS_CTYPE_TABLE_SIZE];
extern const uchar (&to_lower_east_asian)[QO_CS_TO_LOWER_TABLE_SIZE];
extern const uchar (&to_upper_east_asian)[QO_CS_TO_UPPER_TABLE_SIZE];

// ---- case tables ------------------------------------------------------------------------------

// Indexed by the set's own codes: page = lead byte, entry = trail byte; toupper and tolower are
// the set's codes of the case partners and sort is the upper-case code. ujis and eucjpms have 512
// page slots: slot 256 + second byte holds the three-byte codes 8F xx yy (entry yy), and a case
// partner above 0xFFFF is such a three-byte code.
extern const QO_UNICASE_INFO qo_caseinfo_big5;
extern const QO_UNICASE_INFO qo_caseinfo_cp932;
extern const QO_UNICASE_INFO qo_caseinfo_eucjpms;
extern const QO_UNICASE_INFO qo_caseinfo_euckr;
extern const QO_UNICASE_INFO qo_caseinfo_gb2312;
extern const QO_UNICASE_INFO qo_caseinfo_gbk;
extern const QO_UNICASE_INFO qo_caseinfo_sjis;
extern const QO_UNICASE_INFO qo_caseinfo_ujis;

// ---- character-set operations -----------------------------------------------------------------

// ismbchar: length of the complete valid multi-byte character at p (2, or 3 for 8F in eucjpms
// and ujis), else 0. mbcharlen: length of the character a byte begins (1 for any other byte).
uint ismbchar_big5(const CHARSET_INFO *cs, const char *p, const char *e);
uint mbcharlen_big5(const CHARSET_INFO *cs, uint c);
uint ismbchar_cp932(const CHARSET_INFO *cs, const char *p, const char *e);
uint mbcharlen_cp932(const CHARSET_INFO *cs, uint c);
uint ismbchar_eucjpms(const CHARSET_INFO *cs, const char *p, const char *e);
uint mbcharlen_eucjpms(const CHARSET_INFO *cs, uint c);
uint ismbchar_euc_kr(const CHARSET_INFO *cs, const char *p, const char *e);
uint mbcharlen_euc_kr(const CHARSET_INFO *cs, uint c);
uint ismbchar_gb2312(const CHARSET_INFO *cs, const char *p, const char *e);
uint mbcharlen_gb2312(const CHARSET_INFO *cs, uint c);
uint ismbchar_gbk(const CHARSET_INFO *cs, const char *p, const char *e);
uint mbcharlen_gbk(const CHARSET_INFO *cs, uint c);
uint ismbchar_sjis(const CHARSET_INFO *cs, const char *p, const char *e);
uint mbcharlen_sjis(const CHARSET_INFO *cs, uint c);
uint ismbchar_ujis(const CHARSET_INFO *cs, const char *p, const char *e);
uint mbcharlen_ujis(const CHARSET_INFO *cs, uint c);

size_t qo_well_formed_len_big5(const CHARSET_INFO *cs, const char *b, const char *e, size_t nchars,
                               int *error);
size_t qo_well_formed_len_cp932(const CHARSET_INFO *cs, const char *b, const char *e, size_t nchars,
                                int *error);
size_t qo_well_formed_len_eucjpms(const CHARSET_INFO *cs, const char *b, const char *e,
                                  size_t nchars, int *error);
size_t qo_well_formed_len_euckr(const CHARSET_INFO *cs, const char *b, const char *e, size_t nchars,
                                int *error);
size_t qo_well_formed_len_gb2312(const CHARSET_INFO *cs, const char *b, const char *e,
                                 size_t nchars, int *error);
size_t qo_well_formed_len_gbk(const CHARSET_INFO *cs, const char *b, const char *e, size_t nchars,
                              int *error);
size_t qo_well_formed_len_sjis(const CHARSET_INFO *cs, const char *b, const char *e, size_t nchars,
                               int *error);
size_t qo_well_formed_len_ujis(const CHARSET_INFO *cs, const char *b, const char *e, size_t nchars,
                               int *error);

// Display widths: wide characters count two cells.
size_t qo_numcells_cp932(const CHARSET_INFO *cs, const char *b, const char *e);
size_t qo_numcells_sjis(const CHARSET_INFO *cs, const char *b, const char *e);
size_t qo_numcells_eucjpms(const CHARSET_INFO *cs, const char *b, const char *e);
size_t qo_numcells_eucjp(const CHARSET_INFO *cs, const char *b, const char *e);

int qo_mb_wc_big5(const CHARSET_INFO *cs, qo_wc_t *pwc, const uchar *s, const uchar *e);
int qo_wc_mb_big5(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);
int qo_mb_wc_cp932(const CHARSET_INFO *cs, qo_wc_t *pwc, const uchar *s, const uchar *e);
int qo_wc_mb_cp932(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);
int qo_mb_wc_eucjpms(const CHARSET_INFO *cs, qo_wc_t *pwc, const uchar *s, const uchar *e);
int qo_wc_mb_eucjpms(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);
int qo_mb_wc_euc_kr(const CHARSET_INFO *cs, qo_wc_t *pwc, const uchar *s, const uchar *e);
int qo_wc_mb_euc_kr(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);
int qo_mb_wc_gb2312(const CHARSET_INFO *cs, qo_wc_t *pwc, const uchar *s, const uchar *e);
int qo_wc_mb_gb2312(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);
int qo_mb_wc_gbk(const CHARSET_INFO *cs, qo_wc_t *pwc, const uchar *s, const uchar *e);
int qo_wc_mb_gbk(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);
int qo_mb_wc_sjis(const CHARSET_INFO *cs, qo_wc_t *pwc, const uchar *s, const uchar *e);
int qo_wc_mb_sjis(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);
int qo_mb_wc_euc_jp(const CHARSET_INFO *cs, qo_wc_t *pwc, const uchar *s, const uchar *e);
int qo_wc_mb_euc_jp(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);

// Case conversion of ujis and eucjpms into a separate dst (srclen × casedn_multiply bytes);
// characters whose partner does not fit in what is left of dst end the conversion. Returns the
// bytes written.
size_t qo_caseup_ujis(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen);
size_t qo_casedn_ujis(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen);
