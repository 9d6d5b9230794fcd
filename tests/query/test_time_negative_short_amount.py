"""DATE_ADD and DATE_SUB of TIMEs of either sign by a 4-byte amount, checked against a model on
Python's datetime.timedelta.

A 4-byte amount moves a non-negative TIME through the DATETIME addition on cur_ts's date
(2024-02-28) and keeps the time of day of the sum. The DATETIME addition knows no negative time
of day: a negative TIME moved through it lost its sign (-01:00:00 plus 0 hours gave 01:00:00).
A negative TIME moves as the signed duration it is, as it does by an 8-byte amount: NULL past
838:59:59.

The table tn holds id, a TIME tm (negative ones above -32 hours, non-negative ones below 24 hours,
both signs' ends among them) and a 4-byte amount a4 of either sign, each NULL in some chunks and
flagged so chunk by chunk. Runs on one node of 1 and of 4 worker cores in tiles of 64 rows over
chunks of 50, and on three nodes.
"""

import datetime as dt
import random
import sys
import unittest

import expr_values as ev
import host_client as hc
import query_fixture as qf
from expr_values import k_int
from plan_image import Enc, ECol, EConst, ENode

OID = 5611
ROWS_PER_CHUNK = 50
CHUNKS = 6
TILE_ROWS = 64
VB_SIZE = 8192
US = 10**6
DAY_US = 24 * 3600 * US
MAX_TIME_US = (838 * 3600 + 59 * 60 + 59) * US
CUR = dt.datetime(2024, 2, 28, 10, 30)
CUR_PACKED = ev.pack_datetime(CUR.year, CUR.month, CUR.day, CUR.hour, CUR.minute)
DAY, HOUR, MINUTE, SECOND, MICROSECOND = 4, 5, 6, 7, 8
UNIT_US = {DAY: DAY_US, HOUR: 3600 * US, MINUTE: 60 * US, SECOND: US, MICROSECOND: 1}

TIME = Enc('date', 8, has_time=True, nulls=True)
COLUMNS = [
    ('id', hc.IntegerColumn(4), Enc('int', 4)),
    ('tm', qf.PerChunk(lambda n: ev.date_column(3, 8, n, null=-1)), TIME),
    ('a4', qf.PerChunk(lambda n: hc.IntegerColumn(4, nullable=n)), Enc('int', 4, nulls=True)),
]
NAMES = [c[0] for c in COLUMNS]
COLID = {n: i + 1 for i, n in enumerate(NAMES)}
NULLS = {'tm': [True, False, False, True, False, False], 'a4': [False, True, False, False, True, False]}


def col(name):
    return ECol(COLID[name], COLUMNS[COLID[name] - 1][2])


def context(unit):
    """The date context operand: cur_ts in words 0 to 2, the unit in word 3."""
    return ev.date_context(CUR_PACKED, unit)


def a_time(rng):
    """Signed microseconds: negative above -32 h, non-negative below 24 h."""
    if rng.random() < 0.15:
        return rng.choice([-US, -3600 * US, -(32 * 3600 * US - 1), -DAY_US, 0, DAY_US - 1, -1])
    if rng.random() < 0.5:
        return -rng.randrange(1, 32 * 3600 * US)
    return rng.randrange(DAY_US)


def make_rows():
    rng = random.Random(5611)
    rows = []
    for c in range(CHUNKS):
        for i in range(ROWS_PER_CHUNK):
            row = {'id': len(rows), 'tm': a_time(rng),
                   'a4': rng.choice([0, 1, -1, 2, -3, 30, -30]) if rng.random() < 0.5 else rng.randrange(-5000, 5001)}
            for name in ('tm', 'a4'):
                if NULLS[name][c] and (i == 5 or rng.random() < 0.2):
                    row[name] = None
            rows.append(row)
    return rows


def pack_tm(us):
    a = abs(us)
    s = a // US
    v = ((s // 3600) << 12 | (s // 60 % 60) << 6 | s % 60) << 24 | a % US
    return -v if us < 0 else v


def stored(row):
    return (row['id'], None if row['tm'] is None else pack_tm(row['tm']), row['a4'])


def moved(us, n, unit):
    """A non-negative TIME: the time of day of the sum on cur_ts's date; a negative one: the
    signed duration, NULL past 838:59:59."""
    if us is None or n is None:
        return None
    total = us + n * UNIT_US[unit]
    if us >= 0:
        return pack_tm(total % DAY_US)
    return None if abs(total) > MAX_TIME_US else pack_tm(total)


def on_a4(unit, sign=1):
    return lambda row: moved(row['tm'], None if row['a4'] is None else sign * row['a4'], unit)


CASES = [
    ('TIME plus 0 hours (4-byte)', ENode(ev.OPT_DATEADD, [col('tm'), k_int(0, 4), context(HOUR)], TIME),
     lambda row: moved(row['tm'], 0, HOUR)),
    ('TIME plus a4 hours', ENode(ev.OPT_DATEADD, [col('tm'), col('a4'), context(HOUR)], TIME), on_a4(HOUR)),
    ('TIME minus a4 minutes', ENode(ev.OPT_DATESUB, [col('tm'), col('a4'), context(MINUTE)], TIME),
     on_a4(MINUTE, -1)),
    ('TIME plus a4 days', ENode(ev.OPT_DATEADD, [col('tm'), col('a4'), context(DAY)], TIME), on_a4(DAY)),
    ('TIME plus a4 microseconds', ENode(ev.OPT_DATEADD, [col('tm'), col('a4'), context(MICROSECOND)], TIME),
     on_a4(MICROSECOND)),
]


class TimeNegativeShortAmountTest(qf.ModelledExpressionCase):
    FIRST_QID = 9950
    MODEL = sys.modules[__name__]


if __name__ == '__main__':
    unittest.main()
