"""Hash joins whose build side has partitions without rows, against DuckDB.

The probe table p and the build table b lie in PARTS partitions by their key (k mod PARTS,
NULL keys of p in partition 0); b has rows in a few partitions only (BUILD_PARTS), as a filter
that keeps few rows leaves it, and b0 has none at all. An empty partition joins as the empty
set does: the inner join, the outer join of type 2 and the semi joins give nothing for it, the
outer join of type 1 gives each of its probe rows once with NULL build columns, and the right
semi outer join each of them once through its map. Every join kind runs over b and over b0,
on one node of 2 worker cores and on three nodes (each holding some partitions of both tables,
with empty build partitions before and after non-empty ones), its rows compared with DuckDB's
answer to the same SQL over the same rows. Every query must end with status OK.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import host_client as hc
import plan_image as pi
import oracle as orc
import query_fixture as qf

PARTS = 8
PROBE_OID, BUILD_OID, EMPTY_OID = 4901, 4902, 4903
VB_SIZE = 8192
BUILD_PARTS = (1, 2, 6)         # the partitions of b that hold rows
PLACES = [[0, 3, 6], [1, 4, 7], [2, 5]]   # the partitions each of the three nodes holds

LOAD_COLUMNS = [hc.IntegerColumn(4), hc.IntegerColumn(4, nullable=True), hc.IntegerColumn(4)]  # id, k, v/w
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32, nullable=True), pi.ResultCol(3, 32)]
SQL_COLUMNS = {'p': ['id', 'k', 'v'], 'b': ['id', 'k', 'w']}

# name, the probe's plan arguments, the SQL over probe table {p} and build table {b}.
INNER_PROJ = [('p', 1), ('b', 1), ('b', 3), ('p', 3)]
INNER_SQL = 'SELECT p.id, b.id, b.w, p.v FROM {p} p JOIN {b} b ON p.k = b.k'
PAIRED_BUILD = 'SELECT b.id, b.w FROM {b} b WHERE EXISTS (SELECT 1 FROM {p} p WHERE p.k = b.k)'
JOINS = [
    ('inner', dict(proj=INNER_PROJ), INNER_SQL),
    ('outer type 1', dict(proj=INNER_PROJ, outer=1),
     'SELECT p.id, b.id, b.w, p.v FROM {p} p LEFT JOIN {b} b ON p.k = b.k'),
    ('outer type 2', dict(proj=INNER_PROJ, outer=2), INNER_SQL),
    ('semi join, build type 1', dict(proj=[('p', 1), ('p', 3)], semi=1, semi_type=1),
     'SELECT p.id, p.v FROM {p} p WHERE EXISTS (SELECT 1 FROM {b} b WHERE b.k = p.k)'),
    ('semi join, build type 0', dict(proj=[('b', 1), ('b', 3)], semi=1, semi_type=0), PAIRED_BUILD),
    # The build rows with a partner, and each probe row without one as (NULL, p.id).
    ('right semi outer', dict(proj=[('b', 2), ('b', 3)], semi=2, rso_map=[-1, 1]),
     'SELECT b.k, b.w FROM {b} b WHERE EXISTS (SELECT 1 FROM {p} p WHERE p.k = b.k) '
     'UNION ALL SELECT NULL, p.id FROM {p} p WHERE NOT EXISTS (SELECT 1 FROM {b} b WHERE b.k = p.k)'),
]


def part_of(row):
    return 0 if row[1] is None else row[1] % PARTS


def make_rows(n, seed, id_base, null_keys):
    rng = random.Random(seed)
    return [(id_base + i, None if null_keys and rng.random() < 0.05 else rng.randrange(400),
             rng.randrange(-1000, 1000)) for i in range(n)]


def join_plan(build_oid, proj, outer=0, semi=0, semi_type=0, rso_map=None):
    p = pi.ScanPlan()
    b = p.join_build(build_oid, COLS, [2], planned_rows=256, bucket_bits=6, buckets=64)
    j = p.join_probe(PROBE_OID, COLS, [(2, 2)], proj, outer=outer, semi=semi, semi_type=semi_type,
                     bucket_bits=6, buckets=64, rso_map=rso_map)
    # Every core builds and probes the partitions it takes, one after the other.
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


class JoinEmptyBuildTest(qf.QueryCase):
    FIRST_QID = 9100

    @classmethod
    def tables(cls):
        probe = make_rows(1500, 21, 100000, True)
        build = [r for r in make_rows(1200, 22, 0, False) if part_of(r) in BUILD_PARTS]
        split = qf.by_partition(part_of, {1: [list(range(PARTS))], 3: PLACES})
        return [qf.Table(name, oid, LOAD_COLUMNS, [orc.Column(c, 'INTEGER') for c in SQL_COLUMNS[kind]], rows,
                         split=split, vb_size=VB_SIZE)
                for name, oid, kind, rows in (('p', PROBE_OID, 'p', probe), ('b', BUILD_OID, 'b', build),
                                              ('b0', EMPTY_OID, 'b', []))]

    def run_all(self, count):
        self.start_nodes(count)
        probe = self.reference()[1][0].rows
        for build_oid, table in ((BUILD_OID, 'b'), (EMPTY_OID, 'b0')):
            for name, kw, sql in JOINS:
                with self.subTest(build=table, join=name):
                    want = self.assert_query(join_plan(build_oid, **kw), sql.format(p='p', b=table), what=name)
                    # The outer joins keep the probe rows of every empty partition.
                    if 'outer' in name and name != 'outer type 2':
                        self.assertGreater(len(want), sum(part_of(r) not in BUILD_PARTS for r in probe))
                    elif table == 'b':
                        self.assertGreater(len(want), 50)

    def test_one_node(self):
        self.run_all(1)

    def test_three_nodes(self):
        self.run_all(3)


if __name__ == '__main__':
    unittest.main()
