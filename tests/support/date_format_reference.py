"""The DATE_FORMAT / TIME_FORMAT renderer and the STR_TO_DATE parser as models, for the
kernel reference check (tests/kernels/date_format_check.py) and the whole-node expression test.

DATE_FORMAT renders a date; TIME_FORMAT a time of day of any number of hours, negative with a
leading '-'. The specifiers that mean the same in C's strftime (%m %d %H %j %p %y, %Y from year
1000 up, %S %T %r) come from Python's strftime; the others from the rules: %i minutes, %s
seconds, %f microseconds, %c %e %k %l unpadded month, day, hour, 12-hour; %M %b %W %a names; %w
Sunday 0; %D day with English suffix; %U Sunday weeks (as strftime's); %u Monday weeks counted
from the first with four days in the year (0 before it); %V/%X Sunday weeks counted from the
year's first Sunday, earlier days in the previous year's last; %v/%x ISO weeks and years; %% a
percent sign, %<other> that character. In time mode month and weekday names, %D %j and the week
specifiers fail (NULL row); an empty text is NULL.

STR_TO_DATE: spaces before each format element are skipped, a number takes up to its width of
digits (at least one; a year of two digits or fewer 70 to 99 in the 1900s, else in the 2000s),
literal text must match, parsing stops where the text ends; month up to 12, day up to 31, hour
23, minute and second 59; a DATE or DATETIME with a zero year, month or day is NULL, a TIME folds
the day into its hours.
"""

import datetime as dt
import functools
import re

MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October',
          'November', 'December']
DAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday']


def unpack_date(v):
    return v >> 9, (v >> 5) & 15, v & 31


