#include "types/date_format.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "charsets/convert.h"
#include "charsets/unicode.h"
#include "hostlib/int_conv.h"
#include "hostlib/qo_time.h"
#include "types/date_arith.h"
#include "types/string_bridge.h"

const char *const C_qo_locale_month_names_en_US[13] = {
    "January", "February",  "March",   "April",    "May",      "June", "July",
    "August",  "September", "October", "November", "December", nullptr};
const char *const C_qo_locale_ab_month_names_en_US[13] = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", nullptr};
const char *const C_qo_locale_day_names_en_US[8] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                    "Friday", "Saturday", "Sunday",    nullptr};
const char *const C_qo_locale_ab_day_names_en_US[8] = {"Mon", "Tue", "Wed", "Thu",
                                                       "Fri", "Sat", "Sun", nullptr};

namespace {

constexpr long kMaxDayNumber = 3652424;  // 9999-12-31

// The registry readies a record on first use; a thread-safe static does that once.
const CHARSET_INFO *latin1() {
  static const CHARSET_INFO *const cs = [] {
    const CHARSET_INFO *found = get_charset(qo_charset_latin1.number, 0);
    return found != nullptr ? found : &qo_charset_latin1;
  }();
  return cs;
}

// Character classes of the value's set, or latin1's when the set has no byte table.
const CHARSET_INFO *class_set(const CHARSET_INFO *cs) {
  return cs->ctype != nullptr ? cs : latin1();
}

// Reads a decimal number of at most max_chars characters at *val; true when none converts.
bool read_number(const char **val, const char *val_end, size_t max_chars, long long *out) {
  const char *tmp = *val + std::min(max_chars, static_cast<size_t>(val_end - *val));
  int error = 0;
  const long long v = qo_strtoll10(*val, &tmp, &error);
  if (error != 0) return true;  // no number, out of range or negative
  *out = v;
  *val = tmp;
  return false;
}

}  // namespace

const CHARSET_INFO *C_system_charset_info() {
  static const CHARSET_INFO *const cs = [] {
    const CHARSET_INFO *found = get_charset(qo_charset_utf8_general_ci.number, 0);
    return found != nullptr ? found : &qo_charset_utf8_general_ci;
  }();
  return cs;
}

// ---- casts from strings ----------------------------------------------------------------------

uint vxl_to_ascii(const CHARSET_INFO *cs, const char *src, size_t src_length, char *dst) {
  const uchar *s = reinterpret_cast<const uchar *>(src);
  const uchar *e = s + src_length;
  uint n = 0;
  while (n < VXL_TO_ASCII_MAX_CHARS) {
    qo_wc_t wc;
    const int used = cs->cset->mb_wc(cs, &wc, s, e);
    if (used <= 0 || wc >= 128) break;
    dst[n++] = static_cast<char>(wc);
    s += used;
  }
  dst[n] = '\0';
  return n;
}

namespace {

// The text a host parser reads: the string itself, or its ASCII copy in buf.
const char *parser_text(const CHARSET_INFO *cs, const char *str, size_t *length, char *buf) {
  if (!(qo_cs_state(cs) & QO_CS_NONASCII)) return str;
  *length = vxl_to_ascii(cs, str, *length, buf);
  return buf;
}

bool parse_datetime(const CHARSET_INFO *cs, const char *str, size_t length, bool truncate,
                    QORIM_TIME *lt) {
  char buf[VXL_TO_ASCII_MAX_CHARS + 1];
  const char *text = parser_text(cs, str, &length, buf);
  QORIM_TIME_STATUS status{};
  const qo_time_flags_t flags =
      TIME_FUZZY_DATE | TIME_NO_DATE_FRAC_WARN | (truncate ? TIME_FRAC_TRUNCATE : 0);
  if (str_to_datetime(text, length, lt, flags, &status)) return true;
  int warnings = 0;
  return datetime_add_nanoseconds_adjust_frac(lt, status.nanoseconds, &warnings, truncate);
}

}  // namespace

vxlodl_date_sb8 vxl_cast_str_to_datetime(const CHARSET_INFO *cs, const char *str, size_t length,
                                         boolean trunc_enabled) {
  QORIM_TIME lt;
  if (parse_datetime(cs, str, length, trunc_enabled != 0, &lt)) return VXLOTP_NULL_DATE8;
  return TIME_to_longlong_datetime_packed(lt);
}

vxlodl_date_sb4 vxl_cast_str_to_date(const CHARSET_INFO *cs, const char *str, size_t length) {
  QORIM_TIME lt;
  if (parse_datetime(cs, str, length, false, &lt)) return VXLOTP_NULL_DATE4;
  vxlodl_date_sb4 d;
  vxlotp_set_date_nt(&d, static_cast<sb2>(lt.year), static_cast<ub1>(lt.month),
                     static_cast<ub1>(lt.day));
  return d;
}

