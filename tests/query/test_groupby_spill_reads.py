"""A group-by that groups its own spilled rows again answers whole under every read kind of its
input, checked against DuckDB over TCP on one node and on three.

SELECT k, SUM(v), COUNT(v) GROUP BY k, a hash group-by reading the table as the read kind says
(by chunks, by partitions, whole; on every core or one; a replicated input, which every core
reads whole), its tables sent to the host by one core. Its tables have 4 buckets, so most keys
of a table are spilled: into its overflow relation, which the operator reads back and groups
again until no row is left ('regrouped'), or into a second output sent to the host as it is
('sent'); with 1024 buckets few rows spill. The same rows are a snapshot table, a transaction
table changed by row id and one changed by primary key (on the row id column): the rows an
operator spilled are its own, read as written whatever pool the table it reads is in.

The answer's groups come from several tables (one a core, a partition or a pass over spilled
rows): each key's tables and spilled rows add up to DuckDB's group, times the cores that read a
replicated input whole. The small tables hold one partition of 40 keys in one chunk (one update
unit): the smallest cases that lost every spilled row, 4 groups of 40."""

import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf
from group_sums import add_up, signed

WAIT = 120.0
CORES = 2
SCN = 10                    # the queries' snapshot; the units are born at 1
COLUMNS = [hc.IntegerColumn(8), hc.IntegerColumn(8, nullable=True), hc.IntegerColumn(8)]   # k, v, rid
SQL_COLUMNS = [orc.Column('k', 'BIGINT'), orc.Column('v', 'BIGINT'), orc.Column('rid', 'BIGINT')]
IN_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True)]
HT_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)]
AGGS = [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False)]
HT_RELID, SPILL_RELID, HT_OUT, SPILL_OUT = 787, 788, 910, 911

# (read kind, granularity, ddop, input distribution)
READS = [
    ('chunks, every core', pi.GRAN_CHUNK, pi.DDOP_ALL, pi.DIST_DISTRIBUTED),
    ('chunks, one core', pi.GRAN_CHUNK, pi.DDOP_ONE, pi.DIST_DISTRIBUTED),
    ('partitions, every core', pi.GRAN_PART, pi.DDOP_ALL, pi.DIST_DISTRIBUTED),
    ('partitions, one core', pi.GRAN_PART, pi.DDOP_ONE, pi.DIST_DISTRIBUTED),
    ('whole, one core', pi.GRAN_REL, pi.DDOP_ONE, pi.DIST_DISTRIBUTED),
    ('whole, every core', pi.GRAN_REL, pi.DDOP_ALL, pi.DIST_DISTRIBUTED),
    ('replicated by chunks, every core', pi.GRAN_CHUNK, pi.DDOP_ALL, pi.DIST_REPLICATED),
    ('replicated by chunks, one core', pi.GRAN_CHUNK, pi.DDOP_ONE, pi.DIST_REPLICATED),
    ('replicated by partitions, every core', pi.GRAN_PART, pi.DDOP_ALL, pi.DIST_REPLICATED),
    ('replicated by partitions, one core', pi.GRAN_PART, pi.DDOP_ONE, pi.DIST_REPLICATED),
    ('replicated whole, every core', pi.GRAN_REL, pi.DDOP_ALL, pi.DIST_REPLICATED),
    ('replicated whole, one core', pi.GRAN_REL, pi.DDOP_ONE, pi.DIST_REPLICATED),
]

# (name, buckets, the spilled rows grouped again by the operator)
MODES = [('regrouped', 4, True), ('sent', 4, False), ('few spilled', 1024, True)]

# The tables' pools: (name, Trans or None, oid of the small table, oid of the big one).
POOLS = [('snapshot', None, 4601, 4611),
         ('transaction by row id', qf.Trans(), 4602, 4612),
         ('transaction by key', qf.Trans(pkey_cols=(2,)), 4603, 4613)]

# The big table: keys of 0..GROUPS-1 (a few with NULL values only), in BIG_PARTS partitions by
# row id of chunks of BIG_CHUNK rows; on three nodes node k holds partition k.
GROUPS, BIG_ROWS, BIG_PARTS, BIG_CHUNK = 90, 900, 3, 64
PLACES = {1: [list(range(BIG_PARTS))], 3: [[p] for p in range(BIG_PARTS)]}


def small_rows():
    return [(k, 3 * k - 50, 1000 + k) for k in range(40)]


