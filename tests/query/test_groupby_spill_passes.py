"""Group-bys chained over each other's spilled rows, against DuckDB on one node of one core, one
of four cores and three nodes.

SELECT k, SUM(v), COUNT(v), MIN(v), MAX(v) GROUP BY k: a group-by over the table writes its
table and spills the rows of keys whose bucket another key holds into a second output; the next
task's group-by groups those rows (its buckets from other hash bits), and so on for two or three
passes. The last pass sends its spilled rows to the host or groups them again itself (an overflow
relation). Every table goes to the host, which folds each key's partial groups. The keys come in
4-byte chunks and 8-byte ones, NULL keys in some chunks only, so a spill output holds chunks of
both widths and NULL flags for the next pass to read; with 1,024 buckets little or nothing
spills and the later passes read empty relations. Every group must be there with DuckDB's
aggregates."""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf
from group_sums import add_up_min_max

OID = 6104
ROWS, ROWS_PER_CHUNK = 2000, 100
COLS = [pi.ResultCol(1, 64, nullable=True), pi.ResultCol(2, 64, nullable=True)]
AGGS = [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False), (pi.AGG_MN, 2, True), (pi.AGG_MX, 2, True)]
HT_COLS = [COLS[0]] + [pi.ResultCol(2 + i, 64, nullable=True) for i in range(len(AGGS))]
FIRST_HT, SPILL_OUT = 800, 950


def make_rows():
    rng = random.Random(6104)
    rows = []
    for i in range(ROWS):
        # Keys beyond 32 bits in every other chunk: those chunks come 8 bytes wide.
        k = None if (i // ROWS_PER_CHUNK) % 3 == 1 and rng.random() < 0.1 else rng.randrange(-100, 100) * (
            2**33 if (i // ROWS_PER_CHUNK) % 2 else 1)
        v = None if rng.random() < 0.15 else rng.randrange(-10**6, 10**6)
        rows.append((k, v))
    return rows


def chained_plan(buckets, passes, gran, hash_fn, last_regroups):
    """passes group-bys, each over the spill output of the one before (the first over the
    table), each table sent to the host; the last one's spilled rows sent too, or grouped again
    by it (last_regroups)."""
    p = pi.ScanPlan()
    send = dict(gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    runs = []      # (operators, task arguments) in the order they run
    src, is_base = OID, 1
    for i in range(passes):
        ht, sp = FIRST_HT + 2 * i, FIRST_HT + 1 + 2 * i
        regroup = i == passes - 1 and last_regroups
        g = p.group_by(src, COLS, [1], AGGS, buckets, ht_relid=ht, spill_relid=sp, overflow=regroup, spill_rows=64,
                       hash_fn=hash_fn, is_base=is_base, radix=(2 * i, 16))
        runs.append(([g], dict(gran=gran, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM,
                               **({} if is_base else dict(iprel_count=1)))))
        runs.append(([p.send_result([(ht, HT_COLS)], out_relid=900 + i, is_base=0)], send))
        if i == passes - 1 and not regroup:
            runs.append(([p.send_result([(sp, COLS)], out_relid=SPILL_OUT, is_base=0)], send))
        src, is_base = sp, 0
    # A plan's tasks run from the last to the first.
    for ops, kw in reversed(runs):
        p.task(ops, **kw)
    return p


def folded(rows):
    return add_up_min_max(rows, AGGS)


class GroupBySpillPassesTest(qf.ThreeLayouts, qf.QueryCase):

    @classmethod
    def tables(cls):
        return [qf.Table('t', OID, [qf.Narrowest(), qf.PerChunk(lambda n: hc.IntegerColumn(8, nullable=n))],
                         [orc.Column('k', 'BIGINT'), orc.Column('v', 'BIGINT')], make_rows(),
                         rows_per_chunk=ROWS_PER_CHUNK)]

    def checks(self, count):
        def chained_passes():
            want = {r[0]: tuple(r[1:]) for r in
                    self.ask('SELECT k, SUM(v), COUNT(v), MIN(v), MAX(v) FROM t GROUP BY k')}
            for hash_name, hash_fn in (('wyhash64', pi.HASH_WYHASH64), ('crc32', pi.HASH_CRC32)):
                for buckets in (4, 1024):
                    for passes in (2, 3):
                        for last_regroups in (False, True):
                            for gran_name, gran in (('chunks', pi.GRAN_CHUNK), ('partitions', pi.GRAN_PART)):
                                with self.subTest(hash=hash_name, buckets=buckets, passes=passes,
                                                  last_regroups=last_regroups, gran=gran_name):
                                    got = folded(self.run_plan(
                                        chained_plan(buckets, passes, gran, hash_fn, last_regroups)))
                                    self.assertEqual(sorted(set(want) - set(got), key=str), [], 'groups lost')
                                    self.assertEqual(got, want)
        return [chained_passes]


if __name__ == '__main__':
    unittest.main()
