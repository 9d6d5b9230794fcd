"""A group-by that groups its own spilled rows, over TCP on a loaded table of (g, v) rows, checked
against Python on nodes of 1, 2 and 4 worker cores. The test plays the host database.

GROUP BY g with SUM(v) and COUNT(v): every core first splits its chunks by the wyhash64 of g into
the partitions of an intermediate relation, then the group-by task reads whole partitions. Its
tables have few buckets, so many keys of a partition meet in a bucket; the group-by has an
overflow relation, so a key whose bucket another key took is spilled into it whole and the task
reads the spilled partitions again, on whichever core draws them, until no row is left. Only
the tables reach the host: every group must be there exactly once, with its exact sum and count.
Under NOHASH every key of a partition meets in one bucket: each pass over the spilled rows is a
new table that groups exactly one key, so the passes end after as many as the partition has keys."""

import random
import unittest

import host_client as hc
import plan_image as pi
import query_fixture as qf

WAIT = 90.0   # generous: a loaded 2-core machine
OID = 4411
GROUPS = 600
ROWS = 6000
ROWS_PER_PART = 1500
ROWS_PER_CHUNK = 500
VB_SIZE = 16384

COLUMNS = [hc.IntegerColumn(8), hc.IntegerColumn(8)]   # g, v
IN_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64)]

# 8 partitions of about 75 keys each, tables of 32 buckets: most keys are spilled at least once.
PARTS, PART_BITS = 8, 3
BUCKETS = 32
SPLIT_RELID, HT_RELID, SPILL_RELID = 786, 787, 788
HT_OUT = 910


def plan(hash_fn=pi.HASH_WYHASH64):
    """Tasks run from the last to the first: the split, the group-by over whole partitions and
    its spilled partitions, then the tables sent to the host."""
    p = pi.ScanPlan()
    send_ht = p.send_result([(HT_RELID, [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True),
                                         pi.ResultCol(3, 64)])], out_relid=HT_OUT, is_base=0)
    gby = p.group_by(SPLIT_RELID, IN_COLS, [1], [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False)], BUCKETS,
                     ht_relid=HT_RELID, spill_relid=SPILL_RELID, hash_fn=hash_fn, is_base=0, overflow=True)
    split = p.software_partition((OID, IN_COLS), [0], PARTS, out_relid=SPLIT_RELID, stbitpos=0, nbits=PART_BITS)
    p.task([send_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def signed(x):
    return x - 2**64 if x >= 2**63 else x


class GroupBySpillTest(qf.QueryCase):
    WAIT = WAIT

    @classmethod
    def tables(cls):
        rng = random.Random(29)
        rows = [(rng.randrange(GROUPS), rng.randrange(-10**12, 10**12)) for _ in range(ROWS)]
        return [qf.Table(None, OID, COLUMNS, None, rows, split=qf.in_runs(ROWS_PER_PART),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def group_by(self, cores, hash_fn=pi.HASH_WYHASH64):
        self.start_nodes(1, cores=cores)
        want = {}
        for g, val in self.table(OID).rows:
            s, c = want.get(g, (0, 0))
            want[g] = (s + val, c + 1)
        got = {}
        for packet in self.run_query_ok(700, plan(hash_fn), WAIT):
            self.assertEqual(packet.rel_oid, HT_OUT)
            for row in packet.rows:
                g, s, c = (signed(x) for x in row)
                # A spilled partition read twice gives a key two groups; one lost, none.
                self.assertNotIn(g, got, 'a group in two tables')
                got[g] = (s, c)
        self.assertEqual(got, want)
        # Every partition spilled into the overflow relation was drawn once, by some core.
        log = self.node.log()
        spilled = log.count(f'into overflow relation {HT_RELID} on core')
        self.assertGreater(spilled, PARTS)
        self.assertEqual(log.count(f'of relation {SPLIT_RELID} drawn on core'), spilled)
        if hash_fn == pi.HASH_NOHASH:
            # One key a pass: a partition of k keys is read once and spilled k - 1 times.
            self.assertEqual(spilled, len(want) - PARTS)

    def test_one_core(self):
        self.group_by(1)

    def test_two_cores(self):
        self.group_by(2)

    def test_four_cores(self):
        self.group_by(4)

    def test_every_key_in_one_bucket(self):
        self.group_by(2, hash_fn=pi.HASH_NOHASH)


if __name__ == '__main__':
    unittest.main()
