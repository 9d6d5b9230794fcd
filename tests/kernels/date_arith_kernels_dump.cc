// Runs the date arithmetic kernels over generated columns and prints inputs and results, for
// date_arith_kernels_check.py to recompute with Python's datetime. Lines (numbers decimal,
// packed values as signed integers):
//
//   M vw ow clause unit aw value amount result null
//       DATE_ADD (86) or DATE_SUB (87) of the DATE (vw 4) or DATETIME (vw 8) value by an amount
//       of aw bytes into a DATE (ow 4) or DATETIME (ow 8); null is the result's NULL bit
//   D pairing unit cur first second r8 w2 r2
//       TIMESTAMPDIFF of the pairing (DD, DDT, DTD, DTDT, DT, TD, TT, DTT, TDT: D a DATE, DT a
//       DATETIME, T a TIME) into 8 bytes with cur_ts at 00:00:00 of the date cur, and into w2
//       bytes (4; 8 for the mixed pairings, which have no 4-byte result) with cur_ts at
//       23:59:59.999999 of that date
#include <climits>
#include <cstdio>
#include <vector>

#include "../support/splitmix.h"
#include "date_columns.h"
#include "date_values.h"
#include "kernels/date/date_arith_kernels.h"
#include "types/date_arith.h"

namespace {

using vxltest::Col;
using vxltest::ContextCol;
using vxltest::Date;
using vxltest::Datetime;
using vxltest::SplitMix64;
using vxltest::Time;

constexpr vxlmpr_dtype SB4 = VXLMPR_DTYPE_SB4, SB8 = VXLMPR_DTYPE_SB8, DSB16 = VXLMPR_DTYPE_DSB16;
constexpr vxlmpr_opn_type COL = VXLMPR_OPN_TYPE_COL;

// Rows of one kernel call: a few tiles' worth fits the columns' NULL vectors (16 bytes).
constexpr size_t kRows = 120;

struct Gen {
  SplitMix64 rng{0x5eedda7e};
  sb8 Range(sb8 lo, sb8 hi) {
    return lo + static_cast<sb8>(rng.Next() % static_cast<ub8>(hi - lo + 1));
  }
  // A valid DATE of year y: the first of a month moved by up to 30 days through the library,
  // often to the end of a month.
  sb4 DateIn(int y) {
    const sb4 first = Date(y, static_cast<int>(Range(1, 12)), 1);
    const sb8 day = Range(0, 9) < 3 ? Range(27, 30) : Range(0, 30);
    const sb4 d = vxlotp_dateadd_sb4(&first, INTERVAL_DAY, day);
    return d != 0 ? d : first;
  }
  int Year() {
    const sb8 r = Range(0, 19);
    return static_cast<int>(r == 0 ? Range(1, 3) : r == 1 ? Range(9997, 9999) : Range(1, 9999));
  }
  sb8 WithTime(sb4 d) {
    return Datetime(vxlotp_date_nt_getyear(&d), vxlotp_date_nt_getmonth(&d),
                    vxlotp_date_nt_getday(&d), static_cast<int>(Range(0, 23)),
                    static_cast<int>(Range(0, 59)), static_cast<int>(Range(0, 59)),
                    static_cast<int>(Range(0, 999999)));
  }
  sb8 TimeValue(sb8 max_hours) {
    const sb8 t = Time(static_cast<int>(Range(0, max_hours)), static_cast<int>(Range(0, 59)),
                       static_cast<int>(Range(0, 59)), static_cast<int>(Range(0, 999999)));
    return Range(0, 1) ? -t : t;
  }
  sb8 Amount(bool wide) {
    const sb8 r = Range(0, 19);
    if (r < 2) {
      const sb8 limits4[] = {INT_MIN, INT_MAX, -1, 0},
                limits8[] = {LLONG_MIN, LLONG_MAX, INT_MIN, INT_MAX};
      return (wide ? limits8 : limits4)[Range(0, 3)];
    }
    return r < 6 ? Range(-50, 50) : Range(-1000000, 1000000);
  }
};

void Put(Col &c, vxlmpr_dtype t, size_t i, sb8 v) {
  if (t == SB4)
    c.Put<sb4>(i, static_cast<sb4>(v));
  else
    c.Put<sb8>(i, v);
}
sb8 Get(const Col &c, vxlmpr_dtype t, size_t i) {
  return t == SB4 ? sb8{c.Get<sb4>(i)} : c.Get<sb8>(i);
}
int Width(vxlmpr_dtype t) {
  return t == SB4 ? 4 : 8;
}

void Moves(const vxlmpr_ctx_t *reg, Gen &g) {
  // 9 units x 2 value widths x 2 result widths x 2 clauses x 2 amount widths x 6 calls x 120 rows:
  // about 10^5 moves.
  for (ub4 unit = INTERVAL_YEAR; unit <= INTERVAL_MICROSECOND; ++unit)
    for (vxlmpr_dtype vt : {SB4, SB8})
      for (vxlmpr_dtype ot : {SB4, SB8})
        for (ub4 clause : {VXLOQC_OPT_TYPE_DATEADD, VXLOQC_OPT_TYPE_DATESUB})
          for (vxlmpr_dtype at : {SB4, SB8}) {
            auto fp = vxlmpr_bexpr_dateadd_fp_get(reg, vt, at, DSB16, ot, clause, COL, COL);
            for (int call = 0; call < 6; ++call) {
              Col value(kRows, false), amount(kRows, false), out(kRows, true);
              for (size_t i = 0; i < kRows; ++i) {
                const sb4 d = g.DateIn(g.Year());
                Put(value, vt, i, vt == SB4 ? sb8{d} : g.WithTime(d));
                Put(amount, at, i, g.Amount(at == SB8));
              }
              ContextCol ctx(static_cast<ub8>(Datetime(2024, 5, 17, 10)), unit);
              if (fp(&value.col, &amount.col, &ctx.col, &out.col, kRows) != VXLMPR_DTYPE_RET_OK) {
                fprintf(stderr, "a move returned a status\n");
                exit(1);
              }
              for (size_t i = 0; i < kRows; ++i)
                printf("M %d %d %u %u %d %lld %lld %lld %d\n", Width(vt), Width(ot), clause, unit,
                       Width(at), static_cast<long long>(Get(value, vt, i)),
                       static_cast<long long>(Get(amount, at, i)),
                       static_cast<long long>(Get(out, ot, i)), out.Null(i) ? 1 : 0);
            }
          }
}

enum Kind { kDate, kDatetime, kTime };
struct Pairing {
  const char *name;
  vxlmpr_bexpr_dateadd_fp (*get)(const vxlmpr_ctx_t *, vxlmpr_dtype, vxlmpr_dtype, vxlmpr_dtype,
                                 vxlmpr_dtype, ub4, vxlmpr_opn_type, vxlmpr_opn_type);
  Kind first, second;
};
vxlmpr_dtype TypeOf(Kind k) {
  return k == kDate ? SB4 : SB8;
}

void Differences(const vxlmpr_ctx_t *reg, Gen &g) {
  const Pairing pairings[] = {
      {"DD", vxlmpr_bexpr_dateadd_fp_get, kDate, kDate},
      {"DDT", vxlmpr_bexpr_dateadd_fp_get, kDate, kDatetime},
      {"DTD", vxlmpr_bexpr_dateadd_fp_get, kDatetime, kDate},
      {"DTDT", vxlmpr_bexpr_dateadd_fp_get, kDatetime, kDatetime},
      {"DT", vxlmpr_bexpr_dateadd_time_fp_get, kDate, kTime},
      {"TD", vxlmpr_bexpr_dateadd_time_fp_get, kTime, kDate},
      {"TT", vxlmpr_bexpr_dateadd_time_fp_get, kTime, kTime},
      {"DTT", vxlmpr_bexpr_dateadd_datetime_time_fp_get, kDatetime, kTime},
      {"TDT", vxlmpr_bexpr_dateadd_time_datetime_fp_get, kTime, kDatetime},
  };
  const ub4 diff = VXLOQC_OPT_TYPE_TIMESTAMPDIFF;
  // 9 pairings x 9 units x 10 calls x 120 rows: about 10^4 pairs of each pairing.
  for (const Pairing &p : pairings)
    for (ub4 unit = INTERVAL_YEAR; unit <= INTERVAL_MICROSECOND; ++unit) {
      const vxlmpr_dtype t1 = TypeOf(p.first), t2 = TypeOf(p.second);
      auto wide = p.get(reg, t1, t2, DSB16, SB8, diff, COL, COL);
      // The mixed tables have 8-byte results only.
      const vxlmpr_dtype t4 = p.get(reg, t1, t2, DSB16, SB4, diff, COL, COL) != nullptr ? SB4 : SB8;
      auto narrow = p.get(reg, t1, t2, DSB16, t4, diff, COL, COL);
      for (int call = 0; call < 10; ++call) {
        const sb4 cur = g.DateIn(static_cast<int>(g.Range(1000, 9000)));
        const int cy = vxlotp_date_nt_getyear(&cur), cm = vxlotp_date_nt_getmonth(&cur),
                  cd = vxlotp_date_nt_getday(&cur);
        // An operand near cur_ts's date (so that TIMEs and dates meet), or anywhere.
        auto value = [&](Kind k, bool near) -> sb8 {
          if (k == kTime) return g.TimeValue(near ? 48 : 838);
          const sb4 d = g.DateIn(near ? static_cast<int>(g.Range(cy - 1, cy + 1)) : g.Year());
          return k == kDate ? sb8{d} : g.WithTime(d);
        };
        Col first(kRows, false), second(kRows, false), out8(kRows, false), out4(kRows, false);
        for (size_t i = 0; i < kRows; ++i) {
          const bool near = g.Range(0, 1) != 0;
          Put(first, t1, i, value(p.first, near));
          Put(second, t2, i, value(p.second, near));
        }
        ContextCol midnight(static_cast<ub8>(Datetime(cy, cm, cd)), unit);
        ContextCol late(static_cast<ub8>(Datetime(cy, cm, cd, 23, 59, 59, 999999)), unit);
        if (wide(&first.col, &second.col, &midnight.col, &out8.col, kRows) != VXLMPR_DTYPE_RET_OK ||
            narrow(&first.col, &second.col, &late.col, &out4.col, kRows) != VXLMPR_DTYPE_RET_OK) {
          fprintf(stderr, "a difference returned a status\n");
          exit(1);
        }
        for (size_t i = 0; i < kRows; ++i)
          printf("D %s %u %d %lld %lld %lld %d %lld\n", p.name, unit, cur,
                 static_cast<long long>(Get(first, t1, i)),
                 static_cast<long long>(Get(second, t2, i)),
                 static_cast<long long>(out8.Get<sb8>(i)), Width(t4),
                 static_cast<long long>(Get(out4, t4, i)));
      }
    }
}

}  // namespace

int main() {
  vxlmpr_ctx_t reg{};
  vxlmpr_bexpr_dateadd_fp_init(&reg);
  vxlmpr_bexpr_dateadd_time_fp_init(&reg);
  vxlmpr_bexpr_dateadd_datetime_time_fp_init(&reg);
  vxlmpr_bexpr_dateadd_time_datetime_fp_init(&reg);
  Gen g;
  Moves(&reg, g);
  Differences(&reg, g);
  vxlmpr_bexpr_dateadd_fp_destroy(&reg);
  vxlmpr_bexpr_dateadd_time_fp_destroy(&reg);
  vxlmpr_bexpr_dateadd_datetime_time_fp_destroy(&reg);
  vxlmpr_bexpr_dateadd_time_datetime_fp_destroy(&reg);
  return 0;
}
