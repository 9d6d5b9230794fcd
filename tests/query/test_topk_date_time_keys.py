"""ORDER BY ... LIMIT k and ORDER BY alone (k -1) through the top-k, per core then once, keyed on
DATETIME, TIME and DATE values (a NULL row holding -1 or 0, as hosts write them), unsigned
8-byte integers (values above the signed range among them) and 1-byte signed integers, each
nullable with NULLs flagged chunk by chunk, alone and with other keys in mixed directions, id
last so that the order is one. The keys take few values (ties across chunks and tiles); k takes
1, a tile's rows and one either side, the row count, more than it, and -1. The ids in order must
be DuckDB's and every row the table's, on a node of one core and one of two cores.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import datetime
import random
import unittest

import expr_values as ev
import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import topk_queries as tq

OID = 5671
ROWS = 700
ROWS_PER_CHUNK = 90
MAX, MIN = tq.MAX, tq.MIN

DATETIMES = [datetime.datetime(1, 1, 1), datetime.datetime(1969, 12, 31, 23, 59, 59, 999999),
             datetime.datetime(1970, 1, 1), datetime.datetime(2024, 2, 29, 12, 30, 0, 1),
             datetime.datetime(9999, 12, 31, 23, 59, 59, 999999)]
TIMES = [datetime.time(0, 0), datetime.time(0, 0, 0, 1), datetime.time(12, 0), datetime.time(23, 59, 59, 999999)]
DATES = [datetime.date(1, 1, 1), datetime.date(1999, 12, 31), datetime.date(2000, 1, 1), datetime.date(9999, 12, 31)]
UNSIGNED = [0, 1, 2**63 - 1, 2**63, 2**64 - 1]
TINY = [-128, -1, 0, 1, 127]

# name, loader column, SQL type, plan width in bits, the value as the node stores it
COLUMNS = [
    ('id', hc.IntegerColumn(4), 'INTEGER', 32, lambda v: v),
    ('dt', qf.PerChunk(lambda n: ev.date_column(1, 8, n, null=-1)), 'TIMESTAMP', 64,
     lambda v: ev.pack_datetime(v.year, v.month, v.day, v.hour, v.minute, v.second, v.microsecond)),
    ('tm', qf.PerChunk(lambda n: ev.date_column(3, 8, n)), 'TIME', 64,
     lambda v: ev.pack_time(v.hour * 3600 + v.minute * 60 + v.second, v.microsecond)),
    ('d', qf.PerChunk(lambda n: ev.date_column(2, 4, n, null=-1)), 'DATE', 32, lambda v: ev.pack_date(v.year, v.month, v.day)),
    ('u', qf.PerChunk(lambda n: ev.int_column(8, False, n)), 'UBIGINT', 64, lambda v: v),
    ('t', qf.PerChunk(lambda n: ev.int_column(1, True, n)), 'TINYINT', 8, lambda v: v),
]
NAMES = [c[0] for c in COLUMNS]
PLAN_COLS = [pi.ResultCol(1, 32),
             pi.ResultCol(2, 64, True, enc=Enc('date', 8, nulls=True)),
             pi.ResultCol(3, 64, True, enc=Enc('date', 8, nulls=True, has_time=True)),
             pi.ResultCol(4, 32, True, enc=Enc('date', 4, nulls=True)),
             pi.ResultCol(5, 64, True, enc=Enc('int', 8, signed=False, nulls=True)),
             pi.ResultCol(6, 8, True, enc=Enc('int', 1, nulls=True))]

# keys (column, direction) and the same order in SQL; a MIN key puts NULLs first, a MAX key last
ORDERS = [([(1, MIN), (0, MIN)], 'dt NULLS FIRST, id'),
          ([(1, MAX), (0, MAX)], 'dt DESC NULLS LAST, id DESC'),
          ([(2, MAX), (0, MIN)], 'tm DESC NULLS LAST, id'),
          ([(3, MIN), (0, MAX)], 'd NULLS FIRST, id DESC'),
          ([(4, MAX), (0, MIN)], 'u DESC NULLS LAST, id'),
          ([(4, MIN), (0, MIN)], 'u NULLS FIRST, id'),
          ([(5, MIN), (0, MAX)], 't NULLS FIRST, id DESC'),
          ([(5, MAX), (4, MIN), (1, MAX), (0, MIN)], 't DESC NULLS LAST, u NULLS FIRST, dt DESC NULLS LAST, id'),
          ([(3, MAX), (2, MIN), (0, MIN)], 'd DESC NULLS LAST, tm NULLS FIRST, id')]


def make_rows():
    """The rows as DuckDB reads them: each chunk's columns NULL in some rows or in none."""
    rng = random.Random(5671)
    pools = [None, DATETIMES, TIMES, DATES, UNSIGNED, TINY]
    ids = list(range(ROWS))
    rng.shuffle(ids)
    rows = []
    for i, rid in enumerate(ids):
        chunk = i // ROWS_PER_CHUNK
        row = [rid]
        for c, pool in enumerate(pools[1:], 1):
            nulls = (chunk + c) % 3 == 0
            row.append(None if nulls and rng.random() < 0.3 else rng.choice(pool))
        rows.append(tuple(row))
    return rows


def stored(row):
    return tuple(None if v is None else COLUMNS[c][4](v) for c, v in enumerate(row))


class Base:
    WAIT = 60.0

    @classmethod
    def tables(cls):
        rows = make_rows()
        return [qf.Table('o', OID, [c[1] for c in COLUMNS], [orc.Column(c[0], c[2]) for c in COLUMNS],
                         [stored(r) for r in rows], sql_rows=rows, rows_per_chunk=ROWS_PER_CHUNK)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def test_orders_on_date_time_and_unsigned_keys(self):
        table = {r[0]: r for r in self.table(OID).rows}
        tq.check_orders(self, OID, PLAN_COLS, ORDERS, table, lambda got, row: got == row,
                        (1, 7, 255, 256, 257, ROWS, ROWS + 9, -1))


class OneCore(Base, qf.QueryCase):
    CORES = 1


class TwoCores(Base, qf.QueryCase):
    CORES = 2


del Base

if __name__ == '__main__':
    unittest.main()
