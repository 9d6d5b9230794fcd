"""A send projecting one stored column more than once, each time in a form of its own.

A host asks for SELECT n, CAST(n AS DECIMAL(38,4)), n FROM t as one projection of the stored
DECIMAL(18,2) column n three times: at its own exponent and width, at exponent -4 in 16 bytes,
and at its own form again. Each output column must come in its planned form: the values of n,
rescaled where the plan says so, never the first projection's form in every column. The table's
chunks come at exponents and widths of their own (a chunk at exponent -1 in 4 bytes, one at -2
in 8), NULLs in some chunks only; sent by every core to the host on one node and three, through
either accessor version, and gathered through a DRAM relation. Answers are DuckDB's, compared as
text so that a value at the wrong scale shows (a version-1 task sends each chunk at its own
exponent, its header saying which: its values are compared as numbers).

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import unittest

import expr_values as ev
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf

OID = 6130
ROWS = 3000
D = decimal.Decimal


def value(i):
    """Chunks of 500 rows: whole tenths in every other chunk, NULLs in some chunks, both signs."""
    blk = i // 500
    if blk % 3 == 2 and i % 7 == 0:
        return None
    return D((i * 7919) % 200001 - 100000).scaleb(-1 if blk % 2 == 0 else -2)


ROW_VALUES = [(i, value(i)) for i in range(ROWS)]
N2 = Enc('dsb', 8, exp=-2, nulls=True)
X4 = Enc('dsb', 16, exp=-4, nulls=True)
ID = pi.ResultCol(1, 32)


class TenthsOrHundredths:
    """A chunk of whole tenths comes at exponent -1, any other at -2; in the narrowest width
    that holds its significands (ev.DecimalAtChunkExponent)."""

    def vector(self, values, vb_size):
        tenths = all(x is None or x.scaleb(1) == x.scaleb(1).to_integral_value() for x in values)
        return ev.DecimalAtChunkExponent({tuple(values): -1 if tenths else -2}).vector(values, vb_size)


def col(enc):
    return pi.ResultCol(2, enc.bits(), True, enc=enc)


PROJECTIONS = [
    ([ID, col(N2), col(X4), col(N2)], 'SELECT id, n, CAST(n AS DECIMAL(38,4)), n FROM t',
     ['int', 'dec2', 'dec4', 'dec2']),
    ([ID, col(X4), col(N2)], 'SELECT id, CAST(n AS DECIMAL(38,4)), n FROM t', ['int', 'dec4', 'dec2']),
]


def scan_plan(cols, version):
    p = pi.ScanPlan()
    op = p.send_result([(OID, cols)])
    p.task([op], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS,
           version=version)
    return p


def as_text(row):
    return tuple(None if c is None else str(c) for c in row)


class ColumnTwiceTest(qf.QueryCase):
    CORES = 4
    WAIT = 60.0

    @classmethod
    def tables(cls):
        return [qf.Table('t', OID, [ev.int_column(4, True, False), TenthsOrHundredths()],
                         [orc.Column('id', 'INTEGER'), orc.Column('n', 'DECIMAL(18,2)')], ROW_VALUES,
                         rows_per_chunk=500)]

    def check(self, plans):
        """plans(cols): (what, plan, form) triples; form compares a row as DuckDB's."""
        for cols, sql, kinds in PROJECTIONS:
            for what, plan, form in plans(cols):
                with self.subTest(plan=what, columns=len(cols)):
                    want = [form(r) for r in self.ask(sql, kinds)]
                    qf.assert_same_rows(self, [form(r) for r in self.run_plan(plan)], want, f'{what}: {sql}')

    def test_one_node(self):
        self.start_nodes(1)
        self.check(lambda cols: [('scan, version 1', scan_plan(cols, 1), tuple),
                                 ('scan, version 2', scan_plan(cols, 2), as_text),
                                 ('gathered', qf.gathered_send_plan(OID, cols, 1, pi.GRAN_CHUNK, 65536, 256), as_text)])

    def test_three_nodes(self):
        self.start_nodes(3, cores=2)
        self.check(lambda cols: [('scan', scan_plan(cols, 2), as_text),
                                 ('gathered', qf.gathered_send_plan(OID, cols, 3, pi.GRAN_CHUNK, 65536, 256), as_text)])


if __name__ == '__main__':
    unittest.main()
