// The host library's calendar and time arithmetic over QORIM_TIME: day numbers, weekdays and week
// numbers, interval addition, differences, the packed 64-bit forms in which DATETIME and TIME
// values are stored in columns, rounding of fractional seconds, and the text and storage forms.
//
// Plain functions over caller-owned records: nothing allocates or aborts, and every call may be
// made from any thread. The only process-wide state, qo_time_zone, is written only by
// qo_init_time and read by qo_system_gmt_sec. Functions returning bool return true on failure
// unless stated; every warnings pointer may be null, in which case nothing is stored.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <ctime>

#include "hostlib/qo_time.h"

// Column types that decide which packed form a value takes.
enum enum_field_types {
  QORIM_TYPE_TIMESTAMP = 7,
  QORIM_TYPE_DATE = 10,
  QORIM_TYPE_TIME = 11,
  QORIM_TYPE_DATETIME = 12,
};

enum interval_type {
  INTERVAL_YEAR,
  INTERVAL_QUARTER,
  INTERVAL_MONTH,
  INTERVAL_WEEK,
  INTERVAL_DAY,
  INTERVAL_HOUR,
  INTERVAL_MINUTE,
  INTERVAL_SECOND,
  INTERVAL_MICROSECOND,
  INTERVAL_YEAR_MONTH,
  INTERVAL_DAY_HOUR,
  INTERVAL_DAY_MINUTE,
  INTERVAL_DAY_SECOND,
  INTERVAL_HOUR_MINUTE,
  INTERVAL_HOUR_SECOND,
  INTERVAL_MINUTE_SECOND,
  INTERVAL_DAY_MICROSECOND,
  INTERVAL_HOUR_MICROSECOND,
  INTERVAL_MINUTE_MICROSECOND,
  INTERVAL_SECOND_MICROSECOND,
  INTERVAL_LAST,
};

// An interval as magnitudes; neg means subtract. Quarters are given as months (x 3) and weeks as
// days (x 7) by the caller.
struct Interval {
  unsigned long long year;
  unsigned long long month;
  unsigned long long day;
  unsigned long long hour;
  unsigned long long minute;
  unsigned long long second;
  unsigned long long second_part;
  bool neg;
};

// Week mode bits of calc_week.
constexpr unsigned WEEK_MONDAY_FIRST = 1;   // weeks start on Monday, else on Sunday
constexpr unsigned WEEK_YEAR = 2;           // early January / late December may belong to a
                                            // week of the neighbouring year
constexpr unsigned WEEK_FIRST_WEEKDAY = 4;  // week 1 holds the year's first start-of-week day;
                                            // else it is the first week with 4 days in the year

// Half a unit of the last kept digit, in nanoseconds, by number of decimals 0 to 6.
extern const unsigned int msec_round_add[7];

// Seconds to add to a local time estimate; set by qo_init_time only.
extern long qo_time_zone;

// ---- packed-value helpers --------------------------------------------------------------------

namespace qosys_qo_time {
inline long long DRV_qo_packed_time_get_int_part(long long p) {
  return p >> 24;
}
inline long long DRV_qo_packed_time_make(long long i, long long f) {
  return static_cast<long long>(static_cast<unsigned long long>(i) << 24) + f;
}
inline long long DRV_qo_packed_time_make_int(long long i) {
  return static_cast<long long>(static_cast<unsigned long long>(i) << 24);
}
}  // namespace qosys_qo_time

// ---- calendar --------------------------------------------------------------------------------

// Day number of a date (0001-01-01 is 366); 0 when year and month are both 0.
long calc_daynr(unsigned year, unsigned month, unsigned day);
// 0..6 with 0 = Monday, or 0 = Sunday when sunday_first_day_of_week.
int calc_weekday(long daynr, bool sunday_first_day_of_week);
// Week number 0..53 under the WEEK_* bits; *year receives the year the week belongs to.
unsigned calc_week(const QORIM_TIME &t, unsigned week_behaviour, unsigned *year);
// Inverse of calc_daynr; all outputs 0 outside 366..3652499.
void get_date_from_daynr(long daynr, unsigned *year, unsigned *month, unsigned *day);
// Two-digit year to four digits: below 70 is 20xx, else 19xx.
unsigned year_2000_handling(unsigned year);

// ---- arithmetic ------------------------------------------------------------------------------

bool date_add_interval(QORIM_TIME *t, interval_type type, Interval interval, int *warnings);
// Returns whether a - l_sign * b is negative; its magnitude goes to the outputs.
bool calc_time_diff(const QORIM_TIME &a, const QORIM_TIME &b, int l_sign, long long *seconds_out,
                    long *microseconds_out);
