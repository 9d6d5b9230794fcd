#include "types/date_arith.h"

#include <sys/time.h>

#include <atomic>
#include <climits>
#include <ctime>

#include "base/assertions.h"

namespace {

// The process-wide clock reading of set_time.
std::atomic<sb8> start_time_sec{0};
std::atomic<sb8> start_time_usec{0};
std::atomic<sb8> start_utime{0};
// A fixed start time would replace the clock; this program never sets one.
const sb8 user_time = 0;

constexpr sb8 kUsecPerSec = 1000000;

// Reads the clock into the shared start time and returns this caller's own copy of the reading,
// so concurrent callers never mix two readings.
timeval read_start_time() {
  timeval now;
  gettimeofday(&now, nullptr);
  start_utime.store(static_cast<sb8>(now.tv_sec) * kUsecPerSec + now.tv_usec,
                    std::memory_order_relaxed);
  timeval start = now;
  if (user_time != 0) {
    start.tv_sec = static_cast<time_t>(user_time);
    start.tv_usec = 0;
  }
  start_time_sec.store(start.tv_sec, std::memory_order_relaxed);
  start_time_usec.store(start.tv_usec, std::memory_order_relaxed);
  return start;
}

// The current local date at 00:00:00, type DATE.
void current_local_date(QORIM_TIME *lt) {
  const timeval start = read_start_time();
  gmt_sec_to_TIME(lt, start.tv_sec);
  lt->hour = lt->minute = lt->second = 0;
  lt->second_part = 0;
  lt->time_type = QORIM_TIMESTAMP_DATE;
}

void unpack_datetime(QORIM_TIME *lt, sb8 v) {
  set_zero_time(lt, QORIM_TIMESTAMP_DATETIME);
  TIME_from_longlong_datetime_packed(lt, v);
}

void unpack_time(QORIM_TIME *lt, sb8 v) {
  set_zero_time(lt, QORIM_TIMESTAMP_TIME);
  TIME_from_longlong_time_packed(lt, v);
}

// A DATE at 00:00:00.000000 as a DATETIME.
void date_as_datetime(QORIM_TIME *lt, vxlodl_date_sb4 date) {
  set_zero_time(lt, QORIM_TIMESTAMP_DATETIME);
  FromVexalDate(lt, date);
  lt->time_type = QORIM_TIMESTAMP_DATETIME;
}

bool no_date(const QORIM_TIME &t) {
  return t.year == 0 && t.month == 0 && t.day == 0;
}

vxlodl_date_sb4 pack_date(const QORIM_TIME &t) {
  vxlodl_date_sb4 d;
  vxlotp_set_date_nt(&d, static_cast<sb2>(t.year), static_cast<ub1>(t.month),
                     static_cast<ub1>(t.day));
  return d;
}

// The interval of `value` units: value <= 0 subtracts -value units.
Interval make_interval(ub4 intrvl, sb8 value) {
  Interval iv{};
  iv.neg = value <= 0;
  const ub8 magnitude = value <= 0 ? ub8{0} - static_cast<ub8>(value) : static_cast<ub8>(value);
  UpdateIntervalValue(&iv, intrvl, magnitude);
  return iv;
}

// Multiplies without wrapping: an amount too large for the field stays too large, so the host
// library still refuses it instead of seeing a small wrapped value.
ub8 saturating_mul(ub8 value, ub8 factor) {
  return value > ULLONG_MAX / factor ? ULLONG_MAX : value * factor;
}

ub4 weekday_of(const QORIM_TIME &t, ub4 mode) {
  return static_cast<ub4>(calc_weekday(calc_daynr(t.year, t.month, t.day), mode != 0)) + mode;
}

}  // namespace

// ---- supporting functions --------------------------------------------------------------------

void FromVexalDate(QORIM_TIME *ltime, vxlodl_date_sb4 date) {
  ltime->year = static_cast<unsigned>(vxlotp_date_nt_getyear(&date));
  ltime->month = vxlotp_date_nt_getmonth(&date);
  ltime->day = vxlotp_date_nt_getday(&date);
  ltime->time_type = QORIM_TIMESTAMP_DATE;
}

