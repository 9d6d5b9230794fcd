// Runs the date and time kernels over generated columns and prints inputs and results, for
// date_kernels_check.py to recompute with Python's datetime and decimal. Lines (numbers decimal,
// packed values as signed integers, texts in hex):
//
//   XD packed v1 .. v9             EXTRACT of a DATE into SB8, the nine operations in table order
//   XT packed v1 .. v9             the same of a DATETIME
//   AD packed v1 .. v72            a DATE through every result type (type-major, table order)
//   AT packed v1 .. v72            the same of a DATETIME
//   W y m d a1 .. a5 b1 .. b5      WEEKDAY modes 0, 1 and WEEK modes 0, 3, 5 of the DATE (a) and
//                                  the DATETIME at 13:00 (b)
//   TX cur time v1 .. v6           TIME extraction (EXDATE, EXHR, EXMIN, EXSEC, EXUSEC, TO_DAYS)
//   CD dec trunc in time datetime  a DATETIME cast AS TIME and AS DATETIME
//   CT dec trunc cur in time dt    a TIME cast AS TIME and AS DATETIME
//   SD hex date                    a text cast AS DATE
//   SDT hex trunc datetime         a text cast AS DATETIME
//   ST hex trunc time              a text cast AS TIME
#include <cstdio>
#include <string>
#include <vector>

#include "../support/splitmix.h"
#include "date_values.h"
#include "kernels/date/date_kernels.h"
#include "varlen_tiles.h"

namespace {

using vxltest::SplitMix64;

using vxltest::Date;
using vxltest::Datetime;
using vxltest::kExtract;
using vxltest::kTimeExtract;
constexpr const vxlmpr_dtype (&kTypes)[8] = vxltest::kIntTypes;

bool Leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
int DaysIn(int y, int m) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Leap(y) ? 29 : d[m - 1];
}

// A fixed-width column of values of type T.
template <class T>
struct Column {
  std::vector<T> v;
  vxlmqx_col_t col{};
  explicit Column(std::vector<T> values) : v(std::move(values)) {
    col.data_vxlmqx_col = reinterpret_cast<ub1 *>(v.data());
  }
  explicit Column(size_t n) : Column(std::vector<T>(n < 4 ? 4 : n)) {}
};

// The date context operand of cur_ts, dec and truncation.
Column<sb4> Context(ub8 cur_ts, ub4 dec, bool trunc) {
  std::vector<sb4> w(8, 0);
  w[0] = static_cast<sb4>(cur_ts % 1000000000);
  w[1] = static_cast<sb4>(cur_ts / 1000000000 % 1000000000);
  w[2] = static_cast<sb4>(cur_ts / 1000000000000000000ull);
  w[3] = static_cast<sb4>(dec | (trunc ? 0x80 : 0));
  return Column<sb4>(w);
}

sb8 Time(bool neg, int h, int mi, int s, int us) {
  const sb8 v = vxltest::Time(h, mi, s, us);
  return neg ? -v : v;
}

void RandomDate(SplitMix64 &rng, int *y, int *m, int *d) {
  *y = 1 + static_cast<int>(rng.Below(9999));
  *m = 1 + static_cast<int>(rng.Below(12));
  *d = 1 + static_cast<int>(rng.Below(static_cast<ub8>(DaysIn(*y, *m))));
}

ub8 Unsigned(const ub1 *p, size_t w) {
  ub8 v = 0;
  for (size_t k = 0; k < w; ++k) v |= static_cast<ub8>(p[k]) << (8 * k);
  return v;
}

// Every extraction of the column into SB8 (nine per row), then every result type for the first
// `all_types` rows.
template <class In, class Fp, class Get>
void Extractions(const vxlmpr_ctx_t *reg, const char *tag, const char *all_tag, Column<In> &in,
                 size_t nrows, size_t all_types, Get get) {
  std::vector<std::vector<sb8>> out(9);
  for (int c = 0; c < 9; ++c) {
    Column<sb8> o(nrows);
    get(reg, VXLMPR_DTYPE_SB8, kExtract[c])(&in.col, nullptr, nullptr, &o.col,
                                            static_cast<ub4>(nrows));
    out[c].assign(o.v.begin(), o.v.begin() + static_cast<long>(nrows));
  }
  for (size_t i = 0; i < nrows; ++i) {
    printf("%s %lld", tag, static_cast<long long>(in.v[i]));
    for (int c = 0; c < 9; ++c) printf(" %lld", static_cast<long long>(out[c][i]));
    printf("\n");
  }
  std::vector<std::vector<ub8>> all(all_types);
  for (vxlmpr_dtype t : kTypes) {
    const size_t w = size_t{1} << (t & 3);
    for (int c = 0; c < 9; ++c) {
      std::vector<ub1> o(all_types * w + 8);
      vxlmqx_col_t oc{};
      oc.data_vxlmqx_col = o.data();
      get(reg, t, kExtract[c])(&in.col, nullptr, nullptr, &oc, static_cast<ub4>(all_types));
      for (size_t i = 0; i < all_types; ++i) all[i].push_back(Unsigned(o.data() + i * w, w));
    }
  }
  for (size_t i = 0; i < all_types; ++i) {
    printf("%s %lld", all_tag, static_cast<long long>(in.v[i]));
    for (ub8 v : all[i]) printf(" %llu", static_cast<unsigned long long>(v));
    printf("\n");
  }
}

