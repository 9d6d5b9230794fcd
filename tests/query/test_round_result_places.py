"""ROUND and TRUNCATE of decimals into a decimal result of another exponent than the places',
on a node of one core and one of four.

The kernels leave the rounded value at the places' exponent; a result at another exponent takes
it at its own. Before, the stored number went over as it was: ROUND(-2.59, 0) into a
DECIMAL(10,1) gave -0.3 and ROUND(-2.59, 1) into a DECIMAL(10,2) -0.26, each with status OK. A
result of fewer places than ROUND or TRUNCATE gives would have the value cut once more (ROUND(2.46,
2) into one place gave 2.4), and is refused with a log line. The table holds decimals f at exponent -2 and g at exponent -3, NULL
in some rows; the answers are checked in Python's decimal.
"""

import decimal
import random
import unittest

import expr_values as ev
import host_client as hc
import plan_image as pi
import query_fixture as qf
from plan_image import Enc, ECol, ENode

OID = 5719
ROWS = 600
VB_SIZE = 8192
SPECS = [
    ('id', hc.IntegerColumn(4), Enc('int', 4)),
    ('f', hc.DecimalColumn(8, exp=-2), Enc('dsb', 8, exp=-2, nulls=True)),
    ('g', hc.DecimalColumn(8, exp=-3), Enc('dsb', 8, exp=-3, nulls=True)),
]
COL = {name: ECol(i + 1, enc) for i, (name, _, enc) in enumerate(SPECS)}


def make_rows():
    rng = random.Random(5719)
    return [{'id': i, 'f': None if rng.random() < 0.1 else ev.D(rng.randrange(-99999, 99999)) / 100,
             'g': None if rng.random() < 0.1 else ev.D(rng.randrange(-999999, 999999)) / 1000} for i in range(ROWS)]


def dec(exp):
    return Enc('dsb', 8, exp=exp, nulls=True)


def model(name, places, exp, rounding):
    def f(row):
        v = row[name]
        if v is None:
            return None
        return v.quantize(ev.D(1).scaleb(-places), rounding=rounding).quantize(ev.D(1).scaleb(exp))
    return f


UP, DOWN = decimal.ROUND_HALF_UP, decimal.ROUND_DOWN
# (what, operation, column, places, result exponent, rounding)
ANSWERED = [
    ('ROUND to 0 places into exponent -1', pi.OPT_RO, 'f', 0, -1, UP),
    ('ROUND to 1 place into exponent -2', pi.OPT_RO, 'f', 1, -2, UP),
    ('ROUND to 1 place into exponent -1', pi.OPT_RO, 'g', 1, -1, UP),
    ('ROUND to 2 places into exponent -3', pi.OPT_RO, 'g', 2, -3, UP),
    ('ROUND to 3 places of a 2-place decimal into exponent -4', pi.OPT_RO, 'f', 3, -4, UP),
    ('ROUND to -1 places into exponent -1', pi.OPT_RO, 'f', -1, -1, UP),
    ('TRUNCATE to 0 places into exponent -2', pi.OPT_TR, 'f', 0, -2, DOWN),
    ('TRUNCATE to 1 place into exponent -3', pi.OPT_TR, 'g', 1, -3, DOWN),
]
# (what, operation, column, places, result exponent): refused.
REFUSED = [
    ('ROUND to 2 places into exponent -1', pi.OPT_RO, 'g', 2, -1),
    ('ROUND to 2 places of a 2-place decimal into exponent 0', pi.OPT_RO, 'f', 2, 0),
    ('TRUNCATE to 2 places into exponent -1', pi.OPT_TR, 'g', 2, -1),
]


class RoundResultPlacesTest(qf.RefusableCase):
    FIRST_QID = 9995

    @classmethod
    def tables(cls):
        rows = [tuple(r[name] for name, _, _ in SPECS) for r in make_rows()]
        return [qf.Table(None, OID, [c for _, c, _ in SPECS], [], rows, split=qf.in_runs(ROWS // 2),
                         rows_per_chunk=100, vb_size=VB_SIZE)]

    def plan(self, op, name, places, exp):
        tree = ENode(op, [COL[name], ev.k_places(places)], dec(exp))
        return qf.expression_plan(OID, [COL[n] for n, _, _ in SPECS], [COL['id'], tree], VB_SIZE, 64)

    def check(self):
        rows = make_rows()
        for what, op, name, places, exp, rounding in ANSWERED:
            with self.subTest(what):
                got = sorted(self.rows_of(self.plan(op, name, places, exp)))
                want = [(r['id'], model(name, places, exp, rounding)(r)) for r in rows]
                self.assertEqual([(i, None if v is None else (v, v.as_tuple().exponent)) for i, v in got],
                                 [(i, None if v is None else (v, v.as_tuple().exponent)) for i, v in want])
        for what, op, name, places, exp in REFUSED:
            with self.subTest(what):
                self.assert_refused_for(self.plan(op, name, places, exp), 'fewer places than ROUND or TRUNCATE gives')

    def test_one_node_one_core(self):
        self.start_nodes(1, cores=1)
        self.check()

    def test_one_node(self):
        self.start_nodes(1)
        self.check()


if __name__ == '__main__':
    unittest.main()
