"""NaNs in FLOAT and DOUBLE rows, and NULL rows whose value bytes hold a NaN or an infinity,
through filters, comparisons within a tolerance, MIN and MAX and expressions, against Python
models of the node's IEEE rules, on one node of one core, one of four cores and three nodes.

The table t (id, d DOUBLE, f FLOAT, g DOUBLE, v INTEGER): d and f hold NaNs of several bit
patterns (quiet, negative, signalling, with a payload) beside both zeros, both infinities, the
extremes and subnormals; g holds finite values only. NULLs come in some chunks only, and the
bytes under a NULL of d, f and g are a NaN or an infinity, chunk by chunk (a host need not zero
them).

- Filters: every clause of d and f against NaN, zeros, infinities and 1 in either floating
  type, column against column (d, g; f, d; v, d), NULL-safe equality, IS NULL. A NaN satisfies
  NE only, NULL-safe equality included; a NULL row satisfies nothing but IS NULL and <=> NULL,
  whatever its bytes.
- Within a tolerance (precision 0.5, infinity, NaN): near is equality or a distance below the
  precision, GT and GE the complements of LE and LT, so that a NaN row gives NE, GT and GE.
- MIN and MAX per core, then once: a NaN never replaces the aggregate.
- Expressions of g (ADD, MUL into FLOAT, with v, CEIL into BIGINT, EXP): the NULL rows' bytes
  are no operand, so each ends OK with its NULL rows NULL.
"""

import math
import random
import struct
import sys
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf
from expr_values import FixedColumn, f32, k_double, k_float

OID = 6611
ROWS_PER_CHUNK = 97
F8, F4, I4 = Enc('float', 8, nulls=True), Enc('float', 4, nulls=True), Enc('int', 4)
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, True, enc=F8), pi.ResultCol(3, 32, True, enc=F4),
        pi.ResultCol(4, 64, True, enc=F8), pi.ResultCol(5, 32, True)]
ECOLS = [ECol(1, I4), ECol(2, F8), ECol(3, F4), ECol(4, F8), ECol(5, Enc('int', 4, nulls=True))]
ID, D, F, G, V = ECOLS
INF, NAN = math.inf, math.nan
BV = Enc('bv', nulls=True)


def double_of(bits):
    return struct.unpack('<d', struct.pack('<Q', bits))[0]


def float_of(bits):
    return struct.unpack('<f', struct.pack('<I', bits))[0]


FLT_MAX = f32(3.4028234663852886e38)
DOUBLES = [double_of(b) for b in (0x7FF8000000000000, 0xFFF8000000000000, 0x7FF0000000000001, 0x7FF8000000000ABC)] + [
    0.0, -0.0, 1.0, -1.0, INF, -INF, sys.float_info.max, -sys.float_info.max, 5e-324, -5e-324, 2.5, 0.1]
FLOATS = [float_of(b) for b in (0x7FC00000, 0xFFC00000, 0x7F800001)] + [
    0.0, -0.0, 1.0, -1.0, INF, -INF, FLT_MAX, f32(1.401298464324817e-45), 2.5, f32(0.1)]
FINITE = [0.0, -0.0, 1.5, -2.0, 100.0, 0.1]
UNDER_NULL = [NAN, INF, -INF]   # the bytes under a NULL, chunk by chunk


def make_rows():
    rng = random.Random(9)
    rows = []
    for c in range(10):
        nulls = c % 3 == 1
        for _ in range(ROWS_PER_CHUNK):
            pick = lambda pool: None if nulls and rng.random() < 0.2 else rng.choice(pool)
            rows.append((len(rows), pick(DOUBLES), pick(FLOATS), pick(FINITE),
                         None if nulls and rng.random() < 0.2 else rng.randrange(4)))
    return rows


class UnderNull:
    """A FLOAT or DOUBLE column whose NULL rows hold the next of UNDER_NULL's values."""

    def __init__(self, width):
        self.width, self.chunks = width, 0

    def vector(self, values, vb_size):
        fmt = '<f' if self.width == 4 else '<d'
        under = struct.pack(fmt, UNDER_NULL[self.chunks % len(UNDER_NULL)])
        self.chunks += 1
        nullable = None in values
        header = struct.pack('<IB3xI', hc.ETYPE_FLOATING, nullable, self.width)
        return FixedColumn(header, self.width, struct.Struct(fmt).pack, nullable, under).vector(values, vb_size)


