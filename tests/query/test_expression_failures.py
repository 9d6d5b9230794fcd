"""Expression plans whose kernels cannot run, on one node that must go on serving: strings of a
collation the node does not know.

The table: a row id and two nullable strings (ASCII and two-byte characters); the first loaded
under utf8mb4_general_ci, the second under collation id 999, which the node does not know. The
plans are EXPR -> SENDRSLT of the row id and one computed string. A plan that names an unknown
collation is refused at set-up; a plan whose column data names one (the plan calls it
utf8mb4_general_ci) ends with ERROR at the first chunk, its collation not the plan's, and not one
row reaches the host. A valid LPAD answers right before and after them."""

import random
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, EConst, ENode
import query_fixture as qf
from expr_values import int_column, k_int, k_str, OPT_LPAD, OPT_UPPER

WAIT = 60.0
OID = 4411
PARTS = 2
ROWS_PER_PART = 700
ROWS_PER_CHUNK = 350
VB_SIZE = 8192
TILE_ROWS = 256
UNKNOWN = 999
POOL = ['', 'a', 'abc', 'abcdef', 'abcdefgh', 'caf\u00e9', '\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9', 'x y']

SPECS = [
    (1, int_column(4, True, False), Enc('int', 4)),
    (2, hc.VarcharColumn(16, nullable=True), Enc('var', maxw=16, nulls=True)),
    # Loaded under a collation the node does not know; the plans call it utf8mb4_general_ci.
    (3, hc.VarcharColumn(16, nullable=True, charset_id=UNKNOWN), Enc('var', maxw=16, nulls=True)),
]
ENC = {cid: enc for cid, _, enc in SPECS}
IN_COLS = [ECol(cid, enc) for cid, _, enc in SPECS]
RESULT = Enc('var', maxw=24, nulls=True)


def lpad6(s):
    """LPAD(s, 6, '*') on characters, as the node's UTF-8 bytes."""
    if s is None:
        return None
    return (s[:6] if len(s) >= 6 else '*' * (6 - len(s)) + s).encode()


def lpad(column, pad):
    return ENode(OPT_LPAD, [ECol(column, ENC[column]), k_int(6, 4), pad], RESULT)


class ExpressionFailureTest(qf.QueryCase):
    WAIT = WAIT
    FIRST_QID = 1100

    @classmethod
    def tables(cls):
        rng = random.Random(83)
        rows = [(i, *(None if rng.random() < 0.15 else rng.choice(POOL) for _ in SPECS[1:]))
                for i in range(PARTS * ROWS_PER_PART)]
        return [qf.Table(None, OID, [c for _, c, _ in SPECS], None, rows, split=qf.in_runs(ROWS_PER_PART),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)
        self.rows = self.table(OID).rows

    def run_node(self, node):
        """EXPR -> SENDRSLT of the row id and node's string: the END_QUERY answer and the rows."""
        end, packets = self.send_plan(qf.expression_plan(OID, IN_COLS, [ECol(1, ENC[1]), node], VB_SIZE, TILE_ROWS))
        return end, sorted((r for pk in packets for r in pk.rows), key=lambda r: r[0])

    def check_lpad_answers(self):
        end, rows = self.run_node(lpad(2, k_str('*')))
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(rows, [(r[0], lpad6(r[1])) for r in self.rows])

    def test_unknown_collations_are_refused_or_fail_without_rows_and_the_node_goes_on(self):
        self.check_lpad_answers()
        cases = [
            ('a pad constant of an unknown collation', lpad(2, EConst(b'*', Enc('var', maxw=1, charset=UNKNOWN))),
             f'operand 3 is a string of collation {UNKNOWN}, which the node does not know'),
            ('a result of an unknown collation',
             ENode(OPT_UPPER, [ECol(2, ENC[2])], Enc('var', maxw=24, nulls=True, charset=UNKNOWN)),
             f'is a string of collation {UNKNOWN}, which the node does not know'),
            ('LPAD of strings whose data names an unknown collation', lpad(3, k_str('*')),
             f'collation {UNKNOWN} differs from the plan\'s 45'),
            ('UPPER of strings whose data names an unknown collation',
             ENode(OPT_UPPER, [ECol(3, ENC[3])], RESULT), f'collation {UNKNOWN} differs from the plan\'s 45'),
        ]
        for name, node, reason in cases:
            with self.subTest(name):
                end, rows = self.run_node(node)
                self.assert_refused(end)
                self.assertEqual(rows, [], name)
                self.assertIn(reason, self.node.log())
                self.assertTrue(self.node.running, self.node.tail())
        self.check_lpad_answers()


if __name__ == '__main__':
    unittest.main()