void C_mix_date_and_time(QORIM_TIME *ltime, const vxlodl_time_sb8 *time1, ub8 cur_ts) {
  unpack_datetime(ltime, static_cast<sb8>(cur_ts));
  ltime->hour = ltime->minute = ltime->second = 0;
  ltime->second_part = 0;
  ltime->time_type = QORIM_TIMESTAMP_DATE;
  QORIM_TIME t;
  unpack_time(&t, *time1);
  mix_date_and_time(ltime, t);
}

vxlodl_date_sb4 C_get_date_for_time(const vxlodl_time_sb8 *time1, ub8 cur_ts) {
  QORIM_TIME lt;
  C_mix_date_and_time(&lt, time1, cur_ts);
  return pack_date(lt);
}

void set_time() {
  read_start_time();
}

sb8 query_start_in_secs() {
  return start_time_sec.load(std::memory_order_relaxed);
}

void gmt_sec_to_TIME(QORIM_TIME *tmp, time_t t) {
  struct tm tm_buf;
  localtime_r(&t, &tm_buf);
  localtime_to_TIME(tmp, &tm_buf);
  tmp->time_type = QORIM_TIMESTAMP_DATETIME;
  if (tmp->second > 59) tmp->second = 59;  // a leap second
}

ub4 week_mode(ub4 mode) {
  ub4 behaviour = mode & 7;
  if (!(behaviour & WEEK_MONDAY_FIRST)) behaviour ^= WEEK_FIRST_WEEKDAY;
  return behaviour;
}

void UpdateIntervalValue(Interval *interval, ub4 type, ub8 value) {
  switch (type) {
    case INTERVAL_YEAR:
      interval->year = value;
      break;
    case INTERVAL_QUARTER:
      interval->month = saturating_mul(value, 3);
      break;
    case INTERVAL_MONTH:
      interval->month = value;
      break;
    case INTERVAL_WEEK:
      interval->day = saturating_mul(value, 7);
      break;
    case INTERVAL_DAY:
      interval->day = value;
      break;
    case INTERVAL_HOUR:
      interval->hour = value;
      break;
    case INTERVAL_MINUTE:
      interval->minute = value;
      break;
    case INTERVAL_SECOND:
      interval->second = value;
      break;
    case INTERVAL_MICROSECOND:
      interval->second_part = value;
      break;
    default:
      VXL_UNREACHABLE();
  }
}

bool seconds_to_time(lldiv_t seconds, QORIM_TIME *ltime) {
  set_zero_time(ltime, QORIM_TIMESTAMP_TIME);
  if (seconds.quot < 0 || seconds.rem < 0) {
    ltime->neg = true;
    // Callers keep quot far from LLONG_MIN; the magnitude is taken without overflow anyway.
    seconds.quot = seconds.quot == LLONG_MIN ? LLONG_MAX : -seconds.quot;
    seconds.rem = -seconds.rem;
  }
  if (seconds.quot > TIME_MAX_VALUE_SECONDS) {
    set_max_hhmmss(ltime);
    return true;
  }
  ltime->hour = static_cast<unsigned>(seconds.quot / 3600);
  const unsigned rest = static_cast<unsigned>(seconds.quot % 3600);
  ltime->minute = rest / 60;
  ltime->second = rest % 60;
  int warning = 0;
  time_add_nanoseconds_adjust_frac(ltime, static_cast<unsigned>(seconds.rem), &warning, false);
  adjust_time_range(ltime, &warning);
  return warning != 0;
}

bool get_time_interval(QORIM_TIME *ltime, const Interval &interval) {
  if (interval.year != 0 || interval.month != 0) return true;
  // 128-bit sums: interval amounts come from query data and may be huge.
  __int128 usec = (static_cast<__int128>(ltime->day) * 86400 + ltime->hour * 3600LL +
                   ltime->minute * 60LL + ltime->second) *
                      kUsecPerSec +
                  ltime->second_part;
  if (ltime->neg) usec = -usec;
  __int128 add =
      (static_cast<__int128>(interval.day) * 86400 + static_cast<__int128>(interval.hour) * 3600 +
       static_cast<__int128>(interval.minute) * 60 + interval.second) *
          kUsecPerSec +
      interval.second_part;
  if (interval.neg) add = -add;
  const __int128 total = usec + add;
  __int128 quot = total / kUsecPerSec;
  const sb8 rem_ns = static_cast<sb8>(total % kUsecPerSec) * 1000;
  // Anything beyond the TIME range clips the same way; keep it inside 64 bits.
  const __int128 clip = TIME_MAX_VALUE_SECONDS + 1;
  if (quot > clip) quot = clip;
  if (quot < -clip) quot = -clip;
  lldiv_t seconds;
  seconds.quot = static_cast<long long>(quot);
  seconds.rem = rem_ns;
  return seconds_to_time(seconds, ltime);
}

