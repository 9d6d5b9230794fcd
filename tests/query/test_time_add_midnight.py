"""DATE_ADD and DATE_SUB of a TIME whose answer is 00:00:00.000000, beside answers at
838:59:59 and just past it, checked against a model on Python's datetime.timedelta.

The packed TIME 00:00:00 is 0, the value the additions once answered for a failure, so a TIME
moved exactly to midnight came back NULL. A host holds 00:00:00 like any other TIME: the row is
that value with its NULL bit clear. An 8-byte amount moves the TIME as a signed duration (NULL
past 838:59:59 either way and for a unit of months or years); a 4-byte amount moves it through
the DATETIME addition on cur_ts's date (2024-02-28) and keeps the time of day of the sum (NULL
only when the sum leaves the calendar).

The table tz holds id, a TIME tm of either sign, a time of day td (0 to 24 hours), an 8-byte
amount a8 and a 4-byte amount a4, made so that many rows land at 00:00:00 or at the ends of the
TIME range for some unit; each column is NULL in some chunks and flagged so chunk by chunk. Runs
on one node of 1 and of 4 worker cores in tiles of 64 rows over chunks of 50, and on three
nodes.
"""

import datetime as dt
import random
import sys
import unittest

import expr_values as ev
import host_client as hc
import query_fixture as qf
from expr_values import k_int, k_time
from plan_image import Enc, ECol, EConst, ENode

OID = 5598
ROWS_PER_CHUNK = 50
CHUNKS = 8
TILE_ROWS = 64
VB_SIZE = 8192
US = 10**6
MAX_TIME = dt.timedelta(hours=838, minutes=59, seconds=59)
DAY = dt.timedelta(days=1)
CUR = dt.datetime(2024, 2, 28, 10, 30)
CUR_PACKED = ev.pack_datetime(CUR.year, CUR.month, CUR.day, CUR.hour, CUR.minute)
YEAR, QUARTER, MONTH, WEEK, DAY_UNIT, HOUR, MINUTE, SECOND, MICROSECOND = range(9)
UNIT = {MICROSECOND: dt.timedelta(microseconds=1), SECOND: dt.timedelta(seconds=1),
        MINUTE: dt.timedelta(minutes=1), HOUR: dt.timedelta(hours=1), DAY_UNIT: DAY, WEEK: dt.timedelta(weeks=1)}
UNIT_NAME = {YEAR: 'YEAR', QUARTER: 'QUARTER', MONTH: 'MONTH', WEEK: 'WEEK', DAY_UNIT: 'DAY', HOUR: 'HOUR',
             MINUTE: 'MINUTE', SECOND: 'SECOND', MICROSECOND: 'MICROSECOND'}
# The library's calendar: day numbers (toordinal() + 365) 0 to that of 9999-12-31.
MAX_DAYNR = dt.date(9999, 12, 31).toordinal() + 365
INT4 = 2**31

TIME = Enc('date', 8, has_time=True, nulls=True)

COLUMNS = [
    ('id', hc.IntegerColumn(4), Enc('int', 4)),
    ('tm', qf.PerChunk(lambda n: ev.date_column(3, 8, n, null=-1)), TIME),
    ('td', qf.PerChunk(lambda n: ev.date_column(3, 8, n, null=-1)), TIME),
    ('a8', qf.PerChunk(lambda n: hc.IntegerColumn(8, nullable=n)), Enc('int', 8, nulls=True)),
    ('a4', qf.PerChunk(lambda n: hc.IntegerColumn(4, nullable=n)), Enc('int', 4, nulls=True)),
]
NAMES = [c[0] for c in COLUMNS]
COLID = {n: i + 1 for i, n in enumerate(NAMES)}
# Per chunk: whether the column holds NULLs there.
NULLS = {'tm': [True, False, False, True, False, True, False, False],
         'td': [False, True, False, False, True, False, True, False],
         'a8': [False, False, True, True, False, False, False, True],
         'a4': [True, False, False, False, False, True, True, False]}


def col(name):
    return ECol(COLID[name], COLUMNS[COLID[name] - 1][2])


def context(unit):
    """The date context operand: cur_ts in words 0 to 2, the unit in word 3."""
    return ev.date_context(CUR_PACKED, unit)


# ---- values: each row aimed at a target of one unit ----

TARGETS = [dt.timedelta(0)] * 4 + [MAX_TIME, -MAX_TIME, MAX_TIME + UNIT[MICROSECOND],
                                   -MAX_TIME - UNIT[MICROSECOND], MAX_TIME + UNIT[SECOND]]


def aimed_time(rng):
    """(tm, a8): tm + a8 units (or tm - a8 units) is a target, |tm| within the TIME range."""
    unit = rng.choice(list(UNIT))
    target = rng.choice(TARGETS)
    span = int(2 * MAX_TIME / UNIT[unit])
    while True:
        k = rng.randrange(-span, span + 1) if rng.random() < 0.8 else rng.choice([0, 1, -1])
        tm = target - k * UNIT[unit] if rng.random() < 0.5 else target + k * UNIT[unit]
        if abs(tm) <= MAX_TIME:
            break
    if rng.random() < 0.05:
        k = rng.choice([2**63 - 1, -2**63 + 1, 2**62])
    return tm, k


def aimed_time_of_day(rng):
    """(td, a4): the DATETIME addition of a4 units (either way) to td on cur_ts's date mostly
    ends at some midnight; now and then an amount that leaves the calendar or reaches year 0."""
    unit = rng.choice(list(UNIT))
    limit = min(INT4 - 1, int(3000 * 366 * DAY / UNIT[unit]))
    k = rng.randrange(-limit, limit + 1) if rng.random() < 0.8 else rng.choice([0, 1, -1])
    td = (-k * UNIT[unit]) % DAY if rng.random() < 0.5 else (k * UNIT[unit]) % DAY
    if rng.random() < 0.1:
        k = rng.choice([INT4 - 1, -INT4 + 1, -2024, -2025, 7975, 7976, 23999, -24287, 24000])
    return td, k


