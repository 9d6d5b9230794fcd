// Prints the packed-date arithmetic results for date_check.py.
//
//   date_dump add    reads "y m d h mi s us unit value" lines; prints the DATE_ADD result on the
//                    DATETIME ("y m d h mi s us", or "0" when the result is 0) and, for values
//                    at midnight, that on the DATE ("y m d" or "0"), else "-"
//   date_dump diff   reads "y m d h mi s us y m d h mi s us unit" lines; prints TIMESTAMPDIFF of
//                    the two DATETIMEs in the unit
//   date_dump days   reads "y m d" lines; prints TO_DAYS, WEEKDAY, DAYOFWEEK and WEEK in modes
//                    0 to 7
//   date_dump parse  reads "h<text> h<format>" lines, both hex; prints STR_TO_DATE of the text
//                    by the format into a DATETIME, a TIME and a DATE (packed, -1 for NULL)
//   date_dump time   reads "h<text>" lines, hex; prints CAST(text AS TIME), the digits past
//                    microseconds rounded and truncated (packed, -1 for NULL)
// Texts are UTF-8 (utf8_general_ci).
#include <cstdio>
#include <cstring>
#include <string>

#include "../support/packed_date_values.h"
#include "types/date_arith.h"
#include "types/date_format.h"

namespace {

using vxltest::Date;
using vxltest::Datetime;

int Add() {
  unsigned y, m, d, h, mi, s, us, unit;
  long long value;
  // Any date works as the query's start: the inputs always carry a date.
  const ub8 cur_ts = static_cast<ub8>(Datetime(2020, 1, 1, 0, 0, 0, 0));
  while (scanf("%u %u %u %u %u %u %u %u %lld", &y, &m, &d, &h, &mi, &s, &us, &unit, &value) == 9) {
    const vxlodl_date_sb8 v = Datetime(y, m, d, h, mi, s, us);
    const vxlodl_date_sb8 r = vxlotp_dateadd_sb8(&v, unit, value, cur_ts);
    if (r == 0)
      printf("0");
    else
      printf("%d %u %u %u %u %u %u", vxlotp_date_getyear(&r), vxlotp_date_getmonth(&r),
             vxlotp_date_getday(&r), vxlotp_date_gethour(&r), vxlotp_date_getmin(&r),
             vxlotp_date_getsec(&r), vxlotp_date_getusec(&r));
    if (h == 0 && mi == 0 && s == 0 && us == 0) {
      const vxlodl_date_sb4 date = Date(y, m, d);
      const vxlodl_date_sb4 rd = vxlotp_dateadd_sb4(&date, unit, value);
      if (rd == 0)
        printf(" | 0\n");
      else
        printf(" | %d %u %u\n", vxlotp_date_nt_getyear(&rd), vxlotp_date_nt_getmonth(&rd),
               vxlotp_date_nt_getday(&rd));
    } else {
      printf(" | -\n");
    }
  }
  return fflush(stdout) == 0 ? 0 : 1;
}

int Diff() {
  unsigned a[7], b[7], unit;
  while (scanf("%u %u %u %u %u %u %u %u %u %u %u %u %u %u %u", &a[0], &a[1], &a[2], &a[3], &a[4],
               &a[5], &a[6], &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &unit) == 15) {
    const vxlodl_date_sb8 x = Datetime(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    const vxlodl_date_sb8 y = Datetime(b[0], b[1], b[2], b[3], b[4], b[5], b[6]);
    printf("%lld\n", static_cast<long long>(vxlotp_timestampdiff_date_sb8_sb8(&x, unit, &y, 0)));
  }
  return fflush(stdout) == 0 ? 0 : 1;
}

int Days() {
  unsigned y, m, d;
  while (scanf("%u %u %u", &y, &m, &d) == 3) {
    const vxlodl_date_sb4 date = Date(y, m, d);
    printf("%d %u %u", vxlotp_date_to_days(&date), vxlotp_extract_weekday_sb4(&date, 0),
           vxlotp_extract_weekday_sb4(&date, 1));
    for (ub4 mode = 0; mode < 8; ++mode) printf(" %u", vxlotp_extract_week_sb4(&date, mode));
    printf("\n");
  }
  return fflush(stdout) == 0 ? 0 : 1;
}

// The bytes of "h<hex digits>"; false for a malformed word.
bool Unhex(const char *word, std::string *out) {
  out->clear();
  if (word[0] != 'h') return false;
  for (const char *p = word + 1; *p != '\0'; p += 2) {
    unsigned byte = 0;
    if (p[1] == '\0' || sscanf(p, "%2x", &byte) != 1) return false;
    out->push_back(static_cast<char>(byte));
  }
  return true;
}

int Parse() {
  const CHARSET_INFO *cs = C_system_charset_info();
  char a[512], b[512];
  std::string text, format;
  while (scanf("%511s %511s", a, b) == 2) {
    if (!Unhex(a, &text) || !Unhex(b, &format)) return 2;
    long long r[3];
    const vxlotp_date_type types[3] = {VXLOTP_DATE_TIME, VXLOTP_TIME, VXLOTP_DATE};
    for (int k = 0; k < 3; ++k)
      r[k] = vxlotp_str_to_datetime(cs, text.data(), text.size(), cs, format.data(), format.size(),
                                    types[k]);
    printf("%lld %lld %lld\n", r[0], r[1], r[2]);
  }
  return fflush(stdout) == 0 ? 0 : 1;
}

int Time() {
  const CHARSET_INFO *cs = C_system_charset_info();
  char a[512];
  std::string text;
  while (scanf("%511s", a) == 1) {
    if (!Unhex(a, &text)) return 2;
    printf("%lld %lld\n",
           static_cast<long long>(vxlotp_cast_str_to_time(cs, text.data(), text.size(), 0)),
           static_cast<long long>(vxlotp_cast_str_to_time(cs, text.data(), text.size(), 1)));
  }
  return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "add") == 0) return Add();
  if (argc == 2 && strcmp(argv[1], "diff") == 0) return Diff();
  if (argc == 2 && strcmp(argv[1], "days") == 0) return Days();
  if (argc == 2 && strcmp(argv[1], "parse") == 0) return Parse();
  if (argc == 2 && strcmp(argv[1], "time") == 0) return Time();
  fprintf(stderr, "usage: date_dump add|diff|days|parse|time < cases\n");
  return 2;
}
