"""Operands a compiled plan hands an expression, sent to one node over TCP.

Malformed operands are refused at set-up with an ERROR end and an ERROR line giving the reason,
and the node answers the next valid plan: an encoding whose width its kind has no value of (a
DATE of 2 or 3 bytes was taken as a DATETIME and read 8 bytes a row, past the constant, with
status OK), a constant shorter than its encoding's width, and an integer result of a FLOAT or
DOUBLE operand (the kernel table's entry only answers ERROR: every tile failed with an internal
kernel status).

Valid operands answer right against DuckDB: IS NULL and IS NOT NULL of NULL and non-NULL
constants (refused before), spread over every row of every tile; CEIL, FLOOR, ROUND and
TRUNCATE of a DOUBLE into SMALLINT and TINYINT, whose results an integer output cannot hold
now end the query with OUT_OF_RANGE (they were stored as the type's bound with status OK),
while NULL rows, whose slots hold a value far out of range, never report.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the DuckDB comparisons are skipped,
under CI=true they fail."""

import struct
import unittest

import plan_image as pi
from plan_image import Enc, ECol, ENode, EConst
import query_fixture as qf
import oracle as orc
import expr_values as ev
from expr_values import FixedColumn, int_column, k_double, k_int, k_places, k_str

WAIT = 60.0
OID = 4611
ROWS = 700
TILE_ROWS = 256
NULL_STAND_IN = 1e300   # what a NULL row's DOUBLE slot holds: beyond every integer type


def double_column(nullable):
    header = struct.pack('<IB3xI', ev.hc.ETYPE_FLOATING, nullable, 8)
    pack = struct.Struct('<d').pack
    return FixedColumn(header, 8, pack, nullable, pack(NULL_STAND_IN))


# Row id; a DOUBLE within SMALLINT once rounded (NULL rows holding 1e300); a DOUBLE that
# leaves SMALLINT in a few rows; a nullable DATETIME.
SPECS = [
    (1, int_column(4, True, False), Enc('int', 4)),
    (2, double_column(True), Enc('float', 8, nulls=True)),
    (3, double_column(True), Enc('float', 8, nulls=True)),
    (4, ev.date_column(1, 8, True, null=-1), Enc('date', 8, nulls=True)),
]
ENC = {cid: enc for cid, _, enc in SPECS}
IN_COLS = [ECol(cid, enc) for cid, _, enc in SPECS]
# Both signs, fractions either side of a half, and the ends SMALLINT holds after rounding.
INSIDE = [0.0, -0.0, 0.25, -0.25, 0.75, -0.75, 1.5, -1.5, 2.5, -2.5, 126.9, -127.9, 32766.5, 32767.0,
          32766.2, -32768.0, -32767.6, 12345.678, -9876.5432]
OUTSIDE = [32767.5, 32768.0, -32768.5, -32769.0, 1e10, -1e10, 1e300, -1e300]


def make_rows():
    rows = []
    for i in range(ROWS):
        inside = None if i % 9 == 4 else INSIDE[i % len(INSIDE)]
        # Out of SMALLINT only in rows 301 and 612 (in the second and third tiles).
        wide = None if i % 7 == 2 else (OUTSIDE[i % len(OUTSIDE)] if i in (301, 612) else INSIDE[(i * 5) % len(INSIDE)])
        ts = None if i % 5 == 1 else ev.pack_datetime(2000 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0, 0)
        rows.append((i, inside, wide, ts))
    return rows


def col(cid, enc=None):
    return ECol(cid, enc or ENC[cid])


def as_int(node):
    return ENode(pi.OPT_CAST_INT, [node], Enc('int', 1, nulls=True))


I2, I1 = Enc('int', 2, nulls=True), Enc('int', 1, nulls=True)


def later_than(k):
    return as_int(ENode(pi.OPT_GT, [col(4), k], Enc('bv', nulls=True)))


def width_refused(kind, width):
    return 'A plan encoding {} of {} bytes is refused: no value of the kind has that width'.format(kind, width)


