// Checks and parsers of the host library's time values. Text comes from string columns, so
// every read is bounded by the caller's length and every accumulated number saturates instead
// of wrapping.

#include <climits>
#include <cstring>

#include "hostlib/qo_time.h"

const unsigned char days_in_month[13] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0};

const unsigned char internal_format_positions[8] = {0, 1, 2, 3, 4, 5, 6, 255};

namespace {

// Byte classes of the default locale, fixed here so the result never depends on the locale
// or on the signedness of char.
inline bool is_space(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  return b == 0x20 || (b >= 0x09 && b <= 0x0D);
}

inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

inline bool is_punct(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  return (b >= 0x21 && b <= 0x2F) || (b >= 0x3A && b <= 0x40) || (b >= 0x5B && b <= 0x60) ||
         (b >= 0x7B && b <= 0x7E);
}

// Slots of the date parse.
constexpr int kYearSlot = 0;
constexpr int kDaySlot = 2;
constexpr int kSecondSlot = 5;
constexpr int kFractionSlot = 6;
constexpr int kDateParts = 7;
// Spaces may follow the day and the fraction only.
constexpr unsigned kAllowSpace = (1u << kDaySlot) | (1u << kFractionSlot);
// Any date part above this is impossible; accumulation stops growing past it.
constexpr unsigned long long kMaxDatePart = 999999;
constexpr unsigned long long kMaxTimePart = UINT_MAX;

// The exit for text that is not a date at all.
bool fail_as_none(QORIM_TIME *t, QORIM_TIME_STATUS *status) {
  status->warnings = QORIM_TIME_WARN_TRUNCATED;
  t->time_type = QORIM_TIMESTAMP_NONE;
  return true;
}

}  // namespace

void set_zero_time(QORIM_TIME *t, enum_qorim_timestamp_type type) {
  *t = QORIM_TIME{};
  t->time_type = type;
}

void set_max_hhmmss(QORIM_TIME *t) {
  t->hour = TIME_MAX_HOUR;
  t->minute = TIME_MAX_MINUTE;
  t->second = TIME_MAX_SECOND;
}

void set_max_time(QORIM_TIME *t, bool neg) {
  set_zero_time(t, QORIM_TIMESTAMP_TIME);
  set_max_hhmmss(t);
  t->neg = neg;
}

unsigned calc_days_in_year(unsigned year) {
  return ((year & 3) == 0 && (year % 100 != 0 || (year % 400 == 0 && year != 0))) ? 366 : 365;
}

bool check_date(const QORIM_TIME &t, bool not_zero_date, qo_time_flags_t flags, int *was_cut) {
  if (!not_zero_date) {
    if (flags & TIME_NO_ZERO_DATE) {
      *was_cut = QORIM_TIME_WARN_ZERO_DATE;
      return true;
    }
    return false;
  }
  if ((flags & TIME_FUZZY_DATE) && !(flags & TIME_NO_ZERO_IN_DATE)) {
    if ((flags & TIME_INVALID_DATES) || t.month == 0) return false;
  } else {
    if (t.month == 0 || t.day == 0) {
      *was_cut = QORIM_TIME_WARN_ZERO_IN_DATE;
      return true;
    }
    if (flags & TIME_INVALID_DATES) return false;
  }
  // Months past 12 (possible only for records not checked by check_datetime_range) take the
  // table's closing 0 rather than reading beyond it.
  unsigned max_day = days_in_month[t.month <= 12 ? t.month - 1 : 12];
  if (t.day > max_day &&
      !(t.month == 2 && t.day == 29 && calc_days_in_year(t.year) == DAYS_PER_LYEAR)) {
    *was_cut = QORIM_TIME_WARN_OUT_OF_RANGE;
    return true;
  }
  return false;
}

bool check_datetime_range(const QORIM_TIME &t) {
  return t.year > 9999 || t.month > 12 || t.day > 31 || t.minute > 59 || t.second > 59 ||
         t.second_part > 999999 ||
         (t.hour > (t.time_type == QORIM_TIMESTAMP_TIME ? TIME_MAX_HOUR : 23u));
}

