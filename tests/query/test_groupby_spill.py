"""A group-by that groups its own spilled rows, over TCP on a loaded table of (g, v) rows, checked
against Python on nodes of 1, 2 and 4 worker cores. The test plays the host database.

GROUP BY g with SUM(v) and COUNT(v): every core first splits its chunks by the wyhash64 of g into
the partitions of an intermediate relation, then the group-by task reads whole partitions. Its
tables have few buckets, so many keys of a partition meet in a bucket; the group-by has an
overflow relation, so a key whose bucket another key took is spilled into it whole and the task
reads the spilled partitions again, on whichever core draws them, until no row is left. Only
the tables reach the host: every group must be there exactly once, with its exact sum and count.
Under NOHASH every key of a partition meets in one bucket: each pass over the spilled rows is a
new table that groups exactly one key, so the passes end after as many as the partition has keys.

A spill tile may hold more rows than a tile's row lists number: one core groups a table of 1-byte
keys in 4 buckets, so nearly all its rows go into one spill tile of 100,000, which is sent to the
host or grouped again. Every row is counted once, in a group or as a spilled row."""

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

BYTE_OID, BYTE_ROWS, BYTE_SPILL_ROWS = 4412, 80000, 100000
BYTE_COLS = [pi.ResultCol(1, 8)]
SPILL_OUT = 911


def plan(hash_fn=pi.HASH_WYHASH64, radix=(0, 16)):
    """Tasks run from the last to the first: the split, the group-by over whole partitions and
    its spilled partitions, then the tables sent to the host. radix: the hash bits of a bucket."""
    p = pi.ScanPlan()
    send_ht = p.send_result([(HT_RELID, [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True),
                                         pi.ResultCol(3, 64)])], out_relid=HT_OUT, is_base=0)
    gby = p.group_by(SPLIT_RELID, IN_COLS, [1], [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False)], BUCKETS,
                     ht_relid=HT_RELID, spill_relid=SPILL_RELID, hash_fn=hash_fn, is_base=0, overflow=True,
                     radix=radix)
    split = p.software_partition((OID, IN_COLS), [0], PARTS, out_relid=SPLIT_RELID, stbitpos=0, nbits=PART_BITS)
    p.task([send_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def wide_spill_plan(regroup):
    """SELECT k, count(k) GROUP BY k over the 1-byte keys, read whole on one core; its spill tile
    holds BYTE_SPILL_ROWS rows. Not regrouped, the spilled rows go to the host as they are."""
    p = pi.ScanPlan()
    sends = [p.send_result([(HT_RELID, [pi.ResultCol(1, 8), pi.ResultCol(2, 64)])], out_relid=HT_OUT, is_base=0)]
    if not regroup:
        sends.append(p.send_result([(SPILL_RELID, BYTE_COLS)], out_relid=SPILL_OUT, is_base=0))
    gby = p.group_by(BYTE_OID, BYTE_COLS, [1], [(pi.AGG_CO, 1, False)], 4, ht_relid=HT_RELID,
                     spill_relid=SPILL_RELID, overflow=regroup, spill_rows=BYTE_SPILL_ROWS, vbsz=1 << 17)
    for s_ in sends:
        p.task([s_], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
    return p


def signed(x):
    return x - 2**64 if x >= 2**63 else x


class GroupBySpillTest(qf.QueryCase):
    WAIT = WAIT

    @classmethod
    def tables(cls):
        rng = random.Random(29)
        rows = [(rng.randrange(GROUPS), rng.randrange(-10**12, 10**12)) for _ in range(ROWS)]
        keys = [(r * 37) % 241 - 120 for r in range(BYTE_ROWS)]
        return [qf.Table(None, OID, COLUMNS, None, rows, split=qf.in_runs(ROWS_PER_PART),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE),
                qf.Table(None, BYTE_OID, [hc.IntegerColumn(1)], None, [(k,) for k in keys], rows_per_chunk=8192,
                         vb_size=VB_SIZE)]

    def group_by(self, cores, hash_fn=pi.HASH_WYHASH64, radix=(0, 16)):
        self.start_nodes(1, cores=cores)
        want = {}
        for g, val in self.table(OID).rows:
            s, c = want.get(g, (0, 0))
            want[g] = (s + val, c + 1)
        got = {}
        for packet in self.run_query_ok(700, plan(hash_fn, radix), WAIT):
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

    # The bucket is the 5 bits above the split's, as many as the table's 32 rows: rows are placed
    # among more buckets than that, so a partition's 75 keys find free buckets after the table's
    # rows are all taken, and those keys spill whole, pass after pass.
    def test_buckets_of_the_bits_above_the_split_one_core(self):
        self.group_by(1, radix=(PART_BITS, 5))

    def test_buckets_of_the_bits_above_the_split_four_cores(self):
        self.group_by(4, radix=(PART_BITS, 5))

    def test_every_key_in_one_bucket(self):
        self.group_by(2, hash_fn=pi.HASH_NOHASH)

    def test_a_spill_tile_of_more_rows_than_a_row_list_numbers(self):
        self.start_nodes(1, cores=1)
        want = {}
        for (k,) in self.table(BYTE_OID).rows:
            want[k] = want.get(k, 0) + 1
        for regroup in (False, True):
            with self.subTest(regroup=regroup):
                got, spilled = {}, 0
                for packet in self.run_query_ok(self.next_qid(), wide_spill_plan(regroup), WAIT):
                    for row in packet.rows:
                        n = row[1] if packet.rel_oid == HT_OUT else 1
                        spilled += packet.rel_oid == SPILL_OUT
                        got[row[0]] = got.get(row[0], 0) + n
                self.assertEqual(got, want)
                if not regroup:
                    self.assertGreater(spilled, 1 << 16)


if __name__ == '__main__':
    unittest.main()
