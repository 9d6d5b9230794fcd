"""Bloom filters in front of a NULL-safe join: NULL keys set and find one bit whatever their
chunks' slots hold, against DuckDB.

A host sends a key's chunks in the narrowest width that holds their values and fills a NULL's
slot with the minimum of that width (or leaves any bytes there): widened to the plan's width, a
NULL of a 1-byte chunk reads -128, of a 4-byte chunk -2**31, of an 8-byte chunk -2**63. Under a
NULL-safe join (<=>) a NULL probe key has a partner wherever its build partition holds a NULL
key, so its filter bit must be set there; every probe row with a partner under the inner join
(=) must get its bit too. The build and probe sides have two partitions each, their chunks of
kinds (see KINDS) chosen so that no partition's NULLs share a slot with the other side's. Keyed
on a 32-bit column (chunks of 1, 2 and 4 bytes) under MOD and CRC-32 and on a 64-bit column
(chunks of 4 and 8 bytes) under CRC-32. MOD alone is exact for keys that are not NULL (the
keys are fewer than the filter's bits and none is 0, where a NULL's bit lies).
"""

import random
import struct
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf

BUILD_OID, PROBE_OID = 4971, 4972
FILTER_BITS = 8192
TILE = 256
CHUNK = TILE + 7  # a result packet holds the bits of one probe chunk
K32, K64 = pi.ResultCol(2, 32, nullable=True), pi.ResultCol(4, 64, nullable=True)
# A chunk's kind: its width in bytes for the 32-bit key and for the 64-bit key, and the value its
# NULL slots hold (None: the width's minimum, as a host fills them).
KINDS = {'narrow': (1, 4, None), 'mid': (2, 8, None), 'wide': (4, 8, None), 'any': (4, 8, 5000)}
# Per side, per partition, the kinds of its chunks in turn; every chunk holds NULL keys.
BUILD_CHUNKS = [['narrow', 'narrow'], ['any', 'narrow']]
PROBE_CHUNKS = [['wide', 'mid'], ['mid', 'wide', 'mid']]
KEYS = [k for k in range(-100, 101) if k != 0]


class KindColumn:
    """An integer key in the width its chunk's kind says (at = 0 for the 32-bit key, 1 for the
    64-bit one), NULL bits in every chunk; the chunks of one table in the order of its list."""

    def __init__(self, kinds, at):
        self.kinds, self.at, self.chunk = [k for part in kinds for k in part], at, 0

    def vector(self, values, vb_size):
        kind = KINDS[self.kinds[self.chunk % len(self.kinds)]]
        self.chunk += 1
        c = hc.IntegerColumn(kind[self.at], nullable=True)
        if kind[2] is not None:
            c.null = c.fmt.pack(kind[2])
        return c.vector(values, vb_size)


def make_rows(chunks, seed, base):
    """(id, k32, part, k64) rows, a fifth of each chunk's keys NULL (its first row among them),
    the two keys alike."""
    rng = random.Random(seed)
    rows = []
    for part, plan in enumerate(chunks):
        for _ in plan:
            for i in range(CHUNK):
                k = None if i == 0 or rng.random() < 0.2 else rng.choice(KEYS)
                rows.append((base + len(rows), k, part, k))
    return rows


class BloomNullKeys(qf.QueryCase):
    CORES = 2

    @classmethod
    def tables(cls):
        sql = [orc.Column('id', 'INTEGER'), orc.Column('k32', 'INTEGER'), orc.Column('part', 'INTEGER'),
               orc.Column('k64', 'BIGINT')]
        split = qf.by_partition(lambda r: r[2], {1: [range(2)]})
        return [qf.Table(name, oid, [hc.IntegerColumn(4), KindColumn(chunks, 0), hc.IntegerColumn(4),
                                     KindColumn(chunks, 1)], sql, make_rows(chunks, seed, base), split=split,
                         rows_per_chunk=CHUNK)
                for name, oid, chunks, seed, base in (('b', BUILD_OID, BUILD_CHUNKS, 7, 0),
                                                      ('p', PROBE_OID, PROBE_CHUNKS, 8, 10000))]

    def partners(self, key):
        """Per probe id: (a partner under <=>, a partner under =) in its build partition."""
        has = 'EXISTS (SELECT 1 FROM b WHERE b.part = p.part AND b.{k} {op} p.{k})'
        sql = (f"SELECT p.id, {has.format(k=key, op='IS NOT DISTINCT FROM')}::INTEGER, "
               f"{has.format(k=key, op='=')}::INTEGER FROM p")
        return {i: (ns, eq) for i, ns, eq in self.ask(sql)}

    def bits(self, key, hashfns):
        p = pi.bloom_filter_plan(BUILD_OID, PROBE_OID, [key], FILTER_BITS, hashfns, tile_rows=TILE)
        self.run_plan(p)
        return [tuple(r[0] for r in pk.rows) for pk in self.host.results(self.qid)]

    def test_null_keys_find_the_build_sides_nulls_whatever_their_slots(self):
        self.start_nodes(1)
        probe = self.table(PROBE_OID).rows
        chunks = [probe[k:k + CHUNK] for k in range(0, len(probe), CHUNK)]
        for key, name, fnss in ((K32, 'k32', ([('mod',)], [('crc32', 0, 13)], [('crc32', 2, 13), ('mod',)])),
                                (K64, 'k64', ([('crc32', 0, 13)], [('crc32', 3, 12), ('crc32', 1, 13)]))):
            partners = self.partners(name)
            # Every probe partition holds NULL keys whose build partition holds NULLs too.
            self.assertTrue(all(partners[r[0]] == (1, 0) for c in chunks for r in c[:1]))
            for fns in fnss:
                exact = fns == [('mod',)]

                def misses(bits, rows):
                    # A partner under <=> (the inner join's among them) needs its bit; under an
                    # exact filter a key without one that is not NULL must not have it.
                    return sum(b != 1 if partners[r[0]][0] else exact and r[1] is not None and b != 0
                               for b, r in zip(bits, rows))

                with self.subTest(key=name, fns=fns):
                    got = self.bits(key, fns)
                    self.assertEqual(sorted(map(len, got)), sorted(map(len, chunks)))
                    # Packets in any order: the fewest misses against any probe chunk.
                    self.assertEqual([min(misses(bits, rows) for rows in chunks) for bits in got], [0] * len(got),
                                     'probe rows whose bit is wrong, packet by packet')


if __name__ == '__main__':
    unittest.main()
