"""DIV and MOD over every pair of operand kinds a plan can give them: signed and unsigned
integers of 1 to 8 bytes, DSB16 and DSB32 decimals, a column or a constant on either side, into
integer, decimal and DOUBLE results; against Python's decimal and fractions.

The rows hold each type's extremes, both signs, 0, 1 and -1, so that divisors of 0, 1 and -1
meet the largest dividends. A quotient into a decimal is cut toward zero at the result's
exponent, a remainder takes the dividend's sign; a divisor of zero makes its row NULL with the
division-by-zero status, but a NULL divisor (its stored bytes zero) is only NULL. A value the
result type does not hold ends the query with the out-of-range status. Into DOUBLE, a decimal's
quotient or remainder is the exact one rounded once (before, a remainder was fmod of the
operands' DOUBLE values, wrong past 2^53 of the stored numbers). Each chunk flags NULLs
only where it holds one. One node of one core, of four, and three nodes, with tiles of 64 to 1024
rows.
"""

import decimal
import functools
import fractions
import math
import random
import unittest

import host_client as hc
import plan_image as pi
from plan_image import ECol, Enc, ENode
import query_fixture as qf
import expr_values as ev
from expr_values import D

OID = 5471
NPARTS, CHUNKS, ROWS_PER_CHUNK = 4, 3, 150
PLACES = {1: [[0, 1, 2, 3]], 3: [[0, 3], [1], [2]]}
VB_SIZE = 8192
CTX = decimal.Context(prec=200, rounding=decimal.ROUND_DOWN)


