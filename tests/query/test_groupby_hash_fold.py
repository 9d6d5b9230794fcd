"""A group-by of one integer key whose hash is not its value, against DuckDB.

Once a partition's table holds groups, the rows of a tile whose key's bucket holds a group of the
same key are placed and their SUMs and COUNTs added in one pass, which works out each row's bucket
some rows ahead of it; the other rows go the hash path. The pass serves a key without NULLs and
aggregates whose chunk holds none, so it is taken and left chunk by chunk. The table hf has an
8-byte and a 4-byte key, each drawn from a pool of about 1,500 values with 0, -1, both ends and
other negatives among them, and two aggregated columns whose chunks flag NULLs only when they
hold some: in the third of a partition's four chunks, in its first, in none, in the second and
fourth. Tiles of 200 rows and a last one of 10 (shorter than the distance ahead); tables of 4,096
buckets (every group at home) and of 64 (keys spilled and grouped again; under WYHASH64 the
operator places rows among four times the table's buckets, a key whose bucket another key holds
taking the partner bucket before it spills, so both placing paths must find it there).

Queries: SELECT k, sum(x), count(y) and SELECT k, sum(y), sum(x) FROM hf GROUP BY k for the
8-byte key under WYHASH64 and CRC32 and the 4-byte key under WYHASH64 (4- and 8-byte sums, a
count); one table per partition, a key's groups added up over the partitions as a host would.
Each answer equals DuckDB's. About 4 s.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf

OID = 4971
NPARTS = 4
ROWS_PER_CHUNK = 1010
TILE_ROWS = 200
VB_SIZE = 16384
HT_REL, SPILL_REL, OUT_REL = 793, 794, 917
# Per partition, per chunk: whether the aggregated columns hold NULLs there.
FLAGS = [(False, False, True, False), (True, False, False, False), (False,) * 4, (False, True, False, True)]
POOL = 1500

# Column ids: k8 1, k4 2, x (BIGINT) 3, y (INTEGER) 4.
COLUMNS = [
    ('k8', hc.IntegerColumn(8), 'BIGINT', 64),
    ('k4', hc.IntegerColumn(4), 'INTEGER', 32),
    ('x', qf.PerChunk(lambda n: hc.IntegerColumn(8, nullable=n)), 'BIGINT', 64),
    ('y', qf.PerChunk(lambda n: hc.IntegerColumn(4, nullable=n)), 'INTEGER', 32),
]
COLID = {c[0]: i + 1 for i, c in enumerate(COLUMNS)}
WIDTH = {c[0]: c[3] for c in COLUMNS}


def pool(bits, rng):
    """Key values of a width: its ends, 0, -1, 1 and random values of both signs."""
    top = 2 ** (bits - 1)
    values = {-top, top - 1, 0, -1, 1}
    while len(values) < POOL:
        values.add(rng.randrange(-top + 1, top))
    return sorted(values)


def make_rows(seed=130):
    rng = random.Random(seed)
    k8s, k4s = pool(64, rng), pool(32, rng)
    parts = []
    for flags in FLAGS:
        rows = []
        for null in flags:
            for i in range(ROWS_PER_CHUNK):
                # A chunk with NULLs has some in both aggregated columns, its first row's among them.
                x = None if null and (i == 0 or rng.random() < 0.1) else rng.randint(-2**40, 2**40)
                y = None if null and (i == 0 or rng.random() < 0.1) else rng.randint(-2**31, 2**31 - 1)
                rows.append((rng.choice(k8s), rng.choice(k4s), x, y))
        parts.append(rows)
    return parts


def group_by(key, aggs, buckets, hash_fn):
    """The group-by of key over each partition of hf: aggs ((op, column name)), a table of
    `buckets` buckets whose keys take the hash's low bits, spilled rows grouped again; the tables
    go to the host."""
    p = pi.ScanPlan()
    kcol = pi.ResultCol(COLID[key], WIDTH[key], False)
    in_cols = [kcol, pi.ResultCol(COLID['x'], 64, True), pi.ResultCol(COLID['y'], 32, True)]
    plan_aggs = [(op, COLID[name], op == pi.AGG_SM) for op, name in aggs]
    ht_cols = [pi.ResultCol(1, WIDTH[key])] + [pi.ResultCol(k + 2, 64, op == pi.AGG_SM) for k, (op, _) in enumerate(aggs)]
    send = p.send_result([(HT_REL, ht_cols)], out_relid=OUT_REL, is_base=0)
    gby = p.group_by(OID, in_cols, [COLID[key]], plan_aggs, buckets, ht_relid=HT_REL, spill_relid=SPILL_REL,
                     radix=(0, buckets.bit_length() - 1), hash_fn=hash_fn, tile_rows=TILE_ROWS, overflow=True)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


class GroupByHashFoldTest(qf.QueryCase):
    CORES = 2
    FIRST_QID = 9300

    @classmethod
    def tables(cls):
        rows = [r for part in make_rows() for r in part]
        return [qf.Table('hf', OID, [c[1] for c in COLUMNS], [orc.Column(c[0], c[2]) for c in COLUMNS], rows,
                         split=qf.in_runs(len(FLAGS[0]) * ROWS_PER_CHUNK), rows_per_chunk=ROWS_PER_CHUNK,
                         vb_size=VB_SIZE)]

    def test_groups_equal_duckdb(self):
        self.start_nodes(1)
        aggs_cases = [((pi.AGG_SM, 'x'), (pi.AGG_CO, 'y')), ((pi.AGG_SM, 'y'), (pi.AGG_SM, 'x'))]
        for key, hash_name, hash_fn in (('k8', 'WYHASH64', pi.HASH_WYHASH64), ('k8', 'CRC32', pi.HASH_CRC32),
                                        ('k4', 'WYHASH64', pi.HASH_WYHASH64)):
            for aggs in aggs_cases:
                sql_aggs = ', '.join(f"{'sum' if op == pi.AGG_SM else 'count'}({c})" for op, c in aggs)
                want = self.ask(f'SELECT {key}, {sql_aggs} FROM hf GROUP BY {key}')
                for buckets in (4096, 64):
                    with self.subTest(key=key, hash=hash_name, aggs=sql_aggs, buckets=buckets):
                        groups = {}
                        for k, *vals in self.run_plan(group_by(key, aggs, buckets, hash_fn)):
                            # A key's groups of several partitions added up, a NULL sum standing
                            # for none.
                            groups[k] = [b if a is None else a if b is None else a + b
                                         for a, b in zip(groups.get(k, [None] * len(vals)), vals)]
                        qf.assert_same_rows(self, [(k, *g) for k, g in groups.items()], want,
                                            f'GROUP BY {key} under {hash_name}, {buckets} buckets')


if __name__ == '__main__':
    unittest.main()
