"""Exchange joins over three nodes whose payload is a VARCHAR of long and multi-byte values,
against DuckDB.

Both sides (id, k nullable, s) are split by k's hash and sent by partition between the nodes
(join_exchange_plans.py); the build side's s travels in the tiles and comes back projected. Each
node sends its chunks of s in a form of its own: length entries of 1 byte where every value is
shorter than 255 bytes, of 2, 4 or 8 bytes elsewhere, chosen by node and chunk, so that the tiles
a node receives come from chunks in forms it did not read itself. The values reach hundreds of
bytes, of characters of one to four UTF-8 bytes, beside empty strings and NULLs, so that a tile
of the exchange fills on few rows, and a value may be the one that no longer fits.

Beside it the exchanged group-by (SELECT k, sum(v), count(v) GROUP BY k) keyed on a VARCHAR
under the case-insensitive collation (PAD SPACE: 'Ab', 'aB ' and 'AB' are one key), its chunks'
length entries of 1, 2, 4 or 8 bytes by node and chunk: each spelling of a key must reach one
node and one group there, whichever node's chunk held it. Every query must end OK on every node
with DuckDB's rows, each string whole.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import join_exchange_plans as jx
import group_sums as gs

PROBE, BUILD = 5931, 5932
MAXV = 250
CHUNK = 40
CHARS = 'aZ09éßπЖ中文€😀𝄞'
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32, nullable=True), pi.ResultCol(3, 8 * (MAXV + 2), True, padded=True)]
# (value bytes, length bytes) of a chunk's slots, picked by the chunk's first id: so the nodes'
# chunks, dealt round them, differ from node to node as well as within one.
FORMS = ((MAXV, 2), (MAXV, 1), (MAXV, 8), (MAXV, 4))


class NodeForms:
    """s in padded slots of the form the chunk's first row picks."""

    def vector(self, values, vb_size):
        mw, lw = FORMS[(len(values[0] or '') + len(values)) % len(FORMS)]
        return hc.PaddedColumn(mw, nullable=None in values, length_width=lw).vector(values, vb_size)


def text(rng, limit):
    """A string of at most limit UTF-8 bytes."""
    out, size = [], rng.choice((0, 1, 5, 60, 200, 249, limit))
    while True:
        c = rng.choice(CHARS)
        if sum(map(len, (x.encode() for x in out))) + len(c.encode()) > size:
            return ''.join(out)
        out.append(c)


def rows(n, seed, id_base, keys):
    rng = random.Random(seed)
    return [(id_base + i, None if rng.random() < 0.05 else rng.randrange(keys),
             None if rng.random() < 0.05 else text(rng, MAXV if i % 3 else 80))
            for i in range(n)]


GROUP_OID = 5933
KEY_MAX = 120
GROUP_COLS = [pi.ResultCol(1, 8 * KEY_MAX, True, varlen=True), pi.ResultCol(2, 64, nullable=True)]


class LengthForms:
    """k with length entries of the width its chunk's first row picks."""

    def vector(self, values, vb_size):
        lw = (1, 2, 4, 8)[len(values[0] or '') % 4]
        return hc.VarcharColumn(KEY_MAX, nullable=None in values, lawidth=lw).vector(values, vb_size)


def group_rows(n, seed):
    rng = random.Random(seed)
    bases = ['', 'a', 'ab', 'abc', 'zz', 'key中文', 'm' * 30, 'hello world', 'q9', 'x' * 39, 'é' * 55, 'y' * 117, '😀' * 29]
    out = []
    for _ in range(n):
        word = rng.choice(bases) + rng.choice(('', str(rng.randrange(40))))
        word = ''.join(c.upper() if rng.random() < 0.5 else c for c in word)
        word += ' ' * rng.choice((0, 0, 1))
        out.append((None if rng.random() < 0.05 else word[:KEY_MAX],
                    None if rng.random() < 0.05 else rng.randrange(-10**12, 10**12)))
    return out


def fold(k):
    """A key as the collation weighs it: the keys' letters are ASCII ones and é, whose other
    spellings (e, E, accented ones) no key holds, and one character beyond the BMP."""
    return None if k is None else k.decode().rstrip(' ').upper()


class ExchangeLongStringsTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0
    FIRST_QID = 9900

    @classmethod
    def tables(cls):
        cols = [orc.Column('id', 'INTEGER'), orc.Column('k', 'INTEGER'), orc.Column('s', 'VARCHAR')]
        load = [hc.IntegerColumn(4), hc.IntegerColumn(4, nullable=True), NodeForms()]
        return [qf.Table(name, oid, load, cols, r, split=jx.split, rows_per_chunk=CHUNK)
                for name, oid, r in (('p', PROBE, rows(600, 91, 10**6, 60)), ('b', BUILD, rows(240, 92, 0, 60)))] + [
            qf.Table('g', GROUP_OID, [LengthForms(), hc.IntegerColumn(8, nullable=True)],
                     [orc.Column('k', 'VARCHAR'), orc.Column('v', 'BIGINT')], group_rows(3000, 93), split=jx.split,
                     rows_per_chunk=CHUNK)]

    def exchanged(self, count):
        self.start_nodes(count)
        got = self.run_plan(jx.exchange_join(count, probe_oid=PROBE, build_oid=BUILD, cols=COLS))
        got = [tuple(x.decode() if isinstance(x, bytes) else x for x in r) for r in got]
        want = self.ask('SELECT p.id, b.id, b.s FROM p JOIN b ON p.k = b.k', ['int', 'int', 'str'])
        self.assertGreater(len(want), 1000)
        qf.assert_same_rows(self, got, want, 'long strings')
        with self.subTest('exchanged group-by of a case-insensitive key', nodes=count):
            rows = self.run_plan(jx.exchanged_group_by(GROUP_OID, ndpu=count, cols=GROUP_COLS))
            tables = [fold(r[0]) for r in rows if len(r) == 3]
            self.assertEqual(len(tables), len(set(tables)), 'a key grouped twice')
            got = gs.add_up(rows, key=fold)
            want = self.ask("SELECT upper(rtrim(k, ' ')), sum(v), count(v) FROM g GROUP BY 1", ['str', 'int', 'int'])
            self.assertGreater(len(want), 100)
            self.assertEqual(sorted(got.items(), key=repr), sorted(((k, (s, n)) for k, s, n in want), key=repr))

    def test_one_node(self):
        self.exchanged(1)

    def test_three_nodes(self):
        self.exchanged(3)

if __name__ == '__main__':
    unittest.main()