bool vxl_parse_str_to_time(const CHARSET_INFO *cs, const char *str, size_t length,
                           boolean trunc_enabled, vxlodl_time_sb8 *out) {
  char buf[VXL_TO_ASCII_MAX_CHARS + 1];
  const char *text = parser_text(cs, str, &length, buf);
  QORIM_TIME lt;
  QORIM_TIME_STATUS status{};
  if (str_to_time(text, length, &lt, &status, 0)) return true;
  int warnings = 0;
  if (time_add_nanoseconds_adjust_frac(&lt, status.nanoseconds, &warnings, trunc_enabled != 0))
    return true;
  *out = TIME_to_longlong_time_packed(lt);
  return false;
}

vxlodl_time_sb8 vxl_cast_str_to_time(const CHARSET_INFO *cs, const char *str, size_t length,
                                     boolean trunc_enabled) {
  vxlodl_time_sb8 t;
  return vxl_parse_str_to_time(cs, str, length, trunc_enabled, &t) ? VXLOTP_NULL_DATE8 : t;
}

// ---- STR_TO_DATE -----------------------------------------------------------------------------

uint vxl_find_type(const char *const *names, const char *find, size_t length, bool part_match) {
  const uchar *upper = C_system_charset_info()->to_upper;
  uint prefix_hits = 0;
  uint prefix_pos = 0;
  for (uint pos = 1; names[pos - 1] != nullptr; ++pos) {
    const char *name = names[pos - 1];
    size_t i = 0;
    while (i < length && name[i] != '\0' &&
           upper[static_cast<uchar>(name[i])] == upper[static_cast<uchar>(find[i])])
      ++i;
    if (i < length) continue;  // a mismatch, or the name is shorter than find
    if (name[i] == '\0') return pos;
    ++prefix_hits;
    prefix_pos = pos;
  }
  return part_match && prefix_hits == 1 ? prefix_pos : 0;
}

uint vxl_check_word(const char *const *names, const char *val, const char *end,
                    const char **end_of_word) {
  const CHARSET_INFO *cs = latin1();
  const char *p = val;
  while (p < end && qo_isalpha(cs, static_cast<uchar>(*p))) ++p;
  const uint pos = vxl_find_type(names, val, static_cast<size_t>(p - val), true);
  if (pos != 0) *end_of_word = p;
  return pos;
}

