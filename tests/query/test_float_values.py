"""FLOAT and DOUBLE values at their edges through filters and aggregates without keys, against
DuckDB on one node of one core, one of four cores and three nodes.

The table t (id, d DOUBLE, f FLOAT) holds both zeros, both infinities, the largest and smallest
finite values and the subnormals of each type, values that change when a FLOAT is widened or a
DOUBLE rounded to FLOAT, and NULLs in some chunks only (the header flags NULLs where a chunk
holds one).

- Filters, the selected ids: each clause against constants of its own type and of the other
  (0.0, -0.0, the infinities, the largest finite value, the smallest subnormal, 0.1 in DOUBLE and
  rounded to FLOAT), a FLOAT column against a DOUBLE one, NULL-safe equality, BETWEEN as two
  clauses joined by AND and IN lists as EQs joined by OR. IEEE comparisons: -0.0 equals 0.0, an
  infinity equals itself and orders beyond every finite value. A FLOAT meeting a DOUBLE is
  widened to DOUBLE first; before, an infinity so widened (a FLOAT column's row or constant) was
  reported out of range, and the query ended OUT_OF_RANGE instead of OK.
- Comparisons within a tolerance (a third operand, the precision: 0, 0.5, 1e-300 and infinity),
  against a model of the node's rule: near when equal or closer than the precision (two FLOATs
  subtracted in single precision), GT and GE the complements of LE and LT.
- MIN and MAX of d and f, partial per core and final on one core, each node's answer folded as
  the host folds them; a table whose only values are infinities ends at them. SUM of d and f
  into DOUBLE and of f into FLOAT over values whose sums are exact in any order.
"""

import math
import random
import sys
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf
from expr_values import f32, float_column, k_double, k_dsb, k_float, k_int

OID, INF_OID, QUARTER_OID = 5981, 5982, 5983
ROWS_PER_CHUNK = 97
F8, F4, I4 = Enc('float', 8, nulls=True), Enc('float', 4, nulls=True), Enc('int', 4)
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, True, enc=F8), pi.ResultCol(3, 32, True, enc=F4)]
ECOLS = [ECol(1, I4), ECol(2, F8), ECol(3, F4)]
ID, D, F = ECOLS
DBL_MAX, DBL_MIN, DBL_TRUE_MIN = sys.float_info.max, sys.float_info.min, 5e-324
FLT_MAX, FLT_MIN, FLT_TRUE_MIN = f32(3.4028234663852886e38), f32(1.1754943508222875e-38), f32(1.401298464324817e-45)
INF = math.inf
DOUBLES = [0.0, -0.0, 1.0, -1.0, 0.1, f32(0.1), -2.5, INF, -INF, DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN,
           DBL_TRUE_MIN, -DBL_TRUE_MIN, 1e-310, FLT_MAX, 3.5e38, -1e300, 16777217.0]
FLOATS = [0.0, -0.0, 1.0, -1.0, f32(0.1), -2.5, INF, -INF, FLT_MAX, -FLT_MAX, FLT_MIN, -FLT_MIN,
          FLT_TRUE_MIN, -FLT_TRUE_MIN, f32(1e-40), f32(16777217.0), 16777216.0]


def make_rows(seed, chunks, doubles, floats):
    rng = random.Random(seed)
    rows = []
    for c in range(chunks):
        nulls = c % 3 == 1
        for _ in range(ROWS_PER_CHUNK):
            d = None if nulls and rng.random() < 0.2 else rng.choice(doubles)
            f = None if nulls and rng.random() < 0.2 else rng.choice(floats)
            rows.append((len(rows), d, f))
    return rows


def bv():
    return Enc('bv', nulls=True)


def cmp(op, a, b):
    return ENode(op, [a, b], bv())


def both(op, a, b):
    return ENode(op, [a, b], bv())


def sql_double(x):
    return f"'{x!r}'::DOUBLE"


def sql_float(x):
    return f"'{x!r}'::FLOAT"


# (name, predicate, DuckDB's WHERE).
CLAUSES = [(pi.OPT_EQ, '='), (pi.OPT_NE, '<>'), (pi.OPT_LT, '<'), (pi.OPT_LE, '<='), (pi.OPT_GT, '>'),
           (pi.OPT_GE, '>=')]


