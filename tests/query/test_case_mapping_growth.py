"""UPPER and LOWER under the Unicode 9.0.0 and 5.2.0 case tables, whose mappings lengthen some
characters while their collations declare no growth, checked against Python's simple case
mappings.

utf8mb4_0900_ai_ci, utf8mb4_0900_bin and utf8mb4_unicode_520_ci map U+0250 (two bytes) up to
U+2C6F (three) and U+023A down to U+2C65; a value of such characters becomes longer than itself.
Mapped in the value's own bytes, the longer character has no room: before, UPPER('aɐb') answered
'A' and UPPER('ɐb') 'ɐb' with status OK. Every row must be the whole mapped text. The table holds
them beside text that shortens (U+2C65 up to U+023A) or keeps its length, NULLs, in chunks of
1-, 2-, 4- and 8-byte length entries, read on one node of 2 worker cores in tiles of 16 rows. A
mapped text too long for the result column is refused (the query is answered out of range),
never cut.
"""

import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf
import expr_values as ev

OID = 5431
PER_CHUNK = 20
TILE_ROWS = 16
VB_SIZE = 8192
MAXW = 12
OUTW = 24
COLLATIONS = [('utf8mb4_0900_ai_ci', ev.CHARSET_UTF8MB4_0900_AI_CI), ('utf8mb4_0900_bin', ev.CHARSET_UTF8MB4_0900_BIN),
              ('utf8mb4_unicode_520_ci', 246)]
# Characters whose simple case mapping takes another number of UTF-8 bytes, in both tables.
WORDS = ['aɐb', 'ɐb', 'aɐ', 'ɐ', 'Ⱥab', 'aȺb', 'abȺ', 'aȿb', 'ɀ', 'ⱥb', 'Ɐb', 'ɑɒ', 'ɫ', 'ɽx',
         'abc', 'ABC', '', ' ', 'été', 'ɐ' * 4, 'Ⱥ' * 4, 'xɐyȺz']


class ChunkForms:
    """Length entries of 1, 2, 4 and 8 bytes chunk by chunk, NULLs flagged where present."""

    def __init__(self, charset):
        self.n, self.charset = 0, charset

    def vector(self, values, vb_size):
        n = self.n
        self.n += 1
        return hc.VarcharColumn(MAXW, nullable=None in values, lawidth=(1, 2, 4, 8)[n % 4],
                                charset_id=self.charset).vector(values, vb_size)


def simple_case(text, upper):
    """Each character through its one-character case mapping (a full mapping, as of ß, is none)."""
    out = []
    for c in text:
        m = c.upper() if upper else c.lower()
        out.append(m if len(m) == 1 else c)
    return ''.join(out)


def make_rows():
    rows = []
    for i in range(8 * PER_CHUNK):
        null = (i // PER_CHUNK) % 3 == 1 and i % 4 == 0
        rows.append((i,) + (None if null else WORDS[i % len(WORDS)],) * len(COLLATIONS))
    return rows


ROWS = make_rows()


def column(k, charset):
    return ECol(2 + k, Enc('var', maxw=MAXW, nulls=True, charset=charset))


COLS = [ECol(1, Enc('int', 4))] + [column(k, cs) for k, (_, cs) in enumerate(COLLATIONS)]


class CaseMappingGrowthTest(qf.QueryCase):
    CORES = 2
    FIRST_QID = 9900

    @classmethod
    def tables(cls):
        cols = [hc.IntegerColumn(4)] + [ChunkForms(cs) for _, cs in COLLATIONS]
        return [qf.Table(None, OID, cols, None, ROWS, rows_per_chunk=PER_CHUNK, vb_size=VB_SIZE)]

    def test_mapped_text_is_whole(self):
        self.start_nodes(1)
        for k, (name, cs) in enumerate(COLLATIONS):
            for op, upper in ((ev.OPT_UPPER, True), (ev.OPT_LOWER, False)):
                with self.subTest(collation=name, upper=upper):
                    tree = ENode(op, [COLS[1 + k]], Enc('var', maxw=OUTW, nulls=True, charset=cs))
                    rows = self.run_plan(qf.expression_plan(OID, COLS, [COLS[0], tree], VB_SIZE, TILE_ROWS))
                    got = sorted((r[0], None if r[1] is None else r[1].decode()) for r in rows)
                    want = [(r[0], None if r[1 + k] is None else simple_case(r[1 + k], upper)) for r in ROWS]
                    self.assertEqual(got, want)

    def test_mapped_text_longer_than_the_result_is_refused(self):
        # U+0250 four times is 8 bytes, upper-cased 12: a result of 10 bytes cannot hold it.
        self.start_nodes(1)
        k, cs = 0, COLLATIONS[0][1]
        tree = ENode(ev.OPT_UPPER, [COLS[1 + k]], Enc('var', maxw=10, nulls=True, charset=cs))
        end, packets = self.send_plan(qf.expression_plan(OID, COLS, [COLS[0], tree], VB_SIZE, TILE_ROWS))
        self.assertEqual(end.kind, pi.QD_END_QUERY)
        self.assertTrue(end.oid & pi.STATUS_OUT_OF_RANGE, self.node.tail())
        for r in (r for pk in packets for r in pk.rows):
            if r[1] is not None:
                source = ROWS[r[0]][1 + k]
                self.assertEqual(r[1].decode(), simple_case(source, True), source)


if __name__ == '__main__':
    unittest.main()
