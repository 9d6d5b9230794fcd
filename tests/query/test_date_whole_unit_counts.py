"""Decimals where the date operations count whole units, on a node of one core and one of four:
DATE_ADD and DATE_SUB amounts and WEEK modes given as decimals, and extractions, WEEK and
TIMESTAMPDIFF into decimal results.

The kernels take the amount or the mode as the stored number, a count of whole units. A decimal
at exponent 0 is such a count and is answered; one with a fraction or a positive exponent is
not: the amount 2.00 (stored 200 at exponent -2) moved a date by 200 days, and the mode 1.0
(stored 10) gave mode 2's weeks, each with status OK. A plan rounds such a value first, so the
node refuses it at set-up with a log line, and goes on answering the valid plans beside it.
The whole numbers the extractions, WEEK and TIMESTAMPDIFF give go into a decimal result at its
exponent: YEAR into a DECIMAL(10,2) gave 20.24 for 2024. A number cast AS DATETIME or AS TIME
has no packed date for the casts to read (the integer 20240228 AS DATETIME was NULL, a decimal a
date of its stored bits): it is refused too.

The table holds a DATE dt, a DATETIME ts and two decimal amounts, c at exponent 0 and f at
exponent -2, each column NULL in some rows; the answers are checked in Python's datetime.
"""

import datetime as dt
import random
import struct
import unittest

import expr_values as ev
import host_client as hc
import query_fixture as qf
from expr_values import k_dsb, k_time
from plan_image import Enc, ECol, EConst, ENode

OID = 5716
ROWS = 600
ROWS_PER_CHUNK = 100
VB_SIZE = 8192
TILE_ROWS = 64
CUR_PACKED = ev.pack_datetime(2024, 2, 28, 10, 30)
DAY, HOUR, SECOND = 4, 5, 7

DATE = Enc('date', 4, nulls=True)
DATETIME = Enc('date', 8, nulls=True)
TIME = Enc('date', 8, has_time=True, nulls=True)
INT4 = Enc('int', 4, nulls=True)
SPECS = [
    ('id', hc.IntegerColumn(4), Enc('int', 4)),
    ('dt', ev.date_column(2, 4, True, null=-1), DATE),
    ('ts', ev.date_column(1, 8, True, null=-1), DATETIME),
    ('c', hc.DecimalColumn(8, exp=0), Enc('dsb', 8, exp=0, nulls=True)),
    ('f', hc.DecimalColumn(8, exp=-2), Enc('dsb', 8, exp=-2, nulls=True)),
]
COL = {name: ECol(i + 1, enc) for i, (name, _, enc) in enumerate(SPECS)}


def context(unit):
    return ev.date_context(CUR_PACKED, unit)


def add(op, value, amount, unit, enc):
    return ENode(op, [value, amount, context(unit)], enc)


def make_rows():
    rng = random.Random(5716)
    rows = []
    for i in range(ROWS):
        d = dt.date(1990, 1, 1) + dt.timedelta(days=rng.randrange(15000))
        e = d + dt.timedelta(days=rng.randrange(-40, 40))
        t = dt.datetime(e.year, e.month, e.day, rng.randrange(24), rng.randrange(60), rng.randrange(60))
        row = {'id': i, 'dt': d, 'ts': t, 'c': rng.randrange(-1000, 1000),
               'f': ev.D(rng.randrange(-100000, 100000)) / 100}
        for name in ('dt', 'ts', 'c', 'f'):
            if rng.random() < 0.1:
                row[name] = None
        rows.append(row)
    return rows


def stored(row):
    d, t = row['dt'], row['ts']
    return (row['id'], None if d is None else ev.pack_date(d.year, d.month, d.day),
            None if t is None else ev.pack_datetime(t.year, t.month, t.day, t.hour, t.minute, t.second),
            row['c'], row['f'])


def packed_date(d):
    return ev.pack_date(d.year, d.month, d.day)


def packed_datetime(t):
    return ev.pack_datetime(t.year, t.month, t.day, t.hour, t.minute, t.second)


def on(*names):
    def wrap(f):
        return lambda row: None if any(row[n] is None for n in names) else f(*(row[n] for n in names))
    return wrap


K_CUR = EConst(struct.pack('<Q', CUR_PACKED), Enc('int', 8, signed=False))


def whole_days(delta):
    """The whole days of a duration, cut toward zero."""
    days = abs(delta) // dt.timedelta(days=1)
    return -days if delta < dt.timedelta(0) else days


def dec(width, exp):
    return Enc('dsb', width, exp=exp, nulls=True)