void Extract(const vxlmpr_ctx_t *reg, SplitMix64 &rng) {
  constexpr size_t kRows = 100000, kAllTypes = 1000;
  std::vector<sb4> dates{0};
  std::vector<sb8> datetimes{0};
  while (dates.size() < kRows) {
    int y, m, d;
    RandomDate(rng, &y, &m, &d);
    dates.push_back(Date(y, m, d));
    RandomDate(rng, &y, &m, &d);
    // Each draw its own statement: the order of a call's arguments is the compiler's, and the
    // values drawn would differ between compilers.
    const int h = static_cast<int>(rng.Below(24)), mi = static_cast<int>(rng.Below(60));
    const int s = static_cast<int>(rng.Below(60)), us = static_cast<int>(rng.Below(1000000));
    datetimes.push_back(Datetime(y, m, d, h, mi, s, us));
  }
  Column<sb4> dc(dates);
  Column<sb8> tc(datetimes);
  Extractions<sb4, vxlmpr_bexpr_extract_nt_fp>(reg, "XD", "AD", dc, kRows, kAllTypes,
                                               vxlmpr_bexpr_extract_nt_fp_get);
  Extractions<sb8, vxlmpr_bexpr_extract_fp>(reg, "XT", "AT", tc, kRows, kAllTypes,
                                            vxlmpr_bexpr_extract_fp_get);
}

void Weeks(const vxlmpr_ctx_t *reg) {
  std::vector<sb4> dates;
  std::vector<sb8> datetimes;
  std::vector<int> ymd;
  for (int y = 1900; y <= 2100; ++y)
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= DaysIn(y, m); ++d) {
        dates.push_back(Date(y, m, d));
        datetimes.push_back(Datetime(y, m, d, 13, 0, 0, 0));
        ymd.insert(ymd.end(), {y, m, d});
      }
  const size_t n = dates.size();
  Column<sb4> dc(dates);
  Column<sb8> tc(datetimes);
  struct Ask {
    ub4 clause;
    sb4 mode;
  };
  const Ask asks[] = {{VXLOQC_OPT_TYPE_EXWEEKDAY, 0},
                      {VXLOQC_OPT_TYPE_EXWEEKDAY, 1},
                      {VXLOQC_OPT_TYPE_EXWEEK, 0},
                      {VXLOQC_OPT_TYPE_EXWEEK, 3},
                      {VXLOQC_OPT_TYPE_EXWEEK, 5}};
  std::vector<std::vector<sb4>> res;
  for (int input = 0; input < 2; ++input)
    for (const Ask &a : asks) {
      Column<sb4> mode(std::vector<sb4>(8, a.mode));
      Column<sb4> o(n);
      vxlmpr_bexpr_extract_week_fp_get(reg, input == 0 ? VXLMPR_DTYPE_SB4 : VXLMPR_DTYPE_SB8,
                                       VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB4, a.clause)(
          input == 0 ? &dc.col : &tc.col, &mode.col, nullptr, &o.col, static_cast<ub4>(n));
      res.push_back(o.v);
    }
  for (size_t i = 0; i < n; ++i) {
    printf("W %d %d %d", ymd[3 * i], ymd[3 * i + 1], ymd[3 * i + 2]);
    for (const auto &r : res) printf(" %d", r[i]);
    printf("\n");
  }
}

