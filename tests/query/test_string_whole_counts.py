"""Positions, lengths and counts of the string functions given as decimals or as integers of
every width, on a node of one core and one of four: SUBSTR's position and length, RIGHT's
count and the LPAD and RPAD target.

The kernels take such an operand as the stored number, a count of characters. A decimal at
exponent 0 is such a count and is answered, as are integers of either sign and any width
(negative, huge, NULL). A decimal with a fraction or a positive exponent is not: SUBSTR from the
position 2.00 (stored 200 at exponent -2) gave the empty string, RIGHT(s, 2.0) the whole string
and LPAD to 5 at exponent 1 (50 characters) five, each with status OK. A plan rounds such a value
first, so the node refuses it at set-up with a log line, and goes on answering the plans beside it.

The table holds a string s whose chunks change their length width and NULL flag, an integer p
whose chunks change their width, and two decimals, c at exponent 0 and f at exponent -2, each
NULL in some rows; the answers are checked against Python models of the host's functions.
"""

import random
import unittest

import expr_values as ev
import host_client as hc
import query_fixture as qf
from expr_values import k_dsb, k_int, k_str
from plan_image import Enc, ECol, ENode

OID = 5718
ROWS = 600
ROWS_PER_CHUNK = 100
VB_SIZE = 8192
TILE_ROWS = 64
MAXW = 16
RES = Enc('var', maxw=128, nulls=True)


class StringForms:
    """Strings whose chunks take 1, 2, 4 and 8-byte lengths in turn."""

    def __init__(self):
        self.n = 0

    def vector(self, values, vb_size):
        self.n += 1
        return hc.VarcharColumn(MAXW, nullable=None in values, lawidth=(1, 2, 4, 8)[self.n % 4]).vector(values,
                                                                                                     vb_size)


class IntegerForms:
    """Integers whose chunks take 1, 2, 4 and 8 bytes in turn."""

    def __init__(self):
        self.n = 0

    def vector(self, values, vb_size):
        self.n += 1
        return hc.IntegerColumn((8, 1, 4, 2)[self.n % 4], nullable=True).vector(values, vb_size)


SPECS = [
    ('id', hc.IntegerColumn(4), Enc('int', 4)),
    ('s', StringForms(), Enc('var', maxw=MAXW, nulls=True)),
    ('p', IntegerForms(), Enc('int', 8, nulls=True)),
    ('c', hc.DecimalColumn(8, exp=0), Enc('dsb', 8, exp=0, nulls=True)),
    ('f', hc.DecimalColumn(8, exp=-2), Enc('dsb', 8, exp=-2, nulls=True)),
]
COL = {name: ECol(i + 1, enc) for i, (name, _, enc) in enumerate(SPECS)}


def make_rows():
    rng = random.Random(5718)
    rows = []
    for i in range(ROWS):
        row = {'id': i, 's': ''.join(rng.choice('abcdefgh') for _ in range(rng.randrange(MAXW + 1))),
               'p': rng.randrange(-20, 20), 'c': rng.randrange(-20, 20),
               'f': ev.D(rng.randrange(-2000, 2000)) / 100}
        # The first chunk of s has no NULL rows, so that its chunks change their NULL flag.
        for name in ('s', 'p', 'c', 'f'):
            if rng.random() < 0.1 and (name != 's' or i >= ROWS_PER_CHUNK):
                row[name] = None
        rows.append(row)
    return rows


def stored(row):
    return tuple(row[name] for name, _, _ in SPECS)


def right(s, n):
    return s[len(s) - min(n, len(s)):] if n > 0 else ''


def pad(s, n, filler, left):
    """LPAD and RPAD: NULL below 0 or where there is no filler to pad with; cut to n."""
    if n < 0 or (len(s) < n and filler == ''):
        return None
    if len(s) >= n:
        return s[:n]
    fill = (filler * n)[:n - len(s)]
    return fill + s if left else s + fill


def on(*operands):
    """A model of a row over the named columns and constants (a constant as ('k', value)); NULL
    where any is NULL; strings as the node answers them, in bytes."""
    def wrap(f):
        def model(row):
            vals = [row[o] if isinstance(o, str) else o[1] for o in operands]
            if any(v is None for v in vals):
                return None
            got = f(*vals)
            return None if got is None else got.encode()
        return model
    return wrap


def k(v):
    return ('k', v)


def node(op, *operands):
    return ENode(op, list(operands), RES)


S, P, C, F = COL['s'], COL['p'], COL['c'], COL['f']
SUBSTR, RIGHT, LPAD, RPAD = ev.OPT_SUBSTR, ev.OPT_RIGHT, ev.OPT_LPAD, ev.OPT_RPAD