sb8 calc_timestampdiff(const QORIM_TIME &ltime1, const QORIM_TIME &ltime2, ub4 intrvl) {
  long long seconds = 0;
  long microseconds = 0;
  const bool neg = calc_time_diff(ltime2, ltime1, 1, &seconds, &microseconds);
  const sb8 sign = neg ? -1 : 1;
  switch (intrvl) {
    case INTERVAL_YEAR:
    case INTERVAL_QUARTER:
    case INTERVAL_MONTH: {
      const QORIM_TIME &beg = neg ? ltime2 : ltime1;
      const QORIM_TIME &end = neg ? ltime1 : ltime2;
      sb8 months = (static_cast<sb8>(end.year) * 12 + end.month) -
                   (static_cast<sb8>(beg.year) * 12 + beg.month);
      const sb8 sec_beg = beg.hour * 3600LL + beg.minute * 60LL + beg.second;
      const sb8 sec_end = end.hour * 3600LL + end.minute * 60LL + end.second;
      if (end.day < beg.day ||
          (end.day == beg.day &&
           (sec_end < sec_beg || (sec_end == sec_beg && end.second_part < beg.second_part))))
        months--;
      if (intrvl == INTERVAL_YEAR) return months / 12 * sign;
      if (intrvl == INTERVAL_QUARTER) return months / 3 * sign;
      return months * sign;
    }
    case INTERVAL_WEEK:
      return seconds / 604800 * sign;
    case INTERVAL_DAY:
      return seconds / 86400 * sign;
    case INTERVAL_HOUR:
      return seconds / 3600 * sign;
    case INTERVAL_MINUTE:
      return seconds / 60 * sign;
    case INTERVAL_SECOND:
      return seconds * sign;
    case INTERVAL_MICROSECOND: {
      // Two values of the calendar are at most 3.2e17 microseconds apart; the fields of a NULL
      // row's stand-in (or of bits that are no date) may be much further: those saturate.
      const __int128 us = (static_cast<__int128>(seconds) * kUsecPerSec + microseconds) * sign;
      return us > LLONG_MAX ? LLONG_MAX : us < LLONG_MIN ? LLONG_MIN : static_cast<sb8>(us);
    }
    default:
      return 0;
  }
}

// ---- bridge functions ------------------------------------------------------------------------

ub4 C_calc_week_datetime_sb8(const vxlodl_date_sb8 *date, ub4 mode) {
  QORIM_TIME lt;
  unpack_datetime(&lt, *date);
  if (no_date(lt)) current_local_date(&lt);
  unsigned year = 0;
  return calc_week(lt, week_mode(mode), &year);
}

ub4 C_calc_week_date_sb4(const vxlodl_date_sb4 *date, ub4 mode) {
  QORIM_TIME lt;
  set_zero_time(&lt, QORIM_TIMESTAMP_DATE);
  FromVexalDate(&lt, *date);
  unsigned year = 0;
  return calc_week(lt, week_mode(mode), &year);
}

ub4 C_calc_weekday_datetime_sb8(const vxlodl_date_sb8 *date, ub4 mode) {
  QORIM_TIME lt;
  unpack_datetime(&lt, *date);
  if (no_date(lt)) current_local_date(&lt);
  return weekday_of(lt, mode);
}

ub4 C_calc_weekday_date_sb4(const vxlodl_date_sb4 *date, ub4 mode) {
  QORIM_TIME lt;
  set_zero_time(&lt, QORIM_TIMESTAMP_DATE);
  FromVexalDate(&lt, *date);
  return weekday_of(lt, mode);
}

vxlodl_date_sb4 C_dateadd_date_sb4(const vxlodl_date_sb4 *date, ub4 intrvl, sb8 value) {
  QORIM_TIME lt;
  set_zero_time(&lt, QORIM_TIMESTAMP_DATE);
  FromVexalDate(&lt, *date);
  int warnings = 0;
  if (date_add_interval(&lt, static_cast<interval_type>(intrvl), make_interval(intrvl, value),
                        &warnings))
    return 0;
  return pack_date(lt);
}

