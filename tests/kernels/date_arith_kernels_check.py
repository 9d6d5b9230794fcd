#!/usr/bin/env python3
"""Checks DATE_ADD, DATE_SUB and TIMESTAMPDIFF kernels against Python's datetime.

Usage: date_arith_kernels_check.py <date_arith_kernels_dump>

Moves: years and months by calendar arithmetic, the day clamped to the target month's last day
(29 February to 28 in a common year); quarters are 3 months, weeks 7 days; days and smaller units
on the instant (timedelta) counted from the day number (toordinal() + 365). The library's calendar
runs from day number 0 to 9999-12-31 (3652424): a sum outside fails, a day number below 366 (year 0)
is the zero date, and year 0 reached by years or months keeps its month and day (year 0 is not a
leap year there). A year amount beyond 10000, an hour beyond 87658176, a minute beyond 5259490560
and a second beyond 315569433600 fail. DATE_SUB of n moves by -n in 64-bit two's complement. A
result packing to 0 (a failure, the zero date, a DATETIME result at midnight of the zero date) is
NULL with the value 0; a DATETIME into a DATE keeps the DATE of the moved value.

Differences: each operand an instant (a DATE at midnight, a TIME added to cur_ts's date at
midnight); whole months from (year, month), less one when the later instant's day, time of day and
microseconds lie before the earlier's, divided by 12 or 3 for years and quarters; other units the
whole seconds between the instants divided by the unit's seconds, truncated toward zero;
microseconds exact. A second result (4 bytes, the low 32 bits, where the table has them) is
computed with cur_ts at the other end of the day: the results must not depend on cur_ts's time
of day."""

import datetime as dt
import subprocess
import sys
from collections import Counter

from date_kernels_check import pack_date, pack_datetime, unpack_date, unpack_datetime

YEAR, QUARTER, MONTH, WEEK, DAY, HOUR, MINUTE, SECOND, MICROSECOND = range(9)
MAX_DAYNR = 3652424
US_DAY = 86400 * 10**6
UNIT_US = {HOUR: 3600 * 10**6, MINUTE: 60 * 10**6, SECOND: 10**6, MICROSECOND: 1}
UNIT_LIMIT = {HOUR: 87658176, MINUTE: 5259490560, SECOND: 315569433600}
DIFF_SECONDS = {WEEK: 604800, DAY: 86400, HOUR: 3600, MINUTE: 60, SECOND: 1}
DAYS_IN_MONTH = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]