def filters():
    out = []
    for op, s in CLAUSES:
        for x in (0.0, -0.0, INF, -INF, DBL_MAX, DBL_TRUE_MIN, 0.1):
            out.append((f'd {s} {x!r}', cmp(op, D, k_double(x)), f'd {s} {sql_double(x)}'))
        for x in (0.0, -0.0, INF, -INF, FLT_MAX, FLT_TRUE_MIN, f32(0.1)):
            out.append((f'f {s} {x!r}f', cmp(op, F, k_float(x)), f'f {s} {sql_float(x)}'))
        # A FLOAT column against a DOUBLE constant and the other way round: compared in DOUBLE.
        for x in (0.1, f32(0.1), -0.0, 3.5e38, INF):
            out.append((f'f {s} {x!r}d', cmp(op, F, k_double(x)), f'f::DOUBLE {s} {sql_double(x)}'))
        for x in (f32(0.1), -0.0, FLT_MAX, -INF):
            out.append((f'd {s} {x!r}f', cmp(op, D, k_float(x)), f'd {s} {sql_float(x)}::DOUBLE'))
        # An integer against a FLOAT or DOUBLE: compared as DOUBLE values, a fraction kept.
        for x in (2.5, -0.5, 0.0, -0.0, 1163.0, 1e19, INF, -INF):
            out.append((f'id {s} {x!r}d', cmp(op, ID, k_double(x)), f'id::DOUBLE {s} {sql_double(x)}'))
        for x in (2.5, FLT_MAX):
            out.append((f'id {s} {x!r}f', cmp(op, ID, k_float(x)), f'id::DOUBLE {s} {sql_float(x)}::DOUBLE'))
        for x, w in ((0, 4), (1, 8), (-1, 4), (2**62, 8)):
            out.append((f'd {s} {x}i{w}', cmp(op, D, k_int(x, w)), f'd {s} {x}::DOUBLE'))
            out.append((f'f {s} {x}i{w}', cmp(op, F, k_int(x, w)), f'f::DOUBLE {s} {x}::DOUBLE'))
        # A narrow decimal constant against a FLOAT or DOUBLE: compared as DOUBLE values.
        for text, width, exp in (('0.50', 8, -2), ('-0.75', 8, -2), ('0.000', 4, -3), ('12345', 8, 0)):
            out.append((f'd {s} {text}dsb', cmp(op, D, k_dsb(text, width, exp)), f'd {s} {text}::DOUBLE'))
            out.append((f'f {s} {text}dsb', cmp(op, F, k_dsb(text, width, exp)), f'f::DOUBLE {s} {text}::DOUBLE'))
        out.append((f'id {s} d', cmp(op, ID, D), f'id::DOUBLE {s} d'))
        out.append((f'f {s} id', cmp(op, F, ID), f'f::DOUBLE {s} id::DOUBLE'))
        out.append((f'f {s} d', cmp(op, F, D), f'f::DOUBLE {s} d'))
        out.append((f'd {s} f', cmp(op, D, F), f'd {s} f::DOUBLE'))
    out += [
        ('d <=> -0.0', cmp(pi.OPT_NSEQ, D, k_double(-0.0)), "d IS NOT DISTINCT FROM '-0.0'::DOUBLE"),
        ('f <=> d', cmp(pi.OPT_NSEQ, F, D), 'f::DOUBLE IS NOT DISTINCT FROM d'),
        ('d BETWEEN -0.0 AND 0.0', both(pi.OPT_AND, cmp(pi.OPT_GE, D, k_double(-0.0)), cmp(pi.OPT_LE, D, k_double(0.0))),
         "d BETWEEN '-0.0'::DOUBLE AND '0.0'::DOUBLE"),
        ('f BETWEEN -FLT_TRUE_MIN AND inf',
         both(pi.OPT_AND, cmp(pi.OPT_GE, F, k_float(-FLT_TRUE_MIN)), cmp(pi.OPT_LE, F, k_float(INF))),
         f"f BETWEEN {sql_float(-FLT_TRUE_MIN)} AND 'inf'::FLOAT"),
        ('d IN (-0.0, inf, -DBL_MAX)',
         both(pi.OPT_OR, both(pi.OPT_OR, cmp(pi.OPT_EQ, D, k_double(-0.0)), cmp(pi.OPT_EQ, D, k_double(INF))),
              cmp(pi.OPT_EQ, D, k_double(-DBL_MAX))),
         f"d IN ('-0.0'::DOUBLE, 'inf'::DOUBLE, {sql_double(-DBL_MAX)})"),
        ('f IN (0.0, -inf, FLT_MIN)',
         both(pi.OPT_OR, both(pi.OPT_OR, cmp(pi.OPT_EQ, F, k_float(0.0)), cmp(pi.OPT_EQ, F, k_float(-INF))),
              cmp(pi.OPT_EQ, F, k_float(FLT_MIN))),
         f"f IN ('0.0'::FLOAT, '-inf'::FLOAT, {sql_float(FLT_MIN)})"),
        ('NOT d IN (0.0, 1.0): NE AND NE', both(pi.OPT_AND, cmp(pi.OPT_NE, D, k_double(0.0)), cmp(pi.OPT_NE, D, k_double(1.0))),
         "d NOT IN ('0.0'::DOUBLE, '1.0'::DOUBLE)"),
    ]
    return out


