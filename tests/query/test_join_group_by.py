"""A group-by over a hash join's rows, the group-by in the join's task, against DuckDB.

SELECT b.g, count(*), count(p.v), sum(p.v) FROM p [LEFT] JOIN b ON p.k = b.k GROUP BY b.g, as a
host plans it: the build and probe of every partition the core reads, their rows handed through
a DMEM ring of two tiles to a group-by of the same task, whose table and spilled rows go to the
host, which adds up the cores' groups and groups the spilled rows. The task reads partition by
partition; the join's rows of every partition the core reads meet in one table, written once at
the end of the data: on one core a key stands in one table row at most. Keys repeat on both
sides, so one probe tile gives many ring tiles; NULL join keys join nothing; g is NULL in some
build rows of one partition and v in some probe rows of another, and only those partitions'
chunks say so; a left join's probe rows without a partner group under a NULL g. With few planned
rows every partition's join table goes past its main table into the overflow. With many buckets
every group has one of its own and no row spills; with few the group-by's table holds fewer
groups than there are, and the rows of the rest are spilled. A probe side
whose keys the build lacks gives no group to an inner join. On one core and on every core of a
node of 2 worker cores, the groups must be DuckDB's.

A group-by that would spill into an overflow relation behind the join is refused with a line: only
a task's first operator reads such a relation back, and its rows would be lost.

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
GROUPS = 60
BUILD_OID, PROBE_OID, MISS_OID = 4981, 4982, 4983
RING, HT_REL, SPILL_REL = 791, 792, 793
HT_OUT, SPILL_OUT = 921, 922
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32, nullable=True), pi.ResultCol(3, 32, nullable=True),
        pi.ResultCol(4, 32, nullable=True)]   # id, k, g, v
PROJ = [('p', 1), ('b', 3), ('p', 4)]          # the ring: p.id, b.g, p.v
RING_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32, nullable=True), pi.ResultCol(3, 32, nullable=True)]
AGGS = [(pi.AGG_CO, 1, False), (pi.AGG_CO, 3, False), (pi.AGG_SM, 3, True)]
HT_COLS = [pi.ResultCol(1, 32, nullable=True), pi.ResultCol(2, 64), pi.ResultCol(3, 64),
           pi.ResultCol(4, 64, nullable=True)]
SQL = 'SELECT b.g, count(*), count(p.v), sum(p.v) FROM {probe} p {join} b b ON p.k = b.k GROUP BY b.g'
REFUSED = 'spills into an overflow relation, which only'


def make_side(n, keys, seed, id_base):
    """Rows (id, k, g, v); g is NULL in some rows of partition 2 alone, v in some of partition 1."""
    rng = random.Random(seed)
    rows = []
    for i in range(n):
        k = None if rng.random() < 0.05 else rng.randrange(keys)
        part = None if k is None else k % PARTS
        g = None if part == 2 and rng.random() < 0.3 else rng.randrange(1, GROUPS + 1)
        v = None if part == 1 and rng.random() < 0.3 else rng.randrange(-1000, 1000)
        rows.append((id_base + i, k, g, v))
    return rows


def join_then_group(probe_oid, ddop, outer=0, planned_rows=256, bucket_bits=6, buckets=1024, ring_rows=64,
                    overflow=False):
    """The join of probe_oid with b into a ring of two tiles of ring_rows rows, read by the
    group-by of b.g in the same task over a table of `buckets` rows; its table and spilled rows
    (or, with overflow, its overflow relation) sent to the host."""
    p = pi.ScanPlan()
    s_ht = p.send_result([(HT_REL, HT_COLS)], out_relid=HT_OUT, is_base=0, vbsz=4096)
    s_sp = None if overflow else p.send_result([(SPILL_REL, RING_COLS)], out_relid=SPILL_OUT, is_base=0, vbsz=4096)
    b = p.join_build(BUILD_OID, COLS, [2], planned_rows=planned_rows, bucket_bits=bucket_bits,
                     buckets=1 << bucket_bits)
    j = p.join_probe(probe_oid, COLS, [(2, 2)], PROJ, out_relid=RING, out_strg=pi.STRG_DMEM, out_rows=ring_rows,
                     n_tiles=2, outer=outer, bucket_bits=bucket_bits, buckets=1 << bucket_bits)
    g = p.group_by(RING, RING_COLS, [2], AGGS, buckets, ht_relid=HT_REL, spill_relid=SPILL_REL,
                   radix=(0, buckets.bit_length() - 1), op_tiles=1, tile_rows=ring_rows, n_tiles=2,
                   in_strg=pi.STRG_DMEM, is_base=0, overflow=overflow)
    p.task([s_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    if s_sp is not None:
        p.task([s_sp], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([b, j, g], gran=pi.GRAN_PART, ddop=ddop, op_strg=pi.STRG_DRAM, version=2)
    return p


class JoinGroupByTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0
    FIRST_QID = 9800

    @classmethod
    def tables(cls):
        # g's and v's chunks flag NULLs only where they hold one: the ring's tiles of one
        # partition say "NULLs", those of the others do not.
        columns = [hc.IntegerColumn(4), hc.IntegerColumn(4, nullable=True)] + [
            qf.PerChunk(lambda nulls: hc.IntegerColumn(4, nullable=nulls)) for _ in range(2)]
        sql_columns = [orc.Column(c, 'INTEGER') for c in ('id', 'k', 'g', 'v')]
        sides = [('b', BUILD_OID, make_side(1200, 40, 5, 0)), ('p', PROBE_OID, make_side(900, 60, 6, 100000)),
                 ('pm', MISS_OID, [(200000 + i, 1000 + i, i % GROUPS, i) for i in range(300)])]
        # A row's partition is its join key's (a NULL key's 0), as a host splits both sides.
        split = qf.by_partition(lambda r: 0 if r[1] is None else r[1] % PARTS, {1: [range(PARTS)]})
        return [qf.Table(name, oid, columns, sql_columns, rows, split=split, rows_per_chunk=100)
                for name, oid, rows in sides]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def errors(self):
        return '\n'.join(line for line in self.node.log().splitlines() if '[ERROR]' in line)[-3000:]

    def groups(self, plan, cores):
        """The node's groups, its cores' table rows added up and its spilled rows grouped as the
        host would; and the number of rows spilled."""
        end, packets = self.send_plan(plan)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.errors())
        tables = [r for pk in packets if pk.rel_oid == HT_OUT for r in pk.rows]
        spilled = [r for pk in packets if pk.rel_oid == SPILL_OUT for r in pk.rows]
        self.assertEqual(len(tables) + len(spilled), sum(len(pk.rows) for pk in packets))
        # One table a core, written at the end of the data: a key stands in one row of it.
        seen = {}
        for r in tables:
            seen[r[0]] = seen.get(r[0], 0) + 1
        self.assertLessEqual(max(seen.values(), default=0), cores, 'a key in two rows of one table')
        rows = [tuple(r) for r in tables] + [(g, 1, int(v is not None), v) for _, g, v in spilled]
        return sorted(qf.summed_groups(rows), key=repr), len(spilled)

    def test_groups_of_every_partition_the_core_joins(self):
        for probe, oid in (('p', PROBE_OID), ('pm', MISS_OID)):
            for outer, join in ((0, 'JOIN'), (1, 'LEFT JOIN')):
                want = sorted(self.ask(SQL.format(probe=probe, join=join)), key=repr)
                if probe == 'p':
                    self.assertEqual(len(want), GROUPS + 1)
                    self.assertGreater(sum(r[1] for r in want), 10000)
                else:
                    self.assertEqual(want, [] if outer == 0 else [(None, 300, 300, sum(range(300)))])
                for ddop, cores in ((pi.DDOP_ONE, 1), (pi.DDOP_ALL, self.CORES)):
                    for planned, bits in ((256, 6), (24, 4)):
                        # 4,096 buckets hold every group apart (no key of g meets
                        # another in its bucket, so no row spills), 16 fewer than a third.
                        for buckets in (4096, 16):
                            with self.subTest(probe=probe, join=join, cores=cores, planned=planned,
                                              buckets=buckets):
                                plan = join_then_group(oid, ddop, outer=outer, planned_rows=planned,
                                                       bucket_bits=bits, buckets=buckets)
                                got, spilled = self.groups(plan, cores)
                                self.assertEqual(got, want)
                                if buckets == 4096:
                                    self.assertEqual(spilled, 0)
                                elif probe == 'p':
                                    self.assertGreater(spilled, 0, 'no row was spilled')

    def test_a_spill_into_an_overflow_relation_is_refused(self):
        for ddop in (pi.DDOP_ONE, pi.DDOP_ALL):
            with self.subTest(ddop=ddop):
                before = self.node.log().count(REFUSED)
                end, packets = self.send_plan(join_then_group(PROBE_OID, ddop, buckets=16, overflow=True))
                self.assertNotEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK))
                self.assertFalse([r for pk in packets for r in pk.rows])
                self.assertGreater(self.node.log().count(REFUSED), before, self.errors())
        # The node answers the plan without the overflow relation after it.
        got, _ = self.groups(join_then_group(PROBE_OID, pi.DDOP_ALL, buckets=16), self.CORES)
        self.assertEqual(got, sorted(self.ask(SQL.format(probe='p', join='JOIN')), key=repr))


if __name__ == '__main__':
    unittest.main()
