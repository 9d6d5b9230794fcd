// The host library's time values: one broken-down record for dates, datetimes and times, its
// flags, warning bits and limits, and the checks and parsers that fill it.
//
// Plain functions over caller-owned records: they allocate nothing, keep no state and may be
// called from any thread. Functions returning bool return true for failure. The parsers read
// at most `length` bytes of their input, which need not be NUL-terminated, and only set or add
// bits in a status the caller has zeroed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/powers_of_ten.h"

enum enum_qorim_timestamp_type {
  QORIM_TIMESTAMP_NONE = -2,   // nothing could be parsed
  QORIM_TIMESTAMP_ERROR = -1,  // parsed but invalid; the record is all zeros but its type
  QORIM_TIMESTAMP_DATE = 0,
  QORIM_TIMESTAMP_DATETIME = 1,
  QORIM_TIMESTAMP_TIME = 2,
  QORIM_TIMESTAMP_DATETIME_TZ = 3,
};

struct QORIM_TIME {
  unsigned int year;               // 0..9999 for valid dates
  unsigned int month;              // 1..12; 0 in a zero date and in TIME values
  unsigned int day;                // 1..31; 0 in a zero date; a day count in some TIME values
  unsigned int hour;               // 0..23 in dates, 0..838 in TIME values
  unsigned int minute;             // 0..59
  unsigned int second;             // 0..59
  unsigned long long second_part;  // microseconds, 0..999999
  bool neg;                        // negative (TIME values only)
  enum_qorim_timestamp_type time_type;
  int time_zone_displacement;  // seconds east of UTC, for QORIM_TIMESTAMP_DATETIME_TZ
};

// What a parse reports. The caller zeroes it first.
struct QORIM_TIME_STATUS {
  int warnings;                    // QORIM_TIME_WARN_* / QORIM_TIME_NOTE_* bits
  unsigned int fractional_digits;  // fractional-second digits read, at most 6
  unsigned int nanoseconds;        // 100 x the seventh fractional digit (for rounding), else 0
};

constexpr int QORIM_TIME_WARN_TRUNCATED = 1;
constexpr int QORIM_TIME_WARN_OUT_OF_RANGE = 2;
constexpr int QORIM_TIME_WARN_INVALID_TIMESTAMP = 4;  // set by callers only
constexpr int QORIM_TIME_WARN_ZERO_DATE = 8;
constexpr int QORIM_TIME_NOTE_TRUNCATED = 16;  // set by callers only
constexpr int QORIM_TIME_WARN_ZERO_IN_DATE = 32;
constexpr int QORIM_TIME_WARN_DATETIME_OVERFLOW = 64;

typedef unsigned int qo_time_flags_t;
constexpr qo_time_flags_t TIME_FUZZY_DATE = 1;
constexpr qo_time_flags_t TIME_DATETIME_ONLY = 2;
constexpr qo_time_flags_t TIME_FRAC_TRUNCATE = 4;      // read by callers only
constexpr qo_time_flags_t TIME_NO_DATE_FRAC_WARN = 8;  // read by callers only
constexpr qo_time_flags_t TIME_NO_ZERO_IN_DATE = 16;
constexpr qo_time_flags_t TIME_NO_ZERO_DATE = 32;
constexpr qo_time_flags_t TIME_INVALID_DATES = 64;
constexpr qo_time_flags_t TIME_STRICT_COLON = 128;

constexpr unsigned YY_PART_YEAR = 70;
constexpr unsigned TIME_MAX_HOUR = 838;
constexpr unsigned TIME_MAX_MINUTE = 59;
constexpr unsigned TIME_MAX_SECOND = 59;
constexpr long long TIME_MAX_VALUE = 8385959;  // 838:59:59 as the number hhmmss
constexpr long long TIME_MAX_VALUE_SECONDS = 3020399;
constexpr unsigned DATETIME_MAX_DECIMALS = 6;
constexpr int MAX_TIME_ZONE_HOURS = 14;
constexpr long long SECONDS_IN_24H = 86400;
constexpr int DAYS_PER_WEEK = 7;
constexpr int DAYS_PER_NYEAR = 365;
constexpr int DAYS_PER_LYEAR = 366;
constexpr int MAX_DATE_STRING_REP_LENGTH = 36;  // buffer size for the formatting functions

// Days of each month in a common year, then 0.
extern const unsigned char days_in_month[13];
// 10^0 .. 10^19.
inline constexpr const ub8 (&log_10_int)[20] = vxlut_pow10<ub8>.at;
// Parse slots of year, month, day, hour, minute, second, fraction; 255: no AM/PM part.
extern const unsigned char internal_format_positions[8];

// All fields 0, then time_type = type.
void set_zero_time(QORIM_TIME *t, enum_qorim_timestamp_type type);
// 838:59:59; other fields untouched.
void set_max_hhmmss(QORIM_TIME *t);
// The TIME value 838:59:59 (or its negative).
void set_max_time(QORIM_TIME *t, bool neg);
// 366 for leap years, else 365 (year 0 has 365).
unsigned calc_days_in_year(unsigned year);
// Whether a date is unacceptable under `flags`; on true, *was_cut is assigned one warning bit.
bool check_date(const QORIM_TIME &t, bool not_zero_date, qo_time_flags_t flags, int *was_cut);
bool check_datetime_range(const QORIM_TIME &t);
bool check_time_mmssff_range(const QORIM_TIME &t);
// Whether day * 24 + hour with the rest lies above 838:59:59.
bool check_time_range_quick(const QORIM_TIME &t);
// Clamps to 838:59:59 (adding QORIM_TIME_WARN_OUT_OF_RANGE); returns whether it clamped.
bool adjust_time_range(QORIM_TIME *t, int *warning);
// "+hh:mm" / "-hh:mm" followed only by spaces; false and *result in seconds on success.
bool time_zone_displacement_to_seconds(const char *str, size_t length, int *result);
bool str_to_datetime(const char *str, size_t length, QORIM_TIME *t, qo_time_flags_t flags,
                     QORIM_TIME_STATUS *status);
bool str_to_time(const char *str, size_t length, QORIM_TIME *t, QORIM_TIME_STATUS *status,
                 qo_time_flags_t flags = 0);
// Returns the value as YYYYMMDDhhmmss, or -1 on failure.
long long number_to_datetime(long long nr, QORIM_TIME *t, qo_time_flags_t flags, int *was_cut);
bool number_to_time(long long nr, QORIM_TIME *t, int *warnings);
void TIME_set_yymmdd(QORIM_TIME *t, unsigned yymmdd);
void TIME_set_hhmmss(QORIM_TIME *t, unsigned hhmmss);
