"""A bloom-filter apply over probe rows gathered by an earlier apply's bits, in front of a
NULL-safe join, against DuckDB.

A first task builds the build side's filter and broadcasts it (a version-1 writer of stored
relations has no bit vectors, and the task's own ring serves filters phase by phase only,
where no reader gathers). A second task, its accessors interleaved, applies the filters to the probe rows, and applies them again to the
rows the first apply's bits select (a gathered tile: a compacted copy of the selected rows).
Every gathered row has its bit under the first apply, so the second must set it too, NULL
keys among them: a NULL hashes as a zero value whatever its slot holds. A host fills a NULL's
slot with the minimum of its chunk's width (or leaves any bytes there) and sends each chunk in
the narrowest width that holds its values, so probe chunks of 1, 2 and 4 bytes, with and
without NULL bits, hold NULL slots of -128, -32768, -2**31 and other bytes. The filter has 256
bits and the keys lie in -100 .. 100 without 0 (a NULL's bit), so MOD is exact: the gathered
rows are then the probe rows with a partner under <=>, and a send gathering them instead must
give them back with their NULL keys as NULLs.
"""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf

BUILD_OID, PROBE_OID = 4981, 4982
FILTER_REL, BITS_REL, OUT_REL = 950, 951, 952
TILE = FILTER_BITS = 256
CHUNK = TILE + 7
FILT_STRG = pi.STRG_NETWORK
KEY = pi.ResultCol(2, 32, nullable=True)
# A chunk's kind: its width in bytes, whether it has NULL bits, the value its NULL slots hold
# (None: the width's minimum, as a host fills them).
KINDS = {'narrow': (1, True, None), 'narrow_any': (1, True, 120), 'mid': (2, True, None),
         'wide': (4, True, None), 'wide_any': (4, True, 5000), 'narrow_plain': (1, False, None),
         'wide_plain': (4, False, None)}
# Per side, per partition, the kinds of its chunks in turn. The build broadcasts one filter per
# partition it has; the apply reads each probe partition beside the filter of the same number, so
# every probe partition the build has must be read. Probe partition 2, which the build lacks, has
# no partner and is passed over.
BUILD_CHUNKS = [['wide', 'narrow'], ['mid', 'narrow_plain'], [], ['narrow', 'wide']]
PROBE_CHUNKS = [['narrow', 'wide_plain', 'mid'], ['narrow_any', 'wide_any'], ['narrow'], ['narrow_plain', 'wide', 'narrow']]
KEYS = [k for k in range(-100, 101) if k != 0]


def chunk_kinds(chunks):
    return [KINDS[k] for part in chunks for k in part]


class KindColumn:
    """A 32-bit key in the width, NULL flag and NULL slot its chunk's kind says, the chunks of
    one table in the order of its list."""

    def __init__(self, chunks):
        self.kinds, self.chunk = chunk_kinds(chunks), 0

    def vector(self, values, vb_size):
        width, nulls, slot = self.kinds[self.chunk % len(self.kinds)]
        self.chunk += 1
        c = hc.IntegerColumn(width, nullable=nulls)
        if slot is not None:
            c.null = c.fmt.pack(slot)
        return c.vector(values, vb_size)


def make_rows(chunks, keys, seed, base):
    """(id, k, part) rows; a chunk with NULL bits has a fifth of its keys NULL, its first row
    among them."""
    rng = random.Random(seed)
    rows = []
    kinds = iter(chunk_kinds(chunks))
    for part, plan in enumerate(chunks):
        for _ in plan:
            nulls = next(kinds)[1]
            for i in range(CHUNK):
                k = None if nulls and (i == 0 or rng.random() < 0.2) else rng.choice(keys)
                rows.append((base + len(rows), k, part))
    return rows


