#!/usr/bin/env python3
"""Checks the readers of date and time texts against models of the host's rules.

Usage: date_parse_check.py <date_dump>

1. STR_TO_DATE of random texts by random formats of every specifier (numbers, month and day
   names and their unique prefixes, AM/PM, days of the year, week numbers with their week years,
   the %T and %r sub-patterns, the skips %#, %. and %@, literal text, unknown specifiers), into
   a DATETIME, a TIME and a DATE. The texts are rendered from random instants by the format, and
   a part of them then changed (a character replaced, text appended, a space in front), so both
   matches and every way of failing are drawn. The model reads the format as the host does:
   spaces of the text skipped before every format character, numbers of at most 2 digits (4 for
   %Y, %X and %x, 3 for %j, 6 for %f, 1 for %w) with an optional '+' and no '-', a 12-hour hour
   of 1 to 12, the date settled from a day of the year or a week and a weekday, then month <= 12,
   day <= 31, hour <= 23, minute and second <= 59; a DATE or DATETIME needs year, month and day
   non-zero, a TIME takes the days as 24 hours each.
2. CAST(text AS TIME) of random texts of under 12 characters (so never read as a date and time):
   [-]days hours, hours:minutes[:seconds] or hhmmss digits, a fraction of which a 7th digit
   rounds (or is dropped when truncating), values past 838:59:59 clamped to it, minutes or seconds
   past 59 or an exponent a NULL, text before anything read a NULL.
"""

import datetime as dt
import random
import subprocess
import sys

MAX_DAYNR = 3652424
MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October',
          'November', 'December']
DAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday']
PUNCT = set('!"#$%&\'()*+,-./:;<=>?@[\\]^_`{|}~')


class Mismatch(Exception):
    """The text does not match the format: the row is NULL."""


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def daynr(y, m, d):
    """The host's day number: 0001-01-01 is day 366, year 0 has 365 days."""
    if y == 0 and m == 0:
        return 0
    delsum = 365 * y + 31 * (m - 1) + d
    if m <= 2:
        y -= 1
    else:
        delsum -= tdiv(4 * m + 23, 10)
    return delsum + tdiv(y, 4) - tdiv((tdiv(y, 100) + 1) * 3, 4)


def date_of(n):
    if n < 366:
        return 0, 0, 0
    x = dt.date.fromordinal(n - 365)
    return x.year, x.month, x.day


def number(v, i, most):
    """The number at v[i:] within most characters and the position after it."""
    end = min(len(v), i + most)
    j = i
    while j < end and v[j] in ' \t':
        j += 1
    if j == end or v[j] == '-':
        raise Mismatch
    if v[j] == '+':
        j += 1
    k = j
    while k < end and v[k].isdigit():
        k += 1
    if k == j:
        raise Mismatch
    return int(v[j:k]), k


def name(names, v, i):
    """The 1-based position of the name (or the one name it begins) that the letters at v[i:]
    spell, case-insensitively, and the position after them."""
    j = i
    while j < len(v) and v[j].isascii() and v[j].isalpha():
        j += 1
    w = v[i:j].lower()
    if w:
        for n, x in enumerate(names):
            if x.lower() == w:
                return n + 1, j
        hits = [n for n, x in enumerate(names) if x.lower().startswith(w)]
        if len(hits) == 1:
            return hits[0] + 1, j
    raise Mismatch


def two_digit_year(y):
    return y + 2000 if y < 70 else y + 1900