void TimeExtract(const vxlmpr_ctx_t *reg, SplitMix64 &rng) {
  constexpr size_t kRows = 20000;
  constexpr size_t kTile = 100;  // one cur_ts per tile
  for (size_t base = 0; base < kRows; base += kTile) {
    int y, m, d;
    RandomDate(rng, &y, &m, &d);
    y = 1000 + y % 8000;
    if (m == 2 && d == 29) d = 28;
    const int ch = static_cast<int>(rng.Below(24)), cmi = static_cast<int>(rng.Below(60));
    const ub8 cur = static_cast<ub8>(Datetime(y, m, d, ch, cmi, 0, 0));
    Column<ub8> cur_col(std::vector<ub8>(4, cur));
    std::vector<sb8> times;
    for (size_t i = 0; i < kTile; ++i) {
      const int h =
          rng.Below(4) == 0 ? static_cast<int>(rng.Below(839)) : static_cast<int>(rng.Below(24));
      const bool neg = rng.Below(3) == 0;
      const int mi = static_cast<int>(rng.Below(60)), s = static_cast<int>(rng.Below(60));
      const int us = static_cast<int>(rng.Below(1000000));
      times.push_back(Time(neg, h, mi, s, us));
    }
    Column<sb8> in(times);
    std::vector<std::vector<sb8>> res;
    for (ub4 clause : kTimeExtract) {
      Column<sb8> o(kTile);
      vxlmpr_bexpr_time_extract_fp_get(reg, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_UB8, clause, 0)(
          &in.col, &cur_col.col, nullptr, &o.col, kTile);
      res.push_back(o.v);
    }
    for (size_t i = 0; i < kTile; ++i) {
      printf("TX %lld %lld", static_cast<long long>(cur), static_cast<long long>(times[i]));
      for (const auto &r : res) printf(" %lld", static_cast<long long>(r[i]));
      printf("\n");
    }
  }
}

void Casts(const vxlmpr_ctx_t *reg, SplitMix64 &rng) {
  constexpr size_t kTile = 200;
  for (ub4 dec = 0; dec <= 7; ++dec)
    for (int trunc = 0; trunc < 2; ++trunc) {
      int y, m, d;
      RandomDate(rng, &y, &m, &d);
      y = 1000 + y % 8000;
      const ub8 cur = static_cast<ub8>(Datetime(y, m, d, 17, 30, 0, 0));
      Column<sb4> ctx = Context(cur, dec, trunc != 0);
      std::vector<sb8> datetimes, times;
      for (size_t i = 0; i < kTile; ++i) {
        RandomDate(rng, &y, &m, &d);
        // Fractions near a carry: 999999 and 5 at the last kept digit are common.
        int us = static_cast<int>(rng.Below(1000000));
        if (rng.Below(4) == 0) us = 999999 - static_cast<int>(rng.Below(3));
        if (rng.Below(4) == 0)
          us = static_cast<int>(rng.Below(7)) * 100000 + 50000 + static_cast<int>(rng.Below(2)) * 5;
        const int h = static_cast<int>(rng.Below(24)), mi = static_cast<int>(rng.Below(60));
        const int s = rng.Below(3) == 0 ? 59 : static_cast<int>(rng.Below(60));
        const int dh = rng.Below(3) == 0 ? 23 : h;
        const int dmi = rng.Below(3) == 0 ? 59 : mi;
        datetimes.push_back(Datetime(y, m, d, dh, dmi, s, us));
        const int th = rng.Below(10) == 0 ? 838 : static_cast<int>(rng.Below(839));
        const bool neg = rng.Below(3) == 0;
        const int tmi = rng.Below(3) == 0 ? 59 : mi;
        times.push_back(Time(neg, th, tmi, s, us));
      }
      Column<sb8> dt(datetimes), tm(times);
      Column<sb8> o1(kTile), o2(kTile), o3(kTile), o4(kTile);
      auto dt_get = [&](ub4 clause) {
        return vxlmpr_bexpr_cast_as_time_datetime_fp_get(reg, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8,
                                                         VXLMPR_DTYPE_DSB16, clause, 0);
      };
      auto tm_get = [&](ub4 clause) {
        return vxlmpr_bexpr_cast_time_as_time_fp_get(reg, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8,
                                                     VXLMPR_DTYPE_DSB16, clause, 0);
      };
      dt_get(VXLOQC_OPT_TYPE_CAST_AS_TIME)(&dt.col, &ctx.col, nullptr, &o1.col, kTile);
      dt_get(VXLOQC_OPT_TYPE_CAST_AS_DATETIME)(&dt.col, &ctx.col, nullptr, &o2.col, kTile);
      tm_get(VXLOQC_OPT_TYPE_CAST_AS_TIME)(&tm.col, &ctx.col, nullptr, &o3.col, kTile);
      tm_get(VXLOQC_OPT_TYPE_CAST_AS_DATETIME)(&tm.col, &ctx.col, nullptr, &o4.col, kTile);
      for (size_t i = 0; i < kTile; ++i) {
        printf("CD %u %d %lld %lld %lld\n", dec, trunc, static_cast<long long>(datetimes[i]),
               static_cast<long long>(o1.v[i]), static_cast<long long>(o2.v[i]));
        printf("CT %u %d %lld %lld %lld %lld\n", dec, trunc, static_cast<long long>(cur),
               static_cast<long long>(times[i]), static_cast<long long>(o3.v[i]),
               static_cast<long long>(o4.v[i]));
      }
    }
}

