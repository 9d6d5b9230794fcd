"""A join whose probe rows all miss along long chains, stopped while it walks them: a soft abort
frees the core for the next query, and SIGTERM stops the node, each within a bound.

Every build row has key 0, and every probe key (none of them 0) hashes into key 0's bucket: each
probe row walks the whole chain, through the partition's main table and its overflow, without
finding a partner, so a probe tile lists no pair and is walked for seconds. VXL_E2E_ROWS (the
sanitizer run sets it) shortens the chain and widens the bounds in the same ratio."""

import os
import signal
import time
import unittest

import host_client as hc
import plan_image as pi
import query_fixture as qf
import node_cases as nc
import chain_join

WAIT = 60.0
SLOW = max(1.0, 1000000 / int(os.environ.get('VXL_E2E_ROWS', '1000000')))
CHAIN = int(800000 / SLOW)     # build rows, all of key 0
TILE = 8192                    # probe rows a tile, each walking the chain
PROBE_ROWS = 2 * TILE
PLANNED = 4096                 # rows of the main table; the overflow takes the rest
BUCKET_BITS = 2
BUILD_OID, PROBE_OID, SMALL = 4701, 4702, 4703
VB_SIZE = 65536
COLUMNS = [hc.IntegerColumn(8), hc.IntegerColumn(4)]   # key, id
COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 32)]
JOIN_QID = 950

# Several times what the stop takes (within 1 s optimised); a tile walked to its end takes longer.
BOUND = 4.0 * SLOW


def missing_keys():
    """PROBE_ROWS keys other than 0 that fall into key 0's bucket."""
    return chain_join.missing_keys(PROBE_ROWS, BUCKET_BITS)


def join_plan():
    return chain_join.join_plan(BUILD_OID, PROBE_OID, COLS, TILE, PLANNED, BUCKET_BITS)


def small_plan():
    p = pi.ScanPlan()
    p.task([p.send_result([(SMALL, COLS)], out_relid=911)], op_strg=pi.STRG_NETWORK)
    return p


class JoinStopTest(nc.NodeCase):

    def start(self, cores):
        """A node of `cores` worker cores with both sides loaded (one partition each) and the
        join sent; returns once the probe walks its first tile."""
        self.start_joined(cores, heap_mib=256)
        build = [(0, i) for i in range(CHAIN)]
        qf.load_table(self.loader, BUILD_OID, [(0, hc.Table(COLUMNS, build))], 20000, VB_SIZE, WAIT)
        qf.load_table(self.loader, PROBE_OID, [(0, hc.Table(COLUMNS, [(k, i) for i, k in enumerate(missing_keys())]))],
                      20000, VB_SIZE, WAIT)
        self.loader.load(SMALL, hc.Table(COLUMNS, [(i, 2 * i) for i in range(10)]), 10, 4096)
        self.loader.wait_response(SMALL, hc.RSP_LDD, timeout=WAIT)
        self.host.send_query(JOIN_QID, join_plan())
        self.node.wait_log(f'JPROBE: Max build rows = {CHAIN}', WAIT)
        self.host.settle(0.5)
        self.assertEqual(self.host.answers(JOIN_QID), [], 'the join ended early')

    def test_a_soft_abort_mid_walk_frees_the_core(self):
        self.start(cores=1)
        sent = time.monotonic()
        self.host.soft_abort(JOIN_QID)
        # The one core answers the next query once the join has let it go.
        self.host.send_query(32, small_plan())
        end = self.host.wait_end(32, BOUND)
        elapsed = time.monotonic() - sent
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertLess(elapsed, BOUND)
        self.assertEqual(sorted(r for p in self.host.results(32) for r in p.rows), [(i, 2 * i) for i in range(10)])
        self.node.wait_log(f'Query {JOIN_QID}: task', WAIT)
        self.assertEqual(self.host.answers(JOIN_QID, pi.QD_END_QUERY), [])
        self.assertRunning(self.node)

    def test_sigterm_mid_walk_stops_the_node(self):
        # Two cores: the one that walks and one that sleeps, which the stop must wake as well.
        self.start(cores=2)
        sent = time.monotonic()
        self.node.proc.send_signal(signal.SIGTERM)
        self.assertExits(self.node, BOUND)
        self.assertLess(time.monotonic() - sent, BOUND + 0.5)
        self.host.settle(0.3)
        self.assertEqual([(a.kind, a.oid) for a in self.host.answers(JOIN_QID)],
                         [(pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR)], self.node.tail())


if __name__ == '__main__':
    unittest.main()
