"""CAST AS TIME of TIME columns and of texts whose answer lies a microsecond from 00:00:00 on
either side, checked in Python.

The packed TIME -00:00:00.000001 is -1, the same bits that stand for NULL in a packed column and
that a failed conversion answers. A host's TIME(6) holds that value like any other, so a cast
that gives it is that value with its NULL bit clear: before, both casts (a TIME column's, at 6
digits, and a text's, whose seventh digit may round into it) answered NULL. A text that is no
TIME, a NULL text and a DATETIME whose rounding carries past 9999-12-31 stay NULL.

The table tc holds id, a TIME tm (values around 00:00:00 of both signs, and others), a DATETIME
ts and a text tx, their NULL rows holding -1 or 0 and flagged chunk by chunk. Runs on one node
of 1 and of 4 worker cores in tiles of 64 rows over chunks of 50, and on three nodes.
"""

import datetime as dt
import random
import sys
import unittest

import expr_values as ev
import host_client as hc
import query_fixture as qf
from plan_image import Enc, ECol, EConst, ENode

OID = 5597
ROWS_PER_CHUNK = 50
CHUNKS = 6
TILE_ROWS = 64
VB_SIZE = 8192
US = 10**6
MAX_TIME_US = (838 * 3600 + 59 * 60 + 59) * US
CUR_PACKED = ev.pack_datetime(2024, 2, 28, 10, 30)
TRUNCATE = 0x80

TIME = Enc('date', 8, has_time=True, nulls=True)
DATETIME = Enc('date', 8, nulls=True)
NEAR_ZERO = [-1, 1, 0, -2, -999999, -US, -US - 1, 999999]
TEXTS = ['-00:00:00.000001', '-0:0:0.0000009', '-00:00:00.0000005', '-00:00:00.0000004', '00:00:00.0000005',
         '-00:00:00.00000149', '-00:00:01', '12:34:56.7890126', '-838:59:59', '839:00:00', 'hello', '', '-', '1 10:00:00']
DATETIMES = [dt.datetime(9999, 12, 31, 23, 59, 59, 999999), dt.datetime(2024, 2, 28, 23, 59, 59, 999995),
             dt.datetime(1, 1, 1), dt.datetime(2000, 2, 29, 12, 0, 0, 4)]

COLUMNS = [
    ('id', hc.IntegerColumn(4), Enc('int', 4)),
    ('tm', qf.PerChunk(lambda n: ev.date_column(3, 8, n, null=-1)), TIME),
    ('ts', qf.PerChunk(lambda n: ev.date_column(1, 8, n, null=0)), DATETIME),
    ('tx', hc.VarcharColumn(24, nullable=True), Enc('var', maxw=24, nulls=True)),
]
NAMES = [c[0] for c in COLUMNS]
COLID = {n: i + 1 for i, n in enumerate(NAMES)}
# Per chunk: whether the column holds NULLs there.
NULLS = {'tm': [True, False, False, True, False, True], 'ts': [False, True, False, True, True, False],
         'tx': [True, True, False, False, True, False]}


def col(name):
    return ECol(COLID[name], COLUMNS[COLID[name] - 1][2])


def context(word3):
    """The date context operand: cur_ts in words 0 to 2, the digits and truncation in word 3."""
    return ev.date_context(CUR_PACKED, word3)


def a_time(rng):
    if rng.random() < 0.6:
        return rng.choice(NEAR_ZERO)
    mag = rng.randrange(MAX_TIME_US + 1)
    return mag if rng.random() < 0.5 else -mag


GENS = {'tm': a_time, 'ts': lambda rng: rng.choice(DATETIMES), 'tx': lambda rng: rng.choice(TEXTS)}


def make_rows():
    rng = random.Random(5597)
    rows = []
    for c in range(CHUNKS):
        for i in range(ROWS_PER_CHUNK):
            row = {'id': len(rows)}
            for name, gen in GENS.items():
                row[name] = None if NULLS[name][c] and (i == 5 or rng.random() < 0.2) else gen(rng)
            rows.append(row)
    return rows


def pack_tm(us):
    a = abs(us)
    s = a // US
    v = ((s // 3600) << 12 | (s // 60 % 60) << 6 | s % 60) << 24 | a % US
    return -v if us < 0 else v


def pack_ts(t):
    return ev.pack_datetime(t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond)


def stored(row):
    return (row['id'], None if row['tm'] is None else pack_tm(row['tm']),
            None if row['ts'] is None else pack_ts(row['ts']), row['tx'])


# ---- the host's rules, modelled ----

def time_cast(us, digits, truncate):
    """CAST(TIME AS TIME(digits)): the fraction rounded half away from zero, or truncated; past
    838:59:59 it stays there."""
    unit = 10**(6 - digits)
    a = abs(us)
    a = a - a % unit if truncate else (a + unit // 2) // unit * unit
    return pack_tm(min(a, MAX_TIME_US) if us >= 0 else -min(a, MAX_TIME_US))


def text_time(s, truncate):
    """CAST(text AS TIME) of the table's texts: [-][D ]H:M:S[.fraction], a seventh fractional
    digit rounding the sixth half up unless truncated, 838:59:59 at most; NULL for no TIME."""
    neg, body = s.startswith('-'), s.lstrip('-')
    days, _, clock = body.rpartition(' ')
    parts = clock.split(':')
    if len(parts) != 3 or not all(p.replace('.', '', 1).isdigit() for p in parts):
        return None
    sec, _, frac = parts[2].partition('.')
    us = int(frac[:6].ljust(6, '0')) if frac else 0
    if len(frac) > 6 and not truncate and frac[6] >= '5':
        us += 1
    total = ((int(days or 0) * 24 + int(parts[0])) * 3600 + int(parts[1]) * 60 + int(sec)) * US + us
    total = min(total, MAX_TIME_US)
    return pack_tm(-total if neg else total)


def datetime_cast(t, digits):
    """CAST(DATETIME AS DATETIME(digits)): rounded half up; NULL when it carries past 9999."""
    unit = 10**(6 - digits)
    try:
        return pack_ts(t.replace(microsecond=0) + dt.timedelta(microseconds=(t.microsecond + unit // 2) // unit * unit))
    except OverflowError:
        return None


def on(name):
    def wrap(f):
        return lambda row: None if row[name] is None else f(row[name])
    return wrap


# (what, tree, model of the row's value)
CASES = [(f'TIME as TIME({d}){" truncated" if tr else ""}',
          ENode(ev.OPT_CAST_AS_TIME, [col('tm'), context(d | tr)], TIME),
          on('tm')(lambda t, d=d, tr=tr: time_cast(t, d, tr)))
         for d, tr in ((6, 0), (6, TRUNCATE), (5, 0), (0, 0), (0, TRUNCATE))]
CASES += [(f'text as TIME{" truncated" if tr else ""}', ENode(ev.OPT_CAST_AS_TIME, [col('tx'), context(6 | tr)], TIME),
           on('tx')(lambda s, tr=tr: text_time(s, tr)))
          for tr in (0, TRUNCATE)]
CASES += [(f'DATETIME as DATETIME({d})', ENode(ev.OPT_CAST_AS_DATETIME, [col('ts'), context(d)], DATETIME),
           on('ts')(lambda t, d=d: datetime_cast(t, d)))
          for d in (6, 5, 0)]


class TimeCastsNearZeroTest(qf.ModelledExpressionCase):
    FIRST_QID = 9950
    MODEL = sys.modules[__name__]


if __name__ == '__main__':
    unittest.main()