namespace {

// What a pattern's fields leave to be settled once the whole value is read.
struct extract_marks {
  long long weekday = 0;
  long long yearday = 0;
  unsigned daypart = 0;
  long long week_number = -1;
  long long strict_week_number_year = -1;
  bool usa_time = false;
  bool sunday_first_n_first_week_non_iso = false;
  bool strict_week_number = false;
  bool strict_week_number_year_type = false;
};

// The fields that are no plain number of the date or the time: AM/PM, week days, year days, week
// numbers, the sub-patterns and the skips. True on a mismatch.
inline bool extract_other_field(char spec, const char **val, const char *val_end,
                                QORIM_TIME *l_time, extract_marks *m,
                                enum_qorim_timestamp_type timestamp_type, const CHARSET_INFO *cs,
                                const CHARSET_INFO *classes) {
  switch (spec) {
    case 'p':
      if (val_end - *val < 2 || !m->usa_time) return true;
      if (latin1()->coll->strnncoll(latin1(), reinterpret_cast<const uchar *>(*val), 2,
                                    reinterpret_cast<const uchar *>("PM"), 2, false) == 0)
        m->daypart = 12;
      else if (latin1()->coll->strnncoll(latin1(), reinterpret_cast<const uchar *>(*val), 2,
                                         reinterpret_cast<const uchar *>("AM"), 2, false) != 0)
        return true;
      *val += 2;
      break;
    case 'W':
      m->weekday = vxl_check_word(C_qo_locale_day_names_en_US, *val, val_end, val);
      if (m->weekday == 0) return true;
      break;
    case 'a':
      m->weekday = vxl_check_word(C_qo_locale_ab_day_names_en_US, *val, val_end, val);
      if (m->weekday == 0) return true;
      break;
    case 'w':
      if (read_number(val, val_end, 1, &m->weekday)) return true;
      if (m->weekday < 0 || m->weekday > 6) return true;
      if (m->weekday == 0) m->weekday = 7;  // Sunday
      break;
    case 'j':
      if (read_number(val, val_end, 3, &m->yearday)) return true;
      break;
    case 'V':
    case 'U':
    case 'v':
    case 'u':
      m->sunday_first_n_first_week_non_iso = spec == 'U' || spec == 'V';
      m->strict_week_number = spec == 'V' || spec == 'v';
      if (read_number(val, val_end, 2, &m->week_number)) return true;
      if (m->week_number < 0 || (m->strict_week_number && m->week_number == 0) ||
          m->week_number > 53)
        return true;
      break;
    case 'X':
    case 'x':
      m->strict_week_number_year_type = spec == 'X';
      if (read_number(val, val_end, 4, &m->strict_week_number_year)) return true;
      break;
    case 'r':
    case 'T': {
      static const char kTwelveHour[] = "%I:%i:%S %p";
      static const char kTwentyFourHour[] = "%H:%i:%S";
      vxl_date_time_format sub{};
      sub.format.str = spec == 'r' ? kTwelveHour : kTwentyFourHour;
      sub.format.length = spec == 'r' ? sizeof(kTwelveHour) - 1 : sizeof(kTwentyFourHour) - 1;
      if (vxl_extract_date_time(&sub, *val, static_cast<size_t>(val_end - *val), l_time,
                                timestamp_type, val, cs))
        return true;
      break;
    }
    case '#':
      while (*val < val_end && qo_isdigit(classes, static_cast<uchar>(**val))) ++*val;
      break;
    case '.':
      while (*val < val_end && qo_ispunct(classes, static_cast<uchar>(**val))) ++*val;
      break;
    case '@':
      while (*val < val_end && qo_isalpha(classes, static_cast<uchar>(**val))) ++*val;
      break;
    default:
      return true;
  }
  return false;
}

// One field of the pattern, read from *val on. True on a mismatch.
inline bool extract_field(char spec, const char **val, const char *val_end, QORIM_TIME *l_time,
                          extract_marks *m, enum_qorim_timestamp_type timestamp_type,
                          const CHARSET_INFO *cs, const CHARSET_INFO *classes) {
  long long num = 0;
  switch (spec) {
    case 'Y': {
      const char *start = *val;
      if (read_number(val, val_end, 4, &num)) return true;
      if (*val - start <= 2) num = year_2000_handling(static_cast<unsigned>(num));
      l_time->year = static_cast<unsigned>(num);
      break;
    }
    case 'y':
      if (read_number(val, val_end, 2, &num)) return true;
      l_time->year = year_2000_handling(static_cast<unsigned>(num));
      break;
    case 'm':
    case 'c':
      if (read_number(val, val_end, 2, &num)) return true;
      l_time->month = static_cast<unsigned>(num);
      break;
    case 'M':
      l_time->month = vxl_check_word(C_qo_locale_month_names_en_US, *val, val_end, val);
      if (l_time->month == 0) return true;
      break;
    case 'b':
      l_time->month = vxl_check_word(C_qo_locale_ab_month_names_en_US, *val, val_end, val);
      if (l_time->month == 0) return true;
      break;
    case 'd':
    case 'e':
      if (read_number(val, val_end, 2, &num)) return true;
      l_time->day = static_cast<unsigned>(num);
      break;
    case 'D':
      if (read_number(val, val_end, 2, &num)) return true;
      l_time->day = static_cast<unsigned>(num);
      *val += std::min<size_t>(2, static_cast<size_t>(val_end - *val));  // the ordinal suffix
      break;
    case 'h':
    case 'I':
    case 'l':
      m->usa_time = true;
      [[fallthrough]];
    case 'k':
    case 'H':
      if (read_number(val, val_end, 2, &num)) return true;
      l_time->hour = static_cast<unsigned>(num);
      break;
    case 'i':
      if (read_number(val, val_end, 2, &num)) return true;
      l_time->minute = static_cast<unsigned>(num);
      break;
    case 's':
    case 'S':
      if (read_number(val, val_end, 2, &num)) return true;
      l_time->second = static_cast<unsigned>(num);
      break;
    case 'f': {
      const char *start = *val;
      if (read_number(val, val_end, 6, &num)) return true;
      l_time->second_part = static_cast<unsigned long long>(num) * log_10_int[6 - (*val - start)];
      break;
    }
    default:
      return extract_other_field(spec, val, val_end, l_time, m, timestamp_type, cs, classes);
  }
  return false;
}

// The date from a day of the year or a week number and a week day. True when out of range.
bool settle_day(const extract_marks *m, QORIM_TIME *l_time) {
  if (m->yearday > 0) {
    const long days = calc_daynr(l_time->year, 1, 1) + static_cast<long>(m->yearday) - 1;
    if (days <= 0 || days > kMaxDayNumber) return true;
    get_date_from_daynr(days, &l_time->year, &l_time->month, &l_time->day);
  }

  if (m->week_number >= 0 && m->weekday != 0) {
    if (m->strict_week_number) {
      if (m->strict_week_number_year < 0 ||
          m->strict_week_number_year_type != m->sunday_first_n_first_week_non_iso)
        return true;
    } else if (m->strict_week_number_year >= 0) {
      return true;
    }
    const unsigned year =
        m->strict_week_number ? static_cast<unsigned>(m->strict_week_number_year) : l_time->year;
    const long first = calc_daynr(year, 1, 1);
    const long wd = calc_weekday(first, m->sunday_first_n_first_week_non_iso);
    long days;
    if (m->sunday_first_n_first_week_non_iso)
      days = first + 7 * m->week_number - wd - (wd == 0 ? 7 : 0) + m->weekday % 7;
    else
      days = first + (wd > 3 ? 7 : 0) - wd + 7 * m->week_number + m->weekday - 8;
    if (days <= 0 || days > kMaxDayNumber) return true;
    get_date_from_daynr(days, &l_time->year, &l_time->month, &l_time->day);
  }
  return false;
}

}  // namespace

