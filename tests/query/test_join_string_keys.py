"""Hash joins of every kind keyed on padded strings and on dictionary codes whose chunks differ in
form and whose NULLs' bytes are arbitrary, against a nested-loop join computed here.

Each side (id, k, v) comes in chunks of their own form: padded strings in slots of other sizes
behind length prefixes of 1, 2, 4 or 8 bytes, under the case-insensitive collation the host
sends (PAD SPACE: 'ab', 'AB' and 'ab ' are one key), a NULL's slot the all-ones length and then
the bytes of a string; dictionary codes of 1, 2 or 4 bytes, a NULL's record holding code 3 (a
key of other rows) beside its NULL bit. An empty string is a key, not NULL. Both sides are split
by k into partitions, then built and probed partition by partition: inner, NULL-safe, outer and
both semi-join kinds, each pair of equal keys joined whatever its chunks' forms, a NULL key
joining nothing (but another NULL in the NULL-safe join)."""

import random
import unittest

import host_client as hc
import join_exchange_plans as jx
import join_kinds as jk
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
from key_forms import GENERAL_CI, MAXS, Codes, Padded, whole_chunks

PAD_B, PAD_P, CODE_B, CODE_P = 5941, 5942, 5943, 5944
SPLIT_B, SPLIT_P = 816, 817
CHUNK = 40
STRINGS = ['', ' ', 'a', 'A', 'a ', 'ab', 'AB', 'abc', 'Abc  ', 'x', 'hello', 'HELLO ', 'hello world', 'zz', ' q']
CODES = [1, 2, 3, 7, 100, 200, 254]
PAD_KEY = pi.ResultCol(2, 8 * (MAXS + pi.PVAR_LENGTH_BYTES), True, padded=True)
CODE_KEY = pi.ResultCol(2, 32, True, enc=Enc('dict', 4, nulls=True, dictwt=hc.DICTWT_4_0))


def make_rows(seed, n, id_base, pool):
    rng = random.Random(seed)
    return [(id_base + i, None if i % CHUNK == 0 or rng.random() < 0.1 else rng.choice(pool), rng.randrange(-99, 99))
            for i in range(n)]


def as_compared(rows, key):
    """The rows with their keys as the join compares them."""
    return [(r[0], key(r[1]), r[2]) for r in rows]


def ci(s):
    return None if s is None else s.rstrip(' ').lower()


class JoinStringKeysTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0

    @classmethod
    def tables(cls):
        def table(oid, key_loader, rows):
            return qf.Table(None, oid, [hc.IntegerColumn(4), key_loader, hc.IntegerColumn(4)], [], rows,
                            rows_per_chunk=CHUNK, split=whole_chunks(CHUNK))
        return [table(PAD_B, Padded(GENERAL_CI), make_rows(1, 400, 0, STRINGS)),
                table(PAD_P, Padded(GENERAL_CI), make_rows(2, 600, 10**5, STRINGS)),
                table(CODE_B, Codes(), make_rows(3, 400, 0, CODES)),
                table(CODE_P, Codes(), make_rows(4, 600, 10**5, CODES))]

    def test_every_join_kind(self):
        self.start_nodes(1)
        for what, key, b, p, compared in (('padded strings', PAD_KEY, PAD_B, PAD_P, ci),
                                          ('codes', CODE_KEY, CODE_B, CODE_P, lambda c: c)):
            build = as_compared(self.table(b).rows, compared)
            probe = as_compared(self.table(p).rows, compared)
            for kind, kw, want in jk.joined(build, probe):
                # A table planned for fewer rows than a partition's build side overflows.
                for nparts, nbits, planned_rows in ((4, 2, 256), (8, 3, 256), (4, 2, 24)):
                    with self.subTest(what, join=kind, nparts=nparts, planned_rows=planned_rows):
                        cols = [pi.ResultCol(1, 32), key, pi.ResultCol(3, 32)]
                        got = self.run_plan(jk.split_join(b, p, cols, nparts, nbits, planned_rows, 4,
                                                          split_rels=(SPLIT_B, SPLIT_P), **kw))
                        self.assertGreater(len(want), 50)
                        qf.assert_same_rows(self, got, want, kind)

    def test_exchange_joins_over_two_nodes(self):
        # Each node holds its share of both sides' chunks; the splits send each key to one node.
        self.start_nodes(2)
        for what, key, b, p, compared in (('padded strings', PAD_KEY, PAD_B, PAD_P, ci),
                                          ('codes', CODE_KEY, CODE_B, CODE_P, lambda c: c)):
            build = as_compared(self.table(b).rows, compared)
            probe = as_compared(self.table(p).rows, compared)
            want = [(r[0], r[1], r[2]) for r in jk.joined(build, probe)[0][2]]
            with self.subTest(what):
                cols = [pi.ResultCol(1, 32), key, pi.ResultCol(3, 32)]
                got = self.run_plan(jx.exchange_join(2, probe_oid=p, build_oid=b, cols=cols))
                qf.assert_same_rows(self, got, want, what)


if __name__ == '__main__':
    unittest.main()