def big_rows():
    rows = []
    for rid in range(BIG_ROWS):
        k = (rid * 37) % GROUPS
        rows.append((k, None if k % 11 == 0 or rid % 7 == 0 else (rid * 7919) % 2001 - 1000, rid))
    return rows


def plan(oid, gran, ddop, dist, buckets, regroup):
    """The group-by reading oid as the read kind says, its tables (and, not regrouped, its
    spilled rows) sent to the host by one core."""
    p = pi.ScanPlan()
    sends = [p.send_result([(HT_RELID, HT_COLS)], out_relid=HT_OUT, is_base=0)]
    if not regroup:
        sends.append(p.send_result([(SPILL_RELID, IN_COLS)], out_relid=SPILL_OUT, is_base=0))
    g = p.group_by(oid, IN_COLS, [1], AGGS, buckets, ht_relid=HT_RELID, spill_relid=SPILL_RELID,
                   dist=dist, overflow=regroup)
    for s in sends:
        p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=gran, ddop=ddop, op_strg=pi.STRG_DRAM)
    return p


class GroupBySpillReadsTest(qf.QueryCase):
    WAIT = WAIT
    CORES = CORES
    SCN = SCN

    @classmethod
    def tables(cls):
        by_part = qf.by_partition(lambda r: r[2] % BIG_PARTS, PLACES)
        out = []
        for pool, trans, small_oid, big_oid in POOLS:
            snapshot = trans is None
            out.append(qf.Table('small' if snapshot else None, small_oid, COLUMNS, SQL_COLUMNS, small_rows(),
                                trans=trans))
            out.append(qf.Table('big' if snapshot else None, big_oid, COLUMNS, SQL_COLUMNS, big_rows(),
                                split=by_part, rows_per_chunk=BIG_CHUNK, vb_size=512, trans=trans))
        return out

    def check_reads(self, tables):
        for table, oid_of in tables:
            for read, gran, ddop, dist in READS:
                times = CORES if dist == pi.DIST_REPLICATED and ddop == pi.DDOP_ALL else 1
                want = {k: (s, n) for k, s, n in self.ask(
                    f'SELECT k, SUM(v) * {times}, COUNT(v) * {times} FROM {table} GROUP BY k')}
                for mode, buckets, regroup in MODES:
                    for pool, trans, small_oid, big_oid in POOLS:
                        with self.subTest(table=table, read=read, mode=mode, pool=pool):
                            rows = self.run_plan(plan(oid_of(small_oid, big_oid), gran, ddop, dist, buckets,
                                                      regroup))
                            got = add_up(rows)
                            lost = sorted(set(want) - set(got))
                            self.assertEqual(lost, [], f'{len(lost)} of {len(want)} groups lost')
                            self.assertEqual(got, want)

    def test_smallest_cases(self):
        """One node of 2 cores, one partition of 40 keys, 4 buckets: a transaction table read by
        partitions, and a snapshot table replicated by chunks, which each core groups whole.
        Every key is grouped once by each reader of it: in one table row."""
        self.start_nodes(1)
        cases = [(4602, pi.GRAN_PART, pi.DDOP_ALL, pi.DIST_DISTRIBUTED, 1),
                 (4603, pi.GRAN_PART, pi.DDOP_ONE, pi.DIST_DISTRIBUTED, 1),
                 (4601, pi.GRAN_CHUNK, pi.DDOP_ALL, pi.DIST_REPLICATED, CORES),
                 (4602, pi.GRAN_CHUNK, pi.DDOP_ONE, pi.DIST_REPLICATED, 1)]
        for oid, gran, ddop, dist, readers in cases:
            with self.subTest(oid=oid, gran=gran, ddop=ddop, dist=dist):
                rows = self.run_plan(plan(oid, gran, ddop, dist, 4, True))
                keys = sorted(signed(r[0]) for r in rows)
                self.assertEqual(keys, sorted(list(range(40)) * readers))
                self.assertEqual(add_up(rows), {k: (readers * v, readers) for k, v, _ in small_rows()})

    def test_one_node(self):
        self.start_nodes(1)
        self.check_reads([('small', lambda small, big: small), ('big', lambda small, big: big)])

    def test_three_nodes(self):
        self.start_nodes(3)
        self.check_reads([('big', lambda small, big: big)])


if __name__ == '__main__':
    unittest.main()
