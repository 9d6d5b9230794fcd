#include "hostlib/time_calc.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using qosys_qo_time::DRV_qo_packed_time_get_int_part;
using qosys_qo_time::DRV_qo_packed_time_make;
using qosys_qo_time::DRV_qo_packed_time_make_int;

const unsigned int msec_round_add[7] = {500000000, 50000000, 5000000, 500000, 50000, 5000, 0};

long qo_time_zone = 0;

namespace {

// calc_daynr(9999, 12, 31): the last day interval arithmetic may reach.
constexpr long kMaxDayNumber = 3652424L;
// The last day number get_date_from_daynr still converts (10000-03-15 in its reckoning).
constexpr long kMaxConvertibleDayNumber = 3652499L;
// calc_daynr(1970, 1, 1).
constexpr long kDaysAtTimestart = 719528L;
constexpr long long kFracMod = 1LL << 24;

// Out-of-range dec values are read as the maximum so that no table is indexed past its end.
inline unsigned clamp_dec(unsigned dec) {
  return dec > DATETIME_MAX_DECIMALS ? DATETIME_MAX_DECIMALS : dec;
}

inline unsigned long long magnitude(long long v) {
  return v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
}

inline long long apply_sign(unsigned long long v, bool neg) {
  return static_cast<long long>(neg ? 0ULL - v : v);
}

bool overflow(int *warnings) {
  if (warnings != nullptr) *warnings |= QORIM_TIME_WARN_DATETIME_OVERFLOW;
  return true;
}

// Two decimal digits; values above 99 print as "00".
inline char *write_two(char *to, unsigned long long v) {
  if (v > 99) v = 0;
  to[0] = static_cast<char>('0' + v / 10);
  to[1] = static_cast<char>('0' + v % 10);
  return to + 2;
}

// ---- big-endian and little-endian byte helpers ----
inline void store_be(unsigned char *p, unsigned long long v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    p[i] = static_cast<unsigned char>(v & 0xFF);
    v >>= 8;
  }
}
inline unsigned long long load_be(const unsigned char *p, int bytes) {
  unsigned long long v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}
// Sign-extends a big-endian field of the given width.
inline long long load_be_signed(const unsigned char *p, int bytes) {
  unsigned long long v = load_be(p, bytes);
  unsigned long long sign = 1ULL << (bytes * 8 - 1);
  return static_cast<long long>((v ^ sign)) - static_cast<long long>(sign);
}

// Seconds from the broken-down local time l to the wanted fields of t (same day or adjacent).
long long tm_field_diff_seconds(const QORIM_TIME &t, const struct tm &l) {
  long long days = static_cast<long long>(t.day) - l.tm_mday;
  if (days < -1)
    days = 1;  // the month wrapped between the two
  else if (days > 1)
    days = -1;
  return 3600LL * (days * 24 + (static_cast<long long>(t.hour) - l.tm_hour)) +
         60LL * (static_cast<long long>(t.minute) - l.tm_min) +
         (static_cast<long long>(t.second) - l.tm_sec);
}

}  // namespace

// ---- calendar --------------------------------------------------------------------------------

long calc_daynr(unsigned year, unsigned month, unsigned day) {
  if (year == 0 && month == 0) return 0;
  long y = year;  // becomes -1 for January and February of year 0
  long delsum = 365L * y + 31L * (static_cast<long>(month) - 1) + static_cast<long>(day);
  if (month <= 2)
    y--;
  else
    delsum -= (4L * month + 23) / 10;
  long temp = ((y / 100 + 1) * 3) / 4;
  return delsum + y / 4 - temp;
}

int calc_weekday(long daynr, bool sunday_first_day_of_week) {
  return static_cast<int>((daynr + 5L + (sunday_first_day_of_week ? 1L : 0L)) % 7);
}

unsigned calc_week(const QORIM_TIME &t, unsigned week_behaviour, unsigned *year) {
  long daynr = calc_daynr(t.year, t.month, t.day);
  long first_daynr = calc_daynr(t.year, 1, 1);
  const bool monday_first = (week_behaviour & WEEK_MONDAY_FIRST) != 0;
  bool week_year = (week_behaviour & WEEK_YEAR) != 0;
  const bool first_weekday = (week_behaviour & WEEK_FIRST_WEEKDAY) != 0;

  unsigned weekday = static_cast<unsigned>(calc_weekday(first_daynr, !monday_first));
  *year = t.year;

  auto late_start = [&]() {
    return (first_weekday && weekday != 0) || (!first_weekday && weekday >= 4);
  };

  if (t.month == 1 && t.day <= 7 - weekday) {
    if (!week_year && late_start()) return 0;
    week_year = true;
    (*year)--;
    unsigned days = calc_days_in_year(*year);
    first_daynr -= days;
    weekday = (weekday + 53 * 7 - days) % 7;
  }

  unsigned days;
  if (late_start())
    days = static_cast<unsigned>(daynr - (first_daynr + 7 - weekday));
  else
    days = static_cast<unsigned>(daynr - (first_daynr - weekday));

  if (week_year && days >= 52 * 7) {
    weekday = (weekday + calc_days_in_year(*year)) % 7;
    if ((!first_weekday && weekday < 4) || (first_weekday && weekday == 0)) {
      (*year)++;
      return 1;
    }
  }
  return days / 7 + 1;
}

