"""DATE_FORMAT, TO_DAYS, WEEKDAY, DATE_ADD and CAST AS TIME over stored DATE and DATETIME values
with zero parts (month 0, day 0, year 0, the zero date 0000-00-00) beside ordinary dates at the
calendar's ends, with NULL flags that change chunk by chunk, checked in Python.

A host keeps a zero month or day where its rules allow it (a fuzzy cast of '2001-00-10' keeps
both parts), and its DATE_FORMAT renders such a value field by field: a month of 0 makes the day
of the year negative (January 1st is day 1, so 2001-00-10 is day -21), written with its sign and
filled with '0' to 3 characters before the sign, as every number is filled (day -4 is 0-4);
month names fail on month 0 and weekday names and numbers when year and month are both 0 (the
row is NULL). The other functions count by the same day numbers (a date of month 0 lies in the
year before, a day of 0 is the last of the month before); such a date AS TIME is its days of 24
hours. DuckDB has no such dates, so the day numbers are modelled from the host's calendar:
0001-01-01 is day 366, a date of year 0 and month 0 is day 0.

Runs on one node of 1 and of 4 worker cores in tiles of 64 rows over chunks of 50, and on three
nodes. Every query must end with status OK and the model's rows.
"""

import datetime
import random
import sys
import unittest

import expr_values as ev
import host_client as hc
import query_fixture as qf
from expr_values import k_int, k_text
from plan_image import Enc, ECol, EConst, ENode

OID = 5573
ROWS_PER_CHUNK = 50
CHUNKS = 6
TILE_ROWS = 64
VB_SIZE = 8192

DATE = Enc('date', 4, nulls=True)
DATETIME = Enc('date', 8, nulls=True)

COLUMNS = [
    ('id', hc.IntegerColumn(4), Enc('int', 4)),
    ('dt', qf.PerChunk(lambda n: ev.date_column(2, 4, n, null=-1)), DATE),
    ('ts', qf.PerChunk(lambda n: ev.date_column(1, 8, n, null=-1)), DATETIME),
]
NAMES = [c[0] for c in COLUMNS]
COLID = {n: i + 1 for i, n in enumerate(NAMES)}
NULLS = {
    'dt': [True, False, True, False, True, False],
    'ts': [False, True, True, False, False, True],
}
MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October',
          'November', 'December']
DAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday']
SPECIAL = [(2001, 0, 10), (2000, 0, 27), (2001, 0, 31), (5, 0, 0), (2001, 5, 0), (0, 0, 0), (0, 0, 5), (0, 1, 1),
           (0, 3, 1), (1, 1, 1), (9999, 12, 31), (2024, 2, 29), (9999, 0, 1), (1, 0, 1)]


def col(name):
    return ECol(COLID[name], COLUMNS[COLID[name] - 1][2])


def context(word3):
    """The date context operand: cur_ts (2024-02-28 10:30) in words 0 to 2, word 3 unused here."""
    return ev.date_context(ev.pack_datetime(2024, 2, 28, 10, 30), word3)


def text(maxw):
    return Enc('var', maxw=maxw, nulls=True)


def tdiv(a, b):
    """C's integer division, toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def daynr(y, m, d):
    """The host's day number of any year, month and day fields (months and days of 0 too)."""
    if y == 0 and m == 0:
        return 0
    delsum = 365 * y + 31 * (m - 1) + d
    if m <= 2:
        y -= 1
    else:
        delsum -= tdiv(4 * m + 23, 10)
    return delsum + tdiv(y, 4) - tdiv((tdiv(y, 100) + 1) * 3, 4)


def render(f, y, m, d, h=0, mi=0, s=0, us=0):
    """DATE_FORMAT of the fields by the specifiers used here; None when the row fails."""
    out, i = '', 0
    while i < len(f):
        c = f[i]
        if c != '%' or i + 1 == len(f):
            out += c
            i += 1
            continue
        c = f[i + 1]
        i += 2
        if c == 'j':
            # Filled with '0' to 3 characters, a minus sign counted and the fill before it.
            out += str(daynr(y, m, d) - daynr(y, 1, 1) + 1).rjust(3, '0')
        elif c in 'Mb':
            if m == 0:
                return None
            out += MONTHS[m - 1] if c == 'M' else MONTHS[m - 1][:3]
        elif c in 'Waw':
            if y == 0 and m == 0:
                return None
            n = daynr(y, m, d)
            out += DAYS[(n + 5) % 7] if c == 'W' else DAYS[(n + 5) % 7][:3] if c == 'a' else str((n + 6) % 7)
        else:
            out += {'Y': '%04d' % y, 'm': '%02d' % m, 'd': '%02d' % d, 'e': str(d), 'c': str(m), 'H': '%02d' % h,
                    'i': '%02d' % mi, 's': '%02d' % s, 'f': '%06d' % us}[c]
    return out


