"""ORDER BY ... LIMIT k through the top-k, per core then once, over 240,000 rows with k far
above what output tiles in a core's scratch memory hold (65,535 rows of five columns and more):
the kept rows live in the operator's own memory and go out tile by tile. Keys of every kind
the table has (integers of 1 and 8 bytes, an 8-byte decimal, a variable-length string), with
NULLs and long runs of ties, alone or with later keys; a LIMIT alone; and k up to the largest a
plan holds, which gives every row. The rows must be DuckDB's, on one node of one core, one node
of four cores and three nodes.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import os
import random
import unittest

import e2e_plans as ep
import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import topk_queries as tq

OID = 5731
# VXL_TOPK_LIMIT_ROWS: fewer rows for the sanitizer builds, whose sorts of every row take longest.
ROWS = int(os.environ.get('VXL_TOPK_LIMIT_ROWS', '240000'))
ROWS_PER_CHUNK = 8192
PLACES = {1: [[0, 1, 2]], 3: [[0], [1], [2]]}
MAX, MIN = tq.MAX, tq.MIN
MAXV = 12
VBSZ = 65536
D = decimal.Decimal

NAMES = ['id', 'b', 'd', 't', 's']
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, True, enc=Enc('int', 8, nulls=True)),
        pi.ResultCol(3, 64, True, enc=Enc('dsb', 8, exp=-2)), pi.ResultCol(4, 8, True),
        pi.ResultCol(5, 8 * MAXV, True, varlen=True, enc=Enc('var', maxw=MAXV, nulls=True))]
SQL_KINDS = ['int', 'int', 'dec2', 'int', 'str']
WORDS = ['', 'a', 'ab', 'abc', 'b', 'q' * MAXV, 'zz']


def make_rows():
    rng = random.Random(5731)
    ids = list(range(ROWS))
    rng.shuffle(ids)

    def maybe(v):
        return None if rng.random() < 0.05 else v
    return [(i, maybe(rng.randint(-50, 50)), maybe(D(rng.randint(-10**6, 10**6)) / 100), maybe(rng.randint(-128, 127)),
             maybe(rng.choice(WORDS)), i % 3) for i in ids]


def sql_order(name, direction):
    return f'{name} DESC NULLS LAST' if direction == MAX else f'{name} ASC NULLS FIRST'


class TopKLimitsBeyondScratchTest(qf.ThreeLayouts, qf.QueryCase):
    CORES = 2
    WAIT = 300.0
    FIRST_QID = 9900

    @classmethod
    def tables(cls):
        rows = make_rows()
        columns = [hc.IntegerColumn(4), hc.IntegerColumn(8, nullable=True), hc.DecimalColumn(8, -2, nullable=True),
                   hc.IntegerColumn(1, nullable=True), hc.VarcharColumn(MAXV, nullable=True)]
        sql_columns = [orc.Column('id', 'INTEGER'), orc.Column('b', 'BIGINT'), orc.Column('d', 'DECIMAL(18,2)'),
                       orc.Column('t', 'TINYINT'), orc.Column('s', 'VARCHAR'), orc.Column('part', 'INTEGER')]
        return [qf.Table('o', OID, columns, sql_columns, [r[:-1] for r in rows], sql_rows=rows,
                         split=qf.by_partition(lambda r: r[0] % 3, PLACES), rows_per_chunk=ROWS_PER_CHUNK)]

    def start_nodes(self, count, node_args=(), cores=None, **node_kw):
        # The table and the kept rows of the whole ordering take more than the default heap.
        super().start_nodes(count, node_args, cores, heap_mib=768, **node_kw)

    def runs(self, keys, k):
        plan = tq.plan(OID, COLS, keys, k, vbsz=VBSZ)
        return [[qf.as_text(r) for r in run]
                for run in self.run_everywhere(self.cluster, self.hosts, self.next_qid(), plan, self.WAIT)]

    def want(self, node, order_by, k):
        parts = ', '.join(map(str, PLACES[self.count][node]))
        return self.ask(f'SELECT {", ".join(NAMES)} FROM o WHERE part IN ({parts}) ORDER BY {order_by} LIMIT {k}',
                        SQL_KINDS)

    def check_orders(self):
        """Each key kind with id after it, several keys with ties on the first, k from where the
        output tiles stop holding the rows up to every row."""
        orders = [([(1, MAX), (0, MIN)], f'{sql_order("b", MAX)}, id', 65535),
                  ([(2, MIN), (0, MAX)], f'{sql_order("d", MIN)}, id DESC', 65535),
                  ([(4, MAX), (3, MIN), (1, MAX), (0, MIN)],
                   f'{sql_order("s", MAX)}, {sql_order("t", MIN)}, {sql_order("b", MAX)}, id', 65535),
                  ([(3, MIN), (2, MAX), (0, MIN)], f'{sql_order("t", MIN)}, {sql_order("d", MAX)}, id', 200_000),
                  ([(1, MIN), (4, MIN), (0, MIN)], f'{sql_order("b", MIN)}, {sql_order("s", MIN)}, id', 2**31 - 1),
                  ([(0, MAX)], 'id DESC', 2**63 - 1)]
        for keys, order_by, k in orders:
            with self.subTest(order_by, k=k):
                for node, run in enumerate(self.runs(keys, k)):
                    want = self.want(node, order_by, k)
                    self.assertEqual(len(run), len(want), f'node {node + 1}')
                    self.assertTrue(run == want, f'node {node + 1}: first difference at row '
                                    f'{next((i for i, (x, y) in enumerate(zip(run, want)) if x != y), None)}')

    def check_limit_alone(self):
        """LIMIT k without a key: k rows (or every row a node has), each one of the table's, none twice."""
        k = 70_000
        for node, run in enumerate(self.runs([], k)):
            parts = PLACES[self.count][node]
            want = min(k, sum(1 for i in range(ROWS) if i % 3 in parts))
            self.assertEqual(len(run), want, f'node {node + 1}')
            self.assertEqual(len(set(r[0] for r in run)), want, f'node {node + 1}')
            some = self.ask(f'SELECT {", ".join(NAMES)} FROM o WHERE id IN ({", ".join(str(r[0]) for r in run[:500])})',
                            SQL_KINDS)
            self.assertEqual(sorted(run[:500]), sorted(some), f'node {node + 1}')
            self.assertTrue(all(r[0] % 3 in parts for r in run), f'node {node + 1}')

    def check_cluster_wide(self):
        """Every node's kept rows sent to logical node 1 and merged there by a top-k whose input
        gives no row count: k = 65,535 rows of the whole table, DuckDB's."""
        inter = [pi.ResultCol(i + 1, x.width, x.nullable, x.varlen, x.padded, x.enc) for i, x in enumerate(COLS)]
        for keys, order_by in (([(1, MAX), (0, MIN)], f'{sql_order("b", MAX)}, id'),
                               ([(4, MIN), (2, MAX), (0, MAX)], f'{sql_order("s", MIN)}, {sql_order("d", MAX)}, id DESC')):
            with self.subTest('the whole cluster', order_by=order_by):
                plan = ep.cluster_top_k(pi.ScanPlan(ndpu=self.count), (OID, COLS), inter, keys, 65535, vbsz=VBSZ)
                runs = [[qf.as_text(r) for r in run]
                        for run in self.run_everywhere(self.cluster, self.hosts, self.next_qid(), plan, self.WAIT)]
                want = self.ask(f'SELECT {", ".join(NAMES)} FROM o ORDER BY {order_by} LIMIT 65535', SQL_KINDS)
                self.assertTrue(runs[0] == want, f'{len(runs[0])} rows, DuckDB {len(want)}')
                self.assertEqual(runs[1:], [[] for _ in runs[1:]])

    def checks(self, count):
        return [self.check_orders, self.check_limit_alone, self.check_cluster_wide]


if __name__ == '__main__':
    unittest.main()
