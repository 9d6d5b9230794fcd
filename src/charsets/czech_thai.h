// The Czech collations (latin2_czech_cs, cp1250_czech_cs) and the tis620 character set with its
// tis620_thai_ci and tis620_bin collations: records, operation tables and the operations the
// registry and the tests reach directly.
//
// Threads: the records are static data readied by the registry; every operation is reentrant.
// The weight tables of the Czech collations are filled once during static initialisation and
// are constant afterwards. The Thai comparison takes a heap buffer from qo_str_malloc for long
// strings; when that fails it compares without one (same result).
#pragma once

#include "charsets/charset_info.h"

// ---- records ----------------------------------------------------------------------------------

extern CHARSET_INFO qo_charset_latin2_czech_cs;  // id 2
extern CHARSET_INFO qo_charset_cp1250_czech_cs;  // id 34
extern CHARSET_INFO qo_charset_tis620_thai_ci;   // id 18
extern CHARSET_INFO qo_charset_tis620_bin;       // id 89

// ---- operation tables -------------------------------------------------------------------------

extern const QO_COLLATION_HANDLER qo_collation_latin2_czech_ci_handler;
extern const QO_COLLATION_HANDLER qo_collation_czech_ci_handler;  // cp1250_czech_cs
extern const QO_CHARSET_HANDLER qo_charset_tis620_handler;
extern const QO_COLLATION_HANDLER qo_collation_tis620_handler;

// ---- latin2_czech_cs --------------------------------------------------------------------------

int qo_strnncoll_czech(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                       size_t blen, bool b_is_prefix);
int qo_strnncollsp_czech(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                         size_t blen);
size_t qo_strnxfrm_czech(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                         const uchar *src, size_t srclen, uint flags);
size_t qo_strnxfrmlen_czech(const CHARSET_INFO *cs, size_t len);
bool qo_like_range_czech(const CHARSET_INFO *cs, const char *ptr, size_t ptr_length, char escape,
                         char w_one, char w_many, size_t res_length, char *min_str, char *max_str,
                         size_t *min_length, size_t *max_length);
// Hashes the value sequence the comparison reads, so strings it finds equal hash alike.
void qo_hash_sort_czech(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                        uint64 *nr2);

// ---- cp1250_czech_cs --------------------------------------------------------------------------

int qo_strnncoll_win1250ch(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                           size_t blen, bool b_is_prefix);
int qo_strnncollsp_win1250ch(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                             size_t blen);
size_t qo_strnxfrm_win1250ch(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                             const uchar *src, size_t srclen, uint flags);
bool qo_like_range_win1250ch(const CHARSET_INFO *cs, const char *ptr, size_t ptr_length,
                             char escape, char w_one, char w_many, size_t res_length, char *min_str,
                             char *max_str, size_t *min_length, size_t *max_length);
void qo_hash_sort_win1250ch(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                            uint64 *nr2);

// ---- tis620 -----------------------------------------------------------------------------------

int qo_mb_wc_tis620(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e);
int qo_wc_mb_tis620(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);
// Writes the sortable form of src[0, len) to dst[0, len): ASCII lower-cased, a leading vowel
// after the consonant it precedes, the tone and other moving marks taken out and appended, as
// position-weighted bytes, after the rest.
void thai2sortable(uchar *dst, const uchar *src, size_t len);
int qo_strnncoll_tis620(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                        size_t blen, bool b_is_prefix);
int qo_strnncollsp_tis620(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                          size_t blen);
size_t qo_strnxfrm_tis620(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                          const uchar *src, size_t srclen, uint flags);
// qo_like_range_simple, but a leading vowel right before a wildcard ends the fixed part.
bool qo_like_range_tis620(const CHARSET_INFO *cs, const char *ptr, size_t ptr_length, char escape,
                          char w_one, char w_many, size_t res_length, char *min_str, char *max_str,
                          size_t *min_length, size_t *max_length);
// Hashes the sortable form, so strings the comparison finds equal hash alike.
void qo_hash_sort_tis620(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                         uint64 *nr2);
