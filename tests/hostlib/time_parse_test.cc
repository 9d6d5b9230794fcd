#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "hostlib/qo_time.h"

namespace hostlib_time_parse_test {

namespace {

// Parsers get an exact-size heap copy so that ASan flags any read past `length`.
struct ExactBuffer {
  explicit ExactBuffer(const std::string &s) : size(s.size()), data(new char[s.size()]) {
    if (size > 0) std::memcpy(data.get(), s.data(), size);
  }
  size_t size;
  std::unique_ptr<char[]> data;
};

// Expected outcome of one parse.
struct Expect {
  bool fails;
  enum_qorim_timestamp_type type;
  unsigned year, month, day, hour, minute, second;
  unsigned long long second_part;
  bool neg;
  int displacement;
  int warnings;
  unsigned fractional_digits;
  unsigned nanoseconds;

  constexpr Expect Fails() const {
    Expect e = *this;
    e.fails = true;
    return e;
  }
  constexpr Expect Warn(int w) const {
    Expect e = *this;
    e.warnings = w;
    return e;
  }
  constexpr Expect Frac(unsigned digits, unsigned ns = 0) const {
    Expect e = *this;
    e.fractional_digits = digits;
    e.nanoseconds = ns;
    return e;
  }
  constexpr Expect Tz(int seconds) const {
    Expect e = *this;
    e.displacement = seconds;
    return e;
  }
  constexpr Expect Neg() const {
    Expect e = *this;
    e.neg = true;
    return e;
  }
};

// Ok: a parsed value (year, month, day, hour, minute, second, microseconds). Bad: a failure
// whose record is all zeros but its type (or, for NONE, not compared).
constexpr Expect Ok(enum_qorim_timestamp_type type, unsigned y, unsigned mo, unsigned d,
                    unsigned h = 0, unsigned mi = 0, unsigned s = 0, unsigned long long us = 0) {
  return Expect{false, type, y, mo, d, h, mi, s, us, false, 0, 0, 0, 0};
}
constexpr Expect Bad(enum_qorim_timestamp_type type, int warnings) {
  return Expect{true, type, 0, 0, 0, 0, 0, 0, 0, false, 0, warnings, 0, 0};
}

struct Case {
  const char *text;
  qo_time_flags_t flags;
  Expect want;
};

std::ostream &operator<<(std::ostream &os, const Case &c) {
  return os << '"' << c.text << "\" flags " << c.flags;
}

void expect_record(const Case &c, bool failed, const QORIM_TIME &t, const QORIM_TIME_STATUS &st) {
  SCOPED_TRACE(testing::Message() << c);
  const Expect &w = c.want;
  EXPECT_EQ(failed, w.fails);
  EXPECT_EQ(t.time_type, w.type);
  EXPECT_EQ(st.warnings, w.warnings);
  EXPECT_EQ(st.fractional_digits, w.fractional_digits);
  EXPECT_EQ(st.nanoseconds, w.nanoseconds);
  // A NONE result leaves whatever fields were written: nothing more to compare.
  if (w.type == QORIM_TIMESTAMP_NONE) return;
  EXPECT_EQ(t.year, w.year);
  EXPECT_EQ(t.month, w.month);
  EXPECT_EQ(t.day, w.day);
  EXPECT_EQ(t.hour, w.hour);
  EXPECT_EQ(t.minute, w.minute);
  EXPECT_EQ(t.second, w.second);
  EXPECT_EQ(t.second_part, w.second_part);
  EXPECT_EQ(t.neg, w.neg);
  EXPECT_EQ(t.time_zone_displacement, w.displacement);
}

constexpr auto NONE = QORIM_TIMESTAMP_NONE;
constexpr auto ERR = QORIM_TIMESTAMP_ERROR;
constexpr auto DATE = QORIM_TIMESTAMP_DATE;
constexpr auto DT = QORIM_TIMESTAMP_DATETIME;
constexpr auto TZ = QORIM_TIMESTAMP_DATETIME_TZ;
constexpr auto TIME = QORIM_TIMESTAMP_TIME;
constexpr int TRUNC = QORIM_TIME_WARN_TRUNCATED;
constexpr int RANGE = QORIM_TIME_WARN_OUT_OF_RANGE;
constexpr int ZDATE = QORIM_TIME_WARN_ZERO_DATE;
constexpr int ZIN = QORIM_TIME_WARN_ZERO_IN_DATE;

// Flags of the node's string casts.
constexpr qo_time_flags_t kCastDate = TIME_FUZZY_DATE | TIME_NO_DATE_FRAC_WARN;  // 9
constexpr qo_time_flags_t kCastTrunc = kCastDate | TIME_FRAC_TRUNCATE;           // 13

const Case kDatetimeCases[] = {
    {"2001-02-03 04:05:06.7", kCastDate, Ok(DT, 2001, 2, 3, 4, 5, 6, 700000).Frac(1)},
    {"2001-02-03 04:05:06.7", kCastTrunc, Ok(DT, 2001, 2, 3, 4, 5, 6, 700000).Frac(1)},
    {"2001-02-03 04:05:06.7", 0, Ok(DT, 2001, 2, 3, 4, 5, 6, 700000).Frac(1)},
    {"010203", kCastDate, Ok(DATE, 2001, 2, 3)},
    {"700101", kCastDate, Ok(DATE, 1970, 1, 1)},
    {"691231", kCastDate, Ok(DATE, 2069, 12, 31)},
    {"20010203", kCastDate, Ok(DATE, 2001, 2, 3)},
    {"010203040506", kCastDate, Ok(DT, 2001, 2, 3, 4, 5, 6)},
    {"20010203040506", kCastDate, Ok(DT, 2001, 2, 3, 4, 5, 6)},
    {"20010203T040506", kCastDate, Ok(DT, 2001, 2, 3, 4, 5, 6)},
    {"20010203040506.123", kCastDate, Ok(DT, 2001, 2, 3, 4, 5, 6, 123000).Frac(3)},
    // Digits straight after the seconds of the internal format are left over.
    {"20010203040506123", kCastDate, Ok(DT, 2001, 2, 3, 4, 5, 6).Warn(TRUNC)},
    {"2001-02-03T04:05:06+05:30", kCastDate, Ok(TZ, 2001, 2, 3, 4, 5, 6).Tz(19800)},
    {"2001-01-01 00:00:00+14:00", kCastDate, Ok(TZ, 2001, 1, 1).Tz(50400)},
    {"2001-01-01 00:00:00-14:00", kCastDate, Ok(TZ, 2001, 1, 1).Tz(-50400)},
    {"2001-02-03 04:05:06.5-03:00  ", kCastDate,
     Ok(TZ, 2001, 2, 3, 4, 5, 6, 500000).Frac(1).Tz(-10800)},
    {"2001-01-01 00:00:00+14:01", kCastDate, Bad(NONE, TRUNC)},
    {"2001-01-01 00:00:00-00:00", kCastDate, Bad(NONE, TRUNC)},
    {"2001-01-01 00:00:00+1", kCastDate, Bad(NONE, TRUNC)},
    {"2001-01-01 00:00:00.5+01:00x", kCastDate, Bad(NONE, TRUNC)},
    // A space before the offset: the offset is garbage, not an offset.
    {"2001-01-01 00:00:00 +01:00", kCastDate, Ok(DT, 2001, 1, 1).Warn(TRUNC)},
    // The seventh fractional digit is kept for rounding; later digits are dropped.
    {"2001-02-03 04:05:06.1234567", kCastDate, Ok(DT, 2001, 2, 3, 4, 5, 6, 123456).Frac(6, 700)},
    {"2001-02-03 04:05:06.1234567", kCastTrunc, Ok(DT, 2001, 2, 3, 4, 5, 6, 123456).Frac(6, 700)},
    {"2001-02-03 04:05:06.9999995999", kCastDate, Ok(DT, 2001, 2, 3, 4, 5, 6, 999999).Frac(6, 500)},
    {"2001-02-03 04:05:06.1234564", kCastDate, Ok(DT, 2001, 2, 3, 4, 5, 6, 123456).Frac(6, 400)},
    {"2001-02-03 04:05:06.000000", kCastDate, Ok(DT, 2001, 2, 3, 4, 5, 6).Frac(6)},
    {"2001-02-03 04:05:06.1234567+01:00", kCastDate,
     Ok(TZ, 2001, 2, 3, 4, 5, 6, 123456).Frac(6, 700).Tz(3600)},
    {"2001-02-03 04:05:06.1234567+1:00", kCastDate, Bad(NONE, TRUNC).Frac(6, 700)},
    {"2001-02-03 04:05:06.", kCastDate, Ok(DT, 2001, 2, 3, 4, 5, 6)},
    {"2001-02-03 04:05:06.x", kCastDate, Ok(DT, 2001, 2, 3, 4, 5, 6).Warn(TRUNC)},
    {"2001-02-03 04:05:06abc", kCastDate, Ok(DT, 2001, 2, 3, 4, 5, 6).Warn(TRUNC)},
    {"2001-02-03 04:05:06.5 ", kCastDate, Ok(DT, 2001, 2, 3, 4, 5, 6, 500000).Frac(1)},
    {"  2001-02-03\t\n", kCastDate, Ok(DATE, 2001, 2, 3)},
    {"2001-02-03  04:05", kCastDate, Ok(DT, 2001, 2, 3, 4, 5)},
    {"2001/2/3 4.5.6", kCastDate, Ok(DT, 2001, 2, 3, 4, 5, 6)},
    // Delimiters after the last part are not garbage; a 'T' is.
    {"2001-02-03-", kCastDate, Ok(DATE, 2001, 2, 3)},
    {"2001-02-03T", kCastDate, Ok(DATE, 2001, 2, 3).Warn(TRUNC)},
    // Two-digit years of the delimited format; other lengths are taken as written.
    {"69-12-31", kCastDate, Ok(DATE, 2069, 12, 31)},
    {"70-1-1", kCastDate, Ok(DATE, 1970, 1, 1)},
    {"001-02-03", kCastDate, Ok(DATE, 1, 2, 3)},
    {"0-1-1", kCastDate, Ok(DATE, 0, 1, 1)},
    {"00-00-00", kCastDate, Ok(DATE, 0, 0, 0)},
    // Leap years.
    {"2000-02-29", kCastDate, Ok(DATE, 2000, 2, 29)},
    {"1900-02-29", kCastDate, Bad(ERR, RANGE)},
    {"2001-02-29", kCastDate, Bad(ERR, RANGE)},
    {"0000-02-29", kCastDate, Bad(ERR, RANGE)},
    {"2001-02-30", kCastDate, Bad(ERR, RANGE)},
    {"2001-04-31", 0, Bad(ERR, RANGE)},
    {"2001-02-30", TIME_INVALID_DATES, Ok(DATE, 2001, 2, 30)},
    // Zero parts.
    {"2001-00-10", 0, Bad(ERR, ZIN)},
    {"2001-00-10", TIME_FUZZY_DATE, Ok(DATE, 2001, 0, 10)},
    {"2001-10-00", kCastDate, Ok(DATE, 2001, 10, 0)},
    {"2001-00-10", TIME_FUZZY_DATE | TIME_NO_ZERO_IN_DATE, Bad(ERR, ZIN)},
    {"2001-00-10", TIME_INVALID_DATES, Bad(ERR, ZIN)},
    {"0000-00-00", kCastDate, Ok(DATE, 0, 0, 0)},
    {"0000-00-00", TIME_NO_ZERO_DATE, Bad(ERR, ZDATE)},
    {"0000-00-00 00:00:00.000000", kCastDate, Ok(DT, 0, 0, 0).Frac(6)},
    {"0000-00-00x", kCastDate, Ok(DATE, 0, 0, 0).Warn(TRUNC)},
    // Too few parts or out of range: a zero value warns as zero unless garbage follows it.
    {"00-00", kCastDate, Bad(ERR, ZDATE)},
    {"00-00-", kCastDate, Bad(ERR, ZDATE)},
    {"00-00x", kCastDate, Bad(ERR, TRUNC)},
    {"0000", kCastDate, Bad(ERR, ZDATE)},
    {"2001", kCastDate, Bad(ERR, TRUNC)},
    {"2001-02", kCastDate, Bad(ERR, TRUNC)},
    {"2001-13-01", kCastDate, Bad(ERR, TRUNC)},
    {"2001-01-32", kCastDate, Bad(ERR, TRUNC)},
    {"2001-01-01 24:00:00", kCastDate, Bad(ERR, TRUNC)},
    {"2001-01-01 23:60:00", kCastDate, Bad(ERR, TRUNC)},
    {"10000-01-01", kCastDate, Bad(ERR, TRUNC)},
    {"12:30:45.123456", kCastDate, Bad(ERR, TRUNC)},
    // Not a date at all.
    {"", kCastDate, Bad(NONE, TRUNC)},
    {"   ", kCastDate, Bad(NONE, TRUNC)},
    {"abc", kCastDate, Bad(NONE, TRUNC)},
    {"-2001-01-01", kCastDate, Bad(NONE, TRUNC)},
    {"2001 -02-03", kCastDate, Bad(NONE, TRUNC)},
    {"2001-02 -03", kCastDate, Bad(NONE, TRUNC)},
    {"2001-02-03 04 :05", kCastDate, Bad(NONE, TRUNC)},
    {"1000000-01-01", kCastDate, Bad(NONE, TRUNC)},
    {"2001-01-1000000", kCastDate, Bad(NONE, TRUNC)},
    // 2^64 + 1: must not wrap to a small part.
    {"18446744073709551617-01-01", kCastDate, Bad(NONE, TRUNC)},
    {"12:30:45.123456", TIME_FUZZY_DATE | TIME_DATETIME_ONLY, Bad(NONE, TRUNC)},
    {"2001-02-03 04:05:06", TIME_FUZZY_DATE | TIME_DATETIME_ONLY, Ok(DT, 2001, 2, 3, 4, 5, 6)},
};

const Case kTimeCases[] = {
    {"12:30", 0, Ok(TIME, 0, 0, 0, 12, 30)},
    {"1230", 0, Ok(TIME, 0, 0, 0, 0, 12, 30)},
    {"123456", 0, Ok(TIME, 0, 0, 0, 12, 34, 56)},
    {"34 ", 0, Ok(TIME, 0, 0, 0, 0, 0, 34)},
    {"2 03:04:05", 0, Ok(TIME, 0, 0, 0, 51, 4, 5)},
    {"1 23", 0, Ok(TIME, 0, 0, 0, 47)},
    {"-12:00:00.1234567", 0, Ok(TIME, 0, 0, 0, 12, 0, 0, 123456).Frac(6, 700).Neg()},
    {"  -12:30", 0, Ok(TIME, 0, 0, 0, 12, 30).Neg()},
    {"0.1234565", 0, Ok(TIME, 0, 0, 0, 0, 0, 0, 123456).Frac(6, 500)},
    {"10:20:30.05", 0, Ok(TIME, 0, 0, 0, 10, 20, 30, 50000).Frac(2)},
    {"12:30:45.123456", 0, Ok(TIME, 0, 0, 0, 12, 30, 45, 123456).Frac(6)},
    {"12:30:00.", 0, Ok(TIME, 0, 0, 0, 12, 30)},
    {"12:30:00.x", 0, Ok(TIME, 0, 0, 0, 12, 30).Warn(TRUNC)},
    {"12:30 abc", 0, Ok(TIME, 0, 0, 0, 12, 30).Warn(TRUNC)},
    {"1e", 0, Ok(TIME, 0, 0, 0, 0, 0, 1).Warn(TRUNC)},
    {"24:00:00", 0, Ok(TIME, 0, 0, 0, 24)},
    {"838:59:59", 0, Ok(TIME, 0, 0, 0, 838, 59, 59)},
    {"838:59:59.5", 0, Ok(TIME, 0, 0, 0, 838, 59, 59).Warn(RANGE).Frac(1)},
    {"-838:59:59.000001", 0, Ok(TIME, 0, 0, 0, 838, 59, 59).Warn(RANGE).Frac(6).Neg()},
    {"900:00:00", 0, Ok(TIME, 0, 0, 0, 838, 59, 59).Warn(RANGE)},
    {"34 22:59:59", 0, Ok(TIME, 0, 0, 0, 838, 59, 59)},
    {"35 00:00:00", 0, Ok(TIME, 0, 0, 0, 838, 59, 59).Warn(RANGE)},
    // Day counts whose hours exceed 32 bits clamp instead of wrapping.
    {"4294967295 00:00:00", 0, Ok(TIME, 0, 0, 0, 838, 59, 59).Warn(RANGE)},
    {"178956971 00:00:00", 0, Ok(TIME, 0, 0, 0, 838, 59, 59).Warn(RANGE)},
    {"12:61:00", 0, Ok(TIME, 0, 0, 0, 12, 61).Fails().Warn(RANGE)},
    {"1:00:60", 0, Ok(TIME, 0, 0, 0, 1, 0, 60).Fails().Warn(RANGE)},
    {"4294967295", 0, Ok(TIME, 0, 0, 0, 429496, 72, 95).Fails().Warn(RANGE)},
    {"abc", 0, Bad(NONE, TRUNC)},
    {"-x", 0, Bad(NONE, TRUNC)},
    // Long enough to be a datetime.
    {"2001-02-03 04:05:06", 0, Ok(DT, 2001, 2, 3, 4, 5, 6)},
    {"-2001-02-03 04:05:06.5", 0, Ok(DT, 2001, 2, 3, 4, 5, 6, 500000).Frac(1)},
    {"20010203040506", 0, Ok(DT, 2001, 2, 3, 4, 5, 6)},
    {"2001-01-01 24:00:00", 0, Bad(ERR, TRUNC)},
    {"2001-02-30 00:00:00", 0, Bad(ERR, RANGE)},
    // Without a colon under TIME_STRICT_COLON the whole record is zeroed.
    {"123000", TIME_STRICT_COLON, Bad(DATE, RANGE)},
    {"12:30:00", TIME_STRICT_COLON, Ok(TIME, 0, 0, 0, 12, 30)},
};

class DatetimeParse : public testing::TestWithParam<Case> {};

TEST_P(DatetimeParse, GivesRecordAndStatus) {
  const Case &c = GetParam();
  ExactBuffer buf(c.text);
  QORIM_TIME t;
  std::memset(&t, 0x5A, sizeof(t));
  QORIM_TIME_STATUS st = {};
  bool failed = str_to_datetime(buf.data.get(), buf.size, &t, c.flags, &st);
  expect_record(c, failed, t, st);
}

INSTANTIATE_TEST_SUITE_P(Table, DatetimeParse, testing::ValuesIn(kDatetimeCases));

class TimeParse : public testing::TestWithParam<Case> {};

TEST_P(TimeParse, GivesRecordAndStatus) {
  const Case &c = GetParam();
  ExactBuffer buf(c.text);
  QORIM_TIME t;
  std::memset(&t, 0x5A, sizeof(t));
  QORIM_TIME_STATUS st = {};
  bool failed = str_to_time(buf.data.get(), buf.size, &t, &st, c.flags);
  expect_record(c, failed, t, st);
}

INSTANTIATE_TEST_SUITE_P(Table, TimeParse, testing::ValuesIn(kTimeCases));

// These fail before anything is known: the status stays as the caller left it.
TEST(TimeParse, FailsWithoutTouchingStatus) {
  const char *texts[] = {"",
                         "   ",
                         "-",
                         "  -",
                         "1e5",
                         "1.5e+3",
                         "12:30E-1",
                         "4294967296",
                         "99999999999999999999:00",
                         "1:99999999999999999999",
                         "1:2:18446744073709551617"};
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    ExactBuffer buf(text);
    QORIM_TIME t = {};
    t.time_type = QORIM_TIMESTAMP_DATE;
    QORIM_TIME_STATUS st = {};
    EXPECT_TRUE(str_to_time(buf.data.get(), buf.size, &t, &st, 0));
    EXPECT_EQ(st.warnings, 0);
    EXPECT_EQ(st.fractional_digits, 0u);
    EXPECT_EQ(st.nanoseconds, 0u);
    EXPECT_NE(t.time_type, QORIM_TIMESTAMP_TIME);
  }
}

TEST(TimeParse, StatusBitsAreAddedNotReplaced) {
  ExactBuffer buf("900:00:00 x");
  QORIM_TIME t;
  QORIM_TIME_STATUS st = {QORIM_TIME_NOTE_TRUNCATED, 0, 0};
  EXPECT_FALSE(str_to_time(buf.data.get(), buf.size, &t, &st, 0));
  EXPECT_EQ(st.warnings, QORIM_TIME_NOTE_TRUNCATED | RANGE | TRUNC);
}

TEST(TimeZoneDisplacement, ParsesOnlyWellFormedOffsets) {
  struct {
    const char *text;
    bool fails;
    int seconds;
  } cases[] = {
      {"+14:00", false, 50400},
      {"-14:00", false, -50400},
      {"+00:00", false, 0},
      {"+05:30", false, 19800},
      {"-03:15 \t", false, -11700},
      {"+14:01", true, 0},
      {"+15:00", true, 0},
      {"-00:00", true, 0},
      {"+05:60", true, 0},
      {"+05:30x", true, 0},
      {"+05:30 x", true, 0},
      {"05:30", true, 0},
      {"+5:30", true, 0},
      {"+05-30", true, 0},
      {"+05:3", true, 0},
      {"*05:30", true, 0},
      {"", true, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    ExactBuffer buf(c.text);
    int result = 12345;
    EXPECT_EQ(time_zone_displacement_to_seconds(buf.data.get(), buf.size, &result), c.fails);
    EXPECT_EQ(result, c.fails ? 12345 : c.seconds);
  }
}

TEST(TimeZoneDisplacement, StopsAtLength) {
  // The ':' and the minutes lie beyond the given length.
  const char text[] = "+05:30";
  int result = 0;
  EXPECT_TRUE(time_zone_displacement_to_seconds(text, 5, &result));
}

TEST(NumberToDatetime, SelectsFormByValue) {
  struct {
    long long nr;
    qo_time_flags_t flags;
    long long want;
    int was_cut;
    enum_qorim_timestamp_type type;
  } cases[] = {
      {0, 0, 0, 0, DT},
      {0, TIME_NO_ZERO_DATE, -1, ZDATE, DT},
      {-5, 0, -1, TRUNC, DATE},
      {100, 0, -1, TRUNC, DATE},
      {101, 0, 20000101000000LL, 0, DATE},
      {691231, 0, 20691231000000LL, 0, DATE},
      {691232, 0, -1, TRUNC, DATE},
      {700100, 0, -1, TRUNC, DATE},
      {700101, 0, 19700101000000LL, 0, DATE},
      {991231, 0, 19991231000000LL, 0, DATE},
      {991232, 0, -1, TRUNC, DATE},
      {991232, TIME_FUZZY_DATE, -1, TRUNC, DATE},
      {1000101, 0, -1, TRUNC, DATE},
      {1000101, TIME_FUZZY_DATE, 1000101000000LL, 0, DATE},
      {10000101, 0, 10000101000000LL, 0, DATE},
      {20000229, 0, 20000229000000LL, 0, DATE},
      {20010229, 0, -1, TRUNC, DATE},
      {20010003, 0, -1, TRUNC, DATE},
      {20010003, TIME_FUZZY_DATE, 20010003000000LL, 0, DATE},
      {99991231, 0, 99991231000000LL, 0, DATE},
      {99991232, 0, -1, TRUNC, DATE},
      {100999999, 0, -1, TRUNC, DATE},
      {101000000, 0, 20000101000000LL, 0, DT},
      {691231235959LL, 0, 20691231235959LL, 0, DT},
      {691231235960LL, 0, -1, TRUNC, DT},
      {700100999999LL, 0, -1, TRUNC, DT},
      {700101000000LL, 0, 19700101000000LL, 0, DT},
      {991231235959LL, 0, 19991231235959LL, 0, DT},
      {991231235960LL, 0, -1, TRUNC, DT},
      {10000100999999LL, 0, -1, TRUNC, DT},
      {10000101000000LL, 0, 10000101000000LL, 0, DT},
      {20010203040506LL, 0, 20010203040506LL, 0, DT},
      {99991231235959LL, 0, 99991231235959LL, 0, DT},
      {99999999999999LL, 0, -1, TRUNC, DT},
      {100000000000000LL, 0, -1, RANGE, DT},
      {9223372036854775807LL, 0, -1, RANGE, DT},
      {-9223372036854775807LL - 1, 0, -1, TRUNC, DATE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.nr << " flags " << c.flags);
    QORIM_TIME t;
    std::memset(&t, 0x5A, sizeof(t));
    int was_cut = 77;
    EXPECT_EQ(number_to_datetime(c.nr, &t, c.flags, &was_cut), c.want);
    EXPECT_EQ(was_cut, c.was_cut);
    EXPECT_EQ(t.time_type, c.type);
    EXPECT_FALSE(t.neg);
    EXPECT_EQ(t.second_part, 0u);
    if (c.want > 0) {
      long long v = c.want;
      EXPECT_EQ(t.second, v % 100);
      EXPECT_EQ(t.minute, v / 100 % 100);
      EXPECT_EQ(t.hour, v / 10000 % 100);
      EXPECT_EQ(t.day, v / 1000000 % 100);
      EXPECT_EQ(t.month, v / 100000000 % 100);
      EXPECT_EQ(t.year, v / 10000000000LL);
    }
  }
}

TEST(NumberToTime, ClampsAndRejects) {
  struct {
    long long nr;
    bool fails;
    enum_qorim_timestamp_type type;
    unsigned hour, minute, second;
    bool neg;
    int warnings;
  } cases[] = {
      {123456, false, TIME, 12, 34, 56, false, 16},
      {-123456, false, TIME, 12, 34, 56, true, 16},
      {0, false, TIME, 0, 0, 0, false, 16},
      {8385959, false, TIME, 838, 59, 59, false, 16},
      {8385960, true, TIME, 838, 59, 59, false, 16 | RANGE},
      {-8385959, false, TIME, 838, 59, 59, true, 16},
      {-8385960, true, TIME, 838, 59, 59, true, 16 | RANGE},
      {-9223372036854775807LL - 1, true, TIME, 838, 59, 59, true, 16 | RANGE},
      {9999999999LL, true, TIME, 838, 59, 59, false, 16 | RANGE},
      {160, true, TIME, 0, 0, 0, false, 16 | RANGE},
      {-6000, true, TIME, 0, 0, 0, false, 16 | RANGE},
      // Whole datetimes: success replaces the warnings, failure restores them.
      {20010203040506LL, false, DT, 4, 5, 6, false, 0},
      {99999999999999LL, true, TIME, 838, 59, 59, false, 16 | RANGE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.nr);
    QORIM_TIME t;
    std::memset(&t, 0x5A, sizeof(t));
    int warnings = 16;
    EXPECT_EQ(number_to_time(c.nr, &t, &warnings), c.fails);
    EXPECT_EQ(t.time_type, c.type);
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.minute, c.minute);
    EXPECT_EQ(t.second, c.second);
    EXPECT_EQ(t.second_part, 0u);
    EXPECT_EQ(t.neg, c.neg);
    EXPECT_EQ(warnings, c.warnings);
    if (c.type == TIME) {
      EXPECT_EQ(t.year, 0u);
      EXPECT_EQ(t.month, 0u);
      EXPECT_EQ(t.day, 0u);
    }
  }
}

TEST(TimeSetters, SplitSixDigits) {
  QORIM_TIME t = {};
  TIME_set_yymmdd(&t, 991231);
  TIME_set_hhmmss(&t, 235958);
  EXPECT_EQ(t.year, 99u);
  EXPECT_EQ(t.month, 12u);
  EXPECT_EQ(t.day, 31u);
  EXPECT_EQ(t.hour, 23u);
  EXPECT_EQ(t.minute, 59u);
  EXPECT_EQ(t.second, 58u);
  TIME_set_hhmmss(&t, 8385959);
  EXPECT_EQ(t.hour, 838u);
}

TEST(TimeRecord, ZeroAndMax) {
  QORIM_TIME t;
  std::memset(&t, 0x5A, sizeof(t));
  set_zero_time(&t, QORIM_TIMESTAMP_DATETIME_TZ);
  QORIM_TIME zero = {};
  zero.time_type = QORIM_TIMESTAMP_DATETIME_TZ;
  EXPECT_EQ(std::memcmp(&t, &zero, offsetof(QORIM_TIME, neg)), 0);
  EXPECT_FALSE(t.neg);
  EXPECT_EQ(t.time_type, QORIM_TIMESTAMP_DATETIME_TZ);
  EXPECT_EQ(t.time_zone_displacement, 0);

  t.day = 7;
  set_max_hhmmss(&t);
  EXPECT_EQ(t.day, 7u);
  EXPECT_EQ(t.hour, 838u);
  EXPECT_EQ(t.minute, 59u);
  EXPECT_EQ(t.second, 59u);

  set_max_time(&t, true);
  EXPECT_EQ(t.day, 0u);
  EXPECT_TRUE(t.neg);
  EXPECT_EQ(t.time_type, QORIM_TIMESTAMP_TIME);
  EXPECT_EQ(t.hour, 838u);
}

TEST(TimeTables, Contents) {
  const unsigned char months[13] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0};
  EXPECT_EQ(std::memcmp(days_in_month, months, sizeof(months)), 0);
  unsigned long long p = 1;
  for (int i = 0; i < 20; i++, p *= 10) EXPECT_EQ(log_10_int[i], p) << i;
  const unsigned char positions[8] = {0, 1, 2, 3, 4, 5, 6, 255};
  EXPECT_EQ(std::memcmp(internal_format_positions, positions, sizeof(positions)), 0);
}

