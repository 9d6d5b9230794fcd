// The bridge from the engine's string, hash and date code to the host library's character sets:
// every call takes a CHARSET_INFO (one character set with one collation) and a byte range with
// an explicit length, and passes them to the slots of the collation's two handler tables.
//
// The bridge keeps no state. The registry loads a collation on first use under its own lock;
// afterwards lookups and handler calls are read-only and may run on every core at once.
#pragma once

#include <cstddef>
#include <cstring>

#include "base/base_types.h"
#include "charsets/charset_info.h"

// A collation id as carried in encoding headers and plan encodings (0 to 2047).
typedef ub4 vxlostr_charset_id_t;

// The id of the binary pseudo-charset (63).
vxlostr_charset_id_t vxlostr_get_binary_charset_id();
// The collation of an id, or NULL (no message) when the id is unknown or cannot be loaded.
// Loading a collation allocates and may read its definition file: plan set-up loads the
// collations of a plan's string encodings, and kernels only find them
// (vxlostr_get_ready_charset_by_id).
const CHARSET_INFO *vxlostr_get_charset_by_id(vxlostr_charset_id_t charset_id);
// The collation of an id when it is loaded and ready, else NULL: never loads or allocates.
const CHARSET_INFO *vxlostr_get_ready_charset_by_id(vxlostr_charset_id_t charset_id);
// Maximum bytes per character.
int vxlostr_charset_maxlen(const CHARSET_INFO *cs);
// Converts from (from_cs) into at most to_length bytes of to (to_cs); adds the characters that
// could not be converted to *errors; returns the bytes written.
int vxlostr_charset_convert(char *to, size_t to_length, const CHARSET_INFO *to_cs, const char *from,
                            size_t from_length, const CHARSET_INFO *from_cs, uint *errors);
// The same, and whether the whole input was written: false when the conversion stopped because
// the next character did not fit in to_length (or the input ends inside a character).
int vxlostr_charset_convert_whole(char *to, size_t to_length, const CHARSET_INFO *to_cs,
                                  const char *from, size_t from_length, const CHARSET_INFO *from_cs,
                                  uint *errors, bool *whole);
// True when cs_out is the binary pseudo-charset: the conversion kernels then copy bytes.
int vxlostr_is_conv_needed(const CHARSET_INFO *cs_out);

// < 0, 0, > 0 with the collation's trailing-space rule.
int vxlostr_compare(const CHARSET_INFO *cs, const ub1 *a, size_t a_length, const ub1 *b,
                    size_t b_length);
// The same, both lengths read from length fields of the type that need not be aligned.
#define VXLOSTR_COMPARE_UNALIGNED(DTYPE)                                                \
  inline int vxlostr_compare_unaligned_##DTYPE(const CHARSET_INFO *cs, const ub1 *left, \
                                               const void *left_size, const ub1 *right, \
                                               const void *right_size) {                \
    DTYPE left_length, right_length;                                                    \
    memcpy(&left_length, left_size, sizeof(DTYPE));                                     \
    memcpy(&right_length, right_size, sizeof(DTYPE));                                   \
    return vxlostr_compare(cs, left, static_cast<size_t>(left_length), right,           \
                           static_cast<size_t>(right_length));                          \
  }
VXLOSTR_COMPARE_UNALIGNED(ub1)
VXLOSTR_COMPARE_UNALIGNED(ub2)
VXLOSTR_COMPARE_UNALIGNED(ub4)
VXLOSTR_COMPARE_UNALIGNED(ub8)

// Compare without the trailing-space rule.
int vxlostr_compare_ignore_padding(const CHARSET_INFO *cs, const ub1 *a, size_t a_length,
                                   const ub1 *b, size_t b_length);
