"""SUMs and COUNTs read through a filter's bits: the scalar aggregation sums each tile's window in
place under the bits, the rows left out taken as NULLs, where every aggregate is a SUM of a
column; COUNTs alone take the selected rows' count and read a column's NULL bits only in the
chunks whose header flags NULLs. The answers are DuckDB's for filters that select no row, a
few, half, all but one and all; for a BIGINT of both signs, a nullable BIGINT whose chunks flag
NULLs only where they hold one, and an INTEGER summed into BIGINT; a sum that leaves BIGINT's
range reports OUT_OF_RANGE, and one that stays in it does not.

The table fs, one partition of 12,000 rows in chunks of 3,000 (the tiles hold 4,096 rows, so a
chunk's end cuts a tile short): a = 0 .. 11,999; v, a BIGINT of either sign and large
magnitude; n, v but NULL at every 5th row of the second and fourth chunks only; w, an INTEGER
near its ends; big = 2^62 (two selected rows leave the range)."""

import unittest

import e2e_plans as e2e
import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf

OID = 4711
ROWS = 12000
CHUNK = 3000
I4, I8 = Enc('int', 4), Enc('int', 8)

COLUMNS = [('a', hc.IntegerColumn(4), 'INTEGER'), ('v', hc.IntegerColumn(8), 'BIGINT'),
           ('n', qf.PerChunk(lambda nulls: hc.IntegerColumn(8, nullable=nulls)), 'BIGINT'),
           ('w', hc.IntegerColumn(4), 'INTEGER'), ('big', hc.IntegerColumn(8), 'BIGINT')]


def make_rows():
    rows = []
    for i in range(ROWS):
        v = (i * 2654435761 % 2**40) * (1 if i % 3 else -1)
        n = None if (i // CHUNK) % 2 == 1 and i % 5 == 0 else v
        w = 2**31 - 1 - i if i % 2 else -2**31 + i
        rows.append((i, v, n, w, 2**62))
    return rows


A = ECol(1, I4)

# name, predicate on a, its SQL
FILTERS = [
    ('none', ENode(pi.OPT_LT, [A, e2e.int_const(0, 4)], Enc('bv')), 'a < 0'),
    ('one', ENode(pi.OPT_EQ, [A, e2e.int_const(4097, 4)], Enc('bv')), 'a = 4097'),
    ('few', ENode(pi.OPT_EQ, [ENode(pi.OPT_MOD, [A, e2e.int_const(97, 4)], I4), e2e.int_const(5, 4)], Enc('bv')),
     'a % 97 = 5'),
    ('half', ENode(pi.OPT_EQ, [ENode(pi.OPT_MOD, [A, e2e.int_const(2, 4)], I4), e2e.int_const(0, 4)], Enc('bv')),
     'a % 2 = 0'),
    ('runs', ENode(pi.OPT_LT, [ENode(pi.OPT_MOD, [A, e2e.int_const(200, 4)], I4), e2e.int_const(130, 4)],
                   Enc('bv')), 'a % 200 < 130'),
    ('all but one', ENode(pi.OPT_NE, [A, e2e.int_const(6001, 4)], Enc('bv')), 'a <> 6001'),
    ('all', ENode(pi.OPT_GE, [A, e2e.int_const(0, 4)], Enc('bv')), 'a >= 0'),
]


def sum_plan(pred, cols):
    """SELECT sum(c) ... FROM fs WHERE pred for the (column id, width, nullable) cols."""
    agg_cols = [e2e.col(c, width, nullable=nullable) for c, width, nullable in cols]
    aggs = [(pi.AGG_SM, c, True) for c, _, _ in cols]
    final = [(pi.AGG_SM, k + 1, True) for k in range(len(cols))]
    return e2e.plan_over_bits(OID, [A], pred, agg_cols, aggs, final)


def count_plan(pred, cols):
    """SELECT count(c) ... FROM fs WHERE pred for the (column id, width, nullable) cols."""
    agg_cols = [e2e.col(c, width, nullable=nullable) for c, width, nullable in cols]
    aggs = [(pi.AGG_CO, c, False) for c, _, _ in cols]
    final = [(pi.AGG_SM, k + 1, False) for k in range(len(cols))]
    return e2e.plan_over_bits(OID, [A], pred, agg_cols, aggs, final)


class FilterSumBitsTest(qf.QueryCase):
    FIRST_QID = 4700

    @classmethod
    def tables(cls):
        return [qf.Table('fs', OID, [c[1] for c in COLUMNS], [orc.Column(c[0], c[2]) for c in COLUMNS],
                         make_rows(), rows_per_chunk=CHUNK, vb_size=32768)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def test_sums_under_every_selection_answer_as_duckdb(self):
        cols = [(2, 64, False), (3, 64, True), (4, 32, False)]
        for name, pred, sql in FILTERS:
            with self.subTest(filter=name):
                end, packets = self.send_plan(sum_plan(pred, cols))
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                qf.assert_same_rows(self, [tuple(r) for pk in packets for r in pk.rows],
                                    self.ask(f'SELECT sum(v), sum(n), sum(w) FROM fs WHERE {sql}'), name)

    def test_counts_under_every_selection_answer_as_duckdb(self):
        # count(v) is count(*)'s form (no NULLs); count(n) must take the NULL bits of the chunks
        # that flag them and nothing of the others.
        cols = [(2, 64, False), (3, 64, True), (4, 32, False)]
        for name, pred, sql in FILTERS:
            with self.subTest(filter=name):
                end, packets = self.send_plan(count_plan(pred, cols))
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                qf.assert_same_rows(self, [tuple(r) for pk in packets for r in pk.rows],
                                    self.ask(f'SELECT count(v), count(n), count(w) FROM fs WHERE {sql}'), name)

    def test_a_sum_out_of_range_reports_it(self):
        for name, sql, status in (('one row', 'a = 4097', pi.STATUS_OK),
                                  ('two rows', 'a % 6000 = 4097', pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE),
                                  ('half', 'a % 2 = 0', pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE)):
            pred = dict((f[2], f[1]) for f in FILTERS).get(sql) or ENode(
                pi.OPT_EQ, [ENode(pi.OPT_MOD, [A, e2e.int_const(6000, 4)], I4), e2e.int_const(4097, 4)], Enc('bv'))
            with self.subTest(selection=name):
                end, packets = self.send_plan(sum_plan(pred, [(5, 64, False)]))
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, status), self.node.tail())
                if status == pi.STATUS_OK:
                    qf.assert_same_rows(self, [tuple(r) for pk in packets for r in pk.rows],
                                        self.ask(f'SELECT sum(big) FROM fs WHERE {sql}'), name)


if __name__ == '__main__':
    unittest.main()