class BloomGatheredProbe(qf.QueryCase):
    CORES = 2

    @classmethod
    def tables(cls):
        sql = [orc.Column('id', 'INTEGER'), orc.Column('k', 'INTEGER'), orc.Column('part', 'INTEGER')]
        split = qf.by_partition(lambda r: r[2], {1: [range(len(PROBE_CHUNKS))]})
        # The build side holds half the keys, so the first apply drops rows.
        build_keys = random.Random(5).sample(KEYS, len(KEYS) // 2)
        return [qf.Table(name, oid, [hc.IntegerColumn(4), KindColumn(chunks), hc.IntegerColumn(4)], sql,
                         make_rows(chunks, keys, seed, base), split=split, rows_per_chunk=CHUNK)
                for name, oid, chunks, keys, seed, base in (('b', BUILD_OID, BUILD_CHUNKS, build_keys, 7, 0),
                                                            ('p', PROBE_OID, PROBE_CHUNKS, KEYS, 8, 10000))]

    def gathered(self, hashfns, reader):
        """The rows of the plan: the build broadcasts its filters, a second task applies them to
        the probe rows and hands the rows whose bit is set to reader(plan), the operator that
        gathers them by BITS_REL."""
        p = pi.ScanPlan()
        # The first task in the list runs last: it reads the filters the second one sends.
        first = p.bloom_apply(PROBE_OID, [KEY], FILTER_BITS, hashfns, filt_relid=FILTER_REL, filt_strg=FILT_STRG,
                              bv_relid=BITS_REL, tile_rows=TILE, out_strg=pi.STRG_DMEM)
        p.task([first, reader(p)], gran=pi.GRAN_PART, ddop=pi.DDOP_ONE, iprel_count=1, ip_strg=(FILT_STRG, 0),
               op_strg=pi.STRG_NETWORK, version=1, sched=pi.SCHED_INTERLEAVED)
        build = p.bloom_build(BUILD_OID, [KEY], FILTER_BITS, hashfns, filt_relid=FILTER_REL, tile_rows=TILE,
                              out_strg=FILT_STRG, dest=pi.DEST_BCAST, vbsz=65536)
        p.task([build], gran=pi.GRAN_PART, ddop=pi.DDOP_ONE, op_strg=FILT_STRG, op_dest=pi.DEST_BCAST, version=1,
               sched=pi.SCHED_PHASES)
        return self.run_plan(p)

    def gathered_bits(self, hashfns):
        return [r[0] for r in self.gathered(hashfns, lambda p: p.bloom_apply(
            PROBE_OID, [KEY], FILTER_BITS, hashfns, filt_relid=FILTER_REL, filt_strg=FILT_STRG, bv_relid=OUT_REL,
            tile_rows=TILE, gather_by=BITS_REL))]

    def test_gathered_null_keys_keep_their_bits(self):
        self.start_nodes(1)
        partners = self.ask('SELECT count(*), count(*) FILTER (WHERE p.k IS NULL) FROM p WHERE EXISTS '
                            '(SELECT 1 FROM b WHERE b.part = p.part AND b.k IS NOT DISTINCT FROM p.k)')[0]
        self.assertGreater(partners[1], 0)
        for fns in ([('mod',)], [('crc32', 0, 8)], [('crc32', 3, 8), ('mod',)]):
            with self.subTest(fns=fns):
                bits = self.gathered_bits(fns)
                self.assertEqual(bits.count(0), 0, 'gathered rows that lost their bit')
                if fns == [('mod',)]:
                    self.assertEqual(len(bits), partners[0])
                else:
                    self.assertGreaterEqual(len(bits), partners[0])

    def test_gathered_rows_are_sent_with_their_nulls(self):
        # The rows the filter passes, their NULL keys as NULLs whatever their slots hold.
        self.start_nodes(1)
        want = self.ask('SELECT p.id, p.k FROM p WHERE EXISTS '
                        '(SELECT 1 FROM b WHERE b.part = p.part AND b.k IS NOT DISTINCT FROM p.k)')
        got = self.gathered([('mod',)], lambda p: p.send_result(
            [(PROBE_OID, [pi.ResultCol(1, 32), KEY])], out_relid=OUT_REL, tile_rows=TILE, gather_by=BITS_REL))
        qf.assert_same_rows(self, got, want, 'gathered probe rows')


if __name__ == '__main__':
    unittest.main()
