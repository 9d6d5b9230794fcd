"""ORDER BY ... LIMIT k, ORDER BY alone (k -1) and LIMIT alone through the top-k, per core then
once, over an empty table and over a table of one node with three nodes: the nodes without rows
must answer no row with status OK, the node with them DuckDB's rows; LIMIT alone answers the
first k rows of the input, every one a row of the table.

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

EMPTY_OID, FEW_OID = 5691, 5692
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, True, enc=Enc('int', 8, nulls=True)),
        pi.ResultCol(3, 8 * 12, True, varlen=True, enc=Enc('var', maxw=12, nulls=True))]
ROWS = 600


def make_rows():
    rng = random.Random(5692)
    return [(i, None if rng.random() < 0.1 else rng.randint(-3, 3),
             None if rng.random() < 0.1 else rng.choice(['', 'a', 'bb', 'z' * 12])) for i in range(ROWS)]


def loader_columns():
    return [hc.IntegerColumn(4), hc.IntegerColumn(8, nullable=True), hc.VarcharColumn(12, nullable=True)]


def sql_columns():
    return [orc.Column('id', 'INTEGER'), orc.Column('b', 'BIGINT'), orc.Column('s', 'VARCHAR')]


class TopKEmptyInputsTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0

    @classmethod
    def tables(cls):
        return [qf.Table('e', EMPTY_OID, loader_columns(), sql_columns(), []),
                # every row on the first of three nodes, in partitions of 100 rows
                qf.Table('f', FEW_OID, loader_columns(), sql_columns(), make_rows(), rows_per_chunk=70,
                         split=lambda count, rows: [[(p, rows[100 * p:100 * p + 100]) for p in range(6)]]
                         + [[] for _ in range(count - 1)])]

    def decode(self, rows):
        return [(r[0], r[1], None if r[2] is None else r[2].decode()) for r in rows]

    def check(self, oid, table):
        orders = [([(1, tq.MAX), (0, tq.MIN)], 'b DESC NULLS LAST, id'),
                  ([(2, tq.MIN), (1, tq.MIN), (0, tq.MAX)], 's NULLS FIRST, b NULLS FIRST, id DESC')]
        for keys, order in orders:
            for k in (1, 99, 100, 101, ROWS, ROWS + 1, -1):
                with self.subTest(table=table, order=order, k=k):
                    got = self.decode(self.run_plan(tq.plan(oid, COLS, keys, k)))
                    lim = '' if k < 0 else f' LIMIT {k}'
                    want = self.ask(f'SELECT id, b, s FROM {table} ORDER BY {order}{lim}', ['int', 'int', 'str'])
                    self.assertEqual(got, want)
        pool = set(self.ask(f'SELECT id, b, s FROM {table}', ['int', 'int', 'str']))
        for k in (1, 99, 100, 101, ROWS, ROWS + 1):
            with self.subTest(table=table, limit=k):
                got = self.decode(self.run_plan(tq.plan(oid, COLS, [], k)))
                self.assertEqual(len(got), min(k, len(pool)))
                self.assertEqual(len(set(got)), len(got))
                self.assertLessEqual(set(got), pool)

    def test_one_node(self):
        self.start_nodes(1)
        self.check(EMPTY_OID, 'e')
        self.check(FEW_OID, 'f')

    def test_three_nodes_two_without_rows(self):
        self.start_nodes(3)
        self.check(EMPTY_OID, 'e')
        self.check(FEW_OID, 'f')


if __name__ == '__main__':
    unittest.main()
