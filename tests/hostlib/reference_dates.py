#!/usr/bin/env python3
"""Checks the time library's calendar and interval arithmetic against Python's datetime.

Usage: reference_dates.py <time_calc_dump>

1. Every day number 366..3652424 (0001-01-01..9999-12-31): the date get_date_from_daynr gives,
   calc_daynr of it, calc_weekday (Monday and Sunday first) and calc_week in week modes 0..7.
   Expected values come from datetime ordinals and weekdays; the week numbers are derived from
   the week-mode definitions (start day, the 4-day or first-weekday rule for week 1, and whether
   days belong to the neighbouring year's weeks), and mode 3 is checked against isocalendar().
2. Random date_add_interval and calc_time_diff cases with a fixed seed.

The library counts year 0 as 365 days (0000-01-01 is day number 1, 0001-01-01 day 366).
"""

import array
import calendar
import datetime
import random
import subprocess
import sys
import time

RECORD = 26
FIRST_DAYNR = 366
LAST_DAYNR = 3652424
ORDINAL_SHIFT = 365  # day number = date.toordinal() + 365

WEEK_MONDAY_FIRST = 1
WEEK_YEAR = 2
WEEK_FIRST_WEEKDAY = 4

OVERFLOW = 64  # QORIM_TIME_WARN_DATETIME_OVERFLOW
DATETIME = 1
TIME = 2
DATE = 0


def is_leap(year):
    return year != 0 and calendar.isleap(year)


def year_length(year):
    return 366 if is_leap(year) else 365


def jan1_daynr(year):
    """Day number of 1 January; year 0 and year 10000 extrapolate from their neighbours."""
    if year == 0:
        return jan1_daynr(1) - 365
    if year == 10000:
        return datetime.date(9999, 12, 31).toordinal() + ORDINAL_SHIFT + 1
    return datetime.date(year, 1, 1).toordinal() + ORDINAL_SHIFT


def monday0_weekday(daynr):
    """Weekday with Monday 0, from datetime for real dates, extrapolated for year 0/10000."""
    first = datetime.date(1, 1, 1)
    base = first.weekday()  # the weekday of day number 366
    return (base + daynr - FIRST_DAYNR) % 7


def week1_start(year, mode):
    """Day number of the first day of week 1 of the year under the mode's definition."""
    jan1 = jan1_daynr(year)
    wd = monday0_weekday(jan1)
    offset = wd if mode & WEEK_MONDAY_FIRST else (wd + 1) % 7  # days since the week's start
    week_start = jan1 - offset
    if mode & WEEK_FIRST_WEEKDAY:
        return jan1 if offset == 0 else week_start + 7
    # Else week 1 is the first week with at least 4 days in the year.
    return week_start if 7 - offset >= 4 else week_start + 7


