"""GROUP BY over TCP: a loaded table grouped by the hash group-by operator on every core, its
hash tables and spilled rows sent to the test (playing the host), which groups the spilled rows
a second time and checks SUM and COUNT per group against Python's own grouping.

The table is loaded already partitioned by the grouping key (partition = g mod PARTS), and the
group-by task reads whole partitions (PART granularity): every group lies in one partition, so
the occupied buckets of the partitions' tables hold final groups, and a key whose bucket another
key took is spilled whole. The node (4 worker cores) is joined as logical node 1.

Kept in functions (load_grouped_table, group_by_plan, groups_of) that other whole-node cases over
the same table can use."""

import os
import random
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'cluster'))
sys.path.insert(0, os.path.join(HERE, '..', 'load'))
import visk as v  # noqa: E402
import host_client as hc  # noqa: E402
import plan_image as pi  # noqa: E402
from query_client import QueryClient  # noqa: E402

CORES = 4
WAIT = 90.0   # generous: a loaded 2-core machine
OID = 4401
GROUPS = 1000
PARTS = 8
ROWS = 24000
ROWS_PER_CHUNK = 1000
VB_SIZE = 16384
BUCKETS = 1024

COLUMNS = [hc.IntegerColumn(8), hc.IntegerColumn(8)]   # g, v
IN_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64)]
HT_RELID, SPILL_RELID = 777, 778
HT_OUT, SPILL_OUT = 900, 901


def make_rows(seed=5):
    """(g, v): 1,000 groups, values with negative ones among them."""
    rng = random.Random(seed)
    return [(rng.randrange(GROUPS), rng.randint(-10**9, 10**9)) for _ in range(ROWS)]


def load_grouped_table(loader, oid, rows):
    """Loads rows partitioned by g mod PARTS and waits for the load to end."""
    loader.begin_load(oid)
    for part in range(PARTS):
        mine = [r for r in rows if r[0] % PARTS == part]
        loader.send_table(oid, hc.Table(COLUMNS, mine), ROWS_PER_CHUNK, VB_SIZE, pid=part)
    loader.end_load(oid)
    loader.wait_response(oid, hc.RSP_LDD, timeout=WAIT)


def group_by_plan(hash_fn=pi.HASH_WYHASH64, buckets=BUCKETS):
    """GROUP BY g: SUM(v), COUNT(v) per core over whole partitions, then the tables and the
    spilled rows sent to the host."""
    p = pi.ScanPlan()
    send_spill = p.send_result([(SPILL_RELID, IN_COLS)], out_relid=SPILL_OUT, is_base=0)
    send_ht = p.send_result([(HT_RELID, [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True),
                                         pi.ResultCol(3, 64)])], out_relid=HT_OUT, is_base=0)
    gby = p.group_by(OID, IN_COLS, [1], [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False)], buckets,
                     ht_relid=HT_RELID, spill_relid=SPILL_RELID, hash_fn=hash_fn)
    # Tasks run from the last to the first: the group-by first, then the two sends.
    p.task([send_spill], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([send_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def signed(x):
    if x is None:
        return None
    if isinstance(x, (bytes, bytearray)):
        return struct.unpack('<q', x)[0]
    return x - 2**64 if x >= 2**63 else x


def groups_of(test, packets):
    """{g: (sum, count)} from the tables' rows plus a second grouping of the spilled rows; the
    number of spilled rows."""
    out = {}
    spilled = 0
    tables = set()
    for p in packets:
        for row in p.rows:
            if p.rel_oid == HT_OUT:
                g, s, c = (signed(x) for x in row)
                test.assertNotIn(g, out, 'a group in two tables')
                out[g] = (s, c)
                tables.add(g)
    for p in packets:
        if p.rel_oid != SPILL_OUT:
            continue
        for row in p.rows:
            g, val = (signed(x) for x in row)
            # A key whose bucket another key took is spilled whole.
            test.assertNotIn(g, tables, 'a spilled key also has a group in a table')
            s, c = out.get(g, (None, 0))
            out[g] = ((s or 0) + val, c + 1)
            spilled += 1
    return out, spilled


def reference(rows):
    want = {}
    for g, val in rows:
        s, c = want.get(g, (0, 0))
        want[g] = (s + val, c + 1)
    return want


class GroupByTopKTest(v.ClusterTestCase):

    def setUp(self):
        super().setUp()
        self.node = self.start_node(1, cores=CORES)
        self.vk = self.visk()
        self.vk.join(self.node, peers=[self.node.entry(1)])
        self.loader = hc.HostClient(self.node)
        self.endpoints.append(self.loader)
        self.host = QueryClient(self.node)
        self.endpoints.append(self.host)
        self.rows = make_rows()
        load_grouped_table(self.loader, OID, self.rows)

    def run_query(self, qid, plan):
        self.host.send_query(qid, plan)
        end = self.host.wait_end(qid, timeout=WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        return self.host.results(qid)

    def test_group_by_sum_and_count_of_1000_groups(self):
        got, spilled = groups_of(self, self.run_query(600, group_by_plan()))
        self.assertEqual(got, reference(self.rows))
        # 1,000 keys in 8 tables of 1,024 buckets: some keys meet in a bucket and are spilled.
        self.assertGreater(spilled, 0)
        self.assertLess(spilled, ROWS // 2)

    def test_group_by_with_32_bit_hashes_gives_the_same_groups(self):
        got, _ = groups_of(self, self.run_query(601, group_by_plan(pi.HASH_CRC32, buckets=1000)))
        self.assertEqual(got, reference(self.rows))


if __name__ == '__main__':
    unittest.main()