bool vxl_extract_date_time(const vxl_date_time_format *format, const char *val, size_t length,
                           QORIM_TIME *l_time, enum_qorim_timestamp_type timestamp_type,
                           const char **sub_pattern_end, const CHARSET_INFO *cs) {
  extract_marks marks;
  const char *val_end = val + length;
  const char *ptr = format->format.str;
  const char *end = ptr + format->format.length;
  const CHARSET_INFO *classes = class_set(cs);

  if (sub_pattern_end == nullptr) memset(l_time, 0, sizeof(*l_time));

  for (; ptr != end; ++ptr) {
    val += cs->cset->scan(cs, val, val_end, QO_SEQ_SPACES);
    if (val >= val_end) break;
    if (*ptr != '%' || ptr + 1 == end) {
      if (qo_latin1_isspace(static_cast<uchar>(*ptr))) continue;
      if (*ptr != *val) return true;
      ++val;
      continue;
    }
    ++ptr;
    if (extract_field(*ptr, &val, val_end, l_time, &marks, timestamp_type, cs, classes))
      return true;
  }

  if (marks.usa_time) {
    if (l_time->hour > 12 || l_time->hour < 1) return true;
    l_time->hour = l_time->hour % 12 + marks.daypart;
  }
  if (sub_pattern_end != nullptr) {
    *sub_pattern_end = val;
    return false;
  }
  if (settle_day(&marks, l_time)) return true;

  return l_time->month > 12 || l_time->day > 31 || l_time->hour > 23 || l_time->minute > 59 ||
         l_time->second > 59;
}

bool str_to_date(const CHARSET_INFO *cs, const char *in1, size_t len1, const char *in2, size_t len2,
                 QORIM_TIME *ltime, enum_qorim_timestamp_type timestamp_type) {
  memset(ltime, 0, sizeof(*ltime));
  vxl_date_time_format format{};
  format.format.str = in2;
  format.format.length = len2;
  if (vxl_extract_date_time(&format, in1, len1, ltime, timestamp_type, nullptr, cs)) return true;
  if (timestamp_type == QORIM_TIMESTAMP_TIME) {
    ltime->hour += ltime->day * 24;
    ltime->day = 0;
    ltime->time_type = QORIM_TIMESTAMP_TIME;
    return false;
  }
  if (ltime->year == 0 || ltime->month == 0 || ltime->day == 0) return true;
  ltime->time_type = timestamp_type;
  return false;
}

sb8 vxl_str_to_datetime(const CHARSET_INFO *cs, const char *in1, size_t len1, const char *in2,
                        size_t len2, vxlotp_date_type date_type) {
  QORIM_TIME lt;
  switch (date_type) {
    case VXLOTP_DATE_TIME:
      if (str_to_date(cs, in1, len1, in2, len2, &lt, QORIM_TIMESTAMP_DATETIME)) return -1;
      return TIME_to_longlong_datetime_packed(lt);
    case VXLOTP_TIME:
      if (str_to_date(cs, in1, len1, in2, len2, &lt, QORIM_TIMESTAMP_TIME)) return -1;
      return TIME_to_longlong_time_packed(lt);
    case VXLOTP_DATE: {
      if (str_to_date(cs, in1, len1, in2, len2, &lt, QORIM_TIMESTAMP_DATE)) return -1;
      vxlodl_date_sb4 d;
      vxlotp_set_date_nt(&d, static_cast<sb2>(lt.year), static_cast<ub1>(lt.month),
                         static_cast<ub1>(lt.day));
      return d;
    }
    default:
      return -1;
  }
}

// ---- DATE_FORMAT and TIME_FORMAT -------------------------------------------------------------

bool vxl_append_char(char *to, size_t to_size, char chr, size_t *out_len) {
  if (*out_len >= to_size) return true;
  to[(*out_len)++] = chr;
  return false;
}

bool vxl_append(char *to, size_t to_size, const char *from, size_t len, size_t *out_len) {
  if (*out_len > to_size || len > to_size - *out_len) return true;
  if (len != 0) memcpy(to + *out_len, from, len);
  *out_len += len;
  return false;
}

bool vxl_append_with_prefill(char *to, size_t to_size, const char *s, size_t arg_length,
                             size_t full_length, char fill_char, size_t *out_len) {
  const size_t fill = full_length > arg_length ? full_length - arg_length : 0;
  if (*out_len > to_size || fill > to_size - *out_len || arg_length > to_size - *out_len - fill)
    return true;
  memset(to + *out_len, fill_char, fill);
  *out_len += fill;
  return vxl_append(to, to_size, s, arg_length, out_len);
}

