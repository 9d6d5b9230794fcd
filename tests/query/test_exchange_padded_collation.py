"""Padded string keys under the case-insensitive collation through the exchange, their chunks'
slot and length prefix differing by node and chunk, against a join and sums computed here.

The keys are spelt in either case with trailing spaces or not (utf8mb4_general_ci, PAD SPACE:
'ab', 'AB ' and 'aB' are one key, '' and '  ' another), in padded slots of 5, 8 or 12 bytes
behind lengths of 1, 2, 4 or 8 bytes, the form picked chunk by chunk and the chunks dealt round
the nodes; NULLs in some chunks. The split by the key's hash must send every spelling of a key to
one partition and one node: the exchange join (p.id, b.id, b.v of p JOIN b ON p.k = b.k) meets
every pair of spellings once, and the exchanged group-by (SELECT k, sum(v), count(v) GROUP BY k)
makes one group of each key across the nodes. On one node and on three.
"""

import random
import unittest

import host_client as hc
import plan_image as pi
import query_fixture as qf
import join_exchange_plans as jx
import group_sums as gs

PROBE, BUILD, GROUP = 6031, 6032, 6033
PAD = 12
CHUNK = 20
FORMS = ((12, 2), (5, 1), (12, 8), (8, 4))
JOIN_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 8 * (PAD + 2), True, padded=True), pi.ResultCol(3, 32)]
GROUP_COLS = [pi.ResultCol(1, 8 * (PAD + 2), True, padded=True), pi.ResultCol(2, 64, True)]


class Forms:
    """Padded keys in one of FORMS that holds the chunk's longest, chosen by its first value."""

    def vector(self, values, vb_size):
        longest = max((len(v.encode()) for v in values if v is not None), default=0)
        fits = [f for f in FORMS if f[0] >= longest]
        mw, lw = fits[len(values[0] or '') % len(fits)]
        return hc.PaddedColumn(mw, nullable=None in values, length_width=lw).vector(values, vb_size)


def rows(seed, id_base, n):
    rng = random.Random(seed)
    out = []
    for i in range(n):
        w = rng.choice(['', 'a', 'ab', 'abc', 'zq', 'k9'])
        w = ''.join(c.upper() if rng.random() < 0.5 else c for c in w) + ' ' * rng.choice((0, 1, 3))
        out.append((id_base + i, None if rng.random() < 0.05 else w, rng.randrange(100)))
    return out


def split(count, all_rows):
    """Node k of count: every count-th chunk."""
    chunks = [all_rows[i:i + CHUNK] for i in range(0, len(all_rows), CHUNK)]
    return [[(0, [r for c in chunks[k::count] for r in c])] for k in range(count)]


def fold(k):
    """A key as the collation weighs it (the keys' letters are ASCII)."""
    if isinstance(k, bytes):
        k = k.decode()
    return None if k is None else k.rstrip(' ').upper()


class ExchangePaddedCollationTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0
    FIRST_QID = 9997

    @classmethod
    def tables(cls):
        load = [hc.IntegerColumn(4), Forms(), hc.IntegerColumn(4)]
        shape = dict(split=split, rows_per_chunk=CHUNK)
        return [qf.Table(None, PROBE, load, None, rows(1, 10**6, 300), **shape),
                qf.Table(None, BUILD, load, None, rows(2, 0, 200), **shape),
                qf.Table(None, GROUP, [Forms(), hc.IntegerColumn(8, nullable=True)], None,
                         [r[1:] for r in rows(3, 0, 400)], **shape)]

    def exchanged(self, count):
        self.start_nodes(count)
        with self.subTest('join', nodes=count):
            p, b = self.table(PROBE).rows, self.table(BUILD).rows
            want = sorted((x[0], y[0], y[2]) for x in p for y in b
                          if x[1] is not None and y[1] is not None and fold(x[1]) == fold(y[1]))
            got = sorted(self.run_plan(jx.exchange_join(count, probe_oid=PROBE, build_oid=BUILD, cols=JOIN_COLS)))
            self.assertGreater(len(want), 1000)
            self.assertEqual(got, want)
        with self.subTest('group-by', nodes=count):
            want = {}
            for k, v in self.table(GROUP).rows:
                s, n = want.get(fold(k), (0, 0))
                want[fold(k)] = (s + v, n + 1)
            rows = self.run_plan(jx.exchanged_group_by(GROUP, ndpu=count, cols=GROUP_COLS))
            tables = [fold(r[0]) for r in rows if len(r) == 3]
            got = gs.add_up(rows, key=fold)
            self.assertEqual(len(tables), len(set(tables)), 'a key grouped on two nodes or twice')
            self.assertEqual(got, want)

    def test_one_node(self):
        self.exchanged(1)

    def test_three_nodes(self):
        self.exchanged(3)


if __name__ == '__main__':
    unittest.main()
