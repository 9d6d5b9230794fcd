"""Bloom filters over a key whose chunks come in the narrowest width that holds their values,
against the loaded rows themselves.

A host sends each chunk of an integer column, and of a column of dictionary codes, in the
narrowest width that holds its values and flags NULLs chunk by chunk, so one plan column of 32
bits arrives as 1-, 2- and 4-byte chunks. The filter of a build partition and the apply over the
probe partition must see one value alike whatever the width of the chunk it came in: a key
stored in a 1-byte chunk on one side and a 4-byte chunk on the other must set and find the same
bits. Each side has two partitions of chunks of CHUNK rows, their key ranges chosen so that the
chunks' widths differ on the two sides and within each side; some chunks hold NULL keys. Keyed
on the INTEGER (keys of both signs) and on the codes, under CRC-32 and MOD functions, every
probe row whose key the build partition holds must get its bit; under MOD alone no other row
may (the keys are fewer than the filter's bits). A DECIMAL(9,2) key holding the same whole
values comes chunk by chunk as scaled decimals at exponent -2 or as the integers themselves, as
a host may send a chunk of whole values: a key must set and find the same bits in either.
"""

import random
import unittest

import host_client as hc
import plan_image as pi
import query_fixture as qf

BUILD_OID, PROBE_OID = 4961, 4962
FILTER_BITS = 8192  # twice the keys' largest magnitude: MOD sets one bit per distinct key, so
                    # its bits are exact
TILE = 256
CHUNK = TILE + 7  # a result packet holds the bits of one probe chunk
KEY, CODE = pi.ResultCol(2, 32, nullable=True), pi.ResultCol(4, 32, nullable=True)
DEC_KEY = pi.ResultCol(5, 32, nullable=True, enc=pi.Enc('dsb', 4, exp=-2, nulls=True))
# Per side, per partition: the key range of each chunk, -top .. top - 1 (top picks the chunk's
# width: up to 128 one byte, below 4000 two, else four) and whether it holds NULLs.
BUILD_CHUNKS = [[(128, False), (4096, True), (100, False)], [(4096, False), (50, True), (120, False), (3000, False)]]
PROBE_CHUNKS = [[(4096, False), (120, True), (4000, False), (127, False)], [(100, False), (4096, True), (60, False)]]


class FourByteFloor:
    """Integers in 1, 2 or 4 bytes as qf.Narrowest gives them, but a chunk whose range reaches
    to 4000 always 4 bytes wide, so that the sides' chunks of one key range differ."""

    def __init__(self):
        self.narrow = qf.Narrowest(widths=(1, 2, 4))

    def vector(self, values, vb_size):
        if max((abs(v) for v in values if v is not None), default=0) >= 4000:
            return hc.IntegerColumn(4, nullable=None in values).vector(values, vb_size)
        return self.narrow.vector(values, vb_size)


class NarrowCodes:
    """Dictionary codes (one global dictionary, no subcode) in 1, 2 or 4 bytes as the chunk's
    largest code needs, a chunk whose codes reach 4000 always 4 bytes wide."""

    def vector(self, values, vb_size):
        top = max((v for v in values if v is not None), default=0)
        layout = hc.DICTWT_4_0 if top >= 4000 else hc.DICTWT_2_0 if top >= 255 else 1
        return hc.DictColumn(1, layout, nullable=None in values).vector(values, vb_size)


class IntegerOrDecimal:
    """Whole decimals as 4-byte integers in chunks of an odd sum of values, else at exponent -2."""

    def vector(self, values, vb_size):
        nulls = None in values
        if sum(v for v in values if v is not None) % 2:
            return hc.IntegerColumn(4, nullable=nulls).vector(values, vb_size)
        return hc.DecimalColumn(4, exp=-2, nullable=nulls).vector(values, vb_size)


def make_rows(chunks, seed, base):
    """(id, key, partition, code, key) rows, each chunk's keys in its range, a tenth NULL where
    the chunk holds NULLs (its first row among them); the code |key| + 1, NULL with the key."""
    rng = random.Random(seed)
    rows = []
    for part, plan in enumerate(chunks):
        for top, nulls in plan:
            for i in range(CHUNK):
                key = None if nulls and (i == 0 or rng.random() < 0.1) else rng.randrange(-top, top)
                rows.append((base + len(rows), key, part, None if key is None else abs(key) + 1, key))
    return rows


def fits(bit, key, keys, exact):
    """Whether a probe row's bit is right: set when the build partition holds its key, clear
    too otherwise under an exact filter; a NULL key hashes as a zero value, so either."""
    if key is None:
        return True
    return bit == 1 if key in keys else not exact or bit == 0


class BloomKeyWidths(qf.QueryCase):
    CORES = 2

    @classmethod
    def tables(cls):
        cols = [hc.IntegerColumn(4), FourByteFloor(), hc.IntegerColumn(4), NarrowCodes(), IntegerOrDecimal()]
        split = qf.by_partition(lambda r: r[2], {1: [range(2)]})
        return [qf.Table(None, oid, cols, None, make_rows(chunks, seed, base), split=split, rows_per_chunk=CHUNK)
                for oid, chunks, seed, base in ((BUILD_OID, BUILD_CHUNKS, 5, 0), (PROBE_OID, PROBE_CHUNKS, 6, 10000))]

    def bits(self, key, hashfns):
        """The apply's bits keyed on the plan column key, a tuple of them a result packet."""
        p = pi.bloom_filter_plan(BUILD_OID, PROBE_OID, [key], FILTER_BITS, hashfns, tile_rows=TILE)
        self.run_plan(p)
        return [tuple(r[0] for r in pk.rows) for pk in self.host.results(self.qid)]

    def test_a_key_sets_and_finds_its_bits_whatever_its_chunk_width(self):
        self.start_nodes(1)
        build, probe = self.table(BUILD_OID).rows, self.table(PROBE_OID).rows
        for key, at in ((KEY, 1), (CODE, 3), (DEC_KEY, 4)):
            chunks = []
            for part in range(2):
                keys = set(r[at] for r in build if r[2] == part and r[at] is not None)
                rows = [r[at] for r in probe if r[2] == part]
                chunks += [(keys, rows[k:k + CHUNK]) for k in range(0, len(rows), CHUNK)]
            for fns, exact in (([('mod',)], True), ([('crc32', 0, 12)], False),
                               ([('crc32', 3, 9), ('crc32', 1, 11)], False), ([('crc32', 0, 12), ('mod',)], False)):
                # The decimal's significands (a hundred times its keys) outrun the filter's bits.
                exact = exact and key is not DEC_KEY
                with self.subTest(key=key.colid, fns=fns):
                    got = self.bits(key, fns)
                    self.assertEqual(sorted(map(len, got)), sorted(len(rows) for _, rows in chunks))
                    # Packets in any order: the fewest misses of any probe chunk of its length.
                    misses = [min(sum(not fits(b, v, keys, exact) for b, v in zip(bits, rows))
                                  for keys, rows in chunks if len(rows) == len(bits)) for bits in got]
                    self.assertEqual(misses, [0] * len(got), 'probe rows whose bit is wrong, packet by packet')


if __name__ == '__main__':
    unittest.main()
