#!/usr/bin/env python3
"""Checks the date and time kernels against Python's datetime and decimal.

Usage: date_kernels_check.py <date_kernels_dump>

The references: fields of DATE and DATETIME values, TO_DAYS as toordinal() + 365 (0 for the zero
date), the packed DATE y << 9 | m << 5 | d; an integer result stored as an integer assignment
stores the getter's value (the getter's own type, sb2 year, ub1 fields, ub4 microseconds of a
DATETIME, sb4 dates and day numbers, decides sign or zero extension; narrower keeps the low
bytes). WEEKDAY from weekday() and isoweekday(); WEEK mode 0 as %U, 3 as isocalendar() and 5 as
%W. A TIME placed on cur_ts's date with timedelta. Casts: the microseconds rounded half up
(decimal ROUND_HALF_UP) or truncated to dec digits (7 counts as 6), a carry into the seconds
through timedelta, a TIME beyond 838:59:59.000000 clamped to it. Texts against datetime.fromisoformat and
time.fromisoformat."""

import datetime as dt
import subprocess
import sys
from collections import Counter
from decimal import Decimal, ROUND_DOWN, ROUND_HALF_UP

ZERO_DAY = dt.date(1, 1, 1)


def pack_date(y, m, d):
    return (y << 9) | (m << 5) | d


def unpack_date(v):
    return v >> 9, (v >> 5) & 15, v & 31


def pack_datetime(y, m, d, h=0, mi=0, s=0, us=0):
    return ((((((y * 13 + m) << 5) | d) << 17) | (h << 12) | (mi << 6) | s) << 24) + us


def unpack_datetime(p):
    us, r = p & 0xFFFFFF, p >> 24
    s, mi, h, ymd = r & 63, (r >> 6) & 63, (r >> 12) & 31, r >> 17
    d, ym = ymd & 31, ymd >> 5
    return ym // 13, ym % 13, d, h, mi, s, us


def pack_time(neg, h, mi, s, us):
    v = (((h << 12) | (mi << 6) | s) << 24) + us
    return -v if neg else v


def unpack_time(p):
    a = abs(p)
    return p < 0, a >> 36, (a >> 30) & 63, (a >> 24) & 63, a & 0xFFFFFF


def to_days(y, m, d):
    return 0 if y == 0 and m == 0 else dt.date(y, m, d).toordinal() + 365


def store(value, getter_bits, getter_signed, width):
    """value as the getter's type, then assigned to an unsigned width-byte integer."""
    v = value & ((1 << getter_bits) - 1)
    if getter_signed and v >> (getter_bits - 1):
        v -= 1 << getter_bits
    return v & ((1 << (8 * width)) - 1)


# Getter types of the nine operations (year, month, day, hour, minute, second, usec, date, days).
DATE_GETTERS = [(16, True), (8, False), (8, False), (8, False), (8, False), (8, False), (8, False),
                (32, True), (32, True)]
DATETIME_GETTERS = DATE_GETTERS[:6] + [(32, False)] + DATE_GETTERS[7:]
WIDTHS = [1, 2, 4, 8, 1, 2, 4, 8]


def extract_ref(fields):
    y, m, d, h, mi, s, us = fields
    return [y, m, d, h, mi, s, us, pack_date(y, m, d), to_days(y, m, d)]


def frac(us, dec, trunc):
    """Microseconds brought to dec digits: (seconds carried, microseconds)."""
    dec = min(dec, 6)
    q = Decimal(us).scaleb(-6).quantize(Decimal(1).scaleb(-dec), ROUND_DOWN if trunc else ROUND_HALF_UP)
    total = int(q.scaleb(6))
    return total // 1000000, total % 1000000


