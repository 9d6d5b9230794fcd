"""Exchanged group-bys and joins whose every row goes to one peer, in counts at and around the
sizes of the exchange's tiles and chunks, against DuckDB.

The table's key takes one value, so the split by the key sends every node's
rows to one partition of one node; each node holds n rows, n one of 255, 256, 257 (a tile of
the split is 256 rows), 4095, 4096, 4097 (a chunk of its output 4096 rows) and 0 on node 2. The
exchanged group-by (SELECT k, sum(v), count(v) GROUP BY k) must count every row once and the
exchange join of the table with itself on k every pair, on one node and on three.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import unittest

import host_client as hc
import oracle as orc
import query_fixture as qf
import join_exchange_plans as jx
from group_sums import groups

SIZES = (255, 256, 257, 4095, 4096, 4097)
BASE = 5941


def rows_of(n, key, node):
    """n rows of node (1..3), all keyed key."""
    return [(key, (node * 10**6 + i) * (-1) ** i, node) for i in range(n)]


def by_node(sizes):
    """The split of a table whose node k holds sizes[k] rows (on one node: all of them)."""
    def split(count, rows):
        if count == 1:
            return [[(0, [r[:2] for r in rows])]]
        return [[(0, [r[:2] for r in rows if r[2] == node + 1])] for node in range(count)]
    return split


def table_rows(sizes, key):
    return [r for node, n in enumerate(sizes, 1) for r in rows_of(n, key, node)]


JOIN_BASE = 5961
JOIN_SIZES = (85, 86, 87)


def join_rows(n, id_base):
    """(id, k, v, node): n rows on each of three nodes, all keyed 5."""
    return [(id_base + node * 1000 + i, 5, i - 50, node) for node in (1, 2, 3) for i in range(n)]


def join_split(count, rows):
    return [[(0, [r[:3] for r in rows if count == 1 or r[3] == node + 1])] for node in range(count)]


class ExchangeOnePeerTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0
    FIRST_QID = 9950

    @classmethod
    def cases(cls):
        """(oid, SQL name, rows per node, key)."""
        out = []
        for i, n in enumerate(SIZES):
            out.append((BASE + i, f'g{i}', (n, 0, n + 1), 7 if i % 2 else -(2**40)))
        return out

    @classmethod
    def tables(cls):
        cols = [orc.Column('k', 'BIGINT'), orc.Column('v', 'BIGINT'), orc.Column('node', 'INTEGER')]
        load = [hc.IntegerColumn(8), hc.IntegerColumn(8, nullable=True)]
        jcols = [orc.Column(c, 'INTEGER') for c in ('id', 'k', 'v', 'node')]
        joins = [qf.Table(f'b{i}', JOIN_BASE + i, jx.LOAD_COLUMNS, jcols, join_rows(n, 0), split=join_split)
                 for i, n in enumerate(JOIN_SIZES)]
        joins.append(qf.Table('p', JOIN_BASE + 9, jx.LOAD_COLUMNS, jcols, join_rows(40, 10**6), split=join_split))
        return joins + [qf.Table(name, oid, load, cols, table_rows(sizes, key), split=by_node(sizes), rows_per_chunk=5000,
                         vb_size=65536)
                for oid, name, sizes, key in cls.cases()]

    def grouped(self, count):
        self.start_nodes(count)
        for oid, name, sizes, _ in self.cases():
            with self.subTest(nodes=count, rows=sizes):
                want = groups(self.ask(f'SELECT k, sum(v), count(v) FROM {name} GROUP BY k'))
                self.assertEqual(groups(self.run_plan(jx.exchanged_group_by(oid, ndpu=count))), want)

        for i, n in enumerate(JOIN_SIZES):
            with self.subTest('join', nodes=count, build_rows=3 * n):
                want = self.assert_query(jx.exchange_join(count, probe_oid=JOIN_BASE + 9, build_oid=JOIN_BASE + i),
                                         f'SELECT p.id, b.id, b.v FROM p JOIN b{i} b ON p.k = b.k')
                self.assertEqual(len(want), 120 * 3 * n)

    def test_one_node(self):
        self.grouped(1)

    def test_three_nodes(self):
        self.grouped(3)


if __name__ == '__main__':
    unittest.main()
