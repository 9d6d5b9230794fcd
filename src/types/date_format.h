// Date formatting and parsing: CAST of a string to DATE, DATETIME or TIME, STR_TO_DATE (parse a
// string by a format) and DATE_FORMAT / TIME_FORMAT (render a packed value by a format into a
// string of a given character set). Names of months and days are English.
//
// Results: packed values (see packed_dates.h), -1 (the NULL value) on any failure; the
// renderers return the output length, -1 when the format cannot be rendered for the value and
// VXL_DATE_FMT_TOO_LONG_LEN when the output would not fit the room the caller gave (format
// strings can come from column data, so their output length is not known beforehand). Nothing
// is logged. Plain functions, no state: callable from every core at once.
#pragma once

#include <cstddef>

#include "charsets/charset_info.h"
#include "hostlib/time_calc.h"
#include "types/encoding.h"
#include "types/packed_dates.h"

struct LEX_CSTRING {
  const char *str;
  size_t length;
};

struct vxl_date_time_format {
  ub1 positions[8];  // not used here
  LEX_CSTRING format;
};

// NULL-terminated English name lists, in the system character set.
extern const char *const C_qo_locale_month_names_en_US[13];
extern const char *const C_qo_locale_ab_month_names_en_US[13];
extern const char *const C_qo_locale_day_names_en_US[8];
extern const char *const C_qo_locale_ab_day_names_en_US[8];

// The system character set (utf8_general_ci, id 33), in which the names are written.
const CHARSET_INFO *C_system_charset_info();

// Results of the renderer; non-zero is a failure.
enum vxl_date_fmt_ret {
  VXL_DATE_FMT_OK = 0,
  VXL_DATE_FMT_FAILED = 1,    // a specifier that does not apply to the value
  VXL_DATE_FMT_TOO_LONG = 2,  // the output would not fit the room given
};
// The renderers' length result for VXL_DATE_FMT_TOO_LONG.
constexpr sb4 VXL_DATE_FMT_TOO_LONG_LEN = -2;

// ---- casts from strings ----------------------------------------------------------------------

// Most characters vxl_to_ascii copies; dst needs one byte more. Room for the longest text a
// value reads from (a DATETIME(6) with a time-zone offset is 32 characters) and spaces around it:
// a copy cut shorter would drop a DATETIME(6)'s last fraction digit.
constexpr uint VXL_TO_ASCII_MAX_CHARS = 64;
// ASCII copy of a string of a QO_CS_NONASCII set: decodes characters and writes each below 128
// as one byte, at most VXL_TO_ASCII_MAX_CHARS, stopping at the first invalid or non-ASCII one;
// a 0 byte ends dst. Returns the bytes written before that 0.
uint vxl_to_ascii(const CHARSET_INFO *cs, const char *src, size_t src_length, char *dst);
vxlodl_date_sb8 vxl_cast_str_to_datetime(const CHARSET_INFO *cs, const char *str, size_t length,
                                         boolean trunc_enabled);
vxlodl_date_sb4 vxl_cast_str_to_date(const CHARSET_INFO *cs, const char *str, size_t length);
// The packed TIME of a text into *out; true when the text is no TIME. The -1 of
// vxl_cast_str_to_time's failure is also a TIME's packed form (-00:00:00.000001): callers that
// keep NULL apart from values ask this one.
bool vxl_parse_str_to_time(const CHARSET_INFO *cs, const char *str, size_t length,
                           boolean trunc_enabled, vxlodl_time_sb8 *out);
vxlodl_time_sb8 vxl_cast_str_to_time(const CHARSET_INFO *cs, const char *str, size_t length,
                                     boolean trunc_enabled);

// ---- STR_TO_DATE -----------------------------------------------------------------------------

// Value in1 parsed by format in2 into the packed form of date_type; -1 on failure.
sb8 vxl_str_to_datetime(const CHARSET_INFO *cs, const char *in1, size_t len1, const char *in2,
                        size_t len2, vxlotp_date_type date_type);
// true on failure.
bool str_to_date(const CHARSET_INFO *cs, const char *in1, size_t len1, const char *in2, size_t len2,
                 QORIM_TIME *ltime, enum_qorim_timestamp_type timestamp_type);