void get_date_from_daynr(long daynr, unsigned *ret_year, unsigned *ret_month, unsigned *ret_day) {
  if (daynr < 366 || daynr > kMaxConvertibleDayNumber) {
    *ret_year = *ret_month = *ret_day = 0;
    return;
  }
  unsigned year = static_cast<unsigned>(daynr * 100 / 36525);
  unsigned temp = (((year - 1) / 100 + 1) * 3) / 4;
  unsigned day_of_year =
      static_cast<unsigned>(daynr - static_cast<long>(year) * 365L) - (year - 1) / 4 + temp;
  unsigned days_in_year;
  while (day_of_year > (days_in_year = calc_days_in_year(year))) {
    day_of_year -= days_in_year;
    year++;
  }
  unsigned leap_day = 0;
  if (days_in_year == 366 && day_of_year > 31 + 28) {
    day_of_year--;
    if (day_of_year == 31 + 28) leap_day = 1;  // it was 29 February
  }
  unsigned month = 1;
  while (month < 12 && day_of_year > days_in_month[month - 1]) {
    day_of_year -= days_in_month[month - 1];
    month++;
  }
  *ret_year = year;
  *ret_month = month;
  *ret_day = day_of_year + leap_day;
}

unsigned year_2000_handling(unsigned year) {
  return year < YY_PART_YEAR ? year + 2000 : year + 1900;
}

// ---- arithmetic ------------------------------------------------------------------------------

bool date_add_interval(QORIM_TIME *t, interval_type type, Interval interval, int *warnings) {
  const long long sign = interval.neg ? -1 : 1;
  t->neg = false;

  switch (type) {
    case INTERVAL_YEAR: {
      if (interval.year > 10000) return overflow(warnings);
      long long year =
          static_cast<long long>(t->year) + sign * static_cast<long long>(interval.year);
      if (year < 0 || year >= 10000) return overflow(warnings);
      t->year = static_cast<unsigned>(year);
      if (t->month == 2 && t->day == 29 && calc_days_in_year(t->year) != 366) t->day = 28;
      return false;
    }
    case INTERVAL_QUARTER:
    case INTERVAL_MONTH:
    case INTERVAL_YEAR_MONTH: {
      if (interval.month > 2147483646ULL || interval.year > 357913940ULL) return overflow(warnings);
      long long period =
          (static_cast<long long>(t->year) + sign * static_cast<long long>(interval.year)) * 12 +
          static_cast<long long>(t->month) - 1 + sign * static_cast<long long>(interval.month);
      if (period < 0 || period >= 120000LL) return overflow(warnings);
      t->year = static_cast<unsigned>(period / 12);
      t->month = static_cast<unsigned>(period % 12) + 1;
      if (t->day > days_in_month[t->month - 1]) {
        t->day = days_in_month[t->month - 1];
        if (t->month == 2 && calc_days_in_year(t->year) == 366) t->day++;
      }
      return false;
    }
    case INTERVAL_WEEK:
    case INTERVAL_DAY: {
      long daynr = calc_daynr(t->year, t->month, t->day);
      long n;
      if (interval.neg) {
        if (interval.day > static_cast<unsigned long long>(daynr)) return overflow(warnings);
        n = daynr - static_cast<long>(interval.day);
      } else {
        if (interval.day > static_cast<unsigned long long>(kMaxDayNumber))
          return overflow(warnings);
        n = daynr + static_cast<long>(interval.day);
        if (n > kMaxDayNumber) return overflow(warnings);
      }
      get_date_from_daynr(n, &t->year, &t->month, &t->day);
      return false;
    }
    default:
      break;
  }

  if (static_cast<int>(type) < 0 || type >= INTERVAL_LAST) {
    fprintf(stderr, "Unexpected interval type: %u\n", static_cast<unsigned>(type));
    return true;
  }

  // Hours to microseconds, alone or with days.
  t->time_type = QORIM_TIMESTAMP_DATETIME;
  if (interval.day > 3652424ULL || interval.hour > 87658176ULL || interval.minute > 5259490560ULL ||
      interval.second > 315569433600ULL)
    return overflow(warnings);

  // Split the microseconds first so that no magnitude overflows a signed product.
  long long iv_whole = static_cast<long long>(interval.second_part / 1000000ULL);
  long long iv_frac = static_cast<long long>(interval.second_part % 1000000ULL);
  long long us = static_cast<long long>(t->second_part % 1000000ULL) + sign * iv_frac;
  long long extra = static_cast<long long>(t->second_part / 1000000ULL) + sign * iv_whole;
  extra += us / 1000000;
  us -= (us / 1000000) * 1000000;

  long long sec = (static_cast<long long>(t->day) - 1) * 86400LL +
                  static_cast<long long>(t->hour) * 3600LL +
                  static_cast<long long>(t->minute) * 60LL + static_cast<long long>(t->second) +
                  sign * (static_cast<long long>(interval.day) * 86400LL +
                          static_cast<long long>(interval.hour) * 3600LL +
                          static_cast<long long>(interval.minute) * 60LL +
                          static_cast<long long>(interval.second)) +
                  extra;
  if (us < 0) {
    us += 1000000;
    sec--;
  }
  long long days = sec / 86400LL;
  sec -= days * 86400LL;
  if (sec < 0) {
    sec += 86400LL;
    days--;
  }
  t->second_part = static_cast<unsigned long long>(us);
  t->second = static_cast<unsigned>(sec % 60);
  t->minute = static_cast<unsigned>(sec / 60 % 60);
  t->hour = static_cast<unsigned>(sec / 3600);
  long long n = calc_daynr(t->year, t->month, 1) + days;
  if (n < 0 || n > kMaxDayNumber) return overflow(warnings);
  get_date_from_daynr(static_cast<long>(n), &t->year, &t->month, &t->day);
  return false;
}