bool check_time_mmssff_range(const QORIM_TIME &t) {
  return t.minute > 59 || t.second > 59 || t.second_part > 999999;
}

bool check_time_range_quick(const QORIM_TIME &t) {
  unsigned long long hours = static_cast<unsigned long long>(t.day) * 24 + t.hour;
  if (hours > TIME_MAX_HOUR) return true;
  return hours == TIME_MAX_HOUR && t.minute == TIME_MAX_MINUTE && t.second == TIME_MAX_SECOND &&
         t.second_part != 0;
}

bool adjust_time_range(QORIM_TIME *t, int *warning) {
  if (!check_time_range_quick(*t)) return false;
  t->second_part = 0;
  t->day = 0;
  set_max_hhmmss(t);
  *warning |= QORIM_TIME_WARN_OUT_OF_RANGE;
  return true;
}

bool time_zone_displacement_to_seconds(const char *str, size_t length, int *result) {
  if (str == nullptr || length < 6) return true;
  int sign = str[0] == '+' ? 1 : (str[0] == '-' ? -1 : 0);
  if (sign == 0) return true;
  if (!is_digit(str[1]) || !is_digit(str[2]) || str[3] != ':' || !is_digit(str[4]) ||
      !is_digit(str[5]))
    return true;
  int hours = (str[1] - '0') * 10 + (str[2] - '0');
  int minutes = (str[4] - '0') * 10 + (str[5] - '0');
  if (minutes > 59) return true;
  int seconds = hours * 3600 + minutes * 60;
  if (seconds > MAX_TIME_ZONE_HOURS * 3600) return true;
  if (sign < 0 && seconds == 0) return true;  // "-00:00" is not an offset
  for (size_t i = 6; i < length; i++) {
    if (!is_space(str[i])) return true;
  }
  *result = sign * seconds;
  return false;
}

namespace {

// The numbers of a date and time as read, before they are checked.
struct datetime_parts {
  unsigned long long date[kDateParts] = {};
  size_t date_len[kDateParts] = {};
  unsigned long long not_zero_date = 0;
  bool found_delimiter = false;
  bool found_space = false;
  bool found_displacement = false;
  int displacement = 0;
  const char *last_field_pos = nullptr;  // where the text after the last part begins
  int fields = 0;
};

// Reads the parts of a date and time from str on; year_length is the year's width in the
// internal format (no delimiters). True when the text is no date.
inline bool read_datetime_parts(const char *str, const char *end, bool internal_format,
                                size_t year_length, datetime_parts *p) {
  // Locals while reading, stored once at the end: the text's characters could alias *p.
  unsigned long long date[kDateParts] = {};
  size_t date_len[kDateParts] = {};
  unsigned long long not_zero_date = 0;
  bool found_delimiter = false;
  bool found_space = false;
  bool found_displacement = false;
  int displacement = 0;
  const char *last_field_pos = str;
  size_t field_length = year_length;  // width limit of the next part (internal format)
  int i = 0;

  for (; i < kDateParts && str != end && is_digit(*str); i++) {
    const char *start = str;
    bool limited = internal_format || i == kFractionSlot;
    unsigned long long value = 0;
    while (str != end && is_digit(*str)) {
      if (limited && static_cast<size_t>(str - start) >= field_length) break;
      if (value <= kMaxDatePart) value = value * 10 + static_cast<unsigned>(*str - '0');
      str++;
    }
    date_len[i] = static_cast<size_t>(str - start);
    if (value > kMaxDatePart) return true;
    date[i] = value;
    not_zero_date |= value;
    field_length = 2;

    last_field_pos = str;
    if (str == end) {
      i++;  // count the last part
      break;
    }
    if (i == kDaySlot && *str == 'T') {  // ISO 8601: CCYYMMDDThhmmss
      str++;
      continue;
    }
    if (i == kSecondSlot) {
      if (*str == '.') {
        str++;
        last_field_pos = str;  // a trailing '.' is not garbage
        field_length = DATETIME_MAX_DECIMALS;
      } else if (is_digit(*str)) {
        i++;  // the rest is unparsed text
        break;
      } else if (*str == '+' || *str == '-') {
        if (time_zone_displacement_to_seconds(str, static_cast<size_t>(end - str), &displacement))
          return true;
        found_displacement = true;
        str = end;
        last_field_pos = str;
      }
      continue;
    }
    if (i == kFractionSlot && (*str == '+' || *str == '-')) {
      if (time_zone_displacement_to_seconds(str, static_cast<size_t>(end - str), &displacement))
        return true;
      found_displacement = true;
      str = end;
      last_field_pos = str;
    }

    while (str != end && (is_punct(*str) || is_space(*str))) {
      if (is_space(*str)) {
        if (!(kAllowSpace & (1u << i))) return true;
        found_space = true;
      }
      str++;
      found_delimiter = true;
    }
    last_field_pos = str;
    // After the fraction and its delimiters the loop ends: the fraction is the last slot.
  }
  memcpy(p->date, date, sizeof date);
  memcpy(p->date_len, date_len, sizeof date_len);
  p->not_zero_date = not_zero_date;
  p->found_delimiter = found_delimiter;
  p->found_space = found_space;
  p->found_displacement = found_displacement;
  p->displacement = displacement;
  p->last_field_pos = last_field_pos;
  p->fields = i;
  return false;
}

}  // namespace