def wrap(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v >> (bits - 1) else v


def time_us(p):
    a = abs(p)
    us = (((a >> 36) * 60 + ((a >> 30) & 63)) * 60 + ((a >> 24) & 63)) * 10**6 + (a & 0xFFFFFF)
    return -us if p < 0 else us


def leap(y):
    return y % 4 == 0 and (y % 100 != 0 or (y % 400 == 0 and y != 0))


def days_in(y, m):
    return DAYS_IN_MONTH[m - 1] + (1 if m == 2 and leap(y) else 0)


def daynr(y, m, d):
    return dt.date(y, m, d).toordinal() + 365


def from_daynr(n):
    if n < 366:
        return 0, 0, 0
    d = dt.date.fromordinal(n - 365)
    return d.year, d.month, d.day


def move(y, m, d, tod, unit, n):
    """(y, m, d, time of day in us) moved by n units, or None when the library fails."""
    if unit == YEAR:
        y2 = y + n
        if not 0 <= y2 <= 9999:
            return None
        return y2, m, 28 if m == 2 and d == 29 and not leap(y2) else d, tod
    if unit in (QUARTER, MONTH):
        period = y * 12 + m - 1 + n * (3 if unit == QUARTER else 1)
        if not 0 <= period < 120000:
            return None
        y2, m2 = period // 12, period % 12 + 1
        return y2, m2, min(d, days_in(y2, m2)), tod
    if unit in (WEEK, DAY):
        nr = daynr(y, m, d) + n * (7 if unit == WEEK else 1)
        if not 0 <= nr <= MAX_DAYNR:
            return None
        return from_daynr(nr) + (tod,)
    if unit in UNIT_LIMIT and abs(n) > UNIT_LIMIT[unit]:
        return None
    total = daynr(y, m, d) * US_DAY + tod + n * UNIT_US[unit]
    nr, tod2 = divmod(total, US_DAY)
    if not 0 <= nr <= MAX_DAYNR:
        return None
    return from_daynr(nr) + (tod2,)


def pack_moved(r, width):
    if r is None:
        return 0
    y, m, d, tod = r
    if width == 4:
        return pack_date(y, m, d)
    s, us = divmod(tod, 10**6)
    return pack_datetime(y, m, d, s // 3600, s // 60 % 60, s % 60, us)


def check_move(f):
    vw, ow, clause, unit, aw, value, amount, result, null = map(int, f)
    n = wrap(-amount, 64) if clause == 87 else amount
    if vw == 4:
        y, m, d = unpack_date(value)
        tod = 0
    else:
        y, m, d, h, mi, s, us = unpack_datetime(value)
        tod = ((h * 60 + mi) * 60 + s) * 10**6 + us
    want = pack_moved(move(y, m, d, tod, unit, n), ow)
    want = wrap(want, 32) if ow == 4 else want
    return (result, null) == (want, int(want == 0)), (want, int(want == 0))


class Instant:
    def __init__(self, kind, p, cur):
        if kind == 'D':
            y, m, d = unpack_date(p)
            t = dt.datetime(y, m, d)
        elif kind == 'DT':
            y, m, d, h, mi, s, us = unpack_datetime(p)
            t = dt.datetime(y, m, d, h, mi, s, us)
        else:
            cy, cm, cd = unpack_date(cur)
            t = dt.datetime(cy, cm, cd) + dt.timedelta(microseconds=time_us(p))
        self.t = t
        self.us = (t.toordinal() * 86400 + t.hour * 3600 + t.minute * 60 + t.second) * 10**6 + t.microsecond


def difference(a, b, unit):
    neg = b.us < a.us
    sign = -1 if neg else 1
    if unit in (YEAR, QUARTER, MONTH):
        beg, end = (b.t, a.t) if neg else (a.t, b.t)
        months = (end.year * 12 + end.month) - (beg.year * 12 + beg.month)
        if (end.day, end.time()) < (beg.day, beg.time()):
            months -= 1
        return sign * (months // {YEAR: 12, QUARTER: 3, MONTH: 1}[unit])
    span = abs(b.us - a.us)
    if unit == MICROSECOND:
        return sign * span
    return sign * (span // 10**6 // DIFF_SECONDS[unit])


KINDS = {'DD': ('D', 'D'), 'DDT': ('D', 'DT'), 'DTD': ('DT', 'D'), 'DTDT': ('DT', 'DT'), 'DT': ('D', 'T'),
         'TD': ('T', 'D'), 'TT': ('T', 'T'), 'DTT': ('DT', 'T'), 'TDT': ('T', 'DT')}


def check_diff(f):
    pairing = f[0]
    unit, cur, first, second, r8, w2, r2 = map(int, f[1:])
    k1, k2 = KINDS[pairing]
    want = difference(Instant(k1, first, cur), Instant(k2, second, cur), unit)
    want2 = wrap(want, 32) if w2 == 4 else want
    return (r8, r2) == (want, want2), (want, want2)


def main():
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    counts, failures = Counter(), []
    nulls = Counter()
    for line in out.splitlines():
        f = line.split()
        ok, want = (check_move if f[0] == 'M' else check_diff)(f[1:])
        counts[f[0]] += 1
        if f[0] == 'M':
            nulls[f[9] == '1'] += 1
        if not ok:
            failures.append(f'{line}  (want {want})')
    for line in failures[:20]:
        print('MISMATCH', line)
    print(f'moves {counts["M"]} ({nulls[True]} NULL), differences {counts["D"]}, mismatches {len(failures)}')
    # The sweep must reach both outcomes of a move and every line kind.
    if failures or counts['M'] < 100000 or counts['D'] < 90000 or nulls[True] < 1000 or nulls[False] < 50000:
        sys.exit(1)


if __name__ == '__main__':
    main()
