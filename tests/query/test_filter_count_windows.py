"""COUNTs alone read through a filter's bits over chunks larger than a tile, the shape of
SELECT count(*) FROM t WHERE ...: the filter and the count step window by window through each
chunk, the count taking each window's selected rows from the bits and a column's NULL bits only
in the chunks whose header flags NULLs; a SUM beside the counts and a count of a constant go the
general way. The answers are DuckDB's for filters that select no row, one, a few, half, only
the last chunk's, all but one and all, over a and over v.

The table fc, one partition of 37,000 rows in chunks of 10,000 (tiles and windows of 4,096
rows: a chunk holds two whole windows and a part, the last chunk 7,000 rows): a = 0 .. 36,999;
v, a BIGINT sent in 4-byte chunks where its values fit and 8-byte ones elsewhere (chunks 1 and 3
hold large values), filtered in the plan's 8 bytes; n, a BIGINT whose header flags NULLs only in
chunk 2, NULL at every 7th row there."""

import unittest

import e2e_plans as e2e
import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf

OID = 4712
ROWS = 37000
CHUNK = 10000
I4, I8 = Enc('int', 4), Enc('int', 8)

COLUMNS = [('a', hc.IntegerColumn(4), 'INTEGER'), ('v', qf.Narrowest((4, 8)), 'BIGINT'),
           ('n', qf.PerChunk(lambda nulls: hc.IntegerColumn(8, nullable=nulls)), 'BIGINT')]


def make_rows():
    rows = []
    for i in range(ROWS):
        chunk = i // CHUNK
        v = i * 7 % 100000 - 50000 + (2**40 if chunk % 2 == 1 else 0)
        n = None if chunk == 2 and i % 7 == 0 else i
        rows.append((i, v, n))
    return rows


A, V = ECol(1, I4), ECol(2, I8)


def const(value):
    return e2e.int_const(value, 4)


def a_mod(m, op, r):
    return ENode(op, [ENode(pi.OPT_MOD, [A, const(m)], I4), const(r)], Enc('bv'))


# name, filter columns, predicate, its SQL
FILTERS = [
    ('none', [A], ENode(pi.OPT_LT, [A, const(0)], Enc('bv')), 'a < 0'),
    ('one', [A], ENode(pi.OPT_EQ, [A, const(14000)], Enc('bv')), 'a = 14000'),
    ('few', [A], a_mod(997, pi.OPT_EQ, 5), 'a % 997 = 5'),
    ('half', [A], a_mod(2, pi.OPT_EQ, 0), 'a % 2 = 0'),
    ('last chunk', [A], ENode(pi.OPT_GE, [A, const(30000)], Enc('bv')), 'a >= 30000'),
    ('all but one', [A], ENode(pi.OPT_NE, [A, const(36999)], Enc('bv')), 'a <> 36999'),
    ('all', [A], ENode(pi.OPT_GE, [A, const(0)], Enc('bv')), 'a >= 0'),
    ('v below', [V], ENode(pi.OPT_LT, [V, e2e.int_const(5000, 8)], Enc('bv')), 'v < 5000'),
]

V_COL, N_COL = (2, 64, False), (3, 64, True)


def plan(pred, filter_cols, aggs):
    """SELECT <aggs> FROM fc WHERE pred: aggs are (operation, column or pi.Const, nullable) over
    the columns (id, width, nullable) they name."""
    cols = {}
    for _, c, _ in aggs:
        if not isinstance(c, pi.Const):
            cols[c[0]] = c
    agg_cols = [e2e.col(c, width, nullable=nullable) for c, width, nullable in cols.values()]
    partial = [(op, c if isinstance(c, pi.Const) else c[0], nullable) for op, c, nullable in aggs]
    final = [(pi.AGG_SM, k + 1, nullable) for k, (_, _, nullable) in enumerate(aggs)]
    return e2e.plan_over_bits(OID, filter_cols, pred, agg_cols, partial, final)


# name, aggregates, their SQL: counts alone read no value; a SUM beside them and a constant's
# count take the general way.
SHAPES = [
    ('count(v)', [(pi.AGG_CO, V_COL, False)], 'count(v)'),
    ('count(n)', [(pi.AGG_CO, N_COL, False)], 'count(n)'),
    ('count(v), count(n)', [(pi.AGG_CO, V_COL, False), (pi.AGG_CO, N_COL, False)], 'count(v), count(n)'),
    ('count(v), sum(v)', [(pi.AGG_CO, V_COL, False), (pi.AGG_SM, V_COL, True)], 'count(v), sum(v)'),
    ('count(*), count(n)', [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_CO, N_COL, False)], 'count(*), count(n)'),
]


class FilterCountWindowsTest(qf.QueryCase):
    FIRST_QID = 4800

    @classmethod
    def tables(cls):
        return [qf.Table('fc', OID, [c[1] for c in COLUMNS], [orc.Column(c[0], c[2]) for c in COLUMNS],
                         make_rows(), rows_per_chunk=CHUNK, vb_size=131072)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def test_counts_under_every_selection_answer_as_duckdb(self):
        for shape, aggs, select in SHAPES:
            for name, filter_cols, pred, sql in FILTERS:
                with self.subTest(shape=shape, filter=name):
                    end, packets = self.send_plan(plan(pred, filter_cols, aggs))
                    self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                    qf.assert_same_rows(self, [tuple(r) for pk in packets for r in pk.rows],
                                        self.ask(f'SELECT {select} FROM fc WHERE {sql}'), f'{shape} / {name}')


if __name__ == '__main__':
    unittest.main()