namespace {

// The renderer's output and its room.
struct Out {
  char *to;
  size_t size;
  size_t *len;
  uint *errors;
  const CHARSET_INFO *cs;
};

// Decimal number, left-filled with "0" to width.
bool put_number(const Out &o, unsigned long long value, size_t width) {
  char buf[24];
  const char *e = longlong10_to_str(static_cast<long long>(value), buf, 10);
  return vxl_append_with_prefill(o.to, o.size, buf, static_cast<size_t>(e - buf), width, '0',
                                 o.len);
}

// The same for a signed number: a minus sign counts in the width, and the fill goes before it.
bool put_signed_number(const Out &o, long long value, size_t width) {
  char buf[24];
  const char *e = longlong10_to_str(value, buf, -10);
  return vxl_append_with_prefill(o.to, o.size, buf, static_cast<size_t>(e - buf), width, '0',
                                 o.len);
}

bool put_text(const Out &o, const char *text) {
  return vxl_append(o.to, o.size, text, strlen(text), o.len);
}

// A name, converted from the system character set into the output's.
bool put_name(const Out &o, const char *name) {
  char buf[16 * 8];  // the longest name (9 characters) in any set's widest characters
  uint lost = 0;
  const size_t n =
      qo_convert(buf, sizeof(buf), o.cs, name, strlen(name), C_system_charset_info(), &lost);
  *o.errors += lost;
  return vxl_append(o.to, o.size, buf, n, o.len);
}

}  // namespace

namespace {

// The fields read from the calendar: names, ordinals, days of the year, weeks and week days. A
// date the field has no value for fails the rendering; a full output sets *too_long.
int put_calendar_field(const Out &o, char spec, const QORIM_TIME *l_time, bool is_time,
                       bool *too_long) {
  switch (spec) {
    case 'M':
    case 'b':
      // Packed dates can hold months 13 to 15; they have no name.
      if (l_time->month == 0 || l_time->month > 12) return VXL_DATE_FMT_FAILED;
      *too_long = put_name(o, (spec == 'M' ? C_qo_locale_month_names_en_US
                                           : C_qo_locale_ab_month_names_en_US)[l_time->month - 1]);
      break;
    case 'W':
    case 'a': {
      if (is_time || (l_time->year == 0 && l_time->month == 0)) return VXL_DATE_FMT_FAILED;
      const int wd = calc_weekday(calc_daynr(l_time->year, l_time->month, l_time->day), false);
      if (wd < 0 || wd > 6) return VXL_DATE_FMT_FAILED;
      *too_long = put_name(
          o, (spec == 'W' ? C_qo_locale_day_names_en_US : C_qo_locale_ab_day_names_en_US)[wd]);
      break;
    }
    case 'D': {
      if (is_time) return VXL_DATE_FMT_FAILED;
      *too_long = put_number(o, l_time->day, 0);
      const unsigned d = l_time->day;
      const char *suffix = "th";
      if (d < 10 || d > 19) {
        switch (d % 10) {
          case 1:
            suffix = "st";
            break;
          case 2:
            suffix = "nd";
            break;
          case 3:
            suffix = "rd";
            break;
          default:
            break;
        }
      }
      *too_long = *too_long || put_text(o, suffix);
      break;
    }
    default:
      *too_long = vxl_append_char(o.to, o.size, spec, o.len);
      break;
  }
  return VXL_DATE_FMT_OK;
}

}  // namespace

