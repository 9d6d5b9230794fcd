"""CAST(x AS CHAR) of decimals stored with a positive exponent, on a node.

A host may plan a DECIMAL column at a positive exponent: 1200 stored as 12 at exponent +2. Its
text is the value's digits followed by the exponent's zeros ("1200", "-500"; a zero is "0"), as
for a DECIMAL(p, 0) column stored at exponent 0. The table holds such values in a 4-byte and a
16-byte column, NULL rows among them, each chunk flagging NULLs only when it holds one, beside
a column at exponent -3 whose texts keep their fraction digits. The casts run as columns, cut to
n characters and over a constant, on one node of 2 worker cores in tiles of 64 rows over chunks
of 100, and on three nodes; every query must end with status OK and the texts that Python's
decimal writes.
"""

import decimal
import random
import unittest

import host_client as hc
from plan_image import Enc, ECol, ENode
import query_fixture as qf
import expr_values as ev

OID = 4979
ROWS_PER_CHUNK = 100
TILE_ROWS = 64
VB_SIZE = 8192
D = decimal.Decimal
NULL_CHUNKS = (False, True, False, True)  # per chunk: whether it holds NULLs

# name, loader, plan encoding
COLUMNS = [
    ('id', hc.IntegerColumn(4), Enc('int', 4)),
    ('h', qf.PerChunk(lambda n: hc.DecimalColumn(4, 2, nullable=n)), Enc('dsb', 4, exp=2, nulls=True)),
    ('g', qf.PerChunk(lambda n: ev.wide_column(16, 3, n)), Enc('dsb', 16, exp=3, nulls=True)),
    ('m', qf.PerChunk(lambda n: hc.DecimalColumn(8, -3, nullable=n)), Enc('dsb', 8, exp=-3, nulls=True)),
]
NAMES = [c[0] for c in COLUMNS]
COLID = {n: i + 1 for i, n in enumerate(NAMES)}


def ecol(name):
    return ECol(COLID[name], COLUMNS[COLID[name] - 1][2])


def make_rows(seed=4979):
    rng = random.Random(seed)
    rows = []
    for c, nulls in enumerate(NULL_CHUNKS):
        for i in range(ROWS_PER_CHUNK):
            def value(sig, exp):
                if nulls and (i == 0 or rng.random() < 0.2):
                    return None
                return D(sig).scaleb(exp)
            edge = [0, 1, -1, 2**31 - 1, -2**31 + 1][i % 5]
            h = value(edge if i < 10 else rng.randint(-2**31 + 1, 2**31 - 1), 2)
            g = value([0, -7, 10**30 + 9, -(10**35 - 1)][i % 4] if i < 8 else rng.randint(-10**35, 10**35), 3)
            m = value(rng.randint(-10**15, 10**15), -3)
            rows.append((len(rows), h, g, m))
    return rows


def text(v):
    """The text of a decimal value: its digits and, below exponent 0, a point and its fraction
    digits; a positive exponent written out as zeros."""
    return None if v is None else format(v, 'f').encode()


def cast_text(arg, n, maxw):
    return ENode(ev.OPT_CAST_VARCHAR, [arg, ev.k_int(n, 8)], Enc('var', maxw=maxw, nulls=True,
                                                                charset=ev.CHARSET_UTF8MB4_CI))


def cut(n):
    return lambda t: t if t is None or n == 0 else t[:n]


# (what, tree, the column it reads or a constant value, the text's cut)
CASES = [
    ('4-byte decimal at exponent +2', cast_text(ecol('h'), 0, 13), 'h', cut(0)),
    ('16-byte decimal at exponent +3', cast_text(ecol('g'), 0, 40), 'g', cut(0)),
    ('decimal at exponent -3 beside them', cast_text(ecol('m'), 0, 21), 'm', cut(0)),
    ('4-byte decimal at exponent +2 cut to 4', cast_text(ecol('h'), 4, 4), 'h', cut(4)),
    ('constant 1200 stored as 12 at exponent +2', cast_text(ev.k_dsb('1200', 4, 2), 0, 6), D(1200), cut(0)),
]


class CastTextPositiveExponentsTest(qf.QueryCase):
    CORES = 2
    FIRST_QID = 9760

    @classmethod
    def tables(cls):
        rows = make_rows()
        half = len(rows) // 2
        split = lambda count, rs: ([[(0, rs[:half]), (1, rs[half:])]] if count == 1 else
                                   [[(0, rs[:half])], [(0, rs[half:])], []])
        return [qf.Table(None, OID, [c[1] for c in COLUMNS], None, rows, split=split,
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def check_texts(self):
        rows = make_rows()
        for what, tree, source, cut_to in CASES:
            with self.subTest(what):
                plan = qf.expression_plan(OID, [ecol(n) for n in NAMES], [ecol('id'), tree], VB_SIZE, TILE_ROWS)
                value = (lambda r: source) if isinstance(source, D) else (lambda r: r[COLID[source] - 1])
                want = sorted((r[0], cut_to(text(value(r)))) for r in rows)
                self.assertEqual(sorted(self.run_plan(plan)), want, what)

    def test_one_node(self):
        self.start_nodes(1)
        self.check_texts()

    def test_three_nodes(self):
        self.start_nodes(3)
        self.check_texts()


if __name__ == '__main__':
    unittest.main()
