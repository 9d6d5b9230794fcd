"""Expressions and filters over decimal columns whose chunks come at other exponents and widths
than the plan's, and over decimals planned in 1, 2 and 4 bytes, against DuckDB (Python's
decimal and fractions where the node follows its host instead).

A host sends each chunk of a decimal column at an exponent of its own, its significands in a
width that holds them: 1.30 of a DECIMAL(18,2) column as 13 at -1, 1 at 0 for 1.00, 1300 at -3.
A DECIMAL(2,1) column is planned in 1 byte, DECIMAL(4,2) in 2 and DECIMAL(9,3) in 4; their
chunks come at other exponents too, some in the narrowest width, some wider than the plan's
width while their values still fit it. Every operand is read at the plan's exponent, so a
product, quotient, remainder, difference, CASE branch, cast, comparison, ABS, ROUND, CEIL or
FLOOR gives its value at its planned exponent, whatever each chunk's form; and the host reads
each result at the exponent planned for it.

Table xq (p, id, b, s, q, d, e, w, x): b DECIMAL(2,1), s DECIMAL(4,2), q DECIMAL(9,3), d and e
DECIMAL(18,2), w DECIMAL(38,2) planned in 16 bytes and x DECIMAL(38,4) in 32 (chunks of 4 to 32
bytes), four partitions of three chunks, each chunk of each column in a form of its own
(taken in turn from the column's list), a few NULLs, values at the edges of each type, both
signs. One node of one core, of four, and three nodes.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import fractions
import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import ECol, Enc, ENode
import query_fixture as qf
import expr_values as ev
from expr_values import D, k_dsb

OID = 5341
NPARTS, CHUNKS, ROWS_PER_CHUNK = 4, 3, 90
PLACES = {1: [[0, 1, 2, 3]], 3: [[0, 3], [1], [2]]}
VB_SIZE, TILE_ROWS = 8192, 64


def dsb(width, exp, nulls=True):
    return Enc('dsb', width, exp=exp, nulls=nulls)


# name, DuckDB type, planned width and exponent, largest significand at that exponent, the chunk
# forms (exponent, bytes) taken in turn: at the plan's exponent and others, in the plan's width,
# narrower and wider.
COLUMNS = {
    'b': ('DECIMAL(2,1)', 1, -1, 99, [(0, 1), (-1, 1), (-2, 2), (-3, 2), (-6, 4), (-1, 8), (-2, 8)]),
    's': ('DECIMAL(4,2)', 2, -2, 9999, [(-1, 1), (-2, 2), (0, 1), (-3, 4), (-2, 1), (-6, 8), (-1, 4)]),
    'q': ('DECIMAL(9,3)', 4, -3, 999999999, [(-2, 4), (-3, 4), (0, 4), (-1, 2), (-4, 8), (-3, 8), (-6, 8), (-3, 2)]),
    'd': ('DECIMAL(18,2)', 8, -2, 2**49, [(0, 8), (-1, 4), (-3, 8), (-2, 2), (-6, 8), (-2, 8), (-1, 8)]),
    'e': ('DECIMAL(18,2)', 8, -2, 2**49, [(-3, 8), (-2, 8), (0, 4), (-6, 8), (-1, 8), (-2, 4)]),
    'w': ('DECIMAL(38,2)', 16, -2, 10**30, [(-3, 16), (-2, 8), (0, 16), (-6, 32), (-2, 16), (-1, 8), (-4, 32)]),
    'x': ('DECIMAL(38,4)', 32, -4, 10**33, [(-4, 16), (-2, 8), (-4, 32), (-6, 32), (0, 16), (-3, 4)]),
}
NAMES = ['p', 'id'] + list(COLUMNS)
COLID = {n: i + 1 for i, n in enumerate(NAMES)}
# The form each chunk of a decimal column is sent in, by its values (made below).
FORMS = {}


class DecimalInChunkForm:
    """A decimal column whose chunk comes in the form (exponent, bytes) FORMS gives for its
    values; NULLs flagged where the chunk holds one."""

    def vector(self, values, vb_size):
        exp, width = FORMS[tuple(values)]
        if width > 8:
            return ev.wide_column(width, exp, None in values).vector(values, vb_size)
        return hc.DecimalColumn(width, exp, nullable=None in values).vector(values, vb_size)


def penc(name):
    _, width, exp, _, _ = COLUMNS[name]
    return dsb(width, exp)


def col(name):
    return ECol(COLID[name], penc(name) if name in COLUMNS else Enc('int', 4))


def chunk_values(rng, spec, form):
    """A chunk of values of a column (spec: as COLUMNS) that its form holds: significands at the
    planned exponent that the chunk's exponent holds exactly and its width holds, often the
    type's edges."""
    _, _, pexp, top, _ = spec
    cexp, width = form
    step = 10**max(0, cexp - pexp)
    held = 10**(9 * width // 4) - 1 if width > 8 else 2**(8 * width - 1) - 1
    limit = min(top, held * step // 10**max(0, pexp - cexp))
    edges = [limit, -limit, 0, step, -step, limit - step, -limit + step]
    while True:
        vals = []
        for _ in range(ROWS_PER_CHUNK):
            r = rng.random()
            if r < 0.05:
                vals.append(None)
                continue
            m = rng.choice(edges) if r < 0.3 else rng.randint(-limit, limit)
            m = m // step * step if m >= 0 else -((-m) // step * step)
            vals.append(D(m).scaleb(pexp))
        vals = tuple(vals)
        if vals not in FORMS:
            FORMS[vals] = form
            return vals


def make_rows():
    rng = random.Random(5341)
    rows = []
    for p in range(NPARTS):
        for c in range(CHUNKS):
            n = p * CHUNKS + c
            cols = []
            for spec in COLUMNS.values():
                cols.append(chunk_values(rng, spec, spec[4][n % len(spec[4])]))
            base = len(rows)
            rows += [(p, base + i) + vals for i, vals in enumerate(zip(*cols))]
    return rows


# Made once: FORMS keeps each chunk's form, and the models read the rows the nodes hold.
ROWS = make_rows()


def rows_by_name():
    return [dict(zip(NAMES, r)) for r in ROWS]


def node(op, *args, enc):
    return ENode(op, list(args), enc)


def bv():
    return Enc('bv', nulls=True)


def on(*names):
    def wrap(f):
        return lambda r: None if any(r[n] is None for n in names) else f(*(r[n] for n in names))
    return wrap


def dec_div(a, b, exp):
    """Decimal division, exact, cut toward zero at the result's exponent; NULL by zero."""
    if b == 0:
        return None
    ctx = decimal.Context(prec=200, rounding=decimal.ROUND_DOWN)
    return ctx.divide(a, b).quantize(D(10) ** exp, rounding=decimal.ROUND_DOWN, context=ctx)


def dec_mod(a, b):
    """Decimal remainder, exact, with the dividend's sign; NULL by zero."""
    if b == 0:
        return None
    return decimal.Context(prec=200).remainder(a, b)


def nearest_double(v):
    return None if v is None else float(fractions.Fraction(v))


def text(maxw):
    return Enc('var', maxw=maxw, nulls=True, charset=ev.CHARSET_UTF8MB4_CI)


def cast_decimal(name, p, s, width):
    return node(ev.OPT_CAST_DECIMAL, col(name), ev.k_int(p + (2 if s else 1), 8), ev.k_int(s, 8), enc=dsb(width, -s))


DIV0 = 'decimal division by zero is NULL with the division-by-zero status (DuckDB fails or gives NULL)'

# (name, tree, DuckDB's expression or a Python model of a row's value, DuckDB's kind, whether
# the query ends with the division-by-zero status). A decimal result is read at its planned
# exponent.
PROJECTIONS = [
    ('d * e', node(pi.OPT_MUL, col('d'), col('e'), enc=dsb(16, -4)), 'd::DECIMAL(38,2) * e', 'dec4'),
    ('s * b', node(pi.OPT_MUL, col('s'), col('b'), enc=dsb(4, -3)), 's * b', 'dec3'),
    ('q * 3', node(pi.OPT_MUL, col('q'), ev.k_int(3, 4), enc=dsb(8, -3)), 'q * 3', 'dec3'),
    ('d * 0.5 (1 at -1)', node(pi.OPT_MUL, col('d'), k_dsb('0.5', 8, -1), enc=dsb(8, -3)), 'd * 0.5', 'dec3'),
    ('d - e', node(pi.OPT_SUB, col('d'), col('e'), enc=dsb(8, -2)), 'd - e', 'dec2'),
    ('s - q', node(pi.OPT_SUB, col('s'), col('q'), enc=dsb(8, -3)), 's - q', 'dec3'),
    ('b + s', node(pi.OPT_ADD, col('b'), col('s'), enc=dsb(4, -2)), 'b + s', 'dec2'),
    ('d - 1.255', node(pi.OPT_SUB, col('d'), k_dsb('1.255', 8, -3), enc=dsb(8, -3)), 'd - 1.255', 'dec3'),
    ('d / e', node(pi.OPT_DIV, col('d'), col('e'), enc=dsb(16, -6)), on('d', 'e')(lambda a, b: dec_div(a, b, -6)),
     'dec6', True),
    ('q / s', node(pi.OPT_DIV, col('q'), col('s'), enc=dsb(8, -5)), on('q', 's')(lambda a, b: dec_div(a, b, -5)),
     'dec5', True),
    ('d / 4', node(pi.OPT_DIV, col('d'), ev.k_int(4, 4), enc=dsb(8, -4)), on('d')(lambda a: dec_div(a, D(4), -4)),
     'dec4'),
    ('d % e', node(pi.OPT_MOD, col('d'), col('e'), enc=dsb(8, -2)), on('d', 'e')(dec_mod), 'dec2', True),
    ('q % s', node(pi.OPT_MOD, col('q'), col('s'), enc=dsb(4, -3)), on('q', 's')(dec_mod), 'dec3', True),
    ('d % 0.075', node(pi.OPT_MOD, col('d'), k_dsb('0.075', 8, -3), enc=dsb(8, -3)),
     on('d')(lambda a: dec_mod(a, D('0.075'))), 'dec3'),
    ('CASE d > e THEN d ELSE q', node(pi.OPT_CASE, node(pi.OPT_GT, col('d'), col('e'), enc=bv()), col('d'), col('q'),
                                      enc=dsb(8, -3)), 'CASE WHEN d > e THEN d ELSE q END', 'dec3'),
    ('CASE b < 0 THEN s ELSE b', node(pi.OPT_CASE, node(pi.OPT_LT, col('b'), k_dsb('0', 1, -1), enc=bv()), col('s'),
                                      col('b'), enc=dsb(2, -2)), 'CASE WHEN b < 0 THEN s ELSE b END', 'dec2'),
    ('CASE s > 1 THEN e ELSE 0.125', node(pi.OPT_CASE, node(pi.OPT_GT, col('s'), k_dsb('1', 8, 0), enc=bv()),
                                          col('e'), k_dsb('0.125', 8, -3), enc=dsb(16, -3)),
     'CASE WHEN s > 1 THEN e::DECIMAL(38,3) ELSE 0.125 END', 'dec3'),
    ('CAST d AS DECIMAL(18,1)', cast_decimal('d', 18, 1, 8), 'd::DECIMAL(18,1)', 'dec1'),
    ('CAST d AS DECIMAL(20,4)', cast_decimal('d', 20, 4, 16), 'd::DECIMAL(20,4)', 'dec4'),
    ('CAST q AS DECIMAL(9,1)', cast_decimal('q', 9, 1, 4), 'q::DECIMAL(9,1)', 'dec1'),
    ('CAST s AS DECIMAL(6,4)', cast_decimal('s', 6, 4, 4), 's::DECIMAL(6,4)', 'dec4'),
    ('CAST b AS DECIMAL(3,0)', cast_decimal('b', 3, 0, 2), 'b::DECIMAL(3,0)', 'dec0'),
    ('CAST id AS DECIMAL(12,3)', cast_decimal('id', 12, 3, 8), 'id::DECIMAL(12,3)', 'dec3'),
    ('CEIL(s) AS SMALLINT', node(pi.OPT_CEIL, col('s'), enc=Enc('int', 2, nulls=True)), 'ceil(s)::SMALLINT', 'int'),
    ('FLOOR(b) AS TINYINT', node(pi.OPT_FLOOR, col('b'), enc=Enc('int', 1, nulls=True)), 'floor(b)::TINYINT', 'int'),
    ('CEIL(d) AS BIGINT', node(pi.OPT_CEIL, col('d'), enc=Enc('int', 8, nulls=True)), 'ceil(d)::BIGINT', 'int'),
    ('CAST d AS DOUBLE', node(ev.OPT_CAST_DOUBLE, col('d'), enc=Enc('float', 8, nulls=True)),
     on('d')(nearest_double), 'float'),
    ('CAST q AS DOUBLE', node(ev.OPT_CAST_DOUBLE, col('q'), enc=Enc('float', 8, nulls=True)),
     on('q')(nearest_double), 'float'),
    ('CAST d AS VARCHAR', node(ev.OPT_CAST_VARCHAR, col('d'), ev.k_int(0, 8), enc=text(21)),
     'CAST(d AS VARCHAR)', 'str'),
    ('CAST s AS VARCHAR', node(ev.OPT_CAST_VARCHAR, col('s'), ev.k_int(0, 8), enc=text(7)),
     'CAST(s AS VARCHAR)', 'str'),
    ('CAST b AS VARCHAR', node(ev.OPT_CAST_VARCHAR, col('b'), ev.k_int(0, 8), enc=text(5)),
     'CAST(b AS VARCHAR)', 'str'),
    ('ABS(d)', node(pi.OPT_ABS, col('d'), enc=dsb(8, -2)), 'abs(d)', 'dec2'),
    ('ABS(s)', node(pi.OPT_ABS, col('s'), enc=dsb(2, -2)), 'abs(s)', 'dec2'),
    ('CEIL(d)', node(pi.OPT_CEIL, col('d'), enc=dsb(8, 0)), 'ceil(d)', 'dec0'),
    ('FLOOR(q)', node(pi.OPT_FLOOR, col('q'), enc=Enc('int', 8, nulls=True)), 'floor(q)::BIGINT', 'int'),
    ('FLOOR(b)', node(pi.OPT_FLOOR, col('b'), enc=dsb(1, 0)), 'floor(b)', 'dec0'),
    ('ROUND(d, 1)', node(pi.OPT_RO, col('d'), ev.k_places(1), enc=dsb(8, -1)), 'round(d, 1)', 'dec1'),
    ('ROUND(q, 2)', node(pi.OPT_RO, col('q'), ev.k_places(2), enc=dsb(4, -2)), 'round(q, 2)', 'dec2'),
    ('ROUND(s, 0)', node(pi.OPT_RO, col('s'), ev.k_places(0), enc=dsb(2, 0)), 'round(s, 0)', 'dec0'),
    ('TRUNCATE(q, 1)', node(pi.OPT_TR, col('q'), ev.k_places(1), enc=dsb(4, -1)), 'trunc(q, 1)', 'dec1'),
    ('GREATEST(s, q)', node(pi.OPT_GREATEST, col('s'), col('q'), enc=dsb(4, -3)),
     on('s', 'q')(max), 'dec3'),
    ('w + d', node(pi.OPT_ADD, col('w'), col('d'), enc=dsb(16, -2)), 'w + d', 'dec2'),
    ('w - 0.125', node(pi.OPT_SUB, col('w'), k_dsb('0.125', 8, -3), enc=dsb(16, -3)), 'w - 0.125', 'dec3'),
    ('w * 3', node(pi.OPT_MUL, col('w'), ev.k_int(3, 4), enc=dsb(16, -2)), 'w * 3', 'dec2'),
    ('w / 7', node(pi.OPT_DIV, col('w'), ev.k_int(7, 4), enc=dsb(16, -4)), on('w')(lambda a: dec_div(a, D(7), -4)),
     'dec4'),
    ('CAST w AS DECIMAL(38,4)', cast_decimal('w', 38, 4, 32), 'w::DECIMAL(38,4)', 'dec4'),
    ('CAST w AS DOUBLE', node(ev.OPT_CAST_DOUBLE, col('w'), enc=Enc('float', 8, nulls=True)),
     on('w')(nearest_double), 'float'),
    ('CAST w AS VARCHAR', node(ev.OPT_CAST_VARCHAR, col('w'), ev.k_int(0, 8), enc=text(40)),
     'CAST(w AS VARCHAR)', 'str'),
    ('ABS(w)', node(pi.OPT_ABS, col('w'), enc=dsb(16, -2)), 'abs(w)', 'dec2'),
    ('FLOOR(w)', node(pi.OPT_FLOOR, col('w'), enc=dsb(16, 0)), 'floor(w)', 'dec0'),
    ('ROUND(w, 1)', node(pi.OPT_RO, col('w'), ev.k_places(1), enc=dsb(16, -1)), 'round(w, 1)', 'dec1'),
    ('CASE w > d THEN w ELSE s', node(pi.OPT_CASE, node(pi.OPT_GT, col('w'), col('d'), enc=bv()), col('w'), col('s'),
                                      enc=dsb(16, -2)), 'CASE WHEN w > d THEN w ELSE s END', 'dec2'),
    ('x - w', node(pi.OPT_SUB, col('x'), col('w'), enc=dsb(32, -4)), 'x - w', 'dec4'),
    ('CASE d > 0 THEN x ELSE w', node(pi.OPT_CASE, node(pi.OPT_GT, col('d'), k_dsb('0', 8, 0), enc=bv()), col('x'),
                                      col('w'), enc=dsb(32, -4)), 'CASE WHEN d > 0 THEN x ELSE w::DECIMAL(38,4) END', 'dec4'),
    ('d passed through', col('d'), 'd', 'dec2'),
    ('x passed through', col('x'), 'x', 'dec4'),
    ('w passed through', col('w'), 'w', 'dec2'),
    ('b passed through', col('b'), 'b', 'dec1'),
]


# The id and every decimal column as sent to the host: each in its planned width and exponent.
SENT = [pi.ResultCol(COLID['id'], 32)] + [pi.ResultCol(COLID[n], penc(n).bits(), True, enc=penc(n)) for n in COLUMNS]


def pred_or(*preds):
    out = preds[0]
    for p in preds[1:]:
        out = node(pi.OPT_OR, out, p, enc=bv())
    return out


def pred_and(x, y):
    return node(pi.OPT_AND, x, y, enc=bv())


def cmp(op, a, b):
    return node(op, a, b, enc=bv())


FILTERS = [
    ('d >= s', cmp(pi.OPT_GE, col('d'), col('s'))),
    ('s < q', cmp(pi.OPT_LT, col('s'), col('q'))),
    ('b >= s', cmp(pi.OPT_GE, col('b'), col('s'))),
    ('q <> d', cmp(pi.OPT_NE, col('q'), col('d'))),
    ('d > e', cmp(pi.OPT_GT, col('d'), col('e'))),
    ('w < d', cmp(pi.OPT_LT, col('w'), col('d'))),
    ('w >= -1.255', cmp(pi.OPT_GE, col('w'), ev.k_wide('-1.255', 16, -3))),
    ('x < w', cmp(pi.OPT_LT, col('x'), col('w'))),
    ('d BETWEEN -1.255 AND 2.5', pred_and(cmp(pi.OPT_GE, col('d'), k_dsb('-1.255', 8, -3)),
                                          cmp(pi.OPT_LE, col('d'), k_dsb('2.5', 8, -1)))),
    ('s BETWEEN -5 AND 0.125', pred_and(cmp(pi.OPT_GE, col('s'), k_dsb('-5', 8, 0)),
                                        cmp(pi.OPT_LE, col('s'), k_dsb('0.125', 8, -3)))),
    ('q > 1.5', cmp(pi.OPT_GT, col('q'), k_dsb('1.5', 4, -1))),
    ('b = 9.9', cmp(pi.OPT_EQ, col('b'), k_dsb('9.9', 1, -1))),
    ('s > 12.34', cmp(pi.OPT_GT, col('s'), k_dsb('12.34', 2, -2))),
    ('q <= -5.5', cmp(pi.OPT_LE, col('q'), k_dsb('-5.500', 4, -3))),
    ('b <= -0.25', cmp(pi.OPT_LE, col('b'), k_dsb('-0.25', 8, -2))),
    ('b IN (0, 0.10, -9.9)', pred_or(cmp(pi.OPT_EQ, col('b'), k_dsb('0', 8, 0)),
                                    cmp(pi.OPT_EQ, col('b'), k_dsb('0.10', 8, -2)),
                                    cmp(pi.OPT_EQ, col('b'), k_dsb('-9.9', 1, -1)))),
    ('s IN (99.99, -99.99, 0.000)', pred_or(cmp(pi.OPT_EQ, col('s'), k_dsb('99.99', 2, -2)),
                                           cmp(pi.OPT_EQ, col('s'), k_dsb('-99.99', 8, -2)),
                                           cmp(pi.OPT_EQ, col('s'), k_dsb('0.000', 8, -3)))),
]


def unfit_rows(name, values, form):
    """One chunk whose column name holds values in form, which its planned exponent and width
    cannot hold; the other decimal columns hold zeros."""
    values = tuple(values)
    FORMS[values] = form
    zeros = (D(0),) * len(values)
    FORMS[zeros] = (0, 1)
    cols = [values if n == name else zeros for n in COLUMNS]
    return [(0, i) + vals for i, vals in enumerate(zip(*cols))]


# Chunks the planned form of a column cannot hold: (relation, its rows), by what they hold.
UNFIT = {
    'b: 0.05 at -2, which -1 cannot hold': (5342, unfit_rows('b', [D('0.5')] * 30 + [D('0.05')], (-2, 1))),
    'b: 12.8 in 2 bytes, past 1 byte at -1': (5343, unfit_rows('b', [D('1.5')] * 30 + [D('12.8')], (-1, 2))),
    's: 327.68 in 4 bytes, past 2 bytes at -2': (5344, unfit_rows('s', [D('0.25')] * 30 + [D('327.68')], (-2, 4))),
    'd: 1.255 at -3, which -2 cannot hold': (5345, unfit_rows('d', [D('1.25')] * 30 + [D('1.255')], (-3, 2))),
}


class DecimalExponentExpressionsTest(qf.QueryCase):
    CORES = 4
    WAIT = 60.0
    FIRST_QID = 9400

    @classmethod
    def tables(cls):
        columns = [hc.IntegerColumn(4), hc.IntegerColumn(4)] + [DecimalInChunkForm() for _ in COLUMNS]
        sql_columns = [orc.Column('p', 'INTEGER'), orc.Column('id', 'INTEGER')] + [
            orc.Column(n, c[0]) for n, c in COLUMNS.items()]
        return [qf.Table('xq', OID, columns, sql_columns, ROWS, split=qf.by_partition(lambda r: r[0], PLACES),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)] + [
            qf.Table(None, oid, columns, None, rows, split=lambda count, rs: [[(0, rs)]] * count,
                     rows_per_chunk=len(rows)) for oid, rows in UNFIT.values()]

    def assert_exponent(self, rows, exp, what):
        for r in rows:
            if isinstance(r[1], D):
                self.assertEqual(r[1].as_tuple().exponent, exp, (what, r))

    def check_projections(self):
        in_cols = [col(n) for n in NAMES]
        for name, tree, ref, kind, *div0 in PROJECTIONS:
            with self.subTest('projection', expression=name):
                plan = qf.expression_plan(OID, in_cols, [col('id'), tree], VB_SIZE, TILE_ROWS)
                if div0 and any(r[n] == 0 for r in rows_by_name() for n in qf_operands(tree)):
                    got = self.rows_ending(plan, pi.STATUS_DIVISION_BY_ZERO)
                else:
                    got = self.run_plan(plan)
                if tree.enc.kind == 'dsb':
                    self.assert_exponent(got, tree.enc.exp, name)
                if kind == 'str':
                    got = [(i, None if v is None else v.decode()) for i, v in got]
                if callable(ref):
                    want = [(r['id'], ref(r)) for r in rows_by_name()]
                else:
                    want = self.ask(f'SELECT id, {ref} FROM xq', ['int', kind])
                qf.assert_same_rows(self, got, want, name)

    def rows_ending(self, plan, status):
        """The rows of every node, each ending the plan with status OK or OK with `status` (one
        at least with it)."""
        qid, image = self.next_qid(), plan.image()
        ends, rows = [], []
        for host in self.hosts:
            host.send_query(qid, image, scn=self.SCN)
        for host, node in zip(self.hosts, self.cluster):
            end = host.wait_end(qid, timeout=self.WAIT)
            self.assertEqual(end.kind, pi.QD_END_QUERY, node.tail())
            ends.append(end.oid)
            rows += qf.host_rows(host, qid)
        self.assertTrue(all(e in (pi.STATUS_OK, pi.STATUS_OK | status) for e in ends), ends)
        self.assertIn(pi.STATUS_OK | status, ends)
        return rows

    def assert_sent(self, plan, where=''):
        """The plan's rows (id and every decimal column) are DuckDB's, each decimal at its
        planned exponent."""
        want = self.ask(f'SELECT id, {", ".join(COLUMNS)} FROM xq {where}',
                        ['int'] + [f'dec{-c[2]}' for c in COLUMNS.values()])
        self.assertGreater(len(want), 3, where)
        got = self.run_plan(plan)
        planned = tuple(c[2] for c in COLUMNS.values())
        for r in got:
            exps = tuple(None if x is None else x.as_tuple().exponent for x in r[1:])
            self.assertEqual(exps, tuple(None if x is None else e for x, e in zip(r[1:], planned)), (where, r))
        qf.assert_same_rows(self, got, want, where or 'sent')

    def check_filters(self):
        pred_cols = [col(n) for n in NAMES]
        for sql, pred in FILTERS:
            with self.subTest('filter', where=sql):
                self.assert_sent(qf.filtered_send_plan(OID, pred_cols, pred, SENT, VB_SIZE, TILE_ROWS), f'WHERE {sql}')

    def check_sent(self):
        """Every row sent through a DRAM relation (on several nodes, gathered on node 1)."""
        for gran in (pi.GRAN_REL, pi.GRAN_CHUNK):
            with self.subTest('sent', gran=gran):
                self.assert_sent(qf.gathered_send_plan(OID, SENT, len(self.cluster), gran, VB_SIZE, TILE_ROWS))

    def check(self, count, cores=None):
        self.start_nodes(count, cores=cores)
        self.check_projections()
        self.check_filters()
        self.check_sent()

    def test_a_value_the_planned_form_cannot_hold_ends_the_query_with_an_error(self):
        """The rows of a filter on id sent with the decimal column: the host reads it at the
        planned exponent and width, which do not hold one of its values."""
        self.start_nodes(1)
        pred_cols = [col(n) for n in NAMES]
        for what, (oid, _) in UNFIT.items():
            name = what.split(':')[0]
            with self.subTest(what):
                send = [pi.ResultCol(COLID['id'], 32), pi.ResultCol(COLID[name], 64, True, enc=penc(name))]
                plan = qf.filtered_send_plan(oid, pred_cols, cmp(pi.OPT_GE, col('id'), ev.k_int(0)), send, VB_SIZE,
                                             TILE_ROWS)
                end, _ = self.send_plan(plan)
                self.assertEqual(end.kind, pi.QD_END_QUERY)
                self.assertTrue(end.oid & pi.STATUS_ERROR, (end.oid, self.node.tail()))
                self.assertRunning(self.node)

    def test_one_node_one_core(self):
        self.check(1, cores=1)

    def test_one_node(self):
        self.check(1)

    def test_three_nodes(self):
        self.check(3)


# DECIMAL(60,4), past the 38 digits of DuckDB: planned in 32 bytes, its chunks of 8, 16 and 32
# bytes at other exponents holding values of up to 60 digits; Python's decimal is the reference.
Y = ('DECIMAL(60,4)', 32, -4, 10**60 - 1, [(-6, 32), (-4, 32), (-2, 32), (0, 32), (-4, 16), (-3, 8), (-10, 32)])
Y_OID = 5346


def make_wide_rows():
    rng = random.Random(5346)
    rows = []
    for c in range(2 * len(Y[4])):
        vals = chunk_values(rng, Y, Y[4][c % len(Y[4])])
        rows += [(c % 2, len(rows) + i, v) for i, v in enumerate(vals)]
    return rows


WIDE_ROWS = make_wide_rows()


class WideDecimalExponentsTest(qf.QueryCase):
    """A DECIMAL(60,4) column whose chunks come at other exponents: every value is read at the
    planned -4 in 32 bytes, up to its 60 digits, in a projection, a filter and rows sent through
    a DRAM relation."""
    CORES = 2
    FIRST_QID = 9600

    @classmethod
    def tables(cls):
        return [qf.Table(None, Y_OID, [hc.IntegerColumn(4), hc.IntegerColumn(4), DecimalInChunkForm()], None,
                         WIDE_ROWS, split=qf.by_partition(lambda r: r[0], {1: [[0, 1]], 3: [[0], [1], []]}),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def check(self, count):
        self.start_nodes(count)
        idc, y = ECol(2, Enc('int', 4)), ECol(3, dsb(32, -4))
        cols = [ECol(1, Enc('int', 4)), idc, y]
        one = D(1)
        plus = node(pi.OPT_ADD, y, ev.k_wide('1', 32, 0), enc=dsb(32, -4))
        cases = [('y, y + 1', qf.expression_plan(Y_OID, cols, [idc, y, plus], VB_SIZE, TILE_ROWS),
                  [(i, v, None if v is None else v + one) for _, i, v in WIDE_ROWS])]
        bound = D('-123456789012345678901234567890123456789012.5')
        sent = [pi.ResultCol(2, 32), pi.ResultCol(3, 256, True, enc=dsb(32, -4))]
        cases.append(('y > bound', qf.filtered_send_plan(Y_OID, cols, cmp(pi.OPT_GT, y, ev.k_wide(bound, 32, -1)), sent,
                                                         VB_SIZE, TILE_ROWS),
                      [(i, v) for _, i, v in WIDE_ROWS if v is not None and v > bound]))
        cases.append(('sent', qf.gathered_send_plan(Y_OID, sent, count, pi.GRAN_CHUNK, VB_SIZE, TILE_ROWS),
                      [(i, v) for _, i, v in WIDE_ROWS]))
        for what, plan, want in cases:
            with self.subTest(what):
                self.assertGreater(len(want), 10)
                got = self.run_plan(plan)
                for r in got:
                    self.assertTrue(all(x is None or x.as_tuple().exponent == -4 for x in r[1:]), r)
                qf.assert_same_rows(self, got, want, what)

    def test_one_node(self):
        self.check(1)

    def test_three_nodes(self):
        self.check(3)


def qf_operands(tree):
    """The names of the columns the divisor (second operand) of a division reads."""
    divisor = tree.args[1]
    return [n for n in NAMES if isinstance(divisor, ECol) and divisor.colid == COLID[n]]


if __name__ == '__main__':
    unittest.main()