int vxl_make_date_time(char *to, size_t to_size, uint *errors, const CHARSET_INFO *to_cs,
                       const vxl_date_time_format *format, const QORIM_TIME *l_time,
                       enum_qorim_timestamp_type type, size_t *out_len) {
  const Out o{to, to_size, out_len, errors, to_cs};
  const bool is_time = type == QORIM_TIMESTAMP_TIME;
  const char *ptr = format->format.str;
  const char *end = ptr + format->format.length;
  bool too_long = false;

  if (l_time->neg) too_long = vxl_append_char(to, to_size, '-', out_len);

  for (; ptr != end && !too_long; ++ptr) {
    if (*ptr != '%' || ptr + 1 == end) {
      too_long = vxl_append_char(to, to_size, *ptr, out_len);
      continue;
    }
    const char spec = *++ptr;
    switch (spec) {
      case 'Y':
        too_long = put_number(o, l_time->year, 4);
        break;
      case 'y':
        too_long = put_number(o, l_time->year % 100, 2);
        break;
      case 'm':
        too_long = put_number(o, l_time->month, 2);
        break;
      case 'c':
        too_long = put_number(o, l_time->month, 1);
        break;
      case 'd':
        too_long = put_number(o, l_time->day, 2);
        break;
      case 'e':
        too_long = put_number(o, l_time->day, 1);
        break;
      case 'f':
        too_long = put_number(o, l_time->second_part, 6);
        break;
      case 'H':
        too_long = put_number(o, l_time->hour, 2);
        break;
      case 'k':
        too_long = put_number(o, l_time->hour, 1);
        break;
      case 'h':
      case 'I':
      case 'l':
        too_long = put_number(o, (l_time->hour % 24 + 11) % 12 + 1, spec == 'l' ? 1 : 2);
        break;
      case 'i':
        too_long = put_number(o, l_time->minute, 2);
        break;
      case 'j': {
        if (is_time) return VXL_DATE_FMT_FAILED;
        // A date of month 0 lies before January 1st of its year: its day of the year is
        // negative and is written with its sign.
        const long n = calc_daynr(l_time->year, l_time->month, l_time->day) -
                       calc_daynr(l_time->year, 1, 1) + 1;
        too_long = put_signed_number(o, n, 3);
        break;
      }
      case 'p':
        too_long = put_text(o, l_time->hour % 24 > 11 ? "PM" : "AM");
        break;
      case 'r':
      case 'T': {
        char buf[64];
        int n;
        if (spec == 'r')
          n = snprintf(buf, sizeof(buf), "%02u:%02u:%02u %s", (l_time->hour % 24 + 11) % 12 + 1,
                       l_time->minute, l_time->second, l_time->hour % 24 >= 12 ? "PM" : "AM");
        else
          n = snprintf(buf, sizeof(buf), "%02u:%02u:%02u", l_time->hour, l_time->minute,
                       l_time->second);
        too_long = vxl_append(to, to_size, buf, static_cast<size_t>(n), out_len);
        break;
      }
      case 'S':
      case 's':
        too_long = put_number(o, l_time->second, 2);
        break;
      case 'U':
      case 'u': {
        if (is_time) return VXL_DATE_FMT_FAILED;
        unsigned year = 0;
        too_long = put_number(o, calc_week(*l_time, spec == 'U' ? 4 : 1, &year), 2);
        break;
      }
      case 'V':
      case 'v': {
        if (is_time) return VXL_DATE_FMT_FAILED;
        unsigned year = 0;
        too_long = put_number(o, calc_week(*l_time, spec == 'V' ? 6 : 3, &year), 2);
        break;
      }
      case 'X':
      case 'x': {
        if (is_time) return VXL_DATE_FMT_FAILED;
        unsigned year = 0;
        calc_week(*l_time, spec == 'X' ? 6 : 3, &year);
        too_long = put_number(o, year, 4);
        break;
      }
      case 'w': {
        if (is_time || (l_time->year == 0 && l_time->month == 0)) return VXL_DATE_FMT_FAILED;
        const int wd = calc_weekday(calc_daynr(l_time->year, l_time->month, l_time->day), true);
        if (wd < 0) return VXL_DATE_FMT_FAILED;
        too_long = put_number(o, static_cast<unsigned>(wd), 1);
        break;
      }
      default: {
        const int r = put_calendar_field(o, spec, l_time, is_time, &too_long);
        if (r != VXL_DATE_FMT_OK) return r;
        break;
      }
    }
  }
  return too_long ? VXL_DATE_FMT_TOO_LONG : VXL_DATE_FMT_OK;
}

namespace {

sb4 render(char *to, size_t to_size, uint *errors, const CHARSET_INFO *to_cs, const char *in2,
           size_t len2, const QORIM_TIME &lt, enum_qorim_timestamp_type type) {
  vxl_date_time_format format{};
  format.format.str = in2;
  format.format.length = len2;
  // The length result is an sb4: room beyond that cannot be used.
  const size_t room = std::min<size_t>(to_size, INT32_MAX);
  size_t out_len = 0;
  switch (vxl_make_date_time(to, room, errors, to_cs, &format, &lt, type, &out_len)) {
    case VXL_DATE_FMT_OK:
      return static_cast<sb4>(out_len);
    case VXL_DATE_FMT_TOO_LONG:
      return VXL_DATE_FMT_TOO_LONG_LEN;
    default:
      return -1;
  }
}

}  // namespace

sb4 vxl_date_fmt_sb4(char *to, size_t to_size, uint *errors, const CHARSET_INFO *to_cs,
                     const vxlodl_date_sb4 *in1, const char *in2, size_t len2,
                     vxlotp_date_type date_type, boolean is_time_format) {
  QORIM_TIME lt;
  if (date_type == VXLOTP_DATE && !is_time_format) {
    set_zero_time(&lt, QORIM_TIMESTAMP_DATE);
    FromVexalDate(&lt, *in1);
    return render(to, to_size, errors, to_cs, in2, len2, lt, QORIM_TIMESTAMP_DATE);
  }
  const enum_qorim_timestamp_type type =
      is_time_format ? QORIM_TIMESTAMP_TIME : QORIM_TIMESTAMP_DATE;
  set_zero_time(&lt, type);
  return render(to, to_size, errors, to_cs, in2, len2, lt, type);
}