CLAUSES = {pi.OPT_EQ: lambda a, b: a == b, pi.OPT_NE: lambda a, b: a != b, pi.OPT_LT: lambda a, b: a < b,
           pi.OPT_LE: lambda a, b: a <= b, pi.OPT_GT: lambda a, b: a > b, pi.OPT_GE: lambda a, b: a >= b}


def both(at, bt, fn):
    """The model of a comparison of row cells at and bt (None: the constant b)."""
    return lambda r, b=None: r[at] is not None and (bt is None or r[bt] is not None) and \
        fn(float(r[at]), b if bt is None else float(r[bt]))


def filters():
    """(name, predicate, model of a row)."""
    out = []
    for op, fn in CLAUSES.items():
        for k in (NAN, 0.0, -0.0, INF, -INF, 1.0):
            out.append((f'd {op} {k}', ENode(op, [D, k_double(k)], BV), lambda r, f=both(1, None, fn), k=k: f(r, k)))
            out.append((f'f {op} {k}f', ENode(op, [F, k_float(k)], BV), lambda r, f=both(2, None, fn), k=k: f(r, k)))
            out.append((f'f {op} {k}d', ENode(op, [F, k_double(k)], BV), lambda r, f=both(2, None, fn), k=k: f(r, k)))
        out.append((f'd {op} g', ENode(op, [D, G], BV), both(1, 3, fn)))
        out.append((f'f {op} d', ENode(op, [F, D], BV), both(2, 1, fn)))
        out.append((f'v {op} d', ENode(op, [V, D], BV), both(4, 1, fn)))
    out += [('d <=> g', ENode(pi.OPT_NSEQ, [D, G], BV),
             lambda r: (r[1] is None and r[3] is None) or both(1, 3, CLAUSES[pi.OPT_EQ])(r)),
            ('d <=> NaN', ENode(pi.OPT_NSEQ, [D, k_double(NAN)], BV), lambda r: False),
            ('f <=> NULL', ENode(pi.OPT_NSEQ, [F, k_float(None)], BV), lambda r: r[2] is None),
            ('d IS NULL', ENode(pi.OPT_IS_NULL, [D], BV), lambda r: r[1] is None)]
    return out


def near(op, a, b, precision, single):
    """A comparison within a tolerance: near when equal or closer than the precision (two FLOATs
    apart in single precision); GT and GE the complements of LE and LT."""
    if single:
        try:
            dist = abs(f32(a - b))
        except OverflowError:
            dist = INF
    else:
        dist = NAN if math.isinf(a) and a == b else abs(a - b)
    is_near, less = a == b or precision > dist, a < b
    return {pi.OPT_EQ: is_near, pi.OPT_NE: not is_near, pi.OPT_LT: less and not is_near, pi.OPT_LE: is_near or less,
            pi.OPT_GT: not (is_near or less), pi.OPT_GE: is_near or not less}[op]


def tolerance_filters():
    out = []
    for op in CLAUSES:
        for p in (0.5, INF, NAN):
            for k in (1.0, NAN, INF):
                out.append((f'd {op} {k} within {p}', ENode(op, [D, k_double(k), k_double(p)], BV),
                            lambda r, op=op, k=k, p=p: r[1] is not None and near(op, r[1], k, p, False)))
                out.append((f'f {op} {k}f within {p}', ENode(op, [F, k_float(k), k_double(p)], BV),
                            lambda r, op=op, k=k, p=p: r[2] is not None and near(op, r[2], k, p, True)))
            out.append((f'd {op} g within {p}', ENode(op, [D, G, k_double(p)], BV),
                        lambda r, op=op, p=p: None not in (r[1], r[3]) and near(op, r[1], r[3], p, False)))
    return out


