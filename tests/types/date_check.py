#!/usr/bin/env python3
"""Checks date arithmetic on packed values against Python's datetime.

Usage: date_check.py <date_dump>

1. DATE_ADD / DATE_SUB on DATETIME and DATE values in the units YEAR to MICROSECOND: month-based
   units clip the day to the end of the resulting month; results outside 0001-01-01 ..
   9999-12-31 23:59:59.999999 give 0 (results in the year 0 are not checked).
2. TIMESTAMPDIFF in every unit: whole units between the two values, negative when the second is
   earlier; months count only when the later value's day and time of day reach the earlier's.
3. TO_DAYS (ordinal + 365), WEEKDAY (0 = Monday), DAYOFWEEK (1 = Sunday) and WEEK in the modes 0
   to 7, each mode defined by its first day of the week, its range (0-53 or 1-53) and its rule
   for week 1 (the week holding the first such weekday, or the first week with 4 or more days in
   the year); mode 3 is also checked against isocalendar().
"""

import calendar
import datetime
import random
import subprocess
import sys

ORDINAL_SHIFT = 365
MAX_ORDINAL = datetime.date(9999, 12, 31).toordinal()
US_PER_DAY = 86400 * 10**6
UNIT_US = {5: 3600 * 10**6, 6: 60 * 10**6, 7: 10**6, 8: 1}
SKIP = object()


def month_length(year, month):
    return calendar.monthrange(year, month)[1]