bool str_to_datetime(const char *str, size_t length, QORIM_TIME *t, qo_time_flags_t flags,
                     QORIM_TIME_STATUS *status) {
  if (str == nullptr) length = 0;
  const char *end = str + length;

  while (str != end && is_space(*str)) str++;
  if (str == end || !is_digit(*str)) return fail_as_none(t, status);

  // Without delimiters the field widths are fixed and the run length decides the year's.
  const char *pos = str;
  while (pos != end && (is_digit(*pos) || *pos == 'T')) pos++;
  size_t run = static_cast<size_t>(pos - str);
  bool internal_format = false;
  size_t year_length = 0;
  if (pos == end || *pos == '.') {
    internal_format = true;
    year_length = (run == 4 || run == 8 || run >= 14) ? 4 : 2;
  }

  datetime_parts parts;
  if (read_datetime_parts(str, end, internal_format, year_length, &parts))
    return fail_as_none(t, status);
  const unsigned long long *date = parts.date;
  const size_t *date_len = parts.date_len;
  unsigned long long not_zero_date = parts.not_zero_date;
  const bool found_delimiter = parts.found_delimiter, found_space = parts.found_space;
  const bool found_displacement = parts.found_displacement;
  const int displacement = parts.displacement;
  const int i = parts.fields;

  if (found_delimiter && !found_space && (flags & TIME_DATETIME_ONLY))
    return fail_as_none(t, status);

  int number_of_fields = i;
  str = parts.last_field_pos;

  t->year = static_cast<unsigned>(date[kYearSlot]);
  t->month = static_cast<unsigned>(date[1]);
  t->day = static_cast<unsigned>(date[2]);
  t->hour = static_cast<unsigned>(date[3]);
  t->minute = static_cast<unsigned>(date[4]);
  t->second = static_cast<unsigned>(date[5]);
  t->second_part = date[kFractionSlot];
  status->fractional_digits = static_cast<unsigned>(date_len[kFractionSlot]);
  if (date_len[kFractionSlot] < DATETIME_MAX_DECIMALS)
    t->second_part *= log_10_int[DATETIME_MAX_DECIMALS - date_len[kFractionSlot]];
  t->time_zone_displacement = displacement;
  t->neg = false;

  if (!internal_format) year_length = date_len[kYearSlot];
  if (year_length == 2 && not_zero_date != 0) t->year += (t->year < YY_PART_YEAR) ? 2000 : 1900;

  if (number_of_fields <= 3)
    t->time_type = QORIM_TIMESTAMP_DATE;
  else
    t->time_type = found_displacement ? QORIM_TIMESTAMP_DATETIME_TZ : QORIM_TIMESTAMP_DATETIME;

  if (number_of_fields < 3 || check_datetime_range(*t)) {
    // A zero date warns as truncated only when garbage follows it.
    if (not_zero_date == 0) {
      for (const char *p = str; p != end; p++) {
        if (!is_space(*p)) {
          not_zero_date = 1;
          break;
        }
      }
    }
    status->warnings |= not_zero_date != 0 ? QORIM_TIME_WARN_TRUNCATED : QORIM_TIME_WARN_ZERO_DATE;
    set_zero_time(t, QORIM_TIMESTAMP_ERROR);
    return true;
  }

  if (check_date(*t, not_zero_date != 0, flags, &status->warnings)) {
    set_zero_time(t, QORIM_TIMESTAMP_ERROR);
    return true;
  }

  // A seventh fractional digit is kept for rounding; the ones after it are dropped.
  if (status->fractional_digits == DATETIME_MAX_DECIMALS && str != end && is_digit(*str)) {
    status->nanoseconds = 100 * static_cast<unsigned>(*str - '0');
    str++;
    while (str != end && is_digit(*str)) str++;
  }

  if (str != end && (*str == '+' || *str == '-')) {
    if (time_zone_displacement_to_seconds(str, static_cast<size_t>(end - str),
                                          &t->time_zone_displacement))
      return fail_as_none(t, status);
    t->time_type = QORIM_TIMESTAMP_DATETIME_TZ;
    return false;
  }

  for (; str != end; str++) {
    if (!is_space(*str)) {
      status->warnings = QORIM_TIME_WARN_TRUNCATED;
      break;
    }
  }
  return false;
}

