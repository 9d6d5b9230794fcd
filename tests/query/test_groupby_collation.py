"""GROUP BY a string column over TCP, checked against a Python model of the key's collation.

The table t(s VARCHAR(12), v BIGINT) is loaded as one chunk; its strings carry collation 45
(utf8mb4_general_ci) as every loaded string does. A group-by reads it and sends its table and
its spilled rows to the host, which groups the spilled rows a second time under the same model.

The plan's key encoding names the collation the keys group under:
  - 45, utf8mb4_general_ci (PAD SPACE, case-insensitive): ASCII letters compare without regard
    to case and trailing spaces do not count, so 'Abc', 'abc', 'abC' and 'ABC ' are one group;
  - 63, binary: equal bytes only.
The usual plan shape splits t first: a software split by the hash of s into 8 partitions, then
a group-by per partition. The split hashes s under the same collation, so that the spellings
of one key share a partition and so a group. A group keeps the key of its first row (load
order). The test strings are ASCII letters and
spaces only, where the model (strip trailing spaces, fold case) is certainly the collation's.

ManyKeysTest groups 20,000 keys that begin alike (KEY000000 .., spelt in three cases, some with
trailing spaces, and NULLs) in 200,000 rows, by a VARCHAR(12) and by a CHAR(12) key, through an
expression, a software partitioning into 64 partitions and tables of 8,192 buckets that group
their own spilled rows (group_by_collation_plan.py), against DuckDB's upper(rtrim(s)). Keys that
hash alike share a partition and a bucket, and each pass over the spilled rows then groups one
key: the query must end within WAIT."""

import random
import unittest

import host_client as hc
import plan_image as pi
import query_fixture as qf
from group_sums import signed
import group_by_collation_plan as gp

WAIT = 90.0
OID = 4452
ROWS = 900
MAXW = 12
VB_SIZE = 16384
HT_RELID, SPILL_RELID = 777, 778
HT_OUT, SPILL_OUT = 900, 901
SPLIT_RELID, PARTS, PART_BITS = 776, 8, 3
GENERAL_CI, BINARY = 45, 63

SPELLINGS = ['Abc', 'abc', 'abC', 'ABC ', 'abc  ', 'xyz', 'XyZ', 'x', 'X ', '', ' ', 'abcd', 'ABCD', 'Q', 'q',
             'Hello World', 'hello world ']

IN_COLS = [pi.ResultCol(1, 8 * MAXW, varlen=True), pi.ResultCol(2, 64)]
# t again with s as CHAR(12), padded strings that carry collation 45 as well.
PADDED_OID = 4453
PADDED_COLS = [pi.ResultCol(1, 8 * (MAXW + pi.PVAR_LENGTH_BYTES), padded=True), pi.ResultCol(2, 64)]


def general_ci(s):
    return s.rstrip(' ').lower()


def binary(s):
    return s