# (what, tree, model of a row): answered.
ANSWERED = [
    ('SUBSTR from an integer column of every width', node(SUBSTR, S, P), on('s', 'p')(ev.substr_model)),
    ('SUBSTR from a whole decimal column', node(SUBSTR, S, C), on('s', 'c')(ev.substr_model)),
    ('SUBSTR of a whole decimal column of characters', node(SUBSTR, S, k_int(2), C),
     on('s', k(2), 'c')(ev.substr_model)),
    ('SUBSTR from the whole decimal -3', node(SUBSTR, S, k_dsb(-3, 4, exp=0)), on('s', k(-3))(ev.substr_model)),
    ('SUBSTR from the 1-byte -2', node(SUBSTR, S, k_int(-2, 1)), on('s', k(-2))(ev.substr_model)),
    ('SUBSTR from the unsigned 1-byte 254', node(SUBSTR, S, k_int(254, 1, signed=False)),
     on('s', k(254))(ev.substr_model)),
    ('SUBSTR from the least 8-byte integer', node(SUBSTR, S, k_int(-2**63, 8)),
     on('s', k(-2**63))(ev.substr_model)),
    ('SUBSTR from 2^32 + 1', node(SUBSTR, S, k_int(2**32 + 1, 8)), on('s', k(2**32 + 1))(ev.substr_model)),
    ('SUBSTR of the unsigned 8-byte 2^64 - 1 characters', node(SUBSTR, S, k_int(2), k_int(2**64 - 1, 8, signed=False)),
     on('s', k(2), k(2**64 - 1))(ev.substr_model)),
    ('SUBSTR of NULL characters', node(SUBSTR, S, k_int(1), k_int(None)), lambda row: None),
    ('RIGHT of an integer column of every width', node(RIGHT, S, P), on('s', 'p')(right)),
    ('RIGHT of the unsigned 2-byte 3', node(RIGHT, S, k_int(3, 2, signed=False)), on('s', k(3))(right)),
    ('RIGHT of the unsigned 8-byte 2^63 + 5', node(RIGHT, S, k_int(2**63 + 5, 8, signed=False)),
     on('s', k(2**63 + 5))(right)),
    ('RIGHT of -1', node(RIGHT, S, k_int(-1, 8)), on('s', k(-1))(right)),
    ('LPAD to the whole decimal 20', node(LPAD, S, k_dsb(20, 8, exp=0), k_str('xy')),
     on('s', k(20))(lambda s, n: pad(s, n, 'xy', True))),
    ('RPAD to the unsigned 1-byte 5', node(RPAD, S, k_int(5, 1, signed=False), k_str('-')),
     on('s', k(5))(lambda s, n: pad(s, n, '-', False))),
    ('LPAD to -1', node(LPAD, S, k_int(-1, 2), k_str('x')), on('s', k(-1))(lambda s, n: pad(s, n, 'x', True))),
    ('RPAD to 0', node(RPAD, S, k_int(0, 8, signed=False), k_str('x')),
     on('s', k(0))(lambda s, n: pad(s, n, 'x', False))),
    ('LPAD to NULL', node(LPAD, S, k_int(None), k_str('x')), lambda row: None),
]
WHOLE = 'where the operation counts whole units'
# (what, tree): refused.
REFUSED = [
    ('SUBSTR from the constant 2.00', node(SUBSTR, S, k_dsb(2, 8, exp=-2))),
    ('SUBSTR from a decimal column with a fraction', node(SUBSTR, S, F)),
    ('SUBSTR of the 3.0 characters', node(SUBSTR, S, k_int(1), k_dsb(3, 8, exp=-1))),
    ('SUBSTR of a decimal column of characters with a fraction', node(SUBSTR, S, P, F)),
    ('RIGHT of the 4-byte 2.0', node(RIGHT, S, k_dsb(2, 4, exp=-1))),
    ('LPAD to 50 at exponent 1', node(LPAD, S, k_dsb(50, 8, exp=1), k_str('x'))),
    ('RPAD to 0.5', node(RPAD, S, k_dsb(ev.D('0.5'), 8, exp=-1), k_str('x'))),
]


class StringWholeCountsTest(qf.RefusableCase):
    FIRST_QID = 9990

    @classmethod
    def tables(cls):
        rows = [stored(r) for r in make_rows()]
        return [qf.Table(None, OID, [c for _, c, _ in SPECS], [], rows, split=qf.in_runs(ROWS // 2),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def plan(self, tree):
        return qf.expression_plan(OID, [COL[name] for name, _, _ in SPECS], [COL['id'], tree], VB_SIZE, TILE_ROWS)

    def check_answered(self, rows):
        for what, tree, model in ANSWERED:
            with self.subTest(what):
                got = sorted(self.rows_of(self.plan(tree)))
                self.assertEqual(got, [(r['id'], model(r)) for r in rows])

    def check(self):
        rows = make_rows()
        self.check_answered(rows)
        for what, tree in REFUSED:
            with self.subTest(what):
                self.assert_refused_for(self.plan(tree), WHOLE)
        self.check_answered(rows)

    def test_one_node_one_core(self):
        self.start_nodes(1, cores=1)
        self.check()

    def test_one_node(self):
        self.start_nodes(1)
        self.check()


if __name__ == '__main__':
    unittest.main()
