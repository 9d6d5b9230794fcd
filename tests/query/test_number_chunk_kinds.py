"""Scans whose exact-number columns change kind chunk by chunk, through every operator, against
DuckDB.

A host sends each chunk of a number column in the form its values suit: a BIGINT column as
integers in some chunks and as scaled decimals in others (at exponent 0, or 1 where every value
of the chunk is a multiple of ten), a DECIMAL(12,2) column as scaled decimals at exponent -2 or
-1 and, where every value of the chunk is whole, as integers or decimals of exponent 0; each in
the narrowest width that holds the chunk's stored values, some at 8 bytes whatever they need.
A reader that keeps the first chunk's kind for its partition, or compares each chunk's header
with the plan's kind alone, refuses the query or reads a decimal's significand as the integer
(a value of exponent 1 read ten times too small, a whole decimal read a hundred times too
small).

Table t holds e2e_plans' columns (a, g, v, d, s, dt) in the partitions g mod 4, chunks of 500
rows: v and d take the forms above chunk by chunk; u is e2e_plans' join partner. Every query of
e2e_plans (scalar count and sums, filters on v and a, group-by of g summing v, joins filtered on
v, a join aggregation, a top-k keyed on v) must give DuckDB's rows with status OK on one node of
one worker core and of four.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import unittest

import e2e_plans as e2e
import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf

ROWS, CHUNK = 16000, 500
OID_W = 5604
# w's v, a DECIMAL(12,2) read by the plans as decimals at exponent -2.
W_V = pi.ResultCol(3, 64, True, enc=pi.Enc('dsb', 8, exp=-2, nulls=True))
W_COLUMNS = [orc.Column('a', 'INTEGER'), orc.Column('g', 'INTEGER'), orc.Column('v', 'DECIMAL(12,2)'),
             orc.Column('d', 'DECIMAL(12,2)')]
# Per chunk of a partition, by its index: v's values rounded to tens, d's to whole units.
V_TENS = {1, 4, 6}
D_WHOLE = {0, 2, 3, 7}


def narrowest(values):
    """Bytes of the narrowest signed integer holding every value."""
    top = max((abs(x + 1) if x < 0 else x for x in values if x is not None), default=0)
    return next(w for w in (1, 2, 4, 8) if top < 2**(8 * w - 1))


class StoredDecimal(hc.DecimalColumn):
    """Decimals given as their stored significands."""

    def stored(self, value):
        return value


def form(values, vb_size, shift, kinds):
    """The vector of a chunk whose values are significands at exponent `shift`: the form is
    chosen by the chunk's values alone, so that every load sends the same chunks. kinds lists
    (exponent, integer kind or not, fixed width or None) candidates; the first whose exponent
    divides every value is taken, those of one exponent dealt by the values' sum."""
    nulls = None in values
    present = [x for x in values if x is not None]
    pick = sum(present) + len(values)
    for exp in sorted({k[0] for k in kinds}, reverse=True):
        unit = 10**(exp - shift)
        if any(x % unit for x in present):
            continue
        same = [k for k in kinds if k[0] == exp]
        _, integer, width = same[pick % len(same)]
        stored = [None if x is None else x // unit for x in values]
        width = width or narrowest(stored)
        column = hc.IntegerColumn(width, nullable=nulls) if integer else StoredDecimal(width, exp, nullable=nulls)
        return column.vector(stored, vb_size)
    raise ValueError('no form holds the chunk')


class KindV:
    """v: integers (narrowest or of 8 bytes) or decimals at exponent 0; decimals at exponent 1
    or integers where every value is a multiple of ten."""

    def vector(self, values, vb_size):
        return form(values, vb_size, 0, [(0, True, None), (0, False, None), (0, False, 8), (0, True, 8),
                                (1, False, None), (1, False, 8)])


class KindD:
    """d (cents): decimals at exponent -2 (narrowest or of 8 bytes), at -1 where every value is a
    multiple of ten cents, integers or decimals at exponent 0 where every value is whole."""

    def vector(self, values, vb_size):
        return form(values, vb_size, -2, [(-2, False, None), (-2, False, 8), (-1, False, None),
                                 (0, True, None), (0, False, None), (0, True, 8)])


def make_rows():
    """t's rows, each partition's chunks rounded as V_TENS and D_WHOLE say."""
    parts = [[] for _ in range(e2e.NPARTS)]
    for r in e2e.make_t(ROWS, seed=41):
        parts[r[1] % e2e.NPARTS].append(list(r))
    for rows in parts:
        for i, r in enumerate(rows):
            chunk = i // CHUNK
            if chunk in V_TENS:
                r[2] -= r[2] % 10
            if chunk in D_WHOLE and r[3] is not None:
                r[3] -= r[3] % 100
    return [tuple(r) for rows in parts for r in rows]


class NumberChunkKindsTest(qf.QueryCase):
    FIRST_QID = 5600

    @classmethod
    def tables(cls):
        rows, u = make_rows(), e2e.make_u()
        split = qf.by_partition(lambda r: r[1] % e2e.NPARTS, {1: [list(range(e2e.NPARTS))]})
        u_split = qf.by_partition(lambda r: r[0] % e2e.NPARTS, {1: [list(range(e2e.NPARTS))]})
        load = list(e2e.T_LOAD)
        load[2] = KindV()
        w = [(a, g, d, d) for a, g, _, d, _, _ in rows]
        w_sql = [(a, g, v, d) for a, g, _, d, _, _ in e2e.for_oracle_rows(rows) for v in (d,)]
        return [qf.Table('t', e2e.OID_T, load, e2e.T_COLUMNS, rows, sql_rows=e2e.for_oracle_rows(rows),
                         split=split, rows_per_chunk=CHUNK, vb_size=e2e.VB_SIZE),
                qf.Table('w', OID_W, [hc.IntegerColumn(4), hc.IntegerColumn(4), KindD(), e2e.T_LOAD[3]], W_COLUMNS,
                         w, sql_rows=w_sql, split=split, rows_per_chunk=CHUNK, vb_size=e2e.VB_SIZE),
                qf.Table('u', e2e.OID_U, e2e.U_LOAD, e2e.U_COLUMNS, u, split=u_split, vb_size=e2e.VB_SIZE)]

    def check_queries(self):
        for q in e2e.QUERIES:
            if '{t}' not in q.sql:
                continue
            with self.subTest(q.name):
                end, packets = self.send_plan(q.plan(e2e.OID_T))
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                got = e2e.normalised_rows(q.collect(self, packets), q.kinds)
                want = self.ask(q.sql.format(t='t'), q.kinds)
                if q.ordered:
                    self.assertEqual(got, want)
                else:
                    qf.assert_same_rows(self, got, want, q.name)

    def check_decimal_queries(self):
        a_col = pi.ECol(1, pi.Enc('int', 4))
        mod = pi.ENode(pi.OPT_MOD, [a_col, e2e.int_const(3, 4)], pi.Enc('int', 4))
        pred = pi.ENode(pi.OPT_EQ, [mod, e2e.int_const(0, 4)], pi.Enc('bv'))
        cases = [
            ('decimal sums', e2e.plan_count_sum(OID_W, v_col=W_V),
             'SELECT count(*), sum(v), sum(d), count(d) FROM w', ['int', 'dec2', 'dec2', 'int']),
            ('decimal sums through bits',
             e2e.plan_over_bits(OID_W, [a_col], pred, [W_V, e2e.T_D],
                                [(pi.AGG_SM, 3, True), (pi.AGG_CO, 3, False), (pi.AGG_SM, 4, True)],
                                [(pi.AGG_SM, 1, True), (pi.AGG_SM, 2, False), (pi.AGG_SM, 3, True)]),
             'SELECT sum(v), count(v), sum(d) FROM w WHERE a % 3 = 0', ['dec2', 'int', 'dec2']),
        ]
        for name, plan, sql, kinds in cases:
            with self.subTest(name):
                end, packets = self.send_plan(plan)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                got = e2e.normalised_rows(e2e.collect_rows(self, packets), kinds)
                qf.assert_same_rows(self, got, self.ask(sql, kinds), name)

    def test_one_core(self):
        self.start_nodes(1, cores=1)
        self.check_queries()
        self.check_decimal_queries()

    def test_four_cores(self):
        self.start_nodes(1, cores=4)
        self.check_queries()
        self.check_decimal_queries()


if __name__ == '__main__':
    unittest.main()