TEST(DateChecks, DaysInYear) {
  EXPECT_EQ(calc_days_in_year(0), 365u);
  EXPECT_EQ(calc_days_in_year(4), 366u);
  EXPECT_EQ(calc_days_in_year(100), 365u);
  EXPECT_EQ(calc_days_in_year(400), 366u);
  EXPECT_EQ(calc_days_in_year(1900), 365u);
  EXPECT_EQ(calc_days_in_year(2000), 366u);
  EXPECT_EQ(calc_days_in_year(2001), 365u);
}

// Every year/month/day of years 1..9999 against the standard library's calendar.
TEST(DateChecks, ValidDatesMatchTheCivilCalendar) {
  int mismatches = 0;
  for (unsigned y = 1; y <= 9999; y++) {
    for (unsigned m = 1; m <= 12; m++) {
      for (unsigned d = 1; d <= 32; d++) {
        QORIM_TIME t = {};
        t.year = y;
        t.month = m;
        t.day = d;
        int cut = 0;
        bool bad = check_date(t, true, 0, &cut);
        std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(y)),
                                        std::chrono::month(m), std::chrono::day(d)};
        if (bad == ymd.ok() || (bad && cut != RANGE)) {
          if (++mismatches < 5) ADD_FAILURE() << y << "-" << m << "-" << d;
        }
      }
    }
    EXPECT_EQ(calc_days_in_year(y), std::chrono::year(static_cast<int>(y)).is_leap() ? 366u : 365u);
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(DateChecks, FlagsDecideZeroAndInvalidParts) {
  auto date = [](unsigned y, unsigned m, unsigned d) {
    QORIM_TIME t = {};
    t.year = y;
    t.month = m;
    t.day = d;
    return t;
  };
  struct {
    QORIM_TIME t;
    bool not_zero;
    qo_time_flags_t flags;
    bool bad;
    int cut;
  } cases[] = {
      {date(0, 0, 0), false, 0, false, -1},
      {date(0, 0, 0), false, TIME_FUZZY_DATE, false, -1},
      {date(0, 0, 0), false, TIME_NO_ZERO_DATE, true, ZDATE},
      {date(2001, 0, 5), true, 0, true, ZIN},
      {date(2001, 5, 0), true, 0, true, ZIN},
      {date(2001, 5, 0), true, TIME_FUZZY_DATE, false, -1},
      {date(2001, 0, 40), true, TIME_FUZZY_DATE, false, -1},
      {date(2001, 5, 0), true, TIME_FUZZY_DATE | TIME_NO_ZERO_IN_DATE, true, ZIN},
      {date(2001, 2, 31), true, TIME_FUZZY_DATE, true, RANGE},
      {date(2001, 2, 31), true, TIME_FUZZY_DATE | TIME_INVALID_DATES, false, -1},
      {date(2001, 2, 31), true, TIME_INVALID_DATES, false, -1},
      {date(2001, 2, 0), true, TIME_INVALID_DATES, true, ZIN},
      {date(2001, 13, 1), true, 0, true, RANGE},
      {date(2001, 200, 1), true, 0, true, RANGE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.t.year << "-" << c.t.month << "-" << c.t.day << " flags "
                                    << c.flags << " not_zero " << c.not_zero);
    int cut = -1;
    EXPECT_EQ(check_date(c.t, c.not_zero, c.flags, &cut), c.bad);
    EXPECT_EQ(cut, c.cut);
  }
}