namespace {

// Reads a run of digits, saturating just above the largest value a time part may have.
unsigned long long read_time_part(const char *&str, const char *end) {
  unsigned long long value = 0;
  for (; str != end && is_digit(*str); str++) {
    if (value <= kMaxTimePart) value = value * 10 + static_cast<unsigned>(*str - '0');
  }
  return value;
}

// Whether str begins an exponent: "e" or "E", an optional sign and a digit.
inline bool starts_exponent(const char *str, const char *end) {
  return end - str >= 2 && (*str == 'e' || *str == 'E') &&
         (is_digit(str[1]) ||
          (end - str >= 3 && (str[1] == '+' || str[1] == '-') && is_digit(str[2])));
}

// Reads the digits of a fraction of a second, in microseconds; the seventh digit is kept for
// rounding as nanoseconds, the ones after it are dropped.
inline unsigned long long read_time_fraction(const char *&str, const char *end,
                                             unsigned *fractional_digits, unsigned *nanoseconds) {
  size_t digits = 0;
  unsigned long long fraction = 0;
  for (; str != end && is_digit(*str); str++, digits++) {
    if (digits < DATETIME_MAX_DECIMALS) {
      fraction = fraction * 10 + static_cast<unsigned>(*str - '0');
    } else if (digits == DATETIME_MAX_DECIMALS) {
      *nanoseconds = 100 * static_cast<unsigned>(*str - '0');
    }
  }
  if (digits <= DATETIME_MAX_DECIMALS) {
    *fractional_digits = static_cast<unsigned>(digits);
    fraction *= log_10_int[DATETIME_MAX_DECIMALS - digits];
  } else {
    *fractional_digits = DATETIME_MAX_DECIMALS;
  }
  return fraction;
}

}  // namespace