// The parser; with sub_pattern_end set it parses a sub-pattern into l_time as it stands and
// reports where the value's reading stopped. true on failure.
bool vxl_extract_date_time(const vxl_date_time_format *format, const char *val, size_t length,
                           QORIM_TIME *l_time, enum_qorim_timestamp_type timestamp_type,
                           const char **sub_pattern_end, const CHARSET_INFO *cs);
// 1-based position of the name matching the run of letters at val (a unique prefix is
// accepted), with *end_of_word moved past it; 0 when none.
uint vxl_check_word(const char *const *names, const char *val, const char *end,
                    const char **end_of_word);
// 1-based position of the name equal to find (case-insensitive), else of the one name find is
// a prefix of when part_match is set; 0 otherwise.
uint vxl_find_type(const char *const *names, const char *find, size_t length, bool part_match);

// ---- DATE_FORMAT and TIME_FORMAT -------------------------------------------------------------

sb4 vxl_date_fmt_sb4(char *to, size_t to_size, uint *errors, const CHARSET_INFO *to_cs,
                     const vxlodl_date_sb4 *in1, const char *in2, size_t len2,
                     vxlotp_date_type date_type, boolean is_time_format);
sb4 vxl_date_fmt_sb8(char *to, size_t to_size, uint *errors, const CHARSET_INFO *to_cs,
                     const sb8 *in1, const char *in2, size_t len2, vxlotp_date_type date_type,
                     boolean is_time_format, ub8 cur_ts);
// Renders l_time by format at to + *out_len, never past to + to_size; advances *out_len.
// type QORIM_TIMESTAMP_TIME renders the value as a time (date specifiers fail).
int vxl_make_date_time(char *to, size_t to_size, uint *errors, const CHARSET_INFO *to_cs,
                       const vxl_date_time_format *format, const QORIM_TIME *l_time,
                       enum_qorim_timestamp_type type, size_t *out_len);
// Writers at to + *out_len; true (nothing written) when the text would pass to + to_size.
bool vxl_append_char(char *to, size_t to_size, char chr, size_t *out_len);
bool vxl_append(char *to, size_t to_size, const char *from, size_t len, size_t *out_len);
// s preceded by fill_char up to full_length characters.
bool vxl_append_with_prefill(char *to, size_t to_size, const char *s, size_t arg_length,
                             size_t full_length, char fill_char, size_t *out_len);

// ---- entry points for the kernels ------------------------------------------------------------

vxlodl_date_sb4 vxlotp_cast_str_to_date(const CHARSET_INFO *cs, const char *in1, size_t length);
vxlodl_date_sb8 vxlotp_cast_str_to_datetime(const CHARSET_INFO *cs, const char *in1, size_t length,
                                            boolean trunc_enabled);
vxlodl_time_sb8 vxlotp_cast_str_to_time(const CHARSET_INFO *cs, const char *in1, size_t length,
                                        boolean trunc_enabled);
bool vxlotp_parse_str_to_time(const CHARSET_INFO *cs, const char *in1, size_t length,
                              boolean trunc_enabled, vxlodl_time_sb8 *out);
// in1 in cs, in2 in format_cs (NULL: the system set).
sb8 vxlotp_str_to_datetime(const CHARSET_INFO *cs, const char *in1, size_t len1,
                           const CHARSET_INFO *format_cs, const char *in2, size_t len2,
                           vxlotp_date_type date_type);
// The text in to_cs, whatever the width of its characters; to_size: the room left at to;
// format_cs: the set of the format's bytes (NULL: the system set).
sb4 vxlotp_date_fmt_sb4(char *to, size_t to_size, uint *cnv_errors, const CHARSET_INFO *to_cs,
                        const CHARSET_INFO *format_cs, const vxlodl_date_sb4 *in1, const char *in2,
                        size_t len2, vxlotp_date_type date_type, boolean is_time_format,
                        ub8 cur_ts);
sb4 vxlotp_date_fmt_sb8(char *to, size_t to_size, uint *cnv_errors, const CHARSET_INFO *to_cs,
                        const CHARSET_INFO *format_cs, const sb8 *in1, const char *in2, size_t len2,
                        vxlotp_date_type date_type, boolean is_time_format, ub8 cur_ts);