bool calc_time_diff(const QORIM_TIME &a, const QORIM_TIME &b, int l_sign, long long *seconds_out,
                    long *microseconds_out) {
  // In 128 bits: a value's fields may hold anything 32 bits do (a year of 4294967295 is some
  // 1.6e12 days, 1.4e23 microseconds), and the difference of two still fits.
  typedef __int128 wide;
  wide days;
  if (a.time_type == QORIM_TIMESTAMP_TIME) {
    days = static_cast<wide>(a.day) - l_sign * static_cast<wide>(b.day);
  } else {
    days = calc_daynr(a.year, a.month, a.day);
    if (b.time_type == QORIM_TIMESTAMP_TIME)
      days -= l_sign * static_cast<wide>(b.day);
    else
      days -= l_sign * static_cast<wide>(calc_daynr(b.year, b.month, b.day));
  }
  const wide a_secs =
      static_cast<wide>(a.hour) * 3600 + static_cast<wide>(a.minute) * 60 + a.second;
  const wide b_secs =
      static_cast<wide>(b.hour) * 3600 + static_cast<wide>(b.minute) * 60 + b.second;
  const wide us = (days * 86400 + a_secs - l_sign * b_secs) * 1000000 +
                  static_cast<wide>(a.second_part) - l_sign * static_cast<wide>(b.second_part);
  const unsigned __int128 mag =
      us < 0 ? static_cast<unsigned __int128>(-us) : static_cast<unsigned __int128>(us);
  const unsigned __int128 secs = mag / 1000000;
  // Under 2^58 seconds for any fields; kept inside the result's range all the same.
  *seconds_out =
      secs > static_cast<unsigned __int128>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(secs);
  *microseconds_out = static_cast<long>(mag % 1000000);
  return us < 0;
}

void calc_time_from_sec(QORIM_TIME *t, long long seconds, long microseconds) {
  t->time_type = QORIM_TIMESTAMP_TIME;
  t->year = t->month = t->day = 0;
  t->hour = static_cast<unsigned>(seconds / 3600);
  t->minute = static_cast<unsigned>(seconds % 3600 / 60);
  t->second = static_cast<unsigned>(seconds % 60);
  t->second_part = static_cast<unsigned long long>(microseconds);
}

bool mix_date_and_time(QORIM_TIME *date, const QORIM_TIME &time) {
  if (!time.neg && time.hour < 24) {
    date->hour = time.hour;
    date->minute = time.minute;
    date->second = time.second;
    date->second_part = time.second_part;
  } else {
    long long seconds;
    long useconds;
    date->neg = calc_time_diff(*date, time, time.neg ? 1 : -1, &seconds, &useconds);
    long days = static_cast<long>(seconds / 86400LL);
    calc_time_from_sec(date, seconds % 86400LL, useconds);
    get_date_from_daynr(days, &date->year, &date->month, &date->day);
  }
  date->time_type = QORIM_TIMESTAMP_DATETIME;
  return false;
}

void localtime_to_TIME(QORIM_TIME *t, const struct tm *from) {
  t->neg = false;
  t->second_part = 0;
  t->time_zone_displacement = 0;
  t->year = static_cast<unsigned>((from->tm_year + 1900) % 10000);
  t->month = static_cast<unsigned>(from->tm_mon + 1);
  t->day = static_cast<unsigned>(from->tm_mday);
  t->hour = static_cast<unsigned>(from->tm_hour);
  t->minute = static_cast<unsigned>(from->tm_min);
  t->second = static_cast<unsigned>(from->tm_sec);
}

