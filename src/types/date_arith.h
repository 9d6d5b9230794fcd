// Date arithmetic and casts on packed values: WEEK, WEEKDAY/DAYOFWEEK, DATE_ADD/DATE_SUB,
// TIMESTAMPDIFF, TO_DAYS and the casts between DATE, DATETIME and TIME. The values are unpacked
// into the host library's broken-down QORIM_TIME, computed with its time code and packed again.
//
// Values that carry no date: a TIME takes the date of cur_ts (the packed DATETIME of the query's
// start, given by the caller); a DATETIME whose year, month and day are all 0 takes cur_ts's date
// in DATE_ADD and the current local date in WEEK and WEEKDAY. DATE_ADD returns 0 (not the NULL
// value) when the result is out of range; 0 is also the TIME 00:00:00, so the C_move_ forms
// report failure apart from the value for callers that keep midnight a value.
//
// Threads: called from every worker core at once. The only shared state is the clock reading of
// set_time (atomics); each caller computes with its own copy of the reading.
#pragma once

#include <cstdlib>

#include "hostlib/time_calc.h"
#include "types/packed_dates.h"

// ---- supporting functions --------------------------------------------------------------------

// Year, month and day of a DATE into ltime, type DATE; the time fields are left as they are.
void FromVexalDate(QORIM_TIME *ltime, vxlodl_date_sb4 date);
// ltime = the date of cur_ts at 00:00:00 plus the TIME *time1 (a DATETIME).
void C_mix_date_and_time(QORIM_TIME *ltime, const vxlodl_time_sb8 *time1, ub8 cur_ts);
vxlodl_date_sb4 C_get_date_for_time(const vxlodl_time_sb8 *time1, ub8 cur_ts);

// Reads the wall clock into the process-wide start time.
void set_time();
// Seconds of the start time.
sb8 query_start_in_secs();
// Local broken-down time of t, type DATETIME, a leap second read as 59.
void gmt_sec_to_TIME(QORIM_TIME *tmp, time_t t);
// The calc_week behaviour of a WEEK mode.
ub4 week_mode(ub4 mode);
// Puts a non-negative amount of the unit (INTERVAL_YEAR .. INTERVAL_MICROSECOND) into interval.
void UpdateIntervalValue(Interval *interval, ub4 type, ub8 value);
// A TIME from seconds (quot) and nanoseconds (rem); true on clipping or another warning.
bool seconds_to_time(lldiv_t seconds, QORIM_TIME *ltime);
// ltime += interval for a TIME; true when the interval has years or months, or on a warning.
bool get_time_interval(QORIM_TIME *ltime, const Interval &interval);
// ltime2 - ltime1 in the unit intrvl (0 for units other than 0..8).
sb8 calc_timestampdiff(const QORIM_TIME &ltime1, const QORIM_TIME &ltime2, ub4 intrvl);

// ---- bridge functions ------------------------------------------------------------------------

ub4 C_calc_week_datetime_sb8(const vxlodl_date_sb8 *date, ub4 mode);
ub4 C_calc_week_date_sb4(const vxlodl_date_sb4 *date, ub4 mode);
// mode 0: 0 = Monday .. 6 = Sunday; mode 1: 1 = Sunday .. 7 = Saturday.
ub4 C_calc_weekday_datetime_sb8(const vxlodl_date_sb8 *date, ub4 mode);
ub4 C_calc_weekday_date_sb4(const vxlodl_date_sb4 *date, ub4 mode);

// value <= 0 subtracts -value units.
vxlodl_date_sb4 C_dateadd_date_sb4(const vxlodl_date_sb4 *date, ub4 intrvl, sb8 value);
vxlodl_date_sb8 C_dateadd_datetime_sb8(const vxlodl_date_sb8 *datetime, ub4 intrvl, sb8 value,
                                       ub8 cur_ts);
// C_dateadd_datetime_sb8's result into *out; true, *out untouched, when it leaves the calendar.
bool C_move_datetime(const vxlodl_date_sb8 *datetime, ub4 intrvl, sb8 value, ub8 cur_ts,
                     vxlodl_date_sb8 *out);
vxlodl_date_sb8 C_dateadd_date_datetime(const vxlodl_date_sb4 *date, ub4 intrvl, sb8 value);
vxlodl_time_sb8 C_dateadd_time(const vxlodl_time_sb8 *time, ub4 intrvl, sb8 value, ub8 cur_ts);
// The TIME *time moved as a signed duration into *out; true, *out untouched, for a unit with
// years or months or a sum beyond 838:59:59 in magnitude.
bool C_move_time(const vxlodl_time_sb8 *time, ub4 intrvl, sb8 value, vxlodl_time_sb8 *out);

