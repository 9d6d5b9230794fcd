// Text to double and double to text, correctly rounded.
//
// Every function is reentrant: big integers live in a fixed area on the
// calling function's stack, so ordinary conversions touch no heap and share
// no state. Only a big-number fallback (very long digit strings) and dtoa
// digit strings that do not fit the caller's buffer come from the heap,
// through qo_dtoa_malloc/qo_dtoa_free.
#pragma once

#include <cstddef>

// Returned through *error by qo_strtod when the value is beyond the double
// range (the platform's EOVERFLOW).
#define QO_DTOA_OVERFLOW 75
// Returned through *error by qo_strtod when the heap fallback failed; the
// result is then 0.
#define QO_DTOA_NOMEM 12

// Room for any digit string of dtoa modes 0, 4 and 5 and its NUL.
#define DTOA_BUFF_SIZE 32

// Decimal point position dtoa reports for infinity and NaN.
#define DTOA_OVERFLOW 9999

enum qo_gcvt_arg_type { QO_GCVT_ARG_FLOAT = 0, QO_GCVT_ARG_DOUBLE = 1 };

// Text in [str, *end) to double. The text need not be NUL-terminated and is
// never read at or past *end. Leading spaces, an optional sign, digits with
// an optional '.', an optional exponent. On return *end is behind the last
// byte of the number (or at str when there is no number) and *error is 0,
// or QO_DTOA_OVERFLOW with +-DBL_MAX as the result. Values below the
// smallest double give 0 without error. Fraction digits past the 30th
// significant digit are ignored.
double qo_strtod(const char *str, const char **end, int *error);

// qo_strtod over at most 65535 bytes of a NUL-terminated text.
double qo_atof(const char *nptr);

// Digit generator. Modes: 0 shortest round-trip; 2 and 4 at most ndigits
// significant digits; 3 and 5 ndigits past the decimal point; 4 and 5 stop
// early when fewer digits still read back as d. Returns the digits without
// trailing zeros, NUL-terminated, in buf when they fit in buf_size bytes,
// else in heap memory from qo_dtoa_malloc that the caller releases with
// dtoa_free. *decpt is the decimal point position (DTOA_OVERFLOW for
// infinity and NaN), *sign is set for negative values, *rve (when not
// null) receives the end of the string. Returns null only when the heap
// fallback failed.
char *dtoa(double d, int mode, int ndigits, int *decpt, int *sign, char **rve, char *buf,
           size_t buf_size);

// Releases a dtoa result that does not lie in [buf, buf + buf_size).
void dtoa_free(char *digits, char *buf, size_t buf_size);

// x with exactly precision digits after the point ("%.*f"-like, shortest
// digits padded with zeros). Writes a NUL; returns the length without it.
// Infinity and NaN write "0" and set *error; else *error = false.
size_t qo_fcvt(double x, int precision, char *to, bool *error);

// Shortest text with at most 17 decimals that reads back as x.
size_t qo_fcvt_compact(double x, char *to, bool *error);

// x in at most width bytes (width >= 1, counting a '-'), fixed or
// exponential like "%g". *error is set when digits had to be dropped.
size_t qo_gcvt(double x, qo_gcvt_arg_type type, int width, char *to, bool *error);

// Heap fallback of the conversions; replaceable only while no conversion
// runs (tests count or fail allocations through them).
extern void *(*qo_dtoa_malloc)(size_t size);
extern void (*qo_dtoa_free)(void *ptr);