TEST(TimeChecks, Ranges) {
  QORIM_TIME t = {};
  t.time_type = QORIM_TIMESTAMP_DATETIME;
  t.year = 9999;
  t.month = 12;
  t.day = 31;
  t.hour = 23;
  t.minute = 59;
  t.second = 59;
  t.second_part = 999999;
  EXPECT_FALSE(check_datetime_range(t));
  t.hour = 24;
  EXPECT_TRUE(check_datetime_range(t));
  t.time_type = QORIM_TIMESTAMP_TIME;
  t.hour = 838;
  EXPECT_FALSE(check_datetime_range(t));
  t.hour = 839;
  EXPECT_TRUE(check_datetime_range(t));
  t.hour = 0;
  t.year = 10000;
  EXPECT_TRUE(check_datetime_range(t));
  t.year = 0;
  t.second_part = 1000000;
  EXPECT_TRUE(check_datetime_range(t));
  EXPECT_TRUE(check_time_mmssff_range(t));
  t.second_part = 0;
  EXPECT_FALSE(check_time_mmssff_range(t));
  t.minute = 60;
  EXPECT_TRUE(check_time_mmssff_range(t));
  t.minute = 0;
  t.second = 60;
  EXPECT_TRUE(check_time_mmssff_range(t));
}

TEST(TimeChecks, QuickRangeAndClamp) {
  QORIM_TIME t = {};
  t.time_type = QORIM_TIMESTAMP_TIME;
  t.day = 34;
  t.hour = 22;  // 838 hours
  t.minute = 59;
  t.second = 59;
  EXPECT_FALSE(check_time_range_quick(t));
  int warnings = 0;
  EXPECT_FALSE(adjust_time_range(&t, &warnings));
  EXPECT_EQ(warnings, 0);
  EXPECT_EQ(t.day, 34u);

  t.second_part = 1;
  EXPECT_TRUE(check_time_range_quick(t));
  t.second_part = 0;
  t.hour = 23;
  EXPECT_TRUE(check_time_range_quick(t));
  t.day = 4294967295u;  // 64-bit hours: no wrap to a small value
  t.hour = 4294967295u;
  t.second_part = 123;
  warnings = QORIM_TIME_WARN_TRUNCATED;
  EXPECT_TRUE(adjust_time_range(&t, &warnings));
  EXPECT_EQ(warnings, QORIM_TIME_WARN_TRUNCATED | RANGE);
  EXPECT_EQ(t.day, 0u);
  EXPECT_EQ(t.hour, 838u);
  EXPECT_EQ(t.minute, 59u);
  EXPECT_EQ(t.second, 59u);
  EXPECT_EQ(t.second_part, 0u);
}

