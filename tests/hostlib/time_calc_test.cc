#include "hostlib/time_calc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace hostlib_time_calc_test {

namespace {

QORIM_TIME Make(unsigned y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0,
                unsigned s = 0, unsigned long long us = 0,
                enum_qorim_timestamp_type type = QORIM_TIMESTAMP_DATETIME, bool neg = false) {
  QORIM_TIME t;
  set_zero_time(&t, type);
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.second_part = us;
  t.neg = neg;
  return t;
}

QORIM_TIME MakeTime(unsigned h, unsigned mi, unsigned s, unsigned long long us = 0,
                    bool neg = false, unsigned day = 0) {
  return Make(0, 0, day, h, mi, s, us, QORIM_TIMESTAMP_TIME, neg);
}

std::string Fields(const QORIM_TIME &t) {
  char buf[96];
  snprintf(buf, sizeof buf, "%s%04u-%02u-%02u %02u:%02u:%02u.%06llu", t.neg ? "-" : "", t.year,
           t.month, t.day, t.hour, t.minute, t.second, t.second_part);
  return buf;
}

std::string Ymd(unsigned y, unsigned m, unsigned d) {
  char buf[40];
  snprintf(buf, sizeof buf, "%04u-%02u-%02u", y, m, d);
  return buf;
}

// ---- calendar --------------------------------------------------------------------------------

TEST(TimeCalcCalendar, DayNumbersOfKnownDates) {
  struct Case {
    unsigned y, m, d;
    long daynr;
  } cases[] = {
      {0, 0, 0, 0},         {0, 0, 15, 0},           {0, 1, 1, 1},         {0, 12, 31, 365},
      {1, 1, 1, 366},       {1, 12, 31, 730},        {1970, 1, 1, 719528}, {2000, 1, 1, 730485},
      {2000, 3, 1, 730545}, {9999, 12, 31, 3652424},
  };
  for (const Case &c : cases) EXPECT_EQ(calc_daynr(c.y, c.m, c.d), c.daynr) << Ymd(c.y, c.m, c.d);
}

TEST(TimeCalcCalendar, WeekdayOf2000IsSaturday) {
  EXPECT_EQ(calc_weekday(730485, false), 5);  // Monday first: Saturday is 5
  EXPECT_EQ(calc_weekday(730485, true), 6);   // Sunday first: Saturday is 6
}

TEST(TimeCalcCalendar, DateFromDayNumberAndItsLimits) {
  struct Case {
    long daynr;
    unsigned y, m, d;
  } cases[] = {
      {-5, 0, 0, 0},          {0, 0, 0, 0},
      {365, 0, 0, 0},         {366, 1, 1, 1},
      {730485, 2000, 1, 1},   {730544, 2000, 2, 29},
      {730545, 2000, 3, 1},   {3652424, 9999, 12, 31},
      {3652425, 10000, 1, 1}, {3652499, 10000, 3, 15},
      {3652500, 0, 0, 0},
  };
  for (const Case &c : cases) {
    unsigned y = 99, m = 99, d = 99;
    get_date_from_daynr(c.daynr, &y, &m, &d);
    EXPECT_EQ(Ymd(y, m, d), Ymd(c.y, c.m, c.d)) << c.daynr;
  }
}

TEST(TimeCalcCalendar, WeekNumbersUnderTheModes) {
  struct Case {
    unsigned y, m, d, mode, week, week_year;
  } cases[] = {
      {2000, 1, 1, 0, 0, 2000},
      {2000, 1, 1, 2, 52, 1999},
      {2000, 1, 1, 3, 52, 1999},
      {2008, 12, 29, 3, 1, 2009},
      {2008, 12, 29, 1, 53, 2008},
      {2000, 1, 2, 0, 1, 2000},
      {2000, 1, 3, 1, 1, 2000},
      {2000, 12, 31, 0, 53, 2000},
      {2000, 12, 31, 2, 1, 2001},
      {2000, 1, 1, 4, 0, 2000},
      {2000, 1, 1, 6, 52, 1999},
      {2000, 1, 2, 6, 1, 2000},
      // January of year 1 may fall back to year 0, which has 365 days and starts on a Sunday.
      {1, 1, 1, 3, 1, 1},
      {1, 1, 1, 2, 1, 1},
      {1, 1, 1, 6, 53, 0},
  };
  for (const Case &c : cases) {
    unsigned year = 0;
    QORIM_TIME t = Make(c.y, c.m, c.d);
    EXPECT_EQ(calc_week(t, c.mode, &year), c.week) << Ymd(c.y, c.m, c.d) << " mode " << c.mode;
    EXPECT_EQ(year, c.week_year) << Ymd(c.y, c.m, c.d) << " mode " << c.mode;
  }
}

TEST(TimeCalcCalendar, TwoDigitYears) {
  EXPECT_EQ(year_2000_handling(0), 2000u);
  EXPECT_EQ(year_2000_handling(69), 2069u);
  EXPECT_EQ(year_2000_handling(70), 1970u);
  EXPECT_EQ(year_2000_handling(99), 1999u);
}

// ---- interval arithmetic ---------------------------------------------------------------------

struct AddCase {
  const char *name;
  QORIM_TIME start;
  interval_type type;
  Interval iv;
  bool fails;
  int warnings;
  const char *result;  // Fields() of the result when it does not fail
};

Interval Iv(unsigned long long y, unsigned long long mo, unsigned long long d,
            unsigned long long h = 0, unsigned long long mi = 0, unsigned long long s = 0,
            unsigned long long us = 0, bool neg = false) {
  return Interval{y, mo, d, h, mi, s, us, neg};
}

TEST(TimeCalcInterval, EdgeCasesTable) {
  const AddCase cases[] = {
      {"leap day plus a year", Make(2000, 2, 29), INTERVAL_YEAR, Iv(1, 0, 0), false, 0,
       "2001-02-28 00:00:00.000000"},
      {"leap day plus four years", Make(2000, 2, 29), INTERVAL_YEAR, Iv(4, 0, 0), false, 0,
       "2004-02-29 00:00:00.000000"},
      {"year beyond 9999", Make(9999, 1, 1), INTERVAL_YEAR, Iv(1, 0, 0), true,
       QORIM_TIME_WARN_DATETIME_OVERFLOW, nullptr},
      {"year below 0", Make(5, 1, 1), INTERVAL_YEAR, Iv(6, 0, 0, 0, 0, 0, 0, true), true,
       QORIM_TIME_WARN_DATETIME_OVERFLOW, nullptr},
      {"year magnitude above 10000", Make(5, 1, 1), INTERVAL_YEAR,
       Iv(10001, 0, 0, 0, 0, 0, 0, true), true, QORIM_TIME_WARN_DATETIME_OVERFLOW, nullptr},
      {"month end into leap February", Make(2000, 1, 31), INTERVAL_MONTH, Iv(0, 1, 0), false, 0,
       "2000-02-29 00:00:00.000000"},
      {"thirteen months", Make(2000, 1, 31), INTERVAL_MONTH, Iv(0, 13, 0), false, 0,
       "2001-02-28 00:00:00.000000"},
      {"year and month backwards", Make(2000, 3, 31, 5), INTERVAL_YEAR_MONTH,
       Iv(1, 1, 0, 0, 0, 0, 0, true), false, 0, "1999-02-28 05:00:00.000000"},
      {"month to period 119999", Make(9999, 11, 30), INTERVAL_MONTH, Iv(0, 1, 0), false, 0,
       "9999-12-30 00:00:00.000000"},
      {"month to period 120000", Make(9999, 12, 1), INTERVAL_MONTH, Iv(0, 1, 0), true,
       QORIM_TIME_WARN_DATETIME_OVERFLOW, nullptr},
      {"month magnitude limit", Make(2000, 1, 1), INTERVAL_MONTH, Iv(0, 2147483647ULL, 0), true,
       QORIM_TIME_WARN_DATETIME_OVERFLOW, nullptr},
      {"year magnitude limit in months", Make(2000, 1, 1), INTERVAL_YEAR_MONTH,
       Iv(357913941ULL, 0, 0), true, QORIM_TIME_WARN_DATETIME_OVERFLOW, nullptr},
      {"0001-01-01 minus 1 day is the zero date", Make(1, 1, 1, 10, 20, 30), INTERVAL_DAY,
       Iv(0, 0, 1, 0, 0, 0, 0, true), false, 0, "0000-00-00 10:20:30.000000"},
      {"0001-01-01 minus 366 days is day 0", Make(1, 1, 1), INTERVAL_DAY,
       Iv(0, 0, 366, 0, 0, 0, 0, true), false, 0, "0000-00-00 00:00:00.000000"},
      {"0001-01-01 minus 367 days overflows", Make(1, 1, 1), INTERVAL_DAY,
       Iv(0, 0, 367, 0, 0, 0, 0, true), true, QORIM_TIME_WARN_DATETIME_OVERFLOW, nullptr},
      {"day past 9999-12-31", Make(9999, 12, 31), INTERVAL_DAY, Iv(0, 0, 1), true,
       QORIM_TIME_WARN_DATETIME_OVERFLOW, nullptr},
      {"huge day count", Make(2000, 1, 1), INTERVAL_WEEK, Iv(0, 0, ~0ULL), true,
       QORIM_TIME_WARN_DATETIME_OVERFLOW, nullptr},
      {"week as days", Make(2000, 2, 25), INTERVAL_WEEK, Iv(0, 0, 7), false, 0,
       "2000-03-03 00:00:00.000000"},
      {"last second plus one", Make(9999, 12, 31, 23, 59, 59), INTERVAL_SECOND,
       Iv(0, 0, 0, 0, 0, 1), true, QORIM_TIME_WARN_DATETIME_OVERFLOW, nullptr},
      {"second across midnight", Make(1999, 12, 31, 23, 59, 59), INTERVAL_SECOND,
       Iv(0, 0, 0, 0, 0, 1), false, 0, "2000-01-01 00:00:00.000000"},
      {"microsecond borrow", Make(2000, 3, 1, 0, 0, 0, 0), INTERVAL_MICROSECOND,
       Iv(0, 0, 0, 0, 0, 0, 1, true), false, 0, "2000-02-29 23:59:59.999999"},
      {"microseconds beyond a second", Make(2000, 1, 1, 0, 0, 0, 900000),
       INTERVAL_SECOND_MICROSECOND, Iv(0, 0, 0, 0, 0, 1, 2100000), false, 0,
       "2000-01-01 00:00:04.000000"},
      {"day and hour backwards", Make(2000, 1, 1, 1), INTERVAL_DAY_HOUR,
       Iv(0, 0, 1, 2, 0, 0, 0, true), false, 0, "1999-12-30 23:00:00.000000"},
      {"hour limit", Make(2000, 1, 1), INTERVAL_HOUR, Iv(0, 0, 0, 87658177ULL), true,
       QORIM_TIME_WARN_DATETIME_OVERFLOW, nullptr},
      {"minute limit", Make(2000, 1, 1), INTERVAL_MINUTE, Iv(0, 0, 0, 0, 5259490561ULL), true,
       QORIM_TIME_WARN_DATETIME_OVERFLOW, nullptr},
      {"second limit", Make(2000, 1, 1), INTERVAL_SECOND, Iv(0, 0, 0, 0, 0, 315569433601ULL), true,
       QORIM_TIME_WARN_DATETIME_OVERFLOW, nullptr},
      {"huge microseconds", Make(2000, 1, 1), INTERVAL_MICROSECOND,
       Iv(0, 0, 0, 0, 0, 0, ~0ULL, true), true, QORIM_TIME_WARN_DATETIME_OVERFLOW, nullptr},
      {"hours below the first day", Make(1, 1, 1, 0), INTERVAL_HOUR, Iv(0, 0, 0, 1, 0, 0, 0, true),
       false, 0, "0000-00-00 23:00:00.000000"},
  };
  for (const AddCase &c : cases) {
    QORIM_TIME t = c.start;
    int warnings = 0;
    EXPECT_EQ(date_add_interval(&t, c.type, c.iv, &warnings), c.fails) << c.name;
    EXPECT_EQ(warnings, c.warnings) << c.name;
    if (!c.fails) {
      EXPECT_EQ(Fields(t), c.result) << c.name;
    }
    // The same call without a warnings word gives the same answer.
    QORIM_TIME u = c.start;
    EXPECT_EQ(date_add_interval(&u, c.type, c.iv, nullptr), c.fails) << c.name;
  }
}

TEST(TimeCalcInterval, TimePartsMakeADatetimeAndClearNeg) {
  QORIM_TIME t = Make(2000, 1, 1, 0, 0, 0, 0, QORIM_TIMESTAMP_DATE, true);
  EXPECT_FALSE(date_add_interval(&t, INTERVAL_HOUR, Iv(0, 0, 0, 25), nullptr));
  EXPECT_EQ(t.time_type, QORIM_TIMESTAMP_DATETIME);
  EXPECT_FALSE(t.neg);
  EXPECT_EQ(Fields(t), "2000-01-02 01:00:00.000000");
}

TEST(TimeCalcInterval, UnknownTypeReportsOnStandardError) {
  QORIM_TIME t = Make(2000, 1, 1);
  int warnings = 0;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(date_add_interval(&t, INTERVAL_LAST, Iv(0, 0, 1), &warnings));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unexpected interval type: 20\n");
  EXPECT_EQ(warnings, 0);
}

TEST(TimeCalcDiff, SignsAndMixedTypes) {
  long long s = 0;
  long us = 0;
  // DATETIME minus DATETIME.
  EXPECT_TRUE(calc_time_diff(Make(2000, 1, 1), Make(2000, 1, 2, 0, 0, 0, 1), 1, &s, &us));
  EXPECT_EQ(s, 86400);
  EXPECT_EQ(us, 1);
  // DATETIME plus TIME (l_sign -1): the day number plus the TIME's days, in seconds.
  EXPECT_FALSE(
      calc_time_diff(Make(2000, 1, 1, 1), MakeTime(2, 0, 0, 500000, false, 1), -1, &s, &us));
  EXPECT_EQ(s, (730485LL + 1) * 86400 + 3 * 3600);
  EXPECT_EQ(us, 500000);
  // TIME minus TIME.
  EXPECT_TRUE(calc_time_diff(MakeTime(1, 0, 0), MakeTime(1, 0, 0, 1), 1, &s, &us));
  EXPECT_EQ(s, 0);
  EXPECT_EQ(us, 1);
}

TEST(TimeCalcDiff, TimeFromSeconds) {
  QORIM_TIME t = Make(2000, 5, 6, 7, 8, 9, 10, QORIM_TIMESTAMP_DATETIME, true);
  calc_time_from_sec(&t, 3020399, 123);
  EXPECT_EQ(t.time_type, QORIM_TIMESTAMP_TIME);
  EXPECT_EQ(Fields(t), "-0000-00-00 838:59:59.000123");  // neg is left alone
}

TEST(TimeCalcMix, DateAndTime) {
  struct Case {
    QORIM_TIME date;
    QORIM_TIME time;
    const char *result;
  } cases[] = {
      {Make(2000, 1, 1, 0, 0, 0, 0, QORIM_TIMESTAMP_DATE), MakeTime(12, 30, 0, 5),
       "2000-01-01 12:30:00.000005"},
      {Make(2000, 1, 1, 0, 0, 0, 0, QORIM_TIMESTAMP_DATE), MakeTime(25, 0, 1),
       "2000-01-02 01:00:01.000000"},
      {Make(2000, 1, 1, 0, 0, 0, 0, QORIM_TIMESTAMP_DATE), MakeTime(1, 0, 0, 1, true),
       "1999-12-31 22:59:59.999999"},
      {Make(2000, 3, 1, 0, 0, 0, 0, QORIM_TIMESTAMP_DATE), MakeTime(48, 0, 0, 0, true),
       "2000-02-28 00:00:00.000000"},
  };
  for (const auto &c : cases) {
    QORIM_TIME d = c.date;
    mix_date_and_time(&d, c.time);
    EXPECT_EQ(d.time_type, QORIM_TIMESTAMP_DATETIME);
    EXPECT_EQ(Fields(d), c.result);
  }
}

TEST(TimeCalcMix, LocaltimeToTime) {
  struct tm tm_val;
  memset(&tm_val, 0, sizeof tm_val);
  tm_val.tm_year = 8200;  // year 10100 wraps to 100
  tm_val.tm_mon = 11;
  tm_val.tm_mday = 31;
  tm_val.tm_hour = 23;
  tm_val.tm_min = 58;
  tm_val.tm_sec = 57;
  QORIM_TIME t = Make(1, 1, 1, 1, 1, 1, 77, QORIM_TIMESTAMP_TIME, true);
  t.time_zone_displacement = 3600;
  localtime_to_TIME(&t, &tm_val);
  EXPECT_EQ(Fields(t), "0100-12-31 23:58:57.000000");
  EXPECT_EQ(t.time_type, QORIM_TIMESTAMP_TIME);
  EXPECT_EQ(t.time_zone_displacement, 0);
}

// ---- packed and number forms -----------------------------------------------------------------

TEST(TimeCalcPacked, DatetimeRoundTripAndLayout) {
  QORIM_TIME t = Make(2001, 2, 3, 4, 5, 6, 7);
  long long p = TIME_to_longlong_datetime_packed(t);
  long long ymd = (2001LL * 13 + 2) << 5 | 3;
  long long hms = 4LL << 12 | 5LL << 6 | 6;
  EXPECT_EQ(p, ((ymd << 17 | hms) << 24) + 7);
  EXPECT_EQ(TIME_to_longlong_packed(t), p);
  EXPECT_EQ(TIME_to_longlong_packed(t, QORIM_TYPE_TIMESTAMP), p);
  QORIM_TIME u;
  TIME_from_longlong_datetime_packed(&u, p);
  EXPECT_EQ(Fields(u), Fields(t));
  EXPECT_EQ(u.time_type, QORIM_TIMESTAMP_DATETIME);
  EXPECT_EQ(longlong_from_datetime_packed(QORIM_TYPE_DATETIME, p), 20010203040506LL);
  EXPECT_DOUBLE_EQ(double_from_datetime_packed(QORIM_TYPE_DATETIME, p), 20010203040506.000007);

  QORIM_TIME d = Make(2001, 2, 3, 0, 0, 0, 0, QORIM_TIMESTAMP_DATE);
  long long pd = TIME_to_longlong_date_packed(d);
  EXPECT_EQ(pd, ymd << 41);
  EXPECT_EQ(TIME_to_longlong_packed(d), pd);
  TIME_from_longlong_packed(&u, QORIM_TYPE_DATE, pd);
  EXPECT_EQ(u.time_type, QORIM_TIMESTAMP_DATE);
  EXPECT_EQ(Fields(u), "2001-02-03 00:00:00.000000");
  EXPECT_EQ(longlong_from_datetime_packed(QORIM_TYPE_DATE, pd), 20010203LL);
}

TEST(TimeCalcPacked, TimeRoundTripNegativeAndDays) {
  QORIM_TIME t = MakeTime(838, 59, 59, 0, true);
  long long p = TIME_to_longlong_time_packed(t);
  EXPECT_LT(p, 0);
  QORIM_TIME u;
  TIME_from_longlong_packed(&u, QORIM_TYPE_TIME, p);
  EXPECT_TRUE(u.neg);
  EXPECT_EQ(u.hour, 838u);
  EXPECT_EQ(Fields(u), "-0000-00-00 838:59:59.000000");
  EXPECT_EQ(u.time_type, QORIM_TIMESTAMP_TIME);
  EXPECT_EQ(longlong_from_datetime_packed(QORIM_TYPE_TIME, p), 8385959LL);

  // 1 day 00:10:10 with month 0 packs as 24:00:10... with its minutes kept.
  QORIM_TIME days = MakeTime(0, 10, 10, 0, false, 1);
  EXPECT_EQ(TIME_to_longlong_time_packed(days), TIME_to_longlong_time_packed(MakeTime(24, 10, 10)));
  TIME_from_longlong_time_packed(&u, TIME_to_longlong_time_packed(days));
  EXPECT_EQ(Fields(u), "0000-00-00 24:10:10.000000");
  // A month keeps the day out of the hours.
  QORIM_TIME with_month = Make(0, 1, 1, 0, 10, 10, 0, QORIM_TIMESTAMP_TIME);
  EXPECT_EQ(TIME_to_longlong_time_packed(with_month),
            TIME_to_longlong_time_packed(MakeTime(0, 10, 10)));

  QORIM_TIME frac = MakeTime(1, 2, 3, 500000, true);
  long long pf = TIME_to_longlong_packed(frac);
  EXPECT_DOUBLE_EQ(double_from_datetime_packed(QORIM_TYPE_TIME, pf), 10203 - 0.5);
}

TEST(TimeCalcPacked, DispatchOnOtherTypes) {
  QORIM_TIME t = Make(2001, 2, 3, 4, 5, 6);
  t.time_type = QORIM_TIMESTAMP_DATETIME_TZ;
  EXPECT_EQ(TIME_to_longlong_packed(t), TIME_to_longlong_datetime_packed(t));
  EXPECT_EQ(TIME_to_ulonglong(t), 0u);
  t.time_type = QORIM_TIMESTAMP_ERROR;
  EXPECT_EQ(TIME_to_longlong_packed(t), 0);
  EXPECT_EQ(TIME_to_longlong_packed(t, static_cast<enum_field_types>(3)), 0);
  EXPECT_EQ(TIME_to_longlong_packed(t, QORIM_TYPE_DATE), TIME_to_longlong_date_packed(t));

  QORIM_TIME u = Make(1, 2, 3, 4, 5, 6, 7);
  TIME_from_longlong_packed(&u, static_cast<enum_field_types>(3), 12345);
  EXPECT_EQ(u.time_type, QORIM_TIMESTAMP_ERROR);
  EXPECT_EQ(Fields(u), "0000-00-00 00:00:00.000000");
  EXPECT_EQ(longlong_from_datetime_packed(static_cast<enum_field_types>(3), 12345), 0);
}

TEST(TimeCalcPacked, NumberForms) {
  QORIM_TIME t = Make(2001, 2, 3, 4, 5, 6, 7);
  EXPECT_EQ(TIME_to_ulonglong_datetime(t), 20010203040506ULL);
  EXPECT_EQ(TIME_to_ulonglong_date(t), 20010203ULL);
  EXPECT_EQ(TIME_to_ulonglong_time(t), 40506ULL);
  EXPECT_EQ(TIME_to_ulonglong(t), 20010203040506ULL);
  t.time_type = QORIM_TIMESTAMP_DATE;
  EXPECT_EQ(TIME_to_ulonglong(t), 20010203ULL);
  t.time_type = QORIM_TIMESTAMP_TIME;
  EXPECT_EQ(TIME_to_ulonglong(t), 40506ULL);
  EXPECT_EQ(year_to_longlong_datetime_packed(2001), (2001LL * 13) << 46);
  QORIM_TIME y;
  TIME_from_longlong_datetime_packed(&y, year_to_longlong_datetime_packed(2001));
  EXPECT_EQ(Fields(y), "2001-00-00 00:00:00.000000");
}

TEST(TimeCalcPacked, PackedHelpers) {
  using namespace qosys_qo_time;
  EXPECT_EQ(DRV_qo_packed_time_get_int_part(-1), -1);  // arithmetic shift
  EXPECT_EQ(DRV_qo_packed_time_get_int_part((5LL << 24) + 7), 5);
  EXPECT_EQ(DRV_qo_packed_time_make(5, 7), (5LL << 24) + 7);
  EXPECT_EQ(DRV_qo_packed_time_make(-2, 7), -(2LL << 24) + 7);
  EXPECT_EQ(DRV_qo_packed_time_make_int(3), 3LL << 24);
}

// ---- rounding --------------------------------------------------------------------------------

TEST(TimeCalcRound, TimeToDecimals) {
  struct Case {
    QORIM_TIME in;
    unsigned dec;
    bool truncate;
    const char *out;
  } cases[] = {
      {MakeTime(12, 34, 56, 999999), 0, false, "0000-00-00 12:34:57.000000"},
      {MakeTime(12, 34, 56, 999999), 0, true, "0000-00-00 12:34:56.000000"},
      {MakeTime(12, 34, 56, 499999), 0, false, "0000-00-00 12:34:56.000000"},
      {MakeTime(12, 34, 56, 123450), 4, false, "0000-00-00 12:34:56.123500"},
      {MakeTime(12, 34, 56, 123449), 4, false, "0000-00-00 12:34:56.123400"},
      {MakeTime(12, 34, 56, 123456), 6, false, "0000-00-00 12:34:56.123456"},
      {MakeTime(10, 0, 0, 500000), 0, false, "0000-00-00 10:00:01.000000"},
      {MakeTime(10, 59, 59, 950000), 1, false, "0000-00-00 11:00:00.000000"},
      {MakeTime(10, 59, 59, 999999, true), 5, false, "-0000-00-00 11:00:00.000000"},
      // Clamped to the TIME range; the warning stays inside.
      {MakeTime(838, 59, 59, 500000), 0, false, "0000-00-00 838:59:59.000000"},
      {MakeTime(838, 59, 59, 100000), 1, true, "0000-00-00 838:59:59.000000"},
      {MakeTime(838, 59, 59, 0), 0, true, "0000-00-00 838:59:59.000000"},
  };
  for (const auto &c : cases) {
    QORIM_TIME t = c.in;
    qo_time_adjust_frac(&t, c.dec, c.truncate);
    EXPECT_EQ(Fields(t), c.out) << Fields(c.in) << " dec " << c.dec;
  }
}

TEST(TimeCalcRound, TimeNanosecondDigit) {
  QORIM_TIME t = MakeTime(1, 2, 3, 999999);
  int w = 0;
  time_add_nanoseconds_adjust_frac(&t, 400, &w, false);  // below half: no change
  EXPECT_EQ(Fields(t), "0000-00-00 01:02:03.999999");
  time_add_nanoseconds_adjust_frac(&t, 500, &w, false);
  EXPECT_EQ(Fields(t), "0000-00-00 01:02:04.000000");
  EXPECT_EQ(w, 0);
  QORIM_TIME max = MakeTime(838, 59, 59, 999999);
  time_add_nanoseconds_adjust_frac(&max, 900, &w, false);
  EXPECT_EQ(Fields(max), "0000-00-00 838:59:59.000000");
  EXPECT_EQ(w, QORIM_TIME_WARN_OUT_OF_RANGE);
  // Hours are not limited by the carry itself; a null warnings pointer is fine.
  QORIM_TIME big = MakeTime(900, 59, 59, 999999);
  time_add_nanoseconds_adjust_frac(&big, 900, nullptr, false);
  EXPECT_EQ(Fields(big), "0000-00-00 838:59:59.000000");
  QORIM_TIME trunc = MakeTime(1, 2, 3, 0);
  time_add_nanoseconds_adjust_frac(&trunc, 900, nullptr, true);
  EXPECT_EQ(Fields(trunc), "0000-00-00 01:02:03.000000");
}

TEST(TimeCalcRound, DatetimeToDecimals) {
  struct Case {
    QORIM_TIME in;
    unsigned dec;
    bool fails;
    int warnings;
    const char *out;
  } cases[] = {
      {Make(1999, 12, 31, 23, 59, 59, 999999), 0, false, 0, "2000-01-01 00:00:00.000000"},
      {Make(1999, 12, 31, 23, 59, 59, 999999), 6, false, 0, "1999-12-31 23:59:59.999999"},
      {Make(2000, 2, 28, 23, 59, 59, 950000), 1, false, 0, "2000-02-29 00:00:00.000000"},
      {Make(2000, 2, 28, 23, 59, 59, 940000), 1, false, 0, "2000-02-28 23:59:59.900000"},
      {Make(9999, 12, 31, 23, 59, 59, 999999), 5, true,
       QORIM_TIME_WARN_DATETIME_OVERFLOW | QORIM_TIME_WARN_OUT_OF_RANGE, nullptr},
      {Make(0, 0, 0, 0, 0, 0, 900000), 0, true, QORIM_TIME_WARN_ZERO_DATE, nullptr},
      {Make(2000, 0, 1, 0, 0, 0, 900000), 0, true, QORIM_TIME_WARN_ZERO_IN_DATE, nullptr},
  };
  for (const auto &c : cases) {
    QORIM_TIME t = c.in;
    int w = 0;
    EXPECT_EQ(qo_datetime_adjust_frac(&t, c.dec, &w, false), c.fails) << Fields(c.in);
    EXPECT_EQ(w, c.warnings) << Fields(c.in);
    if (c.out != nullptr) {
      EXPECT_EQ(Fields(t), c.out) << Fields(c.in);
    }
    QORIM_TIME u = c.in;
    EXPECT_EQ(qo_datetime_adjust_frac(&u, c.dec, nullptr, false), c.fails) << Fields(c.in);
    QORIM_TIME v = c.in;
    EXPECT_FALSE(qo_datetime_adjust_frac(&v, c.dec, &w, true)) << Fields(c.in);
    EXPECT_EQ(v.second, c.in.second);
  }
}

TEST(TimeCalcRound, DatetimeNanosecondDigit) {
  QORIM_TIME t = Make(2000, 1, 1, 0, 0, 0, 5);
  EXPECT_FALSE(datetime_add_nanoseconds_adjust_frac(&t, 499, nullptr, false));
  EXPECT_EQ(t.second_part, 5u);
  EXPECT_FALSE(datetime_add_nanoseconds_adjust_frac(&t, 500, nullptr, false));
  EXPECT_EQ(t.second_part, 6u);
  EXPECT_FALSE(datetime_add_nanoseconds_adjust_frac(&t, 900, nullptr, true));
  EXPECT_EQ(t.second_part, 6u);
  QORIM_TIME z = Make(2000, 1, 1);
  EXPECT_FALSE(datetime_add_nanoseconds_adjust_frac(&z, 900, nullptr, true));
  EXPECT_EQ(z.second_part, 0u);
}

TEST(TimeCalcRound, WholeSecondNumbersCompareAndTimeval) {
  EXPECT_EQ(TIME_to_ulonglong_time_round(MakeTime(1, 2, 3, 500000)), 10204u);
  EXPECT_EQ(TIME_to_ulonglong_time_round(MakeTime(1, 2, 3, 499999)), 10203u);
  EXPECT_EQ(TIME_to_ulonglong_time_round(MakeTime(1, 59, 59, 500000)), 20000u);
  int w = 0;
  EXPECT_EQ(TIME_to_ulonglong_datetime_round(Make(1999, 12, 31, 23, 59, 59, 500000), &w),
            20000101000000u);
  EXPECT_EQ(TIME_to_ulonglong_datetime_round(Make(1999, 12, 31, 23, 59, 58, 500000), nullptr),
            19991231235959u);

  EXPECT_EQ(qo_time_compare(Make(2000, 1, 1, 0, 0, 0, 1), Make(2000, 1, 1, 0, 0, 0, 2)), -1);
  EXPECT_EQ(qo_time_compare(Make(2000, 1, 2), Make(2000, 1, 1, 23, 59, 59, 999999)), 1);
  EXPECT_EQ(qo_time_compare(Make(2000, 1, 1, 5), Make(2000, 1, 1, 5)), 0);

  struct timeval tv = {10, 999500};
  EXPECT_FALSE(qo_timeval_round(&tv, 3));
  EXPECT_EQ(tv.tv_sec, 11);
  EXPECT_EQ(tv.tv_usec, 0);
  tv = {10, 123456};
  EXPECT_FALSE(qo_timeval_round(&tv, 2));
  EXPECT_EQ(tv.tv_usec, 120000);
  tv = {2147483647, 999999};
  EXPECT_TRUE(qo_timeval_round(&tv, 0));
  EXPECT_EQ(tv.tv_sec, 2147483647);
  EXPECT_EQ(tv.tv_usec, 0);
}

// ---- text forms ------------------------------------------------------------------------------

std::string Text(int (*fn)(const QORIM_TIME &, char *, unsigned), const QORIM_TIME &t,
                 unsigned dec) {
  char buf[MAX_DATE_STRING_REP_LENGTH];
  memset(buf, 'x', sizeof buf);
  int len = fn(t, buf, dec);
  EXPECT_EQ(static_cast<size_t>(len), strlen(buf));
  return std::string(buf, static_cast<size_t>(len));
}

TEST(TimeCalcText, DatesDatetimesAndTimes) {
  char buf[MAX_DATE_STRING_REP_LENGTH];
  EXPECT_EQ(qo_date_to_str(Make(2001, 2, 3), buf), 10);
  EXPECT_STREQ(buf, "2001-02-03");
  qo_date_to_str(Make(12345, 2, 3), buf);
  EXPECT_STREQ(buf, "0045-02-03");  // the first two digits of an overlong year print as 00
  qo_date_to_str(Make(2001, 100, 3), buf);
  EXPECT_STREQ(buf, "2001-00-03");

  EXPECT_EQ(Text(qo_datetime_to_str, Make(2001, 2, 3, 4, 5, 6, 7), 0), "2001-02-03 04:05:06");
  EXPECT_EQ(Text(qo_datetime_to_str, Make(2001, 2, 3, 4, 5, 6, 7), 6),
            "2001-02-03 04:05:06.000007");
  EXPECT_EQ(Text(qo_datetime_to_str, Make(2001, 2, 3, 4, 5, 6, 123456), 3),
            "2001-02-03 04:05:06.123");
  EXPECT_EQ(Text(qo_time_to_str, MakeTime(838, 59, 59, 0, true), 0), "-838:59:59");
  EXPECT_EQ(Text(qo_time_to_str, MakeTime(1, 2, 3, 450000), 2), "01:02:03.45");

  EXPECT_EQ(Text(qo_TIME_to_str, Make(2001, 2, 3, 4, 5, 6, 0, QORIM_TIMESTAMP_DATE), 6),
            "2001-02-03");
  EXPECT_EQ(Text(qo_TIME_to_str, MakeTime(4, 5, 6, 7), 1), "04:05:06.0");
  EXPECT_EQ(Text(qo_TIME_to_str, Make(2001, 2, 3, 4, 5, 6, 7, QORIM_TIMESTAMP_NONE), 6), "");
  EXPECT_EQ(Text(qo_TIME_to_str, Make(2001, 2, 3, 4, 5, 6, 7, QORIM_TIMESTAMP_ERROR), 6), "");

  EXPECT_EQ(qo_useconds_to_str(buf, 7, 6), 7);
  EXPECT_STREQ(buf, ".000007");
  EXPECT_EQ(qo_useconds_to_str(buf, 999999, 1), 2);
  EXPECT_STREQ(buf, ".9");

  struct timeval tv = {-5, 120000};
  EXPECT_EQ(qo_timeval_to_str(&tv, buf, 2), 5);
  EXPECT_STREQ(buf, "-5.12");
  tv = {1700000000, 0};
  EXPECT_EQ(qo_timeval_to_str(&tv, buf, 0), 10);
  EXPECT_STREQ(buf, "1700000000");
}

TEST(TimeCalcText, TimeZoneOffsetsKeepTheirSign) {
  struct Case {
    int displacement;
    const char *suffix;
  } cases[] = {
      {0, "+00:00"},     {-1800, "-00:30"},  {1800, "+00:30"},  {-1, "-00:00"},
      {19800, "+05:30"}, {-19800, "-05:30"}, {50400, "+14:00"}, {-50400, "-14:00"},
  };
  for (const Case &c : cases) {
    QORIM_TIME t = Make(2001, 2, 3, 4, 5, 6, 7, QORIM_TIMESTAMP_DATETIME_TZ);
    t.time_zone_displacement = c.displacement;
    EXPECT_EQ(Text(qo_datetime_to_str, t, 0), std::string("2001-02-03 04:05:06") + c.suffix);
    EXPECT_EQ(Text(qo_TIME_to_str, t, 6), std::string("2001-02-03 04:05:06.000007") + c.suffix);
  }
  // An absurd displacement is cut to the buffer rather than written past it.
  QORIM_TIME t = Make(2001, 2, 3, 4, 5, 6, 7, QORIM_TIMESTAMP_DATETIME_TZ);
  t.time_zone_displacement = -2147483647 - 1;
  std::string s = Text(qo_datetime_to_str, t, 6);
  EXPECT_EQ(s.size(), static_cast<size_t>(MAX_DATE_STRING_REP_LENGTH - 1));
}

// ---- storage forms ---------------------------------------------------------------------------

TEST(TimeCalcStorage, TimeRoundTripsAtEveryPrecision) {
  const QORIM_TIME values[] = {MakeTime(0, 0, 0),
                               MakeTime(838, 59, 59, 0, true),
                               MakeTime(0, 0, 1, 500000, true),
                               MakeTime(12, 34, 56, 780000),
                               MakeTime(0, 0, 0, 10000, true),
                               MakeTime(1, 0, 0, 990000, true)};
  const unsigned bytes[7] = {3, 4, 4, 5, 5, 6, 6};
  for (const QORIM_TIME &v : values) {
    for (unsigned dec = 0; dec <= 6; ++dec) {
      QORIM_TIME r = v;
      qo_time_adjust_frac(&r, dec, true);
      long long p = TIME_to_longlong_time_packed(r);
      unsigned char buf[8];
      memset(buf, 0xEE, sizeof buf);
      qo_time_packed_to_binary(p, buf, dec);
      EXPECT_EQ(buf[bytes[dec]], 0xEE) << "wrote past the form";
      EXPECT_EQ(qo_time_packed_from_binary(buf, dec), p) << Fields(v) << " dec " << dec;
    }
  }
  // Byte layout: big-endian with the integer part biased by 0x800000.
  unsigned char buf[6];
  qo_time_packed_to_binary(TIME_to_longlong_time_packed(MakeTime(0, 0, 1)), buf, 0);
  EXPECT_EQ(buf[0], 0x80);
  EXPECT_EQ(buf[1], 0x00);
  EXPECT_EQ(buf[2], 0x01);
  qo_time_packed_to_binary(TIME_to_longlong_time_packed(MakeTime(0, 0, 1, 500000, true)), buf, 1);
  EXPECT_EQ(buf[2], 0xFE);  // integer part -2 ...
  EXPECT_EQ(buf[3], 0xCE);  // ... and fraction -50, read back as -1 and -0.5 s
}

TEST(TimeCalcStorage, DatetimeTimestampAndDate) {
  QORIM_TIME t = Make(2001, 2, 3, 4, 5, 6, 789012);
  for (unsigned dec = 0; dec <= 6; ++dec) {
    QORIM_TIME r = t;
    qo_datetime_adjust_frac(&r, dec, nullptr, true);
    long long p = TIME_to_longlong_datetime_packed(r);
    unsigned char buf[9];
    memset(buf, 0xEE, sizeof buf);
    qo_datetime_packed_to_binary(p, buf, dec);
    EXPECT_EQ(buf[5 + (dec + 1) / 2], 0xEE);
    EXPECT_EQ(qo_datetime_packed_from_binary(buf, dec), p) << dec;
  }
  unsigned char b5[8];
  qo_datetime_packed_to_binary(0, b5, 0);
  EXPECT_EQ(b5[0], 0x80);

  for (unsigned dec = 0; dec <= 6; ++dec) {
    struct timeval tv = {1234567890, 987654};
    qo_timeval_round(&tv, dec);
    if (dec < 6) qo_timeval_round(&tv, 6);
    struct timeval cut = {1234567890,
                          static_cast<suseconds_t>(987654 - 987654 % log_10_int[6 - dec])};
    unsigned char buf[8];
    qo_timestamp_to_binary(&cut, buf, dec);
    EXPECT_EQ(buf[0], 0x49);  // 1234567890 = 0x499602D2, big-endian
    EXPECT_EQ(buf[3], 0xD2);
    struct timeval back = {0, 0};
    qo_timestamp_from_binary(&back, buf, dec);
    EXPECT_EQ(back.tv_sec, cut.tv_sec);
    EXPECT_EQ(back.tv_usec, cut.tv_usec) << dec;
  }

  QORIM_TIME d = Make(2001, 2, 3, 0, 0, 0, 0, QORIM_TIMESTAMP_DATE);
  unsigned char db[3];
  qo_date_to_binary(&d, db);
  unsigned v = 3 + 2 * 32 + 2001 * 512;
  EXPECT_EQ(db[0], v & 0xFF);
  EXPECT_EQ(db[1], (v >> 8) & 0xFF);
  EXPECT_EQ(db[2], (v >> 16) & 0xFF);
}

// ---- periods ---------------------------------------------------------------------------------

TEST(TimeCalcPeriod, ValidityAndConversions) {
  EXPECT_TRUE(valid_period(200112));
  EXPECT_TRUE(valid_period(9901));
  EXPECT_FALSE(valid_period(0));
  EXPECT_FALSE(valid_period(200113));
  EXPECT_FALSE(valid_period(200100));

  EXPECT_EQ(convert_period_to_month(0), 0u);
  EXPECT_EQ(convert_period_to_month(6912), 2069u * 12 + 11);
  EXPECT_EQ(convert_period_to_month(7001), 1970u * 12);
  EXPECT_EQ(convert_period_to_month(200102), 2001u * 12 + 1);
  EXPECT_EQ(convert_month_to_period(0), 0u);
  EXPECT_EQ(convert_month_to_period(839), 206912u);
  EXPECT_EQ(convert_month_to_period(840), 197001u);
  EXPECT_EQ(convert_month_to_period(2001u * 12 + 1), 200102u);
  EXPECT_EQ(convert_month_to_period(convert_period_to_month(199912)), 199912u);
}

// ---- local time ------------------------------------------------------------------------------

class TimeCalcLocal : public testing::Test {
 protected:
  void SetUp() override {
    const char *old = getenv("TZ");
    had_tz_ = old != nullptr;
    if (had_tz_) old_tz_ = old;
  }
  void TearDown() override {
    if (had_tz_)
      setenv("TZ", old_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    qo_time_zone = 0;
  }
  static void UseZone(const char *tz) {
    setenv("TZ", tz, 1);
    tzset();
    qo_init_time();
  }
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(TimeCalcLocal, UtcAndRange) {
  UseZone("UTC0");
  long tz = 0;
  bool gap = false;
  EXPECT_EQ(qo_system_gmt_sec(Make(2000, 1, 1), &tz, &gap), 946684800);
  EXPECT_FALSE(gap);
  EXPECT_EQ(qo_system_gmt_sec(Make(2038, 1, 19, 3, 14, 7), &tz, &gap), 2147483647);
  EXPECT_EQ(qo_system_gmt_sec(Make(2038, 1, 19, 3, 14, 8), &tz, &gap), 0);
  EXPECT_EQ(qo_system_gmt_sec(Make(2038, 1, 20), &tz, &gap), 0);
  EXPECT_EQ(qo_system_gmt_sec(Make(1969, 12, 30), &tz, &gap), 0);
  EXPECT_EQ(qo_system_gmt_sec(Make(1970, 1, 1, 0, 0, 1), &tz, &gap), 1);
}

TEST_F(TimeCalcLocal, DaylightSavingZone) {
  // US Eastern rules written out, so no zone database is needed.
  UseZone("EST5EDT,M3.2.0,M11.1.0");
  long tz = 0;
  bool gap = false;
  EXPECT_EQ(qo_system_gmt_sec(Make(2021, 1, 15, 12), &tz, &gap), 1610730000);  // 17:00 UTC
  EXPECT_FALSE(gap);
  EXPECT_EQ(qo_system_gmt_sec(Make(2021, 7, 15, 12), &tz, &gap), 1626364800);  // 16:00 UTC
  EXPECT_FALSE(gap);
  // 02:30 on 14 March 2021 does not exist there.
  long long in_gap = qo_system_gmt_sec(Make(2021, 3, 14, 2, 30), &tz, &gap);
  EXPECT_TRUE(gap);
  EXPECT_EQ(in_gap, 1615705200);  // moved to 03:00 EDT = 07:00 UTC
}

}  // namespace

}  // namespace hostlib_time_calc_test
