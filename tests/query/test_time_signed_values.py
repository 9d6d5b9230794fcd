"""Date and time functions over stored TIME values of both signs and past 24 hours, over DATEs
and DATETIMEs at the calendar's ends, with NULL flags that change chunk by chunk, checked in
Python.

A host stores a TIME as a signed duration up to 838:59:59 either way; DuckDB's TIME is a time of
day, so Python's datetime is the reference: a TIME is placed on the date of cur_ts, the query's
start (2024-02-28 10:30), as the host does. The table tv holds id, a TIME tm (negative, past
24 h, fractions, the range's ends), a DATETIME ts and a DATE dt (years 1 and 9999, leap days of
2000 and 2024, February 28 of 1900), each NULL in some chunks and flagged so chunk by chunk.

Runs on one node of 1 and of 4 worker cores in tiles of 64 rows over chunks of 50, and on three
nodes. Every query must end with status OK and the model's rows. YEAR, MONTH and DAY of a TIME
are those of the date it falls on, as the host reads a TIME where a date is asked for.
"""

import datetime as dt
import random
import struct
import sys
import unittest

import expr_values as ev
import host_client as hc
import plan_image as pi
import query_fixture as qf
from expr_values import k_int, k_text, k_time
from plan_image import Enc, ECol, EConst, ENode

OID = 5571
ROWS_PER_CHUNK = 50
CHUNKS = 8
TILE_ROWS = 64
VB_SIZE = 8192
US = 10**6
MAX_TIME_US = (838 * 3600 + 59 * 60 + 59) * US
CUR = dt.datetime(2024, 2, 28, 10, 30)
CUR_PACKED = ev.pack_datetime(CUR.year, CUR.month, CUR.day, CUR.hour, CUR.minute)
YEAR, QUARTER, MONTH, WEEK, DAY, HOUR, MINUTE, SECOND, MICROSECOND = range(9)

DATE = Enc('date', 4, nulls=True)
DATETIME = Enc('date', 8, nulls=True)
TIME = Enc('date', 8, has_time=True, nulls=True)
K_CUR = EConst(struct.pack('<Q', CUR_PACKED), Enc('int', 8, signed=False))

COLUMNS = [
    ('id', hc.IntegerColumn(4), Enc('int', 4)),
    ('tm', qf.PerChunk(lambda n: ev.date_column(3, 8, n, null=-1)), TIME),
    ('ts', qf.PerChunk(lambda n: ev.date_column(1, 8, n, null=-1)), DATETIME),
    ('dt', qf.PerChunk(lambda n: ev.date_column(2, 4, n, null=-1)), DATE),
]
NAMES = [c[0] for c in COLUMNS]
COLID = {n: i + 1 for i, n in enumerate(NAMES)}
# Per chunk: whether the column holds NULLs there.
NULLS = {
    'tm': [True, False, True, False, False, True, True, False],
    'ts': [False, True, False, True, True, False, False, True],
    'dt': [True, True, False, False, True, False, True, False],
}


def col(name):
    return ECol(COLID[name], COLUMNS[COLID[name] - 1][2])


def ints(width):
    return Enc('int', width, nulls=True)


def context(word3):
    """The date context operand: cur_ts in words 0 to 2, the unit (or a cast's digits) in word 3."""
    return ev.date_context(CUR_PACKED, word3)


# ---- values ----

def signed_us(rng):
    """A TIME as signed microseconds: both signs, past 24 h, the range's ends, whole and
    fractional seconds."""
    r = rng.random()
    if r < 0.15:
        return rng.choice([MAX_TIME_US, -MAX_TIME_US, 24 * 3600 * US, -24 * 3600 * US, -US, US // 2, -(US // 2),
                           -(23 * 3600 + 59 * 60 + 59) * US - 999999, 12 * 3600 * US, -(10 * 3600 + 30 * 60) * US])
    mag = rng.randrange(1, MAX_TIME_US + 1) if r < 0.5 else rng.randrange(1, 48 * 3600 * US)
    if rng.random() < 0.4:
        mag -= mag % US
    return mag if rng.random() < 0.5 else -mag


