"""COUNT(*) read through a filter's bits: an aggregation whose every argument is a constant takes
each window's count of selected rows and reads no column of its input, where a COUNT of a
column that is never NULL reads the input's tiles the general way. Both answer as DuckDB's, for
filters that select no row, one, a few, half, all and the rows of one partition, over a
snapshot table and a transaction table, on one node of one core, one of four and three nodes.

The tables, 37,000 rows in chunks of 4,500 (tiles and windows of 4,096 rows: a chunk is a
whole window and a part), split by a // 8,000 into five partitions, partition 4 short: a =
0 .. 36,999; v, a BIGINT never NULL sent in 4-byte chunks where its values fit and 8-byte ones
elsewhere; n, a BIGINT whose header flags NULLs in every third chunk only, NULL at every 5th row
there. The COUNT(*) plans list v and n among the input's columns, which the general path would
read."""

import unittest

import e2e_plans as e2e
import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf

OID, TRANS_OID = 4731, 4732
ROWS = 37000
CHUNK = 4500
I4, I8 = Enc('int', 4), Enc('int', 8)
SCN = 10                    # the queries' snapshot; the transaction table's units are born at 1
PLACES = {1: [[0, 1, 2, 3, 4]], 3: [[0, 3], [1, 4], [2]]}

COLUMNS = [('a', hc.IntegerColumn(4), 'INTEGER'), ('v', qf.Narrowest((4, 8)), 'BIGINT'),
           ('n', qf.PerChunk(lambda nulls: hc.IntegerColumn(8, nullable=nulls)), 'BIGINT')]


def make_rows():
    rows = []
    for i in range(ROWS):
        chunk = i // CHUNK
        v = i * 7 % 100000 - 50000 + (2**40 if chunk % 2 == 1 else 0)
        n = None if chunk % 3 == 2 and i % 5 == 0 else i
        rows.append((i, v, n))
    return rows


A = ECol(1, I4)


def const(value):
    return e2e.int_const(value, 4)


# name, predicate over a, its SQL
FILTERS = [
    ('none', ENode(pi.OPT_LT, [A, const(0)], Enc('bv')), 'a < 0'),
    ('one', ENode(pi.OPT_EQ, [A, const(14000)], Enc('bv')), 'a = 14000'),
    ('few', ENode(pi.OPT_EQ, [ENode(pi.OPT_MOD, [A, const(997)], I4), const(5)], Enc('bv')), 'a % 997 = 5'),
    ('half', ENode(pi.OPT_EQ, [ENode(pi.OPT_MOD, [A, const(2)], I4), const(0)], Enc('bv')), 'a % 2 = 0'),
    ('one partition', ENode(pi.OPT_GE, [A, const(32000)], Enc('bv')), 'a >= 32000'),
    ('all', ENode(pi.OPT_GE, [A, const(0)], Enc('bv')), 'a >= 0'),
]

V_COL, N_COL = e2e.col(2, 64), e2e.col(3, 64, nullable=True)

# name, the input's columns, partial aggregates, final aggregates, their SQL: the constants'
# aggregates read no column; count(v) (v never NULL) is count(*) the general way.
SHAPES = [
    ('count(*)', [V_COL, N_COL], [(pi.AGG_CO, pi.Const(1), False)], [(pi.AGG_SM, 1, False)], 'count(*)'),
    ('count(*), count(*)', [N_COL], [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_CO, pi.Const(7), False)],
     [(pi.AGG_SM, 1, False), (pi.AGG_SM, 2, False)], 'count(*), count(*)'),
    ('count(v)', [V_COL], [(pi.AGG_CO, 2, False)], [(pi.AGG_SM, 1, False)], 'count(v)'),
]


class CountStarBitsTest(qf.ThreeLayouts, qf.QueryCase):
    FIRST_QID = 4900
    WAIT = 60.0
    SCN = SCN

    @classmethod
    def tables(cls):
        split = qf.by_partition(lambda r: r[0] // 8000, PLACES)
        cols = [c[1] for c in COLUMNS]
        sql = [orc.Column(c[0], c[2]) for c in COLUMNS]
        return [qf.Table('cs', OID, cols, sql, make_rows(), split=split, rows_per_chunk=CHUNK, vb_size=65536),
                qf.Table('ct', TRANS_OID, cols, sql, make_rows(), split=split, rows_per_chunk=CHUNK,
                         vb_size=65536, trans=qf.Trans())]

    def checks(self, count):
        def check(table, oid, shape, in_cols, aggs, final, select):
            def run():
                for name, pred, where in FILTERS:
                    with self.subTest(shape=shape, filter=name):
                        plan = e2e.plan_over_bits(oid, [A], pred, in_cols, aggs, final)
                        got = qf.folded(self.run_plan(plan), [(pi.AGG_SM,)] * len(aggs))
                        self.assertEqual([got], self.ask(f'SELECT {select} FROM {table} WHERE {where}'),
                                         f'{shape} / {name}')
            run.__name__ = f'{shape} over {table}'
            return run
        return [check(table, oid, *shape) for table, oid in (('cs', OID), ('ct', TRANS_OID)) for shape in SHAPES]


if __name__ == '__main__':
    unittest.main()