def shorter(got, want):
    return "a constant of {} bytes is shorter than its encoding's {}".format(got, want)


FROM_FLOATING = 'an integer result of a floating operand is not computed; the operand is cast first'

# (name, node, reason in the ERROR line).
MALFORMED = [
    # A DATE of a width no date type has: taken as a DATETIME and read 8 bytes a row.
    ('a DATE constant of 2 bytes', later_than(EConst(b'\x01\x02', Enc('date', 2))), width_refused('DATE', 2)),
    ('a DATE constant of 3 bytes', later_than(EConst(b'\x01\x02\x03', Enc('date', 3))), width_refused('DATE', 3)),
    ('a DATE constant of 16 bytes', later_than(EConst(bytes(16), Enc('date', 16))), width_refused('DATE', 16)),
    ('an INTEGER constant of 3 bytes', ENode(pi.OPT_ADD, [col(1), EConst(b'\x01\x00\x00', Enc('int', 3))],
                                             Enc('int', 8, nulls=True)), width_refused('INTEGER', 3)),
    ('a FLOATING constant of 2 bytes', ENode(pi.OPT_ADD, [col(2), EConst(b'\x00\x3c', Enc('float', 2))],
                                             Enc('float', 8, nulls=True)), width_refused('FLOATING', 2)),
    ('a DSB constant of 12 bytes', ENode(pi.OPT_ADD, [col(1), EConst(bytes(12), Enc('dsb', 12))],
                                         Enc('dsb', 16, nulls=True)), width_refused('DSB', 12)),
    # Constants shorter than their encoding: read past their bytes.
    ('a DATETIME constant of 4 bytes', later_than(EConst(b'\x00\x00\x00\x01', Enc('date', 8))), shorter(4, 8)),
    ('a BIGINT constant of 1 byte', ENode(pi.OPT_ADD, [col(1), EConst(b'\x05', Enc('int', 8))], Enc('int', 8, nulls=True)),
     shorter(1, 8)),
    ('a DOUBLE constant without bytes', ENode(pi.OPT_ADD, [col(2), EConst(b'', Enc('float', 8))],
                                              Enc('float', 8, nulls=True)), shorter(0, 8)),
    ('IS NULL of a short constant', as_int(ENode(pi.OPT_IS_NULL, [EConst(b'\x01', Enc('int', 8))], Enc('bv'))),
     shorter(1, 8)),
    # An integer result of a floating operand: the kernels answer ERROR on every tile.
    ('ADD of a DOUBLE column and an INT constant into BIGINT',
     ENode(pi.OPT_ADD, [col(2), k_int(3)], Enc('int', 8, nulls=True)), FROM_FLOATING),
    ('SUB of a DOUBLE column and a BIGINT constant into BIGINT',
     ENode(pi.OPT_SUB, [col(2), k_int(3, 8)], Enc('int', 8, nulls=True)), FROM_FLOATING),
    ('MUL of an INT constant and a DOUBLE column into INT',
     ENode(pi.OPT_MUL, [k_int(3), col(3)], Enc('int', 4, nulls=True)), FROM_FLOATING),
    ('ADD of two DOUBLE columns into SMALLINT', ENode(pi.OPT_ADD, [col(2), col(3)], I2), FROM_FLOATING),
    ('ADD of an INT column and a DOUBLE constant into INT',
     ENode(pi.OPT_ADD, [col(1), k_double(1.5)], Enc('int', 4, nulls=True)), FROM_FLOATING),
]