def extract(f, v, t, sub):
    """Reads v by f into t; returns the position after the text read."""
    m = dict(weekday=0, yearday=0, daypart=0, week=-1, wyear=-1, usa=False, sunday=False, strict=False,
             wyear_sunday=False)
    i = p = 0
    while p < len(f):
        while i < len(v) and v[i] == ' ':
            i += 1
        if i >= len(v):
            break
        c = f[p]
        if c != '%' or p + 1 == len(f):
            p += 1
            if c in ' \t\n\v\f\r':
                continue
            if c != v[i]:
                raise Mismatch
            i += 1
            continue
        s = f[p + 1]
        p += 2
        if s == 'Y':
            x, j = number(v, i, 4)
            t['year'], i = (two_digit_year(x) if j - i <= 2 else x), j
        elif s == 'y':
            x, i = number(v, i, 2)
            t['year'] = two_digit_year(x)
        elif s in 'mc':
            t['month'], i = number(v, i, 2)
        elif s in 'Mb':
            t['month'], i = name(MONTHS if s == 'M' else [x[:3] for x in MONTHS], v, i)
        elif s in 'de':
            t['day'], i = number(v, i, 2)
        elif s == 'D':
            t['day'], i = number(v, i, 2)
            i += min(2, len(v) - i)
        elif s in 'hIlkH':
            m['usa'] = m['usa'] or s in 'hIl'
            t['hour'], i = number(v, i, 2)
        elif s == 'i':
            t['minute'], i = number(v, i, 2)
        elif s in 'sS':
            t['second'], i = number(v, i, 2)
        elif s == 'f':
            x, j = number(v, i, 6)
            t['us'], i = x * 10**(6 - (j - i)), j
        elif s == 'p':
            if len(v) - i < 2 or not m['usa']:
                raise Mismatch
            w = v[i:i + 2].upper()
            if w not in ('AM', 'PM'):
                raise Mismatch
            m['daypart'] = 12 if w == 'PM' else 0
            i += 2
        elif s in 'Wa':
            m['weekday'], i = name(DAYS if s == 'W' else [x[:3] for x in DAYS], v, i)
        elif s == 'w':
            x, i = number(v, i, 1)
            if x > 6:
                raise Mismatch
            m['weekday'] = x or 7
        elif s == 'j':
            m['yearday'], i = number(v, i, 3)
        elif s in 'VUvu':
            m['sunday'], m['strict'] = s in 'UV', s in 'Vv'
            x, i = number(v, i, 2)
            if (m['strict'] and x == 0) or x > 53:
                raise Mismatch
            m['week'] = x
        elif s in 'Xx':
            m['wyear_sunday'] = s == 'X'
            m['wyear'], i = number(v, i, 4)
        elif s in 'rT':
            i += extract('%I:%i:%S %p' if s == 'r' else '%H:%i:%S', v[i:], t, True)
        elif s == '#':
            while i < len(v) and v[i].isdigit():
                i += 1
        elif s == '.':
            while i < len(v) and v[i] in PUNCT:
                i += 1
        elif s == '@':
            while i < len(v) and v[i].isascii() and v[i].isalpha():
                i += 1
        else:
            raise Mismatch
    if m['usa']:
        if not 1 <= t['hour'] <= 12:
            raise Mismatch
        t['hour'] = t['hour'] % 12 + m['daypart']
    if sub:
        return i
    if m['yearday'] > 0:
        n = daynr(t['year'], 1, 1) + m['yearday'] - 1
        if not 0 < n <= MAX_DAYNR:
            raise Mismatch
        t['year'], t['month'], t['day'] = date_of(n)
    if m['week'] >= 0 and m['weekday']:
        if m['strict']:
            if m['wyear'] < 0 or m['wyear_sunday'] != m['sunday']:
                raise Mismatch
        elif m['wyear'] >= 0:
            raise Mismatch
        first = daynr(m['wyear'] if m['strict'] else t['year'], 1, 1)
        wd = (first + 5 + m['sunday']) % 7
        if m['sunday']:
            n = first + 7 * m['week'] - wd - (7 if wd == 0 else 0) + m['weekday'] % 7
        else:
            n = first + (7 if wd > 3 else 0) - wd + 7 * m['week'] + m['weekday'] - 8
        if not 0 < n <= MAX_DAYNR:
            raise Mismatch
        t['year'], t['month'], t['day'] = date_of(n)
    if t['month'] > 12 or t['day'] > 31 or t['hour'] > 23 or t['minute'] > 59 or t['second'] > 59:
        raise Mismatch
    return i


def str_to_date(v, f):
    """(DATETIME, TIME, DATE) packed, -1 for NULL."""
    t = dict(year=0, month=0, day=0, hour=0, minute=0, second=0, us=0)
    try:
        extract(f, v, t, False)
    except Mismatch:
        return -1, -1, -1
    time = (((t['hour'] + 24 * t['day']) << 12 | t['minute'] << 6 | t['second']) << 24) + t['us']
    y, mo, d = t['year'], t['month'], t['day']
    if 0 in (y, mo, d):
        return -1, time, -1
    datetime = ((((y * 13 + mo) << 5 | d) << 17 | t['hour'] << 12 | t['minute'] << 6 | t['second']) << 24) + t['us']
    date = y << 9 | mo << 5 | d
    return datetime, time, date - (1 << 32) if date >= 1 << 31 else date


TOKENS = ['%Y', '%y', '%m', '%c', '%d', '%e', '%D', '%M', '%b', '%H', '%k', '%h', '%I', '%l', '%i', '%s', '%S',
          '%f', '%p', '%j', '%W', '%a', '%w', '%U', '%u', '%V', '%v', '%X', '%x', '%T', '%r', '%#', '%.', '%@', '-',
          ':', ' ', '/', '.', 'T', ',', '%%', '%q', 'x']