bool C_move_datetime(const vxlodl_date_sb8 *datetime, ub4 intrvl, sb8 value, ub8 cur_ts,
                     vxlodl_date_sb8 *out) {
  QORIM_TIME lt;
  unpack_datetime(&lt, *datetime);
  if (no_date(lt)) {
    QORIM_TIME now;
    unpack_datetime(&now, static_cast<sb8>(cur_ts));
    lt.year = now.year;
    lt.month = now.month;
    lt.day = now.day;
  }
  int warnings = 0;
  if (date_add_interval(&lt, static_cast<interval_type>(intrvl), make_interval(intrvl, value),
                        &warnings))
    return true;
  *out = TIME_to_longlong_datetime_packed(lt);
  return false;
}

vxlodl_date_sb8 C_dateadd_datetime_sb8(const vxlodl_date_sb8 *datetime, ub4 intrvl, sb8 value,
                                       ub8 cur_ts) {
  vxlodl_date_sb8 r;
  return C_move_datetime(datetime, intrvl, value, cur_ts, &r) ? 0 : r;
}

vxlodl_date_sb8 C_dateadd_date_datetime(const vxlodl_date_sb4 *date, ub4 intrvl, sb8 value) {
  QORIM_TIME lt;
  date_as_datetime(&lt, *date);
  int warnings = 0;
  if (date_add_interval(&lt, static_cast<interval_type>(intrvl), make_interval(intrvl, value),
                        &warnings))
    return 0;
  return TIME_to_longlong_datetime_packed(lt);
}

bool C_move_time(const vxlodl_time_sb8 *time, ub4 intrvl, sb8 value, vxlodl_time_sb8 *out) {
  QORIM_TIME lt;
  unpack_time(&lt, *time);
  if (get_time_interval(&lt, make_interval(intrvl, value))) return true;
  *out = TIME_to_longlong_time_packed(lt);
  return false;
}

vxlodl_time_sb8 C_dateadd_time(const vxlodl_time_sb8 *time, ub4 intrvl, sb8 value, ub8) {
  vxlodl_time_sb8 r;
  return C_move_time(time, intrvl, value, &r) ? 0 : r;
}

vxlodl_date_sb8 C_cast_time_to_datetime(const vxlodl_time_sb8 *time, ub8 cur_ts) {
  QORIM_TIME lt;
  C_mix_date_and_time(&lt, time, cur_ts);
  return TIME_to_longlong_datetime_packed(lt);
}

vxlodl_date_sb8 C_cast_date_to_datetime(const vxlodl_date_sb4 *date, ub4 dec,
                                        boolean trunc_enabled) {
  QORIM_TIME lt;
  date_as_datetime(&lt, *date);
  int warnings = 0;
  if (qo_datetime_adjust_frac(&lt, dec, &warnings, trunc_enabled != 0)) return VXLOTP_NULL_DATE8;
  return TIME_to_longlong_datetime_packed(lt);
}

vxlodl_date_sb8 C_cast_datetime_to_datetime(const vxlodl_date_sb8 *datetime, ub4 dec,
                                            boolean trunc_enabled) {
  QORIM_TIME lt;
  unpack_datetime(&lt, *datetime);
  int warnings = 0;
  if (qo_datetime_adjust_frac(&lt, dec, &warnings, trunc_enabled != 0)) return VXLOTP_NULL_DATE8;
  return TIME_to_longlong_datetime_packed(lt);
}

vxlodl_time_sb8 C_cast_date_to_time(const vxlodl_date_sb4 *date, ub4 dec, boolean trunc_enabled) {
  QORIM_TIME lt;
  set_zero_time(&lt, QORIM_TIMESTAMP_DATE);
  FromVexalDate(&lt, *date);
  // The month stays, so packing adds no day hours: the result is 00:00:00.
  lt.hour = lt.minute = lt.second = 0;
  lt.second_part = 0;
  lt.time_type = QORIM_TIMESTAMP_TIME;
  qo_time_adjust_frac(&lt, dec, trunc_enabled != 0);
  return TIME_to_longlong_time_packed(lt);
}