sb4 vxl_date_fmt_sb8(char *to, size_t to_size, uint *errors, const CHARSET_INFO *to_cs,
                     const sb8 *in1, const char *in2, size_t len2, vxlotp_date_type date_type,
                     boolean is_time_format, ub8 cur_ts) {
  if (date_type != VXLOTP_TIME && date_type != VXLOTP_DATE_TIME) return -1;
  QORIM_TIME lt;
  if (is_time_format) {
    set_zero_time(&lt, QORIM_TIMESTAMP_TIME);
    if (date_type == VXLOTP_TIME)
      TIME_from_longlong_time_packed(&lt, *in1);
    else
      TIME_from_longlong_datetime_packed(&lt, *in1);
    lt.year = lt.month = lt.day = 0;
    return render(to, to_size, errors, to_cs, in2, len2, lt, QORIM_TIMESTAMP_TIME);
  }
  if (date_type == VXLOTP_TIME) {
    C_mix_date_and_time(&lt, in1, cur_ts);
  } else {
    set_zero_time(&lt, QORIM_TIMESTAMP_DATETIME);
    TIME_from_longlong_datetime_packed(&lt, *in1);
  }
  return render(to, to_size, errors, to_cs, in2, len2, lt, QORIM_TIMESTAMP_DATETIME);
}

namespace {

// Whether cs writes an ASCII character in more than one byte (UCS-2, UTF-16, UTF-32).
bool wide_ascii(const CHARSET_INFO *cs) {
  ub1 sp[4];
  return !vxlostr_ascii_is_bytes(cs) && vxlostr_space(cs, sp) > 1;
}

// UTF-8 of every Unicode character: the set a text whose ASCII characters are two or four bytes
// is decoded into, to be read byte by byte.
const CHARSET_INFO *utf8mb4() {
  static const CHARSET_INFO *const cs = [] {
    const CHARSET_INFO *found = get_charset(qo_charset_utf8mb4_bin.number, 0);
    return found != nullptr ? found : &qo_charset_utf8mb4_bin;
  }();
  return cs;
}

// A text of set from in utf8mb4, on the stack when short. No character takes more than four
// bytes of UTF-8 or fewer than one of its own; one that does not decode is written "?", as every
// conversion writes it, and a character cut at the end is dropped.
class InUtf8 {
 public:
  InUtf8(const CHARSET_INFO *from, const char *text, size_t len) {
    char *buf = small_;
    if (4 * len > sizeof small_) {
      big_.resize(4 * len);
      buf = big_.data();
    }
    uint lost = 0;
    len_ = qo_convert(buf, 4 * len, utf8mb4(), text, len, from, &lost);
    data_ = buf;
  }
  InUtf8(const InUtf8 &) = delete;
  InUtf8 &operator=(const InUtf8 &) = delete;
  const char *data() const { return data_; }
  size_t size() const { return len_; }

 private:
  char small_[1024];
  std::string big_;
  const char *data_ = nullptr;
  size_t len_ = 0;
};

}  // namespace

// ---- entry points ----------------------------------------------------------------------------

