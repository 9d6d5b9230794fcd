"""String comparisons and searches of the expression operator under the collation the plan names
for a column, when the column's chunks name another.

The plan reads s as utf8mb4_general_ci (45: ASCII case folded, trailing spaces do not count).
Each table holds the same rows in chunks of 40; the chunks' headers name 45, or utf8mb4_bin
(46: exact) in every chunk, or 46 in the second chunk alone (the one that begins with MARK).
A chunk compared under 46 would answer x = 'ABC' with 0 for 'abc': the node must either compare
under the plan's collation or end the query with ERROR and a line, never answer OK under the
chunk's. Chunks that name the plan's collation are answered, as variable-length and as padded
strings; the answers are checked against a Python model of general_ci over ASCII.
"""

import random
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, EConst, ENode
import expr_values as ev
import query_fixture as qf

WAIT = 60.0
MAXW = 12
ROWS, PER_CHUNK = 100, 40
GENERAL_CI, UTF8MB4_BIN = 45, 46
MARK = 'mark'
SPELLINGS = ['abc', 'ABC', 'Abc ', 'aBc  ', 'abcd', 'xbz', 'XBZ', 'b', 'B ', '', ' ', 'zzz', None]
I4 = Enc('int', 4, nulls=True)
I8 = Enc('int', 8, nulls=True)
BV = Enc('bv', nulls=True)
RESULT_REL = 790


def general_ci(t):
    return t.rstrip(' ').lower()


class ByChunk:
    """A string loader column whose chunks name collation `first`, except a chunk that holds
    MARK, which names `marked`; make(charset) is the column of one chunk."""

    def __init__(self, make, first, marked):
        self.make, self.first, self.marked = make, first, marked

    def vector(self, values, vb_size):
        return self.make(self.marked if MARK in values else self.first).vector(values, vb_size)


def varchar(cs):
    return hc.VarcharColumn(MAXW, nullable=True, charset_id=cs)


def padded(cs):
    return hc.PaddedColumn(MAXW, nullable=True, charset_id=cs)


# oid: (what, loader column of one chunk, padded, first chunks' collation, the marked chunk's)
TABLES = {
    5101: ('VARCHAR, every chunk general_ci', varchar, False, GENERAL_CI, GENERAL_CI),
    5102: ('CHAR, every chunk general_ci', padded, True, GENERAL_CI, GENERAL_CI),
    5103: ('VARCHAR, every chunk utf8mb4_bin', varchar, False, UTF8MB4_BIN, UTF8MB4_BIN),
    5104: ('VARCHAR, the second chunk alone utf8mb4_bin', varchar, False, GENERAL_CI, UTF8MB4_BIN),
    5105: ('CHAR, every chunk utf8mb4_bin', padded, True, UTF8MB4_BIN, UTF8MB4_BIN),
    5106: ('CHAR, the second chunk alone utf8mb4_bin', padded, True, GENERAL_CI, UTF8MB4_BIN),
}


def make_rows():
    rng = random.Random(46)
    texts = [SPELLINGS[i % len(SPELLINGS)] if i < 2 * len(SPELLINGS) else rng.choice(SPELLINGS)
             for i in range(ROWS)]
    texts[PER_CHUNK] = MARK     # the second chunk's first row
    return [(i, t) for i, t in enumerate(texts)]


def string_enc(is_padded):
    if is_padded:
        return Enc('pvar', maxw=MAXW, nulls=True)
    return Enc('var', maxw=MAXW, nulls=True, charset=GENERAL_CI)


def text(value, is_padded):
    """A string constant; a padded one as its slot, its 2-byte length first."""
    raw = value.encode()
    enc = Enc('pvar' if is_padded else 'var', maxw=len(raw), nulls=False, charset=GENERAL_CI)
    return EConst(len(raw).to_bytes(pi.PVAR_LENGTH_BYTES, 'little') + raw if is_padded else raw, enc)


def as_int(pred):
    return ENode(pi.OPT_CASE, [pred, ev.k_int(1), ev.k_int(0)], I4)


def cases(is_padded):
    """(what, tree, model of a non-NULL text, the model's value for NULL); a predicate's tree is a
    CASE of 1 and 0."""
    x = ECol(2, string_enc(is_padded))
    out = [("x = 'ABC'", as_int(ENode(pi.OPT_EQ, [x, text('ABC', is_padded)], BV)),
            lambda t: int(general_ci(t) == 'abc'), 0)]
    if not is_padded:
        out.append(("INSTR(x, 'B')", ENode(ev.OPT_INSTR, [x, text('B', False)], I8),
                    lambda t: t.lower().find('b') + 1, None))
    return out


class ExpressionCollationTest(qf.QueryCase):
    CORES = 2
    FIRST_QID = 5100

    @classmethod
    def tables(cls):
        rows = make_rows()
        return [qf.Table(None, oid, [hc.IntegerColumn(4), ByChunk(make, first, marked)], None, rows,
                         rows_per_chunk=PER_CHUNK)
                for oid, (_, make, _, first, marked) in TABLES.items()]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def projection(self, oid, tree, is_padded):
        return qf.expression_plan(oid, [ECol(1, Enc('int', 4)), ECol(2, string_enc(is_padded))],
                                  [ECol(1, Enc('int', 4)), tree], 8192, 64)

    def selection(self, oid, pred, is_padded):
        p = pi.ExprPlan()
        f = p.filter(oid, [ECol(1, Enc('int', 4)), ECol(2, string_enc(is_padded))], pred, out_relid=RESULT_REL)
        s = p.send_result([(oid, [pi.ResultCol(1, 32)])], vbsz=8192, tile_rows=64, gather_by=RESULT_REL)
        p.task([f, s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK)
        return p

    def test_strings_are_compared_under_the_plans_collation_or_the_query_is_refused(self):
        refusals = 0
        for oid, (name, _, is_padded, first, marked) in TABLES.items():
            rows = self.table(oid).rows
            for what, tree, model, for_null in cases(is_padded):
                want = {rid: for_null if t is None else model(t) for rid, t in rows}
                plans = [('projection', self.projection(oid, tree, is_padded), None)]
                if tree.op == pi.OPT_CASE:
                    plans.append(('filter', self.selection(oid, tree.args[0], is_padded),
                                  sorted(rid for rid, v in want.items() if v == 1)))
                for kind, plan, selected in plans:
                    with self.subTest(table=name, case=what, plan=kind):
                        end, packets = self.send_plan(plan)
                        self.assertEqual(end.kind, pi.QD_END_QUERY, self.node.tail())
                        if first != GENERAL_CI or marked != GENERAL_CI:
                            self.assertTrue(end.oid & pi.STATUS_ERROR,
                                            f'status {end.oid}: answered under the chunks\' collation')
                            refusals += 1
                            self.node.wait_log("differs from the plan's 45", WAIT, count=refusals)
                            continue
                        self.assertEqual(end.oid, pi.STATUS_OK, self.node.tail())
                        got = [tuple(r) for pk in packets for r in pk.rows]
                        if selected is not None:
                            self.assertEqual(sorted(r[0] for r in got), selected)
                        else:
                            self.assertEqual(dict(got), want)


if __name__ == '__main__':
    unittest.main()