vxlodl_time_sb8 C_cast_datetime_to_time(const vxlodl_date_sb8 *datetime, ub4 dec,
                                        boolean trunc_enabled) {
  QORIM_TIME lt;
  unpack_datetime(&lt, *datetime);
  lt.year = lt.month = lt.day = 0;
  lt.time_type = QORIM_TIMESTAMP_TIME;
  qo_time_adjust_frac(&lt, dec, trunc_enabled != 0);
  return TIME_to_longlong_time_packed(lt);
}

vxlodl_time_sb8 C_cast_time_to_time(const vxlodl_time_sb8 *time, ub4 dec, boolean trunc_enabled) {
  QORIM_TIME lt;
  unpack_time(&lt, *time);
  qo_time_adjust_frac(&lt, dec, trunc_enabled != 0);
  return TIME_to_longlong_time_packed(lt);
}

sb4 C_datetime_to_days(const vxlodl_date_sb8 *datetime) {
  QORIM_TIME lt;
  unpack_datetime(&lt, *datetime);
  return static_cast<sb4>(calc_daynr(lt.year, lt.month, lt.day));
}

sb4 C_date_to_days(const vxlodl_date_sb4 *date) {
  QORIM_TIME lt;
  set_zero_time(&lt, QORIM_TIMESTAMP_DATE);
  FromVexalDate(&lt, *date);
  return static_cast<sb4>(calc_daynr(lt.year, lt.month, lt.day));
}

sb4 C_time_to_days(const vxlodl_time_sb8 *time, ub8 cur_ts) {
  QORIM_TIME lt;
  C_mix_date_and_time(&lt, time, cur_ts);
  return static_cast<sb4>(calc_daynr(lt.year, lt.month, lt.day));
}

sb8 C_timestampdiff_date_sb4_sb8(const vxlodl_date_sb4 *date, ub4 mode,
                                 const vxlodl_date_sb8 *datetime) {
  QORIM_TIME a, b;
  date_as_datetime(&a, *date);
  unpack_datetime(&b, *datetime);
  return calc_timestampdiff(a, b, mode);
}

sb8 C_timestampdiff_date_sb8_sb4(const vxlodl_date_sb8 *datetime, ub4 mode,
                                 const vxlodl_date_sb4 *date) {
  QORIM_TIME a, b;
  unpack_datetime(&a, *datetime);
  date_as_datetime(&b, *date);
  return calc_timestampdiff(a, b, mode);
}

sb8 C_timestampdiff_date_sb8_sb8(const vxlodl_date_sb8 *datetime1, ub4 mode,
                                 const vxlodl_date_sb8 *datetime2) {
  QORIM_TIME a, b;
  unpack_datetime(&a, *datetime1);
  unpack_datetime(&b, *datetime2);
  return calc_timestampdiff(a, b, mode);
}

sb8 C_timestampdiff_date_sb4_sb4(const vxlodl_date_sb4 *date1, ub4 mode,
                                 const vxlodl_date_sb4 *date2) {
  QORIM_TIME a, b;
  date_as_datetime(&a, *date1);
  date_as_datetime(&b, *date2);
  return calc_timestampdiff(a, b, mode);
}

sb8 C_timestampdiff_time_sb4_sb8(const vxlodl_date_sb4 *date, ub4 mode, const vxlodl_time_sb8 *time,
                                 ub8 cur_ts) {
  QORIM_TIME a, b;
  date_as_datetime(&a, *date);
  C_mix_date_and_time(&b, time, cur_ts);
  return calc_timestampdiff(a, b, mode);
}

sb8 C_timestampdiff_time_sb8_sb4(const vxlodl_time_sb8 *time, ub4 mode, const vxlodl_date_sb4 *date,
                                 ub8 cur_ts) {
  QORIM_TIME a, b;
  C_mix_date_and_time(&a, time, cur_ts);
  date_as_datetime(&b, *date);
  return calc_timestampdiff(a, b, mode);
}

sb8 C_timestampdiff_time_sb8_sb8(const vxlodl_time_sb8 *time1, ub4 mode,
                                 const vxlodl_time_sb8 *time2, ub8 cur_ts) {
  QORIM_TIME a, b;
  C_mix_date_and_time(&a, time1, cur_ts);
  C_mix_date_and_time(&b, time2, cur_ts);
  return calc_timestampdiff(a, b, mode);
}

