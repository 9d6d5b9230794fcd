"""GROUP BY and ORDER BY ... LIMIT over TCP on a loaded table of (g, v) rows, checked against
Python. The node (4 worker cores) is joined as logical node 1; the test plays the host database,
loading the table and sending the plans.

GROUP BY g (1,000 groups) with SUM(v) and COUNT(v): every core first splits its chunks by the
wyhash64 of g into the partitions of an intermediate relation (software partitioning), then the
group-by task reads whole partitions (PART granularity), so every group lies in one partition
and the occupied buckets of a partition's table hold final groups; a key whose bucket another
key took is spilled whole. The tables and the spilled rows are sent to the host, which groups
the spilled rows a second time.

The same group-by reading the split relation by chunk windows, or as a whole relation, on 1 and
2 cores: its reader is set up with the query, before the split has made any partition, and must
still read them all. Each core keeps one table for all it reads, written at the end of its
input: on one core every group is final; on two, each table holds the part of a group its core
read, and the host adds them up.

ORDER BY v DESC LIMIT 10: a top-k per core and a final top-k in a task that runs once."""

import random
import struct
import unittest

import host_client as hc
import plan_image as pi
import topk_queries as tq
import query_fixture as qf

CORES = 4
WAIT = 90.0   # generous: a loaded 2-core machine
OID = 4402
GROUPS = 1000
ROWS = 24000
ROWS_PER_PART = 6000
ROWS_PER_CHUNK = 1000
VB_SIZE = 16384

COLUMNS = [hc.IntegerColumn(8), hc.IntegerColumn(8)]   # g, v
IN_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64)]

# GROUP BY: 8 partitions by hash bits 0 .. 2 (from the top); tables of 1,024 buckets.
PARTS, PART_BITS = 8, 3
BUCKETS = 1024
SPLIT_RELID, HT_RELID, SPILL_RELID = 776, 777, 778
HT_OUT, SPILL_OUT = 900, 901


# The same table with 4-byte keys: under CRC32 a key's hash stands for it and is never rechecked.
OID4 = 4403
COLUMNS4 = [hc.IntegerColumn(4), hc.IntegerColumn(8)]
IN_COLS4 = [pi.ResultCol(1, 32), pi.ResultCol(2, 64)]
# And with keys of 1 and 2 bytes.
OID5 = 4404


