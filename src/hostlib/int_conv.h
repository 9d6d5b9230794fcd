// Integer-to-text and text-to-integer conversion of the host library.
// Every function here is reentrant, takes no lock and allocates nothing;
// destinations are sized by the caller (see each function).
#pragma once

#include <cstddef>

// Digit characters for radixes up to 36.
extern const char _dig_vec_lower[];
extern const char _dig_vec_upper[];

// The space class of latin1 bytes (TAB to CR, space, no-break space), for
// the parsers here and the start-up code, which run below the character-set
// library; that library's latin1 class table agrees with it (checked there).
bool qo_latin1_isspace(unsigned char c);

// Error codes of qo_strtoll10 besides 0 (not negative) and -1 (negative).
#define QO_ERRNO_EDOM 33    // no number
#define QO_ERRNO_ERANGE 34  // out of range

// Writes val in decimal and a NUL; returns the address of the NUL. A negative
// radix treats val as signed (a '-' for negative values), any other radix as
// unsigned. dst needs 22 bytes.
char *longlong10_to_str(long long val, char *dst, int radix);

// radix 2..36 writes the unsigned value, -2..-36 the signed value with '-';
// upcase picks the digit set. Returns the address of the NUL, or null for any
// other radix. dst needs 66 bytes.
char *ll2str(long long val, char *dst, int radix, bool upcase);

// Reads a decimal integer of up to 20 digits, never overflowing. When endptr
// is given, *endptr is the end of the text on entry and behind the number on
// return; without it the text ends at its NUL. *error: 0 (not negative), -1
// (negative), QO_ERRNO_EDOM (no number) or QO_ERRNO_ERANGE (out of range:
// the result is then LLONG_MIN or all ones). Values above LLONG_MAX come back
// as the same 64 bits.
long long qo_strtoll10(const char *nptr, const char **endptr, int *error);

// Converts src in radix 2..36 into *val when the value lies within lower and
// upper. Returns the address behind the digits with errno 0, or null with
// errno EDOM (no number) or ERANGE (out of bounds); *val is 0 on failure.
const char *str2int(const char *src, int radix, long lower, long upper, long *val);
