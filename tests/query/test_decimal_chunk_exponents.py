"""Group-by, scalar aggregation, filters and expressions over DECIMAL(18, 2) columns whose chunks
come at other exponents than the plan's -2, against DuckDB.

A host may send each chunk of a decimal column at an exponent of its own, its significands in
the narrowest width that holds them: 1.30 as 13 at -1, 1 at 0 for 1.00, 1300 at -3 or 1300000 at
-6. A key groups and an aggregate sums and compares as its value, kept and sent at the plan's
exponent, whatever its chunk's form (a SUM alone too, with no MIN or MAX reading the column); a
filter compares the value with a constant or another such column, and the rows it selects are
sent with their values; a sum or difference of two such columns comes at the plan's exponent.
Table xd (p, id, k, d, e) has four partitions of three chunks, each chunk of d and of e at one
of the exponents 0, -1, -2, -3 and -6 (taken in turn, d and e apart) that hold its values, a
few NULLs among them; values repeat, so that one value spelt at several exponents meets in one
group. One node of one core, of four, and three nodes; group-by over 64 buckets and over 4 (rows
spilled). A chunk holding 1.255 at -3, which -2 cannot hold, ends the query with an error.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import random
import unittest

import expr_values as ev
import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import ECol, Enc, ENode
import query_fixture as qf
from expr_values import k_dsb

D = decimal.Decimal
OID, BAD_OID = 5331, 5332
NPARTS, CHUNKS, ROWS_PER_CHUNK = 4, 3, 120
PLACES = {1: [[0, 1, 2, 3]], 3: [[0, 3], [1], [2]]}
EXPONENTS = (0, -1, -3, -2, -6)
DEC = Enc('dsb', 8, exp=-2, nulls=True)
WIDE = Enc('dsb', 16, exp=-2, nulls=True)
HT_REL, SPILL_REL, OUT_REL, PART_REL, FIN_REL = 791, 792, 793, 794, 795
# Significands at -2: multiples of 100 (every exponent holds them), of 10, others, and two far
# from 0 that -6 still holds in 8 bytes.
POOL = [-400, -100, 0, 100, 300, -350, -20, 10, 130, 250, -7, -1, 1, 5, 99, 125, 257, 2**49, -2**49]
# The exponent each chunk of a decimal column is sent at, by its values (made below).
CHUNK_EXP = {}


def chunk_values(rng, exp, salt):
    fits = [m for m in POOL if m % 10**max(0, exp + 2) == 0 and abs(m) * 10**max(0, -2 - exp) < 2**63]
    while True:
        vals = tuple(None if rng.random() < 0.05 else D(rng.choice(fits)).scaleb(-2) for _ in range(ROWS_PER_CHUNK))
        if vals not in CHUNK_EXP:
            CHUNK_EXP[vals] = exp
            return vals


def make_rows():
    rng = random.Random(5331)
    rows = []
    for p in range(NPARTS):
        for c in range(CHUNKS):
            n = p * CHUNKS + c
            ds = chunk_values(rng, EXPONENTS[n % len(EXPONENTS)], 0)
            es = chunk_values(rng, EXPONENTS[(n + 2) % len(EXPONENTS)], 1)
            rows += [(p, len(rows) + i, i % 7, d, e) for i, (d, e) in enumerate(zip(ds, es))]
    return rows


def rcol(colid, enc=None, nullable=False, width=64):
    return pi.ResultCol(colid, width, nullable, enc=enc)


K, DC, EC = 3, 4, 5
AGG_SQL = 'count(d), sum(d), min(d), max(d), sum(d), min(d), max(d)'


def aggs(narrow=DEC):
    """COUNT, then SUM, MIN and MAX kept as `narrow` and as DECIMAL(38, 2)."""
    n = rcol(0, narrow, True, narrow.bits())
    return [(pi.AGG_CO, DC, False), (pi.AGG_SM, DC, True, n), (pi.AGG_MN, DC, True, n), (pi.AGG_MX, DC, True, n),
            (pi.AGG_SM, DC, True, rcol(0, WIDE, True, 128)), (pi.AGG_MN, DC, True, rcol(0, WIDE, True, 128)),
            (pi.AGG_MX, DC, True, rcol(0, WIDE, True, 128))]


def group_by_plan(key, buckets, oid=OID, planned=DEC):
    """The aggregates of d (planned as `planned`) grouped by k (key K) or by d itself (key DC)."""
    p = pi.ScanPlan()
    key_col = rcol(1) if key == K else rcol(1, planned, True, planned.bits())
    # No kernel folds a wide argument into a narrower result: a wide one keeps all as wide.
    outs = [key_col, rcol(2)] + [rcol(3 + i, planned, True, planned.bits()) for i in range(3)] + [
        rcol(6 + i, WIDE, True, 128) for i in range(3)]
    send = p.send_result([(HT_REL, outs)], out_relid=OUT_REL, is_base=0, vbsz=8192)
    gby = p.group_by(oid, [rcol(K), rcol(DC, planned, True, planned.bits())], [key], aggs(planned), buckets, ht_relid=HT_REL,
                     spill_relid=SPILL_REL, overflow=True, tile_rows=64)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def scalar_plan(oid=OID):
    part_aggs = [(op, arg, nl, rest[0].enc) if rest else (op, arg, nl) for op, arg, nl, *rest in aggs()]
    cols = [rcol(1, nullable=True)] + [rcol(k + 1, a[3], True, a[3].bits()) for k, a in enumerate(part_aggs) if k > 0]
    return qf.two_stage_aggregation_plan(oid, [rcol(K), rcol(DC, DEC, True)], part_aggs, cols, (PART_REL, FIN_REL))


def sum_plan(enc, oid=OID):
    """SUM(d) alone, no other aggregate reading d."""
    return qf.two_stage_aggregation_plan(oid, [rcol(K), rcol(DC, DEC, True)], [(pi.AGG_SM, DC, True, enc)],
                                         [rcol(1, enc, True, enc.bits())], (PART_REL, FIN_REL))


def filter_plan(pred, oid=OID):
    ecols = [ECol(DC, DEC), ECol(EC, DEC)]
    return qf.filtered_send_plan(oid, ecols, pred(ecols), [rcol(2, width=32), rcol(DC, DEC, True), rcol(EC, DEC, True)],
                                 8192, 64)


FILTERS = [
    ('d > 1.25', lambda c: ENode(pi.OPT_GT, [c[0], k_dsb('1.25')], Enc('bv'))),
    ('d <= -0.07', lambda c: ENode(pi.OPT_LE, [c[0], k_dsb('-0.07')], Enc('bv'))),
    ('d = 1.3', lambda c: ENode(pi.OPT_EQ, [c[0], k_dsb('1.30')], Enc('bv'))),
    ('d = e', lambda c: ENode(pi.OPT_EQ, [c[0], c[1]], Enc('bv'))),
    ('d < e', lambda c: ENode(pi.OPT_LT, [c[0], c[1]], Enc('bv'))),
]


def merged(rows, nkeys):
    """Rows of several nodes (keys, count, sum, min, max twice) folded per key as a host does."""
    out = {}
    pick = lambda f, x, y: y if x is None else x if y is None else f(x, y)
    for r in rows:
        key, vals = r[:nkeys], r[nkeys:]
        if key not in out:
            out[key] = vals
            continue
        c, s, lo, hi, ws, wlo, whi = out[key]
        out[key] = (c + vals[0], qf.add(s, vals[1]), pick(min, lo, vals[2]), pick(max, hi, vals[3]),
                    qf.add(ws, vals[4]), pick(min, wlo, vals[5]), pick(max, whi, vals[6]))
    return [k + v for k, v in out.items()]


class DecimalChunkExponentsTest(qf.QueryCase):
    CORES = 4
    WAIT = 60.0

    @classmethod
    def tables(cls):
        columns = [hc.IntegerColumn(4), hc.IntegerColumn(4), hc.IntegerColumn(4), ev.DecimalAtChunkExponent(CHUNK_EXP), ev.DecimalAtChunkExponent(CHUNK_EXP)]
        sql_columns = [orc.Column('p', 'INTEGER'), orc.Column('id', 'INTEGER'), orc.Column('k', 'INTEGER'),
                       orc.Column('d', 'DECIMAL(18, 2)'), orc.Column('e', 'DECIMAL(18, 2)')]
        bad_d = tuple(D(m).scaleb(-2) for m in POOL[:10]) * 4 + (D('1.255'),)
        CHUNK_EXP[bad_d] = -3
        bad_e = tuple(D(i) for i in range(len(bad_d)))
        CHUNK_EXP[bad_e] = 0
        bad = [(0, i, 0, d, e) for i, (d, e) in enumerate(zip(bad_d, bad_e))]
        return [qf.Table('xd', OID, columns, sql_columns, make_rows(), split=qf.by_partition(lambda r: r[0], PLACES),
                         rows_per_chunk=ROWS_PER_CHUNK),
                qf.Table(None, BAD_OID, columns, None, bad, split=lambda count, rows: [[(0, rows)]] * count,
                         rows_per_chunk=len(bad))]

    def assert_planned_exponent(self, rows):
        for r in rows:
            for x in r:
                if isinstance(x, D):
                    self.assertEqual(x.as_tuple().exponent, -2, r)

    def check(self, count, cores=None):
        self.start_nodes(count, cores=cores)
        kinds = ['int', 'int'] + ['dec'] * 6
        for key, name in ((K, 'k'), (DC, 'd')):
            want = self.ask(f'SELECT {name}, {AGG_SQL} FROM xd GROUP BY {name}', ['dec' if key == DC else 'int'] + kinds[1:])
            self.assertGreater(len(want), 6)
            for buckets, planned in ((64, DEC), (4, DEC), (64, WIDE)):
                with self.subTest('group-by', key=name, buckets=buckets, planned_bytes=planned.bits() // 8):
                    got = self.run_plan(group_by_plan(key, buckets, planned=planned))
                    self.assert_planned_exponent(got)
                    qf.assert_same_rows(self, merged(got, 1), want, 'group-by')
        with self.subTest('scalar'):
            got = self.run_plan(scalar_plan())
            self.assert_planned_exponent(got)
            qf.assert_same_rows(self, merged(got, 0), self.ask(f'SELECT {AGG_SQL} FROM xd', kinds[1:]), 'scalar')
        for enc in (DEC, WIDE):
            with self.subTest('scalar SUM alone', bytes=enc.bits() // 8):
                got = self.run_plan(sum_plan(enc))
                self.assert_planned_exponent(got)
                qf.assert_same_rows(self, [(sum(r[0] for r in got),)], self.ask('SELECT sum(d) FROM xd', 'dec'),
                                    'scalar SUM')
        for sql, pred in FILTERS:
            with self.subTest('filter', where=sql):
                want = self.ask(f'SELECT id, d, e FROM xd WHERE {sql}', ['int', 'dec', 'dec'])
                self.assertGreater(len(want), 10)
                got = self.run_plan(filter_plan(pred))
                qf.assert_same_rows(self, got, want, sql)

    def test_expressions_over_two_decimal_columns(self):
        """d + e and d - e at the plan's -2, over chunks of d and e at exponents of their own."""
        self.start_nodes(1)
        cols = [ECol(2, Enc('int', 4)), ECol(DC, DEC), ECol(EC, DEC)]
        for sql, op in (('d + e', pi.OPT_ADD), ('d - e', pi.OPT_SUB)):
            with self.subTest(sql):
                tree = ENode(op, [cols[1], cols[2]], DEC)
                want = self.ask(f'SELECT id, {sql} FROM xd', ['int', 'dec'])
                got = self.run_plan(qf.expression_plan(OID, cols, [cols[0], tree], 8192, 64))
                self.assert_planned_exponent(got)
                qf.assert_same_rows(self, got, want, sql)

    def test_one_node_one_core(self):
        self.check(1, cores=1)

    def test_one_node(self):
        self.check(1)

    def test_three_nodes(self):
        self.check(3)

    def test_a_value_the_planned_exponent_cannot_hold_ends_the_query_with_an_error(self):
        self.start_nodes(1)
        for name, plan in (('group-by', group_by_plan(K, 64, BAD_OID)), ('scalar', scalar_plan(BAD_OID)),
                           ('scalar SUM alone', sum_plan(DEC, BAD_OID)),
                           ('filter', filter_plan(FILTERS[0][1], BAD_OID))):
            with self.subTest(name):
                end, packets = self.send_plan(plan)
                self.assertEqual(end.kind, pi.QD_END_QUERY)
                self.assertTrue(end.oid & pi.STATUS_ERROR, (end.oid, self.node.tail()))
                self.assertRunning(self.node)


if __name__ == '__main__':
    unittest.main()
