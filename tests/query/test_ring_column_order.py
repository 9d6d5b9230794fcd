"""Readers of a DMEM ring whose plan lists the ring's columns in another order than its writer
writes them, or only some of them: each reader finds a column by its id, whatever its place in
its plan's list, and every query answers DuckDB's rows.

A hash join writes (id, k, w) into the ring; a top-k with a limit, a full ordering and an
expression of the same task read it as (w, id, k) or as (w, id) only; a reader of a column the
ring does not have is refused. An expression writes
(x, id) into a ring read by COUNT(*), SUM(x), SUM(id) listed as (id, x). One node of 2 worker
cores; the test plays the host."""

import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf
from expr_values import k_int

BUILD_OID, PROBE_OID, SMALL_OID = 4711, 4712, 4713
RING, OUT = 791, 792
KEYS = 4
MAX, MIN = 1, 2   # top-k directions
I4 = Enc('int', 4)
I8 = Enc('int', 8)
I4N = Enc('int', 4, nulls=True)
I8N = Enc('int', 8, nulls=True)

BUILD_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32)]   # k, w
PROBE_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32)]   # id, k
# The ring's columns as the join writes them: 1 the probe's id, 2 its k, 3 the build's w.
PROJ = [('p', 1), ('p', 2), ('b', 2)]
ID, K, W = qf.renumbered(PROBE_COLS + BUILD_COLS[1:])
SQL = 'SELECT jp.id, jp.k, jb.w FROM jp JOIN jb ON jp.k = jb.k'
# Each key once on the build side: a probe tile's rows fit one ring tile.
TILE = 256


def join_into_ring(p):
    b = p.join_build(BUILD_OID, BUILD_COLS, [1])
    j = p.join_probe(PROBE_OID, PROBE_COLS, [(1, 2)], PROJ, out_relid=RING, out_strg=pi.STRG_DMEM,
                     out_rows=TILE, n_tiles=2)
    return b, j


def join_then_top_k(cols, keys, k):
    """The join into the ring, read as cols by a top-k of the same task ordering by keys
    (positions in cols) and sending cols on to the host."""
    p = pi.ScanPlan()
    b, j = join_into_ring(p)
    t = p.top_k((RING, cols), keys, k, in_strg=pi.STRG_DMEM, is_base=0, tile_rows=TILE)
    p.task([b, j, t], gran=pi.GRAN_PART, ddop=pi.DDOP_ONE, op_strg=pi.STRG_NETWORK, version=2)
    return p


def join_then_expression(cols):
    """The join into the ring, read as cols by an expression of the same task that sends id,
    w * 2 + id to the host."""
    p = pi.ExprPlan()
    b, j = join_into_ring(p)
    x = ENode(pi.OPT_ADD, [ENode(pi.OPT_MUL, [ECol(3, I4), k_int(2, 8)], I8), ECol(1, I4)], I8)
    e = p.expression(RING, [ECol(c.colid, I4) for c in cols], [ECol(1, I4), x], out_relid=OUT,
                     out_strg=pi.STRG_NETWORK, in_strg=pi.STRG_DMEM, is_base=0, tile_rows=TILE)
    p.task([b, j, e], gran=pi.GRAN_PART, ddop=pi.DDOP_ONE, op_strg=pi.STRG_NETWORK, version=2)
    return p


def expression_then_sums(dmem_cols):
    """x = a * 3 and id of every row of small into a ring read, as dmem_cols, by COUNT(*),
    SUM(x), SUM(id) of the same task."""
    x = ENode(pi.OPT_MUL, [ECol(2, I4N), k_int(3, 8)], I8N)
    aggs = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_SM, 1, True), (pi.AGG_SM, 2, True)]
    return qf.dmem_aggregation_plan(SMALL_OID, [ECol(1, I4), ECol(2, I4N)], [x, ECol(1, I4)], dmem_cols,
                                    aggs, TILE, rels=(796, 791, 795))


class RingColumnOrderTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0
    FIRST_QID = 4700

    @classmethod
    def tables(cls):
        build = [(k, 1000 + 7 * k) for k in range(KEYS)]
        probe = [(10000 + i, (i * 5) % (KEYS + 1)) for i in range(300)]
        ints = [hc.IntegerColumn(4), hc.IntegerColumn(4)]
        return [qf.Table('jb', BUILD_OID, ints, [orc.Column('k', 'INTEGER'), orc.Column('w', 'INTEGER')], build),
                qf.Table('jp', PROBE_OID, ints, [orc.Column('id', 'INTEGER'), orc.Column('k', 'INTEGER')], probe,
                         rows_per_chunk=100),
                qf.Table('small', SMALL_OID, [hc.IntegerColumn(4), hc.IntegerColumn(4, nullable=True)],
                         [orc.Column('id', 'INTEGER'), orc.Column('a', 'INTEGER')],
                         [(i, None if i % 11 == 0 else (i * 7919) % 20011 - 10000) for i in range(900)],
                         rows_per_chunk=200)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def test_top_k_reads_the_ring_by_column_id(self):
        cases = [
            ('w, id, k with a limit', [W, ID, K], [(0, MAX), (1, MIN)], 9,
             f'SELECT w, id, k FROM ({SQL}) ORDER BY w DESC, id LIMIT 9'),
            ('w, id with a limit', [W, ID], [(0, MAX), (1, MIN)], 9,
             f'SELECT w, id FROM ({SQL}) ORDER BY w DESC, id LIMIT 9'),
            ('k, w, id in full', [K, W, ID], [(0, MIN), (1, MAX), (2, MIN)], -1,
             f'SELECT k, w, id FROM ({SQL}) ORDER BY k, w DESC, id'),
        ]
        for name, cols, keys, k, sql in cases:
            with self.subTest(name):
                want = self.ask(sql)
                self.assertGreater(len(want), 0)
                self.assertEqual(self.run_plan(join_then_top_k(cols, keys, k)), want)

    def test_expression_reads_the_ring_by_column_id(self):
        want = self.ask(f'SELECT id, w * 2 + id FROM ({SQL})')
        self.assertGreater(len(want), 100)
        for name, cols in (('w, id, k', [W, ID, K]), ('w, id', [W, ID]), ('k, w, id', [K, W, ID])):
            with self.subTest(name):
                qf.assert_same_rows(self, self.run_plan(join_then_expression(cols)), want, 'expression')

    def test_aggregation_reads_the_ring_by_column_id(self):
        want = self.ask('SELECT count(*), sum(a * 3), sum(id) FROM small')
        x, xid = pi.ResultCol(1, 64, nullable=True), pi.ResultCol(2, 32)
        for name, cols in (('x, id', [x, xid]), ('id, x', [xid, x])):
            with self.subTest(name):
                self.assertEqual(self.run_plan(expression_then_sums(cols)), want)

    def test_a_column_the_ring_does_not_have_is_refused(self):
        line = 'reads column 4 of DMEM relation 791, whose writer writes 3'
        before = self.node.log().count(line)
        end, packets = self.send_plan(join_then_top_k([W, pi.ResultCol(4, 32)], [(0, MAX)], 9))
        self.assertEqual((end.kind, end.oid), (pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR))
        self.assertFalse([r for pk in packets for r in pk.rows])
        self.assertGreater(self.node.log().count(line), before)
        # The node goes on answering.
        self.assertEqual(self.run_plan(join_then_top_k([W, ID], [(0, MAX), (1, MIN)], 3)),
                         self.ask(f'SELECT w, id FROM ({SQL}) ORDER BY w DESC, id LIMIT 3'))


if __name__ == '__main__':
    unittest.main()
