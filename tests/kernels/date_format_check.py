#!/usr/bin/env python3
"""Checks DATE_FORMAT, TIME_FORMAT and STR_TO_DATE kernels against Python's datetime.

Usage: date_format_check.py <date_format_dump>

Every row against the models of tests/support/date_format_reference.py (a DATE, a DATETIME, or a
TIME added to cur_ts's date under DATE_FORMAT; their time of day under TIME_FORMAT); STR_TO_DATE
by '%d/%m/%Y %H:%i:%s' also against Python's strptime by '%d/%m/%Y %H:%M:%S' wherever that reads
the text."""

import datetime as dt
import subprocess
import sys

from date_format_reference import (pack_date, pack_datetime, pack_time, parse, render,
                                   unpack_date, unpack_datetime, unpack_time)

CUR = dt.datetime(2024, 2, 28)


def date_value(kind, v, time_mode):
    """What the renderer gets for a packed value of kind under the clause."""
    if kind == 'date':
        return (False, 0, 0, 0, 0) if time_mode else dt.datetime(*unpack_date(v))
    if kind == 'datetime':
        x = unpack_datetime(v)
        return (False, x.hour, x.minute, x.second, x.microsecond) if time_mode else x
    neg, h, mi, s, us = unpack_time(v)
    if time_mode:
        return (neg, h, mi, s, us)
    span = dt.timedelta(hours=h, minutes=mi, seconds=s, microseconds=us)
    return CUR + (-span if neg else span)


def main():
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True).stdout.decode()
    formats, bad, rows, agreed = {}, [], 0, 0
    kinds_seen = set()
    # Every value comes under each format and every text into each kind: what a value or a
    # text gives is worked out once.
    values, strptimes = {}, {}
    for line in out.split('\n'):
        if not line:
            continue
        if line.startswith('FMT '):
            _, i, f = line.split(' ', 2)
            formats[int(i)] = f
            continue
        if line.startswith('STATUS'):
            bad.append(line)
            continue
        if line.startswith('P '):
            _, kind, value, text = line.split(' ', 3)
            want = parse(text, '%d/%m/%Y %H:%i:%s', kind)
            rows += 1
            if int(value) != want:
                bad.append('STR_TO_DATE %s %r: %s, want %s' % (kind, text, value, want))
            if text not in strptimes:
                try:
                    strptimes[text] = dt.datetime.strptime(text, '%d/%m/%Y %H:%M:%S')
                except ValueError:
                    strptimes[text] = None
            x = strptimes[text]
            if x is None:
                continue
            agreed += 1
            ref = {'date': pack_date(x.year, x.month, x.day),
                   'datetime': pack_datetime(x.year, x.month, x.day, x.hour, x.minute, x.second),
                   'time': pack_time(x.day * 86400 + x.hour * 3600 + x.minute * 60 + x.second)}[kind]
            if int(value) != ref:
                bad.append('STR_TO_DATE %s %r: %s, strptime %s' % (kind, text, value, ref))
            continue
        _, kind, clause, fi, value, rest = line.split(' ', 5)
        time_mode = clause == '98'
        got = None if rest == 'N' else rest[2:]
        key = (kind, value, time_mode)
        if key not in values:
            values[key] = date_value(kind, int(value), time_mode)
        want = render(formats[int(fi)], values[key], time_mode)
        rows += 1
        kinds_seen.add((kind, clause))
        if got != want:
            bad.append('%s %s %r of %s: %r, want %r' % (kind, clause, formats[int(fi)], value, got, want))
    assert len(kinds_seen) == 6 and agreed > 10000, (kinds_seen, agreed)
    print('%d rows checked, %d mismatches' % (rows, len(bad)))
    for b in bad[:30]:
        print(b)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
