"""Group-by keyed on a DATE, a DATETIME or a TIME column, checked in Python.

The table gk has chunks of 100 rows in three partitions: id and a DATE, a DATETIME and a TIME
column drawn from small pools (so that groups hold many rows) that reach the calendar's ends
(years 1 and 9999, leap days of 2000 and 2024), a DATETIME's microseconds and a TIME of both
signs and past 24 hours. Each column is NULL in some rows of some chunks, its NULL rows holding
-1 as a host writes them, and its header flags NULLs only in the chunks that hold one. On one node
of 4 worker cores a group-by keyed on one of the columns (over 64 buckets, and over 4, rows
spilled and grouped again) must give each partition's groups: the key (NULL one group of its
own), COUNT(*) and MIN and MAX of id.
"""

import random
import unittest

import expr_values as ev
import plan_image as pi
import query_fixture as qf
from plan_image import Enc

OID = 5391
ROWS_PER_CHUNK = 100
NPARTS = 3
ROWS = 1800
HT_REL, SPILL_REL, OUT_REL = 821, 822, 823
ENCS = {'dt': Enc('date', 4, nulls=True), 'ts': Enc('date', 8, nulls=True),
        'tm': Enc('date', 8, has_time=True, nulls=True)}
TYPES = {'dt': (2, 4), 'ts': (1, 8), 'tm': (3, 8)}
NAMES = ['dt', 'ts', 'tm']
COLID = {'id': 1, 'dt': 2, 'ts': 3, 'tm': 4}

DATES = [(1, 1, 1), (1, 12, 31), (9999, 12, 31), (2000, 2, 29), (2024, 2, 29), (1900, 2, 28), (1970, 1, 1),
         (2024, 1, 1)]
DATETIMES = [d + t for d in DATES[:5] for t in ((0, 0, 0, 0), (23, 59, 59, 999999), (12, 0, 0, 1))]
TIMES = [0, 1, -1, 86400, -86400, 838 * 3600 + 3599, -(838 * 3600 + 3599), 45296, -45296]


def value(rng, name):
    if name == 'dt':
        return ev.pack_date(*rng.choice(DATES))
    if name == 'ts':
        return ev.pack_datetime(*rng.choice(DATETIMES))
    s = rng.choice(TIMES)
    return ev.pack_time(s, rng.choice([0, 500000]) * (1 if s >= 0 else -1) if s else 0)


def make_rows():
    rng = random.Random(5391)
    rows = []
    for i in range(ROWS):
        chunk = i // ROWS_PER_CHUNK
        vals = []
        for k, name in enumerate(NAMES):
            # The column has NULLs in every other chunk, shifted per column.
            null = (chunk + k) % 2 == 0 and rng.random() < 0.2
            vals.append(None if null else value(rng, name))
        rows.append((i,) + tuple(vals))
    return rows


def rcol(name, nullable=True):
    if name == 'id':
        return pi.ResultCol(1, 32, False)
    return pi.ResultCol(COLID[name], ENCS[name].bits(), nullable, enc=ENCS[name])


IN_COLS = [rcol('id')] + [rcol(n) for n in NAMES]


def group_by(key, buckets):
    p = pi.ScanPlan()
    aggs = [(pi.AGG_CO, 1, False), (pi.AGG_MN, 1, False), (pi.AGG_MX, 1, False)]
    out = [pi.ResultCol(1, ENCS[key].bits(), True, enc=ENCS[key])] + [pi.ResultCol(n, 64, False) for n in (2, 3, 4)]
    send = p.send_result([(HT_REL, out)], out_relid=OUT_REL, is_base=0, vbsz=8192)
    gby = p.group_by(OID, IN_COLS, [COLID[key]], aggs, buckets, ht_relid=HT_REL, spill_relid=SPILL_REL, overflow=True,
                     tile_rows=256)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def unsigned(v, width):
    return None if v is None else v % 2**(8 * width)


def expected(rows, key):
    k = NAMES.index(key) + 1
    width = TYPES[key][1]
    out = []
    per = ROWS // NPARTS
    for p in range(NPARTS):
        groups = {}
        for r in rows[p * per:(p + 1) * per]:
            groups.setdefault(r[k], []).append(r[0])
        out += [(unsigned(v, width), len(ids), min(ids), max(ids)) for v, ids in groups.items()]
    return sorted(out, key=qf.sort_key)


class GroupByDateKeysTest(qf.QueryCase):
    CORES = 4
    FIRST_QID = 9750

    @classmethod
    def tables(cls):
        columns = [ev.int_column(4, True, False)] + [
            qf.PerChunk(lambda n, t=TYPES[name]: ev.date_column(t[0], t[1], n, null=-1)) for name in NAMES]
        return [qf.Table(None, OID, columns, [], make_rows(), split=qf.in_runs(ROWS // NPARTS),
                         rows_per_chunk=ROWS_PER_CHUNK)]

    def test_groups_of_date_keys(self):
        self.start_nodes(1)
        rows = make_rows()
        for key in NAMES:
            for buckets in (64, 4):
                with self.subTest(key=key, buckets=buckets):
                    got = sorted(self.run_plan(group_by(key, buckets)), key=qf.sort_key)
                    self.assertEqual(got, expected(rows, key))


if __name__ == '__main__':
    unittest.main()
