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


def sunday_weeks(d):
    """(year, week) counted from the year's first Sunday; earlier days in the previous year."""
    for y in (d.year, d.year - 1):
        first = dt.date(y, 1, 1)
        first += dt.timedelta(days=(6 - first.weekday()) % 7)
        if d >= first:
            return y, (d - first).days // 7 + 1
    raise AssertionError(d)


def monday_four_day_week(d):
    start = dt.date.fromisocalendar(d.year, 1, 1)
    return 0 if d < start else (d - start).days // 7 + 1


def render(f, value, time_mode):
    """DATE_FORMAT (value a datetime) or TIME_FORMAT (value (neg, h, mi, s, us)) of value by
    f; None for a NULL row."""
    if time_mode:
        neg, h, mi, s, us = value
        y = mo = d = 0
    else:
        neg, v = False, value
        y, mo, d, h, mi, s, us = v.year, v.month, v.day, v.hour, v.minute, v.second, v.microsecond
    out = '-' if neg else ''
    i = 0
    while i < len(f):
        if f[i] != '%' or i + 1 == len(f):
            out += f[i]
            i += 1
            continue
        k = f[i + 1]
        i += 2
        if time_mode and k in 'MbWawDjUuVvXx':
            return None
        if not time_mode and k in 'mdHjpyST':
            out += value.strftime('%' + k)
        elif k == 'Y':
            out += value.strftime('%Y') if not time_mode and y >= 1000 else '%04d' % y
        elif k == 'r' and not time_mode:
            out += value.strftime('%r')
        elif k in 'md':
            out += '%02d' % (mo if k == 'm' else d)
        elif k == 'H':
            out += '%02d' % h
        elif k == 'y':
            out += '%02d' % (y % 100)
        elif k in 'ST':
            out += '%02d' % s if k == 'S' else '%02d:%02d:%02d' % (h, mi, s)
        elif k == 'r':
            out += '%02d:%02d:%02d %s' % ((h % 24 + 11) % 12 + 1, mi, s, 'AM' if h % 24 < 12 else 'PM')
        elif k == 'p':
            out += 'AM' if h % 24 < 12 else 'PM'
        elif k == 'c':
            out += str(mo)
        elif k == 'e':
            out += str(d)
        elif k == 'k':
            out += str(h)
        elif k == 'l':
            out += str((h % 24 + 11) % 12 + 1)
        elif k in 'hI':
            out += '%02d' % ((h % 24 + 11) % 12 + 1)
        elif k == 'i':
            out += '%02d' % mi
        elif k == 's':
            out += '%02d' % s
        elif k == 'f':
            out += '%06d' % us
        elif k in 'Mb':
            out += MONTHS[mo - 1] if k == 'M' else MONTHS[mo - 1][:3]
        elif k in 'Wa':
            out += DAYS[value.weekday()] if k == 'W' else DAYS[value.weekday()][:3]
        elif k == 'w':
            out += str((value.weekday() + 1) % 7)
        elif k == 'D':
            out += '%d%s' % (d, suffix(d))
        elif k == 'j':
            out += '%03d' % value.timetuple().tm_yday
        elif k == 'U':
            out += value.strftime('%U')
        elif k == 'u':
            out += '%02d' % monday_four_day_week(value.date())
        elif k in 'VX':
            wy, wk = sunday_weeks(value.date())
            out += '%02d' % wk if k == 'V' else '%04d' % wy
        elif k in 'vx':
            iy, iw, _ = value.isocalendar()
            out += '%02d' % iw if k == 'v' else '%04d' % iy
        else:
            out += k
    return out or None


def parse(text, f, kind):
    """STR_TO_DATE of text by f (of %Y %m %d %H %i %s and literal text) into a packed 'date',
    'datetime' or 'time', -1 for NULL."""
    fields = {'d': 0, 'm': 0, 'Y': 0, 'H': 0, 'i': 0, 's': 0}
    widths = {'d': 2, 'm': 2, 'Y': 4, 'H': 2, 'i': 2, 's': 2}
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
            m = re.match(r'\d{1,%d}' % widths[k], text[i:i + widths[k]])
            if not m:
                return -1
            fields[k] = int(m.group())
            if k == 'Y' and len(m.group()) <= 2:  # a two-digit year: 70 to 99 in the 1900s
                fields[k] += 2000 if fields[k] < 70 else 1900
            i += len(m.group())
            p += 2
            continue
        if text[i] != f[p]:
            return -1
        i += 1
        p += 1
    y, mo, d, h, mi, s = (fields[k] for k in 'YmdHis')
    if mo > 12 or d > 31 or h > 23 or mi > 59 or s > 59:
        return -1
    if kind == 'time':
        return pack_time(((d * 24 + h) * 60 + mi) * 60 + s)
    if 0 in (y, mo, d):
        return -1
    return pack_date(y, mo, d) if kind == 'date' else pack_datetime(y, mo, d, h, mi, s)