vxlodl_date_sb4 vxlotp_cast_str_to_date(const CHARSET_INFO *cs, const char *in1, size_t length) {
  return vxl_cast_str_to_date(cs, in1, length);
}
vxlodl_date_sb8 vxlotp_cast_str_to_datetime(const CHARSET_INFO *cs, const char *in1, size_t length,
                                            boolean trunc_enabled) {
  return vxl_cast_str_to_datetime(cs, in1, length, trunc_enabled);
}
vxlodl_time_sb8 vxlotp_cast_str_to_time(const CHARSET_INFO *cs, const char *in1, size_t length,
                                        boolean trunc_enabled) {
  return vxl_cast_str_to_time(cs, in1, length, trunc_enabled);
}
bool vxlotp_parse_str_to_time(const CHARSET_INFO *cs, const char *in1, size_t length,
                              boolean trunc_enabled, vxlodl_time_sb8 *out) {
  return vxl_parse_str_to_time(cs, in1, length, trunc_enabled, out);
}
sb8 vxlotp_str_to_datetime(const CHARSET_INFO *cs, const char *in1, size_t len1,
                           const CHARSET_INFO *format_cs, const char *in2, size_t len2,
                           vxlotp_date_type date_type) {
  if (!wide_ascii(cs) && (format_cs == nullptr || !wide_ascii(format_cs)))
    return vxl_str_to_datetime(cs, in1, len1, in2, len2, date_type);
  // The parser reads the value and the format byte by byte: where either has ASCII characters
  // of two or four bytes, both are read as their characters, in UTF-8.
  const InUtf8 value(cs, in1, len1);
  const InUtf8 format(format_cs != nullptr ? format_cs : C_system_charset_info(), in2, len2);
  return vxl_str_to_datetime(utf8mb4(), value.data(), value.size(), format.data(), format.size(),
                             date_type);
}
namespace {

// The text of render(to, room, cs) in to_cs. The renderer writes digits, signs and names as
// single ASCII bytes and copies the format's other characters as they are: right as they stand
// in a set whose ASCII characters are single bytes. Otherwise the text is rendered in `from` and
// converted into to_cs: through a scratch area on the stack, or, for a text longer than that,
// through one on the heap of up to four times the room (no character of the text has more than
// four times the bytes of its conversion, so a text that does not fit there does not fit the
// room).
template <class Render>
[[gnu::noinline]] sb4 in_wide_set(char *to, size_t to_size, uint *errors, const CHARSET_INFO *to_cs,
                                  const CHARSET_INFO *from, Render &render) {
  const size_t room = std::min<size_t>(to_size, INT32_MAX);
  char scratch[4096];
  std::string spare;
  char *text = scratch;
  sb4 n = render(scratch, sizeof scratch, from);
  // Grown by doubling: the room may be far larger than any text the format renders.
  const size_t most = std::min<size_t>(4 * room, INT32_MAX);
  for (size_t size = 4 * sizeof scratch; n == VXL_DATE_FMT_TOO_LONG_LEN && spare.size() < most;
       size *= 2) {
    spare.resize(std::min(size, most));
    text = spare.data();
    n = render(text, spare.size(), from);
  }
  if (n <= 0) return n;
  const size_t len = static_cast<size_t>(n);
  uint lost = 0;
  size_t consumed = 0;
  const size_t out = qo_convert(to, room, to_cs, text, len, from, &lost, &consumed);
  // Stopped short for room (not for a character cut at the format's end, which is dropped).
  if (consumed < len && out + static_cast<size_t>(vxlostr_charset_maxlen(to_cs)) > room)
    return VXL_DATE_FMT_TOO_LONG_LEN;
  if (lost != 0) *errors = lost;
  return static_cast<sb4>(out);
}

// A format whose ASCII characters are two or four bytes (UCS-2, UTF-16, UTF-32) cannot be read
// byte by byte: it is decoded into UTF-8, whose ASCII characters are its bytes and which holds
// every character of those sets (a format character no specifier is stays that character), the
// text rendered from it and converted into to_cs.
template <class Render>
[[gnu::noinline]] sb4 from_wide_format(char *to, size_t to_size, uint *errors,
                                       const CHARSET_INFO *to_cs, const CHARSET_INFO *format_cs,
                                       const char *format, size_t len, Render &render) {
  const InUtf8 decoded(format_cs, format, len);
  // A format of a part of one character holds no character: as an empty format, no text.
  if (decoded.size() == 0) return -1;
  auto in_u8 = [&](char *at, size_t room, const CHARSET_INFO *cs) {
    return render(at, room, cs, decoded.data(), decoded.size());
  };
  return in_wide_set(to, to_size, errors, to_cs, utf8mb4(), in_u8);
}

// The wide path apart, so that the common one keeps a small frame. render(to, room, cs, format,
// length) renders the format's bytes, read as ASCII wherever they are below 128.
template <class Render>
sb4 in_result_set(char *to, size_t to_size, uint *errors, const CHARSET_INFO *to_cs,
                  const CHARSET_INFO *format_cs, const char *format, size_t len, Render &&render) {
  auto as_is = [&](char *at, size_t room, const CHARSET_INFO *cs) {
    return render(at, room, cs, format, len);
  };
  if (format_cs != nullptr && wide_ascii(format_cs))
    return from_wide_format(to, to_size, errors, to_cs, format_cs, format, len, render);
  if (!wide_ascii(to_cs)) return as_is(to, to_size, to_cs);
  // The text is rendered in the format's own set, or in the system set's for a format without
  // a set.
  return in_wide_set(to, to_size, errors, to_cs,
                     format_cs != nullptr ? format_cs : C_system_charset_info(), as_is);
}

}  // namespace

sb4 vxlotp_date_fmt_sb4(char *to, size_t to_size, uint *cnv_errors, const CHARSET_INFO *to_cs,
                        const CHARSET_INFO *format_cs, const vxlodl_date_sb4 *in1, const char *in2,
                        size_t len2, vxlotp_date_type date_type, boolean is_time_format, ub8) {
  return in_result_set(
      to, to_size, cnv_errors, to_cs, format_cs, in2, len2,
      [&](char *at, size_t room, const CHARSET_INFO *cs, const char *format, size_t len) {
        return vxl_date_fmt_sb4(at, room, cnv_errors, cs, in1, format, len, date_type,
                                is_time_format);
      });
}
sb4 vxlotp_date_fmt_sb8(char *to, size_t to_size, uint *cnv_errors, const CHARSET_INFO *to_cs,
                        const CHARSET_INFO *format_cs, const sb8 *in1, const char *in2, size_t len2,
                        vxlotp_date_type date_type, boolean is_time_format, ub8 cur_ts) {
  return in_result_set(
      to, to_size, cnv_errors, to_cs, format_cs, in2, len2,
      [&](char *at, size_t room, const CHARSET_INFO *cs, const char *format, size_t len) {
        return vxl_date_fmt_sb8(at, room, cnv_errors, cs, in1, format, len, date_type,
                                is_time_format, cur_ts);
      });
}
