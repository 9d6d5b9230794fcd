"""Operators whose rows go through a DMEM ring to another operator of their task, writing far
more rows in one call than the ring's tiles hold; the ring's reader must take the tiles as they
fill, and every query end with status OK and DuckDB's answer, whatever the ring's size.

A hash join of keys repeated hundreds of times on both sides (one probe tile gives tens of
thousands of rows), followed by a top-k with a limit, a full ordering, or an expression
(w * 2 + id) sent on to the host. An expression over chunks of 5,000 rows read in windows of
4,096 (a window's rows in 64 tiles or more), followed by a count and sums. One node of 2 worker
cores, the join and the expression on one core and on both; the test plays the host."""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf
from expr_values import k_int

BUILD_OID, PROBE_OID = 4611, 4612
WIDE_OID = 4613
ONE_OID = 4614   # a build side of one row a key
WIDE_ROWS, WIDE_CHUNK = 12000, 5000
RING, OUT = 781, 782
KEYS = 4
MAX, MIN = 1, 2   # top-k directions

BUILD_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32)]   # k, w
PROBE_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32)]   # id, k
# The join's rows: the probe's id and k, the build's w.
PROJ = [('p', 1), ('p', 2), ('b', 2)]
JOINED = qf.renumbered(PROBE_COLS + BUILD_COLS[1:])
SQL = 'SELECT jp.id, jp.k, jb.w FROM jp JOIN jb ON jp.k = jb.k'
I4 = Enc('int', 4)
I8 = Enc('int', 8)


def make_sides():
    """jb's rows (k, w), w distinct, each key about 100 times; jp's (id, k), each key about 75
    times; a few keys of either side the other lacks."""
    rng = random.Random(61)
    build = [(rng.randrange(KEYS), w) for w in range(400)] + [(KEYS + 1, 400 + w) for w in range(5)]
    probe = [(10000 + i, rng.randrange(KEYS)) for i in range(300)] + [(20000 + i, KEYS + 2) for i in range(7)]
    rng.shuffle(build)
    rng.shuffle(probe)
    return build, probe


def join_into_ring(p, out_rows, n_tiles, build_oid=BUILD_OID):
    b = p.join_build(build_oid, BUILD_COLS, [1])
    j = p.join_probe(PROBE_OID, PROBE_COLS, [(1, 2)], PROJ, out_relid=RING, out_strg=pi.STRG_DMEM,
                     out_rows=out_rows, n_tiles=n_tiles)
    return b, j


def join_then_top_k(keys, k, ddop, out_rows=64, n_tiles=2):
    """The join into a ring of n_tiles tiles of out_rows rows, its rows ordered by keys (k -1:
    all of them) by a top-k of the same task, straight to the host."""
    p = pi.ScanPlan()
    b, j = join_into_ring(p, out_rows, n_tiles)
    t = p.top_k((RING, JOINED), keys, k, in_strg=pi.STRG_DMEM, is_base=0, tile_rows=out_rows)
    p.task([b, j, t], gran=pi.GRAN_PART, ddop=ddop, op_strg=pi.STRG_NETWORK, version=2)
    return p


def join_then_expression(ddop, out_rows=64, n_tiles=2, build_oid=BUILD_OID):
    """The join into the ring, read by an expression of the same task that sends id, w * 2 + id
    to the host."""
    p = pi.ExprPlan()
    b, j = join_into_ring(p, out_rows, n_tiles, build_oid)
    x = ENode(pi.OPT_ADD, [ENode(pi.OPT_MUL, [ECol(3, I4), k_int(2, 8)], I8), ECol(1, I4)], I8)
    e = p.expression(RING, [ECol(1, I4), ECol(2, I4), ECol(3, I4)], [ECol(1, I4), x], out_relid=OUT,
                     out_strg=pi.STRG_NETWORK, in_strg=pi.STRG_DMEM, is_base=0, tile_rows=out_rows, n_tiles=n_tiles)
    p.task([b, j, e], gran=pi.GRAN_PART, ddop=ddop, op_strg=pi.STRG_NETWORK, version=2)
    return p


