"""Expressions over a loaded table, over TCP: scan -> expression -> send result plans on a node
of 4 worker cores, every computed column checked against a reference evaluator written here
(Python integers, decimal and IEEE floats through struct), and the plans the operator refuses.

The table: a row id, integers of 1 to 8 bytes signed and unsigned, narrow decimals of two
exponents, FLOAT and DOUBLE, dictionary codes and strings, DATE, DATETIME and TIME values and
texts of dates, most with NULLs; the date functions against Python's datetime. A comparison is sent
back as CAST_INT of its truth column (1, 0 or NULL)."""

import calendar
import datetime
import decimal
import math
import random
import re
import struct
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, EConst, ENode
import query_fixture as qf
import kernel_log as kl
from expr_values import (
    gen_int, trunc_div, wrap, double_places, like_regex, NUMBER_PREFIX,
    D, LATIN1_BIN, int_column, float_column, date_column, pack_date, pack_datetime, unpack_datetime,
    pack_time, wide_column, f32, k_int, k_dsb, k_places, k_wide, k_double, k_float, k_bool, kval, k_text, OPT_EXYR,
    OPT_EXDY, OPT_EXHR, OPT_EXUSEC, OPT_TO_DAYS, OPT_EXDATE, OPT_CAST_AS_DATETIME, OPT_CAST_STR_DATE,
    OPT_EXWEEK, OPT_EXWEEKDAY, OPT_DATEADD, OPT_DATESUB, OPT_TIMESTAMPDIFF, MONTH, WEEK, DAY, HOUR, SECOND,
    MICROSECOND, OPT_CAST_DOUBLE, OPT_CAST_DECIMAL, OPT_DECOMPRESS, OPT_COMPRESS, OPT_CAST_VARCHAR,
    OPT_CONCAT_S, OPT_STR_TO_DATE, OPT_DATE_FMT, OPT_TIME_FMT, time_seconds, OPT_STRCMP, OPT_CONCAT,
    OPT_CONCAT_WS, OPT_LPAD, OPT_RPAD, OPT_TRIM, OPT_UPPER, OPT_LOWER, OPT_CONVERT, OPT_LTRIM, OPT_RTRIM,
    OPT_CHAR_LENGTH, OPT_LENGTH, OPT_FIND_IN_SET, OPT_SUBSTR, OPT_RIGHT, OPT_INSTR, k_str,)
from expr_values import months_between as ev_months_between
from decimal_reference import round_bits
import date_format_reference as dfr

CORES = 4
WAIT = 60.0
OID = 4401
PARTS = 3
ROWS_PER_PART = 900
ROWS_PER_CHUNK = 600
VB_SIZE = 8192
TILE_ROWS = 512     # more than 256: constants spread over whole tiles


def _gen_day(rng):
    return datetime.date(1, 1, 1) + datetime.timedelta(days=rng.randrange(3652059))


def _gen_date(rng):
    d = _gen_day(rng)
    return pack_date(d.year, d.month, d.day)


def _gen_datetime(rng):
    d = _gen_day(rng)
    return pack_datetime(d.year, d.month, d.day, rng.randrange(24), rng.randrange(60), rng.randrange(60),
                         rng.randrange(10**6))


def _gen_time(rng):
    return pack_time(rng.randint(-838 * 3600, 838 * 3600), 0)


def _gen_date_text(rng):
    if rng.random() < 0.1:
        return rng.choice(['hello', '', '2021-02-30', '   '])
    return _gen_day(rng).isoformat()


# (column id, loader column, plan encoding, value generator)
def _gen_wide(digits, exp):
    def g(rng):
        r = rng.random()
        n = rng.choice([0, 1, -1, 10**digits - 1, -(10**digits - 1)]) if r < 0.1 else \
            rng.randint(-10**rng.randint(1, digits), 10**rng.randint(1, digits))
        return D(n).scaleb(exp)
    return g


SPECS = [
    (1, int_column(4, True, False), Enc('int', 4), lambda rng: None),           # the row id, filled below
    (2, int_column(1, True, True), Enc('int', 1, nulls=True), gen_int(1, True)),
    (3, int_column(1, False, False), Enc('int', 1, signed=False), gen_int(1, False)),
    (4, int_column(2, True, False), Enc('int', 2), gen_int(2, True)),
    (5, int_column(2, False, True), Enc('int', 2, signed=False, nulls=True), gen_int(2, False)),
    (6, int_column(4, True, True), Enc('int', 4, nulls=True), gen_int(4, True)),
    (7, int_column(4, False, False), Enc('int', 4, signed=False), gen_int(4, False)),
    (8, int_column(8, True, True), Enc('int', 8, nulls=True), gen_int(8, True)),
    (9, int_column(8, False, False), Enc('int', 8, signed=False), gen_int(8, False)),
    (10, hc.DecimalColumn(8, -2, nullable=True), Enc('dsb', 8, exp=-2, nulls=True),
     lambda rng: D(rng.randint(-10**8, 10**8)).scaleb(-2)),
    (11, hc.DecimalColumn(8, -4, nullable=True), Enc('dsb', 8, exp=-4, nulls=True),
     lambda rng: D(rng.randint(-10**9, 10**9)).scaleb(-4)),
    (12, float_column(4, True), Enc('float', 4, nulls=True), lambda rng: f32(rng.uniform(-100, 100))),
    (13, float_column(8, False), Enc('float', 8), lambda rng: rng.uniform(-1e6, 1e6)),
    (14, hc.DictColumn(7, hc.DICTWT_4_0), Enc('dict', 4, dictwt=4), lambda rng: rng.randint(1, 50)),
    (15, hc.VarcharColumn(12, nullable=True), Enc('var', maxw=12, nulls=True),
     lambda rng: 'v' * rng.randint(0, 12)),
    (16, date_column(2, 4, True), Enc('date', 4, nulls=True), _gen_date),
    (17, date_column(1, 8, True), Enc('date', 8, nulls=True), _gen_datetime),
    (18, date_column(3, 8, True), Enc('date', 8, nulls=True, has_time=True), _gen_time),
    (19, hc.VarcharColumn(12, nullable=True), Enc('var', maxw=12, nulls=True), _gen_date_text),
    (20, wide_column(16, -2, True), Enc('dsb', 16, exp=-2, nulls=True), _gen_wide(33, -2)),
    (21, wide_column(16, -4, False), Enc('dsb', 16, exp=-4), _gen_wide(30, -4)),
    (22, wide_column(32, -2, True), Enc('dsb', 32, exp=-2, nulls=True), _gen_wide(70, -2)),
]
ENC = {cid: enc for cid, _, enc, _ in SPECS}
FIRST_DATE_COLUMN = 16
IN_COLS = [ECol(cid, enc) for cid, _, enc, _ in SPECS]


def make_rows(part, seed):
    rng = random.Random(seed)
    rows = []
    for i in range(ROWS_PER_PART):
        row = [part * ROWS_PER_PART + i]
        for cid, col, enc, gen in SPECS[1:]:
            row.append(None if enc.nulls and rng.random() < 0.15 else gen(rng))
        rows.append(tuple(row))
    return rows


CLAUSES = {pi.OPT_GT: lambda a, b: a > b, pi.OPT_LT: lambda a, b: a < b, pi.OPT_GE: lambda a, b: a >= b,
           pi.OPT_LE: lambda a, b: a <= b, pi.OPT_EQ: lambda a, b: a == b, pi.OPT_NE: lambda a, b: a != b}


def compare(op, a, b):
    if op == pi.OPT_NSEQ:
        return int((a is None and b is None) or (a is not None and b is not None and a == b))
    if a is None or b is None:
        return None
    return int(CLAUSES[op](a, b))


def _image(x, enc, t):
    """x of encoding enc in the common type t ('f4', 'f8' or (bytes, signed))."""
    if t == 'f8':
        return float(x)
    if t == 'f4':
        return f32(float(x))
    w, signed = t
    return x if signed else x % (1 << (8 * w))


def _common(e1, e2):
    """The common type of a tolerance comparison: DOUBLE over FLOAT over the integers, which
    widen to signed 32 bits, the wider winning and the unsigned one at equal width."""
    kinds = (e1.kind, e2.kind)
    if ('float', 8) in ((e1.kind, e1.width), (e2.kind, e2.width)):
        return 'f8'
    if 'float' in kinds:
        return 'f4'
    a, b = [(max(e.width, 4), e.signed if e.width >= 4 else True) for e in (e1, e2)]
    if a[0] != b[0]:
        return max(a, b)
    return (a[0], a[1] and b[1])


def tolerance(op, a, ea, b, eb, p):
    """Comparison with precision p: equal or closer than p (the exact distance of the stored
    values; FLOAT differences in single precision)."""
    if op == pi.OPT_NSEQ and (a is None or b is None):
        return int(a is None and b is None)
    if a is None or b is None:
        return None
    t = _common(ea, eb)
    x, y = _image(a, ea, t), _image(b, eb, t)
    if t == 'f4':
        dist = abs(f32(x - y))
    elif t == 'f8':
        dist = abs(x - y)
    else:
        dist = float(abs(a - b))
    tol = p > dist
    eq, lt, le = x == y or tol, x < y and not tol, x <= y or tol
    return int({pi.OPT_EQ: eq, pi.OPT_NSEQ: eq, pi.OPT_NE: not eq, pi.OPT_LT: lt, pi.OPT_LE: le,
                pi.OPT_GT: not le, pi.OPT_GE: not lt}[op])


def col_compare(op, a, ea, b, eb):
    """A comparison of two columns in the pair's domain: DOUBLE over FLOAT over the integers
    (an integer rounded once); integers in the common type of _common, a negative value in an
    unsigned domain as its unsigned image; decimals and dictionary codes by value."""
    if ea.kind in ('int', 'float') and eb.kind in ('int', 'float'):
        t = _common(ea, eb)
        if t in ('f4', 'f8'):
            p = 24 if t == 'f4' else 53
            a, b = [None if x is None else round_bits(x, p) if isinstance(x, int) else x for x in (a, b)]
        else:
            a, b = [None if x is None else _image(x, None, t) for x in (a, b)]
    return compare(op, a, b)


def cmp_node(op, cid, k):
    nulls = ENC[cid].nulls or k.raw is None or op == pi.OPT_NSEQ
    return ENode(op, [ECol(cid, ENC[cid]), k], Enc('bv', nulls=nulls))


def as_int(node):
    """CAST_INT of a truth column: 1, 0 or NULL in a 1-byte integer."""
    return ENode(pi.OPT_CAST_INT, [node], Enc('int', 1, nulls=node.enc.nulls))


def unpack8(c):
    """A result cell of an 8-byte column as a signed integer (None for NULL)."""
    if c is None:
        return None
    if isinstance(c, int):
        return c - 2**64 if c >= 2**63 else c
    return struct.unpack('<q', c)[0]


ALL_OPS = [pi.OPT_GT, pi.OPT_LT, pi.OPT_GE, pi.OPT_LE, pi.OPT_EQ, pi.OPT_NSEQ, pi.OPT_NE]


