"""ORDER BY p.id DESC LIMIT 2^31 - 1 (and LIMIT 2^31 - 1 alone) over a hash join's rows by a top-k of the join's own task
(its input, the join's rows of every partition the core reads, has no row count), then a final
top-k on one core, against DuckDB, on one node of one and of two worker cores.

A quarter of the node heap cannot hold the buffers of 2^31 - 1 kept rows at once. Before, the
top-k kept what a core's scratch memory holds (about 20,000 such rows) and ended the query with
ERROR "the input gives more rows than were kept for a larger k" once the join gave more; the
kept rows now grow as the rows come. A LIMIT the join's rows reach keeps that many. On a node
whose heap's quarter cannot hold the join's rows the query ends with ERROR, and the node says why.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf

BUILD_OID, PROBE_OID = 5981, 5982
RING, TOP_REL = 851, 852
PARTS = 4
KEYS = 8
PROBE_ROWS = 80_000
HEAP_MIB = 12  # a quarter holds fewer than the join's rows, kept
TOPK_MAX = 1
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32)]
RING_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32), pi.ResultCol(3, 32)]


def by_key(count, rows):
    """One node's rows in partitions by the key."""
    return [[(p, [r for r in rows if r[1] % PARTS == p]) for p in range(PARTS)]]


class TopKJoinRowsBeyondScratchTest(qf.QueryCase):
    WAIT = 120.0

    @classmethod
    def tables(cls):
        rng = random.Random(5981)
        sql = [orc.Column('id', 'INTEGER'), orc.Column('k', 'INTEGER')]
        cols = [hc.IntegerColumn(4), hc.IntegerColumn(4)]
        build = [(i, i) for i in range(KEYS)]
        probe = [(100_000 + i, rng.randrange(KEYS)) for i in range(PROBE_ROWS)]
        return [qf.Table('b', BUILD_OID, cols, sql, build, split=by_key),
                qf.Table('p', PROBE_OID, cols, sql, probe, split=by_key, rows_per_chunk=8192)]

    def plan(self, k, ddop, keys=((0, TOPK_MAX),)):
        p = pi.ScanPlan()
        b = p.join_build(BUILD_OID, COLS, [2], planned_rows=256, bucket_bits=6, buckets=64)
        j = p.join_probe(PROBE_OID, COLS, [(2, 2)], [('p', 1), ('b', 1), ('p', 2)], bucket_bits=6, buckets=64,
                         out_relid=RING, out_strg=pi.STRG_DMEM, out_rows=64, n_tiles=2)
        keys = list(keys)
        final = p.top_k((TOP_REL, RING_COLS), keys, k, is_base=0)
        per_core = p.top_k((RING, RING_COLS), keys, k, out_relid=TOP_REL, out_strg=pi.STRG_DRAM,
                           in_strg=pi.STRG_DMEM, is_base=0, tile_rows=64)
        p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([b, j, per_core], gran=pi.GRAN_PART, ddop=ddop, op_strg=pi.STRG_DRAM, version=2)
        return p

    def check(self):
        for k in (2**31 - 1, 50_000):
            want = self.ask(f'SELECT p.id, b.id, p.k FROM p JOIN b ON p.k = b.k ORDER BY p.id DESC LIMIT {k}',
                            ['int'] * 3)
            for ddop in (pi.DDOP_ONE, pi.DDOP_ALL):
                with self.subTest(k=k, ddop=ddop):
                    end, packets = self.send_plan(self.plan(k, ddop))
                    self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                    got = [tuple(r) for pk in packets for r in pk.rows]
                    self.assertEqual(len(got), len(want))
                    self.assertTrue(got == want, next((i for i, (x, y) in enumerate(zip(got, want)) if x != y), None))
        # LIMIT alone: every row of the join, once.
        want = sorted(self.ask('SELECT p.id, b.id, p.k FROM p JOIN b ON p.k = b.k', ['int'] * 3))
        for ddop in (pi.DDOP_ONE, pi.DDOP_ALL):
            with self.subTest('LIMIT alone', ddop=ddop):
                end, packets = self.send_plan(self.plan(2**31 - 1, ddop, keys=()))
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                self.assertTrue(sorted(tuple(r) for pk in packets for r in pk.rows) == want)

    def test_one_core(self):
        self.start_nodes(1, cores=1)
        self.check()

    def test_two_cores(self):
        self.start_nodes(1, cores=2)
        self.check()

    def test_more_rows_than_a_quarter_of_the_heap_holds(self):
        self.start_nodes(1, cores=1, heap_mib=HEAP_MIB)
        end, packets = self.send_plan(self.plan(2**31 - 1, pi.DDOP_ONE))
        self.assertEqual((end.kind, end.oid & pi.STATUS_ERROR), (pi.QD_END_QUERY, pi.STATUS_ERROR), self.node.tail())
        self.assertEqual([r for pk in packets for r in pk.rows], [])
        self.assertEqual(self.node.count('the kept rows would take more than a quarter of the node heap'), 1,
                         self.node.tail())


if __name__ == '__main__':
    unittest.main()
