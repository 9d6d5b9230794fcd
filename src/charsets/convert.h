// Conversion of a string between two character sets and the small tests of a character set's
// ASCII repertoire. All functions are reentrant and take no lock; the records must be ready.
#pragma once

#include <cstddef>

#include "charsets/charset_info.h"

// Converts from_length bytes of from (in from_cs) into to (to_length bytes, in to_cs). Returns
// the bytes written; *errors receives the characters that could not be converted (each written
// as "?"). Input that ends inside a character, or that does not fit, is dropped; *consumed (when
// not NULL) receives the input bytes whose characters were written, so a conversion that
// stopped for room shows as consumed < from_length.
size_t qo_convert(char *to, size_t to_length, const CHARSET_INFO *to_cs, const char *from,
                  size_t from_length, const CHARSET_INFO *from_cs, uint *errors,
                  size_t *consumed = nullptr);

// True for single-byte sets whose byte 123 is "{" and for multi-byte sets whose shortest
// character is one byte.
bool qo_charset_is_ascii_based(const CHARSET_INFO *cs);
// QO_REPERTOIRE_ASCII for pure-ASCII sets, else QO_REPERTOIRE_UNICODE30.
uint qo_charset_repertoire(const CHARSET_INFO *cs);
// QO_REPERTOIRE_UNICODE30 when the text holds a character above 127, else QO_REPERTOIRE_ASCII.
uint qo_string_repertoire(const CHARSET_INFO *cs, const char *str, size_t length);
// Length of the character at s as mbcharlen gives it (looking at two bytes in sets whose
// lengths need them); 0 when s is not a character start or s >= e.
uint qo_mbcharlen_ptr(const CHARSET_INFO *cs, const char *s, const char *e);
// True when the pattern is characters followed by w_many characters only (a prefix search);
// *prefix_len receives the characters before the first w_many.
bool qo_is_prefixidx_cand(const CHARSET_INFO *cs, const char *wildstr, const char *wildend,
                          int escape, int w_many, size_t *prefix_len);