# Formats that settle a whole date, that the random tokens are appended to.
DATE_FORMATS = [['%Y', '-', '%m', '-', '%d'], ['%d', ' ', '%M', ' ', '%Y'], ['%X', ' ', '%V', ' ', '%a'],
                ['%x', ' ', '%v', ' ', '%W'], ['%Y', ' ', '%U', ' ', '%w'], ['%Y', ' ', '%u', ' ', '%a'],
                ['%Y', ' ', '%j'], ['%y', '%m', '%d']]


def token_text(tok, x, rng):
    """Text for one format token from the instant x, sometimes a little off."""
    texts = {
        '%Y': lambda: '%04d' % x.year if rng.random() < 0.8 else str(x.year % 100),
        '%y': lambda: '%02d' % (x.year % 100),
        '%m': lambda: '%02d' % x.month, '%c': lambda: str(x.month),
        '%d': lambda: '%02d' % x.day, '%e': lambda: str(x.day),
        '%D': lambda: str(x.day) + rng.choice(['th', 'st', 'nd', 'rd', '']),
        '%M': lambda: MONTHS[x.month - 1][:rng.choice([99, 99, rng.randrange(1, 10)])],
        '%b': lambda: MONTHS[x.month - 1][:3],
        '%H': lambda: '%02d' % x.hour, '%k': lambda: '%02d' % x.hour,
        '%h': lambda: '%02d' % ((x.hour + 11) % 12 + 1), '%I': lambda: '%02d' % ((x.hour + 11) % 12 + 1),
        '%l': lambda: str((x.hour + 11) % 12 + 1),
        '%i': lambda: '%02d' % x.minute, '%s': lambda: '%02d' % x.second, '%S': lambda: '%02d' % x.second,
        '%f': lambda: ('%06d' % x.microsecond)[:rng.randrange(1, 7)],
        '%p': lambda: rng.choice(['AM', 'PM', 'am', 'pm', 'XM']),
        '%j': lambda: '%03d' % x.timetuple().tm_yday,
        '%W': lambda: DAYS[x.weekday()], '%a': lambda: DAYS[x.weekday()][:3],
        '%w': lambda: str((x.weekday() + 1) % 7),
        '%T': lambda: x.strftime('%H:%M:%S'), '%r': lambda: x.strftime('%I:%M:%S %p'),
        '%#': lambda: str(rng.randrange(1000)), '%.': lambda: rng.choice(['', '-', '..', '/']),
        '%@': lambda: rng.choice(['', 'abc', 'Z']), '%%': lambda: '%', '%q': lambda: 'q',
    }
    for w in 'UuVv':
        texts['%' + w] = lambda: '%02d' % rng.randrange(55)
    for w in 'Xx':
        texts['%' + w] = lambda: str(x.year + rng.choice([0, 0, -1, 1]))
    return texts[tok]() if tok in texts else tok


def parse_cases(rng, count):
    cases = []
    for _ in range(count):
        toks = [rng.choice(TOKENS) for _ in range(rng.randrange(1, 8))]
        if rng.random() < 0.6:
            toks = rng.choice(DATE_FORMATS) + toks[:rng.randrange(4)]
        x = dt.datetime(1, 1, 1) + dt.timedelta(seconds=rng.randrange(315537897600),
                                                microseconds=rng.randrange(10**6))
        v = ''.join(token_text(t, x, rng) for t in toks)
        r = rng.random()
        if r < 0.3 and v:
            at = rng.randrange(len(v))
            v = v[:at] + rng.choice(['', ' ', '0', '9', '-', '+', 'a']) + v[at + 1:]
        elif r < 0.4:
            v += rng.choice([' ', 'x', '12'])
        elif r < 0.45:
            v = ' ' + v
        cases.append((v, ''.join(toks)))
    return cases


# ---- CAST(text AS TIME) ----

SPACES = ' \t\n\v\f\r'
MAX32 = 4294967295


def digits_end(s, i):
    while i < len(s) and s[i].isdigit():
        i += 1
    return i


