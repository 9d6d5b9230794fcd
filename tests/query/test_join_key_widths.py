"""Hash joins of every kind keyed on a BIGINT whose chunks come in 1, 2, 4 and 8 bytes, with and
without NULL bits, on both sides, against DuckDB.

A host sends each chunk of a column in the narrowest width that holds its values and flags NULLs
only in the chunks that hold one; a NULL's slot holds the width's minimum. One key value thus
comes as a 1-byte value on one side and an 8-byte one on the other, and a NULL as -128 there and
-2**63 here. The join reads the keys of both sides at one width, hashes and compares them there,
and lets a NULL meet nothing (under <=> every other NULL of its partition). The payload v varies
the same way. Both sides have three partitions; the table of a partition is built from b's and
probed by p's, straight over the stored chunks and behind a software partitioning of each side
by the key, with tables large enough for a partition and too small for one (the overflow).

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf

BUILD_OID, PROBE_OID = 5981, 5982
SPLIT_B, SPLIT_P = 818, 819
CHUNK = 90
NPARTS = 3
# Keys by the narrowest width that holds them; a chunk of width w draws from every band up to w
# and starts with one of its own band, so that it is sent in w bytes.
BANDS = {1: list(range(-40, 41, 3)), 2: [-20001, -1000, 1000, 5555, 30000],
         4: [-2**31, -100000, 100000, 2**31 - 1, 7777777], 8: [-2**62, -2**40, 2**40, 2**62 + 5]}
# Per side, per partition: the widths of its chunks in turn; which chunks hold NULLs.
WIDTHS = {'b': [(1, 8, 2), (4, 1), (8, 2, 4, 1)], 'p': [(8, 1, 4), (2, 8, 1), (1, 4, 8)]}
NULLS = {'b': [(True, False, True), (False, True), (True, True, False, False)],
         'p': [(False, True, True), (True, False, True), (True, True, False)]}
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64, nullable=True),
        pi.ResultCol(4, 32)]


def make_rows(side, seed, base):
    """(id, k, v, part) rows, partition by partition, chunk by chunk as WIDTHS and NULLS say; v
    in the chunk's width too."""
    rng = random.Random(seed)
    rows = []
    for part, widths in enumerate(WIDTHS[side]):
        for c, w in enumerate(widths):
            pool = [k for b, keys in BANDS.items() if b <= w for k in keys]
            for i in range(CHUNK):
                null = NULLS[side][part][c] and (i == 1 or rng.random() < 0.15)
                k = BANDS[w][0] if i == 0 else None if null else rng.choice(pool)
                v = None if null and i % 2 else rng.choice(pool)
                rows.append((base + len(rows), k, v, part))
    return rows


# name, probe arguments (proj names (side, column id) of the table's and the probe's columns),
# DuckDB's query.
ON = 'b.part = p.part AND b.k {} p.k'
KINDS = [
    ('inner', dict(proj=[('p', 1), ('b', 1), ('b', 3), ('p', 3), ('b', 2)]),
     f"SELECT p.id, b.id, b.v, p.v, b.k FROM p JOIN b ON {ON.format('=')}"),
    ('NULL-safe', dict(proj=[('p', 1), ('b', 1), ('b', 3), ('p', 2)], opts=[pi.OPT_NSEQ]),
     f"SELECT p.id, b.id, b.v, p.k FROM p JOIN b ON {ON.format('IS NOT DISTINCT FROM')}"),
    ('outer type 1', dict(proj=[('p', 1), ('b', 1), ('b', 2), ('p', 3)], outer=1),
     f"SELECT p.id, b.id, b.k, p.v FROM p LEFT JOIN b ON {ON.format('=')}"),
    ('semi join, build type 1', dict(proj=[('p', 1), ('p', 2), ('p', 3)], semi=1, semi_type=1),
     f"SELECT p.id, p.k, p.v FROM p WHERE EXISTS (SELECT 1 FROM b WHERE {ON.format('=')})"),
    ('semi join, build type 0', dict(proj=[('b', 1), ('b', 2), ('b', 3)], semi=1, semi_type=0),
     f"SELECT b.id, b.k, b.v FROM b WHERE EXISTS (SELECT 1 FROM p WHERE {ON.format('=')})"),
]


def stored_join(planned_rows, bucket_bits, kw):
    """A partition's table built from b's stored chunks on k, probed by p's same partition."""
    p = pi.ScanPlan()
    buckets = 1 << bucket_bits
    b = p.join_build(BUILD_OID, COLS, [2], planned_rows=planned_rows, bucket_bits=bucket_bits, buckets=buckets,
                     probe_tile_rows=256)
    j = p.join_probe(PROBE_OID, COLS, [(2, 2)], bucket_bits=bucket_bits, buckets=buckets, tile_rows=256,
                     out_rows=256, **kw)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


def split_join(nparts, nbits, planned_rows, bucket_bits, kw):
    """Both sides split by k's hash into nparts partitions, then each pair built and probed on
    k and part (a pair holds rows of every stored partition)."""
    p = pi.ScanPlan()
    buckets = 1 << bucket_bits
    b = p.join_build(SPLIT_B, COLS, [2, 4], planned_rows=planned_rows, bucket_bits=bucket_bits, buckets=buckets,
                     is_base=0, stbitpos=nbits)
    j = p.join_probe(SPLIT_P, COLS, [(2, 2), (4, 4)], bucket_bits=bucket_bits, buckets=buckets, is_base=0,
                     stbitpos=nbits, **dict(kw, opts=kw.get('opts', [pi.OPT_EQ]) + [pi.OPT_EQ]))
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=2, ip_strg=(pi.STRG_DRAM, pi.STRG_DRAM),
           op_strg=pi.STRG_NETWORK, version=2)
    for oid, relid in ((BUILD_OID, SPLIT_B), (PROBE_OID, SPLIT_P)):
        split = p.software_partition((oid, COLS), [1], nparts, out_relid=relid, nbits=nbits)
        p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


class JoinKeyWidthsTest(qf.QueryCase):
    CORES = 2

    @classmethod
    def tables(cls):
        sql = [orc.Column('id', 'INTEGER'), orc.Column('k', 'BIGINT'), orc.Column('v', 'BIGINT'),
               orc.Column('part', 'INTEGER')]
        split = qf.by_partition(lambda r: r[3], {1: [range(NPARTS)]})
        loaders = [hc.IntegerColumn(4), qf.Narrowest((1, 2, 4, 8)), qf.Narrowest((1, 2, 4, 8)), hc.IntegerColumn(4)]
        return [qf.Table(name, oid, loaders, sql, make_rows(name, seed, base), split=split, rows_per_chunk=CHUNK)
                for name, oid, seed, base in (('b', BUILD_OID, 5, 0), ('p', PROBE_OID, 6, 100000))]

    def test_stored_partitions(self):
        self.start_nodes(1)
        for kind, kw, sql in KINDS:
            for planned_rows, bits in ((400, 8), (24, 3)):
                with self.subTest(kind, planned_rows=planned_rows):
                    self.assert_query(stored_join(planned_rows, bits, kw), sql, what=kind)

    def test_split_sides(self):
        self.start_nodes(1)
        for kind, kw, sql in KINDS:
            for nparts, nbits, planned_rows in ((4, 2, 400), (8, 3, 24)):
                with self.subTest(kind, nparts=nparts, planned_rows=planned_rows):
                    self.assert_query(split_join(nparts, nbits, planned_rows, 4, kw), sql, what=kind)


if __name__ == '__main__':
    unittest.main()
