"""Scans whose column forms repeat for a few chunks and then change, against DuckDB.

A reader that kept what it worked out of a chunk's encoding stacks for the next chunks whose
stacks look alike must still look afresh at the chunk after a run, whether only its NULL flag,
its width or both differ. Table cr, one partition of ten chunks of 5,000 rows
(two windows of 4,096 and a part each): a = 0 .. 49,999; v, a BIGINT sent in 4-byte chunks where
its values fit and 8-byte ones elsewhere, NULL at every 5th row in the chunks that flag NULLs,
in runs (8 bytes twice, 8 with NULLs twice, 4 twice, 8, 4 with NULLs twice, 8); d, a BIGINT of 8
bytes whose chunks 1, 2 and 5 to 7 flag NULLs (every 3rd row). The scalar count and sums of
every row and, under v < 5000, the count of v alone (the bench's filtered count) and counts and
sums of v and d, read through the filter's bits, must give DuckDB's answer on one core, which
takes the chunks in order, and on four.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import unittest

import e2e_plans as e2e
import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf

OID = 4731
CHUNK, CHUNKS = 5000, 10
# Per chunk of v: whether its values need 8 bytes, whether it holds NULLs.
V_FORMS = [(True, False), (True, False), (True, True), (True, True), (False, False), (False, False),
           (True, False), (False, True), (False, True), (True, False)]
D_NULL_CHUNKS = {1, 2, 5, 6, 7}

COLUMNS = [('a', hc.IntegerColumn(4), 'INTEGER'), ('g', hc.IntegerColumn(4), 'INTEGER'),
           ('v', qf.Narrowest((4, 8)), 'BIGINT'),
           ('d', qf.PerChunk(lambda nulls: hc.IntegerColumn(8, nullable=nulls)), 'BIGINT')]


def make_rows():
    rows = []
    for i in range(CHUNK * CHUNKS):
        chunk = i // CHUNK
        wide, nulls = V_FORMS[chunk]
        v = i * 7 % 100000 - 50000
        if wide:
            # Below 5000 in some wide chunks, above in others: the filter selects rows of both.
            v += -2**40 if chunk % 3 else 2**40
        if nulls and i % 5 == 0:
            v = None
        d = None if chunk in D_NULL_CHUNKS and i % 3 == 0 else i * 3 - 70000
        rows.append((i, i % 10, v, d))
    return rows


V8 = ECol(3, Enc('int', 8, nulls=True))
V_COL, D_COL = (3, 64, True), (4, 64, True)


def over_bits(aggs):
    """SELECT <aggs> FROM cr WHERE v < 5000, aggs (operation, column, nullable) over the columns
    (id, width, nullable) they name, read through the filter's bits."""
    cols = {c[0]: c for _, c, _ in aggs}
    agg_cols = [e2e.col(c, width, nullable=nullable) for c, width, nullable in cols.values()]
    partial = [(op, c[0], nullable) for op, c, nullable in aggs]
    final = [(pi.AGG_SM, k + 1, nullable) for k, (_, _, nullable) in enumerate(aggs)]
    pred = ENode(pi.OPT_LT, [V8, e2e.int_const(5000, 8)], Enc('bv'))
    return e2e.plan_over_bits(OID, [V8], pred, agg_cols, partial, final)


# name, plan, DuckDB's query
QUERIES = [
    # v holds NULLs: the plan reads it as a column that may hold them.
    ('count and sums of every row', lambda: e2e.plan_count_sum(OID, v_col=e2e.col(3, 64, nullable=True)),
     'SELECT count(*), sum(v), sum(d), count(d) FROM cr'),
    ('filtered count', lambda: over_bits([(pi.AGG_CO, V_COL, False)]), 'SELECT count(v) FROM cr WHERE v < 5000'),
    ('filtered counts and sums', lambda: over_bits([(pi.AGG_CO, V_COL, False), (pi.AGG_SM, V_COL, True),
                                                    (pi.AGG_CO, D_COL, False), (pi.AGG_SM, D_COL, True)]),
     'SELECT count(v), sum(v), count(d), sum(d) FROM cr WHERE v < 5000'),
]


class ChunkFormRunsTest(qf.QueryCase):
    FIRST_QID = 4900

    @classmethod
    def tables(cls):
        return [qf.Table('cr', OID, [c[1] for c in COLUMNS], [orc.Column(c[0], c[2]) for c in COLUMNS],
                         make_rows(), rows_per_chunk=CHUNK, vb_size=65536)]

    def check_all(self):
        for name, plan, sql in QUERIES:
            with self.subTest(name):
                end, packets = self.send_plan(plan())
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                qf.assert_same_rows(self, [tuple(r) for pk in packets for r in pk.rows], self.ask(sql), name)

    def test_one_core(self):
        self.start_nodes(1, cores=1)
        self.check_all()

    def test_four_cores(self):
        self.start_nodes(1, cores=4)
        self.check_all()


if __name__ == '__main__':
    unittest.main()