bool str_to_time(const char *str, size_t length, QORIM_TIME *t, QORIM_TIME_STATUS *status,
                 qo_time_flags_t flags) {
  if (str == nullptr) length = 0;
  const char *end = str + length;

  t->neg = false;
  while (str != end && is_space(*str)) str++;
  if (str == end) return true;
  if (*str == '-') {
    t->neg = true;
    str++;
    if (str == end) return true;
  }
  bool neg = t->neg;

  // Long enough for a full datetime: try that first.
  if (end - str >= 12) {
    QORIM_TIME_STATUS dt_status = {};
    str_to_datetime(str, static_cast<size_t>(end - str), t, TIME_FUZZY_DATE | TIME_DATETIME_ONLY,
                    &dt_status);
    if (t->time_type != QORIM_TIMESTAMP_NONE) {
      *status = dt_status;
      return t->time_type == QORIM_TIMESTAMP_ERROR;
    }
  }

  const char *start = str;
  // Slots: days, hours, minutes, seconds, fraction.
  unsigned long long date[5] = {};
  bool found_colon = false;

  unsigned long long value = read_time_part(str, end);
  if (value > kMaxTimePart) return true;
  const char *end_of_value = str;
  while (str != end && is_space(*str)) str++;

  int state;
  bool hhmmss = false;
  if (str != end_of_value && end - str >= 2 && is_digit(*str)) {
    date[0] = value;  // a day count; hours follow
    state = 1;
  } else if (end - str >= 2 && *str == ':' && is_digit(str[1])) {
    date[1] = value;
    state = 2;
    str++;
    found_colon = true;
  } else {
    date[1] = value / 10000;
    date[2] = value / 100 % 100;
    date[3] = value % 100;
    hhmmss = true;
    state = 4;
  }

  if (!hhmmss) {
    for (;;) {
      date[state++] = read_time_part(str, end);
      if (state == 4 || end - str < 2 || *str != ':' || !is_digit(str[1])) break;
      str++;
      found_colon = true;
    }
  }

  // Held back until the text is known to be a time: failures below leave the status alone.
  unsigned fractional_digits = 0;
  unsigned nanoseconds = 0;
  if (end - str >= 2 && *str == '.' && is_digit(str[1])) {
    str++;
    date[4] = read_time_fraction(str, end, &fractional_digits, &nanoseconds);
  } else if (end - str == 1 && *str == '.') {
    str++;
  }

  // An exponent means the text is a number printed in floating-point form.
  if (starts_exponent(str, end)) return true;

  for (unsigned long long part : date) {
    if (part > kMaxTimePart) return true;
  }
  if (fractional_digits != 0) status->fractional_digits = fractional_digits;
  if (nanoseconds != 0) status->nanoseconds = nanoseconds;

  if (!found_colon && (flags & TIME_STRICT_COLON)) {
    *t = QORIM_TIME{};
    status->warnings |= QORIM_TIME_WARN_OUT_OF_RANGE;
    return true;
  }

  unsigned long long hours = date[0] * 24 + date[1];  // both fit 32 bits: no 64-bit overflow
  t->year = 0;
  t->month = 0;
  t->day = 0;
  t->hour = hours > kMaxTimePart ? UINT_MAX : static_cast<unsigned>(hours);
  t->minute = static_cast<unsigned>(date[2]);
  t->second = static_cast<unsigned>(date[3]);
  t->second_part = date[4];
  t->time_type = QORIM_TIMESTAMP_TIME;
  t->time_zone_displacement = 0;
  t->neg = neg;

  if (check_time_mmssff_range(*t)) {
    status->warnings |= QORIM_TIME_WARN_OUT_OF_RANGE;
    return true;
  }

  adjust_time_range(t, &status->warnings);

  for (; str != end; str++) {
    if (!is_space(*str)) {
      status->warnings |= QORIM_TIME_WARN_TRUNCATED;
      if (str == start) {  // nothing was read at all
        t->time_type = QORIM_TIMESTAMP_NONE;
        return true;
      }
      break;
    }
  }
  return false;
}

