"""A group-by that reads its input by chunk windows or as a whole relation instead of partition by
partition, over TCP on a loaded table of (g, v) rows, checked against Python on nodes of 1 and 2
worker cores. The test plays the host database.

GROUP BY g with SUM(v) and COUNT(v): every core first splits its chunks by the wyhash64 of g into
the 8 partitions of an intermediate relation; the group-by task, set up with the query before
any of those partitions exist, then reads all of them window by window (or the whole relation)
into one table per core, which is written when its input ends. A key whose bucket another key
took is spilled whole; the host groups the spilled rows. On one core every group is final; on
two, each core's table holds the part of a group that core read, and the host adds them up."""

import os
import random
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'cluster'))
sys.path.insert(0, os.path.join(HERE, '..', 'load'))
import visk as v  # noqa: E402
import host_client as hc  # noqa: E402
import plan_image as pi  # noqa: E402
import query_fixture as qf  # noqa: E402

WAIT = 90.0   # generous: a loaded 2-core machine
OID = 4421
GROUPS = 1000
ROWS = 24000
ROWS_PER_PART = 6000
ROWS_PER_CHUNK = 1000
VB_SIZE = 16384

COLUMNS = [hc.IntegerColumn(8), hc.IntegerColumn(8)]   # g, v
IN_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64)]

PARTS, PART_BITS = 8, 3
BUCKETS = 1024
SPLIT_RELID, HT_RELID, SPILL_RELID = 796, 797, 798
HT_OUT, SPILL_OUT = 920, 921


def plan(gran):
    """Tasks run from the last to the first: the split, the group-by reading the split relation
    in units of gran, then the tables and the spilled rows sent to the host."""
    p = pi.ScanPlan()
    send_spill = p.send_result([(SPILL_RELID, IN_COLS)], out_relid=SPILL_OUT, is_base=0)
    send_ht = p.send_result([(HT_RELID, [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True),
                                         pi.ResultCol(3, 64)])], out_relid=HT_OUT, is_base=0)
    gby = p.group_by(SPLIT_RELID, IN_COLS, [1], [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False)], BUCKETS,
                     ht_relid=HT_RELID, spill_relid=SPILL_RELID, is_base=0)
    split = p.software_partition((OID, IN_COLS), [0], PARTS, out_relid=SPLIT_RELID, stbitpos=0, nbits=PART_BITS)
    p.task([send_spill], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([send_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=gran, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def signed(x):
    return x - 2**64 if x >= 2**63 else x


class GroupByWindowsTest(v.ClusterTestCase):

    def group_by(self, cores):
        qf.start_joined_node(self, cores)
        rng = random.Random(31)
        rows = [(rng.randrange(GROUPS), rng.randrange(-10**12, 10**12)) for _ in range(ROWS)]
        qf.load_table(self.loader, OID,
                      [(part, hc.Table(COLUMNS, rows[part * ROWS_PER_PART:(part + 1) * ROWS_PER_PART]))
                       for part in range(ROWS // ROWS_PER_PART)], ROWS_PER_CHUNK, VB_SIZE, WAIT)
        want = {}
        for g, val in rows:
            s, c = want.get(g, (0, 0))
            want[g] = (s + val, c + 1)
        for qid, (name, gran) in enumerate([('chunk windows', pi.GRAN_CHUNK), ('whole relation', pi.GRAN_REL)],
                                           start=750):
            with self.subTest(name):
                packets = qf.run_query_ok(self, qid, plan(gran), WAIT)
                got, tables = {}, set()
                for p in packets:
                    if p.rel_oid != HT_OUT:
                        continue
                    for row in p.rows:
                        g, s, c = (signed(x) for x in row)
                        if cores == 1:
                            self.assertNotIn(g, tables, 'a group in two tables of one core')
                        tables.add(g)
                        s0, c0 = got.get(g, (0, 0))
                        got[g] = (s0 + s, c0 + c)
                for p in packets:
                    if p.rel_oid != SPILL_OUT:
                        continue
                    for row in p.rows:
                        g, val = (signed(x) for x in row)
                        if cores == 1:
                            self.assertNotIn(g, tables, 'a spilled key also has a group in the table')
                        s0, c0 = got.get(g, (0, 0))
                        got[g] = (s0 + val, c0 + 1)
                # Every partition of the split relation was read: no group lost, none short.
                self.assertEqual(len(got), len(want))
                self.assertEqual(got, want)

    def test_one_core(self):
        self.group_by(1)

    def test_two_cores(self):
        self.group_by(2)


if __name__ == '__main__':
    unittest.main()
