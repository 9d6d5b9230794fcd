// The generic operations of the multi-byte character sets (counting, case mapping, byte-order
// collation, LIKE, search and sort keys), the handler table of the multi-byte `_bin` collations
// and the per-code-point tables they read. Everything here is reentrant and lock-free; the
// tables are constant data.
#pragma once

#include "charsets/charset_info.h"

// A table by code point in 256 pages (the tables below point at 256 entries) indexed by code point
// >> 8: a page is either one value for all its characters (ctype null, the value in pctype) or 256
// values.
struct QO_UNI_CTYPE {
  uchar pctype;
  const uchar *ctype;
};

// Display widths of the characters up to U+FFFF: a character takes its value plus 1 cells.
extern const QO_UNI_CTYPE *const utr11_data;
// Character classes (the _QO_ bits) of the characters up to U+FFFF.
extern const QO_UNI_CTYPE *const qo_uni_ctype;

extern const QO_COLLATION_HANDLER qo_collation_mb_bin_handler;

// ---- counting and positions -------------------------------------------------------------------

size_t qo_numchars_mb(const CHARSET_INFO *cs, const char *b, const char *e);
size_t qo_charpos_mb(const CHARSET_INFO *cs, const char *b, const char *e, size_t pos);
size_t qo_well_formed_len_mb(const CHARSET_INFO *cs, const char *b, const char *e, size_t nchars,
                             int *error);
size_t qo_numcells_mb(const CHARSET_INFO *cs, const char *b, const char *e);
int qo_mb_ctype_mb(const CHARSET_INFO *cs, int *ctype, const uchar *s, const uchar *e);

// ---- case mapping -----------------------------------------------------------------------------

size_t qo_caseup_str_mb(const CHARSET_INFO *cs, char *str);
size_t qo_casedn_str_mb(const CHARSET_INFO *cs, char *str);
size_t qo_caseup_mb(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen);
size_t qo_casedn_mb(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen);
size_t qo_caseup_mb_varlen(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst,
                           size_t dstlen);
size_t qo_casedn_mb_varlen(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst,
                           size_t dstlen);
int qo_strcasecmp_mb(const CHARSET_INFO *cs, const char *s, const char *t);

// ---- byte-order collation, sort keys, search, LIKE --------------------------------------------

int qo_strnncoll_mb_bin(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                        size_t blen, bool b_is_prefix);
int qo_strnncollsp_mb_bin(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                          size_t blen);
void qo_hash_sort_mb_bin(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                         uint64 *nr2);
int qo_strcasecmp_mb_bin(const CHARSET_INFO *cs, const char *s, const char *t);
size_t qo_strnxfrm_mb(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                      const uchar *src, size_t srclen, uint flags);
uint qo_instr_mb(const CHARSET_INFO *cs, const char *b, size_t b_length, const char *s,
                 size_t s_length, qo_match_t *match, uint nmatch);
int qo_wildcmp_mb(const CHARSET_INFO *cs, const char *str, const char *str_end, const char *wildstr,
                  const char *wildend, int escape, int w_one, int w_many);
int qo_wildcmp_mb_bin(const CHARSET_INFO *cs, const char *str, const char *str_end,
                      const char *wildstr, const char *wildend, int escape, int w_one, int w_many);
bool qo_like_range_mb(const CHARSET_INFO *cs, const char *ptr, size_t ptr_length, char escape,
                      char w_one, char w_many, size_t res_length, char *min_str, char *max_str,
                      size_t *min_length, size_t *max_length);
bool qo_like_range_generic(const CHARSET_INFO *cs, const char *ptr, size_t ptr_length, char escape,
                           char w_one, char w_many, size_t res_length, char *min_str, char *max_str,
                           size_t *min_length, size_t *max_length);