def near_model(op, at, const, precision, single):
    """Whether a row passes a comparison within a tolerance: near (equal, or the distance below the
    precision), less, and the clauses built on them, GT and GE the complements of LE and LT; the
    distance of two FLOATs taken in single precision, an infinity where it overflows."""
    def passes(row):
        a = row[at]
        if a is None:
            return False
        dist = abs(to_float(a - const)) if single else abs(a - const)
        near = a == const or precision > dist
        less = a < const
        return {pi.OPT_EQ: near, pi.OPT_NE: not near, pi.OPT_LT: less and not near, pi.OPT_LE: near or less,
                pi.OPT_GT: not (near or less), pi.OPT_GE: near or not less}[op]
    return passes


def near_filters():
    """Comparisons within a tolerance: (name, predicate, model of a row)."""
    out = []
    for op, s in CLAUSES:
        for precision in (0.5, 0.0, INF, 1e-300):
            for x in (0.0, -0.0, INF, -1.0, DBL_MAX):
                out.append((f'd {s} {x!r} within {precision!r}', ENode(op, [D, k_double(x), k_double(precision)], bv()),
                            near_model(op, 1, x, precision, False)))
            for x in (-0.0, INF, FLT_MAX, -FLT_MAX, FLT_TRUE_MIN):
                out.append((f'f {s} {x!r}f within {precision!r}', ENode(op, [F, k_float(x), k_double(precision)], bv()),
                            near_model(op, 2, x, precision, True)))
            out.append((f'f {s} 0.1d within {precision!r}', ENode(op, [F, k_double(0.1), k_double(precision)], bv()),
                        near_model(op, 2, 0.1, precision, False)))
    return out


AGGS = [(pi.AGG_MN, 2, True, F8), (pi.AGG_MX, 2, True, F8), (pi.AGG_MN, 3, True, F4), (pi.AGG_MX, 3, True, F4),
        (pi.AGG_CO, 2, False), (pi.AGG_CO, 3, False)]
AGG_COLS = [pi.ResultCol(1, 64, True, enc=F8), pi.ResultCol(2, 64, True, enc=F8), pi.ResultCol(3, 32, True, enc=F4),
            pi.ResultCol(4, 32, True, enc=F4), pi.ResultCol(5, 64), pi.ResultCol(6, 64)]
AGG_SQL = 'SELECT min(d), max(d), min(f), max(f), count(d), count(f) FROM {t}'
AGG_KINDS = ['float'] * 4 + ['int'] * 2


# SUM of d and f into DOUBLE, of f into FLOAT too, over quarters and zeros of both signs, whose
# sums are exact in any order (the order of summation differs between cores and nodes).
QUARTERS = [x / 4 for x in range(-4000, 4001, 7)] + [0.0, -0.0]
SUM_AGGS = [(pi.AGG_SM, 2, True, F8), (pi.AGG_SM, 3, True, F8), (pi.AGG_SM, 3, True, F4), (pi.AGG_CO, 3, False)]
SUM_COLS = [pi.ResultCol(1, 64, True, enc=F8), pi.ResultCol(2, 64, True, enc=F8), pi.ResultCol(3, 32, True, enc=F4),
            pi.ResultCol(4, 64)]
SUM_SQL = 'SELECT sum(d), sum(f), sum(f), count(f) FROM q'


