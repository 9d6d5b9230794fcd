"""Joins on a BIGINT key of few distinct values whose chunks come in 1, 2, 4 or 8 bytes, against
DuckDB.

A host sends each chunk in the narrowest width that holds its values and flags NULLs only in the
chunks that hold one. The keys of a partition span little, so an inner join (or an outer join of
type 2) probes a directly indexed table of the partition's build keys, with unique keys and with
repeated ones; the probe chunks come in widths other than the build's, chunk by chunk, with and
without NULLs. Every join kind is checked, on one core and on every core.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf

UNIQUE_B, REPEAT_B, PROBE_OID = 6021, 6022, 6023
PARTS, CHUNK = 3, 40
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 32)]
# Per chunk in turn: the keys it draws from (the first one names its width).
POOLS = [list(range(-100, 100)), list(range(-300, 300)), [40000] + list(range(-50, 50)),
         [2**40] + list(range(-20, 20))]


def part_of(k):
    return 0 if k is None else k % PARTS


def make_rows(n, seed, base, unique, nulls):
    """Rows (id, k, v); a chunk's keys from one pool (its first row the pool's first key), NULL
    keys in some chunks alone."""
    rng = random.Random(seed)
    keys, rows = set(), []
    for c in range(n // CHUNK):
        pool = POOLS[(c + seed) % len(POOLS)]
        with_nulls = nulls and c % 3 == 1
        for i in range(CHUNK):
            k = pool[0] if i == 0 else None if with_nulls and rng.random() < 0.2 else rng.choice(pool)
            if unique and k in keys:
                continue
            keys.add(k)
            rows.append((base + len(rows), k, rng.randrange(-1000, 1000)))
    return rows


def split_by_key(count, rows):
    """Partition by key on one node, chunk after chunk as made (a partition's chunks keep
    their forms)."""
    return [[(p, [r for r in rows if part_of(r[1]) == p]) for p in range(PARTS)]]


def join_plan(build_oid, proj, **kw):
    p = pi.ScanPlan()
    b = p.join_build(build_oid, COLS, [2], planned_rows=1024, bucket_bits=8, buckets=256)
    j = p.join_probe(PROBE_OID, COLS, [(2, 2)], proj, bucket_bits=8, buckets=256, **kw)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


class JoinNarrowKeysTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0

    @classmethod
    def tables(cls):
        loaders = [hc.IntegerColumn(4), qf.Narrowest((1, 2, 4, 8)), hc.IntegerColumn(4)]
        sql = [orc.Column('id', 'INTEGER'), orc.Column('k', 'BIGINT'), orc.Column('v', 'INTEGER')]
        sides = [('bu', UNIQUE_B, make_rows(800, 1, 0, True, True)),
                 ('br', REPEAT_B, make_rows(800, 2, 0, False, True)),
                 ('p', PROBE_OID, make_rows(1200, 3, 100000, False, True))]
        return [qf.Table(name, oid, loaders, sql, rows, split=split_by_key, rows_per_chunk=CHUNK)
                for name, oid, rows in sides]

    def test_every_kind(self):
        self.start_nodes(1)
        proj = [('p', 1), ('b', 1), ('b', 2), ('b', 3), ('p', 2)]
        sel = 'p.id, b.id, b.k, b.v, p.k'
        cases = [('inner', dict(proj=proj), f'SELECT {sel} FROM p JOIN {{b}} b ON p.k = b.k'),
                 ('one build column', dict(proj=[('b', 3)]), 'SELECT b.v FROM p JOIN {b} b ON p.k = b.k'),
                 ('outer type 2', dict(proj=proj, outer=2), f'SELECT {sel} FROM p JOIN {{b}} b ON p.k = b.k'),
                 ('NULL-safe', dict(proj=proj, opts=[pi.OPT_NSEQ]),
                  f'SELECT {sel} FROM p JOIN {{b}} b ON p.k IS NOT DISTINCT FROM b.k'),
                 ('outer type 1', dict(proj=proj, outer=1), f'SELECT {sel} FROM p LEFT JOIN {{b}} b ON p.k = b.k'),
                 ('semi join, build type 0', dict(proj=[('b', 1), ('b', 2)], semi=1, semi_type=0),
                  'SELECT b.id, b.k FROM {b} b WHERE EXISTS (SELECT 1 FROM p WHERE p.k = b.k)')]
        for build, oid in (('bu', UNIQUE_B), ('br', REPEAT_B)):
            for name, kw, sql in cases:
                with self.subTest(name, build=build):
                    want = self.assert_query(join_plan(oid, **kw), sql.format(b=build), what=name)
                    self.assertGreater(len(want), 100)


if __name__ == '__main__':
    unittest.main()