sb8 C_timestampdiff_time_datetime(const vxlodl_time_sb8 *time, ub4 mode,
                                  const vxlodl_date_sb8 *datetime, ub8 cur_ts) {
  QORIM_TIME a, b;
  C_mix_date_and_time(&a, time, cur_ts);
  unpack_datetime(&b, *datetime);
  return calc_timestampdiff(a, b, mode);
}

sb8 C_timestampdiff_datetime_time(const vxlodl_date_sb8 *datetime, ub4 mode,
                                  const vxlodl_time_sb8 *time, ub8 cur_ts) {
  QORIM_TIME a, b;
  unpack_datetime(&a, *datetime);
  C_mix_date_and_time(&b, time, cur_ts);
  return calc_timestampdiff(a, b, mode);
}

// ---- entry points ----------------------------------------------------------------------------

ub4 vxlotp_extract_week_sb8(const vxlodl_date_sb8 *datetime, ub4 week_mode) {
  return C_calc_week_datetime_sb8(datetime, week_mode);
}
ub4 vxlotp_extract_week_sb4(const vxlodl_date_sb4 *date, ub4 week_mode) {
  return C_calc_week_date_sb4(date, week_mode);
}
ub4 vxlotp_extract_weekday_sb8(const vxlodl_date_sb8 *datetime, ub4 mode) {
  return C_calc_weekday_datetime_sb8(datetime, mode);
}
ub4 vxlotp_extract_weekday_sb4(const vxlodl_date_sb4 *date, ub4 mode) {
  return C_calc_weekday_date_sb4(date, mode);
}

vxlodl_date_sb4 vxlotp_dateadd_sb4(const vxlodl_date_sb4 *date, ub4 interval_mode, sb8 intrvl) {
  return C_dateadd_date_sb4(date, interval_mode, intrvl);
}
vxlodl_date_sb8 vxlotp_dateadd_sb8(const vxlodl_date_sb8 *datetime, ub4 interval_mode, sb8 intrvl,
                                   ub8 cur_ts) {
  return C_dateadd_datetime_sb8(datetime, interval_mode, intrvl, cur_ts);
}
bool vxlotp_move_sb8(const vxlodl_date_sb8 *datetime, ub4 interval_mode, sb8 intrvl, ub8 cur_ts,
                     vxlodl_date_sb8 *out) {
  return C_move_datetime(datetime, interval_mode, intrvl, cur_ts, out);
}
vxlodl_date_sb8 vxlotp_dateadd_date_datetime(const vxlodl_date_sb4 *date, ub4 interval_mode,
                                             sb8 intrvl) {
  return C_dateadd_date_datetime(date, interval_mode, intrvl);
}
vxlodl_date_sb8 vxlotp_dateadd_time_sb8_sb4(const vxlodl_date_sb4 *date, ub4 interval_mode,
                                            sb8 intrvl) {
  return C_dateadd_date_datetime(date, interval_mode, intrvl);
}
vxlodl_time_sb8 vxlotp_dateadd_time_sb8(const vxlodl_time_sb8 *time, ub4 interval_mode, sb8 intrvl,
                                        ub8 cur_ts) {
  return C_dateadd_time(time, interval_mode, intrvl, cur_ts);
}
bool vxlotp_move_time_sb8(const vxlodl_time_sb8 *time, ub4 interval_mode, sb8 intrvl,
                          vxlodl_time_sb8 *out) {
  return C_move_time(time, interval_mode, intrvl, out);
}
vxlodl_time_sb8 vxlotp_dateadd_time_sb4(const vxlodl_time_sb8 *value, ub4 interval_mode, sb8 intrvl,
                                        ub8 cur_ts) {
  return C_dateadd_time(value, interval_mode, intrvl, cur_ts);
}
vxlodl_time_sb8 vxlotp_dateadd_time_sb4_sb8(const vxlodl_time_sb8 *value, ub4 interval_mode,
                                            sb8 intrvl, ub8 cur_ts) {
  return C_dateadd_time(value, interval_mode, intrvl, cur_ts);
}