// ---- packed and number forms -----------------------------------------------------------------

long long TIME_to_longlong_datetime_packed(const QORIM_TIME &t) {
  unsigned long long ymd = ((static_cast<unsigned long long>(t.year) * 13 + t.month) << 5) | t.day;
  unsigned long long hms = (static_cast<unsigned long long>(t.hour) << 12) |
                           (static_cast<unsigned long long>(t.minute) << 6) | t.second;
  unsigned long long v = (((ymd << 17) | hms) << 24) + t.second_part;
  return apply_sign(v, t.neg);
}

long long TIME_to_longlong_date_packed(const QORIM_TIME &t) {
  unsigned long long ymd = ((static_cast<unsigned long long>(t.year) * 13 + t.month) << 5) | t.day;
  return apply_sign((ymd << 17) << 24, t.neg);
}

long long TIME_to_longlong_time_packed(const QORIM_TIME &t) {
  unsigned long long hours = t.hour;
  if (t.month == 0) hours += static_cast<unsigned long long>(t.day) * 24;  // days fold into hours
  unsigned long long hms =
      (hours << 12) | (static_cast<unsigned long long>(t.minute) << 6) | t.second;
  return apply_sign((hms << 24) + t.second_part, t.neg);
}

long long TIME_to_longlong_packed(const QORIM_TIME &t) {
  switch (t.time_type) {
    case QORIM_TIMESTAMP_DATE:
      return TIME_to_longlong_date_packed(t);
    case QORIM_TIMESTAMP_DATETIME:
    case QORIM_TIMESTAMP_DATETIME_TZ:
      return TIME_to_longlong_datetime_packed(t);
    case QORIM_TIMESTAMP_TIME:
      return TIME_to_longlong_time_packed(t);
    default:
      return 0;
  }
}

long long TIME_to_longlong_packed(const QORIM_TIME &t, enum_field_types type) {
  switch (type) {
    case QORIM_TYPE_TIMESTAMP:
    case QORIM_TYPE_DATETIME:
      return TIME_to_longlong_datetime_packed(t);
    case QORIM_TYPE_DATE:
      return TIME_to_longlong_date_packed(t);
    case QORIM_TYPE_TIME:
      return TIME_to_longlong_time_packed(t);
    default:
      return TIME_to_longlong_packed(t);
  }
}

void TIME_from_longlong_datetime_packed(QORIM_TIME *t, long long p) {
  t->neg = p < 0;
  unsigned long long v = magnitude(p);
  t->second_part = v % kFracMod;
  unsigned long long ymdhms = v >> 24;
  unsigned long long ymd = ymdhms >> 17;
  unsigned long long ym = ymd >> 5;
  unsigned long long hms = ymdhms % (1ULL << 17);
  t->day = static_cast<unsigned>(ymd % (1ULL << 5));
  t->month = static_cast<unsigned>(ym % 13);
  t->year = static_cast<unsigned>(ym / 13);
  t->second = static_cast<unsigned>(hms % (1ULL << 6));
  t->minute = static_cast<unsigned>((hms >> 6) % (1ULL << 6));
  t->hour = static_cast<unsigned>(hms >> 12);
  t->time_type = QORIM_TIMESTAMP_DATETIME;
  t->time_zone_displacement = 0;
}

void TIME_from_longlong_date_packed(QORIM_TIME *t, long long p) {
  TIME_from_longlong_datetime_packed(t, p);
  t->time_type = QORIM_TIMESTAMP_DATE;
}

void TIME_from_longlong_time_packed(QORIM_TIME *t, long long p) {
  t->neg = p < 0;
  unsigned long long v = magnitude(p);
  unsigned long long hms = v >> 24;
  t->year = t->month = t->day = 0;
  t->hour = static_cast<unsigned>((hms >> 12) % (1ULL << 10));
  t->minute = static_cast<unsigned>((hms >> 6) % (1ULL << 6));
  t->second = static_cast<unsigned>(hms % (1ULL << 6));
  t->second_part = v % kFracMod;
  t->time_type = QORIM_TIMESTAMP_TIME;
  t->time_zone_displacement = 0;
}

void TIME_from_longlong_packed(QORIM_TIME *t, enum_field_types type, long long p) {
  switch (type) {
    case QORIM_TYPE_TIME:
      TIME_from_longlong_time_packed(t, p);
      break;
    case QORIM_TYPE_DATE:
      TIME_from_longlong_date_packed(t, p);
      break;
    case QORIM_TYPE_DATETIME:
    case QORIM_TYPE_TIMESTAMP:
      TIME_from_longlong_datetime_packed(t, p);
      break;
    default:
      set_zero_time(t, QORIM_TIMESTAMP_ERROR);
      break;
  }
}