// What the parsers must hold for any text: bounded reads, sane results, and no dependence on
// the bytes after `length`.
void check_datetime_result(bool failed, const QORIM_TIME &t, const QORIM_TIME_STATUS &st) {
  EXPECT_LE(st.fractional_digits, 6u);
  EXPECT_EQ(st.nanoseconds % 100, 0u);
  EXPECT_LE(st.nanoseconds, 900u);
  if (failed) {
    EXPECT_TRUE(t.time_type == QORIM_TIMESTAMP_NONE || t.time_type == QORIM_TIMESTAMP_ERROR);
    if (t.time_type == QORIM_TIMESTAMP_ERROR) {
      QORIM_TIME zero = {};
      zero.time_type = QORIM_TIMESTAMP_ERROR;
      EXPECT_EQ(std::memcmp(&t, &zero, offsetof(QORIM_TIME, neg)), 0);
    }
    return;
  }
  EXPECT_TRUE(t.time_type == QORIM_TIMESTAMP_DATE || t.time_type == QORIM_TIMESTAMP_DATETIME ||
              t.time_type == QORIM_TIMESTAMP_DATETIME_TZ);
  EXPECT_FALSE(check_datetime_range(t));
  EXPECT_FALSE(t.neg);
  EXPECT_LE(t.time_zone_displacement, 50400);
  EXPECT_GE(t.time_zone_displacement, -50400);
}