def unpack_datetime(p):
    us, r = p & 0xFFFFFF, p >> 24
    s, mi, h, ymd = r & 63, (r >> 6) & 63, (r >> 12) & 31, r >> 17
    d, ym = ymd & 31, ymd >> 5
    return dt.datetime(ym // 13, ym % 13, d, h, mi, s, us)


def unpack_time(t):
    a = abs(t)
    return t < 0, a >> 36, (a >> 30) & 63, (a >> 24) & 63, a & 0xFFFFFF


def pack_date(y, m, d):
    return (y << 9) | (m << 5) | d


def pack_datetime(y, m, d, h=0, mi=0, s=0, us=0):
    return ((((((y * 13 + m) << 5) | d) << 17) | (h << 12) | (mi << 6) | s) << 24) + us


def pack_time(secs):
    a = abs(secs)
    v = ((a // 3600) << 12 | (a // 60 % 60) << 6 | a % 60) << 24
    return -v if secs < 0 else v


def suffix(d):
    return 'th' if 10 < d % 100 < 14 else {1: 'st', 2: 'nd', 3: 'rd'}.get(d % 10, 'th')


# The week numbers below depend on the date alone, the start of a year's weeks on the year
# alone: each is worked out once.
@functools.lru_cache(maxsize=None)
def first_sunday(y):
    first = dt.date(y, 1, 1)
    return first + dt.timedelta(days=(6 - first.weekday()) % 7)


@functools.lru_cache(maxsize=None)
def sunday_weeks(d):
    """(year, week) counted from the year's first Sunday; earlier days in the previous year."""
    for y in (d.year, d.year - 1):
        first = first_sunday(y)
        if d >= first:
            return y, (d - first).days // 7 + 1
    raise AssertionError(d)


@functools.lru_cache(maxsize=None)
def iso_year_start(y):
    return dt.date.fromisocalendar(y, 1, 1)


@functools.lru_cache(maxsize=None)
def monday_four_day_week(d):
    start = iso_year_start(d.year)
    return 0 if d < start else (d - start).days // 7 + 1


# Joins the specifiers of one strftime call: none of them renders it.
_SEP = '\x1f'


def rule(k, time_mode):
    """How %k renders under the mode: a function of (value, y, mo, d, h, mi, s, us, texts),
    texts the strftime texts by specifier (strftime_texts), or None where it makes the row
    NULL."""
    if time_mode and k in 'MbWawDjUuVvXx':
        return None
    if not time_mode and k in 'mdHjpySTrU':
        spec = '%' + k
        return lambda v, y, mo, d, h, mi, s, us, texts: texts[spec]
    if k == 'Y':
        if time_mode:
            return lambda v, y, mo, d, h, mi, s, us, texts: '%04d' % y
        return lambda v, y, mo, d, h, mi, s, us, texts: texts['%Y'] if y >= 1000 else '%04d' % y
    if k in 'md':
        if k == 'm':
            return lambda v, y, mo, d, h, mi, s, us, texts: '%02d' % mo
        return lambda v, y, mo, d, h, mi, s, us, texts: '%02d' % d
    if k == 'H':
        return lambda v, y, mo, d, h, mi, s, us, texts: '%02d' % h
    if k == 'y':
        return lambda v, y, mo, d, h, mi, s, us, texts: '%02d' % (y % 100)
    if k in 'ST':
        if k == 'S':
            return lambda v, y, mo, d, h, mi, s, us, texts: '%02d' % s
        return lambda v, y, mo, d, h, mi, s, us, texts: '%02d:%02d:%02d' % (h, mi, s)
    if k == 'r':
        return lambda v, y, mo, d, h, mi, s, us, texts: '%02d:%02d:%02d %s' % (
            (h % 24 + 11) % 12 + 1, mi, s, 'AM' if h % 24 < 12 else 'PM')
    if k == 'p':
        return lambda v, y, mo, d, h, mi, s, us, texts: 'AM' if h % 24 < 12 else 'PM'
    if k == 'c':
        return lambda v, y, mo, d, h, mi, s, us, texts: str(mo)
    if k == 'e':
        return lambda v, y, mo, d, h, mi, s, us, texts: str(d)
    if k == 'k':
        return lambda v, y, mo, d, h, mi, s, us, texts: str(h)
    if k == 'l':
        return lambda v, y, mo, d, h, mi, s, us, texts: str((h % 24 + 11) % 12 + 1)
    if k in 'hI':
        return lambda v, y, mo, d, h, mi, s, us, texts: '%02d' % ((h % 24 + 11) % 12 + 1)
    if k == 'i':
        return lambda v, y, mo, d, h, mi, s, us, texts: '%02d' % mi
    if k == 's':
        return lambda v, y, mo, d, h, mi, s, us, texts: '%02d' % s
    if k == 'f':
        return lambda v, y, mo, d, h, mi, s, us, texts: '%06d' % us
    if k in 'Mb':
        if k == 'M':
            return lambda v, y, mo, d, h, mi, s, us, texts: MONTHS[mo - 1]
        return lambda v, y, mo, d, h, mi, s, us, texts: MONTHS[mo - 1][:3]
    if k in 'Wa':
        if k == 'W':
            return lambda v, y, mo, d, h, mi, s, us, texts: DAYS[v.weekday()]
        return lambda v, y, mo, d, h, mi, s, us, texts: DAYS[v.weekday()][:3]
    if k == 'w':
        return lambda v, y, mo, d, h, mi, s, us, texts: str((v.weekday() + 1) % 7)
    if k == 'D':
        return lambda v, y, mo, d, h, mi, s, us, texts: '%d%s' % (d, suffix(d))
    if k == 'j':
        return lambda v, y, mo, d, h, mi, s, us, texts: '%03d' % v.timetuple().tm_yday
    if k == 'u':
        return lambda v, y, mo, d, h, mi, s, us, texts: '%02d' % monday_four_day_week(v.date())
    if k in 'VX':
        if k == 'V':
            return lambda v, y, mo, d, h, mi, s, us, texts: '%02d' % sunday_weeks(v.date())[1]
        return lambda v, y, mo, d, h, mi, s, us, texts: '%04d' % sunday_weeks(v.date())[0]
    if k in 'vx':
        if k == 'v':
            return lambda v, y, mo, d, h, mi, s, us, texts: '%02d' % v.isocalendar()[1]
        return lambda v, y, mo, d, h, mi, s, us, texts: '%04d' % v.isocalendar()[0]
    return lambda v, y, mo, d, h, mi, s, us, texts: k


_PLANS = {}


def plan(f, time_mode):
    """f read once under the mode: its literal runs (str) and rules in order; whether a
    specifier makes every row NULL (only in time mode, where no rule can fail before it); and
    the strftime specifiers the rules read, without %Y and with it (from year 1000 up)."""
    parts, specs, null, text, i = [], [], False, '', 0
    while i < len(f):
        if f[i] != '%' or i + 1 == len(f):
            text += f[i]
            i += 1
            continue
        if text:
            parts.append(text)
            text = ''
        k = f[i + 1]
        i += 2
        r = rule(k, time_mode)
        if r is None:
            null = True
            break
        parts.append(r)
        if not time_mode and k in 'mdHjpySTrUY' and '%' + k not in specs:
            specs.append('%' + k)
    if text:
        parts.append(text)
    return parts, null, ([k for k in specs if k != '%Y'], specs)


def strftime_texts(value, specs):
    """{specifier: value.strftime(specifier)} by one strftime call. Exact: strftime replaces
    each conversion by characters that depend on the time and the locale alone and copies the
    other characters, so the joined call gives the single calls' texts joined by _SEP
    (datetime.strftime itself only rewrites %f, %z and %Z, none of them here)."""
    if not specs:
        return {}
    texts = value.strftime(_SEP.join(specs)).split(_SEP)
    assert len(texts) == len(specs), (value, specs, texts)
    return dict(zip(specs, texts))


def render(f, value, time_mode):
    """DATE_FORMAT (value a datetime) or TIME_FORMAT (value (neg, h, mi, s, us)) of value by
    f; None for a NULL row."""
    got = _PLANS.get((f, time_mode))
    if got is None:
        got = _PLANS[(f, time_mode)] = plan(f, time_mode)
    parts, null, specs = got
    if null:
        return None
    if time_mode:
        neg, h, mi, s, us = value
        y = mo = d = 0
        texts = None
    else:
        neg, v = False, value
        y, mo, d, h, mi, s, us = v.year, v.month, v.day, v.hour, v.minute, v.second, v.microsecond
        texts = strftime_texts(value, specs[y >= 1000])
    out = ''.join([p if p.__class__ is str else p(value, y, mo, d, h, mi, s, us, texts) for p in parts])
    return ('-' + out if neg else out) or None


_WIDTHS = {'d': 2, 'm': 2, 'Y': 4, 'H': 2, 'i': 2, 's': 2}
_DIGITS = {w: re.compile(r'\d{1,%d}' % w) for w in set(_WIDTHS.values())}
_SCANS = {}


def scan(text, f):
    """The fields (Y, m, d, H, i, s) that STR_TO_DATE reads from text by f, None where the text
    does not match f; kept per text and format, as every kind reads the same fields."""
    key = (text, f)
    if key not in _SCANS:
        _SCANS[key] = _scan(text, f)
    return _SCANS[key]


def _scan(text, f):
    fields = {'d': 0, 'm': 0, 'Y': 0, 'H': 0, 'i': 0, 's': 0}
    i = p = 0
    while p < len(f):
        while i < len(text) and text[i] == ' ':
            i += 1
        if i >= len(text):
            break
        if f[p] == ' ':
            p += 1
            continue
        if f[p] == '%':
            k = f[p + 1]
            m = _DIGITS[_WIDTHS[k]].match(text[i:i + _WIDTHS[k]])
            if not m:
                return None
            fields[k] = int(m.group())
            if k == 'Y' and len(m.group()) <= 2:  # a two-digit year: 70 to 99 in the 1900s
                fields[k] += 2000 if fields[k] < 70 else 1900
            i += len(m.group())
            p += 2
            continue
        if text[i] != f[p]:
            return None
        i += 1
        p += 1
    return tuple(fields[k] for k in 'YmdHis')


def parse(text, f, kind):
    """STR_TO_DATE of text by f (of %Y %m %d %H %i %s and literal text) into a packed 'date',
    'datetime' or 'time', -1 for NULL."""
    fields = scan(text, f)
    if fields is None:
        return -1
    y, mo, d, h, mi, s = fields
    if mo > 12 or d > 31 or h > 23 or mi > 59 or s > 59:
        return -1
    if kind == 'time':
        return pack_time(((d * 24 + h) * 60 + mi) * 60 + s)
    if 0 in (y, mo, d):
        return -1
    return pack_date(y, mo, d) if kind == 'date' else pack_datetime(y, mo, d, h, mi, s)