def read_time(s):
    """(neg, hours, minutes, seconds, microseconds, nanoseconds) of a time text under 12
    characters after its sign, or None for NULL."""
    n, i, neg = len(s), 0, False
    while i < n and s[i] in SPACES:
        i += 1
    if i < n and s[i] == '-':
        neg, i = True, i + 1
    if i == n:
        return None
    start = i
    j = digits_end(s, i)
    value, i = int(s[i:j] or 0), j
    if value > MAX32:
        return None
    k = i
    while k < n and s[k] in SPACES:
        k += 1
    spaced, i = k > i, k
    if spaced and n - i >= 2 and s[i].isdigit():
        parts, slot = [value, 0, 0, 0], 1
    elif n - i >= 2 and s[i] == ':' and s[i + 1].isdigit():
        parts, slot, i = [0, value, 0, 0], 2, i + 1
    else:
        parts, slot = [0, value // 10000, value // 100 % 100, value % 100], None
    while slot is not None:
        j = digits_end(s, i)
        parts[slot], i = int(s[i:j] or 0), j
        if parts[slot] > MAX32:
            return None
        if slot < 3 and n - i >= 2 and s[i] == ':' and s[i + 1].isdigit():
            slot, i = slot + 1, i + 1
        else:
            slot = None
    frac = ns = 0
    if n - i >= 2 and s[i] == '.' and s[i + 1].isdigit():
        j = digits_end(s, i + 1)
        fd = s[i + 1:j]
        frac, ns, i = int(fd[:6]) * 10**max(0, 6 - len(fd)), (100 * int(fd[6]) if len(fd) > 6 else 0), j
    elif n - i == 1 and s[i] == '.':
        i += 1
    if i + 1 < n and s[i] in 'eE' and (s[i + 1].isdigit() or (s[i + 1] in '+-' and i + 2 < n and s[i + 2].isdigit())):
        return None
    days, h, mi, sec = parts
    if mi > 59 or sec > 59:
        return None
    h = min(days * 24 + h, MAX32)
    if h > 838 or (h == 838 and mi == 59 and sec == 59 and frac):
        h, mi, sec, frac = 838, 59, 59, 0
    k = i
    while k < n and s[k] in SPACES:
        k += 1
    if k < n and k == start:
        return None
    return neg, h, mi, sec, frac, ns


def cast_time(s, truncate):
    r = read_time(s)
    if r is None:
        return -1
    neg, h, mi, sec, us, ns = r
    if not truncate and ns >= 500:
        us += (ns + 500) // 1000
        if us >= 10**6:
            us -= 10**6
            sec, mi, h = (sec + 1, mi, h) if sec < 59 else ((0, mi + 1, h) if mi < 59 else (0, 0, h + 1))
        if h > 838 or (h == 838 and mi == 59 and sec == 59 and us):
            h, mi, sec, us = 838, 59, 59, 0
    v = ((h % 1024) << 12 | mi << 6 | sec) << 24 | us
    return -v if neg else v


def time_cases(rng, count):
    alphabet = '0123456789' * 4 + ': .-eE+a\t'
    cases = ['12:30', '1230', '2 03:04:05', '-12:00:00.1234567', '838:59:59.5', '900:00:00', '12:61:00', 'abc',
             '100', '1.5', ' 1 2', '1e5', '1e', '12:30:45.9999995', '-', '  ', '', '34 22:59:59.9', '0.0000005',
             ':1', '1:', '1::2', '1 :2', '12.', '99999999999', '-0:0:0.0000001']
    for _ in range(count):
        s = ''.join(rng.choice(alphabet) for _ in range(rng.randrange(1, 12)))
        cases.append(rng.choice(['', '', '-', ' ', '  -']) + s)
    return cases


def run(dumper, mode, lines):
    proc = subprocess.run([dumper, mode], input=''.join(x + '\n' for x in lines), capture_output=True, text=True)
    if proc.returncode != 0:
        print(f'FAIL: date_dump {mode} exited with {proc.returncode}: {proc.stderr}')
        sys.exit(1)
    return proc.stdout.splitlines()


def hexed(s):
    return 'h' + s.encode().hex()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    dumper, rng, failures = sys.argv[1], random.Random(20270104), []

    cases = parse_cases(rng, 40000)
    matched = 0
    for (v, f), line in zip(cases, run(dumper, 'parse', [hexed(v) + ' ' + hexed(f) for v, f in cases])):
        got, want = tuple(int(x) for x in line.split()), str_to_date(v, f)
        matched += want[0] != -1
        if got != want:
            failures.append(f'STR_TO_DATE({v!r}, {f!r}): DATETIME, TIME, DATE {got}, expected {want}')
    # The draw must reach the matches as well as the failures.
    if not 10000 < matched < 30000:
        failures.append(f'STR_TO_DATE: {matched} of {len(cases)} texts matched; the draw is off')

    texts = time_cases(rng, 40000)
    for s, line in zip(texts, run(dumper, 'time', [hexed(s) for s in texts])):
        got, want = tuple(int(x) for x in line.split()), (cast_time(s, False), cast_time(s, True))
        if got != want:
            failures.append(f'CAST({s!r} AS TIME): rounded, truncated {got}, expected {want}')

    for f in failures[:40]:
        print('FAIL:', f)
    print(f'{len(cases)} STR_TO_DATE cases ({matched} matched), {len(texts)} time texts: {len(failures)} failures')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