// Lower-/upper-cases a into b; b needs a_length * casedn_multiply (caseup_multiply) bytes.
// Returns the bytes written.
size_t vxlostr_tolower(const CHARSET_INFO *cs, const char *a, size_t a_length, char *b);
size_t vxlostr_toupper(const CHARSET_INFO *cs, const char *a, size_t a_length, char *b);
// Upper-cases (upper) or lower-cases a into b, which holds room bytes, at least
// vxlostr_case_room: the bytes written. Where the set maps from a apart (utf8, utf8mb4) it uses
// all of room, and *no_room tells that the mapped text did not fit it.
size_t vxlostr_change_case(const CHARSET_INFO *cs, bool upper, const char *a, size_t a_length,
                           char *b, size_t room, bool *no_room);
// The room b needs for upper-casing (upper) or lower-casing a_length bytes under cs: a_length
// times the set's multiply for that direction (all ones when the product does not fit).
size_t vxlostr_case_room(const CHARSET_INFO *cs, size_t a_length, bool upper);
// LIKE match with "_" and "%"; a wildcard equal to escape_char is switched off. 0 on a match.
int vxlostr_wildcmp(const CHARSET_INFO *cs, const char *str, size_t str_len, const char *wildstr,
                    size_t wildstr_len, int escape_char);
// The collation's hash of the string (running values start at 1 and 4).
void vxlostr_hash(const CHARSET_INFO *cs, const ub1 *str, size_t str_len, ub8 *hash);
// Bytes of the sort key of a field of strlen bytes: the collation's strnxfrmlen, which takes a
// field's capacity, its characters times mbmaxlen (a value of strlen bytes may hold more
// characters than that).
size_t vxlostr_wstrmaxlen(const CHARSET_INFO *cs, size_t strlen);
// Bytes the hashing weight string (vxlostr_hashwstr) of a value of at most `bytes` bytes may
// take: the sort key of as many characters, every character being at least one byte.
size_t vxlostr_hashwstr_room(const CHARSET_INFO *cs, size_t bytes);
// The sort key (weight string) of str into buf.
size_t vxlostr_wstr(const CHARSET_INFO *cs, ub1 *buf, size_t buf_size, uint max_char_length,
                    const ub1 *str, size_t len, uint flags);
size_t vxlostr_numchars(const CHARSET_INFO *cs, const char *ptr, size_t len);
// Length without trailing spaces.
size_t vxlostr_lengthsp(const CHARSET_INFO *cs, const char *ptr, size_t len);
// The ASCII character c as cs encodes it (two or four bytes in UCS-2, UTF-16 and UTF-32, the
// byte c elsewhere) into out; returns its byte count. Without cs, or in a set that cannot write
// it, the single byte c.
size_t vxlostr_ascii_char(const CHARSET_INFO *cs, ub1 c, ub1 (&out)[4]);
// The space character U+0020 as cs encodes it (the two or four bytes of UCS-2, UTF-16 and
// UTF-32, one byte elsewhere) into sp; returns its byte count. Without cs, or in a set that
// cannot write it, the single byte 0x20.
size_t vxlostr_space(const CHARSET_INFO *cs, ub1 (&sp)[4]);
// Whether cs writes every ASCII character as its single byte (sets of one-byte minimum
// characters; also without cs): no call of the set's handlers needed.
inline bool vxlostr_ascii_is_bytes(const CHARSET_INFO *cs) {
  return cs == nullptr || cs->mbminlen <= 1;
}
// Rewrites the len ASCII bytes at text, in place, as cs encodes those characters: each one takes
// the bytes of cs's space (vxlostr_space), so text needs room for len times that many. Returns
// the bytes of the text in cs (len itself in sets whose ASCII characters are single bytes).
size_t vxlostr_widen_ascii(const CHARSET_INFO *cs, char *text, size_t len);
// The weight string for hashing: strings equal under the collation get equal keys. Under PAD
// SPACE the trailing weights of spaces (and of what weighs as one) are cut.
size_t vxlostr_hashwstr(const CHARSET_INFO *cs, ub1 *buffer, size_t buffer_size, const ub1 *str,
                        size_t len);
// Byte offset of character pos in [start, end).
size_t vxlostr_charpos(const CHARSET_INFO *cs, const char *start, const char *end, size_t pos);
double vxlostr_to_real(const CHARSET_INFO *cs, const char *ptr, size_t length_bytes);