# MIN and MAX of a FLOAT into a DOUBLE result (widened exactly) and of a DOUBLE into a FLOAT one
# (compared in DOUBLE, stored rounded to FLOAT: an infinity past the single range).
CROSS_AGGS = [(pi.AGG_MN, 3, True, F8), (pi.AGG_MX, 3, True, F8), (pi.AGG_MN, 2, True, F4), (pi.AGG_MX, 2, True, F4)]
CROSS_COLS = [pi.ResultCol(1, 64, True, enc=F8), pi.ResultCol(2, 64, True, enc=F8), pi.ResultCol(3, 32, True, enc=F4),
              pi.ResultCol(4, 32, True, enc=F4)]


def to_float(x):
    """x rounded to FLOAT, an infinity where it rounds past the largest single."""
    try:
        return f32(x)
    except OverflowError:
        return math.copysign(INF, x)


def cross_want(rows):
    fs = [r[2] for r in rows if r[2] is not None]
    ds = [r[1] for r in rows if r[1] is not None]
    return (min(fs, default=None), max(fs, default=None), None if not ds else to_float(min(ds)),
            None if not ds else to_float(max(ds)))


def columns():
    return [hc.IntegerColumn(4), qf.PerChunk(lambda nl: float_column(8, nl)), qf.PerChunk(lambda nl: float_column(4, nl))]


class FloatValuesTest(qf.ThreeLayouts, qf.QueryCase):
    FIRST_QID = 9800
    WAIT = 60.0

    @classmethod
    def tables(cls):
        sql = [orc.Column(n, t) for n, t in (('id', 'INTEGER'), ('d', 'DOUBLE'), ('f', 'FLOAT'))]
        spread = lambda count, rows: [[(0, rows[k::count])] for k in range(count)]
        return [qf.Table('t', OID, columns(), sql, make_rows(3, 12, DOUBLES, FLOATS), split=spread,
                         rows_per_chunk=ROWS_PER_CHUNK),
                qf.Table('inf', INF_OID, columns(), sql, make_rows(4, 4, [INF, -INF], [INF, -INF]), split=spread,
                         rows_per_chunk=ROWS_PER_CHUNK),
                qf.Table('q', QUARTER_OID, columns(), sql, make_rows(5, 9, QUARTERS, QUARTERS), split=spread,
                         rows_per_chunk=ROWS_PER_CHUNK)]

    def check_filters(self):
        for name, pred, where in filters():
            with self.subTest('filter', pred=name):
                self.assert_query(qf.filtered_send_plan(OID, ECOLS, pred, [COLS[0]], 8192, 256),
                                  f'SELECT id FROM t WHERE {where}')

    def check_near_filters(self):
        rows = self.table(OID).rows
        for name, pred, model in near_filters():
            with self.subTest('filter within a tolerance', pred=name):
                got = self.run_plan(qf.filtered_send_plan(OID, ECOLS, pred, [COLS[0]], 8192, 256))
                self.assertEqual(sorted(r[0] for r in got), [r[0] for r in rows if model(r)])

    def check_aggregates(self):
        for oid, table in ((OID, 't'), (INF_OID, 'inf')):
            with self.subTest('min and max', table=table):
                want = self.ask(AGG_SQL.format(t=table), AGG_KINDS)
                got = qf.folded(self.run_plan(qf.two_stage_aggregation_plan(oid, COLS, AGGS, AGG_COLS)), AGGS)
                self.assertEqual([got], want)
        for oid in (OID, INF_OID, QUARTER_OID):
            with self.subTest('min and max into the other type', table=oid):
                got = qf.folded(self.run_plan(qf.two_stage_aggregation_plan(oid, COLS, CROSS_AGGS, CROSS_COLS)),
                                CROSS_AGGS)
                self.assertEqual(got, cross_want(self.table(oid).rows))
        with self.subTest('sum'):
            want = self.ask(SUM_SQL, ['float', 'float', 'float', 'int'])
            got = qf.folded(self.run_plan(qf.two_stage_aggregation_plan(QUARTER_OID, COLS, SUM_AGGS, SUM_COLS)),
                            SUM_AGGS)
            self.assertEqual([got], want)

    def checks(self, count):
        return [self.check_filters, self.check_near_filters, self.check_aggregates]


if __name__ == '__main__':
    unittest.main()
