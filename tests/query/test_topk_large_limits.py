"""ORDER BY ... LIMIT k and LIMIT k alone through the top-k, per core then once and in one top-k
reading the table whole, with k far above the table's rows (up to the largest a plan's 8-byte k
holds): every row, ordered as DuckDB orders them, with status OK, as for a k just above the rows.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import topk_queries as tq

OID = 5721
ROWS = 1000
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, True, enc=Enc('int', 8, nulls=True)),
        pi.ResultCol(3, 8 * 10, True, varlen=True, enc=Enc('var', maxw=10, nulls=True))]
LIMITS = [ROWS + 1, 10**5, 10**6, 2**31 - 2, 2**31 - 1, 2**31, 2**32 + 5, 2**40, 2**63 - 1]


def make_rows():
    rng = random.Random(5721)
    return [(i, None if rng.random() < 0.1 else rng.randint(-5, 5),
             None if rng.random() < 0.1 else rng.choice(['', 'a', 'ab', 'q' * 10])) for i in range(ROWS)]


def whole(keys, k):
    p = pi.ScanPlan()
    t = p.top_k((OID, COLS), keys, k)
    p.task([t], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, op_strg=pi.STRG_NETWORK)
    return p


def decode(rows):
    return [(r[0], r[1], None if r[2] is None else r[2].decode()) for r in rows]


class TopKLargeLimitsTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0

    @classmethod
    def tables(cls):
        rows = make_rows()
        return [qf.Table('o', OID, [hc.IntegerColumn(4), hc.IntegerColumn(8, nullable=True),
                                    hc.VarcharColumn(10, nullable=True)],
                         [orc.Column('id', 'INTEGER'), orc.Column('b', 'BIGINT'), orc.Column('s', 'VARCHAR')],
                         rows, rows_per_chunk=150, split=qf.by_partition(lambda r: r[0] % 3, {1: [[0, 1, 2]]}))]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def test_a_limit_above_the_rows_gives_them_all(self):
        keys, order = [(1, tq.MAX), (2, tq.MIN), (0, tq.MIN)], 'b DESC NULLS LAST, s NULLS FIRST, id'
        want = self.ask(f'SELECT id, b, s FROM o ORDER BY {order}', ['int', 'int', 'str'])
        pool = sorted(want)
        for k in LIMITS:
            for name, make in (('staged', lambda ks, k: tq.plan(OID, COLS, ks, k)), ('whole', whole)):
                with self.subTest(plan=name, k=k):
                    self.assertEqual(decode(self.run_plan(make(keys, k))), want)
                with self.subTest(plan=name, k=k, keys='none'):
                    self.assertEqual(sorted(decode(self.run_plan(make([], k)))), pool)


if __name__ == '__main__':
    unittest.main()
