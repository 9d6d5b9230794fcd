#include "types/date_arith.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <climits>
#include <ctime>
#include <vector>

#include "support/packed_date_values.h"

namespace types_date_arith_test {

namespace {

using vxltest::Date;
using vxltest::Datetime;
using vxltest::Time;

// The query's start: 2020-03-15 10:00:00.
const ub8 kCurTs = static_cast<ub8>(Datetime(2020, 3, 15, 10));

TEST(DateArith, WeekModeMapping) {
  const ub4 expected[8] = {4, 1, 6, 3, 0, 5, 2, 7};
  for (ub4 mode = 0; mode < 8; ++mode) EXPECT_EQ(week_mode(mode), expected[mode]) << mode;
  EXPECT_EQ(week_mode(8), 4u);  // only the low three bits count
}

TEST(DateArith, WeekdayAndDayOfWeek) {
  // 2020-01-06 is a Monday, 2020-01-05 a Sunday.
  const vxlodl_date_sb4 mon = Date(2020, 1, 6), sun = Date(2020, 1, 5);
  const vxlodl_date_sb8 mon8 = Datetime(2020, 1, 6, 12), sun8 = Datetime(2020, 1, 5, 23, 59, 59);
  EXPECT_EQ(vxlotp_extract_weekday_sb4(&mon, 0), 0u);
  EXPECT_EQ(vxlotp_extract_weekday_sb4(&mon, 1), 2u);
  EXPECT_EQ(vxlotp_extract_weekday_sb4(&sun, 0), 6u);
  EXPECT_EQ(vxlotp_extract_weekday_sb4(&sun, 1), 1u);
  EXPECT_EQ(vxlotp_extract_weekday_sb8(&mon8, 0), 0u);
  EXPECT_EQ(vxlotp_extract_weekday_sb8(&mon8, 1), 2u);
  EXPECT_EQ(vxlotp_extract_weekday_sb8(&sun8, 1), 1u);
}

TEST(DateArith, WeekOfDateAndDatetime) {
  // 2021-01-01 (a Friday): mode 0 week 0, ISO mode 3 week 53 of 2020.
  const vxlodl_date_sb4 d = Date(2021, 1, 1);
  const vxlodl_date_sb8 dt = Datetime(2021, 1, 1, 8);
  EXPECT_EQ(vxlotp_extract_week_sb4(&d, 0), 0u);
  EXPECT_EQ(vxlotp_extract_week_sb4(&d, 3), 53u);
  EXPECT_EQ(vxlotp_extract_week_sb8(&dt, 0), 0u);
  EXPECT_EQ(vxlotp_extract_week_sb8(&dt, 3), 53u);
  const vxlodl_date_sb4 mid = Date(2020, 7, 15);
  EXPECT_EQ(vxlotp_extract_week_sb4(&mid, 3), 29u);
}

TEST(DateArith, AllZeroDatetimeTakesTodayForWeekAndWeekday) {
  const vxlodl_date_sb8 zero = Datetime(0, 0, 0, 10, 30);
  // The same clock the date code reads: time() may lag gettimeofday() by a tick.
  const auto now_secs = [] {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec;
  };
  const time_t before = now_secs();
  const ub4 weekday = vxlotp_extract_weekday_sb8(&zero, 0);
  const ub4 week = vxlotp_extract_week_sb8(&zero, 3);
  const time_t after = now_secs();
  EXPECT_GE(query_start_in_secs(), static_cast<sb8>(before));
  EXPECT_LE(query_start_in_secs(), static_cast<sb8>(after));
  struct tm now;
  localtime_r(&after, &now);
  if (before == after) {
    const vxlodl_date_sb4 today = Date(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
    EXPECT_EQ(weekday, vxlotp_extract_weekday_sb4(&today, 0));
    EXPECT_EQ(week, vxlotp_extract_week_sb4(&today, 3));
  }
}

TEST(DateArith, DateAddOnDates) {
  struct Case {
    vxlodl_date_sb4 date;
    ub4 unit;
    sb8 value;
    vxlodl_date_sb4 want;
  } cases[] = {
      {Date(2020, 1, 31), INTERVAL_MONTH, 1, Date(2020, 2, 29)},  // month end clipped, leap year
      {Date(2021, 1, 31), INTERVAL_MONTH, 1, Date(2021, 2, 28)},
      {Date(2020, 3, 31), INTERVAL_MONTH, -1, Date(2020, 2, 29)},
      {Date(2020, 5, 17), INTERVAL_DAY, 0, Date(2020, 5, 17)},
      {Date(2020, 2, 29), INTERVAL_YEAR, 1, Date(2021, 2, 28)},
      {Date(2020, 11, 30), INTERVAL_QUARTER, 1, Date(2021, 2, 28)},
      {Date(2020, 12, 28), INTERVAL_WEEK, 1, Date(2021, 1, 4)},
      {Date(2020, 3, 1), INTERVAL_DAY, -1, Date(2020, 2, 29)},
      {Date(2020, 3, 1), INTERVAL_HOUR, -1, Date(2020, 2, 29)},
      {Date(9999, 12, 31), INTERVAL_DAY, 1, 0},  // out of range: 0, not the NULL value
      {Date(1, 1, 1), INTERVAL_YEAR, -2, 0},
      // Amounts whose unit product would wrap 64 bits are still refused.
      {Date(2020, 1, 1), INTERVAL_QUARTER, 6148914691236517206LL, 0},
      {Date(2020, 1, 1), INTERVAL_WEEK, LLONG_MAX, 0},
      {Date(2020, 1, 1), INTERVAL_DAY, LLONG_MIN, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vxlotp_dateadd_sb4(&c.date, c.unit, c.value), c.want)
        << c.date << " unit " << c.unit << " value " << c.value;
  }
}

TEST(DateArith, DateAddOnDatetimes) {
  const vxlodl_date_sb8 v = Datetime(2020, 1, 31, 23, 59, 59, 999999);
  EXPECT_EQ(vxlotp_dateadd_sb8(&v, INTERVAL_MONTH, 1, kCurTs),
            Datetime(2020, 2, 29, 23, 59, 59, 999999));
  EXPECT_EQ(vxlotp_dateadd_sb8(&v, INTERVAL_MICROSECOND, 1, kCurTs), Datetime(2020, 2, 1));
  EXPECT_EQ(vxlotp_dateadd_sb8(&v, INTERVAL_SECOND, -86400, kCurTs),
            Datetime(2020, 1, 30, 23, 59, 59, 999999));
  // A value without a date takes the date of the query's start.
  const vxlodl_date_sb8 time_only = Datetime(0, 0, 0, 23, 0, 0);
  EXPECT_EQ(vxlotp_dateadd_sb8(&time_only, INTERVAL_HOUR, 2, kCurTs), Datetime(2020, 3, 16, 1));
  const vxlodl_date_sb8 last = Datetime(9999, 12, 31, 23, 59, 59);
  EXPECT_EQ(vxlotp_dateadd_sb8(&last, INTERVAL_SECOND, 1, kCurTs), 0);

  const vxlodl_date_sb4 d = Date(2020, 2, 28);  // a leap year
  EXPECT_EQ(vxlotp_dateadd_date_datetime(&d, INTERVAL_HOUR, 25), Datetime(2020, 2, 29, 1));
  EXPECT_EQ(vxlotp_dateadd_time_sb8_sb4(&d, INTERVAL_MINUTE, -1), Datetime(2020, 2, 27, 23, 59));
}

TEST(DateArith, DateAddOnTimes) {
  const vxlodl_time_sb8 ten = Time(10);
  EXPECT_EQ(vxlotp_dateadd_time_sb8(&ten, INTERVAL_HOUR, 20, kCurTs), Time(30));
  EXPECT_EQ(vxlotp_dateadd_time_sb4(&ten, INTERVAL_MONTH, 1, kCurTs), 0);
  EXPECT_EQ(vxlotp_dateadd_time_sb4_sb8(&ten, INTERVAL_YEAR, 1, kCurTs), 0);
  EXPECT_EQ(vxlotp_dateadd_time_sb8(&ten, INTERVAL_HOUR, -11, kCurTs), Time(1, 0, 0, 0, true));
  EXPECT_EQ(vxlotp_dateadd_time_sb8(&ten, INTERVAL_MICROSECOND, -1, kCurTs),
            Time(9, 59, 59, 999999));
  EXPECT_EQ(vxlotp_dateadd_time_sb8(&ten, INTERVAL_DAY, 2, kCurTs), Time(58));
  // Past 838:59:59 the result is clipped, which the kernels get as 0.
  EXPECT_EQ(vxlotp_dateadd_time_sb8(&ten, INTERVAL_HOUR, 829, kCurTs), 0);
  EXPECT_EQ(vxlotp_dateadd_time_sb8(&ten, INTERVAL_DAY, LLONG_MAX, kCurTs), 0);
  EXPECT_EQ(vxlotp_dateadd_time_sb8(&ten, INTERVAL_SECOND, LLONG_MIN, kCurTs), 0);
  const vxlodl_time_sb8 max = Time(838, 59, 59);
  EXPECT_EQ(vxlotp_dateadd_time_sb8(&max, INTERVAL_SECOND, 0, kCurTs), max);
}

// The flagged forms keep 00:00:00 (packed 0) apart from failure, which leaves *out as it was.
TEST(DateArith, MovesReportFailureApartFromMidnight) {
  struct Case {
    vxlodl_time_sb8 time;
    ub4 unit;
    sb8 value;
    bool failed;
    vxlodl_time_sb8 want;
  };
  const Case cases[] = {
      {Time(1), INTERVAL_HOUR, -1, false, 0},
      {Time(0, 0, 0, 1, true), INTERVAL_MICROSECOND, 1, false, 0},
      {Time(838, 59, 59), INTERVAL_SECOND, -3020399, false, 0},
      {Time(10), INTERVAL_MONTH, 1, true, 7},
      {Time(838, 59, 59), INTERVAL_SECOND, 1, true, 7},
      {Time(0), INTERVAL_SECOND, LLONG_MIN, true, 7},
  };
  for (const Case &c : cases) {
    vxlodl_time_sb8 out = 7;
    EXPECT_EQ(vxlotp_move_time_sb8(&c.time, c.unit, c.value, &out), c.failed) << c.time;
    EXPECT_EQ(out, c.want) << c.time;
  }
  // The DATETIME addition: a value without a date ends at midnight of cur_ts's next day.
  const vxlodl_date_sb8 eleven = Datetime(0, 0, 0, 23);
  vxlodl_date_sb8 out = 7;
  EXPECT_FALSE(vxlotp_move_sb8(&eleven, INTERVAL_HOUR, 1, kCurTs, &out));
  EXPECT_EQ(out, Datetime(2020, 3, 16));
  const vxlodl_date_sb8 last = Datetime(9999, 12, 31, 23, 59, 59);
  out = 7;
  EXPECT_TRUE(vxlotp_move_sb8(&last, INTERVAL_SECOND, 1, kCurTs, &out));
  EXPECT_EQ(out, 7);
}

TEST(DateArith, SecondsToTimeClipsAndRounds) {
  QORIM_TIME t;
  EXPECT_FALSE(seconds_to_time(lldiv_t{3020399, 0}, &t));
  EXPECT_EQ(t.hour, 838u);
  EXPECT_TRUE(seconds_to_time(lldiv_t{3020400, 0}, &t));
  EXPECT_EQ(t.hour, 838u);
  EXPECT_EQ(t.minute, 59u);
  EXPECT_EQ(t.second, 59u);
  EXPECT_FALSE(seconds_to_time(lldiv_t{-3661, -500}, &t));
  EXPECT_TRUE(t.neg);
  EXPECT_EQ(t.hour, 1u);
  EXPECT_EQ(t.minute, 1u);
  EXPECT_EQ(t.second, 1u);
  EXPECT_EQ(t.second_part, 1u);  // 500 ns round up to a microsecond
}

TEST(DateArith, UnknownIntervalUnitAborts) {
  Interval iv{};
  EXPECT_DEATH(UpdateIntervalValue(&iv, INTERVAL_DAY_HOUR, 1),
               "ERROR: Assertion \\(FALSE\\) failed: Unreachable code");
}

TEST(DateArith, TimestampDiff) {
  struct Case {
    vxlodl_date_sb8 a, b;
    ub4 unit;
    sb8 want;
  } cases[] = {
      {Datetime(2020, 1, 31), Datetime(2020, 2, 29), INTERVAL_MONTH, 0},
      {Datetime(2020, 1, 31), Datetime(2020, 3, 31), INTERVAL_MONTH, 2},
      {Datetime(2020, 3, 31), Datetime(2020, 1, 31), INTERVAL_MONTH, -2},
      {Datetime(2020, 1, 31, 12), Datetime(2020, 3, 31, 11, 59, 59, 999999), INTERVAL_MONTH, 1},
      {Datetime(2020, 1, 31, 12), Datetime(2020, 3, 31, 12, 0, 0, 1), INTERVAL_MONTH, 2},
      {Datetime(2019, 2, 28), Datetime(2020, 2, 29), INTERVAL_YEAR, 1},
      {Datetime(2020, 2, 29), Datetime(2021, 2, 28), INTERVAL_YEAR, 0},
      {Datetime(2020, 1, 1), Datetime(2020, 12, 31), INTERVAL_QUARTER, 3},
      {Datetime(2020, 1, 1), Datetime(2020, 1, 14), INTERVAL_WEEK, 1},
      {Datetime(2020, 1, 14), Datetime(2020, 1, 1), INTERVAL_WEEK, -1},
      {Datetime(2020, 1, 1), Datetime(2020, 1, 2, 23, 59, 59), INTERVAL_DAY, 1},
      {Datetime(2020, 1, 1), Datetime(2019, 12, 31, 0, 0, 1), INTERVAL_HOUR, -23},
      {Datetime(2020, 1, 1), Datetime(2020, 1, 1, 0, 1, 30), INTERVAL_MINUTE, 1},
      {Datetime(2020, 1, 1), Datetime(2020, 1, 1, 0, 1, 30), INTERVAL_SECOND, 90},
      {Datetime(2020, 1, 1, 0, 0, 1), Datetime(2020, 1, 1, 0, 0, 0, 999999), INTERVAL_MICROSECOND,
       -1},
      {Datetime(2020, 1, 1), Datetime(2020, 1, 2), INTERVAL_DAY_HOUR, 0},  // compound units: 0
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vxlotp_timestampdiff_date_sb8_sb8(&c.a, c.unit, &c.b, kCurTs), c.want)
        << c.a << " " << c.b << " unit " << c.unit;
  }
}

TEST(DateArith, TimestampDiffMixedOperands) {
  const vxlodl_date_sb4 d1 = Date(2020, 3, 14), d2 = Date(2020, 3, 17);
  const vxlodl_date_sb8 dt = Datetime(2020, 3, 14, 12);
  EXPECT_EQ(vxlotp_timestampdiff_date_sb4_sb4(&d1, INTERVAL_DAY, &d2, kCurTs), 3);
  EXPECT_EQ(vxlotp_timestampdiff_date_sb4_sb8(&d1, INTERVAL_HOUR, &dt, kCurTs), 12);
  EXPECT_EQ(vxlotp_timestampdiff_date_sb8_sb4(&dt, INTERVAL_HOUR, &d1, kCurTs), -12);
  // TIME operands stand on the query's date, 2020-03-15; 25:00 is 2020-03-16 01:00.
  const vxlodl_time_sb8 t25 = Time(25), t1 = Time(1, 0, 0, 0, true);
  EXPECT_EQ(vxlotp_timestampdiff_time_sb4_sb8(&d1, INTERVAL_HOUR, &t25, kCurTs), 49);
  EXPECT_EQ(vxlotp_timestampdiff_time_sb8_sb4(&t25, INTERVAL_DAY, &d2, kCurTs), 0);
  EXPECT_EQ(vxlotp_timestampdiff_time_sb8_sb8(&t1, INTERVAL_HOUR, &t25, kCurTs), 26);
  EXPECT_EQ(vxlotp_tsdiff_time_datetime(&t25, INTERVAL_HOUR, &dt, kCurTs), -37);
  EXPECT_EQ(vxlotp_tsdiff_datetime_time(&dt, INTERVAL_HOUR, &t25, kCurTs), 37);
}

TEST(DateArith, ToDays) {
  const vxlodl_date_sb4 d = Date(2020, 1, 1);
  const vxlodl_date_sb8 dt = Datetime(2020, 1, 1, 23, 59);
  EXPECT_EQ(vxlotp_date_to_days(&d), 737790);
  EXPECT_EQ(vxlotp_datetime_to_days(&dt), 737790);
  const vxlodl_date_sb4 zero = 0;
  EXPECT_EQ(vxlotp_date_to_days(&zero), 0);
  const vxlodl_date_sb4 query_day = Date(2020, 3, 15);
  const vxlodl_time_sb8 t25 = Time(25), t0 = Time(0), tneg = Time(0, 0, 1, 0, true);
  EXPECT_EQ(vxlotp_time_to_days(&t25, kCurTs), vxlotp_date_to_days(&query_day) + 1);
  EXPECT_EQ(vxlotp_time_to_days(&t0, kCurTs), vxlotp_date_to_days(&query_day));
  EXPECT_EQ(vxlotp_time_to_days(&tneg, kCurTs), vxlotp_date_to_days(&query_day) - 1);
  EXPECT_EQ(vxlotp_time_getdate(&t25, kCurTs), Date(2020, 3, 16));
}

TEST(DateArith, Casts) {
  const vxlodl_date_sb4 d = Date(2020, 2, 29);
  EXPECT_EQ(vxlotp_cast_as_datetime_sb4(&d, kCurTs, 6, FALSE), Datetime(2020, 2, 29));
  EXPECT_EQ(vxlotp_cast_as_time_sb4(&d, kCurTs, 6, FALSE), 0);

  const vxlodl_date_sb8 v = Datetime(2020, 2, 29, 23, 59, 59, 999999);
  EXPECT_EQ(vxlotp_cast_as_datetime_sb8(&v, kCurTs, 6, FALSE), v);
  EXPECT_EQ(vxlotp_cast_as_datetime_sb8(&v, kCurTs, 3, TRUE),
            Datetime(2020, 2, 29, 23, 59, 59, 999000));
  EXPECT_EQ(vxlotp_cast_as_datetime_sb8(&v, kCurTs, 0, FALSE), Datetime(2020, 3, 1));
  EXPECT_EQ(vxlotp_cast_as_time_sb8(&v, kCurTs, 6, FALSE), Time(23, 59, 59, 999999));
  EXPECT_EQ(vxlotp_cast_as_time_sb8(&v, kCurTs, 0, TRUE), Time(23, 59, 59));
  EXPECT_EQ(vxlotp_cast_as_time_sb8(&v, kCurTs, 0, FALSE), Time(24));
  const vxlodl_date_sb8 last = Datetime(9999, 12, 31, 23, 59, 59, 999999);
  EXPECT_EQ(vxlotp_cast_as_datetime_sb8(&last, kCurTs, 0, FALSE), VXLOTP_NULL_DATE8);

  const vxlodl_time_sb8 t = Time(100, 0, 0, 500000, true);
  EXPECT_EQ(vxlotp_cast_time_as_time(&t, kCurTs, 0, FALSE), Time(100, 0, 1, 0, true));
  EXPECT_EQ(vxlotp_cast_time_as_time(&t, kCurTs, 0, TRUE), Time(100, 0, 0, 0, true));
  const vxlodl_time_sb8 t25 = Time(25, 30);
  EXPECT_EQ(vxlotp_cast_time_to_datetime(&t25, kCurTs, 0, FALSE), Datetime(2020, 3, 16, 1, 30));
  const vxlodl_time_sb8 tneg = Time(0, 30, 0, 0, true);
  EXPECT_EQ(vxlotp_cast_time_to_datetime(&tneg, kCurTs, 0, FALSE), Datetime(2020, 3, 14, 23, 30));
}

// The bits a value slot can hold besides a date: NULL rows' stand-ins (-1, 0, the width's
// minimum), integers read as dates, and bits no packing makes; the calendar's first and last
// values; then pseudo-random words. For the 4-byte forms the low half of each.
std::vector<sb8> OddBits() {
  std::vector<sb8> v = {0,
                        -1,
                        1,
                        3,
                        INT_MIN,
                        INT_MAX,
                        LLONG_MIN,
                        LLONG_MAX,
                        sb8{1} << 62,
                        -(sb8{1} << 62),
                        Datetime(0, 1, 1),
                        Datetime(9999, 12, 31, 23, 59, 59, 999999),
                        -Datetime(9999, 12, 31, 23, 59, 59, 999999),
                        Time(838, 59, 59, 999999),
                        Time(838, 59, 59, 999999, true),
                        Date(9999, 12, 31),
                        -Date(9999, 12, 31)};
  ub8 x = 0x9e3779b97f4a7c15ull;
  for (int i = 0; i < 48; i++) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    v.push_back(static_cast<sb8>(x));
  }
  return v;
}

// Every function of the value types over any bits in its date slots, amounts and cur_ts, in
// every unit: none overflows (the asan-ubsan build stops on the first that does), and
// TIMESTAMPDIFF of any value with itself is 0.
TEST(DateArith, AnyBitsInEverySlotAreTakenWithoutOverflow) {
  const std::vector<sb8> bits = OddBits();
  const ub8 now[] = {kCurTs, 0, ~ub8{0}, static_cast<ub8>(Datetime(9999, 12, 31, 23, 59, 59))};
  for (sb8 a : bits) {
    const vxlodl_date_sb4 d = static_cast<vxlodl_date_sb4>(a);
    const vxlodl_date_sb8 t = a;
    for (ub8 cur : now) {
      EXPECT_EQ(vxlotp_timestampdiff_date_sb4_sb4(&d, INTERVAL_MICROSECOND, &d, cur), 0) << a;
      EXPECT_EQ(vxlotp_timestampdiff_date_sb8_sb8(&t, INTERVAL_MICROSECOND, &t, cur), 0) << a;
      EXPECT_EQ(vxlotp_timestampdiff_time_sb8_sb8(&t, INTERVAL_MONTH, &t, cur), 0) << a;
      for (ub4 dec : {0u, 3u, 6u})
        for (boolean trunc : {FALSE, TRUE}) {
          (void)vxlotp_cast_time_to_datetime(&t, cur, dec, trunc);
          (void)vxlotp_cast_as_datetime_sb4(&d, cur, dec, trunc);
          (void)vxlotp_cast_as_datetime_sb8(&t, cur, dec, trunc);
          (void)vxlotp_cast_as_time_sb4(&d, cur, dec, trunc);
          (void)vxlotp_cast_as_time_sb8(&t, cur, dec, trunc);
          (void)vxlotp_cast_time_as_time(&t, cur, dec, trunc);
        }
      (void)vxlotp_time_to_days(&t, cur);
      (void)vxlotp_time_getdate(&t, cur);
    }
    (void)vxlotp_date_to_days(&d);
    (void)vxlotp_datetime_to_days(&t);
    for (ub4 mode = 0; mode < 8; mode++) {
      (void)vxlotp_extract_week_sb4(&d, mode);
      (void)vxlotp_extract_week_sb8(&t, mode);
      (void)vxlotp_extract_weekday_sb4(&d, mode & 1);
      (void)vxlotp_extract_weekday_sb8(&t, mode & 1);
    }
    for (ub4 unit = INTERVAL_YEAR; unit <= INTERVAL_MICROSECOND; unit++)
      for (sb8 b : bits) {
        const vxlodl_date_sb4 d2 = static_cast<vxlodl_date_sb4>(b);
        const vxlodl_date_sb8 t2 = b;
        (void)vxlotp_dateadd_sb4(&d, unit, b);
        (void)vxlotp_dateadd_date_datetime(&d, unit, b);
        (void)vxlotp_dateadd_sb8(&t, unit, b, kCurTs);
        (void)vxlotp_dateadd_time_sb8(&t, unit, b, kCurTs);
        (void)vxlotp_timestampdiff_date_sb4_sb4(&d, unit, &d2, kCurTs);
        (void)vxlotp_timestampdiff_date_sb4_sb8(&d, unit, &t2, kCurTs);
        (void)vxlotp_timestampdiff_date_sb8_sb4(&t, unit, &d2, kCurTs);
        (void)vxlotp_timestampdiff_date_sb8_sb8(&t, unit, &t2, kCurTs);
        (void)vxlotp_timestampdiff_time_sb4_sb8(&d, unit, &t2, kCurTs);
        (void)vxlotp_timestampdiff_time_sb8_sb4(&t, unit, &d2, kCurTs);
        (void)vxlotp_timestampdiff_time_sb8_sb8(&t, unit, &t2, static_cast<ub8>(b));
        (void)vxlotp_tsdiff_datetime_time(&t, unit, &t2, kCurTs);
        (void)vxlotp_tsdiff_time_datetime(&t, unit, &t2, kCurTs);
      }
  }
}

// The calendar's ends: the widest differences and the moves that reach them.
TEST(DateArith, CalendarEndsDifferAndMoveExactly) {
  const vxlodl_date_sb8 first = Datetime(0, 1, 1),
                        last = Datetime(9999, 12, 31, 23, 59, 59, 999999);
  const vxlodl_date_sb4 first_day = Date(0, 1, 1), last_day = Date(9999, 12, 31);
  // 3652423 days and a day less one microsecond.
  const sb8 us = 3652423LL * 86400000000LL + 86399999999LL;
  EXPECT_EQ(vxlotp_timestampdiff_date_sb8_sb8(&first, INTERVAL_MICROSECOND, &last, kCurTs), us);
  EXPECT_EQ(vxlotp_timestampdiff_date_sb8_sb8(&last, INTERVAL_MICROSECOND, &first, kCurTs), -us);
  EXPECT_EQ(vxlotp_timestampdiff_date_sb8_sb8(&first, INTERVAL_SECOND, &last, kCurTs),
            us / 1000000);
  EXPECT_EQ(vxlotp_timestampdiff_date_sb4_sb4(&first_day, INTERVAL_DAY, &last_day, kCurTs),
            3652423);
  EXPECT_EQ(vxlotp_timestampdiff_date_sb4_sb8(&first_day, INTERVAL_MONTH, &last, kCurTs),
            9999 * 12 + 11);
  EXPECT_EQ(vxlotp_timestampdiff_date_sb8_sb4(&last, INTERVAL_YEAR, &first_day, kCurTs), -9999);
  EXPECT_EQ(vxlotp_timestampdiff_date_sb8_sb4(&last, INTERVAL_WEEK, &first_day, kCurTs),
            -(3652423 / 7));
  // A TIME at its ends on the query's day, 2020-03-15: 838:59:59 is 34 days 22:59:59 on.
  const vxlodl_time_sb8 top = Time(838, 59, 59), bottom = Time(838, 59, 59, 0, true);
  EXPECT_EQ(vxlotp_timestampdiff_time_sb8_sb8(&bottom, INTERVAL_SECOND, &top, kCurTs),
            2 * (838LL * 3600 + 59 * 60 + 59));
  EXPECT_EQ(vxlotp_tsdiff_datetime_time(&first, INTERVAL_DAY, &top, kCurTs),
            737864 - 1 + 34);  // 2020-03-15 is day 737864
  // One microsecond on from the last value leaves the calendar; the span back to 0001-01-01,
  // the first day a move reaches, lands on it.
  const vxlodl_date_sb8 year1 = Datetime(1, 1, 1);
  const vxlodl_date_sb4 year1_day = Date(1, 1, 1);
  const sb8 span = vxlotp_timestampdiff_date_sb8_sb8(&year1, INTERVAL_MICROSECOND, &last, kCurTs);
  EXPECT_EQ(span, us - 365LL * 86400000000LL);  // year 0 has 365 days
  EXPECT_EQ(vxlotp_dateadd_sb8(&last, INTERVAL_MICROSECOND, 1, kCurTs), 0);
  EXPECT_EQ(vxlotp_dateadd_sb8(&last, INTERVAL_MICROSECOND, -span, kCurTs), year1);
  EXPECT_EQ(vxlotp_dateadd_sb4(&last_day, INTERVAL_DAY, -(3652424 - 366)), year1_day);
  EXPECT_EQ(vxlotp_dateadd_sb4(&year1_day, INTERVAL_DAY, -366), 0);
  EXPECT_EQ(vxlotp_dateadd_sb4(&last_day, INTERVAL_DAY, LLONG_MAX), 0);
  EXPECT_EQ(vxlotp_dateadd_sb8(&first, INTERVAL_SECOND, LLONG_MIN, kCurTs), 0);
}

}  // namespace

}  // namespace types_date_arith_test
