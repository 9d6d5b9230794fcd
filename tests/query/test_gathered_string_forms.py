"""Strings sent on through a filter's bits, when the plan and the chunks disagree on their form.

The table gs holds a VARCHAR column s in chunks of 25 rows whose length entries are of 1 byte in
some chunks and 2 in others, with NULLs flagged in some chunks only. A send of id and s gathered
through the filter s IS NOT NULL must answer with s's values when the plan reads s as a string,
and must end with ERROR and a log line, never a crash, when the plan reads s as a fixed-width
value of 8 or 60 bytes: its gathered tile then has no length array and a value buffer sized for
fixed-width rows.
"""

import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf

OID = 5301
MAXW = 60
PER_CHUNK = 25
FILTERED = 791
WAIT = 30.0
REFUSAL = "chunk is variable-length"
WORDS = ['abc', 'é中😀', '', 'x' * 50, 'ABC  ', 'straße']


def make_rows():
    rows = []
    for i in range(100):
        chunk = i // PER_CHUNK
        null = chunk in (1, 3) and i % 4 == 0
        rows.append((i, None if null else WORDS[i % len(WORDS)] + str(i)))
    return rows


class ChunkForms:
    """Length entries of 1 byte in even chunks and 2 in odd ones; NULLs flagged where present."""

    def __init__(self):
        self.n = 0

    def vector(self, values, vb_size):
        lawidth = 1 + self.n % 2
        self.n += 1
        return hc.VarcharColumn(MAXW, nullable=None in values, lawidth=lawidth).vector(values, vb_size)


class GatheredStringFormsTest(qf.QueryCase):
    CORES = 2
    FIRST_QID = 5300

    @classmethod
    def tables(cls):
        return [qf.Table(None, OID, [hc.IntegerColumn(4), ChunkForms()], None, make_rows(),
                         rows_per_chunk=PER_CHUNK)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def gathered(self, result_col):
        s = ECol(2, Enc('var', maxw=MAXW, nulls=True))
        p = pi.ExprPlan()
        f = p.filter(OID, [ECol(1, Enc('int', 4)), s], ENode(pi.OPT_NOT_NULL, [s], Enc('bv')),
                     out_relid=FILTERED)
        out = p.send_result([(OID, [pi.ResultCol(1, 32), result_col])], vbsz=8192, tile_rows=64,
                            gather_by=FILTERED)
        p.task([f, out], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK)
        return p

    def test_strings_gathered_as_strings_answer(self):
        end, packets = self.send_plan(self.gathered(pi.ResultCol(2, 8 * MAXW, nullable=True, varlen=True)))
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        got = sorted((r[0], r[1].decode()) for pk in packets for r in pk.rows)
        self.assertEqual(got, [(i, v) for i, v in self.table(OID).rows if v is not None])

    def test_strings_gathered_as_fixed_width_values_are_refused(self):
        for bits in (64, 8 * MAXW):
            with self.subTest(bits=bits):
                before = self.node.count(REFUSAL)
                end, _ = self.send_plan(self.gathered(pi.ResultCol(2, bits, nullable=True)))
                self.assertEqual(end.kind, pi.QD_END_QUERY, self.node.tail())
                self.assertTrue(end.oid & pi.STATUS_ERROR, f'status {end.oid}')
                self.node.wait_log(REFUSAL, WAIT, count=before + 1)


if __name__ == '__main__':
    unittest.main()
