"""ORDER BY ... LIMIT k and ORDER BY alone (k -1) through the top-k, per core then once, keyed on
a nullable decimal whose chunks come in the narrowest width of 1, 2, 4, 8 or 16 bytes that holds
their significands, at exponents that differ chunk by chunk, and on a DOUBLE taking -0.0 and 0.0,
the infinities and NaN, with id last so that the order is one, ascending and descending. The
values are few (ties across chunks and tiles, -0.0 tying with 0.0, one decimal spelt at several
exponents); k takes 1, a tile's rows and one either side, the row count, more, and -1. The ids
in order must be DuckDB's, each row's key values the table's, on a node of one core and one of
two. So too, against Python's decimal (DuckDB holds 38 digits), for a decimal of up to 70
digits planned in 32 bytes, its chunks in 1 to 32.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import math
import random
import unittest

import expr_values as ev
import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import topk_queries as tq

D = decimal.Decimal
OID, WIDE_OID = 5681, 5682
ROWS = 800
ROWS_PER_CHUNK = 70
PLAN_EXP = -4
MAX, MIN = tq.MAX, tq.MIN

DECIMALS = [D('-99999999999999.9999'), D('-12.5'), D('-0.01'), D('0'), D('0.01'), D('1.27'), D('1.28'),
            D('327.67'), D('21474836.47'), D('92233720368547.7580')]
WIDE = [D('-' + '9' * 66 + '.9999'), -D(10)**40, D('-12.5'), D('0'), D('0.0001'), D('92233720368547.7580'),
        D(2**127).scaleb(-4), D(10)**50 + D('0.01'), D('9' * 66 + '.9999')]
DOUBLES = [-math.inf, -1e308, -2.5, -0.0, 0.0, 5e-324, 2.5, 1e308, math.inf, math.nan]


PLAN_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 128, True, enc=Enc('dsb', 16, exp=PLAN_EXP, nulls=True)),
             pi.ResultCol(3, 64, True, enc=Enc('float', 8, nulls=True))]
ORDERS = [([(1, MIN), (0, MIN)], 'x NULLS FIRST, id'),
          ([(1, MAX), (0, MIN)], 'x DESC NULLS LAST, id'),
          ([(2, MIN), (0, MAX)], 'f NULLS FIRST, id DESC'),
          ([(2, MAX), (0, MIN)], 'f DESC NULLS LAST, id'),
          ([(1, MAX), (2, MIN), (0, MIN)], 'x DESC NULLS LAST, f NULLS FIRST, id'),
          ([(2, MAX), (1, MIN), (0, MAX)], 'f DESC NULLS LAST, x NULLS FIRST, id DESC')]


def make_rows(decimals=DECIMALS):
    rng = random.Random(5681)
    ids = list(range(ROWS))
    rng.shuffle(ids)
    rows = []
    for i, rid in enumerate(ids):
        chunk = i // ROWS_PER_CHUNK
        # Some chunks hold only narrow values, some no NULL.
        pool = decimals[1:6] if chunk % 4 == 1 else decimals
        x = None if chunk % 3 != 2 and rng.random() < 0.15 else rng.choice(pool)
        f = None if chunk % 3 == 0 and rng.random() < 0.2 else rng.choice(DOUBLES)
        rows.append((rid, x, f))
    return rows


def same(a, b):
    """Cells equal, NaN equal to NaN and -0.0 told from 0.0."""
    if isinstance(a, float) and isinstance(b, float):
        return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))
    return a == b


class Base:
    WAIT = 60.0

    @classmethod
    def tables(cls):
        return [qf.Table('o', OID, [hc.IntegerColumn(4), qf.ExactDecimals([-2, -4, -3, -4]), qf.PerChunk(lambda n: ev.float_column(8, n))],
                         [orc.Column('id', 'INTEGER'), orc.Column('x', 'DECIMAL(38,4)'), orc.Column('f', 'DOUBLE')],
                         make_rows(), rows_per_chunk=ROWS_PER_CHUNK),
                qf.Table(None, WIDE_OID, [hc.IntegerColumn(4), qf.ExactDecimals([-2, -4, -3, -4]),
                                          qf.PerChunk(lambda n: ev.float_column(8, n))],
                         None, make_rows(WIDE), rows_per_chunk=ROWS_PER_CHUNK)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def test_orders_on_decimal_chunks_and_doubles(self):
        table = {r[0]: r for r in self.table(OID).rows}
        tq.check_orders(self, OID, PLAN_COLS, ORDERS, table,
                        lambda got, row: got[1] == row[1] and same(got[2], row[2]),
                        (1, 7, 255, 256, 257, ROWS, ROWS + 9, -1))

    def test_orders_on_wide_decimal_chunks(self):
        rows = self.table(WIDE_OID).rows
        table = {r[0]: r for r in rows}
        cols = [PLAN_COLS[0], pi.ResultCol(2, 256, True, enc=Enc('dsb', 32, exp=PLAN_EXP, nulls=True)), PLAN_COLS[2]]
        for desc in (False, True):
            # NULL lowest: first ascending, last descending; id ascending behind
            ranked = sorted(rows, key=lambda r: r[0])
            ranked.sort(key=lambda r: (r[1] is not None, r[1] or 0), reverse=desc)
            want_all = [r[0] for r in ranked]
            for k in (1, 257, ROWS, -1):
                with self.subTest(desc=desc, k=k):
                    keys = [(1, MAX if desc else MIN), (0, MIN)]
                    got = [tuple(r) for r in self.run_plan(tq.plan(WIDE_OID, cols, keys, k))]
                    self.assertEqual([r[0] for r in got], want_all[:k] if k > 0 else want_all)
                    for r in got:
                        self.assertEqual(r[1], table[r[0]][1])


class OneCore(Base, qf.QueryCase):
    CORES = 1


class TwoCores(Base, qf.QueryCase):
    CORES = 2


del Base

if __name__ == '__main__':
    unittest.main()
