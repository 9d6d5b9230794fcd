"""ORDER BY ... LIMIT k and ORDER BY alone (k -1) through the top-k, per core then once, over a
variable-length string column declared 1,000 bytes long, its values empty, short, NULL and of
the full length, keyed on the string and on id: the rows must be DuckDB's. A top-k keeps its
rows in one output tile; one of more rows than the plan's tiles hold is enlarged to k + 1 rows
at the declared width in new tile space of the core's 1 MiB scratch memory, beside the input's
tiles and the output's first: a full ordering of 900 such rows cannot be held there, and keeps
them in the operator's own memory instead, its rows DuckDB's too.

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

SMALL_OID, LARGE_OID = 5661, 5662
MAXV = 1000
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 8 * MAXV, True, varlen=True, enc=Enc('var', maxw=MAXV, nulls=True))]
ORDERS = [([(1, tq.MAX), (0, tq.MIN)], 'v DESC NULLS LAST, id'),
          ([(1, tq.MIN), (0, tq.MAX)], 'v NULLS FIRST, id DESC'),
          ([(0, tq.MIN)], 'id')]


def make_rows(n, seed):
    rng = random.Random(seed)
    rows = []
    for i in range(n):
        length = rng.choice([0, 1, 5, 40, 300, MAXV - 1, MAXV])
        # few distinct prefixes: long strings that differ only near their ends
        v = None if rng.random() < 0.1 else rng.choice('ab') * max(0, length - 1) + rng.choice('abz')[:length]
        rows.append((i, v))
    rng.shuffle(rows)
    return rows


def table(name, oid, n):
    return qf.Table(name, oid, [hc.IntegerColumn(4), hc.VarcharColumn(MAXV, nullable=True)],
                    [orc.Column('id', 'INTEGER'), orc.Column('v', 'VARCHAR')], make_rows(n, oid),
                    rows_per_chunk=70)


class TopKLongStringsTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0

    @classmethod
    def tables(cls):
        return [table('s', SMALL_OID, 200), table('l', LARGE_OID, 900)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def test_long_strings_are_ordered(self):
        for name, oid, ks in (('s', SMALL_OID, (1, 5, 199, 200, 201, -1)), ('l', LARGE_OID, (1, 100, 256))):
            for keys, order in ORDERS:
                for k in ks:
                    with self.subTest(table=name, order=order, k=k):
                        got = self.run_plan(tq.plan(oid, COLS, keys, k))
                        lim = '' if k < 0 else f' LIMIT {k}'
                        want = self.ask(f'SELECT id, v FROM {name} ORDER BY {order}{lim}', ['int', 'str'])
                        self.assertEqual([(r[0], None if r[1] is None else r[1].decode()) for r in got], want)

    def test_full_ordering_beyond_the_scratch_memory_is_answered(self):
        for keys, order in ORDERS:
            with self.subTest(order=order):
                got = self.run_plan(tq.plan(LARGE_OID, COLS, keys, -1))
                want = self.ask(f'SELECT id, v FROM l ORDER BY {order}', ['int', 'str'])
                self.assertEqual([(r[0], None if r[1] is None else r[1].decode()) for r in got], want)


if __name__ == '__main__':
    unittest.main()