def expression_then_sums(tile_rows):
    """x = a * 3 of every row of t into a ring of two tiles of tile_rows rows, read by COUNT(*),
    SUM(x), SUM(id) of the same task on every core, then added up and sent to the host."""
    x = ENode(pi.OPT_MUL, [ECol(2, Enc('int', 4, nulls=True)), k_int(3, 8)], Enc('int', 8, nulls=True))
    aggs = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_SM, 1, True), (pi.AGG_SM, 2, True)]
    return qf.dmem_aggregation_plan(WIDE_OID, [ECol(1, I4), ECol(2, Enc('int', 4, nulls=True))], [x, ECol(1, I4)],
                                    [pi.ResultCol(1, 64, nullable=True), pi.ResultCol(2, 32)], aggs, tile_rows)


class RingRowsTest(qf.QueryCase):
    CORES = 2
    WAIT = 120.0
    FIRST_QID = 4600

    @classmethod
    def tables(cls):
        build, probe = make_sides()
        ints = [hc.IntegerColumn(4), hc.IntegerColumn(4)]
        return [qf.Table('jb', BUILD_OID, ints, [orc.Column('k', 'INTEGER'), orc.Column('w', 'INTEGER')], build,
                         rows_per_chunk=150),
                qf.Table('jp', PROBE_OID, ints, [orc.Column('id', 'INTEGER'), orc.Column('k', 'INTEGER')], probe,
                         rows_per_chunk=100),
                qf.Table('jo', ONE_OID, ints, [orc.Column('k', 'INTEGER'), orc.Column('w', 'INTEGER')],
                         [(k, 1000 + k) for k in range(KEYS)]),
                qf.Table('t', WIDE_OID, [hc.IntegerColumn(4), hc.IntegerColumn(4, nullable=True)],
                         [orc.Column('id', 'INTEGER'), orc.Column('a', 'INTEGER')],
                         [(i, None if i % 11 == 0 else (i * 7919) % 20011 - 10000) for i in range(WIDE_ROWS)],
                         rows_per_chunk=WIDE_CHUNK, vb_size=65536)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def test_rows_far_past_the_ring(self):
        joined = self.ask(SQL)
        self.assertGreater(len(joined), 20000)
        for ddop, cores in ((pi.DDOP_ONE, 'one core'), (pi.DDOP_ALL, 'every core')):
            for out_rows, n_tiles in ((64, 2), (256, 4)):
                ring = dict(out_rows=out_rows, n_tiles=n_tiles)
                with self.subTest('a top-k with a limit', cores=cores, **ring):
                    got = self.run_plan(join_then_top_k([(2, MAX), (0, MIN)], 9, ddop, **ring))
                    want = self.ask(f'{SQL} ORDER BY w DESC, id LIMIT 9')
                    if ddop == pi.DDOP_ONE:
                        self.assertEqual(got, want)
                    else:
                        # Each core sends its first nine; the first nine of them all are DuckDB's.
                        got = sorted(got, key=lambda r: (-r[2], r[0]))[:9]
                        self.assertEqual(got, want)
                with self.subTest('an expression sent on', cores=cores, **ring):
                    got = self.run_plan(join_then_expression(ddop, **ring))
                    qf.assert_same_rows(self, got, self.ask(f'SELECT id, w * 2 + id FROM ({SQL})'), 'expression')
        with self.subTest('an expression sent on, the join\'s rows fitting the ring'):
            got = self.run_plan(join_then_expression(pi.DDOP_ONE, out_rows=256, n_tiles=2, build_oid=ONE_OID))
            want = self.ask(f'SELECT id, w * 2 + id FROM ({SQL.replace("jb", "jo")})')
            self.assertLess(len(want), 512)
            qf.assert_same_rows(self, got, want, 'expression')
        with self.subTest('a full ordering'):
            got = self.run_plan(join_then_top_k([(1, MIN), (2, MAX), (0, MIN)], -1, pi.DDOP_ONE))
            self.assertEqual(got, self.ask(f'{SQL} ORDER BY k, w DESC, id'))

    def test_chunk_windows_far_past_the_ring(self):
        want = self.ask('SELECT count(*), sum(a * 3), sum(id) FROM t')
        for tile_rows in (64, 256):
            with self.subTest(tile_rows=tile_rows):
                self.assertEqual(self.run_plan(expression_then_sums(tile_rows)), want)


if __name__ == '__main__':
    unittest.main()
