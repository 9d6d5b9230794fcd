"""ROUND and TRUNCATE of integers and decimals whose rounded value is the value itself or lies
at the edge of its type, against DuckDB, on a node of one core and one of four.

ROUND of an integer to d >= 0 places and of a decimal to at least its own places keeps the
value: it may fill its type (a TINYINT of 127, the DECIMAL(18,2) 9999999999999999.99), and its
result may be a decimal of the wide kind while the operand is narrow, or a DOUBLE, in which the
operand's value is rounded once.

Before, the integers and decimals were brought to one more place in the result's type and
overflowed (ROUND(127, 0) gave -1 with OUT_OF_RANGE), a narrow decimal into a wide result ended
with ERROR, and into a DOUBLE the places were applied twice (ROUND(2147483647, 0) gave
21474836470.0).

Table m holds the edges of TINYINT, INTEGER, BIGINT, UBIGINT, DECIMAL(18,2) and DECIMAL(24,4)
(in 16 bytes, rounded into 8-byte decimals), both signs,
beside small values; its chunks flag NULLs only where they hold one.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import ECol, Enc, ENode
import query_fixture as qf
from expr_values import float_column, int_column, k_dsb, k_int, k_places, wide_column

OID = 7301
D = decimal.Decimal
ROWS_PER_CHUNK = 16
I1 = [127, -128, 126, -127, 13, -15, 0, 5, -5, 120, 100]
I4 = [2**31 - 1, -2**31, 2**31 - 5, 214748365, -214748365, 15, 0]
I8 = [2**63 - 1, -2**63, 2**63 - 5, 10**18 + 7, -(10**18) - 3, 2**53 + 1, 123456789012345678, -1, 0]
U8 = [2**64 - 1, 2**64 - 5, 2**63, 10**19 + 5, 0, 1, 2**60 + 2**36 + 1, 2**53 + 1]
F8 = [0.49999999999999994, -0.49999999999999994, 0.5, -0.5, 2.5, -2.5, 4503599627370497.0,
      -4503599627370497.0, 9007199254740991.0, 4503599627370496.5, 45035996273704.97, -45035996273704.97,
      0.125, -0.125, 1.005, 2.345, -0.0, 1e300, float('inf'), float('-inf'), 5e-324, 1e16 + 2, 50000.0,
      -150000.0, 270000.0, -3.5e15, 1250.0]
N2 = [D('9999999999999999.99'), D('-9999999999999999.99'), D('9999999999999999.95'), D('-9999999999999999.95'),
      D('9223372036854775.80'), D('-9223372036854775.81'), D('0.05'), D('-0.05'), D('12.34'), D('0.00')]
# DECIMAL(24,4) in 16 bytes: values whose rounding to 2 places and fewer an 8-byte decimal holds,
# up to the edge of its stored numbers, and halves of both signs.
W4 = [D('92233720368547758.0649'), D('-92233720368547758.0749'), D('9999999999999999.9950'),
      D('-9999999999999999.9949'), D('0.0050'), D('-0.0050'), D('12.3449'), D('-2.4950'), D('1.0050'),
      D('0.0000'), D('-0.0001'), D('150.5000')]


def make_rows():
    """Row k takes value k of every column's list in turn; in every other chunk, rows k % 5 == 0
    are NULL, so that chunks with and without NULL flags alternate."""
    rows = []
    for k in range(12 * ROWS_PER_CHUNK):
        null = (k // ROWS_PER_CHUNK) % 2 == 1 and k % 5 == 0
        rows.append((k,) + tuple(None if null else vals[k % len(vals)] for vals in (I1, I4, I8, U8, F8, N2, W4)))
    return rows


COLUMNS = [hc.IntegerColumn(4), qf.PerChunk(lambda n: int_column(1, True, n)), qf.PerChunk(lambda n: int_column(4, True, n)),
           qf.PerChunk(lambda n: int_column(8, True, n)), qf.PerChunk(lambda n: int_column(8, False, n)),
           qf.PerChunk(lambda n: float_column(8, n)), qf.PerChunk(lambda n: hc.DecimalColumn(8, -2, nullable=n)),
           qf.PerChunk(lambda n: wide_column(16, -4, n))]
SQL_COLUMNS = [orc.Column(n, t) for n, t in (('id', 'INTEGER'), ('i1', 'TINYINT'), ('i4', 'INTEGER'), ('i8', 'BIGINT'),
                                              ('u8', 'UBIGINT'), ('f8', 'DOUBLE'), ('n2', 'DECIMAL(18,2)'),
                                              ('w4', 'DECIMAL(24,4)'))]


def ints(width, signed=True):
    return Enc('int', width, signed=signed, nulls=True)


def dsb(width, exp):
    return Enc('dsb', width, exp=exp, nulls=True)


DBL = Enc('float', 8, nulls=True)
ENCS = [Enc('int', 4), ints(1), ints(4), ints(8), ints(8, False), DBL, dsb(8, -2), dsb(16, -4)]
C = {s.name: ECol(k + 1, e) for k, (s, e) in enumerate(zip(SQL_COLUMNS, ENCS))}


def node(op, x, d, enc):
    return ENode(op, [C[x], k_places(d)], enc)


RO, TR = pi.OPT_RO, pi.OPT_TR


def whole(op, x, enc):
    return ENode(op, [C[x]], enc)


# (the SQL, the tree, DuckDB's kind of the answer)
CASES = [
    ('round(i1, 0)', node(RO, 'i1', 0, ints(1)), 'int'),
    ('round(i1, 2)', node(RO, 'i1', 2, ints(1)), 'int'),
    ('round(i4, 0)', node(RO, 'i4', 0, ints(4)), 'int'),
    ('round(i8, 0)', node(RO, 'i8', 0, ints(8)), 'int'),
    ('round(i8, 3)', node(RO, 'i8', 3, ints(8)), 'int'),
    ('round(u8, 0)', node(RO, 'u8', 0, ints(8, False)), 'int'),
    ('round(i4, 0)::DOUBLE', node(RO, 'i4', 0, DBL), 'float'),
    ('round(i8, 1)::DOUBLE', node(RO, 'i8', 1, DBL), 'float'),
    ('round(i4, -2)::DOUBLE', node(RO, 'i4', -2, DBL), 'float'),
    ('trunc(i4, -2)::DOUBLE', node(TR, 'i4', -2, DBL), 'float'),
    ('trunc(i4, 2)::DOUBLE', node(TR, 'i4', 2, DBL), 'float'),
    ('round(n2, 1)::DOUBLE', node(RO, 'n2', 1, DBL), 'float'),
    ('round(n2, 3)::DOUBLE', node(RO, 'n2', 3, DBL), 'float'),
    ('round(n2, -2)::DOUBLE', node(RO, 'n2', -2, DBL), 'float'),
    ('trunc(n2, 1)::DOUBLE', node(TR, 'n2', 1, DBL), 'float'),
    # Negative places still round: the neighbours of the carried cases.
    ('round(i1::SMALLINT, -1)', node(RO, 'i1', -1, ints(2)), 'int'),
    ('round(i4::BIGINT, -2)', node(RO, 'i4', -2, ints(8)), 'int'),
    ('round(n2, 2)', node(RO, 'n2', 2, dsb(8, -2)), 'dec'),
    ('round(n2, 3)', node(RO, 'n2', 3, dsb(16, -3)), 'dec'),
    ('round(n2, 1)', node(RO, 'n2', 1, dsb(16, -1)), 'dec'),
    ('round(n2, 1)', node(RO, 'n2', 1, dsb(8, -1)), 'dec'),
    ('round(n2, 0)', node(RO, 'n2', 0, dsb(16, 0)), 'dec'),
    ('trunc(n2, 2)', node(TR, 'n2', 2, dsb(16, -2)), 'dec'),
    ('trunc(n2, 1)', node(TR, 'n2', 1, dsb(8, -1)), 'dec'),
    ('i1', whole(pi.OPT_CEIL, 'i1', ints(1)), 'int'),
    # A 16-byte decimal into 8-byte ones: rounded in its own width, narrowed after (before, the
    # node ended with ERROR).
    ('round(w4, 2)', node(RO, 'w4', 2, dsb(8, -2)), 'dec'),
    ('trunc(w4, 2)', node(TR, 'w4', 2, dsb(8, -2)), 'dec'),
    ('round(w4, 0)', node(RO, 'w4', 0, dsb(8, 0)), 'dec'),
    ('trunc(w4, 1)', node(TR, 'w4', 1, dsb(8, -1)), 'dec'),
    ('round(w4, -2)', node(RO, 'w4', -2, dsb(8, 0)), 'dec'),
    ('round(w4, 4)', node(RO, 'w4', 4, dsb(16, -4)), 'dec'),
    # Constants: one row computed, spread over the tile.
    ('round(127::TINYINT, 0)', ENode(RO, [k_int(127, 1), k_places(0)], Enc('int', 1)), 'int'),
    ('round(9999999999999999.99::DECIMAL(18,2), 2)',
     ENode(RO, [k_dsb('9999999999999999.99'), k_places(2)], Enc('dsb', 8, exp=-2)), 'dec'),
]


class RoundingEdgesTest(qf.QueryCase):
    FIRST_QID = 7300
    WAIT = 60.0

    @classmethod
    def tables(cls):
        return [qf.Table('m', OID, COLUMNS, SQL_COLUMNS, make_rows(), rows_per_chunk=ROWS_PER_CHUNK)]

    def check_cases(self):
        cols = list(C.values())
        for sql, tree, kind in CASES:
            with self.subTest(sql, op=tree.op, result=f'{tree.enc.kind} {tree.enc.width}'):
                want = self.ask(f'SELECT id, {sql} FROM m', ['int', kind])
                got = self.run_plan(qf.expression_plan(OID, cols, [C['id'], tree], 8192, 64))
                qf.assert_same_rows(self, got, want, sql)

    def test_a_rounded_value_the_narrow_result_does_not_hold_is_out_of_range(self):
        """ROUND of the DECIMAL(24,4) 92233720368547758.0649 to 3 places needs a stored number
        past 2^63 - 1 in an 8-byte decimal: the query ends with the out-of-range status, never a
        wrapped value with status OK; to 2 places every row fits and the query ends OK."""
        self.start_nodes(1)
        cols = list(C.values())
        for places, exp, status in ((3, -3, pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE), (2, -2, pi.STATUS_OK)):
            with self.subTest(places=places):
                end, _ = self.send_plan(qf.expression_plan(OID, cols, [C['id'], node(RO, 'w4', places, dsb(8, exp))],
                                                           8192, 64))
                self.assertEqual(end.kind, pi.QD_END_QUERY)
                self.assertEqual(end.oid, status)

    def test_one_core(self):
        self.start_nodes(1, cores=1)
        self.check_cases()

    def test_four_cores(self):
        self.start_nodes(1, cores=4)
        self.check_cases()


if __name__ == '__main__':
    unittest.main()