def make_rows():
    """Rows as dicts of Python values (the TIMEs as timedelta)."""
    rng = random.Random(5598)
    rows = []
    for c in range(CHUNKS):
        for i in range(ROWS_PER_CHUNK):
            row = {'id': len(rows)}
            row['tm'], row['a8'] = aimed_time(rng)
            row['td'], row['a4'] = aimed_time_of_day(rng)
            for name in ('tm', 'td', 'a8', 'a4'):
                if NULLS[name][c] and (i == 7 or rng.random() < 0.2):
                    row[name] = None
            rows.append(row)
    return rows


def us_of(t):
    return t // UNIT[MICROSECOND]


def pack_tm(t):
    us = us_of(t)
    a = abs(us)
    s = a // US
    v = ((s // 3600) << 12 | (s // 60 % 60) << 6 | s % 60) << 24 | a % US
    return -v if us < 0 else v


def stored(row):
    return (row['id'], None if row['tm'] is None else pack_tm(row['tm']),
            None if row['td'] is None else pack_tm(row['td']), row['a8'], row['a4'])


# ---- the host's rules, modelled ----

def negated(n):
    """DATE_SUB's 8-byte amount: negated in 64 bits (-2^63 stays itself)."""
    n = -n
    return n - 2**64 if n >= 2**63 else n


def time_moved(t, n, unit):
    """A TIME moved by n units as a signed duration: NULL for a non-zero amount of months or
    years and past 838:59:59 (a fraction beyond it too)."""
    if unit not in UNIT:
        return None if n != 0 else pack_tm(t)
    total = us_of(t) + n * us_of(UNIT[unit])   # whole integers: n may be near 2^63
    return None if abs(total) > us_of(MAX_TIME) else pack_tm(dt.timedelta(microseconds=total))


def day_moved(t, n, unit):
    """A time of day t on cur_ts's date moved by n units through the DATETIME addition: the
    time of day of the sum; NULL when the sum leaves day numbers 0 to 9999-12-31's (a day number
    below year 1 is the zero date, whose time of day still counts) or, by months and years,
    years 0 to 9999."""
    day = CUR.date()
    if unit == YEAR:
        return pack_tm(t) if abs(n) <= 10000 and 0 <= day.year + n <= 9999 else None
    if unit in (QUARTER, MONTH):
        period = day.year * 12 + day.month - 1 + n * (3 if unit == QUARTER else 1)
        return pack_tm(t) if 0 <= period < 120000 else None
    total = (day.toordinal() + 365) * us_of(DAY) + us_of(t) + n * us_of(UNIT[unit])
    days, rest = divmod(total, us_of(DAY))
    return pack_tm(dt.timedelta(microseconds=rest)) if 0 <= days <= MAX_DAYNR else None


def on(*names):
    def wrap(f):
        return lambda row: None if any(row[n] is None for n in names) else f(*(row[n] for n in names))
    return wrap


def add(value, amount, unit, sub):
    return ENode(ev.OPT_DATESUB if sub else ev.OPT_DATEADD, [value, amount, context(unit)], TIME)


# (what, tree, model of the row's value)
CASES = []
for unit in range(9):
    for sub in (False, True):
        sign = 'minus' if sub else 'plus'
        CASES.append((f'TIME {sign} 8-byte {UNIT_NAME[unit]}', add(col('tm'), col('a8'), unit, sub),
                      on('tm', 'a8')(lambda t, n, u=unit, s=sub: time_moved(t, negated(n) if s else n, u))))
        CASES.append((f'time of day {sign} 4-byte {UNIT_NAME[unit]}', add(col('td'), col('a4'), unit, sub),
                      on('td', 'a4')(lambda t, n, u=unit, s=sub: day_moved(t, -n if s else n, u))))
# Constants: a constant TIME by column amounts, a column by a constant amount, both constant.
CASES += [
    ('01:00:00 minus 8-byte HOUR', add(k_time(3600), col('a8'), HOUR, True),
     on('a8')(lambda n: time_moved(dt.timedelta(hours=1), negated(n), HOUR))),
    ('TIME minus 8-byte 3020399 SECOND', add(col('tm'), k_int(3020399, 8), SECOND, True),
     on('tm')(lambda t: time_moved(t, -3020399, SECOND))),
    ('-838:59:59 plus 8-byte 3020399 SECOND', add(k_time(-3020399), k_int(3020399, 8), SECOND, False),
     lambda row: pack_tm(dt.timedelta(0))),
    ('-00:00:00.000001 plus 8-byte MICROSECOND', add(k_time(0, -1), k_int(1, 8), MICROSECOND, False),
     lambda row: pack_tm(dt.timedelta(0))),
    ('23:00:00 plus 4-byte HOUR', add(k_time(23 * 3600), col('a4'), HOUR, False),
     on('a4')(lambda n: day_moved(dt.timedelta(hours=23), n, HOUR))),
    ('time of day plus 4-byte 1 WEEK', add(col('td'), k_int(1), WEEK, False),
     on('td')(lambda t: day_moved(t, 1, WEEK))),
    ('00:00:00 minus 4-byte 1 DAY', add(k_time(0), k_int(1), DAY_UNIT, True), lambda row: pack_tm(dt.timedelta(0))),
]


class TimeAddMidnightTest(qf.ModelledExpressionCase):
    FIRST_QID = 9960
    MODEL = sys.modules[__name__]


if __name__ == '__main__':
    unittest.main()
