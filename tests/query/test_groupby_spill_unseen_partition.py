"""A group-by that groups its own spilled rows again, over a transaction table with a partition
whose rows the query's snapshot does not see, against DuckDB.

The table t (k, v, rid) has four partitions of two chunks, loaded with change tracking; every
update unit of partition 1 is born after the snapshot the queries read at, the others before.
SELECT k, SUM(v), COUNT(v), MIN(v), MAX(v) GROUP BY k through a hash group-by whose spilled rows
go into its overflow relation (or, to compare, to the host), reading the table by partitions and
by chunks and whole, on every core and on one, and as a replicated input, which every core reads whole and
whose spilled rows each core reads back itself right after the partition it spilled them from.

Before, a reader that had just read back such spilled rows then drew partition 1: finding no
visible row in it, it kept the operations of the spilled rows' pool and stayed on the last chunk
it had passed over, reading that chunk's first rows (as many as it has units) as if visible, so
rows no snapshot before their birth may see were counted with status OK."""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf
from group_sums import add_up_min_max

OID = 6301
SCN, BORN, LATE = 10, 1, 50     # the queries' snapshot; the units' births
NPARTS, UNSEEN = 4, 1
CHUNKS = [(70, 130, 100), (45, 155, 60)]    # per chunk of a partition: its units' rows
COLUMNS = [hc.IntegerColumn(8), hc.IntegerColumn(8, nullable=True), hc.IntegerColumn(8)]
SQL_COLUMNS = [orc.Column('k', 'BIGINT'), orc.Column('v', 'BIGINT'), orc.Column('rid', 'BIGINT')]
IN_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True)]
AGGS = [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False), (pi.AGG_MN, 2, True), (pi.AGG_MX, 2, True)]
HT_COLS = [pi.ResultCol(1, 64)] + [pi.ResultCol(2 + i, 64, nullable=True) for i in range(len(AGGS))]
HT_REL, SPILL_REL, HT_OUT, SPILL_OUT = 777, 778, 900, 901

# (read kind, granularity, ddop, input distribution)
READS = [
    ('replicated by partitions, one core', pi.GRAN_PART, pi.DDOP_ONE, pi.DIST_REPLICATED),
    ('replicated by partitions, every core', pi.GRAN_PART, pi.DDOP_ALL, pi.DIST_REPLICATED),
    ('replicated by chunks, every core', pi.GRAN_CHUNK, pi.DDOP_ALL, pi.DIST_REPLICATED),
    ('replicated whole, one core', pi.GRAN_REL, pi.DDOP_ONE, pi.DIST_REPLICATED),
    ('whole, one core', pi.GRAN_REL, pi.DDOP_ONE, pi.DIST_DISTRIBUTED),
    ('partitions, one core', pi.GRAN_PART, pi.DDOP_ONE, pi.DIST_DISTRIBUTED),
    ('partitions, every core', pi.GRAN_PART, pi.DDOP_ALL, pi.DIST_DISTRIBUTED),
    ('chunks, every core', pi.GRAN_CHUNK, pi.DDOP_ALL, pi.DIST_DISTRIBUTED),
]


def make_rows():
    """Per partition, per chunk: (rows, unit sizes)."""
    rng = random.Random(OID)
    parts = []
    for p in range(NPARTS):
        chunks, rid = [], 100000 * (p + 1)
        for sizes in CHUNKS:
            rows = []
            for _ in range(sum(sizes)):
                rows.append((rng.randrange(-300, 300), None if rng.random() < 0.2 else rng.randrange(-1000, 1000), rid))
                rid += 1
            chunks.append((rows, sizes))
        parts.append(chunks)
    return parts


PARTS = make_rows()


class UnseenPartitionTable(qf.Table):
    """t on one node: partition p's chunks as versioned packets, one update unit of each size of
    CHUNKS, born at LATE in partition UNSEEN and at BORN elsewhere; DuckDB holds the rows the
    snapshot SCN sees."""

    def __init__(self):
        every = [r for chunks in PARTS for rows, _ in chunks for r in rows]
        seen = [r for p, chunks in enumerate(PARTS) if p != UNSEEN for rows, _ in chunks for r in rows]
        super().__init__('t', OID, COLUMNS, SQL_COLUMNS, every, sql_rows=seen)

    def load(self, loader, parts, timeout):
        del parts   # one node holds every partition
        loader.begin_load(self.oid, pool=hc.POOL_TRANS, pkey_cols=(), nlparts=1)
        uuid = 0
        for p, chunks in enumerate(PARTS):
            for c, (rows, sizes) in enumerate(chunks):
                units = []
                for n in sizes:
                    uuid += 1
                    units.append(hc.ChangeRecord(uuid, LATE if p == UNSEEN else BORN, n))
                chunk = hc.build_chunk(c + 1, self.columns, rows, 1024)
                loader.send(hc.ver_packet(self.oid, units, chunk, hc.CHTY_APPEND, pid=p)[0])
        loader.end_load(self.oid)
        loader.wait_response(self.oid, hc.RSP_LDD, timeout=timeout)


def plan(gran, ddop, dist, buckets, regroup):
    p = pi.ScanPlan()
    sends = [p.send_result([(HT_REL, HT_COLS)], out_relid=HT_OUT, is_base=0, vbsz=4096)]
    if not regroup:
        sends.append(p.send_result([(SPILL_REL, IN_COLS)], out_relid=SPILL_OUT, is_base=0, vbsz=4096))
    g = p.group_by(OID, IN_COLS, [1], AGGS, buckets, ht_relid=HT_REL, spill_relid=SPILL_REL, dist=dist,
                   overflow=regroup, spill_rows=64)
    for s in sends:
        p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=gran, ddop=ddop, op_strg=pi.STRG_DRAM)
    return p


def folded(rows):
    return add_up_min_max(rows, AGGS)


class GroupBySpillUnseenPartitionTest(qf.QueryCase):
    CORES = 2
    SCN = SCN

    @classmethod
    def tables(cls):
        return [UnseenPartitionTable()]

    def test_rows_the_snapshot_does_not_see_stay_out(self):
        self.start_nodes(1)
        for read, gran, ddop, dist in READS:
            times = self.CORES if dist == pi.DIST_REPLICATED and ddop == pi.DDOP_ALL else 1
            want = {r[0]: tuple(r[1:]) for r in self.ask(
                f'SELECT k, SUM(v) * {times}, COUNT(v) * {times}, MIN(v), MAX(v) FROM t GROUP BY k')}
            for buckets in (4, 2048):
                for regroup in (True, False):
                    with self.subTest(read=read, buckets=buckets, regroup=regroup):
                        got = folded(self.run_plan(plan(gran, ddop, dist, buckets, regroup)))
                        self.assertEqual(sorted(set(got) - set(want)), [], 'groups of unseen rows only')
                        self.assertEqual({k: (g, want.get(k)) for k, g in got.items() if g != want.get(k)}, {})
                        self.assertEqual(sorted(set(want) - set(got)), [], 'groups lost')


if __name__ == '__main__':
    unittest.main()