def expected_add(start, unit, value):
    """(y, m, d, h, mi, s, us) or 0 (out of range) or SKIP (lands in the year 0)."""
    if unit in (0, 1, 2):
        months = value * {0: 12, 1: 3, 2: 1}[unit]
        period = start.year * 12 + start.month - 1 + months
        if not 0 <= period < 120000:
            return 0
        year, month = divmod(period, 12)
        month += 1
        if year == 0:
            return SKIP
        day = min(start.day, month_length(year, month))
        return (year, month, day, start.hour, start.minute, start.second, start.microsecond)
    time_us = ((start.hour * 60 + start.minute) * 60 + start.second) * 10**6 + start.microsecond
    if unit in (3, 4):
        step_us = value * (7 if unit == 3 else 1) * US_PER_DAY
    else:
        step_us = value * UNIT_US[unit]
    total = start.toordinal() * US_PER_DAY + time_us + step_us
    ordinal, rest = divmod(total, US_PER_DAY)
    if ordinal > MAX_ORDINAL:
        return 0
    if ordinal < 1:
        return 0 if ordinal + ORDINAL_SHIFT < 0 else SKIP
    day = datetime.date.fromordinal(ordinal)
    secs, us = divmod(rest, 10**6)
    return (day.year, day.month, day.day, secs // 3600, secs // 60 % 60, secs % 60, us)


def random_datetime(rng, midnight):
    roll = rng.random()
    if roll < 0.1:
        day = datetime.date(1, 1, 1) + datetime.timedelta(days=rng.randint(0, 800))
    elif roll < 0.2:
        day = datetime.date(9999, 12, 31) - datetime.timedelta(days=rng.randint(0, 800))
    elif roll < 0.5:
        year = rng.choice([1900, 1996, 2000, 2019, 2020, 2100, 2400])
        day = datetime.date(year, rng.randint(1, 12), 1) + datetime.timedelta(
            days=rng.randint(-3, 31))
    else:
        day = datetime.date.fromordinal(rng.randint(1, MAX_ORDINAL))
    if midnight:
        return datetime.datetime(day.year, day.month, day.day)
    return datetime.datetime(day.year, day.month, day.day, rng.randint(0, 23), rng.randint(0, 59),
                             rng.randint(0, 59), rng.choice([0, 999999, rng.randint(0, 999999)]))


def random_amount(rng):
    roll = rng.random()
    if roll < 0.4:
        return rng.randint(-40, 40)
    if roll < 0.7:
        return rng.randint(-100000, 100000)
    if roll < 0.9:
        return rng.randint(-10**13, 10**13)
    return rng.choice([2**62, -2**62, 2**63 - 1, -2**63, 6148914691236517206])


def fields(dt):
    return (dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second, dt.microsecond)


def run(dumper, mode, lines):
    proc = subprocess.run([dumper, mode], input="\n".join(lines) + "\n", capture_output=True,
                          text=True, check=False)
    if proc.returncode != 0 or proc.stderr:
        print(f"FAIL: date_dump {mode} exited with {proc.returncode}: {proc.stderr}")
        return None
    return proc.stdout.splitlines()


def report(name, count, failures):
    print(f"{name}: {count} cases, {len(failures)} failures")
    for line in failures[:5]:
        print("FAIL:", line)
    return not failures


def check_add(dumper, rng, count):
    cases = []
    for _ in range(count):
        start = random_datetime(rng, rng.random() < 0.3)
        cases.append((start, rng.randint(0, 8), random_amount(rng)))
    lines = [" ".join(map(str, fields(s) + (u, v))) for s, u, v in cases]
    out = run(dumper, "add", lines)
    if out is None or len(out) != count:
        print("FAIL: add output is short")
        return False
    failures = []
    for (start, unit, value), line in zip(cases, out):
        want = expected_add(start, unit, value)
        if want is SKIP:
            continue
        got_dt, got_date = (part.strip() for part in line.split("|"))
        want_dt = "0" if want == 0 else " ".join(map(str, want))
        if got_dt != want_dt:
            failures.append(f"{start} + {value} unit {unit}: got {got_dt}, want {want_dt}")
        if got_date != "-":
            want_date = "0" if want == 0 else " ".join(map(str, want[:3]))
            if got_date != want_date:
                failures.append(f"DATE {start.date()} + {value} unit {unit}: got {got_date}, "
                                f"want {want_date}")
    return report("add", count, failures)


def expected_diff(a, b, unit):
    delta = b - a
    total_us = (delta.days * 86400 + delta.seconds) * 10**6 + delta.microseconds
    sign = -1 if total_us < 0 else 1
    abs_us = abs(total_us)
    if unit in (0, 1, 2):
        early, late = (a, b) if sign > 0 else (b, a)
        months = (late.year * 12 + late.month) - (early.year * 12 + early.month)
        if (late.day, late.time()) < (early.day, early.time()):
            months -= 1
        return sign * (months // {0: 12, 1: 3, 2: 1}[unit])
    if unit == 8:
        return sign * abs_us
    if unit > 8:
        return 0
    per = {3: 604800, 4: 86400, 5: 3600, 6: 60, 7: 1}[unit]
    return sign * (abs_us // 10**6 // per)


def check_diff(dumper, rng, count):
    cases = []
    for _ in range(count):
        a = random_datetime(rng, rng.random() < 0.2)
        roll = rng.random()
        if roll < 0.5:  # near a: same month ends, same days, a few seconds apart
            step = datetime.timedelta(days=rng.randint(-100, 100), microseconds=rng.choice(
                [0, 1, -1, rng.randint(-10**11, 10**11)]))
            try:
                b = a + step
            except OverflowError:
                b = a
        else:
            b = random_datetime(rng, rng.random() < 0.2)
        cases.append((a, b, rng.randint(0, 9)))
    lines = [" ".join(map(str, fields(a) + fields(b) + (u,))) for a, b, u in cases]
    out = run(dumper, "diff", lines)
    if out is None or len(out) != count:
        print("FAIL: diff output is short")
        return False
    failures = []
    for (a, b, unit), line in zip(cases, out):
        want = expected_diff(a, b, unit)
        if int(line) != want:
            failures.append(f"{a} to {b} unit {unit}: got {line}, want {want}")
    return report("diff", count, failures)


# WEEK modes: (Monday first, weeks numbered 1-53, week 1 holds the first start-of-week day).
WEEK_MODES = [
    (False, False, True), (True, False, False), (False, True, True), (True, True, False),
    (False, False, False), (True, False, True), (False, True, False), (True, True, True),
]


def week1_start(year, monday_first, first_day_rule):
    jan1 = datetime.date(year, 1, 1)
    offset = jan1.weekday() if monday_first else jan1.isoweekday() % 7  # days since week start
    start = jan1.toordinal() - offset
    if first_day_rule:
        return jan1.toordinal() if offset == 0 else start + 7
    return start if 7 - offset >= 4 else start + 7


def expected_week(day, mode):
    monday_first, range1, rule = WEEK_MODES[mode]
    n = day.toordinal()
    w1 = week1_start(day.year, monday_first, rule)
    if n < w1:
        return (n - week1_start(day.year - 1, monday_first, rule)) // 7 + 1 if range1 else 0
    if range1 and n >= week1_start(day.year + 1, monday_first, rule):
        return 1
    return (n - w1) // 7 + 1


def check_days(dumper, rng, count):
    days = [datetime.date(2, 1, 1) + datetime.timedelta(days=rng.randint(0, 7 * 400))
            for _ in range(count // 4)]
    days += [datetime.date.fromordinal(rng.randint(datetime.date(2, 1, 1).toordinal(),
                                                   datetime.date(9998, 12, 31).toordinal()))
             for _ in range(count - len(days))]
    # Every day around the turns of a few years, where the week rules differ.
    for year in (2004, 2005, 2009, 2010, 2015, 2016, 2020, 2021, 2026, 2027):
        days += [datetime.date(year, 12, 20) + datetime.timedelta(days=i) for i in range(20)]
    out = run(dumper, "days", [f"{d.year} {d.month} {d.day}" for d in days])
    if out is None or len(out) != len(days):
        print("FAIL: days output is short")
        return False
    failures = []
    for day, line in zip(days, out):
        got = [int(x) for x in line.split()]
        want = [day.toordinal() + ORDINAL_SHIFT, day.weekday(), day.isoweekday() % 7 + 1]
        want += [expected_week(day, mode) for mode in range(8)]
        if got != want:
            failures.append(f"{day}: got {got}, want {want}")
        iso_year, iso_week, _ = day.isocalendar()
        if got[3 + 3] != iso_week:
            failures.append(f"{day}: mode 3 week {got[6]}, isocalendar {iso_week} of {iso_year}")
    return report("days", len(days), failures)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    dumper = sys.argv[1]
    rng = random.Random(20240611)
    ok = check_add(dumper, rng, 40000)
    ok = check_diff(dumper, rng, 40000) and ok
    ok = check_days(dumper, rng, 20000) and ok
    print("PASS" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