std::string Two(int v) {
  return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10);
}

void PrintHex(const std::string &s) {
  for (unsigned char c : s) printf("%02x", c);
}

void StringCasts(const vxlmpr_ctx_t *reg, SplitMix64 &rng) {
  constexpr size_t kRows = 10000;
  constexpr ub4 kUtf8mb4 = 45;
  std::vector<vxltest::StringValue> dates, datetimes, times;
  for (size_t i = 0; i < kRows; ++i) {
    int y, m, d;
    RandomDate(rng, &y, &m, &d);
    char ys[8];
    snprintf(ys, sizeof ys, "%04d", y);
    const std::string date = std::string(ys) + "-" + Two(m) + "-" + Two(d);
    const int h = static_cast<int>(rng.Below(24)), mi = static_cast<int>(rng.Below(60));
    const int s = static_cast<int>(rng.Below(60));
    std::string clock = Two(h) + ":" + Two(mi) + ":" + Two(s);
    const int digits = static_cast<int>(rng.Below(7));
    if (digits > 0) {
      clock += ".";
      for (int k = 0; k < digits; ++k) clock += static_cast<char>('0' + rng.Below(10));
    }
    dates.push_back(date);
    datetimes.push_back(rng.Below(5) == 0 ? date : date + " " + clock);
    times.push_back(clock);
  }
  Column<sb4> ctx0 = Context(0, 0, false);
  vxltest::VarlenTile dt(dates, 2, kUtf8mb4), dtt(datetimes, 2, kUtf8mb4), tt(times, 2, kUtf8mb4);
  Column<sb4> od(kRows);
  Column<sb8> odt(kRows), ot(kRows);
  vxlmpr_vlen_cast_to_date_fp_get(reg, VXLMPR_DTYPE_VLEN_LATYPE_UB2, VXLMPR_DTYPE_SB4, 0)(
      &dt.col, nullptr, nullptr, &od.col, kRows);
  vxlmpr_vlen_cast_to_datetime_fp_get(reg, VXLMPR_DTYPE_VLEN_LATYPE_UB2, VXLMPR_DTYPE_SB8,
                                      VXLMPR_DTYPE_DSB16, VXLOQC_OPT_TYPE_CAST_AS_DATETIME,
                                      0)(&dtt.col, &ctx0.col, nullptr, &odt.col, kRows);
  vxlmpr_vlen_cast_to_datetime_fp_get(reg, VXLMPR_DTYPE_VLEN_LATYPE_UB2, VXLMPR_DTYPE_SB8,
                                      VXLMPR_DTYPE_DSB16, VXLOQC_OPT_TYPE_CAST_AS_TIME,
                                      0)(&tt.col, &ctx0.col, nullptr, &ot.col, kRows);
  for (size_t i = 0; i < kRows; ++i) {
    printf("SD ");
    PrintHex(*dates[i]);
    printf(" %d\nSDT ", od.v[i]);
    PrintHex(*datetimes[i]);
    printf(" 0 %lld\nST ", static_cast<long long>(odt.v[i]));
    PrintHex(*times[i]);
    printf(" 0 %lld\n", static_cast<long long>(ot.v[i]));
  }
}

}  // namespace

int main() {
  vxlmpr_ctx_t reg{};
  vxlmpr_bexpr_extract_nt_fp_init(&reg);
  vxlmpr_bexpr_extract_fp_init(&reg);
  vxlmpr_bexpr_time_extract_fp_init(&reg);
  vxlmpr_bexpr_extract_week_fp_init(&reg);
  vxlmpr_bexpr_cast_as_time_datetime_fp_init(&reg);
  vxlmpr_bexpr_cast_time_as_time_fp_init(&reg);
  vxlmpr_vlen_cast_to_datetime_fp_init(&reg);
  vxlmpr_vlen_cast_to_date_fp_init(&reg);
  SplitMix64 rng(20261218);
  Extract(&reg, rng);
  Weeks(&reg);
  TimeExtract(&reg, rng);
  Casts(&reg, rng);
  StringCasts(&reg, rng);
  vxlmpr_bexpr_extract_nt_fp_destroy(&reg);
  vxlmpr_bexpr_extract_fp_destroy(&reg);
  vxlmpr_bexpr_time_extract_fp_destroy(&reg);
  vxlmpr_bexpr_extract_week_fp_destroy(&reg);
  vxlmpr_bexpr_cast_as_time_datetime_fp_destroy(&reg);
  vxlmpr_bexpr_cast_time_as_time_fp_destroy(&reg);
  vxlmpr_vlen_cast_to_datetime_fp_destroy(&reg);
  vxlmpr_vlen_cast_to_date_fp_destroy(&reg);
  return 0;
}