class Checker:
    def __init__(self):
        self.failures = []
        self.counts = Counter()

    def expect(self, tag, got, want, line):
        self.counts[tag] += 1
        if got != want and len(self.failures) < 20:
            self.failures.append(f'{tag}: got {got}, want {want}: {line}')

    def extract(self, tag, packed, values, line):
        if tag in ('XD', 'AD'):
            fields = (*unpack_date(packed), 0, 0, 0, 0) if packed else (0,) * 7
            if packed:
                y, m, d = fields[:3]
                assert pack_date(y, m, d) == packed
                dt.date(y, m, d)
            getters = DATE_GETTERS
        else:
            fields = unpack_datetime(packed)
            if packed:
                assert pack_datetime(*fields) == packed
                dt.datetime(*fields)
            getters = DATETIME_GETTERS
        ref = extract_ref(fields)
        if tag in ('XD', 'XT'):
            self.expect(tag, values, [self._signed8(store(r, *g, 8)) for r, g in zip(ref, getters)], line)
        else:
            want = [store(ref[c], *getters[c], WIDTHS[t]) for t in range(8) for c in range(9)]
            self.expect(tag, values, want, line)

    @staticmethod
    def _signed8(v):
        return v - (1 << 64) if v >> 63 else v

    def week(self, y, m, d, values, line):
        day = dt.date(y, m, d)
        ref = [day.weekday(), day.isoweekday() % 7 + 1, int(day.strftime('%U')), day.isocalendar()[1],
               int(day.strftime('%W'))]
        self.expect('W', values, ref + ref, line)

    def time_extract(self, cur, time, values, line):
        y, m, d = unpack_datetime(cur)[:3]
        neg, h, mi, s, us = unpack_time(time)
        span = dt.timedelta(hours=h, minutes=mi, seconds=s, microseconds=us)
        day = (dt.datetime(y, m, d) + (-span if neg else span)).date()
        ref = [pack_date(day.year, day.month, day.day), h, mi, s, us,
               day.toordinal() + 365, day.year, day.month, day.day]
        self.expect('TX', values, ref, line)

    def cast_datetime(self, dec, trunc, packed, as_time, as_datetime, line):
        y, m, d, h, mi, s, us = unpack_datetime(packed)
        carry, us2 = frac(us, dec, trunc)
        t = dt.datetime(y, m, d, h, mi, s) + dt.timedelta(seconds=carry, microseconds=us2)
        self.expect('CD datetime', as_datetime,
                    pack_datetime(t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond), line)
        secs = h * 3600 + mi * 60 + s + carry
        self.expect('CD time', as_time, pack_time(False, secs // 3600, secs // 60 % 60, secs % 60, us2), line)

    def cast_time(self, dec, trunc, cur, time, as_time, as_datetime, line):
        neg, h, mi, s, us = unpack_time(time)
        carry, us2 = frac(us, dec, trunc)
        secs = h * 3600 + mi * 60 + s + carry
        top = 838 * 3600 + 59 * 60 + 59  # the largest TIME, 838:59:59.000000
        # Rounding to six digits changes nothing, not even a value beyond the range; truncating
        # clamps that value to the range whatever the digits.
        if (dec < 6 or trunc) and secs * 1000000 + us2 > top * 1000000:
            secs, us2 = top, 0
        self.expect('CT time', as_time, pack_time(neg, secs // 3600, secs // 60 % 60, secs % 60, us2), line)
        y, m, d = unpack_datetime(cur)[:3]
        span = dt.timedelta(hours=h, minutes=mi, seconds=s, microseconds=us)
        t = dt.datetime(y, m, d) + (-span if neg else span)
        self.expect('CT datetime', as_datetime,
                    pack_datetime(t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond), line)

    def strings(self, tag, text, value, line):
        if tag == 'SD':
            day = dt.date.fromisoformat(text)
            self.expect(tag, value, pack_date(day.year, day.month, day.day), line)
        elif tag == 'SDT':
            t = dt.datetime.fromisoformat(text)
            self.expect(tag, value, pack_datetime(t.year, t.month, t.day, t.hour, t.minute, t.second,
                                                  t.microsecond), line)
        else:
            t = dt.time.fromisoformat(text)
            self.expect(tag, value, pack_time(False, t.hour, t.minute, t.second, t.microsecond), line)


def main():
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    c = Checker()
    for line in out.splitlines():
        f = line.split()
        tag = f[0]
        if tag in ('XD', 'XT', 'AD', 'AT'):
            c.extract(tag, int(f[1]), [int(x) for x in f[2:]], line)
        elif tag == 'W':
            c.week(int(f[1]), int(f[2]), int(f[3]), [int(x) for x in f[4:]], line)
        elif tag == 'TX':
            c.time_extract(int(f[1]), int(f[2]), [int(x) for x in f[3:]], line)
        elif tag == 'CD':
            c.cast_datetime(int(f[1]), int(f[2]) != 0, int(f[3]), int(f[4]), int(f[5]), line)
        elif tag == 'CT':
            c.cast_time(int(f[1]), int(f[2]) != 0, int(f[3]), int(f[4]), int(f[5]), int(f[6]), line)
        elif tag in ('SD', 'SDT', 'ST'):
            c.strings(tag, bytes.fromhex(f[1]).decode(), int(f[-1]), line)
        else:
            raise SystemExit(f'unknown line: {line}')
    want = {'XD': 100000, 'XT': 100000, 'AD': 1000, 'AT': 1000, 'W': 73414, 'TX': 20000,
            'SD': 10000, 'SDT': 10000, 'ST': 10000}
    for tag, n in want.items():
        if c.counts[tag] != n:
            c.failures.append(f'{tag}: {c.counts[tag]} lines, want {n}')
    if c.counts['CD time'] != 3200 or c.counts['CT time'] != 3200:
        c.failures.append(f'casts: {c.counts["CD time"]}, {c.counts["CT time"]} rows, want 3200 each')
    for msg in c.failures:
        print(msg)
    print(f'{sum(c.counts.values()) - len(c.failures)} passed, {len(c.failures)} failed')
    return 1 if c.failures else 0


if __name__ == '__main__':
    sys.exit(main())