def group_by_plan(collation, buckets, split=False, padded=False):
    """GROUP BY s: SUM(v), COUNT(v) over t (its padded form with padded) read chunk by chunk, or
    with split over the PARTS partitions of a software split of t by s, one partition at a time;
    the table and the spilled rows sent to the host."""
    oid, in_cols = (PADDED_OID, PADDED_COLS) if padded else (OID, IN_COLS)
    p = pi.ScanPlan()
    send_spill = p.send_result([(SPILL_RELID, in_cols)], out_relid=SPILL_OUT, is_base=0)
    send_ht = p.send_result([(HT_RELID, [in_cols[0], pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)])],
                            out_relid=HT_OUT, is_base=0)
    gby = p.group_by(SPLIT_RELID if split else oid, in_cols, [1], [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False)],
                     buckets, ht_relid=HT_RELID, spill_relid=SPILL_RELID, collation=collation, is_base=0 if split else 1)
    p.task([send_spill], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([send_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    if split:
        o = p.software_partition((oid, in_cols), [0], PARTS, out_relid=SPLIT_RELID, stbitpos=0, nbits=PART_BITS,
                                 collation=collation)
        p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
        p.task([o], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    else:
        p.task([gby], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


class GroupByCollationTest(qf.QueryCase):
    CORES = 2

    @classmethod
    def tables(cls):
        rng = random.Random(45)
        rows = [(SPELLINGS[rng.randrange(len(SPELLINGS))], rng.randrange(-1000, 1000)) for _ in range(ROWS)]
        return [qf.Table(None, oid, [key, hc.IntegerColumn(8)], None, rows, vb_size=VB_SIZE)
                for oid, key in ((OID, hc.VarcharColumn(MAXW)), (PADDED_OID, hc.PaddedColumn(MAXW)))]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)
        self.rows = self.table(OID).rows

    def test_string_keys_group_under_the_plans_collation(self):
        # 16 buckets: keys meet in buckets and are spilled whole.
        # split: the spellings of a key must share a partition to meet in one table.
        cases = [('general_ci, 1024 buckets', GENERAL_CI, general_ci, 1024, False, False),
                 ('general_ci, 16 buckets', GENERAL_CI, general_ci, 16, False, False),
                 ('binary, 1024 buckets', BINARY, binary, 1024, False, False),
                 ('split, general_ci, 1024 buckets', GENERAL_CI, general_ci, 1024, True, False),
                 ('split, general_ci, 16 buckets', GENERAL_CI, general_ci, 16, True, False),
                 ('split, binary, 1024 buckets', BINARY, binary, 1024, True, False),
                 ('padded, general_ci, 16 buckets', GENERAL_CI, general_ci, 16, False, True),
                 ('padded, split, general_ci, 1024 buckets', GENERAL_CI, general_ci, 1024, True, True)]
        for qid, (name, collation, model, buckets, split, padded) in enumerate(cases, start=700):
            with self.subTest(name):
                packets = self.run_query_ok(qid, group_by_plan(collation, buckets, split, padded), WAIT)
                want, first = {}, {}
                for s, val in self.rows:
                    k = model(s)
                    tot, cnt = want.get(k, (0, 0))
                    want[k] = (tot + val, cnt + 1)
                    first.setdefault(k, s)
                got = {}
                for p in packets:
                    if p.rel_oid != HT_OUT:
                        continue
                    for raw, tot, cnt in p.rows:
                        s = raw.decode()
                        k = model(s)
                        self.assertNotIn(k, got, f'two groups for {s!r}')
                        self.assertEqual(s, first[k], 'a group keeps its first row\'s key')
                        got[k] = (signed(tot), signed(cnt))
                spilled = {}
                for p in packets:
                    if p.rel_oid != SPILL_OUT:
                        continue
                    for raw, val in p.rows:
                        k = model(raw.decode())
                        self.assertNotIn(k, got, 'a spilled key also has a group in the table')
                        tot, cnt = spilled.get(k, (0, 0))
                        spilled[k] = (tot + signed(val), cnt + 1)
                self.assertGreater(len(got), len(spilled), 'most keys keep a group in the table')
                got.update(spilled)
                self.assertEqual(got, want)

    def test_a_key_whose_chunks_carry_another_collation_than_the_plans_ends_the_query_with_a_line(self):
        # The chunks carry general_ci. A padded key is compared under its chunks' collation, a key
        # with length entries under the plan's non-binary one: either way not under the plan's.
        cases = [('padded, binary plan', BINARY, True), ('lengths, utf8mb4_bin plan', 46, False)]
        for qid, (name, collation, padded) in enumerate(cases, start=710):
            with self.subTest(name):
                self.host.send_query(qid, group_by_plan(collation, 16, padded=padded))
                end = self.host.wait_end(qid, timeout=WAIT)
                self.assertEqual(end.kind, pi.QD_END_QUERY, self.node.tail())
                self.assertTrue(end.oid & pi.STATUS_ERROR, f'status {end.oid}: grouped under the chunks\' collation')
                self.node.wait_log("a key's collation differs from the plan's", WAIT, count=qid - 709)

    def test_keys_that_do_not_fit_their_slots_end_the_query_with_a_line(self):
        # The plan's longest value of the key: 0 leaves no slot (refused before any row),
        # 1 leaves too small a slot for the keys met (the query stops with ERROR).
        def deref(a, off):
            return a.get(off, 'Q')[0] - a.obase

        cases = [(0, 'refused: a variable-length key\'s longest value is not 1 to 65,535 bytes (0)'),
                 (1, 'stopped: key 0 does not fit its table slot of 1 bytes')]
        for qid, (longest, why) in enumerate(cases, start=720):
            with self.subTest(longest=longest):
                p = group_by_plan(GENERAL_CI, 1024)
                gby = p.ops[2]
                enc = deref(p.a, deref(p.a, gby + 128) + 120 + 8)
                p.a.put(enc + 16, 'II', longest, longest)
                self.host.send_query(qid, p)
                end = self.host.wait_end(qid, timeout=WAIT)
                refused = (end.kind, end.oid) == (pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR)
                failed = end.kind == pi.QD_END_QUERY and end.oid & pi.STATUS_ERROR
                self.assertTrue(refused or failed, f'end {end.kind} {end.oid}\n{self.node.tail()}')
                self.node.wait_log(why, WAIT)
        # The node goes on, and groups right.
        packets = self.run_query_ok(730, group_by_plan(GENERAL_CI, 1024), WAIT)
        self.assertTrue(any(p.rel_oid == HT_OUT and p.rows for p in packets))


MANY_ROWS, MANY_KEYS = 200_000, 20_000
QUIET = ','.join(f'*|{sev}|logfile' for sev in ('WARN', 'ERROR', 'SYSTEM'))


class ManyKeysTest(qf.QueryCase):
    CORES = 2

    @classmethod
    def tables(cls):
        """t as VARCHAR(12), in DuckDB too, and as CHAR(12); partition k of each holds gp's part k."""
        parts = gp.make_parts(random.Random(12), MANY_ROWS, MANY_KEYS)
        split = lambda count, rows: [list(enumerate(parts))]  # noqa: E731
        return [qf.Table(name, gp.oid(padded), gp.load_columns(padded), gp.ORACLE_COLUMNS,
                         [r for part in parts for r in part], split=split, rows_per_chunk=gp.ROWS_PER_CHUNK,
                         vb_size=gp.VB_SIZE)
                for name, padded in (('t', False), (None, True))]

    def test_many_keys_that_begin_alike_group_under_the_collation(self):
        want = gp.want(self.reference()[0])
        # Without INFO lines: a pass per key would write one per spilled row.
        self.start_nodes(1, log_verbosity=QUIET, nwheap_mib=256)
        # The padded key first: a query that does not end keeps the cores from the next.
        for qid, (name, padded) in enumerate([('CHAR(12)', True), ('VARCHAR(12)', False)], start=740):
            with self.subTest(name):
                packets = self.run_query_ok(qid, gp.plan(padded), WAIT)
                got = gp.finish([r for p in packets if p.rel_oid == gp.HT_OUT for r in p.rows])
                self.assertEqual(len(got), len(want))
                self.assertEqual(got, want)


if __name__ == '__main__':
    unittest.main()
