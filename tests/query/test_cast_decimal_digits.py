"""CAST(x AS DECIMAL(p, s)) of values that reach p digits only once rounded or scaled, on a node.

A DECIMAL(p, s) result holds at most p digits: the host reads it by the type's digits. A value
whose integer digits fit p - s but which rounds up to one digit more (9999.995 as DECIMAL(6,2),
9.996 as DECIMAL(3,2)), and a value stored with a positive exponent that scales up past p
(12 x 10^2 as DECIMAL(3,0)), become the type's largest value of their sign, as a value with too
many integer digits does. The table holds them beside the ordinary values either side, in narrow
and wide columns, cast into narrow and wide results; the answers are Python's decimal (rounding
half away from zero, then clamping).
"""

import decimal
import unittest

import host_client as hc
from plan_image import Enc, ECol, ENode
import query_fixture as qf
import expr_values as ev

OID = 4973
TILE_ROWS = 64
VB_SIZE = 8192
D = decimal.Decimal

# The values at three fraction digits: on and around the points where rounding adds a digit.
THOUSANDTHS = ['9999.995', '9999.994', '9999.999', '999.995', '10000.000', '99999.999',
               '9.996', '9.995', '9.994', '0.005', '0.004', '0.000', '1234.567', '5.555']
# Stored with exponent +2: 12 is 1200.
HUNDREDS = ['1200', '900', '99900', '100', '0', '100000']

# name, loader, plan encoding
COLUMNS = [
    ('id', hc.IntegerColumn(4, nullable=False), Enc('int', 4)),
    ('n3', hc.DecimalColumn(8, -3, nullable=False), Enc('dsb', 8, exp=-3)),
    ('w3', ev.wide_column(16, -3, False), Enc('dsb', 16, exp=-3)),
    ('x3', ev.wide_column(32, -3, False), Enc('dsb', 32, exp=-3)),
    ('h2', hc.DecimalColumn(4, 2, nullable=False), Enc('dsb', 4, exp=2)),
]
NAMES = [c[0] for c in COLUMNS]
COLID = {n: i + 1 for i, n in enumerate(NAMES)}


def ecol(name):
    return ECol(COLID[name], COLUMNS[COLID[name] - 1][2])


def make_rows():
    values = [D(v) * sign for v in THOUSANDTHS for sign in (1, -1)]
    hundreds = [D(v) * sign for v in HUNDREDS for sign in (1, -1)]
    rows = []
    for k, v in enumerate(values):
        rows.append((k, v, v, v, hundreds[k % len(hundreds)]))
    return rows


def cast(v, p, s):
    """CAST(v AS DECIMAL(p, s)): rounded half away from zero to s places, then a value of more
    than p digits becomes +-(10^p - 1) x 10^-s."""
    r = v.quantize(D(1).scaleb(-s), rounding=decimal.ROUND_HALF_UP)
    top = (D(10) ** p - 1).scaleb(-s)
    return top.copy_sign(v) if abs(r) > top else r


def dsb(width, s):
    return Enc('dsb', width, exp=-s)


# (column, p, s, result width): every input width into narrow and wide results.
CASTS = [
    ('n3', 6, 2, 4), ('n3', 6, 2, 8), ('n3', 3, 2, 2), ('n3', 4, 0, 2), ('n3', 6, 2, 16), ('n3', 3, 2, 32),
    ('w3', 6, 2, 4), ('w3', 3, 2, 2), ('w3', 6, 2, 16), ('w3', 4, 0, 32),
    ('x3', 6, 2, 8), ('x3', 3, 2, 16), ('x3', 6, 2, 32),
    ('h2', 3, 0, 2), ('h2', 4, 0, 2), ('h2', 5, 1, 4), ('h2', 3, 0, 16), ('h2', 4, 0, 32),
]


class CastDecimalDigitsTest(qf.QueryCase):
    CORES = 2
    FIRST_QID = 9730

    @classmethod
    def tables(cls):
        return [qf.Table(None, OID, [c[1] for c in COLUMNS], None, make_rows(), vb_size=VB_SIZE)]

    def test_a_result_never_holds_more_digits_than_its_type(self):
        self.start_nodes(1)
        rows = make_rows()
        for name, p, s, width in CASTS:
            what = f'CAST({name} AS DECIMAL({p},{s})) into {width} bytes'
            with self.subTest(what):
                tree = ENode(ev.OPT_CAST_DECIMAL, [ecol(name), ev.k_int(p + 1 + (s != 0), 8), ev.k_int(s, 8)],
                             dsb(width, s))
                plan = qf.expression_plan(OID, [ecol(n) for n in NAMES], [ecol('id'), tree], VB_SIZE, TILE_ROWS)
                want = sorted((r[0], cast(r[COLID[name] - 1], p, s)) for r in rows)
                self.assertEqual(sorted(self.run_plan(plan)), want, what)


if __name__ == '__main__':
    unittest.main()