vxlodl_date_sb8 C_cast_time_to_datetime(const vxlodl_time_sb8 *time, ub8 cur_ts);
// The casts adjust the fraction to dec digits, truncating or rounding; a rounding that carries a
// DATETIME past 9999-12-31 gives the NULL value.
vxlodl_date_sb8 C_cast_date_to_datetime(const vxlodl_date_sb4 *date, ub4 dec,
                                        boolean trunc_enabled);
vxlodl_date_sb8 C_cast_datetime_to_datetime(const vxlodl_date_sb8 *datetime, ub4 dec,
                                            boolean trunc_enabled);
vxlodl_time_sb8 C_cast_date_to_time(const vxlodl_date_sb4 *date, ub4 dec, boolean trunc_enabled);
vxlodl_time_sb8 C_cast_datetime_to_time(const vxlodl_date_sb8 *datetime, ub4 dec,
                                        boolean trunc_enabled);
vxlodl_time_sb8 C_cast_time_to_time(const vxlodl_time_sb8 *time, ub4 dec, boolean trunc_enabled);

sb4 C_datetime_to_days(const vxlodl_date_sb8 *datetime);
sb4 C_date_to_days(const vxlodl_date_sb4 *date);
sb4 C_time_to_days(const vxlodl_time_sb8 *time, ub8 cur_ts);

sb8 C_timestampdiff_date_sb4_sb8(const vxlodl_date_sb4 *date, ub4 mode,
                                 const vxlodl_date_sb8 *datetime);
sb8 C_timestampdiff_date_sb8_sb4(const vxlodl_date_sb8 *datetime, ub4 mode,
                                 const vxlodl_date_sb4 *date);
sb8 C_timestampdiff_date_sb8_sb8(const vxlodl_date_sb8 *datetime1, ub4 mode,
                                 const vxlodl_date_sb8 *datetime2);
sb8 C_timestampdiff_date_sb4_sb4(const vxlodl_date_sb4 *date1, ub4 mode,
                                 const vxlodl_date_sb4 *date2);
sb8 C_timestampdiff_time_sb4_sb8(const vxlodl_date_sb4 *date, ub4 mode, const vxlodl_time_sb8 *time,
                                 ub8 cur_ts);
sb8 C_timestampdiff_time_sb8_sb4(const vxlodl_time_sb8 *time, ub4 mode, const vxlodl_date_sb4 *date,
                                 ub8 cur_ts);
sb8 C_timestampdiff_time_sb8_sb8(const vxlodl_time_sb8 *time1, ub4 mode,
                                 const vxlodl_time_sb8 *time2, ub8 cur_ts);
sb8 C_timestampdiff_time_datetime(const vxlodl_time_sb8 *time, ub4 mode,
                                  const vxlodl_date_sb8 *datetime, ub8 cur_ts);
sb8 C_timestampdiff_datetime_time(const vxlodl_date_sb8 *datetime, ub4 mode,
                                  const vxlodl_time_sb8 *time, ub8 cur_ts);

// ---- entry points for the kernels ------------------------------------------------------------

ub4 vxlotp_extract_week_sb8(const vxlodl_date_sb8 *datetime, ub4 week_mode);
ub4 vxlotp_extract_week_sb4(const vxlodl_date_sb4 *date, ub4 week_mode);
ub4 vxlotp_extract_weekday_sb8(const vxlodl_date_sb8 *datetime, ub4 mode);
ub4 vxlotp_extract_weekday_sb4(const vxlodl_date_sb4 *date, ub4 mode);

vxlodl_date_sb4 vxlotp_dateadd_sb4(const vxlodl_date_sb4 *date, ub4 interval_mode, sb8 intrvl);
vxlodl_date_sb8 vxlotp_dateadd_sb8(const vxlodl_date_sb8 *datetime, ub4 interval_mode, sb8 intrvl,
                                   ub8 cur_ts);
// vxlotp_dateadd_sb8 and vxlotp_dateadd_time_sb8 with failure as the answer (true) and the
// result in *out: their 0 for failure is also the TIME 00:00:00.
bool vxlotp_move_sb8(const vxlodl_date_sb8 *datetime, ub4 interval_mode, sb8 intrvl, ub8 cur_ts,
                     vxlodl_date_sb8 *out);