void check_time_result(bool failed, const QORIM_TIME &t, const QORIM_TIME_STATUS &st) {
  EXPECT_LE(st.fractional_digits, 6u);
  EXPECT_EQ(st.nanoseconds % 100, 0u);
  EXPECT_LE(st.nanoseconds, 900u);
  if (failed || t.time_type != QORIM_TIMESTAMP_TIME) return;
  EXPECT_FALSE(check_time_range_quick(t));
  EXPECT_FALSE(check_time_mmssff_range(t));
  EXPECT_EQ(t.day, 0u);
}

bool same_outcome(const QORIM_TIME &a, const QORIM_TIME_STATUS &sa, const QORIM_TIME &b,
                  const QORIM_TIME_STATUS &sb) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.second_part == b.second_part &&
         a.neg == b.neg && a.time_type == b.time_type &&
         a.time_zone_displacement == b.time_zone_displacement && sa.warnings == sb.warnings &&
         sa.fractional_digits == sb.fractional_digits && sa.nanoseconds == sb.nanoseconds;
}

TEST(TimeParseFuzz, RandomTextStaysInBoundsAndSane) {
  std::mt19937 rng(20240607);
  // Mostly bytes that drive the parsers, some arbitrary ones.
  const std::string alphabet = "0123456789012345678901234567890123456789-:. T+eE/\t";
  const qo_time_flags_t date_flags[] = {0,
                                        kCastDate,
                                        kCastTrunc,
                                        TIME_FUZZY_DATE | TIME_DATETIME_ONLY,
                                        TIME_NO_ZERO_DATE | TIME_NO_ZERO_IN_DATE,
                                        TIME_INVALID_DATES};
  const qo_time_flags_t time_flags[] = {0, TIME_STRICT_COLON};
  for (int iter = 0; iter < 200000 && !HasFailure(); iter++) {
    size_t len = rng() % 41;
    std::string s(len, '\0');
    for (auto &ch : s) {
      ch = (rng() % 8 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    }
    ExactBuffer buf(s);
    // The same text followed by bytes that would change the result if they were read.
    std::string padded = s + "9:9.9+01:00";

    QORIM_TIME t1 = {}, t2 = {};
    QORIM_TIME_STATUS s1 = {}, s2 = {};
    qo_time_flags_t df = date_flags[rng() % 6];
    bool f1 = str_to_datetime(buf.data.get(), buf.size, &t1, df, &s1);
    bool f2 = str_to_datetime(padded.data(), len, &t2, df, &s2);
    check_datetime_result(f1, t1, s1);
    EXPECT_EQ(f1, f2);
    EXPECT_TRUE(same_outcome(t1, s1, t2, s2)) << '"' << s << '"';

    QORIM_TIME t3 = {}, t4 = {};
    QORIM_TIME_STATUS s3 = {}, s4 = {};
    qo_time_flags_t tf = time_flags[rng() % 2];
    bool f3 = str_to_time(buf.data.get(), buf.size, &t3, &s3, tf);
    bool f4 = str_to_time(padded.data(), len, &t4, &s4, tf);
    check_time_result(f3, t3, s3);
    EXPECT_EQ(f3, f4);
    EXPECT_TRUE(same_outcome(t3, s3, t4, s4)) << '"' << s << '"';

    int tz = 0;
    time_zone_displacement_to_seconds(buf.data.get(), buf.size, &tz);
    EXPECT_LE(tz, 50400);
    EXPECT_GE(tz, -50400);
  }
}

// Every prefix of some long texts, each in an exact-size buffer.
TEST(TimeParseFuzz, EveryPrefixStaysInBounds) {
  const char *texts[] = {"2001-02-03T04:05:06.1234567+05:30  ", "20010203040506.1234567-14:00",
                         "-34 22:59:59.9999999e+5", "  0000-00-00 00:00:00.000000 x"};
  for (const char *text : texts) {
    std::string s(text);
    for (size_t n = 0; n <= s.size(); n++) {
      ExactBuffer buf(s.substr(0, n));
      QORIM_TIME t = {};
      QORIM_TIME_STATUS st = {};
      check_datetime_result(str_to_datetime(buf.data.get(), n, &t, kCastDate, &st), t, st);
      st = {};
      check_time_result(str_to_time(buf.data.get(), n, &t, &st, 0), t, st);
      int tz = 0;
      time_zone_displacement_to_seconds(buf.data.get(), n, &tz);
    }
  }
}

}  // namespace

}  // namespace hostlib_time_parse_test
