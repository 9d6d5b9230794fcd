"""A hash join in one task with a filter whose selected rows are its probe rows, or its build
rows, read by partitions, against DuckDB.

The filter and the reader gathering by its bits go one chunk window a pass, so that a window's
bits are read before the next window's overwrite them; the join's other side has its own number
of windows a partition (more, fewer, as many, none). A partition's table must be whole before
its first probe row and stay the partition's one table to its last: a build of selected rows
hands its table over only after its last window, and its probe waits for it. Partitions of one
or several chunks on either side, one the build lacks and one the probe lacks; the task on one
worker core and on both, the filter listed before the build or after it, and a self-join whose
build reads the filtered relation beside the filter. Every query must end OK with DuckDB's
rows."""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf
import expr_values as ev

BUILD_OID, PROBE_OID = 4621, 4622
BITS_REL, TABLE_REL = 791, 792
CHUNK = 200
KEYS = 30
# Per partition, the chunks of the build side and of the probe side: a window each.
BUILD_CHUNKS = [1, 3, 2, 0, 1, 4]
PROBE_CHUNKS = [3, 1, 2, 2, 0, 1]

BUILD_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32)]   # k, w
PROBE_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32)]   # id, k
PROJ = [('p', 1), ('p', 2), ('b', 2)]
PRED_SQL = 'p.id % 3 <> 1'
SQL = f'SELECT p.id, p.k, b.w FROM p JOIN b ON p.k = b.k AND p.part = b.part WHERE {PRED_SQL}'


def make_rows(chunks, seed, base):
    """(x, k, part): x counts up from base; k in 0 .. KEYS - 1."""
    rng = random.Random(seed)
    rows = []
    for part, n in enumerate(chunks):
        rows += [(base + len(rows), rng.randrange(KEYS), part) for _ in range(n * CHUNK)]
    return rows


def predicate(colid=1):
    """x % 3 <> 1 of column colid."""
    mod = ENode(pi.OPT_MOD, [ECol(colid, Enc('int', 4)), ev.k_int(3)], Enc('int', 4))
    return ENode(pi.OPT_NE, [mod, ev.k_int(1)], Enc('bv'))


def gathered_join(ddop, filter_first, self_join=False):
    """The build (of b, or of p itself), the filter and the probe gathering by the filter's
    bits, the filter listed first or the build; the probe's rows to the host."""
    p = pi.ExprPlan()
    if self_join:
        # p's (id, k) keyed on k: the build's reader of p reads beside the filter's and the probe's.
        b = p.join_build(PROBE_OID, PROBE_COLS, [2], table_relid=TABLE_REL, planned_rows=4 * CHUNK)
    else:
        b = p.join_build(BUILD_OID, BUILD_COLS, [1], table_relid=TABLE_REL, planned_rows=4 * CHUNK)
    f = p.filter(PROBE_OID, [ECol(1, Enc('int', 4))], predicate(), out_relid=BITS_REL)
    j = p.join_probe(PROBE_OID, PROBE_COLS, [(2, 2) if self_join else (1, 2)],
                     [('p', 1), ('p', 2), ('b', 1)] if self_join else PROJ, gather_by=BITS_REL)
    p.task([f, b, j] if filter_first else [b, f, j], gran=pi.GRAN_PART, ddop=ddop, op_strg=pi.STRG_NETWORK,
           version=2)
    return p


def gathered_build(ddop):
    """The filter over the build side, the build gathering by its bits, the probe of every probe
    row; the probe's rows to the host."""
    p = pi.ExprPlan()
    f = p.filter(BUILD_OID, [ECol(2, Enc('int', 4))], predicate(2), out_relid=BITS_REL)
    b = p.join_build(BUILD_OID, BUILD_COLS, [1], table_relid=TABLE_REL, planned_rows=4 * CHUNK, gather_by=BITS_REL)
    j = p.join_probe(PROBE_OID, PROBE_COLS, [(1, 2)], PROJ)
    p.task([f, b, j], gran=pi.GRAN_PART, ddop=ddop, op_strg=pi.STRG_NETWORK, version=2)
    return p


class GatheredJoinProbe(qf.QueryCase):
    CORES = 2

    @classmethod
    def tables(cls):
        sql = lambda x: [orc.Column(x, 'INTEGER'), orc.Column('k', 'INTEGER'), orc.Column('part', 'INTEGER')]
        split = qf.by_partition(lambda r: r[2], {1: [range(len(BUILD_CHUNKS))]})
        ints = [hc.IntegerColumn(4)] * 3
        # The build's rows (k, w): w first, as the plan's column 1 is the key.
        build = [(k, w, part) for w, k, part in make_rows(BUILD_CHUNKS, 3, 0)]
        return [qf.Table('b', BUILD_OID, ints, [orc.Column('k', 'INTEGER'), orc.Column('w', 'INTEGER'),
                                                orc.Column('part', 'INTEGER')], build, split=split,
                         rows_per_chunk=CHUNK),
                qf.Table('p', PROBE_OID, ints, sql('id'), make_rows(PROBE_CHUNKS, 4, 10000), split=split,
                         rows_per_chunk=CHUNK)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def test_probe_rows_gathered_by_the_filter(self):
        want = self.ask(SQL)
        self.assertGreater(len(want), 1000)
        for ddop, cores in ((pi.DDOP_ONE, 'one core'), (pi.DDOP_ALL, 'every core')):
            for filter_first in (False, True):
                with self.subTest(cores=cores, filter_first=filter_first):
                    got = self.run_plan(gathered_join(ddop, filter_first))
                    qf.assert_same_rows(self, got, want, 'gathered join')
        with self.subTest('a self-join'):
            got = self.run_plan(gathered_join(pi.DDOP_ALL, False, self_join=True))
            want = self.ask(f'SELECT p.id, p.k, q.id FROM p JOIN p q ON p.k = q.k AND p.part = q.part WHERE {PRED_SQL}')
            qf.assert_same_rows(self, got, want, 'gathered self-join')

    def test_build_rows_gathered_by_the_filter(self):
        want = self.ask(SQL.replace(PRED_SQL, 'b.w % 3 <> 1'))
        self.assertGreater(len(want), 1000)
        for ddop, cores in ((pi.DDOP_ONE, 'one core'), (pi.DDOP_ALL, 'every core')):
            with self.subTest(cores=cores):
                qf.assert_same_rows(self, self.run_plan(gathered_build(ddop)), want, 'gathered build')


if __name__ == '__main__':
    unittest.main()
