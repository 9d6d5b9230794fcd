"""ORDER BY ... LIMIT through the top-k, per core then once, keyed on dictionary codes and strings
whose chunks differ in form and whose NULLs' bytes are arbitrary (key_forms.py).

The table o(id, c, p, q, r): c codes of 1, 2 or 4 bytes by chunk, a NULL's record holding a code
of other rows; p padded strings in other slots and prefixes, a NULL's slot holding a string's
bytes behind the all-ones length, under the binary collation, its strings lowercase letters
without trailing spaces, empty ones among them (they order alike in DuckDB); q and r one string
under the case-insensitive collation, q padded, r with length entries, spelt in either case with
trailing spaces or not, so that spellings of one key tie. Keyed on each with id after it,
ascending (NULLs first) and descending (NULLs last), k cutting through runs of equal keys and
larger than the rows: c and p ordered as DuckDB orders them, q and r as Python's sort by the
collation's key."""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import topk_queries as tq
from key_forms import BINARY, GENERAL_CI, MAXS, Codes, Lengths, Padded

OID = 5951
CHUNK = 50
CODES = [1, 2, 3, 7, 100, 200, 254]
STRINGS = ['', 'a', 'ab', 'abc', 'b', 'hello', 'hello world', 'zz', 'abcdefghijkl']
# q's spellings: equal under its collation as their lowercase forms without trailing spaces.
SPELLINGS = ['', ' ', 'a', 'A', 'a ', 'ab', 'AB', 'Ab  ', 'b', 'B', 'hello', 'HELLO', 'Hello ', 'zz', 'ZZ']
PADDED = 8 * (MAXS + pi.PVAR_LENGTH_BYTES)
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32, True, enc=Enc('dict', 4, nulls=True, dictwt=hc.DICTWT_4_0)),
        pi.ResultCol(3, PADDED, True, padded=True, enc=Enc('pvar', maxw=MAXS, nulls=True, charset=BINARY)),
        pi.ResultCol(4, PADDED, True, padded=True),
        pi.ResultCol(5, 8 * MAXS, True, varlen=True, enc=Enc('var', maxw=MAXS, nulls=True, charset=GENERAL_CI))]
KINDS = ['int', 'int', 'str']


def make_rows():
    rng = random.Random(5951)
    rows = []
    for i in range(12 * CHUNK):
        c = None if i % CHUNK == 0 or rng.random() < 0.15 else rng.choice(CODES)
        s = None if i % CHUNK == 1 or rng.random() < 0.15 else rng.choice(STRINGS)
        q = None if i % CHUNK == 2 or rng.random() < 0.15 else rng.choice(SPELLINGS)
        rows.append((i, c, s, q, q))
    return rows


def text(x):
    return x.decode() if isinstance(x, (bytes, bytearray)) else x


def fold(s):
    return None if s is None else s.rstrip(' ').lower()


def ordered(rows, desc):
    """ORDER BY fold(q) DESC NULLS LAST, id (desc) or fold(q) ASC NULLS FIRST, id DESC."""
    present = [r for r in rows if r[3] is not None]
    nulls = [r for r in rows if r[3] is None]
    if desc:
        present.sort(key=lambda r: r[0])
        present.sort(key=lambda r: fold(r[3]), reverse=True)
        return present + sorted(nulls, key=lambda r: r[0])
    present.sort(key=lambda r: -r[0])
    present.sort(key=lambda r: fold(r[3]))
    return sorted(nulls, key=lambda r: -r[0]) + present


class TopKKeyFormsTest(qf.QueryCase):
    CORES = 2

    @classmethod
    def tables(cls):
        cols = [orc.Column('id', 'INTEGER'), orc.Column('c', 'INTEGER'), orc.Column('p', 'VARCHAR'),
                orc.Column('q', 'VARCHAR'), orc.Column('r', 'VARCHAR')]
        loaders = [hc.IntegerColumn(4), Codes(), Padded(BINARY), Padded(GENERAL_CI), Lengths(GENERAL_CI)]
        return [qf.Table('o', OID, loaders, cols, make_rows(), rows_per_chunk=CHUNK)]

    def test_ordered_by_each_key(self):
        self.start_nodes(1)
        n = len(self.table(OID).rows)
        for pos, name in ((1, 'c'), (2, 'p')):
            for keys, order in (([(pos, tq.MAX), (0, tq.MIN)], f'{name} DESC NULLS LAST, id'),
                                ([(pos, tq.MIN), (0, tq.MAX)], f'{name} ASC NULLS FIRST, id DESC')):
                for k in (7, 90, 0):
                    with self.subTest(order=order, k=k or 'all'):
                        got = [tuple(map(text, r))[:3] for r in self.run_plan(tq.plan(OID, COLS, keys, k))]
                        want = self.ask(f'SELECT id, c, p FROM o ORDER BY {order} LIMIT {k or n}', KINDS)
                        self.assertEqual(got, want)

    def test_ordered_by_a_case_insensitive_key(self):
        # Spellings of one key tie: id orders them, as Python's sort by the folded key does. q and
        # r hold the same strings, padded and with length entries.
        self.start_nodes(1)
        rows = self.table(OID).rows
        for pos in (3, 4):
            for desc in (True, False):
                keys = [(pos, tq.MAX), (0, tq.MIN)] if desc else [(pos, tq.MIN), (0, tq.MAX)]
                for k in (7, 90, 0):
                    with self.subTest(key='qr'[pos - 3], desc=desc, k=k or 'all'):
                        got = [tuple(map(text, r)) for r in self.run_plan(tq.plan(OID, COLS, keys, k))]
                        want = ordered(rows, desc)[:k or len(rows)]
                        self.assertEqual([(r[0], fold(r[pos])) for r in got], [(r[0], fold(r[3])) for r in want])

if __name__ == '__main__':
    unittest.main()