def group_by_plan(hash_fn=pi.HASH_WYHASH64, buckets=BUCKETS, gran=pi.GRAN_PART, oid=OID, in_cols=IN_COLS):
    """GROUP BY g: SUM(v), COUNT(v). Tasks run from the last to the first: the split, the
    group-by over the split relation in units of gran (whole partitions by default), then the
    tables and the spilled rows sent to the host."""
    p = pi.ScanPlan()
    send_spill = p.send_result([(SPILL_RELID, in_cols)], out_relid=SPILL_OUT, is_base=0)
    send_ht = p.send_result([(HT_RELID, [in_cols[0], pi.ResultCol(2, 64, nullable=True),
                                         pi.ResultCol(3, 64)])], out_relid=HT_OUT, is_base=0)
    gby = p.group_by(SPLIT_RELID, in_cols, [1], [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False)], buckets,
                     ht_relid=HT_RELID, spill_relid=SPILL_RELID, hash_fn=hash_fn, is_base=0)
    split = p.software_partition((oid, in_cols), [0], PARTS, out_relid=SPLIT_RELID, stbitpos=0, nbits=PART_BITS)
    p.task([send_spill], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([send_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=gran, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def signed(x):
    if x is None:
        return None
    if isinstance(x, (bytes, bytearray)):
        return struct.unpack('<q', x)[0]
    return x - 2**64 if x >= 2**63 else x


def groups_of(test, packets, partial=False):
    """{g: (sum, count)} from the tables' rows plus a second grouping of the spilled rows; the
    number of spilled rows. partial: the tables hold parts of groups (tables of several cores
    over the same partitions), which are added up."""
    out = {}
    tables = set()
    for p in packets:
        if p.rel_oid != HT_OUT:
            continue
        for row in p.rows:
            g, s, c = (signed(x) for x in row)
            if not partial:
                test.assertNotIn(g, out, 'a group in two tables')
            s0, c0 = out.get(g, (0, 0))
            out[g] = (s0 + s, c0 + c)
            tables.add(g)
    spilled = 0
    for p in packets:
        if p.rel_oid != SPILL_OUT:
            continue
        for row in p.rows:
            g, val = (signed(x) for x in row)
            # A key whose bucket another key took is spilled whole.
            if not partial:
                test.assertNotIn(g, tables, 'a spilled key also has a group in a table')
            s, c = out.get(g, (0, 0))
            out[g] = (s + val, c + 1)
            spilled += 1
    return out, spilled


def reference(rows):
    want = {}
    for g, val in rows:
        s, c = want.get(g, (0, 0))
        want[g] = (s + val, c + 1)
    return want


class TableCase(qf.QueryCase):
    """The base of both tests: the table of 1,000 groups, its rows in self.rows once a test has
    called start(cores)."""
    WAIT = WAIT

    @classmethod
    def tables(cls):
        rng = random.Random(17)
        vs = rng.sample(range(-10**12, 10**12), ROWS)   # distinct: one right answer
        rows = [(rng.randrange(GROUPS), vs[i]) for i in range(ROWS)]
        return [qf.Table(None, OID, COLUMNS, None, rows, split=qf.in_runs(ROWS_PER_PART),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def start(self, cores):
        self.start_nodes(1, cores=cores)
        self.rows = self.table(OID).rows


class GroupByTopKTest(TableCase):

    def setUp(self):
        super().setUp()
        self.start(CORES)

    def load(self, oid, columns, rows):
        """Another table of ROWS rows in the partitions of the first."""
        qf.load_table(self.loader, oid, [(part, hc.Table(columns, rows[part * ROWS_PER_PART:(part + 1) * ROWS_PER_PART]))
                                         for part in range(ROWS // ROWS_PER_PART)], ROWS_PER_CHUNK, VB_SIZE, WAIT)

    def group_by(self, qid, plan):
        return groups_of(self, self.run_query_ok(qid, plan, WAIT))

    def test_group_by_sum_and_count_of_1000_groups(self):
        got, spilled = self.group_by(600, group_by_plan())
        self.assertEqual(got, reference(self.rows))
        # 1,000 keys in 8 tables of 1,024 buckets: some keys meet in a bucket and are spilled.
        self.assertGreater(spilled, 0)
        self.assertLess(spilled, ROWS // 2)

    def test_group_by_with_32_bit_hashes_gives_the_same_groups(self):
        got, _ = self.group_by(601, group_by_plan(pi.HASH_CRC32, buckets=1000))
        self.assertEqual(got, reference(self.rows))

    def test_4_byte_keys_under_crc32_group_without_a_recheck(self):
        # Keys at random, then in runs of 7 (a row takes the group of the row before it); tables
        # of 64 and 1,000 buckets: with 64 most keys spill, with the rows of every tile around them.
        rng = random.Random(29)
        vs = rng.sample(range(-10**12, 10**12), ROWS)
        rows = [(rng.randrange(GROUPS) if i < ROWS // 2 else i // 7 % GROUPS, vs[i]) for i in range(ROWS)]
        self.load(OID4, COLUMNS4, rows)
        for qid, buckets in ((620, 64), (621, 1000)):
            with self.subTest(buckets=buckets):
                got, spilled = self.group_by(qid, group_by_plan(pi.HASH_CRC32, buckets=buckets, oid=OID4,
                                                                in_cols=IN_COLS4))
                self.assertEqual(got, reference(rows))
                if buckets == 64:
                    self.assertGreater(spilled, ROWS // 4)

    def test_1_and_2_byte_keys_under_crc32_are_placed_from_the_keys(self):
        # A key of 1 or 2 bytes is hashed as its rows are placed, from values of its own width:
        # keys over the whole range of 1 byte, and 2-byte keys of either sign; most spill at 64.
        rng = random.Random(37)
        vs = rng.sample(range(-10**12, 10**12), ROWS)
        for width, oid, lo, hi in ((1, OID5, -128, 128), (2, OID5 + 1, -GROUPS, GROUPS)):
            rows = [(rng.randrange(lo, hi), vs[i]) for i in range(ROWS)]
            self.load(oid, [hc.IntegerColumn(width), hc.IntegerColumn(8)], rows)
            for qid, buckets in ((622 + 2 * width, 64), (623 + 2 * width, 1000)):
                with self.subTest(width=width, buckets=buckets):
                    got, _ = self.group_by(qid, group_by_plan(
                        pi.HASH_CRC32, buckets=buckets, oid=oid,
                        in_cols=[pi.ResultCol(1, 8 * width), pi.ResultCol(2, 64)]))
                    self.assertEqual(got, reference(rows))

    def test_order_by_v_desc_limit_10_per_core_then_once(self):
        got = tq.order_by_desc_limit(self, self.host, 610, OID, IN_COLS, self.rows, key=1, k=10, wait=WAIT)
        self.assertEqual(got, sorted(self.rows, key=lambda r: -r[1])[:10])

    def test_plans_the_operators_cannot_run_are_refused_and_the_node_runs_on(self):
        def deref(a, off):
            return a.get(off, 'Q')[0] - a.obase

        def stray_column(a):
            # A column of the table that no input of the operator describes.
            return pi.relcol(a, OID, 3, enc=pi.encoding(a, pi.ENC_INTEGER, 8, 0), width=64)

        def agg_node(a, o):
            return deref(a, deref(a, o + 168))

        def gby(edit=None, **kw):
            p = pi.ScanPlan()
            o = p.group_by(OID, IN_COLS, [1], [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False)], BUCKETS,
                           ht_relid=HT_RELID, spill_relid=SPILL_RELID, **kw)
            if edit:
                edit(p.a, o)
            p.task([o], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
            return p

        def split(edit):
            p = pi.ScanPlan()
            o = p.software_partition((OID, IN_COLS), [0], PARTS, out_relid=SPLIT_RELID, stbitpos=0, nbits=PART_BITS)
            edit(p.a, o)
            p.task([o], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
            return p

        def topk(edit):
            p = pi.ScanPlan()
            o = p.top_k((OID, IN_COLS), [(1, tq.MAX)], 10)
            edit(p.a, o)
            p.task([o], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK)
            return p

        def bucket_count_0(a, o):
            a.put(o + 152, 'Q', 0)

        def foreign_argument(a, o):
            ref = deref(a, deref(a, agg_node(a, o) + 24))
            a.ptr(ref + 16, stray_column(a))

        def avg(a, o):
            a.put(agg_node(a, o) + 16, 'I', 16)

        def zero_partitions(a, o):
            a.put(o + 160, 'Q', 0)

        def foreign_output(a, o):
            a.ptr(deref(a, o + 144) + 120 + 16, stray_column(a))

        # The 70,000-row tiles are refused by the task before the operator sees them: they
        # do not fit a core's scratch memory.
        cases = [('group-by, bucket count 0', gby(bucket_count_0), 'Group-by (operator 0) refused: bucket count'),
                 ('group-by, an argument not among the inputs', gby(foreign_argument),
                  "refused: an aggregate's argument is not among the inputs"),
                 ('group-by, AVG', gby(avg), 'refused: operation 16 of node 0 is not an aggregate it runs'),
                 ('group-by, 70,000-row input tiles', gby(tile_rows=70000), 'do not fit the scratch memory'),
                 ('software partitioning, 0 partitions', split(zero_partitions),
                  'Software partitioning refused: 0 partitions'),
                 ('top-k, an output column that is no input column', topk(foreign_output),
                  'Top-k: output column 0 (id 3) is not an input column')]
        for qid, (name, p, why) in enumerate(cases, start=620):
            with self.subTest(name):
                self.host.send_query(qid, p)
                end = self.host.wait_end(qid, timeout=WAIT)
                refused = (end.kind, end.oid) == (pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR)
                failed = end.kind == pi.QD_END_QUERY and end.oid & pi.STATUS_ERROR
                self.assertTrue(refused or failed, f'{name}: end {end.kind} {end.oid}\n{self.node.tail()}')
                self.node.wait_log(why, WAIT)
        # Still running, and still right.
        got, _ = self.group_by(640, group_by_plan())
        self.assertEqual(got, reference(self.rows))


class GroupByWindowsTest(TableCase):
    """The group-by reading the split relation by chunk windows or as a whole relation."""

    def group_by(self, cores):
        self.start(cores)
        for qid, (name, gran) in enumerate([('chunk windows', pi.GRAN_CHUNK), ('whole relation', pi.GRAN_REL)],
                                           start=650):
            with self.subTest(name):
                got, _ = groups_of(self, self.run_query_ok(qid, group_by_plan(gran=gran), WAIT),
                                   partial=cores > 1)
                # Every partition of the split relation was read: no group lost, none short.
                self.assertEqual(len(got), GROUPS)
                self.assertEqual(got, reference(self.rows))

    def test_one_core(self):
        self.group_by(1)

    def test_two_cores(self):
        self.group_by(2)


if __name__ == '__main__':
    unittest.main()