class PlanOperandsTest(qf.QueryCase):
    WAIT = WAIT
    FIRST_QID = 900

    @classmethod
    def tables(cls):
        return [qf.Table(None, OID, [c for _, c, _ in SPECS], None, make_rows(), split=qf.in_runs(ROWS // 2),
                         rows_per_chunk=100)]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.oracle = None

    @classmethod
    def tearDownClass(cls):
        if cls.oracle is not None:
            cls.oracle.close()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.start_nodes(1)
        self.rows = self.table(OID).rows

    def duck(self, sql, kinds):
        """DuckDB's rows of sql over table t (id, d, w), sorted by id."""
        cls = type(self)
        if cls.oracle is None:
            cls.oracle = qf.duckdb_or_skip()
            cols = [orc.Column('id', 'INTEGER'), orc.Column('d', 'DOUBLE'), orc.Column('w', 'DOUBLE')]
            cls.oracle.load('t', cols, [r[:3] for r in self.rows])
        return sorted((tuple(r) for r in cls.oracle.run(sql + ' FROM t ORDER BY id', kinds)[0]), key=lambda r: r[0])

    def run_expr(self, outputs):
        """EXPR over the table (the row id first, then the outputs) sent to the host: the
        END_QUERY answer and the rows sorted by id."""
        end, packets = self.send_plan(qf.expression_plan(OID, IN_COLS, [col(1)] + list(outputs), 4096, TILE_ROWS))
        return end, sorted((tuple(r) for pk in packets for r in pk.rows), key=lambda r: r[0])

    def test_malformed_operands_are_refused_and_the_node_serves_on(self):
        for name, node, why in MALFORMED:
            with self.subTest(name):
                start = len(self.node.log())
                end, _ = self.run_expr([node])
                self.assert_refused(end, name)
                lines = [line for line in self.node.log()[start:].splitlines() if '[ERROR]' in line]
                self.assertTrue(any(why in line for line in lines), (name, why, lines[-5:]))
        # The same shapes, well formed, answer: a DATETIME constant, an 8-byte constant, the
        # DOUBLE cast first.
        end, rows = self.run_expr([
            later_than(ev.k_datetime(ev.datetime.datetime(2015, 6, 1))),
            ENode(pi.OPT_ADD, [col(1), k_int(5, 8)], Enc('int', 8, nulls=True)),
            ENode(pi.OPT_ADD, [col(2), k_double(0.5)], Enc('float', 8, nulls=True))])
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(len(rows), ROWS)
        for got, (rid, d, _, ts) in zip(rows, self.rows):
            later = None if ts is None else int(ev.unpack_datetime(ts) > ev.datetime.datetime(2015, 6, 1))
            self.assertEqual(got, (rid, later, rid + 5, None if d is None else d + 0.5), rid)

    def test_a_filter_refuses_a_malformed_date_constant_and_serves_on(self):
        """The filter operator builds its constants' stacks by the same rule: a DATE of 2 bytes
        against the DATETIME column was compared as a DATETIME of the bytes after it."""
        def filtered(k):
            pred = ENode(pi.OPT_GT, [col(4), k], Enc('bv', nulls=True))
            return qf.filtered_send_plan(OID, IN_COLS, pred, [pi.ResultCol(1, 32)], 4096, TILE_ROWS)
        start = len(self.node.log())
        end, _ = self.send_plan(filtered(EConst(b'\x01\x02', Enc('date', 2))))
        self.assert_refused(end)
        self.assertIn(width_refused('DATE', 2), self.node.log()[start:])
        moment = ev.datetime.datetime(2015, 6, 1)
        end, packets = self.send_plan(filtered(ev.k_datetime(moment)))
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        got = sorted(r[0] for pk in packets for r in pk.rows)
        self.assertEqual(got, [r[0] for r in self.rows if r[3] is not None and ev.unpack_datetime(r[3]) > moment])

    def test_null_tests_of_constants_answer_every_row(self):
        """IS NULL and IS NOT NULL of NULL and non-NULL constants of each kind, alone and ANDed
        with a column's comparison: one answer spread over the rows of every tile."""
        tests = [(pi.OPT_IS_NULL, k_int(None), 'NULL::INTEGER IS NULL'),
                 (pi.OPT_IS_NULL, k_int(5), '5 IS NULL'),
                 (pi.OPT_NOT_NULL, k_int(None, 8), 'NULL::BIGINT IS NOT NULL'),
                 (pi.OPT_NOT_NULL, k_double(-2.5), '-2.5::DOUBLE IS NOT NULL'),
                 (pi.OPT_IS_NULL, ev.k_datetime(None), 'NULL::TIMESTAMP IS NULL'),
                 (pi.OPT_IS_NULL, k_str(None), 'NULL::VARCHAR IS NULL'),
                 (pi.OPT_NOT_NULL, k_str('abc'), "'abc' IS NOT NULL"),
                 (pi.OPT_IS_NULL, k_str(''), "'' IS NULL"),
                 (pi.OPT_NOT_NULL, k_str('ab', 'pvar', slot=4), "'ab' IS NOT NULL")]
        outs = [as_int(ENode(op, [k], Enc('bv'))) for op, k, _ in tests]
        sqls = ['({})::INTEGER'.format(s) for _, _, s in tests]
        # AND with d > 0: NULL rows of d meet a TRUE and a FALSE constant test.
        positive = ENode(pi.OPT_GT, [col(2), k_double(0.0)], Enc('bv', nulls=True))
        for op, k, s in [(pi.OPT_IS_NULL, k_int(None), 'NULL IS NULL'), (pi.OPT_IS_NULL, k_int(7), '7 IS NULL')]:
            outs.append(as_int(ENode(pi.OPT_AND, [positive, ENode(op, [k], Enc('bv'))], Enc('bv', nulls=True))))
            sqls.append('(d > 0 AND {})::INTEGER'.format(s))
        end, rows = self.run_expr(outs)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        want = self.duck('SELECT id, ' + ', '.join(sqls), ['int'] * (len(sqls) + 1))
        self.assertEqual(len(rows), ROWS)
        self.assertEqual(rows, want)

    def test_rounding_a_double_into_narrow_integers(self):
        """CEIL, FLOOR, ROUND and TRUNCATE of a DOUBLE into SMALLINT: right where the result fits
        (the NULL rows' 1e300 never reporting), OUT_OF_RANGE where a row's does not, the other
        rows still right; TINYINT the same for a column that leaves it everywhere past 127."""
        funcs = [('ceil', lambda c, e: ENode(pi.OPT_CEIL, [c], e)),
                 ('floor', lambda c, e: ENode(pi.OPT_FLOOR, [c], e)),
                 ('round', lambda c, e: ENode(pi.OPT_RO, [c, k_places(0)], e)),
                 ('trunc', lambda c, e: ENode(pi.OPT_TR, [c, k_places(0)], e))]
        # Every row of d fits SMALLINT once rounded.
        end, rows = self.run_expr([f(col(2), I2) for _, f in funcs])
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        want = self.duck('SELECT id, ' + ', '.join('{}(d)::SMALLINT'.format(n) for n, _ in funcs), ['int'] * 5)
        self.assertEqual(rows, want)
        # w leaves SMALLINT in two non-NULL rows; d leaves TINYINT in many.
        for name, c, enc in [('SMALLINT', col(3), I2), ('TINYINT', col(2), I1)]:
            for fname, f in funcs:
                with self.subTest(into=name, function=fname):
                    end, rows = self.run_expr([f(c, enc)])
                    self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE),
                                     self.node.tail())
                    self.assertEqual(len(rows), ROWS)
                    src = 'w' if c.colid == 3 else 'd'
                    lo, hi = (-32768, 32767) if enc is I2 else (-128, 127)
                    want = dict(self.duck('SELECT id, CASE WHEN {f}({s}) BETWEEN {lo} AND {hi} THEN {f}({s}) '
                                          'ELSE -99999 END'.format(f=fname, s=src, lo=lo, hi=hi), ['int', 'int']))
                    kept = [(got[0], got[1]) for got in rows if want[got[0]] != -99999]
                    self.assertEqual(kept, [(rid, want[rid]) for rid, _ in kept])
                    self.assertGreater(len(kept), ROWS // 2)


if __name__ == '__main__':
    unittest.main()