bool vxlotp_move_time_sb8(const vxlodl_time_sb8 *time, ub4 interval_mode, sb8 intrvl,
                          vxlodl_time_sb8 *out);
vxlodl_date_sb8 vxlotp_dateadd_date_datetime(const vxlodl_date_sb4 *date, ub4 interval_mode,
                                             sb8 intrvl);
vxlodl_date_sb8 vxlotp_dateadd_time_sb8_sb4(const vxlodl_date_sb4 *date, ub4 interval_mode,
                                            sb8 intrvl);
vxlodl_time_sb8 vxlotp_dateadd_time_sb8(const vxlodl_time_sb8 *time, ub4 interval_mode, sb8 intrvl,
                                        ub8 cur_ts);
vxlodl_time_sb8 vxlotp_dateadd_time_sb4(const vxlodl_time_sb8 *value, ub4 interval_mode, sb8 intrvl,
                                        ub8 cur_ts);
vxlodl_time_sb8 vxlotp_dateadd_time_sb4_sb8(const vxlodl_time_sb8 *value, ub4 interval_mode,
                                            sb8 intrvl, ub8 cur_ts);

vxlodl_date_sb8 vxlotp_cast_time_to_datetime(const vxlodl_time_sb8 *time, ub8 cur_ts, ub4 dec,
                                             boolean trunc_enabled);
vxlodl_date_sb8 vxlotp_cast_as_datetime_sb4(const vxlodl_date_sb4 *value, ub8 cur_ts, ub4 dec,
                                            boolean trunc_enabled);
vxlodl_date_sb8 vxlotp_cast_as_datetime_sb8(const vxlodl_date_sb8 *value, ub8 cur_ts, ub4 dec,
                                            boolean trunc_enabled);
vxlodl_time_sb8 vxlotp_cast_as_time_sb4(const vxlodl_date_sb4 *value, ub8 cur_ts, ub4 dec,
                                        boolean trunc_enabled);
vxlodl_time_sb8 vxlotp_cast_as_time_sb8(const vxlodl_date_sb8 *value, ub8 cur_ts, ub4 dec,
                                        boolean trunc_enabled);
vxlodl_time_sb8 vxlotp_cast_time_as_time(const vxlodl_time_sb8 *value, ub8 cur_ts, ub4 dec,
                                         boolean trunc_enabled);

sb4 vxlotp_datetime_to_days(const vxlodl_date_sb8 *datetime);
sb4 vxlotp_date_to_days(const vxlodl_date_sb4 *date);
sb4 vxlotp_time_to_days(const vxlodl_time_sb8 *time, ub8 cur_ts);

sb8 vxlotp_timestampdiff_date_sb4_sb8(const vxlodl_date_sb4 *date, ub4 mode,
                                      const vxlodl_date_sb8 *datetime, ub8 cur_ts);
sb8 vxlotp_timestampdiff_date_sb8_sb4(const vxlodl_date_sb8 *datetime, ub4 mode,
                                      const vxlodl_date_sb4 *date, ub8 cur_ts);
sb8 vxlotp_timestampdiff_date_sb8_sb8(const vxlodl_date_sb8 *datetime1, ub4 mode,
                                      const vxlodl_date_sb8 *datetime2, ub8 cur_ts);
sb8 vxlotp_timestampdiff_date_sb4_sb4(const vxlodl_date_sb4 *date1, ub4 mode,
                                      const vxlodl_date_sb4 *date2, ub8 cur_ts);
sb8 vxlotp_timestampdiff_time_sb4_sb8(const vxlodl_date_sb4 *date, ub4 mode,
                                      const vxlodl_time_sb8 *time, ub8 cur_ts);
sb8 vxlotp_timestampdiff_time_sb8_sb4(const vxlodl_time_sb8 *time, ub4 mode,
                                      const vxlodl_date_sb4 *date, ub8 cur_ts);
sb8 vxlotp_timestampdiff_time_sb8_sb8(const vxlodl_time_sb8 *time1, ub4 mode,
                                      const vxlodl_time_sb8 *time2, ub8 cur_ts);
sb8 vxlotp_tsdiff_datetime_time(const vxlodl_date_sb8 *datetime, ub4 mode,
                                const vxlodl_time_sb8 *time, ub8 cur_ts);
sb8 vxlotp_tsdiff_time_datetime(const vxlodl_time_sb8 *time, ub4 mode,
                                const vxlodl_date_sb8 *datetime, ub8 cur_ts);