def ints(bits, signed):
    lo, hi = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)
    edge = [lo, hi, 0, 1, 2, 7, hi - 1, hi // 2 + 1] + ([-1, -2, -7, lo + 1, lo // 2] if signed else [])
    return lo, hi, edge


def wide(digits, exp, extra):
    top = D(10**digits - 1).scaleb(exp)
    unit = D(1).scaleb(exp)
    edge = [top, -top, D(0), unit, -unit, D(1), D(-1), D(7), D(-7)] + [D(v) for v in extra]
    return top, edge


# name: (plan encoding, loader column of one chunk by its NULL flag, edge values, random value).
def int_col(width, signed):
    lo, hi, edge = ints(8 * width, signed)
    return (Enc('int', width, signed=signed, nulls=True), lambda n: ev.int_column(width, signed, n), edge,
            lambda rng: rng.randint(lo, hi))


def wide_col(width, exp, digits, extra):
    top, edge = wide(digits, exp, extra)
    scale = 10**-exp
    return (Enc('dsb', width, exp=exp, nulls=True), lambda n: ev.wide_column(width, exp, n), edge,
            lambda rng: D(rng.randint(-10**digits + 1, 10**digits - 1)).scaleb(exp) if rng.random() < 0.5
            else D(rng.randint(-10**6 * scale, 10**6 * scale)).scaleb(exp))


COLUMNS = {
    's1': int_col(1, True), 's2': int_col(2, True), 's4': int_col(4, True), 's8': int_col(8, True),
    'u1': int_col(1, False), 'u2': int_col(2, False), 'u4': int_col(4, False), 'u8': int_col(8, False),
    # DECIMAL(36,2) in 16 bytes and DECIMAL(60,4) in 32.
    'w': wide_col(16, -2, 36, [2**63, -2**63, 2**64 - 1, 10**18, D('0.5'), D('-0.25')]),
    'x': wide_col(32, -4, 60, [10**36, -(10**36 + 7), 10**40 + 12, D('0.0003'), 2**64]),
    # DECIMAL(36,2) in 16 bytes, each chunk sent at an exponent and in a width of its own.
    'c': (Enc('dsb', 16, exp=-2, nulls=True), lambda n: ChunkForm(), [], None),
    # DOUBLE.
    'f': (Enc('float', 8, nulls=True), lambda n: ev.float_column(8, n),
          [0.0, -0.0, 1.5, -2.25, 1e10, -1e10, 1e-10, 7.0, -1.0, 0.1], lambda rng: rng.uniform(-1e6, 1e6)),
    # BIGINT sent in chunks of the narrowest width that holds their values.
    'n': (Enc('int', 8, nulls=True), lambda n: qf.Narrowest((1, 2, 4, 8)), [], None),
    # DECIMAL(9,3) in 4 bytes.
    'q': (Enc('dsb', 4, exp=-3, nulls=True), lambda n: hc.DecimalColumn(4, -3, nullable=n),
          [D('999999.999'), D('-999999.999'), D(0), D('0.001'), D('-0.001'), D(1), D(-1), D('2.5')],
          lambda rng: D(rng.randint(-10**9 + 1, 10**9 - 1)).scaleb(-3)),
    # DECIMAL(18,2) in 8 bytes.
    'd': (Enc('dsb', 8, exp=-2, nulls=True), lambda n: hc.DecimalColumn(8, -2, nullable=n),
          [D(10**18 - 1).scaleb(-2), -D(10**18 - 1).scaleb(-2), D(0), D('0.01'), D('-0.01'), D(1), D(-1), D('7.25')],
          lambda rng: D(rng.randint(-10**18 + 1, 10**18 - 1)).scaleb(-2)),
    # Small decimals in wide encodings, for results an integer holds: DECIMAL(14,2) in 16 bytes,
    # DECIMAL(12,4) in 32.
    'v': wide_col(16, -2, 14, [D('0.5'), D('-1.25'), 1000]),
    'y': wide_col(32, -4, 12, [D('0.0003'), D('-2.5'), 1000]),
}
NAMES = ['p', 'id'] + list(COLUMNS)
COLID = {n: i + 1 for i, n in enumerate(NAMES)}


# The forms (exponent, bytes) the chunks of column c come in, in turn, and the form of each
# chunk by its values.
C_FORMS = [(-2, 16), (0, 8), (-4, 32), (-1, 4), (-3, 16), (-2, 8), (1, 16)]
C_FORM_OF = {}


class ChunkForm:
    def vector(self, values, vb_size):
        exp, width = C_FORM_OF[tuple(values)]
        if width > 8:
            return ev.wide_column(width, exp, None in values).vector(values, vb_size)
        return hc.DecimalColumn(width, exp, nullable=None in values).vector(values, vb_size)


def chunk_form_values(rng, n, form):
    """Values a chunk of form holds that DECIMAL(36,2) holds too: whole multiples of the
    coarser of 10^exp and 0.01, their stored numbers within the width."""
    exp, width = form
    held = 10**(9 * width // 4) - 1 if width > 8 else 2**(8 * width - 1) - 1
    step = 10**max(0, -2 - exp)  # in units of 10^exp
    top = min(held, (10**36 - 1) // 10**max(0, exp + 2)) // step * step
    edges = [top, -top, 0, step, -step, top - step]
    return [D(rng.choice(edges) if rng.random() < 0.4 else rng.randint(-top // step, top // step) * step).scaleb(exp)
            for _ in range(n)]


def make_rows():
    rng = random.Random(5471)
    rows = []
    for p in range(NPARTS):
        for c in range(CHUNKS):
            nulls = (p + c) % 2 == 0
            for _ in range(ROWS_PER_CHUNK):
                vals = []
                for name, (_, _, edge, rand) in COLUMNS.items():
                    if name == 'c':
                        vals.append(None)  # below
                        continue
                    r = rng.random()
                    if name == 'n':
                        # Values of the chunk's width: 1, 2, 4 or 8 bytes in turn.
                        lo, hi, edge = ints(8 * (1 << ((p * CHUNKS + c) % 4)), True)
                        rand = functools.partial(lambda lo, hi, g: g.randint(lo, hi), lo, hi)
                    vals.append(None if nulls and r < 0.08 else rng.choice(edge) if r < 0.6 else rand(rng))
                rows.append((p, len(rows)) + tuple(vals))
            # Column c: the chunk's values in the chunk's form, NULLs where column w has them.
            first, at = len(rows) - ROWS_PER_CHUNK, NAMES.index('c')
            form = C_FORMS[(p * CHUNKS + c) % len(C_FORMS)]
            vals = chunk_form_values(rng, ROWS_PER_CHUNK, form)
            vals = [None if rows[first + i][NAMES.index('w')] is None else v for i, v in enumerate(vals)]
            C_FORM_OF[tuple(vals)] = form
            for i, v in enumerate(vals):
                r = list(rows[first + i])
                r[at] = v
                rows[first + i] = tuple(r)
    return rows


ROWS = make_rows()


def col(name):
    return ECol(COLID[name], COLUMNS[name][0] if name in COLUMNS else Enc('int', 4))


def const(name, value):
    """A constant of column name's plan encoding."""
    enc = COLUMNS[name][0]
    if enc.kind == 'int':
        return ev.k_int(value, enc.width, enc.signed)
    if enc.width <= 8:
        return ev.k_dsb(value, enc.width, enc.exp)
    return ev.k_wide(value, enc.width, enc.exp)


def operand(x):
    """A column (its name) or a constant ((name of the type, value))."""
    return col(x) if isinstance(x, str) else const(*x)


def value(x, row):
    if isinstance(x, str):
        return row[x]
    return None if x[1] is None else D(x[1])


def int_enc(width, signed=True):
    return Enc('int', width, signed=signed, nulls=True)


def dsb(width, exp):
    return Enc('dsb', width, exp=exp, nulls=True)


DOUBLE = Enc('float', 8, nulls=True)


def quotient(a, b, exp):
    return CTX.divide(D(a), D(b)).quantize(D(1).scaleb(exp), rounding=decimal.ROUND_DOWN, context=CTX)


def remainder(a, b, exp):
    return CTX.remainder(D(a), D(b)).quantize(D(1).scaleb(exp), rounding=decimal.ROUND_DOWN, context=CTX)


def to_double(v):
    return v if isinstance(v, float) else float(fractions.Fraction(v))


def held(enc, v):
    """Whether the result encoding holds v."""
    if enc.kind == 'int':
        lo, hi, _ = ints(8 * enc.width, enc.signed)
        return lo <= v <= hi
    if enc.kind == 'dsb':
        sig = int(v.scaleb(-enc.exp))
        return abs(sig) < 10**(9 * enc.width // 4) if enc.width > 8 else ints(8 * enc.width, True)[0] <= sig <= ints(8 * enc.width, True)[1]
    return True


def model(op, enc, a, b):
    """The value of a op b into enc (None: NULL)."""
    if a is None or b is None or b == 0:
        return None
    if enc.kind == 'float':
        if isinstance(a, (int, D)) and isinstance(b, (int, D)) and (isinstance(a, D) or isinstance(b, D)):
            # A decimal by a decimal or an integer: the exact quotient, or the exact remainder of
            # truncating division (int() truncates toward zero), rounded once.
            p, q = fractions.Fraction(a), fractions.Fraction(b)
            return float(p / q if op == pi.OPT_DIV else p - int(p / q) * q)
        x, y = to_double(a), to_double(b)
        return x / y if op == pi.OPT_DIV else math.fmod(x, y)
    exp = enc.exp if enc.kind == 'dsb' else 0
    v = quotient(a, b, exp) if op == pi.OPT_DIV else remainder(a, b, exp)
    return int(v) if enc.kind == 'int' else v


# (dividend, divisor, result encoding): a name is a column, a pair a constant of that column's
# type. Each runs as DIV and as MOD.
CASES = [
    # Integers of every width and sign by a wide decimal, and the other way round.
    ('s1', 'w', dsb(16, -4)), ('s2', 'x', dsb(32, -4)), ('s4', 'w', dsb(16, -6)), ('s8', 'w', dsb(16, -2)),
    ('u1', 'x', dsb(32, -2)), ('u2', 'w', dsb(16, -3)), ('u4', 'x', dsb(32, -6)), ('u8', 'w', dsb(16, -4)),
    ('u8', 'x', dsb(32, -4)), ('s8', 'x', dsb(32, -8)),
    ('w', 's1', dsb(16, -2)), ('w', 's8', dsb(16, -4)), ('w', 'u1', dsb(32, -4)), ('w', 'u8', dsb(16, -2)),
    ('x', 's4', dsb(32, -4)), ('x', 'u4', dsb(32, -5)), ('x', 's8', dsb(32, -4)), ('x', 'u8', dsb(32, -4)),
    ('w', 'u2', dsb(32, -6)), ('x', 's2', dsb(16, -4)),
    # Decimals by decimals.
    ('w', 'w', dsb(16, -2)), ('w', 'x', dsb(32, -4)), ('x', 'w', dsb(32, -4)), ('x', 'x', dsb(32, -6)),
    ('w', 'v', dsb(16, -4)), ('v', 'y', dsb(16, -4)), ('x', 'y', dsb(16, -4)),
    # Integers by integers into wide decimals.
    ('s8', 's8', dsb(16, -4)), ('u8', 's1', dsb(16, -2)), ('s8', 'u8', dsb(32, -10)), ('u8', 'u8', dsb(16, -6)),
    ('s4', 'u4', dsb(16, -2)), ('u2', 's2', dsb(32, -4)),
    # Into integers of every width and sign.
    ('v', 's1', int_enc(8)), ('v', 'u8', int_enc(8, False)), ('y', 's4', int_enc(8)), ('y', 'u2', int_enc(4, False)),
    ('v', 'y', int_enc(8)), ('s8', 'y', int_enc(8)), ('u8', 'v', int_enc(8, False)), ('u4', 'v', int_enc(2)),
    ('v', 'u1', int_enc(1)), ('y', 'v', int_enc(1, False)), ('s2', 'v', int_enc(2, False)),
    # Integers by integers of one signedness into integers, and of both into DOUBLE.
    ('s8', 's1', int_enc(8)), ('s4', 's8', int_enc(4)), ('u8', 'u1', int_enc(8, False)), ('u4', 'u8', int_enc(4, False)),
    ('s8', 's1', DOUBLE), ('u8', 's4', DOUBLE), ('s8', 'u8', DOUBLE),
    # A narrow decimal beside integers and wide decimals.
    ('d', 's1', int_enc(8)), ('d', 's4', dsb(16, 0)), ('d', 'u8', dsb(16, -6)), ('d', 'w', dsb(16, -2)),
    ('d', 'x', dsb(32, -4)), ('w', 'd', dsb(16, -2)), ('x', 'd', dsb(32, -1)), ('u8', 'd', dsb(16, -2)),
    ('d', ('s1', 3), int_enc(8)), ('d', ('d', '0.07'), dsb(16, 0)),
    # A 4-byte decimal, in the integer kernels.
    ('q', 's2', int_enc(4)), ('q', 'u1', dsb(4, -1)), ('q', 'q', dsb(8, -5)), ('s4', 'q', dsb(8, -2)),
    ('q', 's8', dsb(4, -3)), ('q', 'd', dsb(8, -4)), ('u2', 'q', dsb(8, -2)), ('q', ('s1', -2), dsb(4, 0)),
    # Quotients the 4-byte result may not hold, taken wider and narrowed with a check: 65535 DIV
    # 0.001 at 2 places leaves it (it was stored wrapped with status OK); 999999.999 DIV 7 at 4
    # places does not, though the type's extremes would.
    ('u2', 'q', dsb(4, -2)), (('u2', 65535), 'q', dsb(4, -2)), ('s8', 's4', dsb(4, 0)), ('u8', 'u4', dsb(8, 0)),
    ('q', ('s1', 7), dsb(4, -4)), ('q', ('s2', -7), dsb(4, -4)),
    # Into 8-byte decimals: through the wide kernels where an operand brought to the result's
    # places needs more than 18 digits.
    ('s4', 's2', dsb(8, -4)), ('u4', 'u2', dsb(8, -3)), ('s8', 's4', dsb(8, -2)), ('d', 'd', dsb(8, -4)),
    ('u8', 'u8', dsb(8, -2)), ('d', 's8', dsb(8, -2)), ('w', 'd', dsb(8, -2)),
    # Wide decimals into BIGINT: the remainder is taken at the operands' 2 places, where BIGINT
    # does not hold it (up to 10^20 - 1 hundredths), and brought down after.
    ('w', ('s8', 10**18), int_enc(8)), ('w', 'd', int_enc(8)), ('c', ('s8', 10**18), int_enc(8)),
    ('w', ('s8', 10**18), int_enc(4)), ('x', ('s8', -10**18), int_enc(8)), ('w', ('s8', 10**9), dsb(8, 0)),
    # Decimals whose chunks come at exponents and in widths of their own.
    ('c', 's4', dsb(16, -4)), ('s8', 'c', dsb(16, -2)), ('c', 'c', dsb(16, 0)), ('c', 'w', dsb(32, -4)),
    ('x', 'c', dsb(32, -4)), ('c', 'n', dsb(16, 0)), ('c', ('s1', 7), dsb(16, -2)), (('d', '0.07'), 'c', dsb(16, -4)),
    ('c', 'f', DOUBLE),
    # A divisor whose chunks come in 1, 2, 4 and 8 bytes.
    ('w', 'n', dsb(16, -2)), ('x', 'n', dsb(32, -4)), ('d', 'n', dsb(16, -4)), ('s8', 'n', dsb(16, -2)),
    ('n', 'w', dsb(16, -4)), ('v', 'n', int_enc(8)), ('n', 'y', dsb(32, -4)),
    # Decimals into DOUBLE.
    ('w', 's4', DOUBLE), ('x', 'u8', DOUBLE), ('s8', 'w', DOUBLE), ('d', 's4', DOUBLE), ('s8', 'd', DOUBLE),
    ('d', 'd', DOUBLE), ('d', 'w', DOUBLE), ('d', ('d', '0.07'), DOUBLE),
    # A DOUBLE beside integers and decimals.
    ('w', 'f', DOUBLE), ('f', 'w', DOUBLE), ('x', 'f', DOUBLE), ('f', 's8', DOUBLE), ('u8', 'f', DOUBLE),
    ('f', 'd', DOUBLE), ('d', 'f', DOUBLE), ('f', 'u1', DOUBLE), ('f', ('d', '-0.07'), DOUBLE),
    # Constants on either side.
    ('w', ('s8', -1), dsb(16, -2)), ('w', ('u8', 1), dsb(16, -2)), ('x', ('s1', -1), dsb(32, -4)),
    ('w', ('s4', 0), dsb(16, -2)), ('x', ('w', '0.00'), dsb(32, -4)), ('w', ('w', '-0.01'), dsb(16, -2)),
    ('x', ('x', '-0.0003'), dsb(32, -4)), (('s8', -2**63), 'w', dsb(16, -2)), (('u8', 2**64 - 1), 'x', dsb(32, -4)),
    (('w', 10**34 - 1), 's8', dsb(16, -2)), (('x', '-1E60'), 'u8', dsb(32, -4)), (('s1', -128), 'v', int_enc(8)),
    (('u8', 2**64 - 1), 'u8', int_enc(8, False)), ('v', ('s1', 3), int_enc(8)), ('v', ('u8', 7), int_enc(2)),
    ('w', ('s4', None), dsb(16, -2)), (('x', None), 'u8', dsb(32, -4)), ('d', ('u8', None), int_enc(8)),
    ('w', ('s8', 10**18), dsb(16, 0)), (('v', '-123.45'), 's4', int_enc(4)), ('y', ('y', '0.0003'), dsb(16, -2)),
]


ROWS_BY_NAME = [dict(zip(NAMES, r)) for r in ROWS]


def rows_by_name():
    return ROWS_BY_NAME


def case_name(op, a, b, enc):
    def show(x):
        return x if isinstance(x, str) else f'{x[1]}::{x[0]}'
    kind = f'{enc.kind}{enc.width}' + (f'@{enc.exp}' if enc.kind == 'dsb' else '' if enc.signed else 'u')
    return f'{show(a)} {"DIV" if op == pi.OPT_DIV else "MOD"} {show(b)} -> {kind}'


class DivisionWidthsTest(qf.QueryCase):
    CORES = 4
    WAIT = 60.0
    FIRST_QID = 9700

    @classmethod
    def tables(cls):
        columns = [qf.PerChunk(lambda n: ev.int_column(4, True, n))] * 2 + [qf.PerChunk(c[1]) for c in COLUMNS.values()]
        return [qf.Table(None, OID, columns, None, ROWS, split=qf.by_partition(lambda r: r[0], PLACES),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def ends(self, plan):
        """Every node's end status and the rows of them all."""
        qid, image = self.next_qid(), plan.image()
        for host in self.hosts:
            host.send_query(qid, image, scn=self.SCN)
        ends, rows = [], []
        for host, node in zip(self.hosts, self.cluster):
            end = host.wait_end(qid, timeout=self.WAIT)
            self.assertEqual(end.kind, pi.QD_END_QUERY, node.tail())
            ends.append(end.oid)
            rows += qf.host_rows(host, qid)
        return ends, rows

    def check_case(self, op, a, b, enc, tile_rows):
        in_cols = [col(n) for n in NAMES]
        tree = ENode(op, [operand(a), operand(b)], enc)
        want, status = [], pi.STATUS_OK
        for r in rows_by_name():
            x, y = value(a, r), value(b, r)
            v = model(op, enc, x, y)
            if x is not None and y is not None and y == 0:
                status |= pi.STATUS_DIVISION_BY_ZERO
            if v is not None and not held(enc, v):
                status |= pi.STATUS_OUT_OF_RANGE
            want.append((r['id'], v))
        ends, got = self.ends(qf.expression_plan(OID, in_cols, [col('id'), tree], VB_SIZE, tile_rows))
        flags = 0
        for e in ends:
            flags |= e
        if status & pi.STATUS_OUT_OF_RANGE:
            # The call that met the value out of range reports that alone.
            self.assertEqual(flags | pi.STATUS_DIVISION_BY_ZERO, status | pi.STATUS_DIVISION_BY_ZERO, ends)
            return
        self.assertEqual(flags, status, ends)
        if enc.kind == 'dsb':
            for _, v in got:
                self.assertTrue(v is None or v.as_tuple().exponent == enc.exp, v)
        if enc.kind == 'float':
            got = [(i, v) for i, v in got]
        qf.assert_same_rows(self, got, want, case_name(op, a, b, enc))

    def check(self, count, tile_rows, cores=None):
        self.start_nodes(count, cores=cores)
        for a, b, enc in CASES:
            for op in (pi.OPT_DIV, pi.OPT_MOD):
                with self.subTest(case_name(op, a, b, enc)):
                    self.check_case(op, a, b, enc, tile_rows)

    def test_a_remainder_the_result_type_may_not_hold_before_it_is_brought_down_is_refused(self):
        """DECIMAL(18,2) MOD INT into INT takes the remainder at 2 places, where INT does not hold
        every one (a divisor of 2^31 - 1 leaves up to 214748364699 hundredths), and brings it down
        after. The integer kernel stored such a remainder wrapped, and the node answered other
        values with status OK; so did MOD 3 into TINYINT (up to 299 hundredths). Such nodes are
        refused; those whose remainders the type holds at 2 places run."""
        self.start_nodes(1)
        in_cols = [col(n) for n in NAMES]
        why = "a remainder brought to the result's places that the result's type may not hold"
        for op, a, b, enc in ((pi.OPT_MOD, 'd', 's4', int_enc(4)), (pi.OPT_MOD, 'd', ('s4', 3), int_enc(1))):
            with self.subTest(refused=case_name(op, a, b, enc)):
                logged = self.node.count(why)
                tree = ENode(op, [operand(a), operand(b)], enc)
                end, _ = self.send_plan(qf.expression_plan(OID, in_cols, [col('id'), tree], VB_SIZE, 64))
                self.assertEqual(end.kind, pi.QD_END_QUERY)
                self.assertTrue(end.oid & pi.STATUS_ERROR, end.oid)
                self.node.wait_log(why, count=logged + 1)
        self.assertRunning(self.node)
        for op, a, b, enc in ((pi.OPT_MOD, 'd', 's2', int_enc(4)), (pi.OPT_MOD, 'd', 's1', int_enc(2)),
                              (pi.OPT_MOD, 'd', ('s4', -1), int_enc(1)), (pi.OPT_MOD, 'd', ('s8', 3), int_enc(2)),
                              (pi.OPT_DIV, 'u2', ('q', '0.5'), dsb(4, -2)), (pi.OPT_DIV, 'u1', 'q', dsb(4, -2))):
            with self.subTest(runs=case_name(op, a, b, enc)):
                self.check_case(op, a, b, enc, 64)

    def test_one_node_one_core(self):
        self.check(1, 1024, cores=1)

    def test_one_node(self):
        self.check(1, 64)

    def test_three_nodes(self):
        self.check(3, 200)


if __name__ == '__main__':
    unittest.main()
