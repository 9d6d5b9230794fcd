"""ORDER BY without a limit (a top-k of k -1: every row kept, sorted at the end) over a table of
partitions of unequal sizes, a nullable key with many ties, read by chunk, by partition or whole,
on one core or on every core, checked against DuckDB on one node and on three (each node sorts
its own share; the host merges the nodes' runs). Read whole, the operator keeps more rows than
the largest partition holds: all of the node's rows, or all of one core's share. Fed through a
DMEM ring by an expression of its task on every core, it keeps every row the core reads.
Without DuckDB (VXL_DUCKDB_DIR, oracle.py) the test is skipped, under CI=true it fails."""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc, ECol
import query_fixture as qf

OID = 4311
INTER = 777
CORES = 2
# More rows than CORES times the largest partition: read whole on every core, one core at
# least keeps more rows than a partition holds.
PART_ROWS = [700, 1300, 200, 1000, 450]
ROWS_PER_CHUNK = 250
PLACES = {1: [list(range(len(PART_ROWS)))], 3: [[0, 3], [1], [2, 4]]}
MAX, MIN = 1, 2   # key directions: descending, ascending
# Keys (column index, direction) and the same order in SQL; id ends each, so that the order of
# the rows is one. A MIN key puts NULLs first, a MAX key last.
ORDERS = [([(1, MIN), (0, MAX)], 'y NULLS FIRST, id DESC'),
          ([(1, MAX), (2, MIN), (0, MIN)], 'y DESC NULLS LAST, z, id')]
READS = [(gran, ddop) for gran in (pi.GRAN_CHUNK, pi.GRAN_PART, pi.GRAN_REL) for ddop in (pi.DDOP_ONE, pi.DDOP_ALL)]
GRAN_NAMES = {pi.GRAN_CHUNK: 'by chunk', pi.GRAN_PART: 'by partition', pi.GRAN_REL: 'whole'}
DDOP_NAMES = {pi.DDOP_ONE: 'one core', pi.DDOP_ALL: 'every core'}
RING = 778   # the expression's DMEM relation
ENCS = [Enc('int', 4), Enc('int', 4, nulls=True), Enc('int', 4)]


def make_rows():
    """id (distinct, shuffled across the partitions), y (about 6% NULL, else one of nine values),
    z (four values), each row's partition."""
    rng = random.Random(31)
    n = sum(PART_ROWS)
    ids = list(range(n))
    rng.shuffle(ids)
    parts = [p for p, count in enumerate(PART_ROWS) for _ in range(count)]
    return [(ids[i], None if rng.random() < 0.06 else rng.randint(-4, 4), rng.randint(0, 3), parts[i])
            for i in range(n)]


class TopKFullOrderTest(qf.QueryCase):
    CORES = CORES
    WAIT = 60.0
    FIRST_QID = 9400
    COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32, nullable=True), pi.ResultCol(3, 32)]

    @classmethod
    def tables(cls):
        rows = make_rows()
        part_of = {r[0]: r[3] for r in rows}
        columns = [hc.IntegerColumn(4), hc.IntegerColumn(4, nullable=True), hc.IntegerColumn(4)]
        sql_columns = [orc.Column(c, 'INTEGER') for c in ('id', 'y', 'z', 'part')]
        return [qf.Table('t', OID, columns, sql_columns, [r[:3] for r in rows], sql_rows=rows,
                         split=qf.by_partition(lambda r: part_of[r[0]], PLACES), rows_per_chunk=ROWS_PER_CHUNK)]

    def whole_on_one_core(self, keys):
        """The full ordering straight to the host, reading the table whole on one core."""
        p = pi.ScanPlan()
        op = p.top_k((OID, self.COLS), keys, -1)
        p.task([op], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, op_strg=pi.STRG_NETWORK)
        return p

    def staged(self, keys, gran, ddop):
        """A full ordering reading the table as gran and ddop say into relation INTER, then one
        reading INTER whole on one core, to the host."""
        p = pi.ScanPlan()
        inter = [pi.ResultCol(i + 1, 32, c.nullable) for i, c in enumerate(self.COLS)]
        final = p.top_k((INTER, inter), keys, -1, is_base=0)
        first = p.top_k((OID, self.COLS), keys, -1, out_relid=INTER, out_strg=pi.STRG_DRAM)
        p.task([final], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([first], gran=gran, ddop=ddop, op_strg=pi.STRG_DRAM)
        return p

    def after_expression(self, keys):
        """An expression passing id, y and z through a DMEM ring to a full ordering in the same
        task on every core, by chunk, into relation INTER; then one reading INTER whole."""
        p = pi.ExprPlan()
        inter = [pi.ResultCol(i + 1, 32, c.nullable) for i, c in enumerate(self.COLS)]
        final = p.top_k((INTER, inter), keys, -1, is_base=0)
        e = p.expression(OID, [ECol(i + 1, enc) for i, enc in enumerate(ENCS)],
                         [ECol(i + 1, enc) for i, enc in enumerate(ENCS)], out_relid=RING, out_strg=pi.STRG_DMEM,
                         tile_rows=256, cnkv=256)
        first = p.top_k((RING, inter), keys, -1, out_relid=INTER, out_strg=pi.STRG_DRAM, in_strg=pi.STRG_DMEM,
                        is_base=0, cnkv=256, tile_rows=256)
        p.task([final], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([e, first], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        return p

    def assert_node_runs(self, plan, order_by):
        """Every node answers its own rows in DuckDB's order."""
        runs = self.run_everywhere(self.cluster, self.hosts, self.next_qid(), plan, self.WAIT)
        for node, run in enumerate(runs):
            parts = ', '.join(map(str, PLACES[self.count][node]))
            want = self.ask(f'SELECT id, y, z FROM t WHERE part IN ({parts}) ORDER BY {order_by}')
            self.assertEqual(len(run), len(want), f'node {node + 1}')
            self.assertEqual(run, want, f'node {node + 1}')

    def check_all(self):
        for keys, order_by in ORDERS:
            with self.subTest('read whole on one core, to the host', order_by=order_by):
                self.assert_node_runs(self.whole_on_one_core(keys), order_by)
            for gran, ddop in READS:
                with self.subTest(f'read {GRAN_NAMES[gran]} on {DDOP_NAMES[ddop]}, then whole', order_by=order_by):
                    self.assert_node_runs(self.staged(keys, gran, ddop), order_by)
            with self.subTest('after an expression of the same task', order_by=order_by):
                self.assert_node_runs(self.after_expression(keys), order_by)

    def test_one_node(self):
        self.start_nodes(1)
        self.check_all()

    def test_three_nodes(self):
        self.start_nodes(3)
        self.check_all()


if __name__ == '__main__':
    unittest.main()
