"""ORDER BY ... LIMIT k and ORDER BY alone (k -1) through the top-k, per core then once, keyed on
values a host spells in more than one way.

Strings under the byte collations: utf8mb4_bin and latin1_bin compare as if the shorter string
were padded with spaces ('a' ties 'a ', and 'a' + TAB, NUL or 0x1F comes before 'a'), while
utf8mb4_0900_bin and binary compare the bytes alone ('a' before 'a ' and before 'a' + NUL).
Each table holds the words both as padded strings and with length entries of 1, 2, 4 and 8
bytes chunk by chunk, NULLs in every other chunk only. Keyed on either form with id after it,
ascending (NULLs first) and descending (NULLs last), the ids must come in the order of Python's
byte comparison under the collation's padding rule.

Decimals whose chunks come at the first exponent of a turn of 2, 0, 3, 1, -2 and -1 that spells
their values exactly (1000 as 10 x 10^2, 5E+4 as 5 x 10^4), in the narrowest width that holds
the significands, the plan reading them as DECIMAL(18,2): read by chunk, by partition and whole,
so that the kept rows outlive the chunk they came from, the ids must be DuckDB's and each key the
table's.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import functools
import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import topk_queries as tq

MAX, MIN = tq.MAX, tq.MIN
D = decimal.Decimal

# ---- strings under the byte collations ----

STR_OID = 7300
STR_ROWS, STR_CHUNK, MAXW = 400, 45, 8
WORDS = ['', ' ', '  ', 'a', 'a ', 'a  ', 'a\t', 'a\x00', 'a\x01', 'ab', 'a b', 'b', '\x7f', '\t', 'A', 'a\x1f']
# collation id: (codec, whether trailing spaces are padding)
COLLATIONS = {46: ('utf-8', True), 47: ('latin-1', True), 309: ('utf-8', False), 63: ('latin-1', False)}


def string_rows(seed):
    """(id, padded key, variable-length key), shuffled; NULLs in odd chunks only."""
    rng = random.Random(seed)
    rows = []
    for i in range(STR_ROWS):
        nulls = i // STR_CHUNK % 2 == 1
        rows.append((i,) + tuple(None if nulls and rng.random() < 0.2 else rng.choice(WORDS) for _ in range(2)))
    rng.shuffle(rows)
    return rows


class Lengths:
    """Variable-length strings whose length entries take 1, 2, 4 and 8 bytes in turn by chunk."""

    def __init__(self, collation):
        self.collation, self.chunks = collation, 0

    def vector(self, values, vb_size):
        width = (1, 2, 4, 8)[self.chunks % 4]
        self.chunks += 1
        return hc.VarcharColumn(MAXW, nullable=None in values, lawidth=width,
                                charset_id=self.collation).vector(values, vb_size)


def string_cols(collation):
    padded = Enc('pvar', maxw=MAXW, nulls=True, charset=collation)
    var = Enc('var', maxw=MAXW, nulls=True, charset=collation)
    return [pi.ResultCol(1, 32), pi.ResultCol(2, padded.bits(), True, padded=True, enc=padded),
            pi.ResultCol(3, var.bits(), True, varlen=True, enc=var)]


def collation_key(collation):
    codec, pads = COLLATIONS[collation]

    def cmp(a, b):
        x, y = a.encode(codec), b.encode(codec)
        if pads:
            n = max(len(x), len(y))
            x, y = x.ljust(n, b' '), y.ljust(n, b' ')
        return (x > y) - (x < y)
    return functools.cmp_to_key(cmp)


def string_order(rows, col, direction, collation):
    """The ids ordered by column col (NULLs first ascending, last descending), then id."""
    key = collation_key(collation)
    nulls = sorted(r[0] for r in rows if r[col] is None)
    present = sorted((r for r in rows if r[col] is not None), key=lambda r: r[0])
    present.sort(key=lambda r: key(r[col]), reverse=direction == MAX)
    ids = [r[0] for r in present]
    return nulls + ids if direction == MIN else ids + nulls


# ---- decimals at positive exponents ----

DEC_OID = 7350
DEC_ROWS, DEC_CHUNK = 600, 40
DECIMALS = [D('1000'), D('-2000'), D('300'), D('5E+4'), D('0'), D('12.5'), D('-0.01'), D('999999000'),
            D('-7E+5'), D('40'), D('1.00')]
DEC_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, True, enc=Enc('dsb', 8, exp=-2, nulls=True))]
INTER = 777


def decimal_rows():
    """(id, d), shuffled; every third chunk holds hundreds alone (positive exponents), odd chunks
    NULLs."""
    rng = random.Random(4)
    rows = []
    for i in range(DEC_ROWS):
        chunk = i // DEC_CHUNK
        pool = [v for v in DECIMALS if chunk % 3 != 0 or v == v.quantize(D('1E+2'))]
        rows.append((i, None if chunk % 2 and rng.random() < 0.2 else rng.choice(pool)))
    rng.shuffle(rows)
    return rows


def read_then_once(keys, k, gran):
    """A top-k per core of the decimal table read by gran into INTER, then one over INTER."""
    p = pi.ScanPlan()
    final = p.top_k((INTER, qf.renumbered(DEC_COLS)), keys, k, is_base=0, tile_rows=64)
    per_core = p.top_k((DEC_OID, DEC_COLS), keys, k, out_relid=INTER, out_strg=pi.STRG_DRAM, merge=0, tile_rows=64)
    p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([per_core], gran=gran, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


class Base:
    WAIT = 60.0

    @classmethod
    def tables(cls):
        tables = [qf.Table(None, STR_OID + n, [hc.IntegerColumn(4),
                                               qf.PerChunk(lambda nl, c=c: hc.PaddedColumn(MAXW, nullable=nl, charset_id=c)),
                                               Lengths(c)], [], string_rows(c), rows_per_chunk=STR_CHUNK)
                  for n, c in enumerate(COLLATIONS)]
        tables.append(qf.Table('o', DEC_OID, [hc.IntegerColumn(4), qf.ExactDecimals([2, 0, 3, 1, -2, -1], widths=(1, 2, 4, 8))],
                               [orc.Column('id', 'INTEGER'), orc.Column('d', 'DECIMAL(18,2)')], decimal_rows(),
                               rows_per_chunk=DEC_CHUNK))
        return tables

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def test_strings_under_byte_collations(self):
        for n, collation in enumerate(COLLATIONS):
            rows = string_rows(collation)
            for col, form in ((1, 'padded'), (2, 'length entries')):
                for d in (MIN, MAX):
                    want = string_order(rows, col, d, collation)
                    for k in (1, 10, 44, 45, 46, 200, STR_ROWS, -1):
                        with self.subTest(collation=collation, form=form, direction=d, k=k):
                            plan = tq.plan(STR_OID + n, string_cols(collation), [(col, d), (0, MIN)], k)
                            got = [r[0] for r in self.run_plan(plan)]
                            self.assertEqual(got, want[:k] if k > 0 else want)

    def test_decimals_at_positive_exponents(self):
        stored = dict(decimal_rows())
        for gran in (pi.GRAN_CHUNK, pi.GRAN_PART, pi.GRAN_REL):
            for keys, order in (([(1, MIN), (0, MIN)], 'd NULLS FIRST, id'),
                                ([(1, MAX), (0, MAX)], 'd DESC NULLS LAST, id DESC')):
                want = [r[0] for r in self.ask(f'SELECT id FROM o ORDER BY {order}')]
                for k in (1, 39, 40, 41, 200, DEC_ROWS, -1):
                    with self.subTest(gran=gran, order=order, k=k):
                        got = [tuple(r) for r in self.run_plan(read_then_once(keys, k, gran))]
                        self.assertEqual([r[0] for r in got], want[:k] if k > 0 else want)
                        for rid, d in got:
                            self.assertEqual(None if d is None else D(d), stored[rid], rid)


class OneCore(Base, qf.QueryCase):
    CORES = 1


class FourCores(Base, qf.QueryCase):
    CORES = 4


del Base

if __name__ == '__main__':
    unittest.main()