def a_date(rng):
    if rng.random() < 0.5:
        return rng.choice(SPECIAL)
    # Any year, any month from 0, any day from 0 that the month may hold.
    y, m = rng.randrange(10000), rng.randrange(13)
    return y, m, rng.randrange(29 if m else 32)


def a_datetime(rng):
    y, m, d = a_date(rng)
    return y, m, d, rng.randrange(24), rng.randrange(60), rng.randrange(60), rng.choice([0, 999999,
                                                                                         rng.randrange(10**6)])


def make_rows():
    rng = random.Random(5573)
    rows = []
    for c in range(CHUNKS):
        for i in range(ROWS_PER_CHUNK):
            row = {'id': len(rows)}
            for name, gen in (('dt', a_date), ('ts', a_datetime)):
                null = NULLS[name][c] and (i == 7 or rng.random() < 0.2)
                row[name] = None if null else gen(rng)
            rows.append(row)
    return rows


def stored(row):
    return (row['id'], None if row['dt'] is None else ev.pack_date(*row['dt']),
            None if row['ts'] is None else ev.pack_datetime(*row['ts']))


def on(name, f):
    def model(row):
        if row[name] is None:
            return None
        v = render(f, *row[name])
        return None if v is None else v.encode()
    return model


def fmt(name, f, maxw):
    return ENode(ev.OPT_DATE_FMT, [col(name), k_text(f), context(0)], text(maxw))


def day_after(y, m, d):
    """DATE_ADD of one day: the day number's successor; NULL (0) before 0001-01-01 or past
    9999-12-31."""
    n = daynr(y, m, d) + 1
    if not 366 <= n <= daynr(9999, 12, 31):
        return None
    x = date_of(n)
    return ev.pack_date(x.year, x.month, x.day)


def date_of(n):
    return datetime.date.fromordinal(n - 365)


def as_time(y, m, d):
    """CAST(DATE AS TIME): 00:00:00, or d times 24 hours for a date of month 0."""
    return 0 if m else (d * 24) << 36


def on_value(name, f):
    return lambda row: None if row[name] is None else f(*row[name][:3])


DATE_FORMATS = ['%j', '%Y-%m-%d %j %e/%c', '%W %a %w', '%M %b %j']
DATETIME_FORMATS = ['%j %H:%i:%s.%f', '%Y-%m-%d %j %W']
YEAR, QUARTER, MONTH, WEEK, DAY = range(5)
CASES = ([('DATE_FORMAT of a DATE by ' + f, fmt('dt', f, 40), on('dt', f)) for f in DATE_FORMATS] +
         [('DATE_FORMAT of a DATETIME by ' + f, fmt('ts', f, 48), on('ts', f)) for f in DATETIME_FORMATS] + [
    ('TO_DAYS of a DATE', ENode(ev.OPT_TO_DAYS, [col('dt')], Enc('int', 4, nulls=True)), on_value('dt', daynr)),
    ('TO_DAYS of a DATETIME', ENode(ev.OPT_TO_DAYS, [col('ts')], Enc('int', 4, nulls=True)), on_value('ts', daynr)),
    ('WEEKDAY of a DATE', ENode(ev.OPT_EXWEEKDAY, [col('dt'), k_int(0)], Enc('int', 4, nulls=True)),
     on_value('dt', lambda y, m, d: (daynr(y, m, d) + 5) % 7)),
    ('DATE plus a day', ENode(ev.OPT_DATEADD, [col('dt'), k_int(1), context(DAY)], DATE), on_value('dt', day_after)),
    ('DATE as TIME', ENode(ev.OPT_CAST_AS_TIME, [col('dt'), context(6)], Enc('date', 8, has_time=True, nulls=True)),
     on_value('dt', as_time)),
])


class DateZeroPartsTest(qf.ModelledExpressionCase):
    FIRST_QID = 9950
    MODEL = sys.modules[__name__]


if __name__ == '__main__':
    unittest.main()