def expected_weeks(year, mode):
    """(week numbers, year offsets + 1) for every day of the year, as two bytes objects."""
    jan1 = jan1_daynr(year)
    n_days = year_length(year)
    w1 = week1_start(year, mode)
    w1_next = week1_start(year + 1, mode)
    weeks = bytearray()
    years = bytearray()
    for n in range(jan1, jan1 + n_days):
        if n < w1:
            if mode & WEEK_YEAR:
                weeks.append((n - week1_start(year - 1, mode)) // 7 + 1)
                years.append(0)
            else:
                weeks.append(0)
                years.append(1)
        elif mode & WEEK_YEAR and n >= w1_next:
            weeks.append(1)
            years.append(2)
        else:
            weeks.append((n - w1) // 7 + 1)
            years.append(1)
    return bytes(weeks), bytes(years)


def iso_weeks(year):
    """Mode 3 (ISO 8601) from isocalendar(), one call per Monday-started run of days."""
    weeks = bytearray()
    years = bytearray()
    ordinal = datetime.date(year, 1, 1).toordinal()
    end = datetime.date(year, 12, 31).toordinal()
    while ordinal <= end:
        day = datetime.date.fromordinal(ordinal)
        run = min(7 - day.weekday(), end - ordinal + 1)
        iso_year, iso_week, _ = day.isocalendar()
        weeks += bytes([iso_week]) * run
        years += bytes([iso_year - year + 1]) * run
        ordinal += run
    return bytes(weeks), bytes(years)


def check_calendar(dumper):
    start = time.monotonic()
    proc = subprocess.Popen([dumper, "calendar"], stdout=subprocess.PIPE)
    # Columns that depend only on the leap years around a year and its first weekday.
    week_cache = {}
    month_cache = {}
    weekday_cycle = bytes(range(7)) * 60
    failures = 0
    total_days = 0
    for year in range(1, 10000):
        n_days = year_length(year)
        block = proc.stdout.read(n_days * RECORD)
        if len(block) != n_days * RECORD:
            print(f"FAIL: calendar stream ended in year {year}")
            return False
        jan1 = jan1_daynr(year)

        def column(offset):
            return block[offset::RECORD]

        leap = is_leap(year)
        if leap not in month_cache:
            months = bytearray()
            days = bytearray()
            for month in range(1, 13):
                length = calendar.monthrange(2000 if leap else 2001, month)[1]
                months += bytes([month]) * length
                days += bytes(range(1, length + 1))
            month_cache[leap] = (bytes(months), bytes(days))
        exp_months, exp_days = month_cache[leap]
        year_bytes = year.to_bytes(2, "little")
        ok = (column(0) == bytes([year_bytes[0]]) * n_days and
              column(1) == bytes([year_bytes[1]]) * n_days and
              column(2) == exp_months and column(3) == exp_days)
        # calc_daynr of the date must give back the day number: check all four bytes per day.
        exp_daynr = array.array("I", range(jan1, jan1 + n_days))
        if sys.byteorder != "little":
            exp_daynr.byteswap()
        exp_daynr = exp_daynr.tobytes()
        for i in range(4):
            ok = ok and column(4 + i) == exp_daynr[i::4]
        mon0 = monday0_weekday(jan1)
        sun0 = (mon0 + 1) % 7
        ok = ok and column(8) == weekday_cycle[mon0:mon0 + n_days]
        ok = ok and column(9) == weekday_cycle[sun0:sun0 + n_days]
        if not ok:
            failures += 1
            if failures <= 5:
                print(f"FAIL: day numbers, dates or weekdays in year {year}")
        key_base = (mon0, year_length(year - 1), n_days, year_length(year + 1))
        for mode in range(8):
            key = (mode,) + key_base
            if key not in week_cache:
                week_cache[key] = expected_weeks(year, mode)
            exp_w, exp_y = week_cache[key]
            got_w = column(10 + 2 * mode)
            got_y = column(11 + 2 * mode)
            if got_w != exp_w or got_y != exp_y:
                failures += 1
                if failures <= 5:
                    idx = next(i for i in range(n_days)
                               if got_w[i] != exp_w[i] or got_y[i] != exp_y[i])
                    day = datetime.date(year, 1, 1) + datetime.timedelta(days=idx)
                    print(f"FAIL: week mode {mode} of {day}: "
                          f"got {got_w[idx]} year {year + got_y[idx] - 1}, "
                          f"want {exp_w[idx]} year {year + exp_y[idx] - 1}")
        iso_w, iso_y = iso_weeks(year)
        if column(10 + 2 * 3) != iso_w or column(11 + 2 * 3) != iso_y:
            failures += 1
            if failures <= 5:
                print(f"FAIL: week mode 3 of year {year} differs from isocalendar()")
        total_days += n_days
    rest = proc.stdout.read()
    rc = proc.wait()
    if rest or rc != 0:
        print(f"FAIL: calendar dumper left {len(rest)} extra bytes, exit code {rc}")
        return False
    print(f"calendar: {total_days} days checked in {time.monotonic() - start:.1f} s, "
          f"{failures} failures")
    return failures == 0


# ---- date_add_interval ---------------------------------------------------------------------

LIMIT_DAY = 3652424
LIMITS = {"day": 3652424, "hour": 87658176, "minute": 5259490560, "second": 315569433600}


def daynr(y, m, d):
    return datetime.date(y, m, d).toordinal() + ORDINAL_SHIFT


def date_of_daynr(n):
    if n < FIRST_DAYNR:
        return (0, 0, 0)
    day = datetime.date.fromordinal(n - ORDINAL_SHIFT)
    return (day.year, day.month, day.day)


def month_length(year, month):
    if month == 2:
        return 29 if is_leap(year) else 28
    return calendar.monthrange(2001, month)[1]


def expected_add(start, typ, iv, neg):
    """(rc, warnings, fields or None) of date_add_interval on a valid DATETIME."""
    y, m, d, h, mi, s, us = start
    iy, im, iday, ih, imi, isec, ius = iv
    sign = -1 if neg else 1
    over = (1, OVERFLOW, None)
    if typ == 0:  # years
        if iy > 10000:
            return over
        ny = y + sign * iy
        if not 0 <= ny < 10000:
            return over
        nd = 28 if (m == 2 and d == 29 and not is_leap(ny)) else d
        return (0, 0, (ny, m, nd, h, mi, s, us, DATETIME))
    if typ in (1, 2, 9):  # quarters, months, years and months
        if im > 2147483646 or iy > 357913940:
            return over
        period = (y + sign * iy) * 12 + m - 1 + sign * im
        if not 0 <= period < 120000:
            return over
        ny, nm = divmod(period, 12)
        nm += 1
        return (0, 0, (ny, nm, min(d, month_length(ny, nm)), h, mi, s, us, DATETIME))
    if typ in (3, 4):  # weeks, days
        n = daynr(y, m, d) + sign * iday
        if (neg and n < 0) or (not neg and n > LIMIT_DAY):
            return over
        return (0, 0, date_of_daynr(n) + (h, mi, s, us, DATETIME))
    if typ >= 20:
        return (1, 0, None)
    if (iday > LIMITS["day"] or ih > LIMITS["hour"] or imi > LIMITS["minute"]
            or isec > LIMITS["second"]):
        return over
    start_dt = datetime.datetime(y, m, 1, h, mi, s, us) + datetime.timedelta(days=d - 1)
    base_us = (start_dt - datetime.datetime(y, m, 1)) // datetime.timedelta(microseconds=1)
    step_us = ((iday * 86400 + ih * 3600 + imi * 60 + isec) * 1000000 + ius)
    total = base_us + sign * step_us
    days, rest = divmod(total, 86400 * 1000000)
    n = daynr(y, m, 1) + days
    if not 0 <= n <= LIMIT_DAY:
        return over
    rest_s, rest_us = divmod(rest, 1000000)
    return (0, 0, date_of_daynr(n) + (rest_s // 3600, rest_s // 60 % 60, rest_s % 60, rest_us,
                                      DATETIME))


def random_date(rng):
    roll = rng.random()
    if roll < 0.05:
        return datetime.date(1, 1, 1) + datetime.timedelta(days=rng.randint(0, 400))
    if roll < 0.10:
        return datetime.date(9999, 12, 31) - datetime.timedelta(days=rng.randint(0, 400))
    if roll < 0.20:
        year = rng.choice([1900, 2000, 2004, 2100, 2400, 1996])
        return datetime.date(year, rng.choice([1, 2, 3, 12]), 1) + datetime.timedelta(
            days=rng.randint(-3, 30))
    return datetime.date.fromordinal(rng.randint(1, datetime.date(9999, 12, 31).toordinal()))


def random_magnitude(rng, limit):
    roll = rng.random()
    if roll < 0.4:
        return rng.randint(0, 40)
    if roll < 0.7:
        return rng.randint(0, 100000)
    if roll < 0.85:
        return rng.randint(0, limit)
    return max(0, limit + rng.randint(-2, 2))


def check_add(dumper, rng, count):
    start_time = time.monotonic()
    cases = []
    lines = []
    for _ in range(count):
        day = random_date(rng)
        start = (day.year, day.month, day.day, rng.randint(0, 23), rng.randint(0, 59),
                 rng.randint(0, 59), rng.choice([0, 999999, rng.randint(0, 999999)]))
        typ = rng.randint(0, 20)
        iv = (random_magnitude(rng, 10000 if typ == 0 else 357913940),
              random_magnitude(rng, 2147483646),
              random_magnitude(rng, LIMITS["day"]),
              random_magnitude(rng, LIMITS["hour"]),
              random_magnitude(rng, LIMITS["minute"]),
              random_magnitude(rng, LIMITS["second"]),
              random_magnitude(rng, 10**13))
        neg = rng.random() < 0.5
        cases.append((start, typ, iv, neg))
        lines.append(" ".join(map(str, start + (typ,) + iv + (int(neg),))))
    out = run(dumper, "add", lines)
    if out is None or len(out) != count:
        print("FAIL: add dumper output is short")
        return False
    failures = 0
    for (start, typ, iv, neg), line in zip(cases, out):
        got = tuple(int(x) for x in line.split())
        rc, warnings, fields = expected_add(start, typ, iv, neg)
        bad = got[0] != rc or got[1] != warnings or (fields is not None and got[2:] != fields)
        if bad:
            failures += 1
            if failures <= 5:
                print(f"FAIL: add {start} type {typ} {iv} neg={neg}: got {got}, "
                      f"want {rc} {warnings} {fields}")
    print(f"add: {count} cases in {time.monotonic() - start_time:.1f} s, {failures} failures")
    return failures == 0


# ---- calc_time_diff ------------------------------------------------------------------------

def random_value(rng):
    kind = rng.choice([DATE, DATETIME, TIME])
    if kind == TIME:
        return (TIME, 0, 0, rng.randint(0, 40), rng.randint(0, 838), rng.randint(0, 59),
                rng.randint(0, 59), rng.randint(0, 999999))
    day = random_date(rng)
    if kind == DATE:
        return (DATE, day.year, day.month, day.day, 0, 0, 0, 0)
    return (DATETIME, day.year, day.month, day.day, rng.randint(0, 23), rng.randint(0, 59),
            rng.randint(0, 59), rng.randint(0, 999999))


def expected_diff(a, b, l_sign):
    def seconds_of_day(v):
        return v[4] * 3600 + v[5] * 60 + v[6]

    if a[0] == TIME:
        days = a[3] - l_sign * b[3]  # a TIME on the left takes only the other's day field
    else:
        a_dt = datetime.datetime(a[1], a[2], a[3])
        if b[0] == TIME:
            days = daynr(a[1], a[2], a[3]) - l_sign * b[3]
        elif l_sign == 1:
            days = (a_dt - datetime.datetime(b[1], b[2], b[3])).days
        else:
            days = daynr(a[1], a[2], a[3]) + daynr(b[1], b[2], b[3])
    total = ((days * 86400 + seconds_of_day(a) - l_sign * seconds_of_day(b)) * 1000000 +
             a[7] - l_sign * b[7])
    return (1 if total < 0 else 0, abs(total) // 1000000, abs(total) % 1000000)


def check_diff(dumper, rng, count):
    start_time = time.monotonic()
    cases = []
    lines = []
    for _ in range(count):
        a, b = random_value(rng), random_value(rng)
        l_sign = rng.choice([1, -1])
        cases.append((a, b, l_sign))
        lines.append(" ".join(map(str, a + b + (l_sign,))))
    out = run(dumper, "diff", lines)
    if out is None or len(out) != count:
        print("FAIL: diff dumper output is short")
        return False
    failures = 0
    for (a, b, l_sign), line in zip(cases, out):
        got = tuple(int(x) for x in line.split())
        want = expected_diff(a, b, l_sign)
        if got != want:
            failures += 1
            if failures <= 5:
                print(f"FAIL: diff {a} {b} l_sign {l_sign}: got {got}, want {want}")
    print(f"diff: {count} cases in {time.monotonic() - start_time:.1f} s, {failures} failures")
    return failures == 0


def run(dumper, mode, lines):
    proc = subprocess.run([dumper, mode], input="\n".join(lines) + "\n", capture_output=True,
                          text=True, check=False)
    if proc.returncode != 0:
        print(f"FAIL: dumper {mode} exited with {proc.returncode}: {proc.stderr}")
        return None
    if proc.stderr and mode != "add":
        print(proc.stderr, end="")
    return proc.stdout.splitlines()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    dumper = sys.argv[1]
    rng = random.Random(20240607)
    ok = check_calendar(dumper)
    ok = check_add(dumper, rng, 60000) and ok
    ok = check_diff(dumper, rng, 60000) and ok
    print("PASS" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