unsigned long long TIME_to_ulonglong_date(const QORIM_TIME &t) {
  return static_cast<unsigned long long>(t.year) * 10000ULL + t.month * 100ULL + t.day;
}

unsigned long long TIME_to_ulonglong_time(const QORIM_TIME &t) {
  return static_cast<unsigned long long>(t.hour) * 10000ULL + t.minute * 100ULL + t.second;
}

unsigned long long TIME_to_ulonglong_datetime(const QORIM_TIME &t) {
  return TIME_to_ulonglong_date(t) * 1000000ULL + TIME_to_ulonglong_time(t);
}

unsigned long long TIME_to_ulonglong(const QORIM_TIME &t) {
  switch (t.time_type) {
    case QORIM_TIMESTAMP_DATE:
      return TIME_to_ulonglong_date(t);
    case QORIM_TIMESTAMP_DATETIME:
      return TIME_to_ulonglong_datetime(t);
    case QORIM_TIMESTAMP_TIME:
      return TIME_to_ulonglong_time(t);
    default:
      return 0;
  }
}

long long longlong_from_datetime_packed(enum_field_types type, long long p) {
  QORIM_TIME t;
  switch (type) {
    case QORIM_TYPE_TIME:
      TIME_from_longlong_time_packed(&t, p);
      return static_cast<long long>(TIME_to_ulonglong_time(t));
    case QORIM_TYPE_DATE:
      TIME_from_longlong_date_packed(&t, p);
      return static_cast<long long>(TIME_to_ulonglong_date(t));
    case QORIM_TYPE_DATETIME:
    case QORIM_TYPE_TIMESTAMP:
      TIME_from_longlong_datetime_packed(&t, p);
      return static_cast<long long>(TIME_to_ulonglong_datetime(t));
    default:
      return 0;
  }
}

double double_from_datetime_packed(enum_field_types type, long long p) {
  long long result = longlong_from_datetime_packed(type, p);
  return static_cast<double>(result) + static_cast<double>(p % kFracMod) / 1000000.0;
}

long long year_to_longlong_datetime_packed(long year) {
  return static_cast<long long>((static_cast<unsigned long long>(year) * 13ULL) << 46);
}

// ---- rounding of fractional seconds ----------------------------------------------------------

bool time_add_nanoseconds_adjust_frac(QORIM_TIME *t, unsigned nanoseconds, int *warnings,
                                      bool truncate) {
  int local = 0;
  int *w = warnings != nullptr ? warnings : &local;
  if (truncate) {
    if (t->second_part == 0) t->second_part = nanoseconds / 1000;
    adjust_time_range(t, w);
    return false;
  }
  if (nanoseconds < 500) return false;
  unsigned long long us = t->second_part + (nanoseconds + 500) / 1000;
  if (us < 1000000) {
    t->second_part = us;
  } else {
    t->second_part = us % 1000000;
    if (t->second < 59) {
      t->second++;
    } else {
      t->second = 0;
      if (t->minute < 59) {
        t->minute++;
      } else {
        t->minute = 0;
        t->hour++;
      }
    }
  }
  adjust_time_range(t, w);
  return false;
}

bool datetime_add_nanoseconds_adjust_frac(QORIM_TIME *t, unsigned nanoseconds, int *warnings,
                                          bool truncate) {
  if (truncate) {
    if (t->second_part == 0) t->second_part = nanoseconds / 1000;
    return false;
  }
  if (nanoseconds < 500) return false;
  unsigned long long us = t->second_part + (nanoseconds + 500) / 1000;
  if (us < 1000000) {
    t->second_part = us;
    return false;
  }
  t->second_part = us % 1000000;
  int was_cut = 0;
  const bool not_zero_date = t->year != 0 || t->month != 0 || t->day != 0;
  if (check_date(*t, not_zero_date, TIME_NO_ZERO_IN_DATE | TIME_NO_ZERO_DATE, &was_cut)) {
    if (warnings != nullptr) *warnings = was_cut;
    return true;
  }
  Interval one_second{};
  one_second.second = 1;
  if (date_add_interval(t, INTERVAL_SECOND, one_second, warnings)) {
    if (warnings != nullptr) *warnings |= QORIM_TIME_WARN_OUT_OF_RANGE;
    return true;
  }
  return false;
}

bool qo_time_adjust_frac(QORIM_TIME *t, unsigned dec, bool truncate) {
  dec = clamp_dec(dec);
  int warnings = 0;  // a clamp to the TIME range is not reported to the caller
  time_add_nanoseconds_adjust_frac(t, msec_round_add[dec], &warnings, truncate);
  t->second_part -= t->second_part % log_10_int[DATETIME_MAX_DECIMALS - dec];
  return false;
}