void calc_time_from_sec(QORIM_TIME *t, long long seconds, long microseconds);
// Adds a TIME to a DATE giving a DATETIME; always returns false.
bool mix_date_and_time(QORIM_TIME *date, const QORIM_TIME &time);
// Fills the fields from a struct tm; time_type is left to the caller.
void localtime_to_TIME(QORIM_TIME *t, const struct tm *from);

// ---- packed and number forms -----------------------------------------------------------------

long long TIME_to_longlong_datetime_packed(const QORIM_TIME &t);
long long TIME_to_longlong_date_packed(const QORIM_TIME &t);
long long TIME_to_longlong_time_packed(const QORIM_TIME &t);
long long TIME_to_longlong_packed(const QORIM_TIME &t);
long long TIME_to_longlong_packed(const QORIM_TIME &t, enum_field_types type);

void TIME_from_longlong_datetime_packed(QORIM_TIME *t, long long p);
void TIME_from_longlong_date_packed(QORIM_TIME *t, long long p);
void TIME_from_longlong_time_packed(QORIM_TIME *t, long long p);
void TIME_from_longlong_packed(QORIM_TIME *t, enum_field_types type, long long p);

unsigned long long TIME_to_ulonglong_datetime(const QORIM_TIME &t);
unsigned long long TIME_to_ulonglong_date(const QORIM_TIME &t);
unsigned long long TIME_to_ulonglong_time(const QORIM_TIME &t);
unsigned long long TIME_to_ulonglong(const QORIM_TIME &t);
long long longlong_from_datetime_packed(enum_field_types type, long long p);
double double_from_datetime_packed(enum_field_types type, long long p);
long long year_to_longlong_datetime_packed(long year);

// ---- rounding of fractional seconds (dec 0..6; larger values are taken as 6) ----------------

bool time_add_nanoseconds_adjust_frac(QORIM_TIME *t, unsigned nanoseconds, int *warnings,
                                      bool truncate);
bool datetime_add_nanoseconds_adjust_frac(QORIM_TIME *t, unsigned nanoseconds, int *warnings,
                                          bool truncate);
bool qo_time_adjust_frac(QORIM_TIME *t, unsigned dec, bool truncate);
bool qo_datetime_adjust_frac(QORIM_TIME *t, unsigned dec, int *warnings, bool truncate);

unsigned long long TIME_to_ulonglong_time_round(const QORIM_TIME &t);
unsigned long long TIME_to_ulonglong_datetime_round(const QORIM_TIME &t, int *warnings);
int qo_time_compare(const QORIM_TIME &a, const QORIM_TIME &b);
bool qo_timeval_round(struct timeval *tv, unsigned dec);

// ---- text forms (buffers of MAX_DATE_STRING_REP_LENGTH bytes; return the length) ------------

int qo_date_to_str(const QORIM_TIME &t, char *to);
int qo_datetime_to_str(const QORIM_TIME &t, char *to, unsigned dec);
int qo_time_to_str(const QORIM_TIME &t, char *to, unsigned dec);
int qo_useconds_to_str(char *to, unsigned long useconds, unsigned dec);
int qo_TIME_to_str(const QORIM_TIME &t, char *to, unsigned dec);
int qo_timeval_to_str(const struct timeval *tv, char *to, unsigned dec);

// ---- storage forms ---------------------------------------------------------------------------

void qo_time_packed_to_binary(long long nr, unsigned char *ptr, unsigned dec);
long long qo_time_packed_from_binary(const unsigned char *ptr, unsigned dec);
void qo_datetime_packed_to_binary(long long nr, unsigned char *ptr, unsigned dec);
long long qo_datetime_packed_from_binary(const unsigned char *ptr, unsigned dec);
void qo_timestamp_to_binary(const struct timeval *tm, unsigned char *ptr, unsigned dec);
void qo_timestamp_from_binary(struct timeval *tm, const unsigned char *ptr, unsigned dec);
void qo_date_to_binary(const QORIM_TIME *t, unsigned char *ptr);

// ---- periods (YYMM or YYYYMM) ----------------------------------------------------------------

// True when the period is valid (unlike most functions here).
bool valid_period(unsigned long long period);
unsigned long long convert_period_to_month(unsigned long long period);
unsigned long long convert_month_to_period(unsigned long long month);

// ---- local time ------------------------------------------------------------------------------

// Seconds since 1970-01-01 UTC of a local date and time in the TIMESTAMP range, else 0.
long long qo_system_gmt_sec(const QORIM_TIME &t, long *timezone, bool *in_dst_time_gap);
void qo_init_time();
