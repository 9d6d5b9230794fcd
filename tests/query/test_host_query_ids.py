"""Two hosts using the same query ids run apart: one host's loss of its answer connection ends
its own queries of those ids, never the other host's.

A host's queries are withdrawn when its answer connection is lost, by a soft abort of each
query's id. The abort found a running query by its id alone, which may be another host's: host B
(foreground id 0xB2B2) ran joins 108 and 109, host A (0xA1A1) sent its own 108 and 109, A's
answer connection was cut, and B's queries ended without a word to B.

A node of 3 worker cores holds a join whose probe rows all miss along one long chain (every
build row has key 0, every probe key hashes into key 0's bucket), so each join runs for a while,
and a small table of rows that a scan answers. Each round, B sends joins 108 and 109, A sends
its own 108 and 109 once B's run, and A closes or resets its answer connection as soon as the
node has opened it: A's joins are withdrawn (or, given no connection yet, answered whole on
A's next one), B's end OK, and both hosts' scans are answered whole afterwards.

Environment: VXL_HOST_ID_ROUNDS, the rounds of each kind of cut (default 2; by hand 50);
VXL_HOST_ID_CHAIN, the chain's build rows (default 200,000, divided as VXL_E2E_ROWS is). A join
need only outlast the few milliseconds from B's walk to A's cut: the unoptimised sanitizer build
walks a chain some 36 times slower than the optimised one, so its preset sets a shorter chain
that keeps each join about as long as in the optimised build (about a second).
"""

import os
import unittest

import host_client as hc
import plan_image as pi
import query_fixture as qf
import node_cases as nc
import chain_join
from query_client import QueryClient, end_connection

ROUNDS = int(os.environ.get('VXL_HOST_ID_ROUNDS', '2'))
WAIT = 60.0
SLOW = max(1.0, 1000000 / int(os.environ.get('VXL_E2E_ROWS', '1000000')))
CHAIN = int(int(os.environ.get('VXL_HOST_ID_CHAIN', '200000')) / SLOW)   # build rows, all of key 0
TILE = 2048                    # probe rows a tile, each walking the chain
BUCKET_BITS = 2
PLANNED = 4096
BUILD_OID, PROBE_OID, SMALL = 4811, 4812, 4813
VB_SIZE = 65536
COLUMNS = [hc.IntegerColumn(8), hc.IntegerColumn(4)]   # key, id
COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 32)]
SMALL_ROWS = [(i, 5 * i) for i in range(10)]
HOST_A, HOST_B = 0xA1A1, 0xB2B2
JOINS = (108, 109)


def scan_plan():
    p = pi.ScanPlan()
    p.task([p.send_result([(SMALL, COLS)], out_relid=911)], op_strg=pi.STRG_NETWORK)
    return p


class HostQueryIdsTest(nc.NodeCase):

    def setUp(self):
        super().setUp()
        self.start_joined(3, heap_mib=256)
        build = [(0, i) for i in range(CHAIN)]
        qf.load_table(self.loader, BUILD_OID, [(0, hc.Table(COLUMNS, build))], 20000, VB_SIZE, WAIT)
        probe = [(k, i) for i, k in enumerate(chain_join.missing_keys(2 * TILE, BUCKET_BITS))]
        qf.load_table(self.loader, PROBE_OID, [(0, hc.Table(COLUMNS, probe))], 20000, VB_SIZE, WAIT)
        self.loader.load(SMALL, hc.Table(COLUMNS, SMALL_ROWS), 10, 4096)
        self.loader.wait_response(SMALL, hc.RSP_LDD, timeout=WAIT)
        self.join = chain_join.join_plan(BUILD_OID, PROBE_OID, COLS, TILE, PLANNED, BUCKET_BITS).image()
        self.scan = scan_plan().image()

    def new_host(self, pid):
        host = QueryClient(self.node)
        host.pid = pid
        self.endpoints.append(host)
        return host

    def assert_scan_whole(self, host, qid):
        host.send_query(qid, self.scan, pid=host.pid)
        end = host.wait_end(qid, timeout=WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(sorted(r for p in host.results(qid) for r in p.rows), SMALL_ROWS)

    def round(self, b, reset, first_scan):
        a = self.new_host(HOST_A)
        walks = self.node.count('JPROBE: Max build rows')
        for qid in JOINS:
            b.send_query(qid, self.join, pid=b.pid)
        # B's joins are registered and walk their chains before A's of the same ids come.
        self.node.wait_log('JPROBE: Max build rows', WAIT, walks + len(JOINS))
        for qid in JOINS:
            a.send_query(qid, self.join, pid=a.pid)
        a.listener.wait(lambda: a.listener.conns, WAIT, "A's answer connection")
        end_connection(a.listener, a.listener.conns[0], reset)
        for qid in JOINS:
            end = b.wait_end(qid, timeout=WAIT)
            self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
            self.assertEqual([p.rows for p in b.results(qid) if p.rows], [])  # every probe row misses
        # A's joins that had the lost connection were withdrawn; one whose answers had not been
        # given a connection yet runs on and is answered whole on A's next one. A's scan is
        # answered there too.
        self.assert_scan_whole(a, first_scan)
        heard = [(x.kind, x.oid) for x in a.answers() if x.qid in JOINS]
        self.assertEqual(heard, [(pi.QD_END_QUERY, pi.STATUS_OK)] * len(heard), self.node.tail())
        self.assert_scan_whole(b, first_scan + 1)
        b.forget()
        a.close()

    def test_a_hosts_lost_answer_connection_ends_only_its_own_queries_of_shared_ids(self):
        b = self.new_host(HOST_B)
        qid = 200
        for how, reset in (('closed', False), ('reset', True)):
            for n in range(ROUNDS):
                with self.subTest(how=how, round=n):
                    qid += 2
                    self.round(b, reset, qid)
        self.assertEqual(self.node.count('the node stops'), 0, self.node.tail())


if __name__ == '__main__':
    unittest.main()