def at_extreme(values, smaller):
    """MIN (smaller) or MAX as the node folds it: a value replaces only when strictly beyond, so
    a NaN never does; the start is the infinity past every value."""
    got = None
    for x in values:
        if x is not None:
            got = (INF if smaller else -INF) if got is None else got
            got = x if (x < got if smaller else x > got) else got
    return got


AGGS = [(pi.AGG_MN, 2, True, F8), (pi.AGG_MX, 2, True, F8), (pi.AGG_MN, 3, True, F4), (pi.AGG_MX, 3, True, F4)]
AGG_COLS = [pi.ResultCol(1, 64, True, enc=F8), pi.ResultCol(2, 64, True, enc=F8), pi.ResultCol(3, 32, True, enc=F4),
            pi.ResultCol(4, 32, True, enc=F4)]

SB8 = Enc('int', 8, nulls=True)
on = lambda *at: lambda fn: lambda r: None if any(r[k] is None for k in at) else fn(*(r[k] for k in at))
EXPRESSIONS = [
    ('g + 1', ENode(pi.OPT_ADD, [G, k_double(1.0)], F8), on(3)(lambda g: g + 1)),
    ('g * 2 into FLOAT', ENode(pi.OPT_MUL, [G, k_double(2.0)], F4), on(3)(lambda g: f32(g * 2))),
    ('1 - g', ENode(pi.OPT_SUB, [k_double(1.0), G], F8), on(3)(lambda g: 1 - g)),
    ('g + v', ENode(pi.OPT_ADD, [G, V], F8), on(3, 4)(lambda g, v: g + v)),
    ('g * g', ENode(pi.OPT_MUL, [G, G], F8), on(3)(lambda g: g * g)),
    ('CEIL(g) into BIGINT', ENode(pi.OPT_CEIL, [G], SB8), on(3)(math.ceil)),
    ('EXP(g)', ENode(pi.OPT_EXP, [G], F8), on(3)(math.exp)),
]


def same(a, b):
    if a is None or b is None or not isinstance(b, float):
        return a == b and (a is None) == (b is None)
    return struct.pack('<d', a) == struct.pack('<d', b) or (math.isnan(a) and math.isnan(b))


class FloatNanRowsTest(qf.ThreeLayouts, qf.QueryCase):
    FIRST_QID = 9650
    WAIT = 60.0

    @classmethod
    def tables(cls):
        cols = [hc.IntegerColumn(4), UnderNull(8), UnderNull(4), UnderNull(8),
                qf.PerChunk(lambda nl: hc.IntegerColumn(4, nullable=nl))]
        spread = lambda count, rows: [[(0, rows[k::count])] for k in range(count)]
        return [qf.Table(None, OID, cols, None, make_rows(), split=spread, rows_per_chunk=ROWS_PER_CHUNK)]

    def check_filters(self):
        rows = self.table(OID).rows
        for name, pred, model in filters() + tolerance_filters():
            with self.subTest('filter', pred=name):
                got = self.run_plan(qf.filtered_send_plan(OID, ECOLS, pred, [COLS[0]], 8192, 256))
                self.assertEqual(sorted(r[0] for r in got), [r[0] for r in rows if model(r)])

    def check_min_max(self):
        rows = self.table(OID).rows
        got = qf.folded(self.run_plan(qf.two_stage_aggregation_plan(OID, COLS, AGGS, AGG_COLS)), AGGS)
        want = tuple(at_extreme([r[colid - 1] for r in rows], op == pi.AGG_MN) for op, colid, *_ in AGGS)
        self.assertEqual(got, want)

    def check_expressions(self):
        rows = self.table(OID).rows
        for name, tree, model in EXPRESSIONS:
            with self.subTest('expression', expr=name):
                got = dict(self.run_plan(qf.expression_plan(OID, ECOLS, [ID, tree], 8192, 64)))
                wrong = [(r[0], got.get(r[0]), model(r)) for r in rows if not same(got.get(r[0], 'none'), model(r))]
                self.assertEqual(wrong[:5], [])

    def checks(self, count):
        return [self.check_filters, self.check_min_max, self.check_expressions]


if __name__ == '__main__':
    unittest.main()
