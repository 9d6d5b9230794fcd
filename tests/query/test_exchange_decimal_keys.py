"""Exchange joins and exchanged group-bys keyed on a DECIMAL(38,2) whose chunks come in 4, 8 or
16 bytes (base-10^9 limbs), each node's in other widths than its peers', against DuckDB.

A host sends each chunk of a decimal column in the narrowest width that holds its significands
and flags NULLs only in the chunks that hold one. The split by the key's hash reads each chunk
at its width and sends the rows on to the node of the key's partition: a key of a 4-byte chunk
must reach the node its equal of a 16-byte chunk reaches, meet it there and group with it. The
keys hold both signs, 0, the ends of the 4- and 8-byte significands and values beyond them;
node 1's chunks are mostly narrow, node 3's mostly wide. On one node and on three, the join
(SELECT p.id, b.id, b.v FROM p JOIN b ON p.k = b.k) must be DuckDB's rows, and SELECT k,
sum(v), count(v) GROUP BY k the sums of the loaded rows added up here, each key in one group.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import random
import unittest

import expr_values as ev
import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import join_exchange_plans as jx
import group_sums as gs

D = decimal.Decimal
PROBE, BUILD, GROUP = 5971, 5972, 5973
CHUNK = 50
KEY = pi.ResultCol(2, 128, True, enc=Enc('dsb', 16, exp=-2, nulls=True))
JOIN_COLS = [pi.ResultCol(1, 32), KEY, pi.ResultCol(3, 32)]
GROUP_COLS = [pi.ResultCol(1, 128, True, enc=Enc('dsb', 16, exp=-2, nulls=True)), pi.ResultCol(2, 64, True)]
# Significands at the ends of each width, and beyond the 8-byte ones.
EDGES = (0, 1, -1, 2**31 - 1, -2**31 + 1, 2**31, -2**31 - 5, 2**63 - 1, -2**63 + 1, 2**63, -2**63 - 1, 10**36 - 1,
         -10**36 + 1)


class ByWidth:
    """Decimals at exponent -2 in the narrowest of 4, 8 and 16 bytes that holds the chunk's
    significands."""

    def vector(self, values, vb_size):
        sig = [int(x.scaleb(2)) for x in values if x is not None]
        top = max((abs(v + 1) if v < 0 else v for v in sig), default=0)
        width = next(w for w in (4, 8, 16) if w == 16 or top < 2**(8 * w - 1))
        if width == 16:
            return ev.wide_column(16, -2, None in values).vector(values, vb_size)
        return hc.DecimalColumn(width, -2, nullable=None in values).vector(values, vb_size)


def key(rng, wide):
    """A key: mostly one of a few shared values, else an edge the chunk's width allows."""
    if rng.random() < 0.05:
        return None
    if rng.random() < 0.7:
        return D(rng.randrange(-40, 40)).scaleb(-2)
    edges = [e for e in EDGES if wide or abs(e) < 2**31]
    return D(rng.choice(edges)).scaleb(-2)


def rows(seed, id_base, chunks):
    """(id, k, v, node) rows: per node, chunks chunks of CHUNK rows, node n's chunk j wide when
    (j + n) % 3 == 0 for node 1, always but every third for node 3."""
    rng = random.Random(seed)
    out = []
    for node in (1, 2, 3):
        for j in range(chunks):
            wide = {1: (j % 3 == 0), 2: j % 2 == 0, 3: j % 3 != 0}[node]
            out += [(id_base + len(out), key(rng, wide), rng.randrange(-1000, 1000), node) for _ in range(CHUNK)]
    return out


def split(count, all_rows, take=slice(0, 3)):
    """Node k of count holds the rows of node k (on one node: all), each in two partitions of
    whole chunks."""
    out = []
    for k in range(count):
        mine = [r[take] for r in all_rows if count == 1 or r[3] == k + 1]
        chunks = [mine[i:i + CHUNK] for i in range(0, len(mine), CHUNK)]
        out.append([(pid, [r for c in chunks[pid::2] for r in c]) for pid in (0, 1)])
    return out


class ExchangeDecimalKeysTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0
    FIRST_QID = 9970

    @classmethod
    def tables(cls):
        cols = [orc.Column('id', 'INTEGER'), orc.Column('k', 'DECIMAL(38,2)'), orc.Column('v', 'INTEGER'),
                orc.Column('node', 'INTEGER')]
        load = [hc.IntegerColumn(4), ByWidth(), hc.IntegerColumn(4)]
        shape = dict(split=split, rows_per_chunk=CHUNK)
        p, b, g = rows(81, 10**6, 6), rows(82, 0, 3), rows(83, 0, 8)
        return [qf.Table('p', PROBE, load, cols, p, **shape), qf.Table('b', BUILD, load, cols, b, **shape),
                qf.Table(None, GROUP, [ByWidth(), hc.IntegerColumn(8, nullable=True)], None,
                         g, split=lambda c, rs: split(c, rs, slice(1, 3)),
                         rows_per_chunk=CHUNK)]

    def exchanged(self, count):
        self.start_nodes(count)
        with self.subTest('join', nodes=count):
            want = self.assert_query(jx.exchange_join(count, probe_oid=PROBE, build_oid=BUILD, cols=JOIN_COLS),
                                     'SELECT p.id, b.id, b.v FROM p JOIN b ON p.k = b.k')
            self.assertGreater(len(want), 1000)
        with self.subTest('group-by', nodes=count):
            rows = self.run_plan(jx.exchanged_group_by(GROUP, ndpu=count, cols=GROUP_COLS))
            tables = [r[0] for r in rows if len(r) == 3]
            got = gs.add_up(rows, key=lambda k: k)
            want = {}
            for _, k, v, _ in self.table(GROUP).rows:
                s0, n0 = want.get(k, (None, 0))
                want[k] = (s0 if v is None else v if s0 is None else s0 + v, n0 + (v is not None))
            self.assertGreater(len(want), 50)
            self.assertEqual(len(tables), len(set(tables)), 'a key grouped on two nodes or twice')
            self.assertEqual(got, want)

    def test_one_node(self):
        self.exchanged(1)

    def test_three_nodes(self):
        self.exchanged(3)


if __name__ == '__main__':
    unittest.main()