def a_day(rng):
    if rng.random() < 0.3:
        return rng.choice([dt.date(1, 1, 1), dt.date(9999, 12, 31), dt.date(2000, 2, 29), dt.date(2024, 2, 29),
                           dt.date(1900, 2, 28), dt.date(1900, 3, 1), dt.date(1, 12, 31), dt.date(9999, 1, 31)])
    return dt.date(1, 1, 1) + dt.timedelta(days=rng.randrange(3652059))


def a_datetime(rng):
    d = a_day(rng)
    return dt.datetime(d.year, d.month, d.day, rng.randrange(24), rng.randrange(60), rng.randrange(60),
                       rng.choice([0, 999999, rng.randrange(US)]))


def pack_tm(us):
    a = abs(us)
    s = a // US
    v = ((s // 3600) << 12 | (s // 60 % 60) << 6 | s % 60) << 24 | a % US
    return -v if us < 0 else v


def pack_ts(t):
    return ev.pack_datetime(t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond)


def pack_dt(d):
    return ev.pack_date(d.year, d.month, d.day)


def make_rows():
    """Rows as dicts of Python values (tm as signed microseconds)."""
    rng = random.Random(5571)
    rows = []
    for c in range(CHUNKS):
        for i in range(ROWS_PER_CHUNK):
            row = {'id': len(rows)}
            for name, gen in (('tm', signed_us), ('ts', a_datetime), ('dt', a_day)):
                null = NULLS[name][c] and (i == 3 or rng.random() < 0.2)
                row[name] = None if null else gen(rng)
            rows.append(row)
    return rows


def stored(row):
    return (row['id'], None if row['tm'] is None else pack_tm(row['tm']),
            None if row['ts'] is None else pack_ts(row['ts']), None if row['dt'] is None else pack_dt(row['dt']))


# ---- the host's rules, modelled ----

def on_cur_date(us):
    """A TIME placed on cur_ts's date (a negative one before midnight)."""
    return dt.datetime.combine(CUR.date(), dt.time()) + dt.timedelta(microseconds=us)


def fields(us):
    a = abs(us)
    return a // US // 3600, a // US // 60 % 60, a // US % 60, a % US


def daynr(d):
    return d.toordinal() + 365


def time_moved(us, by):
    """A TIME moved by a time amount: a signed duration; NULL (0 stored) past 838:59:59."""
    total = us + by
    if abs(total) > MAX_TIME_US:
        return None
    return pack_tm(total)


def diff_seconds(a, b):
    """TIMESTAMPDIFF(SECOND, a, b): whole seconds toward zero."""
    d = b - a
    us = (d.days * 86400 + d.seconds) * US + d.microseconds
    return abs(us) // US * (1 if us >= 0 else -1)


def rounded_time(us, digits):
    """CAST(TIME AS TIME(digits)): the fraction rounded half away from zero."""
    unit = 10**(6 - digits)
    a = (abs(us) + unit // 2) // unit * unit
    if a > MAX_TIME_US:
        a = MAX_TIME_US
    return pack_tm(a if us >= 0 else -a)


def time_text(us):
    """TIME_FORMAT(tm, '%H:%i:%s.%f'): the sign, then the hours of the absolute value."""
    h, m, s, u = fields(us)
    return ('-' if us < 0 else '') + '%02d:%02d:%02d.%06d' % (h, m, s, u)


def on(*names):
    def wrap(f):
        return lambda row: None if any(row[n] is None for n in names) else f(*(row[n] for n in names))
    return wrap


# (what, tree, model of the row's value)
CASES = [
    ('HOUR of a TIME', ENode(ev.OPT_EXHR, [col('tm'), K_CUR], ints(4)), on('tm')(lambda t: fields(t)[0])),
    ('MINUTE of a TIME', ENode(ev.OPT_EXMIN, [col('tm'), K_CUR], ints(4)), on('tm')(lambda t: fields(t)[1])),
    ('SECOND of a TIME', ENode(ev.OPT_EXSEC, [col('tm'), K_CUR], ints(2)), on('tm')(lambda t: fields(t)[2])),
    ('MICROSECOND of a TIME', ENode(ev.OPT_EXUSEC, [col('tm'), K_CUR], ints(8)), on('tm')(lambda t: fields(t)[3])),
    ('date of a TIME', ENode(ev.OPT_EXDATE, [col('tm'), K_CUR], DATE),
     on('tm')(lambda t: pack_dt(on_cur_date(t).date()))),
    ('TO_DAYS of a TIME', ENode(ev.OPT_TO_DAYS, [col('tm'), K_CUR], ints(4)),
     on('tm')(lambda t: daynr(on_cur_date(t).date()))),
    # YEAR, MONTH and DAY of a TIME are those of the date it falls on (before, refused).
    ('YEAR of a TIME', ENode(ev.OPT_EXYR, [col('tm'), K_CUR], ints(2)), on('tm')(lambda t: on_cur_date(t).year)),
    ('MONTH of a TIME', ENode(ev.OPT_EXMO, [col('tm'), K_CUR], ints(1)), on('tm')(lambda t: on_cur_date(t).month)),
    ('DAY of a TIME', ENode(ev.OPT_EXDY, [col('tm'), K_CUR], ints(8)), on('tm')(lambda t: on_cur_date(t).day)),
    ('TIME as DATETIME', ENode(ev.OPT_CAST_AS_DATETIME, [col('tm'), context(6)], DATETIME),
     on('tm')(lambda t: pack_ts(on_cur_date(t)))),
    ('TIME as TIME(0)', ENode(ev.OPT_CAST_AS_TIME, [col('tm'), context(0)], TIME),
     on('tm')(lambda t: rounded_time(t, 0))),
    ('TIME as TIME(3)', ENode(ev.OPT_CAST_AS_TIME, [col('tm'), context(3)], TIME),
     on('tm')(lambda t: rounded_time(t, 3))),
    ('TIME plus 30 hours', ENode(ev.OPT_DATEADD, [col('tm'), k_int(30, 8), context(HOUR)], TIME),
     on('tm')(lambda t: time_moved(t, 30 * 3600 * US))),
    ('TIME minus 1500000 microseconds', ENode(ev.OPT_DATESUB, [col('tm'), k_int(1500000, 8), context(MICROSECOND)],
                                              TIME),
     on('tm')(lambda t: time_moved(t, -1500000))),
    ('TIMESTAMPDIFF seconds of TIME and DATETIME', ENode(ev.OPT_TIMESTAMPDIFF, [col('tm'), col('ts'), context(SECOND)],
                                                         ints(8)),
     on('tm', 'ts')(lambda t, s: diff_seconds(on_cur_date(t), s))),
    ('TIMESTAMPDIFF seconds of DATETIME and TIME', ENode(ev.OPT_TIMESTAMPDIFF, [col('ts'), col('tm'), context(SECOND)],
                                                         ints(8)),
     on('tm', 'ts')(lambda t, s: diff_seconds(s, on_cur_date(t)))),
    ('TIMESTAMPDIFF microseconds of two TIMEs', ENode(ev.OPT_TIMESTAMPDIFF, [col('tm'), k_time(-3600, -250000),
                                                                             context(MICROSECOND)], ints(8)),
     on('tm')(lambda t: -3600 * US - 250000 - t)),
    ('TIME_FORMAT of a TIME', ENode(ev.OPT_TIME_FMT, [col('tm'), k_text('%H:%i:%s.%f'), context(0)],
                                    Enc('var', maxw=24, nulls=True)),
     on('tm')(lambda t: time_text(t).encode())),
    ('TIME below 00:00:00', ENode(pi.OPT_CAST_INT, [ENode(pi.OPT_LT, [col('tm'), k_time(0)], Enc('bv', nulls=True))],
                                  ints(1)),
     on('tm')(lambda t: int(t < 0))),
    ('TIME above -10:30:00', ENode(pi.OPT_CAST_INT, [ENode(pi.OPT_GT, [col('tm'), k_time(-(10 * 3600 + 30 * 60))],
                                                           Enc('bv', nulls=True))], ints(1)),
     on('tm')(lambda t: int(t > -(10 * 3600 + 30 * 60) * US))),
]


class TimeSignedValuesTest(qf.ModelledExpressionCase):
    FIRST_QID = 9900
    MODEL = sys.modules[__name__]


if __name__ == '__main__':
    unittest.main()