bool qo_datetime_adjust_frac(QORIM_TIME *t, unsigned dec, int *warnings, bool truncate) {
  dec = clamp_dec(dec);
  bool rc = datetime_add_nanoseconds_adjust_frac(t, msec_round_add[dec], warnings, truncate);
  t->second_part -= t->second_part % log_10_int[DATETIME_MAX_DECIMALS - dec];
  return rc;
}

unsigned long long TIME_to_ulonglong_time_round(const QORIM_TIME &t) {
  if (t.second < 59) return TIME_to_ulonglong_time(t) + (t.second_part >= 500000 ? 1 : 0);
  QORIM_TIME copy = t;
  qo_time_adjust_frac(&copy, 0, false);
  return TIME_to_ulonglong_time(copy);
}

unsigned long long TIME_to_ulonglong_datetime_round(const QORIM_TIME &t, int *warnings) {
  if (t.second < 59) return TIME_to_ulonglong_datetime(t) + (t.second_part >= 500000 ? 1 : 0);
  QORIM_TIME copy = t;
  qo_datetime_adjust_frac(&copy, 0, warnings, false);
  return TIME_to_ulonglong_datetime(copy);
}

int qo_time_compare(const QORIM_TIME &a, const QORIM_TIME &b) {
  unsigned long long a_t = TIME_to_ulonglong_datetime(a);
  unsigned long long b_t = TIME_to_ulonglong_datetime(b);
  if (a_t != b_t) return a_t < b_t ? -1 : 1;
  if (a.second_part != b.second_part) return a.second_part < b.second_part ? -1 : 1;
  return 0;
}

bool qo_timeval_round(struct timeval *tv, unsigned dec) {
  dec = clamp_dec(dec);
  tv->tv_usec += (msec_round_add[dec] + 500) / 1000;
  if (tv->tv_usec >= 1000000) {
    tv->tv_usec = 0;
    if (tv->tv_sec > 2147483646) {
      tv->tv_sec = 2147483647;
      return true;
    }
    tv->tv_sec++;
  }
  tv->tv_usec -= tv->tv_usec % static_cast<long long>(log_10_int[DATETIME_MAX_DECIMALS - dec]);
  return false;
}

// ---- text forms ------------------------------------------------------------------------------