# (what, tree, model of a row): answered.
ANSWERED = [
    ('YEAR into a decimal at exponent -2', ENode(ev.OPT_EXYR, [COL['dt']], dec(8, -2)), on('dt')(lambda d: d.year)),
    ('DAY into a decimal at exponent 0', ENode(ev.OPT_EXDY, [COL['ts']], dec(4, 0)), on('ts')(lambda t: t.day)),
    ('TIMESTAMPDIFF in days into a decimal at exponent -1',
     ENode(ev.OPT_TIMESTAMPDIFF, [COL['dt'], COL['ts'], context(DAY)], dec(8, -1)),
     on('dt', 'ts')(lambda d, t: whole_days(t - dt.datetime(d.year, d.month, d.day)))),
    ('WEEK in mode 3 into a decimal at exponent -1', ENode(ev.OPT_EXWEEK, [COL['dt'], ev.k_int(3)], dec(4, -1)),
     on('dt')(lambda d: d.isocalendar()[1])),
    ('HOUR of a TIME into a decimal at exponent -2', ENode(ev.OPT_EXHR, [k_time(30 * 3600 + 5), K_CUR], dec(8, -2)),
     lambda row: 30),
    ('DATE plus a whole decimal of days', add(ev.OPT_DATEADD, COL['dt'], COL['c'], DAY, DATE),
     on('dt', 'c')(lambda d, n: packed_date(d + dt.timedelta(days=n)))),
    ('DATETIME minus a whole decimal of hours', add(ev.OPT_DATESUB, COL['ts'], COL['c'], HOUR, DATETIME),
     on('ts', 'c')(lambda t, n: packed_datetime(t - dt.timedelta(hours=n)))),
    ('WEEK in the whole decimal mode 3', ENode(ev.OPT_EXWEEK, [COL['dt'], k_dsb(3, 8, exp=0)], INT4),
     on('dt')(lambda d: d.isocalendar()[1])),
]
WHOLE = 'where the operation counts whole units'
NOT_READ = "which the operation's kernels do not read there"
# (what, tree, the reason logged): refused.
REFUSED = [
    ('DATE plus a decimal column of days with a fraction', add(ev.OPT_DATEADD, COL['dt'], COL['f'], DAY, DATE),
     WHOLE),
    ('DATETIME minus a decimal column of seconds', add(ev.OPT_DATESUB, COL['ts'], COL['f'], SECOND, DATETIME),
     WHOLE),
    ('DATETIME plus the 4-byte constant 1.5 hours', add(ev.OPT_DATEADD, COL['ts'], k_dsb(15, 4, exp=-1), HOUR,
                                                        DATETIME), WHOLE),
    ('DATETIME plus a constant at exponent 1', add(ev.OPT_DATEADD, COL['ts'], k_dsb(1, 8, exp=1), DAY, DATETIME),
     WHOLE),
    ('TIME plus a decimal column of seconds', add(ev.OPT_DATEADD, k_time(3600), COL['f'], SECOND, TIME), WHOLE),
    ('WEEK in the mode 1.0', ENode(ev.OPT_EXWEEK, [COL['dt'], k_dsb(10, 8, exp=-1)], INT4), WHOLE),
    ('WEEKDAY in the mode 0.0', ENode(ev.OPT_EXWEEKDAY, [COL['ts'], k_dsb(0, 8, exp=-1)], INT4), WHOLE),
    ('the integer 20240228 AS DATETIME',
     ENode(ev.OPT_CAST_AS_DATETIME, [ev.k_int(20240228, 8), context(0)], DATETIME), NOT_READ),
    ('a decimal column AS TIME', ENode(ev.OPT_CAST_AS_TIME, [COL['c'], context(0)], TIME), NOT_READ),
]


class DateWholeUnitCountsTest(qf.RefusableCase):
    FIRST_QID = 9970

    @classmethod
    def tables(cls):
        rows = [stored(r) for r in make_rows()]
        return [qf.Table(None, OID, [c for _, c, _ in SPECS], [], rows, split=qf.in_runs(ROWS // 2),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def plan(self, tree):
        return qf.expression_plan(OID, [COL[name] for name, _, _ in SPECS], [COL['id'], tree], VB_SIZE, TILE_ROWS)

    def check_answered(self, rows):
        for what, tree, model in ANSWERED:
            with self.subTest(what):
                got = sorted(self.rows_of(self.plan(tree)))
                self.assertEqual(got, [(r['id'], model(r)) for r in rows])

    def check(self):
        rows = make_rows()
        self.check_answered(rows)
        for what, tree, reason in REFUSED:
            with self.subTest(what):
                self.assert_refused_for(self.plan(tree), reason)
        self.check_answered(rows)

    def test_one_node_one_core(self):
        self.start_nodes(1, cores=1)
        self.check()

    def test_one_node(self):
        self.start_nodes(1)
        self.check()


if __name__ == '__main__':
    unittest.main()
