"""A software partitioning of fixed-width columns into 16 partitions, then a group-by per
partition, against DuckDB.

The split writes a tile's rows straight into the partitions' tiles when every column is fixed
width without NULLs in the chunk, and through its row list otherwise; which one is decided chunk
by chunk. The table sp has an 8-byte key and 1-, 2-, 4- and 8-byte integers, the 2- and 4-byte
ones flagging NULLs only in the chunks that hold some (chunks of 5,003 rows: some with NULLs in
one of them, some in both, some in none), keys drawn from a pool of 2,500 values of both signs.
Tiles of 1,024 rows, so that a partition's tile fills in the middle of an input tile, and
a table of 4,096 buckets per partition, keys spilled and grouped again.

Queries: SELECT k, sum(b1), sum(b2), count(b2), sum(b4), sum(b8), count(*) FROM sp GROUP BY k,
the split's columns in two orders (the key first, pairs of the others; an odd one last), and a
split of the key and one column. Each answer equals DuckDB's. About 5 s.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf

OID = 4981
NPARTS, PART_BITS = 16, 4
ROWS_PER_CHUNK = 5003
TILE_ROWS = 1024
BUCKET_BITS = 12
SPLIT_REL, HT_REL, SPILL_REL, OUT_REL = 795, 796, 797, 918
# Per chunk: whether b2 and b4 hold NULLs there.
FLAGS = [(False, False), (True, False), (False, False), (False, True), (True, True), (False, False),
         (False, False), (True, False)]
POOL = 2500

# Column ids: k 1, b1 2, b2 3, b4 4, b8 5.
COLUMNS = [
    ('k', hc.IntegerColumn(8), 'BIGINT', 64),
    ('b1', hc.IntegerColumn(1), 'TINYINT', 8),
    ('b2', qf.PerChunk(lambda n: hc.IntegerColumn(2, nullable=n)), 'SMALLINT', 16),
    ('b4', qf.PerChunk(lambda n: hc.IntegerColumn(4, nullable=n)), 'INTEGER', 32),
    ('b8', hc.IntegerColumn(8), 'BIGINT', 64),
]
COLID = {c[0]: i + 1 for i, c in enumerate(COLUMNS)}
WIDTH = {c[0]: c[3] for c in COLUMNS}
NULLABLE = {'b2', 'b4'}


def make_rows(seed=147):
    rng = random.Random(seed)
    keys = sorted({-2**63, 2**63 - 1, 0, -1} | {rng.randrange(-2**62, 2**62) for _ in range(POOL)})
    rows = []
    for null2, null4 in FLAGS:
        for i in range(ROWS_PER_CHUNK):
            b2 = None if null2 and (i == 0 or rng.random() < 0.1) else rng.randint(-2**15, 2**15 - 1)
            b4 = None if null4 and (i == 1 or rng.random() < 0.1) else rng.randint(-2**31, 2**31 - 1)
            rows.append((rng.choice(keys), rng.randint(-128, 127), b2, b4, rng.randint(-2**40, 2**40)))
    return rows


def rcol(name, colid=None):
    return pi.ResultCol(COLID[name] if colid is None else colid, WIDTH[name], name in NULLABLE)


def plan(names, aggs):
    """The split of sp's columns `names` (the key first) into 16 partitions, and per partition a
    group-by of the key with aggs ((op, column name)); the tables go to the host."""
    p = pi.ScanPlan()
    in_cols = [rcol(n, i + 1) for i, n in enumerate(names)]
    pos = {n: i + 1 for i, n in enumerate(names)}
    plan_aggs = [(op, pos[name], op == pi.AGG_SM) for op, name in aggs]
    ht_cols = [pi.ResultCol(1, 64)] + [pi.ResultCol(k + 2, 64, op == pi.AGG_SM) for k, (op, _) in enumerate(aggs)]
    send = p.send_result([(HT_REL, ht_cols)], out_relid=OUT_REL, is_base=0)
    gby = p.group_by(SPLIT_REL, in_cols, [1], plan_aggs, 1 << BUCKET_BITS, ht_relid=HT_REL, spill_relid=SPILL_REL,
                     radix=(PART_BITS, BUCKET_BITS), tile_rows=TILE_ROWS, is_base=0, overflow=True)
    split = p.software_partition((OID, [rcol(n) for n in names]), [0], NPARTS, out_relid=SPLIT_REL, stbitpos=0,
                                 nbits=PART_BITS, tile_rows=TILE_ROWS)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


class SplitFixedColumnsTest(qf.QueryCase):
    CORES = 2
    FIRST_QID = 9400

    @classmethod
    def tables(cls):
        return [qf.Table('sp', OID, [c[1] for c in COLUMNS], [orc.Column(c[0], c[2]) for c in COLUMNS],
                         make_rows(), rows_per_chunk=ROWS_PER_CHUNK)]

    def test_groups_equal_duckdb(self):
        self.start_nodes(1)
        every = [(pi.AGG_SM, 'b1'), (pi.AGG_SM, 'b2'), (pi.AGG_CO, 'b2'), (pi.AGG_SM, 'b4'), (pi.AGG_SM, 'b8'),
                 (pi.AGG_CO, 'k')]
        cases = [(['k', 'b1', 'b2', 'b4', 'b8'], every),
                 (['k', 'b8', 'b4', 'b2', 'b1'], every),
                 (['k', 'b4'], [(pi.AGG_SM, 'b4'), (pi.AGG_CO, 'k')])]
        for names, aggs in cases:
            sql_aggs = ', '.join(f"{'sum' if op == pi.AGG_SM else 'count'}({c})" for op, c in aggs)
            want = self.ask(f'SELECT k, {sql_aggs} FROM sp GROUP BY k')
            with self.subTest(columns=names):
                got = qf.summed_groups(self.run_plan(plan(names, aggs)))
                qf.assert_same_rows(self, got, want, f'split of {names}')


if __name__ == '__main__':
    unittest.main()