int qo_useconds_to_str(char *to, unsigned long useconds, unsigned dec) {
  dec = clamp_dec(dec);
  unsigned long long v = useconds / log_10_int[DATETIME_MAX_DECIMALS - dec];
  to[0] = '.';
  // Exactly dec digits, filled from the right; larger values keep their low digits.
  for (unsigned i = dec; i > 0; --i) {
    to[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  to[dec + 1] = '\0';
  return static_cast<int>(dec + 1);
}

int qo_date_to_str(const QORIM_TIME &t, char *to) {
  char *p = write_two(to, t.year / 100);
  p = write_two(p, t.year % 100);
  *p++ = '-';
  p = write_two(p, t.month);
  *p++ = '-';
  p = write_two(p, t.day);
  *p = '\0';
  return static_cast<int>(p - to);
}

static char *write_hms(char *p, const QORIM_TIME &t) {
  p = write_two(p, t.minute);
  *p++ = ':';
  return write_two(p, t.second);
}

int qo_datetime_to_str(const QORIM_TIME &t, char *to, unsigned dec) {
  int len = qo_date_to_str(t, to);
  char *p = to + len;
  *p++ = ' ';
  p = write_two(p, t.hour);
  *p++ = ':';
  p = write_hms(p, t);
  *p = '\0';
  len = static_cast<int>(p - to);
  if (dec > 0) len += qo_useconds_to_str(to + len, static_cast<unsigned long>(t.second_part), dec);
  if (t.time_type == QORIM_TIMESTAMP_DATETIME_TZ) {
    // The sign is written by hand so that offsets between -1 h and 0 keep theirs.
    const int disp = t.time_zone_displacement;
    const long long abs_disp = disp < 0 ? -static_cast<long long>(disp) : disp;
    const int n =
        snprintf(to + len, static_cast<size_t>(MAX_DATE_STRING_REP_LENGTH - len), "%c%02lld:%02lld",
                 disp < 0 ? '-' : '+', abs_disp / 3600, abs_disp / 60 % 60);
    if (n > 0) {
      const int room = MAX_DATE_STRING_REP_LENGTH - 1 - len;
      len += n < room ? n : room;
    }
  }
  return len;
}

int qo_time_to_str(const QORIM_TIME &t, char *to, unsigned dec) {
  char *p = to;
  if (t.neg) *p++ = '-';
  p += snprintf(p, 12, "%02u", t.hour);
  *p++ = ':';
  p = write_hms(p, t);
  *p = '\0';
  int len = static_cast<int>(p - to);
  if (dec > 0) len += qo_useconds_to_str(to + len, static_cast<unsigned long>(t.second_part), dec);
  return len;
}

int qo_TIME_to_str(const QORIM_TIME &t, char *to, unsigned dec) {
  switch (t.time_type) {
    case QORIM_TIMESTAMP_DATE:
      return qo_date_to_str(t, to);
    case QORIM_TIMESTAMP_DATETIME:
    case QORIM_TIMESTAMP_DATETIME_TZ:
      return qo_datetime_to_str(t, to, dec);
    case QORIM_TIMESTAMP_TIME:
      return qo_time_to_str(t, to, dec);
    default:
      to[0] = '\0';
      return 0;
  }
}

int qo_timeval_to_str(const struct timeval *tv, char *to, unsigned dec) {
  int len = snprintf(to, 12, "%d", static_cast<int>(tv->tv_sec));
  if (len < 0) len = 0;
  if (len > 11) len = 11;
  if (dec > 0) len += qo_useconds_to_str(to + len, static_cast<unsigned long>(tv->tv_usec), dec);
  return len;
}

// ---- storage forms ---------------------------------------------------------------------------

void qo_time_packed_to_binary(long long nr, unsigned char *ptr, unsigned dec) {
  dec = clamp_dec(dec);
  const long long int_part = DRV_qo_packed_time_get_int_part(nr);
  const long long frac = nr % kFracMod;  // carries the sign of nr
  if (dec >= 5) {
    store_be(ptr, static_cast<unsigned long long>(nr + 0x800000000000LL), 6);
    return;
  }
  store_be(ptr, static_cast<unsigned long long>(int_part + 0x800000LL), 3);
  if (dec >= 3)
    store_be(ptr + 3, static_cast<unsigned long long>(frac / 100), 2);
  else if (dec >= 1)
    ptr[3] = static_cast<unsigned char>(static_cast<unsigned long long>(frac / 10000) & 0xFF);
}

long long qo_time_packed_from_binary(const unsigned char *ptr, unsigned dec) {
  dec = clamp_dec(dec);
  if (dec >= 5) return static_cast<long long>(load_be(ptr, 6)) - 0x800000000000LL;
  long long int_part = static_cast<long long>(load_be(ptr, 3)) - 0x800000LL;
  if (dec == 0) return DRV_qo_packed_time_make_int(int_part);
  long long frac;
  if (dec <= 2) {
    frac = ptr[3];
    if (int_part < 0 && frac != 0) {
      // A negative value with a fraction: the integer part was rounded toward minus infinity.
      int_part++;
      frac -= 0x100;
    }
    return DRV_qo_packed_time_make(int_part, frac * 10000);
  }
  frac = static_cast<long long>(load_be(ptr + 3, 2));
  if (int_part < 0 && frac != 0) {
    int_part++;
    frac -= 0x10000;
  }
  return DRV_qo_packed_time_make(int_part, frac * 100);
}

void qo_datetime_packed_to_binary(long long nr, unsigned char *ptr, unsigned dec) {
  dec = clamp_dec(dec);
  const long long int_part = DRV_qo_packed_time_get_int_part(nr);
  const long long frac = nr % kFracMod;
  store_be(ptr, static_cast<unsigned long long>(int_part + 0x8000000000LL), 5);
  if (dec >= 5)
    store_be(ptr + 5, static_cast<unsigned long long>(frac), 3);
  else if (dec >= 3)
    store_be(ptr + 5, static_cast<unsigned long long>(frac / 100), 2);
  else if (dec >= 1)
    store_be(ptr + 5, static_cast<unsigned long long>(frac / 10000), 1);
}

long long qo_datetime_packed_from_binary(const unsigned char *ptr, unsigned dec) {
  dec = clamp_dec(dec);
  const long long int_part = static_cast<long long>(load_be(ptr, 5)) - 0x8000000000LL;
  long long frac = 0;
  if (dec >= 5)
    frac = load_be_signed(ptr + 5, 3);
  else if (dec >= 3)
    frac = load_be_signed(ptr + 5, 2) * 100;
  else if (dec >= 1)
    frac = load_be_signed(ptr + 5, 1) * 10000;
  return DRV_qo_packed_time_make(int_part, frac);
}

void qo_timestamp_to_binary(const struct timeval *tm, unsigned char *ptr, unsigned dec) {
  dec = clamp_dec(dec);
  store_be(ptr, static_cast<unsigned long long>(tm->tv_sec), 4);
  const unsigned long long usec = static_cast<unsigned long long>(tm->tv_usec);
  if (dec >= 5)
    store_be(ptr + 4, usec, 3);
  else if (dec >= 3)
    store_be(ptr + 4, usec / 100, 2);
  else if (dec >= 1)
    store_be(ptr + 4, usec / 10000, 1);
}

void qo_timestamp_from_binary(struct timeval *tm, const unsigned char *ptr, unsigned dec) {
  dec = clamp_dec(dec);
  tm->tv_sec = static_cast<time_t>(load_be(ptr, 4));
  if (dec >= 5)
    tm->tv_usec = static_cast<suseconds_t>(load_be(ptr + 4, 3));
  else if (dec >= 3)
    tm->tv_usec = static_cast<suseconds_t>(load_be(ptr + 4, 2) * 100);
  else if (dec >= 1)
    tm->tv_usec = static_cast<suseconds_t>(load_be(ptr + 4, 1) * 10000);
  else
    tm->tv_usec = 0;
}

void qo_date_to_binary(const QORIM_TIME *t, unsigned char *ptr) {
  unsigned long long v = t->day + t->month * 32ULL + t->year * 512ULL;
  ptr[0] = static_cast<unsigned char>(v & 0xFF);
  ptr[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
  ptr[2] = static_cast<unsigned char>((v >> 16) & 0xFF);
}

// ---- periods ---------------------------------------------------------------------------------

bool valid_period(unsigned long long period) {
  return period > 0 && period % 100 >= 1 && period % 100 <= 12;
}

unsigned long long convert_period_to_month(unsigned long long period) {
  if (period == 0) return 0;
  unsigned long long year = period / 100;
  if (period < 7000)
    year += 2000;
  else if (period < 10000)
    year += 1900;
  return year * 12 + period % 100 - 1;
}

unsigned long long convert_month_to_period(unsigned long long month) {
  if (month == 0) return 0;
  unsigned long long year = month / 12;
  if (month < 840)
    year += 2000;
  else if (month < 1200)
    year += 1900;
  return year * 100 + month % 12 + 1;
}

// ---- local time ------------------------------------------------------------------------------

long long qo_system_gmt_sec(const QORIM_TIME &src, long *timezone, bool *in_dst_time_gap) {
  QORIM_TIME t = src;
  // Only the range a 32-bit TIMESTAMP can hold in any time zone.
  if (t.year < 1969 || t.year > 2038 || (t.year == 1969 && (t.month < 12 || t.day < 31)) ||
      (t.year == 2038 && (t.month > 1 || t.day > 19)))
    return 0;

  // Near the top of the range the platform conversion may overflow; work two days earlier.
  int shift = 0;
  if (t.year == 2038 && t.month == 1 && t.day > 4) {
    t.day -= 2;
    shift = 2;
  }

  // A first guess one hour early, corrected below with the platform's local time.
  time_t tmp =
      static_cast<time_t>((calc_daynr(t.year, t.month, t.day) - kDaysAtTimestart) * 86400L +
                          static_cast<long>(t.hour) * 3600L + static_cast<long>(t.minute) * 60L +
                          static_cast<long>(t.second) + qo_time_zone - 3600);
  long current_timezone = qo_time_zone;
  struct tm l_time;
  localtime_r(&tmp, &l_time);
  unsigned loop;
  for (loop = 0; loop < 2 && (t.hour != static_cast<unsigned>(l_time.tm_hour) ||
                              t.minute != static_cast<unsigned>(l_time.tm_min) ||
                              t.second != static_cast<unsigned>(l_time.tm_sec));
       loop++) {
    long diff = static_cast<long>(tm_field_diff_seconds(t, l_time));
    current_timezone += diff + 3600;  // undo the hour of the first guess
    tmp += static_cast<time_t>(diff);
    localtime_r(&tmp, &l_time);
  }
  // Still off after two corrections: the local time does not exist (a daylight-saving gap).
  if (loop == 2 && t.hour != static_cast<unsigned>(l_time.tm_hour)) {
    const long long diff = tm_field_diff_seconds(t, l_time);
    const long long into_hour = static_cast<long long>(t.minute) * 60 + t.second;
    if (diff == 3600)
      tmp += static_cast<time_t>(3600 - into_hour);  // to the start of the next hour
    else if (diff == -3600)
      tmp -= static_cast<time_t>(into_hour);  // to the start of this hour
    *in_dst_time_gap = true;
  }
  *timezone = current_timezone;
  tmp += static_cast<time_t>(shift) * 86400;
  if (tmp < 1 || tmp > 2147483647) return 0;
  return static_cast<long long>(tmp);
}

void qo_init_time() {
  time_t now = time(nullptr);
  struct tm gm;
  gmtime_r(&now, &gm);
  QORIM_TIME t;
  set_zero_time(&t, QORIM_TIMESTAMP_DATETIME);
  localtime_to_TIME(&t, &gm);
  qo_time_zone = 3600;  // cancels the hour of qo_system_gmt_sec's first guess
  long zone = qo_time_zone;
  bool in_gap = false;
  qo_system_gmt_sec(t, &zone, &in_gap);
  qo_time_zone = zone;
}