long long number_to_datetime(long long nr, QORIM_TIME *t, qo_time_flags_t flags, int *was_cut) {
  *was_cut = 0;
  set_zero_time(t, QORIM_TIMESTAMP_DATE);

  bool ok = false;
  if (nr == 0 || nr >= 10000101000000LL) {
    t->time_type = QORIM_TIMESTAMP_DATETIME;
    if (nr > 99999999999999LL) {
      *was_cut = QORIM_TIME_WARN_OUT_OF_RANGE;
      return -1;
    }
    ok = true;
  } else if (nr < 101) {
  } else if (nr <= (YY_PART_YEAR - 1) * 10000LL + 1231) {
    nr = (nr + 20000000LL) * 1000000LL;  // YYMMDD, 2000..2069
    ok = true;
  } else if (nr < YY_PART_YEAR * 10000LL + 101) {
  } else if (nr <= 991231) {
    nr = (nr + 19000000LL) * 1000000LL;  // YYMMDD, 1970..1999
    ok = true;
  } else if (nr < 10000101 && !(flags & TIME_FUZZY_DATE)) {
  } else if (nr <= 99991231) {
    nr = nr * 1000000LL;  // YYYYMMDD
    ok = true;
  } else if (nr < 101000000) {
  } else {
    t->time_type = QORIM_TIMESTAMP_DATETIME;
    if (nr <= (YY_PART_YEAR - 1) * 10000000000LL + 1231235959LL) {
      nr = nr + 20000000000000LL;  // YYMMDDhhmmss, 2000..2069
      ok = true;
    } else if (nr < YY_PART_YEAR * 10000000000LL + 101000000LL) {
    } else {
      if (nr <= 991231235959LL) nr = nr + 19000000000000LL;  // YYMMDDhhmmss, 1970..1999
      ok = true;
    }
  }

  if (ok) {
    long long date_part = nr / 1000000;
    long long time_part = nr % 1000000;
    t->year = static_cast<unsigned>(date_part / 10000);
    t->month = static_cast<unsigned>(date_part / 100 % 100);
    t->day = static_cast<unsigned>(date_part % 100);
    t->hour = static_cast<unsigned>(time_part / 10000);
    t->minute = static_cast<unsigned>(time_part / 100 % 100);
    t->second = static_cast<unsigned>(time_part % 100);
    if (!check_datetime_range(*t) && !check_date(*t, nr != 0, flags, was_cut)) return nr;
    // A zero date refused by TIME_NO_ZERO_DATE keeps check_date's warning.
    if (nr == 0 && (flags & TIME_NO_ZERO_DATE)) return -1;
  }
  *was_cut = QORIM_TIME_WARN_TRUNCATED;
  return -1;
}

bool number_to_time(long long nr, QORIM_TIME *t, int *warnings) {
  if (nr > TIME_MAX_VALUE) {
    // Large numbers may be a whole datetime, as in str_to_time.
    if (nr >= 10000000000LL) {
      int saved = *warnings;
      if (number_to_datetime(nr, t, 0, warnings) != -1) return false;
      *warnings = saved;
    }
    set_max_time(t, false);
    *warnings |= QORIM_TIME_WARN_OUT_OF_RANGE;
    return true;
  }
  if (nr < -TIME_MAX_VALUE) {
    set_max_time(t, true);
    *warnings |= QORIM_TIME_WARN_OUT_OF_RANGE;
    return true;
  }
  t->neg = nr < 0;
  if (nr < 0) nr = -nr;
  if (nr % 100 >= 60 || nr / 100 % 100 >= 60) {
    set_zero_time(t, QORIM_TIMESTAMP_TIME);
    *warnings |= QORIM_TIME_WARN_OUT_OF_RANGE;
    return true;
  }
  t->time_type = QORIM_TIMESTAMP_TIME;
  t->year = 0;
  t->month = 0;
  t->day = 0;
  TIME_set_hhmmss(t, static_cast<unsigned>(nr));
  t->second_part = 0;
  return false;
}

void TIME_set_yymmdd(QORIM_TIME *t, unsigned yymmdd) {
  t->year = yymmdd / 10000;
  t->month = yymmdd / 100 % 100;
  t->day = yymmdd % 100;
}

void TIME_set_hhmmss(QORIM_TIME *t, unsigned hhmmss) {
  t->hour = hhmmss / 10000;
  t->minute = hhmmss / 100 % 100;
  t->second = hhmmss % 100;
}
