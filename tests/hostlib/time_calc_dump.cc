// Prints the calendar and interval results of the time library for reference_dates.py.
//
//   time_calc_dump calendar   binary records for every day number 366..3652424 (see below)
//   time_calc_dump add        reads "y m d h mi s us type iy im id ih imi is ius neg" lines and
//                             prints "rc warnings y m d h mi s us time_type" for date_add_interval
//   time_calc_dump diff       reads "ta y m d h mi s us tb y m d h mi s us l_sign" lines and
//                             prints "neg seconds microseconds" for calc_time_diff
//
// A calendar record is 26 bytes: year (2 bytes, little-endian), month, day from
// get_date_from_daynr; calc_daynr of that date (4 bytes, little-endian); calc_weekday Monday
// first and Sunday first; then for week modes 0..7 the week number and (week's year - year + 1).
#include <cstdio>
#include <cstring>
#include <vector>

#include "hostlib/time_calc.h"

namespace {

constexpr int kRecord = 26;

int DumpCalendar() {
  std::vector<unsigned char> buf;
  buf.reserve(static_cast<size_t>(kRecord) * 65536);
  for (long n = 366; n <= 3652424; ++n) {
    unsigned y, m, d;
    get_date_from_daynr(n, &y, &m, &d);
    unsigned char rec[kRecord];
    rec[0] = static_cast<unsigned char>(y & 0xFF);
    rec[1] = static_cast<unsigned char>(y >> 8);
    rec[2] = static_cast<unsigned char>(m);
    rec[3] = static_cast<unsigned char>(d);
    unsigned long dn = static_cast<unsigned long>(calc_daynr(y, m, d));
    for (int i = 0; i < 4; ++i) rec[4 + i] = static_cast<unsigned char>((dn >> (8 * i)) & 0xFF);
    rec[8] = static_cast<unsigned char>(calc_weekday(n, false));
    rec[9] = static_cast<unsigned char>(calc_weekday(n, true));
    QORIM_TIME t;
    set_zero_time(&t, QORIM_TIMESTAMP_DATE);
    t.year = y;
    t.month = m;
    t.day = d;
    for (unsigned mode = 0; mode < 8; ++mode) {
      unsigned week_year = 0;
      unsigned week = calc_week(t, mode, &week_year);
      rec[10 + 2 * mode] = static_cast<unsigned char>(week);
      rec[11 + 2 * mode] = static_cast<unsigned char>(week_year - y + 1);
    }
    buf.insert(buf.end(), rec, rec + kRecord);
    if (buf.size() >= static_cast<size_t>(kRecord) * 65536) {
      if (fwrite(buf.data(), 1, buf.size(), stdout) != buf.size()) return 1;
      buf.clear();
    }
  }
  if (fwrite(buf.data(), 1, buf.size(), stdout) != buf.size()) return 1;
  return fflush(stdout) == 0 ? 0 : 1;
}

int DumpAdd() {
  unsigned y, m, d, h, mi, s, type;
  unsigned long long us, iv[7];
  int neg;
  while (scanf("%u %u %u %u %u %u %llu %u %llu %llu %llu %llu %llu %llu %llu %d", &y, &m, &d, &h,
               &mi, &s, &us, &type, &iv[0], &iv[1], &iv[2], &iv[3], &iv[4], &iv[5], &iv[6],
               &neg) == 16) {
    QORIM_TIME t;
    set_zero_time(&t, QORIM_TIMESTAMP_DATETIME);
    t.year = y;
    t.month = m;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    t.second_part = us;
    Interval interval{iv[0], iv[1], iv[2], iv[3], iv[4], iv[5], iv[6], neg != 0};
    int warnings = 0;
    bool rc = date_add_interval(&t, static_cast<interval_type>(type), interval, &warnings);
    printf("%d %d %u %u %u %u %u %u %llu %d\n", rc ? 1 : 0, warnings, t.year, t.month, t.day,
           t.hour, t.minute, t.second, t.second_part, static_cast<int>(t.time_type));
  }
  return fflush(stdout) == 0 ? 0 : 1;
}

bool ReadTime(QORIM_TIME *t) {
  int type;
  unsigned long long us;
  set_zero_time(t, QORIM_TIMESTAMP_DATETIME);
  if (scanf("%d %u %u %u %u %u %u %llu", &type, &t->year, &t->month, &t->day, &t->hour, &t->minute,
            &t->second, &us) != 8)
    return false;
  t->time_type = static_cast<enum_qorim_timestamp_type>(type);
  t->second_part = us;
  return true;
}

int DumpDiff() {
  QORIM_TIME a, b;
  int l_sign;
  while (ReadTime(&a) && ReadTime(&b) && scanf("%d", &l_sign) == 1) {
    long long seconds = 0;
    long microseconds = 0;
    bool neg = calc_time_diff(a, b, l_sign, &seconds, &microseconds);
    printf("%d %lld %ld\n", neg ? 1 : 0, seconds, microseconds);
  }
  return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "calendar") == 0) return DumpCalendar();
  if (argc == 2 && strcmp(argv[1], "add") == 0) return DumpAdd();
  if (argc == 2 && strcmp(argv[1], "diff") == 0) return DumpDiff();
  fprintf(stderr, "usage: %s calendar|add|diff\n", argc > 0 ? argv[0] : "time_calc_dump");
  return 2;
}