vxlodl_date_sb8 vxlotp_cast_time_to_datetime(const vxlodl_time_sb8 *time, ub8 cur_ts, ub4,
                                             boolean) {
  return C_cast_time_to_datetime(time, cur_ts);
}
vxlodl_date_sb8 vxlotp_cast_as_datetime_sb4(const vxlodl_date_sb4 *value, ub8, ub4 dec,
                                            boolean trunc_enabled) {
  return C_cast_date_to_datetime(value, dec, trunc_enabled);
}
vxlodl_date_sb8 vxlotp_cast_as_datetime_sb8(const vxlodl_date_sb8 *value, ub8, ub4 dec,
                                            boolean trunc_enabled) {
  return C_cast_datetime_to_datetime(value, dec, trunc_enabled);
}
vxlodl_time_sb8 vxlotp_cast_as_time_sb4(const vxlodl_date_sb4 *value, ub8, ub4 dec,
                                        boolean trunc_enabled) {
  return C_cast_date_to_time(value, dec, trunc_enabled);
}
vxlodl_time_sb8 vxlotp_cast_as_time_sb8(const vxlodl_date_sb8 *value, ub8, ub4 dec,
                                        boolean trunc_enabled) {
  return C_cast_datetime_to_time(value, dec, trunc_enabled);
}
vxlodl_time_sb8 vxlotp_cast_time_as_time(const vxlodl_time_sb8 *value, ub8, ub4 dec,
                                         boolean trunc_enabled) {
  return C_cast_time_to_time(value, dec, trunc_enabled);
}

sb4 vxlotp_datetime_to_days(const vxlodl_date_sb8 *datetime) {
  return C_datetime_to_days(datetime);
}
sb4 vxlotp_date_to_days(const vxlodl_date_sb4 *date) {
  return C_date_to_days(date);
}
sb4 vxlotp_time_to_days(const vxlodl_time_sb8 *time, ub8 cur_ts) {
  return C_time_to_days(time, cur_ts);
}

sb8 vxlotp_timestampdiff_date_sb4_sb8(const vxlodl_date_sb4 *date, ub4 mode,
                                      const vxlodl_date_sb8 *datetime, ub8) {
  return C_timestampdiff_date_sb4_sb8(date, mode, datetime);
}
sb8 vxlotp_timestampdiff_date_sb8_sb4(const vxlodl_date_sb8 *datetime, ub4 mode,
                                      const vxlodl_date_sb4 *date, ub8) {
  return C_timestampdiff_date_sb8_sb4(datetime, mode, date);
}
sb8 vxlotp_timestampdiff_date_sb8_sb8(const vxlodl_date_sb8 *datetime1, ub4 mode,
                                      const vxlodl_date_sb8 *datetime2, ub8) {
  return C_timestampdiff_date_sb8_sb8(datetime1, mode, datetime2);
}
sb8 vxlotp_timestampdiff_date_sb4_sb4(const vxlodl_date_sb4 *date1, ub4 mode,
                                      const vxlodl_date_sb4 *date2, ub8) {
  return C_timestampdiff_date_sb4_sb4(date1, mode, date2);
}
sb8 vxlotp_timestampdiff_time_sb4_sb8(const vxlodl_date_sb4 *date, ub4 mode,
                                      const vxlodl_time_sb8 *time, ub8 cur_ts) {
  return C_timestampdiff_time_sb4_sb8(date, mode, time, cur_ts);
}
sb8 vxlotp_timestampdiff_time_sb8_sb4(const vxlodl_time_sb8 *time, ub4 mode,
                                      const vxlodl_date_sb4 *date, ub8 cur_ts) {
  return C_timestampdiff_time_sb8_sb4(time, mode, date, cur_ts);
}
sb8 vxlotp_timestampdiff_time_sb8_sb8(const vxlodl_time_sb8 *time1, ub4 mode,
                                      const vxlodl_time_sb8 *time2, ub8 cur_ts) {
  return C_timestampdiff_time_sb8_sb8(time1, mode, time2, cur_ts);
}
sb8 vxlotp_tsdiff_datetime_time(const vxlodl_date_sb8 *datetime, ub4 mode,
                                const vxlodl_time_sb8 *time, ub8 cur_ts) {
  return C_timestampdiff_datetime_time(datetime, mode, time, cur_ts);
}
sb8 vxlotp_tsdiff_time_datetime(const vxlodl_time_sb8 *time, ub4 mode,
                                const vxlodl_date_sb8 *datetime, ub8 cur_ts) {
  return C_timestampdiff_time_datetime(time, mode, datetime, cur_ts);
}