class ExpressionTest(qf.QueryCase):
    CORES = CORES
    WAIT = WAIT
    FIRST_QID = 600

    @classmethod
    def tables(cls):
        rows = [r for part in range(PARTS) for r in make_rows(part, 31 + part)]
        return [qf.Table(None, OID, [col for _, col, _, _ in SPECS], None, rows, split=qf.in_runs(ROWS_PER_PART),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def setUp(self):
        super().setUp()
        self.start_and_load()

    def start_and_load(self, **node_kw):
        """A node joined with the table loaded (node_kw: more visk.Node arguments)."""
        self.start_nodes(1, **node_kw)
        self.rows = self.table(OID).rows

    def errors(self):
        return '\n'.join(line for line in self.node.log().splitlines() if '[ERROR]' in line or 'Error' in line)[-3000:]

    def value(self, row, cid):
        return row[cid - 1]

    def run_expr(self, outputs):
        """EXPR over the table (the row id passed through first, then the outputs), sent on to
        the host; rows sorted by id, the END_QUERY answer."""
        end, packets = self.send_plan(qf.expression_plan(OID, IN_COLS, [ECol(1, ENC[1])] + list(outputs), 4096,
                                                         TILE_ROWS))
        return end, sorted((r for pk in packets for r in pk.rows), key=lambda r: r[0])

    def check(self, outputs, expected, status=pi.STATUS_OK, name=''):
        """expected(row) gives the output values of one table row."""
        end, rows = self.run_expr(outputs)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, status), (name, self.errors()))
        self.assertEqual(len(rows), len(self.rows), name)
        for got, row in zip(rows, sorted(self.rows)):
            self.assertEqual(got[0], row[0])
            want = tuple(expected(row))
            self.assertEqual(got[1:], want, (name, row))

    # ---- comparisons ----

    def constants_for(self, cid):
        enc = ENC[cid]
        if enc.kind == 'int':
            w, s = enc.width, enc.signed
            lo, hi = (-(1 << (8 * w - 1)), (1 << (8 * w - 1)) - 1) if s else (0, (1 << (8 * w)) - 1)
            return [k_int(0, w, s), k_int(hi, w, s), k_int(lo, w, s), k_int(7, w, s), k_int(None, w, s)]
        if enc.kind == 'dsb':
            return [k_dsb('12.34', 8, enc.exp), k_dsb('-5', 8, enc.exp), k_dsb(None, 8, enc.exp)]
        if enc.kind == 'float':
            return ([k_float(1.5), k_float(None)] if enc.width == 4 else [k_double(0.25), k_double(None)])
        if enc.kind == 'dict':
            # The node may re-encode codes on load; code 0 is never one.
            return [EConst(struct.pack('<I', 0), Enc('dict', 4, dictwt=4)), EConst(None, Enc('dict', 4, dictwt=4, nulls=True))]
        return []

    def test_every_comparison_of_each_fixed_width_column_against_constants(self):
        for cid, _, enc, _ in SPECS[1:]:
            consts = self.constants_for(cid)
            if not consts:
                continue
            with self.subTest(column=cid):
                outs, refs = [], []
                # Dictionary codes carry no order of their values: only equality is asked of them.
                ops = [pi.OPT_EQ, pi.OPT_NSEQ, pi.OPT_NE] if enc.kind == 'dict' else ALL_OPS
                for k in consts:
                    for op in ops:
                        outs.append(as_int(cmp_node(op, cid, k)))
                        refs.append((op, kval(k)))
                # The strings ride along as a passed-through column.
                outs.append(ECol(15, ENC[15]))

                def expected(row, cid=cid, refs=refs):
                    a = self.value(row, cid)
                    vals = [compare(op, a, b) for op, b in refs]
                    s = self.value(row, 15)
                    return vals + [None if s is None else s.encode()]
                self.check(outs, expected, name=f'column {cid}')

    def test_the_two_comparison_fixes(self):
        # An unsigned column against a negative constant, and FLOAT against a DOUBLE constant.
        outs = [as_int(cmp_node(pi.OPT_GT, 7, k_int(-1, 1))), as_int(cmp_node(pi.OPT_LT, 9, k_int(-1, 4))),
                as_int(cmp_node(pi.OPT_GT, 12, k_double(1.1))), as_int(cmp_node(pi.OPT_EQ, 12, k_double(f32(1.1))))]

        def expected(row):
            f = self.value(row, 12)
            return [1, 0, None if f is None else int(f > 1.1), None if f is None else int(f == f32(1.1))]
        self.check(outs, expected)

    def test_alignment_of_precision_and_exponents(self):
        # SB1 against an SB4 constant, SB4 against a UB4 constant, DSB(-2) against DSB(-4).
        outs = [as_int(cmp_node(pi.OPT_LT, 2, k_int(200, 4))), as_int(cmp_node(pi.OPT_GE, 6, k_int(3000000000, 4, False))),
                as_int(cmp_node(pi.OPT_GT, 10, k_dsb('12.3456', 8, -4))),
                ENode(pi.OPT_ADD, [ECol(10, ENC[10]), k_dsb('0.0001', 8, -4)], Enc('dsb', 8, exp=-4, nulls=True))]

        def expected(row):
            a, b, c = self.value(row, 2), self.value(row, 6), self.value(row, 10)
            return [None if a is None else 1, None if b is None else int(b >= 3000000000),
                    None if c is None else int(c > D('12.3456')), None if c is None else c + D('0.0001')]
        self.check(outs, expected)

    # ---- connectives ----

    def test_and_or_xor_of_predicates_and_with_constants(self):
        p = cmp_node(pi.OPT_GT, 6, k_int(0))
        q = cmp_node(pi.OPT_LT, 2, k_int(10, 1))
        conn = [(pi.OPT_AND, lambda x, y: False if x is False or y is False else (None if x is None or y is None else True)),
                (pi.OPT_OR, lambda x, y: True if x is True or y is True else (None if x is None or y is None else False)),
                (pi.OPT_XOR, lambda x, y: None if x is None or y is None else x != y)]
        outs, refs = [], []
        for op, f in conn:
            outs.append(as_int(ENode(op, [p, q], Enc('bv', nulls=True))))
            refs.append((f, 'q'))
        for op, f, k in [(pi.OPT_AND, conn[0][1], True), (pi.OPT_OR, conn[1][1], None), (pi.OPT_XOR, conn[2][1], False)]:
            outs.append(as_int(ENode(op, [p, k_bool(k)], Enc('bv', nulls=True))))
            refs.append((f, k))

        def expected(row):
            a, b = self.value(row, 6), self.value(row, 2)
            pv = None if a is None else a > 0
            qv = None if b is None else b < 10
            out = []
            for f, other in refs:
                r = f(pv, qv if other == 'q' else other)
                out.append(None if r is None else int(r))
            return out
        self.check(outs, expected)

    # ---- arithmetic with constants ----

    def test_arithmetic_with_constants(self):
        res = Enc('int', 8, nulls=True)
        c = k_int(7)
        ops = [(pi.OPT_ADD, lambda a, b: a + b), (pi.OPT_SUB, lambda a, b: a - b), (pi.OPT_MUL, lambda a, b: a * b),
               (pi.OPT_DIV, trunc_div), (pi.OPT_MOD, lambda a, b: a - b * trunc_div(a, b)),
               (pi.OPT_GREATEST, max), (pi.OPT_LEAST, min)]
        outs = [ENode(op, [ECol(6, ENC[6]), c], res) for op, _ in ops]
        outs += [ENode(pi.OPT_ADD, [ECol(3, ENC[3]), k_int(-3, 2)], Enc('int', 4, nulls=False))]

        def expected(row):
            a = self.value(row, 6)
            return [None if a is None else f(a, 7) for _, f in ops] + [self.value(row, 3) - 3]
        self.check(outs, expected)

    def test_case_of_numbers_through_the_common_type(self):
        """CASE over columns and constants: the chosen arm, NULL where it is NULL, through the
        common type of THEN and ELSE (an SB4 beside a UB4 becomes unsigned)."""
        cond = cmp_node(pi.OPT_GT, 4, k_int(0, 2))
        outs = [
            ENode(pi.OPT_CASE, [cond, ECol(6, ENC[6]), ECol(8, ENC[8])], Enc('int', 8, nulls=True)),
            ENode(pi.OPT_CASE, [cond, ECol(7, ENC[7]), ECol(6, ENC[6])], Enc('int', 8, nulls=True)),
            ENode(pi.OPT_CASE, [cond, ECol(3, ENC[3]), ECol(13, ENC[13])], Enc('float', 8)),
            ENode(pi.OPT_CASE, [cond, k_int(None), ECol(2, ENC[2])], Enc('int', 4, nulls=True)),
            ENode(pi.OPT_CASE, [cond, k_int(5), k_int(None)], Enc('int', 2, nulls=True)),
        ]

        def expected(row):
            take = self.value(row, 4) > 0
            v = self.value
            else_unsigned = None if v(row, 6) is None else v(row, 6) % (1 << 32)
            return [v(row, 6) if take else v(row, 8),
                    v(row, 7) if take else else_unsigned,
                    float(v(row, 3)) if take else v(row, 13),
                    None if take else v(row, 2),
                    5 if take else None]
        self.check(outs, expected, name='CASE of numbers')

    def test_division_by_zero_and_overflow(self):
        res = Enc('int', 8, nulls=True)
        outs = [ENode(pi.OPT_DIV, [ECol(6, ENC[6]), k_int(0)], res)]
        # A non-NULL row divided by zero stores 0 and is NULL where the result holds NULLs.
        self.check(outs, lambda row: [None], status=pi.STATUS_OK | pi.STATUS_DIVISION_BY_ZERO, name='div0')
        outs = [ENode(pi.OPT_MUL, [ECol(8, ENC[8]), k_int(1 << 40, 8)], res)]

        def wrapped(row):
            a = self.value(row, 8)
            return [None if a is None else wrap(a * (1 << 40))]
        self.check(outs, wrapped, status=pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE, name='overflow')

    def test_sb8_and_float_columns_by_zero_and_by_minus_one(self):
        res8 = Enc('int', 8, nulls=True)
        # The most negative SB8 by -1: the quotient's low bits (itself), OUT_OF_RANGE; the
        # remainder 0; every other row the plain quotient.
        outs = [ENode(pi.OPT_DIV, [ECol(8, ENC[8]), k_int(-1, 8)], res8),
                ENode(pi.OPT_MOD, [ECol(8, ENC[8]), k_int(-1, 8)], res8)]

        def by_minus_one(row):
            a = self.value(row, 8)
            return [None, None] if a is None else [wrap(-a), 0]
        self.assertTrue(any(self.value(r, 8) == -(1 << 63) for r in self.rows))
        self.check(outs, by_minus_one, status=pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE, name='sb8 by -1')
        # A zero divisor, DIV and MOD alike, SB8 and FLOAT columns (FLOAT by -0.0 too): every
        # row NULL, ZERO_DIV reported.
        res4f = Enc('float', 4, nulls=True)
        outs = [ENode(pi.OPT_DIV, [ECol(8, ENC[8]), k_int(0, 8)], res8),
                ENode(pi.OPT_MOD, [ECol(8, ENC[8]), k_int(0, 8)], res8),
                ENode(pi.OPT_DIV, [ECol(12, ENC[12]), k_float(0.0)], res4f),
                ENode(pi.OPT_DIV, [ECol(12, ENC[12]), k_float(-0.0)], res4f),
                ENode(pi.OPT_MOD, [ECol(12, ENC[12]), k_float(0.0)], res4f)]
        self.check(outs, lambda row: [None] * 5, status=pi.STATUS_OK | pi.STATUS_DIVISION_BY_ZERO,
                   name='by zero')

    # ---- one-argument math functions ----

    def test_unary_math_of_columns_constants_and_a_narrow_decimal(self):
        dbl, dbl_n = Enc('float', 8), Enc('float', 8, nulls=True)
        # A DOUBLE column with NULLs and negatives: the FLOAT column plus 0.0, exact.
        col16 = ENode(pi.OPT_ADD, [ECol(12, ENC[12]), k_double(0.0)], dbl_n)
        col8, col10 = ECol(8, ENC[8]), ECol(10, ENC[10])
        outs = [
            # The row without a value (a negative, a zero) is NULL like a NULL input.
            ENode(pi.OPT_SQRT, [col16], dbl_n),
            ENode(pi.OPT_LOG, [col16], dbl_n),
            # EXP of a NULL LOG row is NULL, not a failure.
            ENode(pi.OPT_EXP, [ENode(pi.OPT_LOG, [col16], dbl_n)], dbl_n),
            # The most negative SB8 keeps its stored value.
            ENode(pi.OPT_ABS, [col8], Enc('int', 8, nulls=True)),
            # A narrow decimal by its value: the stored number over 100.
            ENode(pi.OPT_SIN, [col10], dbl_n),
            ENode(pi.OPT_CEIL, [col10], Enc('int', 8, nulls=True)),
            # Functions of constants, one value spread over every row of every tile.
            ENode(pi.OPT_SQRT, [k_double(2.0)], dbl),
            ENode(pi.OPT_LOG, [k_int(-1)], dbl_n),
            ENode(pi.OPT_COS, [k_dsb('3.14')], dbl),
            ENode(pi.OPT_EXP, [k_double(None)], dbl_n),
        ]

        def sqrt(a):
            return None if a is None or a < 0 else math.sqrt(a)

        def log(a):
            return None if a is None or a <= 0 else math.log(a)

        def expected(row):
            a, b, c = self.value(row, 12), self.value(row, 8), self.value(row, 10)
            lg = log(a)
            return [sqrt(a), lg, None if lg is None else math.exp(lg), None if b is None else wrap(abs(b)),
                    None if c is None else math.sin(int(c.scaleb(2)) / 100.0),
                    None if c is None else math.ceil(int(c.scaleb(2)) / 100.0),
                    math.sqrt(2.0), None, math.cos(3.14), None]
        self.assertTrue(any(self.value(r, 8) == -(1 << 63) for r in self.rows))
        self.check(outs, expected)

    def test_unary_math_failures_report_out_of_range(self):
        # EXP beyond the DOUBLE range stops the tile with OUT_OF_RANGE; the query ends with it.
        outs = [ENode(pi.OPT_EXP, [ECol(13, ENC[13])], Enc('float', 8))]
        end, _ = self.run_expr(outs)
        self.assertEqual(end.kind, pi.QD_END_QUERY, self.errors())
        self.assertTrue(end.oid & pi.STATUS_OUT_OF_RANGE, end.oid)

    # ---- ROUND and TRUNCATE ----

    def test_round_and_truncate_of_integers_decimals_doubles_and_constants(self):
        def node(op, x, d, enc):
            return ENode(op, [x, k_places(d)], enc)

        i8, dbl = Enc('int', 8, nulls=True), Enc('float', 8)
        col6, col10, col13 = ECol(6, ENC[6]), ECol(10, ENC[10]), ECol(13, ENC[13])
        outs = [node(pi.OPT_RO, col6, 0, i8), node(pi.OPT_RO, col6, -1, i8), node(pi.OPT_RO, col6, -2, i8),
                node(pi.OPT_TR, col6, -1, i8),
                node(pi.OPT_RO, col10, 1, Enc('dsb', 8, exp=-1, nulls=True)),
                node(pi.OPT_RO, col10, -1, Enc('dsb', 8, exp=0, nulls=True)),
                node(pi.OPT_TR, col10, 0, Enc('dsb', 8, exp=0, nulls=True)),
                node(pi.OPT_RO, col13, 2, dbl), node(pi.OPT_RO, col13, -2, dbl), node(pi.OPT_TR, col13, 1, dbl),
                # Constant first operands: two constants, and one spread by the operator.
                node(pi.OPT_RO, k_double(2.345), 2, dbl), node(pi.OPT_TR, k_int(-129), -1, Enc('int', 8)),
                node(pi.OPT_RO, k_dsb('12.35'), 1, Enc('dsb', 8, exp=-1))]

        def half_up(x):     # the last digit dropped, half away from zero
            q = (abs(x) + 5) // 10
            return q if x >= 0 else -q

        def to_int(x, d):   # ROUND of an integer to d <= 0 places, as the operator splits it
            return x if d == 0 else half_up(trunc_div(x, 10 ** (-d - 1))) * 10 ** -d

        def dec(x, q, mode):
            return None if x is None else x.quantize(D(q), rounding=mode)

        def expected(row):
            a, c, v = self.value(row, 6), self.value(row, 10), self.value(row, 13)
            ints = [None] * 4 if a is None else [to_int(a, 0), to_int(a, -1), to_int(a, -2), trunc_div(a, 10) * 10]
            decs = [dec(c, '0.1', decimal.ROUND_HALF_UP), None if c is None else D(to_int(int(c), -1)),
                    dec(c, '1', decimal.ROUND_DOWN)]
            return ints + decs + [double_places(v, 2, True), double_places(v, -2, True), double_places(v, 1, False),
                                  double_places(2.345, 2, True), -120, D('12.4')]
        self.check(outs, expected)
        # Places come from a constant only: d is taken once for the node, so places from a column
        # would round every row by one d.
        for op, x, enc in [(pi.OPT_RO, col13, dbl), (pi.OPT_RO, col6, i8), (pi.OPT_TR, col6, i8),
                           (pi.OPT_RO, col10, Enc('dsb', 8, exp=-2, nulls=True)),
                           (pi.OPT_TR, col10, Enc('dsb', 8, exp=-2, nulls=True))]:
            with self.subTest(op=op, first=x.enc.kind):
                said = self.node.log().count('takes its places from a constant only')
                end, _ = self.run_expr([ENode(op, [x, ECol(6, ENC[6])], enc)])
                self.assert_refused(end)
                self.assertGreater(self.node.log().count('takes its places from a constant only'), said)

    # ---- arithmetic of two columns ----

    def test_arithmetic_of_two_columns(self):
        # Mixed operand types, signed with unsigned, FLOAT with DOUBLE, and two decimals of
        # different exponents (the operator aligns them before the kernel adds).
        i8, i4 = Enc('int', 8, nulls=True), Enc('int', 4, nulls=True)
        dec = Enc('dsb', 8, exp=-4, nulls=True)
        cases = [
            (pi.OPT_ADD, 6, 4, i8, lambda a, b: a + b),
            (pi.OPT_SUB, 3, 7, Enc('int', 8), lambda a, b: a - b),
            (pi.OPT_MUL, 6, 4, i8, lambda a, b: a * b),
            (pi.OPT_GREATEST, 7, 2, i8, max),
            (pi.OPT_LEAST, 3, 6, i4, min),
            (pi.OPT_ADD, 12, 13, Enc('float', 8, nulls=True), lambda a, b: a + b),
            (pi.OPT_ADD, 10, 11, dec, lambda a, b: a + b),
            (pi.OPT_SUB, 11, 10, dec, lambda a, b: a - b),
        ]
        outs = [ENode(op, [ECol(c1, ENC[c1]), ECol(c2, ENC[c2])], enc) for op, c1, c2, enc, _ in cases]

        def expected(row):
            out = []
            for _, c1, c2, _, f in cases:
                a, b = self.value(row, c1), self.value(row, c2)
                out.append(None if a is None or b is None else f(a, b))
            return out
        self.check(outs, expected, name='two columns')

    def test_two_columns_overflow_and_division_by_a_column_holding_zeros(self):
        # SB8 plus UB8 leaves SB8: stored wrapped, OUT_OF_RANGE.
        self.check([ENode(pi.OPT_ADD, [ECol(8, ENC[8]), ECol(9, ENC[9])], Enc('int', 8, nulls=True))],
                   lambda row: [None if self.value(row, 8) is None else wrap(self.value(row, 8) + self.value(row, 9))],
                   status=pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE, name='overflow')
        # Divisor columns with zeros (and NULLs): a zero divisor makes the row NULL where the
        # result holds NULLs, and stores 0 where it holds none; DIVISION_BY_ZERO either way (the
        # MOD reports it in every tile). The SB8 minimum by -1 is out of range.
        self.assertTrue(any(self.value(r, 2) == 0 for r in self.rows))
        self.assertTrue(any(self.value(r, 3) == 0 for r in self.rows))
        outs = [ENode(pi.OPT_DIV, [ECol(8, ENC[8]), ECol(2, ENC[2])], Enc('int', 8, nulls=True)),
                ENode(pi.OPT_MOD, [ECol(6, ENC[6]), ECol(2, ENC[2])], Enc('int', 4, nulls=True)),
                ENode(pi.OPT_DIV, [ECol(7, ENC[7]), ECol(3, ENC[3])], Enc('int', 8))]

        def expected(row):
            a, b, c, d, e = (self.value(row, cid) for cid in (8, 2, 6, 7, 3))
            zero = b is None or b == 0
            return [None if a is None or zero else wrap(trunc_div(a, b)),
                    None if c is None or zero else c - b * trunc_div(c, b),
                    0 if e == 0 else d // e]
        self.assertTrue(any(self.value(r, 8) == -(1 << 63) and self.value(r, 2) == -1 for r in self.rows))
        self.check(outs, expected, status=pi.STATUS_OK | pi.STATUS_DIVISION_BY_ZERO | pi.STATUS_OUT_OF_RANGE,
                   name='by columns')

    def test_two_columns_divide_by_the_divisor_the_output_type_chooses(self):
        # UB8, SB4 and DOUBLE first operands. A UB8 dividend divides unsigned by the 64-bit
        # pattern of a negative divisor; an SB4 one by a UB4 divisor of 2^31 or more divides by
        # Y - 2^32 into SB4, by a UB8 one of 2^63 or more by Y - 2^64 into SB8; a DOUBLE one
        # divides and takes fmod in double precision. A zero divisor makes the row NULL. The SB4
        # minimum by 2^32 - 1, which divides as -1 in SB4, is out of range.
        u64 = (1 << 64) - 1
        i8, i4, f8 = Enc('int', 8, nulls=True), Enc('int', 4, nulls=True), Enc('float', 8, nulls=True)
        cases = [
            (pi.OPT_DIV, 9, 2, i8, lambda a, b: wrap(a // (b & u64))),
            (pi.OPT_MOD, 9, 6, i4, lambda a, b: wrap(a % (b & u64), 32)),
            (pi.OPT_DIV, 6, 7, i4, lambda a, b: wrap(trunc_div(a, b if b < 1 << 31 else b - (1 << 32)), 32)),
            (pi.OPT_MOD, 6, 9, i8, lambda a, b: a - (d := b if b < 1 << 63 else b - (1 << 64)) * trunc_div(a, d)),
            (pi.OPT_MOD, 13, 6, f8, lambda a, b: math.fmod(a, b)),
            (pi.OPT_DIV, 13, 9, f8, lambda a, b: a / float(b)),
            (pi.OPT_SUB, 13, 2, f8, lambda a, b: a - b),
        ]
        for cid in (2, 6, 7, 9):
            self.assertTrue(any(self.value(r, cid) == 0 for r in self.rows), cid)
        self.assertTrue(any(self.value(r, 2) is not None and self.value(r, 2) < 0 for r in self.rows))
        self.assertTrue(any(self.value(r, 7) >= 1 << 31 for r in self.rows))
        self.assertTrue(any(self.value(r, 6) == -(1 << 31) and self.value(r, 7) == (1 << 32) - 1 for r in self.rows))
        self.assertTrue(any(self.value(r, 9) >= 1 << 63 for r in self.rows))
        outs = [ENode(op, [ECol(c1, ENC[c1]), ECol(c2, ENC[c2])], enc) for op, c1, c2, enc, _ in cases]

        def expected(row):
            out = []
            for op, c1, c2, _, f in cases:
                a, b = self.value(row, c1), self.value(row, c2)
                out.append(None if a is None or b is None or (b == 0 and op != pi.OPT_SUB) else f(a, b))
            return out
        self.check(outs, expected, status=pi.STATUS_OK | pi.STATUS_DIVISION_BY_ZERO | pi.STATUS_OUT_OF_RANGE,
                   name='divisor by output type')

    # ---- arithmetic of a constant and a column ----

    def check_constant_with_column(self, cases, status, name):
        """cases: (operation, constant, column id, result encoding, reference f(constant, value));
        a NULL column value gives NULL."""
        outs = [ENode(op, [k, ECol(cid, ENC[cid])], enc) for op, k, cid, enc, _ in cases]

        def expected(row):
            out = []
            for _, k, cid, _, f in cases:
                b = self.value(row, cid)
                out.append(None if b is None else f(kval(k), b))
            return out
        self.check(outs, expected, status=status, name=name)

    def test_constant_with_column_arithmetic(self):
        # The constant on the left: 10 - a column, the greater of 0 and a column, a constant
        # divided by a column holding zeros and NULLs (a zero divisor makes the row NULL).
        i8, i4 = Enc('int', 8, nulls=True), Enc('int', 4, nulls=True)
        cases = [
            (pi.OPT_SUB, k_int(10), 6, i8, lambda a, b: a - b),
            (pi.OPT_GREATEST, k_int(0), 6, i4, max),
            (pi.OPT_LEAST, k_int(-3, 1), 3, i4, min),
            (pi.OPT_MUL, k_int(-2, 2), 4, Enc('int', 4), lambda a, b: a * b),
            (pi.OPT_SUB, k_double(0.5), 13, Enc('float', 8), lambda a, b: a - b),
            (pi.OPT_ADD, k_dsb('1.5', 8, -2), 11, Enc('dsb', 8, exp=-4, nulls=True), lambda a, b: a + b),
        ]
        self.check_constant_with_column(cases, pi.STATUS_OK, 'constant with column')
        self.assertTrue(any(self.value(r, 2) == 0 for r in self.rows))
        outs = [ENode(pi.OPT_DIV, [k_int(1000), ECol(2, ENC[2])], i8),
                ENode(pi.OPT_MOD, [k_int(1000), ECol(2, ENC[2])], i8)]

        def by_column(row):
            b = self.value(row, 2)
            if b is None or b == 0:
                return [None, None]
            return [trunc_div(1000, b), 1000 - b * trunc_div(1000, b)]
        self.check(outs, by_column, status=pi.STATUS_OK | pi.STATUS_DIVISION_BY_ZERO, name='constant by column')

    def test_checked_constant_with_column_arithmetic(self):
        # A constant minus and times a column that leave the output in some rows: the low bits
        # stored, OUT_OF_RANGE; floating constants plus a column, the constant first rounded to
        # the output type.
        i8, i4 = Enc('int', 8, nulls=True), Enc('int', 4, nulls=True)
        cases = [
            (pi.OPT_SUB, k_int(-(1 << 62), 8), 8, i8, lambda a, b: wrap(a - b)),
            (pi.OPT_MUL, k_int(3), 6, i4, lambda a, b: wrap(a * b, 32)),
            (pi.OPT_ADD, k_double(0.1), 12, Enc('float', 4, nulls=True), lambda a, b: f32(f32(a) + b)),
            (pi.OPT_ADD, k_float(0.1), 13, Enc('float', 8), lambda a, b: f32(a) + b),
        ]
        live = [r for r in self.rows if self.value(r, 8) is not None]
        self.assertTrue(any(not -(1 << 63) <= -(1 << 62) - self.value(r, 8) < 1 << 63 for r in live))
        self.check_constant_with_column(cases, pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE, 'checked constant with column')

    def test_signed_minimum_divided_by_a_column_holding_zeros_nulls_and_minus_one(self):
        # The smallest SB4 and SB8 constants divided by an SB1 column: -1 gives the negated
        # constant by its low bits (no trap; OUT_OF_RANGE) and remainder 0, a zero the row NULL
        # (DIVISION_BY_ZERO, which the MODs report in every tile with a zero).
        live = [self.value(r, 2) for r in self.rows]
        self.assertTrue(-1 in live and 0 in live and None in live)
        cases = [(k_int(-(1 << 31)), Enc('int', 4, nulls=True), 32),
                 (k_int(-(1 << 63), 8), Enc('int', 8, nulls=True), 64)]
        outs = []
        for k, enc, _ in cases:
            outs += [ENode(pi.OPT_DIV, [k, ECol(2, ENC[2])], enc), ENode(pi.OPT_MOD, [k, ECol(2, ENC[2])], enc)]

        def expected(row):
            b = self.value(row, 2)
            out = []
            for k, _, bits in cases:
                a = kval(k)
                if b is None or b == 0:
                    out += [None, None]
                else:
                    out += [wrap(trunc_div(a, b), bits), a - b * trunc_div(a, b)]
            return out
        self.check(outs, expected, status=pi.STATUS_OK | pi.STATUS_DIVISION_BY_ZERO | pi.STATUS_OUT_OF_RANGE,
                   name='minimum by column')

    def test_decimal_constant_modulo_a_column_into_a_coarser_exponent(self):
        # 98765.4321 MOD a -2 decimal column into a -2 result: the remainder is taken at -4 and cut
        # toward zero to -2; dropping those digits reports nothing for a narrow result.
        ctx = decimal.Context(prec=60, rounding=decimal.ROUND_DOWN)
        a = D('98765.4321')
        zero = any(self.value(r, 10) == 0 for r in self.rows)

        def expected(row):
            b = self.value(row, 10)
            if b is None or b == 0:
                return [None]
            r = ctx.subtract(a, ctx.multiply(D(b), ctx.divide_int(a, D(b))))
            return [r.quantize(D('0.01'), rounding=decimal.ROUND_DOWN, context=ctx)]
        self.assertTrue(any(expected(r)[0] not in (None, a.quantize(D('0.01'), rounding=decimal.ROUND_DOWN))
                            for r in self.rows))
        self.check([ENode(pi.OPT_MOD, [k_dsb('98765.4321', 8, -4), ECol(10, ENC[10])], Enc('dsb', 8, exp=-2, nulls=True))],
                   expected, status=pi.STATUS_OK | (pi.STATUS_DIVISION_BY_ZERO if zero else 0), name='coarser MOD')

    # ---- a filter's bits feed the next operator of its task ----

    def agg_row(self, qid, plan):
        self.host.send_query(qid, plan)
        end = self.host.wait_end(qid, timeout=WAIT)
        rows = [tuple(unpack8(c) for c in r) for pk in self.host.results(qid) for r in pk.rows]
        return end, rows

    def filter_then_count(self, pred, gran, staged, tile=64, cnkv=256, ftag_tile=96):
        """BVFLT (pred over the table) -> FTAG COUNT(id), COUNT(col 6), SUM(col 6) in one task
        reading the table once for the filter and once, through its bits, for the aggregates:
        one stage on one core, or (staged) a partial stage per core then a final stage."""
        self.qid += 1
        p = pi.ExprPlan()
        aggs = [(pi.AGG_CO, 1, False), (pi.AGG_CO, 6, False), (pi.AGG_SM, 6, True)]
        cols = [pi.ResultCol(1, 32), pi.ResultCol(6, 32, nullable=True)]
        out = [pi.ResultCol(k + 1, 64, nullable=True) for k in range(len(aggs))]
        pred_cols = sorted({x.colid for x in pred.args if isinstance(x, ECol)})
        if staged:
            s = p.send_result([(792, out)], is_base=0, vbsz=4096)
            fin = p.scalar_aggregation(791, out, [(pi.AGG_SM, k + 1, True) for k in range(len(aggs))],
                                       out_relid=792, is_base=0, idx=1, nftags=2)
            f = p.filter(OID, [ECol(c, ENC[c]) for c in pred_cols], pred, out_relid=790, tile_rows=tile, cnkv=cnkv)
            g = p.scalar_aggregation(OID, cols, aggs, out_relid=791, idx=0, nftags=2, gather_by=790, cnkv=cnkv,
                                     tile_rows=ftag_tile)
            p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
            p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
            p.task([f, g], gran=gran, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        else:
            s = p.send_result([(791, out)], is_base=0, vbsz=4096)
            f = p.filter(OID, [ECol(c, ENC[c]) for c in pred_cols], pred, out_relid=790, tile_rows=tile, cnkv=cnkv)
            g = p.scalar_aggregation(OID, cols, aggs, out_relid=791, gather_by=790, cnkv=cnkv, tile_rows=ftag_tile)
            p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
            p.task([f, g], gran=gran, ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
        return self.agg_row(self.qid, p)

    def count_reference(self, keep):
        sel = [r for r in self.rows if keep(r)]
        d = [self.value(r, 6) for r in sel if self.value(r, 6) is not None]
        return (len(sel), len(d), sum(d) if d else None)

    def test_filter_bits_reach_the_count_that_follows(self):
        # (predicate, reference of a row) over nullable and non-nullable columns, NULL constants
        # included; windows of 256 rows, filter tiles of 64 (four bit slices a window), count
        # tiles of 96, so the count's tiles straddle the filter's slices.
        cases = [
            (cmp_node(pi.OPT_GT, 6, k_int(0)), lambda a: compare(pi.OPT_GT, a[5], 0)),
            (cmp_node(pi.OPT_LE, 6, k_int(7)), lambda a: compare(pi.OPT_LE, a[5], 7)),
            (cmp_node(pi.OPT_NE, 6, k_int(0)), lambda a: compare(pi.OPT_NE, a[5], 0)),
            (cmp_node(pi.OPT_EQ, 6, k_int(None)), lambda a: None),
            (cmp_node(pi.OPT_NSEQ, 6, k_int(None)), lambda a: int(a[5] is None)),
            (cmp_node(pi.OPT_GE, 4, k_int(0, 2)), lambda a: compare(pi.OPT_GE, a[3], 0)),
            (cmp_node(pi.OPT_LT, 2, k_int(-5, 1)), lambda a: compare(pi.OPT_LT, a[1], -5)),
            (cmp_node(pi.OPT_GT, 10, k_dsb('12.34', 8, -2)), lambda a: compare(pi.OPT_GT, a[9], D('12.34'))),
        ]
        for gran in (pi.GRAN_CHUNK, pi.GRAN_PART):
            for i, (pred, ref) in enumerate(cases):
                with self.subTest(gran=gran, case=i):
                    end, rows = self.filter_then_count(pred, gran, staged=False)
                    self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.errors())
                    if gran == pi.GRAN_PART:
                        # Read by partition, the one stage writes a row for each partition.
                        self.assertEqual(len(rows), PARTS)
                        sums = [x for _, _, x in rows if x is not None]
                        rows = [(sum(r[0] for r in rows), sum(r[1] for r in rows), sum(sums) if sums else None)]
                    self.assertEqual(rows, [self.count_reference(lambda r: ref(r) == 1)])

    def test_filter_then_partial_counts_per_core_then_final_count(self):
        for gran in (pi.GRAN_CHUNK, pi.GRAN_PART):
            for tile, cnkv, ftag_tile in ((64, 256, 96), (128, 4096, 256), (8, 40, 16)):
                with self.subTest(gran=gran, tile=tile, cnkv=cnkv):
                    end, rows = self.filter_then_count(cmp_node(pi.OPT_LT, 6, k_int(100)), gran, staged=True,
                                                       tile=tile, cnkv=cnkv, ftag_tile=ftag_tile)
                    self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.errors())
                    self.assertEqual(rows, [self.count_reference(lambda r: compare(pi.OPT_LT, r[5], 100) == 1)])

    def test_expression_then_filter_then_sums(self):
        # EXPR (a % 3, id, a) into an intermediate relation; then BVFLT (a % 3 = 0) -> FTAG
        # SUM(id), SUM(a), COUNT(a) per core; a final stage sums them.
        mod = Enc('int', 8, nulls=True)
        for gran in (pi.GRAN_CHUNK, pi.GRAN_PART):
            with self.subTest(gran=gran):
                self.qid += 1
                p = pi.ExprPlan()
                out = [pi.ResultCol(k + 1, 64, nullable=True) for k in range(3)]
                s = p.send_result([(797, out)], is_base=0, vbsz=4096)
                fin = p.scalar_aggregation(796, out, [(pi.AGG_SM, k + 1, True) for k in range(3)], out_relid=797,
                                           is_base=0, idx=1, nftags=2)
                mid = {1: mod, 2: ENC[1], 3: ENC[6]}
                f = p.filter(795, [ECol(1, mod)], ENode(pi.OPT_EQ, [ECol(1, mod), k_int(0, 8)], Enc('bv', nulls=True)),
                             out_relid=794, tile_rows=64, cnkv=256, is_base=0)
                g = p.scalar_aggregation(795, [pi.ResultCol(2, 32), pi.ResultCol(3, 32, nullable=True)],
                                         [(pi.AGG_SM, 2, True), (pi.AGG_SM, 3, True), (pi.AGG_CO, 3, False)],
                                         out_relid=796, idx=0, nftags=2, gather_by=794, cnkv=256, tile_rows=96,
                                         is_base=0)
                e = p.expression(OID, [ECol(1, ENC[1]), ECol(6, ENC[6])],
                                 [ENode(pi.OPT_MOD, [ECol(6, ENC[6]), k_int(3)], mid[1]), ECol(1, ENC[1]),
                                  ECol(6, ENC[6])], out_relid=795, tile_rows=TILE_ROWS)
                p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
                p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
                p.task([f, g], gran=gran, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
                p.task([e], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
                end, rows = self.agg_row(self.qid, p)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.errors())
                sel = [r for r in self.rows if r[5] is not None and r[5] % 3 == 0]
                self.assertEqual(rows, [(sum(r[0] for r in sel), sum(r[5] for r in sel), len(sel))])

    def expression_into_dmem_then_sums(self, gran=pi.GRAN_CHUNK, staged=True, tile=256, cnkv=256, n_tiles=2,
                                       ftag_tile=None):
        """EXPR (col 6 * 2 - id, id) into the DMEM relation 795, read in the same task by FTAG
        COUNT(1), COUNT(x), SUM(x), SUM(id) (x the computed column, NULL where col 6 is): a
        partial stage per core and a final stage (staged), or one stage on one core. The
        EXPR's tiles of `tile` rows over chunk windows of `cnkv` rows in a ring of n_tiles;
        the aggregation reads tiles of ftag_tile rows (tile by default)."""
        self.qid += 1
        p = pi.ExprPlan()
        x = Enc('int', 8, nulls=True)
        tree = ENode(pi.OPT_SUB, [ENode(pi.OPT_MUL, [ECol(6, ENC[6]), k_int(2, 8)], x), ECol(1, ENC[1])], x)
        aggs = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_CO, 1, False), (pi.AGG_SM, 1, True), (pi.AGG_SM, 2, True)]
        out = [pi.ResultCol(k + 1, 64, nullable=a[2]) for k, a in enumerate(aggs)]
        e = p.expression(OID, [ECol(1, ENC[1]), ECol(6, ENC[6])], [tree, ECol(1, ENC[1])], out_relid=795,
                         out_strg=pi.STRG_DMEM, tile_rows=tile, cnkv=cnkv, n_tiles=n_tiles)
        dmem_cols = [pi.ResultCol(1, 64, nullable=True), pi.ResultCol(2, 32)]
        ftag = dict(in_strg=pi.STRG_DMEM, is_base=0, cnkv=cnkv, tile_rows=ftag_tile or tile, n_tiles=n_tiles)
        if staged:
            s = p.send_result([(797, out)], is_base=0, vbsz=4096)
            fin = p.scalar_aggregation(796, out, [(pi.AGG_SM, k + 1, a[2]) for k, a in enumerate(aggs)],
                                       out_relid=797, is_base=0, idx=1, nftags=2)
            g = p.scalar_aggregation(795, dmem_cols, aggs, out_relid=796, idx=0, nftags=2, **ftag)
            p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
            p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
            p.task([e, g], gran=gran, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        else:
            s = p.send_result([(796, out)], is_base=0, vbsz=4096)
            g = p.scalar_aggregation(795, dmem_cols, aggs, out_relid=796, **ftag)
            p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
            p.task([e, g], gran=gran, ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
        return self.agg_row(self.qid, p)

    def test_expression_into_dmem_reaches_the_sums_of_the_same_task(self):
        # Every row the EXPR writes reaches the aggregation once: chunks of 600 rows in windows
        # of 256 (one tile a window), of 4,096 (a chunk's 512 + 88 rows in a ring of 2), and of
        # 256 in tiles of 64 (four tiles written into a ring of 4 before the aggregation runs).
        xs = [r[5] * 2 - r[0] for r in self.rows if r[5] is not None]
        want = [(len(self.rows), len(xs), sum(xs), sum(r[0] for r in self.rows))]
        self.assertLess(len(xs), len(self.rows))   # NULLs among them
        for staged in (True, False):
            for tile, cnkv, n_tiles in ((256, 256, 2), (512, 4096, 2), (64, 256, 4)):
                with self.subTest(staged=staged, tile=tile, cnkv=cnkv, n_tiles=n_tiles):
                    end, rows = self.expression_into_dmem_then_sums(staged=staged, tile=tile, cnkv=cnkv,
                                                                    n_tiles=n_tiles)
                    self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.errors())
                    self.assertEqual(rows, want)
        # Read by partitions, each core's partial row of each partition, the last partition's
        # at the end of the data.
        for n_tiles in (2, 8):
            with self.subTest(gran='partitions', n_tiles=n_tiles):
                end, rows = self.expression_into_dmem_then_sums(gran=pi.GRAN_PART, n_tiles=n_tiles)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.errors())
                self.assertEqual(rows, want)

    def test_expression_into_dmem_plans_that_would_lose_rows_are_refused(self):
        # Read as whole relations, the aggregation would see no flush; tiles of the EXPR larger
        # than the aggregation's do not fit its reader.
        cases = [
            ('by whole relations', dict(gran=pi.GRAN_REL, staged=False), 'in a task that reads whole relations'),
            ('smaller tiles than the writer', dict(tile=256, ftag_tile=64), 'in tiles of 64 rows, its writer writes'),
        ]
        for name, kw, line in cases:
            with self.subTest(name):
                end, rows = self.expression_into_dmem_then_sums(**kw)
                self.assertEqual((end.kind, end.oid), (pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR), (name, rows))
                self.assertIn(line, self.errors(), name)
        end, rows = self.expression_into_dmem_then_sums()
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.errors())

    def test_gathering_plans_that_would_mis_wire_are_refused(self):
        pred = cmp_node(pi.OPT_GT, 6, k_int(0))
        cols = [pi.ResultCol(1, 32)]

        def plan(gran=pi.GRAN_CHUNK, tile=64, f_cnkv=256, g_cnkv=256, bits=790, order='fg'):
            p = pi.ExprPlan()
            s = p.send_result([(791, [pi.ResultCol(1, 64, nullable=True)])], is_base=0, vbsz=4096)
            f = p.filter(OID, [ECol(6, ENC[6])], pred, out_relid=790, tile_rows=tile, cnkv=f_cnkv)
            g = p.scalar_aggregation(OID, cols, [(pi.AGG_CO, 1, False)], out_relid=791, gather_by=bits, cnkv=g_cnkv)
            p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
            p.task([f, g] if order == 'fg' else [g, f], gran=gran, ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
            return p
        cases = [
            ('whole-relation reading', plan(gran=pi.GRAN_REL)),
            ('tile rows not a multiple of 8', plan(tile=60)),
            ('windows of another size', plan(g_cnkv=512)),
            ('bits of no filter', plan(bits=799)),
            ('gathering before the filter', plan(order='gf')),
        ]
        for name, p in cases:
            with self.subTest(name):
                self.qid += 1
                self.host.send_query(self.qid, p)
                end = self.host.wait_end(self.qid, timeout=WAIT)
                self.assertEqual((end.kind, end.oid), (pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR), name)
        end, rows = self.filter_then_count(pred, pi.GRAN_CHUNK, staged=False)
        self.assertEqual(rows, [self.count_reference(lambda r: compare(pi.OPT_GT, r[5], 0) == 1)])

    def test_comparisons_with_a_tolerance(self):
        # Column against column and against a constant, the precision an integer or a DOUBLE;
        # without its conversion an integer precision would be read as a tiny double.
        cases = [
            (pi.OPT_EQ, 6, ECol(8, ENC[8]), k_int(3), 3),                    # SB4 ~ SB8, SB4 precision
            (pi.OPT_EQ, 7, ECol(6, ENC[6]), k_int(1000, 2), 1000),          # UB4 ~ SB4: unsigned images
            (pi.OPT_GT, 6, k_int(100), k_int(50, 2), 50),                   # SB4 ~ SB4 constant
            (pi.OPT_LE, 13, k_double(0.5), k_double(2.5), 2.5),             # DOUBLE ~ DOUBLE constant
            (pi.OPT_LT, 13, ECol(13, ENC[13]), k_double(0.25), 0.25),       # a column against itself
            (pi.OPT_NE, 3, k_int(7, 1, False), k_int(2, 8), 2),             # UB1 ~ UB1, SB8 precision
            (pi.OPT_NSEQ, 2, k_int(None), k_double(1.0), 1.0),              # a NULL constant
            (pi.OPT_NSEQ, 2, ECol(5, ENC[5]), k_int(4), 4),                 # NULLs on both sides
            (pi.OPT_EQ, 2, k_int(0, 1), k_dsb('20.5', 8, -1), 20.5),        # a decimal precision
        ]
        outs = [as_int(ENode(op, [ECol(ca, ENC[ca]), b, prec], Enc('bv', nulls=True)))
                for op, ca, b, prec, _ in cases]

        def second(row, b):
            return self.value(row, b.colid) if isinstance(b, ECol) else kval(b)

        def expected(row):
            return [tolerance(op, self.value(row, ca), ENC[ca], second(row, b), b.enc, p)
                    for op, ca, b, prec, p in cases]
        self.check(outs, expected, name='tolerance')

    # ---- column against column ----

    def test_column_against_column_comparisons(self):
        # Numeric pairs in their comparison domain (a negative SB4 meets a UB4 as its unsigned
        # image; FLOAT widens to DOUBLE), a dictionary column against itself, and decimals of two
        # exponents: the -2 column is aligned to -4 as a DSB16 and meets the SB8 column there.
        groups = [[(7, 6), (6, 7), (9, 8), (8, 9)], [(2, 5), (3, 4), (12, 13), (13, 12)],
                  [(6, 12), (8, 13), (14, 14)], [(10, 11), (11, 10)]]
        for pairs in groups:
            outs, refs = [], []
            for ca, cb in pairs:
                for op in ALL_OPS:
                    nulls = ENC[ca].nulls or ENC[cb].nulls or op == pi.OPT_NSEQ
                    outs.append(as_int(ENode(op, [ECol(ca, ENC[ca]), ECol(cb, ENC[cb])], Enc('bv', nulls=nulls))))
                    refs.append((op, ca, cb))

            def expected(row, refs=refs):
                return [col_compare(op, self.value(row, ca), ENC[ca], self.value(row, cb), ENC[cb])
                        for op, ca, cb in refs]
            self.check(outs, expected, name=f'column against column {pairs}')

    def test_filter_of_two_columns_reaches_the_count_that_follows(self):
        # NSEQ of columns 6 and 2 selects few rows (mostly the rows NULL in both): the last
        # windows the count reads hold none, which must not reset what it counted before.
        cases = [
            (ENode(pi.OPT_LT, [ECol(7, ENC[7]), ECol(6, ENC[6])], Enc('bv', nulls=True)),
             lambda r: col_compare(pi.OPT_LT, r[6], ENC[7], r[5], ENC[6])),
            (ENode(pi.OPT_NSEQ, [ECol(6, ENC[6]), ECol(2, ENC[2])], Enc('bv', nulls=True)),
             lambda r: col_compare(pi.OPT_NSEQ, r[5], ENC[6], r[1], ENC[2])),
            (ENode(pi.OPT_GE, [ECol(10, ENC[10]), ECol(11, ENC[11])], Enc('bv', nulls=True)),
             lambda r: col_compare(pi.OPT_GE, r[9], ENC[10], r[10], ENC[11])),
        ]
        for i, (pred, ref) in enumerate(cases):
            with self.subTest(case=i):
                end, rows = self.filter_then_count(pred, pi.GRAN_CHUNK, staged=False)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.errors())
                self.assertEqual(rows, [self.count_reference(lambda r: ref(r) == 1)])

    # ---- wide decimals ----

    def test_wide_decimal_arithmetic(self):
        # A DSB16 sum of two columns whose exponents differ (the -2 column is aligned to -4), an
        # SB8 column times a DSB16 constant into DSB32 (the product's exponent is the sum), and
        # the greater of a DSB32 and a DSB16 column.
        k = k_wide('-123456789012345678.91', 16, -2)
        outs = [ENode(pi.OPT_ADD, [ECol(20, ENC[20]), ECol(21, ENC[21])], Enc('dsb', 16, exp=-4, nulls=True)),
                ENode(pi.OPT_MUL, [ECol(8, ENC[8]), k], Enc('dsb', 32, exp=-2, nulls=True)),
                ENode(pi.OPT_GREATEST, [ECol(22, ENC[22]), ECol(20, ENC[20])], Enc('dsb', 32, exp=-2, nulls=True)),
                ENode(pi.OPT_SUB, [k, ECol(21, ENC[21])], Enc('dsb', 16, exp=-4))]

        def expected(row):
            a, b, c, x = self.value(row, 20), self.value(row, 21), self.value(row, 22), self.value(row, 8)
            kv = kval(k)
            return [None if a is None else a + b, None if x is None else x * kv,
                    None if a is None or c is None else max(a, c), kv - b]
        self.check(outs, expected, name='wide')

    def test_case_into_decimals_and_dictionary_codes(self):
        """CASE into a DSB16 from a wide column and a constant, from an integer column (rescaled to
        the result's exponent first) beside a wide column, and into the dictionary codes of the
        column's own layout; NULL THEN or ELSE rows included."""
        cond = cmp_node(pi.OPT_GT, 4, k_int(0, 2))
        res = Enc('dsb', 16, exp=-2, nulls=True)
        code0 = EConst(struct.pack('<I', 0), Enc('dict', 4, dictwt=4))
        outs = [ENode(pi.OPT_CASE, [cond, ECol(20, ENC[20]), k_wide('1.5', 16, -2)], res),
                ENode(pi.OPT_CASE, [cond, ECol(7, ENC[7]), ECol(20, ENC[20])], res),
                ENode(pi.OPT_CASE, [cond, k_wide(None, 16, -2), ECol(22, ENC[22])], Enc('dsb', 32, exp=-2, nulls=True)),
                as_int(ENode(pi.OPT_EQ, [ENode(pi.OPT_CASE, [cond, ECol(14, ENC[14]), code0], Enc('dict', 4, dictwt=4)),
                                         ECol(14, ENC[14])], Enc('bv')))]

        def expected(row):
            take = self.value(row, 4) > 0
            v = self.value
            return [v(row, 20) if take else D('1.5'),
                    D(v(row, 7)) if take else v(row, 20),
                    None if take else v(row, 22),
                    1 if take else 0]
        self.check(outs, expected, name='CASE of decimals and codes')

    def test_wide_decimal_overflow_is_reported(self):
        # The largest DSB16 column values plus a constant overflow 36 digits: the query reports
        # it and goes on.
        outs = [ENode(pi.OPT_MUL, [ECol(21, ENC[21]), k_wide('10000000000', 16, 0)], Enc('dsb', 16, exp=-4))]
        end, rows = self.run_expr(outs)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE), self.errors())
        self.assertEqual(len(rows), len(self.rows))

    def test_wide_decimal_division_and_remainder(self):
        # DIV of a narrow -2 decimal by a DSB16 -4 column that holds zeros into a DSB16 -6
        # result, DIV of a DSB16 -2 column by an integer column into DSB32 -3, MOD of a DSB32 by
        # a DSB16 column, and MOD across exponents -2 and -4 (aligned to -4). A zero divisor
        # makes a NULL row and the query reports division by zero.
        nodes = [(pi.OPT_DIV, 10, 21, Enc('dsb', 16, exp=-6, nulls=True)),
                 (pi.OPT_DIV, 20, 6, Enc('dsb', 32, exp=-3, nulls=True)),
                 (pi.OPT_MOD, 22, 20, Enc('dsb', 32, exp=-2, nulls=True)),
                 (pi.OPT_MOD, 20, 21, Enc('dsb', 16, exp=-4, nulls=True))]
        outs = [ENode(op, [ECol(a, ENC[a]), ECol(b, ENC[b])], enc) for op, a, b, enc in nodes]
        ctx = decimal.Context(prec=200, rounding=decimal.ROUND_DOWN)
        zero_rows = []

        def expected(row):
            got = []
            for op, ca, cb, enc in nodes:
                a, b = self.value(row, ca), self.value(row, cb)
                if a is None or b is None:
                    got.append(None)
                elif b == 0:
                    zero_rows.append(row[0])
                    got.append(None)
                else:
                    a, b = D(a), D(b)
                    v = ctx.divide_int(a, b) if op == pi.OPT_MOD else ctx.divide(a, b)
                    if op == pi.OPT_MOD:
                        v = ctx.subtract(a, ctx.multiply(b, v))  # the dividend's sign
                    got.append(v.quantize(D(10) ** enc.exp, rounding=decimal.ROUND_DOWN, context=ctx))
            return got
        for row in self.rows:
            expected(row)
        self.assertTrue(zero_rows, 'the table holds zero divisors')
        self.check(outs, expected, status=pi.STATUS_OK | pi.STATUS_DIVISION_BY_ZERO, name='wide division')
    # ---- dates and times ----

    def test_cast_as_char_and_strings_to_double(self):
        """CAST AS CHAR of integer, narrow and wide decimal columns (with NULLs) and of a
        constant, cut to n characters, against Python's str and decimal; strings cast to DOUBLE
        and FLOAT by their longest numeric prefix, and a text made by CAST AS CHAR read back."""
        var = lambda maxw: Enc('var', maxw=maxw, nulls=True)  # noqa: E731
        dbl, flt = Enc('float', 8, nulls=True), Enc('float', 4, nulls=True)

        def cast(arg, n, maxw, signed=True):
            return ENode(OPT_CAST_VARCHAR, [arg, k_int(n, 8, signed)], var(maxw))

        def text(x, n=0):
            if x is None:
                return None
            if isinstance(x, D):
                t = f'{x:f}'
            else:
                t = str(x)
            t = t.encode()
            return t[:n] if 0 < n <= len(t) else t

        def dec(x, digits):
            return None if x is None else x.quantize(D(1).scaleb(-digits))

        def to_real(b):
            if b is None:
                return None
            m = NUMBER_PREFIX.match(b)
            return float(m.group(1)) if m else 0.0
        col = lambda c: ECol(c, ENC[c])  # noqa: E731
        outs = [
            cast(col(6), 0, 11),
            cast(col(9), 0, 20, False),
            cast(col(8), 5, 5),
            cast(col(10), 0, 12),
            cast(col(20), -1, 36),
            cast(col(22), 0, 74),
            cast(k_int(-42), 2, 2),
            ENode(OPT_CAST_DOUBLE, [col(19)], dbl),
            ENode(OPT_CAST_DOUBLE, [col(19)], flt),
            # A node's text read back: the row id and ".5e1" is ten times the id and a half.
            ENode(OPT_CAST_DOUBLE, [ENode(OPT_CONCAT_S, [cast(col(1), 0, 11), k_text('.5e1')], var(15))], dbl),
        ]

        def expected(row):
            val = lambda c: self.value(row, c)  # noqa: E731
            return [text(val(6)), text(val(9)), text(val(8), 5), text(dec(val(10), 2)),
                    text(dec(val(20), 2)), text(dec(val(22), 2)), b'-4',
                    to_real(val(19)), None if val(19) is None else f32(to_real(val(19))),
                    (val(1) + 0.5) * 10]
        self.check(outs, expected)

    def test_date_and_time_functions(self):
        col = lambda cid: ECol(cid, ENC[cid])  # noqa: E731
        cur = pack_datetime(2024, 2, 28, 10, 30)
        k_cur = EConst(struct.pack('<Q', cur), Enc('int', 8, signed=False))

        def node(op, cid, enc, *more):
            return ENode(op, [col(cid)] + list(more), enc)

        def on(cid, f):
            return lambda row: None if self.value(row, cid) is None else f(self.value(row, cid))

        def day(v):
            return datetime.date(v >> 9, (v >> 5) & 15, v & 31)

        def seconds(t):
            a = abs(t)
            secs = (a >> 36) * 3600 + ((a >> 30) & 63) * 60 + ((a >> 24) & 63)
            return -secs if t < 0 else secs

        def on_cur_date(t):
            return (datetime.datetime(2024, 2, 28) + datetime.timedelta(seconds=seconds(t))).date()

        def text_date(x):
            try:
                return datetime.date.fromisoformat(x)
            except ValueError:
                return None
        cases = [
            (node(OPT_EXYR, 16, Enc('int', 2, nulls=True)), on(16, lambda v: day(v).year)),
            (node(OPT_TO_DAYS, 16, Enc('int', 4, nulls=True)), on(16, lambda v: day(v).toordinal() + 365)),
            (node(OPT_EXDY, 17, Enc('int', 1, nulls=True)), on(17, lambda v: unpack_datetime(v).day)),
            (node(OPT_EXUSEC, 17, Enc('int', 8, nulls=True)), on(17, lambda v: unpack_datetime(v).microsecond)),
            (node(OPT_TO_DAYS, 17, Enc('int', 4, nulls=True)), on(17, lambda v: unpack_datetime(v).toordinal() + 365)),
            # The year's low byte, as the 1-byte result reads it.
            (node(OPT_EXYR, 17, Enc('int', 1, nulls=True)), on(17, lambda v: wrap(unpack_datetime(v).year, 8))),
            (node(OPT_EXWEEK, 16, Enc('int', 4, nulls=True), k_int(3)), on(16, lambda v: day(v).isocalendar()[1])),
            (node(OPT_EXWEEK, 17, Enc('int', 8, nulls=True), k_int(0, 8)),
             on(17, lambda v: int(unpack_datetime(v).strftime('%U')))),
            (node(OPT_EXWEEKDAY, 17, Enc('int', 4, nulls=True), k_int(1)),
             on(17, lambda v: unpack_datetime(v).isoweekday() % 7 + 1)),
            (node(OPT_EXHR, 18, Enc('int', 2, nulls=True), k_cur), on(18, lambda t: abs(seconds(t)) // 3600)),
            (node(OPT_EXDATE, 18, Enc('int', 4, nulls=True), k_cur),
             on(18, lambda t: (lambda d: pack_date(d.year, d.month, d.day))(on_cur_date(t)))),
            (node(OPT_TO_DAYS, 18, Enc('int', 8, nulls=True), k_cur), on(18, lambda t: on_cur_date(t).toordinal() + 365)),
            (node(OPT_CAST_STR_DATE, 19, Enc('date', 4, nulls=True)),
             on(19, lambda x: (lambda d: None if d is None else pack_date(d.year, d.month, d.day))(text_date(x)))),
        ]
        self.check([n for n, _ in cases], lambda row: [ref(row) for _, ref in cases], name='dates')

    def test_date_format_time_format_and_str_to_date(self):
        """DATE_FORMAT of DATE, DATETIME and TIME columns (a TIME on the date context's date),
        TIME_FORMAT with specifiers that fail in time mode, DATE_FORMAT under CONCAT (a
        scratch result) and STR_TO_DATE of the text column with NULL rows into DATE, DATETIME
        and TIME, against the renderer and parser models above."""
        col = lambda cid: ECol(cid, ENC[cid])  # noqa: E731
        cur = pack_datetime(2024, 2, 28, 10, 30, 5, 123456)
        ctx = EConst(struct.pack('<4i', cur % 10**9, cur // 10**9 % 10**9, cur // 10**18, 0), Enc('dsb', 16))

        def var(maxw):
            return Enc('var', maxw=maxw, nulls=True)

        def fmt(op, cid, f, maxw):
            return ENode(op, [col(cid), k_text(f), ctx], var(maxw))

        def on(cid, f):
            return lambda row: None if self.value(row, cid) is None else f(self.value(row, cid))

        def day(v):
            return datetime.datetime(v >> 9, (v >> 5) & 15, v & 31)

        def on_cur(t):
            return datetime.datetime(2024, 2, 28) + datetime.timedelta(seconds=time_seconds(t))

        def time_of(x):
            return (False, x.hour, x.minute, x.second, x.microsecond)

        def text(f, time_mode=False):
            return lambda v: (lambda r: None if r is None else r.encode())(dfr.render(f, v, time_mode))

        def parse_ref(x, f, kind):
            v = dfr.parse(x, f, kind)
            return None if v == -1 else v
        long_fmt = '%Y-%m-%d %H:%i:%s.%f %p %j %M %W %D %y %c %e %a %b'
        date_fmt = '[%Y/%m/%d %H:%i:%s %p %j %M %W %D]'
        cases = [
            (fmt(OPT_DATE_FMT, 16, date_fmt, 64), on(16, lambda v: text(date_fmt)(day(v)))),
            (fmt(OPT_DATE_FMT, 17, long_fmt, 96), on(17, lambda v: text(long_fmt)(unpack_datetime(v)))),
            (fmt(OPT_DATE_FMT, 18, '%Y-%m-%d %H:%i:%s %W', 40), on(18, lambda t: text('%Y-%m-%d %H:%i:%s %W')(on_cur(t)))),
            (fmt(OPT_TIME_FMT, 18, '%H:%i:%s.%f %h %p', 32),
             on(18, lambda t: text('%H:%i:%s.%f %h %p', True)(dfr.unpack_time(t)))),
            (fmt(OPT_TIME_FMT, 17, '%H|%i|%Y', 24), on(17, lambda v: text('%H|%i|%Y', True)(time_of(unpack_datetime(v))))),
            (fmt(OPT_TIME_FMT, 17, '%H %W', 24), lambda row: None),
            (fmt(OPT_TIME_FMT, 16, '%k:%i %M', 24), lambda row: None),
            # The result of DATE_FORMAT in a scratch column, read by CONCAT.
            (ENode(OPT_CONCAT, [fmt(OPT_DATE_FMT, 17, '%d.%m.%Y', 10), k_text('!')], var(11)),
             on(17, lambda v: text('%d.%m.%Y!')(unpack_datetime(v)))),
            (ENode(OPT_STR_TO_DATE, [col(19), k_text('%Y-%m-%d')], Enc('date', 4, nulls=True)),
             on(19, lambda x: parse_ref(x, '%Y-%m-%d', 'date'))),
            (ENode(OPT_STR_TO_DATE, [col(19), k_text('%Y-%m-%d')], Enc('date', 8, nulls=True)),
             on(19, lambda x: parse_ref(x, '%Y-%m-%d', 'datetime'))),
            (ENode(OPT_STR_TO_DATE, [col(19), k_text('%Y-%i-%s')], Enc('date', 8, nulls=True, has_time=True)),
             on(19, lambda x: parse_ref(x, '%Y-%i-%s', 'time'))),
            (ENode(OPT_STR_TO_DATE, [col(19), k_text(' %Y - %m - %d ')], Enc('date', 4, nulls=True)),
             on(19, lambda x: parse_ref(x, ' %Y - %m - %d ', 'date'))),
        ]
        self.assertTrue(any(self.value(r, 19) == '2021-02-30' for r in self.rows))
        self.check([n for n, _ in cases], lambda row: [ref(row) for _, ref in cases], name='formats')

    def test_str_to_date_by_a_format_column_is_refused(self):
        """STR_TO_DATE reads its format once: a format column ends the query with an error
        instead of giving every row the first row's format."""
        end, _ = self.run_expr([ENode(OPT_STR_TO_DATE, [ECol(19, ENC[19]), ECol(19, ENC[19])],
                                      Enc('date', 4, nulls=True))])
        refused = end.kind == pi.QD_ABORT_DONE or (end.kind == pi.QD_END_QUERY and end.oid & pi.STATUS_ERROR)
        self.assertTrue(refused, (end.kind, end.oid))
        self.assertIn('(STR_TO_DATE): operand 2 is a column, where the operation takes only a constant',
                      self.node.log())
        # The node still serves a good plan.
        def parse_ref(x):
            v = dfr.parse(x, '%Y-%m-%d', 'date')
            return None if v == -1 else v
        self.check([ENode(OPT_STR_TO_DATE, [ECol(19, ENC[19]), k_text('%Y-%m-%d')], Enc('date', 4, nulls=True))],
                   lambda row: [None if self.value(row, 19) is None else parse_ref(self.value(row, 19))])

    def test_date_operands_read_once_are_constants(self):
        """The week mode, the cur_ts of a TIME's extraction and the date context are read once
        per call: as columns (WEEK by a mode column is plain SQL) each row would get the first
        row's value. Such nodes are refused with an error and the node serves on."""
        col = lambda cid: ECol(cid, ENC[cid])  # noqa: E731
        cur = pack_datetime(2024, 2, 28, 10, 30)
        context = EConst(struct.pack('<4i', cur % 10**9, cur // 10**9 % 10**9, cur // 10**18, DAY), Enc('dsb', 16))
        for name, node in (
                ('WEEK by a mode column', ENode(OPT_EXWEEK, [col(16), col(6)], Enc('int', 4, nulls=True))),
                ('the hour of a TIME by a cur_ts column', ENode(OPT_EXHR, [col(18), col(9)], Enc('int', 4, nulls=True))),
                ('DATE_ADD by a context column', ENode(OPT_DATEADD, [col(16), k_int(1), col(20)], Enc('date', 4, nulls=True)))):
            with self.subTest(name):
                end, _ = self.run_expr([node])
                refused = end.kind == pi.QD_ABORT_DONE or (end.kind == pi.QD_END_QUERY and end.oid & pi.STATUS_ERROR)
                self.assertTrue(refused, (end.kind, end.oid))
        self.assertIn('where the operation takes only a constant', self.node.log())

        def expected(row):
            v = self.value(row, 16)
            if v is None:
                return [None, None]
            d = datetime.date(v >> 9, (v >> 5) & 15, v & 31)
            nxt = None if d == datetime.date.max else d + datetime.timedelta(days=1)
            return [d.isocalendar()[1], None if nxt is None else pack_date(nxt.year, nxt.month, nxt.day)]
        # With constants the same nodes run.
        self.check([ENode(OPT_EXWEEK, [col(16), k_int(3)], Enc('int', 4, nulls=True)),
                    ENode(OPT_DATEADD, [col(16), k_int(1), context], Enc('date', 4, nulls=True))], expected)

    def test_date_arithmetic(self):
        """DATE_ADD, DATE_SUB and TIMESTAMPDIFF, the unit and cur_ts in the date context operand
        (a DSB16 constant: cur_ts in words 0 to 2, the unit in word 3)."""
        col = lambda cid: ECol(cid, ENC[cid])  # noqa: E731
        cur = pack_datetime(2024, 2, 28, 10, 30)
        day_us = 86400 * 10**6

        def context(unit):
            words = (cur % 10**9, cur // 10**9 % 10**9, cur // 10**18, unit)
            return EConst(struct.pack('<4i', *words), Enc('dsb', 16, exp=0))

        def on(*cids):
            def wrap_ref(f):
                return lambda row: None if any(self.value(row, c) is None for c in cids) else \
                    f(*(self.value(row, c) for c in cids))
            return wrap_ref

        def fields(v, width):
            if width == 4:
                return v >> 9, (v >> 5) & 15, v & 31, 0
            t = unpack_datetime(v)
            return t.year, t.month, t.day, ((t.hour * 60 + t.minute) * 60 + t.second) * 10**6 + t.microsecond

        def moved(y, m, d, tod, width):
            """The packed result, None for the zero date or a value that packs to 0."""
            p = pack_date(y, m, d) if width == 4 else pack_datetime(y, m, d, tod // 3600000000,
                                                                     tod // 60000000 % 60, tod // 10**6 % 60,
                                                                     tod % 10**6)
            return p or None

        def add_months(v, width, n):
            y, m, d, tod = fields(v, width)
            period = y * 12 + m - 1 + n   # n > 0: never below year 1
            if period >= 120000:
                return None
            y, m = period // 12, period % 12 + 1
            return moved(y, m, min(d, calendar.monthrange(y, m)[1]), tod, width)

        def add_us(v, width, n, out_width=None):
            out_width = out_width or width
            y, m, d, tod = fields(v, width)
            nr, tod = divmod((datetime.date(y, m, d).toordinal() + 365) * day_us + tod + n, day_us)
            if not 0 <= nr <= 3652424:
                return None
            if nr < 366:   # the library's year 0: the zero date
                return moved(0, 0, 0, tod, out_width)
            t = datetime.date.fromordinal(nr - 365)
            return moved(t.year, t.month, t.day, tod, out_width)

        def months_between(a, b):
            """Whole months from the DATETIME a to the DATE b (at midnight)."""
            return ev_months_between(unpack_datetime(a), datetime.datetime(b >> 9, (b >> 5) & 15, b & 31))

        def seconds_between(a, b):
            delta = datetime.datetime(b >> 9, (b >> 5) & 15, b & 31) - unpack_datetime(a)
            whole = abs(delta) // datetime.timedelta(seconds=1)
            return whole if delta >= datetime.timedelta(0) else -whole

        def time_moved(v, n):
            """The TIME addition: the 8-byte value read as a TIME, moved by n microseconds."""
            a = abs(v)
            us = ((((a >> 36) & 1023) * 60 + ((a >> 30) & 63)) * 60 + ((a >> 24) & 63)) * 10**6 + (a & 0xFFFFFF)
            total = (-us if v < 0 else us) + n
            whole, frac = divmod(abs(total), 10**6)
            if whole > 838 * 3600 + 59 * 60 + 59 or total == 0:
                return None
            # The host reads the 8 result bytes unsigned.
            return (pack_time(-whole, -frac) if total < 0 else pack_time(whole, frac)) % 2**64

        as_datetime = ENode(OPT_CAST_AS_DATETIME, [col(16), context(0)], Enc('date', 8, nulls=True))
        cases = [
            # DATE_ADD of 13 months to a DATE column: the day clamped to the month's end; past
            # 9999-12-31 the row is NULL.
            (ENode(OPT_DATEADD, [col(16), k_int(13), context(MONTH)], Enc('date', 4, nulls=True)),
             on(16)(lambda v: add_months(v, 4, 13))),
            # DATE_SUB of 30 hours from a DATETIME column, an 8-byte amount.
            (ENode(OPT_DATESUB, [col(17), k_int(30, 8), context(HOUR)], Enc('date', 8, nulls=True)),
             on(17)(lambda v: add_us(v, 8, -30 * 3600 * 10**6))),
            # A DATE moved by a week into a DATETIME.
            (ENode(OPT_DATEADD, [col(16), k_int(-1), context(WEEK)], Enc('date', 8, nulls=True)),
             on(16)(lambda v: add_us(v, 4, -7 * day_us, 8))),
            # TIMESTAMPDIFF of two DATETIME columns (the second a DATE column cast): whole months,
            # and seconds into 4 bytes (the low 32 bits).
            (ENode(OPT_TIMESTAMPDIFF, [col(17), as_datetime, context(MONTH)], Enc('int', 8, nulls=True)),
             on(17, 16)(months_between)),
            (ENode(OPT_TIMESTAMPDIFF, [col(17), as_datetime, context(SECOND)], Enc('int', 4, nulls=True)),
             on(17, 16)(lambda a, b: wrap(seconds_between(a, b), 32))),
            # DATE_ADD of a TIME to a DATETIME: the DATETIME goes to the TIME addition (read as a
            # TIME: day * 32 + hour hours), moved by the TIME's packed value in microseconds.
            (ENode(OPT_DATEADD, [col(17), col(18), context(MICROSECOND)], Enc('date', 8, nulls=True)),
             on(17, 18)(time_moved)),
        ]
        self.check([n for n, _ in cases], lambda row: [ref(row) for _, ref in cases], name='date arithmetic')
        # A compound unit (DAY_HOUR) is refused by the kernel: the query ends with an error and
        # the node runs on.
        end, _ = self.run_expr([ENode(OPT_DATEADD, [col(16), k_int(1), context(10)], Enc('date', 4, nulls=True))])
        self.assertEqual((end.kind, end.oid & pi.STATUS_ERROR), (pi.QD_END_QUERY, pi.STATUS_ERROR), self.node.tail())
        # Nodes without a kernel: no date context operand (the kernel would read a missing
        # operand), and a DATETIME-with-TIME difference into 4 bytes (that table holds 8-byte
        # results only).
        for name, node in [
                ('no context', ENode(OPT_DATEADD, [col(16), k_int(1)], Enc('date', 4, nulls=True))),
                ('a 4-byte difference of a DATETIME and a TIME',
                 ENode(OPT_TIMESTAMPDIFF, [col(17), col(18), context(HOUR)], Enc('int', 4, nulls=True)))]:
            with self.subTest(name):
                end, _ = self.run_expr([node])
                self.assert_refused(end, name)
        self.assertIn('has no kernel for these axis values', self.node.log())
        self.check([ENode(OPT_DATEADD, [col(16), k_int(1), context(DAY)], Enc('date', 4, nulls=True))],
                   lambda row: [on(16)(lambda v: add_us(v, 4, day_us))(row)], name='after the refusal')

    # ---- which kernels ran ----

    def test_each_kernel_choice_is_logged_once_per_operator_at_the_debug_level_only(self):
        outs = [
            # SB4 column + SB4 constant into SB8 (clause ADD 18), and the result's NULL bits.
            ENode(pi.OPT_ADD, [ECol(6, ENC[6]), k_int(7)], Enc('int', 8, nulls=True)),
            # Decimals of exponents -2 and -4 added at -4: the first operand is rescaled.
            ENode(pi.OPT_ADD, [ECol(10, ENC[10]), ECol(11, ENC[11])], Enc('dsb', 8, exp=-4, nulls=True)),
            # An SB2 column EQ (5) an SB2 constant, as a 1-byte integer.
            as_int(cmp_node(pi.OPT_EQ, 4, k_int(0, 2))),
        ]
        expected = {
            ('bexpr_col_const', '6,6,7,18'),
            ('bexpr_nulls', '33,33,1,0,1,0'),
            ('scale_dsb', '7,7'),
            ('bexpr_col_col', '7,7,7,18'),
            ('bexpr_nulls', '33,33,1,1,1,1'),
            ('bvflt', '5,5,0'),
            ('cast_bv_to_int', '4'),
            # The passed-through row id: a fixed-width SB4 without NULLs.
            ('copy_vlen', '0,0,6,12'),
        }

        def choices():
            start = len(self.node.log())
            end, rows = self.run_expr(outs)
            self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.errors())
            self.assertEqual(len(rows), len(self.rows))
            return kl.kernel_choices(self.node.log()[start:])

        got = choices()
        self.assertEqual(set(got), expected, got)
        # One line per choice and operator instance: every main kernel as often as the others.
        counts = {c: got.count(c) for c in expected}
        self.assertEqual(counts[('bvflt', '5,5,0')], counts[('scale_dsb', '7,7')], counts)
        self.assertEqual(counts[('bvflt', '5,5,0')], counts[('cast_bv_to_int', '4')], counts)

        self.node.kill()
        self.start_and_load(log_verbosity=kl.QUIET_VERBOSITY)
        self.assertEqual(choices(), [])
        self.assertNotIn('[DEBUG_EXPR]', self.node.log())

    # ---- refusals ----

    def test_refused_plans_end_with_error_and_the_node_runs_on(self):
        cases = [
            # A dictionary CASE copies records of the result's layout: a DICT_1_0 THEN under a
            # DICT_4_1 result would be read past its end.
            ('a dictionary CASE with a narrower THEN',
             ENode(pi.OPT_CASE, [cmp_node(pi.OPT_GT, 4, k_int(0, 2)), EConst(b'\x03', Enc('dict', 1, dictwt=1)),
                                 EConst(struct.pack('<IB', 3, 0), Enc('dict', 5, dictwt=7))], Enc('dict', 5, dictwt=7))),
            ('NG', ENode(pi.OPT_NG, [ECol(6, ENC[6])], Enc('int', 4, nulls=True))),
            ('AVG', ENode(pi.OPT_AVG, [ECol(6, ENC[6])], Enc('int', 8, nulls=True))),
            ('constant first', as_int(ENode(pi.OPT_GT, [k_int(3), ECol(6, ENC[6])], Enc('bv', nulls=True)))),
            ('tolerance with a column as precision',
             as_int(ENode(pi.OPT_EQ, [ECol(6, ENC[6]), k_int(1), ECol(8, ENC[8])], Enc('bv', nulls=True)))),
            ('MIN with a constant', ENode(pi.OPT_MIN, [ECol(6, ENC[6]), k_int(3)], Enc('int', 4, nulls=True))),
            # A dictionary code meets no number: its kernel entry refuses with ERROR.
            ('dictionary column against a number column',
             as_int(ENode(pi.OPT_EQ, [ECol(14, ENC[14]), ECol(7, ENC[7])], Enc('bv')))),
            # The operand is planned as 2 bytes wide; the table holds 4, which may not fit: the
            # operator stops. (Planned wider, the values are widened: see below.)
            ('an input encoding unlike the plan', ENode(pi.OPT_ADD, [ECol(6, Enc('int', 2, nulls=True)), k_int(1, 2)],
                                                        Enc('int', 2, nulls=True))),
        ]
        # Malformed trees, each with the reason its ERROR line gives: an operation code past the
        # last one, a comparison without its second operand, four operands, arithmetic on strings.
        no_kind = 'no main kernel: the operation with {} operands has no node kind'
        malformed = [
            ('an operation code outside the enumeration', ENode(200, [ECol(6, ENC[6]), k_int(1)], Enc('int', 4, nulls=True)),
             '(an unknown operation): ' + no_kind.format(2)),
            ('an operation code of all ones', ENode(0xFFFFFFFF, [ECol(6, ENC[6])], Enc('int', 4, nulls=True)),
             '(an unknown operation): ' + no_kind.format(1)),
            ('a comparison with one operand', as_int(ENode(pi.OPT_EQ, [ECol(6, ENC[6])], Enc('bv', nulls=True))),
             '(EQ): ' + no_kind.format(1)),
            ('a comparison with one constant operand', as_int(ENode(pi.OPT_LT, [k_int(3)], Enc('bv', nulls=True))),
             '(LT): ' + no_kind.format(1)),
            ('ADD of four operands', ENode(pi.OPT_ADD, [ECol(6, ENC[6]), k_int(1), k_int(2), k_int(3)],
                                           Enc('int', 8, nulls=True)), '(ADD): more than three operands'),
            ('CASE of four operands', ENode(pi.OPT_CASE, [cmp_node(pi.OPT_GT, 4, k_int(0, 2)), ECol(6, ENC[6]), k_int(1),
                                                          k_int(2)], Enc('int', 4, nulls=True)),
             '(CASE): more than three operands'),
            ('ADD of two string columns', ENode(pi.OPT_ADD, [ECol(15, ENC[15]), ECol(19, ENC[19])],
                                                Enc('var', maxw=24, nulls=True)),
             '(ADD): no main kernel: no kernel family takes these operands'),
            ('ADD of a string and a string constant', ENode(pi.OPT_ADD, [ECol(15, ENC[15]), k_text('7')],
                                                            Enc('int', 8, nulls=True)),
             '(ADD): no main kernel: no kernel family takes these operands'),
        ]
        for name, node, *why in cases + malformed:
            with self.subTest(name):
                start = len(self.node.log())
                end, _ = self.run_expr([node])
                self.assert_refused(end, name)
                if why:
                    self.assertTrue(any('[ERROR]' in line and why[0] in line
                                        for line in self.node.log()[start:].splitlines()), (name, why, self.node.tail()))
        self.assertIn('has no kernel for these axis values', self.node.log())
        self.check([as_int(cmp_node(pi.OPT_EQ, 4, k_int(0, 2)))],
                   lambda row: [int(self.value(row, 4) == 0)], name='after the refusals')
        # An operand planned wider than the table's 4-byte values reads them sign-extended.
        self.check([ENode(pi.OPT_ADD, [ECol(6, Enc('int', 8, nulls=True)), k_int(1, 8)], Enc('int', 8, nulls=True))],
                   lambda row: [None if self.value(row, 6) is None else self.value(row, 6) + 1],
                   name='an operand planned wider than the table')


# ---- strings ----

STR_OID = 4402
STR_POOL = ['', 'abc', 'ABC', 'abc  ', 'Abd', 'ab', 'b', 'a%c', 'a_c', 'x', ' ', 'AbC ']
# Row id; two strings and two padded strings (8 bytes, 2-byte lengths), all with NULLs, under
# utf8mb4_general_ci: case-insensitive, trailing spaces not counted.
STR_SPECS = [
    (1, int_column(4, True, False), Enc('int', 4)),
    (2, hc.VarcharColumn(12, nullable=True), Enc('var', maxw=12, nulls=True)),
    (3, hc.VarcharColumn(12, nullable=True), Enc('var', maxw=12, nulls=True)),
    (4, hc.PaddedColumn(8, nullable=True), Enc('pvar', maxw=8, nulls=True)),
    (5, hc.PaddedColumn(8, nullable=True), Enc('pvar', maxw=8, nulls=True)),
]
STR_ENC = {cid: enc for cid, _, enc in STR_SPECS}
STR_IN = [ECol(cid, enc) for cid, _, enc in STR_SPECS]


def folded(x):
    return x.upper().rstrip(' ')


def str_compare(op, a, b):
    """A comparison under the case-insensitive PAD SPACE collation; NULL rules of compare()."""
    return compare(op, None if a is None else folded(a), None if b is None else folded(b))


def like_ref(a, pattern, negate=False):
    """LIKE with the escape backslash, letters folded; NULL on a NULL side."""
    if a is None or pattern is None:
        return None
    m = re.fullmatch(like_regex(pattern), a, re.DOTALL | re.IGNORECASE) is not None
    return int(m != negate)


class StringFilterTest(qf.QueryCase):
    """String comparisons (against constants, columns, padded strings) and LIKE / NOT LIKE
    through EXPR -> SENDRSLT and BVFLT -> FTAG, against the references above."""

    CORES = CORES
    WAIT = WAIT
    FIRST_QID = 900

    @classmethod
    def tables(cls):
        rng = random.Random(77)
        rows = [(i, *(None if rng.random() < 0.15 else rng.choice(STR_POOL) for _ in STR_SPECS[1:]))
                for i in range(1400)]
        return [qf.Table(None, STR_OID, [c for _, c, _ in STR_SPECS], None, rows, split=qf.in_runs(700),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)
        self.rows = self.table(STR_OID).rows

    def run_rows(self, p):
        end, packets = self.send_plan(p)
        return end, [r for pk in packets for r in pk.rows]

    def expr_plan(self, nodes):
        """EXPR -> SENDRSLT of the row id and the nodes (strings as varlen columns)."""
        return qf.expression_plan(STR_OID, STR_IN, [ECol(1, STR_ENC[1])] + nodes, 8192, TILE_ROWS)

    def check_outputs(self, cases):
        """The plan of expr_plan for the cases' nodes, every value against its case's reference
        of the table row."""
        end, rows = self.run_rows(self.expr_plan([node for node, _ in cases]))
        errors = [line for line in self.node.log().splitlines() if '[ERROR]' in line]
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), errors[-20:])
        rows.sort(key=lambda r: r[0])
        self.assertEqual(len(rows), len(self.rows))
        for got, row in zip(rows, self.rows):
            self.assertEqual(got[0], row[0])
            for k, (_, ref) in enumerate(cases):
                self.assertEqual(got[k + 1], ref(row), (k, row))

    def test_comparisons_and_like_through_expr(self):
        def cmp(op, a, b):
            return as_int(ENode(op, [ECol(a, STR_ENC[a]), b], Enc('bv', nulls=op != pi.OPT_NSEQ)))

        def like(op, a, pattern):
            return as_int(ENode(op, [ECol(a, STR_ENC[a]), pattern, k_int(ord('\\'))], Enc('bv', nulls=True)))
        col = lambda c: ECol(c, STR_ENC[c])  # noqa: E731
        cases = [(cmp(op, 2, k_str('abc')), lambda r, op=op: str_compare(op, r[1], 'abc')) for op in ALL_OPS]
        cases += [(cmp(op, 2, col(3)), lambda r, op=op: str_compare(op, r[1], r[2])) for op in ALL_OPS]
        cases += [(cmp(op, 4, k_str('ABC ', 'pvar')), lambda r, op=op: str_compare(op, r[3], 'ABC '))
                  for op in ALL_OPS]
        cases += [(cmp(op, 4, col(5)), lambda r, op=op: str_compare(op, r[3], r[4])) for op in ALL_OPS]
        cases += [
            (cmp(pi.OPT_NSEQ, 2, k_str(None)), lambda r: int(r[1] is None)),
            (cmp(pi.OPT_EQ, 2, k_str(None)), lambda r: None),
            (like(pi.OPT_LIKE, 2, k_str('A%')), lambda r: like_ref(r[1], 'A%')),
            (like(pi.OPT_LIKE, 2, k_str('a_c')), lambda r: like_ref(r[1], 'a_c')),
            (like(pi.OPT_LIKE, 2, k_str('a\\%c')), lambda r: like_ref(r[1], 'a\\%c')),
            (like(pi.OPT_NOT_LIKE, 2, k_str('%C')), lambda r: like_ref(r[1], '%C', True)),
            (like(pi.OPT_LIKE, 2, col(3)), lambda r: like_ref(r[1], r[2])),
            (like(pi.OPT_NOT_LIKE, 2, col(3)), lambda r: like_ref(r[1], r[2], True)),
            # A constant string matches under its own (the first operand's) collation.
            (as_int(ENode(pi.OPT_LIKE, [k_str('ABC'), col(3), k_int(ord('\\'))], Enc('bv', nulls=True))),
             lambda r: like_ref('ABC', r[2])),
        ]
        self.check_outputs(cases)

    def test_case_of_strings_and_padded_strings_through_expr(self):
        """CASE into a string: the chosen value or NULL (a NULL column row, a NULL constant), the
        column cursors walking past rows not chosen; CASE of padded slots, packed back into
        strings to be sent."""
        col = lambda c: ECol(c, STR_ENC[c])  # noqa: E731
        cond = ENode(pi.OPT_GT, [col(1), k_int(350)], Enc('bv'))
        var = Enc('var', maxw=12, nulls=True)
        padded = ENode(pi.OPT_CASE, [cond, col(4), col(5)], Enc('pvar', maxw=8, nulls=True))
        def pick(r, then, other):
            x = then if r[0] > 350 else other
            return None if x is None else x.encode()
        cases = [
            (ENode(pi.OPT_CASE, [cond, col(2), k_str('xyz')], var), lambda r: pick(r, r[1], 'xyz')),
            (ENode(pi.OPT_CASE, [cond, k_str(None), col(3)], var), lambda r: pick(r, None, r[2])),
            (ENode(pi.OPT_CASE, [cond, col(3), col(2)], var), lambda r: pick(r, r[2], r[1])),
            (ENode(OPT_COMPRESS, [padded], Enc('var', maxw=8, nulls=True)), lambda r: pick(r, r[3], r[4])),
        ]
        self.check_outputs(cases)

    def test_string_functions_through_expr(self):
        """GREATEST, LEAST, STRCMP, CONCAT and CONCAT_WS of string columns with NULLs and
        constants under the case-insensitive PAD SPACE collation of the first operand."""
        col = lambda c: ECol(c, STR_ENC[c])  # noqa: E731

        def var(maxw):
            return Enc('var', maxw=maxw, nulls=True)

        def take(greatest, a, b):
            if a is None or b is None:
                return None
            a_after = folded(a) > folded(b)
            return (a if a_after == greatest else b).encode()

        def strcmp(a, b):
            if a is None or b is None:
                return None
            x, y = folded(a), folded(b)
            return (x > y) - (x < y)

        def concat(*parts):
            return None if any(x is None for x in parts) else ''.join(parts).encode()

        def concat_ws(a, sep, b):
            if sep is None:
                return None
            return ((a or '') + (sep if a is not None and b is not None else '') + (b or '')).encode()
        cases = [
            (ENode(pi.OPT_GREATEST, [col(2), col(3)], var(12)), lambda r: take(True, r[1], r[2])),
            (ENode(pi.OPT_LEAST, [col(2), col(3)], var(12)), lambda r: take(False, r[1], r[2])),
            (ENode(pi.OPT_GREATEST, [col(2), k_str('AB')], var(12)), lambda r: take(True, r[1], 'AB')),
            (ENode(pi.OPT_LEAST, [k_str('abc'), col(3)], var(12)), lambda r: take(False, 'abc', r[2])),
            (ENode(OPT_STRCMP, [col(2), col(3)], Enc('int', 8, nulls=True)), lambda r: strcmp(r[1], r[2])),
            (ENode(OPT_STRCMP, [col(2), k_str('abc')], Enc('int', 8, nulls=True)), lambda r: strcmp(r[1], 'abc')),
            (ENode(OPT_STRCMP, [k_str('AB'), col(3)], Enc('int', 8, nulls=True)), lambda r: strcmp('AB', r[2])),
            (ENode(OPT_STRCMP, [col(2), k_str(None)], Enc('int', 8, nulls=True)), lambda r: None),
            (ENode(OPT_CONCAT, [col(2), col(3)], var(24)), lambda r: concat(r[1], r[2])),
            (ENode(OPT_CONCAT, [col(2), k_str('-x')], var(14)), lambda r: concat(r[1], '-x')),
            (ENode(OPT_CONCAT, [k_str('<'), col(3)], var(13)), lambda r: concat('<', r[2])),
            (ENode(OPT_CONCAT, [col(2), k_str(None)], var(12)), lambda r: None),
            (ENode(OPT_CONCAT_WS, [col(2), k_str(', '), col(3)], var(26)), lambda r: concat_ws(r[1], ', ', r[2])),
            (ENode(OPT_CONCAT_WS, [col(2), col(3), k_str('z')], var(25)), lambda r: concat_ws(r[1], r[2], 'z')),
            (ENode(OPT_CONCAT_WS, [col(2), k_str(None), col(3)], var(24)), lambda r: None),
            # A node's result feeding the next: CONCAT of GREATEST.
            (ENode(OPT_CONCAT, [ENode(pi.OPT_GREATEST, [col(2), col(3)], var(12)), k_str('!')], var(13)),
             lambda r: concat(take(True, r[1], r[2]).decode() if take(True, r[1], r[2]) is not None else None, '!')),
        ]
        self.check_outputs(cases)

    def test_lpad_and_rpad_through_expr(self):
        """LPAD and RPAD of a string column with NULL rows to a constant target with a constant
        pad (multi-byte ones too), against a model on code points; a NULL target or pad gives
        NULL rows."""
        col = lambda c: ECol(c, STR_ENC[c])  # noqa: E731

        def pad(left, a, n, p):
            if a is None or p is None or n is None or n < 0:
                return None
            if len(a) >= n:
                return a[:n].encode()
            if not p:
                return None
            fill = (p * ((n - len(a)) // len(p) + 1))[:n - len(a)]
            return (fill + a if left else a + fill).encode()

        def latin1_pad(left, a, n, p):
            if a is None or len(a) >= n:
                return None if a is None else a[:n].encode()
            fill = (p * n)[:n - len(a)]
            return fill + a.encode() if left else a.encode() + fill

        def node(op, a, n, p, maxw, width=4, signed=True):
            return ENode(op, [a, k_int(n, width, signed), p], Enc('var', maxw=maxw, nulls=True))
        cases = []
        for op, left in ((OPT_LPAD, True), (OPT_RPAD, False)):
            cases += [
                (node(op, col(2), 8, k_str('*-'), 32), lambda r, left=left: pad(left, r[1], 8, '*-')),
                (node(op, col(2), 3, k_str('\u20ac'), 12, 1, False), lambda r, left=left: pad(left, r[1], 3, '\u20ac')),
                (node(op, col(3), 10, k_str('\u00e9x\u20ac'), 40, 8), lambda r, left=left: pad(left, r[2], 10, '\u00e9x\u20ac')),
                (node(op, col(2), 0, k_str('x'), 4, 2), lambda r, left=left: pad(left, r[1], 0, 'x')),
                (node(op, col(2), -1, k_str('x'), 4, 1), lambda r: None),
                (node(op, col(2), None, k_str('x'), 12), lambda r: None),
                (node(op, col(2), 6, k_str(None), 24), lambda r: None),
                # A constant pad counts under its own character set: two latin1 characters.
                (node(op, col(2), 6, EConst(b'\xc3\xa9', Enc('var', maxw=2, charset=LATIN1_BIN)), 24),
                 lambda r, left=left: latin1_pad(left, r[1], 6, b'\xc3\xa9')),
            ]
        self.check_outputs(cases)

    def test_one_string_functions_through_expr(self):
        """UPPER, LOWER, TRIM, LTRIM, RTRIM, LENGTH, CHAR_LENGTH and CONVERT of string columns
        with NULL rows, against Python's str and bytes methods and codecs; a node's result
        feeding the next."""
        col = lambda c: ECol(c, STR_ENC[c])  # noqa: E731
        var = lambda maxw, charset=45: Enc('var', maxw=maxw, nulls=True, charset=charset)  # noqa: E731
        big = Enc('int', 8, nulls=True)

        def f(fn):
            return lambda x: None if x is None else fn(x)
        cases = [
            (ENode(OPT_UPPER, [col(2)], var(12)), lambda r: f(lambda x: x.upper().encode())(r[1])),
            (ENode(OPT_LOWER, [col(3)], var(12)), lambda r: f(lambda x: x.lower().encode())(r[2])),
            (ENode(OPT_TRIM, [col(2)], var(12)), lambda r: f(lambda x: x.encode().strip(b' '))(r[1])),
            (ENode(OPT_LTRIM, [col(3)], var(12)), lambda r: f(lambda x: x.encode().lstrip(b' '))(r[2])),
            (ENode(OPT_RTRIM, [col(2)], var(12)), lambda r: f(lambda x: x.encode().rstrip(b' '))(r[1])),
            (ENode(OPT_LENGTH, [col(2)], big), lambda r: f(lambda x: len(x.encode()))(r[1])),
            (ENode(OPT_CHAR_LENGTH, [col(3)], big), lambda r: f(len)(r[2])),
            (ENode(OPT_CONVERT, [col(2)], var(12)), lambda r: f(lambda x: x.encode())(r[1])),
            (ENode(OPT_CONVERT, [col(3)], var(24, 35)), lambda r: f(lambda x: x.encode('utf-16-be'))(r[2])),
            (ENode(OPT_LENGTH, [ENode(OPT_TRIM, [col(3)], var(12))], big),
             lambda r: f(lambda x: len(x.strip(' ')))(r[2])),
            (ENode(OPT_LENGTH, [k_str('h\u00e9')], big), lambda r: 3),
            (ENode(OPT_CHAR_LENGTH, [k_str('h\u00e9')], big), lambda r: 2),
            (ENode(OPT_LENGTH, [k_str(None)], big), lambda r: None),
        ]
        self.check_outputs(cases)

    def test_a_pad_target_that_may_not_fit_the_result_is_refused(self):
        """A utf8mb4 LPAD to 10 characters with a 3-byte pad character needs 40 bytes a row at
        most: refused under a maximum width of 10, run under 40."""
        col = ECol(2, STR_ENC[2])
        lpad = lambda maxw: ENode(OPT_LPAD, [col, k_int(10), k_str('\u20ac')], Enc('var', maxw=maxw, nulls=True))  # noqa: E731
        end, _ = self.run_rows(self.expr_plan([lpad(10)]))
        self.assert_refused(end)
        self.assertIn("exceed the result's maximum width", self.node.log())
        self.check_outputs([(lpad(40), lambda r: None if r[1] is None else
                             ('\u20ac' * max(0, 10 - len(r[1])) + r[1][:10]).encode())])

    def test_substr_right_instr_and_find_in_set_through_expr(self):
        """SUBSTR with two and three operands, RIGHT, INSTR and FIND_IN_SET of string columns
        with NULL rows, positions from a column (-4 .. 4) and from constants at their types'
        edges, under the case-insensitive collation; a set from a node's result is split at its
        commas. Against models on code points."""
        col = lambda c: ECol(c, STR_ENC[c])  # noqa: E731
        var = Enc('var', maxw=12, nulls=True)
        # (row id % 9) - 4 as an SB4 column.
        pos = ENode(pi.OPT_SUB, [ENode(pi.OPT_MOD, [col(1), k_int(9)], Enc('int', 4)), k_int(4)], Enc('int', 4))

        def position(r):
            return r[0] % 9 - 4

        def substr(a, p, n=None):
            if a is None or p is None or (n is not None and n <= 0):
                return None if a is None or p is None else b''
            if p < 0:
                start = len(a) + p if -p <= len(a) else None
            else:
                start = p - 1 if 1 <= p <= len(a) else None
            if start is None:
                return b''
            return a[start:len(a) if n is None else start + n].encode()

        def right(a, n):
            return None if a is None else (a[max(0, len(a) - n):] if n > 0 else '').encode()

        def instr(a, sub):
            return None if a is None or sub is None else a.upper().find(sub.upper()) + 1

        def find_in_set(a, s):
            if a is None or s is None:
                return None
            elements = s.split(',') if s else []
            if s.endswith(','):
                elements.pop()
            return next((k + 1 for k, e in enumerate(elements) if e.upper() == a.upper()), 0)

        def concat_ws(a, sep, b):
            return (a or '') + (sep if a is not None and b is not None else '') + (b or '')
        int8 = Enc('int', 8, nulls=True)
        joined = ENode(OPT_CONCAT_WS, [col(3), k_str(','), col(2)], Enc('var', maxw=25, nulls=True))
        cases = [
            (ENode(OPT_SUBSTR, [col(2), k_int(2)], var), lambda r: substr(r[1], 2)),
            (ENode(OPT_SUBSTR, [col(2), k_int(-2, 1)], var), lambda r: substr(r[1], -2)),
            (ENode(OPT_SUBSTR, [col(2), pos], var), lambda r: substr(r[1], position(r))),
            (ENode(OPT_SUBSTR, [col(3), pos, k_int(2, 8, False)], var), lambda r: substr(r[2], position(r), 2)),
            (ENode(OPT_SUBSTR, [col(2), k_int(1), k_int(-1)], var), lambda r: substr(r[1], 1, -1)),
            (ENode(OPT_SUBSTR, [col(2), k_int(2**32 + 1, 8, False), k_int(3)], var), lambda r: substr(r[1], 2**32 + 1, 3)),
            (ENode(OPT_SUBSTR, [col(2), k_int(-2**63, 8), k_int(3)], var), lambda r: substr(r[1], -2**63, 3)),
            (ENode(OPT_SUBSTR, [col(2), k_int(None), k_int(3)], var), lambda r: None),
            (ENode(OPT_SUBSTR, [k_str('h\u00e9llo'), pos, k_int(2**64 - 1, 8, False)], var),
             lambda r: substr('h\u00e9llo', position(r), 2**64 - 1)),
            (ENode(OPT_RIGHT, [col(2), k_int(2)], var), lambda r: right(r[1], 2)),
            (ENode(OPT_RIGHT, [col(3), pos], var), lambda r: right(r[2], position(r))),
            (ENode(OPT_RIGHT, [col(2), k_int(2**63 - 1, 8)], var), lambda r: right(r[1], 2**63 - 1)),
            (ENode(OPT_INSTR, [col(2), col(3)], Enc('int', 4, nulls=True)), lambda r: instr(r[1], r[2])),
            (ENode(OPT_INSTR, [col(2), k_str('C')], Enc('int', 2, signed=False, nulls=True)), lambda r: instr(r[1], 'C')),
            (ENode(OPT_INSTR, [k_str('xyabc'), col(3)], int8), lambda r: instr('xyabc', r[2])),
            (ENode(OPT_FIND_IN_SET, [col(2), k_str('x,ABC,,b')], int8),
             lambda r: find_in_set(r[1], 'x,ABC,,b')),
            (ENode(OPT_FIND_IN_SET, [col(2), col(3)], int8), lambda r: find_in_set(r[1], r[2])),
            (ENode(OPT_FIND_IN_SET, [col(2), joined], int8),
             lambda r: find_in_set(r[1], concat_ws(r[2], ',', r[1]))),
            (ENode(OPT_FIND_IN_SET, [k_str(None), col(3)], int8), lambda r: None),
            # A node's result as the string searched: it carries its encoding's collation.
            (ENode(OPT_INSTR, [joined, col(2)], int8), lambda r: instr(concat_ws(r[2], ',', r[1]), r[1])),
        ]
        self.check_outputs(cases)

    def test_a_search_or_cut_into_another_result_type_is_refused(self):
        """FIND_IN_SET writes 8 bytes a row and SUBSTR lengths of its string's width: a plan
        giving a 4-byte integer, or an integer for the string, as the result is refused, and the
        node runs on."""
        for node in (ENode(OPT_FIND_IN_SET, [ECol(2, STR_ENC[2]), k_str('a,b')], Enc('int', 4, nulls=True)),
                     ENode(OPT_SUBSTR, [ECol(2, STR_ENC[2]), k_int(2)], Enc('int', 8, nulls=True))):
            end, _ = self.run_rows(self.expr_plan([node]))
            self.assert_refused(end)
        self.assertIn('has no kernel for these axis values', self.node.log())
        self.check_outputs([(ENode(OPT_RIGHT, [ECol(2, STR_ENC[2]), k_int(1)], Enc('var', maxw=12, nulls=True)),
                             lambda r: None if r[1] is None else r[1][-1:].encode())])

    def test_results_are_bounded_by_their_declared_width_and_their_null_flag(self):
        """A host sizes its buffers by a result's declared width and NULL flag. CONCAT, UPPER,
        SUBSTR, CONCAT_WS and CASE declared 4 bytes wide over values of up to 10: a longer value
        arrives as NULL and the query reports OUT_OF_RANGE. COMPRESS of padded strings with NULL
        rows into a result declared without NULLs: the NULL rows are empty and the query fails
        (it killed the node: the send result's copy took the NULL marker for a length). A padded
        constant whose length exceeds its slot is refused. The node runs on after each."""
        col = lambda c: ECol(c, STR_ENC[c])  # noqa: E731
        narrow = Enc('var', maxw=4, nulls=True)
        cond = ENode(pi.OPT_GT, [col(1), k_int(350)], Enc('bv'))

        def bounded(v):
            return None if v is None or len(v.encode()) > 4 else v.encode()

        def concat_ws(a, sep, b):
            return (a or '') + (sep if a is not None and b is not None else '') + (b or '')
        # (node, its value unbounded)
        cases = [
            (ENode(OPT_CONCAT, [col(2), col(3)], narrow), lambda r: None if r[1] is None or r[2] is None else r[1] + r[2]),
            (ENode(OPT_UPPER, [col(2)], narrow), lambda r: None if r[1] is None else r[1].upper()),
            (ENode(OPT_SUBSTR, [col(3), k_int(1)], narrow), lambda r: r[2]),
            (ENode(OPT_CONCAT_WS, [col(2), k_str(','), col(3)], narrow), lambda r: concat_ws(r[1], ',', r[2])),
            (ENode(pi.OPT_CASE, [cond, col(2), col(3)], narrow), lambda r: r[1] if r[0] > 350 else r[2]),
        ]
        end, rows = self.run_rows(self.expr_plan([node for node, _ in cases]))
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE), self.node.tail())
        rows.sort(key=lambda r: r[0])
        self.assertEqual([r[0] for r in rows], [r[0] for r in self.rows])
        for k, (_, full) in enumerate(cases):
            self.assertTrue(any(full(r) is not None and len(full(r)) > 4 for r in self.rows), k)
            for got, row in zip(rows, self.rows):
                self.assertTrue(got[k + 1] is None or len(got[k + 1]) <= 4, (k, got))
                self.assertEqual(got[k + 1], bounded(full(row)), (k, row))

        # COMPRESS into a result without NULLs: only the rows of tiles that ran may arrive, each
        # with its value or, for a NULL row, the empty string.
        compress = ENode(OPT_COMPRESS, [col(4)], Enc('var', maxw=8, nulls=False))
        end, rows = self.run_rows(self.expr_plan([compress]))
        self.assert_refused(end)
        by_id = {r[0]: r for r in self.rows}
        for got in rows:
            want = by_id[got[0]][3]
            self.assertEqual(got[1], b'' if want is None else want.encode(), got)

        # A padded constant claiming 60000 bytes in an 8-byte slot, as CASE's ELSE and as a
        # comparison's constant.
        bad = EConst(struct.pack('<H', 60000) + b'ab'.ljust(8, b'\0'), Enc('pvar', maxw=8))
        for node in (ENode(OPT_COMPRESS, [ENode(pi.OPT_CASE, [cond, col(4), bad], Enc('pvar', maxw=8, nulls=True))],
                           Enc('var', maxw=8, nulls=True)),
                     as_int(ENode(pi.OPT_GE, [col(4), bad], Enc('bv', nulls=True)))):
            end, _ = self.run_rows(self.expr_plan([node]))
            self.assert_refused(end)
        self.assertIn("a padded constant's length exceeds its slot", self.node.log())
        self.check_outputs([(ENode(OPT_COMPRESS, [col(4)], Enc('var', maxw=8, nulls=True)),
                             lambda r: None if r[3] is None else r[3].encode()),
                            (ENode(OPT_CONCAT, [col(2), col(3)], Enc('var', maxw=10, nulls=True)),
                             lambda r: None if r[1] is None or r[2] is None else (r[1] + r[2]).encode())])

    def test_filter_bits_of_string_predicates_reach_the_count(self):
        cases = [
            (ENode(pi.OPT_EQ, [ECol(2, STR_ENC[2]), k_str('ABC')], Enc('bv', nulls=True)),
             lambda r: str_compare(pi.OPT_EQ, r[1], 'ABC')),
            (ENode(pi.OPT_LT, [ECol(2, STR_ENC[2]), ECol(3, STR_ENC[3])], Enc('bv', nulls=True)),
             lambda r: str_compare(pi.OPT_LT, r[1], r[2])),
            (ENode(pi.OPT_GE, [ECol(4, STR_ENC[4]), k_str('b', 'pvar')], Enc('bv', nulls=True)),
             lambda r: str_compare(pi.OPT_GE, r[3], 'b')),
            (ENode(pi.OPT_LIKE, [ECol(2, STR_ENC[2]), k_str('%B%'), k_int(ord('\\'))], Enc('bv', nulls=True)),
             lambda r: like_ref(r[1], '%B%')),
        ]
        for i, (pred, ref) in enumerate(cases):
            with self.subTest(case=i):
                self.qid += 1
                p = pi.ExprPlan()
                out = [pi.ResultCol(1, 64, nullable=True)]
                s = p.send_result([(791, out)], is_base=0, vbsz=4096)
                pred_cols = sorted({x.colid for x in pred.args if isinstance(x, ECol)})
                f = p.filter(STR_OID, [ECol(c, STR_ENC[c]) for c in pred_cols], pred, out_relid=790, tile_rows=64,
                             cnkv=256)
                g = p.scalar_aggregation(STR_OID, [pi.ResultCol(1, 32)], [(pi.AGG_CO, 1, False)], out_relid=791,
                                         gather_by=790, cnkv=256, tile_rows=96)
                p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
                p.task([f, g], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
                end, rows = self.run_rows(p)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                want = sum(1 for r in self.rows if ref(r) == 1)
                self.assertEqual([tuple(unpack8(c) for c in r) for r in rows], [(want,)])

if __name__ == '__main__':
    unittest.main()
