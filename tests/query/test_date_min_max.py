"""MIN, MAX and COUNT of DATE, DATETIME and TIME columns, with and without grouping, checked in
Python.

The table dm has three partitions of chunks of 200 rows: id, a key k of 10 groups and a DATE, a
DATETIME and a TIME column, each NULL in some rows, its NULL rows holding -1 as a host writes
them (a slot that would win every MIN were it read). Dates span years 1 to 9999, times of day
every hour; TIME values are negative and past 24 hours too. Group 9 holds only NULLs. On one node
of 4 worker cores a group-by keyed on k (over 64 buckets, and over 4, rows spilled and grouped
again) and a scalar aggregation per core then once must answer the extremes of the packed values,
which order as the values do.
"""

import datetime as dt
import random
import unittest

import expr_values as ev
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import group_sums as gs

OID = 5341
ROWS_PER_CHUNK = 200
NPARTS = 3
ROWS = 1800
GROUPS = 10
NULL_GROUP = 9
HT_REL, SPILL_REL, OUT_REL, PART_REL, FIN_REL = 811, 812, 813, 814, 815
ENCS = [Enc('date', 4, nulls=True), Enc('date', 8, nulls=True), Enc('date', 8, has_time=True, nulls=True)]
NAMES = ['dt', 'ts', 'tm']


def make_rows():
    rng = random.Random(5341)
    rows = []
    for i in range(ROWS):
        k = i % GROUPS
        vals = []
        for name in NAMES:
            if k == NULL_GROUP or rng.random() < 0.15:
                vals.append(None)
                continue
            y = rng.choice((1, 2, 1969, 2000, 2024, 9998, 9999)) if rng.random() < 0.3 else rng.randint(1, 9999)
            m, d = rng.randint(1, 12), rng.randint(1, 28)
            if name == 'dt':
                vals.append(ev.pack_date(y, m, d))
            elif name == 'ts':
                vals.append(ev.pack_datetime(y, m, d, rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59),
                                             rng.randint(0, 999999)))
            else:
                vals.append(ev.pack_time(rng.randint(-838 * 3600, 838 * 3600), 0))
        rows.append((i, k) + tuple(vals))
    return rows


def rcol(colid, k=None, nullable=True):
    if k is None:
        return pi.ResultCol(colid, 32 if colid <= 2 else 64, nullable)
    return pi.ResultCol(colid, ENCS[k].bits(), nullable, enc=ENCS[k])


IN_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32)] + [rcol(3 + k, k) for k in range(3)]


def aggs():
    out = []
    for k in range(3):
        out += [(pi.AGG_MN, 3 + k, True, rcol(0, k)), (pi.AGG_MX, 3 + k, True, rcol(0, k)), (pi.AGG_CO, 3 + k, False)]
    return out


def out_cols(first):
    cols = []
    for k in range(3):
        n = first + 3 * k
        cols += [rcol(n, k), rcol(n + 1, k), pi.ResultCol(n + 2, 64, False)]
    return cols


def group_by(buckets):
    p = pi.ScanPlan()
    send = p.send_result([(HT_REL, [pi.ResultCol(1, 32, False)] + out_cols(2))], out_relid=OUT_REL, is_base=0,
                         vbsz=8192)
    gby = p.group_by(OID, IN_COLS, [2], aggs(), buckets, ht_relid=HT_REL, spill_relid=SPILL_REL, overflow=True,
                     tile_rows=256)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def scalar():
    part_aggs = [(op, arg, nl, rest[0].enc) if rest else (op, arg, nl) for op, arg, nl, *rest in aggs()]
    cols = [pi.ResultCol(c.colid, c.width, True, enc=c.enc) for c in out_cols(1)]
    return qf.two_stage_aggregation_plan(OID, IN_COLS, part_aggs, cols, (PART_REL, FIN_REL))


def packed(x, k):
    """A result cell as its packed value (the client may give dates, datetimes and times)."""
    if x is None or isinstance(x, int):
        return None if x is None else gs.signed(x) if k > 0 else x
    if isinstance(x, dt.datetime):
        return ev.pack_datetime(x.year, x.month, x.day, x.hour, x.minute, x.second, x.microsecond)
    if isinstance(x, dt.date):
        return ev.pack_date(x.year, x.month, x.day)
    return x


def answer_row(row):
    out = []
    for k in range(3):
        lo, hi, n = row[3 * k:3 * k + 3]
        out += [packed(lo, k), packed(hi, k), gs.signed(n)]
    return tuple(out)


def expected(rows):
    out = []
    for k in range(3):
        vals = [r[2 + k] for r in rows if r[2 + k] is not None]
        out += [min(vals, default=None), max(vals, default=None), len(vals)]
    return tuple(out)


class DateMinMaxTest(qf.QueryCase):
    CORES = 4
    FIRST_QID = 9700

    @classmethod
    def tables(cls):
        columns = [ev.int_column(4, True, False), ev.int_column(4, True, False)] + [
            ev.date_column(t, w, True, null=-1) for t, w in ((2, 4), (1, 8), (3, 8))]
        rows = make_rows()
        per = ROWS // NPARTS
        return [qf.Table(None, OID, columns, [], rows, split=qf.in_runs(per), rows_per_chunk=ROWS_PER_CHUNK)]

    def test_extremes_of_dates_datetimes_and_times(self):
        self.start_nodes(1)
        rows = make_rows()
        for buckets in (64, 4):
            with self.subTest('group-by', buckets=buckets):
                got = sorted((r[0],) + answer_row(r[1:]) for r in self.run_plan(group_by(buckets)))
                parts = [rows[p * (ROWS // NPARTS):(p + 1) * (ROWS // NPARTS)] for p in range(NPARTS)]
                want = sorted((k,) + expected([r for r in part if r[1] == k]) for part in parts
                              for k in sorted({r[1] for r in part}))
                self.assertEqual(got, want)
        with self.subTest('scalar'):
            got = [answer_row(r) for r in self.run_plan(scalar())]
            self.assertEqual(got, [expected(rows)])


if __name__ == '__main__':
    unittest.main()
