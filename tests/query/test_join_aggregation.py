"""Aggregates without grouping over a hash join's rows, the aggregation in the join's task, against
DuckDB.

SELECT count(*), sum(p.id), count(b.v), sum(b.v) FROM p [LEFT] JOIN b ON p.k = b.k, as a host
plans it: the build and probe of every partition the core reads, their rows handed through a
DMEM ring of two tiles to a partial scalar aggregation of the same task, then a final one adding
up the cores' rows, sent to the host. The task reads partition by partition; keys repeat on both
sides, so that one probe tile gives many ring tiles, NULL keys join nothing, v is NULL in one
partition's rows alone (its chunks alone say so), and with few planned
rows every partition's table goes past its main table into the overflow. A probe side whose keys
the build lacks gives no row to aggregate: the final stage answers a count of 0 and NULL sums.
On one core and on every core of a node of 2 worker cores, the answer must be DuckDB's.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf

PARTS = 4
BUILD_OID, PROBE_OID, MISS_OID = 4971, 4972, 4973
RING, PARTIAL, FINAL = 781, 782, 785
KEY = pi.ResultCol(2, 32, nullable=True)
COLS = [pi.ResultCol(1, 32), KEY, pi.ResultCol(3, 32, nullable=True)]   # id, k, v
PROJ = [('p', 1), ('b', 1), ('b', 3)]
AGGS = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_SM, 1, True), (pi.AGG_CO, 3, False), (pi.AGG_SM, 3, True)]
SQL = 'SELECT count(*), sum(p.id), count(b.v), sum(b.v) FROM {probe} p {join} b b ON p.k = b.k'


def make_side(n, keys, seed, id_base):
    """Rows (id, k, v); v is NULL in some rows of partition 1 alone."""
    rng = random.Random(seed)
    rows = []
    for i in range(n):
        k = None if rng.random() < 0.05 else rng.randrange(keys)
        v = None if k is not None and k % PARTS == 1 and rng.random() < 0.3 else rng.randrange(-1000, 1000)
        rows.append((id_base + i, k, v))
    return rows


def by_key(count, rows):
    return [[(p, [r for r in rows if (0 if r[1] is None else r[1] % PARTS) == p]) for p in range(PARTS)]]


def join_then_aggregate(probe_oid, ddop, outer=0, planned_rows=256, bucket_bits=6, ring_rows=64):
    """The join of probe_oid with b into a ring of two tiles of ring_rows rows, read by the partial
    aggregation of AGGS in the same task; the final one adds up the cores' rows."""
    p = pi.ScanPlan()
    cols = [pi.ResultCol(k + 1, 64, nullable=True) for k in range(len(AGGS))]
    s = p.send_result([(FINAL, cols)], is_base=0, vbsz=4096)
    fin = p.scalar_aggregation(PARTIAL, cols, qf.final_aggs(AGGS), out_relid=FINAL, is_base=0, idx=1, nftags=2)
    b = p.join_build(BUILD_OID, COLS, [2], planned_rows=planned_rows, bucket_bits=bucket_bits,
                     buckets=1 << bucket_bits)
    j = p.join_probe(probe_oid, COLS, [(2, 2)], PROJ, out_relid=RING, out_strg=pi.STRG_DMEM, out_rows=ring_rows,
                     n_tiles=2, outer=outer, bucket_bits=bucket_bits, buckets=1 << bucket_bits)
    ring = [pi.ResultCol(k + 1, 32, nullable=side == 'b') for k, (side, _) in enumerate(PROJ)]
    part = p.scalar_aggregation(RING, ring, AGGS, out_relid=PARTIAL, idx=0, nftags=2, tile_rows=ring_rows,
                                in_strg=pi.STRG_DMEM, is_base=0)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([b, j, part], gran=pi.GRAN_PART, ddop=ddop, op_strg=pi.STRG_DRAM, version=2)
    return p


class JoinAggregationTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0
    FIRST_QID = 9700

    @classmethod
    def tables(cls):
        # v's chunks flag NULLs only where they hold one: the ring's tiles of one partition
        # say "NULLs", those of the others do not.
        columns = [hc.IntegerColumn(4), hc.IntegerColumn(4, nullable=True),
                   qf.PerChunk(lambda nulls: hc.IntegerColumn(4, nullable=nulls))]
        sql_columns = [orc.Column(c, 'INTEGER') for c in ('id', 'k', 'v')]
        sides = [('b', BUILD_OID, make_side(1200, 40, 3, 0)), ('p', PROBE_OID, make_side(900, 60, 4, 100000)),
                 ('pm', MISS_OID, [(200000 + i, 1000 + i, i) for i in range(300)])]
        return [qf.Table(name, oid, columns, sql_columns, rows, split=by_key, rows_per_chunk=100)
                for name, oid, rows in sides]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def test_aggregates_of_every_partition_the_core_joins(self):
        for probe, oid in (('p', PROBE_OID), ('pm', MISS_OID)):
            for outer, join in ((0, 'JOIN'), (1, 'LEFT JOIN')):
                want = self.ask(SQL.format(probe=probe, join=join))
                if probe == 'p':
                    self.assertGreater(want[0][0], 10000)
                for ddop, cores in ((pi.DDOP_ONE, 'one core'), (pi.DDOP_ALL, 'every core')):
                    for planned, bits in ((256, 6), (24, 4)):
                        with self.subTest(probe=probe, join=join, cores=cores, planned=planned):
                            plan = join_then_aggregate(oid, ddop, outer=outer, planned_rows=planned,
                                                       bucket_bits=bits)
                            self.assertEqual([tuple(r) for r in self.run_plan(plan)], want)


if __name__ == '__main__':
    unittest.main()
